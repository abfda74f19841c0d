// The picture behind the rewind strip, through the real frame loop on the cartridge, at internal resolution 1x
// (software renderer, dummy display) and 2x (the frame composed on the GPU, OpenGL under Xvfb): whatever the order
// of Esc and F8 and however they fall into the loop's event batches, and opened by the pad over the open menu, the
// strip shows the game's frame it paused on, never the settings overlay; the events after F8 reach the strip in
// their order.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame_loop.h"
#include "core/core.h"
#include "host/host.h"
#include "persist/persist.h"
#include "persist/rewind.h"
#include "support/game_fixture_util.h"
#include "support/gl_leaks.h"
#include "support/hang_guard.h"
#include "support/headless_window.h"
#include "support/virtual_pad.h"
#include "support/xvfb.h"
#include "video/video.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

// One event of a batch: a key going down or up, or the window closing.
struct Ev {
  SDL_Keycode sym;  // 0: the window closes
  bool down;
};
constexpr Ev kQuit{0, false};

void push(const Ev& e) {
  if (e.sym == 0) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    return;
  }
  headless_push_key(e.sym, e.down);
}

class StripPicture : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    scale_ = GetParam();
    if (scale_ == 1) {
      ASSERT_TRUE(headless_window_open(&ctx_));
    } else {
      ASSERT_FALSE(test_x_display().empty()) << "no X display and no Xvfb";
      keep_gl_libraries_mapped();
      setenv("SDL_VIDEODRIVER", "x11", 1);
      ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
      ctx_.window = SDL_CreateWindow("t", 0, 0, 320 * scale_, 224 * scale_, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
      ASSERT_NE(ctx_.window, nullptr) << SDL_GetError();
      SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
      ctx_.renderer = SDL_CreateRenderer(ctx_.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
      ASSERT_NE(ctx_.renderer, nullptr) << SDL_GetError();
      ctx_.texture = SDL_CreateTexture(ctx_.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       kTextureWidth, kTextureHeight);
      ASSERT_NE(ctx_.texture, nullptr) << SDL_GetError();
      ASSERT_TRUE(hd_job_slots_alloc());
      hd_job_set_enabled(true);
      ctx_.hd_enabled = true;
      ctx_.internal_scale = scale_;
    }
    ctx_.options.turbo = true;
    ctx_.draw_unseen = true;
    g_overlay = OverlayHostContext{ctx_.window, ctx_.renderer, ctx_.texture, nullptr, 0, 1, &ctx_.texture_linear,
                                   nullptr, nullptr, state_notice_show};
    g_overlay.menu = menu_build_settings(settings_overlay_desc(kGameTitle));
    ASSERT_NE(g_overlay.menu, nullptr);
    ASSERT_FALSE(game_start(TRELVANE_CART, -1).empty());
    rewind_setup(RewindConfig{true, 8, 1});
    run(10);
  }
  void TearDown() override {
    rewind_shutdown();
    game_stop();
    menu_free(g_overlay.menu);
    g_overlay = OverlayHostContext{};
    if (ctx_.hd_enabled) {
      hd_job_set_enabled(false);
      hd_job_slots_free();
    }
    headless_window_close(&ctx_);
  }
  void run(uint32_t frames) {
    ctx_.options.frame_limit = static_cast<int64_t>(ctx_.frame_count + frames);
    runner_frame_loop(&ctx_);
  }
  // The batch queued at once, then the loop runs until the window closes (a batch that ends with it) or for
  // `frames` more ticks.
  void batch(const std::vector<Ev>& events, uint32_t frames = 1) {
    for (const Ev& e : events) push(e);
    run(frames);
  }
  // The picture the strip was given to show behind it, read back from its texture.
  std::vector<uint32_t> strip_picture(int* w, int* h) {
    const PresentPicture& p = ctx_.presenter.shown;
    *w = p.width;
    *h = p.height;
    std::vector<uint32_t> out(static_cast<size_t>(p.width) * p.height);
    if (!p.texture || out.empty()) return {};
    SDL_Texture* target =
        SDL_CreateTexture(ctx_.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, p.width, p.height);
    EXPECT_NE(target, nullptr) << SDL_GetError();
    if (!target) return {};
    SDL_SetRenderTarget(ctx_.renderer, target);
    const SDL_Rect src{0, 0, p.width, p.height};
    SDL_RenderCopy(ctx_.renderer, p.texture, &src, nullptr);
    EXPECT_EQ(SDL_RenderReadPixels(ctx_.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), p.width * 4), 0);
    SDL_SetRenderTarget(ctx_.renderer, nullptr);
    SDL_DestroyTexture(target);
    return out;
  }
  // Pixels of the strip's picture unlike the game's frame enlarged to the internal resolution (-1: the sizes
  // differ).
  int unlike_the_frame() {
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = strip_picture(&w, &h);
    const FrameBuffer& f = g_frame;
    if (w != f.width * scale_ || h != f.height * scale_ || shown.empty()) return -1;
    int differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        differ += ((shown[static_cast<size_t>(y) * w + x] ^
                    f.pixels[static_cast<size_t>(y / scale_) * f.stride + x / scale_]) & 0xFFFFFF) != 0;
    return differ;
  }

  int scale_ = 1;
  RunContext ctx_;
};

