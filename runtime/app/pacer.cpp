// Frame pacer: deadlines one period apart; a frame more than one period late starts a new grid.
#include "app/pacer.h"

#include <SDL.h>

#include "platform/platform.h"

// Spaces frames on a grid of counter deadlines and decides how fast an iteration runs.
// Initialisation splits the period into whole ticks and a fraction, scheduling hands out one
// deadline and advances the grid, and the step waits for that deadline through a replaceable
// clock.
Pacer g_pacer;

void runner_pacer_init(Pacer* p, uint64_t frequency, double fps) {
  *p = Pacer{};
  // The negated comparison also rejects a NaN rate. A rate above the frequency would give a period
  // below one tick; on return the zeroed pacer means no pacing.
  if (frequency == 0 || !(fps > 0.0) || fps > static_cast<double>(frequency)) return;
  const double period = static_cast<double>(frequency) / fps;
  if (!(period < 18446744073709551616.0)) return;  // 2^64
  p->ticks_per_frame = static_cast<uint64_t>(period);
  p->fraction = period - static_cast<double>(p->ticks_per_frame);
}

void runner_pacer_restart(Pacer* p) { p->started = 0; }

uint64_t runner_pacer_schedule(Pacer* p, uint64_t now) {
  if (p->ticks_per_frame == 0) {
    p->started = 0;
    return 0;
  }
  uint64_t deadline = p->next_deadline;
  // With a period of 100 and a deadline of 1000, time 1100 keeps the grid and returns the past
  // deadline, so the frame catches up without waiting; 1101 starts a new grid there.
  if (!p->started || (now > p->next_deadline && now - p->next_deadline > p->ticks_per_frame)) {
    deadline = now;
    p->started = 1;
    p->fraction_sum = 0.0;
  }
  p->next_deadline = deadline + p->ticks_per_frame;
  p->fraction_sum += p->fraction;
  // Carries the fraction as a whole tick: at 10 MHz and 60 fps the period is 166666.67, so two
  // steps of three are one tick longer and the grid does not drift.
  if (p->fraction_sum >= 1.0) {
    p->next_deadline += 1;
    p->fraction_sum -= 1.0;
  }
  return deadline;
}

uint64_t runner_pacer_step(Pacer* p, uint64_t frequency, const PacerClock* c) {
  const uint64_t deadline = runner_pacer_schedule(p, c->now(c->user));
  if (p->ticks_per_frame == 0) return 0;
  uint64_t t = c->now(c->user);
  if (t < deadline) {
    const uint64_t remaining = deadline - t;
    if (c->host_wait(remaining, frequency, c->user) == 0) {
      // Without the timer: a millisecond sleep ending about 1 ms early, only when it is above 2 ms.
      const uint64_t ms = static_cast<uint64_t>(static_cast<unsigned __int128>(remaining) * 1000 / frequency);
      // With 10 ms remaining it sleeps 9 and the loop below spins through the rest.
      if (ms > 3) c->delay_ms(static_cast<uint32_t>(ms - 1 > UINT32_MAX ? UINT32_MAX : ms - 1), c->user);
    }
    while (t < deadline) t = c->now(c->user);
  }
  return deadline;
}

namespace {

uint64_t sdl_now(void*) { return SDL_GetPerformanceCounter(); }
int sdl_host_wait(uint64_t ticks, uint64_t frequency, void*) { return runner_host_wait(ticks, frequency); }
void sdl_delay(uint32_t ms, void*) { SDL_Delay(ms); }

}  // namespace

const PacerClock* runner_pacer_sdl_clock() {
  static const PacerClock kClock{sdl_now, sdl_host_wait, sdl_delay, nullptr};
  return &kClock;
}

LoopSpeed runner_loop_speed(bool measured, bool fast_forward, bool run_turbo, bool uncapped) {
  LoopSpeed s;
  s.turbo = measured ? false : (fast_forward || run_turbo);
  s.realtime = measured ? true : (fast_forward ? false : !run_turbo);
  // A measured run is never turbo but still skips the wait when uncapped.
  s.paced = !s.turbo && !uncapped;
  return s;
}

bool runner_fast_forward_held(bool overlay_open, bool tab_down, bool pad1_present, bool pad1_six_button,
                              bool pad1_back_down) {
  if (overlay_open) return false;
  return tab_down || (pad1_present && !pad1_six_button && pad1_back_down);
}
