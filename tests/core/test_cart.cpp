// The built test cartridge: vectors, header, battery-RAM window, RAM vector table, identity constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "recompiled/recompiled.h"
#include "support/files.h"

namespace {

uint32_t be16(const std::vector<uint8_t>& d, size_t a) { return (uint32_t(d.at(a)) << 8) | d.at(a + 1); }
uint32_t be32(const std::vector<uint8_t>& d, size_t a) { return (be16(d, a) << 16) | be16(d, a + 2); }
std::string text(const std::vector<uint8_t>& d, size_t a, size_t n) {
  return std::string(d.begin() + a, d.begin() + a + n);
}

// CRC-32 (IEEE) written out here, independent of the runtime's.
uint32_t crc32_table(const std::vector<uint8_t>& d) {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : d) c = t[(c ^ b) & 0xFF] ^ (c >> 8);
  return ~c;
}

// cart.sym: "<address> <type> <name>" per line.
std::string cart_dir() {
  std::string p = TRELVANE_CART;
  return p.substr(0, p.rfind('/'));
}

class Cart : public ::testing::Test {
 protected:
  void SetUp() override {
    rom = read_file_bytes(TRELVANE_CART);
    ASSERT_GE(rom.size(), 0x400u) << TRELVANE_CART;
    sym = read_symbol_map(cart_dir() + "/cart.sym");
    ASSERT_FALSE(sym.empty());
  }
  uint32_t at(const char* name) {
    auto it = sym.find(name);
    EXPECT_NE(it, sym.end()) << name;
    return it == sym.end() ? 0 : it->second;
  }
  std::vector<uint8_t> rom;
  std::map<std::string, uint32_t> sym;
};

TEST(CartCrc, KnownValue) {
  std::vector<uint8_t> abc{'a', 'b', 'c'};
  EXPECT_EQ(crc32_table(abc), 0x352441C2u);
}

TEST_F(Cart, VectorsAndHeader) {
  uint32_t sp = be32(rom, 0);
  EXPECT_GE(sp, 0xFF0000u);
  EXPECT_LE(sp, 0xFFFF70u);
  EXPECT_EQ(be32(rom, 4), 0x000214u);
  EXPECT_EQ(at("reset"), 0x000214u);
  EXPECT_EQ(be16(rom, 0x214), 0x46FCu);  // move #$2700,sr
  EXPECT_EQ(be16(rom, 0x216), 0x2700u);
  EXPECT_EQ(be32(rom, 0x70), 0xFFFFFBF6u);  // level 4 -> RAM slot 65
  EXPECT_EQ(be32(rom, 0x78), 0xFFFFFBF0u);  // level 6 -> RAM slot 64
  for (uint32_t v = 2; v < 64; ++v) {
    uint32_t target = be32(rom, v * 4);
    if (v == 28 || v == 30) continue;
    EXPECT_LT(target, rom.size()) << "vector " << v;
    EXPECT_EQ(target & 1, 0u) << "vector " << v;
  }
  EXPECT_EQ(text(rom, 0x100, 4), "SEGA");
  EXPECT_EQ(be32(rom, 0x1A0), 0u);
  EXPECT_EQ(be32(rom, 0x1A4), rom.size() - 1);
  EXPECT_EQ(be32(rom, 0x1A8), 0xFF0000u);
  EXPECT_EQ(be32(rom, 0x1AC), 0xFFFFFFu);
}

TEST_F(Cart, BatteryWindowFitsTheRuntimeLimits) {
  EXPECT_EQ(text(rom, 0x1B0, 2), "RA");
  uint32_t start = be32(rom, 0x1B4) & ~1u;
  uint32_t end = be32(rom, 0x1B8);
  EXPECT_EQ(start, 0x200000u);
  EXPECT_GT(end, start);
  EXPECT_LE(end - start + 1, 16384u);
  EXPECT_GE(start, rom.size());  // window lies above the image: always mapped
}

TEST_F(Cart, RamVectorTable) {
  uint32_t table = at("ram_vector_words");
  ASSERT_LT(table + 2, rom.size());
  uint32_t slots = be16(rom, table) + 1;
  ASSERT_GE(slots, 66u);
  for (uint32_t n = 0; n < slots; ++n) {
    uint32_t target = be16(rom, table + 2 + 2 * n);
    EXPECT_LT(target, rom.size()) << "slot " << n;
    EXPECT_EQ(target & 1, 0u) << "slot " << n;
  }
  struct Slot {
    uint32_t n;
    const char* name;
  };
  for (Slot s : {Slot{0, "frame_wait"}, Slot{1, "pad_read"}, Slot{2, "work_step"}, Slot{3, "scene_step"},
                 Slot{64, "vblank_handler"}, Slot{65, "hblank_handler"}})
    EXPECT_EQ(be16(rom, table + 2 + 2 * s.n), at(s.name)) << s.name;
}

TEST_F(Cart, FrameWaitHasTheGamesShape) {
  // move.w ($FF98).w,($FF96).w / tst.w ($FF96).w / bne.s *-4 / rts
  const std::vector<uint32_t> want{0x31F8, 0xFF98, 0xFF96, 0x4A78, 0xFF96, 0x66FA, 0x4E75};
  uint32_t a = at("frame_wait");
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(be16(rom, a + 2 * i), want[i]) << i;
  // The VBlank handler ends the wait: clr.w ($FF96).w somewhere before its rte.
  uint32_t v = at("vblank_handler");
  bool clears = false;
  for (uint32_t p = v; p + 4 <= rom.size() && be16(rom, p) != 0x4E73; p += 2)
    clears |= be16(rom, p) == 0x4278 && be16(rom, p + 2) == 0xFF96;
  EXPECT_TRUE(clears);
}

