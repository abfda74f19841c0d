// The netplay room's cartridges section: the Game Boy cartridges the match needs, and the player's own cartridge
// and battery save, over the host's cartridge library.
#include <imgui.h>

#include <cstdio>

#include "loomkit/content/cartridge_library.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"

// Draws the cartridge rows of a netplay room and passes the player's choices back to the host.
// Nothing is cached here: on each draw the entries, the lock, the selection and the messages are
// read again through the CartridgeLibraryOps callbacks. A file choice takes the other direction,
// from the picker's callback through a picker_done function to the host's setter. Optional
// callbacks are tested before use, so a host may leave them null. Library indexes count from 0,
// while the selected game counts from 1 and uses 0 for no cartridge.
CartridgeLibraryEntry cartridge_library_entry(const CartridgeLibraryOps* ops, int index) {
  CartridgeLibraryEntry e;
  if (ops->entry) e.exists = ops->entry(ops->user_data, index, e.name, e.path, &e.verified) != 0;
  // The host writes into fixed buffers, so the last byte of each is forced to zero and an overlong
  // name or path still ends inside its buffer.
  e.name[sizeof e.name - 1] = '\0';
  e.path[sizeof e.path - 1] = '\0';
  return e;
}

namespace {

using Entry = CartridgeLibraryEntry;
Entry library_entry(const CartridgeLibraryOps* ops, int index) { return cartridge_library_entry(ops, index); }

void wrapped(const char* text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

void draw_own_game(LauncherModel* m, const CartridgeLibraryOps* ops) {
  // A selection of 3 means library entry 2. It is read before the combo is drawn, so a choice made
  // in this frame shows in the next one.
  const int selected = ops->selected_game ? ops->selected_game(ops->user_data) : 0;
  const Entry current = selected > 0 ? library_entry(ops, selected - 1) : Entry{};
  if (ImGui::BeginCombo("My game", current.exists ? current.name : "No cartridge")) {
    if (ui_list_item("No cartridge", selected == 0) && ops->select_game) ops->select_game(ops->user_data, 0);
    for (int i = 0; i < ops->count; ++i) {
      const Entry e = library_entry(ops, i);
      // A skipped entry keeps its index, so the numbers passed to select_game still match the
      // library.
      if (!e.exists) continue;
      ImGui::PushID(i);
      if (ui_list_item(e.name, selected == i + 1) && ops->select_game) ops->select_game(ops->user_data, i + 1);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (selected <= 0) return;
  const char* save = ops->my_save ? ops->my_save(ops->user_data) : nullptr;
  const bool pak = ops->transfer_pak_mode != 0;
  if (pak) {
    ImGui::TextUnformatted("My Transfer Pak cartridge save");
    ImGui::TextUnformatted(save && *save ? save : "Select your Game Boy cartridge's battery save");
  } else {
    ImGui::Text("My save: %s", save && *save ? save : "Select a battery save");
  }
  // The picker's callback holds the ops pointer, not a copy of the table, so the table must still
  // exist when a file is chosen.
  if (ImGui::Button(pak ? "Select Transfer Pak save" : "Select my save"))
    picker_open_file(m, pak ? "Select your Transfer Pak cartridge save" : "Select your battery save",
                     {"*.sav", "*.srm"}, "Game Boy battery save",
                     [ops](const char* path) { picker_done_cartridge_save(ops, path); });
}

}  // namespace

// A null or empty path leaves the host's cartridge as it was.
void picker_done_cartridge(const CartridgeLibraryOps* ops, int index, const char* path) {
  if (path && *path && ops->set_cartridge_path) ops->set_cartridge_path(ops->user_data, index, path);
}

void picker_done_cartridge_save(const CartridgeLibraryOps* ops, const char* path) {
  if (path && *path && ops->set_my_save) ops->set_my_save(ops->user_data, path);
}

void draw_room_cartridges(LauncherModel* m, const Theme* theme, bool in_tab) {
  (void)theme;
  const CartridgeLibraryOps* ops = cartridge_library(m);
  if (!ops) return;
  ImGui::PushID("room_cartridges");
  // A closed header returns early and must pop the ID pushed above, or the ID stack would be
  // unbalanced.
  if (!in_tab && !ImGui::CollapsingHeader("Cartridges", ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::PopID();
    return;
  }
  const bool locked = ops->locked && ops->locked(ops->user_data);
  // The lock greys out the Browse buttons and the player's own choices alike; the notes below
  // EndDisabled keep their normal look.
  if (locked) ImGui::BeginDisabled();
  for (int i = 0; i < ops->count; ++i) {
    const Entry e = library_entry(ops, i);
    if (!e.exists) continue;
    ImGui::PushID(i);
    ImGui::Text("%s: %s", e.name, e.verified ? "Verified" : "Select cartridge");
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0));
    if (ImGui::Button("Browse"))
      picker_open_file(m, e.name, {"*.gb", "*.gbc"}, "Game Boy cartridge",
                       [ops, i](const char* path) { picker_done_cartridge(ops, i, path); });
    ImGui::PopStyleVar();
    ImGui::PopID();
  }
  // A host that supplies this text replaces the whole game and save selector with it.
  if (ops->game_and_save_text) {
    ImGui::Spacing();
    ImGui::TextUnformatted("My game and save");
    const char* text = ops->game_and_save_text(ops->user_data);
    ImGui::TextUnformatted(text ? text : "");
  } else {
    draw_own_game(m, ops);
  }
  if (locked) ImGui::EndDisabled();
  wrapped("Cartridge saves are updated only when you disconnect.");
  if (ops->note) wrapped(ops->note);
  if (ops->message) {
    const char* text = ops->message(ops->user_data);
    if (text) wrapped(text);
  }
  ImGui::PopID();
}
