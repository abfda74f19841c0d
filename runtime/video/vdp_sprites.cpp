// Sprite layer: the attribute-table walk of one line, the per-line limits and the sprite line buffers.
#include <cstring>

#include "base/base.h"
#include "core/core.h"
#include "video/vdp_render.h"

VdpSpriteBuffers vdp_sprite_buffers;

namespace {

// Columns the buffers may hold non-zero bytes in, since the last clear; the operator buffers only when an
// operator pixel was drawn (shadow/highlight mode).
VdpSpriteSpan g_dirty{0, 0};
bool g_operators_dirty;

inline void mark_dirty(VdpSpriteSpan& dirty, int32_t lo, int32_t hi) {
  if (static_cast<uint32_t>(lo) < dirty.begin) dirty.begin = static_cast<uint32_t>(lo);
  if (static_cast<uint32_t>(hi) > dirty.end) dirty.end = static_cast<uint32_t>(hi);
}

inline uint32_t vram16_wrap(const VdpState* v, uint32_t a) {
  return static_cast<uint32_t>(v->vram[a & 0xFFFF]) << 8 | v->vram[(a + 1) & 0xFFFF];
}

// a is a multiple of 4.
inline uint32_t vram32(const VdpState* v, uint32_t a) { return load_be32(v->vram + a); }

constexpr uint64_t k01 = 0x0101010101010101ull;
constexpr uint64_t k7F = k01 * 0x7F;
constexpr uint64_t k80 = k01 * 0x80;

inline uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Pattern row to 8 nibble bytes in screen order (byte 0 leftmost).
inline uint64_t row_nibbles(uint32_t row, bool hflip) {
  uint64_t x = row;
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  x = (x | x << 8) & 0x00FF00FF00FF00FFull;
  x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
  return hflip ? x : __builtin_bswap64(x);
}

void clear_dirty() {
  VdpSpriteBuffers& sb = vdp_sprite_buffers;
  // Sixteen bytes a step, rounded out (the buffers' length is a multiple of 16): a few stores where a call of
  // memset per buffer would cost more.
  const uint32_t end = g_dirty.end;
  if (g_operators_dirty) {
    for (uint32_t x = g_dirty.begin & ~15u; x < end; x += 16) {
      std::memset(sb.shadow_op + x, 0, 16);
      std::memset(sb.highlight_op + x, 0, 16);
    }
  }
  for (uint32_t x = g_dirty.begin & ~15u; x < end; x += 16) {
    std::memset(sb.colour + x, 0, 16);
    std::memset(sb.opaque + x, 0, 16);
    std::memset(sb.priority + x, 0, 16);
    std::memset(sb.taken + x, 0, 16);
  }
  g_operators_dirty = false;
  g_dirty = {kVdpLineMax, 0};
}
static_assert(kVdpLineMax % 16 == 0, "line buffers are cleared 16 bytes a step");

// The attribute-table walk (link order, Y and size of each entry) sorted into per-line lists. It depends only on
// the first four bytes of the entries it visited (Y, size, link) and three registers, so it is kept while those
// are unchanged. Inside one run of a frame's lines the bytes are compared again only after a VDP event.
constexpr uint32_t kWalkLines = 480;  // output lines, interlace mode 2
constexpr uint32_t kWalkMax = 80;     // longest walk (H40)

struct SpriteWalk {
  struct Entry {
    uint16_t addr;  // VRAM address of the entry
    int16_t top;    // first output line
    uint8_t h_cells, w_cells;
  };
  bool valid;
  uint32_t run, seq;  // the frame run and VDP event count at which the heads were last found unchanged
  uint32_t table;
  bool h40, interlace;
  uint32_t length;                        // entries visited
  uint32_t head[kWalkMax];                // their first four bytes as read
  Entry entries[kWalkMax];                // in walk order
  uint8_t count[kWalkLines];              // entries on each line
  uint8_t hits[kWalkLines][kWalkMax];     // their walk positions, in walk order
};
SpriteWalk g_walk;

// Entries start at multiples of 8, so their first four bytes never wrap.
inline uint32_t entry_head(const VdpState* vdp, uint32_t addr) {
  uint32_t v;
  std::memcpy(&v, vdp->vram + addr, 4);
  return v;
}

bool walk_same(const VdpState* vdp, const SpriteWalk& w) {
  uint32_t differ = 0;
  for (uint32_t k = 0; k < w.length; ++k) differ |= entry_head(vdp, w.entries[k].addr) ^ w.head[k];
  return differ == 0;
}

const SpriteWalk& sprite_walk(const VdpState* vdp) {
  SpriteWalk& w = g_walk;
  const bool h40 = vdp_h40(*vdp);
  const bool interlace = vdp_interlace_double(*vdp);
  const uint32_t table = vdp_sprite_base(*vdp);
  const uint32_t run = g_vdp_lines_run, seq = g_vdp_side.seq_end;
  const bool checked = run != 0 && w.run == run && w.seq == seq;
  w.run = run;
  w.seq = seq;
  if (w.valid && w.table == table && w.h40 == h40 && w.interlace == interlace && (checked || walk_same(vdp, w)))
    return w;
  w.valid = true;
  w.table = table;
  w.h40 = h40;
  w.interlace = interlace;
  w.length = 0;
  std::memset(w.count, 0, sizeof w.count);
  const uint32_t entry_limit = h40 ? 80 : 64;
  const int32_t cell_h = interlace ? 16 : 8;
  const int32_t y_origin = interlace ? 256 : 128;
  uint32_t n = 0;
  for (uint32_t walked = 0; walked < entry_limit; ++walked) {
    const uint32_t e = (table + n * 8) & 0xFFFF;
    const uint32_t w1 = vram16_wrap(vdp, e + 2);
    SpriteWalk::Entry& en = w.entries[walked];
    w.head[walked] = entry_head(vdp, e);
    w.length = walked + 1;
    en.addr = static_cast<uint16_t>(e);
    en.top = static_cast<int16_t>(static_cast<int32_t>(vram16_wrap(vdp, e) & 0x3FF) - y_origin);
    en.h_cells = static_cast<uint8_t>((w1 >> 8 & 3) + 1);
    en.w_cells = static_cast<uint8_t>((w1 >> 10 & 3) + 1);
    const int32_t lo = en.top < 0 ? 0 : en.top;
    int32_t hi = en.top + en.h_cells * cell_h;
    if (hi > static_cast<int32_t>(kWalkLines)) hi = kWalkLines;
    for (int32_t l = lo; l < hi; ++l) w.hits[l][w.count[l]++] = static_cast<uint8_t>(walked);
    n = w1 & 0x7F;
    if (n == 0) break;
  }
  return w;
}

struct LineSetup {
  int32_t width;
  bool shadow_hl;
  bool record;
};

// One 8-pixel cell of a sprite at screen column cx; draws in link order, first sprite wins. The columns drawn
// widen `dirty` (a local of the caller: stores to the byte buffers would make a global one be read again).
inline void draw_cell(VdpState* vdp, const LineSetup& ls, VdpSpriteSpan& dirty, int32_t cx, uint32_t row,
                      uint32_t pal, uint32_t prio, bool hflip) {
  VdpSpriteBuffers& sb = vdp_sprite_buffers;
  if (cx >= 0 && cx + 8 <= ls.width && !(ls.shadow_hl && pal == 3)) {
    // Whole cell without operators: all eight pixels at once.
    const uint64_t nib = row_nibbles(row, hflip);
    const uint64_t opaque = ((nib + k7F) & k80) >> 7;  // 1 where the nibble is not 0
    const uint64_t taken = load8(sb.taken + cx);
    if (opaque & taken) vdp->sprite_collision = 1;
    const uint64_t draw = opaque & ~taken;
    if (!draw) return;
    mark_dirty(dirty, cx, cx + 8);
    const uint64_t mask = draw * 0xFF;
    const uint64_t colour = load8(sb.colour + cx), prio_bytes = load8(sb.priority + cx);
    store8(sb.colour + cx, colour ^ ((colour ^ (nib | pal * 16 * k01)) & mask));
    store8(sb.priority + cx, prio_bytes ^ ((prio_bytes ^ prio * k01) & mask));
    store8(sb.opaque + cx, load8(sb.opaque + cx) | draw);
    store8(sb.taken + cx, taken | draw);
    if (ls.record && vdp_hd_recorder->add_span) {
      // Byte i's bit 0 to bit i.
      const uint32_t won = static_cast<uint32_t>((draw * 0x0102040810204080ull) >> 56);
      vdp_hd_recorder->add_span(2, cx, 8, row, 0, hflip, pal * 16, prio, won);
    }
    return;
  }
  const int32_t lo = cx < 0 ? 0 : cx;
  const int32_t hi = cx + 8 > ls.width ? ls.width : cx + 8;
  uint32_t won = 0;  // pixels of this cell shown as normal sprite pixels
  for (int32_t x = lo; x < hi; ++x) {
    const uint32_t i = static_cast<uint32_t>(x - cx);
    const uint32_t nib = hflip ? (row >> (4 * i)) & 15 : (row >> (28 - 4 * i)) & 15;
    if (!nib) continue;
    if (sb.taken[x]) {
      vdp->sprite_collision = 1;
      continue;
    }
    // hardware: in shadow/highlight mode palette 3 colours 14 and 15 are operators, not colours
    if (ls.shadow_hl && pal == 3 && nib >= 14) {
      if (nib == 14)
        sb.highlight_op[x] = 1;
      else
        sb.shadow_op[x] = 1;
      g_operators_dirty = true;
      if (ls.record && vdp_hd_recorder->operator_pixel) vdp_hd_recorder->operator_pixel(x, nib == 14, prio);
    } else {
      sb.colour[x] = static_cast<uint8_t>(pal * 16 + nib);
      sb.opaque[x] = 1;
      won |= 1u << (x - lo);
    }
    sb.priority[x] = static_cast<uint8_t>(prio);
    sb.taken[x] = 1;
    mark_dirty(dirty, x, x + 1);
  }
  if (ls.record && won && vdp_hd_recorder->add_span)
    vdp_hd_recorder->add_span(2, lo, hi - lo, row, lo - cx, hflip, pal * 16, prio, won);
}

}  // namespace

