// Region C of the game, reconstructed and translated: the manifest's totals, the port-3 line sequences and their
// spacing, the serial link against a scripted peer, the two-wire memory against a model of the device, and the
// translated routines against the interpreter.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus/bus.h"
#include "core/exec/dispatch.h"
#include "core/exec/floor.h"
#include "core/m68k/m68k_interp.h"
#include "recomp/game_c/two_wire_model.h"
#include "recompiled/recomp_support.h"
#include "support/game_fixture_util.h"

namespace game_c {
const DispatchEntry* game_c_dispatch_table(size_t* count);
void game_c_image_identity(uint32_t* size, uint32_t* crc32);
}  // namespace game_c

namespace {

constexpr uint32_t kFxRts = 0x000202;    // a RAM vector target that returns at once
constexpr uint32_t kFxLogD0 = 0x000262;  // one that appends D0.w to the log
constexpr uint32_t kFxSubD2 = 0x000204;  // one that leaves D1.w = D2.w
constexpr uint32_t kFxLogD2 = 0x000208;  // one that appends D2.w to the log at $FFFE00
constexpr uint32_t kFxTick = 0x000218;   // one frame: the port-3 poll and one countdown step
constexpr uint32_t kFxBitsBegin = 0x00022A, kFxBitsRead = 0x000234, kFxBitsWrite = 0x00026C;  // item bit stream
constexpr uint32_t kFxPeer = 0x000294;  // one countdown step of a scripted link peer, counted at $FFFE50
constexpr uint32_t kPort3Data = 0xA10007;
constexpr uint32_t kPort3Ctrl = 0xA1000D;
constexpr uint32_t kSerialTx = 0xA1001B, kSerialRx = 0xA1001D, kSerialCtrl = 0xA1001F;
constexpr uint32_t kLine = 0x200001;

struct Access {
  uint32_t address;
  uint8_t value;
  uint32_t cycles;  // total cycles when it happened
  bool operator==(const Access& o) const { return address == o.address && value == o.value; }
};

// What a device on the bus answers: the byte at an odd address, given what the map answers there.
struct Device {
  virtual ~Device() = default;
  virtual uint8_t read(uint32_t address, uint8_t normal) { return normal; }
  virtual void write(uint32_t, uint8_t) {}
};

struct Bench {
  std::vector<Access> writes, reads;
  Device* device = nullptr;
};
Bench g_bench;

bool watched(uint32_t a) {
  return (a >= 0xA10000 && a <= 0xA1001F) || a == kLine || a == kLine - 1 || (a >= 0xC00000 && a <= 0xC00001);
}

void on_write(uint32_t a, uint8_t v, uint32_t cycles) {
  a &= 0xFFFFFF;
  if (!watched(a)) return;
  g_bench.writes.push_back({a, v, cycles});
  if (g_bench.device) g_bench.device->write(a, v);
}

uint16_t on_read(uint32_t even, uint16_t word) {
  if (!watched(even + 1)) return word;
  uint8_t lo = static_cast<uint8_t>(word);
  if (g_bench.device) lo = g_bench.device->read(even + 1, lo);
  g_bench.reads.push_back({even + 1, lo, g_sched.total_cycles});
  return static_cast<uint16_t>((word & 0xFF00) | lo);
}

std::vector<uint8_t> values_at(const std::vector<Access>& v, uint32_t address) {
  std::vector<uint8_t> out;
  for (const Access& a : v)
    if (a.address == address) out.push_back(a.value);
  return out;
}

size_t count_at(const std::vector<Access>& v, uint32_t address) { return values_at(v, address).size(); }

// Translated ([0]) and interpreted ([1]) runs left the same registers, SR and work RAM.
void expect_same_runs(const CpuState (&cpu)[2], const std::vector<uint8_t> (&ram)[2]) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cpu[0].d[i], cpu[1].d[i]) << "D" << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cpu[0].a[i], cpu[1].a[i]) << "A" << i;
  EXPECT_EQ(cpu[0].sr, cpu[1].sr);
  for (uint32_t a = 0; a < kWorkRamSize; ++a)
    if (ram[0][a] != ram[1][a]) {
      ADD_FAILURE() << "work RAM differs first at $FF" << std::hex << a;
      break;
    }
}

class GameC : public ::testing::Test {
 public:
  void SetUp() override {
    rom_ = read_file_bytes(GAME_C_BIN);
    ASSERT_FALSE(rom_.empty());
    cold();
  }
  void TearDown() override {
    g_machine_hooks.write_log = nullptr;
    g_bus_test_read_hook = nullptr;
    g_bench = Bench{};
    dispatch_set_table(nullptr, 0);
  }
  // Cold machine with region C's table, every RAM vector returning at once, the bus watched.
  void cold() {
    game_cold_machine(rom_);
    floor_set_image_size(uint32_t(rom_.size()));  // the floor runs the image's own bytes
    size_t n = 0;
    const DispatchEntry* rows = game_c::game_c_dispatch_table(&n);
    ASSERT_TRUE(dispatch_set_table(rows, n));
    for (uint32_t slot = 0xFFFA70; slot <= 0xFFFD58; slot += 6) game_ram_jmp(slot, kFxRts);
    g_cpu.a[7] = 0xFFFF70;
    g_cpu.sr = 0x2700;
    g_bench = Bench{};
    g_machine_hooks.write_log = on_write;
    g_bus_test_read_hook = on_read;
  }
  // The routine as a JSR from $000100 would run it, translated or interpreted.
  void run(uint32_t entry, bool interpreted = false) {
    g_bench.writes.clear();
    g_bench.reads.clear();
    if (interpreted) {
      g_cpu.a[7] -= 4;
      m68k_write32(g_cpu.a[7], 0x000100);
      ASSERT_EQ(m68k_interp_run(entry, nullptr), INTERP_OK);
      g_cpu.a[7] += 4;
    } else {
      const uint32_t slot = rc::push_return(0x000100);
      rc::call_address(entry);
      if (g_cpu.a[7] != slot + 4) g_cpu.a[7] += 4;
    }
  }
  uint16_t ram16(uint32_t a) const {
    return static_cast<uint16_t>(g_work_ram[a & 0xFFFF] << 8 | g_work_ram[(a + 1) & 0xFFFF]);
  }
  void set16(uint32_t a, uint16_t v) {
    g_work_ram[a & 0xFFFF] = static_cast<uint8_t>(v >> 8);
    g_work_ram[(a + 1) & 0xFFFF] = static_cast<uint8_t>(v);
  }
  uint8_t& ram8(uint32_t a) { return g_work_ram[a & 0xFFFF]; }
  // What the logging vectors wrote from $FFFE00 on (the next slot's address in $FFFE40).
  std::vector<uint16_t> log() const {
    std::vector<uint16_t> out;
    for (uint32_t a = 0xFFFE00; a < (0xFF0000u | ram16(0xFFFE40)); a += 2) out.push_back(ram16(a));
    return out;
  }
  std::vector<uint8_t> rom_;
};

// ---- the manifest ---------------------------------------------------------------------------------------------

struct ManifestCounts {
  std::set<uint32_t> entries, vector_slots;
  int direct = 0, vector = 0, computed = 0, folded = 0, table_slots = 0, spans = 0, guards = 0;
};

ManifestCounts read_manifest() {
  ManifestCounts c;
  std::ifstream in(GAME_C_MANIFEST);
  std::string line;
  while (std::getline(in, line)) {
    if (size_t h = line.find('#'); h != std::string::npos) line.resize(h);
    std::istringstream ls(line);
    std::string k, a, kind, t;
    if (!(ls >> k) || (k == "soft" && !(ls >> k))) continue;  // a soft mark counts as any other
    if ((k == "entry" || k == "serve") && ls >> a) c.entries.insert(static_cast<uint32_t>(std::stoul(a, nullptr, 16)));
    if (k == "fold")
      while (ls >> a) ++c.folded;
    if (k == "table" && ls >> a >> t) c.table_slots += std::stoi(t);
    if (k == "span") ++c.spans;
    if (k == "guard") ++c.guards;
    if (k == "call" && ls >> a >> kind) {
      if (kind == "direct") ++c.direct;
      if (kind == "computed") ++c.computed;
      if (kind == "vector" && ls >> t)
        ++c.vector, c.vector_slots.insert(static_cast<uint32_t>(std::stoul(t, nullptr, 16)));
    }
  }
  return c;
}

TEST_F(GameC, ManifestHoldsTheRegionsRowsSitesAndBranchTable) {
  const ManifestCounts c = read_manifest();
  EXPECT_EQ(c.entries.size(), 99u);
  for (uint32_t e : c.entries) {
    EXPECT_GE(e, 0x004100u);
    EXPECT_LE(e, 0x005FFFu);
  }
  EXPECT_EQ(c.vector, 79);                // RAM-vector JSR sites
  EXPECT_EQ(c.vector_slots.size(), 37u);  // ... reaching 37 slots
  EXPECT_EQ(c.computed, 2);               // JSR (A5) and JSR d8(PC,D1.W)
  EXPECT_EQ(c.folded, 3);                 // $004C1A, $004C5A, $004D32
  EXPECT_EQ(c.table_slots, 5);
  EXPECT_EQ(c.direct + c.vector + c.computed, 239);
  EXPECT_EQ(c.spans, 83);   // the register spans of the region's routines that this image lays out as runs
  EXPECT_EQ(c.guards, 3);   // result-code table, receiver state slot, frame body length
}

TEST_F(GameC, EveryRowIsFoundAndSharedRowsShareTheirRoutine) {
  const ManifestCounts c = read_manifest();
  for (uint32_t e : c.entries) EXPECT_NE(dispatch_find(e), nullptr) << std::hex << e;
  EXPECT_EQ(dispatch_find(0x4C5A)->routine, dispatch_find(0x4C1A)->routine);
  EXPECT_EQ(dispatch_find(0x4D32)->routine, dispatch_find(0x4C1A)->routine);
  EXPECT_EQ(dispatch_find(0x598E)->routine, dispatch_find(0x266C)->routine);  // the bare return of region A
  EXPECT_EQ(dispatch_find(0x56B2), nullptr);
  uint32_t size = 0, crc = 0;
  game_c::game_c_image_identity(&size, &crc);
  EXPECT_EQ(size, rom_.size());
}

