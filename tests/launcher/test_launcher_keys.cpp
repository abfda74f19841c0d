// The launcher window driven without a mouse, through the runtime's hand-off under a real (Xvfb) display: from
// start to "Browse For ROM", the cartridge chosen in a subfolder in the built-in browser, a setting changed and
// PLAY, once with key events only and once with a game controller's buttons only; folders typed and fields entered
// by Tab in the built-in browser; a Return held down there; the first arrow of a fresh launcher, also under a pointer
// resting over it; Return in the keyboard profile dialogs' name field; the pad's B as Esc; changes made where they
// cannot be kept, said on screen as they are made.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/launcher.h"
#include "host/settings.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/failed_writes.h"
#include "loomkit/content/content.h"
#include "loomkit/input/input.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"
#include "support/run_process.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

// One step of a route, named after what the user means; each input device spells it its own way.
enum Move { kUp, kDown, kActivate, kBack, kToPlay };

struct Device {
  const char* name;
  const char* verbs[5];  // script commands for the moves above
};
const Device kKeyboard{"keyboard", {"key:Up", "key:Down", "key:Return", "key:Escape", "key:Backspace"}};
const Device kPad{"pad", {"pad:dpup", "pad:dpdown", "pad:a", "pad:b", "pad:start"}};

// Home at its first size, nothing chosen yet; the cursor starts on PLAY. The cartridge is in a subfolder of the
// folder the browser opens in, beside an empty one.
const std::vector<Move> kToTheCartridge = {
    kUp,        // Browse For ROM (or its built-in twin), in the game panel beside the players' panels
    kActivate,  // the built-in browser, its file field taking the typing
    kBack,      // the field is left
    kBack,      // nothing else to leave: the browser closes, the cursor is back on the browse button
    kActivate,  // the browser again
    kUp,        // the entries list, one box of its own
    kActivate,  // into it: "[Folder] empty"
    kActivate,  // into that folder; nothing in it, so the cursor is on "Up"
    kActivate,  // back up
    kDown,      // the entries list
    kActivate,  // into it: "[Folder] empty"
    kDown,      // "[Folder] sub"
    kActivate,  // into that folder, the cursor on its first entry: game.bin
    kActivate,  // chosen
};
// The file taken: by keys, Return in the file field; by pad, the chosen entry pressed again. The ROM is selected
// and verified; the cursor is back on the browse button.
const std::vector<Move> kKeysAccept = {
    kBack,      // back out to the box
    kDown,      // the file field
    kActivate,  // editing it
    kActivate,  // Return
};
const std::vector<Move> kPadAccept = {kActivate};
// Up climbs to Settings and stays there: Configure, the input combo, 3-Button, the Player 1 tab, Settings (one
// more step from "Browse For ROM (built-in)", which shows once the desktop picker failed in this process).
const std::vector<Move> kToLinearFiltering = {
    kUp, kUp, kUp, kUp, kUp, kUp, kUp,
    kActivate,            // the Settings page; the cursor stays on its top-right button
    kDown, kDown, kDown,  // Sample rate, Volume -, Linear filtering
};

// The test's folder: roms/ with the cartridge in roms/sub, an empty folder and another file; the browser opens in the
// ROM folder.
class LauncherKeysFolder : public LauncherWindowTest {
 protected:
  // The shots go to each test's own folder.
  static void SetUpTestSuite() { suite_setup(fs::temp_directory_path().string()); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    const std::string made = make_temp_dir("lmk_keys");
    ASSERT_FALSE(made.empty());
    dir_ = made;
    fs::create_directories(dir_ / "roms" / "sub");
    fs::create_directories(dir_ / "roms" / "empty");
    fs::copy_file(TRELVANE_CART, dir_ / "roms" / "sub" / "game.bin");
    write_file_bytes((dir_ / "roms" / "other.bin").string(), std::vector<uint8_t>(4096, 0x5A));
    // The hand-off looks for its assets beside the running program, here the test's folder.
    const fs::path beside = fs::path(TRELVANE_BINARY_DIR) / "tests" / "assets";
    std::error_code ec;
    if (!fs::exists(beside)) fs::create_directory_symlink(fs::path(TRELVANE_BINARY_DIR) / "assets", beside, ec);
    // The browser opens in the ROM folder with this one already in its file field.
    setenv("RECOMP_DISC_HINT", (dir_ / "roms" / "other.bin").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("RECOMP_DISC_HINT");
    unsetenv("LNG_SCRIPT");
    LauncherWindowTest::TearDown();
    if (!HasFailure()) fs::remove_all(dir_);
    else std::fprintf(stderr, "kept for inspection: %s\n", dir_.c_str());
  }
  static uint32_t cart_crc() {
    const std::string data = read_file_text(TRELVANE_CART);
    return hash_crc32(data.data(), data.size());
  }
  // settle: frames after each arrow. Arrows may follow each other frame after frame (a key's release and its next
  // press share a frame); an action that opens or closes a window always gets two frames to settle.
  static void add(std::string* script, const Device& d, const std::vector<Move>& moves, int settle) {
    for (Move m : moves) {
      *script += std::string(";") + d.verbs[m];
      const int frames = m == kActivate || m == kBack ? 2 : settle;
      if (frames) *script += ";wait:" + std::to_string(frames);
    }
  }
  std::string shot(const std::string& name) const { return ";shot:" + (dir_ / name).string(); }
  fs::path dir_;
};

class LauncherKeys : public LauncherKeysFolder, public ::testing::WithParamInterface<const Device*> {};

// Every move is counted in frames, none waits on the clock. A route that goes astray ends with "quit" instead of
// PLAY.
TEST_P(LauncherKeys, BrowseChooseChangeAndPlayWithoutAMouse) {
  const Device& d = *GetParam();
  const std::string ini = (dir_ / "settings.ini").string();
  settings_defaults();
  ASSERT_EQ(settings_save(ini.c_str()), 1);
  std::string script = "wait:5";
  add(&script, d, kToTheCartridge, 2);
  add(&script, d, &d == &kKeyboard ? kKeysAccept : kPadAccept, 2);
  script += shot("chosen.png");
  add(&script, d, kToLinearFiltering, 0);
  add(&script, d, {kBack}, 0);  // Esc (B) with nothing to leave or close keeps the cursor where it is
  add(&script, d, {kActivate}, 0);
  script += shot("changed.png");
  add(&script, d, {kToPlay, kActivate}, 2);
  script += ";wait:30;quit";
  setenv("LNG_SCRIPT", script.c_str(), 1);
  std::string chosen;
  const int rc = settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(),
                                       (dir_ / "rom-Zorbelin.cfg").c_str());
  ASSERT_EQ(rc, 0) << "the route did not reach PLAY; see the shots in " << dir_ << " (script " << script << ")";
  EXPECT_EQ(chosen, (dir_ / "roms" / "sub" / "game.bin").string());
  const std::string written = read_file_text(ini);
  EXPECT_NE(written.find("linear_filter = 1\n"), std::string::npos) << written;
  EXPECT_NE(written.find("volume = 100\n"), std::string::npos) << "no other setting moved\n" << written;
}

