// Run statistics at shutdown, the one-line benchmark record, and the input script's exit path.
#pragma once
#include <cstdint>

#include "core/core.h"

struct RunContext;

// Start values of a benchmark or measured run (performance counter, CPU seconds, cycle count).
// When the runtime's entry ran: start-up is timed from here to the measured run's start.
void stats_process_start();
void stats_run_start();
// The end of the first frame (after it was presented): start-up is also timed to here, and its wall-clock time
// is printed so that a caller can time the run from its own start.
void stats_first_frame();
// Kernel plus user time of the process in seconds; 0 when it cannot be read.
double runner_process_cpu_seconds();
// CPU cycles the process ran since stats_run_start armed the counter; 0 when the system cannot count them.
uint64_t runner_process_cycles();
// "[Z80-SYNC] ..." line of the bus's synchronisation counters.
void m68k_z80_sync_stats();
// "[INTERP]", "[VBLA]", "[Z80-SYNC]" and "[sched]" lines of a run that did not end by the window.
void stats_session_lines();
// The "TRELVANE_BENCHMARK {...}" line on standard output.
void stats_benchmark_record(const RunContext& ctx);
// "[bench-phases] ..." on standard error: fps with and without presentation, each subsystem's measured share
// of the loop, sound synthesis against console time, and the peak resident size.
void stats_benchmark_phases(uint32_t frames, double seconds);
// Machine digest of the record: FNV-1a 64 parts over the 68000, work RAM, Z80 and VDP state. parts: 10 or null.
uint64_t stats_machine_digest(uint64_t* parts);
// "[presentation] ..." when the presentation_rate setting is not 0.
void stats_presentation_line(const RunContext& ctx);
// "RUN_DONE frames=%u state=%016llx" when GENESIS_RUN_DONE is on.
void stats_run_done_line(const RunContext& ctx);
// Writes every host stream; "[capture] final write failed" when one fails. 1 when all were written.
int stats_flush_host_streams();
// The input script's exit request: short shutdown, worker threads stopped, the process ends with code (2 in place of 0
// when the run failed, e.g. a request of the script).
[[noreturn]] void runner_script_exit(RunContext& ctx, int code);

// "--exec-coverage-out": every executed word address the interpreter marked, one "%06X" line each.
// Returns the number of addresses written, or -1 when the file cannot be written.
long stats_exec_coverage_write(const char* path);
