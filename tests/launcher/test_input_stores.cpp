// The binding files of the library's other runners: byte-exact writes against golden files, and their readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/input_golden.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

namespace {

class Stores : public ::testing::Test {
 protected:
  void SetUp() override {
    twokey_store() = TwoKeyStore{};
    input_cfg_table() = InputCfgTable{};
    nes_keybinds() = NesKeybinds{};
    gb_key_table() = GbKeyTable{};
    pad_binds_release_all();
  }
  InputTempDir dir;
};

// ---- INI value writer

TEST_F(Stores, IniSetValueKeepsEveryOtherLine) {
  const std::string path = dir.file("config.ini");
  write_file_text(path,
                  "; runner settings\r\n"
                  "[Zapper]\r\n"
                  "Mouse=false\r\n"
                  "TurboToggle = 1\r\n"
                  "# Turbo = 5\r\n"
                  "## Fast = 1\r\n"
                  "\r\n"
                  "[KeyMap\n"
                  "; Pause = P\n"
                  "Reset = Ctrl+R\n"
                  "\n"
                  "\n"
                  "[zapper]\n"
                  "mouse = second section\n");
  ASSERT_TRUE(ini_set_value(path.c_str(), "zapper", "mouse", "true"));   // any case; every section of the name
  ASSERT_TRUE(ini_set_value(path.c_str(), "ZAPPER", "Turbo", "2"));      // the commented-out line comes alive
  ASSERT_TRUE(ini_set_value(path.c_str(), "zapper", "Fast", nullptr));   // "##" is no setting: inserted
  ASSERT_TRUE(ini_set_value(path.c_str(), "keymap", "Pause", "Shift+P"));  // header without ']'
  ASSERT_TRUE(ini_set_value(path.c_str(), "Audio", "Volume", "80"));     // new section at the end
  expect_golden("ini_set_value.ini", read_file_text(path));

  const std::string empty = dir.file("empty.ini");
  write_file_text(empty, "");
  ASSERT_TRUE(ini_set_value(empty.c_str(), "KeyMap", "Screenshot", "F12"));
  EXPECT_EQ(read_file_text(empty), "[KeyMap]\nScreenshot = F12\n");
}

// ---- keybinds.ini of the psx and ps2 runners

TEST_F(Stores, TwoKeyStoreWritesDefaultsAndRepairs) {
  const std::string path = dir.file("keybinds.ini");
  keybind_store_load(path.c_str());
  expect_golden("twokey_defaults.ini", read_file_text(path));

  // Only uncounted inputs: unusable, replaced by the defaults.
  twokey_store() = TwoKeyStore{};
  write_file_text(path, "[player1]\nup = W\nl2 = Q\nstart = Space\n");
  keybind_store_load(path.c_str());
  EXPECT_EQ(twokey_get(path.c_str(), 0, 0, 0), 82);
  expect_golden("twokey_defaults.ini", read_file_text(path));

  // A section of Nones gets the default primary keys back; names in capitals, "ESC", a capital-P section, a
  // sixth player and a 400-character line.
  twokey_store() = TwoKeyStore{};
  std::string file = "[player1]\nCROSS = ESC, lmb\nsquare = None\n[player2]\n";
  for (int i = 0; i < 24; ++i) file += std::string(ps_input_names[i]) + " = None, F1\n";
  file += "[Player3]\ncross = Q\n[player6]\ncross = Q\n; " + std::string(400, 'y') + "\n";
  write_file_text(path, file);
  keybind_store_load(path.c_str());
  EXPECT_EQ(twokey_get(path.c_str(), 0, 6, 0), 41);
  EXPECT_EQ(twokey_get(path.c_str(), 0, 6, 1), 513);
  EXPECT_EQ(twokey_get(path.c_str(), 0, 7, 0), 0);
  EXPECT_EQ(twokey_get(path.c_str(), 1, 6, 0), 27);   // defaults back
  EXPECT_EQ(twokey_get(path.c_str(), 1, 6, 1), 58);   // alternates kept
  EXPECT_EQ(twokey_get(path.c_str(), 2, 6, 0), 27);   // "[Player3]" ignored
  EXPECT_EQ(twokey_store().section_mask, 3u);

  // The alternate key equal to the primary clears the primary.
  ASSERT_TRUE(twokey_set(path.c_str(), 0, 6, 1, 41));
  expect_golden("twokey_after_set.ini", read_file_text(path));
}

TEST_F(Stores, TwoKeyProfilesLoadIntoAnyPlayer) {
  const std::string path = dir.file("keybinds.ini");
  const std::string profile = dir.file("pad.ini");
  ASSERT_TRUE(twokey_set(path.c_str(), 0, 4, 1, 44));
  ASSERT_EQ(twokey_save_profile(path.c_str(), 0, profile.c_str()), 1);
  expect_golden("twokey_profile.ini", read_file_text(profile));
  EXPECT_EQ(twokey_profile_equals(path.c_str(), 3, profile.c_str()), 0);
  ASSERT_EQ(twokey_load_profile(path.c_str(), 3, profile.c_str()), 1);
  EXPECT_EQ(twokey_get(path.c_str(), 3, 4, 1), 44);
  EXPECT_EQ(twokey_profile_equals(path.c_str(), 3, profile.c_str()), 1);
  EXPECT_EQ(twokey_is_default(path.c_str(), 3), 0);
  ASSERT_TRUE(twokey_reset_player(path.c_str(), 3));
  EXPECT_EQ(twokey_is_default(path.c_str(), 3), 1);
}

// ---- input.cfg of the n64 runner

// Every slot is written from the table, except a slot whose line holds a field this build does not know; the
// file's other lines follow the slots.
TEST_F(Stores, InputCfgReadsSlotsAndWritesEveryLine) {
  const std::string path = dir.file("input.cfg");
  write_file_text(path,
                  "# comment\n"
                  "kb.Z.0=key:6\n"        // slot 1 becomes none although Space is its default
                  "kb.A.0=axis+:3\n"      // any kind on any device
                  "kb.B.2=key:4\n"        // slot 2: ignored
                  "kb.L.0=KEY:4\n"        // field in capitals: ignored
                  "pad.START.1=button:7\n"
                  "pad.X.0=button:1\n");  // unknown input
  input_cfg_ensure_loaded(path.c_str());
  const InputCfgTable& t = input_cfg_table();
  EXPECT_EQ(t.slots[0][2][0].value, 6);
  EXPECT_EQ(t.slots[0][2][1].kind, 0);
  EXPECT_EQ(t.slots[0][0][0].kind, 3);
  EXPECT_EQ(t.slots[0][1][0].value, 29);
  EXPECT_EQ(t.slots[0][8][0].value, 20);
  EXPECT_EQ(t.slots[1][3][1].value, 7);
  ASSERT_TRUE(input_cfg_set(path.c_str(), 1, 0, 0, 0, 5));  // clearing pad A writes "none"
  expect_golden("input_cfg.cfg", read_file_text(path));
  input_cfg_table() = InputCfgTable{};
  input_cfg_ensure_loaded(path.c_str());
  EXPECT_EQ(input_cfg_table().slots[1][0][0].kind, 0);
  EXPECT_EQ(input_cfg_slot_text(input_cfg_table().slots[1][4][0]), "D-Pad Up");
  EXPECT_EQ(input_cfg_slot_text(input_cfg_table().slots[1][10][0]), "R-Stick Up");
  // Lines the reader did not take come back as they were until their slot is changed.
  ASSERT_TRUE(input_cfg_set(path.c_str(), 0, 8, 0, 1, 9));
  const std::string text = read_file_text(path);
  EXPECT_NE(text.find("\nkb.L.0=key:9\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("KEY:4"), std::string::npos) << text;
  EXPECT_NE(text.find("\n# comment\nkb.B.2=key:4\npad.X.0=button:1\n"), std::string::npos) << text;
}

// Every line form reads the same after one write: a line the reader ignores, a slot-0 line that clears slot 1,
// lines of one slot in either order. The second write gives the same text.
TEST_F(Stores, InputCfgReadAndWriteAgreeOnEveryLineForm) {
  const char* kForms[] = {
      "kb.START.1=\n",                            // ignored: slot 1 keeps its default
      "kb.START.1=junk\n",
      "kb.START.0=\n",
      "kb.START.0=key:7\nkb.START.1=\n",          // slot 1 cleared by slot 0, the ignored line keeps it so
      "kb.START.1=\nkb.START.0=key:7\n",
      "kb.START.1=key:9\nkb.START.0=key:7\n",     // slot 0 after slot 1 clears it
      "kb.START.0=junk\nkb.START.1=junk\n",
      "kb.A.0=key:5\nkb.A.0=junk\n",              // a value, then an ignored line of the same slot
      "kb.A.0=junk\nkb.A.0=key:5\n",
      "kb.Z.0=key:6\n",                           // slot 1 none although Space is its default
      "kb.Z.1=key:9\n",
      "kb.Z.1=KEY:9\nkb.Z.1=key:3\nkb.Z.1=key:\n",
      "pad.START.1=button:7\r\n",
      "kb.A.0=key:+5\nkb.B.0=key:5 \nkb.C_UP.0=none\nkb.L.0=KEY:4\n",
      "# comment\nkb.B.2=key:4\npad.X.0=button:1\nkb.A.0\nKB.A.0=key:1\n",
  };
  const std::string path = dir.file("input.cfg");
  const auto read = [&path] {
    input_cfg_table() = InputCfgTable{};
    input_cfg_ensure_loaded(path.c_str());
    return input_cfg_table();
  };
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    write_file_text(path, form);
    const InputCfgTable first = read();
    ASSERT_TRUE(input_cfg_write(path.c_str()));
    const std::string written = read_file_text(path);
    const InputCfgTable second = read();
    for (int d = 0; d < 2; ++d)
      for (int i = 0; i < 18; ++i)
        for (int s = 0; s < 2; ++s) {
          EXPECT_EQ(second.slots[d][i][s].kind, first.slots[d][i][s].kind) << d << " " << i << " " << s;
          EXPECT_EQ(second.slots[d][i][s].value, first.slots[d][i][s].value) << d << " " << i << " " << s;
        }
    ASSERT_TRUE(input_cfg_write(path.c_str()));
    EXPECT_EQ(read_file_text(path), written);
  }
}

// ---- keybinds.ini of the NES runner

TEST_F(Stores, NesKeybindsWholeFileAndSingleLines) {
  const std::string path = dir.file("keybinds.ini");
  keybind_nes_load(path.c_str());
  expect_golden("nes_defaults.ini", read_file_text(path));

  nes_keybinds() = NesKeybinds{};
  write_file_text(path, "[player1]\nA = K\n[zapper]\nmouse = YES\ncrosshair = on\n[gamepad1]\na = x\n");
  keybind_nes_load(path.c_str());  // appends the camera section
  EXPECT_EQ(nes_keybinds().keys[0][4], 14);
  EXPECT_EQ(nes_keybinds().zapper_mouse, 1);
  EXPECT_EQ(nes_keybinds().zapper_crosshair, 0);
  ASSERT_TRUE(nes_reset_player(path.c_str(), 2));  // player 3: eight Nones in a new section
  ASSERT_TRUE(nes_set_camera_key(path.c_str(), 0, 513));
  expect_golden("nes_edited.ini", read_file_text(path));
}

// ---- runtime_prefs.ini of the gb runner

TEST_F(Stores, GbPrefsResolveDuplicatesAndAppendLines) {
  const std::string path = dir.file("runtime_prefs.ini");
  write_file_text(path,
                  "volume=80\n"
                  "keyboard.select.0=key:29\n"  // the user put Z on select: a loses its default Z
                  "keyboard.b.0=key:\n"         // no number: 0
                  "keyboard.start.1=bogus\n"
                  "keyboard.turbo.0=key:5\n"
                  "[section]\n"
                  "other=1\n");
  gb_keys_ensure_loaded(path.c_str());
  EXPECT_EQ(gb_key_table().keys[7][0], 29);
  EXPECT_EQ(gb_key_table().keys[4][0], 0);
  EXPECT_EQ(gb_key_table().keys[5][0], 0);
  ASSERT_TRUE(gb_set_key(path.c_str(), 4, 1, 82));  // a's alternate takes Up from up's primary
  EXPECT_EQ(gb_key_table().keys[0][0], 0);
  EXPECT_FALSE(gb_set_key(path.c_str(), 4, 1, 513));  // no mouse keys here
  expect_golden("gb_prefs.ini", read_file_text(path));
}

// ---- the Controller Keybinds file

TEST_F(Stores, ControllerKeybindsSectionsAndNames) {
  const std::string path = dir.file("keybinds.ini");
  write_file_text(path,
                  "[player1]\nA = Mouse3\nup = W\n[player9]\na = Q\n[player5x]\na = Q\n[player4]\nl3 = T\n");
  ControllerKeybinds& t = controller_keybinds();
  t = ControllerKeybinds{};
  for (int p = 0; p < 2; ++p)
    for (int c = 0; c < 16; ++c) t.keys[p][c] = controller_keybinds_default(p, c);
  t.path = path;
  keybind_controller_load();
  EXPECT_EQ(t.keys[0][0], 515);
  EXPECT_EQ(t.keys[0][8], 26);
  EXPECT_EQ(t.found, 1u << 3);
  t.keys[4][2] = 4;  // player 5 holds a key now: written
  ASSERT_TRUE(controller_keybinds_save());
  expect_golden("controller_keybinds.ini", read_file_text(path));
}

// ---- input.ini gamepad mappings

TEST_F(Stores, PadBindStoresKeepTheRunnersLines) {
  const std::string path = dir.file("input.ini");
  PadBindStore* psx = pad_binds_load(&psx_pad_spec, path.c_str());
  ASSERT_NE(psx, nullptr);
  ASSERT_TRUE(pad_binds_set_captured(&psx_pad_spec, path.c_str(), "03000000de280000ff11000001000000", 6, 2, 4, 1));
  expect_golden("pad_binds_psx_new.ini", read_file_text(path));

  // A runner's file: comments and [controller] survive, comments inside [mapping] do not; an old file without
  // stick lines, a swapped d-pad, None, disabled and a list.
  pad_binds_release_all();
  write_file_text(path,
                  "; my pad setup\n"
                  "[controller]\n"
                  "device = 1\n"
                  "[mapping]\n"
                  "; old comment\n"
                  "up = dpdown\n"
                  "cross = None\n"
                  "circle = disabled\n"
                  "triangle = DPUP, x\n"
                  "[mapping.abc]\n"
                  "deadzone = 250\n"
                  "name = Arcade Stick\n"
                  "down = dpup\n"
                  "up = dpdown\n"
                  "[gamepads]\n"
                  "ABC = Stick\n");
  psx = pad_binds_load(&psx_pad_spec, path.c_str());
  ASSERT_NE(psx, nullptr);
  EXPECT_STREQ(psx->defaults[0], "dpup");  // repaired: down still holds its own default
  EXPECT_STREQ(psx->defaults[6], "");
  EXPECT_STREQ(psx->defaults[5], "");
  EXPECT_STREQ(psx->defaults[4], "dpup");
  EXPECT_EQ(pad_binds_device_deadzone(path.c_str(), "abc"), 100);
  EXPECT_EQ(pad_binds_device_name(path.c_str(), "abc"), "Stick");  // [gamepads] names it last
  expect_golden("pad_binds_psx_runner.ini", read_file_text(path));

  // Loading again with the same path does not read the file again.
  write_file_text(path, "[mapping]\nup = x\n");
  EXPECT_EQ(pad_binds_load(&psx_pad_spec, path.c_str()), psx);
  EXPECT_STREQ(psx->defaults[0], "dpup");

  EXPECT_EQ(pad_binds_path_beside("a/b\\c/input.cfg"), "a/b\\c/input.ini");
  EXPECT_EQ(pad_binds_path_beside("input.cfg"), "input.ini");
}

TEST_F(Stores, PadBindPoolHoldsFourSpecs) {
  static const PadSpec extra = gba_pad_spec;
  EXPECT_NE(pad_binds_acquire(&psx_pad_spec), nullptr);
  EXPECT_NE(pad_binds_acquire(&n64_pad_spec), nullptr);
  EXPECT_NE(pad_binds_acquire(&gba_pad_spec), nullptr);
  EXPECT_NE(pad_binds_acquire(&extra), nullptr);
  static const PadSpec fifth = gba_pad_spec;
  EXPECT_EQ(pad_binds_acquire(&fifth), nullptr);
}

}  // namespace
