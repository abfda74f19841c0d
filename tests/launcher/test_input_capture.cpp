// Binding capture for the Genesis player rows: keys, Escape and Backspace, an SDL virtual controller's buttons and
// axes, and the pad word the runtime reads from what was captured.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/input.h"
#include "host/settings.h"
#include "launcher/input_golden.h"
#include "loomkit/input/input.h"
#include "loomkit/shell/theme.h"

namespace {

SDL_Event key_event(uint32_t type, SDL_Scancode sc, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    genesis_bindings() = GenesisBindings{};
    settings = dir.file("settings.ini");
    write_file_text(settings, "[video]\nwindow_scale = 2\n\n[input.p1]\ndevice = 1\npad.Up = dpup\n");
    keybind_genesis_load(settings.c_str());
    target.route = {"genesis", settings.c_str(), nullptr, nullptr, nullptr};
    target.player = 0;
    target.input_limit = 8;  // "3-Button"
  }
  InputTempDir dir;
  std::string settings;
  BindingCapture capture;
  CaptureTarget target{};
};

TEST_F(Capture, KeyForPlayerOnesARewritesItsLine) {
  ASSERT_TRUE(keybind_capture_begin(capture, target, 4, false));
  EXPECT_TRUE(keybind_capture_event(capture, target, key_event(SDL_KEYDOWN, SDL_SCANCODE_Q), 0));
  EXPECT_FALSE(capture.capture_active);
  EXPECT_NE(read_file_text(settings).find("key.A = 20\n"), std::string::npos);
  EXPECT_NE(read_file_text(settings).find("pad.Up = dpup\n"), std::string::npos);  // untouched input kept
  EXPECT_FALSE(keybind_capture_begin(capture, target, 8, false));  // X: not on a three-button pad
  EXPECT_FALSE(keybind_capture_event(capture, target, key_event(SDL_KEYDOWN, SDL_SCANCODE_W), 0));
}

TEST_F(Capture, EscapeTapCancelsAndBackspaceTapClears) {
  const std::string before = read_file_text(settings);
  // Inside an Auto Map run: Escape also ends the run, Backspace clears the input and the run goes on.
  capture.auto_map_step = 5;
  capture.auto_map_player = 0;
  ASSERT_TRUE(keybind_capture_begin(capture, target, 4, false));
  keybind_capture_event(capture, target, key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), 100);
  keybind_capture_frame(capture, target, 400);
  keybind_capture_event(capture, target, key_event(SDL_KEYUP, SDL_SCANCODE_ESCAPE), 500);
  EXPECT_FALSE(capture.capture_active);
  EXPECT_EQ(capture.auto_map_step, -1);
  EXPECT_EQ(read_file_text(settings), before);  // byte for byte

  capture.auto_map_step = 6;
  capture.auto_map_player = 0;
  ASSERT_TRUE(keybind_capture_begin(capture, target, 5, false));
  keybind_capture_event(capture, target, key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE), 0);
  keybind_capture_event(capture, target, key_event(SDL_KEYUP, SDL_SCANCODE_BACKSPACE), 200);
  EXPECT_NE(read_file_text(settings).find("key.B = 0\n"), std::string::npos);
  EXPECT_EQ(capture.auto_map_step, 6);
}

// Held for a second, Escape and Backspace are bound like any other key (player 1's Mode is Backspace by default).
TEST_F(Capture, HoldingEscapeOrBackspaceBindsIt) {
  ASSERT_TRUE(keybind_capture_begin(capture, target, 7, false));
  keybind_capture_event(capture, target, key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), 1000);
  keybind_capture_event(capture, target, key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, true), 1500);
  keybind_capture_frame(capture, target, 1999);
  EXPECT_TRUE(capture.capture_active);
  keybind_capture_frame(capture, target, 2000);
  EXPECT_FALSE(capture.capture_active);
  EXPECT_NE(read_file_text(settings).find("key.Start = 41\n"), std::string::npos);
  keybind_capture_event(capture, target, key_event(SDL_KEYUP, SDL_SCANCODE_ESCAPE), 2100);  // no capture: unused

  ASSERT_TRUE(keybind_capture_begin(capture, target, 0, false));
  keybind_capture_event(capture, target, key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE), 0);
  keybind_capture_frame(capture, target, kHoldToBindMs);
  EXPECT_NE(read_file_text(settings).find("key.Up = 42\n"), std::string::npos);
}

