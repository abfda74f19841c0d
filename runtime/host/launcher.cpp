// Launcher hand-off: this build carries no launcher window, so the call reports that and the run goes on.
#include "host/launcher.h"

#include <cstdio>

namespace {
ModHostOps g_mod_ops;
int mods_count(void*) { return 0; }
}  // namespace

int settings_run_launcher(const char*, const char*, std::string* chosen, const char*, const char*) {
  chosen->clear();
  std::fprintf(stderr, "[launcher] launcher not available in this build; continuing without it\n");
  return -1;
}

const ModHostOps* mods_host_ops_init(const char* settings_path) {
  g_mod_ops.user = nullptr;
  g_mod_ops.settings_path = settings_path;
  g_mod_ops.count = mods_count;
  return &g_mod_ops;
}
