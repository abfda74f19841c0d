// The footer's notices of changes the host cannot keep (the settings and the chosen ROM, both at once), drawn whole
// in the launcher window under a real (Xvfb) display: at the window's first size, at 880 x 704 (what it takes on a
// 1366 x 768 screen), at 700 x 500 and at 520 x 416 (what it takes on a 640 x 480 screen), with user folders of 18
// and of 250 characters (one with blanks). Long paths are shortened in their middle, the text is drawn smaller
// where it needs to be, and where the footer has no room the notices take a band of the window's width above it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loomkit/shell/shell.h"
#include "support/files.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

// The host's answer: nothing can be kept in the folder, by its path.
struct Folder {
  std::string path;
  static int settings(void* user, const LauncherSettings*, const LauncherSettings*, char* why, size_t size) {
    std::snprintf(why, size, "%ssettings.ini: Permission denied", static_cast<Folder*>(user)->path.c_str());
    return 0;
  }
  static int image(void* user, const char* path, char* why, size_t size) {
    if (!path || !*path) return 1;
    std::snprintf(why, size, "%srom-Zorbelin.cfg: Permission denied", static_cast<Folder*>(user)->path.c_str());
    return 0;
  }
};

// Rows of the picture holding the colour in x0..x1 (loosely: smaller text is smoothed more).
struct Rows {
  int lines = 0, first = -1, last = -1;
};
Rows rows_of(const Picture& p, const ThemeColor& colour, int x0, int x1, int y0, int y1) {
  Rows r;
  for (int y = y0; y < y1; ++y)
    if (p.count(x0, y, x1, y + 1, colour, 64) > 0) {
      if (r.last != y - 1) ++r.lines;
      if (r.first < 0) r.first = y;
      r.last = y;
    }
  return r;
}

class FooterNotices : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(test_shots_dir()); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    const char* keep = std::getenv("TRELVANE_WINDOW_SHOTS");
    shots_ = keep && *keep ? keep : dir_;
    fs::create_directories(shots_);
  }
  void TearDown() override {
    LauncherWindowTest::TearDown();
    if (!HasFailure()) fs::remove_all(dir_);
    else std::fprintf(stderr, "shots kept in %s\n", dir_.c_str());
  }
  std::string dir_, shots_;  // the shots stay in TRELVANE_WINDOW_SHOTS when it names a folder
};

TEST_F(FooterNotices, AreWholeInTheWindowAtEverySizeWithLongFolders) {
  const std::string cart = read_file_text(TRELVANE_CART);
  const uint32_t crc = hash_crc32(cart.data(), cart.size());
  const struct {
    const char* what;
    std::string folder;
  } kFolders[] = {{"short", "/home/ana/.trelv/"},
                  {"long", "/home/" + std::string(226, 'u') + "/my saves/"},
                  {"long_no_blanks", "/" + std::string(236, 'f') + "/trelvane/"}};
  const struct {
    int w, h;
  } kSizes[] = {{0, 0}, {880, 704}, {700, 500}, {520, 416}};
  const Theme theme = theme_palette("genesis");
  for (const auto& f : kFolders) {
    SCOPED_TRACE(f.what);
    ASSERT_LE(f.folder.size(), 250u);
    Folder folder{f.folder};
    HostDescription h{};
    h.title = "Zorbelin";
    h.system_name = "SEGA GENESIS";
    h.system_key = "genesis";
    h.expected_crc32 = crc;
    h.has_expected_crc32 = 1;
    h.media_noun = "ROM";
    h.settings_keepable = Folder::settings;
    h.image_keepable = Folder::image;
    h.keepable_user = &folder;
    std::string script = "wait:6";
    std::vector<std::string> shots;
    for (const auto& s : kSizes) {
      shots.push_back(shots_ + "/" + f.what + "_" + std::to_string(s.w) + ".png");
      if (s.w) script += ";size:" + std::to_string(s.w) + "x" + std::to_string(s.h) + ";wait:4";
      script += ";shot:" + shots.back();
    }
    LauncherSettings settings{};
    launcher_run_script(script + ";quit", h, &settings, TRELVANE_CART);
    for (const std::string& shot : shots) {
      SCOPED_TRACE(shot);
      const Picture p(shot);
      ASSERT_GT(p.w, 0);
      // The notices: both headlines and both paths with their reasons, at least four lines, whole above the
      // window's foot and inside its sides, none on PLAY (210 x 46 at the footer's right, centred in its 92).
      const Rows text = rows_of(p, theme.warn, 0, p.w, p.h / 3, p.h);
      EXPECT_GE(text.lines, 4);
      EXPECT_LT(text.last, p.h - 3) << "cut at the window's foot";
      EXPECT_EQ(p.count(0, p.h / 3, 8, p.h, theme.warn, 64) + p.count(p.w - 8, p.h / 3, p.w, p.h, theme.warn, 64), 0);
      EXPECT_EQ(p.count(p.w - 218, p.h - 78, p.w - 8, p.h - 30, theme.warn, 64), 0) << "on PLAY";
    }
  }
}

}  // namespace
