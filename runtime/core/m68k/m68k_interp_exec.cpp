// 68000 instruction execution: operands, condition codes, the instruction switch and the cycle model.
#include <cstdlib>
#include <cstring>

#include "core/bus/bus.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_interp.h"
#include "core/machine_hooks.h"

// Runs one decoded 68000 instruction at a time on the global g_cpu, with memory reached through
// the m68k_read/m68k_write and bus_peek16 calls. The switch in m68k_interp_exec takes operands
// through the ea_read, ea_address and ea_write functions, which share a cursor that moves over the
// extension words, so operands must be taken in encoding order. Results then pass through flag
// helpers that rewrite the condition codes in g_cpu.sr. Refused instructions leave their address
// and opcode in the fault globals, and jump and call targets are collected for other code. The
// cycle function is separate: it reads the instruction and charges nothing itself.
uint32_t m68k_interp_fault_pc;
uint16_t m68k_interp_fault_op;
// Set when a write names an address register as destination. Nothing in the execution code clears
// or tests it, so whoever relies on it has to do both.
bool m68k_interp_bad_ea;
bool m68k_interp_fault_invalid;
InterpCallTargets m68k_interp_call_targets;
// Null until the first mark allocates it, so a reader must allow for a missing map.
uint8_t* m68k_interp_exec_coverage;

namespace {

// Bit positions of the condition codes in the low byte of SR; the flag helpers clear and set them
// directly in g_cpu.sr.
enum : uint16_t { kC = 0x01, kV = 0x02, kZ = 0x04, kN = 0x08, kX = 0x10 };
constexpr uint16_t kSrMask = 0xA71F;  // T, S, interrupt mask, XNZVC

// These three tables are indexed by operand size: 0 byte, 1 word, 2 long. A negative size must go
// through sz() first or it would index before the table.
constexpr uint32_t kMask[3] = {0xFF, 0xFFFF, 0xFFFFFFFF};
constexpr uint32_t kMsb[3] = {0x80, 0x8000, 0x80000000};
constexpr int kBits[3] = {8, 16, 32};

// Treats a negative size, as of an instruction that has none, as a byte so that the size tables
// can be indexed.
inline int sz(int size) { return size < 0 ? 0 : size; }

// Widens to 32 bits with the sign of the operand size: word $8000 becomes $FFFF8000, while a long
// passes unchanged.
inline uint32_t sign_extend(uint32_t v, int size) {
  return size == 0 ? uint32_t(int32_t(int8_t(v))) : size == 1 ? uint32_t(int32_t(int16_t(v))) : v;
}

// Flag rule of moves and logic operations: N and Z follow the result, V and C are cleared and X is
// kept, so a MOVE between two ADDX steps does not break the chain.
inline void set_nz(uint32_t r, int size) {
  uint16_t sr = g_cpu.sr & ~(kN | kZ | kV | kC);
  if ((r & kMask[size]) == 0) sr |= kZ;
  if (r & kMsb[size]) sr |= kN;
  g_cpu.sr = sr;
}

inline uint32_t mem_read(uint32_t a, int size) {
  switch (size) {
    case 0: return m68k_read8(a);
    case 1: return m68k_read16(a);
    default: return m68k_read32(a);
  }
}

inline void mem_write(uint32_t a, int size, uint32_t v) {
  switch (size) {
    case 0: m68k_write8(a, static_cast<uint8_t>(v)); break;
    case 1: m68k_write16(a, static_cast<uint16_t>(v)); break;
    default: m68k_write32(a, v); break;
  }
}

// Address step of (An)+ and -(An): byte steps on A7 keep the stack word-aligned.
inline uint32_t step(int reg, int size) { return size == 0 ? (reg == 7 ? 2 : 1) : size == 1 ? 2 : 4; }

// Reading past the eight stored words gives 0 instead of running off the array, yet index and
// offset still advance, so the cursor stays consistent with what was asked for.
inline uint16_t next_word(M68kExtCursor* c) {
  uint16_t w = c->index < 8 ? c->insn->words[c->index] : 0;
  ++c->index;
  c->offset += 2;
  return w;
}

// (d8,Xn) index: bit 15 An/Dn, bits 14-12 register, bit 11 long/word, low byte displacement.
inline uint32_t index_value(uint16_t ext) {
  // For example extension word $1802 selects D1 as a long with displacement 2. With bit 11 clear,
  // the low word of the register is sign-extended first, so an index of $FFFF counts as -1.
  const int r = (ext >> 12) & 7;
  uint32_t x = (ext & 0x8000) ? g_cpu.a[r] : g_cpu.d[r];
  if (!(ext & 0x0800)) x = uint32_t(int32_t(int16_t(x)));
  return x + uint32_t(int32_t(int8_t(ext & 0xFF)));
}

// Address of a memory operand other than (An)+/-(An); mode 7 registers 4-7 give 0.
inline uint32_t control_address(int mode, int reg, M68kExtCursor* c) {
  // Each case consumes exactly the extension words its mode owns, which leaves the cursor on the
  // next operand. Modes without a case here give 0 and consume nothing, so callers handle (An)+
  // and -(An) themselves.
  switch (mode) {
    case 2: return g_cpu.a[reg];
    case 5: return g_cpu.a[reg] + uint32_t(int32_t(int16_t(next_word(c))));
    case 6: return g_cpu.a[reg] + index_value(next_word(c));
    case 7:
      switch (reg) {
        case 0: return uint32_t(int32_t(int16_t(next_word(c))));
        case 1: {
          // The high word is fetched in its own statement because C++ does not fix the order of
          // two next_word calls inside one expression; swapped, the address halves would be
          // exchanged.
          uint32_t hi = next_word(c);
          return (hi << 16) | next_word(c);
        }
        case 2: {
          // PC-relative addresses count from the extension word itself, so the base is taken
          // before next_word moves the offset. An instruction at $1000 whose displacement $0010 is
          // its first extension word gives $1002 + $0010 = $1012.
          uint32_t base = c->insn->address + c->offset;
          return base + uint32_t(int32_t(int16_t(next_word(c))));
        }
        case 3: {
          uint32_t base = c->insn->address + c->offset;
          return base + index_value(next_word(c));
        }
        default: return 0;
      }
    default: return 0;
  }
}

void call_target_add(uint32_t target) {
  // Targets are stored as 24-bit addresses without duplicates. The search runs from the newest
  // entry back, which finds a repeated recent call quickly, and once the table is full new targets
  // are dropped.
  target &= 0xFFFFFF;
  InterpCallTargets& t = m68k_interp_call_targets;
  for (uint32_t i = t.count; i-- > 0;)
    if (t.address[i] == target) return;
  if (t.count < kInterpCallTargetMax) t.address[t.count++] = target;
}

InterpStatus refuse(const M68kInsn* insn) {
  // Records where and on which word execution stopped. The invalid flag is set just for
  // unrecognised words and MOVEC, so a division by zero or an unimplemented instruction such as
  // STOP is reported with it false.
  m68k_interp_fault_pc = insn->address;
  m68k_interp_fault_op = insn->words[0];
  m68k_interp_fault_invalid = insn->type == M68K_UNKNOWN || insn->type == M68K_MOVEC;
  return INTERP_REFUSED;
}

// After an SR write that may open the interrupt mask: give a pending VBlank its window.
void interrupt_window_check(uint32_t next_pc) {
  SchedState& s = g_sched;
  // No window is given outside a running fiber, while an interrupt is already in service, or when
  // no VBlank is pending. The next test keeps it closed while the SR mask is 6 or 7, since VBlank
  // is a level 6 interrupt.
  if (!s.fiber_active || s.in_service || s.deferred_in_service || !s.vblank_pending) return;
  if (((g_cpu.sr >> 8) & 7) >= 6) return;
  s.bus_accesses = 0;
  if (!g_machine_hooks.yield) return;
  // PC has to name the following instruction before the yield, because whatever runs during it
  // sees g_cpu as the state to continue from.
  g_cpu.pc = next_pc & 0xFFFFFF;
  s.yield_reason = YIELD_INTERRUPT_WINDOW;
  g_machine_hooks.yield(YIELD_INTERRUPT_WINDOW);
}

// ---- arithmetic with flags ----

inline uint32_t add_flags(uint32_t s, uint32_t d, uint32_t r, int size) {
  // The carry is derived from the top bits of operands and result, not from a wider sum, so r may
  // already include an X carry-in. Byte examples: $7F + $01 = $80 sets N and V without C; $FF +
  // $01 sets Z, C and X.
  const uint32_t m = kMsb[size];
  uint16_t sr = g_cpu.sr & ~(kN | kZ | kV | kC | kX);
  if (r & m) sr |= kN;
  if ((r & kMask[size]) == 0) sr |= kZ;
  if ((s ^ r) & (d ^ r) & m) sr |= kV;
  if (((s & d) | (~r & (s | d))) & m) sr |= kC | kX;
  g_cpu.sr = sr;
  return r & kMask[size];
}

// r = d - s
inline uint32_t sub_flags(uint32_t s, uint32_t d, uint32_t r, int size, bool set_x) {
  // As in add_flags the borrow comes from the top bits, so r may include an X borrow. With set_x
  // false X survives, as compares need. Byte example: 0 - 1 gives $FF with N and C set and V
  // clear.
  const uint32_t m = kMsb[size];
  uint16_t sr = g_cpu.sr & ~(kN | kZ | kV | kC | (set_x ? kX : 0));
  if (r & m) sr |= kN;
  if ((r & kMask[size]) == 0) sr |= kZ;
  if ((s ^ d) & (r ^ d) & m) sr |= kV;
  if (((s & ~d) | (r & ~d) | (s & r)) & m) sr |= set_x ? (kC | kX) : kC;
  g_cpu.sr = sr;
  return r & kMask[size];
}

}  // namespace

