// 68000 opcode classification (the 64K opcode table) and the record-filling decoder.
#include "core/m68k/m68k_decode.h"

#include <cstring>
#include <memory>

namespace {

// Zero-filling makes the type M68K_UNKNOWN and the own words M68K_OWN_NONE, so an opcode that no
// test claims stays refused. Only reg needs a marker, because 0 is a real register number. ea
// stays 0, which reads as mode 0 and adds no extension words.
M68kOpInfo blank() {
  M68kOpInfo o{};
  o.reg = -1;
  return o;
}

// Standard size field, bits 7-6: 00 byte, 01 word, 10 long; 11 is not a size.
int std_size(uint16_t op) { return (op >> 6) & 3; }

// Goes by the top four opcode bits, then tests fixed words and narrow masks before the broader
// patterns that would also match them, so the order of tests within a group matters. It fills in
// what the opcode word alone tells; m68k_decode_opcode adds the word counts afterwards.
M68kOpInfo classify(uint16_t op) {
  M68kOpInfo o = blank();
  const int ea = op & 0x3F;
  const int mode = (op >> 3) & 7;
  const int rx = (op >> 9) & 7;
  const int sz = std_size(op);
  auto set = [&](uint32_t type, int size) {
    o.type = static_cast<uint8_t>(type);
    o.size = static_cast<int8_t>(size);
  };
  switch (op >> 12) {
    case 0x0: {
      // Must come before the dynamic bit operations: mode 1 with bit 8 set would match their test
      // too.
      if ((op & 0x0100) && mode == 1) {
        set(M68K_MOVEP, (op & 0x40) ? 2 : 1);
        o.reg = rx;
        // The opcode carries mode 1 here, but the operand is a displacement off An, so the EA is
        // recorded as mode 5: $0308 gives 5*8+0 = 40.
        o.ea = static_cast<int8_t>(5 * 8 + (op & 7));
        o.own = M68K_OWN_WORD;
        return o;
      }
      // Bits 7-6 are added to M68K_BTST, which relies on BTST, BCHG, BCLR and BSET standing in
      // that order in M68kType. The size is -1 because the operand width follows from the EA: long
      // in a data register, byte in memory.
      if (op & 0x0100) {
        set(M68K_BTST + ((op >> 6) & 3), -1);
        o.reg = rx;
        o.ea = ea;
        return o;
      }
      if ((op & 0x0F00) == 0x0800) {
        set(M68K_BTST + ((op >> 6) & 3), -1);
        o.ea = ea;
        o.own = M68K_OWN_BITNUM;
        return o;
      }
      // These exact words are the immediate-destination encodings of ORI, ANDI and EORI, so they
      // must be picked out before the kImm lookup turns them into ordinary immediates.
      switch (op) {
        case 0x003C: set(M68K_ORI_CCR, 0); break;
        case 0x007C: set(M68K_ORI_SR, 1); break;
        case 0x023C: set(M68K_ANDI_CCR, 0); break;
        case 0x027C: set(M68K_ANDI_SR, 1); break;
        case 0x0A3C: set(M68K_EORI_CCR, 0); break;
        case 0x0A7C: set(M68K_EORI_SR, 1); break;
        default: break;
      }
      // Nonzero only when a case above matched, since M68K_UNKNOWN is 0.
      if (o.type) {
        o.ea = 7 * 8 + 4;
        o.own = M68K_OWN_IMM_WORD;
        return o;
      }
      // Indexed by bits 11-9. Entry 4 is zero because the static bit operations have already
      // returned, and entry 7 because that row is refused.
      static constexpr uint8_t kImm[8] = {M68K_ORI, M68K_ANDI, M68K_SUBI, M68K_ADDI, 0, M68K_EORI, M68K_CMPI, 0};
      if (kImm[rx] && sz != 3) {
        set(kImm[rx], sz);
        o.ea = ea;
        // A byte immediate still takes a whole extension word; the decoder keeps its low byte.
        o.own = sz == 2 ? M68K_OWN_IMM_LONG : M68K_OWN_IMM_WORD;
      }
      return o;  // size 11 of the immediate group and $0E00-$0EFF stay refused
    }
    case 0x1:
    case 0x2:
    case 0x3: {
      // MOVE has its own size code in bits 13-12: 1 is byte, 3 is word, 2 is long. Entry 0 is
      // never reached from these cases.
      static constexpr int8_t kMoveSize[4] = {0, 0, 2, 1};
      const int dmode = (op >> 6) & 7;
      set(dmode == 1 ? M68K_MOVEA : M68K_MOVE, kMoveSize[op >> 12]);
      o.ea = ea;
      // The destination field is stored the other way round from the source, register above mode.
      // $23C0 has mode 7 and register 1, giving 7*8+1 = 57, an absolute long address.
      o.dst_ea = static_cast<int8_t>(dmode * 8 + rx);
      if (dmode == 1) o.reg = rx;
      return o;
    }
    case 0x4: {
      // Has to precede the TAS test, whose mask this word also matches.
      if (op == 0x4AFC) {
        set(M68K_ILLEGAL, 0);
        return o;
      }
      if ((op & 0xFFF0) == 0x4E40) {
        set(M68K_TRAP, 0);
        o.imm = op & 0xF;
        return o;
      }
      if ((op & 0xFFF8) == 0x4E50) {
        set(M68K_LINK, 1);
        o.reg = op & 7;
        o.own = M68K_OWN_WORD;
        return o;
      }
      if ((op & 0xFFF8) == 0x4E58) {
        set(M68K_UNLK, 0);
        o.reg = op & 7;
        return o;
      }
      if ((op & 0xFFF0) == 0x4E60) {
        set(M68K_MOVE_USP, 2);
        o.reg = op & 7;
        return o;
      }
      switch (op) {
        case 0x4E70: set(M68K_RESET, 0); return o;
        case 0x4E71: set(M68K_NOP, 0); return o;
        case 0x4E72:
          set(M68K_STOP, 0);
          o.own = M68K_OWN_WORD;
          return o;
        case 0x4E73: set(M68K_RTE, 0); return o;
        case 0x4E75: set(M68K_RTS, 0); return o;
        case 0x4E76: set(M68K_TRAPV, 0); return o;
        case 0x4E77: set(M68K_RTR, 0); return o;
        case 0x4E7A:
        case 0x4E7B:
          set(M68K_MOVEC, 2);
          o.own = M68K_OWN_WORD;
          return o;
        default: break;
      }
      if ((op & 0xFFC0) == 0x4E80) {
        set(M68K_JSR, 0);
        o.ea = ea;
        return o;
      }
      if ((op & 0xFFC0) == 0x4EC0) {
        set(M68K_JMP, 0);
        o.ea = ea;
        return o;
      }
      // Bits 11 and 8 clear leave $40xx, $42xx, $44xx and $46xx, in the order of kUnary. Size 11
      // of the same rows is the SR and CCR moves in the switch below.
      if (sz != 3 && (op & 0x0900) == 0) {
        static constexpr uint8_t kUnary[4] = {M68K_NEGX, M68K_CLR, M68K_NEG, M68K_NOT};
        if ((op & 0xF000) == 0x4000 && ((op >> 9) & 7) < 4) {
          set(kUnary[(op >> 9) & 3], sz);
          o.ea = ea;
          return o;
        }
      }
      switch (op & 0xFFC0) {
        case 0x40C0:
          set(M68K_MOVE_SR, 1);
          o.flags = M68K_F_FROM_SR;
          o.ea = ea;
          return o;
        case 0x46C0:
          set(M68K_MOVE_SR, 1);
          o.ea = ea;
          return o;
        case 0x42C0:
          set(M68K_MOVE_CCR, 1);
          o.flags = M68K_F_FROM_SR;
          o.ea = ea;
          return o;
        case 0x44C0:
          set(M68K_MOVE_CCR, 1);
          o.ea = ea;
          return o;
        case 0x4800:
          set(M68K_NBCD, 0);
          o.ea = ea;
          return o;
        default: break;
      }
      // SWAP is the mode 0 corner of the PEA pattern, so it is tested first.
      if ((op & 0xFFF8) == 0x4840) {
        set(M68K_SWAP, 1);
        o.reg = op & 7;
        return o;
      }
      if ((op & 0xFFC0) == 0x4840) {
        set(M68K_PEA, 2);
        o.ea = ea;
        return o;
      }
      if ((op & 0xFFB8) == 0x4880) {
        set(M68K_EXT, (op & 0x40) ? 2 : 1);
        o.reg = op & 7;
        return o;
      }
      // The mask ignores bit 10 (direction) and bit 6 (size). Mode 0 is left out because there the
      // pattern means EXT. The direction is not copied into the record and stays in the opcode
      // word.
      if ((op & 0xFB80) == 0x4880 && mode >= 1) {
        set(M68K_MOVEM, (op & 0x40) ? 2 : 1);
        o.ea = ea;
        o.own = M68K_OWN_MASK;
        return o;
      }
      if ((op & 0xFF00) == 0x4A00 && sz != 3) {
        set(M68K_TST, sz);
        o.ea = ea;
        return o;
      }
      if ((op & 0xFFC0) == 0x4AC0) {
        set(M68K_TAS, 0);
        o.ea = ea;
        return o;
      }
      if (((op >> 6) & 7) == 7) {
        set(M68K_LEA, 2);
        o.reg = rx;
        o.ea = ea;
        return o;
      }
      if (((op >> 6) & 7) == 6) {
        set(M68K_CHK, 1);
        o.reg = rx;
        o.ea = ea;
        return o;
      }
      return o;  // bits 8-7 = 10 and the 68010/68020 words stay refused
    }
    case 0x5: {
      if (sz == 3) {
        if (mode == 1) {
          set(M68K_DBCC, 1);
          o.reg = op & 7;
          o.own = M68K_OWN_DISP16;
        } else {
          set(M68K_SCC, 0);
          o.ea = ea;
        }
        return o;
      }
      set((op & 0x0100) ? M68K_SUBQ : M68K_ADDQ, sz);
      // The three-bit quick field encodes 1 to 8, with 0 standing for 8.
      o.imm = static_cast<int8_t>(rx == 0 ? 8 : rx);
      o.ea = ea;
      return o;
    }
    case 0x6: {
      const int cond = (op >> 8) & 0xF;
      set(cond == 0 ? M68K_BRA : cond == 1 ? M68K_BSR : M68K_BCC, 0);
      const int d = op & 0xFF;
      // The displacement byte doubles as a selector: 0 means a word follows, $FF a long, and other
      // values are the displacement itself. $60FE holds -2, counted from address + 2, so it
      // branches to itself.
      if (d == 0x00)
        o.own = M68K_OWN_DISP16;
      else if (d == 0xFF)
        o.own = M68K_OWN_DISP32;
      else
        o.flags = M68K_F_BRANCH8;
      return o;
    }
    case 0x7: {
      if (op & 0x0100) return o;
      set(M68K_MOVEQ, 2);
      o.reg = rx;
      // The cast sign-extends the byte: $70FF carries -1.
      o.imm = static_cast<int8_t>(op & 0xFF);
      return o;
    }
    case 0x8:
    case 0xC: {
      const bool is_and = (op >> 12) == 0xC;
      const int opm = (op >> 6) & 7;
      if (opm == 3 || opm == 7) {
        set(is_and ? (opm == 3 ? M68K_MULU : M68K_MULS) : (opm == 3 ? M68K_DIVU : M68K_DIVS), 1);
        o.reg = rx;
        o.ea = ea;
        return o;
      }
      // Bit 8 set with modes 0 and 1 is the BCD form, which must be taken before AND and OR.
      if ((op & 0x01F0) == 0x0100) {
        set(is_and ? M68K_ABCD : M68K_SBCD, 0);
        o.reg = rx;
        // Holds the source register, plus 8 for the predecrement form: $C109 gives 9. It is not a
        // real EA field, so m68k_decode_opcode counts no extension words for it.
        o.ea = static_cast<int8_t>((op & 8) + (op & 7));
        if (op & 8) o.flags = M68K_F_MEM_FORM;
        return o;
      }
      if (is_and) {
        const int b83 = (op >> 3) & 0x3F;
        // The three EXG pairings: data with data, address with address, data with address. reg and
        // ea keep their blank values, so the registers have to be read from the opcode word.
        if (b83 == 0x28 || b83 == 0x29 || b83 == 0x31) {
          set(M68K_EXG, 2);
          return o;
        }
      }
      set(is_and ? M68K_AND : M68K_OR, sz);
      o.reg = rx;
      o.ea = ea;
      return o;
    }
    case 0x9:
    case 0xD: {
      const bool add = (op >> 12) == 0xD;
      if (sz == 3) {
        set(add ? M68K_ADDA : M68K_SUBA, (op & 0x0100) ? 2 : 1);
        o.reg = rx;
        o.ea = ea;
        return o;
      }
      // ADD and SUB have no register destination in this direction, so modes 0 and 1 are the
      // extended forms. They must be split off before the general case.
      if ((op & 0x0100) && mode <= 1) {
        set(add ? M68K_ADDX : M68K_SUBX, sz);
        o.reg = rx;
        o.ea = static_cast<int8_t>((op & 8) + (op & 7));
        if (op & 8) o.flags = M68K_F_MEM_FORM;
        return o;
      }
      set(add ? M68K_ADD : M68K_SUB, sz);
      o.reg = rx;
      o.ea = ea;
      return o;
    }
    case 0xB: {
      // With bit 8 set, the row is shared: mode 1 is CMPM and the other modes are EOR.
      if (sz == 3) {
        set(M68K_CMPA, (op & 0x0100) ? 2 : 1);
        o.reg = rx;
        o.ea = ea;
      } else if (!(op & 0x0100)) {
        set(M68K_CMP, sz);
        o.reg = rx;
        o.ea = ea;
      } else if (mode == 1) {
        set(M68K_CMPM, sz);
        o.reg = rx;
        o.ea = static_cast<int8_t>(8 + (op & 7));
      } else {
        set(M68K_EOR, sz);
        o.reg = rx;
        o.ea = ea;
      }
      return o;
    }
    case 0xE: {
      // Row is the operation, column the direction. Memory forms take the row from bits 10-9,
      // register forms from bits 4-3.
      static constexpr uint8_t kShift[4][2] = {
          {M68K_ASR, M68K_ASL}, {M68K_LSR, M68K_LSL}, {M68K_ROXR, M68K_ROXL}, {M68K_ROR, M68K_ROL}};
      const int left = (op >> 8) & 1;
      if (sz == 3) {
        set(kShift[(op >> 9) & 3][left], 1);
        o.flags = M68K_F_MEM_SHIFT;
        o.ea = ea;
        return o;
      }
      set(kShift[(op >> 3) & 3][left], sz);
      o.reg = op & 7;
      // Bit 5 puts the count in a data register, whose number goes into ea; otherwise ea is -1 and
      // imm holds the count, 0 again meaning 8. $E188 becomes LSL.L of D0 by 8.
      if (op & 0x20) {
        o.ea = static_cast<int8_t>(rx);
      } else {
        o.ea = -1;
        o.imm = static_cast<int8_t>(rx == 0 ? 8 : rx);
      }
      return o;
    }
    case 0xA:
    case 0xF: set(M68K_ILLEGAL, 0); return o;
    default: return o;
  }
}

}  // namespace

