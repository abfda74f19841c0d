// The scheduler's side of the game fiber: one slice per scanline and the checks at the end of a tick.
#pragma once
#include <cstdint>

// Resumes the game fiber for this line's slice (488 cycles less the line debt) when it may run.
// Returns true when the fiber ran.
bool sched_run_line_slice();
// End of a tick: the event checks unless the VBlank wait made them, then the per-tick counters cleared.
void sched_end_of_tick();

// Slice statistics for the run's summary.
struct SchedStats {
  uint64_t slices;           // resumes of the game fiber
  uint64_t skipped_by_debt;  // lines whose slice the debt took whole
  uint64_t yields[8];        // by YieldReason
};
extern SchedStats g_sched_stats;
