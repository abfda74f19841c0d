// The cartridge's translated routines against the interpreter: from the same machine state, each routine run
// translated and interpreted leaves the same registers, work RAM and bus-access sequence (cycles differ).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "base/base.h"
#include "core/bus/bus.h"
#include "core/exec/dispatch.h"
#include "core/m68k/m68k_interp.h"
#include "recompiled/recomp_support.h"
#include "recompiled/recompiled.h"
#include "support/files.h"
#include "support/game_fixture_util.h"

namespace {

// Runs each listed cartridge routine twice from one starting state, first in the interpreter and
// then as translated code, and compares what is left. prepare() builds the machine from a seed,
// run() executes a routine either way on the globals as they stand, and take() copies registers,
// work RAM and the bus ring out before the other run overwrites them. The two remaining tests hold
// the translated table against the cartridge file and its symbol map.
std::map<std::string, uint32_t> cart_symbols() { return read_symbol_map(TRELVANE_BINARY_DIR "/cart/cart.sym"); }

struct Snapshot {
  CpuState cpu;
  std::vector<uint8_t> ram;
  // Counts past the 64 accesses that bus can hold, so two runs of different length with the same
  // tail still compare unequal.
  uint64_t bus_total;
  std::vector<uint32_t> bus;  // address << 8 | kind of the last accesses
};

Snapshot take() {
  Snapshot s{g_cpu, std::vector<uint8_t>(g_work_ram, g_work_ram + kWorkRamSize), g_bus_ring.total, {}};
  const uint64_t n = g_bus_ring.total < 64 ? g_bus_ring.total : 64;
  for (uint64_t i = 0; i < n; ++i) {
    // Oldest kept access first. After 100 accesses n is 64 and reading starts at slot 36, the next
    // to be overwritten, whether write_index stands at 100 or has wrapped to 36.
    const BusRingEntry& e = g_bus_ring.entries[(g_bus_ring.write_index - n + i) & 63];
    s.bus.push_back((e.address & 0xFFFFFF) << 8 | e.kind);
  }
  return s;
}

class RecompCart : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = read_file_bytes(TRELVANE_CART);
    ASSERT_FALSE(rom_.empty());
    sym_ = cart_symbols();
    ASSERT_TRUE(sym_.count("work_step"));
  }
  void TearDown() override { dispatch_set_table(nullptr, 0); }
  // Cold machine, RAM vectors installed, a pseudo-random RAM image and registers.
  void prepare(uint32_t seed) {
    ASSERT_TRUE(game_translated_machine(rom_, cart_translated::table, 0xFFFF70));
    // The xorshift below never leaves zero, so the start value must not be zero; the + 1 makes
    // seed 0 start from 1.
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t a = 0; a < 0xF000; ++a) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      g_work_ram[a] = static_cast<uint8_t>(x);
    }
    // Runs after the fill and before the lines below, which replace the registers and clear the
    // bus accesses this call leaves behind.
    call_by_address(sym_.at("install_ram_vectors"));
    for (int i = 0; i < 8; ++i) g_cpu.d[i] = seed * 0x01010101u + uint32_t(i) * 0x1111u;
    for (int i = 0; i < 7; ++i) g_cpu.a[i] = 0xFFFF8000u + uint32_t(i) * 0x400u;
    g_cpu.a[7] = 0xFFFF70;
    g_cpu.sr = 0x2700;
    std::memset(&g_bus_ring, 0, sizeof g_bus_ring);
  }
  // The routine as a JSR from $000100 would run it; A7 back above the return address afterwards.
  Snapshot run(uint32_t entry, bool interpreted) {
    std::memset(&g_bus_ring, 0, sizeof g_bus_ring);
    if (interpreted) {
      g_cpu.a[7] -= 4;
      m68k_write32(g_cpu.a[7], 0x000100);
      EXPECT_EQ(m68k_interp_run(entry, nullptr), INTERP_OK);  // stops before the RTS: no return-address read
      g_cpu.a[7] += 4;
    } else {
      const uint32_t slot = rc::push_return(0x000100);
      rc::call_address(entry);
      // slot is where the return address was pushed. A routine that popped it ends with A7 at slot
      // + 4; otherwise the 4 bytes are dropped here, so both kinds of run end with the same A7.
      if (g_cpu.a[7] != slot + 4) g_cpu.a[7] += 4;
    }
    return take();
  }
  std::vector<uint8_t> rom_;
  std::map<std::string, uint32_t> sym_;
};

