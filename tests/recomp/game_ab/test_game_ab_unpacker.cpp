// The nybble unpacker, the bit window and the word-run expander of region B, with the RAM vectors $FFFA94,
// $FFFA9A, $FFFAA0 and $FFFAA6 led to the window's start, look, consume and read routines. Streams are built
// here bit by bit; each case runs translated and interpreted unless it shows a translated-only fact.
#include <cstring>
#include <utility>
#include <vector>

#include "recomp/game_ab/game_ab_fixture.h"

namespace {

// Bits written highest first, packed into bytes (the last one padded with zeros).
struct Bits {
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  Bits& put(uint32_t value, int width) {
    for (int b = width - 1; b >= 0; --b) {
      if (count % 8 == 0) bytes.push_back(0);
      if (value >> b & 1) bytes.back() |= uint8_t(0x80 >> (count % 8));
      ++count;
    }
    return *this;
  }
};

class GameAbUnpacker : public GameAb {
 protected:
  void SetUp() override {
    GameAb::SetUp();
    game_ram_jmp(0xFFFA94, 0x0037DC);  // start
    game_ram_jmp(0xFFFA9A, 0x0037E6);  // look
    game_ram_jmp(0xFFFAA0, 0x0037FA);  // consume
    game_ram_jmp(0xFFFAA6, 0x0037F6);  // read
    for (int r = 0; r < 8; ++r) g_cpu.d[r] = 0x01010101u * uint32_t(r + 1);
    for (int r = 0; r < 7; ++r) g_cpu.a[r] = 0x00FF0000u + 0x111u * uint32_t(r);
  }
  // Bytes into work RAM at `at`, with zero bytes after them for the window's read-ahead.
  static void place(uint32_t at, const std::vector<uint8_t>& bytes) {
    std::memcpy(&g_work_ram[at & 0xFFFF], bytes.data(), bytes.size());
    std::memset(&g_work_ram[(at + bytes.size()) & 0xFFFF], 0, 8);
  }
  static std::vector<uint16_t> ram_words(uint32_t at, size_t n) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(ram16(at + 2 * uint32_t(i)));
    return out;
  }
};

// Code description: value 3 by "0", value $A twice by "10", value 7 three times by "110".
const std::vector<uint8_t> kDescription = {0x83, 0x01, 0x00, 0x8A, 0x12, 0x02, 0x87, 0x23, 0x06, 0xFF};

// An unpack input: header word, description, codes.
std::vector<uint8_t> unpack_input(uint16_t header, const Bits& codes) {
  std::vector<uint8_t> in;
  in.reserve(2 + kDescription.size() + codes.bytes.size());
  in.push_back(uint8_t(header >> 8));
  in.push_back(uint8_t(header));
  in.insert(in.end(), kDescription.begin(), kDescription.end());
  in.insert(in.end(), codes.bytes.begin(), codes.bytes.end());
  return in;
}

// 3, A A, 7 7 7, 3, then the inline run (%11111111) of value $C twice: the row is full after the first $C.
Bits row_codes() { return Bits().put(0b0, 1).put(0b10, 2).put(0b110, 3).put(0b0, 1).put(0xFF, 8).put(1, 3).put(0xC, 4); }
constexpr uint32_t kRow = 0x3AA7773C;

TEST_F(GameAbUnpacker, EntriesPushThirteenRegistersAndHandTheAccumulatorOn) {
  for (uint32_t entry : {0x0036A4u, 0x0036B6u}) {
    SCOPED_TRACE(::testing::Message() << std::hex << entry);
    const CpuState before = g_cpu;
    DispatchFrame frame;
    dispatch_frame_open(&frame);
    g_sched.popped_bytes = 8;
    const uint32_t cycles = g_sched.total_cycles;
    dispatch_find(entry)->routine();
    EXPECT_EQ(g_sched.total_cycles - cycles, entry == 0x0036A4 ? 112u + 12 + 8 + 10 : 112u + 12);  // the fall is free
    EXPECT_EQ(frame.pending, 1);
    EXPECT_EQ(frame.target, 0x0036C0u);
    EXPECT_EQ(int32_t(g_sched.popped_bytes), 8 - 52);
    frame.pending = 0;
    dispatch_frame_close(&frame);
    g_sched.popped_bytes = 0;
    EXPECT_EQ(g_cpu.a[7], before.a[7] - 52);
    const uint32_t saved[13] = {before.d[0], before.d[1], before.d[2], before.d[3], before.d[4],
                                before.d[5], before.d[6], before.d[7], before.a[0], before.a[1],
                                before.a[3], before.a[4], before.a[5]};
    for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(m68k_read32(g_cpu.a[7] + 4 * i), saved[i]) << "slot " << i;
    EXPECT_EQ(g_cpu.a[2], before.a[2]);
    EXPECT_EQ(g_cpu.a[6], before.a[6]);
    EXPECT_EQ(g_cpu.a[3], entry == 0x0036A4 ? 0x372Au : 0x3740u);
    EXPECT_EQ(g_cpu.a[4], entry == 0x0036A4 ? 0xC00000u : before.a[4]);
    g_cpu = before;
  }
}