// Keys only, in the built-in browser: a folder typed in the File field opens, the field left empty with the
// keyboard's focus; a field entered by Tab has its text selected, also the Folder field entered again after its
// Return, so what is typed replaces it; a folder that is not there is said with its full path. Every refusal the
// browser shows is recorded frame by frame.
TEST_F(LauncherKeysFolder, TypedFoldersOpenAndTabSelectsTheField) {
  const std::string ini = (dir_ / "settings.ini").string();
  settings_defaults();
  ASSERT_EQ(settings_save(ini.c_str()), 1);
  const std::string roms = (dir_ / "roms").string();
  std::string script = "wait:5;key:Up;wait:2;key:Return;wait:3";           // the browser, in roms/, other.bin selected
  script += ";text:sub;wait:2;key:Return;wait:3" + shot("typed_folder.png");  // the folder typed as the file: opened
  script += ";text:nothing.bin;wait:2;key:Return;wait:3";                   // the File field takes the name
  script += ";key:Tab;wait:2;text:..;wait:2;key:Return;wait:3";             // the Folder field, all selected: roms/
  script += ";key:Tab;wait:2;text:x;wait:2;key:Return;wait:3" + shot("missing_folder.png");  // again: roms/x
  script += ";key:Tab;wait:2;text:sub;wait:2;key:Return;wait:3";            // again: roms/sub
  script += ";key:Tab;wait:2;key:Tab;wait:2;text:game.bin;wait:2;key:Return;wait:3";  // the File field: taken
  script += ";key:Backspace;wait:2;key:Return;wait:30;quit";               // PLAY
  struct Seen {
    std::vector<std::string> refusals;
    static void hook(void* user, LauncherModel*, LauncherPlatform*, int phase) {
      auto* seen = static_cast<Seen*>(user);
      const std::string now = picker_builtin_status();
      if (phase == 0 && !now.empty() && (seen->refusals.empty() || seen->refusals.back() != now))
        seen->refusals.push_back(now);
    }
  } seen;
  launcher_set_frame_hook(Seen::hook, &seen);
  setenv("LNG_SCRIPT", script.c_str(), 1);
  std::string chosen;
  const int rc = settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(),
                                       (dir_ / "rom-Zorbelin.cfg").c_str());
  launcher_set_frame_hook(nullptr, nullptr);
  ASSERT_EQ(seen.refusals.size(), 2u) << ::testing::PrintToString(seen.refusals);
  EXPECT_EQ(seen.refusals[0].substr(0, seen.refusals[0].find('\n')), "No such file: " + roms + "/sub/nothing.bin");
  EXPECT_EQ(seen.refusals[1], "No such folder: " + roms + "/x\nThat folder does not exist or cannot be opened.");
  EXPECT_EQ(rc, 0) << "the route did not reach PLAY; see the shots in " << dir_;
  EXPECT_EQ(chosen, roms + "/sub/game.bin");
}

// Keys through the X server into the launcher window of this process, which is given the keyboard first (xdotool:
// "key", "keydown" or "keyup" and the keys' names).
bool x_keys(const std::vector<std::string>& command) {
  std::vector<std::string> args = {"search", "--pid", std::to_string(getpid()), "--name", ".", "windowfocus",
                                   "--sync", "%1"};
  args.insert(args.end(), command.begin(), command.end());
  return run_process("/usr/bin/xdotool", args, {}).exit_code == 0;
}

// Key events (not the keyboard's repeats) that reached SDL's queue while counted.
int g_key_events = 0;
int count_key_event(void*, SDL_Event* e) {
  if ((e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) && !e->key.repeat) ++g_key_events;
  return 1;
}

