// Program entry: start-up steps in their fixed order, the frame loop, and the end of the run.
#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame_loop.h"
#include "app/host_timing.h"
#include "app/rom_load.h"
#include "app/run_options.h"
#include "app/stats.h"
#include "base/base.h"
#include "core/core.h"
#include "diag/diag.h"
#include "host/host.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "recompiled/recompiled.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

RunContext* g_ctx;

// Why start-up stopped: the process exit code (0 included, for a launcher closed without playing).
struct StartupStop {
  int code;
};

[[noreturn]] void startup_stop(int code) { throw StartupStop{code}; }

void print_lines(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) std::fputs(l.c_str(), stderr);
}

std::string trim_blanks(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return s.substr(a, b - a);
}

// Static blocks the first frame writes (the machine, work RAM, the picture's default lines) are warmed on a
// worker while start-up goes on, so that their pages do not trap one by one on the main thread. Warming leaves
// the contents alone, so the worker needs no join before the blocks are used.
EngineWork* g_warmer;
void warm_blocks(void*) {
  memory_warm(&g_machine, sizeof g_machine);
  memory_warm(g_work_ram, sizeof g_work_ram);
  memory_warm(g_frame.pixels, static_cast<size_t>(g_frame.stride) * kNativeHeight * sizeof(uint32_t));
}
void stop_warmer() {
  engine_work_stop(g_warmer);
  g_warmer = nullptr;
}
void startup_warm_blocks() {
  if (g_warmer || !(g_warmer = engine_work_start())) return;  // one processor: the pages fault in as written
  static const bool registered = (runtime_register_worker_stop(stop_warmer), true);
  (void)registered;
  engine_work_post(g_warmer, warm_blocks, nullptr);
}

// ---- steps 1-8: flags, directories, command line, settings ----

void startup_owner_review() {
  const char* v = env_value("GENESIS_OWNER_REVIEW");
  if (v && std::strcmp(v, "1") == 0) {
    g_cmd.owner_review = true;
    g_cmd.paused = true;
  }
  g_cmd.pending_request_id = -1;
  g_cmd.current_frame = 0;
}

// A user folder that cannot be written is said on standard error and on screen once the window shows: every
// save would fail.
void startup_check_writable(const std::string& dir, bool said) {
  if (platform_directory_writable(dir)) return;
  const std::string why = platform_write_problem(dir + "settings.ini");
  if (!said) std::fprintf(stderr, "[files] %s cannot be written (%s); saves will fail\n", dir.c_str(), why.c_str());
  state_notice_show("User folder cannot be written", (dir + ": " + why + ". Saves will fail.").c_str(), true);
}

void startup_directories(RunContext& ctx) {
  std::string exe = platform_executable_path();
  if (!path_fits("[files] the program's folder is not used:", exe)) exe.clear();
  ctx.exe_dir = platform_directory_of(exe);
  const char* u = env_value("GENESIS_USER_DIR");
  if (u && *u) {
    // Only a path from the root is absolute here.
    if (u[0] != '/' || std::strlen(u) > 510) {
      std::fputs("GENESIS_USER_DIR must be an absolute directory path\n", stderr);
      startup_stop(1);
    }
    // A named folder that is missing is made; one that cannot be made stops the start, so no save is lost.
    if (!platform_make_directories(u)) {
      const int err = errno;
      struct stat st {};
      const bool other = stat(u, &st) == 0 && !S_ISDIR(st.st_mode);
      std::fprintf(stderr, "GENESIS_USER_DIR %s %s\n", u,
                   other ? "is not a directory" : (std::string("cannot be created: ") + std::strerror(err)).c_str());
      startup_stop(1);
    }
    ctx.user_dir = std::string(u) + "/";
    startup_check_writable(ctx.user_dir, false);
  }
  ctx.base_dir = ctx.user_dir.empty() ? ctx.exe_dir : ctx.user_dir;
  // An installed program cannot write beside itself: its files go to the user's data folder.
  if (ctx.user_dir.empty() && !platform_directory_writable(ctx.exe_dir)) {
    const size_t slash = exe.rfind('/');
    const std::string name = slash == std::string::npos || slash + 1 == exe.size() ? "trelvane" : exe.substr(slash + 1);
    const std::string data = platform_user_data_dir(env_value("XDG_DATA_HOME"), env_value("HOME"), name);
    if (!data.empty() && data.size() <= 511 && platform_make_directories(data)) {
      std::fprintf(stderr, "[files] %s cannot be written; user files go to %s\n", ctx.exe_dir.c_str(), data.c_str());
      ctx.base_dir = data;
    } else {
      std::fprintf(stderr, "[files] %s cannot be written and no user data folder could be made; saves will fail\n",
                   ctx.exe_dir.c_str());
      startup_check_writable(ctx.exe_dir, true);
    }
  }
  crash_report_set_log_dir(ctx.base_dir.c_str());
  state_set_directory(ctx.base_dir.c_str());
  atomic_sweep_folder_once(ctx.base_dir.c_str());
}

