// YM2612 core: tone pitch, envelopes, total level, DAC, panning, register latches, saved state, determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "sound/fm/ym2612.h"

namespace {

constexpr double kFmRate = 7670453.0 / 144.0;  // one sample per 1,008 master cycles

// Writes one register through the address latch of its part (bit 8 = part II).
void reg(Ym2612& chip, uint32_t r, uint8_t v) {
  const uint32_t port = (r & 0x100) ? 2 : 0;
  chip.write(port, static_cast<uint8_t>(r));
  chip.write(port + 1, v);
}

// Channel ch (0..5): algorithm 7, only OP1 audible at total level tl, instant attack, release rr.
void setup_sine(Ym2612& chip, uint32_t ch, uint32_t fnum, uint32_t block, uint32_t mul, uint8_t tl, uint8_t rr = 15) {
  const uint32_t base = (ch >= 3 ? 0x100 : 0) + ch % 3;
  reg(chip, base + 0xB0, 0x07);
  reg(chip, base + 0xB4, 0xC0);
  for (uint32_t slot = 0; slot < 4; ++slot) {
    const uint32_t o = base + slot * 4;
    reg(chip, o + 0x30, static_cast<uint8_t>(mul));
    reg(chip, o + 0x40, slot == 0 ? tl : 0x7F);
    reg(chip, o + 0x50, 0x1F);
    reg(chip, o + 0x60, 0x00);
    reg(chip, o + 0x70, 0x00);
    reg(chip, o + 0x80, static_cast<uint8_t>(rr));
    reg(chip, o + 0x90, 0x00);
  }
  reg(chip, base + 0xA4, static_cast<uint8_t>((block << 3) | (fnum >> 8)));
  reg(chip, base + 0xA0, static_cast<uint8_t>(fnum));
}

void key(Ym2612& chip, uint32_t ch, uint8_t ops) {
  reg(chip, 0x28, static_cast<uint8_t>((ops << 4) | (ch >= 3 ? 4 + ch - 3 : ch)));
}

// Peak of the 14-bit channel output over n samples.
int32_t peak14(Ym2612& chip, uint32_t ch, int n) {
  int32_t peak = 0;
  for (int i = 0; i < n; ++i) {
    chip.clock_one();
    peak = std::max(peak, std::abs(static_cast<int32_t>(chip.state().channels[ch].output)));
  }
  return peak;
}

// A chip with every unit busy: six keyed channels of mixed algorithms, feedback, LFO, SSG-EG, channel-3 mode.
void setup_busy(Ym2612& chip) {
  reg(chip, 0x22, 0x0B);  // LFO on, rate 3
  for (uint32_t ch = 0; ch < 6; ++ch) {
    const uint32_t base = (ch >= 3 ? 0x100 : 0) + ch % 3;
    reg(chip, base + 0xB0, static_cast<uint8_t>(((ch + 2) % 8) << 3 | ch));
    reg(chip, base + 0xB4, static_cast<uint8_t>(0xC0 | (ch << 4 & 0x30) | ch));
    for (uint32_t slot = 0; slot < 4; ++slot) {
      const uint32_t o = base + slot * 4;
      reg(chip, o + 0x30, static_cast<uint8_t>((slot + ch) << 4 | (slot + 1)));
      reg(chip, o + 0x40, static_cast<uint8_t>(slot == 3 ? ch : slot * 9 + ch * 3));
      reg(chip, o + 0x50, static_cast<uint8_t>(slot << 6 | (20 + ch)));
      reg(chip, o + 0x60, static_cast<uint8_t>(0x80 | (5 + slot)));
      reg(chip, o + 0x70, static_cast<uint8_t>(3 + ch));
      reg(chip, o + 0x80, static_cast<uint8_t>(0x47));
      reg(chip, o + 0x90, static_cast<uint8_t>(ch == 4 ? 0x08 + slot : 0));
    }
    reg(chip, base + 0xA4, static_cast<uint8_t>(((3 + ch % 3) << 3) | 2));
    reg(chip, base + 0xA0, static_cast<uint8_t>(0x40 + ch * 17));
    key(chip, ch, 0xF);
  }
  reg(chip, 0x27, 0x40);  // channel-3 special mode
  reg(chip, 0xAD, 0x1A);
  reg(chip, 0xA9, 0x77);
  reg(chip, 0xAC, 0x23);
  reg(chip, 0xA8, 0x10);
}

uint64_t fnv(const std::vector<Ym2612Frame>& frames) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const Ym2612Frame& f : frames)
    for (int32_t v : {f.left, f.right})
      for (int b = 0; b < 4; ++b) h = (h ^ ((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF)) * 0x100000001b3ull;
  return h;
}

