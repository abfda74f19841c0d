// keybinds.ini of the NES runner: four players' keys, the zapper switches and the camera keys.
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

// The position in this list is the camera index used throughout: g_nes.camera, camera_found,
// kCameraDefaults and nes_set_camera_key all follow it. The strings are also the keys in the
// [camera] section, so renaming one orphans the line in existing files.
const char* const nes_camera_names[12] = {"look_up",  "look_down",      "look_left",     "look_right",
                                          "roll_left", "roll_right",    "zoom_in",       "zoom_out",
                                          "sprite_smaller", "sprite_larger", "reset", "toggle"};

namespace {

// The one copy of the NES bindings for the whole process. Getters read it, and setters change it
// first and the file afterwards.
NesKeybinds g_nes;

const char* const kInputNames[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Players 1 and 2: arrows Z X Return Backslash / W S A D K L Backslash Right-Shift.
constexpr int32_t kDefaults[2][8] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
// Keypad 8 2 4 6 7 9 + - 1 3 5 0.
constexpr int32_t kCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

const char* nes_path(const char* path) { return path && *path ? path : "keybinds.ini"; }
std::string key_text(int32_t k) { return key_file_text(k, false); }

int32_t nes_key_name_parse(const std::string& name) { return key_name_parse(name.c_str(), false, false); }

// Overlays the file on whatever g_nes already holds, so the defaults must be in place beforehand.
// Inputs the file does not mention keep their value, and for a repeated key the last line wins.
void nes_keybinds_read_file(const std::vector<std::string>& lines) {
  enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
  int player = 0;
  for (const std::string& raw : lines) {
    const std::string line = store_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string name = store_lower(store_section_name(line));  // as ini_set_value finds it
      // An unknown header leaves the section at kNone, so its lines are skipped instead of being
      // credited to the section before it. The [gamepad1] block is passed over this way.
      section = kNone;
      // The length test rejects names such as "player12". "[Player3]" is lower-cased to "player3"
      // and gives index 2.
      if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
        section = kPlayer;
        player = name[6] - '1';
      } else if (name == "zapper") {
        section = kZapper;
      } else if (name == "camera") {
        section = kCamera;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section == kNone) continue;
    const std::string key = store_lower(store_trim(line.substr(0, eq)));
    const std::string value = store_trim(line.substr(eq + 1));
    if (section == kZapper) {
      const std::string v = store_lower(value.substr(0, 15));
      // Any other text, including an empty value, switches the option off.
      const int32_t on = v == "true" || v == "1" || v == "yes";
      if (key == "mouse") g_nes.zapper_mouse = on;
      if (key == "crosshair") g_nes.zapper_crosshair = on;
    } else if (section == kCamera) {
      for (int c = 0; c < 12; ++c)
        if (key == nes_camera_names[c]) {
          g_nes.camera[c] = nes_key_name_parse(value);
          // Records that the file has this line, so keybind_nes_load adds only the camera lines
          // that are absent.
          g_nes.camera_found[c] = 1;
        }
    } else {
      for (int i = 0; i < 8; ++i)
        if (key == kInputNames[i]) g_nes.keys[player][i] = nes_key_name_parse(value);
    }
  }
}

}  // namespace

NesKeybinds& nes_keybinds() { return g_nes; }

int32_t nes_default_key(int player, int input) {
  // Players 3 and 4 have no row in kDefaults and get 0, the same value keybind_nes_load clears
  // their keys to.
  return player >= 0 && player < 2 && input >= 0 && input < 8 ? kDefaults[player][input] : 0;
}

// Builds the whole text from g_nes and fixed strings without reading an existing file. Only
// players 1 and 2 are written out, and the gamepad sections are constant text.
bool nes_keybinds_write_file(const char* path) {
  std::string out =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
  // Changes only the order of lines in the file. The first entry, 4, picks "a" from kInputNames,
  // and the reader matches by name, so order does not matter on load.
  static constexpr int kFileOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};  // a b select start up down left right
  for (int p = 0; p < 2; ++p) {
    out += "[player" + std::to_string(p + 1) + "]\n";
    for (int i : kFileOrder) out += std::string(kInputNames[i]) + " = " + key_text(g_nes.keys[p][i]) + "\n";
    out += "\n";
  }
  out += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  out += std::string("mouse = ") + (g_nes.zapper_mouse ? "true" : "false") + "\n";
  out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  out += std::string("crosshair = ") + (g_nes.zapper_crosshair ? "true" : "false") + "\n\n";
  out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int c = 0; c < 12; ++c) out += std::string(nes_camera_names[c]) + " = " + key_text(g_nes.camera[c]) + "\n";
  out += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
  for (int n = 1; n <= 2; ++n)
    out += "[gamepad" + std::to_string(n) +
           "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
           "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  return binding_file_write_text(nes_path(path), out);
}