void startup_parse_command_line(RunContext& ctx, int argc, char** argv) {
  RunOptionsResult r = run_options_parse(argc, argv, env_on("GENESIS_YIELD_LOG"), !ctx.user_dir.empty(), &ctx.options);
  print_lines(r.notes);
  if (r.exit_code != 0) {
    std::fputs(r.error.c_str(), stderr);
    startup_stop(r.exit_code);
  }
  RunOptions& o = ctx.options;
  if (o.capture_mode && o.capture_dir) platform_make_directories(*o.capture_dir);
  if (o.replay_report) replay_set_report(o.replay_report->c_str());
  if (o.fresh_evidence) g_evidence.fresh_start = true;
}

void startup_settings_paths(RunContext& ctx) {
  ctx.settings_path = ctx.base_dir + "settings.ini";
  ctx.remembered_path = ctx.base_dir + "rom-" + kGameLabel + ".cfg";
  settings_set_directory(ctx.base_dir.c_str());
}

void startup_settings_defaults() { settings_defaults(); }

// ---- steps 9-15: choosing and reading the ROM ----

// First line of the remembered-path file, trimmed; empty when the file is absent.
std::string startup_read_remembered(const RunContext& ctx) {
  std::FILE* f = open_regular_file(ctx.remembered_path.c_str(), "r");
  if (!f) return {};
  // A path longer than the launcher can hand back is no remembered path: cut, it would name another file.
  char line[600];
  std::string s;
  if (text_read_line(f, line, sizeof line) == 1) s = trim_blanks(line);
  std::fclose(f);
  return s;
}

// The remembered ROM started without the launcher: read and tested here, kept in ctx.rom when accepted. A refused
// one (missing, unreadable, or not this game) is said on standard error; the launcher then opens with it, and
// *notice says why on its game panel.
bool startup_take_remembered(RunContext& ctx, const std::string& remembered, std::string* notice) {
  std::string message;
  const RomLoadStatus st = rom_load(remembered.c_str(), kRomExpectedSize, kRomExpectedCrc32, &ctx.rom, &message);
  if (st == ROM_LOAD_OK) {
    ctx.rom_path = remembered;
    return true;
  }
  std::fprintf(stderr, "[launcher] not starting the remembered ROM: %s", message.c_str());
  const bool other = st == ROM_LOAD_SIZE_MISMATCH || st == ROM_LOAD_CRC_MISMATCH;
  *notice = "The game did not start: the remembered ROM " + remembered +
            (other ? std::string(" is not the ROM of ") + kGameTitle + "." : std::string(" could not be read.")) +
            " Choose the game's ROM.";
  return false;
}

void startup_choose_rom(RunContext& ctx) {
  RunOptions& o = ctx.options;
  if (o.rom_path) ctx.rom_path = *o.rom_path;
  if (run_options_skip_launcher(o, env_present("GENESIS_NO_LAUNCHER"))) return;
  std::string notice;
  if (g_settings.skip_launcher != 0 && !o.force_launcher) {
    const std::string remembered = startup_read_remembered(ctx);
    if (!remembered.empty() && startup_take_remembered(ctx, remembered, &notice)) return;
  }
  std::string remembered = startup_read_remembered(ctx);
  std::string chosen;
  // The launcher's "verified" is the identity test this start-up runs on the chosen image.
  launcher_set_image_check([](const uint8_t* data, size_t size) {
    std::string message;
    return size <= kRomMaxSize && rom_identity_check(data, static_cast<uint32_t>(size), kRomExpectedSize,
                                                     kRomExpectedCrc32, nullptr, &message) == ROM_LOAD_OK
               ? 1
               : 0;
  });
  launcher_set_in_effect([](RuntimeSettings* s) { *s = startup_settings_in_effect(*s); });
  int rc = settings_run_launcher(kGameTitle, kRomExpectedCrc32, remembered.c_str(), &chosen, ctx.settings_path.c_str(),
                                 ctx.remembered_path.c_str(), notice.empty() ? nullptr : notice.c_str());
  if (rc == 1) startup_stop(0);
  if (rc == 5 || rc == 6) startup_stop(1);  // the refusal or the missing library is already said
  if (!chosen.empty()) ctx.rom_path = chosen;
}

void startup_rom_dialog(RunContext& ctx) {
  if (!ctx.rom_path.empty() || ctx.options.rom_path) return;
  char title[128];
  std::snprintf(title, sizeof title, "Select %s ROM", kGameTitle);
  std::string path;
  if (launcher_pick_rom_file(title, &path) == 1) {
    ctx.rom_path = path;
    return;
  }
  std::fprintf(stderr, "Usage: %s <rom.bin>  (or install zenity/kdialog for a file picker)\n",
               ctx.program_name.c_str());
  startup_stop(1);
}

void startup_load_rom(RunContext& ctx) {
  if (ctx.rom.data) return;  // the remembered ROM, read and accepted already
  std::string message;
  if (rom_load(ctx.rom_path.c_str(), kRomExpectedSize, kRomExpectedCrc32, &ctx.rom, &message) != ROM_LOAD_OK) {
    std::fputs(message.c_str(), stderr);
    startup_stop(1);
  }
}

