// Controller slots and the input-script loader state.
#include "host/input.h"

#include <SDL.h>

ControllerSlots g_controllers = {{}, {-1, -1, -1, -1, -1, -1}, 2};
InputScriptState g_input_script;

void input_set_controller_slot_count(int n) {
  if (n < 1) n = 1;
  if (n > kControllerSlots) n = kControllerSlots;
  g_controllers.slot_count = n;
}

int input_gamepad_open(int joystick_index) {
  if (!SDL_IsGameController(joystick_index)) return 0;
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(joystick_index);
  for (int i = 0; i < kControllerSlots; ++i)
    if (g_controllers.pads[i] && g_controllers.joystick_ids[i] == id) return 0;
  for (int i = 0; i < g_controllers.slot_count; ++i) {
    if (g_controllers.pads[i]) continue;
    SDL_GameController* pad = SDL_GameControllerOpen(joystick_index);
    if (!pad) return 0;
    g_controllers.pads[i] = pad;
    g_controllers.joystick_ids[i] = id;
    return 1;
  }
  return 0;
}

void input_gamepads_close_all() {
  for (int i = 0; i < kControllerSlots; ++i) {
    if (g_controllers.pads[i]) SDL_GameControllerClose(g_controllers.pads[i]);
    g_controllers.pads[i] = nullptr;
    g_controllers.joystick_ids[i] = -1;
  }
  g_controllers.slot_count = 2;
}

void input_script_reset() { g_input_script = InputScriptState{}; }

// No directive is understood yet: every line is taken and adds nothing.
int input_script_parse_line(const char*, int) { return 1; }
