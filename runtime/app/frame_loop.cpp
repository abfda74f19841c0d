// Frame loop: events, one guest tick, the frame handed to the streaming texture and presented, a deadline wait.
#include "app/frame_loop.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/host_timing.h"
#include "app/pacer.h"
#include "app/stats.h"
#include "base/base.h"
#include "core/core.h"
#include "diag/diag.h"
#include "host/host.h"
#include "persist/persist.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

static_assert(sizeof(SDL_Event) <= kEventBufferSize);

int frame_loop_sdl_poll(void* event) { return SDL_PollEvent(static_cast<SDL_Event*>(event)); }

// One queued event without pumping; the poll sentinels are dropped.
int frame_loop_sdl_take_queued(void* event) {
  auto* ev = static_cast<SDL_Event*>(event);
  while (SDL_PeepEvents(ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
    if (ev->type != SDL_POLLSENTINEL) return 1;
  return 0;
}

// Fullscreen toggle: fullscreen of either kind becomes windowed; windowed becomes exclusive fullscreen when the
// setting asks for it, desktop fullscreen otherwise.
void frame_loop_toggle_fullscreen(RunContext* ctx) {
  if (!ctx->window) return;
  const uint32_t flags = SDL_GetWindowFlags(ctx->window);
  if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))
    SDL_SetWindowFullscreen(ctx->window, 0);
  else
    SDL_SetWindowFullscreen(ctx->window,
                            g_settings.fullscreen == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP);
  present_display_layout(ctx->renderer);
}

// The game's frame of the last present as it went in, before anything was drawn into it; its pixels hold until
// the next tick.
PresentFrame g_game_frame;

// The last presented frame while it is not yet in the window.
struct PendingDraw {
  RunContext* ctx;
  PresentFrame frame;
};
PendingDraw g_pending_draw;

const ColorModelTable* frame_loop_colour_table() { return g_color_model_active ? &g_color_model_table : nullptr; }

// The scale the game's frame is drawn at with the HD renderer (0: native, as while the overlay is drawn into it).
uint32_t frame_loop_hd_scale(const RunContext* ctx, bool overlay) {
  return ctx->hd_enabled && !overlay ? static_cast<uint32_t>(ctx->internal_scale) : 0;
}

// Browser request of this iteration: 0 none, 1 rewind (F8), 2 slots (F7).
int g_browser_request;
// Controller-1 buttons of the last iteration, for the browser combinations.
uint32_t g_previous_chord;

void frame_loop_request_slot_browser() { g_browser_request = 2; }
void frame_loop_request_rewind_browser() { g_browser_request = 1; }

// The browser requested by a key or a new controller-1 combination, run modally; false when the window was
// closed inside it.
bool frame_loop_browsers(RunContext* ctx, bool* opened) {
  const uint32_t chord = state_pad_bits();
  const auto newly = [&](uint32_t pair) { return (chord & pair) == pair && (g_previous_chord & pair) != pair; };
  int request = g_browser_request;
  if (newly(kChordBack | kChordRightStick))
    request = 1;
  else if (newly(kChordBack | kChordRightShoulder))
    request = 2;
  g_browser_request = 0;
  g_previous_chord = chord;
  *opened = request == 1 ? state_browser_open_rewind() : (request == 2 && state_browser_open_slots());
  if (!*opened) return true;
  // Behind the browser the game's frame goes in again, without the overlay or notice the window may show over it.
  g_pending_draw.ctx = nullptr;
  const PresentTarget target{ctx->renderer, ctx->texture, ctx->texture_linear};
  const PresentPicture game = present_game_picture(&ctx->presenter, target, frame_loop_hd_scale(ctx, false),
                                                   frame_loop_colour_table(), g_game_frame);
  state_browser_run(ctx->renderer, game, &ctx->running, ctx->options.turbo);
  if (!ctx->running) {
    ctx->window_closed = true;
    if (ctx->window) SDL_HideWindow(ctx->window);
    audio_close();
    return false;
  }
  g_previous_chord = state_pad_bits();
  return true;
}
// Esc with the overlay closed: a pending hold-to-load is dropped and the overlay opens at its category list.
void frame_loop_open_overlay() {
  if (!g_overlay.menu) return;
  g_hold_to_load = HoldToLoad{};
  menu_open(g_overlay.menu);
}

