// Putting the frame in the window. The HD frame when one is drawn; else the software renderer draws into the
// window surface, and when its logical size sits at an exact whole scale its copy of the frame covers the whole
// surface with a nearest stretch, which is written here in one pass instead of a texture upload and the renderer's
// general stretch. Every other renderer and layout keeps the texture and the renderer's copy. The picture each
// frame went in as is remembered, so that what is shown over the game outside the frame loop shows it too.
#include "video/present_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "base/base.h"
#include "video/hd_gpu.h"
#include "video/video.h"

namespace {

// The last frame written straight into the window; the texture still holds an older one.
PresentFrame g_texture_behind;
bool g_texture_stale;

bool software_renderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(renderer, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0;
}

// Source column of every destination column for one width pair; repeat is k when the columns are each source
// column k times over (the common whole scales), else 0.
struct ColumnMap {
  int32_t src_w = -1;
  int32_t dst_w = -1;
  int repeat = 0;
  std::vector<uint32_t> column;
  // Upscales without a whole factor: how many times each source column shows (1 to 4, from column 0), and how
  // many of them leave room for a four-pixel store within the row.
  std::vector<uint8_t> run;
  int32_t wide = 0;
};

const ColumnMap& column_map(int32_t src_w, int32_t dst_w) {
  static ColumnMap map;
  if (map.src_w == src_w && map.dst_w == dst_w) return map;
  map.src_w = src_w;
  map.dst_w = dst_w;
  map.column.resize(static_cast<size_t>(dst_w));
  const uint32_t inc = (static_cast<uint32_t>(src_w) << 16) / static_cast<uint32_t>(dst_w);
  uint32_t pos = inc / 2;
  const int k = dst_w % src_w == 0 ? dst_w / src_w : 0;
  map.repeat = k;
  for (int32_t x = 0; x < dst_w; ++x, pos += inc) {
    map.column[static_cast<size_t>(x)] = pos >> 16;
    if (k && pos >> 16 != static_cast<uint32_t>(x / k)) map.repeat = 0;
  }
  map.run.clear();
  map.wide = 0;
  if (!map.repeat && dst_w > src_w && map.column[0] == 0) {
    bool fits = true;
    for (int32_t x = 0; x < dst_w && fits; ++x) {
      const uint32_t c = map.column[static_cast<size_t>(x)];
      if (c == map.run.size()) {
        map.run.push_back(1);
      } else {
        fits = c + 1 == map.run.size() && map.run.back() < 4;
        if (fits) ++map.run.back();
      }
    }
    int32_t o = 0;
    if (fits)
      for (; map.wide < static_cast<int32_t>(map.run.size()) && o + 4 <= dst_w; ++map.wide) o += map.run[static_cast<size_t>(map.wide)];
  }
  return map;
}

template <int kRepeat>
void repeat_row(const uint32_t* src, int32_t src_w, uint32_t* dst) {
  for (int32_t x = 0; x < src_w; ++x)
    for (int i = 0; i < kRepeat; ++i) *dst++ = src[x];
}

void stretch_row(const uint32_t* src, const ColumnMap& map, uint32_t* dst) {
  switch (map.repeat) {
    case 1: std::memcpy(dst, src, static_cast<size_t>(map.src_w) * 4); return;
    case 3: repeat_row<3>(src, map.src_w, dst); return;
    case 4: repeat_row<4>(src, map.src_w, dst); return;
    default: {
      int32_t x = 0;
#if defined(__SSE2__)
      // one four-pixel store a source column, the next column's store overwriting what is not this one's
      for (int32_t c = 0; c < map.wide; ++c) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_set1_epi32(static_cast<int>(src[c])));
        x += map.run[static_cast<size_t>(c)];
      }
#endif
      for (; x < map.dst_w; ++x) dst[x] = src[map.column[static_cast<size_t>(x)]];
      return;
    }
  }
}

