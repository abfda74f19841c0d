// Launcher input, its public header: the binding stores of every runner (files read and rewritten line by line
// through loomkit/shell/line_files.h), key and pad texts, keymap backends and keyboard profiles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loomkit/shell/line_files.h"
#include "loomkit/shell/shell.h"

union SDL_Event;
struct _SDL_GameController;

// ---- Key and pad texts ------------------------------------------------------------------------------------------

constexpr int kMouseKeyFirst = 513;  // mouse buttons 1..5 are the pseudo-keys 513..517
constexpr int kMouseKeyLast = 517;
constexpr size_t kLabelSize = 32;  // label texts hold 31 characters

// "(unbound)" for 0, "Mouse1".."Mouse5", else SDL's scancode name ("(unbound)" when SDL has none).
std::string key_label_text(int32_t scancode);
// As the files write keys: "None" in place of "(unbound)"; mouse keys written as names only when `mouse_names`;
// "Scancode<n>" for a key SDL does not name or whose SDL name would not read back as that key.
std::string key_file_text(int32_t scancode, bool mouse_names);
// SDL's key-name lookup, "Scancode<n>", then the lower-case aliases ("enter", "esc", "lshift" ...); `mouse_names` adds
// "mouse1".."mouse5" (and "lmb", "mmb", "rmb" with `button_aliases`); `alt_names` adds "lalt" and "ralt".
int32_t key_name_parse(const char* name, bool mouse_names, bool alt_names, bool button_aliases = false);
// SDL game-controller button name, axis name with "+"/"-" ("axis" when SDL has none), else "(unbound)".
void pad_binding_label(uint32_t kind, uint32_t index, int32_t direction, char out[kLabelSize]);
// SDL's button name with "back" shown as "select", the sticks as "l3"/"r3", the shoulders as "l1"/"r1".
std::string pad_button_label(int button);
// Text of a pad binding code: 0 none, b + 1 button, 100 + 2a (+1 positive) axis, 1000 + mask chord.
void pad_axis_label(int32_t code, char* out, size_t size);
// Copies `text` cut to size - 1 characters.
void label_copy(char* out, size_t size, const std::string& text);

// ---- Genesis bindings in settings.ini ---------------------------------------------------------------------------

constexpr int kGenesisPlayers = 6;
constexpr int kGenesisInputs = 12;
extern const char* const genesis_button_names[kGenesisInputs];

struct GenesisBindings {
  struct PadBinding {
    uint32_t kind;  // 0 none, 1 button, 2 axis
    uint32_t index;
    int32_t direction;  // -1 or +1 for an axis
  };
  int32_t keys[kGenesisPlayers][kGenesisInputs];
  PadBinding pads[kGenesisPlayers][kGenesisInputs];
  uint32_t loaded;
  // Inputs changed since the load (bit i key i, bit 12 + i pad i): only their lines are rewritten; the lines of
  // the others keep the text the file had.
  uint32_t changed[kGenesisPlayers];
};
GenesisBindings& genesis_bindings();

void keybind_genesis_defaults(int player);
// Applies the file over the tables; 0 when it could not be opened.
int keybind_genesis_read(const char* path);
// Rewrites the player's key and pad lines; false when the file could not be read or written.
bool keybind_genesis_write(const char* path, int player);
// Loads defaults and the file once per process.
void keybind_genesis_ensure_loaded(const char* path);
// Defaults for all six players, then the file; marks loaded.
void keybind_genesis_load(const char* path);
// Store one binding of player 0..5 and rewrite the player's lines; false when out of range or not written.
bool keybind_genesis_set_key(const char* path, int player, int input, int32_t scancode);
bool keybind_genesis_set_pad(const char* path, int player, int input, uint32_t kind, uint32_t index,
                             int32_t direction);
bool keybind_genesis_reset(const char* path, int player);
// Texts of player 0..7 (players 7 and 8 all unbound).
void keybind_genesis_labels(int player, char key_labels[][kLabelSize], char pad_labels[][kLabelSize]);

