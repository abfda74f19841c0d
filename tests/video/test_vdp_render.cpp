// Line renderer: hand-built VDP states checked pixel by pixel against the plane, window, sprite and
// composition rules.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/core.h"
#include "video/vdp.h"
#include "video/vdp_render.h"

namespace {

// Table layout used by every case (all inside 64 KiB, no overlaps for planes up to 8 KiB).
constexpr uint32_t kPlaneA = 0xC000;   // reg 2 = $30
constexpr uint32_t kPlaneB = 0xE000;   // reg 4 = $07
constexpr uint32_t kWindow = 0xB000;   // reg 3 = $2C
constexpr uint32_t kSprites = 0xA800;  // reg 5 = $54
constexpr uint32_t kHScroll = 0xA400;  // reg 13 = $29

// Patterns: 1 and 2 are "coded" (the nibble tells the row and column), 3 and up solid.
constexpr uint32_t kSolid = 3;  // pattern kSolid + n - 1 is solid nibble n (n = 1..15)

uint32_t coded_nibble(uint32_t pattern, uint32_t r, uint32_t i) { return (r + i + 8 * (pattern - 1)) % 15 + 1; }

// Expected index of a plane filled by fill_coded_plane, at plane position (h, v).
uint8_t coded_index(uint32_t w_cells, uint32_t h_cells, uint32_t h, uint32_t v) {
  h &= w_cells * 8 - 1;
  v &= h_cells * 8 - 1;
  const uint32_t pal = (h / 8) & 3, pattern = 1 + ((v / 8) & 1);
  return static_cast<uint8_t>(pal * 16 + coded_nibble(pattern, v & 7, h & 7));
}

class VdpRender : public ::testing::Test {
 protected:
  std::unique_ptr<VdpState> vdp = std::make_unique<VdpState>();
  uint8_t out[kVdpLineMax + 16];

  void SetUp() override {
    std::memset(vdp.get(), 0, sizeof(VdpState));
    g_frame_clock.sprite_limit_override = 0;
    vdp_plane_b_diagnostic = 0;
    vdp_hd_recorder = nullptr;
    uint8_t* r = vdp->regs;
    r[1] = 0x40;  // display on
    r[2] = 0x30;
    r[3] = 0x2C;
    r[4] = 0x07;
    r[5] = 0x54;
    r[7] = 0x05;   // backdrop
    r[12] = 0x81;  // H40
    r[13] = 0x29;
    r[16] = 0x01;  // 64 x 32 cells
    for (uint32_t p = 1; p <= 2; ++p)
      for (uint32_t row = 0; row < 8; ++row) {
        uint32_t w = 0;
        for (uint32_t i = 0; i < 8; ++i) w |= coded_nibble(p, row, i) << (28 - 4 * i);
        pattern_row(p, row, w);
      }
    for (uint32_t n = 1; n <= 15; ++n)
      for (uint32_t row = 0; row < 8; ++row) pattern_row(kSolid + n - 1, row, n * 0x11111111u);
  }
  void TearDown() override {
    g_frame_clock.sprite_limit_override = 0;
    vdp_plane_b_diagnostic = 0;
    vdp_hd_recorder = nullptr;
  }

