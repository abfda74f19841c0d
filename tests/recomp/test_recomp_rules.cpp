// One rule per case, on the fixture tests/recomp/fixtures/recomp_rules.s translated with its own manifest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "core/bus/bus.h"
#include "core/m68k/m68k_interp.h"
#include "recompiled/recomp_support.h"
#include "support/files.h"
#include "support/game_fixture_util.h"

namespace fx_recomp_rules {
const DispatchEntry* table(size_t* count);
void identity(uint32_t* size, uint32_t* crc32);
}  // namespace fx_recomp_rules

namespace {

std::map<std::string, uint32_t> g_sym;
uint32_t g_yields;
uint32_t g_last_reason;

void record_yield(uint32_t reason) {
  if (reason == 5) ++g_yields;
  g_last_reason = reason;
  g_work_ram[0xFF96] = g_work_ram[0xFF97] = 0;  // what the VBlank handler would do for the frame wait
}

class RecompRules : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (g_sym.empty()) g_sym = read_symbol_map(TRELVANE_FIXTURE_DIR "/recomp_rules.sym");
    ASSERT_TRUE(g_sym.count("call_pair"));
    rom_ = read_file_bytes(TRELVANE_FIXTURE_RECOMP_RULES);
    ASSERT_TRUE(game_translated_machine(rom_, fx_recomp_rules::table, 0xFFFF00));
    g_native_counters = NativeCounters{};
    g_yields = 0;
    g_machine_hooks.yield = record_yield;
    unsetenv("GENESIS_STRICT_JSR_STACK");
  }
  void TearDown() override {
    g_machine_hooks.yield = nullptr;
    *m68k_current_unwind() = 0;
  }
  // A JSR from $000100 to the routine; returns the cycles charged.
  uint32_t call(const char* name) {
    const uint32_t before = g_sched.total_cycles;
    const uint32_t slot = rc::push_return(0x000100);
    rc::call_address(g_sym.at(name));
    if (*m68k_current_unwind() == 0 && g_cpu.a[7] != slot + 4) g_cpu.a[7] += 4;
    return g_sched.total_cycles - before;
  }
  std::vector<uint8_t> rom_;
};

TEST_F(RecompRules, IdentityAndFoldedEntries) {
  uint32_t size = 0, crc = 0;
  fx_recomp_rules::identity(&size, &crc);
  EXPECT_EQ(size, rom_.size());
  EXPECT_EQ(dispatch_find(g_sym["bare_1"])->routine, dispatch_find(g_sym["bare_2"])->routine);
  EXPECT_NE(dispatch_find(g_sym["slot_a"])->routine, dispatch_find(g_sym["slot_b"])->routine);
}

TEST_F(RecompRules, CallsReturnWithTheCycleTotals) {
  g_cpu.d[0] = 0;
  EXPECT_EQ(call("call_pair"), 4u + 8 + 16 + 18 + 8 + 16);  // MOVEQ, ADDQ.L, RTS, BSR, ADDQ.L, RTS
  EXPECT_EQ(g_cpu.d[0], 11u);
  EXPECT_EQ(g_cpu.a[7], 0xFFFF00u);
  EXPECT_EQ(g_native_counters.direct_calls, 1u);

  g_work_ram[0xFF98] = g_work_ram[0xFF99] = 0;
  EXPECT_EQ(call("frame_wait"), 58u);  // frame wait with a zero count
  for (uint32_t n : {1u, 5u, 300u}) {
    g_cpu.d[7] = n - 1;
    EXPECT_EQ(call("dbf_loop"), 10 * n + 16) << n;  // DBF loop of n passes, then RTS
  }
}

TEST_F(RecompRules, StackMismatchGoesOnOrStopsWithTheStrictSwitch) {
  testing::internal::CaptureStderr();
  call("call_bad");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_cpu.d[1], 5u);  // went on
  char want[96];
  std::snprintf(want, sizeof want, "JSR stack mismatch at $%06X -> $%06X: pre=$00FFFEFC slot=$00FFFEF8 post=$00FFFEF6",
                g_sym["call_bad"], g_sym["push_word"]);
  EXPECT_NE(err.find(want), std::string::npos) << err;
  for (const char* value : {"0", "", "1"}) {
    EXPECT_EXIT(
        {
          setenv("GENESIS_STRICT_JSR_STACK", value, 1);
          call("call_bad");
          std::exit(0);
        },
        ::testing::ExitedWithCode(3), "JSR stack mismatch at")
        << "value '" << value << "'";
  }
}

