// Where the program of a saved machine can go on, on an image laid out as the game's: its error vectors lead to a
// trap loop ($20C: TST.W $100000, BRA back) that NOPs from $200 run into, the reset to $214.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/core.h"
#include "support/game_fixture_util.h"

namespace {

void put(std::vector<uint8_t>& rom, uint32_t at, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) {
    rom[at++] = static_cast<uint8_t>(w >> 8);
    rom[at++] = static_cast<uint8_t>(w);
  }
}

void put_long(std::vector<uint8_t>& rom, uint32_t at, uint32_t v) { put(rom, at, {uint16_t(v >> 16), uint16_t(v)}); }

// The image: vectors 2-11 to the trap (or, shared, also the VBlank's), reset code at $214 (MOVEQ, then RTS).
std::vector<uint8_t> image(bool trap_shared_with_vblank) {
  std::vector<uint8_t> rom(0x1000, 0);
  put_long(rom, 0, 0x00FFFE00);
  put_long(rom, 4, 0x000214);
  for (uint32_t v = 2; v <= 11; ++v) put_long(rom, 4 * v, 0x00020C);
  put_long(rom, 0x78, trap_shared_with_vblank ? 0x00020C : 0x000214);
  put(rom, 0x200, {0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4A79, 0x0010, 0x0000, 0x60F8});
  put(rom, 0x214, {0x7001, 0x4E75});
  return rom;
}

TEST(ResumePoint, TheErrorTrapAndWhatRunsIntoItAreNoPointToGoOn) {
  const uint32_t saved_size = g_machine_hooks.rom_expected_size;
  g_machine_hooks.rom_expected_size = 0x1000;
  const struct {
    uint32_t pc;
    bool shared;  // the trap's code is the VBlank handler too
    bool refused;
  } cases[] = {
      {0x200, false, true},   // the NOPs before the trap run into it
      {0x20A, false, true},
      {0x20C, false, true},   // its entry
      {0x212, false, true},   // its jump back
      {0x214, false, false},  // the reset's code, past the trap
      {0x216, false, false},
      {0x200, true, false},  // a handler the console raises is no trap
      {0x20C, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pc << (c.shared ? " shared" : ""));
    game_cold_machine(image(c.shared));
    CpuState cpu{};
    cpu.pc = c.pc;
    cpu.a[7] = 0x00FFFE00;
    ExecRefusal r;
    EXPECT_EQ(exec_resume_point_refused(cpu, nullptr, true, &r), c.refused) << r.why;
    if (c.refused) {
      EXPECT_FALSE(r.stack);
      EXPECT_EQ(r.at, c.pc);
      EXPECT_EQ(r.why, "in the program's error trap");
    }
  }
  g_machine_hooks.rom_expected_size = saved_size;
}

}  // namespace
