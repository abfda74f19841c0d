// The routines of the 32-byte record table at $FFC170 and the cursor block at $FFFFB0: record pointers, the
// free-all loop, the row writers, the frame of eight pieces, the count towards a limit, the row loop and the
// value cursor. Every RAM vector leads to a stub that logs its number with D0-D2; each case runs translated and
// interpreted and both must leave the same state, and the tail calls the routines leave are checked in a frame.
#include <cstring>
#include <vector>

#include "recomp/game_ab/game_ab_vector_log.h"

namespace {

using namespace game_ab_log;

constexpr uint32_t kAnswers = 0x8C00; // vector 42 answers D0 from the words at ($8DFC)
constexpr uint32_t kAnswerPtr = 0x8DFC;
constexpr uint32_t kRecords = 0xC170;

class GameAbRecords : public GameAbVectorLog {
 protected:
  void SetUp() override {
    GameAbVectorLog::SetUp();
    // Vector 42: MOVE.L A1,-(SP); MOVEA.W (answers).W,A1; MOVE.W (A1)+,D0; MOVE.W A1,(answers).W;
    // MOVEA.L (SP)+,A1; JMP to its logging stub
    const uint32_t log42 = 0xFF0000 | (kStubs + 32 * 42);
    put(kAnswers, {0x2F09, 0x3278, uint16_t(kAnswerPtr), 0x3019, 0x31C9, uint16_t(kAnswerPtr), 0x225F, 0x4EF9,
                   uint16_t(log42 >> 16), uint16_t(log42)});
    game_ram_jmp(0xFFFB6C, 0xFF0000 | kAnswers);
    g_cpu.a[6] = 0xC00004;
  }
  // A record at index k: rows, words per row, first VDP value, first data word.
  static uint32_t record(uint32_t k, uint16_t rows, uint16_t words, uint16_t vdp, uint16_t data) {
    const uint32_t r = kRecords + 32 * k;
    std::memset(g_work_ram + r, 0, 32);
    set16(r, uint16_t(0x40 + k));
    set16(r + 6, rows), set16(r + 8, words), set16(r + 10, vdp), set16(r + 18, data);
    g_cpu.a[2] = 0xFF0000 | r;
    return r;
  }
  uint16_t rom16(uint32_t a) const { return uint16_t(rom_[a] << 8 | rom_[a + 1]); }
};

// Index to record: A2 = $FFC170 + 32 x D1.w with D1 kept; A5 = $FFC070 + 16 x D1.w with the product in D1.
TEST_F(GameAbRecords, RecordPointersFromAnIndex) {
  for (uint32_t d1 : {0u, 5u, 11u, 0xABCD0003u}) {
    g_cpu.d[1] = d1;
    both(0x003C9E);
    EXPECT_EQ(g_cpu.a[2], 0xFFFFC170u + 32 * (d1 & 0xFFFF)) << d1;
    EXPECT_EQ(g_cpu.d[1], d1);
    g_cpu.d[1] = d1;
    both(0x003CAA);
    EXPECT_EQ(g_cpu.d[1], 16 * (d1 & 0xFFFF)) << d1;
    EXPECT_EQ(g_cpu.a[5], 0xFFFFC070u + 16 * (d1 & 0xFFFF)) << d1;
  }
}

// Each pass of the free-all loop reads the record's word 0 and then writes 0 to it; nothing else is touched.
TEST_F(GameAbRecords, FreeAllClearsWordZeroOfEachRecordReadThenWrite) {
  for (uint32_t k = 0; k < 12; ++k) record(k, 2, 3, 0x100, 0x55);
  set16(kRecords + 32 * 12, 0x7777);  // past the table
  std::vector<uint8_t> expect(g_work_ram, g_work_ram + 0x10000);
  for (uint32_t k = 0; k < 12; ++k) expect[kRecords + 32 * k] = expect[kRecords + 32 * k + 1] = 0;
  both(0x003CD4);
  const uint32_t from = g_bus_ring.write_index;
  EXPECT_EQ(call(0x003CD4), 16u + 12 * (12 + 8 + 10) + 16);  // set-up fused; CLR.W on memory 12
  for (uint32_t a = 0; a < 0x10000; ++a)
    if (a < 0xFD00 || a >= 0xFE00) {
      ASSERT_EQ(g_work_ram[a], expect[a]) << std::hex << a;
    }
  std::vector<std::pair<uint32_t, uint8_t>> seen;
  for (uint32_t n = from; n != g_bus_ring.write_index; ++n) {
    const BusRingEntry& e = g_bus_ring.entries[n & 63];
    if (e.address >= 0xFFC170 && e.address < 0xFFC170 + 12 * 32) seen.push_back({e.address, e.kind});
  }
  ASSERT_EQ(seen.size(), 24u);
  for (uint32_t k = 0; k < 12; ++k) {
    EXPECT_EQ(seen[2 * k].first, 0xFFC170 + 32 * k);
    EXPECT_EQ(seen[2 * k].second, 1);  // R16
    EXPECT_EQ(seen[2 * k + 1].first, 0xFFC170 + 32 * k);
    EXPECT_EQ(seen[2 * k + 1].second, 4);  // W16
  }
}

// Vector 20, then vector 3 with A0 = $003CE8 and A4 = $FFC070 is left pending in the caller's frame: whatever
// vector 3 leads to when that frame's loop runs it is what runs.
TEST_F(GameAbRecords, VectorPairHandsItsRegistersToTheSecondVector) {
  set16(0xFFE4, 0x0123);
  g_cpu.d[0] = 0x1111, g_cpu.d[1] = 7, g_cpu.d[2] = 0x2222;
  both(0x003CB8);
  EXPECT_EQ(log(), (std::vector<Call>{{20, 0x1111, 7, 0x2222}, {3, 0x0123, 14, 0x23}}));
  EXPECT_EQ(g_cpu.a[0], 0x003CE8u);
  EXPECT_EQ(g_cpu.a[4], 0xFFFFC070u);
  EXPECT_EQ(g_cpu.d[0], 0x0123u);
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);

