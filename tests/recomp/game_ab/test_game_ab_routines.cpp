// Routines of regions A and B, translated from the reconstruction with the game manifests: the results their
// descriptions state (pads and button flags, the Z80 mailbox against the Z80 core, branch-table slots, the frame
// wait's yields, cycle figures, unwinding).
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/bus.h"
#include "core/bus/memory_map.h"
#include "core/bus/vdp_state.h"
#include "core/bus/z80_cpu.h"
#include "core/input_record.h"
#include "recompiled/recomp_support.h"
#include "sound/sound.h"
#include "support/game_fixture_util.h"
#include "recomp/game_ab/game_ab_fixture.h"

namespace {

TEST_F(GameAb, ControllerBytesAndButtonFlags) {
  m68k_write8(0xA10009, 0x40);  // TH of both ports as output, as the start-up does
  m68k_write8(0xA1000B, 0x40);
  m68k_write8(0xA10003, 0x40);
  struct Step {
    uint16_t pad;
    bool six;
    uint8_t held, pressed;
  } steps[] = {
      {0x0040, false, 0x40, 0x40},  // A pressed
      {0x0040, false, 0x40, 0x00},  // A still held: not newly pressed
      {0x0000, false, 0x00, 0x00},  // released: nothing newly pressed
      {0x00B0, false, 0xB0, 0xB0},  // Start, B, C
      {0x0F0C, true, 0x0C, 0x0C},   // six-button pad, X Y Z Mode held with Left and Right: read as three buttons
  };
  for (const Step& s : steps) {
    tick(s.pad, s.six);
    call(0x00328C);  // both ports, then on through $FFFC44 to the flag routine
    EXPECT_EQ(g_work_ram[0xFF8E], s.held) << std::hex << s.pad;
    EXPECT_EQ(g_work_ram[0xFF8F], s.pressed) << std::hex << s.pad;
    EXPECT_EQ(g_work_ram[0xFF90], 0x00);
    const int held = s.held, pressed = s.pressed;
    const bool flags[11] = {
        (held & 0x40) != 0,    (held & 0x20) != 0,    (held & 0x10) != 0,   (held & 0x08) && !(held & 0x04),
        (held & 0x04) != 0,    (held & 0x02) != 0,    (held & 0x01) != 0,   (pressed & 0x40) != 0,
        (pressed & 0x20) != 0, (pressed & 0x10) != 0, (pressed & 0x70) != 0};
    for (int i = 0; i < 11; ++i)
      EXPECT_EQ(g_work_ram[0xFF83 + i], flags[i] ? 0xFF : 0x00) << std::hex << s.pad << " flag " << i;
    EXPECT_EQ(g_machine.bus.io_data[0] & 0x40, 0x40);  // TH left high
  }
}

TEST_F(GameAb, Z80MailboxReachesTheZ80Program) {
  // The Z80 program: copies the mailbox byte $1C09 to $1C08 for ever.
  const uint8_t z80[] = {0x3A, 0x09, 0x1C, 0x32, 0x08, 0x1C, 0x18, 0xF8};
  for (uint32_t i = 0; i < sizeof z80; ++i) g_work_ram[0xA000 + i] = z80[i];
  g_cpu.a[0] = 0xFFFFA000, g_cpu.d[0] = sizeof z80 - 1, g_cpu.d[1] = 0, g_cpu.d[2] = 1;
  call(0x00356E);  // block copy, request and release around it, $FFFC4A = the reset pulse
  EXPECT_EQ(std::memcmp(g_machine.bus.z80_ram, z80, sizeof z80), 0);
  EXPECT_EQ(g_cpu.d[0], sizeof z80 - 1);  // registers restored

  g_machine.bus.z80_ram[0x1C08] = 0x77;
  g_cpu.d[0] = 0x1234;
  call(0x0035E8);  // post
  EXPECT_EQ(g_machine.bus.z80_ram[0x1C04] | g_machine.bus.z80_ram[0x1C05] | g_machine.bus.z80_ram[0x1C06] |
                g_machine.bus.z80_ram[0x1C07],
            0);
  EXPECT_EQ(g_machine.bus.z80_ram[0x1C09], 0x34);
  EXPECT_EQ(g_machine.bus.z80_ram[0x1C08], 0x77);  // untouched by the 68000
  EXPECT_EQ(g_machine.bus.z80_busreq, 0);          // released again
  BusBlock& b = g_machine.bus;  // one line of the Z80, as the frame loop runs it after the reset edge
  if (b.z80_reset_edge) z80_reset_release(&b.z80), b.z80_reset_edge = 0;
  bus_z80_run_until(&b.z80, 0, 228);
  EXPECT_EQ(g_machine.bus.z80_ram[0x1C08], 0x34);  // the Z80 read the mailbox

  // Queue: two appends, two moves into the first free mailbox bytes, the last appended first.
  g_machine.bus.z80_ram[0x1C09] = g_machine.bus.z80_ram[0x1C0A] = g_machine.bus.z80_ram[0x1C0B] = 0;
  set16(0xFFA2, 0);
  for (uint8_t v : {0x11, 0x22}) g_cpu.d[0] = v, call(0x00360E);
  EXPECT_EQ(ram16(0xFFA2), 2);
  call(0x003622);
  call(0x003622);
  EXPECT_EQ(g_machine.bus.z80_ram[0x1C09], 0x22);
  EXPECT_EQ(g_machine.bus.z80_ram[0x1C0A], 0x11);
  EXPECT_EQ(ram16(0xFFA2), 0);
  set16(0xFFA2, 8);
  g_cpu.d[0] = 0x33;
  call(0x00360E);  // a ninth byte is dropped
  EXPECT_EQ(ram16(0xFFA2), 8);

  g_cpu.d[0] = 0x22;
  call(0x00368A);  // compare: Z set when the mailbox byte equals D0.B
  EXPECT_TRUE(g_cpu.sr & rc::kZ);
  g_cpu.d[0] = 0x23;
  call(0x00368A);
  EXPECT_FALSE(g_cpu.sr & rc::kZ);
}

TEST_F(GameAb, BusRequestReleasesOnlyWhatItRequestedAndTheResetPulseCosts) {
  call(0x003518);
  EXPECT_EQ(g_work_ram[0xFFC8], 0xFF);
  EXPECT_EQ(g_machine.bus.z80_busreq, 1);
  call(0x003518);  // nested: the bus is held already
  EXPECT_EQ(g_work_ram[0xFFC8], 0x00);
  call(0x003546);
  EXPECT_EQ(g_machine.bus.z80_busreq, 1);  // the nested pair leaves the request in place
  call(0x00354C);
  EXPECT_EQ(g_machine.bus.z80_busreq, 0);

  g_cpu.d[0] = 0x12348000;
  call(0x003526);
  EXPECT_EQ(g_cpu.d[0], 0xFFFF8000u);  // MOVEM.W restores D0 sign-extended
  call(0x00354C);

  // Reset pulse: two writes of 20 cycles, three BSR.S of the bare RTS (18 + 16 each), the final RTS.
  const uint64_t calls = g_native_counters.direct_calls;
  EXPECT_EQ(call(0x003556), 20u + 3 * 34 + 20 + 16);
  EXPECT_EQ(g_native_counters.direct_calls - calls, 3u);
  EXPECT_EQ(g_machine.bus.z80_reset_released, 1);
}

TEST_F(GameAb, BranchTableSlotsReachTheirTargets) {
  // State table: the driver calls $00263C + 4 x state; state 1 with $FFEC70 non-zero returns at once, state 0
  // with both records empty ends in state 1.
  set16(0xEC70, 0);
  set16(0xEC62, 0);
  set16(0xECC4, 0), set16(0xF0CA, 0);
  set16(0xEC30, 0);
  call(0x0025AA);
  EXPECT_EQ(ram16(0xEC30), 1);
  EXPECT_EQ(ram16(0xEC3A), 1);
  set16(0xEC70, 1);
  const uint64_t tails = g_native_counters.direct_tails;
  call(0x0025AA);
  EXPECT_EQ(ram16(0xEC30), 1);
  EXPECT_EQ(g_native_counters.direct_tails - tails, 1u);  // the slot's BRA only
  // Mode table: slots 8 and 9 are one host routine; slot 11 and slot 5 write the next mode word.
  EXPECT_EQ(dispatch_find(0x0004B2)->routine, dispatch_find(0x0004B6)->routine);
  set16(0xFFC2, 1);
  call(0x0004A6);  // slot 5 -> $001F88
  EXPECT_EQ(ram16(0xFFC0), 8);
  EXPECT_EQ(ram16(0xFFC2), 4);
  EXPECT_EQ(ram16(0xFF96), 4);
  call(0x0004BE);  // slot 11 -> $0006A4 with $FFFFC2 non-zero
  EXPECT_EQ(ram16(0xFFC0), 0);
  EXPECT_EQ(ram16(0xFFC2), 0);
}

// The dispatcher's branch table: the paired slots share one host routine; the loop's end entered by its own
// address pops 52 bytes nobody pushed in this frame and unwinds 13 levels.
TEST_F(GameAb, DispatcherSlotsAndTheLoopEndByAddress) {
  EXPECT_EQ(dispatch_find(0x003C76)->routine, dispatch_find(0x003C78)->routine);
  EXPECT_EQ(dispatch_find(0x003C7A)->routine, dispatch_find(0x003C7C)->routine);
  EXPECT_NE(dispatch_find(0x003C76)->routine, dispatch_find(0x003C7A)->routine);
  call(0x003C86);
  EXPECT_EQ(*m68k_current_unwind(), 13);
  *m68k_current_unwind() = 0;
}

// The record claim: the lowest free one of twelve gets D0.w and D1 its index, then $FFFB0C and $FFFAE2 run in
// that order; with all twelve taken D1 = -1 and nothing is written or called.
TEST_F(GameAb, RecordClaimTakesTheLowestFreeRecord) {
  const uint8_t stubs[] = {0x52, 0x78, 0x94, 0x00, 0x4E, 0x75,               // ADDQ.W #1,($9400).W; RTS
                           0x31, 0xF8, 0x94, 0x00, 0x94, 0x02, 0x4E, 0x75};  // MOVE.W ($9400).W,($9402).W; RTS
  std::memcpy(&g_work_ram[0x9300], stubs, sizeof stubs);
  game_ram_jmp(0xFFFB0C, 0xFF9300);
  game_ram_jmp(0xFFFAE2, 0xFF9306);
  for (int free_one : {3, 0, 11, -1}) {
    SCOPED_TRACE(free_one);
    for (uint32_t k = 0; k < 12; ++k) set16(0xC170 + 32 * k, int(k) == free_one ? 0 : 0x1000 + k);
    set16(0x9400, 0), set16(0x9402, 0);
    set16(0xFFE4, 100);
    g_cpu.d[0] = 0xABCD0042;
    const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
    call(0x003D28);
    if (free_one < 0) {
      EXPECT_EQ(g_cpu.d[1], 0xFFFFFFFFu);
      EXPECT_EQ(std::memcmp(g_work_ram, ram.data(), ram.size()), 0);
      continue;
    }
    EXPECT_EQ(g_cpu.d[1], uint32_t(free_one));
    EXPECT_EQ(ram16(0xC170 + 32 * free_one), 0x0042);
    EXPECT_EQ(game_ram32(0xC172 + 32 * free_one), (100u % 12) << 16 | 100u / 12);
    EXPECT_EQ(ram16(0x9400), 1);
    EXPECT_EQ(ram16(0x9402), 1);  // $FFFAE2 after $FFFB0C
    for (uint32_t k = 0; k < 12; ++k) {
      if (int(k) == free_one) continue;
      EXPECT_EQ(ram16(0xC170 + 32 * k), 0x1000 + k);
    }
  }
}

TEST_F(GameAb, RecordSearchesTryBothRecords) {
  set16(0xECC4, 0), set16(0xF0CA, 0);
  call(0x002650);
  EXPECT_TRUE(g_cpu.sr & rc::kZ);
  EXPECT_EQ(g_cpu.a[0], 0xFFFFF0CAu);
  g_cpu.d[0] = 0;
  call(0x00266E);
  EXPECT_FALSE(g_cpu.sr & rc::kZ);
  EXPECT_EQ(g_cpu.d[0], 1u);
  EXPECT_EQ(g_cpu.a[0], 0xFFFFF0CAu);
}

// State 0 with a record to hand over: the counters, then SR = $2100 (the interrupt window, before the handler),
// the handler from the table at $FFF454 with A1 = record + 6, and the record's word 0 cleared after it.
TEST_F(GameAb, StateZeroHandsARecordToItsHandler) {
  // Handler at $FF9100: MOVE.L A1,($9200).W; MOVE.W ($ECC4).W,($9204).W; RTS.
  const uint8_t handler[] = {0x21, 0xC9, 0x92, 0x00, 0x31, 0xF8, 0xEC, 0xC4, 0x92, 0x04, 0x4E, 0x75};
  static bool handled;
  struct Case {
    uint16_t ec3c, ec70, ec62;
    bool counted;
    uint16_t ec3a;
  } cases[] = {
      {0, 0, 0, true, 0},   // idle transmitter: counted
      {0, 0, 1, true, 1},   // $FFEC62 set: $FFEC3A set
      {0, 1, 1, false, 0},  // transmitter busy before counting began: not counted
      {3, 1, 1, true, 1},   // counting begun: counted whatever the transmitter does
  };
  for (const Case& c : cases) {
    for (uint32_t in_service : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << c.ec3c << " " << c.ec70 << " " << c.ec62 << " in service " << in_service);
      std::memcpy(&g_work_ram[0x9100], handler, sizeof handler);
      set16(0xF458, 0x00FF), set16(0xF45A, 0x9100);
      set16(0xECC4, 4), set16(0xECC8, 0x0005), set16(0xF0CA, 0);  // a record for neither D1 nor D2
      g_cpu.d[1] = 1, g_cpu.d[2] = 2;
      set16(0xEC3C, c.ec3c), set16(0xEC70, c.ec70), set16(0xEC62, c.ec62);
      set16(0xEC38, 10), set16(0xEC64, 5), set16(0xEC66, 5), set16(0xEC36, 0), set16(0x9204, 0xFFFF);
      std::fill(std::begin(g_yields), std::end(g_yields), 0u);
      handled = false;
      g_on_yield = [](uint32_t reason) {
        if (reason == 5) handled = ram16(0x9204) != 0xFFFF;
      };
      g_sched.fiber_active = 1, g_sched.vblank_pending = 1, g_sched.in_service = in_service;
      call(0x00268A);
      g_sched.fiber_active = 0, g_sched.vblank_pending = 0, g_sched.in_service = 0;
      EXPECT_EQ(g_yields[5], in_service ? 0u : 1u);
      EXPECT_FALSE(handled);  // the window came before the handler
      EXPECT_EQ(ram16(0x9204), 4);  // the handler saw word 0 still set
      EXPECT_EQ(game_ram32(0x9200), 0xFFFFECCAu);
      EXPECT_EQ(ram16(0xECC4), 0);
      EXPECT_EQ(g_cpu.a[0], 0xFFFFECC4u);
      EXPECT_EQ(ram16(0xEC36), 1);
      EXPECT_EQ(ram16(0xEC64) | ram16(0xEC66), 0);
      EXPECT_EQ(ram16(0xEC38), c.counted ? 11 : 10);
      EXPECT_EQ(ram16(0xEC3C), c.ec3c + (c.counted ? 1 : 0));
      EXPECT_EQ(ram16(0xEC3A), c.ec3a);
      EXPECT_EQ(ram16(0xEC30), 0);  // the state stays
    }
  }
}

