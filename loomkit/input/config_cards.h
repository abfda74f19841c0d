// The controller configuration page's console-specific rows and extra cards: saved controller profiles with
// their rename modals, the pak, mouse, motion, camera and zapper cards, host shortcuts and the Assist Tools page,
// the host's gameplay-controller table and the peripherals block.
#pragma once
#include <cstdint>

#include "loomkit/input/input.h"
#include "loomkit/shell/host_tables.h"

// ---- Saved controller profiles ("snes", "n64", "psx") ---------------------------------------------------------

// "snes": the player's (1..8) button list, dead zone and shown name into "[Controller.<guid>]" of config.ini.
bool snes_controller_profile_save(LauncherModel* m, int player);
// "snes": the saved profile of the player's (1..8) controller becomes its button list, dead zone (10 when the
// profile has none) and shown name.
bool snes_controller_profile_load(LauncherModel* m, int player);
// Each frame on "snes": gamepad players keep or find their connected controller; a controller serves one player.
void players_match_gamepads_snes(LauncherModel* m);
// The row after the "Input source" combo (nothing for other keys), and the rename modals.
void ui_draw_profile_rows(LauncherModel* m, const Theme* theme, int player);

// The rename modals' state, for tests and the script.
struct ProfileRowState {
  char rename[3][64];  // "snes", "n64", "psx"
  bool open[3];
  double saved_until;
};
ProfileRowState& profile_row_state();

// ---- Extra cards ---------------------------------------------------------------------------------------------

// Fields of the cards that the shell's model does not carry.
struct ExtraCardState {
  bool zapper_mouse = false;
  bool zapper_crosshair = false;
  int32_t zapper_mouse_index = 0;
  int32_t zapper_crosshair_index = 0;
  bool camera_capture = false;
  int32_t camera_index = 0;
  char camera_key_label[12][32] = {};
};
ExtraCardState& extra_card_state();

// Motion meter output for a gyro reading g (rad/s) at a sensitivity: -g x 128 x s, held to -1536..1536.
float motion_output(float gyro, float sensitivity);
void nes_camera_labels_refresh(const char* path);
// The NES runner's keybinds.ini (the host's binding file, else "keybinds.ini").
const char* nes_binding_path(const LauncherModel* m);
// "CONTROLLER PAK": the pak choice of a player below the pak player count and the rows of the chosen kind.
void ui_draw_pak_card(LauncherModel* m, const Theme* theme, int player);
void ui_draw_mouse_card(LauncherModel* m, const Theme* theme, int player);
void ui_draw_motion_card(LauncherModel* m, const Theme* theme, int player);
void ui_draw_camera_card(LauncherModel* m, const Theme* theme, int player);
void ui_draw_zapper_card(LauncherModel* m, const Theme* theme);

// ---- Host shortcuts and Assist Tools -------------------------------------------------------------------------

bool shortcuts_pad_column_shown(const LauncherModel* m);
// A launcher shortcut row's (0..20) key: written to the KeyMap section of the config file and shown in the
// HOTKEYS panel; keycode 0 unbinds it.
void hotkey_set_key(LauncherModel* m, int row, int32_t keycode, uint16_t modifiers);
// "psx"/"ps2": the host shortcut row's (0..3) key, written to its KeyMap line of the config file and kept.
void keybind_set_host_shortcut_key(LauncherModel* m, int row, int32_t scancode);
// The HOTKEYS panel's texts from the config file's KeyMap section (and the PlayStation host shortcut keys).
void keybind_refresh_shortcut_labels(LauncherModel* m);
// Captures of shortcut rows, launcher hotkeys and camera keys (true: the event was used).
bool extra_capture_event(LauncherModel* m, const union SDL_Event& event);
// Arms the capture of a shortcut row's key (pad false) or controller input; false when the row cannot take it.
bool shortcut_row_capture_begin(LauncherModel* m, int row, bool pad);
// Stores a typed or slid speed (times normal) as steps of the scale, held to the host's range; false when the
// value is not finite.
bool fast_forward_store(LauncherModel* m, double speed);
void ui_draw_shortcuts_table(LauncherModel* m, const Theme* theme, const char* table_id);
void ui_draw_fast_forward(LauncherModel* m);
void ui_draw_assist_shortcuts(LauncherModel* m, const Theme* theme);
void ui_draw_assist_tools_page(LauncherModel* m, const Theme* theme);

// ---- Host gameplay controller --------------------------------------------------------------------------------

bool host_controller_usable();
HostControllerState host_controller_state(HostControllerState* out);
bool host_controller_connected();
const char* host_controller_label();
void host_controller_set_kind(LauncherModel* m, int kind);
void ui_draw_host_controller_list(LauncherModel* m);
void ui_draw_host_controller(LauncherModel* m, const Theme* theme);

// ---- Peripherals ---------------------------------------------------------------------------------------------


void peripheral_choose_image(LauncherModel* m, int row, const PeripheralRequest& request);
// The picker's answer for a row (null path: cancelled).
void picker_done_storage_image(LauncherModel* m, int row, const PeripheralRequest& request, const char* path);
void ui_draw_peripherals(LauncherModel* m, const Theme* theme);
