// Lobby state and navigation, server errors, the room view, hosting and joining, match start and launch.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "loomkit/netplay/lobby.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/shell.h"

namespace {

// Holds the one lobby state of the process and the code that moves the launcher between the
// netplay pages, hosts, joins and leaves rooms, and starts matches. Calls go to the host's network
// interface, whose callbacks are mostly tested for null before use; answers and messages land in
// the shared state for the pages to show. Hosting or joining only records the room;
// lobby_body_frame then switches the page to match. A match runs from room_view_build and
// room_view_can_start through netplay_start_match to netplay_launch, which stores the launch in
// the settings and sets the play outcome.
LobbyState g_lobby;
bool g_network_read = false;  // the network settings file was read (once per process)

// Truncates to size - 1 characters and always terminates; null text gives an empty string. The
// size must be at least 1, because the terminator is written even when nothing is copied.
void copy_text(char* out, size_t size, const char* text) {
  size_t n = 0;
  if (text)
    while (n + 1 < size && text[n]) {
      out[n] = text[n];
      ++n;
    }
  out[n] = '\0';
}
bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The port after the last ':' of an address, or 7777 when missing or outside 1..65535.
int address_port(const char* address) {
  const char* colon = std::strrchr(address, ':');
  // A colon with nothing after it counts as a missing port.
  if (!colon || !colon[1]) return 7777;
  char* end = nullptr;
  const long v = std::strtol(colon + 1, &end, 10);
  // Trailing characters reject the number as a whole: "host:8000" gives 8000, while "host:80x" and
  // "host:70000" both give 7777.
  return (*end || v < 1 || v > 65535) ? 7777 : static_cast<int>(v);
}

// A decimal number filling the whole text.
bool whole_number(const char* text, long* out) {
  // On failure the output is left untouched. Signs and spaces are refused along with letters, so a
  // value that gets through is never negative.
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  // Nine digits at most keep the value below 2^31, so strtol cannot overflow even where long has
  // 32 bits. Leading zeros count toward the nine.
  if (std::strlen(text) > 9) return false;
  *out = std::strtol(text, nullptr, 10);
  return true;
}

// The host's netplay-open callback takes one integer.
void tell_mode_hook(const LauncherModel* m, int value) {
  // Receives 1 when the netplay flow opens and 0 when it is left. The netplay_opened flag at the
  // call sites keeps a page change inside the flow from sending 1 again.
  if (m->host.netplay_mode_hook) m->host.netplay_mode_hook(value);
}

// Fallback room size from the game's own player count, held to 2..8: 0 or 1 gives 2, 4 stays 4 and
// 12 gives 8.
int host_player_count(const LauncherModel* m) {
  const int n = m->players;
  return n <= 1 ? 2 : (n > 8 ? 8 : n);
}

// Sets the remembered room size after a join. A size of 2 or more from the lobby entry wins; a
// direct join passes 0 and so falls to the interface's count, then to the game's. room_view_build
// replaces it once the interface reports its own seat count.
void apply_join_capacity(LauncherModel* m, const NetplayInterface* api, int lobby_capacity, bool lan) {
  LobbyState& s = g_lobby;
  if (lobby_capacity >= 2) {
    s.room_players = lobby_capacity;
    return;
  }
  const int n = api->lobby_player_count ? api->lobby_player_count(api->user, lan ? 1 : 0) : 0;
  s.room_players = n > 1 ? std::min(n, 8) : host_player_count(m);
}

// Outside a room the room chat's seen marks and side tab start over (rooms with a cartridges tab).
void reset_room_chat(const LauncherModel* m) {
  // Needs the interface to report that no room is open, so while a room is still open the call
  // changes nothing. netplay_leave therefore calls it after leave_lobby.
  const NetplayInterface* api = lobby_api(m);
  if (api && api->in_room && lobby_room_has_tabs(m) && api->in_room(api->user) == 0)
    g_lobby.chat_seen = g_lobby.chat_latest = g_lobby.side_tab = 0;
}

}  // namespace

LobbyState& lobby_state() { return g_lobby; }

// True for one caller only, until lobby_forget_network resets the flag. The flag is set by asking,
// so the caller that gets true has to do the read.
bool lobby_network_first_read() {
  if (g_network_read) return false;
  g_network_read = true;
  return true;
}

// Clears the flag together with the cached values, so the next lobby_network_first_read returns
// true and its caller can fill them again.
void lobby_forget_network() {
  g_network_read = false;
  g_lobby.network = NetworkSettings{};
  g_lobby.local_addresses.clear();
}

// The single gate to the network interface: null for a null model, for netplay switched off or for
// a host that supplies none. A non-null result says nothing about the individual callbacks, which
// may still be null.
const NetplayInterface* lobby_api(const LauncherModel* m) {
  return m && m->host.netplay_enabled ? m->host.netplay : nullptr;
}

// Largest room that may be hosted. A count of 1 or less from the interface is taken as no answer
// and the game's own player count is used instead; both ways end within 2..8.
int lobby_capacity(const LauncherModel* m, bool lan) {
  const NetplayInterface* api = lobby_api(m);
  if (api && api->lobby_player_count) {
    const int n = api->lobby_player_count(api->user, lan ? 1 : 0);
    if (n > 1) return std::min(n, 8);
  }
  return host_player_count(m);
}

