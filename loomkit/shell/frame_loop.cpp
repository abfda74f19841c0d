// The launcher's frame loop: Dear ImGui context, pictures and fonts, then each frame its steps in order (jobs,
// events, scale, PLAY, draw, after render, present, script, swap) and the teardown. The areas take part through
// the hook tables they installed.
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/imgui_impl_opengl3.h"
#include "backends/imgui_impl_sdl.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "loomkit/shell/shell_private.h"

namespace {

const Theme* g_theme = nullptr;
LaunchJob* g_jobs[2] = {nullptr, nullptr};  // preparation, save import
LauncherTextures g_textures;
bool g_gamepad_used = false;
LauncherFrameStats g_stats;
FrameHookFn g_frame_hook = nullptr;
void* g_frame_hook_user = nullptr;
float g_ui_step = 0;
// The UI clock: the frames' steps summed over every launcher run of the process. Each run starts a minute past
// the last one's end, so what an earlier run timed (a status shown for a few seconds) is over.
double g_ui_clock = 0;
constexpr double kUiClockRunGap = 60;

struct FontFiles {
  std::string main, jp, symbols, emoji;
};

void load_textures(const LauncherModel* m) {
  g_textures = {};
  const char* boxart = m->host.boxart_picture && *m->host.boxart_picture ? m->host.boxart_picture
                                                                           : "assets/img/boxart.tga";
  g_textures.boxart = ui_load_texture(launcher_asset_path(boxart).c_str(), -1);
  const ConsoleProfile* p = m->profile;
  const std::string pad = launcher_asset_path(
      (std::string("assets/img/") + (p && p->pad_picture ? p->pad_picture : "pad.tga")).c_str());
  int tolerance = 24;
  std::string head_text;
  if (launcher_read_head(pad.c_str(), 18, &head_text) == LauncherFileResult::kOk) {
    unsigned char head[18] = {};
    const size_t n = head_text.size();
    std::memcpy(head, head_text.data(), n);
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if ((n >= 8 && std::memcmp(head, kPng, 8) == 0) || (n >= 17 && head[16] == 32)) tolerance = -1;
  }
  g_textures.pad = ui_load_texture(pad.c_str(), tolerance);
  if (p && p->pad_picture_analog)
    g_textures.pad_analog = ui_load_texture(launcher_asset_path((std::string("assets/img/") + p->pad_picture_analog).c_str()).c_str(), -1);
  if (p && p->pad_picture_digital)
    g_textures.pad_digital = ui_load_texture(launcher_asset_path((std::string("assets/img/") + p->pad_picture_digital).c_str()).c_str(), -1);
  g_textures.brand = ui_load_texture(launcher_asset_path("assets/img/brand_game.tga").c_str(), -1);
  if (!g_textures.brand.id)
    g_textures.brand = ui_load_texture(
        launcher_asset_path((std::string("assets/img/") + (p && p->brand_picture ? p->brand_picture : "brand_mark.tga")).c_str()).c_str(), -1);
  if (p && p->wordmark_picture)
    g_textures.header = ui_load_texture(launcher_asset_path((std::string("assets/img/") + p->wordmark_picture).c_str()).c_str(), -1);
  static const char* kVerdicts[] = {"assets/img/verdict_ok.tga", "assets/img/verdict_warn.tga",
                                    "assets/img/verdict_bad.tga", "assets/img/verdict_none.tga"};
  for (int i = 0; i < 4; ++i) g_textures.verdict[i] = ui_load_texture(launcher_asset_path(kVerdicts[i]).c_str(), -1);
  g_textures.memcard_texture = ui_load_texture(launcher_asset_path("assets/img/memcard.tga").c_str(), -1);
  static const char* kCarts[] = {"assets/img/cart_empty.tga", "assets/img/cart_red.tga", "assets/img/cart_blue.tga",
                                 "assets/img/cart_yellow.tga", "assets/img/cart_green.tga"};
  if (pak_slot_count(m) > 0)
    for (int i = 0; i < 5; ++i)
      g_textures.cartridge_pictures[i] = ui_load_texture(launcher_asset_path(kCarts[i]).c_str(), -1);
  if (!flag_sheet_load(launcher_asset_path("assets/img/flags.png").c_str()))
    std::fprintf(stderr, "[lmk] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void free_textures() {
  UiTexture* all[] = {&g_textures.boxart, &g_textures.pad, &g_textures.pad_analog, &g_textures.pad_digital,
                      &g_textures.brand, &g_textures.header, &g_textures.verdict[0], &g_textures.verdict[1],
                      &g_textures.verdict[2], &g_textures.verdict[3], &g_textures.memcard_texture};
  for (UiTexture* t : all) ui_free_texture(t);
  for (UiTexture& t : g_textures.cartridge_pictures) ui_free_texture(&t);
}

void scale_event(SDL_Event* e, float ppu) {
  if (ppu == 1.0f) return;
  if (e->type == SDL_MOUSEMOTION) {
    e->motion.x = static_cast<Sint32>(e->motion.x / ppu);
    e->motion.y = static_cast<Sint32>(e->motion.y / ppu);
    e->motion.xrel = static_cast<Sint32>(e->motion.xrel / ppu);
    e->motion.yrel = static_cast<Sint32>(e->motion.yrel / ppu);
  } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
    e->button.x = static_cast<Sint32>(e->button.x / ppu);
    e->button.y = static_cast<Sint32>(e->button.y / ppu);
  }
}

// One launcher run's frame loop: its jobs, its fonts and what the steps pass on to each other.
struct FrameLoop {
  LauncherPlatform* p;
  LauncherModel* m;
  const Theme* theme;
  LaunchJob prepare, save;
  FontFiles fonts;
  bool nav_always = false;
  int smoke_limit = 0;  // frames drawn before a close is asked for (LNG_SMOKE_FRAMES), 0 none
  int frame = 0;
  float built_scale = -1;  // the scale the fonts were built for; none yet
  bool first_swap = true;
  bool close_accepted = false;
  bool save_importing = false;  // the save job imports (else it previews)
  double work_start = 0;
  bool popup_open = false;
};

const LauncherInputHooks* input_hooks() { return launcher_input_hooks(); }
const LauncherContentHooks* content_hooks() { return launcher_content_hooks(); }
const LauncherNetplayHooks* netplay_hooks() { return launcher_netplay_hooks(); }
bool idle(const FrameLoop& f) { return !launch_jobs_running() && !f.m->job_running; }

// A quit: marked for the running job (the loop then ends with it), else accepted unless the content area holds it
// back (unsaved memory cards ask first).
void frame_loop_request_close(FrameLoop& f) {
  const LauncherContentHooks* c = content_hooks();
  if (f.prepare.running) f.prepare.close_requested = true;
  else if (f.save.running) f.save.close_requested = true;
  else if (!(c && c->holds_quit && c->holds_quit(f.m))) f.close_accepted = true;
}

void frame_loop_begin(FrameLoop& f) {
  launch_job_init(&f.prepare);
  launch_job_init(&f.save);
  launch_jobs_publish(&f.prepare, &f.save);
  launcher_boot_mark("lmk:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  g_ui_clock += kUiClockRunGap;
  nav_events_clear();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  const char* nav_always_env = std::getenv("LNG_NAV_ALWAYS");
  f.nav_always = nav_always_env && nav_always_env[0] == '1';
  g_theme = f.theme;
  ImGui_ImplSDL2_InitForOpenGL(f.p->window, f.p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_mark("lmk:imgui_gl_ready");
  load_textures(f.m);
  launcher_boot_mark("lmk:textures_loaded");
  if (const LauncherNetplayHooks* n = netplay_hooks(); n && n->begin) n->begin(f.m);
  f.fonts = {launcher_asset_path("assets/fonts/LatoLatin-Regular.ttf"),
             launcher_asset_path("assets/fonts/NotoSansJP-Subset.ttf"),
             launcher_asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf"),
             launcher_asset_path("assets/fonts/OpenMoji-black-glyf.ttf")};
  if (launcher_script_consumed())
    launcher_script_clear_consumed_mark();
  else
    launcher_script_parse(std::getenv("LNG_SCRIPT"));
  if (const char* s = std::getenv("LNG_SMOKE_FRAMES")) f.smoke_limit = std::atoi(s);
  g_stats = {};
}

// The loop ends once an outcome is set or a close accepted, and never while a job runs.
bool frame_loop_done(const FrameLoop& f) {
  return (f.m->outcome != kOutcomeNone || f.close_accepted) && !f.prepare.running && !f.save.running &&
         !f.m->job_running;
}

// The launch jobs that finished since the last frame. False when the frame is to be skipped (the loop's end is
// asked again first).
bool frame_loop_jobs(FrameLoop& f) {
  LauncherModel* m = f.m;
  if (launch_job_poll(&f.save)) {
    std::snprintf(m->save_status, sizeof m->save_status, "%s", f.save.succeeded ? "" : f.save.error_text);
    if (launcher_script_logging())
      std::fprintf(stderr, "[dbg] Save %s %s%s%s\n", f.save_importing ? "import" : "preview",
                   f.save.succeeded ? "completed" : "failed", f.save.succeeded ? "" : ": ",
                   f.save.succeeded ? "" : f.save.error_text);
    if (f.save.close_requested) f.close_accepted = true;
  }
  if (!launch_job_poll(&f.prepare)) return true;
  const LauncherContentHooks* c = content_hooks();
  if (f.prepare.close_requested) {
    f.close_accepted = true;
  } else if (c && c->prepared ? c->prepared(m, &f.prepare) : f.prepare.succeeded) {
    m->status_line[0] = '\0';
    if (f.prepare.mods.commit_after) m->outcome = kOutcomePlay;
  } else {
    m->play_request = kPlayIdle;
  }
  f.prepare.mods.commit_after = false;
  return !f.close_accepted && m->outcome == kOutcomeNone;
}

// This frame's events: a quit asks for a close; outside jobs the content area (mod binding capture), the netplay
// area (a dropped file) and the input area (binding capture) may take an event before the UI library sees it.
// The first frame reads none: the UI library has no window to move the cursor in before it, and would drop a key
// read then; what came early waits for the next frame, when the cursor is on PLAY.
void frame_loop_events(FrameLoop& f) {
  LauncherModel* m = f.m;
  const LauncherInputHooks* in = input_hooks();
  const LauncherContentHooks* c = content_hooks();
  const LauncherNetplayHooks* n = netplay_hooks();
  SDL_Event e;
  nav_events_begin();
  if (f.frame == 0 || !nav_next_event(&e, 16)) return;
  do {
    scale_event(&e, f.p->pixels_per_unit);
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                               e.window.windowID == SDL_GetWindowID(f.p->window))) {
      frame_loop_request_close(f);
      continue;
    }
    std::string dropped;
    if (e.type == SDL_DROPFILE) {
      if (e.drop.file) dropped = e.drop.file;
      SDL_free(e.drop.file);
      e.drop.file = nullptr;
    }
    if (!launch_jobs_running()) {
      if (c && c->event && c->event(m, e)) continue;
      if (e.type == SDL_DROPFILE && n && n->drop_file && n->drop_file(m, dropped.c_str())) continue;
      if (in && in->event && in->event(m, e)) continue;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) g_gamepad_used = true;
    nav_note_event(e);
  } while (nav_next_event(&e, 0));
}

// The window's scale, and the fonts built again for a new one (or when the emoji glyph cache asks).
void frame_loop_scale(FrameLoop& f) {
  const float previous_scale = f.p->ui_scale;
  launcher_display_scale(f.p);
  if (f.built_scale >= 0 && f.p->ui_scale == previous_scale && f.p->ui_scale == f.built_scale &&
      !fonts_need_rebuild())
    return;
  const bool first = f.built_scale < 0;
  ui_build_fonts(f.theme, f.p->ui_scale, f.fonts.main.c_str(), f.fonts.jp.c_str(), f.fonts.symbols.c_str(),
                 f.fonts.emoji.c_str());
  f.built_scale = f.p->ui_scale;
  if (first) launcher_boot_mark("lmk:fonts_built");
}

// PLAY (not while the save job runs): a request is first shown for one frame ("Launching..."), then committed; a
// refused commit ends the request.
void frame_loop_play(FrameLoop& f) {
  LauncherModel* m = f.m;
  if (f.save.running) return;
  if (m->play_request == kPlayRequested) {
    m->play_request = kPlayShown;
  } else if (m->play_request == kPlayShown && m->outcome == kOutcomeNone) {
    m->play_request = kPlayCommitted;
    if (!launcher_commit_play(m)) m->play_request = kPlayIdle;
  }
}

// The UI library's frame: the input area's step and the frame hook while idle, gamepad navigation (off while a
// job runs or a capture is armed, until a gamepad was used, and in the first frame, as the keys), PLAY, then the
// new frame.
void frame_loop_new_frame(FrameLoop& f) {
  LauncherModel* m = f.m;
  const LauncherInputHooks* in = input_hooks();
  const bool was_idle = idle(f);
  if (was_idle && in && in->frame) in->frame(m);
  if (was_idle && g_frame_hook) g_frame_hook(g_frame_hook_user, m, f.p, 0);
  ImGui_ImplOpenGL3_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  const bool capturing = in && in->capturing && in->capturing(m);
  if (!launch_jobs_running() && g_gamepad_used && !capturing && f.frame > 0)
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  frame_loop_play(f);
  ImGui_ImplSDL2_NewFrame();
  if (g_ui_step > 0) io.DeltaTime = g_ui_step;
  ui_scale_mouse_fixup(f.p);
  nav_hide_resting_pointer();
  if (was_idle && g_frame_hook) g_frame_hook(g_frame_hook_user, m, f.p, 2);
  g_ui_clock += io.DeltaTime;
  nav_before_new_frame();
  ImGui::NewFrame();
  nav_after_new_frame();
  // 1.86 has no "cursor always visible" switch: keep the highlight on by hand.
  if (f.nav_always) ImGui::GetCurrentContext()->NavDisableHighlight = false;
}

// The job dialog while a launch job runs, else the body.
void frame_loop_draw(FrameLoop& f) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  f.popup_open = false;
  if (f.save.running) {
    ui_job_modal(f.theme, "Native save##save_import",
                 f.save_importing ? "Importing your save..." : "Checking your save...", &f.save,
                 f.save.close_requested);
  } else if (f.prepare.running) {
    ui_job_modal(f.theme, "Preparing game##launch_commit", "Preparing your game...", &f.prepare,
                 f.prepare.close_requested);
  } else {
    ui_draw_body(f.m, f.theme, display.x, display.y);
    f.popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  }
  ImGui::Render();
}

