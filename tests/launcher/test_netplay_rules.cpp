// The window-free lobby rules: UDP port probe, network settings file, local addresses, server error texts, seat
// drops, automatic delay and prediction, the launch record and what a chat field sends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input_golden.h"
#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/netplay.h"

namespace {

// A UDP socket bound on loopback to a port the system chose.
struct LoopbackSocket {
  // Member initialisers run before the constructor body, so the socket already exists when bind is
  // called.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // Stays 0 when bind fails; each test that uses the socket asserts a port above 0 before relying
  // on it.
  int port = 0;
  LoopbackSocket() {
    // Zero-initialised, so sin_port is 0, which asks the system to pick a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    // getsockname reads this as the buffer size and overwrites it with the address length; the
    // call is what reveals the chosen port.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  // Closing the descriptor gives the port back, so the end of a scope decides when the port
  // becomes free.
  ~LoopbackSocket() { ::close(fd); }
};

TEST(PortProbe, ReportsAPortInUseAndReleasesWhatItBinds) {
  // Declared outside the inner block because the number must outlive the socket that held it.
  int free_port;
  {
    LoopbackSocket s;
    ASSERT_GT(s.port, 0);
    EXPECT_FALSE(netplay_udp_port_free(s.port));
    free_port = s.port;
  }
  EXPECT_TRUE(netplay_udp_port_free(free_port));
  EXPECT_TRUE(netplay_udp_port_free(free_port));  // the probe let it go again
  // 0 and 65536 lie just outside the valid range 1 to 65535 and are reported as not free.
  EXPECT_FALSE(netplay_udp_port_free(0));
  EXPECT_FALSE(netplay_udp_port_free(65536));

  LoopbackSocket busy;
  ASSERT_GT(busy.port, 0);
  // The search covers the wanted port and the 31 after it. The check is made only when that whole
  // span exists: 65504 + 31 = 65535. As the wanted port is held here, the result must be above it.
  if (busy.port <= 65535 - 31) {
    const int found = netplay_find_udp_port(busy.port);
    EXPECT_GT(found, busy.port);
    EXPECT_LE(found, busy.port + 31);
  }
  // Near the top the search may not run past 65535. Other programs may hold these ports, so -1 for
  // none found is accepted too.
  const int high = netplay_find_udp_port(65530);
  EXPECT_TRUE(high == -1 || (high >= 65530 && high <= 65535));
  // A wanted port of 0 makes the search start at 7777 instead, so its last candidate is 7808.
  const int fallback = netplay_find_udp_port(0);
  EXPECT_TRUE(fallback == -1 || (fallback >= 7777 && fallback <= 7777 + 31));
}

TEST(NetworkSettings, FileLinesAndDefaults) {
  InputTempDir dir;
  NetworkSettings s;
  s.lobby_url = "wss://lobby.example/ws";
  // Written under the key preferred_ip, not under a key of its own name.
  s.lan_address = "192.0.2.4";
  s.preferred_port = "7780";
  ASSERT_TRUE(netplay_settings_write(s, dir.path.c_str()));
  EXPECT_EQ(read_file_text(dir.file("saves/netplay/network settings")),
            "lobby_url=wss://lobby.example/ws\npreferred_ip=192.0.2.4\npreferred_port=7780\n");

  // Mixes CRLF and LF endings, an empty value, a key with a trailing space and an unknown key. The
  // read still succeeds, and no carriage return ends up in a value.
  write_file_text(dir.file("saves/netplay/network settings"),
                  "preferred_ip=\r\npreferred_port =9\nlobby_url=u\r\nunknown=1\npreferred_port=8000\r\n");
  NetworkSettings r;
  ASSERT_TRUE(netplay_settings_read(r, dir.path.c_str()));
  EXPECT_EQ(r.lan_address, "Detecting...");  // an empty value changes nothing
  EXPECT_EQ(r.preferred_address, "");
  EXPECT_EQ(r.lobby_url, "u");
  EXPECT_EQ(r.preferred_port, "8000");  // "preferred_port " is no key
}

struct FakeAddresses {
  const char* list[4];
};

TEST(NetworkSettings, LocalAddressesAreListedOnceAndPicked) {
  FakeAddresses fake{{"192.0.2.10", "192.0.2.10", "", "198.51.100.7"}};
  NetplayInterface api{};
  api.user = &fake;
  // The lambda captures nothing so that it converts to a plain function pointer; the list reaches
  // it through the user pointer. Returning 0 ends the listing.
  api.local_address = [](void* u, int i, LocalAddress* out) {
    if (i >= 4) return 0;
    std::snprintf(out->address, sizeof out->address, "%s", static_cast<FakeAddresses*>(u)->list[i]);
    std::snprintf(out->label, sizeof out->label, "eth%d", i);
    return 1;
  };
  NetworkSettings s;
  s.preferred_address = "198.51.100.7";
  std::vector<LocalAddress> list;
  netplay_local_addresses(&api, s, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(s.lan_address, "198.51.100.7");
  s.preferred_address = "203.0.113.1";  // gone: the first address is chosen and preferred
  netplay_local_addresses(&api, s, list);
  EXPECT_EQ(s.lan_address, "192.0.2.10");
  EXPECT_EQ(s.preferred_address, "192.0.2.10");

  // With no local_address slot nothing can be listed, and the text says so even though s still
  // holds a preferred address from before.
  NetplayInterface none{};
  netplay_local_addresses(&none, s, list);
  EXPECT_EQ(s.lan_address, "Unavailable");
}

TEST(LobbyErrors, CodesBecomeTexts) {
  struct Case {
    const char* code;
    int kind;
    const char* text;
  } cases[] = {
      {"name_rejected", kLobbyErrorName, "That name can't be used. Please pick another one."},
      {"lobby_name_rejected", kLobbyErrorLobbyName, "That lobby name can't be used. Please rename the lobby."},
      {"need_players", kLobbyErrorStatus, "Need two players before starting."},
      {"game_mismatch", kLobbyErrorStatus, "This lobby is for a different game."},
      {"cooldown", kLobbyErrorStatus, "Matchmaking: Cooldown For Declining"},
      {"%s%n%x", kLobbyErrorStatus, "Lobby error: %s%n%x"},  // server text is never a format
  };
  for (const Case& c : cases) {
    const LobbyErrorEffect e = lobby_error_effect(c.code, false, nullptr);
    EXPECT_EQ(e.kind, c.kind) << c.code;
    EXPECT_EQ(e.text, c.text) << c.code;
  }
  // A message passed along with the code replaces the built-in wording after the prefix.
  EXPECT_EQ(lobby_error_effect("cooldown", false, "Wait 30 s").text, "Matchmaking: Wait 30 s");
  // The flag alone changes the wording for this code.
  EXPECT_NE(lobby_error_effect("relay_unavailable", true, nullptr).text,
            lobby_error_effect("relay_unavailable", false, nullptr).text);
  EXPECT_EQ(lobby_error_effect("ice_not_connected", false, nullptr).text.size(), 159u);
  // Texts are cut to 159 characters. An unknown code follows the 13 characters of "Lobby error: ",
  // so 146 of the 300 letters remain.
  EXPECT_EQ(lobby_error_effect(std::string(300, 'e').c_str(), false, nullptr).text.size(), 159u);
}

TEST(SeatDrops, WhoMayMoveWhom) {
  // The decision depends on which slots are filled as well as on the drop, so the three move slots
  // are set and host_may_spectate starts out null.
  NetplayInterface api{};
  api.move_member = [](void*, int, int) { return 0; };
  api.move_self = [](void*, int) { return 0; };
  api.request_swap = [](void*, int) { return 0; };
  // host, dragged is local, crosses, occupied, occupant host, host into spectators, guest spectator onto host
  EXPECT_EQ(seat_drop_action({true, false, true, false, false, false, false}, &api), kSeatMoveMember);
  // A guest may not move somebody else's row.
  EXPECT_EQ(seat_drop_action({false, false, false, true, false, false, false}, &api), kSeatNothing);
  EXPECT_EQ(seat_drop_action({false, true, false, true, false, false, false}, &api), kSeatRequestSwap);
  EXPECT_EQ(seat_drop_action({false, true, false, false, false, false, false}, &api), kSeatMoveSelf);
  // Without host_may_spectate the host cannot enter the spectators. Once the slot answers 1 below,
  // the same drop becomes a member move, not a self move.
  EXPECT_EQ(seat_drop_action({true, true, true, false, false, true, false}, &api), kSeatRefused);
  api.host_may_spectate = [](void*) { return 1; };
  EXPECT_EQ(seat_drop_action({true, true, true, false, false, true, false}, &api), kSeatMoveMember);
  EXPECT_EQ(seat_drop_action({true, true, false, false, false, false, false}, &api), kSeatMoveSelf);
}

// A drop carried out: the slot it needs, and the texts of a missing or failing slot (a guest's row is draggable
// with only one of move_self and request_swap).
TEST(SeatDrops, MissingOrFailingSlotsLeaveTheirText) {
  const SeatDrop onto_taken{false, true, false, true, false, false, false};
  const SeatDrop onto_free{false, true, false, false, false, false, false};
  const SeatDrop host_moves_guest{true, false, false, true, false, false, false};
  const SeatDrop host_into_spectators{true, true, true, false, false, true, false};
  struct Case {
    const char* what;
    SeatDrop drop;
    // In these three slots 0 means success; the cases return 1 or 2 to show that other values
    // count as refusal.
    int (*move_self)(void*, int);
    int (*request_swap)(void*, int);
    int (*move_member)(void*, int, int);
    const char* status;
  } cases[] = {
      {"swap without request_swap", onto_taken, [](void*, int) { return 0; }, nullptr, nullptr, "P3 is taken."},
      {"swap refused", onto_taken, nullptr, [](void*, int) { return 1; }, nullptr, "Could not ask Bo to swap seats."},
      {"swap asked", onto_taken, nullptr, [](void*, int) { return 0; }, nullptr, ""},
      {"move without move_self", onto_free, nullptr, [](void*, int) { return 0; }, nullptr,
       "Could not move to P3 (seat refused by the host)."},
      {"move refused", onto_free, [](void*, int) { return 2; }, nullptr, nullptr,
       "Could not move to P3 (seat refused by the host)."},
      {"host move refused", host_moves_guest, nullptr, nullptr, [](void*, int, int) { return 1; },
       "Could not move Cy to P3."},
      {"host may not spectate", host_into_spectators, [](void*, int) { return 0; }, nullptr, nullptr,
       "This room cannot run the match with the host in the spectator table."},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case, so a slot the case leaves null is really absent.
    NetplayInterface api{};
    api.move_self = c.move_self;
    api.request_swap = c.request_swap;
    api.move_member = c.move_member;
    // Starts empty, so the "swap asked" case shows that a successful drop leaves no text.
    char status[160] = "";
    // The seat index counts from 0, so "P" with 2 reads as P3. Cy is the name used when a member
    // is moved, Bo the one asked to swap.
    seat_drop_apply(c.drop, &api, 1, 2, "P", 2, "Cy", "Bo", status, sizeof status);
    EXPECT_STREQ(status, c.status) << c.what;
  }
}

TEST(MatchStart, AutomaticDelayAndPrediction) {
  // Pairs of input and expected delay. Neighbours such as 49 and 50, or 119 and 120, pin the exact
  // points where the delay rises; a negative input counts like 0.
  const int rollback[][2] = {{0, 4}, {49, 4}, {50, 5}, {119, 7}, {120, 8}, {199, 9}, {200, 10}, {-5, 4}};
  for (const auto& c : rollback) EXPECT_EQ(netplay_auto_delay(c[0], true), c[1]) << c[0];
  // Without rollback the delay grows further but stays between 4 and 20, even for 60001.
  const int sync[][2] = {{0, 4}, {16, 4}, {50, 6}, {300, 20}, {60001, 20}};
  for (const auto& c : sync) EXPECT_EQ(netplay_auto_delay(c[0], false), c[1]) << c[0];
  // Prediction is the delay plus 4, with a floor of 6: 5 gives 9, while 1 gives 6 instead of 5.
  EXPECT_EQ(netplay_auto_prediction(12), 16);
  EXPECT_EQ(netplay_auto_prediction(5), 9);
  EXPECT_EQ(netplay_auto_prediction(1), 6);
}

TEST(MatchStart, LaunchRecordBytes) {
  MatchLaunch launch{};
  launch.enabled = 1;
  // All bits set, so the four bytes at offset 4 must read FF.
  launch.seat = -1;
  launch.session = 0xA1B2C3D4u;
  launch.input_delay = 7;
  launch.host_fields[0] = 0x5A;
  // Must land in the last byte of the block: the tail starts at 148, and 148 + 99 = 247.
  launch.host_tail[99] = 0x7E;
  uint8_t block[248];
  // A non-zero fill, so a zero byte the copy fails to write cannot pass as written.
  std::memset(block, 0xCC, sizeof block);
  netplay_copy_launch(launch, block);
  const uint8_t head[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A};
  EXPECT_EQ(std::memcmp(block, head, sizeof head), 0);
  // The session number is stored lowest byte first at offset 140, followed by the delay as four
  // bytes.
  const uint8_t at140[] = {0xD4, 0xC3, 0xB2, 0xA1, 7, 0, 0, 0};
  EXPECT_EQ(std::memcmp(block + 140, at140, sizeof at140), 0);
  EXPECT_EQ(block[247], 0x7E);
}

// A chat field's text as it is sent, and what stays in the field: blanks alone are neither sent nor cleared.
TEST(Chat, FieldTextSentAndKept) {
  struct Case {
    const char* typed;
    const char* sent;  // null: nothing is sent
    const char* kept;
  } cases[] = {
      {"   ", nullptr, "   "},
      {"\t \t", nullptr, "\t \t"},
      {"", nullptr, ""},
      {"  hi there \t ", "hi there", "  hi there"},
      {"gg", "gg", "gg"},
  };
  for (const Case& c : cases) {
    // A writable copy is needed because chat_edit_take trims trailing blanks in the field itself.
    // Leading blanks stay in the field and are missing only from the sent text.
    char edit[256];
    std::snprintf(edit, sizeof edit, "%s", c.typed);
    const char* sent = chat_edit_take(edit);
    if (c.sent) {
      ASSERT_NE(sent, nullptr) << c.typed;
      EXPECT_STREQ(sent, c.sent);
    } else {
      EXPECT_EQ(sent, nullptr) << c.typed;
    }
    EXPECT_STREQ(edit, c.kept) << c.typed;
  }
}

}  // namespace
