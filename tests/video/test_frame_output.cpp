// Frame output: the line sink, the visible size and display layout, the presentation hand-off and the frame hash.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "host/host.h"
#include "video/frame_output.h"
#include "video/vdp_render.h"

namespace {

class FrameOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_frame.pixels, 0, sizeof(uint32_t) * kFrameStride * kFrameMaxLines);
    std::memset(g_frame.present_copy, 0, sizeof(uint32_t) * kFrameStride * kFrameMaxLines);
    g_frame.width = 320;
    g_frame.height = 224;
    color_model_build(0);
  }
  static uint32_t px(uint32_t line, uint32_t x) { return g_frame.pixels[line * kFrameStride + x]; }
};

TEST_F(FrameOutput, IndexedLineIsConvertedThroughTheLinePalette) {
  VdpState& vdp = g_machine.vdp;
  vdp_reset(&vdp);
  // CRAM colour 5 = $0E42 (B 7, G 2, R 1); its shadow and highlight forms follow at +64 and +128.
  vdp_cram_palette_update(5, 0x0E42);
  uint8_t indices[320];
  for (uint32_t i = 0; i < 320; ++i) indices[i] = i % 3 == 0 ? 5 : (i % 3 == 1 ? 5 + 64 : 192);
  ASSERT_TRUE(present_sink_accepts_indexed(nullptr, 17, 320));
  present_sink_line_indexed(nullptr, 17, indices, 320, g_vdp_side.line_palette);
  EXPECT_EQ(g_frame.width, 320);
  EXPECT_EQ(px(17, 0), 0xFF3157FFu);  // DAC levels 49, 87, 255
  EXPECT_EQ(px(17, 1), g_vdp_side.line_palette[69]);
  EXPECT_EQ(px(17, 2), 0xFF000000u);
  EXPECT_EQ(px(17, 318), 0xFF3157FFu);
  EXPECT_EQ(px(17, 320), 0u);  // beyond the line
  EXPECT_EQ(px(16, 0), 0u);
  // A 256-pixel line narrows the visible width.
  present_sink_line_indexed(nullptr, 18, indices, 256, g_vdp_side.line_palette);
  EXPECT_EQ(g_frame.width, 256);
}

// Every pixel through its own palette entry, whatever the line length and wherever shadow, highlight or backdrop
// indices fall among the normal ones (wide steps take runs of normal colours only).
TEST_F(FrameOutput, IndexedLineMatchesThePalettePixelByPixel) {
  uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | (i * 0x010203u + 7);
  struct Case {
    uint32_t count;
    uint32_t odd_every;  // an index from 64 up at every n-th pixel (0: none)
  };
  for (const Case c : {Case{320, 0}, Case{256, 0}, Case{319, 0}, Case{17, 0}, Case{7, 0}, Case{320, 37},
                       Case{320, 1}, Case{512, 5}, Case{33, 16}}) {
    uint8_t indices[512];
    for (uint32_t i = 0; i < c.count; ++i) {
      const bool odd = c.odd_every != 0 && i % c.odd_every == 0;
      indices[i] = static_cast<uint8_t>(odd ? 64 + (i * 13) % 129 : (i * 7 + i / 64) % 64);
    }
    std::fill_n(g_frame.pixels + 40 * kFrameStride, kFrameStride, 0u);
    present_sink_line_indexed(nullptr, 40, indices, c.count, palette);
    for (uint32_t i = 0; i < c.count; ++i)
      ASSERT_EQ(px(40, i), palette[indices[i]]) << "count " << c.count << " every " << c.odd_every << " x " << i;
    if (c.count < kFrameStride) {
      EXPECT_EQ(px(40, c.count), 0u) << "count " << c.count;
    }
  }
}

TEST_F(FrameOutput, SinkRefusesLinesOutsideTheBuffer) {
  EXPECT_FALSE(present_sink_accepts_indexed(nullptr, 480, 320));
  EXPECT_FALSE(present_sink_accepts_indexed(nullptr, 0, 0));
  EXPECT_FALSE(present_sink_accepts_indexed(nullptr, 0, 513));
  EXPECT_TRUE(present_sink_accepts_indexed(nullptr, 479, 512));
  uint32_t argb[512];
  for (uint32_t i = 0; i < 512; ++i) argb[i] = 0xFF000000u | i;
  present_sink_line_argb(nullptr, 479, argb, 256);
  EXPECT_EQ(g_frame.width, 256);
  EXPECT_EQ(px(479, 255), 0xFF0000FFu);
  present_sink_line_argb(nullptr, 3, argb, 513);  // too long: nothing copied, width 0
  EXPECT_EQ(g_frame.width, 0);
  EXPECT_EQ(px(3, 0), 0u);
  present_sink_line_argb(nullptr, 480, argb, 320);  // past the last row: ignored
  EXPECT_EQ(g_frame.width, 0);
}