// After render: the content area's work (the preparation ahead of PLAY, a queued import), the preparation job
// started, and the save job the pages asked for.
void frame_loop_after_render(FrameLoop& f) {
  LauncherModel* m = f.m;
  const LauncherContentHooks* c = content_hooks();
  // The host's check writes the file it is asked about: not for every step of a dragged slider, once it is let go.
  if (idle(f) && !ImGui::IsAnyItemActive()) launcher_ask_keepable(m);
  if (c && c->after_render) c->after_render(m, &f.prepare, idle(f) && !f.popup_open);
  launch_job_start(&f.prepare);
  if (m->save_import_state && !f.save.running) {
    const bool importing = m->save_import_state == 2;
    if (c && c->save_job && c->save_job(m, &f.save)) {
      f.save_importing = importing;
      launch_job_start(&f.save);
    }
  }
}

// The frame's pixels: cleared to the theme's background, the UI drawn, finished (the work figure stops here).
void frame_loop_present(FrameLoop& f) {
  glViewport(0, 0, f.p->drawable_width, f.p->drawable_height);
  const ThemeColor& bg = f.theme->background;
  glClearColor(bg.r, bg.g, bg.b, bg.a);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glFinish();
  g_stats.work_seconds += launcher_clock_seconds() - f.work_start;
  g_stats.frames = ++f.frame;
}

