// State browser, hold bar and notices: navigation by keys and pad (with auto-repeat), slot saves and loads with
// their status texts, damaged slot files shown as such and changing nothing, the drawn strip, the bar's pixels;
// slot saves and loads saying on screen how they went (naming the file), long notices wrapping, notices running
// out.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "host/host.h"
#include "persist/rewind.h"
#include "persist/state_browser.h"
#include "persist/state_digest.h"
#include "persist/state_file.h"
#include "persist/state_keys.h"
#include "support/files.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"
#include "support/state_files.h"

namespace {

constexpr uint32_t kHighlight = 0xFFF6C66B;
constexpr uint32_t kPanelTranslucent = 0xEC101A31;

class StateBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir() + "/";
    state_set_directory(dir_.c_str());
    rom_ = game_start(TRELVANE_CART, 1);
    ASSERT_FALSE(rom_.empty());
    for (int i = 0; i < 20; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
    std::vector<uint32_t> picture(512 * 224, 0xFF336699u);
    rewind_capture(picture.data(), 320, 512, 224);
    g_state_browser = StateBrowser{};
  }
  void TearDown() override {
    state_loads_end();  // a load's trial and its notice end with the test
    g_state_browser = StateBrowser{};
    state_notice_clear();
    rewind_shutdown();
    game_stop();
    state_set_directory("");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  uint64_t digest() {
    uint64_t d[kRbDigestValues];
    rb_state_digest(d);
    return d[0];
  }
  std::string dir_;
  std::vector<uint8_t> rom_;
};

TEST_F(StateBrowserTest, KeysMoveAndClampInBothModes) {
  ASSERT_TRUE(state_browser_open_slots());
  EXPECT_FALSE(state_browser_open_slots());  // one browser at a time
  struct Step {
    int32_t key;
    int32_t from, to;
  } slot_steps[] = {{SDLK_UP, 1, 0},   {SDLK_DOWN, 7, 8},  {SDLK_DOWN, 1, 4},  {SDLK_UP, 7, 4},
                    {SDLK_LEFT, 0, 0}, {SDLK_RIGHT, 8, 8}, {SDLK_RIGHT, 3, 4}, {SDLK_LEFT, 3, 2}};
  for (const Step& s : slot_steps) {
    g_state_browser.selection = s.from;
    state_browser_key(s.key, true);  // repeats count for moves
    EXPECT_EQ(g_state_browser.selection, s.to) << s.key << " from " << s.from;
  }
  state_browser_key(SDLK_F7, true);  // a repeat does not close
  EXPECT_EQ(g_state_browser.mode, 2);
  state_browser_key(SDLK_ESCAPE, false);
  EXPECT_EQ(g_state_browser.mode, 0);

  // Rewind mode needs two entries; left goes older, right newer, up and down do nothing.
  rewind_setup(RewindConfig{true, 10, 1});
  std::vector<uint32_t> picture(512 * 224, 0xFF000000u);
  rewind_capture(picture.data(), 320, 512, 224);
  EXPECT_FALSE(state_browser_open_rewind());
  for (int i = 0; i < 9; ++i) rewind_capture(picture.data(), 320, 512, 224);
  ASSERT_TRUE(state_browser_open_rewind());
  state_browser_key(SDLK_LEFT, false);
  state_browser_key(SDLK_LEFT, true);
  state_browser_key(SDLK_UP, false);
  EXPECT_EQ(g_state_browser.selection, 2);
  state_browser_key(SDLK_RIGHT, false);
  EXPECT_EQ(g_state_browser.selection, 1);
  g_state_browser.selection = 9;
  state_browser_key(SDLK_LEFT, false);
  EXPECT_EQ(g_state_browser.selection, 9);
  state_browser_key(SDLK_F8, false);
  EXPECT_EQ(g_state_browser.mode, 0);
}

TEST_F(StateBrowserTest, PadPressesActOnceAndDirectionsRepeat) {
  ASSERT_TRUE(state_browser_open_slots());
  uint32_t prev = 0;
  const auto pad = [&](uint32_t held, uint64_t t) {
    state_browser_pad(held, prev, t);
    prev = held;
  };
  pad(kChordRight, 1000);  // the press moves at once
  EXPECT_EQ(g_state_browser.selection, 1);
  pad(kChordRight, 1349);
  EXPECT_EQ(g_state_browser.selection, 1);
  pad(kChordRight, 1350);  // first repeat 350 ms later
  EXPECT_EQ(g_state_browser.selection, 2);
  pad(kChordRight, 1439);
  EXPECT_EQ(g_state_browser.selection, 2);
  pad(kChordRight, 1440);  // then every 90 ms
  EXPECT_EQ(g_state_browser.selection, 3);
  pad(kChordRight | kChordDown, 1450);  // a new set of directions: down pressed, repeat rescheduled
  EXPECT_EQ(g_state_browser.selection, 6);
  pad(0, 1460);
  pad(kChordUp, 1470);
  EXPECT_EQ(g_state_browser.selection, 3);
  pad(kChordUp | kChordB | kChordA, 1480);  // only the first rule: B closes
  EXPECT_EQ(g_state_browser.mode, 0);
}

TEST_F(StateBrowserTest, SaveAndLoadSlotsWithTheirStatusTexts) {
  ASSERT_TRUE(state_browser_open_slots());
  g_state_browser.selection = 4;
  state_browser_key(SDLK_RETURN, false);  // empty slot: nothing
  EXPECT_EQ(g_state_browser.mode, 2);
  EXPECT_STREQ(g_state_browser.status, "");
  state_browser_key(SDLK_s, false);
  EXPECT_STREQ(g_state_browser.status, "SLOT 5 SAVED");
  EXPECT_EQ(g_state_slots[4].present, 1);
  EXPECT_EQ(g_state_slots[4].usable, 1);
  EXPECT_EQ(g_state_slots[4].thumb_valid, 1);
  EXPECT_EQ(g_state_slots[4].pixels[45 * 128 + 64], 0xFF336699u);
  const uint64_t saved = digest_machine(nullptr);
  ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
  ASSERT_NE(digest_machine(nullptr), saved);
  state_browser_key(SDLK_SPACE, false);
  EXPECT_EQ(g_state_browser.mode, 0);
  EXPECT_EQ(digest_machine(nullptr), saved);

  // A save that cannot be written.
  ASSERT_TRUE(state_browser_open_slots());
  state_set_directory((dir_ + "missing/").c_str());
  state_slot_save();
  EXPECT_STREQ(g_state_browser.status, "SAVE FAILED: No such file or directory");
  state_set_directory(dir_.c_str());
}

void write_all(const std::string& path, const std::vector<uint8_t>& d) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(d.data(), 1, d.size(), f);
  std::fclose(f);
}

