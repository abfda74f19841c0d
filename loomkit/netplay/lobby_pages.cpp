// The netplay pages: mode choice, sign-in, lobbies, the room with its seat tables, chat and settings, their
// modals and footers.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "loomkit/content/cartridge_library.h"
#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/lobby_ui.h"
#include "loomkit/shell/shell_private.h"

using namespace lobby_ui;

namespace {

// Shown on the online card when the interface cannot connect to a server, and by lobby_draw_page
// in place of a page that needs the interface.
constexpr const char* kNoOnlinePlay = "Online play is not available in this build.";

// Opens the file picker for the player's own copy of the game. The host's file patterns take
// precedence over the profile's, and with neither the picker gets a count of 0 and a null list.
void netplay_select_game_image(LauncherModel* m) {
  const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  char title[64];
  std::snprintf(title, sizeof title, "Select %s", noun);
  // One flag chooses both the pattern list and its count. Taking them from different sources could
  // make the picker read past the end of the shorter list.
  const bool own = m->host.file_patterns != nullptr;
  const int count = own ? m->host.file_pattern_count : (m->profile ? m->profile->file_pattern_count : 0);
  const char* const* patterns = own ? static_cast<const char* const*>(m->host.file_patterns)
                                    : (m->profile ? m->profile->file_patterns : nullptr);
  // Chosen separately from the patterns, so a host can supply its own wording and still use the
  // profile's patterns, or the other way round.
  const char* description = m->host.file_filter_text ? m->host.file_filter_text
                                                     : (m->profile ? m->profile->file_filter_text : nullptr);
  picker_open_game_file(m, title, patterns, count, description, 0);
}

// Gates the memory-card, BIOS and multitap parts of the room. A missing profile or key counts as
// "not psx", and the comparison is exact and case-sensitive.
bool psx_room(const LauncherModel* m) {
  return m->profile && m->profile->key && std::strcmp(m->profile->key, "psx") == 0;
}

// This machine's slot-1 memory card is switched on and names a file that can be read.
bool slot1_card_usable(const LauncherModel* m) {
  return m->settings.card_enabled[0] > 0 && launcher_regular_file_readable(m->settings.card_path[0]);
}

// Sign-in is offered: the interface has its three sign-in slots and says it is available.
bool sign_in_offered(const NetplayInterface* api) {
  // The slots are tested before sign_in_available is called. Code that has seen this return true
  // may call these three slots without testing them again, and ui_draw_sign_in_block relies on
  // that for start_sign_in and sign_in_state.
  return api && api->sign_in_available && api->start_sign_in && api->sign_in_state &&
         api->sign_in_available(api->user);
}
// Gives 0 when sign-in is not offered. The pages treat 1 as a sign-in still in progress, 2 as
// signed in and 3 as failed, with a text available from sign_in_error_of.
int sign_in_state_of(const NetplayInterface* api) { return sign_in_offered(api) ? api->sign_in_state(api->user) : 0; }
bool signed_in(const NetplayInterface* api) { return sign_in_state_of(api) == 2; }
// Gives an empty string instead of null when the player is signed out, the slot is missing or the
// interface has no name. Callers can therefore test the first character and pass the result on as
// a C string.
const char* display_name_of(const NetplayInterface* api) {
  if (!signed_in(api) || !api->display_name) return "";
  const char* d = api->display_name(api->user);
  return d ? d : "";
}
// Null becomes an empty string here too, so callers test *e before showing it. A text can be
// present outside the failed state, which is why they also check for state 3.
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
  // A stored index outside the list, or a null name, gives a blank preview. The setting itself is
  // left alone until the player picks an entry.
  const char* shown = current >= 0 && current < count && names[current] ? names[current] : "";
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("Your display##netplay_view", shown)) {
    for (int i = 0; i < count; ++i) {
      // The index keeps entries apart when two names are equal or a name is null and becomes an
      // empty label; ImGui would otherwise derive the same ID for them.
      ImGui::PushID(i);
      if (ImGui::Selectable(names[i] ? names[i] : "", i == current)) current = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
  ImGui::Spacing();
}

// ---- mode and sign-in ----

bool ui_mode_card(const Theme* t, const char* id, const char* title, const char* description, float width, bool primary,
               bool enabled) {
  ImGui::PushID(id);
  // The top-left corner must be taken before the button is submitted, because that moves the
  // cursor. The invisible button supplies click, hover and focus, and the visible card is then
  // painted over its rectangle by hand.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
  // Focus counts like hovering, so a player moving by keyboard or gamepad sees which card is
  // selected.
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
  // The cursor already stands one item spacing below the card, so the filler takes what is left of
  // 14 pixels. It ends 14 pixels below the card whatever spacing the style uses.
  ImGui::Dummy(ImVec2(0, 14 - ImGui::GetStyle().ItemSpacing.y));
  return clicked && enabled;
}

// Draws even without a netplay interface: the LAN card stays active and the online card explains
// why it is not. Choosing a card sets lobby_mode, 1 for LAN and 2 for online, which the lobbies
// page and its footer read to decide what to list and which buttons to show.
void ui_draw_netplay_mode_page(LauncherModel* m, const Theme* t) {
  LobbyState& s = lobby_state();
  const NetplayInterface* api = lobby_api(m);
  ui_draw_view_size(m);
  // Polled before the sign-in state is read, so a check that has just finished shows in this
  // frame.
  if (api && api->poll) api->poll(api->user);
  const float w = ImGui::GetContentRegionAvail().x;
  // On a narrow page the two cards share the width. At 800 each is 385 wide, and with the gap of
  // 24 they take 794. Above 900 they stay at 420 and take 864.
  const float card = w > 900 ? 420 : (w - 30) / 2;
  text_in(t->accent2, "NETPLAY");
  wrapped_in(t->text_muted, "How do you want to play? You can change this any time by coming back here.",
             std::min(760.0f, w));
  ImGui::Dummy(ImVec2(0, 18));
  const float top = ImGui::GetCursorPosY();
  const float x0 = ImGui::GetCursorPosX();
  if (ui_mode_card(t, "lan", "LAN / Direct IP",
                "Play with someone on your network, or connect straight to an address they give you. No account, "
                "no lobby server.",
                card, false, true)) {
    s.lobby_mode = 1;
    // The lobbies page connects when it finds this flag false. Clearing it on entry makes a change
    // of mode start a new connection attempt.
    s.connect_requested = false;
    s.netplay_status[0] = '\0';
    lobby_open_page(m, kPageLobbies);
  }
  ImGui::SetCursorPos(ImVec2(x0 + card + 24, top));
  const bool offered = sign_in_offered(api);
  const int state = sign_in_state_of(api);
  // A saved sign-in being checked holds the online card back for its first five seconds.
  if (state == 1) {
    // Zero means that no check is running, so the time is stored once, on the first frame in state
    // 1. Storing it on each frame would keep the hold below from ending.
    if (s.sign_in_check_start == 0) s.sign_in_check_start = ImGui::GetTime();
  } else {
    s.sign_in_check_start = 0;
  }
  const bool checking = s.sign_in_check_start != 0;
  // A check first seen at 12.0 seconds keeps the card inactive until 17.0. After that the card can
  // be pressed although the check may still be running, so a slow answer does not lock the player
  // out.
  const bool holding = checking && ImGui::GetTime() - s.sign_in_check_start < 5;
  const bool online = api && api->connect_server;
  // The order matters: a build without online play says so first, then a running check is
  // reported, and then whether sign-in is available.
  const char* text = !online   ? kNoOnlinePlay
                     : holding ? "Checking your saved sign-in…"
                     : offered ? "Find players on the lobby server. Sign in with Discord so your name is yours "
                                 "across sessions."
                               : "Online play requires Discord sign-in. Sign-in is currently unavailable.";
  if (ui_mode_card(t, "online", "Online Netplay", text, card, true, online && !holding)) {
    // api is not null here. ui_mode_card reports a click just for an enabled card, and enabling
    // this one required online, which includes the null test.
    if (api->sign_in_state && api->sign_in_state(api->user) == 2) {
      s.lobby_mode = 2;
      s.connect_requested = false;
      set_text(s.netplay_status, sizeof s.netplay_status, "Connecting to lobby server…");
      lobby_open_page(m, kPageLobbies);
    } else {
      // Without a finished sign-in the lobby mode is left alone. The sign-in page sets it once the
      // account is confirmed.
      lobby_open_page(m, kPageSignIn);
    }
  }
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
    std::snprintf(line, sizeof line, "Not signed in%s%s", *e ? " — " : "", e);
    wrapped_in(t->warn, line, 760);
  }
}

// Waits for a sign-in that finishes in the browser, polling on each frame and moving on by itself.
// It uses api without a null test, because lobby_draw_page calls it only with an interface
// present.
void ui_draw_sign_in_page(LauncherModel* m, const Theme* t) {
  LobbyState& s = lobby_state();
  const NetplayInterface* api = lobby_api(m);
  if (api->poll) api->poll(api->user);
  // The same entry steps as on the online card: mode 2, a new connection request and a
  // "Connecting" status. Returning at once keeps this page from drawing after another one has been
  // opened.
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
  const int state = api->sign_in_state ? api->sign_in_state(api->user) : 0;
  if (state == 1) {
    // Starts the waiting clock on the first frame in state 1; zero means that it is not running.
    // The other branch resets it, so a later attempt gets its full ten seconds before the retry is
    // offered.
    if (s.sign_in_wait_start == 0) s.sign_in_wait_start = ImGui::GetTime();
    text_in(t->accent2, "Waiting for Discord…");
    wrapped_in(t->text_muted,
               "Finish signing in on the page that opened in your browser. This screen will move on by itself.", 640);
    if (ImGui::GetTime() - s.sign_in_wait_start > 10) {
      wrapped_in(t->text_muted,
                 "Still waiting. If the browser never opened, or you closed the page, start again:", 640);
      if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36)) && api->start_sign_in) {
        // Restarting the clock hides the retry button for another ten seconds, which keeps
        // impatient clicks from opening one sign-in page after another.
        s.sign_in_wait_start = ImGui::GetTime();
        api->start_sign_in(api->user);
      }
    }
  } else {
    s.sign_in_wait_start = 0;
    if (ImGui::Button("Sign in with Discord", ImVec2(240, 40)) && api->start_sign_in) api->start_sign_in(api->user);
    const char* e = sign_in_error_of(api);
    // The error is tied to state 3, so a text left over from an earlier attempt does not show
    // beside a button that has not been pressed.
    if (state == 3 && *e) wrapped_in(t->warn, e);
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button("Back", ImVec2(120, 34))) lobby_open_page(m, kPageNetplayMode);
}

