// The netplay pages under a real (Xvfb) display, driven by the automation script against an in-process lobby
// service: mode choice, sign-in, lobbies, hosting, joining, chat, server errors and a match start whose launch
// record reaches the settings byte for byte; and a host without the service, for which the lobby stays closed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "content_fixture.h"
#include "fake_netplay.h"
#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/netplay/lobby.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/pickers.h"
#include "support/temp_dir.h"
#include "support/files.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"
#include "support/xvfb.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace fs = std::filesystem;

namespace {

const std::string kShots = test_shots_dir();
const std::string kAssets = std::string(TRELVANE_BINARY_DIR) + "/assets";

class NetplayPages : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    dir_ = fs::temp_directory_path() / ("lmk_netplay_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);  // the network settings file lands in the test's folder
    fake_.add_lobby("lan:192.168.1.30:7777", "Cy's Lobby", 1, 2, 0, 18);
    fake_.add_lobby("room-2", "Locked Room", 1, 2, 1, -1);
    table_ = fake_.table();
    host_ = genesis_host();
    host_.netplay_enabled = 1;
    host_.netplay = &table_;
    std::snprintf(settings_.player_name, sizeof settings_.player_name, "Ada");
  }
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    launcher_set_frame_hook(nullptr, nullptr);
    if (!old_cwd_.empty()) fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  static HostDescription genesis_host() {
    HostDescription h{};
    h.title = "Zorbelin";
    h.region = "NTSC-U (USA)";
    const std::string data = read_file_text(TRELVANE_CART);
    h.expected_crc32 = hash_crc32(data.data(), data.size());
    h.has_expected_crc32 = 1;
    h.host_players = 2;
    h.system_name = "SEGA GENESIS";
    h.system_key = "genesis";
    h.media_noun = "ROM";
    h.last_image_cfg_name = "./rom.cfg";  // a played image is remembered in the test's own folder only
    return h;
  }
  int run(const std::string& script, const HostDescription* h, const char* image = TRELVANE_CART) {
    launcher_script_arm(script);
    return run_window(nullptr, "Zorbelin", &settings_, h, kAssets.c_str(), image);
  }
  static std::string shot(const char* name) { return kShots + "/netplay_" + name + ".png"; }
  fs::path dir_, old_cwd_;
  FakeNetplay fake_;
  NetplayInterface table_{};
  HostDescription host_{};
  LauncherSettings settings_{};
};

// Sign-in, both lobby lists, the Host Lobby modal creating a LAN room, the guest sitting down and the room's
// settings.
TEST_F(NetplayPages, SignInListsHostModalAndJoin) {
  const int port = spare_udp_port();
  fs::create_directories("saves/netplay");
  std::ofstream("saves/netplay/network settings") << "preferred_port=" << port << "\n";
  fake_.sign_in = 0;
  ASSERT_EQ(run("size:1100x880;view:netplay_mode;wait:3;click:677,283;wait:3;shot:" + shot("signin") +
                    ";click:150,253;wait:4;shot:" + shot("lobbies_online") + ";click:1020,46;wait:3;click:233,283;" +
                    "wait:4;shot:" + shot("lobbies_lan") + ";click:93,817;wait:4;shot:" + shot("host_modal") +
                    ";click:524,592;netplay:wait-players=2;wait:4;shot:" + shot("room") + ";click:248,823;wait:4;" +
                    "shot:" + shot("room_settings") + ";quit",
                &host_),
            kLauncherClosed);
  EXPECT_EQ(fake_.sign_in, 2) << "the sign-in button reached the service";
  EXPECT_EQ(fake_.host_address, "192.168.1.20:" + std::to_string(port));
  EXPECT_EQ(fake_.host_lan, 1);
  EXPECT_NE(std::find(fake_.calls.begin(), fake_.calls.end(), "connect_server"), fake_.calls.end())
      << "online mode connects";
  const Theme t = theme_palette("genesis");
  Picture online(shot("lobbies_online")), lan(shot("lobbies_lan")), room(shot("room")), modal(shot("host_modal"));
  // Only LAN mode has "Join Direct" in the footer; only online mode has the server chat above it.
  int differing = 0;
  for (int y = 802; y < 846; ++y)
    for (int x = 890; x < 1070; ++x)
      if (std::abs(online.at(x, y)[0] - lan.at(x, y)[0]) > 20) ++differing;
  EXPECT_GT(differing, 100);
  EXPECT_GT(online.count(24, 525, 200, 540, t.accent2, 40), 20) << "SERVER CHAT title";
  EXPECT_LT(lan.count(24, 525, 200, 540, t.accent2, 40), 5);
  // The modal shades the page behind it.
  EXPECT_GT(std::abs(modal.at(900, 700)[0] - lan.at(900, 700)[0]), 10);
  // The host's room: the red "Leave Lobby" and the blue PLAY of a room ready to start.
  const uint8_t* leave = room.at(40, 823);
  EXPECT_NEAR(leave[0], 184, 30);
  EXPECT_NEAR(leave[1], 51, 30);
  const uint8_t* play = room.at(1000, 823);
  EXPECT_GT(play[2], play[0] + 80);
}

