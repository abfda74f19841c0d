// Controllers of the per-controller consoles: the input.ini beside the binding file, the names controllers are
// shown under, the per-frame match of PlayStation gamepad players, forgetting a controller, the pad texts of the
// rows and the gba second bindings.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/input_golden.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/shell_private.h"

namespace {

struct Model {
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  Model(const char* system_name, const char* key, const std::string& binding_path, int players) {
    HostDescription h{};
    h.title = "Fixture";
    h.system_name = system_name;
    h.system_key = key;
    h.host_players = players;
    h.binding_file_path = binding_path.c_str();
    LauncherSettings s{};
    launcher_model_init(m.get(), &s, &h, nullptr);
    path = binding_path;
    m->host.binding_file_path = path.c_str();
    input_page_state() = InputPageState{};
    pad_binds_release_all();
  }
  std::string path;
};

// A virtual controller named as given (SDL makes the GUID from it).
struct VirtualPad {
  int index = -1;
  explicit VirtualPad(const char* name) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.name = name;
    index = SDL_JoystickAttachVirtualEx(&d);
  }
  ~VirtualPad() { SDL_JoystickDetachVirtual(index); }
  std::string guid() const {
    char text[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
    return text;
  }
};

TEST(PadDevices, MappingPathAndDefaultNames) {
  static const struct {
    const char* binding;
    const char* mapping;
  } kPaths[] = {{"/games/psx/keybinds.ini", "/games/psx/input.ini"},
                {"C:\\games/psx\\keybinds.ini", "C:\\games/psx\\input.ini"},
                {"C:/games\\psx/keybinds.ini", "C:/games\\psx/input.ini"},
                {"keybinds.ini", "input.ini"},
                {"", "input.ini"},
                {nullptr, "input.ini"}};
  for (const auto& c : kPaths) {
    const BindingRoute r{"psx", c.binding, nullptr, nullptr, nullptr};
    EXPECT_EQ(pad_mapping_path(r), c.mapping) << (c.binding ? c.binding : "(none)");
  }
  EXPECT_EQ(controller_default_name("03000000de280000ff11000001000000"), "Controller \xE2\x80\xA6" "01000000");
  EXPECT_EQ(controller_default_name("0300aa5"), "Controller 0300aa5");
  EXPECT_EQ(controller_default_name(""), "Controller");
  EXPECT_FALSE(pad_name_counts("Gamepad"));
  EXPECT_FALSE(pad_name_counts(""));
  EXPECT_TRUE(pad_name_counts("gamepad"));
}

// Two gamepad players and one controller: both are given it; its own name is shown and stored, a controller
// named "Gamepad" never replaces a stored name, a user's name wins, and an unplugged controller keeps its stored
// name.
TEST(PadDevices, PlayStationPlayersMatchedAndNamed) {
  InputTempDir dir;
  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  Model md("PLAYSTATION", "psx", dir.file("keybinds.ini"), 2);
  LauncherModel* m = md.m.get();
  const std::string mapping = dir.file("input.ini");
  {
    VirtualPad pad("Arcade Stick");
    gamepads_refresh(false);
    m->settings.source[0] = m->settings.source[1] = 2;
    pad_binds_sync_players(m);
    EXPECT_EQ(std::string(m->settings.guid[0]), pad.guid());
    EXPECT_EQ(std::string(m->settings.guid[1]), pad.guid()) << "no other is free";
    EXPECT_STREQ(input_page_state().device_label[0], "Arcade Stick");
    EXPECT_EQ(input_page_state().instance_id[0], gamepad_list()[0].instance_id);
    EXPECT_TRUE(pad_identity_in_use(m, 0, pad.guid().c_str()));
    EXPECT_FALSE(pad_identity_in_use(m, 0, ""));

    // The user names it: the stored name is shown from then on, whatever the controller calls itself.
    ASSERT_TRUE(pad_device_rename(&psx_pad_spec, mapping.c_str(), pad.guid().c_str(), "Couch"));
    PadDevice* d = pad_binds_device(pad_binds_load(&psx_pad_spec, mapping.c_str()), pad.guid().c_str());
    d->name_custom = 1;
    label_copy(d->name, sizeof d->name, "Left Stick");
    pad_binds_sync_players(m);
    EXPECT_STREQ(input_page_state().device_label[1], "Left Stick");
  }
  gamepads_refresh(false);
  pad_binds_sync_players(m);
  EXPECT_EQ(input_page_state().instance_id[0], 0) << "unplugged";
  EXPECT_STREQ(input_page_state().device_label[0], "Left Stick") << "the stored name stays";

  {
    pad_binds_release_all();
    input_page_state() = InputPageState{};
    VirtualPad plain("Gamepad");
    gamepads_refresh(false);
    label_copy(m->settings.guid[0], sizeof m->settings.guid[0], plain.guid());
    m->settings.guid[1][0] = '\0';
    m->settings.source[1] = 0;
    ASSERT_TRUE(pad_device_rename(&psx_pad_spec, mapping.c_str(), plain.guid().c_str(), "Blue Pad"));
    pad_binds_sync_players(m);
    EXPECT_STREQ(input_page_state().device_label[0], "") << "\"Gamepad\" is not a name worth showing";
    ps_pad_device_names_fill(m);
    EXPECT_STREQ(input_page_state().device_label[0], "Blue Pad");
    EXPECT_NE(read_file_text(mapping).find(plain.guid() + " = Blue Pad\n"), std::string::npos);
  }
  gamepads_close_all();
  SDL_Quit();
}

// Saving keeps the shown name and the dead zone; forgetting a controller shared by players 1 and 3 clears its
// entry and puts both on the keyboard.
TEST(PadDevices, SaveAndForgetAController) {
  InputTempDir dir;
  Model md("NINTENDO 64", "n64", dir.file("input.cfg"), 4);
  LauncherModel* m = md.m.get();
  const std::string mapping = dir.file("input.ini");
  const char* guid = "030000005e0400008e02000010010000";
  for (int p : {0, 2}) player_set_source(m, p, 2, p, "Pad", guid);
  m->settings.deadzone[0] = 140;
  ASSERT_TRUE(n64_pad_device_save(m, 1));
  std::string file = read_file_text(mapping);
  EXPECT_NE(file.find(std::string("[mapping.") + guid + "]\ndeadzone    = 100\n"), std::string::npos) << file;
  EXPECT_NE(file.find(std::string(guid) + " = Pad\n"), std::string::npos) << file;
  EXPECT_FALSE(ps_pad_device_save(m, 1)) << "not a PlayStation console";

  ASSERT_TRUE(n64_pad_device_forget(m, 3));
  file = read_file_text(mapping);
  EXPECT_EQ(file.find(guid), std::string::npos) << file;
  EXPECT_EQ(m->settings.source[0], 1);
  EXPECT_EQ(m->settings.source[2], 1);
  EXPECT_STREQ(m->settings.guid[0], "");
}

// Pad texts: the controller's entry, else the mapping's default; a cleared source reads "(unbound)". The gba keeps
// a second binding per input (inputs 10..19 of the entry) for player 1 only, and its reset restores both.
TEST(PadDevices, RowTextsAndGbaSecondBindings) {
  InputTempDir dir;
  pad_binds_release_all();
  const std::string keys = dir.file("keybinds.ini"), mapping = dir.file("input.ini");
  const char* guid = "0300aa55";
  BindingRoute psx{"psx", keys.c_str(), nullptr, guid, "Stick"};
  ASSERT_TRUE(keybind_set_pad(psx, 1, 6, 1, SDL_CONTROLLER_BUTTON_Y, 0));
  ASSERT_TRUE(keybind_set_pad(psx, 1, 5, 0, 0, 0));
  char text[kLabelSize];
  ps_pad_label(mapping.c_str(), guid, 6, text);
  EXPECT_STREQ(text, "y");
  ps_pad_label(mapping.c_str(), guid, 5, text);
  EXPECT_STREQ(text, "(unbound)");
  ps_pad_label(mapping.c_str(), "someone-else", 5, text);
  EXPECT_STREQ(text, "b");
  ps_pad_label(mapping.c_str(), guid, 24, text);
  EXPECT_STREQ(text, "(unbound)");
  EXPECT_NE(read_file_text(mapping).find(std::string(guid) + " = Stick\n"), std::string::npos) << "named on capture";

  InputTempDir gba_dir;
  const std::string gba_keys = gba_dir.file("keybinds.ini");
  const BindingRoute gba{"gba", gba_keys.c_str(), nullptr, guid, nullptr};
  EXPECT_TRUE(keybind_set_pad_slot(gba, 1, 4, 1, 1, SDL_CONTROLLER_BUTTON_X, 0));
  EXPECT_TRUE(keybind_set_pad(gba, 1, 4, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1));
  EXPECT_FALSE(keybind_set_pad_slot(gba, 2, 4, 1, 1, SDL_CONTROLLER_BUTTON_X, 0)) << "player 1 only";
  EXPECT_FALSE(keybind_set_pad_slot(gba, 1, 10, 0, 1, SDL_CONTROLLER_BUTTON_X, 0)) << "ten inputs";
  char k[24][kLabelSize], alt[24][kLabelSize], pads[24][kLabelSize], alt_pads[24][kLabelSize];
  keybind_labels(gba, 1, k, alt, pads, alt_pads);
  EXPECT_STREQ(pads[4], "lefttrigger+");
  EXPECT_STREQ(alt_pads[4], "x");
  EXPECT_STREQ(alt_pads[5], "(unbound)");
  EXPECT_STREQ(pads[5], "b");
  ASSERT_TRUE(keybind_reset_player(gba, 1));
  keybind_labels(gba, 1, k, alt, pads, alt_pads);
  EXPECT_STREQ(pads[4], "a");
  EXPECT_STREQ(alt_pads[4], "(unbound)");
}

// The one-player PlayStation host: the mouse sits in port 1 or 2 (player 1 or 2 on PS1 Mouse); choosing the mouse
// for player 1 swaps a used port 1 into the free port 2; another source for player 1 empties port 2; a controller
// player 2 also uses is taken from it. Player 1's keyboard reads "Keyboard + Mouse" while the mouse is on.
TEST(PadDevices, MousePortRulesAndKeyboardMouseLabel) {
  InputTempDir dir;
  Model md("PLAYSTATION", "psx", dir.file("keybinds.ini"), 1);
  LauncherModel* m = md.m.get();
  m->host.ps1_mouse_source = 1;
  m->host.mouse_source = 1;
  int32_t* src = m->settings.source;
  static const struct {
    const char* what;
    int before[2];
    int kind;
    const char* guid;
    int after[2];
  } kCases[] = {
      {"mouse for a keyboard player 1: swapped into port 2 first", {1, 0}, 3, nullptr, {3, 1}},
      {"mouse already in a port: nothing", {1, 3}, 3, nullptr, {1, 3}},
      {"keyboard while the mouse is in port 2 empties it", {0, 3}, 1, nullptr, {1, 0}},
      {"keyboard over the mouse in port 1", {3, 0}, 1, nullptr, {1, 0}},
      {"player 2's controller moves to player 1", {0, 2}, 2, "0300aa55", {2, 0}},
      {"another controller leaves player 2 alone", {0, 2}, 2, "0300bb66", {2, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (int p = 0; p < 2; ++p) player_set_source(m, p, c.before[p], 5, "Pad", c.before[p] == 2 ? "0300aa55" : nullptr);
    source_choose(m, 0, c.kind, 7, "Pad", c.guid);
    EXPECT_EQ(src[0], c.after[0]);
    EXPECT_EQ(src[1], c.after[1]);
  }
  player_set_source(m, 0, 1, 0, nullptr, nullptr);
  player_set_source(m, 1, 0, 0, nullptr, nullptr);
  m->settings.mouse.enabled = 1;
  EXPECT_STREQ(player_source_label(m, 0), "Keyboard + Mouse");
  EXPECT_STREQ(player_source_label(m, 1), "None");
  m->settings.mouse.enabled = 0;
  EXPECT_STREQ(player_source_label(m, 0), "Keyboard");
  m->host.ps1_mouse_source = 0;
  source_choose(m, 0, 3, 0, nullptr, nullptr);
  EXPECT_EQ(src[0], 0) << "a mouse the host does not offer is no source";
}

}  // namespace
