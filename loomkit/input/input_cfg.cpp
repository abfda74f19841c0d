// input.cfg of the n64 runner: two slots per input for the keyboard and for all controllers together.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

// Holds the bindings of both devices in one shared table and mirrors them to a text file. A read
// starts from the built-in defaults and lays the file's lines over them; text it cannot use is
// kept beside the values so that the next write puts it back. A change loads the table if needed,
// alters it in memory and rewrites the whole file. The position of a name in this array is the
// input index used by the table and the defaults, and the name itself is part of each binding
// line.
const char* const n64_input_names[18] = {"A",        "B",          "Z",       "START",   "DPAD_UP",    "DPAD_DOWN",
                                         "DPAD_LEFT", "DPAD_RIGHT", "L",       "R",       "C_UP",       "C_DOWN",
                                         "C_LEFT",   "C_RIGHT",    "STICK_UP", "STICK_DOWN", "STICK_LEFT",
                                         "STICK_RIGHT"};

namespace {

// slots holds the values, slot_line the text of lines whose field did not parse, and other_lines
// what named no known slot.
InputCfgTable g_table;

constexpr InputCfgSlot kNone = {0, -1};
// {slot 0, slot 1} of the keyboard and the pad device, in input order.
constexpr InputCfgSlot kDefaults[2][18][2] = {
    {{{1, 27}, kNone},  {{1, 29}, kNone},  {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone},
     {{1, 81}, kNone},  {{1, 80}, kNone},  {{1, 79}, kNone},    {{1, 20}, kNone},   {{1, 8}, kNone},
     {{1, 12}, kNone},  {{1, 14}, kNone},  {{1, 13}, kNone},    {{1, 15}, kNone},   {{1, 26}, kNone},
     {{1, 22}, kNone},  {{1, 4}, kNone},   {{1, 7}, kNone}},
    {{{2, 0}, kNone},   {{2, 1}, kNone},   {{3, 4}, {3, 5}},    {{2, 6}, kNone},    {{2, 11}, kNone},
     {{2, 12}, kNone},  {{2, 13}, kNone},  {{2, 14}, kNone},    {{2, 9}, kNone},    {{2, 10}, kNone},
     {{4, 3}, kNone},   {{3, 3}, kNone},   {{4, 2}, kNone},     {{3, 2}, kNone},    {{4, 1}, kNone},
     {{3, 1}, kNone},   {{4, 0}, kNone},   {{3, 0}, kNone}}};

// The index is the kind stored in a slot, so the pad default {3, 4} is written as "axis+:4".
// Reordering the names would change what existing files mean.
const char* const kFieldNames[] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
const char* const kDevices[] = {"kb", "pad"};

const char* cfg_path(const char* path) { return path && *path ? path : "input.cfg"; }

// The reader drops lines equal to these because the writer emits them anew. After a change of
// wording, the old header in a file would be kept as other lines and reappear at its end.
constexpr const char* kHeader[] = {
    "# Ostwick input bindings - managed by the launcher's",
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>",
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)",
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none"};

bool header_line(const std::string& line) {
  for (const char* h : kHeader)
    if (line == h) return true;
  return false;
}

// A slot's field: "none" or a kind name, ':' and a decimal number; false for anything else.
bool parse_field(const std::string& field, InputCfgSlot* out) {
  if (field == "none") {
    *out = kNone;
    return true;
  }
  const size_t colon = field.find(':');
  if (colon == std::string::npos) return false;
  const std::string kind_name = field.substr(0, colon), number = field.substr(colon + 1);
  int kind = -1;
  // Starts at 1 so that "none:5" matches no kind and is refused.
  for (int k = 1; k < 8; ++k)
    if (kind_name == kFieldNames[k]) kind = k;
  // "key:" has to be refused here, since strtol would turn the empty number into 0 without an
  // error.
  if (kind < 0 || number.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(number.c_str(), &end, 10);
  if (*end != '\0') return false;
  *out = {kind, static_cast<int32_t>(v)};
  return true;
}

}  // namespace

// Hands out the live table without loading it, so input_cfg_ensure_loaded has to come first.
InputCfgTable& input_cfg_table() { return g_table; }
// The indexes are not checked: device 0 to 1, input 0 to 17, slot 0 to 1.
const InputCfgSlot& input_cfg_default(int device, int input, int slot) { return kDefaults[device][input][slot]; }

// Rereads the file on each call and discards changes held only in memory. If the file cannot be
// read, the defaults stand.
void keybind_input_cfg_read(const char* path) {
  std::memcpy(g_table.slots, kDefaults, sizeof kDefaults);
  for (auto& device : g_table.slot_line)
    for (auto& input : device)
      for (std::string& line : input) line.clear();
  g_table.other_lines.clear();
  std::vector<std::string> lines;
  if (!binding_file_read_existing(cfg_path(path), lines)) return;
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || header_line(line)) continue;
    // A '#' line is never split, even when it contains '=', so it ends up among the other lines.
    const size_t eq = line[0] == '#' ? std::string::npos : line.find('=');
    const std::string left = eq == std::string::npos ? "" : line.substr(0, eq);
    // The input name lies between the first and last dot: "kb.A.0" gives "kb", "A" and "0". With a
    // single dot both positions are equal and the line names no slot.
    const size_t first = left.find('.'), last = left.rfind('.');
    int d = -1, input = -1;
    if (first != std::string::npos && first != last) {
      const std::string device = left.substr(0, first), name = left.substr(first + 1, last - first - 1),
                        slot_text = left.substr(last + 1);
      d = device == "kb" ? 0 : device == "pad" ? 1 : -1;
      for (int i = 0; i < 18; ++i)
        if (name == n64_input_names[i]) input = i;
      if (slot_text != "0" && slot_text != "1") input = -1;
    }
    if (d < 0 || input < 0) {
      g_table.other_lines.push_back(line);
      continue;
    }
    // The check of slot_text has left only '0' or '1' as the last character.
    const int slot = left.back() - '0';
    InputCfgSlot value;
    if (!parse_field(line.substr(eq + 1), &value)) {
      // The slot keeps the value it had so far; only the text is remembered.
      g_table.slot_line[d][input][slot] = line;
      continue;
    }
    g_table.slots[d][input][slot] = value;
    g_table.slot_line[d][input][slot].clear();
    // A slot-0 value replaces the whole pair, so "kb.Z.0=key:5" alone also removes the default key
    // 44 from slot 1. A slot-1 line therefore counts only when it follows the slot-0 line.
    if (slot == 0) {
      g_table.slots[d][input][1] = kNone;
      g_table.slot_line[d][input][1].clear();
    }
  }
}