// Return in a field of the Host Lobby modal does what "Create Lobby" does: with the port emptied it cannot, so the
// modal stays, the caret stays in the port field and the reason is said under it; the port typed next goes there,
// and Return creates the room.
TEST_F(NetplayPages, ReturnInAHostLobbyFieldCreatesTheLobbyOrSaysWhyNot) {
  const int port = spare_udp_port();
  std::string script = "size:1100x880;view:netplay_mode;wait:3;click:233,283;wait:4;click:93,817;wait:4";
  script += ";click:720,480;wait:3";  // the port field, the caret at its end
  for (int i = 0; i < 6; ++i) script += ";key:BackSpace;wait:2";
  script += ";key:Return;wait:4;shot:" + shot("host_port_refused");
  script += ";text:" + std::to_string(port) + ";wait:2;key:Return;netplay:wait-players=2;wait:4;quit";
  ASSERT_EQ(run(script, &host_), kLauncherClosed);
  EXPECT_EQ(fake_.host_address, "192.168.1.20:" + std::to_string(port));
  const Theme t = theme_palette("genesis");
  Picture refused(shot("host_port_refused"));
  EXPECT_GT(refused.count(314, 490, 780, 515, t.warn, 40), 60) << "the reason under the port's row";
}

// A guest joins the first lobby of the LAN list with its "Join" button and waits for the host.
TEST_F(NetplayPages, GuestJoinsFromTheLanList) {
  ASSERT_EQ(run("size:1100x880;view:netplay_mode;wait:3;click:233,283;wait:4;click:1035,212;wait:4;shot:" +
                    shot("room_guest") + ";quit",
                &host_),
            kLauncherClosed);
  EXPECT_EQ(fake_.join_id, "lan:192.168.1.30:7777");
  EXPECT_EQ(fake_.join_bind.rfind("0.0.0.0:", 0), 0u) << fake_.join_bind;
  Picture g(shot("room_guest"));
  EXPECT_LT(g.count(866, 800, 1076, 846, theme_palette("genesis").accent, 40), 50) << "a guest has no PLAY button";
}

// Hosting by script, chat, a server error shown in the room, and PLAY: the launch record reaches the settings.
TEST_F(NetplayPages, HostChatErrorAndMatchLaunch) {
  const int port = spare_udp_port();
  testing::internal::CaptureStderr();
  const int rc = run("size:1100x880;netplay:host=127.0.0.1:" + std::to_string(port) +
                         ";netplay:wait-players=2;netplay:chat=hello there;netplay:wait-chat=2;" +
                         "netplay:chat=!err need_players;wait:4;shot:" + shot("room_error") +
                         ";netplay:wait-rtt=0;netplay:play;netplay:wait-start",
                     &host_);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(rc, kLauncherPlay) << err;
  EXPECT_NE(err.find("[dbg] netplay-launch delay=4 slot=0 enabled=1"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] netplay-start rtt_ms=42 auto=1 delay=4 backend_delay=4 rollback=1"), std::string::npos);
  EXPECT_EQ(std::memcmp(settings_.match_launch, &fake_.launch, sizeof fake_.launch), 0);
  EXPECT_TRUE(fake_.error.empty());
  const Theme t = theme_palette("genesis");
  Picture p(shot("room_error"));
  EXPECT_GT(p.count(24, 155, 300, 175, t.warn, 40), 30) << "the error text under PLAYERS";
  EXPECT_GT(p.count(700, 185, 1070, 235, t.good, 40), 10) << "the local chat line";
}

// The runtime shows the launcher again after the match: the second window of the process opens outside the old
// room, hands back no launch record, and its LAN list works.
TEST_F(NetplayPages, SecondWindowAfterAMatch) {
  const int port = spare_udp_port();
  ASSERT_EQ(run("size:1100x880;netplay:host=127.0.0.1:" + std::to_string(port) +
                    ";netplay:wait-players=2;netplay:play;netplay:wait-start",
                &host_),
            kLauncherPlay);
  ASSERT_NE(settings_.match_launch[0], 0);
  fake_.in_room = fake_.host = false;
  fake_.members.clear();
  fake_.chat.clear();
  fake_.calls.clear();
  ASSERT_EQ(run("size:1100x880;wait:3;shot:" + shot("second_home") + ";view:netplay_mode;wait:3;click:233,283;" +
                    "wait:4;shot:" + shot("second_lobbies") + ";quit",
                &host_),
            kLauncherClosed);
  const uint8_t zero[sizeof settings_.match_launch] = {};
  EXPECT_EQ(std::memcmp(settings_.match_launch, zero, sizeof zero), 0);
  EXPECT_EQ(std::count(fake_.calls.begin(), fake_.calls.end(), "leave_lobby"), 0);
  const Theme t = theme_palette("genesis");
  const Picture home(shot("second_home")), lobbies(shot("second_lobbies"));
  EXPECT_LT(home.count(24, 130, 100, 150, t.accent2, 40), 5) << "the new window starts on Home";
  EXPECT_GT(lobbies.count(24, 130, 100, 150, t.accent2, 40), 20) << "LOBBIES title";
  const uint8_t* leave = lobbies.at(40, 823);
  EXPECT_FALSE(std::abs(leave[0] - 184) < 30 && std::abs(leave[1] - 51) < 30) << "no room footer";
}

// Without a netplay interface the pages stay closed: the NETPLAY page's online card is disabled, the other pages
// say that online play is not available, and every "netplay:" command is refused.
TEST_F(NetplayPages, WithoutInterfaceTheLobbyStaysClosed) {
  HostDescription plain = genesis_host();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("size:1100x880;wait:3;shot:" + shot("home_plain") + ";view:netplay_mode;wait:3;shot:" +
                    shot("mode_plain") + ";view:netplay;wait:3;shot:" + shot("lobbies_plain") +
                    ";view:lobby;wait:3;shot:" + shot("room_plain") + ";netplay:wait-start;shot:" + shot("never"),
                &plain),
            kLauncherClosed);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] netplay command refused: wait-start"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(shot("never")));
  const Theme t = theme_palette("genesis");
  Picture mode(shot("mode_plain"));
  EXPECT_LT(mode.count(488, 228, 610, 245, t.accent2, 30), 5) << "online title dimmed";
  EXPECT_GT(mode.count(44, 228, 170, 245, t.text, 40), 20) << "LAN card drawn";
  // The lobby list and the room say why they are empty, at the top left of the page area.
  for (const char* page : {"lobbies_plain", "room_plain"}) {
    Picture p(shot(page));
    EXPECT_GT(p.count(24, 120, 420, 170, t.text_muted, 40), 40) << page << ": \"Online play is not available\"";
  }
  // Home has no NETPLAY button in its footer: the area left of PLAY is page background.
  Picture home(shot("home_plain"));
  EXPECT_LT(home.count(710, 800, 850, 846, t.control, 6), 50);
}