// Typed text, as the script's "text:" sends it.
void push_text(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
  SDL_PushEvent(&e);
}

void push_return(Uint32 type, bool repeat) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.sym = SDLK_RETURN;
  e.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  SDL_PushEvent(&e);
}

// How Return is held down, and where.
struct Hold {
  const char* what;
  int frames;               // frames it stays down after the one that reads its press; 0: until the keyboard
                            // repeated it twice
  float slow = 0;           // the frame after the press counts this many seconds
  bool sdl_repeat = false;  // the press and a repeat of it reach the launcher in one frame
  bool on_browse = false;   // on "Browse For ROM" (else in the File field, which holds a folder's name)
};

// Drives the launcher from its frame hook, one step at a time after the frames each step waits for; the run is
// ended (a failure said) when it has not reached PLAY 100 frames after its last step, or 3000 in all.
struct Driver {
  struct Step {
    std::function<void(LauncherModel*, LauncherPlatform*)> act;
    int settle;  // frames before the next step
    std::function<bool()> until = nullptr;  // when given, the step is done once it holds (checked each frame)
  };
  // A step that sends keys through the X server (x_keys) and is done once their events have reached the window:
  // the server may hand them over frames after xdotool has ended, on a busy machine.
  static Step x_step(std::vector<std::string> command, int settle) {
    const auto awaited = std::make_shared<int>(0);
    const int per_key = command.front() == "key" ? 2 : 1;  // "key" is a press and a release
    return {[command, awaited, per_key](LauncherModel*, LauncherPlatform*) {
              SDL_DelEventWatch(count_key_event, nullptr);
              SDL_AddEventWatch(count_key_event, nullptr);
              *awaited = g_key_events + per_key * static_cast<int>(command.size() - 1);
              x_keys(command);
            },
            settle, [awaited] { return g_key_events >= *awaited; }};
  }
  std::vector<Step> steps;
  size_t next = 0;
  int frame = 0, wait = 0, after = 0;
  bool acted = false;
  std::string failure;
  std::function<void(LauncherModel*)> every_frame = nullptr;  // before drawing

  static void hook(void* user, LauncherModel* m, LauncherPlatform* p, int phase) {
    auto* d = static_cast<Driver*>(user);
    if (phase == 0 && d->every_frame) d->every_frame(m);
    if (phase != 1) return;
    if (++d->frame > 3000 || (d->next == d->steps.size() && ++d->after > 100)) {
      d->failure = "no PLAY, at step " + std::to_string(d->next);
      m->outcome = kOutcomeQuit;
      return;
    }
    if (d->wait > 0) {
      --d->wait;
      return;
    }
    if (d->next >= d->steps.size()) return;
    Step& s = d->steps[d->next];
    if (!d->acted) {
      s.act(m, p);
      d->acted = true;
    }
    if (s.until && !s.until()) return;
    d->wait = s.settle;
    d->acted = false;
    ++d->next;
  }
};

// Return held down in the built-in browser, its File field holding the name of a folder in the one on screen: the
// folder opens once, and however long Return stays down (past the keyboard's own repeat, or over a slow frame) the
// File field then waits, empty, with the keyboard's focus, for the name typed next, which Return takes. The same
// for the Return that opens the browser: its File field, holding the file it was given, is not taken. Nothing is
// refused on the way. Keys go through the X server, as the keyboard sends them (text is typed as the script does).
TEST_F(LauncherKeysFolder, AHeldReturnOpensTheTypedFolderOnce) {
  const Hold holds[] = {
      {"held 0.4 s", 24},
      {"held until the keyboard repeats it", 0},
      {"a short press, one slow frame after it", 6, 0.5f},
      {"the press and its repeat in one slow frame", 6, 0.5f, true},
      {"held 0.4 s on Browse For ROM", 24, 0, false, true},
  };
  const std::string ini = (dir_ / "settings.ini").string();
  for (const Hold& h : holds) {
    SCOPED_TRACE(h.what);
    settings_defaults();
    ASSERT_EQ(settings_save(ini.c_str()), 1);
    for (const char* remembered : {"rom-Zorbelin.cfg", "rom.cfg"}) fs::remove(dir_ / remembered);  // no ROM yet
    int repeats = 0, held = 0;  // repeats of Return the keyboard sent; frames Return was down
    const auto count = [](void* n, SDL_Event* e) {
      if (e->type == SDL_KEYDOWN && e->key.repeat && e->key.keysym.scancode == SDL_SCANCODE_RETURN)
        ++*static_cast<int*>(n);
      return 1;
    };
    std::vector<std::string> refusals;
    bool field_waits = false;
    const std::string shot = (dir_ / ("held_return_" + std::to_string(&h - holds) + ".png")).string();
    using M = LauncherModel*;
    using P = LauncherPlatform*;
    const auto keys = [](std::vector<std::string> command, int settle) { return Driver::x_step(command, settle); };
    Driver d;
    d.every_frame = [&](M) {
      const std::string now = picker_builtin_status();
      if (!now.empty() && (refusals.empty() || refusals.back() != now)) refusals.push_back(now);
    };
    d.steps = {
        {[](M, P) {}, 5},
        keys({"key", "Up"}, 2),
    };
    if (!h.on_browse) {
      d.steps.push_back(keys({"key", "Return"}, 3));  // the browser, in roms/, its File field taking the typing
      d.steps.push_back({[](M, P) { push_text("sub"); }, 2});
    }
    // Return goes down with the repeats counted from then on, and comes up with the count ended.
    Driver::Step press = h.sdl_repeat ? Driver::Step{[](M, P) {
                                                       push_return(SDL_KEYDOWN, false);
                                                       push_return(SDL_KEYDOWN, true);
                                                     },
                                                     0}
                                      : keys({"keydown", "Return"}, 0);
    press.act = [&, act = press.act](M m, P p) {
      SDL_AddEventWatch(count, &repeats);
      act(m, p);
    };
    Driver::Step release =
        h.sdl_repeat ? Driver::Step{[](M, P) { push_return(SDL_KEYUP, false); }, 3} : keys({"keyup", "Return"}, 3);
    release.act = [&, act = release.act](M m, P p) {
      SDL_DelEventWatch(count, &repeats);
      act(m, p);
    };
    d.steps.insert(d.steps.end(), {
        press,
        {[](M, P) {}, 0,
         [&] {
           if (++held == 1 && h.slow > 0) launcher_set_ui_step(h.slow);
           if (held == 2) launcher_set_ui_step(1.0f / 60);
           return h.frames ? held > h.frames : repeats >= 2 || held > 600;
         }},
        release,
        {[&](M, P p) {
           field_waits = builtin_browser_open() && ImGui::GetIO().WantTextInput;
           launcher_window_shot(p, shot);
         },
         0},
        {[&](M, P) { push_text(h.on_browse ? "sub/game.bin" : "game.bin"); }, 2},
        keys({"key", "Return"}, 3),  // taken
        keys({"key", "BackSpace"}, 2),
        keys({"key", "Return"}, 0),  // PLAY
    });
    launcher_set_frame_hook(Driver::hook, &d);
    std::string chosen;
    const int rc = settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(),
                                         (dir_ / "rom-Zorbelin.cfg").c_str());
    launcher_set_frame_hook(nullptr, nullptr);
    EXPECT_EQ(d.failure, "");
    if (!h.frames) {
      EXPECT_GE(repeats, 2) << "the keyboard did not repeat Return";
    }
    EXPECT_EQ(refusals, std::vector<std::string>{});
    EXPECT_TRUE(field_waits) << "see " << shot;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(chosen, (dir_ / "roms" / "sub" / "game.bin").string());
  }
}

