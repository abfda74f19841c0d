// Game fiber: set-up at machine reset, its entry and restart, yields, the instruction and stack watchdogs.
#include "core/exec/game_fiber.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
#include "core/bus/bus.h"
#include "core/bus/memory_map.h"
#include "core/crash_report.h"
#include "core/exec/dispatch.h"
#include "core/exec/fiber.h"
#include "core/exec/fiber_snapshot.h"
#include "core/exec/floor.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_interp.h"
#include "core/machine_hooks.h"
#include "platform/platform.h"

bool g_glue_loaded_trial;  // a loaded state's first tick has not ended

namespace {

constexpr const char* kLabel = "Kravlin";
constexpr uint32_t kResetRoutine = 0x000214;

Fiber* g_game_fiber;
bool g_resume_loaded;  // set by a state load, taken by the fiber's next entry
std::string g_trial_stop;  // why its program stopped in it (empty: it did not)
// Interrupt code of a trial that runs off the game fiber: the fiber it runs on, what it runs, whether that ended,
// and the fiber's stack top.
Fiber* g_handler_fiber;
void (*g_handler_code)(bool);
bool g_handler_argument;
bool g_handler_done;
uintptr_t g_handler_top;
uintptr_t g_stack_top;    // address of a local of the entry function; 0 until the fiber runs
size_t g_stack_high;      // bytes used at the last report
int g_force_interp = -1;  // -1 unread
int g_force_override = -1;
std::string g_base_dir;
bool g_base_dir_set;

const FiberSnapshotDispatch kSnapshotDispatch{dispatch_head_get, dispatch_head_set, dispatch_frame_read};

void stack_check_hook(const char* label) {
  volatile char probe = 0;
  fiber_stack_check(label, const_cast<const char*>(&probe));
}

void install_hooks() {
  g_machine_hooks.yield = game_fiber_yield;
  g_machine_hooks.stack_check = stack_check_hook;
  g_machine_hooks.insn_watchdog = m68k_insn_watchdog_check;
}

bool create_game_fiber() {
  g_game_fiber = fiber_create(kGameFiberStackSize, 0, glue_game_fiber_entry);
  if (!g_game_fiber) {
    std::fputs("glue: fiber_create failed\n", stderr);
    g_sched.restart_pc = 0;
    g_sched.fiber_ready = 0;
    return false;
  }
  fiber_set_name(g_game_fiber, "game");
  fiber_set_game(g_game_fiber);
  fiber_snapshot_set_dispatch(&kSnapshotDispatch);
  return true;
}

std::string fallbacks_log_path() {
  std::string dir = g_base_dir_set ? g_base_dir : platform_directory_of(platform_executable_path());
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "interp_fallbacks.log";
}

uint32_t rom_long(uint32_t a) {
  return (uint32_t{g_rom_area[a]} << 24) | (uint32_t{g_rom_area[a + 1]} << 16) | (uint32_t{g_rom_area[a + 2]} << 8) |
         g_rom_area[a + 3];
}

}  // namespace

void glue_set_base_dir(const char* dir) {
  g_base_dir = dir ? dir : "";
  g_base_dir_set = true;
}

bool glue_force_interp() {
  if (g_force_override >= 0) return g_force_override == 1;
  if (g_force_interp < 0) {
    g_force_interp = env_on("GENESIS_FORCE_INTERP") ? 1 : 0;
    if (g_force_interp) std::fputs("[FORCE_INTERP] enabled \xE2\x80\x94 m68k_interp drives the game\n", stderr);
  }
  return g_force_interp == 1;
}

void glue_force_interp_override(int value) { g_force_override = value < 0 ? -1 : (value ? 1 : 0); }

void game_fiber_yield(uint32_t reason) {
  if (!g_game_fiber || fiber_current() != g_game_fiber) return;
  g_sched.yield_reason = reason;
  // Between two instructions the program's address is known: PC says where it goes on.
  g_exec_stopped = g_exec_armed;
  g_exec_armed.valid = 0;  // taken: a fiber dropped in this yield leaves nothing armed for the next one
  if (g_exec_stopped.valid) g_cpu.pc = g_exec_stopped.pc;
  fiber_switch(fiber_scheduler());
}