TEST(Ym2612Tone, PitchFollowsFnumBlockAndMultiple) {
  struct Case {
    uint32_t fnum, block, mul;
  };
  for (const Case c : {Case{644, 4, 1}, Case{1000, 3, 2}, Case{0x400, 5, 1}, Case{700, 6, 0}, Case{1200, 2, 3}}) {
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_sine(chip, 1, c.fnum, c.block, c.mul, 0);
    key(chip, 1, 0x1);
    const double inc = ((c.fnum << c.block) >> 1) * (c.mul ? c.mul : 0.5);
    const double expected = inc * kFmRate / 1048576.0;
    const int n = static_cast<int>(kFmRate);  // one second
    int crossings = 0;
    int32_t prev = 0;
    for (int i = 0; i < n; ++i) {
      chip.clock_one();
      const int32_t v = chip.state().channels[1].output;
      if (prev < 0 && v >= 0) ++crossings;
      if (v != 0) prev = v;
    }
    EXPECT_NEAR(crossings, expected, 1.5) << "fnum " << c.fnum << " block " << c.block << " mul " << c.mul;
  }
}

TEST(Ym2612Tone, EachAlgorithmAndFeedbackGivesItsOwnWave) {
  std::vector<uint64_t> hashes;
  for (uint8_t fb_alg = 0; fb_alg < 16; ++fb_alg) {  // algorithms 0-7 without, then with feedback 6
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_sine(chip, 0, 0x300, 4, 1, 0);
    for (uint32_t o : {0x44u, 0x48u, 0x4Cu}) reg(chip, o, 0x10);  // every operator audible or modulating
    reg(chip, 0xB0, static_cast<uint8_t>((fb_alg >= 8 ? 0x30 : 0) | (fb_alg & 7)));
    key(chip, 0, 0xF);
    std::vector<Ym2612Frame> out(2000);
    chip.generate(out.data(), 2000);
    int32_t peak = 0;
    for (const Ym2612Frame& f : out) peak = std::max(peak, std::abs(f.left));
    EXPECT_GT(peak, 1500) << "fb/alg " << int(fb_alg);  // at least one carrier 12 dB down
    hashes.push_back(fnv(out));
  }
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

TEST(Ym2612Tone, DetuneRaisesAndLowersPitch) {
  auto cycles = [](uint8_t dt) {
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_sine(chip, 0, 0x500, 7, 1, 0);
    reg(chip, 0x30, static_cast<uint8_t>(dt << 4 | 1));
    key(chip, 0, 0x1);
    uint64_t wraps = 0, last = 0;
    for (int i = 0; i < 20000; ++i) {
      chip.clock_one();
      const uint32_t p = chip.state().channels[0].ops[0].phase;
      if (p < last) ++wraps;
      last = p;
    }
    return (wraps << 20) | last;  // total phase advance
  };
  EXPECT_GT(cycles(3), cycles(0));
  EXPECT_LT(cycles(7), cycles(0));
}

// Per-sample phase increments of one operator over n samples: {min, max}.
std::pair<uint32_t, uint32_t> increment_range(Ym2612& chip, uint32_t ch, uint32_t slot, int n) {
  uint32_t lo = ~0u, hi = 0, last = chip.state().channels[ch].ops[slot].phase;
  for (int i = 0; i < n; ++i) {
    chip.clock_one();
    const uint32_t p = chip.state().channels[ch].ops[slot].phase;
    const uint32_t d = (p - last) & 0xFFFFF;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
    last = p;
  }
  return {lo, hi};
}

TEST(Ym2612Lfo, AmplitudeModulationDepthFollowsAms) {
  struct Case {
    uint8_t ams;
    double ratio;
  };  // loudest / quietest window: 0, 1.4, 5.9, 11.8 dB
  for (const Case c : {Case{0, 1.0}, Case{1, 1.17}, Case{2, 1.97}, Case{3, 3.9}}) {
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_sine(chip, 0, 0x400, 6, 1, 0);
    reg(chip, 0x60, 0x80);  // AM on for OP1
    reg(chip, 0xB4, static_cast<uint8_t>(0xC0 | c.ams << 4));
    reg(chip, 0x22, 0x0F);  // LFO on, fastest: 640 samples per period
    key(chip, 0, 0x1);
    peak14(chip, 0, 200);
    int32_t lo = 1 << 20, hi = 0;
    for (int w = 0; w < 80; ++w) {
      const int32_t p = peak14(chip, 0, 16);
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
    EXPECT_NEAR(static_cast<double>(hi) / lo, c.ratio, c.ratio * 0.08) << "ams " << int(c.ams);
  }
}

TEST(Ym2612Lfo, PhaseModulationOnlyWithPmsAndLfoOn) {
  struct Case {
    uint8_t lfo, pms;
    bool wobbles;
  };
  for (const Case c : {Case{0x0F, 7, true}, Case{0x0F, 0, false}, Case{0x07, 7, false}}) {
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_sine(chip, 1, 0x400, 4, 1, 0);
    reg(chip, 0xB5, static_cast<uint8_t>(0xC0 | c.pms));
    reg(chip, 0x22, c.lfo);
    key(chip, 1, 0x1);
    const auto [lo, hi] = increment_range(chip, 1, 0, 1280);
    if (c.wobbles) {
      EXPECT_LT(lo, 8192u - 300);  // about +-4.7 % at PMS 7
      EXPECT_GT(hi, 8192u + 300);
    } else {
      EXPECT_EQ(lo, 8192u);
      EXPECT_EQ(hi, 8192u);
    }
  }
}

TEST(Ym2612Channel3, SpecialModeGivesOperatorsTheirOwnFrequencies) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  setup_sine(chip, 2, 0x200, 4, 1, 0);  // channel frequency: increment 4096
  reg(chip, 0xAD, 0x20 | 0x01);         // OP1: block 4, fnum $100 -> 2048
  reg(chip, 0xA9, 0x00);
  reg(chip, 0xAE, 0x28 | 0x02);  // OP2: block 5, fnum $280 -> 10240
  reg(chip, 0xAA, 0x80);
  key(chip, 2, 0xF);
  EXPECT_EQ(increment_range(chip, 2, 0, 4).second, 4096u);  // normal mode ignores $A8-$AE
  reg(chip, 0x27, 0x40);
  EXPECT_EQ(increment_range(chip, 2, 0, 4).second, 2048u);
  EXPECT_EQ(increment_range(chip, 2, 2, 4).second, 10240u);
  EXPECT_EQ(increment_range(chip, 2, 3, 4).second, 4096u);  // OP4 keeps the channel frequency
}

TEST(Ym2612Envelope, SsgEgRepeatsAndHolds) {
  struct Case {
    uint8_t ssg;
    bool repeats;
    bool held_loud;
  };
  for (const Case c :
       {Case{0x08, true, false}, Case{0x0A, true, false}, Case{0x09, false, false}, Case{0x0B, false, true}}) {
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_sine(chip, 0, 0x400, 6, 1, 0);
    reg(chip, 0x60, 0x10);  // fast first decay
    reg(chip, 0x80, 0xF0);  // sustain level at the bottom
    reg(chip, 0x90, c.ssg);
    key(chip, 0, 0x1);
    peak14(chip, 0, 20000);
    int32_t lo = 1 << 20, hi = 0;
    for (int w = 0; w < 200; ++w) {
      const int32_t p = peak14(chip, 0, 50);
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
    if (c.repeats) {
      EXPECT_GT(hi, 4000) << "ssg " << int(c.ssg);
      EXPECT_LT(lo, 200) << "ssg " << int(c.ssg);
    } else if (c.held_loud) {
      EXPECT_GT(lo, 8000) << "ssg " << int(c.ssg);
    } else {
      EXPECT_LT(hi, 40) << "ssg " << int(c.ssg);
    }
  }
}

TEST(Ym2612Envelope, KeyOffDecaysToSilence) {
  for (uint8_t rr : {15, 10, 6}) {
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_sine(chip, 0, 644, 4, 1, 0, rr);
    key(chip, 0, 0x1);
    EXPECT_GT(peak14(chip, 0, 2000), 8000);
    key(chip, 0, 0x0);
    int32_t first = peak14(chip, 0, 200);
    // Release rate 6 covers 96 dB in about 1.9 s at this key code; allow 3 s.
    peak14(chip, 0, static_cast<int>(kFmRate * 3));
    EXPECT_EQ(peak14(chip, 0, 1000), 0) << "rr " << int(rr);
    EXPECT_EQ(chip.state().channels[0].ops[0].attenuation, 0x3FF);
    if (rr == 15) {
      EXPECT_LT(first, 8000);
    }
  }
}

TEST(Ym2612Envelope, AttackAndDecayToSustainLevel) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  setup_sine(chip, 0, 644, 4, 1, 0);
  reg(chip, 0x50, 0x10);  // slow attack
  reg(chip, 0x60, 0x0C);  // decay
  reg(chip, 0x80, 0x4F);  // sustain level 4 = 12 dB
  key(chip, 0, 0x1);
  const Ym2612Operator& op = chip.state().channels[0].ops[0];
  EXPECT_EQ(op.eg_state, 0);
  for (int i = 0; i < 100000 && op.eg_state != 2; ++i) chip.clock_one();
  EXPECT_EQ(op.eg_state, 2);
  EXPECT_NEAR(op.attenuation, 4 * 32, 8);
  EXPECT_NEAR(peak14(chip, 0, 500), 8180 / 4, 60);  // 12 dB down
}

TEST(Ym2612Level, TotalLevelStepsAreThreeQuartersOfADecibel) {
  for (uint8_t tl : {0, 4, 8, 16, 24, 40}) {
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_sine(chip, 2, 644, 4, 1, tl);
    key(chip, 2, 0x1);
    const double expected = 8180.0 * std::pow(10.0, -0.75 * tl / 20.0);
    EXPECT_NEAR(peak14(chip, 2, 2000), expected, expected * 0.01 + 2) << "tl " << int(tl);
  }
}

TEST(Ym2612Dac, EnableReplacesChannelSixWithTheDacValue) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  setup_sine(chip, 5, 644, 4, 1, 0);
  key(chip, 5, 0x1);
  reg(chip, 0x2A, 0xC0);  // +64 << 1 = 128
  Ym2612Frame f{};
  chip.generate(&f, 1);
  EXPECT_FALSE(chip.dac_enabled());
  reg(chip, 0x2B, 0x80);
  EXPECT_EQ(chip.dac_value(), 128);
  for (int i = 0; i < 50; ++i) chip.generate(&f, 1);  // the keyed FM channel 6 does not reach the output
  const int32_t idle = 5 * 4;                         // five silent channels at the ladder offset
  EXPECT_EQ(f.left, (idle + 128 + 4) * 8192 / 390);
  EXPECT_EQ(f.right, f.left);
  reg(chip, 0x2A, 0x00);   // -128 << 1 = -256
  reg(chip, 0x1B6, 0x80);  // channel 6 left only
  chip.generate(&f, 1);
  EXPECT_EQ(f.left, (idle - 256 - 3) * 8192 / 390);
  EXPECT_EQ(f.right, (idle + 4) * 8192 / 390);
  reg(chip, 0x2C, 0x08);  // low DAC bit
  EXPECT_EQ(chip.dac_value(), -255);
  reg(chip, 0x2B, 0x00);
  chip.generate(&f, 1);
  EXPECT_NE(f.left, (idle - 256 - 3) * 8192 / 390);
}

