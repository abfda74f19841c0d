// Stereo PSG core: panning, its own noise rate, clock accounting, mix table rebuilds, file form, state text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound/psg/psg_core.h"

namespace {

// Exercises the stereo core through its own functions: register writes and panning go in, cycles
// are run, and interleaved left and right samples come out. This owner creates and destroys the
// core, and frames() runs and reads in one step, so its result matches the run only if nothing was
// pending before. Volumes and panning act through mix_left and mix_right, tables indexed by which
// channels are high. Several tests inspect those tables directly, including after a load, which
// has to rebuild them.
struct Core {
  PsgStereoCore* c = psg_stereo_create();
  ~Core() { psg_stereo_destroy(c); }
  PsgStereoCore* operator->() { return c; }
  void write(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) psg_stereo_write(c, b);
  }
  std::vector<int16_t> frames(uint32_t n) {
    psg_stereo_run(c, n * kPsgStereoDivider);
    std::vector<int16_t> out(2 * n);
    EXPECT_EQ(psg_stereo_read(c, out.data(), n), n);
    return out;
  }
};

TEST(PsgStereo, PanningRoutesChannels) {
  Core both;
  both.write({0x80, 0x03, 0x90, 0xE4, 0xF1});
  const auto same = both.frames(2000);
  bool sound = false;
  for (size_t i = 0; i < same.size(); i += 2) {
    ASSERT_EQ(same[i], same[i + 1]) << i;
    // Guards against an all-zero result, which would pass the equality check without testing
    // anything.
    sound |= same[i] != 0;
  }
  EXPECT_TRUE(sound);
  EXPECT_EQ(both->mono, 1u);

  Core left;
  left.write({0x80, 0x03, 0x90, 0xE4, 0xF1});
  // The high nibble selects the left side and the low nibble the right, so 0xF0 silences the right
  // only.
  ASSERT_EQ(psg_stereo_set_panning(left.c, 0xF0), 1);
  EXPECT_EQ(left->mono, 0u);
  const auto l = left.frames(2000);
  for (size_t i = 0; i < l.size(); i += 2) {
    ASSERT_EQ(l[i + 1], 0) << i;
    ASSERT_EQ(l[i], same[i]) << i;  // the left side is unchanged
  }

  // Tone 1 right only: tones 0 and 2 and the noise stay off the right side.
  Core split;
  split.write({0x90, 0xB0, 0xD0, 0xF0});
  psg_stereo_set_panning(split.c, 0xD2);  // left: noise, tone 2, tone 0; right: tone 1
  // Only tone 1 reaches the right side. Index 0 has it low and gives -8191; index 2 has its bit
  // set and gives +8191.
  EXPECT_EQ(split->mix_right[0], -8191);
  EXPECT_EQ(split->mix_right[2], 8191);
  // Index 0xD has tone 0, tone 2 and noise high, the three channels routed left, so their levels
  // add up to 24573.
  EXPECT_EQ(split->mix_left[0xD], 3 * 8191);
  // A channel counts if either side carries it: 0xD | 0x2 = 15.
  EXPECT_EQ(split->audible, 15u);
  psg_stereo_set_panning(split.c, 0x00);
  EXPECT_EQ(split->audible, 0u);
}

TEST(PsgStereo, NoiseShiftsOnEveryExpiry) {
  Core core;
  core.write({0xE4});
  std::vector<int> changes;
  uint16_t last = core->regs.lfsr;
  // Single frames show the exact frame of each shift. At noise rate 0 the counter expires every 16
  // frames, and here each expiry shifts, whereas the mono core shifts on every second one.
  for (int f = 1; f <= 100; ++f) {
    psg_stereo_run(core.c, kPsgStereoDivider);
    if (core->regs.lfsr != last) changes.push_back(f);
    last = core->regs.lfsr;
  }
  // $8000 shifts right without feedback for 12 steps, so every expiry is visible.
  EXPECT_EQ(changes, (std::vector<int>{16, 32, 48, 64, 80, 96}));
}

TEST(PsgStereo, ClockAccountingAndFullBuffer) {
  Core core;
  psg_stereo_run(core.c, 15);
  EXPECT_EQ(psg_stereo_available(core.c), 0u);
  EXPECT_EQ(core->head.leftover, 15u);
  psg_stereo_run(core.c, 1);
  EXPECT_EQ(psg_stereo_available(core.c), 1u);
  EXPECT_EQ(core->head.leftover, 0u);
  // One frame is already pending, so of the 9,000 new ones only 8,191 fit. The 3 cycles that make
  // no frame are kept all the same.
  psg_stereo_run(core.c, 16 * 9000 + 3);
  EXPECT_EQ(psg_stereo_available(core.c), 8192u);
  EXPECT_EQ(core->head.leftover, 3u);
  psg_stereo_reset(core.c);
  EXPECT_EQ(core->head.leftover, 3u) << "reset keeps the clock remainder";
  EXPECT_EQ(psg_stereo_available(core.c), 0u);
  psg_core_drop_residual(core.c);
  EXPECT_EQ(core->head.leftover, 0u);
  int16_t out[4];
  EXPECT_EQ(psg_stereo_read(core.c, nullptr, 1), 0u);
  EXPECT_EQ(psg_stereo_read(core.c, out, 0), 0u);
}

