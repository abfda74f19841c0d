// Settings overlay: the runtime's menu (categories, items, navigation, activation, confirmations, groups), its
// callbacks on the settings, and the software drawing (layout, font, fills, notice).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/input.h"
#include "host/overlay.h"
#include "host/settings.h"
#include "loomkit/shell/theme.h"
#include "sound/sound.h"
#include "support/run_process.h"
#include "video/video.h"

namespace {

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    input_default_bindings();
    settings_defaults();
    parent_ = make_temp_dir();
    dir_ = parent_ + "/user/";
    settings_set_directory(dir_.c_str());  // absent folder: saves fail unless a test makes it
    g_overlay = OverlayHostContext{};
    g_overlay.state_slot = 1;
    g_overlay.menu = menu_build_settings(settings_overlay_desc("Zorbelin"));
    ASSERT_NE(g_overlay.menu, nullptr);
    m_ = g_overlay.menu;
  }
  void TearDown() override {
    menu_free(g_overlay.menu);
    g_overlay = OverlayHostContext{};
    settings_set_directory("");
    std::system(("rm -rf '" + parent_ + "'").c_str());
  }
  void press(int action, int repeat = 0) { menu_handle_input(m_, action, 1, repeat); }
  // Opens the menu and enters the category.
  void enter(const char* category) {
    if (!m_->open) menu_open(m_);
    while (m_->categories[static_cast<size_t>(m_->category)] != category) press(kMenuDown);
    press(kMenuAccept);
  }
  void select(const char* key) {
    for (int i = 0; i < 20; ++i) {
      const SettingsMenuItem* item = nullptr;
      menu_item_at(m_, m_->row, &item, nullptr, nullptr);
      if (item && std::strcmp(item->key, key) == 0) return;
      press(kMenuDown);
    }
    FAIL() << key;
  }
  std::string parent_, dir_;
  SettingsMenu* m_ = nullptr;
};

TEST_F(Overlay, RuntimeMenuItemsAndCategories) {
  const std::vector<std::string> want_categories = {"Display", "Graphics", "Audio", "System", "Video", "Save states"};
  EXPECT_EQ(m_->categories, want_categories);
  const char* want_keys[] = {"display.fullscreen", "display.window_scale", "display.view_mode",
                             "graphics.linear_filter", "audio.volume", "system.resume", "audio.bypass_filter",
                             "video.internal_resolution", "states.slot", "states.save", "states.load"};
  ASSERT_EQ(m_->items.size(), 11u);
  for (size_t i = 0; i < 11; ++i) EXPECT_STREQ(m_->items[i].key, want_keys[i]);
  EXPECT_EQ(m_->items[1].maximum, 8);  // window scale maximum 0 -> 8
  EXPECT_EQ(m_->items[2].choice_count, 3u);
  EXPECT_TRUE(m_->confirm.empty());  // no item asks for a second press
}

TEST_F(Overlay, OpenCloseAndNavigation) {
  EXPECT_EQ(menu_handle_input(m_, kMenuDown, 1, 0), 0);  // closed: only the toggle is taken
  EXPECT_EQ(menu_handle_input(m_, kMenuToggle, 1, 1), 0);
  ASSERT_EQ(menu_handle_input(m_, kMenuToggle, 1, 0), 1);
  EXPECT_TRUE(m_->open);
  EXPECT_EQ(g_input_shared.overlay_active, 1);
  press(kMenuUp);  // wraps from the first category to the last
  EXPECT_EQ(m_->category, 5);
  press(kMenuDown);
  press(kMenuAccept);
  EXPECT_TRUE(m_->in_category);
  EXPECT_EQ(menu_item_at(m_, -1, nullptr, nullptr, nullptr), 3);
  press(kMenuUp);
  EXPECT_EQ(m_->row, 2);
  EXPECT_EQ(menu_handle_input(m_, kMenuUp, 0, 0), 1);  // a release is taken, nothing happens
  EXPECT_EQ(m_->row, 2);
  press(kMenuBack);  // back inside a category: the category list
  EXPECT_TRUE(m_->open);
  EXPECT_FALSE(m_->in_category);
  press(kMenuBack);  // back at the list closes
  EXPECT_FALSE(m_->open);
  EXPECT_EQ(g_input_shared.overlay_active, 0);
}

