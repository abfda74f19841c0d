// The pattern expanders of region B: one bit per pixel (two colours from D0.b) and two bits per pixel (records
// of the table at $00A600), each to the VDP data port or to memory. Each case runs translated and interpreted.
#include <cstring>
#include <vector>

#include "recomp/game_ab/game_ab_fixture.h"

namespace {

class GameAbPatterns : public GameAb {
 protected:
  void SetUp() override {
    GameAb::SetUp();
    const uint8_t stub[] = {0x52, 0x78, 0x94, 0x00, 0x4E, 0x75};  // ADDQ.W #1,($9400).W; RTS
    std::memcpy(&g_work_ram[0x9380], stub, sizeof stub);
    game_ram_jmp(0xFFFC9E, 0xFF9380);
    set16(0x9400, 0);
    g_machine.vdp.regs[15] = 2;
    for (int r = 0; r < 8; ++r) g_cpu.d[r] = 0x11110000u * uint32_t(r + 1) + 0x100 * uint32_t(r);
  }
  static std::vector<uint16_t> halves(const std::vector<uint32_t>& longs) {
    std::vector<uint16_t> out;
    for (uint32_t l : longs) out.push_back(uint16_t(l >> 16)), out.push_back(uint16_t(l));
    return out;
  }
  static std::vector<uint32_t> ram_longs(uint32_t at, size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(game_ram32(at + 4 * uint32_t(i)));
    return out;
  }
};

TEST_F(GameAbPatterns, OneBitPerPixelToThePortOrToMemory) {
  const uint8_t src[8] = {0x00, 0xFF, 0x01, 0x80, 0x55, 0xAA, 0x0F, 0x3C};
  std::memcpy(&g_work_ram[0x9000], src, sizeof src);
  std::vector<uint32_t> want;
  for (uint8_t b : src) {
    uint32_t l = 0;
    for (int n = 0; n < 8; ++n) l |= uint32_t((b >> n & 1) ? 0x5 : 0xA) << (28 - 4 * n);
    want.push_back(l);
  }
  for (uint32_t entry : {0x003890u, 0x00389Eu}) {
    SCOPED_TRACE(::testing::Message() << std::hex << entry);
    g_cpu.a[0] = 0xFFFF9000, g_cpu.a[4] = 0xFFFF9100;
    g_cpu.d[0] = 0x1234565A, g_cpu.d[1] = 8;
    std::memset(&g_work_ram[0x9100], 0, 0x40);
    const CpuState before = g_cpu;
    const std::vector<uint16_t> words = both(entry);
    if (entry == 0x003890) {
      EXPECT_EQ(words, halves(want));
    } else {
      EXPECT_TRUE(words.empty());
      EXPECT_EQ(ram_longs(0x9100, 8), want);
      EXPECT_EQ(game_ram32(0x9120), 0u);
    }
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], before.d[r]) << "D" << r;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.a[r], before.a[r]) << "A" << r;
  }
}

TEST_F(GameAbPatterns, TwoBitsPerPixelFromTheTableRecords) {
  auto record = [&](uint32_t code) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 32; ++i) {
      const uint32_t at = 0xA600 + 64 * (code & 63) + 2 * i;
      const uint16_t w = uint16_t(rom_[at] << 8 | rom_[at + 1]);
      uint32_t l = 0;
      for (int n = 0; n < 8; ++n) l |= uint32_t(w >> (14 - 2 * n) & 3) << (28 - 4 * n);
      out.push_back(l);
    }
    return out;
  };
  // To memory: code $47 selects record 7; A0 stays, the longs go to A0 on.
  g_cpu.a[0] = 0xFFFF9000, g_cpu.d[0] = 0x47;
  CpuState before = g_cpu;
  EXPECT_TRUE(both(0x0038D4).empty());
  EXPECT_EQ(ram_longs(0x9000, 32), record(7));
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(g_cpu.d[r], before.d[r]) << "D" << r;
  for (int r : {0, 1, 6, 7}) EXPECT_EQ(g_cpu.a[r], before.a[r]) << "A" << r;
  // To the port after $FFFC9E, which gets A0's low word in D0 (and leaves it: record $05).
  g_cpu.a[0] = 0xFFFF9205;
  before = g_cpu;
  EXPECT_EQ(both(0x0038E0), halves(record(5)));
  EXPECT_EQ(ram16(0x9400), 1);
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(g_cpu.d[r], before.d[r]) << "D" << r;
  for (int r : {0, 1, 6, 7}) EXPECT_EQ(g_cpu.a[r], before.a[r]) << "A" << r;
}

}  // namespace
