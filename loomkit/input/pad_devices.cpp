// Controllers of the consoles that map pads per controller ("psx"/"ps2", "n64", "gba"): their entries in
// input.ini, the names they are shown under, the pad texts of the binding rows and the per-frame match of
// gamepad players to connected controllers.
#include <algorithm>
#include <cstring>
#include <string>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/shell.h"

namespace {

// Ties gamepad players to the controller entries kept per GUID in a PadBindStore. The binding
// route supplies the console key and the input.ini path; the functions load the store for that
// path, look an entry up, and write the file back after changing it. A player's state lives in two
// places that must agree: the settings (source, GUID, dead zone) and the input page state (shown
// label, instance id). The sync pass gives controllers to players without one and refreshes
// labels, while the save pass copies names and dead zones into the entries.
bool is_key(const LauncherModel* m, const char* key) {
  const BindingRoute r = input_binding_route(m, 0);
  return r.profile_key && std::strcmp(r.profile_key, key) == 0;
}
bool is_ps(const LauncherModel* m) { return is_key(m, "psx") || is_key(m, "ps2"); }

// Only looks up, skipping slots that are not in use. A null store or an empty identity gives null,
// so callers can pass a load result straight in. The pointer aims into the store itself, so
// changes through it change the store.
PadDevice* find_entry(PadBindStore* store, const char* identity) {
  if (!store || !identity || !*identity) return nullptr;
  for (PadDevice& d : store->devices)
    if (d.in_use && std::strcmp(d.key, identity) == 0) return &d;
  return nullptr;
}

// The source text of an input: the entry in use for the identity, else the mapping's built-in default.
void pad_store_label(const PadSpec* spec, const char* path, const char* identity, int input, char out[kLabelSize]) {
  // Written first so that an out-of-range input and an empty source text both leave this label
  // standing.
  label_copy(out, kLabelSize, "(unbound)");
  if (input < 0 || input >= spec->input_count) return;
  const PadDevice* d = find_entry(pad_binds_load(spec, path), identity);
  // An entry in use decides alone: if its text for this input is empty, the input reads as unbound
  // and the built-in default is not consulted.
  const char* text = d ? d->sources[input] : spec->default_sources[input];
  if (text[0]) label_copy(out, kLabelSize, text);
}

// The shown name of a player's controller, or the name made from its identity when it has none worth keeping.
std::string shown_or_default(const LauncherModel*, int p, const char* identity) {
  const char* shown = input_page_state().player_device_label[p];
  return pad_name_counts(shown) ? std::string(shown) : controller_default_name(identity);
}

// Keeps the player's controller entry: its name (the user's own name stays), its dead zone; the shown name.
bool device_save(LauncherModel* m, const PadSpec* spec, const std::string& path, int player) {
  if (player < 1 || player > 8) return false;
  const int p = player - 1;
  const char* guid = m->settings.guid[p];
  if (m->settings.source[p] != 2 || !guid[0]) return false;
  const std::string name = shown_or_default(m, p, guid);
  PadBindStore* store = pad_binds_load(spec, path.c_str());
  PadDevice* d = store ? pad_binds_device(store, guid) : nullptr;
  if (!d) return false;
  if (!name.empty()) label_copy(d->name, sizeof d->name, name);
  // Entries hold 0 to 100, so a setting of 130 is stored as 100.
  d->deadzone = std::clamp(m->settings.deadzone[p], 0, 100);
  const bool ok = pad_binds_write_file(store, store->path);
  // The label is refreshed even when the write failed. A placeholder label such as "Gamepad" gives
  // way here to the name made from the GUID.
  label_copy(input_page_state().player_device_label[p], sizeof input_page_state().player_device_label[p], name);
  return ok;
}

// Clears the controller's entry and puts every gamepad player that used it on the keyboard.
bool device_forget(LauncherModel* m, const PadSpec* spec, const std::string& path, int player) {
  if (player < 1 || player > 8 || !m->settings.guid[player - 1][0]) return false;
  char guid[40];
  // The copy is needed because player_set_source empties the GUID of each player it moves to the
  // keyboard. Comparing with the setting itself would stop matching once this player had been
  // cleared.
  label_copy(guid, sizeof guid, m->settings.guid[player - 1]);
  PadBindStore* store = pad_binds_load(spec, path.c_str());
  bool ok = true;
  if (PadDevice* d = find_entry(store, guid)) {
    // Zeroing the slot also drops its in_use mark, which makes find_entry pass over it.
    std::memset(d, 0, sizeof *d);
    ok = pad_binds_write_file(store, store->path);
  }
  // All eight players are checked, not just the active ones, and also when no entry was stored. In
  // that case nothing is written and the result stays true.
  for (int k = 0; k < 8; ++k)
    if (m->settings.source[k] == 2 && std::strcmp(m->settings.guid[k], guid) == 0)
      player_set_source(m, k, 1, 0, nullptr, nullptr);
  return ok;
}

}  // namespace