// The address must be below $400000, as no range check guards the map index. Instructions are
// word-aligned, so one bit stands for two bytes: $000400 is bit $200, that is bit 0 of byte $40.
// If the allocation fails the mark is lost and the next call tries again.
void m68k_interp_coverage_mark(uint32_t address) {
  if (!m68k_interp_exec_coverage) {
    m68k_interp_exec_coverage = static_cast<uint8_t*>(std::calloc(kExecCoverageBytes, 1));
    if (!m68k_interp_exec_coverage) return;
  }
  const uint32_t bit = address >> 1;
  m68k_interp_exec_coverage[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
}

uint32_t m68k_interp_flags_add(uint32_t s, uint32_t d, uint32_t r, int size) { return add_flags(s, d, r, size); }
uint32_t m68k_interp_flags_sub(uint32_t s, uint32_t d, uint32_t r, int size) { return sub_flags(s, d, r, size, true); }
uint32_t m68k_interp_flags_cmp(uint32_t s, uint32_t d, uint32_t r, int size) { return sub_flags(s, d, r, size, false); }

// ADDX/SUBX/NEGX: hardware clears Z on a non-zero result and otherwise keeps it (multi-precision chains);
// NEGX of 0 with X set gives $FF..., so Z is cleared there too.
uint32_t m68k_interp_addx_subx(uint32_t s, uint32_t d, int size, bool sub) {
  const uint32_t x = (g_cpu.sr & kX) ? 1 : 0;
  // Z has to be saved before the flag helpers run, because they set it from this one operand. For
  // a byte $FF + 0 with X set the result is 0 and the saved Z returns, so a chain ends with Z set
  // only if no part was non-zero.
  const uint16_t z = g_cpu.sr & kZ;
  uint32_t r;
  if (sub) {
    r = d - s - x;
    sub_flags(s, d, r, size, true);
  } else {
    r = d + s + x;
    add_flags(s, d, r, size);
  }
  r &= kMask[size];
  g_cpu.sr = static_cast<uint16_t>((g_cpu.sr & ~kZ) | (r ? 0 : z));
  return r;
}

// Decimal add/subtract of bytes, with the chip's results for non-decimal digits.
uint32_t m68k_interp_bcd(uint32_t s, uint32_t d, bool sub) {
  const uint32_t x = (g_cpu.sr & kX) ? 1 : 0;
  uint32_t r;
  bool carry;
  if (!sub) {
    // Example: $19 + $28 gives binary $41; the low digits sum to 17, so 6 is added and the result
    // is $47. For $99 + $01 the binary sum $9A exceeds $99, both corrections apply, and the result
    // is $00 with carry.
    const uint32_t bin = d + s + x;
    uint32_t corr = 0;
    if (((d & 0xF) + (s & 0xF) + x) > 9) corr = 6;
    carry = bin > 0x99;  // the chip decides the high correction on the binary sum
    if (carry) corr += 0x60;
    r = (bin + corr) & 0xFF;
  } else {
    // Example: $10 - $01 gives binary $0F; the low digit borrowed, so 6 is taken off and $09
    // remains. For $00 - $01 the unsigned difference wraps far above $FF, which marks the borrow,
    // and removing $66 leaves $99.
    const uint32_t bin = d - s - x;
    uint32_t corr = 0;
    if ((int)((d & 0xF) - (s & 0xF) - x) < 0) corr = 6;
    carry = bin > 0xFF;  // borrow out of the binary difference
    if (carry) corr += 0x60;
    const uint32_t full = bin - corr;
    // The correction itself can borrow with non-decimal digits: $10 - $0B is 5, and taking off 6
    // wraps to $FF, which must also count as a borrow.
    if (full > 0xFF && !carry) carry = true;
    r = full & 0xFF;
  }
  uint16_t sr = g_cpu.sr & ~(kX | kC | kN | kV);
  if (carry) sr |= kX | kC;
  // Z is cleared on a non-zero result but not set on zero, so multi-byte decimal chains keep it as
  // ADDX does; the program sets Z before the first byte.
  if (r) sr &= ~kZ;
  if (r & 0x80) sr |= kN;
  g_cpu.sr = sr;
  return r;
}

// Register-form shifts and rotates (also the one-bit memory form). Returns the result, sets the flags.
uint32_t m68k_interp_shift_reg(uint32_t type, uint32_t v, uint32_t count, int size) {
  const int n = kBits[size];
  const uint32_t mask = kMask[size];
  const uint32_t msb = kMsb[size];
  v &= mask;
  uint16_t sr = g_cpu.sr & ~(kN | kZ | kV | kC);
  uint32_t r = v;
  const uint16_t x_in = g_cpu.sr & kX;
  // A zero count, possible when the count comes from a register, leaves the value and X alone. C
  // is cleared, except that ROXL and ROXR copy X into it.
  if (count == 0) {
    if ((type == M68K_ROXL || type == M68K_ROXR) && x_in) sr |= kC;
  } else {
    bool c = false;
    switch (type) {
      case M68K_LSL:
      case M68K_ASL:
        // Counts from a register reach 63, more than a C++ shift of a 32-bit value allows, hence
        // the 64-bit arithmetic. At count equal to the width the last bit out is bit 0 and the
        // result is 0; beyond it the carry is 0 too.
        if (count <= static_cast<uint32_t>(n)) {
          c = (uint64_t(v) >> (n - count)) & 1;
          r = static_cast<uint32_t>((uint64_t(v) << count) & mask);
        } else {
          c = false;
          r = 0;
        }
        if (type == M68K_ASL) {
          bool changed;
          // At these counts every original bit has passed the sign position and zeros follow, so
          // the sign changed at some point unless the value was 0.
          if (count >= static_cast<uint32_t>(n)) {
            changed = v != 0;
          } else {
            // the top count+1 bits must all be equal for the sign to stay
            const uint64_t top = uint64_t(v) >> (n - 1 - count);
            const uint64_t all = (uint64_t(1) << (count + 1)) - 1;
            // Byte $C0 shifted by 1 has top bits 11, equal to the all-ones pattern, so V stays
            // clear; shifted by 2 they are 110, neither all zeros nor all ones, so V is set.
            changed = top != 0 && top != all;
          }
          if (changed) sr |= kV;
        }
        sr = static_cast<uint16_t>((sr & ~kX) | (c ? (kX | kC) : 0));
        break;
      case M68K_LSR:
        if (count <= static_cast<uint32_t>(n)) {
          c = (uint64_t(v) >> (count - 1)) & 1;
          r = static_cast<uint32_t>(uint64_t(v) >> count);
        } else {
          c = false;
          r = 0;
        }
        sr = static_cast<uint16_t>((sr & ~kX) | (c ? (kX | kC) : 0));
        break;
      case M68K_ASR: {
        const bool neg = v & msb;
        // From the full width on, only copies of the sign remain, so both the result and the carry
        // are the sign. Below it, the value is sign-extended first so that the shift brings in the
        // right bits.
        if (count < static_cast<uint32_t>(n)) {
          c = (v >> (count - 1)) & 1;
          r = static_cast<uint32_t>((int64_t(int32_t(sign_extend(v, size))) >> count)) & mask;
        } else {
          c = neg;
          r = neg ? mask : 0;
        }
        sr = static_cast<uint16_t>((sr & ~kX) | (c ? (kX | kC) : 0));
        break;
      }
      case M68K_ROL: {
        // The count is reduced to the width, and k = 0 is handled apart because a long would
        // otherwise be shifted right by 32, which is undefined. C is still taken from the result
        // when a non-zero count is a multiple of the width, and X is untouched.
        const uint32_t k = count % n;
        r = k ? ((v << k) | (v >> (n - k))) & mask : v;
        if (r & 1) sr |= kC;
        break;
      }
      case M68K_ROR: {
        const uint32_t k = count % n;
        r = k ? ((v >> k) | (v << (n - k))) & mask : v;
        if (r & msb) sr |= kC;
        break;
      }
      case M68K_ROXL:
      case M68K_ROXR: {
        // rotate the n+1 bit quantity X:value
        const uint32_t k = count % (n + 1);
        // X sits just above the value, so byte $80 with X set is $180. One ROXL step gives $101:
        // the result is $01 and X and C take the bit above it. A byte count of 9 is a full turn
        // and leaves value and X as they were.
        uint64_t w = (uint64_t(x_in ? 1 : 0) << n) | v;
        const uint64_t wm = (uint64_t(1) << (n + 1)) - 1;
        if (k) {
          if (type == M68K_ROXL)
            w = ((w << k) | (w >> (n + 1 - k))) & wm;
          else
            w = ((w >> k) | (w << (n + 1 - k))) & wm;
        }
        r = static_cast<uint32_t>(w & mask);
        const bool xo = (w >> n) & 1;
        sr = static_cast<uint16_t>((sr & ~kX) | (xo ? (kX | kC) : 0));
        break;
      }
      default: break;
    }
  }
  if ((r & mask) == 0) sr |= kZ;
  if (r & msb) sr |= kN;
  g_cpu.sr = sr;
  return r & mask;
}

// MOVEM: register mask in words[1]; cursor already behind it. Register r: D0-D7 for 0-7, A0-A7 for 8-15.
void m68k_interp_movem(const M68kInsn* insn, M68kExtCursor* cur) {
  const uint16_t mask = insn->words[1];
  const int size = insn->size;  // 1 word, 2 long
  const uint32_t bytes = size == 2 ? 4 : 2;
  const int mode = (insn->ea >> 3) & 7, reg = insn->ea & 7;
  // Opcode bit 10 gives the direction: set loads registers from memory, clear stores them.
  const bool to_regs = insn->words[0] & 0x0400;
  auto regs = [](int r) -> uint32_t& { return r < 8 ? g_cpu.d[r] : g_cpu.a[r - 8]; };
  if (!to_regs && mode == 4) {
    // predecrement: mask bit 0 is A7 ... bit 15 is D0; the stored An is its value before the instruction
    const uint32_t start = g_cpu.a[reg];
    uint32_t a = start;
    // Registers are stored from A7 down to D0 at falling addresses, so the lowest register ends up
    // lowest, where an ascending load expects it. Mask $C000 as longs from $1000 puts D1 at $0FFC
    // and D0 at $0FF8.
    for (int i = 0; i < 16; ++i) {
      if (!(mask & (1u << i))) continue;
      const int r = 15 - i;
      a -= bytes;
      const uint32_t v = (r == 8 + reg) ? start : regs(r);
      mem_write(a, size, v);
    }
    g_cpu.a[reg] = a;
    return;
  }
  // (An)+ is taken directly because control_address yields 0 for it; the increment follows after
  // the loop.
  uint32_t a = mode == 3 ? g_cpu.a[reg] : control_address(mode, reg, cur);
  for (int r = 0; r < 16; ++r) {
    if (!(mask & (1u << r))) continue;
    if (to_regs) {
      const uint32_t v = mem_read(a, size);
      // Word loads fill the whole register with the sign-extended value, data registers included,
      // unlike an ordinary word MOVE to Dn.
      regs(r) = size == 2 ? v : uint32_t(int32_t(int16_t(v)));
    } else {
      mem_write(a, size, regs(r));
    }
    a += bytes;
  }
  // Written last, so if An was itself in the list, the value loaded into it is replaced by the
  // final address.
  if (mode == 3) g_cpu.a[reg] = a;
}

namespace {

inline uint32_t read_imm_src(M68kExtCursor* c, int size) {
  uint32_t v = next_word(c);
  // A long immediate takes two words, high first; a byte immediate still takes a whole word, of
  // which the low byte counts.
  if (size == 2) v = (v << 16) | next_word(c);
  return size == 0 ? (v & 0xFF) : v;
}

}  // namespace

// ---- operand functions ----

uint32_t m68k_interp_ea_read(int ea, int size, M68kExtCursor* c, bool keep) {
  // With keep true, (An)+ is not advanced, so the ea_write that follows finds the same address and
  // does the increment. A -(An) read always decrements, which is why that later write must be told
  // after_read. Read-modify-write callers rely on this pairing to step An exactly once.
  const int mode = (ea >> 3) & 7, reg = ea & 7;
  const int s = sz(size);
  switch (mode) {
    case 0: return g_cpu.d[reg] & kMask[s];
    case 1: return g_cpu.a[reg] & kMask[s];
    case 3: {
      const uint32_t a = g_cpu.a[reg];
      const uint32_t v = mem_read(a, s);
      if (!keep) g_cpu.a[reg] = a + step(reg, s);
      return v;
    }
    case 4: {
      const uint32_t a = g_cpu.a[reg] - step(reg, s);
      g_cpu.a[reg] = a;
      return mem_read(a, s);
    }
    case 7:
      if (reg == 4) return read_imm_src(c, s);
      if (reg > 4) return 0;
      return mem_read(control_address(mode, reg, c), s);
    default: return mem_read(control_address(mode, reg, c), s);
  }
}

uint32_t m68k_interp_ea_address(int ea, M68kExtCursor* c) {
  const int mode = (ea >> 3) & 7, reg = ea & 7;
  // Register, (An)+, -(An) operands have no control address; they give 0 and leave the cursor
  // alone.
  if (mode < 2 || mode == 3 || mode == 4) return 0;
  return control_address(mode, reg, c);
}

void m68k_interp_ea_write(int ea, int size, M68kExtCursor* c, uint32_t value, bool after_read) {
  const int mode = (ea >> 3) & 7, reg = ea & 7;
  const int s = sz(size);
  switch (mode) {
    // Byte and word writes leave the upper part of Dn unchanged.
    case 0: g_cpu.d[reg] = (g_cpu.d[reg] & ~kMask[s]) | (value & kMask[s]); return;
    // Address registers are not written here; MOVEA and the other An forms do that in the
    // instruction switch. Just the flag tells of it, since the function returns nothing.
    case 1: m68k_interp_bad_ea = true; return;
    case 3: {
      const uint32_t a = g_cpu.a[reg];
      mem_write(a, s, value);
      g_cpu.a[reg] = a + step(reg, s);
      return;
    }
    case 4: {
      uint32_t a = g_cpu.a[reg];
      // After a read of the same operand An already holds the decremented address, and a second
      // step would write one element too low.
      if (!after_read) {
        a -= step(reg, s);
        g_cpu.a[reg] = a;
      }
      mem_write(a, s, value);
      return;
    }
    case 7:
      if (reg > 1) {
        // PC-relative and immediate operands are not writable; still consume their words
        if (reg <= 3) (void)next_word(c);
        return;
      }
      mem_write(control_address(mode, reg, c), s, value);
      return;
    default: mem_write(control_address(mode, reg, c), s, value); return;
  }
}

bool m68k_interp_test_cc(int cc) {
  const uint16_t sr = g_cpu.sr;
  const bool c = sr & kC, v = sr & kV, z = sr & kZ, n = sr & kN;
  switch (cc & 15) {
    case 0: return true;
    case 1: return false;
    case 2: return !c && !z;       // HI
    case 3: return c || z;         // LS
    case 4: return !c;             // CC
    case 5: return c;              // CS
    case 6: return !z;             // NE
    case 7: return z;              // EQ
    case 8: return !v;             // VC
    case 9: return v;              // VS
    case 10: return !n;            // PL
    case 11: return n;             // MI
    // Signed tests compare N with V because overflow inverts the sign of the difference. Byte $80
    // - $01 gives $7F with N clear and V set, so LT holds, as -128 is below 1.
    case 12: return n == v;        // GE
    case 13: return n != v;        // LT
    case 14: return !z && n == v;  // GT
    default: return z || n != v;   // LE
  }
}

// ---- the instruction switch ----

InterpStatus m68k_interp_exec(const M68kInsn* insn, uint32_t* next_pc_out) {
  uint32_t next_pc = insn->address + static_cast<uint32_t>(insn->length);
  *next_pc_out = next_pc;
  // The cursor starts behind the opcode word. Cases whose instruction carries a mask, immediate or
  // bit number first move it past those words before touching the operand.
  M68kExtCursor cur{insn, 1, 2};
  const uint16_t op = insn->words[0];
  const int size = insn->size;
  const int s = sz(size);
  const int ea = insn->ea;
  const int reg = insn->reg;
  CpuState& cpu = g_cpu;

  switch (insn->type) {
    case M68K_MOVE: {
      const uint32_t v = m68k_interp_ea_read(ea, s, &cur, false);
      // The source read has consumed its own extension words, so the same cursor now stands on
      // those of the destination. This order also lets a source such as (A0)+ change A0 before a
      // destination uses it.
      m68k_interp_ea_write(insn->dst_ea, s, &cur, v, false);
      set_nz(v, s);
      break;
    }
    case M68K_MOVEA: {
      const uint32_t v = m68k_interp_ea_read(ea, s, &cur, false);
      cpu.a[reg] = sign_extend(v, s);
      break;
    }
    case M68K_MOVEQ:
      cpu.d[reg] = static_cast<uint32_t>(insn->imm);
      set_nz(cpu.d[reg], 2);
      break;
    case M68K_JSR:
    case M68K_BSR: {
      const uint32_t target =
          insn->type == M68K_BSR ? static_cast<uint32_t>(insn->target) : m68k_interp_ea_address(ea, &cur);
      call_target_add(target);
      // The target was computed before this push, so a JSR addressed through A7 uses the stack
      // pointer as it was before the return address went on.
      cpu.a[7] -= 4;
      m68k_write32(cpu.a[7], next_pc);
      next_pc = target;
      break;
    }
    case M68K_JMP: {
      const uint32_t target = m68k_interp_ea_address(ea, &cur);
      call_target_add(target);
      next_pc = target;
      break;
    }
    case M68K_BRA: next_pc = static_cast<uint32_t>(insn->target); break;
    case M68K_BCC:
      if (m68k_interp_test_cc((op >> 8) & 15)) next_pc = static_cast<uint32_t>(insn->target);
      break;
    case M68K_DBCC:
      // A true condition ends the loop without counting. Otherwise the low word counts down and
      // the branch is taken until it wraps: starting at 2 it branches at 1 and 0 and falls through
      // at $FFFF, so the body runs three times. The upper word and the flags are kept.
      if (!m68k_interp_test_cc((op >> 8) & 15)) {
        const uint16_t w = static_cast<uint16_t>(cpu.d[reg] - 1);
        cpu.d[reg] = (cpu.d[reg] & 0xFFFF0000) | w;
        if (w != 0xFFFF) next_pc = static_cast<uint32_t>(insn->target);
      }
      break;
    case M68K_SCC: m68k_interp_ea_write(ea, 0, &cur, m68k_interp_test_cc((op >> 8) & 15) ? 0xFF : 0x00, false); break;
    case M68K_RTS: {
      const uint32_t a = cpu.a[7];
      next_pc = (uint32_t(bus_peek16(a & 0xFFFFFF)) << 16) | bus_peek16((a + 2) & 0xFFFFFF);
      cpu.a[7] = a + 4;
      break;
    }
    case M68K_RTE: {
      const uint32_t a = cpu.a[7];
      // The frame is SR at A7 and PC two bytes above, six bytes in all, the layout that TRAP
      // pushes.
      const uint16_t sr = m68k_read16(a);
      next_pc = m68k_read32(a + 2);
      cpu.sr = sr & kSrMask;
      cpu.a[7] = a + 6;
      break;
    }
    case M68K_RTR: {
      const uint32_t a = cpu.a[7];
      const uint16_t ccr = m68k_read16(a);
      next_pc = m68k_read32(a + 2);
      // RTR restores just the condition codes from the stacked word; the system byte of SR stays.
      cpu.sr = static_cast<uint16_t>((cpu.sr & ~0x1F) | (ccr & 0x1F));
      cpu.a[7] = a + 6;
      break;
    }
    case M68K_NOP: break;
    case M68K_TRAP:
      // PC goes on first and SR last, and SR is pushed before it changes so that RTE restores the
      // old state. Trace is then cleared and supervisor set, with the interrupt mask kept. The
      // vectors start at $80: TRAP #3 reads its handler from $8C.
      cpu.a[7] -= 4;
      m68k_write32(cpu.a[7], next_pc);
      cpu.a[7] -= 2;
      m68k_write16(cpu.a[7], cpu.sr);
      cpu.sr = static_cast<uint16_t>((cpu.sr & 0x5FFF) | 0x2000);
      next_pc = m68k_read32(0x80 + 4 * static_cast<uint32_t>(insn->imm)) & 0xFFFFFF;
      break;
    case M68K_MOVEM:
      // Word 1 is the register mask, so address extension words begin at index 2, byte offset 4.
      // PC-relative loads need the offset to be right.
      cur.index = 2;
      cur.offset = 4;
      m68k_interp_movem(insn, &cur);
      break;
    case M68K_LEA: cpu.a[reg] = m68k_interp_ea_address(ea, &cur); break;
    case M68K_PEA: {
      const uint32_t a = m68k_interp_ea_address(ea, &cur);
      cpu.a[7] -= 4;
      m68k_write32(cpu.a[7], a);
      break;
    }
    case M68K_TST: set_nz(m68k_interp_ea_read(ea, s, &cur, false), s); break;
    case M68K_CLR: {
      // The copy keeps the cursor position from before the read, so the write decodes the same
      // extension words again. The value read is discarded, but the 68000 does read before
      // clearing and the bus sees that access.
      M68kExtCursor w = cur;
      (void)m68k_interp_ea_read(ea, s, &cur, true);
      m68k_interp_ea_write(ea, s, &w, 0, true);
      cpu.sr = static_cast<uint16_t>((cpu.sr & ~(kN | kV | kC)) | kZ);
      break;
    }
    case M68K_NEG:
    case M68K_NEGX:
    case M68K_NOT: {
      M68kExtCursor w = cur;
      const uint32_t d = m68k_interp_ea_read(ea, s, &cur, true);
      uint32_t r;
      if (insn->type == M68K_NEG) {
        // NEG is computed as 0 - d, so C and X are set for any non-zero operand and V for the most
        // negative one.
        r = m68k_interp_flags_sub(d, 0, 0 - d, s);
      } else if (insn->type == M68K_NEGX) {
        r = m68k_interp_addx_subx(d, 0, s, true);
      } else {
        r = ~d & kMask[s];
        set_nz(r, s);
      }
      m68k_interp_ea_write(ea, s, &w, r, true);
      break;
    }
    case M68K_EXT:
      if (size == 2) {
        cpu.d[reg] = uint32_t(int32_t(int16_t(cpu.d[reg])));
        set_nz(cpu.d[reg], 2);
      } else {
        // Byte to word keeps the upper half: $12345680 becomes $1234FF80.
        cpu.d[reg] = (cpu.d[reg] & 0xFFFF0000) | (uint32_t(int32_t(int8_t(cpu.d[reg]))) & 0xFFFF);
        set_nz(cpu.d[reg], 1);
      }
      break;
    case M68K_SWAP:
      cpu.d[reg] = (cpu.d[reg] >> 16) | (cpu.d[reg] << 16);
      set_nz(cpu.d[reg], 2);
      break;
    case M68K_ORI:
    case M68K_ANDI:
    case M68K_EORI:
    case M68K_SUBI:
    case M68K_ADDI:
    case M68K_CMPI: {
      const uint32_t imm = static_cast<uint32_t>(insn->imm) & kMask[s];
      // The immediate was already decoded into imm, so the cursor just steps over its words: one
      // for byte and word, two for long.
      cur.index = s == 2 ? 3 : 2;
      cur.offset = s == 2 ? 6 : 4;
      M68kExtCursor w = cur;
      const bool cmp = insn->type == M68K_CMPI;
      // CMPI has no write to follow, so its read must do the (An)+ step itself; the other
      // operations leave it to the write.
      const uint32_t d = m68k_interp_ea_read(ea, s, &cur, !cmp);
      uint32_t r;
      switch (insn->type) {
        case M68K_ORI:
          r = d | imm;
          set_nz(r, s);
          break;
        case M68K_ANDI:
          r = d & imm;
          set_nz(r, s);
          break;
        case M68K_EORI:
          r = d ^ imm;
          set_nz(r, s);
          break;
        case M68K_SUBI: r = m68k_interp_flags_sub(imm, d, d - imm, s); break;
        case M68K_ADDI: r = m68k_interp_flags_add(imm, d, d + imm, s); break;
        // Leaving here skips the write. The output already holds the address of the following
        // instruction from the start of the function.
        default: m68k_interp_flags_cmp(imm, d, d - imm, s); return INTERP_OK;
      }
      m68k_interp_ea_write(ea, s, &w, r, true);
      break;
    }
    case M68K_ADD:
    case M68K_SUB:
    case M68K_AND:
    case M68K_OR: {
      // Opcode bit 8 selects the destination: set writes to the operand, clear to Dn. It also
      // decides whether the read keeps (An)+ for a later write, and for SUB which side is
      // subtracted.
      const bool to_ea = op & 0x0100;
      const uint32_t dn = cpu.d[reg] & kMask[s];
      M68kExtCursor w = cur;
      const uint32_t e = m68k_interp_ea_read(ea, s, &cur, to_ea);
      uint32_t r;
      switch (insn->type) {
        case M68K_ADD:
          r = to_ea ? m68k_interp_flags_add(dn, e, e + dn, s) : m68k_interp_flags_add(e, dn, dn + e, s);
          break;
        case M68K_SUB:
          r = to_ea ? m68k_interp_flags_sub(dn, e, e - dn, s) : m68k_interp_flags_sub(e, dn, dn - e, s);
          break;
        case M68K_AND:
          r = dn & e;
          set_nz(r, s);
          break;
        default:
          r = dn | e;
          set_nz(r, s);
          break;
      }
      if (to_ea)
        m68k_interp_ea_write(ea, s, &w, r, true);
      else
        cpu.d[reg] = (cpu.d[reg] & ~kMask[s]) | r;
      break;
    }
    case M68K_EOR: {
      M68kExtCursor w = cur;
      const uint32_t e = m68k_interp_ea_read(ea, s, &cur, true);
      const uint32_t r = (e ^ cpu.d[reg]) & kMask[s];
      set_nz(r, s);
      m68k_interp_ea_write(ea, s, &w, r, true);
      break;
    }
    case M68K_CMP: {
      const uint32_t e = m68k_interp_ea_read(ea, s, &cur, false);
      const uint32_t dn = cpu.d[reg] & kMask[s];
      m68k_interp_flags_cmp(e, dn, dn - e, s);
      break;
    }
    case M68K_ADDA:
    case M68K_SUBA:
    case M68K_CMPA: {
      // Word sources are sign-extended and the operation covers all 32 bits of An. ADDA and SUBA
      // leave the flags alone; CMPA sets them as a long compare whatever the operand size. An is
      // used after the operand read, so ADDA (A0)+,A0 adds to the incremented A0.
      const uint32_t e = sign_extend(m68k_interp_ea_read(ea, s, &cur, false), s);
      if (insn->type == M68K_ADDA)
        cpu.a[reg] += e;
      else if (insn->type == M68K_SUBA)
        cpu.a[reg] -= e;
      else
        m68k_interp_flags_cmp(e, cpu.a[reg], cpu.a[reg] - e, 2);
      break;
    }
    case M68K_ADDQ:
    case M68K_SUBQ: {
      const uint32_t q = static_cast<uint32_t>(insn->imm);
      const bool add = insn->type == M68K_ADDQ;
      // On an address register the whole 32 bits change regardless of size and the flags stay, so
      // this form must not reach the flag helpers.
      if (((ea >> 3) & 7) == 1) {
        cpu.a[ea & 7] += add ? q : 0 - q;
        break;
      }
      M68kExtCursor w = cur;
      const uint32_t d = m68k_interp_ea_read(ea, s, &cur, true);
      const uint32_t r = add ? m68k_interp_flags_add(q, d, d + q, s) : m68k_interp_flags_sub(q, d, d - q, s);
      m68k_interp_ea_write(ea, s, &w, r, true);
      break;
    }
    case M68K_ADDX:
    case M68K_SUBX: {
      const int ry = ea & 7;
      const bool sub = insn->type == M68K_SUBX;
      if (insn->mem_form) {
        // The source is stepped and read before the destination, which matters when both are the
        // same register: byte ADDX -(A0),-(A0) from $1002 reads $1001, then $1000, and writes
        // $1000.
        cpu.a[ry] -= step(ry, s);
        const uint32_t src = mem_read(cpu.a[ry], s);
        cpu.a[reg] -= step(reg, s);
        const uint32_t dst = mem_read(cpu.a[reg], s);
        mem_write(cpu.a[reg], s, m68k_interp_addx_subx(src, dst, s, sub));
      } else {
        const uint32_t r = m68k_interp_addx_subx(cpu.d[ry] & kMask[s], cpu.d[reg] & kMask[s], s, sub);
        cpu.d[reg] = (cpu.d[reg] & ~kMask[s]) | r;
      }
      break;
    }
    case M68K_CMPM: {
      const int ry = ea & 7;
      const uint32_t src = mem_read(cpu.a[ry], s);
      cpu.a[ry] += step(ry, s);
      const uint32_t dst = mem_read(cpu.a[reg], s);
      cpu.a[reg] += step(reg, s);
      m68k_interp_flags_cmp(src, dst, dst - src, s);
      break;
    }
    case M68K_ABCD:
    case M68K_SBCD: {
      const int ry = ea & 7;
      const bool sub = insn->type == M68K_SBCD;
      if (insn->mem_form) {
        cpu.a[ry] -= step(ry, 0);
        const uint32_t src = m68k_read8(cpu.a[ry]);
        cpu.a[reg] -= step(reg, 0);
        const uint32_t dst = m68k_read8(cpu.a[reg]);
        m68k_write8(cpu.a[reg], static_cast<uint8_t>(m68k_interp_bcd(src, dst, sub)));
      } else {
        const uint32_t r = m68k_interp_bcd(cpu.d[ry] & 0xFF, cpu.d[reg] & 0xFF, sub);
        cpu.d[reg] = (cpu.d[reg] & ~0xFFu) | r;
      }
      break;
    }
    case M68K_NBCD: {
      M68kExtCursor w = cur;
      const uint32_t d = m68k_interp_ea_read(ea, 0, &cur, true);
      m68k_interp_ea_write(ea, 0, &w, m68k_interp_bcd(d, 0, true), true);
      break;
    }
    case M68K_MULU:
    case M68K_MULS: {
      const uint32_t e = m68k_interp_ea_read(ea, 1, &cur, false);
      uint32_t r;
      if (insn->type == M68K_MULU)
        r = (cpu.d[reg] & 0xFFFF) * e;
      else
        r = static_cast<uint32_t>(int32_t(int16_t(cpu.d[reg])) * int32_t(int16_t(e)));
      cpu.d[reg] = r;
      set_nz(r, 2);
      break;
    }
    case M68K_DIVU:
    case M68K_DIVS: {
      // Reading the divisor can step An, so the CPU state is restored before a division by zero is
      // refused, leaving the registers as if the instruction had not started.
      const CpuState saved = cpu;
      const uint32_t e = m68k_interp_ea_read(ea, 1, &cur, false);
      if (e == 0) {
        cpu = saved;
        return refuse(insn);
      }
      const uint32_t d = cpu.d[reg];
      bool overflow;
      uint32_t q, rem;
      if (insn->type == M68K_DIVU) {
        q = d / e;
        rem = d % e;
        overflow = q > 0xFFFF;
      } else {
        // 64-bit arithmetic is needed because $80000000 divided by -1 overflows a 32-bit division,
        // which is undefined in C++. Here it yields a quotient out of range and is reported as
        // overflow.
        const int64_t sd = int32_t(d), se = int16_t(e);
        const int64_t sq = sd / se;
        overflow = sq < -32768 || sq > 32767;
        q = static_cast<uint32_t>(sq);
        rem = static_cast<uint32_t>(sd % se);
      }
      uint16_t sr = cpu.sr & ~(kN | kZ | kV | kC);
      if (overflow) {
        sr |= kV | kN;
      } else {
        // Remainder high, quotient low. DIVS of -7 by 2 gives quotient -3 and remainder -1, so Dn
        // becomes $FFFFFFFD. On overflow Dn is kept instead.
        cpu.d[reg] = (rem << 16) | (q & 0xFFFF);
        if ((q & 0xFFFF) == 0) sr |= kZ;
        if (q & 0x8000) sr |= kN;
      }
      cpu.sr = sr;
      break;
    }
    case M68K_LSL:
    case M68K_LSR:
    case M68K_ASL:
    case M68K_ASR:
    case M68K_ROL:
    case M68K_ROR:
    case M68K_ROXL:
    case M68K_ROXR:
      if (insn->mem_shift) {
        M68kExtCursor w = cur;
        const uint32_t d = m68k_interp_ea_read(ea, 1, &cur, true);
        m68k_interp_ea_write(ea, 1, &w, m68k_interp_shift_reg(insn->type, d, 1, 1), true);
      } else {
        // A negative ea means an immediate count; otherwise ea is the number of the data register
        // holding it, of which the low six bits count.
        const uint32_t count = ea < 0 ? static_cast<uint32_t>(insn->imm) : (cpu.d[ea] & 63);
        const uint32_t r = m68k_interp_shift_reg(insn->type, cpu.d[reg], count, s);
        cpu.d[reg] = (cpu.d[reg] & ~kMask[s]) | r;
      }
      break;
    case M68K_BTST:
    case M68K_BCHG:
    case M68K_BCLR:
    case M68K_BSET: {
      uint32_t bit;
      // A negative reg marks the form with an immediate bit number, whose word must be skipped
      // before the operand is decoded.
      if (reg >= 0) {
        bit = cpu.d[reg];
      } else {
        bit = static_cast<uint32_t>(insn->imm);
        cur.index = 2;
        cur.offset = 4;
      }
      const bool in_reg = ((ea >> 3) & 7) == 0;
      const int osize = in_reg ? 2 : 0;
      // Registers are tested as longs modulo 32, memory as bytes modulo 8: bit 9 of a memory
      // operand is bit 1 of that byte.
      bit &= in_reg ? 31 : 7;
      const bool test = insn->type == M68K_BTST;
      M68kExtCursor w = cur;
      const uint32_t v = m68k_interp_ea_read(ea, osize, &cur, !test);
      const uint32_t m = 1u << bit;
      // Z reports the bit as it was before any change; the other flags stay.
      cpu.sr = static_cast<uint16_t>((cpu.sr & ~kZ) | ((v & m) ? 0 : kZ));
      if (test) break;
      uint32_t r = insn->type == M68K_BCHG ? v ^ m : insn->type == M68K_BCLR ? v & ~m : v | m;
      m68k_interp_ea_write(ea, osize, &w, r, true);
      break;
    }
    case M68K_TAS: {
      M68kExtCursor w = cur;
      const uint32_t v = m68k_interp_ea_read(ea, 0, &cur, true);
      set_nz(v, 0);
      m68k_interp_ea_write(ea, 0, &w, v | 0x80, true);
      break;
    }
    case M68K_LINK: {
      const int32_t disp = int16_t(insn->words[1]);
      const uint32_t saved = cpu.a[reg];  // LINK A7 stores A7 as it was before the push
      cpu.a[7] -= 4;
      m68k_write32(cpu.a[7], saved);
      // LINK A6 with displacement -8 and A7 at $1000 saves A6 at $0FFC, sets A6 to $0FFC and
      // leaves A7 at $0FF4, so locals lie below the frame pointer and UNLK can undo it from A6
      // alone.
      cpu.a[reg] = cpu.a[7];
      cpu.a[7] += static_cast<uint32_t>(disp);
      break;
    }
    case M68K_UNLK: {
      cpu.a[7] = cpu.a[reg];
      const uint32_t v = m68k_read32(cpu.a[7]);
      cpu.a[7] += 4;
      cpu.a[reg] = v;
      break;
    }
    case M68K_MOVE_USP:
      if (op & 8)
        cpu.a[reg] = cpu.usp;
      else
        cpu.usp = cpu.a[reg];
      break;
    case M68K_MOVE_SR:
      if (insn->from_sr) {
        m68k_interp_ea_write(ea, 1, &cur, cpu.sr, false);
      } else {
        cpu.sr = m68k_interp_ea_read(ea, 1, &cur, false) & kSrMask;
        // The new mask is in place by now, so a pending VBlank that it lets through is served
        // before the next instruction.
        interrupt_window_check(next_pc);
      }
      break;
    case M68K_MOVE_CCR:
      if (insn->from_sr) {
        m68k_interp_ea_write(ea, 1, &cur, cpu.sr & 0x1F, false);
      } else {
        const uint32_t v = m68k_interp_ea_read(ea, 1, &cur, false);
        cpu.sr = static_cast<uint16_t>((v & 0x1F) | (cpu.sr & 0xFF00));
      }
      break;
    case M68K_EXG: {
      const int rx = (op >> 9) & 7, ry = op & 7;
      uint32_t* x;
      uint32_t* y;
      switch ((op >> 3) & 0x1F) {
        // The opcode bits 7-3 tell the pairing: two data registers, two address registers, or by
        // default Dx with Ay.
        case 0x08:
          x = &cpu.d[rx];
          y = &cpu.d[ry];
          break;
        case 0x09:
          x = &cpu.a[rx];
          y = &cpu.a[ry];
          break;
        default:
          x = &cpu.d[rx];
          y = &cpu.a[ry];
          break;
      }
      const uint32_t t = *x;
      *x = *y;
      *y = t;
      break;
    }
    case M68K_ORI_CCR: cpu.sr = static_cast<uint16_t>(cpu.sr | (insn->imm & 0x1F)); break;
    // The added $A700 protects the system byte, so the AND can clear condition codes but not the
    // mode or interrupt mask.
    case M68K_ANDI_CCR: cpu.sr = static_cast<uint16_t>(cpu.sr & ((insn->imm & 0x1F) | 0xA700)); break;
    case M68K_EORI_CCR: cpu.sr = static_cast<uint16_t>(cpu.sr ^ (insn->imm & 0x1F)); break;
    // An OR can raise the interrupt mask but not lower it, so no window check is needed, unlike
    // the AND and EOR forms.
    case M68K_ORI_SR: cpu.sr = static_cast<uint16_t>((cpu.sr | insn->imm) & kSrMask); break;
    case M68K_ANDI_SR:
      cpu.sr = static_cast<uint16_t>((cpu.sr & insn->imm) & kSrMask);
      interrupt_window_check(next_pc);
      break;
    case M68K_EORI_SR:
      cpu.sr = static_cast<uint16_t>((cpu.sr ^ insn->imm) & kSrMask);
      interrupt_window_check(next_pc);
      break;
    default:
      // STOP, MOVEP, CHK, MOVEC, RESET, TRAPV, ILLEGAL/line A/line F and unrecognised words
      return refuse(insn);
  }
  *next_pc_out = next_pc;
  return INTERP_OK;
}

// ---- cycle model ----

int m68k_interp_ea_cycles(int ea, int size) { return m68k_ea_time(ea, size); }

// The charge depends on the instruction alone, not on how it ran: a conditional branch costs the
// same taken or not.
int m68k_interp_cycles(const M68kInsn* insn) {
  const bool l = insn->size == 2;
  const int e = m68k_interp_ea_cycles(insn->ea, insn->size);
  switch (insn->type) {
    case M68K_MOVEQ:
    case M68K_NOP:
    case M68K_STOP:
    case M68K_EXT:
    case M68K_SWAP:
    case M68K_TAS:
    case M68K_MOVE_USP:
    case M68K_TRAPV: return 4;
    case M68K_JSR: return e + 18;
    case M68K_BSR: return 18;
    case M68K_JMP:
    case M68K_CHK: return e + 10;
    case M68K_BRA:
    case M68K_BCC: return 10;
    case M68K_DBCC:
    case M68K_UNLK: return 12;
    case M68K_RTS:
    case M68K_LINK: return 16;
    case M68K_RTE:
    case M68K_RTR: return 20;
    case M68K_TRAP:
    case M68K_ILLEGAL: return 34;
    case M68K_MOVEA: return e + 4;
    case M68K_MOVEM: {
      // Each register in the mask adds 8 cycles as a long and 4 as a word: three longs cost the
      // operand time plus 36.
      const int n = __builtin_popcount(insn->words[1]);
      return l ? e + 8 * n + 12 : e + 4 * n + 8;
    }
    case M68K_LEA: return e ? e : 4;
    case M68K_PEA:
    case M68K_MOVE_CCR: return e + 12;
    case M68K_TST:
    case M68K_CLR:
    case M68K_NEG:
    case M68K_NEGX:
    case M68K_NOT: return l ? 6 : 4;
    case M68K_ORI:
    case M68K_ANDI:
    case M68K_SUBI:
    case M68K_ADDI:
    case M68K_EORI: return l ? 16 : 8;
    case M68K_CMPI: return l ? 14 : 8;
    case M68K_ADD:
    case M68K_SUB:
    case M68K_AND:
    case M68K_OR:
    case M68K_EOR:
    case M68K_CMP: return e + (l ? 6 : 4);
    case M68K_ADDA:
    case M68K_SUBA:
    case M68K_CMPA: return l ? e + 6 : e + 8;
    case M68K_ADDQ:
    case M68K_SUBQ:
    case M68K_ADDX:
    case M68K_SUBX: return l ? 8 : 4;
    case M68K_LSL:
    case M68K_LSR:
    case M68K_ASL:
    case M68K_ASR:
    case M68K_ROL:
    case M68K_ROR:
    case M68K_ROXL:
    case M68K_ROXR: {
      const uint16_t op = insn->words[0];
      if (op & 0x20) return l ? 16 : 14;
      // A count field of 0 encodes 8. A word shift by 3 costs 6 + 2 * 3 = 12 cycles, the long form
      // 14.
      const int k = ((op >> 9) & 7) ? ((op >> 9) & 7) : 8;
      return 6 + 2 * (k + (l ? 1 : 0));
    }
    case M68K_SCC:
    case M68K_ABCD:
    case M68K_SBCD:
    case M68K_NBCD:
    case M68K_MOVE_SR:
    case M68K_EXG:
    case M68K_BTST: return 6;
    case M68K_BCHG:
    case M68K_BCLR:
    case M68K_BSET: return 8;
    case M68K_MULS:
    case M68K_MULU: return 70;
    case M68K_DIVS: return 150;
    case M68K_DIVU: return 140;
    case M68K_MOVEP: return l ? 24 : 16;
    case M68K_RESET: return 132;
    // MOVE ends here, with source and destination times added to a base of 4; types not listed
    // above fall under the same formula.
    default: return m68k_interp_ea_cycles(insn->dst_ea, insn->size) + e + 4;
  }
}
