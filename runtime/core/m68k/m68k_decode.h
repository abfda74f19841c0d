// 68000 instruction decoder: one opcode and its extension words into a fixed record.
// Pure: reads words through a byte source and touches no machine state (the generator reuses it).
#pragma once
#include <cstdint>

// Instruction types; the executor and the cycle model switch on these numbers.
enum M68kType : uint32_t {
  M68K_UNKNOWN = 0,
  M68K_MOVE = 1,
  M68K_MOVEQ,
  M68K_JSR,
  M68K_BSR,
  M68K_JMP,
  M68K_BRA,
  M68K_BCC,
  M68K_DBCC,
  M68K_RTS,
  M68K_RTE,
  M68K_NOP,
  M68K_STOP,
  M68K_TRAP,
  M68K_MOVEA,
  M68K_MOVEM,
  M68K_LEA,
  M68K_PEA,
  M68K_TST,
  M68K_CLR,
  M68K_NEG,
  M68K_NEGX,
  M68K_NOT,
  M68K_EXT,
  M68K_SWAP,
  M68K_ORI,
  M68K_ANDI,
  M68K_SUBI,
  M68K_ADDI,
  M68K_EORI,
  M68K_CMPI,
  M68K_ADD,
  M68K_ADDA,
  M68K_ADDQ,
  M68K_SUB,
  M68K_SUBA,
  M68K_SUBQ,
  M68K_AND,
  M68K_OR,
  M68K_EOR,
  M68K_CMP,
  M68K_CMPA,
  M68K_LSL,
  M68K_LSR,
  M68K_ASL,
  M68K_ASR,
  M68K_ROL,
  M68K_ROR,
  M68K_ROXL,
  M68K_ROXR,
  M68K_SCC,
  M68K_LINK,
  M68K_UNLK,
  M68K_MULS,
  M68K_MULU,
  M68K_DIVS,
  M68K_DIVU,
  M68K_ABCD,
  M68K_SBCD,
  M68K_BTST,
  M68K_BCHG,
  M68K_BCLR,
  M68K_BSET,
  M68K_MOVEP,
  M68K_CHK,
  M68K_NBCD,
  M68K_TAS,
  M68K_MOVE_USP,
  M68K_MOVE_SR,
  M68K_MOVE_CCR,
  M68K_MOVEC,
  M68K_EXG,
  M68K_ADDX,
  M68K_SUBX,
  M68K_ORI_CCR,
  M68K_ORI_SR,
  M68K_ANDI_CCR,
  M68K_ANDI_SR,
  M68K_EORI_CCR,
  M68K_EORI_SR,
  M68K_CMPM,
  M68K_RTR,
  M68K_RESET,
  M68K_TRAPV,
  M68K_ILLEGAL,
};
static_assert(M68K_MOVEC == 70 && M68K_ILLEGAL == 84);

// Byte source of the decoder. With read_byte set the buffer is not used.
struct M68kFetch {
  const uint8_t* data;
  uint32_t size;
  uint8_t (*read_byte)(uint32_t address, uintptr_t user);
  uintptr_t user;
};

// One decoded instruction (lives on the caller's stack).
struct M68kInsn {
  uint32_t address;    // 24-bit address of the opcode word
  uint32_t type;       // M68kType, 0 = not recognised
  int32_t size;        // -1 unsized, 0 byte, 1 word, 2 long
  uint16_t words[8];   // opcode word, then the extension words in instruction order
  int32_t word_count;  // 1..5 for a real instruction
  int32_t length;      // bytes to the next instruction
  int32_t ea;          // main EA field mode*8+reg; -1 for a shift with immediate count
  int32_t dst_ea;      // destination EA of MOVE/MOVEA, else 0
  int32_t reg;         // register field, -1 when the type has none
  int32_t imm;         // immediate or embedded value
  int32_t target;      // branch/jump target when known from the instruction alone
  uint8_t has_target;
  uint8_t from_sr;    // MOVE from SR / from CCR
  uint8_t mem_form;   // -(Ay),-(Ax) form of ABCD, SBCD, ADDX, SUBX
  uint8_t mem_shift;  // shift/rotate of a memory word
};

// What the opcode word alone determines; one entry per opcode in a 64K table.
struct M68kOpInfo {
  uint8_t type;
  int8_t size;
  int8_t reg;
  int8_t ea;
  int8_t dst_ea;
  int8_t imm;          // value carried in the opcode (quick, MOVEQ, shift count, TRAP vector)
  uint8_t own;         // M68kOwnWords: the instruction's own extension words
  uint8_t flags;       // M68K_F_*
  uint8_t ea_words;    // extension words of the source/main EA
  uint8_t dst_words;   // extension words of the MOVE/MOVEA destination EA
  uint8_t word_count;  // total words
  uint8_t pad;
};

enum M68kOwnWords : uint8_t {
  M68K_OWN_NONE = 0,
  M68K_OWN_IMM_WORD,  // byte or word immediate in one word
  M68K_OWN_IMM_LONG,  // long immediate, high word first
  M68K_OWN_BITNUM,    // static bit number (low byte)
  M68K_OWN_DISP16,    // branch or DBcc displacement word
  M68K_OWN_DISP32,    // 32-bit branch displacement
  M68K_OWN_MASK,      // MOVEM register mask
  M68K_OWN_WORD,      // LINK displacement, STOP operand, MOVEP displacement, MOVEC control word
};