// The exact word "Gamepad" is the placeholder player_set_source shows for a nameless controller,
// so it is treated like null or an empty text and gives way to a better name.
bool pad_name_counts(const char* name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

// Uses the last eight characters, so an identity ending in 12345678 gives "Controller …12345678".
// A shorter identity is appended whole, which also keeps the pointer from starting before the
// text.
std::string controller_default_name(const char* identity) {
  if (!identity || !*identity) return "Controller";
  const size_t n = std::strlen(identity);
  if (n < 8) return std::string("Controller ") + identity;
  return std::string("Controller \xE2\x80\xA6") + (identity + n - 8);
}

std::string keybind_input_ini_path(const BindingRoute& route) {
  // An empty binding path is passed on as null, so the helper gets one form of "no path".
  return pad_binds_path_beside(route.binding_path && *route.binding_path ? route.binding_path : nullptr);
}

// The asking player is left out of the search. All eight slots count, including those above the
// active number of players.
bool pad_identity_in_use(const LauncherModel* m, int player, const char* identity) {
  if (!identity || !*identity) return false;
  for (int k = 0; k < 8; ++k)
    if (k != player && m->settings.source[k] == 2 && std::strcmp(m->settings.guid[k], identity) == 0) return true;
  return false;
}

void ps_pad_label(const char* path, const char* identity, int input, char out[kLabelSize]) {
  pad_store_label(&psx_pad_spec, path, identity, input, out);
}
void n64_pad_label(const char* path, const char* identity, int input, char out[kLabelSize]) {
  pad_store_label(&n64_pad_spec, path, identity, input, out);
}
// Inputs 0 to 9 give the main texts and 10 to 19 the alternates, so alt_pads[3] comes from input
// 13. Both arrays need ten rows, but alt_pads may be null.
void gba_pad_labels(const char* path, const char* identity, char pads[][kLabelSize], char alt_pads[][kLabelSize]) {
  for (int i = 0; i < 10; ++i) {
    pad_store_label(&gba_pad_spec, path, identity, i, pads[i]);
    if (alt_pads) pad_store_label(&gba_pad_spec, path, identity, i + 10, alt_pads[i]);
  }
}

bool pad_device_rename(const PadSpec* spec, const char* path, const char* identity, const char* name) {
  PadBindStore* store = pad_binds_load(spec, path);
  PadDevice* d = store ? pad_binds_device(store, identity) : nullptr;
  if (!d) return false;
  // A custom name stays unless it is empty. The file is written below even when the name was left
  // alone, so a caller that runs every frame needs its own check first.
  if (pad_name_counts(name) && (!d->name_custom || !d->name[0])) label_copy(d->name, sizeof d->name, name);
  return pad_binds_write_file(store, store->path);
}

bool ps_pad_device_rename(const char* path, const char* identity, const char* name) {
  return pad_device_rename(&psx_pad_spec, path, identity, name);
}

void ps_pad_device_names_fill(LauncherModel* m) {
  if (!is_ps(m)) return;
  const std::string path = keybind_input_ini_path(input_binding_route(m, 0));
  for (int p = 0; p < 8; ++p) {
    char* label = input_page_state().player_device_label[p];
    // A label that already counts is kept, so this fills gaps and does not replace a live name.
    if (m->settings.source[p] != 2 || !m->settings.guid[p][0] || pad_name_counts(label)) continue;
    const std::string stored = pad_binds_device_name(path.c_str(), m->settings.guid[p]);
    // The size is spelled out because label is a pointer, and sizeof would give the pointer's own
    // size.
    label_copy(label, 64, pad_name_counts(stored.c_str()) ? stored : controller_default_name(m->settings.guid[p]));
  }
}

bool ps_pad_device_save(LauncherModel* m, int player) {
  return is_ps(m) && device_save(m, &psx_pad_spec, keybind_input_ini_path(input_binding_route(m, 0)), player);
}

bool n64_pad_device_save(LauncherModel* m, int player) {
  return is_key(m, "n64") && device_save(m, &n64_pad_spec, keybind_input_ini_path(input_binding_route(m, 0)), player);
}

bool n64_pad_device_forget(LauncherModel* m, int player) {
  return is_key(m, "n64") && device_forget(m, &n64_pad_spec, keybind_input_ini_path(input_binding_route(m, 0)), player);
}

bool pad_binds_delete_device(LauncherModel* m, int player) {
  return is_ps(m) && device_forget(m, &psx_pad_spec, keybind_input_ini_path(input_binding_route(m, 0)), player);
}

void pad_binds_sync_players(LauncherModel* m) {
  if (!is_ps(m)) return;
  InputPageState& st = input_page_state();
  const std::string path = keybind_input_ini_path(input_binding_route(m, 0));
  PadBindStore* store = pad_binds_load(&psx_pad_spec, path.c_str());
  const int players = std::clamp(m->players, 0, 8);
  for (int p = 0; p < players; ++p) {
    if (m->settings.source[p] != 2) continue;
    if (!m->settings.guid[p][0]) {
      // With nothing connected, a player without a GUID adopts the first stored entry that no
      // other gamepad player uses.
      if (gamepad_count() == 0) {
        for (int k = 0; store && k < 16; ++k) {
          const PadDevice& d = store->devices[k];
          if (!d.in_use || pad_identity_in_use(m, p, d.key)) continue;
          const std::string name = pad_name_counts(d.name) ? std::string(d.name) : controller_default_name(d.key);
          player_set_source(m, p, 2, 0, name.c_str(), d.key);
          // player_set_source recorded instance 0 as source_device 0 + 1 = 1. Both fields go back
          // to 0 because this controller is only remembered, not connected.
          st.player_instance_id[p] = 0;
          m->settings.source_device[p] = 0;
          break;
        }
      } else {
        // The first controller is the fallback when each listed one lacks a GUID or is held by
        // another player.
        const GamepadEntry* pick = &gamepad_list()[0];
        for (int k = 0; k < gamepad_count(); ++k)
          if (gamepad_list()[k].guid[0] && !pad_identity_in_use(m, p, gamepad_list()[k].guid)) {
            pick = &gamepad_list()[k];
            break;
          }
        player_set_source(m, p, 2, pick->instance_id, pick->name, pick->guid);
      }
      // The GUID is still empty when no stored entry was free or the picked controller has none,
      // and the matching below needs one.
      if (!m->settings.guid[p][0]) continue;
    }
    const GamepadEntry* connected = nullptr;
    for (int k = 0; k < gamepad_count() && !connected; ++k)
      if (std::strcmp(gamepad_list()[k].guid, m->settings.guid[p]) == 0) connected = &gamepad_list()[k];
    const PadDevice* entry = find_entry(store, m->settings.guid[p]);
    char* label = st.player_device_label[p];
    if (!connected) {
      st.player_instance_id[p] = 0;
      // While the controller is away, its stored name wins over the label; the name made from the
      // GUID is used only when neither counts.
      if (entry && pad_name_counts(entry->name)) label_copy(label, 64, entry->name);
      else if (!pad_name_counts(label)) label_copy(label, 64, controller_default_name(m->settings.guid[p]));
      continue;
    }
    st.player_instance_id[p] = connected->instance_id;
    // A custom name is shown instead of the controller's own, and an empty custom name leaves the
    // label as it is.
    if (entry && entry->name_custom) {
      if (entry->name[0]) label_copy(label, 64, entry->name);
    } else if (pad_name_counts(connected->name) && std::strcmp(label, connected->name) != 0) {
      // The rename writes the file, so the label comparison above keeps that to frames where the
      // shown name differs from the controller's.
      label_copy(label, 64, connected->name);
      ps_pad_device_rename(path.c_str(), m->settings.guid[p], connected->name);
    }
  }
}

void pad_binds_save_players(LauncherModel* m) {
  // Unlike the sync pass, this one leaves ps2 out.
  if (!is_key(m, "psx")) return;
  InputPageState& st = input_page_state();
  const std::string path = keybind_input_ini_path(input_binding_route(m, 0));
  PadBindStore* store = pad_binds_load(&psx_pad_spec, path.c_str());
  if (!store) return;
  for (int p = 0; p < 8; ++p) {
    if (m->settings.source[p] != 2) continue;
    if (!m->settings.guid[p][0] && gamepad_count() > 0) {
      // Player 1 the first controller; a later player the first one no earlier gamepad player holds.
      const GamepadEntry* pick = &gamepad_list()[0];
      for (int k = 0; p > 0 && k < gamepad_count(); ++k) {
        bool taken = false;
        // Only earlier players are compared, since this loop has already dealt with them. If they
        // hold every controller, the first one is picked again.
        for (int q = 0; q < p && !taken; ++q)
          taken = m->settings.source[q] == 2 && std::strcmp(m->settings.guid[q], gamepad_list()[k].guid) == 0;
        if (!taken) {
          pick = &gamepad_list()[k];
          break;
        }
      }
      player_set_source(m, p, 2, pick->instance_id, pick->name, pick->guid);
    }
    const char* guid = m->settings.guid[p];
    if (!guid[0]) continue;
    const PadDevice* entry = find_entry(store, guid);
    // The flag is read before the entry is requested for writing, because it decides which name is
    // kept and is then stored back unchanged.
    const bool custom = entry && entry->name_custom;
    std::string name;
    if (custom) {
      name = entry->name[0] ? std::string(entry->name) : controller_default_name(guid);
    } else {
      name = shown_or_default(m, p, guid);
      for (int k = 0; k < gamepad_count(); ++k) {
        const GamepadEntry& g = gamepad_list()[k];
        if (std::strcmp(g.guid, guid) != 0 || !g.name[0]) continue;
        // Here any non-empty name of the connected controller replaces the shown one, even the
        // word "Gamepad".
        name = g.name;
        label_copy(st.player_device_label[p], sizeof st.player_device_label[p], name);
        st.player_instance_id[p] = g.instance_id;
        break;
      }
    }
    PadDevice* d = pad_binds_device(store, guid);
    if (!d) continue;
    if (!name.empty()) label_copy(d->name, sizeof d->name, name);
    d->name_custom = custom ? 1 : 0;
    d->deadzone = std::clamp(m->settings.deadzone[p], 0, 100);
    // The file is written once for each player saved, and a failed write does not stop the loop.
    pad_binds_write_file(store, store->path);
  }
}