TEST_F(Overlay, ItemsActAndSave) {
  ::mkdir(dir_.c_str(), 0755);
  enter("Audio");
  select("audio.volume");
  press(kMenuRight);  // at 100: stays, no "Saved"
  EXPECT_EQ(g_settings.volume, 100);
  EXPECT_EQ(m_->status_frames, 0);
  press(kMenuLeft);
  press(kMenuLeft, 1);  // holding left keeps stepping
  EXPECT_EQ(g_settings.volume, 90);
  EXPECT_EQ(audio_volume_gain(), 90 * 256 / 100);
  EXPECT_STREQ(m_->status, "Saved");
  EXPECT_EQ(m_->status_frames, 90);
  select("audio.bypass_filter");
  press(kMenuAccept);
  press(kMenuAccept, 1);  // a held accept does not toggle again
  EXPECT_EQ(g_settings.bypass_filter, 1);
  EXPECT_TRUE(g_audio_fade.bypass);
  press(kMenuBack);
  enter("Display");
  select("display.fullscreen");
  press(kMenuLeft);  // wraps: Windowed -> Exclusive
  EXPECT_EQ(g_settings.fullscreen, 2);
  press(kMenuRight);
  EXPECT_EQ(g_settings.fullscreen, 0);
  press(kMenuRight, 1);  // a held key does not cycle a choice
  EXPECT_EQ(g_settings.fullscreen, 0);
  select("display.view_mode");
  press(kMenuRight);
  EXPECT_EQ(g_overlay.view_mode, 1);
  EXPECT_EQ(g_present_widescreen.requested, 1);
  EXPECT_EQ(g_present_widescreen.cells, 8);
  press(kMenuRight);
  press(kMenuRight);  // Adaptive -> Native
  EXPECT_EQ(g_overlay.view_mode, 0);
  EXPECT_EQ(g_present_widescreen.requested, 0);
  press(kMenuBack);
  enter("Video");
  press(kMenuRight);
  press(kMenuRight);
  EXPECT_EQ(g_settings.internal_scale, 4);
  press(kMenuBack);
  enter("Save states");
  select("states.slot");
  for (int i = 0; i < 12; ++i) press(kMenuRight, i > 0);
  EXPECT_EQ(g_overlay.state_slot, 9);

  // The file written holds every change that belongs to it.
  settings_defaults();
  ASSERT_EQ(settings_load((dir_ + "settings.ini").c_str()), 1);
  EXPECT_EQ(g_settings.volume, 90);
  EXPECT_EQ(g_settings.bypass_filter, 1);
  EXPECT_EQ(g_settings.fullscreen, 0);
  EXPECT_EQ(g_settings.internal_scale, 4);
  audio_set_volume(100);
  audio_set_bypass_filter(false);
}

TEST_F(Overlay, FullscreenMakesWindowScaleUnavailable) {
  g_settings.fullscreen = 1;
  enter("Display");
  select("display.window_scale");  // still selectable
  for (int a : {kMenuLeft, kMenuRight, kMenuAccept}) press(a);
  EXPECT_EQ(g_settings.window_scale, 2);
  EXPECT_EQ(menu_item_available(m_, &m_->items[1]), 0);
}

TEST_F(Overlay, FailedWriteKeepsOldFileAndShowsNotice) {
  enter("Audio");
  select("audio.volume");
  testing::internal::CaptureStderr();
  press(kMenuLeft);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[NOTE] Could not save runtime settings.ini\n");
  EXPECT_EQ(g_settings.volume, 95);  // applied all the same
  EXPECT_STREQ(m_->notice_title, "Settings not saved");
  EXPECT_EQ(m_->status_frames, 0);
  ::mkdir(dir_.c_str(), 0755);
  press(kMenuLeft);
  EXPECT_STREQ(m_->notice_title, "");
  EXPECT_STREQ(m_->status, "Saved");
}

TEST_F(Overlay, ResumeClosesAndShowsDoneNextTime) {
  enter("System");
  press(kMenuAccept);
  EXPECT_FALSE(m_->open);
  EXPECT_STREQ(m_->status, "Done");
  menu_open(m_);
  EXPECT_EQ(m_->status_frames, 90);
}

