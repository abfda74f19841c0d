// Region B where the other files of this folder stop: the interrupt handlers with their branch-table slots and
// MOVEM frame, run as the interrupt entry runs them; the register image from the two ROM tables; the clear
// behind $FFFB72; the third six-button read of a tick; the Z80 block copy's options and its abandoned block, the
// set-up sequence and the mailbox's choices; the unwind after a vector call and the tail calls that need a
// frame. RAM vectors lead to stubs that log the vector with D0-D2; cases run translated and interpreted.
#include <cstring>
#include <vector>

#include "core/exec/dispatch.h"
#include "core/exec/irq.h"
#include "recomp/game_ab/game_ab_vector_log.h"

namespace {

using namespace game_ab_log;

constexpr uint32_t kRte = 0xFF8F00;  // an RTE in work RAM

class GameAbRegionB : public GameAbVectorLog {
 protected:
  void SetUp() override {
    GameAbVectorLog::SetUp();
    put(kRte, {0x4E73});
    g_machine.vdp.regs[15] = 2;
  }
  // The vectors called, each as its slot's short address.
  static std::vector<uint16_t> vectors() {
    std::vector<uint16_t> out;
    for (int k : GameAbVectorLog::vectors()) out.push_back(uint16_t(slot_of(k)));
    return out;
  }
  // The handler as the interrupt entry runs it: A7 = $FFFF70, in service, a frame of its own holding the entry as
  // its tail call. The interpreter's RAM call stops at the RTE with the unwind counter at 1 and A7 left where it
  // was; the translated RTE pops SR and PC, so A7 ends six bytes higher, and sets the counter the same way.
  void handler(uint32_t entry, bool interpreted) {
    g_cpu.a[7] = 0xFFFF70;
    g_cpu.sr = 0x2700;
    g_sched.in_service = 1;
    if (interpreted) {
      ASSERT_EQ(m68k_interp_ram_call(entry, nullptr), INTERP_OK);
      g_cpu.a[7] += 6;
    } else {
      DispatchFrame frame;
      dispatch_frame_open(&frame);
      dispatch_tail_call_dynamic(entry);
      dispatch_run_tail_calls(&frame);
      dispatch_frame_close(&frame);
      EXPECT_EQ(g_cpu.sr, ram16(0xFF70) & rc::kSrImplemented);  // popped from the register image (the bits SR has)
    }
    g_sched.in_service = 0;
    EXPECT_EQ(*m68k_current_unwind(), 1u) << std::hex << entry;
    *m68k_current_unwind() = 0;
  }
  // Both ways from the same start: the same registers (SR and PC aside), work RAM, VDP and A7 six bytes up.
  void both_handler(uint32_t entry) {
    const VdpState vdp = g_machine.vdp;
    const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
    const CpuState cpu = g_cpu;
    handler(entry, true);
    const CpuState after = g_cpu;
    const VdpState vdp_after = g_machine.vdp;
    const std::vector<uint8_t> ram_after(g_work_ram, g_work_ram + 0x10000);
    g_machine.vdp = vdp, g_cpu = cpu;
    std::memcpy(g_work_ram, ram.data(), ram.size());
    handler(entry, false);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], after.d[r]) << "D" << r;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.a[r], after.a[r]) << "A" << r;
    EXPECT_EQ(g_cpu.a[7], 0xFFFF76u);
    EXPECT_EQ(std::memcmp(&g_machine.vdp, &vdp_after, sizeof vdp_after), 0) << std::hex << entry;
    EXPECT_EQ(std::memcmp(g_work_ram, ram_after.data(), ram_after.size()), 0) << std::hex << entry;
  }
  static void restore_vector(uint32_t slot) { game_ram_jmp(slot, 0xFF0000 | (kStubs + 32 * vector_of(slot))); }
  static void distinct_registers() {
    for (int r = 0; r < 8; ++r) g_cpu.d[r] = 0x10101010u * uint32_t(r + 1);
    for (int r = 0; r < 7; ++r) g_cpu.a[r] = 0x01020304u * uint32_t(r + 1);
  }
};

