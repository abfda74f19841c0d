// Controller slots and the input-script state that start-up and the frame loop use.
#pragma once
#include <cstdint>

struct _SDL_GameController;

constexpr int kControllerSlots = 6;

struct ControllerSlots {
  _SDL_GameController* pads[kControllerSlots];
  int32_t joystick_ids[kControllerSlots];  // -1 when empty
  int slot_count;                          // slots that newly opened controllers fill
};
extern ControllerSlots g_controllers;

void input_set_controller_slot_count(int n);
// Opens the joystick as a game controller into the first free slot among the first slot_count slots.
// 1 when opened; 0 when refused (not a controller, already open, no free slot, open failed).
int input_gamepad_open(int joystick_index);
// Closes all six slots and sets their ids to -1.
void input_gamepads_close_all();

struct InputScriptState {
  bool loaded;
  int directive_count;
  bool exit_requested;
  int exit_code;
};
extern InputScriptState g_input_script;

// Clears the script before the first line.
void input_script_reset();
// Adds the line's directives; 0 refuses the line.
int input_script_parse_line(const char* line, int line_number);
