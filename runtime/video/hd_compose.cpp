// The HD composition rule on the CPU: the reference the GPU frame is checked against (same rule as the shader).
#include "video/hd_job.h"

namespace {

inline uint32_t span_nibble(const HdFrameJob* job, const HdSpan& sp, uint32_t x) {
  return sp.nibble(job->patterns[sp.pattern], x);
}

struct PlanePixel {
  bool opaque;
  bool priority;
  uint32_t index;
};

// The span of a plane layer with the largest x not above the pixel, if it covers it.
PlanePixel plane_pixel(const HdFrameJob* job, uint32_t first, uint32_t count, uint32_t x) {
  // The default result is transparent with no priority, and it stands for an empty layer and for a
  // pixel that falls in a gap between spans.
  PlanePixel p{false, false, 0};
  if (count == 0) return p;
  const HdSpan* spans = job->spans + first;
  // Binary search needs the spans sorted by rising x. It ends at entry 0 even when that span
  // starts right of the pixel, so the coverage test below has the last word.
  uint32_t lo = 0, hi = count;  // spans [lo, hi) with the answer below hi
  while (hi - lo > 1) {
    const uint32_t mid = (lo + hi) / 2;
    if (spans[mid].x <= x)
      lo = mid;
    else
      hi = mid;
  }
  const HdSpan& sp = spans[lo];
  if (!sp.covers(x)) return p;
  // Priority is taken before the nibble test, because a transparent plane pixel still raises the
  // brightness level in shadow/highlight mode.
  p.priority = sp.priority();
  const uint32_t nib = span_nibble(job, sp, x);
  if (nib) {
    p.opaque = true;
    p.index = sp.palette_base() + nib;
  }
  return p;
}

}  // namespace

// Gives a palette index, not a colour: fill outside the active area, the backdrop with the display
// off, otherwise the winning layer shifted by brightness.
uint32_t hd_job_pixel_index(const HdFrameJob* job, uint32_t x, uint32_t y) {
  const uint32_t* r = job->lines + y * kHdLineWords;
  if (x < r[kHdX0] || x >= r[kHdX0] + r[kHdActiveWidth]) return r[kHdFill];
  uint32_t c = r[kHdBackdrop];
  if (!r[kHdDisplay]) return c;
  const PlanePixel a = plane_pixel(job, r[kHdFirstA], r[kHdCountA], x);
  const PlanePixel b = plane_pixel(job, r[kHdFirstB], r[kHdCountB], x);

  // Sprite: the first span (walking back) that won this pixel with a non-zero nibble.
  bool sprite = false, sprite_pri = false;
  uint32_t sprite_index = 0;
  const HdSpan* sprites = job->spans + r[kHdFirstSprite];
  const uint32_t scount = r[kHdCountSprite];
  uint32_t n = 0;
  while (n < scount && sprites[n].x <= x) ++n;
  // Spans are sorted by x and at most 8 pixels wide, so a span at 100 ends by 107 and the walk can
  // stop at pixel 108.
  for (uint32_t walked = 0; n > 0 && walked < 15; ++walked) {
    const HdSpan& sp = sprites[--n];
    if (sp.x + 7 < x) break;
    if (!sp.covers(x) || !(sp.mask() >> (x - sp.x) & 1)) continue;
    const uint32_t nib = span_nibble(job, sp, x);
    if (!nib) continue;
    sprite = true;
    sprite_pri = sp.priority();
    sprite_index = sp.palette_base() + nib;
    break;
  }

  const bool a_hi = a.opaque && a.priority, b_hi = b.opaque && b.priority;
  if (sprite && sprite_pri)
    c = sprite_index;
  else if (a_hi)
    c = a.index;
  else if (b_hi)
    c = b.index;
  else if (sprite)
    c = sprite_index;
  else if (a.opaque)
    c = a.index;
  else if (b.opaque)
    c = b.index;

  if (r[kHdShadowHl] && c < 64) {
    // One operator word serves 8 pixels: pixel 19 reads word 2, bit 3 for dark, bit 11 for light
    // and bit 19 for priority.
    const uint32_t op = job->operators[r[kHdOperatorBase] + x / 8];
    const uint32_t k = x & 7;
    const bool dark = op >> k & 1, light = op >> (8 + k) & 1;
    const bool high = sprite_pri || (op >> (16 + k) & 1);
    const bool normal = a.priority || b.priority;
    uint32_t level = normal ? 1 : 0;
    if ((sprite || dark || light) && (high || !(a_hi || b_hi))) {
      if (dark)
        level = 0;
      else if (light)
        level = normal ? 2 : 1;
      else
        level = (high || normal || (sprite_index & 15) == 14) ? 1 : 0;
    }
    // Brightness selects a bank of 64 entries: index 5 stays 5 at normal level, becomes 69 in
    // shadow and 133 when highlighted.
    if (level == 0) c += 64;
    if (level == 2) c += 128;
  }
  // The unsigned subtraction may wrap when the scroll exceeds x; the mask keeps only the low bits,
  // so the grid position still comes out right.
  if (r[kHdDiagnostic] && c <= 192 && ((x - r[kHdScrollB]) & r[kHdWidthMask]) == 0) c = (c & 63) + 64;
  return c;
}

int hd_job_compose_reference(const HdFrameJob* job, uint32_t* dst, uint32_t stride) {
  if (!job || !dst || !job->valid || job->width < 1 || job->width > 512 || job->height > kHdMaxLines ||
      stride < job->width)
    return 0;
  for (uint32_t y = 0; y < job->height; ++y) {
    const uint32_t* pal = job->palettes + job->lines[y * kHdLineWords + kHdPaletteId] * kHdPaletteWords;
    uint32_t* row = dst + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < job->width; ++x) row[x] = pal[hd_job_pixel_index(job, x, y) & 0xFF];
  }
  return 1;
}