TEST_F(StateBrowserTest, DamagedSlotsAndThumbnailsShowAsUnusableAndChangeNothing) {
  ASSERT_EQ(state_slot_save(1), 1);
  const std::vector<uint8_t> good = read_file_bytes(dir_ + "native_save_1.bin");
  const std::vector<uint8_t> thumb = read_file_bytes(dir_ + "native_save_1.bin.thumb");
  ASSERT_EQ(thumb.size(), kStateThumbFileSize);
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1), flipped = good, longer = good;
  flipped[7] ^= 0x01;  // the magic's zero byte
  longer.push_back(0);
  std::vector<uint8_t> foreign(good.size(), 0x5A);
  std::vector<uint8_t> thumb_short(thumb.begin(), thumb.end() - 1), thumb_flipped = thumb, thumb_alpha = thumb;
  thumb_flipped[0] ^= 0x20;
  thumb_alpha[8 + 4 * 100 + 3] = 0x7F;
  struct Case {
    const char* what;
    const std::vector<uint8_t>* slot;
    const std::vector<uint8_t>* thumb;
    int usable, thumb_valid;
  } cases[] = {
      {"good", &good, &thumb, 1, 1},
      {"truncated slot", &truncated, &thumb, 0, 1},
      {"flipped slot magic", &flipped, &thumb, 0, 1},
      {"slot with a byte more", &longer, &thumb, 0, 1},
      {"foreign slot", &foreign, &thumb, 0, 1},
      {"short thumbnail", &good, &thumb_short, 1, 0},
      {"flipped thumbnail magic", &good, &thumb_flipped, 1, 0},
      {"translucent thumbnail pixel", &good, &thumb_alpha, 1, 0},
  };
  for (const Case& c : cases) {
    write_all(dir_ + "native_save_2.bin", *c.slot);
    write_all(dir_ + "native_save_2.bin.thumb", *c.thumb);
    g_state_browser = StateBrowser{};
    ASSERT_TRUE(state_browser_open_slots());
    const StateSlotInfo& s = g_state_slots[1];
    EXPECT_EQ(s.present, 1) << c.what;
    EXPECT_EQ(s.usable, c.usable) << c.what;
    EXPECT_EQ(s.thumb_valid, c.thumb_valid) << c.what;
    const uint32_t* menu = nullptr;
    ASSERT_TRUE(state_menu_draw(&menu, nullptr, nullptr));
    // Card 2's well at (227 + 6, 68 + 5): the picture, or the empty-well colour with a word.
    const bool picture = c.usable && c.thumb_valid;
    EXPECT_EQ(menu[(68 + 5) * kBrowserWidth + 233] == 0xFF17243Cu, !picture) << c.what;
    if (!c.usable) {
      const uint64_t before = digest();
      g_state_browser.selection = 1;
      state_browser_key(SDLK_RETURN, false);
      EXPECT_EQ(std::string(g_state_browser.status).rfind("LOAD FAILED: ", 0), 0u) << c.what;
      EXPECT_EQ(g_state_browser.mode, 2) << c.what;
      EXPECT_EQ(digest(), before) << c.what;
    }
  }
}