// A handler that returns past its caller: it moves the return address r bytes up and leaves A7 there (accepted by
// the floor, whose capsule stops at that RTS). The stack-rise rule of the computed call at $0026EA makes that r / 4
// levels of unwind: rom_00268A takes one and returns at once, its own pop of A0 and the clear of word 0 undone.
TEST_F(GameAb, HandlerRaisingTheStackUnwindsStateZero) {
  setenv("GENESIS_STRICT_JSR_STACK", "1", 1);  // no mismatch is reported for an unwind
  for (uint16_t r : {uint16_t(8), uint16_t(12), uint16_t(20)}) {
    SCOPED_TRACE(r);
    // MOVE.L (SP),r(SP); LEA r(SP),SP; MOVE.W #1,($9204).W; RTS
    const uint16_t code[] = {0x2F57, r, 0x4FEF, r, 0x31FC, 0x0001, 0x9204, 0x4E75};
    for (uint32_t i = 0; i < 8; ++i) set16(0x9100 + 2 * i, code[i]);
    set16(0xF458, 0x00FF), set16(0xF45A, 0x9100);
    set16(0xECC4, 4), set16(0xECC8, 0x0005), set16(0xF0CA, 0), set16(0x9204, 0);
    g_cpu.d[1] = 1, g_cpu.d[2] = 2, g_cpu.a[7] = 0xFFFE00;
    call(0x00268A);
    EXPECT_EQ(ram16(0x9204), 1);  // the handler ran
    const uint32_t slot = 0xFFFE00 - 4 - 4 - 4;  // below the return address to $000100 and the saved A0
    EXPECT_EQ(g_cpu.a[7], slot + r + 4);
    EXPECT_EQ(*m68k_current_unwind(), r / 4u - 1);
    EXPECT_EQ(ram16(0xECC4), 4);  // word 0 not cleared
    *m68k_current_unwind() = 0;
  }
  unsetenv("GENESIS_STRICT_JSR_STACK");
}

