// Mono PSG core: tone and noise timing, levels, write protocol, silent fast path, masks, saved forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound/psg/psg_core.h"

namespace {

// Drives the mono core directly and compares its samples, registers and saved forms with values
// worked out by hand or with a second core. Tests write register bytes, run a number of master
// cycles, then read the pending samples or look at the fields. Cycles that do not fill a sample
// wait in head.leftover, and finished samples wait in a buffer of 8,192 until a read consumes
// them. Many tests therefore run whole multiples of this constant and drain the buffer between
// runs. The save and load tests share two prepared states, busy_state and masked_state.
constexpr uint64_t kCycles = kPsgMonoDivider;  // master cycles per sample

// Owns one core for the length of a test. Helpers take it by reference, because a copy would
// destroy the same core twice.
struct Core {
  PsgMonoCore* c = psg_mono_create();
  ~Core() { psg_mono_destroy(c); }
  PsgMonoCore* operator->() { return c; }
  void write(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) psg_mono_write(c, b);
  }
  // Runs n samples and reads them back: raw (unfiltered) and filtered.
  std::vector<int16_t> samples(uint32_t n, std::vector<int16_t>* filtered = nullptr) {
    // Reads return the oldest samples first, so the buffer should be empty on entry for the result
    // to be the samples of this run. More than 8,192 at once would not fit and would fail the
    // count check.
    psg_mono_run(c, n * kCycles);
    std::vector<int16_t> raw(n), filt(n);
    EXPECT_EQ(psg_mono_read_pair(c, filt.data(), raw.data(), n), n);
    if (filtered) *filtered = filt;
    return raw;
  }
  std::vector<uint8_t> section() {
    // The call without a buffer only reports the size needed; the second call must then fill
    // exactly that many bytes.
    std::vector<uint8_t> b(psg_mono_serialize(c, nullptr, 0));
    EXPECT_EQ(psg_mono_serialize(c, b.data(), b.size()), b.size());
    return b;
  }
};

// Sample indexes at which the raw output changes sign.
std::vector<uint32_t> edges(const std::vector<int16_t>& s) {
  std::vector<uint32_t> e;
  // Zero counts as low, so silence after a positive sample is an edge, while silence after a
  // negative one is not.
  for (uint32_t i = 1; i < s.size(); ++i)
    if ((s[i] > 0) != (s[i - 1] > 0)) e.push_back(i);
  return e;
}

TEST(PsgMono, TonePeriodsFromRegisterWrites) {
  struct Case {
    const char* name;
    std::vector<uint8_t> writes;
    uint32_t period;
  };
  // The latch byte sets the low four bits and a data byte the upper six: 0x80, 0x0F gives 15 * 16
  // + 0 = 240, and 0x8F, 0x3F gives 63 * 16 + 15 = 1023. The last byte in each row opens that
  // channel's volume; the other channels stay at the silent reset level.
  const std::vector<Case> cases = {
      {"latch low 0, data $0F", {0x80, 0x0F, 0x90}, 240}, {"period 0 acts as 1", {0x80, 0x00, 0x90}, 1},
      {"period 1023", {0x8F, 0x3F, 0x90}, 1023},          {"low nibble only", {0x85, 0x90}, 5},
      {"tone 2 period 3", {0xC3, 0x00, 0xD0}, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Core core;
    for (uint8_t b : k.writes) psg_mono_write(core.c, b);
    // This length holds at least four flips. With period 5 it is 22 samples, and the sign changes
    // at 5, 10, 15 and 20.
    const auto s = core.samples(k.period * 4 + 2);
    // The reset counter expires at once; after that the output flips every period.
    EXPECT_EQ(s[0], 8191);
    const auto e = edges(s);
    ASSERT_GE(e.size(), 3u);
    for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i], k.period * (i + 1));
    for (int16_t v : s) EXPECT_EQ(v < 0 ? -v : v, 8191);
  }
}

