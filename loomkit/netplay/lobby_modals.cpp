// The lobby modals: player name, host, join, join direct, network settings and automatch.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/lobby_pages.h"
#include "loomkit/netplay/lobby_ui.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"

using namespace lobby_ui;

namespace {

// Both the host modal and the direct-join modal give this text when lobby_port_text_valid refuses
// the typed port, so the two dialogs explain the same failure in the same words.
constexpr const char* kPortRange = "The port must be a number from 1 to 65535.";
// Fallback for a refusal by lobby_disc_rule that came without a text of its own. When the rule
// does fill in a reason, that reason is shown instead.
constexpr const char* kDiscNeeded = "Mount the supported .cue dump for netplay.";

}  // namespace

namespace lobby_ui {

// Works on s.name_edit, a scratch buffer, so abandoned typing does not reach the settings. The
// sign-in state decides what Save does: signed out, the text becomes settings.player_name; signed
// in, it goes to the account through set_display_name and the settings keep the local name. Both
// routes end by telling the interface through set_player_name, when that slot exists. A refused
// name leaves the modal open with the reason in name_error.
void ui_modal_player_name(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  if (!modal_begin(lobby_modal("Player Name"), &s.name_modal_open)) return;
  // The sign-in state is taken once, as the block is drawn. A "Sign out" pressed inside the block
  // therefore changes the label and the Save route from the next frame on, not halfway through
  // this one.
  const bool in = ui_draw_sign_in_block(t, api);
  text_in(t->text_muted, in ? "Display name (other players see this)" : "Player name");
  const bool entered =
      modal_field({.id = "##player_name", .text = s.name_edit, .size = sizeof s.name_edit, .width = 320});
  // Typing removes the old refusal, which described the previous text. IsItemEdited asks about the
  // last widget submitted, so this check has to stay directly behind the field.
  if (ImGui::IsItemEdited()) s.name_error[0] = '\0';
  const bool empty = !s.name_edit[0];
  const bool returned = modal_field_return(entered, empty ? "Type a name." : nullptr);
  if (s.name_error[0]) wrapped_in(t->warn, s.name_error, 320);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    const char* d = display_name_of(api);
    // "No name" means neither the account nor the settings has one. The edit buffer is put back
    // from the same two sources, account first, so reopening the modal does not bring up the
    // abandoned text.
    const bool no_name = !*d && !m->settings.player_name[0];
    set_text(s.name_edit, sizeof s.name_edit, *d ? d : m->settings.player_name);
    s.name_modal_open = false;
    s.name_error[0] = '\0';
    // Cancelling without a name leaves the flow instead of staying on the page nameless. Clearing
    // name_prompted lets the lobbies page ask again on the next visit; with the flag still set it
    // would stay silent.
    if (no_name) {
      s.name_prompted = false;
      lobby_leave_flow(m);
    }
  }
  ImGui::SameLine();
  // empty was read before Cancel could rewrite name_edit. Both tests below use that stored value,
  // so BeginDisabled and EndDisabled stay paired even when the text changes in this frame.
  if (empty) ImGui::BeginDisabled();
  const bool save = ImGui::Button("Save", ImVec2(120, 0)) || returned;
  if (empty) ImGui::EndDisabled();
  if (save) {
    if (api->name_rejected && api->name_rejected(api->user, s.name_edit)) {
      set_text(s.name_error, sizeof s.name_error, "That name can't be used. Please pick another one.");
    } else if (!in) {
      char old_default[96];
      // Must run before settings.player_name is overwritten, since it rebuilds the default lobby
      // name from the old player name. A lobby name equal to that default, or empty, follows the
      // rename; a typed one is kept. With the player Ann renamed to Bob, "Ann's Lobby" becomes
      // "Bob's Lobby", while "Race night" stays.
      std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
      const bool own_lobby_name = s.lobby_name[0] && std::strcmp(s.lobby_name, old_default) != 0;
      set_text(m->settings.player_name, sizeof m->settings.player_name, s.name_edit);
      if (!own_lobby_name) std::snprintf(s.lobby_name, sizeof s.lobby_name, "%s's Lobby", s.name_edit);
      if (api->set_player_name) api->set_player_name(api->user, m->settings.player_name);
      s.name_modal_open = false;
      s.name_error[0] = '\0';
    } else if (api->set_display_name && api->set_display_name(api->user, s.name_edit) != 0) {
      set_text(s.name_error, sizeof s.name_error, "That name can't be used. Please pick another one.");
    } else {
      // Reached when set_display_name returned 0 and also when the interface has no such slot, so
      // a missing slot counts as accepted.
      if (api->set_player_name) api->set_player_name(api->user, s.name_edit);
      s.name_modal_open = false;
      s.name_error[0] = '\0';
    }
  }
  modal_end(s.name_modal_open);
}