TEST(Ym2612Pan, PanBitsMaskEachSide) {
  struct Case {
    uint8_t pan;
    bool left, right;
  };
  for (const Case c :
       {Case{0xC0, true, true}, Case{0x80, true, false}, Case{0x40, false, true}, Case{0x00, false, false}}) {
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_sine(chip, 3, 644, 4, 1, 0);
    reg(chip, 0x1B4, c.pan);
    key(chip, 3, 0x1);
    int32_t l = 0, r = 0;
    for (int i = 0; i < 1000; ++i) {
      chip.clock_one();
      l = std::max(l, std::abs(chip.channel_output(3).left));
      r = std::max(r, std::abs(chip.channel_output(3).right));
    }
    EXPECT_EQ(l, c.left ? 256 : 0) << "pan " << int(c.pan);  // 9-bit output, negative peak
    EXPECT_EQ(r, c.right ? 256 : 0) << "pan " << int(c.pan);
  }
}

TEST(Ym2612Ports, DataGoesOnlyToALatchOfTheSamePart) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  chip.write(0, 0xB0);
  chip.write(3, 0x05);  // part II data with a part I latch: ignored
  EXPECT_EQ(chip.state().channels[3].alg, 0);
  EXPECT_EQ(chip.state().channels[0].alg, 0);
  chip.write(1, 0x05);
  EXPECT_EQ(chip.state().channels[0].alg, 5);
  chip.write(2, 0xB0);
  EXPECT_EQ(chip.address_latch(), 0x1B0);
  chip.write(1, 0x03);  // part I data with a part II latch: ignored
  EXPECT_EQ(chip.state().channels[0].alg, 5);
  chip.write(3, 0x03);
  EXPECT_EQ(chip.state().channels[3].alg, 3);
  EXPECT_EQ(chip.reg(0x1B0), 0x03);
}

