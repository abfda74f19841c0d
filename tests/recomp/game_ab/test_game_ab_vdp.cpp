// The VDP routines of region B against the VDP: DMA fill and copy in chunks, 68000-to-VDP DMA, the status wait,
// VRAM reads and CPU fills, VRAM-to-VRAM copies, uploads, RAM jump slots, rectangles and address commands. Each
// case runs translated and interpreted; both must leave the same port traffic, registers and memory.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus/vdp_regs.h"
#include "core/bus/vdp_state.h"
#include "recomp/game_ab/game_ab_fixture.h"

namespace {

constexpr uint32_t kRamRts = 0xFF9F00;  // an RTS in work RAM, target of the vectors these routines call

std::string fmt(const char* f, unsigned a, unsigned b = 0) {
  char line[32];
  std::snprintf(line, sizeof line, f, a, b);
  return line;
}

// The port traffic since `from`, one short line per event.
std::vector<std::string> traffic(uint32_t from) {
  std::vector<std::string> out;
  char line[64];
  for (uint32_t s = from; s != g_vdp_side.seq_end; ++s) {
    const VdpEvent& e = g_vdp_side.events[s & (kVdpEventRingSize - 1)];
    switch (e.kind) {
      case kVdpEventRegister: std::snprintf(line, sizeof line, "reg %u=%02X", e.code, e.value); break;
      case kVdpEventAddress: std::snprintf(line, sizeof line, "cmd %02X@%04X", e.code, e.addr); break;
      case kVdpEventData: std::snprintf(line, sizeof line, "data %04X@%04X", e.value, e.addr); break;
      case kVdpEventDma68k: std::snprintf(line, sizeof line, "dma %06X len %04X", e.src, e.len); break;
      case kVdpEventFillArmed: std::snprintf(line, sizeof line, "fill len %04X", e.len); break;
      case kVdpEventCopy: std::snprintf(line, sizeof line, "copy %04X len %04X", e.src, e.len); break;
      default: std::snprintf(line, sizeof line, "kind %u", e.kind); break;
    }
    out.push_back(line);
  }
  return out;
}

class GameAbVdp : public GameAb {
 protected:
  void SetUp() override {
    GameAb::SetUp();
    g_work_ram[kRamRts & 0xFFFF] = 0x4E, g_work_ram[(kRamRts + 1) & 0xFFFF] = 0x75;
    game_ram_jmp(0xFFFB96, kRamRts);
    g_machine.vdp.regs[1] = 0x14;  // DMA enabled
    g_machine.vdp.regs[15] = 2;
  }
  // Runs the entry with the registers given, translated or interpreted, from the same VDP and work RAM; returns
  // the port traffic.
  std::vector<std::string> run_case(uint32_t entry, bool interpreted, uint32_t d0, uint32_t d1, uint32_t d2,
                                    uint32_t a0 = 0) {
    g_cpu.d[0] = d0, g_cpu.d[1] = d1, g_cpu.d[2] = d2, g_cpu.a[0] = a0;
    const uint32_t from = g_vdp_side.seq_end;
    run(entry, interpreted);
    return traffic(from);
  }
  // Both runs from the same start; the translated traffic is returned, the interpreted one must equal it, and
  // so must the registers, VDP, work RAM and yields they leave (g_yields keeps the translated run's).
  std::vector<std::string> both(uint32_t entry, uint32_t d0, uint32_t d1, uint32_t d2, uint32_t a0 = 0) {
    const VdpState vdp = g_machine.vdp;
    const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
    const CpuState cpu = g_cpu;
    const uint32_t spin_addr = g_sched.spin_addr, spin_count = g_sched.spin_count;
    uint32_t yields[8];
    std::copy(std::begin(g_yields), std::end(g_yields), yields);
    const std::vector<std::string> interpreted = run_case(entry, true, d0, d1, d2, a0);
    const CpuState after = g_cpu;
    const VdpState vdp_after = g_machine.vdp;
    const std::vector<uint8_t> ram_after(g_work_ram, g_work_ram + 0x10000);
    const std::vector<uint32_t> yields_after(std::begin(g_yields), std::end(g_yields));
    g_machine.vdp = vdp, g_cpu = cpu;
    std::memcpy(g_work_ram, ram.data(), ram.size());
    g_sched.spin_addr = spin_addr, g_sched.spin_count = spin_count;
    std::copy(std::begin(yields), std::end(yields), g_yields);
    const std::vector<std::string> translated = run_case(entry, false, d0, d1, d2, a0);
    EXPECT_EQ(translated, interpreted) << std::hex << entry;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], after.d[r]) << "D" << r << " " << std::hex << entry;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.a[r], after.a[r]) << "A" << r << " " << std::hex << entry;
    EXPECT_EQ(std::memcmp(&g_machine.vdp, &vdp_after, sizeof vdp_after), 0) << std::hex << entry;
    EXPECT_EQ(std::memcmp(g_work_ram, ram_after.data(), ram_after.size()), 0) << std::hex << entry;
    EXPECT_EQ(std::vector<uint32_t>(std::begin(g_yields), std::end(g_yields)), yields_after) << std::hex << entry;
    return translated;
  }
  static std::string cmd(unsigned code, unsigned addr) { return fmt("cmd %02X@%04X", code, addr); }
  uint8_t vram(uint32_t a) const { return g_machine.vdp.vram[a & 0xFFFF]; }
};

