// Save-state shortcuts of the frame loop: Shift+F1..F9 and the pad's quick save write a slot; F1..F9 and the
// pad's quick load start a hold that loads the slot after 1.5 seconds.
#pragma once
#include <cstdint>

union SDL_Event;

constexpr uint64_t kStateHoldMs = 1500;

// The current 128 x 90 preview for slot thumbnails (null or returning null: no thumbnail).
extern const uint32_t* (*g_state_preview_source)();

// Every event while the settings overlay is closed (now_ms: SDL ticks); true for a save-state shortcut.
bool state_key_event(const SDL_Event* event, uint64_t now_ms);
// Once per loop iteration after the events: pad requests, then the hold (start, cancel, fire).
// shift_held: a Shift key is down now. Returns 1 when a hold fired and its load succeeded.
int state_shortcuts_step(uint64_t now_ms, bool overlay_open, bool shift_held);
// Writes slot 1..9 and, when that succeeds, its thumbnail from the preview; a notice says how it went.
int state_slot_save(int slot);
// Loads slot 1..9; a notice says how it went.
int state_slot_load(int slot);
