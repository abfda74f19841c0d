// Binding capture: the next key, mouse button, controller button or stick push becomes the armed row's binding.
#include <SDL.h>

#include <cstring>

#include "loomkit/input/input.h"
#include "loomkit/shell/shell.h"

namespace {

bool is(const CaptureTarget& t, const char* key) { return t.route.profile_key && std::strcmp(t.route.profile_key, key) == 0; }

// Consoles with two keys per input store into the armed slot (a cleared slot holds no key); with host-managed
// bindings the code goes into the host's own table, for rows the player's pad type has.
bool capture_store_key(BindingCapture& c, const CaptureTarget& t, int32_t scancode) {
  if (t.host_keys) {
    if (c.capture_input < t.host_rows) t.host_keys[c.capture_input] = scancode;
    return true;
  }
  return t.key_slots >= 2 ? keybind_set_key_slot(t.route, t.player + 1, c.capture_input, c.capture_slot, scancode)
                          : keybind_set_key(t.route, t.player + 1, c.capture_input, scancode);
}

bool capture_store_pad(BindingCapture& c, const CaptureTarget& t, uint32_t kind, uint32_t index, int32_t direction) {
  if (t.host_pads) {
    // Button b is b + 1, axis a 100 + 2a and one more for the positive side, 0 none.
    const int32_t code = kind == 1 ? int32_t(index) + 1 : kind == 2 ? 100 + 2 * int32_t(index) + (direction >= 0) : 0;
    if (c.capture_input < t.host_rows) t.host_pads[c.capture_input] = code;
    return true;
  }
  return keybind_set_pad_slot(t.route, t.player + 1, c.capture_input, c.capture_slot, kind, index, direction);
}

// The player's own controller counts; without one any controller does, except on the consoles that map pads per
// controller identity, which then take none.
bool counts(const CaptureTarget& t, SDL_JoystickID which) {
  if (t.controller_id != 0) return t.controller_id == which + 1;
  const char* key = t.route.profile_key ? t.route.profile_key : "";
  return !(is(t, "psx") || is(t, "n64") || is(t, "gba") || console_is_wii(key) || console_is_gamecube(key));
}

// The PlayStation d-pad rows take only their own d-pad button, and no other row takes a d-pad button; the sticks
// bind only to the stick rows (the triggers bind anywhere).
constexpr int kDpadFirst = SDL_CONTROLLER_BUTTON_DPAD_UP;  // up, down, left, right follow
bool psx_button_fits(const CaptureTarget& t, int row, int button) {
  if (!is(t, "psx")) return true;
  const bool dpad = button >= kDpadFirst && button <= kDpadFirst + 3;
  return row <= 3 ? button == kDpadFirst + row : !dpad;
}
bool psx_axis_fits(const CaptureTarget& t, int row, int axis) { return !is(t, "psx") || axis > 3 || row >= 16; }

bool controller_released(int32_t id) {
  return gamepad_released(id > 0 ? SDL_GameControllerFromInstanceID(id - 1) : nullptr);
}

// Ends the wait for release once that controller, when it is one the player's capture listens to, is let go.
void keybind_capture_wait_release(BindingCapture& c, const CaptureTarget& t, SDL_JoystickID which) {
  if (c.wait_release && which >= 0 && counts(t, which) && controller_released(which + 1)) c.wait_release = false;
}

// Rows of the guided sequence in order: d-pad, left stick, face buttons, right stick, shoulders, start, select.
constexpr int guided_capture_order[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                          20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

// After a stored or cleared binding: the guided sequence arms the next row, else the capture ends.
void keybind_capture_all_next(BindingCapture& c, const CaptureTarget& t) {
  if (!c.guided_active) {
    keybind_capture_end(c);
    return;
  }
  if (++c.guided_step > 23) {
    keybind_capture_end(c);
    return;
  }
  const int row = guided_capture_order[c.guided_step];
  const bool guided = c.guided_active;
  const int step = c.guided_step;
  c.capture_active = false;
  keybind_capture_begin(c, t, row, t.gamepad_source);
  c.guided_active = guided;
  c.guided_step = step;
  c.wait_release = t.gamepad_source && c.capture_active;
}

}  // namespace

bool gamepad_released(_SDL_GameController* pad) {
  if (!pad) return true;
  for (int b = 0; b < 21; ++b)
    if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b))) return false;
  for (int a = 0; a < 6; ++a) {
    const int v = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(a));
    if (v < -7999 || v > 7999) return false;
  }
  return true;
}

void keybind_capture_end(BindingCapture& c) {
  c.capture_active = c.capture_pad = c.guided_active = c.shortcut_capture = c.wait_release = false;
  c.guided_step = 0;
  c.held_scancode = 0;
}