// The interface's answer wins whenever it has the callback. The lan_room flag decides only without
// it, which is why the join, host and leave paths keep that flag current.
bool lobby_in_room(const LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (api && api->in_room) return api->in_room(api->user) != 0;
  return g_lobby.lan_room;
}

bool lobby_room_has_tabs(const LauncherModel* m) {
  const CartridgeLibraryOps* c = cartridge_library(m);
  return c && c->room_tab;
}

// Returns true when the drop was taken, so false leaves the file to other handling. It is taken
// only on the room page, in an open room and with a library that accepts saves.
bool lobby_room_drop_file(LauncherModel* m, const char* path) {
  if (!path || m->page != kPageLobbyRoom || !lobby_api(m) || !lobby_in_room(m)) return false;
  const CartridgeLibraryOps* c = cartridge_library(m);
  if (!c || !c->set_my_save) return false;
  const size_t n = std::strlen(path);
  // The length test comes first because path + n - 4 would point before the text for a shorter
  // path. Case is ignored, so "GAME.SAV" passes.
  if (n < 4 || (strcasecmp(path + n - 4, ".sav") != 0 && strcasecmp(path + n - 4, ".srm") != 0)) return false;
  c->set_my_save(c->user_data, path);
  return true;
}

// Consoles without discs pass at once. On refusal the reason is the disc's own note, which may be
// empty, so callers need their own fallback text, as netplay_host_default has. The reason pointer
// may be null.
bool lobby_disc_rule(const LauncherModel* m, std::string* reason) {
  if (reason) reason->clear();
  if (!m->profile || !m->profile->disc_system) return true;
  // A disc console plays online only from the dump the others have: verified, ready for netplay and identified.
  const DiscIdentity& d = m->disc;
  if (m->selected_image.has_image && d.check_state == 1 && d.netplay_ready != 0 && d.disc_fingerprint[0]) return true;
  // strnlen bounds the read to the array, so a note that fills it without a terminator is still
  // copied correctly.
  if (reason) reason->assign(d.netplay_note, strnlen(d.netplay_note, sizeof d.netplay_note));
  return false;
}

void lobby_model_init(LauncherModel* m) {
  // The network settings and addresses are read once per process and outlive a launcher run.
  NetworkSettings network = std::move(g_lobby.network);
  std::vector<LocalAddress> addresses = std::move(g_lobby.local_addresses);
  // Resets every other field, so the two caches have to be moved out before this line and back
  // after it.
  g_lobby = LobbyState{};
  g_lobby.network = std::move(network);
  g_lobby.local_addresses = std::move(addresses);
  // Clears any earlier launch data from the settings; netplay_launch fills it again when a match
  // really starts.
  std::memset(m->settings.match_launch, 0, sizeof m->settings.match_launch);
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  // A name already in the settings wins. The interface's stored name only fills a gap, cut to 63
  // characters, and then also gives the default lobby name: "Ann" becomes "Ann's Lobby".
  if (!m->settings.player_name[0] && api->stored_player_name) {
    const char* stored = api->stored_player_name(api->user);
    if (stored && *stored) {
      std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "%.63s", stored);
      std::snprintf(g_lobby.lobby_name, sizeof g_lobby.lobby_name, "%s's Lobby", m->settings.player_name);
    }
  }
  if (!m->host.lobby_autojoin) return;
  // Opens the Lobbies page even if a room is already open; lobby_body_frame moves on to the room
  // page once it sees the room.
  lobby_open_page(m, kPageLobbies);
  g_lobby.connect_requested = true;
  // An open room's address comes from the host's text; without one the room counts as online.
  const char* address = m->host.lobby_name;
  const bool in_room = api->in_room && api->in_room(api->user);
  g_lobby.lan_room = in_room && address && *address;
  copy_text(g_lobby.room_address, sizeof g_lobby.room_address, g_lobby.lan_room ? address : "");
  if (!in_room) return;
  // An already open room has its own match settings, so they are read from the interface instead
  // of keeping the defaults.
  if (api->rollback_enabled) g_lobby.match_rollback = api->rollback_enabled(api->user) != 0;
  if (api->input_delay) {
    const int d = api->input_delay(api->user);
    // A delay below 2 is replaced by 6: 0 or 1 becomes 6, while 3 stays 3.
    g_lobby.match_delay = d < 2 ? 6 : d;
  }
}

// The room chat reset, the hook and the connect flag are handled before m->page changes, because
// the flag test needs the page being left. Going from Lobbies to Lobbies keeps a pending connect
// request.
void lobby_open_page(LauncherModel* m, LauncherPage page) {
  LobbyState& s = g_lobby;
  const NetplayInterface* api = lobby_api(m);
  reset_room_chat(m);
  if (api && !s.netplay_opened) {
    s.netplay_opened = true;
    tell_mode_hook(m, 1);
  }
  if (m->page == kPageLobbies && page != kPageLobbies) s.connect_requested = false;
  m->page = page;
}

// Does the leaving work of lobby_open_page without setting the page or calling the hook. It has to
// run while m->page still holds the old page, or the test for leaving Lobbies fails.
void lobby_page_change(LauncherModel* m, LauncherPage page) {
  reset_room_chat(m);
  if (m->page == kPageLobbies && page != kPageLobbies) g_lobby.connect_requested = false;
}