// Header bit 15 picks the second continuation of each entry: the row complemented.
TEST_F(GameAbUnpacker, HeaderBitFifteenPicksTheContinuation) {
  struct Case {
    uint32_t entry;
    uint16_t header;
    uint32_t row;
    bool to_port;
  } cases[] = {{0x0036A4, 0x0001, kRow, true},
               {0x0036A4, 0x8001, ~kRow, true},
               {0x0036B6, 0x0001, kRow, false},
               {0x0036B6, 0x8001, ~kRow, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.entry << " " << c.header);
    place(0xFF9000, unpack_input(c.header, row_codes()));
    std::memset(&g_work_ram[0xE630], 0xEE, 512);
    std::memset(&g_work_ram[0x9100], 0, 8);
    g_cpu.a[0] = 0xFFFF9000, g_cpu.a[4] = 0xFFFF9100;
    const CpuState before = g_cpu;
    const std::vector<uint16_t> words = both(c.entry);
    if (c.to_port) {
      EXPECT_EQ(words, (std::vector<uint16_t>{uint16_t(c.row >> 16), uint16_t(c.row)}));
      EXPECT_EQ(game_ram32(0x9100), 0u);
    } else {
      EXPECT_TRUE(words.empty());
      EXPECT_EQ(game_ram32(0x9100), c.row);
    }
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], before.d[r]) << "D" << r;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.a[r], before.a[r]) << "A" << r;
    EXPECT_EQ(*m68k_current_unwind(), 0u);
    // The code table: length << 8 | (repeats - 1) << 4 | value for every index starting with the code.
    EXPECT_EQ(ram16(0xE630 + 2 * 0x00), 0x0103);
    EXPECT_EQ(ram16(0xE630 + 2 * 0x7F), 0x0103);
    EXPECT_EQ(ram16(0xE630 + 2 * 0x80), 0x021A);
    EXPECT_EQ(ram16(0xE630 + 2 * 0xBF), 0x021A);
    EXPECT_EQ(ram16(0xE630 + 2 * 0xC0), 0x0327);
    EXPECT_EQ(ram16(0xE630 + 2 * 0xDF), 0x0327);
    EXPECT_EQ(ram16(0xE630 + 2 * 0xE0), 0xEEEE);  // no code there: untouched
  }
}

// The unpack streams: each continuation writes its row and goes back into the unpacker's loop (code that the
// continuations' routines and rom_0036C0 share), runs carrying over from one row into the next, until the
// header's row count; then the registers come back.
TEST_F(GameAbUnpacker, ContinuationsGoBackIntoTheLoopRowByRow) {
  // 5 x 5, 8 x 9, 8 x 6, 3 x 7: three rows, two runs crossing a row's end.
  const Bits codes =
      Bits().put(0xFF, 8).put(4, 3).put(5, 4).put(0xFF, 8).put(7, 3).put(9, 4).put(0xFF, 8).put(7, 3).put(6, 4).put(
          0b110, 3);
  const uint32_t rows[] = {0x55555999, 0x99999666, 0x66666777};
  for (uint32_t entry : {0x0036A4u, 0x0036B6u})
    for (uint16_t header : {0x0003, 0x8003}) {
      SCOPED_TRACE(::testing::Message() << std::hex << entry << " " << header);
      place(0xFF9000, unpack_input(header, codes));
      std::memset(&g_work_ram[0x9100], 0, 16);
      g_cpu.a[0] = 0xFFFF9000, g_cpu.a[4] = 0xFFFF9100;
      const CpuState before = g_cpu;
      const std::vector<uint16_t> words = both(entry);
      std::vector<uint16_t> want;
      for (int k = 0; k < 3; ++k) {
        const uint32_t row = header & 0x8000 ? ~rows[k] : rows[k];
        if (entry == 0x0036A4) {
          want.push_back(uint16_t(row >> 16)), want.push_back(uint16_t(row));
        } else {
          EXPECT_EQ(game_ram32(0x9100 + 4 * uint32_t(k)), row) << k;
        }
      }
      EXPECT_EQ(words, want);
      EXPECT_EQ(game_ram32(0x910C), 0u);
      for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], before.d[r]) << "D" << r;
      for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.a[r], before.a[r]) << "A" << r;
      EXPECT_EQ(*m68k_current_unwind(), 0u);
    }
}