enum : uint8_t {
  M68K_F_FROM_SR = 1,
  M68K_F_MEM_FORM = 2,
  M68K_F_MEM_SHIFT = 4,
  M68K_F_BRANCH8 = 8,  // Bcc/BRA/BSR with an 8-bit displacement in the opcode
};

// The table of opcode facts, built once on first use.
const M68kOpInfo* m68k_decode_table();
// Computes one entry (what the table holds).
M68kOpInfo m68k_decode_opcode(uint16_t op);

// Extension words of one EA field (mode, register) for an operation size.
inline int m68k_ea_ext_count(int mode, int reg, int size) {
  switch (mode) {
    case 5:
    case 6: return 1;
    case 7:
      switch (reg) {
        case 0:
        case 2:
        case 3: return 1;
        case 1: return 2;
        case 4: return size == 2 ? 2 : 1;
        default: return 0;
      }
    default: return 0;
  }
}

// Effective-address calculation time in cycles, byte/word or long (M68000 User's Manual, table 8-1);
// -1 (no EA) and mode 7 registers 5-7 take none.
inline int m68k_ea_time(int ea, int size) {
  if (ea < 0) return 0;
  const bool l = size == 2;
  switch ((ea >> 3) & 7) {
    case 0:
    case 1: return 0;
    case 2:
    case 3: return l ? 8 : 4;
    case 4: return l ? 10 : 6;
    case 5: return l ? 12 : 8;
    case 6: return l ? 14 : 10;
    default:
      switch (ea & 7) {
        case 0: return l ? 12 : 8;
        case 1: return l ? 16 : 12;
        case 2: return l ? 12 : 8;
        case 3: return l ? 14 : 10;
        case 4: return l ? 8 : 4;
        default: return 0;
      }
  }
}

uint16_t m68k_interp_fetch16(const M68kFetch* fetch, uint32_t address);
// Appends the extension words of one EA field to insn.words; cursor advances by 2 per word.
void m68k_interp_ext_words(const M68kFetch* fetch, uint32_t* cursor, M68kInsn* insn, int mode, int reg, int size);
// Decodes the instruction at the 24-bit address; false only when insn is null.
bool m68k_decode(const M68kFetch* fetch, uint32_t address, M68kInsn* insn);

// The same decode over any word reader `uint16_t fetch16(uint32_t address)` (used by the interpreter's fast path).
template <class Fetch16>
inline void m68k_decode_with(Fetch16&& fetch16, uint32_t address, M68kInsn* insn, const M68kOpInfo* table) {
  const uint16_t op = fetch16(address);
  const M68kOpInfo& o = table[op];
  insn->address = address;
  insn->type = o.type;
  insn->size = o.size;
  insn->words[0] = op;
  insn->ea = o.ea;
  insn->dst_ea = o.dst_ea;
  insn->reg = o.reg;
  insn->imm = o.imm;
  insn->target = 0;
  insn->has_target = 0;
  insn->from_sr = (o.flags & M68K_F_FROM_SR) ? 1 : 0;
  insn->mem_form = (o.flags & M68K_F_MEM_FORM) ? 1 : 0;
  insn->mem_shift = (o.flags & M68K_F_MEM_SHIFT) ? 1 : 0;
  const int n = o.word_count;
  uint32_t cur = address + 2;
  for (int i = 1; i < n; ++i, cur += 2) insn->words[i] = fetch16(cur);
  insn->word_count = n;
  insn->length = 2 * n;
  switch (o.own) {
    case M68K_OWN_IMM_WORD: insn->imm = insn->size == 0 ? (insn->words[1] & 0xFF) : insn->words[1]; break;
    case M68K_OWN_IMM_LONG: insn->imm = static_cast<int32_t>((uint32_t(insn->words[1]) << 16) | insn->words[2]); break;
    case M68K_OWN_BITNUM: insn->imm = insn->words[1] & 0xFF; break;
    case M68K_OWN_DISP16:
      insn->target = static_cast<int32_t>(address + 2 + static_cast<uint32_t>(int32_t(int16_t(insn->words[1]))));
      insn->has_target = 1;
      break;
    case M68K_OWN_DISP32:
      insn->target = static_cast<int32_t>(address + 2 + ((uint32_t(insn->words[1]) << 16) | insn->words[2]));
      insn->has_target = 1;
      break;
    case M68K_OWN_WORD:
      if (o.type == M68K_STOP) insn->imm = insn->words[1];
      break;
    default: break;
  }
  if (o.flags & M68K_F_BRANCH8) {
    insn->target = static_cast<int32_t>(address + 2 + static_cast<uint32_t>(int32_t(int8_t(op & 0xFF))));
    insn->has_target = 1;
  } else if (o.type == M68K_JSR || o.type == M68K_JMP) {
    const int mode = (op >> 3) & 7, r = op & 7;
    if (mode == 7 && r == 0) {
      insn->target = int32_t(int16_t(insn->words[1]));
      insn->has_target = 1;
    } else if (mode == 7 && r == 1) {
      insn->target = static_cast<int32_t>((uint32_t(insn->words[1]) << 16) | insn->words[2]);
      insn->has_target = 1;
    } else if (mode == 7 && r == 2) {
      insn->target = static_cast<int32_t>(address + 2 + static_cast<uint32_t>(int32_t(int16_t(insn->words[1]))));
      insn->has_target = 1;
    }
  }
}
