// The configuration page's console rows and extra cards, host shortcuts and Assist Tools, the host's gameplay
// controller table, the peripherals block, and what host and profile fields switch (hidden bindings, players the
// host runs, the bindings grid, the host's config file, the stores read at start): their stores and rules directly,
// and the pages in a real (Xvfb) window with fixture hosts.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/fake_mod_host.h"
#include "launcher/input_golden.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/host_tables.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

constexpr const char* kGuid = "03000000de280000ff11000001000000";

std::unique_ptr<LauncherModel> make_model(const HostDescription& host, const LauncherSettings& s) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &s, &host, "");
  return m;
}

// Pixels of the box [x0, x1) x [y0, y1) that differ between two shots.
int differing_pixels(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += !a.same_pixel(b, x, y);
  return n;
}

// Pixels of the pad pictures' body colour in the box.
int pad_body_pixels(const Picture& a, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = a.at(x, y);
      n += std::abs(p[0] - 36) <= 2 && std::abs(p[1] - 36) <= 2 && std::abs(p[2] - 42) <= 2;
    }
  return n;
}

// ---- Controller entries of input.ini ------------------------------------------------------------------------------

// Saving names the entry and keeps the dead zone; forgetting clears it and puts every player of that controller on
// Keyboard; the psx forget acts only for the PlayStation keys.
TEST(InputCards, ControllerEntriesSavedAndForgotten) {
  static const struct {
    const char* key;
    const char* system;
  } kCases[] = {{"n64", "NINTENDO 64"}, {"psx", "PLAYSTATION"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    InputTempDir dir;
    const std::string binding = dir.file(std::strcmp(c.key, "n64") == 0 ? "input.cfg" : "keybinds.ini");
    const std::string ini = dir.file("input.ini");
    pad_binds_release_all();
    HostDescription host{};
    host.system_name = c.system;
    host.system_key = c.key;
    host.host_players = 4;
    host.binding_file_path = binding.c_str();
    LauncherSettings s{};
    auto m = make_model(host, s);
    for (int p : {0, 2}) {
      m->settings.source[p] = 2;
      std::snprintf(m->settings.guid[p], sizeof m->settings.guid[p], "%s", kGuid);
    }
    m->settings.deadzone[0] = 130;
    std::snprintf(input_page_state().player_device_label[0], 64, "Gamepad");
    if (std::strcmp(c.key, "n64") == 0) {
      ASSERT_TRUE(n64_pad_device_save(m.get(), 1));
      const std::string text = read_file_text(ini);
      EXPECT_NE(text.find(std::string(kGuid) + " = Controller \xE2\x80\xA6" + "01000000\n"), std::string::npos) << text;
      EXPECT_NE(text.find("deadzone"), std::string::npos);
      EXPECT_NE(text.find("= 100\n"), std::string::npos) << "the dead zone is held to 100\n" << text;
      EXPECT_STREQ(input_page_state().player_device_label[0],
                   "Controller \xE2\x80\xA6"
                   "01000000");
      EXPECT_TRUE(n64_pad_device_forget(m.get(), 1));
    } else {
      // The names fill gives the made-up name, then the entry is forgotten.
      input_page_state().player_device_label[0][0] = '\0';
      ps_pad_device_names_fill(m.get());
      EXPECT_STREQ(input_page_state().player_device_label[0],
                   "Controller \xE2\x80\xA6"
                   "01000000");
      EXPECT_TRUE(pad_binds_delete_device(m.get(), 1));
    }
    EXPECT_EQ(read_file_text(ini).find(std::string("[mapping.") + kGuid), std::string::npos) << read_file_text(ini);
    EXPECT_EQ(m->settings.source[0], 1);
    EXPECT_EQ(m->settings.source[2], 1) << "player 3 used the same controller";
    EXPECT_EQ(m->settings.guid[2][0], '\0');
  }
  pad_binds_release_all();
}

// ---- Host shortcuts, fast forward, motion ---------------------------------------------------------------------

TEST(InputCards, FastForwardSpeedAndMotionOutput) {
  HostDescription host{};
  host.system_name = "SEGA GENESIS";
  host.fast_forward_scale = 10;
  host.fast_forward_min = 10;
  host.fast_forward_max = 50;
  LauncherSettings s{};
  auto m = make_model(host, s);
  static const struct {
    double typed;
    bool stored;
    int32_t speed;
  } kSpeeds[] = {{7.3, true, 50}, {0.2, true, 10}, {2.46, true, 25}, {NAN, false, 25}, {INFINITY, false, 25}};
  for (const auto& c : kSpeeds) {
    EXPECT_EQ(fast_forward_store(m.get(), c.typed), c.stored) << c.typed;
    EXPECT_EQ(m->settings.fast_forward_speed, c.speed) << c.typed;
  }
  EXPECT_FLOAT_EQ(motion_output(-8.0f, 2.0f), 1536.0f) << "2048 held to the meter's end";
  EXPECT_FLOAT_EQ(motion_output(1.0f, 1.0f), -128.0f);
  EXPECT_FLOAT_EQ(motion_output(0.0f, 4.0f), 0.0f);
}

// ---- Host gameplay controller -----------------------------------------------------------------------------------

struct FakeController {
  HostControllerState state{};
  bool accept = true;
  int sets = 0;
  HostControllerOps ops{};
  FakeController() {
    ops.user = this;
    ops.note = "Only this device plays.";
    ops.get_state = [](void* u, HostControllerState* out) { *out = static_cast<FakeController*>(u)->state; };
    ops.set_state = [](void* u, const HostControllerState* in) {
      FakeController& f = *static_cast<FakeController*>(u);
      ++f.sets;
      if (!f.accept) return 0;
      f.state = *in;
      return 1;
    };
  }
};

TEST(InputCards, HostControllerStateLabelAndKind) {
  FakeController f;
  launcher_set_host_controller_ops(&f.ops);
  ASSERT_TRUE(host_controller_usable());
  // Not chosen yet: the launcher asks for Keyboard; refused, the label still reads Keyboard.
  f.accept = false;
  EXPECT_STREQ(host_controller_label(), "Keyboard");
  EXPECT_EQ(f.sets, 1);
  f.accept = true;
  EXPECT_EQ(host_controller_state(nullptr).source, 1);
  EXPECT_EQ(f.state.source, 1);
  // A named controller that is not connected.
  f.state = HostControllerState{};
  f.state.source = 4;
  EXPECT_STREQ(host_controller_label(), "Selected controller");
  std::snprintf(f.state.name, sizeof f.state.name, "Arcade Stick");
  EXPECT_STREQ(host_controller_label(), "Arcade Stick");
  EXPECT_FALSE(host_controller_connected());
  // None, then back to Keyboard: player 1's source follows an accepted change only.
  HostDescription host{};
  host.system_name = "SEGA GENESIS";
  LauncherSettings s{};
  s.source[0] = 1;
  auto m = make_model(host, s);
  host_controller_set_kind(m.get(), 3);
  EXPECT_STREQ(host_controller_label(), "None");
  EXPECT_FALSE(host_controller_connected());
  EXPECT_EQ(m->settings.source[0], 0);
  f.accept = false;
  host_controller_set_kind(m.get(), 1);
  EXPECT_EQ(m->settings.source[0], 0) << "a refused change leaves the player's source";
  launcher_set_host_controller_ops(nullptr);
  EXPECT_FALSE(host_controller_usable());
}

// ---- Peripherals ------------------------------------------------------------------------------------------------

struct FakePeripherals {
  static constexpr PeripheralKind kKinds[2] = {{"Empty", 0}, {"SD card", 1}};
  Peripheral rows[1]{};
  int calls = 0;
  const char* refusal = nullptr;  // null: accept
  bool say_why = true;
  static int attach(void* user, int row, const PeripheralRequest* q, char* error, size_t size) {
    FakePeripherals& f = *static_cast<FakePeripherals*>(user);
    ++f.calls;
    if (!f.refusal) return 1;
    if (f.say_why) std::snprintf(error, size, "%s", f.refusal);
    return 0;
  }
  FakePeripherals() {
    rows[0].name = "Slot A";
    rows[0].kinds = kKinds;
    rows[0].kind_count = 2;
  }
  void describe(HostDescription& h) {
    h.peripherals = rows;
    h.peripheral_count = 1;
    h.attach_peripheral = &FakePeripherals::attach;
    h.peripheral_user = this;
  }
};

TEST(InputCards, PeripheralAttachChecksAndReportsTheHostsAnswer) {
  FakePeripherals f;
  HostDescription host{};
  host.system_name = "SEGA GENESIS";
  f.describe(host);
  LauncherSettings s{};
  auto m = make_model(host, s);
  PeripheralRequest q{};
  q.kind = 1;  // needs an image, none given
  EXPECT_FALSE(peripheral_attach(m.get(), 0, q));
  EXPECT_STREQ(f.rows[0].error, "Select a valid device and image first.");
  EXPECT_EQ(f.calls, 0) << "the host is not asked";
  q.kind = 2;
  EXPECT_FALSE(peripheral_attach(m.get(), 0, q)) << "kind out of range";
  EXPECT_FALSE(peripheral_attach(m.get(), 1, q)) << "row out of range";

  q.kind = 1;
  std::snprintf(q.path, sizeof q.path, "/cards/one.img");
  f.refusal = "The card is locked.";
  EXPECT_FALSE(peripheral_attach(m.get(), 0, q));
  EXPECT_STREQ(f.rows[0].error, "The card is locked.") << "the host's own text";
  f.say_why = false;
  EXPECT_FALSE(peripheral_attach(m.get(), 0, q));
  EXPECT_STREQ(f.rows[0].error, "The device could not be attached.");
  EXPECT_EQ(f.rows[0].attached, 0);
  EXPECT_EQ(f.rows[0].current.path[0], '\0') << "a refusal keeps the current request";

  f.refusal = nullptr;
  EXPECT_TRUE(peripheral_attach(m.get(), 0, q));
  EXPECT_EQ(f.rows[0].error[0], '\0');
  EXPECT_EQ(f.rows[0].attached, 1);
  EXPECT_EQ(f.rows[0].current.kind, 1);
  EXPECT_STREQ(f.rows[0].current.path, "/cards/one.img");

  // The picker's answer: cancelled changes nothing; a path that does not fit is refused.
  const int calls = f.calls;
  picker_done_storage_image(m.get(), 0, q, nullptr);
  EXPECT_EQ(f.calls, calls);
  const std::string long_path(1024, 'x');
  picker_done_storage_image(m.get(), 0, q, long_path.c_str());
  EXPECT_STREQ(f.rows[0].error, "The image path is too long.");
  EXPECT_EQ(f.calls, calls);
  picker_done_storage_image(m.get(), 0, q, "/cards/two.sd");
  EXPECT_STREQ(f.rows[0].current.path, "/cards/two.sd");
}

// ---- Host fields ------------------------------------------------------------------------------------------

// Without a grid the table takes as many cells as fit (1..4 columns); a grid that holds exactly the inputs lists
// them column by column while the table fills row by row; a grid of another size is not used.
TEST(InputCards, BindingsTableGrid) {
  static const int32_t kGrid[8] = {0, 1, 2, 3, 4, 5, 6, 7};  // columns (Up Down Left Right) and (A B C Start)
  static const int32_t kBadGrid[4] = {0, 1, 30, -2};
  ConsoleProfile grid{};
  grid.bind_grid = kGrid;
  grid.bind_grid_columns = 2;
  grid.bind_grid_rows = 4;
  ConsoleProfile bad{};
  bad.bind_grid = kBadGrid;
  bad.bind_grid_columns = 2;
  bad.bind_grid_rows = 2;
  const struct {
    const char* what;
    const ConsoleProfile* profile;
    int inputs;
    float width;
    int columns;
    std::vector<int> order;
  } cases[] = {
      {"no profile, wide: four columns at most", nullptr, 8, 1000, 4, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"narrower than one cell: one column", nullptr, 3, 100, 1, {0, 1, 2}},
      {"two cells wide", nullptr, 12, 500, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"grid of the inputs", &grid, 8, 1000, 2, {0, 4, 1, 5, 2, 6, 3, 7}},
      {"grid of another size", &grid, 12, 1000, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"grid entries outside the inputs", &bad, 4, 1000, 2, {0, -1, 1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BindGridLayout g = bind_grid_layout(c.profile, c.inputs, c.width, 246);
    EXPECT_EQ(g.columns, c.columns);
    ASSERT_EQ(g.cells, static_cast<int>(c.order.size()));
    for (int cell = 0; cell < g.cells; ++cell) EXPECT_EQ(bind_grid_input(c.profile, g, cell), c.order[cell]) << cell;
    EXPECT_EQ(bind_grid_input(c.profile, g, g.cells), -1);
  }
}

// The HOTKEYS capture: the next key (with its modifiers) becomes the row's KeyMap line and panel text; a lone
// modifier waits, Backspace unbinds, Escape leaves the row alone.
TEST(InputCards, HotkeyCaptureWritesTheKeyMapLine) {
  InputTempDir dir;
  const std::string config = dir.file("config.ini");
  HostDescription host{};
  host.system_name = "SEGA GENESIS";
  host.config_path = config.c_str();
  auto key = [](SDL_Scancode sc, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sc == SDL_SCANCODE_F ? SDLK_f : SDL_SCANCODE_TO_KEYCODE(sc);  // no keymap without video
    e.key.keysym.mod = mod;
    return e;
  };
  const struct {
    const char* what;
    int row;
    std::vector<SDL_Event> events;
    const char* line;  // expected in the file, or null for no line of the row
    const char* label;
  } kCases[] = {
      {"Ctrl with F after a lone Shift", 20, {key(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), key(SDL_SCANCODE_F, KMOD_LCTRL)},
       "Screenshot = Ctrl+F\n", "Ctrl+F"},
      {"a plain key", 0, {key(SDL_SCANCODE_F11, 0)}, "Fullscreen = F11\n", "F11"},
      {"Backspace unbinds", 2, {key(SDL_SCANCODE_BACKSPACE, 0)}, "Pause = None\n", "(unbound)"},
      {"Escape keeps the row", 1, {key(SDL_SCANCODE_ESCAPE, 0)}, nullptr, "Ctrl+R"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::remove(config.c_str());
    auto m = make_model(host, LauncherSettings{});
    keybind_refresh_shortcut_labels(m.get());
    m->hotkey_capture = true;
    m->hotkey_index = c.row;
    for (const SDL_Event& e : c.events) EXPECT_TRUE(extra_capture_event(m.get(), e));
    EXPECT_FALSE(m->hotkey_capture);
    EXPECT_STREQ(m->shortcut_label[c.row], c.label);
    const std::string text = read_file_text(config);
    if (c.line) EXPECT_NE(text.find(c.line), std::string::npos) << text;
    else EXPECT_EQ(text.find(shortcut_names[c.row]), std::string::npos) << text;
    EXPECT_FALSE(extra_capture_event(m.get(), key(SDL_SCANCODE_K, 0))) << "nothing waits any more";
  }
  write_file_text(config, "[KeyMap]\nScreenshot = Ctrl+F\n");
  auto m = make_model(host, LauncherSettings{});
  keybind_refresh_shortcut_labels(m.get());
  EXPECT_STREQ(m->shortcut_label[20], "Ctrl+F") << "read back at the next start";
}

// Which hosts have a binding store read when the launcher opens, and the config file their routes name.
TEST(InputCards, HostManagedStoresAndConfigPath) {
  const struct {
    const char* system;
    int host_managed, players_managed;
    bool skipped;
  } cases[] = {
      {"NINTENDO WII", 1, 0, true},       {"NINTENDO GAMECUBE", 1, 0, true}, {"NINTENDO WII", 0, 0, false},
      {"SUPER NINTENDO", 1, 0, false},    {"SUPER NINTENDO", 0, 1, false},   {"sega saturn", 0, 1, true},
      {"saturn", 1, 0, true},             {"saturn", 0, 0, false},           {"SEGA GENESIS", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " " + std::to_string(c.host_managed) + std::to_string(c.players_managed));
    HostDescription h{};
    h.system_name = c.system;
    h.host_managed_bindings = c.host_managed;
    h.players_host_managed = c.players_managed;
    EXPECT_EQ(input_stores_skipped(make_model(h, LauncherSettings{}).get()), c.skipped);
  }
  HostDescription h{};
  h.system_name = "SUPER NINTENDO";
  EXPECT_EQ(input_binding_route(make_model(h, LauncherSettings{}).get(), 0).config_path, nullptr) << "config.ini in the working folder";
  h.config_path = "/tmp/runner/config.ini";
  EXPECT_STREQ(input_binding_route(make_model(h, LauncherSettings{}).get(), 0).config_path, "/tmp/runner/config.ini");
}

// ---- Windows ------------------------------------------------------------------------------------------------------

const std::string kShots = test_shots_dir();

class InputCardsWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    cwd_ = fs::current_path();
    fs::current_path(dir_.path);  // config.ini of the snes rows lives in the working folder
    settings_.audio_frequency = 48000;
    settings_.volume = 100;
    settings_.source[0] = settings_.source[1] = 1;
    input_launcher_install();
  }
  void TearDown() override {
    if (!has_display_) return;
    launcher_set_frame_hook(nullptr, nullptr);
    launcher_set_host_controller_ops(nullptr);
    fs::current_path(cwd_);
  }
  HostDescription fixture(const char* system, const char* key, int players = 2) {
    HostDescription h{};
    h.title = "Fixture";
    h.host_players = players;
    h.system_name = system;
    h.system_key = key;
    binding_ = dir_.file("keybinds.ini");
    h.binding_file_path = binding_.c_str();
    return h;
  }
  int run(const HostDescription& host, const std::string& script) { return launcher_run_script(script, host, &settings_); }
  static std::string shot(const std::string& name) { return kShots + "/" + name; }
  InputTempDir dir_;
  fs::path cwd_;
  std::string binding_;
  LauncherSettings settings_{};
};

// "snes": the row is dimmed for a keyboard player; for a controller, Rename writes the profile's name and Delete
// empties the profile's values.
TEST_F(InputCardsWindow, SnesProfileRowRenameAndDelete) {
  const HostDescription host = fixture("SUPER NINTENDO", "snes");
  const std::string dimmed = shot("cards_snes_keyboard.png");
  ASSERT_EQ(run(host, "size:1100x800;view:controller;wait:3;shot:" + dimmed + ";click:570,205;wait:3;quit"),
            kLauncherClosed);
  EXPECT_FALSE(fs::exists("config.ini")) << "a dimmed Rename does nothing";
  EXPECT_FALSE(profile_row_state().open[0]);

  settings_.source[0] = 2;
  std::snprintf(settings_.guid[0], sizeof settings_.guid[0], "%s", kGuid);
  const std::string modal = shot("cards_snes_rename.png"), enabled = shot("cards_snes_gamepad.png");
  ASSERT_EQ(run(host, "size:1100x800;view:controller;wait:3;shot:" + enabled +
                          ";click:570,205;wait:3;"
                          "text:Blue Pad;wait:2;shot:" + modal + ";click:586,454;wait:3;quit"),
            kLauncherClosed);
  const std::string section = std::string("[Controller.") + kGuid + "]\n";
  std::string text = read_file_text("config.ini");
  EXPECT_EQ(text, section + "Name = Blue Pad\nNameCustom = 1\n");

  const std::string before_delete = shot("cards_snes_delete.png");
  ASSERT_EQ(run(host, "size:1100x800;view:controller;wait:3;shot:" + before_delete + ";click:985,205;wait:3;quit"),
            kLauncherClosed);
  text = read_file_text("config.ini");
  EXPECT_EQ(text, section + "Name = \nNameCustom = 0\nControls = \nDeadzone = \n");

  const Picture a(dimmed), b(enabled);
  ASSERT_EQ(a.w, 1100);
  ASSERT_EQ(b.w, 1100);
  EXPECT_GT(differing_pixels(a, b, 380, 190, 1052, 222), 200) << "the row is drawn dimmed for a keyboard player";
}

// A keyboard player on a host with a mouse and a gyro: both cards, the meter's needle in the warning colour at
// the centre; a host with a zapper and shortcut rows: the zapper writes keybinds.ini, a shortcut key is captured,
// and Assist Tools shows its integer speed slider.
TEST_F(InputCardsWindow, ExtraCardsShortcutsAndAssistTools) {
  HostDescription host = fixture("NINTENDO ENTERTAINMENT SYSTEM", "nes");
  host.mouse_source = 1;
  host.motion_row = 1;
  settings_.mouse.mouse_sensitivity = 0.06f;
  settings_.motion_sensitivity = 1;
  const std::string cards = shot("cards_mouse_motion.png");
  ASSERT_EQ(run(host, "size:1100x1000;view:controller;wait:3;shot:" + cards + ";quit"), kLauncherClosed);
  const Theme t = theme_palette("nes");
  const Picture a(cards);
  ASSERT_EQ(a.w, 1100);
  EXPECT_GT(a.count(224, 752, 233, 772, t.warn, 30), 20) << "the needle at the meter's centre";
  EXPECT_EQ(a.count(60, 752, 220, 772, t.accent, 30), 0) << "no bar without a reading";

  host.mouse_source = host.motion_row = 0;
  static const char* const kRows[] = {"Rewind", "Fast forward"};
  static const int32_t kKeys[16] = {SDL_SCANCODE_F8, SDL_SCANCODE_F9};
  static const int32_t kPads[16] = {5, 1000 + 3};
  host.zapper = 1;
  host.host_shortcut_count = 2;
  host.shortcut_table = kRows;
  host.shortcut_default_keys = kKeys;
  host.shortcut_default_pads = kPads;
  host.fast_forward_min = 1;
  host.fast_forward_max = 4;
  host.assist_controls = 1;
  const std::string page = shot("cards_zapper.png");
  ASSERT_EQ(run(host, "size:1100x1000;view:controller;wait:3;shot:" + page + ";click:64,755;wait:3;quit"),
            kLauncherClosed);
  const std::string nes = read_file_text(binding_);
  const size_t zapper = nes.find("[zapper]\n");
  ASSERT_NE(zapper, std::string::npos) << nes;
  EXPECT_NE(nes.find("\nmouse = false\n", zapper), std::string::npos) << nes;
  EXPECT_NE(nes.find("\ncrosshair = true\n", zapper), std::string::npos) << nes;

  // With host-managed bindings Assist Tools carries the shortcut table: a key is captured for the first row and
  // the reset puts its default back.
  host.host_managed_bindings = 1;
  struct Seen {
    int32_t key0 = -1;
    bool saw_k = false;
    static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
      Seen& s = *static_cast<Seen*>(user);
      if (phase != 1) return;
      s.key0 = m->settings.host_shortcut_key[0];
      s.saw_k = s.saw_k || s.key0 == SDL_SCANCODE_K;
    }
  } seen;
  launcher_set_frame_hook(Seen::hook, &seen);
  const std::string assist = shot("cards_assist_tools.png"), armed = shot("cards_shortcut_armed.png");
  ASSERT_EQ(run(host, "size:1100x1000;view:assist_tools;wait:3;shot:" + assist + ";click:290,481;wait:2;shot:" + armed +
                          ";key:k;wait:3;click:148,563;wait:3;quit"),
            kLauncherClosed);
  EXPECT_TRUE(seen.saw_k);
  EXPECT_EQ(seen.key0, SDL_SCANCODE_F8) << "Reset Assist Controls puts the default back";
  const Picture b(armed), c(assist);
  ASSERT_EQ(b.w, 1100);
  EXPECT_GT(b.count(0, 0, 1100, 1000, t.warn, 30), 20) << "Listening...";
  ASSERT_EQ(c.w, 1100);
  EXPECT_GT(c.count(0, 0, 1100, 1000, t.accent2, 30), 20) << "FAST-FORWARD SPEED";
}

// Home with peripherals and a host controller table: the peripherals card under the players, the pad picture in the
// player's card, and the configuration page reduced to the gameplay-controller card.
TEST_F(InputCardsWindow, PeripheralsPadPictureAndGameplayController) {
  HostDescription host = fixture("SEGA GENESIS", "genesis");
  host.pad_types_managed = 1;
  host.pad_type_per_player = 1;
  FakePeripherals f;
  f.describe(host);
  std::snprintf(f.rows[0].status, sizeof f.rows[0].status, "Ready.");
  const std::string home = shot("cards_home_peripherals.png");
  ASSERT_EQ(run(host, "size:1100x800;wait:3;shot:" + home + ";quit"), kLauncherClosed);
  const Picture h(home);
  ASSERT_EQ(h.w, 1100);
  const Theme t = theme_palette("genesis");
  EXPECT_GT(h.count(0, 0, 1100, 800, t.accent, 30), 20);
  // The pad picture's body colour inside the players card.
  EXPECT_GT(pad_body_pixels(h, 690, 238, 812, 318), 1000) << "the pad picture is drawn";

  FakeController c;
  c.state.source = 1;
  launcher_set_host_controller_ops(&c.ops);
  const std::string cfg = shot("cards_gameplay_controller.png"), list = shot("cards_gameplay_list.png");
  ASSERT_EQ(run(host, "size:1100x800;view:controller;wait:3;shot:" + cfg + ";click:200,197;wait:3;shot:" + list +
                          ";click:100,247;wait:3;quit"),
            kLauncherClosed);
  EXPECT_EQ(c.state.source, 3) << "None was chosen from the list";
  EXPECT_EQ(settings_.source[0], 0) << "and player 1 follows";
  const Picture g(cfg);
  ASSERT_EQ(g.w, 1100);
  EXPECT_EQ(g.count(0, 120, 1100, 680, t.accent2, 30), 0) << "no other card on the page";
}

// Names of the child regions drawn in the last frame and in any frame, for checks of which cards a page drew.
struct DrawnCards {
  std::vector<std::string> last, ever;
  static void hook(void* user, LauncherModel*, LauncherPlatform*, int phase) {
    if (phase != 1) return;
    auto& self = *static_cast<DrawnCards*>(user);
    self.last.clear();
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active) {
        self.last.push_back(w->Name);
        self.ever.push_back(w->Name);
      }
  }
  // True when a child region of that id ("parent/id_XXXXXXXX") is among the names.
  static bool has(const std::vector<std::string>& names, const std::string& id) {
    for (const std::string& n : names)
      if (n.find("/" + id + "_") != std::string::npos) return true;
    return false;
  }
};

