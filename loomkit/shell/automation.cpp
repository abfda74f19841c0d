// The automation script (LNG_SCRIPT): commands that click, type, switch pages, wait, take PNG shots and play.
#include <GL/gl.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/shell/file_write.h"
#include "loomkit/shell/shell_private.h"

namespace {

struct Script {
  char text[2048];
  const char* commands[64];
  int count = 0;
  int next = 0;
  int wait = 0;
  bool play_pending = false;
  bool logging = false;
  bool consumed = false;
  SDL_Event key_up{};  // the release of the last "key:" press, sent at the next step
  bool key_up_pending = false;
  int until_frames = 0;  // frames the current "until:" has waited
  SDL_JoystickID pad = -1;  // the virtual controller of "pad:" presses
  int pad_held = -1;  // its button released at the next step
  int pad_released = -1;  // the button released at this step
};
Script g_script;
std::string g_failure;  // kept across runs until taken

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The script's virtual game controller, attached on first use (SDL's own queue then reports its buttons).
SDL_Joystick* script_pad() {
  if (SDL_GameController* c = SDL_GameControllerFromInstanceID(g_script.pad))
    return SDL_GameControllerGetJoystick(c);
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
  SDL_GameController* c = index < 0 ? nullptr : SDL_GameControllerOpen(index);
  if (!c) {
    std::fprintf(stderr, "[dbg] no virtual controller: %s\n", SDL_GetError());
    return nullptr;
  }
  g_script.pad = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
  return SDL_GameControllerGetJoystick(c);
}

// "pad:" button name (SDL's: a, b, start, dpup...): down now, up at the next step, like "key:". The controller is
// read once per frame, so a button released at this step is pressed again one step later; false until then.
bool script_pad_press(const char* name) {
  const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name);
  if (button == SDL_CONTROLLER_BUTTON_INVALID) {
    std::fprintf(stderr, "[dbg] unknown pad button: %s\n", name);
    return true;
  }
  if (button == g_script.pad_released) return false;
  if (SDL_Joystick* pad = script_pad()) {
    SDL_JoystickSetVirtualButton(pad, button, SDL_PRESSED);
    g_script.pad_held = button;
  }
  return true;
}

void push_mouse(LauncherPlatform* p, float x, float y, int button) {
  const Uint32 wid = SDL_GetWindowID(p->window);
  if (!p->hidden) SDL_WarpMouseInWindow(p->window, static_cast<int>(x * p->pixels_per_unit), static_cast<int>(y * p->pixels_per_unit));
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = wid;
  e.motion.x = static_cast<Sint32>(x * p->pixels_per_unit);
  e.motion.y = static_cast<Sint32>(y * p->pixels_per_unit);
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = wid;
  e.button.button = static_cast<Uint8>(button);
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = static_cast<Sint32>(x * p->pixels_per_unit);
  e.button.y = static_cast<Sint32>(y * p->pixels_per_unit);
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

// "peripheral:" device,image,read-only,path: the row's attach, then its message.
void script_peripheral(LauncherModel* m, const char* args) {
  int device = 0, image = 0, read_only = 0, at = 0;
  if (std::sscanf(args, "%d,%d,%d,%n", &device, &image, &read_only, &at) != 3 || at == 0) return;
  const char* path = args + at;
  PeripheralRequest q{};
  if (!m->host.peripherals || device < 0 || device >= m->host.peripheral_count || (read_only != 0 && read_only != 1) ||
      !launcher_copy_path(q.path, sizeof q.path, path))
    return;
  q.kind = image;
  q.read_only = read_only;
  peripheral_attach(m, device, q);
  const Peripheral& row = static_cast<const Peripheral*>(m->host.peripherals)[device];
  std::fprintf(stderr, "[dbg] peripheral: %s\n", row.error);
}

// The page a "view:" name stands for; false for a name the script does not know.
bool page_by_name(const char* name, const LauncherModel* m, LauncherPage* page) {
  static constexpr struct {
    const char* name;
    LauncherPage page;
  } kPages[] = {{"dashboard", kPageHome},       {"settings", kPageSettings},         {"controller", kPageControllerConfig},
                {"netplay", kPageLobbies},      {"mods", kPageMods},                 {"assist_tools", kPageAssistTools},
                {"credits", kPageCredits},      {"lobby", kPageLobbyRoom},           {"netplay_mode", kPageNetplayMode}};
  for (const auto& p : kPages)
    if (std::strcmp(name, p.name) == 0) {
      *page = p.page;
      return true;
    }
  // Custom Content only when the content area offers it to the script.
  if (std::strcmp(name, "custom_content") != 0 || !launcher_page_viewable(m, kPageCustomContent)) return false;
  *page = kPageCustomContent;
  return true;
}

// "until:" state[,frames]: the script holds, one step a frame, until the model reaches the state: "job" (a job
// runs), "progress" (a job runs and has reported a fraction), "idle" (no job runs and no import is under way).
// Past the frame limit (2000 unless given) the run fails: the message is kept and the window asked to close.
// Returns true to close.
bool script_until(Script& s, const LauncherModel* m, const char* args) {
  const char* comma = std::strchr(args, ',');
  const std::string state = comma ? std::string(args, comma) : std::string(args);
  const int limit = comma ? std::atoi(comma + 1) : 2000;
  bool reached = false;
  if (!m) {
  } else if (state == "job") {
    reached = m->job_running || launch_jobs_running();
  } else if (state == "progress") {
    reached = m->job_running && m->job_progress >= 0.0f;
  } else if (state == "idle") {
    const int importing = m->import_status.state;
    reached = !m->job_running && !launch_jobs_running() && importing != 1 && importing != 4;
  } else {
    g_failure += "unknown until: state " + state + "\n";
    ++s.next;
    return true;
  }
  if (reached) {
    ++s.next;
    s.until_frames = 0;
    return false;
  }
  if (++s.until_frames <= limit) return false;
  g_failure += "until:" + state + " not reached in " + std::to_string(limit) + " frames\n";
  std::fprintf(stderr, "[dbg] until:%s not reached in %d frames\n", state.c_str(), limit);
  s.until_frames = 0;
  ++s.next;
  return true;
}

}  // namespace

