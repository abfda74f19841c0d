// Plane fetch: name-table cells of plane A, plane B or the window turned into pixel bytes, eight at a time.
#include <bit>
#include <cstring>

#include "video/vdp_render.h"

static_assert(std::endian::native == std::endian::little, "pixel bytes are stored as little-endian words");

namespace {

constexpr uint64_t kBytes01 = 0x0101010101010101ull;

// a is a multiple of 4, so the row never crosses the end of VRAM.
inline uint32_t vram32(const VdpState* v, uint32_t a) {
  uint32_t w;
  std::memcpy(&w, v->vram + a, 4);
  return __builtin_bswap32(w);
}

// Attribute bytes of a name-table entry's top three bits (priority, palette), in all eight pixel bytes.
constexpr uint64_t attr_bytes(uint32_t top) { return ((top & 4) << 5 | (top & 3) << 4) * kBytes01; }
constexpr uint64_t kAttrBytes[8] = {attr_bytes(0), attr_bytes(1), attr_bytes(2), attr_bytes(3),
                                    attr_bytes(4), attr_bytes(5), attr_bytes(6), attr_bytes(7)};

// One plane row: the cells of name-table row v, pattern row r of each.
struct RowFetch {
  const VdpState* vdp;
  uint32_t row_base;    // name-table address of the row
  uint32_t cell_mask;   // width in cells - 1
  uint32_t shift;       // bytes per pattern as a shift: 5 or 6
  uint32_t off[2];      // pattern row offset, plain and V-flipped

  uint32_t entry(uint32_t cell) const {
    uint16_t w;
    std::memcpy(&w, vdp->vram + ((row_base + (cell & cell_mask) * 2) & 0xFFFE), 2);
    return __builtin_bswap16(w);
  }
  uint32_t pattern_row(uint32_t e) const { return vram32(vdp, ((e << shift) & 0xFFFF) + off[e >> 12 & 1]); }
  // The cell's 8 pixel bytes in screen order.
  template <bool kDeposit>
  uint64_t pixels(uint32_t e, uint32_t row) const {
    uint64_t x = row;  // nibble i into byte i
#if defined(__x86_64__)
    if constexpr (kDeposit) {
      asm("pdep %2, %1, %0" : "=r"(x) : "r"(x), "r"(0x0F0F0F0F0F0F0F0Full));
    } else
#endif
    {
      x = (x | x << 16) & 0x0000FFFF0000FFFFull;
      x = (x | x << 8) & 0x00FF00FF00FF00FFull;
      x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    }
    const uint64_t opaque = (x * 4 + 0x3C3C3C3C3C3C3C3Cull) & 0x4040404040404040ull;
    x |= opaque | kAttrBytes[e >> 13];
    // Byte 0 holds the rightmost pixel: reversed unless the cell is mirrored.
    return (e & 0x0800) ? x : __builtin_bswap64(x);
  }
};

template <bool kRecord, bool kDeposit>
void plane_row(const VdpState* vdp, uint8_t* dst, uint32_t n, uint32_t base, uint32_t width_cells,
               uint32_t height_cells, uint32_t h, uint32_t v, bool interlace, uint32_t layer, uint32_t out_x) {
  const uint32_t cell_h = interlace ? 16 : 8;
  v &= height_cells * cell_h - 1;
  const uint32_t r = v & (cell_h - 1);
  const RowFetch f{vdp, base + (v / cell_h) * width_cells * 2, width_cells - 1, interlace ? 6u : 5u,
                   {r * 4, (cell_h - 1 - r) * 4}};
  uint32_t cell = h >> 3;
  // One cell from pixel `first`, `take` pixels; bytes past `take` are overwritten by the next cell or lie in the
  // slack.
  auto put = [&](uint32_t first, uint32_t take) {
    const uint32_t e = f.entry(cell);
    const uint32_t row = f.pattern_row(e);
    const uint64_t px = f.template pixels<kDeposit>(e, row) >> (first * 8);
    std::memcpy(dst, &px, 8);
    if constexpr (kRecord) {
      const uint32_t attr = (e >> 8 & 0x80) | (e >> 9 & 0x30);
      vdp_hd_recorder->add_span(layer, out_x, take, row, first, (e & 0x0800) != 0, attr & 0x30, attr >> 7,
                                (1u << take) - 1);
    }
    dst += take;
    out_x += take;
    n -= take;
    ++cell;
  };
  if (const uint32_t first = h & 7; first != 0 && n != 0) put(first, n < 8 - first ? n : 8 - first);
  if constexpr (kRecord) {
    while (n >= 8) put(0, 8);
  } else {
    // Whole cells, two per step.
    for (; n >= 16; n -= 16, dst += 16, cell += 2) {
      const uint32_t e0 = f.entry(cell), e1 = f.entry(cell + 1);
      const uint64_t p0 = f.template pixels<kDeposit>(e0, f.pattern_row(e0));
      const uint64_t p1 = f.template pixels<kDeposit>(e1, f.pattern_row(e1));
      std::memcpy(dst, &p0, 8);
      std::memcpy(dst + 8, &p1, 8);
    }
    if (n >= 8) put(0, 8);
  }
  if (n != 0) put(0, n);
}

#if defined(__x86_64__)
// PDEP spreads the row's nibbles in one step where it is fast: Intel since it has BMI2, AMD with AVX-512 (Zen 4
// on; earlier AMD parts run it in microcode, far slower than the shifts).
bool deposit_fast() {
  static const bool on = (__builtin_cpu_init(), __builtin_cpu_supports("bmi2") &&
                                                    (__builtin_cpu_is("intel") || __builtin_cpu_supports("avx512f")));
  return on;
}
#else
constexpr bool deposit_fast() { return false; }
#endif

}  // namespace

void vdp_plane_row(const VdpState* vdp, uint8_t* dst, uint32_t n, uint32_t base, uint32_t width_cells,
                   uint32_t height_cells, uint32_t h, uint32_t v, bool interlace, uint32_t layer, uint32_t out_x) {
  if (vdp_hd_line_recording && vdp_hd_recorder && vdp_hd_recorder->add_span)
    plane_row<true, false>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, layer, out_x);
  else if (deposit_fast())
    plane_row<false, true>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, layer, out_x);
  else
    plane_row<false, false>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, layer, out_x);
}