// Edits the room's settings in place, in LobbyState and in the interface, and then hands over to
// netplay_host_create. Cancel closes the modal without rolling those edits back. Return in the
// name, port or password field is collected in create and acted on at the button, after the
// remaining fields have been drawn.
void ui_modal_host_lobby(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  // Runs on the frames where the modal is closed, so a failure from an earlier attempt is gone
  // when it opens again.
  if (!s.host_modal_open) s.host_error[0] = '\0';
  if (!modal_begin(lobby_modal("Host Lobby", 520), &s.host_modal_open)) return;
  // Why "Create Lobby" cannot be pressed now (null when it can), said by a field whose Return was refused.
  std::string disc_reason;
  const bool disc_ok = lobby_disc_rule(m, &disc_reason);
  // Tests port, address and disc in that order and gives the first failure. It reads the current
  // values at each call, so a port edited further up in the same frame is already judged. The
  // pointer it returns may point into disc_reason, which has to outlive these calls.
  const auto refusal = [&]() -> const char* {
    const std::string& lan = s.network.lan_address;
    if (!lobby_port_text_valid(s.network.preferred_port.c_str())) return kPortRange;
    // The address string doubles as a status: these two words stand in it when there is no address
    // yet or none at all, so the spelling here must match whatever stores them.
    if (lan == "Detecting...") return "This computer's network address is still being found.";
    if (lan.empty() || lan == "Unavailable") return "This computer has no network address to host on.";
    if (!disc_ok) return disc_reason.empty() ? kDiscNeeded : disc_reason.c_str();
    return nullptr;
  };
  bool create = false;
  text_in(t->text_muted, "Lobby name");
  const bool name_entered =
      modal_field({.id = "##host_lobby_name", .text = s.lobby_name, .size = sizeof s.lobby_name, .width = 430});
  if (ImGui::IsItemEdited()) s.lobby_name_error[0] = '\0';
  create |= modal_field_return(name_entered, refusal());
  if (s.lobby_name_error[0]) wrapped_in(t->warn, s.lobby_name_error, 430);
  const bool typed = api->link_lobby_offered && api->link_lobby_offered(api->user);
  int type = typed && api->lobby_type ? api->lobby_type(api->user) : 0;
  if (typed) {
    static const char* const kKinds[2] = {"Standard — 1 console, 2 players", "VAR-Ivev — 2 consoles, 4 players"};
    text_in(t->text_muted, "Lobby Type");
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[type == 1 ? 1 : 0])) {
      for (int k = 0; k < 2; ++k)
        if (ui_list_item(kKinds[k], type == k) && api->set_lobby_type) {
          api->set_lobby_type(api->user, k);
          // Read back rather than assumed, so the hint and the seat count follow what the
          // interface accepted. Without a getter the picked entry is used.
          type = api->lobby_type ? api->lobby_type(api->user) : k;
        }
      ImGui::EndCombo();
    }
    if (type == 1) text_in(t->text_muted, "P1/P2 on console A, P3/P4 on console B");
    // The type dictates the seat count and overwrites it on each frame. The clamp below still
    // applies, so type 1 with a capacity of 2 ends at 2 and not at 4.
    s.host_seats = type == 1 ? 4 : 2;
  }
  const int cap = lobby_capacity(m, s.lan_only), online = lobby_capacity(m, false);
  // The capacity is the outer bound and wins over the minimum of two. With a capacity of 4, a
  // stored 0 becomes 2 and a stored 6 becomes 4.
  s.host_seats = std::min(cap, std::max(s.host_seats, 2));
  text_in(t->text_muted, "Max Players");
  const bool fixed = cap < 3 || typed;
  if (fixed) ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(140);
  char shown[16];
  std::snprintf(shown, sizeof shown, "%d", s.host_seats);
  if (ImGui::BeginCombo("##host_max_players", shown)) {
    for (int n = 2; n <= cap; ++n) {
      std::snprintf(shown, sizeof shown, "%d", n);
      if (ui_list_item(shown, n == s.host_seats)) {
        s.host_seats = n;
        const int answer = api->set_max_players ? api->set_max_players(api->user, n) : -1;
        // The answer also says whether rollback is on for that player count: 0 is off and a
        // positive value is on. A negative answer, or a missing slot, leaves the setting as it
        // was.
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
      size_t current = 0;
      for (size_t i = 0; i < s.local_addresses.size(); ++i)
        if (s.network.lan_address == s.local_addresses[i].address) current = i;
      ImGui::SetNextItemWidth(-1);
      if (ImGui::BeginCombo("##host_ip", shown(s.local_addresses[current]).c_str())) {
        for (size_t i = 0; i < s.local_addresses.size(); ++i) {
          const LocalAddress& a = s.local_addresses[i];
          if (ui_list_item(shown(a).c_str(), i == current)) {
            // The pick is stored twice, as the address now advertised and as the preference, and
            // is written out at once because a list choice has no later moment when editing ends.
            s.network.lan_address = s.network.preferred_address = a.address;
            netplay_settings_write(s.network);
          }
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableSetColumnIndex(1);
    char port[16];
    set_text(port, sizeof port, s.network.preferred_port.c_str());
    const bool port_entered = modal_field({.id = "##host_port",
                                           .text = port,
                                           .size = sizeof port,
                                           .width = -1,
                                           .flags = ImGuiInputTextFlags_CharsDecimal});
    // Each edit updates the setting in memory, so refusal() sees the new port in this frame. The
    // write on the next line waits until the field is left, which avoids one write per typed
    // digit.
    if (ImGui::IsItemEdited()) s.network.preferred_port = port;
    if (ImGui::IsItemDeactivatedAfterEdit()) netplay_settings_write(s.network);
    ImGui::EndTable();
    // Under the row, where its whole width holds the reason.
    create |= modal_field_return(port_entered, refusal());
  }
  text_in(t->text_muted, "Password (optional)");
  const bool password_entered = modal_field({.id = "##host_password",
                                             .text = s.host_password,
                                             .size = sizeof s.host_password,
                                             .width = 430,
                                             .flags = ImGuiInputTextFlags_Password});
  create |= modal_field_return(password_entered, refusal());
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    s.host_error[0] = '\0';
    s.host_modal_open = false;
  }
  ImGui::SameLine();
  // Evaluated after the fields, so the button reflects this frame's edits.
  const bool enabled = refusal() == nullptr;
  if (!enabled) ImGui::BeginDisabled();
  if (ImGui::Button("Create Lobby", ImVec2(150, 0)) || create) netplay_host_create(m);
  if (!enabled) ImGui::EndDisabled();
  if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", disc_reason.empty() ? kDiscNeeded : disc_reason.c_str());
  if (s.host_error[0]) wrapped_in(t->warn, s.host_error);
  modal_end(s.host_modal_open);
}

}  // namespace lobby_ui

namespace {

// Turns the code of a join into state. On 0 it records what kind of room was entered and closes
// the modal; on other codes it changes just the status text, so the modal stays up for another
// try.
void join_result(LauncherModel* m, const NetplayInterface* api, int rc, const LobbyInfo& info) {
  LobbyState& s = lobby_state();
  (void)m;
  (void)api;
  if (rc == 0) {
    // The "lan:" prefix marks a direct room, and what follows its four characters is the host's
    // address. An id of "lan:HOST:7777" stores "HOST:7777"; an online id stores an empty address.
    s.lan_room = std::strncmp(info.id, "lan:", 4) == 0;
    set_text(s.room_address, sizeof s.room_address, s.lan_room ? info.id + 4 : "");
    s.room_players = info.capacity >= 2 ? info.capacity : lobby_capacity(m, s.lan_room);
    s.join_modal_open = false;
    s.netplay_status[0] = '\0';
  } else {
    set_text(s.netplay_status, sizeof s.netplay_status,
             rc == -2 ? "Incorrect password." : rc == -3 ? "No LAN/Direct IP lobby at that address." : "Could not join lobby.");
  }
}

}  // namespace

namespace lobby_ui {

void ui_modal_join_lobby(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  if (modal_begin(lobby_modal("Join Lobby"), &s.join_modal_open)) {
    const bool entered = modal_field({.id = "Password",
                                      .text = s.join_password,
                                      .size = sizeof s.join_password,
                                      .width = 320,
                                      .flags = ImGuiInputTextFlags_Password});
    const bool returned = modal_field_return(entered, nullptr);
    if (s.netplay_status[0]) text_in(t->warn, s.netplay_status);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s.join_modal_open = false;
    ImGui::SameLine();
    if (ImGui::Button("Join", ImVec2(120, 0)) || returned) {
      LobbyInfo info{};
      char bind[64];
      // The lobby is fetched again from the selected row, and a local bind address is needed as
      // well. If one of these steps fails, the join is not attempted and the modal stays as it is.
      if (api->get_lobby && api->join_lobby && api->get_lobby(api->user, s.selected_lobby, &info) &&
          lobby_bind_address(m, bind, sizeof bind)) {
        info.id[39] = '\0';
        join_result(m, api, api->join_lobby(api->user, info.id, s.join_password, bind), info);
      }
    }
    modal_end(s.join_modal_open);
  }
}

void ui_modal_join_direct(LauncherModel* m, const Theme* t) {
  LobbyState& s = lobby_state();
  if (modal_begin(lobby_modal("Join Direct"), &s.join_direct_open)) {
    wrapped_in(t->text,
               "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts "
               "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
               "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded "
               "to the host PC. Online (Ruvo) lobbies: join from the server list instead.",
               520);
    // Why "Join Direct" cannot be pressed now (null when it can).
    const auto refusal = [&s]() -> const char* {
      if (!s.direct_ip[0]) return "Type the host's IP address.";
      return lobby_port_text_valid(s.direct_port) ? nullptr : kPortRange;
    };
    const DialogField fields[3] = {
        {.id = "Host IP", .text = s.direct_ip, .size = sizeof s.direct_ip, .width = 280},
        {.id = "Port",
         .text = s.direct_port,
         .size = sizeof s.direct_port,
         .width = 160,
         .flags = ImGuiInputTextFlags_CharsDecimal},
        {.id = "Password (optional)",
         .text = s.join_password,
         .size = sizeof s.join_password,
         .width = 280,
         .flags = ImGuiInputTextFlags_Password},
    };
    bool join = false;
    // modal_field runs before refusal(), so Return is judged by the text typed in this frame.
    // While the address is empty its reason hides the port's, whichever field was left with
    // Return.
    for (const DialogField& f : fields) {
      const bool entered = modal_field(f);
      join |= modal_field_return(entered, refusal());
    }
    if (s.netplay_status[0]) wrapped_in(t->warn, s.netplay_status, 520);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) s.join_direct_open = false;
    ImGui::SameLine();
    const bool ok = refusal() == nullptr;
    if (!ok) ImGui::BeginDisabled();
    if (ImGui::Button("Join Direct", ImVec2(140, 0)) || join)
      netplay_join_direct(m, s.direct_ip, s.direct_port, s.join_password);
    if (!ok) ImGui::EndDisabled();
    modal_end(s.join_direct_open);
  }
}

void ui_modal_network_settings(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  if (!modal_begin(lobby_modal("Network Settings", 520), &s.network_modal_open)) return;
  text_in(t->text_muted, "Lobby server URL");
  char url[256];
  set_text(url, sizeof url, s.network.lobby_url.c_str());
  const bool entered = modal_field({.id = "##lobby_server_url", .text = url, .size = sizeof url, .width = 440});
  // The edit goes straight into the shared settings, which therefore hold unsaved text while the
  // modal is open. That is why Cancel has to load the URL back from the interface, with null
  // becoming an empty string.
  s.network.lobby_url = url;
  const bool empty = s.network.lobby_url.empty();
  const bool returned = modal_field_return(entered, empty ? "Type the lobby server's URL." : nullptr);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    const char* u = api->lobby_server_url ? api->lobby_server_url(api->user) : nullptr;
    s.network.lobby_url = u ? u : "";
    s.network_modal_open = false;
  }
  ImGui::SameLine();
  if (empty) ImGui::BeginDisabled();
  const bool save = ImGui::Button("Save", ImVec2(120, 0)) || returned;
  if (empty) ImGui::EndDisabled();
  if (save) {
    if (api->set_lobby_server_url) api->set_lobby_server_url(api->user, s.network.lobby_url.c_str());
    netplay_settings_write(s.network);
    // Comes after the new URL has been handed to the interface and saved, so the reconnect is made
    // with it.
    netplay_reconnect(m);
    s.network_modal_open = false;
  }
  modal_end(s.network_modal_open);
}

