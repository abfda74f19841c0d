// The stream routines of region B: the run unpacker $00393E, whose byte sources $003A8E/$003A92 have no
// translated form and run through the floor once per byte, and the band converter $003A96 with its tile and
// cell writers $003B48, $003B9C and $003BAE. RAM vectors lead to stubs that log which vector ran with D0 and D1.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/exec/floor.h"
#include "diag/diag.h"
#include "recomp/game_ab/game_ab_fixture.h"

namespace {

constexpr uint32_t kStubs = 0x8E00;    // one logging stub per vector, 32 bytes each
constexpr uint32_t kLogEnd = 0x8FFE;   // word: where the next log entry goes
constexpr uint32_t kLog = 0x9000;      // entries of three words: vector, D0.w, D1.w
constexpr uint32_t kRaise = 0x8C00;    // RAM code the patched $003A92 jumps to
constexpr uint32_t kStream = 0x6000;
constexpr uint32_t kBuffer = 0x4000;

void put_bytes(uint32_t at, const std::vector<uint8_t>& bytes) { std::memcpy(&g_work_ram[at], bytes.data(), bytes.size()); }

using Entry = std::tuple<uint16_t, uint16_t, uint16_t>;  // vector slot's low word, D0.w, D1.w

class GameAbStreams : public GameAb {
 protected:
  void SetUp() override {
    GameAb::SetUp();
    const uint32_t slots[] = {0xFFFA94, 0xFFFA9A, 0xFFFAA0, 0xFFFAA6, 0xFFFC98, 0xFFFC9E};
    for (uint32_t k = 0; k < std::size(slots); ++k) {
      // MOVE.L A6,-(SP); MOVEA.W (end).W,A6; MOVE.W #slot,(A6)+; MOVE.W D0,(A6)+; MOVE.W D1,(A6)+;
      // MOVE.W A6,(end).W; MOVEA.L (SP)+,A6; RTS
      const uint32_t stub = kStubs + 0x20 * k;
      put(stub, {0x2F0E, 0x3C78, uint16_t(kLogEnd), 0x3CFC, uint16_t(slots[k]), 0x3CC0, 0x3CC1, 0x31CE,
                 uint16_t(kLogEnd), 0x2C5F, 0x4E75});
      game_ram_jmp(slots[k], 0xFF0000 | stub);
    }
    set16(kLogEnd, kLog);
  }
  static std::vector<Entry> log() {
    std::vector<Entry> out;
    for (uint32_t a = kLog; a < ram16(kLogEnd); a += 6) out.emplace_back(ram16(a), ram16(a + 2), ram16(a + 4));
    return out;
  }
  // $003A92 patched to JMP ($8C00).W: code there moves A7 by `rise`, puts the return address $003A64 on top and
  // returns, so the floor accepts the capsule with A7 where the code left it.
  void patch_fill_source(int16_t rise) {
    g_rom_area[0x3A92] = 0x4E, g_rom_area[0x3A93] = 0xF8, g_rom_area[0x3A94] = 0x8C, g_rom_area[0x3A95] = 0x00;
    put(kRaise, {0x4FEF, uint16_t(rise), 0x2EBC, 0x0000, 0x3A64, 0x4E75});  // LEA rise(A7),A7; MOVE.L #,(A7); RTS
  }
  // One block of one fill run (ctrl $09: two bytes wide) at $FF7000, one row.
  static void one_fill_block() {
    set16(0xE62A, 0), set16(0xE62C, 0);
    put_bytes(kStream, {0xEE, 0x00, 0x10, 0x70, 0x00, 0x09});
    g_cpu.a[5] = 0xFF0000 | kStream;
  }
};

// Two blocks: copied, filled and copied runs side by side over two rows, then one filled block; the start and
// end offsets of both to the table at $FFEB30; every vector with its arguments in order; every register but
// D0, D1 and A0 kept.
TEST_F(GameAbStreams, UnpackerWritesTheRunsOfEveryBlock) {
  set16(0xE62A, 1), set16(0xE62C, 1);
  put_bytes(kStream, {0xAA, 0x02, 0x10, 0x70, 0x00,                    // fill, runs - 1, pitch, destination
                      0x02, 0x11, 0x12, 0x13, 0x21, 0x22, 0x23,        // copy, three wide
                      0x09,                                            // fill, two wide
                      0x70, 0x31, 0x41,                                // copy, one wide (bits 4-7 not used)
                      0x55, 0x00, 0x04, 0x71, 0x00, 0xFB});            // fill, four wide, pitch 4
  std::memset(&g_work_ram[0x7000], 0xCC, 0x200);
  g_cpu.a[5] = 0xFF0000 | kStream;
  for (int r = 2; r < 8; ++r) g_cpu.d[r] = 0x01010101u * uint32_t(r);
  for (int r : {1, 2, 3, 4, 6}) g_cpu.a[r] = 0xFF1000u + uint32_t(r);
  const CpuState before = g_cpu;
  const uint64_t misses = floor_miss_info().miss_count;
  EXPECT_TRUE(both(0x00393E).empty());
  EXPECT_EQ(floor_miss_info().miss_count - misses, 20u);  // one capsule per byte, translated run only

  const std::vector<uint8_t> row0{0x11, 0x12, 0x13, 0xAA, 0xAA, 0x31, 0xCC}, row1{0x21, 0x22, 0x23, 0xAA, 0xAA, 0x41, 0xCC};
  EXPECT_EQ(std::vector<uint8_t>(g_work_ram + 0x7000, g_work_ram + 0x7007), row0);
  EXPECT_EQ(std::vector<uint8_t>(g_work_ram + 0x7010, g_work_ram + 0x7017), row1);
  EXPECT_EQ(std::vector<uint8_t>(g_work_ram + 0x7100, g_work_ram + 0x7109),
            (std::vector<uint8_t>{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xCC}));
  const uint16_t offsets[] = {0x7000, 0x7020, 0x7100, 0x7108};  // start and end of each block
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ram16(0xEB30 + 2 * k), offsets[k]) << k;
  EXPECT_EQ(g_cpu.a[0], 0xFF0000u + kStream + 22);