// The range list: an entry's routine runs when word $FFBCE8 lies within its high-nibble range and word $FFBCEA
// within its low-nibble range, with A5 from the entry; the end word stays unconsumed.
TEST_F(GameAb, RangeListCallsTheEntriesWhoseRangesHoldBothWords) {
  const uint8_t list[] = {0x12, 0x34, 0x10, 0x00, 0x93, 0x00,   // w 1-3, c 2-4
                          0x00, 0xFF, 0x10, 0x01, 0x93, 0x10,   // everything up to 15
                          0x05, 0xF3, 0x10, 0x02, 0x93, 0x20,   // c from 5 to 3: never
                          0x22, 0x22, 0x10, 0x03, 0x93, 0x30,   // w = c = 2
                          0xFF, 0xFF};
  std::memcpy(&g_work_ram[0x6000], list, sizeof list);
  for (uint32_t k = 0; k < 4; ++k) {  // entry k: MOVE.W A5,($9400+2k).W; RTS
    const uint8_t code[] = {0x31, 0xCD, 0x94, uint8_t(2 * k), 0x4E, 0x75};
    std::memcpy(&g_work_ram[0x9300 + 0x10 * k], code, sizeof code);
  }
  struct Case {
    uint16_t w, c;
    unsigned called;  // bit k: entry k ran
  } cases[] = {{1, 2, 0b0011}, {3, 4, 0b0011}, {0, 2, 0b0010}, {2, 5, 0b0010}, {2, 2, 0b1011}, {16, 2, 0b0000}};
  for (bool interpreted : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.w << "," << c.c << (interpreted ? " interpreted" : ""));
      std::memset(&g_work_ram[0x9400], 0, 8);
      set16(0xBCF0, 0xFFFF), set16(0xBCF2, 0x6000);
      set16(0xBCE8, c.w), set16(0xBCEA, c.c);
      run(0x0023A8, interpreted);
      for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(ram16(0x9400 + 2 * k), (c.called >> k & 1) ? 0x1000 + k : 0) << "entry " << k;
      EXPECT_EQ(g_cpu.a[0], 0xFFFF6000u + 24);
      EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
    }
  set16(0xBCF2, 0x6000 + 24);  // an empty list calls nothing
  std::memset(&g_work_ram[0x9400], 0, 8);
  call(0x0023A8);
  EXPECT_EQ(game_ram32(0x9400) | game_ram32(0x9404), 0u);
}

