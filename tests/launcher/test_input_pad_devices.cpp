// Controllers of the per-controller consoles: the input.ini beside the binding file, the names controllers are
// shown under, the per-frame match of PlayStation gamepad players, forgetting a controller, the pad texts of the
// rows and the gba second bindings.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/input_golden.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/theme.h"
#include "support/virtual_pad.h"

namespace {

// Owns a launcher model set up for one console and puts the state tests share back to its start.
// The system name and key choose the console's rules, the binding path says where its files live,
// and `players` is the host's player count. Settings begin zeroed, so a test writes just the
// fields it cares about.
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
    // The host keeps a bare character pointer, and the caller's string is often a temporary such
    // as `dir.file(...)`. Pointing it at the member copy keeps the path valid for as long as this
    // object lives.
    m->host.binding_file_path = path.c_str();
    // The page state and the loaded controller entries belong to the process, not to the model.
    // Without this reset, labels and entries of an earlier test would show up here. It also means
    // that building a second `Model` wipes them for a first one that is still alive.
    input_page_state() = InputPageState{};
    pad_binds_release_all();
  }
  std::string path;
};

// A virtual controller named as given (SDL makes the GUID from it).
struct VirtualPad {
  // An SDL device index, which can shift as controllers come and go. The tests therefore keep one
  // virtual pad alive at a time, and the destructor detaches by the same index the constructor
  // got.
  int index = -1;
  explicit VirtualPad(const char* name) : index(virtual_pad_attach(name)) {}
  ~VirtualPad() { SDL_JoystickDetachVirtual(index); }
  std::string guid() const {
    // SDL writes a GUID as 32 hex digits and a terminator, 33 characters, so 40 is enough.
    char text[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
    return text;
  }
};

// The mapping file is found by replacing what follows the last separator, whether that is a slash
// or a backslash, and leaving the separators before it as they were. With no folder, an empty path
// or a null one, the bare file name is the result.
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
    EXPECT_EQ(keybind_input_ini_path(r), c.mapping) << (c.binding ? c.binding : "(none)");
  }
  // A long GUID is shortened to an ellipsis and its last eight digits, here "01000000"; the seven
  // characters of the next case are shown whole. The literal is split in two because a hex escape
  // takes in all hex digits that follow it, so "\xA601000000" would be read as one oversized
  // escape.
  EXPECT_EQ(controller_default_name("03000000de280000ff11000001000000"), "Controller \xE2\x80\xA6" "01000000");
  EXPECT_EQ(controller_default_name("0300aa5"), "Controller 0300aa5");
  EXPECT_EQ(controller_default_name(""), "Controller");
  // Only the exact spelling is turned down: "gamepad" in lower case still counts as a name.
  EXPECT_FALSE(pad_name_counts("Gamepad"));
  EXPECT_FALSE(pad_name_counts(""));
  EXPECT_TRUE(pad_name_counts("gamepad"));
}