  const std::vector<Entry> want{
      {0xFA94, 0x6000, 1}, {0xFAA0, 0, 1},
      {0xFA9A, 2, 1}, {0xFAA0, 1, 0x10}, {0xFAA0, 2, 0xAA}, {0xFA9A, 0x7000, 0x7020},
      {0xFAA6, 0x02, 3}, {0xFAA0, 3, 3},
      {0xFAA6, 0x09, 2}, {0xFAA6, 0xAA, 2}, {0xFAA0, 3, 2},  // a fill run hands its byte on too
      {0xFAA6, 0x70, 1}, {0xFAA0, 3, 1},
      {0xFA9A, 0, 0xFFFF}, {0xFAA0, 1, 4}, {0xFAA0, 2, 0x55}, {0xFA9A, 0x7100, 0x7108},
      {0xFAA6, 0xFB, 4}, {0xFAA6, 0x55, 4}, {0xFAA0, 3, 4}};
  EXPECT_EQ(log(), want);
  for (int r = 2; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], before.d[r]) << "D" << r;
  for (int r : {1, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(g_cpu.a[r], before.a[r]) << "A" << r;
}

// Bit 3 of the control byte alone picks the byte source, and the pick holds for every byte of the run: three
// rows of a run are all fill bytes or all stream bytes. The floor records both sources and blacklists neither.
TEST_F(GameAbStreams, ControlBitThreeChoosesTheByteSourceForTheWholeRun) {
  EXPECT_EQ(dispatch_find(0x003A8E), nullptr);
  EXPECT_EQ(dispatch_find(0x003A92), nullptr);
  for (uint8_t ctrl : {0x00, 0x08, 0x07, 0x0F, 0xF7, 0xF8}) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(ctrl));
    SetUp();
    const bool fill = ctrl & 8;
    const uint32_t width = (ctrl & 7) + 1u;
    set16(0xE62A, 0), set16(0xE62C, 2);
    std::vector<uint8_t> stream{0xEE, 0x00, 0x08, 0x70, 0x00, ctrl};
    for (uint8_t i = 0; i < 24; ++i) stream.push_back(0x80 + i);
    put_bytes(kStream, stream);
    std::memset(&g_work_ram[0x7000], 0xCC, 0x20);
    g_cpu.a[5] = 0xFF0000 | kStream;
    const uint64_t misses = floor_miss_info().miss_count;
    both(0x00393E);
    for (uint32_t row = 0; row < 3; ++row)
      for (uint32_t x = 0; x < 8; ++x) {
        const uint8_t want = x >= width ? 0xCC : fill ? 0xEE : uint8_t(0x80 + row * width + x);
        EXPECT_EQ(g_work_ram[0x7000 + 8 * row + x], want) << "row " << row << " byte " << x;
      }
    EXPECT_EQ(g_cpu.a[0], 0xFF0000u + kStream + 6 + (fill ? 0 : 3 * width));
    EXPECT_EQ(floor_miss_info().miss_count - misses, 3 * width);
    EXPECT_EQ(floor_miss_info().last_miss, fill ? 0x003A92u : 0x003A8Eu);
  }
  for (uint32_t source : {0x003A8Eu, 0x003A92u}) {
    EXPECT_GE(evidence_set_find(kEvidenceFloorCoverage, source), 0) << std::hex << source;
    EXPECT_FALSE(floor_is_blacklisted(source)) << std::hex << source;
  }
}

