// Game fiber: budget folding, index addressing, scanline slices (overspend, interrupt window, debt, wrap),
// parking after the entry returns, and restart.
#include <gtest/gtest.h>

#include "core/exec/dispatch.h"
#include "core/exec/fiber.h"
#include "core/exec/game_fiber.h"
#include "core/exec/sched_slice.h"
#include "support/game_fixture_util.h"

namespace {

// The rows walk the answer from its early exits to the late ones. Limits are strict: cycles that
// exactly use up the line budget do not fit. With 1060 total and 1000 charged, 60 cycles are
// already spent, so 39 more make 99 of 100 and fit, while 40 make 100 and do not. The watchdog
// works alike with the 2 instructions passed in: limit - 3 ends at limit - 1 and fits, limit - 2
// reaches the limit. A counter that would wrap, a divisor of 2 and a charge ahead of the total are
// refused even though the cycles look small.
TEST(GameFiberBudget, FitsBudgetFollowsItsRules) {
  struct Case {
    const char* name;
    uint32_t slice, fiber_active, line_budget, cycles;
    bool fits;
    // Past the threshold in an active slice: the rest of the state the answer reads.
    uint32_t in_service = 0, divisor = 1, total = 0, charged = 0;
    uint64_t ran = 0;  // instructions since the watchdog baseline
  };
  const Case cases[] = {
      {"event check not due", 109300, 0, 0, 10, true},
      {"event check due, inactive fiber", 109312, 0, 0, 1000000, true},
      {"below the budget threshold", 255700, 1, 0, 10, true},
      {"crossing the budget threshold", 255700, 1, 0, 20, false},
      {"within the line budget", 255800, 1, 100, 10, true},
      {"line budget used up", 255800, 1, 100, 100, false},
      {"counter would wrap", 0xFFFFFFF0u, 0, 0, 0x20, false},
      {"held at the ceiling, within the line budget", kSliceCyclesCeiling, 1, 100, 99, true},
      {"held at the ceiling, cycles reach the line budget", kSliceCyclesCeiling, 1, 100, 100, false},
      {"held at the ceiling, no line budget left", kSliceCyclesCeiling, 1, 0, 0, false},
      {"handler running on the scheduler", kSliceCyclesCeiling, 1, 0, 1000000, true, 1},
      {"divided charges", kSliceCyclesCeiling, 1, 100, 10, false, 0, 2},
      {"spent since the charge, within", kSliceCyclesCeiling, 1, 100, 39, true, 0, 1, 1060, 1000},
      {"spent since the charge, reaching", kSliceCyclesCeiling, 1, 100, 40, false, 0, 1, 1060, 1000},
      {"spent since the charge, all of it", kSliceCyclesCeiling, 1, 100, 0, false, 0, 1, 1100, 1000},
      {"charged ahead of the total", kSliceCyclesCeiling, 1, 100, 10, false, 0, 1, 1000, 1060},
      {"total counter would wrap", kSliceCyclesCeiling, 1, 100, 16, false, 0, 1, 0xFFFFFFF0u, 0xFFFFFFF0u},
      {"instructions within the watchdog", kSliceCyclesCeiling, 1, 100, 10, true, 0, 1, 0, 0, kInsnWatchdogLimit - 3},
      {"instructions reach the watchdog", kSliceCyclesCeiling, 1, 100, 10, false, 0, 1, 0, 0, kInsnWatchdogLimit - 2},
      {"watchdog already reached", kSliceCyclesCeiling, 1, 100, 10, false, 0, 1, 0, 0, kInsnWatchdogLimit},
  };
  for (const Case& c : cases) {
    // Cleared for every row, so a field that a row leaves out has its default and not the previous
    // row's value.
    g_sched = SchedState{};
    g_sched.event_target = kEventTargetDefault;
    g_sched.slice_cycles = c.slice;
    g_sched.fiber_active = c.fiber_active;
    g_sched.line_budget = static_cast<int32_t>(c.line_budget);
    g_sched.in_service = c.in_service;
    g_sched.cycle_divisor = c.divisor;
    g_sched.total_cycles = c.total;
    g_sched.charged_cycles = c.charged;
    // The baseline is set back from the current count, so the distance is c.ran however many
    // instructions earlier tests ran.
    g_watchdog_baseline = g_instruction_count - c.ran;
    EXPECT_EQ(m68k_fits_budget(c.cycles, 2), c.fits) << c.name;
  }
  g_watchdog_baseline = g_instruction_count - (kInsnWatchdogLimit - 3);
  g_sched.slice_cycles = 200000;
  EXPECT_TRUE(m68k_fits_budget(10, 2));  // rule 1 comes first
  g_sched.slice_cycles = 110000;
  EXPECT_FALSE(m68k_fits_budget4(10));  // 4 more instructions would reach the watchdog
  // Moves the baseline back to the current count; otherwise the next test would start three
  // instructions short of the watchdog limit.
  g_watchdog_baseline = g_instruction_count;
}

// Bit 15 of the extension word picks the third argument over the second, and bit 11 picks the full
// long over the sign-extended low word. 0x9800 has both set; 0x1000 has neither, so 0x00018000
// gives the word 0x8000 and becomes 0xFFFF8000. The caller passes the register values already
// chosen, so the register number in bits 12 to 14 has no effect here.
TEST(GameFiberBudget, IndexRegisterSelection) {
  EXPECT_EQ(m68k_ea_index(0x9800, 0x12345678, 0xFFFF8000), 0xFFFF8000u);  // An, long
  EXPECT_EQ(m68k_ea_index(0x1000, 0x00018000, 0x1), 0xFFFF8000u);         // Dn, word sign-extended
  EXPECT_EQ(m68k_ea_index(0x8000, 0x0, 0x00017FFF), 0x00007FFFu);         // An, word
  EXPECT_EQ(m68k_ea_index(0x0800, 0x80000001, 0x0), 0x80000001u);         // Dn, long
}

class GameFiberSlices : public ::testing::Test {
 protected:
  // The machine is reset and the override set before the fiber is created. With force_interp 0 the
  // entry can come from the dispatch table, which ReturningEntryParksForGood relies on.
  void start(const char* path, int force_interp) {
    rom_ = read_file_bytes(path);
    ASSERT_FALSE(rom_.empty());
    game_cold_machine(rom_);
    glue_force_interp_override(force_interp);
    glue_init_game_fiber(rom_.data(), rom_.size());
    ASSERT_EQ(g_sched.fiber_ready, 1u);
    ASSERT_NE(fiber_game(), nullptr);
  }
  void TearDown() override {
    // The fiber goes first, while rom_ is still alive, since its creation was given a raw pointer
    // into that buffer.
    glue_destroy_game_fiber();
    glue_force_interp_override(-1);
  }
  std::vector<uint8_t> rom_;
};

TEST_F(GameFiberSlices, OverspendIsNotCarriedIntoTheNextLine) {
  start(TRELVANE_FIXTURE_IDLE_LOOP, 1);
  for (int line = 0; line < 4; ++line) {
    ASSERT_TRUE(sched_run_line_slice());
    EXPECT_EQ(g_sched.yield_reason, YIELD_BUDGET) << line;
    // The slice before ended at or below zero, yet the next one is granted the full amount: the
    // excess is dropped, not turned into debt.
    EXPECT_EQ(g_sched.budget_granted, kSliceCycles) << line;
    EXPECT_LE(g_sched.line_budget, 0) << line;
    EXPECT_EQ(g_sched.fiber_active, 0u);
  }
  EXPECT_GT(game_ram32(0xFFFFA4), 20u);  // the loop ran on every slice
}

TEST_F(GameFiberSlices, PendingVblankOpensTheInterruptWindowOnlyBelowMaskSix) {
  start(TRELVANE_FIXTURE_IDLE_LOOP, 1);
  ASSERT_TRUE(sched_run_line_slice());
  g_sched.vblank_pending = 1;
  // The mask is in bits 8 to 10 of SR, and vblank is a level 6 interrupt, which a mask of 6 holds
  // back. With $2500 the mask is 5 and the slice stops early, so line budget is left over.
  g_cpu.sr = 0x2600;
  ASSERT_TRUE(sched_run_line_slice());
  EXPECT_EQ(g_sched.yield_reason, YIELD_BUDGET);
  g_cpu.sr = 0x2500;
  ASSERT_TRUE(sched_run_line_slice());
  EXPECT_EQ(g_sched.yield_reason, YIELD_INTERRUPT_WINDOW);
  EXPECT_GT(g_sched.line_budget, 0);
}

TEST_F(GameFiberSlices, LineDebtSkipsWholeSlicesThenShortensOne) {
  start(TRELVANE_FIXTURE_IDLE_LOOP, 1);
  // A slice is 488 cycles. Two skipped lines pay 976 of the 1000, leaving 24, and the third line
  // runs with 488 - 24 = 464. The cause is kept until the debt reaches zero.
  g_sched.line_debt = 1000;
  g_sched.debt_cause = 6;
  EXPECT_FALSE(sched_run_line_slice());
  EXPECT_FALSE(sched_run_line_slice());
  EXPECT_EQ(g_sched.line_debt, 24u);
  EXPECT_EQ(g_sched.debt_cause, 6u);
  ASSERT_TRUE(sched_run_line_slice());
  EXPECT_EQ(g_sched.budget_granted, 464u);
  EXPECT_EQ(g_sched.line_debt, 0u);
  EXPECT_EQ(g_sched.debt_cause, 0u);
}

TEST_F(GameFiberSlices, SliceCounterNearWrapKeepsItsChecks) {
  start(TRELVANE_FIXTURE_IDLE_LOOP, 1);
  // This is 256 below the wrap, less than one slice. If the counter wrapped to a small value it
  // would fall under the budget threshold, where cycles fit whatever the line budget says.
  g_sched.slice_cycles = 0xFFFFFF00u;
  for (int line = 0; line < 3; ++line) {
    ASSERT_TRUE(sched_run_line_slice());
    EXPECT_GE(g_sched.slice_cycles, kBudgetCheckCycles);
    EXPECT_LT(g_sched.slice_cycles, kSliceCyclesCeiling + 10000u);
  }
}

void returning_reset() {}

TEST_F(GameFiberSlices, ReturningEntryParksForGood) {
  size_t n = 0;
  // The table is global, so the old one is kept and put back once the slices are done. The new row
  // must be in place before start, as it supplies the entry at $000214.
  const DispatchEntry* old = dispatch_table(&n);
  static const DispatchEntry rows[] = {{0x000214, returning_reset}};
  ASSERT_TRUE(dispatch_set_table(rows, 1));
  start(TRELVANE_FIXTURE_IDLE_LOOP, 0);
  testing::internal::CaptureStderr();
  // Several slices are run because a parked fiber must yield as parked each time it is resumed,
  // not just once.
  for (int line = 0; line < 3; ++line) {
    ASSERT_TRUE(sched_run_line_slice());
    EXPECT_EQ(g_sched.yield_reason, YIELD_PARKED);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  dispatch_set_table(old, n);
  EXPECT_NE(err.find("[GAME] Kravlin entry point returned unexpectedly!"), std::string::npos) << err;
  EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);  // fresh start: A7 from ROM $000000, SR $2700
  EXPECT_EQ(g_cpu.sr, 0x2700);
}

TEST_F(GameFiberSlices, RestartRunsFromTheAddressAndKeepsPendingInterrupts) {
  start(TRELVANE_FIXTURE_IDLE_LOOP, 1);
  ASSERT_TRUE(sched_run_line_slice());
  // One value that must survive the restart and one that must be cleared, both nonzero so that the
  // difference shows.
  g_sched.vblank_pending = 1;
  g_sched.line_debt = 40;
  const uint32_t passes = game_ram32(0xFFFFA4);
  testing::internal::CaptureStderr();
  glue_restart_game_fiber(0x000218);  // the counting loop of the fixture
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[fiber] restarted game fiber at $000218"), std::string::npos) << err;
  EXPECT_EQ(g_sched.vblank_pending, 1u);
  EXPECT_EQ(g_sched.line_debt, 0u);
  EXPECT_EQ(g_sched.fiber_ready, 1u);
  EXPECT_EQ(game_ram32(0xFFFFA4), passes);  // memory stays
  // Vblank is still pending, so a mask below 6 would end the slice at the interrupt window. Mask 7
  // lets it run to the end of its budget.
  g_cpu.sr = 0x2700;
  ASSERT_TRUE(sched_run_line_slice());
  EXPECT_EQ(g_sched.yield_reason, YIELD_BUDGET);
  // Counting on from the kept value shows that the loop ran again without the memory being
  // cleared.
  EXPECT_GT(game_ram32(0xFFFFA4), passes);
}

}  // namespace
