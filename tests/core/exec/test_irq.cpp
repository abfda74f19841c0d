// Interrupt entry: nested handlers put the 68000 and the stack window back, charge line debt, stay pending
// while masked, and the deferred form runs on the caller without debt.
#include <gtest/gtest.h>

#include "core/bus/bus.h"
#include "core/bus/memory_map.h"
#include "core/exec/dispatch.h"
#include "core/exec/game_fiber.h"
#include "core/exec/irq.h"
#include "core/frame_clock.h"
#include "support/game_fixture_util.h"

namespace {

constexpr uint32_t kVblankHandler = 0x000300;  // irq_probe.s
constexpr uint32_t kHblankHandler = 0x000340;

class IrqEntry : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    rom_ = read_file_bytes(TRELVANE_FIXTURE_IRQ_PROBE);
    ASSERT_FALSE(rom_.empty());
    game_cold_machine(rom_);
    glue_force_interp_override(GetParam() ? 1 : 0);
    m68k_irq_interleave_override(0);
    game_ram_jmp(kVblankSlot, kVblankHandler);
    game_ram_jmp(kHblankSlot, kHblankHandler);
    g_sched.fiber_ready = 1;
    for (int i = 0; i < 8; ++i) g_cpu.d[i] = 0x11110000u + i;
    for (int i = 0; i < 7; ++i) g_cpu.a[i] = 0x22220000u + i;
    g_cpu.a[7] = 0xFFFF00;
    g_cpu.pc = 0x000222;
    g_cpu.sr = 0x2000;
    g_work_ram[0xFF60] = 0xAA;
    g_work_ram[0xFF61] = 0xBB;
    saved_ = g_cpu;
    std::memcpy(window_, g_work_ram + kIrqSavedRamBase, sizeof window_);
  }
  void TearDown() override { glue_force_interp_override(-1); }

  void expect_context_back() {
    EXPECT_EQ(std::memcmp(&g_cpu, &saved_, sizeof saved_), 0);
    EXPECT_EQ(std::memcmp(g_work_ram + kIrqSavedRamBase, window_, sizeof window_), 0);
    EXPECT_EQ(g_sched.in_service, 0u);
    EXPECT_EQ(g_sched.unwind_in_irq, 0u);
  }

  std::vector<uint8_t> rom_;
  CpuState saved_;
  uint8_t window_[kIrqSavedRamSize];
};

TEST_P(IrqEntry, VblankHandlerRunsNestedAndPutsTheContextBack) {
  m68k_irq_raise(6);
  EXPECT_EQ(game_ram32(0xFFFFA0), 1u);  // the handler ran
  EXPECT_EQ(g_work_ram[0x1000], 0x12);  // outside the window: kept
  EXPECT_EQ(g_work_ram[0x1001], 0x34);
  expect_context_back();              // $FFFF60 and every register as before
  EXPECT_GT(g_sched.line_debt, 50u);  // the handler's cycles became line debt
  EXPECT_EQ(g_sched.line_debt, g_sched.total_cycles);
  EXPECT_EQ(g_sched.debt_cause, 6u);
  EXPECT_EQ(g_sched.vblank_pending, 0u);
}

TEST_P(IrqEntry, MaskedRequestsStayPendingUntilUnmasked) {
  g_cpu.sr = 0x2700;
  saved_.sr = 0x2700;
  m68k_irq_raise(6);
  m68k_irq_raise(4);
  EXPECT_EQ(game_ram32(0xFFFFA0), 0u);
  EXPECT_EQ(game_ram32(0xFFFFAC), 0u);
  EXPECT_EQ(g_sched.vblank_pending, 1u);
  EXPECT_EQ(g_sched.hblank_pending, 1u);
  EXPECT_EQ(g_sched.line_debt, 0u);

  g_cpu.sr = saved_.sr = 0x2500;  // VBlank deliverable, HBlank still masked
  m68k_irq_deliver_pending();
  EXPECT_EQ(game_ram32(0xFFFFA0), 1u);
  EXPECT_EQ(game_ram32(0xFFFFAC), 0u);
  EXPECT_EQ(g_sched.vblank_pending, 0u);
  EXPECT_EQ(g_sched.hblank_pending, 1u);

  g_cpu.sr = saved_.sr = 0x2300;  // HBlank needs its enable bit in register 0 as well
  g_machine.vdp.regs[0] = 0x04;
  m68k_irq_deliver_pending();
  EXPECT_EQ(game_ram32(0xFFFFAC), 0u);
  g_machine.vdp.regs[0] = 0x14;
  m68k_irq_deliver_pending();
  EXPECT_EQ(game_ram32(0xFFFFAC), 1u);
  EXPECT_EQ(g_sched.hblank_pending, 0u);
  EXPECT_EQ(g_sched.debt_cause, 6u);  // a later HBlank does not lower the cause
  expect_context_back();
}

