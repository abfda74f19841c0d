// Pad-bind stores: in-memory copies of a runner's input.ini, one global mapping and one section per controller.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

namespace {

const char* const kPsxNames[] = {"up", "down", "left", "right", "triangle", "circle", "cross", "square",
                                 "l1", "l2", "r1", "r2", "l3", "r3", "start", "select",
                                 "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
// Entry i is the default source for entry i of kPsxNames, so "cross" at index 6 starts on "a". The
// two arrays must stay the same length and order, as must the n64 and gba pairs below.
const char* const kPsxSources[] = {"dpup", "dpdown", "dpleft", "dpright", "y", "b", "a", "x",
                                   "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger",
                                   "leftstick", "rightstick", "start", "back",
                                   "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+"};
// Line beginnings that pad_binds_load looks for to tell whether a file already has stick entries.
const char* const kPsxPrefixes[] = {"ls_", "rs_", ""};
const char* const kN64Names[] = {"a", "b", "z", "start", "dpad_up", "dpad_down", "dpad_left", "dpad_right", "l",
                                 "r", "c_up", "c_down", "c_left", "c_right", "stick_up", "stick_down", "stick_left",
                                 "stick_right"};
const char* const kN64Sources[] = {"a", "b", "lefttrigger+", "start", "dpup", "dpdown", "dpleft", "dpright",
                                   "leftshoulder", "rightshoulder", "righty-", "righty+", "rightx-", "rightx+",
                                   "lefty-", "lefty+", "leftx-", "leftx+"};
const char* const kGbaNames[] = {"up", "down", "left", "right", "a", "b", "l", "r", "start", "select",
                                 "up_alt", "down_alt", "left_alt", "right_alt", "a_alt", "b_alt", "l_alt", "r_alt",
                                 "start_alt", "select_alt"};
const char* const kGbaSources[] = {"dpup", "dpdown", "dpleft", "dpright", "a", "b", "leftshoulder", "rightshoulder",
                                   "start", "back", "", "", "", "", "", "", "", "", "", ""};

// One slot per PadSpec, and a null spec marks a free slot. Pointers into this pool are handed out,
// so the slots never move.
PadBindStore g_pool[LMK_PAD_MAX_STORES];

void copy(char* out, size_t size, const std::string& text) { label_copy(out, size, text); }

// Computes the column width for names in the written file. The minimum of 11 is the length of
// "name_custom", so that line aligns too: the longest PSX name has 8 letters, which gives 11.
int name_width(const PadSpec* spec) {
  if (spec->name_width > 0) return spec->name_width;
  int w = 11;
  for (int i = 0; i < spec->input_count; ++i) w = std::max<int>(w, static_cast<int>(std::strlen(spec->input_names[i])));
  return w;
}

// Owned sections are regenerated from memory on each write, while all others are carried over. The
// argument must already be lower case.
bool is_owned_section(const std::string& lower) {
  return lower == "gamepads" || lower == "mapping" || lower.compare(0, 8, "mapping.") == 0;
}

std::string section_name(const std::string& line) {
  std::string name = store_section_name(line);
  if (name.size() > 95) name.resize(95);
  return store_lower(name);
}

}  // namespace

// The input count of 24 fills the store's source arrays completely; the loops over them stop at
// 24, so another input would need larger arrays.
const PadSpec psx_pad_spec = {
    kPsxNames, kPsxSources, 24, 4, 10, 9,
    "; Palvex input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n\n"
    "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n",
    kPsxPrefixes, 0};
const PadSpec n64_pad_spec = {
    kN64Names, kN64Sources, 18, 4, 15, 0,
    "; Dravik input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n\n",
    nullptr, 4};
// Has no header text, so a new file starts directly with the sections the store generates.
const PadSpec gba_pad_spec = {kGbaNames, kGbaSources, 20, 4, 20, 0, nullptr, nullptr, 0};

// Zeroing the pool frees every slot at once. Store and device pointers obtained earlier must not
// be used afterwards, because the next acquire may give the slot to another spec.
void pad_binds_release_all() { std::memset(g_pool, 0, sizeof g_pool); }

// Searches all slots for the spec before taking a free one, so a spec never ends up with two
// stores. Returns null when the pool is full, which callers must handle.
PadBindStore* pad_binds_acquire(const PadSpec* spec) {
  for (PadBindStore& s : g_pool)
    if (s.spec == spec) return &s;
  for (PadBindStore& s : g_pool)
    if (!s.spec) {
      std::memset(&s, 0, sizeof s);
      s.spec = spec;
      return &s;
    }
  std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise LMK_PAD_MAX_STORES\n",
               static_cast<const void*>(spec));
  return nullptr;
}

