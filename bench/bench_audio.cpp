// Cost of the sound path per tick: synthesis of one audio frame, mixing into the bridge, and one device pull;
// and the cartridge's own music through the played chip alone and through the whole path, against console time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/machine_hooks.h"
#include "sound/audio_delivery.h"
#include "sound/audio_device.h"
#include "sound/audio_events.h"
#include "sound/audio_synth.h"
#include "sound/fm_stage.h"
#include "sound/rate_bridge.h"
#include "support/game_fixture_util.h"

namespace {

int16_t g_fm[4096 * 2];
int16_t g_psg[16384];

// A keyed FM channel and a PSG tone, so both chips do real work.
void start_tones() {
  const uint8_t setup[][2] = {{0xB0, 0x07}, {0xB4, 0xC0}, {0x30, 0x01}, {0x40, 0x00},
                              {0x50, 0x1F}, {0xA4, 0x22}, {0xA0, 0x69}, {0x28, 0xF0}};
  for (const auto& w : setup) {
    audio_event_push(0, 0, w[0]);
    audio_event_push(0, 1, w[1]);
  }
  audio_event_push(0, 4, 0x8F);
  audio_event_push(0, 4, 0x03);
  audio_event_push(0, 4, 0x90);
}

// One tick: 888-889 FM frames and 3,732 PSG samples, with 64 register writes spread over the frame.
void BM_AudioRenderFrame(benchmark::State& state) {
  audio_reset();
  start_tones();
  uint64_t fm = 0, psg = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < 64; ++i) {
      audio_event_push(i * 13000, 0, 0xA0);
      audio_event_push(i * 13000, 1, static_cast<uint8_t>(0x40 + i));
    }
    audio_render_frame(g_fm, 4096, &fm, g_psg, 16384, &psg);
    benchmark::DoNotOptimize(g_fm[0]);
  }
  state.counters["ticks_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["fm_samples_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 888.7, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioRenderFrame);

// One 1,024-frame callback at 48 kHz from a bridge kept near its target.
void BM_BridgePull(benchmark::State& state) {
  DrcParams p;
  rab_defaults(&p);
  p.input_rate = 223721;
  p.output_rate = 48000;
  p.preroll_ms = 0;
  DrcState s{};
  rab_init(&s, &p);
  std::vector<float> block(3732 * 2);
  for (size_t i = 0; i < block.size(); ++i) block[i] = 0.3f * static_cast<float>(std::sin(i * 0.01));
  std::vector<int16_t> out(1024 * 2);
  for (int i = 0; i < 4; ++i) rab_push_f32(&s, block.data(), 3732);
  uint64_t pulled = 0;
  for (auto _ : state) {
    if (rab_buffered_ms(&s) < 60) rab_push_f32(&s, block.data(), 3732);
    rab_pull(&s, out.data(), 1024);
    pulled += 1024;
    benchmark::DoNotOptimize(out[0]);
  }
  state.counters["output_frames_per_s"] = benchmark::Counter(static_cast<double>(pulled), benchmark::Counter::kIsRate);
  DrcStats st;
  rab_stats(&s, &st);
  state.counters["conceals"] = static_cast<double>(st.conceal_events);
  rab_free(&s);
}
BENCHMARK(BM_BridgePull);

// The cartridge's sound writes of its first ticks, one list per tick, recorded once from a run of the game.
constexpr uint32_t kCartTicks = 1200;
constexpr double kTicksPerSecond = 59.94005994005994;
std::vector<std::vector<AudioEvent>> g_cart;
void (*g_render)(int16_t*, uint64_t, uint64_t*, int16_t*, uint64_t, uint64_t*);

void record_render(int16_t* fm, uint64_t fm_capacity, uint64_t* fm_count, int16_t* psg, uint64_t psg_capacity,
                   uint64_t* psg_count) {
  const AudioEventRing& r = g_audio_events;
  std::vector<AudioEvent>& tick = g_cart.emplace_back();
  for (uint64_t i = r.tail; i != r.head; i = (i + 1) & (kAudioRingSize - 1))
    tick.push_back(r.entries[i & (kAudioRingSize - 1)]);
  g_render(fm, fm_capacity, fm_count, psg, psg_capacity, psg_count);
}

const std::vector<std::vector<AudioEvent>>& cart_ticks() {
  if (!g_cart.empty()) return g_cart;
  if (game_start(TRELVANE_CART, 1).empty()) return g_cart;
  g_render = g_machine_hooks.audio_render_frame;
  g_machine_hooks.audio_render_frame = record_render;
  for (uint32_t t = 0; t < kCartTicks; ++t) runner_guest_tick(nullptr, nullptr, nullptr);
  g_machine_hooks.audio_render_frame = g_render;
  game_stop();
  return g_cart;
}

void x_realtime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / kTicksPerSecond, benchmark::Counter::kIsRate);
}

// The played chip alone: the FM writes of each tick at their cycles, then the tick's frames taken.
void BM_CartFm(benchmark::State& state) {
  const auto& ticks = cart_ticks();
  if (ticks.empty()) return state.SkipWithError("cartridge not readable");
  fm_init();
  size_t t = 0;
  for (auto _ : state) {
    uint32_t pos = 0;
    for (const AudioEvent& e : ticks[t]) {
      if (e.port == 4) continue;
      if (e.cycle > pos) {
        fm_advance(e.cycle - pos);
        pos = e.cycle;
      }
      fm_write(e.port, e.value);
    }
    fm_advance(kAudioFrameCycles - pos);
    fm_take(g_fm, nullptr, 4096);
    t = (t + 1) % ticks.size();
  }
  x_realtime(state);
}
BENCHMARK(BM_CartFm)->Unit(benchmark::kMicrosecond);

// The whole path: each tick's writes replayed into both chips, the mix and the push into an opened bridge,
// and the device pulls of a tick's worth of 48 kHz output.
void BM_CartSoundPath(benchmark::State& state) {
  const auto& ticks = cart_ticks();
  if (ticks.empty()) return state.SkipWithError("cartridge not readable");
  AudioDevice& d = g_audio_device;
  DrcParams p;
  rab_defaults(&p);
  p.channels = 2;
  p.conceal = 1;
  p.input_rate = kAudioInternalRate;
  p.output_rate = 48000;
  p.preroll_ms = 200;
  rab_init(&d.bridge, &p);
  d.device_open = d.device_running = true;
  audio_reset();
  std::vector<int16_t> out(1024 * 2);
  double due = 0;
  size_t t = 0;
  uint64_t fm = 0, psg = 0;
  for (auto _ : state) {
    for (const AudioEvent& e : ticks[t]) audio_event_push(e.cycle, e.port, e.value);
    audio_render_frame(g_fm, 4096, &fm, g_psg, 16384, &psg);
    audio_deliver_frame(static_cast<uint32_t>(t), true, g_fm, fm, g_psg, psg);
    for (due += 48000 / kTicksPerSecond; due >= 1024; due -= 1024) rab_pull(&d.bridge, out.data(), 1024);
    benchmark::DoNotOptimize(out[0]);
    t = (t + 1) % ticks.size();
  }
  d.device_open = d.device_running = false;
  DrcStats st;
  rab_stats(&d.bridge, &st);
  state.counters["conceals"] = static_cast<double>(st.conceal_events);
  state.counters["underruns"] = static_cast<double>(st.underrun_frames);
  rab_free(&d.bridge);
  x_realtime(state);
}
BENCHMARK(BM_CartSoundPath)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
