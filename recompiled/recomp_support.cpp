// Out-of-line services of generated routines: stack-mismatch reports, yields, the divide trap.
#include "recompiled/recomp_support.h"
#include "recompiled/recompiled.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/base.h"
#include "core/core.h"

namespace {
std::vector<RcSite*> g_failed_sites;  // the sites with a count
}  // namespace

void recompiled_sites_forget() {
  for (RcSite* s : g_failed_sites) s->failures = 0;
  g_failed_sites.clear();
}

namespace rc {

void stack_mismatch(RcSite* site, uint32_t pre, uint32_t slot, uint32_t post) {
  // Looked up at every mismatch; any value, even "0" or empty, makes it fatal.
  if (std::getenv("GENESIS_STRICT_JSR_STACK")) {
    std::fprintf(stderr, site->message, pre, slot, post);
    std::fflush(stderr);
    runtime_fatal_exit(3);
  }
  // Without the switch the run goes on; the site reports its 1st, 2nd, 4th, 8th ... failure.
  const uint32_t n = ++site->failures;
  if (n == 1) g_failed_sites.push_back(site);
  if ((n & (n - 1)) == 0) {
    std::fputs("[recomp] ", stderr);
    std::fprintf(stderr, site->message, pre, slot, post);
    if (n > 1) std::fprintf(stderr, "[recomp] (the line above: failure %u at this site)\n", n);
  }
}

void sr_window(bool mask_test) {
  SchedState& s = g_sched;
  if (!s.fiber_active || s.in_service || !s.vblank_pending || s.deferred_in_service) return;
  if (mask_test && (g_cpu.sr & 0x0700) >= 0x0600) return;
  s.bus_accesses = 0;
  s.yield_reason = YIELD_INTERRUPT_WINDOW;
  if (g_machine_hooks.yield) g_machine_hooks.yield(YIELD_INTERRUPT_WINDOW);
}

void poll_yield(bool scheduler_guard, const M68kPollLoop* loop) {
  SchedState& s = g_sched;
  if (s.in_service || !g_machine_hooks.yield) return;
  if (!scheduler_guard && s.fiber_ready != 1) return;
  s.bus_accesses = 0;
  volatile char probe = 0;
  fiber_stack_check("irq-poll", const_cast<const char*>(&probe));
  s.yield_reason = YIELD_INTERRUPT_WINDOW;
  game_fiber_poll_mark(loop);
  g_machine_hooks.yield(YIELD_INTERRUPT_WINDOW);
  game_fiber_poll_mark(nullptr);
}

void divide_by_zero(uint32_t pc) {
  g_cpu.pc = pc & 0xFFFFFF;
  char reason[80];
  std::snprintf(reason, sizeof reason, "divide by zero (vector 5) at $%06X", g_cpu.pc);
  crash_report_write(reason);
  runtime_run_exit_flushes();
  runtime_stop_workers();
  m68k_divide_by_zero();
}

void untranslatable(uint32_t pc, uint16_t opcode) {
  g_cpu.pc = pc & 0xFFFFFF;
  std::fprintf(stderr, "[recomp] untranslatable instruction $%04X at $%06X\n", opcode, g_cpu.pc);
  crash_report_write("untranslatable instruction");
  runtime_fatal_exit(2);
}

}  // namespace rc
