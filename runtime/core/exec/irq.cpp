// Interrupt entry: nested handlers on the scheduler with the saved context, deferred handlers on the fiber.
#include "core/exec/irq.h"

#include <cstring>

#include "base/base.h"
#include "core/bus/bus.h"
#include "core/bus/memory_map.h"
#include "core/bus/vdp_regs.h"
#include "core/exec/dispatch.h"
#include "core/exec/game_fiber.h"
#include "core/frame_clock.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_interp.h"

IrqStats g_irq_stats;

namespace {

int g_interleave = -1;
int g_interleave_override = -1;

inline uint32_t sr_mask() { return (g_cpu.sr >> 8) & 7; }

// Everything a handler may disturb that the interrupted code must find unchanged.
struct SavedContext {
  CpuState cpu;
  uint32_t popped_bytes;
  uint8_t ram[kIrqSavedRamSize];
};

void context_save(SavedContext* c) {
  c->cpu = g_cpu;
  c->popped_bytes = g_sched.popped_bytes;
  g_sched.popped_bytes = 0;
  std::memcpy(c->ram, g_work_ram + kIrqSavedRamBase, kIrqSavedRamSize);
}

void context_restore(const SavedContext& c) {
  std::memcpy(g_work_ram + kIrqSavedRamBase, c.ram, kIrqSavedRamSize);
  g_cpu = c.cpu;
  g_sched.popped_bytes = c.popped_bytes;
}

// Interpreted handler: RAM code runs as a RAM call (which also ends at RTE), ROM code until its RTE.
void interpret_handler(uint32_t address) {
  const uint32_t r = dispatch_follow_ram_jumps(address);
  if (r >= 0xFF0000) {
    m68k_interp_ram_call(r, nullptr);
  } else {
    m68k_interp_irq(r);
  }
}

// Runs the handler of a level to its RTE; statuses of the interpreter are not reported.
void handler_code(bool vblank) {
  if (glue_force_interp()) {
    const uint32_t v = vblank ? kVblankVector : kHblankVector;
    const uint32_t target = ((uint32_t{bus_peek16(v)} << 16) | bus_peek16(v + 2)) & 0xFFFFFF;
    // A vector may name one of the game's RAM jump slots: the slot's jump is followed like the CPU would.
    interpret_handler(target);
    return;
  }
  const uint32_t slot = vblank ? kVblankSlot : kHblankSlot;
  const uint32_t r = dispatch_follow_ram_jumps(slot);
  if (r < 0xFF0000 && !dispatch_find(r)) {
    // An untranslated handler ends with RTE, which a floor capsule (run until RTS) cannot end on.
    interpret_handler(r);
    return;
  }
  DispatchFrame frame;
  dispatch_frame_open(&frame);
  dispatch_tail_call_dynamic(slot);
  dispatch_run_tail_calls(&frame);
  dispatch_frame_close(&frame);
}

// The handler, run on the scheduler; in a loaded state's trial where a stop inside it can end it (the load is then
// put back).
[[gnu::noinline]] void run_handler_code(bool vblank) {
  if (glue_loaded_trial_active()) [[unlikely]]
    glue_loaded_trial_handler(handler_code, vblank);
  else
    handler_code(vblank);
}

void unwind_enter_irq() {
  *m68k_current_unwind() = 0;
  m68k_set_unwind_irq(true);
  *m68k_current_unwind() = 0;
}

void unwind_leave_irq() {
  m68k_set_unwind_irq(false);
  *m68k_current_unwind() = 0;
}

void run_on_scheduler(int level) {
  SchedState& s = g_sched;
  VdpState& vdp = g_machine.vdp;
  const bool vblank = level == 6;
  SavedContext saved;
  context_save(&saved);
  g_cpu.a[7] = kIrqStackTop;
  s.in_service = 1;
  m68k_z80_guard_clear();
  const uint32_t t0 = s.total_cycles;
  const uint32_t saved_offset = s.master_offset;
  // Bus stamps of the handler start at the line's start plus the Z80's position in the line.
  s.master_offset = g_frame_clock.line_start + 15 * g_frame_clock.z80_line_cycles - 7 * t0;
  unwind_enter_irq();
  const uint8_t saved_vblank = vdp.in_vblank;
  if (vblank) vdp.in_vblank = 1;

  run_handler_code(vblank);

  const uint32_t d = s.total_cycles - t0;
  s.line_debt += d;
  if (s.line_debt != 0) {
    if (vblank)
      s.debt_cause = 6;
    else if (s.debt_cause < 4)
      s.debt_cause = 4;
  }
  s.master_offset = saved_offset;
  unwind_leave_irq();
  if (vblank) vdp.in_vblank = saved_vblank;
  s.in_service = 0;
  context_restore(saved);
  if (vblank) {
    s.parked_for_vblank = 0;
    ++g_irq_stats.vblank_runs;
  } else {
    ++g_irq_stats.hblank_runs;
  }
}

}  // namespace

