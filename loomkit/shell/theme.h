// The launcher's colour set and sizes: built-in palettes per console key, and "theme_game.ini" overrides.
#pragma once
#include <cstddef>
#include <cstdint>

struct ThemeColor {
  float r, g, b, a;
};

struct Theme {
  ThemeColor background;       // window background; top and bottom of the page gradient
  ThemeColor background2;      // middle of the page gradient
  ThemeColor panel;            // child and popup backgrounds, scrollbar track, selected tab segment
  ThemeColor panel_hovered;    // disabled big-button top
  ThemeColor control;          // frames and ordinary buttons
  ThemeColor control_hovered;  // hovered frames and buttons, headers
  ThemeColor border;           // borders, separators, scrollbar grab
  ThemeColor accent;           // check marks, pressed buttons, big-button top, page glow
  ThemeColor accent_dim;       // big-button bottom
  ThemeColor accent_text;      // label on an enabled big button
  ThemeColor accent2;          // text links, section headers, overlay title line
  ThemeColor text;
  ThemeColor text_muted;  // disabled text, row labels, secondary lines
  ThemeColor good;        // check marks of label/value rows
  ThemeColor warn;        // crosses of label/value rows, browser status line
  ThemeColor focus_ring;  // keyboard-navigation cursor
  ThemeColor scanline;    // scanline overlay
  float gap_small;
  float spacing_y;
  float spacing_x;
  float window_padding;
  float rounding;
  float window_rounding;
  float font_size;
  float focus_ring_width;
  int32_t backdrop;   // 0 gradient, 1 tile field, 2 spotlight, 3 spiral
  int32_t scanlines;  // 1: scanline overlay over the page
};

// Number of named colours a colour file may set (background .. focus_ring).
inline constexpr int kThemeNamedColors = 16;
extern const char* const kThemeColorNames[kThemeNamedColors];

// Built-in palette of the console key, then the overrides of the colour file.
Theme theme_palette(const char* console_key);
// Built-in palette of the console key (null or unknown: the default palette).
Theme theme_console_palette(const char* console_key);
Theme theme_default_palette();
Theme theme_ps_palette();
// Clears the overrides, reads the "[colors]" section of the file into them and marks the file as read;
// returns the number of colours set.
int theme_read_colors(const char* path);
// One trimmed key=value line of the colour section; 1 when it set a colour.
int theme_parse_line(const char* begin, const char* end);
// "#RRGGBB" or "#RRGGBBAA"; 1 on success.
int theme_parse_color(const char* text, size_t length, ThemeColor* out);
// Reads "<assets>/theme_game.ini" once per process (nothing without an assets folder).
void theme_load_game_file(const char* assets_dir);
// Whether the colour file has been read in this process.
bool theme_colors_read();
// Named colour i (0..15) of the record.
ThemeColor* theme_color_slot(Theme* theme, int index);
// Packs a colour as 0xAABBGGRR with alpha scaled (the UI library's colour layout).
uint32_t theme_pack(const ThemeColor& c, float alpha_scale = 1.0f);