TEST(PsgStereo, MixTablesRebuiltOnlyOnChange) {
  Core core;
  // Creating the core may already have built the tables, so the checks count from this value.
  const uint32_t start = core->mix_builds;
  core.write({0x94});
  // The same volume again leaves the tables alone, so the two writes add one build.
  core.write({0x94});
  EXPECT_EQ(core->mix_builds, start + 1);
  core.write({0x04});  // data byte to the latched volume, same value
  EXPECT_EQ(core->mix_builds, start + 1);
  core.write({0x85, 0x12});  // tone period: no rebuild
  EXPECT_EQ(core->mix_builds, start + 1);
  // 0xFF is the panning after reset, so nothing changes; the call still returns 1, which means
  // accepted, not changed.
  EXPECT_EQ(psg_stereo_set_panning(core.c, 0xFF), 1);
  EXPECT_EQ(core->mix_builds, start + 1);
  EXPECT_EQ(psg_stereo_set_panning(core.c, 0x7F), 1);
  EXPECT_EQ(core->mix_builds, start + 2);
  // With the four channels low, tone 0 at attenuation 4 contributes -3261 and the silent others
  // add 0.
  EXPECT_EQ(core->mix_left[0], -3261);
}

std::vector<uint8_t> saved(Core& core) {
  FILE* f = std::tmpfile();
  EXPECT_EQ(psg_stereo_save(core.c, f), 1);
  std::vector<uint8_t> b(static_cast<size_t>(std::ftell(f)));
  std::rewind(f);
  EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
  std::fclose(f);
  return b;
}

int load(Core& core, const std::vector<uint8_t>& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  // The result goes back to the caller unchecked, since tests use this for refused files as well.
  const int ok = psg_stereo_load(core.c, f);
  std::fclose(f);
  return ok;
}

TEST(PsgStereo, FileRoundTripAndRefusals) {
  Core a, b;
  a.write({0x83, 0x02, 0x92, 0xE5, 0xF3});
  psg_stereo_set_panning(a.c, 0xE1);
  // Leaves 777 frames pending and 9 cycles over; the file keeps the 9 cycles but not the frames.
  psg_stereo_run(a.c, 16 * 777 + 9);
  const auto bytes = saved(a);
  ASSERT_EQ(bytes.size(), kPsgStereoFileSize);
  ASSERT_EQ(load(b, bytes), 1);
  EXPECT_EQ(saved(b), bytes);
  EXPECT_EQ(psg_stereo_available(b.c), 0u);
  EXPECT_EQ(std::memcmp(b->mix_left, a->mix_left, sizeof a->mix_left), 0) << "tables rebuilt from the loaded block";
  EXPECT_EQ(std::memcmp(b->mix_right, a->mix_right, sizeof a->mix_right), 0);
  int16_t sink[2 * 1000];
  // Without this read, a would return its old pending frames first, and the comparison with b
  // would be out of step.
  psg_stereo_read(a.c, sink, 1000);
  EXPECT_EQ(b.frames(300), a.frames(300));

  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    int width;
  };
  // The layout has no noise_ff, so noise_o and latch sit one byte earlier than in the mono file,
  // at 34 and 35. The filter holds four values from 40, and the leftover at 56 must stay below 16.
  const Case cases[] = {
      {"tone_p 1024", 0, 1024, 2},
      {"tone_c 0", 12, 0, 4},
      {"tone_o 2", 22, 2, 1},
      {"vol 16", 25, 16, 1},
      {"noise_ctrl 8", 27, 8, 1},
      {"noise_c 1024", 28, 1024, 4},
      {"noise_o 2", 34, 2, 1},
      {"latch 8", 35, 8, 1},
      {"filt_yl 32768", 40, 32768, 4},
      {"filt_xl 32765", 44, 32765, 4},
      {"filt_yr -32769", 48, static_cast<uint32_t>(-32769), 4},
      {"filt_xr -32765", 52, static_cast<uint32_t>(-32765), 4},
      {"leftover 16", 56, 16, 4},
  };
  const auto before = saved(b);
  for (const Case& k : cases) {
    std::vector<uint8_t> bad = bytes;
    // Copies only the field's own width, so neighbouring fields keep valid values and the refusal
    // comes from the one under test.
    std::memcpy(&bad[k.at], &k.value, static_cast<size_t>(k.width));
    EXPECT_EQ(load(b, bad), 0) << k.name;
    EXPECT_EQ(saved(b), before) << k.name;
  }
  // 59 bytes is one short of a complete file.
  EXPECT_EQ(load(b, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 59)), 0);
  EXPECT_EQ(saved(b), before);
  std::vector<uint8_t> any_pan = bytes;
  any_pan[36] = 0x5A;  // the panning byte is not checked
  EXPECT_EQ(load(b, any_pan), 1);
  EXPECT_EQ(b->regs.gg_panning, 0x5A);
}

TEST(PsgStereo, StateText) {
  Core core;
  // The period is 1 * 16 + 5 = 21.
  core.write({0x85, 0x01, 0x93, 0xE6});
  char buf[256];
  const std::string expected =
      "tone0_period=21\ntone1_period=1\ntone2_period=1\ntone0_vol=3\ntone1_vol=15\ntone2_vol=15\nnoise_vol=15\n"
      "noise_ctrl=6\nlfsr=32768\ngg_panning=255\n";
  EXPECT_EQ(psg_stereo_state_text(core.c, buf, sizeof buf), static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(buf), expected);
  // The text would fit but its terminating zero would not. This core then reports 0, where the
  // mono core returns the length of a cut text.
  EXPECT_EQ(psg_stereo_state_text(core.c, buf, static_cast<int>(expected.size())), 0) << "no room for the end";
  EXPECT_EQ(psg_stereo_state_text(core.c, nullptr, 256), 0);
  EXPECT_EQ(psg_stereo_state_text(core.c, buf, -1), 0);
}

}  // namespace