void game_fiber_poll_mark(const M68kPollLoop* loop) {
  const bool parks = loop && g_game_fiber && fiber_current() == g_game_fiber && g_machine_hooks.yield == game_fiber_yield;
  fiber_game_note_set(parks ? loop : nullptr);
}

namespace {
uint64_t g_poll_turns;
bool g_poll_turns_allowed = true;
}  // namespace

uint64_t game_fiber_poll_turns() { return g_poll_turns; }
void game_fiber_poll_turns_allow(bool allow) { g_poll_turns_allowed = allow; }

bool game_fiber_poll_turn() {
  const auto* loop = static_cast<const M68kPollLoop*>(fiber_game_note());
  if (!loop || !g_poll_turns_allowed || !g_game_fiber || fiber_current() == g_game_fiber) return false;
  SchedState& s = g_sched;
  const uint32_t a = loop->address;
  // Nothing in the turn may yield, stop or differ from the fiber's own turn: an active slice out of service, no
  // interrupt waiting at the budget checks, budget left after the whole turn, no watchdog or spin-read rule due,
  // the word plainly in work RAM.
  if (s.fiber_active != 1 || s.in_service != 0 || s.fiber_ready != 1 || g_machine_hooks.yield != game_fiber_yield)
    return false;
  if (s.vblank_pending == 1 && s.deferred_in_service == 0 && ((g_cpu.sr >> 8) & 7) < 6) return false;
  const uint32_t turn = uint32_t{loop->test_cycles} + loop->branch_cycles;
  if (s.total_cycles < s.charged_cycles ||
      int64_t{s.line_budget} - int64_t{s.total_cycles - s.charged_cycles} - int64_t{turn} <= 0)
    return false;
  if (s.bus_accesses + 1 >= kBusWatchdogAccesses || (a == s.spin_addr && s.spin_count >= kSpinReadLimit)) return false;
  if (g_instruction_count + 2 - g_watchdog_baseline >= kInsnWatchdogLimit) return false;
  if (a - 0xFF0000u > 0xFFFCu || !bus_plain_word(a)) return false;
  // TST.W: N and Z of the word, V and C cleared; the loop must go on.
  const uint16_t w = bus_direct_word(bus_direct_bytes(a));
  const uint16_t sr = g_cpu.sr;
  g_cpu.sr = static_cast<uint16_t>((sr & ~0x000Fu) | (w == 0 ? 0x4u : 0u) | (w & 0x8000u ? 0x8u : 0u));
  if (!m68k_interp_test_cc(loop->cond)) {
    g_cpu.sr = sr;
    return false;
  }
  if (s.slice_cycles >= s.event_target && s.slice_cycles >= kBudgetCheckCycles) {
    // Every check of the turn charges the budget (the slice is past both thresholds): the read's steps and the
    // two instructions' counts with their charges in one.
    m68k_bus_ring_add(a, kBusR16);
    m68k_spin_read_check(a);
    s.bus_cycles += kBusCyclesPerAccess;
    g_instruction_count += 2;
    s.total_cycles += turn;
    s.slice_cycles += turn;
    s.undivided_cycles = 0;
    s.line_budget -= static_cast<int32_t>(s.total_cycles - s.charged_cycles);
    s.charged_cycles = s.total_cycles;
  } else {
    (void)m68k_read16(a);
    m68k_step(loop->test_cycles);
    m68k_step(loop->branch_cycles);
  }
  // The poll yield.
  s.bus_accesses = 0;
  s.yield_reason = YIELD_INTERRUPT_WINDOW;
  ++g_poll_turns;
  return true;
}

void game_fiber_park() {
  g_exec_stopped.valid = 0;
  for (;;) {
    g_sched.yield_reason = YIELD_PARKED;
    fiber_switch(fiber_scheduler());
  }
}

