// The controller configuration page in a real (Xvfb) window driven by the automation script: a key captured for
// player 1's A lands in settings.ini, Escape leaves the file as it was, an SDL virtual controller's button and
// axis are captured (an axis under the threshold is not), "3-Button" lists 8 inputs and Auto Map walks them,
// Reset restores the defaults, and the runtime reads back what the page wrote.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/input.h"
#include "host/settings.h"
#include "imgui.h"
#include "launcher/failed_writes.h"
#include "launcher/input_golden.h"
#include "support/temp_dir.h"
#include "support/game_fixture_util.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/input.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

// Frame hook of a scripted virtual controller: the first frame attaches it and gives its GUID to player 1; each
// later frame the pad's step answers what the page has armed.
template <class Pad>
void pad_hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
  if (phase != 1) return;
  Pad& d = *static_cast<Pad*>(user);
  ++d.frame;
  if (d.index < 0) {
    d.index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(d.index), m->settings.guid[0], sizeof m->settings.guid[0]);
    d.joystick = SDL_JoystickOpen(d.index);
    return;
  }
  const BindingCapture& c = input_page_state().capture;
  d.step(c, c.capture_active && c.capture_pad);
}

// Drives an SDL virtual controller from the frame hook, answering what the page arms: a stick push under the
// threshold, then past it, for input 4; a button for input 5.
struct VirtualPad {
  int index = -1;
  SDL_Joystick* joystick = nullptr;
  int stage = 0, frame = 0, mark = 0;
  bool small_push_ignored = false;
  void step(const BindingCapture& c, bool armed_pad) {
    VirtualPad& d = *this;
    switch (d.stage) {
      case 0:
        if (armed_pad && c.capture_input == 4) {
          SDL_JoystickSetVirtualAxis(d.joystick, SDL_CONTROLLER_AXIS_LEFTX, 15000);
          d.mark = d.frame;
          d.stage = 1;
        }
        break;
      case 1:
        if (d.frame >= d.mark + 4) {
          d.small_push_ignored = armed_pad && c.capture_input == 4;
          SDL_JoystickSetVirtualAxis(d.joystick, SDL_CONTROLLER_AXIS_LEFTX, 25000);
          d.stage = 2;
        }
        break;
      case 2:
        if (!c.capture_active) {
          SDL_JoystickSetVirtualAxis(d.joystick, SDL_CONTROLLER_AXIS_LEFTX, 0);
          d.stage = 3;
        }
        break;
      case 3:
        if (armed_pad && c.capture_input == 5) {
          SDL_JoystickSetVirtualButton(d.joystick, SDL_CONTROLLER_BUTTON_Y, 1);
          d.stage = 4;
        }
        break;
      case 4:
        if (!c.capture_active) {
          SDL_JoystickSetVirtualButton(d.joystick, SDL_CONTROLLER_BUTTON_Y, 0);
          d.stage = 5;
        }
        break;
      default: break;
    }
  }
};

SDL_Scancode g_held_key;
const uint8_t* one_key_held(int* numkeys) {
  static uint8_t keys[SDL_NUM_SCANCODES];
  std::memset(keys, 0, sizeof keys);
  keys[g_held_key] = 1;
  *numkeys = SDL_NUM_SCANCODES;
  return keys;
}

// Runs the cartridge from reset for 30 frames with the runtime sampling the keyboard (one key held) through the
// bindings it read, and gives the pad-1 byte the game stored.
int cart_pad1_with_key_held(SDL_Scancode key) {
  g_held_key = key;
  static const InputDeviceSource source = {one_key_held, nullptr, nullptr, nullptr, nullptr, nullptr};
  input_set_device_source(&source);
  InputRecord record{};
  input_sample_pads(&record);
  input_set_device_source(nullptr);
  if (game_start(TRELVANE_CART, 0).empty()) return -1;
  for (int f = 0; f < 30; ++f) runner_guest_tick(&record, nullptr, nullptr);
  const int value = g_work_ram[0xFF8E];
  game_stop();
  return value;
}

const std::string kShots = test_shots_dir();
const std::string kAssets = std::string(TRELVANE_BINARY_DIR) + "/assets";
constexpr const char* kStart = "[video]\nwindow_scale = 2\n\n[input.p1]\ndevice = 1\npad.Up = dpup\n";

class InputPages : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    settings_ = dir_.file("settings.ini");
    write_file_text(settings_, kStart);
    host_.title = "Zorbelin";
    host_.host_players = 2;
    host_.system_name = "SEGA GENESIS";
    host_.system_key = "genesis";
    host_.pad_types_managed = 1;
    host_.pad_type_per_player = 1;
    host_.settings_path = settings_.c_str();
    settings_record_.audio_frequency = 48000;
    settings_record_.volume = 100;
    settings_record_.source[0] = settings_record_.source[1] = 1;
    setenv("LOOMKIT_KEYBOARD_PROFILES_DIR", dir_.file("profiles").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    unsetenv("LOOMKIT_KEYBOARD_PROFILES_DIR");
    launcher_set_frame_hook(nullptr, nullptr);
  }
  int run(const std::string& script) {
    launcher_script_arm(script);
    input_launcher_install();
    return run_window(nullptr, "Zorbelin", &settings_record_, &host_, kAssets.c_str(), nullptr);
  }
  static std::string shot(const std::string& name) { return kShots + "/" + name; }
  InputTempDir dir_;
  std::string settings_;
  HostDescription host_{};
  LauncherSettings settings_record_{};
};

