// Watchdogs of the game fiber: each fixture ends the run with its message, a crash report and exit code 2.
#include <gtest/gtest.h>

#include "core/bus/bus.h"
#include "core/exec/dispatch.h"
#include "core/exec/game_fiber.h"
#include "core/exec/runner_tick.h"
#include "support/game_fixture_util.h"

namespace {

// Runs ticks of the image until the process ends (or gives up after many frames).
void run_image(const char* path, int force_interp) {
  auto rom = read_file_bytes(path);
  game_cold_machine(rom);
  glue_force_interp_override(force_interp);
  glue_init_game_fiber(rom.data(), rom.size());
  for (int frame = 0; frame < 3000; ++frame) runner_guest_tick(nullptr, nullptr, nullptr);
  std::exit(0);
}

// A hand translation of the fixture's routine, as the generator writes a call to a known routine:
// the return address goes on the 68000 stack, the callee is called directly inside a frame of its own.
void rom_000214() {
  m68k_write32(0xFFFFA4, m68k_read32(0xFFFFA4) + 1);
  m68k_push_return(0x00021C);
  DispatchFrame frame;
  dispatch_frame_open(&frame);
  if (g_sched.frame_counter < 100000) rom_000214();  // bounded only for the compiler; the watchdog ends it
  dispatch_frame_close(&frame);
}

void run_translated_recursion() {
  static const DispatchEntry rows[] = {{0x000214, rom_000214}};
  dispatch_set_table(rows, 1);
  run_image(TRELVANE_FIXTURE_WATCHDOG_RECURSION, 0);
}

class GameWatchdog : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GameWatchdog, InstructionsWithoutAYield) {
  for (int interp : {1, 0})
    EXPECT_EXIT(run_image(TRELVANE_FIXTURE_WATCHDOG_INSN, interp), ::testing::ExitedWithCode(2),
                "\\[OWN-DIAG\\] cpuPC=\\$00[0-9A-F]{4} z80pc=(.|\n)*CRASH REPORT +frame=[0-9]+ +reason: instruction "
                "watchdog: 20000000 native insns without yielding(.|\n)*Bus ring")
        << "force_interp=" << interp;
}

TEST_F(GameWatchdog, BusAccessesWithoutAYield) {
  EXPECT_EXIT(run_image(TRELVANE_FIXTURE_WATCHDOG_BUS, 1), ::testing::ExitedWithCode(2),
              "CRASH REPORT +frame=[0-9]+ +reason: watchdog: 10000000 bus accesses without yield");
}

TEST_F(GameWatchdog, RunawayRecursionOfTranslatedCode) {
  EXPECT_EXIT(run_translated_recursion(), ::testing::ExitedWithCode(2),
              "\\[STACK\\] reason=[a-z-]+ used=[0-9]+ frame=0 a7=[0-9A-F]{6} vblank_service=0\n(.|\n)*"
              "reason: game fiber stack runaway: [0-9]+ bytes used at [a-z-]+");
}

TEST_F(GameWatchdog, IllegalInstruction) {
  for (int interp : {1, 0})
    EXPECT_EXIT(run_image(TRELVANE_FIXTURE_WATCHDOG_ILLEGAL, interp), ::testing::ExitedWithCode(2),
                "\\[ILLEGAL\\] m68k trap vec=4 pc=00021C opcode=4AFC \xE2\x80\x94 abort\n(.|\n)*CRASH REPORT")
        << "force_interp=" << interp;
}

}  // namespace
