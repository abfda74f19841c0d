// Dispatch: RAM jump slots, table search, frames and tail calls, RAM code, the runaway guard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/exec/dispatch.h"
#include "core/m68k/cpu_state.h"

namespace {

std::vector<std::string> g_log;
const void* g_frame_seen[4];
const void* g_stack_seen[4];

void put16(uint32_t address, uint16_t value) {
  uint8_t* mem = address >= 0xFF0000 ? g_work_ram : g_rom_area;
  uint32_t i = address >= 0xFF0000 ? address & 0xFFFF : address;
  mem[i] = static_cast<uint8_t>(value >> 8);
  mem[(i + 1) & (address >= 0xFF0000 ? 0xFFFF : 0xFFFFFF)] = static_cast<uint8_t>(value);
}

void put_words(uint32_t address, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) {
    put16(address, w);
    address += 2;
  }
}

// A JMP (xxx).L slot.
void put_jmp(uint32_t slot, uint32_t target) { put_words(slot, {0x4EF9, uint16_t(target >> 16), uint16_t(target)}); }

void reset_machine() {
  g_cpu = CpuState{};
  g_cpu.sr = 0x2700;
  g_cpu.a[7] = 0xFFFE00;
  g_sched.frame_counter = 0;
  g_sched.unwind_main = g_sched.unwind_irq = g_sched.unwind_in_irq = 0;
  g_sched.fiber_active = 0;
  std::memset(g_work_ram, 0, sizeof g_work_ram);
  dispatch_frames_reset();
  g_log.clear();
}

// Translated routines of the test table.
void rom_000300() {
  g_log.push_back("A");
  call_by_address(0x000400);  // computed call
  g_log.push_back("A-after");
}
void rom_000500() {
  g_log.push_back("C");
  g_frame_seen[2] = g_dispatch_head;
  g_stack_seen[2] = __builtin_frame_address(0);
}
void rom_000400() {
  g_log.push_back("B");
  g_frame_seen[1] = g_dispatch_head;
  g_stack_seen[1] = __builtin_frame_address(0);
  dispatch_tail_call(0x000500, rom_000500);  // known tail call
}
void rom_000600() {
  g_log.push_back("T");
  g_frame_seen[0] = g_dispatch_head;
  g_stack_seen[0] = __builtin_frame_address(0);
  dispatch_tail_call_dynamic(0xFF000400);  // computed jump; upper bits are dropped
}
// Records a tail call and then returns past its caller, as after an RTE.
void rom_000700() {
  g_log.push_back("U");
  dispatch_tail_call(0x000500, rom_000500);
  *m68k_current_unwind() = 1;
}

uint32_t g_rounds_left;
uint32_t g_frame_every;
uint64_t g_rounds_run;
// Tail-calls itself while rounds are left; advances the frame counter every g_frame_every rounds.
void rom_000800() {
  ++g_rounds_run;
  if (g_rounds_run == 2) g_stack_seen[3] = __builtin_frame_address(0);
  if (g_rounds_left == 0) g_stack_seen[0] = __builtin_frame_address(0);
  if (g_frame_every && g_rounds_run % g_frame_every == 0) ++g_sched.frame_counter;
  if (g_rounds_left == 0) return;
  --g_rounds_left;
  dispatch_tail_call(0x000800, rom_000800);
}

const DispatchEntry kTable[] = {
    {0x000300, rom_000300}, {0x000400, rom_000400}, {0x000500, rom_000500}, {0x000600, rom_000600},
    {0x000700, rom_000700}, {0x000800, rom_000800}, {0xFFFFFA70, nullptr},  {0xFFFFFA76, nullptr},
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    ASSERT_TRUE(dispatch_set_table(kTable, std::size(kTable)));
  }
  void TearDown() override { *m68k_current_unwind() = 0; }
};

