// What the binding stores do to the user's files: a file a store cannot read is left alone, the comma key
// survives every store and profile, and a change made through the INI writer reads back through every reader,
// duplicates and odd section lines included.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/failed_writes.h"
#include "launcher/input_golden.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/line_files.h"

namespace {

// A binding file the user can write but not read: each store loads it and takes a change, and the file stays as
// it was (the store says why).
TEST(StoreFiles, AFileAStoreCannotReadIsLeftAlone) {
  struct Store {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> load_and_change;
  } stores[] = {
      {"NES keybinds", "keybinds.ini",
       [](const std::string& p) {
         keybind_nes_load(p.c_str());
         nes_set_key(p.c_str(), 0, 0, 26);
       }},
      {"two-key keybinds.ini", "keybinds.ini",
       [](const std::string& p) {
         keybind_store_load(p.c_str());
         twokey_set(p.c_str(), 0, 4, 0, 26);
       }},
      {"Controller Keybinds", "keybinds.ini",
       [](const std::string& p) {
         controller_keybinds().path = p;
         keybind_controller_load();
         controller_keybinds().keys[0][0] = 26;
         controller_keybinds_save();
       }},
      {"input.ini", "input.ini",
       [](const std::string& p) {
         pad_binds_load(&psx_pad_spec, p.c_str());
         pad_device_rename(&psx_pad_spec, p.c_str(), "abc", "My pad");
       }},
      {"input.cfg", "input.cfg",
       [](const std::string& p) {
         input_cfg_table().loaded = 0;
         input_cfg_set(p.c_str(), 0, 0, 0, 1, 26);
       }},
  };
  for (const Store& s : stores) {
    SCOPED_TRACE(s.name);
    InputTempDir dir;
    const std::string path = dir.file(s.file);
    const std::string mine = "# my own bindings, hand-edited\n[player1]\nup = W\n";
    write_file_text(path, mine);
    ::chmod(path.c_str(), 0200);
    input_clear_write_error();
    {
      PermissionsApply as_a_user;
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd >= 0) ::close(fd);
      ASSERT_LT(fd, 0) << "the test needs a file it cannot read";
      s.load_and_change(path);
    }
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(read_file_text(path), mine);
    EXPECT_NE(std::string(input_write_error()).find("Could not"), std::string::npos) << input_write_error();
    // Readable again, the store writes it as usual.
    s.load_and_change(path);
    EXPECT_NE(read_file_text(path), mine);
  }
  pad_binds_release_all();
}

// The comma key (player 2's C by default) as the only key, the first of two and the second of two, through
// keybinds.ini and through a keyboard profile.
TEST(StoreFiles, TheCommaKeySurvivesAWriteAndARead) {
  InputTempDir dir;
  const std::string path = dir.file("keybinds.ini");
  struct Case {
    int32_t first, second;
  } cases[] = {{54, 0}, {54, 27}, {27, 54}};
  for (const Case& c : cases) {
    keybind_store_load(path.c_str());
    twokey_set(path.c_str(), 1, 5, 0, c.first);
    twokey_set(path.c_str(), 1, 5, 1, c.second);
    keybind_store_load(path.c_str());  // read back from the file
    EXPECT_EQ(twokey_get(path.c_str(), 1, 5, 0), c.first) << read_file_text(path);
    EXPECT_EQ(twokey_get(path.c_str(), 1, 5, 1), c.second) << read_file_text(path);
    const std::string profile = dir.file("Mine.ini");
    ASSERT_EQ(twokey_save_profile(path.c_str(), 1, profile.c_str()), 1);
    EXPECT_EQ(twokey_profile_equals(path.c_str(), 1, profile.c_str()), 1) << read_file_text(profile);
  }
  // A keyboard profile of the Genesis: player 2's default C is the comma.
  genesis_bindings() = GenesisBindings{};
  std::string settings;
  const KeymapBackend* b = keymap_backend_for_console(
      {"genesis", genesis_button_names, kGenesisInputs, false, dir.file("settings.ini").c_str()}, &settings);
  ASSERT_NE(b, nullptr);
  const std::string profile = dir.file("Genesis.ini");
  ASSERT_EQ(profile_write(b, settings.c_str(), 1, profile.c_str()), 1);
  std::vector<int32_t> keys;
  ASSERT_EQ(profile_read(b, 1, profile.c_str(), &keys), 1);
  EXPECT_EQ(keys[6], 54) << read_file_text(profile);
  // Every key a store can bind reads back, as first and as second key: all named scancodes and the mouse keys,
  // a file of them at a time.
  std::vector<int32_t> all;
  for (int32_t key = 1; key <= kMouseKeyLast; ++key)
    if (key_file_text(key, true) != "None") all.push_back(key);
  for (size_t at = 0; at < all.size(); at += 5 * 24) {
    TwoKeyStore& store = twokey_store();
    for (size_t k = 0; k < 5 * 24; ++k) {
      const int32_t key = all[(at + k) % all.size()];
      store.primary[k / 24][k % 24] = key;
      store.alternate[k / 24][k % 24] = all[(at + k + 1) % all.size()];
    }
    ASSERT_TRUE(twokey_write_file(path.c_str()));
    TwoKeyStore back{};
    ASSERT_GT(twokey_read_file(path.c_str(), back), 0);
    for (size_t k = 0; k < 5 * 24; ++k) {
      EXPECT_EQ(back.primary[k / 24][k % 24], store.primary[k / 24][k % 24]) << key_file_text(all[(at + k) % all.size()], true);
      EXPECT_EQ(back.alternate[k / 24][k % 24], store.alternate[k / 24][k % 24]);
    }
  }
}