TEST_F(FrameOutput, FrameRunThroughTheSinkFillsTheVisibleRowsWithTheBackdrop) {
  VdpState& vdp = g_machine.vdp;
  vdp_reset(&vdp);
  vdp.regs[1] = 0x44;   // display on, V28
  vdp.regs[12] = 0x81;  // H40
  vdp.regs[7] = 0x03;   // backdrop: palette 0 colour 3
  vdp_cram_palette_update(3, 0x00E0);
  VdpLineRecord rec{&vdp, 100, 0, false, false, nullptr, nullptr};
  uint8_t idx[kVdpLineMax + kVdpLineSlack];
  uint32_t argb[kVdpLineMax];
  rec.index_buffer = idx;
  rec.argb_buffer = argb;
  present_hd_hooks_line(nullptr, &rec);  // same path as an unhooked line
  EXPECT_EQ(g_frame.width, 320);
  for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(px(100, x), 0xFF00FF00u) << x;  // $00E0: green 7
  EXPECT_EQ(present_hd_hooks_mode(nullptr), 0);
}

TEST_F(FrameOutput, VisibleSizeFromTheRegisters) {
  const struct {
    uint8_t reg1, reg12;
    int32_t w, h;
  } cases[] = {
      {0x44, 0x81, 320, 224},                          // H40 V28
      {0x4C, 0x00, 256, 240},                          // H32 V30
      {0x44, 0x87, 320, 448},                          // interlace mode 2
      {0x4C, 0x06, 256, 480}, {0x44, 0x83, 320, 224},  // interlace mode 1 is not doubled
  };
  for (const auto& c : cases) {
    static VdpState vdp{};
    vdp.regs[1] = c.reg1;
    vdp.regs[12] = c.reg12;
    int32_t w = 0, h = 0;
    present_visible_size(vdp, &w, &h);
    EXPECT_EQ(w, c.w) << int{c.reg12};
    EXPECT_EQ(h, c.h) << int{c.reg1} << "/" << int{c.reg12};
  }
}

TEST_F(FrameOutput, LogicalSizeWidensH32AndHalvesInterlaceUnlessRaw) {
  const struct {
    int32_t w, h;
    int raw, lw, lh;
  } cases[] = {{256, 224, 0, 320, 224}, {320, 224, 0, 320, 224}, {320, 240, 0, 320, 240}, {320, 448, 0, 320, 224},
               {320, 448, 1, 320, 448}, {256, 480, 0, 320, 240}, {320, 241, 0, 320, 121}};
  for (const auto& c : cases) {
    int lw = 0, lh = 0;
    present_logical_size(c.w, c.h, c.raw, &lw, &lh);
    EXPECT_EQ(lw, c.lw) << c.w << "x" << c.h;
    EXPECT_EQ(lh, c.lh) << c.w << "x" << c.h << " raw=" << c.raw;
  }
}

TEST_F(FrameOutput, DisplayLayoutSetsTheRendererLogicalSize) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* win = SDL_CreateWindow("t", 0, 0, 640, 448, SDL_WINDOW_HIDDEN);
  ASSERT_NE(win, nullptr);
  SDL_Renderer* r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(r, nullptr);
  int lw = 0, lh = 0, mw = 0, mh = 0;
  g_settings.integer_scale = 0;
  g_frame.width = 256;
  g_frame.height = 448;
  g_present_interlace_raw = 0;
  present_display_layout(r);
  SDL_RenderGetLogicalSize(r, &lw, &lh);
  EXPECT_EQ(lw, 320);
  EXPECT_EQ(lh, 224);
  EXPECT_FALSE(SDL_RenderGetIntegerScale(r));
  g_present_interlace_raw = 1;
  g_settings.integer_scale = 1;
  present_display_layout(r);
  SDL_RenderGetLogicalSize(r, &lw, &lh);
  SDL_GetWindowMinimumSize(win, &mw, &mh);
  EXPECT_EQ(lh, 448);
  EXPECT_TRUE(SDL_RenderGetIntegerScale(r));
  EXPECT_EQ(mw, 320);
  EXPECT_EQ(mh, 448);
  g_present_interlace_raw = 0;
  g_settings.integer_scale = 0;
  present_display_layout_invalidate();
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(win);
  SDL_Quit();
}

