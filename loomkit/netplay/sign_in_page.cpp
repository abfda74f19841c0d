// The sign-in page and the sign-in block of the Player Name modal.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/lobby_pages.h"
#include "loomkit/netplay/lobby_ui.h"
#include "loomkit/shell/shell.h"

using namespace lobby_ui;

namespace lobby_ui {

// Draws the full sign-in page and the smaller sign-in block of the name modal, both driven by the
// number sign_in_state returns. Neither keeps a copy of that number between frames: 2 is treated
// as signed in, 1 as waiting for the browser, and 3 as a failure whose text can be shown. The page
// polls the interface before reading the state and leaves for the lobby list on 2. The block does
// not poll and reports the result to its caller instead.
void ui_draw_sign_in_page(LauncherModel* m, const Theme* t) {
  LobbyState& s = lobby_state();
  const NetplayInterface* api = lobby_api(m);
  if (api->poll) api->poll(api->user);
  if (api->sign_in_state && api->sign_in_state(api->user) == 2) {
    s.lobby_mode = 2;
    s.connect_requested = false;
    set_text(s.netplay_status, sizeof s.netplay_status, "Connecting to lobby server…");
    lobby_open_page(m, kPageLobbies);
    return;
  }
  text_in(t->accent2, "SIGN IN");
  text_in(t->text,
          "Signing in with Discord gives you a name that is yours across sessions and devices, on this server and "
          "any other that uses it.");
  wrapped_in(t->text_muted,
             "Online play on this server needs an account. LAN and Direct IP do not — go back and pick those to "
             "play without signing in.");
  ImGui::Dummy(ImVec2(0, 16));
  // An interface without sign_in_state counts as state 0 and gets the plain sign-in button.
  const int state = api->sign_in_state ? api->sign_in_state(api->user) : 0;
  if (state == 1) {
    // Zero means no wait is being timed, so the clock is stamped only on the first waiting frame.
    // A wait first seen at 100 s brings up the retry button once the clock passes 110 s.
    if (s.sign_in_wait_start == 0) s.sign_in_wait_start = launcher_ui_seconds();
    text_in(t->accent2, "Waiting for Discord…");
    wrapped_in(t->text_muted,
               "Finish signing in on the page that opened in your browser. This screen will move on by itself.", 640);
    if (launcher_ui_seconds() - s.sign_in_wait_start > 10) {
      wrapped_in(t->text_muted,
                 "Still waiting. If the browser never opened, or you closed the page, start again:", 640);
      if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36)) && api->start_sign_in) {
        // A fresh stamp hides the retry button for another ten seconds.
        s.sign_in_wait_start = launcher_ui_seconds();
        api->start_sign_in(api->user);
      }
    }
  } else {
    // Without this reset a later wait would inherit the old stamp and could offer the retry at
    // once.
    s.sign_in_wait_start = 0;
    if (ImGui::Button("Sign in with Discord", ImVec2(240, 40)) && api->start_sign_in) api->start_sign_in(api->user);
    const char* e = sign_in_error_of(api);
    if (state == 3 && *e) wrapped_in(t->warn, e);
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button("Back", ImVec2(120, 34))) lobby_open_page(m, kPageNetplayMode);
}

// The sign-in part of the Player Name modal; true when signed in.
bool ui_draw_sign_in_block(const Theme* t, const NetplayInterface* api) {
  // The calls to sign_in_state and start_sign_in below have no null check of their own and rely on
  // this test.
  if (!sign_in_offered(api)) return false;
  LobbyState& s = lobby_state();
  // Read once, so the return value matches the branch drawn: the frame in which Sign out is
  // pressed still returns true.
  const int state = api->sign_in_state(api->user);
  if (state == 2) {
    text_in(t->text_muted, "Signed in as");
    ImGui::SameLine();
    const char* d = display_name_of(api);
    text_in(t->good, glyphs(*d ? d : "Signed in", 128).c_str());
    const char* handle = api->account_handle ? api->account_handle(api->user) : nullptr;
    if (handle && *handle) {
      ImGui::SameLine();
      ImGui::TextColored(v4(t->text_muted), "@%s", handle);
    }
    if (ImGui::Button("Sign out", ImVec2(120, 0))) {
      if (api->sign_out) api->sign_out(api->user);
      s.name_error[0] = '\0';
    }
  } else if (state == 1) {
    text_in(t->accent2, "Waiting for Discord…");
    wrapped_in(t->text_muted, "Finish signing in on the page that opened in your browser, then come back here.", 360);
  } else {
    wrapped_in(t->text,
               "Sign in with Discord so your name is yours across sessions. Online play requires sign-in; LAN does "
               "not.",
               360);
    if (ImGui::Button("Sign in with Discord", ImVec2(200, 0))) {
      // A nonzero result means the sign-in did not start. The interface's own error text then goes
      // to name_error, or a fixed sentence when that text is empty.
      if (api->start_sign_in(api->user) != 0) {
        const char* e = sign_in_error_of(api);
        set_text(s.name_error, sizeof s.name_error, *e ? e : "Could not start the sign-in.");
      } else {
        s.name_error[0] = '\0';
      }
    }
    const char* e = sign_in_error_of(api);
    if (state == 3 && *e) wrapped_in(t->warn, e, 360);
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  return state == 2;
}

}  // namespace lobby_ui
