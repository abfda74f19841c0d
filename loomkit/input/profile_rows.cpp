// Saved controller profiles on the configuration page: the "snes" profile sections of config.ini, the "n64" and
// "psx" controller entries of input.ini, the button row beside the input source and the rename modals.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/line_files.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/shell.h"

namespace {

// Holds the rename text and open flag of each kind, indexed by RowKind, and the time until which
// the saved note shows. profile_row_state() hands out this same object.
ProfileRowState g_rows{};

enum RowKind { kSnes = 0, kN64 = 1, kPsx = 2 };

int clamp_player(int p) { return std::clamp(p, 0, 7); }

const char* key_of(const LauncherModel* m) {
  return m->profile && m->profile->key ? m->profile->key : (m->host.system_key ? m->host.system_key : "");
}
bool is_key(const LauncherModel* m, const char* key) { return std::strcmp(key_of(m), key) == 0; }
// Renaming accepts both PlayStation keys, though ui_draw_profile_rows() draws its row for "psx"
// only.
bool is_ps(const LauncherModel* m) { return is_key(m, "psx") || is_key(m, "ps2"); }

// Returns the page's own label, not a copy: writing to it changes what the page shows. Writers
// here pass 64 as its size.
char* shown_name(int p) { return input_page_state().player_device_label[clamp_player(p)]; }

// config.ini of the runners that keep their controls there.
const char* config_path(const LauncherModel* m) {
  const char* path = host_config_path(m);
  return path ? path : "config.ini";
}

// Saving, renaming and deleting build the section name here, so they reach the same section. At
// most 95 characters of the identity are used; with "Controller." and the closing zero that makes
// 107 of the 128 bytes.
std::string section_of(const char* guid) {
  char section[128];
  std::snprintf(section, sizeof section, "Controller.%.95s", guid);
  return section;
}

std::string store_path(const LauncherModel* m) { return keybind_input_ini_path(input_binding_route(m, 0)); }

// Finds or adds the identity's entry, names it with the given text (63 characters) and rewrites the file.
void store_rename(const PadSpec* spec, const std::string& path, const char* guid, const char* name) {
  // Without a store or an entry for the identity this returns with the file untouched. Otherwise
  // the name and its mark are set in memory and written together.
  PadBindStore* store = pad_binds_load(spec, path.c_str());
  if (!store) return;
  PadDevice* d = pad_binds_device(store, guid);
  if (!d) return;
  label_copy(d->name, sizeof d->name, std::string(name).substr(0, 63));
  d->name_custom = 1;
  pad_binds_write_file(store, path.c_str());
}

// Writes the typed name to the store of that kind, then to the label on screen, so the page shows
// it without reading the file again. The identity is the key of every entry, so without one there
// is nothing to rename.
void rename_commit(LauncherModel* m, int kind, int p) {
  const char* guid = m->settings.guid[p];
  if (p > 7 || !guid[0]) return;
  const char* text = g_rows.rename[kind];
  if (kind == kSnes) {
    const std::string section = section_of(guid);
    ini_set_value(config_path(m), section.c_str(), "Name", text);
    ini_set_value(config_path(m), section.c_str(), "NameCustom", "1");
  } else if (kind == kN64) {
    store_rename(&n64_pad_spec, store_path(m), guid, text);
  } else {
    if (!is_ps(m)) return;
    store_rename(&psx_pad_spec, store_path(m), guid, text);
  }
  label_copy(shown_name(p), 64, text);
}

// Called on each frame the row is drawn; the flag in g_rows carries the open dialog from one frame
// to the next.
void rename_modal(LauncherModel* m, int kind, int p, const char* title, const char* prompt, const char* field) {
  bool& open = g_rows.open[kind];
  if (!modal_begin({.name = title, .close_box = true}, &open)) return;
  ImGui::TextUnformatted(prompt);
  const bool entered = modal_field({.id = field,
                                    .text = g_rows.rename[kind],
                                    .size = sizeof g_rows.rename[kind],
                                    .width = 320,
                                    .focus_on_appearing = true});
  const bool empty = g_rows.rename[kind][0] == '\0';
  // Return in the field counts like OK. With an empty name OK is disabled and a message is passed
  // here instead of null.
  const bool returned = modal_field_return(entered, empty ? "Type a name." : nullptr);
  ImGui::Spacing();
  const ModalAnswer answer = modal_confirm_buttons(
      {.confirm = "OK", .confirm_size = ImVec2(120, 0), .cancel_size = ImVec2(120, 0), .confirm_disabled = empty});
  if (answer == kModalCancel) open = false;
  if (answer == kModalConfirm || returned) {
    rename_commit(m, kind, p);
    open = false;
  }
  modal_end(open);
}

// A button of the row: drawn dimmed and inert when the row is disabled; the tooltip only while enabled.
bool row_button(const char* label, bool enabled, float width, const char* tip) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, ImVec2(width, 0));
  ImGui::EndDisabled();
  if (enabled && tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
  return pressed && enabled;
}