// Finds a device or creates it, so a lookup with an unknown key uses up a slot. An empty or null
// key always takes a new one. Returns null when all slots are taken.
PadDevice* pad_binds_device(PadBindStore* store, const char* key) {
  if (!store) return nullptr;
  if (key && *key)
    for (PadDevice& d : store->devices)
      if (d.in_use && std::strcmp(d.key, key) == 0) return &d;
  for (PadDevice& d : store->devices)
    if (!d.in_use) {
      std::memset(&d, 0, sizeof d);
      d.in_use = 1;
      copy(d.key, sizeof d.key, key ? key : "");
      d.deadzone = store->spec->default_deadzone;
      // A new device starts from the store's defaults as they are at this moment; later changes to
      // the defaults do not reach it.
      std::memcpy(d.sources, store->defaults, sizeof d.sources);
      return &d;
    }
  return nullptr;
}

// Unknown input names are ignored, so stray keys in a section do no more than get skipped.
void pad_binds_set_source(const PadSpec* spec, char sources[][48], const char* name, const char* value) {
  const std::string input = store_lower(std::string(name).substr(0, 31));
  for (int i = 0; i < spec->input_count && i < 24; ++i)
    if (input == spec->input_names[i]) {
      std::string v = std::string(value).substr(0, 47);
      // Only the first source in a comma-separated list is kept: "A, b" is stored as "a".
      v = store_lower(store_trim(v.substr(0, v.find(','))));
      // Unbound is held as an empty string, which pad_binds_write_file turns back into "none".
      if (v == "none" || v == "disabled") v.clear();
      copy(sources[i], 48, v);
      return;
    }
}

void pad_binds_read_file(PadBindStore* store, const char* path) {
  const PadSpec* spec = store->spec;
  // Both the defaults and the device list are reset before the file is opened, so a missing file
  // leaves the built-in mapping and no devices.
  for (int i = 0; i < 24; ++i) copy(store->defaults[i], 48, i < spec->input_count ? spec->default_sources[i] : "");
  std::memset(store->devices, 0, sizeof store->devices);
  std::vector<std::string> lines;
  if (!binding_file_read_existing(path, lines)) return;
  std::string section;
  PadDevice* device = nullptr;
  for (const std::string& raw : lines) {
    const std::string line = store_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = section_name(line);
      // Cleared at each header so that lines under an unrelated section cannot land on the device
      // before it.
      device = nullptr;
      if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8)
        device = pad_binds_device(store, section.substr(8, 39).c_str());
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = store_trim(line.substr(0, eq));
    const std::string value = store_trim(line.substr(eq + 1));
    if (section == "mapping") {
      pad_binds_set_source(spec, store->defaults, key.c_str(), value.c_str());
    } else if (section == "gamepads") {
      PadDevice* d = pad_binds_device(store, store_lower(key.substr(0, 39)).c_str());
      if (d) copy(d->name, sizeof d->name, value);
    } else if (device) {
      key = store_lower(key.substr(0, 31));
      if (key == "deadzone") {
        // Text that is not a number counts as 0, and 250 is limited to 100.
        device->deadzone = std::max(0, std::min(100, std::atoi(value.c_str())));
      } else if (key == "name_custom") {
        device->name_custom = std::atoi(value.c_str()) != 0;
      } else if (key == "name") {
        // Fills in the name only if none is set. A name from [gamepads] therefore wins whichever
        // section comes first.
        if (!device->name[0]) copy(device->name, sizeof device->name, value);
      } else {
        pad_binds_set_source(spec, device->sources, key.c_str(), value.c_str());
      }
    }
  }
}

