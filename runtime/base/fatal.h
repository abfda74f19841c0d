// The one fatal exit path: crash report, flush of everything that holds user data, then exit.
#pragma once

// Writes the crash report (standard error and "last_error.log") with the reason line first, the 68000
// registers of g_cpu and the current frame. The full form is in core/crash_report.h.
void crash_report_write(const char* reason);
// Registers a flush run before any fatal or early exit (battery RAM, replay, streams); at most 16.
void runtime_register_exit_flush(void (*flush)());
// Registers a stop for a worker thread, run after the flushes on a fatal exit; at most 16.
void runtime_register_worker_stop(void (*stop)());
// Runs the registered flushes once (latest first); later calls do nothing.
void runtime_run_exit_flushes();
// Runs the registered worker stops once (latest first); later calls do nothing.
void runtime_stop_workers();
// Runs the registered flushes, stops worker threads and ends the process with the code.
[[noreturn]] void runtime_fatal_exit(int code);
