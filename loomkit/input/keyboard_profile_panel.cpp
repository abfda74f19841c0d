// The keyboard-profile row of the controller page: choose, load, save, rename and delete named key sets, and
// the timed status lines.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/input/input.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"
#include "loomkit/shell/ui_color.h"

// Draws the keyboard-profile row and carries out its actions, with the list, the selection, the
// dialog flags and the message deadlines held in one ProfilePanelState. Each draw refreshes that
// state first and then shows the row; Load acts at once, while saving, renaming and deleting open
// a dialog that acts when confirmed. Outcomes become timed messages and set refresh_pending, so
// the next draw reads the folder again. The backend and binding path are looked up anew where they
// are needed, from the launcher model, and are not kept in the panel state.
const KeymapBackend* keymap_backend_for_system(const LauncherModel* m, std::string* path) {
  // The console description points into this array, so it is static and outlives the call. Each
  // call refills it from the start, up to 24 names: a profile with 30 buttons passes on the first
  // 24.
  static const char* names[24];
  int count = 0;
  if (m->profile)
    for (; count < m->profile->button_count && count < 24; ++count) names[count] = m->profile->buttons[count].name;
  KeymapConsole console{};
  console.key = m->profile && m->profile->key ? m->profile->key : m->host.system_key;
  console.buttons = names;
  console.button_count = count;
  console.host_managed_bindings = m->host.host_managed_bindings;
  // An empty binding file path counts as unset, just like null, and the settings path takes its
  // place.
  console.binding_path = m->host.binding_file_path && *m->host.binding_file_path ? m->host.binding_file_path
                                                                                 : m->host.settings_path;
  return keymap_backend_for_console(console, path);
}

namespace {

ProfilePanelState& panel() { return input_page_state().profiles; }


// Players count from zero, so a backend with two players accepts 0 and 1. A null backend has no
// players.
bool has_player(const KeymapBackend* b, int player) { return b && player >= 0 && player < b->players; }

// Taking the array by reference keeps its size known here, so sizeof is the whole buffer. Longer
// text is cut to kProfileNameMax characters and the result always ends in a null.
void copy_name(char (&out)[kProfileNameMax + 1], const std::string& text) {
  std::snprintf(out, sizeof out, "%s", text.c_str());
}

// The name field of the save and rename dialogs: the trimmed name of the edit buffer, its hint line, and whether
// it can be used. A Return in it presses the dialog's button when the name can be used (*returned), else the hint
// line says why.
bool profile_name_field(const Theme* theme, const char* id, const char* exists_text, bool allow_existing,
                        const char* except, std::string* name, bool* returned) {
  ProfilePanelState& s = panel();
  const bool entered = modal_field(
      {.id = id, .text = s.name_edit, .size = sizeof s.name_edit, .width = 320, .focus_on_appearing = true});
  std::string n = s.name_edit;
  // A field of nothing but spaces becomes empty: the first erase removes everything, and in the
  // second npos + 1 wraps to 0, which is a valid position in an empty string.
  n.erase(0, n.find_first_not_of(' '));
  n.erase(n.find_last_not_of(' ') + 1);
  *name = n;
  // An empty field keeps the hint line blank, while the refusal is handed over separately for the
  // case that Return is pressed.
  const char* hint = " ";
  const char* refusal = "Type a name for the profile.";
  bool usable = false;
  if (!n.empty()) {
    const int check = profile_name_check(n.c_str());
    if (check == kProfileDefault) {
      hint = refusal = "Default is built in and cannot be replaced.";
    } else if (check != kProfileDone) {
      hint = refusal = "Use letters, digits, spaces and - _ . ( ) +  (32 at most).";
    } else {
      const int found = profile_panel_find(n.c_str());
      // Row 0 is Default, which the name check has already refused, so a stored profile is found
      // above 0 and a free name gives -1. A rename passes its old name as except, so the profile
      // does not clash with itself.
      const bool other = found > 0 && !(except && profile_name_compare(s.list[found], except) == 0);
      if (other) {
        hint = refusal = exists_text;
        // For a save the taken name stays usable and the hint serves as a notice that keys will be
        // replaced; for a rename the same hint is a refusal.
        usable = allow_existing;
      } else {
        usable = true;
      }
    }
  }
  *returned =
      modal_field_return(entered, usable ? nullptr : refusal, hint, v4(usable ? theme->text_muted : theme->warn));
  return usable;
}

// The open flag is set by the row's buttons and cleared by action_buttons. Callers call modal_end
// only when this returns true. Centring applies when the dialog appears, so it can be moved
// afterwards.
bool begin_modal(const char* title, bool* open) {
  return modal_begin({.name = title, .centre_cond = ImGuiCond_Appearing}, open);
}

// The dialog's Cancel and action buttons; either closes it, as a Return the name field took for the action does.
// True when the action was chosen.
bool action_buttons(const char* action, bool enabled, bool* open, bool returned = false) {
  ModalAnswer answer = modal_confirm_buttons(
      {.confirm = action, .confirm_size = ImVec2(120, 0), .cancel_size = ImVec2(120, 0), .confirm_disabled = !enabled});
  // A Return counts as the action only while the button is enabled, so an unusable name cannot get
  // through by keyboard.
  if (returned && enabled) answer = kModalConfirm;
  if (answer != kModalNone) *open = false;
  return answer == kModalConfirm;
}

}  // namespace