void startup_apply_recorded_mods(RunContext& ctx) {
  if (!ctx.options.replay_report) return;
  std::string why;
  if (!replay_mods_capture(mods_host_ops_init(ctx.settings_path.c_str()), ctx.options.replay_report->c_str(), &why)) {
    std::fprintf(stderr, "[feedback-replay] cannot restore recorded mods: %s\n", why.c_str());
    startup_stop(1);
  }
}

void startup_load_input_script(RunContext& ctx) {
  // A run that was meant to be scripted never plays unscripted.
  if (ctx.options.input_script && !input_script_load(ctx.options.input_script->c_str())) startup_stop(2);
}

void startup_load_symbols(RunContext& ctx) {
  std::string dir = platform_directory_of(ctx.rom_path);
  std::string path =
      (ctx.rom_path.find('/') == std::string::npos ? std::string() : dir) + "annotations_from_disasm.csv";
  if (!path_fits("[crash_report] no symbols:", path, 639)) return;
  int n = crash_report_load_symbols(path.c_str());
  if (n > 0) std::fprintf(stderr, "[crash_report] loaded %d symbols from %s\n", n, path.c_str());
}

// ---- steps 16-26: SDL, window, renderer, texture, audio device, overlay ----

// SDL's large blocks (the window surface, the texture's pixels) are written whole as soon as they are made:
// their pages are committed in one call each instead of faulting in one by one.
constexpr size_t kSdlCommitFrom = 256 * 1024;
void* sdl_malloc(size_t n) {
  void* p = std::malloc(n);
  if (p && n >= kSdlCommitFrom) memory_commit(p, n);
  return p;
}
void* sdl_calloc(size_t count, size_t n) {
  void* p = std::calloc(count, n);
  if (p && count * n >= kSdlCommitFrom) memory_commit(p, count * n);
  return p;
}
void* sdl_realloc(void* old, size_t n) {
  void* p = std::realloc(old, n);
  if (p && n >= kSdlCommitFrom) memory_commit(p, n);
  return p;
}
// Before SDL's first allocation (the launcher's included).
void startup_sdl_memory() { SDL_SetMemoryFunctions(sdl_malloc, sdl_calloc, sdl_realloc, std::free); }

void startup_release_sdl(RunContext& ctx) {
  if (ctx.texture) SDL_DestroyTexture(ctx.texture);
  if (ctx.renderer) SDL_DestroyRenderer(ctx.renderer);
  if (ctx.window) SDL_DestroyWindow(ctx.window);
  ctx.texture = nullptr;
  ctx.renderer = nullptr;
  ctx.window = nullptr;
  if (ctx.sdl_started) {
    input_gamepads_close_all();
    SDL_Quit();
  }
  ctx.sdl_started = false;
}

void startup_sdl_init(RunContext& ctx) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    startup_stop(1);
  }
  ctx.sdl_started = true;
  // Sound is optional: without an audio driver the game runs silent.
  ctx.audio_available = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!ctx.audio_available) std::fprintf(stderr, "[audio] no audio driver (%s); running silent\n", SDL_GetError());
}

void startup_open_controllers() {
  input_set_controller_slot_count(2);
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) input_gamepad_open(i);
}

void startup_widescreen_env() { present_widescreen_env(); }

void startup_create_window(RunContext& ctx) {
  const RunOptions& o = ctx.options;
  const bool bench = o.benchmark_frames != 0;
  int w, h;
  if (o.capture_mode) {
    w = o.capture_width;
    h = o.capture_height;
  } else {
    const int scale = startup_settings_in_effect(g_settings).window_scale;
    // A window larger than the display would hang off it (and the overlay's foot with it): the largest scale
    // that fits, said on standard error and on screen. The setting keeps the player's choice.
    const WindowScaleFit fit = host_window_scale_for_display(nullptr, scale);
    if (fit.scale != scale) {
      std::string title, detail;
      host_window_scale_unfit(scale, fit, &title, &detail);
      state_notice_show(title.c_str(), detail.c_str(), true);
    }
    w = kNativeWidth * fit.scale;
    h = kNativeHeight * fit.scale;
  }
  const bool hidden = o.capture_mode || bench || (env_present("LNG_SCRIPT") && env_present("LNG_TEST_HIDDEN"));
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  if (!o.capture_mode && !bench) {
    if (g_settings.fullscreen == 1) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (g_settings.fullscreen == 2) flags |= SDL_WINDOW_FULLSCREEN;
  }
  ctx.window = SDL_CreateWindow(kGameTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!ctx.window) {
    std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
    startup_release_sdl(ctx);
    startup_stop(1);
  }
  ctx.window_width = w;
  ctx.window_height = h;
  // The window's focus has one owner from here on: the input layer, which follows the window events.
  g_input_shared.window_focus = (SDL_GetWindowFlags(ctx.window) & SDL_WINDOW_INPUT_FOCUS) != 0 ? 1 : 0;
  std::fprintf(stderr, "[VIDEO] window %dx%d (%s)\n", w, h, "4:3");
}

