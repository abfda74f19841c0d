// Z80 core: the instruction entry, the unprefixed instructions and interrupt acceptance.
#include <cstdio>
#include <utility>

#include "sound/z80/z80_core_ops.h"

using namespace z80core;

// Executes Z80 instructions on a Z80Cpu that holds all the processor state; memory and ports are
// reached through helpers and the handlers in that structure. z80_exec_opcode counts the fetch and
// the base cycles, then z80_exec_main decodes the byte, fetches operands by moving PC on, and
// passes prefixed opcodes to their own executors. z80_process_interrupts must follow each
// instruction, as the EI delay is counted there. z80_idle_batch is a shortcut for waiting loops
// that has to leave registers, cycles and clock as single steps would.
uint8_t* z80core::g_z80_board_ram;

namespace {

// Extra T-states of a taken conditional branch.
constexpr unsigned kTakenDjnz = 5, kTakenJr = 5, kTakenCall = 7, kTakenRet = 6;

// The displacement is fetched even when the jump is not taken, so PC always passes it. It counts
// from the next instruction: at 0x1000, a byte of 0xFE (-2) jumps back to 0x1000.
void jr_cond(Z80Cpu* c, bool take) {
  int8_t e = static_cast<int8_t>(fetch8(c));
  if (take) {
    c->pc = u16(c->pc + e);
    c->memptr = c->pc;
    c->cycles += kTakenJr;
  }
}

// The live f and the shadow f2 keep their flag bits in different orders, f2 in the order PUSH AF
// writes to memory, so both directions go through the rev table; a plain swap would scramble the
// flags.
void ex_af(Z80Cpu* c) {
  uint8_t a = c->a, f = c->f;
  c->a = c->a2;
  c->f = kFlags.rev[c->f2];
  c->a2 = a;
  c->f2 = kFlags.rev[f];
}

// Corrects A after a BCD addition or subtraction, picking each digit's fix from the A before
// correction. 0x15 + 0x27 leaves 0x3C, whose low digit is above 9, so adding 6 gives 0x42. 0x9A
// gets 0x66 and becomes 0x00 with carry. After 0x42 - 0x15 = 0x2D with half carry, taking off 6
// gives 0x27.
void daa(Z80Cpu* c) {
  uint8_t a = c->a;
  bool carry = (c->f & kC) != 0, half = (c->f & kH) != 0, sub = (c->f & kN) != 0;
  uint8_t fix = 0;
  if ((a & 0x0F) > 9 || half) fix |= 0x06;
  if (a > 0x99 || carry) fix |= 0x60;
  uint8_t res = sub ? u8(a - fix) : u8(a + fix);
  bool h = sub ? (half && (a & 0x0F) < 6) : ((a & 0x0F) > 9);
  // A carry already set stays set, so multi-byte BCD sums can chain it.
  c->f = u8(kFlags.szxyp[res] | (sub ? kN : 0) | ((carry || a > 0x99) ? kC : 0) | (h ? kH : 0));
  c->a = res;
}

}  // namespace

// PC must already be past op. Conditional instructions add their extra cycles on top of the base
// count when taken.
void z80_exec_opcode(Z80Cpu* c, uint8_t op) {
  r_inc(c);
  c->cycles += kCyclesMain[op];
  z80_exec_main(c, op);
}