// Draws two independent modals: the queue picker, opened by a flag, and the match offer, whose
// visibility follows automatch_state. The state is read on each frame even when the picker is
// closed, because an offer arrives after the player has queued.
void ui_modal_automatch(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  (void)m;
  if (modal_begin(lobby_modal("Automatch"), &s.automatch_modal_open)) {
    wrapped_in(t->text,
               "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
               "queueing here, so neither side can change them once a pair is found.",
               480);
    const int n = api->queue_count ? api->queue_count(api->user) : 0;
    for (int i = 0; i < n; ++i) {
      AutomatchQueue q{};
      if (!api->get_queue || !api->get_queue(api->user, i, &q)) continue;
      q.label[63] = q.id[47] = q.description[127] = q.release[51] = '\0';
      ImGui::PushID(i);
      if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280, 34)) && api->join_queue) {
        // A nonzero result is a refusal. The picker closes either way, so the message goes to
        // netplay_status, which the page behind it displays.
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
    modal_end(s.automatch_modal_open);
  }
  const int state = api->automatch_state ? api->automatch_state(api->user) : 0;
  bool& found_shown = s.match_found_shown;
  if (state == 2 || state == 3) {
    // Two flags let an offer be hidden without coming straight back. match_found_open remembers
    // that the current offer was announced, while found_shown belongs to the modal. Going from
    // state 2 to 3 does not reopen a hidden modal; leaving both states clears the flags, so the
    // next offer appears.
    if (!s.match_found_open) found_shown = s.match_found_open = true;
  } else {
    s.match_found_open = found_shown = false;
  }
  if (modal_begin(lobby_modal("Match found"), &found_shown)) {
    MatchOpponent o{};
    const bool have = api->matched_opponent && api->matched_opponent(api->user, &o);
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
    modal_end(found_shown);
  }
}

}  // namespace lobby_ui