// The sign-in part of the Player Name modal; true when signed in.
bool ui_draw_sign_in_block(const Theme* t, const NetplayInterface* api) {
  // With sign-in not offered the block draws nothing, not even its separator, and the modal treats
  // the name as a local one.
  if (!sign_in_offered(api)) return false;
  LobbyState& s = lobby_state();
  const int state = api->sign_in_state(api->user);
  if (state == 2) {
    text_in(t->text_muted, "Signed in as");
    ImGui::SameLine();
    const char* d = display_name_of(api);
    // An account without a display name still gets a visible confirmation in place of an empty
    // line.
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
      // A nonzero result means that the sign-in could not even be started. The reason goes into
      // name_error, which the Player Name modal draws under its field; a successful start clears
      // it.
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
  // Reports the state read before the buttons were drawn, so the caller's frame agrees with what
  // is on the screen even when "Sign out" was just pressed.
  return state == 2;
}

// ---- chat ----

struct ChatSource {
  // Passed back as the first argument of the three functions below. The source lets one panel
  // serve both the room chat and the server chat.
  void* user;
  // Returns 0 when the message was accepted. Another value makes the panel show its failure text
  // and keep what was typed.
  int (*send)(void*, const char*);
  int (*count)(void*);
  // Fills in the line at an index below count. Zero means that there is nothing to show for it,
  // and the panel skips it.
  int (*get)(void*, int, ChatLine*);
};

// Draws the log, then the input line, and sends what was typed. The caller owns the state behind
// the pointers: edit is the text being typed, seen the serial of the last line drawn, and focus a
// request to put the cursor back in the field. Room chat and server chat pass separate sets, so a
// draft in one does not appear in the other.
void ui_draw_chat_panel(LauncherModel* m, const Theme* t, const ChatSource& src, const char* id, const char* title,
                     const char* empty, const char* hint, const char* failure, char* edit, int32_t* seen,
                     bool* focus) {
  LobbyState& s = lobby_state();
  ImGui::PushID(id);
  if (title) {
    text_in(t->accent2, title);
    ImGui::Spacing();
  }
  const float line = ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y;
  // The log takes the height left above the input line and a margin of 10, but at least 80 so that
  // it stays readable. With 320 available and an input line of 30 it becomes 280.
  const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - line - 10);
  ImGui::BeginChild("##chat_log", ImVec2(0, h), true);
  ImGui::PushTextWrapPos(0);
  const int n = src.count(src.user);
  int newest = *seen;
  if (n < 1) text_in(t->text_muted, empty);
  for (int i = 0; i < n; ++i) {
    ChatLine l{};
    if (!src.get(src.user, i, &l)) continue;
    // The texts come in fixed arrays and are used as C strings below, so the last byte of each is
    // forced to zero before the first read.
    l.sender[63] = l.text[255] = l.account_id[39] = l.message_id[39] = '\0';
    // Recorded before the ignored players are filtered out, so a hidden line counts as seen and
    // does not cause a scroll on each later frame.
    newest = l.serial;
    if (l.system) {
      text_in(t->text_muted, glyphs(l.text, 640).c_str());
      continue;
    }
    // Lines of a player with a nonzero moderation state are left out. The player's own lines and
    // lines without an account id are shown regardless, as there is nobody to look up for them.
    if (!l.local && l.account_id[0] && netplay_moderation_state(l.account_id) != 0) continue;
    ImGui::PushID(i);
    text_in(l.local ? t->good : t->accent, glyphs(l.sender[0] ? l.sender : "?", 128).c_str());
    if (!l.local) ui_draw_player_menu(m, t, l.account_id, l.sender, l.message_id);
    ImGui::SameLine(0, 6);
    ImGui::TextUnformatted(glyphs(l.text, 640).c_str());
    ImGui::PopID();
  }
  ImGui::PopTextWrapPos();
  // Scrolls to the bottom only when the newest serial has changed, so a player reading older lines
  // is not pulled down on each frame. It must happen before EndChild, while the log is still the
  // current window.
  if (newest != *seen) {
    ImGui::SetScrollHereY(1.0f);
    *seen = newest;
  }
  ImGui::EndChild();
  // Set when Return sent a message, since ImGui drops focus from the field at that point.
  // SetKeyboardFocusHere acts on the next widget, so it has to stay in front of the input field.
  if (*focus) {
    ImGui::SetKeyboardFocusHere();
    *focus = false;
  }
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
  // The size 256 is fixed here and not passed in, so the buffer behind edit must have at least
  // that many bytes.
  bool send = ImGui::InputTextWithHint("##chat_edit", hint, edit, 256,
                                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                       emoji_input_callback);
  if (send) *focus = true;
  ImGui::SameLine(0, 8);
  if (ImGui::Button("Send", ImVec2(72, 0))) send = true;
  // Null both when nothing was sent and when the text was blank. Otherwise it points into edit, so
  // it must be used before edit is cleared.
  const char* typed = send ? chat_edit_take(edit) : nullptr;
  if (typed) {
    char text[1024];
    emoji_glyphs_to_text(typed, text);
    // The glyphs used while typing are turned into plain text before sending. The field is emptied
    // only when the send succeeds, so a refused message stays there for another try.
    if (src.send(src.user, text) != 0) set_text(s.netplay_status, sizeof s.netplay_status, failure);
    else edit[0] = '\0';
  }
  ImGui::PopID();
}

void ui_draw_lobby_chat(LauncherModel* m, const Theme* t, const NetplayInterface* api, bool in_tab) {
  LobbyState& s = lobby_state();
  // The three slots are needed together: without one of them the panel could list lines but not
  // send, or send blindly. The whole chat is replaced by a note instead.
  if (!api->send_chat || !api->chat_line_count || !api->get_chat_line) {
    text_in(t->accent2, "CHAT");
    ImGui::Spacing();
    wrapped_in(t->text_muted, "This build does not have lobby chat.");
    return;
  }
  const ChatSource src{api->user, api->send_chat, api->chat_line_count, api->get_chat_line};
  // In a tab the title is left out, because the tab's own label already says "Chat".
  ui_draw_chat_panel(m, t, src, "lobby_chat", in_tab ? nullptr : "CHAT", "Say hello — everyone in the room sees this.",
                  "Message the lobby…", "Chat is not available in this room.", s.chat_edit, &s.chat_seen,
                  &s.chat_focus);
}

