// Settings overlay drawing: software fills and a 5 x 7 bitmap font into the 32-bit presentation copy, at the
// frame's native resolution (one scale unit per 224 lines).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "host/overlay.h"
#include "loomkit/shell/theme.h"

namespace {

// Glyph rows top to bottom, bit 4 the leftmost column.
struct Glyph {
  // Must be below 0x80, as it indexes the 128 entries of FontTable.
  char c;
  std::array<uint8_t, 7> rows;
};

// The order is free, because FontTable places each glyph by its character code. Letters are upper
// case only; glyph_index folds the lower case onto them.
constexpr Glyph kGlyphs[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'#', {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00}}, {'%', {0x11, 0x02, 0x04, 0x04, 0x08, 0x10, 0x11}},
    {'\'', {0x04, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x06, 0x06, 0x04}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x06}}, {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
    {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}}, {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x10, 0x1E, 0x01, 0x01, 0x1E}}, {'6', {0x0E, 0x10, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x01, 0x0E}}, {':', {0x00, 0x04, 0x04, 0x00, 0x04, 0x04, 0x00}},
    {';', {0x00, 0x04, 0x04, 0x00, 0x04, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}}, {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x12, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};
// Drawn for a character that kGlyphs lacks; menu_draw_text then reports the text as not whole.
constexpr std::array<uint8_t, 7> kFallback = {0x0E, 0x11, 0x02, 0x04, 0x04, 0x00, 0x04};

// Stored form: row r at bits 5r..5r+4; built once from the table above.
struct FontTable {
  // Seven rows of five bits use the low 35 bits, row 6 ending at bit 34.
  uint64_t bits[128];
  // Tells a real glyph from the fallback, which the packed bits alone would not show.
  bool known[128] = {};
  FontTable() {
    const auto pack = [](const std::array<uint8_t, 7>& rows) {
      uint64_t v = 0;
      // Widened before the shift: row 6 moves by 30, which would push its upper bits out of a
      // 32-bit value.
      for (int r = 0; r < 7; ++r) v |= static_cast<uint64_t>(rows[static_cast<size_t>(r)] & 0x1F) << (5 * r);
      return v;
    };
    // The fallback goes everywhere first and the known glyphs overwrite it; the other order would
    // erase them.
    for (uint64_t& b : bits) b = pack(kFallback);
    for (const Glyph& g : kGlyphs) {
      bits[static_cast<unsigned char>(g.c)] = pack(g.rows);
      known[static_cast<unsigned char>(g.c)] = true;
    }
  }
};
// Built during static initialization, so text must not be drawn from the static initializers of
// another source file.
const FontTable kFont;

// The mask keeps the index inside the 128 entries for whatever byte comes in.
unsigned char glyph_index(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return c & 0x7F;
}

uint32_t rgb_of(const ThemeColor& c) {
  // Clamped before the conversion, since converting a negative float to an unsigned type is
  // undefined. The result is truncated: 0.5 gives 127.
  const auto comp = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f) & 0xFF; };
  return comp(c.r) << 16 | comp(c.g) << 8 | comp(c.b);
}

constexpr const char* kDefaultHelp = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
constexpr const char* kGroupHelp = "ENTER OPEN  ESC BACK";

}  // namespace

// The six colours the overlay uses, from the launcher theme of the key (the colour file's overrides included).
MenuColors menu_theme_colors(const char* theme_key) {
  // Looked up anew on each call, so every drawn frame uses the palette returned at that moment.
  const Theme t = theme_palette(theme_key);
  return {rgb_of(t.panel), rgb_of(t.control_hovered), rgb_of(t.border), rgb_of(t.accent2), rgb_of(t.text),
          rgb_of(t.text_muted)};
}

// Includes the gap after the last character: three characters at scale 2 measure 36 pixels, though
// the last one ends at 34. Bytes from 0x80 up count nothing because menu_draw_text skips them too.
// Null measures 0.
int32_t menu_text_width(const char* text, int32_t s) {
  int32_t n = 0;
  for (const char* p = text; p && *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x80) ++n;
  return 6 * s * n;
}