bool keybind_capture_begin(BindingCapture& c, const CaptureTarget& t, int input, bool pad) {
  if (input < 0 || input >= 24 || input >= t.input_limit) return false;
  c.shortcut_capture = false;
  c.capture_active = true;
  c.capture_input = input;
  c.capture_slot = 0;
  c.capture_pad = pad;
  c.held_scancode = 0;
  return true;
}

bool keybind_capture_all_begin(BindingCapture& c, const CaptureTarget& t) {
  const char* key = t.route.profile_key ? t.route.profile_key : "";
  if (!(std::strcmp(key, "psx") == 0 || (std::strcmp(key, "ps2") == 0 && t.binding_table))) return false;
  c.capture_active = false;
  if (!keybind_capture_begin(c, t, 0, t.gamepad_source)) return false;
  c.guided_active = true;
  c.wait_release = false;
  c.guided_step = 0;
  return true;
}

bool keybind_capture_event(BindingCapture& c, const CaptureTarget& t, const SDL_Event& e, uint32_t now_ms) {
  if (!c.capture_active) return false;
  if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
    const SDL_Scancode sc = e.key.keysym.scancode;
    const bool special = sc == SDL_SCANCODE_ESCAPE || sc == SDL_SCANCODE_BACKSPACE;
    if (special && e.type == SDL_KEYDOWN) {
      if (!e.key.repeat && c.held_scancode == 0) {
        c.held_scancode = sc;
        c.held_since_ms = now_ms;
      }
      return true;
    }
    if (special && e.type == SDL_KEYUP && c.held_scancode == sc) {
      // A tap: Escape cancels, Backspace clears the binding.
      c.held_scancode = 0;
      if (sc == SDL_SCANCODE_ESCAPE) {
        keybind_capture_end(c);
        c.auto_map_step = c.auto_map_player = -1;
        return true;
      }
      if (c.capture_pad)
        capture_store_pad(c, t, 0, 0, 0);
      else
        capture_store_key(c, t, 0);
      keybind_capture_all_next(c, t);
      return true;
    }
    if (e.type == SDL_KEYDOWN && !c.capture_pad) {
      if (e.key.repeat && c.guided_active) return true;
      capture_store_key(c, t, sc);
      keybind_capture_all_next(c, t);
    }
    return true;
  }
  if (e.type == SDL_MOUSEBUTTONDOWN && !c.capture_pad && (t.key_slots >= 2 || t.mouse_binding) &&
      !(t.mouse_binding && e.button.which == SDL_TOUCH_MOUSEID) && e.button.button >= 1 && e.button.button <= 5) {
    capture_store_key(c, t, kMouseKeyFirst + e.button.button - 1);
    keybind_capture_all_next(c, t);
    return true;
  }
  if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) return true;
  if (!c.capture_pad) return e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP ||
                             e.type == SDL_CONTROLLERAXISMOTION;
  if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP || e.type == SDL_CONTROLLERAXISMOTION) {
    const SDL_JoystickID which = e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which : e.cbutton.which;
    if (!counts(t, which)) return true;
    if (c.wait_release) {
      keybind_capture_wait_release(c, t, which);
      return true;
    }
    if (e.type == SDL_CONTROLLERAXISMOTION) {
      const int v = e.caxis.value;
      if (v >= -kCaptureAxisThreshold && v <= kCaptureAxisThreshold) return true;
      if (!psx_axis_fits(t, c.capture_input, e.caxis.axis)) return true;
      capture_store_pad(c, t, 2, e.caxis.axis, v < 0 ? -1 : 1);
      keybind_capture_all_next(c, t);
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
      if (!psx_button_fits(t, c.capture_input, e.cbutton.button)) return true;
      capture_store_pad(c, t, 1, e.cbutton.button, 0);
      keybind_capture_all_next(c, t);
    }
    return true;
  }
  return false;
}

void keybind_capture_frame(BindingCapture& c, const CaptureTarget& t, uint32_t now_ms) {
  if (c.capture_active && t.controller_id > 0) keybind_capture_wait_release(c, t, t.controller_id - 1);
  // A PlayStation d-pad row whose button is already held when the capture is armed takes it from the state.
  if (c.capture_active && c.capture_pad && !c.wait_release && !c.shortcut_capture && is(t, "psx") &&
      c.capture_input >= 0 && c.capture_input <= 3 && t.controller_id > 0) {
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(t.controller_id - 1);
    const int button = kDpadFirst + c.capture_input;
    if (pad && SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button))) {
      keybind_set_pad(t.route, t.player + 1, c.capture_input, 1, static_cast<uint32_t>(button), 0);
      keybind_capture_all_next(c, t);
    }
  }
  if (!c.capture_active || c.held_scancode == 0 || now_ms - c.held_since_ms < kHoldToBindMs) return;
  // Held long enough: Escape or Backspace itself becomes the key.
  const int32_t sc = c.held_scancode;
  c.held_scancode = 0;
  if (c.capture_pad) return;
  capture_store_key(c, t, sc);
  keybind_capture_all_next(c, t);
}
