// The scheduler's side of the game fiber: one slice per scanline and the checks at the end of a tick.
#pragma once
#include <cstdint>

#include "core/core.h"

// End of a tick: the event checks unless the VBlank wait made them, then the per-tick counters cleared.
void sched_end_of_tick();