// ---- Keymap backends --------------------------------------------------------------------------------------------

struct KeymapBackend {
  const char* system_key;
  const char* profile_dir_env;      // names this console's profile folder directly, or null
  const char* profile_dir_default;  // folder below the config home, or null for "loomkit/keyboard-profiles/<key>"
  const int32_t* input_rows;        // generic backend: the Controller Keybinds column of each input
  int32_t players;
  int32_t inputs;
  int32_t keys_per_input;
  const char* const* input_names;
  int32_t (*get_key)(const KeymapBackend*, const char* path, int player, int input, int slot);
  int32_t (*default_key)(const KeymapBackend*, int player, int input, int slot);
  void (*set_player_keys)(const KeymapBackend*, const char* path, int player, const int32_t* keys);
  void (*reset_player)(const KeymapBackend*, const char* path, int player);
  int (*save_profile)(const KeymapBackend*, const char* path, int player, const char* file);
  int (*load_profile)(const KeymapBackend*, const char* path, int player, const char* file);
  int (*profile_equals_current)(const KeymapBackend*, const char* path, int player, const char* file);
  int (*current_equals_defaults)(const KeymapBackend*, const char* path, int player);
};

// What the backend choice needs of the console profile and the host.
struct KeymapConsole {
  const char* key;  // profile key, compared exactly
  const char* const* buttons;
  int button_count;
  bool host_managed_bindings;
  const char* binding_path;  // the host's binding file, or null
};

// The backend of the console, or null; `path` receives the binding file its operations are given.
const KeymapBackend* keymap_backend_for_console(const KeymapConsole& console, std::string* path);
int keymap_is_default(const KeymapBackend* backend, const char* path, int player);
// FNV-1a of the four little-endian bytes of every key of the player; 0 without backend or player.
uint32_t keymap_keys_hash(const KeymapBackend* backend, const char* path, int player);

// ---- Keyboard profiles ------------------------------------------------------------------------------------------

enum ProfileResult : int {
  kProfileDone = 0,
  kProfileBadName = 1,
  kProfileDefault = 2,
  kProfileExists = 3,
  kProfileMissing = 4,
  kProfileNoKeys = 5,
  kProfileFailed = 6
};
constexpr int kProfileNameMax = 32;
constexpr int kProfileListMax = 128;

// The result's status text ("%s: %s" with label and name for done).
std::string profile_result_text(int code, const char* label, const char* name);
// The console's profile folder: the backend's variable, else $LOOMKIT_KEYBOARD_PROFILES_DIR/<key>, else the
// config home ($XDG_CONFIG_HOME or ~/.config) with the backend's folder; "" when none can be formed.
std::string profile_dir(const KeymapBackend* backend);
int profile_name_check(const char* name);
int profile_name_compare(const char* a, const char* b);
// Valid profile names of the folder, sorted; names differing from an earlier one only in case are left out.
std::vector<std::string> profile_list(const std::string& folder);
// The path of the profile of that name: the exact spelling when the folder holds it, else the first spelling that
// matches without regard to case.
bool profile_path(const std::string& folder, const char* name, std::string* path);
int32_t keymap_key_from_name(const KeymapBackend* backend, const char* text);
int profile_write(const KeymapBackend* backend, const char* path, int player, const char* file);
int profile_read(const KeymapBackend* backend, int player, const char* file, std::vector<int32_t>* keys);
int keymap_load_profile_file(const KeymapBackend* backend, const char* path, int player, const char* file);
int profile_save(const KeymapBackend* backend, const std::string& folder, const char* name, const char* path,
                 int player, bool overwrite);
int profile_load(const KeymapBackend* backend, const std::string& folder, const char* name, const char* path,
                 int player);
int profile_rename(const std::string& folder, const char* old_name, const char* new_name);
int profile_delete(const std::string& folder, const char* name);
// 1 and the profile holding the player's keys ("Default" for the defaults), else 0 and "".
int profile_match_current(const KeymapBackend* backend, const std::string& folder, const char* path, int player,
                          std::string* name);
