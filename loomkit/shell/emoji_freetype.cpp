// Colour emoji pictures through Debian's colour emoji font (HarfBuzz joins a sequence into the font's glyph,
// FreeType draws it), and the optional flag sheet.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "loomkit/shell/shell_private.h"

namespace {

// Turns emoji text into malloc'd straight-alpha RGBA pictures. A two-letter flag is cut from the
// flag sheet when that holds it; other text is shaped, its glyphs are blended onto a canvas at the
// font's strike size, and the canvas is scaled to the height asked for. The face and the flag
// sheet live in two file-wide objects: the face is opened once on first use and kept, while the
// sheet can be loaded, replaced or dropped. Flags from the sheet work even without a colour font.
struct Rasterizer {
  bool probed = false;
  bool available = false;
  bool initialised = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;  // over the face, at its selected strike
};
Rasterizer g_raster;

// A grid of 26 by 26 equal cells, the row taken from the first letter and the column from the
// second. Empty pixels mean that no sheet is loaded; present marks the cells that have something
// drawn in them.
struct FlagSheet {
  std::vector<uint8_t> pixels;
  int width = 0, cell_w = 0, cell_h = 0;
  uint8_t present[26][26] = {};
};
FlagSheet g_flags;

// Tried in this order; the first one that opens is used.
constexpr const char* kColorEmojiFonts[] = {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
                                            "/usr/share/fonts/noto/NotoColorEmoji.ttf"};

// Tries once only: later calls just report whether a face was obtained, so a failed start is not
// repeated.
bool open_face() {
  if (g_raster.initialised) return g_raster.face != nullptr;
  g_raster.initialised = true;
  if (FT_Init_FreeType(&g_raster.library) != 0) return false;
  for (const char* path : kColorEmojiFonts) {
    if (FT_New_Face(g_raster.library, path, 0, &g_raster.face) == 0) break;
    // The result is judged by this pointer after the loop, so a failed attempt must leave it null.
    g_raster.face = nullptr;
  }
  if (!g_raster.face) return false;
  // Colour bitmap fonts hold fixed strikes: take the largest and scale down.
  if (g_raster.face->num_fixed_sizes > 0) {
    int best = 0;
    for (int i = 1; i < g_raster.face->num_fixed_sizes; ++i)
      if (g_raster.face->available_sizes[i].height > g_raster.face->available_sizes[best].height) best = i;
    FT_Select_Size(g_raster.face, best);
  } else {
    // A font without strikes is scalable and gets a 128-pixel size; the zero width means the same
    // as the height.
    FT_Set_Pixel_Sizes(g_raster.face, 0, 128);
  }
  // Made after the size is chosen, because HarfBuzz takes its scale from the face's current size.
  // The font holds its own reference to the face.
  g_raster.font = hb_ft_font_create_referenced(g_raster.face);
  return true;
}

// One glyph's picture, premultiplied B, G, R, A, placed with its top-left corner at (x, y), y down.
struct GlyphPicture {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

// The glyph's bitmap at the strike; false when FreeType cannot give one in a pixel mode drawn here.
bool load_glyph_picture(FT_UInt index, GlyphPicture& g) {
  if (FT_Load_Glyph(g_raster.face, index, FT_LOAD_COLOR) != 0) return false;
  FT_GlyphSlot slot = g_raster.face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& b = slot->bitmap;
  // An empty bitmap, such as a space, passes whatever its mode and gives a picture of no size,
  // which the caller leaves out.
  if (b.pixel_mode != FT_PIXEL_MODE_BGRA && b.pixel_mode != FT_PIXEL_MODE_GRAY && b.width && b.rows) return false;
  g.width = static_cast<int>(b.width);
  g.height = static_cast<int>(b.rows);
  g.x += slot->bitmap_left;
  // bitmap_top counts upwards from the baseline while y here runs down, hence the subtraction.
  g.y -= slot->bitmap_top;
  g.bgra.resize(static_cast<size_t>(g.width) * g.height * 4);
  for (int y = 0; y < g.height; ++y) {
    // Rows are stepped by pitch, which may include padding beyond the visible pixels.
    const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    uint8_t* o = &g.bgra[static_cast<size_t>(y) * g.width * 4];
    if (b.pixel_mode == FT_PIXEL_MODE_BGRA) std::memcpy(o, row, static_cast<size_t>(g.width) * 4);
    else  // coverage of a white outline glyph
      for (int x = 0; x < g.width; ++x) std::memset(o + x * 4, row[x], 4);
  }
  return true;
}

// The text drawn at the strike as straight-alpha RGBA, cut to the drawn glyphs' boxes.
struct Canvas {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Shapes the text (a joined sequence becomes the font's one glyph for it) and draws the glyphs at their pen
// positions. Fails when a code point has no glyph in the font or nothing visible is drawn.
bool shape_and_draw(const char* text, size_t length, Canvas& c) {
  // HarfBuzz takes the length as an int, so a longer text is refused before the cast.
  if (length > static_cast<size_t>(INT_MAX)) return false;
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text, static_cast<int>(length), 0, static_cast<int>(length));
  // Set before the guess, which fills in only what is still unset: script and language are
  // guessed, the direction stays left to right.
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(g_raster.font, buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
  std::vector<GlyphPicture> glyphs;
  bool ok = count > 0;
  hb_position_t pen_x = 0, pen_y = 0;  // 26.6 pixels at the strike
  for (unsigned i = 0; ok && i < count; ++i) {
    GlyphPicture g;
    // 64 units make one pixel: a position of 96 is 1.5 and rounds to 2. HarfBuzz's y runs up, so
    // the next line negates it.
    g.x = static_cast<int>(std::lround((pen_x + pos[i].x_offset) / 64.0));
    g.y = -static_cast<int>(std::lround((pen_y + pos[i].y_offset) / 64.0));
    // After shaping, codepoint holds a glyph index, and 0 is the font's missing glyph. One such
    // glyph fails the whole text.
    ok = info[i].codepoint != 0 && load_glyph_picture(info[i].codepoint, g);
    if (ok && g.width > 0 && g.height > 0) glyphs.push_back(std::move(g));
    pen_x += pos[i].x_advance;
    pen_y += pos[i].y_advance;
  }
  // info and pos point into the buffer, so it is released only after the loop.
  hb_buffer_destroy(buf);
  if (!ok || glyphs.empty()) return false;
  // The box around all pictures; its top-left corner becomes the canvas origin, so pen positions
  // left of or above zero still land inside.
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  for (const GlyphPicture& g : glyphs) {
    x0 = std::min(x0, g.x);
    y0 = std::min(y0, g.y);
    x1 = std::max(x1, g.x + g.width);
    y1 = std::max(y1, g.y + g.height);
  }
  c.width = x1 - x0;
  c.height = y1 - y0;
  // Source-over in premultiplied form, then to straight-alpha RGBA.
  std::vector<uint8_t> bgra(static_cast<size_t>(c.width) * c.height * 4, 0);
  for (const GlyphPicture& g : glyphs)
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const uint8_t* s = &g.bgra[(static_cast<size_t>(y) * g.width + x) * 4];
        uint8_t* d = &bgra[(static_cast<size_t>(g.y - y0 + y) * c.width + (g.x - x0 + x)) * 4];
        // With premultiplied source 64 at alpha 128 over 200, this gives 64 + 200 * 127 / 255 =
        // 163.
        for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(std::min(255, s[k] + d[k] * (255 - s[3]) / 255));
      }
  c.rgba.resize(bgra.size());
  emoji_straight_rgba(bgra.data(), bgra.size() / 4, c.rgba.data());
  return true;
}

// Either case gives 0 to 25; anything else gives -1, which flag_sheet_has refuses.
int letter_index(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
}

// Area-averaged scaling of straight-alpha RGBA, weighting colours by alpha.
void scale_area(const uint8_t* src, int sw, int sh, int stride, uint8_t* dst, int dw, int dh) {
  const float ty = static_cast<float>(sh) / dh, tx = static_cast<float>(sw) / dw;
  for (int i = 0; i < dh; ++i) {
    const int y0 = static_cast<int>(std::floor(i * ty));
    int y1 = static_cast<int>(std::floor((i + 1) * ty));
    // When enlarging, a block can round to nothing; it is widened to one pixel so that there is
    // something to sample.
    if (y1 < y0 + 1) y1 = y0 + 1;
    if (y1 > sh) y1 = sh;
    for (int j = 0; j < dw; ++j) {
      const int x0 = static_cast<int>(std::floor(j * tx));
      int x1 = static_cast<int>(std::floor((j + 1) * tx));
      if (x1 < x0 + 1) x1 = x0 + 1;
      if (x1 > sw) x1 = sw;
      double wsum = 0, c[3] = {0, 0, 0};
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
          const uint8_t* p = src + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
          const double wgt = p[3] / 255.0;
          wsum += wgt;
          for (int k = 0; k < 3; ++k) c[k] += p[k] * wgt;
        }
      uint8_t* o = dst + (static_cast<size_t>(i) * dw + j) * 4;
      if (n == 0 || wsum <= 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      // Alpha is averaged over all n pixels but colour only by alpha weight: opaque red beside a
      // clear pixel gives alpha 128 and still full red, with no dark fringe.
      o[3] = static_cast<uint8_t>(std::lround(wsum / n * 255));
      for (int k = 0; k < 3; ++k) o[k] = static_cast<uint8_t>(std::lround(c[k] / wsum));
    }
  }
}

}  // namespace

void emoji_straight_rgba(const uint8_t* bgra, size_t pixels, uint8_t* rgba) {
  for (size_t i = 0; i < pixels; ++i, bgra += 4, rgba += 4) {
    const int a = bgra[3];
    for (int k = 0; k < 3; ++k) {
      const int v = bgra[2 - k];
      // Undoes the premultiplication: 64 at alpha 128 becomes 127. The cap holds a colour larger
      // than its alpha at 255, and alpha 0 avoids the division.
      rgba[k] = static_cast<uint8_t>(a > 0 && a < 255 ? std::min(255, v * 255 / a) : v);
    }
    rgba[3] = static_cast<uint8_t>(a);
  }
}

// On success the caller owns out->pixels and releases it with std::free; on failure no pixels are
// handed over.
bool emoji_render_bitmap(const char* text, size_t length, int pixel_size, EmojiBitmap* out) {
  if (!out || !text || length == 0 || pixel_size <= 0) return false;
  *out = {};
  if (!open_face()) return false;
  Canvas canvas;
  if (!shape_and_draw(text, length, canvas)) return false;
  const int h = pixel_size;
  // The height is fixed and the width follows the canvas: 136 by 128 at height 16 gives 17.
  const int w = static_cast<int>(std::lround(static_cast<double>(h) * canvas.width / canvas.height));
  if (w < 1 || w > 1024 || h > 1024) return false;
  out->pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 4));
  if (!out->pixels) return false;
  scale_area(canvas.rgba.data(), canvas.width, canvas.height, canvas.width * 4, out->pixels, w, h);
  out->width = w;
  out->height = h;
  return true;
}