TEST(PsgMono, AttenuationLevels) {
  // 2 dB steps; 15 is silent.
  const int expected[16] = {8191, 6506, 5168, 4105, 3261, 2590, 2057, 1634, 1298, 1031, 819, 650, 516, 410, 326, 0};
  for (uint8_t att = 0; att < 16; ++att) {
    Core core;
    // The data byte 0x10 gives 16 * 16 = 256, so sample 0 is in the high half and sample 256 is
    // the first of the low half.
    core.write({0x80, 0x10, static_cast<uint8_t>(0x90 | att)});  // tone 0 period 256
    const auto s = core.samples(300);
    EXPECT_EQ(s[0], expected[att]) << int(att);
    EXPECT_EQ(s[256], -expected[att]) << int(att);
  }
  // All four channels at full level add up without overflow.
  Core all;
  // The tones keep their reset period of 1 and flip on each sample, while the periodic noise moves
  // more slowly, so within 4,000 samples the four are high together. The sum 4 * 8191 = 32764
  // still fits in 16 bits.
  all.write({0x90, 0xB0, 0xD0, 0xF0, 0xE3});
  int16_t top = 0;
  for (int16_t v : all.samples(4000)) top = std::max<int16_t>(top, v);
  EXPECT_EQ(top, 4 * 8191);
}

TEST(PsgMono, LatchAndDataBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> writes;
    uint16_t tone_p[3];
    uint8_t vol[4];
    uint8_t noise_ctrl;
    // The latch holds bits 4 to 6 of the last latch byte: twice the channel number, plus 1 for
    // volume. 0xB4 therefore leaves 3, and 0xF2 leaves 7.
    uint8_t latch;
  };
  // Tracing tone 1: 0xA7 sets the low nibble to 7, 0x12 adds 0x12 * 16 to make 0x127, a later 0xA3
  // changes only the nibble to give 0x123, and 0x3F instead changes only the upper bits to give
  // 0x3F7.
  const std::vector<Case> cases = {
      {"tone 1 low then high", {0xA7, 0x12}, {1, 0x127, 1}, {15, 15, 15, 15}, 0, 2},
      {"latch keeps high bits", {0xA7, 0x12, 0xA3}, {1, 0x123, 1}, {15, 15, 15, 15}, 0, 2},
      {"data keeps low bits", {0xA7, 0x12, 0x3F}, {1, 0x3F7, 1}, {15, 15, 15, 15}, 0, 2},
      {"data after volume latch", {0xB4, 0x09}, {1, 1, 1}, {15, 9, 15, 15}, 0, 3},
      {"noise volume", {0xF2}, {1, 1, 1}, {15, 15, 15, 2}, 0, 7},
      {"noise control latch", {0xE5}, {1, 1, 1}, {15, 15, 15, 15}, 5, 6},
      {"data after noise latch", {0xE5, 0x02}, {1, 1, 1}, {15, 15, 15, 15}, 2, 6},
      {"data bits 7-6 ignored for tone", {0xC0, 0x7F}, {1, 1, 0x3F0}, {15, 15, 15, 15}, 0, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Core core;
    for (uint8_t b : k.writes) psg_mono_write(core.c, b);
    const PsgMonoRegs& r = core->regs;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r.tone_p[j], k.tone_p[j]) << j;
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r.vol[j], k.vol[j]) << j;
    EXPECT_EQ(r.noise_ctrl, k.noise_ctrl);
    EXPECT_EQ(r.latch, k.latch);
    // No write moves a counter or a flip-flop.
    EXPECT_EQ(r.tone_c[0], 1);
    EXPECT_EQ(r.noise_c, 16);
    EXPECT_EQ(r.noise_ff, 0);
  }
}

TEST(PsgMono, NoiseControlWriteRestartsShiftRegister) {
  Core core;
  core.write({0xE4, 0xF0});
  core.samples(500);
  // The register must have moved away from its seed, or the restart checked next could not be told
  // from no effect.
  ASSERT_NE(core->regs.lfsr, 0x8000);
  core.write({0xE4});  // same value
  EXPECT_EQ(core->regs.lfsr, 0x8000);
  core.samples(500);
  // The latch still points at noise control from the 0xE4 before, so this byte writes the value 4
  // again by the other route.
  core.write({0x04});  // data byte after the noise latch
  EXPECT_EQ(core->regs.lfsr, 0x8000);
}