VdpSpriteSpan vdp_sprite_line(VdpState* vdp, uint32_t line, uint32_t width, uint32_t x_offset) {
  if (width > kVdpLineMax) width = kVdpLineMax;
  clear_dirty();

  const bool h40 = vdp_h40(*vdp);
  const bool interlace = vdp_interlace_double(*vdp);
  // hardware: 20 sprites per line from an 80-entry table in H40, 16 from 64 in H32
  const uint32_t line_limit = h40 ? 20 : 16;
  const bool limits = g_frame_clock.sprite_limit_override == 0;
  const uint32_t cell_h = interlace ? 16 : 8;
  const uint32_t cell_shift = interlace ? 4 : 3;
  const uint32_t shift = interlace ? 6 : 5;
  const LineSetup ls{static_cast<int32_t>(width), vdp_shadow_highlight(*vdp),
                     vdp_hd_line_recording && vdp_hd_recorder != nullptr};

  const SpriteWalk& walk = sprite_walk(vdp);
  const uint32_t hits = line < kWalkLines ? walk.count[line] : 0;
  VdpSpriteSpan dirty{kVdpLineMax, 0};
  int32_t budget = static_cast<int32_t>(width);
  uint32_t found = 0;
  for (uint32_t k = 0; k < hits; ++k) {
    const SpriteWalk::Entry& en = walk.entries[walk.hits[line][k]];
    if (++found > line_limit && limits) {
      vdp->sprite_overflow = 1;
      break;
    }
    const uint32_t e = en.addr;
    const uint32_t h_cells = en.h_cells, w_cells = en.w_cells;
    const int32_t height = static_cast<int32_t>(h_cells * cell_h);
    const int32_t dy = static_cast<int32_t>(line) - en.top;
    const uint32_t w2 = vram16_wrap(vdp, e + 4);
    const uint32_t x = vram16_wrap(vdp, e + 6) & 0x3FF;
    // hardware: a sprite at X = 0 masks the rest of the line's sprites unless it is the line's first
    if (x == 0 && found > 1) break;
    const bool vflip = w2 & 0x1000, hflip = w2 & 0x0800;
    const uint32_t r = static_cast<uint32_t>(vflip ? height - 1 - dy : dy);
    const uint32_t pal = w2 >> 13 & 3, prio = w2 >> 15;
    const uint32_t row_in_cell = (r & (cell_h - 1)) * 4;
    const uint32_t first_pattern = w2 + (r >> cell_shift);  // pattern of this row in the sprite's first column
    const int32_t sx = static_cast<int32_t>(x_offset) + static_cast<int32_t>(x) - 128;
    for (uint32_t c = 0; c < w_cells; ++c) {
      const int32_t cx = sx + static_cast<int32_t>(8 * c);
      if (cx >= ls.width || cx + 8 <= 0) continue;
      const uint32_t col = hflip ? w_cells - 1 - c : c;
      const uint32_t pattern = (first_pattern + h_cells * col) & 0x7FF;
      const uint32_t row = vram32(vdp, ((pattern << shift) + row_in_cell) & 0xFFFF);
      if (row) draw_cell(vdp, ls, dirty, cx, row, pal, prio, hflip);
    }
    // hardware: the pixel budget counts every cell of the sprite, on screen or not
    budget -= static_cast<int32_t>(8 * w_cells);
    if (budget <= 0 && limits) {
      vdp->sprite_overflow = 1;
      break;
    }
  }
  g_dirty = dirty;
  return dirty;
}