TEST(Ym2612Ports, ResetKeepsLatchAndDac) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  reg(chip, 0x2A, 0x90);
  reg(chip, 0x2B, 0x80);
  reg(chip, 0xB0, 0x07);
  chip.write(2, 0x44);
  chip.reset();
  EXPECT_TRUE(chip.dac_enabled());
  EXPECT_EQ(chip.dac_value(), 32);
  EXPECT_EQ(chip.address_latch(), 0x144);
  EXPECT_EQ(chip.state().channels[0].alg, 0);
}

TEST(Ym2612State, SaveLoadSaveRoundTripAndContinuation) {
  Ym2612Interface iface;
  Ym2612 a(iface);
  setup_busy(a);
  std::vector<Ym2612Frame> out(3000);
  a.generate(out.data(), 3000);
  const std::vector<uint8_t> saved = a.save_state();
  EXPECT_EQ(saved.size(), Ym2612::state_size());
  Ym2612 b(iface);
  ASSERT_TRUE(b.load_state(saved.data(), saved.size()));
  EXPECT_EQ(b.save_state(), saved);
  std::vector<Ym2612Frame> oa(2000), ob(2000);
  a.generate(oa.data(), 2000);
  b.generate(ob.data(), 2000);
  EXPECT_EQ(fnv(oa), fnv(ob));

  // The stream form carries the same bytes after the five wrapper bytes.
  Ym2612StateStream s;
  a.save_restore(s);
  Ym2612StateStream r(s.bytes().data(), s.bytes().size());
  Ym2612 c(iface);
  c.save_restore(r);
  EXPECT_EQ(c.save_state(), a.save_state());
}

