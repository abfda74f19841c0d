// The launcher window driven by its automation script under a real (Xvfb) display: Home at two widths,
// Settings, a dialog and the built-in browser as PNG shots with pixel checks; PLAY with a verified ROM; the
// runtime's hand-off writing stepper clicks back to settings.ini; a colour emoji in a player name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/launcher.h"
#include "host/settings.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/shell_private.h"
#include "support/temp_dir.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/gl_leaks.h"
#include "support/job_gate.h"
#include "support/launcher_window.h"
#include "support/picture.h"
#include "support/run_process.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();
const std::string kAssets = std::string(TRELVANE_BINARY_DIR) + "/assets";

class LauncherWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    dir_ = make_temp_dir();
    remembered_cfg_ = (dir_ / "remembered-rom.cfg").string();
    // Each run here has its own script, also after a run that ended with PLAY.
    launcher_script_clear_consumed_mark();
  }
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    LauncherWindowTest::TearDown();
    fs::remove_all(dir_);
  }
  // Where closing with a verified ROM remembers it, and the folder of the other media files.
  HostDescription genesis_host(uint32_t crc) const {
    HostDescription h{};
    h.title = "Zorbelin";
    h.region = "NTSC-U (USA)";
    h.expected_crc32 = crc;
    h.has_expected_crc32 = 1;
    h.host_players = 2;
    h.system_name = "SEGA GENESIS";
    h.system_key = "genesis";
    h.pad_types_managed = 1;
    h.pad_type_per_player = 1;
    h.media_noun = "ROM";
    h.rewind_row = 1;
    h.last_image_cfg_name = remembered_cfg_.c_str();
    h.media_cfg_folder = dir_.c_str();
    return h;
  }
  int run(const std::string& script, LauncherSettings* s, const HostDescription* h, const char* last_image) {
    setenv("LNG_SCRIPT", script.c_str(), 1);
    launcher_script_clear_consumed_mark();
    return run_window(nullptr, "Zorbelin", s, h, kAssets.c_str(), last_image);
  }
  static uint32_t cart_crc() {
    const std::string data = read_file_text(TRELVANE_CART);
    return hash_crc32(data.data(), data.size());
  }
  fs::path dir_;
  std::string remembered_cfg_;
};

TEST_F(LauncherWindow, HomeColumnsSettingsAndPlayColours) {
  const HostDescription h = genesis_host(cart_crc());
  LauncherSettings s{};
  s.audio_frequency = 48000;
  s.volume = 100;
  s.rewind_enabled = 1;
  const std::string wide = kShots + "/home_820.png", narrow = kShots + "/home_819.png";
  const std::string settings = kShots + "/settings.png", play = kShots + "/home_verified.png";
  ASSERT_EQ(run("size:820x700;wait:3;shot:" + wide + ";size:819x700;wait:3;shot:" + narrow +
                    ";size:1100x880;view:settings;wait:3;shot:" + settings + ";quit",
                &s, &h, nullptr),
            kLauncherClosed);
  const Theme t = theme_palette("genesis");
  Picture w(wide), n(narrow), st(settings);
  ASSERT_EQ(w.w, 820);
  ASSERT_EQ(n.w, 819);
  // Two columns at 820: the PLAYERS card's border runs beside the game card (x 440 in a 820 window);
  // one column at 819: the game card spans the width, its right border near x 780.
  auto column_border = [&](const Picture& p, int x0, int x1) {
    int best = 0;
    for (int x = x0; x <= x1; ++x) {
      int hits = 0;
      for (int y = 140; y < 260; ++y)
        if (p.near(x, y, t.border, 12)) ++hits;
      best = std::max(best, hits);
    }
    return best;
  };
  EXPECT_GT(column_border(w, 440, 440), 60);
  EXPECT_LT(column_border(w, 770, 790), 10);
  EXPECT_GT(column_border(n, 770, 790), 60);
  // The theme's background at the bottom-left (a row without a scanline), and the disabled PLAY button.
  EXPECT_TRUE(w.near(2, w.h - 2 - ((w.h - 2) % 3 == 0 ? 1 : 0), t.background, 3));
  const int play_x = 820 - 24 - 200, play_y = 700 - 24 - 46 + 23 + 6;
  EXPECT_TRUE(w.near(play_x, play_y, t.panel, 8) || w.near(play_x, play_y, t.panel_hovered, 8));
  ASSERT_EQ(st.w, 1100);

  // With the bound ROM selected, PLAY turns accent-coloured and returns the path.
  ASSERT_EQ(run("wait:3;shot:" + play + ";play", &s, &h, TRELVANE_CART), kLauncherPlay);
  EXPECT_STREQ(launcher_result_image_path(), TRELVANE_CART);
  Picture v(play);
  const int vx = 1100 - 24 - 200, vy = 880 - 24 - 46 + 23 + 6;
  const uint8_t* px = v.at(vx, vy);
  const int ar = static_cast<int>(t.accent.r * 255), ab = static_cast<int>(t.accent.b * 255);
  EXPECT_GT(px[2], px[0] + 80) << "PLAY should be blue when enabled";
  EXPECT_LE(std::abs(px[2] - ab), 60);
  EXPECT_LE(std::abs(px[0] - ar), 40);
}

