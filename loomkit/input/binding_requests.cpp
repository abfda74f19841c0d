// Binding requests by console: one door from the pages and the capture to each console's store.
#include <cstring>
#include <string>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

namespace {

// Sends each load, set, reset and label request to the store that fits the route's profile key; a
// key that no branch names ends at the shared controller keybinds table. Requests count players
// from 1, and most stores are handed the player less one. The setters check the ranges they know,
// pass the change to the store and return what the save reported. Controller captures need the
// controller's guid wherever they go into a per-controller entry, while the SNES list needs only
// the player. keybind_load_for_system has to run before the shared table is edited or shown,
// because it gives that table its path and keys.
bool is(const BindingRoute& r, const char* key) { return r.profile_key && std::strcmp(r.profile_key, key) == 0; }
bool is_ps(const BindingRoute& r) { return is(r, "psx") || is(r, "ps2"); }
bool is_gb(const BindingRoute& r) { return is(r, "gb") || is(r, "gbc"); }

// A null and an empty path both give the fallback. The result points into the route or at the
// literal, so it lasts no longer than the route's own string.
const char* path_or(const BindingRoute& r, const char* fallback) {
  return r.binding_path && *r.binding_path ? r.binding_path : fallback;
}

// The player's controller entry took a capture: it also keeps the name the controller is shown under.
bool capture_into_entry(const PadSpec* spec, const BindingRoute& r, int input, uint32_t kind, uint32_t index,
                        int32_t direction) {
  // The path stays in a local string because both calls below use its c_str().
  const std::string path = keybind_input_ini_path(r);
  const bool stored = pad_binds_set_captured(spec, path.c_str(), r.pad_guid, input, static_cast<int>(kind),
                                             static_cast<int>(index), direction);
  // The rename stands left of && so that it runs even when storing the capture failed; the result
  // is true only when both worked.
  return pad_device_rename(spec, path.c_str(), r.pad_guid, r.pad_name) && stored;
}

// Column of a generic console's input in the Controller Keybinds table.
int generic_column(const BindingRoute& r, int input) {
  // Each table turns an input row into a column of controller_keybinds_columns, where 8 to 11 are
  // up, down, left and right. The shorter ones leave out columns the console does not use: "3do"
  // skips 3 (y), "gba" skips 2 and 3 (x and y). So column 4 (l) is input 7 on "3do", input 6 on
  // "gba" and input 8 elsewhere.
  static constexpr int k3do[] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
  static constexpr int kGba[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
  static constexpr int kOther[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
  if (is(r, "3do")) return input >= 0 && input < 11 ? k3do[input] : -1;
  if (is(r, "gba")) return input >= 0 && input < 10 ? kGba[input] : -1;
  return input >= 0 && input < 12 ? kOther[input] : -1;
}

}  // namespace

void keybind_load_for_system(const BindingRoute& r) {
  if (is(r, "genesis")) {
    keybind_genesis_load(path_or(r, "settings.ini"));
  } else if (is_ps(r)) {
    keybind_store_load(path_or(r, "keybinds.ini"));
    // The loaded mark is cleared before pad_binds_load, so that the load does not start from a
    // store still marked as loaded.
    if (PadBindStore* store = pad_binds_acquire(&psx_pad_spec)) store->loaded = 0;
    pad_binds_load(&psx_pad_spec, keybind_input_ini_path(r).c_str());
  } else if (is(r, "n64")) {
    keybind_input_cfg_read(path_or(r, "input.cfg"));
    // Set whatever the read returned, since its result is not looked at; the mark belongs to the
    // same table that keybind_refresh_labels later shows.
    input_cfg_table().loaded = 1;
    if (PadBindStore* store = pad_binds_acquire(&n64_pad_spec)) store->loaded = 0;
    pad_binds_load(&n64_pad_spec, keybind_input_ini_path(r).c_str());
  } else if (is(r, "nes")) {
    keybind_nes_load(path_or(r, "keybinds.ini"));
  } else if (is_gb(r)) {
    gb_keys_ensure_loaded(path_or(r, "runtime_prefs.ini"));
  } else {
    ControllerKeybinds& t = controller_keybinds();
    // The longest path taken is 4095 characters. A longer one turns saving off and returns before
    // the path is touched, so the table keeps its earlier path and keys.
    if (r.binding_path && std::strlen(r.binding_path) >= 4096) {
      std::fprintf(stderr, "[Keybinds] Host keyboard-bind path is too long\n");
      t.saving = false;
      return;
    }
    // The path must be in the table before keybind_controller_load, which takes no argument and
    // reads or creates the file named here. host_path records whether the route supplied it.
    t.path = r.binding_path && *r.binding_path ? r.binding_path : "keybinds.ini";
    t.host_path = r.binding_path && *r.binding_path;
    keybind_controller_load();
  }
}

// Only the PlayStation, Game Boy and "n64" stores take a second key per input; the others accept
// slot 0 alone and go on to keybind_set_key. That function calls back here for PlayStation and
// Game Boy routes, which return before the last line, so the two cannot loop.
bool keybind_set_key_slot(const BindingRoute& r, int player, int input, int slot, int32_t scancode) {
  if (player < 1 || player > 8 || input < 0) return false;
  if (is_ps(r)) return input < 24 && twokey_set(path_or(r, "keybinds.ini"), player - 1, input, slot, scancode);
  if (is_gb(r))
    return player == 1 && input < 8 && gb_set_key(path_or(r, "runtime_prefs.ini"), input, slot, scancode);
  // Scancode 0 is stored as kind 0 with value -1, while scancode 40 is stored as kind 1 with value
  // 40.
  if (is(r, "n64"))  // a cleared slot holds no key
    return keybind_set_n64_field(r, player, input, slot, 0, scancode ? 1 : 0, scancode ? scancode : -1);
  return slot == 0 && keybind_set_key(r, player, input, scancode);
}

bool keybind_set_key(const BindingRoute& r, int player, int input, int32_t scancode) {
  // Scancodes run from 0 to kMouseKeyLast, so mouse buttons pass as keys too.
  if (player < 1 || player > 8 || input < 0 || scancode < 0 || scancode > kMouseKeyLast) return false;
  if (is(r, "genesis")) return keybind_genesis_set_key(path_or(r, "settings.ini"), player - 1, input, scancode);
  if (is(r, "n64")) return keybind_set_n64_field(r, player, input, 0, 0, 1, scancode);
  if (is_ps(r) || is_gb(r)) return keybind_set_key_slot(r, player, input, 0, scancode);
  if (is(r, "nes")) return input < 8 && nes_set_key(path_or(r, "keybinds.ini"), player - 1, input, scancode);
  // The -1 for an input the console lacks has to be caught before it is used as an index below.
  const int column = generic_column(r, input);
  if (column < 0) return false;
  // The table changes before the file is written, so after a failed save the new key still holds
  // in memory.
  controller_keybinds().keys[player - 1][column] = scancode;
  return controller_keybinds_save();
}

bool keybind_set_pad(const BindingRoute& r, int player, int input, uint32_t kind, uint32_t index,
                     int32_t direction) {
  // "gba" leaves before the player check because keybind_set_pad_slot does its own. That function
  // answers "gba" itself and does not come back here.
  if (is(r, "gba")) return keybind_set_pad_slot(r, player, input, 0, kind, index, direction);
  if (player < 1 || player > 8 || input < 0) return false;
  if (is(r, "genesis"))
    return keybind_genesis_set_pad(path_or(r, "settings.ini"), player - 1, input, kind, index, direction);
  const bool guid = r.pad_guid && *r.pad_guid;
  // The entry is found by guid, so a capture without one is refused.
  if (is_ps(r)) return guid && input < 24 && capture_into_entry(&psx_pad_spec, r, input, kind, index, direction);
  if (is(r, "n64")) {
    if (!guid || input >= 18) return false;
    // An "n64" capture is kept twice, in the controller's entry and in input.cfg. The first result
    // is held and tested last, so input.cfg is written even when the entry could not be.
    const bool mapped = capture_into_entry(&n64_pad_spec, r, input, kind, index, direction);
    // Kind 1 becomes 2, and kind 2 becomes 3 or, for a negative direction, 4. Kind 2, index 1,
    // direction -1 is therefore stored as kind 4, value 1. Other kinds become 0 with value -1.
    const int32_t cfg_kind = kind == 1 ? 2 : kind == 2 ? (direction >= 0 ? 3 : 4) : 0;
    return keybind_set_n64_field(r, player, input, 0, 1, cfg_kind, cfg_kind ? static_cast<int32_t>(index) : -1) &&
           mapped;
  }
  if (is(r, "snes")) return snes_set_pad(r, player - 1, input, kind, index, direction);
  return false;
}

// Unlike the keybind_ setters, this takes the player from 0. The input is a row of the page, not a
// place in the list: input 4 changes position 6, which is "B" by default.
bool snes_set_pad(const BindingRoute& r, int player, int input, uint32_t kind, uint32_t index, int32_t direction) {
  const char* name = snes_pad_name(static_cast<int>(kind), static_cast<int>(index), direction);
  const int position = gamepad_map_position(input);
  if (player < 0 || player > 7 || !name || position < 0) return false;
  std::string list[kGamepadMapSize];
  // The file holds one line for the whole list, so the list is read first and written back with a
  // single name replaced; the other eleven stay as they were.
  gamepad_map_read(r.config_path, player, list);
  list[position] = name;
  return gamepad_map_write(r.config_path, player, list);
}

bool keybind_set_n64_field(const BindingRoute& r, int player, int input, int slot, int device, int32_t kind,
                           int32_t value) {
  // The input and slot limits are checked here for every caller. Device 0 is what the key setters
  // pass, device 1 what a controller capture passes.
  if (!is(r, "n64") || player < 1 || player > 8 || input < 0 || input >= 18 || slot < 0 || slot > 1) return false;
  return input_cfg_set(path_or(r, "input.cfg"), device, input, slot, kind, value);
}

bool keybind_set_pad_slot(const BindingRoute& r, int player, int input, int slot, uint32_t kind, uint32_t index,
                          int32_t direction) {
  if (slot < 0 || slot > 1) return false;
  // Input 3 is kept at entry input 3 for slot 0 and at 13 for slot 1.
  if (is(r, "gba"))  // player 1's second bindings are inputs 10..19 of its controller entry
    return player == 1 && input >= 0 && input < 10 && r.pad_guid && *r.pad_guid &&
           capture_into_entry(&gba_pad_spec, r, input + 10 * slot, kind, index, direction);
  return slot == 0 && keybind_set_pad(r, player, input, kind, index, direction);
}

bool keybind_reset_player(const BindingRoute& r, int player) {
  if (player < 1 || player > 8) return false;
  const bool guid = r.pad_guid && *r.pad_guid;
  // With a guid, player 1 of "gba" gets only the controller entry reset. Without one, the request
  // falls through to the shared table below and resets the keys.
  if (is(r, "gba") && player == 1 && guid) {
    PadBindStore* store = pad_binds_load(&gba_pad_spec, keybind_input_ini_path(r).c_str());
    PadDevice* d = store ? pad_binds_device(store, r.pad_guid) : nullptr;
    if (!d) return false;
    for (int i = 0; i < gba_pad_spec.input_count; ++i) label_copy(d->sources[i], 48, gba_pad_spec.default_sources[i]);
    return pad_binds_write_file(store, store->path);
  }
  if (is(r, "genesis")) return keybind_genesis_reset(path_or(r, "settings.ini"), player - 1);
  if (is_ps(r)) {
    // No guid means the keys are meant; with a guid only the controller's entry goes back to its
    // defaults and the keys stay.
    if (!guid) return twokey_reset_player(path_or(r, "keybinds.ini"), player - 1);
    PadBindStore* store = pad_binds_load(&psx_pad_spec, keybind_input_ini_path(r).c_str());
    PadDevice* d = pad_binds_device(store, r.pad_guid);
    if (!d) return false;
    // Copies the whole array at once, so store->defaults must have the same layout and at least
    // the same size as a device's sources.
    std::memcpy(d->sources, store->defaults, sizeof d->sources);
    return pad_binds_write_file(store, store->path);
  }
  if (is(r, "n64")) {
    if (guid) {
      PadBindStore* store = pad_binds_load(&n64_pad_spec, keybind_input_ini_path(r).c_str());
      if (PadDevice* d = pad_binds_device(store, r.pad_guid)) {
        for (int i = 0; i < n64_pad_spec.input_count; ++i) label_copy(d->sources[i], 48, n64_pad_spec.default_sources[i]);
        pad_binds_write_file(store, store->path);
      }
    }
    // The device matches the one the setters write: 1 for a controller, 0 for the keyboard. A
    // controller that has no entry still gets its device reset here.
    return input_cfg_reset_device(path_or(r, "input.cfg"), guid ? 1 : 0);
  }
  if (is(r, "nes")) return nes_reset_player(path_or(r, "keybinds.ini"), player - 1);
  if (is_gb(r)) return player == 1 && gb_reset(path_or(r, "runtime_prefs.ini"));
  controller_keybinds_reset_player(player);
  // The result is held rather than returned at once, so that the "snes" button list is reset even
  // when this save failed.
  const bool saved = controller_keybinds_save();
  if (is(r, "snes")) return gamepad_map_reset(r.config_path, player - 1) && saved;
  return saved;
}

void keybind_refresh_labels(const BindingRoute& r, int player, char key_label[24][kLabelSize],
                            char alt_key_label[24][kLabelSize], char pad_label[24][kLabelSize],
                            char (*alt_pad_label)[kLabelSize]) {
  // All rows are filled before the player check, so a player out of range, or a row the console
  // does not have, shows as unbound instead of old text. alt_pad_label may be null here.
  for (int i = 0; i < 24; ++i) {
    label_copy(key_label[i], kLabelSize, "(unbound)");
    label_copy(alt_key_label[i], kLabelSize, "(unbound)");
    label_copy(pad_label[i], kLabelSize, "(unbound)");
    if (alt_pad_label) label_copy(alt_pad_label[i], kLabelSize, "(unbound)");
  }
  if (player < 1 || player > 8) return;
  if (is(r, "genesis")) {
    keybind_genesis_ensure_loaded(path_or(r, "settings.ini"));
    keybind_genesis_labels(player - 1, key_label, pad_label);
  } else if (is_ps(r)) {
    const std::string mapping = keybind_input_ini_path(r);
    for (int i = 0; i < 24; ++i) ps_pad_label(mapping.c_str(), r.pad_guid, i, pad_label[i]);
    // The player limit sits in the loop condition: players 6 to 8 keep "(unbound)" for both keys
    // but still get their controller labels from the loop above.
    for (int i = 0; i < 24 && player <= 5; ++i) {
      label_copy(key_label[i], kLabelSize, key_label_text(twokey_get(path_or(r, "keybinds.ini"), player - 1, i, 0)));
      label_copy(alt_key_label[i], kLabelSize,
                 key_label_text(twokey_get(path_or(r, "keybinds.ini"), player - 1, i, 1)));
    }
  } else if (is(r, "nes")) {
    keybind_nes_ensure_loaded(path_or(r, "keybinds.ini"));
    for (int i = 0; i < 8 && player <= 4; ++i)
      label_copy(key_label[i], kLabelSize, key_label_text(nes_keybinds().keys[player - 1][i]));
  } else if (is_gb(r)) {
    gb_keys_ensure_loaded(path_or(r, "runtime_prefs.ini"));
    for (int i = 0; i < 8 && player == 1; ++i) {
      label_copy(key_label[i], kLabelSize, key_label_text(gb_key_table().keys[i][0]));
      label_copy(alt_key_label[i], kLabelSize, key_label_text(gb_key_table().keys[i][1]));
    }
  } else if (is(r, "n64")) {
    input_cfg_ensure_loaded(path_or(r, "input.cfg"));
    const std::string mapping = keybind_input_ini_path(r);
    for (int i = 0; i < 18; ++i) {
      // The key text comes from device 0, slot 0 of input.cfg, while the controller text comes
      // from the entry of the route's guid.
      label_copy(key_label[i], kLabelSize, input_cfg_slot_text(input_cfg_table().slots[0][i][0]));
      n64_pad_label(mapping.c_str(), r.pad_guid, i, pad_label[i]);
    }
  } else {
    // These counts must equal the sizes of the tables in generic_column; a larger one would make
    // it return -1, which is used as an index below. The table is shown as it stands in memory,
    // with no load on this branch.
    const int rows = is(r, "3do") ? 11 : is(r, "gba") ? 10 : 12;
    for (int i = 0; i < rows; ++i)
      label_copy(key_label[i], kLabelSize,
                 key_label_text(controller_keybinds().keys[player - 1][generic_column(r, i)]));
    if (is(r, "gba") && player == 1)
      gba_pad_labels(keybind_input_ini_path(r).c_str(), r.pad_guid, pad_label, alt_pad_label);
    if (is(r, "snes")) {
      std::string list[kGamepadMapSize];
      // Read in input order, not file order, so that list[i] belongs to row i.
      gamepad_map_read_by_input(r.config_path, player - 1, list);
      for (int i = 0; i < 12; ++i) label_copy(pad_label[i], kLabelSize, gamepad_map_button_text(list[i]));
    }
  }
}