// Noise at rate 0 expires every 16 samples and shifts on every second expiry; the output bit per shift.
std::string noise_bits(uint8_t ctrl, int shifts) {
  Core core;
  core.write({static_cast<uint8_t>(0xE0 | ctrl), 0xF0});
  // The noise counter starts at 16, so the first expiry falls on sample index 15 and causes the
  // first shift. Bit k then covers 32 samples from index 15 + 32 * k; bit 1 starts at 47. Up to
  // 255 shifts fit in one buffer of samples.
  const auto s = core.samples(15 + 32 * shifts);
  std::string bits;
  for (int i = 0; i < 15; ++i) EXPECT_EQ(s[i], -8191);
  for (int k = 0; k < shifts; ++k) {
    const int16_t v = s[15 + 32 * k];
    for (int i = 1; i < 32; ++i) EXPECT_EQ(s[15 + 32 * k + i], v) << "shift held for 32 samples";
    bits += v > 0 ? '1' : '0';
  }
  return bits;
}

TEST(PsgMono, NoiseSequences) {
  // Periodic: the seed bit rotates out once every 16 shifts.
  EXPECT_EQ(noise_bits(0, 40), "0000000000000010000000000000001000000000");
  // White: taps on bits 0 and 3, seed $8000.
  EXPECT_EQ(noise_bits(4, 40), "0000000000000010000000000001001000000000");
}

TEST(PsgMono, WhiteNoiseJumpMatchesStepping) {
  Core core;
  // The fixed value anchors the result; the loop below only shows that one jump of n steps equals
  // n jumps of one step, which a mistake common to both would still satisfy.
  EXPECT_EQ(psg_mono_lfsr_advance(core.c, 0x8000, 1000), 0x892C);
  for (uint32_t steps : {16u, 17u, 255u, 4096u, 8191u, 20000u}) {
    uint16_t v = 0x8000;
    for (uint32_t i = 0; i < steps; ++i) v = psg_mono_lfsr_advance(core.c, v, 1);
    EXPECT_EQ(psg_mono_lfsr_advance(core.c, 0x8000, steps), v) << steps;
  }
}

// With every level off, counters and noise move in closed form; they must land where per-sample stepping does.
TEST(PsgMono, SilentPathMatchesStepping) {
  struct Case {
    // Setups hold no volume bytes, because a level other than 15 would take the silent core off
    // the path under test.
    std::vector<uint8_t> setup;
    std::vector<uint32_t> runs;  // samples per run call
  };
  const std::vector<Case> cases = {
      {{0x83, 0x01, 0xA0, 0xCF, 0x3F, 0xE0}, {1, 2, 777, 3000}},
      {{0x85, 0xA9, 0x02, 0xC1, 0xE4}, {8192}},
      {{0x85, 0xC0, 0x00, 0xE7}, {5000, 3192}},  // white noise at tone 2's rate 1: long shift runs
      {{0xC7, 0x05, 0xE3}, {64, 63, 65, 1000}},
      {{0xE6}, {31, 33, 4000}},
      {{0xE1}, {1, 1, 1, 16, 17, 2048}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // The two cores receive the same setup and differ only in tone 0's volume. Volume has no part
    // in counters, flip-flops or the shift register, so these must agree after each run. The latch
    // does differ, and is left out of the comparison.
    Core silent, audible;
    for (uint8_t b : cases[i].setup) {
      psg_mono_write(silent.c, b);
      psg_mono_write(audible.c, b);
    }
    audible.write({0x90});  // tone 0 at full level forces the per-sample path
    for (uint32_t n : cases[i].runs) {
      psg_mono_run(silent.c, n * kCycles);
      psg_mono_run(audible.c, n * kCycles);
      const PsgMonoRegs &a = silent->regs, &b = audible->regs;
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(a.tone_c[j], b.tone_c[j]) << j;
        EXPECT_EQ(a.tone_o[j], b.tone_o[j]) << j;
      }
      EXPECT_EQ(a.noise_c, b.noise_c);
      EXPECT_EQ(a.noise_ff, b.noise_ff);
      EXPECT_EQ(a.noise_o, b.noise_o);
      EXPECT_EQ(a.lfsr, b.lfsr);
      std::vector<int16_t> f(n), r(n);
      psg_mono_read_pair(silent.c, f.data(), r.data(), n);
      // The OR is 0 only when the filtered and the raw sample are both 0.
      for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(f[k] | r[k], 0);
      // Draining this core too leaves room for the next run; samples that found no space would be
      // dropped without advancing the chip, and the two cores would drift apart.
      psg_mono_read_pair(audible.c, nullptr, r.data(), n);
    }
  }
}