void keybind_nes_load(const char* path) {
  // Copies two rows of eight keys into players 1 and 2; the next line clears the two rows after
  // them. All defaults must be set before the file is read.
  std::memcpy(g_nes.keys, kDefaults, sizeof kDefaults);
  std::memset(g_nes.keys[2], 0, sizeof g_nes.keys[2] * 2);
  std::memcpy(g_nes.camera, kCameraDefaults, sizeof kCameraDefaults);
  std::memset(g_nes.camera_found, 0, sizeof g_nes.camera_found);
  g_nes.zapper_mouse = g_nes.zapper_crosshair = 1;
  std::vector<std::string> lines;
  if (!binding_file_read_existing(nes_path(path), lines)) {
    // With no file to read, g_nes still holds pure defaults, so this creates a file showing them.
    nes_keybinds_write_file(path);
  } else {
    nes_keybinds_read_file(lines);
    // Adds default lines for camera keys an existing file lacks, so that a player can find and
    // edit them.
    for (int c = 0; c < 12; ++c)
      if (!g_nes.camera_found[c])
        ini_set_value(nes_path(path), "camera", nes_camera_names[c], key_text(g_nes.camera[c]).c_str());
  }
  // Set even when a write failed, so the keys in memory stay in use and later calls do not load
  // again.
  g_nes.loaded = 1;
}

void keybind_nes_ensure_loaded(const char* path) {
  // The path matters only on the first load. A later call with another path keeps the keys already
  // in memory; keybind_nes_load is what forces a reread.
  if (!g_nes.loaded) keybind_nes_load(path);
}

bool nes_set_key(const char* path, int player, int input, int32_t scancode) {
  if (player < 0 || player > 3 || input < 0 || input > 7) return false;
  // Loading must precede the assignment, or a first load triggered later would replace the new key
  // with what the file says.
  keybind_nes_ensure_loaded(path);
  g_nes.keys[player][input] = scancode;
  // Players count from 0 in memory and from 1 in the file, so player 0 goes to [player1]. A false
  // result means the write failed, while the key in memory has already changed.
  return ini_set_value(nes_path(path), ("player" + std::to_string(player + 1)).c_str(), kInputNames[input],
                       key_text(scancode).c_str());
}

bool nes_reset_player(const char* path, int player) {
  if (player < 0 || player > 3) return false;
  keybind_nes_ensure_loaded(path);
  bool ok = true;
  for (int i = 0; i < 8; ++i) {
    g_nes.keys[player][i] = nes_default_key(player, i);
    // The write stands to the left of "&& ok" so that it runs even after an earlier failure. All
    // eight keys are tried and one failure is enough to return false.
    ok = ini_set_value(nes_path(path), ("player" + std::to_string(player + 1)).c_str(), kInputNames[i],
                       key_text(g_nes.keys[player][i]).c_str()) && ok;
  }
  return ok;
}

bool nes_set_zapper(const char* path, bool mouse, bool crosshair) {
  g_nes.zapper_mouse = mouse;
  g_nes.zapper_crosshair = crosshair;
  return ini_set_value(nes_path(path), "zapper", "mouse", mouse ? "true" : "false") &&
         ini_set_value(nes_path(path), "zapper", "crosshair", crosshair ? "true" : "false");
}

bool nes_set_camera_key(const char* path, int index, int32_t scancode) {
  // The upper bound is the last index of nes_camera_names, which also names the line to write.
  if (index < 0 || index > 11) return false;
  keybind_nes_ensure_loaded(path);
  g_nes.camera[index] = scancode;
  return ini_set_value(nes_path(path), "camera", nes_camera_names[index], key_text(scancode).c_str());
}
