// The Genesis key and pad lines of the "[input.pN]" sections of the host's settings.ini.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

const char* const genesis_button_names[kGenesisInputs] = {"Up", "Down", "Left", "Right", "A", "B",
                                                          "C",  "Start", "X",   "Y",     "Z", "Mode"};

namespace {

GenesisBindings g_genesis;

// SDL scancodes: arrows, Z X C Return A S D Backspace / I K J L N M comma right-Shift U O P slash.
constexpr int32_t kDefaultKeys[2][kGenesisInputs] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                                     {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
// SDL game-controller buttons: d-pad up/down/left/right, B, A, X, Start, Y, shoulders, Back.
constexpr uint32_t kDefaultPadButtons[kGenesisInputs] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// The runtime skips longer lines whole; its reader and this one agree on what a line sets.
constexpr size_t kLongestSettingLine = 511;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && (blank(s[b - 1]) || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return s.substr(a, b - a);
}

int input_by_name(const std::string& name) {
  for (int i = 0; i < kGenesisInputs; ++i)
    if (name == genesis_button_names[i]) return i;
  return -1;
}

GenesisBindings::PadBinding parse_pad(const std::string& value) {
  GenesisBindings::PadBinding b{0, 0, 0};
  if (value.compare(0, 7, "button:") == 0) {
    b = {1, static_cast<uint32_t>(std::atoi(value.c_str() + 7)), 0};
  } else if (value.compare(0, 5, "axis:") == 0) {
    b = {2, static_cast<uint32_t>(std::atoi(value.c_str() + 5)), value[value.rfind(':') + 1] == '-' ? -1 : 1};
  }
  return b;
}

std::string pad_value(const GenesisBindings::PadBinding& b) {
  if (b.kind == 1) return "button:" + std::to_string(b.index);
  if (b.kind == 2) return "axis:" + std::to_string(b.index) + ":" + (b.direction >= 0 ? "+" : "-");
  return "none";
}

// The line of input `name` with prefix "key." or "pad.": after blanks, prefix and name exactly, blanks, '='.
bool is_binding_line(const std::string& line, const std::string& prefix_and_name) {
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (line.compare(i, prefix_and_name.size(), prefix_and_name) != 0) return false;
  i += prefix_and_name.size();
  while (i < line.size() && blank(line[i])) ++i;
  return i < line.size() && line[i] == '=';
}

// A section header as the reader takes it: '[' after blanks and a ']' later on the line; the name between them.
bool header_line(const std::string& line, std::string* name) {
  size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  if (i >= line.size() || line[i] != '[') return false;
  const size_t close = line.find(']', i);
  if (close == std::string::npos) return false;
  *name = line.substr(i + 1, close - i - 1);
  return true;
}

// A line holding nothing but these characters.
bool blank_line(const std::string& line, const char* fill) { return line.find_first_not_of(fill) == std::string::npos; }

}  // namespace

GenesisBindings& genesis_bindings() { return g_genesis; }

void keybind_genesis_defaults(int player) {
  if (player < 0 || player >= kGenesisPlayers) return;
  for (int i = 0; i < kGenesisInputs; ++i) {
    g_genesis.keys[player][i] = player < 2 ? kDefaultKeys[player][i] : 0;
    g_genesis.pads[player][i] = {1, kDefaultPadButtons[i], 0};
  }
}

int keybind_genesis_read(const char* path) {
  std::vector<std::string> lines;
  if (!binding_file_read_lines(path, lines)) return 0;
  int player = -1;
  for (const std::string& raw : lines) {
    if (raw.size() > kLongestSettingLine) continue;
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) continue;
      const std::string name = line.substr(1, close - 1);
      player = -1;
      if (name.size() == 8 && name.compare(0, 7, "input.p") == 0 && name[7] >= '1' && name[7] <= '6')
        player = name[7] - '1';
      continue;
    }
    if (player < 0) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, eq));
    const std::string value = trimmed(line.substr(eq + 1));
    if (key.compare(0, 4, "key.") == 0) {
      const int input = input_by_name(key.substr(4));
      if (input >= 0) g_genesis.keys[player][input] = std::atoi(value.c_str());
    } else if (key.compare(0, 4, "pad.") == 0) {
      const int input = input_by_name(key.substr(4));
      if (input >= 0) g_genesis.pads[player][input] = parse_pad(value);
    }
  }
  return 1;
}

