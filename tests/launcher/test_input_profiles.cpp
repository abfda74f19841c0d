// Keymap backends and keyboard profiles: the folder, the name rules, save, list, load, rename, delete and match.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/failed_writes.h"
#include "launcher/input_golden.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

namespace {

const char* const kGenesisButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    genesis_bindings() = GenesisBindings{};
    ::setenv("LOOMKIT_KEYBOARD_PROFILES_DIR", dir.file("profiles").c_str(), 1);
    settings = dir.file("settings.ini");
    backend = keymap_backend_for_console({"genesis", kGenesisButtons, 12, false, settings.c_str()}, &path);
    ASSERT_NE(backend, nullptr);
    folder = profile_dir(backend);
  }
  void TearDown() override { ::unsetenv("LOOMKIT_KEYBOARD_PROFILES_DIR"); }
  InputTempDir dir;
  std::string settings, path, folder;
  const KeymapBackend* backend = nullptr;
};

TEST(KeymapBackends, ChosenByProfileKey) {
  std::string path;
  const KeymapBackend* g = keymap_backend_for_console({"genesis", kGenesisButtons, 12, false, nullptr}, &path);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(path, "settings.ini");
  EXPECT_EQ(g->players, 2);
  EXPECT_EQ(g->inputs, 12);
  EXPECT_EQ(keymap_backend_for_console({"genesis", kGenesisButtons, 12, true, nullptr}, &path), nullptr);
  // "GENESIS" is another console: the generic backend, its names made from the buttons.
  const char* const twenty[20] = {"Up", "Down", "Left", "Right", "L-1", "", "C", "D", "E", "F",
                                  "G",  "H",    "I",    "J",     "K",   "L", "M", "N", "O", "P"};
  const KeymapBackend* generic = keymap_backend_for_console({"GENESIS", twenty, 20, false, "k.ini"}, &path);
  ASSERT_NE(generic, nullptr);
  EXPECT_STREQ(generic->system_key, "GENESIS");
  EXPECT_EQ(generic->inputs, 12);
  EXPECT_STREQ(generic->input_names[4], "l_1");
  EXPECT_STREQ(generic->input_names[5], "button5");
  EXPECT_EQ(path, "k.ini");
  EXPECT_EQ(keymap_backend_for_console({"3do", twenty, 20, false, nullptr}, &path)->inputs, 11);
  EXPECT_EQ(keymap_backend_for_console({"gba", twenty, 20, false, nullptr}, &path)->inputs, 10);
  EXPECT_EQ(keymap_backend_for_console({"snes", twenty, 0, false, nullptr}, &path), nullptr);
}

TEST_F(Profiles, GenesisBackendReadsAndWritesTheSettingsFile) {
  EXPECT_EQ(path, settings);
  EXPECT_EQ(backend->get_key(backend, path.c_str(), 0, 11, 0), 42);  // Backspace
  EXPECT_EQ(backend->get_key(backend, path.c_str(), 4, 0, 0), 0);    // player 5 answers, though 2 are offered
  EXPECT_EQ(keymap_keys_hash(backend, path.c_str(), 2), 0u);
  EXPECT_EQ(keymap_is_default(backend, path.c_str(), 0), 1);
  const uint32_t before = keymap_keys_hash(backend, path.c_str(), 0);
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 4, 4));
  EXPECT_NE(keymap_keys_hash(backend, path.c_str(), 0), before);
  EXPECT_EQ(keymap_is_default(backend, path.c_str(), 0), 0);
}

TEST(ProfileNames, Rules) {
  struct Case {
    const char* name;
    int result;
  } cases[] = {{"con", 1},     {"CON.ini", 1},  {"Com1", 1},      {"lpt9.x", 1}, {" pad", 1}, {"pad ", 1},
               {".pad", 1},    {"pad.", 1},     {"a/b", 1},       {"", 1},       {"console", 0}, {"com", 0},
               {"default", 2}, {"DEFAULT", 2},  {"My pad (2)+_-.x", 0},
               {"12345678901234567890123456789012", 0}, {"123456789012345678901234567890123", 1}};
  for (const Case& c : cases) EXPECT_EQ(profile_name_check(c.name), c.result) << c.name;
  EXPECT_LT(profile_name_compare("apple", "Banana"), 0);
  EXPECT_LT(profile_name_compare("Pad", "pad"), 0);
}