// One DMA fill as the single transfer programs it: value v at VRAM d, length register n.
std::vector<std::string> fill_steps(unsigned d, unsigned n, unsigned v) {
  return {"reg 15=01", fmt("reg 19=%02X", n & 0xFF), fmt("reg 20=%02X", n >> 8), "reg 23=80", fmt("cmd 21@%04X", d),
          fmt("fill len %04X", n), fmt("data %04X@%04X", v * 0x101, d), "reg 15=02"};
}

TEST_F(GameAbVdp, DmaFillInChunksOfAKilobyte) {
  struct Case {
    uint32_t entry, length, dest, value;
    std::vector<std::pair<unsigned, unsigned>> transfers;  // (destination, length register) per transfer
  } cases[] = {
      {0x002F36, 0x400, 0x2000, 0x5A, {{0x2000, 0x3FF}}},  // exactly one chunk: the loop is not entered
      {0x002F36, 0x1000, 0x4000, 0x11, {{0x4000, 0x3FF}, {0x4400, 0x3FF}, {0x4800, 0x3FF}, {0x4C00, 0x3FF}}},
      {0x002F36, 0x401, 0x8000, 0x22, {{0x8000, 0x3FF}, {0x8400, 0x000}}},
      {0x002F36, 0, 0xA000, 0x33, {{0xA000, 0xFFFF}}},  // the word subtraction programs $FFFF
      {0x002F34, 0x10, 0xC000, 0x00, {{0xC000, 0x00F}}},  // the zero-value entry ignores D1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "length $" << c.length);
    std::vector<std::string> want;
    for (auto [d, n] : c.transfers)
      for (const std::string& s : fill_steps(d, n, c.value)) want.push_back(s);
    EXPECT_EQ(both(c.entry, c.length, c.entry == 0x002F34 ? 0x77 : c.value, c.dest), want);
    EXPECT_EQ(g_machine.vdp.regs[15], 2);
    for (uint32_t a = c.dest; a < c.dest + c.length; ++a) ASSERT_EQ(vram(a), c.value) << std::hex << a;
  }
}

TEST_F(GameAbVdp, DmaCopyInChunksOfHalfAKilobyte) {
  for (uint32_t i = 0; i < 0x400; ++i) g_machine.vdp.vram[(0xFF00 + i) & 0xFFFF] = uint8_t(i);
  // $200: one transfer; $400 from $FF00: two, the second source wrapped to $0100.
  EXPECT_EQ(both(0x002FAC, 0x200, 0x1000, 0x3000),
            (std::vector<std::string>{"reg 15=01", "reg 19=00", "reg 20=02", "reg 21=00", "reg 22=10", "reg 23=C0",
                                      "cmd 31@3000", "copy 1000 len 0200", "reg 15=02"}));
  const std::vector<std::string> two = both(0x002FAC, 0x400, 0xFF00, 0x6000);
  ASSERT_EQ(two.size(), 18u);
  EXPECT_EQ(two[3], "reg 21=00");
  EXPECT_EQ(two[4], "reg 22=FF");
  EXPECT_EQ(two[7], "copy FF00 len 0200");
  EXPECT_EQ(two[12], "reg 21=00");
  EXPECT_EQ(two[13], "reg 22=01");
  EXPECT_EQ(two[15], cmd(0x31, 0x6200));
  EXPECT_EQ(two[16], "copy 0100 len 0200");
  for (uint32_t i = 0; i < 0x400; ++i) ASSERT_EQ(vram(0x6000 + i), uint8_t(i)) << std::hex << i;
}