// Maps a requested page onto the netplay flow, with Home meaning leave the flow. False means the
// request was not handled, either because netplay is unavailable or because the page is none of
// these four.
bool lobby_view(LauncherModel* m, LauncherPage page) {
  if (!lobby_api(m)) return false;
  if (page == kPageLobbies || page == kPageLobbyRoom || page == kPageNetplayMode) lobby_open_page(m, page);
  else if (page == kPageHome) lobby_leave_flow(m);
  else return false;
  return true;
}

// Finds the local player's seat in two passes: first a member marked as local, then the first
// member whose name equals the local name. With neither, the result is 0, which cannot be told
// apart from a real seat 0.
int lobby_local_seat(const LauncherModel* m) {
  const NetplayInterface* n = m->host.netplay;
  if (!m->host.netplay_enabled || !n) return 0;
  // A negative seat means none was reported, so the position in the member list stands in: seat -1
  // at index 2 gives 2.
  auto seat_of = [](const RoomMember& r, int i) { return r.seat < 0 ? i : r.seat; };
  const int count = n->member_count ? n->member_count(n->user) : 0;
  if (n->get_member)
    for (int i = 0; i < count; ++i) {
      RoomMember r{};
      if (n->get_member(n->user, i, &r) && r.is_local) return seat_of(r, i);
    }
  const char* name = m->settings.player_name[0] ? m->settings.player_name
                                                 : (n->stored_player_name ? n->stored_player_name(n->user) : nullptr);
  if (n->get_member && name && *name)
    for (int i = 0; i < count; ++i) {
      RoomMember r{};
      if (n->get_member(n->user, i, &r) && std::strcmp(r.name, name) == 0) return seat_of(r, i);
    }
  return 0;
}

// Goes Home and sends the closing 0 only if an opening 1 was sent. It does not leave an open room,
// so a later lobby_body_frame would bring the room page back; netplay_leave is the call that gives
// up the room.
void lobby_leave_flow(LauncherModel* m) {
  LobbyState& s = g_lobby;
  reset_room_chat(m);
  if (s.netplay_opened) {
    s.netplay_opened = false;
    tell_mode_hook(m, 0);
  }
  if (m->page == kPageLobbies) s.connect_requested = false;
  m->page = kPageHome;
}

void netplay_reconnect(LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  LobbyState& s = g_lobby;
  // The name is handed over before the connect call, so it is already set when the connection
  // starts.
  if (m->settings.player_name[0] && api->set_player_name) api->set_player_name(api->user, m->settings.player_name);
  const bool c = api->is_connected && api->is_connected(api->user);
  const bool k = api->is_connecting && api->is_connecting(api->user);
  // Skipped while connected or connecting, so repeated calls do not start a second connection. The
  // list refresh below is requested in either case.
  if (!c && !k && api->connect_server) api->connect_server(api->user);
  if (api->refresh_lobbies) api->refresh_lobbies(api->user);
  s.connect_requested = true;
  // Uses the state from before the connect call, so the message also appears when a connection was
  // already under way.
  if (!c) copy_text(s.netplay_status, sizeof s.netplay_status, "Connecting to lobby server…");
}

void netplay_connect(LauncherModel* m) {
  LobbyState& s = g_lobby;
  const NetplayInterface* api = lobby_api(m);
  // Mode 1 is the LAN list: it sets the list scope and refreshes without contacting the lobby
  // server. The other modes go through netplay_reconnect.
  if (s.lobby_mode == 1) {
    if (api) {
      if (api->set_list_scope) api->set_list_scope(api->user, 1);
      if (api->refresh_lobbies) api->refresh_lobbies(api->user);
    }
    s.connect_requested = true;
    s.netplay_status[0] = '\0';
  } else {
    netplay_reconnect(m);
  }
  // The selection is an index into the list, which is being refreshed, so the old index could
  // point at a different lobby.
  s.selected_lobby = -1;
}

// Local room state is cleared first, then the interface leaves the room, and only then is the chat
// reset, which needs the interface to report no room. Without netplay the local part still runs.
void netplay_leave(LauncherModel* m) {
  LobbyState& s = g_lobby;
  s.lan_room = false;
  s.room_players = 0;
  s.room_settings_open = false;
  s.rom_needed_dismissed = false;
  const NetplayInterface* api = lobby_api(m);
  if (api && api->leave_lobby) api->leave_lobby(api->user);
  reset_room_chat(m);
  if (api && !s.netplay_opened) {
    s.netplay_opened = true;
    // A room can be entered without the flow having been opened, for example through the script
    // hook, so the opening call may still be due here.
    tell_mode_hook(m, 1);
  }
  m->page = kPageLobbies;
  s.connect_requested = false;
}

// Brings the page in line with the room state. Hosting and joining need not change the page
// themselves, and a room that ends on the other side sends the user back to Lobbies.
void lobby_body_frame(LauncherModel* m) {
  if (!lobby_api(m)) return;
  LobbyState& s = g_lobby;
  const bool in_room = lobby_in_room(m);
  if (in_room && m->page != kPageLobbyRoom) {
    lobby_open_page(m, kPageLobbyRoom);
    // Match settings belong to one room, so they are marked unread on entry and again on exit.
    s.match_settings_read = false;
  } else if (!in_room && m->page == kPageLobbyRoom) {
    s.lan_room = false;
    s.room_settings_open = false;
    s.match_settings_read = false;
    lobby_open_page(m, kPageLobbies);
    // Returning from a closed room does not count as a request to connect.
    s.connect_requested = false;
  }
}

