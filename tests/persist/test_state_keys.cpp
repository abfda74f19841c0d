// Save-state shortcuts: Shift+F saves with a thumbnail, F keys and the pad hold to load after 1.5 s, once.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/host.h"
#include "persist/state_file.h"
#include "persist/state_keys.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"

namespace {

// Feeds made-up SDL key events to state_key_event and moves a hand-written millisecond clock
// through state_shortcuts_step. An event can save at once or start a hold; only the step loads,
// and it returns 1 when a load succeeded. Results are read from g_hold_to_load, g_input_shared and
// the files in a temporary folder. These globals outlive a test, so the fixture resets them on
// both sides of each one.
uint32_t g_preview[kStateThumbPixels];
const uint32_t* preview() { return g_preview; }

SDL_Event key(SDL_Keycode sym, uint16_t mod = KMOD_NONE, bool repeat = false) {
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.sym = sym;
  ev.key.keysym.mod = mod;
  ev.key.repeat = repeat ? 1 : 0;
  return ev;
}

class StateKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash lets a file name be appended directly, as exists does.
    dir_ = make_temp_dir() + "/";
    state_set_directory(dir_.c_str());
    // A state is taken from a running game (one stopped where a file can continue it).
    ASSERT_FALSE(game_start(TRELVANE_CART, 1).empty());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
    g_input_shared = InputSharedState{};
    g_input_shared.window_focus = 1;
    g_hold_to_load = HoldToLoad{};
    g_state_preview_source = preview;
    // Every pixel gets its own value (pixel 77 is 0xFF00004D), so a shifted or blank thumbnail
    // can't pass for the right one.
    for (size_t i = 0; i < kStateThumbPixels; ++i) g_preview[i] = 0xFF000000u | static_cast<uint32_t>(i);
  }
  void TearDown() override {
    g_state_preview_source = nullptr;
    state_loads_end();
    game_stop();
    g_hold_to_load = HoldToLoad{};
    g_input_shared = InputSharedState{};
    state_set_directory("");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  bool exists(const std::string& name) { return ::access((dir_ + name).c_str(), F_OK) == 0; }
  std::string dir_;
};

TEST_F(StateKeys, ShiftFunctionKeySavesTheSlotWithItsThumbnail) {
  g_hold_to_load.source = 2;  // a save cancels a hold in progress
  SDL_Event ev = key(SDLK_F3, KMOD_LSHIFT | KMOD_LCTRL);
  EXPECT_TRUE(state_key_event(&ev, 10));
  EXPECT_EQ(g_hold_to_load.source, 0);
  EXPECT_TRUE(exists("native_save_3.bin"));
  // The scan fills g_state_slots from the folder, so the checks below see what reached the disk.
  // Slot 3 is at index 2.
  state_slots_scan();
  EXPECT_EQ(g_state_slots[2].thumb_valid, 1);
  EXPECT_EQ(g_state_slots[2].pixels[77], g_preview[77]);
  // A false return means the key was not taken, so Shift+F10 stays free for other handlers.
  SDL_Event other = key(SDLK_F10, KMOD_LSHIFT);
  EXPECT_FALSE(state_key_event(&other, 10));
  // A held key saves on its press only: its repeats are taken and save nothing.
  SDL_Event repeat = key(SDLK_F5, KMOD_LSHIFT, true);
  EXPECT_TRUE(state_key_event(&repeat, 10));
  EXPECT_FALSE(exists("native_save_5.bin"));

  // The quick-save request goes to slot 1 and is cleared by the step that serves it. The step
  // still returns 0, because its result reports loads and not saves.
  g_input_shared.quick_save_request = 1;
  EXPECT_EQ(state_shortcuts_step(20, false, false), 0);
  EXPECT_EQ(g_input_shared.quick_save_request, 0);
  EXPECT_TRUE(exists("native_save_1.bin"));
}

TEST_F(StateKeys, KeyboardHoldLoadsOnceAfterItsTime) {
  ASSERT_EQ(state_slot_save(4), 1);
  SDL_Event f4 = key(SDLK_F4);
  SDL_Event repeat = key(SDLK_F4, KMOD_NONE, true);
  EXPECT_TRUE(state_key_event(&repeat, 1000));
  EXPECT_EQ(g_hold_to_load.source, 0);  // a repeat starts nothing
  EXPECT_TRUE(state_key_event(&f4, 1000));
  EXPECT_EQ(g_hold_to_load.source, 2);
  EXPECT_EQ(g_hold_to_load.slot, 4);
  // The hold began at 1000, so 2499 is 1499 ms in and 2500 is exactly 1500 ms, the first moment
  // that loads.
  EXPECT_EQ(state_shortcuts_step(2499, false, false), 0);
  EXPECT_EQ(g_hold_to_load.fired, 0);
  EXPECT_EQ(state_shortcuts_step(2500, false, false), 1);
  EXPECT_EQ(g_hold_to_load.fired, 1);
  EXPECT_EQ(g_hold_to_load.source, 2);  // the hold's own load does not cancel it
  // The key counts as still held 4000 ms in, but fired is already 1 and blocks a second load.
  EXPECT_EQ(state_shortcuts_step(5000, false, false), 0);

  struct Cancel {
    const char* name;
    bool overlay, shift;
    int focus;
  } cancels[] = {{"shift", false, true, 1}, {"overlay", true, false, 1}, {"focus lost", false, false, 0}};
  for (const Cancel& c : cancels) {
    SCOPED_TRACE(c.name);
    // The hold that loaded above is still set with fired at 1, so each case starts from a fresh
    // one.
    g_hold_to_load = HoldToLoad{};
    g_input_shared.window_focus = 1;
    ASSERT_TRUE(state_key_event(&f4, 100));
    g_input_shared.window_focus = c.focus;
    EXPECT_EQ(state_shortcuts_step(200, c.overlay, c.shift), 0);
    EXPECT_EQ(g_hold_to_load.source, 0);
  }
  g_input_shared.window_focus = 1;
  ASSERT_TRUE(state_key_event(&f4, 100));
  // In unsigned arithmetic 99 - 100 would wrap to a huge elapsed time and load at once; the hold
  // is dropped instead.
  EXPECT_EQ(state_shortcuts_step(99, false, false), 0);  // clock behind the start
  EXPECT_EQ(g_hold_to_load.source, 0);
}

TEST_F(StateKeys, PadHoldLoadsSlotOneWhileTheShoulderStaysHeld) {
  // The pad request is a level, not a one-time event: it stays 1 while held, and the step itself
  // starts the hold.
  g_input_shared.hold_load_request = 1;
  EXPECT_EQ(state_shortcuts_step(50, false, false), 0);
  EXPECT_EQ(g_hold_to_load.source, 1);
  EXPECT_EQ(g_hold_to_load.slot, 1);
  testing::internal::CaptureStderr();
  // 50 + 1500 = 1550, so the load is tried here. A failed try also sets fired, so an empty slot
  // isn't tried again on every later step.
  EXPECT_EQ(state_shortcuts_step(1550, false, false), 0);  // no slot 1 file: the load fails
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[LOAD] empty/missing "), std::string::npos);
  EXPECT_EQ(g_hold_to_load.fired, 1);
  g_input_shared.hold_load_request = 0;  // released
  EXPECT_EQ(state_shortcuts_step(1600, false, false), 0);
  EXPECT_EQ(g_hold_to_load.source, 0);
}

}  // namespace
