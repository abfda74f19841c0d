// The controls kept in a runner's config.ini: launcher shortcut rows, controller button lists and profiles.
#include <strings.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

// Reads and writes the controls that live in config.ini: the shortcut texts under KeyMap, the
// button lists under GamepadMap and the values of a controller's own section. Each read takes the
// file afresh through config_lines and section_values, and nothing but constant tables is kept
// between calls. A button list has two orders, that of the file and that of the page's inputs, and
// kInputPosition leads from the second to the first. Button lists are written back whole through
// ini_set_value, so a change to one button starts with a read. A missing file or line leaves the
// defaults in place.
const char* const shortcut_names[kShortcutRows] = {
    "Fullscreen", "Reset",       "Pause",     "PauseDimmed",   "Turbo",        "WindowBigger", "WindowSmaller",
    "VolumeUp",   "VolumeDown",  "DisplayPerf", "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",
    "Rewind",     "SaveStateMenu", "OpenLauncher", "TurboToggle", "QuickSave",   "QuickLoad",    "Screenshot"};
// In file order: the place in this list is the place in the comma-separated value.
const char* const gamepad_map_defaults[kGamepadMapSize] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight",
                                                           "Back",   "Start",    "B",        "A",
                                                           "Y",      "X",        "Lb",       "Rb"};

// Indexed by the same row as shortcut_names, so the two must stay in step: row 14 is "Rewind" with
// "F8". An empty text is a shortcut with no default key.
const char* const shortcut_default_texts[kShortcutRows] = {"Alt+Return", "Ctrl+R",   "Shift+P", "P",  "Tab", "",   "",
                                              "Keypad +",   "Keypad -", "F",       "R",  "",    "",   "",
                                              "F8",         "F7",       "Ctrl+L",  "F9", "F5",  "Shift+F5",
                                              "PrintScreen"};