// ---- glyphs -----------------------------------------------------------------------------------------------------

TEST_F(GameC, GlyphLookupByCode) {
  // Presence entries of the level-1 kanji: group 0 from glyph $100 with kanji 0 and 2, the last group
  // (kanji 2960-2964) from glyph $B80 with its fifth.
  auto rom16 = [](uint32_t a, uint16_t v) {
    g_rom_area[a] = static_cast<uint8_t>(v >> 8);
    g_rom_area[a + 1] = static_cast<uint8_t>(v);
  };
  struct Case {
    uint16_t code, narrow_word;
    uint32_t a0;
    uint16_t width;
  };
  const uint32_t fb = 0x00C558, direct = 0x010AD8, ranges = 0x00BB98;
  const Case cases[] = {
      {0x0790, 1, direct + 1936 * 32, 16},
      {0x0791, 1, fb, 16},
      {0x827F, 1, fb, 16},
      {0x823F, 1, fb, 16},
      {0x82FD, 1, fb, 16},
      {0x8140, 1, ranges, 16},
      {0x8180, 1, ranges + 0x40 * 32, 16},   // a negative glyph word: its low 15 bits, width 16
      {0x8180, 0, ranges + 0x200 * 32, 10},  // ... or the narrow glyph when word +2 is 0
      {0x8181, 0, ranges + 0x201 * 32, 10},
      {0x81A1, 1, fb, 16},  // past the last range: the end entry stops the walk
      {0x824F, 1, ranges + (0x60 + 1) * 32, 16},
      {0x889E, 1, fb, 16},
      {0x889F, 1, direct + 0x100 * 32, 16},
      {0x88A0, 1, fb, 16},
      {0x88A1, 1, direct + 0x101 * 32, 16},
      {0x9872, 1, direct + 0xB80 * 32, 16},
      {0x9873, 1, fb, 16},
      {0x8440, 1, fb, 16},
      {0x8640, 1, fb, 16},
      {0x9940, 1, fb, 16},
      {0xEA40, 1, fb, 16},
      {0xEB45, 1, 0x123400 + 5 * 32, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << " narrow word " << c.narrow_word);
    cold();
    rom16(0x1FCF8, 0x0100), rom16(0x1FCFA, 0xA000);
    rom16(0x1FCF8 + 4 * 185, 0x0B80), rom16(0x1FCFA + 4 * 185, 0x0800);
    set16(0xFFFFD4, 0x0012), set16(0xFFFFD6, 0x3400);
    set16(0xFFE002, c.narrow_word);
    g_cpu.a[2] = 0xFFFFE000;
    g_cpu.d[0] = c.code;
    run(0x43A0);
    EXPECT_EQ(g_cpu.a[0], c.a0);
    EXPECT_EQ(g_cpu.d[0] & 0xFFFF, c.width);
  }
}

// The marked register spans of the lookup, counted per path when the budget lets each run fuse.
TEST_F(GameC, GlyphLookupCountsItsRegisterSpansPerPath) {
  struct Case {
    uint16_t code;
    uint64_t spans;
  } cases[] = {
      {0x0790, 2},  // direct: set-up and the common end
      {0x0791, 4},  // lead byte $07: set-up, split, trail, fallback
      {0x82A0, 6},  // range list $82: set-up, split, trail, list address, offset, area
      {0x889F, 6},  // kanji: set-up, split, trail, index, presence entry, common end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "$" << c.code);
    cold();
    g_cpu.a[2] = 0xFFFE80;
    g_cpu.d[0] = c.code;
    const uint64_t before = g_native_counters.register_spans;
    run(0x43A0);
    EXPECT_EQ(g_native_counters.register_spans - before, c.spans);
  }
}

TEST_F(GameC, CodeBufferGoesOutThroughTheFilter) {
  struct Case {
    uint16_t code;
    std::vector<uint16_t> buffer;  // the rest spaces
    std::vector<uint16_t> sent;
  };
  std::vector<uint16_t> spaces12(12, 0x8140), rom8;
  for (uint32_t i = 0; i < 8; ++i)
    rom8.push_back(static_cast<uint16_t>(rom_[0x418C + 2 * i] << 8 | rom_[0x418D + 2 * i]));
  std::vector<uint16_t> mixed12 = spaces12;
  mixed12[0] = 0x829F, mixed12[1] = 0x82F1, mixed12[2] = 0x829E, mixed12[3] = 0x82F2, mixed12[4] = 0x0041;
  std::vector<uint16_t> mixed_sent = spaces12;
  mixed_sent[0] = 0x829F, mixed_sent[1] = 0x82F1;
  const Case cases[] = {
      {0xFFF6, {0x829F, 0x82F1, 0x829E, 0x82F2, 0x0041}, mixed_sent},
      {0xFFF5, {0x82A0}, {0x82A0}},
      {0xFFF5, {0x8140, 0x8140, 0x82B0}, {0x8140, 0x8140, 0x82B0}},
      {0xFFF5, {}, rom8},
      {0x1234, {0x82A0}, {0x1234}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << " " << c.sent.size());
    cold();
    set16(0xFFFE40, 0xFE00);
    game_ram_jmp(0xFFFB1E, kFxLogD0);
    for (uint32_t i = 0; i < 12; ++i) set16(0xFFFA2C + 2 * i, i < c.buffer.size() ? c.buffer[i] : 0x8140);
    g_cpu.d[0] = c.code, g_cpu.d[2] = 0x2222, g_cpu.a[4] = 0x4444;
    run(0x412E);
    EXPECT_EQ(log(), c.sent);
    EXPECT_EQ(g_cpu.d[2], 0x2222u);
    EXPECT_EQ(g_cpu.a[4], 0x4444u);
    EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
  }
}

TEST_F(GameC, CharacterOutputControlCodesAndColours) {
  struct Case {
    uint16_t code;
    uint32_t word_offset;
    uint16_t want;
  };
  const Case cases[] = {{0xFFE0, 14, 0},  {0xFFF5, 14, 21}, {0xFFF6, 14, 22},
                        {0xFFFF, 14, 31}, {0xFFFB, 2, 0},   {0xFFFC, 2, 1}};
  for (const Case& c : cases) {
    cold();
    std::memset(g_work_ram + 0xE000, 0x55, 32);
    g_cpu.a[2] = 0xFFFFE000;
    g_cpu.d[0] = c.code;
    run(0x419C);
    EXPECT_EQ(ram16(0xFFE000 + c.word_offset), c.want) << std::hex << c.code;
  }
  cold();
  for (int i = 0; i < 8; ++i) g_cpu.d[i] = 0x1000u * static_cast<uint32_t>(i);
  g_cpu.a[2] = 0xFFFFE000;
  g_cpu.d[0] = 0xFFF4;
  const CpuState in = g_cpu;
  run(0x419C);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g_cpu.d[i], in.d[i]) << "D" << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_cpu.a[i], in.a[i]) << "A" << i;
  EXPECT_EQ(g_cpu.a[6], 0x00C00004u);
}

