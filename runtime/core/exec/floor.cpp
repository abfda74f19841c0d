// The floor: capsule runs of addresses without a translated routine, the miss reports and the evidence.
#include "core/exec/floor.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "core/bus/bus.h"
#include "core/exec/dispatch.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_interp.h"
#include "core/machine_hooks.h"

namespace {

// Deals with 68000 addresses for which dispatch has no translated routine. floor_on_dispatch_miss
// runs such an address in the interpreter through capsule, which accepts the run only if it ends
// at the return address that was on the 68000 stack. A refused run has its registers put back, its
// address blacklisted and the miss passed to record_miss for reporting. Counts and lists live in
// g_floor, while evidence goes out through g_machine_hooks. There is one saved machine copy, so
// capsules must not nest; floor_active keeps them apart.
constexpr uint32_t kRamBase = 0xFF0000;

struct FloorState {
  int switch_state = -1;  // unread; 0 off, 1 on
  uint32_t image_size;
  bool image_size_set;
  // Counts accepted capsules too, since it is raised before one is tried.
  uint64_t miss_count;
  uint32_t last_miss;
  uint64_t last_miss_frame;
  uint32_t unsafe_count;
  uint32_t blacklist[kFloorBlacklistCapacity];
  int blacklist_count;
  // Shared by interior-label and plain misses, to print an address once while there is room.
  uint32_t printed[kFloorListCapacity];
  int printed_count;
  uint32_t recorded[kFloorListCapacity];
  int recorded_count;
};
FloorState g_floor;

// Capsule snapshot: registers and work RAM as they were before the run.
CpuState g_saved_cpu;
// A second capsule started inside the first would overwrite this copy and leave the outer one
// nothing to return to.
uint8_t g_saved_ram[kWorkRamSize];

bool in_list(const uint32_t* list, int count, uint32_t a) {
  for (int i = 0; i < count; ++i)
    if (list[i] == a) return true;
  return false;
}

bool in_image(uint32_t a) { return a < floor_image_size(); }
// Address 0, odd addresses and the gap between image and work RAM are refused: with an image of
// 0x80000 bytes, $000200 and $FF8000 pass, $FF8001 and $400000 do not.
bool runnable(uint32_t a) { return a != 0 && !(a & 1) && (in_image(a) || a >= kRamBase); }

// Each half is masked by itself, so a read at $FFFFFE takes its second word from $000000. The top
// byte of the result is dropped: words $FF01 and $2345 give $012345.
uint32_t peek_long(uint32_t address) {
  return (uint32_t(bus_peek16(address & 0xFFFFFF)) << 16 | bus_peek16((address + 2) & 0xFFFFFF)) & 0xFFFFFF;
}

// When the list is full the address is not added, so its next miss tries a capsule again.
void blacklist_add(uint32_t m) {
  if (g_floor.blacklist_count < kFloorBlacklistCapacity && !in_list(g_floor.blacklist, g_floor.blacklist_count, m))
    g_floor.blacklist[g_floor.blacklist_count++] = m;
}

void background_write(int kind) { g_machine_hooks.evidence_write(kind); }

// Puts the machine back as before a refused capsule, so its half-done writes cannot corrupt the game's data.
// Work RAM only when the capsule did not yield: during a yield the interrupt handlers and the rest of the tick
// wrote RAM too (frame-wait word, counters, queues they consumed), and rolling that back would undo work that
// really happened and make it run twice; the capsule's own writes then stand, as the registers never do.
// A yield is seen from the watchdog baseline, which the scheduler renews at every yield and resume (the capsule
// runs at least one instruction before it can yield), or from a new frame.
void capsule_restore(bool ram) {
  g_cpu = g_saved_cpu;
  if (ram) std::memcpy(g_work_ram, g_saved_ram, kWorkRamSize);
}

}  // namespace