// Entered by its own address with A3 at a RAM stub that keeps D0, D3 and D4: at the jump D3 = 0, D4 holds the
// eight values (the first in bits 31-28) and D0 the repeats still due. Bit 15 adds 10 to A3.
TEST_F(GameAbUnpacker, TheJumpCarriesTheRowAndTheRepeatsDue) {
  const uint8_t stub[] = {0x48, 0xF8, 0x00, 0x19, 0x95, 0x00, 0x4E, 0x75};  // MOVEM.L D0/D3/D4,($9500).W; RTS
  std::memcpy(&g_work_ram[0x9380], stub, sizeof stub);
  struct Case {
    Bits codes;
    uint32_t row, due;
  } cases[] = {{row_codes(), kRow, 1},
               {Bits().put(0b110, 3).put(0b110, 3).put(0b10, 2), 0x777777AA, 0},
               {Bits().put(0xFF, 8).put(7, 3).put(5, 4).put(0b0, 1), 0x55555555, 0},
               {Bits().put(0xFF, 8).put(5, 3).put(5, 4).put(0xFF, 8).put(4, 3).put(9, 4), 0x55555599, 3}};
  for (uint16_t header : {0x0000, 0x8000})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << header << " " << c.row);
      place(0xFF9000, unpack_input(header, c.codes));
      std::memset(&g_work_ram[0x9500], 0, 12);
      g_cpu.a[0] = 0xFFFF9000;
      g_cpu.a[3] = 0xFFFF9380 - (header ? 10 : 0);
      both(0x0036C0);
      EXPECT_EQ(game_ram32(0x9500), c.due);
      EXPECT_EQ(game_ram32(0x9504), 0u);
      EXPECT_EQ(game_ram32(0x9508), c.row);
      EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
    }
}

// Fields written with $0037AC and closed with $0037D0 are the packed bits; read back with $0037DC and
// $0037F6 (and looked at first with $0037E6) they come back masked to their widths.
TEST_F(GameAbUnpacker, BitWindowRoundTrip) {
  const std::pair<uint32_t, int> fields[] = {{5, 3},    {0x1FF, 8}, {1, 1},  {0, 2},    {0x7F, 7}, {0xA, 4},
                                             {0x3, 2},  {0x55, 8},  {6, 3},  {0x15, 5}, {0x2, 2},  {0xFF, 8},
                                             {0x0, 1},  {0x3C, 6},  {1, 1}};
  Bits packed;
  for (auto [v, w] : fields) packed.put(v & ((1u << w) - 1), w);
  g_cpu.a[0] = 0xFFFF9200;
  g_cpu.d[5] = 0x1234, g_cpu.d[6] = 0;
  std::memset(&g_work_ram[0x9200], 0xEE, 32);
  for (auto [v, w] : fields) {
    g_cpu.d[0] = uint32_t(w), g_cpu.d[1] = v;
    both(0x0037AC);
    EXPECT_EQ(g_cpu.d[0], uint32_t(w));
  }
  both(0x0037D0);
  EXPECT_EQ(g_cpu.d[6] & 0xFFFF, 0u);
  ASSERT_EQ(g_cpu.a[0], 0xFFFF9200u + packed.bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(&g_work_ram[0x9200], &g_work_ram[0x9200] + packed.bytes.size()), packed.bytes);
  EXPECT_EQ(g_work_ram[0x9200 + packed.bytes.size()], 0xEE);

  std::memset(&g_work_ram[0x9200 + packed.bytes.size()], 0, 8);
  g_cpu.a[0] = 0xFFFF9200;
  both(0x0037DC);
  EXPECT_EQ(g_cpu.d[6] & 0xFFFF, 16u);
  for (auto [v, w] : fields) {
    SCOPED_TRACE(::testing::Message() << std::hex << v << " width " << w);
    g_cpu.d[0] = uint32_t(w), g_cpu.d[1] = 0xFFFFFFFF;
    both(0x0037E6);
    EXPECT_EQ(g_cpu.d[1], 0xFFFF0000u | (v & ((1u << w) - 1)));
    both(0x0037F6);
    EXPECT_EQ(g_cpu.d[1], v & ((1u << w) - 1));
    EXPECT_GE(g_cpu.d[6] & 0xFFFF, 9u);
    EXPECT_EQ(g_cpu.d[0], uint32_t(w));
  }
}

// Many fields of one width with nothing but byte reads and writes between their mask reads: the 257th read of
// the mask word yields (translated; the interpreter's RTS reads the stack and breaks the run).
TEST_F(GameAbUnpacker, RepeatedMaskReadsYieldOutsideService) {
  for (uint32_t in_service : {0u, 1u}) {
    std::fill(std::begin(g_yields), std::end(g_yields), 0u);
    std::memset(&g_work_ram[0x1000], 0x5A, 0x400);
    g_cpu.a[0] = 0xFFFF1000;
    call(0x0037DC);
    g_sched.in_service = in_service;
    g_cpu.d[0] = 3;
    for (int i = 0; i < 300; ++i) call(0x0037F6);
    g_sched.in_service = 0;
    EXPECT_EQ(g_yields[3], in_service ? 0u : 1u) << "in service " << in_service;
    EXPECT_EQ(g_cpu.a[0], 0xFFFF1000u + 2 + (300 * 3 - 8 + 7) / 8);
  }
}

