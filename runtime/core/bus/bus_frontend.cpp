// Counted 68000 accesses: watchdog, bus ring, Z80 catch-up, polling yields and the budget check.
#include <cstdio>

#include "base/base.h"
#include "core/bus/bus.h"
#include "core/bus/memory_map.h"
#include "core/bus/vdp_regs.h"
#include "core/crash_report.h"
#include "core/frame_clock.h"
#include "core/m68k/cpu_state.h"
#include "core/machine_hooks.h"

// Does the bookkeeping for 68000 accesses that the inline forms do not handle in place, then
// passes them to the memory map. The *_mapped forms cut the address to 24 bits, tick the watchdog,
// note the access in the ring, let the Z80 catch up while in service and charge cycles. Polling
// rules and the budget check may leave through the yield hook in the middle of an access, so the
// map is normally reached after them and shows the state at resumption; reads of $A11100 take
// their value first. Peek and poke skip these steps.
BusRing g_bus_ring;
BusStats g_bus_stats;
uint32_t g_bus_io_trace;
uint32_t g_bus_io_trace_lines;

namespace {

void yield(uint32_t reason, const char* label) {
  if (!g_machine_hooks.yield) return;
  if (label && g_machine_hooks.stack_check) g_machine_hooks.stack_check(label);
  g_sched.yield_reason = reason;
  g_machine_hooks.yield(reason);
}

// Cheap tests in front of the costly steps: catch-up only in service, guard only for Z80 RAM.
inline void catch_up(uint32_t a, uint32_t size) {
  if (__builtin_expect(g_sched.in_service == 1, 0)) m68k_z80_catch_up(a, size);
}

inline bool guard(uint32_t a) {
  // The unsigned subtraction wraps for lower addresses, so one compare covers $A00000-$A03FFF.
  if (__builtin_expect(a - 0xA00000u < 0x4000u, 0)) return m68k_z80_ram_read_guard(a);
  return false;
}

}  // namespace

// Reached when bus_accesses equals the bound; m68k_cycle_budget_yield sets that count back to
// zero.
void m68k_bus_watchdog_fire(uint32_t a, int write) {
  char msg[96];
  std::snprintf(msg, sizeof msg, "watchdog: %u bus accesses without yield", kBusWatchdogAccesses);
  game_fiber_loaded_stop(msg);
  crash_report_write(msg, &g_cpu, a, write, g_runner_run_frame);
  m68k_bus_ring_print();
  runtime_fatal_exit(2);
}

void m68k_bus_ring_print() {
  static const char* const kNames[] = {"R8", "R16", "R32", "W8", "W16", "W32"};
  uint32_t n = g_bus_ring.total < 64 ? static_cast<uint32_t>(g_bus_ring.total) : 64;
  std::fprintf(stderr, "\n  Bus ring (last %u of %llu accesses):\n", n,
               static_cast<unsigned long long>(g_bus_ring.total));
  for (uint32_t i = 0; i < n; ++i) {
    // Oldest first, as write_index is the next slot to fill: after 70 accesses n is 64, and i = 0
    // gives slot (70 - 64) & 63 = 6.
    const BusRingEntry& e = g_bus_ring.entries[(g_bus_ring.write_index + i - n) & 63];
    std::fprintf(stderr, "    [%2u] %s $%06X\n", i, e.kind <= 5 ? kNames[e.kind] : "??", e.address);
  }
}

void m68k_cycle_budget_yield(uint32_t next) {
  SchedState& s = g_sched;
  s.bus_accesses = 0;
  // Holds the resume address only while the yield lasts; it is made invalid again below, once the
  // program runs on.
  if (next != kNoExecPoint) g_exec_armed = {next & 0xFFFFFF, 1};
  // With budget left, the check came here for a pending interrupt, not for spent cycles.
  if (s.line_budget > 0) {
    yield(YIELD_INTERRUPT_WINDOW, nullptr);
  } else {
    ++g_bus_stats.budget_yields;
    yield(YIELD_BUDGET, "cycle-budget");
  }
  g_exec_armed.valid = 0;
}