TEST_F(GameC, GlyphsMergeIntoTileColumnsAtEvenPixelOffsets) {
  // The glyph's rows are $8001 (its first and last pixel set); colour 1 on 2 gives bytes $12 $22 .. $22 $21.
  // The columns read back hold $EE, so the merge shows where the glyph's bytes land.
  struct Case {
    uint16_t code;  // direct glyph 1 (16 pixels) or $8180 (narrow, 10 pixels)
    uint16_t x;
    std::vector<uint16_t> columns;          // VRAM addresses handed to $FFFB90
    std::vector<std::vector<uint8_t>> row;  // row 0 of the column buffers afterwards
  };
  const uint8_t e = 0xEE;
  const Case cases[] = {
      {1, 16, {128, 192}, {{0x12, 0x22, 0x22, 0x22}, {0x22, 0x22, 0x22, 0x21}}},
      {1, 17, {128, 192, 256}, {{0x12, 0x22, 0x22, 0x22}, {0x22, 0x22, 0x22, 0x21}, {e, e, e, e}}},
      {1, 18, {128, 192, 256}, {{e, 0x12, 0x22, 0x22}, {0x22, 0x22, 0x22, 0x22}, {0x21, e, e, e}}},
      {1, 22, {128, 192, 256}, {{e, e, e, 0x12}, {0x22, 0x22, 0x22, 0x22}, {0x22, 0x22, 0x21, e}}},
      {0x8180, 22, {128, 192}, {{e, e, e, 0x12}, {0x22, 0x22, 0x22, 0x22}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << " at x " << std::dec << c.x);
    cold();
    for (uint32_t glyph : {0x010AD8u + 32u, 0x00BB98u + 0x200u * 32u})
      for (uint32_t r = 0; r < 16; ++r) g_rom_area[glyph + 2 * r] = 0x80, g_rom_area[glyph + 2 * r + 1] = 0x01;
    game_ram_jmp(0xFFFB30, 0x43A0);
    game_ram_jmp(0xFFFB90, kFxLogD2);
    game_ram_jmp(0xFFFB12, kFxLogD0);  // only when the limit is passed
    set16(0xFFFE40, 0xFE00);
    std::memset(g_work_ram + 0xE730, 0xEE, 192);
    std::memset(g_work_ram + 0xE000, 0, 32);
    set16(0xFFE002, 0);      // narrow glyphs where there are any
    set16(0xFFE008, 2);      // tiles per column
    set16(0xFFE00C, 0x100);  // right limit
    set16(0xFFE00E, 1), set16(0xFFE010, 2);
    set16(0xFFE014, c.x);
    g_cpu.a[2] = 0xFFFFE000;
    g_cpu.d[0] = c.code;
    run(0x419C);
    EXPECT_EQ(log(), c.columns);
    for (size_t col = 0; col < c.row.size(); ++col)
      for (uint32_t b = 0; b < 4; ++b)
        EXPECT_EQ(ram8(0xFFE730 + 64 * static_cast<uint32_t>(col) + b), c.row[col][b]) << col << " " << b;
    EXPECT_EQ(ram16(0xFFE014), c.x + (c.code == 1 ? 16 : 10));
    EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
    EXPECT_EQ(ram8(0xFFE630 + 12 * 16 + (c.x & 6) / 2 - 1), 0x22);  // the last fill byte of row 15
  }
}

// ---- sprites, records, cells ----------------------------------------------------------------------------------

TEST_F(GameC, SpriteListFromRecordsWithWindowAndLinkLimit) {
  // record n at $FFE000 + 4n: vertical offset, horizontal offset, word w
  auto record = [this](int n, int8_t dy, int8_t dx, uint16_t w) {
    const uint32_t a = 0xFFE000 + 4 * static_cast<uint32_t>(n);
    ram8(a) = static_cast<uint8_t>(dy);
    ram8(a + 1) = static_cast<uint8_t>(dx);
    set16(a + 2, w);
  };
  set16(0xFFF7D0, 0xFFFF);
  set16(0xFFF7D2, 0xE000);
  record(0, 0x10, 0x20, 0x5ABC);
  run(0x48F6);
  g_cpu.d[2] = 0x100, g_cpu.d[3] = 0x80, g_cpu.d[4] = 0, g_cpu.d[5] = 0x8000;
  run(0x4904);
  run(0x49AC);
  EXPECT_EQ(ram16(0xFFF550), 0x90);
  EXPECT_EQ(ram16(0xFFF552), 0x0501);  // size bits 12-15 of w at 8-11, link 1
  EXPECT_EQ(ram16(0xFFF554), 0x82BC);  // w AND $07FF, OR D5
  EXPECT_EQ(ram16(0xFFF556), 0x120);
  EXPECT_EQ(ram16(0xFFF7D8), 0xF558);
  EXPECT_EQ(ram16(0xFFF7DA), 2);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ram16(0xFFF558 + 2 * i), i == 1 ? 1 : 0);

  struct Case {
    int16_t y, x;
    uint16_t link;
    uint32_t advance;  // bytes the cursor moves
    bool three_words;  // written but not kept
  };
  const Case cases[] = {
      {0x5F, 0x100, 5, 0, false},    {0x60, 0x100, 5, 8, false}, {0x15F, 0x100, 5, 8, false},
      {0x160, 0x100, 5, 0, false},   {-1, 0x100, 5, 0, false},   {0x80, 0x5F, 5, 0, true},
      {0x80, 0x60, 5, 8, false},     {0x80, 0x1CF, 5, 8, false}, {0x80, 0x1D0, 5, 0, true},
      {0x80, 0x100, 0x7F, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "y " << c.y << " x " << c.x << " link " << c.link);
    record(1, 0, 0, 0x1234);
    std::memset(g_work_ram + 0xF600, 0xEE, 8);
    g_cpu.a[2] = 0xFFFFF600, g_cpu.a[3] = c.link;
    g_cpu.d[2] = static_cast<uint16_t>(c.x), g_cpu.d[3] = static_cast<uint16_t>(c.y), g_cpu.d[4] = 1, g_cpu.d[5] = 0;
    run(0x4914);
    EXPECT_EQ(g_cpu.a[2], 0xFFFFF600 + c.advance);
    EXPECT_EQ(g_cpu.a[3], c.link + (c.advance ? 1u : 0u));
    EXPECT_EQ(ram16(0xFFF600), c.three_words || c.advance || c.link == 0x7F ? static_cast<uint16_t>(c.y) : 0xEEEE);
  }

  // A mirrored piece of four cells at offset 0 starts 32 pixels left of the base; an x of $200 becomes 1.
  set16(0xFFF7D4, 0xFFFF);
  set16(0xFFF7D6, 0xE100);
  set16(0xFFE100, 4), set16(0xFFE102, 0x0100);  // group 0: items at +4, pattern base $0100
  set16(0xFFE104, 4), set16(0xFFE106, 12);      // item 0: two pieces from item table + 4
  ram8(0xFFE108) = 0, ram8(0xFFE109) = 0, set16(0xFFE10A, 0xC000 | 0x0600 | 0x0010);
  ram8(0xFFE10C) = 0xF0, ram8(0xFFE10D) = 0x20, set16(0xFFE10E, 0x0020);
  g_cpu.a[2] = 0xFFFFF600, g_cpu.a[3] = 1;
  g_cpu.d[2] = 0x220, g_cpu.d[3] = 0x100, g_cpu.d[4] = 0x4000;  // mirrored, group 0, item 0
  run(0x49D0);
  EXPECT_EQ(g_cpu.a[2], 0xFFFFF610u);
  EXPECT_EQ(ram16(0xFFF600), 0x100);
  EXPECT_EQ(ram16(0xFFF602), 0x0C01);
  EXPECT_EQ(ram16(0xFFF604), (0x0010 + 0x6000 + 0x0100) ^ 0x0800);  // bits 9-10 of w moved to 13-14
  EXPECT_EQ(ram16(0xFFF606), 1u);      // -32 + $220 = $200, kept to 9 bits: 0, which becomes 1
  EXPECT_EQ(ram16(0xFFF60E), 0x1F8u);  // one cell wide: -($20 + 8) + $220
  EXPECT_EQ(g_cpu.d[4], 0x4000u);
}

// One sprite entry from a record: the marked runs fused per path leave what the interpreter leaves.
TEST_F(GameC, SpriteRecordCountsItsRegisterSpansPerPath) {
  struct Case {
    int16_t y, x;
    uint16_t link;
    uint64_t spans;
  } cases[] = {
      {0x5F, 0x100, 5, 2},    // vertical out: index and vertical sum
      {0x80, 0x5F, 5, 5},     // horizontal out: also size word, pattern word, horizontal sum
      {0x80, 0x100, 5, 5},    // accepted
      {0x80, 0x100, 0x7F, 5}, // accepted and withdrawn at the link limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "y " << c.y << " x " << c.x << " link " << c.link);
    CpuState cpu[2];
    uint64_t spans[2];
    std::vector<uint8_t> entry[2];
    for (int interpreted = 0; interpreted < 2; ++interpreted) {
      cold();
      set16(0xFFF7D0, 0xFFFF), set16(0xFFF7D2, 0xE000);
      ram8(0xFFE004) = 0, ram8(0xFFE005) = 0, set16(0xFFE006, 0x5ABC);
      g_cpu.a[2] = 0xFFFFF600, g_cpu.a[3] = c.link;
      g_cpu.d[2] = static_cast<uint16_t>(c.x), g_cpu.d[3] = static_cast<uint16_t>(c.y);
      g_cpu.d[4] = 1, g_cpu.d[5] = 0x8000;
      const uint64_t spans0 = g_native_counters.register_spans;
      run(0x4914, interpreted != 0);
      spans[interpreted] = g_native_counters.register_spans - spans0;
      cpu[interpreted] = g_cpu;
      entry[interpreted].assign(g_work_ram + 0xF600, g_work_ram + 0xF608);
    }
    EXPECT_EQ(spans[0], c.spans);
    EXPECT_EQ(spans[1], 0u);
    EXPECT_EQ(entry[0], entry[1]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cpu[0].d[i], cpu[1].d[i]) << "D" << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cpu[0].a[i], cpu[1].a[i]) << "A" << i;
    EXPECT_EQ(cpu[0].sr & 0x1F, cpu[1].sr & 0x1F);
  }
}

TEST_F(GameC, RangeTestColourTilesAndRecordList) {
  set16(0xFFFFDC, 0x2000);
  set16(0xFFFFE2, 0x1234);
  for (auto [in, out] :
       std::vector<std::pair<uint16_t, uint16_t>>{{0x2000, 0x80}, {0x2FFF, 0x80}, {0x3000, 0x1234}, {0x1FFF, 0x1234}}) {
    g_cpu.d[0] = 0xABCD0000u | in;
    run(0x4388);
    EXPECT_EQ(g_cpu.d[0], 0xABCD0000u | out) << std::hex << in;
  }

  set16(0xFFFE40, 0xFE00);
  game_ram_jmp(0xFFFB78, kFxLogD2);
  g_cpu.d[0] = 0x0101;
  run(0x44E0);
  EXPECT_EQ(ram16(0xFFFFE4), 0x0101);
  ASSERT_EQ(ram16(0xFFFE40), 0xFE20);  // 16 calls
  for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(ram16(0xFFFE00 + 2 * r), static_cast<uint16_t>(32 * (0x101 + r)));

  // one entry: D1.w back from $FFFAEE (here the D2 it was given) into +0, D1's halves, $FFFF, 1
  game_ram_jmp(0xFFFAEE, kFxSubD2);
  set16(0xFFFFDE, 0x10);
  set16(0xFFE000, 0x0100), ram8(0xFFE002) = 0x85, ram8(0xFFE003) = 0x22;
  g_cpu.a[4] = 0xFFFFE000;
  g_cpu.d[0] = 7, g_cpu.d[1] = 0x1234, g_cpu.d[3] = 0x7701;
  run(0x4504);
  EXPECT_EQ(ram16(0xFFC376), 1);
  EXPECT_EQ(ram16(0xFFC2F0), 0x0305);
  EXPECT_EQ(ram16(0xFFC2F2), 0x12);
  EXPECT_EQ(ram16(0xFFC2F4), 0x34);
  EXPECT_EQ(ram16(0xFFC2F6), 0xFFFF);
  EXPECT_EQ(ram16(0xFFC2F8), 1);
  EXPECT_EQ(g_cpu.d[0] & 0xFFFF, 7u + 15u);
}