// The answer to the state machine: Z set without a call while $FFFF8A is zero, else Z clear after $FFFC68;
// D0 comes back as its entry word sign-extended either way.
TEST_F(GameAb, PressedFlagAnswerKeepsD0) {
  const uint8_t code[] = {0x52, 0x78, 0x94, 0x10, 0x70, 0x05, 0x4E, 0x75};  // ADDQ.W #1,($9410).W; MOVEQ #5,D0; RTS
  std::memcpy(&g_work_ram[0x9300], code, sizeof code);
  game_ram_jmp(0xFFFC68, 0xFF9300);
  for (bool interpreted : {false, true})
    for (uint8_t flag : {0x00, 0xFF}) {
      SCOPED_TRACE(::testing::Message() << int(flag) << (interpreted ? " interpreted" : ""));
      set16(0x9410, 0);
      g_work_ram[0xFF8A] = flag;
      g_cpu.d[0] = 0x12348000;
      run(0x002E06, interpreted);
      EXPECT_EQ(ram16(0x9410), flag ? 1 : 0);
      EXPECT_EQ(bool(g_cpu.sr & rc::kZ), flag == 0);
      EXPECT_EQ(g_cpu.d[0], 0xFFFF8000u);
      EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
    }
}

TEST_F(GameAb, FrameWaitYieldsOncePerPollInTheGameFiber) {
  g_sched.fiber_ready = 1;
  set16(0xFF98, 1);
  EXPECT_EQ(call(0x003440), 20u + 2 * (12 + 10) + 16);
  EXPECT_EQ(g_yields[5], 1u);
  set16(0xFF98, 0);
  EXPECT_EQ(call(0x003440), 20u + 12 + 10 + 16);  // nothing to wait for
  EXPECT_EQ(g_yields[5], 1u);
}