// The room's side strip: the cartridges tab and the chat, the chat marked while another player's line is unread.
void ui_draw_lobby_side_tabs(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  // Worked out from the log on each frame, before the tabs are drawn, and therefore also while the
  // cartridges tab hides the chat. ui_draw_chat_panel moves chat_seen forward, so opening the Chat
  // tab is what clears the mark.
  bool unread = false;
  if (api->chat_line_count && api->get_chat_line) {
    const int n = api->chat_line_count(api->user);
    if (n < 1) {
      // An empty log belongs to a room where nothing has been said yet. The reset makes low
      // serials count as unread there, even if the last room had reached high ones.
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
        // The player's own lines and system lines advance newest but do not ask for attention.
        if (l.local || l.system) continue;
        other = true;
        // Ignored players are left out of the comparison, so the mark does not announce a line
        // that the panel will not show.
        if (!(l.account_id[0] && netplay_moderation_state(l.account_id) != 0)) newest_visible = l.serial;
      }
      // A serial lower than last time means that the log has started over. After 40 the new log
      // may begin at 3, and without the reset 3 > 40 would be false and the new lines would not be
      // marked.
      if (!any || newest < s.chat_latest) s.chat_seen = 0;
      s.chat_latest = newest;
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
  else draw_room_cartridges(m, t, true);
}

// ---- lobbies ----

void ui_draw_online_players(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  // Both player slots are called without a test; the lobbies page checks them before it gives this
  // panel any room. The heading shows the interface's count, which includes players whose rows are
  // skipped below.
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
      o.name[63] = o.account_id[39] = o.lobby_name[63] = '\0';
      const int mod = o.account_id[0] ? netplay_moderation_state(o.account_id) : 0;
      // State 2 removes the player's row altogether, while another nonzero state keeps it with an
      // "(ignored)" mark. The local player's row is kept in any case. Skipping happens before
      // TableNextRow and PushID, so no empty row or unbalanced ID is left behind.
      if (mod == 2 && !o.is_local) continue;
      ImGui::TableNextRow(0, 26);
      ImGui::TableSetColumnIndex(0);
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
        // The lobby's name appears on hovering over the status text, so the test has to follow
        // that text directly. The name goes through "%s" because a player chose it and it may
        // contain percent signs.
        if (o.lobby_name[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", glyphs(o.lobby_name, 128).c_str());
      } else {
        text_in(t->text_muted, "Browsing");
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// Runs the connection as well as the drawing. Each frame it settles sign-in, first-time settings
// and the name prompt, then connects, polls and starts a pending launch, and after that draws the
// lobby list, the online players and the server chat. The steps before the drawing depend on this
// order: the server URL has to be in place before the connection is requested.
void ui_draw_lobbies_page(LauncherModel* m, const Theme* t) {
  LobbyState& s = lobby_state();
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  // Online mode holds only while the sign-in does. A player who signs out on this page is sent to
  // the sign-in page before anything connects or draws.
  if (s.lobby_mode == 2 && !(api->sign_in_state && api->sign_in_state(api->user) == 2)) {
    lobby_open_page(m, kPageSignIn);
    return;
  }
  ui_draw_view_size(m);
  // One-time setup on the first visit: the stored settings are read, a stored server URL replaces
  // the interface's own, and the local addresses are collected. An empty stored URL is not passed
  // on, so the interface keeps what it had.
  if (lobby_network_first_read()) {
    netplay_settings_read(s.network);
    if (api->set_lobby_server_url && !s.network.lobby_url.empty())
      api->set_lobby_server_url(api->user, s.network.lobby_url.c_str());
    if (api->first_open_switch_b) api->first_open_switch_b(api->user, 1);
    if (api->first_open_switch_a) api->first_open_switch_a(api->user, 1);
    netplay_local_addresses(api, s.network, s.local_addresses);
  }
  const char* display = display_name_of(api);
  // Asks for a name when neither the account nor the settings has one. name_prompted keeps the
  // modal from springing open again on each frame after it was closed.
  if (!*display && !m->settings.player_name[0] && !s.name_modal_open && !s.name_prompted) {
    s.name_prompted = true;
    set_text(s.name_edit, sizeof s.name_edit, m->settings.player_name);
    s.name_error[0] = '\0';
    s.name_modal_open = true;
  }
  // The mode and sign-in pages clear this flag when they open the page, so arriving here leads to
  // a connection attempt without a click.
  if (!s.connect_requested) netplay_connect(m);
  if (api->poll) api->poll(api->user);
  // Comes after the poll, so errors that the poll has just brought in can be picked up in the same
  // frame.
  lobby_error_text(m);
  if (api->launch_pending && api->launch_pending(api->user)) netplay_launch(m);
  const bool connected = api->is_connected && api->is_connected(api->user);
  const bool connecting = api->is_connecting && api->is_connecting(api->user);
  // The first ten characters of the status serve as a marker: a text beginning with "Connecting"
  // is a progress note. It is cleared once connected and replaced when the attempt has ended
  // without a connection. Other messages, such as a failed join, are left standing, so a new
  // progress text must keep that beginning.
  if (connected && std::strncmp(s.netplay_status, "Connecting", 10) == 0) s.netplay_status[0] = '\0';
  else if (!connected && !connecting && s.connect_requested && std::strncmp(s.netplay_status, "Connecting", 10) == 0)
    set_text(s.netplay_status, sizeof s.netplay_status, "Could not reach lobby server.");

  const float page_w = ImGui::GetContentRegionAvail().x;
  // The list of online players needs a server, both of its slots and a page at least 880 wide. On
  // a narrower page the lobby table gets the full width.
  const bool players_panel = s.lobby_mode != 1 && api->online_player_count && api->get_online_player && page_w >= 880;
  const bool server_chat = s.lobby_mode != 1 && api->send_server_chat && api->server_chat_line_count &&
                           api->get_server_chat_line && connected;
  const float avail_h = ImGui::GetContentRegionAvail().y;
  // Zero makes the child window take the remaining height. With a server chat and enough room, the
  // list instead leaves 230 for the chat plus the spacing between them: 600 available with an item
  // spacing of 8 gives 600 - 230 - 16 - 2 = 352.
  float list_h = 0;
  if (server_chat && avail_h > 430)
    list_h = avail_h - 230 - std::max(10.0f, 2 * ImGui::GetStyle().ItemSpacing.y) - 2;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // The 320 taken off are the players panel's 300 and the gap of 20 in front of it.
  ImGui::BeginChild("netplay_lobbies", ImVec2(players_panel ? page_w - 320 : 0, list_h), false);
  ImGui::PopStyleColor();
  text_in(t->accent2, "LOBBIES");
  if (s.netplay_status[0]) text_in(t->warn, s.netplay_status);
  ImGui::Spacing();
  netplay_push_blocked(api);
  // The scope is set before the lobbies are counted, so the rows below belong to the chosen mode:
  // 1 for LAN, 2 for online.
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
    // With an item spacing of 4 the selectable is 22 high inside a cell of 26. The lower bound of
    // 1 covers a style whose spacing is larger than the cell.
    const float select_h = std::max(1.0f, inner - ImGui::GetStyle().ItemSpacing.y);
    if (n < 1) {
      ImGui::TableNextRow(0, row_h);
      ImGui::TableSetColumnIndex(0);
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_pad);
      ImGui::TextUnformatted("No lobbies yet - host one.");
    }
    // Asked once for the whole table, since the answer depends on this machine's disc and not on
    // the row.
    const bool disc_ok = lobby_disc_rule(m, nullptr);
    for (int i = 0; i < n; ++i) {
      LobbyInfo info{};
      if (!api->get_lobby || !api->get_lobby(api->user, i, &info)) continue;
      info.name[159] = '\0';
      ImGui::PushID(i);
      ImGui::TableNextRow(0, row_h);
      ImGui::TableSetColumnIndex(0);
      const float y = ImGui::GetCursorPosY();
      // The selectable spans the row so that a click anywhere picks the lobby. Item overlap has to
      // be allowed, or it would swallow clicks meant for the Join button drawn on top of it.
      if (ImGui::Selectable("##lobby_row", s.selected_lobby == i,
                            ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                ImGuiSelectableFlags_AllowDoubleClick,
                            ImVec2(0, select_h))) {
        // The selection is stored before the double-click is handled, because the join works from
        // the selected row. The old status is cleared first, so what shows afterwards belongs to
        // this lobby.
        s.selected_lobby = i;
        s.netplay_status[0] = '\0';
        if (ImGui::IsMouseDoubleClicked(0)) netplay_join_selected(m);
      }
      const char* suffix = info.lobby_type == 1 && info.locked ? "  [VAR-Ivev] [locked]"
                           : info.locked                       ? "  [locked]"
                           : info.lobby_type == 1              ? "  [VAR-Ivev]"
                                                               : "";
      ImGui::SameLine(0, 0);
      // The selectable has moved the cursor, so each cell returns to the row's starting height
      // plus the padding. That keeps the text of the five columns on one line.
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
      // A negative latency means unknown and shows a dash. An estimate is marked with "~" to set
      // it apart from a measured value.
      if (info.latency_ms < 0) text_in(t->text_muted, "—");
      else if (info.latency_estimated) ImGui::TextColored(v4(t->text_muted), "~%d ms", info.latency_ms);
      else ImGui::Text("%d ms", info.latency_ms);
      ImGui::TableSetColumnIndex(4);
      // Centres a button of 64 by 24: with a cell of 26 it starts one pixel below the top, and
      // half of the spare width goes to its left.
      ImGui::SetCursorPosY(y + (inner - 24) / 2);
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 64) / 2);
      if (!disc_ok) ImGui::BeginDisabled();
      if (ImGui::Button("Join", ImVec2(64, 24))) {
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
  ImGui::EndChild();
  if (players_panel) {
    ImGui::SameLine(0, 20);
    ImGui::BeginChild("netplay_online", ImVec2(300, list_h), false);
    ui_draw_online_players(m, t, api);
    ImGui::EndChild();
  }
  if (server_chat) {
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), false);
    const ChatSource src{api->user, api->send_server_chat, api->server_chat_line_count, api->get_server_chat_line};
    ui_draw_chat_panel(m, t, src, "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this — no history, only what is said while you are here.",
                    "Message everyone playing this game…", "Server chat is not available right now.",
                    s.server_chat_edit, &s.server_chat_seen, &s.server_chat_focus);
    ImGui::EndChild();
  }
}

// ---- room ----

struct SeatTable {
  // Indexed by row and parallel to occupied, so an entry has a meaning only where occupied is
  // true.
  const RoomMember* members;
  const bool* occupied;
  // A half-open range of rows to draw. The second console of a linked lobby draws rows 2 and 3 of
  // the same arrays, and they keep their labels P3 and P4.
  int first_row, row_end;
  // The room-wide seat number of row 0. Players start at 0 and spectators at the spectator base:
  // with a base of 4, spectator row 1 is seat 5 and carries the label S2.
  int first_seat;
  bool spectator;
  const char* prefix;
};

// Works out who was dragged and what stands on the target, and leaves the decision to
// seat_drop_apply. c is the seat the drag started from and t_seat the one it was dropped on, both
// as room-wide numbers; row is the target's index within its own table.
void handle_drop(LauncherModel* m, const NetplayInterface* api, const RoomView& v, int c, int t_seat,
                 const SeatTable& target, int row) {
  LobbyState& s = lobby_state();
  if (c == t_seat) return;
  // Which table holds the dragged seat.
  const RoomMember* dragged = nullptr;
  bool dragged_spectator = false;
  // A room-wide number does not say which table it belongs to, so both are searched. Empty seats
  // are passed over.
  for (int i = 0; i < v.seat_count; ++i)
    if (v.occupied[i] && i == c) dragged = &v.players[i];
  for (int i = 0; i < v.spectator_seats; ++i)
    if (v.present[i] && v.spectator_base + i == c) {
      dragged = &v.spectators[i];
      dragged_spectator = true;
    }
  // The dragged player may have left while the mouse button was held down. The drop is then
  // ignored.
  if (!dragged) return;
  const bool occupied = target.occupied[row];
  const RoomMember& occupant = target.members[row];
  SeatDrop d{};
  d.is_host = v.is_host;
  d.dragged_is_local = dragged->is_local != 0;
  d.crosses_tables = dragged_spectator || target.spectator;
  d.target_occupied = occupied;
  // The occupied test comes first, as an empty seat's entry says nothing about a host.
  d.target_occupant_is_host = occupied && occupant.is_host;
  // These two flags single out drops that concern the host's role: the host leaving the players'
  // table for a spectator seat, and a watching guest dropped onto the host.
  d.host_into_spectators = dragged->is_host && !dragged_spectator && target.spectator;
  d.guest_spectator_onto_host = dragged_spectator && !dragged->is_host && occupied && occupant.is_host;
  seat_drop_apply(d, api, c, t_seat, target.prefix, row, dragged->name, occupant.name, s.netplay_status,
                  sizeof s.netplay_status);
}

// The P2 row's memory-card toggle (psx rooms): the guest offers its slot-1 card, the host allows guest cards.
void ui_draw_seat_memory_card(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomMember& r,
                           bool is_host) {
  // An interface without this slot has no way to forbid guest cards, so they count as allowed.
  const bool allowed = !api->guest_cards_allowed || api->guest_cards_allowed(api->user) != 0;
  const bool has = r.card_capable && r.card_present;
  // The card is in play only when it exists, the host allows it and its owner has offered it. One
  // of these missing is enough to leave the outline empty, and the tooltip below says which.
  const bool on = has && allowed && r.card_offered;
  const bool self = r.is_local != 0;
  // The owner can toggle a card that exists. The host can switch off a card in play or lift the
  // ban, but cannot offer a card on the guest's behalf, so a card that is merely available is not
  // clickable for the host.
  const bool clickable = (self && has) || (is_host && (on || !allowed));
  ImGui::SameLine(0, 10);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float y = p.y + (ImGui::GetFontSize() - 18) / 2;
  if (!clickable) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton("##seat_card", ImVec2(26, 18));
  if (!clickable) ImGui::EndDisabled();
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  // A card outline with its top-right corner cut off.
  const ImVec2 pts[5] = {ImVec2(p.x, y), ImVec2(p.x + 19, y), ImVec2(p.x + 26, y + 7), ImVec2(p.x + 26, y + 18),
                         ImVec2(p.x, y + 18)};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ThemeColor outline = t->border;
  if (on) {
    dl->AddConvexPolyFilled(pts, 5, ui_color(t->accent, hovered ? 0.55f : 0.35f));
    outline = t->accent;
  } else if ((has || !allowed) && r.card_capable) {
    // A grey or bright outline shows that there is something behind the icon, be it a card or a
    // ban. With neither it keeps the dim border colour.
    outline = hovered && clickable ? t->text : t->text_muted;
  }
  dl->AddPolyline(pts, 5, ui_color(outline), ImDrawFlags_Closed, 1.5f);
  if (clicked && clickable) {
    // The owner's click flips the offer and reports again whether the card can be read at this
    // moment. Here the last argument is 1 or 0; the room page passes -1 in that place when it
    // reports just the card's presence.
    if (self && has) api->update_memory_card(api->user, slot1_card_usable(m) ? 1 : 0, r.card_offered ? 0 : 1);
    else if (is_host && api->set_guest_cards_allowed) api->set_guest_cards_allowed(api->user, on ? 0 : 1);
  }
  // The tooltip text is put together only on hovering. The cases run from the card in play to the
  // first thing that stands in its way, so one reason is given at a time.
  if (!hovered) return;
  char tip[400];
  if (on)
    std::snprintf(tip, sizeof tip,
                  "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
                  "The host's slot-2 card is not used.%s",
                  r.name, clickable ? "\nClick to turn it off." : "");
  else if (!r.card_capable)
    std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", r.name);
  else if (!allowed)
    std::snprintf(tip, sizeof tip,
                  "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.%s",
                  is_host ? "\nClick to allow P2's card." : "");
  else if (!has && self)
    set_text(tip, sizeof tip,
             "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
  else if (!has)
    std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", r.name);
  else if (self)
    set_text(tip, sizeof tip,
             "Bring your slot-1 memory card to this match? It becomes slot 2\nfor everyone this match. Click to turn "
             "it on.");
  else
    std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", r.name,
                  r.name);
  // The text contains a player's name, so it is passed as an argument and not as the format
  // string.
  ImGui::SetTooltip("%s", tip);
}

// Draws one seat in six cells. The whole row accepts drops, the handle on the left starts a drag,
// and the remaining cells show identity, status, latency and the kick button. The same code serves
// players and spectators; the SeatTable tells them apart.
void ui_draw_member_row(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomView& v,
                     const SeatTable& table, int row) {
  const int seat = table.first_seat + row;
  const RoomMember& r = table.members[row];
  const bool occupied = table.occupied[row];
  // The widget names below repeat in each row. The room-wide seat number keeps them distinct, also
  // between the two halves of a linked lobby.
  ImGui::PushID(seat);
  ImGui::TableNextRow(0, 42);
  ImGui::TableSetColumnIndex(0);
  const float y = ImGui::GetCursorPosY();
  // This selectable does nothing when clicked; it gives the drop target an area as wide as the
  // row. Overlap is allowed so that the handle and the buttons on top still react.
  ImGui::Selectable("##member_row_drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                    ImVec2(0, 42));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
      int c = 0;
      // The payload is the plain int set at the drag source below, so the type and size in both
      // places have to agree.
      std::memcpy(&c, p->Data, sizeof c);
      handle_drop(m, api, v, c, seat, table, row);
    }
    ImGui::EndDragDropTarget();
  }
  ImGui::SetCursorPosY(y);
  // The host may drag anyone when move_member exists. Other players may drag only their own row,
  // and only if the interface can move them or ask for a swap.
  const bool draggable = occupied && ((v.is_host && api->move_member) ||
                                      (r.is_local && (api->move_self || api->request_swap)));
  const ImVec2 hp = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 42));
  {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const uint32_t col = ui_color(draggable ? t->text_muted : t->border);
    // Three short lines at offsets of -4, 0 and 4 around the middle of the row form the grip. They
    // are drawn on empty and locked rows too, in the paler border colour.
    for (int k = -1; k <= 1; ++k) {
      const float ly = hp.y + 21 + k * 4;
      dl->AddLine(ImVec2(hp.x + 7, ly), ImVec2(hp.x + 21, ly), col, 1.5f);
    }
  }
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
      // Carries the room-wide seat number and not the row, so a drop in the other table can still
      // be resolved.
      ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &seat, sizeof seat);
      ImGui::Text("%s%d", table.prefix, row + 1);
      ImGui::TextUnformatted(glyphs(r.name, 96).c_str());
      text_in(t->good, r.is_host ? "Host" : table.spectator ? "Watching" : "Connected");
      ImGui::EndDragDropSource();
    }
  }
  // Centres a line of text in the 42-pixel row; a font of 16 starts 13 pixels down.
  const float ty = y + (42 - ImGui::GetFontSize()) / 2;
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(ty);
  ImGui::Text("%s%d", table.prefix, row + 1);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(ty);
  if (occupied) {
    ui_flag_emoji(t, r.region);
    ImGui::TextUnformatted(glyphs(r.name, 96).c_str());
    if (!r.is_local) ui_draw_player_menu(m, t, r.account_id, r.name, nullptr);
    // Seat 1 is P2, the one guest whose memory card can be brought along. The interface slot is
    // tested here, so the toggle may call it directly.
    if (!table.spectator && seat == 1 && psx_room(m) && api->update_memory_card)
      ui_draw_seat_memory_card(m, t, api, r, v.is_host);
  } else {
    text_in(t->text_muted, table.spectator ? "Open seat" : "Open slot");
  }
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(ty);
  // The first match wins. The host is shown as such before readiness is looked at, and missing
  // mods come before missing files, so the status names the first thing to settle.
  if (!occupied) text_in(t->text_muted, "Waiting");
  else if (r.is_host) text_in(t->good, "Host");
  else if (table.spectator) text_in(t->text_muted, "Watching");
  else if (r.mods_checked && r.mods_missing > 0) text_in(t->warn, "Needs mods");
  else if (r.mods_checked && r.files_missing > 0) text_in(t->warn, "Needs files");
  else if (!r.ready) text_in(t->warn, "Not ready");
  else text_in(t->good, "Connected");
  if (occupied) {
    const bool needs_mods = r.mods_checked && r.mods_missing > 0;
    // Files are mentioned only once the mods are complete, the same order as in the status text,
    // so the tooltip and the status do not contradict each other.
    const bool needs_files = r.mods_checked && !needs_mods && r.files_missing > 0;
    // Starts empty, and an empty text means no tooltip. A player with nothing outstanding gets the
    // BIOS information, provided it is known.
    char tip[320] = {};
    if (table.spectator) set_text(tip, sizeof tip, "Runs the match in sync. Its controllers do not reach the game.");
    else if (!r.is_host && !r.ready && !needs_mods && !needs_files)
      set_text(tip, sizeof tip, "Has not selected their copy of the game yet.");
    else if (!r.is_host && needs_files)
      std::snprintf(tip, sizeof tip, "Has to select: %s", mod_files_text(m, r.files).c_str());
    else if (r.bios_known)
      std::snprintf(tip, sizeof tip, "BIOS: %s%s", r.open_bios ? "OpenBIOS" : "SCPH-1001",
                    r.bios_dump ? "" : " (no SCPH dump)");
    if (tip[0]) wrapped_tooltip(tip);
  }
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(ty);
  // The player's own row shows a dash because there is no distance to measure; a negative value
  // means not known yet.
  if (!occupied || r.is_local || r.latency_ms < 0) text_in(t->text_muted, "—");
  else ImGui::Text("%d ms", r.latency_ms);
  ImGui::TableSetColumnIndex(5);
  ImGui::SetCursorPosY(y + 4);
  // Centres the button, with zero as the lower bound so that a cell narrower than 34 does not push
  // it to the left out of the column.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 34) / 2));
  const bool can_kick = v.is_host && occupied && !r.is_host && api->kick_member;
  if (!can_kick) ImGui::BeginDisabled();
  char boot[48];
  emoji_text_to_glyphs("\xF0\x9F\x91\xA2", boot, sizeof boot);
  // What follows "##" is part of the button's ID but is not drawn, so the button shows just the
  // glyph.
  launcher_appendf(boot, sizeof boot, "##kick");
  if (ImGui::Button(boot, ImVec2(34, 34)) && can_kick) api->kick_member(api->user, seat);
  if (!can_kick) ImGui::EndDisabled();
  // A disabled button does not report hovering by default. The flag is needed because the reasons
  // matter most when the button cannot be pressed.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", can_kick               ? "Kick player"
                            : !v.is_host           ? "Only the host can kick"
                            : !occupied            ? (table.spectator ? "Open seat" : "Open slot")
                            : r.is_host            ? "Cannot kick the host"
                                                   : "Kick unavailable");
  ImGui::PopID();
}

