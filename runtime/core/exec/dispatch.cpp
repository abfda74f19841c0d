// Dispatch by 68000 address: the table search, RAM jump slots, tail-call frames and their runaway guard.
#include "core/exec/dispatch.h"

#include <cstdio>

#include "base/base.h"
#include "core/bus/bus.h"
#include "core/exec/floor.h"
#include "core/exec/game_fiber.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_interp.h"
#include "core/machine_hooks.h"

// Runs code by its 68000 address: a binary search over a sorted table finds translated routines,
// code in work RAM goes to the interpreter, and what neither can run goes to the floor. Tail calls
// are not made on the spot. The routine records its target in the innermost DispatchFrame and
// returns, and the loop that owns the frame then runs the target, so long chains do not deepen the
// host stack. A nonzero unwind counter stops such a loop and leaves the rest to its callers. A
// frame must therefore be open before translated code makes a tail call, and frames close in the
// reverse order of opening.
DispatchFrame* g_dispatch_head;
NativeCounters g_native_counters;

namespace {

constexpr uint32_t kRamBase = 0xFF0000;
constexpr int kMaxSlotHops = 4;
constexpr uint32_t kRunawayRounds = 1000000;

struct DispatchTable {
  const DispatchEntry* rows;
  size_t count;
  // Kept apart from rows because a null table is a valid answer: the hook is then not asked again.
  bool loaded;
};
DispatchTable g_table;
// Last RAM address reported as unrunnable. The start value lies outside the 24-bit range, so it
// matches no real address.
uint32_t g_last_unrunnable = 0xFFFFFFFF;

// The hook is asked on first use. A table installed earlier by dispatch_set_table sets loaded as
// well, so the hook does not replace it.
const DispatchTable& table() {
  if (!g_table.loaded) {
    size_t n = 0;
    const DispatchEntry* rows = g_machine_hooks.dispatch_table(&n);
    g_table = {rows, rows ? n : 0, true};
  }
  return g_table;
}

// The first row whose address is not below the key.
size_t lower_bound(const DispatchTable& t, uint32_t key) {
  // With rows $200, $300, $400 and key $300, mid 1 is not below the key, so hi becomes 1; mid 0 is
  // below, so lo becomes 1, the result. Key $500 gives 3, the row count, so callers check the
  // index before reading a row.
  size_t lo = 0, hi = t.count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (t.rows[mid].address < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Joins two bytes high byte first, as the 68000 stores them. Both indexes wrap within 64 KiB, so a
// word at $FFFFFF takes its low byte from $FF0000.
uint16_t ram_word(uint32_t address) {
  return static_cast<uint16_t>(g_work_ram[address & 0xFFFF] << 8 | g_work_ram[(address + 1) & 0xFFFF]);
}

// The line alone on standard error, then the fatal exit (user data flushed) with code 2.
[[noreturn]] void dispatch_fatal(const char* format, uint32_t address) {
  char line[96];
  std::snprintf(line, sizeof line, format, address & 0xFFFFFF);
  game_fiber_loaded_stop(line);
  std::fprintf(stderr, "%s\n", line);
  runtime_fatal_exit(2);
}

// Runaway guard of one dispatch loop: rounds counted since frame_counter last changed.
struct RunawayGuard {
  uint64_t frame = g_sched.frame_counter;
  uint32_t rounds = 0;
  void round(uint32_t target) {
    if (g_sched.frame_counter != frame) {
      frame = g_sched.frame_counter;
      // The round that notices the new frame is itself counted. Within one frame 1,000,000 rounds
      // pass and the next one is fatal.
      rounds = 1;
    } else if (++rounds > kRunawayRounds) {
      dispatch_fatal("recompiled tail-dispatch runaway at $%06X", target);
    }
  }
};

// Runs pending tail calls of the frame; stops when none is left or the unwind counter is set.
void run_pending(DispatchFrame* frame, RunawayGuard& guard) {
  while (frame->pending) {
    RecompiledRoutine routine = frame->routine;
    uint32_t target = frame->target;
    // Cleared before the routine runs, because the routine may record its own tail call in this
    // same frame; clearing afterwards would lose it.
    frame->pending = 0;
    frame->routine = nullptr;
    // A target known only by address is resolved here and run from this loop, so a chain of tail calls keeps
    // one host depth whatever the compiler does with sibling calls.
    if (!routine) {
      const uint32_t resolved = dispatch_follow_ram_jumps(target);
      // Targets still in RAM after the slots are followed have no direct routine here and fall to
      // dispatch_address, as do addresses without a table row.
      if (resolved < kRamBase)
        if (const DispatchEntry* row = dispatch_find(resolved)) routine = row->routine;
    }
    if (routine)
      routine();
    else
      dispatch_address(target);
    // Checked before the loop looks at pending again: while an unwind is under way, a tail call
    // left in the frame must not run.
    if (*m68k_current_unwind()) return;
    guard.round(target);
  }
}

}  // namespace

// Strict order is what the binary search relies on, so equal neighbours are refused too. The rows
// are not copied and must outlive their use. Null rows give an empty table, in which every lookup
// misses.
bool dispatch_set_table(const DispatchEntry* rows, size_t count) {
  if (!rows) count = 0;
  for (size_t i = 1; i < count; ++i) {
    if (rows[i].address <= rows[i - 1].address) {
      std::fprintf(stderr, "[dispatch] table refused: row %zu ($%08X) not above row %zu ($%08X)\n", i, rows[i].address,
                   i - 1, rows[i - 1].address);
      return false;
    }
  }
  g_table = {rows, count, true};
  return true;
}

const DispatchEntry* dispatch_table(size_t* count) {
  const DispatchTable& t = table();
  if (count) *count = t.count;
  return t.rows;
}

const DispatchEntry* dispatch_find(uint32_t address) {
  const DispatchTable& t = table();
  size_t i = lower_bound(t, address);
  // A row without a routine counts as a miss, so callers can call through the result unchecked.
  if (i < t.count && t.rows[i].address == address && t.rows[i].routine) return &t.rows[i];
  return nullptr;
}

const DispatchEntry* dispatch_find_at_or_below(uint32_t address) {
  const DispatchTable& t = table();
  if (t.count == 0) return nullptr;
  size_t i = lower_bound(t, address);
  if (i < t.count && t.rows[i].address == address) return &t.rows[i];
  // With rows $200 and $300, key $2FF gives index 1 and so row 0. Key $100 also gives row 0, whose
  // address is above the key, so a caller that needs "at or below" must compare.
  return &t.rows[i > 0 ? i - 1 : 0];
}

const ResumeEntry* dispatch_find_resume(uint32_t address, bool after_call) {
  static const ResumeEntry* rows = nullptr;
  static size_t count = 0;
  if (!rows && g_machine_hooks.resume_table) rows = g_machine_hooks.resume_table(&count);
  size_t lo = 0, hi = rows ? count : 0;
  const uint32_t kind = after_call ? 1 : 0;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    // Orders by address, then kind. With rows ($200, 0) and ($200, 1) and kind 1, row 0 counts as
    // below and the search ends on row 1.
    if (rows[mid].address < address || (rows[mid].address == address && rows[mid].after_call < kind))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < (rows ? count : 0) && rows[lo].address == address && rows[lo].after_call == kind && rows[lo].routine)
    return &rows[lo];
  return nullptr;
}

void dispatch_frames_reset() {
  g_dispatch_head = nullptr;
  g_last_unrunnable = 0xFFFFFFFF;  // a new run reports its own unrunnable code
}

uint64_t dispatch_head_get() { return reinterpret_cast<uintptr_t>(g_dispatch_head); }

// Frames are raw host stack addresses, so a restored head is valid only while the stacks holding
// its chain still exist.
void dispatch_head_set(uint64_t head) { g_dispatch_head = reinterpret_cast<DispatchFrame*>(uintptr_t(head)); }

uint64_t dispatch_frame_read(uint64_t frame, uint32_t* pending, uint32_t* target) {
  const DispatchFrame* f = reinterpret_cast<const DispatchFrame*>(uintptr_t(frame));
  if (!f) return 0;
  if (pending) *pending = static_cast<uint32_t>(f->pending);
  if (target) *target = f->target;
  return reinterpret_cast<uintptr_t>(f->previous);
}

uint32_t dispatch_follow_ram_jumps(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  // The hop limit ends cycles of several slots; a slot that jumps to itself stops at the check
  // below. An address outside RAM ends the walk at once.
  for (int hops = 0; a >= kRamBase && hops < kMaxSlotHops; ++hops) {
    uint16_t w = ram_word(a);
    uint32_t t;
    if (w == 0x4EF9 || w == 0x4EB9) {  // JMP/JSR (xxx).L
      t = (uint32_t(ram_word(a + 2)) << 16 | ram_word(a + 4)) & 0xFFFFFF;
    } else if (w == 0x4EF8 || w == 0x4EB8) {  // JMP/JSR (xxx).W, sign-extended
      // The word $FA70 extends to $FFFFFA70 and is cut to $FFFA70, back in work RAM; $1234 stays
      // $001234.
      t = uint32_t(int32_t(int16_t(ram_word(a + 2)))) & 0xFFFFFF;
    } else {
      break;
    }
    if (t == a) break;
    a = t;
  }
  return a;
}

void dispatch_address(uint32_t address) {
  uint32_t r = dispatch_follow_ram_jumps(address);
  if (r >= kRamBase) {
    int status = static_cast<int>(m68k_interp_ram_call(r, nullptr));
    if (status == 0) {
      if (*m68k_current_unwind() == 0) floor_finish_return();  // not after an RTE
      return;
    }
    // Repeated failures at one address print a single message. Control then goes on to the table
    // and, without a row, to the floor.
    if (r != g_last_unrunnable) {
      std::fprintf(stderr,
                   "[dispatch][RAM] unrunnable RAM code $%06X status=%d words=%04X %04X %04X %04X bad_pc=$%06X "
                   "bad_op=$%04X\n",
                   r, status, ram_word(r), ram_word(r + 2), ram_word(r + 4), ram_word(r + 6),
                   unsigned(m68k_interp_fault_pc & 0xFFFFFF), unsigned(m68k_interp_fault_op));
      g_last_unrunnable = r;
    }
  }
  if (const DispatchEntry* row = dispatch_find(r)) {
    row->routine();
    return;
  }
  floor_on_dispatch_miss(r);
}

void dispatch_tail_call_dynamic(uint32_t address) {
  DispatchFrame* head = g_dispatch_head;
  if (!head) dispatch_fatal("recompiled tail call without dispatch frame at $%06X", address);
  head->target = address & 0xFFFFFF;
  head->routine = nullptr;
  head->pending = 1;
}

void dispatch_tail_call(uint32_t address, RecompiledRoutine routine) {
  DispatchFrame* head = g_dispatch_head;
  if (!head) dispatch_fatal("recompiled tail call without dispatch frame at $%06X", address);
  // With a routine given, the loop skips the lookup, and the address serves just the runaway
  // message.
  head->target = address & 0xFFFFFF;
  head->routine = routine;
  head->pending = 1;
  ++g_native_counters.direct_tails;
}

void dispatch_run_tail_calls(DispatchFrame* frame) {
  RunawayGuard guard;
  run_pending(frame, guard);
}

void dispatch_run_tail_calls_thunk(DispatchFrame* frame) { dispatch_run_tail_calls(frame); }

void call_by_address(uint32_t address) {
  DispatchFrame frame;
  // Opened before the first dispatch, so a tail call made by the called code lands in this frame
  // and not in the caller's.
  dispatch_frame_open(&frame);
  frame.target = address & 0xFFFFFF;
  RunawayGuard guard;
  dispatch_address(frame.target);
  if (*m68k_current_unwind() == 0) run_pending(&frame, guard);
  dispatch_frame_close(&frame);
}

void dispatch_interpret_rest(uint32_t pc) {
  if (const InterpStatus status = m68k_interp_run(pc, nullptr); status != INTERP_OK) {
    char stop[kInterpStopTextSize];
    m68k_interp_stop_text(status, stop, sizeof stop);
    game_fiber_loaded_stop(stop);
    std::fprintf(stderr, "[recomp] the loaded state's program stopped: %s\n", stop);
    crash_report_write("interpreted code of a loaded state stopped");
    runtime_fatal_exit(2);
  }
  // 20 and 16 are the 68000's cycle counts for RTR and RTS.
  m68k_step(floor_finish_return() ? 20 : 16);
}

void dispatch_interpret_routine(uint32_t entry) {
  // Taken before the run, which moves A7. It is the stack position of the return address, against
  // which the final A7 is measured.
  const uint32_t slot = g_cpu.a[7] - g_sched.popped_bytes;
  const InterpStatus status = m68k_interp_ram_call(entry, nullptr);
  if (status != INTERP_OK) {
    char stop[kInterpStopTextSize];
    m68k_interp_stop_text(status, stop, sizeof stop);
    game_fiber_loaded_stop(stop);
    std::fprintf(stderr, "[recomp] interpreted routine $%06X stopped (status %d, opcode $%04X at $%06X)\n",
                 entry & 0xFFFFFF, int(status), unsigned(m68k_interp_fault_op),
                 unsigned(m68k_interp_fault_pc & 0xFFFFFF));
    crash_report_write("interpreted routine stopped");
    runtime_fatal_exit(2);
  }
  g_sched.popped_bytes = 0;
  uint32_t* unwind = m68k_current_unwind();
  if (*unwind) return;  // an RTE ended it
  // Stopped before its return, which the interpreter does not count: an RTR's CCR word, then the step.
  const bool rtr = floor_finish_return();
  const int32_t above = static_cast<int32_t>(g_cpu.a[7] - slot);
  // Each four bytes above the slot is one return address skipped: A7 at slot + 8 sets the counter
  // to 2. The difference is signed, so an A7 below the slot sets nothing.
  if (above >= 4) *unwind = static_cast<uint32_t>(above / 4);
  m68k_step(rtr ? 20 : 16);
}
