// The 68000 bus front-end: every access of translated code and of the interpreter, with 24-bit addresses.
#pragma once
#include <cstdint>

#include "core/bus/memory_map.h"
#include "core/m68k/cpu_state.h"
#include "core/machine_hooks.h"

// Inline below: work RAM and ROM in place, every other address through the *_mapped forms.
inline uint8_t m68k_read8(uint32_t address);
inline uint16_t m68k_read16(uint32_t address);
inline uint32_t m68k_read32(uint32_t address);
inline void m68k_write8(uint32_t address, uint8_t value);
inline void m68k_write16(uint32_t address, uint16_t value);
inline void m68k_write32(uint32_t address, uint32_t value);
// The whole front-end for any address (24-bit).
uint8_t m68k_read8_mapped(uint32_t address);
uint16_t m68k_read16_mapped(uint32_t address);
uint32_t m68k_read32_mapped(uint32_t address);
void m68k_write8_mapped(uint32_t address, uint8_t value);
void m68k_write16_mapped(uint32_t address, uint16_t value);
void m68k_write32_mapped(uint32_t address, uint32_t value);
void m68k_push_return(uint32_t address);
uint8_t m68k_peek8(uint32_t address);
void m68k_poke16(uint32_t address, uint16_t value);

// Steps of the front-end, for translated code that inlines a read.
[[noreturn]] void m68k_bus_watchdog_fire(uint32_t address, int write);
constexpr uint32_t kBusWatchdogAccesses = 10000000;
inline void m68k_bus_watchdog_tick(uint32_t address, int write) {
  if (++g_sched.bus_accesses == kBusWatchdogAccesses) [[unlikely]]
    m68k_bus_watchdog_fire(address, write);
}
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
// The budget check's yields: the interrupt window while budget is left, else the spent budget. next: the 68000
// address the program goes on at when the check stands between two instructions (kNoExecPoint inside one).
void m68k_cycle_budget_yield(uint32_t next = kNoExecPoint);
// Charges the cycles spent since the last check against the line's budget. May suspend the game fiber;
// returns when it is resumed. next as for the yield.
inline void m68k_cycle_budget_check(uint32_t next = kNoExecPoint) {
  SchedState& s = g_sched;
  if (s.fiber_active != 1 || s.in_service != 0) return;
  s.undivided_cycles = 0;
  if (s.total_cycles > s.charged_cycles) s.line_budget -= static_cast<int32_t>(s.total_cycles - s.charged_cycles);
  s.charged_cycles = s.total_cycles;
  if (s.line_budget > 0 && !(s.vblank_pending == 1 && s.deferred_in_service == 0 && ((g_cpu.sr >> 8) & 7) < 6))
    return;
  m68k_cycle_budget_yield(next);
}

