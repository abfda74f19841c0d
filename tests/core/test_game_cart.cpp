// The test cartridge driven tick by tick: its VBlank handler runs once per frame, HBlank twice, the
// interpreter-driven and dispatched starts leave the same work RAM, and the scheduler's turns of the frame wait
// leave the machine as the fiber's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bus/bus.h"
#include "core/exec/game_fiber.h"
#include "core/exec/runner_tick.h"
#include "support/game_fixture_util.h"

namespace {

constexpr uint32_t kVblankCount = 0xFFFFA0;  // cart/README.md
constexpr uint32_t kHblankCount = 0xFFFFAC;

struct CartRun {
  uint32_t vblank_at_300, vblank_at_600, hblank_at_300, hblank_at_600;
  uint64_t ram_hash;
};

CartRun run_cart(int force_interp) {
  auto rom = read_file_bytes(TRELVANE_CART);
  game_cold_machine(rom);
  glue_force_interp_override(force_interp);
  glue_init_game_fiber(rom.data(), rom.size());
  CartRun r{};
  for (int frame = 1; frame <= 600; ++frame) {
    EXPECT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
    if (frame == 300) {
      r.vblank_at_300 = game_ram32(kVblankCount);
      r.hblank_at_300 = game_ram32(kHblankCount);
    }
  }
  r.vblank_at_600 = game_ram32(kVblankCount);
  r.hblank_at_600 = game_ram32(kHblankCount);
  r.ram_hash = runner_work_ram_hash();
  glue_destroy_game_fiber();
  glue_force_interp_override(-1);
  return r;
}

TEST(GameCart, HandlersRunOncePerFrameOnBothPaths) {
  const CartRun interp = run_cart(1);
  const CartRun dispatched = run_cart(0);
  for (const CartRun& r : {interp, dispatched}) {
    EXPECT_EQ(r.vblank_at_600 - r.vblank_at_300, 300u);
    EXPECT_GE(r.vblank_at_600, 595u);  // only the start-up frames miss their VBlank
    EXPECT_LE(r.vblank_at_600, 600u);
    EXPECT_EQ(r.hblank_at_600 - r.hblank_at_300, 600u);  // register 10 = $6F: lines 111 and 223
  }
  EXPECT_EQ(interp.ram_hash, dispatched.ram_hash);
  EXPECT_EQ(interp.vblank_at_600, dispatched.vblank_at_600);
}

// The dispatched cartridge with the scheduler taking the frame wait's turns and without: the same machine after
// every tick (registers, scheduler block, work RAM, bus accesses and instructions of the run).
struct TickState {
  CpuState cpu;
  SchedState sched;
  uint64_t ram_hash, bus_total, instructions;
};

std::vector<TickState> run_ticks(bool poll_turns, int frames) {
  auto rom = read_file_bytes(TRELVANE_CART);
  game_cold_machine(rom);
  glue_force_interp_override(0);
  game_fiber_poll_turns_allow(poll_turns);
  glue_init_game_fiber(rom.data(), rom.size());
  const uint64_t bus0 = g_bus_ring.total, insns0 = g_instruction_count;
  std::vector<TickState> out;
  for (int frame = 1; frame <= frames; ++frame) {
    EXPECT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
    out.push_back({g_cpu, g_sched, runner_work_ram_hash(), g_bus_ring.total - bus0, g_instruction_count - insns0});
  }
  glue_destroy_game_fiber();
  glue_force_interp_override(-1);
  game_fiber_poll_turns_allow(true);
  return out;
}

TEST(GameCart, SchedulerTakesPollTurnsLikeTheFiber) {
  const uint64_t base = game_fiber_poll_turns();
  const std::vector<TickState> taken = run_ticks(true, 240);
  ASSERT_GT(game_fiber_poll_turns() - base, 240u * 50) << "the frame wait's turns were not taken";
  const uint64_t after = game_fiber_poll_turns();
  const std::vector<TickState> fiber = run_ticks(false, 240);
  EXPECT_EQ(game_fiber_poll_turns(), after);
  ASSERT_EQ(taken.size(), fiber.size());
  for (size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE("tick " + std::to_string(i + 1));
    ASSERT_EQ(std::memcmp(&taken[i].cpu, &fiber[i].cpu, sizeof(CpuState)), 0);
    ASSERT_EQ(std::memcmp(&taken[i].sched, &fiber[i].sched, sizeof(SchedState)), 0);
    ASSERT_EQ(taken[i].ram_hash, fiber[i].ram_hash);
    ASSERT_EQ(taken[i].bus_total, fiber[i].bus_total);
    ASSERT_EQ(taken[i].instructions, fiber[i].instructions);
  }
}

}  // namespace