// The frame hook's last phase and the script's step: while a job runs it steps without the model and its end
// closes once the job ends; otherwise its end quits.
void frame_loop_script(FrameLoop& f) {
  LauncherModel* m = f.m;
  if (!f.save.running && g_frame_hook) g_frame_hook(g_frame_hook_user, m, f.p, 1);
  if (f.save.running || m->save_request) {
    if (launcher_script_step(f.p, nullptr, m)) f.save.close_requested = true;
  } else if (f.prepare.running) {
    if (launcher_script_step(f.p, nullptr, m)) f.prepare.close_requested = true;
  } else if (m->job_running) {
    if (launcher_script_step(f.p, nullptr, m)) f.close_accepted = true;
  } else if (launcher_script_step(f.p, m)) {
    m->outcome = kOutcomeQuit;
  }
}

// The swap, the content area's work after it (a queued card dialog; true: it asks to quit), the first frame's mark.
void frame_loop_swap(FrameLoop& f) {
  SDL_GL_SwapWindow(f.p->window);
  const LauncherContentHooks* c = content_hooks();
  if (!launch_jobs_running() && c && c->after_swap && c->after_swap(f.m)) f.close_accepted = true;
  if (f.first_swap) {
    g_stats.first_swap_time = launcher_clock_seconds();
    launcher_boot_mark("lmk:first_swap");
    f.first_swap = false;
  }
}

