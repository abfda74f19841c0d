// Region A's set-up routines, the colour and block writers, the state driver and the graphics module's VDP
// writers: what each hands to its RAM vectors and leaves in work RAM and the VDP. Every RAM vector leads to a
// counting stub in work RAM; cases run translated and interpreted and both must leave the same state.
#include <cstring>
#include <vector>

#include "recomp/game_ab/game_ab_vectors.h"

namespace {

using namespace game_ab_vectors;

class GameAbRegionA : public GameAbVectors {
 protected:
  // The first long of every logged call.
  static std::vector<uint32_t> logged_longs() {
    std::vector<uint32_t> out;
    for (uint32_t a = kLog; a <= ram16(0x96FE); a += 8) out.push_back(game_ram32(0xFF0000 | a));
    return out;
  }
  static std::vector<uint16_t> logged_words(uint32_t at) {  // the four words of the call logged at `at`
    return {ram16(at), ram16(at + 2), ram16(at + 4), ram16(at + 6)};
  }
  static void fill(uint32_t from, uint32_t to, uint8_t v) { std::memset(&g_work_ram[from & 0xFFFF], v, to - from); }
  static bool zero(uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; ++a)
      if (g_work_ram[a & 0xFFFF]) return false;
    return true;
  }
};

// Slot 10's set-up runs the common set-up first: the cells it clears are zero, the mode word is 4 higher and A0
// holds $FFBBE0 by the time of its first vector call; the words of vector 42 are stored up to its $FFFF.
TEST_F(GameAbRegionA, CommonSetUpBeforeItsFirstVectorCall) {
  const std::vector<uint16_t> lists[] = {{}, {0x1111, 0x2222, 0x3333}};
  for (const std::vector<uint16_t>& list : lists) {
    SCOPED_TRACE(list.size());
    // vector 42: MOVEA.W ($95FE).W,A1; MOVE.W (A1)+,D0; MOVE.W A1,($95FE).W; ADDQ.W #1,(count).W; RTS
    put(0x9580, {0x3278, 0x95FE, 0x3019, 0x31C9, 0x95FE, 0x5278, uint16_t(kCounts + 2 * vector_of(0xFB6C)), 0x4E75});
    game_ram_jmp(0xFFFB6C, 0xFF9580);
    set16(0x95FE, 0x95C0);
    uint32_t at = 0x95C0;
    for (uint16_t w : list) set16(at, w), at += 2;
    set16(at, 0xFFFF);
    set16(0x96FE, kLog - 8);
    log_stubs_ = 0;
    log_vector(0xFFFC1A, 0x4100, true);  // A0, A6
    log_vector(0xFFFD10, 0x2000, true);  // A5
    fill(0xFF8E00, 0xFF8F00, 0);
    fill(0xFFB710, 0xFFB720, 0xAA);
    fill(0xFFC370, 0xFFC380, 0x55), fill(0xFFFF70, 0xFFFFC0, 0x55), fill(0xFFF7E0, 0xFFF8E0, 0x55);
    fill(0xFFF550, 0xFFF554, 0x55), fill(0xFFBC20, 0xFFBC22, 0);
    set16(0xFFC0, 0x0028);
    EXPECT_EQ(both(0x000686), std::vector<uint16_t>{0x0000});  // the zero word at A6 - 4
    EXPECT_EQ(ram16(0xFFC0), 0x002C);
    EXPECT_TRUE(zero(0xFFC370, 0xFFC380));
    EXPECT_TRUE(zero(0xFFFF70, 0xFFFF98));
    EXPECT_EQ(ram16(0xFF98), 5);
    EXPECT_TRUE(zero(0xFFFF9A, 0xFFFFC0));
    EXPECT_TRUE(zero(0xFFF7E0, 0xFFF8E0));
    EXPECT_TRUE(zero(0xFFF550, 0xFFF554));
    EXPECT_EQ(game_ram32(0xFFFFD4), 0x00FFBBE0u);
    EXPECT_EQ(game_ram32(0xFFF7D0), 0x00010000u);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(ram16(0xFFD8 + 2 * k), k + 1);  // ROM $0005E4
    for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(ram16(0xB710 + 2 * k), list[k]);
    EXPECT_EQ(ram16(0xB710 + 2 * list.size()), 0xAAAA);
    EXPECT_EQ(logged_longs(), (std::vector<uint32_t>{0x00FFBBE0, 0x0000074A}));
    EXPECT_EQ(game_ram32(0xFF9704), 0x00C00004u);  // A6 at the first vector call
    EXPECT_EQ(ram16(0xBC20), 1);
    EXPECT_EQ(calls(0xFFFB66), 1);
    EXPECT_EQ(calls(0xFFFB6C), list.size() + 1);
    EXPECT_EQ(calls(0xFFFC20), 2);  // the common set-up's and slot 10's own
    EXPECT_EQ(calls(0xFFFC2C), 1);
    EXPECT_EQ(calls(0xFFFCC2), 1);
    EXPECT_EQ(calls(0xFFFC74), 1);
  }
}