// Cycles the front-end charges for one access.
constexpr uint32_t kBusCyclesPerAccess = 10;
inline void m68k_bus_charge() {
  g_sched.bus_cycles += kBusCyclesPerAccess;
  if (g_sched.fiber_active == 1 && g_sched.in_service == 0) m68k_cycle_budget_check();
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
enum : uint8_t { kBusR8, kBusR16, kBusR32, kBusW8, kBusW16, kBusW32 };
inline void m68k_bus_ring_add(uint32_t address, uint8_t kind) {
  g_bus_ring.entries[g_bus_ring.write_index & 63] = {address, kind};
  ++g_bus_ring.write_index;
  ++g_bus_ring.total;
}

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

// ---- work RAM and ROM in place ----
// The map's bytes of these two areas without its decode, the front-end's steps unchanged (watchdog, bus ring,
// spin-read rule, charge, write log). Whether the map answers plainly is decided after the steps (a yield in
// them may map the SRAM window): not under the tests' flat memory or read hook, nor where SRAM covers a word.
extern uint8_t* g_bus_flat;

inline bool bus_plain_word(uint32_t a) {
  if (g_bus_flat || g_bus_test_read_hook) return false;
  const BusBlock& b = g_machine.bus;
  return !bus_sram_mapped(&b) || a - b.sram_start > b.sram_end - b.sram_start;
}
// Work RAM words $FF0000-$FFFFFC and ROM words $000000-$3FFFFC: whole longs in one area, no device between.
inline bool bus_direct_area(uint32_t a) { return a - 0xFF0000u <= 0xFFFCu || a <= 0x3FFFFCu; }
inline const uint8_t* bus_direct_bytes(uint32_t a) {
  return a >= 0xFF0000u ? &g_work_ram[a & 0xFFFF] : &g_rom_area[a];
}
inline uint16_t bus_direct_word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The map's word at a without the front-end's steps (as bus_read16), in place where it can be.
inline uint16_t bus_read16_direct(uint32_t a) {
  return bus_direct_area(a) && bus_plain_word(a) ? bus_direct_word(bus_direct_bytes(a)) : bus_read16(a);
}

// The steps of a word or long read, and of a write with its log entries (one per byte).
inline void m68k_bus_count_read(uint32_t a, uint8_t kind) {
  m68k_bus_watchdog_tick(a, 0);
  m68k_bus_ring_add(a, kind);
  m68k_spin_read_check(a);
  m68k_bus_charge();
}
inline void m68k_bus_count_write(uint32_t a, uint8_t kind, uint32_t value, int bytes) {
  m68k_bus_watchdog_tick(a, 1);
  m68k_bus_ring_add(a, kind);
  m68k_bus_charge();
  if (g_machine_hooks.write_log)
    for (int i = 0; i < bytes; ++i)
      g_machine_hooks.write_log(a + i, static_cast<uint8_t>(value >> (8 * (bytes - 1 - i))), g_sched.total_cycles);
}

inline uint16_t m68k_read16(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  if (!bus_direct_area(a)) return m68k_read16_mapped(a);
  m68k_bus_count_read(a, kBusR16);
  return bus_read16_direct(a);
}

inline uint32_t m68k_read32(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  if (!bus_direct_area(a)) return m68k_read32_mapped(a);
  m68k_bus_count_read(a, kBusR32);
  if (bus_plain_word(a) && bus_plain_word(a + 2)) {
    const uint8_t* p = bus_direct_bytes(a);
    return static_cast<uint32_t>(bus_direct_word(p)) << 16 | bus_direct_word(p + 2);
  }
  const uint32_t hi = bus_read16(a);
  return hi << 16 | bus_read16(a + 2);
}

inline uint8_t m68k_read8(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  if (!bus_direct_area(a)) return m68k_read8_mapped(a);
  m68k_bus_watchdog_tick(a, 0);
  m68k_bus_ring_add(a, kBusR8);
  g_sched.poll_addr = g_sched.poll_count = 0;
  m68k_bus_charge();
  return bus_plain_word(a & 0xFFFFFE) ? bus_direct_bytes(a)[0] : bus_read8(a);
}

// Writes: work RAM only (the map writes it before any other test); ROM writes go the mapped way.
inline bool bus_direct_ram(uint32_t a) { return a - 0xFF0000u <= 0xFFFCu; }

inline void m68k_write8(uint32_t address, uint8_t value) {
  const uint32_t a = address & 0xFFFFFF;
  if (!bus_direct_ram(a)) return m68k_write8_mapped(a, value);
  m68k_bus_count_write(a, kBusW8, value, 1);
  if (g_bus_flat) return bus_write8(a, value);
  g_work_ram[a & 0xFFFF] = value;
}

inline void m68k_write16(uint32_t address, uint16_t value) {
  const uint32_t a = address & 0xFFFFFF;
  if (!bus_direct_ram(a)) return m68k_write16_mapped(a, value);
  m68k_bus_count_write(a, kBusW16, value, 2);
  if (g_bus_flat) return bus_write16(a, value);
  uint8_t* p = &g_work_ram[a & 0xFFFF];
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

inline void m68k_write32(uint32_t address, uint32_t value) {
  const uint32_t a = address & 0xFFFFFF;
  if (!bus_direct_ram(a)) return m68k_write32_mapped(a, value);
  m68k_bus_count_write(a, kBusW32, value, 4);
  if (g_bus_flat) {
    bus_write16(a, static_cast<uint16_t>(value >> 16));
    return bus_write16(a + 2, static_cast<uint16_t>(value));
  }
  uint8_t* p = &g_work_ram[a & 0xFFFF];
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}