  void put16(uint32_t a, uint32_t w) {
    vdp->vram[a & 0xFFFF] = static_cast<uint8_t>(w >> 8);
    vdp->vram[(a + 1) & 0xFFFF] = static_cast<uint8_t>(w);
  }
  void pattern_row(uint32_t p, uint32_t row, uint32_t w) {
    put16(p * 32 + row * 4, w >> 16);
    put16(p * 32 + row * 4 + 2, w & 0xFFFF);
  }
  static uint16_t entry(uint32_t pattern, uint32_t pal, bool prio = false, bool vf = false, bool hf = false) {
    return static_cast<uint16_t>((prio ? 0x8000 : 0) | pal << 13 | (vf ? 0x1000 : 0) | (hf ? 0x0800 : 0) | pattern);
  }
  void fill_plane(uint32_t base, uint32_t w_cells, uint32_t h_cells, uint16_t e) {
    for (uint32_t i = 0; i < w_cells * h_cells; ++i) put16(base + 2 * i, e);
  }
  void fill_coded_plane(uint32_t base, uint32_t w_cells, uint32_t h_cells) {
    for (uint32_t cy = 0; cy < h_cells; ++cy)
      for (uint32_t cx = 0; cx < w_cells; ++cx) put16(base + 2 * (cy * w_cells + cx), entry(1 + (cy & 1), cx & 3));
  }
  void hscroll(uint32_t line, uint32_t a, uint32_t b) {
    put16(kHScroll + 4 * line, a);
    put16(kHScroll + 4 * line + 2, b);
  }
  // Sprite entry n at screen position (x, y); w/h in cells.
  void sprite(uint32_t n, int x, int y, uint32_t w, uint32_t h, uint32_t link, uint16_t attr) {
    const uint32_t a = kSprites + 8 * n;
    put16(a, static_cast<uint32_t>(y + 128) & 0x3FF);
    put16(a + 2, (w - 1) << 10 | (h - 1) << 8 | link);
    put16(a + 4, attr);
    put16(a + 6, static_cast<uint32_t>(x + 128) & 0x3FF);
  }
  uint32_t render(uint32_t line) { return vdp_render_line(vdp.get(), line, out); }
};

// ---- planes and scrolling ----

struct ScrollCase {
  const char* name;
  bool plane_b;  // the coded plane is B (A transparent) instead of A
  uint8_t reg11, reg12, reg16;
  uint32_t line;
};

TEST_F(VdpRender, ScrollModesAndPlaneSizes) {
  const ScrollCase cases[] = {
      {"full h/v, A", false, 0x00, 0x81, 0x01, 10},         {"full h/v, B", true, 0x00, 0x81, 0x01, 10},
      {"cell hscroll", false, 0x02, 0x81, 0x01, 13},        {"line hscroll mode 3", false, 0x03, 0x81, 0x01, 13},
      {"line hscroll mode 1", true, 0x01, 0x81, 0x01, 13},  {"2-cell vscroll H40, A", false, 0x04, 0x81, 0x01, 7},
      {"2-cell vscroll H40, B", true, 0x07, 0x81, 0x01, 7}, {"2-cell vscroll H32", false, 0x04, 0x00, 0x01, 7},
      {"32x32 plane wraps", false, 0x03, 0x81, 0x00, 200},  {"128x32 plane", true, 0x03, 0x81, 0x03, 100},
      {"32x64 plane", false, 0x00, 0x00, 0x10, 220},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    uint8_t* r = vdp->regs;
    r[11] = c.reg11;
    r[12] = c.reg12;
    r[16] = c.reg16;
    const uint32_t wc = (c.reg16 & 3) == 1 ? 64 : (c.reg16 & 3) == 3 ? 128 : 32;
    const uint32_t hc = (c.reg16 >> 4 & 3) == 1 ? 64 : (c.reg16 >> 4 & 3) == 3 ? 128 : 32;
    const uint32_t coded = c.plane_b ? kPlaneB : kPlaneA;
    fill_coded_plane(coded, wc, hc);
    // Distinct values in every H-scroll entry and every VSRAM word, so a wrong entry shows.
    for (uint32_t l = 0; l < 224; ++l) hscroll(l, (l * 37 + 3) & 0x3FF, (l * 53 + 900) & 0x3FF);
    for (uint32_t i = 0; i < 40; ++i) vdp->vsram[i] = static_cast<uint16_t>((i * 29 + 11) & 0x3FF);

    const uint32_t width = render(c.line);
    ASSERT_EQ(width, (c.reg12 & 1) ? 320u : 256u);
    const uint32_t mode = c.reg11 & 3;
    const uint32_t hs_line = mode == 0 ? 0 : mode == 2 ? (c.line & ~7u) : c.line;
    const uint32_t hs = (c.plane_b ? hs_line * 53 + 900 : hs_line * 37 + 3) & 0x3FF;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t word = (c.reg11 & 4) ? 2 * (x / 16) + (c.plane_b ? 1 : 0) : (c.plane_b ? 1 : 0);
      const uint32_t vs = vdp->vsram[word];
      ASSERT_EQ(out[x], coded_index(wc, hc, x - hs, vs + c.line)) << "x=" << x;
    }
  }
}

TEST_F(VdpRender, CellFlipsAndTransparentPixelsShowBackdrop) {
  // Pattern 20: only the top-left pixel set; tiles flipped four ways along the line.
  pattern_row(20, 0, 0x90000000);
  for (uint32_t cx = 0; cx < 64; ++cx) put16(kPlaneA + 2 * cx, entry(20, 1, false, cx & 2, cx & 1));
  vdp->regs[7] = 0x2A;
  render(0);
  for (uint32_t cx = 0; cx < 4; ++cx)
    for (uint32_t i = 0; i < 8; ++i) {
      const bool lit = !(cx & 2) && i == ((cx & 1) ? 7u : 0u);  // v-flipped cells have it on row 7
      EXPECT_EQ(out[cx * 8 + i], lit ? 16 + 9 : 0x2A) << cx << "," << i;
    }
  render(7);
  EXPECT_EQ(out[2 * 8 + 0], 16 + 9);
  EXPECT_EQ(out[3 * 8 + 7], 16 + 9);
  EXPECT_EQ(out[0], 0x2A);
}

TEST_F(VdpRender, DisplayOffIsBackdropAndSkipsSprites) {
  fill_plane(kPlaneA, 64, 32, entry(kSolid, 1, true));
  sprite(0, 0, 0, 1, 1, 1, entry(kSolid, 2, true));
  sprite(1, 0, 0, 1, 1, 0, entry(kSolid, 2, true));  // would collide
  vdp->regs[1] = 0x00;
  vdp->regs[7] = 0x33;
  ASSERT_EQ(render(0), 320u);
  for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(out[x], 0x33);
  EXPECT_EQ(vdp->sprite_collision, 0);
  EXPECT_EQ(vdp->sprite_overflow, 0);
}