bool floor_finish_return() {
  if (bus_peek16(g_cpu.pc & 0xFFFFFF) != 0x4E77) return false;  // stopped at an RTS
  // Only the low five bits come from the popped word and the system byte stays: SR $2704 with
  // $FF13 on the stack becomes $2713.
  g_cpu.sr = static_cast<uint16_t>((g_cpu.sr & 0xFF00u) | (m68k_read16(g_cpu.a[7]) & 0x1Fu));
  g_cpu.a[7] += 2;
  return true;
}

namespace {

// Runs the capsule; true when it was accepted.
bool capsule(uint32_t m) {
  // Read before the run, because the capsule moves A7 and may reuse that stack slot.
  uint32_t expected = peek_long(g_cpu.a[7]);
  uint32_t run = m;
  if (m >= kRamBase) {
    uint32_t r = dispatch_follow_ram_jumps(m);
    // A destination that is odd or outside image and RAM is ignored, and the missed address itself
    // is run.
    if (!(r & 1) && (in_image(r) || r >= kRamBase)) run = r;
  }
  // Nothing has run yet, so there is nothing to restore, and the address is not blacklisted.
  if (!runnable(run)) return false;

  g_saved_cpu = g_cpu;
  std::memcpy(g_saved_ram, g_work_ram, kWorkRamSize);
  const uint64_t frame0 = g_sched.frame_counter;
  const uint64_t baseline0 = g_watchdog_baseline;
  uint32_t exit_pc = 0;
  // While this is set, a further miss goes straight to record_miss instead of starting another
  // capsule. It must be cleared on both outcomes, hence before the status is looked at.
  g_sched.floor_active = 1;
  int status = static_cast<int>(m68k_interp_run(run, &exit_pc));
  g_sched.floor_active = 0;
  // Both values unchanged means nothing but the capsule wrote RAM, which is the condition for
  // rolling RAM back.
  const bool undisturbed = g_sched.frame_counter == frame0 && g_watchdog_baseline == baseline0;

  if (status != 0) {
    capsule_restore(undisturbed);
    // The missed address goes in, not the followed one, because the check before the next capsule
    // looks up the address as dispatch gives it.
    blacklist_add(m);
    std::fprintf(stderr,
                 "[FLOOR] declined miss $%06X (ran $%06X, status %d, opcode $%04X at $%06X) — target not runnable "
                 "code; blacklisted\n",
                 m, run, status, unsigned(m68k_interp_fault_op), unsigned(m68k_interp_fault_pc & 0xFFFFFF));
    return false;
  }
  // Needed before the outcome is judged: after an RTR the CCR word still lies on the stack, and an
  // accepted run keeps these registers.
  floor_finish_return();
  // With $001234 on top of the stack at entry, only an exit at $001234 is accepted. A routine that
  // discards its return address and leaves to its caller's caller ends elsewhere and is refused.
  if (runnable(exit_pc) && exit_pc == expected) {
    floor_record_entry(m, m);
    // Routines the capsule called lack evidence of their own, so each is recorded with the miss
    // that led to it; one write afterwards covers them all.
    for (uint32_t i = 0; i < m68k_interp_call_targets.count; ++i)
      floor_record_entry(m68k_interp_call_targets.address[i], m);
    background_write(kEvidenceFloorCoverage);
    return true;
  }

  ++g_floor.unsafe_count;
  const char* reason = "capsule exit_pc != native loose-A7 return";
  const uint32_t a7 = g_cpu.a[7] & 0xFFFFFF;
  std::fprintf(stderr,
               "[FLOOR][UNSAFE] miss $%06X (ran $%06X): %s — exit_pc=$%06X expected_ret=$%06X A7=$%06X frame=%llu — "
               "declined\n",
               m, run, reason, exit_pc, expected, a7, static_cast<unsigned long long>(g_sched.frame_counter));
  // Composed before capsule_restore, while the registers still show how the run ended.
  char note[200];
  std::snprintf(
      note, sizeof note,
      "run_at $%06X exit_pc $%06X expected_ret $%06X A7 $%06X D0 $%08X D1 $%08X A0 $%08X A1 $%08X SR $%04X: %s", run,
      exit_pc, expected, a7, g_cpu.d[0], g_cpu.d[1], g_cpu.a[0], g_cpu.a[1], g_cpu.sr, reason);
  if (g_machine_hooks.evidence_record(kEvidenceFloorUnsafe, m, note)) background_write(kEvidenceFloorUnsafe);
  capsule_restore(undisturbed);
  blacklist_add(m);
  return false;
}

// Reports a miss that no capsule took care of. Addresses outside the image are dropped here and
// show up only in the miss statistics.
void record_miss(uint32_t m) {
  if (!in_image(m)) return;
  // The translated routine that is running is not tracked: reported as 0.
  const uint32_t in_func = 0;
  const DispatchEntry* row = dispatch_find_at_or_below(m);
  // Interior means that the nearest translated routine at or below starts strictly lower and the
  // word at the address is not $6000, a BRA with a 16-bit displacement. With a routine at $001000,
  // a miss at $001010 holding $4A40 is interior; holding $6000 it is a plain miss.
  const bool interior = row && row->address < m && m68k_read16(m) != 0x6000;
  char note[200];
  if (interior) {
    if (in_list(g_floor.printed, g_floor.printed_count, m)) return;
    if (g_floor.printed_count < kFloorListCapacity) g_floor.printed[g_floor.printed_count++] = m;
    std::fprintf(
        stderr,
        "[dispatch] interior-label miss: $%06X inside func $%06X at frame %llu — likely JMP-table into uniform "
        "instruction sequence (e.g. Duff's device). Recompiler should emit an in-function switch, not "
        "call_by_address.\n",
        m, in_func, static_cast<unsigned long long>(g_sched.frame_counter));
    note[0] = '\0';
    if (in_func) std::snprintf(note, sizeof note, "in_func $%06X", in_func);
    if (g_machine_hooks.evidence_record(kEvidenceInteriorLabelMisses, m, note))
      background_write(kEvidenceInteriorLabelMisses);
    return;
  }
  if (in_list(g_floor.printed, g_floor.printed_count, m)) return;
  std::fprintf(stderr, "dispatch miss: $%06X (frame %llu)\n", m,
               static_cast<unsigned long long>(g_sched.frame_counter));
  if (g_floor.printed_count < kFloorListCapacity) g_floor.printed[g_floor.printed_count++] = m;
  // Matters once the printed list is full, as interior misses use its slots but not these: after
  // 64 of them a new plain miss prints every time, yet is recorded once while this list has room.
  if (in_list(g_floor.recorded, g_floor.recorded_count, m)) return;
  if (g_floor.recorded_count < kFloorListCapacity) g_floor.recorded[g_floor.recorded_count++] = m;
  // A refused capsule has already had A7 put back, so this is the return address at the time of
  // the miss.
  int n = std::snprintf(note, sizeof note, "sp_ret $%06X", peek_long(g_cpu.a[7]));
  if (in_func && n < 64) std::snprintf(note + n, sizeof note - n, " in_func $%06X", in_func);
  if (g_machine_hooks.evidence_record(kEvidenceDispatchMisses, m, note)) background_write(kEvidenceDispatchMisses);
}

}  // namespace

