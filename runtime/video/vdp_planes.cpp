// Plane fetch: name-table cells of plane A, plane B or the window turned into pixel bytes, eight at a time.
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "video/vdp_render.h"
#include "base/base.h"

static_assert(std::endian::native == std::endian::little, "pixel bytes are stored as little-endian words");

uint32_t g_vdp_plane_vector_level = 3;

namespace {

constexpr uint64_t kBytes01 = 0x0101010101010101ull;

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
  // The pattern row's four bytes as VRAM holds them, the first lowest. The offset is a multiple of 4, so the
  // row never crosses the end of VRAM.
  uint32_t pattern_at(uint32_t e) const { return ((e << shift) & 0xFFFF) + off[e >> 12 & 1]; }
  uint32_t pattern_bytes(uint32_t e) const {
    uint32_t w;
    std::memcpy(&w, vdp->vram + pattern_at(e), 4);
    return w;
  }
  uint32_t pattern_row(uint32_t e) const { return __builtin_bswap32(pattern_bytes(e)); }
  // The cell's 8 pixel bytes in screen order.
  static uint64_t pixels(uint32_t e, uint32_t row) {
    uint64_t x = row;  // nibble i into byte i
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    const uint64_t opaque = (x * 4 + 0x3C3C3C3C3C3C3C3Cull) & 0x4040404040404040ull;
    x |= opaque | kAttrBytes[e >> 13];
    // Byte 0 holds the rightmost pixel: reversed unless the cell is mirrored.
    return (e & 0x0800) ? x : __builtin_bswap64(x);
  }
};

// The fetch of plane row v (the line within the plane, wrapped to its height).
RowFetch row_fetch(const VdpState* vdp, uint32_t base, uint32_t width_cells, uint32_t height_cells, uint32_t v,
                   bool interlace) {
  const uint32_t cell_shift = interlace ? 4 : 3;  // lines per cell: 16 or 8
  const uint32_t cell_h = 1u << cell_shift;
  v &= (height_cells << cell_shift) - 1;
  const uint32_t r = v & (cell_h - 1);
  return RowFetch{vdp, base + (v >> cell_shift) * width_cells * 2, width_cells - 1, interlace ? 6u : 5u,
                  {r * 4, (cell_h - 1 - r) * 4}};
}

// A run of cells to the recording HD job (see VdpHdRecorder::add_cells): in one call, or a span for each cell's
// part for a recorder without the call.
void report_cells(uint32_t layer, uint32_t x, uint32_t count, const uint16_t* entries, const uint32_t* rows,
                  uint32_t first, uint32_t last) {
  const VdpHdRecorder* r = vdp_hd_recorder;
  if (r->add_cells) return r->add_cells(layer, x, count, entries, rows, first, last);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t e = entries[k];
    const uint32_t from = k == 0 ? first : 0, to = k + 1 == count ? last : 8;
    r->add_span(layer, x, to - from, __builtin_bswap32(rows[k]), from, (e & 0x0800) != 0, e >> 9 & 0x30, e >> 15,
                (1u << (to - from)) - 1);
    x += to - from;
  }
}

#if defined(__x86_64__)
constexpr uint32_t kCellsMax = kVdpLineMax / 8 + 1;
constexpr uint32_t kCellsPadded = kCellsMax + 32;  // room for the fetch's last step of 32 entries
constexpr uint32_t kColumnsMax = kVdpLineMax / 16;

// The pattern row at VRAM address a as VRAM holds it (the vector paths' lanes take it as a signed int).
inline int vram_row(const uint8_t* vram, uint32_t a) {
  uint32_t w;
  std::memcpy(&w, vram + a, 4);
  return static_cast<int>(w);
}