TEST_F(Profiles, FolderFollowsTheEnvironment) {
  EXPECT_EQ(folder, dir.file("profiles") + "/genesis");
  ::unsetenv("LOOMKIT_KEYBOARD_PROFILES_DIR");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(profile_dir(backend), "/cfg/loomkit/keyboard-profiles/genesis");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/player", 1);
  EXPECT_EQ(profile_dir(backend), "/home/player/.config/loomkit/keyboard-profiles/genesis");
}

// Player 1's default keys saved, listed, loaded into player 2, matched; then renamed and deleted.
TEST_F(Profiles, SaveListLoadMatchRenameDelete) {
  ASSERT_EQ(profile_save(backend, folder, "Arcade", path.c_str(), 0, false), kProfileDone);
  expect_golden("profile_genesis_p1.ini", read_file_text(folder + "/Arcade.ini"));
  EXPECT_EQ(profile_save(backend, folder, "arcade", path.c_str(), 0, false), kProfileExists);
  EXPECT_EQ(profile_save(backend, folder, "Default", path.c_str(), 0, false), kProfileDefault);

  ASSERT_EQ(profile_load(backend, folder, "ARCADE", path.c_str(), 1), kProfileDone);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(genesis_bindings().keys[1][i], genesis_bindings().keys[0][i]) << i;
  std::string name;
  EXPECT_EQ(profile_match_current(backend, folder, path.c_str(), 1, &name), 1);
  EXPECT_EQ(name, "Arcade");
  EXPECT_EQ(profile_match_current(backend, folder, path.c_str(), 0, &name), 1);
  EXPECT_EQ(name, "Default");
  // A capture elsewhere changes the keys: the match follows on the next call.
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 1, 0, 26));
  EXPECT_EQ(profile_match_current(backend, folder, path.c_str(), 1, &name), 0);
  EXPECT_EQ(name, "");

  EXPECT_EQ(profile_rename(folder, "Arcade", "Arcade"), kProfileDone);
  EXPECT_EQ(profile_rename(folder, "Arcade", "arcade"), kProfileDone);  // a change of case is a rename
  EXPECT_EQ(profile_list(folder), std::vector<std::string>{"arcade"});
  ASSERT_EQ(profile_save(backend, folder, "Home", path.c_str(), 1, false), kProfileDone);
  EXPECT_EQ(profile_rename(folder, "arcade", "HOME"), kProfileExists);
  EXPECT_EQ(profile_rename(folder, "Default", "x"), kProfileDefault);
  EXPECT_EQ(profile_rename(folder, "gone", "x"), kProfileMissing);
  EXPECT_EQ(profile_delete(folder, "home"), kProfileDone);
  EXPECT_EQ(profile_delete(folder, "home"), kProfileMissing);
  EXPECT_EQ(profile_load(backend, folder, "home", path.c_str(), 0), kProfileMissing);

  // "Default" puts the defaults back.
  EXPECT_EQ(profile_load(backend, folder, "default", path.c_str(), 1), kProfileDone);
  EXPECT_EQ(genesis_bindings().keys[1][0], 12);
  EXPECT_EQ(profile_result_text(kProfileDone, "Profile saved", "Pad"), "Profile saved: Pad");
  EXPECT_EQ(profile_result_text(kProfileNoKeys, "", ""), "That file holds no keys; keys unchanged.");
}

// Sections: only player 3's gives nothing to player 1; "[player1]" serves any player; two names on a one-key
// backend set only the first key; missing inputs keep the section player's defaults.
TEST_F(Profiles, ReadingSectionsAndNames) {
  ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
  write_file_text(folder + "/p3.ini", "[player3]\nup = W\n");
  write_file_text(folder + "/any.ini", "# hand-written\n[player1]\n  UP = W, Q  \nmode = esc\nbogus = X\n");
  EXPECT_EQ(profile_load(backend, folder, "p3", path.c_str(), 0), kProfileNoKeys);
  ASSERT_EQ(profile_load(backend, folder, "any", path.c_str(), 1), kProfileDone);
  EXPECT_EQ(genesis_bindings().keys[1][0], 26);
  EXPECT_EQ(genesis_bindings().keys[1][11], 41);
  EXPECT_EQ(genesis_bindings().keys[1][4], 29);  // player 1's defaults: the section is player 1's
  std::vector<int32_t> keys;
  EXPECT_EQ(profile_read(backend, 2, (folder + "/p3.ini").c_str(), &keys), 1);
  EXPECT_EQ(keys[0], 26);
  EXPECT_EQ(keys[4], 29);  // beyond the backend's two players: player 1's defaults
}