TEST_F(InputPages, KeyCaptureRewritesTheLineAndEscapeLeavesTheFile) {
  const std::string armed = shot("input_armed.png"), after = shot("input_after_key.png");
  ASSERT_EQ(run("size:1100x800;view:controller;wait:3;capbtn:4;wait:3;shot:" + armed + ";key:q;wait:3;shot:" + after +
                ";quit"),
            kLauncherClosed);
  const std::string written = read_file_text(settings_);
  EXPECT_NE(written.find("[input.p1]\ndevice = 1\npad.Up = dpup\nkey.Up = 82\n"), std::string::npos) << written;
  EXPECT_NE(written.find("key.A = 20\n"), std::string::npos) << written;  // Q
  EXPECT_EQ(written.find("[input.p2]"), std::string::npos);
  // The armed button is drawn in the accent colour, the others in the control colour.
  const Picture a(armed), b(after);
  ASSERT_EQ(a.w, 1100);
  ASSERT_EQ(b.w, 1100);
  const Theme t = theme_palette("genesis");
  EXPECT_TRUE(a.near(125, 411, t.accent, 40));
  EXPECT_FALSE(b.near(125, 411, t.accent, 40));
  EXPECT_TRUE(b.near(125, 411, t.control, 40));

  // The runtime reads back what the page wrote: Q is player 1's A.
  input_default_bindings();
  ASSERT_EQ(settings_load(settings_.c_str()), 1);
  EXPECT_EQ(g_settings.ports[0].key[kPadA], SDL_SCANCODE_Q);
  EXPECT_EQ(g_settings.ports[0].key[kPadB], SDL_SCANCODE_X);
  // And the cartridge sees it: with Q held its pad-1 byte ($FFFF8E, SACBRLDU) shows A alone.
  EXPECT_EQ(cart_pad1_with_key_held(SDL_SCANCODE_Q), 0x40);
  EXPECT_EQ(cart_pad1_with_key_held(SDL_SCANCODE_Z), 0x00) << "Z no longer presses A";

  // Escape during a capture: nothing is written.
  ASSERT_EQ(run("view:controller;wait:3;capbtn:5;wait:2;key:escape;wait:3;quit"), kLauncherClosed);
  EXPECT_EQ(read_file_text(settings_), written);

  // A write that cannot happen (as on a full disk) leaves the file and says so.
  const std::string failed = shot("input_write_failed.png");
  {
    FailedWrites full("/settings.ini");
    ASSERT_EQ(run("size:1100x800;view:controller;wait:3;capbtn:5;wait:2;key:w;wait:3;shot:" + failed + ";quit"),
              kLauncherClosed);
  }
  EXPECT_EQ(read_file_text(settings_), written);
  const Picture f(failed);
  ASSERT_EQ(f.w, 1100);
  EXPECT_GT(f.count(48, 535, 400, 600, t.warn, 40), 30) << "the failure shows in the status line";
  EXPECT_EQ(genesis_bindings().keys[0][5], SDL_SCANCODE_X) << "the page shows what the file holds";
}

TEST_F(InputPages, VirtualControllerButtonAndAxisPastTheThreshold) {
  settings_record_.source[0] = 2;
  settings_record_.pad_type[0] = 1;  // "6-Button": twelve rows
  VirtualPad pad;
  launcher_set_frame_hook(pad_hook<VirtualPad>, &pad);
  const std::string pads = shot("input_pad_column.png");
  ASSERT_EQ(run("size:1100x800;view:controller;wait:5;cappad:4;wait:14;cappad:5;wait:10;shot:" + pads + ";quit"),
            kLauncherClosed);
  EXPECT_EQ(pad.stage, 5);
  EXPECT_TRUE(pad.small_push_ignored);
  const std::string written = read_file_text(settings_);
  EXPECT_NE(written.find("pad.A = axis:0:+\n"), std::string::npos) << written;
  EXPECT_NE(written.find("pad.B = button:3\n"), std::string::npos) << written;
  EXPECT_NE(written.find("pad.Up = dpup\n"), std::string::npos) << "an unchanged unknown value keeps its text";
  EXPECT_NE(written.find("key.A = 29\n"), std::string::npos) << "keys stay as they were";
}