// What the disc test's host probe answers: a verified disc that is not the dump netplay needs.
int unready_disc_probe(const char*, DiscProbeResult* out) {
  out->check_state = 1;
  out->netplay_ready = 0;
  std::snprintf(out->fingerprint, sizeof out->fingerprint, "f00d");
  std::snprintf(out->netplay_note, sizeof out->netplay_note, "Netplay needs the two-track dump of this disc.");
  return 1;
}

// A disc console whose disc is not the netplay dump: the lobby list's "Join" buttons stay disabled and "Host
// Lobby" answers with the disc's own note.
TEST_F(NetplayPages, DiscRuleHoldsBackJoinAndHost) {
  HostDescription psx = psx_fixture_host();
  psx.netplay_enabled = 1;
  psx.netplay = &table_;
  psx.disc_probe = &unready_disc_probe;
  ASSERT_EQ(run("size:1100x880;view:netplay_mode;wait:3;click:233,283;wait:4;click:1035,212;wait:3;shot:" +
                    shot("disc_join") + ";click:93,817;wait:3;shot:" + shot("disc_host") + ";quit",
                &psx),
            kLauncherClosed);
  EXPECT_TRUE(fake_.join_id.empty()) << "Join is disabled";
  EXPECT_EQ(lobby_state().host_modal_open, false);
  EXPECT_STREQ(lobby_state().netplay_status, "Netplay needs the two-track dump of this disc.");
  const Theme t = theme_palette("psx");
  Picture join(shot("disc_join")), host(shot("disc_host"));
  EXPECT_LT(join.count(24, 155, 400, 175, t.warn, 40), 5) << "no status before Host Lobby";
  EXPECT_GT(host.count(24, 155, 400, 175, t.warn, 40), 30) << "the disc's note";
  EXPECT_LT(join.count(1010, 228, 1062, 248, t.text, 40), 3) << "Join drawn disabled";
  EXPECT_GT(join.count(700, 228, 740, 248, t.text, 40), 3) << "the row's own text is not";
}

// The LOBBIES footer online: the automatch button while queued (its time, and the waiting count under it) leaves
// the queue; below 708 pixels one "Actions" menu holds every footer action.
TEST_F(NetplayPages, LobbiesFooterAutomatchAndNarrowMenu) {
  fake_.sign_in = 2;
  fake_.automatch = true;
  fake_.match_state = 1;
  fake_.queue_seconds = 65;
  fake_.queue_waiting = 3;
  table_ = fake_.table();
  ASSERT_EQ(run("size:1100x880;view:netplay_mode;wait:3;click:677,283;wait:4;shot:" + shot("footer_queued") +
                    ";size:700x880;wait:4;click:100,823;wait:3;shot:" + shot("footer_menu") +
                    ";size:1100x880;wait:4;click:980,823;wait:3;shot:" + shot("footer_left") + ";quit",
                &host_),
            kLauncherClosed);
  EXPECT_NE(std::find(fake_.calls.begin(), fake_.calls.end(), "leave_queue"), fake_.calls.end());
  const Theme t = theme_palette("genesis");
  Picture queued(shot("footer_queued")), menu(shot("footer_menu"));
  EXPECT_GT(queued.count(890, 805, 1070, 845, t.accent, 60), 400) << "the enabled automatch button";
  EXPECT_GT(queued.count(940, 850, 1030, 866, t.text_muted, 60), 10) << "3 waiting";
  EXPECT_LT(menu.count(420, 800, 680, 846, t.control, 10), 50) << "no buttons beside Actions in the narrow row";
  EXPECT_GT(menu.count(110, 680, 330, 790, t.text, 60), 100) << "the Actions menu";
}