// A fresh launcher, nothing chosen: its first arrow, Up, goes to "Browse For ROM" whenever it comes (queued before
// the window's first frame, at the first step, ten frames in), wherever the pointer is and however the window's
// focus came; the pad's d-pad as the keys. Return (A) then opens the built-in browser.
TEST_F(LauncherKeysFolder, TheFirstArrowOfAFreshLauncherGoesToBrowse) {
  const struct {
    const char* what;
    const Device* device;
    int arrow_at;          // frames waited before the script's arrow; -1: the key queued before the first frame
    bool pointer = false;  // queued first: the pointer over the players' panel
    bool refocus = false;  // queued first: the window's focus lost and gained again
  } starts[] = {
      {"keys, queued before the first frame", &kKeyboard, -1},
      {"keys, queued with the pointer over the players", &kKeyboard, -1, true},
      {"keys, queued with the focus regained", &kKeyboard, -1, false, true},
      {"keys, at the first step", &kKeyboard, 0},
      {"keys, ten frames in, the pointer over the players", &kKeyboard, 10, true},
      {"pad, at the first step", &kPad, 0},
      {"pad, ten frames in", &kPad, 10},
  };
  const std::string ini = (dir_ / "settings.ini").string();
  for (const auto& s : starts) {
    SCOPED_TRACE(s.what);
    settings_defaults();
    ASSERT_EQ(settings_save(ini.c_str()), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_Event e{};
    if (s.pointer) {
      e.type = SDL_MOUSEMOTION;
      e.motion.x = 700;  // on the input list of Player 1
      e.motion.y = 405;
      SDL_PushEvent(&e);
    }
    if (s.refocus) {
      e = SDL_Event{};
      e.type = SDL_WINDOWEVENT;
      for (const SDL_WindowEventID focus : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}) {
        e.window.event = static_cast<Uint8>(focus);
        SDL_PushEvent(&e);
      }
    }
    std::string script = "wait:" + std::to_string(std::max(s.arrow_at, 0));
    if (s.arrow_at < 0) {
      e = SDL_Event{};
      e.key.keysym.scancode = SDL_SCANCODE_UP;
      e.key.keysym.sym = SDLK_UP;
      for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
      }
    } else {
      add(&script, *s.device, {kUp}, 0);
    }
    script += ";wait:3";
    add(&script, *s.device, {kActivate}, 3);
    script += ";quit";
    bool opened = false;
    const auto seen = [](void* user, LauncherModel*, LauncherPlatform*, int) {
      *static_cast<bool*>(user) |= builtin_browser_open();
    };
    launcher_set_frame_hook(seen, &opened);
    setenv("LNG_SCRIPT", script.c_str(), 1);
    std::string chosen;
    settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(), (dir_ / "rom-Zorbelin.cfg").c_str());
    launcher_set_frame_hook(nullptr, nullptr);
    EXPECT_TRUE(opened) << script;
  }
}