// Every key, those SDL gives no name (the ISO key beside left Shift, the Japanese keys, the Korean keys) and those
// whose names hold what a store's lines use ("#", "Keypad +", ",") among them: every store that keeps keys writes
// them so that a fresh read of its file gives the same keys. Stores that write numbers take a few keys.
TEST(StoreFiles, EveryKeyReadsBackFromEveryStore) {
  using Keys = std::vector<int32_t>;
  struct Store {
    const char* name;
    const char* file;
    size_t inputs;  // keys a call binds at the most
    bool names;     // keys written as names: every scancode
    // Binds the keys to the store's first inputs in its file at path, reads the file afresh and returns the keys
    // of those inputs.
    std::function<Keys(const std::string& path, const Keys& keys)> bind_and_read;
  };
  const auto folder_of = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
  const Store stores[] = {
      {"keyboard profile", "Mine.ini", kGenesisInputs, true,
       [&](const std::string& path, const Keys& keys) {
         genesis_bindings() = GenesisBindings{};
         std::string settings;
         const KeymapBackend* b = keymap_backend_for_console(
             {"genesis", genesis_button_names, kGenesisInputs, false, (folder_of(path) + "/settings.ini").c_str()},
             &settings);
         if (!b) return Keys{};
         keybind_genesis_load(settings.c_str());
         for (size_t i = 0; i < keys.size(); ++i) {
           genesis_bindings().keys[0][i] = keys[i];
           genesis_bindings().changed[0] |= 1u << i;
         }
         Keys back;
         if (!keybind_genesis_write(settings.c_str(), 0) || !profile_write(b, settings.c_str(), 0, path.c_str()) ||
             !profile_read(b, 1, path.c_str(), &back))
           return Keys{};
         back.resize(keys.size());
         return back;
       }},
      {"keybinds.ini and a two-key profile", "keybinds.ini", 24, true,
       [&](const std::string& path, const Keys& keys) {
         keybind_store_load(path.c_str());
         // The keys as first keys of player 1 and second keys of player 2.
         for (size_t i = 0; i < keys.size(); ++i) {
           twokey_store().primary[0][i] = keys[i];
           twokey_store().alternate[1][i] = keys[i];
         }
         const std::string profile = folder_of(path) + "/Pad.ini";
         if (!twokey_write_file(path.c_str()) || !twokey_save_profile(path.c_str(), 0, profile.c_str())) return Keys{};
         keybind_store_load(path.c_str());
         Keys back;
         for (size_t i = 0; i < keys.size(); ++i) {
           back.push_back(twokey_get(path.c_str(), 0, static_cast<int>(i), 0));
           if (twokey_get(path.c_str(), 1, static_cast<int>(i), 1) != keys[i]) return Keys{};
         }
         twokey_reset_player(path.c_str(), 2);
         if (!twokey_load_profile(path.c_str(), 2, profile.c_str())) return Keys{};
         for (size_t i = 0; i < keys.size(); ++i)
           if (twokey_get(path.c_str(), 2, static_cast<int>(i), 0) != keys[i]) return Keys{};
         return back;
       }},
      {"Controller Keybinds", "keybinds.ini", 16, true,
       [](const std::string& path, const Keys& keys) {
         controller_keybinds().path = path;
         for (size_t i = 0; i < keys.size(); ++i) controller_keybinds().keys[0][i] = keys[i];
         if (!controller_keybinds_write(path.c_str())) return Keys{};
         controller_keybinds() = ControllerKeybinds{};
         controller_keybinds().path = path;
         controller_keybinds_read();
         return Keys(controller_keybinds().keys[0], controller_keybinds().keys[0] + keys.size());
       }},
      {"NES keybinds and camera keys", "keybinds.ini", 8, true,
       [](const std::string& path, const Keys& keys) {
         keybind_nes_load(path.c_str());
         for (size_t i = 0; i < keys.size(); ++i) nes_keybinds().keys[0][i] = nes_keybinds().camera[i] = keys[i];
         if (!nes_keybinds_write_file(path.c_str())) return Keys{};
         keybind_nes_load(path.c_str());
         const Keys camera(nes_keybinds().camera, nes_keybinds().camera + keys.size());
         const Keys back(nes_keybinds().keys[0], nes_keybinds().keys[0] + keys.size());
         return camera == back ? back : Keys{};
       }},
      {"input.cfg", "input.cfg", 7, false,
       [](const std::string& path, const Keys& keys) {
         input_cfg_ensure_loaded(path.c_str());
         for (size_t i = 0; i < keys.size(); ++i) input_cfg_table().slots[0][i][0] = {1, keys[i]};
         if (!input_cfg_write(path.c_str())) return Keys{};
         keybind_input_cfg_read(path.c_str());
         Keys back;
         for (size_t i = 0; i < keys.size(); ++i) back.push_back(input_cfg_table().slots[0][i][0].value);
         return back;
       }},
      {"runtime_prefs.ini", "runtime_prefs.ini", 7, false,
       [](const std::string& path, const Keys& keys) {
         gb_key_table() = GbKeyTable{};
         int32_t all[16] = {};
         for (size_t i = 0; i < keys.size(); ++i) all[i * 2] = keys[i];
         gb_set_all(path.c_str(), all);
         gb_key_table() = GbKeyTable{};
         gb_keys_ensure_loaded(path.c_str());
         Keys back;
         for (size_t i = 0; i < keys.size(); ++i) back.push_back(gb_key_table().keys[i][0]);
         return back;
       }},
      {"settings.ini", "settings.ini", 7, false,
       [](const std::string& path, const Keys& keys) {
         keybind_genesis_load(path.c_str());
         for (size_t i = 0; i < keys.size(); ++i) {
           genesis_bindings().keys[0][i] = keys[i];
           genesis_bindings().changed[0] |= 1u << i;
         }
         if (!keybind_genesis_write(path.c_str(), 0)) return Keys{};
         genesis_bindings() = GenesisBindings{};
         keybind_genesis_load(path.c_str());
         return Keys(genesis_bindings().keys[0], genesis_bindings().keys[0] + keys.size());
       }},
      {"config.ini KeyMap", "config.ini", 4, true,
       [](const std::string& path, const Keys& keys) {
         auto m = std::make_unique<LauncherModel>();
         m->host.system_key = "psx";
         m->host.host_shortcut_count = 4;
         m->host.config_path = path.c_str();
         for (size_t row = 0; row < keys.size(); ++row) keybind_set_host_shortcut_key(m.get(), static_cast<int>(row), keys[row]);
         std::fill(std::begin(m->settings.host_shortcut_key), std::end(m->settings.host_shortcut_key), 0);
         keybind_refresh_shortcut_labels(m.get());
         return Keys(m->settings.host_shortcut_key, m->settings.host_shortcut_key + keys.size());
       }},
  };
  // A (named), the ISO key, the Japanese International1..3 and the Korean Lang1..2.
  const Keys sample = {4, 100, 135, 136, 137, 144, 145};
  Keys every;
  for (int32_t key = 1; key < SDL_NUM_SCANCODES; ++key) every.push_back(key);
  for (const Store& s : stores) {
    InputTempDir dir;
    const std::string path = dir.file(s.file);
    const Keys& all = s.names ? every : sample;
    for (size_t at = 0; at < all.size(); at += s.inputs) {
      const Keys keys(all.begin() + static_cast<std::ptrdiff_t>(at),
                      all.begin() + static_cast<std::ptrdiff_t>(std::min(at + s.inputs, all.size())));
      EXPECT_EQ(s.bind_and_read(path, keys), keys) << s.name << ":\n" << read_file_text(path);
    }
  }
}