// For '1' and 'y' the first character alone decides, so "10" is on. For 'o' only the exact word
// turns it off: "OFF" is off, "office" is on. "true" and "0" are off.
bool floor_switch_parse(const char* value) {
  if (!value) return true;
  char c = value[0];
  if (c == '1' || c == 'y' || c == 'Y') return true;
  if (c == 'o' || c == 'O') {
    bool off = std::strlen(value) == 3 && std::tolower(static_cast<unsigned char>(value[1])) == 'f' &&
               std::tolower(static_cast<unsigned char>(value[2])) == 'f';
    return !off;
  }
  return false;
}

bool floor_enabled() {
  // The result is kept, so the environment is read and the message printed once; later changes to
  // the variable have no effect.
  if (g_floor.switch_state < 0) {
    const char* value = env_value("GENESIS_FLOOR");
    g_floor.switch_state = floor_switch_parse(value) ? 1 : 0;
    if (!value)
      std::fprintf(stderr, "[FLOOR] ENABLED by game spec default\n");
    else
      std::fprintf(stderr, "[FLOOR] %s via GENESIS_FLOOR=%s\n", g_floor.switch_state ? "ENABLED" : "DISABLED", value);
  }
  return g_floor.switch_state == 1;
}

// A separate flag marks the size as set, so that an explicit size of 0 also overrides the hook's
// value.
uint32_t floor_image_size() { return g_floor.image_size_set ? g_floor.image_size : g_machine_hooks.rom_expected_size; }

