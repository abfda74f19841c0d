// The test cartridge driven tick by tick: its VBlank handler runs once per frame, HBlank twice, and the
// interpreter-driven and dispatched starts leave the same work RAM.
#include <gtest/gtest.h>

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

}  // namespace
