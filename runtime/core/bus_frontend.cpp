// Counted 68000 accesses: watchdog, bus ring, Z80 catch-up, polling yields and the budget check.
#include <cstdio>

#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/fatal.h"

// Carries out the game's reads and writes on the 68000 bus and uses them as the points where the
// game can be suspended. A counted access masks the address to 24 bits, ticks the watchdog, enters
// the ring and charges cycles before the bus is touched, with one exception in the word read.
// Charging runs the budget check, which may leave through the yield hook and return much later.
// Counters, budget and spin tracking live in g_sched, so the frame loop and these functions work
// on the same state.
void (*g_m68k_yield_hook)(uint32_t reason);
void (*g_m68k_stack_check_hook)(const char* label);
void (*g_m68k_write_log_hook)(uint32_t address, uint8_t value, uint32_t total_cycles);
BusRing g_bus_ring;
BusStats g_bus_stats;
uint32_t g_bus_io_trace;
uint32_t g_bus_io_trace_lines;

namespace {

constexpr uint32_t kWatchdogAccesses = 10000000;
constexpr uint32_t kSpinLimit = 256;
constexpr uint32_t kCyclesPerAccess = 10;

// The order must match kNames in m68k_bus_ring_print, which uses the kind as its index.
enum : uint8_t { kR8, kR16, kR32, kW8, kW16, kW32 };

inline void ring_add(uint32_t a, uint8_t kind) {
  g_bus_ring.entries[g_bus_ring.write_index & 63] = {a, kind};
  ++g_bus_ring.write_index;
  ++g_bus_ring.total;
}

// Without a hook nothing happens and yield_reason keeps its old value. The reason is stored before
// the hook runs, so whoever gains control can read it.
void yield(uint32_t reason, const char* label) {
  if (!g_m68k_yield_hook) return;
  if (label && g_m68k_stack_check_hook) g_m68k_stack_check_hook(label);
  g_sched.yield_reason = reason;
  g_m68k_yield_hook(reason);
}

inline void charge() {
  g_sched.bus_cycles += kCyclesPerAccess;
  m68k_cycle_budget_check();
}

}  // namespace

[[noreturn]] static void watchdog_fire(uint32_t a, int write) {
  char msg[160];
  std::snprintf(msg, sizeof msg, "watchdog: %u bus accesses without yield", kWatchdogAccesses);
  crash_report_write(msg);
  std::fprintf(stderr, "  pc=$%06X sr=$%04X a7=$%08X access=$%06X %s frame=%llu\n", g_cpu.pc & 0xFFFFFF, g_cpu.sr,
               g_cpu.a[7], a, write ? "write" : "read", static_cast<unsigned long long>(g_sched.frame_counter));
  m68k_bus_ring_print();
  runtime_fatal_exit(2);
}

// Fires on equality, at the 10,000,000th access since bus_accesses was last zeroed; budget and
// interrupt-window yields zero it here.
void m68k_bus_watchdog_tick(uint32_t address, int write) {
  if (++g_sched.bus_accesses == kWatchdogAccesses) watchdog_fire(address, write);
}

void m68k_bus_ring_print() {
  static const char* const kNames[] = {"R8", "R16", "R32", "W8", "W16", "W32"};
  uint32_t n = g_bus_ring.total < 64 ? static_cast<uint32_t>(g_bus_ring.total) : 64;
  std::fprintf(stderr, "\n  Bus ring (last %u of %llu accesses):\n", n,
               static_cast<unsigned long long>(g_bus_ring.total));
  for (uint32_t i = 0; i < n; ++i) {
    // Unsigned wrap-around makes this the oldest entry first: with write_index 70 and n 64, i = 0
    // gives slot 6.
    const BusRingEntry& e = g_bus_ring.entries[(g_bus_ring.write_index + i - n) & 63];
    std::fprintf(stderr, "    [%2u] %s $%06X\n", i, e.kind <= 5 ? kNames[e.kind] : "??", e.address);
  }
}