bool m68k_irq_interleave() {
  if (g_interleave_override >= 0) return g_interleave_override == 1;
  if (g_interleave < 0) g_interleave = env_on("GENESIS_INTERLEAVE_IRQ") ? 1 : 0;
  return g_interleave == 1;
}

void m68k_irq_interleave_override(int value) { g_interleave_override = value < 0 ? -1 : (value ? 1 : 0); }

void m68k_vblank_enter() { run_on_scheduler(6); }

void m68k_irq_raise(int level) {
  SchedState& s = g_sched;
  if (s.fiber_ready != 1) return;
  if (level != 6 && level != 4) return;
  if (s.deferred_in_service == 1) {
    if (level == 6)
      s.vblank_pending = 1;
    else
      s.hblank_pending = 1;
    return;
  }
  if (level == 6) {
    const bool interleave = m68k_irq_interleave();
    if (sr_mask() >= 6) {
      s.vblank_pending = 1;
      ++g_irq_stats.vblank_masked;
      return;
    }
    s.vblank_pending = 0;
    if (interleave && s.parked_for_vblank == 1) {
      s.deferred_level = 6;
      s.parked_for_vblank = 0;
    } else {
      m68k_vblank_enter();
    }
    return;
  }
  if (g_cpu.sr & 0x0400) {
    s.hblank_pending = 1;
    ++g_irq_stats.hblank_masked;
    return;
  }
  s.hblank_pending = 0;
  run_on_scheduler(4);
}

void m68k_irq_enter_deferred(int level) {
  SchedState& s = g_sched;
  VdpState& vdp = g_machine.vdp;
  SavedContext saved;
  context_save(&saved);
  const uint8_t saved_vblank = vdp.in_vblank;
  g_cpu.sr = static_cast<uint16_t>((g_cpu.sr & 0xF8FF) | ((level & 7) << 8));
  g_cpu.a[7] = kIrqStackTop;
  vdp.in_vblank = 1;
  s.deferred_in_service = 1;
  unwind_enter_irq();

  handler_code(level == 6);  // on the game fiber, whose stop parks it

  unwind_leave_irq();
  vdp.in_vblank = saved_vblank;
  context_restore(saved);
  s.deferred_in_service = 0;
  s.parked_for_vblank = 0;
  ++g_irq_stats.deferred_runs;
}

void m68k_irq_deliver_pending() {
  SchedState& s = g_sched;
  if (s.fiber_ready != 1) return;
  if (s.vblank_pending == 1 && sr_mask() < 6) {
    s.vblank_pending = 0;
    m68k_vblank_enter();
  }
  if (s.hblank_pending == 1 && s.deferred_in_service == 0 && s.deferred_level == 0 && vdp_hint_enabled(g_machine.vdp) &&
      !(g_cpu.sr & 0x0400))
    m68k_irq_raise(4);
}
