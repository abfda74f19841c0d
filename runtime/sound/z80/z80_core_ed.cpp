// Z80 core: the ED group (16-bit arithmetic and loads, I/O, interrupt control, RLD/RRD, block instructions).
#include <array>
#include <cstdio>

#include "sound/z80/z80_core_ops.h"

using namespace z80core;

namespace {

// T-states of the ED group (Zilog manual); a repeating block instruction adds kBlockRepeat.
// Codes without an operation cost 8.
constexpr std::array<uint8_t, 256> cycles_ed_build() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 8;
  for (int row = 0x40; row < 0x80; row += 8) {
    t[row + 0] = 12;  // IN r,(C)
    t[row + 1] = 12;  // OUT (C),r
    t[row + 2] = 15;  // SBC/ADC HL,rr
    t[row + 3] = 20;  // LD (nn),rr / LD rr,(nn)
    t[row + 4] = 8;   // NEG
    t[row + 5] = 14;  // RETN / RETI
    t[row + 6] = 8;   // IM
  }
  t[0x47] = t[0x4F] = t[0x57] = t[0x5F] = 9;  // LD I,A / LD R,A / LD A,I / LD A,R
  t[0x67] = t[0x6F] = 18;                     // RRD / RLD
  for (int op = 0xA0; op < 0xC0; ++op)
    if ((op & 7) < 4) t[op] = 16;  // LDx, CPx, INx, OUTx
  return t;
}
constexpr std::array<uint8_t, 256> kCyclesEd = cycles_ed_build();
constexpr unsigned kBlockRepeat = 5;

bool ed_is_block(uint8_t op) { return op >= 0xA0 && op < 0xC0 && (op & 7) < 4; }

void unknown_ed(uint8_t op) { std::fprintf(stderr, "unknown ED opcode: %02X\n", op); }

// Block loads: X from bit 3 and Y from bit 1 of A + the byte moved.
void ldi_ldd(Z80Cpu* c, int step) {
  uint16_t hl = get_hl(c), de = get_de(c), bc = u16(get_bc(c) - 1);
  uint8_t v = rd8(c, hl);
  wr8(c, de, v);
  set_hl(c, u16(hl + step));
  set_de(c, u16(de + step));
  set_bc(c, bc);
  uint8_t n = u8(c->a + v);
  c->f = u8((c->f & (kS | kZ | kC)) | ((n & 0x08) ? kX : 0) | ((n & 0x02) ? kY : 0) | (bc ? kPV : 0));
}

// Block compares: returns true when A matched the byte.
bool cpi_cpd(Z80Cpu* c, int step) {
  uint16_t hl = get_hl(c), bc = u16(get_bc(c) - 1);
  uint8_t v = rd8(c, hl);
  uint8_t res = u8(c->a - v);
  bool half = ((c->a ^ v ^ res) & 0x10) != 0;
  uint8_t n = u8(res - (half ? 1 : 0));
  set_hl(c, u16(hl + step));
  set_bc(c, bc);
  c->f = u8((c->f & kC) | kN | (kFlags.szxy[res] & (kS | kZ)) | (half ? kH : 0) | (bc ? kPV : 0) |
            ((n & 0x08) ? kX : 0) | ((n & 0x02) ? kY : 0));
  return res == 0;
}

// Block I/O: the port handler runs before B is decremented; Z when B reaches 0, N set, the rest kept.
void block_io_flags(Z80Cpu* c) { c->f = u8((c->f & ~(kZ | kN)) | (c->b == 0 ? kZ : 0) | kN); }

void ini_ind(Z80Cpu* c, int step) {
  uint8_t v = c->port_in(c, c->c);
  uint16_t hl = get_hl(c);
  wr8(c, hl, v);
  set_hl(c, u16(hl + step));
  c->b = u8(c->b - 1);
  c->memptr = u16(get_bc(c) + (step > 0 ? 1 : -2));
  block_io_flags(c);
}

void outi_outd(Z80Cpu* c, int step) {
  uint16_t hl = get_hl(c);
  uint8_t v = rd8(c, hl);
  c->port_out(c, c->c, v);
  set_hl(c, u16(hl + step));
  c->b = u8(c->b - 1);
  c->memptr = u16(get_bc(c) + (step > 0 ? 1 : -2));
  block_io_flags(c);
}

// Repeat: step back onto the ED byte and charge the extra T-states.
void block_repeat(Z80Cpu* c) {
  c->pc = u16(c->pc - 2);
  c->cycles += kBlockRepeat;
}