TEST_F(LauncherWindow, WrongRomIsRefusedAndDialogsDraw) {
  std::string data = read_file_text(TRELVANE_CART);
  data[0] = static_cast<char>(data[0] ^ 0x5A);
  const std::string wrong = (dir_ / "wrong.bin").string();
  std::ofstream(wrong, std::ios::binary) << data;
  const HostDescription h = genesis_host(cart_crc());
  LauncherSettings s{};
  const std::string wrong_shot = kShots + "/home_wrong.png", modal = kShots + "/skip_dialog.png";
  const std::string browser = kShots + "/builtin_browser.png";
  testing::internal::CaptureStderr();
  // The "Skip launcher on boot" box (footer, left) opens its dialog; "Browse For ROM" opens the built-in browser.
  EXPECT_EQ(run("wait:3;shot:" + wrong_shot + ";click:40,817;wait:3;shot:" + modal +
                    ";click:400,483;wait:2;click:223,698;wait:3;shot:" + browser + ";key:escape;play",
                &s, &h, wrong.c_str()),
            kLauncherClosed);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] Play refused by the normal launch gate"), std::string::npos) << err;
  EXPECT_EQ(s.skip_launcher, 0) << "Cancel keeps the setting";
  for (const std::string& p : {wrong_shot, modal, browser}) EXPECT_TRUE(fs::exists(p)) << p;
  const Theme t = theme_palette("genesis");
  Picture w(wrong_shot);
  const int px = 1100 - 24 - 200, py = 880 - 24 - 46 + 23 + 6;
  EXPECT_TRUE(w.near(px, py, t.panel, 10) || w.near(px, py, t.panel_hovered, 10));
  // The browser modal is 720 wide, centred: its title line is drawn in the accent colour, and it covers the empty
  // right column of Home.
  Picture b(browser);
  int accent = 0, covered = 0;
  for (int y = 150; y < 320; ++y)
    for (int x = 200; x < 440; ++x)
      if (b.near(x, y, t.accent, 40)) ++accent;
  for (int y = 320; y < 700; y += 4)
    for (int x = 460; x < 880; x += 4)
      if (std::abs(b.at(x, y)[0] - w.at(x, y)[0]) + std::abs(b.at(x, y)[2] - w.at(x, y)[2]) > 12) ++covered;
  EXPECT_GT(accent, 20);
  EXPECT_GT(covered, 2000) << "no browser over Home";
}

