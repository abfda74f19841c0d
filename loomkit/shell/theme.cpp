// Theme: built-in palettes chosen by console key, the colour-file overrides and their parser.
#include "loomkit/shell/theme.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/shell/shell.h"

// Builds the launcher's Theme for a console key and lays a game's own colours over it.
// theme_default_palette fills a whole Theme, theme_console_palette derives the others from it, and
// theme_palette copies in the overrides last, so they win for each key. The overrides live in
// g_overrides, filled by theme_read_colors through theme_parse_line and theme_parse_color. Load
// the colour file before calling theme_palette: a Theme already returned is a copy and keeps its
// old colours. These names are the file's keys, and their order must match the Theme fields that
// theme_color_slot steps over.
const char* const kThemeColorNames[kThemeNamedColors] = {
    "background", "background2", "panel",   "panel_hovered", "control", "control_hovered",
    "border",     "accent",      "accent_dim", "accent_text", "accent2", "text",
    "text_muted", "good",        "warn",    "focus_ring"};

namespace {

// Bit i of mask says that colors[i] was set by the file; both are indexed as kThemeColorNames, so
// the named colours must fit in 32 bits.
struct Overrides {
  uint32_t mask = 0;
  ThemeColor colors[kThemeNamedColors] = {};
  // Set after any read attempt, even one that found no file, so theme_load_game_file tries only
  // once.
  bool read = false;
};
Overrides g_overrides;

constexpr ThemeColor rgb(float r, float g, float b) { return {r, g, b, 1.0f}; }

ThemeColor scaled(ThemeColor c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
// Adds the same amount to each channel without clamping; theme_pack limits the result when it is
// packed.
ThemeColor lifted(ThemeColor c, float add) { return {c.r + add, c.g + add, c.b + add, c.a}; }

// A palette told by its background and accent: the surfaces step up from the background, the accent's
// darker shade fills big-button bottoms.
// The seven surfaces (background, background2, panel, panel_hovered, control, control_hovered, border) and the
// accent with its darker shade; accent2 follows the accent.
void set_colors(Theme& t, const ThemeColor (&surfaces)[7], ThemeColor accent, ThemeColor accent_dim) {
  // The order here must match the surface lists passed in, since colours are matched by position
  // alone.
  ThemeColor* slot[7] = {&t.background, &t.background2, &t.panel, &t.panel_hovered,
                         &t.control,    &t.control_hovered, &t.border};
  for (int i = 0; i < 7; ++i) *slot[i] = surfaces[i];
  t.accent = accent;
  t.accent_dim = accent_dim;
  t.accent2 = accent;
}

// Replaces only the surfaces and accents; text, status colours, spacing and rounding stay as t had
// them. A background red of 0.039 gives a panel red of 0.079 and a border red of 0.169.
Theme palette_from(Theme t, ThemeColor bg, ThemeColor accent) {
  set_colors(t,
             {bg, lifted(bg, 0.03f), lifted(bg, 0.04f), lifted(bg, 0.085f), lifted(bg, 0.065f), lifted(bg, 0.105f),
              lifted(bg, 0.13f)},
             accent, scaled(accent, 0.72f));
  return t;
}

bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // At least one string has ended here, so they are equal only if both have.
  return *a == *b;
}

// Only s is lowered, so the prefix must be given in lower case. A key shorter than the prefix does
// not match.
bool prefix_nocase(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix)
    if (!*s || std::tolower(static_cast<unsigned char>(*s)) != *prefix) return false;
  return true;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Treats the named colours as a run of ThemeColor starting at background, so those fields must
// stay adjacent and in the order of kThemeColorNames. An index out of range gives null.
ThemeColor* theme_color_slot(Theme* theme, int index) {
  ThemeColor* first = &theme->background;
  return index >= 0 && index < kThemeNamedColors ? first + index : nullptr;
}

// The base of each other palette: a value set here reaches them all unless they replace it.
Theme theme_default_palette() {
  Theme t{};
  set_colors(t,
             {rgb(0.039f, 0.051f, 0.086f), rgb(0.071f, 0.09f, 0.145f), rgb(0.078f, 0.102f, 0.157f),
              rgb(0.125f, 0.165f, 0.243f), rgb(0.106f, 0.137f, 0.208f), rgb(0.145f, 0.188f, 0.278f),
              rgb(0.169f, 0.208f, 0.314f)},
             rgb(0.604f, 0.361f, 1.0f), rgb(0.431f, 0.247f, 0.812f));
  t.accent_text = rgb(1, 1, 1);
  t.text = rgb(0.925f, 0.933f, 0.965f);
  t.text_muted = rgb(0.529f, 0.565f, 0.659f);
  t.good = rgb(0.275f, 0.89f, 0.608f);
  t.warn = rgb(0.961f, 0.698f, 0.235f);
  t.focus_ring = rgb(0.22f, 0.882f, 0.902f);
  t.scanline = {0, 0, 0, 0.18f};
  t.gap_small = 4;
  t.spacing_y = 8;
  t.spacing_x = 16;
  t.window_padding = 24;
  t.rounding = 6;
  t.window_rounding = 14;
  t.font_size = 18;
  t.focus_ring_width = 2.5f;
  t.backdrop = 0;
  t.scanlines = 1;
  return t;
}

Theme theme_ps_palette() {
  Theme t = palette_from(theme_default_palette(), rgb(0.039f, 0.047f, 0.078f), rgb(0.18f, 0.49f, 1.0f));
  t.text = rgb(0.93f, 0.94f, 0.97f);
  t.text_muted = rgb(0.52f, 0.56f, 0.65f);
  t.scanlines = 0;
  return t;
}

// The first match wins, so narrow tests stand before wide ones. A null or unknown key gives the
// default palette.
Theme theme_console_palette(const char* key) {
  Theme d = theme_default_palette();
  if (!key) return d;
  // Starts from the default palette and turns scanlines off; a console that wants them sets them
  // again afterwards.
  auto make = [&](ThemeColor bg, ThemeColor accent, int backdrop, int rounding) {
    Theme t = palette_from(d, bg, accent);
    t.backdrop = backdrop;
    t.scanlines = 0;
    t.window_rounding = static_cast<float>(rounding);
    return t;
  };
  const size_t n = std::strlen(key);
  if (std::strcmp(key, "gamecube") == 0) return make(rgb(0.039f, 0.028f, 0.083f), rgb(0.71f, 0.63f, 1), 2, 14);
  if (std::strcmp(key, "saturn") == 0) return make(rgb(0.031f, 0.051f, 0.106f), rgb(0.396f, 0.702f, 1), 0, 14);
  if (n == 2 && equal_nocase(key, "vb")) return make(rgb(0.025f, 0.02f, 0.024f), rgb(0.918f, 0.114f, 0.153f), 0, 14);
  if (n == 3 && equal_nocase(key, "psp")) return make(rgb(0.025f, 0.045f, 0.085f), rgb(0.72f, 0.9f, 1), 2, 16);
  if (n == 3 && equal_nocase(key, "cdi")) return make(rgb(0.025f, 0.043f, 0.059f), rgb(0.29f, 0.855f, 0.784f), 0, 14);
  if (std::strcmp(key, "ps2") == 0) {
    Theme t = palette_from(theme_ps_palette(), rgb(0.012f, 0.028f, 0.075f), rgb(0.26f, 0.58f, 1));
    t.backdrop = 1;
    return t;
  }
  if (std::strcmp(key, "dreamcast") == 0 || std::strcmp(key, "DREAMCAST") == 0 || std::strcmp(key, "dc") == 0)
    return make(rgb(0.055f, 0.064f, 0.08f), rgb(1, 0.365f, 0.145f), 3, 16);
  // Takes any key starting with these two letters, so "psp" and "ps2" must be tested above. On a
  // shorter key the && stops at the terminator.
  if ((key[0] == 'p' || key[0] == 'P') && (key[1] == 's' || key[1] == 'S')) return theme_ps_palette();
  if (prefix_nocase(key, "gba")) return make(rgb(0.047f, 0.043f, 0.09f), rgb(0.463f, 0.427f, 0.945f), 0, 14);
  if (prefix_nocase(key, "nds")) return make(rgb(0.035f, 0.043f, 0.055f), rgb(0.078f, 0.788f, 0.886f), 0, 14);
  if ((key[0] == 'n' || key[0] == 'N') && key[1] == '6' && key[2] == '4')
    return make(rgb(0.075f, 0.078f, 0.086f), rgb(0.878f, 0.227f, 0.184f), 0, 14);
  if (prefix_nocase(key, "nes")) {
    Theme t = make(rgb(0.051f, 0.055f, 0.063f), rgb(0.898f, 0.196f, 0.153f), 0, 14);
    t.scanlines = 1;
    return t;
  }
  if (prefix_nocase(key, "gbc")) return make(rgb(0.055f, 0.039f, 0.063f), rgb(0.859f, 0.239f, 0.616f), 0, 14);
  // Must follow "gba" and "gbc", which it would otherwise catch.
  if (prefix_nocase(key, "gb")) return make(rgb(0.043f, 0.055f, 0.031f), rgb(0.545f, 0.675f, 0.059f), 0, 14);
  if (prefix_nocase(key, "ge")) {
    // Copies the default directly instead of using make, so the default's scanlines and window
    // rounding stay.
    Theme t = d;
    set_colors(t,
               {rgb(0.035f, 0.047f, 0.075f), rgb(0.059f, 0.082f, 0.129f), rgb(0.067f, 0.094f, 0.149f),
                rgb(0.106f, 0.153f, 0.235f), rgb(0.082f, 0.114f, 0.176f), rgb(0.122f, 0.173f, 0.263f),
                rgb(0.149f, 0.204f, 0.298f)},
               rgb(0.09f, 0.635f, 0.902f), rgb(0.055f, 0.451f, 0.702f));
    t.text = rgb(0.914f, 0.929f, 0.961f);
    t.text_muted = rgb(0.498f, 0.545f, 0.643f);
    return t;
  }
  return d;
}

Theme theme_palette(const char* key) {
  Theme t = theme_console_palette(key);
  for (int i = 0; i < kThemeNamedColors; ++i)
    if (g_overrides.mask & (1u << i)) *theme_color_slot(&t, i) = g_overrides.colors[i];
  return t;
}

// Reads "#RRGGBB" or "#RRGGBBAA"; without the last pair alpha is 1. "#FF8000" gives 1, 0.502, 0,
// 1. On failure it returns 0 and leaves *out untouched. The text needs no terminator.
int theme_parse_color(const char* text, size_t length, ThemeColor* out) {
  if ((length != 7 && length != 9) || text[0] != '#') return 0;
  float c[4] = {0, 0, 0, 1};
  for (size_t i = 1, k = 0; i < length; i += 2, ++k) {
    const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return 0;
    c[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  *out = {c[0], c[1], c[2], c[3]};
  return 1;
}

// Returns 1 when the line set a colour. A line without "=" is passed over silently; an unknown
// name or a bad colour is reported on stderr. When a name is repeated, the later valid line wins.
int theme_parse_line(const char* begin, const char* end) {
  const char* eq = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
  if (!eq) return 0;
  const char* kb = begin;
  const char* ke = eq;
  while (kb < ke && space(*kb)) ++kb;
  while (ke > kb && space(ke[-1])) --ke;
  const char* vb = eq + 1;
  while (vb < end && space(*vb)) ++vb;
  const char* ve = end;
  // Starts one past the value's first character so that the colour's own "#" is not taken for a
  // comment. A later "#" counts only after white space, while ";" needs none: "#112233 # note" and
  // "#112233;note" both leave "#112233".
  for (const char* p = vb + 1; p < end; ++p) {
    if (*p == ';' || (*p == '#' && space(p[-1]))) {
      ve = p;
      break;
    }
  }
  if (vb >= end) ve = vb;
  while (ve > vb && space(ve[-1])) --ve;
  const size_t key_len = static_cast<size_t>(ke - kb);
  for (int i = 0; i < kThemeNamedColors; ++i) {
    // Names match whole and with exact case; comparing the lengths first keeps "accent" from
    // matching "accent2".
    if (std::strlen(kThemeColorNames[i]) != key_len || std::memcmp(kThemeColorNames[i], kb, key_len) != 0) continue;
    ThemeColor c;
    if (theme_parse_color(vb, static_cast<size_t>(ve - vb), &c)) {
      g_overrides.colors[i] = c;
      g_overrides.mask |= 1u << i;
      return 1;
    }
    // The name was found but its colour was bad, so go straight to the message.
    break;
  }
  std::fprintf(stderr, "loomkit: theme_game.ini: skipped \"%.*s\"\n", static_cast<int>(end - begin), begin);
  return 0;
}

// Drops the earlier overrides first, so a null path or a failed read leaves none. Returns the
// number of lines accepted, where a repeated name counts each time.
int theme_read_colors(const char* path) {
  g_overrides.mask = 0;
  for (auto& c : g_overrides.colors) c = {};
  int count = 0;
  // Only a regular file is read, and only its first 64 KiB.
  std::string text;
  if (path && launcher_read_head(path, 65536, &text) == LauncherFileResult::kOk) {
    bool in_colors = false;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* le = nl ? nl : end;
      const char* b = p;
      const char* e = le;
      // Advanced before the line is examined, so each continue below still moves on.
      p = nl ? nl + 1 : end;
      while (b < e && space(*b)) ++b;
      while (e > b && space(e[-1])) --e;
      if (b == e) continue;
      if (*b == '[') {
        // Any other section header turns colour reading off until the next "[colors]".
        in_colors = e - b == 8 && std::memcmp(b + 1, "colors", 6) == 0;
        continue;
      }
      if (in_colors && *b != ';') count += theme_parse_line(b, e);
    }
  }
  g_overrides.read = true;
  return count;
}

// A null or empty folder does not count as a read, so a later call with a real folder still loads
// the file.
void theme_load_game_file(const char* assets_dir) {
  if (g_overrides.read || !assets_dir || !*assets_dir) return;
  theme_read_colors((std::string(assets_dir) + "/theme_game.ini").c_str());
}

bool theme_colors_read() { return g_overrides.read; }

// Packs red in the lowest byte and alpha in the highest. Channels are clamped to 0..1 and rounded,
// alpha after scaling: opaque white with alpha_scale 0.5 gives 0x80FFFFFF.
uint32_t theme_pack(const ThemeColor& c, float alpha_scale) {
  auto byte = [](float v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return static_cast<uint32_t>(v * 255.0f + 0.5f);
  };
  return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a * alpha_scale) << 24;
}
