// Per-tick synthesis: write ordering, the carry into the next tick, output counts and replay timing.
#include <gtest/gtest.h>

#include <vector>

#include "sound/audio_events.h"
#include "sound/audio_synth.h"
#include "sound/fm_stage.h"

namespace {

int16_t g_fm[4096 * 2];
int16_t g_psg[16384];

struct Render {
  uint64_t fm = 0, psg = 0;
};

Render render() {
  Render r;
  audio_render_frame(g_fm, 4096, &r.fm, g_psg, 16384, &r.psg);
  return r;
}

std::vector<AudioEvent> ring_contents() {
  std::vector<AudioEvent> v;
  for (uint64_t i = g_audio_events.tail; i != g_audio_events.head; i = (i + 1) & (kAudioRingSize - 1))
    v.push_back(g_audio_events.entries[i]);
  return v;
}

class AudioSynth : public ::testing::Test {
 protected:
  void SetUp() override {
    g_audio_events.head = g_audio_events.tail = 0;
    audio_reset();
  }
};

std::vector<AudioWorkEvent> work(std::initializer_list<AudioEvent> evs) {
  std::vector<AudioWorkEvent> v;
  uint32_t i = 0;
  for (const AudioEvent& e : evs) v.push_back({e, i++});
  return v;
}

TEST(AudioEventsSort, OrdersByCycleKeepingQueueOrderForTies) {
  struct Case {
    const char* name;
    std::vector<AudioWorkEvent> in;
    bool guard;
    std::vector<uint32_t> order;   // queue indexes after the sort
    std::vector<uint32_t> cycles;  // cycles after the sort
  };
  const std::vector<Case> cases = {
      {"already ordered", work({{10, 4, 1}, {20, 4, 2}, {30, 4, 3}}), true, {0, 1, 2}, {10, 20, 30}},
      {"reversed", work({{30, 4, 1}, {20, 4, 2}, {10, 4, 3}}), true, {2, 1, 0}, {10, 20, 30}},
      {"ties keep queue order",
       work({{50, 4, 1}, {5, 4, 2}, {50, 4, 3}, {5, 4, 4}, {50, 1, 5}}),
       true,
       {1, 3, 0, 2, 4},
       {5, 5, 50, 50, 50}},
      // The address write takes its data write's cycle, so a later PSG write cannot slip in between.
      {"pair guard", work({{100, 0, 0x28}, {300, 4, 9}, {200, 1, 0xF0}}), true, {0, 2, 1}, {200, 200, 300}},
      {"no pair guard", work({{100, 0, 0x28}, {300, 4, 9}, {200, 1, 0xF0}}), false, {0, 2, 1}, {100, 200, 300}},
      // Part II pairs are guarded apart from part I; an address write without data keeps its cycle.
      {"pair guard per part",
       work({{10, 2, 0xB6}, {10, 0, 0x2B}, {40, 3, 0xC0}, {50, 0, 0x22}}),
       true,
       {1, 0, 2, 3},
       {10, 40, 40, 50}},
  };
  for (const Case& c : cases) {
    std::vector<AudioWorkEvent> ev = c.in;
    std::vector<AudioWorkEvent> scratch(ev.size());
    audio_events_sort(ev.data(), scratch.data(), static_cast<uint32_t>(ev.size()), c.guard);
    std::vector<uint32_t> order, cycles;
    for (const auto& e : ev) {
      order.push_back(e.queue_index);
      cycles.push_back(e.ev.cycle);
    }
    EXPECT_EQ(order, c.order) << c.name;
    EXPECT_EQ(cycles, c.cycles) << c.name;
  }
}

TEST(AudioEventsSort, LargeShuffledFrameIsSortedAndStable) {
  std::vector<AudioWorkEvent> ev;
  uint32_t x = 12345;
  for (uint32_t i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    ev.push_back({{(x >> 8) % 700, 4, static_cast<uint8_t>(i)}, i});
  }
  std::vector<AudioWorkEvent> scratch(ev.size());
  audio_events_sort(ev.data(), scratch.data(), static_cast<uint32_t>(ev.size()), true);
  for (size_t i = 1; i < ev.size(); ++i) {
    ASSERT_LE(ev[i - 1].ev.cycle, ev[i].ev.cycle);
    if (ev[i - 1].ev.cycle == ev[i].ev.cycle) {
      ASSERT_LT(ev[i - 1].queue_index, ev[i].queue_index);
    }
  }
}

TEST_F(AudioSynth, WritesPastTheAudioFrameEndMoveToTheNextTick) {
  audio_event_push(895780, 4, 0x9F);  // stays
  audio_event_push(895781, 4, 0xBF);  // -> 1
  audio_event_push(896000, 4, 0xDF);  // -> 220
  render();
  const std::vector<AudioEvent> carried = ring_contents();
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].cycle, 1u);
  EXPECT_EQ(carried[0].value, 0xBF);
  EXPECT_EQ(carried[1].cycle, 220u);
  EXPECT_EQ(carried[1].value, 0xDF);
  render();  // the carried writes are replayed and nothing stays behind
  EXPECT_TRUE(ring_contents().empty());
}