// "n64" with controller paks: player 1's card carries the pak choice and, on Transfer Pak, its rows in a second
// column (gone once None is chosen); the configuration page adds the CONTROLLER PAK card under the source card.
TEST_F(InputCardsWindow, ControllerPakCardAndColumn) {
  HostDescription host = fixture("NINTENDO 64", "n64");
  host.pak_players = 2;
  const std::string cart = dir_.file("quest.gb");
  std::snprintf(settings_.pak_cartridge[0], sizeof settings_.pak_cartridge[0], "%s", cart.c_str());
  DrawnCards home, page;
  launcher_set_frame_hook(DrawnCards::hook, &page);
  const std::string page_shot = shot("cards_pak_page.png");
  ASSERT_EQ(run(host, "size:1300x900;view:controller;wait:3;shot:" + page_shot + ";quit"), kLauncherClosed);
  EXPECT_TRUE(DrawnCards::has(page.last, "cfg_pak"));

  launcher_set_frame_hook(DrawnCards::hook, &home);
  const std::string pak = shot("cards_pak_home.png"), none = shot("cards_pak_none.png");
  ASSERT_EQ(run(host, "size:1300x800;wait:3;shot:" + pak + ";click:645,470;wait:2;click:500,520;wait:3;shot:" + none +
                          ";quit"),
            kLauncherClosed);
  EXPECT_TRUE(DrawnCards::has(home.ever, "pak0"));
  EXPECT_FALSE(DrawnCards::has(home.last, "pak0")) << "None leaves no rows";
  EXPECT_TRUE(DrawnCards::has(home.last, "pc"));
  const Theme t = theme_palette("n64");
  const Picture a(pak), b(none), c(page_shot);
  ASSERT_EQ(a.w, 1300);
  ASSERT_EQ(b.w, 1300);
  ASSERT_EQ(c.w, 1300);
  EXPECT_GT(a.count(890, 208, 1180, 236, t.accent2, 30), 40) << "the pak's heading in the second column";
  EXPECT_EQ(b.count(890, 208, 1180, 236, t.accent2, 30), 0);
  EXPECT_GT(c.count(48, 318, 250, 340, t.accent2, 30), 40) << "CONTROLLER PAK";
}

