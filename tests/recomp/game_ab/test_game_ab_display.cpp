// The two screen mode handlers of region A and their subroutines: the entry block parsed into its cells, the
// frame and interior drawn word by word, the handler called with its step numbers. Every RAM vector leads to a
// counting stub in work RAM; each case runs translated and interpreted and both must leave the same state.
#include <cstring>
#include <vector>

#include "core/bus/vdp_state.h"
#include "recomp/game_ab/game_ab_fixture.h"

namespace {

constexpr uint32_t kStubs = 0x9000;    // vector k: ADDQ.W #1,($8E00+2k).W; RTS at $FF9000 + 8k
constexpr uint32_t kCounts = 0x8E00;   // call count of vector k
constexpr uint32_t kLogStub = 0x9600;  // logs D1, D3, D5 per call from $9700 on
constexpr uint32_t kHandler = 0x9800;  // logs D0 per call from $9900 on
constexpr int kVectors = 125;

int vector_of(uint32_t slot) { return int((slot & 0xFFFF) - 0xFA70) / 6; }

void put(uint32_t at, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) set16(at, w), at += 2;
}

class GameAbDisplay : public GameAb {
 protected:
  void SetUp() override {
    GameAb::SetUp();
    for (int k = 0; k < kVectors; ++k) {
      const uint32_t stub = kStubs + 8 * k;
      put(stub, {0x5278, uint16_t(kCounts + 2 * k), 0x4E75, 0x4E71});
      game_ram_jmp(0xFFFA70 + 6 * k, 0xFF0000 | stub);
    }
    put(kStubs + 8 * vector_of(0xFB6C) + 4, {0x70FF, 0x4E75});  // vector 42 answers -1
    // ADDQ.W #6,($96FE).W; MOVEA.W ($96FE).W,A1; MOVEM.W D1/D3/D5,(A1); ADDQ.W #1,(count).W; RTS
    put(kLogStub, {0x5C78, 0x96FE, 0x3278, 0x96FE, 0x4891, 0x002A, 0x5278, 0, 0x4E75});
    set16(0x96FE, 0x96FA);
    // ADDQ.W #2,($98FE).W; MOVEA.W ($98FE).W,A1; MOVE.W D0,(A1); RTS
    put(kHandler, {0x5478, 0x98FE, 0x3278, 0x98FE, 0x3280, 0x4E75});
    set16(0x98FE, 0x98FE);
    set16(0xFFEC, 0);  // no checksum test in $00256A
    g_machine.vdp.regs[15] = 2;
  }
  // Sends vector `slot` to the logging stub, which counts as the vector's own stub does.
  void log_vector(uint32_t slot) {
    set16(kLogStub + 14, uint16_t(kCounts + 2 * vector_of(slot)));
    game_ram_jmp(slot, 0xFF0000 | kLogStub);
  }
  uint16_t calls(uint32_t slot) const { return ram16(kCounts + 2 * vector_of(slot)); }
  std::vector<uint16_t> handler_steps() const {
    std::vector<uint16_t> out;
    for (uint32_t a = 0x9900; a <= ram16(0x98FE); a += 2) out.push_back(ram16(a));
    return out;
  }
  // Data-port words written since `from`.
  static std::vector<uint16_t> data_words(uint32_t from) {
    std::vector<uint16_t> out;
    for (uint32_t s = from; s != g_vdp_side.seq_end; ++s) {
      const VdpEvent& e = g_vdp_side.events[s & (kVdpEventRingSize - 1)];
      if (e.kind == kVdpEventData) out.push_back(uint16_t(e.value));
    }
    return out;
  }
  // Runs the entry interpreted and translated from the same start; both must leave the same registers, work
  // RAM, VDP and data-port words. Leaves the translated run's state; returns its data-port words.
  std::vector<uint16_t> both(uint32_t entry) {
    const VdpState vdp = g_machine.vdp;
    const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
    const CpuState cpu = g_cpu;
    uint32_t from = g_vdp_side.seq_end;
    run(entry, true);
    const std::vector<uint16_t> interpreted = data_words(from);
    const CpuState after = g_cpu;
    const VdpState vdp_after = g_machine.vdp;
    const std::vector<uint8_t> ram_after(g_work_ram, g_work_ram + 0x10000);
    g_machine.vdp = vdp, g_cpu = cpu;
    std::memcpy(g_work_ram, ram.data(), ram.size());
    from = g_vdp_side.seq_end;
    run(entry, false);
    const std::vector<uint16_t> translated = data_words(from);
    EXPECT_EQ(translated, interpreted) << std::hex << entry;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], after.d[r]) << "D" << r << " " << std::hex << entry;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.a[r], after.a[r]) << "A" << r << " " << std::hex << entry;
    EXPECT_EQ(std::memcmp(&g_machine.vdp, &vdp_after, sizeof vdp_after), 0) << std::hex << entry;
    for (uint32_t a = 0; a < 0x10000; ++a)
      if (g_work_ram[a] != ram_after[a]) {
        ADD_FAILURE() << "work RAM differs at $FF" << std::hex << a << " in " << entry;
        break;
      }
    return translated;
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
    EXPECT_EQ(ram16(0xC37E), 10);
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
    set16(0x96FE, 0x96FA);
    log_vector(0xFFFAEE);
    set16(0xBCE8, 2), set16(0xBCE4, 0), set16(0xBCEA, 5);
    const uint32_t table = 6 + 8;  // n = 2
    g_work_ram[table + 4 * 2 - 2] = c.d1_byte, g_work_ram[table + 4 * 2 - 1] = c.d5_byte;
    std::vector<uint8_t> cells(g_work_ram + 0xBCA0, g_work_ram + 0xBCF4);  // as they must be left
    cells[0xBCE5 - 0xBCA0] = 1, cells[0xBCEB - 0xBCA0] = 1;
    const std::vector<uint16_t> words = both(0x001FE0);
    EXPECT_EQ(words, std::vector<uint16_t>(304, 1));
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
    EXPECT_EQ(ram16(0x9708), 0x0200);  // second call: D3 and D5 from the second word group
    EXPECT_EQ(ram16(0x970A), 0x0000);
    for (uint32_t slot : {0xFFFD10u, 0xFFFAC4u, 0xFFFB00u, 0xFFFA7Cu}) EXPECT_EQ(calls(slot), 1) << std::hex << slot;
    EXPECT_EQ(calls(0xFFFB66), 2);  // vector 41, and once by $000556
    EXPECT_EQ(calls(0xFFFD0A), 3);  // twice here, once as the tail of $0022EA
    EXPECT_EQ(calls(0xFFFA8E), 3);  // three glyph uploads of $0022EA
    EXPECT_EQ(calls(0xFFFC6E), 1);
    EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  }
}

}  // namespace