// Undoes half-finished swaps, where one input took another's default source while that other input
// still holds it. With PSX names in range, circle on "a" while cross is also on "a" puts circle
// back to "b". A full swap, circle on "a" and cross on "b", is left alone. Returns whether
// anything changed so the caller can save.
bool pad_binds_fix_swaps(const PadSpec* spec, char sources[][48]) {
  const int start = std::max(0, spec->repair_start);
  // A repair length of 0 makes the range empty, which turns the repair off for that spec.
  const int end = std::min<int>(spec->input_count, start + spec->repair_length);
  bool changed = false;
  for (int i = start; i < end; ++i) {
    if (!sources[i][0] || std::strcmp(sources[i], spec->default_sources[i]) == 0) continue;
    for (int j = start; j < end; ++j)
      if (j != i && std::strcmp(spec->default_sources[j], sources[i]) == 0 &&
          std::strcmp(sources[j], spec->default_sources[j]) == 0) {
        copy(sources[i], 48, spec->default_sources[i]);
        changed = true;
        break;
      }
  }
  return changed;
}

bool pad_binds_write_file(PadBindStore* store, const char* path) {
  const PadSpec* spec = store->spec;
  std::string out;
  std::vector<std::string> lines;
  // The file is read again at each write so that sections the store does not own survive with
  // their current content.
  if (binding_file_read_existing(path, lines)) {
    bool owned = false;
    for (const std::string& line : lines) {
      const size_t a = line.find_first_not_of(" \t");
      // Blank lines are dropped from the kept part, and comments inside an owned section go with
      // it. Lines before the first header are kept because owned starts as false.
      if (a == std::string::npos) continue;
      if (line[a] == '[') owned = is_owned_section(section_name(line.substr(a)));
      if (!owned) out += line + "\n";
    }
  }
  // The header is used only when nothing was carried over; otherwise its comments, kept as
  // ordinary lines, would be repeated on each save.
  if (out.empty() && spec->header) out = spec->header;
  const int width = name_width(spec);
  char text[192];
  // Without a named device the [gamepads] section is left out altogether.
  bool any_name = false;
  for (const PadDevice& d : store->devices) any_name = any_name || (d.in_use && d.name[0]);
  if (any_name) {
    out += "[gamepads]\n";
    for (const PadDevice& d : store->devices)
      if (d.in_use && d.name[0]) out += std::string(d.key) + " = " + d.name + "\n";
    out += "\n";
  }
  out += "[mapping]\n";
  for (int i = 0; i < spec->input_count; ++i) {
    // Pads the name to the common width, so with 11 the line for "up" has nine spaces after the
    // name before " = dpup".
    std::snprintf(text, sizeof text, "%-*s = %s\n", width, spec->input_names[i],
                  store->defaults[i][0] ? store->defaults[i] : "none");
    out += text;
  }
  out += "\n";
  // Devices are written with every input spelled out, so on the next load a device's layout does
  // not depend on [mapping].
  for (const PadDevice& d : store->devices) {
    if (!d.in_use) continue;
    out += std::string("[mapping.") + d.key + "]\n";
    std::snprintf(text, sizeof text, "%-*s = %d\n%-*s = %d\n", width, "deadzone", d.deadzone, width, "name_custom",
                  d.name_custom ? 1 : 0);
    out += text;
    for (int i = 0; i < spec->input_count; ++i) {
      std::snprintf(text, sizeof text, "%-*s = %s\n", width, spec->input_names[i],
                    d.sources[i][0] ? d.sources[i] : "none");
      out += text;
    }
    out += "\n";
  }
  return binding_file_write_text(path, out);
}

// The usual way in: it takes the spec's store, reads the file, repairs it and saves if needed.
// Null means there was no free store or the path did not fit.
PadBindStore* pad_binds_load(const PadSpec* spec, const char* path) {
  PadBindStore* store = pad_binds_acquire(spec);
  if (!store) return nullptr;
  const std::string file = path && *path ? path : "input.ini";
  // The cached copy is returned only for the same path. Another path replaces the store's content,
  // and edits made to the file by others are not seen while the path stays the same.
  if (store->loaded && file == store->path) return store;
  // A file name cut to fit would be another file, and the store writes where it read.
  if (!launcher_copy_path(store->path, sizeof store->path, file.c_str())) return nullptr;
  std::vector<std::string> lines;
  const bool exists = binding_file_read_existing(file.c_str(), lines);
  pad_binds_read_file(store, file.c_str());
  bool rewrite = !exists;
  if (pad_binds_fix_swaps(spec, store->defaults)) rewrite = true;
  for (PadDevice& d : store->devices)
    if (d.in_use && pad_binds_fix_swaps(spec, d.sources)) rewrite = true;
  // Skipped when a rewrite is already due, because writing emits all inputs anyway.
  if (spec->required_prefixes && !rewrite) {
    bool seen = false;
    for (const std::string& line : lines) {
      const size_t a = line.find_first_not_of(" \t");
      // The list ends at an empty entry, which the loop detects by its first character. The npos
      // test keeps blank lines away from compare, which would throw for that position.
      for (const char* const* p = spec->required_prefixes; **p && a != std::string::npos; ++p)
        seen = seen || line.compare(a, std::strlen(*p), *p) == 0;
    }
    // A file in which no line starts with a required prefix is rewritten, which adds the stick
    // lines with their default sources.
    rewrite = !seen;
  }
  if (rewrite) pad_binds_write_file(store, file.c_str());
  store->loaded = 1;
  return store;
}