TEST_F(GameC, IndexCursorMovesWithTheDirectionsAndRepeats) {
  struct Case {
    uint8_t bits;
    uint16_t counter, i2, i3, count2, count3;
    uint16_t want_counter, want_i2, want_i3;
    bool called;
  };
  const Case cases[] = {
      {0x0, 0, 1, 1, 4, 4, 0, 1, 1, false}, {0x0, 5, 1, 1, 4, 4, 0, 1, 1, false}, {0x1, 0, 1, 1, 4, 4, 1, 1, 0, true},
      {0x3, 0, 1, 1, 4, 4, 1, 1, 0, true},   // bit 0 wins over bit 1
      {0x2, 0, 1, 3, 4, 4, 1, 1, 3, false},  // already at count - 1
      {0x2, 0, 1, 1, 4, 0, 1, 1, 1, false},  // no records
      {0xC, 0, 2, 1, 4, 4, 1, 1, 1, true},   // bit 2 wins over bit 3
      {0x8, 0, 2, 1, 4, 4, 1, 3, 1, true},  {0x1, 4, 1, 1, 4, 4, 5, 1, 1, false}, {0x1, 10, 1, 1, 4, 4, 1, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bits " << int(c.bits) << " counter " << c.counter);
    cold();
    set16(0xFFFE40, 0xFE00);
    game_ram_jmp(0xFFFC68, kFxLogD2);
    ram8(0xFFFF8E) = static_cast<uint8_t>(0xF0 | c.bits);
    set16(0xFFC37C, c.counter);
    set16(0xFFC370, c.i2), set16(0xFFC372, c.i3);
    set16(0xFFC374, c.count2), set16(0xFFC376, c.count3);
    run(0x4644);
    EXPECT_EQ(ram16(0xFFC37C), c.want_counter);
    EXPECT_EQ(ram16(0xFFC370), c.want_i2);
    EXPECT_EQ(ram16(0xFFC372), c.want_i3);
    EXPECT_EQ(ram16(0xFFC378), c.i2);
    EXPECT_EQ(ram16(0xFFFE40) != 0xFE00, c.called);
  }
}

TEST_F(GameC, StringBytesBecomeCellPairs) {
  set16(0xFFFFF8, 0x0400);
  const uint8_t text[] = {0x41, 0x13, 0x97, 0xAB, 0xC0, 0};
  std::memcpy(g_work_ram + 0xE000, text, sizeof text);
  g_cpu.a[0] = 0xFFFFE000;
  g_cpu.a[6] = 0xC00004;
  g_cpu.d[0] = 0x10, g_cpu.d[1] = 0x2000;
  run(0x485E);
  std::vector<uint16_t> words;
  for (size_t i = 0; i + 1 < g_bench.writes.size(); i += 2)
    if (g_bench.writes[i].address == 0xC00000)
      words.push_back(static_cast<uint16_t>(g_bench.writes[i].value << 8 | g_bench.writes[i + 1].value));
  const uint16_t b = 0x0400 + 0x2000;
  EXPECT_EQ(words, (std::vector<uint16_t>{b, 0x21 + b, 0xAE + b, 0x79 + b, 0xAE + b, 0x45 + b, 0xAF + b, 0x5E + b, b,
                                          0x87 + b}));
  EXPECT_EQ(g_cpu.a[0], 0xFFFFE006u);
}

// ---- port 3: line primitives ----------------------------------------------------------------------------------

// Port-3 data writes of one run: values and the cycles between consecutive writes.
struct LineRun {
  std::vector<uint8_t> states;
  std::vector<uint32_t> gaps;  // first entry: from the routine's entry to the first write
};
LineRun line_run(uint32_t start) {
  LineRun r;
  uint32_t last = start;
  for (const Access& a : g_bench.writes)
    if (a.address == kPort3Data) {
      r.states.push_back(a.value);
      r.gaps.push_back(a.cycles - last);
      last = a.cycles;
    }
  return r;
}

TEST_F(GameC, LineSequencesWithoutPeerAndTheirSpacing) {
  // No peer: the data register reads $FF, so a state is $F0 | code or $F8 | code. A primitive writes 32
  // (bit 3 low) or 36 (high) cycles after its entry and takes 56 or 60 in all; a call adds 18 after the
  // return, a MOVEQ 4, a branch 10.
  struct Case {
    uint32_t entry;
    uint32_t d1;
    std::vector<uint8_t> states;
    std::vector<uint32_t> gaps;
  };
  const Case cases[] = {
      {0x5680, 0, {0xF7, 0xF1}, {4 + 32, 24 + 18 + 4 + 10 + 32}},
      {0x5688, 0, {0xF7, 0xF9}, {36, 24 + 18 + 4 + 10 + 36}},
      {0x5690, 0, {0xFF, 0xF0, 0xF7, 0xF0}, {40, 24 + 18 + 4 + 32, 78, 24 + 18 + 4 + 10 + 32}},
      {0x56A0, 0, {0xF7, 0xF8}, {36, 24 + 18 + 4 + 10 + 36}},
      {0x56A8, 0, {0xFF, 0xF8}, {40, 24 + 18 + 4 + 10 + 36}},
      {0x56FC, 0, {0xF4, 0xF2}, {36, 24 + 18 + 4 + 32}},
      {0x5708, 0, {0xFF, 0xF9, 0xF1}, {40, 82, 24 + 18 + 4 + 10 + 32}},
      {0x56F0,
       0,
       {0xF4, 0xF2, 0xFB, 0xFF, 0xF9, 0xF1},
       {36, 78, 24 + 18 + 4 + 16 + 18 + 36, 24 + 18 + 10 + 4 + 36, 82, 24 + 18 + 4 + 10 + 32}},
      {0x56F6,
       0,
       {0xF4, 0xF2, 0xF3, 0xFF, 0xF9, 0xF1},
       {36, 78, 24 + 18 + 4 + 16 + 18 + 32, 24 + 18 + 10 + 4 + 36, 82, 24 + 18 + 4 + 10 + 32}},
      // two bits of D1: LSR.B 8, SCS 6, MOVEQ 4, TST.B 4, Bcc 10, then the primitive
      {0x5670, 0x02, {0xF2, 0xFB}, {8 + 6 + 4 + 4 + 10 + 32, 24 + 18 + 8 + 6 + 4 + 10 + 4 + 10 + 36}},
      {0x5670, 0x01, {0xFA, 0xF3}, {8 + 6 + 4 + 4 + 10 + 36, 24 + 18 + 8 + 6 + 4 + 10 + 4 + 10 + 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "entry $" << c.entry << " D1 " << c.d1);
    cold();
    g_cpu.d[1] = c.d1;
    const uint32_t start = g_sched.total_cycles;
    run(c.entry);
    const LineRun r = line_run(start);
    EXPECT_EQ(r.states, c.states);
    EXPECT_EQ(r.gaps, c.gaps);
    EXPECT_EQ(g_cpu.a[0], 0x00A10007u);
  }
}

TEST_F(GameC, LineSampleWithoutPeerReadsHigh) {
  for (uint32_t entry : {0x56DAu, 0x56DEu}) {
    cold();
    run(entry);
    EXPECT_EQ(g_cpu.d[0] & 0xFFFF, 0xFFFFu);
    EXPECT_TRUE(g_cpu.sr & rc::kN);
    EXPECT_FALSE(g_cpu.sr & rc::kZ);
    EXPECT_EQ(line_run(0).states.size(), 6u);  // two states, the sample, four states
  }
}

TEST_F(GameC, LineBytesWithoutPeer) {
  // Receive with selector 2: (2,0) (3,1), then H|4, H|6, eight times H|C and H|4, H|E with H = $F0.
  run(0x55B4);
  std::vector<uint8_t> want = {0xF2, 0xFB, 0xF4, 0xF6};
  for (int i = 0; i < 8; ++i) want.insert(want.end(), {0xFC, 0xF4});
  want.push_back(0xFE);
  cold();
  g_cpu.d[1] = 2;
  g_cpu.d[2] = 0x22222222, g_cpu.d[3] = 0x33333333, g_cpu.d[4] = 0x44444444, g_cpu.d[7] = 0x77777777;
  run(0x55B4);
  EXPECT_EQ(values_at(g_bench.writes, kPort3Data), want);
  EXPECT_EQ(g_cpu.d[0] & 0xFFFF, 0x00FFu);
  EXPECT_EQ(g_cpu.d[1] & 0xFFFF, 0x00FFu);
  EXPECT_EQ(g_cpu.sr, 0x2700);  // restored from D7 after the byte
  EXPECT_EQ(g_cpu.d[2], 0x22222222u);
  EXPECT_EQ(g_cpu.d[7], 0x77777777u);

  // Send $00 with selector 0: $F5 by rom_0056B0, (2,0) (3,0), then the byte on bit 6, lowest bit first.
  cold();
  g_cpu.d[0] = 0;
  run(0x5604);
  want = {0xF5, 0xF2, 0xF3, 0xF4, 0xFC, 0xB0, 0xB4};
  for (int i = 0; i < 7; ++i) want.insert(want.end(), {0xBC, 0xB0, 0xB4});
  want.insert(want.end(), {0xFF, 0xBD, 0xFF, 0xB5});
  EXPECT_EQ(values_at(g_bench.writes, kPort3Data), want);
  EXPECT_EQ(values_at(g_bench.writes, kPort3Ctrl), (std::vector<uint8_t>{0x40, 0x00}));
  EXPECT_EQ(g_cpu.d[0] & 0xFF, 0xB0u);
  EXPECT_EQ(g_cpu.d[1], 7u);

  // $A5 goes out as 1,0,1,0,0,1,0,1 on bit 6 (the writes with bits 0-3 clear, after the pattern write).
  cold();
  g_cpu.d[0] = 0xA5;
  run(0x5604);
  std::vector<int> bits;
  const std::vector<uint8_t> w = values_at(g_bench.writes, kPort3Data);
  for (size_t i = 4; i < w.size(); ++i)
    if ((w[i] & 0x0F) == 0) bits.push_back((w[i] >> 6) & 1);
  EXPECT_EQ(bits, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1}));
}

TEST_F(GameC, LinkStartWithoutPeerGivesUpAtOnceWithCodeOne) {
  set16(0xFFEC84, 0x5A5A);
  run(0x5474);
  EXPECT_EQ(g_cpu.d[0], 1u);
  EXPECT_EQ(ram16(0xFFEC84), 0x5A5A);  // no command was sent
  for (const Access& a : g_bench.reads) EXPECT_LT(a.address, 0xA1000Eu) << std::hex << a.address;
  EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
}

TEST_F(GameC, PollWithoutPeer) {
  for (uint16_t marker : {0x1234, 0x1235}) {
    SCOPED_TRACE(marker);
    cold();
    set16(0xFFFFE6, marker);
    set16(0xFFEC90, 0x7FFF);
    set16(0xFFEC34, 9);
    set16(0xFFEC52, 3);
    set16(0xFFEC50, 3);
    set16(0xFFEC76, 0x7FFF);
    run(0x5714);
    for (uint32_t a = 0xFFEC88; a <= 0xFFEC8F; ++a) EXPECT_EQ(ram8(a), 0xFF) << std::hex << a;
    EXPECT_EQ(ram16(0xFFEC92), 180);
    EXPECT_EQ(ram16(0xFFEC90), 0x8000);
    if (marker == 0x1234) {
      EXPECT_EQ(ram16(0xFFEC34), 9);
      EXPECT_EQ(ram16(0xFFEC52), 3);
      EXPECT_EQ(ram16(0xFFEC76), 0x7FFF);
    } else {
      EXPECT_EQ(ram16(0xFFEC34), 0);
      EXPECT_EQ(ram16(0xFFEC52), 4);
      EXPECT_EQ(ram16(0xFFEC50), 0);
      EXPECT_EQ(ram16(0xFFEC62), 1);
      EXPECT_EQ(ram16(0xFFEC76), 0x8000);
    }
  }
  // Any other marker: one read of it, nothing else.
  cold();
  set16(0xFFFFE6, 0x1236);
  run(0x5714);
  EXPECT_TRUE(g_bench.writes.empty());
  EXPECT_TRUE(g_bench.reads.empty());
}

