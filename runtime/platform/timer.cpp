// High-resolution waits: clock_nanosleep on CLOCK_MONOTONIC with an absolute deadline, restarted on signals.
#include "platform/timer.h"

#include <cerrno>
#include <ctime>

namespace {

int g_timer_state;  // 0 not tried, 1 available, -1 unavailable

bool timer_available() {
  if (g_timer_state == 0) {
    timespec res{};
    // The probe's answer, good or bad, is kept, so later waits skip it until
    // runner_host_wait_close resets the state.
    g_timer_state = clock_getres(CLOCK_MONOTONIC, &res) == 0 ? 1 : -1;
  }
  return g_timer_state == 1;
}

}  // namespace

uint64_t runner_host_wait_units(uint64_t ticks, uint64_t frequency) {
  if (frequency == 0) return 0;
  // The product can exceed 64 bits, hence the 128-bit step. The result is rounded down: 16,667
  // ticks at 1,000,000 Hz give 166,670 units.
  const unsigned __int128 units = static_cast<unsigned __int128>(ticks) * 10000000u / frequency;
  return units > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(units);
}

int runner_host_wait(uint64_t ticks, uint64_t frequency) {
  if (!timer_available()) return 0;
  const uint64_t units = runner_host_wait_units(ticks, frequency);
  // 2,000 units are 200 us. Returning here also keeps the subtraction of 1,000 below from
  // wrapping.
  if (units <= 2000) return 1;
  const uint64_t ns = (units - 1000) * 100;  // wake 100 us before the deadline
  timespec due{};
  if (clock_gettime(CLOCK_MONOTONIC, &due) != 0) return 0;
  // Both parts are below one second, so their sum carries at most one second into tv_sec and
  // tv_nsec stays in its valid range.
  const uint64_t total_ns = static_cast<uint64_t>(due.tv_nsec) + ns % 1000000000u;
  due.tv_sec += static_cast<time_t>(ns / 1000000000u + total_ns / 1000000000u);
  due.tv_nsec = static_cast<long>(total_ns % 1000000000u);
  int rc;
  // clock_nanosleep returns its error instead of setting errno. As the deadline is absolute, a
  // restart after a signal does not lengthen the wait.
  while ((rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr)) == EINTR) {}
  return rc == 0 ? 1 : 0;
}

int runner_host_wait_native() { return g_timer_state == 1 ? 1 : 0; }

void runner_host_wait_close() { g_timer_state = 0; }