TEST_F(RecompRules, TailCallsRunInTheCallersFrameAndNeedOne) {
  g_cpu.d[0] = 0;
  call("tail_first");
  EXPECT_EQ(g_cpu.d[2], 3u);
  EXPECT_EQ(g_cpu.d[0], 2u);
  EXPECT_EQ(g_native_counters.direct_tails, 1u);
  char want[80];
  std::snprintf(want, sizeof want, "recompiled tail call without dispatch frame at \\$%06X", g_sym["add_two"]);
  EXPECT_EXIT(dispatch_find(g_sym["tail_first"])->routine(), ::testing::ExitedWithCode(2), want);
}

TEST_F(RecompRules, UnwindAfterRteAndAfterAComputedCallThatRaisedTheStack) {
  g_cpu.d[3] = 0x55;
  call("call_rte");
  EXPECT_EQ(g_cpu.d[3], 0u);  // the instructions after the call did not run
  EXPECT_EQ(g_cpu.sr, 0x2504);
  EXPECT_EQ(*m68k_current_unwind(), 0u);

  g_cpu.d[4] = 0x55;
  const uint32_t slot = 0xFFFF00 - 4 - 4;  // return address of the harness, then of call_rise's JSR
  call("call_rise");
  EXPECT_EQ(g_cpu.d[4], 0x55u);
  EXPECT_EQ(g_cpu.a[7], slot + 16);       // raised by 12: slot + 16, three frames to unwind
  EXPECT_EQ(*m68k_current_unwind(), 2u);  // the JSR site took one
}

TEST_F(RecompRules, VectorCallsAndBranchTables) {
  game_ram_jmp(0xFFFA70, g_sym["add_two"]);
  g_cpu.d[0] = 40;
  call("call_vector");
  EXPECT_EQ(g_cpu.d[0], 42u);
  EXPECT_EQ(g_native_counters.direct_calls, 0u);  // a RAM vector is not a direct call
  for (auto [index, want] : {std::pair{0u, 0x11u}, {1u, 0x22u}, {2u, 0x11u}}) {
    g_cpu.d[0] = index;
    call("call_table");
    EXPECT_EQ(g_cpu.d[5], want) << index;
  }
}

// A listed jump table counts each computed JMP through it; a counted entry counts every entry, however reached.
TEST_F(RecompRules, JumpTableAndEntryCounters) {
  for (auto [index, want] : {std::pair{0u, 0x22u}, {1u, 0x11u}, {0u, 0x22u}}) {
    g_cpu.d[0] = index;
    call("jump_table");
    EXPECT_EQ(g_cpu.d[5], want) << index;
  }
  EXPECT_EQ(g_native_counters.computed_jumps, 3u);
  g_cpu.d[0] = 0;
  call("add_two");     // called
  call("call_pair");   // by a direct call
  call("tail_first");  // by a tail call
  EXPECT_EQ(g_native_counters.vbla_music_entries, 3u);
  EXPECT_EQ(g_native_counters.computed_jumps, 3u);  // a computed JSR (call_table) is not a jump-table JMP
  call("call_table");
  EXPECT_EQ(g_native_counters.computed_jumps, 3u);
}

TEST_F(RecompRules, SrWriteYieldsOnlyForAPendingVblankBelowMaskSix) {
  struct Case {
    const char* routine;
    uint32_t vblank_pending, in_service;
    uint32_t yields;
  } cases[] = {{"sr_open", 1, 0, 1}, {"sr_open", 0, 0, 0}, {"sr_open", 1, 1, 0}, {"sr_closed", 1, 0, 0}};
  g_sched.line_budget = 1 << 30;
  for (const Case& c : cases) {
    g_cpu.sr = 0x2700;
    g_sched.fiber_active = 1;
    g_sched.vblank_pending = c.vblank_pending;
    g_sched.in_service = c.in_service;
    g_yields = 0;
    call(c.routine);
    EXPECT_EQ(g_yields, c.yields) << c.routine << " pending " << c.vblank_pending << " in service " << c.in_service;
  }
  g_sched.fiber_active = 0;
}

TEST_F(RecompRules, FrameWaitYieldsOncePerPoll) {
  g_sched.fiber_ready = 1;
  g_work_ram[0xFF98] = 0;
  g_work_ram[0xFF99] = 1;
  call("frame_wait");
  EXPECT_EQ(g_yields, 1u);  // the hook clears the word, as the VBlank handler would
  EXPECT_EQ(g_last_reason, 5u);
}