// Reads once; after that the path is ignored. A missing file also counts as loaded, with the
// defaults in place.
void input_cfg_ensure_loaded(const char* path) {
  if (g_table.loaded) return;
  keybind_input_cfg_read(path);
  g_table.loaded = 1;
}

// Builds the complete text first and writes it in one call, whose result is returned.
bool input_cfg_write(const char* path) {
  std::string out;
  for (const char* h : kHeader) out += std::string(h) + "\n";
  const auto same = [](const InputCfgSlot& a, const InputCfgSlot& b) { return a.kind == b.kind && a.value == b.value; };
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < 18; ++i) {
      // What the reader holds for slot 1 before its line: the default, or none once a slot-0 value line was read.
      InputCfgSlot slot1_before = kDefaults[d][i][1];
      // Slot 0 must be written before slot 1, because reading a slot-0 value clears slot 1.
      for (int s = 0; s < 2; ++s) {
        const InputCfgSlot& v = g_table.slots[d][i][s];
        const std::string& kept = g_table.slot_line[d][i][s];
        // A line the reader ignored stands alone while the slot holds what the reader has without it; else the
        // value line goes first, so that both read back the same.
        if (!kept.empty() && same(v, s == 0 ? kDefaults[d][i][0] : slot1_before)) {
          out += kept + "\n";
          continue;
        }
        std::string field = "none";
        if (v.kind >= 1 && v.kind <= 7) field = std::string(kFieldNames[v.kind]) + ":" + std::to_string(v.value);
        out += std::string(kDevices[d]) + "." + n64_input_names[i] + "." + std::to_string(s) + "=" + field + "\n";
        // The kept text follows the value line, since reading a value erases text remembered
        // earlier for that slot.
        if (!kept.empty()) out += kept + "\n";
        // Matches the reader's reset. If slot 1 of kb Z still holds key 44 beside a kept line,
        // "kb.Z.1=key:44" must now be written out, as the default no longer survives the slot-0
        // line.
        if (s == 0) slot1_before = kNone;
      }
    }
  // Comments and unknown lines keep their order among themselves but move behind all bindings.
  for (const std::string& line : g_table.other_lines) out += line + "\n";
  return binding_file_write_text(cfg_path(path), out);
}

