// The translated reconstruction of regions A and B as the tests of this folder drive it: a cold machine with the
// game's RAM vectors, routines entered as a JSR from $000100 (translated or interpreted), yields counted by reason.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/bus/bus.h"
#include "core/bus/memory_map.h"
#include "core/bus/vdp_state.h"
#include "core/exec/floor.h"
#include "core/input_record.h"
#include "core/m68k/m68k_interp.h"
#include "recompiled/recomp_support.h"
#include "support/game_fixture_util.h"

namespace game_ab {
const DispatchEntry* table(size_t* count);
}


inline uint32_t g_yields[8];

inline void (*g_on_yield)(uint32_t reason) = nullptr;  // a test's own reaction to a yield, besides the count

inline void record_yield(uint32_t reason) {
  if (reason < 8) ++g_yields[reason];
  if (g_on_yield) g_on_yield(reason);
  g_work_ram[0xFF96] = g_work_ram[0xFF97] = 0;  // what the VBlank handler does for the frame wait
}

inline uint16_t ram16(uint32_t a) { return uint16_t(g_work_ram[a & 0xFFFF] << 8 | g_work_ram[(a + 1) & 0xFFFF]); }
inline void set16(uint32_t a, uint16_t v) {
  g_work_ram[a & 0xFFFF] = uint8_t(v >> 8), g_work_ram[(a + 1) & 0xFFFF] = uint8_t(v);
}

// Words into work RAM from `at` on.
inline void put(uint32_t at, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) set16(at, w), at += 2;
}
// RAM vector k is the 6-byte JMP slot at $FFFA70 + 6k.
inline int vector_of(uint32_t slot) { return int((slot & 0xFFFF) - 0xFA70) / 6; }
inline uint32_t slot_of(int vector) { return 0xFFFA70u + 6u * uint32_t(vector); }

