// FM shadow: the oracle's window measurement and decisions, saturation of substituted frames, and a run in
// which a steady tone earns substitution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "sound/audio_events.h"
#include "sound/audio_synth.h"
#include "sound/fm_stage_shadow.h"

namespace {

// Everything else is zero: no calibration, no runs, no substitution. With capacity 1, a single
// good window is enough to start substituting.
ShadowOracle fresh() {
  ShadowOracle o{};
  o.gain = 1.0f;
  o.capacity = 1;
  return o;
}

TEST(ShadowOracle, QuietWindowsGiveNoResultAndFlatTonesCorrelateFully) {
  ShadowOracle o = fresh();
  double c = -1, r = -1;
  EXPECT_FALSE(fm_shadow_measure(o, &c, &r));
  // A level this low counts as quiet, so there is still no result even though the blocks are not
  // zero.
  for (auto& b : o.canon_blocks) b[0] = b[1] = 0.001f;
  EXPECT_FALSE(fm_shadow_measure(o, &c, &r));
  for (auto& b : o.canon_blocks) b[0] = b[1] = 0.2f;
  for (auto& b : o.shadow_blocks) b[0] = b[1] = 0.3f;
  ASSERT_TRUE(fm_shadow_measure(o, &c, &r));
  // Constant levels have no variance to correlate, yet the result must be exactly 1 and not a
  // division by zero. The ratio is shadow over canon, 0.3 / 0.2 = 1.5.
  EXPECT_EQ(c, 1.0);
  EXPECT_NEAR(r, 1.5, 1e-6);
}

TEST(ShadowOracle, ShadowSixBlocksAheadOfTheCanonEnvelopeScoresHigh) {
  ShadowOracle o = fresh();
  // Shadow block b carries the level the canon reaches at block b + 6. Six blocks are 0.3 radians
  // of this sine, which compared in place would correlate at only about 0.955, so passing 0.999
  // requires lining the envelopes up.
  for (int b = 0; b < 1024; ++b) {
    const float canon = 0.3f + 0.2f * static_cast<float>(std::sin(b * 0.05));
    const float ahead = 0.3f + 0.2f * static_cast<float>(std::sin((b + 6) * 0.05));
    o.canon_blocks[b][0] = o.canon_blocks[b][1] = canon;
    o.shadow_blocks[b][0] = o.shadow_blocks[b][1] = ahead;
  }
  double c = 0, r = 0;
  ASSERT_TRUE(fm_shadow_measure(o, &c, &r));
  EXPECT_GT(c, 0.999);
  EXPECT_NEAR(r, 1.0, 0.02);
}

TEST(ShadowOracle, LouderShadowIsCalibratedThenSubstitutes) {
  ShadowOracle o = fresh();
  // Three windows with the same ratio of 1.3 set the gain to 1 / 1.3, about 0.77, which brings the
  // shadow down to the canon's level.
  for (int i = 0; i < 3; ++i) fm_shadow_decide(o, 0.8f, 1.3f);
  EXPECT_TRUE(o.calibrated);
  EXPECT_NEAR(o.gain, 1.0f / 1.3f, 1e-4);
  EXPECT_FALSE(o.substituting);  // calibration windows are neither good nor bad
  fm_shadow_decide(o, 0.9f, 1.0f);
  EXPECT_TRUE(o.substituting);
}

TEST(ShadowOracle, RatioAboveFiveIsNeverCalibratedAndIsBad) {
  ShadowOracle o = fresh();
  o.good_run = 0;
  // The correlation is good, but a ratio of 6 is outside what calibration accepts, so the count
  // stays at 0 and substitution is not earned.
  for (int i = 0; i < 5; ++i) fm_shadow_decide(o, 0.9f, 6.0f);
  EXPECT_FALSE(o.calibrated);
  EXPECT_EQ(o.cal_count, 0u);
  EXPECT_FALSE(o.substituting);
}

TEST(ShadowOracle, SustainedMismatchDegradesAndDoublesTheCapacity) {
  ShadowOracle o = fresh();
  // Skips the calibration phase so that the windows below are judged at once.
  o.calibrated = true;
  fm_shadow_decide(o, 0.9f, 1.0f);
  ASSERT_TRUE(o.substituting);
  const struct {
    bool good;
    int32_t net_bad;
  } steps[] = {{false, 1}, {true, 0}, {false, 1}, {false, 2}};
  // A bad window adds one and a good one takes one away, so an isolated mismatch is forgiven: 1,
  // 0, 1, 2.
  for (const auto& s : steps) {
    fm_shadow_decide(o, s.good ? 0.9f : 0.1f, 1.0f);
    EXPECT_EQ(o.net_bad, s.net_bad);
  }
  EXPECT_TRUE(o.substituting);
  // The third net bad window ends substitution and raises the capacity from 1 to 2.
  fm_shadow_decide(o, 0.1f, 1.0f);
  EXPECT_FALSE(o.substituting);
  EXPECT_EQ(o.capacity, 2u);
  EXPECT_STREQ(o.degrade_text,
               "shadow/canon correlation 0.10, level ratio 1.00 (driver variant or unsupported feature)");
  // Two good windows in a row are now needed.
  fm_shadow_decide(o, 0.9f, 1.0f);
  EXPECT_FALSE(o.substituting);
  fm_shadow_decide(o, 0.9f, 1.0f);
  EXPECT_TRUE(o.substituting);
}

TEST(ShadowSubstitute, SubstitutedFramesSaturateAndTheBufferEmpties) {
  fm_shadow_init();
  FmShadow& s = g_fm_shadow;
  // Both flags are set by hand to reach the substitution without earning it through the oracle.
  s.shadow_armed = true;
  s.oracle.substituting = true;
  s.samples[0] = 40000.0f;
  s.samples[1] = -123.9f;
  // One frame is two interleaved floats in 16-bit units, so the request for two frames below finds
  // a shadow for the first alone.
  s.shadow_count = 1;
  int16_t out[4] = {5, 6, 7, 8};
  fm_shadow_substitute(out, 2);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -123);
  EXPECT_EQ(out[2], 7);  // beyond the shadow's frames the canon stays
  EXPECT_EQ(s.shadow_count, 0u);
  // The shadow is global; disarming and initialising it keeps this state out of later tests.
  s.shadow_armed = false;
  fm_shadow_init();
}

