// Dispatch and floor on an assembled fixture: hand-written translations of its routines call each other the
// way translated code does (known call, tail call, RAM-vector call, computed call), the routine left without a
// translation runs in the floor and is recorded as evidence, and the interpreter agrees on the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bus/bus.h"
#include "core/exec/dispatch.h"
#include "core/exec/floor.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_interp.h"
#include "diag/diag.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/game_fixture_util.h"

namespace {

std::vector<std::string> g_stack_mismatches;

// Steps 5-8 of a call site after the callee returned: stack check, unwind, pop. False: return at once.
bool site_return(const char* site, uint32_t pre, uint32_t slot) {
  uint32_t* unwind = m68k_current_unwind();
  if (*unwind == 0 && g_cpu.a[7] != slot && g_cpu.a[7] != slot + 4) {
    char line[96];
    std::snprintf(line, sizeof line, "%s: pre=$%08X slot=$%08X post=$%08X", site, pre, slot, g_cpu.a[7]);
    g_stack_mismatches.push_back(line);
  }
  if (*unwind) {
    --*unwind;
    return false;
  }
  if (g_cpu.a[7] != slot + 4) g_cpu.a[7] += 4;
  return true;
}

// JSR/BSR to a known routine: own frame on the host stack, direct call, pending tail calls.
bool call_known(const char* site, uint32_t return_address, RecompiledRoutine routine) {
  const uint32_t pre = g_cpu.a[7];
  m68k_push_return(return_address);
  const uint32_t slot = g_cpu.a[7];
  DispatchFrame frame;
  dispatch_frame_open(&frame);
  const uint32_t popped = g_sched.popped_bytes;
  g_sched.popped_bytes = 0;
  ++g_native_counters.direct_calls;
  routine();
  if (frame.pending) dispatch_run_tail_calls(&frame);
  dispatch_frame_close(&frame);
  g_sched.popped_bytes = popped;
  return site_return(site, pre, slot);
}

// JSR through a RAM vector or to a computed target: dispatched by address.
bool call_dispatched(const char* site, uint32_t return_address, uint32_t target, bool computed) {
  const uint32_t pre = g_cpu.a[7];
  m68k_push_return(return_address);
  const uint32_t slot = g_cpu.a[7];
  const uint32_t popped = g_sched.popped_bytes;
  g_sched.popped_bytes = 0;
  call_by_address(target);
  g_sched.popped_bytes = popped;
  const uint32_t post = g_cpu.a[7];
  if (computed && post >= slot && (post - slot) % 4 == 0 && post - slot >= 8) {
    g_cpu.a[7] = post + 4;
    *m68k_current_unwind() = (post - slot) / 4;
  }
  return site_return(site, pre, slot);
}

void rts() {
  if (static_cast<int32_t>(g_sched.popped_bytes) >= 4) {
    *m68k_current_unwind() = g_sched.popped_bytes / 4;
    g_sched.popped_bytes = 0;
  }
}

// The translations.
void rom_000360() {  // ORI.L #$10,D0; RTS
  g_cpu.d[0] |= 0x10;
  rts();
}
void rom_000340() {  // ADDQ.L #2,D0; BRA.W $000360
  g_cpu.d[0] += 2;
  dispatch_tail_call(0x000360, rom_000360);
}
void rom_0003A0() {  // ADDI.L #$20,D0; RTS
  g_cpu.d[0] += 0x20;
  rts();
}
void rom_000300() {
  g_cpu.d[0] = 1;                                                                         // MOVEQ #1,D0
  if (!call_known("JSR $000302 -> $000340", 0x000308, rom_000340)) return;                // JSR ($000340).L
  if (!call_dispatched("JSR $000308 -> $FFFFFA7C", 0x00030C, 0xFFFFFA7C, false)) return;  // JSR ($FA7C).W
  g_cpu.a[0] = 0x000380;                                                                  // LEA ($000380).L,A0
  if (!call_dispatched("dynamic JSR $000312", 0x000314, g_cpu.a[0], true)) return;        // JSR (A0)
  rts();
}

// $000380 and $00038A have no translation.
const DispatchEntry kTable[] = {
    {0x000300, rom_000300}, {0x000340, rom_000340}, {0x000360, rom_000360},
    {0x0003A0, rom_0003A0}, {0xFFFFFA7C, nullptr},
};

class DispatchFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("GENESIS_FLOOR", "1", 1); }
  void SetUp() override {
    dir_ = make_temp_dir("trelvane-dispatch");
    ASSERT_FALSE(dir_.empty());
    rom_ = read_file_bytes(TRELVANE_FIXTURE_DISPATCH_CHAIN);
    ASSERT_GT(rom_.size(), 0x3A8u);
    game_cold_machine(rom_);
    game_ram_jmp(0xFFFA7C, 0x0003A0);
    g_cpu.sr = 0x2700;
    g_cpu.a[7] = 0xFFFF00;
    ASSERT_TRUE(dispatch_set_table(kTable, std::size(kTable)));
    floor_set_image_size(static_cast<uint32_t>(rom_.size()));
    floor_forget();
    g_stack_mismatches.clear();
    evidence_set_directory(dir_.c_str());
    testing::internal::CaptureStderr();
    evidence_init(rom_.data(), rom_.size());
    evidence_write_complete(1);  // the start's files are written in the background
    floor_enabled();
    testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    evidence_forget();
    std::filesystem::remove_all(dir_);
  }

  std::vector<uint8_t> rom_;
  std::string dir_;
};