void menu_fill_rect(const MenuSurface& sf, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                    int32_t alpha) {
  int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  // Added in 64 bits so that a large x plus w cannot overflow before it is limited to the surface.
  const int32_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + w, sf.width);
  const int32_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + h, sf.height);
  // Also ends the call for a zero or negative width or height, and for a rectangle wholly outside
  // the surface.
  if (x0 >= x1 || y0 >= y1) return;
  const uint32_t nr = colour >> 16 & 0xFF, ng = colour >> 8 & 0xFF, nb = colour & 0xFF;
  const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
  for (int32_t yy = y0; yy < y1; ++yy) {
    // The pitch is in bytes and may exceed width * 4, so the row address is computed on a byte
    // pointer.
    auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(sf.pixels) + static_cast<size_t>(yy) * sf.pitch);
    for (int32_t xx = x0; xx < x1; ++xx) {
      // An opaque fill gives the same result as the mix below but need not read the old pixel.
      // Both ways store alpha 0xFF.
      if (a == 255) {
        row[xx] = 0xFF000000u | (colour & 0xFFFFFF);
        continue;
      }
      const uint32_t old = row[xx];
      // Integer mix, rounded down: black at alpha 130 over a component of 200 gives 125 * 200 /
      // 255 = 98.
      const auto mix = [a](uint32_t n, uint32_t o) { return (a * n + (255 - a) * o) / 255; };
      row[xx] = 0xFF000000u | mix(nr, old >> 16 & 0xFF) << 16 | mix(ng, old >> 8 & 0xFF) << 8 | mix(nb, old & 0xFF);
    }
  }
}

// The border lies inside the rectangle. The bars overlap at the corners, which does not show
// because they are opaque.
void menu_frame_rect(const MenuSurface& sf, int32_t x, int32_t y, int32_t w, int32_t h, int32_t t, uint32_t colour) {
  menu_fill_rect(sf, x, y, w, t, colour, 255);
  menu_fill_rect(sf, x, y + h - t, w, t, colour, 255);
  menu_fill_rect(sf, x, y, t, h, colour, 255);
  menu_fill_rect(sf, x + w - t, y, t, h, colour, 255);
}

bool menu_draw_text(const MenuSurface& sf, int32_t x, int32_t y, int32_t s, uint32_t colour, const char* text,
                    int32_t right_limit) {
  bool whole = true;
  for (const char* p = text; p && *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Skipped without moving x, so a multi-byte UTF-8 character leaves no gap and the drawn text
    // agrees with menu_text_width.
    if (c >= 0x80) continue;
    // Tests the 5s of the glyph, not the 6s step, so the last character may touch the limit: at
    // scale 1 from x = 0, a limit of 11 holds two. The characters before the cut stay drawn.
    if (x + 5 * s > right_limit) return false;
    const unsigned char g = glyph_index(c);
    // A missing glyph does not stop the text; the fallback is drawn and the result only remembers
    // it.
    whole = whole && kFont.known[g];
    const uint64_t bits = kFont.bits[g];
    // Each set bit becomes a square of s by s pixels. Column 0 is the row's bit 4, hence the 4 -
    // col, and menu_fill_rect does the clipping.
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if (bits >> (5 * r + (4 - col)) & 1) menu_fill_rect(sf, x + s * col, y + s * r, s, s, colour, 255);
    x += 6 * s;
  }
  return whole;
}

// At scale 1 a width of 228 gives fit = 229 / 6 = 38 characters, which take 227 pixels. Fit is at
// least 1 even for a tiny width, so the loop below can make progress. Null or empty text returns
// no lines at all.
std::vector<std::string> menu_wrap_text(const char* text, int32_t s, int32_t width) {
  // n characters take 6sn - s pixels (no gap after the last).
  const size_t fit = static_cast<size_t>(std::max<int32_t>((width + s) / (6 * s), 1));
  std::vector<std::string> lines;
  std::string rest = text ? text : "";
  // Counts the characters that will be drawn, so bytes from 0x80 up do not use up the line.
  const auto shown = [](const std::string& t) {
    size_t n = 0;
    for (const char c : t) n += static_cast<unsigned char>(c) < 0x80;
    return n;
  };
  // Each pass removes at least one byte, since cut is never below 1, so the loop ends.
  while (!rest.empty()) {
    if (shown(rest) <= fit) {
      lines.push_back(rest);
      break;
    }
    size_t cut = std::string::npos;
    // Searches backwards for the last usable blank. Index fit itself is allowed, because a blank
    // right behind a full line costs nothing: with fit 2, "UP DOWN" breaks at index 2, and "DOWN",
    // having no blank, is split into "DO" and "WN".
    for (size_t i = std::min(fit, rest.size() - 1); i > 0 && cut == std::string::npos; --i)
      if (rest[i] == ' ' && shown(rest.substr(0, i)) <= fit) cut = i;
    if (cut == std::string::npos) cut = fit;  // one word longer than the line
    // Both ends move away from the cut, so a run of blanks at the break neither ends this line nor
    // starts the next.
    size_t end = cut, start = cut;
    while (end > 0 && rest[end - 1] == ' ') --end;
    while (start < rest.size() && rest[start] == ' ') ++start;
    lines.push_back(rest.substr(0, end));
    rest.erase(0, start);
  }
  return lines;
}