// Four cells from their entries (zero-extended into 64-bit lanes) and pattern rows (as VRAM holds them, one in
// the low half of each lane): their 32 pixel bytes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i decode_four_avx2(__m256i row, __m256i e) {
  // Each cell's row bytes b0-b3 doubled into its 8 bytes: b0 b0 b1 b1 b2 b2 b3 b3 where the cell is shown as
  // stored (high nibble first), b3 b3 b2 b2 b1 b1 b0 b0 where it is mirrored (low nibble first).
  const __m256i plain = _mm256_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 8, 8, 9, 9, 10, 10, 11, 11, 0, 0, 1, 1, 2, 2, 3, 3, 8,
                                         8, 9, 9, 10, 10, 11, 11);
  const __m256i mirrored = _mm256_setr_epi8(3, 3, 2, 2, 1, 1, 0, 0, 11, 11, 10, 10, 9, 9, 8, 8, 3, 3, 2, 2, 1, 1, 0,
                                            0, 11, 11, 10, 10, 9, 9, 8, 8);
  const __m256i first_byte = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                                              8, 8, 8, 8, 8, 8, 8, 8);
  const __m256i even_bytes = _mm256_set1_epi16(0x00FF);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i mirror_bit = _mm256_set1_epi64x(0x0800);
  const __m256i mirror = _mm256_cmpeq_epi64(_mm256_and_si256(e, mirror_bit), mirror_bit);
  const __m256i doubled =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(row, plain), _mm256_shuffle_epi8(row, mirrored), mirror);
  const __m256i low = _mm256_and_si256(doubled, nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(doubled, 4), nibble);
  // High nibbles into the even bytes of a plain cell, the odd bytes of a mirrored one.
  const __m256i px = _mm256_blendv_epi8(low, high, _mm256_xor_si256(even_bytes, mirror));
  const __m256i opaque = _mm256_andnot_si256(_mm256_cmpeq_epi8(px, _mm256_setzero_si256()), _mm256_set1_epi8(0x40));
  // Priority (entry bit 15) to bit 7, palette (bits 13-14) to bits 4-5, in every byte of the cell.
  const __m256i attr = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(e, 8), _mm256_set1_epi64x(0x80)),
                                       _mm256_and_si256(_mm256_srli_epi64(e, 9), _mm256_set1_epi64x(0x30)));
  return _mm256_or_si256(_mm256_or_si256(px, opaque), _mm256_shuffle_epi8(attr, first_byte));
}

// The name-table entries of count cells from `cell` and the VRAM addresses of their pattern rows. The entries
// are copied in runs and turned into addresses sixteen at a time. Both arrays hold count rounded up to 16.
[[gnu::target("avx2")]] void fetch_addresses_avx2(const RowFetch& f, uint32_t cell, uint32_t count,
                                                  uint16_t* entries, uint16_t* addr) {
  alignas(32) uint16_t raw[kCellsMax + 16];
  if (count > kCellsMax) count = kCellsMax;  // never more from a line; lets the compiler see the bound
  // Runs end at the end of the name-table row or of VRAM.
  for (uint32_t k = 0; k < count;) {
    const uint32_t c = (cell + k) & f.cell_mask;
    const uint32_t at = (f.row_base + c * 2) & 0xFFFE;
    uint32_t take = count - k;
    if (take > f.cell_mask + 1 - c) take = f.cell_mask + 1 - c;
    if (take > (0x10000 - at) / 2) take = (0x10000 - at) / 2;
    std::memcpy(raw + k, f.vdp->vram + at, take * 2);
    k += take;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw + count), _mm256_setzero_si256());
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                        9, 8, 11, 10, 13, 12, 15, 14);
  const __m256i vflip_bit = _mm256_set1_epi16(0x1000);
  const __m256i off_plain = _mm256_set1_epi16(static_cast<int16_t>(f.off[0]));
  const __m256i off_vflip = _mm256_set1_epi16(static_cast<int16_t>(f.off[1]));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(f.shift));
  for (uint32_t k = 0; k < count; k += 16) {
    const __m256i e = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(raw + k)), swap);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(entries + k), e);
    const __m256i vflip = _mm256_cmpeq_epi16(_mm256_and_si256(e, vflip_bit), vflip_bit);
    // (entry << shift) & $FFFF plus the row offset: at most $FFFC, so 16 bits hold it.
    const __m256i at = _mm256_add_epi16(_mm256_sll_epi16(e, shift), _mm256_blendv_epi8(off_plain, off_vflip, vflip));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(addr + k), at);
  }
}

