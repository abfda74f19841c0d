// FM output stage: gain and filter arithmetic, ring limits, the "fm" section and the save-file block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "sound/fm_stage.h"
#include "sound/fm_stage_core.h"

namespace {

// A held note on channel 1 so the chip state moves while it runs.
void key_on_channel_1() {
  // Register and value pairs: the port 0 write selects the register that the following port 1
  // write fills, so the two must stay together and in this order.
  const uint8_t setup[][2] = {{0xB0, 0x07}, {0xB4, 0xC0}, {0x30, 0x01}, {0x40, 0x00},
                              {0x50, 0x1F}, {0xA4, 0x22}, {0xA0, 0x69}, {0x28, 0xF0}};
  for (const auto& w : setup) {
    fm_write(0, w[0]);
    fm_write(1, w[1]);
  }
}

// The first call, with no buffer, returns the size needed and the second fills it. Nothing may run
// the stage in between, or the two sizes could differ.
std::vector<uint8_t> section() {
  std::vector<uint8_t> b(fm_section_save(nullptr, 0));
  EXPECT_EQ(fm_section_save(b.data(), b.size()), b.size());
  return b;
}

uint32_t rd32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
// Stores low byte first, the order rd32 reads, so that tests can patch single fields of a saved
// section.
void wr32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(FmStageFilter, GainTruncatesTowardZero) {
  const struct {
    int32_t x;
    int16_t g;
  } cases[] = {{-1, 0}, {1, 0}, {256, 195}, {-256, -195}, {1 << 20, 32767}, {-(1 << 20), -32768}};
  // Rounding down would turn -1 into -1 instead of 0 and make the gain uneven around zero. The
  // last two inputs, 2^20 either way, are far past 16 bits after the gain and are clamped.
  for (const auto& c : cases) {
    int32_t x1 = 0, y1 = 0;
    int16_t raw = 0;
    // The raw output is the gained value before filtering, which lets the gain be checked apart
    // from the filter state.
    fm_filter_step(c.x, &x1, &y1, &raw);
    EXPECT_EQ(raw, c.g) << c.x;
  }
}

TEST(FmStageFilter, StepResponseSettlesJustShortAndFullScaleStaysInRange) {
  int32_t x1 = 0, y1 = 0;
  int16_t y = 0, prev = 0;
  for (int i = 0; i < 3000; ++i) {
    y = fm_filter_step(1313, &x1, &y1, nullptr);  // gained 1,000
    // The response to a constant input must rise without ever dropping back.
    ASSERT_GE(y, prev);
    prev = y;
  }
  // The truncating division stalls once a step would rise by less than one unit: 65,536 / (65,536 - 46,568)
  // = 3.46 units short of the input.
  EXPECT_EQ(y, 997);
  x1 = y1 = 0;
  for (int i = 0; i < 200; ++i) {
    const int32_t x = (i & 8) ? INT32_MAX / 4 : INT32_MIN / 4;
    const int16_t v = fm_filter_step(x, &x1, &y1, nullptr);
    ASSERT_TRUE(v >= -32768 && v <= 32767);
  }
}

// A run of frames gives what the step gives frame by frame: inputs inside and past the range where nothing
// saturates, filter states from a restored save outside 16 bits, runs across the stage's chunk size.
TEST(FmStageFilter, RunOfFramesMatchesStepByStep) {
  // Each row aims at one boundary: amplitude near the saturation limit, a peak on a chosen frame,
  // run lengths around 256, or a starting state outside 16 bits.
  const struct {
    const char* name;
    uint32_t n;
    int32_t amplitude;
    int32_t peak;  // put on frames [peak_from, peak_to) when not 0
    uint32_t peak_from, peak_to;
    int32_t x1, y1;
  } cases[] = {
      {"quiet", 700, 33000, 0, 0, 0, 0, 0},
      {"edge of quiet", 300, 43000, 0, 0, 0, 32767, -32768},
      {"loud rise in the second chunk", 513, 20000, 60000, 256, 300, 0, 0},
      {"loud fall", 300, 20000, -(1 << 20), 100, 101, 0, 0},
      {"loud last frame of an odd run", 257, 20000, 1 << 20, 256, 257, 0, 0},
      {"full scale", 257, INT32_MAX / 2, 0, 0, 0, 5, 5},
      {"restored x1", 256, 20000, 0, 0, 0, 1 << 20, 0},
      {"restored y1", 255, 20000, 0, 0, 0, 0, -(1 << 20)},
      {"single frame", 1, 30000, 0, 0, 0, -32767, 32767},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> in(c.n * 2);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < in.size(); ++i) {
      // A fixed seed and wrapping unsigned arithmetic give the same input on every run, so a
      // failure can be repeated.
      seed = seed * 1103515245u + 12345u;
      // The remainder lies in 0 to 2 x amplitude, and subtracting the amplitude centres it: 33000
      // gives values from -33000 to 33000.
      in[i] = static_cast<int32_t>(static_cast<int64_t>(seed >> 8) % (2 * int64_t{c.amplitude} + 1) - c.amplitude);
      // Values go in blocks of 64, and every third block repeats its first value: entries 128 to
      // 191 all equal in[128], on both sides.
      if ((i / 64) % 3 == 2) in[i] = in[i & ~63u];  // stretches of one value: the filter settles
      // Applied last so that the peak also overrides a constant stretch. i / 2 is the frame
      // number, so both sides get it.
      if (c.peak && i / 2 >= c.peak_from && i / 2 < c.peak_to) in[i] = c.peak;
    }
    // The right side starts from a different state than the left wherever the row's values are
    // nonzero, so swapped or shared state would show up.
    int32_t x1[2] = {c.x1, -c.x1}, y1[2] = {c.y1, c.y1 / 2};
    // The run updates its state in place, so the step-by-step reference needs its own copy taken
    // beforehand.
    int32_t ex1[2] = {x1[0], x1[1]}, ey1[2] = {y1[0], y1[1]};
    std::vector<int16_t> out(c.n * 2), raw(c.n * 2), eout(c.n * 2), eraw(c.n * 2);
    fm_filter_run(in.data(), c.n, x1, y1, out.data(), raw.data());
    // Samples are interleaved: even entries use the left state, odd entries the right.
    for (uint32_t i = 0; i < c.n * 2; ++i) eout[i] = fm_filter_step(in[i], &ex1[i & 1], &ey1[i & 1], &eraw[i]);
    EXPECT_EQ(out, eout) << c.name;
    EXPECT_EQ(raw, eraw) << c.name;
    // The state left behind must match too, since the next run carries on from it.
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(x1[s], ex1[s]) << c.name;
      EXPECT_EQ(y1[s], ey1[s]) << c.name;
    }
  }
}