// One scale unit per 224 lines, but never more than the width holds a 256-unit panel for: an interlaced
// 320 x 448 frame draws at scale 1, where scale 2 would cut the texts at the panel's sides.
int32_t menu_scale(int32_t width, int32_t height) { return std::max(std::min(height / 224, width / 256), 1); }

// Depends only on the menu and the frame size, and menu_draw computes it again for each frame. For
// 320 x 224 the scale is 1 and the panel is 244 wide and 212 high at (38, 6).
void menu_layout(MenuLayout* L, const SettingsMenu* m, int32_t width, int32_t height) {
  const bool large = (m->desc.large_layout & 1) != 0;
  const int32_t s = menu_scale(width, height);
  L->s = s;
  L->pad = 8 * s;
  // At least 6s stay free on either side; the lower bound of 1 keeps the width positive on a very
  // narrow frame.
  L->panel_w = std::max(std::min(244 * s, width - 12 * s), 1);
  L->panel_h = height - 12 * s;
  L->panel_x = (width - L->panel_w) / 2;
  L->panel_y = 6 * s;
  // Must be chosen exactly as in menu_draw, or the space reserved here would not match the header
  // drawn there.
  char header[256];
  if (m->in_category && m->path[0])
    menu_breadcrumb(m, header, sizeof header);
  else
    std::snprintf(header, sizeof header, "%s", m->desc.subtitle ? m->desc.subtitle : "");
  const char* title = m->desc.title ? m->desc.title : "Settings";
  // Measured at scale 1 and divided by 6, the width becomes a number of drawn characters.
  const int64_t title_len = menu_text_width(title, 1) / 6, header_len = menu_text_width(header, 1) / 6;
  // The header gets a line of its own, 10s high, when title, header and a 4s gap do not fit side
  // by side. With 228 pixels at scale 1 and an 8-character title, a header of 29 characters still
  // fits (226) and one of 30 wraps (232).
  L->header_wrap = header[0] && L->panel_w - 2 * L->pad < 6 * s * title_len + (6 * header_len + 4) * s ? 10 * s : 0;
  L->list_top = L->panel_y + 32 * s + L->header_wrap;
  // The compact footer keeps room for the longest help text wrapped to the panel, 9s a line, so that the list
  // does not move as the selection does.
  L->help_lines = 1;
  // The large layout shows buttons in its footer instead of help, so it keeps the single line.
  if (!large) {
    // The same width as menu_draw wraps the help to; the two must change together.
    const int32_t inner = L->panel_w - 2 * L->pad;
    for (const char* help : {kDefaultHelp, kGroupHelp})
      L->help_lines = std::max(L->help_lines, static_cast<int32_t>(menu_wrap_text(help, s, inner).size()));
    // Goes through the items of all categories, not just the one on view, so the footer also stays
    // put between categories.
    for (const SettingsMenuItem& item : m->items)
      if (item.help && *item.help)
        L->help_lines = std::max(L->help_lines, static_cast<int32_t>(menu_wrap_text(item.help, s, inner).size()));
  }
  // With two help lines at scale 1 the compact footer is 28 + 9 = 37 pixels high.
  const int32_t footer_h = (large ? 32 : 28) * s + 9 * s * (L->help_lines - 1);
  L->footer_y = L->panel_y + L->panel_h - footer_h;
  L->row_h = (large ? 26 : 15) * s;
  // For 320 x 224 with two help lines and no wrapped header: (212 - 37 - 32) / 15 = 9 rows. At
  // least one row is kept however small the frame is.
  L->visible_rows = std::max((L->panel_h - footer_h - 32 * s - L->header_wrap) / L->row_h, 1);
  const int32_t selected = m->in_category ? m->row : m->category;
  // Scrolls just far enough to put the selection on the last visible row: with 9 rows visible and
  // row 12 selected, the list starts at 4.
  L->first_row = selected >= L->visible_rows ? selected - L->visible_rows + 1 : 0;
  // Four buttons share the width left by the padding and three gaps of 4s: (244 - 12 - 16) / 4 =
  // 54 at scale 1.
  L->button_w = (L->panel_w - 12 * s - 2 * L->pad) / 4;
}