// Any code but kProfileDone is shown as an error. The label appears only in the success text, as
// in "Profile saved: Pad". A newer message replaces the one showing and starts its three seconds
// afresh.
void profile_status_message(int code, const char* label, const char* name) {
  ProfilePanelState& s = panel();
  std::snprintf(s.status, sizeof s.status, "%s", profile_result_text(code, label, name).c_str());
  s.status_error = code != kProfileDone;
  // This holds for failures too: a profile reported missing has to leave the list as well.
  s.refresh_pending = true;
  s.status_until = launcher_ui_seconds() + 3;
}

// The comparison tells letter case apart, so "pad" does not find "Pad". In a filled list 0 means
// Default, and -1 means that no row has the name.
int profile_panel_find(const char* name) {
  const ProfilePanelState& s = panel();
  for (int i = 0; i < s.count; ++i)
    if (profile_name_compare(s.list[i], name) == 0) return i;
  return -1;
}

void profile_panel_refresh(const LauncherModel* m, int player) {
  ProfilePanelState& s = panel();
  std::string path;
  const KeymapBackend* b = keymap_backend_for_system(m, &path);
  // The hash reveals keys that were changed outside this row, so the name of the profile in use
  // follows them.
  const uint32_t hash = keymap_keys_hash(b, path.c_str(), player);
  // The folder is read again only on request, for another player, after a key change or while the
  // list is empty. Without a backend the list stays empty, so this shortcut is not taken.
  if (!s.refresh_pending && s.player == player && s.keys_hash == hash && s.count > 0) return;
  s.count = 0;
  if (b && b->players > 0) {
    copy_name(s.list[s.count++], "Default");
    for (const std::string& n : profile_list(profile_dir(b))) {
      // Default holds row 0, so the limit leaves 63 rows for stored names.
      if (s.count >= 64) break;
      copy_name(s.list[s.count++], n);
    }
  }
  std::string matched;
  if (!has_player(b, player) || !profile_match_current(b, profile_dir(b), path.c_str(), player, &matched)) matched.clear();
  copy_name(s.matched, matched);
  // The selection survives for the same player while its name is still listed. Otherwise it moves
  // to the profile that matches the keys, or to Default. This must run before s.player is updated
  // below, or a change of player would go unnoticed.
  const int keep = s.player == player ? profile_panel_find(s.selected) : -1;
  if (keep >= 0) std::snprintf(s.selected, sizeof s.selected, "%s", s.list[keep]);
  else copy_name(s.selected, matched.empty() ? "Default" : matched);
  s.player = player;
  s.keys_hash = hash;
  s.refresh_pending = false;
}