bool keybind_genesis_write(const char* path, int player) {
  if (player < 0 || player >= kGenesisPlayers) return false;
  try {
    // Lines as they are, CRs and a missing last line end included: only changed and added lines are new bytes.
    std::vector<std::string> lines;
    bool unended = false;
    if (!binding_file_read_raw_lines(path, lines, &unended)) return false;
    const std::string section = "input.p" + std::to_string(player + 1);
    // Every section of the player's name counts (the reader reads them all, later lines winning); a missing line
    // goes to the end of the first one.
    std::vector<char> inside(lines.size(), 0);
    size_t body = 0, body_end = 0;
    bool found = false, in = false;
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].size() > kLongestSettingLine) continue;  // the reader skips it: neither header nor setting
      if (!header_line(lines[i], &name)) {
        inside[i] = in;
        continue;
      }
      if (in && body_end == 0) body_end = i;
      in = name == section;
      if (in && !found) {
        found = true;
        body = i + 1;
      }
    }
    if (found && body_end == 0) body_end = lines.size();
    const std::string header = "[" + section + "]";
    std::vector<std::string> names, values;
    for (int i = 0; i < kGenesisInputs; ++i) {
      names.push_back(std::string("key.") + genesis_button_names[i]);
      values.push_back(std::to_string(g_genesis.keys[player][i]));
    }
    for (int i = 0; i < kGenesisInputs; ++i) {
      names.push_back(std::string("pad.") + genesis_button_names[i]);
      values.push_back(pad_value(g_genesis.pads[player][i]));
    }
    if (!found) {
      if (!lines.empty() && !blank_line(lines.back(), "\r")) lines.emplace_back();
      lines.push_back(header);
      for (size_t n = 0; n < names.size(); ++n) lines.push_back(names[n] + " = " + values[n]);
      return binding_file_write_raw_lines(path, lines, false);
    }
    for (size_t n = 0; n < names.size(); ++n) {
      const std::string line = names[n] + " = " + values[n];
      const bool changed = (g_genesis.changed[player] >> n) & 1;
      bool present = false;
      // Every line of a changed input is rewritten (a later duplicate would otherwise win on reading); the lines
      // of unchanged inputs keep their text, values this reader does not know included.
      for (size_t i = 0; i < lines.size(); ++i)
        if (inside[i] && is_binding_line(lines[i], names[n])) {
          present = true;
          if (!changed) break;
          lines[i] = line;
        }
      if (present) continue;
      size_t at = body_end;
      while (at > body && blank_line(lines[at - 1], " \t\r")) --at;
      if (at == lines.size()) unended = false;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
      inside.insert(inside.begin() + static_cast<std::ptrdiff_t>(at), 1);
      ++body_end;
    }
    return binding_file_write_raw_lines(path, lines, unended);
  } catch (const std::bad_alloc&) {
    return binding_file_fail(path, ENOMEM);
  }
}

void keybind_genesis_load(const char* path) {
  for (int p = 0; p < kGenesisPlayers; ++p) {
    keybind_genesis_defaults(p);
    g_genesis.changed[p] = 0;
  }
  keybind_genesis_read(path && *path ? path : "settings.ini");
  g_genesis.loaded = 1;
}

void keybind_genesis_ensure_loaded(const char* path) {
  if (!g_genesis.loaded) keybind_genesis_load(path);
}

static const char* genesis_path(const char* path) { return path && *path ? path : "settings.ini"; }

bool keybind_genesis_set_key(const char* path, int player, int input, int32_t scancode) {
  if (player < 0 || player >= kGenesisPlayers || input < 0 || input >= kGenesisInputs) return false;
  keybind_genesis_ensure_loaded(path);
  g_genesis.keys[player][input] = scancode;
  g_genesis.changed[player] |= 1u << input;
  return keybind_genesis_write(genesis_path(path), player);
}

bool keybind_genesis_set_pad(const char* path, int player, int input, uint32_t kind, uint32_t index,
                             int32_t direction) {
  if (player < 0 || player >= kGenesisPlayers || input < 0 || input >= kGenesisInputs) return false;
  keybind_genesis_ensure_loaded(path);
  g_genesis.pads[player][input] = {kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  g_genesis.changed[player] |= 1u << (kGenesisInputs + input);
  return keybind_genesis_write(genesis_path(path), player);
}

bool keybind_genesis_reset(const char* path, int player) {
  if (player < 0 || player >= kGenesisPlayers) return false;
  keybind_genesis_ensure_loaded(path);
  keybind_genesis_defaults(player);
  g_genesis.changed[player] = (1u << (2 * kGenesisInputs)) - 1;
  return keybind_genesis_write(genesis_path(path), player);
}

void keybind_genesis_labels(int player, char key_labels[][kLabelSize], char pad_labels[][kLabelSize]) {
  for (int i = 0; i < kGenesisInputs; ++i) {
    if (player < 0 || player >= kGenesisPlayers) {
      label_copy(key_labels[i], kLabelSize, "(unbound)");
      label_copy(pad_labels[i], kLabelSize, "(unbound)");
      continue;
    }
    label_copy(key_labels[i], kLabelSize, key_label_text(g_genesis.keys[player][i]));
    const GenesisBindings::PadBinding& b = g_genesis.pads[player][i];
    pad_binding_label(b.kind, b.index, b.direction, pad_labels[i]);
  }
}
