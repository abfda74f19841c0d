// Player input sources: who plays with what, the texts a source is shown under, the per-frame match of gamepad
// players to connected controllers, the open source list and the pad-type choice.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "imgui.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"
#include "loomkit/shell/ui_color.h"

namespace {

// Keeps each player's input source consistent between the launcher settings and the input page
// state, and draws the lists that change it. A click in the source list goes through
// source_choose, which handles the mouse port rules, to player_set_source, which writes the source
// fields and lets the pad type follow. The match functions then bind gamepad players to the
// controllers currently listed. Source kinds are 0 none, 1 keyboard, 2 gamepad, 3 PS1 Mouse and 4
// GunCon. source_device holds the instance id plus one, so that 0 can mean no controller. Player
// indexes count from 0 and are clamped to 0 to 7.
int clamp_player(int p) { return std::clamp(p, 0, 7); }

// The profile's key goes before the host's. The result is an empty text rather than null when
// neither is set, so it can be passed to strcmp.
const char* key_of(const LauncherModel* m) {
  return m->profile && m->profile->key ? m->profile->key : (m->host.system_key ? m->host.system_key : "");
}

bool is_key(const LauncherModel* m, const char* key) { return std::strcmp(key_of(m), key) == 0; }

bool pad_types_offered(const LauncherModel* m) { return m->host.pad_types_managed && m->host.pad_type_per_player; }
bool has_pad_type_table(const LauncherModel* m) { return m->profile && m->profile->pad_type_count > 0; }
bool negcon_offered(const LauncherModel* m) { return m->host.analog_pad_type && is_key(m, "psx"); }

// Tells whether a remembered instance is still connected; null means it has left the list.
const GamepadEntry* listed(int32_t instance_id) {
  for (int k = 0; k < gamepad_count(); ++k)
    if (gamepad_list()[k].instance_id == instance_id) return &gamepad_list()[k];
  return nullptr;
}

}  // namespace

// An index outside 0 to 7 is clamped, so player 9 changes slot 7. Kinds other than gamepad clear
// the label, GUID and instance, so nothing of the previous controller stays behind.
void player_set_source(LauncherModel* m, int player, int kind, int32_t instance_id, const char* name, const char* guid) {
  const int p = clamp_player(player);
  LauncherSettings& s = m->settings;
  InputPageState& st = input_page_state();
  kind = std::clamp(kind, 0, 4);
  // A pointer kind that the host does not offer, or that is asked for on another console than psx,
  // becomes None.
  if ((kind == 3 && !(m->host.ps1_mouse_source && is_key(m, "psx"))) ||
      (kind == 4 && !(m->host.light_gun_source && is_key(m, "psx"))))
    kind = 0;
  s.source[p] = kind;
  // The identity is cleared on every change, so a caller that wants one must store it after this
  // call, as the wii and GameCube rows of the source list do.
  s.identity[p][0] = '\0';
  label_copy(s.controller_name[p], sizeof s.controller_name[p], kind == 2 && name ? name : "");
  if (kind == 2) {
    // On the snes a controller moves instead of being shared: if player 0 holds instance 4
    // (source_device 5) and player 1 takes it, player 0 becomes None first. The nested call uses
    // kind 0, so it goes no deeper.
    if (is_key(m, "snes"))
      for (int k = 0; k < 8; ++k)
        if (k != p && s.source[k] == 2 && s.source_device[k] == instance_id + 1) player_set_source(m, k, 0, 0, nullptr, nullptr);
    st.player_instance_id[p] = instance_id;
    // Storing the id plus one keeps instance 0 apart from "no controller".
    s.source_device[p] = instance_id + 1;
    label_copy(st.player_device_label[p], sizeof st.player_device_label[p], name && *name ? name : "Gamepad");
    label_copy(s.guid[p], sizeof s.guid[p], guid ? guid : "");
  } else {
    st.player_instance_id[p] = 0;
    s.source_device[p] = 0;
    st.player_device_label[p][0] = '\0';
    s.guid[p][0] = '\0';
  }
  player_pad_type_follow_source(m, p);
}

// Without a console pad-type table, a keyboard plays the D-Pad type and a controller the Analog one; a NeGcon
// player keeps its type.
void player_pad_type_follow_source(LauncherModel* m, int player) {
  const int p = clamp_player(player);
  if (!pad_types_offered(m) || has_pad_type_table(m)) return;
  int32_t& type = m->settings.pad_type[p];
  if (type == 3) return;
  // None, the mouse and the GunCon leave the type as it was.
  if (m->settings.source[p] == 1) type = 2;
  else if (m->settings.source[p] == 2) type = 1;
}

