// Frame loop: events, one guest tick, presentation of the streaming texture, a plain deadline wait.
#include "core/frame_loop.h"

#include <SDL.h>

#include "core/runner_tick.h"
#include "core/stats.h"
#include "host/input.h"
#include "persist/sram.h"
#include "core/runtime.h"

namespace {

// Drains the event queue; false when the window was closed.
bool frame_loop_events(RunContext* ctx) {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    // A close ends the drain at once, so events queued behind it stay unread, and the false return
    // stops runner_frame_loop before another tick.
    if (ev.type == SDL_QUIT ||
        (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE)) {
      ctx->window_closed = true;
      if (ctx->window) SDL_HideWindow(ctx->window);
      return false;
    }
    if (ev.type == SDL_WINDOWEVENT) {
      if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) ctx->window_focus = true;
      if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST || ev.window.event == SDL_WINDOWEVENT_HIDDEN ||
          ev.window.event == SDL_WINDOWEVENT_MINIMIZED)
        ctx->window_focus = false;
    }
  }
  return true;
}

void frame_loop_present(RunContext* ctx) {
  SDL_RenderClear(ctx->renderer);
  SDL_Rect src{0, 0, kNativeWidth, kNativeHeight};
  SDL_RenderCopy(ctx->renderer, ctx->texture, &src, nullptr);
  SDL_RenderPresent(ctx->renderer);
  ++ctx->presents;
}

}  // namespace

void runner_frame_loop(RunContext* ctx) {
  const RunOptions& o = ctx->options;
  const bool paced = !o.turbo && !o.uncapped;
  const uint64_t freq = SDL_GetPerformanceFrequency();
  const double period = static_cast<double>(freq) / ctx->target_fps;
  const uint64_t start = SDL_GetPerformanceCounter();

  while (ctx->running) {
    // Zero or a negative limit means no limit. The test comes before the tick, so a limit of 3
    // runs frames 0, 1 and 2.
    if (o.frame_limit > 0 && ctx->frame_count >= static_cast<uint32_t>(o.frame_limit)) break;
    sram_flush_check();  // the battery-RAM write handed over by the previous tick
    if (!frame_loop_events(ctx)) {
      ctx->running = false;
      break;
    }
    static const TickHooks kHooks{runner_pre_tick_hook, nullptr, nullptr, runner_post_tick_hook, nullptr, nullptr};
    // The null input repeats the last record, and the null audio sends the sound to the tick's own
    // buffers. A tick that returns 0 leaves the loop uncounted and unpresented.
    if (!runner_guest_tick(nullptr, nullptr, &kHooks)) break;
    runner_frame_log_line(ctx->frame_count);
    if (g_input_script.exit_requested) runner_script_exit(*ctx, g_input_script.exit_code);
    ++ctx->frame_count;
    sram_tick(ctx->frame_count);
    // Counting from the loop start keeps rounding from adding up, and after a late frame the next
    // ones wait less until the grid is met again. At 50 frames a second and a 1,000,000 Hz
    // counter, frame 3 is due at start + 60,000.
    if (paced) {
      // Deadline of this frame on a grid from the loop start.
      const uint64_t deadline = start + static_cast<uint64_t>(period * ctx->frame_count);
      for (uint64_t now = SDL_GetPerformanceCounter(); now < deadline; now = SDL_GetPerformanceCounter()) {
        // Rounded down to whole milliseconds: with 5.4 ms left it sleeps 4, as SDL_Delay may
        // overshoot, and below 2 ms the loop spins on the counter.
        uint64_t left_ms = (deadline - now) * 1000 / freq;
        if (left_ms > 1) SDL_Delay(static_cast<uint32_t>(left_ms - 1));
      }
    }
    frame_loop_present(ctx);
  }
}