#if defined(__x86_64__)
// The same with 32-byte stores where the processor has AVX2; returns the columns done (a multiple of 8).
[[gnu::target("avx2")]] int32_t double_into_rows_avx2(const uint32_t* src, int32_t src_w, uint8_t* out,
                                                      int32_t dst_pitch, int rows) {
  int32_t x = 0;
  if (rows == 2) {
    // the usual height doubling: both rows in the same step
    for (; x + 8 <= src_w; x += 8) {
      const __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x)), 0xD8);
      const __m256i lo = _mm256_unpacklo_epi32(v, v), hi = _mm256_unpackhi_epi32(v, v);
      uint8_t* o = out + static_cast<size_t>(x) * 8;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), hi);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + dst_pitch), lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + dst_pitch + 32), hi);
    }
    return x;
  }
  for (; x + 8 <= src_w; x += 8) {
    // Quarters 0 2 1 3, so the in-lane unpacks give pixels 0-3 and 4-7 each twice.
    const __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x)), 0xD8);
    const __m256i lo = _mm256_unpacklo_epi32(v, v), hi = _mm256_unpackhi_epi32(v, v);
    uint8_t* o = out + static_cast<size_t>(x) * 8;
    for (int r = 0; r < rows; ++r, o += dst_pitch) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), hi);
    }
  }
  return x;
}
#endif

// Each source pixel twice, into `rows` rows at once (the window's usual 2x: one pass over the output).
void double_into_rows(const uint32_t* src, int32_t src_w, uint8_t* out, int32_t dst_pitch, int rows) {
  int32_t x = 0;
#if defined(__x86_64__)
  if (cpu_has_avx2()) x = double_into_rows_avx2(src, src_w, out, dst_pitch, rows);
#endif
#if defined(__SSE2__)
  for (; x + 4 <= src_w; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    const __m128i lo = _mm_unpacklo_epi32(v, v), hi = _mm_unpackhi_epi32(v, v);
    uint8_t* o = out + static_cast<size_t>(x) * 8;
    for (int r = 0; r < rows; ++r, o += dst_pitch) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), hi);
    }
  }
#endif
  for (; x < src_w; ++x) {
    const uint64_t pair = src[x] * 0x100000001ull;
    uint8_t* o = out + static_cast<size_t>(x) * 8;
    for (int r = 0; r < rows; ++r, o += dst_pitch) std::memcpy(o, &pair, sizeof pair);
  }
}

}  // namespace

void present_stretch_copy(const uint32_t* src, int32_t src_pitch, int32_t src_w, int32_t src_h, uint32_t* dst,
                          int32_t dst_pitch, int32_t dst_w, int32_t dst_h) {
  if (src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0) return;
  const ColumnMap& map = column_map(src_w, dst_w);
  const size_t row_bytes = static_cast<size_t>(dst_w) * 4;
  const uint32_t inc = (static_cast<uint32_t>(src_h) << 16) / static_cast<uint32_t>(dst_h);
  uint32_t pos = inc / 2;
  auto* out = reinterpret_cast<uint8_t*>(dst);
  const auto* in = reinterpret_cast<const uint8_t*>(src);
  for (int32_t y = 0; y < dst_h;) {
    // The run of output rows that show this source row.
    const uint32_t row = pos >> 16;
    int rows = 1;
    while (y + rows < dst_h && (pos + static_cast<uint32_t>(rows) * inc) >> 16 == row) ++rows;
    const auto* line =
        reinterpret_cast<const uint32_t*>(in + static_cast<size_t>(row) * static_cast<size_t>(src_pitch));
    if (map.repeat == 2) {
      double_into_rows(line, src_w, out, dst_pitch, rows);
    } else {
      stretch_row(line, map, reinterpret_cast<uint32_t*>(out));
      for (int r = 1; r < rows; ++r) std::memcpy(out + static_cast<size_t>(r) * dst_pitch, out, row_bytes);
    }
    y += rows;
    pos += static_cast<uint32_t>(rows) * inc;
    out += static_cast<size_t>(rows) * dst_pitch;
  }
}