// Moves one pending interface error to the place where the user can act on it: the name dialog,
// the host dialog or the status line. With no error pending, existing messages stay.
void lobby_error_text(LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (!api || !api->last_error) return;
  const char* code = api->last_error(api->user);
  if (!code || !*code) return;
  LobbyState& s = g_lobby;
  const bool relay = api->relay_in_use && api->relay_in_use(api->user);
  const char* mm = api->matchmaking_text ? api->matchmaking_text(api->user) : nullptr;
  const LobbyErrorEffect e = lobby_error_effect(code, relay, mm);
  if (e.kind == kLobbyErrorName) {
    copy_text(s.name_error, sizeof s.name_error, e.text.c_str());
    // A refused player name is removed from the settings, so it is neither sent again by
    // netplay_reconnect nor accepted by the name check in netplay_host_default.
    m->settings.player_name[0] = '\0';
    s.name_edit[0] = '\0';
    s.name_modal_open = true;
    s.name_prompted = true;
  } else if (e.kind == kLobbyErrorLobbyName) {
    copy_text(s.lobby_name_error, sizeof s.lobby_name_error, e.text.c_str());
    s.host_modal_open = true;
  } else {
    copy_text(s.netplay_status, sizeof s.netplay_status, e.text.c_str());
  }
  // Cleared only after the code has been turned into text. Without this the same error would be
  // handled on the next call and reopen a dialog the user had closed.
  if (api->clear_error) api->clear_error(api->user);
}

// ---- room view ----

int room_max_peer_rtt(const NetplayInterface* api) {
  if (!api || !api->member_count || !api->get_member) return 0;
  int best = 0;
  const int n = api->member_count(api->user);
  for (int i = 0; i < n; ++i) {
    RoomMember r{};
    if (!api->get_member(api->user, i, &r) || r.is_local) continue;
    best = std::max(best, r.latency_ms);
  }
  return best;
}

// Rebuilds the view from nothing on each call. Without an interface it stays all zero, which
// room_view_can_start rejects because nobody is seated.
void room_view_build(LauncherModel* m, RoomView* v) {
  std::memset(v, 0, sizeof *v);
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  LobbyState& s = g_lobby;
  v->is_host = api->is_host && api->is_host(api->user);
  int seats = api->room_seat_count ? api->room_seat_count(api->user) : 0;
  // Seat sources in order: the interface's room count, the remembered size, the lobby player
  // count, then the game's own. A reported 6 is remembered, so a later call that gets 0 still
  // shows 6 seats.
  if (seats >= 2) s.room_players = seats;
  else if (s.room_players > 0) seats = s.room_players;
  else if (api->lobby_player_count && api->lobby_player_count(api->user, s.lan_room) > 1)
    seats = api->lobby_player_count(api->user, s.lan_room);
  else seats = m->players;
  v->seat_count = std::clamp(seats, 2, 8);
  if (api->spectators_enabled && api->spectators_enabled(api->user)) {
    v->spectator_seats = api->spectator_seat_count ? std::clamp(api->spectator_seat_count(api->user), 0, 4) : 0;
    v->spectator_base = api->spectator_base_seat ? api->spectator_base_seat(api->user) : 0;
    // Spectator seats are numbered from the base, so without a positive base there is no way to
    // place them and the count drops to 0.
    if (v->spectator_base <= 0) v->spectator_seats = 0;
  }
  const int n = api->member_count && api->get_member ? api->member_count(api->user) : 0;
  for (int i = 0; i < n; ++i) {
    RoomMember r{};
    if (!api->get_member(api->user, i, &r)) continue;
    // Turns a room seat into a spectator index: with base 4 and two spectator seats, seat 5 gives
    // 1, while seat 6 gives 2 and is out of range.
    const int sp = r.seat - v->spectator_base;
    // The interface fills fixed arrays, so the last byte is forced to zero before they are read as
    // strings.
    r.name[sizeof r.name - 1] = r.account_id[sizeof r.account_id - 1] = r.files[sizeof r.files - 1] = '\0';
    if (r.spectator && v->spectator_seats > 0 && sp >= 0 && sp < v->spectator_seats) {
      v->spectators[sp] = r;
      v->present[sp] = r.name[0] != '\0';
    } else if (r.seat >= 0 && r.seat < 8) {
      v->players[r.seat] = r;
      // A member without a name does not occupy the seat, so it is left out of the counts below.
      v->occupied[r.seat] = r.name[0] != '\0';
    }
  }
  for (int i = 0; i < v->seat_count; ++i) {
    if (!v->occupied[i]) continue;
    ++v->seated;
    const RoomMember& r = v->players[i];
    // The host counts as seated but is never listed as not ready or short of files, since the host
    // is the one who starts the match.
    if (r.is_host) continue;
    // Covers members who have all the mods but lack some files. They are counted apart from the
    // not-ready list, though a member who is also not ready appears in both.
    if (r.mods_checked && !r.is_local && r.mods_missing == 0 && r.files_missing > 0) {
      ++v->needs_files;
      launcher_appendf(v->needs_files_text, sizeof v->needs_files_text, "%s%s (%s)",
                       v->needs_files_text[0] ? ", " : "", r.name, mod_files_text(m, r.files).c_str());
    }
    // Missing mods override the ready flag, so a member who pressed ready still blocks the start
    // until the mods are there.
    if (!r.ready || (r.mods_checked && r.mods_missing > 0)) {
      ++v->not_ready;
      launcher_appendf(v->not_ready_names, sizeof v->not_ready_names, "%s%s", v->not_ready_names[0] ? ", " : "",
                       r.name);
    }
  }
  for (const ModPlanFile& f : mod_plan_missing_files(m, api)) {
    ++v->missing_plan_files;
    launcher_appendf(v->missing_plan_labels, sizeof v->missing_plan_labels, "%s%s",
                     v->missing_plan_labels[0] ? ", " : "", f.resource.label);
  }
  v->local_image_needed = !ready_to_play(m);
  // Needs at least four seats, and then either lobby type 1 or an offer from the interface. A
  // two-seat room never qualifies.
  v->link_lobby = v->seat_count >= 4 && ((api->lobby_type && api->lobby_type(api->user) == 1) ||
                                         (api->link_lobby_offered && api->link_lobby_offered(api->user)));
}

