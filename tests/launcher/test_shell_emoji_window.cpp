// Joined emoji sequences in a real (Xvfb) launcher window: a family, a skin tone, a keycap and a region flag in
// the player name are each drawn as one glyph, not as the picture of their first emoji; a region flag both from
// the colour font (no flag sheet) and from the flag sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loomkit/shell/shell_private.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"
#include "support/run_process.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();
const std::string kAssets = std::string(TRELVANE_BINARY_DIR) + "/assets";

// A run of columns of the name field that hold drawn pixels.
struct Span {
  int x0, x1;  // x1 exclusive
  int width() const { return x1 - x0; }
};

// The player-name field of a Home shot: its inside rows, between its top and bottom border lines.
struct NameField {
  int top = -1, bottom = -1;
  static constexpr int kLeft = 470, kRight = 1040, kReference = 1030;

  explicit NameField(const Picture& p) {
    for (int y = 300; y < 520 && y < p.h; ++y) {
      const uint8_t* ref = p.at(600, y);
      if (ref[0] + ref[1] + ref[2] < 130) continue;
      bool line = true;
      for (int x = 500; x < 1000 && line; x += 7) line = std::abs(p.at(x, y)[2] - ref[2]) <= 4;
      // The field's border, not the panel's: the panel's inside shows left of the field.
      if (!line || std::abs(p.at(452, y)[2] - ref[2]) <= 25) continue;
      if (top < 0) top = y;
      else if (y > top + 8) {
        bottom = y;
        break;
      }
    }
  }
  bool found() const { return top >= 0 && bottom > top + 8; }
  // Whether (x, y) differs from the field's own colour on that row (rows are shaded by scanlines).
  bool ink(const Picture& p, int x, int y) const {
    const uint8_t *c = p.at(x, y), *r = p.at(kReference, y);
    for (int k = 0; k < 3; ++k)
      if (std::abs(c[k] - r[k]) > 30) return true;
    return false;
  }
  // Spans of inked columns; gaps of up to 3 empty columns stay inside a span.
  std::vector<Span> spans(const Picture& p) const {
    std::vector<Span> out;
    int last = -100;
    for (int x = kLeft; x < kRight; ++x) {
      bool any = false;
      for (int y = top + 3; y < bottom - 2 && !any; ++y) any = ink(p, x, y);
      if (!any) continue;
      if (x - last > 4 || out.empty()) out.push_back({x, x + 1});
      else out.back().x1 = x + 1;
      last = x;
    }
    return out;
  }
  // Saturated pixels (a colour glyph, not grey text) inside a span.
  int coloured(const Picture& p, const Span& s) const {
    int n = 0;
    for (int y = top + 3; y < bottom - 2; ++y)
      for (int x = s.x0; x < s.x1; ++x) {
        const uint8_t* c = p.at(x, y);
        if (std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 60) ++n;
      }
    return n;
  }
  // Share of the box of two spans (aligned at their left edges) whose pixels differ.
  double differing(const Picture& p, const Span& a, const Span& b) const {
    const int w = std::max(a.width(), b.width());
    int n = 0, all = 0;
    for (int y = top + 3; y < bottom - 2; ++y)
      for (int x = 0; x < w; ++x, ++all) {
        const uint8_t *c = p.at(a.x0 + x, y), *d = p.at(b.x0 + x, y);
        for (int k = 0; k < 3; ++k)
          if (std::abs(c[k] - d[k]) > 40) {
            ++n;
            break;
          }
      }
    return all ? static_cast<double>(n) / all : 0;
  }
};

// One sequence per run: a plain emoji for one glyph's width, the sequence, then its first emoji (or digit) alone.
struct Sequence {
  const char* name;
  std::string sequence, first;
  int min_coloured;  // saturated pixels the sequence's glyph shows at least
};

class JoinedEmojiWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    if (std::strcmp(emoji_backend_name(), "freetype") != 0) GTEST_SKIP() << "no colour emoji font";
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);  // files the launcher keeps by relative name land in the test's folder
    cfg_ = (dir_ / "rom.cfg").string();
  }
  void TearDown() override {
    if (!dir_.empty()) {
      fs::current_path(old_cwd_);
      fs::remove_all(dir_);
    }
    LauncherWindowTest::TearDown();
  }
  // The build's assets without the flag sheet: flags then come from the colour font.
  std::string assets_without_flag_sheet() const {
    const fs::path a = dir_ / "assets";
    fs::create_directories(a / "img");
    fs::create_directory_symlink(fs::path(kAssets) / "fonts", a / "fonts");
    for (const auto& e : fs::directory_iterator(fs::path(kAssets) / "img"))
      if (e.path().filename() != "flags.png") fs::create_symlink(e.path(), a / "img" / e.path().filename());
    return a.string();
  }
  // Home with the name in the player-name field, shot to `shot`.
  void shoot(const std::string& name, const std::string& assets, const std::string& shot) {
    HostDescription h{};
    h.title = "Zorbelin";
    h.region = "NTSC-U (USA)";
    h.host_players = 2;
    h.system_name = "PLAYSTATION";  // a console profile that lists the player-name panel
    h.system_key = "genesis";
    h.identity_panel = 1;
    h.media_noun = "ROM";
    h.last_image_cfg_name = cfg_.c_str();
    LauncherSettings s{};
    std::snprintf(s.identity_name, sizeof s.identity_name, "%s", name.c_str());
    setenv("LNG_SCRIPT", ("wait:4;shot:" + shot + ";quit").c_str(), 1);
    launcher_script_clear_consumed_mark();
    ASSERT_EQ(run_window(nullptr, "Zorbelin", &s, &h, assets.c_str(), nullptr), kLauncherClosed);
    unsetenv("LNG_SCRIPT");
    EXPECT_EQ(std::string(s.identity_name), name) << "the name keeps its sequence";
  }
  void check(const Sequence& c, const std::string& assets);
  fs::path dir_, old_cwd_;
  std::string cfg_;
};

void JoinedEmojiWindow::check(const Sequence& c, const std::string& assets) {
  SCOPED_TRACE(c.name);
  const std::string shot = kShots + "/emoji_joined_" + c.name + ".png";
  shoot("\xF0\x9F\x98\x80   " + c.sequence + "   " + c.first, assets, shot);
  if (HasFatalFailure()) return;
  const Picture p(shot);
  ASSERT_GT(p.w, 1040);
  const NameField f(p);
  ASSERT_TRUE(f.found());
  const std::vector<Span> s = f.spans(p);
  ASSERT_EQ(s.size(), 3u) << "the plain emoji, the sequence and its first part";
  const Span &one = s[0], &joined = s[1], &first = s[2];
  EXPECT_GE(one.width(), 14);
  EXPECT_LE(joined.width(), one.width() + 2) << "one glyph wide";
  EXPECT_GE(joined.width(), one.width() - 4);
  EXPECT_GE(f.coloured(p, joined), c.min_coloured) << "drawn in colour";
  EXPECT_GT(f.differing(p, joined, first), 0.15) << "not the picture of its first part";
}

const std::string kJoiner = "\xE2\x80\x8D", kMan = "\xF0\x9F\x91\xA8", kThumb = "\xF0\x9F\x91\x8D";

// Without a flag sheet (the glyph cache and the sheet live as long as the process: both are forgotten first), so
// the region pair is shaped by the colour font too.
TEST_F(JoinedEmojiWindow, SequencesFromTheColourFont) {
  emoji_forget();
  ASSERT_FALSE(flag_sheet_loaded());
  const std::string assets = assets_without_flag_sheet();
  const Sequence cases[] = {
      // The font's family glyph is dark silhouettes on a light grey square: no saturated colour.
      {"family", kMan + kJoiner + "\xF0\x9F\x91\xA9" + kJoiner + "\xF0\x9F\x91\xA7", kMan, 0},
      {"skin_tone", kThumb + "\xF0\x9F\x8F\xBD", kThumb, 20},
      {"keycap", "1\xEF\xB8\x8F\xE2\x83\xA3", "1", 20},
      {"flag_jp", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", "\xF0\x9F\x87\xAF", 15},
  };
  for (const Sequence& c : cases) check(c, assets);
  EXPECT_FALSE(flag_sheet_loaded());
}

// The launcher's own assets: the region pair comes from the flag sheet.
TEST_F(JoinedEmojiWindow, RegionFlagFromTheSheet) {
  check({"flag_gb_sheet", "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7", "\xF0\x9F\x87\xAC", 15}, kAssets);
  EXPECT_TRUE(flag_sheet_loaded() && flag_sheet_has('G', 'B')) << "the build's assets hold the flag sheet";
}

}  // namespace
