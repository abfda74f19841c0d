// Memory cards the host keeps and Transfer Paks, on fixture hosts: card paths set through the host (refusals,
// create, convert, default card, state clamping, the PLAY gate), the player count and the pak state (kinds,
// presence, refusals, the PLAY gate); under Xvfb the save panel's host card rows and the "tpak" panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/content_fixture.h"
#include "loomkit/content/cartridge_library.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/host_cards.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/content/transfer_pak.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/theme.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();

// ---------------------------------------------------------------------------------------------------------------
// A host card engine: cards are files; a card is present when its file holds data.

struct FakeCards {
  int use_result = 0;
  const char* use_error = "";
  std::string used[2];
  std::string created;
  std::string default_path;  // offered by default_card when not empty
  HostCardState forced{};    // answered by card_state when forced_on
  bool forced_on = false;
};
FakeCards g_cards;

int fake_use(void*, int slot, const char* path, char* error, int size) {
  if (g_cards.use_result != 0) {
    std::snprintf(error, size_t(size), "%s", g_cards.use_error);
    return g_cards.use_result;
  }
  g_cards.used[slot] = path;
  return 0;
}
int fake_create(void*, int, const char* path, char*, int) {
  g_cards.created = path;
  write_file_text(path, "fresh card");
  return 0;
}
int fake_state(void*, int, const char* path, HostCardState* s) {
  if (g_cards.forced_on) {
    *s = g_cards.forced;
    return 0;
  }
  s->capacity = 200;
  s->used = 37;
  s->present = file_has_data(path);
  std::snprintf(s->text, sizeof s->text, "%s", s->present ? "Card ready" : "The card file is missing.");
  return 0;
}
int fake_default(void*, int, char* path, int size, char*, int) {
  std::snprintf(path, size_t(size), "%s", g_cards.default_path.c_str());
  return g_cards.default_path.empty() ? 1 : 0;
}
int fake_convert(void*, int, const char* source, char* path, int size, char* error, int error_size) {
  if (std::strstr(source, ".raw") == nullptr) {
    std::snprintf(error, size_t(error_size), "Not a card dump.");
    return 1;
  }
  std::snprintf(path, size_t(size), "%s.vmu", source);
  return 0;
}

const char* const kVmuPatterns[] = {"*.vmu", "*.bin"};
const HostCardSlotInfo kSlots[2] = {{"VMU A1", "No VMU", kVmuPatterns, 2, "Visual memory (.vmu)"},
                                    {nullptr, nullptr, kVmuPatterns, 2, "Visual memory (.vmu)"}};

HostCardOps fake_card_ops(int count, bool with_switch, bool with_default) {
  HostCardOps ops{};
  ops.slots = kSlots;
  ops.count = count;
  ops.use_card = fake_use;
  ops.create_card = fake_create;
  ops.enable_switch = with_switch;
  ops.card_state = fake_state;
  ops.default_card = with_default ? fake_default : nullptr;
  ops.convert_card = fake_convert;
  return ops;
}

HostDescription dreamcast_host(const HostCardOps* ops) {
  HostDescription h{};
  h.title = "Spiral Run";
  h.system_name = "SEGA DREAMCAST";
  h.system_key = "dreamcast";
  h.host_players = 4;
  h.host_cards = ops;
  return h;
}

std::unique_ptr<LauncherModel> make_model(const HostDescription& h, const LauncherSettings& s = LauncherSettings{}) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &s, &h, nullptr);
  return m;
}