namespace {

// Host shortcut rows, with their default scancodes at the same index below.
const char* const kHostRows[4] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
constexpr int32_t kHostDefaults[4] = {65, 64, 43, 66};  // F8 F7 Tab F9
// Input row to file position. Inputs 0 to 3 stay where they are, input 4 goes to 6 ("B"), and the
// last two cross over: input 10 is position 5 ("Start") and input 11 is position 4 ("Back").
constexpr int kInputPosition[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

const char* config_file(const char* path) { return path && *path ? path : "config.ini"; }

// The file as lines without blanks at the start and blanks or CR at the end; empty lines dropped.
std::vector<std::string> config_lines(const char* path) {
  std::vector<std::string> out, lines;
  // A file that cannot be read gives no lines, which callers see as a section without values.
  if (!binding_file_read_existing(config_file(path), lines)) return out;
  for (const std::string& raw : lines) {
    const size_t a = raw.find_first_not_of(" \t");
    if (a == std::string::npos) continue;
    const size_t b = raw.find_last_not_of(" \t\r");
    out.push_back(raw.substr(a, b - a + 1));
  }
  return out;
}

// A KeyMap value as read: cut at its first '#', trimmed.
std::string keymap_value(const std::string& written) { return store_trim(written.substr(0, written.find('#'))); }

// The host key a KeyMap value names; a '+' or ',' (a chord, a list) names none.
int32_t host_key_of(const std::string& value) {
  return value.find_first_of("+,") != std::string::npos ? 0 : key_name_parse(value.c_str(), false, false);
}

// Case does not count, so [keymap] is found as well as [KeyMap].
bool in_section(const std::string& line, const std::string& wanted) {
  const std::string name = store_section_name(line);
  return name.size() == wanted.size() && strcasecmp(name.c_str(), wanted.c_str()) == 0;
}

// Key and value of the lines of [section]; with `cut_comments` values end at '#', else ';' lines are skipped too.
std::vector<std::pair<std::string, std::string>> section_values(const char* path, const std::string& section,
                                                                 bool cut_comments) {
  std::vector<std::pair<std::string, std::string>> out;
  bool inside = false;
  for (const std::string& line : config_lines(path)) {
    if (line[0] == '[') {
      // Worked out again at each heading, so a section that appears twice gives the lines of both
      // parts, in file order.
      inside = in_section(line, section);
      continue;
    }
    if (!inside || line[0] == '#' || (!cut_comments && line[0] == ';')) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string value = line.substr(eq + 1);
    // With cut_comments, "Turbo = Tab # hold" gives "Tab". Without it the '#' stays in the value,
    // and a caller that wants it cut does so itself.
    out.emplace_back(store_trim(line.substr(0, eq)), cut_comments ? keymap_value(value) : store_trim(value));
  }
  return out;
}

// Players count from 0 here: 0 gives "Controls", 1 gives "ControlsP2" and 7 gives "ControlsP8". A
// number out of range falls back to the first player's key.
std::string map_key(int player) {
  return player >= 1 && player <= 7 ? "ControlsP" + std::to_string(player + 1) : "Controls";
}

}  // namespace

void shortcut_labels_read(const char* config_path, const char* profile_key, int host_shortcut_count,
                          char labels[kShortcutRows][32], int32_t* host_keys, int32_t* host_defaults) {
  // Defaults go in first and lines from the file replace them, so a shortcut the file does not
  // name shows its default. When a key is repeated, the last line wins.
  for (int r = 0; r < kShortcutRows; ++r) label_copy(labels[r], 32, shortcut_default_texts[r]);
  const bool ps = profile_key && (std::strcmp(profile_key, "psx") == 0 || std::strcmp(profile_key, "ps2") == 0);
  // At most four rows, the size of kHostRows. For other consoles this is 0 and neither host array
  // is touched.
  const int host_rows = ps ? std::min(host_shortcut_count, 4) : 0;
  for (int r = 0; r < host_rows; ++r) host_defaults[r] = host_keys[r] = kHostDefaults[r];
  for (const auto& [key, value] : section_values(config_path, "KeyMap", true)) {
    for (int r = 0; r < kShortcutRows; ++r) {
      if (strcasecmp(key.c_str(), shortcut_names[r]) != 0) continue;
      const bool unbound = value.empty() || strcasecmp(value.c_str(), "None") == 0 ||
                           strcasecmp(value.c_str(), "(unbound)") == 0;
      label_copy(labels[r], 32, unbound ? "(unbound)" : value);
    }
    // One line can serve both lists. "Turbo = Ctrl+T" shows the chord as the label but gives the
    // host row key 0, since a host shortcut is a single key.
    for (int r = 0; r < host_rows; ++r)
      if (strcasecmp(key.c_str(), kHostRows[r]) == 0)
        host_keys[r] = host_key_of(value);
  }
}

// Tests the name by reading it back the way shortcut_labels_read does, and uses it only if the
// same scancode returns. The comma key, scancode 54, reads back as 0 and so becomes "Scancode54".
std::string host_shortcut_key_text(int32_t scancode) {
  const std::string name = key_file_text(scancode, false);
  // A name the reader cuts at its '#' ("#", "Keypad #") or reads as a chord or a list ("Keypad +", ",") is
  // written as the key's number.
  if (scancode > 0 && scancode < SDL_NUM_SCANCODES && host_key_of(keymap_value(name)) != scancode)
    return "Scancode" + std::to_string(scancode);
  return name;
}

// A keycode SDL has no name for gives an empty text, even with modifiers held. The masks cover the
// left and right keys alike, and the prefixes come in a fixed order, as in "Ctrl+Shift+F5"; other
// modifiers are dropped.
std::string hotkey_text(int32_t keycode, uint16_t modifiers) {
  const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
  if (!name || !*name) return "";
  std::string text;
  if (modifiers & KMOD_CTRL) text += "Ctrl+";
  if (modifiers & KMOD_ALT) text += "Alt+";
  if (modifiers & KMOD_SHIFT) text += "Shift+";
  text += name;
  return text.substr(0, 63);
}

void gamepad_map_read(const char* config_path, int player, std::string out[kGamepadMapSize]) {
  // Set before the file is read, so a missing line or a list that is too short keeps defaults: "A,
  // B" replaces positions 0 and 1 and leaves the other ten.
  for (int i = 0; i < kGamepadMapSize; ++i) out[i] = gamepad_map_defaults[i];
  const std::string key = map_key(player);
  for (const auto& [k, value] : section_values(config_path, "GamepadMap", false)) {
    if (strcasecmp(k.c_str(), key.c_str()) != 0) continue;
    // section_values was asked to keep '#' in values, so a trailing comment is cut here.
    const std::string list = value.substr(0, value.find('#'));
    size_t start = 0;
    // After a trailing comma start equals the size, which substr still accepts; names past the
    // twelfth are ignored.
    for (int i = 0; i < kGamepadMapSize && start <= list.size(); ++i) {
      const size_t comma = list.find(',', start);
      const std::string name = store_trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!name.empty()) out[i] = name.substr(0, 47);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // The first matching line decides, unlike in KeyMap, where a later one replaces it.
    return;
  }
}

void gamepad_map_read_by_input(const char* config_path, int player, std::string out[kGamepadMapSize]) {
  std::string list[kGamepadMapSize];
  gamepad_map_read(config_path, player, list);
  // Turns file order into input order: out[4] is list[6].
  for (int i = 0; i < kGamepadMapSize; ++i) out[i] = list[kInputPosition[i]];
}

bool gamepad_map_write(const char* config_path, int player, const std::string list[kGamepadMapSize]) {
  std::string joined;
  for (int i = 0; i < kGamepadMapSize; ++i) joined += (i ? ", " : "") + list[i];
  // Twelve names of at most 47 characters with eleven separators make 586, so a list that came
  // from gamepad_map_read fits whole.
  if (joined.size() > 767) joined.resize(767);
  return ini_set_value(config_file(config_path), "GamepadMap", map_key(player).c_str(), joined.c_str());
}

// Writes the default names out in full instead of removing the player's line.
bool gamepad_map_reset(const char* config_path, int player) {
  std::string list[kGamepadMapSize];
  for (int i = 0; i < kGamepadMapSize; ++i) list[i] = gamepad_map_defaults[i];
  return gamepad_map_write(config_path, player, list);
}

int gamepad_map_position(int input) { return input >= 0 && input < 12 ? kInputPosition[input] : -1; }

// Null means the input has no name in the list, and snes_set_pad refuses it; the empty text for
// kind 0 is a valid answer. Of kind 2 only indexes 4 and 5 in the non-negative direction have
// names, "L2" and "R2".
const char* snes_pad_name(int kind, int index, int direction) {
  static const char* const kButtons[] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                         "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
  if (kind == 0) return "";
  if (kind == 1) return index >= 0 && index < 15 ? kButtons[index] : nullptr;
  if (kind == 2 && direction >= 0) return index == 4 ? "L2" : index == 5 ? "R2" : nullptr;
  return nullptr;
}

// "Lb" and "L1" both show as "L1", and likewise on the right. A name not in the table is shown as
// written, cut to 31 characters.
std::string gamepad_map_button_text(const std::string& name) {
  if (name.empty()) return "(unbound)";
  static const char* const kTexts[][2] = {{"DpadUp", "D-Pad Up"},     {"DpadDown", "D-Pad Down"},
                                          {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
                                          {"Back", "Back"},           {"Guide", "Guide"},
                                          {"Start", "Start"},         {"L1", "L1"},
                                          {"Lb", "L1"},               {"R1", "R1"},
                                          {"Rb", "R1"},               {"L2", "L2"},
                                          {"R2", "R2"},               {"L3", "L3"},
                                          {"R3", "R3"}};
  for (const auto& t : kTexts)
    if (strcasecmp(name.c_str(), t[0]) == 0) return t[1];
  return name.substr(0, 31);
}

// The first line with the key decides, and an empty value counts as absent. value may be null when
// only the presence matters, and it is left alone when the result is false.
bool controller_profile_value(const char* config_path, const char* identity, const char* key, std::string* value) {
  if (!identity || !key) return false;
  for (const auto& [k, v] : section_values(config_path, std::string("Controller.") + identity, false))
    if (strcasecmp(k.c_str(), key) == 0) {
      if (v.empty()) return false;
      if (value) *value = v;
      return true;
    }
  return false;
}
