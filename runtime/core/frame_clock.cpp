// The frame clock record.
#include "core/frame_clock.h"

FrameClock g_frame_clock;
