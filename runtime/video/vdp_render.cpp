// Line renderer: scroll set-up of one line, plane and window runs, sprites, and composition by priority.
#include "video/vdp_render.h"

#include <array>
#include <cstring>
#include "base/base.h"

uint32_t vdp_plane_b_diagnostic;
const VdpHdRecorder* vdp_hd_recorder;
bool vdp_hd_line_recording;

namespace {

alignas(8) uint8_t g_plane_a[kVdpLineMax + kVdpLineSlack];
alignas(8) uint8_t g_plane_b[kVdpLineMax + kVdpLineSlack];

// reg 16 size codes to cells: 0 = 32, 1 = 64, 2 = 32 (invalid), 3 = 128
constexpr std::array<uint32_t, 4> kPlaneCells = {32, 64, 32, 128};

inline uint32_t vram16_wrap(const VdpState* v, uint32_t a) {
  return static_cast<uint32_t>(v->vram[a & 0xFFFF]) << 8 | v->vram[(a + 1) & 0xFFFF];
}

// One pixel by the precedence and shadow/highlight rules; the reference for the word-wide path.
inline uint8_t compose_pixel(uint8_t a, uint8_t b, const VdpSpriteBuffers* s, uint32_t x, uint8_t backdrop, bool sh) {
  const bool a_hi = (a & 0xC0) == 0xC0, b_hi = (b & 0xC0) == 0xC0;
  const bool so = s->opaque[x], sp = s->priority[x];
  uint8_t c;
  if (so && sp)
    c = s->colour[x];
  else if (a_hi)
    c = a & 0x3F;
  else if (b_hi)
    c = b & 0x3F;
  else if (so)
    c = s->colour[x];
  else if (a & kPixOpaque)
    c = a & 0x3F;
  else if (b & kPixOpaque)
    c = b & 0x3F;
  else
    c = backdrop;
  if (!sh) return c;
  const bool p = (a | b) & kPixPriority;  // transparent priority pixels count too
  if (s->taken[x] && (sp || !(a_hi || b_hi))) {
    if (s->shadow_op[x]) return c + 64;
    if (s->highlight_op[x]) return p ? c + 128 : c;
    return (!p && !sp && (s->colour[x] & 15) != 14) ? c + 64 : c;
  }
  return p ? c : c + 64;
}

// Sixteen pixel bytes per operation (SSE2 on x86-64, NEON elsewhere; plain words where neither exists), or
// thirty-two where the processor has AVX2. The helpers are always inlined, so they take the caller's target.
using V16 = uint8_t __attribute__((vector_size(16)));
using V32 = uint8_t __attribute__((vector_size(32)));
using V64 = uint8_t __attribute__((vector_size(64)));
// 32-byte vectors cross only always-inlined helpers: no call uses the vector ABI. gcc still warns of its change
// for a returned vector (off for the whole file here) and notes it for a vector parameter whatever the pragma says,
// so the helpers take vectors by reference.
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename V>
[[gnu::always_inline]] inline V vload(const uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
[[gnu::always_inline]] inline V splat(uint8_t b) {
  V v;
  std::memset(&v, b, sizeof v);  // one broadcast (V{} + b is built a byte at a time)
  return v;
}
// Lanes of 0/1 to lanes of $00/$FF.
template <typename V>
[[gnu::always_inline]] inline V lane_mask(const V& ones) {
  return -ones;
}
template <typename V>
[[gnu::always_inline]] inline V bit_mask(const V& x, uint8_t bit) {
  return reinterpret_cast<V>((x & bit) != 0);
}
template <typename V>
[[gnu::always_inline]] inline V pick(const V& mask, const V& x, const V& y) {
  return y ^ ((x ^ y) & mask);
}

// kSprites false: the sprite buffers are empty over the run and are not read. end - begin is a multiple of
// sizeof(V).
template <typename V, bool kShadowHl, bool kSprites>
[[gnu::always_inline]] inline void compose_lanes(uint8_t* dst, const uint8_t* pa, const uint8_t* pb,
                                                 const VdpSpriteBuffers* s, uint32_t begin, uint32_t end,
                                                 uint8_t backdrop) {
  const V bd = splat<V>(backdrop);
  for (uint32_t i = begin; i < end; i += sizeof(V)) {
    const V a = vload<V>(pa + i), b = vload<V>(pb + i);
    const V a_op = bit_mask(a, 0x40), a_pr = bit_mask(a, 0x80);
    const V b_op = bit_mask(b, 0x40), b_pr = bit_mask(b, 0x80);
    const V a_hi = a_op & a_pr, b_hi = b_op & b_pr;
    const V ac = a & 0x3F, bc = b & 0x3F;
    // Lowest precedence first; each later pick overrides.
    V c = pick(b_op, bc, bd);
    c = pick(a_op, ac, c);
    V sc{}, so{}, sp{};
    if constexpr (kSprites) {
      sc = vload<V>(s->colour + i);
      so = lane_mask(vload<V>(s->opaque + i));
      sp = lane_mask(vload<V>(s->priority + i));
      c = pick(so, sc, c);
    }
    c = pick(b_hi, bc, c);
    c = pick(a_hi, ac, c);
    if constexpr (kSprites) c = pick(so & sp, sc, c);
    if constexpr (kShadowHl) {
      const V p = a_pr | b_pr;
      if constexpr (kSprites) {
        const V taken = lane_mask(vload<V>(s->taken + i));
        const V shadow_op = lane_mask(vload<V>(s->shadow_op + i));
        const V highlight_op = lane_mask(vload<V>(s->highlight_op + i));
        const V wins = taken & (sp | ~(a_hi | b_hi));
        const V not14 = reinterpret_cast<V>((sc & 0x0F) != 0x0E);
        const V sprite_level = ~p & ~sp & not14 & 0x40;
        const V win_level = pick(shadow_op, splat<V>(0x40), pick(highlight_op, p & 0x80, sprite_level));
        c |= pick(wins, win_level, ~p & 0x40);
      } else {
        c |= ~p & 0x40;
      }
    }
    std::memcpy(dst + i, &c, sizeof c);
  }
}

#if defined(__x86_64__)
template <bool kShadowHl, bool kSprites>
[[gnu::target("avx2")]] void compose_run_avx2(uint8_t* dst, const uint8_t* pa, const uint8_t* pb,
                                              const VdpSpriteBuffers* s, uint32_t begin, uint32_t end,
                                              uint8_t backdrop) {
  compose_lanes<V32, kShadowHl, kSprites>(dst, pa, pb, s, begin, end, backdrop);
}
template <bool kShadowHl, bool kSprites>
[[gnu::target("avx512f,avx512bw")]] void compose_run_avx512(uint8_t* dst, const uint8_t* pa, const uint8_t* pb,
                                                            const VdpSpriteBuffers* s, uint32_t begin, uint32_t end,
                                                            uint8_t backdrop) {
  compose_lanes<V64, kShadowHl, kSprites>(dst, pa, pb, s, begin, end, backdrop);
}
// A whole line in one call: the sprite columns [lo, hi) by the full rules, the rest without the sprite buffers.
// lo, hi and body are multiples of 64.
template <bool kShadowHl>
[[gnu::target("avx512f,avx512bw")]] void compose_line_avx512(uint8_t* dst, const uint8_t* pa, const uint8_t* pb,
                                                             const VdpSpriteBuffers* s, uint32_t lo, uint32_t hi,
                                                             uint32_t body, uint8_t backdrop) {
  compose_lanes<V64, kShadowHl, false>(dst, pa, pb, s, 0, lo, backdrop);
  compose_lanes<V64, kShadowHl, true>(dst, pa, pb, s, lo, hi, backdrop);
  compose_lanes<V64, kShadowHl, false>(dst, pa, pb, s, hi, body, backdrop);
}
#endif

// end - begin is a multiple of 16.
template <bool kShadowHl, bool kSprites>
void compose_run(uint8_t* dst, const uint8_t* pa, const uint8_t* pb, const VdpSpriteBuffers* s, uint32_t begin,
                 uint32_t end, uint8_t backdrop) {
#if defined(__x86_64__)
  if (cpu_has_avx512bw()) {
    const uint32_t wide = begin + ((end - begin) & ~63u);
    if (wide != begin) compose_run_avx512<kShadowHl, kSprites>(dst, pa, pb, s, begin, wide, backdrop);
    begin = wide;
  }
  if (cpu_has_avx2()) {
    const uint32_t wide = begin + ((end - begin) & ~31u);
    if (wide != begin) compose_run_avx2<kShadowHl, kSprites>(dst, pa, pb, s, begin, wide, backdrop);
    begin = wide;
  }
#endif
  compose_lanes<V16, kShadowHl, kSprites>(dst, pa, pb, s, begin, end, backdrop);
}

template <bool kSprites>
void compose_run_sh(uint8_t* dst, const uint8_t* pa, const uint8_t* pb, const VdpSpriteBuffers* s, uint32_t begin,
                    uint32_t end, uint8_t backdrop, bool sh) {
  if (sh)
    compose_run<true, kSprites>(dst, pa, pb, s, begin, end, backdrop);
  else
    compose_run<false, kSprites>(dst, pa, pb, s, begin, end, backdrop);
}

// Plane B wrap marker: dark column where plane B's horizontal position wraps.
void plane_b_marker(uint8_t* dst, uint32_t width, uint32_t hscroll_b, uint32_t width_mask) {
  for (uint32_t x = 0; x < width; ++x)
    if (((x - hscroll_b) & width_mask) == 0) dst[x] = static_cast<uint8_t>((dst[x] & 0x3F) + 64);
}

}  // namespace

void vdp_compose_swar(uint8_t* dst, const uint8_t* plane_a, const uint8_t* plane_b, const VdpSpriteBuffers* spr,
                      uint32_t count, uint8_t backdrop, bool sh) {
  const uint32_t body = count & ~15u;
  compose_run_sh<true>(dst, plane_a, plane_b, spr, 0, body, backdrop, sh);
  for (uint32_t x = body; x < count; ++x) dst[x] = compose_pixel(plane_a[x], plane_b[x], spr, x, backdrop, sh);
}

uint32_t vdp_render_line(VdpState* vdp, uint32_t line, uint8_t* index_buffer) {
  const VdpState& v = *vdp;
  const bool h40 = vdp_h40(v);
  const uint32_t width = vdp_width(v);
  const bool interlace = vdp_interlace_double(v);
  const uint32_t scan = interlace ? line / 2 : line;  // for H-scroll and the window's vertical split
  const uint8_t backdrop = vdp_backdrop(v);
  const bool display = vdp_display_enabled(v);
  const bool sh = vdp_shadow_highlight(v);
  const VdpHdRecorder* hd = vdp_hd_recorder;
  vdp_hd_line_recording =
      hd && hd->begin_line && hd->begin_line(vdp, line, width, 0, width, backdrop, backdrop, display, sh) != 0;

  if (!display) {
    std::memset(index_buffer, backdrop, width);
    if (hd && hd->end_line) hd->end_line();
    vdp_hd_line_recording = false;
    return width;
  }

  // Geometry: plane sizes and name tables.
  const uint32_t w_cells = kPlaneCells[vdp_plane_width_code(v)];
  const uint32_t h_cells = kPlaneCells[vdp_plane_height_code(v)];
  const uint32_t a_base = vdp_plane_a_base(v);
  const uint32_t b_base = vdp_plane_b_base(v);
  const uint32_t win_base = vdp_window_base(v);
  const uint32_t win_cells = h40 ? 64 : 32;

  // H-scroll: whole screen, per 8-line cell, or per line.
  const uint32_t hs_base = vdp_hscroll_base(v);
  const uint32_t hs_mode = vdp_hscroll_mode(v);
  const uint32_t hs_line = hs_mode == 0 ? 0 : hs_mode == 2 ? (scan & ~7u) : scan;
  const uint32_t hs_a = vram16_wrap(vdp, hs_base + 4 * hs_line) & 0x3FF;
  const uint32_t hs_b = vram16_wrap(vdp, hs_base + 4 * (vdp_plane_b_diagnostic ? 0 : hs_line) + 2) & 0x3FF;
  const uint32_t vs_mask = interlace ? 0x7FF : 0x3FF;

  uint32_t win_begin, win_end;
  vdp_window_columns(vdp, scan, width, &win_begin, &win_end);

  const VdpSpriteSpan spr = vdp_sprite_line(vdp, line, width, 0);
  if (vdp_hd_line_recording && hd->line_scroll) hd->line_scroll(vdp_plane_b_diagnostic != 0, hs_b, w_cells * 8 - 1);

  auto fetch_a = [&](uint32_t x, uint32_t n, uint32_t vs) {
    vdp_plane_row(vdp, g_plane_a + x, n, a_base, w_cells, h_cells, x - hs_a, (vs & vs_mask) + line, interlace, 0, x);
  };
  auto fetch_window = [&](uint32_t x, uint32_t n) {
    vdp_plane_row(vdp, g_plane_a + x, n, win_base, win_cells, h_cells, x, line, interlace, 0, x);
  };
  auto fetch_b = [&](uint32_t x, uint32_t n, uint32_t vs) {
    vdp_plane_row(vdp, g_plane_b + x, n, b_base, w_cells, h_cells, x - hs_b, (vs & vs_mask) + line, interlace, 1, x);
  };

  if (!vdp_vscroll_columns(v)) {
    // One V-scroll for the line: each layer is fetched in at most three runs.
    const uint32_t vs_a = vdp->vsram[0], vs_b = vdp->vsram[1];
    if (win_begin > 0) fetch_a(0, win_begin, vs_a);
    if (win_end > win_begin) fetch_window(win_begin, win_end - win_begin);
    if (win_end < width) fetch_a(win_end, width - win_end, vs_a);
    fetch_b(0, width, vs_b);
  } else {
    // V-scroll per 16-pixel column; the window takes whole columns (those from win_begin to before win_end).
    const uint32_t columns = width / 16;
    uint32_t vs_a[kVdpLineMax / 16], vs_b[kVdpLineMax / 16];
    for (uint32_t col = 0; col < columns; ++col) {
      vs_a[col] = (vdp->vsram[(2 * col) % 40] & vs_mask) + line;
      vs_b[col] = (vdp->vsram[(2 * col + 1) % 40] & vs_mask) + line;
    }
    uint32_t win_lo = (win_begin + 15) / 16, win_hi = (win_end + 15) / 16;
    if (win_hi > columns) win_hi = columns;
    if (win_lo > win_hi) win_lo = win_hi;
    vdp_plane_columns(vdp, g_plane_a, 0, win_lo, a_base, w_cells, h_cells, 0 - hs_a, vs_a, interlace, 0);
    if (win_lo < win_hi) fetch_window(16 * win_lo, 16 * (win_hi - win_lo));
    vdp_plane_columns(vdp, g_plane_a, win_hi, columns, a_base, w_cells, h_cells, 0 - hs_a, vs_a, interlace, 0);
    vdp_plane_columns(vdp, g_plane_b, 0, columns, b_base, w_cells, h_cells, 0 - hs_b, vs_b, interlace, 1);
  }

  if (vdp_plane_b_diagnostic) {
    for (uint32_t x = 0; x < width; ++x)
      index_buffer[x] = compose_pixel(g_plane_a[x], g_plane_b[x], &vdp_sprite_buffers, x, backdrop, sh);
    plane_b_marker(index_buffer, width, hs_b, w_cells * 8 - 1);
  } else {
    // Sprite-free columns skip the sprite buffers; the rest takes the full rules. The sprite columns are rounded
    // out to 64 (the widest step; the buffers are empty around them), so 256 and 320 wide lines take whole steps.
    const uint32_t body = width & ~15u;
    const uint32_t lo_sprites = spr.begin < spr.end ? spr.begin & ~63u : body;
    uint32_t hi = spr.begin < spr.end && spr.end < body ? (spr.end + 63) & ~63u : body;
    if (hi > body) hi = body;
    const uint32_t lo = lo_sprites < hi ? lo_sprites : hi;
    const VdpSpriteBuffers* sb = &vdp_sprite_buffers;
#if defined(__x86_64__)
    if (body % 64 == 0 && cpu_has_avx512bw()) {
      if (sh)
        compose_line_avx512<true>(index_buffer, g_plane_a, g_plane_b, sb, lo, hi, body, backdrop);
      else
        compose_line_avx512<false>(index_buffer, g_plane_a, g_plane_b, sb, lo, hi, body, backdrop);
    } else
#endif
    {
      compose_run_sh<false>(index_buffer, g_plane_a, g_plane_b, sb, 0, lo, backdrop, sh);
      compose_run_sh<true>(index_buffer, g_plane_a, g_plane_b, sb, lo, hi, backdrop, sh);
      compose_run_sh<false>(index_buffer, g_plane_a, g_plane_b, sb, hi, body, backdrop, sh);
    }
    for (uint32_t x = body; x < width; ++x)
      index_buffer[x] = compose_pixel(g_plane_a[x], g_plane_b[x], sb, x, backdrop, sh);
  }

  if (hd && hd->end_line) hd->end_line();
  vdp_hd_line_recording = false;
  return width;
}
