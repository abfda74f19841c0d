// The system-files block of a console whose "game" is a system backup: under Xvfb the block in place of the game
// panel, its import starting the disc preparation with the chosen backup, and the console keys copied into the
// host's buffer only when they fit. The desktop picker is a small script that logs its arguments and answers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>

#include "content_fixture.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/pickers.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

// Runs the launcher window from click scripts and checks three things afterwards: what reached the
// host's callback and buffer, what the picker logged, and which colours are in a screenshot. Each
// window test points the picker at a FakePicker, sets its answer and then builds a host around a
// local key buffer. That buffer has to outlive the run, because the host description holds only a
// pointer to it. The prepare callback reports through globals, which are read once the run has
// returned.
extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();

std::string g_prepared;
std::atomic<int> g_prepare_calls{0};
int prepare_simple(const char* source, char* result, size_t result_size, char* message, size_t message_size) {
  // The path is stored before the atomic count goes up, so whoever sees the new count also sees
  // the path.
  g_prepared = source;
  std::snprintf(result, result_size, "%s", source);
  std::snprintf(message, message_size, "System files imported.");
  ++g_prepare_calls;
  return 1;
}

class SystemFilesWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { has_display_ = launcher_window_suite_setup(kShots); }
  void SetUp() override {
    if (!has_display_) GTEST_SKIP() << "no X display and no Xvfb";
  }
  // Runs even when an ASSERT leaves the test early, so the fake tool never carries over into the
  // next test.
  void TearDown() override { picker_set_native_tool(nullptr); }
  static bool has_display_;
};
bool SystemFilesWindow::has_display_ = false;

HostDescription system_host(char* keys, int keys_size) {
  HostDescription h{};
  h.title = "Handheld System";
  h.system_name = "NINTENDO 3DS";
  h.system_key = "3ds";
  h.system_files_title = "Console system files";
  h.system_files_hint = "Import a NAND backup made on your own console.";
  h.system_files_folder_ok = 1;
  h.system_keys_path = keys;
  h.system_keys_path_size = keys_size;
  h.system_files_picture = 1;
  h.disc_prepare_simple = &prepare_simple;
  return h;
}

TEST_F(SystemFilesWindow, ImportAndKeys) {
  FakePicker picker;
  picker_set_native_tool(picker.tool.c_str());
  const std::string backup = picker.dir / "nand.bin";
  write_file_text(backup, "nand");
  // One answer serves both dialogs, so the same path is expected as the prepared backup and as the
  // keys file.
  picker.answer_with(backup);
  char keys[512] = {};
  const HostDescription h = system_host(keys, sizeof keys);
  LauncherSettings s{};
  g_prepare_calls = 0;
  const std::string shot = kShots + "/system_files.png", open = kShots + "/system_files_keys.png";
  // The first click leads to the backup dialog, the other two to the keys dialog.
  ASSERT_EQ(launcher_run_script("wait:3;shot:" + shot + ";click:220,440;wait:8;click:190,515;wait:3;click:166,637;wait:3;shot:" + open + ";quit",
                                h, &s),
            kLauncherClosed);
  EXPECT_EQ(g_prepare_calls.load(), 1);
  EXPECT_EQ(g_prepared, backup) << "the chosen backup is prepared";
  const std::string args = picker.args();
  EXPECT_NE(args.find("--title=Select system NAND backup"), std::string::npos) << args;
  EXPECT_NE(args.find("--title=Select console keys backup"), std::string::npos) << args;
  EXPECT_NE(args.find("*.bin"), std::string::npos) << args;
  EXPECT_STREQ(keys, backup.c_str()) << "the keys path fits the host's buffer";

  const Picture p(shot);
  // The rectangles below are fixed pixel positions that hold only at this width.
  ASSERT_EQ(p.w, 1100);
  // The illustration's panel colour and its disc tile's blue.
  EXPECT_GT(p.count(24, 120, 540, 320, ThemeColor{207 / 255.0f, 221 / 255.0f, 228 / 255.0f, 1}, 2), 3000);
  EXPECT_GT(p.count(24, 120, 540, 320, ThemeColor{54 / 255.0f, 183 / 255.0f, 221 / 255.0f, 1}, 2), 15);
  // Smoothed glyph edges blend with the background, hence a tolerance of 24 instead of 2.
  EXPECT_GT(p.count(24, 300, 540, 360, theme_palette("3ds").accent, 24), 20) << "the title in accent";
}

TEST_F(SystemFilesWindow, KeysThatDoNotFitAreDropped) {
  FakePicker picker;
  picker_set_native_tool(picker.tool.c_str());
  picker.answer_with(picker.dir / "keys.bin");
  // "keys.bin" alone needs 9 bytes with its terminator, so no folder makes the path fit.
  char keys[8] = {};
  HostDescription h = system_host(keys, sizeof keys);
  h.system_files_picture = 0;
  LauncherSettings s{};
  // Without the picture both targets sit 152 pixels higher than in the test above: 515 becomes 363
  // and 637 becomes 485.
  ASSERT_EQ(launcher_run_script("wait:3;click:190,363;wait:3;click:166,485;wait:3;quit", h, &s), kLauncherClosed);
  // Proves the dialog was reached, so the empty buffer is not just a missed click.
  EXPECT_NE(picker.args().find("--title=Select console keys backup"), std::string::npos);
  EXPECT_STREQ(keys, "");
}

}  // namespace
