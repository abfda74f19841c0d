// Save-state shortcuts of the frame loop: Shift+F1..F9 and the pad's quick save write a slot; F1..F9 and the
// pad's quick load start a hold that loads the slot after 1.5 seconds.
#pragma once
#include <cstdint>

#include "persist/persist.h"

constexpr uint64_t kStateHoldMs = 1500;

// The current 128 x 90 preview for slot thumbnails (null or returning null: no thumbnail).
extern const uint32_t* (*g_state_preview_source)();