TEST_F(Overlay, SaveAndLoadUseTheSlot) {
  static int saved = 0, loaded = 0;
  g_overlay.save_slot = [](int slot) { return saved = slot, 1; };
  g_overlay.load_slot = [](int slot) { return loaded = slot, 0; };
  enter("Save states");
  press(kMenuRight);
  press(kMenuRight);  // slot 3
  select("states.save");
  press(kMenuAccept);
  EXPECT_EQ(saved, 3);
  EXPECT_STREQ(m_->status, "Done");
  select("states.load");
  m_->status_frames = 0;
  press(kMenuAccept);
  EXPECT_EQ(loaded, 3);
  EXPECT_EQ(m_->status_frames, 0);  // a failed load shows nothing
}

TEST_F(Overlay, RefusedKeysChangeNothing) {
  const SettingsMenuItem rate{"video.presentation_rate", "Video", "r", "", kItemRange, 0, 3, 1, nullptr, 0, nullptr};
  const SettingsMenuItem ws{"mods.widescreen.enabled", "Video", "w", "", kItemToggle, 0, 1, 1, nullptr, 0, nullptr};
  const SettingsMenuItem unknown{"no.such", "Video", "u", "", kItemToggle, 0, 1, 1, nullptr, 0, nullptr};
  const RuntimeSettings before = g_settings;
  EXPECT_EQ(settings_overlay_set(&g_overlay, &rate, 1, 0), 0);
  EXPECT_EQ(settings_overlay_set(&g_overlay, &ws, 1, 0), 0);
  EXPECT_EQ(settings_overlay_set(&g_overlay, &unknown, 1, 0), 0);
  EXPECT_EQ(settings_overlay_set(&g_overlay, &m_->items[7], 7, 0), 0);  // resolution 0..6
  EXPECT_EQ(settings_overlay_set(&g_overlay, &m_->items[8], 10, 1), 0);  // slot 1..9
  EXPECT_EQ(std::memcmp(&before, &g_settings, sizeof before), 0);
  int32_t v = -1;
  EXPECT_EQ(settings_overlay_get(&g_overlay, &unknown, &v), 0);
  g_settings.presentation_rate = -1;
  EXPECT_EQ(settings_overlay_get(&g_overlay, &rate, &v), 1);
  EXPECT_EQ(v, 3);
}

