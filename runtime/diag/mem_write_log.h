// Memory-write log: 68000 writes into chosen address ranges, logged to a file for a number of frames.
#pragma once
#include <cstdint>

constexpr int kMemWriteLogMaxRanges = 32;

// Arms the log for the ranges (inclusive) and frame count (0: no limit); 1 on success, 0 on failure.
int trace_mem_write_start(const uint32_t* starts, const uint32_t* ends, int count, int frames, const char* log_path);
