// Fatal exit path (first form: flushes and exit; the crash report fills crash_report_write).
#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace {
void (*g_flushes[16])();
int g_flush_count;
}  // namespace

void runtime_register_exit_flush(void (*flush)()) {
  if (g_flush_count < 16) g_flushes[g_flush_count++] = flush;
}

void crash_report_write(const char* reason) { std::fprintf(stderr, "%s\n", reason); }

[[noreturn]] void runtime_fatal_exit(int code) {
  for (int i = g_flush_count - 1; i >= 0; --i) g_flushes[i]();
  std::fflush(nullptr);
  std::_Exit(code);
}