// Key presses and releases while the overlay is open; keys without a menu action are dropped.
void frame_loop_overlay_key(const SDL_KeyboardEvent& key) {
  int action;
  switch (key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_SPACE: action = kMenuAccept; break;
    case SDLK_ESCAPE: action = kMenuBack; break;
    case SDLK_RIGHT: action = kMenuRight; break;
    case SDLK_LEFT: action = kMenuLeft; break;
    case SDLK_DOWN: action = kMenuDown; break;
    case SDLK_UP: action = kMenuUp; break;
    default: return;
  }
  menu_handle_input(g_overlay.menu, action, key.state == SDL_PRESSED, key.repeat);
}

// Keyboard shortcuts with the overlay closed (the save-slot keys go through the state shortcuts). Each acts on
// its key's press only: a held key's auto-repeats would close again what it opened, or reopen what it closed.
void frame_loop_shortcut_key(RunContext* ctx, const SDL_KeyboardEvent& key) {
  if (key.repeat) return;
  const SDL_Keycode sym = key.keysym.sym;
  const uint16_t mod = key.keysym.mod;
  const bool plain = !(mod & (KMOD_SHIFT | KMOD_CTRL));
  if (sym == SDLK_ESCAPE) {
    frame_loop_open_overlay();
  } else if (sym == SDLK_F7) {
    if (plain) frame_loop_request_slot_browser();
  } else if (sym == SDLK_F8) {
    if (plain) frame_loop_request_rewind_browser();
  } else if ((sym == SDLK_RETURN && (mod & KMOD_ALT)) || (sym == SDLK_f && (mod & (KMOD_CTRL | KMOD_GUI))) ||
             sym == SDLK_F11) {
    frame_loop_toggle_fullscreen(ctx);
  } else if (sym == SDLK_F12) {
    std::fputs("[CHIP] trace not compiled in (build with GEN_DEV_TRACE=ON)\n", stderr);
    std::fputs("[SND] trace not compiled in (build with GEN_DEV_TRACE=ON)\n", stderr);
  }
}

// Tab, or Back on controller 1, held this iteration.
bool frame_loop_fast_forward() {
  bool tab = false, pad1 = false, back = false;
  input_fast_forward_inputs(&tab, &pad1, &back);
  return runner_fast_forward_held(g_input_shared.overlay_active != 0, tab, pad1, g_settings.ports[0].pad_type == 1,
                                  back);
}

// Drains the event queue; false when the window was closed.
bool frame_loop_events(RunContext* ctx) {
  SDL_Event ev;
  while (runner_poll_event(&ev)) {
    input_handle_event(&ev, ctx->window);
    if (ev.type == SDL_RENDER_TARGETS_RESET || ev.type == SDL_RENDER_DEVICE_RESET) {
      state_hold_overlay_reset();
      present_reset(&ctx->presenter);
    }
    if (!g_input_shared.overlay_active) state_key_event(&ev, SDL_GetTicks64());
    if (ev.type == SDL_QUIT || (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE)) {
      ctx->window_closed = true;
      if (ctx->window) SDL_HideWindow(ctx->window);
      audio_close();
      return false;
    }
    if (settings_overlay_open()) {
      g_input_shared.hold_load_request = 0;
      if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) frame_loop_overlay_key(ev.key);
      continue;
    }
    if (ev.type == SDL_KEYDOWN) frame_loop_shortcut_key(ctx, ev.key);
    // What follows a browser's key is the browser's: it stays queued, in its order, for the browser.
    if (g_browser_request) break;
  }
  return true;
}

// The shown frame with the overlay drawn into it; the game's own frame stays as it was.
uint32_t g_overlaid[kFrameStride * kFrameMaxLines];

