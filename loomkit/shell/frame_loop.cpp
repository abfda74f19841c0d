// The launcher's frame loop: Dear ImGui context, pictures and fonts, events, PLAY steps, drawing, script, swap.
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
#include "loomkit/content/card_pages.h"
#include "loomkit/content/content.h"
#include "loomkit/content/cover_gallery.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/netplay.h"

namespace {

const Theme* g_theme = nullptr;
LaunchJob* g_jobs[2] = {nullptr, nullptr};  // preparation, save import
LauncherTextures g_textures;
bool g_gamepad_used = false;
LauncherFrameStats g_stats;
FrameHookFn g_frame_hook = nullptr;
void* g_frame_hook_user = nullptr;
const LauncherInputHooks* g_input_hooks = nullptr;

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

}  // namespace

const Theme* launcher_current_theme() { return g_theme; }
void launcher_set_frame_hook(FrameHookFn hook, void* user) {
  g_frame_hook = hook;
  g_frame_hook_user = user;
}
void launcher_input_hooks_install(const LauncherInputHooks* hooks) { g_input_hooks = hooks; }
const LauncherInputHooks* launcher_input_hooks() { return g_input_hooks; }
LauncherFrameStats launcher_frame_stats() { return g_stats; }
double launcher_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
const LauncherTextures& launcher_textures() { return g_textures; }
bool launch_jobs_running() { return (g_jobs[0] && g_jobs[0]->running) || (g_jobs[1] && g_jobs[1]->running); }
LaunchJob* launcher_prepare_job() { return g_jobs[0]; }
void launch_jobs_publish(LaunchJob* prepare, LaunchJob* save) {
  g_jobs[0] = prepare;
  g_jobs[1] = save;
}

