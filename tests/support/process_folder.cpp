// Linked into every test program: a folder of the program's own in place of the user folder start-up would set
// (evidence files, interpreter fallback log, crash log), so nothing lands beside the program or in the current
// folder. Made when the tests start (after every static constructor), removed at exit.
#include "support/process_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/fatal.h"
#include "core/crash_report.h"
#include "core/exec/game_fiber.h"

namespace {

std::string g_folder;
pid_t g_owner;

// Only the process that made the folder removes it: a forked death-test child leaves its parent's folder alone.
// Registered before the recorders' own exit writes, so it runs after them.
void remove_folder() {
  if (g_folder.empty() || getpid() != g_owner) return;
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

class ProcessFolder : public ::testing::Environment {
  void SetUp() override {
    if (g_owner) return;  // set up once, whatever the repeat count
    g_owner = getpid();
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/trelvane-program-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    g_folder = tmpl;
    std::atexit(remove_folder);
    runtime_register_exit_flush(remove_folder);  // a fatal exit skips atexit
    glue_set_base_dir(g_folder.c_str());
    crash_report_set_log_dir(g_folder.c_str());
  }
};

const bool g_registered = (::testing::AddGlobalTestEnvironment(new ProcessFolder), true);

}  // namespace

const char* test_process_folder() { return g_folder.c_str(); }