// The accepted capsule stops at the source's RTS with A7 on the slot: the routine pops the return address
// itself. One more byte in a run costs the JSR (16), the source's move (12) and one more DBF (10).
TEST_F(GameAbStreams, EachByteCostsOneCallOfTheFloor) {
  uint32_t cycles[2];
  for (uint8_t width : {1, 2}) {
    SetUp();
    set16(0xE62A, 0), set16(0xE62C, 0);
    put_bytes(kStream, {0xEE, 0x00, 0x08, 0x70, 0x00, uint8_t(width - 1), 0x61, 0x62});
    g_cpu.a[5] = 0xFF0000 | kStream;
    cycles[width - 1] = call(0x00393E);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
    EXPECT_EQ(*m68k_current_unwind(), 0u);
    EXPECT_EQ(g_work_ram[0x7000 + width - 1], 0x60 + width);
  }
  EXPECT_EQ(cycles[1] - cycles[0], 16u + 12 + 10);
}

// A byte source that leaves A7 8 or 12 bytes above the slot becomes an unwind count of 2 or 3: the unpacker
// returns at once, and so does a caller above it (here $003B48, which reaches the unpacker through $FFFC98),
// before any tile word; what is left of the count goes on up.
TEST_F(GameAbStreams, AStackRaisingSourceUnwindsTheUnpackerAndItsCallers) {
  struct Case {
    uint32_t entry;
    int16_t rise;
    uint32_t left, a7;
  } cases[] = {{0x00393E, 8, 1, 0xFFFDD8}, {0x003B48, 8, 0, 0xFFFDD8}, {0x003B48, 12, 1, 0xFFFDD8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.entry << " rise " << std::dec << c.rise);
    SetUp();
    patch_fill_source(c.rise);
    one_fill_block();
    if (c.entry == 0x003B48) game_ram_jmp(0xFFFC98, 0x00393E);
    const uint64_t calls = g_native_counters.direct_calls;
    const uint32_t from = g_vdp_side.seq_end;
    call(c.entry);
    EXPECT_EQ(*m68k_current_unwind(), c.left);
    EXPECT_EQ(g_cpu.a[7], c.a7);
    EXPECT_EQ(g_native_counters.direct_calls, calls);  // no call of $003B9C
    EXPECT_TRUE(data_words(from).empty());
    const std::vector<Entry> entries = log();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), (Entry{0xFAA0, 3, 2}));  // the last vector before the first byte
    EXPECT_EQ(g_work_ram[0x7000], 0);
    *m68k_current_unwind() = 0;
  }
}

