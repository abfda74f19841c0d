// The settings overlay through the real frame loop on the cartridge: Esc opens it over the running game, keys move
// through it, items act at once and land in settings.ini, a failed write keeps the old file, a held key acts on its
// press only; PNG shots of the presented picture with the overlay open.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame_loop.h"
#include "core/core.h"
#include "host/host.h"
#include "persist/persist.h"
#include "sound/sound.h"
#include "support/file_size_limit.h"
#include "support/game_fixture_util.h"
#include "support/headless_window.h"
#include "support/png_read.h"
#include "support/run_process.h"
#include "video/video.h"

namespace {

class OverlayLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headless_window_open(&ctx_, SDL_WINDOW_RESIZABLE));
    ctx_.options.turbo = true;
    ctx_.draw_unseen = true;  // the dummy driver shows nothing, but these tests read the output back
    dir_ = make_temp_dir() + "/";
    input_default_bindings();
    settings_defaults();
    settings_set_directory(dir_.c_str());
    g_overlay = OverlayHostContext{ctx_.window, ctx_.renderer, ctx_.texture, nullptr, 0, 1, &ctx_.texture_linear,
                                   nullptr, nullptr, state_notice_show};
    g_overlay.menu = menu_build_settings(settings_overlay_desc(kGameTitle));
    ASSERT_NE(g_overlay.menu, nullptr);
    rom_ = game_start(TRELVANE_CART, -1);
    ASSERT_FALSE(rom_.empty());
  }
  void TearDown() override {
    game_stop();
    menu_free(g_overlay.menu);
    g_overlay = OverlayHostContext{};
    settings_set_directory("");
    audio_set_volume(100);
    audio_set_bypass_filter(false);
    headless_window_close(&ctx_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Each key pressed and released, then the loop runs `frames` more iterations.
  void type(std::initializer_list<SDL_Keycode> keys, uint32_t frames = 1) {
    for (SDL_Keycode k : keys) {
      headless_push_key(k, true);
      headless_push_key(k, false);
    }
    run(frames);
  }
  void run(uint32_t frames) {
    ctx_.options.frame_limit = static_cast<int64_t>(ctx_.frame_count + frames);
    runner_frame_loop(&ctx_);
    ASSERT_EQ(ctx_.frame_count, static_cast<uint32_t>(ctx_.options.frame_limit));
  }
  std::string ini() const { return read_file_text(dir_ + "settings.ini"); }
  // Blocks of scale x scale window pixels that are not one colour in the presented picture (0 when every
  // native pixel was drawn as a plain square).
  int blended_blocks(int scale) {
    EXPECT_EQ(present_capture_output(ctx_.renderer, dir_.c_str(), 99), 1);
    const PngImage img = png_read_rgb(dir_ + "frame_000099.png");
    EXPECT_EQ(img.w, 320 * scale);
    int blended = 0;
    for (int by = 0; by + scale <= img.h; by += scale)
      for (int bx = 0; bx + scale <= img.w; bx += scale) {
        const uint32_t first = img.rgb[static_cast<size_t>(by) * img.w + bx];
        bool plain = true;
        for (int y = by; y < by + scale && plain; ++y)
          for (int x = bx; x < bx + scale && plain; ++x) plain = img.rgb[static_cast<size_t>(y) * img.w + x] == first;
        if (!plain) ++blended;
      }
    return blended;
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  RunContext ctx_;
  std::string dir_;
  std::vector<uint8_t> rom_;
};

TEST_F(OverlayLoop, EscOpensOverTheRunningGameAndEveryItemActsAndIsKept) {
  run(10);
  type({SDLK_ESCAPE}, 3);
  ASSERT_TRUE(settings_overlay_open());
  const uint64_t ticks = g_runner_tick_counter;
  // The game runs on with every pad released.
  g_input_shared.override_active = 1;
  g_input_shared.override_mask = 0xFF;
  run(3);
  EXPECT_EQ(g_runner_tick_counter, ticks + 3);
  InputRecord in{};
  input_sample_pads(&in);
  EXPECT_EQ(in.pad[0], 0);
  g_input_shared.override_active = 0;
  // F11 does nothing while open.
  type({SDLK_F11});
  EXPECT_EQ(SDL_GetWindowFlags(ctx_.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);

  // Display: window scale 2 -> 3 resizes the window; fullscreen and back.
  type({SDLK_RETURN, SDLK_DOWN, SDLK_RIGHT});
  EXPECT_EQ(g_settings.window_scale, 3);
  int w = 0, h = 0;
  SDL_GetWindowSize(ctx_.window, &w, &h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 672);
  EXPECT_TRUE(has(ini(), "window_scale = 3\n"));
  type({SDLK_UP, SDLK_RIGHT});
  EXPECT_EQ(g_settings.fullscreen, 1);
  EXPECT_TRUE(has(ini(), "fullscreen = 1\n"));
  type({SDLK_LEFT});
  EXPECT_EQ(g_settings.fullscreen, 0);
  // View mode: "16:9 fixed" sets the widescreen view.
  type({SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT});
  EXPECT_EQ(g_overlay.view_mode, 1);
  EXPECT_EQ(g_present_widescreen.requested, 1);
  type({SDLK_LEFT});

  // Graphics: the linear filter switches the game texture's sampling, and the scaled picture blends.
  EXPECT_EQ(blended_blocks(3), 0);
  type({SDLK_ESCAPE, SDLK_DOWN, SDLK_RETURN, SDLK_RETURN});
  EXPECT_GT(blended_blocks(3), 1000);
  EXPECT_EQ(g_settings.linear_filter, 1);
  EXPECT_TRUE(ctx_.texture_linear);
  SDL_ScaleMode mode = SDL_ScaleModeNearest;
  SDL_GetTextureScaleMode(ctx_.texture, &mode);
  EXPECT_EQ(mode, SDL_ScaleModeLinear);

  // Audio: volume 100 -> 90 (the mixer gain follows), unfiltered audio on.
  type({SDLK_ESCAPE, SDLK_DOWN, SDLK_RETURN, SDLK_LEFT, SDLK_LEFT, SDLK_DOWN, SDLK_SPACE});
  EXPECT_EQ(g_settings.volume, 90);
  EXPECT_EQ(audio_volume_gain(), 230);
  EXPECT_EQ(g_settings.bypass_filter, 1);
  // Video: internal resolution stored for the next start.
  type({SDLK_ESCAPE, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN, SDLK_RIGHT, SDLK_RIGHT, SDLK_RIGHT});
  EXPECT_EQ(g_settings.internal_scale, 8);
  // Save states: slot 4.
  type({SDLK_ESCAPE, SDLK_DOWN, SDLK_RETURN, SDLK_RIGHT, SDLK_RIGHT, SDLK_RIGHT});
  EXPECT_EQ(g_overlay.state_slot, 4);

  // Esc back to the list, Esc closes: play goes on where it was.
  type({SDLK_ESCAPE, SDLK_ESCAPE});
  EXPECT_FALSE(settings_overlay_open());
  EXPECT_EQ(g_input_shared.overlay_active, 0);
  const std::string text = ini();
  for (const char* line : {"window_scale = 3\n", "fullscreen = 0\n", "linear_filter = 1\n", "internal_scale = 8\n",
                           "volume = 90\n", "bypass_filter = 1\n"})
    EXPECT_TRUE(has(text, line)) << line;
  const uint64_t before = g_runner_tick_counter;
  run(5);
  EXPECT_EQ(g_runner_tick_counter, before + 5);
}

TEST_F(OverlayLoop, AFailedWriteKeepsTheOldFileAndShowsTheNotice) {
  ASSERT_EQ(settings_save((dir_ + "settings.ini").c_str()), 1);
  const std::string old = ini();
  run(2);
  type({SDLK_ESCAPE, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});  // Audio, volume
  {
    const FileSizeLimit limit(64);
    testing::internal::CaptureStderr();
    type({SDLK_LEFT});
    EXPECT_TRUE(has(testing::internal::GetCapturedStderr(), "[NOTE] Could not save runtime settings.ini\n"));
  }
  EXPECT_EQ(g_settings.volume, 95);  // applied all the same
  EXPECT_EQ(ini(), old);
  EXPECT_STREQ(g_overlay.menu->notice_title, "Settings not saved");
  // The notice is on the picture: the box outline at the top centre in the theme's accent.
  ASSERT_EQ(present_capture_output(ctx_.renderer, dir_.c_str(), 0), 1);
  const PngImage shot = png_read_rgb(dir_ + "frame_000000.png");
  ASSERT_EQ(shot.w, 320);
  EXPECT_EQ(shot.rgb[4 * 320 + 160], menu_theme_colors("genesis").accent2);
  type({SDLK_LEFT});  // the next write succeeds and clears it
  EXPECT_STREQ(g_overlay.menu->notice_title, "");
  EXPECT_TRUE(has(ini(), "volume = 90\n"));
}

// A window scale the display cannot hold (the dummy display is 1024 x 768): the window takes the largest that fits
// and a notice over the game says so, as at start; the row and the file keep the player's choice, as at start.
TEST_F(OverlayLoop, AWindowScaleThatDoesNotFitIsSaidOnScreen) {
  state_notice_clear();
  run(2);
  testing::internal::CaptureStderr();
  type({SDLK_ESCAPE, SDLK_RETURN, SDLK_DOWN, SDLK_RIGHT, SDLK_RIGHT});  // Display, window scale 2 -> 3 -> 4
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_settings.window_scale, 4);
  EXPECT_TRUE(has(ini(), "window_scale = 4\n"));
  int w = 0, h = 0;
  SDL_GetWindowSize(ctx_.window, &w, &h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 672);
  EXPECT_TRUE(has(err, "[VIDEO] window scale 4 does not fit the display (1024x768); using 3\n")) << err;
  ASSERT_EQ(g_state_notices.count, 1);
  EXPECT_STREQ(g_state_notices.items[0].text[0], "Window scale 4 does not fit");
  EXPECT_TRUE(g_state_notices.items[0].failure);
  state_notice_clear();
}

// The presented picture with the overlay open, at two window scales and over two phases of the game. The PNG
// files stay in TRELVANE_OVERLAY_SHOTS when it names a folder.
TEST_F(OverlayLoop, ShotsOfTheOpenOverlay) {
  const char* keep = std::getenv("TRELVANE_OVERLAY_SHOTS");
  const std::string out = keep && *keep ? std::string(keep) + "/" : dir_;
  const MenuColors c = menu_theme_colors("genesis");
  int shot = 0;
  for (uint32_t phase : {20u, 400u}) {
    run(phase - ctx_.frame_count);
    for (int scale : {1, 2}) {
      g_settings.window_scale = scale;
      SDL_SetWindowSize(ctx_.window, 320 * scale, 224 * scale);
      type({SDLK_ESCAPE}, 2);
      ASSERT_TRUE(settings_overlay_open());
      ASSERT_EQ(present_capture_output(ctx_.renderer, out.c_str(), static_cast<uint32_t>(shot)), 1);
      char name[32];
      std::snprintf(name, sizeof name, "frame_%06d.png", shot++);
      const PngImage img = png_read_rgb(out + name);
      ASSERT_EQ(img.w, 320 * scale);
      ASSERT_EQ(img.h, 224 * scale);
      // Panel outline at x = 38 (native), the selected category's highlight, the panel body.
      EXPECT_EQ(img.rgb[static_cast<size_t>(100 * scale) * img.w + 38 * scale], c.accent2) << name;
      EXPECT_EQ(img.rgb[static_cast<size_t>(36 * scale) * img.w + 44 * scale], c.control_hovered) << name;
      type({SDLK_ESCAPE}, 1);
      ASSERT_FALSE(settings_overlay_open());
    }
  }
}

// Shift+F3 through the real loop: the notice is presented at the bottom of a shown window, and never in a hidden
// one's frames (capture and benchmark windows are hidden).
TEST_F(OverlayLoop, ASlotSaveIsSaidInANoticeOfAShownWindow) {
  state_set_directory(dir_.c_str());
  g_input_shared.window_focus = 1;
  const auto shift_f3 = [] {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = SDLK_F3;
    ev.key.keysym.mod = KMOD_LSHIFT;
    SDL_PushEvent(&ev);
  };
  // The notice's top edge at the bottom centre: 320 logical columns, a box of one line raised 8.
  const auto outline_shown = [this](uint32_t index) {
    EXPECT_EQ(present_capture_output(ctx_.renderer, dir_.c_str(), index), 1);
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06u.png", index);
    const PngImage img = png_read_rgb(dir_ + name);
    return img.rgb[static_cast<size_t>(224 - 8 - notice_box_height(1)) * img.w + 160] == 0xF6C66Bu;
  };
  run(5);
  shift_f3();
  run(2);
  ASSERT_EQ(g_state_notices.count, 1);
  EXPECT_STREQ(g_state_notices.items[0].text[0], "State 3 saved");
  // Its time runs from its first draw on the wall clock; kept up here however slow the machine is.
  g_state_notices.items[0].duration_ms = UINT64_MAX;
  EXPECT_FALSE(outline_shown(0));
  SDL_ShowWindow(ctx_.window);
  run(2);
  EXPECT_TRUE(outline_shown(1));
  state_notice_clear();
  run(1);
  EXPECT_FALSE(outline_shown(2));
  state_set_directory("");
}

// A key held down past the keyboard's repeat delay (its press, three auto-repeats, its release) acts once, as its
// press: with the overlay closed, each shortcut; in the overlay, Esc at the category list closes it and it stays
// closed. The repeats would reopen the overlay, toggle fullscreen back, save again and print again.
TEST_F(OverlayLoop, AHeldKeyActsOnItsPressOnly) {
  state_set_directory(dir_.c_str());
  g_input_shared.window_focus = 1;
  const auto key = [](SDL_Keycode sym, uint16_t mod, bool down, bool repeat) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = repeat ? 1 : 0;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
  };
  const auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const auto fullscreen = [this] {
    return (SDL_GetWindowFlags(ctx_.window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
  };
  const struct {
    const char* what;
    bool overlay_open;  // before the key
    SDL_Keycode sym;
    uint16_t mod;
    std::function<bool(const std::string& err)> acted_once;
  } cases[] = {
      {"Esc opens the overlay", false, SDLK_ESCAPE, KMOD_NONE,
       [](const std::string&) { return settings_overlay_open(); }},
      {"Esc closes the overlay", true, SDLK_ESCAPE, KMOD_NONE,
       [](const std::string&) { return !settings_overlay_open(); }},
      {"F11", false, SDLK_F11, KMOD_NONE, [&](const std::string&) { return fullscreen(); }},
      {"Alt+Return", false, SDLK_RETURN, KMOD_LALT, [&](const std::string&) { return fullscreen(); }},
      {"Ctrl+F", false, SDLK_f, KMOD_LCTRL, [&](const std::string&) { return fullscreen(); }},
      {"Shift+F3", false, SDLK_F3, KMOD_LSHIFT,
       [&](const std::string& err) { return count(err, "[SAVE] saved ") == 1; }},
      {"F3", false, SDLK_F3, KMOD_NONE,
       [](const std::string&) { return g_hold_to_load.source == 2 && g_hold_to_load.slot == 3; }},
      {"F12", false, SDLK_F12, KMOD_NONE,
       [&](const std::string& err) { return count(err, "[CHIP] trace not compiled in") == 1; }},
  };
  run(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.overlay_open) menu_open(g_overlay.menu);
    testing::internal::CaptureStderr();
    key(c.sym, c.mod, true, false);
    for (int i = 0; i < 3; ++i) key(c.sym, c.mod, true, true);
    // The hold's own key stays down: its release would end the hold.
    if (c.sym != SDLK_F3 || c.mod) key(c.sym, c.mod, false, false);
    run(2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(c.acted_once(err)) << err;
    // Back as it was for the next key.
    if (settings_overlay_open()) menu_handle_input(g_overlay.menu, kMenuToggle, 1, 0);
    if (fullscreen()) SDL_SetWindowFullscreen(ctx_.window, 0);
    g_hold_to_load = HoldToLoad{};
    run(1);
  }
  state_set_directory("");
}

// An interlaced frame (448 lines) shown at half height: the menu keeps the shape of a 224-line frame's menu (its
// top outline at logical row 6), neither squashed (row 3) nor cut at the panel's sides.
TEST_F(OverlayLoop, TheMenuOverAnInterlacedFrameKeepsItsShape) {
  run(20);
  g_present_interlace_raw = 0;
  const MenuColors c = menu_theme_colors("genesis");
  for (int frame = 0; frame < 3; ++frame) {
    g_machine.vdp.regs[12] |= 0x06;  // interlace mode 2, kept by hand: the cartridge never sets it
    type({}, 1);
  }
  g_machine.vdp.regs[12] |= 0x06;
  type({SDLK_ESCAPE}, 1);
  ASSERT_TRUE(settings_overlay_open());
  ASSERT_EQ(g_frame.height, 448);
  ASSERT_EQ(present_capture_output(ctx_.renderer, dir_.c_str(), 7), 1);
  const PngImage img = png_read_rgb(dir_ + "frame_000007.png");
  ASSERT_EQ(img.h, 224);
  EXPECT_EQ(img.rgb[static_cast<size_t>(6) * img.w + 160], c.accent2);
  EXPECT_NE(img.rgb[static_cast<size_t>(3) * img.w + 160], c.accent2);
  EXPECT_EQ(img.rgb[static_cast<size_t>(100) * img.w + 38], c.accent2);  // the panel's left edge, as at 224 lines
  type({SDLK_ESCAPE}, 1);
  g_machine.vdp.regs[12] &= static_cast<uint8_t>(~0x06);
}

}  // namespace