// The sequence with no peer: the status byte reads $FF, so it stops with code 9 and the result-code routine
// hands entry 9 of its table to rom_001FB4 (which records it at $FFFE42) and waits one countdown step.
TEST_F(GameC, LinkSequenceWithoutPeerEndsWithCodeNine) {
  for (bool interpreted : {false, true}) {
    SCOPED_TRACE(interpreted ? "interpreted" : "translated");
    cold();
    game_ram_jmp(0xFFFC74, kFxTick);
    ram8(0xFFFF8A) = 1;
    set16(0xFFFE42, 0xFFFF);
    run(0x510C, interpreted);
    EXPECT_EQ(ram16(0xFFFE42), 9);
    EXPECT_EQ(g_cpu.d[0], 1u);
    EXPECT_EQ(ram16(0xFFFFE6), 0);  // the last countdown wait clears the marker
    EXPECT_EQ(ram16(0xFFC19E), 2);
    EXPECT_EQ(ram8(0xFFEC88), 0xFF);
    EXPECT_EQ(g_work_ram[0xEC84], 0x19);  // the first command stays
    EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
  }
}

// The sequence against a peer that sets the link cells: static values, or byte writes at given countdown steps
// (the steps counted by the routine behind $FFFC74, one per step of every wait). Each case ends in its code
// (recorded by the stand-in of rom_001FB4) or in an RTS, after the countdown steps the budgets give; translated
// and interpreted runs must agree on every register, the work RAM and the step count.
struct LinkCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // cells set before the run
  std::vector<uint16_t> list;                       // the word list at $FFFA6A ($FFFF appended)
  std::vector<std::array<uint16_t, 3>> writes;      // step (from the start of phase 1 when marked), address, byte
  int code;                                         // -1: ends in an RTS
  int steps;                                        // countdown steps after the 61 of steps 1 to 3
};

TEST_F(GameC, LinkSequenceWithAPeerEndsByItsCodesAndBudgets) {
  constexpr uint16_t kPhase1 = 0x8000;  // a write step counted from the start of phase 1
  // Steps 1-3: two 30-pass loops of rom_0050E0 and one step; steps 8 and 10: 59 waits each (the 60th pass goes
  // on without its wait); a list word in range waits 40; the result-code routine waits once ($FFFF8A set).
  const int pre = 61, ready = 59 + 59;
  const std::pair<uint32_t, uint8_t> status{0xFFEC88, 0x80}, high{0xFFEC8B, 1};
  const LinkCase cases[] = {
      {"code 9: status byte", {{0xFFEC88, 0xC0}}, {}, {}, 9, 1},
      {"code 0: count-down stays", {status, {0xFFEC92, 1}}, {}, {}, 0, 5 * 120 + 1},
      {"code 1: no 60 quiet reads", {status, {0xFFEC8E, 1}}, {}, {}, 1, 300 + 1},
      {"code 2: no 60 busy reads", {status}, {}, {}, 2, 59 + 300 + 1},
      {"code 3: third digit with $FFFA66 set", {status, high}, {0x8250, 0x0042, 0x824F, 0x8258}, {}, 3,
       ready + 3 * 40 + 1 + 1},
      {"RTS: third digit", {status, high}, {0x8250, 0x8251, 0x8252}, {}, -1, ready + 3 * 40 + 1},
      {"code 5: high for 120 passes", {status, high}, {}, {}, 5, ready + 120 + 1},
      {"code 5: phase 1 budget", {status, high}, {0x8250}, {{1, 0xEC8B, 0}}, 5, ready + 40 + 1800 + 1},
      {"code 5: phase 1 budget after $8169", {status, high}, {0x8169, 0x8250}, {{1, 0xEC8B, 0}}, 5,
       ready + 40 + 2399 + 1},
      {"code 4: runs of 30", {status, high}, {0x8250},
       {{1, 0xEC8B, 0}, {kPhase1 | 30, 0xEC8B, 1}, {kPhase1 | 60, 0xEC8B, 0}}, 4, ready + 40 + 60 + 1},
      {"RTS: phases 1 to 3",
       {status, high, {0xFFEC8A, 1}, {0xFFEC8C, 1}, {0xFFEC8D, 1}},
       {0x8250},
       {{1, 0xEC8B, 0}},
       -1,
       ready + 40 + 6 + 7 + 32 + 7 + 32},
      {"RTS: phases 1 to 3, $FFFA26 set (the short digit wait, step 14's two vectors)",
       {status, high, {0xFFEC8A, 1}, {0xFFEC8C, 1}, {0xFFEC8D, 1}, {0xFFFA27, 1}},
       {0x8250},
       {{1, 0xEC8B, 0}},
       -1,
       ready + 5 + 6 + 7 + 32 + 7 + 32},
      {"code 5: phase 3 budget", {status, high, {0xFFEC8A, 1}, {0xFFEC8C, 1}}, {0x8250}, {{1, 0xEC8B, 0}}, 5,
       ready + 40 + 6 + 7 + 32 + 900 + 1},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> ram[2];
    CpuState cpu[2];
    for (int interpreted = 0; interpreted < 2; ++interpreted) {
      cold();
      game_ram_jmp(0xFFFC74, kFxPeer);
      ram8(0xFFFF8A) = 1;
      set16(0xFFFE42, 0xFFFF);
      set16(0xFFFA66, c.code == 3 ? 1 : 0);
      game_ram_jmp(0xFFFBEA, kFxLogD2);
      game_ram_jmp(0xFFFBDE, kFxLogD2);
      set16(0xFFFE40, 0xFE00);
      set16(0xFFFFC2, 0x1234);
      for (const auto& [a, v] : c.bytes) ram8(a) = v;
      set16(0xFFEC90, 300);
      uint32_t at = 0xFFE100;
      set16(0xFFFA6A, uint16_t(at));
      for (uint16_t w : c.list) set16(at, w), at += 2;
      set16(at, 0xFFFF);
      // phase 1 starts after the 61 steps, steps 8 and 10 and the waits of the list's words in range
      int in_range = 0;
      for (uint16_t w : c.list) in_range += w >= 0x824F && w <= 0x8258;
      const uint16_t phase1 = uint16_t(pre + ready + 40 * in_range);
      at = 0xFFE000;
      set16(0xFFFE52, uint16_t(at));
      for (const auto& w : c.writes) {
        const uint16_t step = (w[0] & kPhase1) ? uint16_t(phase1 + (w[0] & 0x7FFF)) : uint16_t(pre + 59 + 59 + w[0]);
        set16(at, step), set16(at + 2, w[1]), set16(at + 4, w[2]), at += 6;
      }
      set16(at, 0xFFFF);
      set16(0xFFFE50, 0);
      run(0x510C, interpreted != 0);
      EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
      EXPECT_EQ(ram16(0xFFFE42), c.code < 0 ? 0xFFFF : c.code);
      EXPECT_EQ(ram16(0xFFFE50), pre + c.steps) << (interpreted ? "interpreted" : "translated");
      ram[interpreted].assign(g_work_ram, g_work_ram + kWorkRamSize);
      cpu[interpreted] = g_cpu;
    }
    expect_same_runs(cpu, ram);
    if (c.code == 3 || (c.code < 0 && c.list.size() == 3)) {
      // the finish of step 13 ran only on the RTS path: $FFFA66 counted, $FFFA26 flipped, $FFFFC2 copied
      EXPECT_EQ(ram16(0xFFFA66), 1);
      EXPECT_EQ(ram16(0xFFFA26), c.code < 0 ? 1 : 0);
      EXPECT_EQ(ram16(0xFFFFC6), c.code < 0 ? 0x1234 : 0);
      // the second digit handed to $005090: $8251 as 1, $824F as 9 (the borrow)
      EXPECT_EQ(ram16(0xFFFE44), c.code < 0 ? 1 : 9);
    }
    if (c.code < 0 && c.list.size() == 1) {
      EXPECT_EQ(game_ram32(0xFFEC84), 0x1B000000u);  // the third command of step 20
      // step 14 calls $FFFBEA and $FFFBDE (D2 = 0) only with $FFFA26 set and bit 7 of $FFF960 clear
      const std::vector<uint16_t> calls = ram16(0xFFFA26) ? std::vector<uint16_t>{0, 0} : std::vector<uint16_t>{};
      EXPECT_EQ(log(), calls);
    }
  }
}

// ---- port 3: serial link ----------------------------------------------------------------------------------------