// Processors with AVX-512: the same with the name-table row held in registers (one to four, 32 entries each)
// and the entries picked from it by a word permute, 32 a step; both arrays hold count rounded up to 32 (zero
// entries past count). Rows that wrap past the end of VRAM go the AVX2 way.
[[gnu::target("avx512f,avx512bw")]] void fetch_addresses_avx512(const RowFetch& f, uint32_t cell, uint32_t count,
                                                                uint16_t* entries, uint16_t* addr) {
  const uint32_t width = f.cell_mask + 1;
  if (count > kCellsMax) count = kCellsMax;
  if ((width != 32 && width != 64 && width != 128) || f.row_base + width * 2 > 0x10000)
    return fetch_addresses_avx2(f, cell, count, entries, addr);
  const uint8_t* row = f.vdp->vram + f.row_base;
  __m512i t[4];
  for (uint32_t i = 0; i < 4; ++i) t[i] = i < width / 32 ? _mm512_loadu_si512(row + 64 * i) : _mm512_setzero_si512();
  const __m512i swap = _mm512_maskz_broadcast_i32x4(
      0xFFFF, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i mask = _mm512_set1_epi16(static_cast<int16_t>(f.cell_mask));
  const __m512i vflip_bit = _mm512_set1_epi16(0x1000);
  const __m512i off_plain = _mm512_set1_epi16(static_cast<int16_t>(f.off[0]));
  const __m512i off_vflip = _mm512_set1_epi16(static_cast<int16_t>(f.off[1]));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(f.shift));
  for (uint32_t k = 0; k < count; k += 32) {
    const __m512i c = _mm512_and_si512(_mm512_add_epi16(lanes, _mm512_set1_epi16(static_cast<int16_t>(cell + k))), mask);
    // Cells 0-63 from the first two registers, 64-127 from the other two (bit 6 of the cell).
    __m512i raw = _mm512_permutex2var_epi16(t[0], c, t[1]);
    if (width == 128)
      raw = _mm512_mask_mov_epi16(raw, _mm512_test_epi16_mask(c, _mm512_set1_epi16(64)),
                                  _mm512_permutex2var_epi16(t[2], c, t[3]));
    const __mmask32 valid = count - k >= 32 ? ~0u : (1u << (count - k)) - 1;
    const __m512i e = _mm512_maskz_mov_epi16(valid, _mm512_shuffle_epi8(raw, swap));
    _mm512_storeu_si512(entries + k, e);
    // (entry << shift) & $FFFF plus the row offset: at most $FFFC, so 16 bits hold it.
    const __m512i off = _mm512_mask_mov_epi16(off_plain, _mm512_test_epi16_mask(e, vflip_bit), off_vflip);
    _mm512_storeu_si512(addr + k, _mm512_add_epi16(_mm512_sll_epi16(e, shift), off));
  }
}

// The pattern rows (as VRAM holds them) at count addresses, stored eight at a time for the recorder's vector
// loads (rows stored one by one and read back in a vector wait on the stores); addr and rows hold count rounded
// up to 8.
[[gnu::target("avx2")]] void rows_at_avx2(const uint8_t* vram, const uint16_t* addr, uint32_t count, uint32_t* rows) {
  const auto row_at = [vram](uint32_t a) { return vram_row(vram, a); };
  for (uint32_t k = 0; k < count; k += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + k),
                        _mm256_setr_epi32(row_at(addr[k]), row_at(addr[k + 1]), row_at(addr[k + 2]),
                                          row_at(addr[k + 3]), row_at(addr[k + 4]), row_at(addr[k + 5]),
                                          row_at(addr[k + 6]), row_at(addr[k + 7])));
}

// count cells from their entries and the VRAM addresses of their pattern rows into dst, 8 bytes each. Each
// step's four rows are read straight into a register (rows stored one by one and read back four at a time
// would wait on the stores).
[[gnu::target("avx2")]] void decode_cells_at_avx2(const uint16_t* entries, const uint16_t* addr, const uint8_t* vram,
                                                  uint32_t count, uint8_t* dst) {
  const auto row_at = [vram](uint32_t a) { return vram_row(vram, a); };
  uint32_t k = 0;
  for (; k + 4 <= count; k += 4, dst += 32) {
    const __m128i rows = _mm_setr_epi32(row_at(addr[k]), row_at(addr[k + 1]), row_at(addr[k + 2]), row_at(addr[k + 3]));
    const __m256i e = _mm256_cvtepu16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(entries + k)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), decode_four_avx2(_mm256_cvtepu32_epi64(rows), e));
  }
  for (; k < count; ++k, dst += 8) {
    const uint64_t px = RowFetch::pixels(entries[k], __builtin_bswap32(static_cast<uint32_t>(row_at(addr[k]))));
    std::memcpy(dst, &px, 8);
  }
}