void ui_draw_seat_table(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomView& v,
                     const char* id, const char* title, const SeatTable& table) {
  if (title) text_in(t->text_muted, title);
  // EndTable belongs to a BeginTable that returned true. When the table is clipped away, nothing
  // more may be called for it.
  if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(table.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  for (int r = table.first_row; r < table.row_end; ++r) ui_draw_member_row(m, t, api, v, table, r);
  ImGui::EndTable();
}

// Draws the seat tables and below them the notes on memory card, BIOS, swap requests and dragging.
// It reads one RoomView throughout, so tables and notes describe the same moment.
void ui_draw_lobby_players(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomView& v) {
  LobbyState& s = lobby_state();
  text_in(t->accent2, "PLAYERS");
  ImGui::SameLine(0, 0);
  ImGui::TextColored(v4(t->text_muted), "  %d / %d seated", v.seated, v.seat_count);
  if (s.netplay_status[0]) wrapped_in(t->warn, s.netplay_status);
  ImGui::Spacing();
  const SeatTable players{v.players, v.occupied, 0, v.seat_count, 0, false, "P"};
  if (v.link_lobby) {
    text_in(t->accent, "VAR-Ivev lobby");
    ImGui::SameLine(0, 0);
    text_in(t->text_muted, " — two linked consoles, 2 players each");
    // Both halves are copies that share the players' arrays and the first seat 0. Only the row
    // range differs, so the third row stays seat 2 with the label P3.
    SeatTable a = players;
    a.row_end = 2;
    ui_draw_seat_table(m, t, api, v, "lobby_players_a", "Console A — Players 1 & 2", a);
    ImGui::Spacing();
    SeatTable b = players;
    b.first_row = 2;
    // Limited by the number of seats, so a linked room with fewer than four does not read past the
    // arrays.
    b.row_end = std::min(v.seat_count, 4);
    ui_draw_seat_table(m, t, api, v, "lobby_players_b", "Console B — Players 3 & 4", b);
    if (!v.occupied[2] && !v.occupied[3])
      text_in(t->text_muted, "Console B is empty — the match will start as a standard 2-player race.");
  } else {
    ui_draw_seat_table(m, t, api, v, "lobby_players", v.spectator_seats > 0 ? "Players" : nullptr, players);
  }
  const bool psx = psx_room(m);
  if (psx && v.seat_count >= 2 && v.occupied[1] && api->update_memory_card) {
    const RoomMember& p2 = v.players[1];
    const bool allowed = !api->guest_cards_allowed || api->guest_cards_allowed(api->user) != 0;
    // The same conditions that light the card icon in the P2 row, stated here in words for the
    // players who do not hover over it.
    if (p2.card_capable && p2.card_present && p2.card_offered && allowed)
      ImGui::TextColored(v4(t->text_muted), "P2 (%s) brings their memory card — it is slot 2 for everyone this match.",
                         p2.name);
  }
  // The host can sit at either table, so both are searched. It stays null when no occupied seat is
  // marked as host, and the BIOS note is then left out.
  const RoomMember* host = nullptr;
  for (int i = 0; i < v.seat_count; ++i)
    if (v.occupied[i] && v.players[i].is_host) host = &v.players[i];
  if (v.spectator_seats > 0) {
    ImGui::Spacing();
    const SeatTable spec{v.spectators, v.present, 0, v.spectator_seats, v.spectator_base, true, "S"};
    ui_draw_seat_table(m, t, api, v, "lobby_spectators", "Spectators", spec);
    for (int i = 0; i < v.spectator_seats; ++i) {
      if (!v.present[i] || !v.spectators[i].is_host) continue;
      host = &v.spectators[i];
      wrapped_in(t->text_muted, v.is_host ? "You are hosting from the spectator table: you keep save states and the "
                                            "host controls; your controller is not in the game."
                                          : "The host is spectating and still runs the match.");
    }
  }
  if (psx && host) {
    bool all_dump = true;
    // One occupied seat with an unknown BIOS or without the dump is enough to make this false.
    // Empty seats and spectators are not consulted.
    for (int i = 0; i < v.seat_count; ++i)
      if (v.occupied[i] && !(v.players[i].bios_known && v.players[i].bios_dump)) all_dump = false;
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    std::string line;
    // A host whose BIOS is not known yet is treated as using OpenBIOS. Only a known other choice
    // leads on to the question whether everybody has the dump: with it, the SCPH1001 line appears;
    // without it, the OpenBIOS fallback is announced in the warning colour.
    const bool open = !host->bios_known || host->open_bios;
    if (open) line = "Host has selected OpenBIOS for this session.";
    else if (all_dump) line = "All users agree on proprietary BIOS SCPH1001.bin for this session.";
    else line = "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
    line += note;
    wrapped_in(open || all_dump ? t->good : t->warn, line.c_str());
  }
  if (api->swap_request_state) {
    // The request is waiting at 1 and was declined at -1, which stays on the screen until the
    // player confirms it. At 2 there is nothing left to tell, so it is cleared without a message.
    const int st = api->swap_request_state(api->user);
    if (st == 1) {
      text_in(t->text_muted, "Waiting for the other player to accept the seat swap…");
    } else if (st == -1) {
      text_in(t->warn, "That player kept their seat.");
      ImGui::SameLine();
      if (ImGui::SmallButton("OK##swapres") && api->clear_swap_request_state) api->clear_swap_request_state(api->user);
    } else if (st == 2 && api->clear_swap_request_state) {
      api->clear_swap_request_state(api->user);
    }
  }
  const double left = s.keep_seat_until - ImGui::GetTime();
  // The fraction is cut off and one added, so 29.6 seconds left shows as 30 and the last moment as
  // 1, not 0. The deadline is set by "Keep my seat" in the swap modal.
  if (left > 0) ImGui::TextColored(v4(t->text_muted), "Declining seat requests for another %d s.", static_cast<int>(left) + 1);
  if (v.is_host && (api->move_member || api->kick_member)) {
    ImGui::Spacing();
    text_in(t->text_muted, v.spectator_seats > 0
                               ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                               : "Drag a row to move a player to another seat.");
  }
}

// Shows a value in the style of an input field that can be selected and copied but not changed.
// The background is the control colour darkened to 65 percent for the normal, hovered and active
// states, so it does not react to the mouse.
void ui_readonly_field(const char* id, const char* text, float width, const Theme* t) {
  ThemeColor c = t->control;
  c.r *= 0.65f;
  c.g *= 0.65f;
  c.b *= 0.65f;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, v4(c));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, v4(c));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, v4(c));
  ImGui::PushStyleColor(ImGuiCol_Text, v4(t->text_muted));
  // ImGui wants a writable buffer even for a read-only field. The copy also keeps the caller's
  // text out of its reach; text beyond the buffer is cut.
  char buf[256];
  set_text(buf, sizeof buf, text);
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
  // Must match the number of colours pushed above, or the colours of the following widgets would
  // be wrong.
  ImGui::PopStyleColor(4);
}

