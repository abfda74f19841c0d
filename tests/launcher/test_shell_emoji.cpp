// Colour emoji pictures: joined sequences shaped into the colour font's one glyph, the premultiplied-to-straight
// conversion, and the flag sheet (loading, presence, area-averaged cells, the rasteriser's use of it).
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loomkit/shell/shell_private.h"
#include "support/run_process.h"

namespace fs = std::filesystem;

namespace {

// A folder of the test's own, removed with it.
struct TempDir {
  fs::path path = make_temp_dir();
  ~TempDir() { fs::remove_all(path); }
};

struct Bitmap {
  bool ok = false;
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

template <typename F>
Bitmap take(F&& make) {
  EmojiBitmap b{};
  Bitmap r;
  r.ok = make(&b);
  if (r.ok) {
    r.w = b.width;
    r.h = b.height;
    r.px.assign(b.pixels, b.pixels + static_cast<size_t>(b.width) * b.height * 4);
  }
  std::free(b.pixels);
  return r;
}
Bitmap render(const std::string& text, int size) {
  return take([&](EmojiBitmap* b) { return emoji_render_bitmap(text.data(), text.size(), size, b); });
}
Bitmap rasterize(const std::string& text, int size) {
  return take([&](EmojiBitmap* b) { return emoji_rasterize(text.data(), text.size(), size, b); });
}
Bitmap flag(char a, char b, int height) {
  return take([&](EmojiBitmap* out) { return flag_bitmap(a, b, height, out); });
}

// Share of pixels whose channels differ by more than 24 in any of R, G, B, A.
double differing_share(const Bitmap& a, const Bitmap& b) {
  if (a.w != b.w || a.h != b.h) return 1.0;
  int n = 0;
  for (size_t i = 0; i < a.px.size(); i += 4)
    for (int k = 0; k < 4; ++k)
      if (std::abs(a.px[i + k] - b.px[i + k]) > 24) {
        ++n;
        break;
      }
  return static_cast<double>(n) / (a.w * a.h);
}

const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kApple = "\xF0\x9F\x8D\x8E";
const std::string kJoiner = "\xE2\x80\x8D";
const std::string kMan = "\xF0\x9F\x91\xA8";
const std::string kThumb = "\xF0\x9F\x91\x8D";
const std::string kRegionalJ = "\xF0\x9F\x87\xAF";
const std::string kWhiteFlag = "\xF0\x9F\x8F\xB3";
const std::string kBlackFlag = "\xF0\x9F\x8F\xB4";

bool colour_font_present() { return std::strcmp(emoji_backend_name(), "none") != 0; }

TEST(EmojiShaping, JoinedSequencesDrawAsTheirOneGlyph) {
  if (!colour_font_present()) GTEST_SKIP() << "no colour emoji font installed";
  EXPECT_STREQ(emoji_backend_name(), "freetype");
  const Bitmap one = render(kGrin, 32);
  ASSERT_TRUE(one.ok);
  ASSERT_EQ(one.h, 32);
  struct Case {
    const char* name;
    std::string sequence, first;
  } cases[] = {
      {"family", kMan + kJoiner + "\xF0\x9F\x91\xA9" + kJoiner + "\xF0\x9F\x91\xA7", kMan},
      {"skin tone", kThumb + "\xF0\x9F\x8F\xBD", kThumb},
      {"keycap with selector", "1\xEF\xB8\x8F\xE2\x83\xA3", "1"},
      {"keycap", "#\xE2\x83\xA3", "#"},
      {"region pair", kRegionalJ + "\xF0\x9F\x87\xB5", kRegionalJ},
      {"tag sequence", kBlackFlag + "\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF",
       kBlackFlag},
      {"joined flag", kWhiteFlag + "\xEF\xB8\x8F" + kJoiner + "\xF0\x9F\x8C\x88", kWhiteFlag},
  };
  for (const Case& c : cases) {
    const Bitmap joined = render(c.sequence, 32), first = render(c.first, 32);
    ASSERT_TRUE(joined.ok) << c.name;
    EXPECT_EQ(joined.h, 32) << c.name;
    EXPECT_EQ(joined.w, one.w) << c.name << ": one glyph wide";
    // Not the picture of its first code point alone.
    EXPECT_GT(differing_share(joined, first), 0.1) << c.name;
  }
}

TEST(EmojiShaping, TextsTheFontDoesNotJoin) {
  if (!colour_font_present()) GTEST_SKIP() << "no colour emoji font installed";
  const Bitmap one = render(kGrin, 32), apple = render(kApple, 32);
  ASSERT_TRUE(one.ok && apple.ok);
  // Two emoji, joined or not, that the font holds no glyph for: both drawn, side by side.
  for (const std::string& text : {kGrin + kApple, kGrin + kJoiner + kApple}) {
    const Bitmap b = render(text, 32);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.w, 2 * one.w);
    Bitmap right = b;
    right.w = one.w;
    right.px.clear();
    for (int y = 0; y < b.h; ++y)
      right.px.insert(right.px.end(), b.px.begin() + (static_cast<ptrdiff_t>(y) * b.w + one.w) * 4,
                      b.px.begin() + (static_cast<ptrdiff_t>(y) + 1) * b.w * 4);
    EXPECT_LT(differing_share(right, apple), 0.05) << "the apple on the right";
  }
  // A variation selector adds nothing visible.
  EXPECT_EQ(render("\xE2\x9D\xA4\xEF\xB8\x8F", 32).w, one.w);
  // A code point the font lacks, or sizes out of range: no picture.
  EXPECT_FALSE(render("\xE4\xB8\x80", 32).ok);
  EXPECT_FALSE(render(kGrin + "\xE4\xB8\x80", 32).ok);
  EXPECT_FALSE(render(kGrin, 0).ok);
  EXPECT_FALSE(render(kGrin, 1025).ok);
  EXPECT_FALSE(render(kGrin + kGrin + kGrin + kGrin + kGrin + kGrin + kGrin + kGrin, 200).ok) << "wider than 1,024";
  EXPECT_TRUE(render(kGrin, 960).ok) << "1,020 wide";
  EXPECT_FALSE(render(kGrin, 1024).ok) << "1,088 wide";
}

TEST(EmojiPixels, PremultipliedToStraightAlpha) {
  struct Case {
    uint8_t bgra[4], rgba[4];
  } cases[] = {
      {{16, 32, 64, 128}, {127, 63, 31, 128}},
      {{10, 20, 30, 255}, {30, 20, 10, 255}},   // opaque: kept
      {{10, 20, 30, 0}, {30, 20, 10, 0}},       // transparent: kept
      {{200, 1, 2, 100}, {5, 2, 255, 100}},     // clamped at 255
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    emoji_straight_rgba(c.bgra, 1, out);
    EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.rgba, c.rgba + 4))
        << int(c.bgra[0]) << "," << int(c.bgra[1]) << "," << int(c.bgra[2]) << "," << int(c.bgra[3]);
  }
}