// Runs steps at given frames of a page (counted from its first frame), before the UI library starts the frame.
struct PageSteps {
  int page;
  std::vector<std::pair<int, std::function<void()>>> at;
  int frame = 0;
  static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
    PageSteps& p = *static_cast<PageSteps*>(user);
    if (phase != 2 || m->page != p.page) return;
    for (auto& [f, step] : p.at)
      if (f == p.frame) step();
    ++p.frame;
  }
};

// A saved sign-in still being checked holds the online card back for five seconds, then lets it go with a note
// below; the lobby's view-size combo edits the settings; a server without sign-in says so on the card.
TEST_F(NetplayPages, ModePageChecksTheSavedSignIn) {
  static const char* const kSizes[3] = {"Small", "Medium", "Large"};
  host_.netplay_view_sizes = kSizes;
  host_.netplay_view_count = 3;
  fake_.sign_in = 1;
  PageSteps steps{kPageNetplayMode,
                  {{8, [] { ImGui::GetIO().DeltaTime += 6.0f; }},
                   {30, [this] { fake_.sign_in = fake_.sign_in_offered = 0; }}}};
  launcher_set_frame_hook(PageSteps::hook, &steps);
  ASSERT_EQ(run("size:1100x880;view:netplay_mode;wait:4;shot:" + shot("mode_checking") + ";wait:8;shot:" +
                    shot("mode_still_checking") + ";click:110,147;wait:3;shot:" + shot("mode_view_size") +
                    ";click:110,249;wait:3;shot:" + shot("mode_view_chosen") + ";wait:20;shot:" +
                    shot("mode_no_sign_in") + ";quit",
                &host_),
            kLauncherClosed);
  EXPECT_EQ(settings_.netplay_view_size, 2) << "Large";
  const Theme t = theme_palette("genesis");
  Picture checking(shot("mode_checking")), still(shot("mode_still_checking")), none(shot("mode_no_sign_in"));
  EXPECT_LT(checking.count(488, 278, 610, 294, t.accent2, 30), 5) << "online title dimmed while checking";
  EXPECT_GT(still.count(488, 278, 610, 294, t.accent2, 30), 20) << "online card enabled again";
  EXPECT_GT(none.count(488, 278, 610, 294, t.accent2, 30), 20);
  EXPECT_LT(none.count(24, 450, 520, 466, t.text_muted, 40), 5) << "no sign-in note below the cards";
}

// The Player Name modal carries the sign-in block: a refused start shows the service's reason, a second try signs
// in, and the name is then saved as the account's display name.
TEST_F(NetplayPages, PlayerNameModalSignsIn) {
  settings_.player_name[0] = '\0';
  fake_.sign_in_refusals = 1;
  fake_.sign_in_error = "The browser could not be opened.";
  ASSERT_EQ(run("size:1100x880;view:netplay_mode;wait:3;click:233,283;wait:4;shot:" + shot("name_signed_out") +
                    ";click:473,420;wait:3;shot:" + shot("name_refused") + ";click:473,394;wait:3;shot:" +
                    shot("name_signed_in") + ";click:550,494;text:Ada;wait:2;click:585,536;wait:3;shot:" +
                    shot("name_saved") + ";quit",
                &host_),
            kLauncherClosed);
  EXPECT_EQ(std::count(fake_.calls.begin(), fake_.calls.end(), "start_sign_in"), 2);
  EXPECT_NE(std::find(fake_.calls.begin(), fake_.calls.end(), "set_display_name Ada"), fake_.calls.end())
      << ::testing::PrintToString(fake_.calls);
  EXPECT_STREQ(settings_.player_name, "") << "a signed-in name belongs to the account";
  const Theme t = theme_palette("genesis");
  Picture refused(shot("name_refused")), in(shot("name_signed_in"));
  EXPECT_GT(refused.count(300, 380, 800, 480, t.warn, 40), 20) << "the service's reason";
  EXPECT_GT(in.count(300, 360, 800, 420, t.good, 40), 20) << "the display name";
}

// Holds the left mouse button and moves it from one point to another over a few frames, starting once the room
// page has been shown for a while: a real drag through the UI library's drag and drop.
struct MouseDrag {
  struct Leg {
    float x0, y0, x1, y1;
  };
  std::vector<Leg> legs;
  int frame = 0;  // frames since the room page appeared
  std::function<void()> on_room;  // runs when the room page first appears
  static constexpr int kStart = 12, kLegFrames = 30;
  static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
    MouseDrag& d = *static_cast<MouseDrag*>(user);
    if (m->page != kPageLobbyRoom) return;
    if (phase == 0 && d.frame == 0 && d.on_room) d.on_room();
    if (phase != 2) return;
    const int f = d.frame++ - kStart;
    if (f < 0 || f >= static_cast<int>(d.legs.size()) * kLegFrames) return;
    const Leg& l = d.legs[f / kLegFrames];
    const int k = f % kLegFrames;  // 0-2 rest, 3 press, 4-19 move, 20-24 hold at the target, 25 release
    const float t = k < 4 ? 0.0f : k >= 20 ? 1.0f : (k - 4) / 16.0f;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(l.x0 + (l.x1 - l.x0) * t, l.y0 + (l.y1 - l.y0) * t);
    io.MouseDown[0] = k >= 3 && k < 25;
  }
};