// The window's pixels in a box (window coordinates) of the picture at path.
std::vector<uint8_t> picture_box(const std::string& path, const ImRect& box) {
  const Picture pic(path);
  std::vector<uint8_t> out;
  for (int y = static_cast<int>(box.Min.y); y < static_cast<int>(box.Max.y) && y < pic.h; ++y)
    for (int x = static_cast<int>(box.Min.x); x < static_cast<int>(box.Max.x) && x < pic.w; ++x)
      out.insert(out.end(), pic.at(x, y), pic.at(x, y) + 3);
  return out;
}

// The cursor's item in window coordinates, with the frame the library draws around it.
ImRect cursor_box() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (!g.NavWindow) return ImRect();
  ImRect r = g.NavWindow->NavRectRel[ImGuiNavLayer_Main];
  r.Translate(g.NavWindow->DC.CursorStartPos);
  r.Expand(4);
  return r;
}

// The X server's pointer put at a place of the screen.
bool x_pointer_at(int x, int y) {
  return run_process("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y)}, {}).exit_code == 0;
}

// A fresh launcher opened under the X server's pointer resting over it (put there before the window maps), on
// Configure, the Keyboard list or Settings: its first Up, a key through the X server, goes to "Browse For ROM",
// whether it comes at once or some frames in, also when the window is placed again after it maps (as a window
// manager does) and so moves under the pointer. The item under the resting pointer looks as it does with the
// pointer outside; once the pointer moves, a little, it shows the hover. Decided from the pictures: they are taken
// frame by frame until "Browse For ROM" looks as it does with the cursor on it (from a start with the pointer
// outside), and after the move until the item under the pointer changes, each for a few seconds at most. A click
// of the resting pointer, never moved, clicks the item under it.
TEST_F(LauncherKeysFolder, TheFirstArrowGoesToBrowseUnderARestingPointer) {
  const std::string ini = (dir_ / "settings.ini").string();
  using M = LauncherModel*;
  using P = LauncherPlatform*;
  const auto run = [&](Driver& d) {
    settings_defaults();
    ASSERT_EQ(settings_save(ini.c_str()), 1);
    launcher_set_frame_hook(Driver::hook, &d);
    std::string chosen;
    settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(), (dir_ / "rom-Zorbelin.cfg").c_str());
    launcher_set_frame_hook(nullptr, nullptr);
  };
  const auto quit = [](M m, P) { m->outcome = kOutcomeQuit; };
  // With the pointer outside: where the window is, the cursor's boxes up the page (Browse For ROM, Configure, the
  // Keyboard list, 3-Button, the Player 1 tab, Settings) and the picture with the cursor on the first.
  ASSERT_TRUE(x_pointer_at(2, 2));
  int wx = 0, wy = 0;
  std::vector<ImRect> stops;
  const std::string reference = (dir_ / "browse_reference.png").string();
  {
    Driver d;
    d.steps = {{[&](M, P) { SDL_GetWindowPosition(SDL_GL_GetCurrentWindow(), &wx, &wy); }, 5}};
    for (int i = 0; i < 6; ++i) {
      d.steps.push_back({[](M, P) { x_keys({"key", "Up"}); }, 3});
      d.steps.push_back({[&, i](M, P p) {
                           stops.push_back(cursor_box());
                           if (i == 0) launcher_window_shot(p, reference);
                         },
                         0});
    }
    d.steps.push_back({quit, 0});
    run(d);
  }
  ASSERT_EQ(stops.size(), 6u);
  const std::vector<uint8_t> browse = picture_box(reference, stops[0]);
  ASSERT_FALSE(browse.empty());
  const struct {
    const char* what;
    size_t stop;
  } targets[] = {{"Configure", 1}, {"the Keyboard list", 2}, {"Settings", 5}};
  const std::string shot = (dir_ / "first_up.png").string();
  for (const auto& t : targets) {
    ImRect item = stops[t.stop];
    item.Expand(-6);  // inside the cursor's frame
    const std::vector<uint8_t> plain = picture_box(reference, item);
    for (const int arrow_at : {0, 3, 10}) {
      for (const bool placed : {false, true}) {
        SCOPED_TRACE(std::string(t.what) + ", Up after " + std::to_string(arrow_at) + " frames" +
                     (placed ? ", the window placed again" : ""));
        const ImVec2 centre = stops[t.stop].GetCenter();
        const int px = wx + static_cast<int>(centre.x), py = wy + static_cast<int>(centre.y);
        ASSERT_TRUE(x_pointer_at(px + (placed ? 6 : 0), py + (placed ? 6 : 0)));
        bool on_browse = false, resting_plain = false, hovered = false;
        Uint32 limit = 0;
        P platform = nullptr;
        const auto until = [&](const std::function<bool()>& seen) {
          return [&, seen] {
            launcher_window_shot(platform, shot);
            return seen() || SDL_TICKS_PASSED(SDL_GetTicks(), limit);
          };
        };
        Driver d;
        d.steps = {
            {[&](M, P p) {
               platform = p;
               if (placed)
                 run_process("/usr/bin/xdotool",
                             {"search", "--pid", std::to_string(getpid()), "--name", ".", "windowmove", "--sync", "%1",
                              std::to_string(wx + 6), std::to_string(wy + 6)},
                             {});
             },
             arrow_at},
            {[&](M, P) {
               if (arrow_at > 0) {
                 launcher_window_shot(platform, shot);
                 resting_plain = picture_box(shot, item) == plain;
               }
               x_keys({"key", "Up"});
               limit = SDL_GetTicks() + 5000;
             },
             0, until([&] { return on_browse = picture_box(shot, stops[0]) == browse; })},
            {[&](M, P) {
               // A move the X server makes as a mouse's (XTest), as a window's placing never does.
               run_process("/usr/bin/xdotool", {"mousemove_relative", "2", "1"}, {});
               limit = SDL_GetTicks() + 5000;
             },
             0, until([&] { return hovered = picture_box(shot, item) != plain; })},
            {quit, 0},
        };
        run(d);
        EXPECT_TRUE(on_browse) << "see " << shot << " and " << reference;
        if (arrow_at > 0) {
          EXPECT_TRUE(resting_plain) << "hovered before the pointer moved";
        }
        EXPECT_TRUE(hovered) << "no hover after the pointer moved; see " << shot;
      }
    }
  }
  // A click of the resting pointer, with no move before it (the X server's button alone), still clicks the item
  // under it: Settings opens its page.
  {
    const ImVec2 centre = stops[5].GetCenter();
    ASSERT_TRUE(x_pointer_at(wx + static_cast<int>(centre.x), wy + static_cast<int>(centre.y)));
    bool opened = false;
    Uint32 limit = 0;
    M model = nullptr;
    Driver d;
    d.steps = {
        {[&](M m, P) { model = m; }, 3},
        {[&](M, P) {
           run_process("/usr/bin/xdotool", {"click", "1"}, {});
           limit = SDL_GetTicks() + 5000;
         },
         0, [&] { return (opened = model->page == kPageSettings) || SDL_TICKS_PASSED(SDL_GetTicks(), limit); }},
        {quit, 0},
    };
    run(d);
    EXPECT_TRUE(opened) << "the click under the resting pointer did nothing";
  }
  ASSERT_TRUE(x_pointer_at(2, 2));
}