TEST_F(VdpRender, InterlaceUsesDoubledLinesAndTallCells) {
  vdp->regs[12] = 0x87;  // H40, interlace mode 2
  vdp->regs[11] = 0x03;  // per-line H-scroll: entry = output line / 2
  // 8x16 patterns of 64 bytes: 4 has row r solid nibble (r % 15) + 1, 5 is solid 14.
  for (uint32_t r = 0; r < 16; ++r) {
    const uint32_t n = r % 15 + 1;
    put16(4 * 64 + r * 4, n * 0x1111);
    put16(4 * 64 + r * 4 + 2, n * 0x1111);
    put16(5 * 64 + r * 4, 0xEEEE);
    put16(5 * 64 + r * 4 + 2, 0xEEEE);
  }
  fill_plane(kPlaneA, 64, 32, entry(4, 1));
  put16(kPlaneA + 2 * (64 + 63), entry(5, 2));  // second cell row, last column: h 504-511
  hscroll(9, 8, 0);
  hscroll(19, 0, 0);
  render(19);  // scanline 9; row 3 of the second 16-line cell row
  EXPECT_EQ(out[8], 16 + 4);
  EXPECT_EQ(out[0], 32 + 14);
}

// ---- window ----

TEST_F(VdpRender, WindowReplacesPlaneAUnscrolled) {
  struct Case {
    const char* name;
    uint8_t r17, r18;
    uint32_t line;
    uint32_t begin, end;  // window columns expected
  };
  const Case cases[] = {
      {"left of 32", 0x02, 0x00, 50, 0, 32},
      {"right of 32", 0x82, 0x00, 50, 32, 320},
      {"top 24 lines, inside", 0x00, 0x03, 23, 0, 320},
      {"top 24 lines, below", 0x00, 0x03, 24, 0, 0},
      {"bottom from 24, inside", 0x00, 0x83, 24, 0, 320},
      {"bottom from 24, above", 0x82, 0x83, 23, 32, 320},
      {"split past the line", 0x1F, 0x00, 10, 0, 320},
      {"right of 0 is all", 0x80, 0x00, 10, 0, 320},
      {"none", 0x00, 0x00, 10, 0, 0},
  };
  for (bool per_column : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (per_column ? " / 2-cell vscroll" : " / full vscroll"));
      SetUp();
      vdp->regs[11] = per_column ? 0x04 : 0x00;
      vdp->regs[17] = c.r17;
      vdp->regs[18] = c.r18;
      fill_coded_plane(kWindow, 64, 32);  // H40 window: 64 cells wide
      fill_plane(kPlaneA, 64, 32, entry(kSolid + 6, 0));
      fill_plane(kPlaneB, 64, 32, entry(kSolid + 7, 0));
      hscroll(0, 5, 5);
      for (uint32_t i = 0; i < 40; ++i) vdp->vsram[i] = 9;
      render(c.line);
      for (uint32_t x = 0; x < 320; ++x) {
        const bool win = x >= c.begin && x < c.end;
        ASSERT_EQ(out[x], win ? coded_index(64, 32, x, c.line) : 7) << "x=" << x;
      }
    }
  }
}

TEST_F(VdpRender, WindowTableIs32CellsInH32AndIgnoresBit0InH40) {
  vdp->regs[3] = 0x2D;   // bit 0 set: ignored in H40, kept in H32
  vdp->regs[18] = 0x1F;  // window on every line
  fill_coded_plane(kWindow, 64, 32);
  render(9);
  for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(out[x], coded_index(64, 32, x, 9)) << x;
  SetUp();
  vdp->regs[3] = 0x2D;
  vdp->regs[12] = 0x00;
  vdp->regs[18] = 0x1F;
  fill_coded_plane(kWindow + 0x400, 32, 32);
  render(9);
  for (uint32_t x = 0; x < 256; ++x) ASSERT_EQ(out[x], coded_index(32, 32, x, 9)) << x;
}

// ---- composition ----

enum Src : uint8_t { kNone, kLow, kHigh };

TEST_F(VdpRender, PriorityComposition) {
  struct Case {
    Src a, b, spr;
    uint8_t expect;  // A = 17, B = 34, sprite = 51, backdrop = 5
  };
  const Case cases[] = {
      {kNone, kNone, kNone, 5}, {kLow, kNone, kNone, 17},  {kNone, kLow, kNone, 34},  {kLow, kLow, kNone, 17},
      {kLow, kHigh, kNone, 34}, {kHigh, kHigh, kNone, 17}, {kLow, kLow, kLow, 51},    {kLow, kHigh, kLow, 34},
      {kHigh, kLow, kLow, 17},  {kHigh, kHigh, kHigh, 51}, {kNone, kNone, kHigh, 51}, {kNone, kHigh, kLow, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "A " << int{c.a} << " B " << int{c.b} << " sprite " << int{c.spr});
    SetUp();
    if (c.a) fill_plane(kPlaneA, 64, 32, entry(kSolid, 1, c.a == kHigh));
    if (c.b) fill_plane(kPlaneB, 64, 32, entry(kSolid + 1, 2, c.b == kHigh));
    if (c.spr) sprite(0, 40, 0, 2, 1, 0, entry(kSolid + 2, 3, c.spr == kHigh));
    render(3);
    EXPECT_EQ(out[45], c.expect);
    EXPECT_EQ(out[200], c.a == kHigh ? 17 : c.b == kHigh ? 34 : c.a ? 17 : c.b ? 34 : 5);  // no sprite there
  }
}