// Adds the instruction's length to what classify found: the opcode, its own words, then those of
// each EA. $23FC, a long MOVE of an immediate to an absolute long address, comes to 1+0+2+2 = 5
// words, the largest total possible here.
M68kOpInfo m68k_decode_opcode(uint16_t op) {
  M68kOpInfo o = classify(op);
  if (o.type != M68K_UNKNOWN) {
    int own = 0;
    switch (o.own) {
      case M68K_OWN_IMM_LONG:
      case M68K_OWN_DISP32: own = 2; break;
      case M68K_OWN_NONE: own = 0; break;
      default: own = 1; break;
    }
    // Forms whose EA field carries no extension words of its own: registers encoded in the opcode,
    // the SR/CCR immediates (their #data is the own word) and MOVEP (displacement is the own word).
    const bool ea_has_words = o.ea >= 0 && o.type != M68K_MOVEP && o.type != M68K_ABCD && o.type != M68K_SBCD &&
                              o.type != M68K_ADDX && o.type != M68K_SUBX && o.type != M68K_CMPM &&
                              !(o.type >= M68K_ORI_CCR && o.type <= M68K_EORI_SR) &&
                              !(o.type >= M68K_LSL && o.type <= M68K_ROXR && !(o.flags & M68K_F_MEM_SHIFT));
    o.ea_words = ea_has_words ? static_cast<uint8_t>(m68k_ea_ext_count((o.ea >> 3) & 7, o.ea & 7, o.size)) : 0;
    if (o.type == M68K_MOVE || o.type == M68K_MOVEA)
      o.dst_words = static_cast<uint8_t>(m68k_ea_ext_count((o.dst_ea >> 3) & 7, o.dst_ea & 7, o.size));
    o.word_count = static_cast<uint8_t>(1 + own + o.ea_words + o.dst_words);
  } else {
    // A refused opcode still counts one word, so the decoder gives it a length of 2 bytes.
    o.word_count = 1;
  }
  return o;
}