// Shows how this room is reached. An online room names its server and, if reported, the relay; a
// LAN room shows the address and port that others have to type in.
void ui_draw_room_info(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  (void)m;
  text_in(t->accent2, "ROOM");
  ImGui::Spacing();
  if (!s.lan_room) {
    text_in(t->text_muted, "Lobby Server");
    const char* url = api->lobby_server_url ? api->lobby_server_url(api->user) : nullptr;
    // Tries the interface's URL, then the one in the settings, and at last a plain placeholder, so
    // the field does not stay blank.
    if (!url || !*url) url = s.network.lobby_url.empty() ? "lobby server" : s.network.lobby_url.c_str();
    ui_readonly_field("##lobby_server", url, -1, t);
    char relay_text[200] = {};
    if (api->match_relay_text && api->match_relay_text(api->user, relay_text, sizeof relay_text) && relay_text[0]) {
      relay_text[199] = '\0';
      ImGui::Spacing();
      text_in(t->text_muted, "Match Relay");
      wrapped_in(t->text, relay_text);
    }
    return;
  }
  std::string address = s.room_address, port = "7777";
  // Splits at the last colon: "HOST:7000" gives HOST and 7000. A colon with nothing behind it is
  // removed and leaves the default port, and so does an address without a colon.
  const size_t colon = address.rfind(':');
  if (colon != std::string::npos) {
    if (colon + 1 < address.size()) port = address.substr(colon + 1);
    address.resize(colon);
  }
  if (!s.public_fetched) {
    // Set before the lookup, so it is made once and not on each frame. A failed or empty answer
    // becomes "Unavailable" and stays that way until the flag is cleared.
    s.public_fetched = true;
    s.room_public_address[0] = '\0';
    if (!api->public_address || !api->public_address(api->user, s.room_public_address, 64) ||
        !s.room_public_address[0])
      set_text(s.room_public_address, sizeof s.room_public_address, "Unavailable");
    s.room_public_address[63] = '\0';
  }
  const float right = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  text_in(t->text_muted, "LAN IP Address");
  ImGui::SameLine(x0 + right - 96);
  text_in(t->text_muted, "Port");
  // The address ends 104 pixels from the right edge and the port starts at 96, which leaves a gap
  // of 8.
  ui_readonly_field("##lobby_ip", address.c_str(), right - 104, t);
  ImGui::SameLine(x0 + right - 96);
  ui_readonly_field("##lobby_port", port.c_str(), 96, t);
  ImGui::Spacing();
  text_in(t->text_muted, "Public IP Address");
  const float sq = ImGui::GetFrameHeight();
  ui_readonly_field("##lobby_public_ip", s.room_public_address, right - sq - ImGui::GetStyle().ItemSpacing.x, t);
  ImGui::SameLine();
  ImGui::Button("?", ImVec2(sq, sq));
  wrapped_tooltip(
      "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
      "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
      "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
      "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.");
}

// Shows the match settings for host and guests with the same widgets. For guests the whole block
// is disabled and mirrors what the interface reports; for the host the edits go into LobbyState
// and on to the interface.
void ui_draw_match_settings(LauncherModel* m, const Theme* t, const NetplayInterface* api, bool editable) {
  LobbyState& s = lobby_state();
  text_in(t->accent2, "MATCH SETTINGS");
  if (!editable) {
    ImGui::SameLine(0, 0);
    text_in(t->text_muted, " (set by the host)");
  }
  ImGui::Spacing();
  // Guests read the values on each frame, so they see the host's changes. The host reads them once
  // per opening, because reading again could overwrite a value while it is being edited. The
  // footer button clears the flag when it opens the modal.
  if (!editable || !s.match_settings_read) {
    if (api->input_delay) s.match_delay = api->input_delay(api->user);
    if (api->input_prediction) s.match_prediction = api->input_prediction(api->user);
    if (api->rollback_enabled) s.match_rollback = api->rollback_enabled(api->user) != 0;
    s.match_settings_read = true;
  }
  // Brings values that were stored or reported outside the limits back into range before they are
  // shown. The limits are the same as in the rows below and have to be changed together with them.
  s.match_delay = std::clamp(s.match_delay, 2, 20);
  s.match_prediction = std::clamp(s.match_prediction, 2, 16);
  if (!editable) ImGui::BeginDisabled();
  if (api->connection_type_count && api->connection_type_name && api->connection_type &&
      api->connection_type_count(api->user) > 0) {
    const char* label = api->connection_type_label ? api->connection_type_label(api->user) : nullptr;
    const int current = api->connection_type(api->user);
    const int count = api->connection_type_count(api->user);
    // Stands when no entry carries the current id, so an unknown type is named as such and not
    // shown as one of the known ones.
    const char* shown = "Unsupported connection type";
    for (int i = 0; i < count; ++i) {
      // The interface fills in the id; it need not equal the index i. Comparing and setting work
      // with the id, while the index only walks the list.
      int id = -1;
      const char* name = api->connection_type_name(api->user, i, &id);
      if (name && id == current) shown = name;
    }
    if (ImGui::BeginCombo(label && *label ? label : "Connection type", shown)) {
      for (int i = 0; i < count; ++i) {
        int id = -1;
        const char* name = api->connection_type_name(api->user, i, &id);
        if (name && ImGui::Selectable(name, id == current) && api->set_connection_type)
          api->set_connection_type(api->user, id);
      }
      ImGui::EndCombo();
    }
  }
  struct Row {
    const char* label;
    const char* check_id;
    const char* input_id;
    const char* help_id;
    // Points at the flag behind the checkbox. While it is false the number beside it is shown but
    // cannot be edited.
    bool* manual;
    int32_t* value;
    // Both limits are inclusive.
    int lo, hi;
    // May be null, in which case the value is kept in LobbyState only.
    void (*set)(void*, int);
    const char* check_tip;
    const char* help;
    // Disables the whole row, including its checkbox. It is used for the prediction, which has no
    // role without rollback.
    bool locked;
  } rows[] = {
      {"Manual Input Delay", "##manual_input_delay", "##lobby_input_delay", "?##input_delay_help", &s.manual_delay,
       &s.match_delay, 2, 20, api->set_input_delay,
       "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: "
       "use the frame value to the right for every player.",
       "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer "
       "RTT (§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, 200+ → 10.\n"
       "Forced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), "
       "auto D covers the input/confirmation round trip plus a 3-frame jitter pad:\n  D = ceil(RTT_ms * 60 / 1000) "
       "+ 3  (min 4, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.",
       false},
      {"Manual Input Prediction", "##manual_input_prediction", "##lobby_input_prediction",
       "?##input_prediction_help", &s.manual_prediction, &s.match_prediction, 2, 16, api->set_input_prediction,
       "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value "
       "to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
       "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
       "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
       "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the "
       "buffer refills; sustained freezes raise delay.",
       !s.match_rollback},
  };
  for (Row& r : rows) {
    // The locked state wraps around the manual one and both around the guest's, so up to three
    // disables are nested. Each is closed under the condition that opened it, and nothing between
    // the manual pair changes that flag.
    if (r.locked) ImGui::BeginDisabled();
    text_in(t->text, r.label);
    ImGui::SameLine();
    text_in(t->text_muted, "(frames)");
    ImGui::Checkbox(r.check_id, r.manual);
    wrapped_tooltip(r.check_tip);
    ImGui::SameLine();
    if (!*r.manual) ImGui::BeginDisabled();
    int v = *r.value;
    ImGui::SetNextItemWidth(140);
    const bool changed = ImGui::InputInt(r.input_id, &v, 1, 1);
    // Clamped as soon as a change is reported and once more when the field is left. Typing 50 as
    // the delay stores and sends 20.
    if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
      *r.value = std::clamp(v, r.lo, r.hi);
      if (r.set) r.set(api->user, *r.value);
    }
    if (!*r.manual) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SmallButton(r.help_id);
    wrapped_tooltip(r.help);
    if (r.locked) ImGui::EndDisabled();
  }
  // Offered on psx with more than two players, where a multitap is needed, and only if the host
  // program leaves the pad type open: either it is chosen per player or the fixed type is not 2.
  if (psx_room(m) && m->players > 2 && (m->host.pad_type_per_player || m->host.fixed_pad_type != 2)) {
    // The interface's value takes precedence, since the setting is enforced for the room. The
    // stored setting is used only when the interface has no such slot.
    bool analog = api->multitap_analog ? api->multitap_analog(api->user) != 0 : m->settings.multitap_analog != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
      m->settings.multitap_analog = analog ? 1 : 0;
      if (api->set_multitap_analog) api->set_multitap_analog(api->user, analog ? 1 : 0);
    }
    wrapped_tooltip(
        "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
        "faithful digital taps. Peers apply the host setting at launch.");
  }
  if (!editable) ImGui::EndDisabled();
}

