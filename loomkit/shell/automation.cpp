// The automation script (LNG_SCRIPT): commands that click, type, switch pages, wait, take PNG shots and play.
#include <GL/gl.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/netplay/lobby.h"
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
  const ContentImporterOps* importer = m->host.content_importer;
  if (std::strcmp(name, "custom_content") != 0 || !importer || !importer->start || !importer->submit_review) return false;
  *page = kPageCustomContent;
  return true;
}

// "content-import:" name|path|title: the Custom Content page, when offered, and the importer's start.
void script_content_import(LauncherModel* m, const char* args) {
  const char* bar1 = std::strchr(args, '|');
  const char* bar2 = bar1 ? std::strchr(bar1 + 1, '|') : nullptr;
  if (!bar2) return;
  const std::string name(args, bar1), path(bar1 + 1, bar2);
  const ContentImporterOps* ops = m->host.content_importer;
  if (ops && ops->start && ops->submit_review) launcher_set_page(m, kPageCustomContent);
  content_import_start(m, name.c_str(), path.c_str(), bar2 + 1);
}

// The guided save import's steps ("import-save-" followed by the verb); false for an unknown verb.
bool script_save_step(LauncherModel* m, const char* verb) {
  const int slot = m->current_source;
  if (starts(verb, "source:")) {
    const GameSourceOps* sources = m->host.game_source_ops;
    const int count = sources && sources->count ? sources->count(sources->user) : 0;
    const int n = std::atoi(verb + 7);
    if (count >= 1 && count <= 8 && n >= 0 && n < count && !m->save_preview_busy) m->current_source = n;
    else std::fprintf(stderr, "[dbg] Save source selection refused\n");
  } else if (starts(verb, "file:")) {
    if (!native_save_choose_entry(m, slot, std::atoi(verb + 5)))
      std::fprintf(stderr, "[dbg] Save file selection refused\n");
  } else if (std::strcmp(verb, "review") == 0) {
    if (!native_save_use_current(m, slot)) std::fprintf(stderr, "[dbg] Save import review refused\n");
  } else if (std::strcmp(verb, "confirm") == 0) {
    if (!native_save_use_current(m, slot) || !native_save_confirm(m, slot))
      std::fprintf(stderr, "[dbg] Save import confirmation refused\n");
  } else if (std::strcmp(verb, "cancel") == 0) {
    m->save_preview_busy = false;
  } else {
    return false;
  }
  return true;
}

// "peripheral:" device,image,read-only,path: the row's attach, then its message.
void script_peripheral(LauncherModel* m, const char* args) {
  int device = 0, image = 0, read_only = 0, at = 0;
  if (std::sscanf(args, "%d,%d,%d,%n", &device, &image, &read_only, &at) != 3 || at == 0) return;
  const char* path = args + at;
  PeripheralRequest q{};
  if (!m->host.peripherals || device < 0 || device >= m->host.peripheral_count || (read_only != 0 && read_only != 1) ||
      std::strlen(path) >= sizeof q.path)
    return;
  q.kind = image;
  q.read_only = read_only;
  std::snprintf(q.path, sizeof q.path, "%s", path);
  peripheral_attach(m, device, q);
  const Peripheral& row = static_cast<const Peripheral*>(m->host.peripherals)[device];
  std::fprintf(stderr, "[dbg] peripheral: %s\n", row.error);
}

// The Mods page's selected feature, as the host describes it now.
bool selected_feature(const LauncherModel* m, ModFeatureInfo* f) {
  const ModHostOps* ops = m->mods;
  *f = ModFeatureInfo{};
  if (!ops || !ops->feature_info || !ops->feature_info(ops->user, m->mods_selected_feature, f)) return false;
  f->id[sizeof f->id - 1] = f->package_id[sizeof f->package_id - 1] = '\0';
  return true;
}

// "name:value" split at the first colon; false without one.
bool split_pair(const char* args, std::string* name, std::string* value) {
  const char* colon = std::strchr(args, ':');
  if (!colon) return false;
  name->assign(args, colon);
  *value = colon + 1;
  return true;
}

// "mod-option:" name:value on the selected feature.
void script_mod_option(LauncherModel* m, const char* args) {
  const ModHostOps* ops = m->mods;
  std::string name, value;
  ModFeatureInfo f;
  if (!split_pair(args, &name, &value) || name.size() >= 96 || !ops || !ops->feature_set_setting ||
      !selected_feature(m, &f))
    return;
  if (!ops->feature_set_setting(ops->user, f.package_id, f.id, name.c_str(), value.c_str()))
    std::fprintf(stderr, "Launcher script: mod option rejected: %s\n", name.c_str());
}