TEST_F(RecompCart, IdentityIsTheImageTheGeneratorRead) {
  uint32_t size = 0, crc = 0;
  cart_translated::identity(&size, &crc);
  EXPECT_EQ(size, rom_.size());
  EXPECT_EQ(crc, crc32_ieee(rom_.data(), rom_.size()));
}

TEST_F(RecompCart, EveryRoutineOfTheMapHasARowAndRowsAreSorted) {
  size_t n = 0;
  const DispatchEntry* rows = cart_translated::table(&n);
  ASSERT_TRUE(dispatch_set_table(rows, n));
  // Strictly ascending, so a duplicate address fails too.
  for (size_t i = 1; i < n; ++i) EXPECT_LT(rows[i - 1].address, rows[i].address);
  for (const auto& [name, address] : sym_) {
    if (address >= 0x214 && address < sym_.at("ram_vector_words")) {
      EXPECT_NE(dispatch_find(address), nullptr) << name;
    }
  }
  EXPECT_GE(rows[n - 1].address, 0xFFFFFA70u);  // RAM slots sign-extended, at the end
  EXPECT_EQ(rows[n - 1].routine, nullptr);
}

TEST_F(RecompCart, RoutinesMatchTheInterpreter) {
  const char* kRoutines[] = {"work_step", "__mulsi3",   "__udivsi3", "__umodsi3",  "memset",       "memcpy",
                             "pad_read",  "display_on", "vdp_setup", "scene_step", "vblank_scene", "sound_vblank"};
  for (const char* name : kRoutines) {
    for (uint32_t seed : {1u, 7u, 99u}) {
      SCOPED_TRACE(std::string(name) + " seed " + std::to_string(seed));
      prepare(seed);
      if (std::string(name) == "memset" || std::string(name) == "memcpy") {
        // (dst, src/byte, n) on the stack
        g_cpu.a[7] -= 12;
        m68k_write32(g_cpu.a[7], 0xFFFF9000u);
        m68k_write32(g_cpu.a[7] + 4, 0xFFFF9100u);
        // 37 is nine longs and one byte, so a copy by longs has a tail to finish.
        m68k_write32(g_cpu.a[7] + 8, 37);
      }
      if (std::string(name).rfind("__", 0) == 0) {
        g_cpu.a[7] -= 8;
        // Seed 7 gives 521955 and 1007, hence quotient 518 and remainder 329. The second operand
        // is never zero.
        m68k_write32(g_cpu.a[7], 0x12345u * seed);
        m68k_write32(g_cpu.a[7] + 4, 1000u + seed);
      }
      const CpuState cpu0 = g_cpu;
      const std::vector<uint8_t> ram0(g_work_ram, g_work_ram + kWorkRamSize);
      const Snapshot interp = run(sym_.at(name), true);
      // The interpreted run changed the machine, so it is built again; the saved registers and RAM
      // then bring back the arguments pushed above.
      prepare(seed);
      g_cpu = cpu0;
      std::memcpy(g_work_ram, ram0.data(), ram0.size());
      const Snapshot native = run(sym_.at(name), false);
      for (int i = 0; i < 8; ++i) EXPECT_EQ(native.cpu.d[i], interp.cpu.d[i]) << "D" << i;
      for (int i = 0; i < 8; ++i) EXPECT_EQ(native.cpu.a[i], interp.cpu.a[i]) << "A" << i;
      EXPECT_EQ(native.cpu.sr, interp.cpu.sr);
      EXPECT_EQ(native.bus_total, interp.bus_total);
      EXPECT_EQ(native.bus, interp.bus);
      for (uint32_t a = 0; a < kWorkRamSize; ++a)
        if (native.ram[a] != interp.ram[a]) {
          ADD_FAILURE() << "work RAM differs first at $FF" << std::hex << a;
          break;
        }
    }
  }
}

}  // namespace