void menu_value_text(const SettingsMenu* m, const SettingsMenuItem* item, char* out, size_t capacity) {
  // With no room not even the terminator may be written; otherwise out holds a terminated text on
  // every path.
  if (!capacity) return;
  out[0] = '\0';
  const SettingsOverlayDesc& d = m->desc;
  if (item->kind == kItemAction) {
    std::snprintf(out, capacity, ">");
    return;
  }
  if (item->kind == kItemText) {
    // A refusing callback may have written part of a text, so the buffer is emptied again.
    if (!d.text || !d.text(d.user, item, out, capacity)) out[0] = '\0';
    return;
  }
  int32_t v = 0;
  // A value that cannot be read shows as "?", so it is not mistaken for a real 0 or "Off".
  if (!d.get || !d.get(d.user, item, &v)) {
    std::snprintf(out, capacity, "?");
    return;
  }
  if (item->kind == kItemToggle) {
    std::snprintf(out, capacity, "%s", v ? "On" : "Off");
    return;
  }
  // A choice without labels goes on to the plain number at the end, as a range does.
  if (item->kind == kItemChoice && item->choice_labels && item->choice_count) {
    int64_t at = -1;
    // Looks for the value itself in the list; if it occurs twice, the later label is shown.
    if (item->choice_values) {
      for (uint64_t i = 0; i < item->choice_count; ++i)
        if (item->choice_values[i] == v) at = static_cast<int64_t>(i);
    } else {
      // Without a value list the labels count up from minimum: minimum 1 and value 3 give label 2.
      // The 64-bit difference cannot overflow.
      at = static_cast<int64_t>(v) - item->minimum;
    }
    // Covers a value that matched nothing as well as one below or above the labels.
    const bool found = at >= 0 && static_cast<uint64_t>(at) < item->choice_count;
    std::snprintf(out, capacity, "%s", found ? item->choice_labels[at] : "?");
    return;
  }
  std::snprintf(out, capacity, "%d", v);
}

int menu_draw_notice(const SettingsMenu* m, const MenuSurface& sf) {
  if (!m->notice_title[0] && !m->notice_body[0]) return 0;
  const int32_t s = menu_scale(sf.width, sf.height);
  const MenuColors c = menu_theme_colors(m->desc.theme_key);
  // The body's lines wrap to the widest box the surface allows; at most 8 lines in all.
  const int32_t inner = std::max(sf.width - 2 * s - 8 * s, 1);
  std::vector<std::string> lines;
  // The title is not wrapped, so one that is too long is cut when drawn and counted in the result.
  if (m->notice_title[0]) lines.emplace_back(m->notice_title);
  // The body is split at line feeds and each piece wrapped on its own. An empty piece wraps to no
  // lines, so blank lines in the body disappear.
  for (const char* p = m->notice_body; *p;) {
    const char* lf = std::strchr(p, '\n');
    const std::string line = lf ? std::string(p, lf) : std::string(p);
    for (std::string& part : menu_wrap_text(line.c_str(), s, inner)) lines.push_back(std::move(part));
    if (!lf) break;
    p = lf + 1;
  }
  // The title counts towards the eight.
  if (lines.size() > 8) lines.resize(8);
  const int n = static_cast<int>(lines.size());
  int32_t widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, menu_text_width(l.c_str(), s));
  // Leaves 4s on both sides of the widest line and keeps the box at least s away from the
  // surface's edges.
  const int32_t box_w = std::min(sf.width - 2 * s, widest + 8 * s);
  // Two lines at scale 1 make a box 24 pixels high from y = 4; their texts start at y = 8 and 17.
  const int32_t box_x = (sf.width - box_w) / 2, box_y = 4 * s, box_h = s * (9 * n + 6);
  menu_fill_rect(sf, box_x, box_y, box_w, box_h, c.panel, static_cast<int32_t>(m->opacity * 230.0f));
  menu_frame_rect(sf, box_x, box_y, box_w, box_h, std::max(1, s / 2), c.accent2);
  int cut = 0;
  for (int j = 0; j < n; ++j)
    cut += !menu_draw_text(sf, box_x + 4 * s, s * (9 * j + 8), s, j == 0 && m->notice_title[0] ? c.accent2 : c.text,
                           lines[static_cast<size_t>(j)].c_str(), box_x + box_w - 4 * s);
  return cut;
}