// The one-player PlayStation host with the mouse in a port: the narrow player card (the one the mouse-port combo
// belongs to) shows "Mouse in port 1"; choosing port 2 swaps players 1 and 2.
TEST_F(InputCardsWindow, MousePortComboInPlayerCard) {
  HostDescription host = fixture("PLAYSTATION", "psx", 1);
  host.ps1_mouse_source = 1;
  settings_.source[0] = 3;
  settings_.source[1] = 0;
  panel_registry_install("controller", [](LauncherModel* m, const Theme* t) {
    ui_draw_player_row(m, t, 0, ImGui::GetContentRegionAvail().x);
  }, nullptr);
  // Whether the open popup is the list of the card's "##mouse_port" combo (the card's content is under the
  // player's id).
  struct OpenList {
    bool mouse_port = false;
    static void hook(void* user, LauncherModel*, LauncherPlatform*, int phase) {
      if (phase != 1) return;
      ImGuiContext& g = *ImGui::GetCurrentContext();
      for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || std::string(w->Name).find("/player0_") == std::string::npos) continue;
        const int player = 0;
        const ImGuiID combo = ImHashStr("##mouse_port", 0, ImHashData(&player, sizeof player, w->ID));
        for (const ImGuiPopupData& popup : g.OpenPopupStack)
          static_cast<OpenList*>(user)->mouse_port |= popup.PopupId == ImHashStr("##ComboPopup", 0, combo);
      }
    }
  } list;
  launcher_set_frame_hook(OpenList::hook, &list);
  const std::string port1 = shot("cards_mouse_port.png"), open = shot("cards_mouse_port_open.png"),
                    port2 = shot("cards_mouse_port2.png");
  ASSERT_EQ(run(host, "size:1100x800;wait:3;shot:" + port1 + ";click:750,339;wait:2;shot:" + open +
                          ";click:543,415;wait:3;shot:" + port2 + ";quit"),
            kLauncherClosed);
  EXPECT_TRUE(list.mouse_port) << "the click opened the mouse-port list";
  EXPECT_EQ(settings_.source[0], 0) << "port 2: players 1 and 2 swapped";
  EXPECT_EQ(settings_.source[1], 3);
  const Picture a(port1), b(port2);
  ASSERT_EQ(a.w, 1100);
  ASSERT_EQ(b.w, 1100);
  EXPECT_GT(differing_pixels(a, b, 470, 326, 1000, 354), 20) << "the combo's text follows the port";
  // The plain pad picture of consoles without one of their own, in the card's picture box.
  EXPECT_GT(pad_body_pixels(a, 690, 180, 812, 262), 1000) << "pad.tga is drawn";
}

