// An in-process lobby service for the netplay pages: lobbies, one room, chat, errors and a match launch, with no
// network. Every call is logged by name; a chat line "!err <code>" sets the server's last error instead.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "loomkit/netplay/netplay.h"

// Plays a lobby server through a NetplayInterface table whose callbacks read and write the fields
// of one object. A test sets fields such as lobbies, the refusal counts and spectator_base, calls
// table(), and afterwards checks calls or the recorded arguments. Hosting or joining fills
// members; in a hosted room repeated polls bring in a guest, after which start_match can leave a
// launch pending until ack_launch clears it. HeldPort stands apart from this and binds a real UDP
// socket.
struct FakeNetplay {
  bool connected = false;
  int sign_in = 0;  // SignInState
  int sign_in_offered = 1;
  int sign_in_refusals = 0;  // start_sign_in calls that fail before one succeeds
  std::string sign_in_error, display_name = "Ada Online";
  int report_refusals = 0;  // report_message calls that fail before one succeeds
  std::vector<std::string> reports;  // "id|reason|note"
  int guest_cards = 1, analog = 0;
  bool automatch = false;  // offer the automatch slots
  int match_state = 0, queue_seconds = 0, queue_waiting = 0;
  int card_usable = -1, card_offered = -2;  // the last update_memory_card arguments
  std::vector<LobbyInfo> lobbies;
  std::vector<OnlinePlayer> online;
  bool in_room = false, host = false;
  std::vector<RoomMember> members;
  std::vector<ChatLine> chat, server_chat;
  std::string error;
  int delay = 6, prediction = 10, rollback = 1;
  bool launch_pending = false;
  MatchLaunch launch{};
  int frames_in_room = 0;
  int guest_after = 4;  // polls in a hosted room before the guest sits down
  int guest_latency = 42;
  std::string host_address, join_id, join_bind;
  int host_seats = 0, host_lan = -1;
  int seats = 0;           // room_seat_count's answer (0: not given)
  int spectator_base = 0;  // with a base, two spectator seats from it
  std::vector<std::string> calls;

  static FakeNetplay* of(void* u) { return static_cast<FakeNetplay*>(u); }
  // Clearing the buffer and copying at most n - 1 bytes guarantees a terminator and cuts longer
  // text. n must be at least 1.
  static void set(char* out, size_t n, const std::string& s) {
    std::memset(out, 0, n);
    std::strncpy(out, s.c_str(), n - 1);
  }
  // The account id is derived from the name: "Bo" becomes "id-Bo", the same id add_chat gives that
  // sender, so chat lines can be matched to members.
  static RoomMember member(int seat, const char* name, bool is_host, bool local, int latency) {
    RoomMember r{};
    r.seat = seat;
    set(r.name, sizeof r.name, name);
    set(r.account_id, sizeof r.account_id, std::string("id-") + name);
    r.ready = 1;
    r.is_host = is_host;
    r.is_local = local;
    r.latency_ms = latency;
    return r;
  }
  void add_chat(const char* sender, const char* text, bool local) {
    ChatLine l{};
    set(l.sender, sizeof l.sender, sender);
    set(l.account_id, sizeof l.account_id, std::string("id-") + sender);
    set(l.text, sizeof l.text, text);
    l.local = local;
    // Serials start at 1 and follow the position in chat, so index 0 carries serial 1. They stay
    // unique as long as lines are only appended.
    l.serial = static_cast<int>(chat.size()) + 1;
    chat.push_back(l);
  }
  void add_lobby(const char* id, const char* name, int players, int capacity, int locked, int latency) {
    LobbyInfo l{};
    set(l.id, sizeof l.id, id);
    set(l.name, sizeof l.name, name);
    l.players = players;
    l.capacity = capacity;
    l.locked = locked;
    l.latency_ms = latency;
    lobbies.push_back(l);
  }

