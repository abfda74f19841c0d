// Diagnostics, public contents: the evidence recorder, the feedback replay, the command server, the memory-write
// log.
#pragma once

#include "diag/cmd_files.h"
#include "diag/cmd_server.h"
#include "diag/diag_hooks.h"
#include "diag/evidence.h"
#include "diag/mem_write_log.h"
#include "diag/replay.h"