// Slots 0, 2 and 4 hand their vectors the ROM data named for each call and leave their own cells.
TEST_F(GameAbRegionA, ModeSetUpsHandTheirVectorsTheirData) {
  const auto reset_log = [this] {
    fill(0xFF8E00, 0xFF8F00, 0);
    set16(0x96FE, kLog - 8);
    log_stubs_ = 0;
  };
  // Slot 0: A0 for vectors 92 and 0, A5 for vector 112; $FFBC20-$FFBD1F cleared but for three longs.
  reset_log();
  log_vector(0xFFFC98, 0x0100, true);
  log_vector(0xFFFA70, 0x0100, true);
  log_vector(0xFFFD10, 0x2000, true);
  fill(0xFFBC20, 0xFFBD20, 0x77);
  set16(0xFFC4, 9);
  both(0x000ACA);
  // the last: the tile upload's own call of vector 92
  EXPECT_EQ(logged_longs(), (std::vector<uint32_t>{0x72E4, 0x72F8, 0x7698, 0x7CE0, 0x7F0A, 0x7698, 0x7698}));
  EXPECT_EQ(g_work_ram[0xFF82], 0x81);
  EXPECT_EQ(g_work_ram[0xFF80], 0x04);
  EXPECT_TRUE(zero(0xFFBC20, 0xFFBC24));
  EXPECT_EQ(game_ram32(0xFFBC24), 0x100u);
  EXPECT_EQ(game_ram32(0xFFBC28), 0x200u);
  EXPECT_EQ(game_ram32(0xFFBC2C), 0x300u);
  EXPECT_TRUE(zero(0xFFBC30, 0xFFBD20));
  EXPECT_EQ(ram16(0xFFC4), 0);
  EXPECT_EQ(calls(0xFFFCC2), 1);
  EXPECT_EQ(calls(0xFFFC62), 1);
  EXPECT_EQ(calls(0xFFFC74), 1);

  // Slot 2: A5 for vector 110, A0 for vector 0; 64 longs of ROM $001A5A, the last 16 cleared; the VDP command.
  reset_log();
  log_vector(0xFFFD04, 0x2000, true);
  log_vector(0xFFFA70, 0x0100, true);
  fill(0xFFBBE0, 0xFFBCE0, 0x77);
  set16(0xFFC2, 0);
  both(0x000F2E);
  EXPECT_EQ(logged_longs(), (std::vector<uint32_t>{0x1F10, 0x62FC}));
  EXPECT_EQ(std::memcmp(&g_work_ram[0xBBE0], &rom_[0x1A5A], 0xC0), 0);
  EXPECT_TRUE(zero(0xFFBCA0, 0xFFBCE0));
  EXPECT_EQ(g_machine.vdp.access_code, 1);
  EXPECT_EQ(g_machine.vdp.access_addr, 0xA780);
  EXPECT_EQ(calls(0xFFFC74), 1);

  // Slot 4: A3 for its own vector 24 call, then the list builder's two.
  reset_log();
  log_vector(0xFFFB00, 0x0800, true);
  both(0x001F22);
  EXPECT_EQ(logged_longs(), (std::vector<uint32_t>{0x5D34, 0x5CA6, 0xFFFFBC20}));
  EXPECT_EQ(game_ram32(0xFFF7E2), 0x0EEEu);
  EXPECT_EQ(ram16(0xF7E0), 0x0E00);
  EXPECT_EQ(calls(0xFFFC74), 1);
}