// Eight cells' pattern rows (at their addresses) and entries, each zero-extended into a 64-bit lane.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline void load_eight(const uint16_t* entries,
                                                                              const uint16_t* addr,
                                                                              const uint8_t* vram, __m512i* row,
                                                                              __m512i* e) {
  const auto row_at = [vram](uint32_t a) { return vram_row(vram, a); };
  const __m256i rows = _mm256_setr_epi32(row_at(addr[0]), row_at(addr[1]), row_at(addr[2]), row_at(addr[3]),
                                         row_at(addr[4]), row_at(addr[5]), row_at(addr[6]), row_at(addr[7]));
  *row = _mm512_maskz_cvtepu32_epi64(0xFF, rows);
  *e = _mm512_maskz_cvtepu16_epi64(0xFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

// Processors with AVX-512 (byte operations): eight cells a step the same way.
[[gnu::target("avx512f,avx512bw")]] void decode_cells_at_avx512(const uint16_t* entries, const uint16_t* addr,
                                                                const uint8_t* vram, uint32_t count, uint8_t* dst) {
  // As decode_four_avx2, in 128-bit lanes of two cells each (the masked forms: the plain ones warn on GCC 12).
  const __m512i plain =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 8, 8, 9, 9, 10, 10, 11, 11));
  const __m512i mirrored =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(3, 3, 2, 2, 1, 1, 0, 0, 11, 11, 10, 10, 9, 9, 8, 8));
  const __m512i first_byte =
      _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
  const __m512i even_bytes = _mm512_set1_epi16(0x00FF);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i opaque_bit = _mm512_set1_epi8(0x40);
  uint32_t k = 0;
  for (; k + 8 <= count; k += 8, dst += 64) {
    __m512i row, e;
    load_eight(entries + k, addr + k, vram, &row, &e);
    // All ones in the lanes of mirrored cells (entry bit 11).
    const __m512i mirror = _mm512_maskz_srai_epi64(0xFF, _mm512_maskz_slli_epi64(0xFF, e, 52), 63);
    // 0xCA: the first operand's bits pick the second's, else the third's.
    const __m512i doubled =
        _mm512_ternarylogic_epi64(mirror, _mm512_shuffle_epi8(row, mirrored), _mm512_shuffle_epi8(row, plain), 0xCA);
    const __m512i low = _mm512_and_si512(doubled, nibble);
    const __m512i high = _mm512_and_si512(_mm512_srli_epi16(doubled, 4), nibble);
    const __m512i px = _mm512_ternarylogic_epi64(_mm512_xor_si512(even_bytes, mirror), high, low, 0xCA);
    const __m512i attr =
        _mm512_or_si512(_mm512_and_si512(_mm512_maskz_srli_epi64(0xFF, e, 8), _mm512_set1_epi64(0x80)),
                        _mm512_and_si512(_mm512_maskz_srli_epi64(0xFF, e, 9), _mm512_set1_epi64(0x30)));
    const __m512i opaque = _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(px, px), opaque_bit);
    // 0xFE: the three operands or'ed.
    _mm512_storeu_si512(dst, _mm512_ternarylogic_epi64(px, opaque, _mm512_shuffle_epi8(attr, first_byte), 0xFE));
  }
  if (k < count) decode_cells_at_avx2(entries + k, addr + k, vram, count - k, dst);
}

// The pixel byte of each (top three entry bits) << 4 | nibble: 128 bytes for a two-register byte permute.
struct PixelTable {
  alignas(64) uint8_t b[128];
};
constexpr PixelTable pixel_table() {
  PixelTable t{};
  for (uint32_t i = 0; i < 128; ++i) {
    const uint32_t nib = i & 15;
    t.b[i] = static_cast<uint8_t>((kAttrBytes[i >> 4] & 0xFF) | (nib ? 0x40 | nib : 0));
  }
  return t;
}
constexpr PixelTable kPixelTable = pixel_table();

// Processors with AVX-512 VBMI: eight cells a step, each pixel's nibble picked out of its row by one multishift
// (bit offsets in screen order, reversed for a mirrored cell) and turned into its pixel byte with the entry's top
// bits by one byte permute.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void decode_cells_at_vbmi(const uint16_t* entries,
                                                                         const uint16_t* addr, const uint8_t* vram,
                                                                         uint32_t count, uint8_t* dst) {
  // Pixel j of a plain cell is the high nibble of row byte j / 2 for even j, the low one for odd j.
  const __m512i plain = _mm512_set1_epi64(0x181C1014080C0004ll);
  const __m512i mirrored = _mm512_set1_epi64(0x04000C0814101C18ll);
  const __m512i top_bits = _mm512_set1_epi8(9);  // entry bits 13-15 to bits 4-6
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i table_lo = _mm512_load_si512(kPixelTable.b);
  const __m512i table_hi = _mm512_load_si512(kPixelTable.b + 64);
  const __m512i mirror_bit = _mm512_set1_epi64(0x0800);
  uint32_t k = 0;
  for (; k + 8 <= count; k += 8, dst += 64) {
    __m512i row, e;
    load_eight(entries + k, addr + k, vram, &row, &e);
    const __m512i ctrl = _mm512_mask_blend_epi64(_mm512_test_epi64_mask(e, mirror_bit), plain, mirrored);
    // 0xCA: the first operand's bits pick the second's, else the third's.
    // (The masked multishift: the plain one warns on GCC 12.)
    const __m512i idx = _mm512_ternarylogic_epi64(nibble, _mm512_maskz_multishift_epi64_epi8(~0ull, ctrl, row),
                                                  _mm512_maskz_multishift_epi64_epi8(~0ull, top_bits, e), 0xCA);
    _mm512_storeu_si512(dst, _mm512_permutex2var_epi8(table_lo, idx, table_hi));
  }
  if (k < count) decode_cells_at_avx2(entries + k, addr + k, vram, count - k, dst);
}