// A change written by the INI writer is what each reader then reads: a key set twice in its section or in a second
// section of the same name, a section name in other case or with blanks inside the brackets, a header without
// its closing bracket.
TEST(StoreFiles, WhatTheIniWriterSetsReadsBack) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"duplicate key", "[player1]\nup = W\nup = I\n"},
      {"duplicate section", "[player1]\nup = W\n[player2]\nup = K\n[player1]\nup = I\n"},
      {"section in capitals", "[Player1]\nup = W\n"},
      {"blanks in the brackets", "[ player1 ]\nup = W\n"},
      {"header without its bracket", "[player1\nup = W\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputTempDir dir;
    const std::string path = dir.file("keybinds.ini");
    write_file_text(path, c.text);
    // The NES store's own reader and writer.
    keybind_nes_load(path.c_str());
    ASSERT_TRUE(nes_set_key(path.c_str(), 0, 0, 7));
    keybind_nes_load(path.c_str());
    EXPECT_EQ(nes_keybinds().keys[0][0], 7) << read_file_text(path);
  }
  // config.ini's reader over the writer's lines: a header without a bracket opens its section for both.
  InputTempDir dir;
  const std::string config = dir.file("config.ini");
  write_file_text(config, "[Sound\nVolume = 40\n[Sound]\nVolume = 50\n");
  HostDescription h{};
  h.system_name = "SUPER NINTENDO";
  h.launcher_folder_file = config.c_str();
  ASSERT_TRUE(ini_set_value(config.c_str(), "sound", "volume", "80"));
  LauncherSettings s{};
  launcher_config_read(&s, &h);
  EXPECT_EQ(s.volume, 80) << read_file_text(config);
  // runtime_prefs.ini: every line of a key.
  const std::string prefs = dir.file("runtime_prefs.ini");
  write_file_text(prefs, "keyboard.up.0=key:82\nkeyboard.up.0=key:26\n");
  gb_key_table() = GbKeyTable{};
  ASSERT_TRUE(gb_set_key(prefs.c_str(), 0, 0, 44));
  gb_key_table() = GbKeyTable{};
  gb_keys_ensure_loaded(prefs.c_str());
  EXPECT_EQ(gb_key_table().keys[0][0], 44) << read_file_text(prefs);
}