// A flag sheet picture: 26 x 26 cells, all transparent until painted.
struct Sheet {
  int w, h;
  std::vector<uint8_t> px;
  Sheet(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, 0) {}
  void set(char row, char col, int x, int y, std::vector<uint8_t> rgba) {
    const int cw = w / 26, ch = h / 26;
    std::memcpy(&px[((static_cast<size_t>(row - 'A') * ch + y) * w + (col - 'A') * cw + x) * 4], rgba.data(), 4);
  }
  void fill(char row, char col, std::vector<uint8_t> rgba) {
    for (int y = 0; y < h / 26; ++y)
      for (int x = 0; x < w / 26; ++x) set(row, col, x, y, rgba);
  }
  std::string save(const TempDir& d, const std::string& name) const {
    const std::string path = (d.path / name).string();
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0);
    return path;
  }
};

TEST(FlagSheet, SizesThatLoadAndThoseRefused) {
  TempDir d;
  struct Case {
    int w, h;
    bool loads;
  } cases[] = {
      {2600, 1300, true}, {2601, 1300, false}, {2600, 1301, false}, {26, 26, true}, {52, 78, true},
      {13, 26, false},    {25, 25, false},
  };
  for (const Case& c : cases) {
    // A known sheet first: a refused one must leave it in place.
    Sheet known(52, 26);
    known.set('Z', 'Z', 0, 0, {1, 2, 3, 255});
    ASSERT_TRUE(flag_sheet_load(known.save(d, "known.png").c_str()));
    Sheet s(c.w, c.h);
    if (c.w % 26 == 0 && c.h % 26 == 0) s.set('G', 'B', 0, 0, {255, 0, 0, 255});
    EXPECT_EQ(flag_sheet_load(s.save(d, "sheet.png").c_str()), c.loads) << c.w << "x" << c.h;
    if (c.loads) {
      EXPECT_TRUE(flag_sheet_has('G', 'B'));
      EXPECT_FALSE(flag_sheet_has('Z', 'Z')) << "the earlier sheet is replaced";
      // The cell's shape: at its own height the picture is one cell wide.
      const Bitmap b = flag('G', 'B', c.h / 26);
      EXPECT_EQ(b.w, c.w / 26) << c.w << "x" << c.h;
    } else {
      EXPECT_TRUE(flag_sheet_has('Z', 'Z')) << c.w << "x" << c.h << ": the earlier sheet stays";
      EXPECT_EQ(flag('Z', 'Z', 1).w, 2);
    }
  }
  const fs::path text = d.path / "not_a_picture.png";
  { std::FILE* f = std::fopen(text.c_str(), "wb"); std::fputs("hello", f); std::fclose(f); }
  const fs::path missing = d.path / "missing.png";
  for (const char* path : {static_cast<const char*>(nullptr), "", text.c_str(), missing.c_str()})
    EXPECT_FALSE(flag_sheet_load(path)) << (path ? path : "(null)");
  EXPECT_TRUE(flag_sheet_has('Z', 'Z')) << "failed loads keep the sheet";
}