void floor_set_image_size(uint32_t size) {
  g_floor.image_size = size;
  g_floor.image_size_set = true;
}

void floor_on_dispatch_miss(uint32_t address) {
  const uint32_t m = address & 0xFFFFFF;
  ++g_floor.miss_count;
  g_floor.last_miss = m;
  g_floor.last_miss_frame = g_sched.frame_counter;
  const bool on = floor_enabled();
  // A capsule needs the switch on, no capsule in progress and an address not refused before;
  // otherwise the miss is only recorded.
  if (on && g_sched.floor_active == 0 && !floor_is_blacklisted(m)) {
    if (capsule(m)) return;
  }
  record_miss(m);
}

// Call targets in RAM are dropped, and an address already in the evidence is left as it is. For
// miss $001000 calling $002000, the target gets the note "floor_entry $001000" and the miss itself
// an empty one.
void floor_record_entry(uint32_t address, uint32_t miss) {
  const uint32_t a = address & 0xFFFFFF;
  if (!in_image(a)) return;
  if (g_machine_hooks.evidence_find(kEvidenceFloorCoverage, a) >= 0) return;
  char note[32] = "";
  if (a != (miss & 0xFFFFFF)) std::snprintf(note, sizeof note, "floor_entry $%06X", miss & 0xFFFFFF);
  g_machine_hooks.evidence_record(kEvidenceFloorCoverage, a, note);
}

FloorMissInfo floor_miss_info() {
  return {g_floor.miss_count,   g_floor.last_miss,     g_floor.last_miss_frame,
          g_floor.unsafe_count, g_floor.printed_count, g_floor.printed};
}

FloorAside floor_aside() {
  const FloorState& f = g_floor;
  return {f.blacklist_count, f.printed_count, f.recorded_count, f.miss_count, f.last_miss_frame,
          f.last_miss,       f.unsafe_count,  g_saved_cpu};
}

// Shortening the counts is enough to forget newer entries: a blacklist of 5 that grew to 7 is back
// to 5, and the next additions overwrite the other two. This relies on the entries still being
// there, so an aside taken before floor_forget does not fit afterwards.
void floor_aside_set(const FloorAside& aside) {
  FloorState& f = g_floor;
  f.blacklist_count = aside.blacklist_count;
  f.printed_count = aside.printed_count;
  f.recorded_count = aside.recorded_count;
  f.miss_count = aside.miss_count;
  f.last_miss_frame = aside.last_miss_frame;
  f.last_miss = aside.last_miss;
  f.unsafe_count = aside.unsafe_count;
  g_saved_cpu = aside.capsule_cpu;
}

// Masked as on insertion, so an address with a non-zero top byte finds its 24-bit entry.
bool floor_is_blacklisted(uint32_t address) {
  return in_list(g_floor.blacklist, g_floor.blacklist_count, address & 0xFFFFFF);
}

// The image size is carried over along with the switch, as both are configuration and not
// something learned from misses.
void floor_forget() {
  FloorState fresh{};
  fresh.switch_state = g_floor.switch_state;
  fresh.image_size = g_floor.image_size;
  fresh.image_size_set = g_floor.image_size_set;
  g_floor = fresh;
}