// The areas closed, pictures and the UI library released, then the outcome settled: a launcher over a running
// game that closed resumes it (the content area applies the mod plan), any other close quits, and a preparation
// job still running forces none.
LauncherOutcome frame_loop_teardown(FrameLoop& f) {
  LauncherModel* m = f.m;
  launcher_boot_mark("lmk:action_requested");
  // A browser request still open would outlive the model it refers to: it is answered with no path.
  if (builtin_browser_open()) picker_builtin_finish(nullptr);
  const LauncherInputHooks* in = input_hooks();
  const LauncherContentHooks* c = content_hooks();
  if (in && in->close) in->close(m);
  if (c && c->close) c->close(m);
  launcher_boot_mark("lmk:input_closed");
  free_textures();
  nav_events_clear();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  launcher_boot_mark("lmk:backend_closed");
  LauncherOutcome outcome = m->outcome;
  if (outcome == kOutcomeNone && m->host.in_game) {
    if (c && c->resume) c->resume(m);
    outcome = kOutcomePlay;
  }
  if (outcome == kOutcomeNone) outcome = kOutcomeQuit;
  if (f.prepare.running) outcome = kOutcomeNone;
  if (outcome == kOutcomePlay) launcher_script_pass_wait_start();
  if (outcome == kOutcomePlay && launcher_script_logging()) launcher_script_mark_consumed();
  // Both jobs are cancelled and joined before the run returns.
  launch_job_destroy(&f.prepare);
  launch_job_destroy(&f.save);
  launch_jobs_publish(nullptr, nullptr);
  g_theme = nullptr;
  m->outcome = outcome;
  return outcome;
}

}  // namespace