// Nested groups and confirmations, on a menu of its own.
TEST_F(Overlay, GroupsAndConfirmations) {
  static int actions;  // the action is a plain function: it counts here
  actions = 0;
  const SettingsMenuItem extra[] = {
      {"a.one", "Tools/Deep/Er", "One", "", kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
      {"a.two", "Tools/Deep", "Two", "", kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
      {"a.bad", "Tools//x", "Bad", "", kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
      {"a.three", "Tools", "Three", "", kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
  };
  SettingsOverlayDesc d{};
  d.standard_items = kStdQuit;
  d.extra_items = extra;
  d.extra_count = 4;
  d.action = [](void*, const SettingsMenuItem*) { return ++actions, 1; };
  SettingsMenu* m = menu_build_settings(d);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->categories.size(), 2u);  // "System", "Tools"
  menu_open(m);
  menu_handle_input(m, kMenuAccept, 1, 0);  // System: Quit game
  menu_handle_input(m, kMenuAccept, 1, 0);
  EXPECT_STREQ(m->status, "Press again to quit");
  EXPECT_EQ(m->status_frames, 180);
  EXPECT_EQ(actions, 0);
  menu_handle_input(m, kMenuAccept, 1, 0);
  EXPECT_EQ(actions, 1);
  menu_handle_input(m, kMenuBack, 1, 0);
  menu_handle_input(m, kMenuDown, 1, 0);
  menu_handle_input(m, kMenuAccept, 1, 0);  // Tools: the "Deep" subgroup, then "Three"
  ASSERT_EQ(menu_item_at(m, -1, nullptr, nullptr, nullptr), 2);
  const SettingsMenuItem* item = nullptr;
  const char* name = nullptr;
  size_t len = 0;
  ASSERT_EQ(menu_item_at(m, 0, &item, &name, &len), 0);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(std::string(name, len), "Deep");
  menu_handle_input(m, kMenuAccept, 1, 0);
  EXPECT_STREQ(m->path, "Deep");
  char crumb[256];
  menu_breadcrumb(m, crumb, sizeof crumb);
  EXPECT_STREQ(crumb, "Tools > Deep");
  menu_handle_input(m, kMenuAccept, 1, 0);  // the "Er" subgroup comes first
  EXPECT_STREQ(m->path, "Deep/Er");
  EXPECT_EQ(m->depth, 2);
  menu_handle_input(m, kMenuBack, 1, 0);
  EXPECT_STREQ(m->path, "Deep");
  EXPECT_EQ(m->row, 0);
  menu_free(m);
}

// ---- drawing ----

struct Canvas {
  std::vector<uint32_t> px;
  MenuSurface sf;
  Canvas(int w, int h, uint32_t fill) : px(static_cast<size_t>(w) * h, fill), sf{px.data(), w, h, w * 4} {}
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * sf.width + x]; }
};

TEST(OverlayDraw, FillsBlendAndClip) {
  Canvas c(8, 4, 0xFF000000);
  menu_fill_rect(c.sf, -2, -2, 4, 4, 0x00FF00, 255);
  EXPECT_EQ(c.at(1, 1), 0xFF00FF00u);
  EXPECT_EQ(c.at(2, 2), 0xFF000000u);
  menu_fill_rect(c.sf, 6, 0, 10, 1, 0xFFFFFF, 128);  // (128 x 255 + 127 x 0) / 255 = 128
  EXPECT_EQ(c.at(7, 0), 0xFF808080u);
  menu_frame_rect(c.sf, 0, 0, 8, 4, 1, 0x0000FF);
  EXPECT_EQ(c.at(7, 3), 0xFF0000FFu);
  EXPECT_EQ(c.at(3, 2), 0xFF000000u);
}

TEST(OverlayDraw, FontGlyphsCaseAndFallback) {
  const auto draw = [](const char* text, int s) {
    Canvas c(40, 20, 0);
    menu_draw_text(c.sf, 1, 1, s, 0xFFFFFF, text, 40);
    return c.px;
  };
  EXPECT_EQ(draw("abc", 1), draw("ABC", 1));
  EXPECT_EQ(draw("&", 1), draw("\x7f", 1));  // both the fallback glyph
  EXPECT_NE(draw("&", 1), draw("?", 1));
  Canvas c(40, 20, 0);
  menu_draw_text(c.sf, 0, 0, 2, 0xFFFFFF, "1", 40);  // "1": 04 0C 04 04 04 04 0E at scale 2
  EXPECT_EQ(c.at(4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(c.at(5, 1), 0xFFFFFFFFu);
  EXPECT_EQ(c.at(2, 0), 0u);
  EXPECT_EQ(c.at(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(c.at(0, 12), 0u);
  EXPECT_EQ(c.at(2, 12), 0xFFFFFFFFu);
  Canvas clip(40, 10, 0);
  menu_draw_text(clip.sf, 0, 0, 1, 0xFFFFFF, "AB", 10);  // "B" would end at 11 > 10
  EXPECT_EQ(clip.at(6, 1), 0u);
  EXPECT_EQ(menu_text_width("a\xC3\xA9z", 2), 24);  // bytes from 0x80 count for nothing
}

TEST_F(Overlay, LayoutFormulas) {
  MenuLayout L;
  menu_layout(&L, m_, 320, 224);
  EXPECT_EQ(L.s, 1);
  EXPECT_EQ(L.panel_w, 244);
  EXPECT_EQ(L.panel_x, 38);
  EXPECT_EQ(L.panel_h, 212);
  EXPECT_EQ(L.header_wrap, 0);  // "Zorbelin" and "Genesis runtime settings" fit side by side in 228
  EXPECT_EQ(L.list_top, 6 + 32);
  EXPECT_EQ(L.row_h, 15);
  // The longest help ("Restore this build's quickstate. ...") takes three lines of 38 characters: the footer
  // grows by two lines of 9.
  EXPECT_EQ(L.help_lines, 3);
  EXPECT_EQ(L.footer_y, 6 + 212 - 28 - 18);
  EXPECT_EQ(L.visible_rows, (212 - 28 - 18 - 32) / 15);
  m_->desc.title = "The much longer title of a game";  // 186 + 148 > 228: the header moves down
  menu_layout(&L, m_, 320, 224);
  EXPECT_EQ(L.header_wrap, 10);
  EXPECT_EQ(L.list_top, 6 + 32 + 10);
  EXPECT_EQ(L.visible_rows, (212 - 28 - 18 - 32 - 10) / 15);
  // An interlaced 320 x 448 frame stays at scale 1: at 2 the panel (320 - 24) would cut the texts.
  menu_layout(&L, m_, 320, 448);
  EXPECT_EQ(L.s, 1);
  EXPECT_EQ(L.panel_w, 244);
  menu_layout(&L, m_, 640, 448);
  EXPECT_EQ(L.s, 2);
  EXPECT_EQ(L.panel_w, 488);
  menu_layout(&L, m_, 240, 224);
  EXPECT_EQ(L.panel_w, 228);
}

TEST_F(Overlay, ValueTexts) {
  char text[96];
  g_settings.fullscreen = 1;
  menu_value_text(m_, &m_->items[0], text, sizeof text);
  EXPECT_STREQ(text, "Borderless");
  g_settings.fullscreen = 5;  // not in the list
  menu_value_text(m_, &m_->items[0], text, sizeof text);
  EXPECT_STREQ(text, "?");
  menu_value_text(m_, &m_->items[4], text, sizeof text);
  EXPECT_STREQ(text, "100");
  menu_value_text(m_, &m_->items[5], text, sizeof text);
  EXPECT_STREQ(text, ">");
  menu_value_text(m_, &m_->items[6], text, sizeof text);
  EXPECT_STREQ(text, "Off");
  g_settings.internal_scale = 16;
  menu_value_text(m_, &m_->items[7], text, sizeof text);
  EXPECT_STREQ(text, "16x");
}

TEST_F(Overlay, DrawsPanelOverDimmedFrame) {
  Canvas c(320, 224, 0xFFFFFFFF);
  menu_draw(m_, c.sf);  // closed: nothing
  EXPECT_EQ(c.at(0, 0), 0xFFFFFFFFu);
  menu_open(m_);
  m_->status_frames = 2;
  menu_draw(m_, c.sf);
  EXPECT_EQ(c.at(0, 0), 0xFF7D7D7Du);  // white under black at alpha 130: 125
  EXPECT_EQ(m_->status_frames, 1);
  const MenuColors col = menu_theme_colors("genesis");
  EXPECT_EQ(c.at(38, 100), 0xFF000000u | col.accent2);  // panel outline
  // The selected category's highlight in the first row.
  MenuLayout L;
  menu_layout(&L, m_, 320, 224);
  EXPECT_EQ(c.at(L.panel_x + L.pad / 2 + 1, L.list_top - 2), 0xFF000000u | col.control_hovered);
  // The notice box, drawn also while closed.
  menu_handle_input(m_, kMenuToggle, 1, 0);
  menu_set_notice(m_, "Title", "line one\nline two");
  Canvas n(320, 224, 0xFF000000);
  menu_draw(m_, n.sf);
  EXPECT_EQ(n.at(160, 4), 0xFF000000u | col.accent2);  // outline at y = 4s
  EXPECT_EQ(n.at(0, 100), 0xFF000000u);
}

// Every text of the menu (titles, rows, values, help lines, notice) fits or wraps at each frame size the program
// draws the overlay at, down to the smallest scale: a 320 x 224 frame (a 256-pixel frame is widened to 320).
TEST_F(Overlay, EveryTextFitsAtEveryFrameSize) {
  g_settings.fullscreen = 1;  // the longest values: "Borderless", "Native"
  g_overlay.view_mode = 1;    // "16:9 fixed"
  g_settings.internal_scale = 1;
  struct Size {
    int32_t w, h;
  };
  for (const Size z : {Size{320, 224}, Size{320, 240}, Size{320, 448}, Size{320, 480}, Size{432, 224}, Size{640, 448}}) {
    Canvas c(z.w, z.h, 0xFF000000);
    const std::string at = std::to_string(z.w) + "x" + std::to_string(z.h);
    menu_open(m_);
    EXPECT_EQ(menu_draw(m_, c.sf), 0) << at << " category list";
    for (const std::string& category : m_->categories) {
      menu_open(m_);
      enter(category.c_str());
      const int rows = menu_item_at(m_, -1, nullptr, nullptr, nullptr);
      for (int r = 0; r < rows; ++r) {
        m_->row = r;
        menu_set_status(m_, "Done", 2);
        EXPECT_EQ(menu_draw(m_, c.sf), 0) << at << " " << category << " row " << r;
      }
      menu_handle_input(m_, kMenuToggle, 1, 0);
    }
    // The notice of a failed settings save, over the closed menu.
    menu_set_notice(m_, "Settings not saved", "Could not save runtime settings.ini: Permission denied");
    EXPECT_EQ(menu_draw(m_, c.sf), 0) << at << " notice";
    menu_set_notice(m_, "", "");
  }
  // Text wrapping itself: blanks break lines, a word longer than a line is cut.
  EXPECT_EQ(menu_wrap_text("UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT", 1, 228),
            (std::vector<std::string>{"UP/DOWN SELECT  LEFT/RIGHT CHANGE", "ENTER ACCEPT"}));
  EXPECT_EQ(menu_wrap_text("abcdefgh", 1, 6 * 3 - 1), (std::vector<std::string>{"abc", "def", "gh"}));
  EXPECT_EQ(menu_wrap_text("", 1, 100), std::vector<std::string>{});
  // A cut text is counted.
  Canvas narrow(60, 224, 0);
  menu_open(m_);
  EXPECT_GT(menu_draw(m_, narrow.sf), 0);
}

// Every character of the overlay's own texts is drawn with a glyph of its own, never the fallback: the titles,
// rows, labels and help of every standard item and of the runtime's items, the statuses and the notice they raise.
TEST_F(Overlay, EveryCharacterOfTheOverlaysTextsHasAGlyph) {
  std::vector<std::string> texts;
  SettingsOverlayDesc every = settings_overlay_desc("Zorbelin");
  every.standard_items = ~uint64_t{0};
  SettingsMenu* all = menu_build_settings(every);
  ASSERT_NE(all, nullptr);
  texts.insert(texts.end(), {every.title, every.subtitle});
  texts.insert(texts.end(), all->categories.begin(), all->categories.end());
  for (size_t i = 0; i < all->items.size(); ++i) {
    const SettingsMenuItem& item = all->items[i];
    texts.insert(texts.end(), {item.group, item.title, item.help});
    for (uint64_t k = 0; k < item.choice_count; ++k) texts.emplace_back(item.choice_labels[k]);
    if (!all->confirm.empty() && all->confirm[i]) texts.emplace_back(all->confirm[i]);
  }
  texts.insert(texts.end(), all->view_labels.begin(), all->view_labels.end());
  menu_free(all);
  // What the runtime's menu says while it is used: a change kept, an action done, a save that failed.
  enter("Audio");
  press(kMenuLeft);
  texts.emplace_back(m_->notice_title);
  texts.emplace_back(m_->notice_body);
  ASSERT_TRUE(mkdir(dir_.c_str(), 0755) == 0);
  press(kMenuLeft);
  texts.emplace_back(m_->status);
  press(kMenuBack);
  enter("System");
  press(kMenuAccept);  // Resume game: the menu closes and says "Done" when it opens again
  texts.emplace_back(m_->status);
  for (const std::string& t : texts) {
    ASSERT_FALSE(t.empty());
    Canvas c(6 * static_cast<int>(t.size()) + 8, 8, 0);
    EXPECT_TRUE(menu_draw_text(c.sf, 0, 0, 1, 0xFFFFFF, t.c_str(), c.sf.width)) << t;
  }
  EXPECT_EQ(texts[texts.size() - 4], "Settings not saved");
  EXPECT_EQ(texts[texts.size() - 2], "Saved");
  EXPECT_EQ(texts.back(), "Done");
}

// The colours are the launcher theme's Genesis palette, and follow the colour file's overrides.
TEST_F(Overlay, ColoursFollowTheLauncherTheme) {
  const MenuColors genesis = menu_theme_colors("genesis");
  EXPECT_EQ(genesis.panel, 0x111725u);  // 0.067, 0.094, 0.149 of 255
  EXPECT_NE(menu_theme_colors(nullptr).panel, genesis.panel);  // the default palette
  const char line[] = "accent2 = #FF2000";
  ASSERT_EQ(theme_parse_line(line, line + sizeof line - 1), 1);
  EXPECT_EQ(menu_theme_colors("genesis").accent2, 0xFF2000u);
  Canvas c(320, 224, 0xFF000000);
  menu_open(m_);
  menu_draw(m_, c.sf);
  EXPECT_EQ(c.at(38, 100), 0xFFFF2000u);  // panel outline
  theme_read_colors(nullptr);             // overrides cleared
  EXPECT_EQ(menu_theme_colors("genesis").accent2, genesis.accent2);
}

}  // namespace