void startup_renderer_hints() { SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, g_settings.linear_filter != 0 ? "1" : "0"); }

void startup_internal_scale(RunContext& ctx) {
  int scale = (g_settings.internal_scale >= 1 && g_settings.internal_scale <= 64) ? g_settings.internal_scale : 1;
  const char* e = env_value("GENESIS_INTERNAL_SCALE");
  if (e) {
    char* end = nullptr;
    long v = std::strtol(e, &end, 10);
    bool whole = end != e && *end == '\0' && e[0] >= '0' && e[0] <= '9';
    if (whole && v >= 1 && v <= 64) scale = static_cast<int>(v);
  }
  ctx.internal_scale = scale;
  ctx.hd_enabled = scale > 1 || e != nullptr;
}

void startup_create_renderer(RunContext& ctx) {
  const RunOptions& o = ctx.options;
  const bool bench = o.benchmark_frames != 0;
  const bool vsync = !bench && !o.capture_mode && !o.uncapped;
  const Uint32 flags = SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  SDL_Renderer* r = nullptr;
  if (ctx.hd_enabled && !env_present("SDL_RENDER_DRIVER")) {
    const char* old = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    std::string saved = old ? old : "";
    bool had = old != nullptr;
    if (SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "opengl", SDL_HINT_DEFAULT)) {
      r = SDL_CreateRenderer(ctx.window, -1, flags);
      if (had)
        SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, saved.c_str(), SDL_HINT_DEFAULT);
      else
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
      if (!r) r = SDL_CreateRenderer(ctx.window, -1, flags);
    } else {
      r = SDL_CreateRenderer(ctx.window, -1, flags);
    }
  } else {
    r = SDL_CreateRenderer(ctx.window, -1, flags);
  }
  if (!r) r = SDL_CreateRenderer(ctx.window, -1, SDL_RENDERER_ACCELERATED);
  // Headless displays (the dummy video driver) offer only the software renderer.
  if (!r) r = SDL_CreateRenderer(ctx.window, -1, SDL_RENDERER_SOFTWARE);
  if (!r) {
    std::fprintf(stderr, "SDL_CreateRenderer: %s\n", SDL_GetError());
    startup_release_sdl(ctx);
    startup_stop(1);
  }
  ctx.renderer = r;
  if (bench || o.uncapped) SDL_RenderSetVSync(r, 0);
  SDL_RendererInfo info{};
  const bool have_info = SDL_GetRendererInfo(r, &info) == 0;
  const char* name = have_info && info.name ? info.name : "(unknown)";
  const int vs = have_info && (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
  std::fprintf(stderr, "%s name=%s vsync=%d\n", bench ? "TRELVANE_BENCHMARK_RENDERER" : "[VIDEO] renderer", name, vs);
}

void startup_display_layout() { present_display_layout(g_ctx->renderer); }

void startup_create_texture(RunContext& ctx) {
  // The frame is opaque $FFRRGGBB: a window of the 32-bit RGB format takes it as is (no conversion per copy).
  const Uint32 window_format = ctx.window ? SDL_GetWindowPixelFormat(ctx.window) : Uint32{SDL_PIXELFORMAT_UNKNOWN};
  const Uint32 format =
      window_format == SDL_PIXELFORMAT_RGB888 ? Uint32{SDL_PIXELFORMAT_RGB888} : Uint32{SDL_PIXELFORMAT_ARGB8888};
  ctx.texture = SDL_CreateTexture(ctx.renderer, format, SDL_TEXTUREACCESS_STREAMING, kTextureWidth, kTextureHeight);
  if (!ctx.texture) {
    std::fprintf(stderr, "SDL_CreateTexture: %s\n", SDL_GetError());
    startup_release_sdl(ctx);
    startup_stop(1);
  }
  SDL_SetTextureBlendMode(ctx.texture, SDL_BLENDMODE_NONE);  // an opaque copy, never blended
  SDL_ScaleMode mode = SDL_ScaleModeNearest;
  ctx.texture_linear = SDL_GetTextureScaleMode(ctx.texture, &mode) != 0 || mode != SDL_ScaleModeNearest;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(ctx.texture, nullptr, &pixels, &pitch) == 0) {
    std::memset(pixels, 0, static_cast<size_t>(pitch) * kTextureHeight);
    SDL_UnlockTexture(ctx.texture);
  }
}

// The audio device: 0 failed, 1 open.
int startup_audio_open_device(RunContext& ctx) { return ctx.audio_available && audio_open(ctx.audio_rate) == 0 ? 1 : 0; }

