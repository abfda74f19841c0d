// Controller hot-plug through SDL's virtual controllers: slot filling, refusal of a third and of a duplicate,
// removal messages, and readings through SDL's own controller state.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "host/input.h"
#include "host/settings.h"

namespace {

class InputHotplug : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << "no controller subsystem: " << SDL_GetError();
    input_set_device_source(nullptr);
    input_default_bindings();
    input_gamepads_close_all();
    input_set_controller_slot_count(2);
    g_input_shared = InputSharedState{};
    drain();
  }
  void TearDown() override {
    input_gamepads_close_all();
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_Quit();
  }
  // Passes every pending event to the hook.
  static void drain() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) input_handle_event(&e, nullptr);
  }
  // Adds a virtual controller; returns its device index.
  static int attach() {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    return index;
  }
};

TEST_F(InputHotplug, AddedControllersFillTwoSlotsOnly) {
  const int first = attach();
  if (!SDL_IsGameController(first)) GTEST_SKIP() << "virtual controller has no mapping here";
  testing::internal::CaptureStderr();
  drain();
  attach();
  drain();
  attach();  // third: slot count 2
  drain();
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string name = SDL_GameControllerName(g_controllers.pads[0]);
  EXPECT_EQ(log, "[gamepad] P1: " + name + "\n[gamepad] P2: " + name + "\n");
  EXPECT_NE(g_controllers.pads[0], nullptr);
  EXPECT_NE(g_controllers.pads[1], nullptr);
  EXPECT_EQ(g_controllers.pads[2], nullptr);

  // Opening an open controller again is refused and leaves its slot working.
  EXPECT_EQ(input_gamepad_open(first), 0);
  EXPECT_TRUE(SDL_GameControllerGetAttached(g_controllers.pads[0]));

  // Readings go through SDL's controller state.
  SDL_Joystick* js = SDL_GameControllerGetJoystick(g_controllers.pads[0]);
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_LEFTX, -20000);
  SDL_GameControllerUpdate();
  drain();
  EXPECT_EQ(input_gamepad_read(0), 0x80 | 0x04);
  InputRecord r{};
  input_sample_pads(&r);
  EXPECT_EQ(r.pad[0], 0x84);
  EXPECT_EQ(r.connected, 0x1u);  // port 2 has no device by default

  // Removing controller 1 frees slot 1; the next added controller takes it.
  const int32_t id0 = g_controllers.joystick_ids[0];
  int index0 = -1;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id0) index0 = i;
  ASSERT_GE(index0, 0);
  testing::internal::CaptureStderr();
  SDL_JoystickDetachVirtual(index0);
  drain();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[gamepad] P1 removed: " + name + "\n");
  EXPECT_EQ(g_controllers.pads[0], nullptr);
  EXPECT_EQ(g_controllers.joystick_ids[0], -1);
  EXPECT_EQ(input_gamepad_read(0), 0);
  attach();
  drain();
  EXPECT_NE(g_controllers.pads[0], nullptr);
}

}  // namespace