// Enter in a rename field commits the rename as OK does: the name reaches input.ini and the modal closes. With the
// field emptied, Enter leaves the modal open, the caret in the field (the name typed next goes there) and the
// reason under it.
TEST_F(InputCardsWindow, EnterCommitsRename) {
  const HostDescription host = fixture("NINTENDO 64", "n64");
  settings_.source[0] = 2;
  std::snprintf(settings_.guid[0], sizeof settings_.guid[0], "%s", kGuid);
  const std::string modal = shot("cards_rename_enter.png"), refused = shot("cards_rename_enter_empty.png");
  ASSERT_EQ(
      run(host,
          "size:1100x800;view:controller;wait:3;click:611,205;wait:3;key:BackSpace;wait:2;key:Return;wait:4;shot:" +
              refused + ";text:Blue Pad;wait:2;shot:" + modal + ";key:Return;wait:3;quit"),
      kLauncherClosed);
  EXPECT_FALSE(profile_row_state().open[1]) << "Enter closed the modal";
  const std::string ini = read_file_text(dir_.file("input.ini"));
  EXPECT_NE(ini.find(std::string(kGuid) + " = Blue Pad\n"), std::string::npos) << ini;
}

// Host-managed bindings: the bindings card shows the host's raw codes without keyboard profiles, a captured key
// goes into the live settings and "Reset to Defaults" puts the host's defaults back.
TEST_F(InputCardsWindow, HostManagedBindingsCard) {
  HostDescription host = fixture("SUPER NINTENDO", "snes");
  host.host_managed_bindings = 1;
  LauncherSettings defaults = settings_;
  defaults.key_bind[0][0] = SDL_SCANCODE_W;
  host.restore_defaults = &defaults;
  settings_.key_bind[0][0] = SDL_SCANCODE_Q;
  settings_.key_bind[0][1] = 514;
  const std::string page = shot("cards_host_bindings.png"), captured = shot("cards_host_bindings_k.png");
  struct Seen {
    bool k = false;
    static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
      if (phase == 1) static_cast<Seen*>(user)->k |= m->settings.key_bind[0][0] == SDL_SCANCODE_K;
    }
  } seen;
  launcher_set_frame_hook(Seen::hook, &seen);
  ASSERT_EQ(run(host, "size:1100x800;view:controller;wait:3;shot:" + page + ";click:198,373;wait:2;key:k;wait:3;shot:" +
                          captured + ";click:285,501;wait:3;quit"),
            kLauncherClosed);
  EXPECT_TRUE(seen.k) << "the captured key went into the live settings";
  EXPECT_EQ(settings_.key_bind[0][0], SDL_SCANCODE_W) << "Reset to Defaults: the host's default";
  const Theme t = theme_palette("snes");
  const Picture a(page), b(captured);
  ASSERT_EQ(a.w, 1100);
  ASSERT_EQ(b.w, 1100);
  EXPECT_EQ(a.count(48, 530, 1052, 610, t.text, 40), 0) << "no keyboard profiles with host-managed bindings";
  EXPECT_GT(differing_pixels(a, b, 120, 360, 276, 388), 10) << "Up's button shows the captured key";
}