// The right-hand button: 130 pixels, or as wide as its label needs; at the card's right edge when that lies right
// of the previous button (always for psx).
float right_button_width(const char* label) {
  // A label of 100 with frame padding 8 needs 116 and gets 130; a label of 150 gets 166.
  return std::max(130.0f, std::ceil(ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x));
}
void place_right(bool always, const char* label) {
  // The left edge that makes the button end at the content's right side: 600 less 130 gives 470.
  // If the previous button already reaches past that, the button stays behind it unless always is
  // set.
  const float right = ImGui::GetWindowContentRegionMax().x - right_button_width(label);
  ImGui::SameLine();
  if (always || right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
}

// Starts the field with the name now shown, so it can be edited rather than retyped.
// rename_modal(), called later in the same frame, sees the flag and draws the dialog.
void open_rename(int kind, int p) {
  label_copy(g_rows.rename[kind], sizeof g_rows.rename[kind], shown_name(p));
  g_rows.open[kind] = true;
}

constexpr const char* kSaveTip = "Store this controller's mapping, name and deadzone so it comes back next time it is selected";

}  // namespace

ProfileRowState& profile_row_state() { return g_rows; }

// player counts from 1 here, while the arrays start at 0. The result is true only when every
// attempted write succeeded.
bool snes_controller_profile_save(LauncherModel* m, int player) {
  if (!is_key(m, "snes") || player < 1 || player > 8) return false;
  const int p = player - 1;
  const char* guid = m->settings.guid[p];
  if (!guid[0]) return false;
  std::string list[kGamepadMapSize];
  // The saved mapping is the one config.ini holds for this player, not a copy kept in memory.
  gamepad_map_read(config_path(m), p, list);
  std::string joined;
  // Gives "a, b, c". snes_controller_profile_load() splits at the commas and trims the blanks.
  for (int i = 0; i < kGamepadMapSize; ++i) joined += (i ? ", " : "") + list[i];
  const std::string section = section_of(guid);
  char dz[16];
  std::snprintf(dz, sizeof dz, "%d", std::clamp(m->settings.deadzone[p], 0, 100));
  bool ok = ini_set_value(config_path(m), section.c_str(), "Controls", joined.c_str());
  // The call stands left of the &&, so this value is written even when the one before it failed.
  ok = ini_set_value(config_path(m), section.c_str(), "Deadzone", dz) && ok;
  if (shown_name(p)[0]) ok = ini_set_value(config_path(m), section.c_str(), "Name", shown_name(p)) && ok;
  return ok;
}

