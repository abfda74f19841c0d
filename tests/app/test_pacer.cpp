// Pacer grid arithmetic with an injected clock, the platform wait's thresholds, and the slow-frame ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/host_timing.h"
#include "app/pacer.h"
#include "platform/platform.h"
#include "sound/sound.h"

namespace {

// A counter that only moves when read (by `step`) or when the pacer sleeps.
struct FakeClock {
  uint64_t t = 0;
  uint64_t step = 0;  // advance per read
  int timer_ok = 1;
  std::vector<uint64_t> waits;  // ticks asked of the timer
  std::vector<uint32_t> delays;
  uint64_t reads = 0;

  static uint64_t now(void* u) {
    auto* c = static_cast<FakeClock*>(u);
    ++c->reads;
    const uint64_t v = c->t;
    c->t += c->step;
    return v;
  }
  static int wait(uint64_t ticks, uint64_t, void* u) {
    auto* c = static_cast<FakeClock*>(u);
    c->waits.push_back(ticks);
    if (c->timer_ok) c->t += ticks - ticks / 100;  // wakes a little early
    return c->timer_ok;
  }
  static void delay(uint32_t ms, void* u) { static_cast<FakeClock*>(u)->delays.push_back(ms); }
  PacerClock clock() { return PacerClock{now, wait, delay, this}; }
};

TEST(Pacer, InitTable) {
  struct Case {
    uint64_t freq;
    double fps;
    uint64_t ticks;
    double fraction;
  };
  const Case cases[] = {
      {10000000, 59.94005994005994, 166833, 1.0 / 3},
      {1000000000, 60.0, 16666666, 2.0 / 3},
      {1000000, 50.0, 20000, 0.0},
      {1000, 1000.0, 1, 0.0},  // rate equal to the frequency still paces
      {1000, 1000.5, 0, 0.0},  // above the frequency: off
      {0, 60.0, 0, 0.0},       // no counter
      {1000000, 0.0, 0, 0.0},
      {1000000, -5.0, 0, 0.0},
      {1000000, std::nan(""), 0, 0.0},
      {UINT64_MAX, 1e-9, 0, 0.0},  // period beyond 64 bits
  };
  for (const Case& c : cases) {
    Pacer p;
    p.started = 7;
    p.next_deadline = 9;
    runner_pacer_init(&p, c.freq, c.fps);
    EXPECT_EQ(p.ticks_per_frame, c.ticks) << c.freq << " " << c.fps;
    EXPECT_NEAR(p.fraction, c.fraction, 1e-6) << c.freq << " " << c.fps;
    EXPECT_EQ(p.started, 0u);
    EXPECT_EQ(p.next_deadline, 0u);
  }
}

// Deadlines stay on the exact grid start + floor(n x period) over many frames (no accumulated drift).
TEST(Pacer, GridDoesNotDrift) {
  struct Case {
    uint64_t freq;
    double fps;
  };
  const Case cases[] = {{10000000, 59.94005994005994}, {1000000000, 60.0}, {1000000, 50.0}, {24000000, 59.94}};
  for (const Case& c : cases) {
    Pacer p;
    runner_pacer_init(&p, c.freq, c.fps);
    const uint64_t start = 123456789;
    const long double period = static_cast<long double>(c.freq) / c.fps;
    const int frames = 100000;
    for (int n = 0; n < frames; ++n) {
      const uint64_t d = runner_pacer_schedule(&p, start + (n ? p.next_deadline - start - 10 : 0));
      const auto want = start + static_cast<uint64_t>(period * n + 1e-6L);
      // The fraction sum is a double; allow one tick of rounding at a boundary, never more.
      ASSERT_LE(d > want ? d - want : want - d, 1u) << c.fps << " frame " << n;
    }
    EXPECT_EQ(p.next_deadline - start, static_cast<uint64_t>(period * frames + 1e-6L)) << c.fps;
  }
}

TEST(Pacer, NtscRateAddsOneTickEveryThirdFrame) {
  Pacer p;
  runner_pacer_init(&p, 10000000, 59.94005994005994);
  uint64_t prev = runner_pacer_schedule(&p, 1000);
  EXPECT_EQ(prev, 1000u);
  std::vector<uint64_t> gaps;
  for (int i = 0; i < 6; ++i) {
    const uint64_t d = runner_pacer_schedule(&p, prev);
    gaps.push_back(d - prev);
    prev = d;
  }
  EXPECT_EQ(gaps, (std::vector<uint64_t>{166833, 166833, 166834, 166833, 166833, 166834}));
}

// Late frames: more than one period late restarts the grid at once; less keeps the old grid.
TEST(Pacer, LateFramesReanchor) {
  Pacer p;
  runner_pacer_init(&p, 1000000, 100.0);  // period 10,000 ticks
  EXPECT_EQ(runner_pacer_schedule(&p, 50000), 50000u);
  EXPECT_EQ(p.next_deadline, 60000u);
  // Half a period late: presented at once, the grid stays.
  EXPECT_EQ(runner_pacer_schedule(&p, 65000), 60000u);
  EXPECT_EQ(p.next_deadline, 70000u);
  // Exactly one period late is still on the grid.
  EXPECT_EQ(runner_pacer_schedule(&p, 80000), 70000u);
  EXPECT_EQ(p.next_deadline, 80000u);
  // 1.5 periods late: a new grid from now.
  EXPECT_EQ(runner_pacer_schedule(&p, 95000), 95000u);
  EXPECT_EQ(p.next_deadline, 105000u);
  // A restart (owner-review pause) anchors the next frame on its own time.
  runner_pacer_restart(&p);
  EXPECT_EQ(runner_pacer_schedule(&p, 100000), 100000u);
  EXPECT_EQ(p.next_deadline, 110000u);
}

TEST(Pacer, StepWaitsWithTimerThenSpins) {
  Pacer p;
  runner_pacer_init(&p, 1000000, 100.0);
  FakeClock fc;
  fc.step = 1;
  const PacerClock c = fc.clock();
  fc.t = 5000;
  EXPECT_EQ(runner_pacer_step(&p, 1000000, &c), 5000u);  // first frame: its own deadline, no wait
  fc.step = 1;
  EXPECT_TRUE(fc.waits.empty());
  fc.t = 8000;
  EXPECT_EQ(runner_pacer_step(&p, 1000000, &c), 15000u);
  ASSERT_EQ(fc.waits.size(), 1u);
  EXPECT_EQ(fc.waits[0], 6999u);  // the second read is one tick later
  EXPECT_GE(fc.t, 15000u);
  EXPECT_TRUE(fc.delays.empty());
}

TEST(Pacer, StepWithoutTimerSleepsMillisecondsAboveTwo) {
  Pacer p;
  runner_pacer_init(&p, 1000000, 100.0);
  FakeClock fc;
  fc.timer_ok = 0;
  fc.step = 1;  // the spin must see time move
  const PacerClock c = fc.clock();
  runner_pacer_step(&p, 1000000, &c);  // anchors at 0
  fc.t = 1000;                         // 8.999 ms left when read again: sleep 8 - 1
  EXPECT_EQ(runner_pacer_step(&p, 1000000, &c), 10000u);
  EXPECT_EQ(fc.delays, (std::vector<uint32_t>{7}));
  EXPECT_GE(fc.t, 10000u);
  fc.t = 16000;  // 3.999 ms left: the sleep would be 2 ms, not above 2, so only the spin
  EXPECT_EQ(runner_pacer_step(&p, 1000000, &c), 20000u);
  EXPECT_EQ(fc.delays.size(), 1u);
  EXPECT_GE(fc.t, 20000u);
}

TEST(Pacer, DisabledStepNeverWaits) {
  Pacer p;
  runner_pacer_init(&p, 1000, 5000.0);
  FakeClock fc;
  const PacerClock c = fc.clock();
  EXPECT_EQ(runner_pacer_step(&p, 1000, &c), 0u);
  EXPECT_EQ(p.started, 0u);
  EXPECT_TRUE(fc.waits.empty());
}

// Fast-forward turns the iteration to turbo: no pacing wait, no real-time delivery; measured runs ignore it.
TEST(Pacer, FastForwardDropsTheWait) {
  struct Case {
    bool measured, ff, turbo, uncapped;
    LoopSpeed want;
  };
  const Case cases[] = {
      {false, false, false, false, {false, true, true}}, {false, true, false, false, {true, false, false}},
      {false, false, true, false, {true, false, false}}, {false, false, false, true, {false, true, false}},
      {true, true, false, false, {false, true, true}},
  };
  for (const Case& c : cases) {
    const LoopSpeed s = runner_loop_speed(c.measured, c.ff, c.turbo, c.uncapped);
    EXPECT_EQ(s.turbo, c.want.turbo);
    EXPECT_EQ(s.realtime, c.want.realtime);
    EXPECT_EQ(s.paced, c.want.paced);
  }
  EXPECT_TRUE(runner_fast_forward_held(false, true, false, false, false));   // Tab
  EXPECT_TRUE(runner_fast_forward_held(false, false, true, false, true));    // Back
  EXPECT_FALSE(runner_fast_forward_held(false, false, true, true, true));    // six-button pad: no Back shortcut
  EXPECT_FALSE(runner_fast_forward_held(false, false, false, false, true));  // no controller
  EXPECT_FALSE(runner_fast_forward_held(true, true, true, false, true));     // overlay open
}

TEST(HostWait, UnitsAndShortWaits) {
  EXPECT_EQ(runner_host_wait_units(166833, 10000000), 166833u);
  EXPECT_EQ(runner_host_wait_units(1, 3), 3333333u);
  EXPECT_EQ(runner_host_wait_units(UINT64_MAX, 10000000), UINT64_MAX);
  EXPECT_EQ(runner_host_wait_units(5, 0), 0u);
  // 200 us or less returns at once without sleeping.
  EXPECT_EQ(runner_host_wait(200, 1000000), 1);
  EXPECT_EQ(runner_host_wait_native(), 1);
  runner_host_wait_close();
  EXPECT_EQ(runner_host_wait_native(), 0);
  // A real 1 ms wait: wakes no later than a loaded machine allows, never before 0.9 ms.
  timespec a{}, b{};
  clock_gettime(CLOCK_MONOTONIC, &a);
  EXPECT_EQ(runner_host_wait(1000, 1000000), 1);
  clock_gettime(CLOCK_MONOTONIC, &b);
  const int64_t ns = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
  EXPECT_GE(ns, 900000);
  EXPECT_EQ(runner_host_wait_native(), 1);
}

// ---- slow-frame ring ----

HostTimingStamps stamps_total(uint64_t total_us) {
  // Counter at 1 MHz: ticks are microseconds. Phases 1..8 us; the present phase takes what is left.
  HostTimingStamps s{};
  s.start = 1000;
  s.input_end = s.start + 1;
  s.tick_end = s.input_end + 2;
  s.layout_end = s.tick_end + 8;
  s.post_end = s.layout_end + 4;
  s.audio_end = s.post_end + 5;
  s.persist_end = s.audio_end + 6;
  s.present_end = s.persist_end + 9;
  s.end = s.start + total_us;
  return s;
}

std::string dump_text(const HostTimingRing& ring) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  runner_host_timing_print(&ring, f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(HostTiming, EntryRule) {
  static HostTimingRing ring;
  runner_host_timing_reset(&ring);
  AudioFlushSnapshot a{};
  runner_host_timing_record(&ring, 1, stamps_total(49999), 1000000, a);
  EXPECT_EQ(ring.event_count, 0u);
  EXPECT_EQ(ring.max_frame_us, 49999u);
  runner_host_timing_record(&ring, 2, stamps_total(50000), 1000000, a);
  EXPECT_EQ(ring.event_count, 1u);
  a = {3, 4, 5, 6, 7};
  runner_host_timing_record(&ring, 3, stamps_total(100), 1000000, a);  // concealment moved
  EXPECT_EQ(ring.event_count, 2u);
  runner_host_timing_record(&ring, 4, stamps_total(100), 1000000, a);  // same count: not recorded
  EXPECT_EQ(ring.event_count, 2u);
  EXPECT_EQ(ring.max_frame_us, 50000u);
  EXPECT_EQ(ring.last_conceal_events, 3u);

  const HostTimingEntry& e = ring.entries[1];
  EXPECT_EQ(e.tick, 3u);
  EXPECT_EQ(e.total_us, 100u);
  const uint32_t phases[kHostTimingPhases] = {1, 2, 0, 4, 5, 6, 100 - 35, 8, 9};
  for (uint32_t i = 0; i < kHostTimingPhases; ++i) EXPECT_EQ(e.phase_us[i], phases[i]) << i;
  EXPECT_EQ(e.conceal_events, 3u);
  EXPECT_EQ(e.repeated_frames, 4u);
  EXPECT_EQ(e.lock_wait_us, 5u);
  EXPECT_EQ(e.callback_max_us, 6u);
  EXPECT_EQ(e.queued_us, 7u);

  EXPECT_EQ(dump_text(ring),
            "[HOST-TIMING] events=2 retained=2 max_frame_us=50000 "
            "phases=input,simulation,reserved,post,audio,persistence,present,layout,pacer\n"
            "[HOST-HITCH] frame=2 total_us=50000 phase_us=1,2,0,4,5,6,49965,8,9 lock_us=0 callback_us=0 fill_us=0 "
            "conceals=0 repeated=0\n"
            "[HOST-HITCH] frame=3 total_us=100 phase_us=1,2,0,4,5,6,65,8,9 lock_us=5 callback_us=6 fill_us=7 "
            "conceals=3 repeated=4\n");
}

TEST(HostTiming, WrapKeepsNewest128OldestFirst) {
  static HostTimingRing ring;
  runner_host_timing_reset(&ring);
  EXPECT_EQ(dump_text(ring),
            "[HOST-TIMING] events=0 retained=0 max_frame_us=0 "
            "phases=input,simulation,reserved,post,audio,persistence,present,layout,pacer\n");
  const AudioFlushSnapshot a{};
  for (uint32_t i = 0; i < 130; ++i) runner_host_timing_record(&ring, 1000 + i, stamps_total(60000 + i), 1000000, a);
  EXPECT_EQ(ring.event_count, 130u);
  EXPECT_EQ(ring.max_frame_us, 60129u);
  const std::string text = dump_text(ring);
  EXPECT_EQ(text.rfind("[HOST-TIMING] events=130 retained=128 max_frame_us=60129 ", 0), 0u);
  std::vector<uint32_t> frames;
  for (size_t pos = text.find("frame="); pos != std::string::npos; pos = text.find("frame=", pos + 1))
    frames.push_back(static_cast<uint32_t>(std::stoul(text.substr(pos + 6))));
  ASSERT_EQ(frames.size(), 128u);
  EXPECT_EQ(frames.front(), 1002u);  // the third event
  EXPECT_EQ(frames.back(), 1129u);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 1] + 1);
}

// The switch is read once per process: only this test reads it.
TEST(HostTiming, DumpPrintsWhenSwitchedOn) {
  static HostTimingRing ring;
  runner_host_timing_reset(&ring);
  setenv("GENESIS_HOST_TIMING_DUMP", "1", 1);
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  runner_host_timing_dump(&ring, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len).rfind("[HOST-TIMING] events=0 retained=0 ", 0), 0u);
  std::free(buf);
}

}  // namespace
