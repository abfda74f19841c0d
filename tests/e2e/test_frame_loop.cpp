// Frame loop on a headless SDL window: frame limit, window close and presents.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "app/frame_loop.h"
#include "app/app.h"

namespace {

class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    ctx_.window = SDL_CreateWindow("t", 0, 0, 320, 224, SDL_WINDOW_HIDDEN);
    ASSERT_NE(ctx_.window, nullptr) << SDL_GetError();
    ctx_.renderer = SDL_CreateRenderer(ctx_.window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(ctx_.renderer, nullptr) << SDL_GetError();
    ctx_.texture = SDL_CreateTexture(ctx_.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kTextureWidth, kTextureHeight);
    ASSERT_NE(ctx_.texture, nullptr) << SDL_GetError();
    ctx_.options.turbo = true;  // no waiting between frames
  }
  void TearDown() override {
    SDL_DestroyTexture(ctx_.texture);
    SDL_DestroyRenderer(ctx_.renderer);
    SDL_DestroyWindow(ctx_.window);
    SDL_Quit();
  }
  RunContext ctx_;
};

TEST_F(FrameLoop, StopsAtTheFrameLimit) {
  ctx_.options.frame_limit = 10;
  runner_frame_loop(&ctx_);
  EXPECT_EQ(ctx_.frame_count, 10u);
  EXPECT_EQ(ctx_.presents, 10u);
  EXPECT_TRUE(ctx_.running);
  EXPECT_FALSE(ctx_.window_closed);
}

TEST_F(FrameLoop, QuitEventEndsTheRunBeforeTheNextTick) {
  ctx_.options.frame_limit = 0;  // no limit: only the close ends it
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  runner_frame_loop(&ctx_);
  EXPECT_EQ(ctx_.frame_count, 0u);
  EXPECT_FALSE(ctx_.running);
  EXPECT_TRUE(ctx_.window_closed);
}

TEST_F(FrameLoop, PacedLoopKeepsTheTargetRate) {
  ctx_.options.turbo = false;
  ctx_.options.frame_limit = 6;
  ctx_.target_fps = 120.0;
  const uint64_t start = SDL_GetTicks64();
  runner_frame_loop(&ctx_);
  const uint64_t elapsed = SDL_GetTicks64() - start;
  EXPECT_EQ(ctx_.frame_count, 6u);
  EXPECT_GE(elapsed, 40u);  // the first frame anchors the grid: 5 periods of 8.33 ms
}

}  // namespace