TEST(PsgMono, FilterDecaysToExactSilence) {
  // Cut the sound while the filter output is negative: only truncation toward zero lets it reach 0.
  Core core;
  core.write({0x80, 0x04, 0x90});  // period 64
  std::vector<int16_t> filtered;
  int guard = 0;
  // Runs one sample at a time until the filter's input and output are both negative, which has to
  // wait for tone 0's low half from sample 64. The guard ends the loop after 1,000 samples if that
  // does not happen, and the assertion then fails.
  do {
    core.samples(1, &filtered);
  } while ((core->regs.filt_y >= 0 || core->regs.filt_x >= 0) && ++guard < 1000);
  ASSERT_LT(core->regs.filt_y, 0);
  core.write({0x9F});
  // Rounding down would hold the output at -1 forever, since a small negative fraction rounds back
  // to -1; 4,000 samples give the decay time to finish.
  core.samples(4000, &filtered);
  EXPECT_EQ(filtered.back(), 0);
  EXPECT_EQ(core->regs.filt_y, 0);
  EXPECT_EQ(core->regs.filt_x, 0);
  // The filter's first step from rest: (x + 0) * 2517 / 65536.
  Core fresh;
  fresh.write({0x80, 0x10, 0x90});
  fresh.samples(1, &filtered);
  // 8191 * 2517 / 65536 is 314.59, stored as 314.
  EXPECT_EQ(filtered[0], 8191 * 2517 / 65536);
}

TEST(PsgMono, CycleAccountingAndFullPlanes) {
  Core core;
  // A sample takes 240 cycles, so 239 make none and are carried over; the single cycle that
  // follows completes it.
  psg_mono_run(core.c, 239);
  EXPECT_EQ(psg_mono_available(core.c), 0u);
  EXPECT_EQ(core->head.leftover, 239u);
  psg_mono_run(core.c, 1);
  EXPECT_EQ(psg_mono_available(core.c), 1u);
  EXPECT_EQ(core->head.leftover, 0u);
  psg_core_drop_residual(core.c);

  Core full;
  full.write({0x80, 0x10, 0x90});
  psg_mono_run(full.c, 8192 * kCycles);
  const PsgMonoRegs before = full->regs;
  // The buffer is already full, so 1,207 cycles yield five samples that are thrown away, while the
  // remaining 7 cycles are still kept.
  psg_mono_run(full.c, 5 * kCycles + 7);
  EXPECT_EQ(psg_mono_available(full.c), 8192u);
  EXPECT_EQ(full->head.leftover, 7u);
  EXPECT_EQ(std::memcmp(&before, &full->regs, sizeof before), 0) << "dropped samples do not advance the chip";
}

