// The two screen mode handlers of region A and their subroutines: the entry block parsed into its cells, the
// frame and interior drawn word by word, the handler called with its step numbers. Every RAM vector leads to a
// counting stub in work RAM; each case runs translated and interpreted and both must leave the same state.
#include <cstring>
#include <vector>

#include "recomp/game_ab/game_ab_vectors.h"

namespace {

using namespace game_ab_vectors;

constexpr uint32_t kHandler = 0x9800;  // logs D0 per call from $9900 on

class GameAbDisplay : public GameAbVectors {
 protected:
  void SetUp() override {
    GameAbVectors::SetUp();
    // ADDQ.W #2,($98FE).W; MOVEA.W ($98FE).W,A1; MOVE.W D0,(A1); RTS
    put(kHandler, {0x5478, 0x98FE, 0x3278, 0x98FE, 0x3280, 0x4E75});
    set16(0x98FE, 0x98FE);
  }
  std::vector<uint16_t> handler_steps() const {
    std::vector<uint16_t> out;
    for (uint32_t a = 0x9900; a <= ram16(0x98FE); a += 2) out.push_back(ram16(a));
    return out;
  }
};

// An entry block of n lists (list w holds w words below $FFFF), then an empty range list; the handler at
// $FF9800, offset word 0 = $0010.
void entry_block(uint16_t n) {
  std::memset(g_work_ram, 0, 0x400);
  put(0xFF0000, {uint16_t(kHandler), n});
  for (uint32_t w = 0; w <= n; ++w) set16(0x0004 + 4 * w, 0x0010);
  uint32_t at = 6 + 8 * n;
  for (uint32_t w = 1; w <= n; ++w) {
    for (uint32_t k = 0; k < w; ++k) set16(at, uint16_t(0x100 * w + k)), at += 2;
    set16(at, 0xFFFF), at += 2;
  }
  set16(at, 0xFFFF);
}

uint32_t list_start(uint32_t n, uint32_t w) {  // the offset of list w in entry_block(n)
  uint32_t at = 6 + 8 * n;
  for (uint32_t v = 1; v < w; ++v) at += 2 * (v + 1);
  return at;
}

TEST_F(GameAbDisplay, SlotSixReturnsAtOnceBelowTheThreshold) {
  entry_block(2);
  for (uint16_t limit : {uint16_t(0), uint16_t(15)}) {
    set16(0xEC46, limit);
    const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
    EXPECT_TRUE(both(0x001FE0).empty());
    EXPECT_EQ(std::memcmp(g_work_ram, ram.data(), ram.size()), 0);
  }
  set16(0xEC46, 0x20), set16(0x0004, 0x21);  // below the block's offset word 0
  const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
  both(0x001FE0);
  EXPECT_EQ(std::memcmp(g_work_ram, ram.data(), ram.size()), 0);
}

// No current entry: the block's cells are rewritten, the handler sees steps 0 and 1, and the vectors of the
// parsing path run once each, ending in vector 85.
TEST_F(GameAbDisplay, SlotSixParsesTheEntryBlock) {
  for (uint16_t n : {uint16_t(1), uint16_t(3), uint16_t(16), uint16_t(0), uint16_t(20)}) {
    SCOPED_TRACE(::testing::Message() << "n = " << n);
    SetUp();
    entry_block(n);
    set16(0xEC46, 0x20);
    set16(0xBCE8, 0), set16(0xBCEA, 7), set16(0xBCE4, 0x5A5A), set16(0xFFC2, 3), set16(0xC37E, 9);
    for (uint32_t a = 0xBCA0; a < 0xBCE0; ++a) g_work_ram[a] = 0xAA;
    for (uint32_t a = 0xF7E0; a < 0xF8E0; ++a) g_work_ram[a] = 0x55;
    both(0x001FE0);
    EXPECT_EQ(game_ram32(0xBCE0), 0xFFFF0000u | kHandler);
    EXPECT_EQ(ram16(0xBCE6), n);
    EXPECT_EQ(game_ram32(0xBCEC) & 0xFFFFFF, 0xFF0006u + 4 * n);
    const uint32_t stored = n < 16 ? n : 16;
    for (uint32_t w = 1; w <= 16; ++w)
      EXPECT_EQ(game_ram32(0xBCA0 + 4 * (w - 1)) & 0xFFFFFF, w <= stored ? 0xFF0000u + list_start(n, w) : 0xAAAAAAu)
          << "list " << w;
    EXPECT_EQ(game_ram32(0xBCF0) & 0xFFFFFF, 0xFF0000u + list_start(n, stored + 1));
    EXPECT_EQ(ram16(0xBCE4), 0x5A5A);  // the redraw request is the entry path's
    EXPECT_EQ(ram16(0xBCEA), 0);
    EXPECT_EQ(ram16(0xC372), 3);
    EXPECT_EQ(ram16(0xC37E), 1);  // cleared by the common set-up, then counted
    EXPECT_EQ(handler_steps(), (std::vector<uint16_t>{0, 1}));
    for (uint32_t a = 0xF7E0; a < 0xF8E0; ++a) ASSERT_EQ(g_work_ram[a], 0) << std::hex << a;
    for (uint32_t slot : {0xFFFC20u, 0xFFFAE8u, 0xFFFB60u, 0xFFFD10u, 0xFFFA76u, 0xFFFB36u, 0xFFFB3Cu, 0xFFFC6Eu})
      EXPECT_EQ(calls(slot), slot == 0xFFFC20u ? 2 : 1) << std::hex << slot;  // $FFFC20 once more by $00058A
    EXPECT_EQ(calls(0xFFFC9E), 0);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
}

// An entry current: the cells stay, the handler sees steps 3 and 4, the frame is 304 words of 1 at 52
// addresses, and vector 21 gets the entry's two table bytes worked into D1 and D5.
TEST_F(GameAbDisplay, SlotSixDrawsTheFrameOfTheCurrentEntry) {
  entry_block(2);
  set16(0xEC46, 0x20);
  run(0x001FE0, false);
  struct Case {
    uint8_t d1_byte, d5_byte;
    uint16_t d3, d1, d5;
  } cases[] = {{0x93, 0x50, 0x0180, 0x0C, 0x44}, {0x12, 0x05, 0x0100, 0x08, 0xFD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.d1_byte));
    set16(0x98FE, 0x98FE);
    for (int k = 0; k < kVectors; ++k) set16(kCounts + 2 * k, 0);
    set16(0x96FE, 0x96F8);
    log_vector(0xFFFAEE, 0x002A);  // D1, D3, D5
    set16(0xBCE8, 2), set16(0xBCE4, 0), set16(0xBCEA, 5);
    const uint32_t table = 6 + 8;  // n = 2
    g_work_ram[table + 4 * 2 - 2] = c.d1_byte, g_work_ram[table + 4 * 2 - 1] = c.d5_byte;
    std::vector<uint8_t> cells(g_work_ram + 0xBCA0, g_work_ram + 0xBCF4);  // as they must be left
    cells[0xBCE5 - 0xBCA0] = 1, cells[0xBCEB - 0xBCA0] = 1;
    const std::vector<uint16_t> words = both(0x001FE0);
    std::vector<uint16_t> frame(305, 1);
    frame[0] = 0;  // the common set-up's zero word
    EXPECT_EQ(words, frame);
    EXPECT_EQ(calls(0xFFFC9E), 4 + 24 * 2);
    EXPECT_EQ(std::memcmp(g_work_ram + 0xBCA0, cells.data(), cells.size()), 0);
    EXPECT_EQ(ram16(0xBCE4), 1);
    EXPECT_EQ(ram16(0xBCEA), 1);
    EXPECT_EQ(handler_steps(), (std::vector<uint16_t>{3, 4}));
    EXPECT_EQ(game_ram32(0xC4EA), 0xC04A2770u);
    EXPECT_EQ(ram16(0xC4EE), 0x031C);
    EXPECT_EQ(calls(0xFFFAEE), 2);
    EXPECT_EQ(ram16(0x9700) & 0xFF, c.d1);
    EXPECT_EQ(ram16(0x9702), c.d3);
    EXPECT_EQ(ram16(0x9704) & 0xFF, c.d5);
    EXPECT_EQ(ram16(0x970A), 0x0200);  // second call: D3 and D5 from the second word group
    EXPECT_EQ(ram16(0x970C), 0x0000);
    for (uint32_t slot : {0xFFFD10u, 0xFFFAC4u, 0xFFFB00u, 0xFFFA7Cu}) EXPECT_EQ(calls(slot), 1) << std::hex << slot;
    EXPECT_EQ(calls(0xFFFB66), 2);  // vector 41, and once by $000556
    EXPECT_EQ(calls(0xFFFD0A), 3);  // twice here, once as the tail of $0022EA
    EXPECT_EQ(calls(0xFFFA8E), 3);  // three glyph uploads of $0022EA
    EXPECT_EQ(calls(0xFFFC6E), 1);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
}

// Slot 7 with no current entry: vectors 16 and 17 hand records A2 = $FF9A00 + 8 x D1 and A5 = $FF9B00 + 16 x D1;
// an entry whose flag (bit 5 of A2 + 4) is set and whose offset word is not above $FFEC46 is closed.
class GameAbSlotSeven : public GameAbDisplay {
 protected:
  void SetUp() override {
    GameAbDisplay::SetUp();
    // MOVEA.W D1,A2; ADDA.W A2,A2 (3x); LEA $9A00(A2),A2; ADDQ.W #1,(count).W; RTS
    put(0x9C00, {0x3441, 0xD4CA, 0xD4CA, 0xD4CA, 0x45EA, 0x9A00, 0x5278, uint16_t(kCounts + 2 * vector_of(0xFFFAD0)),
                 0x4E75});
    game_ram_jmp(0xFFFAD0, 0xFF9C00);
    // MOVEA.W D1,A5; ADDA.W A5,A5 (4x); LEA $9B00(A5),A5; ADDQ.W #1,(count).W; RTS
    put(0x9C20, {0x3A41, 0xDACD, 0xDACD, 0xDACD, 0xDACD, 0x4BED, 0x9B00, 0x5278,
                 uint16_t(kCounts + 2 * vector_of(0xFFFAD6)), 0x4E75});
    game_ram_jmp(0xFFFAD6, 0xFF9C20);
    game_ram_jmp(0xFFFC68, 0xFF0000 | kHandler);  // vector 84 logs its D0 with the handler's steps
    entry_block(3);
    set16(0x0006, 35);  // entry 1's number in the status text
    set16(0xBCE6, 3), game_ram32_set(0xBCE0, 0xFFFF0000 | kHandler);
    set16(0xEC46, 0x20);
    for (uint32_t k = 0; k < 8; ++k) set16(0xF7F0 + 2 * k, uint16_t(k + 1));
  }
  static void game_ram32_set(uint32_t a, uint32_t v) { set16(a, uint16_t(v >> 16)), set16(a + 2, uint16_t(v)); }
  void clear_counts() {
    for (int k = 0; k < kVectors; ++k) set16(kCounts + 2 * k, 0);
    set16(0x98FE, 0x98FE);
  }
};

TEST_F(GameAbSlotSeven, NoCurrentEntryClosesFinishedEntriesAndPicksTheNext) {
  // Entries 1-3: flag set and offset $10 (closed), flag set and offset $30 (not reached), flag clear.
  const uint16_t offsets[3] = {0x10, 0x30, 0x10};
  const uint8_t flags[3] = {0x20, 0x20, 0x00};
  struct Case {
    uint8_t pressed;
    uint16_t next_busy;  // word A5 + 8 of the record vector 17 gives for entry $FFC372
    std::vector<uint16_t> steps;
    uint16_t current;
  } cases[] = {
      {0x00, 0, {2}, 0},               // nothing pressed: only the pass over the entries
      {0xFF, 0, {0xFFB2, 2}, 2},       // pressed, next entry free: it becomes current
      {0xFF, 5, {0xFFB1, 2}, 0},       // pressed, next entry busy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.pressed) << " " << c.next_busy);
    clear_counts();
    for (uint32_t k = 0; k < 3; ++k) {
      set16(0x0008 + 4 * k, offsets[k]);
      g_work_ram[0x9A04 + 8 * k] = uint8_t(flags[k] | 0x41);
      set16(0x9B06 + 16 * k, 0x1234), set16(0x9B08 + 16 * k, 0x5678);
    }
    set16(0x9B18, c.next_busy);  // entry 1's record: D1 = $FFC372 = 1
    set16(0xC372, 1), set16(0xBCE8, 0), set16(0xFFC0, 0);
    g_work_ram[0xFF8A] = c.pressed;
    both(0x0021C8);
    EXPECT_EQ(calls(0xFFFAD0), 3);
    EXPECT_EQ(g_work_ram[0x9A04], 0x41);  // closed
    EXPECT_EQ(ram16(0x9B06), 0xFFFF);
    EXPECT_EQ(ram16(0x9B08), 0);
    EXPECT_EQ(g_work_ram[0x9A0C], 0x61);  // offset above $FFEC46: open
    EXPECT_EQ(ram16(0x9B16), 0x1234);
    EXPECT_EQ(g_work_ram[0x9A14], 0x41);  // flag clear: untouched
    EXPECT_EQ(ram16(0x9B26), 0x1234);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(ram16(0xF7F0 + 2 * k), (k + 1) % 8 + 1) << "ring " << k;
    for (uint32_t k = 0; k < 8; ++k) set16(0xF7F0 + 2 * k, uint16_t(k + 1));
    EXPECT_EQ(calls(0xFFFB5A), 1);
    EXPECT_EQ(calls(0xFFFB4E), 1);
    EXPECT_EQ(handler_steps(), c.steps);
    EXPECT_EQ(ram16(0xBCE8), c.current);
    EXPECT_EQ(ram16(0xFFC0), c.current ? 24 : 0);
    EXPECT_EQ(calls(0xFFFC6E), 1);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
  // An empty block makes one pass, not 65,536.
  clear_counts();
  set16(0xBCE6, 0);
  g_work_ram[0xFF8A] = 0;
  both(0x0021C8);
  EXPECT_EQ(calls(0xFFFAD0), 1);
  EXPECT_EQ(handler_steps(), (std::vector<uint16_t>{2}));
}

TEST_F(GameAbSlotSeven, CurrentEntryIsGivenUpWhenPressed) {
  struct Case {
    uint16_t current;
    uint8_t pressed;
    uint32_t pair;  // long $FFFFB0
    uint16_t saved, current_after, bce4, bcea;
  } cases[] = {
      {2, 0xFF, 0, 2, 0, 1, 8},  // given up, its number saved
      {3, 0xFF, 0, 0, 0, 1, 8},  // the last entry: 0 saved
      {2, 0xFF, 1, 9, 2, 1, 8},  // the pair set: kept
      {2, 0x00, 0, 9, 2, 0, 7},  // nothing pressed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.current << " " << int(c.pressed) << " " << c.pair);
    clear_counts();
    set16(0xBCE8, c.current), set16(0xBCE4, 0), set16(0xBCEA, 7), set16(0xFFC2, 9), set16(0xFFC0, 0);
    game_ram32_set(0xFFB0, c.pair);
    g_work_ram[0xFF8A] = c.pressed;
    EXPECT_TRUE(both(0x0021C8).empty());
    EXPECT_EQ(ram16(0xFFC2), c.saved);
    EXPECT_EQ(ram16(0xBCE8), c.current_after);
    EXPECT_EQ(ram16(0xFFC0), c.current_after != c.current ? 24 : 0);
    EXPECT_EQ(ram16(0xBCE4), c.bce4);
    EXPECT_EQ(ram16(0xBCEA), c.bcea);
    EXPECT_EQ(handler_steps(), (std::vector<uint16_t>{6}));
  }
}

// The redraw: status text "P", counter in two places, "/", the entry's number, then 24 x 34 zero words.
TEST_F(GameAbSlotSeven, RedrawWritesTheStatusTextAndClearsTheInterior) {
  struct Case {
    uint16_t counter, number;
    std::vector<uint16_t> text;  // character codes
  } cases[] = {
      {7, 35, {80, 32, 55, 47, 51, 53}},   // one-digit counter: a blank first
      {42, 5, {80, 52, 50, 47, 53}},       // one-digit number: its digit alone
      {123, 100, {80, 60, 51, 47, 58, 48}},  // three digits: tens codes above '9'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.counter << " " << c.number);
    clear_counts();
    set16(0x0006, c.number);
    set16(0xBCE8, 1), set16(0xBCE4, 1), set16(0xBCEA, c.counter);
    set16(0xBCF0, 0xFFFF), set16(0xBCF2, 0x03FE), set16(0x03FE, 0xFFFF);  // an empty range list
    std::vector<uint16_t> want;
    for (uint16_t code : c.text) want.push_back(uint16_t(code + 0x650));
    want.insert(want.end(), 24 * 34, 0);
    EXPECT_EQ(both(0x0021C8), want);
    for (size_t i = 0; i < c.text.size(); ++i)
      EXPECT_EQ(g_machine.vdp.vram[0xC13C + 2 * i] << 8 | g_machine.vdp.vram[0xC13D + 2 * i], want[i]) << i;
    EXPECT_EQ(calls(0xFFFC9E), 24);
    EXPECT_EQ(ram16(0xBCE4), 0);
    EXPECT_EQ(handler_steps(), (std::vector<uint16_t>{5}));
  }
}

// The glyph uploads: vector 5 three times with codes 32, 83, 78 at A0 = $0200, $0280, $0300, the control
// long for VRAM $CE00, vector 2 from $00B600, then vector 111 with A5 = $002324.
TEST_F(GameAbDisplay, GlyphUploadsInOrder) {
  set16(0x96FE, 0x96F8);
  log_vector(0xFFFA8E, 0x0101, true);  // D0, A0
  log_vector(0xFFFA7C, 0x0101, true);
  log_vector(0xFFFD0A, 0x2000, true);  // A5
  both(0x0022EA);
  const uint32_t want[] = {32, 0x200, 83, 0x280, 78, 0x300, 33, 0xB600, 0x2324};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(game_ram32(0x9700 + 4 * i), want[i]) << i;
  EXPECT_EQ(g_machine.vdp.access_addr, 0xCE00);
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
}

// The commit loop of $0024E2. Vector 42 answers from a script and points A2 at a record whose words +20 and +22
// the case sets; vector 30 sets word +22 from its own script and keeps the D1 it was given. The saved pair is
// told apart from the committed one: rom_00254A makes $FFBCF8 equal $FFFFB4, a commit without it copies the
// old $FFBCF8 into $FFFFB4.
TEST_F(GameAbDisplay, CommitLoopEndsByTheAnswersOfVectorFortyTwo) {
  struct Case {
    const char* what;
    std::vector<uint16_t> answers, after30;  // vector 42's results; word +22 after each call of vector 30
    uint16_t word22, word20;
    uint16_t calls30, d1_of_30;  // vector 30's calls, and D1 at its last call (1 from the set-up calls at $00250C)
    uint32_t b0, b4, bcf4, bcf8;  // what is left in $FFFFB0, $FFFFB4, $FFBCF4, $FFBCF8
  };
  const uint32_t B0 = 0x11110000, B4 = 0x22220000, F4 = 0x33330000, F8 = 0x44440000;
  const Case cases[] = {
      {"-9 leaves through the save", {0xFFF7}, {}, 0, 0, 0, 0, B0, B4, B0, B4},
      {"-1 clears the saved cursor, commits", {0xFFFF}, {}, 0, 0, 0, 0, 0, F8, 0, F8},
      {"an answer then the save", {5, 0xFFF7}, {0}, 0, 0, 1, 1, B0, B4, B0, B4},
      {"record reads 9 after vector 30: no save", {5, 0xFFFF}, {9}, 0, 0, 1, 1, 0, F8, 0, F8},
      {"-2 and record 9 after vector 30: saved", {0xFFFE, 0xFFFF}, {9}, 0, 0, 1, 1, 0, B4, 0, B4},
      {"record 9, answer -2: commit", {0xFFFE}, {}, 9, 0, 0, 0, F4, F8, F4, F8},
      {"record 9, word 241: commit", {7}, {}, 9, 241, 0, 0, F4, F8, F4, F8},
      {"record 9, word 240: vector 30 at $002532", {7, 0xFFF7}, {9}, 9, 240, 1, 240, B0, B4, B0, B4},
  };
  // Vector 42: ADDQ.W #2,($9AFE).W; MOVEA.W ($9AFE).W,A1; MOVE.W (A1),D0; LEA ($9B00).W,A2; RTS
  put(0x9A80, {0x5478, 0x9AFE, 0x3278, 0x9AFE, 0x3011, 0x45F8, 0x9B00, 0x4E75});
  game_ram_jmp(0xFFFB6C, 0xFF9A80);
  // Vector 30: ADDQ.W #2,($9CFE).W; MOVEA.W ($9CFE).W,A1; MOVE.W (A1),($9B16).W; MOVE.W D1,($9CF0).W;
  // ADDQ.W #1,count; RTS
  put(0x9C80, {0x5478, 0x9CFE, 0x3278, 0x9CFE, 0x31D1, 0x9B16, 0x31C1, 0x9CF0, 0x5278,
               uint16_t(kCounts + 2 * vector_of(0xFFFB24)), 0x4E75});
  game_ram_jmp(0xFFFB24, 0xFF9C80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set16(0x9CF0, 0);
    for (size_t i = 0; i < c.answers.size(); ++i) set16(0x9A00 + 2 * uint32_t(i), c.answers[i]);
    for (size_t i = 0; i < c.after30.size(); ++i) set16(0x9D00 + 2 * uint32_t(i), c.after30[i]);
    set16(0x9AFE, 0x99FE), set16(0x9CFE, 0x9CFE);  // each stub steps first
    set16(0x9B14, c.word20), set16(0x9B16, c.word22);
    m68k_write32(0xFFFFB0, B0), m68k_write32(0xFFFFB4, B4), m68k_write32(0xFFBCF4, F4), m68k_write32(0xFFBCF8, F8);
    for (int k = 0; k < kVectors; ++k) set16(kCounts + 2 * k, 0);
    both(0x0024E2);
    EXPECT_EQ(ram16(0x9AFE), 0x99FE + 2 * c.answers.size());  // every answer taken, none more
    EXPECT_EQ(calls(0xFFFB24), c.calls30);
    EXPECT_EQ(ram16(0x9CF0), c.d1_of_30);
    EXPECT_EQ(calls(0xFFFAD0), 1);
    EXPECT_EQ(calls(0xFFFB06), 1);
    EXPECT_EQ(game_ram32(0xFFB0), c.b0);
    EXPECT_EQ(game_ram32(0xFFB4), c.b4);
    EXPECT_EQ(game_ram32(0xBCF4), c.bcf4);
    EXPECT_EQ(game_ram32(0xBCF8), c.bcf8);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
}

}  // namespace