// In service there is no yield, only a reset of the run. Otherwise the count restarts at 0 even
// without a hook, so 256 more reads of the address pass before the 257th acts again.
void m68k_spin_read_act() {
  SchedState& s = g_sched;
  if (s.in_service == 1) {
    s.spin_addr = s.spin_count = 0;
    return;
  }
  if (g_machine_hooks.yield) {
    ++g_bus_stats.spin_yields;
    yield(YIELD_SPIN_READ, "spin-read");
  }
  s.spin_count = 0;
}

namespace {
// The last guarded address, its reads in a row, and the Z80's cycle total at the first of them.
struct Z80Guard {
  uint32_t address;
  uint32_t count;
  uint64_t z80_cycles;
};
Z80Guard g_guard;
unsigned long g_log_unscheduled, g_log_fallback, g_log_poll_bound;

inline bool catch_up_addr(uint32_t a) {
  return (a >= 0xA00000 && a <= 0xA0FFFF) || (a & 0xFFFFFE) == 0xA11100 || (a & 0xFFFFFE) == 0xA11200;
}

inline bool io_range(uint32_t a) { return a >= 0xA10000 && a <= 0xA1001F; }
}  // namespace

// Address 0 is outside Z80 RAM, so the next guarded read cannot match and starts a new count.
void m68k_z80_guard_clear() {
  g_guard.address = 0;
  g_guard.count = 0;
}

// n is the caller's count for its own message, starting at 1, so each kind prints at most 16
// lines.
void m68k_z80_sync_log(const char* text, uint32_t address, unsigned long n) {
  if (n > 16) return;
  const BusBlock& b = g_machine.bus;
  std::fprintf(stderr,
               "[Z80-SYNC] %s #%lu addr=$%06X service=%d interleave=%d z80pc=$%04X busreq=%d reset_off=%d "
               "frame=%llu\n",
               text, n, address, static_cast<int>(g_sched.in_service), static_cast<int>(g_sched.fiber_active), b.z80.pc,
               b.z80_busreq, b.z80_reset_released, static_cast<unsigned long long>(g_sched.frame_counter));
}

// Lets interrupt handlers on the scheduler see the Z80 move up to their own time.
void m68k_z80_catch_up(uint32_t a, uint32_t size) {
  if (g_sched.in_service != 1) return;
  // A long may touch the range with its second word only: at $A110FE, a + 2 is $A11100.
  if (!catch_up_addr(a) && !(size == 4 && catch_up_addr(a + 2))) return;
  BusBlock& b = g_machine.bus;
  uint32_t t68 = bus_m68k_time();
  // first VBlank line: 224 or 240 lines of 3,420 master cycles
  uint32_t v = vdp_v30(g_machine.vdp) ? 820800 : 766080;
  uint32_t line_start = g_frame_clock.line_start;
  uint32_t z = line_start + 15 * g_frame_clock.z80_line_cycles;
  // The cap is the end of the first VBlank line, 766,080 + 3,420 = 769,500 with 224 lines. Once
  // the current line's end z has reached it, the cap moves on by 262 lines (896,040 cycles).
  uint32_t limit = z < v + 3420 ? v + 3420 : v + 899460;
  ++g_bus_stats.service_syncs;
  uint32_t target = t68 < limit ? t68 : limit;
  // Also keeps the unsigned subtraction below from wrapping.
  if (target <= line_start) return;
  uint32_t zt = (target - line_start) / 15;
  // Z80 cycles already run, counted from line_start. With 228 cycles a line and a carry of 10, cur
  // is 238; a target 3,600 master cycles in gives zt = 240, so 2 cycles are due.
  uint32_t cur = b.z80_line_carry + g_frame_clock.z80_line_cycles;
  if (zt <= cur) return;
  if (b.z80_reset_released && !b.z80_busreq) {
    // A pending reset release is applied once, before the Z80 runs its first cycles after it.
    if (b.z80_reset_edge) {
      g_machine_hooks.z80_reset_release(&b.z80);
      b.z80_reset_edge = 0;
    }
    if (t68 > limit) ++g_bus_stats.irq_caps;
    uint32_t end = bus_z80_run_until(&b.z80, cur, zt);
    ++g_bus_stats.runs;
    b.z80_line_carry = end - g_frame_clock.z80_line_cycles;
    g_bus_stats.z80_cycles += end - cur;
  } else {
    ++g_bus_stats.halted_advances;
    // A stopped Z80 still uses up the time, so it does not make up these cycles when it is let go.
    b.z80_line_carry = zt - g_frame_clock.z80_line_cycles;
    g_bus_stats.halted_z80_cycles += zt - cur;
  }
}