void exec_block(Z80Cpu* c, uint8_t op) {
  switch (op) {
    case 0xA0: ldi_ldd(c, 1); break;
    case 0xA8: ldi_ldd(c, -1); break;
    case 0xB0:
    case 0xB8:
      ldi_ldd(c, op == 0xB0 ? 1 : -1);
      if (c->f & kPV) {
        block_repeat(c);
        c->memptr = u16(c->pc + 1);
      }
      break;
    case 0xA1:
      cpi_cpd(c, 1);
      c->memptr = u16(c->memptr + 1);
      break;
    case 0xA9:
      cpi_cpd(c, -1);
      c->memptr = u16(c->memptr - 1);
      break;
    case 0xB1:
      if (!cpi_cpd(c, 1) && (c->f & kPV)) {
        block_repeat(c);
        c->memptr = u16(c->pc + 1);
      } else {
        c->memptr = u16(c->memptr + 2);
      }
      break;
    case 0xB9:
      if (!cpi_cpd(c, -1) && (c->f & kPV)) {
        block_repeat(c);
        c->memptr = u16(c->memptr - 1);
      }
      break;
    case 0xA2: ini_ind(c, 1); break;
    case 0xAA: ini_ind(c, -1); break;
    case 0xB2:
    case 0xBA:
      ini_ind(c, op == 0xB2 ? 1 : -1);
      if (c->b) block_repeat(c);
      break;
    case 0xA3: outi_outd(c, 1); break;
    case 0xAB: outi_outd(c, -1); break;
    case 0xB3:
    case 0xBB:
      outi_outd(c, op == 0xB3 ? 1 : -1);
      if (c->b) block_repeat(c);
      break;
  }
}

}  // namespace

void z80_exec_ed(Z80Cpu* c) {
  uint8_t op = fetch8(c);
  r_inc(c);
  c->cycles += kCyclesEd[op];
  if (op < 0x40 || op >= 0x80) {
    if (ed_is_block(op))
      exec_block(c, op);
    else
      unknown_ed(op);
    return;
  }
  int y = (op >> 3) & 7, p = (op >> 4) & 3;
  switch (op & 7) {
    case 0: {  // IN r,(C); ED 70 sets the flags only
      uint8_t v = c->port_in(c, c->c);
      c->f = u8((c->f & (kC | kX | kY)) | (kFlags.szxyp[v] & (kS | kZ | kPV)));
      if (y == 7) c->memptr = u16(get_bc(c) + 1);
      if (y != 6) reg8(c, y) = v;
      break;
    }
    case 1:  // OUT (C),r; ED 71 writes 0
      c->port_out(c, c->c, y == 6 ? 0 : reg8(c, y));
      if (y == 7) c->memptr = u16(get_bc(c) + 1);
      break;
    case 2: {  // SBC HL,rr / ADC HL,rr
      uint16_t hl = get_hl(c);
      c->memptr = u16(hl + 1);
      uint16_t v = get_rr_sp(c, p);
      set_hl(c, (op & 0x08) ? alu_adc16(c, hl, v) : alu_sbc16(c, hl, v));
      break;
    }
    case 3: {  // LD (nn),rr / LD rr,(nn)
      uint16_t nn = fetch16(c);
      if (op & 0x08)
        set_rr_sp(c, p, rd16(c, nn));
      else
        wr16(c, nn, get_rr_sp(c, p));
      c->memptr = u16(nn + 1);
      break;
    }
    case 4: {  // NEG (all eight codes)
      uint8_t v = c->a;
      c->a = 0;
      alu_sub(c, v, 0);
      break;
    }
    case 5:  // RETI at 4D leaves the flip-flops; every other code is RETN
      if (op != 0x4D) c->flags = u8((c->flags & ~kZ80Iff1) | ((c->flags & kZ80Iff2) ? kZ80Iff1 : 0));
      c->pc = pop16(c);
      c->memptr = c->pc;
      break;
    case 6:
      switch (op) {
        case 0x46:
        case 0x66: c->im = 0; break;
        case 0x56:
        case 0x76: c->im = 1; break;
        case 0x5E:
        case 0x7E: c->im = 2; break;
        default: unknown_ed(op); break;
      }
      break;
    default:
      switch (op) {
        case 0x47: c->i = c->a; break;
        case 0x4F: c->r = c->a; break;
        case 0x57:
        case 0x5F:
          c->a = op == 0x57 ? c->i : c->r;
          c->f = u8((c->f & (kC | kX | kY)) | (kFlags.szxy[c->a] & (kS | kZ)) | ((c->flags & kZ80Iff2) ? kPV : 0));
          break;
        case 0x67: {  // RRD
          uint16_t hl = get_hl(c);
          uint8_t v = rd8(c, hl);
          wr8(c, hl, u8(c->a << 4 | v >> 4));
          c->a = u8((c->a & 0xF0) | (v & 0x0F));
          c->f = u8((c->f & kC) | kFlags.szxyp[c->a]);
          c->memptr = u16(hl + 1);
          break;
        }
        case 0x6F: {  // RLD
          uint16_t hl = get_hl(c);
          uint8_t v = rd8(c, hl);
          wr8(c, hl, u8(v << 4 | (c->a & 0x0F)));
          c->a = u8((c->a & 0xF0) | (v >> 4));
          c->f = u8((c->f & kC) | kFlags.szxyp[c->a]);
          c->memptr = u16(hl + 1);
          break;
        }
        default: unknown_ed(op); break;  // 77, 7F
      }
      break;
  }
}