TEST_F(LauncherWindow, HandOffWritesTheEditedSettingsBack) {
  const std::string ini = (dir_ / "settings.ini").string();
  const std::string remembered = (dir_ / "rom-Kravlin.cfg").string();
  settings_defaults();
  for (PortConfig& p : g_settings.ports) p = PortConfig{};
  g_settings.ports[0].device = 3;
  ASSERT_EQ(settings_save(ini.c_str()), 1);
  std::string chosen;
  // Open with the verified ROM and close: nothing changed, so settings.ini stays byte for byte (the rewind's 60/6,
  // between the launcher's steps, are shown and handed back as they are), the keyboard-plus-pad port stays, and
  // closing leaves the remembered-path file alone (the launcher keeps the verified ROM in its own file beside
  // settings.ini).
  const std::string before = read_file_text(ini);
  // A temporary a killed launcher left beside settings.ini goes at the next start; the working folder (the test's
  // own, as a home or Downloads folder would be) is not one the launcher writes to: nothing there is touched, not
  // even a name in the writer's own form.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string stale = ini + ".tmp-" + std::to_string(gone) + "-l0";
  const std::string working[] = {fs::current_path() / ("report.tmp-" + std::to_string(gone) + "-backup"),
                                 fs::current_path() / ("settings.ini.tmp-" + std::to_string(gone) + "-l1")};
  for (const std::string& f : {stale, working[0], working[1]}) {
    write_file_text(f, "half a file");
    fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  setenv("LNG_SCRIPT", "wait:2;quit", 1);
  EXPECT_EQ(settings_run_launcher("Zorbelin", cart_crc(), TRELVANE_CART, &chosen, ini.c_str(), remembered.c_str()),
            1);
  const std::string untouched = read_file_text(ini);
  EXPECT_EQ(untouched, before);
  EXPECT_FALSE(fs::exists(stale));
  for (const std::string& f : working) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_NE(untouched.find("depth = 60\ninterval = 6\n"), std::string::npos) << untouched;
  EXPECT_EQ(g_settings.rewind_depth, 60);
  EXPECT_EQ(g_settings.rewind_interval, 6);
  EXPECT_NE(untouched.find("device = 3 "), std::string::npos);
  EXPECT_FALSE(fs::exists(remembered));
  EXPECT_EQ(read_file_text((dir_ / "rom.cfg").string()), fs::canonical(TRELVANE_CART).string() + "\n");
  launcher_script_clear_consumed_mark();
  // Settings page: one click on "Rewind buffer" (60 -> 100) and one on "Volume -" (100 -> 95); then PLAY.
  setenv("LNG_SCRIPT",
         ("view:settings;wait:3;click:436,365;wait:2;click:903,239;wait:2;shot:" + kShots +
          "/settings_clicked.png;view:dashboard;wait:2;play")
             .c_str(),
         1);
  EXPECT_EQ(settings_run_launcher("Zorbelin", cart_crc(), TRELVANE_CART, &chosen, ini.c_str(), remembered.c_str()), 0);
  EXPECT_EQ(chosen, TRELVANE_CART);
  const std::string clicked = read_file_text(ini);
  EXPECT_NE(clicked.find("depth = 100\ninterval = 6\n"), std::string::npos) << clicked;
  EXPECT_NE(clicked.find("volume = 95\n"), std::string::npos) << clicked;
  EXPECT_EQ(read_file_text(remembered), std::string(TRELVANE_CART) + "\n");
  // The chosen ROM cannot be remembered (its folder is gone): the run goes on and says so.
  launcher_script_clear_consumed_mark();
  setenv("LNG_SCRIPT", "wait:2;play", 1);
  const std::string lost = (dir_ / "gone" / "rom-Kravlin.cfg").string();
  testing::internal::CaptureStderr();
  EXPECT_EQ(settings_run_launcher("Zorbelin", cart_crc(), TRELVANE_CART, &chosen, ini.c_str(), lost.c_str()), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("could not remember the chosen ROM in " + lost), std::string::npos) << said;
  EXPECT_EQ(chosen, TRELVANE_CART);
  unsetenv("LNG_SCRIPT");
}

// A host whose mods are prepared on the preparation job: the idle Home prepares the image, PLAY asks again, commits
// and ends the run with play.
struct SlowMods {
  std::vector<std::string> calls;  // the entries other than the identity query, in order
  int identity_queries = 0;
  int prepares = 0;
  JobGate gate;  // the build holds after its first progress until the frame hook opens it
  bool (*release)() = nullptr;  // asked by the frame hook every frame
  ModHostOps ops{};
  static SlowMods* self(void* u) { return static_cast<SlowMods*>(u); }
  SlowMods() {
    ops.user = this;
    ops.commit = [](void* u, const char*) {
      self(u)->calls.push_back("commit");
      return 1;
    };
    ops.prepare = [](void* u, const char*) {
      self(u)->calls.push_back("prepare");
      return self(u)->prepares++ == 0 ? 0 : 1;  // the first time the job must run
    };
    ops.media_identity = [](void* u, const char*, uint64_t* id) {
      ++self(u)->identity_queries;
      *id = 1;
      return 1;
    };
    ops.prepare_with_progress = [](void* u, const char*, ModProgressFn progress, void* context) {
      if (!progress(context, 0.5f, "Building the mods into the image")) return 0;
      self(u)->gate.wait();
      if (!progress(context, 1.0f, "Building the mods into the image")) return 0;
      self(u)->calls.push_back("build");
      return 1;
    };
  }
  static void frame(void* u, LauncherModel*, LauncherPlatform*, int phase) {
    if (phase == 1) self(u)->gate.frame(self(u)->release());
  }
};

std::string g_mods_shot;  // the picture of the running preparation
bool mods_shot_taken() { return fs::exists(g_mods_shot); }
bool preparation_canceled() { return launcher_prepare_job() && launcher_prepare_job()->cancel.load(); }

TEST_F(LauncherWindow, PlayCommitsTheModsTheIdleHomePrepared) {
  const HostDescription h = genesis_host(cart_crc());
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &h, TRELVANE_CART);
  SlowMods mods;
  m->mods = &mods.ops;
  const std::string shot = kShots + "/mods_preparing.png";
  g_mods_shot = shot;
  fs::remove(shot);
  mods.release = mods_shot_taken;
  launcher_set_frame_hook(&SlowMods::frame, &mods);
  setenv("LNG_SCRIPT", ("until:job;wait:2;shot:" + shot + ";until:idle;play").c_str(), 1);
  LauncherPlatform p;
  ASSERT_TRUE(platform_open(&p, "Zorbelin", 1100, 880));
  const Theme theme = theme_palette("genesis");
  launcher_set_assets_folder(kAssets.c_str());
  EXPECT_EQ(backend_run(&p, m.get(), &theme), 1);
  launcher_set_assets_folder(nullptr);
  platform_close(&p);
  EXPECT_EQ(mods.calls, (std::vector<std::string>{"prepare", "build", "prepare", "commit"}));
  EXPECT_GE(mods.identity_queries, 2);
  EXPECT_STREQ(m->status_line, "");
  EXPECT_TRUE(fs::exists(shot)) << "the preparation's dialog was shot";
}