// Two gamepad players and one controller: both are given it; its own name is shown and stored, a controller
// named "Gamepad" never replaces a stored name, a user's name wins, and an unplugged controller keeps its stored
// name.
TEST(PadDevices, PlayStationPlayersMatchedAndNamed) {
  InputTempDir dir;
  // Virtual controllers need SDL's joystick part running, which the game controller flag brings
  // with it, so this comes before the first attach.
  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
  Model md("PLAYSTATION", "psx", dir.file("keybinds.ini"), 2);
  LauncherModel* m = md.m.get();
  const std::string mapping = dir.file("input.ini");
  {
    // The inner block is the plug and unplug: its closing brace destroys `pad`, which detaches it,
    // and the refresh after the block notices that.
    VirtualPad pad("Arcade Stick");
    // The match works on the launcher's own list of controllers, so the list has to be refreshed
    // after attaching and again after detaching.
    gamepads_refresh(false);
    // Source codes used throughout these tests: 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 light
    // gun.
    m->settings.source[0] = m->settings.source[1] = 2;
    pad_binds_sync_players(m);
    EXPECT_EQ(std::string(m->settings.guid[0]), pad.guid());
    EXPECT_EQ(std::string(m->settings.guid[1]), pad.guid()) << "no other is free";
    EXPECT_STREQ(input_page_state().player_device_label[0], "Arcade Stick");
    EXPECT_EQ(input_page_state().player_instance_id[0], gamepad_list()[0].instance_id);
    EXPECT_TRUE(pad_identity_in_use(m, 0, pad.guid().c_str()));
    // An empty identity stands for no controller, so it must not be reported as taken.
    EXPECT_FALSE(pad_identity_in_use(m, 0, ""));

    // The user names it: the stored name is shown from then on, whatever the controller calls itself.
    ASSERT_TRUE(pad_device_rename(&psx_pad_spec, mapping.c_str(), pad.guid().c_str(), "Couch"));
    // The pointer leads into the entries kept in memory, so the edits below reach the next sync
    // without a save. "Left Stick" differs from the "Couch" given by the rename, which proves that
    // the label comes from this entry, and `name_custom` stops the controller's own "Arcade Stick"
    // from replacing it.
    PadDevice* d = pad_binds_device(pad_binds_load(&psx_pad_spec, mapping.c_str()), pad.guid().c_str());
    d->name_custom = 1;
    label_copy(d->name, sizeof d->name, "Left Stick");
    pad_binds_sync_players(m);
    EXPECT_STREQ(input_page_state().player_device_label[1], "Left Stick");
  }
  // The entry outlives the controller: the instance id drops to 0 while the label stays.
  gamepads_refresh(false);
  pad_binds_sync_players(m);
  EXPECT_EQ(input_page_state().player_instance_id[0], 0) << "unplugged";
  EXPECT_STREQ(input_page_state().player_device_label[0], "Left Stick") << "the stored name stays";

  {
    // The second half starts without the entries and labels of the first; the mapping file on disk
    // stays.
    pad_binds_release_all();
    input_page_state() = InputPageState{};
    VirtualPad plain("Gamepad");
    gamepads_refresh(false);
    label_copy(m->settings.guid[0], sizeof m->settings.guid[0], plain.guid());
    // Leaves one gamepad player, so nothing but player 1 is matched below.
    m->settings.guid[1][0] = '\0';
    m->settings.source[1] = 0;
    ASSERT_TRUE(pad_device_rename(&psx_pad_spec, mapping.c_str(), plain.guid().c_str(), "Blue Pad"));
    pad_binds_sync_players(m);
    EXPECT_STREQ(input_page_state().player_device_label[0], "") << "\"Gamepad\" is not a name worth showing";
    // The sync alone leaves the label blank when the controller calls itself "Gamepad". This
    // separate step then fills the gap from the name stored for the GUID.
    ps_pad_device_names_fill(m);
    EXPECT_STREQ(input_page_state().player_device_label[0], "Blue Pad");
    // Reads the file back to show that "Gamepad" has not overwritten the stored name.
    EXPECT_NE(read_file_text(mapping).find(plain.guid() + " = Blue Pad\n"), std::string::npos);
  }
  // Open controller handles have to be closed while SDL is still up.
  gamepads_close_all();
  SDL_Quit();
}

// Saving keeps the shown name and the dead zone; forgetting a controller shared by players 1 and 3 clears its
// entry and puts both on the keyboard.
TEST(PadDevices, SaveAndForgetAController) {
  InputTempDir dir;
  // The Nintendo 64 binding file is called "input.cfg", yet the controller entries still go to
  // "input.ini" in the same folder.
  Model md("NINTENDO 64", "n64", dir.file("input.cfg"), 4);
  LauncherModel* m = md.m.get();
  const std::string mapping = dir.file("input.ini");
  const char* guid = "030000005e0400008e02000010010000";
  // Indexes 0 and 2 are players 1 and 3. The settings arrays and `player_set_source` count from 0,
  // while the save and forget calls below take a player number from 1.
  for (int p : {0, 2}) player_set_source(m, p, 2, p, "Pad", guid);
  // Above the limit on purpose: the save holds it to 100, which is what the file check expects.
  m->settings.deadzone[0] = 140;
  ASSERT_TRUE(n64_pad_device_save(m, 1));
  std::string file = read_file_text(mapping);
  EXPECT_NE(file.find(std::string("[mapping.") + guid + "]\ndeadzone    = 100\n"), std::string::npos) << file;
  EXPECT_NE(file.find(std::string(guid) + " = Pad\n"), std::string::npos) << file;
  EXPECT_FALSE(ps_pad_device_save(m, 1)) << "not a PlayStation console";

  // Called for player 3 alone, yet player 1 changes too, because both hold the same GUID. Leaving
  // player 1 on it would keep a controller in use whose entry is gone.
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
  // No `Model` is built in this test, so the entries left in memory by earlier tests are dropped
  // by hand.
  pad_binds_release_all();
  const std::string keys = dir.file("keybinds.ini"), mapping = dir.file("input.ini");
  const char* guid = "0300aa55";
  // The last two fields are the controller's GUID and its name. Capturing a binding stores the
  // name along with it, which the file check further down relies on.
  BindingRoute psx{"psx", keys.c_str(), nullptr, guid, "Stick"};
  // After the player number and the input come the kind of source, its code and its direction.
  // Kind 1 is a button, kind 2 an axis with a side, and kind 0 clears the input, as the next call
  // does for input 5.
  ASSERT_TRUE(keybind_set_pad(psx, 1, 6, 1, SDL_CONTROLLER_BUTTON_Y, 0));
  ASSERT_TRUE(keybind_set_pad(psx, 1, 5, 0, 0, 0));
  char text[kLabelSize];
  ps_pad_label(mapping.c_str(), guid, 6, text);
  EXPECT_STREQ(text, "y");
  ps_pad_label(mapping.c_str(), guid, 5, text);
  EXPECT_STREQ(text, "(unbound)");
  // A GUID without an entry gets the default for input 5, "b", although the same input was cleared
  // for the other controller. A cleared input is therefore stored as such and does not fall back
  // to the default.
  ps_pad_label(mapping.c_str(), "someone-else", 5, text);
  EXPECT_STREQ(text, "b");
  // An input number that has no binding to show also gives "(unbound)".
  ps_pad_label(mapping.c_str(), guid, 24, text);
  EXPECT_STREQ(text, "(unbound)");
  EXPECT_NE(read_file_text(mapping).find(std::string(guid) + " = Stick\n"), std::string::npos) << "named on capture";

  // A folder of its own, since both consoles would otherwise write the same "input.ini" under the
  // same GUID and the results would mix.
  InputTempDir gba_dir;
  const std::string gba_keys = gba_dir.file("keybinds.ini");
  const BindingRoute gba{"gba", gba_keys.c_str(), nullptr, guid, nullptr};
  // The argument after the input is the slot: 0 for the first binding, 1 for the second. With ten
  // inputs, the second binding of input 4 sits at 10 + 4 = 14 in the entry.
  EXPECT_TRUE(keybind_set_pad_slot(gba, 1, 4, 1, 1, SDL_CONTROLLER_BUTTON_X, 0));
  EXPECT_TRUE(keybind_set_pad(gba, 1, 4, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1));
  EXPECT_FALSE(keybind_set_pad_slot(gba, 2, 4, 1, 1, SDL_CONTROLLER_BUTTON_X, 0)) << "player 1 only";
  // Inputs run from 0 to 9. Taking 10 would write over the place where input 0 keeps its second
  // binding, so it is refused even for slot 0.
  EXPECT_FALSE(keybind_set_pad_slot(gba, 1, 10, 0, 1, SDL_CONTROLLER_BUTTON_X, 0)) << "ten inputs";
  char k[24][kLabelSize], alt[24][kLabelSize], pads[24][kLabelSize], alt_pads[24][kLabelSize];
  keybind_refresh_labels(gba, 1, k, alt, pads, alt_pads);
  EXPECT_STREQ(pads[4], "lefttrigger+");
  EXPECT_STREQ(alt_pads[4], "x");
  // Input 5 was not touched: its first binding still reads the default "b" although the controller
  // now has an entry, and its second has no default at all.
  EXPECT_STREQ(alt_pads[5], "(unbound)");
  EXPECT_STREQ(pads[5], "b");
  // One reset covers both slots: input 4 returns to "a" and its second binding is empty again.
  ASSERT_TRUE(keybind_reset_player(gba, 1));
  keybind_refresh_labels(gba, 1, k, alt, pads, alt_pads);
  EXPECT_STREQ(pads[4], "a");
  EXPECT_STREQ(alt_pads[4], "(unbound)");
}