// Reads of Z80 RAM that cannot see the Z80 progress answer $00 after a bound.
bool m68k_z80_ram_read_guard(uint32_t a) {
  if (!(g_sched.in_service == 1 || g_sched.fiber_active == 1) || a < 0xA00000 || a > 0xA03FFF) return false;
  if (g_sched.in_service != 1) {
    ++g_bus_stats.unscheduled_reads;
    m68k_z80_sync_log("Z80 RAM read outside any chunk or service", a, ++g_log_unscheduled);
  }
  // Same address and no Z80 cycle since: the first 4,096 reads get the real byte, the 4,097th gets
  // $00, and the count starts over. Any Z80 progress or another address starts a new run.
  if (a == g_guard.address && g_z80_total_cycles == g_guard.z80_cycles) {
    if (++g_guard.count <= 4096) return false;
    ++g_bus_stats.service_fallbacks;
    m68k_z80_sync_log("no-progress poll bound fired; answering $00", a, ++g_log_fallback);
    g_guard.count = 0;
    return true;
  }
  g_guard.address = a;
  g_guard.z80_cycles = g_z80_total_cycles;
  g_guard.count = 1;
  return false;
}

uint16_t m68k_read16_mapped(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 0);
  m68k_bus_ring_add(a, kBusR16);
  catch_up(a, 2);
  // Read before the charge, so a yield there cannot change the answer; these reads also stay out
  // of the spin-read rule.
  if (a == 0xA11100) {
    uint16_t v = bus_read16(a);
    m68k_bus_charge();
    return v;
  }
  m68k_spin_read_check(a);
  m68k_bus_charge();
  // Tested after the charge, so Z80 progress made during a yield counts.
  if (guard(a)) return 0;
  return bus_read16(a);
}

uint32_t m68k_read32_mapped(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 0);
  m68k_bus_ring_add(a, kBusR32);
  catch_up(a, 4);
  m68k_spin_read_check(a);
  m68k_bus_charge();
  if (guard(a)) return 0;
  uint32_t hi = bus_read16(a);
  return (hi << 16) | bus_read16(a + 2);
}

uint8_t m68k_read8_mapped(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 0);
  m68k_bus_ring_add(a, kBusR8);
  catch_up(a, 1);
  SchedState& s = g_sched;
  if (a == 0xA11100) {
    uint16_t w = bus_read16(0xA11100);
    s.bus_cycles += kBusCyclesPerAccess;
    s.poll_addr = s.poll_count = 0;
    m68k_cycle_budget_check();
    return static_cast<uint8_t>(w >> 8);
  }
  if (a == 0xA01FFD || a == 0xA01FFF) {
    // mailbox poll: give the slice to the Z80 instead of spinning
    if (s.fiber_active == 1 && s.in_service == 0) {
      if (a == s.poll_addr) {
        // Polls 1 to 256 of one address each yield; from the 257th on the answer is $00 with no
        // yield or charge, until a byte read elsewhere resets the count.
        if (++s.poll_count > 256) {
          ++g_bus_stats.yield_fallbacks;
          m68k_z80_sync_log("256-poll yield bound fired; answering $00", a, ++g_log_poll_bound);
          return 0;
        }
      } else {
        s.poll_addr = a;
        s.poll_count = 1;
      }
      ++g_bus_stats.poll_yields;
      yield(YIELD_Z80_POLL, "z80-poll");
    }
  } else {
    s.poll_addr = s.poll_count = 0;
  }
  if (guard(a)) return 0;
  m68k_bus_charge();
  // The VDP status port (a status wait polls it by bytes) straight to its reader where the map answers plainly.
  const uint16_t w = a - 0xC00004u < 4u && bus_plain_word(a & 0xFFFFFE) ? g_machine_hooks.vdp_status_read(&g_machine.vdp)
                                                                          : bus_read16(a & 0xFFFFFE);
  // The even address holds the high byte: of $1234, even gives $12 and odd $34.
  uint8_t v = static_cast<uint8_t>((a & 1) ? w : w >> 8);
  if (g_bus_io_trace && io_range(a) && g_bus_io_trace_lines < 200) {
    std::fprintf(stderr, "[IO-R] $%06X => 0x%02X (vblk=%d frame=%llu)\n", a, v, static_cast<int>(s.in_service),
                 static_cast<unsigned long long>(s.frame_counter));
    ++g_bus_io_trace_lines;
  }
  return v;
}