class NetplayRoom : public NetplayPages {
 protected:
  void SetUp() override {
    NetplayPages::SetUp();
    if (IsSkipped()) return;
    // The resource root (where moderation.ini lives) is the test's folder: its assets are the build's.
    fs::create_directory_symlink(kAssets, dir_ / "assets");
    std::snprintf(settings_.player_name, sizeof settings_.player_name, "Ada");
  }
  int run_here(const std::string& script, const HostDescription* h) {
    launcher_script_arm(script);
    return run_window(nullptr, "Zorbelin", &settings_, h, dir_.c_str(), TRELVANE_CART);
  }
  bool called(const std::string& name) const {
    return std::find(fake_.calls.begin(), fake_.calls.end(), name) != fake_.calls.end();
  }
  // Four player seats and two spectator seats; the drag runs once the room shows.
  void spectator_room(MouseDrag* drag) {
    fake_.seats = 4;
    fake_.spectator_base = 8;
    table_ = fake_.table();
    launcher_set_frame_hook(MouseDrag::hook, drag);
  }
  // Online, as the guest beside Cy (the host) once the room shows, with one chat line of Cy's.
  void online_guest_of_cy(MouseDrag* drag, const char* message_id, const char* text) {
    fake_.sign_in = 2;
    spectator_room(drag);
    drag->on_room = [this, message_id, text] {
      fake_.members = {seated(0, "Cy", "DE", true, false, 31), seated(1, "Ada", "SE", false, true, -1)};
      ChatLine l{};
      std::snprintf(l.sender, sizeof l.sender, "Cy");
      std::snprintf(l.account_id, sizeof l.account_id, "acct-cy");
      std::snprintf(l.message_id, sizeof l.message_id, "%s", message_id);
      std::snprintf(l.text, sizeof l.text, "%s", text);
      l.serial = 1;
      fake_.chat = {l};
    };
  }
  static RoomMember seated(int seat, const char* name, const char* region, bool host, bool local, int latency) {
    RoomMember r = FakeNetplay::member(seat, name, host, local, latency);
    std::memcpy(r.region, region, 2);
    return r;
  }
};

// The host's room with a spectator table: flags and emoji in the names, a drag of the guest's row into the
// spectator table moves the guest; the same room in a window narrower than 920 stacks the chat under the seats.
TEST_F(NetplayRoom, HostDragsAGuestIntoTheSpectatorTable) {
  fake_.guest_after = 1000;
  MouseDrag drag;
  spectator_room(&drag);
  drag.on_room = [this] {
    fake_.members = {seated(0, "Ada", "SE", true, true, -1), seated(1, "Bo \xF0\x9F\x8E\xAE", "JP", false, false, 48)};
  };
  drag.legs = {{38, 282, 38, 483}};
  const int port = spare_udp_port();
  ASSERT_EQ(run_here("size:1100x880;netplay:host=127.0.0.1:" + std::to_string(port) + ";wait:8;shot:" +
                         shot("room_spectators") + ";wait:60;shot:" + shot("room_dragged") + ";size:900x880;wait:6;" +
                         "shot:" + shot("room_narrow") + ";quit",
                     &host_),
            kLauncherClosed);
  EXPECT_TRUE(called("move_member 1 8")) << ::testing::PrintToString(fake_.calls);
  const Theme t = theme_palette("genesis");
  Picture wide(shot("room_dragged")), narrow(shot("room_narrow"));
  const ThemeColor swedish_yellow{0.99f, 0.80f, 0.0f, 1.0f}, japanese_red{0.74f, 0.0f, 0.18f, 1.0f};
  EXPECT_GT(wide.count(112, 228, 132, 244, swedish_yellow, 40), 8) << "the host's flag";
  EXPECT_GT(wide.count(112, 476, 132, 492, japanese_red, 50), 4) << "the guest's flag, now among the spectators";
  EXPECT_GT(wide.count(696, 130, 750, 150, t.accent2, 40), 20) << "CHAT beside the seats";
  EXPECT_LT(narrow.count(696, 130, 750, 150, t.accent2, 40), 5);
  EXPECT_GT(narrow.count(24, 605, 80, 625, t.accent2, 40), 20) << "CHAT under the seats";
}