// Fails only for another console, a player outside 1 to 8 or a missing identity. A controller
// without saved values still gives true: its mapping stays and its deadzone becomes 10.
bool snes_controller_profile_load(LauncherModel* m, int player) {
  if (!is_key(m, "snes") || player < 1 || player > 8) return false;
  const int p = player - 1;
  const char* guid = m->settings.guid[p];
  if (!guid[0]) return false;
  std::string value;
  if (controller_profile_value(config_path(m), guid, "Controls", &value)) {
    std::string list[kGamepadMapSize];
    // Starting from the defaults lets a short list or an empty entry keep them: "x,,y" sets places
    // 0 and 2 and leaves 1 at its default.
    for (int i = 0; i < kGamepadMapSize; ++i) list[i] = gamepad_map_defaults[i];
    size_t start = 0;
    // The last entry sets start to one past the size, which ends the loop. A closing comma leaves
    // start equal to the size, giving one more, empty entry.
    for (int i = 0; i < kGamepadMapSize && start <= value.size(); ++i) {
      size_t end = value.find(',', start);
      if (end == std::string::npos) end = value.size();
      std::string name = value.substr(start, end - start);
      // An entry of blanks only finds no first character, so this erases all of it; the next line
      // then erases from 0 in an already empty text.
      name.erase(0, name.find_first_not_of(" \t"));
      name.erase(name.find_last_not_of(" \t") + 1);
      if (!name.empty()) list[i] = name;
      start = end + 1;
    }
    gamepad_map_write(config_path(m), p, list);
  }
  // A missing value gives 10, but a text without a number gives 0 through atoi(), and "250" is cut
  // to 100.
  m->settings.deadzone[p] = controller_profile_value(config_path(m), guid, "Deadzone", &value)
                                ? std::clamp(std::atoi(value.c_str()), 0, 100)
                                : 10;
  if (controller_profile_value(config_path(m), guid, "Name", &value)) label_copy(shown_name(p), 64, value);
  return true;
}

namespace {
// A connected controller is the one a "snes" player remembers by its identity (or by its GUID text).
bool snes_owns(const GamepadEntry& g, const char* remembered) {
  // The test for empty comes first because two empty texts compare equal, and a player who
  // remembers nothing would match a pad without a GUID.
  return remembered[0] && ((g.identity[0] && std::strcmp(g.identity, remembered) == 0) || std::strcmp(g.guid, remembered) == 0);
}
}  // namespace

// Pairs players with connected pads in passes. Players whose recorded device is still present keep
// it; then the others look among the free pads; last, the labels are refreshed. The first pass has
// to finish for all players, or an earlier player could take a pad that a later one still holds.
void players_match_gamepads_snes(LauncherModel* m) {
  if (!is_key(m, "snes")) return;
  LauncherSettings& s = m->settings;
  InputPageState& st = input_page_state();
  const int players = std::clamp(m->players, 0, 8);
  const int count = std::min(gamepad_count(), kGamepadMax);
  int held[8];
  bool taken[kGamepadMax] = {};
  for (int p = 0; p < players; ++p) {
    // Set before the skip below, so the later passes find a defined value for each player: an
    // index into gamepad_list(), or -1.
    held[p] = -1;
    if (s.source[p] != 2 || s.source_device[p] == 0 || !s.guid[p][0]) continue;
    for (int k = 0; k < count && held[p] < 0; ++k) {
      const GamepadEntry& g = gamepad_list()[k];
      // source_device holds the instance id plus one, so that 0 can mean none: id 3 is stored as
      // 4.
      if (!taken[k] && g.instance_id + 1 == s.source_device[p] && snes_owns(g, s.guid[p])) held[p] = k;
    }
    if (held[p] >= 0) taken[held[p]] = true;
    // A pad that is gone clears both numbers; the next pass may fill them again.
    s.source_device[p] = held[p] >= 0 ? gamepad_list()[held[p]].instance_id + 1 : 0;
    st.player_instance_id[p] = held[p] >= 0 ? gamepad_list()[held[p]].instance_id : 0;
  }
  for (int p = 0; p < players; ++p) {
    if (s.source[p] != 2 || held[p] >= 0) continue;
    const bool remembered = s.guid[p][0] != '\0';
    for (int k = 0; k < count && held[p] < 0; ++k) {
      const GamepadEntry& g = gamepad_list()[k];
      // A player with a remembered identity accepts only a match, one without takes the first free
      // pad that has an identity. taken[] sends two pads of the same identity to different
      // players.
      if (!taken[k] && g.identity[0] && (!remembered || snes_owns(g, s.guid[p]))) held[p] = k;
    }
    if (held[p] < 0) continue;
    taken[held[p]] = true;
    const GamepadEntry& g = gamepad_list()[held[p]];
    // A returning pad only gets its new device numbers. A pad new to the player is first assigned,
    // then its profile is loaded by the identity in the settings.
    if (remembered) {
      s.source_device[p] = g.instance_id + 1;
      st.player_instance_id[p] = g.instance_id;
    } else {
      player_set_source(m, p, 2, g.instance_id, g.name, g.identity);
      snes_controller_profile_load(m, p + 1);
    }
  }
  std::string name;
  for (int p = 0; p < players; ++p) {
    if (s.source[p] != 2 || !s.guid[p][0]) continue;
    // The saved name goes before the device's own; a player with neither keeps the old label.
    if (controller_profile_value(config_path(m), s.guid[p], "Name", &name)) label_copy(shown_name(p), 64, name);
    else if (held[p] >= 0) label_copy(shown_name(p), 64, gamepad_list()[held[p]].name);
  }
}