// A virtual controller: a button binds; an axis under the threshold is ignored, past it binds with its side.
TEST_F(Capture, VirtualControllerButtonAndAxis) {
  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_GameController* pad = SDL_GameControllerOpen(index);
  ASSERT_NE(pad, nullptr);
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
  target.controller_id = SDL_JoystickInstanceID(joystick) + 1;
  target.gamepad_source = true;
  const auto drain = [&] {
    SDL_GameControllerUpdate();
    for (SDL_Event e; SDL_PollEvent(&e);) keybind_capture_event(capture, target, e, 0);
  };
  drain();

  ASSERT_TRUE(keybind_capture_begin(capture, target, 4, true));
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_X, 1);
  drain();
  EXPECT_FALSE(capture.capture_active);
  EXPECT_NE(read_file_text(settings).find("pad.A = button:2\n"), std::string::npos);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_X, 0);
  drain();

  ASSERT_TRUE(keybind_capture_begin(capture, target, 1, true));
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 15000);
  drain();
  EXPECT_TRUE(capture.capture_active);  // under the threshold
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 25000);
  drain();
  EXPECT_FALSE(capture.capture_active);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 0);
  drain();
  ASSERT_TRUE(keybind_capture_begin(capture, target, 0, true));
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -25000);
  drain();
  const std::string file = read_file_text(settings);
  EXPECT_NE(file.find("pad.Down = axis:1:+\n"), std::string::npos);
  EXPECT_NE(file.find("pad.Up = axis:1:-\n"), std::string::npos);

  SDL_GameControllerClose(pad);
  SDL_JoystickDetachVirtual(index);
  SDL_Quit();
}

SDL_Event mouse_down(int button, uint32_t which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = static_cast<Uint8>(button);
  e.button.which = which;
  return e;
}
SDL_Event pad_button(int button, int which) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.button = static_cast<Uint8>(button);
  e.cbutton.which = which;
  return e;
}