// The one-player PlayStation host: the mouse sits in port 1 or 2 (player 1 or 2 on PS1 Mouse); choosing the mouse
// for player 1 swaps a used port 1 into the free port 2; another source for player 1 empties port 2; a controller
// player 2 also uses is taken from it. Player 1's keyboard reads "Keyboard + Mouse" while the mouse is on.
// The pad-type options by console, the types a player may take and the type following the input source.
TEST(PlayerSources, PadTypeOptionsChoiceAndFollowingTheSource) {
  InputTempDir dir;
  struct Host {
    const char* system;
    const char* key;
  };
  const Host psx{"PLAYSTATION", "psx"}, genesis{"SEGA GENESIS", "genesis"}, wii{"NINTENDO WII", "wii"};
  // Builds a fresh model per case, so a type or source set by one case cannot reach the next. The
  // host lets players choose types one by one, and `negcon` is the flag that adds the third type.
  // The table below shows that the flag has an effect on "psx" only: "wii" with it set still has
  // two options.
  auto make = [&](const Host& h, int negcon) {
    auto md = std::make_unique<Model>(h.system, h.key, dir.file("keybinds.ini"), 2);
    md->m->host.pad_types_managed = 1;
    md->m->host.pad_type_per_player = 1;
    md->m->host.analog_pad_type = negcon;
    return md;
  };
  static const struct {
    const Host* host;
    int negcon;
    const char* labels;
  } kOptions[] = {{&psx, 1, "1 Analog,2 D-Pad,3 NeGcon,"},
                  {&psx, 0, "1 Analog,2 D-Pad,"},
                  {&wii, 1, "1 Analog,2 D-Pad,"},
                  {&genesis, 1, "0 3-Button,1 6-Button,"}};
  for (const auto& c : kOptions) {
    SCOPED_TRACE(c.host->key);
    auto md = make(*c.host, c.negcon);
    PadTypeOption opts[9];
    const int n = pad_type_options(md->m.get(), opts);
    std::string labels;
    // Joining value and label into one string checks the count, the order and the texts at once.
    for (int k = 0; k < n; ++k) labels += std::to_string(opts[k].value) + " " + opts[k].label + ",";
    EXPECT_EQ(labels, c.labels);
  }

  enum Action { kSetType, kSetSource };
  // `source` and `type` are the state before the action, and `value` is the new type or the new
  // source. Two rejections differ: on "psx" without NeGcon, type 3 is ignored and 1 stays, while 7
  // is brought into range and becomes 2. A keyboard player asking for 1 also ends on 2, since the
  // keyboard plays the D-Pad type.
  static const struct {
    const char* what;
    const Host* host;
    int negcon;
    int source;
    int type;
    Action action;
    int value;
    int type_after;
  } kCases[] = {
      {"NeGcon stored when offered", &psx, 1, 2, 1, kSetType, 3, 3},
      {"NeGcon stored for a keyboard player too", &psx, 1, 1, 2, kSetType, 3, 3},
      {"NeGcon ignored when not offered", &psx, 0, 2, 1, kSetType, 3, 1},
      {"a keyboard player cannot take Analog", &psx, 1, 1, 2, kSetType, 1, 2},
      {"types above D-Pad become D-Pad", &psx, 0, 2, 1, kSetType, 7, 2},
      {"types below Analog become Analog", &psx, 0, 2, 2, kSetType, 0, 1},
      {"Genesis takes an id of its table", &genesis, 1, 1, 0, kSetType, 1, 1},
      {"Genesis ignores ids outside its table", &genesis, 1, 2, 1, kSetType, 3, 1},
      {"keyboard plays the D-Pad type", &psx, 1, 2, 1, kSetSource, 1, 2},
      {"a controller plays the Analog type", &psx, 1, 1, 2, kSetSource, 2, 1},
      {"a NeGcon player keeps its type", &psx, 1, 2, 3, kSetSource, 1, 3},
      {"None leaves the type", &psx, 1, 1, 2, kSetSource, 0, 2},
      {"Genesis keeps 6-Button on the keyboard", &genesis, 0, 2, 1, kSetSource, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto md = make(*c.host, c.negcon);
    LauncherModel* m = md->m.get();
    // Written straight into the settings, because `player_set_source` would already adjust the
    // type and spoil the starting state.
    m->settings.source[1] = c.source;
    m->settings.pad_type[1] = c.type;
    if (c.action == kSetType) player_set_pad_type(m, 1, c.value);
    else player_set_source(m, 1, c.value, 4, "Pad", "03000000aa");
    EXPECT_EQ(m->settings.pad_type[1], c.type_after);
  }
  auto md = make(psx, 1);
  // With the choice per player off, neither call may touch the type. Otherwise the keyboard would
  // have made it 2 and the second call 3.
  md->m->host.pad_type_per_player = 0;
  md->m->settings.pad_type[0] = 1;
  player_set_source(md->m.get(), 0, 1, 0, nullptr, nullptr);
  player_set_pad_type(md->m.get(), 0, 3);
  EXPECT_EQ(md->m->settings.pad_type[0], 1) << "without a choice per player the type stays";

  // The inputs a Genesis player binds follow its pad type; a light gun is a PlayStation source only.
  auto g = make(genesis, 0);
  // Eight inputs are the four directions, A, B, C and Start; the 6-Button pad adds X, Y, Z and
  // Mode, which makes twelve.
  static const struct { int type, inputs; } kCounts[] = {{0, 8}, {1, 12}};
  for (const auto& c : kCounts) {
    g->m->settings.pad_type[0] = c.type;
    EXPECT_EQ(player_input_count(g->m.get(), 0), c.inputs) << "pad type " << c.type;
  }
  // A source the console does not have is stored as None, so the player does not keep what it had
  // before.
  player_set_source(g->m.get(), 0, 4, 0, nullptr, nullptr);
  EXPECT_EQ(g->m->settings.source[0], 0) << "None";
  auto gun = make(psx, 0);
  gun->m->host.light_gun_source = 1;
  player_set_source(gun->m.get(), 0, 4, 0, nullptr, nullptr);
  EXPECT_EQ(gun->m->settings.source[0], 4);
}

// The texts of pad binding codes: buttons under SDL's names with the launcher's shoulder, stick and select names,
// chords of buttons, and axes by side.
// The source list's controller rows: a second controller of the same GUID numbered, one without a name worth
// showing as "Controller"; with none listed, the disabled "(no gamepad connected)" row.
TEST(PlayerSources, SourceListRowsAndNoGamepadLine) {
  InputTempDir dir;
  Model md("SEGA GENESIS", "genesis", dir.file("settings.ini"), 2);
  // The first two rows differ only in their instance id, as two controllers of one model do. The
  // number in "Arcade Stick (2)" thus comes from the order of the list, and the first one stays
  // without a number.
  static const GamepadEntry kPads[] = {{11, "Arcade Stick", "03000000aa", 0, 0, ""},
                                       {12, "Arcade Stick", "03000000aa", 0, 0, ""},
                                       {13, "Gamepad", "03000000bb", 0, 0, ""}};
  static const struct {
    int count;
    const char* texts;
  } kCases[] = {{0, "None\nKeyboard\n(no gamepad connected)"},
                {3, "None\nKeyboard\nArcade Stick\nArcade Stick (2)\nController"}};
  HeadlessFrames frames;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    // Replaces the list of controllers with these rows, so no SDL device is needed.
    gamepads_fixture(kPads, c.count);
    EXPECT_EQ(frames.draw([&] { ui_draw_player_source(md.m.get(), 0); }), c.texts);
  }
  // The list is shared between tests, so it is emptied again.
  gamepads_fixture(nullptr, 0);
}