  // The callbacks reach this object through user, so it must outlive the table and stay in place.
  // spectator_base and automatch decide here which callbacks are filled in; set them before
  // calling table().
  NetplayInterface table() {
    NetplayInterface n{};
    n.user = this;
    n.lobby_server_url = [](void*) -> const char* { return "wss://lobby.example.test"; };
    n.connect_server = [](void* u) { of(u)->calls.push_back("connect_server"); of(u)->connected = true; return 0; };
    n.is_connected = [](void* u) { return of(u)->connected ? 1 : 0; };
    n.poll = [](void* u) {
      FakeNetplay* f = of(u);
      // Only polls while hosting are counted. The equality lets the guest in once: with
      // guest_after at 4, the fourth poll seats Bo and adds the greeting, and the fifth does
      // nothing. A guest_after of 0 keeps the guest away.
      if (f->in_room && f->host && ++f->frames_in_room == f->guest_after) {
        f->members.push_back(member(1, "Bo", false, false, f->guest_latency));
        f->add_chat("Bo", "hi, ready when you are", false);
      }
    };
    n.set_player_name = [](void* u, const char* name) { of(u)->calls.push_back(std::string("set_player_name ") + name); };
    n.refresh_lobbies = [](void* u) { of(u)->calls.push_back("refresh_lobbies"); };
    n.set_list_scope = [](void*, int) {};
    n.lobby_count = [](void* u) { return static_cast<int>(of(u)->lobbies.size()); };
    n.get_lobby = [](void* u, int i, LobbyInfo* out) {
      if (i < 0 || i >= static_cast<int>(of(u)->lobbies.size())) return 0;
      *out = of(u)->lobbies[i];
      return 1;
    };
    // Hosting always succeeds. The address, seat count and LAN flag are kept for the test to
    // inspect, and the member list is replaced by the local player alone in seat 0.
    n.host_lobby = [](void* u, const char* name, const char* address, const char*, LauncherSettings*, int seats,
                      int lan) {
      FakeNetplay* f = of(u);
      f->calls.push_back(std::string("host_lobby ") + name);
      f->host_address = address;
      f->host_seats = seats;
      f->host_lan = lan;
      f->in_room = f->host = true;
      f->members = {member(0, "Ada", true, true, -1)};
      return 0;
    };
    n.join_lobby = [](void* u, const char* id, const char*, const char* bind) {
      FakeNetplay* f = of(u);
      f->join_id = id;
      f->join_bind = bind;
      // This one id is turned down with -3. join_id and join_bind are already recorded by then,
      // while the room state is left as it was.
      if (std::strcmp(id, "lan:10.9.9.9:9") == 0) return -3;
      f->in_room = true;
      f->host = false;
      f->members = {member(0, "Cy", true, false, 31), member(1, "Ada", false, true, -1)};
      return 0;
    };
    n.leave_lobby = [](void* u) {
      FakeNetplay* f = of(u);
      f->calls.push_back("leave_lobby");
      f->in_room = f->host = false;
      f->members.clear();
      // Rewinding the counter lets a guest arrive in the next hosted room; otherwise the count
      // would carry over and could already be past guest_after.
      f->frames_in_room = 0;
    };
    n.in_room = [](void* u) { return of(u)->in_room ? 1 : 0; };
    n.is_host = [](void* u) { return of(u)->host ? 1 : 0; };
    n.member_count = [](void* u) { return static_cast<int>(of(u)->members.size()); };
    n.get_member = [](void* u, int i, RoomMember* out) {
      if (i < 0 || i >= static_cast<int>(of(u)->members.size())) return 0;
      *out = of(u)->members[i];
      return 1;
    };
    n.move_member = [](void* u, int from, int to) {
      of(u)->calls.push_back("move_member " + std::to_string(from) + " " + std::to_string(to));
      // A member already sitting at the target seat stays there. With spectator_base at 4, a move
      // to seat 4 marks a spectator and a move to 3 clears the mark.
      for (RoomMember& r : of(u)->members)
        if (r.seat == from) {
          r.seat = to;
          r.spectator = of(u)->spectator_base > 0 && to >= of(u)->spectator_base;
        }
      return 0;
    };
    n.set_pre_start = [](void* u, int v) { of(u)->calls.push_back("set_pre_start " + std::to_string(v)); };
    n.start_match = [](void* u, LauncherSettings*) {
      FakeNetplay* f = of(u);
      f->calls.push_back("start_match");
      // A match needs a second member, so before the guest arrives the call is logged but fails,
      // with launch untouched.
      if (f->members.size() < 2) return -1;
      f->launch = MatchLaunch{};
      f->launch.enabled = 1;
      f->launch.seat = 0;
      f->launch.session = 0xC0FFEE01u;
      f->launch.input_delay = f->delay;
      // Fills both arrays with bytes that depend on their position, so a shifted copy would show
      // up in a comparison. host_fields runs 0, 7, 14 and wraps at 256, so index 37 would give 3;
      // host_tail starts 0xA0, 0xA1.
      for (size_t i = 0; i < sizeof f->launch.host_fields; ++i) f->launch.host_fields[i] = static_cast<uint8_t>(i * 7);
      for (size_t i = 0; i < sizeof f->launch.host_tail; ++i) f->launch.host_tail[i] = static_cast<uint8_t>(0xA0 ^ i);
      f->launch_pending = true;
      return 0;
    };
    n.launch_pending = [](void* u) { return of(u)->launch_pending ? 1 : 0; };
    n.ack_launch = [](void* u) { of(u)->calls.push_back("ack_launch"); of(u)->launch_pending = false; };
    // Reading doesn't consume the launch: out is filled on every poll until ack_launch clears the
    // flag.
    n.poll_launch = [](void* u, MatchLaunch* out) {
      if (!of(u)->launch_pending) return 0;
      *out = of(u)->launch;
      return 1;
    };
    n.public_address = [](void*, char* out, int size) {
      std::strncpy(out, "203.0.113.7", size - 1);
      return 1;
    };
    n.primary_local_address = [](void*, char* out, int size) {
      std::strncpy(out, "192.168.1.20", size - 1);
      return 1;
    };
    n.kick_member = [](void*, int) { return 0; };
    n.last_error = [](void* u) { return of(u)->error.c_str(); };
    n.clear_error = [](void* u) { of(u)->error.clear(); };
    n.input_delay = [](void* u) { return of(u)->delay; };
    n.set_input_delay = [](void* u, int d) { of(u)->delay = d; };
    n.rollback_enabled = [](void* u) { return of(u)->rollback; };
    n.set_rollback_enabled = [](void* u, int v) { of(u)->rollback = v; };
    n.input_prediction = [](void* u) { return of(u)->prediction; };
    n.set_input_prediction = [](void* u, int p) { of(u)->prediction = p; };
    n.send_chat = [](void* u, const char* text) {
      FakeNetplay* f = of(u);
      // The space is part of the prefix: "!err full" sets error to "full" and adds no chat line,
      // while a bare "!err" is ordinary chat.
      if (std::strncmp(text, "!err ", 5) == 0) {
        f->error = text + 5;
        return 0;
      }
      f->add_chat("Ada", text, true);
      return 0;
    };
    n.chat_line_count = [](void* u) { return static_cast<int>(of(u)->chat.size()); };
    n.get_chat_line = [](void* u, int i, ChatLine* out) {
      if (i < 0 || i >= static_cast<int>(of(u)->chat.size())) return 0;
      *out = of(u)->chat[i];
      return 1;
    };
    n.online_player_count = [](void* u) { return static_cast<int>(of(u)->online.size()); };
    n.get_online_player = [](void* u, int i, OnlinePlayer* out) {
      if (i < 0 || i >= static_cast<int>(of(u)->online.size())) return 0;
      *out = of(u)->online[i];
      return 1;
    };
    // Server chat has its own list and its own serials, and "!err" has no special meaning here.
    // account_id is not filled in on these lines.
    n.send_server_chat = [](void* u, const char* text) {
      ChatLine l{};
      set(l.sender, sizeof l.sender, "Ada");
      set(l.text, sizeof l.text, text);
      l.local = 1;
      l.serial = static_cast<int>(of(u)->server_chat.size()) + 1;
      of(u)->server_chat.push_back(l);
      return 0;
    };
    n.server_chat_line_count = [](void* u) { return static_cast<int>(of(u)->server_chat.size()); };
    n.get_server_chat_line = [](void* u, int i, ChatLine* out) {
      if (i < 0 || i >= static_cast<int>(of(u)->server_chat.size())) return 0;
      *out = of(u)->server_chat[i];
      return 1;
    };
    n.sign_in_available = [](void* u) { return of(u)->sign_in_offered; };
    n.start_sign_in = [](void* u) {
      FakeNetplay* f = of(u);
      f->calls.push_back("start_sign_in");
      // With sign_in_refusals at 2, two calls return -1 and leave state 3, and the third returns 0
      // with state 2. The text of sign_in_error is up to the test.
      if (f->sign_in_refusals > 0) {
        --f->sign_in_refusals;
        f->sign_in = 3;
        return -1;
      }
      f->sign_in = 2;
      return 0;
    };
    n.sign_in_state = [](void* u) { return of(u)->sign_in; };
    n.sign_in_error = [](void* u) { return of(u)->sign_in_error.c_str(); };
    n.display_name = [](void* u) { return of(u)->display_name.c_str(); };
    n.account_handle = [](void*) -> const char* { return "ada"; };
    n.sign_out = [](void* u) { of(u)->calls.push_back("sign_out"); of(u)->sign_in = 0; };
    n.set_display_name = [](void* u, const char* name) {
      of(u)->calls.push_back(std::string("set_display_name ") + name);
      of(u)->display_name = name;
      return 0;
    };
    n.report_message = [](void* u, const char* const* ids, int count, const char* reason, const char* note) {
      FakeNetplay* f = of(u);
      // A refused report uses up one count and isn't stored, so reports holds only those that got
      // through.
      if (f->report_refusals > 0) {
        --f->report_refusals;
        return -1;
      }
      // ids is read only when count is 1; another count is recorded as "?", for example
      // "?|spam|note".
      f->reports.push_back(std::string(count == 1 ? ids[0] : "?") + "|" + reason + "|" + note);
      return 0;
    };
    n.update_memory_card = [](void* u, int usable, int offered) {
      FakeNetplay* f = of(u);
      f->card_usable = usable;
      // A negative value leaves the previous offer standing. Otherwise the offer is also copied to
      // the local member, so get_member shows it in the room.
      if (offered >= 0) {
        f->card_offered = offered;
        for (RoomMember& r : f->members)
          if (r.is_local) r.card_offered = offered;
      }
      return 0;
    };
    n.guest_cards_allowed = [](void* u) { return of(u)->guest_cards; };
    n.set_guest_cards_allowed = [](void* u, int v) { of(u)->guest_cards = v; };
    n.multitap_analog = [](void* u) { return of(u)->analog; };
    n.set_multitap_analog = [](void* u, int v) { of(u)->analog = v; };
    n.lobby_player_count = [](void*, int) { return 2; };
    n.room_seat_count = [](void* u) { return of(u)->seats; };
    // Filled in only on request, so a test can build tables with and without these callbacks. The
    // automatch block below works the same way.
    if (spectator_base > 0) {
      n.spectators_enabled = [](void*) { return 1; };
      n.spectator_seat_count = [](void*) { return 2; };
      n.spectator_base_seat = [](void* u) { return of(u)->spectator_base; };
    }
    if (automatch) {
      n.automatch_offered = [](void*) { return 1; };
      n.automatch_state = [](void* u) { return of(u)->match_state; };
      n.queued_seconds = [](void* u) { return of(u)->queue_seconds; };
      n.queue_waiting_count = [](void* u) { return of(u)->queue_waiting; };
      n.leave_queue = [](void* u) { of(u)->calls.push_back("leave_queue"); of(u)->match_state = 0; };
    }
    // The wish is only logged and answered with 0; the local member keeps its seat, and
    // request_swap below moves nobody either.
    n.move_self = [](void* u, int seat) {
      of(u)->calls.push_back("move_self " + std::to_string(seat));
      return 0;
    };
    n.request_swap = [](void* u, int seat) {
      of(u)->calls.push_back("request_swap " + std::to_string(seat));
      return 0;
    };
    return n;
  }
};

// A UDP socket holding a loopback port for as long as it lives.
struct HeldPort {
  int fd = -1, port = 0;
  HeldPort() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // sin_port is still zero from the initialiser, so the kernel picks a free port. getsockname
    // then reads back which one it was, in network byte order, hence ntohs.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // Closing gives the port back. spare_udp_port relies on this: its temporary HeldPort is
  // destroyed before the caller gets the number.
  ~HeldPort() { close(fd); }
};

// A loopback UDP port nobody holds right now.
inline int spare_udp_port() { return HeldPort().port; }
