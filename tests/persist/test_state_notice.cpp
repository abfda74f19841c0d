// On-screen notices: slot saves and loads say on screen that they worked or why they failed (naming the file),
// long details wrap into the bar, and a notice runs out after its time.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/exec/runner_tick.h"
#include "host/input.h"
#include "persist/rewind.h"
#include "persist/state_browser.h"
#include "persist/state_file.h"
#include "persist/state_keys.h"
#include "support/files.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"

namespace {

// Checks the on-screen notice from both ends: the text that saves and loads leave in
// g_state_notice, and the pixels state_notice_render draws from it. The first test goes through
// the real key and hold path with a temporary folder, the others call state_notice_show directly.
// There is one global notice, which a later one replaces, so the fixture clears it around each
// test. Time is passed in by the caller, so no test waits.
constexpr uint32_t kHighlight = 0xFFF6C66B;
constexpr uint32_t kPanelTranslucent = 0xEC101A31;

std::vector<std::string> notice_lines() {
  std::vector<std::string> out;
  // Only the first lines entries count; text left over from a longer notice is not compared.
  for (int j = 0; j < g_state_notice.lines; ++j) out.emplace_back(g_state_notice.text[j]);
  return out;
}

class StateNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir() + "/";
    state_set_directory(dir_.c_str());
    rom_ = game_start(TRELVANE_CART, 1);
    ASSERT_FALSE(rom_.empty());
    for (int i = 0; i < 10; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
    // A hold is cancelled while the window has no focus, so without this no load would happen.
    g_input_shared.window_focus = 1;
    g_hold_to_load = HoldToLoad{};
    state_notice_clear();
  }
  void TearDown() override {
    state_notice_clear();
    g_hold_to_load = HoldToLoad{};
    rewind_shutdown();
    game_stop();
    state_set_directory("");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  static SDL_Event key(SDL_Keycode sym, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
  }
  // Holds F<slot> from t until the hold fires.
  static int hold_to_load(int slot, uint64_t t) {
    // SDL numbers F1 to F12 in sequence, so slot 3 gives SDLK_F1 + 2, which is SDLK_F3.
    const SDL_Event down = key(SDLK_F1 + slot - 1, 0);
    state_key_event(&down, t);
    // The early step shows that the hold is running and has not loaded yet. The later one lands
    // exactly on the hold time and returns 1 for a load, 0 for a failed one.
    EXPECT_EQ(state_shortcuts_step(t + 10, false, false), 0);
    return state_shortcuts_step(t + kStateHoldMs, false, false);
  }
  std::string dir_;
  std::vector<uint8_t> rom_;
};

TEST_F(StateNoticeTest, SavesAndLoadsOfTheSlotKeysSayHowTheyWent) {
  // Shift+F3 saves slot 3 and says so.
  const SDL_Event save3 = key(SDLK_F3, KMOD_LSHIFT);
  ASSERT_TRUE(state_key_event(&save3, 1000));
  EXPECT_EQ(notice_lines(), std::vector<std::string>{"State 3 saved"});
  EXPECT_FALSE(g_state_notice.failure);
  // Holding F3 loads it.
  EXPECT_EQ(hold_to_load(3, 2000), 1);
  EXPECT_EQ(notice_lines(), std::vector<std::string>{"State 3 loaded"});
  // No key release is sent, so the fired hold has to be cleared by hand before the next one.
  g_hold_to_load = HoldToLoad{};
  // An empty slot: the load fails and names the file.
  EXPECT_EQ(hold_to_load(4, 5000), 0);
  // A line takes 35 characters. The text up to "or" is 34 long, so "directory" moves to a line of
  // its own.
  EXPECT_EQ(notice_lines(),
            (std::vector<std::string>{"Load failed: state 4", "native_save_4.bin: No such file or", "directory"}));
  EXPECT_TRUE(g_state_notice.failure);
  g_hold_to_load = HoldToLoad{};
  // A damaged slot file says so.
  write_file_text(dir_ + "native_save_5.bin", "GROWNS4");
  // The file exists but is too short to be a state, so the reason comes from the content check and
  // not from the system. Its first line, "native_save_5.bin: not a save state", fills all 35
  // characters.
  EXPECT_EQ(hold_to_load(5, 8000), 0);
  EXPECT_EQ(notice_lines(),
            (std::vector<std::string>{"Load failed: state 5", "native_save_5.bin: not a save state", "of this program"}));
  // A folder that cannot be written: the save fails with the system's reason, and nothing claims success.
  write_file_text(dir_ + "file", "x");
  // A regular file used as a folder fails with "Not a directory" for every user, while a
  // permission bit would not stop root.
  state_set_directory((dir_ + "file/").c_str());
  const SDL_Event save2 = key(SDLK_F2, KMOD_RSHIFT);
  state_key_event(&save2, 9000);
  EXPECT_EQ(notice_lines(), (std::vector<std::string>{"Save failed: state 2", "native_save_2.bin: Not a directory"}));
  EXPECT_TRUE(g_state_notice.failure);
  // The overlay's "Save state" takes the same path.
  state_notice_clear();
  // The notice was cleared just before, so this text can't be left over from the failed save of
  // slot 2.
  EXPECT_EQ(state_slot_save(7), 0);
  EXPECT_EQ(notice_lines(), (std::vector<std::string>{"Save failed: state 7", "native_save_7.bin: Not a directory"}));
}

TEST_F(StateNoticeTest, LongDetailsWrapAtBlanksAndSlashesAndEndInDots) {
  struct Case {
    const char* detail;
    std::vector<std::string> lines;  // after the title
  };
  // The table keeps only a pointer into this string, so it must outlive the cases.
  const std::string long_word(50, 'x');
  // The path case breaks right after the slash that ends its 35th character. "native_save_1.bin:
  // Permission denied" would be 36 long, so it breaks at the blank. A word with no break point is
  // cut at 35. At most three detail lines are kept, and the last one gives up characters so that
  // its dots still fit within 35.
  const Case cases[] = {
      {"", {}},
      {"short reason", {"short reason"}},
      {"/home/player/.local/share/trelvane/native_save_1.bin: Permission denied",
       {"/home/player/.local/share/trelvane/", "native_save_1.bin: Permission", "denied"}},
      {long_word.c_str(), {std::string(35, 'x'), std::string(15, 'x')}},
      {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen "
       "eighteen nineteen",
       {"one two three four five six seven", "eight nine ten eleven twelve", "thirteen fourteen fifteen sixtee..."}},
  };
  for (const Case& c : cases) {
    state_notice_show("Title", c.detail, true);
    std::vector<std::string> want = {"Title"};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(notice_lines(), want) << c.detail;
    for (const std::string& l : notice_lines()) EXPECT_LE(static_cast<int>(l.size()), kNoticeLineChars) << l;
  }
}

TEST_F(StateNoticeTest, TheBarIsDrawnUntilItsTimeRunsOut) {
  // The buffer starts with a junk value, so a zero proves that the renderer cleared it, even when
  // it returns false for having nothing to show.
  std::vector<uint32_t> px(kNoticeWidth * kNoticeMaxHeight, 0x12345678u);
  EXPECT_FALSE(state_notice_render(px.data(), 100));  // none
  EXPECT_EQ(px[0], 0u);
  for (const bool failure : {false, true}) {
    state_notice_show("State 1 saved", failure ? "why" : nullptr, failure);
    const int height = state_notice_height();
    // 13 rows of frame plus 11 per text line: 24 with the title alone, 35 with one detail line. A
    // null detail adds no line.
    EXPECT_EQ(height, 13 + 11 * (failure ? 2 : 1));
    // The clock starts at the first draw.
    const uint64_t t = 50000;
    ASSERT_TRUE(state_notice_render(px.data(), t));
    EXPECT_EQ(px[0], kHighlight);                                          // outline
    EXPECT_EQ(px[static_cast<size_t>(height - 1) * kNoticeWidth + 100], kHighlight);
    EXPECT_EQ(px[static_cast<size_t>(3) * kNoticeWidth + 200], kPanelTranslucent);  // panel
    EXPECT_EQ(px[static_cast<size_t>(height) * kNoticeWidth + 100], 0u);   // below the notice: clear
    int title_pixels = 0;
    // The title's 13 characters take 8 by 8 pixels each from x 12 and y 8, an area of 832 pixels.
    // Asking for more than 100 lit ones proves text is there without fixing the font's shapes.
    for (int y = 8; y < 16; ++y)
      for (int x = 12; x < 12 + 8 * 13; ++x) title_pixels += px[static_cast<size_t>(y) * kNoticeWidth + x] == kHighlight;
    EXPECT_GT(title_pixels, 100);
    const uint64_t shown = failure ? kNoticeFailureMs : kNoticeDoneMs;
    // The end is exclusive: the last millisecond still draws. The draw that finds the time used up
    // also empties the notice, so no separate call is needed.
    EXPECT_TRUE(state_notice_render(px.data(), t + shown - 1));
    EXPECT_FALSE(state_notice_render(px.data(), t + shown));
    EXPECT_EQ(g_state_notice.lines, 0);
  }
}

}  // namespace
