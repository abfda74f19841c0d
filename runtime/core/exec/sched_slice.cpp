// Scanline slices of the game fiber: budget from the line debt, resume, and the end-of-tick checks.
#include "core/exec/sched_slice.h"

#include "core/bus/bus.h"
#include "core/exec/fiber.h"
#include "core/exec/game_fiber.h"
#include "core/m68k/cpu_state.h"

SchedStats g_sched_stats;

bool sched_run_line_slice() {
  SchedState& s = g_sched;
  Fiber* game = fiber_game();
  if (s.slice_hold != 0 || s.fiber_ready != 1 || !game || s.parked_for_vblank != 0) return false;
  uint32_t budget = kSliceCycles;
  if (s.line_debt >= kSliceCycles) {
    s.line_debt -= kSliceCycles;
    if (s.line_debt == 0) s.debt_cause = 0;
    ++g_sched_stats.skipped_by_debt;
    return false;
  }
  if (s.line_debt != 0) {
    budget = kSliceCycles - s.line_debt;
    s.line_debt = 0;
    s.debt_cause = 0;
  }
  s.budget_granted = budget;
  m68k_z80_guard_clear();
  if (s.cycle_divisor != 1) s.divisor_remainder = 0;
  s.charged_cycles = s.total_cycles;
  s.line_budget = static_cast<int32_t>(budget);
  g_watchdog_baseline = g_instruction_count;
  s.cycle_divisor = 1;
  s.undivided_cycles = 0;
  // Saturation: once above the budget-check threshold every instruction checks, so a held value keeps the
  // checks on without ever letting the 32-bit counter wrap back below them.
  if (s.slice_cycles > kSliceCyclesCeiling) s.slice_cycles = kSliceCyclesCeiling;
  s.fiber_active = 1;
  s.slice_hold = 0;
  ++g_sched_stats.slices;
  // A fiber waiting in an interrupt wait loop whose next turn can only end in its yield: the turn taken here.
  if (!game_fiber_poll_turn()) fiber_switch(game);
  g_watchdog_baseline = g_instruction_count;
  s.fiber_active = 0;
  ++g_sched_stats.yields[s.yield_reason & 7];
  return true;
}

void sched_end_of_tick() {
  SchedState& s = g_sched;
  if (s.vblank_wait_done != 1) {
    if (s.slice_cycles < s.event_target) s.slice_cycles = s.event_target;
    m68k_insn_watchdog_check();
    if (s.fiber_active == 1 && s.in_service == 0 && s.slice_cycles >= kBudgetCheckCycles) m68k_cycle_budget_check();
  }
  if (s.slice_cycles > kSliceCyclesCeiling) s.slice_cycles = kSliceCyclesCeiling;
  s.vblank_wait_done = 0;
  s.reserved40 = 0;
  s.total_cycles = 0;
}