void glue_init_game_fiber(const uint8_t* rom, size_t length) {
  g_machine_hooks.evidence_start(g_base_dir_set ? g_base_dir.c_str() : nullptr, rom, length);
  std::remove(fallbacks_log_path().c_str());
  size_t n = length < kRomAreaSize ? length : kRomAreaSize;
  if (rom && n) std::memcpy(g_rom_area, rom, n);
  // Zero past the ROM up to the end of the longest ROM copied before (the area starts zeroed): pages no ROM
  // reached are never written, so they take no memory.
  static size_t copied = 0;
  if (copied > n) std::memset(g_rom_area + n, 0, copied - n);
  copied = n;
  fiber_convert_thread();  // refuses user-mode shadow stacks itself
  g_sched.restart_pc = 0;
  install_hooks();
  if (g_game_fiber && g_game_fiber != fiber_current()) glue_destroy_game_fiber();
  dispatch_frames_reset();  // frames of the old fiber lived on its stack
  g_exec_stopped.valid = 0;  // power-on: no point a file could continue from yet
  g_resume_loaded = false;
  g_glue_loaded_trial = false;
  g_stack_top = 0;
  g_stack_high = 0;
  if (!create_game_fiber()) return;
  g_sched.fiber_ready = 1;
  std::fprintf(stderr, "[fiber] game stack %zu bytes (engine-owned, committed, guard page)\n", kGameFiberStackSize);
}

void glue_destroy_game_fiber() {
  if (g_handler_fiber && g_handler_fiber != fiber_current()) {
    fiber_destroy(g_handler_fiber);
    g_handler_fiber = nullptr;
  }
  if (!g_game_fiber || g_game_fiber == fiber_current()) return;
  fiber_destroy(g_game_fiber);
  g_game_fiber = nullptr;
  g_sched.fiber_ready = 0;
  g_glue_loaded_trial = false;
  g_stack_top = 0;
  g_stack_high = 0;
}

void glue_resume_loaded_state() {
  // What a state file holds stands between two ticks, with the fiber stopped between two instructions and no
  // handler, tail call, unwind or debt in flight: the scheduler's record is set to that, and the fiber starts
  // afresh at its next turn, with the program going on at the loaded PC.
  SchedState& s = g_sched;
  s.in_service = 0;
  s.deferred_in_service = 0;
  s.deferred_level = 0;
  s.parked_for_vblank = 0;
  s.line_debt = 0;
  s.debt_cause = 0;
  s.popped_bytes = 0;
  s.unwind_main = s.unwind_irq = s.unwind_in_irq = 0;
  s.floor_active = 0;
  s.slice_hold = 0;
  s.cycle_divisor = 1;
  s.divisor_remainder = 0;
  s.undivided_cycles = 0;
  s.restart_pc = 0;
  s.fiber_active = 0;
  s.vblank_wait_done = 0;
  s.reserved40 = 0;
  s.total_cycles = 0;
  s.bus_accesses = 0;
  s.spin_addr = s.spin_count = 0;
  s.poll_addr = s.poll_count = 0;
  s.reserved_flag172 = s.reserved_flag176 = s.reserved_flag180 = 0;
  g_exec_stopped = {g_cpu.pc & 0xFFFFFF, 1};
  g_resume_loaded = true;
  g_glue_loaded_trial = true;
  g_trial_stop.clear();
  g_stack_top = 0;
  g_stack_high = 0;
  dispatch_frames_reset();
  fiber_game_note_set(nullptr);
  if (!g_game_fiber) {
    if (!create_game_fiber()) return;
  } else if (!fiber_is_created(g_game_fiber) || fiber_reset(g_game_fiber, glue_game_fiber_entry) != 0) {
    std::fputs("glue: game fiber reset failed\n", stderr);
    s.fiber_ready = 0;
    return;
  }
  s.fiber_ready = 1;
}