// CRC-16 with polynomial $1021 from 0, most significant bit first: the link's check word.
uint16_t check_word(const std::vector<uint8_t>& body) {
  uint16_t c = 0;
  for (uint8_t b : body) {
    c ^= static_cast<uint16_t>(b << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
  }
  return c;
}
std::vector<uint8_t> frame(const std::vector<uint8_t>& body) {
  const uint16_t c = check_word(body);
  std::vector<uint8_t> f(body.size() + 4);
  f[0] = 0x02;
  std::copy(body.begin(), body.end(), f.begin() + 1);
  f[body.size() + 1] = 0x03;
  f[body.size() + 2] = static_cast<uint8_t>(c >> 8);
  f[body.size() + 3] = static_cast<uint8_t>(c);
  return f;
}

// A peer on port 3: a byte on the data lines (bit 6, sampled in the clock phase of the line state), and the
// serial registers: received bytes are queued, sent bytes recorded and, when echoing, queued back.
struct LinkPeer : Device {
  uint8_t line_byte = 0x80;
  int line_bit = 0;
  uint8_t last_data = 0xFF;
  std::deque<uint8_t> rx;
  std::vector<uint8_t> sent;
  bool echo = false, error = false;
  int extra_after = -1;  // one more byte queued after this many sent bytes
  uint8_t read(uint32_t a, uint8_t normal) override {
    if (a == kPort3Data) {
      if ((last_data & 0x0F) != 0x0C) return 0xFF;
      return ((line_byte >> (line_bit++ & 7)) & 1) ? 0xFF : 0xBF;
    }
    if (a == kSerialCtrl) return static_cast<uint8_t>((rx.empty() ? 0 : 2) | (error ? 4 : 0));
    if (a == kSerialRx) {
      if (rx.empty()) return 0;
      const uint8_t b = rx.front();
      rx.pop_front();
      return b;
    }
    return normal;
  }
  void write(uint32_t a, uint8_t v) override {
    if (a == kPort3Data) last_data = v;
    if (a != kSerialTx) return;
    sent.push_back(v);
    if (echo) rx.push_back(v);
    if (static_cast<int>(sent.size()) == extra_after) rx.push_back(0x55);
  }
};

TEST_F(GameC, TransmitterSendsAClosedFrameOneBytePerCall) {
  run(0x57D0);
  EXPECT_EQ(ram16(0xFFFFE6), 0x1235);
  EXPECT_EQ(ram16(0xFFF4D0), 0);  // record 0 from the ROM: 0..16
  EXPECT_EQ(ram16(0xFFF4D2), 16);
  EXPECT_EQ(ram16(0xFFF4D6), 0xAAAA);
  EXPECT_EQ(ram16(0xFFF4D0 + 8 * 11), 1);  // records 11-15: no length fits
  EXPECT_EQ(ram16(0xFFF4D2 + 8 * 15), 0);
  g_cpu.d[0] = 0x41;
  run(0x5C22);
  const std::vector<uint8_t> want = frame({0x08, 0x41});
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(ram8(0xFFEC94 + static_cast<uint32_t>(i)), want[i]) << i;
  EXPECT_EQ(ram16(0xFFEC72), 6);
  EXPECT_EQ(ram16(0xFFEC70), 1);
  std::vector<uint8_t> sent;
  for (int call = 0; call < 8; ++call) {
    run(0x5814);
    for (uint8_t v : values_at(g_bench.writes, kSerialTx)) sent.push_back(v);
    if (call == 5) {
      EXPECT_EQ(ram16(0xFFEC70), 0);
    }
  }
  EXPECT_EQ(sent, want);  // six calls send it, later calls send nothing

  // Pacing: the first byte waits for 30 polls after the last byte; the next goes at once.
  run(0x5C18);
  set16(0xFFEC3A, 1);
  set16(0xFFEC76, 29);
  run(0x5814);
  EXPECT_TRUE(values_at(g_bench.writes, kSerialTx).empty());
  set16(0xFFEC76, 30);
  run(0x5814);
  EXPECT_EQ(values_at(g_bench.writes, kSerialTx), (std::vector<uint8_t>{0x02}));
  EXPECT_EQ(ram16(0xFFEC76), 0);
  run(0x5814);
  EXPECT_EQ(values_at(g_bench.writes, kSerialTx), (std::vector<uint8_t>{0x00}));
}

class GameCReceiver : public GameC {
 public:
  void SetUp() override {
    GameC::SetUp();
    run(0x57D0);
    set16(0xFFEC90, 16);
    g_bench.device = &peer_;
  }
  void feed(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      peer_.rx.push_back(b);
      run(0x5876);
    }
  }
  LinkPeer peer_;
};

TEST_F(GameCReceiver, CommandFramesAreDeliveredAndBadOnesStopTheParser) {
  feed(frame({0x00}));
  EXPECT_EQ(ram16(0xFFEC64), 1);
  EXPECT_EQ(ram16(0xFFEC50), 0);
  EXPECT_EQ(ram16(0xFFEC62), 0);
  feed(frame({0x08, 0x5A}));
  EXPECT_EQ(ram16(0xFFEC66), 1);
  EXPECT_EQ(ram16(0xFFEC68), 0x5A);
  std::vector<uint8_t> bad = frame({0x00});
  bad.back() ^= 1;
  feed(bad);
  EXPECT_EQ(ram16(0xFFEC50), 4);
  EXPECT_EQ(ram16(0xFFEC62), 1);
  set16(0xFFEC52, 9);
  feed({0x02});  // state 4 ignores bytes, only the idle counter restarts
  EXPECT_EQ(ram16(0xFFEC50), 4);
  EXPECT_EQ(ram16(0xFFEC52), 0);
}

TEST_F(GameCReceiver, DataFramesLandInTheFreeBufferWithinTheirLengthRecord) {
  const std::vector<uint8_t> body = {0x80, 0x03, 0x77, 0xDE, 0xAD, 0x42};
  feed(frame(body));
  EXPECT_EQ(ram16(0xFFECC4), 0x0080);
  EXPECT_EQ(ram16(0xFFECC6), 3);
  EXPECT_EQ(ram16(0xFFECC8), 0x77);
  EXPECT_EQ(ram8(0xFFECCA), 0xDE);
  EXPECT_EQ(ram8(0xFFECCC), 0x42);
  EXPECT_EQ(ram16(0xFFEC50), 0);
  feed(frame({0x80, 0x00, 0x01}));  // length 0: the second buffer, straight to the end byte
  EXPECT_EQ(ram16(0xFFF0CA), 0x0080);
  feed(frame({0x80, 0x00, 0x02}));  // both buffers in use
  EXPECT_EQ(ram16(0xFFEC50), 4);
  EXPECT_EQ(ram16(0xFFEC62), 1);

  // Outside the code's record (record 0 allows 0..16), or beyond a buffer's 1,024 bytes although the
  // record of $88 allows 2,000: refused at the second body byte, nothing written past the buffer.
  for (uint8_t lead : {0x80, 0x8D, 0xD8}) {
    SCOPED_TRACE(lead);
    run(0x57D0);
    set16(0xFFEC90, 16);
    const uint8_t len_lo = lead == 0x80 ? 17 : 0xDC;  // 17, $5DC = 1,500, and a code without lengths
    feed({0x02, lead, len_lo});
    EXPECT_EQ(ram16(0xFFEC50), 4);
    EXPECT_EQ(ram16(0xFFEC62), 1);
    EXPECT_EQ(ram16(0xFFECC4), 0);
  }
}

TEST_F(GameCReceiver, BytesBeforeTheLinkSettlesOrWithAnErrorAreDropped) {
  set16(0xFFEC90, 15);
  set16(0xFFEC52, 7);
  feed({0x02});
  EXPECT_TRUE(peer_.rx.empty());
  EXPECT_EQ(ram16(0xFFEC50), 0);
  EXPECT_EQ(ram16(0xFFEC52), 7);
  set16(0xFFEC90, 16);
  peer_.error = true;
  feed({0x02});
  EXPECT_TRUE(peer_.rx.empty());
  EXPECT_EQ(ram16(0xFFEC50), 0);
  EXPECT_EQ(count_at(g_bench.reads, kSerialRx), 1u);
  peer_.error = false;
  set16(0xFFFFE6, 0);
  feed({0x02});
  EXPECT_TRUE(g_bench.reads.empty());
}

// ---- bounds guards of the translated code ------------------------------------------------------------------------

// Valid indexes run as the interpreter runs them; out-of-range ones stay inside their tables.
TEST_F(GameC, ResultCodesPastTheTableShowTheLastEntry) {
  struct Case {
    uint16_t code;
    bool valid;
  };
  for (const Case& c : {Case{0, true}, Case{9, true}, Case{10, false}, Case{0x7FFF, false}, Case{0xFFFF, false}}) {
    for (bool interpreted : {false, true}) {
      if (interpreted && !c.valid) continue;  // the 68000 code reads past the table there
      SCOPED_TRACE(::testing::Message() << std::hex << "code $" << c.code << (interpreted ? " interpreted" : ""));
      cold();
      game_ram_jmp(0xFFFC74, kFxTick);
      game_ram_jmp(0xFFFB00, kFxLogD0);
      set16(0xFFFE40, 0xFE00);
      set16(0xFFFE42, 0xFFFF);
      ram8(0xFFFF8A) = 1;
      g_cpu.d[0] = c.code;
      run(0x53D8, interpreted);
      EXPECT_EQ(ram16(0xFFFE42), c.valid ? c.code : 9);  // the table's entry reached rom_001FB4
      EXPECT_EQ(g_cpu.a[3], c.valid ? c.code : 9u);
      EXPECT_EQ(log(), (std::vector<uint16_t>{0xFFFE, 0xFFFE}));  // only the two lists of rom_005452
      EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
    }
  }
}

TEST_F(GameCReceiver, AStatePastTheBranchTableIgnoresTheByte) {
  for (uint16_t state : {4, 5, 7, 0x4000, 0xFFFF}) {
    SCOPED_TRACE(state);
    set16(0xFFEC50, state);
    set16(0xFFEC58, 2);
    set16(0xFFEC52, 9);
    set16(0xFFEC5A, 0x1234);
    feed({0x02});
    EXPECT_EQ(ram16(0xFFEC50), 4);
    EXPECT_EQ(ram16(0xFFEC58), 2);
    EXPECT_EQ(ram16(0xFFEC52), 0);
    EXPECT_EQ(ram16(0xFFEC5A), 0x1234);  // no handler ran
    EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
  }
}

