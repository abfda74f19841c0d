// Frame buffer and line sink, presentation hand-off, display layout, frame hash and the widescreen request.
#include "video/frame_output.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/base.h"
#include "core/core.h"
#include "video/hd_job.h"
#include "video/vdp_render.h"

namespace {

uint32_t g_pixels[kFrameStride * kFrameMaxLines];
uint32_t g_present_pixels[kFrameStride * kFrameMaxLines];

// Last layout applied to a renderer, and the last size the display trace printed.
struct LayoutMemo {
  SDL_Renderer* renderer;
  int logical_w, logical_h, integer;
  int traced_w, traced_h;
};
LayoutMemo g_layout{nullptr, 0, 0, -1, 0, 0};

bool ranges_overlap(const void* a, uint64_t a_len, const void* b, uint64_t b_len) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + b_len && pb < pa + a_len;
}

void display_trace(SDL_Renderer* r, SDL_Window* w, int lw, int lh) {
  const FrameBuffer& f = g_frame;
  if (!env_present("GENESIS_DISPLAY_TRACE")) return;
  if (f.width == g_layout.traced_w && f.height == g_layout.traced_h) return;
  g_layout.traced_w = f.width;
  g_layout.traced_h = f.height;
  int ow = 0, oh = 0, mw = 0, mh = 0;
  SDL_GetRendererOutputSize(r, &ow, &oh);
  SDL_Rect vp{0, 0, 0, 0};
  SDL_RenderGetViewport(r, &vp);
  if (w) SDL_GetWindowMinimumSize(w, &mw, &mh);
  const int hidpi = w && (SDL_GetWindowFlags(w) & SDL_WINDOW_ALLOW_HIGHDPI) ? 1 : 0;
  std::fprintf(stderr,
               "[display] raw=%dx%d logical=%dx%d output=%dx%d viewport=%d,%d,%d,%d integer=%d minimum=%dx%d "
               "hidpi=%d\n",
               f.width, f.height, lw, lh, ow, oh, vp.x, vp.y, vp.w, vp.h, SDL_RenderGetIntegerScale(r) ? 1 : 0, mw, mh,
               hidpi);
}

// "1", "T", "t", "Y", "y" or a leading "on" in any case.
bool widescreen_switch_on(const char* v) {
  if (!v || !*v) return false;
  if (std::strchr("1TtYy", v[0])) return true;
  return (v[0] == 'o' || v[0] == 'O') && (v[1] == 'n' || v[1] == 'N');
}

}  // namespace

FrameBuffer g_frame{320, 224, static_cast<int32_t>(kFrameStride), g_pixels, g_present_pixels};
VdpLineSink g_frame_sink{nullptr, present_sink_line_argb, present_sink_line_indexed, present_sink_accepts_indexed};
const HdLineHooks g_present_hd_hooks{present_hd_hooks_mode, present_hd_hooks_line, nullptr};
int g_present_interlace_raw;
PresentWidescreen g_present_widescreen{0, 8, 0, 0, 0, 0, 0};

// ---- line sink ----

#if defined(__x86_64__)
namespace {
// 64 colours from the four registers from p: the index's low five bits pick within a pair, bit 5 the pair.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i lookup64(const __m512i* p, __m512i idx) {
  const __m512i lo = _mm512_permutex2var_epi32(p[0], idx, p[1]);
  const __m512i hi = _mm512_permutex2var_epi32(p[2], idx, p[3]);
  return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(idx, _mm512_set1_epi32(32)), lo, hi);
}

