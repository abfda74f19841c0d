// The frame written straight into a software renderer's window surface, read back against the renderer's own
// texture copy of the same frame on the same window: equal pixels wherever the direct write is taken, the
// renderer's copy kept where it is not, drawing on top still on top, and the texture caught up on request.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "video/present_window.h"

namespace {

constexpr int kStride = 512;  // the frame buffer's pixels per row
constexpr int kRows = 480;

class PresentWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    uint32_t seed = 12345;
    for (uint32_t& p : pixels_) {
      seed = seed * 1664525u + 1013904223u;
      p = 0xFF000000u | (seed >> 8);
    }
  }
  void TearDown() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  // A hidden window of the size with a software renderer, a texture in the window's format and a logical size.
  void open(int w, int h, int logical_w, int logical_h) {
    window_ = SDL_CreateWindow("t", 0, 0, w, h, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    texture_ =
        SDL_CreateTexture(renderer_, SDL_GetWindowPixelFormat(window_), SDL_TEXTUREACCESS_STREAMING, kStride, kRows);
    ASSERT_NE(texture_, nullptr) << SDL_GetError();
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    ASSERT_EQ(SDL_RenderSetLogicalSize(renderer_, logical_w, logical_h), 0);
  }
  std::vector<uint32_t> read_back(int w, int h) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    EXPECT_EQ(SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), w * 4), 0);
    return out;
  }
  void scribble() {  // a surface full of something else before each write
    SDL_SetRenderDrawColor(renderer_, 12, 34, 56, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderFlush(renderer_);
  }
  PresentFrame frame(int w, int h) const { return {pixels_.data(), kStride * 4, w, h}; }

  std::vector<uint32_t> pixels_ = std::vector<uint32_t>(static_cast<size_t>(kStride) * kRows);
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
};

struct Layout {
  const char* what;
  int window_w, window_h, frame_w, frame_h;
  bool direct;
};

TEST_F(PresentWindow, DirectWriteShowsWhatTheRenderersCopyShows) {
  const Layout layouts[] = {
      {"2x", 640, 448, 320, 224, true},
      {"3x, 256-wide frame over the 320 logical width", 960, 672, 256, 224, true},
      {"1x, 448-line interlaced frame over 224 logical lines", 320, 224, 320, 448, true},
      {"6x: columns from the general map", 1920, 1344, 320, 224, true},
      {"letterboxed window: the renderer copies", 800, 600, 320, 224, false},
  };
  for (const Layout& c : layouts) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    open(c.window_w, c.window_h, 320, 224);
    const PresentFrame f = frame(c.frame_w, c.frame_h);
    scribble();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    present_texture(renderer_, texture_, false, f);
    const std::vector<uint32_t> expected = read_back(c.window_w, c.window_h);

    scribble();
    ASSERT_EQ(present_direct_fits(renderer_, texture_, false, f), c.direct);
    if (!c.direct) continue;
    ASSERT_TRUE(present_direct(renderer_, f));
    EXPECT_TRUE(read_back(c.window_w, c.window_h) == expected);
    EXPECT_FALSE(present_direct_fits(renderer_, texture_, true, f)) << "a linear copy stays with the renderer";
  }
}