// The start rule, used by the script's play command before it calls netplay_start_match. It wants
// two seated players, host included, a usable local image, and nobody held back by readiness, mods
// or files.
bool room_view_can_start(const RoomView& v) {
  return v.seated >= 2 && !v.local_image_needed && v.not_ready == 0 && v.needs_files == 0 &&
         v.missing_plan_files == 0;
}

// ---- match start and launch ----

bool netplay_start_match(LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (!api) return false;
  LobbyState& s = g_lobby;
  if (api->set_rollback_enabled) api->set_rollback_enabled(api->user, s.match_rollback ? 1 : 0);
  // Reads the setting back because the interface may not have accepted it. Both the delay and the
  // prediction below depend on the value really in force.
  if (api->rollback_enabled) s.match_rollback = api->rollback_enabled(api->user) != 0;
  const int r = std::max(0, room_max_peer_rtt(api));
  // Automatic delay follows the worst peer latency measured just above. A manual delay is left
  // alone.
  if (!s.manual_delay && api->set_input_delay) {
    s.match_delay = netplay_auto_delay(r, s.match_rollback);
    api->set_input_delay(api->user, s.match_delay);
  }
  // Has to follow the delay step, because the automatic prediction is computed from match_delay.
  // Without rollback it is not set.
  if (s.match_rollback && !s.manual_prediction && api->set_input_prediction) {
    s.match_prediction = netplay_auto_prediction(s.match_delay);
    api->set_input_prediction(api->user, s.match_prediction);
  }
  if (api->set_pre_start)
    api->set_pre_start(api->user, api->pre_start_query ? (api->pre_start_query(api->user) == 0 ? 1 : 0) : 1);
  if (!api->start_match || api->start_match(api->user, &m->settings) != 0) {
    copy_text(s.netplay_status, sizeof s.netplay_status,
              "Could not start lobby (need at least two players, or server rejected start).");
    return false;
  }
  // Cleared before netplay_launch, which may write its own refusal into the same line. True is
  // still returned then, as the result covers only the interface accepting the start.
  s.netplay_status[0] = '\0';
  if (api->launch_pending && api->launch_pending(api->user)) netplay_launch(m);
  else copy_text(s.netplay_status, sizeof s.netplay_status, "Starting match…");
  return true;
}

// Takes a pending launch from the interface, if there is one, and ends in the play outcome. It
// returns nothing; a refusal shows in the status line, and having no enabled launch changes
// nothing.
void netplay_launch(LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (!api || !api->poll_launch) return;
  LobbyState& s = g_lobby;
  MatchLaunch launch{};
  if (!api->poll_launch(api->user, &launch) || !launch.enabled) return;
  const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  if (!ready_to_play(m)) {
    std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
    std::snprintf(s.netplay_status, sizeof s.netplay_status, "Cannot start: select your %s first.", noun);
    // This refusal is acknowledged, unlike the mod refusal further down.
    if (api->ack_launch) api->ack_launch(api->user);
    return;
  }
  // The room's mods go through the launcher's mod manager first; a refusal leaves the launch to be taken again.
  if (m->mods && m->mods->netplay_apply && m->mods->netplay_apply(m->mods->user, m->selected_image.path) == 0) {
    mod_failure_text(m->mods, m->mod_status);
    s.netplay_status[0] = '\0';
    launcher_appendf(s.netplay_status, sizeof s.netplay_status, "Cannot start: %s", m->mod_status);
    return;
  }
  // The settings carry the launch data to the match, so the copy has to be complete before the
  // play outcome is set at the end.
  netplay_copy_launch(launch, m->settings.match_launch);
  if (launcher_script_logging())
    std::fprintf(stderr, "[dbg] netplay-launch delay=%d slot=%d enabled=%d\n", launch.input_delay, launch.seat,
                 launch.enabled);
  if (api->ack_launch) api->ack_launch(api->user);
  m->outcome = kOutcomePlay;
}

// ---- hosting and joining ----