TEST_F(GameAbVdp, WorkRamToVdpByDma) {
  for (uint32_t i = 0; i < 0x800; ++i) g_work_ram[0x1000 + i] = uint8_t(i * 7);
  both(0x003068, 0x400, 0x1000, 0x2000);  // one chunk
  for (uint32_t i = 0; i < 0x400; ++i) ASSERT_EQ(vram(0x2000 + i), uint8_t(i * 7)) << std::hex << i;
  // $401 bytes through the size test: $400 (length $200 words), then 1 byte (length registers $00).
  const std::vector<std::string> t = both(0x003068, 0x401, 0x1000, 0x2000);
  const std::vector<std::string> want = {"reg 19=00", "reg 20=02", "reg 21=00", "reg 22=88", "reg 23=7F",
                                         cmd(0x21, 0x2000), "dma FF1000 len 0200"};
  ASSERT_GE(t.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 7), want);
  EXPECT_EQ(t[7], "reg 19=00");
  EXPECT_EQ(t[8], "reg 20=00");
  EXPECT_EQ(t[9], "reg 21=00");
  EXPECT_EQ(t[10], "reg 22=8A");
  EXPECT_EQ(t[12], cmd(0x21, 0x2400));
  EXPECT_EQ(ram16(0xFFAE), 0x0080);  // the second command word, read back from work RAM
  // The source registers always name work RAM: D1 = $1234 gives $1A, $89, $7F.
  const std::vector<std::string> cram = both(0x003060, 0x20, 0x1234, 0x0000);
  EXPECT_EQ(std::vector<std::string>(cram.begin() + 2, cram.begin() + 6),
            (std::vector<std::string>{"reg 21=1A", "reg 22=89", "reg 23=7F", cmd(0x23, 0x0000)}));
  EXPECT_EQ(g_machine.vdp.cram[0], ((g_work_ram[0x1234] << 8) | g_work_ram[0x1235]) & 0x0EEE);
}

TEST_F(GameAbVdp, StatusWaitYieldsWhileTheDmaRuns) {
  g_cpu.a[6] = 0xC00004;
  g_machine.vdp.dma_busy = 0;
  call(0x00300E);
  EXPECT_EQ(g_yields[3], 0u);
  EXPECT_EQ(g_cpu.d[0] & 0xFFFF, 0u);
  g_machine.vdp.dma_busy = 1;
  g_on_yield = [](uint32_t reason) {
    if (reason == 3) g_machine.vdp.dma_busy = 0;  // the DMA ends while the fiber is away
  };
  call(0x00300E);
  EXPECT_EQ(g_yields[3], 1u);  // the 257th read
}

TEST_F(GameAbVdp, VramReadByLongwords) {
  for (uint32_t i = 0; i < 0x1000; ++i) g_machine.vdp.vram[0x3000 + i] = uint8_t(i * 3 + 1);
  struct Case {
    uint32_t length, longwords;
  } cases[] = {{1, 1}, {4, 1}, {5, 2}, {0x800, 0x200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "length " << c.length);
    std::memset(&g_work_ram[0x4000], 0xEE, 0x1000);
    std::fill(std::begin(g_yields), std::end(g_yields), 0u);
    g_sched.spin_addr = 0;
    g_cpu.a[6] = 0xC00004;
    both(0x003018, c.length, 0x3000, 0, 0xFFFF4000);
    for (uint32_t i = 0; i < 4 * c.longwords; ++i) ASSERT_EQ(g_work_ram[0x4000 + i], uint8_t(i * 3 + 1)) << i;
    EXPECT_EQ(g_work_ram[0x4000 + 4 * c.longwords], 0xEE);
    EXPECT_EQ(g_cpu.a[0], 0xFFFF4000 + 4 * c.longwords);
    EXPECT_EQ(g_cpu.a[6], 0xC00004u);
    EXPECT_EQ(g_yields[3], c.longwords > 256 ? 1u : 0u);
  }
}

TEST_F(GameAbVdp, CpuFillWritesWholeLongwords) {
  struct Case {
    uint32_t entry, length, data_words;
  } cases[] = {{0x0030D2, 0, 0}, {0x0030D2, 1, 2}, {0x0030D2, 4, 2}, {0x0030D2, 36, 18},
               {0x0030D2, 0xFFFD, 0}, {0x0030D0, 8, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "length $" << c.length);
    g_cpu.d[3] = 0x13579BDF, g_cpu.a[5] = 0x00ABCDEF;
    const std::vector<std::string> t = both(c.entry, c.length, 0xA5, 0x8000);
    ASSERT_EQ(t.size(), 1 + c.data_words);
    EXPECT_EQ(t[0], cmd(0x01, 0x8000));
    for (uint32_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i].substr(0, 9), c.entry == 0x0030D0 ? "data 0000" : "data A5A5");
    EXPECT_EQ(g_cpu.d[3], 0x13579BDFu);
    EXPECT_EQ(g_cpu.a[5], 0x00ABCDEFu);
  }
}

