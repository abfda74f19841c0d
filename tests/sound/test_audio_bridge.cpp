// Rate-control bridge: parameter checks, ring limits, fill-level control and underrun concealment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sound/rate_bridge.h"

namespace {

DrcParams runtime_params(double out_rate = 48000) {
  DrcParams p;
  rab_defaults(&p);
  p.channels = 2;
  p.conceal = 1;
  p.input_rate = 223721;
  p.output_rate = out_rate;
  p.preroll_ms = 200;
  return p;
}

struct Bridge {
  DrcState s{};
  explicit Bridge(const DrcParams& p) { EXPECT_EQ(rab_init(&s, &p), 0); }
  ~Bridge() { rab_free(&s); }
};

// A sine of the given period in input frames, continuing from phase t.
std::vector<float> sine(int64_t frames, double period, int64_t* t, float amp = 0.5f) {
  std::vector<float> v(static_cast<size_t>(frames) * 2);
  for (int64_t i = 0; i < frames; ++i, ++*t) {
    const float x = amp * static_cast<float>(std::sin(2 * 3.14159265358979 * static_cast<double>(*t) / period));
    v[i * 2] = v[i * 2 + 1] = x;
  }
  return v;
}

TEST(RateBridgeInit, ResultCodes) {
  struct Case {
    const char* name;
    void (*edit)(DrcParams&);
    int code;
  };
  const Case cases[] = {
      {"defaults", [](DrcParams&) {}, 0},
      {"taps 6", [](DrcParams& p) { p.taps = 6; }, 0},
      {"taps 5", [](DrcParams& p) { p.taps = 5; }, 3},
      {"taps 2", [](DrcParams& p) { p.taps = 2; }, 3},
      {"phases 15", [](DrcParams& p) { p.phases = 15; }, 4},
      {"max_adjust 1", [](DrcParams& p) { p.max_adjust = 1.0; }, 9},
      {"target 0", [](DrcParams& p) { p.target_ms = 0; }, 9},
      {"extra_b nan", [](DrcParams& p) { p.extra_b = std::nan(""); }, 9},
      {"periods crossed", [](DrcParams& p) { p.min_period_ms = 30; }, 9},
      {"mode 3 first",
       [](DrcParams& p) {
         p.mode = 3;
         p.channels = 5;
         p.taps = 1;
       },
       8},
      {"channels 3", [](DrcParams& p) { p.channels = 3; }, 2},
      {"input rate 0", [](DrcParams& p) { p.input_rate = 0; }, 5},
      {"ring too large", [](DrcParams& p) { p.max_ms = 1e300; }, 10},
  };
  for (const Case& c : cases) {
    DrcParams p;
    rab_defaults(&p);
    c.edit(p);
    DrcState s{};
    EXPECT_EQ(rab_init(&s, &p), c.code) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(s.table, nullptr) << c.name;
    }
    rab_free(&s);
  }
  EXPECT_EQ(rab_init(nullptr, nullptr), 1);
}

TEST(RateBridgeInit, RuntimeParametersSizeTheRing) {
  Bridge b(runtime_params());
  EXPECT_EQ(b.s.ring_frames, 32 + 53693 + 2);
  EXPECT_DOUBLE_EQ(b.s.start_ms, 200.0);
  EXPECT_DOUBLE_EQ(b.s.read_pos, 15.0);
}

TEST(RateBridgePush, FloatPushRefusesABlockThatWouldFillTheRing) {
  Bridge b(runtime_params());
  std::vector<float> block(static_cast<size_t>(b.s.ring_frames) * 2, 0.25f);
  ASSERT_EQ(rab_push_f32(&b.s, block.data(), 1000), 1);
  // Buffered = write_pos - read_pos, and read_pos starts at 15.
  const int64_t fill_up = b.s.ring_frames - 1 + 15 - 1000;
  EXPECT_EQ(rab_push_f32(&b.s, block.data(), fill_up + 1), 0) << "one frame too many";
  EXPECT_EQ(rab_push_f32(&b.s, block.data(), fill_up), 1) << "exactly ring_frames - 1 buffered";
  EXPECT_EQ(rab_push_f32(&b.s, block.data(), 1), 0);
  EXPECT_EQ(rab_push_f32(&b.s, block.data(), 0), 0);
  const int64_t room = 1000 + fill_up + 1;  // frames pushed so far, plus one for the checks below
  // The integer push always takes the block, dropping one oldest frame per new frame.
  const std::vector<int16_t> ints(2 * 100, 1000);
  rab_push_s16(&b.s, ints.data(), 100);
  DrcStats st;
  rab_stats(&b.s, &st);
  EXPECT_EQ(st.overflow_frames, 100u);
  EXPECT_EQ(st.pushed_frames, static_cast<uint64_t>(room - 1 + 100));
  EXPECT_DOUBLE_EQ(b.s.read_pos, 115.0);
}