// The players section's tabs follow the host's mask: 0b101 makes two tabs, players 1 and 3 (a later tab clamps
// to the second); no mask gives the first players up to the player count; a one-player mask draws no strip.
TEST(PlayerSources, PlayerTabsFollowTheHostsMask) {
  // `tab` is a position in the strip, whereas `shown` is the player index that position leads to.
  // For mask 0b101 the set bits are 0 and 2, so tab 1 shows index 2. Tab 6 is past the end and is
  // written back as 1, with the same index shown.
  static const struct {
    uint8_t mask;
    int players, tab, shown, tab_after;
  } kCases[] = {{0b101, 4, 0, 0, 0}, {0b101, 4, 1, 2, 1}, {0b101, 4, 6, 2, 1},
                {0, 3, 2, 2, 2},     {0, 3, 7, 2, 2},     {0b100, 4, 0, 2, 0}};
  InputTempDir dir;
  const Theme theme = theme_palette("genesis");
  HeadlessFrames frames;
  for (const auto& c : kCases) {
    // A `uint8_t` would be streamed as a character, hence the cast to int.
    SCOPED_TRACE(::testing::Message() << "mask " << int(c.mask) << " tab " << c.tab);
    Model md("SEGA GENESIS", "genesis", dir.file("settings.ini"), c.players);
    md.m->host.player_tab_mask = c.mask;
    md.m->player_tab = c.tab;
    // No player has index -1, so the check fails if the drawing callback does not run.
    int shown = -1;
    frames.draw([&] { shown = ui_draw_player_tabs(md.m.get(), &theme); });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(md.m->player_tab, c.tab_after);
  }
}