TEST(Ym2612State, RefusedStreamsLeaveTheStateUnchanged) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  setup_busy(chip);
  std::vector<Ym2612Frame> out(500);
  chip.generate(out.data(), 500);
  const std::vector<uint8_t> before = chip.save_state();
  std::vector<uint8_t> other = Ym2612(iface).save_state();

  std::vector<std::vector<uint8_t>> bad;
  bad.push_back(std::vector<uint8_t>(other.begin(), other.end() - 1));  // short
  bad.push_back(other);
  bad.back().push_back(0);  // long
  bad.push_back(other);
  bad.back()[5] = Ym2612::kStateVersion + 1;  // version
  bad.push_back(other);
  bad.back()[0] = 0xFF, bad.back()[1] = 0x03;  // latch beyond 9 bits
  bad.push_back(other);
  bad.back()[4] = 2;  // DAC enable not a flag
  bad.push_back(other);
  bad.back()[bad.back().size() - 1] = 0xFF;  // last operator's phase beyond 20 bits
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(chip.load_state(bad[i].data(), bad[i].size())) << "case " << i;
    EXPECT_EQ(chip.save_state(), before) << "case " << i;
  }
  EXPECT_FALSE(chip.load_state(nullptr, 0));
  EXPECT_TRUE(chip.load_state(other.data(), other.size()));
  EXPECT_EQ(chip.save_state(), other);
}