// 200 files list as 128 sorted names; names that differ only in case list once; invalid names are skipped.
TEST_F(Profiles, ListingIsSortedCappedAndCaseUnique) {
  ASSERT_EQ(system(("mkdir -p '" + folder + "/dir.ini'").c_str()), 0);
  for (int i = 0; i < 200; ++i) write_file_text(folder + "/q" + std::to_string(1000 + i) + ".ini", "");
  write_file_text(folder + "/Pad.ini", "");
  write_file_text(folder + "/pad.ini", "");
  write_file_text(folder + "/Default.ini", "");
  write_file_text(folder + "/con.ini", "");
  write_file_text(folder + "/notes.txt", "");
  const std::vector<std::string> names = profile_list(folder);
  ASSERT_EQ(names.size(), 128u);
  EXPECT_EQ(names[0], "Pad");
  EXPECT_EQ(names[1], "q1000");
  std::string found;
  EXPECT_TRUE(profile_path(folder, "PAD", &found));
  EXPECT_EQ(found, folder + "/Pad.ini");
  EXPECT_EQ(profile_save(backend, folder, "pAd", path.c_str(), 0, false), kProfileExists);
}

// Puts the files in the folder: a value "->x" makes a link naming x, "=x" a second name of the file x, any other
// value a file of those bytes.
void make_files(const std::string& folder, const std::map<std::string, std::string>& files) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, value] : files) {
    const std::string at = folder + "/" + name;
    if (value.rfind("->", 0) == 0)
      ASSERT_EQ(::symlink(value.c_str() + 2, at.c_str()), 0) << name;
    else if (value.rfind("=", 0) == 0)
      ASSERT_EQ(::link((folder + "/" + value.substr(1)).c_str(), at.c_str()), 0) << name;
    else
      write_file_text(at, value);
  }
}

// What the folder holds, in the form make_files takes (a second name shows as its bytes).
std::map<std::string, std::string> folder_state(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string at = e.path().string();
    state[e.path().filename().string()] = e.is_symlink() ? "->" + read_link_text(at) : read_file_text(at);
  }
  return state;
}

// A rename never puts a profile over another file: both spellings of a name are two profiles, a link at the new
// spelling is not the old file, and a name past the list's first 128 is still there. A change of case alone, or
// a new spelling that is the old file itself, renames.
TEST_F(Profiles, RenameNeverReplacesAnotherFile) {
  std::map<std::string, std::string> many = {{"a.ini", "A"}};
  for (int i = 0; i < 200; ++i) many["q" + std::to_string(1000 + i) + ".ini"] = std::to_string(i);
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* from;
    const char* to;
    int result;
    std::map<std::string, std::string> after;  // empty: the folder as it was
  };
  const Case cases[] = {
      {"both spellings", {{"Mine.ini", "A"}, {"mine.ini", "B"}}, "Mine", "mine", kProfileExists, {}},
      {"both spellings, back", {{"Mine.ini", "A"}, {"mine.ini", "B"}}, "mine", "Mine", kProfileExists, {}},
      {"old spelling links to the new", {{"Mine.ini", "->mine.ini"}, {"mine.ini", "B"}}, "Mine", "mine",
       kProfileExists, {}},
      {"dangling link at the new name", {{"Pad.ini", "A"}, {"Home.ini", "->gone.ini"}}, "Pad", "Home",
       kProfileExists, {}},
      {"past the first 128", many, "a", "q1199", kProfileExists, {}},
      {"case alone", {{"Mine.ini", "A"}}, "Mine", "mine", kProfileDone, {{"mine.ini", "A"}}},
      {"new spelling is the old file", {{"Mine.ini", "A"}, {"mine.ini", "=Mine.ini"}}, "Mine", "mine",
       kProfileDone, {}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder);
    make_files(folder, c.files);
    const auto before = folder_state(folder);
    EXPECT_EQ(profile_rename(folder, c.from, c.to), c.result) << c.name;
    EXPECT_EQ(folder_state(folder), c.after.empty() ? before : c.after) << c.name;
  }
}