// One number holds a whole binding. Zero and below are unbound. A button is its SDL number plus 1,
// so 5 is button 4, SDL's Back, shown as "select". An axis is 100 + 2 * axis, plus 1 for the
// positive side: 105 is axis 2, "rightx+". From 1000 on, the rest is a mask of buttons: 0x11 has
// bits 0 and 4, "a + select".
TEST(PadDevices, BindingCodeTexts) {
  // The odd rows are the edges. 1000 alone is a chord without buttons and reads as unbound, while
  // 99 and axis 9 are well formed but have no name, so they get the general words "button" and
  // "axis+".
  static const struct {
    int32_t code;
    const char* text;
  } kCases[] = {{0, "(unbound)"},
                {-5, "(unbound)"},
                {1, "a"},
                {5, "select"},
                {10, "l1"},
                {11, "r1"},
                {8, "l3"},
                {1000 + 0x11, "a + select"},
                {1000, "(unbound)"},
                {101, "leftx+"},
                {100, "leftx-"},
                {105, "rightx+"},
                {109, "lefttrigger+"},
                {100 + 2 * 9 + 1, "axis+"},
                {99, "button"}};
  for (const auto& c : kCases) {
    char out[96];
    pad_axis_label(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.code;
  }
  // Room for three characters and the terminator: "a + select" is cut to "a +" and still ends
  // properly.
  char small[4];
  pad_axis_label(1000 + 0x11, small, sizeof small);
  EXPECT_STREQ(small, "a +");
}

// Builds a controller row for the fixture lists. Fields not given stay zero, and the texts are
// copied within the size of their arrays.
GamepadEntry pad_row(int32_t id, const char* name, const char* guid, const char* identity) {
  GamepadEntry g{};
  g.instance_id = id;
  label_copy(g.name, sizeof g.name, name);
  label_copy(g.guid, sizeof g.guid, guid);
  label_copy(g.identity, sizeof g.identity, identity);
  return g;
}

// The wii's per-frame match: the remembered controller, else the one controller of the player's GUID and identity.
TEST(PlayerSources, WiiPlayersMatchedByIdentity) {
  InputTempDir dir;
  Model md("NINTENDO WII", "wii", dir.file("keybinds.ini"), 4);
  LauncherModel* m = md.m.get();
  // Two controllers share one GUID and can be told apart only by identity; the third is alone
  // under its GUID and has no identity.
  const GamepadEntry rows[] = {pad_row(10, "Pro Pad", "03aa", "id-left"), pad_row(11, "Pro Pad", "03aa", "id-right"),
                               pad_row(12, "Stick", "03bb", "")};
  struct Player {
    int source;
    // The added 1 leaves 0 free to mean that no device is remembered, as an instance id may itself
    // be 0 in SDL.
    int device;  // instance id + 1
    const char* guid;
    const char* identity;
  };
  // Order of the match, by example: device 99 means instance 98, which is not listed, so "id-left"
  // is looked up and gives 10. With neither device nor identity, a GUID decides only if a single
  // controller and a single player fit it; two of either give nobody a controller. That is why
  // "03aa" alone fails and "03bb" works for one player but not for two.
  static const struct {
    const char* what;
    Player players[2];
    int instance[2];
    const char* label[2];
    const char* identity_after[2];
  } kCases[] = {
      {"identity picks the second of two alike",
       {{2, 0, "03aa", "id-right"}, {0, 0, "", ""}},
       {11, 0},
       {"Pro Pad (2)", ""},
       {"id-right", ""}},
      {"remembered device kept; the other alike goes to the next player",
       {{2, 11, "03aa", "id-left"}, {2, 0, "03aa", "id-right"}},
       {10, 11},
       {"Pro Pad (1)", "Pro Pad (2)"},
       {"id-left", "id-right"}},
      {"a stale device id: found again by identity",
       {{2, 99, "03aa", "id-left"}, {0, 0, "", ""}},
       {10, 0},
       {"Pro Pad (1)", ""},
       {"id-left", ""}},
      {"two controllers fit: none",
       {{2, 0, "03aa", ""}, {0, 0, "", ""}},
       {0, 0},
       {"Gamepad (choose device)", ""},
       {"", ""}},
      {"a pinned device that left stays without one",
       {{2, 30, "", "manual"}, {0, 0, "", ""}},
       {0, 0},
       {"Gamepad (choose device)", ""},
       {"manual", ""}},
      {"a single fitting controller; without identity it becomes manual",
       {{2, 0, "03bb", ""}, {1, 0, "", ""}},
       {12, 0},
       {"Stick", ""},
       {"manual", ""}},
      {"two players of one GUID without device or identity get none",
       {{2, 0, "03bb", ""}, {2, 0, "03bb", ""}},
       {0, 0},
       {"Gamepad (choose device)", "Gamepad (choose device)"},
       {"", ""}},
      {"a controller serves one player",
       {{2, 13, "03bb", "manual"}, {2, 13, "03bb", "manual"}},
       {12, 0},
       {"Stick", "Gamepad (choose device)"},
       {"manual", "manual"}},
  };
  // These rows stay in place for all cases; what changes is the players' settings.
  gamepads_fixture(rows, 3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    input_page_state() = InputPageState{};
    for (int p = 0; p < 2; ++p) {
      m->settings.source[p] = c.players[p].source;
      m->settings.source_device[p] = c.players[p].device;
      label_copy(m->settings.guid[p], sizeof m->settings.guid[p], c.players[p].guid);
      label_copy(m->settings.identity[p], sizeof m->settings.identity[p], c.players[p].identity);
      // A name left from an earlier case would be shown in place of "Gamepad (choose device)", as
      // the end of this test demonstrates.
      m->settings.controller_name[p][0] = '\0';
    }
    players_match_gamepads(m);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(input_page_state().player_instance_id[p], c.instance[p]) << "player " << p + 1;
      EXPECT_STREQ(input_page_state().player_device_label[p], c.label[p]) << "player " << p + 1;
      EXPECT_STREQ(m->settings.identity[p], c.identity_after[p]) << "player " << p + 1;
      // A match also updates the remembered device: the stale 99 becomes 10 + 1 = 11. Players
      // without a match are left out here, since their source label may be another text, such as
      // "None".
      if (c.instance[p]) {
        EXPECT_EQ(m->settings.source_device[p], c.instance[p] + 1);
        EXPECT_STREQ(player_source_label(m, p), c.label[p]);
      }
    }
  }
  // No device, no GUID and an identity that is not listed: nothing can match, so the stored
  // controller name is what remains to be shown.
  m->settings.source[0] = 2;
  m->settings.source_device[0] = 0;
  m->settings.guid[0][0] = '\0';
  label_copy(m->settings.identity[0], sizeof m->settings.identity[0], "id-gone");
  label_copy(m->settings.controller_name[0], sizeof m->settings.controller_name[0], "Old Pad");
  players_match_gamepads(m);
  EXPECT_STREQ(player_source_label(m, 0), "Old Pad") << "an unplugged controller keeps its name";
  gamepads_fixture(nullptr, 0);
}

