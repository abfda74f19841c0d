// The interpreter-driven game: steps the 68000 from the reset vector for ever, parking at the VBlank wait.
#include <cstdio>
#include <cstdlib>

#include "base/base.h"
#include "core/bus/bus.h"
#include "core/crash_report.h"
#include "core/exec/game_fiber.h"
#include "core/exec/irq.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_interp.h"

namespace {

std::FILE* g_yield_log;
int g_pacing_mode;
int g_wait_read;  // 0 unread, 1 none, 2 g_wait_pc holds the address
uint32_t g_wait_pc;

bool wait_address(uint32_t* out) {
  if (g_wait_read == 0) {
    g_wait_read = 1;
    const char* v = env_value("GENESIS_COSIM_WAITVBL_PC");
    char* end = nullptr;
    const unsigned long pc = v && *v ? std::strtoul(v, &end, 16) : 0;
    if (end && end != v) {  // a value without hexadecimal digits names no address
      g_wait_pc = static_cast<uint32_t>(pc) & 0xFFFFFF;
      g_wait_read = 2;
    }
  }
  *out = g_wait_pc;
  return g_wait_read == 2;
}

inline uint32_t peek_long(uint32_t a) { return (uint32_t{bus_peek16(a)} << 16) | bus_peek16(a + 2); }

// The game's wait-for-VBlank routine, replaced by a park of the fiber until the interrupt was taken.
void wait_for_vblank() {
  SchedState& s = g_sched;
  g_cpu.sr = 0x2300;
  if (s.in_service == 0 && s.deferred_in_service == 0) {
    s.bus_accesses = 0;
    if (g_yield_log)
      std::fprintf(g_yield_log, "%llu %u %u %u\n", static_cast<unsigned long long>(s.frame_counter), s.slice_cycles,
                   peek_long(0), m68k_peek8(0));
    if (g_cpu.a[7] > kIrqStackTop) g_cpu.a[7] = kIrqStackTop;
    s.parked_for_vblank = 1;
    volatile char probe = 0;
    fiber_stack_check("WaitForVint", const_cast<const char*>(&probe));
    game_fiber_yield(YIELD_WAIT_FOR_VINT);
    while (s.deferred_level != 0) {
      const int level = static_cast<int>(s.deferred_level);
      s.deferred_level = 0;
      m68k_irq_enter_deferred(level);
    }
    if (s.vblank_wait_done == 0) {
      if (s.slice_cycles < s.event_target) s.slice_cycles = s.event_target;
      m68k_insn_watchdog_check();
      if (s.fiber_active == 1 && s.in_service == 0 && s.slice_cycles >= kBudgetCheckCycles) m68k_cycle_budget_check();
      s.vblank_wait_done = 1;
    }
    if (g_pacing_mode == 0) s.slice_cycles = 0;
  }
  g_cpu.pc = peek_long(g_cpu.a[7]) & 0xFFFFFF;
  g_cpu.a[7] += 4;
}

// ILLEGAL and the line A/F words are the program's own traps, not gaps of the interpreter: the run ends.
bool illegal_trap_vector(uint16_t op, unsigned* vector) {
  if (op == 0x4AFC)
    *vector = 4;
  else if ((op & 0xF000) == 0xA000)
    *vector = 10;
  else if ((op & 0xF000) == 0xF000)
    *vector = 11;
  else
    return false;
  return true;
}

}  // namespace

void glue_set_yield_log(std::FILE* file) { g_yield_log = file; }
void glue_set_pacing_mode(int mode) { g_pacing_mode = mode; }
int glue_pacing_mode() { return g_pacing_mode; }

void m68k_interp_drive(uint32_t start) {
  g_cpu.pc = start & 0xFFFFFF;
  uint32_t wait = 0;
  const bool has_wait = wait_address(&wait);
  InterpStatus st;
  for (;;) {
    st = m68k_interp_steps_until(has_wait ? wait : 0xFFFFFFFF);
    if (st != INTERP_OK) break;
    wait_for_vblank();
  }
  const uint32_t pc = m68k_interp_fault_pc & 0xFFFFFF;
  // A loaded state's program that cannot go on is put back instead.
  char stop[kInterpStopTextSize];
  m68k_interp_stop_text(st, stop, sizeof stop);
  game_fiber_loaded_stop(stop);
  unsigned vector = 0;
  if (st == INTERP_REFUSED && illegal_trap_vector(m68k_interp_fault_op, &vector)) {
    std::fprintf(stderr, "[ILLEGAL] m68k trap vec=%u pc=%06X opcode=%04X \xE2\x80\x94 abort\n", vector, pc,
                 m68k_interp_fault_op);
    char msg[96];
    std::snprintf(msg, sizeof msg, "illegal instruction $%04X at $%06X (trap vector %u)", m68k_interp_fault_op, pc,
                  vector);
    crash_report_write(msg, &g_cpu, 0, 0, g_runner_run_frame);
    runtime_fatal_exit(2);
  }
  std::fprintf(stderr, "[FORCE_INTERP] HALT st=%d at PC=$%06X op=$%04X \xE2\x80\x94 parking (%s)\n",
               static_cast<int>(st), pc, m68k_interp_fault_op, stop);
  game_fiber_park();
}
