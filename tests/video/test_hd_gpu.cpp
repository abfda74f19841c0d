// The HD GPU backend on real OpenGL (Mesa under Xvfb): the frame read back from the GPU equals the CPU composer
// on frames of every cartridge phase at scales 1, 2 and 4 (and the software frame at scale 1); a planted palette
// fault is caught; refused jobs, repeated jobs, the colour model, the target's size and the sticky fallback.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "support/gl_leaks.h"
#include "support/hd_cart.h"
#include "support/xvfb.h"
#include "video/hd_gpu.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

class HdGpuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(test_x_display().empty()) << "no X display and no Xvfb";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("hd", 0, 0, 640, 448, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 512, 480);
    ASSERT_NE(texture_, nullptr) << SDL_GetError();
  }
  static void TearDownTestSuite() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  void SetUp() override {
    ASSERT_NE(renderer_, nullptr);
    ASSERT_FALSE(hd_cart_start().empty());
    gpu_ = hd_gpu_create(renderer_, texture_);
    ASSERT_NE(gpu_, nullptr) << "OpenGL 3 through SDL's opengl renderer is required";
  }
  void TearDown() override {
    g_hd_gpu_fault_palette_entry = -1;
    hd_gpu_destroy(gpu_);
    hd_cart_stop();
  }
  // Ticks up to the frame; the pinned job of its end.
  const HdFrameJob* run_to(uint32_t frame) {
    while (ticks_ <= frame) {
      EXPECT_TRUE(hd_cart_tick());
      ++ticks_;
    }
    return hd_job_pin(&slot_);
  }
  void release() {
    hd_job_unpin(slot_);
    slot_ = -1;
  }

  static SDL_Window* window_;
  static SDL_Renderer* renderer_;
  static SDL_Texture* texture_;
  HdGpu* gpu_ = nullptr;
  uint32_t ticks_ = 0;
  int32_t slot_ = -1;
};
SDL_Window* HdGpuTest::window_;
SDL_Renderer* HdGpuTest::renderer_;
SDL_Texture* HdGpuTest::texture_;

// Two frames of each of the eight phases, each drawn at scales 1, 2 and 4 and read back.
TEST_F(HdGpuTest, EveryPhaseMatchesTheReferenceAtScalesOneTwoAndFour) {
  std::vector<uint32_t> back;
  uint32_t draws = 0;
  for (uint32_t phase = 0; phase < 8; ++phase) {
    for (uint32_t at : {12u, 45u}) {
      const uint32_t frame = phase * 64 + at;
      SCOPED_TRACE(testing::Message() << "frame " << frame << ", " << hd_cart_phase_name(phase));
      const HdFrameJob* job = run_to(frame);
      ASSERT_NE(job, nullptr);
      for (uint32_t scale : {1u, 2u, 4u}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        ASSERT_NE(hd_gpu_draw(gpu_, job, scale, nullptr), nullptr);
        HdVerifyResult r{};
        ASSERT_TRUE(hd_gpu_compare(gpu_, job, nullptr, &r, &back));
        EXPECT_EQ(r.output_w, job->width * scale);
        EXPECT_EQ(r.output_h, job->height * scale);
        EXPECT_EQ(r.pixels, uint64_t{r.output_w} * r.output_h);
        EXPECT_GT(r.pixels, 0u);
        EXPECT_EQ(r.mismatches, 0u) << "first " << r.first_x << "," << r.first_y << std::hex << " expected "
                                    << r.expected << " actual " << r.actual;
        ++draws;
        if (scale != 1) continue;
        // At scale 1 the GPU frame is the software renderer's frame.
        uint64_t differ = 0;
        for (int32_t y = 0; y < g_frame.height; ++y)
          for (int32_t x = 0; x < g_frame.width; ++x)
            differ += back[y * g_frame.width + x] != g_frame.pixels[y * g_frame.stride + x];
        EXPECT_EQ(differ, 0u);
      }
      release();
    }
  }
  EXPECT_EQ(draws, 48u);
  EXPECT_EQ(hd_gpu_frames(gpu_), 48u);
  EXPECT_FALSE(hd_gpu_fallback(gpu_));
}

// One palette entry uploaded wrong (the backdrop's, shown on the top lines of every phase) is found.
TEST_F(HdGpuTest, APlantedPaletteFaultIsReportedAsMismatches) {
  const HdFrameJob* job = run_to(40);
  ASSERT_NE(job, nullptr);
  g_hd_gpu_fault_palette_entry = static_cast<int32_t>(job->lines[kHdBackdrop]);
  ASSERT_NE(hd_gpu_draw(gpu_, job, 2, nullptr), nullptr);
  HdVerifyResult r{};
  ASSERT_TRUE(hd_gpu_compare(gpu_, job, nullptr, &r, nullptr));
  EXPECT_GT(r.mismatches, 640u * 16) << "at least the top 8 lines";
  EXPECT_EQ(r.actual, r.expected ^ 0x00FFFFFFu);
  release();
  // Without the fault the next frame's palettes are uploaded right again.
  g_hd_gpu_fault_palette_entry = -1;
  job = run_to(41);
  ASSERT_NE(hd_gpu_draw(gpu_, job, 2, nullptr), nullptr);
  ASSERT_TRUE(hd_gpu_compare(gpu_, job, nullptr, &r, nullptr));
  EXPECT_EQ(r.mismatches, 0u);
  release();
}

