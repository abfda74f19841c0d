// Memory cards on a PS1-style fixture host under a real (Xvfb) display: the save panel's tabs, rows and "New" card,
// and the Memory Card Manager window over the fixture card service (copy a save, confirm, write the card; a quit
// with an unsaved draft asks first). Without a window: the panel's block masks, card paths too long to keep, the
// right-cut text and the manager's dialogs falling back to the built-in browser.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/content_fixture.h"
#include "launcher/fixture_card_service.h"
#include "loomkit/content/card_pages.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();

TEST(CardPanel, BlockMasksAndNewCards) {
  TempFolder dir;
  auto m = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  // No card-info query: the fixed pattern, 0 right after "New".
  EXPECT_EQ(card_slot_flags(m.get(), 0), 0x25);
  EXPECT_EQ(card_slot_flags(m.get(), 1), 0x09);
  EXPECT_EQ(card_slot_flags(m.get(), 2), 0);
  const std::string fresh = dir / "fresh.mcd";
  ASSERT_TRUE(picker_done_card_create(m.get(), 1, fresh.c_str()));
  EXPECT_EQ(card_slot_flags(m.get(), 1), 0);
  EXPECT_STREQ(m->settings.card_path[1], fresh.c_str());
  std::vector<uint8_t> formatted(kMemoryCardSize);
  format_memory_card(formatted.data());
  EXPECT_EQ(read_file_bytes(fresh), formatted);
  // "New" over an existing file changes neither the file nor the slot.
  const std::string taken = dir / "taken.mcd";
  write_file_text(taken, "keep me");
  EXPECT_FALSE(picker_done_card_create(m.get(), 0, taken.c_str()));
  EXPECT_EQ(read_file_text(taken), "keep me");
  EXPECT_STREQ(m->settings.card_path[0], "");
  // Choosing a file clears the created mark; a query that fails shows nothing used.
  card_choose_file(m.get(), 1, taken.c_str());
  EXPECT_EQ(card_slot_flags(m.get(), 1), 0x09);
  m->host.card_info = [](const char*, CardInfoAnswer*) { return 0; };
  card_refresh_flags(m.get(), 1);
  EXPECT_EQ(card_slot_flags(m.get(), 1), 0);
}

// A card path that does not fit the slot (512 bytes) is refused whole: the slot keeps its card, and "New" writes
// no file it could not keep.
TEST(CardPanel, PathsTooLongAreRefusedNotCut) {
  TempFolder dir;
  auto m = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  const std::string kept = dir / "kept.mcd", too_long = dir.path + "/" + std::string(520, 'c') + ".mcd";
  ASSERT_TRUE(card_choose_file(m.get(), 0, kept.c_str()));
  EXPECT_FALSE(card_choose_file(m.get(), 0, too_long.c_str()));
  EXPECT_STREQ(m->settings.card_path[0], kept.c_str());
  EXPECT_STREQ(m->status_line, "The memory-card path is too long (at most 511 bytes).");
  const std::string made = long_path(dir, 530, "");
  ::unlink(made.c_str());
  EXPECT_FALSE(picker_done_card_create(m.get(), 1, made.c_str()));
  EXPECT_FALSE(std::filesystem::exists(made));
}

// Which consoles get the "save" panel, and how many card tabs it shows.
TEST(CardPanel, AvailabilityAndTabCount) {
  struct Case {
    const char* what;
    const char* system;
    int battery_offered, host_slots;
    bool available;
    int tabs;
  } cases[] = {
      {"psx cards", "PLAYSTATION", 0, 0, true, 2},
      {"psx, the host offers one slot", "PLAYSTATION", 0, 1, true, 1},
      {"psx, the host offers more than the profile", "PLAYSTATION", 0, 5, true, 2},
      {"battery save offered", "SUPER NINTENDO", 1, 0, true, 2},
      {"battery save not offered", "SUPER NINTENDO", 0, 0, false, 2},
      {"genesis without the offer", "SEGA GENESIS", 0, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDescription h{};
    h.system_name = c.system;
    h.battery_save_offered = c.battery_offered;
    h.host_card_slots = c.host_slots;
    LauncherSettings s{};
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &s, &h, nullptr);
    EXPECT_EQ(save_panel_available(m.get()), c.available);
    EXPECT_EQ(card_tab_count(m.get()), c.tabs);
    m->selected_card_tab = 7;
    EXPECT_EQ(card_tab_index(m.get()), std::strcmp(c.system, "PLAYSTATION") == 0 ? c.tabs - 1 : 0);
  }
  EXPECT_FALSE(save_panel_available(nullptr));
}

