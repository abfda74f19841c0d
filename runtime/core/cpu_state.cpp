// The machine's single 68000 blocks.
#include "core/cpu_state.h"

// Defines storage shared across the core; a lambda presets two scheduler fields and
// value-initialises the rest.
CpuState g_cpu;
SchedState g_sched = [] {
  SchedState s{};
  s.event_target = kEventTargetDefault;
  s.cycle_divisor = 1;
  return s;
}();
uint8_t g_work_ram[kWorkRamSize];
uint8_t g_rom_area[kRomAreaSize];
uint64_t g_instruction_count;
uint64_t g_watchdog_baseline;