TEST(RateBridgePull, SilentUntilPrerollAndNoUnderrunCounted) {
  Bridge b(runtime_params());
  std::vector<int16_t> out(1024 * 2, 7);
  rab_pull(&b.s, out.data(), 1024);  // before any push
  int64_t t = 0;
  const auto part = sine(223721 / 10, 1000, &t);  // 100 ms: below the preroll
  ASSERT_EQ(rab_push_f32(&b.s, part.data(), 223721 / 10), 1);
  rab_pull(&b.s, out.data(), 1024);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  DrcStats st;
  rab_stats(&b.s, &st);
  EXPECT_EQ(st.underrun_frames, 0u);
  EXPECT_FALSE(b.s.started);
}

// Producer at 59.94 blocks of 3,732 frames per second, consumer 1,024-frame callbacks at 48 kHz, on a shared
// simulated clock.
TEST(RateBridgePull, FillConvergesNearTheTargetWithoutUnderruns) {
  Bridge b(runtime_params());
  std::vector<int16_t> out(1024 * 2);
  int64_t t = 0;
  const double tick = 1.0 / 59.94, callback = 1024.0 / 48000.0;
  double next_tick = 0, next_cb = 0;
  uint64_t underruns_after_start = 0;
  DrcStats st{};
  while (next_tick < 90.0) {
    if (next_tick <= next_cb) {
      const auto block = sine(3732, 1000, &t);
      ASSERT_EQ(rab_push_f32(&b.s, block.data(), 3732), 1);
      next_tick += tick;
    } else {
      rab_pull(&b.s, out.data(), 1024);
      next_cb += callback;
    }
    rab_stats(&b.s, &st);
    if (b.s.started) underruns_after_start = st.underrun_frames;
  }
  EXPECT_EQ(underruns_after_start, 0u);
  EXPECT_EQ(st.conceal_events, 0u);
  EXPECT_NEAR(rab_buffered_ms(&b.s), 50.0, 20.0);
  EXPECT_LE(std::fabs(st.ratio_adjust), 0.005);
}

TEST(RateBridgePull, StarvedOutputLoopsTheLastPeriodInsteadOfFallingSilent) {
  Bridge b(runtime_params());
  int64_t t = 0;
  const int64_t n = 223721 * 22 / 100;  // 220 ms of a 1,500-frame period (6.7 ms, inside the searched 5-25 ms)
  const auto block = sine(n, 1500, &t);
  ASSERT_EQ(rab_push_f32(&b.s, block.data(), n), 1);
  std::vector<int16_t> out(1024 * 2);
  // Pull well past the input: about 21 ms of input per callback, 24 callbacks.
  int peak_late = 0;
  for (int i = 0; i < 24; ++i) {
    rab_pull(&b.s, out.data(), 1024);
    if (i >= 20)
      for (int16_t v : out) peak_late = std::max(peak_late, std::abs(static_cast<int>(v)));
  }
  DrcStats st;
  rab_stats(&b.s, &st);
  EXPECT_EQ(st.conceal_events, 1u);
  EXPECT_GT(st.repeated_frames, 1024u * 3);
  EXPECT_EQ(st.underrun_frames, 0u);
  EXPECT_GT(peak_late, 12000);  // still the 0.5 full-scale tone, not silence
  // The loop found the signal's own period (or a multiple of it), in input frames.
  const double off = std::fmod(b.s.conceal_period + 750.0, 1500.0) - 750.0;
  EXPECT_NEAR(off, 0.0, 2.0) << b.s.conceal_period;
}