// Draws one emoji at 16 pixels as a real test and remembers the answer, so a font that opens but
// cannot draw counts as unavailable.
bool emoji_backend_probe() {
  if (g_raster.probed) return g_raster.available;
  g_raster.probed = true;
  EmojiBitmap b{};
  g_raster.available = emoji_render_bitmap("\xF0\x9F\x98\x80", 4, 16, &b);
  std::free(b.pixels);
  return g_raster.available;
}

const char* emoji_backend_name() { return emoji_backend_probe() ? "freetype" : "none"; }

bool emoji_rasterize(const char* text, size_t length, int pixel_size, EmojiBitmap* out) {
  if (!out || !text || length == 0 || pixel_size <= 0) return false;
  *out = {};
  // A flag is two regional indicators of four UTF-8 bytes each. U+1F1EB and U+1F1F7 lie 5 and 17
  // past the first one, which gives F and R.
  if (length == 8) {
    uint32_t a, b;
    const size_t k = utf8_next_codepoint(text, 8, &a);
    if (k == 4 && utf8_next_codepoint(text + 4, 4, &b) == 4 && a >= 0x1F1E6 && a <= 0x1F1FF && b >= 0x1F1E6 &&
        b <= 0x1F1FF) {
      const char la = static_cast<char>('A' + (a - 0x1F1E6)), lb = static_cast<char>('A' + (b - 0x1F1E6));
      if (flag_sheet_has(la, lb)) return flag_bitmap(la, lb, pixel_size, out);
    }
  }
  if (!emoji_backend_probe()) return false;
  return emoji_render_bitmap(text, length, pixel_size, out);
}

