// Rewinding the cartridge N frames and playing the same input again gives the same frame log, picture hashes
// and sound as the first time, in several phases of the cartridge, on the translated and the interpreted path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "persist/rewind.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"
#include "video/video.h"

namespace {

struct TickRecord {
  std::string frame_log;
  uint64_t picture;
  uint64_t sound;
};

uint64_t fnv(const void* data, size_t length, uint64_t h = 0xcbf29ce484222325ull) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// Input that changes with the tick: pad 1 walks through its buttons, pad 2 is a six-button pad.
InputRecord input_for(uint64_t tick) {
  InputRecord in{};
  in.pad[0] = static_cast<uint16_t>(1u << (tick / 7 % 8));
  in.pad[1] = static_cast<uint16_t>(tick % 13 == 0 ? 0x100 : 0);
  in.six_button[1] = 1;
  in.connected = 3;
  return in;
}

class RewindReplay : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    rom_ = game_start(TRELVANE_CART, GetParam());
    ASSERT_FALSE(rom_.empty());
    dir_ = make_temp_dir();
    log_path_ = dir_ + "/frames.log";
    log_ = std::fopen(log_path_.c_str(), "w+");
    ASSERT_NE(log_, nullptr);
    runner_set_frame_log(log_);
    rewind_setup(RewindConfig{true, 60, 6});
  }
  void TearDown() override {
    rewind_shutdown();
    runner_set_frame_log(nullptr);
    std::fclose(log_);
    std::filesystem::remove_all(dir_);
    game_stop();
  }

  // One tick as the frame loop runs it (picture into the frame buffer, sound into the loop's buffers), then
  // the presented frame handed to rewind.
  TickRecord tick() {
    static const TickHooks hooks{runner_pre_tick_hook, vdp_output_forward, &g_frame_sink, nullptr, nullptr,
                                 &g_present_hd_hooks};
    static int16_t fm[kTickFmFrames * 2], psg[kTickPsgSamples];
    uint64_t fm_count = 0, psg_count = 0;
    TickAudioOut audio{fm, kTickFmFrames, &fm_count, psg, kTickPsgSamples, &psg_count};
    const uint64_t n = g_runner_tick_counter;
    const InputRecord in = input_for(n);
    EXPECT_EQ(runner_guest_tick(&in, &audio, &hooks), 1);
    present_update_visible_size(g_machine.vdp);
    std::rewind(log_);
    EXPECT_EQ(ftruncate(fileno(log_), 0), 0);
    runner_frame_log_line(static_cast<uint32_t>(n));
    std::fflush(log_);
    TickRecord r{read_file_text(log_path_), present_frame_hash(), fnv(psg, psg_count * 2, fnv(fm, fm_count * 4))};
    rewind_capture(g_frame.pixels, g_frame.width, g_frame.stride, g_frame.height);
    return r;
  }

  std::vector<uint8_t> rom_;
  std::string dir_, log_path_;
  std::FILE* log_ = nullptr;
};

TEST_P(RewindReplay, SameInputAfterARewindGivesTheSameFrames) {
  std::map<uint64_t, TickRecord> first;
  uint64_t sounding = 0;
  // Checkpoints in phase 2 (line scroll), 4 (H32 with a window) and 7 (CPU-heavy), 5 to 40 snapshots back.
  const struct {
    uint64_t at;
    int32_t back;
  } checkpoints[] = {{150, 5}, {300, 39}, {480, 12}};
  for (const auto& c : checkpoints) {
    while (g_runner_tick_counter < c.at) {
      const uint64_t n = g_runner_tick_counter;
      first[n] = tick();
      if (first[n].sound != fnv(nullptr, 0)) ++sounding;
    }
    ASSERT_GT(g_rewind.count, c.back);
    ASSERT_TRUE(rewind_restore_entry(c.back));
    const uint64_t from = g_runner_tick_counter;
    ASSERT_LE(from, c.at - static_cast<uint64_t>(c.back) * 6);
    while (g_runner_tick_counter < c.at) {
      const uint64_t n = g_runner_tick_counter;
      const TickRecord again = tick();
      ASSERT_EQ(again.frame_log, first[n].frame_log) << "tick " << n << " after rewinding to " << from;
      ASSERT_EQ(again.picture, first[n].picture) << "tick " << n;
      ASSERT_EQ(again.sound, first[n].sound) << "tick " << n;
    }
  }
  EXPECT_GT(sounding, 400u);  // the sound was playing
  EXPECT_NE(first[150].picture, first[300].picture);
}

INSTANTIATE_TEST_SUITE_P(Paths, RewindReplay, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Interpreted" : "Translated"; });

}  // namespace