TEST(FmStage, GenerationStopsWhenTheRingsAreFull) {
  fm_init();
  // Asking for more than the rings hold stops at 8192 frames; the excess is not generated, and a
  // further request adds nothing until frames are taken.
  fm_generate(10000);
  EXPECT_EQ(fm_pending(), 8192u);
  fm_generate(5);
  EXPECT_EQ(fm_pending(), 8192u);
  std::vector<int16_t> out(8192 * 2);
  // The request is larger than the buffer, but the take is limited to the 8192 pending frames,
  // which is what the buffer holds.
  EXPECT_EQ(fm_take(out.data(), nullptr, 10000), 8192u);
  EXPECT_EQ(fm_pending(), 0u);
  EXPECT_EQ(g_fm_stage.ring_count, 0u);
}

TEST(FmStage, AdvanceKeepsThePhaseBelowOneSample) {
  fm_init();
  // One FM sample takes 1008 cycles, so 1007 produce nothing and one more completes the first
  // sample.
  fm_advance(1007);
  EXPECT_EQ(fm_pending(), 0u);
  fm_advance(1);
  EXPECT_EQ(fm_pending(), 1u);
  // 3 x 1008 + 500 cycles add three samples, making four, and the 500 left over stay in the phase.
  fm_advance(1008 * 3 + 500);
  EXPECT_EQ(fm_pending(), 4u);
  EXPECT_EQ(g_fm_stage.fm_phase, 500u);
}

TEST(FmStage, KeyedChannelIsAudible) {
  fm_init();
  key_on_channel_1();
  fm_generate(2000);
  std::vector<int16_t> out(2000 * 2);
  ASSERT_EQ(fm_take(out.data(), nullptr, 2000), 2000u);
  int peak = 0;
  // Widening to int first keeps the magnitude of -32768 representable.
  for (int16_t v : out) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 500);
}