void startup_open_audio(RunContext& ctx) {
  const RunOptions& o = ctx.options;
  if (o.benchmark_frames != 0 || o.capture_mode) return;
  const int f = g_settings.frequency;
  ctx.audio_rate = (f >= 8000 && f <= 192000) ? f : 48000;
  if (startup_audio_open_device(ctx) == 0 && o.measure_frames != 0) {
    std::fputs("--measure-runtime requires a working audio device/mixer\n", stderr);
    startup_release_sdl(ctx);
    startup_stop(2);
  }
  const int v = startup_settings_in_effect(g_settings).volume;
  ctx.audio_gain = v * 256 / 100;
  audio_set_volume(v);
}

void startup_build_overlay(RunContext& ctx) {
  g_overlay = OverlayHostContext{ctx.window, ctx.renderer, ctx.texture, nullptr, g_present_widescreen.requested ? 1 : 0,
                                 1, &ctx.texture_linear, state_slot_save, state_slot_load, state_notice_show};
  g_overlay.menu = menu_build_settings(settings_overlay_desc(kGameTitle));
}

// ---- steps 27-33: the machine ----

void startup_reset_machine() {
  RunContext& ctx = *g_ctx;
  machine_block_reset(ctx.rom.data, ctx.rom.size);
  glue_set_base_dir(ctx.base_dir.c_str());
  glue_init_game_fiber(ctx.rom.data, ctx.rom.size);
}
void startup_hd_slots() {
  RunContext& ctx = *g_ctx;
  if (ctx.hd_enabled && !hd_job_slots_alloc()) ctx.hd_enabled = false;
  hd_job_set_enabled(ctx.hd_enabled);
}
void startup_audio_reset() {
  if (g_ctx->options.psg_vol_div) audio_set_psg_divisor(*g_ctx->options.psg_vol_div);
  audio_reset();
}
void startup_audio_bypass_filter() { audio_set_bypass_filter(g_settings.bypass_filter != 0); }
void startup_engine_workers() {
  if (g_ctx->options.benchmark_frames != 0 || !g_fm_shadow.shadow_armed) return;
  const char* w = env_value("GENESIS_ENGINE_WORKERS");
  if (w && (std::strcmp(w, "off") == 0 || std::strcmp(w, "0") == 0)) return;
  if (EngineWork* worker = engine_work_start()) engine_work_shadow_install(worker);
}
void startup_color_model() { color_model_select_env(); }

// The window title carries a battery-save problem while it lasts (battery saves off, for the run); a notice on
// screen says it when it starts (a fullscreen window shows no title).
void startup_sram_status(const char* problem) {
  if (problem) {
    const bool off = std::strcmp(problem, kSramOffStatus) == 0;
    state_notice_show(off ? kSramOffStatus : "Battery save failed", sram_write_problem(), true);
  }
  if (!g_ctx || !g_ctx->window) return;
  const std::string title = problem ? std::string(kGameTitle) + " - " + problem : std::string(kGameTitle);
  SDL_SetWindowTitle(g_ctx->window, title.c_str());
}

void startup_battery_ram(RunContext& ctx) {
  sram_set_status_function(startup_sram_status);
  g_sram.benchmark = ctx.options.benchmark_frames != 0;
  sram_load(ctx.rom_path.c_str(), ctx.base_dir.c_str());
  // The ROM buffer's part ends here; size and CRC stay for the replay header.
  std::free(ctx.rom.data);
  ctx.rom.data = nullptr;
}

// ---- steps 34-46: diagnostics ----

struct DebugIni {
  bool present = false;
  int port = 0;
  double target_fps = 0.0;
  std::string pacing;
  std::string interlace_display;
};

void startup_owner_review_server() {
  if (g_cmd.owner_review && g_cmd.paused) g_cmd.enabled = true;
}

DebugIni startup_read_debug_ini(RunContext& ctx) {
  DebugIni d;
  // Only a regular file counts: a directory, FIFO or device of that name is neither waited on nor read.
  const std::string path = ctx.base_dir + "debug.ini";
  std::string why;
  std::FILE* f = open_regular_file(path.c_str(), "r", &why);
  if (!f) {
    if (errno != ENOENT) std::fprintf(stderr, "[NOTE] debug file %s not read (%s)\n", path.c_str(), why.c_str());
    return d;
  }
  d.present = true;
  g_cmd.enabled = true;
  char line[256];
  for (int got; (got = text_read_line(f, line, sizeof line)) != 0;) {
    if (got < 0) continue;  // over-long lines carry no setting
    char* eq = std::strchr(line, '=');
    if (!eq) continue;
    std::string key = trim_blanks(std::string(line, eq));
    std::string value = trim_blanks(std::string(eq + 1));
    if (key == "port")
      d.port = std::atoi(value.c_str());
    else if (key == "target_fps")
      d.target_fps = std::atof(value.c_str());
    else if (key == "pacing")
      d.pacing = value.substr(0, 31);
    else if (key == "interlace_display")
      d.interlace_display = value.substr(0, 31);
  }
  std::fclose(f);
  return d;
}