TEST(PsgMono, ReadsConsumeAndPeeksDoNot) {
  Core core;
  core.write({0x80, 0x02, 0x90});
  psg_mono_run(core.c, 10 * kCycles);
  int16_t a[16], b[16], c[16];
  EXPECT_EQ(psg_mono_peek(core.c, a, nullptr, 16), 10u);
  // With no output buffer at all nothing is consumed: the reads of 4 and 6 below still account for
  // the ten samples.
  EXPECT_EQ(psg_mono_read_pair(core.c, nullptr, nullptr, 4), 0u);
  EXPECT_EQ(psg_mono_read(core.c, b, 4), 4u);
  // The peek left the read position alone, so the first read returns the same four samples, and
  // the second continues at index 4 of the peeked copy.
  EXPECT_EQ(std::memcmp(a, b, 4 * sizeof(int16_t)), 0);
  EXPECT_EQ(psg_mono_available(core.c), 6u);
  EXPECT_EQ(psg_mono_read_pair(core.c, c, nullptr, 16), 6u);
  EXPECT_EQ(std::memcmp(a + 4, c, 6 * sizeof(int16_t)), 0);
  // Emptying the buffer puts both positions back to 0 instead of leaving them equal at 10.
  EXPECT_EQ(core->produced, 0u);
  EXPECT_EQ(core->consumed, 0u);
  EXPECT_EQ(psg_mono_read(core.c, nullptr, 4), 0u);
}

TEST(PsgMono, ChannelMaskFeedsTheMaskedPlanes) {
  Core core;
  // Tone 0 has period 256 and tone 1 has period 512 at attenuation 4, level 3261. In the 300
  // samples used here tone 1 therefore stays high, and tone 0 flips once, at index 256.
  core.write({0x80, 0x10, 0x90, 0xA0, 0x20, 0xB4});  // tone 0 full, tone 1 attenuated
  psg_mono_run(core.c, 100 * kCycles);
  int16_t peek_raw[300], full_raw[300], full_filt[300], peek_filt[300];
  // 0x12 & 15 = 2, the bit of channel 1.
  ASSERT_EQ(psg_mono_set_mask(core.c, 0x12), 1);  // tone 1 only; bits above 3 dropped
  EXPECT_EQ(core->mask, 2u);
  psg_mono_run(core.c, 200 * kCycles);
  // Peek returns the masked mix and read the full one, so the peek has to come first, before the
  // read consumes the samples.
  ASSERT_EQ(psg_mono_peek(core.c, peek_filt, peek_raw, 300), 300u);
  ASSERT_EQ(psg_mono_read_pair(core.c, full_filt, full_raw, 300), 300u);
  // Samples made before the mask was set are the full mix in both; after it the masked raw mix is tone 1 alone.
  EXPECT_EQ(std::memcmp(peek_raw, full_raw, 100 * sizeof(int16_t)), 0);
  for (int i = 100; i < 300; ++i) {
    ASSERT_EQ(peek_raw[i] < 0 ? -peek_raw[i] : peek_raw[i], 3261) << i;
    // The difference between the mixes is tone 0 alone: +8191 up to index 255 and -8191 from 256.
    ASSERT_EQ(full_raw[i] - peek_raw[i], (i < 256 ? 8191 : -8191)) << i;
  }
  // The masked filter carried on from the full filter's state at the switch.
  EXPECT_EQ(peek_filt[99], full_filt[99]);
  EXPECT_NE(peek_filt[150], full_filt[150]);
  EXPECT_EQ(core->masked_planes, 1u);
  psg_mono_set_mask(core.c, 15);
  psg_mono_run(core.c, 10 * kCycles);
  psg_mono_read(core.c, full_raw, 10);
  // With mask 15 restored and the last pending samples read, the separate masked planes are no
  // longer in use.
  EXPECT_EQ(core->masked_planes, 0u);
}

// States worth saving: fresh, busy with pending samples, masked with its own filter, mask following the full one.
void busy_state(Core& core) {
  // Uses different periods (19, 127 and 513) and different volumes, so that swapped fields would
  // show up in a comparison.
  core.write({0x83, 0x01, 0x92, 0xAF, 0x07, 0xB5, 0xC1, 0x20, 0xD3, 0xE5, 0xF1});
  // Leaves 1,234 samples pending and 17 cycles over.
  psg_mono_run(core.c, 1234 * kCycles + 17);
}