TEST_F(StateBrowserTest, RewindStripShowsTheSelectionRightmost) {
  rewind_setup(RewindConfig{true, 10, 1});
  std::vector<uint32_t> picture(512 * 224);
  for (uint32_t n = 0; n < 10; ++n) {
    std::fill(picture.begin(), picture.end(), 0xFF000000u | (n * 0x10));
    rewind_capture(picture.data(), 320, 512, 224);
  }
  ASSERT_TRUE(state_browser_open_rewind());
  const uint32_t* menu = nullptr;
  int w = 0, h = 0;
  const auto at = [&](int x, int y) { return menu[y * kBrowserWidth + x]; };
  ASSERT_TRUE(state_menu_draw(&menu, &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 448);
  EXPECT_EQ(at(5, 100), 0u);  // the game shows through above the panel
  EXPECT_EQ(at(5, 277), kHighlight);
  // Selection 0: the newest on the right, framed as selected; older ones to its left.
  EXPECT_EQ(at(20 + 153 * 3 + 70, 334 + 50), 0xFF000090u);
  EXPECT_EQ(at(20 + 70, 334 + 50), 0xFF000060u);
  EXPECT_EQ(at(20 + 153 * 3 - 1, 334 + 50), kHighlight);
  EXPECT_EQ(at(20 - 1, 334 + 50), 0xFF7483A0u);
  // Selection 9 of 10: all four show the oldest and are all framed as selected.
  g_state_browser.selection = 9;
  ASSERT_TRUE(state_menu_draw(&menu, nullptr, nullptr));
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(at(20 + 153 * j + 70, 334 + 50), 0xFF000000u) << j;
    EXPECT_EQ(at(20 + 153 * j - 1, 334 + 50), kHighlight) << j;
  }
  g_state_browser.mode = 0;
  EXPECT_FALSE(state_menu_draw(&menu, nullptr, nullptr));
}