// $FFFF96 bits 2-3 pick the slot: 4 runs the chain of slot 1 (register 1 from $FFFF71 with bit 6 set, VSRAM 0-3
// from two longs of work RAM, the vectors of $002E8A, $002EC6 and $002EA4), 0 returns at once. Either way the
// word is 0 afterwards, every register comes back from the frame at $FFFF34-$FFFF6F (D0 lowest), and the RAM
// vectors around the slot run in their order.
TEST_F(GameAbRegionB, VblankHandlerRunsTheSlotPickedByTheWaitWord) {
  struct Case {
    uint16_t wait;
    bool chain;
  } cases[] = {{0x0005, true}, {0x0003, false}, {0xFFF4, true}};
  for (const Case& c : cases) {
    clear_log();
    set16(0xFF96, c.wait);
    g_work_ram[0xFF71] = 0x34;
    put(0xFFF0, {0x0123, 0x0456, 0x0789, 0x0ABC});
    g_machine.vdp.regs[1] = 0x14;
    std::memset(g_machine.vdp.vsram, 0, sizeof g_machine.vdp.vsram);
    distinct_registers();
    const CpuState in = g_cpu;
    both_handler(0x002E34);
    EXPECT_EQ(ram16(0xFF96), 0) << c.wait;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], in.d[r]) << "D" << r;
    for (int r = 0; r < 7; ++r) EXPECT_EQ(g_cpu.a[r], in.a[r]) << "A" << r;
    for (int r = 0; r < 15; ++r) {
      const uint32_t saved = uint32_t(ram16(0xFF34 + 4 * r)) << 16 | ram16(0xFF36 + 4 * r);
      EXPECT_EQ(saved, r < 8 ? in.d[r] : in.a[r - 8]) << "frame word " << r;
    }
    const std::vector<uint16_t> around_before{0xFCF8, 0xFCFE}, around_after{0xFBBA, 0xFCF2, 0xFC7A};
    std::vector<uint16_t> want = around_before;
    if (c.chain) want.insert(want.end(), {0xFB96, 0xFC9E, 0xFC0E, 0xFB8A, 0xFB90});
    want.insert(want.end(), around_after.begin(), around_after.end());
    EXPECT_EQ(vectors(), want) << c.wait;
    EXPECT_EQ(g_machine.vdp.regs[1], c.chain ? 0x74 : 0x14) << c.wait;
    const uint16_t vsram[4] = {0x0123, 0x0056, 0x0389, 0x02BC};  // stored masked with $03FF
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_machine.vdp.vsram[i], c.chain ? vsram[i] : 0) << c.wait << " " << i;
  }
}

// Entered through the VBlank slot by the interrupt entry: the interrupted registers and the RAM below $FFFF70
// come back, the wait word stays cleared, and the handler's cycles become line debt.
TEST_F(GameAbRegionB, VblankHandlerThroughTheInterruptEntry) {
  game_ram_jmp(kVblankSlot, 0x002E34);
  set16(0xFF96, 0x0004);
  g_work_ram[0xFF71] = 0x20;
  std::memset(g_work_ram + 0xFF30, 0x5A, 0x40);
  distinct_registers();
  const CpuState in = g_cpu;
  const uint32_t debt = g_sched.line_debt, cycles = g_sched.total_cycles;
  const uint64_t runs = g_irq_stats.vblank_runs;
  m68k_vblank_enter();
  EXPECT_EQ(g_irq_stats.vblank_runs, runs + 1);
  EXPECT_EQ(std::memcmp(&g_cpu, &in, sizeof in), 0);
  for (uint32_t a = 0xFF30; a < 0xFF70; ++a) ASSERT_EQ(g_work_ram[a], 0x5A) << std::hex << a;
  EXPECT_EQ(ram16(0xFF96), 0);
  EXPECT_EQ(g_machine.vdp.regs[1], 0x60);
  EXPECT_GT(g_sched.total_cycles - cycles, 0u);
  EXPECT_EQ(g_sched.line_debt - debt, g_sched.total_cycles - cycles);
}

// The other two shapes: $002EFE keeps every register around its two vectors; $002F14 is the RTE alone (20).
TEST_F(GameAbRegionB, ShortHandlers) {
  distinct_registers();
  const CpuState in = g_cpu;
  both_handler(0x002EFE);
  EXPECT_EQ(vectors(), (std::vector<uint16_t>{0xFCF8, 0xFCFE}));
  for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], in.d[r]) << "D" << r;
  for (int r = 0; r < 7; ++r) EXPECT_EQ(g_cpu.a[r], in.a[r]) << "A" << r;
  both_handler(0x002F14);
  const uint32_t cycles = g_sched.total_cycles;
  handler(0x002F14, false);
  EXPECT_EQ(g_sched.total_cycles - cycles, 20u);
}

