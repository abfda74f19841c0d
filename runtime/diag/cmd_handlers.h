// Command handlers of the command server (called by its dispatcher only).
#pragma once
#include "diag/cmd_server.h"

// The request line being dispatched.
const char* cmd_current_line();
// Listening starts: per-server handler state is cleared.
void cmd_handlers_reset();
// Once per poll with a client connected: watched bytes that changed are reported.
void cmd_handlers_watchpoints();
// Runs the handler of a handled name.
void cmd_handlers_run(const char* name, int id, CmdPollResult* result);