void m68k_cycle_budget_check() {
  SchedState& s = g_sched;
  if (s.fiber_active != 1 || s.in_service != 0) return;
  s.undivided_cycles = 0;
  // Only cycles added since the last check are taken off: total 1030, charged 1000 and budget 20
  // leave -10, so the game yields.
  if (s.total_cycles > s.charged_cycles) s.line_budget -= static_cast<int32_t>(s.total_cycles - s.charged_cycles);
  s.charged_cycles = s.total_cycles;
  if (s.line_budget > 0) {
    // VBlank is level 6, so it can be taken early only while the SR mask is below 6: $2300 yields
    // here, $2700 runs on.
    if (s.vblank_pending == 1 && s.deferred_in_service == 0 && ((g_cpu.sr >> 8) & 7) < 6) {
      s.bus_accesses = 0;
      yield(YIELD_INTERRUPT_WINDOW, nullptr);
    }
    return;
  }
  ++g_bus_stats.budget_yields;
  s.bus_accesses = 0;
  yield(YIELD_BUDGET, "cycle-budget");
}

// The 257th read of one address in a row yields, so a polling loop cannot use up the slice
// waiting. Another address restarts the count at 1; service code clears it.
void m68k_spin_read_check(uint32_t a) {
  SchedState& s = g_sched;
  if (s.in_service == 1) {
    s.spin_addr = s.spin_count = 0;
    return;
  }
  if (a != s.spin_addr) {
    s.spin_addr = a;
    s.spin_count = 1;
    return;
  }
  if (++s.spin_count <= kSpinLimit) return;
  if (g_m68k_yield_hook) {
    ++g_bus_stats.spin_yields;
    yield(YIELD_SPIN_READ, "spin-read");
  }
  s.spin_count = 0;
}

void m68k_z80_guard_clear() {}
void m68k_z80_catch_up(uint32_t, uint32_t) {}
bool m68k_z80_ram_read_guard(uint32_t) { return false; }
void m68k_z80_sync_log(const char*, uint32_t, unsigned long) {}

uint16_t m68k_read16(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 0);
  ring_add(a, kR16);
  m68k_z80_catch_up(a, 2);
  // The Z80 bus-request register is read before charging, so its value predates a possible yield,
  // and polling it does not count as spinning. Other reads charge first and see the bus as it is
  // after resuming.
  if (a == 0xA11100) {
    uint16_t v = bus_read16(a);
    charge();
    return v;
  }
  m68k_spin_read_check(a);
  charge();
  if (m68k_z80_ram_read_guard(a)) return 0;
  return bus_read16(a);
}

uint32_t m68k_read32(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 0);
  ring_add(a, kR32);
  m68k_z80_catch_up(a, 4);
  m68k_spin_read_check(a);
  charge();
  if (m68k_z80_ram_read_guard(a)) return 0;
  uint32_t hi = bus_read16(a);
  return (hi << 16) | bus_read16(a + 2);
}

uint8_t m68k_read8(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 0);
  ring_add(a, kR8);
  m68k_z80_catch_up(a, 1);
  if (m68k_z80_ram_read_guard(a)) return 0;
  charge();
  // The bus is read by words, high byte first: $FF0001 fetches the word at $FF0000 and keeps its
  // low half.
  uint16_t w = bus_read16(a & 0xFFFFFE);
  return static_cast<uint8_t>((a & 1) ? w : w >> 8);
}

void m68k_write16(uint32_t address, uint16_t value) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 1);
  ring_add(a, kW16);
  m68k_z80_catch_up(a, 2);
  charge();
  bus_write16(a, value);
}

void m68k_write8(uint32_t address, uint8_t value) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 1);
  ring_add(a, kW8);
  m68k_z80_catch_up(a, 1);
  charge();
  bus_write8(a, value);
}

void m68k_write32(uint32_t address, uint32_t value) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 1);
  ring_add(a, kW32);
  m68k_z80_catch_up(a, 4);
  charge();
  bus_write16(a, static_cast<uint16_t>(value >> 16));
  bus_write16(a + 2, static_cast<uint16_t>(value));
}

void m68k_push_return(uint32_t address) {
  // Caps the stack pointer before the push: A7 = $FFFF80 becomes $FFFF70, and the return address
  // goes to $FFFF6C.
  uint32_t sp = g_cpu.a[7] < 0xFFFF70u ? g_cpu.a[7] : 0xFFFF70u;
  g_cpu.a[7] = sp - 4;
  m68k_write32(g_cpu.a[7], address & 0xFFFFFF);
}

uint8_t m68k_peek8(uint32_t address) { return bus_peek8(address & 0xFFFFFF); }

// Uses the same bus_write16 as the counted writes, but without watchdog, ring entry, cycles or a
// possible yield.
void m68k_poke16(uint32_t address, uint16_t value) { bus_write16(address & 0xFFFFFF, value); }