TEST(CardPanel, RightCutKeepsWholeCharacters) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no settings file beside the test
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.DisplaySize = ImVec2(800, 600);
  ImGui::NewFrame();
  EXPECT_EQ(ui_ellipsize_right("short", 500), "short");
  const std::string cut = ui_ellipsize_right("Memory card \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 status text", 90);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, 90);
  // No lead byte is left without its continuation before the dots.
  EXPECT_NE(static_cast<unsigned char>(cut[cut.size() - 4]), 0xC3);
  EXPECT_EQ(ui_ellipsize_right("anything", 1), "...");
  ImGui::EndFrame();
  ImGui::DestroyContext();
}

// Without the desktop's dialog the card manager's Open Card (and the other three) use the built-in browser.
TEST(CardManagerDialogs, FallBackToTheBuiltInBrowser) {
  TempFolder dir;
  const std::string card1 = dir / "card1.mcd", card2 = dir / "card2.mcd";
  write_file_bytes(card1, fixture_card::make_card({"FIRST SAVE", "SECOND SAVE"}));
  write_file_bytes(card2, fixture_card::make_card({}));
  auto m = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  m->host.cards = fixture_card::ops();
  std::snprintf(m->settings.card_path[0], sizeof m->settings.card_path[0], "%s", card2.c_str());
  std::snprintf(m->settings.card_path[1], sizeof m->settings.card_path[1], "%s", card2.c_str());
  picker_set_native_tool("");
  card_manager().dialog = nullptr;
  card_manager().dialog_fallback = nullptr;
  card_manager_start(m.get());
  ASSERT_TRUE(card_manager().manager_open);
  ASSERT_EQ(card_manager().card_slots[1].saves.size(), 0u);
  card_request_open_dialog(1, nullptr);
  card_run_queued_dialog();
  EXPECT_TRUE(builtin_browser_open());
  EXPECT_EQ(card_manager().card_status, "");
  picker_builtin_finish(card1.c_str());
  EXPECT_EQ(card_manager().card_slots[1].saves.size(), 2u) << card_manager().card_status;
  // Cancelling the browser changes nothing.
  card_request_open_dialog(0, nullptr);
  card_run_queued_dialog();
  picker_builtin_finish(nullptr);
  EXPECT_EQ(card_manager().card_slots[0].saves.size(), 0u);
  card_close_all();
  card_manager().dialog = nullptr;
  card_manager().dialog_fallback = nullptr;
  picker_set_native_tool(nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Under Xvfb

struct HookState {
  std::string backup1, backup2;
  bool backups_set = false;
  bool quit_when_dirty = false;
  // A mouse drag held by the hook once the manager is open: from, to (window units) and the frame it reached.
  bool drag = false;
  ImVec2 drag_from, drag_to;
  int drag_frame = 0;
  std::string mid_shot;  // taken half way through the drag
  // A click on a button of the dialog named, from the dialog's lower-left corner (it grows with the card's path it
  // shows), six frames after the dialog is up; the frames it has been up.
  std::string dialog;
  ImVec2 from_corner;
  int dialog_frames = 0;
};
HookState g_hook;

// Press on the source row, move to the target over 12 frames with the button held, release, then let go.
void drag_step() {
  const int f = g_hook.drag_frame++;
  ImGuiIO& io = ImGui::GetIO();
  if (f < 3) {
    io.MousePos = g_hook.drag_from;
    io.MouseDown[0] = f >= 1;
  } else if (f < 15) {
    const float t = float(f - 2) / 12.0f;
    io.MousePos = ImVec2(g_hook.drag_from.x + t * (g_hook.drag_to.x - g_hook.drag_from.x),
                         g_hook.drag_from.y + t * (g_hook.drag_to.y - g_hook.drag_from.y));
    io.MouseDown[0] = true;
  } else if (f < 18) {
    io.MousePos = g_hook.drag_to;
    io.MouseDown[0] = f < 17;
  } else {
    g_hook.drag = false;
  }
}

// Moves the pointer onto the dialog's button, presses and lets go over three frames.
void dialog_click_step() {
  const ImGuiWindow* w = ImGui::FindWindowByName(g_hook.dialog.c_str());
  if (!w || !w->Active) return;
  const int f = g_hook.dialog_frames++ - 6;
  if (f < 0) return;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(w->Pos.x + g_hook.from_corner.x, w->Pos.y + w->Size.y - g_hook.from_corner.y);
  io.MouseDown[0] = f == 1;
  if (f == 2) g_hook.dialog.clear();
}

void card_hook(void*, LauncherModel*, LauncherPlatform* p, int phase) {
  if (phase == 2 && g_hook.drag && card_manager().manager_open && card_manager().card_slots[0].open) drag_step();
  if (phase == 2 && !g_hook.dialog.empty()) dialog_click_step();
  if (phase == 1 && g_hook.drag && g_hook.drag_frame == 16)  // held over the target
    launcher_window_shot(p, g_hook.mid_shot);
  if (phase != 0) return;
  CardManager& cm = card_manager();
  if (cm.manager_open && cm.service && !g_hook.backups_set) {
    card_set_backup_folder(0, g_hook.backup1);
    card_set_backup_folder(1, g_hook.backup2);
    g_hook.backups_set = true;
  }
  if (g_hook.quit_when_dirty && cm.card_slots[1].dirty) {
    g_hook.quit_when_dirty = false;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
}

class CardWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    write_file_bytes(card1_, fixture_card::make_card({"FIRST SAVE", "SECOND SAVE"}));
    write_file_bytes(card2_, fixture_card::make_card({}));
    ::mkdir((dir_ / "backup1").c_str(), 0755);
    ::mkdir((dir_ / "backup2").c_str(), 0755);
    g_hook = HookState();
    g_hook.backup1 = dir_ / "backup1";
    g_hook.backup2 = dir_ / "backup2";
    launcher_set_frame_hook(card_hook, nullptr);
    card_manager().dialog = [](int, const std::string&, std::string*, std::string*) { return false; };
  }
  void TearDown() override {
    launcher_set_frame_hook(nullptr, nullptr);
    LauncherWindowTest::TearDown();
    card_manager().dialog = nullptr;
  }
  int run(const std::string& script, int card2_enabled = 0) {
    HostDescription h = psx_fixture_host();
    h.cards = fixture_card::ops();
    LauncherSettings s{};
    s.card_enabled[1] = card2_enabled;
    std::snprintf(s.card_path[0], sizeof s.card_path[0], "%s", card1_.c_str());
    std::snprintf(s.card_path[1], sizeof s.card_path[1], "%s", card2_.c_str());
    return launcher_run_script(script, h, &s);
  }
  // Places in a 1100 x 880 window, read off the shots.
  const std::string open_xy_ = "757,353", row_xy_ = "250,398", copy_xy_ = "337,726", save_xy_ = "898,230";
  // The buttons at the foot of the dialogs, from their lower-left corner.
  static void confirm_save() { g_hook.dialog = "Save Card confirmation", g_hook.from_corner = ImVec2(160, 41); }
  static void discard_changes() { g_hook.dialog = "Unsaved card changes", g_hook.from_corner = ImVec2(254, 41); }
  TempFolder dir_;
  std::string card1_ = dir_ / "card1.mcd", card2_ = dir_ / "card2.mcd";
};

// The save panel's card row side by side in a wide column, stacked in a narrow one, and at the foot of a
// four-player dashboard, under the controller region.
TEST_F(CardWindow, SavePanelLayouts) {
  const std::string wide = kShots + "/cards_row_wide.png", compact = kShots + "/cards_row_compact.png";
  const std::string tall = kShots + "/cards_row_tall.png";
  ASSERT_EQ(run("wait:3;shot:" + wide + ";size:900x880;wait:3;cardtab:1;wait:2;shot:" + compact + ";quit", -1),
            kLauncherClosed);
  HostDescription h = psx_fixture_host();
  h.max_players = 4;
  LauncherSettings s{};
  std::snprintf(s.card_path[0], sizeof s.card_path[0], "%s", card1_.c_str());
  ASSERT_EQ(launcher_run_script("size:900x880;wait:4;shot:" + tall + ";quit", h, &s), kLauncherClosed);
  const Theme t = theme_palette("psx");
  // Each shot's usage bar, read at the centres of its first six cells (18 units, 4 apart), and its Browse button.
  struct Shot {
    const char* what;
    std::string file;
    int bar_x, bar_y;  // the first cell's centre
    uint8_t used;      // bits of the first six cells
    bool faded;
    int browse_x, browse_y;
  } shots[] = {
      // Beside the picture, the buttons 6 below the bar.
      {"wide", wide, 588, 481, 0x25, false, 590, 513},
      // Under the picture, at the column's left; card 2 switched off: its bar at 40 %.
      {"compact", compact, 473, 565, 0x09, true, 475, 607},
      // Four players: in the band under the controller region, filling it to the column's foot.
      {"tall", tall, 473, 668, 0x25, false, 475, 724},
  };
  for (const Shot& c : shots) {
    SCOPED_TRACE(c.what);
    Picture p(c.file);
    ASSERT_EQ(p.h, 880);
    for (int n = 0; n < 6; ++n) {
      const int x = c.bar_x + 22 * n;
      const bool used = (c.used >> n) & 1;
      EXPECT_EQ(p.near(x, c.bar_y, t.accent, 8), used && !c.faded) << "cell " << n;
      EXPECT_EQ(p.near(x, c.bar_y, t.control, 8), !used && !c.faded) << "cell " << n;
    }
    // Faded, a used cell still stands out from a free one.
    EXPECT_GT(p.at(c.bar_x, c.bar_y)[2], p.at(c.bar_x + 22, c.bar_y)[2] + 20);
    EXPECT_TRUE(p.near(c.browse_x, c.browse_y, t.control, 8)) << "the Browse button";
  }
  // Nothing of the buttons further down the column.
  Picture p(tall);
  EXPECT_FALSE(p.near(475, 765, t.control, 8));
}

// Without the desktop's dialog, "Open Card" opens the built-in browser over the manager, which stays open.
TEST_F(CardWindow, OpenCardWithoutADesktopDialogUsesTheBuiltInBrowser) {
  card_manager().dialog = nullptr;  // the page layer's own dialog, which finds no dialog tool here
  card_manager().dialog_fallback = nullptr;
  const std::string manager = kShots + "/cards_manager_before_browser.png", shot = kShots + "/cards_builtin_browser.png";
  ASSERT_EQ(run("wait:3;click:" + open_xy_ + ";wait:4;shot:" + manager + ";click:641,230;wait:4;shot:" + shot + ";quit"),
            kLauncherClosed);
  EXPECT_EQ(card_manager().card_status, "") << "no dialog error in place of the browser";
  const Theme t = theme_palette("psx");
  Picture before(manager), after(shot);
  // The browser's title in the accent colour, drawn over the manager's middle.
  EXPECT_GT(after.count(200, 100, 900, 300, t.accent, 40), 20);
  int changed = 0;
  for (int y = 300; y < 700; y += 4)
    for (int x = 250; x < 850; x += 4)
      if (std::abs(after.at(x, y)[0] - before.at(x, y)[0]) + std::abs(after.at(x, y)[2] - before.at(x, y)[2]) > 12)
        ++changed;
  EXPECT_GT(changed, 2000) << "no browser over the manager";
  card_manager().dialog_fallback = nullptr;
}

TEST_F(CardWindow, PanelAndManagerCopyASaveAndWriteTheCard) {
  const std::string home = kShots + "/cards_home.png", manager = kShots + "/cards_manager.png";
  const std::string confirm = kShots + "/cards_confirm.png", saved = kShots + "/cards_saved.png";
  confirm_save();
  ASSERT_EQ(run("wait:3;shot:" + home + ";click:" + open_xy_ + ";wait:4;shot:" + manager + ";click:" + row_xy_ +
                ";wait:2;click:" + copy_xy_ + ";wait:2;click:" + save_xy_ + ";wait:3;shot:" + confirm + ";wait:12;shot:" +
                saved + ";quit"),
            kLauncherClosed);
  EXPECT_EQ(g_hook.dialog, "") << "the confirmation was answered";
  Picture p(home);
  ASSERT_EQ(p.w, 1100);
  // The manager's card panes: used blocks in their green.
  Picture mgr(manager);
  EXPECT_GT(mgr.count(0, 0, 1100, 880, ThemeColor{60 / 255.0f, 160 / 255.0f, 130 / 255.0f, 1}, 6), 100) << "the block map of card 1";
  // The copied save was written into card 2 through the service; card 1 is unchanged.
  std::vector<uint8_t> card2 = read_file_bytes(card2_);
  ASSERT_EQ(card2.size(), kMemoryCardSize);
  EXPECT_EQ(fixture_card::used_blocks(card2).size(), 1u);
  EXPECT_EQ(read_file_bytes(card1_), fixture_card::make_card({"FIRST SAVE", "SECOND SAVE"}));
}

// A host whose card service cannot be created: the manager stays closed and the save panel says so under its
// button, in the warning colour.
TEST_F(CardWindow, ACardServiceThatCannotBeCreatedIsToldOnThePanel) {
  const std::string before = kShots + "/cards_no_service_before.png", after = kShots + "/cards_no_service.png";
  CardServiceOps failing = *fixture_card::ops();
  failing.create = []() -> CardService* { return nullptr; };
  HostDescription h = psx_fixture_host();
  h.cards = &failing;
  LauncherSettings s{};
  std::snprintf(s.card_path[0], sizeof s.card_path[0], "%s", card1_.c_str());
  ASSERT_EQ(launcher_run_script("wait:3;shot:" + before + ";click:" + open_xy_ + ";wait:3;shot:" + after + ";quit", h,
                                &s),
            kLauncherClosed);
  EXPECT_FALSE(card_manager().manager_open);
  const Theme t = theme_palette("psx");
  const Picture a(before), b(after);
  ASSERT_EQ(b.w, 1100);
  // The line under the button, across the save panel's column.
  EXPECT_GT(b.count(440, 360, 1080, 420, t.warn, 24), a.count(440, 360, 1080, 420, t.warn, 24) + 40);
}

// A save dragged from card 1's list and dropped on card 2's pane lands in card 2's draft; Save Card writes it.
TEST_F(CardWindow, DragASaveOntoTheOtherCard) {
  const std::string dragging = kShots + "/cards_dragging.png", dropped = kShots + "/cards_dropped.png";
  g_hook.drag = true;
  g_hook.drag_from = ImVec2(250, 398);
  g_hook.drag_to = ImVec2(800, 520);
  g_hook.mid_shot = dragging;
  std::remove(dragging.c_str());
  // The drag starts once the manager shows card 1 (the hook takes a shot while it is held over card 2).
  confirm_save();
  ASSERT_EQ(run("wait:3;click:" + open_xy_ + ";wait:30;shot:" + dropped + ";click:" + save_xy_ + ";wait:15;quit"),
            kLauncherClosed);
  EXPECT_EQ(g_hook.dialog, "") << "the confirmation was answered";
  EXPECT_FALSE(g_hook.drag) << "the drag ran to its end";
  Picture mid(dragging);
  ASSERT_EQ(mid.w, 1100);
  // Held over card 2: its pane is outlined as the drop target (the UI library's yellow).
  EXPECT_GT(mid.count(560, 140, 1060, 720, ThemeColor{0.92f, 0.92f, 0.08f, 1}, 40), 400) << "the drop target's outline";
  std::vector<uint8_t> card2 = read_file_bytes(card2_);
  ASSERT_EQ(card2.size(), kMemoryCardSize);
  EXPECT_EQ(fixture_card::used_blocks(card2).size(), 1u) << "the dropped save was written into card 2";
  EXPECT_EQ(read_file_bytes(card1_), fixture_card::make_card({"FIRST SAVE", "SECOND SAVE"}));
}

TEST_F(CardWindow, QuitWithAnUnsavedDraftAsksFirst) {
  const std::string asking = kShots + "/cards_unsaved.png", late = kShots + "/cards_unsaved_late.png";
  std::remove(late.c_str());
  g_hook.quit_when_dirty = true;
  // The quit arrives once card 2's draft holds the copy; the question shows; discarding ends the launcher.
  discard_changes();
  ASSERT_EQ(run("wait:3;click:" + open_xy_ + ";wait:4;click:" + row_xy_ + ";wait:2;click:" + copy_xy_ +
                ";wait:4;shot:" + asking + ";wait:60;shot:" + late),
            kLauncherClosed);
  Picture p(asking);
  ASSERT_EQ(p.w, 1100);
  EXPECT_EQ(read_file_bytes(card2_), fixture_card::make_card({})) << "the discarded draft never reached the file";
  EXPECT_FALSE(std::filesystem::exists(late)) << "the launcher quit right after the discard";
}

}  // namespace
