// Colour model: table entries of every model, the inverse DAC, the conversion matrices and the row remap.
#include <gtest/gtest.h>

#include <cmath>

#include "video/colour_model.h"

namespace {

// Checks the colour tables and the arithmetic behind them against fixed numbers. The table tests
// share the global g_color_model_table, so each builds the model it needs before reading it
// through this lookup. A colour is indexed by three 3-bit levels with red lowest: level 3 of green
// alone is entry 24. The name, inverse DAC and matrix tests depend on no built table.
uint32_t entry(uint32_t r, uint32_t g, uint32_t b) { return g_color_model_table.argb[b << 6 | g << 3 | r]; }

// A zero in white, red or level1_red means that the colour is not checked. Zero cannot be a real
// expectation, because every table entry has alpha 0xFF. Black is always compared.
struct ModelCase {
  const char* name;
  uint32_t black, white, red, level1_red;
};

TEST(ColourModel, KnownColoursOfEveryModel) {
  const ModelCase cases[] = {
      // raw: the normal DAC levels
      {"raw", 0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF310000},
      {"crt", 0xFF191919, 0xFFF9F9F9, 0, 0},
      {"trinitron", 0xFF121212, 0xFFFFFFFF, 0, 0},
      {"composite", 0xFF272727, 0, 0, 0},
      {"linear", 0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF1F0000},  // level 1 -> 31
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int code = color_model_code(c.name);
    color_model_build(code);
    EXPECT_EQ(g_color_model_table.raw, code == 0 ? 1u : 0u);
    EXPECT_EQ(entry(0, 0, 0), c.black);
    if (c.white) {
      EXPECT_EQ(entry(7, 7, 7), c.white);
    }
    if (c.red) {
      EXPECT_EQ(entry(7, 0, 0), c.red);
    }
    if (c.level1_red) {
      EXPECT_EQ(entry(1, 0, 0), c.level1_red);
    }
    for (uint32_t k = 0; k < 512; ++k) ASSERT_EQ(g_color_model_table.argb[k] >> 24, 0xFFu) << k;
  }
}

TEST(ColourModel, LinearLevelsAndGreyRamp) {
  color_model_build(color_model_code("linear"));
  const uint32_t expected[8] = {0, 31, 71, 110, 147, 184, 220, 255};
  // Multiplying by 0x010101 copies the level into all three channels: 31 gives 0xFF1F1F1F.
  for (uint32_t l = 0; l < 8; ++l) EXPECT_EQ(entry(l, l, l), 0xFF000000u | expected[l] * 0x010101u) << l;
  // The raw table is the DAC itself: blue sits in the low byte, taken from bits 6-8 of the index.
  color_model_build(0);
  EXPECT_EQ(entry(0, 0, 7), 0xFF0000FFu);
  EXPECT_EQ(entry(0, 3, 0), 0xFF007700u);
}

TEST(ColourModel, NamesAreExact) {
  EXPECT_EQ(color_model_code(nullptr), 0);
  EXPECT_EQ(color_model_code(""), 0);
  EXPECT_EQ(color_model_code("raw"), 0);
  // Matching is case-sensitive and does not trim; an unknown name gets code 0, the same as raw.
  EXPECT_EQ(color_model_code("CRT"), 0);
  EXPECT_EQ(color_model_code("crt "), 0);
  EXPECT_EQ(color_model_code("crt"), 1);
  EXPECT_EQ(color_model_code("trinitron"), 2);
  EXPECT_EQ(color_model_code("composite"), 3);
  EXPECT_EQ(color_model_code("linear"), 4);
}

TEST(ColourModel, InverseDacPicksTheNearestLevelLowerOnATie) {
  const struct {
    // The inputs sit on both sides of the switching points. Between the DAC levels 49 and 87, 68
    // is 19 away from each and takes the lower level 1, while 69 is nearer to 87 and gives 2.
    uint8_t in, level;
  } cases[] = {{0, 0},   {24, 0},  {25, 1},  {49, 1},  {68, 1},  {69, 2},
               {157, 4}, {160, 4}, {161, 5}, {230, 6}, {231, 7}, {255, 7}};
  for (const auto& c : cases) EXPECT_EQ(color_inverse_dac(c.in), c.level) << int{c.in};
}

// Conversion matrix M = inverse(sRGB primaries) x model primaries.
void model_matrix(const double* xy, double* m) {
  // Pairs of x, y chromaticities for red, green, blue and then white.
  const double srgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
  double t[9], s[9];
  color_primaries_matrix(t, srgb);
  color_primaries_matrix(s, xy);
  // Source and destination are the same array, so the inversion has to work in place.
  color_mat3_invert(t, t);
  color_mat3_mul(m, t, s);
}

TEST(ColourModel, ConversionMatricesToFourDecimals) {
  const double crt[8] = {0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
  const double trin[8] = {0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329};
  const double want_crt[9] = {0.9395, 0.0502, 0.0103, 0.0178, 0.9658, 0.0164, -0.0016, -0.0044, 1.0060};
  const double want_trin[9] = {1.0687, -0.0786, 0.0099, 0.0241, 0.9601, 0.0158, 0.0017, 0.0297, 0.9685};
  double m[9];
  model_matrix(crt, m);
  // Half a unit of the fourth decimal, the precision of the expected values.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], want_crt[i], 0.00005) << i;
  model_matrix(trin, m);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], want_trin[i], 0.00005) << i;
  // The sRGB matrix maps white (1, 1, 1) to D65 with Y = 1.
  const double srgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
  color_primaries_matrix(m, srgb);
  // A row's sum is that row applied to (1, 1, 1). The middle row gives Y, the first gives X, which
  // is x / y when Y is 1.
  EXPECT_NEAR(m[3] + m[4] + m[5], 1.0, 1e-12);
  EXPECT_NEAR(m[0] + m[1] + m[2], 0.3127 / 0.329, 1e-12);
}

TEST(ColourModel, RemapRowTakesShadowAndHighlightToTheNearestNormalColour) {
  color_model_build(color_model_code("crt"));
  // A highlighted channel of 157 is level 4; shadow 24 is level 0.
  const uint32_t src[3] = {0xFF9D0000, 0xFF180000, 0xFFFFFFFF};
  uint32_t dst[3] = {};
  color_model_remap_row(&g_color_model_table, src, dst, 3);
  EXPECT_EQ(dst[0], entry(4, 0, 0));
  EXPECT_EQ(dst[1], entry(0, 0, 0));
  // White stays at level 7 in each channel but comes out as the crt model's white, not as the
  // source value.
  EXPECT_EQ(dst[2], 0xFFF9F9F9u);
  // Under raw every normal colour maps to itself.
  color_model_build(0);
  for (uint32_t k = 0; k < 512; ++k) {
    uint32_t out = 0;
    color_model_remap_row(&g_color_model_table, &g_color_model_table.argb[k], &out, 1);
    // This holds only if each DAC level inverts to its own level, so a wrong inverse entry shows
    // up here too.
    ASSERT_EQ(out, g_color_model_table.argb[k]) << k;
  }
}

}  // namespace