TEST(Ym2612State, StreamRestoreReadsZerosPastTheEndAndMasksFields) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  setup_busy(chip);
  const uint8_t blob[] = {0x2A, 0x01, 0xFF, 0xFF, 0x07};
  Ym2612StateStream s(blob, sizeof blob);
  chip.save_restore(s);
  EXPECT_EQ(chip.address_latch(), 0x12A);
  EXPECT_EQ(chip.dac_data(), 0x1FF);
  EXPECT_TRUE(chip.dac_enabled());
  EXPECT_EQ(chip.state().channels[0].alg, 0);
  EXPECT_EQ(chip.state().channels[5].ops[3].attenuation, 0);
  std::vector<Ym2612Frame> out(100);
  chip.generate(out.data(), 100);  // any restored bytes give a working chip
  const std::vector<uint8_t> again = chip.save_state();
  Ym2612 check(iface);
  EXPECT_TRUE(check.load_state(again.data(), again.size()));
}

TEST(Ym2612Determinism, SameWritesGiveTheSameSamples) {
  auto run = [] {
    Ym2612Interface iface;
    Ym2612 chip(iface);
    setup_busy(chip);
    reg(chip, 0x2A, 0xA0);
    std::vector<Ym2612Frame> out(20000);
    chip.generate(out.data(), 10000);
    key(chip, 2, 0x0);
    reg(chip, 0x2B, 0x80);
    chip.generate(out.data() + 10000, 10000);
    return fnv(out);
  };
  const uint64_t h = run();
  EXPECT_EQ(run(), h);
  EXPECT_NE(h, 0u);
}

TEST(Ym2612Mix, GenerateMatchesChannelOutputsWithLadder) {
  Ym2612Interface iface;
  Ym2612 a(iface), b(iface);
  setup_busy(a);
  setup_busy(b);
  a.set_active_channels(0x2D);
  b.set_active_channels(0x2D);
  const auto ladder = [](int32_t v) { return v < 0 ? v - 3 : v + 4; };
  bool loud = false;
  for (int i = 0; i < 4000; ++i) {
    Ym2612Frame f{};
    a.generate(&f, 1);
    b.clock_one();
    int32_t l = 0, r = 0;
    for (uint32_t ch = 0; ch < 6; ++ch) {
      if (!(0x2D & (1u << ch))) continue;
      l += ladder(b.channel_output(ch).left);
      r += ladder(b.channel_output(ch).right);
    }
    ASSERT_EQ(f.left, l * 8192 / 390) << i;
    ASSERT_EQ(f.right, r * 8192 / 390) << i;
    loud |= std::abs(f.left) > 2000;
  }
  EXPECT_TRUE(loud);
}

// Writes the chip reports as not changing its output leave the following samples as they are: a chip that takes
// the write before 2,000 samples and one that takes it after give the same samples. The rest are reported.
TEST(Ym2612Ports, WritesThatChangeNoOutputAreReportedSo) {
  const struct {
    uint8_t latch_port, latch;  // address write before the data write
    uint8_t port, data;
    bool changes;
  } cases[] = {
      {0, 0x24, 1, 0x12, false}, {0, 0x25, 1, 0x03, false},  {0, 0x26, 1, 0x80, false},
      {0, 0x27, 1, 0x15, false},  // timer bits only; channel 3 stays normal
      {0, 0x27, 1, 0x40, true},   {0, 0x28, 1, 0xF1, true},  {0, 0x2A, 1, 0x10, true},
      {0, 0xB0, 1, 0x07, true},   {2, 0x24, 3, 0x55, false},  // part II has no timers
      {0, 0x30, 3, 0x00, false},                              // part II data under a part I address
      {2, 0xB1, 3, 0x3F, true},
  };
  for (const auto& c : cases) {
    Ym2612Interface iface;
    Ym2612 a(iface), b(iface);
    setup_busy(a);
    setup_busy(b);
    reg(a, 0x27, 0x00);
    reg(b, 0x27, 0x00);
    for (Ym2612* chip : {&a, &b}) chip->write(c.latch_port, c.latch);
    EXPECT_FALSE(a.write_changes_output(c.latch_port, c.latch));
    EXPECT_EQ(a.write_changes_output(c.port, c.data), c.changes) << std::hex << int{c.latch} << " " << int{c.data};
    if (c.changes) continue;
    a.write(c.port, c.data);
    std::vector<Ym2612Frame> sa(2000), sb(2000);
    a.generate(sa.data(), 2000);
    b.generate(sb.data(), 2000);
    b.write(c.port, c.data);
    EXPECT_EQ(fnv(sa), fnv(sb)) << std::hex << int{c.latch};
    EXPECT_EQ(a.save_state(), b.save_state()) << std::hex << int{c.latch};
  }
}

