// Lines rendered per second: a busy H40 line (both planes, window, 20 sprites) and lighter lines for scale.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "video/vdp_render.h"

namespace {

void put16(VdpState* v, uint32_t a, uint32_t w) {
  v->vram[a & 0xFFFF] = static_cast<uint8_t>(w >> 8);
  v->vram[(a + 1) & 0xFFFF] = static_cast<uint8_t>(w);
}

// Patterns 1-255 of pseudo-random nibbles (about 1 in 8 transparent); 64x32 planes of mixed
// priorities and flips at $C000 and $E000; window at $B000; sprites at $A800; H-scroll at $A400.
void busy_state(VdpState* v, bool per_column_vscroll, bool window, int sprites, bool shadow_hl) {
  std::memset(v, 0, sizeof *v);
  uint32_t seed = 0x12345678;
  auto rnd = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (uint32_t a = 32; a < 256 * 32; ++a) v->vram[a] = static_cast<uint8_t>(rnd());
  uint8_t* r = v->regs;
  r[1] = 0x40;
  r[2] = 0x30;
  r[3] = 0x2C;
  r[4] = 0x07;
  r[5] = 0x54;
  r[7] = 0x01;
  r[11] = per_column_vscroll ? 0x07 : 0x03;  // per-line H-scroll always
  r[12] = static_cast<uint8_t>(0x81 | (shadow_hl ? 0x08 : 0));
  r[13] = 0x29;
  r[16] = 0x01;
  r[17] = window ? 0x05 : 0x00;  // window over the left 80 pixels
  for (uint32_t i = 0; i < 64 * 32; ++i) {
    put16(v, 0xC000 + 2 * i, rnd() & 0xF8FF);
    put16(v, 0xE000 + 2 * i, rnd() & 0xF8FF);
  }
  for (uint32_t i = 0; i < 64 * 32; ++i) put16(v, 0xB000 + 2 * i, rnd() & 0xF8FF);
  for (uint32_t l = 0; l < 224; ++l) {
    put16(v, 0xA400 + 4 * l, (l * 3 + 5) & 0x3FF);
    put16(v, 0xA400 + 4 * l + 2, (l * 7 + 2) & 0x3FF);
  }
  for (uint32_t i = 0; i < 40; ++i) v->vsram[i] = static_cast<uint16_t>(i * 5);
  // Sprites of 2x4 cells over lines 0-31, spread over the line with some overlap.
  for (int i = 0; i < sprites; ++i) {
    const uint32_t a = 0xA800 + 8 * i;
    put16(v, a, 128);
    put16(v, a + 2, 1u << 10 | 3u << 8 | (i + 1 < sprites ? i + 1 : 0));
    put16(v, a + 4, (rnd() & 0xF800) | (1 + i * 8));
    put16(v, a + 6, 128 + 14 * i);
  }
}

void run(benchmark::State& state, bool per_column, bool window, int sprites, bool sh) {
  auto vdp = std::make_unique<VdpState>();
  busy_state(vdp.get(), per_column, window, sprites, sh);
  uint8_t out[kVdpLineMax];
  uint32_t line = 0;
  for (auto _ : state) {
    vdp_render_line(vdp.get(), line, out);
    benchmark::DoNotOptimize(out);
    line = (line + 1) & 31;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BusyLine(benchmark::State& s) { run(s, true, true, 20, false); }
void BM_BusyLineShadowHighlight(benchmark::State& s) { run(s, true, true, 20, true); }
void BM_PlanesOnlyFullVscroll(benchmark::State& s) { run(s, false, false, 0, false); }
void BM_PlanesWindowPerColumn(benchmark::State& s) { run(s, true, true, 0, false); }

}  // namespace

BENCHMARK(BM_BusyLine);
BENCHMARK(BM_BusyLineShadowHighlight);
BENCHMARK(BM_PlanesOnlyFullVscroll);
BENCHMARK(BM_PlanesWindowPerColumn);
BENCHMARK_MAIN();