  clear_log();
  g_cpu.d[1] = 7;
  const uint32_t sp = g_cpu.a[7];
  DispatchFrame frame;
  dispatch_frame_open(&frame);
  rc::push_return(0x000100);
  dispatch_find(0x003CB8)->routine();
  EXPECT_EQ(frame.pending, 1);
  EXPECT_EQ(frame.target & 0xFFFFFF, 0xFFFA82u);
  EXPECT_EQ(frame.routine, nullptr);
  EXPECT_EQ(vectors(), (std::vector<int>{20}));
  game_ram_jmp(0xFFFA82, 0xFF0000 | (kStubs + 32 * 7));  // vector 3 now leads to vector 7's stub
  dispatch_run_tail_calls(&frame);
  dispatch_frame_close(&frame);
  EXPECT_EQ(vectors(), (std::vector<int>{20, 7}));
  g_cpu.a[7] = sp;
}

// The two row writers: vector 93 before each row with the row's VDP value ($80 apart), then the row's words:
// a running value from +18, or the cell word $FFFFE4. Vector 31 once either way.
TEST_F(GameAbRecords, RowWritersCallVector93PerRowThenWriteTheWords) {
  struct Case {
    uint16_t rows, words;
  } cases[] = {{0, 3}, {1, 0}, {1, 4}, {3, 2}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows of " << c.words);
    std::vector<Call> calls{{31, 0, 0, 0}};
    std::vector<uint16_t> running, cells;
    for (uint16_t r = 0; r < c.rows; ++r) {
      calls.push_back({93, uint16_t(0x4000 + 0x80 * r), 0, 0});
      for (uint16_t w = 0; w < c.words; ++w) running.push_back(uint16_t(0x0500 + r * c.words + w)), cells.push_back(0x8123);
    }
    // rom_003DD0: registers as the record gives them at the call of vector 31
    record(2, c.rows, c.words, 0x4000, 0x0500);
    set16(0xFFE4, 0x8123);
    clear_log();
    g_cpu.a[6] = 0xC00004;
    EXPECT_EQ(both(0x003DD0), running);
    std::vector<Call> got = log();
    ASSERT_EQ(got.size(), calls.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].vector, calls[k].vector) << k;
    for (size_t k = 1; k < got.size(); ++k) EXPECT_EQ(got[k].d0, calls[k].d0) << k;

    // rom_003E0A: vector 16 first, the record freed, A6 its own, D2-D6 kept
    const uint32_t r = record(2, c.rows, c.words, 0x4000, 0x0500);
    clear_log();
    g_cpu.a[6] = 0;
    for (int d = 2; d <= 6; ++d) g_cpu.d[d] = 0x11110000u * uint32_t(d) + 0x1234;
    EXPECT_EQ(both(0x003E0A), cells);
    got = log();
    ASSERT_EQ(got.size(), calls.size() + 1);
    EXPECT_EQ(got[0].vector, 16);
    for (size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(got[k + 1].vector, calls[k].vector) << k;
    for (size_t k = 1; k < calls.size(); ++k) EXPECT_EQ(got[k + 1].d0, calls[k].d0) << k;
    EXPECT_EQ(ram16(r), 0);
    EXPECT_EQ(g_cpu.a[6], 0xC00004u);
    for (int d = 2; d <= 6; ++d) EXPECT_EQ(g_cpu.d[d], 0x11110000u * uint32_t(d) + 0x1234) << "D" << d;
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);

    // the same record again: freed, so only vector 16, nothing written, A6 and D2-D6 as they were
    clear_log();
    g_cpu.a[6] = 0x00ABCDEF;
    const CpuState before = g_cpu;
    EXPECT_TRUE(both(0x003E0A).empty());
    EXPECT_EQ(vectors(), (std::vector<int>{16}));
    EXPECT_EQ(g_cpu.a[6], 0x00ABCDEFu);
    for (int d = 2; d <= 6; ++d) EXPECT_EQ(g_cpu.d[d], before.d[d]) << "D" << d;
  }
}