TEST_F(RecompRules, FusedRunChargesTheSameEitherWay) {
  struct Run {
    uint32_t d0, d1, sr, cycles;
    uint64_t insns;
  } runs[2];
  for (int forced_single = 0; forced_single < 2; ++forced_single) {
    g_cpu.d[1] = 0x1234;
    g_cpu.sr = 0x2700;
    // No room in the line budget past the check threshold: the run goes one instruction at a time.
    g_sched.fiber_active = uint32_t(forced_single);
    g_sched.slice_cycles = forced_single ? kBudgetCheckCycles : 0;
    g_sched.line_budget = 0;
    const uint64_t insns = g_instruction_count;
    const uint32_t cycles = call("fused");
    runs[forced_single] = {g_cpu.d[0], g_cpu.d[1], g_cpu.sr, cycles, g_instruction_count - insns};
  }
  EXPECT_EQ(runs[0].d0, runs[1].d0);
  EXPECT_EQ(runs[0].d1, runs[1].d1);
  EXPECT_EQ(runs[0].sr, runs[1].sr);
  EXPECT_EQ(runs[0].cycles, runs[1].cycles);
  EXPECT_EQ(runs[0].insns, runs[1].insns);
  EXPECT_EQ(g_native_counters.register_spans, 1u);
  g_sched.fiber_active = 0;
}

TEST_F(RecompRules, DivideByZeroEndsThroughTheFatalPath) {
  for (const char* routine : {"divide", "c_divide"}) {
    g_cpu.d[1] = 0;
    char want[64];
    std::snprintf(want, sizeof want, "m68k trap vec=5 pc=%06X", g_sym[routine]);
    EXPECT_DEATH(call(routine), want) << routine;
  }
}

// Rules that differ by region: the popped-bytes accumulator at RTS (the RTE's SR does not: the bits the 68000
// has, in every region).
TEST_F(RecompRules, RegionRules) {
  call("c_rte_end");
  EXPECT_EQ(g_cpu.sr, 0xA71F);
  *m68k_current_unwind() = 0;

  struct Case {
    const char* routine;
    uint32_t unwind;
  } cases[] = {{"pops_then_tail", 2}, {"c_pops_then_tail", 0}, {"pops_rts", 2}, {"c_pops_rts", 0}};
  for (const Case& c : cases) {
    *m68k_current_unwind() = 0;
    g_cpu.a[7] = 0xFFFF00;
    call(c.routine);
    EXPECT_EQ(*m68k_current_unwind(), c.unwind) << c.routine;
  }
}

// Against the interpreter: registers, work RAM and the bus-access sequence at the routine boundary.
TEST_F(RecompRules, RoutinesMatchTheInterpreter) {
  game_ram_jmp(0xFFFA70, g_sym["add_two"]);
  for (const char* name : {"call_pair", "tail_first", "call_table", "call_vector", "fused", "dbf_loop"}) {
    g_cpu.d[0] = 1;
    g_cpu.d[7] = 3;
    const CpuState cpu0 = g_cpu;
    std::vector<uint8_t> ram0(g_work_ram, g_work_ram + kWorkRamSize);
    std::memset(&g_bus_ring, 0, sizeof g_bus_ring);
    g_cpu.a[7] -= 4;
    m68k_write32(g_cpu.a[7], 0x000100);
    ASSERT_EQ(m68k_interp_run(g_sym[name], nullptr), INTERP_OK) << name;
    g_cpu.a[7] += 4;
    const CpuState interp = g_cpu;
    const BusRing ring = g_bus_ring;
    std::vector<uint8_t> ram1(g_work_ram, g_work_ram + kWorkRamSize);
    g_cpu = cpu0;
    std::memcpy(g_work_ram, ram0.data(), ram0.size());
    std::memset(&g_bus_ring, 0, sizeof g_bus_ring);
    call(name);
    EXPECT_EQ(0, std::memcmp(g_cpu.d, interp.d, sizeof interp.d)) << name;
    EXPECT_EQ(0, std::memcmp(g_cpu.a, interp.a, sizeof interp.a)) << name;
    EXPECT_EQ(g_cpu.sr, interp.sr) << name;
    EXPECT_EQ(g_bus_ring.total, ring.total) << name;
    for (size_t i = 0; i < std::size(ring.entries); ++i) {  // field by field: the entries have padding bytes
      EXPECT_EQ(g_bus_ring.entries[i].address, ring.entries[i].address) << name << " entry " << i;
      EXPECT_EQ(g_bus_ring.entries[i].kind, ring.entries[i].kind) << name << " entry " << i;
    }
    EXPECT_EQ(0, std::memcmp(g_work_ram, ram1.data(), ram1.size())) << name;
  }
}

}  // namespace
