// The NETPLAY mode page: local or online play.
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

// The card is an invisible button with a rectangle and two texts painted over its area. The button
// alone takes input, and the result is true just on the frame of a click while the card is
// enabled.
bool ui_mode_card(const Theme* t, const char* id, const char* title, const char* description, float width, bool primary,
               bool enabled) {
  ImGui::PushID(id);
  // Saved before the button moves the cursor, because the rectangle and both texts are placed from
  // this corner.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
  // Focus lights the card as well as hover, so keyboard and gamepad navigation show where they
  // are.
  const bool lit = enabled && (ImGui::IsItemHovered() || ImGui::IsItemFocused());
  if (!enabled) ImGui::EndDisabled();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + width, p.y + 150);
  dl->AddRectFilled(p, q, ui_color(lit ? t->panel_hovered : t->panel), 10);
  if (lit) dl->AddRect(p, q, ui_color(primary ? t->accent : t->focus_ring), 10, 0, 2);
  else dl->AddRect(p, q, ui_color(t->border), 10, 0, 1);
  const float alpha = enabled ? 1.0f : 0.5f;
  dl->AddText(ImVec2(p.x + 20, p.y + 18), ui_color(primary ? t->accent2 : t->text, alpha), title);
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50), ui_color(t->text_muted, alpha),
              description, nullptr, width - 48);
  ImGui::PopID();
  // ImGui has already added its item spacing below the button, so subtracting it here ends the gap
  // 14 pixels under the card.
  ImGui::Dummy(ImVec2(0, 14 - ImGui::GetStyle().ItemSpacing.y));
  return clicked && enabled;
}

}  // namespace

namespace lobby_ui {

// Polls the netplay interface before reading the sign-in state, so the cards and the status line
// below them show the result of this frame's poll.
void ui_draw_netplay_mode_page(LauncherModel* m, const Theme* t) {
  LobbyState& s = lobby_state();
  const NetplayInterface* api = lobby_api(m);
  ui_draw_view_size(m);
  if (api && api->poll) api->poll(api->user);
  const float w = ImGui::GetContentRegionAvail().x;
  // Narrow windows split the width: at 630 each card is 300 wide, and 300 + 24 + 300 = 624 still
  // fits.
  const float card = w > 900 ? 420 : (w - 30) / 2;
  text_in(t->accent2, "NETPLAY");
  wrapped_in(t->text_muted, "How do you want to play? You can change this any time by coming back here.",
             std::min(760.0f, w));
  ImGui::Dummy(ImVec2(0, 18));
  // Kept so the second card can go beside the first, since drawing the first leaves the cursor
  // below it.
  const float top = ImGui::GetCursorPosY();
  const float x0 = ImGui::GetCursorPosX();
  if (ui_mode_card(t, "lan", "LAN / Direct IP",
                "Play with someone on your network, or connect straight to an address they give you. No account, "
                "no lobby server.",
                card, false, true)) {
    s.lobby_mode = 1;
    s.connect_requested = false;
    s.netplay_status[0] = '\0';
    lobby_open_page(m, kPageLobbies);
  }
  ImGui::SetCursorPos(ImVec2(x0 + card + 24, top));
  const bool offered = sign_in_offered(api);
  const int state = sign_in_state_of(api);
  // A saved sign-in being checked holds the online card back for its first five seconds.
  if (state == 1) {
    // Zero means no check is running, so the start time is stamped once, on the first frame of
    // state 1.
    if (s.sign_in_check_start == 0) s.sign_in_check_start = launcher_ui_seconds();
  } else {
    s.sign_in_check_start = 0;
  }
  const bool checking = s.sign_in_check_start != 0;
  // A check that began at 100 s holds the card until 105 s. After that the card can be clicked
  // although the check still runs.
  const bool holding = checking && launcher_ui_seconds() - s.sign_in_check_start < 5;
  const bool online = api && api->connect_server;
  const char* text = !online   ? kNoOnlinePlay
                     : holding ? "Checking your saved sign-in…"
                     : offered ? "Find players on the lobby server. Sign in with Discord so your name is yours "
                                 "across sessions."
                               : "Online play requires Discord sign-in. Sign-in is currently unavailable.";
  if (ui_mode_card(t, "online", "Online Netplay", text, card, true, online && !holding)) {
    // The card reports clicks only while online is true, which already proves api is not null.
    // State 2 goes straight to the lobby list, and other states go to the sign-in page.
    if (api->sign_in_state && api->sign_in_state(api->user) == 2) {
      s.lobby_mode = 2;
      s.connect_requested = false;
      set_text(s.netplay_status, sizeof s.netplay_status, "Connecting to lobby server…");
      lobby_open_page(m, kPageLobbies);
    } else {
      lobby_open_page(m, kPageSignIn);
    }
  }
  // The cards are 150 high, so the status line starts 40 pixels below them.
  ImGui::SetCursorPos(ImVec2(x0, top + 190));
  if (state == 2) {
    text_in(t->text_muted, "Signed in as");
    ImGui::SameLine();
    text_in(t->good, glyphs(display_name_of(api), 128).c_str());
  } else if (checking) {
    text_in(t->text_muted, holding ? "Checking your saved sign-in…"
                                   : "Still checking your saved sign-in. Online play requires sign-in.");
  } else if (state == 3) {
    const char* e = sign_in_error_of(api);
    char line[320];
    // The dash is printed only when there is an error text to follow it.
    std::snprintf(line, sizeof line, "Not signed in%s%s", *e ? " — " : "", e);
    wrapped_in(t->warn, line, 760);
  }
}

}  // namespace lobby_ui