TEST_F(VdpRender, ShadowHighlightOperators) {
  // Plane pixels: A low palette 1 nibble 1 (17); B opaque 34 or a transparent high-priority cell.
  struct Case {
    const char* name;
    Src a;            // plane A opaque at this priority
    bool b_hi_clear;  // plane B: transparent cell with priority set (else opaque low 34)
    uint32_t sprite_pal, sprite_nib;
    Src spr;
    uint8_t expect;
  };
  const Case cases[] = {
      {"planes low: shadowed", kLow, false, 0, 0, kNone, 17 + 64},
      {"transparent high cell counts for priority", kNone, true, 0, 0, kNone, 5},
      {"high plane: normal", kHigh, false, 0, 0, kNone, 17},
      {"shadow op over low planes", kLow, false, 3, 15, kLow, 17 + 64},
      {"shadow op high over high plane", kHigh, false, 3, 15, kHigh, 17 + 64},
      {"highlight op high over high plane brightens", kHigh, false, 3, 14, kHigh, 17 + 128},
      {"highlight op low over low planes cancels shadow", kLow, false, 3, 14, kLow, 17},
      {"highlight op low under opaque high plane: no effect", kHigh, false, 3, 14, kLow, 17},
      {"low sprite over low planes is shadowed", kLow, false, 2, 3, kLow, 35 + 64},
      {"low sprite colour 14 stays normal", kLow, false, 2, 14, kLow, 46},
      {"high sprite is normal", kLow, false, 2, 3, kHigh, 35},
      {"low sprite over transparent high cell is normal", kNone, true, 2, 3, kLow, 35},
      {"low sprite under high plane takes its intensity", kHigh, false, 2, 3, kLow, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    vdp->regs[12] = 0x89;
    if (c.a) fill_plane(kPlaneA, 64, 32, entry(kSolid, 1, c.a == kHigh));
    fill_plane(kPlaneB, 64, 32, c.b_hi_clear ? entry(0, 2, true) : entry(kSolid + 1, 2));
    if (c.spr) sprite(0, 40, 0, 1, 1, 0, entry(kSolid + c.sprite_nib - 1, c.sprite_pal, c.spr == kHigh));
    render(3);
    EXPECT_EQ(out[44], c.expect);
  }
}

// Independent per-pixel statement of the composition rules, against the word-wide composer.
uint8_t reference_pixel(uint8_t a, uint8_t b, const VdpSpriteBuffers& s, uint32_t x, uint8_t k, bool sh) {
  const bool ao = a & 0x40, ap = a & 0x80, bo = b & 0x40, bp = b & 0x80;
  const bool so = s.opaque[x], sp = s.priority[x];
  uint8_t c = k;
  if (so && sp)
    c = s.colour[x];
  else if (ao && ap)
    c = a & 63;
  else if (bo && bp)
    c = b & 63;
  else if (so)
    c = s.colour[x];
  else if (ao)
    c = a & 63;
  else if (bo)
    c = b & 63;
  if (!sh) return c;
  const bool p = ap || bp;
  const bool present = s.taken[x] && (sp || !((ao && ap) || (bo && bp)));
  int level = p ? 1 : 0;
  if (present) {
    if (s.shadow_op[x])
      level = 0;
    else if (s.highlight_op[x])
      level = p ? 2 : 1;
    else
      level = (p || sp || (s.colour[x] & 15) == 14) ? 1 : 0;
  }
  return static_cast<uint8_t>(c + (level == 0 ? 64 : level == 2 ? 128 : 0));
}

TEST(VdpCompose, WordWideMatchesPerPixelRules) {
  std::mt19937 rng(12345);
  auto s = std::make_unique<VdpSpriteBuffers>();
  uint8_t a[kVdpLineMax], b[kVdpLineMax], out[kVdpLineMax];
  for (int round = 0; round < 200; ++round) {
    std::memset(s.get(), 0, sizeof *s);
    for (uint32_t x = 0; x < kVdpLineMax; ++x) {
      a[x] = static_cast<uint8_t>(rng());
      b[x] = static_cast<uint8_t>(rng());
      // Keep the opaque bit consistent with the nibble, as the plane fetch makes it.
      a[x] = static_cast<uint8_t>((a[x] & 0xBF) | ((a[x] & 15) ? 0x40 : 0));
      b[x] = static_cast<uint8_t>((b[x] & 0xBF) | ((b[x] & 15) ? 0x40 : 0));
      const uint32_t kind = rng() % 4;  // none, normal, shadow op, highlight op
      if (kind) {
        s->taken[x] = 1;
        s->priority[x] = rng() & 1;
        if (kind == 1) {
          s->opaque[x] = 1;
          s->colour[x] = static_cast<uint8_t>((rng() % 63) + 1);
        } else {
          (kind == 2 ? s->shadow_op : s->highlight_op)[x] = 1;
        }
      }
    }
    const uint32_t count = round % 2 ? 320 : 250 + round % 8;  // odd counts reach the scalar tail
    const bool sh = round % 3 != 0;
    const uint8_t k = static_cast<uint8_t>(rng() & 63);
    vdp_compose_swar(out, a, b, s.get(), count, k, sh);
    for (uint32_t x = 0; x < count; ++x)
      ASSERT_EQ(out[x], reference_pixel(a[x], b[x], *s, x, k, sh)) << "round " << round << " x " << x;
  }
}

// ---- sprites ----

TEST_F(VdpRender, SpriteCountAndPixelLimits) {
  struct Case {
    const char* name;
    bool h40;
    int sprites;
    uint32_t w_cells;  // width of each sprite
    bool override_limits;
    int drawn;
    bool overflow;
  };
  const Case cases[] = {
      {"17 in H32", false, 17, 1, false, 16, true},
      {"16 in H32", false, 16, 1, false, 16, false},
      {"20 in H40", true, 20, 1, false, 20, false},
      {"21 in H40", true, 21, 1, false, 20, true},
      {"17 in H32 with the override", false, 17, 1, true, 17, false},
      {"eight 4-cell in H32 exhaust the budget", false, 8, 4, false, 8, true},
      {"nine 4-cell in H32", false, 9, 4, false, 8, true},
      {"eleven 4-cell in H40", true, 11, 4, false, 10, true},
      {"seven 4-cell in H32", false, 7, 4, false, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    vdp->regs[12] = c.h40 ? 0x81 : 0x00;
    g_frame_clock.sprite_limit_override = c.override_limits ? 1 : 0;
    // Sprite i at x = 8i + 8; the walk draws a prefix of the list, so the rightmost sprite pixel tells its length.
    for (int i = 0; i < c.sprites; ++i)
      sprite(i, 8 * i + 8, 0, c.w_cells, 1, i + 1 < c.sprites ? i + 1 : 0, entry(kSolid + 2, 3));
    const uint32_t width = render(0);
    int right = -1;
    for (uint32_t x = 0; x < width; ++x)
      if (out[x] >= 48) right = static_cast<int>(x);  // palette 3: sprite cells are nibbles 3-6
    const int drawn = right < 0 ? 0 : (right + 1 - 8 * static_cast<int>(c.w_cells)) / 8;
    EXPECT_EQ(drawn, c.drawn) << "drawn";
    EXPECT_EQ(vdp->sprite_overflow != 0, c.overflow) << "overflow";
  }
}

TEST_F(VdpRender, SpriteLinkOrderCoversAndEndsTheWalk) {
  // List 0 -> 2 -> 1 -> end; entry 3 is on the line but not linked.
  sprite(0, 10, 0, 1, 1, 2, entry(kSolid + 0, 1));
  sprite(2, 14, 0, 1, 1, 1, entry(kSolid + 1, 2));
  sprite(1, 18, 0, 1, 1, 0, entry(kSolid + 2, 3));
  sprite(3, 100, 0, 1, 1, 0, entry(kSolid + 3, 3));
  render(2);
  EXPECT_EQ(out[13], 17);  // entry 0 over entry 2
  EXPECT_EQ(out[19], 34);  // entry 2 over entry 1
  EXPECT_EQ(out[25], 51);
  EXPECT_EQ(out[100], 5);  // not on the list
  EXPECT_EQ(vdp->sprite_collision, 1);
}

TEST_F(VdpRender, SpriteLinkLoopsEnd) {
  // 0 -> 1 -> 2 -> 1 -> ...: entry 0 is on no line; entries 1 and 2 are not on line 50.
  sprite(0, 200, 100, 1, 1, 1, entry(kSolid, 1));
  sprite(1, 10, 0, 1, 1, 2, entry(kSolid, 1));
  sprite(2, 30, 100, 1, 1, 1, entry(kSolid, 1));
  render(50);
  EXPECT_EQ(vdp->sprite_overflow, 0);
  // Entry 1 linked to itself on line 0: counted on every visit, so the 21st visit overflows.
  sprite(1, 10, 0, 1, 1, 1, entry(kSolid, 1));
  render(0);
  EXPECT_EQ(out[12], 17);
  EXPECT_EQ(vdp->sprite_overflow, 1);
  EXPECT_EQ(vdp->sprite_collision, 1);
  // Without limits the loop is cut at the 80-entry table limit and nothing overflows.
  vdp->sprite_overflow = 0;
  g_frame_clock.sprite_limit_override = 1;
  render(0);
  EXPECT_EQ(out[12], 17);
  EXPECT_EQ(vdp->sprite_overflow, 0);
}

TEST_F(VdpRender, SpriteAtXZeroMasksLaterSprites) {
  // First sprite of the line at X = 0: drawn off-screen, the walk goes on.
  sprite(0, -128, 0, 1, 1, 1, entry(kSolid, 1));
  sprite(1, 40, 0, 1, 1, 2, entry(kSolid + 1, 2));
  sprite(2, 80, 0, 1, 1, 0, entry(kSolid + 2, 3));
  render(0);
  EXPECT_EQ(out[40], 34);
  EXPECT_EQ(out[80], 51);
  // Second sprite of the line at X = 0: the rest of the line's sprites are masked, no overflow.
  sprite(0, 40, 0, 1, 1, 1, entry(kSolid + 1, 2));
  sprite(1, -128, 0, 1, 1, 2, entry(kSolid, 1));
  render(0);
  EXPECT_EQ(out[40], 34);
  EXPECT_EQ(out[80], 5);
  EXPECT_EQ(vdp->sprite_overflow, 0);
  // An entry not on this line does not count as the first.
  sprite(0, 40, 50, 1, 1, 1, entry(kSolid + 1, 2));
  render(0);
  EXPECT_EQ(out[80], 51);
}

TEST_F(VdpRender, SpriteCollisionOnlyForOpaquePixels) {
  pattern_row(30, 0, 0xF0F0F0F0);  // pixels 0, 2, 4, 6
  pattern_row(31, 0, 0x0F0F0F0F);  // pixels 1, 3, 5, 7
  sprite(0, 16, 0, 1, 1, 1, entry(30, 1));
  sprite(1, 16, 0, 1, 1, 0, entry(31, 2));
  render(0);
  EXPECT_EQ(vdp->sprite_collision, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[16 + i], i % 2 ? 32 + 15 : 16 + 15);
  sprite(1, 17, 0, 1, 1, 0, entry(31, 2));
  render(0);
  EXPECT_EQ(vdp->sprite_collision, 1);
}

TEST_F(VdpRender, SpriteCellOrderAndFlips) {
  // 2x2 sprite from coded pattern 1 rows plus solid cells: cells are column-major.
  const uint16_t first = kSolid;  // cells: (0,0) nib 1, (0,1) nib 2, (1,0) nib 3, (1,1) nib 4
  struct Case {
    bool hf, vf;
    uint8_t tl, tr, bl, br;  // nibble shown in each quadrant
  };
  const Case cases[] = {
      {false, false, 1, 3, 2, 4}, {true, false, 3, 1, 4, 2}, {false, true, 2, 4, 1, 3}, {true, true, 4, 2, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hf " << c.hf << " vf " << c.vf);
    sprite(0, 100, 20, 2, 2, 0, entry(first, 1, false, c.vf, c.hf));
    render(20);
    EXPECT_EQ(out[100], 16 + c.tl);
    EXPECT_EQ(out[115], 16 + c.tr);
    render(35);
    EXPECT_EQ(out[100], 16 + c.bl);
    EXPECT_EQ(out[115], 16 + c.br);
  }
  // Pixel order inside a cell, mirrored by the horizontal flip; clipped at the right edge in H32.
  vdp->regs[12] = 0x00;
  sprite(0, 252, 0, 1, 1, 0, entry(1, 0, false, false, true));
  render(0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[252 + i], coded_nibble(1, 0, 7 - i));
  // Clipped at the left edge: pixels 3-7 of the cell land on columns 0-4.
  sprite(0, -3, 0, 1, 1, 0, entry(1, 0));
  render(0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], coded_nibble(1, 0, 3 + i));
  EXPECT_EQ(out[5], 5);
}

TEST_F(VdpRender, SpriteWalkFollowsTableEditsAndRegisters) {
  // Entry 70 is reached through a link from entry 0; the walk reads the table afresh whenever it changes.
  sprite(0, 10, 0, 1, 1, 70, entry(kSolid, 1));
  sprite(70, 30, 0, 1, 1, 0, entry(kSolid + 1, 2));
  render(0);
  EXPECT_EQ(out[10], 17);
  EXPECT_EQ(out[30], 34);
  sprite(70, 30, 8, 1, 1, 0, entry(kSolid + 1, 2));  // moved down a cell
  render(0);
  EXPECT_EQ(out[30], 5);
  render(8);
  EXPECT_EQ(out[30], 34);
  EXPECT_EQ(out[10], 5);
  // Another table: reg 5 = $50 puts it at $A000.
  put16(0xA000, 128 + 8);
  put16(0xA002, 0);
  put16(0xA004, entry(kSolid + 2, 3));
  put16(0xA006, 128 + 50);
  vdp->regs[5] = 0x50;
  render(8);
  EXPECT_EQ(out[30], 5);
  EXPECT_EQ(out[50], 51);
  // Interlace mode 2 doubles the lines and moves the Y origin to 256: Y = 136 is on no output line 0-15.
  // (Tall cells there: only the sprite's palette 3 is told apart from the plane.)
  vdp->regs[12] = 0x87;
  render(8);
  EXPECT_LT(out[50], 48);
  put16(0xA000, 256 + 8);
  render(8);
  EXPECT_GE(out[50], 48);
  // A table at the end of VRAM: links past it wrap to address 0.
  vdp->regs[12] = 0x81;
  vdp->regs[5] = 0x7F;  // $FE00
  put16(0xFE00, 128);
  put16(0xFE02, 0x40);  // link 64: entry at $10000 = $0000
  put16(0xFE04, entry(kSolid, 1));
  put16(0xFE06, 128 + 60);
  render(0);
  EXPECT_EQ(out[60], 17);
  put16(0x0000, 128);
  put16(0x0002, 0);
  put16(0x0004, entry(kSolid + 1, 2));
  put16(0x0006, 128 + 90);
  render(0);
  EXPECT_EQ(out[90], 34);
}

// Inside one run of a frame's lines the walk is checked again only after a VDP port event: a table edit made
// through the data port (as the game makes them) shows on the next line, and a reset ends the run's trust.
TEST_F(VdpRender, SpriteWalkInsideAFrameRunFollowsPortWrites) {
  sprite(0, 10, 0, 1, 1, 0, entry(kSolid, 1));
  g_vdp_lines_run = 77;
  render(0);
  EXPECT_EQ(out[10], 17);
  render(1);
  EXPECT_EQ(out[10], 17);
  // Y of entry 0 to 8 + 128 through the ports: VRAM write at kSprites, one word.
  vdp_control_write(vdp.get(), static_cast<uint16_t>(0x4000 | (kSprites & 0x3FFF)));
  vdp_control_write(vdp.get(), static_cast<uint16_t>(kSprites >> 14));
  vdp_data_write(vdp.get(), 128 + 8);
  render(2);
  EXPECT_EQ(out[10], 5);
  render(8);
  EXPECT_EQ(out[10], 17);
  vdp_reset(vdp.get());
  EXPECT_EQ(g_vdp_lines_run, 0u);
}

// Whole lines from random tables: the renderer (sprite-free columns apart) against planes, sprites and the
// full composition rules of every column.
TEST_F(VdpRender, LinesMatchFullCompositionOfPlanesAndSprites) {
  std::mt19937 rng(777);
  for (uint32_t a = 32; a < 0xA000; ++a) vdp->vram[a] = static_cast<uint8_t>(rng());
  for (uint32_t i = 0; i < 64 * 32; ++i) {
    put16(kPlaneA + 2 * i, rng() & 0xF9FF);
    put16(kPlaneB + 2 * i, rng() & 0xF9FF);
  }
  for (int round = 0; round < 60; ++round) {
    const bool h40 = round % 2, sh = round % 3 == 0;
    vdp->regs[12] = static_cast<uint8_t>((h40 ? 0x81 : 0) | (sh ? 0x08 : 0));
    hscroll(0, rng() & 0x3FF, rng() & 0x3FF);
    vdp->vsram[0] = static_cast<uint16_t>(rng() & 0x3FF);
    vdp->vsram[1] = static_cast<uint16_t>(rng() & 0x3FF);
    const int count = static_cast<int>(rng() % 24);
    for (int i = 0; i < count; ++i) {
      const int x = static_cast<int>(rng() % 360) - 32;  // some clipped at either edge
      const uint32_t attr = rng() & 0xF9FF;              // every palette: operators in shadow/highlight
      sprite(i, x, static_cast<int>(rng() % 16), rng() % 4 + 1, rng() % 2 + 1, i + 1 < count ? i + 1 : 0, attr);
    }
    if (count == 0) sprite(0, 0, 500, 1, 1, 0, 0);
    const uint32_t line = rng() % 24;
    const uint32_t width = render(line);
    const uint32_t hs_a = (vdp->vram[kHScroll] << 8 | vdp->vram[kHScroll + 1]) & 0x3FF;
    const uint32_t hs_b = (vdp->vram[kHScroll + 2] << 8 | vdp->vram[kHScroll + 3]) & 0x3FF;
    uint8_t a[kVdpLineMax + kVdpLineSlack], b[kVdpLineMax + kVdpLineSlack], expect[kVdpLineMax];
    vdp_plane_row(vdp.get(), a, width, kPlaneA, 64, 32, 0 - hs_a, (vdp->vsram[0] & 0x3FF) + line, false, 0, 0);
    vdp_plane_row(vdp.get(), b, width, kPlaneB, 64, 32, 0 - hs_b, (vdp->vsram[1] & 0x3FF) + line, false, 1, 0);
    vdp_sprite_line(vdp.get(), line, width, 0);
    vdp_compose_swar(expect, a, b, &vdp_sprite_buffers, width, 5, sh);
    for (uint32_t x = 0; x < width; ++x) ASSERT_EQ(out[x], expect[x]) << "round " << round << " x " << x;
  }
}

// The wide plane fetch and the column fetch against the cell-at-a-time one: random VRAM (every flip, palette and
// priority), runs of every length and start pixel, wrapping planes, interlace's tall cells, by the AVX-512 VBMI,
// AVX-512 and AVX2 paths (where the processor has them). Bytes past a run (the slack) are not compared.
TEST_F(VdpRender, PlaneRowsMatchTheCellAtATimeFetch) {
  std::mt19937 rng(4242);
  for (uint8_t& b : vdp->vram) b = static_cast<uint8_t>(rng());
  struct Case {
    uint32_t width_cells, height_cells;
    bool interlace;
  };
  const Case cases[] = {{32, 32, false}, {64, 32, false}, {128, 32, false}, {64, 64, true}, {32, 128, true}};
  struct LevelReset {
    ~LevelReset() { g_vdp_plane_vector_level = 3; }
  } reset;
  for (const uint32_t level : {3u, 2u, 1u})
    for (const Case& c : cases)
      for (int round = 0; round < 400; ++round) {
        g_vdp_plane_vector_level = level;
        const uint32_t n = 1 + rng() % kVdpLineMax, h = rng() & 0x3FF, v = rng() & 0x7FF;
        const uint32_t base = (rng() & 0x3F) << 10;
        uint8_t got[kVdpLineMax + kVdpLineSlack], want[kVdpLineMax + kVdpLineSlack];
        vdp_plane_row(vdp.get(), got, n, base, c.width_cells, c.height_cells, h, v, c.interlace, 0, 0);
        vdp_plane_row_reference(vdp.get(), want, n, base, c.width_cells, c.height_cells, h, v, c.interlace);
        ASSERT_EQ(std::memcmp(got, want, n), 0) << "level " << level << " " << c.width_cells << "x" << c.height_cells
                                                << " n " << n << " h " << h << " v " << v << " base " << base;
        // Column V-scroll: a V position per 16-pixel column, a range of columns.
        uint32_t vs[kVdpLineMax / 16];
        for (uint32_t& x : vs) x = rng() & 0x7FF;
        const uint32_t begin = rng() % 21, end = begin + rng() % (21 - begin);
        vdp_plane_columns(vdp.get(), got, begin, end, base, c.width_cells, c.height_cells, h, vs, c.interlace, 0);
        for (uint32_t j = begin; j < end; ++j)
          vdp_plane_row_reference(vdp.get(), want + 16 * j, 16, base, c.width_cells, c.height_cells, h + 16 * j, vs[j],
                                  c.interlace);
        ASSERT_EQ(std::memcmp(got + 16 * begin, want + 16 * begin, 16 * (end - begin)), 0)
            << "level " << level << " " << c.width_cells << "x" << c.height_cells << " columns " << begin << "-" << end
            << " h " << h;
      }
}

// ---- HD recorder hook ----

struct Span {
  uint32_t layer, x, count, row, first, flip, pal, prio, mask;
};
std::vector<Span> g_spans;
int g_recording_answer = 1;
int g_begun, g_ended;
int hd_begin(VdpState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  ++g_begun;
  return g_recording_answer;
}
void hd_span(uint32_t layer, uint32_t x, uint32_t count, uint32_t row, uint32_t first, uint32_t flip, uint32_t pal,
             uint32_t prio, uint32_t mask) {
  g_spans.push_back({layer, x, count, row, first, flip, pal, prio, mask});
}
void hd_end() { ++g_ended; }
// Runs of cells in one call: each cell's part stands for the span it describes.
int g_cell_calls;
void hd_cells(uint32_t layer, uint32_t x, uint32_t count, const uint16_t* entries, const uint32_t* rows, uint32_t first,
              uint32_t last) {
  ++g_cell_calls;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t e = entries[k], from = k == 0 ? first : 0, to = k + 1 == count ? last : 8;
    g_spans.push_back({layer, x, to - from, __builtin_bswap32(rows[k]), from, e >> 11 & 1, (e >> 13 & 3) * 16, e >> 15,
                       (1u << (to - from)) - 1});
    x += to - from;
  }
}
const VdpHdRecorder kRecorder{.begin_line = hd_begin, .add_span = hd_span, .end_line = hd_end};
const VdpHdRecorder kCellRecorder{
    .begin_line = hd_begin, .add_span = hd_span, .add_cells = hd_cells, .end_line = hd_end};

TEST_F(VdpRender, RecordedSpansRebuildTheLine) {
  fill_coded_plane(kPlaneA, 64, 32);
  for (uint32_t cx = 0; cx < 64; cx += 3) put16(kPlaneA + 64 * 2 * 1 + 2 * cx, entry(1, 2, false, false, true));
  hscroll(0, 3, 0);
  vdp->regs[17] = 0x84;  // window from x = 64
  fill_coded_plane(kWindow, 64, 32);
  sprite(0, 30, 8, 2, 1, 0, entry(2, 3, true));
  vdp_hd_recorder = &kRecorder;
  g_spans.clear();
  g_begun = g_ended = 0;
  g_recording_answer = 1;
  render(12);
  EXPECT_EQ(g_begun, 1);
  EXPECT_EQ(g_ended, 1);
  // Rebuild each pixel from the spans by the HD composition rule (plane A/window, then sprites on top).
  uint8_t rebuilt[320];
  std::memset(rebuilt, 0xFF, sizeof rebuilt);
  uint32_t covered = 0;
  for (uint32_t layer : {0u, 2u}) {  // sprites arrive first but lie on top here
    for (const Span& s : g_spans) {
      if (s.layer != layer) continue;
      for (uint32_t j = 0; j < s.count; ++j) {
        if (!(s.mask >> j & 1)) continue;
        const uint32_t q = (s.first + j) ^ (s.flip ? 7 : 0);
        const uint32_t nib = s.row >> (28 - 4 * q) & 15;
        if (layer == 0) ++covered;
        if (layer == 0 || nib) rebuilt[s.x + j] = static_cast<uint8_t>(s.pal + nib);
      }
    }
  }
  EXPECT_EQ(covered, 320u);
  for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(rebuilt[x], out[x]) << x;
  // A recorder taking whole cells in one call is told the same spans, in the same order.
  const std::vector<Span> one_by_one = g_spans;
  g_spans.clear();
  g_cell_calls = 0;
  vdp_hd_recorder = &kCellRecorder;
  render(12);
  EXPECT_EQ(g_cell_calls, 3) << "plane A, the window, plane B: one call each";
  ASSERT_EQ(g_spans.size(), one_by_one.size());
  for (size_t i = 0; i < g_spans.size(); ++i) {
    const Span &a = g_spans[i], &b = one_by_one[i];
    EXPECT_TRUE(a.layer == b.layer && a.x == b.x && a.count == b.count && a.row == b.row && a.first == b.first &&
                a.flip == b.flip && a.pal == b.pal && a.prio == b.prio && a.mask == b.mask)
        << "span " << i << " at x " << b.x;
  }
  vdp_hd_recorder = &kRecorder;
  // A recorder that declines the line gets begin/end only.
  g_spans.clear();
  g_recording_answer = 0;
  render(12);
  EXPECT_TRUE(g_spans.empty());
  EXPECT_EQ(g_ended, 3);
}

TEST_F(VdpRender, PlaneBDiagnosticMarksTheWrapColumn) {
  fill_plane(kPlaneB, 64, 32, entry(kSolid, 1));
  hscroll(0, 0, 100);
  hscroll(5, 0, 300);  // ignored: plane B keeps entry 0
  vdp->regs[11] = 0x03;
  vdp_plane_b_diagnostic = 1;
  render(5);
  for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(out[x], x == 100 ? 17 + 64 : 17) << x;
}

}  // namespace
