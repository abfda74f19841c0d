// The frame loop's window on SDL's dummy video driver: hidden, software renderer, the frame's streaming texture.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "app/app.h"
#include "persist/persist.h"
#include "video/video.h"

inline ::testing::AssertionResult headless_window_open(RunContext* ctx, Uint32 extra_flags = 0) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return ::testing::AssertionFailure() << SDL_GetError();
  ctx->window = SDL_CreateWindow("t", 0, 0, kNativeWidth, kNativeHeight, SDL_WINDOW_HIDDEN | extra_flags);
  if (ctx->window) ctx->renderer = SDL_CreateRenderer(ctx->window, -1, SDL_RENDERER_SOFTWARE);
  if (ctx->renderer)
    ctx->texture = SDL_CreateTexture(ctx->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kTextureWidth, kTextureHeight);
  if (!ctx->texture) return ::testing::AssertionFailure() << SDL_GetError();
  return ::testing::AssertionSuccess();
}

inline void headless_window_close(RunContext* ctx) {
  // The textures the runtime keeps for a renderer go with it, as at the runtime's own shutdown.
  state_hold_overlay_reset();
  present_reset(&ctx->presenter);
  if (ctx->texture) SDL_DestroyTexture(ctx->texture);
  if (ctx->renderer) SDL_DestroyRenderer(ctx->renderer);
  if (ctx->window) SDL_DestroyWindow(ctx->window);
  ctx->texture = nullptr;
  ctx->renderer = nullptr;
  ctx->window = nullptr;
  SDL_Quit();
}

// A key event queued for the loop's next drain.
inline void headless_push_key(SDL_Keycode sym, bool down = true, bool repeat = false) {
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  ev.key.repeat = repeat ? 1 : 0;
  ev.key.keysym.sym = sym;
  SDL_PushEvent(&ev);
}
