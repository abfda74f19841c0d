// The colour buffers of region B ($FFF860 source, $FFF7E0 working copy) and the generator step: scaled and
// selected copies, the move back, the state that never stays zero. Each case runs translated and interpreted.
#include <cstring>
#include <vector>

#include "recomp/game_ab/game_ab_fixture.h"

namespace {

// Each test sets RAM and registers, runs one routine through both(), then compares the results
// with values worked out here. The two buffers hold 64 words each, and the fixture refills them
// before a test.
constexpr uint32_t kSource = 0xF860, kCopy = 0xF7E0;

class GameAbColours : public GameAb {
 protected:
  void SetUp() override {
    GameAb::SetUp();
    // The top nibble is set on purpose: level 64 must copy it unchanged, while other levels drop
    // it.
    for (uint32_t i = 0; i < 64; ++i) set16(kSource + 2 * i, uint16_t(0x1000 * (i & 15) + 0x123 * i));
    // The filler shows which words a routine left alone.
    for (uint32_t i = 0; i < 64; ++i) set16(kCopy + 2 * i, 0xBEEF);
  }
};

TEST_F(GameAbColours, ScaledCopyByLevel) {
  struct Case {
    uint16_t d2, d3, level;
  } cases[] = {{64, 0, 64}, {0, 0, 0}, {32, 0, 32}, {17, 5, 17}, {200, 16, 48}, {64, 90, 64}};
  // The expected levels fit the smaller of D2 and 64 - D3 as an unsigned word: 200 with 16 gives
  // 48, while 64 - 90 wraps high and leaves 64.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.d2 << "," << c.d3);
    set16(kSource, 0x0EEE);
    g_cpu.d[2] = 0xAAAA0000u | c.d2, g_cpu.d[3] = c.d3, g_cpu.d[4] = 4, g_cpu.d[5] = 5;
    both(0x003474);
    EXPECT_EQ(g_cpu.d[0] & 0xFFFF, c.level);
    EXPECT_EQ(g_cpu.d[2], 0xAAAA0000u | c.d2);  // D2-D5 saved
    EXPECT_EQ(g_cpu.d[3], c.d3);
    EXPECT_EQ(g_cpu.d[5], 5u);
    for (uint32_t i = 0; i < 64; ++i) {
      const uint16_t w = ram16(kSource + 2 * i);
      uint16_t want = w;
      if (c.level != 64) {
        want = 0;
        // Each field is scaled alone and masked again, so fraction bits cannot spill into the
        // field below: 0x0E00 at level 17 gives 0x03B8, kept as 0x0300.
        for (uint16_t m : {0x0F00, 0x00F0, 0x000F}) want |= uint16_t(((w & m) * c.level >> 6) & m);
      }
      ASSERT_EQ(ram16(kCopy + 2 * i), want) << "word " << i;
    }
    if (c.level == 32) {
      EXPECT_EQ(ram16(kCopy), 0x0777);
    }
  }
}

TEST_F(GameAbColours, SelectedWordsByTheMask) {
  struct Case {
    uint32_t high, low;
    uint16_t d0;
  } cases[] = {{0x80000000, 1, 0}, {0xFFFFFFFF, 0, 3}, {0x12345678, 0x9ABCDEF0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.high << ":" << c.low << " d0 " << c.d0);
    // Restores the filler, since words picked by the previous case would otherwise remain.
    SetUp();
    set16(0xFFB8, uint16_t(c.high >> 16)), set16(0xFFBA, uint16_t(c.high));
    set16(0xFFBC, uint16_t(c.low >> 16)), set16(0xFFBE, uint16_t(c.low));
    g_cpu.d[0] = c.d0;
    both(0x0034DA);
    const uint64_t mask = uint64_t(c.high) << 32 | c.low;
    for (uint32_t i = 0; i < 64; ++i) {
      // Bit 63 stands for word 0, so 80000000:00000001 picks words 0 and 63; D0 = 64 suppresses
      // even a full mask.
      const bool picked = c.d0 != 64 && (mask >> (63 - i) & 1);
      ASSERT_EQ(ram16(kCopy + 2 * i), picked ? ram16(kSource + 2 * i) : 0xBEEF) << "word " << i;
    }
  }
}

TEST_F(GameAbColours, MoveBackClearsTheCopy) {
  for (uint32_t i = 0; i < 64; ++i) set16(kCopy + 2 * i, uint16_t(0x0101 * i));
  both(0x003504);
  for (uint32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(ram16(kSource + 2 * i), 0x0101 * i);
    EXPECT_EQ(ram16(kCopy + 2 * i), 0);
  }
}

TEST_F(GameAbColours, GeneratorNeverStaysAtZero) {
  set16(0xFFCA, 0), set16(0xFFCC, 0);
  both(0x00344E);
  const uint32_t first = game_ram32(0xFFCA);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(g_cpu.d[1], first);
  EXPECT_EQ(g_cpu.d[0] & 0xFFFF, first >> 16);
  both(0x00344E);
  const uint32_t second = game_ram32(0xFFCA);
  EXPECT_NE(second, first);
  // Rewinds the state, high word first, to repeat the second step.
  set16(0xFFCA, uint16_t(first >> 16)), set16(0xFFCC, uint16_t(first));
  both(0x00344E);
  EXPECT_EQ(game_ram32(0xFFCA), second);  // the same state gives the same step
}

}  // namespace
