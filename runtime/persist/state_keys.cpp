// Save-state shortcuts: slot saves on Shift+F keys and the pad, hold-to-load on F keys and the pad.
#include "persist/state_keys.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "host/host.h"
#include "persist/rewind.h"
#include "persist/state_browser.h"
#include "persist/state_file.h"

const uint32_t* (*g_state_preview_source)() = rewind_preview;

namespace {

// The notice of a slot save or load: "State 3 saved", or the failure with the slot file's name and the reason.
void slot_notice(int slot, bool load, bool ok) {
  char title[48];
  if (ok) {
    std::snprintf(title, sizeof title, "State %d %s", slot, load ? "loaded" : "saved");
    state_notice_show(title, nullptr, false);
    return;
  }
  std::snprintf(title, sizeof title, "%s failed: state %d", load ? "Load" : "Save", slot);
  char name[32];
  std::snprintf(name, sizeof name, "native_save_%d.bin", slot);
  state_notice_show(title, (std::string(name) + ": " + state_file_error()).c_str(), true);
}

// A slot's save taken (now or at the first tick end that can be continued from): its thumbnail from the preview
// of that moment, and the notice.
void slot_saved(void* user, const char*, int ok) {
  const int slot = static_cast<int>(reinterpret_cast<intptr_t>(user));
  if (ok) {
    const uint32_t* preview = g_state_preview_source ? g_state_preview_source() : nullptr;
    if (preview) state_thumb_write(slot, preview);
  }
  slot_notice(slot, false, ok != 0);
}

}  // namespace

int state_slot_save(int slot) {
  if (slot < 1 || slot > 9) return 0;
  return state_file_save(state_slot_path(slot).c_str(), slot_saved, reinterpret_cast<void*>(intptr_t{slot}));
}

int state_slot_load(int slot) {
  if (slot < 1 || slot > 9) return 0;
  // Said once the loaded state's first frame has run (or at once when refused).
  return state_file_load(state_slot_path(slot).c_str(), [](void* user, const char*, int ok) {
    slot_notice(static_cast<int>(reinterpret_cast<intptr_t>(user)), true, ok != 0);
  }, reinterpret_cast<void*>(intptr_t{slot}));
}

static int function_key_slot(SDL_Keycode key) {
  return key >= SDLK_F1 && key <= SDLK_F9 ? static_cast<int>(key - SDLK_F1) + 1 : 0;
}

bool state_key_event(const SDL_Event* event, uint64_t now_ms) {
  if (!event || event->type != SDL_KEYDOWN) return false;
  const int slot = function_key_slot(event->key.keysym.sym);
  if (!slot) return false;
  // A held key saves or starts its hold once: its auto-repeats are taken and do nothing.
  if (event->key.repeat) return true;
  if (event->key.keysym.mod & KMOD_SHIFT) {
    g_hold_to_load = HoldToLoad{};
    state_slot_save(slot);
    return true;
  }
  if (g_hold_to_load.source == 0 && g_input_shared.window_focus) {
    g_hold_to_load = HoldToLoad{};
    g_hold_to_load.source = 2;
    g_hold_to_load.slot = slot;
    g_hold_to_load.held_key = event->key.keysym.sym;
    g_hold_to_load.start_ms = now_ms;
  }
  return true;
}

int state_shortcuts_step(uint64_t now_ms, bool overlay_open, bool shift_held) {
  InputSharedState& sh = g_input_shared;
  if (sh.quick_save_request) {
    sh.quick_save_request = 0;
    if (!overlay_open) {
      g_hold_to_load = HoldToLoad{};
      state_slot_save(1);
    }
  }
  HoldToLoad& h = g_hold_to_load;
  if (h.source == 0 && sh.hold_load_request && sh.window_focus && !overlay_open) {
    h = HoldToLoad{};
    h.source = 1;
    h.slot = 1;
    h.start_ms = now_ms;
  }
  if (h.source == 0) return 0;
  const bool allowed = sh.window_focus && !overlay_open;
  const bool held = h.source == 1 ? sh.hold_load_request != 0 : !shift_held;
  if (!allowed || !held || now_ms < h.start_ms) {
    h = HoldToLoad{};
    return 0;
  }
  if (h.fired || now_ms - h.start_ms < kStateHoldMs) return 0;
  h.fired = 1;  // a fired hold never loads twice and is not cancelled by its own load
  return state_slot_load(h.slot);
}
