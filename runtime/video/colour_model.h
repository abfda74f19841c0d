// Present-time colour model: how a chosen kind of display would show each of the 512 VDP colours.
#pragma once
#include <cstdint>

// Entry k = B << 6 | G << 3 | R (3-bit levels), $FFRRGGBB. raw = 1 when built for the raw DAC levels.
struct ColorModelTable {
  uint32_t argb[512];
  uint32_t raw;
};
extern ColorModelTable g_color_model_table;
// Set when a non-raw model was chosen at start; presentation then remaps every shown frame.
extern bool g_color_model_active;

// Model codes: 0 raw, 1 crt, 2 trinitron, 3 composite, 4 linear.
constexpr int kColorModelRaw = 0;
constexpr int kColorModelCount = 5;

// Fills g_color_model_table for the model (unknown codes build raw).
void color_model_build(int model);
// Builds the model named by GENESIS_SCREEN, sets g_color_model_active and reports an enabled model; returns its code.
int color_model_select_env();
// The model code of a GENESIS_SCREEN value: 0 for null, empty, "raw" or anything unknown.
int color_model_code(const char* name);

// dst[i] = table entry of src[i]'s colour, each channel taken to its nearest normal DAC level.
void color_model_remap_row(const ColorModelTable* table, const uint32_t* src, uint32_t* dst, uint32_t count);
// Remaps the visible frame (rows of the frame buffer's stride) from src into the presentation copy; rows done.
int color_model_apply(const uint32_t* src);
// Nearest normal DAC level (0-7) of an 8-bit channel, the lower one on a tie.
uint8_t color_inverse_dac(uint8_t channel);

// 3 x 3 row-major helpers of the model's colour science.
void color_mat3_mul(double* result, const double* a, const double* b);
void color_mat3_invert(double* result, const double* m);
// RGB-to-XYZ matrix of primaries xy = {rx, ry, gx, gy, bx, by, wx, wy}; RGB (1, 1, 1) maps to the white with Y = 1.
void color_primaries_matrix(double* result, const double* xy);