TEST_F(AudioSynth, AnAddressWriteIsNeverLeftWithoutItsDataWrite) {
  // Address at the end of the frame, data beyond it: both move (the address took the data write's cycle).
  audio_event_push(895700, 0, 0x28);
  audio_event_push(895900, 1, 0xF0);
  render();
  std::vector<AudioEvent> carried = ring_contents();
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0].port, 0);
  EXPECT_EQ(carried[0].cycle, 120u);
  EXPECT_EQ(carried[1].port, 1);
  EXPECT_EQ(carried[1].cycle, 120u);
  render();
  // A lone address write at the end of the frame moves to cycle 0 of the next one.
  audio_event_push(1000, 4, 0x9F);
  audio_event_push(5000, 2, 0xB4);
  render();
  carried = ring_contents();
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].port, 2);
  EXPECT_EQ(carried[0].cycle, 0u);
}

TEST_F(AudioSynth, EveryTickRendersOneAudioFrame) {
  uint64_t fm_total = 0;
  for (int t = 0; t < 9; ++t) {
    const Render r = render();
    EXPECT_EQ(r.psg, 3732u) << t;  // 895,780 / 240, the 100-cycle remainder dropped
    EXPECT_TRUE(r.fm == 888u || r.fm == 889u) << r.fm;
    fm_total += r.fm;
  }
  EXPECT_EQ(fm_total, 9ull * 895780 / 1008);  // the FM phase carries its remainder
  EXPECT_LT(g_fm_stage.fm_phase, 1008u);
}

TEST_F(AudioSynth, SmallBuffersLeaveTheRestPending) {
  uint64_t fm = 0, psg = 0;
  audio_render_frame(g_fm, 100, &fm, g_psg, 1000, &psg);
  EXPECT_EQ(fm, 100u);
  EXPECT_EQ(psg, 1000u);
  audio_render_frame(g_fm, 4096, &fm, g_psg, 16384, &psg);
  EXPECT_GT(fm, 888u + 700u);
  EXPECT_EQ(psg, 3732u * 2 - 1000u);
}

// First PSG sample that differs from silence.
int first_sound(const int16_t* s, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if (s[i] != s[0]) return static_cast<int>(i);
  return -1;
}

TEST_F(AudioSynth, WritesAreReplayedAtTheirCycleInTimeOrder) {
  // Queued out of time order: in queue order the tone would start at sample 1,200 and never stop.
  const uint32_t at = 240 * 1000;
  audio_event_push(at + 48000, 4, 0x9F);  // tone 0 off
  audio_event_push(at, 4, 0x90);          // tone 0 attenuation 0
  audio_event_push(at - 4800, 4, 0x8F);   // tone 0 period low bits
  audio_event_push(at - 4800, 4, 0x03);   // tone 0 period high bits
  const Render r = render();
  ASSERT_EQ(r.psg, 3732u);
  const int first = first_sound(g_psg, r.psg);
  EXPECT_GE(first, 999);
  EXPECT_LE(first, 1002);
}

TEST_F(AudioSynth, BypassBeforeAnyOutputTakesEffectAtOnce) {
  audio_set_bypass_filter(true);
  EXPECT_EQ(g_audio_fade.fm_fade_pos, g_audio_fade.fm_fade_len);
  EXPECT_EQ(g_audio_fade.psg_fade_pos, g_audio_fade.psg_fade_len);
  EXPECT_EQ(g_audio_fade.fm_fade_len, 266u);
  EXPECT_EQ(g_audio_fade.psg_fade_len, 1118u);
  render();
  // During play the change blends: one step per output value.
  audio_set_bypass_filter(false);
  EXPECT_EQ(g_audio_fade.psg_fade_pos, 1118u);
  audio_render_frame(g_fm, 4096, nullptr, g_psg, 100, nullptr);
  EXPECT_EQ(g_audio_fade.psg_fade_pos, 1018u);
  audio_set_bypass_filter(false);
  audio_reset();
  EXPECT_EQ(g_audio_fade.psg_fade_pos, 0u);
}

}  // namespace
