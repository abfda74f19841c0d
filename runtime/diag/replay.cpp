// Feedback replay, first form: no report is written, and a report cannot be played back yet.
#include "diag/replay.h"

#include <cstdio>
#include <string>

ReplayState g_replay;

namespace {
std::string g_report_path;
}

void replay_set_report(const char* path) { g_report_path = path ? path : ""; }

int replay_mods_capture(const ModHostOps*, const char*) { return 1; }

int replay_begin(const char*, const char* report_path, uint32_t, uint32_t, const uint8_t*, uint32_t) {
  if (report_path && *report_path) {
    std::fprintf(stderr, "[feedback-replay] cannot play %s: report playback is not available in this build\n",
                 report_path);
    return 0;
  }
  g_replay.recording_enabled = false;
  return 1;
}

void replay_end() {
  g_replay.diagnosis_running = false;
}
