// Host stream throughput against plain buffered writes, and the post/wait round trip of an engine worker.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "base/engine_work.h"
#include "base/host_stream.h"

namespace {

// 32 MiB divides evenly into 8,192 chunks of 4,096 bytes, so both write loops stop at exactly
// kTotal and their byte rates compare directly.
constexpr size_t kTotal = 32u << 20;  // bytes per iteration
constexpr size_t kChunk = 4096;       // a typical audio block

void BM_HostStreamWrite(benchmark::State& state) {
  std::vector<unsigned char> chunk(kChunk, 0x55);
  for (auto _ : state) {
    FILE* f = std::tmpfile();
    HostStream* s = host_stream_open(f);
    for (size_t n = 0; n < kTotal; n += kChunk) host_stream_write(s, chunk.data(), kChunk);
    // The stream was opened on f, so it is closed while f is still open. Creating the file and
    // closing both are timed too, as in the plain version.
    host_stream_close(s);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_HostStreamWrite)->Unit(benchmark::kMillisecond);

void BM_PlainFwrite(benchmark::State& state) {
  std::vector<unsigned char> chunk(kChunk, 0x55);
  for (auto _ : state) {
    FILE* f = std::tmpfile();
    for (size_t n = 0; n < kTotal; n += kChunk) std::fwrite(chunk.data(), 1, kChunk, f);
    // This hands what stdio still buffers to the system; there is no fsync, so the figure does not
    // include waiting for a disk.
    std::fflush(f);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond);

void noop(void*) {}

void BM_EngineWorkRoundTrip(benchmark::State& state) {
  EngineWork* w = engine_work_start();
  if (!w) {
    state.SkipWithError("no worker on this machine");
    return;
  }
  for (auto _ : state) {
    // The job is empty, so only the hand-over is timed, and waiting before the next post keeps at
    // most one job outstanding.
    engine_work_post(w, noop, nullptr);
    engine_work_wait(w);
  }
  engine_work_stop(w);
}
BENCHMARK(BM_EngineWorkRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
