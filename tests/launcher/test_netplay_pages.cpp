// The netplay pages under a real (Xvfb) display, driven by the automation script against an in-process lobby
// service: mode choice, sign-in, lobbies, hosting, joining, chat, server errors and a match start whose launch
// record reaches the settings byte for byte; and a host without the service, for which the lobby stays closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_netplay.h"
#include "loomkit/content/identity.h"
#include "loomkit/netplay/lobby.h"
#include "loomkit/shell/shell_private.h"
#include "support/files.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"
#include "support/xvfb.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace fs = std::filesystem;

namespace {

const std::string kShots = std::string(TRELVANE_BINARY_DIR) + "/launcher-shots";
const std::string kAssets = std::string(TRELVANE_BINARY_DIR) + "/assets";

class NetplayPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { has_display_ = launcher_window_suite_setup(kShots); }
  void SetUp() override {
    if (!has_display_) GTEST_SKIP() << "no X display and no Xvfb";
    dir_ = fs::temp_directory_path() / ("lmk_netplay_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);  // the network settings file lands in the test's folder
    launcher_script_clear_consumed_mark();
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
    setenv("LNG_SCRIPT", script.c_str(), 1);
    launcher_script_clear_consumed_mark();
    return run_window(nullptr, "Zorbelin", &settings_, h, kAssets.c_str(), image);
  }
  static std::string shot(const char* name) { return kShots + "/netplay_" + name + ".png"; }
  static bool has_display_;
  fs::path dir_, old_cwd_;
  FakeNetplay fake_;
  NetplayInterface table_{};
  HostDescription host_{};
  LauncherSettings settings_{};
};
bool NetplayPages::has_display_ = false;

// Sign-in, both lobby lists, the Host Lobby modal creating a LAN room, the guest sitting down and the room's
// settings; then a guest joining another host's lobby from the list.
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
  for (int y = 802; y < 834; ++y)
    for (int x = 470; x < 600; ++x)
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

  // A guest joins the first lobby of the LAN list with its "Join" button and waits for the host.
  FakeNetplay guest;
  guest.add_lobby("lan:192.168.1.30:7777", "Cy's Lobby", 1, 2, 0, 18);
  table_ = guest.table();
  ASSERT_EQ(run("size:1100x880;view:netplay_mode;wait:3;click:233,283;wait:4;click:1035,212;wait:4;shot:" +
                    shot("room_guest") + ";quit",
                &host_),
            kLauncherClosed);
  EXPECT_EQ(guest.join_id, "lan:192.168.1.30:7777");
  EXPECT_EQ(guest.join_bind.rfind("0.0.0.0:", 0), 0u) << guest.join_bind;
  Picture g(shot("room_guest"));
  EXPECT_LT(g.count(866, 800, 1076, 846, t.accent, 40), 50) << "a guest has no PLAY button";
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

// Without a netplay interface the pages stay closed: the NETPLAY page's online card is disabled and every
// "netplay:" command is refused.
TEST_F(NetplayPages, WithoutInterfaceTheLobbyStaysClosed) {
  HostDescription plain = genesis_host();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("size:1100x880;wait:3;shot:" + shot("home_plain") + ";view:netplay_mode;wait:3;shot:" +
                    shot("mode_plain") + ";netplay:wait-start;shot:" + shot("never"),
                &plain),
            kLauncherClosed);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] netplay command refused: wait-start"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(shot("never")));
  const Theme t = theme_palette("genesis");
  Picture mode(shot("mode_plain"));
  EXPECT_LT(mode.count(488, 228, 610, 245, t.accent2, 30), 5) << "online title dimmed";
  EXPECT_GT(mode.count(44, 228, 170, 245, t.text, 40), 20) << "LAN card drawn";
  // Home has no NETPLAY button in its footer: the area left of PLAY is page background.
  Picture home(shot("home_plain"));
  EXPECT_LT(home.count(710, 800, 850, 846, t.control, 6), 50);
}

}  // namespace
