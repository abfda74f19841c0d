// The game fiber: set-up, entry and restart, the cycle budget's event check, the instruction and stack
// watchdogs, and the helpers translated code uses to fold accounting and index addressing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/bus/bus.h"
#include "core/exec/floor_aside.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/interp_records.h"

struct Fiber;

constexpr uint32_t kSliceCycles = 488;             // 68000 cycles per scanline
constexpr uint32_t kBudgetCheckCycles = 255712;    // 524 lines of 488: every instruction checks the budget
constexpr uint64_t kInsnWatchdogLimit = 20000000;  // instructions without a yield
constexpr size_t kStackReportStep = 1048576;       // report every further MiB of game-fiber stack
constexpr size_t kStackRunawayLimit = 29360128;    // 28 MiB of the 32 MiB stack
// slice_cycles is held at this value at every resume and at the end of every tick, so it cannot wrap back
// below the check thresholds. Between two such points at most one slice (which yields within a line once past
// the budget threshold) and interrupt handlers of at most the watchdog's instruction count run.
constexpr uint32_t kSliceCyclesCeiling = 0x01000000u;
constexpr uint64_t kLongestInsnCycles = 200;  // above any 68000 instruction (DIVS with its slowest operand: 170)
static_assert(kSliceCyclesCeiling >= kBudgetCheckCycles);
static_assert(uint64_t{kSliceCyclesCeiling} + kBudgetCheckCycles + kInsnWatchdogLimit * kLongestInsnCycles <
              (uint64_t{1} << 32));

// Machine reset: evidence, "interp_fallbacks.log" removed, ROM copied into the ROM area, scheduler and game
// fibers made. On failure the run goes on without a game fiber (fiber_ready stays 0).
void glue_init_game_fiber(const uint8_t* rom, size_t length);
// Entry of the game fiber; never returns.
void glue_game_fiber_entry(void* argument);
// Restarts the game at a 68000 address on a fresh fiber stack; registers and memory stay.
void glue_restart_game_fiber(uint32_t pc);
// Shutdown: destroys the game fiber (not while it runs).
void glue_destroy_game_fiber();
// A state was loaded (between ticks, on the scheduler): the scheduler's record is set to what a state file
// stands at, and the game fiber starts afresh at its next turn, its program going on at the loaded PC (in the
// translated code where the translation has the point, else in the interpreter).
void glue_resume_loaded_state();
// Whether a state file taken now can be continued: the game fiber stopped between two instructions with nothing
// of its own in flight that a file does not hold; why (when not) says what stands in the way.
bool glue_exec_point_continuable(const char** why);

// What of the game fiber no rollback blob holds: where it last stopped (and the point armed for its next stop),
// whether a loaded state waits for it, the poll loop it waits in, its stack marks, whether a loaded state is on
// trial, what an interpreter call or a translated return it is stopped inside keeps, and the floor's records.
// Taken with a safety copy of the machine and set back with it.
struct GameFiberAside {
  ExecPoint stopped;
  ExecPoint armed;
  bool resume_loaded;
  const void* note;
  uintptr_t stack_top;
  size_t stack_high;
  bool trial;
  InterpCallRecords interp;  // the records of an interpreter call the fiber may be stopped inside
  uint32_t return_unwind[2];  // and of translated returns on their way to their call sites
  FloorAside floor;           // and what the floor learnt (a trial's capsules teach it nothing)
};
GameFiberAside glue_fiber_aside();
void glue_fiber_aside_set(const GameFiberAside& aside);
// A loaded state is on trial from its load (glue_resume_loaded_state) to the end of the first tick after it: while
// it is, a program that stops where it cannot go on parks the game fiber instead of ending the run
// (game_fiber_loaded_stop), so that the load can be put back. A reset, a new fiber or the end of the trial ends it.
extern bool g_glue_loaded_trial;
inline bool glue_loaded_trial_active() { return g_glue_loaded_trial; }
// Interrupt code that runs off the game fiber, in a trial: run on a fiber of its own, which a stop inside ends
// (game_fiber_loaded_stop). False when it stopped: the game then stands still for the rest of the tick.
[[gnu::cold]] bool glue_loaded_trial_handler(void (*code)(bool), bool argument);
// The end of that tick: ends the trial; true (and *why) when the program stopped in it: it parked, or it ran on
// past the end of the image.
bool glue_loaded_trial_end(std::string* why);
// The program stopped where it cannot go on (reason: what stopped it). In a loaded state's trial the reason is
// kept: on the game fiber it parks and on a trial handler's fiber that ends, neither returning; on the scheduler
// the game stands still for the rest of the tick and this returns true (the caller returns as if nothing fired).
// Outside a trial this returns false and the caller ends the run as before.
bool game_fiber_loaded_stop(const char* reason);