// A guest drags only its own row: onto the host's seat it asks for a swap, onto a free seat it moves; another
// player's row stays put. In online mode a right-click on a chat sender opens the player menu, whose "Block
// Player" writes moderation.ini at once and hides the sender's lines.
TEST_F(NetplayRoom, GuestDragsItsOwnRowAndBlocksAChatSender) {
  MouseDrag drag;
  online_guest_of_cy(&drag, "m-1", "gg \xF0\x9F\x8E\x89 rematch?");
  drag.legs = {{38, 236, 38, 328}, {38, 282, 38, 236}, {38, 282, 38, 328}};
  ASSERT_EQ(run_here("size:1100x880;view:netplay_mode;wait:3;click:677,283;wait:4;"
                     "netplay:join=192.168.1.30:7777,0.0.0.0:7778;wait:110;shot:" + shot("guest_room") +
                         ";click:730,197,3;wait:3;shot:" + shot("player_menu") + ";click:804,289;wait:3;shot:" +
                         shot("chat_blocked") + ";click:148,236,3;wait:3;click:238,362;wait:4;shot:" +
                         shot("moderation_list") + ";quit",
                     &host_),
            kLauncherClosed);
  EXPECT_TRUE(called("request_swap 0")) << ::testing::PrintToString(fake_.calls);
  EXPECT_TRUE(called("move_self 2"));
  EXPECT_EQ(std::count_if(fake_.calls.begin(), fake_.calls.end(),
                          [](const std::string& c) { return c.rfind("move_", 0) == 0 || c.rfind("request", 0) == 0; }),
            2) << "the host's row cannot be dragged by a guest";
  const std::string ini = read_file_text((dir_ / "moderation.ini").string());
  EXPECT_EQ(ini.rfind("# Players you have chosen not to hear from, or not to meet.\n", 0), 0u) << ini;
  const std::string tail = "\n\n[blocked]\nacct-cy = Cy\n";
  ASSERT_GT(ini.size(), tail.size());
  EXPECT_EQ(ini.substr(ini.size() - tail.size()), tail) << ini;
  const Theme t = theme_palette("genesis");
  Picture menu(shot("player_menu")), blocked(shot("chat_blocked")), list(shot("moderation_list"));
  EXPECT_GT(menu.count(750, 280, 860, 300, t.text, 40), 20) << "Block Player";
  EXPECT_LT(blocked.count(716, 188, 880, 206, t.text, 60), 5) << "the blocked sender's line is hidden";
  EXPECT_GT(list.count(300, 300, 800, 600, t.warn, 40), 20) << "Blocked, in the moderation list";
}

// A cartridge library that asks for a room tab: the side strip shows "Cartridges" and "Chat" (marked while a line
// of another player is unread), the script's "panel=" switches between them, and the section lists the library.
TEST_F(NetplayRoom, CartridgesTabBesideTheChat) {
  CartridgeLibraryOps carts{};
  carts.count = 2;
  carts.entry = [](void*, int i, char* name, char* path, int* verified) {
    std::snprintf(name, 96, "%s", i == 0 ? "Pocket Quest" : "Pocket Quest 2");
    path[0] = '\0';
    *verified = i == 0;
    return 1;
  };
  carts.note = "Both players bring their own save.";
  carts.room_tab = 1;
  host_.pak_ops = &carts;
  const int port = spare_udp_port();
  testing::internal::CaptureStderr();
  const int rc = run_here("size:1100x880;netplay:host=127.0.0.1:" + std::to_string(port) + ";wait:6;shot:" +
                              shot("room_cartridges") + ";netplay:panel=chat;wait:3;shot:" + shot("room_tab_chat") +
                              ";netplay:panel=teapot;shot:" + shot("never_panel"),
                          &host_);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, kLauncherClosed);
  EXPECT_NE(err.find("[dbg] netplay command refused: panel=teapot"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(shot("never_panel")));
  const Theme t = theme_palette("genesis");
  Picture carts_shot(shot("room_cartridges")), chat(shot("room_tab_chat"));
  // The side strip replaces the CHAT title; the chat tab shows the chat's hint field, the cartridges tab does not.
  EXPECT_LT(carts_shot.count(696, 130, 750, 150, t.accent2, 40), 5);
  EXPECT_GT(carts_shot.count(948, 140, 972, 156, t.good, 40), 5) << "the Chat tab's unread mark (Bo wrote)";
  int differing = 0;
  for (int y = 160; y < 760; y += 2)
    for (int x = 700; x < 1070; x += 2)
      if (std::abs(carts_shot.at(x, y)[0] - chat.at(x, y)[0]) > 30) ++differing;
  EXPECT_GT(differing, 200);
}

// Where the cartridges tab puts its controls at 1100 x 880 (own game chosen, Transfer Pak mode).
const std::string kCartBrowse2 = "1017,224", kCartCombo = "818,257", kCartComboSecond = "773,359",
                  kCartSaveButton = "810,351";
constexpr int kCartMessageY = 429;

// A lobby cartridge library as a host lends it: two cartridges, the player's own choice and save, a lock.
struct RoomCarts {
  int selected = 0;
  bool locked = false;
  std::string save;
  std::vector<std::string> calls;
  static RoomCarts& of(void* user) { return *static_cast<RoomCarts*>(user); }
  CartridgeLibraryOps ops() {
    CartridgeLibraryOps o{};
    o.user_data = this;
    o.count = 2;
    o.entry = [](void*, int i, char* name, char* path, int* verified) {
      std::snprintf(name, 96, "%s", i == 0 ? "Pocket Quest" : "Pocket Quest 2");
      path[0] = '\0';
      *verified = i == 0;
      return 1;
    };
    o.set_cartridge_path = [](void* u, int i, const char* path) {
      of(u).calls.push_back("cartridge " + std::to_string(i) + " " + path);
      return 1;
    };
    o.selected_game = [](void* u) { return of(u).selected; };
    o.select_game = [](void* u, int i) { of(u).calls.push_back("game " + std::to_string(i)); };
    o.my_save = [](void* u) { return of(u).save.c_str(); };
    o.set_my_save = [](void* u, const char* path) { of(u).calls.push_back(std::string("save ") + path); };
    o.message = [](void*) -> const char* { return "Waiting for Bo's cartridge."; };
    o.locked = [](void* u) { return of(u).locked ? 1 : 0; };
    o.transfer_pak_mode = 1;
    o.room_tab = 1;
    return o;
  }
};