TEST(ShadowRun, SteadyToneEarnsSubstitution) {
  // Set before audio_reset, after which the shadow is expected to be armed.
  setenv("GENESIS_AUDIO_SHADOW", "1", 1);
  g_audio_events.head = g_audio_events.tail = 0;
  audio_reset();
  ASSERT_TRUE(g_fm_shadow.shadow_armed);
  const uint8_t setup[][2] = {{0xB0, 0x07}, {0xB4, 0xC0}, {0x30, 0x01}, {0x40, 0x00},
                              {0x50, 0x1F}, {0xA4, 0x22}, {0xA0, 0x69}, {0x28, 0xF0}};
  for (const auto& w : setup) {
    // Both writes of a pair share a cycle, and ties keep their queue order, so the address stays
    // ahead of its data.
    audio_event_push(1000, 0, w[0]);
    audio_event_push(1000, 1, w[1]);
  }
  static int16_t fm[4096 * 2], psg[16384];
  uint64_t n_fm = 0;
  int peak = 0;
  for (int t = 0; t < 160; ++t) {
    audio_render_frame(fm, 4096, &n_fm, psg, 16384, nullptr);
    // The peak is taken from the last nine ticks, late enough for the output to be the substituted
    // tone.
    if (t > 150)
      for (uint64_t i = 0; i < n_fm * 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(fm[i])));
  }
  EXPECT_TRUE(g_fm_shadow.oracle.substituting);
  EXPECT_GT(peak, 1000);
  // Shadow frames must be used up within their tick; leftovers would shift the shadow against the
  // canon.
  EXPECT_EQ(g_fm_shadow.shadow_count, 0u);
}

// FNV-1a over every FM and PSG sample of a run of ticks with a keyed channel and a PSG tone.
uint64_t run_hash(int ticks) {
  // Emptying the queue and resetting gives both runs the same starting point, without which their
  // hashes could not be compared.
  g_audio_events.head = g_audio_events.tail = 0;
  audio_reset();
  const uint8_t setup[][2] = {{0xB0, 0x07}, {0xB4, 0xC0}, {0x30, 0x01}, {0x40, 0x00},
                              {0x50, 0x1F}, {0xA4, 0x22}, {0xA0, 0x69}, {0x28, 0xF0}};
  for (const auto& w : setup) {
    audio_event_push(500, 0, w[0]);
    audio_event_push(500, 1, w[1]);
  }
  audio_event_push(700, 4, 0x90);
  static int16_t fm[4096 * 2], psg[16384];
  uint64_t h = 0xcbf29ce484222325ull;
  for (int t = 0; t < ticks; ++t) {
    audio_event_push(400000, 0, 0xA0);
    // The value cycles through 0x60 to 0x6F, one per tick, so the tone keeps changing and a replay
    // that is late or out of order alters the hash.
    audio_event_push(400000, 1, static_cast<uint8_t>(0x60 + (t & 15)));
    uint64_t n_fm = 0, n_psg = 0;
    audio_render_frame(fm, 4096, &n_fm, psg, 16384, &n_psg);
    auto feed = [&](const int16_t* p, uint64_t n) {
      for (uint64_t i = 0; i < n; ++i) {
        // Going through uint16_t keeps a negative sample from being sign-extended over the upper
        // bits of the hash.
        h ^= static_cast<uint16_t>(p[i]);
        h *= 0x100000001b3ull;
      }
    };
    feed(fm, n_fm * 2);
    feed(psg, n_psg);
  }
  return h;
}

TEST(ShadowRun, ReplayOnTheWorkerMatchesTheInlineReplay) {
  setenv("GENESIS_AUDIO_SHADOW", "1", 1);
  const uint64_t inline_hash = run_hash(90);
  // Confirms that substitution was reached within 90 ticks, so the hash covers shadow output and
  // not just the canon.
  EXPECT_TRUE(g_fm_shadow.oracle.substituting);
  EngineWork* w = engine_work_start();
  if (!w) GTEST_SKIP() << "no worker on this machine";
  // From here on the replay is handed to the worker through this hook.
  g_engine_shadow = {w, engine_work_split};
  const uint64_t before = engine_work_completed(w);
  const uint64_t worker_hash = run_hash(90);
  // One finished job per tick proves that the worker did the replays; equal hashes alone would
  // also result from an inline run.
  EXPECT_EQ(engine_work_completed(w) - before, 90u);
  // The hook is cleared before the worker stops, so that later rendering can't hand work to a
  // worker that is gone.
  g_engine_shadow = {nullptr, nullptr};
  engine_work_stop(w);
  EXPECT_EQ(worker_hash, inline_hash);
}

}  // namespace
