// Frame pacer: a fixed grid of deadlines on the performance counter, waited with a timer and a short spin.
#pragma once
#include <cstdint>

struct Pacer {
  uint64_t next_deadline;    // counter ticks
  uint64_t ticks_per_frame;  // whole ticks per frame; 0 disables pacing
  double fraction;           // the part of a period below one tick
  double fraction_sum;       // below 1.0 after every step
  uint32_t started;          // 0 until the first paced frame and after every restart
};

// Where the pacer reads time and how it waits; the frame loop uses SDL's counter and the platform timer, tests
// inject a clock.
struct PacerClock {
  uint64_t (*now)(void* user);
  int (*host_wait)(uint64_t ticks, uint64_t frequency, void* user);  // 0: wait by other means
  void (*delay_ms)(uint32_t ms, void* user);
  void* user;
};

extern Pacer g_pacer;

void runner_pacer_init(Pacer* pacer, uint64_t frequency, double fps);

// The next paced frame starts a new grid.
void runner_pacer_restart(Pacer* pacer);

// Steps 2-4 of a paced frame at counter time `now`: returns this frame's deadline (0 when pacing is off) and
// moves the grid on.
uint64_t runner_pacer_schedule(Pacer* pacer, uint64_t now);

// One paced frame: schedules it and waits until its deadline. Returns the deadline (0 when pacing is off).
uint64_t runner_pacer_step(Pacer* pacer, uint64_t frequency, const PacerClock* clock);

// The clock of the frame loop: SDL's performance counter, the platform timer and SDL_Delay.
const PacerClock* runner_pacer_sdl_clock();

// Speed of one loop iteration: fast-forward (Tab or controller-1 Back) turns turbo on and drops real-time
// delivery and the pacing wait; measured runs never turbo.
struct LoopSpeed {
  bool turbo;
  bool realtime;  // sound delivered at the device's pace
  bool paced;     // the pacing wait runs
};
LoopSpeed runner_loop_speed(bool measured, bool fast_forward, bool run_turbo, bool uncapped);

// Fast-forward is held: overlay closed and Tab down, or controller 1 present (not a six-button pad) with Back down.
bool runner_fast_forward_held(bool overlay_open, bool tab_down, bool pad1_present, bool pad1_six_button,
                              bool pad1_back_down);
