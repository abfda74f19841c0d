// Region C of the game, reconstructed and translated: the manifest's totals, the port-3 line sequences and their
// spacing, the serial link against a scripted peer, the two-wire memory against a model of the device, and the
// translated routines against the interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus/bus.h"
#include "core/exec/dispatch.h"
#include "core/m68k/m68k_interp.h"
#include "recompiled/recomp_support.h"
#include "support/game_fixture_util.h"
#include "recomp/game_c/two_wire_model.h"

namespace game_c {
const DispatchEntry* game_c_dispatch_table(size_t* count);
void game_c_image_identity(uint32_t* size, uint32_t* crc32);
}  // namespace game_c

namespace {

constexpr uint32_t kFxRts = 0x000202;     // a RAM vector target that returns at once
constexpr uint32_t kFxSubD2 = 0x000204;   // one that leaves D1.w = D2.w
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

bool watched(uint32_t a) { return (a >= 0xA10000 && a <= 0xA1001F) || a == kLine || a == kLine - 1; }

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

class GameC : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = game_read_rom(GAME_C_BIN);
    ASSERT_FALSE(rom_.empty());
    cold();
  }
  void TearDown() override {
    g_m68k_write_log_hook = nullptr;
    g_bus_test_read_hook = nullptr;
    g_bench = Bench{};
    dispatch_set_table(nullptr, 0);
  }
  // Cold machine with region C's table, every RAM vector returning at once, the bus watched.
  void cold() {
    game_cold_machine(rom_);
    size_t n = 0;
    const DispatchEntry* rows = game_c::game_c_dispatch_table(&n);
    ASSERT_TRUE(dispatch_set_table(rows, n));
    for (uint32_t slot = 0xFFFA70; slot <= 0xFFFD58; slot += 6) game_ram_jmp(slot, kFxRts);
    g_cpu.a[7] = 0xFFFF70;
    g_cpu.sr = 0x2700;
    g_bench = Bench{};
    g_m68k_write_log_hook = on_write;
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
  uint16_t ram16(uint32_t a) const { return static_cast<uint16_t>(g_work_ram[a & 0xFFFF] << 8 | g_work_ram[(a + 1) & 0xFFFF]); }
  void set16(uint32_t a, uint16_t v) {
    g_work_ram[a & 0xFFFF] = static_cast<uint8_t>(v >> 8);
    g_work_ram[(a + 1) & 0xFFFF] = static_cast<uint8_t>(v);
  }
  uint8_t& ram8(uint32_t a) { return g_work_ram[a & 0xFFFF]; }
  std::vector<uint8_t> rom_;
};

// ---- the manifest ---------------------------------------------------------------------------------------------

struct ManifestCounts {
  std::set<uint32_t> entries, vector_slots;
  int direct = 0, vector = 0, computed = 0, folded = 0, table_slots = 0;
};

ManifestCounts read_manifest() {
  ManifestCounts c;
  std::ifstream in(GAME_C_MANIFEST);
  std::string line;
  while (std::getline(in, line)) {
    if (size_t h = line.find('#'); h != std::string::npos) line.resize(h);
    std::istringstream ls(line);
    std::string k, a, kind, t;
    if (!(ls >> k)) continue;
    if (k == "entry" && ls >> a) c.entries.insert(static_cast<uint32_t>(std::stoul(a, nullptr, 16)));
    if (k == "fold")
      while (ls >> a) ++c.folded;
    if (k == "table" && ls >> a >> t) c.table_slots += std::stoi(t);
    if (k == "call" && ls >> a >> kind) {
      if (kind == "direct") ++c.direct;
      if (kind == "computed") ++c.computed;
      if (kind == "vector" && ls >> t) ++c.vector, c.vector_slots.insert(static_cast<uint32_t>(std::stoul(t, nullptr, 16)));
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
  EXPECT_EQ(c.vector, 79);               // RAM-vector JSR sites
  EXPECT_EQ(c.vector_slots.size(), 37u);  // ... reaching 37 slots
  EXPECT_EQ(c.computed, 2);               // JSR (A5) and JSR d8(PC,D1.W)
  EXPECT_EQ(c.folded, 3);                 // $004C1A, $004C5A, $004D32
  EXPECT_EQ(c.table_slots, 5);
  EXPECT_EQ(c.direct + c.vector + c.computed, 239);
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
      {0x56F0, 0, {0xF4, 0xF2, 0xFB, 0xFF, 0xF9, 0xF1}, {36, 78, 24 + 18 + 4 + 16 + 18 + 36, 24 + 18 + 10 + 4 + 36, 82, 24 + 18 + 4 + 10 + 32}},
      {0x56F6, 0, {0xF4, 0xF2, 0xF3, 0xFF, 0xF9, 0xF1}, {36, 78, 24 + 18 + 4 + 16 + 18 + 32, 24 + 18 + 10 + 4 + 36, 82, 24 + 18 + 4 + 10 + 32}},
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

}  // namespace