TEST_F(LauncherWindow, ACanceledPreparationStopsOnTheModsPage) {
  const HostDescription h = genesis_host(cart_crc());
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &h, TRELVANE_CART);
  SlowMods mods;
  mods.release = preparation_canceled;
  launcher_set_frame_hook(&SlowMods::frame, &mods);
  m->mods = &mods.ops;
  const std::string shot = kShots + "/mods_canceled.png";
  // The dialog's Cancel button, then the Mods page the failure opens.
  setenv("LNG_SCRIPT", ("until:job;wait:2;click:407,505;until:idle;wait:3;shot:" + shot + ";quit").c_str(), 1);
  LauncherPlatform p;
  ASSERT_TRUE(platform_open(&p, "Zorbelin", 1100, 880));
  const Theme theme = theme_palette("genesis");
  launcher_set_assets_folder(kAssets.c_str());
  EXPECT_EQ(backend_run(&p, m.get(), &theme), 2);
  launcher_set_assets_folder(nullptr);
  platform_close(&p);
  EXPECT_EQ(mods.calls, std::vector<std::string>{"prepare"}) << "neither built nor committed";
  EXPECT_STREQ(m->status_line, "Preparation canceled.");
  EXPECT_STREQ(m->mod_status, "Preparation canceled.") << "what the Mods page shows";
  EXPECT_EQ(m->page, 4);
}