// The overlay over the shown frame: the frame goes into a copy of its own (a 256-pixel frame widened to 320) and
// the menu is drawn into it at native resolution (an interlaced frame shown at half height: at half height).
void frame_loop_overlay_draw(PresentDescriptor* shown, int32_t* width) {
  SettingsMenu* menu = g_overlay.menu;
  if (!menu || (!menu->open && !menu->notice_title[0] && !menu->notice_body[0])) return;
  const FrameBuffer& f = g_frame;
  const size_t pitch = static_cast<size_t>(f.stride) * 4;
  uint32_t* const out = g_overlaid;
  std::memcpy(out, shown->pixels, pitch * kFrameMaxLines);
  if (*width == 256) {
    for (int32_t y = 0; y < f.height; ++y) {
      uint32_t* row = out + static_cast<size_t>(y) * f.stride;
      for (int32_t x = 319; x >= 0; --x) row[x] = row[x * 256 / 320];
    }
    *width = 320;
  }
  if (f.height >= 448 && !g_present_interlace_raw) {
    // An interlaced frame shown at half height: the menu is drawn on every other line and each line doubled, so
    // it keeps the shape of a 224-line frame's menu.
    static uint32_t half[kFrameStride * kFrameMaxLines / 2];
    const int32_t rows = f.height / 2;
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(half + static_cast<size_t>(y) * f.stride, out + static_cast<size_t>(2 * y) * f.stride, pitch);
    menu_draw(menu, MenuSurface{half, *width, rows, static_cast<int32_t>(pitch)});
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t k = 0; k < 2; ++k)
        std::memcpy(out + static_cast<size_t>(2 * y + k) * f.stride, half + static_cast<size_t>(y) * f.stride, pitch);
  } else {
    menu_draw(menu, MenuSurface{out, *width, f.height, static_cast<int32_t>(pitch)});
  }
  *shown = {out, static_cast<int32_t>(pitch), 1};
}

// Adaptive view: the widescreen columns follow the window's aspect.
void frame_loop_adaptive_columns(SDL_Renderer* renderer) {
  int w = 0, h = 0;
  if (g_overlay.view_mode != 2 || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || h <= 0) return;
  const int64_t columns = ((static_cast<int64_t>(w) * 224 + h / 2) / h - 305) / 16;
  g_present_widescreen.cells = static_cast<int>(columns < 1 ? 1 : columns > 12 ? 12 : columns);
  g_present_widescreen.frame_requested = 1;
}

// Owner-review pause: events reach input handling only (no save, load or fullscreen shortcut acts); a pending
// pad request is dropped. False when the window was closed.
bool frame_loop_paused_events(RunContext* ctx) {
  SDL_Event ev;
  while (runner_poll_event(&ev)) {
    input_handle_event(&ev, ctx->window);
    g_input_shared.hold_load_request = 0;
    g_input_shared.quick_save_request = 0;
    if (ev.type == SDL_QUIT || (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE)) {
      ctx->window_closed = true;
      if (ctx->window) SDL_HideWindow(ctx->window);
      audio_close();
      return false;
    }
  }
  g_hold_to_load = HoldToLoad{};
  return true;
}

// Capture window of "--capture-*": the tick number is the frame count before it grew.
bool frame_loop_capture_due(const RunOptions& o, uint32_t tick) {
  return o.capture_dir && tick >= o.capture_from && tick <= o.capture_to &&
         (tick - o.capture_from) % (o.capture_every ? o.capture_every : 1) == 0;
}

// After a frame is presented: its count and the rewind capture of the game's frame.
void frame_loop_presented(RunContext* ctx) {
  ++ctx->presents;
  if (g_input_shared.overlay_active) return;
  const PresentFrame& game = g_game_frame;
  const PhaseScope rewind_time(kPhaseRewind);
  rewind_capture(game.pixels, game.width, game.pitch / 4, game.height);
}

// True when nothing the renderer draws reaches a screen: a video driver without one. A frame is then drawn into
// the window only when something reads the window back (a capture), not at every present.
bool frame_loop_screenless() {
  static const bool screenless = [] {
    const char* d = SDL_GetCurrentVideoDriver();
    const bool none = d && (std::strcmp(d, "dummy") == 0 || std::strcmp(d, "offscreen") == 0);
    return none && !env_present("SDL_VIDEO_DUMMY_SAVE_FRAMES");
  }();
  return screenless;
}

