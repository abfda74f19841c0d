// Controller slots with hot-plug and the per-event input hook.
#include "host/input.h"

#include <SDL.h>

#include <cstdio>

#include "host/settings.h"

// Binds opened game controllers to port slots and turns SDL events into shared input state.
// input_handle_event drives it: a running hold-to-load is cancelled first, window focus is tracked
// next, then slots open or close and the quick-save and load requests are raised. A slot's index
// is also its port, and a non-null pads entry marks it taken. Opening calls SDL directly, while
// names, button reads and closing go through g_input_devices.
ControllerSlots g_controllers = {{}, {-1, -1, -1, -1, -1, -1}, 2};
InputSharedState g_input_shared;
HoldToLoad g_hold_to_load;
InputScriptState g_input_script;

extern const InputDeviceSource* g_input_devices;  // input_sample.cpp

// Limits only where new controllers go: lowering the count leaves pads in higher slots open.
void input_set_controller_slot_count(int n) {
  if (n < 1) n = 1;
  if (n > kPortCount) n = kPortCount;
  g_controllers.slot_count = n;
}

namespace {

const char* printable(const char* s) { return s ? s : ""; }

void slot_close(int slot) {
  if (!g_controllers.pads[slot]) return;
  // Closed before the pointer is cleared, because the SDL pad_close finds its controller through
  // pads[slot].
  g_input_devices->pad_close(slot);
  g_controllers.pads[slot] = nullptr;
  g_controllers.joystick_ids[slot] = -1;
}

}  // namespace

int input_gamepad_open(int joystick_index) {
  if (!SDL_IsGameController(joystick_index)) return 0;
  int slot = -1;
  for (int i = 0; i < g_controllers.slot_count && i < kPortCount; ++i) {
    if (!g_controllers.pads[i]) {
      slot = i;
      break;
    }
  }
  // With no free slot the joystick is not opened, so there is no reference to give back.
  if (slot < 0) return 0;
  SDL_GameController* pad = SDL_GameControllerOpen(joystick_index);
  if (!pad) {
    std::fprintf(stderr, "[gamepad] SDL_GameControllerOpen(%d): %s\n", joystick_index, SDL_GetError());
    return 0;
  }
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  // Looks at all six slots, since one past slot_count may still hold this joystick from when the
  // count was higher.
  for (int i = 0; i < kPortCount; ++i) {
    if (g_controllers.pads[i] && g_controllers.joystick_ids[i] == id) {
      SDL_GameControllerClose(pad);  // already open: only drops the extra reference
      return 0;
    }
  }
  g_controllers.pads[slot] = pad;
  g_controllers.joystick_ids[slot] = id;
  std::fprintf(stderr, "[gamepad] P%d: %s\n", slot + 1, printable(g_input_devices->pad_name(slot)));
  return 1;
}

void input_gamepad_close(int32_t instance_id) {
  for (int i = 0; i < kPortCount; ++i) {
    if (!g_controllers.pads[i] || g_controllers.joystick_ids[i] != instance_id) continue;
    // The name has to be read while the slot still holds its pad.
    std::fprintf(stderr, "[gamepad] P%d removed: %s\n", i + 1, printable(g_input_devices->pad_name(i)));
    slot_close(i);
    if (i == 0) g_input_shared.hold_load_request = 0;
  }
}

void input_gamepads_close_all() {
  for (int i = 0; i < kPortCount; ++i) {
    slot_close(i);
    // slot_close returns early on an empty slot, so the id is reset here for those too.
    g_controllers.joystick_ids[i] = -1;
  }
  g_controllers.slot_count = 2;
  g_input_shared.quick_save_request = 0;
  g_input_shared.hold_load_request = 0;
}

namespace {

// True when the event comes from the slot-1 controller.
bool from_slot1(const SDL_Event& ev) {
  if (!g_controllers.pads[0]) return false;
  const int32_t id = g_controllers.joystick_ids[0];
  switch (ev.type) {
    case SDL_CONTROLLERDEVICEREMOVED: return ev.cdevice.which == id;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: return ev.cbutton.which == id;
    default: return false;
  }
}

// Removal, right-shoulder release or Back press of controller 1: ends a controller hold.
bool ends_pad_hold(const SDL_Event& ev) {
  if (!from_slot1(ev)) return false;
  return ev.type == SDL_CONTROLLERDEVICEREMOVED ||
         (ev.type == SDL_CONTROLLERBUTTONUP && ev.cbutton.button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) ||
         (ev.type == SDL_CONTROLLERBUTTONDOWN && ev.cbutton.button == SDL_CONTROLLER_BUTTON_BACK);
}

}  // namespace

void input_handle_event(const SDL_Event* event, SDL_Window* window) {
  if (!event) return;
  const SDL_Event& ev = *event;
  InputSharedState& sh = g_input_shared;
  // Taken before the removal branch below empties the first slot, after which from_slot1 could no
  // longer match the event.
  const bool pad_hold_end = ends_pad_hold(ev);

  if ((ev.type == SDL_KEYUP && g_hold_to_load.source == 2 && ev.key.keysym.sym == g_hold_to_load.held_key) ||
      (g_hold_to_load.source == 1 && pad_hold_end))
    g_hold_to_load = HoldToLoad{};

  if (ev.type == SDL_WINDOWEVENT && window && ev.window.windowID == SDL_GetWindowID(window)) {
    switch (ev.window.event) {
      case SDL_WINDOWEVENT_FOCUS_GAINED: sh.window_focus = 1; break;
      case SDL_WINDOWEVENT_HIDDEN:
      case SDL_WINDOWEVENT_MINIMIZED:
      case SDL_WINDOWEVENT_FOCUS_LOST:
        sh.window_focus = 0;
        g_hold_to_load = HoldToLoad{};
        break;
      default: break;
    }
  }

  if (pad_hold_end) sh.hold_load_request = 0;

  if (ev.type == SDL_CONTROLLERDEVICEADDED) {
    // For an added device, which is a joystick index; for a removed one it is the instance id, the
    // value kept in joystick_ids.
    input_gamepad_open(ev.cdevice.which);
  } else if (ev.type == SDL_CONTROLLERDEVICEREMOVED) {
    input_gamepad_close(ev.cdevice.which);
  } else if (ev.type == SDL_CONTROLLERBUTTONDOWN && from_slot1(ev) && g_settings.ports[0].pad_type != 1) {
    // The shoulder shortcuts exist only while port 1 is a three-button pad.
    if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER) sh.quick_save_request = 1;
    // A right-shoulder press while Back is held raises no request.
    if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER &&
        !g_input_devices->pad_button(0, SDL_CONTROLLER_BUTTON_BACK))
      sh.hold_load_request = 1;
  }

  // Comes last so that a load request raised by this same event is dropped too when the window
  // lacks focus.
  if (!sh.window_focus) sh.hold_load_request = 0;
}

int input_set_overlay_active(void*, int flag) {
  g_input_shared.overlay_active = flag != 0 ? 1 : 0;
  return g_input_shared.overlay_active;
}
