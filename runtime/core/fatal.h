// The one fatal exit path: crash report, flush of everything that holds user data, then exit.
#pragma once

// Writes the crash report (standard error and "last_error.log") with the reason line first.
void crash_report_write(const char* reason);
// Registers a flush run before any fatal or early exit (battery RAM, replay, streams); at most 16.
void runtime_register_exit_flush(void (*flush)());
// Runs the registered flushes, stops worker threads and ends the process with the code.
[[noreturn]] void runtime_fatal_exit(int code);