// Puts the frame (the HD frame when one is ready) into the window, and over it the hold bar and the notices.
void frame_loop_draw(RunContext* ctx, const PresentFrame& frame) {
  present_frame_draw(&ctx->presenter, PresentTarget{ctx->renderer, ctx->texture, ctx->texture_linear},
                     frame_loop_hd_scale(ctx, settings_overlay_open()), frame_loop_colour_table(), frame);
  state_hold_overlay_draw(ctx->renderer);
  // Notices are for the player: a hidden window (capture, benchmark) never gets them in its frames.
  if (ctx->window && !(SDL_GetWindowFlags(ctx->window) & SDL_WINDOW_HIDDEN)) state_notice_draw(ctx->renderer);
}

void frame_loop_draw_pending() {
  PendingDraw p = g_pending_draw;
  g_pending_draw.ctx = nullptr;
  if (p.ctx && p.ctx->renderer) frame_loop_draw(p.ctx, p.frame);
}

// Hands the frame to the streaming texture, waits for its deadline when paced, and presents it; false when a
// frame capture failed.
bool frame_loop_present(RunContext* ctx, uint32_t tick, bool paced) {
  const FrameBuffer& f = g_frame;
  frame_loop_adaptive_columns(ctx->renderer);
  PresentDescriptor shown{f.pixels, f.stride * 4, 0};
  const uint64_t pitch = static_cast<uint64_t>(f.stride) * 4;
  if (!present_frame_handoff(&shown, pitch, pitch * kFrameMaxLines, pitch, settings_overlay_open() ? 1 : 0,
                             g_color_model_active ? color_model_remap_row : nullptr)) {
    shown = {f.pixels, f.stride * 4, 0};
    if (g_color_model_active && color_model_apply(f.pixels) > 0) shown = {f.present_copy, f.stride * 4, 1};
  }
  g_game_frame = {shown.pixels, shown.pitch, f.width, f.height};
  int32_t width = f.width;
  frame_loop_overlay_draw(&shown, &width);
  present_display_layout(ctx->renderer);
  const PresentFrame frame{shown.pixels, shown.pitch, width, f.height};
  const RunOptions& o = ctx->options;
  g_pending_draw.ctx = nullptr;
  if (!ctx->draw_unseen && frame_loop_screenless() && !frame_loop_capture_due(o, tick)) {
    g_pending_draw = {ctx, frame};
    g_present_draw_pending = frame_loop_draw_pending;
    if (paced) runner_pacer_step(&g_pacer, SDL_GetPerformanceFrequency(), runner_pacer_sdl_clock());
    frame_loop_presented(ctx);
    return true;
  }
  frame_loop_draw(ctx, frame);
  if (paced) runner_pacer_step(&g_pacer, SDL_GetPerformanceFrequency(), runner_pacer_sdl_clock());
  if (frame_loop_capture_due(o, tick)) {
    if (!present_capture_output(ctx->renderer, o.capture_dir->c_str(), g_present_frames_captured)) {
      std::fprintf(stderr, "[capture] failed to write frame %u in %s\n", tick, o.capture_dir->c_str());
      ctx->failure = true;
      return false;
    }
    ++g_present_frames_captured;
  }
  SDL_RenderPresent(ctx->renderer);
  frame_loop_presented(ctx);
  return true;
}

// The tick's sound output, delivered after the tick.
int16_t g_loop_fm[kTickFmFrames * 2];
int16_t g_loop_psg[kTickPsgSamples];
uint64_t g_loop_fm_count;
uint64_t g_loop_psg_count;

// Capture-mode WAV window; false when the capture file could not be opened.
bool frame_loop_capture_wav(RunContext* ctx, bool* started) {
  const RunOptions& o = ctx->options;
  if (!o.capture_mode || !o.capture_wav) return true;
  if (!*started && ctx->frame_count >= o.capture_from) {
    if (audio_wav_start(o.capture_wav->c_str()) != 0) {
      std::fprintf(stderr, "[capture] failed to open %s\n", o.capture_wav->c_str());
      ctx->failure = true;
      return false;
    }
    *started = true;
  } else if (*started && ctx->frame_count > o.capture_to && audio_wav_active()) {
    audio_wav_stop();
  }
  return true;
}