// A script of writes between runs of varied lengths: DAC on with channel 6 keyed (feedback on), keys off to
// silence and on again, frequency and LFO changes. Returns the hash of the samples and of the state bytes
// saved after every run; with per_sample the chip runs one clock at a time and the mix is summed here.
uint64_t scripted_run(bool per_sample) {
  Ym2612Interface iface;
  Ym2612 chip(iface);
  setup_busy(chip);
  reg(chip, 0x2A, 0x90);
  const uint32_t lengths[] = {1, 7, 64, 200, 3, 889, 2, 65, 500, 1000, 1, 2, 3, 4000};
  std::vector<Ym2612Frame> all;
  uint64_t h = 0;
  for (uint32_t step = 0; step < 28; ++step) {
    switch (step) {
      case 1: reg(chip, 0x2B, 0x80); break;  // DAC on over keyed channel 6
      case 3: reg(chip, 0x2A, 0x30); break;
      case 4: key(chip, 0, 0x0); break;
      case 6: reg(chip, 0x1B2, 0x00); break;  // channel 6 without feedback
      case 8: key(chip, 5, 0x0); break;
      case 10: key(chip, 5, 0xF); break;
      case 11: reg(chip, 0x1B2, 0x3C); break;
      case 12:  // channel 2 (PM on) released fast to silence while the LFO runs
        for (uint32_t slot = 0; slot < 4; ++slot) reg(chip, 0x81 + slot * 4, 0x0F);
        key(chip, 1, 0x0);
        break;
      case 14: reg(chip, 0x2B, 0x00); break;  // DAC off: channel 6 heard again
      case 15: key(chip, 0, 0xF); break;
      case 17: reg(chip, 0xA5, 0x1B), reg(chip, 0xA1, 0x20); break;
      case 18: reg(chip, 0x2B, 0x80); break;
      case 20: for (uint32_t ch = 0; ch < 6; ++ch) key(chip, ch, 0x0); break;
      case 24: chip.set_active_channels(0x15); break;
      case 26: reg(chip, 0x22, 0x00); break;  // LFO off
      default: break;
    }
    const uint32_t n = lengths[step % 14];
    std::vector<Ym2612Frame> out(n);
    if (per_sample) {
      const auto ladder = [](int32_t v) { return v < 0 ? v - 3 : v + 4; };
      for (Ym2612Frame& f : out) {
        chip.clock_one();
        int32_t l = 0, r = 0;
        for (uint32_t ch = 0; ch < (chip.dac_enabled() ? 5u : 6u); ++ch) {
          if (!(chip.active_channels() & (1u << ch))) continue;
          l += ladder(chip.channel_output(ch).left);
          r += ladder(chip.channel_output(ch).right);
        }
        if (chip.dac_enabled()) {
          const int32_t v = ladder(chip.dac_value());
          const uint8_t pan = chip.reg(0x1B6);
          l += (pan & 0x80) ? v : 4;
          r += (pan & 0x40) ? v : 4;
        }
        f = {l * 8192 / 390, r * 8192 / 390};
      }
    } else {
      chip.generate(out.data(), n);
    }
    all.insert(all.end(), out.begin(), out.end());
    const std::vector<uint8_t> bytes = chip.save_state();
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  }
  return h ^ fnv(all);
}

