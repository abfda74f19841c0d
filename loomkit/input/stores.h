// The binding stores of the other runners served by the library: their tables, files and operations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loomkit/shell/line_files.h"

// ---- Two-key keyboard store (keybinds.ini of the psx and ps2 runners)

extern const char* const ps_input_names[24];
struct TwoKeyStore {
  int32_t primary[5][24];
  int32_t alternate[5][24];
  int32_t loaded;
  uint32_t section_mask;
};
TwoKeyStore& twokey_store();
void keybind_store_load(const char* path);
bool twokey_write_file(const char* path);
// Applies the file over `store`; the number of counted input lines (0 when it cannot be opened).
int twokey_read_file(const char* path, TwoKeyStore& store);
int32_t twokey_get(const char* path, int player, int input, int slot);
int32_t twokey_default(int player, int input, int slot);
bool twokey_set(const char* path, int player, int input, int slot, int32_t scancode);
bool twokey_reset_player(const char* path, int player);
void twokey_set_player(const char* path, int player, const int32_t* keys);
int twokey_save_profile(const char* path, int player, const char* file);
int twokey_load_profile(const char* path, int player, const char* file);
int twokey_profile_equals(const char* path, int player, const char* file);
int twokey_is_default(const char* path, int player);

// ---- input.cfg (n64)

extern const char* const n64_input_names[18];
struct InputCfgSlot {
  int32_t kind;  // 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis-
  int32_t value;
};
struct InputCfgTable {
  InputCfgSlot slots[2][18][2];  // device kb / pad, input, slot
  int32_t loaded;
  // What the reader did not take is written back as it was: a slot's own line (a field this build does not
  // know) until that slot is changed, and every other line (comments, other devices and inputs) after the slots.
  std::string slot_line[2][18][2];
  std::vector<std::string> other_lines;
};
InputCfgTable& input_cfg_table();
const InputCfgSlot& input_cfg_default(int device, int input, int slot);
void keybind_input_cfg_read(const char* path);
void input_cfg_ensure_loaded(const char* path);
bool input_cfg_write(const char* path);
bool input_cfg_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value);
bool input_cfg_reset_device(const char* path, int device);
// The shown text of a slot ("—" for none).
std::string input_cfg_slot_text(const InputCfgSlot& slot);

// ---- NES keybinds

extern const char* const nes_camera_names[12];
struct NesKeybinds {
  int32_t keys[4][8];  // up down left right a b start select
  int32_t camera[12];
  int32_t camera_found[12];
  int32_t zapper_mouse;
  int32_t zapper_crosshair;
  int32_t loaded;
};
NesKeybinds& nes_keybinds();
int32_t nes_default_key(int player, int input);
void keybind_nes_load(const char* path);
void keybind_nes_ensure_loaded(const char* path);
bool nes_keybinds_write_file(const char* path);
bool nes_set_key(const char* path, int player, int input, int32_t scancode);
bool nes_reset_player(const char* path, int player);
bool nes_set_zapper(const char* path, bool mouse, bool crosshair);
bool nes_set_camera_key(const char* path, int index, int32_t scancode);

// ---- runtime_prefs.ini keyboard lines (gb, gbc)

struct GbKeyTable {
  int32_t keys[8][2];
  int32_t loaded;
};
GbKeyTable& gb_key_table();
int32_t gb_default_key(int input, int slot);
void gb_keys_ensure_loaded(const char* path);
void keybind_prefs_read(const char* path);
void gb_keys_resolve_duplicates();
void gb_keys_clear_duplicates(int32_t key, int input, int slot);
bool gb_prefs_write(const char* path);
bool gb_set_key(const char* path, int input, int slot, int32_t scancode);
void gb_set_all(const char* path, const int32_t* keys);
bool gb_reset(const char* path);

// ---- Controller Keybinds file (every other console)

extern const char* const controller_keybinds_columns[16];
struct ControllerKeybinds {
  int32_t keys[8][16];
  std::string path;
  bool host_path;
  bool saving = true;
  uint32_t found;  // players 3..8 whose section was read (bit n for player n + 1)
};
ControllerKeybinds& controller_keybinds();
int32_t controller_keybinds_default(int player, int column);
int32_t controller_key_name_parse(const char* name);
void keybind_controller_load();
void controller_keybinds_read();
bool controller_keybinds_write(const char* path);
void controller_keybinds_reset_player(int player);
// Writes the table when saving is on ("keybinds.ini" when no path was set).
bool controller_keybinds_save();