// Mouse buttons bind where the console keeps two keys per input (or the host asks for them), never by touch; the
// consoles that map pads per controller take controller input only from the player's own controller; a PlayStation
// d-pad row held when armed binds from the controller's state.
TEST_F(Capture, MouseButtonsControllerChoiceAndHeldDpad) {
  const std::string keys = dir.file("keybinds.ini");
  CaptureTarget psx = target;
  psx.route = {"psx", keys.c_str(), nullptr, nullptr, nullptr};
  psx.input_limit = 24;
  psx.key_slots = 2;
  keybind_load_for_system(psx.route);
  CaptureTarget mouse_host = target;
  mouse_host.mouse_binding = true;
  static const struct {
    const char* what;
    bool psx, mouse_host, pad;
    SDL_Event event;
    bool stored;
  } kCases[] = {
      {"psx alternate key takes Mouse3", true, false, false, mouse_down(3), true},
      {"psx ignores a sixth mouse button", true, false, false, mouse_down(6), false},
      {"genesis keeps one key: no mouse", false, false, false, mouse_down(1), false},
      {"a host asking for mouse buttons takes them", false, true, false, mouse_down(2), true},
      {"but not from touch", false, true, false, mouse_down(1, SDL_TOUCH_MOUSEID), false},
      {"psx without the player's controller", true, false, true, pad_button(SDL_CONTROLLER_BUTTON_A, 7), false},
      {"genesis without one takes any", false, false, true, pad_button(SDL_CONTROLLER_BUTTON_A, 7), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const CaptureTarget& t = c.psx ? psx : c.mouse_host ? mouse_host : target;
    ASSERT_TRUE(keybind_capture_begin(capture, t, 6, c.pad));
    capture.capture_slot = c.psx && !c.pad ? 1 : 0;
    EXPECT_TRUE(keybind_capture_event(capture, t, c.event, 0)) << "always consumed";
    EXPECT_EQ(capture.capture_active, !c.stored);
    keybind_capture_end(capture);
  }
  EXPECT_NE(read_file_text(keys).find("cross     = X, Mouse3\n"), std::string::npos) << read_file_text(keys);
  EXPECT_NE(read_file_text(settings).find("key.C = 514\n"), std::string::npos) << read_file_text(settings);

  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  SDL_GameController* pad = SDL_GameControllerOpen(index);
  ASSERT_NE(pad, nullptr);
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
  char guid[40];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
  psx.route.pad_guid = guid;
  psx.gamepad_source = true;
  psx.controller_id = SDL_JoystickInstanceID(joystick) + 1;
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_GameControllerUpdate();
  ASSERT_TRUE(keybind_capture_begin(capture, psx, 1, true));
  keybind_capture_frame(capture, psx, 0);
  EXPECT_TRUE(capture.capture_active) << "Down does not take the held left";
  ASSERT_TRUE(keybind_capture_begin(capture, psx, 2, true));
  keybind_capture_frame(capture, psx, 0);
  EXPECT_FALSE(capture.capture_active);
  const std::string mapping = read_file_text(dir.file("input.ini"));
  EXPECT_NE(mapping.find(std::string("[mapping.") + guid + "]"), std::string::npos) << mapping;
  SDL_GameControllerClose(pad);
  SDL_JoystickDetachVirtual(index);
  SDL_Quit();
}

const uint8_t* q_held(int* numkeys) {
  static uint8_t keys[SDL_NUM_SCANCODES];
  std::memset(keys, 0, sizeof keys);
  keys[SDL_SCANCODE_Q] = 1;
  *numkeys = SDL_NUM_SCANCODES;
  return keys;
}

// After the launcher returns, the runtime reads settings.ini again: Q now presses player 1's A.
// The Auto Map line of the bindings card: the run's step over the inputs of the player's pad type, the input it
// has armed, and " on the controller" when the player binds the controller column.
TEST_F(Capture, AutoMapStatusLineFollowsTheRun) {
  static const struct {
    int source, pad_type;
    const char* first;
    const char* second;
  } kCases[] = {{1, 0, "Auto Map 1/8 - press Up", "Auto Map 2/8 - press Down"},
                {2, 1, "Auto Map 1/12 - press Up on the controller", "Auto Map 2/12 - press Down on the controller"}};
  auto last_line = [](const std::string& texts) { return texts.substr(texts.rfind('\n') + 1); };
  HostDescription host{};
  host.system_name = "SEGA GENESIS";
  host.system_key = "genesis";
  host.host_players = 2;
  host.pad_types_managed = host.pad_type_per_player = 1;
  host.settings_path = settings.c_str();
  const Theme theme = theme_palette("genesis");
  HeadlessFrames frames;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first);
    LauncherSettings s{};
    s.source[0] = c.source;
    s.pad_type[0] = c.pad_type;
    if (c.source == 2) std::snprintf(s.guid[0], sizeof s.guid[0], "03000000de280000ff11000001000000");
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &s, &host, nullptr);
    BindingCapture& run = input_page_state().capture;
    run = BindingCapture{};
    run.auto_map_step = 0;
    run.auto_map_player = 0;
    const std::string first = frames.draw([&] { ui_draw_controller_config_page(m.get(), &theme); });
    EXPECT_EQ(last_line(first), c.first) << first;
    EXPECT_TRUE(run.capture_active && run.capture_input == 0 && run.capture_pad == (c.source == 2));
    keybind_capture_end(run);  // as a bound input ends it
    const std::string second = frames.draw([&] { ui_draw_controller_config_page(m.get(), &theme); });
    EXPECT_EQ(last_line(second), c.second) << second;
    run = BindingCapture{};
  }
}

TEST_F(Capture, RuntimePadWordFollowsTheCapturedKey) {
  ASSERT_TRUE(keybind_capture_begin(capture, target, 4, false));
  keybind_capture_event(capture, target, key_event(SDL_KEYDOWN, SDL_SCANCODE_Q), 0);
  input_default_bindings();
  ASSERT_EQ(settings_load(settings.c_str()), 1);
  static const InputDeviceSource source = {q_held, nullptr, nullptr, nullptr, nullptr, nullptr};
  input_set_device_source(&source);
  EXPECT_EQ(input_keyboard_read(0), kPadButtonBits[kPadA]);
  EXPECT_EQ(input_keyboard_read(1), 0);
  input_set_device_source(nullptr);
}

}  // namespace

