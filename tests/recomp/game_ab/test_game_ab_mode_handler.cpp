// The mode handler of branch-table slots 8 and 9 and its subroutines: the gate word, the three guarded steps
// (a number asked for, the seconds count every 60th pass, a countdown), the six-word buffer handed on through
// vector 24 and the cursor block handed to vectors 42 and 30. Every RAM vector logs its number with D0-D2; each
// case runs translated and interpreted and both must leave the same state.
#include "recomp/game_ab/game_ab_vector_log.h"

namespace {

using namespace game_ab_log;

constexpr int kBuffer = 24, kCursor42 = 42, kCursor30 = 30, kClose = 85;

class GameAbModeHandler : public GameAbVectorLog {
 protected:
  void SetUp() override {
    GameAbVectorLog::SetUp();
    std::memset(g_work_ram + 0xBE20, 0, 0x40);
    set16(0xFA6C, 1);
    set16(0xFFE4, 0x2468);
  }
  static std::vector<uint16_t> buffer() {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < 6; ++i) out.push_back(ram16(0xBE46 + 2 * i));
    return out;
  }
};

// Gate word zero: nothing is called or written; only the tail call through vector 85 is left in the frame.
TEST_F(GameAbModeHandler, ClosedGateLeavesOnlyTheClosingTailCall) {
  set16(0xFA6C, 0);
  set16(0xBE30, 77), set16(0xBE32, 59), set16(0xBE36, 1);
  const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
  const DispatchFrame f = in_frame(0x002C6C);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(f.pending, 1);
  EXPECT_EQ(f.target & 0xFFFFFF, 0xFFFC6Eu);
  EXPECT_EQ(f.routine, nullptr);
  EXPECT_EQ(std::memcmp(g_work_ram, ram.data(), ram.size()), 0);
}

TEST_F(GameAbModeHandler, GuardedStepsRunInOrder) {
  struct Case {
    const char* what;
    uint16_t number, passes, seconds, countdown;
    std::vector<int> vectors;
    std::vector<uint16_t> buffer;  // as the last step left it
    uint16_t kind, handed;         // header: the last kind, buffers handed on
  };
  const std::vector<uint16_t> none(6, 0);
  const Case cases[] = {
      {"nothing due", 0, 10, 0, 0, {kClose}, none, 0, 0},
      {"a number", 1234, 10, 0, 0, {kBuffer, kClose}, {0x30, 0x30, 0x31, 0x32, 0x33, 0x34}, 0, 1},
      // 3,661 + 1 seconds: 62 within the hour, shown as 1 minute 2 seconds
      {"the 60th pass", 0, 59, 3661, 0, {kBuffer, kClose}, {0x40, 0x40, 0x40, 0x41, 0x40, 0x42}, 1, 1},
      {"a countdown running", 0, 10, 0, 2, {kClose}, none, 0, 0},
      {"a countdown running out", 0, 10, 0, 1, {kCursor42, kCursor30, kClose}, none, 0, 0},
      {"all three", 65535, 59, 0, 1, {kBuffer, kBuffer, kCursor42, kCursor30, kClose},
       {0x40, 0x40, 0x40, 0x40, 0x40, 0x41}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(g_work_ram + 0xBE20, 0, 0x40);
    set16(0xBE30, c.number), set16(0xBE32, c.passes), set16(0xBE34, c.seconds), set16(0xBE36, c.countdown);
    clear_log();
    both(0x002C6C);
    EXPECT_EQ(vectors(), c.vectors);
    EXPECT_EQ(buffer(), c.buffer);
    EXPECT_EQ(ram16(0xBE28), c.kind);
    EXPECT_EQ(ram16(0xBE2C), c.handed);
    EXPECT_EQ(ram16(0xBE30), 0);
    EXPECT_EQ(ram16(0xBE32), c.passes == 59 ? 0 : c.passes + 1);
    EXPECT_EQ(ram16(0xBE36), c.countdown ? c.countdown - 1 : 0);
    for (const Call& call : log()) {
      if (call.vector == kBuffer) {
        EXPECT_EQ(call.d1, 6);  // the length, with A3 at the buffer
      }
    }
    if (c.handed) {
      EXPECT_EQ(ram16(0xBE2A), 6);
      EXPECT_EQ(ram16(0xBE2E), 0x2468);
      EXPECT_EQ(g_cpu.a[3], 0xFFFFBE46u);
    }
  }
}

// The cursor block goes out from the store at $FFBE3E and comes back into it only when its word $FFFFB2 is
// non-zero after the calls; vector 30 here changes the block's second long.
TEST_F(GameAbModeHandler, CursorBlockIsTakenBackWhenItsSecondWordIsSet) {
  put(0x8800, {0x21FC, 0xCAFE, 0xBABE, 0xFFB4, 0x4E75});  // MOVE.L #$CAFEBABE,($FFB4).W; RTS
  game_ram_jmp(slot_of(kCursor30), 0xFF8800);
  for (uint32_t first : {0x00001234u, 0x12340000u}) {
    SCOPED_TRACE(first);
    m68k_write32(0xFFBE3E, first), m68k_write32(0xFFBE42, 0x00005678);
    clear_log();
    both(0x002D9E);
    EXPECT_EQ(vectors(), std::vector<int>{kCursor42});
    EXPECT_EQ(game_ram32(0xFFB0), first);
    EXPECT_EQ(game_ram32(0xFFB4), 0xCAFEBABEu);
    EXPECT_EQ(game_ram32(0xBE3E), first);
    EXPECT_EQ(game_ram32(0xBE42), (first & 0xFFFF) ? 0xCAFEBABEu : 0x00005678u);
    EXPECT_EQ(g_cpu.a[0], 0xFFFFFFB0u);
  }
}

// A callee whose return unwinds past the handler: the countdown's call of rom_002D9E reaches vector 42, which
// leads to the dispatcher's pop ($003C86, 13 levels); rom_002D9E and the handler each take one and return at once,
// so vector 30 is never called and the closing tail call is not left.
TEST_F(GameAbModeHandler, UnwindPastTheHandlerDropsTheClosingTailCall) {
  game_ram_jmp(slot_of(kCursor42), 0x003C86);
  set16(0xBE36, 1);
  const DispatchFrame f = in_frame(0x002C6C);
  EXPECT_EQ(f.pending, 0);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(*m68k_current_unwind(), 11u);
}

}  // namespace