// Either table into the image at $FFFF70, then the image into registers 0-18 in ascending order, every byte as it
// stands; registers 19-23 are not touched.
TEST_F(GameAbRegionB, RegisterTablesThroughTheImage) {
  for (const auto& [entry, table] : {std::pair{0x0032D4u, 0x003300u}, std::pair{0x0032DAu, 0x0032ECu}}) {
    std::memset(g_work_ram + 0xFF70, 0xEE, 19);
    both(entry);
    for (uint32_t i = 0; i < 19; ++i) EXPECT_EQ(g_work_ram[0xFF70 + i], rom_[table + i]) << std::hex << entry << " " << i;
  }
  for (uint32_t i = 0; i < 19; ++i) g_work_ram[0xFF70 + i] = uint8_t(0xFF - 13 * i);
  for (uint32_t r = 19; r < 24; ++r) g_machine.vdp.regs[r] = uint8_t(0xA0 + r);
  both(0x003314);
  const uint32_t from = g_vdp_side.seq_end;
  call(0x003314);
  std::vector<std::pair<int, int>> writes;
  for (uint32_t s = from; s != g_vdp_side.seq_end; ++s) {
    const VdpEvent& e = g_vdp_side.events[s & (kVdpEventRingSize - 1)];
    if (e.kind == kVdpEventRegister) writes.emplace_back(e.code, e.value);
  }
  ASSERT_EQ(writes.size(), 19u);
  for (int r = 0; r < 19; ++r) EXPECT_EQ(writes[r], std::pair(r, int(uint8_t(0xFF - 13 * r)))) << r;
  for (uint32_t r = 19; r < 24; ++r) EXPECT_EQ(g_machine.vdp.regs[r], 0xA0 + r) << r;
}

// After its vector ($FFFB72 with D0.w = $5800, D2.w = $A800) the two longs at $FFFFA4 and the 640 bytes from
// $FFF550 are zero; the bytes on either side stay.
TEST_F(GameAbRegionB, ClearAfterTheVector) {
  std::memset(g_work_ram + 0xFFA0, 0xAB, 0x10);
  std::memset(g_work_ram + 0xF540, 0x77, 0x2A0);
  both(0x003334);
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(slot_of(log()[0].vector), 0xFFFB72u);
  EXPECT_EQ(log()[0].d0, 0x5800);
  EXPECT_EQ(log()[0].d2, 0xA800);
  for (uint32_t a = 0xFFA0; a < 0xFFB0; ++a) EXPECT_EQ(g_work_ram[a], a >= 0xFFA4 && a < 0xFFAC ? 0 : 0xAB) << std::hex << a;
  for (uint32_t a = 0xF540; a < 0xF7E0; ++a)
    ASSERT_EQ(g_work_ram[a], a >= 0xF550 && a < 0xF7D0 ? 0 : 0x77) << std::hex << a;
}

// A vector whose routine ends in RTE leaves the unwind counter set: the caller returns at once after that call,
// with none of what follows it (translated only: the interpreter has no unwind).
TEST_F(GameAbRegionB, UnwindAfterAVectorEndsTheRoutine) {
  struct Case {
    uint32_t entry, vector;
    std::vector<uint16_t> logged;
  } cases[] = {
      {0x002E34, 0xFFFCF8, {}},               // no second vector, no slot, the wait word kept
      {0x003334, 0xFFFB72, {}},               // nothing cleared
      {0x0035AA, 0xFFFC56, {0xFC32, 0xFC4A}},  // no $FFFC50, the count kept
  };
  for (const Case& c : cases) {
    clear_log();
    game_ram_jmp(c.vector, kRte);
    std::memset(g_work_ram + 0xF550, 0x77, 0x280);
    set16(0xFFA2, 3), set16(0xFFA4, 0x1234), set16(0xFF96, 5);
    call(c.entry);
    EXPECT_EQ(vectors(), c.logged) << std::hex << c.entry;
    EXPECT_EQ(ram16(0xFFA2), 3);
    EXPECT_EQ(ram16(0xFFA4), 0x1234);
    EXPECT_EQ(ram16(0xFF96), 5);
    EXPECT_EQ(g_work_ram[0xF7CF], 0x77);
    *m68k_current_unwind() = 0;
    g_cpu.a[7] = 0xFFFE00;
    restore_vector(c.vector);
  }
}

