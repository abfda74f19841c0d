// The Home page's game panel under a real (Xvfb) display: a refused image, then the bound ROM chosen through the
// built-in browser (verified, PLAY enabled), the remembered-image file written on closing only for a verified
// image; the browse label and picture-height rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "loomkit/content/game_panel.h"
#include "loomkit/content/identity.h"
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

class GamePanelWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    dir_ = fs::temp_directory_path() / ("lmk_game_panel_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    cfg_ = (dir_ / "rom.cfg").string();
    const std::string cart = read_file_text(TRELVANE_CART);
    crc_ = hash_crc32(cart.data(), cart.size());
    good_ = (dir_ / "a_good.bin").string();
    std::ofstream(good_, std::ios::binary) << cart;
    std::string bad = cart;
    bad[0] = static_cast<char>(bad[0] ^ 0x5A);
    wrong_ = (dir_ / "b_wrong.bin").string();
    std::ofstream(wrong_, std::ios::binary) << bad;
  }
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    LauncherWindowTest::TearDown();
    fs::remove_all(dir_);
  }
  HostDescription host() const {
    HostDescription h{};
    h.title = "Zorbelin";
    h.region = "NTSC-U (USA)";
    h.expected_crc32 = crc_;
    h.has_expected_crc32 = 1;
    h.host_players = 2;
    h.system_name = "SEGA GENESIS";
    h.system_key = "genesis";
    h.media_noun = "ROM";
    h.last_image_cfg_name = cfg_.c_str();
    return h;
  }
  int run(const std::string& script, const HostDescription* h, const char* last_image) {
    setenv("LNG_SCRIPT", script.c_str(), 1);
    launcher_script_clear_consumed_mark();
    LauncherSettings s{};
    return run_window(nullptr, "Zorbelin", &s, h, kAssets.c_str(), last_image);
  }
  fs::path dir_;
  std::string cfg_, good_, wrong_;
  // Places in a 1100 x 880 window: the panel's browse button, the browser's first entry and its confirm button.
  const std::string browse_xy_ = "223,698", entry_xy_ = "280,359", use_xy_ = "303,707";
  uint32_t crc_ = 0;
};

// PLAY's face at the footer's right end of a 1100 x 880 window.
bool play_enabled(const Picture& p, const Theme& t) {
  const uint8_t* px = p.at(1100 - 24 - 200, 880 - 24 - 46 + 23 + 6);
  return px[2] > px[0] + 80 && std::abs(px[2] - static_cast<int>(t.accent.b * 255)) <= 60;
}

TEST_F(GamePanelWindow, RefusedThenChosenThroughTheBrowserAndRemembered) {
  const HostDescription h = host();
  const std::string refused = kShots + "/game_panel_refused.png", browser = kShots + "/game_panel_browser.png";
  const std::string verified = kShots + "/game_panel_verified.png";
  // An older remembered file stays as it is while the wrong image is shown and the window closes.
  std::ofstream(cfg_) << "/older/choice.bin\n";
  ASSERT_EQ(run("wait:3;shot:" + refused + ";quit", &h, wrong_.c_str()), kLauncherClosed);
  EXPECT_EQ(read_file_text(cfg_), "/older/choice.bin\n");
  const Theme t = theme_palette("genesis");
  Picture r(refused);
  ASSERT_EQ(r.w, 1100);
  // The game card is the left column: the refusal is in the warning colour there, nothing in the good colour.
  EXPECT_GT(r.count(24, 120, 540, 800, t.warn, 24), 40);
  EXPECT_LT(r.count(24, 120, 540, 800, t.good, 16), 10);
  EXPECT_FALSE(play_enabled(r, t));

  // Browse (the built-in browser opens in the wrong image's folder), pick the good copy, use it, close.
  ASSERT_EQ(run("wait:3;click:" + browse_xy_ + ";wait:3;click:" + entry_xy_ + ";wait:2;shot:" + browser +
                    ";click:" + use_xy_ + ";wait:3;shot:" + verified + ";quit",
                &h, wrong_.c_str()),
            kLauncherClosed);
  Picture v(verified);
  ASSERT_EQ(v.w, 1100);
  EXPECT_GT(v.count(24, 120, 540, 800, t.good, 24), 40) << "no verified line";
  EXPECT_TRUE(play_enabled(v, t));
  EXPECT_EQ(read_file_text(cfg_), good_ + "\n");
}

TEST(GamePanelRules, BrowseLabelAndPictureHeight) {
  char out[64];
  const int disc = 2;
  const struct {
    const char* noun;
    const int* disc;
    bool sbi;
    const char* want;
  } cases[] = {
      {"ROM", nullptr, false, "Browse For ROM"},
      {"ROM", nullptr, true, "Browse For ROM / SBI"},
      {"disc", &disc, false, "Browse For disc 2"},
      // " / SBI" only while the label stays within 47 characters: 30 characters of noun fit, 31 do not.
      {"abcdefghijklmnopqrstuvwxyz0123", nullptr, true, "Browse For abcdefghijklmnopqrstuvwxyz0123 / SBI"},
      {"abcdefghijklmnopqrstuvwxyz01234", nullptr, true, "Browse For abcdefghijklmnopqrstuvwxyz01234"},
  };
  for (const auto& c : cases) {
    game_panel_browse_label(c.noun, c.disc, c.sbi, out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.noun;
    EXPECT_LE(std::strlen(out), 47u);
  }
  EXPECT_EQ(game_panel_picture_height(1000, 198), 368);
  EXPECT_EQ(game_panel_picture_height(400, 198), 202);
  EXPECT_EQ(game_panel_picture_height(293, 198), 0) << "below 96 px there is no picture";
  EXPECT_EQ(game_panel_picture_height(294, 198), 96);
}

TEST(GamePanelRules, RememberedFileOnlyForAVerifiedRegularFile) {
  const fs::path dir = fs::temp_directory_path() / ("lmk_cfg_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string cfg = (dir / "rom.cfg").string(), image = (dir / "game.bin").string();
  std::ofstream(image, std::ios::binary) << "cartridge";
  std::vector<uint8_t> storage(sizeof(LauncherModel));
  auto* m = reinterpret_cast<LauncherModel*>(storage.data());
  HostDescription h{};
  h.has_expected_crc32 = 1;
  h.expected_crc32 = hash_crc32("cartridge", 9);
  h.system_key = "genesis";
  h.last_image_cfg_name = cfg.c_str();
  LauncherSettings s{};
  launcher_model_init(m, &s, &h, nullptr);
  select_game_image(m, image.c_str());
  ASSERT_EQ(m->selected_image.verdict, kVerdictVerified);
  EXPECT_TRUE(write_last_image_cfg(m));
  EXPECT_EQ(read_file_text(cfg), image + "\n");
  // A wrong image, a folder and no image leave the older file alone.
  std::ofstream(image, std::ios::binary) << "other";
  select_game_image(m, image.c_str());
  EXPECT_FALSE(write_last_image_cfg(m));
  select_game_image(m, dir.c_str());
  EXPECT_FALSE(write_last_image_cfg(m));
  select_game_image(m, nullptr);
  EXPECT_FALSE(write_last_image_cfg(m));
  EXPECT_EQ(read_file_text(cfg), image + "\n");
  fs::remove_all(dir);
}

}  // namespace