// Slot 2's vector list: its start from the table at $000FE2 by the offset word, two calls per list word, the
// closing pair for a non-zero offset only, the closing computed jump through $001058.
TEST_F(GameAbRegionA, VectorListChosenByTheOffsetWord) {
  struct Case {
    uint16_t offset, per_word, closing;
  } cases[] = {{0, 2, 0}, {2, 0, 1}, {4, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    fill(0xFF8E00, 0xFF8F00, 0);
    set16(0x96FE, kLog - 8);
    log_stubs_ = 0;
    log_vector(0xFFFAEE, 0x0001);
    set16(0xFFC2, c.offset), set16(0xFFC6, 0x7777), set16(0xF7E0, 0x7777);
    both(0x000FF8);
    EXPECT_EQ(calls(0xFFFA82), 1);
    EXPECT_EQ(calls(0xFFFAEE), c.per_word);
    EXPECT_EQ(calls(0xFFFB00), c.per_word);
    EXPECT_EQ(calls(0xFFFB36), c.closing);
    EXPECT_EQ(calls(0xFFFB3C), c.closing);
    if (c.per_word) {
      EXPECT_EQ(logged_words(kLog)[0], 1);
      EXPECT_EQ(logged_words(kLog + 8)[0], 2);
    }
    EXPECT_EQ(ram16(0xFFC6), c.offset);
    EXPECT_EQ(ram16(0xF7E0), 0);
  }
}

// The record routine hands vector 116 the record that the word $FFFF92 names, with its words 0 and 1 in D4, D5.
TEST_F(GameAbRegionA, RecordVectorGetsTheRecordAndItsWords) {
  log_vector(0xFFFD28, 0x0030);  // D4, D5
  set16(0xFF92, 0x000A);         // record 2
  put(0xFFBC48, {0x4444, 0x5555});
  g_cpu.a[0] = 0xFF9400;
  both(0x000DD4);
  EXPECT_EQ(logged_words(kLog)[0], 0x4444);
  EXPECT_EQ(logged_words(kLog)[1], 0x5555);
  EXPECT_EQ(calls(0xFFFD28), 1);
  EXPECT_EQ(calls(0xFFFC7A), 2);
}

// Slot 1's per-frame work: the long pairs at $FFBC20 swapped, its counters, the two word tables, and the next
// mode when start is pressed.
TEST_F(GameAbRegionA, SlotOneFrameWork) {
  for (uint8_t pad : {uint8_t(0x00), uint8_t(0x80)}) {
    SCOPED_TRACE(int(pad));
    put(0xFFBC20, {0x0000, 0x0001, 0x0000, 0x0002, 0x0000, 0x0003, 0x0000, 0x0004});
    set16(0xFFAC, 7), set16(0xF8E4, 0x5678), set16(0xFFC0, 4), set16(0xFFC2, 2), set16(0xFFC4, 1);
    g_work_ram[0xFF8F] = pad;
    fill(0xFFF864, 0xFFF8D2, 0x99);
    g_cpu.a[0] = 0xFF9400;
    both(0x000B5E);
    EXPECT_EQ(game_ram32(0xFFBC20), 3u);
    EXPECT_EQ(game_ram32(0xFFBC24), 4u);
    EXPECT_EQ(game_ram32(0xFFBC28), 1u);
    EXPECT_EQ(game_ram32(0xFFBC2C), 2u);
    EXPECT_EQ(ram16(0xFFAC), 8);
    EXPECT_EQ(ram16(0xFFA6), 0x5678);
    EXPECT_TRUE(zero(0xFFF864, 0xFFF8B2));
    for (uint16_t k = 0; k < 16; ++k) EXPECT_EQ(ram16(0xF8B2 + 2 * k), k);
    EXPECT_EQ(ram16(0xFFC0), pad ? 8 : 4);
    EXPECT_EQ(ram16(0xFFC2), pad ? 0 : 2);
    EXPECT_EQ(ram16(0xFFC4), pad ? 2 : 1);
    EXPECT_EQ(calls(0xFFFC6E), 1);
    fill(0xFF8E00, 0xFF8F00, 0);
  }
}

// Slot 5 sets the frame-wait count on both of its exits.
TEST_F(GameAbRegionA, SlotFiveSetsTheFrameWaitOnBothExits) {
  set16(0xFFC2, 0), set16(0xFFC0, 0x14), set16(0xFF96, 0);
  call(0x001F88);
  EXPECT_EQ(calls(0xFFFC74), 1);
  EXPECT_EQ(ram16(0xFF96), 4);
  EXPECT_EQ(ram16(0xFFC0), 0x14);
  set16(0xFFC2, 3), set16(0xFF96, 0);
  call(0x001F88);
  EXPECT_EQ(calls(0xFFFC74), 1);
  EXPECT_EQ(ram16(0xFF96), 4);
  EXPECT_EQ(ram16(0xFFC0), 8);
  EXPECT_EQ(ram16(0xFFC2), 4);
}

// The colour loader stores each list word, masked to $0EEE, at the buffer word its high byte names (AND $7E),
// up to the word with bit 0 set; the entry through the BRA costs its 10 cycles more.
TEST_F(GameAbRegionA, ColourListWordsLandAtTheirOwnIndex) {
  struct Entry {
    uint32_t entry, buffer;
  } entries[] = {{0x0023F8, 0xFFF860}, {0x002402, 0xFFF7E0}};
  uint32_t cycles[2];
  for (int k = 0; k < 2; ++k) {
    const Entry& e = entries[k];
    SCOPED_TRACE(e.entry);
    put(0xFF9400, {0x3CEE, 0x8A40, 0x7F25, 0x1234});
    fill(e.buffer, e.buffer + 0x80, 0x11);
    g_cpu.a[5] = 0xFF9400;
    g_cpu.d[0] = 0xD0D0D0D0, g_cpu.d[1] = 0xD1D1D1D1, g_cpu.d[2] = 0xD2D2D2D2, g_cpu.a[0] = 0xA0A0A0A0;
    both(e.entry);
    EXPECT_EQ(ram16(e.buffer + 2 * 30), 0x0CEE);
    EXPECT_EQ(ram16(e.buffer + 2 * 5), 0x0A40);
    EXPECT_EQ(ram16(e.buffer + 2 * 63), 0x0E24);
    int changed = 0;
    for (uint32_t w = 0; w < 64; ++w) changed += ram16(e.buffer + 2 * w) != 0x1111;
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(g_cpu.a[5], 0xFF9406u);
    EXPECT_EQ(g_cpu.d[0], 0xD0D0D0D0u);
    EXPECT_EQ(g_cpu.d[1], 0xD1D1D1D1u);
    EXPECT_EQ(g_cpu.d[2], 0xD2D2D2D2u);
    EXPECT_EQ(g_cpu.a[0], 0xA0A0A0A0u);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
    g_cpu.a[5] = 0xFF9400;
    cycles[k] = call(e.entry);
  }
  EXPECT_EQ(cycles[0], cycles[1] + 10);
}

// The block writer: a header (first row value, rows - 1, words - 1), then per row vector 93 with the row value
// (stepping by the word $FFFFE2) and the row's words to the data port; from the data behind the header, or from
// the buffer that vector 14 filled, A5 then where that vector left A0.
TEST_F(GameAbRegionA, BlocksRowByRowFromTheDataOrTheExpandedBuffer) {
  log_vector(0xFFFC9E, 0x0001);
  set16(0xFFE2, 0x0080);
  put(0xFF9400, {0xC000, 1, 2, 0x0101, 0x0102, 0x0103, 0x0201, 0x0202, 0x0203, 0xEEEE});
  g_cpu.a[5] = 0xFF9400;
  g_cpu.d[1] = 0xD1, g_cpu.d[3] = 0xD3, g_cpu.d[5] = 0xD5, g_cpu.a[0] = 0xA0;
  EXPECT_EQ(both(0x00243C), (std::vector<uint16_t>{0x0101, 0x0102, 0x0103, 0x0201, 0x0202, 0x0203}));
  EXPECT_EQ(logged_words(kLog)[0], 0xC000);
  EXPECT_EQ(logged_words(kLog + 8)[0], 0xC080);
  EXPECT_EQ(g_cpu.a[5], 0xFF9412u);
  EXPECT_EQ(g_cpu.d[1], 0xD1u);
  EXPECT_EQ(g_cpu.d[3], 0xD3u);
  EXPECT_EQ(g_cpu.d[5], 0xD5u);
  EXPECT_EQ(g_cpu.a[0], 0xA0u);
  EXPECT_EQ(g_cpu.a[6], 0xC00004u);

  // Vector 14 "expands" by copying four words from A0 to the buffer at A1, leaving A1 at its start:
  // MOVEA.L A1,A2; MOVE.L (A0)+,(A2)+ twice; ADDQ.W #1,(count).W; RTS
  put(0xFF9480, {0x2449, 0x24D8, 0x24D8, 0x5278, uint16_t(kCounts + 2 * vector_of(0xFAC4)), 0x4E75});
  game_ram_jmp(0xFFFAC4, 0xFF9480);
  set16(0x96FE, kLog - 8);
  put(0xFF9400, {0xD000, 1, 1, 0x0A01, 0x0A02, 0x0B01, 0x0B02, 0xEEEE});
  g_cpu.a[5] = 0xFF9400;
  EXPECT_EQ(both(0x00244E), (std::vector<uint16_t>{0x0A01, 0x0A02, 0x0B01, 0x0B02}));
  EXPECT_EQ(ram16(0xC3E0), 0x0A01);
  EXPECT_EQ(logged_words(kLog)[0], 0xD000);
  EXPECT_EQ(logged_words(kLog + 8)[0], 0xD080);
  EXPECT_EQ(g_cpu.a[5], 0xFF940Eu);
  EXPECT_EQ(calls(0xFFFAC4), 1);
}

// The vector sequence at $0024B4 copies the data's four header words to $FFE626 and hands the rest to vector 14
// with D0 = 0 and A1 = $FFEB30.
TEST_F(GameAbRegionA, VectorSequenceCopiesItsHeader) {
  log_vector(0xFFFAC4, 0x0101, true);  // D0, A0
  put(0xFF9400, {0x0011, 0x0022, 0x0033, 0x0044, 0x0055});
  g_cpu.a[5] = 0xFF9400, g_cpu.d[0] = 0x1234;
  both(0x0024B4);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ram16(0xE626 + 2 * k), 0x11 * (k + 1));
  EXPECT_EQ(game_ram32(0xFF9700), 0u);
  EXPECT_EQ(game_ram32(0xFF9704), 0xFF9408u);
  EXPECT_EQ(g_cpu.a[1], 0xFFFFEB30u);
  EXPECT_EQ(g_cpu.a[5], 0xFF9408u);
  EXPECT_EQ(calls(0xFFFAB8), 1);
  EXPECT_EQ(calls(0xFFFABE), 1);
}

