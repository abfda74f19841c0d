// Cost of the sound path per tick: synthesis of one audio frame, mixing into the bridge, and one device pull.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "sound/audio_events.h"
#include "sound/audio_synth.h"
#include "sound/fm_stage.h"
#include "sound/rate_bridge.h"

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
  rab_free(&s);
}
BENCHMARK(BM_BridgePull);

}  // namespace

BENCHMARK_MAIN();