void startup_interlace_display(RunContext& ctx, const DebugIni& d) {
  std::string text = ctx.options.interlace_display ? *ctx.options.interlace_display : d.interlace_display;
  if (!text.empty()) {
    if (text == "tv" || text == "original" || text == "squash") {
      ctx.interlace_display = 0;
    } else if (text == "raw" || text == "full" || text == "expanded") {
      ctx.interlace_display = 1;
    } else {
      std::fprintf(stderr, "[display] unknown interlace_display=%s (use tv|raw); using tv\n", text.c_str());
      ctx.interlace_display = 0;
    }
  }
  std::fprintf(stderr, "[display] interlace_display=%s\n", ctx.interlace_display ? "raw" : "tv");
  g_present_interlace_raw = ctx.interlace_display;
}

void startup_target_rate(RunContext& ctx, const DebugIni& d) {
  ctx.target_fps = ctx.options.target_fps > 0.0 ? ctx.options.target_fps
                   : d.target_fps > 0.0         ? d.target_fps
                                                : kDefaultTargetFps;
  std::fprintf(stderr, "[pacer] target frame rate: %.4f fps\n", ctx.target_fps);
}

void startup_command_server_port(RunContext& ctx, const DebugIni& d) {
  ctx.port = ctx.options.port != 0 ? ctx.options.port : (d.port != 0 ? d.port : 4378);
  ctx.command_server_enabled = g_cmd.enabled;
  cmd_files_set_directory(ctx.base_dir.c_str());
  if (g_cmd.enabled) cmd_server_listen(ctx.port);
}

void startup_pacing_mode(RunContext& ctx, const DebugIni& d) {
  std::string text = ctx.options.pacing ? *ctx.options.pacing : d.pacing;
  if (ctx.options.pacing || !text.empty()) {
    if (text == "accurate")
      ctx.pacing_mode = 1;
    else if (text == "fiber")
      ctx.pacing_mode = 0;
    else
      std::fprintf(stderr, "[pacing] unknown mode '%s' \xE2\x80\x94 using compiled default\n", text.c_str());
  }
  std::fprintf(stderr, "[pacing] mode=%s\n", ctx.pacing_mode == 1 ? "accurate" : "fiber");
  glue_set_pacing_mode(ctx.pacing_mode);
}

void startup_mem_write_log(RunContext& ctx) {
  if (!ctx.options.mem_write_log) return;
  const char* value = ctx.options.mem_write_log->c_str();
  MemWriteLogRanges s;
  run_options_parse_mem_write_log(value, &s);
  const std::string path = ctx.base_dir + "mem_write_log_native.log";
  errno = 0;
  if (!trace_mem_write_start(s.starts, s.ends, s.count, s.frames, path.c_str()))
    std::fprintf(stderr, "[MEM-WRITE-LOG] failed to arm (spec=%s): %s: %s\n", value, path.c_str(),
                 errno ? std::strerror(errno) : "no address range");
}

void startup_load_state(RunContext& ctx) {
  if (!ctx.options.load_state) return;
  // Refused now, or put back after its first frame (its program stopped there): either way the run ends with 2.
  const auto failed = [](void* user, const char* path, int ok) {
    if (ok) return;
    std::fprintf(stderr, "[capture] --load-state failed: %s\n", path);
    auto* run = static_cast<RunContext*>(user);
    run->failure = true;
    run->running = false;
  };
  if (!state_file_load(ctx.options.load_state->c_str(), failed, &ctx)) startup_stop(2);
}

void startup_wav_capture() {
  const RunOptions& o = g_ctx->options;
  if (o.wav_path && audio_wav_start(o.wav_path->c_str()) != 0)
    std::fprintf(stderr, "[WAV] failed to open %s\n", o.wav_path->c_str());
  // Every way out of the run (fatal exits included) finishes the WAV header.
  if (o.wav_path) runtime_register_exit_flush([] { audio_wav_stop(); });
}

void startup_framelog(RunContext& ctx) {
  if (ctx.options.framelog_path) {
    ctx.framelog = std::fopen(ctx.options.framelog_path->c_str(), "w");
    if (!ctx.framelog)
      std::fprintf(stderr, "[framelog] cannot open %s: %s\n", ctx.options.framelog_path->c_str(), std::strerror(errno));
  }
  runner_set_frame_log(ctx.framelog);
}

void startup_yield_log(RunContext& ctx) {
  if (!ctx.options.yield_log) return;
  const char* v = env_value("GENESIS_YIELD_LOG");
  // A value that switches the log off names no file either.
  const bool default_path = !v || !*v || std::strcmp(v, "1") == 0 || v[0] == '0';
  const std::string path = default_path ? ctx.base_dir + "yield_log_native.log" : std::string(v);
  // The default name in the user folder is never written through a link; a named file is the user's choice.
  std::string why;
  ctx.yield_log = default_path ? open_regular_file(path.c_str(), "w", &why) : std::fopen(path.c_str(), "w");
  if (!ctx.yield_log && why.empty()) why = std::strerror(errno);
  if (ctx.yield_log) {
    std::fputs("# frame cycle_acc v_vblank_count vbla_routine\n", ctx.yield_log);
    std::fprintf(stderr, "[yield-log] writing %s\n", path.c_str());
    glue_set_yield_log(ctx.yield_log);
  } else {
    std::fprintf(stderr, "[yield-log] cannot open %s: %s\n", path.c_str(), why.c_str());
  }
}