void masked_state(Core& core) {
  busy_state(core);
  psg_mono_set_mask(core.c, 5);
  // From a fresh core this brings the leftover to 17 + 3 = 20 cycles. After the read below, 1234 +
  // 300 - 100 = 1,434 samples are pending, some made before the mask was set and some after it.
  psg_mono_run(core.c, 300 * kCycles + 3);
  int16_t sink[100];
  psg_mono_read(core.c, sink, 100);
}

TEST(PsgMono, SectionRoundTrip) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    Core a, b;
    if (kind >= 1) busy_state(a);
    // masked_state runs busy_state itself, so this kind goes through it twice; 2,768 samples end
    // up pending, well within the buffer.
    if (kind == 2) masked_state(a);
    if (kind == 3) {  // everything read: no pending samples, mask 15
      int16_t sink[2000];
      psg_mono_read(a.c, sink, 2000);
    }
    const auto first = a.section();
    EXPECT_EQ(first.size(), kPsgMonoSectionHead + 8 * psg_mono_available(a.c));
    ASSERT_EQ(psg_mono_deserialize(b.c, first.data(), first.size()), 1);
    // Comparing the bytes of a second section covers pending samples and mask, which the hash
    // leaves out.
    EXPECT_EQ(b.section(), first);
    EXPECT_EQ(psg_mono_hash(b.c), psg_mono_hash(a.c));
    if (kind == 3) {
      EXPECT_EQ(b->masked_planes, 0u);
    }
    // The restored core goes on exactly like the original.
    psg_mono_run(a.c, 500 * kCycles);
    psg_mono_run(b.c, 500 * kCycles);
    EXPECT_EQ(b.section(), a.section());
  }
  Core small;
  uint8_t tiny[67];
  // 67 bytes is one short of the head alone, so even a core without pending samples does not fit.
  EXPECT_EQ(psg_mono_serialize(small.c, tiny, sizeof tiny), 0u);
}

TEST(PsgMono, SectionRefusalsLeaveStateUnchanged) {
  Core source;
  masked_state(source);
  const auto good = source.section();
  // The setters take the blob by value, so good stays intact and each case below breaks a single
  // rule.
  auto set32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
    return b;
  };
  auto set16 = [](std::vector<uint8_t> b, size_t at, uint16_t v) {
    std::memcpy(&b[at], &v, 2);
    return b;
  };
  auto set8 = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  const uint32_t p = static_cast<uint32_t>(psg_mono_available(source.c));
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // The blob is as long as its count demands, so only the limit of 8,192 samples can refuse it.
  std::vector<uint8_t> too_many(kPsgMonoSectionHead + 8 * 8193);
  std::memcpy(too_many.data(), good.data(), kPsgMonoSectionHead);
  std::memcpy(&too_many[64], "\x01\x20\x00\x00", 4);  // 8,193
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  };
  // Offsets follow the section layout: chip block from 0, leftover at 48, mask at 52, masked
  // filter at 56, count at 64. The chip block holds filt_y before filt_x, but the masked pair is x
  // first. Filter inputs are limited to 4 * 8191 = 32764 either way, outputs to the 16-bit range.
  const std::vector<Case> cases = {
      {"tone_p 1024", set16(good, 2, 1024)},
      {"tone_c 0", set32(good, 8, 0)},
      {"tone_c 1024", set32(good, 16, 1024)},
      {"tone_o 2", set8(good, 21, 2)},
      {"vol 16", set8(good, 26, 16)},
      {"noise_ctrl 8", set8(good, 27, 8)},
      {"noise_c 0", set32(good, 28, 0)},
      {"noise_c 1024", set32(good, 28, 1024)},
      {"noise_ff 2", set8(good, 34, 2)},
      {"noise_o 2", set8(good, 35, 2)},
      {"latch 8", set8(good, 36, 8)},
      {"filt_y 32768", set32(good, 40, 32768)},
      {"filt_y -32769", set32(good, 40, static_cast<uint32_t>(-32769))},
      {"filt_x 32765", set32(good, 44, 32765)},
      {"filt_x -32765", set32(good, 44, static_cast<uint32_t>(-32765))},
      {"leftover 240", set32(good, 48, 240)},
      {"mask 16", set32(good, 52, 16)},
      {"masked filter x 32765", set32(good, 56, 32765)},
      {"masked filter y 32768", set32(good, 60, 32768)},
      {"count one more than the data", set32(good, 64, p + 1)},
      {"one byte too many", longer},
      {"count 8,193", too_many},
      {"shorter than the head", std::vector<uint8_t>(good.begin(), good.begin() + 67)},
  };
  Core target;
  // The target has its own sounding state with pending samples, so a load that wrote some fields
  // before refusing would show in its section.
  busy_state(target);
  const auto before = target.section();
  const uint64_t hash = psg_mono_hash(target.c);
  for (const Case& k : cases) {
    EXPECT_EQ(psg_mono_deserialize(target.c, k.blob.data(), k.blob.size()), 0) << k.name;
    EXPECT_EQ(target.section(), before) << k.name;
    EXPECT_EQ(psg_mono_hash(target.c), hash) << k.name;
  }
  EXPECT_EQ(psg_mono_deserialize(target.c, nullptr, 68), 0);
  // The shift register is not checked, and the edges of every range are accepted.
  auto edge = set16(set32(set32(set32(good, 40, static_cast<uint32_t>(-32768)), 44, 32764), 48, 239), 32, 0);
  // Accepted together: filt_y -32768, filt_x 32764, leftover 239 and a shift register of 0.
  EXPECT_EQ(psg_mono_deserialize(target.c, edge.data(), edge.size()), 1);
}