// The strict stack check names the site: a RAM vector of the unpacker and of $003B48, and the dynamic JSR
// whose source left A7 four bytes below the slot (without the switch the unpacker goes on, site by site).
TEST_F(GameAbStreams, StrictStackCheckNamesTheSite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    uint32_t entry, slot;  // slot 0: the mismatch comes from the patched byte source
    const char* message;
  } cases[] = {
      {0x00393E, 0xFFFA94, "JSR stack mismatch at \\$003952 -> \\$FFFFFA94: pre=\\$00FFFDD0 slot=\\$00FFFDCC post=\\$00FFFDCE"},
      {0x003B48, 0xFFFC98, "JSR stack mismatch at \\$003B56 -> \\$FFFFFC98: pre=\\$00FFFDFC slot=\\$00FFFDF8 post=\\$00FFFDFA"},
      {0x00393E, 0, "dynamic JSR stack mismatch at \\$003A62: pre=\\$00FFFDD0 slot=\\$00FFFDCC post=\\$00FFFDC8"},
  };
  for (const Case& c : cases) {
    SetUp();
    one_fill_block();
    if (c.slot) {
      put(0x8C80, {0x548F, 0x4E75});  // ADDQ.L #2,A7; RTS
      game_ram_jmp(c.slot, 0xFF8C80);
    } else {
      patch_fill_source(-4);  // each of the run's two bytes: reported, then on with A7 at the slot
      testing::internal::CaptureStderr();
      call(c.entry);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("dynamic JSR stack mismatch at $003A62: pre=$00FFFDD0 slot=$00FFFDCC post=$00FFFDC8\n"
                         "[recomp] dynamic JSR stack mismatch at $003A62: pre=$00FFFDCC slot=$00FFFDC8 post=$00FFFDC4"),
                std::string::npos)
          << err;
      EXPECT_EQ(*m68k_current_unwind(), 0u);
      SetUp();
      one_fill_block();
      patch_fill_source(-4);
    }
    EXPECT_EXIT(
        {
          setenv("GENESIS_STRICT_JSR_STACK", "1", 1);
          call(c.entry);
          std::exit(0);
        },
        ::testing::ExitedWithCode(3), c.message);
  }
}