// A type that is not allowed is ignored and the old one stays; there is no error result.
void player_set_pad_type(LauncherModel* m, int player, int type) {
  const int p = clamp_player(player);
  if (!pad_types_offered(m)) return;
  // Checked before the table, so the NeGcon is accepted even when the console's table does not
  // list it.
  if (type == 3 && negcon_offered(m)) {
    m->settings.pad_type[p] = 3;
    return;
  }
  const ConsoleProfile* prof = m->profile;
  if (has_pad_type_table(m)) {
    for (int k = 0; k < prof->pad_type_count; ++k)
      if (prof->pad_types[k].id == type) m->settings.pad_type[p] = type;
    return;
  }
  // Refused here, because the clamp below would otherwise turn an unavailable NeGcon into type 2.
  if (type == 3) return;
  if (m->settings.source[p] == 1 && type != 2) return;
  // Other values are pulled into range: 0 becomes 1 and 7 becomes 2.
  m->settings.pad_type[p] = std::clamp(type, 1, 2);
}

// The text may point into the settings or the page state, so it changes when the player's source
// does; copy it to keep it.
const char* player_source_label(const LauncherModel* m, int player) {
  const int p = clamp_player(player);
  int kind = std::clamp(m->settings.source[p], 0, 4);
  // The same fallback as in player_set_source, applied only to the text, for a stored kind this
  // host does not offer. The setting itself is not changed.
  if ((kind == 3 && !(m->host.ps1_mouse_source && is_key(m, "psx"))) ||
      (kind == 4 && !(m->host.light_gun_source && is_key(m, "psx"))))
    kind = 0;
  if (kind == 2) {
    const char* label = input_page_state().player_device_label[p];
    // The placeholder "Gamepad" is passed over so that the remembered name or the GUID can say
    // more.
    if (label[0] && std::strcmp(label, "Gamepad") != 0) return label;
    if (console_is_wii(key_of(m)))
      return m->settings.controller_name[p][0] ? m->settings.controller_name[p] : "Gamepad (choose device)";
    if (m->settings.guid[p][0]) return m->settings.guid[p];
    return "Gamepad";
  }
  if (kind == 1 && p == 0 && m->host.mouse_source)
    return m->settings.mouse.keyboard_mouse_on ? "Keyboard + Mouse" : "Keyboard";
  static const char* const kNames[] = {"None", "Keyboard", "Gamepad", "PS1 Mouse", "GunCon"};
  return kNames[kind];
}

// Returns the instance id plus one, or 0 when no connected controller is known for the player.
int32_t player_gamepad_id(const LauncherModel* m, int player) {
  const int p = clamp_player(player);
  // An instance id of 0 looks unset here and falls through. Such a controller is found by the next
  // test: source_device is 1, instance 0 is listed, and the result is 1.
  if (input_page_state().player_instance_id[p] != 0) return input_page_state().player_instance_id[p] + 1;
  if (m->settings.source[p] != 2) return 0;
  // The remembered instance counts only while it is listed; after that the GUID search takes over.
  if (m->settings.source_device[p] != 0 && listed(m->settings.source_device[p] - 1)) return m->settings.source_device[p];
  if (!m->settings.guid[p][0]) return 0;
  for (int k = 0; k < gamepad_count(); ++k)
    if (std::strcmp(gamepad_list()[k].guid, m->settings.guid[p]) == 0) return gamepad_list()[k].instance_id + 1;
  return 0;
}

