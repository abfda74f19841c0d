// Z80 core: the CB group (rotates and shifts including SLL, BIT, RES, SET) on registers and (HL).
#include "sound/z80/z80_core_ops.h"

using namespace z80core;

namespace {
// T-states of the CB group: 8 on a register; with (HL) BIT 12, everything else 15.
constexpr unsigned kCbReg = 8, kCbBitHl = 12, kCbHl = 15;
}  // namespace

void z80_exec_cb(Z80Cpu* c) {
  uint8_t op = fetch8(c);
  r_inc(c);
  int r = op & 7, n = (op >> 3) & 7;
  if (r != 6) {
    c->cycles += kCbReg;
    uint8_t& v = reg8(c, r);
    switch (op >> 6) {
      case 0: v = alu_rot(c, n, v); break;
      case 1: alu_bit(c, n, v, v); break;
      case 2: v = u8(v & ~(1 << n)); break;
      default: v = u8(v | (1 << n)); break;
    }
    return;
  }
  uint16_t hl = get_hl(c);
  uint8_t v = rd8(c, hl);
  switch (op >> 6) {
    case 0:
      c->cycles += kCbHl;
      wr8(c, hl, alu_rot(c, n, v));
      break;
    case 1:
      c->cycles += kCbBitHl;
      alu_bit(c, n, v, u8(c->memptr >> 8));
      break;
    case 2:
      c->cycles += kCbHl;
      wr8(c, hl, u8(v & ~(1 << n)));
      break;
    default:
      c->cycles += kCbHl;
      wr8(c, hl, u8(v | (1 << n)));
      break;
  }
}