// Opens and closes by itself, following local_image_needed. "Later" silences it until the need has
// gone away and come back.
void ui_modal_game_rom_needed(LauncherModel* m, const Theme* t, const RoomView& v) {
  LobbyState& s = lobby_state();
  bool& rom_open = s.rom_needed_open;
  if (!v.local_image_needed) {
    // Once a fitting image is selected the dismissal is forgotten, so a new need in the same room
    // is announced again.
    s.rom_needed_dismissed = false;
    rom_open = false;
  } else if (!s.rom_needed_dismissed && !builtin_browser_open()) {
    // Held back while the built-in file browser is open, so the modal does not come up over the
    // browser it has just launched.
    rom_open = true;
  }
  if (begin_modal("Game ROM needed", &rom_open)) {
    const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    const char* title = m->title && *m->title ? m->title : "this game";
    char line[1400];
    std::snprintf(line, sizeof line,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                  title, noun);
    wrapped_in(t->text, line, 520);
    // Reached only while an image is still needed, so one that is already selected cannot be the
    // right one. Naming it shows the player why the choice did not count.
    if (m->selected_image.has_image && m->selected_image.path[0]) {
      const char* slash = std::strrchr(m->selected_image.path, '/');
      std::snprintf(line, sizeof line, "%s is not a recognized copy of %s.",
                    slash ? slash + 1 : m->selected_image.path, title);
      wrapped_in(t->warn, line, 520);
    }
    char label[64];
    std::snprintf(label, sizeof label, "Select %s…", noun);
    // Does not close the modal: it goes away at the top of this function once the new image
    // satisfies the room.
    if (ImGui::Button(label, ImVec2(180, 0))) netplay_select_game_image(m);
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
      s.rom_needed_dismissed = true;
      rom_open = false;
    }
    end_modal(&rom_open);
  }
}

// Draws the settings, the swap request and the missing-image modal after the rest of the room. The
// swap part also runs while its modal is closed, because that is where a new request is picked up.
void draw_room_modals(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomView& v) {
  LobbyState& s = lobby_state();
  if (s.room_settings_open) {
    // OpenPopup is called once per opening and not on each frame, which would start the popup
    // anew. The flag in LobbyState is the real state, and the popup follows it.
    if (!ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (ImGui::BeginPopupModal("Lobby Settings", &s.room_settings_open, ImGuiWindowFlags_AlwaysAutoResize)) {
      ui_draw_room_info(m, t, api);
      ImGui::Dummy(ImVec2(0, 14));
      ui_draw_match_settings(m, t, api, v.is_host);
      ImGui::Spacing();
      if (ImGui::Button("Close", ImVec2(120, 0))) s.room_settings_open = false;
      // Covers both the Close button and the title bar's cross, which clears the same flag. It has
      // to be called before EndPopup, while this popup is the current one.
      if (!s.room_settings_open) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
  }
  bool& swap_open = s.swap_modal_open;
  // The next request is fetched only when none is on the screen, so a second one cannot replace
  // the name and seat the player is answering.
  if (!swap_open && api->pending_swap_request && api->answer_swap) {
    char name[64] = {};
    int seat = -1;
    if (api->pending_swap_request(api->user, name, sizeof name, &seat)) {
      // For a while after "Keep my seat" further requests are declined without asking, so one
      // player cannot keep the modal popping up.
      if (ImGui::GetTime() < s.keep_seat_until) {
        api->answer_swap(api->user, 0);
      } else {
        name[63] = '\0';
        // The request is read once into local variables, while the modal stays open for many
        // frames. Name and seat are therefore copied into LobbyState.
        set_text(s.swap_name, sizeof s.swap_name, name[0] ? name : "Another player");
        s.swap_seat = seat;
        swap_open = true;
      }
    }
  }
  if (begin_modal("Swap seats?", &swap_open)) {
    ImGui::Text("%s wants to swap seats with you.", s.swap_name);
    if (s.swap_seat >= 0) {
      char line[160];
      // Turns the room-wide seat into the label the player sees. With the spectators starting at
      // 4, seat 5 reads S2 and seat 1 reads P2.
      if (v.spectator_seats > 0 && v.spectator_base >= 1 && s.swap_seat >= v.spectator_base)
        std::snprintf(line, sizeof line,
                      "They are watching from S%d; you would move there and they would take your seat.",
                      s.swap_seat - v.spectator_base + 1);
      else std::snprintf(line, sizeof line, "They are in P%d; you would move there.", s.swap_seat + 1);
      text_in(t->text_muted, line);
    }
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
      // The slot needs no test here, because the modal is opened only after both swap slots were
      // found above.
      api->answer_swap(api->user, 1);
      swap_open = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
      api->answer_swap(api->user, 0);
      // Starts the 30 seconds in which new requests are declined. ui_draw_lobby_players shows the
      // time that is left.
      s.keep_seat_until = ImGui::GetTime() + 30;
      swap_open = false;
    }
    end_modal(&swap_open);
  }
  ui_modal_game_rom_needed(m, t, v);
}

// Keeps the room going and draws it. The order is poll, report what this machine has, start a
// pending launch, check that the room still exists, and only then build the view that the tables
// and modals share.
void ui_draw_lobby_room(LauncherModel* m, const Theme* t) {
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  ui_draw_view_size(m);
  if (api->poll) api->poll(api->user);
  lobby_error_text(m);
  // Presence is reported on each frame, since the card may be switched off or its file removed
  // while the player waits. The -1 stands where the seat toggle passes a yes or no for the offer.
  if (psx_room(m) && api->update_memory_card) api->update_memory_card(api->user, slot1_card_usable(m) ? 1 : 0, -1);
  if (api->set_local_ready) {
    const CartridgeLibraryOps* carts = cartridge_library(m);
    // A build without a cartridge library, or a library without a ready test, has nothing to wait
    // for and counts as ready.
    const bool carts_ready = !carts || !carts->ready || carts->ready(carts->user_data);
    api->set_local_ready(api->user, ready_to_play(m) && carts_ready ? 1 : 0);
  }
  // Handled before the check below, so a launch that arrived with the poll is not lost when the
  // room ends in the same frame.
  if (api->launch_pending && api->launch_pending(api->user)) netplay_launch(m);
  // Leaving takes effect before the page changes. Until then there is no room to build a view
  // from, so one line stands in for it.
  if (!lobby_in_room(m)) {
    text_in(t->text_muted, "Leaving lobby…");
    return;
  }
  RoomView v;
  // Built after the poll and the readiness report, and used unchanged for the rest of the frame,
  // so the tables and modals below agree with each other.
  room_view_build(m, &v);
  const bool tabs = lobby_room_has_tabs(m);
  const CartridgeLibraryOps* carts = cartridge_library(m);
  const float w = ImGui::GetContentRegionAvail().x;
  // From 920 up the seats and the side strip stand next to each other: 380 for the strip, a gap of
  // 20 and the rest for the seats. Below that they are stacked.
  const bool wide = w >= 920;
  if (wide) ImGui::BeginChild("lobby_seats", ImVec2(w - 400, 0), false);
  else ui_begin_auto_child("lobby_seats", 240, false, false);
  // The cartridges are drawn above the seats only when there are no tabs; with tabs they have
  // their own place in the side strip.
  if (carts && !tabs) draw_room_cartridges(m, t, false);
  ui_draw_lobby_players(m, t, api, v);
  // Must test the same flag as the opening above, because an ordinary child and an auto-sized one
  // are closed by different calls.
  if (wide) {
    ImGui::EndChild();
    ImGui::SameLine(0, 20);
  } else {
    ui_end_auto_child("lobby_seats");
    ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
  }
  // A height of 0 fills the column beside the seats. Stacked, the strip needs a fixed height, and
  // it is taller with tabs, which also have to hold the cartridges.
  ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : (tabs ? 520 : 320)), false);
  if (tabs) ui_draw_lobby_side_tabs(m, t, api);
  else ui_draw_lobby_chat(m, t, api, false);
  ImGui::EndChild();
  draw_room_modals(m, t, api, v);
}

// ---- lobby modals ----

void ui_modal_player_name(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  if (!begin_modal("Player Name", &s.name_modal_open)) return;
  const bool in = ui_draw_sign_in_block(t, api);
  text_in(t->text_muted, in ? "Display name (other players see this)" : "Player name");
  ImGui::SetNextItemWidth(320);
  // With EnterReturnsTrue the call reports Return and not edits, so changes have to be asked for
  // separately through IsItemEdited on the next line.
  const bool enter =
      ImGui::InputText("##player_name", s.name_edit, sizeof s.name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::IsItemEdited()) s.name_error[0] = '\0';
  if (s.name_error[0]) wrapped_in(t->warn, s.name_error, 320);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    const char* d = display_name_of(api);
    const bool no_name = !*d && !m->settings.player_name[0];
    set_text(s.name_edit, sizeof s.name_edit, *d ? d : m->settings.player_name);
    s.name_modal_open = false;
    s.name_error[0] = '\0';
    // The player backed out without ever having a name, so the page must be left and the prompt
    // made available again for the next visit.
    if (no_name) {
      s.name_prompted = false;
      lobby_leave_flow(m);
    }
  }
  ImGui::SameLine();
  const bool empty = !s.name_edit[0];
  if (empty) ImGui::BeginDisabled();
  // Return takes the same route as the button but is not covered by its disabled state, so the
  // empty test is repeated for it.
  const bool save = ImGui::Button("Save", ImVec2(120, 0)) || (enter && !empty);
  if (empty) ImGui::EndDisabled();
  if (save) {
    if (api->name_rejected && api->name_rejected(api->user, s.name_edit)) {
      set_text(s.name_error, sizeof s.name_error, "That name can't be used. Please pick another one.");
    } else if (!in) {
      char old_default[96];
      std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
      // Decides whether the lobby name was the player's own choice or just the default built from
      // the old name. Only the default is rewritten to match the new one.
      const bool own_lobby_name = s.lobby_name[0] && std::strcmp(s.lobby_name, old_default) != 0;
      set_text(m->settings.player_name, sizeof m->settings.player_name, s.name_edit);
      if (!own_lobby_name) std::snprintf(s.lobby_name, sizeof s.lobby_name, "%s's Lobby", s.name_edit);
      if (api->set_player_name) api->set_player_name(api->user, m->settings.player_name);
      s.name_modal_open = false;
      s.name_error[0] = '\0';
    } else if (api->set_display_name && api->set_display_name(api->user, s.name_edit) != 0) {
      set_text(s.name_error, sizeof s.name_error, "That name can't be used. Please pick another one.");
    } else {
      if (api->set_player_name) api->set_player_name(api->user, s.name_edit);
      s.name_modal_open = false;
      s.name_error[0] = '\0';
    }
  }
  end_modal(&s.name_modal_open);
}