bool glue_exec_point_continuable(const char** why) {
  const SchedState& s = g_sched;
  const char* reason = nullptr;
  if (!g_game_fiber || s.fiber_ready != 1 || s.yield_reason == YIELD_PARKED)
    reason = "the game is not running";
  else if (g_resume_loaded)
    reason = nullptr;  // a loaded state not yet continued: its own point
  else if (!g_exec_stopped.valid)
    reason = "the game stopped inside an instruction";
  else if (s.in_service || s.deferred_in_service || s.deferred_level || s.parked_for_vblank)
    reason = "an interrupt is being served";
  else if (s.line_debt || s.popped_bytes || s.unwind_main || s.unwind_in_irq || s.floor_active ||
           s.slice_hold || s.cycle_divisor != 1 || s.restart_pc)
    reason = "the game is between two steps of its own";
  for (uint64_t f = dispatch_head_get(); !reason && f;) {
    uint32_t pending = 0;
    f = dispatch_frame_read(f, &pending, nullptr);
    if (pending) reason = "a jump of the game is under way";
  }
  if (why) *why = reason;
  return reason == nullptr;
}

GameFiberAside glue_fiber_aside() {
  return {g_exec_stopped,
          g_exec_armed,
          g_resume_loaded,
          fiber_game_note(),
          g_stack_top,
          g_stack_high,
          g_glue_loaded_trial,
          m68k_interp_call_records(),
          {g_m68k_return_unwind[0], g_m68k_return_unwind[1]},
          floor_aside()};
}

void glue_fiber_aside_set(const GameFiberAside& aside) {
  g_exec_stopped = aside.stopped;
  g_exec_armed = aside.armed;  // a trial parked inside a poll's read leaves its point armed
  g_resume_loaded = aside.resume_loaded;
  fiber_game_note_set(aside.note);
  g_stack_top = aside.stack_top;
  g_stack_high = aside.stack_high;
  g_glue_loaded_trial = aside.trial;
  m68k_interp_call_records_set(aside.interp);
  g_m68k_return_unwind[0] = aside.return_unwind[0];
  g_m68k_return_unwind[1] = aside.return_unwind[1];
  floor_aside_set(aside.floor);
}

bool glue_loaded_trial_end(std::string* why) {
  if (!g_glue_loaded_trial) return false;
  g_glue_loaded_trial = false;
  const uint32_t pc = g_cpu.pc & 0xFFFFFF;
  if (!g_trial_stop.empty()) {
    *why = g_trial_stop;
  } else if (g_resume_loaded) {
    return false;  // the fiber did not run in the tick: nothing says the program cannot go on
  } else if (g_game_fiber && g_sched.yield_reason == YIELD_PARKED) {
    *why = "the program stopped";
  } else if (pc >= g_machine_hooks.rom_expected_size && pc < 0xFF0000) {
    // Only the interpreter moves PC between two stops; code past the image is no part of the program.
    *why = text_printf("the program ran past the end of the image (PC $%06X)", pc);
  } else {
    return false;
  }
  g_trial_stop.clear();
  return true;
}

bool game_fiber_loaded_stop(const char* reason) {
  if (!g_glue_loaded_trial) return false;
  Fiber* here = fiber_current();
  const bool game = g_game_fiber && here == g_game_fiber;
  const bool handler = g_handler_fiber && here == g_handler_fiber;
  if (!game && !handler && here != fiber_scheduler()) return false;
  if (g_trial_stop.empty()) g_trial_stop = reason && *reason ? reason : "the program stopped";
  if (game) game_fiber_park();
  // Off the game fiber nothing of the program runs again in the tick: the load is put back at its end.
  g_sched.fiber_ready = 0;
  while (handler) fiber_switch(fiber_scheduler());  // never resumed: reset before its next use
  return true;
}

