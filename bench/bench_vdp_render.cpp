// Lines rendered per second: a busy H40 line (both planes, window, 20 sprites) and lighter lines for scale; and
// the test cartridge's frames, their lines rendered and delivered to the frame sink.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/hd_cart.h"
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

// The VDP state after one frame of each of the cartridge's eight phases (its 17th frame), with the line palette.
struct CartFrame {
  std::unique_ptr<VdpState> vdp;
  std::vector<uint32_t> palette;
};
const std::vector<CartFrame>& cart_frames() {
  static std::vector<CartFrame> frames;
  if (!frames.empty() || game_start(TRELVANE_CART, 0).empty()) return frames;
  for (uint32_t f = 1; f <= 8 * 64; ++f) {
    hd_cart_tick();
    if (f % 64 != 17) continue;
    CartFrame c{std::make_unique<VdpState>(), {}};
    *c.vdp = g_machine.vdp;
    c.palette.assign(g_vdp_side.line_palette, g_vdp_side.line_palette + 256);
    frames.push_back(std::move(c));
  }
  game_stop();
  return frames;
}

// The active lines of the eight frames (or of phase state.range(0) alone), each as the frame loop renders it: into
// the index buffer, then into the frame buffer through the sink.
void BM_CartFrameLines(benchmark::State& state) {
  const std::vector<CartFrame>& all = cart_frames();
  const int64_t phase = state.range(0);
  std::vector<const CartFrame*> frames;
  for (size_t i = 0; i < all.size(); ++i)
    if (phase < 0 || static_cast<int64_t>(i) == phase) frames.push_back(&all[i]);
  if (frames.empty()) {
    state.SkipWithError("no cartridge");
    return;
  }
  uint8_t out[kVdpLineMax];
  uint32_t run = 1;
  for (auto _ : state) {
    for (const CartFrame* c : frames) {
      g_vdp_lines_run = run++;
      const uint32_t lines = vdp_active_lines(*c->vdp);
      for (uint32_t line = 0; line < lines; ++line) {
        const uint32_t n = vdp_render_line(c->vdp.get(), line, out);
        present_sink_line_indexed(nullptr, line, out, n, c->palette.data());
      }
    }
  }
  g_vdp_lines_run = 0;
  state.counters["us_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * frames.size()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_CartFrameLines)->DenseRange(-1, 7);
BENCHMARK(BM_BusyLine);
BENCHMARK(BM_BusyLineShadowHighlight);
BENCHMARK(BM_PlanesOnlyFullVscroll);
BENCHMARK(BM_PlanesWindowPerColumn);
BENCHMARK_MAIN();
