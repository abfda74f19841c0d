// The Genesis bindings in settings.ini: reading, rewriting one player's lines, and what the runtime reads back.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/launcher.h"
#include "host/settings.h"
#include "launcher/failed_writes.h"
#include "launcher/input_golden.h"
#include "support/file_size_limit.h"
#include "loomkit/input/input.h"
#include "loomkit/shell/shell.h"

namespace {

// Section lines the store must leave alone or handle: an indented and a duplicated Up, a commented-out Up, a
// key named Any, a lower-case name, a pad value the reader does not know, axis values with and without a sign,
// a key in capitals, a 600-character comment, CRLF line ends, two blank lines before the next section, and a
// seventh player's section.
std::string mixed_settings() {
  return "# settings\r\n"
         "[video]\r\n"
         "window_scale = 3\r\n"
         "\r\n"
         "[input.p1]\n"
         "device = 1\n"
         "pad_type = 1\n"
         "  key.Up = 82\n"
         "#key.Up = 99\n"
         "key.Up = 12\n"
         "key.Any = 5\n"
         "key.a = 9\n"
         "pad.Up = dpup\n"
         "pad.Down = axis:1:-\n"
         "pad.Left = axis:0\n"
         "KEY.B = 3\n"
         "pad.Mode\t=  button:4  \n"
         "; " + std::string(598, 'x') + "\n"
         "\n"
         "\n"
         "[input.p2]\n"
         "key.A = 17\n"
         "[input.p7]\n"
         "key.A = 1\n";
}

class GenesisStore : public ::testing::Test {
 protected:
  void SetUp() override {
    genesis_bindings() = GenesisBindings{};
    input_clear_write_error();
  }
  InputTempDir dir;
};

TEST_F(GenesisStore, ReadsSectionLinesOverTheDefaults) {
  const std::string path = dir.file("settings.ini");
  write_file_text(path, mixed_settings());
  keybind_genesis_load(path.c_str());
  const GenesisBindings& g = genesis_bindings();
  EXPECT_EQ(g.keys[0][0], 12);  // the later Up line wins
  EXPECT_EQ(g.keys[0][4], 29);  // "key.a" is not A: default kept
  EXPECT_EQ(g.keys[0][5], 27);  // "KEY.B" ignored
  EXPECT_EQ(g.pads[0][0].kind, 0u);  // "dpup" reads as none
  EXPECT_EQ(g.pads[0][1].kind, 2u);
  EXPECT_EQ(g.pads[0][1].index, 1u);
  EXPECT_EQ(g.pads[0][1].direction, -1);
  EXPECT_EQ(g.pads[0][2].direction, +1);  // no sign: positive
  EXPECT_EQ(g.pads[0][11].kind, 1u);
  EXPECT_EQ(g.pads[0][11].index, 4u);
  EXPECT_EQ(g.keys[1][4], 17);
  EXPECT_EQ(g.keys[1][0], 12);  // player 2's default I
  EXPECT_EQ(g.keys[2][0], 0);   // players 3..6: no keys
  EXPECT_EQ(g.pads[5][7].index, 6u);

  char keys[12][kLabelSize], pads[12][kLabelSize];
  keybind_genesis_labels(0, keys, pads);
  EXPECT_STREQ(keys[4], "Z");
  EXPECT_STREQ(keys[7], "Return");
  EXPECT_STREQ(pads[0], "(unbound)");
  EXPECT_STREQ(pads[1], "lefty-");
  EXPECT_STREQ(pads[11], "back");
  keybind_genesis_labels(6, keys, pads);
  EXPECT_STREQ(keys[0], "(unbound)");
  EXPECT_STREQ(pads[11], "(unbound)");
}

// Capturing A for player 1, then Up: missing lines are inserted after the section's last non-blank line, every
// line of a changed input is rewritten, unchanged inputs keep their text ("dpup", the indented Up before it was
// changed), the long line stays whole, and lines not changed keep their CRLF.
TEST_F(GenesisStore, RewritesOnlyThePlayersChangedLines) {
  const std::string path = dir.file("settings.ini");
  write_file_text(path, mixed_settings());
  keybind_genesis_load(path.c_str());
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 4, 4));
  expect_golden("genesis_set_a.ini", read_file_text(path));
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 0, 80));
  ASSERT_TRUE(keybind_genesis_set_pad(path.c_str(), 0, 3, 2, 0, -5));
  expect_golden("genesis_set_up_right.ini", read_file_text(path));
  EXPECT_STREQ(input_write_error(), "");
}

