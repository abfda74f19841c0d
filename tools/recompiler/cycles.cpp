// Fixed cycle charges (MC68000 instruction execution times with the settled choices of the translation:
// every Bcc and DBcc 10, MULU/MULS 54 + EA, DIVU 140 + EA, register-count shifts 14/16, Scc 6 on a register),
// register-only classification for fused runs, and the stack change of one instruction.
#include "tools/recompiler/recompiler.h"

namespace recomp {

namespace {

int ea_time(int ea, int size) { return m68k_ea_time(ea, size); }

// MOVE destination time (table 8-2 minus the source part).
int move_dst_time(int ea, int size) {
  const bool l = size == 2;
  switch ((ea >> 3) & 7) {
    case 0:
    case 1: return 0;
    case 2:
    case 3:
    case 4: return l ? 8 : 4;
    case 5: return l ? 12 : 8;
    case 6: return l ? 14 : 10;
    // Mode 7 as a destination: register 0 is abs.w and costs the same as d16(An). Other register
    // values are charged as abs.l.
    default: return (ea & 7) == 0 ? (l ? 12 : 8) : (l ? 16 : 12);
  }
}

// Control-mode times of JMP, JSR, LEA, PEA and MOVEM (table 8-11): (An), d16(An), d8(An,Xn), abs.w, abs.l,
// d16(PC), d8(PC,Xn).
int control_index(int ea) {
  switch ((ea >> 3) & 7) {
    case 2: return 0;
    case 5: return 1;
    case 6: return 2;
    case 7:
      switch (ea & 7) {
        case 0: return 3;
        case 1: return 4;
        case 2: return 5;
        case 3: return 6;
        default: return 0;
      }
    default: return 0;
  }
}
constexpr int kJmp[7] = {8, 10, 14, 10, 12, 10, 14};
constexpr int kJsr[7] = {16, 18, 22, 18, 20, 18, 22};
constexpr int kLea[7] = {4, 8, 12, 8, 12, 8, 12};
constexpr int kPea[7] = {12, 16, 20, 16, 20, 16, 20};
// The last two columns are 0 because a PC-relative operand cannot be a MOVEM destination on the
// 68000.
constexpr int kMovemToMem[7] = {8, 12, 14, 12, 16, 0, 0};
constexpr int kMovemToReg[7] = {12, 16, 18, 16, 20, 16, 18};

// The three tests take the EA as mode * 8 + register. A negative value means no EA, and the masks
// would turn -1 into mode 7, so the sign is checked first.
bool is_dreg(int ea) { return ea >= 0 && ((ea >> 3) & 7) == 0; }
bool is_areg(int ea) { return ea >= 0 && ((ea >> 3) & 7) == 1; }
bool is_imm(int ea) { return ea == 7 * 8 + 4; }

}  // namespace

// Picks a base cost by instruction type and adds the EA time where the operand needs one. The
// result depends on the decoded instruction alone, never on register contents or on whether a
// branch is taken.
int insn_cycles(const M68kInsn& in) {
  const int s = in.size < 0 ? 0 : in.size;
  const bool l = s == 2;
  const int e = ea_time(in.ea, s);
  // Mode 2 and up is memory, except the immediate, which shares mode 7. This selects the
  // read-modify-write base over the register base in the cases below.
  const bool mem = in.ea >= 0 && ((in.ea >> 3) & 7) >= 2 && !is_imm(in.ea);
  switch (in.type) {
    case M68K_MOVE: return 4 + e + move_dst_time(in.dst_ea, s);
    case M68K_MOVEA: return 4 + e;
    case M68K_MOVEQ:
    case M68K_NOP:
    case M68K_EXT:
    case M68K_SWAP: return 4;
    case M68K_LEA: return kLea[control_index(in.ea)];
    case M68K_PEA: return kPea[control_index(in.ea)];
    case M68K_JMP: return kJmp[control_index(in.ea)];
    case M68K_JSR: return kJsr[control_index(in.ea)];
    case M68K_BSR: return 18;
    case M68K_BRA:
    case M68K_BCC:
    case M68K_DBCC: return 10;
    case M68K_RTS: return 16;
    case M68K_RTE:
    case M68K_RTR: return 20;
    case M68K_CLR:
    case M68K_NEG:
    case M68K_NEGX:
    case M68K_NOT: return mem ? (l ? 12 : 8) + e : (l ? 6 : 4);
    case M68K_TST: return 4 + e;
    case M68K_ORI:
    case M68K_ANDI:
    case M68K_EORI:
    case M68K_SUBI:
    case M68K_ADDI: return mem ? (l ? 20 : 12) + e : (l ? 16 : 8);
    case M68K_CMPI: return mem ? (l ? 12 : 8) + e : (l ? 14 : 8);
    case M68K_ADD:
    case M68K_SUB:
    case M68K_AND:
    case M68K_OR:
      // Opcode bit 8 gives the direction: set means the data register is the source and memory is
      // read, changed and written back.
      if (in.words[0] & 0x0100) return (l ? 12 : 8) + e;  // Dn,<ea>
      // A long operation costs 8 with a register or immediate source and 6 with a memory source.
      // The EA time is added in both cases.
      return l ? (is_dreg(in.ea) || is_areg(in.ea) || is_imm(in.ea) ? 8 : 6) + e : 4 + e;
    case M68K_EOR: return mem ? (l ? 12 : 8) + e : (l ? 8 : 4);
    case M68K_CMP: return (l ? 6 : 4) + e;
    case M68K_CMPA: return 6 + e;
    case M68K_ADDA:
    case M68K_SUBA: return l ? (is_dreg(in.ea) || is_areg(in.ea) || is_imm(in.ea) ? 8 : 6) + e : 8 + e;
    case M68K_ADDQ:
    case M68K_SUBQ:
      if (is_areg(in.ea)) return 8;
      return mem ? (l ? 12 : 8) + e : (l ? 8 : 4);
    case M68K_ADDX:
    case M68K_SUBX: return in.mem_form ? (l ? 30 : 18) : (l ? 8 : 4);
    case M68K_CMPM: return l ? 20 : 12;
    case M68K_MULU:
    // The operand of a multiply or divide is a word, so the EA time is taken at size 1 and not at
    // the decoded size.
    case M68K_MULS: return 54 + ea_time(in.ea, 1);
    case M68K_DIVU: return 140 + ea_time(in.ea, 1);
    case M68K_DIVS: return 158 + ea_time(in.ea, 1);
    case M68K_LSL:
    case M68K_LSR:
    case M68K_ASL:
    case M68K_ASR:
    case M68K_ROL:
    case M68K_ROR:
    case M68K_ROXL:
    case M68K_ROXR:
      if (in.mem_shift) return 8 + e;
      // The fixed 14 and 16 equal the immediate formula on the next line at a count of 4: 6 + 2 *
      // 4 and 8 + 2 * 4.
      if (in.ea >= 0) return l ? 16 : 14;  // count in a register, whatever it holds
      return (l ? 8 : 6) + 2 * in.imm;
    case M68K_BTST:
      // A register number here means the bit number is in a data register. A negative one means it
      // is an immediate, whose extra extension word costs 4 more in each of these bit
      // instructions.
      if (in.reg >= 0) return is_dreg(in.ea) ? 6 : 4 + ea_time(in.ea, 0);
      return is_dreg(in.ea) ? 10 : 8 + ea_time(in.ea, 0);
    case M68K_BCHG:
    case M68K_BSET:
      if (in.reg >= 0) return is_dreg(in.ea) ? 8 : 8 + ea_time(in.ea, 0);
      return is_dreg(in.ea) ? 12 : 12 + ea_time(in.ea, 0);
    case M68K_BCLR:
      if (in.reg >= 0) return is_dreg(in.ea) ? 10 : 8 + ea_time(in.ea, 0);
      return is_dreg(in.ea) ? 14 : 12 + ea_time(in.ea, 0);
    case M68K_SCC: return is_dreg(in.ea) ? 6 : 8 + ea_time(in.ea, 0);
    case M68K_MOVEM: {
      // Counting mask bits works for both mask orders, since only the number of registers matters.
      // For example, movem.l d0-d7/a0-a6,-(sp) has 15 bits set and costs 8 + 8 * 15 = 128.
      const int n = __builtin_popcount(in.words[1]);
      const bool to_regs = in.words[0] & 0x0400;
      const int mode = (in.ea >> 3) & 7;
      // A load through (An)+ is charged like (An), and so is a store through -(An) below.
      // control_index has no column of its own for either mode.
      if (to_regs) return kMovemToReg[mode == 3 ? 0 : control_index(in.ea)] + (l ? 8 : 4) * n;
      return kMovemToMem[mode == 4 ? 0 : control_index(in.ea)] + (l ? 8 : 4) * n;
    }
    case M68K_LINK: return 16;
    case M68K_UNLK: return 12;
    case M68K_EXG: return 6;
    case M68K_MOVE_SR:
      if (in.from_sr) return is_dreg(in.ea) ? 6 : 8 + e;
      return 12 + ea_time(in.ea, 1);
    case M68K_MOVE_CCR: return in.from_sr ? (is_dreg(in.ea) ? 6 : 8 + e) : 12 + ea_time(in.ea, 1);
    case M68K_ORI_SR:
    case M68K_ANDI_SR:
    case M68K_EORI_SR:
    case M68K_ORI_CCR:
    case M68K_ANDI_CCR:
    case M68K_EORI_CCR: return 20;
    case M68K_TAS: return is_dreg(in.ea) ? 4 : 10 + e;
    case M68K_ABCD:
    case M68K_SBCD: return in.mem_form ? 18 : 6;
    case M68K_NBCD: return is_dreg(in.ea) ? 6 : 8 + e;
    default: return 4;
  }
}

// True only if the instruction touches neither memory nor control flow. Types not listed are
// refused, so a new type stays out of fused runs until it is added here.
bool insn_register_only(const M68kInsn& in) {
  const int ea = in.ea;
  const bool reg_src = is_dreg(ea) || is_areg(ea) || is_imm(ea);
  switch (in.type) {
    case M68K_MOVEQ:
    case M68K_EXT:
    case M68K_SWAP:
    case M68K_EXG:
    // LEA qualifies with any EA because it computes the address without reading from it.
    case M68K_LEA:
    case M68K_NOP: return true;
    case M68K_MOVE:
    // MOVEA writes an address register by definition, so only MOVE needs its destination checked.
    case M68K_MOVEA: return reg_src && (in.type == M68K_MOVEA || is_dreg(in.dst_ea));
    case M68K_CLR:
    case M68K_NEG:
    case M68K_NOT:
    case M68K_TST: return is_dreg(ea);
    case M68K_ADDQ:
    case M68K_SUBQ: return is_dreg(ea) || is_areg(ea);
    case M68K_ADDA:
    case M68K_SUBA:
    case M68K_CMPA:
    case M68K_CMP: return reg_src;
    case M68K_ADD:
    case M68K_SUB:
    case M68K_AND:
    // With opcode bit 8 set the destination is memory, so only the form that writes a data
    // register can qualify.
    case M68K_OR: return !(in.words[0] & 0x0100) && reg_src;
    case M68K_EOR: return is_dreg(ea);
    case M68K_ORI:
    case M68K_ANDI:
    case M68K_EORI:
    case M68K_SUBI:
    case M68K_ADDI:
    case M68K_CMPI: return is_dreg(ea);
    case M68K_LSL:
    case M68K_LSR:
    case M68K_ASL:
    case M68K_ASR:
    case M68K_ROL:
    case M68K_ROR:
    case M68K_ROXL:
    case M68K_ROXR: return !in.mem_shift;
    case M68K_MULU:
    case M68K_MULS: return is_dreg(ea) || is_imm(ea);
    // DIVU and DIVS end up here even with register operands. They can trap on a zero divisor.
    default: return false;
  }
}

// Returns true with the byte change of A7 in *delta, negative for a push. Returns false when the
// change is not worked out from the instruction words; *delta is then 0 and must not be read as
// "unchanged".
bool insn_stack_delta(const M68kInsn& in, int32_t* delta) {
  *delta = 0;
  const int s = in.size < 0 ? 0 : in.size;
  const int32_t unit = s == 2 ? 4 : 2;  // byte pushes and pops move A7 by 2
  // Adds the effect of (A7)+ or -(A7) and ignores other EAs. The effects accumulate, so move.l
  // (sp)+,-(sp) gives 4 - 4 = 0.
  auto ea_effect = [&](int ea) {
    if (ea == 3 * 8 + 7)
      *delta += unit;
    else if (ea == 4 * 8 + 7)
      *delta -= unit;
  };
  switch (in.type) {
    // Return addresses are not counted: JSR and BSR report 0 although they push one, and RTS
    // reports 0 although it pops one.
    case M68K_JSR:
    case M68K_BSR:
    case M68K_RTS:
    case M68K_RTE:
    case M68K_JMP:
    case M68K_LEA:
      if (in.type == M68K_LEA && in.reg == 7) {
        // Only d16(A7),A7 is a constant change: lea -16(sp),sp has $FFF0 as its extension word,
        // which sign-extends to -16.
        if (((in.ea >> 3) & 7) == 5 && (in.ea & 7) == 7) {
          *delta = int16_t(in.words[1]);
          return true;
        }
        return false;
      }
      return true;
    case M68K_RTR: *delta = 2; return true;  // the CCR word; the return address as for RTS
    case M68K_MOVEM: {
      // Bit 15 stands for A7 only in the normal mask order. In a predecrement store it is D0, so
      // the test applies to loads alone.
      if ((in.words[0] & 0x0400) && (in.words[1] & 0x8000)) return false;  // A7 loaded from memory
      const int32_t bytes = (in.size == 2 ? 4 : 2) * __builtin_popcount(in.words[1]);
      if (in.ea == 4 * 8 + 7)
        *delta = -bytes;
      else if (in.ea == 3 * 8 + 7)
        *delta = bytes;
      return true;
    }
    case M68K_MOVE:
      ea_effect(in.ea);
      ea_effect(in.dst_ea);
      return true;
    case M68K_MOVEA:
      // A7 takes the source value, so the change depends on run-time data.
      if (in.reg == 7) return false;
      ea_effect(in.ea);
      return true;
    case M68K_ADDQ:
    case M68K_SUBQ:
      if (in.ea == 1 * 8 + 7) {
        *delta = in.type == M68K_ADDQ ? in.imm : -in.imm;
        return true;
      }
      ea_effect(in.ea);
      return true;
    case M68K_ADDA:
    case M68K_SUBA:
      if (in.reg != 7) {
        ea_effect(in.ea);
        return true;
      }
      if (!is_imm(in.ea)) return false;
      {
        // The word form is sign-extended to 32 bits as on the processor: adda.w #$FFF0,sp gives
        // -16 and suba.w #16,sp gives -16 too.
        const int32_t v = in.size == 2 ? int32_t((uint32_t(in.words[1]) << 16) | in.words[2]) : int16_t(in.words[1]);
        *delta = in.type == M68K_ADDA ? v : -v;
      }
      return true;
    case M68K_PEA: *delta = -4; return true;
    case M68K_LINK:
      // LINK on A7 itself is refused. Otherwise it pushes 4 bytes and then adds the signed
      // displacement, so link a6,#-8 gives -12.
      if (in.reg == 7) return false;
      *delta = -4 + int16_t(in.words[1]);
      return true;
    case M68K_UNLK: return false;  // A7 from the frame register: the routine's flow pairs it with its LINK
    case M68K_EXG: {
      // Only an exchange that names A7 moves it.
      const uint16_t op = in.words[0];
      // The five mode bits are 0x08 for two data registers, 0x09 for two address registers and
      // 0x11 for data with address. In the last form rx is a data register, so only ry can be A7.
      const int mode = (op >> 3) & 0x1F, rx = (op >> 9) & 7, ry = op & 7;
      return !((mode == 0x09 && (rx == 7 || ry == 7)) || (mode == 0x11 && ry == 7));
    }
    case M68K_MOVE_USP: return !((in.words[0] & 8) && (in.words[0] & 7) == 7);  // only MOVE USP,A7 moves it
    case M68K_ADDX:
    case M68K_SUBX:
    case M68K_CMPM:
    case M68K_ABCD:
    // The register forms leave A7 alone even when they name register 7, which is then D7. The
    // memory forms through A7 are reported as unknown instead of being computed.
    case M68K_SBCD: return !(in.mem_form || in.type == M68K_CMPM) || ((in.ea & 7) != 7 && in.reg != 7);
    default:
      // For a register shift, in.ea is the count register or negative, not an address, so it is
      // left out. The range test relies on the shift types being contiguous from M68K_LSL to
      // M68K_ROXR.
      if (in.ea >= 0 && !(in.type >= M68K_LSL && in.type <= M68K_ROXR && !in.mem_shift)) ea_effect(in.ea);
      return true;
  }
}

// Reports whether address register n is changed by a named operand, with n from 0 to 7.
// Postincrement and predecrement are tested first because they can occur in many types, on either
// operand.
bool insn_writes_areg(const M68kInsn& in, int n) {
  const uint16_t op = in.words[0];
  auto moves = [n](int ea) { return ea >= 0 && (((ea >> 3) & 7) == 3 || ((ea >> 3) & 7) == 4) && (ea & 7) == n; };
  if (moves(in.ea) || moves(in.dst_ea)) return true;
  switch (in.type) {
    case M68K_MOVEA:
    case M68K_LEA:
    case M68K_ADDA:
    case M68K_SUBA:
    case M68K_LINK:
    case M68K_UNLK: return in.reg == n;
    case M68K_ADDQ:
    case M68K_SUBQ: return in.ea == 1 * 8 + n;
    case M68K_MOVE_USP: return (op & 8) && (op & 7) == n;
    // In a load mask D0 to D7 are bits 0 to 7 and A0 to A7 follow, so A2 is bit 10. The (An)+
    // update itself was caught above.
    case M68K_MOVEM: return (op & 0x0400) && (in.words[1] & (1u << (8 + n)));
    case M68K_EXG: {
      const int mode = (op >> 3) & 0x1F, rx = (op >> 9) & 7, ry = op & 7;
      return (mode == 0x09 && (rx == n || ry == n)) || (mode == 0x11 && ry == n);
    }
    case M68K_ADDX:
    case M68K_SUBX:
    case M68K_ABCD:
    case M68K_SBCD:
    case M68K_CMPM: return (in.mem_form || in.type == M68K_CMPM) && ((in.ea & 7) == n || in.reg == n);
    default: return false;
  }
}

}  // namespace recomp