// Sixteen pixels a step from the 192 colours (normal, shadow, highlight) held in twelve registers: two table
// lookups and a choice for each intensity, the shadow and highlight ones only in a step that has such an
// index; a step with an index of 192 or above goes one pixel at a time. Returns the pixels done, a multiple of 16.
[[gnu::target("avx512f")]] uint32_t sink_normal_avx512(const uint8_t* in, uint32_t count, const uint32_t* palette,
                                                       uint32_t* out) {
  __m512i p[12];
  for (int i = 0; i < 12; ++i) p[i] = _mm512_loadu_si512(palette + 16 * i);
  const __m512i shadow_bit = _mm512_set1_epi32(64), highlight_bit = _mm512_set1_epi32(128);
  const __m128i beyond = _mm_set1_epi8(static_cast<char>(0xC0));
  uint32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m512i idx = _mm512_maskz_cvtepu8_epi32(0xFFFF, bytes);  // (the unmasked form warns on GCC 12)
    __m512i v = lookup64(p, idx);
    if (!_mm_testz_si128(bytes, beyond)) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, beyond), beyond)) != 0) {
        for (uint32_t k = x; k < x + 16; ++k) out[k] = palette[in[k]];
        continue;
      }
      v = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(idx, shadow_bit), v, lookup64(p + 4, idx));
      v = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(idx, highlight_bit), v, lookup64(p + 8, idx));
    }
    _mm512_storeu_si512(out + x, v);
  }
  return x;
}
}  // namespace
#endif

namespace {
// The frame (frame clock count while its lines ran) whose lines set g_frame.width last.
uint32_t g_width_drawn_frame = UINT32_MAX;
void note_line_width(int32_t count) {
  g_frame.width = count;
  g_width_drawn_frame = g_frame_clock.frame_count;
}
}  // namespace

void present_sink_line_argb(void*, uint32_t line, const uint32_t* pixels, uint32_t count) {
  FrameBuffer& f = g_frame;
  if (line >= kFrameMaxLines) return;
  if (!pixels || count < 1 || count > static_cast<uint32_t>(f.stride)) {
    f.width = 0;
    return;
  }
  std::memcpy(f.pixels + static_cast<size_t>(line) * f.stride, pixels, count * sizeof(uint32_t));
  note_line_width(static_cast<int32_t>(count));
}

void present_sink_line_indexed(void*, uint32_t line, const uint8_t* indices, uint32_t count, const uint32_t* palette) {
  FrameBuffer& f = g_frame;
  if (line >= kFrameMaxLines || count > static_cast<uint32_t>(f.stride)) return;
  uint32_t* row = f.pixels + static_cast<size_t>(line) * f.stride;
  // The rest eight pixels a step, each index loaded on its own (a byte load with zero extension costs no more
  // than taking it out of a wider word).
  const uint8_t* in = indices;
  uint32_t* out = row;
#if defined(__x86_64__)
  if (cpu_has_avx512f()) {
    const uint32_t done = sink_normal_avx512(indices, count, palette, row);
    in += done;
    out += done;
  }
#endif
  const uint8_t* const body_end = in + ((indices + count - in) & ~7);
  for (; in != body_end; in += 8, out += 8) {
    out[0] = palette[in[0]];
    out[1] = palette[in[1]];
    out[2] = palette[in[2]];
    out[3] = palette[in[3]];
    out[4] = palette[in[4]];
    out[5] = palette[in[5]];
    out[6] = palette[in[6]];
    out[7] = palette[in[7]];
  }
  for (; in != indices + count; ++in, ++out) *out = palette[*in];
  note_line_width(static_cast<int32_t>(count));
  if (vdp_hd_recorder) hd_job_line_palette(line, palette);
}

int present_sink_accepts_indexed(void*, uint32_t line, uint32_t count) {
  return line < kFrameMaxLines && count > 0 && count <= static_cast<uint32_t>(g_frame.stride) ? 1 : 0;
}

int present_hd_hooks_mode(void*) { return 0; }

void present_hd_hooks_line(void*, VdpLineRecord* record) {
  // Lines reach the hooks only with a provider installed; without one they pass unchanged.
  vdp_finish_line(record);
  if (present_sink_accepts_indexed(nullptr, record->line, record->len))
    present_sink_line_indexed(nullptr, record->line, record->index_buffer, record->len, g_vdp_side.line_palette);
}

void present_pre_tick_reset() {
  PresentWidescreen& w = g_present_widescreen;
  w.frame_columns = 0;
  w.min_width = 0;
  w.frame_requested = w.requested;
  w.backdrop = w.bars_backdrop;
}

// ---- visible size ----