std::string launcher_script_take_failure() {
  std::string out;
  out.swap(g_failure);
  return out;
}

bool launcher_script_logging() { return g_script.logging; }
bool launcher_script_consumed() { return g_script.consumed; }
void launcher_script_mark_consumed() { g_script.consumed = true; }
void launcher_script_clear_consumed_mark() { g_script.consumed = false; }
void launcher_script_pass_wait_start() {
  Script& s = g_script;
  if (s.next < s.count && std::strcmp(s.commands[s.next], "netplay:wait-start") == 0) ++s.next;
}

void launcher_script_parse(const char* text) {
  g_script.count = g_script.next = g_script.wait = 0;
  g_script.play_pending = g_script.logging = g_script.consumed = g_script.key_up_pending = false;
  g_script.until_frames = 0;
  // The virtual controller stays attached for the next script (one per process); a button still down is let go.
  if (g_script.pad_held >= 0)
    if (SDL_GameController* c = SDL_GameControllerFromInstanceID(g_script.pad))
      SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(c), g_script.pad_held, SDL_RELEASED);
  g_script.pad_held = g_script.pad_released = -1;
  if (!text || !*text) return;
  const size_t length = static_cast<size_t>(std::snprintf(g_script.text, sizeof g_script.text, "%s", text));
  // A command cut by the end of the copy is never run (a cut "shot:" would write another file).
  if (length >= sizeof g_script.text) {
    char* last = std::strrchr(g_script.text, ';');
    *(last ? last : g_script.text) = '\0';
    std::fprintf(stderr,
                 "[dbg] script: %zu characters, at most %zu: the command cut there and those after it are dropped\n",
                 length, sizeof g_script.text - 1);
  }
  char* save = nullptr;
  for (char* tok = strtok_r(g_script.text, ";", &save); tok && g_script.count < 64; tok = strtok_r(nullptr, ";", &save)) {
    while (*tok == ' ') ++tok;
    if (*tok) g_script.commands[g_script.count++] = tok;
  }
  if (g_script.count > 0) {
    g_script.logging = true;
    std::fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
  }
}

int launcher_script_command_count() { return g_script.count; }
const char* launcher_script_command(int i) { return i >= 0 && i < g_script.count ? g_script.commands[i] : nullptr; }

bool launcher_script_screenshot(const char* path, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = rgba[(static_cast<size_t>(height - 1 - y) * width + x) * 4 + c];
  // Encoded in memory, then put in place whole: a failed write keeps the file that was there.
  std::string png;
  const auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  const bool ok = stbi_write_png_to_func(append, &png, width, height, 3, rgb.data(), width * 3) != 0 &&
                  launcher_write_file_atomic(path, png.data(), png.size());
  if (ok) std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  else std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
  return ok;
}

// The key goes down now and up at the next script step: a press and release in one frame never shows as a
// press to the UI library, which reads the key's state once per frame.
void launcher_script_key(LauncherPlatform* p, SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(p->window);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  g_script.key_up = e;
  g_script.key_up_pending = true;
}