// Every frame: each gamepad player gets the connected controller that is its own (the remembered instance,
// else the same GUID, else for a player without a GUID the first controller no earlier player holds), or none
// and the label "Gamepad disconnected".
void players_match_connected(LauncherModel* m) {
  InputPageState& st = input_page_state();
  LauncherSettings& s = m->settings;
  bool given[kGamepadMax] = {};
  const int players = std::clamp(m->players, 0, 8);
  // Two passes keep a player without a GUID from taking a controller that belongs to a later
  // player who has one.
  for (int pass = 0; pass < 2; ++pass)
    for (int p = 0; p < players; ++p) {
      if (s.source[p] != 2) continue;
      const bool by_guid = s.guid[p][0] != '\0';
      if ((pass == 0) != by_guid) continue;  // players with a GUID choose first
      int found = -1;
      for (int k = 0; k < gamepad_count() && found < 0; ++k) {
        const GamepadEntry& g = gamepad_list()[k];
        // The remembered instance is tried first, so two controllers with the same GUID stay with
        // their players instead of following list order.
        if (!given[k] && s.source_device[p] == g.instance_id + 1 && (!by_guid || std::strcmp(g.guid, s.guid[p]) == 0))
          found = k;
      }
      for (int k = 0; k < gamepad_count() && found < 0; ++k)
        if (!given[k] && (!by_guid || std::strcmp(gamepad_list()[k].guid, s.guid[p]) == 0)) found = k;
      // Only the instance and the label change. The GUID and source_device stay, so the controller
      // is matched again when it comes back.
      if (found < 0) {
        st.player_instance_id[p] = 0;
        label_copy(st.player_device_label[p], sizeof st.player_device_label[p], "Gamepad disconnected");
        continue;
      }
      given[found] = true;
      const GamepadEntry& g = gamepad_list()[found];
      st.player_instance_id[p] = g.instance_id;
      s.source_device[p] = g.instance_id + 1;
      label_copy(st.player_device_label[p], sizeof st.player_device_label[p], g.name[0] ? g.name : "Gamepad");
      // The adopted GUID moves this player into the first pass from the next frame on.
      if (!by_guid) label_copy(s.guid[p], sizeof s.guid[p], g.guid);
    }
}

namespace {

// The controller fits the player's remembered GUID and identity (an empty one, or "manual", fits any).
bool fits(const GamepadEntry& g, const char* guid, const char* identity) {
  return (!guid[0] || std::strcmp(g.guid, guid) == 0) &&
         (!identity[0] || std::strcmp(identity, "manual") == 0 || std::strcmp(g.identity, identity) == 0);
}

}  // namespace

// Every frame on the wii: each gamepad player takes its remembered controller, else the one connected controller
// that fits its GUID and identity; a controller serves one player.
void players_match_gamepads(LauncherModel* m) {
  InputPageState& st = input_page_state();
  LauncherSettings& s = m->settings;
  bool given[kGamepadMax] = {};
  const int players = std::clamp(m->players, 0, 8);
  // The count is capped at the size of the given array, which is indexed by list position.
  const int count = std::min(gamepad_count(), kGamepadMax);
  for (int p = 0; p < players; ++p) {
    // Reset before the source test, so a player who is not on a gamepad keeps no stale instance.
    st.player_instance_id[p] = 0;
    if (s.source[p] != 2) continue;
    const char* guid = s.guid[p];
    const char* identity = s.identity[p];
    int found = -1;
    for (int k = 0; k < count && s.source_device[p] != 0; ++k) {
      const GamepadEntry& g = gamepad_list()[k];
      if (!given[k] && g.instance_id + 1 == s.source_device[p] && fits(g, guid, identity)) found = k;
    }
    // A pinned player waits for exactly the remembered instance. That holds for the identity
    // "manual" and for a remembered instance without an identity, since neither could tell a
    // replacement from the right controller.
    const bool pinned = std::strcmp(identity, "manual") == 0 || (s.source_device[p] != 0 && !identity[0]);
    if (found < 0 && !pinned) {
      int fitting = 0, only = -1;
      for (int k = 0; k < count; ++k)
        if (!given[k] && fits(gamepad_list()[k], guid, identity)) ++fitting, only = k;
      // With two or more fitting controllers none is taken, and the player has to choose.
      if (fitting == 1) found = only;
    }
    // With neither an instance nor an identity remembered, another gamepad player with the same
    // GUID makes the match ambiguous, so the controller is not assigned.
    if (found >= 0 && s.source_device[p] == 0 && !identity[0])
      for (int j = 0; j < players; ++j)
        if (j != p && s.source[j] == 2 && std::strcmp(s.guid[j], guid) == 0) found = -1;
    if (found < 0) {
      label_copy(st.player_device_label[p], sizeof st.player_device_label[p],
                 s.controller_name[p][0] ? s.controller_name[p] : "Gamepad (choose device)");
      continue;
    }
    given[found] = true;
    const GamepadEntry& g = gamepad_list()[found];
    st.player_instance_id[p] = g.instance_id;
    s.source_device[p] = g.instance_id + 1;
    // Remembering the identity narrows later matches. A controller without one is stored as
    // "manual", which pins the player to this instance.
    if (!identity[0]) label_copy(s.identity[p], sizeof s.identity[p], g.identity[0] ? g.identity : "manual");
    label_copy(s.controller_name[p], sizeof s.controller_name[p], g.name);
    // Controllers with the same name are numbered by list position: with equal names at 0, 2 and
    // 3, the one at 2 gets "(2)". A name that occurs once gets no number.
    int same = 0, position = 0;
    for (int k = 0; k < count; ++k)
      if (std::strcmp(gamepad_list()[k].name, g.name) == 0) {
        ++same;
        if (k <= found) ++position;
      }
    char label[96];
    if (same > 1) std::snprintf(label, sizeof label, "%s (%d)", g.name, position);
    else std::snprintf(label, sizeof label, "%s", g.name[0] ? g.name : "Gamepad");
    label_copy(st.player_device_label[p], sizeof st.player_device_label[p], label);
  }
}