// The unprefixed instructions, without their fetch count and base cycles (the index executor reuses them).
void z80_exec_main(Z80Cpu* c, uint8_t op) {
  switch (op) {
    case 0x00:
      break;  // NOP (also the halted step)

    // LD rr,nn
    case 0x01:
    case 0x11:
    case 0x21:
    // Bits 4 and 5 select BC, DE, HL or SP: 0x21 >> 4 is 2, HL, and 0x31 >> 4 is 3, SP. The shift
    // also drops bit 3, so 0x3B selects SP too.
    case 0x31: set_rr_sp(c, op >> 4, fetch16(c)); break;
    // INC rr / DEC rr
    case 0x03:
    case 0x13:
    case 0x23:
    // The 16-bit steps wrap at 0xFFFF and leave the flags alone, unlike the 8-bit INC and DEC.
    case 0x33: set_rr_sp(c, op >> 4, u16(get_rr_sp(c, op >> 4) + 1)); break;
    case 0x0B:
    case 0x1B:
    case 0x2B:
    case 0x3B: set_rr_sp(c, op >> 4, u16(get_rr_sp(c, op >> 4) - 1)); break;
    // ADD HL,rr
    case 0x09:
    case 0x19:
    case 0x29:
    case 0x39: {
      uint16_t hl = get_hl(c);
      // MEMPTR takes HL + 1 from before the addition, so it is set ahead of the write to HL.
      c->memptr = u16(hl + 1);
      set_hl(c, alu_add16(c, hl, get_rr_sp(c, op >> 4)));
      break;
    }

    case 0x02:
      wr8(c, get_bc(c), c->a);
      // For stores of A, MEMPTR gets A as its high byte and only the low address byte plus one,
      // without carry: C = 0xFF gives a low byte of 0x00. The loads from (BC) and (DE) use the
      // full 16-bit address plus one.
      c->memptr = u16(c->a << 8 | u8(c->c + 1));
      break;
    case 0x12:
      wr8(c, get_de(c), c->a);
      c->memptr = u16(c->a << 8 | u8(c->e + 1));
      break;
    case 0x0A:
      c->a = rd8(c, get_bc(c));
      c->memptr = u16(get_bc(c) + 1);
      break;
    case 0x1A:
      c->a = rd8(c, get_de(c));
      c->memptr = u16(get_de(c) + 1);
      break;
    case 0x22: {
      uint16_t nn = fetch16(c);
      wr16(c, nn, get_hl(c));
      c->memptr = u16(nn + 1);
      break;
    }
    case 0x2A: {
      uint16_t nn = fetch16(c);
      set_hl(c, rd16(c, nn));
      c->memptr = u16(nn + 1);
      break;
    }
    case 0x32: {
      uint16_t nn = fetch16(c);
      wr8(c, nn, c->a);
      c->memptr = u16(c->a << 8 | u8(nn + 1));
      break;
    }
    case 0x3A: {
      uint16_t nn = fetch16(c);
      c->a = rd8(c, nn);
      c->memptr = u16(nn + 1);
      break;
    }

    // INC r / DEC r / LD r,n
    case 0x04:
    case 0x0C:
    case 0x14:
    case 0x1C:
    case 0x24:
    case 0x2C:
    case 0x3C: {
      // Bits 3 to 5 name the register: 0x04 gives 0 for B, 0x3C gives 7 for A. Code 6 means (HL)
      // and has its own cases below because it needs a memory read and write.
      uint8_t& r = reg8(c, op >> 3);
      r = alu_inc(c, r);
      break;
    }
    case 0x05:
    case 0x0D:
    case 0x15:
    case 0x1D:
    case 0x25:
    case 0x2D:
    case 0x3D: {
      uint8_t& r = reg8(c, op >> 3);
      r = alu_dec(c, r);
      break;
    }
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
    case 0x26:
    case 0x2E:
    case 0x3E: reg8(c, op >> 3) = fetch8(c); break;
    case 0x34: {
      uint16_t hl = get_hl(c);
      wr8(c, hl, alu_inc(c, rd8(c, hl)));
      break;
    }
    case 0x35: {
      uint16_t hl = get_hl(c);
      wr8(c, hl, alu_dec(c, rd8(c, hl)));
      break;
    }
    case 0x36: {
      uint8_t n = fetch8(c);
      wr8(c, get_hl(c), n);
      break;
    }

    // Accumulator rotates: S, Z, P/V kept; X and Y from the new A.
    case 0x07: {
      uint8_t a = c->a;
      c->a = u8(a << 1 | a >> 7);
      c->f = u8((c->f & (kS | kZ | kPV)) | kFlags.xy[c->a] | ((a & 0x80) ? kC : 0));
      break;
    }
    case 0x0F: {
      uint8_t a = c->a;
      c->a = u8(a >> 1 | a << 7);
      c->f = u8((c->f & (kS | kZ | kPV)) | kFlags.xy[c->a] | ((a & 1) ? kC : 0));
      break;
    }
    case 0x17: {
      uint8_t a = c->a;
      // Carry is bit 7 of the internal f, so shifting it down by 7 yields the bit that enters A at
      // the bottom. RRA below needs it at the top and shifts it back up.
      c->a = u8(a << 1 | (c->f >> 7));
      c->f = u8((c->f & (kS | kZ | kPV)) | kFlags.xy[c->a] | ((a & 0x80) ? kC : 0));
      break;
    }
    case 0x1F: {
      uint8_t a = c->a;
      c->a = u8(a >> 1 | ((c->f >> 7) << 7));
      c->f = u8((c->f & (kS | kZ | kPV)) | kFlags.xy[c->a] | ((a & 1) ? kC : 0));
      break;
    }

    case 0x08: ex_af(c); break;
    case 0x10: {  // DJNZ
      // B is decremented without touching flags and tested afterwards, so starting with B = 0
      // wraps to 255 and loops 256 times.
      c->b = u8(c->b - 1);
      int8_t e = static_cast<int8_t>(fetch8(c));
      if (c->b) {
        c->pc = u16(c->pc + e);
        c->memptr = c->pc;
        c->cycles += kTakenDjnz;
      }
      break;
    }
    case 0x18: {  // JR e leaves MEMPTR alone
      int8_t e = static_cast<int8_t>(fetch8(c));
      c->pc = u16(c->pc + e);
      break;
    }
    case 0x20: jr_cond(c, !(c->f & kZ)); break;
    case 0x28: jr_cond(c, (c->f & kZ) != 0); break;
    case 0x30: jr_cond(c, !(c->f & kC)); break;
    case 0x38: jr_cond(c, (c->f & kC) != 0); break;

    case 0x27: daa(c); break;
    case 0x2F:
      c->a = u8(~c->a);
      c->f = u8((c->f & (kS | kZ | kPV | kC)) | kH | kN | kFlags.xy[c->a]);
      break;
    case 0x37: c->f = u8((c->f & (kS | kZ | kPV)) | kC | kFlags.xy[c->a]); break;
    // H receives the old carry while C is inverted, so exactly one of the two is set afterwards.
    case 0x3F: c->f = u8((c->f & (kS | kZ | kPV)) | ((c->f & kC) ? kH : kC) | kFlags.xy[c->a]); break;

    // PC is already past the HALT and stays there; z80_process_interrupts clears the flag, so the
    // return address it pushes is that of the following instruction.
    case 0x76: c->flags |= kZ80Halted; break;

    // LD r,r' / LD r,(HL) / LD (HL),r
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x44:
    case 0x45:
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
    case 0x4C:
    case 0x4D:
    case 0x4F:
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
    case 0x57:
    case 0x58:
    case 0x59:
    case 0x5A:
    case 0x5B:
    case 0x5C:
    case 0x5D:
    case 0x5F:
    case 0x60:
    case 0x61:
    case 0x62:
    case 0x63:
    case 0x64:
    case 0x65:
    case 0x67:
    case 0x68:
    case 0x69:
    case 0x6A:
    case 0x6B:
    case 0x6C:
    case 0x6D:
    case 0x6F:
    case 0x78:
    case 0x79:
    case 0x7A:
    case 0x7B:
    case 0x7C:
    case 0x7D:
    // Destination in bits 3 to 5, source in bits 0 to 2: 0x78 is 7 and 0, LD A,B. 0x76, which
    // would be LD (HL),(HL), is HALT above.
    case 0x7F: reg8(c, (op >> 3) & 7) = reg8(c, op & 7); break;
    case 0x46:
    case 0x4E:
    case 0x56:
    case 0x5E:
    case 0x66:
    case 0x6E:
    case 0x7E: reg8(c, (op >> 3) & 7) = rd8(c, get_hl(c)); break;
    case 0x70:
    case 0x71:
    case 0x72:
    case 0x73:
    case 0x74:
    case 0x75:
    case 0x77: wr8(c, get_hl(c), reg8(c, op & 7)); break;

    // ALU A,r / A,(HL) / A,n
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0x8F:
    case 0x90:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x97:
    case 0x98:
    case 0x99:
    case 0x9A:
    case 0x9B:
    case 0x9C:
    case 0x9D:
    case 0x9F:
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3:
    case 0xA4:
    case 0xA5:
    case 0xA7:
    case 0xA8:
    case 0xA9:
    case 0xAA:
    case 0xAB:
    case 0xAC:
    case 0xAD:
    case 0xAF:
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xB7:
    case 0xB8:
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBC:
    case 0xBD:
    // Bits 3 to 5 choose the operation in the Z80's order ADD, ADC, SUB, SBC, AND, XOR, OR, CP:
    // 0x90 gives 2, SUB, and 0xB8 gives 7, CP. The memory and immediate forms share the same
    // field.
    case 0xBF: alu_op(c, (op >> 3) & 7, reg8(c, op & 7)); break;
    case 0x86:
    case 0x8E:
    case 0x96:
    case 0x9E:
    case 0xA6:
    case 0xAE:
    case 0xB6:
    case 0xBE: alu_op(c, (op >> 3) & 7, rd8(c, get_hl(c))); break;
    case 0xC6:
    case 0xCE:
    case 0xD6:
    case 0xDE:
    case 0xE6:
    case 0xEE:
    case 0xF6:
    case 0xFE: alu_op(c, (op >> 3) & 7, fetch8(c)); break;

    // RET cc / RET
    case 0xC0:
    case 0xC8:
    case 0xD0:
    case 0xD8:
    case 0xE0:
    case 0xE8:
    case 0xF0:
    case 0xF8:
      // Bits 3 to 5 are the condition code: 0xC0 gives 0, NZ, and 0xC8 gives 1, Z. When it fails
      // the stack is not read and SP stays.
      if (cond(c, (op >> 3) & 7)) {
        c->pc = pop16(c);
        c->memptr = c->pc;
        c->cycles += kTakenRet;
      }
      break;
    case 0xC9:
      c->pc = pop16(c);
      c->memptr = c->pc;
      break;

    // POP / PUSH (AF goes through memory in the Z80's flag order)
    case 0xC1: set_bc(c, pop16(c)); break;
    case 0xD1: set_de(c, pop16(c)); break;
    case 0xE1: set_hl(c, pop16(c)); break;
    case 0xF1: {
      uint16_t v = pop16(c);
      c->a = u8(v >> 8);
      // The byte on the stack is in the Z80's order and must be turned into the internal one
      // before any instruction tests it.
      c->f = kFlags.rev[v & 0xFF];
      break;
    }
    case 0xC5: push16(c, get_bc(c)); break;
    case 0xD5: push16(c, get_de(c)); break;
    case 0xE5: push16(c, get_hl(c)); break;
    case 0xF5: push16(c, u16(c->a << 8 | kFlags.rev[c->f])); break;

    // JP cc,nn / JP nn: MEMPTR takes nn either way
    case 0xC2:
    case 0xCA:
    case 0xD2:
    case 0xDA:
    case 0xE2:
    case 0xEA:
    case 0xF2:
    case 0xFA: {
      uint16_t nn = fetch16(c);
      c->memptr = nn;
      if (cond(c, (op >> 3) & 7)) c->pc = nn;
      break;
    }
    case 0xC3:
      c->pc = fetch16(c);
      c->memptr = c->pc;
      break;

    // CALL cc,nn / CALL nn
    case 0xC4:
    case 0xCC:
    case 0xD4:
    case 0xDC:
    case 0xE4:
    case 0xEC:
    case 0xF4:
    case 0xFC: {
      // The operand is fetched before the push, so the PC saved is the return address: a CALL at
      // 0x0100 pushes 0x0103. MEMPTR takes nn even when the call is not taken.
      uint16_t nn = fetch16(c);
      c->memptr = nn;
      if (cond(c, (op >> 3) & 7)) {
        push16(c, c->pc);
        c->pc = nn;
        c->cycles += kTakenCall;
      }
      break;
    }
    case 0xCD: {
      uint16_t nn = fetch16(c);
      c->memptr = nn;
      push16(c, c->pc);
      c->pc = nn;
      break;
    }

    // RST p
    case 0xC7:
    case 0xCF:
    case 0xD7:
    case 0xDF:
    case 0xE7:
    case 0xEF:
    case 0xF7:
    case 0xFF:
      push16(c, c->pc);
      // The target is encoded in the opcode itself: 0xC7 goes to 0x00, 0xFF to 0x38.
      c->pc = op & 0x38;
      c->memptr = c->pc;
      break;

    case 0xD3: {  // OUT (n),A
      uint8_t n = fetch8(c);
      c->port_out(c, n, c->a);
      c->memptr = u16((c->a << 8) | (n + 1));
      break;
    }
    case 0xDB: {  // IN A,(n): MEMPTR from the old A and the byte read
      uint8_t n = fetch8(c);
      uint8_t old_a = c->a;
      c->a = c->port_in(c, n);
      c->memptr = u16((old_a << 8) | (c->a + 1));
      break;
    }

    // AF is not part of EXX; it has its own exchange, opcode 0x08.
    case 0xD9:  // EXX
      std::swap(c->b, c->b2);
      std::swap(c->c, c->c2);
      std::swap(c->d, c->d2);
      std::swap(c->e, c->e2);
      std::swap(c->h, c->h2);
      std::swap(c->l, c->l2);
      break;
    case 0xE3: {  // EX (SP),HL
      // The stack word is read before HL overwrites it; SP itself does not move.
      uint16_t v = rd16(c, c->sp);
      wr16(c, c->sp, get_hl(c));
      set_hl(c, v);
      c->memptr = v;
      break;
    }
    // Despite the usual notation JP (HL), no memory is read: PC takes HL itself.
    case 0xE9: c->pc = get_hl(c); break;
    case 0xEB: {
      uint8_t t;
      t = c->d;
      c->d = c->h;
      c->h = t;
      t = c->e;
      c->e = c->l;
      c->l = t;
      break;
    }
    case 0xF3: c->flags &= u8(~(kZ80Iff1 | kZ80Iff2)); break;
    // Interrupts are not enabled here. The z80_process_interrupts call after EI counts this down,
    // sets both enable flags and returns without accepting, so one more instruction, typically
    // RET, runs before an interrupt can be taken.
    case 0xFB: c->ei_delay = 1; break;
    case 0xF9: c->sp = get_hl(c); break;

    case 0xCB: z80_exec_cb(c); break;
    case 0xED: z80_exec_ed(c); break;
    // One executor serves both prefixes; the pointer tells it which index register stands in for
    // HL.
    case 0xDD: z80_exec_index(c, &c->ix); break;
    case 0xFD: z80_exec_index(c, &c->iy); break;
  }
}