void ui_modal_host_lobby(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  // The error belongs to one attempt to host. Clearing it while the modal is closed gives the next
  // opening a clean start.
  if (!s.host_modal_open) s.host_error[0] = '\0';
  if (!begin_modal("Host Lobby", &s.host_modal_open, 520)) return;
  text_in(t->text_muted, "Lobby name");
  ImGui::SetNextItemWidth(430);
  // Without the Return flag InputText reports edits, so its result can clear the old name error
  // directly.
  if (ImGui::InputText("##host_lobby_name", s.lobby_name, sizeof s.lobby_name)) s.lobby_name_error[0] = '\0';
  if (s.lobby_name_error[0]) wrapped_in(t->warn, s.lobby_name_error, 430);
  const bool typed = api->link_lobby_offered && api->link_lobby_offered(api->user);
  int type = typed && api->lobby_type ? api->lobby_type(api->user) : 0;
  if (typed) {
    static const char* const kKinds[2] = {"Standard — 1 console, 2 players", "VAR-Ivev — 2 consoles, 4 players"};
    text_in(t->text_muted, "Lobby Type");
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[type == 1 ? 1 : 0])) {
      for (int k = 0; k < 2; ++k)
        if (ImGui::Selectable(kKinds[k], type == k) && api->set_lobby_type) {
          api->set_lobby_type(api->user, k);
          type = api->lobby_type ? api->lobby_type(api->user) : k;
        }
      ImGui::EndCombo();
    }
    if (type == 1) text_in(t->text_muted, "P1/P2 on console A, P3/P4 on console B");
    // Overrides a seat count left over from another game or type, since the combo below is
    // disabled when a type is offered.
    s.host_seats = type == 1 ? 4 : 2;
  }
  // The second figure ignores LAN mode. It is needed only for the hint that the same game seats
  // more players online.
  const int cap = lobby_capacity(m, s.lan_only), online = lobby_capacity(m, false);
  s.host_seats = std::min(cap, std::max(s.host_seats, 2));
  text_in(t->text_muted, "Max Players");
  // With a capacity of 2 there is nothing to choose, and a lobby type makes the choice itself.
  // Both cases disable the combo, and the text beside it says which applies.
  const bool fixed = cap < 3 || typed;
  if (fixed) ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(140);
  char shown[16];
  std::snprintf(shown, sizeof shown, "%d", s.host_seats);
  if (ImGui::BeginCombo("##host_max_players", shown)) {
    for (int n = 2; n <= cap; ++n) {
      // The buffer is reused for the entries. That works because BeginCombo has already drawn the
      // preview from it.
      std::snprintf(shown, sizeof shown, "%d", n);
      if (ImGui::Selectable(shown, n == s.host_seats)) {
        s.host_seats = n;
        const int answer = api->set_max_players ? api->set_max_players(api->user, n) : -1;
        if (answer >= 0) s.match_rollback = answer != 0;
      }
    }
    ImGui::EndCombo();
  }
  if (fixed) ImGui::EndDisabled();
  if (s.lan_only && !typed && cap < online) {
    ImGui::SameLine();
    ImGui::TextColored(v4(t->text_muted), "(LAN / Direct IP rooms are %d-player)", cap);
    ImGui::TextColored(v4(t->text_muted), "Host online for up to %d players.", online);
  } else if (fixed) {
    ImGui::SameLine();
    text_in(t->text_muted, !typed ? "(this game is 2-player)" : type == 1 ? "(set by lobby type)" : "(one console seats 2)");
  }
  // Spectators are offered only for online rooms, and only if the interface can both read and
  // change the setting.
  if (api->allow_spectators && api->set_allow_spectators && !s.lan_only) {
    bool allow = api->allow_spectators(api->user) != 0;
    if (ImGui::Checkbox("Allow Spectators", &allow)) api->set_allow_spectators(api->user, allow ? 1 : 0);
    ImGui::SameLine();
    ImGui::TextColored(v4(t->text_muted), "up to %d, on top of the players", 4);
  }
  if (ImGui::BeginTable("##host_lan_conn", 2)) {
    ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_in(t->text_muted, "Advertised IP Address");
    ImGui::TableSetColumnIndex(1);
    text_in(t->text_muted, "Port");
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    if (s.local_addresses.size() < 2) {
      ui_readonly_field("##host_ip", s.network.lan_address.c_str(), -1, t);
    } else {
      const auto shown = [](const LocalAddress& a) {
        char item[140];
        if (a.label[0]) std::snprintf(item, sizeof item, "%s (%s)", a.label, a.address);
        else std::snprintf(item, sizeof item, "%s", a.address);
        return std::string(item);
      };
      // Stays 0 if the advertised address is not in the list. The list has at least two entries
      // here, so that index is valid.
      size_t current = 0;
      for (size_t i = 0; i < s.local_addresses.size(); ++i)
        if (s.network.lan_address == s.local_addresses[i].address) current = i;
      ImGui::SetNextItemWidth(-1);
      if (ImGui::BeginCombo("##host_ip", shown(s.local_addresses[current]).c_str())) {
        for (size_t i = 0; i < s.local_addresses.size(); ++i) {
          const LocalAddress& a = s.local_addresses[i];
          if (ImGui::Selectable(shown(a).c_str(), i == current)) {
            s.network.lan_address = s.network.preferred_address = a.address;
            netplay_settings_write(s.network);
          }
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableSetColumnIndex(1);
    char port[16];
    // The port is kept as a std::string, while the field edits a char array. It is copied in on
    // each frame and back when edited.
    set_text(port, sizeof port, s.network.preferred_port.c_str());
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##host_port", port, sizeof port, ImGuiInputTextFlags_CharsDecimal))
      s.network.preferred_port = port;
    // Refers to the port field, so no widget may come between them. Writing when the field is left
    // spares the settings one write per key.
    if (ImGui::IsItemDeactivatedAfterEdit()) netplay_settings_write(s.network);
    ImGui::EndTable();
  }
  text_in(t->text_muted, "Password (optional)");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", s.host_password, sizeof s.host_password, ImGuiInputTextFlags_Password);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    s.host_error[0] = '\0';
    s.host_modal_open = false;
  }
  ImGui::SameLine();
  const std::string& lan = s.network.lan_address;
  std::string reason;
  const bool disc_ok = lobby_disc_rule(m, &reason);
  // Port, address and disc must all be in order. The two status words are compared because they
  // stand in the address string itself and would otherwise pass as an address.
  const bool enabled = lobby_port_text_valid(s.network.preferred_port.c_str()) && !lan.empty() &&
                       lan != "Unavailable" && lan != "Detecting..." && disc_ok;
  if (!enabled) ImGui::BeginDisabled();
  if (ImGui::Button("Create Lobby", ImVec2(150, 0))) netplay_host_create(m);
  if (!enabled) ImGui::EndDisabled();
  // The tooltip explains only a disc problem. AllowWhenDisabled is required, because in that case
  // the button under the mouse is disabled.
  if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", reason.empty() ? "Mount the supported .cue dump for netplay." : reason.c_str());
  if (s.host_error[0]) wrapped_in(t->warn, s.host_error);
  end_modal(&s.host_modal_open);
}

// Shared end of a join. It fills in what the room page needs before any room data is read: whether
// the room is a LAN one, its address and its number of seats.
void join_result(LauncherModel* m, const NetplayInterface* api, int rc, const LobbyInfo& info) {
  LobbyState& s = lobby_state();
  (void)m;
  (void)api;
  if (rc == 0) {
    s.lan_room = std::strncmp(info.id, "lan:", 4) == 0;
    set_text(s.room_address, sizeof s.room_address, s.lan_room ? info.id + 4 : "");
    // A capacity below 2 cannot describe a room for a match, so it is taken as not given and the
    // game's own limit is used.
    s.room_players = info.capacity >= 2 ? info.capacity : lobby_capacity(m, s.lan_room);
    s.join_modal_open = false;
    s.netplay_status[0] = '\0';
  } else {
    set_text(s.netplay_status, sizeof s.netplay_status,
             rc == -2 ? "Incorrect password." : rc == -3 ? "No LAN/Direct IP lobby at that address." : "Could not join lobby.");
  }
}

void ui_modal_join_lobby(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  if (begin_modal("Join Lobby", &s.join_modal_open)) {
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("Password", s.join_password, sizeof s.join_password, ImGuiInputTextFlags_Password);
    if (s.netplay_status[0]) text_in(t->warn, s.netplay_status);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s.join_modal_open = false;
    ImGui::SameLine();
    if (ImGui::Button("Join", ImVec2(120, 0))) {
      LobbyInfo info{};
      char bind[64];
      if (api->get_lobby && api->join_lobby && api->get_lobby(api->user, s.selected_lobby, &info) &&
          lobby_bind_address(m, bind, sizeof bind)) {
        // The id is forced to end before it is used twice: by the interface to find the lobby and
        // by join_result to look for the "lan:" prefix.
        info.id[39] = '\0';
        join_result(m, api, api->join_lobby(api->user, info.id, s.join_password, bind), info);
      }
    }
    end_modal(&s.join_modal_open);
  }
}

// Joins by a typed address instead of a listed lobby. The password is the same buffer that the
// Join Lobby modal uses, so text entered in one appears in the other.
void ui_modal_join_direct(LauncherModel* m, const Theme* t) {
  LobbyState& s = lobby_state();
  if (begin_modal("Join Direct", &s.join_direct_open)) {
    wrapped_in(t->text,
               "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts "
               "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
               "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded "
               "to the host PC. Online (Ruvo) lobbies: join from the server list instead.",
               520);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Host IP", s.direct_ip, sizeof s.direct_ip);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("Port", s.direct_port, sizeof s.direct_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Password (optional)", s.join_password, sizeof s.join_password, ImGuiInputTextFlags_Password);
    if (s.netplay_status[0]) wrapped_in(t->warn, s.netplay_status, 520);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s.join_direct_open = false;
    ImGui::SameLine();
    // Tests only that an address was typed, not its form; a wrong one shows up when the join
    // fails.
    const bool ok = s.direct_ip[0] && lobby_port_text_valid(s.direct_port);
    if (!ok) ImGui::BeginDisabled();
    if (ImGui::Button("Join Direct", ImVec2(140, 0))) netplay_join_direct(m, s.direct_ip, s.direct_port, s.join_password);
    if (!ok) ImGui::EndDisabled();
    end_modal(&s.join_direct_open);
  }
}

void ui_modal_network_settings(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  if (!begin_modal("Network Settings", &s.network_modal_open, 520)) return;
  text_in(t->text_muted, "Lobby server URL");
  char url[256];
  set_text(url, sizeof url, s.network.lobby_url.c_str());
  ImGui::SetNextItemWidth(440);
  const bool enter = ImGui::InputText("##lobby_server_url", url, sizeof url, ImGuiInputTextFlags_EnterReturnsTrue);
  // Copied back on each frame, so the empty test below sees the current text. The field holds 255
  // characters at most.
  s.network.lobby_url = url;
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    const char* u = api->lobby_server_url ? api->lobby_server_url(api->user) : nullptr;
    s.network.lobby_url = u ? u : "";
    s.network_modal_open = false;
  }
  ImGui::SameLine();
  const bool empty = s.network.lobby_url.empty();
  if (empty) ImGui::BeginDisabled();
  const bool save = ImGui::Button("Save", ImVec2(120, 0)) || (enter && !empty);
  if (empty) ImGui::EndDisabled();
  if (save) {
    // First the interface learns the new URL, then it is stored, and the reconnect comes last so
    // that it goes to the new server.
    if (api->set_lobby_server_url) api->set_lobby_server_url(api->user, s.network.lobby_url.c_str());
    netplay_settings_write(s.network);
    netplay_reconnect(m);
    s.network_modal_open = false;
  }
  end_modal(&s.network_modal_open);
}

