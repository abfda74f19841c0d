// Colour emoji in user texts: UTF-8 decoding, emoji clusters, the glyph cache under private-use code points and
// the two text rewrites.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"

namespace {

// Both ends are inclusive, so a single code point is written with lo equal to hi.
struct Range {
  uint32_t lo, hi;
};

// Code points that start an emoji cluster on their own, with no variation selector needed.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
    {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
    {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
    {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}};

// Code points that stay plain text unless U+FE0F follows directly; emoji_cluster_length returns 0
// for them otherwise.
constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122}, {0x2139, 0x2139},
    {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF}, {0x23ED, 0x23EF}, {0x23F1, 0x23F2},
    {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FC},
    {0x2600, 0x2604}, {0x260E, 0x260E}, {0x2611, 0x2611}, {0x2618, 0x2618}, {0x261D, 0x261D}, {0x2620, 0x2620},
    {0x2622, 0x2623}, {0x2626, 0x2626}, {0x262A, 0x262A}, {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x265F, 0x2660}, {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668}, {0x267B, 0x267B},
    {0x267E, 0x267E}, {0x2692, 0x2697}, {0x2699, 0x2699}, {0x269B, 0x269C}, {0x26A0, 0x26A7}, {0x26B0, 0x26B1},
    {0x26C8, 0x26CF}, {0x26D1, 0x26D1}, {0x26D3, 0x26D3}, {0x26E9, 0x26F1}, {0x26F4, 0x26F4}, {0x26F7, 0x26F9},
    {0x2702, 0x2704}, {0x2708, 0x2709}, {0x270C, 0x270D}, {0x270F, 0x270F}, {0x2712, 0x2712}, {0x2714, 0x2714},
    {0x2716, 0x2716}, {0x271D, 0x271D}, {0x2721, 0x2721}, {0x2733, 0x2734}, {0x2744, 0x2744}, {0x2747, 0x2747},
    {0x2763, 0x2764}, {0x27A1, 0x27A1}, {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237}};

template <size_t N>
bool in_ranges(const Range (&ranges)[N], uint32_t cp) {
  for (const Range& r : ranges)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

bool skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool tag_char(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }

// One cached cluster. The key holds its UTF-8 bytes, which emoji_glyphs_to_text puts back, and
// pixels holds height rows of width * 4 bytes without padding. An entry that is not ready keeps
// its key and code point but has no image to draw.
struct EmojiGlyph {
  std::string key;
  uint32_t code_point;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool ready = false;
  // Atlas rectangle id from the latest emoji_atlas_prepare; -1 makes emoji_atlas_upload skip the
  // entry.
  int rect = -1;
};

// An entry's position is part of its identity: code_point is kEmojiGlyphBase plus that position,
// and index maps the key to it. Entries may therefore only be appended or cleared all together;
// removing or reordering one would change what already rewritten texts mean.
struct GlyphCache {
  std::vector<EmojiGlyph> entries;
  std::unordered_map<std::string, int> index;
  int pixel_size = 0;
  size_t total_bytes = 0;
};
GlyphCache g_cache;
bool g_fonts_need_rebuild = false;

// Returns false before touching the entry if rasterizing fails. On success the size is added to
// total_bytes and nothing is subtracted for earlier pixels, so a caller that redraws entries must
// reset the total first.
bool rasterize_into(EmojiGlyph& e, int size) {
  EmojiBitmap bmp{};
  if (!emoji_rasterize(e.key.data(), e.key.size(), size, &bmp)) return false;
  e.width = bmp.width;
  e.height = bmp.height;
  // The bitmap is copied at four bytes per pixel, so 32 by 32 takes 4096 bytes, and the
  // rasterizer's buffer is then released here.
  e.pixels.assign(bmp.pixels, bmp.pixels + static_cast<size_t>(bmp.width) * bmp.height * 4);
  std::free(bmp.pixels);
  e.ready = true;
  g_cache.total_bytes += e.pixels.size();
  return true;
}

}  // namespace

// Becomes true when emoji_glyph_lookup rasterizes a new glyph. Preparing and uploading the atlas
// leave it set; it falls only through emoji_clear_rebuild_flag or emoji_forget.
bool fonts_need_rebuild() { return g_fonts_need_rebuild; }
int emoji_cache_count() { return static_cast<int>(g_cache.entries.size()); }
void emoji_set_pixel_size_for_tests(int size) { g_cache.pixel_size = size; }

// Code points handed out earlier stop mapping back to their clusters after this, so texts that
// hold them should be converted back first.
void emoji_forget() {
  g_cache.entries.clear();
  g_cache.index.clear();
  g_cache.total_bytes = 0;
  g_fonts_need_rebuild = false;
  flag_sheet_forget();
}