uint32_t z80_idle_batch(Z80Cpu* c, uint32_t pos, uint32_t target) {
  // Interrupt acceptance between passes: only when none can happen is a pass the same as the next.
  if (c->ei_delay || (c->flags & kZ80NmiPending) ||
      (c->flags & (kZ80Iff1 | kZ80IrqPending)) == (kZ80Iff1 | kZ80IrqPending) || pos >= target)
    return pos;
  uint32_t step, passes;
  if (c->flags & kZ80Halted) {
    step = kCyclesMain[0x00];
    // Rounds up, because a pass that starts below target runs to its end: from 100 to 110 with a
    // step of 4 there are 3 passes, starting at 100, 104 and 108 and ending at 112.
    passes = (target - pos + step - 1) / step;
  } else {
    // The bytes 0x10 0xFE are DJNZ with displacement -2, a jump to itself. With B = 1 the pass
    // would fall through, and B = 0 is left to single steps.
    if (c->b < 2 || rd8(c, c->pc) != 0x10 || rd8(c, u16(c->pc + 1)) != 0xFE) return pos;
    step = kCyclesMain[0x10] + kTakenDjnz;
    passes = (target - pos + step - 1) / step;
    if (passes > c->b - 1u) passes = c->b - 1u;  // the last pass falls through: one at a time
    // The cap above leaves B at 1 or more, so PC stays on the DJNZ and the normal path performs
    // the exit.
    c->b = u8(c->b - passes);
    c->memptr = c->pc;
  }
  // Each pass counts one opcode fetch in the low seven bits of R, and bit 7 never changes: 0xFE
  // after 3 passes becomes 0x81.
  c->r = u8((c->r & 0x80) | ((c->r + passes) & 0x7F));
  c->cycles += passes * step;
  // Publishes the start of the last pass, not its end, as single steps would have left it. At
  // least one pass has run by now, so the subtraction cannot wrap.
  g_frame_clock.z80_line_master = (pos + (passes - 1) * step) * 15;
  return pos + passes * step;
}