// "snes": a controller's saved profile loaded into the player, and the per-frame match of players to controllers
// by the identity they remember.
TEST(PlayerSources, SnesControllerProfilesAndMatch) {
  InputTempDir dir;
  const std::string config = dir.file("config.ini");
  // Each profile leaves something out. The first has no dead zone; the second has one above the
  // limit, an empty list and no name.
  write_file_text(config,
                  "[Controller.id-a]\nControls = Y, X, B, A\nName = Couch Pad\n"
                  "[Controller.id-b]\nDeadzone = 250\nControls =\n");
  Model md("SUPER NINTENDO", "snes", dir.file("keybinds.ini"), 2);
  LauncherModel* m = md.m.get();
  // A bare pointer into `config`, which is declared before the model and so outlives it.
  m->host.config_path = config.c_str();
  static const struct {
    const char* what;
    const char* guid;
    bool loaded;
    int deadzone;
    const char* first_button;
    const char* label;
  } kLoads[] = {
      {"list and name; no dead zone gives 10", "id-a", true, 10, "Y", "Couch Pad"},
      {"dead zone held to 100; empty list and no name change nothing", "id-b", true, 100, "DpadUp", "Before"},
      {"no controller identity: nothing", "", false, 30, "DpadUp", "Before"},
  };
  for (const auto& c : kLoads) {
    SCOPED_TRACE(c.what);
    // Puts the button list of player index 1 back to its defaults, so "DpadUp" in first place
    // means the profile changed nothing.
    ASSERT_TRUE(gamepad_map_reset(config.c_str(), 1));
    label_copy(m->settings.guid[1], sizeof m->settings.guid[1], c.guid);
    // Neither 10 nor 100, so a dead zone that was left alone can be told from one that was loaded.
    m->settings.deadzone[1] = 30;
    label_copy(input_page_state().player_device_label[1], 64, "Before");
    // Takes the player number from 1, while the map calls around it take the index: 2 here and 1
    // there are the same player.
    EXPECT_EQ(snes_controller_profile_load(m, 2), c.loaded);
    std::string list[kGamepadMapSize];
    gamepad_map_read(config.c_str(), 1, list);
    EXPECT_EQ(list[0], c.first_button);
    // The profile names four buttons, which fill positions 0 to 3; position 4 is the first it
    // leaves out.
    EXPECT_EQ(list[4], "Back") << "positions the profile leaves out keep their defaults";
    EXPECT_EQ(m->settings.deadzone[1], c.deadzone);
    EXPECT_STREQ(input_page_state().player_device_label[1], c.label);
  }

  // Both rows carry the same GUID, so a match by GUID could not tell them apart.
  const GamepadEntry rows[] = {pad_row(20, "Pad A", "03aa", "id-a"), pad_row(21, "Pad B", "03aa", "id-b")};
  struct Player {
    int device;  // instance id + 1
    // For "snes" this setting holds the controller's identity, not its SDL GUID.
    const char* guid;
  };
  // Remembered controllers are settled before free ones are handed out: in the last case player 2
  // holds instance 20, so player 1 gets 21 although 20 comes first in the list. A player whose
  // identity is absent, like "id-c", gets nothing even with a controller free. "Couch Pad" is the
  // profile's name for "id-a"; "id-b" has none, so the controller's own name is shown.
  static const struct {
    const char* what;
    Player players[2];
    int instance[2];
    const char* guid_after[2];
    const char* label[2];
  } kMatches[] = {
      {"two players of one identity and its controller: the first keeps it",
       {{21, "id-a"}, {21, "id-a"}},
       {20, 0},
       {"id-a", "id-a"},
       {"Couch Pad", "Couch Pad"}},
      {"a remembered identity is found again after a replug",
       {{0, "id-b"}, {0, "id-c"}},
       {21, 0},
       {"id-b", "id-c"},
       {"Pad B", ""}},
      {"a player without an identity takes the first free controller and its profile",
       {{0, ""}, {21, "id-a"}},
       {21, 20},
       {"id-b", "id-a"},
       {"Pad B", "Couch Pad"}},
  };
  gamepads_fixture(rows, 2);
  for (const auto& c : kMatches) {
    SCOPED_TRACE(c.what);
    input_page_state() = InputPageState{};
    for (int p = 0; p < 2; ++p) {
      m->settings.source[p] = 2;
      m->settings.source_device[p] = c.players[p].device;
      label_copy(m->settings.guid[p], sizeof m->settings.guid[p], c.players[p].guid);
    }
    players_match_gamepads_snes(m);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(input_page_state().player_instance_id[p], c.instance[p]) << "player " << p + 1;
      // A player left without a controller also loses the remembered device: the second player's
      // 21 becomes 0, while the identity stays for a later match.
      EXPECT_EQ(m->settings.source_device[p], c.instance[p] ? c.instance[p] + 1 : 0) << "player " << p + 1;
      EXPECT_STREQ(m->settings.guid[p], c.guid_after[p]) << "player " << p + 1;
      EXPECT_STREQ(input_page_state().player_device_label[p], c.label[p]) << "player " << p + 1;
    }
  }
  // The last case gave player 1 the controller "id-b", whose 250 is held to 100.
  EXPECT_EQ(m->settings.deadzone[0], 100) << "the taken controller's profile was loaded";
  gamepads_fixture(nullptr, 0);
}