// A key pressed and let go, as the keyboard sends it, and a left click, as the mouse does.
void push_key(SDL_Scancode code, SDL_Keycode sym) {
  SDL_Event e{};
  e.key.keysym.scancode = code;
  e.key.keysym.sym = sym;
  e.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
}
void push_click(int x, int y) {
  SDL_Window* w = SDL_GL_GetCurrentWindow();
  SDL_WarpMouseInWindow(w, x, y);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(w);
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.button.windowID = SDL_GetWindowID(w);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    e.type = type;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
}

// Return in the name field of "Save keyboard profile" and "Rename keyboard profile" on the controller page: a
// usable name does what the dialog's button does (Save, Replace, Rename) and closes it, a fresh press of Return or
// of the keypad's Enter; a name the button refuses (none, "Default", another profile's for a rename) leaves the
// dialog open with the caret in the field, and the line under the field says why. What each did is read from the
// profile folder; the shots show each dialog after its Return.
TEST_F(LauncherKeysFolder, ReturnInAProfileNameFieldDoesWhatItsButtonDoes) {
  const std::string ini = (dir_ / "settings.ini").string();
  const fs::path profiles = dir_ / "profiles";
  setenv("LOOMKIT_KEYBOARD_PROFILES_DIR", profiles.c_str(), 1);
  settings_defaults();
  ASSERT_EQ(settings_save(ini.c_str()), 1);
  using M = LauncherModel*;
  using P = LauncherPlatform*;
  const ProfilePanelState& panel = input_page_state().profiles;
  std::vector<std::string> failures;
  const auto expect = [&](const char* what, bool open, bool caret) {
    return [&, what, open, caret](M, P p) {
      const bool now_open = panel.save_open || panel.rename_open;
      const bool typing = ImGui::GetIO().WantTextInput;
      if (now_open != open || (open && typing != caret))
        failures.push_back(std::string(what) + ": open " + std::to_string(now_open) + ", caret " +
                           std::to_string(typing));
      launcher_window_shot(p, (dir_ / (std::string(what) + ".png")).string());
    };
  };
  const auto type = [](const char* text) { return [text](M, P) { push_text(text); }; };
  const auto key = [](SDL_Scancode code, SDL_Keycode sym) { return [code, sym](M, P) { push_key(code, sym); }; };
  // Backspaces, one press every other frame.
  const auto clear = [](M, P) {
    for (int i = 0; i < 8; ++i) push_key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  };
  const auto ret = key(SDL_SCANCODE_RETURN, SDLK_RETURN);
  Driver d;
  d.steps = {
      {[](M m, P) { launcher_set_page(m, kPageControllerConfig); }, 5},
      {[](M, P) { push_click(489, 513); }, 4},  // Save as..., the name empty ("Default" is chosen)
      {ret, 4},
      {expect("save_empty", true, true), 0},
      {type("Blue"), 2},
      {key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), 4},  // saved
      {expect("save_done", false, false), 0},
      {[](M, P) { push_click(489, 513); }, 4},  // Save as... "Blue": Replace
      {ret, 4},
      {expect("replace_done", false, false), 0},
      {[](M, P) { push_click(606, 513); }, 4},  // Rename "Blue"
      {clear, 20},
      {type("Default"), 2},
      {ret, 4},
      {expect("rename_default", true, true), 0},
      {clear, 20},
      {type("Green"), 2},
      {ret, 4},
      {expect("rename_done", false, false), 0},
      {[](M m, P) { m->outcome = kOutcomeQuit; }, 0},
  };
  launcher_set_frame_hook(Driver::hook, &d);
  std::string chosen;
  settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(), (dir_ / "rom-Zorbelin.cfg").c_str());
  launcher_set_frame_hook(nullptr, nullptr);
  unsetenv("LOOMKIT_KEYBOARD_PROFILES_DIR");
  EXPECT_EQ(failures, std::vector<std::string>{});
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(profiles / "genesis")) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"Green.ini"});
}