bool present_direct_fits(SDL_Renderer* renderer, SDL_Texture* texture, bool texture_linear, const PresentFrame& frame) {
  if (!renderer || !texture || texture_linear || !frame.pixels || frame.width <= 0 || frame.height <= 0 ||
      !software_renderer(renderer) || SDL_GetRenderTarget(renderer) || SDL_RenderIsClipEnabled(renderer))
    return false;
  int lw = 0, lh = 0;
  SDL_RenderGetLogicalSize(renderer, &lw, &lh);
  if (lw <= 0 || lh <= 0) return false;
  SDL_Window* window = SDL_RenderGetWindow(renderer);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  Uint32 format = 0;
  int tw = 0, th = 0, ow = 0, oh = 0;
  if (!surface || SDL_QueryTexture(texture, &format, nullptr, &tw, &th) != 0 || frame.width > tw || frame.height > th ||
      surface->format->format != format || surface->format->BytesPerPixel != 4 ||
      SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow != surface->w || oh != surface->h)
    return false;
  const int scale = ow / lw;
  if (scale < 1 || ow != scale * lw || oh != scale * lh) return false;
  // The renderer's own mapping of the logical size: the whole output at exactly that scale.
  SDL_Rect viewport{};
  float sx = 0, sy = 0;
  SDL_RenderGetViewport(renderer, &viewport);
  SDL_RenderGetScale(renderer, &sx, &sy);
  return viewport.x == 0 && viewport.y == 0 && viewport.w == lw && viewport.h == lh &&
         sx == static_cast<float>(scale) && sy == static_cast<float>(scale);
}

bool present_direct(SDL_Renderer* renderer, const PresentFrame& frame) {
  SDL_RenderFlush(renderer);  // what was queued before lands under the frame, as under the renderer's copy
  SDL_Window* window = SDL_RenderGetWindow(renderer);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) return false;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  present_stretch_copy(frame.pixels, frame.pitch, frame.width, frame.height, static_cast<uint32_t*>(surface->pixels),
                       surface->pitch, surface->w, surface->h);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  g_texture_behind = frame;
  g_texture_stale = true;
  return true;
}

void present_texture(SDL_Renderer* renderer, SDL_Texture* texture, bool texture_linear, const PresentFrame& frame) {
  const SDL_Rect src{0, 0, frame.width, frame.height};
  if (src.w <= 0 || src.h <= 0) return;
  if (texture_linear)
    SDL_UpdateTexture(texture, nullptr, frame.pixels, frame.pitch);
  else
    SDL_UpdateTexture(texture, &src, frame.pixels, frame.pitch);
  g_texture_stale = false;
  SDL_RenderCopy(renderer, texture, &src, nullptr);
}

void present_texture_sync(SDL_Texture* texture, bool texture_linear) {
  if (!g_texture_stale || !texture) return;
  const PresentFrame& f = g_texture_behind;
  const SDL_Rect src{0, 0, f.width, f.height};
  SDL_UpdateTexture(texture, texture_linear ? nullptr : &src, f.pixels, f.pitch);
  g_texture_stale = false;
}

void present_frame_draw(Presenter* p, const PresentTarget& target, uint32_t hd_scale, const ColorModelTable* table,
                        const PresentFrame& frame) {
  SDL_Renderer* renderer = target.renderer;
  if (SDL_Texture* hd = hd_scale ? present_hd_texture(p, target, hd_scale, table) : nullptr) {
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, hd, nullptr, nullptr);
    int w = 0, h = 0;
    SDL_QueryTexture(hd, nullptr, nullptr, &w, &h);
    p->shown = {hd, w, h};
    return;
  }
  p->shown = {target.streaming, frame.width, frame.height};
  if (present_direct_fits(renderer, target.streaming, target.linear, frame) && present_direct(renderer, frame)) return;
  if (frame.width <= 0 || frame.height <= 0 || !present_copy_covers_output(renderer)) SDL_RenderClear(renderer);
  present_texture(renderer, target.streaming, target.linear, frame);
}

PresentPicture present_game_picture(Presenter* p, const PresentTarget& target, uint32_t hd_scale,
                                    const ColorModelTable* table, const PresentFrame& game) {
  present_frame_draw(p, target, hd_scale, table, game);
  if (p->shown.texture == target.streaming) present_texture_sync(target.streaming, target.linear);
  return p->shown;
}