// The host has one player, but two sources are in use, because the second stands for the console's
// second port. `source_choose` moves or empties that port as player 1's choice requires.
TEST(PadDevices, MousePortRulesAndKeyboardMouseLabel) {
  InputTempDir dir;
  Model md("PLAYSTATION", "psx", dir.file("keybinds.ini"), 1);
  LauncherModel* m = md.m.get();
  m->host.ps1_mouse_source = 1;
  m->host.mouse_source = 1;
  // Points into the settings, so the checks below see what `source_choose` has changed.
  int32_t* src = m->settings.source;
  // In the first row the keyboard moves from port 1 to the free port 2 and the mouse takes port 1,
  // giving {3, 1}. In the last two rows player 2 holds "0300aa55": choosing that GUID empties port
  // 2, while choosing "0300bb66" leaves it at 2.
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
    // Sets up both ports without the port rules. The number passed here is 5 and in the choice
    // below 7, so only the GUID can reveal that both players mean the same controller.
    for (int p = 0; p < 2; ++p) player_set_source(m, p, c.before[p], 5, "Pad", c.before[p] == 2 ? "0300aa55" : nullptr);
    source_choose(m, 0, c.kind, 7, "Pad", c.guid);
    EXPECT_EQ(src[0], c.after[0]);
    EXPECT_EQ(src[1], c.after[1]);
  }
  player_set_source(m, 0, 1, 0, nullptr, nullptr);
  player_set_source(m, 1, 0, 0, nullptr, nullptr);
  m->settings.mouse.keyboard_mouse_on = 1;
  EXPECT_STREQ(player_source_label(m, 0), "Keyboard + Mouse");
  EXPECT_STREQ(player_source_label(m, 1), "None");
  m->settings.mouse.keyboard_mouse_on = 0;
  EXPECT_STREQ(player_source_label(m, 0), "Keyboard");
  // The other mouse flag stays on, so this one alone decides whether source 3 is offered. The
  // keyboard chosen before is not kept; the player ends with no source.
  m->host.ps1_mouse_source = 0;
  source_choose(m, 0, 3, 0, nullptr, nullptr);
  EXPECT_EQ(src[0], 0) << "a mouse the host does not offer is no source";
}

}  // namespace