// The band converter: two tile rows of two tiles per band, the tiles from the stream's nybbles as words in
// stream order, each band's cells after its tiles with the name-table address stepping by $FFFFE2; every band
// but the last converted inside the loop, the last after it.
TEST_F(GameAbStreams, BandsBecomeTileWordsAndTheirCells) {
  for (uint8_t bands : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << int(bands) << " bands");
    SetUp();
    set16(0xE62A, 1), set16(0xE626, 1), set16(0xFFE2, 0x80);
    std::vector<uint8_t> stream{uint8_t(bands - 1), 0x21, 0x00, 0xC0, 0x00};
    for (uint32_t i = 0; i < 128u * bands; ++i) stream.push_back(uint8_t(i * 7 + 3));
    put_bytes(kStream, stream);
    g_cpu.a[5] = 0xFF0000 | kStream, g_cpu.a[1] = 0xFF0000 | kBuffer;
    for (int r = 2; r < 8; ++r) g_cpu.d[r] = 0x01010101u * uint32_t(r);
    const CpuState before = g_cpu;
    const std::vector<uint16_t> words = both(0x003A96);

    std::vector<uint16_t> want;
    std::vector<std::pair<uint16_t, uint16_t>> vectors;
    for (uint32_t b = 0; b < bands; ++b) {
      const uint8_t* tiles = &stream[5 + 128 * b];
      for (uint32_t i = 0; i < 128; i += 2) want.push_back(uint16_t(tiles[i] << 8 | tiles[i + 1]));
      vectors.emplace_back(0xFC98, 0x2100 + 4 * b);
      for (uint32_t row = 0; row < 2; ++row) {
        vectors.emplace_back(0xFC9E, 0xC000 + 0x80 * (2 * b + row));
        for (uint32_t x = 0; x < 2; ++x) want.push_back(uint16_t(0x2100 + 4 * b + 2 * row + x));
      }
    }
    EXPECT_EQ(words, want);
    std::vector<std::pair<uint16_t, uint16_t>> seen;
    for (const Entry& e : log()) seen.emplace_back(std::get<0>(e), std::get<1>(e));
    EXPECT_EQ(seen, vectors);
    const uint8_t* last = &stream[5 + 128 * (bands - 1)];
    for (uint32_t i = 0; i < 128; ++i) {
      ASSERT_EQ(g_work_ram[kBuffer + 2 * i], last[i] >> 4) << i;
      ASSERT_EQ(g_work_ram[kBuffer + 2 * i + 1], last[i] & 15) << i;
    }
    EXPECT_EQ(g_cpu.a[5], 0xFF0000u + kStream + uint32_t(stream.size()));
    EXPECT_EQ(g_cpu.a[6], 0xC00004u);
    for (int r = 2; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], before.d[r]) << "D" << r;
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(g_cpu.a[r], before.a[r]) << "A" << r;
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
}

// $003B48 on its own: one tile of eight rows, each row's two calls of $003B9C writing two words through A4 =
// $C00000 in call order, then the tail call to $003BAE for the one cell.
TEST_F(GameAbStreams, EveryTileRowIsTwoWordsInCallOrder) {
  for (uint32_t i = 0; i < 64; ++i) g_work_ram[kBuffer + i] = uint8_t((i * 5) & 15);
  g_cpu.a[1] = 0xFF0000 | kBuffer, g_cpu.a[3] = 0xFFFFC000;
  g_cpu.d[1] = 0, g_cpu.d[3] = 0, g_cpu.d[4] = 0, g_cpu.d[6] = 0x0040;
  set16(0xFFE2, 0x80);
  const uint64_t calls = g_native_counters.direct_calls, tails = g_native_counters.direct_tails;
  const std::vector<uint16_t> words = both(0x003B48);
  EXPECT_EQ(g_native_counters.direct_calls - calls, 16u);
  EXPECT_EQ(g_native_counters.direct_tails - tails, 1u);
  std::vector<uint16_t> want;
  for (uint32_t w = 0; w < 16; ++w) {
    uint16_t v = 0;
    for (uint32_t p = 0; p < 4; ++p) v = uint16_t(v << 4 | ((4 * w + p) * 5 & 15));
    want.push_back(v);
  }
  want.push_back(0x0040);
  EXPECT_EQ(words, want);
  EXPECT_EQ(g_cpu.a[4], 0xC00000u);
  EXPECT_EQ(g_cpu.a[6], 0xC00004u);
  EXPECT_EQ(g_cpu.a[3], 0xFFFFC080u);
  EXPECT_EQ(g_cpu.d[6], 0x0041u);
  EXPECT_EQ(log(), (std::vector<Entry>{{0xFC98, 0x0040, 0}, {0xFC9E, 0xC000, 0}}));
}

// Run with no call open, the tail call to $003BAE has no frame to go into: the process ends naming it.
TEST_F(GameAbStreams, TailCallWithoutAFrameEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_cpu.a[1] = 0xFF0000 | kBuffer;
  g_cpu.d[3] = 0, g_cpu.d[4] = 0;
  EXPECT_EXIT(
      {
        g_dispatch_head = nullptr;
        dispatch_find(0x003B48)->routine();
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "recompiled tail call without dispatch frame at \\$003BAE");
}

}  // namespace
