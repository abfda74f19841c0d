// The interpreter-driven game: the wait-for-VBlank routine replaced by a park of the game fiber (yield-log
// line, return like RTS, skipped during interrupt service) and the halt that parks for good.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/exec/fiber.h"
#include "core/exec/game_fiber.h"
#include "core/exec/sched_slice.h"
#include "core/m68k/cpu_state.h"
#include "support/game_fixture_util.h"

namespace {

constexpr uint32_t kCounter = 0xFF0100;

void put(std::vector<uint8_t>& rom, uint32_t address, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) {
    rom[address++] = static_cast<uint8_t>(w >> 8);
    rom[address++] = static_cast<uint8_t>(w);
  }
}

// Stack at $FFFE00, reset at $000200: JSR $000300; ADDQ.L #1,$FF0100; BRA $000200. $000300 is the wait
// routine (BRA * if it were interpreted).
std::vector<uint8_t> wait_loop_image() {
  std::vector<uint8_t> rom(0x400, 0);
  put(rom, 0x000000, {0x00FF, 0xFE00, 0x0000, 0x0200});
  put(rom, 0x000200, {0x4EB9, 0x0000, 0x0300, 0x52B9, 0x00FF, 0x0100, 0x60F2});
  put(rom, 0x000300, {0x60FE});
  return rom;
}

std::string read_all(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fseek(f, 0, SEEK_END);
  return s;
}

class InterpDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    // read once by the driver, on its first use in this program
    setenv("GENESIS_COSIM_WAITVBL_PC", "300", 1);
    log_ = std::tmpfile();
    ASSERT_NE(log_, nullptr);
    glue_set_yield_log(log_);
    glue_set_pacing_mode(0);
  }
  void TearDown() override {
    glue_destroy_game_fiber();
    glue_force_interp_override(-1);
    glue_set_yield_log(nullptr);
    if (log_) std::fclose(log_);
  }
  void start(const std::vector<uint8_t>& rom) {
    rom_ = rom;
    game_cold_machine(rom_);
    glue_force_interp_override(1);
    testing::internal::CaptureStderr();
    glue_init_game_fiber(rom_.data(), rom_.size());
    ASSERT_EQ(g_sched.fiber_ready, 1u);
  }
  std::FILE* log_ = nullptr;
  std::vector<uint8_t> rom_;
};

TEST_F(InterpDrive, WaitParksLogsAndReturnsLikeRts) {
  start(wait_loop_image());
  g_sched.bus_accesses = 77;
  ASSERT_TRUE(sched_run_line_slice());
  EXPECT_EQ(g_sched.yield_reason, YIELD_WAIT_FOR_VINT);
  EXPECT_EQ(g_sched.parked_for_vblank, 1u);
  EXPECT_EQ(g_sched.bus_accesses, 0u);
  EXPECT_EQ(g_cpu.sr, 0x2300);
  EXPECT_EQ(g_cpu.a[7], 0xFFFDFCu);  // the JSR's return address is still on the stack
  EXPECT_EQ(game_ram32(kCounter), 0u);
  // frame, slice cycles, long and byte at $000000
  EXPECT_EQ(read_all(log_), "0 30 16776704 0\n");
  EXPECT_FALSE(sched_run_line_slice());  // parked until the VBlank is taken

  // The VBlank was taken: the wait ends, its checks run once, fiber pacing starts the slice count afresh.
  g_sched.parked_for_vblank = 0;
  g_sched.vblank_wait_done = 0;
  g_sched.frame_counter = 1;
  ASSERT_TRUE(sched_run_line_slice());
  EXPECT_EQ(g_sched.yield_reason, YIELD_WAIT_FOR_VINT);
  EXPECT_EQ(g_sched.vblank_wait_done, 1u);
  EXPECT_EQ(game_ram32(kCounter), 1u);  // returned to $000206 like RTS, then the loop came back
  EXPECT_EQ(g_cpu.a[7], 0xFFFDFCu);
  const std::string log = read_all(log_);
  const size_t second = log.find('\n') + 1;
  unsigned long long frame = 99;
  unsigned slice = 0, word = 0, byte = 1;
  ASSERT_EQ(std::sscanf(log.c_str() + second, "%llu %u %u %u", &frame, &slice, &word, &byte), 4) << log;
  EXPECT_EQ(frame, 1u);
  EXPECT_LT(slice, 200u);  // counted from 0 after the previous wait
  EXPECT_EQ(word, 0x00FFFE00u);
  EXPECT_EQ(byte, 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[FORCE_INTERP] driving from reset PC $000200"),
            std::string::npos);
}