TEST_F(HdGpuTest, RefusedJobsShowNativeForThatFrameOnlyAndRepeatedJobsAreNotRedrawn) {
  const HdFrameJob* job = run_to(20);
  ASSERT_NE(job, nullptr);
  // 281,000 spans: beyond any frame the renderer can record.
  auto bad = std::make_unique<HdFrameJob>(*job);
  bad->span_count = 281000;
  EXPECT_EQ(hd_job_validate(bad.get()), 0);
  EXPECT_EQ(hd_gpu_draw(gpu_, bad.get(), 2, nullptr), nullptr);
  *bad = *job;
  bad->spans[0].shape = 9;  // a span of 9 pixels
  EXPECT_EQ(hd_gpu_draw(gpu_, bad.get(), 2, nullptr), nullptr);
  EXPECT_EQ(hd_gpu_draw(gpu_, job, 0, nullptr), nullptr) << "scale 0";
  EXPECT_EQ(hd_gpu_draw(gpu_, job, 65, nullptr), nullptr) << "scale 65";
  EXPECT_FALSE(hd_gpu_fallback(gpu_));
  ASSERT_NE(hd_gpu_draw(gpu_, job, 2, nullptr), nullptr);
  const uint64_t bytes = hd_gpu_upload_bytes(gpu_);
  EXPECT_GT(bytes, 0u);
  ASSERT_NE(hd_gpu_draw(gpu_, job, 2, nullptr), nullptr);
  EXPECT_EQ(hd_gpu_frames(gpu_), 1u) << "the same job is drawn once";
  EXPECT_EQ(hd_gpu_upload_bytes(gpu_), bytes);
  release();
  // The next frame uploads only rows that changed: far less than the first.
  job = run_to(21);
  ASSERT_NE(hd_gpu_draw(gpu_, job, 2, nullptr), nullptr);
  EXPECT_LT(hd_gpu_upload_bytes(gpu_) - bytes, bytes);
  release();
}

// With a non-raw colour model the palettes go up converted: the read-back equals the model's reference.
TEST_F(HdGpuTest, TheColourModelIsAppliedToTheUploadedPalettes) {
  auto crt = std::make_unique<ColorModelTable>();
  const ColorModelTable saved = g_color_model_table;
  color_model_build(1);
  *crt = g_color_model_table;
  g_color_model_table = saved;
  const HdFrameJob* job = run_to(30);
  ASSERT_NE(job, nullptr);
  std::vector<uint32_t> raw, crt_back;
  HdVerifyResult r{};
  ASSERT_NE(hd_gpu_draw(gpu_, job, 1, nullptr), nullptr);
  ASSERT_TRUE(hd_gpu_compare(gpu_, job, nullptr, &r, &raw));
  ASSERT_NE(hd_gpu_draw(gpu_, job, 1, crt.get()), nullptr) << "a model change redraws the same job";
  ASSERT_TRUE(hd_gpu_compare(gpu_, job, crt.get(), &r, &crt_back));
  EXPECT_EQ(r.mismatches, 0u);
  EXPECT_NE(raw, crt_back);
  uint32_t expected = 0;
  color_model_remap_row(crt.get(), &raw[0], &expected, 1);
  EXPECT_EQ(crt_back[0], expected);
  EXPECT_EQ(hd_gpu_frames(gpu_), 2u);
  release();
}

TEST(HdGpuTarget, HalvedUntilItFitsTheTextureLimitAndTheByteCap) {
  const struct {
    uint32_t want_w, want_h, max, w, h;
  } cases[] = {
      {640, 448, 16384, 640, 448},
      {20480, 14336, 16384, 10240, 7168},  // 293,601,280 bytes: reduced
      {20480, 14336, 32768, 10240, 7168},  // the 512 MiB cap alone
      {320 * 40, 224 * 40, 8192, 6400, 4480},
      {3, 3, 1, 1, 1},
  };
  for (const auto& c : cases) {
    uint32_t w = 0, h = 0;
    hd_gpu_fit_target(c.want_w, c.want_h, c.max, &w, &h);
    EXPECT_EQ(w, c.w) << c.want_w << "x" << c.want_h;
    EXPECT_EQ(h, c.h) << c.want_w << "x" << c.want_h;
  }
}

// Another GL context current at draw time: reported once, and no frame is drawn on GPU for the rest of the run.
TEST_F(HdGpuTest, AChangedContextSwitchesToNativeForGood) {
  const HdFrameJob* job = run_to(10);
  ASSERT_NE(job, nullptr);
  ASSERT_NE(hd_gpu_draw(gpu_, job, 2, nullptr), nullptr);
  SDL_GLContext own = SDL_GL_GetCurrentContext();
  SDL_GLContext other = SDL_GL_CreateContext(window_);
  ASSERT_NE(other, nullptr) << SDL_GetError();
  testing::internal::CaptureStderr();
  release();
  job = run_to(11);
  EXPECT_EQ(hd_gpu_draw(gpu_, job, 2, nullptr), nullptr);
  SDL_GL_MakeCurrent(window_, own);
  EXPECT_EQ(hd_gpu_draw(gpu_, job, 2, nullptr), nullptr) << "sticky";
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[HD_GPU] context changed; native fallback\n");
  EXPECT_TRUE(hd_gpu_fallback(gpu_));
  SDL_GL_DeleteContext(other);
  SDL_GL_MakeCurrent(window_, own);
  release();
}

}  // namespace