bool lobby_port_text_valid(const char* port) {
  long v = 0;
  return whole_number(port, &v) && v >= 1 && v <= 65535;
}

bool lobby_bind_address(LauncherModel* m, char* out, size_t size) {
  (void)m;
  const int port = netplay_find_udp_port(7778);
  // Binds on all network interfaces. A result cut short by the buffer counts as failure, so a
  // caller never goes on with a damaged address; failure also leaves a message in the status line.
  if (port > 0 && static_cast<size_t>(std::snprintf(out, size, "0.0.0.0:%d", port)) < std::min<size_t>(size, 64))
    return true;
  copy_text(g_lobby.netplay_status, sizeof g_lobby.netplay_status, "No free UDP port near 7778. Try again.");
  return false;
}

void netplay_join_selected(LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  LobbyState& s = g_lobby;
  if (s.selected_lobby < 0) {
    copy_text(s.netplay_status, sizeof s.netplay_status, "Select a lobby from the server list.");
    return;
  }
  LobbyInfo info{};
  if (!api->get_lobby || !api->get_lobby(api->user, s.selected_lobby, &info)) {
    copy_text(s.netplay_status, sizeof s.netplay_status, "Selected lobby is no longer available.");
    return;
  }
  // A locked lobby needs a password first, so this only opens the join dialog with an empty field
  // and contacts nobody.
  if (info.locked) {
    s.join_password[0] = '\0';
    s.join_modal_open = true;
    return;
  }
  if (!api->join_lobby) return;
  char bind[64];
  if (!lobby_bind_address(m, bind, sizeof bind)) return;
  info.id[sizeof info.id - 1] = '\0';
  const int rc = api->join_lobby(api->user, info.id, "", bind);
  if (rc == 0) {
    // The id prefix tells a LAN lobby from a server one. The four characters of "lan:" are cut
    // off, so "lan:host:7777" leaves "host:7777" as the room address, and a server lobby leaves it
    // empty.
    s.lan_room = starts_with(info.id, "lan:");
    copy_text(s.room_address, sizeof s.room_address, s.lan_room ? info.id + 4 : "");
    apply_join_capacity(m, api, info.capacity, s.lan_room);
  } else {
    copy_text(s.netplay_status, sizeof s.netplay_status,
              rc == -3 ? "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."
                       : "Could not join lobby.");
  }
}

// Builds a LAN id from the two fields and joins without a list entry. Returns the interface's
// code, 0 for success; -1 also stands for a missing interface or no free local port. The dialog
// closes only on success, so the user can correct the fields after a failure.
int netplay_join_direct(LauncherModel* m, const char* ip, const char* port, const char* password) {
  const NetplayInterface* api = lobby_api(m);
  LobbyState& s = g_lobby;
  if (!api || !api->join_lobby) return -1;
  char id[96];
  std::snprintf(id, sizeof id, "lan:%s:%s", ip, port);
  char bind[64];
  if (!lobby_bind_address(m, bind, sizeof bind)) return -1;
  const int rc = api->join_lobby(api->user, id, password, bind);
  if (rc == 0) {
    s.lan_room = true;
    copy_text(s.room_address, sizeof s.room_address, id + 4);
    // No list entry exists here to give a capacity, so 0 is passed and the size comes from the
    // interface or the game.
    apply_join_capacity(m, api, 0, true);
    s.netplay_status[0] = '\0';
    s.join_direct_open = false;
  } else {
    copy_text(s.netplay_status, sizeof s.netplay_status,
              rc == -2   ? "Incorrect password."
              : rc == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                           "forwarded, and the firewall allows the game port."
                         : "Could not join (lobby full, already started, or game/version mismatch).");
  }
  return rc;
}

// Checks the disc first, then the player's name, and only then opens the host dialog. The lobby
// itself is made later by netplay_host_create.
void netplay_host_default(LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  LobbyState& s = g_lobby;
  std::string reason;
  if (!lobby_disc_rule(m, &reason)) {
    copy_text(s.netplay_status, sizeof s.netplay_status,
              reason.empty() ? "Mount the supported .cue dump before hosting." : reason.c_str());
    return;
  }
  const bool signed_in = api->sign_in_state && api->sign_in_state(api->user) == 2;
  const char* display = signed_in && api->display_name ? api->display_name(api->user) : nullptr;
  const bool has_display = display && *display;
  // The display name of a signed-in account is enough by itself. Otherwise a player name is
  // required, and hosting stops here until the name dialog has been filled in.
  if (!has_display && !m->settings.player_name[0]) {
    copy_text(s.name_edit, sizeof s.name_edit, m->settings.player_name);
    s.name_error[0] = '\0';
    s.name_modal_open = true;
    return;
  }
  s.lan_only = s.lobby_mode == 1;
  if (!s.lan_only) netplay_reconnect(m);
  netplay_local_addresses(api, s.network, s.local_addresses);
  // A lobby name already typed is kept, while the password is emptied each time the dialog opens.
  if (!s.lobby_name[0])
    std::snprintf(s.lobby_name, sizeof s.lobby_name, "%s's Lobby", has_display ? display : m->settings.player_name);
  s.host_password[0] = '\0';
  s.host_modal_open = true;
}