void startup_rollback_probe(RunContext& ctx) { ctx.rb_digest_every = env_on("GENESIS_RB_DIGEST_EVERY"); }

void startup_capture_mods(RunContext& ctx) {
  if (ctx.options.replay_report) return;
  if (!replay_mods_capture(mods_host_ops_init(ctx.settings_path.c_str()), nullptr)) {
    std::fputs("[feedback-replay] cannot capture effective mod settings; capture disabled\n", stderr);
    g_replay.recording_enabled = false;
  }
}

void startup_replay_begin(RunContext& ctx) {
  const char* report = ctx.options.replay_report ? ctx.options.replay_report->c_str() : nullptr;
  // The recorder takes the battery RAM as loaded; a report under diagnosis checks the live one.
  uint32_t sram_size = 0;
  const uint8_t* sram = sram_startup_image(&sram_size);
  if (report) {
    sram_size = g_machine.bus.sram_present ? g_machine.bus.sram_size : 0;
    sram = sram_size ? g_machine.bus.sram : nullptr;
  }
  if (!replay_begin(ctx.base_dir.c_str(), report, ctx.rom.crc32, ctx.rom.size, sram, sram_size)) {
    replay_end();
    startup_stop(1);
  }
  sram_startup_release();
}

// ---- steps 47-53: rollback, event fiber, rewind, pacer ----

void startup_capture_cold_machine(RunContext& ctx) {
  if (!ctx.cold_machine.empty()) return;
  bool ok = false;
  try {
    ctx.cold_machine.resize(rb_state_size());
    ok = rb_state_checkpoint(ctx.cold_machine.data(), ctx.cold_machine.size()) != 0;
  } catch (const std::bad_alloc&) {}
  if (!ok) {
    ctx.cold_machine.clear();
    std::fprintf(stderr, "[session] could not capture the cold machine; rematch will be refused\n");
  }
}
// Event polling moves to a fiber of its own (see core/exec/event_fiber.h); without one it stays direct.
void startup_event_fiber() {
  runner_set_event_source(frame_loop_event_source());
  runner_event_fiber_setup();
}
void startup_rewind() {
  const RuntimeSettings s = startup_settings_in_effect(g_settings);
  rewind_setup(RewindConfig{s.rewind_enabled != 0, s.rewind_depth, s.rewind_interval});
}
void startup_audio_running() { audio_set_running(!g_ctx->options.turbo); }
// The pacer itself is set up for the target rate at loop entry.
void startup_pacer_init() { runner_host_timing_reset(&g_host_timing); }

void startup_present_trace(RunContext& ctx) {
  const char* p = env_value("GENESIS_PRESENT_TRACE");
  if (!p || !*p) return;
  ctx.present_trace = std::fopen(p, "w");
  if (!ctx.present_trace) std::fprintf(stderr, "[VIDEO] cannot open presentation trace %s: %s\n", p, std::strerror(errno));
  if (ctx.present_trace) std::fputs("guest_tick,present,phase,interpolated,counter,hash\n", ctx.present_trace);
}

void startup_measured_run_start() {
  const RunOptions& o = g_ctx->options;
  if (o.benchmark_frames != 0 || o.measure_frames != 0) stats_run_start();
}

// ---- end of the run ----

void shutdown_benchmark_record() { stats_benchmark_record(*g_ctx); }

