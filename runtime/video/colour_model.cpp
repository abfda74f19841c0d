// Colour model: the 512-entry table of a display model, built once at start from primaries, gamma, gain and lift.
#include "video/colour_model.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "video/frame_output.h"

// Converts finished ARGB pixels to the colours of a chosen display through one shared lookup
// table. color_model_select_env turns the environment setting into a code, has color_model_build
// fill the table and sets the active flag. After that, color_model_apply sends each visible row
// through color_model_remap_row, which reduces a pixel to three 3-bit levels and uses them as the
// table index. Nothing in the remap path tests the flag or builds the table, so the build has to
// come first.
ColorModelTable g_color_model_table;
bool g_color_model_active;

namespace {

// hardware: normal DAC output of the 3-bit levels, 8-bit scale
constexpr std::array<uint8_t, 8> kDacNormal = {0, 49, 87, 119, 146, 174, 206, 255};

// Brute-force nearest match: 68 lies 19 from both 49 and 87 and gives level 1, while 69 gives
// level 2.
constexpr std::array<uint8_t, 256> build_inverse_dac() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    int best = 0;
    for (int l = 1; l < 8; ++l) {
      const int d = c > kDacNormal[l] ? c - kDacNormal[l] : kDacNormal[l] - c;
      const int bd = c > kDacNormal[best] ? c - kDacNormal[best] : kDacNormal[best] - c;
      if (d < bd) best = l;  // strictly nearer: a tie keeps the lower level
    }
    t[c] = static_cast<uint8_t>(best);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kInverseDac = build_inverse_dac();

// Indexed by model code, so the order must match the codes in the header.
const char* const kModelNames[kColorModelCount] = {"raw", "crt", "trinitron", "composite", "linear"};

// Gain scales the linear drive before the matrix; lift raises the black floor after it.
struct ModelParams {
  double xy[8];  // red, green, blue, white (CIE xy)
  double gamma;
  double gain;
  double lift;
};
constexpr double kD65x = 0.3127, kD65y = 0.329;
// Codes 1-3; the primaries of consumer CRT phosphors, D65 white.
const ModelParams kModels[3] = {
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, kD65x, kD65y}, 2.4, 0.95, 0.01},
    {{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, kD65x, kD65y}, 2.4, 1.0, 0.006},
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, kD65x, kD65y}, 2.2, 0.92, 0.02},
};
// sRGB primaries, D65 white (IEC 61966-2-1).
constexpr double kSrgbXy[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, kD65x, kD65y};

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Takes linear light. Adding 0.5 before the cast rounds to nearest, and the clamp keeps the result
// within 0-255.
uint32_t srgb_encode8(double v) {
  double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<uint32_t>(clamp01(e) * 255.0 + 0.5);
}

uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

}  // namespace

uint8_t color_inverse_dac(uint8_t channel) { return kInverseDac[channel]; }

// The product is gathered in t first, so r may be the same array as a or b.
void color_mat3_mul(double* r, const double* a, const double* b) {
  double t[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  std::memcpy(r, t, sizeof t);
}

// Cofactors over the determinant, which must not be zero. They are complete in c before r is
// written, so inverting in place works; color_model_build relies on that.
void color_mat3_invert(double* r, const double* m) {
  double c[9];
  c[0] = m[4] * m[8] - m[5] * m[7];
  c[1] = m[2] * m[7] - m[1] * m[8];
  c[2] = m[1] * m[5] - m[2] * m[4];
  c[3] = m[5] * m[6] - m[3] * m[8];
  c[4] = m[0] * m[8] - m[2] * m[6];
  c[5] = m[2] * m[3] - m[0] * m[5];
  c[6] = m[3] * m[7] - m[4] * m[6];
  c[7] = m[1] * m[6] - m[0] * m[7];
  c[8] = m[0] * m[4] - m[1] * m[3];
  const double det = m[0] * c[0] + m[1] * c[3] + m[2] * c[6];
  for (int i = 0; i < 9; ++i) r[i] = c[i] / det;
}

void color_primaries_matrix(double* r, const double* xy) {
  // Columns: XYZ of each primary at Y = 1, then scaled so that their sum is the white point.
  double p[9];
  for (int k = 0; k < 3; ++k) {
    const double x = xy[2 * k], y = xy[2 * k + 1];
    p[k] = x / y;
    p[3 + k] = 1.0;
    p[6 + k] = (1.0 - x - y) / y;
  }
  const double wx = xy[6], wy = xy[7];
  const double w[3] = {wx / wy, 1.0, (1.0 - wx - wy) / wy};
  double inv[9];
  color_mat3_invert(inv, p);
  // Solves p * s = w: how much of each primary adds up to the white point.
  double s[3];
  for (int i = 0; i < 3; ++i) s[i] = inv[i * 3] * w[0] + inv[i * 3 + 1] * w[1] + inv[i * 3 + 2] * w[2];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i * 3 + k] = p[i * 3 + k] * s[k];
}