void present_visible_size(const VdpState& vdp, int32_t* width, int32_t* height) {
  *width = static_cast<int32_t>(vdp_width(vdp));
  int32_t h = static_cast<int32_t>(vdp_active_lines(vdp));
  if (vdp_interlace_double(vdp)) h *= 2;
  *height = h;
}

// The width is the one the frame's lines were drawn at: a width change written after the last active line (in
// VBlank) belongs to the next frame. Without lines from the frame just run, the registers decide.
void present_update_visible_size(const VdpState& vdp) {
  int32_t width = 0;
  present_visible_size(vdp, &width, &g_frame.height);
  if (g_width_drawn_frame + 1 != g_frame_clock.frame_count) g_frame.width = width;
}

// ---- hand-off ----

int present_frame_handoff(PresentDescriptor* desc, uint64_t src_pitch, uint64_t dst_capacity, uint64_t dst_pitch,
                          int copy_demanded, PresentRemapFn remap) {
  const FrameBuffer& f = g_frame;
  if (!desc || !f.pixels || f.width <= 0 || f.height <= 0 || f.stride < f.width ||
      f.height > static_cast<int32_t>(kFrameMaxLines) || f.stride > 0x1FFFFFFF ||
      src_pitch < static_cast<uint64_t>(f.stride) * 4)
    return 0;
  uint64_t src_extent = 0;
  if (__builtin_mul_overflow(src_pitch, uint64_t{kFrameMaxLines}, &src_extent)) return 0;
  if (ranges_overlap(desc, sizeof *desc, f.pixels, src_extent)) return 0;

  if (!copy_demanded && !remap && src_pitch % 4 == 0) {
    *desc = {f.pixels, static_cast<int32_t>(src_pitch), 0};
    return 1;
  }
  // Remapped: the visible rectangle only; plain copy: every row of the stride.
  const uint64_t count = remap ? static_cast<uint64_t>(f.width) : static_cast<uint64_t>(f.stride);
  const uint64_t rows = remap ? static_cast<uint64_t>(f.height) : kFrameMaxLines;
  if (!f.present_copy || dst_pitch < count * 4 || dst_pitch > 0x7FFFFFFF) return 0;
  const uint64_t dst_extent = (rows - 1) * dst_pitch + count * 4;
  if (dst_extent > dst_capacity) return 0;
  const uint64_t src_used = (rows - 1) * src_pitch + count * 4;
  if (ranges_overlap(f.pixels, src_used, f.present_copy, dst_capacity) ||
      ranges_overlap(desc, sizeof *desc, f.present_copy, dst_capacity))
    return 0;
  const auto* src = reinterpret_cast<const uint8_t*>(f.pixels);
  auto* dst = reinterpret_cast<uint8_t*>(f.present_copy);
  static uint32_t row_buf[kFrameStride];
  for (uint64_t r = 0; r < rows; ++r) {
    const uint8_t* s = src + r * src_pitch;
    uint8_t* d = dst + r * dst_pitch;
    if (!remap) {
      std::memcpy(d, s, count * 4);
      continue;
    }
    // Rows of an odd pitch are not word-aligned: go through an aligned line.
    const uint32_t* srow = reinterpret_cast<const uint32_t*>(s);
    if (src_pitch % 4 != 0) {
      std::memcpy(row_buf, s, count * 4);
      srow = row_buf;
    }
    if (dst_pitch % 4 == 0) {
      remap(&g_color_model_table, srow, reinterpret_cast<uint32_t*>(d), static_cast<uint32_t>(count));
    } else {
      remap(&g_color_model_table, srow, row_buf, static_cast<uint32_t>(count));
      std::memcpy(d, row_buf, count * 4);
    }
  }
  *desc = {f.present_copy, static_cast<int32_t>(dst_pitch), 1};
  return 1;
}

// ---- display layout ----

void present_logical_size(int32_t width, int32_t height, int interlace_raw, int* logical_w, int* logical_h) {
  *logical_w = width == 256 ? 320 : width;
  *logical_h = (height > 240 && !interlace_raw) ? (height + 1) / 2 : height;
}

