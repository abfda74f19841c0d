// Theme: palette choice by console key, the colour file's sections, keys, values and comments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "loomkit/shell/theme.h"

namespace {

// Each channel may differ by less than 1e-4. That forgives float rounding yet is far below 1/255
// (about 0.0039), so two neighbouring 8-bit colour values still count as different.
bool same(const ThemeColor& a, const ThemeColor& b) {
  return std::abs(a.r - b.r) < 1e-4f && std::abs(a.g - b.g) < 1e-4f && std::abs(a.b - b.b) < 1e-4f &&
         std::abs(a.a - b.a) < 1e-4f;
}

// The process id in the name keeps test programs running at the same time from sharing a file. The
// unnamed stream is destroyed at the end of its statement, so the text is flushed and the file
// closed before the path is returned. Binary mode keeps "\r\n" as given.
std::string write_file(const char* name, const std::string& text) {
  auto path = std::filesystem::temp_directory_path() / (std::string("theme_") + std::to_string(getpid()) + name);
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Returns the reader's count of colours taken. The file is gone on return, but the colours read
// stay in force for later palette calls until a null path clears them.
int read_text(const std::string& text) {
  const std::string path = write_file(".ini", text);
  const int n = theme_read_colors(path.c_str());
  std::filesystem::remove(path);
  return n;
}

TEST(ThemePalette, ConsoleKeysChooseTheirPalette) {
  theme_read_colors(nullptr);
  const Theme genesis = theme_console_palette("genesis");
  const Theme def = theme_default_palette();
  EXPECT_TRUE(same(genesis.accent, {0.09f, 0.635f, 0.902f, 1}));
  EXPECT_TRUE(same(genesis.background, {0.035f, 0.047f, 0.075f, 1}));
  EXPECT_TRUE(same(genesis.good, def.good));
  EXPECT_EQ(genesis.scanlines, 1);
  EXPECT_EQ(genesis.font_size, 18);
  for (const char* k : {"Genesis", "GEN", "ge"}) EXPECT_TRUE(same(theme_console_palette(k).accent, genesis.accent)) << k;
  // Key matching ignores case, but not every console has colours of its own: "DC" and "Saturn"
  // fall back to the default accent, as the empty key does, while "dreamcast" has one.
  struct Case {
    const char* key;
    ThemeColor accent;
  } cases[] = {{"gb", {0.545f, 0.675f, 0.059f, 1}},   {"gba", {0.463f, 0.427f, 0.945f, 1}},
               {"gbc", {0.859f, 0.239f, 0.616f, 1}},  {"PS2", theme_ps_palette().accent},
               {"ps2", {0.26f, 0.58f, 1, 1}},         {"DC", def.accent},
               {"", def.accent},                      {"N64", {0.878f, 0.227f, 0.184f, 1}},
               {"dreamcast", {1, 0.365f, 0.145f, 1}}, {"Saturn", def.accent}};
  for (const auto& c : cases) EXPECT_TRUE(same(theme_console_palette(c.key).accent, c.accent)) << c.key;
  EXPECT_TRUE(same(theme_console_palette(nullptr).accent, def.accent));
  EXPECT_EQ(theme_console_palette("psp").window_rounding, 16);
  EXPECT_EQ(theme_console_palette("ps2").backdrop, 1);
  EXPECT_EQ(theme_console_palette("ps").scanlines, 0);
}

TEST(ThemeFile, OverridesApplyOverAnyPalette) {
  // Three keys are taken, with blanks allowed before a key and around "=". Six digits leave alpha
  // at 1; the fourth pair sets it, so 80 in "#00ff0080" gives 128/255.
  EXPECT_EQ(read_text("; theme\n[colors]\naccent = #FF0000\n  text=#00ff0080 ; comment\n"
                      "warn = #0000FF   # a note\n"),
            3);
  const Theme g = theme_palette("genesis");
  EXPECT_TRUE(same(g.accent, {1, 0, 0, 1}));
  // A key absent from the file keeps the console's own colour, so overrides work field by field.
  EXPECT_TRUE(same(g.accent2, theme_console_palette("genesis").accent2));
  EXPECT_TRUE(same(g.text, {0, 1, 0, 128.0f / 255.0f}));
  EXPECT_TRUE(same(g.warn, {0, 0, 1, 1}));
  EXPECT_TRUE(same(theme_palette("gb").accent, {1, 0, 0, 1}));
  EXPECT_TRUE(theme_colors_read());
  theme_read_colors(nullptr);
  EXPECT_TRUE(same(theme_palette("genesis").accent, theme_console_palette("genesis").accent));
}

TEST(ThemeFile, BadLinesAndSectionsChangeNothing) {
  // Skipped: three digits, a colour name, a capitalised key, a "#" glued to the digits, a line outside the
  // section, a section spelled with a capital C.
  EXPECT_EQ(read_text("accent=#FF0000\n[colors]\naccent=#F00\naccent=red\nAccent=#FF0000\n"
                      "accent=#FF0000#x\nnoequals\n[Colors]\ntext=#000000\n"),
            0);
  EXPECT_TRUE(same(theme_palette("genesis").accent, theme_console_palette("genesis").accent));
  // Any eight-character header "[colors?" opens the section; a CR-LF file reads the same.
  EXPECT_EQ(read_text("[colors!\r\nborder=#010203\r\n[other]\r\ntext=#000000\r\n"), 1);
  // The count of 1 shows that "text" under [other] was passed over. A null key still yields a
  // palette with the override applied.
  EXPECT_TRUE(same(theme_palette(nullptr).border, {1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 1}));
  theme_read_colors(nullptr);
}

// Accepted is "#" with exactly six or eight hex digits in either case; seven or ten digits, a
// missing "#" or a letter past F fail.
TEST(ThemeFile, ParseColorTable) {
  struct Case {
    const char* text;
    int ok;
  } cases[] = {{"#000000", 1}, {"#ffFFff", 1}, {"#12345678", 1}, {"#1234567", 0}, {"123456", 0},
               {"#12345G", 0}, {"#", 0},       {"#1234567890", 0}};
  for (const auto& c : cases) {
    ThemeColor out;
    EXPECT_EQ(theme_parse_color(c.text, std::strlen(c.text), &out), c.ok) << c.text;
  }
}

}  // namespace
