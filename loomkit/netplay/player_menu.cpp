// The player menu of names in the lobby lists, the room and the chat, and the moderation and report modals.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/lobby_ui.h"

using namespace lobby_ui;

// Attaches a right-click menu to the item drawn just before the call, so it must directly follow
// the player's name. The popup id is relative to the ID stack, so callers that draw several names
// need a distinct pushed id around each. Outside lobby mode 2 there is no menu.
void ui_draw_player_menu(LauncherModel* m, const Theme* t, const char* account_id, const char* name,
                         const char* message_id) {
  LobbyState& s = lobby_state();
  if (s.lobby_mode != 2 || !ImGui::BeginPopupContextItem("##player_menu")) return;
  const char* shown = name && *name ? name : "Player";
  text_in(t->text_muted, glyphs(shown, 96).c_str());
  ImGui::Separator();
  // Ignoring and blocking are stored under the account id, so a player without one gets an
  // explanation in place of the menu items.
  if (!account_id || !*account_id) {
    ImGui::TextUnformatted("Signed-out players cannot be ignored:");
    ImGui::TextUnformatted("there is no account to remember.");
    ImGui::EndPopup();
    return;
  }
  // State 0 is neither, 1 is ignored and 2 is blocked. One number holds both choices, so setting
  // one replaces the other.
  const int state = netplay_moderation_state(account_id);
  // The tick also shows for a blocked player, where the item is disabled because blocking already
  // hides the chat.
  if (ImGui::MenuItem("Ignore Player", nullptr, state != 0, state != 2))
    netplay_moderation_set(account_id, name, state == 0 ? 1 : 0);
  // ImGui reports a disabled item as not hovered unless this flag is given, and the blocked case
  // needs its tooltip.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", state == 2 ? "Already blocked, which includes this"
                                       : "Hide their chat. They can still be in your lobby.");
  // Blocking an ignored player moves the state from 1 to 2. Unblocking goes to 0 and does not
  // bring the earlier ignore back.
  if (ImGui::MenuItem("Block Player", nullptr, state == 2)) netplay_moderation_set(account_id, name, state == 2 ? 0 : 2);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
  const NetplayInterface* api = lobby_api(m);
  // Callers with no chat line, such as the seat rows, pass a null message id and get no report
  // item.
  if (message_id && *message_id && api && api->report_message) {
    ImGui::Separator();
    if (ImGui::MenuItem("Report Message...")) {
      // The id and name are copied into the lobby state because the report modal is drawn after
      // this popup has closed. The reason, note and error are reset so nothing carries over from
      // an earlier report.
      std::snprintf(s.report_message_id, sizeof s.report_message_id, "%.39s", message_id);
      std::snprintf(s.report_name, sizeof s.report_name, "%.63s", shown);
      s.report_reason = 0;
      s.report_note[0] = s.report_error[0] = '\0';
      s.report_open = true;
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Send this line to the server's moderation queue. The server records what IT relayed, not "
                        "text from here.");
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Moderation list...")) s.moderation_open = true;
  ImGui::EndPopup();
}

namespace {

void ui_modal_moderation(const Theme* t) {
  LobbyState& s = lobby_state();
  if (!modal_begin(lobby_modal("Ignored & Blocked", 520), &s.moderation_open)) return;
  const std::vector<ModerationEntry>& list = netplay_moderation_entries();
  if (!list.empty()) {
    ImGui::TextWrapped("Names are only labels -- the list follows the account, so renaming does not escape it.");
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) {
      ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableHeadersRow();
      for (size_t i = 0; i < list.size(); ++i) {
        const ModerationEntry& e = list[i];
        // The Remove buttons share one label, so the row index is what tells them apart for ImGui.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(glyphs(e.label[0] ? e.label : "(unknown)", 96).c_str());
        ImGui::TableSetColumnIndex(1);
        if (e.state == 2) text_in(t->warn, "Blocked");
        else text_in(t->text_muted, "Ignored");
        ImGui::TableSetColumnIndex(2);
        const bool removed = ImGui::Button("Remove", ImVec2(84, 0));
        // Popped before the removal is handled, so leaving the loop early keeps the ID stack
        // balanced.
        ImGui::PopID();
        if (removed) {
          // The entry is a reference into the list being edited, so the id is copied first and the
          // loop ends right after the change. The remaining rows return on the next frame.
          const std::string id = e.account_id;
          netplay_moderation_set(id.c_str(), "", 0);
          break;
        }
      }
      ImGui::EndTable();
    }
  } else {
    ImGui::TextUnformatted("Nobody is ignored or blocked.");
    ImGui::TextUnformatted("Right-click a player's name to add one.");
  }
  if (ImGui::Button("Close", ImVec2(120, 0))) s.moderation_open = false;
  modal_end(s.moderation_open);
}

void ui_modal_report_message(LauncherModel* m, const Theme* t) {
  LobbyState& s = lobby_state();
  if (!modal_begin(lobby_modal("Report Message", 520), &s.report_open)) return;
  ImGui::TextUnformatted("Reporting a message from");
  ImGui::SameLine();
  ImGui::TextUnformatted(glyphs(s.report_name, 96).c_str());
  ImGui::TextUnformatted("Reason");
  // Keeps the index within the seven reasons before it is used to look up a label here and a code
  // when sending.
  if (s.report_reason < 0 || s.report_reason > 6) s.report_reason = 0;
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", report_reasons[s.report_reason].label)) {
    for (int i = 0; i < 7; ++i)
      if (ui_list_item(report_reasons[i].label, i == s.report_reason)) s.report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("Anything to add (optional)");
  const NetplayInterface* api = lobby_api(m);
  // The form still opens when the message cannot be reported, but sending is disabled and Enter is
  // given a reason to show.
  const bool can = api && api->report_message && s.report_message_id[0];
  const bool entered = modal_field({.id = "##report_note",
                                    .text = s.report_note,
                                    .size = sizeof s.report_note,
                                    .width = 460,
                                    .hint = "What happened, in a sentence"});
  const bool returned = modal_field_return(entered, can ? nullptr : "This message cannot be reported from here.");
  wrapped_in(t->text,
             "The server already has the message and records its own copy, along with a little of the conversation "
             "around it. Nothing is sent from here except the reason and your note.",
             460);
  if (s.report_error[0]) text_in(t->warn, s.report_error);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) s.report_open = false;
  ImGui::SameLine();
  if (!can) ImGui::BeginDisabled();
  // The return key reaches this test without passing through the disabled button, so can is
  // checked again.
  if ((ImGui::Button("Send Report", ImVec2(150, 0)) || returned) && can) {
    const char* ids[1] = {s.report_message_id};
    // Zero means the report was sent. Otherwise the modal stays open with the note intact, so the
    // player can try again.
    if (api->report_message(api->user, ids, 1, report_reasons[s.report_reason].code, s.report_note) == 0) {
      s.report_open = false;
      set_text(s.netplay_status, sizeof s.netplay_status, "Report sent to the moderation queue.");
    } else {
      set_text(s.report_error, sizeof s.report_error, "Could not send the report. Are you still connected?");
    }
  }
  if (!can) ImGui::EndDisabled();
  modal_end(s.report_open);
}

}  // namespace

void lobby_draw_moderation_modals(LauncherModel* m, const Theme* t) {
  ui_modal_moderation(t);
  ui_modal_report_message(m, t);
}
