// The bus's model of the YM2612's two timers, so that status reads show overflow flags at the right time.
#include "core/bus/memory_map.h"

namespace {
// hardware: timer A ticks every 72 x 14 master cycles, timer B every 16 timer-A ticks
constexpr uint64_t kTimerAUnit = 1008;
constexpr uint64_t kTimerBUnit = 16128;

inline uint64_t timer_a_count(const BusBlock* b) {
  return 1024 - ((static_cast<uint32_t>(b->fm_timer_a_high) << 2) | b->fm_timer_a_low);
}
}  // namespace

void bus_fm_timer_update(BusBlock* b, uint64_t t) {
  if (b->fm_timer_a_running && t >= b->fm_timer_a_next) {
    if (b->fm_timer_control & 0x04) b->fm_status |= 0x01;
    uint64_t p = timer_a_count(b) * kTimerAUnit;
    b->fm_timer_a_next += ((t - b->fm_timer_a_next) / p + 1) * p;
  }
  if (b->fm_timer_b_running && b->fm_timer_b_period && t >= b->fm_timer_b_next) {
    if (b->fm_timer_control & 0x08) b->fm_status |= 0x02;
    b->fm_timer_b_next = t - (t - b->fm_timer_b_next) % b->fm_timer_b_period + b->fm_timer_b_period;
  }
}

void bus_fm_timer_write(BusBlock* b, int port, uint8_t v, uint64_t t) {
  bus_fm_timer_update(b, t);
  if (!(port & 1)) {
    b->fm_addr_latch[port >> 1] = v;
    return;
  }
  if (port != 1) return;  // part II registers hold no timer
  switch (b->fm_addr_latch[0]) {
    case 0x24: b->fm_timer_a_high = v; break;
    case 0x25: b->fm_timer_a_low = v & 3; break;
    case 0x26:
      b->fm_timer_b = v;
      b->fm_timer_b_period = (256 - static_cast<uint64_t>(v)) * kTimerBUnit;
      break;
    case 0x27:
      if (v & 0x10) b->fm_status &= ~0x01;
      if (v & 0x20) b->fm_status &= ~0x02;
      b->fm_timer_control = v;
      if ((v & 1) && !b->fm_timer_a_running) b->fm_timer_a_next = t + timer_a_count(b) * kTimerAUnit;
      b->fm_timer_a_running = v & 1;
      if ((v & 2) && !b->fm_timer_b_running) {
        if (!b->fm_timer_b_period) b->fm_timer_b_period = (256 - static_cast<uint64_t>(b->fm_timer_b)) * kTimerBUnit;
        b->fm_timer_b_next = t + b->fm_timer_b_period;
      }
      b->fm_timer_b_running = (v >> 1) & 1;
      break;
    default: break;
  }
}