TEST_F(Cart, Z80DriverIsTheAssembledBlobAndFitsBelowItsTables) {
  const std::vector<uint8_t> blob = read_file_bytes(cart_dir() + "/z80_driver.bin");
  ASSERT_GT(blob.size(), 0x40u);
  const uint32_t a = at("z80_driver"), end = at("z80_driver_end");
  ASSERT_EQ(end - a, blob.size());
  EXPECT_TRUE(std::equal(blob.begin(), blob.end(), rom.begin() + a));
  EXPECT_EQ(blob[0], 0xF3u);                   // DI
  EXPECT_EQ(blob[1], 0x31u);                   // LD SP,nn
  EXPECT_LE(blob[2] | blob[3] << 8, 0x1E00u);  // stack below the sample table
  EXPECT_LE(blob.size(), 0x1E00u - 0x40u);     // code and stack room below the sample table at $1E00
}

TEST_F(Cart, DacSamplesStayInsideOneZ80BankEach) {
  // The driver sets its 32 KiB window once per sample: a sample may not cross a bank boundary.
  const uint32_t table = at("dac_samples");
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t addr = be32(rom, table + 8 * i), len = be32(rom, table + 8 * i + 4);
    SCOPED_TRACE(i);
    EXPECT_GE(addr, at("dac_sample0"));
    EXPECT_LE(addr + len, at("dac_sample_end"));
    EXPECT_GT(len, 0u);
    EXPECT_EQ(addr >> 15, (addr + len - 1) >> 15);
  }
}

TEST_F(Cart, VideoTables) {
  EXPECT_EQ(at("tiles_end") - at("tiles"), 16u * 32u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(be16(rom, at("palette") + 2 * i) & ~0x0EEEu, 0u) << i;
  // Name table of 64 x 32 cells; rows 0, 1, 30, 31 are empty priority cells (the backdrop shows at the top).
  const uint32_t names = at("plane_b_names");
  ASSERT_EQ(at("plane_b_names_end") - names, 64u * 32u * 2u);
  for (uint32_t row : {0u, 1u, 30u, 31u}) {
    for (uint32_t c = 0; c < 64; ++c) {
      EXPECT_EQ(be16(rom, names + 2 * (row * 64 + c)), 0x8000u) << row << "," << c;
    }
  }
  uint32_t used = 0;
  for (uint32_t i = 2 * 64; i < 30 * 64; ++i) {
    const uint32_t e = be16(rom, names + 2 * i) & 0x7FF;
    EXPECT_TRUE(e < 16 || e == 32 || e == 33) << i;  // loaded patterns, the filled one and the copied one
    used += e != 0;
  }
  EXPECT_GT(used, 28u * 64u / 4);
  const uint32_t regs = at("vdp_registers");
  EXPECT_EQ(rom.at(regs + 3), 0x2Cu);         // window at $B000
  EXPECT_EQ(rom.at(regs + 10), 0x63u);        // HBlank on lines 99 and 199
  EXPECT_EQ(rom.at(regs + 1) & 0x10, 0x10u);  // DMA enabled
  EXPECT_LE(rom.size(), 0x10000u);            // RAM vector targets are words
}

TEST_F(Cart, HandlersCallNoRamSlot) {
  // An interpreted interrupt handler ends at a jump into work RAM: JSR/JMP abs.w to $FFxxxx must not occur.
  for (const char* name : {"vblank_handler", "hblank_handler"}) {
    const uint32_t start = at(name);
    for (uint32_t p = start; p + 4 <= rom.size() && be16(rom, p) != 0x4E73; p += 2) {
      const uint32_t op = be16(rom, p);
      if (op == 0x4EB8 || op == 0x4EF8) {
        EXPECT_LT(be16(rom, p + 2), 0x8000u) << name << " at " << std::hex << p;
      }
    }
  }
}

TEST_F(Cart, IdentityConstantsMatchTheImage) {
  // The constants describe the bound image; they are the cartridge's unless another ROM was bound.
  std::ifstream gen(std::string(TRELVANE_BINARY_DIR) + "/generated/rom_identity.cpp");
  std::string first;
  std::getline(gen, first);
  if (first.find(TRELVANE_CART) == std::string::npos) GTEST_SKIP() << "another image is bound: " << first;
  EXPECT_EQ(kRomExpectedSize, rom.size());
  EXPECT_EQ(kRomExpectedCrc32, crc32_table(rom));
}

TEST(CartFixture, FixtureRomIsBuiltWithTheCartridgeLayout) {
  std::vector<uint8_t> fx = read_file_bytes(TRELVANE_FIXTURE_IDLE_LOOP);
  ASSERT_GT(fx.size(), 0x220u);
  EXPECT_EQ(std::string(TRELVANE_FIXTURE_IDLE_LOOP), std::string(TRELVANE_FIXTURE_DIR) + "/idle_loop.bin");
  EXPECT_EQ(be32(fx, 4), 0x000214u);
  EXPECT_EQ(text(fx, 0x100, 4), "SEGA");
  EXPECT_EQ(be16(fx, 0x214), 0x46FCu);
  EXPECT_EQ(be32(fx, 0x1A4), fx.size() - 1);
}

}  // namespace