const Theme* launcher_current_theme() { return g_theme; }
void launcher_set_frame_hook(FrameHookFn hook, void* user) {
  g_frame_hook = hook;
  g_frame_hook_user = user;
}
void launcher_set_ui_step(float seconds) { g_ui_step = seconds; }
LauncherFrameStats launcher_frame_stats() { return g_stats; }
double launcher_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double launcher_ui_seconds() { return g_ui_clock; }
const LauncherTextures& launcher_textures() { return g_textures; }
bool launch_jobs_running() { return (g_jobs[0] && g_jobs[0]->running) || (g_jobs[1] && g_jobs[1]->running); }
LaunchJob* launcher_prepare_job() { return g_jobs[0]; }
void launch_jobs_publish(LaunchJob* prepare, LaunchJob* save) {
  g_jobs[0] = prepare;
  g_jobs[1] = save;
}

LauncherOutcome backend_run(LauncherPlatform* p, LauncherModel* m, const Theme* theme) {
  FrameLoop f{p, m, theme};
  frame_loop_begin(f);
  while (!frame_loop_done(f)) {
    if (!frame_loop_jobs(f)) continue;
    if (f.smoke_limit > 0 && f.frame >= f.smoke_limit) frame_loop_request_close(f);
    frame_loop_events(f);
    f.work_start = launcher_clock_seconds();
    frame_loop_scale(f);
    frame_loop_new_frame(f);
    frame_loop_draw(f);
    frame_loop_after_render(f);
    frame_loop_present(f);
    frame_loop_script(f);
    frame_loop_swap(f);
  }
  return frame_loop_teardown(f);
}
