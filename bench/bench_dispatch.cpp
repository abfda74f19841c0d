// Dispatch throughput: table search over a game-sized table, tail-call rounds and computed calls.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/exec/dispatch.h"
#include "core/exec/floor.h"
#include "core/m68k/cpu_state.h"

namespace {

uint64_t g_calls;
uint32_t g_left;

void leaf() { ++g_calls; }
void self_tail() {
  ++g_calls;
  if (g_left && --g_left) dispatch_tail_call(0x000400, self_tail);
}

// 358 rows like the game's: ROM entries spread over $00020C-$02267E, then 17 sign-extended RAM slots.
std::vector<DispatchEntry> make_table() {
  std::vector<DispatchEntry> rows;
  for (uint32_t i = 0; i < 341; ++i) rows.push_back({0x00020C + i * 0x19C, leaf});
  rows[1] = {0x000400, self_tail};
  for (uint32_t i = 0; i < 17; ++i) rows.push_back({0xFFFFFA70 + i * 6 * 4, nullptr});
  return rows;
}

const std::vector<DispatchEntry>& table() {
  static const std::vector<DispatchEntry> rows = make_table();
  dispatch_set_table(rows.data(), rows.size());
  return rows;
}

void BM_TableSearch(benchmark::State& state) {
  const auto& rows = table();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dispatch_find(rows[i].address));
    i = (i + 97) % 341;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableSearch);

void BM_CallByAddress(benchmark::State& state) {
  const auto& rows = table();
  size_t i = 2;
  for (auto _ : state) {
    call_by_address(rows[i].address);
    i = i % 340 + 2;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallByAddress);

void BM_TailCallRounds(benchmark::State& state) {
  table();
  for (auto _ : state) {
    g_left = 100000;
    g_sched.frame_counter++;
    call_by_address(0x000400);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_TailCallRounds);

// A miss the floor runs as a capsule each time: MOVEQ #1,D0; RTS (snapshot of registers and work RAM included).
void BM_FloorCapsule(benchmark::State& state) {
  table();
  floor_set_image_size(0x40000);
  g_rom_area[0x000300] = 0x70;
  g_rom_area[0x000301] = 0x01;
  g_rom_area[0x000302] = 0x4E;
  g_rom_area[0x000303] = 0x75;
  g_cpu.a[7] = 0xFFFDFC;
  g_work_ram[0xFDFE] = 0x02;
  g_work_ram[0xFDFF] = 0x80;
  for (auto _ : state) call_by_address(0x000300);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorCapsule);

}  // namespace

BENCHMARK_MAIN();
