// Host services, public contents: what the layers above use of the host.
//   settings.h        the runtime settings ("settings.ini") and their folder
//   input.h           controller ports and slots, the per-event hook, per-tick pad sampling, the script state
//   launcher.h        the hand-off to the launcher window and the ROM file picker
//   overlay.h         the in-game settings overlay and the display policy the replay records
//   window_scale.h    the window scale the display can hold
//   loomkit/shell/mod_host.h  the launcher's mod-host table, which the built-in mods fill and the replay reads
// Declared here: the input script's loading and steps, and the built-in mods' provider. The rest of the folder is
// private to the host.
#pragma once
#include <cstdint>

#include "host/input.h"
#include "host/launcher.h"
#include "host/overlay.h"
#include "host/settings.h"
#include "host/window_scale.h"
#include "loomkit/shell/mod_host.h"

// ---- input script (input_script.cpp) ----
// Reset, then every line of the file; 1 when the script loaded and is active.
int input_script_load(const char* path);
// Runs the script for the guest ticks completed so far (the frame loop passes the tick's frame index + 1).
void input_script_step(uint64_t ticks);
// Makes a change of the script's to the machine, as its directive does, and tells g_input_script_written.
void input_script_write(ScriptWrite what, uint32_t address, uint32_t value);
// The oldest request the steps made and the frame loop has not served, taken; false when none waits.
bool input_script_take_request(ScriptRequest* out);
// For a run that ends before the active script does (frame limit, window closed): one line naming what was not
// run; true when an assertion was among it.
bool input_script_report_unfinished();

// ---- built-in mods (mods.cpp) ----
// Resets the provider (dormant counts 0, commit path, error text) and returns its launcher table.
const ModHostOps* mods_host_ops_init(const char* settings_path);
