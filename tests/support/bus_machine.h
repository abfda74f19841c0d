// A machine with a patterned ROM, cleared work RAM and a reset bus block, for tests that go through the bus.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "core/bus/bus.h"
#include "core/bus/machine_state.h"
#include "core/bus/memory_map.h"
#include "core/frame_clock.h"
#include "core/m68k/cpu_state.h"
#include "sound/audio_events.h"

class BusMachineTest : public testing::Test {
 protected:
  void SetUp() override {
    bus_test_flat_memory(nullptr);
    std::memset(g_rom_area, 0, kRomAreaSize);
    std::memset(g_work_ram, 0, kWorkRamSize);
    for (uint32_t i = 0; i < 0x1000; ++i) g_rom_area[i] = static_cast<uint8_t>(i * 7 + 1);
    g_rom_area[kRomAreaSize - 2] = 0x12;
    g_rom_area[kRomAreaSize - 1] = 0x34;
    machine_block_reset(g_rom_area, 0x1000);
    g_sched = SchedState{};
    g_sched.event_target = kEventTargetDefault;
    g_sched.cycle_divisor = 1;
    g_frame_clock.frame_count = 0;
    g_audio_events.head = g_audio_events.tail = 0;
  }
  BusBlock& bus() { return g_machine.bus; }
  // Time of 68000 accesses: 7 master cycles per 68000 cycle.
  void at_master(uint32_t t) { g_sched.total_cycles = t / 7; }
};