// Raised by every change that may make a cached match stale.
int32_t& profile_generation();

// ---- Binding requests by console --------------------------------------------------------------------------------

// Where a console's requests go: its profile key and the host's binding and config files.
struct BindingRoute {
  const char* profile_key;
  const char* binding_path;  // the host's binding file, or null for the console's default
  const char* config_path;   // the host's config.ini, or null
  const char* pad_guid;      // identity of the player's chosen controller, for the per-controller stores
  const char* pad_name;      // the name that controller is shown under
};
// Player 1..8; input from 0. False when the request was dropped or the file could not be written.
bool keybind_set_key(const BindingRoute& route, int player, int input, int32_t scancode);
bool keybind_set_key_slot(const BindingRoute& route, int player, int input, int slot, int32_t scancode);
bool keybind_set_pad(const BindingRoute& route, int player, int input, uint32_t kind, uint32_t index,
                     int32_t direction);
// Slot 0 or 1: "gba" keeps two pad bindings per input for player 1; every other console takes slot 0 only.
bool keybind_set_pad_slot(const BindingRoute& route, int player, int input, int slot, uint32_t kind, uint32_t index,
                          int32_t direction);
// "snes", player 0..7, input 0..11: the controller's button or trigger name goes into the player's list.
bool snes_set_pad(const BindingRoute& route, int player, int input, uint32_t kind, uint32_t index, int32_t direction);
// "n64", player 1..8, input 0..17, slot 0 or 1 of device 0 (keyboard) or 1 (controllers); kind 0 clears.
bool keybind_set_n64_field(const BindingRoute& route, int player, int input, int slot, int device, int32_t kind,
                           int32_t value);
bool keybind_reset_player(const BindingRoute& route, int player);
// Host-managed bindings with host defaults: the player's (0..7) keys and pad codes back to the host's defaults.
void keybind_reset_host_player(struct LauncherModel* m, int player);
// Loads the console's store once, as the launcher does when it opens.
void keybind_load_for_system(const BindingRoute& route);
// The key and pad texts of player 1..8 (24 rows each).
void keybind_refresh_labels(const BindingRoute& route, int player, char key_label[24][kLabelSize],
                            char alt_key_label[24][kLabelSize], char pad_label[24][kLabelSize],
                            char (*alt_pad_label)[kLabelSize] = nullptr);

// ---- Binding capture --------------------------------------------------------------------------------------------

struct BindingCapture {
  bool capture_active = false;
  int32_t capture_input = 0;
  int32_t capture_slot = 0;
  bool capture_pad = false;
  bool shortcut_capture = false;
  bool guided_active = false;
  int32_t guided_step = 0;
  bool wait_release = false;
  // Escape and Backspace cancel and clear when tapped; held for a second they are bound like any key.
  int32_t held_scancode = 0;
  uint32_t held_since_ms = 0;
  // Auto Map: inputs already armed in the current run (-1 none) and the run's player.
  int32_t auto_map_step = -1;
  int32_t auto_map_player = -1;
};
constexpr uint32_t kHoldToBindMs = 1000;

// What the capture needs to know of the page's player.
struct CaptureTarget {
  BindingRoute route;
  int player;             // 0..7, the page's player
  int input_limit;        // inputs that can be armed (button count plus extra inputs, at most 24)
  bool gamepad_source;    // the player's source is a controller with an identity
  int32_t controller_id;  // SDL instance id + 1 of the player's controller, 0 when none
  bool binding_table;     // the console keeps pad bindings in its table
  int key_slots;          // keys per input the console's keyboard store keeps (1 or 2)
  bool mouse_binding;     // the host takes mouse buttons as bindings
  // Host-managed bindings: the player's keys and pad codes in the live settings, rows below host_rows; null else.
  int32_t* host_keys = nullptr;
  int32_t* host_pads = nullptr;
  int host_rows = 0;
};