// The state driver's three ways out, each with its code in D0; only the dispatching way calls a state routine
// and lowers the mask, with the interrupt window after the call and before the code is set.
TEST_F(GameAbRegionA, StateDriverWaysOutAndItsWindow) {
  struct Case {
    uint16_t ec34, ec44;
    uint32_t code;
    uint16_t vector_calls;
    uint64_t slot_tails;
  } cases[] = {{1, 1, 2, 0, 0}, {0, 1, 1, 1, 0}, {0, 0, 0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    set16(0xEC34, c.ec34), set16(0xEC44, c.ec44);
    set16(0xEC30, 1), set16(0xEC70, 1);  // state 1 with a busy transmitter returns at once
    set16(0x8E00 + 2 * vector_of(0xFCE0), 0);
    g_cpu.sr = 0x2700, g_cpu.d[0] = 0xFFFF;
    both(0x0025AA);
    const uint64_t tails = g_native_counters.direct_tails;
    call(0x0025AA);
    EXPECT_EQ(g_cpu.d[0], c.code);
    EXPECT_EQ(calls(0xFFFCE0), 2 * c.vector_calls);
    EXPECT_EQ(g_native_counters.direct_tails - tails, c.slot_tails);
    EXPECT_EQ(g_cpu.sr & 0x0700, c.code == 0 ? 0x0100 : 0x0700);
  }
  static uint32_t d0_at_window;
  set16(0xEC34, 0), set16(0xEC44, 0);
  for (uint32_t pending : {1u, 0u}) {
    std::fill(std::begin(g_yields), std::end(g_yields), 0u);
    d0_at_window = 0xFFFFFFFF;
    g_on_yield = [](uint32_t reason) {
      if (reason == 5) d0_at_window = g_cpu.d[0];
    };
    g_cpu.sr = 0x2700;
    g_sched.fiber_active = 1, g_sched.vblank_pending = pending;
    call(0x0025AA);
    g_sched.fiber_active = 0, g_sched.vblank_pending = 0;
    EXPECT_EQ(g_yields[5], pending);
    EXPECT_EQ(d0_at_window, pending ? 4u : 0xFFFFFFFFu);  // state 1 shifted, before MOVEQ #0,D0
    EXPECT_EQ(g_cpu.d[0], 0u);
  }
}

// State 2: the round and line words sit in the long at $FFC374 only while its vectors run, the pending count joins
// the total, and the quotient decides between state 3 (a zero one) and the tail call that enters state 1.
TEST_F(GameAbRegionA, StateTwoCountsAndRestoresItsLong) {
  struct Case {
    uint16_t dividend, state, ec3a;
  } cases[] = {{1, 3, 0}, {10, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dividend);
    fill(0xFF8E00, 0xFF8F00, 0);
    set16(0xEC4C, c.dividend), set16(0xEC4E, 2), set16(0xEC40, 5), set16(0xEC3A, 9);
    set16(0xEC62, 3), set16(0xEC64, 4), set16(0xEC66, 0), set16(0xEC3C, 0x33), set16(0xEC32, 0x44);
    set16(0xC370, 7), set16(0xC372, 7), put(0xFFC374, {0x1111, 0x2222});
    g_work_ram[0xFF8E] = 0xFF, g_work_ram[0xFF8A] = 0;
    set16(0xECC4, 0), set16(0xF0CA, 0);
    both(0x00274E);
    EXPECT_EQ(ram16(0xEC40), 4);
    EXPECT_EQ(ram16(0xEC62), 7);
    EXPECT_EQ(ram16(0xEC64), 0);
    EXPECT_EQ(ram16(0xEC66), 1);
    EXPECT_EQ(ram16(0xC370), 8);
    EXPECT_EQ(ram16(0xC372), 0);
    EXPECT_EQ(game_ram32(0xFFC374), 0x11112222u);
    EXPECT_EQ(g_work_ram[0xFF8E], 0xFD);
    EXPECT_EQ(ram16(0xEC80), c.dividend / 2);
    EXPECT_EQ(ram16(0xEC30), c.state);
    EXPECT_EQ(ram16(0xEC3A), c.ec3a);
    EXPECT_EQ(calls(0xFFFB5A), 1);
    EXPECT_EQ(calls(0xFFFB4E), 1);
  }
}

// State 3 builds its message: the header, the two address bytes, then eight bytes of the ROM pattern at $004E8E
// while nothing goes out, else from $FFF960 + the word $FFEC48, which then moves on by the word $FFEC32.
TEST_F(GameAbRegionA, StateThreeBuildsTheMessageFromItsSource) {
  for (uint16_t busy : {0, 1}) {
    SCOPED_TRACE(busy);
    set16(0xEC70, busy), set16(0xEC48, 0x10), set16(0xEC4A, 0x40), set16(0xEC32, 8);
    put(0xFFEC42, {0x0000, 0xFFFF});
    g_work_ram[0xEC3D] = 0x21, g_work_ram[0xEC81] = 0x43;
    for (int k = 0; k < 0x20; ++k) g_work_ram[0xF960 + k] = uint8_t(0xA0 + k);
    both(0x002826);
    EXPECT_EQ(ram16(0xEC94), 0x0200);
    EXPECT_EQ(g_work_ram[0xEC96], 0x21);
    EXPECT_EQ(g_work_ram[0xEC97], 0x43);
    const uint8_t* source = busy ? &g_work_ram[0xF970] : &rom_[0x4E8E];
    EXPECT_EQ(std::memcmp(&g_work_ram[0xEC98], source, 8), 0);
    EXPECT_EQ(ram16(0xEC72), 15);  // ten bytes after the header word, closed by $005C2C
    EXPECT_EQ(ram16(0xEC48), 0x18);
    EXPECT_EQ(ram16(0xEC4A), 0x38);
    EXPECT_EQ(game_ram32(0xFFEC42), 0x00010000u);
    EXPECT_EQ(ram16(0xEC7C), 1);
    EXPECT_EQ(ram16(0xEC7E), 900);
    EXPECT_EQ(ram16(0xEC30), 4);
  }
}

// State 4: nothing while a message goes out; with no record the count runs down, and at zero the message is
// sent again (counters, the count back to 900, state 3, or state 1 through $00270E when $FFEC68 is non-zero).
TEST_F(GameAbRegionA, StateFourWaitsThenSendsAgain) {
  struct Case {
    uint16_t ec70, ec7e, ec68;
    uint16_t left, state, ec78;
  } cases[] = {{1, 5, 0, 5, 4, 0}, {0, 5, 0, 4, 4, 0}, {0, 1, 0, 900, 3, 1}, {0, 1, 6, 900, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ec70 << " " << c.ec7e << " " << c.ec68);
    set16(0xEC70, c.ec70), set16(0xEC7E, c.ec7e), set16(0xEC68, c.ec68), set16(0xEC74, 0x100);
    set16(0xEC30, 4), set16(0xEC78, 0), set16(0xEC38, 0), set16(0xEC62, 2), set16(0xEC64, 2), set16(0xEC3A, 0);
    set16(0xECC4, 0), set16(0xF0CA, 0);
    both(0x0028F2);
    EXPECT_EQ(ram16(0xEC7E), c.left);
    EXPECT_EQ(ram16(0xEC30), c.state);
    EXPECT_EQ(ram16(0xEC78), c.ec78);
    EXPECT_EQ(ram16(0xEC38), c.ec78);
    EXPECT_EQ(ram16(0xEC74), 0x100 + (c.ec78 ? c.ec68 : 0));
    EXPECT_EQ(ram16(0xEC62), c.ec78 ? 0 : 2);
    EXPECT_EQ(ram16(0xEC3A), c.ec78);
    if (c.state == 1) {
      EXPECT_EQ(ram16(0xEC7A), c.ec68);
    }
  }
}

// The VDP set-up of the main loop: registers 0-18 from ROM $003300 in order (kept from $FFFF70 on), the CRAM
// address, 64 words of D1, then its JMP (A6) into the code at $0004E8.
TEST_F(GameAbRegionA, VdpSetUpRegistersThenColours) {
  g_cpu.d[1] = 0x0ABC;
  both(0x0004E2);
  const uint32_t from = g_vdp_side.seq_end;
  g_cpu.sr = 0x2700;
  call(0x0004E2);
  std::vector<VdpEvent> events;
  for (uint32_t q = from; q != g_vdp_side.seq_end; ++q) events.push_back(g_vdp_side.events[q & (kVdpEventRingSize - 1)]);
  ASSERT_EQ(events.size(), 19u + 1 + 64);
  for (int r = 0; r < 19; ++r) {
    EXPECT_EQ(events[r].kind, kVdpEventRegister) << r;
    EXPECT_EQ(events[r].code, r);
    EXPECT_EQ(events[r].value, rom_[0x3300 + r]) << r;
    EXPECT_EQ(g_work_ram[0xFF70 + r], rom_[0x3300 + r]) << r;
  }
  EXPECT_EQ(events[19].kind, kVdpEventAddress);
  EXPECT_EQ(events[19].addr, 0);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(events[20 + k].kind, kVdpEventData);
    EXPECT_EQ(events[20 + k].value, 0x0ABC);
    EXPECT_EQ(g_machine.vdp.cram[k], 0x0ABC & 0x0EEE);
  }
  EXPECT_EQ(g_cpu.sr & 0x0700, 0x0300);  // the code at $0004E8 ran
}

