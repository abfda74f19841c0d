// The sixteen "keyboard.<input>.<slot>" lines of the gb runner's runtime_prefs.ini.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

namespace {

// Keeps one table of scancodes, eight inputs by two slots, and mirrors it to lines such as
// "keyboard.a.0=key:29" in a prefs file that may hold other lines too. Loading lays down the
// defaults, applies the file over them, then removes keys bound twice. Each change goes through
// the load step first, edits the table and writes the file back. A scancode of 0 means an empty
// slot, so it is left out of duplicate handling and written as "none".
GbKeyTable g_gb;
// The position here is the input index used for the rows of kDefaults and of the key table, and
// the text is part of the file's keys. Reordering it would attach saved lines to other inputs.
const char* const kNames[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Primary / alternate: Up/W Down/S Left/A Right/D Z/J X/K Return/- Backspace/Right-Shift.
constexpr int32_t kDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

const char* prefs_path(const char* path) { return path && *path ? path : "runtime_prefs.ini"; }

std::string line_key(int input, int slot) {
  return std::string("keyboard.") + kNames[input] + "." + std::to_string(slot);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

GbKeyTable& gb_key_table() { return g_gb; }
int32_t gb_default_key(int input, int slot) {
  // An index out of range gives 0, the same answer as a slot with no default, such as start's
  // alternate.
  return input >= 0 && input < 8 && slot >= 0 && slot < 2 ? kDefaults[input][slot] : 0;
}

void keybind_prefs_read(const char* path) {
  std::vector<std::string> lines;
  if (!binding_file_read_existing(prefs_path(path), lines)) return;
  for (const std::string& raw : lines) {
    size_t a = 0;
    while (a < raw.size() && blank(raw[a])) ++a;
    const std::string line = raw.substr(a);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = store_trim(line.substr(0, eq));
    std::string value = line.substr(eq + 1);
    size_t v = 0;
    while (v < value.size() && blank(value[v])) ++v;
    value = store_trim(value.substr(v));
    for (int i = 0; i < 8; ++i)
      for (int s = 0; s < 2; ++s)
        if (key == line_key(i, s)) {
          // Digits are read in base 10, and "key:" without digits gives 0, an empty slot. A value
          // of another form leaves the slot as it was.
          if (value.compare(0, 4, "key:") == 0)
            g_gb.keys[i][s] = static_cast<int32_t>(std::strtol(value.c_str() + 4, nullptr, 10));
          else if (value == "none")
            g_gb.keys[i][s] = 0;
        }
  }
}

void gb_keys_clear_duplicates(int32_t key, int input, int slot) {
  if (key == 0) return;
  // The slot named by input and slot is passed over, so callers may clear either before or after
  // storing the key there.
  for (int i = 0; i < 8; ++i)
    for (int s = 0; s < 2; ++s)
      if ((i != input || s != slot) && g_gb.keys[i][s] == key) g_gb.keys[i][s] = 0;
}

void gb_keys_resolve_duplicates() {
  for (int i = 0; i < 8; ++i)
    for (int s = 0; s < 2; ++s) {
      // Read afresh each time, so a slot emptied by an earlier pass is skipped.
      const int32_t k = g_gb.keys[i][s];
      if (k == 0) continue;
      // Keeper: a key the user placed beats a default, a primary slot beats an alternate, then the lower input.
      int best_i = -1, best_s = -1, best_rank = 99;
      for (int j = 0; j < 8; ++j)
        for (int t = 0; t < 2; ++t) {
          if (g_gb.keys[j][t] != k) continue;
          // Lower rank wins. If the file puts 26 on down's primary while up's alternate keeps its
          // default 26, the ranks are 0 and 3: down keeps the key and up's alternate becomes 0.
          const int rank = (k == kDefaults[j][t] ? 2 : 0) + (t == 1 ? 1 : 0);
          if (rank < best_rank) {
            best_rank = rank;
            best_i = j;
            best_s = t;
          }
        }
      gb_keys_clear_duplicates(k, best_i, best_s);
    }
}

void gb_keys_ensure_loaded(const char* path) {
  // Only the first load reads a file; later calls with another path keep the table in memory.
  if (g_gb.loaded) return;
  // Defaults go in first, so a slot the file does not mention, or a file that cannot be read,
  // leaves them standing.
  std::memcpy(g_gb.keys, kDefaults, sizeof kDefaults);
  keybind_prefs_read(path);
  gb_keys_resolve_duplicates();
  g_gb.loaded = 1;
}

bool gb_prefs_write(const char* path) {
  std::vector<std::string> lines;
  // The present lines are read first so that those of other settings are written back; a failed
  // read returns before anything is written.
  if (!binding_file_read_lines(prefs_path(path), lines)) return false;
  for (int i = 0; i < 8; ++i)
    for (int s = 0; s < 2; ++s) {
      const std::string key = line_key(i, s);
      const std::string line =
          key + (g_gb.keys[i][s] ? "=key:" + std::to_string(g_gb.keys[i][s]) : std::string("=none"));
      // Every line of the key: the reader takes the last one.
      bool replaced = false;
      for (std::string& l : lines) {
        size_t a = 0;
        while (a < l.size() && blank(l[a])) ++a;
        if (l.compare(a, key.size(), key) != 0) continue;
        size_t b = a + key.size();
        while (b < l.size() && blank(l[b])) ++b;
        // The "=" check keeps a longer key with the same beginning from being overwritten.
        if (b < l.size() && l[b] == '=') {
          l = line;
          replaced = true;
        }
      }
      if (!replaced) lines.push_back(line);
    }
  return binding_file_write_lines(prefs_path(path), lines);
}

bool gb_set_key(const char* path, int input, int slot, int32_t scancode) {
  // Scancode 0 is accepted and empties the slot.
  if (input < 0 || input > 7 || slot < 0 || slot > 1 || scancode < 0 || scancode >= 512) return false;
  gb_keys_ensure_loaded(path);
  gb_keys_clear_duplicates(scancode, input, slot);
  g_gb.keys[input][slot] = scancode;
  return gb_prefs_write(path);
}

void gb_set_all(const char* path, const int32_t* keys) {
  gb_keys_ensure_loaded(path);
  std::memset(g_gb.keys, 0, sizeof g_gb.keys);
  for (int i = 0; i < 8; ++i)
    for (int s = 0; s < 2; ++s) {
      // The caller passes sixteen values, primary then alternate for each input, so down's
      // alternate is keys[3]. Values outside 1 to 511 leave the slot empty. When a key occurs
      // twice, the later slot takes it.
      const int32_t k = keys[i * 2 + s];
      if (k >= 1 && k <= 511) {
        gb_keys_clear_duplicates(k, i, s);
        g_gb.keys[i][s] = k;
      }
      if (path && *path) gb_prefs_write(path);
    }
}

bool gb_reset(const char* path) {
  // Loading first sets the loaded flag, so a later load cannot replace the restored defaults with
  // file contents.
  gb_keys_ensure_loaded(path);
  std::memcpy(g_gb.keys, kDefaults, sizeof kDefaults);
  return gb_prefs_write(path);
}
