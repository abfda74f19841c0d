// PSG throughput: one audio frame (895,780 master cycles) per iteration, run in slices between register writes
// the way the per-frame synthesis drives it, then read out. Prints PSG samples per second per path.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sound/psg/psg_core.h"
#include "sound/psg/psg_device.h"

namespace {

constexpr uint64_t kAudioFrameCycles = 895780;
constexpr int kWritesPerFrame = 16;

int16_t g_filtered[kPsgPlaneSamples];
int16_t g_unfiltered[kPsgPlaneSamples];

enum Mode { kAudible, kMasked, kSilent };

void run_frames(benchmark::State& state, Mode mode) {
  PsgDevice* dev = psg_create(kPsgKindMono, kGenesisMasterClockHz);
  psg_reset(dev);
  if (mode != kSilent) {
    for (uint8_t b : {0x8E, 0x0F, 0x92, 0xA5, 0x08, 0xB4, 0xC9, 0x02, 0xD6, 0xE4, 0xF3}) psg_write(dev, b);
  }
  if (mode == kMasked) dev->ops->set_mask(dev->core, 0x5);
  uint64_t samples = 0;
  uint8_t period = 0;
  for (auto _ : state) {
    for (int w = 0; w < kWritesPerFrame; ++w) {
      psg_run(dev, kAudioFrameCycles / kWritesPerFrame);
      // A period change on tone 1 (or a silent volume write) between slices.
      psg_write(dev, mode == kSilent ? 0x9F : static_cast<uint8_t>(0xA0 | (period++ & 15)));
    }
    psg_run(dev, kAudioFrameCycles % kWritesPerFrame);
    psg_drop_residual(dev);
    const uint64_t n = psg_read(dev, g_filtered, g_unfiltered, psg_available(dev));
    samples += n;
    benchmark::DoNotOptimize(g_filtered[n / 2]);
  }
  state.counters["psg_samples_per_s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(samples) / psg_sample_rate(dev), benchmark::Counter::kIsRate);
  dev->ops->destroy(dev->core);
  delete dev;
}

void BM_PsgAudible(benchmark::State& s) { run_frames(s, kAudible); }
void BM_PsgMasked(benchmark::State& s) { run_frames(s, kMasked); }
void BM_PsgSilent(benchmark::State& s) { run_frames(s, kSilent); }

}  // namespace

BENCHMARK(BM_PsgAudible)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PsgMasked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PsgSilent)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