TEST(FlagSheet, PresenceLettersAndTheRasterisersUse) {
  TempDir d;
  Sheet s(26 * 4, 26 * 2);  // cells of 4 x 2: a flag from the sheet is twice as wide as tall
  s.fill('G', 'B', {0, 0, 200, 255});
  s.set('D', 'E', 3, 1, {9, 9, 9, 1});       // one faint pixel is enough
  s.fill('J', 'P', {255, 255, 255, 0});       // colour without alpha is not a flag
  ASSERT_TRUE(flag_sheet_load(s.save(d, "flags.png").c_str()));
  struct Case {
    char a, b;
    bool has;
  } cases[] = {{'G', 'B', true}, {'g', 'b', true}, {'g', 'B', true}, {'D', 'E', true}, {'J', 'P', false},
               {'g', '1', false}, {'B', 'G', false}, {'@', 'B', false}, {'G', '[', false}, {'`', 'b', false},
               {'{', 'b', false}};
  for (const Case& c : cases) {
    EXPECT_EQ(flag_sheet_has(c.a, c.b), c.has) << c.a << c.b;
    EXPECT_EQ(flag(c.a, c.b, 8).ok, c.has) << c.a << c.b;
  }
  // Two regional indicators with a cell come from the sheet; any other text, or a pair without a cell, goes
  // to the colour font.
  const std::string gb = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7", jp = kRegionalJ + "\xF0\x9F\x87\xB5";
  const Bitmap from_sheet = rasterize(gb, 16);
  ASSERT_TRUE(from_sheet.ok);
  EXPECT_EQ(from_sheet.w, 32);
  EXPECT_EQ(std::vector<int>(from_sheet.at(5, 5), from_sheet.at(5, 5) + 4), (std::vector<int>{0, 0, 200, 255}));
  EXPECT_FALSE(rasterize(gb, 0).ok);
  EXPECT_FALSE(rasterize("", 16).ok);
  if (!colour_font_present()) return;
  for (const std::string& text : {jp, gb + "\xEF\xB8\x8F", gb.substr(0, 4)}) {
    const Bitmap b = rasterize(text, 16);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.w, render(kGrin, 16).w) << "one glyph from the font, not a 2:1 cell";
  }
}

TEST(FlagSheet, CellsScaleByAreaWeightedByAlpha) {
  TempDir d;
  Sheet s(26 * 4, 26 * 2);
  // Cell A-A, 4 x 2:  red  ·  | blue  blue(half)
  //                    ·   ·  | green green
  s.set('A', 'A', 0, 0, {255, 0, 0, 255});
  s.set('A', 'A', 2, 0, {0, 0, 255, 255});
  s.set('A', 'A', 3, 0, {0, 0, 255, 128});
  s.set('A', 'A', 2, 1, {0, 255, 0, 255});
  s.set('A', 'A', 3, 1, {0, 255, 0, 255});
  // Cell A-B, 3 x 2, left edge only: a sheet of 3-wide cells.
  Sheet narrow(26 * 3, 26 * 2);
  narrow.fill('A', 'B', {10, 20, 30, 255});
  ASSERT_TRUE(flag_sheet_load(s.save(d, "flags.png").c_str()));
  using Px = std::vector<int>;
  auto px = [](const Bitmap& b, int x, int y) { return Px(b.at(x, y), b.at(x, y) + 4); };
  // One row: each output pixel averages a 2 x 2 block.
  const Bitmap small = flag('A', 'A', 1);
  ASSERT_TRUE(small.ok);
  ASSERT_EQ(small.w, 2);
  EXPECT_EQ(px(small, 0, 0), (Px{255, 0, 0, 64}));     // one opaque pixel of four
  EXPECT_EQ(px(small, 1, 0), (Px{0, 146, 109, 223}));  // green weighs 2, blue 1 + 128/255
  // Its own size: the cell unchanged.
  const Bitmap same = flag('A', 'A', 2);
  ASSERT_EQ(same.w, 4);
  EXPECT_EQ(px(same, 3, 0), (Px{0, 0, 255, 128}));
  EXPECT_EQ(px(same, 1, 1), (Px{0, 0, 0, 0}));
  // Twice the size: each source pixel covers 2 x 2 output pixels.
  const Bitmap big = flag('A', 'A', 4);
  ASSERT_EQ(big.w, 8);
  for (int y : {0, 1})
    for (int x : {0, 1}) EXPECT_EQ(px(big, x, y), (Px{255, 0, 0, 255}));
  EXPECT_EQ(px(big, 7, 1), (Px{0, 0, 255, 128}));
  EXPECT_EQ(px(big, 7, 2), (Px{0, 255, 0, 255}));
  EXPECT_FALSE(flag('A', 'A', 0).ok);
  EXPECT_FALSE(flag('A', 'A', -3).ok);
  // Width rounds half up: a 3 x 2 cell at height 1 is 1.5 wide, so 2.
  ASSERT_TRUE(flag_sheet_load(narrow.save(d, "narrow.png").c_str()));
  const Bitmap half = flag('A', 'B', 1);
  ASSERT_TRUE(half.ok);
  EXPECT_EQ(half.w, 2);
  EXPECT_EQ(px(half, 0, 0), (Px{10, 20, 30, 255}));
}

}  // namespace
