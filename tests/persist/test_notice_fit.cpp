// The notices over the game fit their window: every kind raised at once (the user folder, battery saves failed and
// off, saves and loads failed, a window scale the display cannot hold, a save done) with paths and names of 250
// characters, drawn on renderers of window scale 1, 2 and 3 (and above the hold-to-load bar), show each box whole
// inside the window and in its lower half, every line of text inside its box, the reason and next step of each
// notice among its lines, and every notice in its turn.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host.h"
#include "persist/state_browser.h"

namespace {

constexpr uint32_t kOutline = 0xFFF6C66B;  // the boxes' outline and title colour
constexpr uint32_t kText = 0xFFF2F1EA;     // the detail's colour

struct Raised {
  const char* title;
  std::string detail;
  bool failure;
  std::string ending;  // the reason and next step: the end of the detail, which must show whole
};

std::vector<Raised> every_notice() {
  const std::string folder = "/home/" + std::string(224, 'p') + "/my data/trelvane/";
  const std::string srm = std::string(251, 'a') + ".srm";
  return {
      {"User folder cannot be written", folder + ": Permission denied. Saves will fail.", true,
       "/trelvane/: Permission denied. Saves will fail."},
      {"Battery save failed", srm + ": No space left on device; previous save kept", true,
       ".srm: No space left on device; previous save kept"},
      {"Battery saves off", "The ROM's name is too long for a battery file: 256 characters, at most 255.", true,
       "The ROM's name is too long for a battery file: 256 characters, at most 255."},
      {"Battery saves off", srm + ": no copy of the earlier file could be kept, so it is not replaced.", true,
       ".srm: no copy of the earlier file could be kept, so it is not replaced."},
      {"Save failed: state 3", "native_save_3.bin: the game cannot be continued from here: a bus wait is pending",
       true, "native_save_3.bin: the game cannot be continued from here: a bus wait is pending"},
      {"Load failed: state 4",
       "native_save_4.bin: the game could not go on from it: the program ran past the end of the image (PC $0A1B2C)",
       true, "native_save_4.bin: the game could not go on from it: the program ran past the end of the image (PC "
             "$0A1B2C)"},
      {"Window scale 5 does not fit", "The display's 1920x1080 holds scale 4 (1280x896); using it.", true,
       "The display's 1920x1080 holds scale 4 (1280x896); using it."},
      {"State 2 saved", "", false, ""},
  };
}

std::string without_blanks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

TEST(NoticeFit, LinesHoldTheReasonAndNextStepOfEveryNotice) {
  for (const Raised& r : every_notice()) {
    state_notice_clear();
    state_notice_show(r.title, r.detail.c_str(), r.failure);
    ASSERT_EQ(g_state_notices.count, 1);
    const StateNotice& n = g_state_notices.items[0];
    EXPECT_LE(n.lines, kNoticeMaxLines);
    std::string shown;
    for (int j = 1; j < n.lines; ++j) shown += n.text[j];
    const std::string ending = without_blanks(r.ending);
    ASSERT_GE(without_blanks(shown).size(), ending.size()) << shown;
    EXPECT_EQ(without_blanks(shown).substr(without_blanks(shown).size() - ending.size()), ending) << shown;
    if (r.detail.size() > 100) {
      EXPECT_EQ(shown.substr(0, 6), r.detail.substr(0, 6)) << "its start kept";
    }
  }
  state_notice_clear();
}

// The boxes and detail rows down a picture: a box is a pair of outline runs in the column just inside the boxes'
// left border.
struct Seen {
  std::vector<std::pair<int, int>> boxes;  // first and last row
  std::vector<int> text_rows;              // rows with detail text
};
Seen look(const SDL_Surface* s, int scale) {
  const auto px = [s](int x, int y) { return static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] | 0xFF000000u; };
  Seen seen;
  std::vector<int> edges;
  const int column = (8 + 3) * scale;
  for (int y = 0; y < s->h; ++y) {
    if (px(column, y) == kOutline && (y == 0 || px(column, y - 1) != kOutline)) edges.push_back(y);
    for (int x = 0; x < s->w; ++x)
      if (px(x, y) == kText) {
        seen.text_rows.push_back(y);
        break;
      }
  }
  for (size_t i = 0; i + 1 < edges.size(); i += 2) seen.boxes.emplace_back(edges[i], edges[i + 1] + scale - 1);
  EXPECT_EQ(edges.size() % 2, 0u) << "a box without its foot";
  return seen;
}

TEST(NoticeFit, EveryNoticeUpAtOnceIsWholeInTheLowerHalfOfTheWindow) {
  const struct {
    int scale;
    bool hold_bar;
  } kCases[] = {{1, false}, {2, false}, {3, false}, {2, true}, {1, true}};
  const std::vector<Raised> raised = every_notice();
  for (const auto& c : kCases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale) + (c.hold_bar ? ", above the hold bar" : ""));
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 320 * c.scale, 224 * c.scale, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(r, nullptr);
    SDL_RenderSetLogicalSize(r, 320, 224);
    g_hold_to_load = HoldToLoad{};
    if (c.hold_bar) g_hold_to_load = HoldToLoad{1, 2, 3, 0, SDLK_F3};
    state_notice_clear();
    for (const Raised& n : raised) state_notice_show(n.title, n.detail.c_str(), n.failure);
    const int count = g_state_notices.count;
    EXPECT_EQ(count, static_cast<int>(raised.size()));
    int drawn = 0;
    for (int turn = 1; turn <= 8 && g_state_notices.count > 0; ++turn) {
      SCOPED_TRACE("turn " + std::to_string(turn));
      SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
      SDL_RenderClear(r);
      state_notice_draw(r);
      SDL_RenderPresent(r);
      const Seen seen = look(surface, c.scale);
      ASSERT_FALSE(seen.boxes.empty());
      drawn += static_cast<int>(seen.boxes.size());
      const int top = c.hold_bar ? 0 : surface->h / 2;
      for (const auto& [first, last] : seen.boxes) {
        EXPECT_GE(first, top);
        EXPECT_LT(last, surface->h - 8 * c.scale) << "off the window's foot";
      }
      for (int y : seen.text_rows)
        EXPECT_TRUE(std::any_of(seen.boxes.begin(), seen.boxes.end(),
                                [y](const std::pair<int, int>& b) { return y > b.first && y < b.second; }))
            << "text outside its box at row " << y;
      // Their time over, the next ones take their place.
      state_notice_render(std::vector<uint32_t>(kNoticeWidth * kNoticeStackMaxHeight).data(),
                          SDL_GetTicks64() + static_cast<uint64_t>(turn) * 2 * kNoticeFailureMs);
    }
    EXPECT_EQ(g_state_notices.count, 0);
    EXPECT_EQ(drawn, count) << "every notice drawn in its turn";
    state_hold_overlay_reset();
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
  }
  g_hold_to_load = HoldToLoad{};
  state_notice_clear();
}

}  // namespace