namespace {

// What a verb asks of the step: go on, run the same command again at the next step, or end the script (true).
enum class Verb { kDone, kAgain, kEnd };
using VerbFn = Verb (*)(Script& s, LauncherPlatform* p, LauncherModel* m, const char* args);

Verb verb_view(Script&, LauncherPlatform*, LauncherModel* m, const char* args) {
  LauncherPage page = kPageHome;
  if (!page_by_name(args, m, &page)) return Verb::kDone;
  // On a host with netplay the lobby flow takes its pages and the way back Home.
  const LauncherNetplayHooks* net = launcher_netplay_hooks();
  if (!(net && net->view && net->view(m, page))) launcher_set_page(m, page);
  return Verb::kDone;
}

Verb verb_wait_ready(Script&, LauncherPlatform*, LauncherModel* m, const char*) {
  const int importing = m->import_status.state;
  return m->job_running || importing == 1 || importing == 4 ? Verb::kAgain : Verb::kDone;
}

Verb verb_disc(Script&, LauncherPlatform*, LauncherModel* m, const char* args) {
  disc_set_select(m, std::atoi(args));
  return Verb::kDone;
}

Verb verb_capture_hotkey(Script&, LauncherPlatform*, LauncherModel* m, const char* args) {
  const int n = std::atoi(args);
  if (n >= 0 && n <= 20) {
    m->hotkey_index = n;
    m->hotkey_capture = true;
  }
  return Verb::kDone;
}

Verb verb_play(Script& s, LauncherPlatform*, LauncherModel* m, const char*) {
  if (!launcher_request_play(m)) {
    std::fprintf(stderr, "[dbg] Play refused by the normal launch gate\n");
    return Verb::kEnd;
  }
  if (m->outcome != kOutcomePlay) s.play_pending = true;
  std::fprintf(stderr, "[dbg] Play requested through the normal button action\n");
  return Verb::kDone;
}

Verb verb_netplay(Script&, LauncherPlatform*, LauncherModel* m, const char* args) {
  const LauncherNetplayHooks* net = launcher_netplay_hooks();
  const int answer = net && net->script ? net->script(m, args) : -1;
  if (answer == 0) return Verb::kAgain;  // not yet: the same command runs again at the next step
  if (answer > 0) return Verb::kDone;
  std::fprintf(stderr, "[dbg] netplay command refused: %s\n", args);
  return Verb::kEnd;
}

// A model field held to 0..limit.
template <int32_t LauncherModel::*field, int limit>
Verb verb_clamped(Script&, LauncherPlatform*, LauncherModel* m, const char* args) {
  const int n = std::atoi(args);
  m->*field = n < 0 ? 0 : (n > limit ? limit : n);
  return Verb::kDone;
}

Verb verb_start(Script&, LauncherPlatform*, LauncherModel* m, const char* args) {
  start_entry_choose(m, std::atoi(args));
  return Verb::kDone;
}

// "padbutton:" and "padaxis:" events of controller 42, straight into SDL's queue.
Verb verb_pad_button(Script&, LauncherPlatform*, LauncherModel*, const char* args) {
  const int n = std::atoi(args);
  if (n < 0 || n > 31) return Verb::kDone;
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = 42;
  e.cbutton.button = static_cast<Uint8>(n);
  e.cbutton.state = SDL_PRESSED;
  SDL_PushEvent(&e);
  e.type = SDL_CONTROLLERBUTTONUP;
  e.cbutton.state = SDL_RELEASED;
  SDL_PushEvent(&e);
  return Verb::kDone;
}

Verb verb_pad_axis(Script&, LauncherPlatform*, LauncherModel*, const char* args) {
  int axis = 0, value = 0;
  if (std::sscanf(args, "%d,%d", &axis, &value) == 2 && axis >= 0 && axis <= 5 && value >= -32768 && value <= 32767) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = 42;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    SDL_PushEvent(&e);
  }
  return Verb::kDone;
}