bool keybind_capture_begin(BindingCapture& c, const CaptureTarget& t, int input, bool pad);
void keybind_capture_end(BindingCapture& c);
// The guided sequence over all 24 inputs ("psx", and "ps2" with a binding table): arms the first.
bool keybind_capture_all_begin(BindingCapture& c, const CaptureTarget& t);
// True when the event was used by a capture (the user interface then does not see it).
bool keybind_capture_event(BindingCapture& c, const CaptureTarget& t, const union SDL_Event& event, uint32_t now_ms);
// The per-frame step: a held Escape or Backspace that reached the hold time is bound.
void keybind_capture_frame(BindingCapture& c, const CaptureTarget& t, uint32_t now_ms);
// No button 0..20 held and every axis 0..5 within -7999..7999 (an absent controller counts as released).
bool gamepad_released(_SDL_GameController* pad);
// Axis values within this distance of the centre never bind.
constexpr int kCaptureAxisThreshold = 19999;

// ---- Game-controller devices ------------------------------------------------------------------------------------

constexpr int kGamepadMax = 8;
struct GamepadEntry {
  int32_t instance_id;
  char name[64];  // SDL's name, "Gamepad" when it has none
  char guid[40];
  int32_t gyro_read;
  float gyro;
  char identity[65];  // SHA-256 hex of GUID, NUL, tag and device path or serial; empty when unknown
};
// Enumerates SDL's game controllers (at most 8), opens new ones, closes departed ones; the number of rows.
int gamepads_refresh(bool motion);
const GamepadEntry* gamepad_list();
int gamepad_count();
// Replaces the connected-controller list with the given rows until the next refresh (tests).
void gamepads_fixture(const GamepadEntry* rows, int count);
// The open controller of that instance id, or null.
_SDL_GameController* gamepad_slot_by_instance(int32_t instance_id);
bool gamepad_is_released(int32_t instance_id);
void gamepads_close_all();
// False (and an empty text) without a usable GUID and device path or serial.
bool gamepad_identity(char out[65], const char* guid, const char* path, const char* serial);

// ---- Launcher pages ---------------------------------------------------------------------------------------------

// A host device that takes the place of one player's card (a console's built-in controller or microphone). The
// host owns it; the launcher reads it and edits only the two integers it points to.
struct MicTestState {
  int32_t testing;
  float level;  // 0..1
  char note[512];
  char status[128];
};
struct FixedDevice {
  int32_t player;     // the player whose card it replaces
  const char* title;  // card heading; the card shows only with a title
  const char* label;
  const char* note;
  const char* picture;  // asset path of its picture
  const char* choice_label;
  const char* const* choice_names;
  int32_t choice_count;
  int32_t* choice_index;
  void* user_data;
  // op 0 query, 1 start, 2 stop; the current choice index; the state is zeroed before a query.
  int32_t (*mic_test)(void* user_data, int32_t op, int32_t choice, MicTestState* state);
  int32_t* gain_db;  // microphone boost 0..30, or null
};

struct LauncherModel;
struct ConsoleProfile;
struct Theme;

// The keyboard-profile row's state: one panel at a time, following the page's player.
struct ProfilePanelState {
  char list[64][kProfileNameMax + 1];  // entry 0 "Default", then the folder's first 63 names
  int count = 0;
  char selected[kProfileNameMax + 1] = "Default";
  char matched[kProfileNameMax + 1] = "";
  int player = -1;
  uint32_t keys_hash = 0;
  bool refresh_pending = true;
  char status[200] = "";
  bool status_error = false;
  double status_until = 0;
  char name_edit[kProfileNameMax + 1] = "";
  bool save_open = false, rename_open = false, delete_open = false;
  bool file_loaded = false;  // result of the last "Load from file"
  double file_until = 0;
};