TEST(StateHoldBar, FillsOverTheHoldAndHidesWhenFired) {
  static uint32_t bar[kHoldBarWidth * kHoldBarHeight];
  g_hold_to_load = HoldToLoad{1000, 2, 3, 0, SDLK_F3};
  state_hold_overlay_render(bar, 1750);  // half: 108 of 216 track columns
  EXPECT_EQ(bar[0], kHighlight);
  EXPECT_EQ(bar[26 * kHoldBarWidth + 12 + 107], kHighlight);
  EXPECT_EQ(bar[26 * kHoldBarWidth + 12 + 108], 0xFF23324Cu);
  EXPECT_EQ(bar[35 * kHoldBarWidth + 100], 0xEC101A31u);
  state_hold_overlay_render(bar, 9000);  // full, however long
  EXPECT_EQ(bar[26 * kHoldBarWidth + 227], kHighlight);
  state_hold_overlay_render(bar, 999);  // clock behind the start: an empty track
  EXPECT_EQ(bar[26 * kHoldBarWidth + 12], 0xFF23324Cu);
  g_hold_to_load.fired = 1;
  state_hold_overlay_render(bar, 1750);
  EXPECT_EQ(bar[0], 0u);

  // On a renderer: bottom centre, nothing on an output 16 pixels wide.
  g_hold_to_load.fired = 0;
  for (int width : {200, 16}) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, 100, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(r, nullptr);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    state_hold_overlay_draw(r);
    SDL_RenderPresent(r);
    const uint32_t* px = static_cast<const uint32_t*>(surface->pixels);
    const int stride = surface->pitch / 4;
    // width 200: bar 184 x 30 at (8, 62); its outline row at y 62.
    EXPECT_EQ(px[62 * stride + width / 2] != 0xFF000000u, width == 200) << width;
    state_hold_overlay_reset();
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
  }
  g_hold_to_load = HoldToLoad{};
}

// ---- notices ----

// The newest notice.
const StateNotice& last_notice() { return g_state_notices.items[g_state_notices.count - 1]; }

std::vector<std::string> notice_lines() {
  std::vector<std::string> out;
  if (g_state_notices.count == 0) return out;
  for (int j = 0; j < last_notice().lines; ++j) out.emplace_back(last_notice().text[j]);
  return out;
}