Verb verb_size(Script&, LauncherPlatform* p, LauncherModel*, const char* args) {
  int w = 0, h = 0;
  if (std::sscanf(args, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
    SDL_SetWindowSize(p->window, w, h);
    launcher_display_scale(p);
  }
  return Verb::kDone;
}

Verb verb_click(Script&, LauncherPlatform* p, LauncherModel*, const char* args) {
  float x = 0, y = 0;
  int button = 1;
  const int n = std::sscanf(args, "%f,%f,%d", &x, &y, &button);
  if (n >= 2 && button >= 1 && button <= 5) push_mouse(p, x, y, button);
  return Verb::kDone;
}

Verb verb_key(Script&, LauncherPlatform* p, LauncherModel*, const char* name) {
  const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (key == SDLK_UNKNOWN) std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
  else launcher_script_key(p, key);
  return Verb::kDone;
}

Verb verb_pad(Script&, LauncherPlatform*, LauncherModel*, const char* name) {
  return script_pad_press(name) ? Verb::kDone : Verb::kAgain;  // again at the next step
}

Verb verb_text(Script&, LauncherPlatform* p, LauncherModel*, const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(p->window);
  std::snprintf(e.text.text, sizeof e.text.text, "%.31s", text);
  SDL_PushEvent(&e);
  return Verb::kDone;
}

Verb verb_wait(Script& s, LauncherPlatform*, LauncherModel*, const char* args) {
  s.wait = std::atoi(args);
  return Verb::kDone;
}

Verb verb_shot(Script&, LauncherPlatform* p, LauncherModel*, const char* path) {
  launcher_script_screenshot(path, p->drawable_width, p->drawable_height);
  return Verb::kDone;
}

Verb verb_quit(Script&, LauncherPlatform*, LauncherModel*, const char*) { return Verb::kEnd; }

Verb verb_peripheral(Script&, LauncherPlatform*, LauncherModel* m, const char* args) {
  script_peripheral(m, args);
  return Verb::kDone;
}

// The shell's verbs: a prefix (or, ending in no colon, the whole command), what it does, and whether it also runs
// while a job holds the model (window verbs only). The areas' verbs go to their hooks.
struct VerbEntry {
  const char* prefix;
  VerbFn run;
  bool windowless;
};
constexpr VerbEntry kVerbs[] = {
    {"view:", verb_view, false},
    {"wait-ready", verb_wait_ready, false},
    {"disc:", verb_disc, false},
    {"caphk:", verb_capture_hotkey, false},
    {"play", verb_play, false},
    {"netplay:", verb_netplay, false},
    {"player:", verb_clamped<&LauncherModel::config_player, 7>, false},
    {"tab:", verb_clamped<&LauncherModel::player_tab, 7>, false},
    {"cardtab:", verb_clamped<&LauncherModel::selected_card_tab, 1>, false},
    {"start:", verb_start, false},
    {"padbutton:", verb_pad_button, false},
    {"padaxis:", verb_pad_axis, false},
    {"size:", verb_size, true},
    {"click:", verb_click, true},
    {"key:", verb_key, true},
    {"pad:", verb_pad, true},
    {"text:", verb_text, true},
    {"wait:", verb_wait, true},
    {"shot:", verb_shot, true},
    {"quit", verb_quit, true},
    {"peripheral:", verb_peripheral, false},
};

// The entry of the command: its prefix for verbs with arguments, the whole command for the others.
const VerbEntry* verb_of(const char* c) {
  for (const VerbEntry& v : kVerbs) {
    const size_t n = std::strlen(v.prefix);
    const bool with_args = v.prefix[n - 1] == ':';
    if (with_args ? std::strncmp(c, v.prefix, n) == 0 : std::strcmp(c, v.prefix) == 0) return &v;
  }
  return nullptr;
}

// A command of the areas (true: one of them took it).
bool area_verb(LauncherModel* m, const char* c) {
  const LauncherInputHooks* in = launcher_input_hooks();
  const LauncherContentHooks* content = launcher_content_hooks();
  return (in && in->script && in->script(m, c)) || (content && content->script && content->script(m, c));
}

}  // namespace

bool launcher_script_step(LauncherPlatform* p, LauncherModel* m, const LauncherModel* seen) {
  Script& s = g_script;
  if (s.key_up_pending) {
    s.key_up_pending = false;
    SDL_PushEvent(&s.key_up);
  }
  s.pad_released = s.pad_held;
  if (s.pad_held >= 0) {
    if (SDL_GameController* c = SDL_GameControllerFromInstanceID(s.pad))
      SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(c), s.pad_held, SDL_RELEASED);
    s.pad_held = -1;
  }
  if (s.count == 0) return false;
  if (m && m->outcome != kOutcomeNone) return false;
  if (s.play_pending) {
    if (m && m->play_request == kPlayIdle && m->outcome == kOutcomeNone) {
      s.play_pending = false;
      std::fprintf(stderr, "[dbg] Play preparation refused: %s\n", m->status_line);
      return true;
    }
    return false;
  }
  if (s.wait > 0) {
    --s.wait;
    return false;
  }
  if (s.next >= s.count) return true;
  const char* c = s.commands[s.next];
  if (starts(c, "until:")) return script_until(s, m ? m : seen, c + 6);
  const VerbEntry* verb = verb_of(c);
  if (!m && !(verb && verb->windowless)) return false;
  ++s.next;
  if (verb) {
    switch (verb->run(s, p, m, c + std::strlen(verb->prefix))) {
      case Verb::kDone: return false;
      case Verb::kAgain: --s.next; return false;
      case Verb::kEnd: return true;
    }
  }
  if (!area_verb(m, c)) std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
  return false;
}
