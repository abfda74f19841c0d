// Private to the Z80 core: flag tables, bus access, register access and the shared ALU helpers.
// F is kept bit-reversed (bit 0 S ... bit 7 C), so every helper builds flags in that order.
#pragma once
#include <array>
#include <cstdint>

#include "sound/z80/z80.h"

namespace z80core {

// Flag bits of the stored (reversed) F.
constexpr uint8_t kS = 0x01;
constexpr uint8_t kZ = 0x02;
constexpr uint8_t kY = 0x04;  // Z80 bit 5
constexpr uint8_t kH = 0x08;
constexpr uint8_t kX = 0x10;  // Z80 bit 3
constexpr uint8_t kPV = 0x20;
constexpr uint8_t kN = 0x40;
constexpr uint8_t kC = 0x80;

struct FlagTables {
  std::array<uint8_t, 256> rev;    // bit order reversal: Z80 F <-> stored F
  std::array<uint8_t, 256> xy;     // X and Y of a byte
  std::array<uint8_t, 256> szxy;   // S, Z, X, Y of a byte
  std::array<uint8_t, 256> szxyp;  // S, Z, X, Y and even parity of a byte
};

constexpr FlagTables flag_tables_build() {
  FlagTables t{};
  for (int v = 0; v < 256; ++v) {
    uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (v & (1 << bit)) r = static_cast<uint8_t>(r | (0x80 >> bit));
    t.rev[v] = r;
    uint8_t xy = static_cast<uint8_t>(((v & 0x08) ? kX : 0) | ((v & 0x20) ? kY : 0));
    t.xy[v] = xy;
    uint8_t sz = static_cast<uint8_t>(xy | ((v & 0x80) ? kS : 0) | (v == 0 ? kZ : 0));
    t.szxy[v] = sz;
    int ones = 0;
    for (int bit = 0; bit < 8; ++bit) ones += (v >> bit) & 1;
    t.szxyp[v] = static_cast<uint8_t>(sz | ((ones & 1) ? 0 : kPV));
  }
  return t;
}
inline constexpr FlagTables kFlags = flag_tables_build();

// T-states of the unprefixed opcodes (Zilog manual); conditional forms hold the not-taken count.
// The prefixes CB, DD, ED and FD cost 0 here: their executors charge the whole instruction.
inline constexpr std::array<uint8_t, 256> kCyclesMain = {
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    4, 10, 7,  6,  4,  4,  7,  4,  4,  11, 7,  6,  4,  4,  7, 4,   // 0x
    8, 10, 7,  6,  4,  4,  7,  4,  12, 11, 7,  6,  4,  4,  7, 4,   // 1x
    7, 10, 16, 6,  4,  4,  7,  4,  7,  11, 16, 6,  4,  4,  7, 4,   // 2x
    7, 10, 13, 6,  11, 11, 10, 4,  7,  11, 13, 6,  4,  4,  7, 4,   // 3x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 4x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 5x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 6x
    7, 7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7, 4,   // 7x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 8x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 9x
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // Ax
    4, 4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // Bx
    5, 10, 10, 10, 10, 11, 7,  11, 5,  10, 10, 0,  10, 17, 7, 11,  // Cx
    5, 10, 10, 11, 10, 11, 7,  11, 5,  4,  10, 11, 10, 0,  7, 11,  // Dx
    5, 10, 10, 19, 10, 11, 7,  11, 5,  4,  10, 4,  10, 0,  7, 11,  // Ex
    5, 10, 10, 4,  10, 11, 7,  11, 5,  6,  10, 4,  10, 0,  7, 11,  // Fx
};

inline uint8_t u8(unsigned v) { return static_cast<uint8_t>(v); }
inline uint16_t u16(unsigned v) { return static_cast<uint16_t>(v); }

// ---- bus ----
// Z80 RAM of the board while the run loop drives the bus's own handlers (null otherwise): its 8 KiB answer
// $0000-$3FFF exactly as the handlers would, without the call.
extern uint8_t* g_z80_board_ram;

inline uint8_t rd8(Z80Cpu* c, uint16_t a) {
  if (g_z80_board_ram && a < 0x4000) return g_z80_board_ram[a & 0x1FFF];
  return c->read(c->user, a);
}
inline void wr8(Z80Cpu* c, uint16_t a, uint8_t v) {
  if (g_z80_board_ram && a < 0x4000)
    g_z80_board_ram[a & 0x1FFF] = v;
  else
    c->write(c->user, a, v);
}
inline uint16_t rd16(Z80Cpu* c, uint16_t a) {
  uint8_t lo = rd8(c, a);
  return u16(lo | (rd8(c, u16(a + 1)) << 8));
}
inline void wr16(Z80Cpu* c, uint16_t a, uint16_t v) {
  wr8(c, a, u8(v));
  wr8(c, u16(a + 1), u8(v >> 8));
}
inline uint8_t fetch8(Z80Cpu* c) {
  uint8_t v = rd8(c, c->pc);
  c->pc = u16(c->pc + 1);
  return v;
}
inline uint16_t fetch16(Z80Cpu* c) {
  uint16_t v = rd16(c, c->pc);
  c->pc = u16(c->pc + 2);
  return v;
}
inline void push16(Z80Cpu* c, uint16_t v) {
  wr8(c, u16(c->sp - 1), u8(v >> 8));
  wr8(c, u16(c->sp - 2), u8(v));
  c->sp = u16(c->sp - 2);
}
inline uint16_t pop16(Z80Cpu* c) {
  uint16_t v = rd16(c, c->sp);
  c->sp = u16(c->sp + 2);
  return v;
}

// R counts opcode fetches in its low 7 bits; bit 7 only changes through LD R,A.
inline void r_inc(Z80Cpu* c) { c->r = u8((c->r & 0x80) | ((c->r + 1) & 0x7F)); }

// ---- registers ----
inline uint16_t get_bc(const Z80Cpu* c) { return u16(c->b << 8 | c->c); }
inline uint16_t get_de(const Z80Cpu* c) { return u16(c->d << 8 | c->e); }
inline uint16_t get_hl(const Z80Cpu* c) { return u16(c->h << 8 | c->l); }
inline void set_bc(Z80Cpu* c, uint16_t v) {
  c->b = u8(v >> 8);
  c->c = u8(v);
}
inline void set_de(Z80Cpu* c, uint16_t v) {
  c->d = u8(v >> 8);
  c->e = u8(v);
}
inline void set_hl(Z80Cpu* c, uint16_t v) {
  c->h = u8(v >> 8);
  c->l = u8(v);
}

// Register field of an opcode: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A (6 is the memory operand, never passed).
inline uint8_t& reg8(Z80Cpu* c, int r) {
  switch (r) {
    case 0: return c->b;
    case 1: return c->c;
    case 2: return c->d;
    case 3: return c->e;
    case 4: return c->h;
    case 5: return c->l;
    default: return c->a;
  }
}

// rr field of an opcode (bits 4-5) with SP as the fourth pair.
inline uint16_t get_rr_sp(const Z80Cpu* c, int p) {
  switch (p) {
    case 0: return get_bc(c);
    case 1: return get_de(c);
    case 2: return get_hl(c);
    default: return c->sp;
  }
}
inline void set_rr_sp(Z80Cpu* c, int p, uint16_t v) {
  switch (p) {
    case 0: set_bc(c, v); break;
    case 1: set_de(c, v); break;
    case 2: set_hl(c, v); break;
    default: c->sp = v; break;
  }
}

// Condition field cc: NZ Z NC C PO PE P M.
inline bool cond(const Z80Cpu* c, int cc) {
  switch (cc) {
    case 0: return !(c->f & kZ);
    case 1: return (c->f & kZ) != 0;
    case 2: return !(c->f & kC);
    case 3: return (c->f & kC) != 0;
    case 4: return !(c->f & kPV);
    case 5: return (c->f & kPV) != 0;
    case 6: return !(c->f & kS);
    default: return (c->f & kS) != 0;
  }
}

// ---- 8-bit arithmetic (into A) ----
inline void alu_add(Z80Cpu* c, uint8_t v, unsigned carry) {
  unsigned a = c->a, res = a + v + carry;
  c->f = u8(kFlags.szxy[res & 0xFF] | ((res >> 1) & kC) | (((a ^ v ^ res) & 0x10) >> 1) |
            ((((a ^ res) & (v ^ res)) & 0x80) >> 2));
  c->a = u8(res);
}
inline uint8_t alu_sub_flags(Z80Cpu* c, uint8_t v, unsigned carry) {
  unsigned a = c->a, res = a - v - carry;
  c->f = u8(kFlags.szxy[res & 0xFF] | ((res >> 1) & kC) | kN | (((a ^ v ^ res) & 0x10) >> 1) |
            ((((a ^ v) & (a ^ res)) & 0x80) >> 2));
  return u8(res);
}
inline void alu_sub(Z80Cpu* c, uint8_t v, unsigned carry) { c->a = alu_sub_flags(c, v, carry); }
// CP takes X and Y from the operand, not from the difference.
inline void alu_cp(Z80Cpu* c, uint8_t v) {
  alu_sub_flags(c, v, 0);
  c->f = u8((c->f & ~(kX | kY)) | kFlags.xy[v]);
}
inline void alu_and(Z80Cpu* c, uint8_t v) {
  c->a &= v;
  c->f = u8(kFlags.szxyp[c->a] | kH);
}
inline void alu_xor(Z80Cpu* c, uint8_t v) {
  c->a ^= v;
  c->f = kFlags.szxyp[c->a];
}
inline void alu_or(Z80Cpu* c, uint8_t v) {
  c->a |= v;
  c->f = kFlags.szxyp[c->a];
}

// ALU field (bits 3-5): ADD ADC SUB SBC AND XOR OR CP.
inline void alu_op(Z80Cpu* c, int op, uint8_t v) {
  switch (op) {
    case 0: alu_add(c, v, 0); break;
    case 1: alu_add(c, v, c->f >> 7); break;
    case 2: alu_sub(c, v, 0); break;
    case 3: alu_sub(c, v, c->f >> 7); break;
    case 4: alu_and(c, v); break;
    case 5: alu_xor(c, v); break;
    case 6: alu_or(c, v); break;
    default: alu_cp(c, v); break;
  }
}

inline uint8_t alu_inc(Z80Cpu* c, uint8_t v) {
  uint8_t r = u8(v + 1);
  c->f = u8((c->f & kC) | kFlags.szxy[r] | ((r & 0x0F) == 0 ? kH : 0) | (r == 0x80 ? kPV : 0));
  return r;
}
inline uint8_t alu_dec(Z80Cpu* c, uint8_t v) {
  uint8_t r = u8(v - 1);
  c->f = u8((c->f & kC) | kN | kFlags.szxy[r] | ((r & 0x0F) == 0x0F ? kH : 0) | (r == 0x7F ? kPV : 0));
  return r;
}

// ---- 16-bit arithmetic ----
// ADD keeps S, Z and P/V; H is the carry out of bit 11, X and Y come from the high byte.
inline uint16_t alu_add16(Z80Cpu* c, uint16_t x, uint16_t v) {
  unsigned res = unsigned(x) + v;
  c->f = u8((c->f & (kS | kZ | kPV)) | kFlags.xy[(res >> 8) & 0xFF] | (((x ^ v ^ res) >> 9) & kH) | ((res >> 9) & kC));
  return u16(res);
}
inline uint16_t alu_adc16(Z80Cpu* c, uint16_t x, uint16_t v) {
  unsigned res = unsigned(x) + v + (c->f >> 7);
  uint8_t hi = u8(res >> 8);
  c->f = u8((kFlags.szxy[hi] & ~kZ) | ((res & 0xFFFF) == 0 ? kZ : 0) | (((x ^ v ^ res) >> 9) & kH) | ((res >> 9) & kC) |
            ((((x ^ res) & (v ^ res)) & 0x8000) >> 10));
  return u16(res);
}
inline uint16_t alu_sbc16(Z80Cpu* c, uint16_t x, uint16_t v) {
  unsigned res = unsigned(x) - v - (c->f >> 7);
  uint8_t hi = u8(res >> 8);
  c->f = u8((kFlags.szxy[hi] & ~kZ) | ((res & 0xFFFF) == 0 ? kZ : 0) | (((x ^ v ^ res) >> 9) & kH) | ((res >> 9) & kC) |
            kN | ((((x ^ v) & (x ^ res)) & 0x8000) >> 10));
  return u16(res);
}

// ---- CB group ----
// Rotate/shift field (bits 3-5): RLC RRC RL RR SLA SRA SLL SRL; S, Z, P/V, X, Y from the result.
inline uint8_t alu_rot(Z80Cpu* c, int op, uint8_t v) {
  unsigned r, carry;
  switch (op) {
    case 0:
      carry = v >> 7;
      r = (v << 1) | carry;
      break;
    case 1:
      carry = v & 1;
      r = (v >> 1) | (carry << 7);
      break;
    case 2:
      carry = v >> 7;
      r = (v << 1) | (c->f >> 7);
      break;
    case 3:
      carry = v & 1;
      r = (v >> 1) | ((c->f >> 7) << 7);
      break;
    case 4:
      carry = v >> 7;
      r = v << 1;
      break;
    case 5:
      carry = v & 1;
      r = (v >> 1) | (v & 0x80);
      break;
    case 6:
      carry = v >> 7;
      r = (v << 1) | 1;
      break;
    default:
      carry = v & 1;
      r = v >> 1;
      break;
  }
  r &= 0xFF;
  c->f = u8(kFlags.szxyp[r] | (carry ? kC : 0));
  return u8(r);
}
// BIT n: X and Y from `xy_src` (the register, MEMPTR's high byte, or the high byte of IX+d).
inline void alu_bit(Z80Cpu* c, int n, uint8_t v, uint8_t xy_src) {
  uint8_t set = u8(v & (1 << n));
  c->f = u8((c->f & kC) | kH | kFlags.xy[xy_src] | (set ? 0 : (kZ | kPV)) | ((n == 7 && set) ? kS : 0));
}

}  // namespace z80core

// The unprefixed instruction after its fetch was counted in R and its kCyclesMain entry charged.
void z80_exec_main(Z80Cpu* cpu, uint8_t opcode);
// Prefix executors, each called with the prefix byte already counted in R.
void z80_exec_cb(Z80Cpu* cpu);
void z80_exec_ed(Z80Cpu* cpu);
void z80_exec_index(Z80Cpu* cpu, uint16_t* xy);