// After both ports A0 stands at $FFFF92 and both data registers at $40. A six-button pad answers two reads per
// tick as three buttons; a third run on the same port in that tick reads Z, Y, X and Mode in the direction bits.
TEST_F(GameAbRegionB, ThirdSixButtonReadOfATick) {
  m68k_write8(0xA10009, 0x40);
  m68k_write8(0xA1000B, 0x40);
  m68k_write8(0xA10003, 0x40);
  m68k_write8(0xA10005, 0x40);
  for (bool interpreted : {false, true}) {
    tick(0x0100 | 0x0008, true);  // X and Right
    std::memset(g_work_ram + 0xFF8E, 0, 4);
    g_work_ram[0x8000] = 0;
    run(0x00328C, interpreted);
    EXPECT_EQ(g_cpu.a[0], 0xFFFFFF92u);
    EXPECT_EQ(g_machine.bus.io_data[0], 0x40);
    EXPECT_EQ(g_machine.bus.io_data[1], 0x40);
    EXPECT_EQ(g_work_ram[0xFF8E], 0x08);
    run(0x00328C, interpreted);
    EXPECT_EQ(g_work_ram[0xFF8E], 0x08);
    EXPECT_EQ(g_work_ram[0xFF8F], 0x00);
    g_cpu.a[0] = 0xFFFF8000, g_cpu.a[1] = 0xA10003;
    run(0x0032A4, interpreted);
    EXPECT_EQ(g_work_ram[0x8000], 0x04) << interpreted;  // X where Left belongs; Right's bit is Mode, not held
    EXPECT_EQ(g_work_ram[0x8001], 0x04) << interpreted;
  }
}

// Bit 0 of D2 adds $FFFC4A after the block, bit 1 leaves out $FFFC38. A byte that never reads back (here at
// $9FFFFF, below Z80 RAM, where writes are lost) abandons the block after 16 tries and still calls $FFFC38.
// Every register comes back.
TEST_F(GameAbRegionB, Z80BlockCopyOptionsAndTheAbandonedBlock) {
  struct Case {
    uint16_t offset;
    uint16_t options;
    std::vector<uint16_t> logged;
    bool copied;
  } cases[] = {
      {0x0100, 0, {0xFC32, 0xFC38}, true},          {0x0100, 1, {0xFC32, 0xFC4A, 0xFC38}, true},
      {0x0100, 2, {0xFC32}, true},                  {0x0100, 3, {0xFC32, 0xFC4A}, true},
      {0xFFFF, 3, {0xFC32, 0xFC38}, false},
  };
  put(0x8000, {0x1122, 0x3344});
  for (const Case& c : cases) {
    clear_log();
    std::memset(g_machine.bus.z80_ram + 0x100, 0, 4);
    g_cpu.d[0] = 0xABCD0002, g_cpu.d[1] = 0x55550000u | c.offset, g_cpu.d[2] = 0x77770000u | c.options;
    g_cpu.d[3] = 0x12345678, g_cpu.a[0] = 0xFFFF8000, g_cpu.a[1] = 0x13579BDF;
    const CpuState in = g_cpu;
    both(0x00356E);
    EXPECT_EQ(vectors(), c.logged) << c.offset << " " << c.options;
    for (int r = 0; r < 4; ++r) EXPECT_EQ(g_cpu.d[r], in.d[r]) << "D" << r;
    EXPECT_EQ(g_cpu.a[0], in.a[0]);
    EXPECT_EQ(g_cpu.a[1], in.a[1]);
    const uint8_t* z = g_machine.bus.z80_ram + 0x100;
    EXPECT_EQ(z[0] == 0x11 && z[1] == 0x22 && z[2] == 0x33 && z[3] == 0, c.copied);
  }
}

// The set-up sequence: $FFFC32, $FFFC4A, $FFFC56, then $FFFC50 twice, the second time with D1.w = $1C00 and A0 at
// the bytes after its code; the queue count is cleared last.
TEST_F(GameAbRegionB, Z80SetUpSequence) {
  set16(0xFFA2, 5);
  both(0x0035AA);
  const std::vector<Call> calls = log();
  EXPECT_EQ(vectors(), (std::vector<uint16_t>{0xFC32, 0xFC4A, 0xFC56, 0xFC50, 0xFC50}));
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[4].d1, 0x1C00);
  EXPECT_EQ(g_cpu.a[0], 0x0035DEu);
  EXPECT_EQ(ram16(0xFFA2), 0);
}