TEST_F(FrameOutput, HandoffPassesTheFrameThroughOrCopiesIt) {
  const uint64_t pitch = kFrameStride * 4, cap = pitch * kFrameMaxLines;
  g_frame.pixels[5 * kFrameStride + 7] = 0xFF9D0000;    // a highlighted red: level 4
  g_frame.pixels[5 * kFrameStride + 400] = 0xFF123456;  // beyond the visible width
  PresentDescriptor d{};
  // Raw model, no copy demanded: the frame buffer itself.
  ASSERT_EQ(present_frame_handoff(&d, pitch, cap, pitch, 0, nullptr), 1);
  EXPECT_EQ(d.pixels, g_frame.pixels);
  EXPECT_EQ(d.pitch, 2048);
  EXPECT_EQ(d.copied, 0);
  // Copy demanded: every row of the stride, unchanged.
  ASSERT_EQ(present_frame_handoff(&d, pitch, cap, pitch, 1, nullptr), 1);
  EXPECT_EQ(d.pixels, g_frame.present_copy);
  EXPECT_EQ(d.copied, 1);
  EXPECT_EQ(g_frame.present_copy[5 * kFrameStride + 400], 0xFF123456u);
  // A colour model: only the visible rectangle, remapped.
  std::memset(g_frame.present_copy, 0, 4 * kFrameStride * kFrameMaxLines);
  color_model_build(color_model_code("crt"));
  ASSERT_EQ(present_frame_handoff(&d, pitch, cap, pitch, 0, color_model_remap_row), 1);
  EXPECT_EQ(d.copied, 1);
  EXPECT_EQ(g_frame.present_copy[5 * kFrameStride + 7], g_color_model_table.argb[4]);
  EXPECT_EQ(g_frame.present_copy[0], 0xFF191919u);
  EXPECT_EQ(g_frame.present_copy[5 * kFrameStride + 400], 0u);
  EXPECT_EQ(g_frame.present_copy[224 * kFrameStride], 0u);
}

TEST_F(FrameOutput, HandoffRefusals) {
  const uint64_t pitch = kFrameStride * 4, cap = pitch * kFrameMaxLines;
  PresentDescriptor d{};
  EXPECT_EQ(present_frame_handoff(nullptr, pitch, cap, pitch, 0, nullptr), 0);
  EXPECT_EQ(present_frame_handoff(&d, pitch - 4, cap, pitch, 0, nullptr), 0);       // pitch below the stride
  EXPECT_EQ(present_frame_handoff(&d, UINT64_MAX / 4, cap, pitch, 0, nullptr), 0);  // extent overflows
  EXPECT_EQ(present_frame_handoff(&d, pitch, cap, 1200, 1, nullptr), 0);            // destination rows too narrow
  EXPECT_EQ(present_frame_handoff(&d, pitch, cap - 4, pitch, 1, nullptr), 0);       // rows do not fit
  // A descriptor inside the source frame.
  auto* inside = reinterpret_cast<PresentDescriptor*>(g_frame.pixels + 1000);
  EXPECT_EQ(present_frame_handoff(inside, pitch, cap, pitch, 0, nullptr), 0);
  const int32_t h = g_frame.height;
  g_frame.height = 0;
  EXPECT_EQ(present_frame_handoff(&d, pitch, cap, pitch, 0, nullptr), 0);
  g_frame.height = 481;
  EXPECT_EQ(present_frame_handoff(&d, pitch, cap, pitch, 0, nullptr), 0);
  g_frame.height = h;
  g_frame.width = 513;
  EXPECT_EQ(present_frame_handoff(&d, pitch, cap, pitch, 0, nullptr), 0);
}

TEST_F(FrameOutput, FrameHashCoversOnlyVisiblePixels) {
  const uint64_t base = present_frame_hash();
  g_frame.pixels[10 * kFrameStride + 320] = 0xFFFFFFFF;  // right of the visible width
  g_frame.pixels[224 * kFrameStride] = 0xFFFFFFFF;       // below the visible height
  EXPECT_EQ(present_frame_hash(), base);
  g_frame.pixels[223 * kFrameStride + 319] = 0xFF000001;
  EXPECT_NE(present_frame_hash(), base);
  // FNV-1a 64 of a single black pixel's bytes 00 00 00 FF.
  g_frame.width = 1;
  g_frame.height = 1;
  g_frame.pixels[0] = 0xFF000000;
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : {0x00, 0x00, 0x00, 0xFF}) h = (h ^ b) * 0x100000001B3ull;
  EXPECT_EQ(present_frame_hash(), h);
}

TEST_F(FrameOutput, WidescreenRequestFromSettingsAndEnvironment) {
  g_settings.widescreen = 0;
  g_settings.widescreen_cells = 0;
  present_widescreen_env();  // no variables set in the test environment
  EXPECT_EQ(g_present_widescreen.requested, 0);
  EXPECT_EQ(g_present_widescreen.cells, 8);
  EXPECT_EQ(g_present_widescreen.bars_backdrop, 0);
  g_settings.widescreen = 1;
  g_settings.widescreen_cells = 5;
  present_widescreen_env();
  EXPECT_EQ(g_present_widescreen.requested, 1);
  EXPECT_EQ(g_present_widescreen.cells, 5);
  present_pre_tick_reset();
  EXPECT_EQ(g_present_widescreen.frame_requested, 1);
  g_settings.widescreen = 0;
}

}  // namespace