const M68kOpInfo* m68k_decode_table() {
  // A function-local static, so the first caller builds it and concurrent first calls wait for
  // that one build.
  static const std::unique_ptr<M68kOpInfo[]> table = [] {
    std::unique_ptr<M68kOpInfo[]> t(new M68kOpInfo[0x10000]);
    // The index is 32 bits wide because a 16-bit one would wrap before reaching $10000. The array
    // starts uninitialised, and this loop writes each entry.
    for (uint32_t op = 0; op < 0x10000; ++op) t[op] = m68k_decode_opcode(static_cast<uint16_t>(op));
    return t;
  }();
  return table.get();
}

// Joins two bytes high first, the 68000's order, whatever the host's order is. With a callback,
// data and size are ignored and the bounds are the callback's concern.
uint16_t m68k_interp_fetch16(const M68kFetch* fetch, uint32_t address) {
  if (fetch->read_byte)
    return static_cast<uint16_t>((fetch->read_byte(address, fetch->user) << 8) |
                                 fetch->read_byte(address + 1, fetch->user));
  // Both bytes must lie inside the buffer; with size 4, address 2 reads and address 3 does not.
  // The second test catches address + 1 wrapping to 0. The $FFFF returned decodes as M68K_ILLEGAL.
  if (address + 1 >= fetch->size || address + 1 < address) return 0xFFFF;
  return static_cast<uint16_t>((fetch->data[address] << 8) | fetch->data[address + 1]);
}

// Expects insn's address and word_count to be set already and cursor to stand at the next unread
// word, counted from the same base as insn's address, since the length is their difference.
void m68k_interp_ext_words(const M68kFetch* fetch, uint32_t* cursor, M68kInsn* insn, int mode, int reg, int size) {
  const int n = m68k_ea_ext_count(mode, reg, size);
  // Stops once the eight-word array is full, leaving cursor at the first word not stored.
  for (int i = 0; i < n && insn->word_count < 8; ++i) {
    insn->words[insn->word_count++] = m68k_interp_fetch16(fetch, *cursor);
    *cursor += 2;
  }
  insn->length = static_cast<int32_t>(*cursor - insn->address);
}

bool m68k_decode(const M68kFetch* fetch, uint32_t address, M68kInsn* insn) {
  if (!insn) return false;
  address &= 0xFFFFFF;
  // m68k_decode_with writes only the words the instruction has, so clearing first keeps a reused
  // record from showing words of the previous one.
  std::memset(insn->words, 0, sizeof insn->words);
  m68k_decode_with([fetch](uint32_t a) { return m68k_interp_fetch16(fetch, a); }, address, insn, m68k_decode_table());
  return true;
}