void ui_modal_automatch(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  (void)m;
  if (begin_modal("Automatch", &s.automatch_modal_open)) {
    wrapped_in(t->text,
               "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
               "queueing here, so neither side can change them once a pair is found.",
               480);
    const int n = api->queue_count ? api->queue_count(api->user) : 0;
    // The index keeps the buttons apart, as two queues may carry the same label. A queue that
    // cannot be read is skipped before PushID, which keeps the ID stack balanced.
    for (int i = 0; i < n; ++i) {
      AutomatchQueue q{};
      if (!api->get_queue || !api->get_queue(api->user, i, &q)) continue;
      q.label[63] = q.id[47] = q.description[127] = q.release[51] = '\0';
      ImGui::PushID(i);
      if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280, 34)) && api->join_queue) {
        if (api->join_queue(api->user, &q) != 0) {
          const char* mt = api->matchmaking_text ? api->matchmaking_text(api->user) : nullptr;
          set_text(s.netplay_status, sizeof s.netplay_status, mt && *mt ? mt : "Could not join the automatch queue.");
        } else {
          s.netplay_status[0] = '\0';
        }
        s.automatch_modal_open = false;
      }
      if (q.description[0]) text_in(t->text_muted, q.description);
      if (q.release[0]) ImGui::TextColored(v4(t->text_muted), "Release %s", q.release);
      ImGui::Spacing();
      ImGui::PopID();
    }
    if (n == 0) text_in(t->warn, "This server has no automatch queues.");
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s.automatch_modal_open = false;
    end_modal(&s.automatch_modal_open);
  }
  const int state = api->automatch_state ? api->automatch_state(api->user) : 0;
  bool& found_shown = s.match_found_shown;
  if (state == 2 || state == 3) {
    // Opens the offer once. If the player closes it, match_found_open stays set and the modal
    // stays away until the state has left 2 and 3.
    if (!s.match_found_open) found_shown = s.match_found_open = true;
  } else {
    s.match_found_open = found_shown = false;
  }
  if (begin_modal("Match found", &found_shown)) {
    MatchOpponent o{};
    const bool have = api->matched_opponent && api->matched_opponent(api->user, &o);
    // Terminated before it is known whether an opponent was filled in. Without one the struct is
    // still all zero, so the name is empty and the generic wording is used.
    o.name[63] = o.handle[63] = o.queue_label[63] = '\0';
    if (have) {
      o.region[3] = '\0';
      ui_flag_emoji(t, o.region);
      ImGui::TextUnformatted(glyphs(o.name[0] ? o.name : "Opponent", 96).c_str());
      if (o.handle[0]) ImGui::TextColored(v4(t->text_muted), "@%s", o.handle);
      ImGui::Spacing();
      if (o.queue_label[0]) ImGui::TextColored(v4(t->text_muted), "Queue: %s", o.queue_label);
      if (o.latency_ms < 0) text_in(t->text_muted, "Estimated latency: unknown");
      else ImGui::TextColored(v4(t->text_muted), "Estimated latency: ~%d ms", o.latency_ms);
    } else {
      ImGui::TextUnformatted("An opponent is ready.");
    }
    // In state 3 the local player has accepted and waits, so there are no buttons. State 2 still
    // needs an answer and shows the time that is left, in the warning colour from 5 seconds down.
    if (state == 3) {
      ImGui::TextColored(v4(t->accent2), "Waiting for %s to accept...", have && o.name[0] ? o.name : "the other player");
      text_in(t->text_muted, "If they decline you go back to the front of the queue, not the back.");
    } else if (state == 2) {
      if (have)
        ImGui::TextColored(v4(o.seconds_left > 5 ? t->text : t->warn), "Auto-declines in %ds", o.seconds_left);
      if (ImGui::Button("Accept", ImVec2(140, 34)) && api->answer_match) api->answer_match(api->user, 1);
      ImGui::SameLine();
      if (ImGui::Button("Decline", ImVec2(140, 34)) && api->answer_match) api->answer_match(api->user, 0);
      text_in(t->text_muted, "Declining or letting this lapse puts you on a short queue cooldown.");
    }
    end_modal(&found_shown);
  }
}

bool ui_begin_netplay_footer_menu() {
  // True obliges the caller to finish with EndPopup, as with ImGui's own BeginPopup.
  return ImGui::BeginPopup("##netplay_footer_menu", ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
}

// The LOBBIES page's footer: host, network settings, refresh and Join Direct or automatch; one "Actions" menu
// when the row is narrow.
void draw_lobbies_footer(LauncherModel* m, const Theme* t, const NetplayInterface* api, float x, float y, float w,
                         float h) {
  LobbyState& s = lobby_state();
  // A missing slot means that this build has no automatch, while a slot answering no means that
  // the server has none. The two cases are kept apart so that the tooltip can name the right one.
  const bool supported = api->automatch_offered != nullptr;
  const bool offered = supported && api->automatch_offered(api->user);
  const int state = api->automatch_state ? api->automatch_state(api->user) : 0;
  const bool queued = state == 1, offer_waiting = state == 2 || state == 3;
  const int waiting = queued && api->queue_waiting_count ? api->queue_waiting_count(api->user) : 0;
  char text[64], label[80];
  if (queued) {
    const int secs = api->queued_seconds ? std::max(0, api->queued_seconds(api->user)) : 0;
    // Minutes and two-digit seconds: 75 seconds show as 1:15. A negative time is raised to 0
    // before the division.
    std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", "Queued", secs / 60, secs % 60);
  } else {
    std::snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", "Automatch");
  }
  emoji_text_to_glyphs(text, label, sizeof label);
  const char* tip = !supported       ? "This build has no automatch support yet"
                    : !offered       ? "This lobby server does not offer automatch"
                    : offer_waiting  ? "Answer the match offer to continue"
                    : queued         ? (waiting > 0 ? "Others are waiting in this queue - click to leave"
                                                    : "Nobody else is waiting yet - click to leave")
                                     : "Queue for a match against anyone else waiting";
  // Stays on while queued, because the same button then leaves the queue. An open offer turns it
  // off, since it has to be answered first.
  const bool automatch_on = offered && !offer_waiting;
  const auto open_network = [&] {
    const char* url = api->lobby_server_url ? api->lobby_server_url(api->user) : nullptr;
    // Loads the URL in use each time the modal is opened, so it starts from what the interface has
    // and not from text typed earlier.
    s.network.lobby_url = url ? url : "";
    s.network_modal_open = true;
  };
  const auto open_direct = [&] {
    // The direct-join modal shows netplay_status as its own error, so a message from the page has
    // to be removed before it opens.
    s.netplay_status[0] = '\0';
    s.join_direct_open = true;
  };
  const char* refresh_tip = "Reload server lobbies and rescan LAN/Direct IP";
  // The fixed row needs 500 on the left and 190 on the right. At 708 that leaves a gap of 18;
  // below it the same actions move into a menu.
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
    // Passes on whether the player is queued, which turns the same click from joining into
    // leaving.
    if (ui_big_button("##np_automatch", label, 190, h, automatch_on, false)) netplay_automatch_join(m, queued);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
    if (queued && t->text_muted.a > 0) {
      char line[32];
      std::snprintf(line, sizeof line, "%d waiting", waiting);
      const float tw = ImGui::CalcTextSize(line).x;
      ImGui::SetCursorPos(ImVec2(x + w - 190 + (190 - tw) / 2, y + h + 2));
      // Drawn with the colour's alpha multiplied by the style's, so the line fades together with
      // the widgets around it.
      ImGui::TextColored(ImVec4(t->text_muted.r, t->text_muted.g, t->text_muted.b,
                                t->text_muted.a * ImGui::GetStyle().Alpha),
                         "%s", line);
    }
    return;
  }
  ImGui::SetCursorPos(ImVec2(x, y));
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
    // A disabled entry cannot be chosen, which matches the disabled button of the wide row; the
    // tooltip below still gives the reason.
    if (ImGui::Selectable(label, false, automatch_on ? 0 : ImGuiSelectableFlags_Disabled))
      netplay_automatch_join(m, queued);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
  }
  ImGui::EndChild();
  ImGui::EndPopup();
}

}  // namespace

// Trims spaces and tabs at both ends. The leading ones are skipped by moving the pointer, the
// trailing ones are cut from the buffer itself: "  hi " becomes "  hi", and the result points at
// the "h". The result shares the caller's buffer and is valid as long as that is unchanged.
const char* chat_edit_take(char* edit) {
  const char* p = edit;
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return nullptr;  // only blanks: nothing is sent and the field keeps them
  // At least one character is not blank by now, so the loop below stops there and cannot cut into
  // the text that p points to.
  size_t len = std::strlen(edit);
  while (len > 0 && (edit[len - 1] == ' ' || edit[len - 1] == '\t')) edit[--len] = '\0';
  return p;
}

// Draws the current page and then the modals. Modals are drawn whatever the page is, because their
// flags live in LobbyState and may have been set from a page, from the footer or by a match offer.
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
  // The mode page can get here without an interface, and the modals below use it without a test.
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

// The room's footer: leave, settings or room info, and PLAY or what the player still has to do.
void ui_draw_lobby_room_footer(LauncherModel* m, const Theme* t, float x, float y, float h, float w) {
  LobbyState& s = lobby_state();
  // The footer is drawn separately from the page and builds its own view, so it shows the state of
  // the room at the time it is drawn.
  RoomView v;
  room_view_build(m, &v);
  ImGui::SetCursorPos(ImVec2(x, y));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  if (ImGui::Button("Leave Lobby", ImVec2(150, h))) netplay_leave(m);
  // Four colours were pushed for this one button, and they have to be gone before the next is
  // drawn.
  ImGui::PopStyleColor(4);
  ImGui::SetCursorPos(ImVec2(x + 160, y));
  if (ImGui::Button(v.is_host ? "Settings" : "Room Info", ImVec2(130, h))) {
    s.room_settings_open = true;
    // Makes ui_draw_match_settings read the interface's values again, so the host starts from the
    // current ones on each opening.
    s.match_settings_read = false;
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", v.is_host ? "Room address, match settings, and the mod plan"
                                      : "Room address and the settings the host chose");
  const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  ImGui::SetCursorPos(ImVec2(x + w - 210, y));
  if (v.is_host) {
    // The host's button depends on room_view_can_start. The tooltip then goes through the possible
    // causes, from too few players over what the host still lacks to what others lack, so it names
    // something the host can act on before something to wait for.
    const bool ok = room_view_can_start(v);
    if (ui_big_button("##lobby_play", "PLAY", 210, h, ok, true)) netplay_start_match(m);
    if (!ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", v.seated <= 1            ? "Waiting for another player to join"
                              : v.local_image_needed  ? "Select your copy of the game first"
                              : v.missing_plan_files  ? "Select the files this lobby's mods need first"
                              : v.not_ready           ? "Waiting for every player to be ready (their copy of the game, "
                                                        "or this lobby's mods)"
                                                      : "Waiting for every player to select the files this lobby's "
                                                        "mods need");
  } else if (v.local_image_needed) {
    char label[64];
    std::snprintf(label, sizeof label, "Select %s…", noun);
    if (ui_big_button("##lobby_select_rom", label, 210, h, true, false)) netplay_select_game_image(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The match cannot start until you select your copy of the game.");
  } else {
    const char* waiting = "Waiting for the host to start…";
    const float tw = ImGui::CalcTextSize(waiting).x;
    // The text is aligned with the button it replaces, but moves further left when it is wider
    // than 210, so it does not run past the right edge.
    ImGui::SetCursorPos(ImVec2(x + w - std::max(210.0f, tw), y + (h - ImGui::GetFontSize()) / 2));
    text_in(t->text_muted, waiting);
  }
}

}  // namespace

// Chooses the footer by page. The general pages get a single way into netplay, the lobbies page
// and the room get their own rows, and the mode and sign-in pages get nothing, as their buttons
// are on the page itself.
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
