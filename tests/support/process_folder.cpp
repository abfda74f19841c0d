// Linked into every test program: a folder of the program's own in place of the user folder start-up would set
// (evidence files, interpreter fallback log, crash log), so nothing lands beside the program or in the current
// folder. Made when the tests start (after every static constructor), removed at exit; death-test children share
// their parent's.
#include "support/process_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/fatal.h"
#include "core/crash_report.h"
#include "core/exec/game_fiber.h"
#include "support/temp_dir.h"

namespace {

// A death-test child started anew finds its parent's folder here and writes there.
constexpr const char* kFolderVariable = "TRELVANE_TEST_FOLDER";

std::string g_folder;
bool g_set_up;
pid_t g_owner;  // the process that made the folder; 0 when it was inherited

// Only the process that made the folder removes it: a forked death-test child leaves its parent's folder alone.
// Registered before the recorders' own exit writes, so it runs after them.
void remove_folder() {
  if (g_folder.empty() || g_owner == 0 || getpid() != g_owner) return;
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

class ProcessFolder : public ::testing::Environment {
  void SetUp() override {
    if (g_set_up) return;  // once, whatever the repeat count
    g_set_up = true;
    std::error_code ec;
    const char* inherited = std::getenv(kFolderVariable);
    if (inherited && *inherited && std::filesystem::is_directory(inherited, ec)) {
      g_folder = inherited;
    } else {
      g_folder = make_temp_dir("trelvane-program");
      if (g_folder.empty()) return;
      g_owner = getpid();
      setenv(kFolderVariable, g_folder.c_str(), 1);
      std::atexit(remove_folder);
      runtime_register_exit_flush(remove_folder);  // a fatal exit skips atexit
    }
    glue_set_base_dir(g_folder.c_str());
    crash_report_set_log_dir(g_folder.c_str());
  }
};

const bool g_registered = (::testing::AddGlobalTestEnvironment(new ProcessFolder), true);

}  // namespace

const char* test_process_folder() { return g_folder.c_str(); }
