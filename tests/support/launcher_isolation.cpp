// Linked into every launcher test program: each test runs in a folder of its own. The current folder, TMPDIR and
// the folder the launcher takes for the program's own point into a fresh folder made for the test; when the test
// ends the folder goes, and the current folder, the environment and the launcher's process-wide switches (the
// content and netplay areas installed, picker tool and its failure, frame hook, UI clock step, host controller table, script,
// network settings read, shaders root, assets folder) are as they were, so the tests of a program pass in one
// process in any order. The window tests' helpers that reach the shell's insides (support/launcher_window.h) are
// defined here too.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "loomkit/content/content.h"
#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/shell_private.h"
#include "support/launcher_window.h"
#include "support/run_process.h"

extern char** environ;

namespace {

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> out;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) out[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  return out;
}

void reset_launcher_switches() {
  // The content and netplay areas are installed as the runtime's host installs them; the input area only by the
  // tests that use it (the shell's own controller panel stands in otherwise).
  launcher_areas_reset();
  content_launcher_install();
  netplay_launcher_install();
  picker_set_native_tool(nullptr);
  launcher_set_frame_hook(nullptr, nullptr);
  // A frame is a sixtieth of a second of UI time however loaded the machine is.
  launcher_set_ui_step(1.0f / 60);
  launcher_set_host_controller_ops(nullptr);
  lobby_forget_network();
  shader_presets_forget_root();
  launcher_set_assets_folder(nullptr);
  launcher_script_parse(nullptr);
  launcher_script_clear_consumed_mark();
  launcher_script_take_failure();
}

class OwnFolder : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    saved_ = environment();
    char cwd[4096];
    old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "";
    folder_ = make_temp_dir();
    if (folder_.empty() || chdir(folder_.c_str()) != 0) {
      std::fprintf(stderr, "launcher tests: no folder of its own for the test\n");
      std::abort();
    }
    setenv("TMPDIR", folder_.c_str(), 1);
    exe_directory_override(folder_.c_str());
    reset_launcher_switches();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    reset_launcher_switches();
    exe_directory_override(nullptr);
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) std::abort();
    // DISPLAY names the Xvfb the program keeps for all its tests.
    const auto now = environment();
    for (const auto& [name, value] : now)
      if (name != "DISPLAY" && !saved_.count(name)) unsetenv(name.c_str());
    for (const auto& [name, value] : saved_) {
      const auto it = now.find(name);
      if (it == now.end() || it->second != value) setenv(name.c_str(), value.c_str(), 1);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::map<std::string, std::string> saved_;
  std::string old_cwd_, folder_;
};

const bool g_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new OwnFolder);
  return true;
}();

}  // namespace

void launcher_script_arm(const std::string& script) {
  setenv("LNG_SCRIPT", script.c_str(), 1);
  launcher_script_clear_consumed_mark();
}

std::string launcher_script_failure() { return launcher_script_take_failure(); }

bool launcher_window_shot(LauncherPlatform* p, const std::string& path) {
  return launcher_script_screenshot(path.c_str(), p->drawable_width, p->drawable_height);
}