// ---- Pad-bind stores and the gamepad mapping file (input.ini)

struct PadSpec {
  const char* const* input_names;
  const char* const* default_sources;
  int32_t input_count;
  int32_t repair_length;
  int32_t default_deadzone;
  int32_t name_width;  // 0: the longest input name, at least 11
  const char* header;
  const char* const* required_prefixes;
  int32_t repair_start;
};
extern const PadSpec psx_pad_spec, n64_pad_spec, gba_pad_spec;

struct PadDevice {
  char key[40];
  char name[64];
  int32_t name_custom;
  int32_t deadzone;
  char sources[24][48];
  int32_t in_use;
};
struct PadBindStore {
  const PadSpec* spec;
  char defaults[24][48];
  PadDevice devices[16];
  int32_t loaded;
  char path[1024];
};
constexpr int LMK_PAD_MAX_STORES = 4;

PadBindStore* pad_binds_acquire(const PadSpec* spec);
PadBindStore* pad_binds_load(const PadSpec* spec, const char* path);
PadDevice* pad_binds_device(PadBindStore* store, const char* key);
void pad_binds_read_file(PadBindStore* store, const char* path);
bool pad_binds_write_file(PadBindStore* store, const char* path);
bool pad_binds_fix_swaps(const PadSpec* spec, char sources[][48]);
void pad_binds_set_source(const PadSpec* spec, char sources[][48], const char* name, const char* value);
bool pad_binds_set_captured(const PadSpec* spec, const char* path, const char* guid, int input, int kind, int index,
                            int direction);
std::string pad_binds_path_beside(const char* file);
int pad_binds_device_count(const char* path);
bool pad_binds_device_info(const char* path, int n, std::string* key, std::string* name);
std::string pad_binds_device_name(const char* path, const char* key);
int pad_binds_device_deadzone(const char* path, const char* key);
// Empties the pool (a new launcher process starts with none).
void pad_binds_release_all();

// ---- config.ini controls: shortcut rows ("KeyMap"), controller button lists ("GamepadMap") and controller
// profiles ("Controller.<identity>")

constexpr int kShortcutRows = 21;
extern const char* const shortcut_names[kShortcutRows];
extern const char* const shortcut_default_texts[kShortcutRows];
constexpr int kGamepadMapSize = 12;
extern const char* const gamepad_map_defaults[kGamepadMapSize];

// The 21 row texts from the defaults and the config file's "KeyMap"; for "psx"/"ps2" also the first
// min(count, 4) host shortcut keys and their defaults.
void shortcut_labels_read(const char* config_path, const char* profile_key, int host_shortcut_count,
                          char labels[kShortcutRows][32], int32_t* host_keys, int32_t* host_defaults);
// A host shortcut key as its KeyMap line writes it: SDL's name, or "Scancode<n>" where the name would not read back
// as that key.
std::string host_shortcut_key_text(int32_t scancode);
// A launcher shortcut's text from a key code and modifiers ("Ctrl+", "Alt+", "Shift+" and SDL's key name).
std::string hotkey_text(int32_t keycode, uint16_t modifiers);
void gamepad_map_read(const char* config_path, int player, std::string out[kGamepadMapSize]);
void gamepad_map_read_by_input(const char* config_path, int player, std::string out[kGamepadMapSize]);
bool gamepad_map_write(const char* config_path, int player, const std::string list[kGamepadMapSize]);
bool gamepad_map_reset(const char* config_path, int player);
// The list position of a snes input, and the list name of a captured pad input (empty for none; null when the
// input cannot be bound).
int gamepad_map_position(int input);
const char* snes_pad_name(int kind, int index, int direction);
std::string gamepad_map_button_text(const std::string& name);
// A non-empty value of "key" in "[Controller.<identity>]".
bool controller_profile_value(const char* config_path, const char* identity, const char* key, std::string* value);