TEST_F(GameAbVdp, VramCopyStartsFreshCommandsAtRunBoundaries) {
  for (uint32_t i = 0; i < 0x800; ++i) g_machine.vdp.vram[0x3F00 + i] = uint8_t(i ^ 0x5C);
  // $40 bytes from $3FF0 to $7FF0: 4 longwords up to the boundary, then 12 under fresh commands (run on, the
  // command addresses would carry into the access code at $4000 and $8000).
  std::vector<std::string> t = both(0x003130, 0x40, 0x3FF0, 0x7FF0);
  for (const std::string& c : {cmd(0x00, 0x3FF0), cmd(0x00, 0x4000), cmd(0x01, 0x7FF0), cmd(0x01, 0x8000)})
    EXPECT_EQ(std::count(t.begin(), t.end(), c), 1) << c;
  for (uint32_t i = 0; i < 0x40; ++i) ASSERT_EQ(vram(0x7FF0 + i), uint8_t((0xF0 + i) ^ 0x5C)) << i;
  // $600 bytes (384 longwords): the reads of the data port yield once on the way, the copy is whole.
  std::fill(std::begin(g_yields), std::end(g_yields), 0u);
  g_cpu.d[3] = 0x33, g_cpu.d[7] = 0x77, g_cpu.a[5] = 0x55;
  both(0x003130, 0x600, 0x3F00, 0xA000);
  EXPECT_EQ(g_yields[3], 1u);
  for (uint32_t i = 0; i < 0x600; ++i) ASSERT_EQ(vram(0xA000 + i), uint8_t(i ^ 0x5C)) << i;
  EXPECT_EQ(g_cpu.d[3], 0x33u);
  EXPECT_EQ(g_cpu.d[7], 0x77u);
  EXPECT_EQ(g_cpu.a[5], 0x55u);
  // Nothing to copy (under one longword): no port traffic.
  EXPECT_TRUE(both(0x003130, 3, 0x3F00, 0xA000).empty());
}

TEST_F(GameAbVdp, UploadsFromWorkRam) {
  for (uint32_t i = 0; i < 0x40; ++i) g_work_ram[0x2000 + i] = uint8_t(0x80 + i);
  // CRAM: 5 bytes take two longwords after the one command.
  std::vector<std::string> t = both(0x0031B8, 5, 0x2000, 0x0010);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0], cmd(0x03, 0x0010));
  EXPECT_EQ(g_machine.vdp.cram[8], 0x8081 & 0x0EEE);
  EXPECT_EQ(g_machine.vdp.cram[11], 0x8687 & 0x0EEE);
  // VRAM: 36 bytes, one block of eight longwords and one more.
  t = both(0x0031E4, 36, 0x2000, 0x4000);
  ASSERT_EQ(t.size(), 1u + 18u);
  EXPECT_EQ(t[0], cmd(0x01, 0x4000));
  for (uint32_t i = 0; i < 36; ++i) ASSERT_EQ(vram(0x4000 + i), uint8_t(0x80 + i)) << i;
  EXPECT_EQ(vram(0x4000 + 36), 0);
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);  // A0 and A5 popped by the shared loop
}

TEST_F(GameAbVdp, JumpSlotsLeadIntoWorkRam) {
  for (uint32_t n = 0; n < 16; ++n) set16(0x8000 + 2 * n, uint16_t(0xA000 + 0x10 * n));
  both(0x00323E, 0, 0, 0, 0xFFFF8000);
  for (uint32_t n = 0; n < 16; ++n) {
    const uint8_t* slot = &g_work_ram[0xC380 + 6 * n];
    EXPECT_EQ(slot[0], 0x4E);
    EXPECT_EQ(slot[1], 0xF9);
    EXPECT_EQ(slot[2], 0x00);
    EXPECT_EQ(slot[3], 0xFF);
    EXPECT_EQ(slot[4] << 8 | slot[5], 0xA000 + 0x10 * n);
  }
  // Slot 3 reaches $FFA030, run by the interpreter: MOVEQ #42,D0; RTS.
  g_work_ram[0xA030] = 0x70, g_work_ram[0xA031] = 42, g_work_ram[0xA032] = 0x4E, g_work_ram[0xA033] = 0x75;
  g_cpu.d[0] = 0;
  call(0xFFC380 + 6 * 3);
  EXPECT_EQ(g_cpu.d[0], 42u);
}

