// The LOBBIES page: online players, the lobby list and its footer.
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

namespace {

// Draws the lobby browser: a table of lobbies, with a panel of online players and a server chat
// when the host supports them and there is room, and a footer of actions. Data is pulled from the
// host's netplay interface on every frame, by index, after a poll; nothing drawn here is cached.
// Optional callbacks are tested before use, either at the call or by the flag that enables a whole
// panel. Selection, status text and open dialogs live in the shared lobby state, which the page
// and footer both change.
void ui_draw_online_players(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  const int count = api->online_player_count(api->user);
  text_in(t->accent2, "PLAYERS ONLINE");
  ImGui::SameLine();
  ImGui::TextColored(v4(t->text_muted), "%d", count);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Players on the lobby server for this game.");
  ImGui::Spacing();
  if (count < 1) text_in(t->text_muted, "Nobody else is online for this game.");
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
  if (count > 0 && ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < count; ++i) {
      OnlinePlayer o{};
      if (!api->get_online_player(api->user, i, &o)) continue;
      // The last byte of each text is forced to zero before use, so a host that fills a field
      // completely cannot make the readers run past it.
      o.name[63] = o.account_id[39] = o.lobby_name[63] = '\0';
      const int mod = o.account_id[0] ? netplay_moderation_state(o.account_id) : 0;
      // State 2 hides a player, though never the local one. Other nonzero states keep the row and
      // mark it "(ignored)". The test comes before the row is started, so a hidden player leaves
      // no blank line.
      if (mod == 2 && !o.is_local) continue;
      ImGui::TableNextRow(0, 26);
      ImGui::TableSetColumnIndex(0);
      // The row index keeps widget ids apart when two players have the same name.
      ImGui::PushID(i);
      o.region[3] = '\0';
      ui_flag_emoji(t, o.region);
      const std::string name = glyphs(o.name[0] ? o.name : "Player", 96);
      if (o.is_local) {
        text_in(t->accent2, name.c_str());
        ImGui::SameLine();
        text_in(t->text_muted, "(you)");
      } else {
        ImGui::TextUnformatted(name.c_str());
        ui_draw_player_menu(m, t, o.account_id, o.name, nullptr);
        if (mod) {
          ImGui::SameLine();
          text_in(t->text_muted, "(ignored)");
        }
      }
      ImGui::TableSetColumnIndex(1);
      if (o.in_lobby) {
        text_in(o.hosting ? t->good : t->text, o.hosting ? "Hosting" : "In lobby");
        if (o.lobby_name[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", glyphs(o.lobby_name, 128).c_str());
      } else {
        text_in(t->text_muted, "Browsing");
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // The style was pushed before the table test, so it is popped even when no table was drawn.
  ImGui::PopStyleVar();
}

}  // namespace

namespace lobby_ui {

void ui_draw_lobbies_page(LauncherModel* m, const Theme* t) {
  LobbyState& s = lobby_state();
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  // Mode 2 needs sign-in state 2. A host without sign_in_state counts as not signed in and is sent
  // to the sign-in page as well.
  if (s.lobby_mode == 2 && !(api->sign_in_state && api->sign_in_state(api->user) == 2)) {
    lobby_open_page(m, kPageSignIn);
    return;
  }
  ui_draw_view_size(m);
  // One-time setup. The configured server address is handed over here, ahead of the connect
  // request further down.
  if (lobby_network_first_read()) {
    netplay_settings_read(s.network);
    if (api->set_lobby_server_url && !s.network.lobby_url.empty())
      api->set_lobby_server_url(api->user, s.network.lobby_url.c_str());
    if (api->first_open_switch_b) api->first_open_switch_b(api->user, 1);
    if (api->first_open_switch_a) api->first_open_switch_a(api->user, 1);
    netplay_local_addresses(api, s.network, s.local_addresses);
  }
  const char* display = display_name_of(api);
  // Asks for a name only when neither the host nor the settings have one. The name_prompted flag
  // keeps the dialog from opening again on the next frame once it is closed.
  if (!*display && !m->settings.player_name[0] && !s.name_modal_open && !s.name_prompted) {
    s.name_prompted = true;
    set_text(s.name_edit, sizeof s.name_edit, m->settings.player_name);
    s.name_error[0] = '\0';
    s.name_modal_open = true;
  }
  if (!s.connect_requested) netplay_connect(m);
  // Polling comes before the launch, connection and list queries so that this frame shows what the
  // poll brought in.
  if (api->poll) api->poll(api->user);
  lobby_error_text(m);
  if (api->launch_pending && api->launch_pending(api->user)) netplay_launch(m);
  const bool connected = api->is_connected && api->is_connected(api->user);
  const bool connecting = api->is_connecting && api->is_connecting(api->user);
  // Compares just the ten letters of "Connecting", so whatever follows them does not matter. Only
  // a connecting message is cleared or turned into the failure text; other messages stay.
  if (connected && std::strncmp(s.netplay_status, "Connecting", 10) == 0) s.netplay_status[0] = '\0';
  else if (!connected && !connecting && s.connect_requested && std::strncmp(s.netplay_status, "Connecting", 10) == 0)
    set_text(s.netplay_status, sizeof s.netplay_status, "Could not reach lobby server.");

  const float page_w = ImGui::GetContentRegionAvail().x;
  // The panel takes 300 plus a gap of 20, so at the least width of 880 the lobby list still gets
  // 560. The two callbacks tested here are the ones ui_draw_online_players calls unchecked.
  const bool players_panel = s.lobby_mode != 1 && api->online_player_count && api->get_online_player && page_w >= 880;
  const bool server_chat = s.lobby_mode != 1 && api->send_server_chat && api->server_chat_line_count &&
                           api->get_server_chat_line && connected;
  const float avail_h = ImGui::GetContentRegionAvail().y;
  // ImGui takes a height of 0 as all that is left. With chat and enough room, the chat's 230 and
  // the spacing are held back: 600 available with an item spacing of 4 gives 600 - 230 - 10 - 2 =
  // 358.
  float list_h = 0;
  if (server_chat && avail_h > 430)
    list_h = avail_h - 230 - std::max(10.0f, 2 * ImGui::GetStyle().ItemSpacing.y) - 2;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("netplay_lobbies", ImVec2(players_panel ? page_w - 320 : 0, list_h), false);
  // Popped straight after the child begins, so the clear background applies to this child alone.
  ImGui::PopStyleColor();
  text_in(t->accent2, "LOBBIES");
  if (s.netplay_status[0]) text_in(t->warn, s.netplay_status);
  ImGui::Spacing();
  netplay_push_blocked(api);
  // The scope is set before the count is read, as it selects which lobbies the host should list: 1
  // for mode 1, otherwise 2.
  if (api->set_list_scope) api->set_list_scope(api->user, s.lobby_mode == 1 ? 1 : 2);
  const int n = api->lobby_count ? api->lobby_count(api->user) : 0;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    // Rows 32 high: the cell margins take 3 above and below, and the row's selectable leaves out its own spacing
    // so that it does not stretch the row.
    const float row_h = 32, inner = row_h - 2 * 3, text_pad = (inner - ImGui::GetFontSize()) / 2;
    const float select_h = std::max(1.0f, inner - ImGui::GetStyle().ItemSpacing.y);
    if (n < 1) {
      ImGui::TableNextRow(0, row_h);
      ImGui::TableSetColumnIndex(0);
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_pad);
      ImGui::TextUnformatted("No lobbies yet - host one.");
    }
    // Asked once for the whole table, since the answer does not depend on the row.
    const bool disc_ok = lobby_disc_rule(m, nullptr);
    for (int i = 0; i < n; ++i) {
      LobbyInfo info{};
      // A lobby that cannot be fetched is skipped, but i still counts it, so selected_lobby
      // remains the host's index and not a row number.
      if (!api->get_lobby || !api->get_lobby(api->user, i, &info)) continue;
      info.name[159] = '\0';
      ImGui::PushID(i);
      ImGui::TableNextRow(0, row_h);
      ImGui::TableSetColumnIndex(0);
      // Taken before the selectable moves the cursor; the cells of this row are centred from this
      // one value.
      const float y = ImGui::GetCursorPosY();
      // The selectable covers all columns, including the Join button's. Allowing overlap lets that
      // button still receive its own clicks.
      if (ImGui::Selectable("##lobby_row", s.selected_lobby == i,
                            ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                ImGuiSelectableFlags_AllowDoubleClick,
                            ImVec2(0, select_h))) {
        s.selected_lobby = i;
        s.netplay_status[0] = '\0';
        // The selectable also reports a double click, so the first click selects the row and the
        // second joins it.
        if (ImGui::IsMouseDoubleClicked(0)) netplay_join_selected(m);
      }
      const char* suffix = info.lobby_type == 1 && info.locked ? "  [VAR-Ivev] [locked]"
                           : info.locked                       ? "  [locked]"
                           : info.lobby_type == 1              ? "  [VAR-Ivev]"
                                                               : "";
      // Returns to the selectable's line so that the flag and name are drawn over it.
      ImGui::SameLine(0, 0);
      ImGui::SetCursorPosY(y + text_pad);
      info.region[3] = '\0';
      ui_flag_emoji(t, info.region);
      ImGui::Text("%s%s", info.name[0] ? info.name : "Unnamed lobby", suffix);
      ImGui::TableSetColumnIndex(1);
      ImGui::SetCursorPosY(y + text_pad);
      ImGui::Text("%d/%d", info.players, info.capacity);
      ImGui::TableSetColumnIndex(2);
      ImGui::SetCursorPosY(y + text_pad);
      if (info.spectators_allowed && info.spectator_capacity > 0) ImGui::Text("%d/%d", info.spectators, info.spectator_capacity);
      else text_in(t->text_muted, "No");
      ImGui::TableSetColumnIndex(3);
      ImGui::SetCursorPosY(y + text_pad);
      // A negative latency means there is no figure to show; an estimated one is muted and marked
      // with "~".
      if (info.latency_ms < 0) text_in(t->text_muted, "—");
      else if (info.latency_estimated) ImGui::TextColored(v4(t->text_muted), "~%d ms", info.latency_ms);
      else ImGui::Text("%d ms", info.latency_ms);
      ImGui::TableSetColumnIndex(4);
      // Centres the 64 by 24 button: (26 - 24) / 2 = 1 down, and with 80 free across, 8 from the
      // left.
      ImGui::SetCursorPosY(y + (inner - 24) / 2);
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 64) / 2);
      if (!disc_ok) ImGui::BeginDisabled();
      if (ImGui::Button("Join", ImVec2(64, 24))) {
        // The join call takes no index, so the row has to be selected first.
        s.selected_lobby = i;
        s.netplay_status[0] = '\0';
        netplay_join_selected(m);
      }
      if (!disc_ok) ImGui::EndDisabled();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  // ImGui wants EndChild whatever BeginChild returned, unlike tables and popups, which are ended
  // only when they opened.
  ImGui::EndChild();
  if (players_panel) {
    ImGui::SameLine(0, 20);
    ImGui::BeginChild("netplay_online", ImVec2(300, list_h), false);
    ui_draw_online_players(m, t, api);
    ImGui::EndChild();
  }
  if (server_chat) {
    // This height is the 230 held back in list_h; change both together.
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), false);
    const ChatSource src{api->user, api->send_server_chat, api->server_chat_line_count, api->get_server_chat_line};
    ui_draw_chat_panel(m, t, src, "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this — no history, only what is said while you are here.",
                    "Message everyone playing this game…", "Server chat is not available right now.",
                    s.server_chat_edit, &s.server_chat_seen, &s.server_chat_focus);
    ImGui::EndChild();
  }
}

}  // namespace lobby_ui

