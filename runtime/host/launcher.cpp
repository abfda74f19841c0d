// Launcher hand-off: this build carries no launcher window, so the call reports that and the run goes on.
#include "host/launcher.h"

#include <cstdio>

int settings_run_launcher(const char*, const char*, std::string* chosen, const char*, const char*) {
  chosen->clear();
  std::fprintf(stderr, "[launcher] launcher not available in this build; continuing without it\n");
  return -1;
}