LauncherOutcome backend_run(LauncherPlatform* p, LauncherModel* m, const Theme* theme) {
  LaunchJob prepare, save;
  launch_job_init(&prepare);
  launch_job_init(&save);
  launch_jobs_publish(&prepare, &save);
  launcher_boot_mark("lmk:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  nav_events_clear();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  const char* nav_always_env = std::getenv("LNG_NAV_ALWAYS");
  const bool nav_always = nav_always_env && nav_always_env[0] == '1';
  g_theme = theme;
  ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_mark("lmk:imgui_gl_ready");
  load_textures(m);
  launcher_boot_mark("lmk:textures_loaded");
  netplay_moderation_read(launcher_user_folder());
  const FontFiles fonts{launcher_asset_path("assets/fonts/LatoLatin-Regular.ttf"),
                        launcher_asset_path("assets/fonts/NotoSansJP-Subset.ttf"),
                        launcher_asset_path("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                        launcher_asset_path("assets/fonts/OpenMoji-black-glyf.ttf")};
  if (launcher_script_consumed())
    launcher_script_clear_consumed_mark();
  else
    launcher_script_parse(std::getenv("LNG_SCRIPT"));
  int smoke_limit = 0;
  if (const char* s = std::getenv("LNG_SMOKE_FRAMES")) smoke_limit = std::atoi(s);
  int frame = 0;
  g_stats = {};
  float built_scale = -1;
  bool first_swap = true;
  bool close_accepted = false;
  bool save_importing = false;  // the save job imports (else it previews)
  auto request_close = [&]() {
    if (prepare.running) prepare.close_requested = true;
    else if (save.running) save.close_requested = true;
    else if (!card_manager_holds_quit()) close_accepted = true;
  };
  for (;;) {
    if ((m->outcome != kOutcomeNone || close_accepted) && !prepare.running && !save.running && !m->job_running) break;
    if (launch_job_poll(&save)) {
      std::snprintf(m->save_status, sizeof m->save_status, "%s", save.succeeded ? "" : save.error_text);
      if (launcher_script_logging())
        std::fprintf(stderr, "[dbg] Save %s %s%s%s\n", save_importing ? "import" : "preview",
                     save.succeeded ? "completed" : "failed", save.succeeded ? "" : ": ",
                     save.succeeded ? "" : save.error_text);
      if (save.close_requested) close_accepted = true;
    }
    if (launch_job_poll(&prepare)) {
      if (prepare.close_requested) {
        close_accepted = true;
      } else if (mod_job_complete(&prepare)) {
        m->status_line[0] = '\0';
        if (prepare.mods.commit_after) m->outcome = kOutcomePlay;
      } else {
        if (prepare.cancel.load() && !prepare.succeeded) {
          std::snprintf(prepare.error_text, sizeof prepare.error_text, "Preparation canceled.");
          prepare.mods.error_text[0] = '\0';
        }
        mod_failure_report(m, &prepare);
        m->play_request = kPlayIdle;
      }
      prepare.mods.commit_after = false;
      if (close_accepted || m->outcome != kOutcomeNone) continue;
    }
    if (smoke_limit > 0 && frame >= smoke_limit) request_close();
    SDL_Event e;
    nav_events_begin();
    if (nav_next_event(&e, 16)) {
      do {
        scale_event(&e, p->pixels_per_unit);
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
             e.window.windowID == SDL_GetWindowID(p->window))) {
          request_close();
          continue;
        }
        std::string dropped;
        if (e.type == SDL_DROPFILE) {
          if (e.drop.file) dropped = e.drop.file;
          SDL_free(e.drop.file);
          e.drop.file = nullptr;
        }
        if (!launch_jobs_running() && mod_binding_capture_event(m, e)) continue;
        if (!launch_jobs_running() && e.type == SDL_DROPFILE && lobby_room_drop_file(m, dropped.c_str())) continue;
        if (!launch_jobs_running() && g_input_hooks && g_input_hooks->event && g_input_hooks->event(m, e)) continue;
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) g_gamepad_used = true;
        nav_note_pad_button(e);
      } while (nav_next_event(&e, 0));
    }
    const double work_start = launcher_clock_seconds();
    const float previous_scale = p->ui_scale;
    launcher_display_scale(p);
    if (built_scale < 0 || p->ui_scale != previous_scale || p->ui_scale != built_scale || fonts_need_rebuild()) {
      const bool first = built_scale < 0;
      ui_build_fonts(theme, p->ui_scale, fonts.main.c_str(), fonts.jp.c_str(), fonts.symbols.c_str(),
                     fonts.emoji.c_str());
      built_scale = p->ui_scale;
      if (first) launcher_boot_mark("lmk:fonts_built");
    }
    const bool idle = !launch_jobs_running() && !m->job_running;
    if (idle && g_input_hooks && g_input_hooks->frame) g_input_hooks->frame(m);
    if (idle && g_frame_hook) g_frame_hook(g_frame_hook_user, m, p, 0);
    ImGui_ImplOpenGL3_NewFrame();
    const bool capturing = g_input_hooks && g_input_hooks->capturing && g_input_hooks->capturing(m);
    const bool nav_pad = !launch_jobs_running() && g_gamepad_used && !capturing;
    if (nav_pad) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    if (!save.running) {
      if (m->play_request == kPlayRequested) {
        m->play_request = kPlayShown;
      } else if (m->play_request == kPlayShown && m->outcome == kOutcomeNone) {
        m->play_request = kPlayCommitted;
        if (!launcher_commit_play(m)) m->play_request = kPlayIdle;
      }
    }
    ImGui_ImplSDL2_NewFrame();
    ui_scale_mouse_fixup(p);
    if (idle && g_frame_hook) g_frame_hook(g_frame_hook_user, m, p, 2);
    nav_before_new_frame();
    ImGui::NewFrame();
    nav_after_new_frame();
    // 1.86 has no "cursor always visible" switch: keep the highlight on by hand.
    if (nav_always) ImGui::GetCurrentContext()->NavDisableHighlight = false;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    bool popup_open = false;
    if (save.running) {
      ui_job_modal(theme, "Native save##save_import", save_importing ? "Importing your save..." : "Checking your save...",
                   &save, save.close_requested);
    } else if (prepare.running) {
      ui_job_modal(theme, "Preparing game##launch_commit", "Preparing your game...", &prepare, prepare.close_requested);
    } else {
      ui_draw_body(m, theme, display.x, display.y);
      popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    }
    ImGui::Render();
    if (!launch_jobs_running() && !m->job_running && !popup_open) mod_prepare_in_background(m, &prepare);
    launch_job_start(&prepare);
    // A mod resource's content import queued while drawing starts now that its progress has been drawn, and a
    // running one is polled, whatever page is shown.
    mod_content_import_poll(m);
    if (m->save_import_state && !save.running) {
      const bool importing = m->save_import_state == 2;
      if (native_save_job_begin(m, &save)) {
        save_importing = importing;
        launch_job_start(&save);
      }
    }
    glViewport(0, 0, p->drawable_width, p->drawable_height);
    glClearColor(theme->background.r, theme->background.g, theme->background.b, theme->background.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    g_stats.work_seconds += launcher_clock_seconds() - work_start;
    g_stats.frames = ++frame;
    if (!save.running && g_frame_hook) g_frame_hook(g_frame_hook_user, m, p, 1);
    if (save.running || m->save_request) {
      if (launcher_script_step(p, nullptr, m)) save.close_requested = true;
    } else if (prepare.running) {
      if (launcher_script_step(p, nullptr, m)) prepare.close_requested = true;
    } else if (m->job_running) {
      if (launcher_script_step(p, nullptr, m)) close_accepted = true;
    } else if (launcher_script_step(p, m)) {
      m->outcome = kOutcomeQuit;
    }
    SDL_GL_SwapWindow(p->window);
    if (!launch_jobs_running() && card_manager_after_frame()) close_accepted = true;
    if (first_swap) {
      g_stats.first_swap_time = launcher_clock_seconds();
      launcher_boot_mark("lmk:first_swap");
      first_swap = false;
    }
  }
  launcher_boot_mark("lmk:action_requested");
  // A browser request still open would outlive the model it refers to: it is answered with no path.
  if (builtin_browser_open()) picker_builtin_finish(nullptr);
  if (g_input_hooks && g_input_hooks->close) g_input_hooks->close(m);
  card_close_all();
  cover_gallery_shutdown();
  content_import_reset_review(m);
  launcher_boot_mark("lmk:input_closed");
  free_textures();
  nav_events_clear();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  launcher_boot_mark("lmk:backend_closed");
  LauncherOutcome outcome = m->outcome;
  if (outcome == kOutcomeNone && m->host.in_game) {
    launcher_apply_mod_plan(m);
    outcome = kOutcomePlay;
  }
  if (outcome == kOutcomeNone) outcome = kOutcomeQuit;
  if (prepare.running) outcome = kOutcomeNone;
  if (outcome == kOutcomePlay) launcher_script_pass_wait_start();
  if (outcome == kOutcomePlay && launcher_script_logging()) launcher_script_mark_consumed();
  // Both jobs are cancelled and joined before the run returns.
  launch_job_destroy(&prepare);
  launch_job_destroy(&save);
  launch_jobs_publish(nullptr, nullptr);
  g_theme = nullptr;
  m->outcome = outcome;
  return outcome;
}