SDL_Event key_down(SDL_Keycode sym, uint16_t mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

// The frame after a load, as the frame loop runs it: the load holds, or is put back (true).
bool first_frame() {
  EXPECT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
  return g_state_load_on_trial && state_load_settle();
}

// Holds F<slot> from t until the hold fires.
int hold_to_load(int slot, uint64_t t) {
  const SDL_Event down = key_down(SDLK_F1 + slot - 1, 0);
  state_key_event(&down, t);
  EXPECT_EQ(state_shortcuts_step(t + 10, false, false), 0);
  return state_shortcuts_step(t + kStateHoldMs, false, false);
}

// Whether the menu shows the text at (x, y) in the colour: its glyphs' pixels and no others of that colour.
bool shows(const uint32_t* menu, int x, int y, const std::string& text, uint32_t colour) {
  std::vector<uint32_t> alone(kBrowserWidth * 8, 0);
  state_draw_text(alone.data(), kBrowserWidth, 8, x, 0, text.c_str(), colour, 1);
  for (int r = 0; r < 8; ++r)
    for (int c = x; c < x + 8 * static_cast<int>(text.size()) && c < kBrowserWidth; ++c)
      if ((alone[r * kBrowserWidth + c] == colour) != (menu[(y + r) * kBrowserWidth + c] == colour)) return false;
  return true;
}

// A save of ours that this build cannot go on from (an older build's, another build's) shows as refused, not as
// damaged: its picture stays, its card says REFUSED, and the reason is said for the selected slot before a load is
// tried. A load there changes nothing and says why; a slot whose program stops in its first frame is put back and
// says why too.
TEST_F(StateBrowserTest, ASlotThisBuildCannotGoOnFromShowsRefusedWithItsReason) {
  ASSERT_EQ(state_slot_save(1), 1);
  const std::vector<uint8_t> good = read_file_bytes(dir_ + "native_save_1.bin");
  const std::vector<uint8_t> thumb = read_file_bytes(dir_ + "native_save_1.bin.thumb");
  std::vector<uint8_t> older = good, damaged = good;
  state_file_set(older, kStateFilePc, 0);
  damaged[kStateFileRam + 77] ^= 1;
  const std::vector<uint8_t> stops = state_running(good, {0x4EF9, 0x0040, 0x0000});  // JMP $400000
  const struct {
    int slot;
    const std::vector<uint8_t>* bytes;
    std::string sum;
    int usable, refused;
    std::string why;
    const char* action;  // the card's word beside the picture
  } cases[] = {
      {2, &older, "", 0, 1, "PC $000000: an older build's save, which kept no resume point", "REFUSED"},
      {3, &good, state_sum_text(good, false) + "IMAGE CRC32 00000000 4 BUILD 0000000000000001\n", 0, 1,
       "made with another game image", "REFUSED"},
      {4, &damaged, state_sum_text(good, true), 0, 0, "damaged (checksum mismatch)", "NEW"},
      {5, &stops, state_sum_text(stops, true), 1, 0, "", "LOAD"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_ + "native_save_" + std::to_string(c.slot) + ".bin";
    write_file_bytes(path, *c.bytes);
    write_file_bytes(path + ".thumb", thumb);
    if (!c.sum.empty()) write_file_text(path + ".sum", c.sum);
  }
  ASSERT_TRUE(state_browser_open_slots());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    const StateSlotInfo& s = g_state_slots[c.slot - 1];
    EXPECT_EQ(s.usable, c.usable);
    EXPECT_EQ(s.refused, c.refused);
    EXPECT_EQ(s.why, c.why);
    g_state_browser.selection = c.slot - 1;
    const uint32_t* menu = nullptr;
    ASSERT_TRUE(state_menu_draw(&menu, nullptr, nullptr));
    const int x = 20 + 207 * ((c.slot - 1) % 3), y = 68 + 116 * ((c.slot - 1) / 3);
    EXPECT_TRUE(shows(menu, x + 132, y + 33, c.action, 0xFFF2F1EAu));
    // The picture, except for a file that is damaged.
    EXPECT_EQ(menu[(y + 5) * kBrowserWidth + x + 6] == 0xFF17243Cu, c.usable == 0 && c.refused == 0);
    if (!c.why.empty()) {
      EXPECT_TRUE(shows(menu, 22, 433, "SLOT " + std::to_string(c.slot) + ": " + c.why, 0xFFF2F1EAu));
    }
  }
  // Loading a refused slot changes nothing and says why.
  state_notice_clear();
  const uint64_t before = digest();
  g_state_browser.selection = 1;
  state_browser_key(SDLK_RETURN, false);
  EXPECT_EQ(g_state_browser.mode, 2);
  EXPECT_EQ(std::string(g_state_browser.status), std::string("LOAD FAILED: " + cases[0].why).substr(0, 60) + "...");
  EXPECT_EQ(digest(), before);
  EXPECT_EQ(notice_lines()[0], "Load failed: state 2");
  // A slot whose program stops in its first frame: taken, then put back with the reason.
  g_state_browser.selection = 4;
  state_browser_key(SDLK_RETURN, false);
  EXPECT_EQ(g_state_browser.mode, 0);
  EXPECT_NE(digest(), before);
  EXPECT_TRUE(first_frame());
  EXPECT_EQ(digest(), before);
  EXPECT_EQ(notice_lines(), (std::vector<std::string>{"Load failed: state 5", "native_save_5.bin: the game could",
                                                      "not go on from it: a jump into", "unmapped memory at $400000"}));
  EXPECT_TRUE(last_notice().failure);
  // From then on the browser shows that slot as refused, with the reason, until it holds another state.
  const auto card = [](int slot) {
    const uint32_t* menu = nullptr;
    EXPECT_TRUE(state_menu_draw(&menu, nullptr, nullptr));
    const int x = 20 + 207 * ((slot - 1) % 3), y = 68 + 116 * ((slot - 1) / 3);
    for (const char* word : {"LOAD", "REFUSED", "NEW"})
      if (shows(menu, x + 132, y + 33, word, 0xFFF2F1EAu)) return std::string(word);
    return std::string("?");
  };
  ASSERT_TRUE(state_browser_open_slots());
  g_state_browser.selection = 4;
  const std::string why = "could not go on: a jump into unmapped memory at $400000";
  EXPECT_EQ(g_state_slots[4].usable, 0);
  EXPECT_EQ(g_state_slots[4].refused, 1);
  EXPECT_EQ(std::string(g_state_slots[4].why), why);
  EXPECT_EQ(card(5), "REFUSED");
  const uint32_t* menu = nullptr;
  ASSERT_TRUE(state_menu_draw(&menu, nullptr, nullptr));
  EXPECT_TRUE(shows(menu, 22, 433, "SLOT 5: " + why, 0xFFF2F1EAu));
  // A state saved over it is offered again; the stopping bytes written back load, are put back and are refused
  // once more.
  state_browser_key(SDLK_s, false);
  EXPECT_EQ(std::string(g_state_browser.status), "SLOT 5 SAVED");
  EXPECT_EQ(card(5), "LOAD");
  EXPECT_EQ(g_state_slots[4].why[0], '\0');
  state_browser_key(SDLK_ESCAPE, false);
  state_notice_clear();
  write_file_bytes(dir_ + "native_save_5.bin", stops);
  write_file_text(dir_ + "native_save_5.bin.sum", state_sum_text(stops, true));
  g_state_browser.selection = 0;
  ASSERT_TRUE(state_browser_open_slots());
  g_state_browser.selection = 4;
  state_browser_key(SDLK_RETURN, false);
  EXPECT_TRUE(first_frame());
  ASSERT_TRUE(state_browser_open_slots());
  EXPECT_EQ(card(5), "REFUSED");
}

TEST_F(StateBrowserTest, SavesAndLoadsOfTheSlotKeysSayHowTheyWent) {
  g_input_shared.window_focus = 1;
  g_hold_to_load = HoldToLoad{};
  state_notice_clear();
  // Shift+F3 saves slot 3 and says so.
  const SDL_Event save3 = key_down(SDLK_F3, KMOD_LSHIFT);
  ASSERT_TRUE(state_key_event(&save3, 1000));
  EXPECT_EQ(notice_lines(), std::vector<std::string>{"State 3 saved"});
  EXPECT_FALSE(last_notice().failure);
  // Holding F3 loads it; that is said once its first frame went on.
  EXPECT_EQ(hold_to_load(3, 2000), 1);
  EXPECT_EQ(notice_lines(), std::vector<std::string>{"State 3 saved"});
  first_frame();
  EXPECT_EQ(notice_lines(), std::vector<std::string>{"State 3 loaded"});
  g_hold_to_load = HoldToLoad{};
  // An empty slot: the load fails and names the file.
  EXPECT_EQ(hold_to_load(4, 5000), 0);
  EXPECT_EQ(notice_lines(),
            (std::vector<std::string>{"Load failed: state 4", "native_save_4.bin: No such file or", "directory"}));
  EXPECT_TRUE(last_notice().failure);
  g_hold_to_load = HoldToLoad{};
  // A damaged slot file says so.
  write_file_text(dir_ + "native_save_5.bin", "GROWNS4");
  EXPECT_EQ(hold_to_load(5, 8000), 0);
  EXPECT_EQ(notice_lines(),
            (std::vector<std::string>{"Load failed: state 5", "native_save_5.bin: not a save state", "of this program"}));
  g_hold_to_load = HoldToLoad{};
  // A state this build cannot go on from is refused with its reason; one whose program stops in its first frame
  // is put back after it, with its reason.
  const std::vector<uint8_t> saved = read_file_bytes(dir_ + "native_save_3.bin");
  std::vector<uint8_t> older = saved;
  state_file_set(older, kStateFilePc, 0);
  write_file_bytes(dir_ + "native_save_6.bin", older);
  EXPECT_EQ(hold_to_load(6, 8500), 0);
  EXPECT_EQ(notice_lines(), (std::vector<std::string>{"Load failed: state 6", "native_save_6.bin: PC $000000: an",
                                                      "older build's save, which kept no", "resume point"}));
  g_hold_to_load = HoldToLoad{};
  write_file_bytes(dir_ + "native_save_8.bin", state_running(saved, {0x4E71, 0x4AFC}));  // NOP, ILLEGAL
  const uint64_t before = digest();
  EXPECT_EQ(hold_to_load(8, 8800), 1);
  EXPECT_TRUE(first_frame());
  EXPECT_EQ(digest(), before);
  EXPECT_EQ(notice_lines(), (std::vector<std::string>{"Load failed: state 8", "native_save_8.bin: the game could",
                                                      "not go on from it: an illegal", "instruction ($4AFC) at $FF8002"}));
  // A folder that cannot be written: the save fails with the system's reason, and nothing claims success.
  write_file_text(dir_ + "file", "x");
  state_set_directory((dir_ + "file/").c_str());
  const SDL_Event save2 = key_down(SDLK_F2, KMOD_RSHIFT);
  state_key_event(&save2, 9000);
  EXPECT_EQ(notice_lines(), (std::vector<std::string>{"Save failed: state 2", "native_save_2.bin: Not a directory"}));
  EXPECT_TRUE(last_notice().failure);
  // The overlay's "Save state" takes the same path.
  state_notice_clear();
  EXPECT_EQ(state_slot_save(7), 0);
  EXPECT_EQ(notice_lines(), (std::vector<std::string>{"Save failed: state 7", "native_save_7.bin: Not a directory"}));
  state_set_directory(dir_.c_str());
  g_hold_to_load = HoldToLoad{};
  state_notice_clear();
}

// Details wrap at blanks and after "/"; one longer than three lines has its longest path or word shortened in its
// middle until it fits (a path keeps its start and its file name), so the reason after it shows whole; prose that
// no shortening brings within three lines takes more, every word of it shown. Standard error keeps the whole text.
TEST_F(StateBrowserTest, LongDetailsWrapAndLongPathsAreShortenedInTheirMiddle) {
  struct Case {
    std::string detail;
    std::vector<std::string> lines;  // after the title
  };
  const std::string long_word(50, 'x'), folder = "/home/player/" + std::string(230, 'd') + "/trelvane/";
  const std::string srm = std::string(252, 'a') + ".srm";
  const Case cases[] = {
      {"", {}},
      {"short reason", {"short reason"}},
      {"/home/player/.local/share/trelvane/native_save_1.bin: Permission denied",
       {"/home/player/.local/share/trelvane/", "native_save_1.bin: Permission", "denied"}},
      {long_word, {std::string(35, 'x'), std::string(15, 'x')}},
      {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen "
       "eighteen nineteen",
       {"one two three four five six seven", "eight nine ten eleven twelve", "thirteen fourteen fifteen sixteen",
        "seventeen eighteen nineteen"}},
      {folder + ": Permission denied. Saves will fail.",
       {"/home/player/", std::string(21, 'd') + ".../trelvane/:", "Permission denied. Saves will fail."}},
      {"/home/my games/" + std::string(100, 'g') + "/saves here/trelvane/: Read-only file system. Saves will fail.",
       {"/home/my games/" + std::string(16, 'g') + ".../", "trelvane/: Read-only file system.", "Saves will fail."}},
      {srm + ": Permission denied; nothing saved yet",
       {std::string(28, 'a') + "...aaaa", std::string(19, 'a') + ".srm: Permission", "denied; nothing saved yet"}},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    state_notice_show("Title", c.detail.c_str(), true);
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> want = {"Title"};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(notice_lines(), want) << c.detail;
    for (const std::string& l : notice_lines()) EXPECT_LE(static_cast<int>(l.size()), kNoticeLineChars) << l;
    EXPECT_EQ(err, "[notice] Title" + (c.detail.empty() ? "" : ": " + c.detail) + "\n");
  }
}

TEST_F(StateBrowserTest, TheBarIsDrawnUntilItsTimeRunsOut) {
  std::vector<uint32_t> px(kNoticeWidth * kNoticeStackMaxHeight, 0x12345678u);
  EXPECT_EQ(state_notice_render(px.data(), 100), 0);  // none
  EXPECT_EQ(px[0], 0u);
  for (const bool failure : {false, true}) {
    state_notice_show("State 1 saved", failure ? "why" : nullptr, failure);
    const int height = state_notice_height();
    EXPECT_EQ(height, notice_box_height(failure ? 2 : 1));
    // The clock starts at the first draw.
    const uint64_t t = 50000;
    ASSERT_EQ(state_notice_render(px.data(), t), height);
    EXPECT_EQ(px[0], kHighlight);                                          // outline
    EXPECT_EQ(px[static_cast<size_t>(height - 1) * kNoticeWidth + 100], kHighlight);
    EXPECT_EQ(px[static_cast<size_t>(3) * kNoticeWidth + 200], kPanelTranslucent);  // panel
    EXPECT_EQ(px[static_cast<size_t>(height) * kNoticeWidth + 100], 0u);   // below the notice: clear
    int title_pixels = 0;
    for (int y = 6; y < 14; ++y)
      for (int x = 12; x < 12 + 8 * 13; ++x) title_pixels += px[static_cast<size_t>(y) * kNoticeWidth + x] == kHighlight;
    EXPECT_GT(title_pixels, 100);
    const uint64_t shown = failure ? kNoticeFailureMs : kNoticeDoneMs;
    EXPECT_EQ(state_notice_render(px.data(), t + shown - 1), height);
    EXPECT_EQ(state_notice_render(px.data(), t + shown), 0);
    EXPECT_EQ(g_state_notices.count, 0);
  }
}

// Notices raised close together: failures are each shown for their whole time, stacked while they fit and waiting
// their turn after that; a "done" notice replaces only another "done"; a repeated text replaces its older self.
TEST_F(StateBrowserTest, EveryFailureNoticeIsShownForItsWholeTime) {
  std::vector<uint32_t> px(kNoticeWidth * kNoticeStackMaxHeight);
  const auto outline_at = [&px](int y) { return px[static_cast<size_t>(y) * kNoticeWidth + 150] == kHighlight; };
  const std::string four_lines(3 * kNoticeLineChars, 'x');  // a title and three full lines of detail
  state_notice_clear();
  // The start's pair: the user folder, then the battery save a moment later.
  state_notice_show("User folder cannot be written", "/home/player/data/: Permission denied. Saves will fail.", true);
  state_notice_show("Battery save failed", "sram.bin: Permission denied", true);
  const int first = notice_box_height(3), second = notice_box_height(2);
  uint64_t t = 1000;
  ASSERT_EQ(state_notice_render(px.data(), t), first + kNoticeGap + second);
  EXPECT_TRUE(outline_at(0));
  EXPECT_TRUE(outline_at(first + kNoticeGap));
  EXPECT_EQ(state_notice_render(px.data(), t + kNoticeFailureMs - 1), first + kNoticeGap + second);
  EXPECT_EQ(state_notice_render(px.data(), t + kNoticeFailureMs), 0);
  // Three tall failures in the same second: two fit, the third is drawn when they end and then for its whole time.
  for (const char* title : {"Save failed: state 1", "Battery save failed", "Save failed: state 2"})
    state_notice_show(title, four_lines.c_str(), true);
  t = 20000;
  EXPECT_EQ(state_notice_render(px.data(), t), 2 * notice_box_height(1 + kNoticeDetailLines) + kNoticeGap);
  EXPECT_EQ(state_notice_render(px.data(), t + kNoticeFailureMs - 1), 2 * notice_box_height(1 + kNoticeDetailLines) + kNoticeGap);
  EXPECT_EQ(state_notice_render(px.data(), t + kNoticeFailureMs), notice_box_height(1 + kNoticeDetailLines));
  EXPECT_STREQ(g_state_notices.items[0].text[0], "Save failed: state 2");
  EXPECT_EQ(state_notice_render(px.data(), t + 2 * kNoticeFailureMs - 1), notice_box_height(1 + kNoticeDetailLines));
  EXPECT_EQ(state_notice_render(px.data(), t + 2 * kNoticeFailureMs), 0);
  // Replacing: "done" by "done", a text by the same text; a failure is never replaced.
  state_notice_show("Load failed: state 4", "why", true);
  state_notice_show("State 1 saved", nullptr, false);
  state_notice_show("State 2 saved", nullptr, false);
  state_notice_show("Load failed: state 4", "why", true);
  ASSERT_EQ(g_state_notices.count, 2);
  EXPECT_STREQ(g_state_notices.items[0].text[0], "State 2 saved");
  EXPECT_STREQ(g_state_notices.items[1].text[0], "Load failed: state 4");
  // A full queue: a "done" notice gives way to a failure; a failure past the queue is said on standard error only.
  for (int i = 1; i < kNoticeQueueMax; ++i)
    state_notice_show(("Save failed: state " + std::to_string(i)).c_str(), "why", true);
  ASSERT_EQ(g_state_notices.count, kNoticeQueueMax);
  for (int i = 0; i < kNoticeQueueMax; ++i) EXPECT_TRUE(g_state_notices.items[i].failure) << i;
  state_notice_show("Battery save failed", "why", true);
  ASSERT_EQ(g_state_notices.count, kNoticeQueueMax);
  EXPECT_STREQ(g_state_notices.items[kNoticeQueueMax - 1].text[0], "Save failed: state 7");
  state_notice_clear();
}

}  // namespace