TEST_F(Dispatch, RamSlotWalk) {
  struct Case {
    const char* name;
    void (*setup)();
    uint32_t from;
    uint32_t expect;
  };
  const Case cases[] = {
      {"jmp.l to ROM", [] { put_jmp(0xFFFBF0, 0x0012AB); }, 0xFFFBF0, 0x0012AB},
      {"slot to itself", [] { put_jmp(0xFFFBF0, 0xFFFBF0); }, 0xFFFBF0, 0xFFFBF0},
      {"jsr.l",
       [] {
         put_words(0xFFFBF0, {0x4EB9, 0x0000, 0x2000});
       },
       0xFFFBF0, 0x002000},
      {"jmp.w $8000 is RAM",
       [] {
         put_words(0xFFFBF0, {0x4EF8, 0x8000});
       },
       0xFFFBF0, 0xFF8000},
      {"jsr.w positive",
       [] {
         put_words(0xFFFBF0, {0x4EB8, 0x1234});
       },
       0xFFFBF0, 0x001234},
      {"not a slot", [] { put_words(0xFFFBF0, {0x4E75}); }, 0xFFFBF0, 0xFFFBF0},
      {"sign bits dropped", [] { put_jmp(0xFFFA70, 0x000300); }, 0xFFFFFA70, 0x000300},
      {"ROM address untouched", [] {}, 0x00001234, 0x001234},
      {"five slots: four hops",
       [] {
         for (uint32_t s = 0xFFFA70; s < 0xFFFA88; s += 6) put_jmp(s, s + 6);
         put_jmp(0xFFFA88, 0x001000);
       },
       0xFFFA70, 0xFFFA88},
      {"two hops then ROM",
       [] {
         put_jmp(0xFFFA70, 0xFFFA76);
         put_jmp(0xFFFA76, 0x000300);
       },
       0xFFFA70, 0x000300},
      {"operand wraps in RAM",
       [] {
         put_words(0xFFFFFC, {0x4EF9, 0x0000});
         put16(0xFF0000, 0x1000);
       },
       0xFFFFFC, 0x001000},
  };
  for (const Case& c : cases) {
    std::memset(g_work_ram, 0, sizeof g_work_ram);
    c.setup();
    EXPECT_EQ(dispatch_follow_ram_jumps(c.from), c.expect) << c.name;
  }
}

TEST_F(Dispatch, TableSearchIsExactAndSkipsSlotRows) {
  ASSERT_NE(dispatch_find(0x000400), nullptr);
  EXPECT_EQ(dispatch_find(0x000400)->routine, rom_000400);
  EXPECT_EQ(dispatch_find(0x000402), nullptr);
  EXPECT_EQ(dispatch_find(0x000000), nullptr);
  EXPECT_EQ(dispatch_find(0xFFFA70), nullptr);    // stored sign-extended
  EXPECT_EQ(dispatch_find(0xFFFFFA70), nullptr);  // row without routine
  EXPECT_EQ(dispatch_find_at_or_below(0x0004FE)->address, 0x000400u);
  EXPECT_EQ(dispatch_find_at_or_below(0x000100)->address, 0x000300u);  // none below: row 0
  EXPECT_EQ(dispatch_find_at_or_below(0x000800)->address, 0x000800u);

  const DispatchEntry unsorted[] = {{0x000400, rom_000400}, {0x000300, rom_000300}};
  const DispatchEntry duplicate[] = {{0x000300, rom_000300}, {0x000300, rom_000400}};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dispatch_set_table(unsorted, 2));
  EXPECT_FALSE(dispatch_set_table(duplicate, 2));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[dispatch] table refused"), std::string::npos);
  size_t n = 0;
  EXPECT_EQ(dispatch_table(&n), kTable);  // the previous table stays
  EXPECT_EQ(n, std::size(kTable));
}

TEST_F(Dispatch, CallChainWithComputedCallAndTailCall) {
  call_by_address(0x000300);
  EXPECT_EQ(g_log, (std::vector<std::string>{"A", "B", "C", "A-after"}));
  // B and C ran in the frame that A's computed call opened.
  EXPECT_EQ(g_frame_seen[1], g_frame_seen[2]);
  EXPECT_EQ(g_dispatch_head, nullptr);
}

