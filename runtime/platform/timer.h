// High-resolution waits for the frame pacer: an absolute sleep on the monotonic clock.
#pragma once
#include <cstdint>

// Waits `ticks` of a counter running at `frequency` Hz, waking 100 us early so the caller spins the rest.
// 1 when the wait was done or is too short (200 us or less) to need the timer; 0 when the caller must wait by
// other means.
int runner_host_wait(uint64_t ticks, uint64_t frequency);

// 1 when the high-resolution timer was set up (tried once on the first wait).
int runner_host_wait_native();

// Shutdown: drops the timer; the next wait sets it up again.
void runner_host_wait_close();

// Converts a counter interval to 100-nanosecond units (integer, no overflow for any 64-bit tick count).
uint64_t runner_host_wait_units(uint64_t ticks, uint64_t frequency);
