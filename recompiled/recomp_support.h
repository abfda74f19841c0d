// What generated routines use: the accounting step, flags, the call and tail-call protocol, the yields and
// the divide trap. Everything here works on the machine's fixed blocks (g_cpu, g_sched) and the bus front-end.
#pragma once
#include <cstdint>

#include "core/core.h"

// One call site: its stack-mismatch message (its site and target written in), how often it failed, its 68000
// address and whether a return that did not match the console's stack was reported there.
struct RcSite {
  const char* message;  // printf format with pre, slot and post as %08X
  uint32_t failures;
  uint32_t address;
  uint32_t return_reported;
};

// The rules of a ROM region that differ between the regions of the game (chosen by the manifest).
enum RcAccumulator : int {
  RC_ACC_ENTRY = 0,     // the entry value travels with the routine; its RTS tests it
  RC_ACC_POPCOUNT = 1,  // A7-moving routines zero it and their RTS counts bytes popped above the entry level
  RC_ACC_ZEROED = 2,    // A7-moving routines zero it; their RTS finds 0
};

namespace rc {

constexpr uint16_t kC = 0x01, kV = 0x02, kZ = 0x04, kN = 0x08, kX = 0x10;
constexpr uint16_t kSrImplemented = 0xA71F;

// Operation sizes of the helpers below (the order of the 68000's size field).
enum Size : int { kByte = 0, kWord = 1, kLong = 2 };
// Conditions of Bcc, DBcc and Scc (the 68000's condition field).
enum Cond : int {
  kCondT, kCondF, kCondHI, kCondLS, kCondCC, kCondCS, kCondNE, kCondEQ,
  kCondVC, kCondVS, kCondPL, kCondMI, kCondGE, kCondLT, kCondGT, kCondLE,
};

template <Size S>
constexpr uint32_t mask() {
  return S == kByte ? 0xFFu : S == kWord ? 0xFFFFu : 0xFFFFFFFFu;
}
template <Size S>
constexpr uint32_t msb() {
  return S == kByte ? 0x80u : S == kWord ? 0x8000u : 0x80000000u;
}
template <Size S>
inline uint32_t sext(uint32_t v) {
  return S == kByte ? uint32_t(int32_t(int8_t(v))) : S == kWord ? uint32_t(int32_t(int16_t(v))) : v;
}

// Accounting step of one instruction: counters, then the event check when the slice reached the target. next:
// the 68000 address the program goes on at (a yield in the check leaves it in PC); none where the step does not
// end the instruction's work (a return, an unwinding call).
inline void step(uint32_t cycles, uint32_t next = kNoExecPoint) { m68k_step(cycles, next); }
// One step for a fused run of k instructions, next as for step.
inline void span(uint32_t cycles, uint32_t k, uint32_t next) {
  g_instruction_count += k;
  g_sched.total_cycles += cycles;
  ++g_native_counters.register_spans;
  g_sched.slice_cycles += cycles;
  if (g_sched.slice_cycles >= g_sched.event_target) m68k_event_check(next);
}

// Low bits of a data register replaced, the rest kept.
template <Size S>
inline void set_d(int r, uint32_t v) {
  g_cpu.d[r] = S == kLong ? v : (g_cpu.d[r] & ~mask<S>()) | (v & mask<S>());
}

// N, Z, V and C as given (a result known when the code was generated), X kept.
inline void nzvc(uint16_t flags) { g_cpu.sr = static_cast<uint16_t>((g_cpu.sr & ~(kN | kZ | kV | kC)) | flags); }
// N and Z of a result, V and C cleared, X kept.
template <Size S>
inline void nz(uint32_t r) {
  uint16_t sr = g_cpu.sr & ~(kN | kZ | kV | kC);
  if ((r & mask<S>()) == 0) sr |= kZ;
  if (r & msb<S>()) sr |= kN;
  g_cpu.sr = sr;
}
// d + s with N Z V C X; returns the masked result.
template <Size S>
inline uint32_t add(uint32_t s, uint32_t d) {
  const uint32_t r = d + s;
  uint16_t sr = g_cpu.sr & ~(kN | kZ | kV | kC | kX);
  if (r & msb<S>()) sr |= kN;
  if ((r & mask<S>()) == 0) sr |= kZ;
  if ((s ^ r) & (d ^ r) & msb<S>()) sr |= kV;
  if (((s & d) | (~r & (s | d))) & msb<S>()) sr |= kC | kX;
  g_cpu.sr = sr;
  return r & mask<S>();
}
// d - s with N Z V C, and X = C when with_x (SUB, NEG) but not for CMP.
template <Size S, bool with_x = true>
inline uint32_t sub(uint32_t s, uint32_t d) {
  const uint32_t r = d - s;
  uint16_t sr = g_cpu.sr & ~(kN | kZ | kV | kC | (with_x ? kX : 0));
  if (r & msb<S>()) sr |= kN;
  if ((r & mask<S>()) == 0) sr |= kZ;
  if ((s ^ d) & (r ^ d) & msb<S>()) sr |= kV;
  if (((s & ~d) | (r & ~d) | (s & r)) & msb<S>()) sr |= with_x ? (kC | kX) : kC;
  g_cpu.sr = sr;
  return r & mask<S>();
}
template <Size S>
inline void cmp(uint32_t s, uint32_t d) {
  (void)sub<S, false>(s, d);
}

// Whether a condition holds for the flags in SR.
template <Cond CC>
inline bool cond() {
  const uint16_t sr = g_cpu.sr;
  const bool c = sr & kC, v = sr & kV, z = sr & kZ, n = sr & kN;
  switch (CC) {
    case kCondT: return true;
    case kCondF: return false;
    case kCondHI: return !c && !z;
    case kCondLS: return c || z;
    case kCondCC: return !c;
    case kCondCS: return c;
    case kCondNE: return !z;
    case kCondEQ: return z;
    case kCondVC: return !v;
    case kCondVS: return v;
    case kCondPL: return !n;
    case kCondMI: return n;
    case kCondGE: return n == v;
    case kCondLT: return n != v;
    case kCondGT: return !z && n == v;
    default: return z || n != v;
  }
}

// Return-address push of a call: the 24-bit stack address is compared with $FFFF70 (a sign-extended A7 is
// not taken as above the bound). Returns the slot, the new A7.
inline uint32_t push_return(uint32_t return_address) {
  const uint32_t a = g_cpu.a[7];
  const uint32_t slot = ((a & 0xFFFFFF) > 0xFFFF70u ? 0x00FFFF70u : a) - 4;
  g_cpu.a[7] = slot;
  m68k_write32(slot, return_address);
  return slot;
}

// Direct call of a known routine in a frame of the call site.
inline void call(RecompiledRoutine routine) {
  DispatchFrame frame;
  dispatch_frame_open(&frame);
  const uint32_t saved = g_sched.popped_bytes;
  g_sched.popped_bytes = 0;
  ++g_native_counters.direct_calls;
  routine();
  if (frame.pending) dispatch_run_tail_calls(&frame);
  dispatch_frame_close(&frame);
  g_sched.popped_bytes = saved;
}
// Call of a RAM vector or a computed address.
inline void call_address(uint32_t address) {
  const uint32_t saved = g_sched.popped_bytes;
  g_sched.popped_bytes = 0;
  call_by_address(address);
  g_sched.popped_bytes = saved;
}

// Stack-mismatch report of a call site (strict switch: message and exit code 3).
void stack_mismatch(RcSite* site, uint32_t pre, uint32_t slot, uint32_t post);

// What is left of the unwind a translated return set from its byte count, for the unwind counter (the main one,
// the interrupt's); an unwind that does not match it came from an RTE or a computed call's stack rise.
inline uint32_t& return_unwind(const uint32_t* unwind) { return g_m68k_return_unwind[unwind == &g_sched.unwind_irq]; }

// A return's unwind left pending at a call whose callee, on the console's stack, returned to it (A7 not above
// its return address): said once for the site (standard error and the evidence), and the unwind dropped so the
// caller goes on after the call as the console does.
void return_mismatch(RcSite* site, uint32_t target, uint32_t slot, uint32_t post);

// After a call (target: the called address, ret: its return address): stack check, then either the unwind (true:
// the caller returns at once) or the pop of the return address; the call's accounting step either way.
inline bool call_done(RcSite* site, uint32_t pre, uint32_t slot, uint32_t cycles, uint32_t target, uint32_t ret) {
  uint32_t* unwind = m68k_current_unwind();
  const uint32_t post = g_cpu.a[7];
  uint32_t& by_return = return_unwind(unwind);
  if (*unwind) {
    if (by_return != *unwind || static_cast<int32_t>(post - slot) >= 4) {
      --*unwind;
      by_return = by_return ? *unwind : 0;
      step(cycles);
      return true;
    }
    return_mismatch(site, target, slot, post);
  }
  by_return = 0;
  if (post != slot && post != slot + 4) stack_mismatch(site, pre, slot, post);
  if (g_cpu.a[7] != slot + 4) g_cpu.a[7] += 4;
  step(cycles, ret);
  return false;
}
// A computed call whose callee left A7 two or more return addresses above the slot returns past them.
inline void stack_rise(uint32_t slot) {
  const uint32_t post = g_cpu.a[7];
  if (post >= slot && (post - slot) % 4 == 0 && post - slot >= 8) {
    g_cpu.a[7] = post + 4;
    uint32_t* unwind = m68k_current_unwind();
    *unwind = (post - slot) / 4;
    return_unwind(unwind) = 0;
  }
}

// RTS of a routine whose accumulator value is the one to test.
inline void rts_accumulator() {
  const int32_t acc = static_cast<int32_t>(g_sched.popped_bytes);
  if (acc >= 4) {
    uint32_t* unwind = m68k_current_unwind();
    *unwind = return_unwind(unwind) = static_cast<uint32_t>(acc / 4);
    g_sched.popped_bytes = 0;
  }
}
// RTS of a routine that counts the bytes it popped above its entry level.
inline void rts_pop_count(int32_t count) {
  if (count >= 4) {
    uint32_t* unwind = m68k_current_unwind();
    *unwind = return_unwind(unwind) = static_cast<uint32_t>(count / 4);
  } else {
    rts_accumulator();
  }
}

// RTE: SR (the bits the 68000 has) and PC from the stack, the unwind counter set to 1 after the accounting step.
inline void rte() {
  const uint32_t a = g_cpu.a[7];
  g_cpu.sr = static_cast<uint16_t>(m68k_read16(a) & kSrImplemented);
  g_cpu.a[7] = a + 2;
  g_cpu.pc = m68k_read32(a + 2) & 0xFFFFFF;
  g_cpu.a[7] = a + 6;
  step(20);
  uint32_t* unwind = m68k_current_unwind();
  *unwind = 1;
  return_unwind(unwind) = 0;
}

// Interrupt window after an SR write that can lower the mask (mask_test for a value known only at run time).
void sr_window(bool mask_test);
// Poll yield of an interrupt wait loop whose test stands at test_pc; scheduler_guard: yield whenever the
// scheduler exists, else only while the game fiber exists. loop: the loop's shape when the scheduler may take its
// turns (else null).
void poll_yield(bool scheduler_guard, uint32_t test_pc, const M68kPollLoop* loop = nullptr);
// A resume form entered at a point it does not have (the resume table names only its own): fatal.
[[noreturn]] void resume_missing(uint32_t at, uint32_t slot);
// Divide by zero at a 68000 address: crash report, flushes, the trap line, abort.
[[noreturn]] void divide_by_zero(uint32_t pc);
// An instruction the routines never execute on the console (STOP, TRAP, line A/F): fatal.
[[noreturn]] void untranslatable(uint32_t pc, uint16_t opcode);

// Shifts and rotates (M68K_LSL ... M68K_ROXR) of a register or memory value, flags as the 68000 sets them.
template <M68kType TYPE, Size S>
inline uint32_t shift(uint32_t v, uint32_t count) {
  static_assert(TYPE >= M68K_LSL && TYPE <= M68K_ROXR);
  return m68k_interp_shift_reg(TYPE, v, count, S);
}
// d + s + X and d - s - X (NEGX is 0 - s - X), Z only cleared; the decimal forms on bytes (NBCD is 0 - s - X).
template <Size S>
inline uint32_t addx(uint32_t s, uint32_t d) { return m68k_interp_addx_subx(s, d, S, false); }
template <Size S>
inline uint32_t subx(uint32_t s, uint32_t d) { return m68k_interp_addx_subx(s, d, S, true); }
inline uint32_t abcd(uint32_t s, uint32_t d) { return m68k_interp_bcd(s, d, false); }
inline uint32_t sbcd(uint32_t s, uint32_t d) { return m68k_interp_bcd(s, d, true); }

}  // namespace rc