TEST_F(Dispatch, TailCallsRunInOneFrameAtConstantDepth) {
  // T jumps to B by address, B tail-calls C: all three in the frame of one call_by_address.
  call_by_address(0x000600);
  EXPECT_EQ(g_log, (std::vector<std::string>{"T", "B", "C"}));
  EXPECT_EQ(g_frame_seen[0], g_frame_seen[1]);
  EXPECT_EQ(g_frame_seen[1], g_frame_seen[2]);
  // C runs after B has returned, from the loop, not nested inside B. (B, reached by address, may sit one call
  // deeper than C when the compiler keeps the lookup's call as a call of its own.)
  EXPECT_GE(reinterpret_cast<uintptr_t>(g_stack_seen[2]), reinterpret_cast<uintptr_t>(g_stack_seen[1]));
  EXPECT_EQ(g_dispatch_head, nullptr);

  // A call site's own frame, as translated code opens it for a known call.
  g_log.clear();
  DispatchFrame frame;
  dispatch_frame_open(&frame);
  rom_000400();
  EXPECT_EQ(frame.pending, 1);
  EXPECT_EQ(frame.target, 0x000500u);
  if (frame.pending) dispatch_run_tail_calls(&frame);
  dispatch_frame_close(&frame);
  EXPECT_EQ(g_log, (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(frame.pending, 0);
  EXPECT_EQ(g_dispatch_head, nullptr);
}

TEST_F(Dispatch, LongTailChainKeepsHostStackFlat) {
  g_rounds_left = 200000;
  g_frame_every = 0;
  g_rounds_run = 0;
  call_by_address(0x000800);
  EXPECT_EQ(g_rounds_run, 200001u);
  EXPECT_EQ(g_stack_seen[0], g_stack_seen[3]);  // round 2 and the last round at the same depth
}

TEST_F(Dispatch, UnwindCounterStopsTheLoop) {
  call_by_address(0x000700);
  EXPECT_EQ(g_log, (std::vector<std::string>{"U"}));  // the pending tail call to C is not run
  EXPECT_EQ(*m68k_current_unwind(), 1u);
  EXPECT_EQ(g_dispatch_head, nullptr);

  // RAM code that ends with RTE returns past its caller the same way.
  *m68k_current_unwind() = 0;
  put_words(0xFF8200, {0x4E73});
  DispatchFrame frame;
  dispatch_frame_open(&frame);
  dispatch_tail_call_dynamic(0xFF8200);
  dispatch_run_tail_calls(&frame);
  dispatch_frame_close(&frame);
  EXPECT_EQ(*m68k_current_unwind(), 1u);
}

TEST_F(Dispatch, RamVectorReachesTranslatedRoutine) {
  put_jmp(0xFFFA70, 0x000400);
  call_by_address(0xFFFA70);
  EXPECT_EQ(g_log, (std::vector<std::string>{"B", "C"}));

  // Interrupt-entry form: a frame of its own, the slot recorded as a dynamic tail call.
  g_log.clear();
  DispatchFrame frame;
  dispatch_frame_open(&frame);
  dispatch_tail_call_dynamic(0xFFFFFA70);
  EXPECT_EQ(frame.target, 0xFFFA70u);
  dispatch_run_tail_calls(&frame);
  dispatch_frame_close(&frame);
  EXPECT_EQ(g_log, (std::vector<std::string>{"B", "C"}));
}

TEST_F(Dispatch, RamCodeRunsInTheInterpreter) {
  // $FF8000: MOVEQ #5,D0; ADDQ.L #1,D0; RTS.  Slot $FFFA76 jumps there.
  put_words(0xFF8000, {0x7005, 0x5280, 0x4E75});
  put_jmp(0xFFFA76, 0xFF8000);
  call_by_address(0xFF8000);
  EXPECT_EQ(g_cpu.d[0], 6u);
  g_cpu.d[0] = 0;
  call_by_address(0xFFFA76);
  EXPECT_EQ(g_cpu.d[0], 6u);
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);  // the caller pops its own return address
}

TEST_F(Dispatch, UnrunnableRamCodeIsReportedOnce) {
  // $FF8100: ILLEGAL.
  put_words(0xFF8100, {0x4AFC, 0x1111, 0x2222, 0x3333});
  testing::internal::CaptureStderr();
  call_by_address(0xFF8100);
  call_by_address(0xFF8100);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line =
      "[dispatch][RAM] unrunnable RAM code $FF8100 status=1 words=4AFC 1111 2222 3333 bad_pc=$FF8100 bad_op=$4AFC\n";
  size_t first = err.find(line);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
}

using DispatchDeath = Dispatch;

TEST_F(DispatchDeath, TailCallWithoutFrameExits2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(dispatch_tail_call_dynamic(0xFF123456), testing::ExitedWithCode(2),
              "^recompiled tail call without dispatch frame at \\$123456\n$");
  EXPECT_EXIT(dispatch_tail_call(0x000500, rom_000500), testing::ExitedWithCode(2),
              "^recompiled tail call without dispatch frame at \\$000500\n$");
}

TEST_F(DispatchDeath, RunawayGuardFiresWithinOneFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_frame_every = 0;
  g_rounds_run = 0;
  // 1,000,000 rounds within one frame are allowed; the next one is not.
  g_rounds_left = 1000000;
  call_by_address(0x000800);
  EXPECT_EQ(g_rounds_run, 1000001u);
  g_rounds_left = 1000001;
  EXPECT_EXIT(call_by_address(0x000800), testing::ExitedWithCode(2),
              "^recompiled tail-dispatch runaway at \\$000800\n$");
  g_rounds_left = 2000000;
  EXPECT_EXIT(
      {
        DispatchFrame frame;
        dispatch_frame_open(&frame);
        dispatch_tail_call(0x000800, rom_000800);
        dispatch_run_tail_calls(&frame);
      },
      testing::ExitedWithCode(2), "^recompiled tail-dispatch runaway at \\$000800\n$");
}

TEST_F(Dispatch, RunawayGuardCountsPerFrame) {
  // 3,000,000 rounds spread over frames of 600,000 rounds each.
  g_rounds_left = 3000000;
  g_frame_every = 600000;
  g_rounds_run = 0;
  call_by_address(0x000800);
  EXPECT_EQ(g_rounds_left, 0u);
}

}  // namespace