namespace {

void handler_fiber_entry(void*) {
  volatile char top = 0;
  g_handler_top = reinterpret_cast<uintptr_t>(&top);
  for (;;) {
    g_handler_code(g_handler_argument);
    g_handler_done = true;
    fiber_switch(fiber_scheduler());
  }
}

}  // namespace

bool glue_loaded_trial_handler(void (*code)(bool), bool argument) {
  if (fiber_current() != fiber_scheduler()) {  // only the scheduler switches to another fiber
    code(argument);
    return true;
  }
  if (!g_handler_fiber) {
    // As large as the game fiber's; its pages are taken only as a handler uses them.
    g_handler_fiber = fiber_create(kGameFiberStackSize, 0, handler_fiber_entry);
    if (!g_handler_fiber) {
      code(argument);
      return true;
    }
    fiber_set_name(g_handler_fiber, "interrupt");
  }
  g_handler_code = code;
  g_handler_argument = argument;
  g_handler_done = false;
  fiber_switch(g_handler_fiber);
  if (g_handler_done) return true;
  // Stopped inside: its frames are dropped, and it starts afresh next time.
  if (fiber_reset(g_handler_fiber, handler_fiber_entry) != 0) {
    fiber_destroy(g_handler_fiber);
    g_handler_fiber = nullptr;
  }
  return false;
}

void glue_game_fiber_entry(void*) {
  volatile char top = 0;
  g_stack_top = reinterpret_cast<uintptr_t>(&top);
  g_stack_high = 0;
  const bool interp = glue_force_interp();

  if (g_resume_loaded) {
    // A save-state file holds registers and memory but no host call stack: the program goes on at the loaded
    // PC, in translated code from the routine around it outwards, or in the interpreter.
    g_resume_loaded = false;
    const uint32_t pc = g_cpu.pc & 0xFFFFFF;
    const bool translated = !interp && g_machine_hooks.resume_run;
    std::fprintf(stderr, "[GAME] %s continues the loaded state at PC $%06X (%s)\n", kLabel, pc,
                 translated ? "translated" : "interpreted");
    if (translated) g_machine_hooks.resume_run(pc);
    m68k_interp_drive(pc);
  }

  if (g_sched.restart_pc != 0) {
    const uint32_t pc = g_sched.restart_pc & 0xFFFFFF;
    g_sched.restart_pc = 0;
    if (interp) {
      std::fprintf(stderr, "[FORCE_INTERP] resuming at PC $%06X\n", pc);
      uint32_t exit_pc = 0;
      InterpStatus st = m68k_interp_run(pc, &exit_pc);
      if (st != INTERP_OK)
        std::fprintf(stderr, "[FORCE_INTERP] resume HALT st=%d at PC=$%06X op=$%04X\n", static_cast<int>(st),
                     m68k_interp_fault_pc & 0xFFFFFF, m68k_interp_fault_op);
      else
        std::fprintf(stderr, "[GAME] %s interpreted resume returned to $%06X unexpectedly!\n", kLabel, exit_pc);
    } else {
      call_by_address(pc);
      std::fprintf(stderr, "[GAME] %s resume/dispatch returned unexpectedly!\n", kLabel);
    }
    game_fiber_park();
  }

  g_cpu.a[7] = rom_long(0);
  g_cpu.sr = 0x2700;
  if (interp) {
    const uint32_t pc = m68k_read32(0x000004) & 0xFFFFFF;
    std::fprintf(stderr, "[FORCE_INTERP] driving from reset PC $%06X\n", pc);
    m68k_interp_drive(pc);
  }
  if (!dispatch_find(kResetRoutine)) {
    // Without a translated reset routine the floor would run the never-ending main loop as one capsule and
    // give up after its instruction limit: the interpreter drives the image instead.
    std::fprintf(stderr, "[GAME] %s has no translated routine at $%06X; m68k_interp drives the game\n", kLabel,
                 kResetRoutine);
    m68k_interp_drive(kResetRoutine);
  }
  call_by_address(kResetRoutine);
  std::fprintf(stderr, "[GAME] %s entry point returned unexpectedly!\n", kLabel);
  game_fiber_park();
}