int shutdown_run(RunContext& ctx) {
  const RunOptions& o = ctx.options;
  if (ctx.present_trace) std::fclose(ctx.present_trace);
  ctx.present_trace = nullptr;
  stats_presentation_line(ctx);
  state_pending_saves_end();
  state_loads_end();
  sram_flush_check();
  if (o.capture_mode)
    std::fprintf(stderr, "[capture] frames_written=%u present=%dx%d wav=%s last_frame=%u\n", g_present_frames_captured,
                 o.capture_width, o.capture_height, o.capture_wav ? o.capture_wav->c_str() : "none", ctx.frame_count);
  runner_host_timing_dump(&g_host_timing, stderr);
  if (!ctx.window_closed || env_on("GENESIS_HOST_TIMING_DUMP"))
    std::fprintf(stderr, "[session] loop ended: running=%d frame=%u\n", ctx.running ? 1 : 0, ctx.frame_count);
  stats_run_done_line(ctx);
  if (const char* shot = env_value("GENESIS_SCREENSHOT_AT_EXIT"); shot && *shot) present_screenshot(shot);
  rb_probe_summary();
  if (o.frame_limit != 0) std::fprintf(stderr, "[DONE] %u frames completed\n", ctx.frame_count);
  // An assertion the run never reached is no pass.
  const bool unchecked_assertion = input_script_report_unfinished();
  if (o.benchmark_frames != 0 || o.measure_frames != 0) shutdown_benchmark_record();
  if (!ctx.window_closed || env_on("GENESIS_HOST_TIMING_DUMP")) stats_session_lines();
  if (o.coverage_out) stats_exec_coverage_write(o.coverage_out->c_str());
  sram_shutdown();
  if (g_cmd.enabled) cmd_server_close();
  trace_mem_write_stop();
  if (ctx.framelog) std::fclose(ctx.framelog);
  if (ctx.yield_log) std::fclose(ctx.yield_log);
  ctx.framelog = nullptr;
  ctx.yield_log = nullptr;
  runner_set_frame_log(nullptr);
  glue_set_yield_log(nullptr);
  audio_wav_stop();
  stats_flush_host_streams();
  rewind_shutdown();
  evidence_final_write();
  glue_destroy_game_fiber();
  audio_close();
  runner_host_wait_close();
  g_hold_to_load = HoldToLoad{};
  state_hold_overlay_reset();
  runner_event_fiber_shutdown();
  present_reset(&ctx.presenter);
  menu_free(g_overlay.menu);
  g_overlay = OverlayHostContext{};
  startup_release_sdl(ctx);
  replay_end();
  runtime_run_exit_flushes();
  runtime_stop_workers();
  if (ctx.failure || unchecked_assertion) return 2;
  if (ctx.options.replay_report && (g_replay.diverged || !g_replay.diagnosis_completed)) return 2;
  if (o.measure_frames != 0 && ctx.frame_count != o.measure_frames) return 2;
  return 0;
}

// Start-up in its order (the order matters: each step uses what the ones before it set up), the frame loop,
// then shutdown.
int runtime_run(RunContext& ctx, int argc, char** argv) {
  ctx.program_name = argc > 0 && argv[0] ? argv[0] : "trelvane";
  startup_sdl_memory();
  startup_warm_blocks();
  startup_owner_review();
  startup_directories(ctx);
  input_default_bindings();
  startup_parse_command_line(ctx, argc, argv);
  startup_settings_paths(ctx);
  startup_settings_defaults();
  settings_load(ctx.settings_path.c_str());
  startup_choose_rom(ctx);
  startup_rom_dialog(ctx);
  startup_load_rom(ctx);
  startup_apply_recorded_mods(ctx);
  startup_load_input_script(ctx);
  startup_load_symbols(ctx);
  startup_sdl_init(ctx);
  startup_open_controllers();
  startup_widescreen_env();
  startup_create_window(ctx);
  startup_renderer_hints();
  startup_internal_scale(ctx);
  startup_create_renderer(ctx);
  startup_display_layout();
  startup_create_texture(ctx);
  startup_open_audio(ctx);
  startup_build_overlay(ctx);
  startup_reset_machine();
  startup_hd_slots();
  startup_audio_reset();
  startup_audio_bypass_filter();
  startup_engine_workers();
  startup_color_model();
  startup_battery_ram(ctx);
  startup_owner_review_server();
  DebugIni debug = startup_read_debug_ini(ctx);
  startup_interlace_display(ctx, debug);
  startup_target_rate(ctx, debug);
  startup_command_server_port(ctx, debug);
  startup_pacing_mode(ctx, debug);
  startup_mem_write_log(ctx);
  startup_load_state(ctx);
  startup_wav_capture();
  startup_framelog(ctx);
  startup_yield_log(ctx);
  startup_rollback_probe(ctx);
  startup_capture_mods(ctx);
  startup_replay_begin(ctx);
  startup_capture_cold_machine(ctx);
  startup_event_fiber();
  startup_rewind();
  startup_audio_running();
  startup_pacer_init();
  startup_present_trace(ctx);
  startup_measured_run_start();
  runner_frame_loop(&ctx);
  return shutdown_run(ctx);
}

}  // namespace

RuntimeSettings startup_settings_in_effect(const RuntimeSettings& settings) {
  RuntimeSettings s = settings;
  s.window_scale = s.window_scale < 1 ? 1 : (s.window_scale > 8 ? 8 : s.window_scale);
  s.volume = s.volume < 0 ? 0 : (s.volume > 100 ? 100 : s.volume);
  const RewindConfig rewind = rewind_config(s.rewind_enabled, s.rewind_depth, s.rewind_interval);
  s.rewind_enabled = rewind.enabled ? 1 : 0;
  s.rewind_depth = rewind.depth;
  s.rewind_interval = rewind.interval;
  return s;
}

RunContext* runtime_context() { return g_ctx; }

int runtime_main(int argc, char** argv) {
  stats_process_start();
  build_fingerprint_prefetch();
  app_install_machine_hooks();
  RunContext ctx;
  g_ctx = &ctx;
  int code;
  try {
    code = runtime_run(ctx, argc, argv);
  } catch (const StartupStop& stop) {
    runtime_run_exit_flushes();
    runtime_stop_workers();
    code = stop.code;
  }
  rom_image_free(&ctx.rom);
  g_ctx = nullptr;
  return code;
}