namespace {

// The one-player PlayStation host whose second port takes the mouse.
bool mouse_port_rules(const LauncherModel* m, int p) {
  return p == 0 && m->host.ps1_mouse_source && is_key(m, "psx") && m->players == 1;
}

// A controller of the source list: stored in input.ini, or connected (then with its instance id).
struct SourceListEntry {
  char guid[40];
  char name[64];
  // Zero for a stored controller that is not connected; test the connected flag rather than this
  // value.
  int32_t instance_id;
  bool connected;
};
struct SourceList {
  SourceListEntry rows[32];
  int count = 0;
};

// An empty GUID, one already listed or a full list adds nothing; an empty or "Gamepad" name reads "Controller".
void source_list_add(SourceList& list, const char* guid, const char* name, int32_t id, bool connected) {
  if (!guid || !*guid || list.count >= 32) return;
  for (int k = 0; k < list.count; ++k)
    if (std::strcmp(list.rows[k].guid, guid) == 0) return;
  SourceListEntry& e = list.rows[list.count++];
  label_copy(e.guid, sizeof e.guid, guid);
  label_copy(e.name, sizeof e.name, pad_name_counts(name) ? name : "Controller");
  e.instance_id = id;
  e.connected = connected;
}

// Returns the first match, so controllers that share a GUID are represented by one of them.
const GamepadEntry* connected_by_guid(const char* guid) {
  for (int k = 0; k < gamepad_count(); ++k)
    if (std::strcmp(gamepad_list()[k].guid, guid) == 0) return &gamepad_list()[k];
  return nullptr;
}

// The PlayStation list: the controllers input.ini remembers (connected or not), the player's own, then every
// connected one.
void psx_source_list(const LauncherModel* m, int p, SourceList& list) {
  const std::string path = keybind_input_ini_path(input_binding_route(m, p));
  PadBindStore* store = pad_binds_load(&psx_pad_spec, path.c_str());
  const int stored = pad_binds_device_count(path.c_str());
  for (int n = 0; n < stored; ++n) {
    std::string guid, name;
    if (!pad_binds_device_info(path.c_str(), n, &guid, &name)) continue;
    const GamepadEntry* g = connected_by_guid(guid.c_str());
    bool custom = false;
    // The store is searched for the custom flag because the device info call gives only the GUID
    // and the name.
    for (int k = 0; store && k < 16; ++k)
      custom |= store->devices[k].in_use && guid == store->devices[k].key && store->devices[k].name_custom;
    // A connected controller's own name replaces the stored one, unless the stored name is custom.
    if (g && !custom && pad_name_counts(g->name)) name = g->name;
    source_list_add(list, guid.c_str(), name.c_str(), g ? g->instance_id : 0, g != nullptr);
  }
  // Added so that the current choice has a row even when it is neither stored nor connected.
  if (m->settings.source[p] == 2 && m->settings.guid[p][0]) {
    const GamepadEntry* g = connected_by_guid(m->settings.guid[p]);
    source_list_add(list, m->settings.guid[p], input_page_state().player_device_label[p], g ? g->instance_id : 0,
                    g != nullptr);
  }
  for (int k = 0; k < gamepad_count(); ++k)
    source_list_add(list, gamepad_list()[k].guid, gamepad_list()[k].name, gamepad_list()[k].instance_id, true);
}

}  // namespace

