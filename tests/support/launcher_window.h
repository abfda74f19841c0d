// Suite set-up shared by the launcher's window tests: an X display (Xvfb when none), SDL on X11, Mesa kept
// mapped for the leak report, and the shots folder.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "support/gl_leaks.h"
#include "support/xvfb.h"

// Defined beside the launcher tests' isolation (tests/support/launcher_isolation.cpp), which sets up the shell's
// insides. The script the next run reads (LNG_SCRIPT), read afresh also after a run that ended with PLAY.
void launcher_script_arm(const std::string& script);
// The message of a script "until:" that ran past its frame limit, taken once (empty when none failed).
std::string launcher_script_failure();
// The window's pixels as a PNG at path (from a frame hook); false when they could not be written.
bool launcher_window_shot(LauncherPlatform* platform, const std::string& path);

// true when a display could be had.
inline bool launcher_window_suite_setup(const std::string& shots) {
  const bool has_display = !test_x_display().empty();
  setenv("SDL_VIDEODRIVER", "x11", 1);
  keep_gl_libraries_mapped();
  std::filesystem::create_directories(shots);
  return has_display;
}

// One launcher window driven by the script (LNG_SCRIPT), over the build's assets; run_window's return code.
inline int launcher_run_script(const std::string& script, const HostDescription& host, LauncherSettings* settings,
                               const char* last_image = nullptr) {
  launcher_script_arm(script);
  const std::string assets = std::string(TRELVANE_BINARY_DIR) + "/assets";
  const int rc = run_window(nullptr, host.title ? host.title : "", settings, &host, assets.c_str(), last_image);
  unsetenv("LNG_SCRIPT");
  const std::string failure = launcher_script_failure();
  if (!failure.empty()) ADD_FAILURE() << failure;
  return rc;
}

// Base of the launcher's window tests: each suite calls suite_setup with its shots folder once; each test is
// skipped without a display and has the built-in file browser answer its pickers (a suite that drives the
// desktop picker sets builtin_picker_ to false in its constructor); a script's "until:" that ran past its frame
// limit fails the test.
class LauncherWindowTest : public ::testing::Test {
 protected:
  static void suite_setup(const std::string& shots) { has_display_ = launcher_window_suite_setup(shots); }
  void SetUp() override {
    if (!has_display_) GTEST_SKIP() << "no X display and no Xvfb";
    if (builtin_picker_) picker_set_native_tool("");
  }
  void TearDown() override {
    if (builtin_picker_) picker_set_native_tool(nullptr);
    const std::string failure = launcher_script_failure();
    if (!failure.empty()) ADD_FAILURE() << failure;
  }
  inline static bool has_display_ = false;
  bool builtin_picker_ = true;
};