void present_display_layout(SDL_Renderer* renderer) {
  if (!renderer) return;
  int lw = 0, lh = 0;
  present_logical_size(g_frame.width, g_frame.height, g_present_interlace_raw, &lw, &lh);
  const int integer = g_machine_hooks.integer_scale() != 0 ? 1 : 0;
  SDL_Window* window = SDL_RenderGetWindow(renderer);
  if (renderer != g_layout.renderer || lw != g_layout.logical_w || lh != g_layout.logical_h ||
      integer != g_layout.integer) {
    if (window) {
      if (integer)
        SDL_SetWindowMinimumSize(window, lw > 0 ? lw : 1, lh > 0 ? lh : 1);
      else
        SDL_SetWindowMinimumSize(window, 1, 1);
    }
    SDL_RenderSetIntegerScale(renderer, integer ? SDL_TRUE : SDL_FALSE);
    if (lw > 0 && lh > 0 && SDL_RenderSetLogicalSize(renderer, lw, lh) == 0) {
      g_layout.renderer = renderer;
      g_layout.logical_w = lw;
      g_layout.logical_h = lh;
      g_layout.integer = integer;
    }
  }
  display_trace(renderer, window, lw, lh);
}

bool present_copy_covers_output(SDL_Renderer* renderer) {
  int ow = 0, oh = 0, lw = 0, lh = 0;
  if (SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return false;
  SDL_RenderGetLogicalSize(renderer, &lw, &lh);
  if (lw <= 0 || lh <= 0) return true;  // no logical size: the copy fills the target
  return ow % lw == 0 && oh % lh == 0 && ow / lw == oh / lh;
}

void present_display_layout_invalidate() { g_layout.renderer = nullptr; }

// ---- widescreen request ----

void present_widescreen_env() {
  PresentWidescreen& w = g_present_widescreen;
  int requested = 0, cells = 0;
  g_machine_hooks.widescreen_setting(&requested, &cells);
  w.requested = requested != 0 ? 1 : 0;
  w.cells = cells > 0 ? cells : 8;
  if (widescreen_switch_on(env_value("GENESIS_WIDESCREEN"))) w.requested = 1;
  if (const char* c = env_value("GENESIS_WIDESCREEN_COLUMNS")) {
    const long n = std::strtol(c, nullptr, 10);
    if (n > 0 && n <= 0x7FFFFFFF) w.cells = static_cast<int>(n);
  }
  const char* diag = env_value("GENESIS_WS_BGDIAG");
  vdp_plane_b_diagnostic = diag && *diag && diag[0] != '0' ? 1 : 0;
  if (vdp_plane_b_diagnostic)
    std::fputs("[VIDEO-WIDESCREEN] Plane B diagnostic ON (constant hscroll + wrap marker)\n", stderr);
  w.bars_backdrop = 0;
  if (const char* bars = env_value("GENESIS_WS_BARS"); bars && *bars) {
    if (std::strcmp(bars, "backdrop") == 0) {
      w.bars_backdrop = 1;
    } else if (std::strcmp(bars, "black") != 0) {
      std::fprintf(stderr, "[VIDEO-WIDESCREEN] unknown GENESIS_WS_BARS=%s (use black|backdrop); using black\n", bars);
    }
  }
  if (w.requested)
    std::fprintf(stderr,
                 "[VIDEO-WIDESCREEN] requested ON (%d cells/side, %s bars); 16:9 window always (gameplay widened, "
                 "other screens pillarboxed); content widening active only for widescreen-capable games in gameplay "
                 "modes\n",
                 w.cells, w.bars_backdrop ? "backdrop" : "black");
  w.frame_requested = w.requested;
  w.backdrop = w.bars_backdrop;
}

// ---- frame hash ----

uint64_t present_frame_hash() {
  const FrameBuffer& f = g_frame;
  uint64_t h = kFnv64Basis;
  const int32_t width = f.width < f.stride ? f.width : f.stride;
  const int32_t height = f.height < static_cast<int32_t>(kFrameMaxLines) ? f.height : kFrameMaxLines;
  for (int32_t r = 0; r < height; ++r) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.pixels + static_cast<size_t>(r) * f.stride);
    h = fnv1a64(h, bytes, static_cast<size_t>(width) * 4);
  }
  return h;
}
