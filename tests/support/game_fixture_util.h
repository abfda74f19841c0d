// Loads a fixture ROM as the machine's image and puts the 68000 side back to a cold state.
#pragma once
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/crc32.h"
#include "core/bus/machine_state.h"
#include "core/exec/dispatch.h"
#include "core/exec/game_fiber.h"
#include "core/exec/runner_tick.h"
#include "core/m68k/cpu_state.h"
#include "recompiled/recompiled.h"
#include "support/files.h"

// The translated routines serve only the image they were generated from (as the runtime's identity test
// ensures): another image runs with no table, unless a test installed a table of its own.
inline void game_bind_dispatch_table(const std::vector<uint8_t>& rom) {
  uint32_t size = 0, crc = 0;
  recompiled_image_identity(&size, &crc);
  size_t n = 0;
  const DispatchEntry* bound = recompiled_dispatch_table(&n);
  if (rom.size() == size && crc32_ieee(rom.data(), rom.size()) == crc) {
    dispatch_set_table(bound, n);
  } else {
    size_t used = 0;
    if (dispatch_table(&used) == bound) dispatch_set_table(nullptr, 0);
  }
}

// Cold 68000 state, machine blocks reset, the image in the ROM area (no fiber made).
inline void game_cold_machine(const std::vector<uint8_t>& rom) {
  g_cpu = CpuState{};
  g_sched = SchedState{};
  g_sched.event_target = kEventTargetDefault;
  g_sched.cycle_divisor = 1;
  std::memset(g_work_ram, 0, sizeof g_work_ram);
  std::memset(g_rom_area, 0, sizeof g_rom_area);
  std::memcpy(g_rom_area, rom.data(), rom.size() < kRomAreaSize ? rom.size() : kRomAreaSize);
  machine_block_reset(rom.data(), static_cast<uint32_t>(rom.size()));
  dispatch_frames_reset();
  recompiled_sites_forget();
  game_bind_dispatch_table(rom);
  g_watchdog_baseline = g_instruction_count;
}

// A cold machine whose dispatch table is `table` (a generated table function), A7 at `stack`, interrupts masked.
inline bool game_translated_machine(const std::vector<uint8_t>& rom, const DispatchEntry* (*table)(size_t*),
                                    uint32_t stack) {
  game_cold_machine(rom);
  size_t n = 0;
  const DispatchEntry* rows = table(&n);
  if (!dispatch_set_table(rows, n)) return false;
  g_cpu.a[7] = stack;
  g_cpu.sr = 0x2700;
  return true;
}

inline uint32_t game_ram32(uint32_t a) {
  a &= 0xFFFF;
  return (uint32_t{g_work_ram[a]} << 24) | (uint32_t{g_work_ram[a + 1]} << 16) | (uint32_t{g_work_ram[a + 2]} << 8) |
         g_work_ram[a + 3];
}

inline void game_ram_jmp(uint32_t slot, uint32_t target) {
  uint32_t a = slot & 0xFFFF;
  const uint8_t bytes[6] = {0x4E,           0xF9, uint8_t(target >> 24), uint8_t(target >> 16), uint8_t(target >> 8),
                            uint8_t(target)};
  std::memcpy(g_work_ram + a, bytes, 6);
}

// The cartridge running from reset on its game fiber, the tick counter at 0; interp: 1 interpreted, 0 translated.
// Returns the image (empty when it cannot be read, and nothing started).
inline std::vector<uint8_t> game_start(const char* path, int interp) {
  std::vector<uint8_t> rom = read_file_bytes(path);
  if (rom.empty()) return rom;
  game_cold_machine(rom);
  g_runner_tick_counter = 0;
  glue_force_interp_override(interp);
  glue_init_game_fiber(rom.data(), rom.size());
  return rom;
}

inline void game_stop() {
  glue_destroy_game_fiber();
  glue_force_interp_override(-1);
}