// Creates the lobby from the dialog's fields. False keeps the dialog open, usually with a message
// for the field at fault; true closes it with the room recorded.
bool netplay_host_create(LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (!api) return false;
  LobbyState& s = g_lobby;
  if (api->name_rejected && s.lobby_name[0] && api->name_rejected(api->user, s.lobby_name)) {
    copy_text(s.lobby_name_error, sizeof s.lobby_name_error,
              "That lobby name can't be used. Please rename the lobby.");
    return false;
  }
  if (!api->host_lobby) return false;
  if (!s.lan_only) netplay_reconnect(m);
  const char* lan = s.network.lan_address.empty() ? "127.0.0.1" : s.network.lan_address.c_str();
  const char* port_text = s.network.preferred_port.empty() ? "7777" : s.network.preferred_port.c_str();
  char address[96];
  std::snprintf(address, sizeof address, "%s:%s", lan, port_text);
  const int p = address_port(address);
  if (!s.lan_only) {
    int f = -1;
    // Tries up to 32 ports from the preferred one and stops at 65535. With 7777 taken and 7778
    // free, f becomes 7778 and the address is rewritten to end in ":7778".
    for (int q = p; q < p + 32 && q <= 65535; ++q)
      if (netplay_udp_port_free(q)) {
        f = q;
        break;
      }
    bool fits = f > 0;
    if (f > 0 && f != p) {
      std::string head(address, std::strrchr(address, ':') - address);
      if (head.empty()) head = "0.0.0.0";
      fits = head.size() <= 63 && std::snprintf(address, sizeof address, "%s:%d", head.c_str(), f) < 96;
    }
    if (!fits) {
      std::snprintf(s.host_error, sizeof s.host_error, "No free UDP port near %s. Try again.", port_text);
      return false;
    }
  } else if (!netplay_udp_port_free(p)) {
    std::snprintf(s.host_error, sizeof s.host_error,
                  "Port %s is already in use. Choose a different port for this LAN lobby.", port_text);
    return false;
  }
  const int cap = lobby_capacity(m, s.lan_only);
  // At least 2 seats and at most the capacity: with a capacity of 4, a choice of 0 gives 2 and a
  // choice of 6 gives 4.
  s.host_seats = std::min(cap, std::max(s.host_seats, 2));
  if (api->set_rollback_enabled) api->set_rollback_enabled(api->user, s.match_rollback ? 1 : 0);
  if (api->set_input_prediction) api->set_input_prediction(api->user, s.match_prediction);
  if (api->set_input_delay) api->set_input_delay(api->user, s.match_delay);
  // A probed port may be taken before the lobby binds it: the interface's own bind failure (-4) is reported too.
  const int rc = api->host_lobby(api->user, s.lobby_name[0] ? s.lobby_name : "Netplay Lobby", address,
                                 s.host_password, &m->settings, s.host_seats, s.lan_only ? 1 : 0);
  if (rc == -4) {
    std::snprintf(s.host_error, sizeof s.host_error,
                  s.lan_only ? "Port %s is already in use. Choose a different port for this LAN lobby."
                             : "No free UDP port near %s. Try again.",
                  port_text);
    return false;
  }
  if (rc != 0) {
    copy_text(s.host_error, sizeof s.host_error, "Could not create lobby.");
    return false;
  }
  // Taken from the final address, so after a port search the port really used is saved and offered
  // next time. This has to come before the settings are written.
  s.network.preferred_port = std::strrchr(address, ':') + 1;
  copy_text(s.room_address, sizeof s.room_address, address);
  s.network.preferred_address = s.network.lan_address;
  netplay_settings_write(s.network);
  s.room_players = s.host_seats;
  s.host_error[0] = '\0';
  // A lobby meant for the server is also treated as a LAN room when no server connection exists at
  // this point.
  s.lan_room = s.lan_only || !(api->is_connected && api->is_connected(api->user));
  s.host_modal_open = false;
  return true;
}

// One action for both directions: a queued player leaves, otherwise the player joins. With more
// than one queue the dialog opens for a choice; with one queue or no count, a default queue entry
// is sent at once.
void netplay_automatch_join(LauncherModel* m, bool queued) {
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  LobbyState& s = g_lobby;
  if (queued) {
    if (api->leave_queue) api->leave_queue(api->user);
    return;
  }
  if (api->queue_count && api->queue_count(api->user) > 1) {
    s.automatch_modal_open = true;
    return;
  }
  if (!api->join_queue) return;
  AutomatchQueue q{};
  if (api->join_queue(api->user, &q) == 0) {
    s.netplay_status[0] = '\0';
  } else {
    const char* t = api->matchmaking_text ? api->matchmaking_text(api->user) : nullptr;
    copy_text(s.netplay_status, sizeof s.netplay_status,
              t && *t ? t : "Could not join the automatch queue.");
  }
}

// ---- script hook ----