// What the input pages remember during a launcher run.
struct InputPageState {
  BindingCapture capture;
  ProfilePanelState profiles;
  int32_t player_instance_id[8] = {};    // SDL instance id of the controller serving each player, 0 none
  char player_device_label[8][64] = {};  // its shown name
  // The fixed device's picture, loaded when the launcher opens (texture id 0: none).
  uint32_t fixed_picture = 0;
  int32_t fixed_picture_size[2] = {};
};
InputPageState& input_page_state();

// Installs the input area into the shell: the controller page, the players card and the capture hooks. The host
// calls it before run_window.
void input_launcher_install();
// The capture's view of the page's player (`config_player`).
CaptureTarget input_capture_target(const LauncherModel* model);
// Inputs the bindings table lists for player 0..7: the pad type's button count (else the profile's) plus extras.
int player_input_count(const LauncherModel* model, int player);
void ui_panel_controller_config(LauncherModel* model, const Theme* theme);
// The host's config.ini (controller lists, shortcut keys), or null for "config.ini" in the working folder.
const char* host_config_path(const LauncherModel* model);
// The binding file the stores use: the host's binding file, else its settings file (may be null).
const char* keybind_file_path(const LauncherModel* model);
// The host keeps the bindings in the live settings (Wii and GameCube with host-managed bindings): no store is
// read or written.
bool keybind_host_managed(const LauncherModel* model);
// No binding store is loaded when the launcher opens: host-managed bindings, or a Saturn host that manages the
// bindings or the players.
bool input_stores_skipped(const LauncherModel* model);
// The bindings table: the profile's grid when it holds exactly the player's inputs, else as many cell-wide
// columns as fit (1..4), one cell per input.
struct BindGridLayout {
  int columns = 1;
  int rows = 0;
  int cells = 0;
  bool grid = false;
};
BindGridLayout bind_grid_layout(const ConsoleProfile* profile, int inputs, float width, float cell_width);
// The input shown in a cell (counted row by row), -1 when none.
int bind_grid_input(const ConsoleProfile* profile, const BindGridLayout& layout, int cell);
void ui_draw_controller_config_page(LauncherModel* model, const Theme* theme);
// ---- Players --------------------------------------------------------------------------------------------------

// Player 0..7; kind 0 None, 1 Keyboard, 2 Gamepad (3 PS1 Mouse and 4 GunCon only where the host offers them).
void player_set_source(LauncherModel* m, int player, int kind, int32_t instance_id, const char* name, const char* guid);
void player_set_pad_type(LauncherModel* m, int player, int type);
// Without a console pad-type table: Keyboard plays the D-Pad type, a controller the Analog one.
void player_pad_type_follow_source(LauncherModel* m, int player);
const char* player_source_label(const LauncherModel* m, int player);
// SDL instance id + 1 of the controller serving the player, 0 when none.
int32_t player_gamepad_id(const LauncherModel* m, int player);
// Each frame: gamepad players get their connected controller, or none and "Gamepad disconnected".
void players_match_connected(LauncherModel* m);
// Each frame on the wii: gamepad players get the connected controller of their identity.
void players_match_gamepads(LauncherModel* m);
void ui_draw_player_source(LauncherModel* m, int player);
struct PadTypeOption {
  int32_t value;
  const char* label;
};
int pad_type_options(const LauncherModel* m, PadTypeOption* out9);
void ui_draw_pad_type_buttons(LauncherModel* m, const Theme* theme, int player, float width);
void ui_draw_pad_type_combo(LauncherModel* m, int player, float width, bool enabled);
struct UiTexture player_pad_picture(const LauncherModel* m, int player);
int ui_draw_player_tabs(LauncherModel* m, const Theme* theme);
void ui_draw_player_row(LauncherModel* m, const Theme* theme, int player, float width);
void ui_draw_player_row_wide(LauncherModel* m, const Theme* theme, int player, float width);
void ui_draw_players_section(LauncherModel* m, const Theme* theme);
void ui_draw_fixed_device(const FixedDevice* device, const Theme* theme, float width);
// Players 1 and 2 exchange their source, controller, pad type and dead zone (their bindings stay).
void players_swap_first_two(LauncherModel* m);
// The source list's choice for player 0..7, through the one-player PlayStation mouse-port rules where they hold.
void source_choose(LauncherModel* m, int player, int kind, int32_t instance_id, const char* name, const char* guid);
void ui_panel_controller(LauncherModel* m, const Theme* theme);

