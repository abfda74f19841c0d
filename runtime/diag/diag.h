// Diagnostics, public contents: what the program (and persistence) use of the run's diagnostics.
//   evidence.h    the per-build evidence recorder: start, ticks, records, final write, build fingerprint
//   replay.h      the feedback replay: its report, per-frame input, hash checks and the notes persistence adds
//   cmd_server.h  the JSON command server: listen, poll once per frame, close, and the state the loop reads
//   diag_hooks.h  the hook table through which diagnostics reach persistence
// Declared here: the command server's file folder and the memory-write log. The rest of the folder (command
// handlers and history, JSON text, the replay writer) is private to diagnostics.
#pragma once
#include <cstdint>

#include "diag/cmd_server.h"
#include "diag/diag_hooks.h"
#include "diag/evidence.h"
#include "diag/replay.h"

// ---- files of command-server clients (cmd_files.cpp) ----
// The folder clients write into and read from: dir + "cmd-out/" (dir ends with "/").
void cmd_files_set_directory(const char* dir);

// ---- memory-write log (mem_write_log.cpp) ----
// Arms the log for the ranges (inclusive) and frame count (0: no limit); 1 on success, 0 on failure.
int trace_mem_write_start(const uint32_t* starts, const uint32_t* ends, int count, int frames, const char* log_path);
// Once per frame-loop iteration: counts the frame and closes the log at its limit.
void trace_mem_write_frame();
// Closes the file and removes the hook (end of the run, or "off").
void trace_mem_write_stop();