// Checks in order of priority: a pending EI delay blocks everything for this call, then the NMI,
// then the maskable interrupt. At most one is accepted per call.
void z80_process_interrupts(Z80Cpu* c) {
  if (c->ei_delay) {
    if (--c->ei_delay == 0) c->flags |= kZ80Iff1 | kZ80Iff2;
    return;
  }
  if (c->flags & kZ80NmiPending) {
    // IFF2 is left alone so that it still holds the enable state from before the NMI, which RETN
    // restores from. Clearing the halted flag lets execution go on after the HALT.
    c->flags &= u8(~(kZ80NmiPending | kZ80Iff1 | kZ80Halted));
    r_inc(c);
    c->cycles += 11;
    push16(c, c->pc);
    c->pc = c->memptr = 0x0066;
    return;
  }
  if ((c->flags & (kZ80Iff1 | kZ80IrqPending)) != (kZ80Iff1 | kZ80IrqPending)) return;
  // Acceptance consumes the request and disables further interrupts, so the handler is not entered
  // again until it executes EI and a new request is raised.
  c->flags &= u8(~(kZ80Iff1 | kZ80Iff2 | kZ80Halted | kZ80IrqPending));
  r_inc(c);
  switch (c->im) {
    case 0:
      // The device's byte runs as an instruction; $FF is RST $38.
      c->cycles += 11;
      z80_exec_opcode(c, c->int_data);
      break;
    case 1:
      c->cycles += 13;
      push16(c, c->pc);
      c->pc = c->memptr = 0x0038;
      break;
    case 2: {
      c->cycles += 19;
      uint16_t vec = rd16(c, u16(c->i << 8 | c->int_data));
      push16(c, c->pc);
      c->pc = c->memptr = vec;
      break;
    }
    // By now the request has been cleared and interrupts disabled, so execution continues at the
    // same PC with only the message to show for it.
    default: std::fprintf(stderr, "unsupported interrupt mode %d\n", c->im); break;
  }
}
