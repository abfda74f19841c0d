// Out-of-line services of generated routines: stack-mismatch reports, yields, the divide trap.
#include "recompiled/recomp_support.h"
#include "recompiled/recompiled.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/base.h"
#include "core/core.h"

namespace {
std::vector<RcSite*> g_failed_sites;    // the sites with a count
std::vector<RcSite*> g_reported_sites;  // the sites with a reported return mismatch
}  // namespace

void recompiled_sites_forget() {
  g_m68k_return_unwind[0] = g_m68k_return_unwind[1] = 0;
  for (RcSite* s : g_failed_sites) s->failures = 0;
  g_failed_sites.clear();
  for (RcSite* s : g_reported_sites) s->return_reported = 0;
  g_reported_sites.clear();
}

namespace rc {

void stack_mismatch(RcSite* site, uint32_t pre, uint32_t slot, uint32_t post) {
  // Looked up at every mismatch; any value, even "0" or empty, makes it fatal.
  if (std::getenv("GENESIS_STRICT_JSR_STACK")) {
    char text[256];
    std::snprintf(text, sizeof text, site->message, pre, slot, post);
    // A loaded state's first frame is put back instead (the message's line feed is no part of the reason).
    std::string why = text;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    game_fiber_loaded_stop(why.c_str());
    std::fputs(text, stderr);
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

void return_mismatch(RcSite* site, uint32_t target, uint32_t slot, uint32_t post) {
  uint32_t* unwind = m68k_current_unwind();
  const uint32_t frames = *unwind;
  *unwind = return_unwind(unwind) = 0;
  if (site->return_reported) return;
  site->return_reported = 1;
  g_reported_sites.push_back(site);
  const uint32_t routine = dispatch_follow_ram_jumps(target);
  std::fprintf(stderr,
               "[recomp] return mismatch: the routine $%06X called at $%06X returned to that call on the console's "
               "stack (A7 $%06X, return address at $%06X) while the translation still had %u frame(s) to unwind; "
               "going on after the call\n",
               routine, site->address, post & 0xFFFFFF, slot & 0xFFFFFF, frames);
  char note[96];
  std::snprintf(note, sizeof note, "call_site $%06X A7 $%06X return_slot $%06X unwind %u", site->address,
                post & 0xFFFFFF, slot & 0xFFFFFF, frames);
  if (g_machine_hooks.evidence_record && g_machine_hooks.evidence_record(kEvidenceReturnMismatches, routine, note) &&
      g_machine_hooks.evidence_write)
    g_machine_hooks.evidence_write(kEvidenceReturnMismatches);
}

void sr_window(bool mask_test) {
  SchedState& s = g_sched;
  if (!s.fiber_active || s.in_service || !s.vblank_pending || s.deferred_in_service) return;
  if (mask_test && (g_cpu.sr & 0x0700) >= 0x0600) return;
  s.bus_accesses = 0;
  s.yield_reason = YIELD_INTERRUPT_WINDOW;
  if (g_machine_hooks.yield) g_machine_hooks.yield(YIELD_INTERRUPT_WINDOW);
}

void poll_yield(bool scheduler_guard, uint32_t test_pc, const M68kPollLoop* loop) {
  SchedState& s = g_sched;
  if (s.in_service || !g_machine_hooks.yield) return;
  if (!scheduler_guard && s.fiber_ready != 1) return;
  s.bus_accesses = 0;
  volatile char probe = 0;
  fiber_stack_check("irq-poll", const_cast<const char*>(&probe));
  s.yield_reason = YIELD_INTERRUPT_WINDOW;
  game_fiber_poll_mark(loop);
  g_exec_armed = {test_pc & 0xFFFFFF, 1};  // the loop goes on with its test
  g_machine_hooks.yield(YIELD_INTERRUPT_WINDOW);
  g_exec_armed.valid = 0;
  game_fiber_poll_mark(nullptr);
}

void resume_missing(uint32_t at, uint32_t slot) {
  char reason[64];
  std::snprintf(reason, sizeof reason, "no resume point at $%06X%s", at & 0xFFFFFF, slot ? " after a call" : "");
  game_fiber_loaded_stop(reason);
  std::fprintf(stderr, "[recomp] %s\n", reason);
  runtime_fatal_exit(2);
}

void divide_by_zero(uint32_t pc) {
  g_cpu.pc = pc & 0xFFFFFF;
  char reason[80];
  std::snprintf(reason, sizeof reason, "divide by zero (vector 5) at $%06X", g_cpu.pc);
  game_fiber_loaded_stop(reason);
  crash_report_write(reason);
  runtime_run_exit_flushes();
  runtime_stop_workers();
  m68k_divide_by_zero();
}

void untranslatable(uint32_t pc, uint16_t opcode) {
  g_cpu.pc = pc & 0xFFFFFF;
  char reason[64];
  std::snprintf(reason, sizeof reason, "untranslatable instruction $%04X at $%06X", opcode, g_cpu.pc);
  game_fiber_loaded_stop(reason);
  std::fprintf(stderr, "[recomp] %s\n", reason);
  crash_report_write("untranslatable instruction");
  runtime_fatal_exit(2);
}

}  // namespace rc

namespace {

// The long at a stack address in work RAM, read as the program's return does but without a bus access (the
// translated return never reads it; the bridge must not count one).
bool stack_long(uint32_t a, uint32_t* value) {
  a &= 0xFFFFFF;
  if (a < 0xFF0000 || a > 0xFFFFFC || (a & 1)) return false;
  const uint8_t* p = g_work_ram + (a & 0xFFFF);
  *value = (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]) & 0xFFFFFF;
  return true;
}

}  // namespace

void recompiled_resume_run(uint32_t pc) {
  // The chain of host calls a running program has is not in a state file: each level runs here in turn, in a
  // frame of this loop, and when it returns its caller goes on after its call as the call site would have.
  uint32_t slot = 0;  // 0: at the instruction at pc; else after the call whose return address stands at slot
  for (;;) {
    pc &= 0xFFFFFF;
    uint32_t* unwind = m68k_current_unwind();
    if (const ResumeEntry* row = dispatch_find_resume(pc, slot != 0)) {
      DispatchFrame frame;
      dispatch_frame_open(&frame);
      frame.target = pc;
      g_sched.popped_bytes = 0;
      row->routine(pc, slot);
      if (frame.pending) dispatch_run_tail_calls(&frame);
      dispatch_frame_close(&frame);
    } else {
      // Code the translation has no point in (work-RAM code, a routine run interpreted): the interpreter runs it
      // to its return, which is then taken as a translated return takes it.
      if (slot != 0 && g_cpu.a[7] == slot) g_cpu.a[7] += 4;  // the return to it pops its return address
      dispatch_interpret_rest(pc);
    }
    // The level returned; its return address stands at A7. Host frames it returned past are not here: their
    // return addresses are already behind A7.
    if (*unwind) {
      *unwind = 0;
      rc::return_unwind(unwind) = 0;
    }
    slot = g_cpu.a[7];
    if (!stack_long(slot, &pc)) {
      char reason[80];
      std::snprintf(reason, sizeof reason, "it returned past its outermost routine (A7 $%08X)", slot);
      game_fiber_loaded_stop(reason);
      std::fprintf(stderr, "[recomp] the loaded state's program: %s\n", reason);
      crash_report_write("loaded state returned past its outermost routine");
      runtime_fatal_exit(2);
    }
  }
}