// ---- kill -9 during each store's write ------------------------------------------------------------------------------

std::vector<KilledWriter> store_writers() {
  const std::string settings = "# mine\n[video]\nwindow_scale = 3\n\n[input.p1]\ndevice = 3\npad.Up = dpup\n";
  return {
      {"Genesis bindings", "settings.ini", settings,
       [](const WriteFolder& d) { keybind_genesis_set_key((d / "settings.ini").c_str(), 0, 4, 20); }},
      {"NES keybinds", "keybinds.ini", "[player1]\na = X\n",
       [](const WriteFolder& d) { nes_set_key((d / "keybinds.ini").c_str(), 0, 0, 26); }},
      {"two-key keybinds", "keybinds.ini", "[player1]\ntriangle = A\ncircle = S\n",
       [](const WriteFolder& d) { twokey_set((d / "keybinds.ini").c_str(), 0, 4, 0, 54); }},
      {"Controller Keybinds", "keybinds.ini", "[player1]\na = X\n",
       [](const WriteFolder& d) {
         controller_keybinds().path = d / "keybinds.ini";
         controller_keybinds_write((d / "keybinds.ini").c_str());
       }},
      {"input.cfg", "input.cfg", "# n64\n",
       [](const WriteFolder& d) { input_cfg_set((d / "input.cfg").c_str(), 0, 0, 0, 1, 26); }},
      {"runtime_prefs.ini", "runtime_prefs.ini", "keyboard.up.0=key:82\n",
       [](const WriteFolder& d) { gb_set_key((d / "runtime_prefs.ini").c_str(), 0, 0, 26); }},
      {"input.ini", "input.ini", "[mapping]\ncross = a\n",
       [](const WriteFolder& d) { pad_device_rename(&psx_pad_spec, (d / "input.ini").c_str(), "abc", "My pad"); }},
      {"keyboard profile", "Mine.ini", "[player1]\nup = W\n",
       [](const WriteFolder& d) { twokey_save_profile((d / "keybinds.ini").c_str(), 0, (d / "Mine.ini").c_str()); }},
  };
}

// Each store killed at each step of its write leaves the old file or a whole new one.
TEST(StoreFiles, EveryStoreKilledAtEachStepLeavesTheOldOrTheNewFile) {
  for (const KilledWriter& w : store_writers()) {
    SCOPED_TRACE(w.name);
    expect_kills_leave_old_or_new(w);
  }
}

}  // namespace