// Returns false for an index out of range, with nothing changed, or when the write fails, in which
// case the new value stays in memory.
bool input_cfg_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value) {
  if (device < 0 || device > 1 || input < 0 || input > 17 || slot < 0 || slot > 1) return false;
  input_cfg_ensure_loaded(path);
  // Kind 0 is stored as kNone whatever value was passed, so that it compares equal to the reader's
  // empty slot.
  g_table.slots[device][input][slot] = kind == 0 ? kNone : InputCfgSlot{kind, value};
  g_table.slot_line[device][input][slot].clear();
  return input_cfg_write(path);
}

// Restores one device and drops its unparsed lines; the other device and the unrelated lines stay
// as they are.
bool input_cfg_reset_device(const char* path, int device) {
  if (device < 0 || device > 1) return false;
  input_cfg_ensure_loaded(path);
  std::memcpy(g_table.slots[device], kDefaults[device], sizeof kDefaults[device]);
  for (auto& input : g_table.slot_line[device])
    for (std::string& line : input) line.clear();
  return input_cfg_write(path);
}

std::string input_cfg_slot_text(const InputCfgSlot& s) {
  static const char* const kButtons[] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start", "L3",
                                         "R3", "LB", "RB",       "D-Pad Up",   "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char* const kPlus[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* const kMinus[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  char text[64];
  switch (s.kind) {
    case 1: {
      // Values outside SDL's scancode range are not passed to SDL and come out as "Key" with the
      // number.
      const char* name = s.value > 0 && s.value < SDL_NUM_SCANCODES
                             ? SDL_GetScancodeName(static_cast<SDL_Scancode>(s.value))
                             : "";
      if (name && *name) return std::string(name).substr(0, kLabelSize - 1);
      std::snprintf(text, sizeof text, "Key %d", s.value);
      return text;
    }
    // {2, 6} gives "Start"; an index beyond the 15 names gives the plain word.
    case 2: return s.value >= 0 && s.value < 15 ? kButtons[s.value] : "Button";
    case 3: return s.value >= 0 && s.value < 6 ? kPlus[s.value] : "Axis+";
    // The triggers read the same in both directions, while a stick differs: {4, 3} is "R-Stick Up"
    // and {3, 3} "R-Stick Down".
    case 4: return s.value >= 0 && s.value < 6 ? kMinus[s.value] : "Axis-";
    case 5: std::snprintf(text, sizeof text, "Btn %d", s.value); return text;
    case 6: std::snprintf(text, sizeof text, "Axis %d+", s.value); return text;
    case 7: std::snprintf(text, sizeof text, "Axis %d-", s.value); return text;
    // An em dash in UTF-8, for an empty slot and for any unknown kind.
    default: return "\xE2\x80\x94";
  }
}
