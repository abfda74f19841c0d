// CPU cost of the HD frame job's span recording: cartridge ticks through the frame sink with the job off and on;
// the difference per tick is what recording costs a frame (with it off the renderer has no recorder at all).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "support/hd_cart.h"
#include "video/hd_job.h"

namespace {

void cart_ticks(benchmark::State& state, bool hd) {
  if (game_start(TRELVANE_CART, 0).empty()) {
    state.SkipWithError("no cartridge");
    return;
  }
  if (hd) {
    hd_job_slots_alloc();
    hd_job_set_enabled(true);
  }
  // Past the start-up, into the scrolling phases.
  for (int i = 0; i < 16; ++i) hd_cart_tick();
  uint64_t spans = 0, published = 0;
  for (auto _ : state) {
    hd_cart_tick();
    if (hd && hd_job_published() >= 0) {
      ++published;
      spans += g_hd_slots[hd_job_published()].span_count;
    }
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (hd) {
    state.counters["published"] = static_cast<double>(published) / static_cast<double>(state.iterations());
    state.counters["spans_per_frame"] = published ? static_cast<double>(spans) / static_cast<double>(published) : 0;
  }
  hd_cart_stop();
}

// Recording's cost measured in one run: ticks in pairs, one with the job on and one off (which one first by the
// Thue-Morse sequence, so that the cartridge's phases and any alternation in its frames fall on both alike); the
// mean of the middle 80 % of the pairs' differences. Load on the machine slows both ticks of a pair alike.
void BM_CartTickHdPaired(benchmark::State& state) {
  if (game_start(TRELVANE_CART, 0).empty()) {
    state.SkipWithError("no cartridge");
    return;
  }
  hd_job_slots_alloc();
  for (int i = 0; i < 16; ++i) hd_cart_tick();
  std::vector<double> differences;
  uint32_t pair = 0;
  for (auto _ : state) {
    const bool on_first = __builtin_parity(pair++) != 0;
    double us[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const bool on = (k == 0) == on_first;
      hd_job_set_enabled(on);
      const auto t0 = std::chrono::steady_clock::now();
      hd_cart_tick();
      us[on] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    differences.push_back(us[1] - us[0]);
  }
  std::sort(differences.begin(), differences.end());
  const size_t cut = differences.size() / 10;
  double sum = 0;
  for (size_t i = cut; i < differences.size() - cut; ++i) sum += differences[i];
  state.counters["recording_us"] = differences.size() > 2 * cut ? sum / static_cast<double>(differences.size() - 2 * cut) : 0;
  hd_cart_stop();
}

void BM_CartTickHdOff(benchmark::State& s) { cart_ticks(s, false); }
void BM_CartTickHdRecording(benchmark::State& s) { cart_ticks(s, true); }

}  // namespace

BENCHMARK(BM_CartTickHdOff)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_CartTickHdRecording)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_CartTickHdPaired)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_MAIN();