// The Genesis host of this runtime over a settings.ini in the test folder.
HostDescription genesis_fixture() {
  static std::string settings;
  settings = (fs::current_path() / "settings.ini").string();
  write_file_text(settings, "[input.p1]\ndevice = 1\n");
  HostDescription h{};
  h.title = "Zorbelin";
  h.host_players = 2;
  h.system_name = "SEGA GENESIS";
  h.system_key = "genesis";
  h.pad_types_managed = 1;
  h.pad_type_per_player = 1;
  h.settings_path = settings.c_str();
  return h;
}

// `hide_bindings` ends the configuration page before its bindings card; `players_host_managed` leaves Home without
// the players section.
TEST_F(InputCardsWindow, HiddenBindingsAndHostRunPlayers) {
  HostDescription host = genesis_fixture();
  const std::string shown = shot("host_fields_binds.png"), hidden = shot("host_fields_binds_hidden.png");
  ASSERT_EQ(run(host, "size:1100x800;view:controller;wait:3;shot:" + shown + ";quit"), kLauncherClosed);
  host.hide_bindings = 1;
  ASSERT_EQ(run(host, "size:1100x800;view:controller;wait:3;shot:" + hidden + ";quit"), kLauncherClosed);
  host.hide_bindings = 0;
  const std::string home = shot("host_fields_home.png"), bare = shot("host_fields_home_managed.png");
  ASSERT_EQ(run(host, "size:1100x800;wait:3;shot:" + home + ";quit"), kLauncherClosed);
  host.players_host_managed = 1;
  ASSERT_EQ(run(host, "size:1100x800;wait:3;shot:" + bare + ";quit"), kLauncherClosed);
  const Theme t = theme_palette("genesis");
  const Picture a(shown), b(hidden), c(home), d(bare);
  ASSERT_EQ(a.w, 1100);
  ASSERT_EQ(b.w, 1100);
  ASSERT_EQ(c.w, 1100);
  ASSERT_EQ(d.w, 1100);
  EXPECT_GT(a.count(48, 318, 300, 342, t.accent2, 40), 20) << "INPUT BINDINGS - PLAYER 1";
  EXPECT_EQ(b.count(48, 318, 300, 342, t.accent2, 40), 0);
  EXPECT_GT(a.count(110, 360, 1050, 430, t.text, 40), 100) << "the key buttons";
  EXPECT_EQ(b.count(24, 300, 1076, 680, t.text, 40), 0) << "nothing below the first card";
  EXPECT_GT(b.count(48, 152, 300, 176, t.accent2, 40), 20) << "the first card stays";
  // Home: the player card ("connected" in the good colour, its texts) only when the launcher runs the players.
  EXPECT_GT(c.count(850, 450, 1000, 480, t.good, 40), 20);
  EXPECT_GT(c.count(450, 130, 1076, 680, t.text, 40), 200);
  EXPECT_EQ(d.count(450, 130, 1076, 680, t.good, 40), 0);
  EXPECT_EQ(d.count(450, 130, 1076, 680, t.text, 40), 0);
}

