// Frame loop on a headless SDL window: frame limit, window close and presents, the F7/F8 browsers.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame_loop.h"
#include "core/core.h"
#include "persist/rewind.h"
#include "persist/state_browser.h"
#include "persist/state_file.h"
#include "support/game_fixture_util.h"
#include "support/hang_guard.h"
#include "support/headless_window.h"
#include "support/run_process.h"

namespace {

class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headless_window_open(&ctx_));
    ctx_.options.turbo = true;  // no waiting between frames
  }
  void TearDown() override { headless_window_close(&ctx_); }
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

// Keys typed into the browser once it is open. The loop drains the queue before it opens the browser, so the keys
// wait until the browser's mode is set: a timer looks each millisecond and types them then, once. Whenever it
// runs, the keys reach the browser and nothing else; a browser that ignored them would hang the test program
// until its guard ends it.
struct BrowserKeys {
  std::vector<SDL_Keycode> keys;
  bool typed = false;
};
Uint32 type_when_open(Uint32 interval, void* user) {
  auto* b = static_cast<BrowserKeys*>(user);
  if (b->typed || __atomic_load_n(&g_state_browser.mode, __ATOMIC_ACQUIRE) == 0) return b->typed ? 0 : interval;
  for (SDL_Keycode sym : b->keys) headless_push_key(sym);
  b->typed = true;
  return 0;
}
SDL_TimerID type_into_browser(BrowserKeys* keys) {
  SDL_InitSubSystem(SDL_INIT_TIMER);
  return SDL_AddTimer(1, type_when_open, keys);
}

TEST_F(FrameLoop, F7OpensTheSlotsWhereSSavesAndEscGoesBackToPlay) {
  const std::string dir = make_temp_dir() + "/";
  state_set_directory(dir.c_str());
  // The game plays a few frames first: a state is saved at once from a game stopped where it can continue.
  ASSERT_FALSE(game_start(TRELVANE_CART, -1).empty());
  ctx_.options.frame_limit = 3;
  runner_frame_loop(&ctx_);
  ctx_.options.frame_limit = 5;
  headless_push_key(SDLK_F7);
  BrowserKeys keys{{SDLK_RIGHT, SDLK_s, SDLK_ESCAPE}};
  const HangGuard guard;
  const SDL_TimerID typing = type_into_browser(&keys);
  runner_frame_loop(&ctx_);
  SDL_RemoveTimer(typing);
  EXPECT_EQ(ctx_.frame_count, 5u);
  EXPECT_EQ(g_state_browser.mode, 0);
  EXPECT_STREQ(g_state_browser.status, "SLOT 2 SAVED");
  EXPECT_EQ(access((dir + "native_save_2.bin").c_str(), F_OK), 0);
  EXPECT_EQ(access((dir + "native_save_2.bin.thumb").c_str(), F_OK), 0);
  game_stop();
  state_set_directory("");
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(FrameLoop, F8RestoresARewindEntryAndPlayGoesOnFromIt) {
  const std::vector<uint8_t> rom = game_start(TRELVANE_CART, -1);
  ASSERT_FALSE(rom.empty());
  rewind_setup(RewindConfig{true, 4, 1});
  ctx_.options.frame_limit = 4;
  runner_frame_loop(&ctx_);
  ASSERT_EQ(g_rewind.count, 4);
  const uint64_t ticks = g_runner_tick_counter;
  ctx_.options.frame_limit = 8;
  headless_push_key(SDLK_F8);
  BrowserKeys keys{{SDLK_LEFT, SDLK_RETURN}};
  const HangGuard guard;
  const SDL_TimerID typing = type_into_browser(&keys);
  runner_frame_loop(&ctx_);
  SDL_RemoveTimer(typing);
  EXPECT_EQ(ctx_.frame_count, 8u);
  // One entry back is the machine one tick earlier; the four ticks after it ran from there.
  EXPECT_EQ(g_runner_tick_counter, ticks - 1 + 4);
  EXPECT_EQ(g_state_browser.mode, 0);
  rewind_shutdown();
  game_stop();
}

}  // namespace