// Esc and F8 in every order and timing, the keys rolled as a hand types them (the second goes down before the
// first comes up). Each ends with the window closed while the strip is up, so its picture is the last one given.
TEST_P(StripPicture, BehindTheStripIsTheGamesFrameWhateverTheOrderOfEscAndF8) {
  const HangGuard guard;  // a strip that never got the window's close would spin for ever
  const Ev esc{SDLK_ESCAPE, true}, esc_up{SDLK_ESCAPE, false}, f8{SDLK_F8, true}, f8_up{SDLK_F8, false};
  const struct {
    const char* what;
    bool menu_open;
    std::vector<std::vector<Ev>> batches;
  } cases[] = {
      {"Esc closing the menu and F8 in one batch", true, {{esc, f8, esc_up, f8_up, kQuit}}},
      {"Esc closing the menu, F8 in the next frame", true, {{esc, esc_up}, {f8, f8_up, kQuit}}},
      {"F8 then Esc in one batch: the Esc is the strip's", false, {{f8, esc, f8_up, esc_up, kQuit}}},
      {"F8 with the menu closed", false, {{f8, f8_up, kQuit}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Play goes on from the last case, whose window closed inside the strip.
    ctx_.running = true;
    ctx_.window_closed = false;
    g_state_browser.mode = 0;
    run(3);
    if (c.menu_open) batch({esc, esc_up}, 3);
    ASSERT_EQ(settings_overlay_open(), c.menu_open);
    ASSERT_GE(g_rewind.count, 2);
    for (const auto& b : c.batches) batch(b);
    EXPECT_FALSE(ctx_.running);
    EXPECT_FALSE(settings_overlay_open());
    EXPECT_EQ(unlike_the_frame(), 0);
  }
}

// A controller whose state SDL asks for at every pump of events: once the strip is up (no tick runs under it), it
// closes the window, so the strip ends where it stands.
struct Pad {
  int index = -1;
  SDL_Joystick* joystick = nullptr;
  bool closed = false;
  static void SDLCALL update(void* user) {
    Pad& pad = *static_cast<Pad*>(user);
    if (g_state_browser.mode == 1 && !pad.closed) {
      pad.closed = true;
      push(kQuit);
    }
  }
  Pad() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");  // the test's window never has the focus
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    index = virtual_pad_attach("Pad", update, this);
    if (index >= 0 && input_gamepad_open(index)) joystick = SDL_GameControllerGetJoystick(g_controllers.pads[0]);
  }
  Pad(const Pad&) = delete;
  Pad& operator=(const Pad&) = delete;
  ~Pad() {
    if (joystick) input_gamepad_close(SDL_JoystickInstanceID(joystick));
    SDL_JoystickDetachVirtual(index);
  }
};

// Back + right stick on the first pad opens the strip while the menu is open (the pad's combinations count
// whatever the menu does): behind the strip is the game's frame, and the menu is there again when it closes.
TEST_P(StripPicture, ThePadOpensTheStripOverTheMenuOnTheGamesFrame) {
  const HangGuard guard;
  Pad pad;
  ASSERT_NE(pad.joystick, nullptr) << SDL_GetError();
  batch({{SDLK_ESCAPE, true}, {SDLK_ESCAPE, false}}, 3);
  ASSERT_TRUE(settings_overlay_open());
  SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_BACK, 1);
  SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1);
  run(1);
  EXPECT_FALSE(ctx_.running);
  EXPECT_TRUE(settings_overlay_open());
  EXPECT_EQ(unlike_the_frame(), 0);
}

INSTANTIATE_TEST_SUITE_P(InternalScale, StripPicture, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "x"; });

}  // namespace