// The room's cartridges section: "Browse" hands the picked file to that cartridge, "Select Transfer Pak save"
// hands the picked save over, the game combo chooses the player's own cartridge; while the host locks the
// choices nothing reaches it and the closing texts still show.
TEST_F(NetplayRoom, CartridgesSectionChoosesCartridgesAndSaves) {
  FakePicker picker;
  picker.answer_with("/carts/quest2.gbc");
  picker_set_native_tool(picker.tool.c_str());
  RoomCarts carts;
  carts.selected = 1;
  const CartridgeLibraryOps ops = carts.ops();
  host_.pak_ops = &ops;
  const std::string room = "size:1100x880;netplay:host=127.0.0.1:" + std::to_string(spare_udp_port()) + ";wait:6;";
  ASSERT_EQ(run_here(room + "shot:" + shot("room_cartridges_own") + ";click:" + kCartBrowse2 + ";wait:3;click:" +
                         kCartCombo + ";wait:3;shot:" + shot("room_cartridges_combo") + ";click:" + kCartComboSecond +
                         ";wait:3;quit",
                     &host_),
            kLauncherClosed);
  picker.answer_with("/carts/quest.sav");
  ASSERT_EQ(run_here(room + "click:" + kCartSaveButton + ";wait:3;quit", &host_), kLauncherClosed);
  EXPECT_EQ(carts.calls,
            (std::vector<std::string>{"cartridge 1 /carts/quest2.gbc", "game 2", "save /carts/quest.sav"}));
  const std::string args = picker.args();
  EXPECT_NE(args.find("--title=Pocket Quest 2\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--title=Select your Transfer Pak cartridge save\n"), std::string::npos) << args;
  EXPECT_NE(args.find("*.gbc"), std::string::npos) << args;
  EXPECT_NE(args.find("*.srm"), std::string::npos) << args;
  // Locked: the same clicks reach nothing.
  carts.calls.clear();
  carts.locked = true;
  ASSERT_EQ(run_here(room + "shot:" + shot("room_cartridges_locked") + ";click:" + kCartBrowse2 + ";wait:3;click:" +
                         kCartSaveButton + ";wait:3;click:" + kCartCombo + ";wait:3;quit",
                     &host_),
            kLauncherClosed);
  picker_set_native_tool("");
  EXPECT_TRUE(carts.calls.empty()) << ::testing::PrintToString(carts.calls);
  const Theme t = theme_palette("genesis");
  Picture own(shot("room_cartridges_own")), locked(shot("room_cartridges_locked"));
  // The host's message closes the section in both; the locked Browse button is dimmed.
  EXPECT_GT(own.count(696, kCartMessageY - 8, 1000, kCartMessageY + 8, t.text, 60), 20);
  EXPECT_GT(locked.count(696, kCartMessageY - 8, 1000, kCartMessageY + 8, t.text, 60), 20);
  EXPECT_LT(locked.count(990, 216, 1050, 232, t.text, 60), own.count(990, 216, 1050, 232, t.text, 60));
}

std::vector<std::string> g_dropped_saves;

// Files dropped on the window while in the room: a battery save of either extension, in any case, becomes the
// player's own save in the cartridge library; any other file is left alone.
TEST_F(NetplayRoom, DroppedBatterySaveGoesToTheCartridgeLibrary) {
  CartridgeLibraryOps carts{};
  carts.set_my_save = [](void*, const char* path) { g_dropped_saves.push_back(path); };
  host_.pak_ops = &carts;
  g_dropped_saves.clear();
  auto drop = [](const char* path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path);
    SDL_PushEvent(&e);
  };
  PageSteps steps{kPageLobbyRoom, {{2, [&] {
                                      drop("/saves/Pocket Quest.SRM");
                                      drop("/saves/cover.png");
                                      drop("/saves/Pocket Quest 2.sav");
                                    }}}};
  launcher_set_frame_hook(PageSteps::hook, &steps);
  const int port = spare_udp_port();
  ASSERT_EQ(run_here("size:1100x880;netplay:host=127.0.0.1:" + std::to_string(port) + ";wait:10;quit", &host_),
            kLauncherClosed);
  EXPECT_EQ(g_dropped_saves, (std::vector<std::string>{"/saves/Pocket Quest.SRM", "/saves/Pocket Quest 2.sav"}));
}