// A shot that cannot be written whole (each file held to a size the captured message fits in, whatever the
// folder's length, and the picture does not, as on a full disk) keeps the old file at its path and says so; one
// that can replaces the file whole.
TEST_F(LauncherWindow, AShotThatCannotBeWrittenKeepsTheOldFile) {
  LauncherPlatform p;
  ASSERT_TRUE(platform_open(&p, "Zorbelin", 640, 480));
  const std::string shot = (dir_ / "shot.png").string();
  write_file_text(shot, "the old picture");
  bool written = true;
  const size_t cap = std::max<size_t>(256, shot.size() + 64);
  testing::internal::CaptureStderr();
  {
    const FileSizeLimit limit(cap);
    written = launcher_window_shot(&p, shot);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_EQ(read_file_text(shot), "the old picture");
  EXPECT_NE(said.find("[dbg] shot FAILED -> " + shot + "\n"), std::string::npos) << said;
  EXPECT_TRUE(launcher_window_shot(&p, shot));
  EXPECT_GT(fs::file_size(shot), cap) << "the picture would have fitted";
  EXPECT_EQ(Picture(shot).w, p.drawable_width);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  platform_close(&p);
}

TEST_F(LauncherWindow, ForcedScaleOpensTwiceTheLogicalSize) {
  setenv("LNG_FORCE_USABLE_BOUNDS", "4000x3000", 1);
  for (const char* force : {"2", "5"}) {
    setenv("LNG_FORCE_SCALE", force, 1);
    LauncherPlatform p;
    ASSERT_TRUE(platform_open(&p, "Zorbelin", 1100, 880)) << force;
    int w = 0, h = 0;
    SDL_GetWindowSize(p.window, &w, &h);
    if (std::strcmp(force, "2") == 0) {
      EXPECT_FLOAT_EQ(p.ui_scale, 2.0f);
      EXPECT_FLOAT_EQ(p.pixels_per_unit, 2.0f);
      EXPECT_EQ(w, 2200);
      EXPECT_EQ(h, 1760);
    } else {  // out of range: ignored
      EXPECT_FLOAT_EQ(p.pixels_per_unit, 1.0f);
      EXPECT_EQ(w, 1100);
      EXPECT_EQ(h, 880);
    }
    EXPECT_EQ(p.logical_width, 1100) << force;
    EXPECT_EQ(p.logical_height, 880) << force;
    platform_close(&p);
  }
  unsetenv("LNG_FORCE_SCALE");
  unsetenv("LNG_FORCE_USABLE_BOUNDS");
}

TEST_F(LauncherWindow, ColourEmojiInAPlayerNameIsDrawnInColour) {
  if (std::strcmp(emoji_backend_name(), "freetype") != 0) GTEST_SKIP() << "no colour emoji font";
  HostDescription h = genesis_host(0);
  h.system_name = "PLAYSTATION";
  h.system_key = "genesis";
  h.identity_panel = 1;
  LauncherSettings s{};
  std::snprintf(s.identity_name, sizeof s.identity_name, "Ace \xF0\x9F\x98\x80\xF0\x9F\x8D\x8E");
  const std::string shot = kShots + "/identity_emoji.png";
  ASSERT_EQ(run("wait:4;shot:" + shot + ";quit", &s, &h, nullptr), kLauncherClosed);
  Picture p(shot);
  ASSERT_GT(p.w, 0);
  // Saturated yellow (the grinning face) and red (the apple) appear only if the glyphs were drawn in colour.
  int yellow = 0, red = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint8_t* c = p.at(x, y);
      if (c[0] > 200 && c[1] > 140 && c[2] < 90) ++yellow;
      if (c[0] > 180 && c[1] < 80 && c[2] < 80) ++red;
    }
  EXPECT_GT(yellow, 20);
  EXPECT_GT(red, 20);
  EXPECT_STREQ(s.identity_name, "Ace \xF0\x9F\x98\x80\xF0\x9F\x8D\x8E");
}

}  // namespace