constexpr char kScriptSave[] = "SAVE_STATE";
constexpr char kScriptLoad[] = "LOAD_STATE";

// How a save or load of the input script ended (user: the run).
template <const char* kRequest>
void script_state_done(void* user, const char* path, int ok) {
  if (ok) return;
  std::fprintf(stderr, "[input_script] %s failed (path=%s)\n", kRequest, path);
  static_cast<RunContext*>(user)->failure = true;
}

// A save of the script that waits for a point the game can be continued from holds the script's later requests:
// they are served after it, in order, once it is taken or given up (then kDone until they are).
enum class ScriptHold : uint8_t { kNone, kWaiting, kDone };
ScriptHold g_script_hold;

void script_save_done(void* user, const char* path, int ok) {
  if (g_script_hold == ScriptHold::kWaiting) g_script_hold = ScriptHold::kDone;
  script_state_done<kScriptSave>(user, path, ok);
}

// Requests of the input script, every one served in the order the script made them; failures report themselves,
// and a failed request makes the run end with exit code 2 (as a failed "--load-state" does) instead of a success.
void frame_loop_script_requests(RunContext* ctx) {
  if (g_script_hold == ScriptHold::kWaiting) return;
  g_script_hold = ScriptHold::kNone;
  for (ScriptRequest r; input_script_take_request(&r);) {
    int ok = 1;
    switch (r.kind) {
      case ScriptRequest::kRestartGame:
        glue_restart_game_fiber(r.pc);
        replay_note_restart(r.pc);
        continue;
      // A save waits for the first tick end the game can be continued from, and a load is done once its program
      // went on in its first frame (it is put back when it stopped there): a failure, now or then, fails the run.
      case ScriptRequest::kSaveState:
        g_script_hold = ScriptHold::kWaiting;
        if (state_file_save(r.path, script_save_done, ctx) == kStateSaveWaiting) return;
        g_script_hold = ScriptHold::kNone;
        continue;
      case ScriptRequest::kLoadState: state_file_load(r.path, script_state_done<kScriptLoad>, ctx); continue;
      case ScriptRequest::kDumpRam: ok = present_dump_work_ram(r.path); break;
      case ScriptRequest::kDumpVram: ok = present_dump_vram(r.path); break;
      case ScriptRequest::kScreenshot: ok = present_screenshot(r.path); break;
    }
    if (ok) continue;
    std::fprintf(stderr, "[input_script] %s failed (path=%s)\n", r.word, r.path);
    ctx->failure = true;
  }
}

// The run ends: a save of the script still waiting is given up (with every other waiting save), and the requests
// it held are served.
void frame_loop_script_requests_end(RunContext* ctx) {
  while (g_script_hold != ScriptHold::kNone) {
    if (g_script_hold == ScriptHold::kWaiting) state_pending_saves_end();
    frame_loop_script_requests(ctx);
  }
}

}  // namespace

const EventSource& frame_loop_event_source() {
  static const EventSource kSdl{frame_loop_sdl_poll, frame_loop_sdl_take_queued, sizeof(SDL_Event)};
  return kSdl;
}