TEST_F(GameC, FrameCloseArmsBodiesUpToTheBufferAndRefusesOthers) {
  struct Case {
    int body;  // bytes after the start byte
    bool armed;
  };
  for (const Case& c : {Case{1, true}, Case{44, true}, Case{45, false}, Case{0, false}, Case{200, false}}) {
    for (bool interpreted : {false, true}) {
      if (interpreted && !c.armed) continue;
      SCOPED_TRACE(::testing::Message() << c.body << (interpreted ? " interpreted" : ""));
      cold();
      std::vector<uint8_t> body;
      for (int i = 0; i < c.body; ++i) body.push_back(static_cast<uint8_t>(0x31 + i));
      ram8(0xFFEC94) = 0x02;
      for (int i = 0; i < c.body; ++i) ram8(0xFFEC95 + static_cast<uint32_t>(i)) = body[static_cast<size_t>(i)];
      set16(0xFFECC4, 0);
      const std::vector<uint8_t> after(g_work_ram + 0xECC4, g_work_ram + 0xECC4 + 0x200);
      g_cpu.a[1] = 0xFFFFEC95u + static_cast<uint32_t>(c.body);
      g_cpu.d[0] = 0x11118000u, g_cpu.d[3] = 0x33330005u;
      run(0x5C2C, interpreted);
      EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
      EXPECT_EQ(g_cpu.d[0], 0xFFFF8000u);  // the word restore sign-extends
      EXPECT_EQ(g_cpu.d[3], 5u);
      if (c.armed) {
        const std::vector<uint8_t> want = frame(body);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(ram8(0xFFEC94 + static_cast<uint32_t>(i)), want[i]) << i;
        EXPECT_EQ(ram16(0xFFEC72), want.size());
        EXPECT_EQ(ram16(0xFFEC70), 1);
      } else {
        EXPECT_EQ(ram16(0xFFEC70), 0);
        EXPECT_EQ(ram16(0xFFEC72), 0);
        if (c.body <= 48) {
          EXPECT_EQ(std::vector<uint8_t>(g_work_ram + 0xECC4, g_work_ram + 0xECC4 + 0x200), after);
        }
      }
    }
  }
}

TEST_F(GameC, EchoCheckAgainstAPeer) {
  const uint8_t pattern[4] = {rom_[0x5556], rom_[0x5557], rom_[0x5558], rom_[0x5559]};
  struct Case {
    const char* what;
    bool echo, error;
    int extra_after;
    uint32_t result;
  };
  const Case cases[] = {
      {"four bytes each way", true, false, -1, 0},
      {"a fifth byte received", true, false, 104, 2},
      {"nothing comes back", false, false, -1, 2},
      {"a receive error", true, true, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cold();
    LinkPeer peer;
    peer.echo = c.echo;
    peer.extra_after = c.extra_after;
    peer.error = c.error;  // while flushing it only makes the routine read; in the exchange it ends it
    g_bench.device = &peer;
    run(0x5498);
    EXPECT_EQ(g_cpu.d[0], c.result);
    EXPECT_EQ(g_work_ram[0xEC84], 0x18);
    EXPECT_EQ(g_work_ram[0xEC85], 0x01);
    if (c.result == 0) {
      ASSERT_EQ(peer.sent.size(), 104u);  // 100 zero bytes while flushing, then the pattern
      EXPECT_EQ(std::vector<uint8_t>(peer.sent.end() - 4, peer.sent.end()), std::vector<uint8_t>(pattern, pattern + 4));
    }
  }
  // The link start passes the result on through $FFFC38.
  cold();
  LinkPeer peer;
  peer.echo = true;
  g_bench.device = &peer;
  run(0x5474);
  EXPECT_EQ(g_cpu.d[0], 0u);
  EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
}

// ---- two-wire memory ------------------------------------------------------------------------------------------

struct TwoWireDevice : Device {
  TwoWireMemory mem;
  uint8_t read(uint32_t a, uint8_t normal) override { return a == kLine ? mem.read() : normal; }
  void write(uint32_t a, uint8_t v) override {
    if (a == kLine) mem.write(v);
  }
};
// A line that reads back the last byte written (an SRAM window over $200001).
struct EchoLine : Device {
  uint8_t last = 0xFF;
  uint8_t read(uint32_t a, uint8_t normal) override { return a == kLine ? last : normal; }
  void write(uint32_t a, uint8_t v) override {
    if (a == kLine) last = v;
  }
};

TEST_F(GameC, TwoWireWithoutDeviceAndWithAnEchoingLine) {
  // No device: the line reads the ROM area, bit 0 low: every byte is acknowledged and every bit reads 0.
  g_cpu.a[0] = kLine;
  g_cpu.d[0] = 5;
  g_cpu.d[2] = 0x2222, g_cpu.d[3] = 0x3333;
  run(0x4B6E);
  EXPECT_EQ(g_cpu.d[0], 0u);
  EXPECT_EQ(count_at(g_bench.writes, kLine), 71u);
  EXPECT_EQ(count_at(g_bench.reads, kLine), 17u);
  EXPECT_EQ(g_cpu.d[2], 0x2222u);
  EXPECT_EQ(g_cpu.d[3], 0x3333u);
  g_cpu.d[0] = 5;
  run(0x4C5E);
  EXPECT_EQ(g_cpu.d[0], 0u);
  EXPECT_EQ(count_at(g_bench.writes, kLine), 212u);
  EXPECT_EQ(count_at(g_bench.reads, kLine), 22u);
  EXPECT_EQ(g_cpu.d[3], 0x3333u);

  // An echoing line: bit 0 reads 1 at every test, so nothing is acknowledged.
  EchoLine echo;
  g_bench.device = &echo;
  g_cpu.d[0] = 5;
  run(0x4B6E);
  EXPECT_EQ(g_cpu.d[0], 0xFFFFFFFFu);
  EXPECT_EQ(count_at(g_bench.writes, kLine), 32u);
  EXPECT_EQ(count_at(g_bench.reads, kLine), 1u);
  g_cpu.d[0] = 5;
  run(0x4C5E);
  EXPECT_EQ(g_cpu.d[0], 0xFFFFFFFFu);
  EXPECT_EQ(g_cpu.d[3], 0x3333u);
  EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);

  // The load with an echoing line: word 0 is read 257 times, the others once; every word reads $FFFF, so
  // the check finds a blank area, clears every block's data bytes and reports no failed block.
  cold();
  g_bench.device = &echo;
  set16(0xFFFE40, 0xFE00);
  game_ram_jmp(0xFFFBDE, kFxLogD2);
  run(0x4A7A);
  EXPECT_EQ(count_at(g_bench.reads, kLine), 320u);
  EXPECT_EQ(g_cpu.d[7], 0u);
  EXPECT_EQ(ram16(0xFFFA20), 1);
  EXPECT_EQ(ram8(0xFFF960 + 2 * rom_[0x4E8F] - 1), 0xFF);  // block 0's checksum byte as read
  EXPECT_EQ(ram8(0xFFF960), 0x00);
}

class GameCTwoWire : public GameC {
 public:
  void SetUp() override {
    GameC::SetUp();
    g_bench.device = &dev_;
    g_cpu.a[0] = kLine;
  }
  void cold_with_device() {
    cold();
    g_bench.device = &dev_;
    set16(0xFFFE40, 0xFE00);
    game_ram_jmp(0xFFFBDE, kFxLogD2);
  }
  // Block k's words: [bound(k), bound(k+1)) from the table in the image.
  uint32_t bound(int k) const { return rom_[0x4E8E + k]; }
  // A valid area: every block's data bytes from the pattern, its last byte the checksum.
  void fill_valid(std::array<uint8_t, 128>* bytes, uint8_t seed) const {
    for (int i = 0; i < 128; ++i) (*bytes)[i] = static_cast<uint8_t>(seed + 7 * i);
    // the three copies of the 5-byte record (blocks 3, 9 and 10) agree
    for (int i = 0; i < 5; ++i) (*bytes)[0x3C + i] = (*bytes)[0x42 + i] = (*bytes)[0x14 + i];
    for (int k = 0; k < 18; ++k) {
      uint8_t sum = 0x5A;
      const uint32_t first = 2 * bound(k), last = 2 * bound(k + 1) - 1;
      for (uint32_t b = first; b < last; ++b) sum = static_cast<uint8_t>(sum + (*bytes)[b]);
      (*bytes)[last] = sum;
    }
  }
  TwoWireDevice dev_;
};

TEST_F(GameCTwoWire, WordsGoOutAsPagesAndComeBack) {
  struct Case {
    uint32_t index;
    uint16_t value;
  };
  const Case cases[] = {{0, 0x1234}, {1, 0xBEEF}, {62, 0x0102}, {63, 0xA55A}, {0x45, 0x7777}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    for (int i = 0; i < 128; ++i) dev_.mem.bytes[i] = static_cast<uint8_t>(i);
    const uint32_t word = c.index & 63, partner = word ^ 1;
    g_cpu.d[0] = c.index;
    g_cpu.d[2] = c.value;
    g_cpu.d[3] = 0xD3D3D3D3;
    run(0x4C5E);
    EXPECT_EQ(g_cpu.d[0], 0u);
    EXPECT_EQ(g_cpu.d[3], 0xD3D3D3D3u);
    EXPECT_EQ(dev_.mem.bytes[2 * word], c.value >> 8);
    EXPECT_EQ(dev_.mem.bytes[2 * word + 1], c.value & 0xFF);
    EXPECT_EQ(dev_.mem.bytes[2 * partner], 2 * partner);  // the partner word written back unchanged
    EXPECT_EQ(dev_.mem.bytes[2 * partner + 1], 2 * partner + 1);
    g_cpu.d[0] = c.index;
    run(0x4B6E);
    EXPECT_EQ(g_cpu.d[0], c.value);
    EXPECT_EQ(dev_.mem.bytes[2 * word], c.value >> 8);
  }
  EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
}

TEST_F(GameCTwoWire, ARefusedDataByteFailsThePageWrite) {
  // The device stops acknowledging at the third byte of the page: the write reports -1 and the stack, D3
  // and the device's bytes are as before.
  for (int i = 0; i < 128; ++i) dev_.mem.bytes[i] = static_cast<uint8_t>(i);
  dev_.mem.refuse_data_byte = 2;
  g_cpu.d[0] = 6, g_cpu.d[2] = 0xBEEF, g_cpu.d[3] = 0xD3D3D3D3;
  run(0x4C5E);
  EXPECT_EQ(g_cpu.d[0], 0xFFFFFFFFu);
  EXPECT_EQ(g_cpu.d[3], 0xD3D3D3D3u);
  EXPECT_EQ(g_cpu.a[7], 0xFFFF70u);
  EXPECT_EQ(dev_.mem.pages, 0);
  EXPECT_EQ(dev_.mem.bytes[12], 12);
  // and the next write goes through
  dev_.mem.refuse_data_byte = -1;
  g_cpu.d[0] = 6, g_cpu.d[2] = 0xBEEF;
  run(0x4C5E);
  EXPECT_EQ(g_cpu.d[0], 0u);
  EXPECT_EQ(dev_.mem.bytes[12], 0xBE);
}