bool flag_sheet_load(const char* path) {
  if (!launcher_regular_file_readable(path)) return false;
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(path, &w, &h, &n, 4);
  if (!px) return false;
  // Each cell must be a whole number of pixels, at least one: 1300 by 520 gives cells of 50 by 20.
  // A refused file leaves the earlier sheet in place.
  if (w <= 25 || h <= 25 || w % 26 || h % 26) {
    stbi_image_free(px);
    return false;
  }
  g_flags.pixels.assign(px, px + static_cast<size_t>(w) * h * 4);
  stbi_image_free(px);
  g_flags.width = w;
  g_flags.cell_w = w / 26;
  g_flags.cell_h = h / 26;
  for (int r = 0; r < 26; ++r)
    for (int c = 0; c < 26; ++c) {
      // One pixel with any alpha marks the cell as present, and the scan of that cell stops there.
      uint8_t any = 0;
      for (int y = 0; y < g_flags.cell_h && !any; ++y)
        for (int x = 0; x < g_flags.cell_w && !any; ++x)
          any = g_flags.pixels[((static_cast<size_t>(r) * g_flags.cell_h + y) * w + c * g_flags.cell_w + x) * 4 + 3] != 0;
      g_flags.present[r][c] = any;
    }
  return true;
}

bool flag_sheet_loaded() { return !g_flags.pixels.empty(); }

void flag_sheet_forget() { g_flags = FlagSheet{}; }

bool flag_sheet_has(char a, char b) {
  const int i = letter_index(a), j = letter_index(b);
  return i >= 0 && j >= 0 && !g_flags.pixels.empty() && g_flags.present[i][j];
}

bool flag_bitmap(char a, char b, int height, EmojiBitmap* out) {
  if (!flag_sheet_has(a, b) || height <= 0) return false;
  const int w = static_cast<int>(std::lround(static_cast<double>(height) * g_flags.cell_w / g_flags.cell_h));
  if (w <= 0) return false;
  out->pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * height * 4));
  if (!out->pixels) return false;
  const int i = letter_index(a), j = letter_index(b);
  // With 50 by 20 cells in a 1300-wide sheet, row 1 and column 2 start at pixel 1 * 20 * 1300 + 2
  // * 50 = 26100.
  const uint8_t* cell = g_flags.pixels.data() +
                        (static_cast<size_t>(i) * g_flags.cell_h * g_flags.width + static_cast<size_t>(j) * g_flags.cell_w) * 4;
  scale_area(cell, g_flags.cell_w, g_flags.cell_h, g_flags.width * 4, out->pixels, w, height);
  out->width = w;
  out->height = height;
  return true;
}
