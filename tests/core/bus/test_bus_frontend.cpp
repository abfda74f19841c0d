// Bus front-end: counting and ring, watchdog, spin and mailbox yields, budget yields, Z80 guard and catch-up,
// reads in place (work RAM, ROM, the VDP status port) as the map answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bus/bus.h"
#include "core/bus/machine_state.h"
#include "core/bus/memory_map.h"
#include "core/core.h"
#include "core/frame_clock.h"
#include "core/m68k/cpu_state.h"

namespace {

// Drives the 68000's bus accesses on the global machine state and checks what they do besides
// moving data: counting, the ring of recent accesses, yields and letting the Z80 catch up. Yield
// reasons are collected here by a hook that returns at once, so the access goes on where a real
// run would switch away. The fixture sets the scheduler state and the hook afresh for each test.
// Running totals such as the ring's are compared with a value taken beforehand. Later tests hold
// the fast reads against bus_read8 and bus_read16, the answers of the memory map.
std::vector<uint32_t> g_yields;
void record_yield(uint32_t reason) { g_yields.push_back(reason); }

class BusFrontEnd : public testing::Test {
 protected:
  void SetUp() override {
    bus_test_flat_memory(nullptr);
    std::memset(g_work_ram, 0, kWorkRamSize);
    machine_block_reset(g_rom_area, 0);
    // Clearing comes first, as the event target and the divisor set below would otherwise be lost.
    g_sched = SchedState{};
    g_sched.event_target = kEventTargetDefault;
    g_sched.cycle_divisor = 1;
    g_yields.clear();
    g_machine_hooks.yield = record_yield;
    m68k_z80_guard_clear();
    g_frame_clock.line_start = 0;
    g_frame_clock.z80_line_cycles = 0;
  }
  // Without this the hook would stay installed after the test.
  void TearDown() override { g_machine_hooks.yield = nullptr; }
  // An active slice with plenty of budget.
  void slice(int32_t budget = 1000000) {
    g_sched.fiber_active = 1;
    g_sched.line_budget = budget;
    // Marks all cycles so far as charged, so only cycles added after this call count against the
    // budget.
    g_sched.charged_cycles = g_sched.total_cycles;
  }
};

TEST_F(BusFrontEnd, CountsAndRingsEveryAccess) {
  uint64_t total = g_bus_ring.total;
  m68k_read8(0xFF0001);
  // The top byte 12 lies outside the 24-bit address bus and is dropped before the access is
  // recorded.
  m68k_write16(0x12FF0002, 0x1234);
  m68k_read32(0xFF0000);
  EXPECT_EQ(g_sched.bus_accesses, 3u);
  // Each access costs 10 cycles whatever its width; the long read counts once.
  EXPECT_EQ(g_sched.bus_cycles, 30u);
  EXPECT_EQ(g_bus_ring.total, total + 3);
  // The write index points at the next free slot, so the newest entry is one before it; the mask
  // wraps within 64 entries.
  const BusRingEntry& last = g_bus_ring.entries[(g_bus_ring.write_index - 1) & 63];
  const BusRingEntry& mid = g_bus_ring.entries[(g_bus_ring.write_index - 2) & 63];
  EXPECT_EQ(last.kind, 2);
  EXPECT_EQ(mid.kind, 4);
  EXPECT_EQ(mid.address, 0xFF0002u) << "ring holds the masked address";
}

TEST_F(BusFrontEnd, WatchdogEndsTheRun) {
  g_machine_hooks.yield = nullptr;
  // One more read makes 10000000, the limit. The exit happens in a child process, so the counts of
  // this one stay as they are.
  g_sched.bus_accesses = 9999999;
  EXPECT_EXIT(m68k_read16(0xFF0000), testing::ExitedWithCode(2),
              "watchdog: 10000000 bus accesses without yield(.|\n)*Bus ring");
}

TEST_F(BusFrontEnd, WatchdogCountResetsOnBudgetYield) {
  slice(5);
  g_sched.bus_accesses = 9999998;
  // Ten cycles against a budget of 5 leave -5, which is overdrawn and causes the yield. The access
  // count was one short of the limit after this read and starts again from 0.
  g_sched.total_cycles += 10;
  m68k_read16(0xFF0000);
  ASSERT_EQ(g_yields, std::vector<uint32_t>{YIELD_BUDGET});
  EXPECT_EQ(g_sched.bus_accesses, 0u);
  EXPECT_EQ(g_sched.yield_reason, static_cast<uint32_t>(YIELD_BUDGET));
  EXPECT_EQ(g_sched.line_budget, -5);
}

TEST_F(BusFrontEnd, InterruptWindowYieldDependsOnMask) {
  slice();
  g_sched.vblank_pending = 1;
  // The interrupt mask is 5 here and 6 below. The vertical blank interrupt has level 6 and needs a
  // lower mask, so only the first read yields.
  g_cpu.sr = 0x2500;
  m68k_read16(0xFF0000);
  EXPECT_EQ(g_yields, std::vector<uint32_t>{YIELD_INTERRUPT_WINDOW});
  g_yields.clear();
  g_cpu.sr = 0x2600;
  m68k_read16(0xFF0002);
  EXPECT_TRUE(g_yields.empty());
}

TEST_F(BusFrontEnd, SpinReadYieldsOn257thRead) {
  // The first 256 word reads of one address pass without a yield and the next one yields. The
  // count then returns to 0 while the address is kept.
  for (int i = 0; i < 256; ++i) {
    m68k_read16(0xFFFF96);
    if (i == 100) m68k_read8(0xFF0000);  // byte reads do not break the run
  }
  EXPECT_TRUE(g_yields.empty());
  m68k_read16(0xFFFF96);
  EXPECT_EQ(g_yields, std::vector<uint32_t>{YIELD_SPIN_READ});
  EXPECT_EQ(g_sched.spin_count, 0u);
  EXPECT_EQ(g_sched.spin_addr, 0xFFFF96u);
}

TEST_F(BusFrontEnd, SpinReadsDoNothingWithoutAFiber) {
  g_machine_hooks.yield = nullptr;
  // 600 reads are well past the limit of 256, yet without a hook no yield reason is recorded.
  for (int i = 0; i < 600; ++i) m68k_read16(0xFFFF96);
  EXPECT_EQ(g_sched.yield_reason, 0u);
}

TEST_F(BusFrontEnd, MailboxPollYieldsThenAnswersZero) {
  slice();
  g_machine.bus.z80_ram[0x1FFD] = 0x80;
  // Each of the first 256 polls yields and returns the real byte. After that the answer is 0
  // without a yield, which lets a waiting loop end.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(m68k_read8(0xA01FFD), 0x80);
  EXPECT_EQ(g_yields.size(), 256u);
  EXPECT_EQ(m68k_read8(0xA01FFD), 0x00);
  EXPECT_EQ(m68k_read8(0xA01FFD), 0x00);
  EXPECT_EQ(g_yields.size(), 256u);
  // Reading another address ends the run of polls, so the next one yields again and sees the real
  // value.
  m68k_read8(0xFF0000);
  EXPECT_EQ(m68k_read8(0xA01FFD), 0x80);
  EXPECT_EQ(g_yields.size(), 257u);
  EXPECT_EQ(g_yields.back(), static_cast<uint32_t>(YIELD_Z80_POLL));
}

TEST_F(BusFrontEnd, Z80RamGuardAnswersZeroAfterNoProgress) {
  g_sched.in_service = 1;
  g_machine.bus.z80_busreq = 1;  // Z80 held: no progress
  g_machine.bus.z80_ram[0] = 0x12;
  g_machine.bus.z80_ram[1] = 0x34;
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(m68k_read16(0xA00000), 0x1234) << i;
  // After 4096 reads without progress a single read answers 0; the count then starts over, so the
  // following read gives the real word again.
  EXPECT_EQ(m68k_read16(0xA00000), 0x0000);
  EXPECT_EQ(m68k_read16(0xA00000), 0x1234);
}

TEST_F(BusFrontEnd, CatchUpStopsAtTheFirstVblankLine) {
  BusBlock& b = g_machine.bus;
  b.z80_reset_released = 1;
  b.z80_busreq = 0;
  b.z80_line_carry = 0;
  g_frame_clock.line_start = 224 * 3420;
  g_sched.in_service = 1;
  // 128571 cycles of 7 clocks make 899997, which is 133917 clocks past the line start, or 8927 Z80
  // cycles. The catch-up still stops at 228, one line of 3420 / 15.
  g_sched.total_cycles = 900000 / 7;  // far past the line
  uint64_t z80_before = g_z80_total_cycles;
  uint64_t caps = g_bus_stats.irq_caps;
  m68k_read8(0xA00000);
  EXPECT_EQ(b.z80_line_carry, 228u);
  EXPECT_EQ(g_z80_total_cycles - z80_before, 228u);
  EXPECT_EQ(g_bus_stats.irq_caps, caps + 1);
  // The carry already stands at the end of the line, so a second access must not run the Z80
  // again.
  m68k_read8(0xA00000);
  EXPECT_EQ(g_z80_total_cycles - z80_before, 228u) << "already caught up";

  // Held Z80: the position advances without running.
  b.z80_busreq = 1;
  b.z80_line_carry = 0;
  g_frame_clock.line_start = 10 * 3420;
  g_sched.total_cycles = (10 * 3420 + 150) / 7;
  m68k_read16(0xA00002);
  EXPECT_EQ(b.z80_line_carry, 9u);  // (7 x 4,907 - 34,200) / 15
}

TEST_F(BusFrontEnd, PushReturnAndPoke) {
  // The stack pointer lies above $FFFF70, so it is first moved there and then lowered by 4, to
  // $FFFF6C.
  g_cpu.a[7] = 0xFFFF80;
  m68k_push_return(0x12345678);
  EXPECT_EQ(g_cpu.a[7], 0xFFFF6Cu);
  // Only 24 bits of the return address are stored: 12345678 becomes 00345678, high word first.
  EXPECT_EQ(bus_peek16(0xFFFF6C), 0x0034);
  EXPECT_EQ(bus_peek16(0xFFFF6E), 0x5678);
  g_cpu.a[7] = 0xFFFF20;
  m68k_push_return(0x000400);
  EXPECT_EQ(g_cpu.a[7], 0xFFFF1Cu);
  // A sign-extended A7 below $FFFF70 stays where it is; one above it is moved down to $FFFF70.
  g_cpu.a[7] = 0xFFFFFF20u;
  m68k_push_return(0x000400);
  EXPECT_EQ(g_cpu.a[7], 0xFFFFFF1Cu);
  EXPECT_EQ(bus_peek16(0xFFFF1E), 0x0400);
  g_cpu.a[7] = 0xFFFFFFF0u;
  m68k_push_return(0x000400);
  EXPECT_EQ(g_cpu.a[7], 0xFFFF6Cu);

  uint32_t accesses = g_sched.bus_accesses;
  // A poke at the last odd address is split into bytes: the high one lands at the end of work RAM
  // and the low one wraps to its start.
  m68k_poke16(0xFFFFFF, 0xA1B2);
  EXPECT_EQ(g_work_ram[0xFFFF], 0xA1);
  EXPECT_EQ(g_work_ram[0], 0xB2);
  m68k_poke16(0xA00101, 0xC3D4);
  EXPECT_EQ(g_machine.bus.z80_ram[0x101], 0xC3);
  EXPECT_EQ(m68k_peek8(0xA00101), 0xC3);
  EXPECT_EQ(g_sched.bus_accesses, accesses) << "peek and poke keep no books";
}

TEST_F(BusFrontEnd, IoTraceOfByteAccessesIsBounded) {
  g_bus_io_trace = 1;
  g_bus_io_trace_lines = 0;
  g_sched.frame_counter = 12;
  testing::internal::CaptureStderr();
  m68k_write8(0xA10003, 0x40);
  m68k_read8(0xA10001);
  m68k_read16(0xA10002);  // words are never traced
  m68k_read8(0xFF0000);
  // With the two accesses above, 302 byte accesses qualify for the trace, but it stops at 200
  // lines.
  for (int i = 0; i < 300; ++i) m68k_read8(0xA10003);
  std::string err = testing::internal::GetCapturedStderr();
  g_bus_io_trace = 0;
  // Searching backwards from position 0 can match only at the start, so this compares the
  // beginning of the output.
  EXPECT_EQ(err.rfind("[IO-W] $A10003 <= 0x40 (vblk=0 frame=12)\n[IO-R] $A10001 => 0x80 (vblk=0 frame=12)\n", 0), 0u);
  size_t lines = 0;
  for (char c : err) lines += c == '\n';
  EXPECT_EQ(lines, 200u);
}

// Work RAM and ROM are read in place: every answer equals the map's, with the same counting, wherever an SRAM
// window or a test hook lies over the address.
uint16_t invert_hook(uint32_t, uint16_t word) { return static_cast<uint16_t>(~word); }

TEST_F(BusFrontEnd, WorkRamAndRomReadInPlaceAsTheMap) {
  // The ROM area is overwritten below, so its contents are kept here and copied back at the end.
  const std::vector<uint8_t> rom(g_rom_area, g_rom_area + kRomAreaSize);
  // Each area gets its own pattern, so a read from the wrong area or a shifted offset gives a
  // different value.
  for (uint32_t i = 0; i < kWorkRamSize; ++i) g_work_ram[i] = static_cast<uint8_t>(i * 7 + 1);
  for (uint32_t i = 0; i < 0x1000; ++i) {
    g_rom_area[i] = static_cast<uint8_t>(i * 13 + 5);
    g_rom_area[0x3FF000 + i] = static_cast<uint8_t>(i * 3 + 2);
    g_rom_area[0x200000 + i] = static_cast<uint8_t>(i * 5 + 9);
  }
  BusBlock& b = g_machine.bus;
  for (uint32_t i = 0; i < kSramMax; ++i) b.sram[i] = static_cast<uint8_t>(0xA0 ^ i);
  struct Case {
    const char* name;
    uint32_t sram_start;  // 0: no window
    bool hook;
  };
  const Case cases[] = {{"plain", 0, false}, {"SRAM over ROM", 0x200000, false}, {"SRAM over work RAM", 0xFF0000, false},
                        {"read hook", 0, true}};
  // Most of these sit at edges: a long read at $3FFFFE, for example, takes its second word from
  // $400000, beyond the ROM area.
  const uint32_t addresses[] = {0x000000, 0x000101, 0x0001FE, 0x200000, 0x200003, 0x203FFE, 0x3FFFFC, 0x3FFFFD,
                                0x3FFFFE, 0x3FFFFF, 0xFF0000, 0xFF1235, 0xFF3FFE, 0xFF4000, 0xFFFFFC, 0xFFFFFE,
                                0xFFFFFF, 0x12FF0010};
  for (const Case& c : cases) {
    b.sram_present = c.sram_start != 0;
    b.sram_always = 1;
    b.sram_start = c.sram_start;
    b.sram_end = c.sram_start + kSramMax - 1;
    b.sram_size = kSramMax;
    g_bus_test_read_hook = c.hook ? invert_hook : nullptr;
    for (uint32_t address : addresses) {
      const uint32_t a = address & 0xFFFFFF;
      // The map calls used for comparison are not counted, so the three front-end reads must add
      // exactly 3 accesses and 30 cycles.
      const uint32_t before = g_sched.bus_accesses, cycles = g_sched.bus_cycles;
      EXPECT_EQ(m68k_read8(address), bus_read8(a)) << c.name << " " << std::hex << a;
      EXPECT_EQ(m68k_read16(address), bus_read16(a)) << c.name << " " << std::hex << a;
      EXPECT_EQ(m68k_read32(address), uint32_t{bus_read16(a)} << 16 | bus_read16(a + 2)) << c.name << " " << std::hex << a;
      EXPECT_EQ(g_sched.bus_accesses, before + 3);
      EXPECT_EQ(g_sched.bus_cycles, cycles + 30);
      EXPECT_EQ(g_bus_ring.entries[(g_bus_ring.write_index - 1) & 63].address, a);
    }
  }
  g_bus_test_read_hook = nullptr;
  // Writes to work RAM land there even under an SRAM window, as the map writes them.
  m68k_write32(0xFF0010, 0x11223344);
  m68k_write16(0xFF0014, 0x5566);
  m68k_write8(0xFF0016, 0x77);
  EXPECT_EQ(std::memcmp(g_work_ram + 0x10, "\x11\x22\x33\x44\x55\x66\x77", 7), 0);
  EXPECT_EQ(b.sram[0x10], 0xA0 ^ 0x10);
  std::memcpy(g_rom_area, rom.data(), kRomAreaSize);
}

TEST_F(BusFrontEnd, StatusPortBytesReadAsTheMap) {
  BusBlock& b = g_machine.bus;
  struct Case {
    const char* name;
    bool sram;  // a window over the VDP ports
    bool hook;
  };
  const Case cases[] = {{"plain", false, false}, {"SRAM over the ports", true, false}, {"read hook", false, true}};
  for (const Case& c : cases) {
    b.sram_present = c.sram;
    b.sram_always = 1;
    b.sram_start = c.sram ? 0xC00000 : 0;
    b.sram_end = b.sram_start + kSramMax - 1;
    b.sram_size = kSramMax;
    g_bus_test_read_hook = c.hook ? invert_hook : nullptr;
    for (uint32_t a = 0xC00004; a <= 0xC00007; ++a) {
      for (uint8_t bits = 0; bits < 4; ++bits) {
        VdpState& v = g_machine.vdp;
        v.vint_pending = bits & 1;
        v.in_vblank = (bits >> 1) & 1;
        v.hblank_toggle = bits & 1;
        v.pending = 1;
        // Reading the port can change the VDP state. The state after the map's read is kept, then
        // the old one is put back, so both reads start alike and their side effects can be
        // compared as well as their answers.
        const VdpState before = v;
        const uint8_t map = bus_read8(a);
        const VdpState by_map = v;
        v = before;
        EXPECT_EQ(m68k_read8(a), map) << c.name << " " << std::hex << a << " bits " << int{bits};
        EXPECT_EQ(std::memcmp(&v, &by_map, sizeof v), 0) << c.name << " " << std::hex << a;
      }
    }
  }
  g_bus_test_read_hook = nullptr;
  b.sram_present = 0;
}

TEST_F(BusFrontEnd, FlatMemoryForTests) {
  // 1 << 24 bytes cover the whole 24-bit address space, so no masked address falls outside the
  // buffer.
  std::vector<uint8_t> mem(1u << 24);
  bus_test_flat_memory(mem.data());
  m68k_write32(0xA11100, 0xDEADBEEF);
  EXPECT_EQ(mem[0xA11100], 0xDE);
  EXPECT_EQ(m68k_read32(0xA11100), 0xDEADBEEFu);
  EXPECT_EQ(m68k_read8(0xA11103), 0xEF);
  m68k_write16(0xFFFFFF, 0x0102);
  EXPECT_EQ(mem[0], 0x02) << "flat memory wraps at 24 bits";
  // The bus must let go of the buffer before the vector is destroyed at the end of the test.
  bus_test_flat_memory(nullptr);
}

}  // namespace