// "resource-import:" resource:path: a content import of one of the selected feature's resources.
void script_resource_import(LauncherModel* m, const char* args) {
  const ModHostOps* ops = m->mods;
  std::string resource, path;
  ModFeatureInfo f;
  if (!split_pair(args, &resource, &path) || !ops || !ops->content_import || !ops->resource_count ||
      !ops->resource_info || !selected_feature(m, &f))
    return;
  const int count = ops->resource_count(ops->user, f.package_id, f.id);
  for (int i = 0; i < count; ++i) {
    ModResource r{};
    if (!ops->resource_info(ops->user, f.package_id, f.id, i, &r)) continue;
    r.id[sizeof r.id - 1] = '\0';
    if (resource == r.id) {
      start_content_import_job(m, f.package_id, f.id, r.id, path.c_str());
      return;
    }
  }
}

// "capassist:" row,mode: a mode of 0 captures the row's key, any other its controller input.
void script_capture_assist(LauncherModel* m, const char* args) {
  int row = -1, mode = 0;
  if (std::sscanf(args, "%d,%d", &row, &mode) < 1 || row < 0) return;
  const bool key_held =
      m->host.assist_capture || (row < 32 && (static_cast<uint32_t>(m->host.assist_capture_mask) >> row & 1u));
  if (mode == 0 && key_held) return;
  shortcut_row_capture_begin(m, row, mode != 0);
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
  g_script.pad = g_script.pad_held = g_script.pad_released = -1;
  if (!text || !*text) return;
  std::snprintf(g_script.text, sizeof g_script.text, "%s", text);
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
  const bool ok = stbi_write_png(path, width, height, 3, rgb.data(), width * 3) != 0;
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
  const bool windowless = starts(c, "size:") || starts(c, "click:") || starts(c, "key:") || starts(c, "pad:") ||
                          starts(c, "text:") || starts(c, "wait:") || starts(c, "shot:") || std::strcmp(c, "quit") == 0;
  if (!m && !windowless) return false;
  ++s.next;
  if (starts(c, "view:")) {
    LauncherPage page = kPageHome;
    const bool known = page_by_name(c + 5, m, &page);
    const bool netplay_page = page == kPageLobbies || page == kPageLobbyRoom || page == kPageNetplayMode;
    if (!known) {
    } else if (lobby_api(m) && netplay_page) {
      lobby_open_page(m, page);
    } else if (lobby_api(m) && page == kPageHome) {
      lobby_leave_flow(m);
    } else {
      launcher_set_page(m, page);
    }
  } else if (std::strcmp(c, "wait-ready") == 0) {
    const int importing = m->import_status.state;
    if (m->job_running || importing == 1 || importing == 4) --s.next;  // asked again at the next step
  } else if (starts(c, "dlc:")) {
    dlc_import_start(m, c + 4);
  } else if (starts(c, "media:")) {
    if (m->host.system_files) start_disc_prepare_job(m, c + 6);
  } else if (starts(c, "disc:")) {
    disc_set_select(m, std::atoi(c + 5));
  } else if (starts(c, "caphk:")) {
    const int n = std::atoi(c + 6);
    if (n >= 0 && n <= 20) {
      m->hotkey_index = n;
      m->hotkey_capture = true;
    }
  } else if (starts(c, "content-import:")) {
    script_content_import(m, c + 15);
  } else if (std::strcmp(c, "content-submit") == 0) {
    content_import_submit_review(m);
  } else if (std::strcmp(c, "content-cancel") == 0) {
    content_import_cancel(m);
  } else if (starts(c, "import-save-") && script_save_step(m, c + 12)) {
    // One step of the guided save import.
  } else if (std::strcmp(c, "play") == 0) {
    if (launcher_request_play(m)) {
      if (m->outcome != kOutcomePlay) s.play_pending = true;
      std::fprintf(stderr, "[dbg] Play requested through the normal button action\n");
    } else {
      std::fprintf(stderr, "[dbg] Play refused by the normal launch gate\n");
      return true;
    }
  } else if (starts(c, "netplay:")) {
    const int answer = netplay_script_hook(m, c + 8);
    if (answer == 0) --s.next;  // not yet: the same command runs again at the next step
    if (answer < 0) {
      std::fprintf(stderr, "[dbg] netplay command refused: %s\n", c + 8);
      return true;
    }
  } else if (starts(c, "player:")) {
    const int n = std::atoi(c + 7);
    m->config_player = n < 0 ? 0 : (n > 7 ? 7 : n);
  } else if (starts(c, "tab:")) {
    const int n = std::atoi(c + 4);
    m->player_tab = n < 0 ? 0 : (n > 7 ? 7 : n);
  } else if (starts(c, "cardtab:")) {
    const int n = std::atoi(c + 8);
    m->selected_card_tab = n < 0 ? 0 : (n > 1 ? 1 : n);
  } else if (starts(c, "start:")) {
    start_entry_choose(m, std::atoi(c + 6));
  } else if (starts(c, "padbutton:")) {
    const int n = std::atoi(c + 10);
    if (n >= 0 && n <= 31) {
      SDL_Event e{};
      e.type = SDL_CONTROLLERBUTTONDOWN;
      e.cbutton.which = 42;
      e.cbutton.button = static_cast<Uint8>(n);
      e.cbutton.state = SDL_PRESSED;
      SDL_PushEvent(&e);
      e.type = SDL_CONTROLLERBUTTONUP;
      e.cbutton.state = SDL_RELEASED;
      SDL_PushEvent(&e);
    }
  } else if (starts(c, "padaxis:")) {
    int axis = 0, value = 0;
    if (std::sscanf(c + 8, "%d,%d", &axis, &value) == 2 && axis >= 0 && axis <= 5 && value >= -32768 && value <= 32767) {
      SDL_Event e{};
      e.type = SDL_CONTROLLERAXISMOTION;
      e.caxis.which = 42;
      e.caxis.axis = static_cast<Uint8>(axis);
      e.caxis.value = static_cast<Sint16>(value);
      SDL_PushEvent(&e);
    }
  } else if (starts(c, "size:")) {
    int w = 0, h = 0;
    if (std::sscanf(c + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
      SDL_SetWindowSize(p->window, w, h);
      launcher_display_scale(p);
    }
  } else if (starts(c, "click:")) {
    float x = 0, y = 0;
    int button = 1;
    const int n = std::sscanf(c + 6, "%f,%f,%d", &x, &y, &button);
    if (n >= 2 && button >= 1 && button <= 5) push_mouse(p, x, y, button);
  } else if (starts(c, "key:")) {
    const char* name = c + 4;
    const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    else launcher_script_key(p, key);
  } else if (starts(c, "pad:")) {
    if (!script_pad_press(c + 4)) --s.next;  // again at the next step
  } else if (starts(c, "text:")) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(p->window);
    std::snprintf(e.text.text, sizeof e.text.text, "%.31s", c + 5);
    SDL_PushEvent(&e);
  } else if (starts(c, "wait:")) {
    s.wait = std::atoi(c + 5);
  } else if (starts(c, "shot:")) {
    launcher_script_screenshot(c + 5, p->drawable_width, p->drawable_height);
  } else if (std::strcmp(c, "quit") == 0) {
    return true;
  } else if ((starts(c, "capbtn:") || starts(c, "cappad:")) && launcher_input_hooks() &&
             launcher_input_hooks()->script && launcher_input_hooks()->script(m, c)) {
    // Handled by the input area.
  } else if (starts(c, "import-save:")) {
    const bool asked = m->save_import_state == 1;
    script_import_save(m, c + 12);
    if (m->host.native_save_ops && (asked || m->save_import_state != 1))
      std::fprintf(stderr, "[dbg] Save preview refused\n");
  } else if (starts(c, "peripheral:")) {
    script_peripheral(m, c + 11);
  } else if (starts(c, "mod-select:")) {
    m->mods_selected_feature = std::atoi(c + 11);
  } else if (starts(c, "mod-option:")) {
    script_mod_option(m, c + 11);
  } else if (starts(c, "resource-import:")) {
    script_resource_import(m, c + 16);
  } else if (starts(c, "capassist:")) {
    script_capture_assist(m, c + 10);
  } else if (starts(c, "capbtn:") || starts(c, "cappad:")) {
    // Without the input area's hooks there is no capture to start.
  } else {
    std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
  }
  return false;
}
