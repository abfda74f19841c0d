// One decoded instruction as Motorola assembly text, with the mnemonics of the m68k binutils ("move.b",
// "beq.s", "dbf", "movem.l") for the comments of the generated code. Code addresses (branch and PC-relative
// targets, absolute longs) in six hex digits, absolute shorts in four, other numbers in hex from 10 on.
#include <cstdio>

#include "tools/recompiler/recompiler.h"

namespace recomp {

// Indexed by the condition field, opcode bits 8 to 11. Entries 0 and 1 serve Scc and DBcc: $51C8
// has condition 1 and gives "dbf". In the branch group these two codes are BRA and BSR, which
// text() names itself.
const char* const kCondMnemonic[16] = {"t",  "f",  "hi", "ls", "cc", "cs", "ne", "eq",
                                       "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
// Indexed by type minus M68K_LSL, so the order must match the enumeration.
const char* const kShiftMnemonic[8] = {"lsl", "lsr", "asl", "asr", "rol", "ror", "roxl", "roxr"};

namespace {

// Negative values print as a minus sign and the magnitude, so -16 becomes "-$10". The 64-bit
// parameter lets a 32-bit unsigned immediate stay positive and the lowest 32-bit value be negated
// without overflow.
std::string num(int64_t v) {
  if (v < 0) return "-" + num(-v);
  if (v < 10) return std::to_string(v);
  char b[24];
  std::snprintf(b, sizeof b, "$%llX", static_cast<unsigned long long>(v));
  return b;
}

// Six digits is a minimum width, not a mask: a wider value prints up to eight digits. Callers that
// want a 24-bit address mask it first.
std::string code(uint32_t a) {
  char b[16];
  std::snprintf(b, sizeof b, "$%06X", a);
  return b;
}

std::string areg(int r) { return r == 7 ? "sp" : "a" + std::to_string(r); }
std::string dreg(int r) { return "d" + std::to_string(r); }

// Holds a reference to the instruction and a cursor over its extension words. Each operand read
// moves the cursor, so operands must be decoded in the order their words are encoded, and an
// object serves for one text() call.
struct Disasm {
  const M68kInsn& in;
  int wi = 1;         // next extension word
  bool valid = true;  // false after an EA the 68000 does not have (mode 7, registers 5-7)

  // Reading past the last word yields 0 and still advances, so an instruction with too few words
  // is printed with zeros instead of reading beyond word_count.
  uint16_t next() {
    const uint16_t w = wi < in.word_count ? in.words[wi] : 0;
    ++wi;
    return w;
  }
  // The 68000 counts PC-relative displacements from the address of the extension word, so this
  // must be taken before next(). At $1000 with the cursor at 1 it gives $1002, and a displacement
  // of $10 leads to $1012.
  uint32_t here() const { return in.address + 2 * uint32_t(wi); }

  // Bit 15 selects an address register, bits 12 to 14 its number, and bit 11 the long index. For
  // example, $8804 gives "a0.l", and its low byte, 4, is the displacement.
  std::string index(uint16_t ext) const {
    return ((ext & 0x8000) ? areg((ext >> 12) & 7) : dreg((ext >> 12) & 7)) + ((ext & 0x0800) ? ".l" : ".w");
  }

  std::string imm(int size) {
    if (size == 2) {
      // The high word is read in its own statement because C++ does not fix the order in which the
      // operands of | are evaluated. Two calls of next() in one expression could swap the halves.
      const uint32_t hi = next();
      return "#" + num(hi << 16 | next());
    }
    const uint16_t w = next();
    // A byte immediate still takes up a whole extension word; only its low half counts.
    return "#" + num(size == 0 ? (w & 0xFF) : w);
  }

  // An operand of the EA field (mode * 8 + register) at an operation size; consumes its extension words.
  std::string ea(int field, int size) {
    const int mode = (field >> 3) & 7, r = field & 7;
    switch (mode) {
      case 0: return dreg(r);
      case 1: return areg(r);
      case 2: return "(" + areg(r) + ")";
      case 3: return "(" + areg(r) + ")+";
      case 4: return "-(" + areg(r) + ")";
      // The displacement is signed, so $FFFC with a6 prints as "(-4,a6)".
      case 5: return "(" + num(int16_t(next())) + "," + areg(r) + ")";
      case 6: {
        const uint16_t ext = next();
        return "(" + num(int8_t(ext & 0xFF)) + "," + areg(r) + "," + index(ext) + ")";
      }
      default: break;
    }
    switch (r) {
      case 0: {
        char b[16];
        // Prints the word as encoded, without the sign extension the processor applies: ($8000).w
        // refers to $FFFF8000.
        std::snprintf(b, sizeof b, "($%04X).w", next());
        return b;
      }
      case 1: {
        const uint32_t hi = next();
        return "(" + code(hi << 16 | next()) + ").l";
      }
      case 2: {
        const uint32_t base = here();
        return "(" + code(base + uint32_t(int32_t(int16_t(next())))) + ",pc)";
      }
      case 3: {
        const uint32_t base = here();
        const uint16_t ext = next();
        return "(" + code(base + uint32_t(int32_t(int8_t(ext & 0xFF)))) + ",pc," + index(ext) + ")";
      }
      case 4: return imm(size);
      // Clearing the flag makes disassemble() drop the whole text, so the empty string returned
      // here is never shown. A negative field also arrives here, since -1 masks to mode 7,
      // register 7.
      default: valid = false; return "";
    }
  }

  // MOVEM's register list; the mask of the predecrement form runs from A7 (bit 0) to D0 (bit 15).
  static std::string reg_list(uint16_t mask, bool reversed) {
    bool on[16];
    // Brings both mask orders to index 0 = D0 up to 15 = A7. With the reversed mask $8000, i = 0
    // tests bit 15 and marks D0.
    for (int i = 0; i < 16; ++i) on[i] = mask & (1u << (reversed ? 15 - i : i));
    std::string out;
    for (int i = 0; i < 16;) {
      if (!on[i]) {
        ++i;
        continue;
      }
      // The run grows while the next register is set and in the same group of eight, so d6, d7 and
      // a0 become "d6-d7/a0" and no range crosses from data to address registers.
      int j = i;
      while (j + 1 < 16 && on[j + 1] && (j + 1) / 8 == i / 8) ++j;
      // Uses "a7" here instead of the "sp" of areg(), which keeps a range readable as "a0-a7".
      auto name = [](int k) { return k < 8 ? dreg(k) : "a" + std::to_string(k - 8); };
      if (!out.empty()) out += "/";
      out += name(i);
      if (j > i) out += "-" + name(j);
      i = j + 1;
    }
    return out.empty() ? "#0" : out;
  }

  // Builds the text by type and falls through to words() for whatever has no mnemonic here. Where
  // two operands both consume extension words, the first is stored in a variable, because the
  // order of calls within one expression is not fixed.
  std::string text() {
    static const char* const kSize[3] = {".b", ".w", ".l"};
    const uint16_t op = in.words[0];
    // The operand size is clamped to 0 to 2, while the suffix stays empty for a size outside that
    // range.
    const int s = in.size < 0 ? 0 : in.size > 2 ? 2 : in.size;
    const std::string sz = in.size >= 0 && in.size <= 2 ? kSize[in.size] : "";
    const int cc = (op >> 8) & 15;
    // Built for every instruction, even those without a register, hence the replacement of a
    // negative number by 0. Cases where a negative register has a meaning test in.reg itself.
    const std::string R = dreg(in.reg < 0 ? 0 : in.reg), A = areg(in.reg < 0 ? 0 : in.reg);
    auto one = [&](const char* name) { return std::string(name) + sz + " " + ea(in.ea, s); };
    if (in.type >= M68K_LSL && in.type <= M68K_ROXR) {  // shifts and rotates
      const std::string name = kShiftMnemonic[in.type - M68K_LSL] + sz;
      if (in.mem_shift) return name + " " + ea(in.ea, 1);
      // A negative EA means an immediate count, as in "lsl.w #3,d0". Otherwise in.ea is the number
      // of the data register that holds the count.
      return name + " " + (in.ea < 0 ? "#" + num(in.imm) : dreg(in.ea)) + "," + R;
    }
    switch (in.type) {
      case M68K_MOVE: {
        // The source's extension words come before the destination's, so the source is decoded
        // first.
        const std::string src = ea(in.ea, s);
        return "move" + sz + " " + src + "," + ea(in.dst_ea, s);
      }
      case M68K_MOVEA: return "movea" + sz + " " + ea(in.ea, s) + "," + A;
      case M68K_MOVEQ: return "moveq #" + num(in.imm) + "," + R;
      case M68K_MOVEM: {
        // The mask directly follows the opcode, ahead of the EA's extension words, in both
        // directions. It must be read first, also because a PC-relative base is then 4 bytes past
        // the opcode instead of 2.
        const uint16_t mask = next();
        const std::string list = reg_list(mask, ((in.ea >> 3) & 7) == 4);
        if (op & 0x0400) return "movem" + sz + " " + ea(in.ea, s) + "," + list;
        return "movem" + sz + " " + list + "," + ea(in.ea, s);
      }
      case M68K_MOVEP: {
        const std::string mem = ea(in.ea, s);
        // Opcode bit 7 set means register to memory.
        return (op & 0x80) ? "movep" + sz + " " + R + "," + mem : "movep" + sz + " " + mem + "," + R;
      }
      case M68K_LEA: return "lea " + ea(in.ea, 2) + "," + A;
      case M68K_PEA: return "pea " + ea(in.ea, 2);
      case M68K_TST: return one("tst");
      case M68K_CLR: return one("clr");
      case M68K_NEG: return one("neg");
      case M68K_NEGX: return one("negx");
      case M68K_NOT: return one("not");
      case M68K_NBCD: return "nbcd " + ea(in.ea, 0);
      case M68K_TAS: return "tas " + ea(in.ea, 0);
      case M68K_EXT: return "ext" + sz + " " + R;
      case M68K_SWAP: return "swap " + R;
      case M68K_ORI:
      case M68K_ANDI:
      case M68K_SUBI:
      case M68K_ADDI:
      case M68K_EORI:
      case M68K_CMPI: {
        // Indexed by type minus M68K_ORI, so the six types must be contiguous and in this order.
        static const char* const kName[] = {"ori", "andi", "subi", "addi", "eori", "cmpi"};
        // The immediate precedes the EA words: $0C68 $0010 $0004 is "cmpi.w #$10,(4,a0)".
        const std::string i = imm(s);
        return kName[in.type - M68K_ORI] + sz + " " + i + "," + ea(in.ea, s);
      }
      case M68K_ORI_CCR: return "ori.b " + imm(0) + ",ccr";
      case M68K_ANDI_CCR: return "andi.b " + imm(0) + ",ccr";
      case M68K_EORI_CCR: return "eori.b " + imm(0) + ",ccr";
      case M68K_ORI_SR: return "ori.w " + imm(1) + ",sr";
      case M68K_ANDI_SR: return "andi.w " + imm(1) + ",sr";
      case M68K_EORI_SR: return "eori.w " + imm(1) + ",sr";
      case M68K_ADD:
      case M68K_SUB:
      case M68K_AND:
      case M68K_OR: {
        const char* name = in.type == M68K_ADD   ? "add"
                           : in.type == M68K_SUB ? "sub"
                           : in.type == M68K_AND ? "and"
                                                 : "or";
        if (op & 0x0100) return name + sz + " " + R + "," + ea(in.ea, s);
        return name + sz + " " + ea(in.ea, s) + "," + R;
      }
      case M68K_EOR: return "eor" + sz + " " + R + "," + ea(in.ea, s);
      case M68K_CMP: return "cmp" + sz + " " + ea(in.ea, s) + "," + R;
      case M68K_ADDA: return "adda" + sz + " " + ea(in.ea, s) + "," + A;
      case M68K_SUBA: return "suba" + sz + " " + ea(in.ea, s) + "," + A;
      case M68K_CMPA: return "cmpa" + sz + " " + ea(in.ea, s) + "," + A;
      case M68K_ADDQ: return "addq" + sz + " #" + num(in.imm) + "," + ea(in.ea, s);
      case M68K_SUBQ: return "subq" + sz + " #" + num(in.imm) + "," + ea(in.ea, s);
      case M68K_ADDX:
      case M68K_SUBX:
      case M68K_ABCD:
      case M68K_SBCD: {
        const char* name = in.type == M68K_ADDX   ? "addx"
                           : in.type == M68K_SUBX ? "subx"
                           : in.type == M68K_ABCD ? "abcd"
                                                  : "sbcd";
        // The decimal instructions work on bytes only and are written without a size suffix.
        const std::string n = name + (in.type == M68K_ADDX || in.type == M68K_SUBX ? sz : "");
        const int ry = in.ea & 7;
        if (in.mem_form) return n + " -(" + areg(ry) + "),-(" + A + ")";
        return n + " " + dreg(ry) + "," + R;
      }
      case M68K_CMPM: return "cmpm" + sz + " (" + areg(in.ea & 7) + ")+,(" + A + ")+";
      case M68K_MULU: return "mulu.w " + ea(in.ea, 1) + "," + R;
      case M68K_MULS: return "muls.w " + ea(in.ea, 1) + "," + R;
      case M68K_DIVU: return "divu.w " + ea(in.ea, 1) + "," + R;
      case M68K_DIVS: return "divs.w " + ea(in.ea, 1) + "," + R;
      case M68K_CHK: return "chk.w " + ea(in.ea, 1) + "," + R;
      case M68K_BTST:
      case M68K_BCHG:
      case M68K_BCLR:
      case M68K_BSET: {
        static const char* const kName[] = {"btst ", "bchg ", "bclr ", "bset "};
        // An immediate bit number sits in the word before the EA's extension words, so it is read
        // in a separate statement. The names below depend on the type order from M68K_BTST.
        const std::string bit = in.reg >= 0 ? R : "#" + num(next() & 0xFF);
        return kName[in.type - M68K_BTST] + bit + "," + ea(in.ea, 0);
      }
      case M68K_SCC: return std::string("s") + kCondMnemonic[cc] + " " + ea(in.ea, 0);
      // The destination comes from in.target, so the displacement word is not read here. The mask
      // keeps the 24 address bits of the 68000.
      case M68K_DBCC: return std::string("db") + kCondMnemonic[cc] + " " + R + "," + code(uint32_t(in.target) & 0xFFFFFF);
      case M68K_BRA:
      case M68K_BSR:
      case M68K_BCC: {
        const std::string name = in.type == M68K_BRA   ? "bra"
                                 : in.type == M68K_BSR ? "bsr"
                                                       : std::string("b") + kCondMnemonic[cc];
        // The low opcode byte is the short displacement; 0 means that a word follows, and $FF
        // marks the long form of later processors. So $6700 is "beq.w" and $67FE is "beq.s".
        const char* size = (op & 0xFF) == 0 ? ".w" : (op & 0xFF) == 0xFF ? ".l" : ".s";
        return name + size + " " + code(uint32_t(in.target) & 0xFFFFFF);
      }
      case M68K_JMP: return "jmp " + ea(in.ea, 2);
      case M68K_JSR: return "jsr " + ea(in.ea, 2);
      case M68K_RTS: return "rts";
      case M68K_RTE: return "rte";
      case M68K_RTR: return "rtr";
      case M68K_NOP: return "nop";
      case M68K_RESET: return "reset";
      case M68K_TRAPV: return "trapv";
      case M68K_STOP: return "stop " + imm(1);
      // The vector goes through num() like other numbers, so trap 15 prints as "trap #$F".
      case M68K_TRAP: return "trap #" + num(op & 15);
      case M68K_LINK: return "link.w " + A + ",#" + num(int16_t(next()));
      case M68K_UNLK: return "unlk " + A;
      // Opcode bit 3 set means the transfer goes from USP to the address register.
      case M68K_MOVE_USP: return (op & 8) ? "move.l usp," + areg(op & 7) : "move.l " + areg(op & 7) + ",usp";
      case M68K_MOVE_SR: return in.from_sr ? "move.w sr," + ea(in.ea, 1) : "move.w " + ea(in.ea, 1) + ",sr";
      case M68K_MOVE_CCR: return in.from_sr ? "move.w ccr," + ea(in.ea, 1) : "move.w " + ea(in.ea, 1) + ",ccr";
      case M68K_EXG: {
        const int rx = (op >> 9) & 7, ry = op & 7;
        switch ((op >> 3) & 0x1F) {
          case 0x08: return "exg " + dreg(rx) + "," + dreg(ry);
          case 0x09: return "exg " + areg(rx) + "," + areg(ry);
          // Covers the data with address form, where the data register is in bits 9 to 11.
          default: return "exg " + dreg(rx) + "," + areg(ry);
        }
      }
      case M68K_ILLEGAL:
        // Only the official opcode gets the mnemonic. Others of this type leave the switch and are
        // printed as data words.
        if (op == 0x4AFC) return "illegal";
        break;
      default: break;
    }
    return words();
  }

  // Words the 68000 does not execute as an instruction (line A and F, MOVEC, an EA it does not have, unknown).
  std::string words() const {
    std::string out = "dc.w";
    for (int i = 0; i < in.word_count; ++i) {
      char b[8];
      // A space before the first word and commas after it give "dc.w $4E7A,$0801". The longest
      // piece is six characters plus the terminator, which fits the buffer.
      std::snprintf(b, sizeof b, "%s$%04X", i ? "," : " ", in.words[i]);
      out += b;
    }
    return out;
  }
};

}  // namespace

std::string disassemble(const M68kInsn& in) {
  Disasm d{in};
  // The text must be built before valid is tested, since an EA is only found to be missing while
  // it is being decoded.
  const std::string text = d.text();
  return d.valid ? text : d.words();
}

}  // namespace recomp