TEST_F(GameAbVdp, RectanglesRowByRow) {
  for (uint32_t i = 0; i < 8; ++i) set16(0x3000 + 2 * i, uint16_t(0x1100 * (i + 1)));
  // One row of one word: one command and one word.
  g_cpu.a[1] = 0xFFFF3000;
  EXPECT_EQ(both(0x00335A, 0x40000003, 0, 0, 0),
            (std::vector<std::string>{cmd(0x01, 0xC000), "data 1100@C000"}));
  // Two rows of three words from memory plus D3: the second command $80 bytes on.
  g_cpu.a[1] = 0xFFFF3000, g_cpu.d[3] = 1, g_cpu.d[4] = 0x44, g_cpu.d[5] = 0x55, g_cpu.d[7] = 0x77;
  g_cpu.a[2] = 0x22, g_cpu.a[3] = 0x33;
  std::vector<std::string> t = both(0x003410, 0x40000003, 2, 1);
  EXPECT_EQ(t, (std::vector<std::string>{cmd(0x01, 0xC000), "data 1101@C000", "data 2201@C002", "data 3301@C004",
                                         cmd(0x01, 0xC080), "data 4401@C080", "data 5501@C082",
                                         "data 6601@C084"}));
  EXPECT_EQ(g_cpu.d[0], 0x41000003u);
  EXPECT_EQ(g_cpu.a[1], 0xFFFF300Cu);
  EXPECT_EQ(g_cpu.d[1], 2u);
  EXPECT_EQ(g_cpu.d[2], 1u);
  EXPECT_EQ(g_cpu.d[3], 1u);
  EXPECT_EQ(g_cpu.d[4], 0x44u);
  EXPECT_EQ(g_cpu.d[5], 0x55u);
  EXPECT_EQ(g_cpu.d[7], 0x77u);
  EXPECT_EQ(g_cpu.a[2], 0x22u);
  EXPECT_EQ(g_cpu.a[3], 0x33u);
  // Fill: every cell D4, A1 untouched.
  g_cpu.a[1] = 0x1234, g_cpu.d[4] = 0xBEEF;
  t = both(0x003394, 0x60000003, 1, 2);
  EXPECT_EQ(std::count(t.begin(), t.end(), "data BEEF@E000"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "data BEEF@E102"), 1);
  EXPECT_EQ(t.size(), 3u * 3u);
  EXPECT_EQ(g_cpu.a[1], 0x1234u);
  // Memory to memory: rows 128 bytes apart.
  g_cpu.a[1] = 0xFFFF3000, g_cpu.a[2] = 0xFFFF5000;
  both(0x00337E, 0, 1, 1);
  EXPECT_EQ(ram16(0x5000), 0x1100);
  EXPECT_EQ(ram16(0x5002), 0x2200);
  EXPECT_EQ(ram16(0x5080), 0x3300);
  EXPECT_EQ(ram16(0x5082), 0x4400);
}

TEST_F(GameAbVdp, RectangleReadYieldsOutsideInterruptService) {
  for (uint32_t i = 0; i < 0x400; ++i) g_machine.vdp.vram[0x6000 + i] = uint8_t(i * 5);
  for (uint32_t in_service : {0u, 1u}) {
    std::fill(std::begin(g_yields), std::end(g_yields), 0u);
    std::memset(&g_work_ram[0x7000], 0, 0x400);
    g_sched.in_service = in_service;
    g_cpu.a[1] = 0xFFFF7000;
    both(0x0033B8, 0x20000001, 0x3F, 7);  // 8 rows of 64 words from VRAM $6000: 512 reads
    g_sched.in_service = 0;
    EXPECT_EQ(g_yields[3], in_service ? 0u : 1u) << "in service " << in_service;
    for (uint32_t i = 0; i < 0x400; ++i) ASSERT_EQ(g_work_ram[0x7000 + i], uint8_t(i * 5)) << i;
  }
}

TEST_F(GameAbVdp, AddressCommandsFromPatternNumbers) {
  struct Case {
    uint32_t entry, d0;
    std::string want;
  } cases[] = {
      {0x0033DC, 1, cmd(0x01, 0x0020)},       // $40200000
      {0x0033DE, 0xC13C, cmd(0x01, 0xC13C)},  // $413C0003
      {0x0033F8, 0x600, cmd(0x00, 0xC000)},   // pattern $600 = $C000 for reading
      {0x0033FA, 0xC000, cmd(0x00, 0xC000)},  // $00000003
  };
  for (const Case& c : cases) EXPECT_EQ(both(c.entry, c.d0, 0, 0), std::vector<std::string>{c.want}) << std::hex << c.entry;
}

}  // namespace