void runner_frame_loop(RunContext* ctx) {
  runner_set_event_source(frame_loop_event_source());
  const RunOptions& o = ctx->options;
  const uint64_t freq = SDL_GetPerformanceFrequency();
  runner_pacer_init(&g_pacer, freq, ctx->target_fps);
  g_input_shared.script_start = o.script_start;
  g_input_shared.script_right = o.script_right;

  const bool measured = o.measure_frames != 0;
  const bool benchmark = o.benchmark_frames != 0;
  g_phase_clock.on = benchmark;
  const auto phase_add = [freq](PhaseClockId id, uint64_t from, uint64_t to) {
    g_phase_clock.ns[id] += static_cast<uint64_t>(static_cast<double>(to - from) * 1e9 / static_cast<double>(freq));
  };
  bool wav_started = false;
  TickAudioOut audio{g_loop_fm, kTickFmFrames, &g_loop_fm_count, g_loop_psg, kTickPsgSamples, &g_loop_psg_count};

  while (ctx->running) {
    if (o.frame_limit > 0 && ctx->frame_count >= static_cast<uint32_t>(o.frame_limit)) break;
    HostTimingStamps stamp{};
    const uint64_t instructions_before = g_instruction_count;
    stamp.start = SDL_GetPerformanceCounter();
    sram_flush_check();  // the battery-RAM write handed over by the previous tick
    int32_t extra_ticks = 0;
    bool end_after_iteration = false;  // an extra tick ended the run
    if (g_cmd.listen_socket >= 0) {
      const CmdPollResult cmd = cmd_poll();
      if (cmd.quit) break;
      if (cmd.set_input) {
        g_input_shared.override_active = 1;
        g_input_shared.override_mask = cmd.held_keys;
      }
      if (cmd.release) {
        g_input_shared.override_active = 0;
        g_input_shared.override_mask = 0;
      }
      extra_ticks = cmd.run_frames;
    }
    if (cmd_owner_review_holds()) {
      cmd_run_frames_not_run();
      audio_set_running(false);
      runner_pacer_restart(&g_pacer);
      if (!frame_loop_paused_events(ctx)) {
        ctx->running = false;
        break;
      }
      SDL_Delay(5);
      continue;
    }
    if (!frame_loop_events(ctx)) {
      ctx->running = false;
      break;
    }
    bool browsed = false;
    if (!frame_loop_browsers(ctx, &browsed)) break;
    if (browsed) continue;
    g_input_shared.overlay_active = settings_overlay_open() ? 1 : 0;
    if (g_input_shared.overlay_active) g_input_shared.hold_load_request = 0;
    state_shortcuts_step(SDL_GetTicks64(), g_input_shared.overlay_active != 0, (SDL_GetModState() & KMOD_SHIFT) != 0);
    const LoopSpeed speed = runner_loop_speed(measured, frame_loop_fast_forward(), o.turbo, o.uncapped);
    const bool turbo = speed.turbo;
    static const TickHooks kHooks{
        runner_pre_tick_hook, vdp_output_forward, &g_frame_sink, runner_post_tick_hook, nullptr, &g_present_hd_hooks};
    static const TickHooks kExtraHooks{
        runner_pre_tick_hook, vdp_output_forward, &g_frame_sink, runner_return_true, nullptr, &g_present_hd_hooks};
    g_input_shared.frame = ctx->frame_count;
    InputRecord input;
    input_sample_pads(&input);
    audio_set_running(!turbo);
    stamp.input_end = SDL_GetPerformanceCounter();
    g_loop_fm_count = g_loop_psg_count = 0;
    const bool probe = rb_probe_config();
    if (probe) rb_probe_before_tick();
    g_runner_run_frame = ctx->frame_count;
    int ticked = runner_guest_tick(&input, &audio, &kHooks);
    // A loaded state whose program stopped in its first frame is put back: the frame runs again from the machine
    // as it was before the load, unless that ended the run (its start state).
    bool put_back = ticked && g_state_load_on_trial && state_load_settle();
    while (put_back && ctx->running) {
      g_loop_fm_count = g_loop_psg_count = 0;
      ticked = runner_guest_tick(&input, &audio, &kHooks);
      put_back = ticked && g_state_load_on_trial && state_load_settle();
    }
    if (put_back) break;
    if (!ticked) {
      std::fputs(g_replay.diagnosis_completed ? "[session] diagnostic replay completed\n"
                                              : "[session] tick stopped by the post-drain hook (reverse-debug quit)\n",
                 stderr);
      break;
    }
    if (probe) rb_probe_after_tick();
    if (ctx->rb_digest_every) {
      uint64_t digest[kRbDigestValues];
      rb_state_digest(digest);
    }
    stamp.tick_end = SDL_GetPerformanceCounter();
    present_update_visible_size(g_machine.vdp);
    stamp.layout_end = SDL_GetPerformanceCounter();
    runner_frame_log_line(ctx->frame_count);
    state_pending_saves_tick();
    if (g_script_hold == ScriptHold::kDone) frame_loop_script_requests(ctx);  // the frame the save was taken in
    if (g_cmd.listen_socket >= 0) {
      cmd_history_capture(ctx->frame_count);
      cmd_fm_trace_frame();
    }
    trace_mem_write_frame();
    if (extra_ticks > 0) {
      // run_frames: further ticks back to back, each numbered after the last; each starts with empty sound
      // buffers, so the iteration delivers the last tick's sound.
      bool ended = false;
      for (int32_t i = 0; i < extra_ticks && !ended; ++i) {
        ++ctx->frame_count;
        g_runner_run_frame = ctx->frame_count;
        g_input_shared.frame = ctx->frame_count;
        input_sample_pads(&input);
        g_loop_fm_count = g_loop_psg_count = 0;
        if (!runner_guest_tick(&input, &audio, &kExtraHooks))
          ended = true;
        else if (g_cmd.listen_socket >= 0)
          cmd_history_capture(ctx->frame_count);
      }
      cmd_run_frames_done();
      end_after_iteration = ended;
    }
    if (!frame_loop_capture_wav(ctx, &wav_started)) break;
    stamp.post_end = SDL_GetPerformanceCounter();
    if (!turbo || audio_wav_active())
      audio_deliver_frame(ctx->frame_count, speed.realtime, g_loop_fm, g_loop_fm_count, g_loop_psg, g_loop_psg_count);
    stamp.audio_end = SDL_GetPerformanceCounter();
    if (g_cmd.enabled && !turbo && ctx->frame_count != 0 && ctx->frame_count % 300 == 0) {
      // A callback device keeps no SDL-side queue: what waits is in the bridge.
      const uint32_t queued = g_audio_device.device_id ? SDL_GetQueuedAudioSize(g_audio_device.device_id) : 0;
      std::fprintf(stderr, "[AUDIO-Q] frame=%u  queued=%u bytes (%.1f frames worth)  psg_count=%zu  fm_count=%zu\n",
                   ctx->frame_count, queued, g_loop_psg_count ? queued / (g_loop_psg_count * 4.0) : 0.0,
                   static_cast<size_t>(g_loop_psg_count), static_cast<size_t>(g_loop_fm_count));
    }
    if (g_input_script.active) {
      input_script_step(static_cast<uint64_t>(ctx->frame_count) + 1);
      frame_loop_script_requests(ctx);
      if (g_input_script.exit_requested) {
        frame_loop_script_requests_end(ctx);
        runner_script_exit(*ctx, g_input_script.exit_code);
      }
    }
    const uint32_t tick = ctx->frame_count;
    ++ctx->frame_count;
    if (o.hash_frames != 0 && static_cast<int64_t>(ctx->frame_count) % o.hash_frames == 0)
      std::fprintf(stderr, "[FBHASH] frame=%u w=%d h=%d hash=0x%016llX\n", ctx->frame_count, g_frame.width,
                   g_frame.height, static_cast<unsigned long long>(present_frame_hash()));
    sram_tick(ctx->frame_count);
    stamp.persist_end = SDL_GetPerformanceCounter();
    cmd_owner_review_end_iteration(ctx->frame_count);
    if (!frame_loop_present(ctx, tick, speed.paced)) break;
    if (tick == 0) stats_first_frame();
    stamp.present_end = SDL_GetPerformanceCounter();
    stamp.end = SDL_GetPerformanceCounter();
    if (!turbo && !benchmark) runner_host_timing_record(&g_host_timing, tick, stamp, freq, g_audio_flush_snapshot);
    if (benchmark) {
      phase_add(kPhaseTick, stamp.input_end, stamp.tick_end);
      phase_add(kPhaseDeliver, stamp.post_end, stamp.audio_end);
      phase_add(kPhasePresent, stamp.persist_end, stamp.present_end);
      phase_add(kPhaseLoop, stamp.start, stamp.end);
      if (tick % kBenchSceneFrames >= kBenchHeavyFirst) {
        PhaseClock& c = g_phase_clock;
        ++c.heavy_frames;
        c.heavy_ns += static_cast<uint64_t>(static_cast<double>(stamp.end - stamp.start) * 1e9 / static_cast<double>(freq));
        c.heavy_instructions += g_instruction_count - instructions_before;
      }
    }
    if (end_after_iteration) break;
  }
  frame_loop_script_requests_end(ctx);
  frame_loop_draw_pending();  // the window holds the last frame when the loop ends
  g_present_draw_pending = nullptr;
}
