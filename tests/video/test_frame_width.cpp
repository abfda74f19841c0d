// The width of a finished frame when the cartridge switches between 40- and 32-cell modes: the width its active
// lines were drawn at, not the one the registers hold after the frame.
#include <gtest/gtest.h>

#include <vector>

#include "support/game_fixture_util.h"
#include "video/video.h"

namespace {

// The frame sink, noting the width of every line it is given.
struct LineWidths {
  uint32_t lines = 0;
  uint32_t first = 0, last = 0;
  bool mixed = false;
  void note(uint32_t count) {
    if (lines++ == 0) first = count;
    mixed = mixed || count != first;
    last = count;
  }
};
LineWidths g_widths;

void noting_argb(void* user, uint32_t line, const uint32_t* argb, uint32_t count) {
  g_widths.note(count);
  present_sink_line_argb(user, line, argb, count);
}
void noting_indexed(void* user, uint32_t line, const uint8_t* indices, uint32_t count, const uint32_t* palette) {
  g_widths.note(count);
  present_sink_line_indexed(user, line, indices, count, palette);
}

TEST(FrameWidth, TheFrameThatShowsAWidthSwitchKeepsTheWidthItWasDrawnAt) {
  const std::vector<uint8_t> rom = game_start(TRELVANE_CART, 0);
  ASSERT_FALSE(rom.empty()) << "test cartridge missing";
  VdpLineSink sink{nullptr, noting_argb, noting_indexed, present_sink_accepts_indexed};
  const TickHooks hooks{nullptr, vdp_output_forward, &sink, nullptr, nullptr, nullptr};
  // The cartridge runs 64 frames per phase; phase 4 (frames 256-319) is its 32-cell one.
  int switches_seen = 0, drawn_switches = 0;
  uint32_t previous_width = 0;
  for (uint32_t frame = 0; frame < 330; ++frame) {
    g_widths = LineWidths{};
    ASSERT_EQ(runner_guest_tick(nullptr, nullptr, &hooks), 1) << "frame " << frame;
    present_update_visible_size(g_machine.vdp);
    ASSERT_GT(g_widths.lines, 0u) << "frame " << frame;
    // Start-up sets the mode while lines run; from the main loop on every frame has one width.
    if (frame >= 5) {
      ASSERT_FALSE(g_widths.mixed) << "frame " << frame << " changes width between lines";
    }
    // The registers after the frame may already hold the next frame's width; the frame keeps its own.
    if (vdp_width(g_machine.vdp) != g_widths.last) ++switches_seen;
    EXPECT_EQ(g_frame.width, static_cast<int32_t>(g_widths.last)) << "frame " << frame;
    if (frame >= 5 && previous_width != g_widths.last) ++drawn_switches;
    previous_width = g_widths.last;
  }
  // Both switches (to 32 and back to 40 cells) were written after the last active line of a frame.
  EXPECT_EQ(drawn_switches, 2);
  EXPECT_EQ(switches_seen, 2);
  game_stop();
}

}  // namespace