void ui_draw_profile_rows(LauncherModel* m, const Theme* theme, int player) {
  const int p = clamp_player(player);
  const int kind = is_key(m, "snes") ? kSnes : is_key(m, "n64") ? kN64 : is_key(m, "psx") ? kPsx : -1;
  if (kind < 0) return;
  // Saved entries are filed by identity, so the buttons need a gamepad source and an identity.
  const bool enabled = m->settings.source[p] == 2 && m->settings.guid[p][0];
  // The row continues the line of the item before it. Other consoles return above, so their line
  // is not affected.
  ImGui::SameLine();
  if (kind == kSnes) {
    if (row_button("Save Profile", enabled, 0, kSaveTip)) snes_controller_profile_save(m, p + 1);
    ImGui::SameLine();
    if (row_button("Rename", enabled, 0, nullptr)) open_rename(kSnes, p);
    place_right(false, "Delete Profile");
    if (row_button("Delete Profile", enabled, right_button_width("Delete Profile"),
                   "Forget this controller's saved profile. The mapping in use is not changed.")) {
      // Deleting overwrites the section's four values one by one. The player's mapping and the
      // deadzone in m->settings are not touched.
      const std::string section = section_of(m->settings.guid[p]);
      ini_set_value(config_path(m), section.c_str(), "Controls", "");
      ini_set_value(config_path(m), section.c_str(), "Name", "");
      ini_set_value(config_path(m), section.c_str(), "NameCustom", "0");
      ini_set_value(config_path(m), section.c_str(), "Deadzone", "");
    }
    rename_modal(m, kSnes, p, "Rename Controller", "Display name for this controller:", "##snes_rename_pad");
  } else if (kind == kN64) {
    if (row_button("Save Profile", enabled, 0, kSaveTip)) {
      n64_pad_device_save(m, p + 1);
      // A press lasts one frame, so the end of the note is kept as a time: pressed at 10.0, it
      // shows until 12.5.
      g_rows.saved_until = launcher_ui_seconds() + 2.5;
    }
    ImGui::SameLine();
    if (row_button("Rename Gamepad", enabled, 0, nullptr)) open_rename(kN64, p);
    place_right(false, "Delete Gamepad");
    if (row_button("Delete Gamepad", enabled, right_button_width("Delete Gamepad"), "Forget this controller's saved mapping, name and deadzone."))
      n64_pad_device_forget(m, p + 1);
    if (launcher_ui_seconds() < g_rows.saved_until)
      ImGui::TextColored(ImVec4(theme->accent2.r, theme->accent2.g, theme->accent2.b, theme->accent2.a),
                         "Input Profile Saved!");
    rename_modal(m, kN64, p, "Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad");
  } else {
    if (row_button("Rename Gamepad", enabled, 0, nullptr)) open_rename(kPsx, p);
    place_right(true, "Delete Gamepad");
    if (row_button("Delete Gamepad", enabled, right_button_width("Delete Gamepad"), nullptr)) pad_binds_delete_device(m, p + 1);
    rename_modal(m, kPsx, p, "Rename Gamepad", "Display name for this gamepad:", "##rename_pad");
  }
}