// GENESIS_FORCE_INTERP, read once on first use (prints the enabling line once).
bool glue_force_interp();
// Tests: -1 goes back to the environment, 0/1 force the switch without reading it.
void glue_force_interp_override(int value);
// The interpreter driver's yield log (null = none) and pacing mode (0 fiber, 1 accurate); set by start-up.
void glue_set_yield_log(std::FILE* file);
void glue_set_pacing_mode(int mode);
int glue_pacing_mode();
// Folder where "interp_fallbacks.log" lives ("" = current directory); start-up sets the base directory.
void glue_set_base_dir(const char* dir);

// Fatal when 20,000,000 instructions ran since the watchdog baseline.
void m68k_insn_watchdog_check();
// Accounting step's check when slice_cycles reached event_target: the watchdog, then the budget once the slice
// is past its threshold. Inline, with the calls only where one can act.
// next: the 68000 address the program goes on at after the step (kNoExecPoint where the step ends no instruction).
inline void m68k_event_check(uint32_t next = kNoExecPoint) {
  if (g_instruction_count - g_watchdog_baseline >= kInsnWatchdogLimit) m68k_insn_watchdog_check();
  const SchedState& s = g_sched;
  if (s.fiber_active == 1 && s.in_service == 0 && s.slice_cycles >= kBudgetCheckCycles) m68k_cycle_budget_check(next);
}
// Accounting step of one instruction: counters, then the event check when the slice reached the target.
inline void m68k_step(uint32_t cycles, uint32_t next = kNoExecPoint) {
  ++g_instruction_count;
  g_sched.total_cycles += cycles;
  g_sched.slice_cycles += cycles;
  if (g_sched.slice_cycles >= g_sched.event_target) m68k_event_check(next);
}
// Whether charging cycles and instructions in one step can skip the event check.
bool m68k_fits_budget(uint32_t cycles, uint32_t instructions);
inline bool m68k_fits_budget4(uint32_t cycles) { return m68k_fits_budget(cycles, 4); }
// Stack report and runaway limit of the game fiber; stack_address is an address on the current stack.
void fiber_stack_check(const char* label, const void* stack_address);
// Index register of (d8,An,Xn): An when bit 15 is set, else Dn; whole when bit 11 is set, else the low word
// sign-extended.
inline uint32_t m68k_ea_index(uint16_t extension, uint32_t dn, uint32_t an) {
  uint32_t v = (extension & 0x8000) ? an : dn;
  return (extension & 0x0800) ? v : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF)));
}

// An interrupt wait loop of translated code: TST.W of a work-RAM word, then a Bcc back to it whose poll yield
// ends each turn.
struct M68kPollLoop {
  uint32_t address;       // the word, $FF0000-$FFFFFC
  uint16_t test_cycles;   // the TST's step
  uint16_t branch_cycles; // the Bcc's step
  int cond;               // the Bcc's condition: the loop goes on while it holds
};
// Before and after the poll yield of such a loop: the game fiber notes the loop it waits in (null: none).
void game_fiber_poll_mark(const M68kPollLoop* loop);
// The next turn of the loop the game fiber waits in, taken by the scheduler in its place (the same reads, steps
// and flags) when the turn cannot end other than in that yield: true when taken; false leaves everything as it
// was (the fiber is resumed instead).
bool game_fiber_poll_turn();
// Tests: turns taken by the scheduler so far; whether it may take them (on by default).
uint64_t game_fiber_poll_turns();
void game_fiber_poll_turns_allow(bool allow);

// Hands control back to the scheduler with a reason (stores it first). Does nothing off the game fiber.
void game_fiber_yield(uint32_t reason);
// Parks the game fiber for good: yields with reason 7 every time it is resumed.
[[noreturn]] void game_fiber_park();
