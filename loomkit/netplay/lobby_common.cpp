// The lobby pages' shared helpers and the page, header and footer dispatch.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/lobby_pages.h"
#include "loomkit/netplay/lobby_ui.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"

using namespace lobby_ui;

namespace lobby_ui {

void netplay_select_game_image(LauncherModel* m) {
  const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  char title[64];
  std::snprintf(title, sizeof title, "Select %s", noun);
  const bool own = m->host.file_patterns != nullptr;
  const int count = own ? m->host.file_pattern_count : (m->profile ? m->profile->file_pattern_count : 0);
  const char* const* patterns = own ? static_cast<const char* const*>(m->host.file_patterns)
                                    : (m->profile ? m->profile->file_patterns : nullptr);
  const char* description = m->host.file_filter_text ? m->host.file_filter_text
                                                     : (m->profile ? m->profile->file_filter_text : nullptr);
  picker_open_game_file(m, title, patterns, count, description, 0);
}

bool psx_room(const LauncherModel* m) {
  return m->profile && m->profile->key && std::strcmp(m->profile->key, "psx") == 0;
}

// This machine's slot-1 memory card is switched on and names a file that can be read.
bool slot1_card_usable(const LauncherModel* m) {
  return m->settings.card_enabled[0] > 0 && launcher_regular_file_readable(m->settings.card_path[0]);
}

// Sign-in is offered: the interface has its three sign-in slots and says it is available.
bool sign_in_offered(const NetplayInterface* api) {
  return api && api->sign_in_available && api->start_sign_in && api->sign_in_state &&
         api->sign_in_available(api->user);
}

int sign_in_state_of(const NetplayInterface* api) { return sign_in_offered(api) ? api->sign_in_state(api->user) : 0; }

bool signed_in(const NetplayInterface* api) { return sign_in_state_of(api) == 2; }

const char* display_name_of(const NetplayInterface* api) {
  if (!signed_in(api) || !api->display_name) return "";
  const char* d = api->display_name(api->user);
  return d ? d : "";
}

const char* sign_in_error_of(const NetplayInterface* api) {
  const char* e = api && api->sign_in_error ? api->sign_in_error(api->user) : nullptr;
  return e ? e : "";
}

// The lobby's own view size, when the host offers more than one.
void ui_draw_view_size(LauncherModel* m) {
  const int count = m->host.netplay_view_count;
  const char* const* names = static_cast<const char* const*>(m->host.netplay_view_sizes);
  if (!names || count < 2) return;
  int& current = m->settings.netplay_view_size;
  const char* shown = current >= 0 && current < count && names[current] ? names[current] : "";
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("Your display##netplay_view", shown)) {
    for (int i = 0; i < count; ++i) {
      ImGui::PushID(i);
      if (ui_list_item(names[i] ? names[i] : "", i == current)) current = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
  ImGui::Spacing();
}

}  // namespace lobby_ui

const char* chat_edit_take(char* edit) {
  const char* p = edit;
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return nullptr;  // only blanks: nothing is sent and the field keeps them
  size_t len = std::strlen(edit);
  while (len > 0 && (edit[len - 1] == ' ' || edit[len - 1] == '\t')) edit[--len] = '\0';
  return p;
}

void lobby_draw_page(LauncherModel* m, const Theme* t) {
  const NetplayInterface* api = lobby_api(m);
  // Without the host's netplay interface only the mode page has something to show; the others say why not.
  if (!api && m->page != kPageNetplayMode) {
    text_in(t->text_muted, kNoOnlinePlay);
    return;
  }
  switch (m->page) {
    case kPageNetplayMode: ui_draw_netplay_mode_page(m, t); break;
    case kPageSignIn: if (api) ui_draw_sign_in_page(m, t); break;
    case kPageLobbies: ui_draw_lobbies_page(m, t); break;
    case kPageLobbyRoom: ui_draw_lobby_room(m, t); break;
    default: break;
  }
  if (!api) return;
  ui_modal_player_name(m, t, api);
  ui_modal_host_lobby(m, t, api);
  ui_modal_join_lobby(m, t, api);
  ui_modal_join_direct(m, t);
  ui_modal_automatch(m, t, api);
  ui_modal_network_settings(m, t, api);
  lobby_draw_moderation_modals(m, t);
}

namespace {

// The name shown on the netplay pages' name button: the signed-in account's, else the settings'.
const char* netplay_player_name(const LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (api && api->sign_in_state && api->display_name && api->sign_in_state(api->user) == 2) {
    const char* account = api->display_name(api->user);
    if (account && *account) return account;
  }
  return m->settings.player_name;
}

void player_name_button(LauncherModel* m) {
  const char* name = netplay_player_name(m);
  char label[96];
  emoji_text_to_glyphs(*name ? name : "Set player name", label, sizeof label);
  ImGui::PushID("np_player_name");
  const bool pressed = ImGui::Button(ui_fixed_id(label, "name").c_str(), ImVec2(170, 34));
  ImGui::PopID();
  if (pressed) {
    LobbyState& s = lobby_state();
    std::snprintf(s.name_edit, sizeof s.name_edit, "%s", name);
    s.name_modal_open = true;
  }
}

}  // namespace

bool lobby_draw_header(LauncherModel* m, float right, float header_top) {
  if (m->page == kPageLobbyRoom) {
    // The room's label stands where "< Back" would.
    const float w = std::ceil(ImGui::CalcTextSize("LOBBY").x);
    ImGui::SetCursorPosX(right - w);
    ImGui::SetCursorPosY(header_top + 6 + (34 - ImGui::GetFontSize()) / 2);
    ImGui::TextColored(v4(launcher_current_theme()->accent2), "LOBBY");
    return true;
  }
  if ((m->page == kPageLobbies || m->page == kPageNetplayMode) && lobby_api(m)) {
    // The player-name button stands left of "< Back" on the lobby list and the netplay mode page.
    ImGui::SetCursorPosX(right - 110 - 170 - 6);
    player_name_button(m);
    ImGui::SetCursorPosY(header_top + 6);
  }
  return false;
}

void lobby_back(LauncherModel* m) {
  if (m->page == kPageLobbies || m->page == kPageSignIn) lobby_open_page(m, kPageNetplayMode);
  else lobby_leave_flow(m);
}

void lobby_draw_footer(LauncherModel* m, const Theme* t, float x, float y, float w, float h) {
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  if (m->page == kPageHome || m->page == kPageSettings || m->page == kPageControllerConfig) {
    if (m->host.in_game) return;  // QUIT GAME stands there
    ImGui::SetCursorPos(ImVec2(x + w - 392, y));
    if (ImGui::Button("NETPLAY", ImVec2(170, h))) lobby_open_page(m, kPageNetplayMode);
    return;
  }
  if (m->page == kPageLobbies) {
    draw_lobbies_footer(m, t, api, x, y, w, h);
    return;
  }
  if (m->page == kPageLobbyRoom) ui_draw_lobby_room_footer(m, t, x, y, h, w);
}