// Returns the number of bytes consumed, and 0 only for empty input, so loops that advance by the
// result always move on. Malformed or cut-off sequences give U+FFFD and consume one byte.
size_t utf8_next_codepoint(const char* s, size_t length, uint32_t* cp) {
  if (length == 0) {
    *cp = 0;
    return 0;
  }
  const auto* u = reinterpret_cast<const uint8_t*>(s);
  if (u[0] < 0x80) {
    *cp = u[0];
    return 1;
  }
  size_t need = 0;
  uint32_t v = 0;
  if ((u[0] & 0xE0) == 0xC0) {
    need = 2;
    v = u[0] & 0x1F;
  } else if ((u[0] & 0xF0) == 0xE0) {
    need = 3;
    v = u[0] & 0x0F;
  } else if ((u[0] & 0xF8) == 0xF0) {
    need = 4;
    v = u[0] & 0x07;
  }
  if (need == 0 || length < need) {
    *cp = 0xFFFD;
    return 1;
  }
  for (size_t i = 1; i < need; ++i) {
    if ((u[i] & 0xC0) != 0x80) {
      *cp = 0xFFFD;
      // Skipping only the lead byte lets decoding resume at the byte that broke the sequence: E2
      // 41 gives U+FFFD and then 'A'.
      return 1;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    v = (v << 6) | (u[i] & 0x3F);
  }
  *cp = v;
  return need;
}

bool emoji_is_presentation(uint32_t cp) { return in_ranges(kPresentation, cp); }
bool emoji_is_text_default(uint32_t cp) { return in_ranges(kTextDefault, cp); }

// Returns the byte length of the emoji cluster at the start of s, or 0 if the text there is not an
// emoji. Zero-width joiners are not handled here; emoji_text_to_glyphs links clusters across them.
size_t emoji_cluster_length(const char* s, size_t length) {
  uint32_t c;
  size_t pos = utf8_next_codepoint(s, length, &c);
  if (pos == 0) return 0;
  auto peek = [&](uint32_t* cp) { return utf8_next_codepoint(s + pos, length - pos, cp); };
  uint32_t n;
  size_t k;
  // Digits, '#' and '*' count only when U+20E3 closes them, with U+FE0F optional in between: '1'
  // FE0F 20E3 is 1 + 3 + 3 = 7 bytes, while a bare '1' gives 0 and stays text.
  if (keycap_base(c)) {
    k = peek(&n);
    if (k && n == 0xFE0F) {
      pos += k;
      k = peek(&n);
    }
    if (k && n == 0x20E3) return pos + k;
    return 0;
  }
  // Regional indicators are taken in pairs from the left, so three in a row give a cluster of 8
  // bytes and then a single one of 4.
  if (regional(c)) {
    k = peek(&n);
    return (k && regional(n)) ? pos + k : pos;
  }
  if (!emoji_is_presentation(c) && !skin_tone(c)) {
    if (!emoji_is_text_default(c)) return 0;
    k = peek(&n);
    if (!k || n != 0xFE0F) return 0;
    pos += k;
    k = peek(&n);
    if (k && skin_tone(n)) pos += k;
    return pos;
  }
  k = peek(&n);
  if (k && n == 0xFE0F) {
    pos += k;
    k = peek(&n);
  }
  if (k && skin_tone(n) && !skin_tone(c)) {
    pos += k;
    k = peek(&n);
  }
  // Tag characters count only if U+E007F ends the run. The scan uses its own position q, so an
  // unterminated run leaves the cluster ending before the tags.
  if (k && tag_char(n)) {
    size_t q = pos;
    uint32_t t;
    size_t tk;
    while ((tk = utf8_next_codepoint(s + q, length - q, &t)) && tag_char(t)) q += tk;
    if (tk && t == 0xE007F) return q + tk;
  }
  return pos;
}

// Returns the private-use code point for a cluster, or 0 when the caller should keep the original
// bytes. That includes the time before a pixel size is known.
uint32_t emoji_glyph_lookup(const char* s, size_t length) {
  if (g_cache.pixel_size <= 0) return 0;
  const std::string key(s, length);
  auto it = g_cache.index.find(key);
  if (it != g_cache.index.end()) {
    const EmojiGlyph& e = g_cache.entries[static_cast<size_t>(it->second)];
    return e.ready ? e.code_point : 0;
  }
  // The byte limit is tested before rasterizing, so the last glyph admitted may take the total
  // past it.
  if (g_cache.entries.size() >= kEmojiGlyphMax || g_cache.total_bytes > 8388607) return 0;
  EmojiGlyph e;
  e.key = key;
  e.code_point = kEmojiGlyphBase + static_cast<uint32_t>(g_cache.entries.size());
  if (rasterize_into(e, g_cache.pixel_size)) g_fonts_need_rebuild = true;
  // A failed entry is stored too, which stops the same cluster from being rasterized again on each
  // lookup. The index must be taken before push_back, while size() still equals the new entry's
  // position.
  g_cache.index.emplace(key, static_cast<int>(g_cache.entries.size()));
  g_cache.entries.push_back(std::move(e));
  return g_cache.entries.back().ready ? g_cache.entries.back().code_point : 0;
}

namespace {
void put_codepoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

// The output is always terminated and is cut only between whole code points or clusters. Since out
// is written once at the end, after text has been read, both may be the same buffer.
void emoji_text_to_glyphs(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  std::string result;
  const size_t n = text ? std::strlen(text) : 0;
  size_t i = 0;
  while (i < n) {
    size_t len = emoji_cluster_length(text + i, n - i);
    if (len == 0) {
      uint32_t cp;
      const size_t k = utf8_next_codepoint(text + i, n - i, &cp);
      if (result.size() + k + 1 > out_size) break;
      result.append(text + i, k);
      i += k;
      continue;
    }
    // Joined sequences: a zero-width joiner followed by another cluster extends the sequence.
    for (;;) {
      uint32_t zwj;
      const size_t k = utf8_next_codepoint(text + i + len, n - i - len, &zwj);
      if (!k || zwj != 0x200D) break;
      const size_t next = emoji_cluster_length(text + i + len + k, n - i - len - k);
      // A joiner with no cluster after it stays outside the sequence and is copied as ordinary
      // text on the next pass.
      if (!next) break;
      len += k + next;
    }
    const uint32_t glyph = emoji_glyph_lookup(text + i, len);
    std::string part;
    if (glyph) put_codepoint(part, glyph);
    else part.assign(text + i, len);
    // The extra 1 is for the terminator: with out_size 8, 5 bytes written and a 3-byte part, 9 > 8
    // ends the text here.
    if (result.size() + part.size() + 1 > out_size) break;
    result += part;
    i += len;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
}

// Reverses emoji_text_to_glyphs through the cached keys. The caller must supply at least 1024
// bytes, as up to 1023 plus the terminator are written.
void emoji_glyphs_to_text(const char* text, char* out) {
  std::string result;
  const size_t n = text ? std::strlen(text) : 0;
  for (size_t i = 0; i < n;) {
    const auto u = static_cast<uint8_t>(text[i]);
    size_t k = 1;
    if ((u & 0xE0) == 0xC0) k = 2;
    else if ((u & 0xF0) == 0xE0) k = 3;
    else if ((u & 0xF8) == 0xF0) k = 4;
    if (i + k > n) k = 1;
    uint32_t cp = 0;
    utf8_next_codepoint(text + i, k, &cp);
    std::string part(text + i, k);
    // Private-use characters beyond the entries in use are not ours and pass through unchanged.
    if (cp >= kEmojiGlyphBase && cp < kEmojiGlyphBase + g_cache.entries.size())
      part = g_cache.entries[cp - kEmojiGlyphBase].key;
    if (result.size() + part.size() > 1023) break;
    result += part;
    i += k;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
}

// Brings the cache to the atlas's size and registers a custom glyph rectangle for each ready entry.
void emoji_atlas_prepare(ImFontAtlas* atlas, ImFont* font, float size) {
  const int s = static_cast<int>(size + 0.5f);
  if (s != g_cache.pixel_size) {
    g_cache.pixel_size = s;
    g_cache.total_bytes = 0;
    for (EmojiGlyph& e : g_cache.entries) {
      e.pixels.clear();
      // Must be cleared first, because rasterize_into never resets it; entries that fail or exceed
      // the byte limit then stay undrawn but keep their code points.
      e.ready = false;
      if (g_cache.total_bytes < 8388608) rasterize_into(e, s);
    }
  }
  for (EmojiGlyph& e : g_cache.entries) {
    e.rect = -1;
    // The advance is one pixel wider than the image, and the offset centres it vertically: size 20
    // and height 16 give 2.
    if (font && e.ready)
      e.rect = atlas->AddCustomRectFontGlyph(font, static_cast<ImWchar>(e.code_point), e.width, e.height,
                                             static_cast<float>(e.width + 1), ImVec2(0, (size - e.height) / 2));
  }
}

// Needs a preceding emoji_atlas_prepare on the same atlas, since the stored rectangle ids belong
// to it. Fetching the texture builds the atlas if necessary, which gives the rectangles their
// positions.
void emoji_atlas_upload(ImFontAtlas* atlas) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (!pixels) return;
  for (const EmojiGlyph& e : g_cache.entries) {
    if (!e.ready || e.rect < 0) continue;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(e.rect);
    if (!r || !r->IsPacked()) continue;
    const int rows = e.height < r->Height ? e.height : r->Height;
    const int cols = e.width < r->Width ? e.width : r->Width;
    // Rows are copied singly because the atlas row is w pixels long and the glyph row e.width.
    // With w 512, a rectangle at X 5, Y 10 and y 2, the target is (12 * 512 + 5) * 4 = 24596.
    for (int y = 0; y < rows; ++y)
      std::memcpy(pixels + (static_cast<size_t>(r->Y + y) * w + r->X) * 4, e.pixels.data() + static_cast<size_t>(y) * e.width * 4,
                  static_cast<size_t>(cols) * 4);
  }
}

void emoji_clear_rebuild_flag() { g_fonts_need_rebuild = false; }