void m68k_write16_mapped(uint32_t address, uint16_t value) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 1);
  m68k_bus_ring_add(a, kBusW16);
  catch_up(a, 2);
  // Charged before the log and the write: during a yield here the old value is still in place, and
  // the log carries the time after it.
  m68k_bus_charge();
  if (g_machine_hooks.write_log) {
    g_machine_hooks.write_log(a, static_cast<uint8_t>(value >> 8), g_sched.total_cycles);
    g_machine_hooks.write_log(a + 1, static_cast<uint8_t>(value), g_sched.total_cycles);
  }
  bus_write16(a, value);
}

void m68k_write8_mapped(uint32_t address, uint8_t value) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 1);
  m68k_bus_ring_add(a, kBusW8);
  catch_up(a, 1);
  if (g_bus_io_trace && io_range(a) && g_bus_io_trace_lines < 200) {
    std::fprintf(stderr, "[IO-W] $%06X <= 0x%02X (vblk=%d frame=%llu)\n", a, value,
                 static_cast<int>(g_sched.in_service), static_cast<unsigned long long>(g_sched.frame_counter));
    ++g_bus_io_trace_lines;
  }
  m68k_bus_charge();
  if (g_machine_hooks.write_log) g_machine_hooks.write_log(a, value, g_sched.total_cycles);
  bus_write8(a, value);
}

// A long is one access in the ring and one charge, though the map gets two word writes, high word
// first.
void m68k_write32_mapped(uint32_t address, uint32_t value) {
  uint32_t a = address & 0xFFFFFF;
  m68k_bus_watchdog_tick(a, 1);
  m68k_bus_ring_add(a, kBusW32);
  catch_up(a, 4);
  m68k_bus_charge();
  if (g_machine_hooks.write_log)
    for (uint32_t i = 0; i < 4; ++i)
      g_machine_hooks.write_log(a + i, static_cast<uint8_t>(value >> (24 - 8 * i)), g_sched.total_cycles);
  bus_write16(a, static_cast<uint16_t>(value >> 16));
  bus_write16(a + 2, static_cast<uint16_t>(value));
}

// A7 at or above $FFFF70 is first pulled down to it: $FFFF80 puts the return address at $FFFF6C.
// A7 is lowered before the write, which is counted and may yield.
void m68k_push_return(uint32_t address) {
  // The 24-bit address decides: a sign-extended A7 ($FFFFxxxx) below $FFFF70 keeps its place.
  const uint32_t sp = (g_cpu.a[7] & 0xFFFFFF) < 0xFFFF70u ? g_cpu.a[7] : 0xFFFF70u;
  g_cpu.a[7] = sp - 4;
  m68k_write32(g_cpu.a[7], address & 0xFFFFFF);
}

uint8_t m68k_peek8(uint32_t address) { return bus_peek8(address & 0xFFFFFF); }

// Stores without watchdog, ring, charge or write log, so it cannot yield.
void m68k_poke16(uint32_t address, uint16_t value) {
  uint32_t a = address & 0xFFFFFF;
  if (a >= 0xFF0000) {
    g_work_ram[a & 0xFFFF] = static_cast<uint8_t>(value >> 8);
    g_work_ram[(a + 1) & 0xFFFF] = static_cast<uint8_t>(value);
  } else if ((a & 0xFFE000) == 0xA00000) {
    // Z80 RAM takes only the high byte of the word; the mask repeats its 8 KiB through $A01FFF.
    g_machine.bus.z80_ram[a & 0x1FFF] = static_cast<uint8_t>(value >> 8);
  } else {
    bus_write16(a, value);
  }
}
