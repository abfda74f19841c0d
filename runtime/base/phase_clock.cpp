/*
 * The one shared instance; zeroed at start, so timing begins off.
 */
#include "base/phase_clock.h"

PhaseClock g_phase_clock;