// The controller's fields, its label, its dead zone and the pad type move together; swapping only
// some would pair one player's label with the other's device.
void players_swap_first_two(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  InputPageState& st = input_page_state();
  std::swap(s.source[0], s.source[1]);
  std::swap(s.guid[0], s.guid[1]);
  std::swap(s.pad_type[0], s.pad_type[1]);
  std::swap(s.deadzone[0], s.deadzone[1]);
  std::swap(st.player_device_label[0], st.player_device_label[1]);
  std::swap(st.player_instance_id[0], st.player_instance_id[1]);
  std::swap(s.source_device[0], s.source_device[1]);
}

void source_choose(LauncherModel* m, int player, int kind, int32_t instance_id, const char* name, const char* guid) {
  const int p = clamp_player(player);
  LauncherSettings& s = m->settings;
  if (!mouse_port_rules(m, p)) {
    player_set_source(m, p, kind, instance_id, name, guid);
    return;
  }
  // The mouse is in the first port, or in the second when the first holds something else.
  const bool port1 = s.source[0] == 3, port2 = s.source[0] != 3 && s.source[1] == 3;
  if (kind == 3) {
    if (port1 || port2) return;
    // The device in use moves to the empty second port and the mouse takes the first: sources {1,
    // 0} become {0, 1} and then {3, 1}. When the second port is occupied, the mouse replaces the
    // first port's device.
    if (s.source[1] == 0 && s.source[0] != 0) players_swap_first_two(m);
    player_set_source(m, 0, 3, 0, nullptr, nullptr);
    return;
  }
  // Choosing something else also removes the mouse from the second port: {1, 3} with kind 2
  // becomes {2, 0}.
  if (port2) player_set_source(m, 1, 0, 0, nullptr, nullptr);
  player_set_source(m, 0, kind, instance_id, name, guid);
  // A controller now in the first port is taken out of the second, so it does not serve both.
  if (kind == 2 && guid && *guid && s.source[1] == 2 && std::strcmp(s.guid[1], guid) == 0)
    player_set_source(m, 1, 0, 0, nullptr, nullptr);
}