void glue_restart_game_fiber(uint32_t pc) {
  Fiber* scheduler = fiber_scheduler();
  if (!scheduler) return;
  if (fiber_current() != scheduler) {
    std::fputs("glue: glue_restart_game_fiber called off the scheduler fiber\n", stderr);
    std::fflush(stderr);
    std::abort();
  }
  SchedState& s = g_sched;
  s.reserved_flag172 = 0;
  s.reserved_flag176 = 0;
  s.reserved_flag180 = 0;
  s.fiber_active = 0;
  s.divisor_remainder = 0;
  s.slice_cycles = 0;
  *m68k_current_unwind() = 0;
  s.fiber_ready = 0;
  s.parked_for_vblank = 0;
  s.undivided_cycles = 0;
  s.budget_granted = 0;
  s.line_debt = 0;
  s.debt_cause = 0;
  s.bus_accesses = 0;
  s.vblank_wait_done = 0;
  s.reserved40 = 0;
  s.total_cycles = 0;
  s.yield_reason = YIELD_NONE;
  s.cycle_divisor = 1;
  s.line_budget = 0;
  g_stack_top = 0;
  g_stack_high = 0;
  g_exec_stopped.valid = 0;  // a reset: the program starts over, not yet at a point a file could continue from
  g_resume_loaded = false;
  g_glue_loaded_trial = false;

  if (!g_game_fiber) {
    s.restart_pc = pc & 0xFFFFFF;
    if (!create_game_fiber()) return;
  } else {
    if (!fiber_is_created(g_game_fiber) || fiber_reset(g_game_fiber, glue_game_fiber_entry) != 0) {
      std::fputs("glue: game fiber reset failed\n", stderr);
      return;
    }
    s.restart_pc = pc & 0xFFFFFF;
  }
  s.fiber_ready = 1;
  dispatch_frames_reset();
  std::fprintf(stderr, "[fiber] restarted game fiber at $%06X\n", pc & 0xFFFFFF);
}

void m68k_insn_watchdog_check() {
  const uint64_t ran = g_instruction_count - g_watchdog_baseline;
  if (ran < kInsnWatchdogLimit) return;
  char msg[96];
  std::snprintf(msg, sizeof msg, "instruction watchdog: %llu native insns without yielding",
                static_cast<unsigned long long>(ran));
  if (game_fiber_loaded_stop(msg)) {
    g_watchdog_baseline = g_instruction_count;
    return;
  }
  const BusBlock& b = g_machine.bus;
  int nz = 0;
  for (uint32_t i = 0; i < kZ80RamSize; ++i) nz += b.z80_ram[i] != 0;
  std::fprintf(stderr,
               "[OWN-DIAG] cpuPC=$%06X z80pc=$%04X z80_run=%d busreq=%d reset_off=%d bank=$%03X nz_z80ram=%d "
               "ram_F00D=$%02X ram_F00A=$%02X%02X\n",
               g_cpu.pc & 0xFFFFFF, b.z80.pc, (b.z80_reset_released && !b.z80_busreq) ? 1 : 0, b.z80_busreq,
               b.z80_reset_released, b.z80_bank, nz, g_work_ram[0xF00D], g_work_ram[0xF00A], g_work_ram[0xF00B]);
  std::fputs("[OWN-DIAG] z80_ram[0..0x1F]:", stderr);
  for (int i = 0; i < 32; ++i) std::fprintf(stderr, " %02X", b.z80_ram[i]);
  std::fprintf(stderr, "  | around z80pc[$%04X-8..+8]:", b.z80.pc);
  for (int i = int{b.z80.pc} - 8; i <= int{b.z80.pc} + 8; ++i)
    if (i >= 0 && i < static_cast<int>(kZ80RamSize)) std::fprintf(stderr, " %02X", b.z80_ram[i]);
  std::fputc('\n', stderr);
  crash_report_write(msg, &g_cpu, 0, 0, g_runner_run_frame);
  m68k_bus_ring_print();
  runtime_fatal_exit(2);
}