TEST_F(GameAb, VblankHandlerEndsWithRteAndUnwinds) {
  // Called like a routine, the handler's RTE sets the unwind counter, which the harness's frame takes.
  set16(0xFF96, 3);
  g_cpu.d[3] = 0x1234;
  call(0x002E34);
  EXPECT_EQ(ram16(0xFF96), 0);
  EXPECT_EQ(g_cpu.d[3], 0x1234u);  // MOVEM.L restored every register
  EXPECT_EQ(*m68k_current_unwind(), 1);
  *m68k_current_unwind() = 0;
}

TEST_F(GameAb, DivideByZeroNamesTheDivideInstruction) {
  set16(0xEC4E, 0);
  set16(0xEC4C, 5);
  EXPECT_DEATH(call(0x00274E), "vec=5 pc=0027C2");
}

}  // namespace

// The dispatcher loop of $003C06 passes its BRA.S table once per pass. Run on a stack of our own, painted
// beforehand, the deepest byte touched tells the host stack the loop needs for a number of passes.
struct LoopRun {
  uint32_t passes;
  uint32_t words;  // fixed words found at $FF0000 after the run
};

void* run_dispatcher(void* arg) {
  auto* run = static_cast<LoopRun*>(arg);
  // The bit window's start, look and read behind the loop's RAM vectors; at $FFA000 the header (fields of 4
  // bits, fixed word $1234), then code "01" with count 0 (one fixed word) per pass and the end code "111"+15.
  game_ram_jmp(0xFFFA94, 0x0037DC);
  game_ram_jmp(0xFFFA9A, 0x0037E6);
  game_ram_jmp(0xFFFAA6, 0x0037F6);
  const uint8_t header[6] = {4, 0, 0, 0, 0x12, 0x34};
  std::memcpy(&g_work_ram[0xA000], header, sizeof header);
  uint32_t bit = 0;
  auto put = [&bit](uint32_t value, int width) {
    for (int b = width - 1; b >= 0; --b, ++bit) {
      uint8_t& byte = g_work_ram[0xA006 + bit / 8];
      const uint8_t m = uint8_t(0x80 >> (bit % 8));
      byte = (value >> b & 1) ? byte | m : byte & ~m;
    }
  };
  for (uint32_t i = 0; i < run->passes; ++i) put(0b010000, 6);
  put(0b1111111, 7);
  put(0, 16);
  g_cpu.a[0] = 0xFFFFA000, g_cpu.a[1] = 0xFFFF0000;
  const uint32_t slot = rc::push_return(0x000100);
  rc::call_address(0x003BE2);
  if (*m68k_current_unwind() == 0 && g_cpu.a[7] != slot + 4) g_cpu.a[7] += 4;
  run->words = 0;
  while (ram16(2 * run->words) == 0x1234) ++run->words;
  return nullptr;
}