int menu_draw(SettingsMenu* m, const MenuSurface& sf) {
  // A surface whose pitch is too small for its width would make rows overlap or run past the end,
  // so it is refused like one without pixels.
  if (!m || !sf.pixels || sf.width <= 0 || sf.height < 1 || sf.pitch < sf.width * 4) return 0;
  // A notice is shown even while the menu is closed.
  if (!m->open) return menu_draw_notice(m, sf);
  const MenuColors c = menu_theme_colors(m->desc.theme_key);
  MenuLayout L;
  menu_layout(&L, m, sf.width, sf.height);
  const int32_t s = L.s, pad = L.pad, px = L.panel_x, py = L.panel_y, W = L.panel_w, H = L.panel_h;
  const bool large = (m->desc.large_layout & 1) != 0;
  int cut = 0;  // texts that did not fit
  // All texts of the menu go through here so that cut counts each one that is not whole.
  const auto text = [&](int32_t x, int32_t y, uint32_t colour, const char* t, int32_t limit) {
    cut += !menu_draw_text(sf, x, y, s, colour, t, limit);
  };
  // 1-2: dimmed game, panel and outline.
  menu_fill_rect(sf, 0, 0, sf.width, sf.height, 0,
                 std::min(255, static_cast<int32_t>(m->dimming * 130.0f / (150.0f / 255.0f) + 0.5f)));
  // Full opacity gives alpha 238, so a little of the dimmed game still shows through the panel.
  menu_fill_rect(sf, px, py, W, H, c.panel, static_cast<int32_t>(m->opacity * 238.0f));
  menu_frame_rect(sf, px, py, W, H, s, c.accent2);
  // 3-4: title, header, separator.
  text(px + pad, py + pad, c.accent2, m->desc.title ? m->desc.title : "Settings", px + W - pad);
  char header[256];
  if (m->in_category && m->path[0])
    menu_breadcrumb(m, header, sizeof header);
  else
    std::snprintf(header, sizeof header, "%s", m->desc.subtitle ? m->desc.subtitle : "");
  // Right-aligned, but never left of the padding: an overlong header starts there and loses its
  // end, not its beginning.
  const int32_t hx = std::max(px + W - pad - menu_text_width(header, s), px + pad);
  text(hx, py + pad + L.header_wrap, c.text_muted, header, px + W - pad);
  menu_fill_rect(sf, px + pad, py + 24 * s + L.header_wrap, W - 2 * pad, s, c.border, 255);
  // 5: rows.
  const int rows = m->in_category ? menu_item_at(m, -1, nullptr, nullptr, nullptr)
                                  : static_cast<int>(m->categories.size());
  const int selected = m->in_category ? m->row : m->category;
  for (int i = 0; i < L.visible_rows && L.first_row + i < rows; ++i) {
    const int r = L.first_row + i;
    const int32_t y = L.list_top + i * L.row_h;
    const bool sel = r == selected;
    // Starts 3s above the text and is one row high, so the highlights of neighbouring rows meet
    // without overlapping.
    if (sel) menu_fill_rect(sf, px + pad / 2, y - 3 * s, W - pad, L.row_h, c.control_hovered, 255);
    const SettingsMenuItem* item = nullptr;
    const char* sub = nullptr;
    size_t sub_len = 0;
    std::string name;
    if (m->in_category) {
      menu_item_at(m, r, &item, &sub, &sub_len);
      // The subgroup name is taken by its length, since it can be part of a longer group path.
      if (sub) name.assign(sub, sub_len);
    } else {
      name = m->categories[static_cast<size_t>(r)];
    }
    // Without an item the row is a category or a subgroup; it has no value and shows ">" to say
    // that it opens.
    if (!item) {
      text(px + pad, y, sel ? c.text : c.text_muted, name.c_str(), px + W - 12 * s - pad);
      text(px + W - pad - 5 * s, y, sel ? c.accent2 : c.text_muted, ">", px + W);
      continue;
    }
    const bool available = menu_item_available(m, item) != 0;
    // An unavailable row stays muted even when selected, so the highlight alone shows where the
    // selection is.
    const uint32_t label = sel && available ? c.text : c.text_muted;
    char value[96];
    menu_value_text(m, item, value, sizeof value);
    const int32_t vw = menu_text_width(value, s);
    // Relies on the order of SettingsItemKind: toggle, range and choice come first and get the two
    // buttons, action and text do not.
    if (large && item->kind <= kItemChoice) {
      // Placed from the right edge: plus button, 4s gap, value, 4s gap, minus button. At scale 1
      // in a 320-wide frame with the value "On" (12 wide), plus is at 252, the value at 236 and
      // minus at 210.
      const int32_t plus_x = px + W - pad - 22 * s, minus_x = plus_x - 8 * s - vw - 22 * s;
      for (const int32_t bx : {minus_x, plus_x}) {
        menu_frame_rect(sf, bx, y - s, 22 * s, 22 * s, s, c.border);
        // (22s - 7s) / 2 centres the glyph's height in the button; written as 15 * s / 2, the half
        // unit is not lost at larger scales.
        text(bx + 8 * s, y - s + 15 * s / 2, label, bx == plus_x ? "+" : "-", bx + 22 * s);
      }
      text(minus_x + 26 * s, y, label, value, plus_x - 4 * s);
      // The title ends before the minus button, so a long value takes room from the title and not
      // the other way round.
      text(px + pad, y, label, item->title, minus_x - 4 * s);
    } else {
      const int32_t vx = px + W - pad - vw;
      text(vx, y, sel && available ? c.accent2 : label, value, px + W - pad);
      text(px + pad, y, label, item->title, vx - 8 * s);
    }
  }
  // 6: footer.
  menu_fill_rect(sf, px + pad, L.footer_y - 4 * s, W - 2 * pad, s, c.border, 255);
  if (large) {
    static constexpr const char* kButtons[] = {"Back", "Up", "Down", "Close"};
    for (int k = 0; k < 4; ++k) {
      // The step is a button and its 4s gap, the same spacing that button_w was derived from.
      const int32_t bx = px + pad + k * (L.button_w + 4 * s), by = L.footer_y + s;
      menu_frame_rect(sf, bx, by, L.button_w, 22 * s, s, c.border);
      text(bx + (L.button_w - menu_text_width(kButtons[k], s)) / 2, by + 15 * s / 2, c.text, kButtons[k],
           bx + L.button_w);
    }
  } else {
    const char* help = kDefaultHelp;
    if (m->in_category) {
      const SettingsMenuItem* item = nullptr;
      const char* sub = nullptr;
      size_t sub_len = 0;
      // With no such row, as in an empty view, the default help stays.
      if (menu_item_at(m, m->row, &item, &sub, &sub_len) >= 0) {
        if (sub)
          help = kGroupHelp;
        else if (item && item->help && *item->help)
          help = item->help;
      }
    }
    // The help wraps inside the panel; the footer was sized for the longest.
    const std::vector<std::string> lines = menu_wrap_text(help, s, W - 2 * pad);
    // The first line starts 3s below the footer's top and the others follow at 9s, the line height
    // used in menu_layout.
    for (size_t j = 0; j < lines.size(); ++j)
      text(px + pad, L.footer_y + 3 * s + 9 * s * static_cast<int32_t>(j), c.text_muted, lines[j].c_str(),
           px + W - pad);
  }
  // 7: status.
  if (m->status_frames > 0) {
    // Below the buttons in the large layout. In the compact one it sits 12s above the panel's
    // bottom, which is 6s under the last line of the longest help.
    const int32_t sy = large ? L.footer_y + 24 * s : py + H - 12 * s;
    text(px + W - pad - menu_text_width(m->status, s), sy, c.accent2, m->status, px + W - pad);
    // Counted per draw, so the time a status stays depends on one call per shown frame; this is
    // also why the menu is not const here.
    --m->status_frames;
  }
  // Drawn last, so that the notice lies over the panel.
  return cut + menu_draw_notice(m, sf);
}