void ui_draw_player_source(LauncherModel* m, int player) {
  const int p = clamp_player(player);
  LauncherSettings& s = m->settings;
  const bool psx = is_key(m, "psx");
  if (ui_list_item("None", s.source[p] == 0)) source_choose(m, p, 0, 0, nullptr, nullptr);
  // Only the first player of a host with a mouse source gets two keyboard rows; they share kind 1
  // and differ in keyboard_mouse_on.
  if (!m->host.mouse_source || p != 0) {
    if (ui_list_item("Keyboard", s.source[p] == 1)) source_choose(m, p, 1, 0, nullptr, nullptr);
  } else {
    if (ui_list_item("Keyboard + Mouse", s.source[p] == 1 && s.mouse.keyboard_mouse_on)) {
      source_choose(m, p, 1, 0, nullptr, nullptr);
      s.mouse.keyboard_mouse_on = 1;
    }
    if (ui_list_item("Keyboard", s.source[p] == 1 && !s.mouse.keyboard_mouse_on)) {
      source_choose(m, p, 1, 0, nullptr, nullptr);
      s.mouse.keyboard_mouse_on = 0;
    }
  }
  const bool plain = is_key(m, "nes") || is_key(m, "ps2") || console_is_wii(key_of(m)) || console_is_gamecube(key_of(m));
  // Players the taken test looks at: a one-player mouse host has its mouse in the second port; a PlayStation
  // without multitap has two.
  int q = std::clamp(m->players, 1, 8);
  if (q == 1 && m->host.ps1_mouse_source && (s.source[0] == 3 || s.source[1] == 3)) q = 2;
  // For example, five players with multitap off are checked as two.
  if (psx && q >= 3 && s.multitap == 0) q = 2;
  if (!plain) {
    bool pointer_taken = false;
    // The mouse and the GunCon exclude each other across players: one player with either disables
    // both rows for the rest.
    for (int j = 0; j < std::clamp(m->players, 0, 8); ++j) pointer_taken |= j != p && (s.source[j] == 3 || s.source[j] == 4);
    const ImGuiSelectableFlags pointer_flags = pointer_taken ? ImGuiSelectableFlags_Disabled : 0;
    if (m->host.ps1_mouse_source && psx && ui_list_item("PS1 Mouse", s.source[p] == 3, pointer_flags))
      source_choose(m, p, 3, 0, nullptr, nullptr);
    if (m->host.light_gun_source && psx) {
      if (ui_list_item("GunCon", s.source[p] == 4, pointer_flags)) source_choose(m, p, 4, 0, nullptr, nullptr);
      // The flag lets the tooltip appear on a disabled row too.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Native pointer device. GunCon buttons use keybinds.ini [guncon]; W defaults to an off-screen shot.");
    }
  }
  if (!plain && psx) {
    SourceList list;
    psx_source_list(m, p, list);
    // Compares GUIDs only, because this list has one row per GUID.
    auto uses = [&](int k, const SourceListEntry& e) {
      return s.source[k] == 2 && s.guid[k][0] && std::strcmp(s.guid[k], e.guid) == 0;
    };
    for (int i = 0; i < list.count; ++i) {
      const SourceListEntry& e = list.rows[i];
      bool taken = false;
      for (int k = 0; k < q; ++k) taken |= k != p && uses(k, e);
      char text[96];
      if (e.connected) std::snprintf(text, sizeof text, "%s", e.name);
      else std::snprintf(text, sizeof text, "%s %s", e.name, "(disconnected)");
      // Two rows can show the same text, and ImGui derives an item's ID from its label, so the
      // index keeps them apart.
      ImGui::PushID(i);
      if (ui_list_item(text, uses(p, e), taken ? ImGuiSelectableFlags_Disabled : 0)) {
        source_choose(m, p, 2, e.instance_id, e.name, e.guid);
        if (s.source[p] == 2 && s.guid[p][0]) {
          const std::string path = keybind_input_ini_path(input_binding_route(m, p));
          // Runs after source_choose, which has just set the label, so that a stored name worth
          // showing replaces it.
          const std::string stored = pad_binds_device_name(path.c_str(), s.guid[p]);
          if (pad_name_counts(stored.c_str()))
            label_copy(input_page_state().player_device_label[p], sizeof input_page_state().player_device_label[p],
                       stored);
          // The dead zone belongs to the controller's entry, so choosing a controller replaces the
          // player's setting.
          s.deadzone[p] = pad_binds_device_deadzone(path.c_str(), s.guid[p]);
        }
      }
      ImGui::PopID();
    }
    if (list.count == 0) ImGui::Selectable("(no gamepad connected)", false, ImGuiSelectableFlags_Disabled);
    return;
  }
  int shown = 0;
  for (int i = 0; i < gamepad_count() && shown < 32; ++i) {
    const GamepadEntry& g = gamepad_list()[i];
    // On these consoles a controller without a GUID is not listed.
    if (!plain && !g.guid[0]) continue;
    const char* name = g.name[0] && std::strcmp(g.name, "Gamepad") != 0 ? g.name : (plain ? "Gamepad" : "Controller");
    int same = 1;
    // Counts earlier twins, by name on the plain consoles and by GUID on the others. The first
    // stays unnumbered and the second reads "(2)".
    for (int j = 0; j < i; ++j)
      same += plain ? std::strcmp(gamepad_list()[j].name, g.name) == 0 : std::strcmp(gamepad_list()[j].guid, g.guid) == 0;
    char text[96];
    if (same > 1) std::snprintf(text, sizeof text, "%s (%d)", name, same);
    else std::snprintf(text, sizeof text, "%s", name);
    // One controller serves one player: the same instance when known, else the same GUID.
    auto uses = [&](int k) {
      if (s.source[k] != 2) return false;
      if (s.source_device[k] != 0) return s.source_device[k] == g.instance_id + 1;
      return s.guid[k][0] && std::strcmp(s.guid[k], g.guid) == 0;
    };
    bool taken = false;
    for (int k = 0; k < q; ++k) taken |= k != p && uses(k);
    // On the snes a taken controller stays clickable, because player_set_source takes it away from
    // its present player.
    const bool move = taken && is_key(m, "snes");
    ImGui::PushID(i);
    if (ui_list_item(text, uses(p), taken && !move ? ImGuiSelectableFlags_Disabled : 0)) {
      source_choose(m, p, 2, g.instance_id, g.name, g.guid);
      if (is_key(m, "snes")) snes_controller_profile_load(m, p + 1);
      // Must follow source_choose, which clears the identity. "manual" stands in for a controller
      // that has none.
      if (console_is_wii(key_of(m)) || console_is_gamecube(key_of(m)))
        label_copy(s.identity[p], sizeof s.identity[p], g.identity[0] ? g.identity : "manual");
    }
    if (move && ImGui::IsItemHovered())
      ImGui::SetTooltip("Move this controller to this player. Its current player will be unassigned.");
    ImGui::PopID();
    ++shown;
  }
  // Also shown when controllers are connected but each was skipped for lacking a GUID.
  if (shown == 0) ImGui::Selectable("(no gamepad connected)", false, ImGuiSelectableFlags_Disabled);
}