namespace {

// A trial handler's runaway, as the game fiber's (its stack is as large), ends the handler.
void handler_stack_check(const char* label, const void* stack_address) {
  const uintptr_t sp = reinterpret_cast<uintptr_t>(stack_address);
  const size_t used = g_handler_top > sp ? g_handler_top - sp : sp - g_handler_top;
  if (used < kStackRunawayLimit) return;
  char msg[128];
  std::snprintf(msg, sizeof msg, "interrupt stack runaway: %zu bytes used at %s", used, label);
  game_fiber_loaded_stop(msg);
}

}  // namespace

bool m68k_fits_budget(uint32_t c, uint32_t k) {
  const SchedState& s = g_sched;
  // The usual case, an active slice past the check threshold (slice_cycles held at its ceiling): the rules
  // below folded into one test. The first rule cannot hold there; the line budget minus what was spent since the
  // last charge must stay above the cycles.
  if (s.slice_cycles >= kBudgetCheckCycles && s.fiber_active != 0 && s.in_service != 1) {
    const uint64_t ran = g_instruction_count - g_watchdog_baseline;
    const int64_t left = int64_t{s.line_budget} - int64_t{s.total_cycles} + int64_t{s.charged_cycles};
    return (left > int64_t{c}) & (s.total_cycles >= s.charged_cycles) & (s.cycle_divisor <= 1) &
           (k < kInsnWatchdogLimit) & (ran < kInsnWatchdogLimit - k) & (c < ~s.slice_cycles) & (c < ~s.total_cycles);
  }
  if (s.event_target <= kBudgetCheckCycles && s.slice_cycles < s.event_target && c < s.event_target - s.slice_cycles)
    return true;
  const uint64_t w = g_instruction_count - g_watchdog_baseline;
  if (w >= kInsnWatchdogLimit || k >= kInsnWatchdogLimit - w) return false;
  if (c >= 0xFFFFFFFFu - s.slice_cycles || c >= 0xFFFFFFFFu - s.total_cycles) return false;
  if (s.fiber_active == 0 || s.in_service == 1) return true;
  if (s.slice_cycles < kBudgetCheckCycles) return c < kBudgetCheckCycles - s.slice_cycles;
  if (s.cycle_divisor > 1 || s.line_budget <= 0 || s.total_cycles < s.charged_cycles) return false;
  const uint32_t spent = s.total_cycles - s.charged_cycles;
  if (spent >= static_cast<uint32_t>(s.line_budget)) return false;
  return c < static_cast<uint32_t>(s.line_budget) - spent;
}

void fiber_stack_check(const char* label, const void* stack_address) {
  if (!g_stack_top || !stack_address || !g_game_fiber || fiber_current() != g_game_fiber) {
    if (g_handler_fiber && stack_address && fiber_current() == g_handler_fiber)
      handler_stack_check(label, stack_address);
    return;
  }
  const uintptr_t sp = reinterpret_cast<uintptr_t>(stack_address);
  const size_t used = g_stack_top > sp ? g_stack_top - sp : sp - g_stack_top;
  if (used < g_stack_high + kStackReportStep && used < kStackRunawayLimit) return;
  std::fprintf(stderr, "[STACK] reason=%s used=%zu frame=%llu a7=%06X vblank_service=%d\n", label, used,
               static_cast<unsigned long long>(g_sched.frame_counter), g_cpu.a[7] & 0xFFFFFF,
               static_cast<int>(g_sched.in_service));
  g_stack_high = used;
  if (used < kStackRunawayLimit) return;
  char msg[128];
  std::snprintf(msg, sizeof msg, "game fiber stack runaway: %zu bytes used at %s", used, label);
  game_fiber_loaded_stop(msg);
  crash_report_write(msg, &g_cpu, 0, 0, g_runner_run_frame);
  runtime_fatal_exit(2);
}