TEST_F(InterpDrive, InterruptServiceSkipsTheWaitButStillReturns) {
  start(wait_loop_image());
  ASSERT_TRUE(sched_run_line_slice());
  ASSERT_EQ(g_sched.yield_reason, YIELD_WAIT_FOR_VINT);
  const std::string before = read_all(log_);
  g_sched.parked_for_vblank = 0;
  g_sched.deferred_in_service = 1;
  ASSERT_TRUE(sched_run_line_slice());
  // no park and no log line: the loop ran round the wait until the slice's budget was spent
  EXPECT_EQ(g_sched.yield_reason, YIELD_BUDGET);
  EXPECT_EQ(g_sched.parked_for_vblank, 0u);
  EXPECT_GT(game_ram32(kCounter), 2u);
  EXPECT_EQ(read_all(log_), before);
  EXPECT_GE(g_cpu.a[7], 0xFFFDFCu);
  EXPECT_LE(g_cpu.a[7], 0xFFFE00u);
  testing::internal::GetCapturedStderr();
}

// A halt says what stopped the program: an instruction the interpreter does not run, a word no 68000 runs (an
// unknown word, as the header holds, or an EA its instruction lacks), or a jump into unmapped memory (no gap of
// the interpreter); whichever, the fiber parks for good.
TEST_F(InterpDrive, HaltReportsAndParksForGood) {
  const struct {
    const char* what;
    std::vector<uint16_t> code;
    std::string said;  // the halt line without its opcode
    uint32_t pc;
  } cases[] = {
      {"STOP", {0x7005, 0x4E72, 0x2700},  // MOVEQ #5,D0; STOP #$2700
       "[FORCE_INTERP] HALT st=1 at PC=$000202 op=$4E72 \xE2\x80\x94 parking (an instruction the interpreter does not "
       "run ($4E72) at $000202)\n",
       0x000202},
      {"an unknown word", {0x7005, 0x4E7C},  // MOVEQ #5,D0; a word of no instruction
       "[FORCE_INTERP] HALT st=1 at PC=$000202 op=$4E7C \xE2\x80\x94 parking (a word no 68000 runs ($4E7C) at "
       "$000202)\n",
       0x000202},
      {"ORI to an address register", {0x7005, 0x0009, 0x0000},  // MOVEQ #5,D0; ORI.B #0,A1
       "[FORCE_INTERP] HALT st=1 at PC=$000202 op=$0009 \xE2\x80\x94 parking (a word no 68000 runs ($0009) at "
       "$000202)\n",
       0x000202},
      {"a jump into unmapped memory", {0x7005, 0x4EF9, 0x0040, 0x0000},  // MOVEQ #5,D0; JMP $400000
       "[FORCE_INTERP] HALT st=3 at PC=$400000 op=$ \xE2\x80\x94 parking (a jump into unmapped memory at $400000)\n",
       0x400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> rom = wait_loop_image();
    for (size_t i = 0; i < c.code.size(); ++i) put(rom, static_cast<uint32_t>(0x000200 + 2 * i), {c.code[i]});
    start(rom);
    for (int slice = 0; slice < 3; ++slice) {
      ASSERT_TRUE(sched_run_line_slice());
      EXPECT_EQ(g_sched.yield_reason, YIELD_PARKED) << slice;
    }
    std::string err = testing::internal::GetCapturedStderr();
    const size_t op = err.find("op=$");
    ASSERT_NE(op, std::string::npos) << err;
    if (c.pc == 0x400000) err.erase(op + 4, 4);  // no instruction at an unmapped address: its opcode says nothing
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(g_cpu.d[0], 5u);
    EXPECT_EQ(g_cpu.pc, c.pc);
  }
}

}  // namespace