// count cells from their entries and pattern-row addresses into dst by the widest path this processor runs.
void decode_cells_at(const uint16_t* entries, const uint16_t* addr, const uint8_t* vram, uint32_t count, uint8_t* dst) {
  if (cpu_has_avx512vbmi() && g_vdp_plane_vector_level >= 3)
    return decode_cells_at_vbmi(entries, addr, vram, count, dst);
  if (cpu_has_avx512bw() && g_vdp_plane_vector_level >= 2)
    return decode_cells_at_avx512(entries, addr, vram, count, dst);
  decode_cells_at_avx2(entries, addr, vram, count, dst);
}

// The entries and pattern-row addresses of count cells by the widest path this processor runs; both arrays hold
// kCellsPadded.
void fetch_addresses(const RowFetch& f, uint32_t cell, uint32_t count, uint16_t* entries, uint16_t* addr) {
  if (cpu_has_avx512bw() && g_vdp_plane_vector_level >= 2) return fetch_addresses_avx512(f, cell, count, entries, addr);
  fetch_addresses_avx2(f, cell, count, entries, addr);
}

// count whole cells from `cell` into dst (8 bytes each), four or eight cells a step.
[[gnu::target("avx2")]] void whole_cells_avx2(const RowFetch& f, uint8_t* dst, uint32_t cell, uint32_t count) {
  alignas(64) uint16_t entries[kCellsPadded];
  alignas(64) uint16_t addr[kCellsPadded];
  if (count > kCellsMax) count = kCellsMax;
  fetch_addresses(f, cell, count, entries, addr);
  decode_cells_at(entries, addr, f.vdp->vram, count, dst);
}

// The same eight columns a step: each column's row (as row_fetch finds it), the VRAM addresses of its three
// entries and its pattern row offsets, plain and V-flipped; then the entries one by one.
[[gnu::target("avx2")]] void column_cells_avx2(const VdpState* vdp, uint32_t begin, uint32_t columns, uint32_t base,
                                               uint32_t width_cells, uint32_t height_cells, uint32_t h,
                                               const uint32_t* v, bool interlace, uint16_t* entries, uint16_t* addr) {
  alignas(32) uint32_t vs[kColumnsMax + 8];
  alignas(32) uint32_t at[3][kColumnsMax + 8];
  alignas(32) uint32_t off[2][kColumnsMax + 8];
  std::memcpy(vs, v + begin, columns * 4);
  const uint32_t cell_shift = interlace ? 4 : 3;
  const __m128i cell_shift_count = _mm_cvtsi32_si128(static_cast<int>(cell_shift));
  const __m256i v_mask = _mm256_set1_epi32(static_cast<int>((height_cells << cell_shift) - 1));
  const __m256i r_mask = _mm256_set1_epi32(static_cast<int>((1u << cell_shift) - 1));
  const __m256i row_bytes = _mm256_set1_epi32(static_cast<int>(width_cells * 2));
  const __m256i cell_mask = _mm256_set1_epi32(static_cast<int>(width_cells - 1));
  const __m256i even = _mm256_set1_epi32(0xFFFE);
  for (uint32_t j = 0; j < columns; j += 8) {
    const __m256i vv = _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(vs + j)), v_mask);
    const __m256i r = _mm256_and_si256(vv, r_mask);
    const __m256i row_base = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(base)),
                                              _mm256_mullo_epi32(_mm256_srl_epi32(vv, cell_shift_count), row_bytes));
    // Column begin + j + l starts at cell (h + 16 (begin + j + l)) >> 3 = (h >> 3) + 2 (begin + j + l).
    const __m256i cell = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>((h >> 3) + 2 * (begin + j))),
                                          _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14));
    for (uint32_t i = 0; i < 3; ++i) {
      const __m256i c = _mm256_and_si256(_mm256_add_epi32(cell, _mm256_set1_epi32(static_cast<int>(i))), cell_mask);
      const __m256i a = _mm256_and_si256(_mm256_add_epi32(row_base, _mm256_add_epi32(c, c)), even);
      _mm256_store_si256(reinterpret_cast<__m256i*>(at[i] + j), a);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(off[0] + j), _mm256_slli_epi32(r, 2));
    _mm256_store_si256(reinterpret_cast<__m256i*>(off[1] + j), _mm256_slli_epi32(_mm256_sub_epi32(r_mask, r), 2));
  }
  const uint32_t shift = interlace ? 6 : 5;
  uint32_t k = 0;
  for (uint32_t j = 0; j < columns; ++j) {
    for (uint32_t i = 0; i < 3; ++i, ++k) {
      uint16_t w;
      std::memcpy(&w, vdp->vram + at[i][j], 2);
      const uint32_t e = __builtin_bswap16(w);
      entries[k] = static_cast<uint16_t>(e);
      addr[k] = static_cast<uint16_t>(((e << shift) & 0xFFFF) + off[e >> 12 & 1][j]);
    }
  }
}