void ui_draw_keyboard_profiles(LauncherModel* m, const Theme* theme, int player) {
  ProfilePanelState& s = panel();
  profile_panel_refresh(m, player);
  std::string path;
  const KeymapBackend* b = keymap_backend_for_system(m, &path);
  const std::string folder = profile_dir(b);
  const bool builtin = profile_name_compare(s.selected, "Default") == 0;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(theme->text_muted), "Profile");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(220);
  if (ImGui::BeginCombo("##kb_profile", s.selected)) {
    // This branch runs in every frame the list is open. Raising the generation discards remembered
    // matches and the forced refresh reads the folder again, so files added from outside show up.
    ++profile_generation();
    s.refresh_pending = true;
    profile_panel_refresh(m, player);
    for (int i = 0; i < s.count; ++i) {
      const bool on = profile_name_compare(s.list[i], s.selected) == 0;
      // Choosing a row only changes the selection; the player's keys stay as they are until Load
      // is pressed.
      if (ui_list_item(s.list[i], on)) std::snprintf(s.selected, sizeof s.selected, "%s", s.list[i]);
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  if (ImGui::Button("Load")) {
    const int r = has_player(b, player) ? profile_load(b, folder, s.selected, path.c_str(), player) : kProfileFailed;
    profile_status_message(r, "Profile loaded", s.selected);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Put the keys of \"%s\" on Player %d.", s.selected, player + 1);
  ImGui::SameLine();
  if (ImGui::Button("Save as...")) {
    // A stored name is offered again for quick replacement. Default is not, because the name check
    // would refuse it.
    std::snprintf(s.name_edit, sizeof s.name_edit, "%s", builtin ? "" : s.selected);
    s.save_open = true;
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Save Player %d's keys under a name. Every game lists it.\n%s", player + 1, folder.c_str());
  ImGui::BeginDisabled(builtin);
  ImGui::SameLine();
  if (ImGui::Button("Rename")) {
    std::snprintf(s.name_edit, sizeof s.name_edit, "%s", s.selected);
    s.rename_open = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Delete")) s.delete_open = true;
  ImGui::EndDisabled();
  // ImGui reports no hover on a disabled item unless this flag is given.
  if (builtin && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Default is built in. It cannot be renamed or deleted.");
  char in_use[96];
  std::snprintf(in_use, sizeof in_use, "Keys in use: %s", s.matched[0] ? s.matched : "not saved as a profile");
  if (ImGui::CalcTextSize(in_use).x + 18 < ImGui::GetContentRegionAvail().x) ImGui::SameLine(0, 18);
  ImGui::TextColored(v4(theme->text_muted), "%s", in_use);

  std::string name;
  if (begin_modal("Save keyboard profile", &s.save_open)) {
    ImGui::Text("Save Player %d's keys as a profile. Every game lists it.", player + 1);
    bool returned = false;
    const bool usable =
        profile_name_field(theme, "##kb_profile_save", "A profile of that name exists. Saving replaces its keys.", true,
                           nullptr, &name, &returned);
    const int found = usable ? profile_panel_find(name.c_str()) : -1;
    if (action_buttons(found > 0 ? "Replace" : "Save", usable, &s.save_open, returned)) {
      const std::string listed = found > 0 ? s.list[found] : name;
      // Overwriting is allowed only when the button read Replace. If the file appeared after the
      // list was read, the save returns kProfileExists and leaves it alone.
      const int r = has_player(b, player) ? profile_save(b, folder, listed.c_str(), path.c_str(), player, found > 0)
                                          : kProfileFailed;
      // The new name is selected before the refresh that the status message requests, which then
      // finds it in the list and keeps it.
      if (r == kProfileDone) copy_name(s.selected, listed);
      profile_status_message(r, "Profile saved", listed.c_str());
    }
    modal_end(s.save_open);
  }
  if (begin_modal("Rename keyboard profile", &s.rename_open)) {
    ImGui::Text("New name for the profile \"%s\":", s.selected);
    bool returned = false;
    const bool usable = profile_name_field(theme, "##kb_profile_rename", "A profile of that name exists.", false,
                                           s.selected, &name, &returned);
    if (action_buttons("Rename", usable, &s.rename_open, returned)) {
      const int r = b && b->players > 0 ? profile_rename(folder, s.selected, name.c_str()) : kProfileFailed;
      // Without this the refresh would look for the old name, not find it, and move the selection
      // elsewhere.
      if (r == kProfileDone) copy_name(s.selected, name);
      profile_status_message(r, "Profile renamed", name.c_str());
    }
    modal_end(s.rename_open);
  }
  if (begin_modal("Delete keyboard profile?", &s.delete_open)) {
    ImGui::Text("Delete the profile \"%s\"? Every game loses it.", s.selected);
    ImGui::TextColored(v4(theme->text_muted), "The keys in use do not change.");
    if (action_buttons("Delete", true, &s.delete_open)) {
      const int r = b ? profile_delete(folder, s.selected) : kProfileFailed;
      // The deleted name is still selected here, so the message can show it. The next refresh
      // finds it gone and picks another.
      profile_status_message(r, "Profile deleted", s.selected);
    }
    modal_end(s.delete_open);
  }
}

// Puts a button 140 wide at the right edge. With a content edge at 600 it starts at 460; if the
// row already reaches past that, it moves to a new line.
void ui_draw_profile_file_button(LauncherModel* m, int player) {
  const float content = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine();
  if (ImGui::GetCursorPosX() > content - 140) ImGui::NewLine();
  ImGui::SetCursorPosX(content - 140);
  if (!ImGui::Button("Load from file", ImVec2(140, 0))) return;
  // The callback keeps the player of the click, so switching players while the picker is open does
  // not redirect the file. The model is held by pointer and must outlive the picker.
  picker_open_file(m, "Load keyboard profile", {"*.ini"}, "Keybinds profile (*.ini)",
                   [m, player](const char* file) { picker_done_keyboard_profile(m, player, file); });
}

// A null or empty file changes nothing and shows no message.
void picker_done_keyboard_profile(LauncherModel* m, int player, const char* file) {
  if (!file || !*file) return;
  std::string path;
  const KeymapBackend* b = keymap_backend_for_system(m, &path);
  // keymap_load_profile_file uses the backend without checking it, so its pointers, sizes and the
  // player index are tested first. An unusable backend ends in the same message as an unreadable
  // file.
  const bool usable = b && b->system_key && b->get_key && b->default_key && b->set_player_keys && b->input_names &&
                      b->inputs >= 1 && b->inputs <= 32 && b->keys_per_input >= 1 && b->keys_per_input <= 2 &&
                      player >= 0 && player < 8 && player < m->players && !path.empty();
  ProfilePanelState& s = panel();
  s.file_loaded = usable && keymap_load_profile_file(b, path.c_str(), player, file) != 0;
  ++profile_generation();
  s.refresh_pending = true;
  s.file_until = launcher_ui_seconds() + 3;
}

// The two messages have separate deadlines and can show together.
void ui_draw_profile_status(const Theme* theme) {
  const ProfilePanelState& s = panel();
  const double now = launcher_ui_seconds();
  if (s.status_until > now) ImGui::TextColored(v4(s.status_error ? theme->warn : theme->accent2), "%s", s.status);
  if (s.file_until > now) {
    if (s.file_loaded) ImGui::TextColored(v4(theme->accent2), "Input Profile Loaded!");
    else ImGui::TextColored(v4(theme->warn), "Not a keybinds profile; keys unchanged.");
  }
}