TEST(RateBridgePull, ReturningInputIsHeldBackUntilTheFillReachesTheTarget) {
  Bridge b(runtime_params());
  int64_t t = 0;
  const int64_t n = 223721 * 22 / 100;
  auto block = sine(n, 1500, &t);
  ASSERT_EQ(rab_push_f32(&b.s, block.data(), n), 1);
  std::vector<int16_t> out(1024 * 2);
  for (int i = 0; i < 24; ++i) rab_pull(&b.s, out.data(), 1024);
  ASSERT_TRUE(b.s.concealing);
  // 30 ms back: below the 50 ms target, so the loop goes on and the input waits.
  block = sine(223721 * 3 / 100, 1500, &t);
  ASSERT_EQ(rab_push_f32(&b.s, block.data(), 223721 * 3 / 100), 1);
  const double read_before = b.s.read_pos;
  rab_pull(&b.s, out.data(), 1024);
  EXPECT_TRUE(b.s.concealing);
  EXPECT_EQ(b.s.read_pos, read_before);
  // 30 ms more: above the target, normal playback resumes.
  block = sine(223721 * 3 / 100, 1500, &t);
  ASSERT_EQ(rab_push_f32(&b.s, block.data(), 223721 * 3 / 100), 1);
  rab_pull(&b.s, out.data(), 1024);
  EXPECT_FALSE(b.s.concealing);
  EXPECT_GT(b.s.read_pos, read_before);
  DrcStats st;
  rab_stats(&b.s, &st);
  EXPECT_EQ(st.conceal_events, 1u);
}

TEST(RateBridgePull, WithoutConcealmentStarvationIsCountedAndFadesOut) {
  DrcParams p = runtime_params();
  p.conceal = 0;
  Bridge b(p);
  int64_t t = 0;
  const auto block = sine(223721 * 22 / 100, 1000, &t);
  ASSERT_EQ(rab_push_f32(&b.s, block.data(), 223721 * 22 / 100), 1);
  std::vector<int16_t> out(1024 * 2);
  for (int i = 0; i < 24; ++i) rab_pull(&b.s, out.data(), 1024);
  DrcStats st;
  rab_stats(&b.s, &st);
  EXPECT_GT(st.underrun_frames, 0u);
  EXPECT_EQ(out[2046], 0);  // gain ramped to zero
}

TEST(RateBridgePull, FillWithinTheDeadbandLeavesTheRatioAlone) {
  DrcParams p = runtime_params();
  p.preroll_ms = 0;
  Bridge b(p);
  const int64_t n = static_cast<int64_t>(223721 * 0.0505) + 15;  // 50.5 ms buffered
  std::vector<float> block(static_cast<size_t>(n) * 2, 0.0f);
  ASSERT_EQ(rab_push_f32(&b.s, block.data(), n), 1);
  std::vector<int16_t> out(2);
  rab_pull(&b.s, out.data(), 1);
  EXPECT_DOUBLE_EQ(b.s.error_filtered, 0.0);
  EXPECT_DOUBLE_EQ(b.s.adjust, 0.0);
}

// Output of a long run through the ring's wrap, a starved stretch and the return of input, mono and stereo,
// against the values the bridge has always given (any change of the filter arithmetic shows here).
TEST(RateBridgePull, OutputSamplesArePinned) {
  const auto run = [](int32_t channels) {
    DrcParams p = runtime_params();
    p.channels = channels;
    Bridge b(p);
    uint64_t h = 0xcbf29ce484222325ull;
    std::vector<float> block(3732 * 2);
    std::vector<int16_t> out(1024 * 2);
    int64_t t = 0;
    int32_t peak = 0;
    for (int tick = 0; tick < 400; ++tick) {
      const bool starved = tick >= 200 && tick < 230;
      if (!starved && rab_buffered_ms(&b.s) < 230) {
        for (int64_t i = 0; i < 3732; ++i, ++t)
          for (int32_t c = 0; c < channels; ++c)
            block[i * channels + c] =
                0.4f * static_cast<float>(std::sin(static_cast<double>(t) * (c ? 0.0123 : 0.00731))) +
                0.1f * static_cast<float>(std::sin(static_cast<double>(t) * 0.31));
        EXPECT_EQ(rab_push_f32(&b.s, block.data(), 3732), 1);
      }
      const int64_t k = 700 + tick % 5 * 81;
      rab_pull(&b.s, out.data(), k);
      for (int64_t i = 0; i < k * channels; ++i) {
        h = (h ^ static_cast<uint16_t>(out[i])) * 0x100000001b3ull;
        peak = std::max(peak, std::abs(static_cast<int32_t>(out[i])));
      }
    }
    EXPECT_GT(peak, 12000);
    DrcStats st;
    rab_stats(&b.s, &st);
    EXPECT_GT(st.conceal_events, 0u);
    return h;
  };
  EXPECT_EQ(run(2), 9580646339089880955ull);
  EXPECT_EQ(run(1), 11766035457023199165ull);
}

}  // namespace