// Binds one captured button or axis to an input of one controller and saves at once. An unknown
// guid creates a device entry first. False can also mean that the save failed, in which case the
// store already holds the new source.
bool pad_binds_set_captured(const PadSpec* spec, const char* path, const char* guid, int input, int kind, int index,
                            int direction) {
  PadBindStore* store = pad_binds_load(spec, path);
  if (!store || !guid || !*guid || input < 0 || input >= spec->input_count) return false;
  PadDevice* d = pad_binds_device(store, guid);
  if (!d) return false;
  // Stays empty for any kind other than 1 and 2, so such a call unbinds the input.
  std::string source;
  if (kind == 1) {
    const char* n = index >= 0 && index < SDL_CONTROLLER_BUTTON_MAX
                        ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index))
                        : nullptr;
    source = n ? n : "";
  } else if (kind == 2) {
    const char* n = index >= 0 && index < SDL_CONTROLLER_AXIS_MAX
                        ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index))
                        : nullptr;
    // The sign gives the half of the axis, in the form the default tables use: the left stick's X
    // axis with direction -1 becomes "leftx-". A direction of 0 counts as plus.
    source = std::string(n ? n : "axis") + (direction < 0 ? "-" : "+");
  }
  copy(d->sources[input], 48, source);
  return pad_binds_write_file(store, store->path);
}

// Replaces the file name and keeps the directory with its separator: "saves/keys.ini" gives
// "saves/input.ini". Both slash styles are recognised, and a bare file name gives a plain
// "input.ini".
std::string pad_binds_path_beside(const char* file) {
  if (!file) return "input.ini";
  const std::string f = file;
  const size_t cut = f.find_last_of("/\\");
  if (cut == std::string::npos) return "input.ini";
  return f.substr(0, cut + 1) + "input.ini";
}

// This and the queries below work on the PSX store. Loading may create or rewrite the file, so
// even a count can touch the disk.
int pad_binds_device_count(const char* path) {
  PadBindStore* store = pad_binds_load(&psx_pad_spec, path);
  int n = 0;
  if (store)
    for (const PadDevice& d : store->devices) n += d.in_use ? 1 : 0;
  return n;
}

bool pad_binds_device_info(const char* path, int n, std::string* key, std::string* name) {
  PadBindStore* store = pad_binds_load(&psx_pad_spec, path);
  if (!store) return false;
  for (const PadDevice& d : store->devices) {
    // n counts only slots in use, because the decrement is not reached for empty ones. With n at
    // 1, the first device is passed over and the second is returned.
    if (!d.in_use || n-- > 0) continue;
    if (key) *key = d.key;
    const size_t len = std::strlen(d.key);
    if (name)
      *name = d.name[0] && std::strcmp(d.name, "Gamepad") != 0
                  ? d.name
                  : len < 8 ? "Controller" : "Controller \xE2\x80\xA6" + std::string(d.key + len - 8);
    return true;
  }
  return false;
}

// An empty result means either that the device is unknown or that it has no name.
std::string pad_binds_device_name(const char* path, const char* key) {
  PadBindStore* store = pad_binds_load(&psx_pad_spec, path);
  if (!store || !key) return "";
  for (const PadDevice& d : store->devices)
    if (d.in_use && std::strcmp(d.key, key) == 0) return d.name;
  return "";
}

int pad_binds_device_deadzone(const char* path, const char* key) {
  PadBindStore* store = pad_binds_load(&psx_pad_spec, path);
  // Returns 10 when there is no store or no key, the same value as for an unknown device. The
  // search does not go through pad_binds_device, so asking never creates an entry.
  if (!store || !key || !*key) return 10;
  for (const PadDevice& d : store->devices)
    if (d.in_use && std::strcmp(d.key, key) == 0) return std::max(0, std::min(100, d.deadzone));
  return 10;
}