// "Report Message..." from a chat line's player menu: the modal sends the line's id, the chosen reason and the
// note; a refused send keeps the modal with its error line, a second send closes it with the status in the room.
TEST_F(NetplayRoom, ReportMessageFromTheChat) {
  fake_.report_refusals = 1;
  MouseDrag idle;
  online_guest_of_cy(&idle, "m-7", "you will regret joining");
  ASSERT_EQ(run_here("size:1100x880;view:netplay_mode;wait:3;click:677,283;wait:4;"
                     "netplay:join=192.168.1.30:7777,0.0.0.0:7778;wait:20;click:730,197,3;wait:3;shot:" +
                         shot("report_menu") + ";click:825,323;wait:4;shot:" + shot("report_modal") +
                         ";click:440,387;wait:3;shot:" + shot("report_reasons") + ";click:440,489;wait:3;" +
                         "click:540,455;text:threatening me;wait:2;click:524,577;wait:3;shot:" +
                         shot("report_refused") + ";click:524,600;wait:4;shot:" + shot("report_sent") + ";quit",
                     &host_),
            kLauncherClosed);
  ASSERT_EQ(fake_.reports.size(), 1u);
  EXPECT_EQ(fake_.reports[0], "m-7|threats|threatening me");
  const Theme t = theme_palette("genesis");
  Picture refused(shot("report_refused")), sent(shot("report_sent"));
  EXPECT_GT(refused.count(300, 560, 800, 620, t.warn, 40), 20) << "the error line in the modal";
  EXPECT_GT(sent.count(24, 155, 400, 175, t.warn, 40), 20) << "the status under PLAYERS";
}

// A PlayStation host of four players whose lobby opens at once in the room.
HostDescription psx_room_host(NetplayInterface* table) {
  HostDescription psx = psx_fixture_host();
  psx.host_players = 4;
  psx.max_players = 4;
  psx.netplay_enabled = 1;
  psx.netplay = table;
  psx.lobby_autojoin = 1;
  return psx;
}

// A PlayStation room as its host: the P2 row's memory-card toggle turns guest cards off, the BIOS line from the
// members' facts, the slot-1 card reported every frame and the host's "Multitap analog (hack)" match setting.
TEST_F(NetplayRoom, PlayStationRoom) {
  const HostDescription psx = psx_room_host(&table_);
  std::snprintf(settings_.card_path[0], sizeof settings_.card_path[0], "%s", TRELVANE_CART);
  settings_.card_enabled[0] = 1;
  fake_.seats = 4;
  fake_.guest_after = 1000;
  fake_.in_room = fake_.host = true;
  RoomMember ada = seated(0, "Ada", "SE", true, true, -1), bo = seated(1, "Bo", "JP", false, false, 48);
  ada.bios_known = ada.bios_dump = 1;
  bo.bios_known = 1;
  bo.card_capable = bo.card_present = bo.card_offered = 1;
  fake_.members = {ada, bo};
  table_ = fake_.table();
  ASSERT_EQ(run_here("size:1100x880;wait:8;shot:" + shot("psx_host") + ";click:183,256;wait:3;shot:" +
                         shot("psx_cards_off") + ";click:248,823;wait:4;shot:" + shot("psx_settings") +
                         ";click:331,578;wait:3;shot:" + shot("psx_analog") + ";quit",
                     &psx),
            kLauncherClosed);
  EXPECT_EQ(fake_.card_usable, 1) << "the slot-1 card is switched on and readable";
  EXPECT_EQ(fake_.guest_cards, 0) << "the host turned guest cards off";
  EXPECT_EQ(fake_.analog, 1);
  EXPECT_EQ(settings_.multitap_analog, 1);
  const Theme t = theme_palette("psx");
  Picture host(shot("psx_host")), off(shot("psx_cards_off"));
  EXPECT_GT(host.count(168, 246, 198, 266, t.accent, 60), 20) << "P2's card is in";
  EXPECT_LT(off.count(168, 246, 198, 266, t.accent, 60), 10);
  EXPECT_GT(host.count(24, 400, 700, 500, t.warn, 40), 20) << "Bo has no SCPH dump";
}

// A PlayStation guest in P2 beside a host who watches from the spectator table offers its own card; the P2 card
// line and the spectating host's line.
TEST_F(NetplayRoom, PlayStationGuestOffersItsCard) {
  const HostDescription psx = psx_room_host(&table_);
  std::snprintf(settings_.card_path[0], sizeof settings_.card_path[0], "%s", TRELVANE_CART);
  settings_.card_enabled[0] = 1;
  fake_.seats = 4;
  fake_.spectator_base = 8;
  fake_.in_room = true;
  RoomMember cy = seated(8, "Cy", "DE", true, false, 31), me = seated(1, "Ada", "SE", false, true, -1);
  cy.spectator = cy.bios_known = cy.open_bios = 1;
  me.card_capable = me.card_present = 1;
  fake_.members = {seated(0, "Bo", "JP", false, false, 40), me, cy};
  table_ = fake_.table();
  ASSERT_EQ(run_here("size:1100x880;wait:8;shot:" + shot("psx_guest") + ";click:192,282;wait:3;shot:" +
                         shot("psx_offered") + ";quit",
                     &psx),
            kLauncherClosed);
  EXPECT_EQ(fake_.card_offered, 1);
  const Theme t = theme_palette("psx");
  Picture watched(shot("psx_guest"));
  EXPECT_GT(watched.count(24, 400, 700, 600, t.good, 40), 20) << "the spectating host chose OpenBIOS";
}
}  // namespace
