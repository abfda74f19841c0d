// Z80 core: the DD and FD prefixes on IX or IY, including the byte forms on the index halves and DD/FD CB.
// Opcodes without an index form run as the unprefixed instruction.
#include <array>

#include "sound/z80/z80_core_ops.h"

using namespace z80core;

namespace {

// T-states after DD/FD, prefix included (Zilog manual; byte forms on IXH/IXL as measured). Opcodes without an
// index form cost 4 plus their unprefixed count. DD CB / FD CB are charged by their own executor.
constexpr std::array<uint8_t, 256> cycles_index_build() {
  std::array<uint8_t, 256> t{};
  for (int op = 0; op < 256; ++op) t[op] = static_cast<uint8_t>(4 + kCyclesMain[op]);
  t[0x09] = t[0x19] = t[0x29] = t[0x39] = 15;  // ADD IX,rr
  t[0x21] = 14;                                // LD IX,nn
  t[0x22] = t[0x2A] = 20;                      // LD (nn),IX / LD IX,(nn)
  t[0x23] = t[0x2B] = 10;                      // INC IX / DEC IX
  t[0x24] = t[0x25] = t[0x2C] = t[0x2D] = 8;   // INC/DEC IXH, IXL
  t[0x26] = t[0x2E] = 11;                      // LD IXH,n / LD IXL,n
  t[0x34] = t[0x35] = 23;                      // INC/DEC (IX+d)
  t[0x36] = 19;                                // LD (IX+d),n
  for (int op = 0x40; op < 0xC0; ++op) {
    if (op == 0x76) continue;
    int src = op & 7, dst = (op >> 3) & 7;
    bool mem = src == 6 || (op < 0x80 && dst == 6);
    bool half = src == 4 || src == 5 || (op < 0x80 && (dst == 4 || dst == 5));
    if (mem)
      t[op] = 19;  // every (IX+d) form
    else if (half)
      t[op] = 8;  // LD/ALU with IXH, IXL
  }
  t[0xCB] = 0;
  t[0xE1] = 14;  // POP IX
  t[0xE3] = 23;  // EX (SP),IX
  t[0xE5] = 15;  // PUSH IX
  t[0xE9] = 8;   // JP (IX)
  t[0xF9] = 10;  // LD SP,IX
  return t;
}
constexpr std::array<uint8_t, 256> kCyclesIndex = cycles_index_build();
constexpr unsigned kIxCbBit = 20, kIxCb = 23;

// The register field with H and L meaning the index halves.
uint8_t half_get(Z80Cpu* c, uint16_t xy, int r) {
  if (r == 4) return u8(xy >> 8);
  if (r == 5) return u8(xy);
  return reg8(c, r);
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
      uint16_t addr = displaced(c, *xy);
      reg8(c, dst) = rd8(c, addr);
    } else if (dst == 6) {
      uint16_t addr = displaced(c, *xy);
      wr8(c, addr, reg8(c, src));
    } else if (src == 4 || src == 5 || dst == 4 || dst == 5) {
      half_set(c, xy, dst, half_get(c, *xy, src));
    } else {
      return false;
    }
    return true;
  }
  if (src == 6) {
    uint16_t addr = displaced(c, *xy);
    alu_op(c, dst, rd8(c, addr));
  } else if (src == 4 || src == 5) {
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
  c->cycles += kCyclesIndex[op];
  switch (op) {
    case 0x09:
    case 0x19:
    case 0x29:
    case 0x39: {
      uint16_t v = op == 0x29 ? *xy : get_rr_sp(c, op >> 4);
      c->memptr = u16(*xy + 1);
      *xy = alu_add16(c, *xy, v);
      return;
    }
    case 0x21: *xy = fetch16(c); return;
    case 0x22: wr16(c, fetch16(c), *xy); return;
    case 0x2A: *xy = rd16(c, fetch16(c)); return;
    case 0x23: *xy = u16(*xy + 1); return;
    case 0x2B: *xy = u16(*xy - 1); return;
    case 0x24:
    case 0x2C: {
      int r = op >> 3 & 7;
      half_set(c, xy, r, alu_inc(c, half_get(c, *xy, r)));
      return;
    }
    case 0x25:
    case 0x2D: {
      int r = op >> 3 & 7;
      half_set(c, xy, r, alu_dec(c, half_get(c, *xy, r)));
      return;
    }
    case 0x26:
    case 0x2E: half_set(c, xy, op >> 3 & 7, fetch8(c)); return;
    case 0x34: {
      uint16_t addr = displaced(c, *xy);
      wr8(c, addr, alu_inc(c, rd8(c, addr)));
      return;
    }
    case 0x35: {
      uint16_t addr = displaced(c, *xy);
      wr8(c, addr, alu_dec(c, rd8(c, addr)));
      return;
    }
    case 0x36: {
      uint16_t addr = displaced(c, *xy);
      wr8(c, addr, fetch8(c));
      return;
    }
    case 0xCB: exec_index_cb(c, *xy); return;
    case 0xE1: *xy = pop16(c); return;
    case 0xE5: push16(c, *xy); return;
    case 0xE3: {
      uint16_t v = rd16(c, c->sp);
      wr16(c, c->sp, *xy);
      *xy = v;
      c->memptr = v;
      return;
    }
    case 0xE9:
      c->pc = *xy;
      c->memptr = *xy;
      return;
    case 0xF9: c->sp = *xy; return;
    default:
      if (op >= 0x40 && op < 0xC0 && exec_index_rows(c, xy, op)) return;
      break;
  }
  // No index form: the plain instruction (its fetch is already counted in R, its cycles in the table).
  z80_exec_main(c, op);
}