// The word-run expander: header (field width, spare byte, counting word, fixed word), then codes "00" (count up),
// "01" (fixed word), "100" (one field repeated), "101"/"110" (one field counting up/down), "111" (fields; n = 15
// ends). Slots 0/1 and 2/3 come from one code each, told apart by the count's first bit.
TEST_F(GameAbUnpacker, WordRunsOfEveryCode) {
  for (int width : {5, 12}) {
    SCOPED_TRACE(width);
    const uint32_t f = width == 5 ? 0x11 : 0xABC, mask = (1u << width) - 1;
    Bits b;
    b.put(0b00, 2).put(2, 4);                                  // slot 0: 3 words from $0100
    b.put(0b00, 2).put(9, 4);                                  // slot 1: 10 words on
    b.put(0b01, 2).put(1, 4);                                  // slot 2: 2 x $2000
    b.put(0b01, 2).put(8, 4);                                  // slot 3: 9 x $2000
    b.put(0b100, 3).put(3, 4).put(f, width);                   // 4 x f
    b.put(0b101, 3).put(2, 4).put(mask - 1, width);            // mask - 1, mask, mask + 1
    b.put(0b110, 3).put(2, 4).put(1, width);                   // 1, 0, $FFFF
    b.put(0b111, 3).put(2, 4).put(1, width).put(2, width).put(mask, width);
    b.put(0b111, 3).put(15, 4);                                // end
    std::vector<uint8_t> in = {uint8_t(width), 0x00, 0x01, 0x00, 0x20, 0x00};
    in.insert(in.end(), b.bytes.begin(), b.bytes.end());
    place(0xFF9000, in);
    std::memset(&g_work_ram[0x9400], 0xEE, 0x100);
    g_cpu.a[0] = 0xFFFF9000, g_cpu.a[1] = 0xFFFF9400;
    const CpuState before = g_cpu;
    both(0x003BE2);
    std::vector<uint16_t> want;
    for (uint16_t k = 0; k < 13; ++k) want.push_back(uint16_t(0x0100 + k));
    want.insert(want.end(), 11, 0x2000);
    want.insert(want.end(), 4, uint16_t(f));
    for (uint32_t k = 0; k < 3; ++k) want.push_back(uint16_t(mask - 1 + k));
    want.insert(want.end(), {1, 0, 0xFFFF, 1, 2, uint16_t(mask)});
    want.push_back(0xEEEE);  // nothing past the runs
    EXPECT_EQ(ram_words(0xFF9400, want.size()), want);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], before.d[r]) << "D" << r;
    for (int r = 1; r < 8; ++r) EXPECT_EQ(g_cpu.a[r], before.a[r]) << "A" << r;
    EXPECT_EQ(*m68k_current_unwind(), 0u);
  }
}

// Every transfer of a pass but the jump through the table carries its host routine: the slot's branch, the
// case's branch back and the read vector's fall into the consume routine; the table jump itself is a computed
// tail call, searched by address and counted nowhere. The expander returns with the 52 bytes popped.
TEST_F(GameAbUnpacker, EachPassIsTailCallsInOneFrame) {
  for (uint32_t passes : {1u, 7u, 40u}) {
    SCOPED_TRACE(passes);
    Bits b;
    for (uint32_t k = 0; k < passes; ++k) b.put(0b01, 2).put(0, 4);
    b.put(0b111, 3).put(15, 4);
    std::vector<uint8_t> in = {4, 0x00, 0x00, 0x00, 0x12, 0x34};
    in.insert(in.end(), b.bytes.begin(), b.bytes.end());
    place(0xFF9000, in);
    g_cpu.a[0] = 0xFFFF9000, g_cpu.a[1] = 0xFFFF9400;
    std::memset(&g_work_ram[0x9400], 0, 0x100);
    const NativeCounters counters = g_native_counters;
    call(0x003BE2);
    EXPECT_EQ(g_native_counters.computed_jumps, counters.computed_jumps);
    // The fall into $003C06; per pass slot, case and read; at the end slot 7, its BEQ and the last read.
    EXPECT_EQ(g_native_counters.direct_tails - counters.direct_tails, 1 + 3 * uint64_t(passes) + 3);
    std::vector<uint16_t> want(passes, 0x1234);
    want.push_back(0);
    EXPECT_EQ(ram_words(0xFF9400, passes + 1), want);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
    EXPECT_EQ(*m68k_current_unwind(), 0u);
  }
}

}  // namespace
