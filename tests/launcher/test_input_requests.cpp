// Binding requests routed by console key, and the controls kept in a runner's config.ini.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/input_golden.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

namespace {

// Each test works in its own temporary directory, sends reads or key changes through the input
// functions, then checks the labels, the in-memory tables and the files left behind. The first two
// tests use a config.ini for shortcut rows, gamepad lists and controller sections; the last one
// varies the console key of a BindingRoute to show which store takes a binding. Those stores
// outlive a single call, so the routing test resets each before loading its route. Requests count
// players from 1, while the tables and gamepad_map_read count from 0.
TEST(ConfigControls, ShortcutRowsFromKeyMap) {
  InputTempDir dir;
  const std::string config = dir.file("config.ini");
  write_file_text(config,
                  "[keymap]\n"
                  "Screenshot = F12\n"
                  "pause = None   # no pause\n"
                  "Rewind = Ctrl+L\n"
                  "Turbo = Space # comment\n");
  char labels[kShortcutRows][32];
  int32_t keys[4] = {}, defaults[4] = {};
  // "None" clears a row, whereas a row with no line in the file, such as row 0, shows its default.
  shortcut_labels_read(config.c_str(), "genesis", 0, labels, keys, defaults);
  EXPECT_STREQ(labels[20], "F12");
  EXPECT_STREQ(labels[2], "(unbound)");
  EXPECT_STREQ(labels[0], "Alt+Return");
  // Rewind's combination survives only as text: row 14 shows it while its host key reads 0.
  shortcut_labels_read(config.c_str(), "psx", 4, labels, keys, defaults);
  EXPECT_EQ(keys[0], 0);   // "Ctrl+L": a combination is no host key
  EXPECT_EQ(keys[2], 44);  // Space
  EXPECT_EQ(keys[1], 64);  // F7 by default
  EXPECT_STREQ(labels[14], "Ctrl+L");
  EXPECT_EQ(hotkey_text(SDLK_f, KMOD_LCTRL), "Ctrl+F");
}

TEST(ConfigControls, GamepadMapListsAndControllerProfiles) {
  InputTempDir dir;
  const std::string config = dir.file("config.ini");
  write_file_text(config,
                  "[GamepadMap]\nControlsP2 = Y, X, B, A # four\n"
                  "[Controller.abc]\n; Deadzone = 5\nName =  Arcade Stick  \nControls = \n");
  std::string list[kGamepadMapSize];
  // Index 1 reads ControlsP2; its four names fill places 0 to 3.
  gamepad_map_read(config.c_str(), 1, list);
  EXPECT_EQ(list[0], "Y");
  EXPECT_EQ(list[3], "A");
  EXPECT_EQ(list[4], "Back");  // the rest keep their defaults
  std::string value;
  // Section and key names match in any case, and the spaces around the value are trimmed while the
  // inner one stays.
  EXPECT_TRUE(controller_profile_value(config.c_str(), "ABC", "name", &value));
  EXPECT_EQ(value, "Arcade Stick");
  // A commented-out line and an empty value both count as no value.
  EXPECT_FALSE(controller_profile_value(config.c_str(), "abc", "Deadzone", &value));
  EXPECT_FALSE(controller_profile_value(config.c_str(), "abc", "Controls", &value));

  // A captured left trigger becomes "L2" at the input's list place; the left stick cannot be bound.
  const BindingRoute snes{"snes", nullptr, config.c_str(), nullptr};
  // Input 8 lands at list place 10, so the request's input order is not the list's order.
  EXPECT_TRUE(keybind_set_pad(snes, 1, 8, 2, 4, 1));
  EXPECT_FALSE(keybind_set_pad(snes, 1, 8, 2, 0, 1));
  gamepad_map_read(config.c_str(), 0, list);
  EXPECT_EQ(list[10], "L2");
  EXPECT_EQ(gamepad_map_button_text("rb"), "R1");
  EXPECT_EQ(gamepad_map_button_text(""), "(unbound)");
  expect_golden("config_gamepad_map.ini", read_file_text(config));
}

TEST(BindingRequests, RoutedByConsoleKey) {
  InputTempDir dir;
  genesis_bindings() = GenesisBindings{};
  const std::string settings = dir.file("settings.ini");
  const BindingRoute genesis{"genesis", settings.c_str(), nullptr, nullptr};
  keybind_load_for_system(genesis);
  EXPECT_FALSE(keybind_set_key(genesis, 7, 0, 4));  // players 7 and 8 hold nothing here
  // 600 is refused, yet 513, past SDL's keyboard scancodes, is accepted below as Mouse1.
  EXPECT_FALSE(keybind_set_key(genesis, 1, 0, 600));
  EXPECT_TRUE(keybind_set_key(genesis, 2, 11, 513));
  char keys[24][kLabelSize], alt[24][kLabelSize], pads[24][kLabelSize];
  keybind_refresh_labels(genesis, 2, keys, alt, pads);
  EXPECT_STREQ(keys[11], "Mouse1");
  EXPECT_STREQ(pads[0], "dpup");
  // The label arrays are reused, so a refused player must overwrite player 2's labels.
  keybind_refresh_labels(genesis, 7, keys, alt, pads);
  EXPECT_STREQ(keys[0], "(unbound)");
  EXPECT_TRUE(keybind_reset_player(genesis, 2));
  EXPECT_EQ(genesis_bindings().keys[1][11], 56);
  EXPECT_FALSE(keybind_reset_player(genesis, 7));

  twokey_store() = TwoKeyStore{};
  const std::string keybinds = dir.file("keybinds.ini");
  const BindingRoute psx{"psx", keybinds.c_str(), nullptr, nullptr};
  keybind_load_for_system(psx);
  // Slot 1 is the second key, so it appears in alt and not in keys.
  EXPECT_TRUE(keybind_set_key_slot(psx, 1, 6, 1, 44));
  keybind_refresh_labels(psx, 1, keys, alt, pads);
  EXPECT_STREQ(alt[6], "Space");
  EXPECT_FALSE(keybind_set_pad(psx, 1, 6, 1, 0, 0));  // no controller chosen
  const BindingRoute psx_pad{"psx", keybinds.c_str(), nullptr, "0300abcd"};
  // The route's last field names the controller; the mapping goes to input.ini beside the keybinds
  // file, in that controller's section.
  EXPECT_TRUE(keybind_set_pad(psx_pad, 1, 6, 1, 3, 0));
  EXPECT_NE(read_file_text(dir.file("input.ini")).find("[mapping.0300abcd]"), std::string::npos);

  // A binding path too long to use: said once, nothing read, and later keys stay in the table unsaved.
  controller_keybinds() = ControllerKeybinds{};
  const std::string too_long = dir.file(std::string(5000, 'k'));
  const BindingRoute odd{"3do", too_long.c_str(), nullptr, nullptr};
  testing::internal::CaptureStderr();
  keybind_load_for_system(odd);
  // Comparing the whole captured text also fails if the message is printed twice.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Keybinds] Host keyboard-bind path is too long\n");
  EXPECT_TRUE(keybind_set_key(odd, 1, 0, 20));
  // Input 0 is stored in column 8, so this route reorders inputs too.
  EXPECT_EQ(controller_keybinds().keys[0][8], 20);
  // Files from the earlier routes have short names; a longer one would come from the
  // 5000-character name.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_LT(entry.path().filename().string().size(), 20u) << "nothing is saved under a cut path";
}

}  // namespace