int netplay_script_hook(LauncherModel* m, const char* c) {
  const NetplayInterface* api = lobby_api(m);
  if (!api || !c || !*c) return -1;
  // Polled first, so that the wait commands below test current room data.
  if (api->poll) api->poll(api->user);
  LobbyState& s = g_lobby;
  long n = 0;
  if (starts_with(c, "panel=")) {
    if (!lobby_room_has_tabs(m)) return -1;
    if (std::strcmp(c + 6, "cartridges") == 0) s.side_tab = 0;
    else if (std::strcmp(c + 6, "chat") == 0) s.side_tab = 1;
    else return -1;
    return 1;
  }
  if (starts_with(c, "chat=")) {
    // Sends only in a LAN room; in a server room the command fails.
    if (!s.lan_room || !api->send_chat) return -1;
    return api->send_chat(api->user, c + 5) == 0 ? 1 : -1;
  }
  if (starts_with(c, "wait-chat=")) {
    if (!whole_number(c + 10, &n) || n < 1 || n > 64 || !api->chat_line_count) return -1;
    return api->chat_line_count(api->user) >= n ? 1 : 0;
  }
  if (std::strcmp(c, "leave") == 0) {
    if (!lobby_in_room(m)) return -1;
    netplay_leave(m);
    return 1;
  }
  if (starts_with(c, "host=")) {
    const char* address = c + 5;
    if (std::strlen(address) >= 96 || !api->host_lobby || !lobby_disc_rule(m, nullptr)) return -1;
    // The port is tested as given, with no search for another one, because the joining script has
    // to know the number in advance.
    if (!netplay_udp_port_free(address_port(address))) return -1;
    if (api->set_rollback_enabled) api->set_rollback_enabled(api->user, s.match_rollback ? 1 : 0);
    if (api->set_input_prediction) api->set_input_prediction(api->user, s.match_prediction);
    if (api->set_input_delay) api->set_input_delay(api->user, s.match_delay);
    s.host_seats = std::min(lobby_capacity(m, s.lan_only), std::max(s.host_seats, 2));
    if (api->host_lobby(api->user, "Native LAN check", address, "", &m->settings, s.host_seats, 1) != 0) return -1;
    s.lan_room = s.lan_only = true;
    s.room_players = s.host_seats;
    copy_text(s.room_address, sizeof s.room_address, address);
    // Logs auto=1 when the delay is computed automatically and auto=0 when it was set by hand.
    std::fprintf(stderr, "[dbg] netplay-host seated=%d auto=%d\n", api->in_room ? api->in_room(api->user) : 0,
                 s.manual_delay ? 0 : 1);
    return 1;
  }
  if (starts_with(c, "join=")) {
    const char* args = c + 5;
    const char* comma = std::strchr(args, ',');
    // Expects "address:port,bind": 1 to 95 characters before the comma and fewer than 64 after it.
    // The bind address comes from the script, so lobby_bind_address is not used here.
    if (!comma || comma == args || comma - args > 95 || std::strlen(comma + 1) >= 64) return -1;
    if (!api->join_lobby || !lobby_disc_rule(m, nullptr)) return -1;
    const std::string address(args, comma - args);
    const std::string id = "lan:" + address;
    if (api->join_lobby(api->user, id.c_str(), "", comma + 1) != 0) return -1;
    s.lan_room = true;
    apply_join_capacity(m, api, 0, true);
    copy_text(s.room_address, sizeof s.room_address, address.c_str());
    return 1;
  }
  if (starts_with(c, "wait-players=")) {
    if (!whole_number(c + 13, &n) || n < 2 || n > 4) return -1;
    // Wants an exact match, so a third member makes "wait-players=2" return 0 again.
    return lobby_in_room(m) && api->member_count && api->member_count(api->user) == n ? 1 : 0;
  }
  if (starts_with(c, "wait-rtt=")) {
    if (!whole_number(c + 9, &n) || n > 60000) return -1;
    if (!lobby_in_room(m) || !api->member_count || !api->get_member) return 0;
    int others = 0, rtt = 0;
    const int count = api->member_count(api->user);
    for (int i = 0; i < count; ++i) {
      RoomMember r{};
      if (!api->get_member(api->user, i, &r) || r.is_local) continue;
      ++others;
      rtt = std::max(rtt, r.latency_ms);
    }
    // At least one other member is required, so "wait-rtt=0" still waits for a peer. Otherwise the
    // highest latency must reach n: peers at 20 and 45 satisfy 40 but not 50.
    if (others == 0 || rtt < n) return 0;
    std::fprintf(stderr, "[dbg] netplay-room peers=%d rtt_ms=%d auto=%d delay=%d backend_delay=%d\n", others, rtt,
                 s.manual_delay ? 0 : 1, s.match_delay, api->input_delay ? api->input_delay(api->user) : -1);
    return 1;
  }
  if (std::strcmp(c, "play") == 0) {
    if (!lobby_in_room(m)) return 0;
    if (!(api->is_host && api->is_host(api->user))) return -1;
    RoomView v;
    room_view_build(m, &v);
    // Not being ready yet is a reason to ask again, so it returns 0, while a player who is not the
    // host can never start and gets -1.
    if (!room_view_can_start(v)) return 0;
    // Measured before the start for the log line below; netplay_start_match takes its own reading.
    const int r = room_max_peer_rtt(api);
    const bool ok = netplay_start_match(m);
    std::fprintf(stderr, "[dbg] netplay-start rtt_ms=%d auto=%d delay=%d backend_delay=%d rollback=%d\n", r,
                 s.manual_delay ? 0 : 1, s.match_delay, api->input_delay ? api->input_delay(api->user) : -1,
                 s.match_rollback ? 1 : 0);
    return ok ? 1 : -1;
  }
  if (std::strcmp(c, "wait-start") == 0) return 0;
  return -1;
}