// The first vector sequence hands A5 on in A0 to the vector its JMP goes through.
TEST_F(GameAbRegionA, VectorSequenceEndsThroughSlotZeroWithTheData) {
  log_vector(0xFFFA70, 0x0100, true);  // A0
  g_cpu.a[5] = 0xFF1234;
  both(0x0024A2);
  EXPECT_EQ(game_ram32(0xFF9700), 0xFF1234u);
  for (uint32_t slot : {0xFFFD04u, 0xFFFD1Cu, 0xFFFC98u, 0xFFFA70u}) EXPECT_EQ(calls(slot), 1) << std::hex << slot;
}

// $021D0E turns a VRAM address into the VRAM-write command, D1 kept.
TEST_F(GameAbRegionA, GraphicsVramWriteCommands) {
  struct Case {
    uint16_t address;
    uint32_t command;
  } cases[] = {{0xCBA4, 0x4BA40003}, {0x0000, 0x40000000}, {0xFFFF, 0x7FFF0003}, {0x4001, 0x40010001}};
  for (const Case& c : cases) {
    g_cpu.d[0] = 0x12340000u | c.address, g_cpu.d[1] = 0xD1D1D1D1;
    both(0x021D0E);
    EXPECT_EQ(g_cpu.d[0], c.command) << std::hex << c.address;
    EXPECT_EQ(g_cpu.d[1], 0xD1D1D1D1u);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
}

// The direct writers: the command for their VRAM address, then (three blanks and) the bracketed pair of two
// work-RAM words, each shown as $650 + the word.
TEST_F(GameAbRegionA, GraphicsDirectWritersPutTheirPair) {
  struct Case {
    uint32_t entry, words;
    uint16_t vram;
    int blanks;
  } cases[] = {{0x021FDA, 0xCF1C, 0xCBA4, 0}, {0x022036, 0xC71C, 0xCB20, 3}, {0x022168, 0xCF1C, 0xCCA0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    set16(0xCF1C, 1), set16(0xCF1E, 2), set16(0xC71C, 5), set16(0xC71E, 6);
    set16(c.words, 3), set16(c.words + 2, 7);
    std::vector<uint16_t> expected(c.blanks, 0);
    expected.insert(expected.end(), {0x0610, 0x0653, 0x0611, 0x0657, 0x0612});
    EXPECT_EQ(both(c.entry), expected);
    EXPECT_EQ(g_machine.vdp.access_code, 1);
    EXPECT_EQ(g_machine.vdp.access_addr, uint16_t(c.vram + 2 * expected.size()));
  }
}

// $021DDE blanks the display through register 1 and calls vector 47 with D0-D2 = 4, $F7E0, 0 when the colour
// buffers differ and on the call after; $021DCA runs its two subroutines on one call in four.
TEST_F(GameAbRegionA, GraphicsBlankAndColourCompare) {
  log_vector(0xFFFB8A, 0x0007);
  g_work_ram[0xFF71] = 0x74;
  set16(0xFFC0, 0);  // the module update returns at once
  set16(0xE016, 0);
  fill(0xFFF7E0, 0xFFF8E0, 0x22);
  struct Step {
    bool differ;
    uint16_t calls;
  } steps[] = {{false, 0}, {true, 1}, {false, 2}, {false, 2}, {true, 3}, {true, 4}, {false, 5}, {false, 5}};
  for (const Step& s : steps) {
    g_work_ram[0xF8DF] = s.differ ? 0x23 : 0x22;
    g_cpu.a[6] = 0xC00004;
    both(0x021DDE);
    EXPECT_EQ(calls(0xFFFB8A), s.calls);
    EXPECT_EQ(g_machine.vdp.regs[1], 0x34);
  }
  EXPECT_EQ(logged_words(kLog), (std::vector<uint16_t>{4, 0xF7E0, 0, 0}));
  EXPECT_EQ(calls(0xFFFB90), 8);

  set16(0xE03C, 0);
  for (int k = 0; k < 4; ++k) {
    g_cpu.a[6] = 0xC00004;
    call(0x021DCA);
  }
  EXPECT_EQ(calls(0xFFFBA8), 2);
  EXPECT_EQ(ram16(0xE03C), 0);
}

// The module update: nothing unless the mode word is 28; else the request bits in their order (the ROM tables
// handed to vector 88 show which routine ran), bits 4/6 and 4/6/7 kept, the phase counter stepped, and register 1
// written with the display on.
TEST_F(GameAbRegionA, GraphicsUpdateRunsTheRequestBitsInOrder) {
  log_vector(0xFFFC80, 0x0200, true);  // A1
  g_work_ram[0xFF71] = 0x34;
  g_work_ram[0xC718] = 0xFF, g_work_ram[0xCF18] = 0xFF;
  set16(0xC710, 0), set16(0xCF10, 0), set16(0xBE20, 16), set16(0xE034, 0x7FF3);
  set16(0xC71C, 1), set16(0xC71E, 2), set16(0xCF1C, 3), set16(0xCF1E, 4);
  g_cpu.a[6] = 0xC00004;
  set16(0xFFC0, 27);
  EXPECT_TRUE(both(0x021E34).empty());
  EXPECT_EQ(g_work_ram[0xC718], 0xFF);
  EXPECT_EQ(ram16(0xE034), 0x7FF3);
  EXPECT_EQ(calls(0xFFFC80), 0);

  set16(0xFFC0, 28);
  const std::vector<uint16_t> pair1 = {0x0610, 0x0651, 0x0611, 0x0652, 0x0612};
  const std::vector<uint16_t> pair3 = {0x0610, 0x0653, 0x0611, 0x0654, 0x0612};
  std::vector<uint16_t> words = {0, 0, 0};
  words.insert(words.end(), pair1.begin(), pair1.end());
  words.insert(words.end(), {0, 0, 0});
  words.insert(words.end(), pair3.begin(), pair3.end());
  words.insert(words.end(), pair3.begin(), pair3.end());
  EXPECT_EQ(both(0x021E34), words);
  EXPECT_EQ(logged_longs(), (std::vector<uint32_t>{0x02A2B8, 0x02A28C, 0x02A2AE, 0x02A29C, 0x022778, 0x022784,
                                                   0x02A61A, 0x022790, 0x02A2B8, 0x02A294, 0x02A2AE, 0x02A2A4,
                                                   0x022778, 0x022784, 0x02A61A, 0x0227A0}));
  EXPECT_EQ(g_work_ram[0xC718], 0xD0);
  EXPECT_EQ(g_work_ram[0xCF18], 0xD0);
  EXPECT_EQ(g_machine.vdp.regs[1], 0x74);
  EXPECT_EQ(ram16(0xE034), 4);

  // Again: only the kept bits, and the counter goes on 8, 12, 0; $FFBE20 other than 16 keeps $022790.
  set16(0x96FE, kLog - 8);
  EXPECT_EQ(both(0x021E34), pair3);
  EXPECT_EQ(logged_longs(), (std::vector<uint32_t>{0x022784, 0x02A61A, 0x022784, 0x02A61A}));
  EXPECT_EQ(ram16(0xE034), 8);
  g_work_ram[0xC718] = 0, g_work_ram[0xCF18] = 0x20, set16(0xBE20, 15), set16(0x96FE, kLog - 8);
  both(0x021E34);
  EXPECT_EQ(logged_longs(), std::vector<uint32_t>{0x022790});
  EXPECT_EQ(ram16(0xE034), 12);
  both(0x021E34);
  EXPECT_EQ(ram16(0xE034), 0);
}

// With the word $FFBE20 below 8 the update first writes the two scroll values six times each to VSRAM, 4 bytes
// apart from 4 and from $34, and leaves the auto-increment at 2.
TEST_F(GameAbRegionA, GraphicsUpdateWritesTheScrollColumns) {
  set16(0xFFC0, 28), set16(0xBE20, 0xFFF0);
  g_work_ram[0xC718] = 0, g_work_ram[0xCF18] = 0;
  set16(0xC730, 0x0123), set16(0xCF30, 0x0234);
  g_cpu.a[6] = 0xC00004;
  EXPECT_EQ(both(0x021E34), (std::vector<uint16_t>{0x123, 0x123, 0x123, 0x123, 0x123, 0x123, 0x234, 0x234, 0x234,
                                                    0x234, 0x234, 0x234}));
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(g_machine.vdp.vsram[2 + 2 * k], 0x123) << k;
    EXPECT_EQ(g_machine.vdp.vsram[26 + 2 * k], 0x234) << k;
  }
  EXPECT_EQ(g_machine.vdp.vsram[0], 0);
  EXPECT_EQ(g_machine.vdp.regs[15], 2);
  EXPECT_EQ(g_machine.vdp.regs[11], 0x0C);
}

// The module's entry as a handler: three vectors around the slot that bits 2-3 of $FFFF96 choose, $FFFF96
// cleared, every register restored and the RTE's unwind; slot 2 blanks the display (the update, run in mode 28
// only, turns it on again), slot 3 goes straight to the update.
TEST_F(GameAbRegionA, GraphicsEntryPicksItsSlotByTheFrameWord) {
  struct Case {
    uint16_t ff96, mode;
    uint8_t reg1;
    uint16_t blanks;
  } cases[] = {{0x0003, 28, 0x00, 0}, {0x0008, 0, 0x34, 1}, {0xFFFC, 28, 0x74, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ff96);
    fill(0xFF8E00, 0xFF8F00, 0);
    g_machine.vdp.regs[1] = 0;
    g_work_ram[0xFF71] = 0x74, set16(0xFFC0, c.mode), set16(0xBE20, 8);
    g_work_ram[0xC718] = 0, g_work_ram[0xCF18] = 0;
    set16(0xFF96, c.ff96);
    g_cpu.d[3] = 0x1234, g_cpu.a[6] = 0xA6A6A6A6;
    call(0x021D88);
    EXPECT_EQ(*m68k_current_unwind(), 1);
    *m68k_current_unwind() = 0;
    EXPECT_EQ(ram16(0xFF96), 0);
    EXPECT_EQ(g_cpu.d[3], 0x1234u);
    EXPECT_EQ(g_cpu.a[6], 0xA6A6A6A6u);
    EXPECT_EQ(calls(0xFFFCF8) + calls(0xFFFCFE) + calls(0xFFFCF2), 3);
    EXPECT_EQ(calls(0xFFFC08), c.blanks);
    EXPECT_EQ(g_machine.vdp.regs[1], c.reg1);
  }
}

}  // namespace