// Returns the file rewound and ready to load; the caller closes it.
FILE* file_with(const std::vector<uint8_t>& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

std::vector<uint8_t> saved_file(Core& core) {
  FILE* f = std::tmpfile();
  EXPECT_EQ(psg_mono_save(core.c, f), 1);
  // The file started empty, so the position after saving is the number of bytes written.
  std::vector<uint8_t> b(static_cast<size_t>(std::ftell(f)));
  std::rewind(f);
  EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
  std::fclose(f);
  return b;
}

TEST(PsgMono, FileRoundTripAndRefusals) {
  Core a, b;
  masked_state(a);
  const auto bytes = saved_file(a);
  ASSERT_EQ(bytes.size(), kPsgMonoFileSize);
  FILE* f = file_with(bytes);
  ASSERT_EQ(psg_mono_load(b.c, f), 1);
  std::fclose(f);
  // Saving again must give the same bytes, which also covers the mask and masked filter that the
  // hash ignores.
  EXPECT_EQ(saved_file(b), bytes);
  EXPECT_EQ(psg_mono_available(b.c), 0u) << "pending samples are not stored";
  EXPECT_EQ(psg_mono_hash(b.c), psg_mono_hash(a.c));

  // The file form stores the full filter as the masked one while the mask follows it.
  Core plain;
  busy_state(plain);
  const auto plain_bytes = saved_file(plain);
  int32_t stored[2];
  // Offset 56 holds the input first and the output second, the reverse of their order in the chip
  // block.
  std::memcpy(stored, &plain_bytes[56], 8);
  EXPECT_EQ(stored[0], plain->regs.filt_x);
  EXPECT_EQ(stored[1], plain->regs.filt_y);

  Core target;
  busy_state(target);
  const auto before = saved_file(target);
  // The section is kept as well because the file form has no pending samples, and a refused load
  // must not discard those either.
  const auto section = target.section();
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    size_t length;
  };
  // An offset of 0 means that no field is patched and only the length is cut; a complete file is
  // 64 bytes.
  const Case cases[] = {
      {"leftover 240", 48, 240, 64}, {"mask 16", 52, 16, 64},
      {"vol 16", 24, 16, 64},        {"noise_c 0", 28, 0, 64},
      {"short file", 0, 0, 63},      {"block only", 0, 0, 48},
      {"empty file", 0, 0, 0},       {"masked filter x", 56, 40000, 64},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> bad = bytes;
    // Volume is a single byte. A four-byte write at 24 would also change the next two volumes and
    // the noise control at 27.
    if (k.at == 24)
      bad[24] = static_cast<uint8_t>(k.value);
    else if (k.at)
      std::memcpy(&bad[k.at], &k.value, 4);
    bad.resize(k.length);
    FILE* g = file_with(bad);
    EXPECT_EQ(psg_mono_load(target.c, g), 0) << k.name;
    std::fclose(g);
    EXPECT_EQ(saved_file(target), before) << k.name;
    EXPECT_EQ(target.section(), section) << k.name;
  }
}

