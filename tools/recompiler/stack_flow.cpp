// The stack-change analysis of one instruction: A7's change from the routine's entry, the address registers
// that hold a stack address and the longs on the stack that hold one (a frame pointer saved by MOVEM, a push or
// a copy), so that an UNLK, a MOVEA or a LEA that loads A7 from such a register keeps the change known.
//
// Taken as given: memory reached through a register that holds no known stack address is not the stack, and a
// called routine gives back the address registers as it found them (the frame-pointer convention).
#include "tools/recompiler/recompiler.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace recomp {

namespace {

constexpr int64_t kUnknown = StackState::kUnknown;

int mode_of(int ea) { return (ea >> 3) & 7; }
int64_t plus(int64_t v, int64_t d) { return v == kUnknown ? kUnknown : v + d; }
int bytes_of(int size) { return size == 2 ? 4 : size == 1 ? 2 : 1; }
// What an (An)+ or -(An) operand moves An by (A7 stays even).
int64_t step_of(int reg, int size) { return size <= 0 && reg != 7 ? 1 : size <= 0 ? 2 : bytes_of(size); }

// The address registers as the instruction's operands see them: A0-A7, A7 as the stack change.
struct Regs {
  int64_t a[8];
  std::map<int64_t, int64_t>* slots;

  // Where a memory operand lies: true when it may be on the stack, with *at its offset from the entry A7
  // (kUnknown: anywhere). Applies its own increment or decrement of the register.
  bool operand(int ea, uint16_t disp, int size, int64_t* at) {
    const int mode = mode_of(ea), r = ea & 7;
    *at = kUnknown;
    if (ea < 0 || mode < 2 || mode == 7) return false;
    const int64_t v = a[r];
    if (v == kUnknown && r != 7) return false;
    switch (mode) {
      case 2: *at = v; break;
      case 3:
        *at = v;
        a[r] = plus(v, step_of(r, size));
        break;
      case 4:
        a[r] = plus(v, -step_of(r, size));
        *at = a[r];
        break;
      case 5: *at = plus(v, int16_t(disp)); break;
      default: break;  // indexed: anywhere
    }
    return true;
  }
  // A write of bytes at an operand: the stack longs it covers are no longer known.
  void clobber(bool stack, int64_t at, int64_t bytes) {
    if (!stack) return;
    if (at == kUnknown) {
      slots->clear();
      return;
    }
    for (auto it = slots->begin(); it != slots->end();)
      it = it->first < at + bytes && it->first + 4 > at ? slots->erase(it) : std::next(it);
  }
  int64_t slot(bool stack, int64_t at) const {
    if (!stack || at == kUnknown) return kUnknown;
    auto it = slots->find(at);
    return it == slots->end() ? kUnknown : it->second;
  }
  void store(bool stack, int64_t at, int64_t value) {
    clobber(stack, at, 4);
    if (stack && at != kUnknown && value != kUnknown) (*slots)[at] = value;
  }
};

// Instructions whose main operand is only read.
bool reads_only(const M68kInsn& in) {
  switch (in.type) {
    case M68K_TST:
    case M68K_CMP:
    case M68K_CMPA:
    case M68K_CMPI:
    case M68K_BTST:
    case M68K_CHK:
    case M68K_MULU:
    case M68K_MULS:
    case M68K_DIVU:
    case M68K_DIVS: return true;
    case M68K_ADD:
    case M68K_SUB:
    case M68K_AND:
    case M68K_OR: return !(in.words[0] & 0x0100);  // <ea>,Dn
    case M68K_MOVE_SR: return !in.from_sr;
    default: return false;
  }
}

}  // namespace

bool StackState::meet(const StackState& o) {
  const StackState before = *this;
  if (delta != o.delta) delta = kUnknown;
  for (int i = 0; i < 7; ++i)
    if (areg[size_t(i)] != o.areg[size_t(i)]) areg[size_t(i)] = kUnknown;
  for (auto it = slots.begin(); it != slots.end();) {
    auto other = o.slots.find(it->first);
    it = other == o.slots.end() || other->second != it->second ? slots.erase(it) : std::next(it);
  }
  if (delta == kUnknown) slots.clear();
  return !(*this == before);
}

