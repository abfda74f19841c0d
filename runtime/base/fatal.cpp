// Fatal exit path: registered flushes and worker stops, then the process ends.
#include "base/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
// Keeps two fixed tables of callbacks; a fatal exit runs the flushes, then the worker stops, each
// table from the last registered to the first. Atomic flags let each sequence start only once,
// whether it is called directly or through the fatal exit.
constexpr int kMaxHooks = 16;
std::mutex g_hook_mutex;
void (*g_flushes[kMaxHooks])();
int g_flush_count;
void (*g_stops[kMaxHooks])();
int g_stop_count;
std::atomic<bool> g_flushes_ran{false};
std::atomic<bool> g_workers_stopped{false};
std::atomic<bool> g_exiting{false};

void register_hook(void (**table)(), int* count, void (*fn)(), const char* what) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  if (*count < kMaxHooks) {
    table[(*count)++] = fn;
  } else {
    std::fprintf(stderr, "[runtime] too many %s hooks; one is not registered\n", what);
  }
}
}  // namespace

void runtime_register_exit_flush(void (*flush)()) { register_hook(g_flushes, &g_flush_count, flush, "exit-flush"); }

void runtime_register_worker_stop(void (*stop)()) { register_hook(g_stops, &g_stop_count, stop, "worker-stop"); }

void runtime_run_exit_flushes() {
  // A flush that itself fails fatally must not run the flushes again.
  if (g_flushes_ran.exchange(true)) return;
  int n;
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    // Only the count is read under the lock; the hooks run after its release, so one that
    // registers another hook does not deadlock, but the new hook is not run.
    n = g_flush_count;
  }
  for (int i = n - 1; i >= 0; --i) g_flushes[i]();
}

void runtime_stop_workers() {
  if (g_workers_stopped.exchange(true)) return;
  int n;
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    n = g_stop_count;
  }
  for (int i = n - 1; i >= 0; --i) g_stops[i]();
}

[[noreturn]] void runtime_fatal_exit(int code) {
  // A hook that itself fails fatally comes back here and goes straight to the end.
  if (!g_exiting.exchange(true)) {
    runtime_run_exit_flushes();
    runtime_stop_workers();
  }
  // _Exit need not flush stdio buffers, so it is done here.
  std::fflush(nullptr);
  std::_Exit(code);
}