// Word k of the entry list of column V-scroll is cell k % 3 of column k / 3: the column of each word of the
// three 32-word steps of up to 32 columns.
struct ColumnOfWord {
  alignas(64) uint16_t w[3][32];
};
constexpr ColumnOfWord column_of_word() {
  ColumnOfWord t{};
  for (uint32_t k = 0; k < 96; ++k) t.w[k / 32][k % 32] = static_cast<uint16_t>(k / 3);
  return t;
}
constexpr ColumnOfWord kColumnOfWord = column_of_word();
static_assert(kColumnsMax <= 32, "the columns' offsets fill one register of 32 words");

// Processors with AVX-512: the entries and pattern-row addresses of columns [begin, begin + columns) of column
// V-scroll, three cells each in column order (as columns_avx2 reads them). Each column's three entries are read
// as one 8-byte run where they lie in a row without its wrap (else one by one), then swapped and turned into
// addresses 32 a step, each with its column's row offset. Both arrays hold 3 columns rounded up to 32.
[[gnu::target("avx512f,avx512bw")]] void column_cells_avx512(const VdpState* vdp, uint32_t begin, uint32_t columns,
                                                             uint32_t base, uint32_t width_cells,
                                                             uint32_t height_cells, uint32_t h, const uint32_t* v,
                                                             bool interlace, uint16_t* entries, uint16_t* addr) {
  // (The masked forms of the shifts: the plain ones warn on GCC 12.)
  const uint32_t cell_shift = interlace ? 4 : 3;
  const __m128i cell_shift_count = _mm_cvtsi32_si128(static_cast<int>(cell_shift));
  const __m512i v_mask = _mm512_set1_epi32(static_cast<int>((height_cells << cell_shift) - 1));
  const __m512i r_mask = _mm512_set1_epi32(static_cast<int>((1u << cell_shift) - 1));
  const __m512i row_bytes = _mm512_set1_epi32(static_cast<int>(width_cells * 2));
  const __m512i cell_mask = _mm512_set1_epi32(static_cast<int>(width_cells - 1));
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  alignas(64) uint32_t row_at[kColumnsMax], first_cell[kColumnsMax];
  alignas(64) uint16_t off_plain[kColumnsMax] = {}, off_vflip[kColumnsMax] = {};
  uint32_t whole = 0;  // columns whose three entries are one run
  for (uint32_t j = 0; j < columns; j += 16) {
    const uint32_t n = columns - j < 16 ? columns - j : 16;
    const __mmask16 valid = static_cast<__mmask16>((1u << n) - 1);
    const __m512i vv = _mm512_and_si512(_mm512_maskz_loadu_epi32(valid, v + begin + j), v_mask);
    const __m512i r = _mm512_and_si512(vv, r_mask);
    const __m512i row_base = _mm512_add_epi32(
        _mm512_set1_epi32(static_cast<int>(base)),
        _mm512_mullo_epi32(_mm512_maskz_srl_epi32(0xFFFF, vv, cell_shift_count), row_bytes));
    // Column begin + j + l starts at cell (h >> 3) + 2 (begin + j + l).
    const __m512i first = _mm512_set1_epi32(static_cast<int>((h >> 3) + 2 * (begin + j)));
    const __m512i c = _mm512_and_si512(_mm512_add_epi32(first, _mm512_add_epi32(lanes, lanes)), cell_mask);
    const __m512i a = _mm512_add_epi32(row_base, _mm512_add_epi32(c, c));
    // Whole: the next two cells in the row, and eight bytes from the first entry inside VRAM.
    const __mmask16 run = _mm512_cmple_epu32_mask(_mm512_add_epi32(c, _mm512_set1_epi32(2)), cell_mask) &
                          _mm512_cmple_epu32_mask(a, _mm512_set1_epi32(0xFFF8));
    whole |= static_cast<uint32_t>(run & valid) << j;
    _mm512_store_si512(row_at + j, row_base);
    _mm512_store_si512(first_cell + j, c);
    _mm512_mask_cvtepi32_storeu_epi16(off_plain + j, valid, _mm512_maskz_slli_epi32(0xFFFF, r, 2));
    _mm512_mask_cvtepi32_storeu_epi16(off_vflip + j, valid,
                                      _mm512_maskz_slli_epi32(0xFFFF, _mm512_sub_epi32(r_mask, r), 2));
  }
  // The raw entries (VRAM byte order), a column's run of four words overwritten from its fourth by the next one.
  alignas(64) uint16_t raw[3 * kColumnsMax + 4];
  const uint8_t* vram = vdp->vram;
  for (uint32_t j = 0; j < columns; ++j) {
    const uint32_t row = row_at[j], c0 = first_cell[j];
    if (whole >> j & 1) {
      std::memcpy(raw + 3 * j, vram + ((row + 2 * c0) & 0xFFFE), 8);
    } else {
      for (uint32_t i = 0; i < 3; ++i)
        std::memcpy(raw + 3 * j + i, vram + ((row + 2 * ((c0 + i) & (width_cells - 1))) & 0xFFFE), 2);
    }
  }
  const __m512i swap = _mm512_maskz_broadcast_i32x4(
      0xFFFF, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  const __m512i plain = _mm512_load_si512(off_plain), vflip = _mm512_load_si512(off_vflip);
  const __m512i vflip_bit = _mm512_set1_epi16(0x1000);
  const __m128i shift = _mm_cvtsi32_si128(interlace ? 6 : 5);
  const uint32_t k_end = 3 * columns;
  for (uint32_t k = 0, step = 0; k < k_end; k += 32, ++step) {
    const __m512i e = _mm512_shuffle_epi8(_mm512_load_si512(raw + k), swap);
    const __m512i col = _mm512_load_si512(kColumnOfWord.w[step]);
    const __mmask32 flipped = _mm512_test_epi16_mask(e, vflip_bit);
    const __m512i off =
        _mm512_mask_mov_epi16(_mm512_permutexvar_epi16(col, plain), flipped, _mm512_permutexvar_epi16(col, vflip));
    _mm512_storeu_si512(entries + k, e);
    _mm512_storeu_si512(addr + k, _mm512_add_epi16(_mm512_maskz_sll_epi16(~0u, e, shift), off));
  }
}

// Columns [begin, end) of column V-scroll: three cells from each column's first (a column starting inside a
// cell spans three), decoded together, then each column's 16 bytes taken from its first pixel. kRecord: each
// column reported to the recording HD job as a run of its two or three cells.
template <bool kRecord>
[[gnu::target("avx2")]] void columns_avx2(const VdpState* vdp, uint8_t* dst, uint32_t begin, uint32_t end,
                                          uint32_t base, uint32_t width_cells, uint32_t height_cells, uint32_t h,
                                          const uint32_t* v, bool interlace, uint32_t layer) {
  alignas(16) uint16_t entries[3 * kColumnsMax + 8];
  alignas(16) uint16_t addr[3 * kColumnsMax + 8];
  alignas(32) uint8_t cells[3 * kColumnsMax * 8];
  if (end > kColumnsMax) end = kColumnsMax;
  if (begin >= end) return;
  const uint32_t columns = end - begin;
  const uint32_t k = 3 * columns;
  if (cpu_has_avx512bw() && g_vdp_plane_vector_level >= 2)
    column_cells_avx512(vdp, begin, columns, base, width_cells, height_cells, h, v, interlace, entries, addr);
  else
    column_cells_avx2(vdp, begin, columns, base, width_cells, height_cells, h, v, interlace, entries, addr);
  decode_cells_at(entries, addr, vdp->vram, k, cells);
  // Every column starts the same number of pixels into its first cell (16 j is a whole number of cells).
  const uint32_t first = h & 7;
  for (uint32_t j = begin; j < end; ++j) std::memcpy(dst + 16 * j, cells + 24 * (j - begin) + first, 16);
  if constexpr (kRecord) {
    alignas(32) uint32_t rows[3 * kColumnsMax + 8];
    for (uint32_t i = k; i % 8 != 0; ++i) addr[i] = 0;
    rows_at_avx2(vdp->vram, addr, k, rows);
    if (vdp_hd_recorder->add_columns)
      return vdp_hd_recorder->add_columns(layer, 16 * begin, end - begin, entries, rows, first);
    for (uint32_t j = begin; j < end; ++j)
      report_cells(layer, 16 * j, first ? 3 : 2, entries + 3 * (j - begin), rows + 3 * (j - begin), first,
                   first ? first : 8);
  }
}

#endif

// kWide: the whole cells through the AVX2 fetch and decode. kRecord: the run is also reported to the recording
// HD job, all its cells in one call.
template <bool kRecord, bool kWide>
void plane_row(const VdpState* vdp, uint8_t* dst, uint32_t n, uint32_t base, uint32_t width_cells,
               uint32_t height_cells, uint32_t h, uint32_t v, bool interlace, uint32_t layer, uint32_t out_x) {
  const RowFetch f = row_fetch(vdp, base, width_cells, height_cells, v, interlace);
  uint32_t cell = h >> 3;
  // One cell from pixel `first`, `take` pixels; bytes past `take` are overwritten by the next cell or lie in the
  // slack.
  auto put = [&](uint32_t first, uint32_t take) {
    const uint32_t e = f.entry(cell);
    const uint64_t px = RowFetch::pixels(e, f.pattern_row(e)) >> (first * 8);
    std::memcpy(dst, &px, 8);
    dst += take;
    n -= take;
    ++cell;
  };
  if constexpr (kRecord) {
    if (n == 0) return;
    const uint32_t first = h & 7, count = (first + n + 7) / 8, last = (first + n - 1) % 8 + 1;
    alignas(32) uint16_t entries[kCellsPadded + 1];
    alignas(16) uint32_t rows[kVdpLineMax / 8 + 16];
    uint32_t k = 0;
    if (first != 0) {
      entries[0] = static_cast<uint16_t>(f.entry(cell));
      rows[0] = f.pattern_bytes(entries[0]);
      put(first, n < 8 - first ? n : 8 - first);
      k = 1;
    }
    // The rest whole, a last partial cell too (its bytes past n lie in the slack).
#if defined(__x86_64__)
    if constexpr (kWide) {
      if (count > k) {
        // The fetch and decode of a line without recording, and the rows for the recorder.
        alignas(32) uint16_t addr[kCellsPadded];
        const uint32_t cells = count - k < kCellsMax ? count - k : kCellsMax;
        fetch_addresses(f, cell, cells, entries + k, addr);
        rows_at_avx2(f.vdp->vram, addr, cells, rows + k);
        decode_cells_at(entries + k, addr, f.vdp->vram, cells, dst);
      }
    }
#endif
    if constexpr (!kWide) {
      for (uint32_t i = k; i < count; ++i, ++cell, dst += 8) {
        entries[i] = static_cast<uint16_t>(f.entry(cell));
        rows[i] = f.pattern_bytes(entries[i]);
        const uint64_t px = RowFetch::pixels(entries[i], __builtin_bswap32(rows[i]));
        std::memcpy(dst, &px, 8);
      }
    }
    report_cells(layer, out_x, count, entries, rows, first, last);
    return;
  }
  if (const uint32_t first = h & 7; first != 0 && n != 0) put(first, n < 8 - first ? n : 8 - first);
#if defined(__x86_64__)
  // Runs of four cells or more; a last partial cell is stored whole, its bytes past n lie in the slack.
  if (kWide && n >= 32) {
    whole_cells_avx2(f, dst, cell, (n + 7) / 8);
    return;
  }
#endif
  // Whole cells, two per step.
  for (; n >= 16; n -= 16, dst += 16, cell += 2) {
    const uint32_t e0 = f.entry(cell), e1 = f.entry(cell + 1);
    const uint64_t p0 = RowFetch::pixels(e0, f.pattern_row(e0));
    const uint64_t p1 = RowFetch::pixels(e1, f.pattern_row(e1));
    std::memcpy(dst, &p0, 8);
    std::memcpy(dst + 8, &p1, 8);
  }
  if (n >= 8) put(0, 8);
  if (n != 0) put(0, n);
}

}  // namespace

