// Plane fetch: name-table cells of plane A, plane B or the window turned into pixel bytes, eight at a time.
#include <bit>
#include <cstring>

#include "video/vdp_render.h"

static_assert(std::endian::native == std::endian::little, "pixel bytes are stored as little-endian words");

namespace {

constexpr uint64_t kBytes01 = 0x0101010101010101ull;

inline uint32_t vram16(const VdpState* v, uint32_t a) {
  return static_cast<uint32_t>(v->vram[a]) << 8 | v->vram[a + 1];
}

// a is a multiple of 4, so the row never crosses the end of VRAM.
inline uint32_t vram32(const VdpState* v, uint32_t a) {
  uint32_t w;
  std::memcpy(&w, v->vram + a, 4);
  return __builtin_bswap32(w);
}

// Pattern row (leftmost pixel in the top nibble) to 8 pixel bytes in screen order, attribute and opaque bits in.
inline uint64_t row_pixels(uint32_t row, uint32_t attr, bool hflip) {
  uint64_t x = row;  // nibble i into byte i
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  x = (x | x << 8) & 0x00FF00FF00FF00FFull;
  x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
  const uint64_t opaque = (x * 4 + 0x3C3C3C3C3C3C3C3Cull) & 0x4040404040404040ull;
  x |= opaque | attr * kBytes01;
  // Byte 0 holds the rightmost pixel: reversed unless the cell is mirrored.
  return hflip ? x : __builtin_bswap64(x);
}

template <bool kRecord>
void plane_row(const VdpState* vdp, uint8_t* dst, uint32_t n, uint32_t base, uint32_t width_cells,
               uint32_t height_cells, uint32_t h, uint32_t v, bool interlace, uint32_t layer, uint32_t out_x) {
  const uint32_t cell_h = interlace ? 16 : 8;
  const uint32_t shift = interlace ? 6 : 5;  // bytes per pattern: 64 or 32
  v &= height_cells * cell_h - 1;
  const uint32_t row_base = base + (v / cell_h) * width_cells * 2;
  const uint32_t r = v & (cell_h - 1);
  const uint32_t h_mask = width_cells * 8 - 1;
  while (n) {
    h &= h_mask;
    const uint32_t entry = vram16(vdp, (row_base + (h >> 3) * 2) & 0xFFFE);
    const bool hflip = entry & 0x0800;
    const uint32_t rr = (entry & 0x1000) ? cell_h - 1 - r : r;
    const uint32_t row = vram32(vdp, ((entry << shift) & 0xFFFF) + rr * 4);
    const uint32_t attr = (entry >> 8 & 0x80) | (entry >> 9 & 0x30);  // priority, palette
    const uint32_t first = h & 7;
    const uint32_t take = n < 8 - first ? n : 8 - first;
    const uint64_t px = row_pixels(row, attr, hflip) >> (first * 8);
    std::memcpy(dst, &px, 8);  // bytes past `take` are overwritten by the next cell or lie in the slack
    if constexpr (kRecord) {
      vdp_hd_recorder->add_span(layer, out_x, take, row, first, hflip, attr & 0x30, attr >> 7, (1u << take) - 1);
    }
    dst += take;
    out_x += take;
    h += take;
    n -= take;
  }
}

}  // namespace

void vdp_plane_row(const VdpState* vdp, uint8_t* dst, uint32_t n, uint32_t base, uint32_t width_cells,
                   uint32_t height_cells, uint32_t h, uint32_t v, bool interlace, uint32_t layer, uint32_t out_x) {
  if (vdp_hd_line_recording && vdp_hd_recorder && vdp_hd_recorder->add_span)
    plane_row<true>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, layer, out_x);
  else
    plane_row<false>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, layer, out_x);
}