TEST(PsgMono, HashCoversChipStateOnly) {
  // FNV-1a over the 47 chip bytes of a reset core, field by field, then with 17 cycles of leftover.
  Core fresh;
  EXPECT_EQ(psg_mono_hash(fresh.c), 0x0B44717606FE4093ull);
  // 17 cycles are too few for a sample, so the leftover is the only input to the hash that
  // changes.
  psg_mono_run(fresh.c, 17);
  EXPECT_EQ(psg_mono_hash(fresh.c), 0x6AF485F314244D12ull);
  Core a, b;
  busy_state(a);
  busy_state(b);
  EXPECT_EQ(psg_mono_hash(a.c), psg_mono_hash(b.c));
  psg_mono_set_mask(b.c, 3);
  int16_t sink[2000];
  psg_mono_read(b.c, sink, 2000);
  EXPECT_EQ(psg_mono_hash(a.c), psg_mono_hash(b.c)) << "mask and pending samples are not hashed";
  // One cycle moves the leftover from 17 to 18 without making a sample.
  psg_mono_run(b.c, 1);
  EXPECT_NE(psg_mono_hash(a.c), psg_mono_hash(b.c)) << "leftover is hashed";
  Core c;
  busy_state(c);
  c->regs.pad37[0] = 0x55;
  EXPECT_EQ(psg_mono_hash(a.c), psg_mono_hash(c.c)) << "padding is not hashed";
  // The control value is the one already set, but the write restarts the shift register and moves
  // the latch from 7 to 6.
  c.write({0xE5});
  EXPECT_NE(psg_mono_hash(a.c), psg_mono_hash(c.c));
}

TEST(PsgMono, StateText) {
  Core core;
  char buf[256];
  const int n = psg_mono_state_text(core.c, buf, sizeof buf);
  const std::string expected =
      "tone_p 1 1 1 tone_c 1 1 1 tone_o 0 0 0 vol 15 15 15 15 noise_ctrl 0 noise_c 16 lfsr 32768 noise_ff 0 "
      "noise_o 0 latch 0 leftover 0";
  EXPECT_EQ(std::string(buf), expected);
  // The returned length leaves out the terminating zero.
  EXPECT_EQ(n, static_cast<int>(expected.size()));
  EXPECT_EQ(psg_mono_state_text(core.c, nullptr, 10), 0);
  EXPECT_EQ(psg_mono_state_text(core.c, buf, 0), 0);
  // A cut text reports what the buffer holds, so a caller never reads past it.
  EXPECT_EQ(psg_mono_state_text(core.c, buf, 8), 7);
  EXPECT_EQ(std::string(buf), expected.substr(0, 7));
}

TEST(PsgMono, ResetKeepsMask) {
  Core core;
  busy_state(core);
  psg_mono_set_mask(core.c, 6);
  psg_mono_reset(core.c);
  // The mask belongs to the listener rather than the chip state, so it outlives the reset, and
  // with mask 6 the separate masked planes stay in use although no samples are pending.
  EXPECT_EQ(core->mask, 6u);
  EXPECT_EQ(core->masked_planes, 1u);
  EXPECT_EQ(psg_mono_available(core.c), 0u);
  EXPECT_EQ(core->regs.lfsr, 0x8000);
  EXPECT_EQ(core->regs.noise_c, 16);
}

}  // namespace