// Samples and saved bytes at every stop, in runs of any length and one clock at a time, against the values of
// the plain per-sample chip.
TEST(Ym2612Determinism, RunsOfAnyLengthKeepSamplesAndStateBytes) {
  const uint64_t kPinned = 17017170698203869002ull;
  const uint64_t blocks = scripted_run(false);
  EXPECT_EQ(scripted_run(true), blocks);
  EXPECT_EQ(blocks, kPinned);
}

// Live channels without LFO input run two at a time; with the LFO on at depth 0 the same channels run one by one.
// Both give the same samples and channel state: every algorithm beside every other, feedback on and off, keys
// released to silence inside a block and keyed again, SSG-EG, pans, a channel left out of the mix, channel 6
// under the DAC, and an odd channel out.
TEST(Ym2612Determinism, ChannelsRunInPairsMatchChannelsRunAlone) {
  Ym2612Interface iface;
  Ym2612 paired(iface), alone(iface);
  const auto both = [&](uint32_t r, uint8_t v) {
    reg(paired, r, v);
    reg(alone, r, v);
  };
  const auto base = [](uint32_t ch) { return (ch >= 3 ? 0x100u : 0u) + ch % 3; };
  setup_busy(paired);
  setup_busy(alone);
  for (uint32_t ch = 0; ch < 6; ++ch) both(base(ch) + 0xB4, ch % 3 == 2 ? 0x80 : 0xC0);  // no AM or PM depth
  reg(paired, 0x22, 0x00);
  reg(alone, 0x22, 0x0D);
  const uint32_t lengths[] = {1, 64, 3, 889, 200, 2, 65, 1000};
  for (uint32_t step = 0; step < 40; ++step) {
    const uint32_t ch = step % 6;
    switch (step % 8) {
      case 1:  // every algorithm and feedback level over the steps
        for (uint32_t c = 0; c < 6; ++c)
          both(base(c) + 0xB0, static_cast<uint8_t>((c + step) % 8 << 3 | (step / 4 + c) % 8));
        break;
      case 2:  // released fast: silence inside the next run
        for (uint32_t slot = 0; slot < 4; ++slot) both(base(ch) + 0x80 + slot * 4, 0x0F);
        key(paired, ch, 0x0);
        key(alone, ch, 0x0);
        break;
      case 4:
        key(paired, ch, 0xF);
        key(alone, ch, 0xF);
        break;
      case 5: both(base(ch) + 0xB0, static_cast<uint8_t>((step / 8 + 3) % 8)); break;  // no feedback
      case 6: both(0x2B, step % 16 < 8 ? 0x80 : 0x00); break;
      case 7:
        paired.set_active_channels(0x3F ^ (1u << ch));
        alone.set_active_channels(0x3F ^ (1u << ch));
        break;
      default: break;
    }
    const uint32_t n = lengths[step % 8];
    std::vector<Ym2612Frame> a(n), b(n);
    paired.generate(a.data(), n);
    alone.generate(b.data(), n);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(a[i].left, b[i].left) << "step " << step << " sample " << i;
      ASSERT_EQ(a[i].right, b[i].right) << "step " << step << " sample " << i;
    }
    for (uint32_t c = 0; c < 6; ++c) {
      const Ym2612Channel &x = paired.state().channels[c], &y = alone.state().channels[c];
      ASSERT_EQ(x.output, y.output) << "step " << step << " channel " << c;
      ASSERT_EQ(x.op1_out[0], y.op1_out[0]) << "step " << step << " channel " << c;
      ASSERT_EQ(x.op1_out[1], y.op1_out[1]) << "step " << step << " channel " << c;
      ASSERT_EQ(paired.channel_output(c).left, alone.channel_output(c).left) << "step " << step << " channel " << c;
      for (uint32_t slot = 0; slot < 4; ++slot) {
        ASSERT_EQ(x.ops[slot].phase, y.ops[slot].phase) << "step " << step << " channel " << c << " slot " << slot;
        ASSERT_EQ(x.ops[slot].attenuation, y.ops[slot].attenuation) << "step " << step << " channel " << c;
        ASSERT_EQ(x.ops[slot].eg_state, y.ops[slot].eg_state) << "step " << step << " channel " << c;
      }
    }
  }
}

}  // namespace
