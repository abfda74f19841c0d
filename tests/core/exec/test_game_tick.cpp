// Guest tick contracts (input repeat, stopping hook, per-tick counters).
#include <gtest/gtest.h>

#include "core/bus/memory_map.h"
#include "core/exec/game_fiber.h"
#include "core/exec/runner_tick.h"
#include "core/frame_clock.h"
#include "support/game_fixture_util.h"

namespace {

class GameTick : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rom = read_file_bytes(TRELVANE_FIXTURE_IDLE_LOOP);
    game_cold_machine(rom);
    glue_force_interp_override(1);
    glue_init_game_fiber(rom.data(), rom.size());
  }
  void TearDown() override {
    glue_destroy_game_fiber();
    glue_force_interp_override(-1);
  }
};

int g_post_calls;
int stop_run(void*) {
  ++g_post_calls;
  return 0;
}

TEST_F(GameTick, InputRepeatsAndTheStoppingHookEndsBeforeTheCounters) {
  InputRecord in{};
  in.pad[0] = 0x0080;  // Start
  in.pad[1] = 0x0011;
  in.six_button[0] = 7;  // any non-zero flag is a six-button pad
  ASSERT_EQ(runner_guest_tick(&in, nullptr, nullptr), 1);
  g_machine.bus.pad_word[0] = 0;
  ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);  // repeats the record
  EXPECT_EQ(g_machine.bus.pad_word[0], 0x0080);
  EXPECT_EQ(g_machine.bus.pad_word[1], 0x0011);
  EXPECT_EQ(g_machine.bus.pad_six_button[0], 1);
  EXPECT_EQ(g_sched.frame_counter, 2u);
  EXPECT_EQ(g_sched.total_cycles, 0u);  // cleared at the end of every tick
  EXPECT_GE(g_sched.slice_cycles, g_sched.event_target);

  const uint32_t frames = g_frame_clock.frame_count;
  const TickHooks stop{nullptr, nullptr, nullptr, stop_run, nullptr, nullptr};
  g_post_calls = 0;
  EXPECT_EQ(runner_guest_tick(nullptr, nullptr, &stop), 0);
  EXPECT_EQ(g_post_calls, 1);
  EXPECT_EQ(g_frame_clock.frame_count, frames + 1);  // the frame ran
  EXPECT_EQ(g_sched.frame_counter, 2u);              // but the tick was not counted
}

TEST_F(GameTick, AudioCountsAreWrittenWhenBothBuffersAreGiven) {
  static int16_t fm[kTickFmFrames * 2], psg[kTickPsgSamples];
  uint64_t fm_n = 99, psg_n = 99;
  TickAudioOut out{fm, kTickFmFrames, &fm_n, psg, kTickPsgSamples, &psg_n};
  ASSERT_EQ(runner_guest_tick(nullptr, &out, nullptr), 1);
  // one tick: 896,040 master cycles = 888 or 889 FM frames (1,008 each, phase carried) and 3,732 PSG samples
  EXPECT_TRUE(fm_n == 888u || fm_n == 889u) << fm_n;
  EXPECT_EQ(psg_n, 3732u);
  uint64_t untouched = 99;
  TickAudioOut half{fm, kTickFmFrames, &untouched, nullptr, 0, nullptr};  // no PSG buffer: own buffers
  ASSERT_EQ(runner_guest_tick(nullptr, &half, nullptr), 1);
  EXPECT_EQ(untouched, 99u);
}

}  // namespace
