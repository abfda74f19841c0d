// The 68000 bus front-end: every access of translated code and of the interpreter, with 24-bit addresses.
#pragma once
#include <cstdint>

#include "core/m68k/cpu_state.h"

uint8_t m68k_read8(uint32_t address);
uint16_t m68k_read16(uint32_t address);
uint32_t m68k_read32(uint32_t address);
void m68k_write8(uint32_t address, uint8_t value);
void m68k_write16(uint32_t address, uint16_t value);
void m68k_write32(uint32_t address, uint32_t value);
void m68k_push_return(uint32_t address);
uint8_t m68k_peek8(uint32_t address);
void m68k_poke16(uint32_t address, uint16_t value);

// Steps of the front-end, for translated code that inlines a read.
void m68k_bus_watchdog_tick(uint32_t address, int write);
void m68k_bus_ring_print();
// Bound of the spin-read rule: more reads of one address in a row than this yield.
constexpr uint32_t kSpinReadLimit = 256;
// The spin-read rule's reset in service and its yield.
void m68k_spin_read_act();
inline void m68k_spin_read_check(uint32_t address) {
  SchedState& s = g_sched;
  if (s.in_service != 1) {
    if (address != s.spin_addr) {
      s.spin_addr = address;
      s.spin_count = 1;
      return;
    }
    if (++s.spin_count <= kSpinReadLimit) return;
  }
  m68k_spin_read_act();
}
void m68k_z80_catch_up(uint32_t address, uint32_t size);
bool m68k_z80_ram_read_guard(uint32_t address);
void m68k_z80_sync_log(const char* text, uint32_t address, unsigned long occurrence);
// The budget check's yields: the interrupt window while budget is left, else the spent budget.
void m68k_cycle_budget_yield();
// Charges the cycles spent since the last check against the line's budget. May suspend the game fiber;
// returns when it is resumed.
inline void m68k_cycle_budget_check() {
  SchedState& s = g_sched;
  if (s.fiber_active != 1 || s.in_service != 0) return;
  s.undivided_cycles = 0;
  if (s.total_cycles > s.charged_cycles) s.line_budget -= static_cast<int32_t>(s.total_cycles - s.charged_cycles);
  s.charged_cycles = s.total_cycles;
  if (s.line_budget > 0 && !(s.vblank_pending == 1 && s.deferred_in_service == 0 && ((g_cpu.sr >> 8) & 7) < 6))
    return;
  m68k_cycle_budget_yield();
}

// Memory map (no bookkeeping): what the front-end calls after counting.
uint8_t bus_read8(uint32_t address);
uint16_t bus_read16(uint32_t address);
void bus_write8(uint32_t address, uint8_t value);
void bus_write16(uint32_t address, uint16_t value);
uint16_t bus_peek16(uint32_t address);
uint8_t bus_peek8(uint32_t address);

// Tests only: when mem is non-null, the bus_* functions use this flat 16 MiB array (24-bit addresses).
void bus_test_flat_memory(uint8_t* mem);
// Tests only: a stand-in device answering word reads of the map (a peer on controller port 3, a memory on the
// two-wire line). Given the even address and the word the map would answer, it returns the word to use.
// Writes reach such a device through g_m68k_write_log_hook. Null (the default) costs one test per read.
extern uint16_t (*g_bus_test_read_hook)(uint32_t even_address, uint16_t word);

// The switch to the scheduler, the stack report before a yield ("cycle-budget", "spin-read", "z80-poll") and the
// memory-write log are entries of g_machine_hooks (yield, stack_check, write_log); a null yield means there is no
// game fiber (yields do nothing).

// Last 64 accesses, for crash reports.
struct BusRingEntry {
  uint32_t address;
  uint8_t kind;  // 0 R8, 1 R16, 2 R32, 3 W8, 4 W16, 5 W32
};
struct BusRing {
  BusRingEntry entries[64];
  uint32_t write_index;
  uint64_t total;
};
extern BusRing g_bus_ring;

// Counters printed at exit.
struct BusStats {
  uint64_t service_syncs;
  uint64_t runs;
  uint64_t z80_cycles;
  uint64_t halted_advances;
  uint64_t halted_z80_cycles;
  uint64_t irq_caps;
  uint64_t poll_yields;
  uint64_t yield_fallbacks;
  uint64_t service_fallbacks;
  uint64_t unscheduled_reads;
  uint64_t spin_yields;
  uint64_t budget_yields;
};
extern BusStats g_bus_stats;

// I/O trace of byte accesses to $A10000-$A1001F (command server's io_log).
extern uint32_t g_bus_io_trace;
extern uint32_t g_bus_io_trace_lines;

// Z80 RAM read guard; the scheduler and the interrupt entry clear it.
void m68k_z80_guard_clear();