// Long rows of the cell word do not read $FFFFE4 back to back, so the spin-read detector stays quiet.
TEST_F(GameAbRecords, CellWordRowsDoNotSpinRead) {
  for (uint16_t rows : {uint16_t(1), uint16_t(400)}) {
    record(0, rows, uint16_t(rows == 1 ? 600 : 1), 0, 0);
    std::fill(std::begin(g_yields), std::end(g_yields), 0u);
    g_sched.fiber_active = 1;
    g_sched.line_budget = 1 << 30;
    call(0x003E0A);
    g_sched.fiber_active = 0;
    EXPECT_EQ(g_yields[3], 0u) << rows;
    EXPECT_EQ(ram16(kRecords), 0);
  }
}

// The vector chain: nothing for a free record; else vector 41 once, then vector 42 until it answers $FFFF, with
// vector 30 after every other answer. Entered by the jump that ends $0045A8, its RTS returns to that one's caller.
TEST_F(GameAbRecords, VectorChainRunsUntilTheEndAnswer) {
  put(0x8D00, {5, 7, 0xFFFF});
  struct Case {
    bool free;
    std::vector<int> order;
  } cases[] = {{true, {16}}, {false, {16, 41, 42, 30, 42, 30, 42}}};
  for (const Case& c : cases) {
    record(4, 1, 1, 0, 0);
    if (c.free) set16(kRecords + 4 * 32, 0);
    set16(kAnswerPtr, 0x8D00);
    clear_log();
    both(0x003E56);
    EXPECT_EQ(vectors(), c.order);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
  record(4, 1, 1, 0, 0);
  set16(kAnswerPtr, 0x8D00);
  g_cpu.a[5] = 0xFF8000;
  clear_log();
  const uint64_t tails = g_native_counters.direct_tails;
  both(0x0045A8);
  EXPECT_EQ(g_native_counters.direct_tails - tails, 1u);
  EXPECT_EQ(vectors(), (std::vector<int>{17, 16, 41, 42, 30, 42, 30, 42}));
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
}

// Tail calls through RAM vectors stay pending in the caller's frame, with nothing left pushed.
TEST_F(GameAbRecords, TailCallsThroughVectorsArePendingInTheCallersFrame) {
  record(0, 1, 1, 0x2000, 0);
  const uint64_t tails = g_native_counters.direct_tails;
  DispatchFrame f = in_frame(0x003E74);
  EXPECT_EQ(f.pending, 1);
  EXPECT_EQ(f.target & 0xFFFFFF, 0xFFFB0Cu);
  EXPECT_EQ(f.routine, nullptr);
  EXPECT_EQ(pushed_left_, 4u);  // the call's return address only
  EXPECT_EQ(vectors(), (std::vector<int>{16}));

  clear_log();
  g_cpu.d[3] = 0x9999, g_cpu.d[5] = 6, g_cpu.d[6] = 0x2000;
  f = in_frame(0x003F40);
  EXPECT_EQ(f.pending, 1);
  EXPECT_EQ(f.target & 0xFFFFFF, 0xFFFB90u);
  EXPECT_EQ(f.routine, nullptr);
  EXPECT_EQ(pushed_left_, 4u);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(g_cpu.d[0] & 0xFFFF, 0x2000u);
  EXPECT_EQ(g_cpu.d[1] & 0xFFFF, 6u);
  EXPECT_EQ(g_cpu.d[2] & 0xFFFF, 0x9999u);
  EXPECT_EQ(g_cpu.d[6] & 0xFFFF, 0x2002u);
  EXPECT_EQ(g_native_counters.direct_tails, tails);  // tail calls to vectors are not counted
}

// With no frame open, the tail calls through vectors 48 and 28 stop the program naming the vector.
TEST_F(GameAbRecords, VectorTailCallsWithoutAFrameStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(g_dispatch_head, nullptr);
  EXPECT_EXIT(dispatch_find(0x003F40)->routine(), ::testing::ExitedWithCode(2),
              "recompiled tail call without dispatch frame at \\$FFFB90");
  const uint32_t r = record(3, 1, 1, 0, 0);
  set16(r + 14, 4), set16(r + 16, 5);
  EXPECT_EXIT(dispatch_find(0x003F4E)->routine(), ::testing::ExitedWithCode(2),
              "recompiled tail call without dispatch frame at \\$FFFB18");
}

// The count towards the limit: below it the step is stored and the routine returns; the step that reaches it
// is not stored and vector 28 is left pending instead. Never both.
TEST_F(GameAbRecords, CountStepsTowardsTheLimitThenHandsOver) {
  struct Case {
    uint16_t count, limit;
    bool over;
  } cases[] = {{0, 3, false}, {1, 3, false}, {2, 3, true}, {5, 3, true}, {0, 0, true}, {0, 1, true}, {0xFFFE, 0xFFFF, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " of " << c.limit);
    const uint32_t r = record(3, 1, 1, 0, 0);
    set16(r + 14, c.count), set16(r + 16, c.limit);
    const DispatchFrame f = in_frame(0x003F4E);
    EXPECT_EQ(f.pending, c.over ? 1 : 0);
    if (c.over) {
      EXPECT_EQ(f.target & 0xFFFFFF, 0xFFFB18u);
    }
    EXPECT_EQ(pushed_left_, 4u);
    EXPECT_EQ(ram16(r + 14), c.over ? c.count : c.count + 1);
    set16(r + 14, c.count);
    clear_log();
    both(0x003F4E);
    EXPECT_EQ(vectors(), c.over ? std::vector<int>{28} : std::vector<int>{});
    EXPECT_EQ(ram16(r + 14), c.over ? c.count : c.count + 1);
  }
}

// The frame path: eight pieces through $003F40, each followed by exactly one run of vector 48 before the routine
// goes on (D0 the cell reached, two apart), pieces 1, 3 and 6 repeated by the sizes less 2, vector 44 after the
// sides. The row path: vector 44 per row. Both store the VDP value reached and count their runs.
TEST_F(GameAbRecords, FramePiecesAndRowsThroughTheirVectors) {
  struct Case {
    uint16_t words, rows;
  } cases[] = {{2, 2}, {3, 3}, {5, 4}, {1, 1}, {4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.words << " x " << c.rows);
    const uint32_t r = record(1, c.rows, c.words, 0x6000, 0x0ABC);
    set16(r + 12, 1), set16(r + 22, 7);
    std::vector<Call> expect;
    uint16_t cell = 0x6000;
    auto piece = [&](uint16_t p, int n) {
      for (int k = 0; k < n; ++k) expect.push_back({48, cell, p, 0x0ABC}), cell += 2;
    };
    const int inner_w = c.words > 2 ? c.words - 2 : 0, inner_h = c.rows > 2 ? c.rows - 2 : 0;
    piece(0, 1), piece(1, inner_w), piece(2, 1), piece(3, inner_h);
    expect.push_back({44, cell, c.words, 0x0ABC});
    piece(4, 1), piece(5, 1), piece(6, inner_w), piece(7, 1);
    for (int d = 2; d <= 7; ++d) g_cpu.d[d] = 0x01010101u * uint32_t(d);
    clear_log();
    const uint64_t calls = g_native_counters.direct_calls;
    both(0x003E7C);
    EXPECT_EQ(g_native_counters.direct_calls - calls, uint64_t(5 + 2 * inner_w + inner_h));
    EXPECT_EQ(log(), expect);
    EXPECT_EQ(ram16(r + 20), cell);
    EXPECT_EQ(ram16(r + 22), 8);
    EXPECT_EQ(g_cpu.a[6], 0xC00004u);
    for (int d = 2; d <= 7; ++d) EXPECT_EQ(g_cpu.d[d], 0x01010101u * uint32_t(d)) << "D" << d;
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
  for (uint16_t rows : {uint16_t(0), uint16_t(1), uint16_t(3)}) {
    const uint32_t r = record(1, rows, 9, 0x6000, 0);
    std::vector<Call> expect;
    for (uint16_t k = 0; k < rows; ++k) expect.push_back({44, uint16_t(0x6000 + 0x80 * k), 9, 0});
    clear_log();
    both(0x003E7C);
    EXPECT_EQ(log().size(), expect.size());
    for (size_t k = 0; k < expect.size(); ++k) EXPECT_EQ(log()[k].d0, expect[k].d0) << k;
    EXPECT_EQ(ram16(r + 20), uint16_t(0x6000 + 0x80 * rows));
    EXPECT_EQ(ram16(r + 22), 1);
  }
}

// The row loop: one row goes to vector 26 at once, with no save and nothing called; more rows call vector 45
// (D0 = row's VDP value, D1 = index) and 44 (D0 = 40 x index, D1 = words) per row, skipping the first and last
// when +24 is set.
TEST_F(GameAbRecords, RowLoopCallsPerRowOrHandsOverASingleRow) {
  record(5, 1, 8, 0x1000, 0);
  for (int d = 0; d < 8; ++d) g_cpu.d[d] = 0x10101010u * uint32_t(d);
  const CpuState before = g_cpu;
  const uint32_t below = (g_cpu.a[7] & 0xFFFF) - 64;
  std::memset(g_work_ram + below, 0xA5, 60);  // under the return address: where a register save would go
  const DispatchFrame f = in_frame(0x003F6A);
  EXPECT_EQ(f.pending, 1);
  EXPECT_EQ(f.target & 0xFFFFFF, 0xFFFB0Cu);
  EXPECT_EQ(pushed_left_, 4u);
  EXPECT_EQ(std::count(g_work_ram + below, g_work_ram + below + 60, 0xA5), 60);  // no register save
  EXPECT_TRUE(log().empty());
  for (int d = 0; d < 8; ++d) EXPECT_EQ(g_cpu.d[d], before.d[d]) << "D" << d;
  both(0x003F6A);
  EXPECT_EQ(vectors(), (std::vector<int>{26}));

  for (uint16_t rows : {uint16_t(0), uint16_t(2), uint16_t(3), uint16_t(5)}) {
    for (uint16_t skip : {uint16_t(0), uint16_t(1)}) {
      SCOPED_TRACE(::testing::Message() << rows << " rows, skip " << skip);
      const uint32_t r = record(5, rows, 8, 0x1000, 0);
      set16(r + 24, skip);
      std::vector<Call> expect;
      for (uint16_t k = 0; k < rows; ++k) {
        if (skip && (k == 0 || k + 1 == rows)) continue;
        expect.push_back({45, uint16_t(0x1000 + 0x80 * k), k, 0});
        expect.push_back({44, uint16_t(40 * k), 8, 0});
      }
      for (int d = 2; d <= 7; ++d) g_cpu.d[d] = 0x01010101u * uint32_t(d);
      clear_log();
      both(0x003F6A);
      std::vector<Call> got = log();
      ASSERT_EQ(got.size(), expect.size());
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].vector, expect[k].vector) << k;
        EXPECT_EQ(got[k].d0, expect[k].d0) << k;
        EXPECT_EQ(got[k].d1, expect[k].d1) << k;
      }
      for (int d = 2; d <= 7; ++d) EXPECT_EQ(g_cpu.d[d], 0x01010101u * uint32_t(d)) << "D" << d;
      EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
    }
  }
}