TEST(FmStageSection, RoundTripRestoresChipPhaseFiltersAndPendingFrames) {
  fm_init();
  key_on_channel_1();
  // Gives 300 frames and leaves a phase of 77, so a phase that is lost in the section would be
  // noticed.
  fm_advance(1008 * 300 + 77);
  std::vector<int16_t> taken(100 * 2);
  fm_take(taken.data(), nullptr, 100);  // 200 frames stay pending
  const std::vector<uint8_t> a = section();
  const uint32_t n = rd32(a, 0);
  // Layout: a length word, n bytes of chip state, 44 more fixed bytes, the last 4 of them the
  // pending count, then 16 bytes per pending frame.
  EXPECT_EQ(a.size(), n + 48 + 16 * 200u);
  EXPECT_EQ(rd32(a, 4 + n), 77u);
  const uint64_t hash = fm_state_hash();
  // The reference is taken from the original stage after the save: first the 200 pending frames,
  // then 64 newly generated ones, which depend on the chip state as well.
  std::vector<int16_t> expect(200 * 2);
  ASSERT_EQ(fm_take(expect.data(), nullptr, 200), 200u);
  std::vector<int16_t> expect_next(64 * 2);
  fm_generate(64);
  fm_take(expect_next.data(), nullptr, 64);

  fm_init();  // something else entirely
  fm_generate(10);
  ASSERT_TRUE(fm_section_load(a.data(), a.size()));
  // Saving again right after the load must give the same bytes, which covers fields that the
  // output alone might not reveal.
  EXPECT_EQ(section(), a);
  EXPECT_EQ(fm_state_hash(), hash);
  std::vector<int16_t> got(200 * 2);
  ASSERT_EQ(fm_take(got.data(), nullptr, 1000), 200u);
  EXPECT_EQ(got, expect);
  std::vector<int16_t> next(64 * 2);
  fm_generate(64);
  fm_take(next.data(), nullptr, 64);
  EXPECT_EQ(next, expect_next);  // the chip continues exactly where it was saved
}

TEST(FmStageSection, MalformedSectionsAreRefusedAndChangeNothing) {
  fm_init();
  key_on_channel_1();
  fm_advance(1008 * 20);
  const std::vector<uint8_t> good = section();
  const uint32_t n = rd32(good, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"three bytes", {1, 2, 3}});
  cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  cases.push_back({"one byte long", good});
  cases.back().bytes.push_back(0);
  cases.push_back({"chip over 1 MiB", good});
  // One above the limit, written into the leading length word.
  wr32(cases.back().bytes, 0, kFmChipBytesMax + 1);
  cases.push_back({"mask above 127", good});
  // The mask sits 20 bytes after the phase; 128 is the first value above the permitted 127.
  wr32(cases.back().bytes, 4 + n + 20, 128);
  cases.push_back({"too many pending", good});
  // The pending count, at 44 + n, may not exceed the 8192 frames of the rings.
  wr32(cases.back().bytes, 44 + n, 8193);
  cases.push_back({"pending disagrees with size", good});
  // The section holds 20 pending frames, so a count of 1 no longer fits its length.
  wr32(cases.back().bytes, 44 + n, 1);
  for (const Case& c : cases) {
    const uint64_t before = fm_state_hash();
    EXPECT_FALSE(fm_section_load(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_EQ(fm_state_hash(), before) << c.name;
    // The full section is compared besides the hash because it also carries the pending frames.
    EXPECT_EQ(section(), good) << c.name;
  }
  // The phase is not checked in a section.
  std::vector<uint8_t> phase = good;
  // 1008 is a whole sample, which fm_advance would never leave as phase. The save-file block, in
  // contrast, refuses the same value.
  wr32(phase, 4 + n, 1008);
  EXPECT_TRUE(fm_section_load(phase.data(), phase.size()));
}

TEST(FmStageFile, BlockRoundTripAndRefusals) {
  fm_init();
  key_on_channel_1();
  fm_advance(1008 * 50 + 3);
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(fm_state_write(f));
  const uint64_t hash = fm_state_hash();
  std::rewind(f);
  std::vector<uint8_t> bytes(static_cast<size_t>(60000));
  // The buffer is larger than the block, so the number of bytes read gives the block's true
  // length.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  const uint32_t n = rd32(bytes, 0);
  // The block is the section without its pending part: length word, n chip bytes and 40 bytes of
  // phase, filters and mask. Pending frames are not kept, so none exist after a read.
  ASSERT_EQ(bytes.size(), n + 4 + 40u);

  // Puts the bytes through a temporary file and rewinds it, because the stage reads from the
  // current file position.
  auto read_back = [](const std::vector<uint8_t>& b) {
    std::FILE* t = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), t);
    std::rewind(t);
    const bool ok = fm_state_read(t);
    std::fclose(t);
    return ok;
  };
  fm_init();
  ASSERT_TRUE(read_back(bytes));
  EXPECT_EQ(fm_state_hash(), hash);
  EXPECT_EQ(fm_pending(), 0u);

  std::vector<uint8_t> bad_phase = bytes;
  wr32(bad_phase, 4 + n, 1008);
  std::vector<uint8_t> bad_mask = bytes;
  wr32(bad_mask, 4 + n + 20, 200);
  std::vector<uint8_t> short_block(bytes.begin(), bytes.end() - 1);
  for (const std::vector<uint8_t>* b : {&bad_phase, &bad_mask, &short_block}) {
    // Moves the stage on before each refusal, so that a partly applied block would differ from the
    // current state and change the hash.
    fm_advance(1008 * 7);
    const uint64_t before = fm_state_hash();
    EXPECT_FALSE(read_back(*b));
    EXPECT_EQ(fm_state_hash(), before);
  }
}