TEST(HostCards, SetPathRefusalsAndModes) {
  TempFolder dir;
  const std::string card = dir / "a1.vmu";
  write_file_text(card, "card");
  const std::string long_path(600, 'x');
  struct Case {
    const char* what;
    int count;
    bool in_game;
    std::string path;
    int mode;
    int use_result;
    const char* use_error;
    int answer;
    const char* error;
    std::string stored;  // slot 0's card path afterwards
  } cases[] = {
      {"three slots turn host cards off", 3, false, card, kHostCardUse, 0, "", 0,
       "Host memory-card paths are unavailable.", ""},
      {"over a running game", 2, true, card, kHostCardUse, 0, "", 0, "Close the game before changing memory cards.",
       ""},
      {"a path of 512 bytes or more", 2, false, long_path, kHostCardUse, 0, "", 0, "The memory-card path is too long.",
       ""},
      {"a refusal without a text", 2, false, card, kHostCardUse, 5, "", 0, "The host rejected this memory card.", ""},
      {"a refusal with the host's text", 2, false, card, kHostCardUse, 5, "Card locked by another program.", 0,
       "Card locked by another program.", ""},
      {"taken", 2, false, card, kHostCardUse, 0, "", 1, "", card},
      {"convert refused", 2, false, card, kHostCardConvert, 0, "", 0, "Not a card dump.", ""},
      {"convert then use", 2, false, dir / "dump.raw", kHostCardConvert, 0, "", 1, "", dir / "dump.raw.vmu"},
      {"create with an empty path", 2, false, "", kHostCardCreate, 0, "", 0, "Creating memory cards is unavailable.",
       ""},
      {"create", 2, false, dir / "new.vmu", kHostCardCreate, 0, "", 1, "", dir / "new.vmu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_cards = FakeCards();
    g_cards.use_result = c.use_result;
    g_cards.use_error = c.use_error;
    const HostCardOps ops = fake_card_ops(c.count, false, false);
    HostDescription h = dreamcast_host(&ops);
    h.in_game = c.in_game;
    auto m = make_model(h);
    EXPECT_EQ(card_set_path(m.get(), 0, c.path.c_str(), c.mode), c.answer);
    EXPECT_STREQ(m->host_card_error[0], c.error);
    EXPECT_EQ(m->settings.card_path[0], c.stored);
    if (c.answer == 1) {
      EXPECT_EQ(g_cards.used[0], c.stored) << "the host was given the final path";
      EXPECT_TRUE(m->host_card_state_valid[0]) << "the slot's state was read again";
      EXPECT_EQ(m->host_card_state[0].used, 37);
    }
  }
  // A Genesis-like profile never reaches host cards.
  const HostCardOps ops = fake_card_ops(2, false, false);
  HostDescription psx = psx_fixture_host();
  psx.host_cards = &ops;
  auto m = make_model(psx);
  EXPECT_FALSE(host_cards_usable(m.get()));
  EXPECT_EQ(card_set_path(m.get(), 1, "x", kHostCardUse), 0);
}

TEST(HostCards, StateClampingDefaultCardsAndThePlayGate) {
  TempFolder dir;
  const HostCardOps ops = fake_card_ops(2, true, true);
  // The state is clamped after every query.
  struct Clamp {
    HostCardState in;
    int capacity, used, present;
  } clamps[] = {{{0, -5, 7, ""}, 0, 0, 0}, {{3, 10, 12, ""}, 10, 10, 1}, {{1, 10, -2, ""}, 10, 0, 1}};
  for (const Clamp& c : clamps) {
    g_cards = FakeCards();
    g_cards.forced_on = true;
    g_cards.forced = c.in;
    std::memset(g_cards.forced.text, 'z', sizeof g_cards.forced.text);  // no terminator from the host
    LauncherSettings s{};
    s.card_enabled[0] = 1;
    std::snprintf(s.card_path[0], sizeof s.card_path[0], "%s", (dir / "any.vmu").c_str());
    auto m = make_model(dreamcast_host(&ops), s);
    ASSERT_TRUE(m->host_card_state_valid[0]);
    EXPECT_EQ(m->host_card_state[0].capacity, c.capacity);
    EXPECT_EQ(m->host_card_state[0].used, c.used);
    EXPECT_EQ(m->host_card_state[0].present, c.present);
    EXPECT_EQ(std::strlen(m->host_card_state[0].text), sizeof m->host_card_state[0].text - 1);
  }
  // An enabled empty slot takes the host's default card when the model is built; a slot switched off does not.
  g_cards = FakeCards();
  const std::string fallback = dir / "default.vmu";
  write_file_text(fallback, "default card");
  g_cards.default_path = fallback;
  LauncherSettings s{};
  s.card_enabled[0] = 1;
  s.card_enabled[1] = -1;  // 0 reads as on when the launcher starts
  auto m = make_model(dreamcast_host(&ops), s);
  EXPECT_EQ(m->settings.card_path[0], fallback);
  EXPECT_STREQ(m->settings.card_path[1], "");
  EXPECT_EQ(first_missing_card_slot(m.get()), -1);
  // The card file goes away: the next state read marks it missing and PLAY's gate names the slot.
  std::remove(fallback.c_str());
  card_prepare_default(m.get(), 0);
  EXPECT_EQ(first_missing_card_slot(m.get()), 0);
  char line[256] = {};
  host_card_missing_text(m.get(), 0, line, sizeof line);
  EXPECT_STREQ(line, "VMU A1: The card file is missing.");
  EXPECT_FALSE(launcher_commit_play(m.get()));
  // Slot 2 switched off is skipped even without a card; no default offered: the reason stays under the slot.
  g_cards.default_path.clear();
  m->settings.card_path[0][0] = '\0';
  card_prepare_default(m.get(), 0);
  EXPECT_STREQ(m->host_card_error[0], "The default memory card could not be prepared.");
  EXPECT_STREQ(m->host_card_state[0].text, "The default memory card could not be prepared.");
  EXPECT_EQ(first_missing_card_slot(m.get()), 0);
  m->host.in_game = 1;
  EXPECT_EQ(first_missing_card_slot(m.get()), -1) << "a running game is never held back";
}

// ---------------------------------------------------------------------------------------------------------------
// Players and paks

int g_info_calls = 0;
// Recognises "*.gb" cartridges; a save named "bad*" does not belong to it.
int fake_cartridge_info(const char* cartridge, const char* save, CartridgeInfo* info) {
  ++g_info_calls;
  const std::string c = cartridge;
  if (c.size() < 3 || c.compare(c.size() - 3, 3, ".gb") != 0) {
    info->cartridge_bad = 1;
    return 1;
  }
  std::snprintf(info->cartridge_title, sizeof info->cartridge_title, "POCKET QUEST");
  std::snprintf(info->cartridge_name, sizeof info->cartridge_name, "Pocket Quest");
  std::snprintf(info->cartridge_id, sizeof info->cartridge_id, "PQST");
  info->picture = 2;
  if (save && std::strstr(save, "/bad")) {
    info->save_bad = 1;
    std::snprintf(info->message, sizeof info->message, "This save belongs to another game.");
  }
  return 1;
}

HostDescription n64_host(bool presence) {
  HostDescription h{};
  h.title = "Kart Rally";
  h.system_name = "NINTENDO 64";
  h.system_key = "n64";
  h.host_players = 4;
  h.pak_players = 4;
  h.pak_info = fake_cartridge_info;
  h.transfer_pak = presence;
  h.host_managed_bindings = 1;
  h.players_host_managed = 1;
  return h;
}

TEST(TransferPak, PlayerCountAndPakSlots) {
  struct Case {
    const char* what;
    const char* system;
    int players, multitap, mouse, source1, pak_players;
    int count, slots;
  } cases[] = {
      {"psx, 4 players, no multitap", "PLAYSTATION", 4, 0, 0, 1, 0, 2, 0},
      {"psx, 4 players, multitap", "PLAYSTATION", 4, 1, 0, 1, 0, 4, 0},
      {"one player, player 2 on the PS1 mouse", "PLAYSTATION", 1, 0, 1, 3, 0, 2, 0},
      {"one player, mouse not offered", "PLAYSTATION", 1, 0, 0, 3, 0, 1, 0},
      {"n64 without host paks", "NINTENDO 64", 4, 0, 0, 1, 0, 4, 0},
      {"n64 with host paks", "NINTENDO 64", 4, 0, 0, 1, 2, 4, 4},
      {"another console: the smaller count", "SUPER NINTENDO", 2, 0, 0, 1, 3, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDescription h{};
    h.system_name = c.system;
    h.host_players = c.players;
    h.max_players = c.players;  // above the profile's own count
    h.ps1_mouse_source = c.mouse;
    h.pak_players = c.pak_players;
    LauncherSettings s{};
    s.multitap = c.multitap;
    s.source[1] = c.source1;
    auto m = make_model(h, s);
    EXPECT_EQ(player_count(m.get()), c.count);
    EXPECT_EQ(pak_slot_count(m.get()), c.slots);
  }
}

TEST(TransferPak, CartridgesSavesAndThePlayGate) {
  TempFolder dir;
  const std::string cart = dir / "quest.gb", other = dir / "race.gb", save = dir / "quest.sav";
  const std::string bad_save = dir / "bad.sav", empty_save = dir / "empty.sav", not_cart = dir / "notes.txt";
  write_file_text(cart, "cartridge");
  write_file_text(other, "another cartridge");
  write_file_text(save, "save");
  write_file_text(bad_save, "save");
  write_file_text(empty_save, "");
  write_file_text(not_cart, "text");
  auto m = make_model(n64_host(true));
  EXPECT_EQ(pak_kind(m.get(), 0), kPakNone);
  EXPECT_EQ(first_pak_not_ready(m.get()), -1) << "no pak, nothing to hold back";
  // A file the host does not recognise is refused and changes nothing.
  pak_set_cartridge(m.get(), 0, not_cart.c_str());
  EXPECT_STREQ(m->pak_error[0], "This file cannot be used here.");
  EXPECT_STREQ(m->settings.pak_cartridge[0], "");
  // A cartridge makes a Transfer Pak; without a save PLAY names the player.
  pak_set_cartridge(m.get(), 0, cart.c_str());
  EXPECT_STREQ(m->pak_error[0], "");
  EXPECT_EQ(pak_kind(m.get(), 0), kPakTransfer);
  ASSERT_TRUE(m->pak_cartridge_valid[0]);
  EXPECT_STREQ(m->pak_cartridge[0].cartridge_title, "POCKET QUEST");
  EXPECT_EQ(first_pak_not_ready(m.get()), 0);
  // A save of another game is refused with the host's text; an empty save file is taken but not ready.
  pak_set_save(m.get(), 0, bad_save.c_str());
  EXPECT_STREQ(m->pak_error[0], "This save belongs to another game.");
  EXPECT_STREQ(m->settings.pak_save[0], "");
  pak_set_save(m.get(), 0, empty_save.c_str());
  EXPECT_EQ(m->settings.pak_save[0], empty_save);
  EXPECT_EQ(first_pak_not_ready(m.get()), 0);
  pak_set_save(m.get(), 0, save.c_str());
  EXPECT_EQ(first_pak_not_ready(m.get()), -1);
  // The same cartridge again keeps the save; another one empties it (presence check on).
  pak_set_cartridge(m.get(), 0, cart.c_str());
  EXPECT_EQ(m->settings.pak_save[0], save);
  pak_set_cartridge(m.get(), 0, other.c_str());
  EXPECT_STREQ(m->settings.pak_save[0], "");
  // The cartridge file goes away after being chosen: the commit's presence check holds PLAY back.
  pak_set_save(m.get(), 0, save.c_str());
  EXPECT_EQ(first_pak_not_ready(m.get()), -1);
  std::remove(other.c_str());
  pak_refresh_presence(m.get());
  EXPECT_EQ(first_pak_not_ready(m.get()), 0);
  // "Clear" leaves a Transfer Pak without files; kind None takes the player out of the gate.
  pak_make_transfer_pak(m.get(), 0);
  EXPECT_EQ(pak_kind(m.get(), 0), kPakTransfer);
  EXPECT_STREQ(m->settings.pak_cartridge[0], "");
  pak_set_kind(m.get(), 0, kPakNone);
  EXPECT_EQ(pak_kind(m.get(), 0), kPakNone);
  EXPECT_EQ(first_pak_not_ready(m.get()), -1);
  // Players outside the pak slots are ignored.
  HostDescription few = n64_host(true);
  few.pak_players = 0;
  auto none = make_model(few);
  pak_set_cartridge(none.get(), 0, cart.c_str());
  EXPECT_STREQ(none->settings.pak_cartridge[0], "");
  EXPECT_FALSE(tpak_panel_available(none.get()));
  // The panel is for players the host runs: none while the launcher runs them.
  pak_set_cartridge(m.get(), 0, cart.c_str());
  EXPECT_TRUE(tpak_panel_available(m.get()));
  m->host.players_host_managed = 0;
  EXPECT_FALSE(tpak_panel_available(m.get()));
  EXPECT_FALSE(file_has_data(empty_save.c_str()));
  EXPECT_FALSE(file_has_data(dir.path.c_str())) << "a folder holds no data";
}

// ---------------------------------------------------------------------------------------------------------------
// Under Xvfb

class CardsPaksWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  TempFolder dir_;
};

TEST_F(CardsPaksWindow, HostCardRowsShowTheHostsView) {
  g_cards = FakeCards();
  const std::string a1 = dir_ / "a1.vmu";
  write_file_text(a1, "card");
  const HostCardOps ops = fake_card_ops(2, true, false);
  LauncherSettings s{};
  s.card_enabled[0] = 1;
  s.card_enabled[1] = 1;
  std::snprintf(s.card_path[0], sizeof s.card_path[0], "%s", a1.c_str());
  std::snprintf(s.card_path[1], sizeof s.card_path[1], "%s", (dir_ / "gone.vmu").c_str());
  const std::string shot = kShots + "/host_cards.png";
  ASSERT_EQ(launcher_run_script("wait:3;shot:" + shot + ";quit", dreamcast_host(&ops), &s), kLauncherClosed);
  Picture p(shot);
  ASSERT_GT(p.w, 0);
  const Theme t = theme_palette("dreamcast");
  // Two usage bars in the accent colour (37 of 200 used) and the missing card's text in the warning colour.
  EXPECT_GT(p.count(0, 0, p.w, p.h, t.accent, 6), 200) << "the usage bars";
  EXPECT_GT(p.count(0, 0, p.w, p.h, t.warn, 40), 20) << "the missing card's state text";
}

// A cartridge picked from a file for player 1 and a cartridge library for the room: the panel's cards.
TEST_F(CardsPaksWindow, TransferPakPanel) {
  const std::string cart = dir_ / "quest.gb";
  write_file_text(cart, "cartridge");
  LauncherSettings s{};
  std::snprintf(s.pak_cartridge[0], sizeof s.pak_cartridge[0], "%s", cart.c_str());
  std::snprintf(s.pak_cartridge[1], sizeof s.pak_cartridge[1], "%s", (dir_ / "missing.gb").c_str());
  const std::string shot = kShots + "/tpak_panel.png";
  ASSERT_EQ(launcher_run_script("wait:3;shot:" + shot + ";quit", n64_host(true), &s), kLauncherClosed);
  Picture p(shot);
  ASSERT_GT(p.w, 0);
  const Theme t = theme_palette("n64");
  EXPECT_GT(p.count(0, 0, p.w, p.h, t.accent2, 6), 40) << "the PLAYER headers";
  // The host names picture 2 for the recognised cartridges: the blue-label cartridge.
  EXPECT_GT(p.count(0, 0, p.w, p.h, ThemeColor{52 / 255.0f, 96 / 255.0f, 200 / 255.0f, 1}, 4), 400) << "the cartridge picture";
}

// With the host's cartridge library: a cartridge the host does not recognise is cleared as soon as the card is
// drawn ("No Cartridge"); a recognised one whose title begins a library entry stays.
int library_entry(void*, int index, char* name, char* path, int* verified) {
  if (index != 0) return 0;
  std::snprintf(name, 96, "POCKET QUEST (Rev A)");
  path[0] = '\0';
  *verified = 1;
  return 1;
}

TEST_F(CardsPaksWindow, TransferPakWithALibraryKeepsOnlyLibraryCartridges) {
  const std::string cart = dir_ / "quest.gb", notes = dir_ / "notes.txt";
  write_file_text(cart, "cartridge");
  write_file_text(notes, "text");
  CartridgeLibraryOps library{};
  library.count = 1;
  library.entry = library_entry;
  HostDescription h = n64_host(true);
  h.pak_ops = &library;
  LauncherSettings s{};
  std::snprintf(s.pak_cartridge[0], sizeof s.pak_cartridge[0], "%s", notes.c_str());
  std::snprintf(s.pak_cartridge[1], sizeof s.pak_cartridge[1], "%s", cart.c_str());
  const std::string shot = kShots + "/tpak_library.png";
  ASSERT_EQ(launcher_run_script("wait:3;shot:" + shot + ";quit", h, &s), kLauncherClosed);
  EXPECT_STREQ(s.pak_cartridge[0], "") << "the unrecognised file was cleared";
  EXPECT_EQ(s.pak_cartridge[1], cart) << "the library's cartridge stays";
  Picture p(shot);
  ASSERT_GT(p.w, 0);
  // One blue-label cartridge (player 2) beside the empty slot of player 1.
  EXPECT_GT(p.count(0, 0, p.w, p.h, ThemeColor{52 / 255.0f, 96 / 255.0f, 200 / 255.0f, 1}, 4), 400);
}

// A chosen path that does not fit where the content pages keep it (512 bytes) is refused whole with one line, never
// kept cut: the Transfer Pak's cartridge and save, the ROM patch, the toolchain archive.
TEST(LongPaths, ChosenContentPathsThatDoNotFitAreRefusedNotCut) {
  TempFolder dir;
  HostDescription h = genesis_fixture_host();
  h.rom_patch_row = 1;
  h.pak_players = 1;
  expect_refused_not_cut(
      h, long_path(dir, 1100, "chosen"),
      {{"Transfer Pak cartridge", 512, [](LauncherModel* m, const char* p) { pak_set_cartridge(m, 0, p); },
        [](auto& m) { return m.settings.pak_cartridge[0]; }},
       {"Transfer Pak save", 512, [](LauncherModel* m, const char* p) { pak_set_save(m, 0, p); },
        [](auto& m) { return m.settings.pak_save[0]; }},
       {"ROM patch", 512, picker_done_rom_patch, [](auto& m) { return m.settings.rom_patch_path; }},
       {"toolchain archive", 512, picker_done_setup_path, [](auto& m) { return m.setup.toolchain_zip_path; }}});
}

}  // namespace