// Writes at most eight options and returns their number, so out needs room for eight. With a full
// table of eight the NeGcon is left out.
int pad_type_options(const LauncherModel* m, PadTypeOption* out) {
  int n = 0;
  const ConsoleProfile* prof = m->profile;
  if (prof && prof->pad_type_count > 0) {
    for (int k = 0; k < prof->pad_type_count && n < 8; ++k) out[n++] = {prof->pad_types[k].id, prof->pad_types[k].name};
  } else {
    out[n++] = {1, "Analog"};
    out[n++] = {2, "D-Pad"};
  }
  if (negcon_offered(m) && n < 8) out[n++] = {3, "NeGcon"};
  return n;
}

namespace {
// Keyboard players of a console without a pad-type table cannot choose "Analog".
bool locked(const LauncherModel* m, int p, int value) {
  return value == 1 && m->settings.source[p] == 1 && !has_pad_type_table(m);
}
}  // namespace

void ui_draw_pad_type_buttons(LauncherModel* m, const Theme* theme, int player, float width) {
  const int p = clamp_player(player);
  PadTypeOption opts[9];
  const int n = pad_type_options(m, opts);
  if (n == 0) return;
  // The gaps of 4 are taken off first: three buttons in a width of 308 get (308 - 8) / 3 = 100
  // each.
  const float w = (width - (n - 1) * 4) / n;
  for (int k = 0; k < n; ++k) {
    if (k) ImGui::SameLine(0, 4);
    ImGui::PushID(k);
    const bool lock = locked(m, p, opts[k].value);
    const bool chosen = m->settings.pad_type[p] == opts[k].value;
    // A locked button keeps the plain face even when its type is the current one.
    const ThemeColor& face = lock ? theme->control : (chosen ? theme->accent : theme->control);
    ImGui::PushStyleColor(ImGuiCol_Button, v4(face));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(lock || chosen ? face : theme->control_hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(lock ? face : theme->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(lock ? theme->text_muted : (chosen ? theme->accent_text : theme->text)));
    // The button is not disabled in ImGui, so it still reports clicks; the lock test discards
    // them.
    if (ImGui::Button(opts[k].label, ImVec2(w, 28)) && !lock) player_set_pad_type(m, p, opts[k].value);
    if (opts[k].value == 3 && ImGui::IsItemHovered())
      ImGui::SetTooltip(
          "Namco neGcon for racing games. Twist: left stick. I / II: right / left trigger (or Cross / Square). A: "
          "Circle. B: Triangle. R: R1. L: L1.");
    // Must match the four colors pushed above.
    ImGui::PopStyleColor(4);
    ImGui::PopID();
  }
}

// The combo's ID is fixed, so several of them in one window need an ID scope from the caller.
void ui_draw_pad_type_combo(LauncherModel* m, int player, float width, bool enabled) {
  const int p = clamp_player(player);
  PadTypeOption opts[9];
  const int n = pad_type_options(m, opts);
  int v = m->settings.pad_type[p];
  // A keyboard player whose stored type is Analog is shown as D-Pad; the setting itself stays
  // unchanged.
  if (locked(m, p, v)) v = 2;
  // The dash remains when no option has the current value.
  const char* text = "\xE2\x80\x94";
  for (int k = 0; k < n; ++k)
    if (opts[k].value == v) text = opts[k].label;
  ImGui::SetNextItemWidth(width);
  ImGui::BeginDisabled(!enabled);
  if (ImGui::BeginCombo("##padtype", text)) {
    for (int k = 0; k < n; ++k) {
      const bool lock = locked(m, p, opts[k].value);
      if (ui_list_item(opts[k].label, opts[k].value == v, lock ? ImGuiSelectableFlags_Disabled : 0))
        player_set_pad_type(m, p, opts[k].value);
    }
    // ImGui wants this only after BeginCombo returned true, whereas EndDisabled below must always
    // run.
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
}