// With Mine and mine both in the folder, load, save and delete act on the spelling given; another spelling takes
// the listed one.
TEST_F(Profiles, TheExactSpellingIsTakenFirst) {
  make_files(folder, {{"Mine.ini", "[player1]\nup = W\n"}, {"mine.ini", "[player1]\nup = Q\n"}});
  EXPECT_EQ(profile_list(folder), std::vector<std::string>{"Mine"});
  struct Case {
    const char* name;
    int32_t up;  // player 1's key for up after loading it
  } cases[] = {{"mine", 20}, {"Mine", 26}, {"MINE", 26}, {"mine", 20}};
  for (const Case& c : cases) {
    EXPECT_EQ(profile_load(backend, folder, c.name, path.c_str(), 0), kProfileDone) << c.name;
    EXPECT_EQ(genesis_bindings().keys[0][0], c.up) << c.name;
  }
  ASSERT_EQ(profile_save(backend, folder, "mine", path.c_str(), 0, true), kProfileDone);
  EXPECT_EQ(read_file_text(folder + "/Mine.ini"), "[player1]\nup = W\n");
  EXPECT_NE(read_file_text(folder + "/mine.ini").find("up        = Q\n"), std::string::npos);
  EXPECT_EQ(profile_delete(folder, "mine"), kProfileDone);
  EXPECT_EQ(folder_state(folder), (std::map<std::string, std::string>{{"Mine.ini", "[player1]\nup = W\n"}}));
}

TEST_F(Profiles, FailedSaveKeepsTheOldProfile) {
  ASSERT_EQ(profile_save(backend, folder, "Mine", path.c_str(), 0, false), kProfileDone);
  const std::string before = read_file_text(folder + "/Mine.ini");
  {
    FailedWrites full("/Mine.ini");
    EXPECT_EQ(profile_save(backend, folder, "Mine", path.c_str(), 1, true), kProfileFailed);
  }
  EXPECT_EQ(read_file_text(folder + "/Mine.ini"), before);
  EXPECT_EQ(profile_save(backend, folder, "Other", path.c_str(), 5, false), kProfileFailed);
}

// The page's profile row: "Default" and the folder's first 63 names without regard to case, the keys in use named
// again as soon as they equal a saved profile.
TEST_F(Profiles, PanelListsDefaultAndSixtyThreeNamesAndFollowsTheKeys) {
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 4, 20));
  ASSERT_EQ(profile_save(backend, folder, "Mine", path.c_str(), 0, false), kProfileDone);
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%03d", i % 2 ? 'X' : 'x', i);
    write_file_text(folder + "/" + name + ".ini", "");
  }
  HostDescription h{};
  h.title = "Fixture";
  h.system_name = "SEGA GENESIS";
  h.system_key = "genesis";
  h.host_players = 2;
  h.settings_path = settings.c_str();
  LauncherSettings ls{};
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &ls, &h, nullptr);
  input_page_state() = InputPageState{};
  const ProfilePanelState& s = input_page_state().profiles;

  profile_panel_refresh(m.get(), 0);
  ASSERT_EQ(s.count, 64);
  EXPECT_STREQ(s.list[0], "Default");
  EXPECT_STREQ(s.list[1], "Mine");
  EXPECT_STREQ(s.list[2], "x000");
  EXPECT_STREQ(s.list[3], "X001");
  EXPECT_STREQ(s.list[63], "X061");
  EXPECT_STREQ(s.matched, "Mine");
  EXPECT_STREQ(s.selected, "Mine");

  // A key changed elsewhere: no profile holds the keys; the same key back: "Mine" again.
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 4, 26));
  profile_panel_refresh(m.get(), 0);
  EXPECT_STREQ(s.matched, "");
  EXPECT_STREQ(s.selected, "Mine") << "the choice in the combo stays";
  ASSERT_TRUE(keybind_genesis_set_key(path.c_str(), 0, 4, 20));
  profile_panel_refresh(m.get(), 0);
  EXPECT_STREQ(s.matched, "Mine");
}

}  // namespace