// A profile whose grid lists the three-button inputs in two columns: the table has two columns, and Auto Map arms
// the cells row by row (Up, A, Down, B, ...).
TEST_F(InputCardsWindow, BindingsGridOrdersTheTableAndAutoMap) {
  static const int32_t kGrid[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  struct Watch {
    ConsoleProfile profile{};
    int frame = 0;
    std::vector<int> armed;
    static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
      Watch& w = *static_cast<Watch*>(user);
      if (phase == 0) {
        if (m->profile != &w.profile) {
          w.profile = *m->profile;
          w.profile.bind_grid = kGrid;
          w.profile.bind_grid_columns = 2;
          w.profile.bind_grid_rows = 4;
          m->profile = &w.profile;
        }
        return;
      }
      if (phase != 1) return;
      BindingCapture& c = input_page_state().capture;
      if (++w.frame == 8) {
        c.auto_map_step = 0;
        c.auto_map_player = 0;
      } else if (c.capture_active) {
        w.armed.push_back(c.capture_input);
        keybind_capture_end(c);
      }
    }
  } watch;
  launcher_set_frame_hook(Watch::hook, &watch);
  const std::string page = shot("host_fields_grid.png");
  ASSERT_EQ(run(genesis_fixture(), "size:1100x800;view:controller;wait:4;shot:" + page + ";wait:30;quit"), kLauncherClosed);
  EXPECT_EQ(watch.armed, (std::vector<int>{0, 4, 1, 5, 2, 6, 3, 7}));
  EXPECT_EQ(input_page_state().capture.auto_map_step, -1) << "the run ended after the last cell";
  const Theme t = theme_palette("genesis");
  const Picture a(page);
  ASSERT_EQ(a.w, 1100);
  // Two columns of buttons, four rows: nothing right of the second column.
  EXPECT_GT(a.count(110, 470, 560, 510, t.text, 40), 40) << "the fourth row";
  EXPECT_EQ(a.count(600, 360, 1050, 510, t.text, 40), 0);
}