namespace {

// Identity: SHA-256 of the GUID text, a NUL, a tag byte and the device path ('p', only the stable path forms) or
// the serial ('s').
TEST(GamepadDevices, IdentityFromPathOrSerial) {
  const char* guid = "03000000de280000ff11000001000000";
  char id[65];
  EXPECT_TRUE(gamepad_identity(id, guid, "/dev/input/event3", "SER-1")) << "an event node is not a stable path";
  EXPECT_STREQ(id, "7b25bed66027970723a12f6cc13d3a7384da1b7fa017f1320d7651f1291b9af1");
  EXPECT_TRUE(gamepad_identity(id, guid, "/dev/input/by-id/usb-pad-event-joystick", "SER-1"));
  EXPECT_STREQ(id, "ea2d019e5a52143eea451087d2760706f81a8529f2de6ad84a244751e41c590d");
  EXPECT_FALSE(gamepad_identity(id, guid, "/dev/input/event3", ""));
  EXPECT_STREQ(id, "");
  EXPECT_FALSE(gamepad_identity(id, "", nullptr, "SER-1"));
  EXPECT_FALSE(gamepad_identity(id, std::string(41, 'a').c_str(), nullptr, "SER-1"));
}

// The list is rebuilt each refresh: at most eight rows, each opened once (and logged), a departed one closed; a
// stick at 8000 holds the controller, at 7999 it counts as released.
TEST(GamepadDevices, RefreshOpensEightClosesDepartedAndReleaseThreshold) {
  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  int index[9];
  for (int& i : index) i = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(gamepads_refresh(false), 8);
  EXPECT_EQ(gamepads_refresh(false), 8);
  const std::string log = testing::internal::GetCapturedStderr();
  size_t opened = 0;
  for (size_t at = log.find("[launcher] gamepad opened: id="); at != std::string::npos;
       at = log.find("[launcher] gamepad opened: id=", at + 1))
    ++opened;
  EXPECT_EQ(opened, 8u) << log;
  const int32_t first = gamepad_list()[0].instance_id;
  ASSERT_NE(gamepad_slot_by_instance(first), nullptr);
  EXPECT_STRNE(gamepad_list()[0].guid, "");

  SDL_Joystick* stick = SDL_JoystickOpen(index[0]);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, 8000);
  SDL_GameControllerUpdate();
  EXPECT_FALSE(gamepad_is_released(first));
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, 7999);
  SDL_GameControllerUpdate();
  EXPECT_TRUE(gamepad_is_released(first));
  SDL_JoystickClose(stick);

  SDL_JoystickDetachVirtual(index[0]);
  EXPECT_EQ(gamepads_refresh(false), 8) << "the ninth takes the free place";
  EXPECT_EQ(gamepad_slot_by_instance(first), nullptr) << "closed once it left";
  for (int k = 0; k < gamepad_count(); ++k) EXPECT_NE(gamepad_list()[k].instance_id, first);
  gamepads_close_all();
  EXPECT_EQ(gamepad_count(), 0);
  SDL_Quit();
}

// With host-managed bindings a capture writes the host's raw codes (keys as scancodes, button b as b + 1, axis a as
// 100 + 2a plus one for the positive side) for the rows the player's pad type has, and no file.
TEST_F(Capture, HostManagedBindingsGoIntoTheHostTable) {
  int32_t keys[24] = {}, pads[24] = {};
  CaptureTarget host = target;
  host.host_keys = keys;
  host.host_pads = pads;
  host.host_rows = 6;
  const std::string before = read_file_text(settings);
  SDL_Event button{}, axis{};
  button.type = SDL_CONTROLLERBUTTONDOWN;
  button.cbutton.button = SDL_CONTROLLER_BUTTON_X;
  axis.type = SDL_CONTROLLERAXISMOTION;
  axis.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
  static const struct {
    int row;
    bool pad;
    SDL_Event event;
    int32_t key, code;
  } kCases[] = {
      {4, false, key_event(SDL_KEYDOWN, SDL_SCANCODE_Q), SDL_SCANCODE_Q, 0},
      {1, true, button, 0, SDL_CONTROLLER_BUTTON_X + 1},
      {2, true, axis, 0, 100 + 2 * SDL_CONTROLLER_AXIS_LEFTY},
      {7, false, key_event(SDL_KEYDOWN, SDL_SCANCODE_W), 0, 0},  // Start: beyond the host's rows
  };
  for (auto c : kCases) {
    SCOPED_TRACE(c.row);
    if (c.event.type == SDL_CONTROLLERAXISMOTION) c.event.caxis.value = -30000;
    ASSERT_TRUE(keybind_capture_begin(capture, host, c.row, c.pad));
    EXPECT_TRUE(keybind_capture_event(capture, host, c.event, 0));
    EXPECT_FALSE(capture.capture_active);
    EXPECT_EQ(keys[c.row], c.key);
    EXPECT_EQ(pads[c.row], c.code);
  }
  EXPECT_EQ(read_file_text(settings), before) << "the host keeps its bindings itself";
}

}  // namespace