// The value cursor through whole words, packed codes (4 bits, code 15 followed by a 16-bit value, others
// through the table at $0046E0 + ($0040FE)), both switches by $FFF4 and the end by $FFFF; D1-D5/A0/A1 and
// D0's upper word kept on every call.
TEST_F(GameAbRecords, ValueCursorThroughWholeWordsAndPackedCodes) {
  const uint32_t data = 0xFFB000;
  put(data, {0x1234, 0xFFF4, 0x3F12, 0x34FF, 0xFF40, 0xABCD, 0xFFF4, 0x2FFF, 0xFF00});
  const uint32_t table = 0x46E0 + rom16(0x40FE);
  struct Step {
    uint16_t value;
    uint32_t cursor;  // offset from the data, or ~0 for none
    uint16_t bits, mode;
  } steps[] = {
      {0x1234, 2, 16, 0},
      {0xFFF4, 4, 16, 1},
      {rom16(table + 2 * 3), 4, 12, 1},
      {0x1234, 6, 8, 1},            // the 16-bit value after code 15 runs across a word boundary
      {0xFFF4, 10, 16, 0},          // back to whole words at the next boundary
      {0xABCD, 12, 16, 0},
      {0xFFF4, 14, 16, 1},
      {rom16(table + 2 * 2), 14, 12, 1},
      {0xFFFF, ~0u, 8, 1},          // the end: no data
      {0xFFFF, ~0u, 8, 1},          // and nothing more
  };
  set16(0xFFB6, 9), set16(0xFFB4, 3);
  g_cpu.a[3] = data;
  both(0x003FD2);
  EXPECT_EQ(call(0x003FD2), 3 * 16u + 16);  // three stores of 16, RTS
  EXPECT_EQ(game_ram32(0xFFB0), data);
  EXPECT_EQ(ram16(0xFFB4), 16);
  EXPECT_EQ(ram16(0xFFB6), 0);
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n++);
    const uint32_t kept[7] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x00FF8000, 0x00FF9000};
    for (int d = 1; d <= 5; ++d) g_cpu.d[d] = kept[d - 1];
    g_cpu.a[0] = kept[5], g_cpu.a[1] = kept[6];
    g_cpu.d[0] = 0xABCD0000;
    const bool none = game_ram32(0xFFB0) == 0;
    const std::vector<uint8_t> block(g_work_ram + 0xFFB0, g_work_ram + 0xFFB8);
    both(0x003FE2);
    EXPECT_EQ(g_cpu.d[0], 0xABCD0000u | s.value);
    for (int d = 1; d <= 5; ++d) EXPECT_EQ(g_cpu.d[d], kept[d - 1]) << "D" << d;
    EXPECT_EQ(g_cpu.a[0], kept[5]);
    EXPECT_EQ(g_cpu.a[1], kept[6]);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
    EXPECT_EQ(game_ram32(0xFFB0), s.cursor == ~0u ? 0u : data + s.cursor);
    EXPECT_EQ(ram16(0xFFB4), s.bits);
    EXPECT_EQ(ram16(0xFFB6), s.mode);
    if (none) {
      EXPECT_EQ(std::memcmp(block.data(), g_work_ram + 0xFFB0, 8), 0);
    }
  }
}

}  // namespace