namespace {

// "psx" at play: each gamepad player's controller entry is written with its name and dead zone; a player without
// a controller is given the first free one (the first one when all are held); a user's name stays.
TEST(PadDevices, PlayStationPlayersSavedWhenTheLauncherEnds) {
  InputTempDir dir;
  Model md("PLAYSTATION", "psx", dir.file("keybinds.ini"), 4);
  LauncherModel* m = md.m.get();
  const std::string mapping = dir.file("input.ini");
  // The second controller has no name of its own, so "Couch" in the file can come only from its
  // entry.
  const GamepadEntry rows[] = {pad_row(10, "Arcade Stick", "03aa0000", ""), pad_row(11, "", "03bb0000", "")};
  gamepads_fixture(rows, 2);
  // Changed in memory and not saved here; the save under test has to carry the name and its custom
  // mark into the file.
  PadDevice* named = pad_binds_device(pad_binds_load(&psx_pad_spec, mapping.c_str()), "03bb0000");
  label_copy(named->name, sizeof named->name, "Couch");
  named->name_custom = 1;
  // The dead zones include values on both sides of the range: -5 is written as 0, and player 3's
  // 30 replaces the value player 1 wrote for the same controller.
  struct {
    int source;
    const char* guid;
    int deadzone;
  } const kPlayers[] = {{2, "", 140}, {2, "03bb0000", -5}, {2, "", 30}, {1, "", 10}};
  for (int p = 0; p < 4; ++p) {
    m->settings.source[p] = kPlayers[p].source;
    label_copy(m->settings.guid[p], sizeof m->settings.guid[p], kPlayers[p].guid);
    m->settings.deadzone[p] = kPlayers[p].deadzone;
  }
  // Player 2 already holds "03bb0000", so the first free controller for player 1 is "03aa0000".
  // Nothing is free for player 3 after that, and it shares the first one in the list.
  pad_binds_save_players(m);
  EXPECT_STREQ(m->settings.guid[0], "03aa0000") << "player 1 takes the first controller";
  EXPECT_STREQ(m->settings.guid[2], "03aa0000") << "every controller held: the first one";
  EXPECT_STREQ(m->settings.guid[3], "") << "not a gamepad player";
  EXPECT_STREQ(input_page_state().player_device_label[0], "Arcade Stick");
  EXPECT_EQ(input_page_state().player_instance_id[0], 10);
  const std::string file = read_file_text(mapping);
  // Player 3 shares player 1's controller and is written last: its dead zone is the one kept.
  for (const char* line : {"03aa0000 = Arcade Stick\n", "03bb0000 = Couch\n",
                           "[mapping.03aa0000]\ndeadzone  = 30\nname_custom = 0\n",
                           "[mapping.03bb0000]\ndeadzone  = 0\nname_custom = 1\n"})
    EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;

  // Other consoles keep their files as they are.
  Model ps2("PLAYSTATION 2", "ps2", dir.file("ps2/keybinds.ini"), 1);
  // A gamepad player with no GUID while two controllers are still listed: on "psx" it would be
  // given one, here the GUID stays empty.
  ps2.m->settings.source[0] = 2;
  pad_binds_save_players(ps2.m.get());
  EXPECT_STREQ(ps2.m->settings.guid[0], "");
  gamepads_fixture(nullptr, 0);
}

}  // namespace