TEST_F(DispatchFixture, CallChainRunsTranslatedCodeAndFloorsTheRest) {
  const NativeCounters counters = g_native_counters;
  // As a computed call reaches it: the return address on the stack, the routine run by address.
  g_cpu.a[7] = 0xFFFEFC;
  m68k_write32(0xFFFEFC, 0x000214);
  testing::internal::CaptureStderr();
  call_by_address(0x000300);
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(g_cpu.d[0], 0x133u);  // 1 + 2 | $10, + $20, | $100
  EXPECT_EQ(g_work_ram[0x8100], 0x12);
  EXPECT_EQ(g_work_ram[0x8101], 0x34);
  EXPECT_EQ(g_cpu.a[7], 0xFFFEFCu);  // the caller pops the return address
  EXPECT_EQ(g_cpu.a[0], 0x000380u);
  EXPECT_TRUE(g_stack_mismatches.empty()) << g_stack_mismatches[0];
  EXPECT_EQ(*m68k_current_unwind(), 0u);
  EXPECT_EQ(g_dispatch_head, nullptr);
  EXPECT_EQ(g_native_counters.direct_calls - counters.direct_calls, 1u);
  EXPECT_EQ(g_native_counters.direct_tails - counters.direct_tails, 1u);
  // The floor ran $000380 quietly and recorded it with the subroutine it called.
  EXPECT_EQ(err, "");
  EXPECT_EQ(floor_miss_info().last_miss, 0x000380u);
  EXPECT_FALSE(floor_is_blacklisted(0x000380));
  EXPECT_EQ(evidence_entry_count(kEvidenceDispatchMisses), 0);
  evidence_write_complete(1);
  const std::string coverage = read_file_text(dir_ + "/floor_coverage.toml");
  EXPECT_NE(coverage.find("extra = [\n  0x000380, # session 1 frame 0\n"
                          "  0x00038A, # session 1 frame 0 floor_entry $000380\n]\n"),
            std::string::npos)
      << coverage;

  // The interpreter, run on the same image from the same state, ends with the same registers and memory.
  const CpuState translated = g_cpu;
  static uint8_t ram[kWorkRamSize];
  std::memcpy(ram, g_work_ram, sizeof ram);
  game_cold_machine(rom_);
  game_ram_jmp(0xFFFA7C, 0x0003A0);
  g_cpu.sr = 0x2700;
  g_cpu.a[7] = 0xFFFEFC;
  m68k_write32(0xFFFEFC, 0x000214);
  uint32_t exit_pc = 0;
  ASSERT_EQ(m68k_interp_run(0x000300, &exit_pc), INTERP_OK);
  EXPECT_EQ(exit_pc, 0x000214u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g_cpu.d[i], translated.d[i]) << "D" << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g_cpu.a[i], translated.a[i]) << "A" << i;
  EXPECT_EQ(std::memcmp(g_work_ram, ram, sizeof ram), 0);
}

TEST_F(DispatchFixture, MissesAreRunWhereSafeAndRecorded) {
  // $000342, the BRA.W inside $000340: its capsule branches to $000360 and returns properly.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(call_dispatched("dynamic JSR $000312", 0x000314, 0x000342, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_cpu.d[0], 0x10u);
  EXPECT_EQ(evidence_set_find(kEvidenceFloorCoverage, 0x000342), 0);

  // $000280 returns to its caller's caller: declined, put back, blacklisted, reported and recorded once.
  m68k_write32(0xFFFF00, 0x000214);
  const CpuState before = g_cpu;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(call_dispatched("dynamic JSR $000312", 0x000314, 0x000280, true));
  EXPECT_TRUE(call_dispatched("dynamic JSR $000312", 0x000314, 0x000280, true));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[FLOOR][UNSAFE] miss $000280 (ran $000280): capsule exit_pc != native loose-A7 return \xE2\x80\x94 "
            "exit_pc=$000214 expected_ret=$000314 A7=$FFFF00 frame=0 \xE2\x80\x94 declined\n"
            "dispatch miss: $000280 (frame 0)\n");
  EXPECT_EQ(std::memcmp(&g_cpu, &before, sizeof g_cpu), 0);
  EXPECT_TRUE(floor_is_blacklisted(0x000280));
  EXPECT_TRUE(g_stack_mismatches.empty()) << g_stack_mismatches[0];
  // Kinds marked while an earlier write was in flight go out with the next one.
  evidence_write_complete(1);
  evidence_write_async();
  evidence_write_complete(1);
  const std::string misses = read_file_text(dir_ + "/dispatch_misses.toml");
  EXPECT_NE(misses.find("extra = [\n  0x000280, # session 1 frame 0 sp_ret $000314\n]\n"), std::string::npos) << misses;
  const std::string unsafe = read_file_text(dir_ + "/floor_unsafe.toml");
  EXPECT_NE(unsafe.find("  0x000280, # session 1 frame 0 run_at $000280 exit_pc $000214 "), std::string::npos)
      << unsafe;
}

}  // namespace
