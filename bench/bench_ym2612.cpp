// YM2612 throughput: one audio frame of samples (889) per iteration with all six channels keyed, generated
// in 256-sample chunks the way the FM output stage drives the chip; also the per-channel clocking path.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>

#include "sound/fm/ym2612.h"

namespace {

constexpr uint32_t kFrameSamples = 889;  // 53,267 Hz / 59.92 frames
constexpr uint32_t kChunk = Ym2612::kBlock;
constexpr double kFmRate = 7670453.0 / 144.0;

void reg(Ym2612& chip, uint32_t r, uint8_t v) {
  const uint32_t port = (r & 0x100) ? 2 : 0;
  chip.write(port, static_cast<uint8_t>(r));
  chip.write(port + 1, v);
}

// Six keyed channels, one per algorithm 0..5, with feedback, LFO and AM on.
void setup(Ym2612& chip) {
  reg(chip, 0x22, 0x0A);
  for (uint32_t ch = 0; ch < 6; ++ch) {
    const uint32_t base = (ch >= 3 ? 0x100 : 0) + ch % 3;
    reg(chip, base + 0xB0, static_cast<uint8_t>(0x28 | ch));
    reg(chip, base + 0xB4, 0xC0 | 0x11);
    for (uint32_t slot = 0; slot < 4; ++slot) {
      const uint32_t o = base + slot * 4;
      reg(chip, o + 0x30, static_cast<uint8_t>(slot + 1));
      reg(chip, o + 0x40, static_cast<uint8_t>(slot == 3 ? 0 : 20));
      reg(chip, o + 0x50, 0x1F);
      reg(chip, o + 0x60, 0x84);
      reg(chip, o + 0x70, 0x02);
      reg(chip, o + 0x80, 0x26);
    }
    reg(chip, base + 0xA4, static_cast<uint8_t>(0x20 | (ch & 3)));
    reg(chip, base + 0xA0, static_cast<uint8_t>(0x80 + ch * 9));
    reg(chip, 0x28, static_cast<uint8_t>(0xF0 | (ch >= 3 ? ch + 1 : ch)));
  }
}

// One audio frame in chunks, as the FM output stage asks for it.
void generate_frame(Ym2612& chip, Ym2612Frame* buf) {
  for (uint32_t done = 0; done < kFrameSamples;) {
    const uint32_t c = kFrameSamples - done < kChunk ? kFrameSamples - done : kChunk;
    chip.generate(buf, c);
    benchmark::DoNotOptimize(buf[c - 1]);
    done += c;
  }
}

void BM_Ym2612Generate(benchmark::State& state) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  setup(chip);
  Ym2612Frame buf[kChunk];
  uint64_t samples = 0;
  uint8_t fnum = 0;
  for (auto _ : state) {
    generate_frame(chip, buf);
    reg(chip, 0xA0, fnum++);  // one frequency change per frame
    samples += kFrameSamples;
  }
  state.counters["ym2612_samples_per_s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(samples) / kFmRate, benchmark::Counter::kIsRate);
}

// The same six channels with the LFO off (no AM, no PM): the live channels run two at a time.
void BM_Ym2612GenerateNoLfo(benchmark::State& state) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  setup(chip);
  reg(chip, 0x22, 0x00);
  Ym2612Frame buf[kChunk];
  uint64_t samples = 0;
  uint8_t fnum = 0;
  for (auto _ : state) {
    generate_frame(chip, buf);
    reg(chip, 0xA0, fnum++);
    samples += kFrameSamples;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(samples) / kFmRate, benchmark::Counter::kIsRate);
}

// Seconds of thread time for 100 audio frames of the chip.
double frames_seconds(Ym2612& chip, Ym2612Frame* buf) {
  timespec a{}, b{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
  for (int i = 0; i < 100; ++i) generate_frame(chip, buf);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
  return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

// Times chip in the benchmark's iterations and other between them; the counter gives chip's cost as a
// percentage of other's.
void measure_against(benchmark::State& state, Ym2612& chip, Ym2612& other, Ym2612Frame* buf, const char* counter) {
  uint64_t samples = 0;
  double timed = 0, compared = 0;
  for (auto _ : state) {
    timed += frames_seconds(chip, buf);
    state.PauseTiming();
    compared += frames_seconds(other, buf);
    state.ResumeTiming();
    samples += kFrameSamples * 100;
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(samples) / kFmRate, benchmark::Counter::kIsRate);
  state.counters[counter] = compared > 0 ? 100.0 * timed / compared : 0.0;
}

// The same chip with every channel keyed off and released to silence: what an idle chip costs, also as a
// share of the keyed chip's cost measured alternately in the same iterations.
void BM_Ym2612Silent(benchmark::State& state) {
  Ym2612Interface iface;
  Ym2612 chip(iface), keyed(iface);
  setup(chip);
  setup(keyed);
  for (uint32_t ch = 0; ch < 6; ++ch) {
    const uint32_t base = (ch >= 3 ? 0x100 : 0) + ch % 3;
    for (uint32_t slot = 0; slot < 4; ++slot) reg(chip, base + slot * 4 + 0x80, 0x2F);  // fastest release
    reg(chip, 0x28, static_cast<uint8_t>(ch >= 3 ? ch + 1 : ch));
  }
  Ym2612Frame buf[kChunk];
  for (int i = 0; i < 200; ++i) chip.generate(buf, kChunk);
  measure_against(state, chip, keyed, buf, "cost_vs_keyed_pct");
}

// Channel 6 keyed (with feedback) under the enabled DAC, the other channels released: what the unheard
// channel costs against the same chip with the DAC off, where channel 6 is heard.
void BM_Ym2612DacOverKeyedChannel6(benchmark::State& state) {
  Ym2612Interface iface;
  Ym2612 dac(iface), heard(iface);
  for (Ym2612* c : {&dac, &heard}) {
    setup(*c);
    for (uint32_t ch = 0; ch < 5; ++ch) reg(*c, 0x28, static_cast<uint8_t>(ch >= 3 ? ch + 1 : ch));
  }
  reg(dac, 0x2B, 0x80);
  Ym2612Frame buf[kChunk];
  measure_against(state, dac, heard, buf, "cost_vs_heard_pct");
}

void BM_Ym2612ClockAndChannels(benchmark::State& state) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  setup(chip);
  uint64_t samples = 0;
  int64_t acc = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
      chip.clock_one();
      for (uint32_t ch = 0; ch < 6; ++ch) acc += chip.channel_output(ch).left;
    }
    samples += kFrameSamples;
  }
  benchmark::DoNotOptimize(acc);
  state.counters["ym2612_samples_per_s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Ym2612Generate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ym2612GenerateNoLfo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ym2612Silent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ym2612DacOverKeyedChannel6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ym2612ClockAndChannels)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
