// The "Controller Keybinds" file: eight players by sixteen columns for every console without a store of its own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

// Holds one table of scancodes, eight players by sixteen columns, and moves it to and from a text
// file with a section per player. The table is a single object shared by all callers, and its path
// must be set before keybind_controller_load. That load creates the file from the table when it
// cannot be read, and otherwise lays the file's values over the table. Edits and resets change
// memory only, until controller_keybinds_save writes the whole file again.
const char* const controller_keybinds_columns[16] = {"a",    "b",  "x",    "y",     "l",  "r",  "start", "select",
                                                     "up",   "down", "left", "right", "l2", "r2", "l3",    "r3"};

namespace {

// Players 1 and 2: X Z S A C V Return Right-Shift, arrows, Q E; l3 and r3 none.
constexpr int32_t kDefaults[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

ControllerKeybinds& table() {
  // Built on first use. Players 3 to 8 start at 0, which is no key, and saving starts on.
  static ControllerKeybinds t = [] {
    ControllerKeybinds init{};
    init.saving = true;
    std::memcpy(init.keys[0], kDefaults, sizeof kDefaults);
    std::memcpy(init.keys[1], kDefaults, sizeof kDefaults);
    return init;
  }();
  return t;
}

std::string key_text(int32_t k) { return key_file_text(k, true); }

}  // namespace

ControllerKeybinds& controller_keybinds() { return table(); }

// Counts players from 0, unlike controller_keybinds_reset_player. Players past the second, and
// values out of range, give 0.
int32_t controller_keybinds_default(int player, int column) {
  return player >= 0 && player < 2 && column >= 0 && column < 16 ? kDefaults[column] : 0;
}

int32_t controller_key_name_parse(const char* name) { return key_name_parse(name, true, false); }

bool controller_keybinds_write(const char* path) {
  ControllerKeybinds& t = table();
  std::string out =
      "# Controller Keybinds\n"
      "# Edit values to customize. Restart the game to apply.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
      "#\n"
      "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
      "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
      "#\n"
      "# Both players default to the same keys. Only a player whose Input\n"
      "# source is Keyboard reads them, so this is not a conflict unless you\n"
      "# put BOTH players on the keyboard -- rebind one if you do.\n\n";
  for (int p = 0; p < 8; ++p) {
    // Players 1 and 2 are always written. A later player is written if a key is set or the file
    // had the section, so an all-"None" [player3] is not lost on the next save.
    bool any = p < 2 || (t.found & (1u << p));
    for (int c = 0; c < 16 && !any; ++c) any = t.keys[p][c] != 0;
    if (!any) continue;
    out += "[player" + std::to_string(p + 1) + "]\n";
    char line[96];
    for (int c = 0; c < 16; ++c) {
      std::snprintf(line, sizeof line, "%-7s = %s\n", controller_keybinds_columns[c], key_text(t.keys[p][c]).c_str());
      out += line;
    }
    out += "\n";
  }
  if (!binding_file_write_text(path, out)) return false;
  std::printf("[Keybinds] Wrote %s\n", path);
  return true;
}

void controller_keybinds_read() {
  ControllerKeybinds& t = table();
  std::vector<std::string> lines;
  if (!binding_file_read_existing(t.path.c_str(), lines)) return;
  int player = -1;
  for (const std::string& raw : lines) {
    const std::string line = store_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string name = store_section_name(line);
      // Cleared at every heading, so lines under an unknown section are skipped instead of going
      // to the player before it.
      player = -1;
      if (name == "player1" || name == "player2") {
        player = name[6] - '1';
      } else if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '3' && name[6] <= '8') {
        player = name[6] - '1';
        // "player3" gives player 2 and sets bit 2 (value 4), which controller_keybinds_write
        // tests.
        t.found |= 1u << player;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || player < 0) continue;
    const std::string key = store_lower(store_trim(line.substr(0, eq)));
    // Only columns the file names are changed; the rest keep the key already in the table. A
    // repeated name takes the last value.
    for (int c = 0; c < 16; ++c)
      if (key == controller_keybinds_columns[c])
        t.keys[player][c] = controller_key_name_parse(store_trim(line.substr(eq + 1)).c_str());
  }
  std::printf("[Keybinds] Loaded %s\n", t.path.c_str());
}

void keybind_controller_load() {
  ControllerKeybinds& t = table();
  // The read only adds bits, so those of the file loaded before must go first.
  t.found = 0;
  std::vector<std::string> probe;
  // The lines are used only to learn whether the file can be read; controller_keybinds_read reads
  // it again.
  if (!binding_file_read_existing(t.path.c_str(), probe))
    controller_keybinds_write(t.path.c_str());
  else
    controller_keybinds_read();
}

// Takes players from 1. Any number outside 2 to 8 resets the first player, so callers check the
// range beforehand, and they save afterwards.
void controller_keybinds_reset_player(int player) {
  ControllerKeybinds& t = table();
  if (player == 2)
    std::memcpy(t.keys[1], kDefaults, sizeof kDefaults);
  else if (player >= 3 && player <= 8)
    std::memset(t.keys[player - 1], 0, sizeof t.keys[0]);
  else
    std::memcpy(t.keys[0], kDefaults, sizeof kDefaults);
}

bool controller_keybinds_save() {
  ControllerKeybinds& t = table();
  // With saving off the file is left alone and the change stays in memory; the caller still gets
  // true.
  if (!t.saving) return true;
  if (t.path.empty()) t.path = "keybinds.ini";
  return controller_keybinds_write(t.path.c_str());
}