// The binding store is read when the launcher opens (a missing keybinds.ini is created) unless the host keeps the
// bindings: Wii and GameCube with host-managed bindings, Saturn when the host manages the bindings or the players.
TEST_F(InputCardsWindow, StoreReadAtStartUnlessTheHostKeepsTheBindings) {
  const struct {
    const char* system;
    const char* key;
    int host_managed, players_managed;
    bool written;
  } cases[] = {{"NINTENDO WII", "wii", 1, 0, false},
               {"NINTENDO WII", "wii", 0, 0, true},
               {"sega saturn", "saturn", 0, 1, false},
               {"SUPER NINTENDO", "snes", 1, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.host_managed) + std::to_string(c.players_managed));
    HostDescription host = fixture(c.system, c.key);
    host.host_managed_bindings = c.host_managed;
    host.players_host_managed = c.players_managed;
    fs::remove(binding_);
    ASSERT_EQ(run(host, "size:1100x800;view:controller;wait:3;quit"), kLauncherClosed);
    EXPECT_EQ(fs::exists(binding_), c.written);
  }
}

// The snes rows keep their profiles in the host's config file; without one, in config.ini of the working folder.
// The right-hand button is as wide as its label.
TEST_F(InputCardsWindow, SnesProfileInTheHostConfigAndRowButtons) {
  HostDescription host = fixture("SUPER NINTENDO", "snes");
  const std::string config = dir_.file("runner/config.ini");
  fs::create_directories(dir_.file("runner"));
  host.config_path = config.c_str();
  settings_.source[0] = 2;
  std::snprintf(settings_.guid[0], sizeof settings_.guid[0], "%s", kGuid);
  settings_.deadzone[0] = 25;
  const std::string snes = shot("host_fields_snes_rows.png");
  ASSERT_EQ(run(host, "size:1100x800;view:controller;wait:3;shot:" + snes + ";click:443,205;wait:3;quit"),
            kLauncherClosed);
  EXPECT_FALSE(fs::exists("config.ini"));
  const std::string text = read_file_text(config);
  EXPECT_NE(text.find(std::string("[Controller.") + kGuid + "]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Deadzone = 25\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Controls = DpadUp, DpadDown"), std::string::npos) << text;

  const std::string n64 = shot("host_fields_n64_rows.png"), psx = shot("host_fields_psx_rows.png");
  ASSERT_EQ(run(fixture("NINTENDO 64", "n64"), "size:1100x800;view:controller;wait:3;shot:" + n64 + ";quit"),
            kLauncherClosed);
  ASSERT_EQ(run(fixture("PLAYSTATION", "psx"), "size:1100x800;view:controller;wait:3;shot:" + psx + ";quit"),
            kLauncherClosed);
  // "Delete Gamepad" ends at the card's edge (1052; 1038 beside the psx page's scroll bar) with its whole label
  // inside: no text in the button's last pixels.
  const Picture a(n64), b(psx);
  ASSERT_EQ(a.w, 1100);
  ASSERT_EQ(b.w, 1100);
  const Theme tn = theme_palette("n64"), tp = theme_palette("psx");
  EXPECT_GT(a.count(880, 195, 1044, 217, tn.text, 60), 50);
  EXPECT_EQ(a.count(1042, 195, 1052, 217, tn.text, 60), 0);
  EXPECT_GT(b.count(866, 195, 1030, 217, tp.text, 60), 50);
  EXPECT_EQ(b.count(1028, 195, 1038, 217, tp.text, 60), 0);
}