// The script's capture commands: "cappad:n,1" arms the input's second pad binding; a key capture has no second.
TEST_F(InputPages, ScriptCapturesAndTheSecondPadBinding) {
  const struct {
    const char* command;
    bool pad;
    int slot;
  } cases[] = {{"cappad:4,1", true, 1}, {"cappad:4", true, 0}, {"cappad:4,0", true, 0}, {"capbtn:4,1", false, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(run(std::string("size:1100x800;view:controller;wait:3;") + c.command + ";wait:2;quit"), kLauncherClosed);
    const BindingCapture& cap = input_page_state().capture;
    EXPECT_TRUE(cap.capture_active) << c.command;
    EXPECT_EQ(cap.capture_input, 4) << c.command;
    EXPECT_EQ(cap.capture_pad, c.pad) << c.command;
    EXPECT_EQ(cap.capture_slot, c.slot) << c.command;
  }
}

TEST_F(InputPages, AutoMapWalksTheThreeButtonInputsAndResetRestoresTheDefaults) {
  const std::string walked = shot("input_auto_map.png");
  // Auto Map All, then one key per armed input (1..8), then Reset to Defaults.
  std::string script = "size:1100x800;view:controller;wait:3;click:116,463;wait:3";
  for (int k = 1; k <= 8; ++k) script += ";key:" + std::to_string(k) + ";wait:2";
  script += ";wait:2;shot:" + walked + ";quit";
  ASSERT_EQ(run(script), kLauncherClosed);
  EXPECT_EQ(input_page_state().capture.auto_map_step, -1) << "the run ends after the eighth input";
  EXPECT_FALSE(input_page_state().capture.capture_active);
  std::string written = read_file_text(settings_);
  static const char* kNames[] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start"};
  for (int k = 0; k < 8; ++k)
    EXPECT_NE(written.find(std::string("key.") + kNames[k] + " = " + std::to_string(SDL_SCANCODE_1 + k) + "\n"),
              std::string::npos)
        << kNames[k] << "\n" << written;
  EXPECT_NE(written.find("key.X = 4\n"), std::string::npos) << "X is not listed for a 3-button pad";

  ASSERT_EQ(run("size:1100x800;view:controller;wait:3;click:285,463;wait:3;quit"), kLauncherClosed);
  written = read_file_text(settings_);
  EXPECT_NE(written.find("key.Up = 82\nkey.Down = 81\nkey.Left = 80\nkey.Right = 79\nkey.A = 29\nkey.B = 27\n"
                         "key.C = 6\nkey.Start = 40\nkey.X = 4\nkey.Y = 22\nkey.Z = 7\nkey.Mode = 42\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("pad.Up = button:11\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("pad.Up = dpup"), std::string::npos);
}

// Auto Map on the controller column: the button that bound Up is still held when the run would arm Down, so
// the run waits for the release instead of binding Down to it.
TEST_F(InputPages, AutoMapWaitsForTheControllerToBeReleased) {
  struct HeldPad {
    int index = -1, frame = 0, mark = 0, stage = 0;
    SDL_Joystick* joystick = nullptr;
    bool next_armed_while_held = false;
    void step(const BindingCapture& c, bool armed_pad) {
      HeldPad& d = *this;
      if (d.stage == 0 && armed_pad && c.capture_input == 0) {
        SDL_JoystickSetVirtualButton(d.joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
        d.mark = d.frame;
        d.stage = 1;
      } else if (d.stage == 1) {
        if (c.capture_active && c.capture_input == 1) d.next_armed_while_held = true;
        if (d.frame >= d.mark + 10) {
          SDL_JoystickSetVirtualButton(d.joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
          d.stage = 2;
        }
      } else if (d.stage == 2 && armed_pad && c.capture_input == 1) {
        SDL_JoystickSetVirtualButton(d.joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
        d.mark = d.frame;
        d.stage = 3;
      } else if (d.stage == 3 && d.frame >= d.mark + 4) {
        SDL_JoystickSetVirtualButton(d.joystick, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
        d.stage = 4;
      }
    }
    ~HeldPad() {
      if (joystick) SDL_JoystickClose(joystick);
      if (index >= 0) SDL_JoystickDetachVirtual(index);
    }
  } pad;
  settings_record_.source[0] = 2;
  write_file_text(settings_, "[input.p1]\ndevice = 2\n");
  launcher_set_frame_hook(pad_hook<HeldPad>, &pad);
  ASSERT_EQ(run("size:1100x800;view:controller;wait:5;click:116,463;wait:40;key:escape;wait:3;quit"), kLauncherClosed);
  EXPECT_EQ(pad.stage, 4);
  EXPECT_FALSE(pad.next_armed_while_held);
  EXPECT_EQ(input_page_state().capture.auto_map_step, -1) << "Escape ends the run";
  const std::string written = read_file_text(settings_);
  EXPECT_NE(written.find("pad.Up = button:11\n"), std::string::npos) << written;
  EXPECT_NE(written.find("pad.Down = button:12\n"), std::string::npos) << written;
}

TEST_F(InputPages, ProfileSavedFromThePageIsListedAndMatched) {
  const std::string home = shot("input_players_card.png"), popup = shot("input_profile_save.png"),
                    saved = shot("input_profile_saved.png"), combo = shot("input_profile_combo.png"),
                    loaded = shot("input_profile_loaded.png"), still = shot("input_profile_status_still.png"),
                    gone = shot("input_profile_status_gone.png");
  ASSERT_EQ(run("size:1100x800;wait:3;shot:" + home + ";view:controller;wait:3;capbtn:4;wait:2;key:q;wait:2;"
                "click:490,513;wait:3;text:Couch;wait:2;shot:" + popup + ";click:540,463;wait:3;shot:" + saved +
                ";player:1;wait:3;click:226,513;wait:3;shot:" + combo + ";click:157,589;wait:2;click:387,513;wait:3;shot:" +
                loaded + ";wait:170;shot:" + still + ";wait:15;shot:" + gone + ";quit"),
            kLauncherClosed);
  // Saved under the profile folder, listed, and put on player 2 by Load: player 2's A is Q now, the rest are
  // player 1's keys.
  EXPECT_TRUE(fs::exists(dir_.file("profiles/genesis/Couch.ini")));
  const std::string written = read_file_text(settings_);
  const size_t p2 = written.find("[input.p2]");
  ASSERT_NE(p2, std::string::npos) << written;
  EXPECT_NE(written.find("key.Up = 82\nkey.Down = 81\nkey.Left = 80\nkey.Right = 79\nkey.A = 20\n", p2), std::string::npos)
      << written;
  // "Keys in use: Couch" in text_muted beside the row, where "Default" stood before.
  const Picture before(combo), after(shot("input_profile_loaded.png"));
  ASSERT_EQ(after.w, 1100);
  int differing = 0;
  for (int y = 503; y < 524; ++y)
    for (int x = 870; x < 940; ++x) differing += !before.same_pixel(after, x, y);
  EXPECT_GT(differing, 20);
  // "Profile loaded: Couch" lasts three seconds of the UI clock: 180 frames, however long they really took.
  const Theme t = theme_palette("genesis");
  const Picture at_173(still), at_188(gone);
  ASSERT_EQ(at_188.w, 1100);
  EXPECT_GT(after.count(48, 578, 400, 600, t.accent2, 40), 30);
  EXPECT_GT(at_173.count(48, 578, 400, 600, t.accent2, 40), 30) << "still shown after 2.9 seconds";
  EXPECT_EQ(at_188.count(48, 578, 400, 600, t.accent2, 40), 0) << "gone after 3.1 seconds";
}

// A fixture host for other consoles: the same page arms a capture and the console's own store writes its file.
TEST_F(InputPages, FixtureHostsEnableOtherConsolesPages) {
  static const struct {
    const char* system_name;
    const char* key;
    const char* file;
  } kHosts[] = {{"NINTENDO ENTERTAINMENT SYSTEM", "nes", "keybinds.ini"},
                {"GAME BOY", "gb", "runtime_prefs.ini"},
                {"SUPER NINTENDO", "snes", "keybinds.ini"}};
  for (const auto& h : kHosts) {
    SCOPED_TRACE(h.key);
    InputTempDir folder;
    const std::string path = folder.file(h.file);
    HostDescription host{};
    host.title = "Fixture";
    host.host_players = 1;
    host.system_name = h.system_name;
    host.system_key = h.key;
    host.binding_file_path = path.c_str();
    host_ = host;
    const std::string page = shot(std::string("input_fixture_") + h.key + ".png");
    ASSERT_EQ(run("size:1100x800;view:controller;wait:3;capbtn:0;wait:2;key:q;wait:3;shot:" + page + ";quit"),
              kLauncherClosed);
    // Read back through the store from the file alone.
    const BindingRoute route{h.key, path.c_str(), nullptr, nullptr, nullptr};
    keybind_load_for_system(route);
    char keys[24][kLabelSize], alt[24][kLabelSize], pads[24][kLabelSize];
    keybind_refresh_labels(route, 1, keys, alt, pads);
    EXPECT_STREQ(keys[0], "Q") << read_file_text(path);
  }
}

}  // namespace

namespace {

// Records what the model shows each frame and drives a virtual controller through a list of button steps.
struct PageWatch {
  int page = -1, config_player = -1, tab = -1;
  int nav_during_capture = 0, nav_after_capture = 0, capture_frames = 0;
  int index = -1, frame = 0;
  SDL_Joystick* joystick = nullptr;
  std::vector<std::pair<int, int>> presses;  // (frame, button); each is released two frames later
  static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
    PageWatch& w = *static_cast<PageWatch*>(user);
    if (phase == 0) {
      w.page = m->page;
      w.config_player = m->config_player;
      w.tab = m->player_tab;
      return;
    }
    // After drawing: the navigation switch as this frame set it.
    const bool nav = ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad;
    if (input_page_state().capture.capture_active) {
      ++w.capture_frames;
      w.nav_during_capture += nav;
    } else if (w.capture_frames > 0) {
      w.nav_after_capture += nav;
    }
    ++w.frame;
    if (w.presses.empty()) return;
    if (w.index < 0) {
      w.index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
      w.joystick = SDL_JoystickOpen(w.index);
    }
    for (const auto& [at, button] : w.presses) {
      if (w.frame == at) SDL_JoystickSetVirtualButton(w.joystick, button, 1);
      if (w.frame == at + 2) SDL_JoystickSetVirtualButton(w.joystick, button, 0);
    }
  }
};

}  // namespace

// Home's players section: a tab per player, the chosen player's card with its pad types, source and status, and
// "Configure" opening the configuration page for that player.
TEST_F(InputPages, PlayersSectionTabsAndConfigure) {
  settings_record_.source[1] = 0;  // player 2: None
  PageWatch watch;
  launcher_set_frame_hook(PageWatch::hook, &watch);
  const std::string p1 = shot("input_players_p1.png"), p2 = shot("input_players_p2.png"),
                    cfg = shot("input_players_configure.png");
  ASSERT_EQ(run("size:1100x800;wait:3;shot:" + p1 + ";click:917,147;wait:3;shot:" + p2 +
                ";click:609,459;wait:3;shot:" + cfg + ";quit"),
            kLauncherClosed);
  EXPECT_EQ(watch.tab, 1);
  EXPECT_EQ(watch.page, 2) << "Configure opens the configuration page";
  EXPECT_EQ(watch.config_player, 1) << "for player 2";
  const Theme t = theme_palette("genesis");
  const Picture a(p1), b(p2);
  ASSERT_EQ(a.w, 1100);
  ASSERT_EQ(b.w, 1100);
  // Player 1 on Keyboard reads "connected" in the good colour; player 2 on None "not assigned" in muted text.
  EXPECT_GT(a.count(850, 450, 1000, 480, t.good, 40), 20);
  EXPECT_EQ(b.count(850, 450, 1000, 480, t.good, 40), 0);
  EXPECT_GT(b.count(850, 450, 1000, 480, t.text_muted, 40), 20);
  // The chosen pad type in the accent colour.
  EXPECT_TRUE(a.near(520, 355, t.accent, 40));
}

// The right shoulder steps through the tabs and wraps; gamepad navigation is off while a capture waits.
TEST_F(InputPages, ShoulderStepsTabsAndCaptureStopsGamepadNavigation) {
  PageWatch watch;
  // A (marks the pad as used), then R1 twice: tab 2, then back to tab 1.
  watch.presses = {{4, SDL_CONTROLLER_BUTTON_A}, {10, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}};
  launcher_set_frame_hook(PageWatch::hook, &watch);
  ASSERT_EQ(run("size:1100x800;wait:14;quit"), kLauncherClosed);
  EXPECT_EQ(watch.tab, 1) << "R1 moved to the second tab";

  PageWatch again;
  again.presses = {{4, SDL_CONTROLLER_BUTTON_A}, {10, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
                   {16, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}};
  launcher_set_frame_hook(PageWatch::hook, &again);
  ASSERT_EQ(run("size:1100x800;wait:22;view:controller;wait:2;capbtn:4;wait:4;key:q;wait:4;quit"), kLauncherClosed);
  EXPECT_EQ(again.tab, 0) << "R1 on the last tab wraps to the first";
  EXPECT_GT(again.capture_frames, 2);
  EXPECT_EQ(again.nav_during_capture, 0);
  EXPECT_GT(again.nav_after_capture, 0) << "navigation comes back when the capture ends";
}

// Rename and Delete from the profile row: the file follows the new name, then goes; the keys in use stay.
TEST_F(InputPages, ProfileRenamedAndDeletedFromThePage) {
  const std::string rename = shot("input_profile_rename.png"), renamed = shot("input_profile_renamed.png"),
                    confirm = shot("input_profile_delete.png"), deleted = shot("input_profile_deleted.png");
  std::string script = "size:1100x800;view:controller;wait:3;click:490,513;wait:3;text:Couch;wait:2;click:540,463;"
                       "wait:3;click:606,513;wait:3;key:End;wait:1";
  for (int k = 0; k < 5; ++k) script += ";key:Backspace;wait:1";
  script += ";text:Sofa;wait:2;shot:" + rename + ";click:540,463;wait:3;shot:" + renamed +
            ";click:713,513;wait:3;shot:" + confirm + ";click:540,440;wait:3;shot:" + deleted + ";quit";
  const std::string before = read_file_text(settings_);
  // Seen from the frames in between: the renamed file alone, with the saved keys.
  struct Seen {
    std::string folder;
    bool renamed_alone = false;
    static void hook(void* user, LauncherModel*, LauncherPlatform*, int phase) {
      Seen& s = *static_cast<Seen*>(user);
      if (phase == 1 && fs::exists(s.folder + "/Sofa.ini") && !fs::exists(s.folder + "/Couch.ini") &&
          read_file_text(s.folder + "/Sofa.ini").find("\nup        = Up\n") != std::string::npos)
        s.renamed_alone = true;
    }
  } seen{dir_.file("profiles/genesis")};
  launcher_set_frame_hook(Seen::hook, &seen);
  ASSERT_EQ(run(script), kLauncherClosed);
  EXPECT_TRUE(seen.renamed_alone);
  EXPECT_FALSE(fs::exists(dir_.file("profiles/genesis/Couch.ini")));
  EXPECT_FALSE(fs::exists(dir_.file("profiles/genesis/Sofa.ini"))) << "deleted after the rename";
  EXPECT_EQ(read_file_text(settings_), before) << "neither changes the keys in use";
}

// A second launcher run in the same process starts the profile panel afresh: the first run saved "Couch" and
// was closed with "Save keyboard profile" still open; Couch.ini is then deleted outside the launcher. The second run
// opens no dialog, arms no capture, lists the folder as it is now and shows the page as the first run first did.
TEST_F(InputPages, ANewLauncherRunReadsTheProfilesAgainAndOpensNoOldDialog) {
  const std::string first = shot("input_profile_run1.png"), left = shot("input_profile_run1_left_open.png"),
                    second = shot("input_profile_run2.png");
  ASSERT_EQ(run("size:1100x800;view:controller;wait:3;shot:" + first + ";click:490,513;wait:3;text:Couch;wait:2;"
                "click:540,463;wait:3;click:490,513;wait:3;shot:" + left + ";quit"),
            kLauncherClosed);
  const ProfilePanelState& panel = input_page_state().profiles;
  ASSERT_TRUE(panel.save_open) << "the first run ends with the dialog open";
  ASSERT_TRUE(fs::remove(dir_.file("profiles/genesis/Couch.ini")));
  // As left by a run closed while renaming a gamepad and waiting for a camera key.
  profile_row_state().open[1] = true;
  extra_card_state().camera_capture = true;
  struct Seen {
    bool dialog = false;
    static void hook(void* user, LauncherModel*, LauncherPlatform*, int phase) {
      const ProfilePanelState& p = input_page_state().profiles;
      const ProfileRowState& rows = profile_row_state();
      if (phase == 1 && (p.save_open || p.rename_open || p.delete_open || rows.open[0] || rows.open[1] ||
                         rows.open[2] || extra_card_state().camera_capture))
        static_cast<Seen*>(user)->dialog = true;
    }
  } seen;
  launcher_set_frame_hook(Seen::hook, &seen);
  ASSERT_EQ(run("size:1100x800;view:controller;wait:3;shot:" + second + ";quit"), kLauncherClosed);
  EXPECT_FALSE(seen.dialog);
  EXPECT_STREQ(panel.selected, "Default");
  ASSERT_EQ(panel.count, 1);
  EXPECT_STREQ(panel.list[0], "Default");
  const Picture before(first), after(second);
  ASSERT_EQ(before.w, 1100);
  ASSERT_EQ(after.w, 1100);
  int differing = 0;
  for (int y = 0; y < before.h; ++y)
    for (int x = 0; x < before.w; ++x) differing += !before.same_pixel(after, x, y);
  EXPECT_EQ(differing, 0) << "see " << first << " and " << second;
}

// With Mine.ini and mine.ini both in the folder (listed once, as "Mine"), renaming Mine to mine from the page,
// by mouse or by keys alone, is refused with the status line's warning, and both files keep their keys.
TEST_F(InputPages, RenameOntoTheOtherSpellingIsRefusedOnThePage) {
  const std::string folder = dir_.file("profiles/genesis");
  const std::string mine_upper = "[player1]\na = Q\n", mine_lower = "[player1]\na = W\n";
  std::string retype = "key:End;wait:1";
  for (int k = 0; k < 4; ++k) retype += ";key:Backspace;wait:1";
  retype += ";text:mine;wait:2;";
  std::string to_rename = "";  // from PLAY, where Down leaves the cursor, up to the row and left to Rename
  for (int k = 0; k < 6; ++k) to_rename += "key:Down;wait:2;";
  to_rename += "key:Up;wait:2;key:Up;wait:2;key:Left;wait:2;key:Return;wait:3;";
  struct Way {
    const char* name;
    std::string steps;  // from the controller page to the dialog's Rename chosen; then the shot is taken
  } ways[] = {
      {"mouse", "click:606,513;wait:3;" + retype + "shot:" + shot("input_profile_rename_case.png") + ";click:540,463;"},
      {"keys", to_rename + retype + "key:Down;wait:2;key:Right;wait:2;key:Return;"},
  };
  for (const Way& w : ways) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    write_file_text(settings_, std::string(kStart) + "key.A = 20\n");  // player 1's A is Q: the keys of Mine
    write_file_text(folder + "/Mine.ini", mine_upper);
    write_file_text(folder + "/mine.ini", mine_lower);
    input_page_state() = InputPageState{};
    const std::string refused = shot(std::string("input_profile_rename_refused_") + w.name + ".png");
    struct Status {
      std::string text;
      static void hook(void* user, LauncherModel*, LauncherPlatform*, int phase) {
        const ProfilePanelState& s = input_page_state().profiles;
        if (phase == 1 && s.status[0]) static_cast<Status*>(user)->text = s.status;
      }
    } status;
    launcher_set_frame_hook(Status::hook, &status);
    ASSERT_EQ(run("size:1100x800;view:controller;wait:3;" + w.steps + "wait:3;shot:" + refused + ";quit"),
              kLauncherClosed)
        << w.name;
    EXPECT_EQ(status.text, "A profile of that name exists.") << w.name;
    EXPECT_EQ(read_file_text(folder + "/Mine.ini"), mine_upper) << w.name;
    EXPECT_EQ(read_file_text(folder + "/mine.ini"), mine_lower) << w.name;
    const Picture after(refused);
    ASSERT_EQ(after.w, 1100) << w.name;
    EXPECT_GT(after.count(48, 578, 400, 600, theme_palette("genesis").warn, 40), 30) << w.name;
  }
}

// A virtual controller that plays a list of presses, each once the page has armed its input: it holds the press
// for a few frames, notes whether the capture was still waiting (the press was refused), then lets go.
struct ScriptedPad {
  struct Press {
    int input;
    int button;  // -1: an axis push
    int axis, value;
    bool refused;  // the row must not take it
  };
  std::vector<Press> presses;
  size_t next = 0;
  int index = -1, frame = 0, mark = -1;
  SDL_Joystick* joystick = nullptr;
  std::vector<bool> still_waiting;
  void set(const Press& p, bool down) {
    if (p.button >= 0) SDL_JoystickSetVirtualButton(joystick, p.button, down ? 1 : 0);
    else SDL_JoystickSetVirtualAxis(joystick, p.axis, down ? static_cast<Sint16>(p.value) : 0);
  }
  static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
    if (phase != 1) return;
    ScriptedPad& d = *static_cast<ScriptedPad*>(user);
    ++d.frame;
    if (d.index < 0) {
      d.index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
      d.joystick = SDL_JoystickOpen(d.index);
      m->settings.source[0] = 2;
      SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(d.index), m->settings.guid[0], sizeof m->settings.guid[0]);
      return;
    }
    if (d.next >= d.presses.size()) return;
    const BindingCapture& c = input_page_state().capture;
    const Press& p = d.presses[d.next];
    if (d.mark < 0) {
      if (c.capture_active && c.capture_pad && c.capture_input == p.input) {
        d.set(p, true);
        d.mark = d.frame;
      }
    } else if (d.frame >= d.mark + 4) {
      d.still_waiting.push_back(c.capture_active && c.capture_input == p.input);
      d.set(p, false);
      d.mark = -1;
      ++d.next;
    }
  }
  ~ScriptedPad() {
    if (joystick) SDL_JoystickClose(joystick);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
  }
};

// The PlayStation tables: 24 keys in three columns with two keys each, a key bound twice marked in the warn
// colour; with a chosen controller the pad table, where the d-pad rows take only their own d-pad button, no other
// row takes a d-pad button, the sticks bind only to the stick rows, and the capture lands in that controller's
// input.ini entry.
TEST_F(InputPages, PlayStationKeyAndPadTables) {
  const std::string keys_path = dir_.file("keybinds.ini");
  HostDescription host{};
  host.title = "Fixture";
  host.host_players = 2;
  host.system_name = "PLAYSTATION";
  host.system_key = "psx";
  host.binding_file_path = keys_path.c_str();
  host_ = host;
  const std::string keys = shot("input_psx_keys.png"), pads = shot("input_psx_pads.png");
  ASSERT_EQ(run("size:1400x800;view:controller;wait:3;capbtn:6;wait:2;key:q;wait:2;capbtn:5;wait:2;key:q;wait:3;shot:" +
                keys + ";quit"),
            kLauncherClosed);
  const BindingRoute route{"psx", keys_path.c_str(), nullptr, nullptr, nullptr};
  keybind_load_for_system(route);
  char k[24][kLabelSize], alt[24][kLabelSize], pad[24][kLabelSize];
  keybind_refresh_labels(route, 1, k, alt, pad);
  EXPECT_STREQ(k[6], "Q") << read_file_text(keys_path);
  EXPECT_STREQ(k[5], "Q");
  // Cross and Circle (first two cells of the second column) read Q in the warn colour; Square below them does not.
  const Theme t = theme_palette("psx");
  const Picture kp(keys);
  ASSERT_EQ(kp.w, 1400);
  EXPECT_GT(kp.count(562, 360, 670, 388, t.warn, 40), 10);
  EXPECT_GT(kp.count(562, 398, 670, 426, t.warn, 40), 10);
  EXPECT_EQ(kp.count(562, 436, 670, 464, t.warn, 40), 0);

  ScriptedPad sp;
  sp.presses = {{0, SDL_CONTROLLER_BUTTON_A, 0, 0, true},
                {0, SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 0, false},
                {6, -1, SDL_CONTROLLER_AXIS_LEFTX, 30000, true},
                {6, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, 0, true},
                {6, SDL_CONTROLLER_BUTTON_Y, 0, 0, false},
                {18, -1, SDL_CONTROLLER_AXIS_LEFTX, -30000, false},
                {9, -1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000, false}};
  launcher_set_frame_hook(ScriptedPad::hook, &sp);
  ASSERT_EQ(run("size:1400x1000;view:controller;wait:5;cappad:0;wait:14;cappad:6;wait:20;cappad:18;wait:8;cappad:9;"
                "wait:8;wait:3;shot:" + pads + ";quit"),
            kLauncherClosed);
  ASSERT_EQ(sp.still_waiting.size(), sp.presses.size());
  for (size_t i = 0; i < sp.presses.size(); ++i) EXPECT_EQ(sp.still_waiting[i], sp.presses[i].refused) << "press " << i;
  const std::string mapping = read_file_text(dir_.file("input.ini"));
  const size_t entry = mapping.find(std::string("[mapping.") + settings_record_.guid[0] + "]");
  ASSERT_NE(entry, std::string::npos) << mapping;
  for (const char* line : {"up        = dpup\n", "cross     = y\n", "ls_left   = leftx-\n", "l2        = righttrigger+\n"})
    EXPECT_NE(mapping.find(line, entry), std::string::npos) << line << mapping;
  // "Save Profile" stands at the card's right edge, below the table (lit when the pad's presses between the
  // captures have brought the navigation cursor onto it: the card's buttons are reached without entering it).
  const Picture pp(pads);
  ASSERT_EQ(pp.w, 1400);
  EXPECT_GT(pp.count(1200, 680, 1340, 720, t.control, 6) + pp.count(1200, 680, 1340, 720, t.control_hovered, 6), 500);
}

int32_t fake_mic_test(void* user, int32_t op, int32_t, MicTestState* state) {
  int& testing = *static_cast<int*>(user);
  if (op == 1) testing = 1;
  if (op == 2) testing = 0;
  state->testing = testing;
  state->level = 0.5f;
  std::snprintf(state->status, sizeof state->status, "%s", testing ? "Listening" : "Idle");
  return 1;
}

// Home with a one-player PlayStation host lending a mouse: player 1's keyboard reads "Keyboard + Mouse". A host's
// fixed device takes the place of player 2's card: its choice, microphone boost and a running microphone test with
// its level bar, which its button stops.
TEST_F(InputPages, KeyboardMouseAndFixedDeviceCards) {
  HostDescription host{};
  host.title = "Fixture";
  host.host_players = 1;
  host.system_name = "PLAYSTATION";
  host.system_key = "psx";
  host.ps1_mouse_source = 1;
  host.mouse_source = 1;
  const std::string keys_path = dir_.file("keybinds.ini");
  host.binding_file_path = keys_path.c_str();
  host_ = host;
  settings_record_.source[0] = 1;
  settings_record_.source[1] = 3;
  settings_record_.mouse.keyboard_mouse_on = 1;
  settings_record_.mouse.mouse_sensitivity = 0.06f;
  const std::string ports = shot("input_keyboard_mouse.png"), fixed = shot("input_fixed_device.png");
  ASSERT_EQ(run("size:1100x800;wait:4;shot:" + ports + ";quit"), kLauncherClosed);

  int testing = 1;
  int32_t choice = 5, gain = 12;
  static const char* const kMics[] = {"Built-in microphone", "USB headset"};
  FixedDevice device{};
  device.player = 1;
  device.title = "MICROPHONE";
  device.label = "Speak to command your squad.";
  device.choice_label = "Input device";
  device.choice_names = kMics;
  device.choice_count = 2;
  device.choice_index = &choice;
  device.user_data = &testing;
  device.mic_test = fake_mic_test;
  device.gain_db = &gain;
  host.host_players = 2;
  host.fixed_device = &device;
  host_ = host;
  ASSERT_EQ(run("size:1100x800;tab:1;wait:4;shot:" + fixed + ";click:565,433;wait:3;quit"), kLauncherClosed);
  EXPECT_EQ(choice, 1) << "an index out of range is corrected in place";
  EXPECT_EQ(testing, 0) << "\"Stop microphone test\" stops it";
  // The level bar (at y 464, x 464..1038) is filled to half its width.
  const Picture f(fixed);
  ASSERT_EQ(f.w, 1100);
  const uint8_t* fill = f.at(470, 464);
  int filled = 0;
  for (int x = 464; x < 1038; ++x) {
    const uint8_t* p = f.at(x, 464);
    filled += std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) < 12;
  }
  EXPECT_NEAR(filled, 287, 12);
  EXPECT_FALSE(f.same_pixel(f, 470, 464) && std::memcmp(fill, f.at(900, 464), 3) == 0) << "the rest is empty";
}
