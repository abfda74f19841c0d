// Z80 core: the DD and FD prefixes on IX or IY, including the byte forms on the index halves and DD/FD CB.
// Opcodes without an index form run as the unprefixed instruction.
#include "sound/z80_core_ops.h"

using namespace z80core;

namespace {

// T-states of the index forms, prefix included (Zilog manual; byte forms on IXH/IXL as measured).
constexpr unsigned kIxAdd16 = 15, kIxLdImm16 = 14, kIxLdMem16 = 20, kIxIncDec16 = 10;
constexpr unsigned kIxIncDecMem = 23, kIxLdMemImm = 19, kIxMem = 19;
constexpr unsigned kIxByte = 8, kIxByteImm = 11;
constexpr unsigned kIxPop = 14, kIxPush = 15, kIxExSp = 23, kIxJp = 8, kIxLdSp = 10;
constexpr unsigned kIxCbBit = 20, kIxCb = 23;

// The register field with H and L meaning the index halves.
uint8_t half_get(const Z80Cpu* c, uint16_t xy, int r) {
  if (r == 4) return u8(xy >> 8);
  if (r == 5) return u8(xy);
  return reg8(const_cast<Z80Cpu*>(c), r);
}
void half_set(Z80Cpu* c, uint16_t* xy, int r, uint8_t v) {
  if (r == 4)
    *xy = u16((*xy & 0x00FF) | v << 8);
  else if (r == 5)
    *xy = u16((*xy & 0xFF00) | v);
  else
    reg8(c, r) = v;
}

uint16_t displaced(Z80Cpu* c, uint16_t xy) {
  int8_t d = static_cast<int8_t>(fetch8(c));
  uint16_t addr = u16(xy + d);
  c->memptr = addr;
  return addr;
}

// DD CB d op / FD CB d op: the operand is always (IX+d); results also land in the named register.
void exec_index_cb(Z80Cpu* c, uint16_t xy) {
  uint16_t addr = displaced(c, xy);
  uint8_t op = fetch8(c);  // not an opcode fetch: R unchanged
  uint8_t v = rd8(c, addr);
  int n = (op >> 3) & 7, r = op & 7;
  uint8_t res;
  switch (op >> 6) {
    case 1:
      c->cycles += kIxCbBit;
      alu_bit(c, n, v, u8(addr >> 8));
      return;
    case 0: res = alu_rot(c, n, v); break;
    case 2: res = u8(v & ~(1 << n)); break;
    default: res = u8(v | (1 << n)); break;
  }
  c->cycles += kIxCb;
  wr8(c, addr, res);
  if (r != 6) reg8(c, r) = res;
}

// LD and ALU rows ($40-$BF): true when the opcode has an index form.
bool exec_index_rows(Z80Cpu* c, uint16_t* xy, uint8_t op) {
  int src = op & 7, dst = (op >> 3) & 7;
  if (op < 0x80) {
    if (op == 0x76) return false;
    if (src == 6) {
      c->cycles += kIxMem;
      uint16_t addr = displaced(c, *xy);
      reg8(c, dst) = rd8(c, addr);
    } else if (dst == 6) {
      c->cycles += kIxMem;
      uint16_t addr = displaced(c, *xy);
      wr8(c, addr, reg8(c, src));
    } else if (src == 4 || src == 5 || dst == 4 || dst == 5) {
      c->cycles += kIxByte;
      half_set(c, xy, dst, half_get(c, *xy, src));
    } else {
      return false;
    }
    return true;
  }
  if (src == 6) {
    c->cycles += kIxMem;
    uint16_t addr = displaced(c, *xy);
    alu_op(c, dst, rd8(c, addr));
  } else if (src == 4 || src == 5) {
    c->cycles += kIxByte;
    alu_op(c, dst, half_get(c, *xy, src));
  } else {
    return false;
  }
  return true;
}

}  // namespace

void z80_exec_index(Z80Cpu* c, uint16_t* xy) {
  uint8_t op = fetch8(c);
  r_inc(c);
  switch (op) {
    case 0x09: case 0x19: case 0x29: case 0x39: {
      c->cycles += kIxAdd16;
      uint16_t v = op == 0x29 ? *xy : get_rr_sp(c, op >> 4);
      c->memptr = u16(*xy + 1);
      *xy = alu_add16(c, *xy, v);
      return;
    }
    case 0x21: c->cycles += kIxLdImm16; *xy = fetch16(c); return;
    case 0x22: c->cycles += kIxLdMem16; wr16(c, fetch16(c), *xy); return;
    case 0x2A: c->cycles += kIxLdMem16; *xy = rd16(c, fetch16(c)); return;
    case 0x23: c->cycles += kIxIncDec16; *xy = u16(*xy + 1); return;
    case 0x2B: c->cycles += kIxIncDec16; *xy = u16(*xy - 1); return;
    case 0x24: case 0x2C: {
      c->cycles += kIxByte;
      int r = op >> 3 & 7;
      half_set(c, xy, r, alu_inc(c, half_get(c, *xy, r)));
      return;
    }
    case 0x25: case 0x2D: {
      c->cycles += kIxByte;
      int r = op >> 3 & 7;
      half_set(c, xy, r, alu_dec(c, half_get(c, *xy, r)));
      return;
    }
    case 0x26: case 0x2E: c->cycles += kIxByteImm; half_set(c, xy, op >> 3 & 7, fetch8(c)); return;
    case 0x34: {
      c->cycles += kIxIncDecMem;
      uint16_t addr = displaced(c, *xy);
      wr8(c, addr, alu_inc(c, rd8(c, addr)));
      return;
    }
    case 0x35: {
      c->cycles += kIxIncDecMem;
      uint16_t addr = displaced(c, *xy);
      wr8(c, addr, alu_dec(c, rd8(c, addr)));
      return;
    }
    case 0x36: {
      c->cycles += kIxLdMemImm;
      uint16_t addr = displaced(c, *xy);
      wr8(c, addr, fetch8(c));
      return;
    }
    case 0xCB: exec_index_cb(c, *xy); return;
    case 0xE1: c->cycles += kIxPop; *xy = pop16(c); return;
    case 0xE5: c->cycles += kIxPush; push16(c, *xy); return;
    case 0xE3: {
      c->cycles += kIxExSp;
      uint16_t v = rd16(c, c->sp);
      wr16(c, c->sp, *xy);
      *xy = v;
      c->memptr = v;
      return;
    }
    case 0xE9: c->cycles += kIxJp; c->pc = *xy; c->memptr = *xy; return;
    case 0xF9: c->cycles += kIxLdSp; c->sp = *xy; return;
    default:
      if (op >= 0x40 && op < 0xC0 && exec_index_rows(c, xy, op)) return;
      break;
  }
  // No index form: the plain instruction; the prefix fetch and the opcode fetch count two in R, not three.
  c->cycles += 4;
  z80_exec_opcode(c, op);
  r_dec(c);
}