void color_model_build(int model) {
  ColorModelTable& t = g_color_model_table;
  if (model < 0 || model >= kColorModelCount) model = kColorModelRaw;
  t.raw = model == kColorModelRaw ? 1 : 0;
  if (model == kColorModelRaw) {
    // Red is in the low bits: k = 10 is R 2, G 1, B 0 and packs to $FF573100.
    for (uint32_t k = 0; k < 512; ++k)
      t.argb[k] = pack(kDacNormal[k & 7], kDacNormal[(k >> 3) & 7], kDacNormal[k >> 6]);
    return;
  }
  if (model == 4) {
    uint32_t level[8];
    for (int l = 0; l < 8; ++l) level[l] = srgb_encode8(std::pow(l / 7.0, 2.2));
    for (uint32_t k = 0; k < 512; ++k) t.argb[k] = pack(level[k & 7], level[(k >> 3) & 7], level[k >> 6]);
    return;
  }
  // Only codes 1-3 get here, which keeps the index inside kModels.
  const ModelParams& p = kModels[model - 1];
  double target[9], source[9], m[9];
  color_primaries_matrix(target, kSrgbXy);
  color_primaries_matrix(source, p.xy);
  // Model RGB goes to XYZ by source, then to linear sRGB by the inverted target, hence target on
  // the left of the product.
  color_mat3_invert(target, target);
  color_mat3_mul(m, target, source);
  double drive[8];
  for (int l = 0; l < 8; ++l) {
    const double v = std::pow(l / 7.0, p.gamma) * p.gain;
    drive[l] = v < 1.0 ? v : 1.0;
  }
  for (uint32_t k = 0; k < 512; ++k) {
    const double in[3] = {drive[k & 7], drive[(k >> 3) & 7], drive[k >> 6]};
    uint32_t out[3];
    for (int i = 0; i < 3; ++i) {
      // Colours outside the sRGB gamut are cut to 0-1 before the lift. With lift 0.01, black
      // becomes 0.01 and encodes to 25 per channel, while 1.0 stays 1.0.
      double v = clamp01(m[i * 3] * in[0] + m[i * 3 + 1] * in[1] + m[i * 3 + 2] * in[2]);
      v = (1.0 - p.lift) * v + p.lift;
      out[i] = srgb_encode8(v);
    }
    t.argb[k] = pack(out[0], out[1], out[2]);
  }
}

int color_model_code(const char* name) {
  if (!name) return kColorModelRaw;
  // Starts at 1 because "raw" and unknown names share the fallback below; the match is
  // case-sensitive.
  for (int i = 1; i < kColorModelCount; ++i)
    if (std::strcmp(name, kModelNames[i]) == 0) return i;
  return kColorModelRaw;
}

int color_model_select_env() {
  const char* v = env_value("GENESIS_SCREEN");
  const int code = color_model_code(v);
  color_model_build(code);
  g_color_model_active = code != kColorModelRaw;
  // A non-raw code needs a matched name, so v is not null in the message.
  if (g_color_model_active)
    std::fprintf(stderr,
                 "[VIDEO-SCREEN] present-time color model '%s' ENABLED (present-only; raw VDP output unchanged + "
                 "still the oracle)\n",
                 v);
  return code;
}

// The source's top byte is ignored. Each pixel is read before its slot is written, so dst may
// equal src.
void color_model_remap_row(const ColorModelTable* table, const uint32_t* src, uint32_t* dst, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = src[i];
    const uint32_t k = kInverseDac[(c >> 16) & 0xFF] | kInverseDac[(c >> 8) & 0xFF] << 3 | kInverseDac[c & 0xFF] << 6;
    dst[i] = table->argb[k];
  }
}

// src must use the frame buffer's stride, counted in pixels. Columns past the visible width stay
// untouched in the copy, and unusable dimensions or a missing buffer give 0 with nothing written.
int color_model_apply(const uint32_t* src) {
  FrameBuffer& f = g_frame;
  if (!src || !f.present_copy || f.width <= 0 || f.height <= 0 || f.width > f.stride ||
      f.height > static_cast<int32_t>(kFrameMaxLines))
    return 0;
  for (int32_t r = 0; r < f.height; ++r)
    color_model_remap_row(&g_color_model_table, src + static_cast<size_t>(r) * f.stride,
                          f.present_copy + static_cast<size_t>(r) * f.stride, static_cast<uint32_t>(f.width));
  return f.height;
}