TEST_P(IrqEntry, DeferredHandlerChargesNoDebt) {
  g_cpu.sr = saved_.sr = 0x2300;
  g_machine.vdp.in_vblank = 0;
  m68k_irq_enter_deferred(6);
  EXPECT_EQ(game_ram32(0xFFFFA0), 1u);
  EXPECT_EQ(g_sched.line_debt, 0u);
  EXPECT_EQ(g_sched.deferred_in_service, 0u);
  EXPECT_EQ(g_machine.vdp.in_vblank, 0);
  expect_context_back();
}

TEST_P(IrqEntry, InterleaveLeavesAParkedVblankToTheFiber) {
  m68k_irq_interleave_override(1);
  g_sched.parked_for_vblank = 1;
  m68k_irq_raise(6);
  EXPECT_EQ(game_ram32(0xFFFFA0), 0u);
  EXPECT_EQ(g_sched.deferred_level, 6u);
  EXPECT_EQ(g_sched.parked_for_vblank, 0u);
  EXPECT_EQ(g_sched.line_debt, 0u);
}

TEST_P(IrqEntry, NothingRunsWithoutAReadyFiber) {
  g_sched.fiber_ready = 0;
  m68k_irq_raise(6);
  EXPECT_EQ(game_ram32(0xFFFFA0), 0u);
  EXPECT_EQ(g_sched.vblank_pending, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, IrqEntry, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Interpreted" : "Dispatched"; });

// A translated handler is reached through the RAM slot and the dispatch; its RTE ends the run by the
// unwind counter.
int g_translated_runs;
uint32_t g_handler_stamp;  // bus time stamp at the handler's start
void translated_vblank() {
  ++g_translated_runs;
  g_handler_stamp = 7 * g_sched.total_cycles + g_sched.master_offset;
  m68k_write16(0xFF2000, 0xBEEF);
  g_sched.total_cycles += 500;
  *m68k_current_unwind() = 1;
}

TEST(IrqEntryTranslated, HandlerRoutineRunsThroughTheDispatch) {
  auto rom = read_file_bytes(TRELVANE_FIXTURE_IRQ_PROBE);
  game_cold_machine(rom);
  glue_force_interp_override(0);
  size_t n = 0;
  const DispatchEntry* old = dispatch_table(&n);
  static const DispatchEntry rows[] = {{kVblankHandler, translated_vblank}};
  ASSERT_TRUE(dispatch_set_table(rows, 1));
  game_ram_jmp(kVblankSlot, kVblankHandler);
  g_sched.fiber_ready = 1;
  g_cpu.sr = 0x2000;
  g_translated_runs = 0;
  // Raised after the Z80 slice of line 224, with 1,000 cycles already run in the frame.
  g_sched.total_cycles = 1000;
  g_sched.master_offset = 12345;
  g_frame_clock.line_start = 224 * kMasterCyclesPerLine;
  g_frame_clock.z80_line_cycles = kZ80CyclesPerLine;
  m68k_irq_raise(6);
  g_frame_clock.line_start = 0;
  g_frame_clock.z80_line_cycles = 0;
  dispatch_set_table(old, n);
  glue_force_interp_override(-1);
  EXPECT_EQ(g_translated_runs, 1);
  EXPECT_EQ(g_work_ram[0x2000], 0xBE);
  EXPECT_GE(g_sched.line_debt, 500u);
  EXPECT_EQ(g_handler_stamp, 225 * kMasterCyclesPerLine);  // line start plus the Z80's 228 cycles
  EXPECT_EQ(g_sched.master_offset, 12345u);                // put back after the handler
  EXPECT_EQ(g_sched.unwind_main, 0u);
  EXPECT_EQ(g_sched.unwind_in_irq, 0u);
  EXPECT_EQ(g_dispatch_head, nullptr);
}

}  // namespace