TEST_F(GenesisStore, NewFileAndMissingSection) {
  const std::string fresh = dir.file("fresh.ini");
  ASSERT_TRUE(keybind_genesis_set_key(fresh.c_str(), 0, 4, 4));
  expect_golden("genesis_new_file.ini", read_file_text(fresh));

  genesis_bindings() = GenesisBindings{};
  const std::string other = dir.file("other.ini");
  write_file_text(other, "[video]\nwindow_scale = 2");
  ASSERT_TRUE(keybind_genesis_reset(other.c_str(), 1));
  expect_golden("genesis_reset_p2.ini", read_file_text(other));
}

TEST_F(GenesisStore, OutOfRangeRequestsAreIgnored) {
  const std::string path = dir.file("settings.ini");
  write_file_text(path, "[input.p6]\nkey.A = 1\n");
  EXPECT_FALSE(keybind_genesis_set_key(path.c_str(), 6, 0, 4));
  EXPECT_FALSE(keybind_genesis_set_key(path.c_str(), 0, 12, 4));
  EXPECT_FALSE(keybind_genesis_reset(path.c_str(), 6));
  EXPECT_EQ(read_file_text(path), "[input.p6]\nkey.A = 1\n");
}

// A file that cannot be read is never rewritten; a write that fails leaves the file and says why.
TEST_F(GenesisStore, FailedReadsAndWritesAreReported) {
  // The new file cannot be written whole (as on a full disk): nothing changes on disk.
  const std::string path = dir.file("settings.ini");
  const std::string before = "[input.p1]\nkey.A = 29\n";
  write_file_text(path, before);
  {
    FileSizeLimit full(16);
    EXPECT_FALSE(keybind_genesis_set_key(path.c_str(), 0, 4, 4));
  }
  EXPECT_NE(std::string(input_write_error()).find("Could not save"), std::string::npos);
  EXPECT_EQ(read_file_text(path), before);
  EXPECT_EQ(genesis_bindings().keys[0][4], 4);  // kept for this run

  // A file that cannot be read (here a folder) is not replaced by a rewrite.
  genesis_bindings() = GenesisBindings{};
  const std::string folder = dir.file("a-folder");
  ASSERT_EQ(std::system(("mkdir '" + folder + "'").c_str()), 0);
  EXPECT_FALSE(keybind_genesis_set_key(folder.c_str(), 0, 4, 4));
  EXPECT_NE(std::string(input_write_error()).find("Could not read"), std::string::npos);

  // A good write clears the failure and leaves no temporary file behind.
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 5, 6));
  EXPECT_STREQ(input_write_error(), "");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.path() != folder;
  EXPECT_EQ(entries, 1) << "only settings.ini";
}

