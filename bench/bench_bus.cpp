// Cost of one counted 68000 bus access by region: work RAM, ROM, I/O, VDP data and status ports.
#include <benchmark/benchmark.h>

#include "core/bus/bus.h"
#include "core/bus/machine_state.h"
#include "core/bus/memory_map.h"
#include "core/m68k/cpu_state.h"

namespace {

// The index stays below 1024, so the widest sweep, i * 4 in BM_RomRead32, ends at byte 4,095 and
// the 0xFFFE masks never cut anything off.
constexpr int kBatch = 1024;

void setup() {
  bus_test_flat_memory(nullptr);
  machine_block_reset(g_rom_area, 0);
}

// Each batch clears the access count, as a slice's yield would, so the watchdog never fires.
template <typename F>
void run(benchmark::State& state, F&& access) {
  setup();
  for (auto _ : state) {
    g_sched.bus_accesses = 0;
    for (int i = 0; i < kBatch; ++i) access(static_cast<uint32_t>(i));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  // The plain rate would be accesses per second; kInvert makes it seconds per access, so 2,000,000
  // accesses in 0.01 s give 5e-9, or 5 ns.
  state.counters["ns_per_access"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WorkRamRead16(benchmark::State& s) {
  uint32_t sum = 0;
  run(s, [&](uint32_t i) { sum += m68k_read16(0xFF0000 + (i * 2 & 0xFFFE)); });
  // Using the sum here keeps the compiler from dropping the reads; it is unsigned, so wrapping is
  // harmless.
  benchmark::DoNotOptimize(sum);
}
void BM_WorkRamWrite16(benchmark::State& s) {
  run(s, [](uint32_t i) { m68k_write16(0xFF0000 + (i * 2 & 0xFFFE), static_cast<uint16_t>(i)); });
}
void BM_WorkRamRead8(benchmark::State& s) {
  uint32_t sum = 0;
  run(s, [&](uint32_t i) { sum += m68k_read8(0xFF0000 + i); });
  benchmark::DoNotOptimize(sum);
}
void BM_RomRead16(benchmark::State& s) {
  uint32_t sum = 0;
  run(s, [&](uint32_t i) { sum += m68k_read16(i * 2); });
  benchmark::DoNotOptimize(sum);
}
void BM_RomRead32(benchmark::State& s) {
  uint32_t sum = 0;
  run(s, [&](uint32_t i) { sum += m68k_read32(i * 4); });
  benchmark::DoNotOptimize(sum);
}
void BM_IoPadRead8(benchmark::State& s) {
  uint32_t sum = 0;
  run(s, [&](uint32_t i) { sum += m68k_read8((i & 1) ? 0xA10003 : 0xA10005); });
  benchmark::DoNotOptimize(sum);
}
void BM_IoPadWrite8(benchmark::State& s) {
  // Bit 6 flips on every write, even between batches: one ends on index 1023 (0x40) and the next
  // starts on 0 (0x00).
  run(s, [](uint32_t i) { m68k_write8(0xA10003, (i & 1) ? 0x40 : 0x00); });
}
void BM_VdpDataWrite16(benchmark::State& s) {
  // VDP register 15 gets 2, so a data write moves the address on by one word; the long write then
  // selects a VRAM write at address 0. The timed loop never sets the address again.
  m68k_write16(0xC00004, 0x8F02);
  m68k_write32(0xC00004, 0x40000000);
  run(s, [](uint32_t i) { m68k_write16(0xC00000, static_cast<uint16_t>(i)); });
}
void BM_VdpStatusRead8(benchmark::State& s) {
  uint32_t sum = 0;
  run(s, [&](uint32_t i) { sum += m68k_read8((i & 1) ? 0xC00005 : 0xC00004); });
  benchmark::DoNotOptimize(sum);
}
void BM_RawMapRead16(benchmark::State& s) {
  uint32_t sum = 0;
  // Same addresses as BM_WorkRamRead16 but through bus_read16, so the gap between the two figures
  // is what m68k_read16 adds.
  run(s, [&](uint32_t i) { sum += bus_read16(0xFF0000 + (i * 2 & 0xFFFE)); });
  benchmark::DoNotOptimize(sum);
}

}  // namespace

BENCHMARK(BM_WorkRamRead16);
BENCHMARK(BM_WorkRamWrite16);
BENCHMARK(BM_WorkRamRead8);
BENCHMARK(BM_RomRead16);
BENCHMARK(BM_RomRead32);
BENCHMARK(BM_IoPadRead8);
BENCHMARK(BM_IoPadWrite8);
BENCHMARK(BM_VdpDataWrite16);
BENCHMARK(BM_VdpStatusRead8);
BENCHMARK(BM_RawMapRead16);
BENCHMARK_MAIN();