namespace {

bool ui_begin_netplay_footer_menu() {
  // When this returns true, the caller must end the popup.
  return ImGui::BeginPopup("##netplay_footer_menu", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
}

}  // namespace

namespace lobby_ui {

// The LOBBIES page's footer: host, network settings, refresh and Join Direct or automatch; one "Actions" menu
// when the row is narrow.
void draw_lobbies_footer(LauncherModel* m, const Theme* t, const NetplayInterface* api, float x, float y, float w,
                         float h) {
  // With no automatch callbacks the state falls back to 0, which leaves the button disabled with a
  // tip giving the reason.
  LobbyState& s = lobby_state();
  const bool supported = api->automatch_offered != nullptr;
  const bool offered = supported && api->automatch_offered(api->user);
  const int state = api->automatch_state ? api->automatch_state(api->user) : 0;
  // State 1 is waiting in the queue; 2 and 3 both mean a match offer is open.
  const bool queued = state == 1, offer_waiting = state == 2 || state == 3;
  const int waiting = queued && api->queue_waiting_count ? api->queue_waiting_count(api->user) : 0;
  char text[64], label[80];
  if (queued) {
    // A negative time is raised to 0. For example, 75 seconds is shown as 1:15.
    const int secs = api->queued_seconds ? std::max(0, api->queued_seconds(api->user)) : 0;
    std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", "Queued", secs / 60, secs % 60);
  } else {
    std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", "Automatch");
  }
  emoji_text_to_glyphs(text, label, sizeof label);
  // The first condition that fits wins, so missing support is reported ahead of anything about the
  // queue.
  const char* tip = !supported       ? "This build has no automatch support yet"
                    : !offered       ? "This lobby server does not offer automatch"
                    : offer_waiting  ? "Answer the match offer to continue"
                    : queued         ? (waiting > 0 ? "Others are waiting in this queue - click to leave"
                                                    : "Nobody else is waiting yet - click to leave")
                                     : "Queue for a match against anyone else waiting";
  // Stays enabled while queued, because the same button then leaves the queue. An open offer
  // disables it until it is answered.
  const bool automatch_on = offered && !offer_waiting;
  const auto open_network = [&] {
    // The dialog starts from the address the host is using now, or from empty text if it gives
    // none.
    const char* url = api->lobby_server_url ? api->lobby_server_url(api->user) : nullptr;
    s.network.lobby_url = url ? url : "";
    s.network_modal_open = true;
  };
  const auto open_direct = [&] {
    s.netplay_status[0] = '\0';
    s.join_direct_open = true;
  };
  const char* refresh_tip = "Reload server lobbies and rescan LAN/Direct IP";
  // The three left buttons end at 500 and the right one starts at w - 190, so at 708 there are
  // still 18 between them. Narrower rows use the menu below.
  if (w >= 708) {
    ImGui::SetCursorPos(ImVec2(x, y));
    if (ui_big_button("##np_host", "Host Lobby", 190, h, true, false)) netplay_host_default(m);
    ImGui::SetCursorPos(ImVec2(x + 200, y));
    if (ImGui::Button("Network Settings", ImVec2(170, h))) open_network();
    ImGui::SetCursorPos(ImVec2(x + 380, y));
    if (ImGui::Button("Refresh", ImVec2(120, h))) netplay_connect(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refresh_tip);
    ImGui::SetCursorPos(ImVec2(x + w - 190, y));
    if (s.lobby_mode == 1) {
      if (ImGui::Button("Join Direct", ImVec2(190, h))) open_direct();
      return;
    }
    if (ui_big_button("##np_automatch", label, 190, h, automatch_on, false)) netplay_automatch_join(m, queued);
    // Disabled items normally report no hover; the flag lets the tip explain why the button cannot
    // be used.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
    if (queued && t->text_muted.a > 0) {
      char line[32];
      std::snprintf(line, sizeof line, "%d waiting", waiting);
      const float tw = ImGui::CalcTextSize(line).x;
      // Centred under the button: a text 60 wide starts (190 - 60) / 2 = 65 from its left edge.
      ImGui::SetCursorPos(ImVec2(x + w - 190 + (190 - tw) / 2, y + h + 2));
      ImGui::TextColored(ImVec4(t->text_muted.r, t->text_muted.g, t->text_muted.b,
                                t->text_muted.a * ImGui::GetStyle().Alpha),
                         "%s", line);
    }
    return;
  }
  ImGui::SetCursorPos(ImVec2(x, y));
  // The popup is opened by the same id that ui_begin_netplay_footer_menu begins; the two strings
  // must match or the menu never appears.
  if (ImGui::Button("Actions##np_footer", ImVec2(160, h))) ImGui::OpenPopup("##netplay_footer_menu");
  if (!ui_begin_netplay_footer_menu()) return;
  ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
  if (ImGui::Selectable("Host Lobby")) netplay_host_default(m);
  if (ImGui::Selectable("Network Settings")) open_network();
  if (ImGui::Selectable("Refresh")) netplay_connect(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refresh_tip);
  if (s.lobby_mode == 1) {
    if (ImGui::Selectable("Join Direct")) open_direct();
  } else {
    // The label changes every second while queued, and ImGui normally derives an item's id from
    // its label, so a fixed id text is supplied.
    if (ImGui::Selectable(ui_fixed_id(label, "automatch").c_str(), false, automatch_on ? 0 : ImGuiSelectableFlags_Disabled))
      netplay_automatch_join(m, queued);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
  }
  ImGui::EndChild();
  ImGui::EndPopup();
}

}  // namespace lobby_ui