TEST(FmStageFile, MaskedFilterStateIsZeroAfterResetAndTheFullStateAfterAChunk) {
  fm_init();
  std::vector<uint8_t> a = section();
  uint32_t n = rd32(a, 0);
  // The four masked filter words start at 28 + n, after the phase, the four full filter words from
  // 8 + n and the mask.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rd32(a, 28 + n + 4 * i), 0u);
  key_on_channel_1();
  fm_generate(64);
  std::vector<int16_t> sink(64 * 2);
  fm_take(sink.data(), nullptr, 64);
  a = section();
  n = rd32(a, 0);
  EXPECT_NE(rd32(a, 8 + n) | rd32(a, 12 + n), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rd32(a, 28 + n + 4 * i), rd32(a, 8 + n + 4 * i));
}

TEST(FmStage, ResetKeepsTheDacEnabledWithItsLastValue) {
  fm_init();
  fm_write(0, 0x2B);
  fm_write(1, 0x80);
  fm_write(0, 0x2A);
  fm_write(1, 0xF0);
  // This second init is the one under test: it must leave the DAC writes above in force.
  fm_init();
  fm_generate(8);
  std::vector<int16_t> out(8 * 2);
  fm_take(out.data(), nullptr, 8);
  // An enabled DAC at $F0 drives the output well away from zero.
  EXPECT_GT(out[14], 1000);
}

TEST(FmStageSplit, FullMixMatchesTheChipAndMaskedChannelsLeaveOnlyTheLadder) {
  fm_init();
  key_on_channel_1();
  fm_generate(100);
  std::vector<uint8_t> chip;
  // The three generations below must start from the same chip state, so it is saved here and
  // restored before the second and the third.
  fmcore_save(chip);
  std::vector<int32_t> ref(300 * 2), full(300 * 2), masked(300 * 2);
  fmcore_generate(ref.data(), 300);
  fmcore_restore(chip.data(), chip.size());
  fmcore_generate_split(full.data(), masked.data(), 300, 127);
  EXPECT_EQ(full, ref);
  EXPECT_EQ(masked, ref);
  fmcore_restore(chip.data(), chip.size());
  // Mask 0 silences the masked output alone; the full mix from the same call must not change.
  fmcore_generate_split(full.data(), masked.data(), 300, 0);
  EXPECT_EQ(full, ref);
  // The expected constant is 196,608 / 390 = 504 in integer arithmetic.
  for (int32_t v : masked) ASSERT_EQ(v, 6 * 4 * 8192 / 390);  // six silent channels at +4 each
}

}  // namespace