// The pad's B does what Esc does, on each page the launcher shows: with nothing to leave the cursor stays where it
// is (on Home too, where B used to bring it to PLAY); a list opened from its box closes, the cursor back on the box.
// Where the cursor is before each B and after it is where it is before and after each Esc.
TEST_F(LauncherKeysFolder, ThePadsBIsEscOnEveryPage) {
  const std::vector<Move> home_and_settings = {
      kUp, kBack,             // Home: "Browse For ROM"; stays
      kUp, kUp, kActivate,    // Configure, the input list opened
      kBack, kBack,           // closed, the cursor on the list's box; stays
      kUp, kUp, kUp, kBack,   // 3-Button, the Player 1 tab, Settings; stays
      kActivate, kBack,       // the Settings page; stays
      kDown, kBack,           // its first row; stays
      kToPlay, kBack,         // PLAY; stays
  };
  const std::vector<Move> controller_page = {kUp, kBack, kToPlay, kBack};
  constexpr size_t kBacks = 9, kListClosed = 1;
  using Place = std::tuple<ImGuiID, bool, int, int>;  // the cursor's item, shown, the page, menus open
  struct Seen {
    std::vector<Place> frames;  // the place after each frame
    std::vector<size_t> backs;  // the frames that read a leave (Esc or B)
  } seen[2];
  const std::string ini = (dir_ / "settings.ini").string();
  for (const Device* device : {&kKeyboard, &kPad}) {
    SCOPED_TRACE(device->name);
    settings_defaults();
    ASSERT_EQ(settings_save(ini.c_str()), 1);
    std::string script = "wait:5";
    add(&script, *device, home_and_settings, 2);
    script += ";view:controller;wait:3";
    add(&script, *device, controller_page, 2);
    script += shot(std::string(device->name) + "_end.png") + ";quit";
    const auto record = [](void* user, LauncherModel* m, LauncherPlatform*, int phase) {
      if (phase != 1) return;
      const ImGuiContext& g = *ImGui::GetCurrentContext();
      auto* s = static_cast<Seen*>(user);
      if (g.IO.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f) s->backs.push_back(s->frames.size());
      s->frames.push_back({g.NavId, !g.NavDisableHighlight, m->page, g.OpenPopupStack.Size});
    };
    Seen& s = seen[device == &kPad];
    launcher_set_frame_hook(record, &s);
    setenv("LNG_SCRIPT", script.c_str(), 1);
    std::string chosen;
    settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(), (dir_ / "rom-Zorbelin.cfg").c_str());
    launcher_set_frame_hook(nullptr, nullptr);
    // The cursor waited on PLAY, hidden, from the start.
    const auto first = std::find_if(s.frames.begin(), s.frames.end(), [](const Place& p) { return std::get<0>(p); });
    ASSERT_NE(first, s.frames.end());
    EXPECT_FALSE(std::get<1>(*first));
    const ImGuiID play = std::get<0>(*first);
    ASSERT_EQ(s.backs.size(), kBacks);
    for (size_t i = 0; i < kBacks; ++i) {
      SCOPED_TRACE("leave " + std::to_string(i));
      const size_t at = s.backs[i];
      ASSERT_TRUE(at > 0 && at + 2 < s.frames.size());
      const Place& before = s.frames[at - 1];
      const Place& after = s.frames[at + 2];  // settled
      EXPECT_TRUE(std::get<1>(after));
      if (i == kListClosed) {
        EXPECT_EQ(std::get<3>(before), 1);
        EXPECT_EQ(std::get<3>(after), 0);
        EXPECT_NE(std::get<0>(after), play);
      } else {
        EXPECT_EQ(after, before);
      }
    }
    EXPECT_EQ(std::get<2>(s.frames.back()), kPageControllerConfig);
    EXPECT_EQ(std::get<0>(s.frames.back()), play);
  }
  EXPECT_EQ(seen[1].frames, seen[0].frames);
}

// Keys only, where the user folder cannot keep a change: the cartridge chosen, and the volume stepped on the Settings
// page. Each is said in the footer as it is made (the file that would keep it, why, and that it holds for this run
// only), both at once at the end; PLAY still hands the run the ROM and the change, standard error says the writes
// failed, and the files are as they were. What the footer says is read from the model frame by frame; the shots
// show it drawn. The folder: one that takes no new file; a full disk (the writes' bytes refused, though empty
// files are still made); settings.ini and rom-Kravlin.cfg made folders.
int full_disk(const char*, int step) { return step == kAtomicStepWritten ? ENOSPC : 0; }

// The lines of text of the colour in the footer's text area (x 270..860, from above its rule down): runs of rows
// holding it (loosely: smaller text is smoothed more), and the first and last such row.
struct TextLines {
  int count = 0, first = -1, last = -1;
};
TextLines text_lines(const Picture& p, const ThemeColor& colour) {
  TextLines r;
  for (int y = 740; y < p.h; ++y)
    if (p.count(270, y, 860, y + 1, colour, 64) > 0) {
      if (r.last != y - 1) ++r.count;
      if (r.first < 0) r.first = y;
      r.last = y;
    }
  return r;
}

