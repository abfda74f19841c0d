// The lobby and room chat panels and the room's side tabs.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/lobby_pages.h"
#include "loomkit/netplay/lobby_ui.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"

using namespace lobby_ui;

namespace lobby_ui {

// Draws chat logs with an input line, and the tab strip that flags unread chat. The panel works on
// a table of callbacks and the caller's edit buffer, seen serial and focus flag, so it keeps no
// state between frames itself. Drawing the log moves the seen serial up to the newest line, and
// the side tabs compare against that serial to decide on the unread dot. The tabs work out the dot
// before drawing the panel, so opening the chat clears it on the next frame.
void ui_draw_chat_panel(LauncherModel* m, const Theme* t, const ChatSource& src, const char* id, const char* title,
                     const char* empty, const char* hint, const char* failure, char* edit, int32_t* seen,
                     bool* focus) {
  LobbyState& s = lobby_state();
  ImGui::PushID(id);
  if (title) {
    text_in(t->accent2, title);
    ImGui::Spacing();
  }
  // Room kept below the log for one input row plus a 10 pixel gap. With 400 pixels left, font size
  // 16 and vertical padding 4, the row takes 24 and the log gets 366; it never shrinks below 80.
  const float line = ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y;
  const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - line - 10);
  ImGui::BeginChild("##chat_log", ImVec2(0, h), true);
  ImGui::PushTextWrapPos(0);
  const int n = src.count(src.user);
  int newest = *seen;
  if (n < 1) text_in(t->text_muted, empty);
  for (int i = 0; i < n; ++i) {
    ChatLine l{};
    if (!src.get(src.user, i, &l)) continue;
    l.sender[63] = l.text[255] = l.account_id[39] = l.message_id[39] = '\0';
    // Taken before the moderation check, so a hidden player's line still counts as seen and
    // scrolls the log.
    newest = l.serial;
    if (l.system) {
      text_in(t->text_muted, glyphs(l.text, 640).c_str());
      continue;
    }
    if (!l.local && l.account_id[0] && netplay_moderation_state(l.account_id) != 0) continue;
    ImGui::PushID(i);
    text_in(l.local ? t->good : t->accent, glyphs(l.sender[0] ? l.sender : "?", 128).c_str());
    // The menu attaches to the item drawn just before it, so nothing may come between the name and
    // this call.
    if (!l.local) ui_draw_player_menu(m, t, l.account_id, l.sender, l.message_id);
    ImGui::SameLine(0, 6);
    ImGui::TextUnformatted(glyphs(l.text, 640).c_str());
    ImGui::PopID();
  }
  ImGui::PopTextWrapPos();
  if (newest != *seen) {
    ImGui::SetScrollHereY(1.0f);
    *seen = newest;
  }
  ImGui::EndChild();
  // Keyboard focus goes to the next widget, so this must stay directly ahead of the input field.
  // Enter sets the flag below, and the following frame puts the cursor back for another message.
  if (*focus) {
    ImGui::SetKeyboardFocusHere();
    *focus = false;
  }
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
  bool send = ImGui::InputTextWithHint("##chat_edit", hint, edit, 256,
                                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                       emoji_input_callback);
  if (send) *focus = true;
  ImGui::SameLine(0, 8);
  if (ImGui::Button("Send", ImVec2(72, 0))) send = true;
  const char* typed = send ? chat_edit_take(edit) : nullptr;
  if (typed) {
    char text[1024];
    emoji_glyphs_to_text(typed, text);
    // A refused send leaves the typed text in the field for a retry; only a zero result clears it.
    if (src.send(src.user, text) != 0) set_text(s.netplay_status, sizeof s.netplay_status, failure);
    else edit[0] = '\0';
  }
  ImGui::PopID();
}

void ui_draw_lobby_chat(LauncherModel* m, const Theme* t, const NetplayInterface* api, bool in_tab) {
  LobbyState& s = lobby_state();
  if (!api->send_chat || !api->chat_line_count || !api->get_chat_line) {
    text_in(t->accent2, "CHAT");
    ImGui::Spacing();
    wrapped_in(t->text_muted, "This build does not have lobby chat.");
    return;
  }
  const ChatSource src{api->user, api->send_chat, api->chat_line_count, api->get_chat_line};
  ui_draw_chat_panel(m, t, src, "lobby_chat", in_tab ? nullptr : "CHAT", "Say hello — everyone in the room sees this.",
                  "Message the lobby…", "Chat is not available in this room.", s.chat_edit, &s.chat_seen,
                  &s.chat_focus);
}

// The room's side strip: the cartridges tab and the chat, the chat marked while another player's line is unread.
void ui_draw_lobby_side_tabs(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  bool unread = false;
  if (api->chat_line_count && api->get_chat_line) {
    const int n = api->chat_line_count(api->user);
    if (n < 1) {
      s.chat_seen = 0;
    } else {
      bool any = false, other = false;
      int newest = 0, newest_visible = 0;
      for (int i = 0; i < n; ++i) {
        ChatLine l{};
        if (!api->get_chat_line(api->user, i, &l)) continue;
        l.account_id[sizeof l.account_id - 1] = '\0';
        any = true;
        newest = l.serial;
        if (l.local || l.system) continue;
        other = true;
        if (!(l.account_id[0] && netplay_moderation_state(l.account_id) != 0)) newest_visible = l.serial;
      }
      // Serials that fall mean a new chat log. If the last newest was 40 and it is now 3, the old
      // seen value would hide the new lines, so it returns to 0.
      if (!any || newest < s.chat_latest) s.chat_seen = 0;
      s.chat_latest = newest;
      // Own, system and moderated lines never raise the dot, because they don't advance
      // newest_visible.
      unread = other && newest_visible > s.chat_seen;
    }
  }
  TabStripColors colors{};
  ui_card_colors(&colors, t);
  static const char* const kLabels[2] = {"Cartridges", "Chat"};
  const bool dots[2] = {false, unread};
  s.side_tab = ui_tab_strip("lobby_side_tabs", 2, s.side_tab, kLabels, dots, ImGui::GetContentRegionAvail().x, &colors, 8);
  ImGui::Dummy(ImVec2(0, t->spacing_y));
  if (s.side_tab == 1) ui_draw_lobby_chat(m, t, api, true);
  else room_cartridges_section(m, t, true);
}

}  // namespace lobby_ui