size_t stack_used(uint32_t passes) {
  constexpr size_t kStack = 64u << 20;
  std::vector<uint8_t> stack(kStack, 0xA5);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack.data(), kStack);
  LoopRun run{passes, 0};
  std::memset(g_work_ram, 0, 2 * passes + 2);
  pthread_t t;
  if (pthread_create(&t, &attr, run_dispatcher, &run) != 0) return SIZE_MAX;
  pthread_join(t, nullptr);
  EXPECT_EQ(run.words, passes);
  pthread_attr_destroy(&attr);
  size_t low = 0;
  while (low < kStack && stack[low] == 0xA5) ++low;
  return kStack - low;
}

TEST_F(GameAb, DispatcherLoopKeepsOneHostDepthPerPass) {
  const uint32_t sp = g_cpu.a[7];
  const size_t few = stack_used(100), many = stack_used(20000);
  EXPECT_EQ(g_cpu.a[7], sp);  // the 52 bytes pushed by $003BE2 popped by $003C86
  EXPECT_EQ(*m68k_current_unwind(), 0);
  EXPECT_LT(many, few + 4096) << "host stack: " << few << " bytes for 100 passes, " << many << " for 20000";
}

TEST_F(GameAb, StackMismatchAtAVectorCallGoesOnOrStopsWithTheStrictSwitch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // $FFFD28 led to RAM code that drops two bytes of its caller's stack: ADDQ.L #2,A7; RTS.
  const uint8_t code[] = {0x54, 0x8F, 0x4E, 0x75};
  std::memcpy(&g_work_ram[0x9000], code, sizeof code);
  set16(0xFD2A, 0x00FF), set16(0xFD2C, 0x9000);
  g_cpu.d[6] = 0;
  g_cpu.d[4] = 0;
  call(0x000B52);
  EXPECT_EQ(g_cpu.d[4] & 0xFFFF, 1u);  // went on after the mismatch
  EXPECT_EXIT(
      {
        setenv("GENESIS_STRICT_JSR_STACK", "", 1);
        call(0x000B52);
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "JSR stack mismatch at \\$000B52 -> \\$FFFFFD28: pre=\\$00FFFDFC slot=\\$00FFFDF8");
}

namespace {

// The Z80 RAM clear yields at its read-backs of the two mailbox bytes, in the game fiber only.
TEST_F(GameAb, Z80RamClearYieldsAtTheTwoMailboxReadBacks) {
  for (uint32_t in_service : {0u, 1u}) {
    std::fill(std::begin(g_yields), std::end(g_yields), 0u);
    std::memset(g_machine.bus.z80_ram, 0x5A, 0x2000);
    call(0x003518);  // bus request
    g_sched.line_budget = 1 << 30;
    g_sched.fiber_active = 1;
    g_sched.in_service = in_service;
    call(0x00366C);
    g_sched.fiber_active = 0;
    g_sched.in_service = 0;
    EXPECT_EQ(g_yields[4], in_service ? 0u : 2u) << "in service " << in_service;
    EXPECT_EQ(g_cpu.a[0] & 0xFFFFFF, 0xA02000u);
    EXPECT_EQ(std::count(g_machine.bus.z80_ram, g_machine.bus.z80_ram + 0x2000, 0), 0x2000);
    call(0x00354C);  // release
  }
}

// The tile upload reads one work-RAM word 320 times per row pass: one spin-read yield per pass.
TEST_F(GameAb, TileUploadYieldsOncePerRowPass) {
  g_cpu.a[6] = 0xC00004;
  g_cpu.d[1] = 3;
  call(0x000CD0);
  EXPECT_EQ(g_yields[3], 145u);
  EXPECT_EQ(g_native_counters.direct_calls, 725u);  // rom_000DB2 five times per pass
  EXPECT_EQ(*m68k_current_unwind(), 0u);
}

// The whole upload: after $FFFC98, 720 tiles of longs to the data port, then 18 rows of 40 words through A6-4,
// each after $FFFC9E; a zero divisor at its DIVU ends the process naming $000CEE.
TEST_F(GameAb, TileUploadStreamsTilesThenTheWordBlock) {
  for (uint32_t k = 0; k < 2; ++k) {  // stub k: ADDQ.W #1,($9400+2k).W; RTS
    const uint8_t code[] = {0x52, 0x78, 0x94, uint8_t(2 * k), 0x4E, 0x75};
    std::memcpy(&g_work_ram[0x9300 + 0x10 * k], code, sizeof code);
    set16(0x9400 + 2 * k, 0);
  }
  game_ram_jmp(0xFFFC98, 0xFF9300);
  game_ram_jmp(0xFFFC9E, 0xFF9310);
  g_cpu.a[6] = 0xC00004;
  g_cpu.d[1] = 3;
  const uint32_t from = g_vdp_side.seq_end;
  call(0x000CD0);
  uint32_t words = 0;
  for (uint32_t s = from; s != g_vdp_side.seq_end; ++s)
    words += g_vdp_side.events[s & (kVdpEventRingSize - 1)].kind == kVdpEventData;
  EXPECT_EQ(words, 5760u * 2 + 18 * 40);
  EXPECT_EQ(ram16(0x9400), 1);
  EXPECT_EQ(ram16(0x9402), 18);
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  g_cpu.d[1] = 0x10000;  // zero low word
  EXPECT_DEATH(call(0x000CD0), "vec=5 pc=000CEE");
}

// The record address: A4 = $FFBC30 + 12 x D0.w with the offset left in D0 and Z from it; the value routine
// divides by a constant only, so no input reaches the divide trap.
TEST_F(GameAb, RecordAddressAndValueRoutines) {
  struct Case {
    uint32_t d0, offset;
  } cases[] = {{0, 0}, {31, 372}, {0xABCD0001, 12}};
  for (const Case& c : cases) {
    g_cpu.d[0] = c.d0;
    call(0x000EAC);
    EXPECT_EQ(g_cpu.d[0], c.offset) << c.d0;
    EXPECT_EQ(g_cpu.a[4], 0xFFFFBC30u + c.offset) << c.d0;
    EXPECT_EQ(bool(g_cpu.sr & rc::kZ), c.offset == 0) << c.d0;
  }
  for (uint32_t d0 : {0u, 1u, 0xFFFFu, 0xFFFFFFFFu}) {
    g_cpu.d[0] = d0, g_cpu.d[7] = 0;
    call(0x000EB8);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
  // Two table lookups of two words each from A0, then the sum divided by 3: $20 + $100 + 2 + $200 = $322, then
  // $20 + $200 + 3 + $300 = $523 = 3 x 438 + 1.
  const uint16_t words[] = {4, 0x100, 8, 0x200};
  for (uint32_t i = 0; i < 4; ++i) set16(0x9000 + 2 * i, words[i]);
  g_cpu.a[0] = 0xFF9000, g_cpu.d[0] = 2, g_cpu.d[3] = 0;
  both(0x000EB8);
  EXPECT_EQ(g_cpu.d[3], 0x000101B6u);
  EXPECT_EQ(g_cpu.a[0], 0xFF9008u);
}

}  // namespace