StackState stack_step(const M68kInsn& in, const StackState& st) {
  if (st.delta == kUnknown && st.slots.empty() &&
      std::all_of(st.areg.begin(), st.areg.end(), [](int64_t v) { return v == kUnknown; }))
    return st;
  StackState out = st;
  Regs r{};
  for (int i = 0; i < 7; ++i) r.a[i] = st.areg[size_t(i)];
  r.a[7] = st.delta;
  r.slots = &out.slots;
  const uint16_t op = in.words[0];
  const int last = in.word_count - 1;
  int64_t a7 = kUnknown;  // A7 loaded from a known stack address (an UNLK, MOVEA, LEA, EXG or MOVEM)
  bool a7_loaded = false;
  int64_t at = kUnknown;
  switch (in.type) {
    case M68K_MOVE: {
      // The destination's displacement follows the source's extension words.
      const int mode = mode_of(in.ea);
      const int src_words = mode == 7 ? m68k_ea_ext_count(7, in.ea & 7, in.size) : mode >= 5 ? 1 : 0;
      const bool from = r.operand(in.ea, in.words[1], in.size, &at);
      const int64_t value = in.size != 2 ? kUnknown : mode == 1 ? r.a[in.ea & 7] : r.slot(from, at);
      const bool to = r.operand(in.dst_ea, in.words[1 + src_words], in.size, &at);
      if (in.size == 2)
        r.store(to, at, value);
      else
        r.clobber(to, at, bytes_of(in.size));
      break;
    }
    case M68K_MOVEA: {
      const bool from = r.operand(in.ea, in.words[1], in.size, &at);
      const int64_t value = in.size != 2 ? kUnknown : mode_of(in.ea) == 1 ? r.a[in.ea & 7] : r.slot(from, at);
      if (in.reg == 7)
        a7 = value, a7_loaded = true;
      else
        r.a[in.reg] = value;
      break;
    }
    case M68K_LEA: {
      const int mode = mode_of(in.ea), base = in.ea & 7;
      const int64_t value = mode == 2 ? r.a[base] : mode == 5 ? plus(r.a[base], int16_t(in.words[1])) : kUnknown;
      if (in.reg == 7)
        a7 = value, a7_loaded = true;
      else
        r.a[in.reg] = value;
      break;
    }
    case M68K_ADDQ:
    case M68K_SUBQ:
      if (mode_of(in.ea) == 1 && (in.ea & 7) < 7) {
        r.a[in.ea & 7] = plus(r.a[in.ea & 7], in.type == M68K_ADDQ ? in.imm : -in.imm);
        break;
      }
      if (mode_of(in.ea) != 1) r.clobber(r.operand(in.ea, in.words[last], in.size, &at), at, bytes_of(in.size));
      break;
    case M68K_ADDA:
    case M68K_SUBA: {
      if (in.reg == 7) {
        r.operand(in.ea, in.words[last], in.size, &at);
        break;
      }
      int64_t v = kUnknown;
      if (in.ea == 7 * 8 + 4)
        v = in.size == 2 ? int32_t((uint32_t(in.words[1]) << 16) | in.words[2]) : int16_t(in.words[1]);
      r.operand(in.ea, in.words[last], in.size, &at);
      r.a[in.reg] = v == kUnknown ? kUnknown : plus(r.a[in.reg], in.type == M68K_ADDA ? v : -v);
      break;
    }
    case M68K_EXG: {
      const int mode = (op >> 3) & 0x1F, rx = (op >> 9) & 7, ry = op & 7;
      if (mode == 0x09) {
        std::swap(r.a[rx], r.a[ry]);
        if (rx == 7 || ry == 7) a7 = r.a[7], a7_loaded = true;
      } else if (mode == 0x11) {
        r.a[ry] = kUnknown;
        if (ry == 7) a7_loaded = true;
      }
      break;
    }
    case M68K_LINK: {
      if (in.reg == 7) break;
      const int64_t pushed = plus(st.delta, -4);
      r.store(st.delta != kUnknown, pushed, r.a[in.reg]);
      r.a[in.reg] = pushed;
      break;
    }
    case M68K_UNLK: {
      // A7 = the frame register, which then takes the long popped there.
      const int64_t fp = r.a[in.reg], popped = r.slot(fp != kUnknown, fp);
      a7 = in.reg == 7 ? popped : plus(fp, 4), a7_loaded = true;
      r.a[in.reg] = popped;
      break;
    }
    case M68K_MOVEM: {
      const uint16_t mask = in.words[1];
      const int n = __builtin_popcount(mask), unit = in.size == 2 ? 4 : 2;
      const int mode = mode_of(in.ea), base_reg = in.ea & 7;
      const bool load = op & 0x0400;
      int64_t base = kUnknown;
      bool stack = false;
      if (mode == 4) {
        stack = r.a[base_reg] != kUnknown || base_reg == 7;
        base = plus(r.a[base_reg], -int64_t(n) * unit);
        r.a[base_reg] = base;
      } else if (mode == 3) {
        stack = r.a[base_reg] != kUnknown || base_reg == 7;
        base = r.a[base_reg];
        r.a[base_reg] = plus(base, int64_t(n) * unit);
      } else {
        stack = r.operand(in.ea, in.words[last], in.size, &base);
      }
      // Registers by number (D0-D7, A0-A7) at ascending addresses; -(An) lists them in reverse bit order.
      int k = 0;
      if (!load) r.clobber(stack, base, int64_t(n) * unit);
      for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << (mode == 4 ? 15 - i : i)))) continue;
        const int64_t place = plus(base, int64_t(k++) * unit);
        if (i < 8) continue;
        const int an = i - 8;
        if (load) {
          const int64_t v = in.size == 2 ? r.slot(stack, place) : kUnknown;
          if (mode == 3 && an == base_reg) continue;  // the register takes the incremented address
          if (an == 7)
            a7 = v, a7_loaded = true;
          else
            r.a[an] = v;
        } else if (in.size == 2 && !(mode == 4 && an == base_reg)) {
          r.store(stack, place, an == 7 ? st.delta : st.areg[size_t(an)]);
        }
      }
      break;
    }
    case M68K_MOVE_USP:
      if (op & 8) {
        if ((op & 7) == 7)
          a7_loaded = true;
        else
          r.a[op & 7] = kUnknown;
      }
      break;
    case M68K_ADDX:
    case M68K_SUBX:
    case M68K_ABCD:
    case M68K_SBCD:
    case M68K_CMPM:
      if (in.mem_form || in.type == M68K_CMPM) {
        const int ry = in.ea & 7, rx = in.reg, m = in.type == M68K_CMPM ? 3 : 4;
        r.operand(m * 8 + ry, 0, in.size, &at);
        const bool to = r.operand(m * 8 + rx, 0, in.size, &at);
        if (in.type != M68K_CMPM) r.clobber(to, at, bytes_of(in.size));
      }
      break;
    case M68K_JSR:
    case M68K_BSR:
    case M68K_PEA:
    case M68K_JMP: break;  // no data access; a call's own push lies below A7
    default: {
      if (in.ea >= 0 && !(in.type >= M68K_LSL && in.type <= M68K_ROXR && !in.mem_shift)) {
        const bool stack = r.operand(in.ea, in.words[last], in.size, &at);
        if (!reads_only(in)) r.clobber(stack, at, bytes_of(in.size));
      }
      // Any other write of an address register leaves it unknown (the operand's own step is followed above).
      const bool steps = in.ea >= 0 && (mode_of(in.ea) == 3 || mode_of(in.ea) == 4);
      for (int n = 0; n < 7; ++n)
        if (insn_writes_areg(in, n) && !(steps && (in.ea & 7) == n)) r.a[n] = kUnknown;
      break;
    }
  }
  for (int i = 0; i < 7; ++i) out.areg[size_t(i)] = r.a[i];
  if (a7_loaded) {
    out.delta = a7;
  } else {
    int32_t d = 0;
    out.delta = st.delta != kUnknown && insn_stack_delta(in, &d) ? st.delta + d : kUnknown;
  }
  if (out.delta == kUnknown) {
    out.slots.clear();
  } else {
    // Longs below A7 are free for anything (an interrupt's own pushes).
    out.slots.erase(out.slots.begin(), out.slots.lower_bound(out.delta));
  }
  return out;
}

}  // namespace recomp