TEST_F(LauncherKeysFolder, ChangesThatCannotBeKeptAreSaidAsTheyAreMade) {
  const struct {
    const char* what;
    bool read_only, folders;
    AtomicWriteFault fault;
    const char* reason;
  } kCases[] = {{"read_only", true, false, nullptr, "Permission denied"},
                {"full_disk", false, false, full_disk, "No space left on device"},
                {"folders", false, true, nullptr, "Is a directory"}};
  const Theme theme = theme_palette("genesis");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path user = dir_ / c.what;
    fs::create_directory(user);
    const std::string ini = (user / "settings.ini").string(), remembered = (user / "rom-Kravlin.cfg").string();
    settings_defaults();
    if (c.folders) {
      fs::create_directory(ini);
      fs::create_directory(remembered);
    } else {
      ASSERT_EQ(settings_save(ini.c_str()), 1);
    }
    const std::string before = c.folders ? "" : read_file_text(ini);
    const std::string rom_shot = std::string("rom_unkept_") + c.what + ".png";
    const std::string volume_shot = std::string("volume_unkept_") + c.what + ".png";
    std::string script = "wait:5;key:Up;wait:2;key:Return;wait:3;text:sub/game.bin;wait:2;key:Return;wait:4";
    script += shot(rom_shot);
    for (int i = 0; i < 8; ++i) script += ";key:Up;wait:1";  // up to Settings
    script += ";key:Return;wait:3;key:Down;wait:2;key:Down;wait:2;key:Return;wait:4" + shot(volume_shot);
    script += ";key:Backspace;wait:2;key:Return;wait:30;quit";  // PLAY
    struct Seen {
      std::vector<std::string> said;  // each new text of the footer
      static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
        auto* seen = static_cast<Seen*>(user);
        std::string now = m->unkept_settings;
        if (m->unkept_image[0]) now += std::string(now.empty() ? "" : " | ") + m->unkept_image;
        if (phase == 0 && (seen->said.empty() ? !now.empty() : seen->said.back() != now)) seen->said.push_back(now);
      }
    } seen;
    launcher_set_frame_hook(Seen::hook, &seen);
    launcher_script_arm(script);
    std::string chosen;
    testing::internal::CaptureStderr();
    if (c.read_only) ::chmod(user.c_str(), 0555);
    atomic_write_set_fault(c.fault);
    int rc;
    {
      PermissionsApply as_a_user;  // the read-only folder binds root too
      rc = settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(), remembered.c_str());
    }
    atomic_write_set_fault(nullptr);
    ::chmod(user.c_str(), 0755);
    const std::string err = testing::internal::GetCapturedStderr();
    launcher_set_frame_hook(nullptr, nullptr);
    const std::string rom = "The chosen ROM cannot be remembered; it holds for this run only.\n" + remembered + ": " +
                            c.reason;
    const std::string volume = "Settings cannot be saved; this change holds for this run only.\n" + ini + ": " +
                               c.reason;
    EXPECT_EQ(seen.said, (std::vector<std::string>{rom, volume + " | " + rom}));
    ASSERT_EQ(rc, 0) << "the route did not reach PLAY; see the shots in " << dir_;
    EXPECT_EQ(chosen, (dir_ / "roms" / "sub" / "game.bin").string());
    EXPECT_EQ(g_settings.volume, 95);
    if (c.folders) {
      EXPECT_TRUE(fs::is_directory(ini) && fs::is_empty(ini));
      EXPECT_TRUE(fs::is_directory(remembered) && fs::is_empty(remembered));
    } else {
      EXPECT_EQ(read_file_text(ini), before);
      EXPECT_FALSE(fs::exists(remembered));
    }
    EXPECT_NE(err.find("could not save the launcher's changes to " + ini), std::string::npos) << err;
    EXPECT_NE(err.find("could not remember the chosen ROM in " + remembered), std::string::npos) << err;
    // Nothing but what the test made and the launcher's own rom.cfg: no temporary left.
    for (const auto& e : fs::directory_iterator(user)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "settings.ini" || name == "rom-Kravlin.cfg" || name == "rom.cfg") << name;
    }
    // Drawn in the footer, between "Skip launcher on boot" and PLAY, below its rule (y 773) and whole above the
    // window's foot: one notice, then both in more lines.
    const Picture one((dir_ / rom_shot).string()), both((dir_ / volume_shot).string());
    ASSERT_EQ(one.w, 1100);
    ASSERT_EQ(both.w, 1100);
    ASSERT_EQ(both.h, 880);
    const TextLines one_lines = text_lines(one, theme.warn), both_lines = text_lines(both, theme.warn);
    EXPECT_GE(one_lines.count, 2);
    EXPECT_GE(both_lines.count, one_lines.count + 2);
    for (const TextLines& r : {one_lines, both_lines}) {
      EXPECT_GT(r.first, 774);
      EXPECT_LT(r.last, both.h - 2) << "cut at the window's foot";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, LauncherKeys, ::testing::Values(&kKeyboard, &kPad),
                         [](const ::testing::TestParamInfo<const Device*>& i) { return std::string(i.param->name); });

}  // namespace