// What the launcher writes is what the runtime's reader takes: every key and pad of all six players.
TEST_F(GenesisStore, RuntimeReadsBackWhatTheLauncherWrote) {
  const std::string path = dir.file("settings.ini");
  write_file_text(path, mixed_settings());
  keybind_genesis_load(path.c_str());
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 4, 4));
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 0, 80));
  ASSERT_TRUE(keybind_genesis_set_pad(path.c_str(), 0, 3, 2, 5, -1));
  ASSERT_TRUE(keybind_genesis_set_pad(path.c_str(), 1, 6, 1, 7, 0));
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 3, 11, 42));
  ASSERT_TRUE(keybind_genesis_set_pad(path.c_str(), 5, 0, 0, 0, 0));
  for (int p = 0; p < kGenesisPlayers; ++p) ASSERT_TRUE(keybind_genesis_write(path.c_str(), p));

  settings_defaults();
  std::memset(g_settings.ports, 0, sizeof g_settings.ports);
  ASSERT_EQ(settings_load(path.c_str()), 1);
  const GenesisBindings& g = genesis_bindings();
  for (int p = 0; p < kGenesisPlayers; ++p)
    for (int i = 0; i < kGenesisInputs; ++i) {
      SCOPED_TRACE("player " + std::to_string(p + 1) + " input " + genesis_button_names[i]);
      EXPECT_EQ(g_settings.ports[p].key[i], g.keys[p][i]);
      EXPECT_EQ(g_settings.ports[p].pad[i].kind, static_cast<int32_t>(g.pads[p][i].kind));
      EXPECT_EQ(g_settings.ports[p].pad[i].index, static_cast<int32_t>(g.pads[p][i].index));
      EXPECT_EQ(g_settings.ports[p].pad[i].direction, g.pads[p][i].direction);
    }
  EXPECT_EQ(g_settings.ports[0].device, 1u);  // the runtime's own lines survive
  EXPECT_EQ(g_settings.ports[0].pad_type, 1u);
  EXPECT_EQ(g_settings.window_scale, 3);
}

// The hand-off: each port's device becomes the launcher's input source, and the source the launcher returns
// becomes the device of players 1 and 2 again (a keyboard-and-pad port stays so while Keyboard is kept).
TEST_F(GenesisStore, PlayerSourcesGoToTheLauncherAndBack) {
  const std::string path = dir.file("settings.ini");
  settings_defaults();
  static const struct {
    uint32_t device, pad_type;
    int32_t source, launcher_pad_type;
  } kOut[] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 0}, {3, 1, 1, 1}, {5, 0, 1, 0}, {6, 7, 2, 0}};
  for (int p = 0; p < kPortCount; ++p) {
    g_settings.ports[p] = PortConfig{};
    g_settings.ports[p].device = kOut[p].device;
    g_settings.ports[p].pad_type = kOut[p].pad_type;
    g_settings.ports[p].deadzone = 10 + p;
  }
  LauncherSettings ls{};
  HostDescription hd{};
  launcher_fill_records("Zorbelin", 0, path.c_str(), &ls, &hd);
  EXPECT_STREQ(hd.settings_path, path.c_str());
  for (int p = 0; p < kPortCount; ++p) {
    SCOPED_TRACE("port " + std::to_string(p + 1));
    EXPECT_EQ(ls.source[p], kOut[p].source);
    EXPECT_EQ(ls.pad_type[p], kOut[p].launcher_pad_type);
    EXPECT_EQ(ls.deadzone[p], 10 + p);
  }

  static const struct {
    uint32_t device_before;
    int32_t source, pad_type;
    uint32_t device_after, pad_type_after;
  } kBack[] = {{3, 1, 1, 3, 1}, {1, 1, 0, 1, 0}, {0, 1, 2, 1, 0}, {3, 2, 1, 2, 1},
               {2, 0, 0, 0, 0}, {1, 2, 1, 2, 1}, {2, 4, 0, 0, 0}};
  for (const auto& c : kBack) {
    SCOPED_TRACE("device " + std::to_string(c.device_before) + ", source " + std::to_string(c.source));
    g_settings.ports[0].device = c.device_before;
    g_settings.ports[1].device = c.device_before;
    g_settings.ports[2].device = 2;
    ASSERT_EQ(settings_save(path.c_str()), 1);
    // The launcher's key lines are read back with the sources.
    ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 4, 20));
    launcher_fill_records("Zorbelin", 0, path.c_str(), &ls, &hd);
    const LauncherSettings sent = ls;
    ls.source[0] = ls.source[1] = c.source;
    ls.source[2] = 0;
    ls.pad_type[0] = c.pad_type;
    ls.deadzone[0] = 33;
    launcher_take_back(sent, ls, path.c_str());
    for (int p = 0; p < 2; ++p) EXPECT_EQ(g_settings.ports[p].device, c.device_after);
    EXPECT_EQ(g_settings.ports[0].pad_type, c.pad_type_after);
    EXPECT_EQ(g_settings.ports[0].deadzone, 33);
    EXPECT_EQ(g_settings.ports[0].key[4], SDL_SCANCODE_Q);
    EXPECT_EQ(g_settings.ports[2].device, 2u) << "ports past the second keep their device";
    // And the file holds the same.
    std::memset(g_settings.ports, 0, sizeof g_settings.ports);
    ASSERT_EQ(settings_load(path.c_str()), 1);
    EXPECT_EQ(g_settings.ports[1].device, c.device_after);
    EXPECT_EQ(g_settings.ports[0].key[4], SDL_SCANCODE_Q);
  }
}