class GameAb : public ::testing::Test {
 protected:
  // The image and its translated table (a test of a changed copy gives its own).
  virtual const char* image_path() const { return TRELVANE_RECONSTRUCTION; }
  virtual const DispatchEntry* table(size_t* count) const { return game_ab::table(count); }
  void SetUp() override {
    rom_ = read_file_bytes(image_path());
    ASSERT_EQ(rom_.size(), 0x80000u);
    game_cold_machine(rom_);
    floor_set_image_size(uint32_t(rom_.size()));  // the floor runs the image's own bytes
    size_t n = 0;
    const DispatchEntry* rows = table(&n);
    ASSERT_TRUE(dispatch_set_table(rows, n));
    g_cpu.a[7] = 0xFFFE00;
    g_cpu.sr = 0x2700;
    std::fill(std::begin(g_yields), std::end(g_yields), 0u);
    g_machine_hooks.yield = record_yield;
    unsetenv("GENESIS_STRICT_JSR_STACK");
    call(0x00053C);  // the RAM vector table from ROM $0061FE
    g_native_counters = NativeCounters{};
  }
  void TearDown() override {
    g_machine_hooks.yield = nullptr;
    g_on_yield = nullptr;
    g_sched.fiber_active = 0;
    *m68k_current_unwind() = 0;
  }
  // A JSR from $000100 to the entry; returns the cycles charged by the routine (the JSR itself excluded). With
  // pre_push_ bytes pushed below the return address the entry runs as the tail call of the routine that pushed
  // them (the accumulator handing them on); as a handler (handler_) it ends in RTE, which unwinds the harness.
  uint32_t call(uint32_t entry) {
    const uint32_t before = g_sched.total_cycles;
    const uint32_t slot = rc::push_return(0x000100);
    if (pre_push_ || handler_) {
      g_cpu.a[7] -= pre_push_;
      DispatchFrame frame;
      dispatch_frame_open(&frame);
      g_sched.popped_bytes = static_cast<uint32_t>(-static_cast<int32_t>(pre_push_));
      dispatch_tail_call_dynamic(entry);
      dispatch_run_tail_calls(&frame);
      dispatch_frame_close(&frame);
      g_sched.popped_bytes = 0;
      if (handler_) *m68k_current_unwind() = 0;
    } else {
      rc::call_address(entry);
    }
    if (*m68k_current_unwind() == 0 && g_cpu.a[7] != slot + 4 && !handler_) g_cpu.a[7] += 4;
    return g_sched.total_cycles - before;
  }
  // The same JSR run by the interpreter from the image's bytes (a handler stops at its RTE, whose pops of SR and
  // PC are then made as the translated RTE makes them).
  void interpret(uint32_t entry) {
    g_cpu.a[7] -= 4;
    m68k_write32(g_cpu.a[7], 0x000100);
    g_cpu.a[7] -= pre_push_;
    if (handler_) {
      ASSERT_EQ(m68k_interp_ram_call(entry, nullptr), INTERP_OK);
      *m68k_current_unwind() = 0;
      g_cpu.sr = static_cast<uint16_t>(m68k_read16(g_cpu.a[7]) & rc::kSrImplemented);
      g_cpu.pc = m68k_read32(g_cpu.a[7] + 2) & 0xFFFFFF;
      g_cpu.a[7] += 6;
      return;
    }
    ASSERT_EQ(m68k_interp_run(entry, nullptr), INTERP_OK);
    floor_finish_return();
    g_cpu.a[7] += 4;
  }
  uint32_t pre_push_ = 0;  // bytes pushed below the return address before the entry runs
  bool handler_ = false;   // the entry ends in RTE
  void run(uint32_t entry, bool interpreted) {
    if (interpreted)
      interpret(entry);
    else
      call(entry);
  }
  // One tick of input into the ports, as the guest tick hands the input record to the bus.
  void tick(uint16_t pad1, bool six = false) {
    InputRecord in{};
    in.pad[0] = pad1;
    in.six_button[0] = six;
    in.connected = 3;
    bus_pads_tick(&g_machine.bus, in.pad[0], in.pad[1], in.six_button[0] != 0, in.six_button[1] != 0);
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
  // Runs the entry interpreted and translated from the same start; both must leave the same registers, SR, work
  // RAM, VDP and data-port words. Leaves the translated run's state; returns its data-port words.
  std::vector<uint16_t> both(uint32_t entry) {
    const VdpState vdp = g_machine.vdp;
    const BusBlock bus = g_machine.bus;  // the Z80 bus and reset lines, which some routines read back
    const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
    const CpuState cpu = g_cpu;
    uint32_t from = g_vdp_side.seq_end;
    run(entry, true);
    const std::vector<uint16_t> interpreted = data_words(from);
    const CpuState after = g_cpu;
    const VdpState vdp_after = g_machine.vdp;
    const std::vector<uint8_t> ram_after(g_work_ram, g_work_ram + 0x10000);
    g_machine.vdp = vdp, g_machine.bus = bus, g_cpu = cpu;
    std::memcpy(g_work_ram, ram.data(), ram.size());
    from = g_vdp_side.seq_end;
    run(entry, false);
    const std::vector<uint16_t> translated = data_words(from);
    EXPECT_EQ(translated, interpreted) << std::hex << entry;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.d[r], after.d[r]) << "D" << r << " " << std::hex << entry;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g_cpu.a[r], after.a[r]) << "A" << r << " " << std::hex << entry;
    EXPECT_EQ(g_cpu.sr, after.sr) << "SR " << std::hex << entry;
    EXPECT_EQ(std::memcmp(&g_machine.vdp, &vdp_after, sizeof vdp_after), 0) << std::hex << entry;
    for (uint32_t a = 0; a < 0x10000; ++a)
      if (g_work_ram[a] != ram_after[a]) {
        ADD_FAILURE() << "work RAM differs at $FF" << std::hex << a << " in " << entry;
        break;
      }
    return translated;
  }
  std::vector<uint8_t> rom_;
};