// The keymap backend of the launcher's console and the binding file its operations take.
const KeymapBackend* keymap_backend_for_system(const LauncherModel* m, std::string* path);
// A failed binding write shows in the status line and the page goes back to what the file holds.
void input_show_write_result(LauncherModel* m, bool ok);
// The 24 PlayStation inputs as the tables name them, in binding order.
extern const char* const ps_input_display_names[24];
// The PlayStation tables of the bindings card (key table, or pad table for a player on a chosen controller).
void ui_draw_ps_bindings(LauncherModel* m, const Theme* theme, int player);
// The console's route for player 0..7: its profile key, the host's files and that player's controller.
BindingRoute input_binding_route(const LauncherModel* m, int player);

// ---- Controllers of the consoles that map pads per controller (input.ini entries) -----------------------------

// A shown name counts unless it is empty or exactly "Gamepad".
bool pad_name_counts(const char* name);
// "Controller %s" for a short identity, "Controller …%s" with its last 8 characters, "Controller" without one.
std::string controller_default_name(const char* identity);
// "input.ini" in the folder of the route's binding file (plain "input.ini" without a folder).
std::string keybind_input_ini_path(const BindingRoute& route);
// Another player (not `player`, 0..7) is on a gamepad with that identity.
bool pad_identity_in_use(const LauncherModel* m, int player, const char* identity);
// Pad texts of the binding rows: the identity's entry, else the mapping's default; "(unbound)" when empty.
void ps_pad_label(const char* path, const char* identity, int input, char out[kLabelSize]);
void n64_pad_label(const char* path, const char* identity, int input, char out[kLabelSize]);
// The ten "gba" inputs: first bindings, and second bindings (inputs 10..19) when `alt_pads` is given.
void gba_pad_labels(const char* path, const char* identity, char pads[][kLabelSize], char alt_pads[][kLabelSize]);
// Finds or makes the identity's entry; a name that counts is stored unless the user named the entry; rewrites.
bool ps_pad_device_rename(const char* path, const char* identity, const char* name);
struct PadSpec;
bool pad_device_rename(const PadSpec* spec, const char* path, const char* identity, const char* name);
// "psx"/"ps2": gamepad players without a name worth showing take the stored name, else the identity's.
void ps_pad_device_names_fill(LauncherModel* m);
// Player 1..8 on a chosen controller: its entry keeps the shown name and the dead zone; the file is rewritten.
bool ps_pad_device_save(LauncherModel* m, int player);
bool n64_pad_device_save(LauncherModel* m, int player);
// Player 1..8: the controller's entry is cleared and every player on it goes to the keyboard.
bool n64_pad_device_forget(LauncherModel* m, int player);
bool pad_binds_delete_device(LauncherModel* m, int player);
// Each frame ("psx"/"ps2"): gamepad players get a controller, their connected instance and their shown name.
void pad_binds_sync_players(LauncherModel* m);
// "psx", when the launcher ends with play or restart: every gamepad player's controller entry keeps its name and
// dead zone (a player without one is first given a connected controller); the file is rewritten.
void pad_binds_save_players(LauncherModel* m);
void ui_draw_keyboard_profiles(LauncherModel* model, const Theme* theme, int player);
void ui_draw_profile_file_button(LauncherModel* model, int player);
// "Load from file": the chosen profile file into a player's keys (player 0 to 7), shown for 3 seconds.
void picker_done_keyboard_profile(LauncherModel* model, int player, const char* file);
void ui_draw_profile_status(const Theme* theme);
void profile_panel_refresh(const LauncherModel* model, int player);
int profile_panel_find(const char* name);
void profile_status_message(int code, const char* label, const char* name);