// The take-back writes only what the player changed: a hand-edited file keeps every other line (a pad value the
// runtime does not know, comments, the keyboard-and-pad device, the rewind values the launcher does not offer);
// a change lands on the line the runtime reads (the last of a duplicate); a failed write keeps the file and says so.
TEST_F(GenesisStore, TakeBackWritesOnlyWhatThePlayerChanged) {
  const std::string path = dir.file("settings.ini");
  const std::string mine =
      "# my settings\n[video]\nwindow_scale = 3\n\n[audio]\nvolume = 70\nvolume = 90   ; the one that counts\n\n"
      "[rewind]\nenabled = 1\ndepth = 60\ninterval = 6\n\n"
      "[input.p1]\ndevice = 3        ; both\npad_type = 1\npad.Up = dpup\nkey.A = 29\n\n"
      "[input.p2]\ndevice = 1\n";
  write_file_text(path, mine);
  settings_defaults();
  for (PortConfig& p : g_settings.ports) p = PortConfig{};
  ASSERT_EQ(settings_load(path.c_str()), 1);
  LauncherSettings ls{};
  HostDescription hd{};
  launcher_fill_records("Zorbelin", 0, path.c_str(), &ls, &hd);
  const LauncherSettings sent = ls;
  // Nothing changed: nothing written, nothing taken.
  launcher_take_back(sent, ls, path.c_str());
  EXPECT_EQ(read_file_text(path), mine);
  EXPECT_EQ(g_settings.rewind_depth, 60);
  EXPECT_EQ(g_settings.rewind_interval, 6);
  EXPECT_EQ(g_settings.ports[0].device, 3u);
  // Player 1 went to Gamepad and back to Keyboard (the source is as it was), the volume and player 2's source
  // changed.
  ls.volume = 80;
  ls.source[1] = 2;
  launcher_take_back(sent, ls, path.c_str());
  std::string expected = mine;
  expected.replace(expected.find("volume = 70"), 11, "volume = 80");
  expected.replace(expected.find("volume = 90   ; the one that counts"), 35, "volume = 80");
  expected.replace(expected.find("device = 1\n"), 11, "device = 2\n");
  EXPECT_EQ(read_file_text(path), expected);
  EXPECT_EQ(g_settings.volume, 80);
  EXPECT_EQ(g_settings.ports[0].device, 3u) << "keyboard and gamepad stays";
  EXPECT_EQ(g_settings.ports[1].device, 2u);
  settings_load(path.c_str());
  EXPECT_EQ(g_settings.volume, 80);
  // A write that fails keeps the file and says so; the game still gets the change.
  ls.rewind_depth = 100;
  testing::internal::CaptureStderr();
  ::chmod(dir.path.c_str(), 0555);
  {
    PermissionsApply as_a_user;  // the folder takes no new file
    launcher_take_back(sent, ls, path.c_str());
  }
  ::chmod(dir.path.c_str(), 0755);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("could not save the launcher's changes"), std::string::npos) << said;
  EXPECT_EQ(read_file_text(path), expected);
  EXPECT_EQ(g_settings.rewind_depth, 100);
}

}  // namespace