// The queue's last byte goes into the first free one of $A01C09-$A01C0B; with all three taken it is lost, the
// count down all the same; with an empty queue nothing but the jump through $FFFC74. The compare leaves D1's
// upper half the sign extension of its lower half.
TEST_F(GameAbRegionB, MailboxChoicesAndTheCompare) {
  struct Case {
    uint16_t count;
    uint8_t box[3], after[3];
    std::vector<uint16_t> logged;
  } cases[] = {
      {2, {1, 1, 0}, {1, 1, 0x5B}, {0xFC32, 0xFC38, 0xFC74}},
      {2, {1, 1, 1}, {1, 1, 1}, {0xFC32, 0xFC38, 0xFC74}},
      {0, {0, 0, 0}, {0, 0, 0}, {0xFC74}},
  };
  for (const Case& c : cases)
    for (bool interpreted : {false, true}) {
      clear_log();
      put(0xFF9A, {0x5A5B});
      set16(0xFFA2, c.count);
      std::memcpy(g_machine.bus.z80_ram + 0x1C09, c.box, 3);
      run(0x003622, interpreted);
      EXPECT_EQ(std::memcmp(g_machine.bus.z80_ram + 0x1C09, c.after, 3), 0) << c.count << " " << interpreted;
      EXPECT_EQ(ram16(0xFFA2), c.count ? c.count - 1 : 0);
      EXPECT_EQ(vectors(), c.logged) << c.count << " " << interpreted;
    }
  g_machine.bus.z80_ram[0x1C09] = 0x80;
  for (uint8_t d0 : {0x80, 0x7F}) {
    g_cpu.d[0] = d0, g_cpu.d[1] = 0x12348001;
    both(0x00368A);
    EXPECT_EQ(g_cpu.d[1], 0xFFFF8001u);
    EXPECT_EQ(bool(g_cpu.sr & rc::kZ), d0 == 0x80);
  }
}

// The bus pair's charges, RTS of the shared end included: BTST of $A11100 20, SNE 16, a branch 10, the request's
// MOVEM.W 12 and 16 around a write of 20, one poll (MOVEQ 4, BTST 20, DBEQ 10) when granted at once; the release
// TST.B 12 and, when its flag is set, the write of 20.
TEST_F(GameAbRegionB, BusRequestAndReleaseCharges) {
  struct Case {
    uint32_t entry;
    uint8_t flag;  // $FFFFC8 before the call
    uint32_t cycles;
    uint8_t flag_after, held_after;
  } cases[] = {
      {0x003518, 0x00, 20 + 16 + 10 + (12 + 20 + 4 + 20 + 10 + 16) + 16, 0xFF, 1},  // free: requested
      {0x003518, 0xFF, 20 + 16 + 10 + 16, 0x00, 1},                                 // held already
      {0x003546, 0x00, 12 + 10 + 16, 0x00, 1},                                      // not ours: kept
      {0x003546, 0xFF, 12 + 10 + 20 + 16, 0xFF, 0},                                 // released
  };
  for (const Case& c : cases) {
    g_work_ram[0xFFC8] = c.flag;
    EXPECT_EQ(call(c.entry), c.cycles) << std::hex << c.entry << " " << int(c.flag);
    EXPECT_EQ(g_work_ram[0xFFC8], c.flag_after);
    EXPECT_EQ(g_machine.bus.z80_busreq, c.held_after);
  }
}

// Every tail call of these routines goes into the caller's frame: run with none open, the process ends naming the
// target.
TEST_F(GameAbRegionB, TailCallsWithoutAFrameEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    uint32_t entry;
    const char* target;
  } cases[] = {
      {0x002E78, "002E88"}, {0x002E7C, "002E8A"}, {0x002EA4, "FFFB90"}, {0x002F34, "002F36"},
      {0x0030D0, "0030D2"}, {0x0031B8, "00320E"}, {0x00328C, "FFFC44"}, {0x0032DA, "0032DE"},
      {0x0033F8, "0033FA"}, {0x003518, "003526"}, {0x003546, "003554"}, {0x003622, "FFFC74"},
  };
  g_work_ram[0xFFC8] = 0;  // nothing to release
  set16(0xFFA2, 0);        // an empty queue
  g_cpu.d[0] = 0x400;
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          g_dispatch_head = nullptr;
          g_cpu.a[0] = 0xFFFF8000;
          dispatch_find(c.entry)->routine();
          std::exit(0);
        },
        ::testing::ExitedWithCode(2), std::string("recompiled tail call without dispatch frame at \\$") + c.target)
        << std::hex << c.entry;
}

}  // namespace