TEST_F(GameCTwoWire, LoadChecksTheBlocksAndWriteBackReachesTheDevice) {
  cold_with_device();
  fill_valid(&dev_.mem.bytes, 3);
  run(0x4A7A);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(g_work_ram[0xF960 + i], dev_.mem.bytes[i]) << i;
  EXPECT_EQ(g_cpu.d[7], 0u);
  EXPECT_TRUE(log().empty());  // the copies agree: no block reported, no rewrite

  // Block 5 broken: only its data bytes are cleared, it is reported, $FFFA20 is set.
  cold_with_device();
  fill_valid(&dev_.mem.bytes, 9);
  dev_.mem.bytes[2 * bound(5)] ^= 0x40;
  run(0x4A7A);
  EXPECT_EQ(g_cpu.d[7], 0x20u);
  EXPECT_EQ(log(), (std::vector<uint16_t>{5}));
  EXPECT_EQ(ram16(0xFFFA20), 1);
  const uint32_t last = 2 * bound(6) - 1;
  for (uint32_t b = 2 * bound(5); b < last; ++b) EXPECT_EQ(g_work_ram[0xF960 + b], 0) << b;
  EXPECT_EQ(g_work_ram[0xF960 + last], dev_.mem.bytes[last]);  // the checksum byte keeps its value

  // Seal block 5 again and write back step by step: every marked word is written, then verified.
  for (uint32_t b = 2 * bound(5); b < last; ++b) g_work_ram[0xF960 + b] = static_cast<uint8_t>(0x30 + b);
  set16(0xFFFA20, 0);
  std::memset(g_work_ram + 0xF9E0, 0, 64);
  g_cpu.d[2] = 5;
  run(0x4E5A);
  EXPECT_EQ(g_cpu.d[2], 5u);
  for (uint32_t w = 0; w < 64; ++w) EXPECT_EQ(ram8(0xFFF9E0 + w), w >= bound(5) && w < bound(6) ? 1 : 0) << w;
  set16(0xFFFFE8, 0x1234);
  int steps = 0;
  while (ram16(0xFFFA20) != 0 && steps < 100) {
    run(0x4AAE);
    ++steps;
  }
  EXPECT_EQ(steps, 2 * static_cast<int>(bound(6) - bound(5)) + 1);  // write and verify per word, then the idle step
  for (int i = 0; i < 128; ++i) ASSERT_EQ(dev_.mem.bytes[i], g_work_ram[0xF960 + i]) << i;
  // The next load finds every block valid.
  cold_with_device();
  run(0x4A7A);
  EXPECT_EQ(g_cpu.d[7], 0u);
}

TEST_F(GameCTwoWire, WriteBackRecordsAWordThatKeepsFailing) {
  // An echoing line refuses every transaction: a map byte of 1 climbs by 2 per step up to $81, and the
  // 65th step records the failure ($1236 while the marker holds $1235).
  EchoLine echo;
  cold();
  g_bench.device = &echo;
  std::memset(g_work_ram + 0xF9E0, 0, 64);
  ram8(0xFFF9E0 + 63) = 1;
  set16(0xFFFA20, 1);
  set16(0xFFFFE8, 0x1234);
  set16(0xFFFFE6, 0x1235);
  for (int i = 0; i < 64; ++i) run(0x4AAE);
  EXPECT_EQ(ram8(0xFFF9E0 + 63), 0x81);
  EXPECT_EQ(ram16(0xFFFFE8), 0x1234);
  run(0x4AAE);
  EXPECT_EQ(ram16(0xFFFFE8), 0x1236);
  g_bench.writes.clear();
  run(0x4AAE);  // stopped: no transaction any more
  EXPECT_TRUE(g_bench.writes.empty());
}

TEST_F(GameCTwoWire, ItemsRoundTripThroughTheirBlocks) {
  // The vectors the codec calls become a bit stream: $FFFA94 starts reading at the block, $FFFAA0 and $FFFAA6
  // read D0 bits, $FFFAAC writes D0 bits of D1 at bit D6 of the buffer, $FFFAB2 does nothing.
  auto words = [this](uint32_t a, int n) {
    std::vector<uint16_t> w;
    for (int i = 0; i < n; ++i) w.push_back(ram16(a + 2 * static_cast<uint32_t>(i)));
    return w;
  };
  auto put = [this](uint32_t a, const std::vector<uint16_t>& w) {
    for (size_t i = 0; i < w.size(); ++i) set16(a + 2 * static_cast<uint32_t>(i), w[i]);
  };
  struct Item {
    int k;
    uint32_t at;
    std::vector<uint16_t> copy;
  };
  const Item items[] = {
      {0, 0xFFFA26, {1, 0, 0x2A}},
      {1, 0xFFFA2C, {0x829F, 0x82F1, 0x8140, 0x82A0, 0x82B0, 0x82C0, 0x82D0, 0x82E0, 0x8140, 0x8140, 0x82A5, 0x82F0}},
      {2, 0xFFFA52, {0x8260, 0x8140, 0x827F, 0x8241, 0x8250, 0x8270}},
      {5,
       0xFFF8E0,
       {0, 5, 9, 0x8253, 0x8250, 0x8251, 0x8252, 0x8258, 0x8258, 0x8258, 0x824F, 0x824F, 0x824F, 0x8256, 0x8257,
        0x8255}},
      {8,
       0xFFF940,
       {0, 7, 15, 0x8258, 0x824F, 0x824F, 0x8250, 0x8250, 0x8250, 0x8250, 0x8257, 0x824F, 0x8251, 0x8251, 0x8251,
        0x8251}},
  };
  for (const Item& it : items) {
    SCOPED_TRACE(it.k);
    cold_with_device();
    game_ram_jmp(0xFFFA94, kFxBitsBegin);
    game_ram_jmp(0xFFFAA0, kFxBitsRead);
    game_ram_jmp(0xFFFAA6, kFxBitsRead);
    game_ram_jmp(0xFFFAAC, kFxBitsWrite);
    put(it.at, it.copy);
    const std::vector<uint8_t> before(g_work_ram + 0xF960, g_work_ram + 0xFA22);
    for (int r = 1; r < 8; ++r) g_cpu.d[r] = 0x01010101u * static_cast<uint32_t>(r);
    g_cpu.d[2] = static_cast<uint32_t>(it.k);
    const CpuState in = g_cpu;
    run(0x4F92);
    for (int r = 1; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], in.d[r]) << "D" << r;
    // only the block's data bytes changed; its checksum, the map and $FFFA20 did not
    const uint32_t first = 2 * bound(it.k), last = 2 * bound(it.k + 1) - 1;
    for (uint32_t b = 0; b < 0xC2; ++b)
      if (b < first || b >= last) {
        EXPECT_EQ(g_work_ram[0xF960 + b], before[b]) << b;
      }
    put(it.at, std::vector<uint16_t>(it.copy.size(), 0x1111));
    g_cpu.d[0] = static_cast<uint32_t>(it.k);
    run(0x4EA2);
    EXPECT_EQ(words(it.at, static_cast<int>(it.copy.size())), it.copy);
  }
  // Items 3 and 4 and numbers of 9 or more: the encoder calls nothing and changes nothing.
  for (uint32_t k : {3u, 4u, 9u, 0xFFFFu}) {
    cold_with_device();
    game_ram_jmp(0xFFFAAC, kFxLogD2);
    const std::vector<uint8_t> ram0(g_work_ram, g_work_ram + kWorkRamSize);
    g_cpu.d[2] = k;
    run(0x4F92);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(std::memcmp(ram0.data(), g_work_ram, 0xFE00), 0) << k;
  }
}

// ---- translated against interpreted --------------------------------------------------------------------------

TEST_F(GameCTwoWire, TranslatedAndInterpretedAgreeOnRamAndPortWrites) {
  struct Run {
    uint32_t entry;
    std::function<void(GameCTwoWire*)> setup;
  };
  const Run runs[] = {
      {0x4A7A,
       [](GameCTwoWire* t) {
         t->fill_valid(&t->dev_.mem.bytes, 5);
         t->dev_.mem.bytes[40] ^= 1;
       }},
      {0x4C5E, [](GameCTwoWire*) { g_cpu.d[0] = 17, g_cpu.d[2] = 0x4321; }},
      {0x4C5E, [](GameCTwoWire* t) { t->dev_.mem.refuse_data_byte = 1, g_cpu.d[0] = 3, g_cpu.d[2] = 0x4321; }},
      {0x5714, [](GameCTwoWire* t) { t->set16(0xFFFFE6, 0x1235); }},
      {0x5604, [](GameCTwoWire*) { g_cpu.d[0] = 0x3C, g_cpu.d[1] = 3; }},
      {0x556C, [](GameCTwoWire*) {}},
      {0x5474, [](GameCTwoWire*) {}},
      {0x5C22, [](GameCTwoWire*) { g_cpu.d[0] = 0x99; }},
      {0x510C,
       [](GameCTwoWire* t) {
         game_ram_jmp(0xFFFC74, kFxTick);
         t->ram8(0xFFFF8A) = 1;
       }},
      {0x4F92,
       [](GameCTwoWire* t) {
         game_ram_jmp(0xFFFAAC, kFxBitsWrite);
         t->set16(0xFFF946, 0x8252);
         g_cpu.d[2] = 8;
       }},
      {0x4EA2,
       [](GameCTwoWire*) {
         game_ram_jmp(0xFFFA94, kFxBitsBegin);
         game_ram_jmp(0xFFFAA0, kFxBitsRead);
         g_cpu.d[0] = 6;
       }},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(::testing::Message() << std::hex << "$" << r.entry);
    std::vector<uint8_t> ram[2];
    std::vector<Access> writes[2];
    CpuState cpu[2];
    for (int interpreted = 0; interpreted < 2; ++interpreted) {
      cold_with_device();
      dev_ = TwoWireDevice{};
      g_cpu.a[0] = kLine;
      r.setup(this);
      run(r.entry, interpreted != 0);
      ram[interpreted].assign(g_work_ram, g_work_ram + kWorkRamSize);
      writes[interpreted] = g_bench.writes;
      cpu[interpreted] = g_cpu;
    }
    EXPECT_EQ(writes[0], writes[1]);
    expect_same_runs(cpu, ram);
  }
}

}  // namespace