TEST_F(PresentWindow, DrawingAfterTheWriteLandsOnTopAndTheTextureCatchesUp) {
  open(640, 448, 320, 224);
  const PresentFrame f = frame(320, 224);
  present_texture(renderer_, texture_, false, f);
  const std::vector<uint32_t> copied = read_back(640, 448);

  // The texture falls behind while frames go straight to the surface.
  pixels_[0] ^= 0x00FFFFFFu;
  ASSERT_TRUE(present_direct_fits(renderer_, texture_, false, f));
  ASSERT_TRUE(present_direct(renderer_, f));
  SDL_SetRenderDrawColor(renderer_, 255, 0, 0, 255);
  const SDL_Rect box{300, 200, 20, 24};  // logical units: the bottom-right corner
  SDL_RenderFillRect(renderer_, &box);
  const std::vector<uint32_t> shown = read_back(640, 448);
  EXPECT_EQ(shown[0], pixels_[0]);
  EXPECT_EQ(shown[447 * 640 + 639], 0xFFFF0000u) << "the box is drawn over the frame";
  EXPECT_EQ(shown[399 * 640 + 599], copied[399 * 640 + 599]) << "only inside the box";

  scribble();
  present_texture_sync(texture_, false);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);  // as the state browser draws its background
  const SDL_Rect src{0, 0, 320, 224};
  scribble();
  SDL_RenderCopy(renderer_, texture_, &src, nullptr);
  const std::vector<uint32_t> background = read_back(640, 448);
  EXPECT_EQ(background[0], pixels_[0]);
  EXPECT_EQ(background[1], pixels_[0]);
  EXPECT_EQ(background[640 * 447 + 639], pixels_[223 * kStride + 319]);
}

// The stretch on its own, as the renderer samples: source column (inc / 2 + x * inc) >> 16, rows alike.
TEST(PresentStretch, SamplesAsTheRenderer) {
  const uint32_t src[3 * 2] = {1, 2, 3, 4, 5, 6};
  struct Case {
    int dst_w, dst_h;
    std::vector<uint32_t> out;
  };
  const Case cases[] = {
      {6, 2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
      {3, 4, {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}},
      {4, 1, {4, 5, 5, 6}},  // columns: inc $C000 from $6000, so 0, 1, 1, 2; one row: inc $20000 from row 1
      {2, 1, {4, 6}},        // columns: inc $18000 from $C000, so 0 and 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dst_w << "x" << c.dst_h);
    std::vector<uint32_t> out(static_cast<size_t>(c.dst_w * c.dst_h), 0xDEADu);
    present_stretch_copy(src, 3 * 4, 3, 2, out.data(), c.dst_w * 4, c.dst_w, c.dst_h);
    EXPECT_EQ(out, c.out);
  }
}

// Wide rows at scales without a whole factor (each source column two to five times) against the same sampling
// pixel by pixel, and nothing written past the last row.
TEST(PresentStretch, UnevenUpscalesMatchPerPixelSampling) {
  const int32_t sizes[][4] = {{256, 3, 640, 7}, {256, 2, 1000, 3}, {320, 2, 800, 5}, {256, 2, 1100, 2}, {5, 2, 13, 3}};
  for (const auto& z : sizes) {
    const int32_t sw = z[0], sh = z[1], dw = z[2], dh = z[3];
    SCOPED_TRACE(testing::Message() << sw << " -> " << dw);
    std::vector<uint32_t> src(static_cast<size_t>(sw * sh));
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i * 2654435761u);
    std::vector<uint32_t> out(static_cast<size_t>(dw * dh + 4), 0xDEADu);
    present_stretch_copy(src.data(), sw * 4, sw, sh, out.data(), dw * 4, dw, dh);
    const uint32_t inc_x = (static_cast<uint32_t>(sw) << 16) / static_cast<uint32_t>(dw);
    const uint32_t inc_y = (static_cast<uint32_t>(sh) << 16) / static_cast<uint32_t>(dh);
    for (int32_t y = 0; y < dh; ++y)
      for (int32_t x = 0; x < dw; ++x) {
        const uint32_t sx = (inc_x / 2 + static_cast<uint32_t>(x) * inc_x) >> 16;
        const uint32_t sy = (inc_y / 2 + static_cast<uint32_t>(y) * inc_y) >> 16;
        ASSERT_EQ(out[static_cast<size_t>(y * dw + x)], src[sy * static_cast<uint32_t>(sw) + sx]) << x << "," << y;
      }
    for (size_t i = static_cast<size_t>(dw * dh); i < out.size(); ++i) EXPECT_EQ(out[i], 0xDEADu);
  }
}

}  // namespace