void vdp_plane_row(const VdpState* vdp, uint8_t* dst, uint32_t n, uint32_t base, uint32_t width_cells,
                   uint32_t height_cells, uint32_t h, uint32_t v, bool interlace, uint32_t layer, uint32_t out_x) {
  if (vdp_hd_line_recording && vdp_hd_recorder && vdp_hd_recorder->add_span) {
#if defined(__x86_64__)
    if (cpu_has_avx2())
      return plane_row<true, true>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, layer, out_x);
#endif
    plane_row<true, false>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, layer, out_x);
  }
#if defined(__x86_64__)
  else if (cpu_has_avx2())
    plane_row<false, true>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, layer, out_x);
#endif
  else
    plane_row<false, false>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, layer, out_x);
}

void vdp_plane_row_reference(const VdpState* vdp, uint8_t* dst, uint32_t n, uint32_t base, uint32_t width_cells,
                             uint32_t height_cells, uint32_t h, uint32_t v, bool interlace) {
  plane_row<false, false>(vdp, dst, n, base, width_cells, height_cells, h, v, interlace, 0, 0);
}

void vdp_plane_columns(const VdpState* vdp, uint8_t* dst, uint32_t begin, uint32_t end, uint32_t base,
                       uint32_t width_cells, uint32_t height_cells, uint32_t h, const uint32_t* v, bool interlace,
                       uint32_t layer) {
  if (begin >= end) return;
#if defined(__x86_64__)
  if (cpu_has_avx2()) {
    if (vdp_hd_line_recording && vdp_hd_recorder && vdp_hd_recorder->add_span)
      return columns_avx2<true>(vdp, dst, begin, end, base, width_cells, height_cells, h, v, interlace, layer);
    return columns_avx2<false>(vdp, dst, begin, end, base, width_cells, height_cells, h, v, interlace, layer);
  }
#endif
  for (uint32_t j = begin; j < end; ++j)
    vdp_plane_row(vdp, dst + 16 * j, 16, base, width_cells, height_cells, h + 16 * j, v[j], interlace, layer, 16 * j);
}