// The HOTKEYS panel of the Settings page: a click arms the row, the next key becomes its text and its KeyMap line,
// and the next launcher start reads it back.
TEST_F(InputCardsWindow, HotkeyCapturedFromTheSettingsPage) {
  HostDescription host = fixture("SUPER NINTENDO", "snes");
  struct Seen {
    std::string bigger, reset;
    bool armed = false;
    static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
      Seen& s = *static_cast<Seen*>(user);
      if (phase != 1) return;
      s.bigger = m->shortcut_label[5];
      s.reset = m->shortcut_label[1];
      s.armed = s.armed || m->hotkey_capture;
    }
  } seen;
  launcher_set_frame_hook(Seen::hook, &seen);
  const std::string armed = shot("hotkeys_armed.png"), after = shot("hotkeys_after.png");
  // "Window bigger" takes K; "Reset" is armed and left with Escape.
  ASSERT_EQ(run(host, "size:1100x1000;view:settings;wait:3;click:931,527;wait:2;shot:" + armed +
                          ";key:k;wait:2;click:594,489;wait:2;key:escape;wait:2;shot:" + after + ";quit"),
            kLauncherClosed);
  EXPECT_TRUE(seen.armed);
  EXPECT_EQ(seen.bigger, "K");
  EXPECT_EQ(seen.reset, "Ctrl+R");
  const std::string text = read_file_text("config.ini");
  EXPECT_NE(text.find("[KeyMap]\nWindowBigger = K\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Reset"), std::string::npos) << text;
  const Picture a(armed), b(after);
  ASSERT_EQ(a.w, 1100);
  ASSERT_EQ(b.w, 1100);
  const Theme t = theme_palette("snes");
  EXPECT_GT(a.count(868, 512, 996, 542, t.text, 60), 30) << "[ press... ]";

  // The next start shows the stored key.
  seen = Seen{};
  ASSERT_EQ(run(host, "size:1100x1000;view:settings;wait:3;quit"), kLauncherClosed);
  EXPECT_EQ(seen.bigger, "K");
  EXPECT_FALSE(seen.armed);
}

// A PlayStation host offering the analog pad types: the player card's row gains "NeGcon", which a keyboard player
// can choose while "Analog" stays locked.
TEST_F(InputCardsWindow, NeGconPadTypeInThePlayerCard) {
  HostDescription host = fixture("PLAYSTATION", "psx");
  host.pad_types_managed = 1;
  host.pad_type_per_player = 1;
  host.analog_pad_type = 1;
  settings_.pad_type[0] = 2;
  struct Seen {
    bool analog = false;
    static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
      if (phase == 1 && m->settings.pad_type[0] == 1) static_cast<Seen*>(user)->analog = true;
    }
  } seen;
  launcher_set_frame_hook(Seen::hook, &seen);
  const std::string open = shot("negcon_open.png");
  // The open combo: "Analog" (locked), "D-Pad", "NeGcon".
  ASSERT_EQ(run(host, "size:1100x800;wait:3;click:688,265;wait:2;shot:" + open +
                          ";click:657,315;wait:2;click:662,367;wait:2;quit"),
            kLauncherClosed);
  EXPECT_FALSE(seen.analog) << "a keyboard player cannot take Analog";
  EXPECT_EQ(settings_.pad_type[0], 3);
  const Picture a(open);
  ASSERT_EQ(a.w, 1100);
  EXPECT_GT(a.count(628, 356, 700, 378, theme_palette("psx").text, 60), 20) << "NeGcon listed";
}

}  // namespace
