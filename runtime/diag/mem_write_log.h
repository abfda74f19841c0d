// Memory-write log: every byte the 68000 program writes into chosen address ranges, one text line each, for a
// number of frames; armed from the command line or by the command server.
#pragma once
#include <cstdint>

#include "diag/diag.h"

constexpr int kMemWriteLogMaxRanges = 32;

struct MemWriteLogState {
  bool active;
  int32_t range_count;
  uint32_t first[kMemWriteLogMaxRanges];  // inclusive, 24 bits
  uint32_t last[kMemWriteLogMaxRanges];
  int32_t frame_count;  // frame-loop iterations since arming
  int32_t max_frames;   // 0: no limit
};
extern MemWriteLogState g_mem_write_log;

// The bus front-end's write hook: one line per written byte inside a range.
void trace_mem_write_log(uint32_t address, uint8_t value, uint32_t cycles);
// The "memory_write_log" command (actions "on", "off", or none for the status).
void cmd_memory_write_log(int id);
