// C++ for the effects of one 68000 instruction on g_cpu and the bus (no accounting, no control flow).
#include <cctype>
#include <cstdio>

#include "tools/recompiler/emit.h"

namespace recomp {

namespace {

// Turns one decoded 68000 instruction into C++ statement text appended to `out`: effect() switches
// on the instruction type and builds the operand access, the arithmetic and the flag update from
// read, write, rmw and address. The helpers share two counters, so call order matters: `wi` moves
// through the extension words in encoding order, and `ntmp` numbers the temporaries. Operands
// travel as strings, either a temporary's name or a literal, and a literal lets write_call, sext
// and flags_nz fold work while emitting. Temporaries restart at t0 and names such as `q`, `sr` and
// `start` are fixed, so each instruction's statements need a scope of their own.
std::string hx(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%Xu", v);
  return b;
}
const char* kRead[3] = {"m68k_read8", "m68k_read16", "m68k_read32"};
const char* kMaskHex[3] = {"0xFFu", "0xFFFFu", "0xFFFFFFFFu"};

// Bytes a post-increment or pre-decrement moves the address register, for size 0, 1 or 2. A byte
// access through A7 moves it by 2, not 1, which keeps the stack pointer even.
uint32_t step_of(int reg, int s) { return s == 0 ? (reg == 7 ? 2 : 1) : s == 1 ? 2 : 4; }

// Builds the bus write for address text `a` and value text `v`. A literal that fits the size goes
// in as it is; other byte and word values get a cast that cuts them to size. "0u" is tested by
// itself because rc_literal accepts just the "0x" form.
std::string write_call(int s, const std::string& a, const std::string& v) {
  uint32_t k = 0;
  const bool fits = v == "0u" || (rc_literal(v, &k) && k <= (s == 0 ? 0xFFu : s == 1 ? 0xFFFFu : 0xFFFFFFFFu));
  if (fits) return std::string(s == 0 ? "m68k_write8(" : s == 1 ? "m68k_write16(" : "m68k_write32(") + a + ", " + v + ");";
  switch (s) {
    case 0: return "m68k_write8(" + a + ", static_cast<uint8_t>(" + v + "));";
    case 1: return "m68k_write16(" + a + ", static_cast<uint16_t>(" + v + "));";
    default: return "m68k_write32(" + a + ", " + v + ");";
  }
}

}  // namespace

// Out-of-range sizes are clamped to the table, so -1 gives the byte name and 3 the long name.
std::string rc_size(int size) {
  static const char* const kName[3] = {"rc::kByte", "rc::kWord", "rc::kLong"};
  return kName[size < 0 ? 0 : size > 2 ? 2 : size];
}

static std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string rc_cond(int cond) { return "rc::kCond" + upper(kCondMnemonic[cond & 15]); }

// Accepts the form hx writes and leaves `*v` alone when it returns false. The length test
// guarantees at least one character between "0x" and "u".
bool rc_literal(const std::string& e, uint32_t* v) {
  if (e.size() < 4 || e.compare(0, 2, "0x") != 0 || e.back() != 'u') return false;
  size_t used = 0;
  const unsigned long n = std::stoul(e.substr(2, e.size() - 3), &used, 16);
  // The whole middle part must be digits. "0x1u + 0x2u" also starts with "0x" and ends in "u", but
  // parsing stops after the 1, so the compound expression is not taken for a literal.
  if (used != e.size() - 3) return false;
  *v = static_cast<uint32_t>(n);
  return true;
}

// Takes the word at `wi` and advances. Once `wi` reaches 8 it stays there and word 7 is returned,
// so the index never leaves words 0 to 7.
uint16_t InsnEmitter::next() { return in.words[wi < 8 ? wi++ : 7]; }

std::string InsnEmitter::tmp() { return "t" + std::to_string(ntmp++); }

void InsnEmitter::line(const std::string& s) { out += "    " + s + "\n"; }

// Xn of a brief extension word: the whole register, or its low word sign-extended.
std::string InsnEmitter::index_expr(uint16_t ext) {
  // Bit 15 picks address or data register, bits 12-14 its number and bit 11 the full width. For
  // example 0x9800 gives g_cpu.a[1] whole, while 0x9000 gives its low word sign-extended.
  const std::string r = std::string((ext & 0x8000) ? "g_cpu.a[" : "g_cpu.d[") + std::to_string((ext >> 12) & 7) + "]";
  return (ext & 0x0800) ? r : "rc::sext<rc::kWord>(" + r + ")";
}

// Returns an address expression without emitting a statement. Register parts are evaluated where
// the caller pastes the text, so a caller that changes the register afterwards must first store
// the address in a temporary. Register-direct, post-increment, pre-decrement and immediate modes
// have no address here and throw; read, write and rmw deal with the ones they support before
// calling.
std::string InsnEmitter::address(int mode, int reg) {
  switch (mode) {
    case 2: return "g_cpu.a[" + std::to_string(reg) + "]";
    // The 16-bit displacement is sign-extended, then added as unsigned: 0xFFFC becomes
    // 0xFFFFFFFCu, and the wrapping 32-bit sum is the register minus 4.
    case 5: return "(g_cpu.a[" + std::to_string(reg) + "] + " + hx(uint32_t(int32_t(int16_t(next())))) + ")";
    case 6: {
      const uint16_t ext = next();
      const uint32_t disp = uint32_t(int32_t(int8_t(ext & 0xFF)));
      return "(g_cpu.a[" + std::to_string(reg) + "] + " + index_expr(ext) + (disp ? " + " + hx(disp) : "") + ")";
    }
    case 7:
      switch (reg) {
        // An absolute short address is sign-extended too, so 0x8000 means 0xFFFF8000.
        case 0: return hx(uint32_t(int32_t(int16_t(next()))));
        case 1: {
          // The high word is fetched in its own statement, since two next() calls within one
          // expression could run in either order.
          const uint32_t hi = next();
          return hx(hi << 16 | next());
        }
        case 2: {
          // PC-relative operands count from the address of their own extension word, so the base
          // must be taken before next() advances `wi`. For an instruction at 0x1000 with `wi` at 1
          // and displacement 0x10, the base is 0x1002 and the result 0x1012.
          const uint32_t base = in.address + 2 * uint32_t(wi);
          return hx(base + uint32_t(int32_t(int16_t(next()))));
        }
        case 3: {
          const uint32_t base = in.address + 2 * uint32_t(wi);
          const uint16_t ext = next();
          return "(" + hx(base + uint32_t(int32_t(int8_t(ext & 0xFF)))) + " + " + index_expr(ext) + ")";
        }
        default: break;
      }
      break;
    default: break;
  }
  throw Error("no address for EA mode " + std::to_string(mode) + "/" + std::to_string(reg) + " at " + hex6(in.address));
}

// Register operands are masked to the operand size, so callers get a value without stray upper
// bits. Since the operand is copied into a const temporary, later statements may change the
// register or memory it came from. An immediate comes back as literal text instead of a name.
std::string InsnEmitter::read(int ea, int s) {
  const int mode = (ea >> 3) & 7, reg = ea & 7;
  const std::string r = std::to_string(reg);
  const std::string t = tmp();
  switch (mode) {
    case 0:
      line("const uint32_t " + t + " = g_cpu.d[" + r + "]" + (s == 2 ? "" : std::string(" & ") + kMaskHex[s]) + ";");
      break;
    case 1:
      line("const uint32_t " + t + " = g_cpu.a[" + r + "]" + (s == 2 ? "" : std::string(" & ") + kMaskHex[s]) + ";");
      break;
    case 3:
      // The old address is kept in a second name built from the temporary, such as t0a, so the
      // access uses the value before the increment.
      line("const uint32_t " + t + "a = g_cpu.a[" + r + "];");
      line("const uint32_t " + t + " = " + kRead[s] + "(" + t + "a);");
      line("g_cpu.a[" + r + "] = " + t + "a + " + std::to_string(step_of(reg, s)) + ";");
      break;
    case 4:
      line("g_cpu.a[" + r + "] -= " + std::to_string(step_of(reg, s)) + ";");
      line("const uint32_t " + t + " = " + kRead[s] + "(g_cpu.a[" + r + "]);");
      break;
    case 7:
      if (reg == 4) {  // the literal itself
        // A long immediate is two words, high word first. A byte immediate still takes a whole
        // word, of which the low byte counts.
        uint32_t v = next();
        if (s == 2) v = v << 16 | next();
        if (s == 0) v &= 0xFF;
        // No temporary was declared for a literal, so the reserved number is given back.
        --ntmp;
        return hx(v);
      }
      [[fallthrough]];
    default: line("const uint32_t " + t + " = " + kRead[s] + "(" + address(mode, reg) + ");"); break;
  }
  return t;
}

// Writes to an operand that is not read first. An address register gets the full 32 bits with no
// extension, so the value must already be complete. The text `v` is pasted after any pre-decrement
// statement and is evaluated at that point.
void InsnEmitter::write(int ea, int s, const std::string& v) {
  const int mode = (ea >> 3) & 7, reg = ea & 7;
  const std::string r = std::to_string(reg);
  switch (mode) {
    case 0: line("rc::set_d<" + rc_size(s) + ">(" + r + ", " + v + ");"); return;
    case 1: line("g_cpu.a[" + r + "] = " + v + ";"); return;
    case 3: {
      const std::string t = tmp();
      line("const uint32_t " + t + " = g_cpu.a[" + r + "];");
      line(write_call(s, t, v));
      line("g_cpu.a[" + r + "] = " + t + " + " + std::to_string(step_of(reg, s)) + ";");
      return;
    }
    case 4:
      line("g_cpu.a[" + r + "] -= " + std::to_string(step_of(reg, s)) + ";");
      line(write_call(s, "g_cpu.a[" + r + "]", v));
      return;
    default: line(write_call(s, address(mode, reg), v)); return;
  }
}

// The address goes into a temporary, so the read and the write hit the same place and the register
// steps just once. Address registers as direct operands end in address() and throw, so callers
// must handle them before this.
void InsnEmitter::rmw(int ea, int s, const std::function<std::string(const std::string&)>& op) {
  const int mode = (ea >> 3) & 7, reg = ea & 7;
  const std::string r = std::to_string(reg);
  const std::string ss = rc_size(s);
  if (mode == 0) {
    const std::string v = tmp();
    line("const uint32_t " + v + " = g_cpu.d[" + r + "]" + (s == 2 ? "" : std::string(" & ") + kMaskHex[s]) + ";");
    // op(v) runs while the argument is being built, before line() appends anything, so the
    // statements it emits land ahead of this set_d.
    line("rc::set_d<" + ss + ">(" + r + ", " + op(v) + ");");
    return;
  }
  const std::string a = tmp(), v = tmp();
  if (mode == 3)
    line("const uint32_t " + a + " = g_cpu.a[" + r + "];");
  else if (mode == 4)
    line("const uint32_t " + a + " = (g_cpu.a[" + r + "] -= " + std::to_string(step_of(reg, s)) + ");");
  else
    line("const uint32_t " + a + " = " + address(mode, reg) + ";");
  line("const uint32_t " + v + " = " + kRead[s] + "(" + a + ");");
  const std::string res = op(v);
  line(write_call(s, a, res));
  // The register is stepped last, from the saved address.
  if (mode == 3) line("g_cpu.a[" + r + "] = " + a + " + " + std::to_string(step_of(reg, s)) + ";");
}

// Flag-setting helpers return an expression naming the result.
std::string InsnEmitter::value(const std::string& expr) {
  // Naming the result makes the expression run once, at this point, even if the name is then used
  // for both the flags and the write-back.
  const std::string t = tmp();
  line("const uint32_t " + t + " = " + expr + ";");
  return t;
}

// A literal is extended while emitting: 0x80u at byte size becomes 0xFFFFFF80u.
std::string InsnEmitter::sext(int size, const std::string& v) {
  uint32_t k = 0;
  if (size == 2) return v;
  if (!rc_literal(v, &k)) return "rc::sext<" + rc_size(size) + ">(" + v + ")";
  return hx(size == 0 ? uint32_t(int32_t(int8_t(k))) : uint32_t(int32_t(int16_t(k))));
}

// For a literal the outcome is known now, so one constant is written: byte 0x80u gives rc::kN,
// 0x0u gives rc::kZ, 0x12u gives 0. Anything else is left to rc::nz at run time.
void InsnEmitter::flags_nz(int size, const std::string& v) {
  uint32_t k = 0;
  if (!rc_literal(v, &k)) {
    line("rc::nz<" + rc_size(size) + ">(" + v + ");");
    return;
  }
  const uint32_t msb = size == 0 ? 0x80u : size == 1 ? 0x8000u : 0x80000000u;
  const uint32_t mask = size == 0 ? 0xFFu : size == 1 ? 0xFFFFu : 0xFFFFFFFFu;
  line(std::string("rc::nzvc(") + ((k & mask) == 0 ? "rc::kZ" : (k & msb) ? "rc::kN" : "0") + ");");
}

// One case per instruction type. Where false is returned, nothing has been appended to `out`. The
// rc arithmetic helpers take the source first and the destination second, so sub(a, b) stands for
// b - a.
bool InsnEmitter::effect() {
  const uint16_t op = in.words[0];
  // A missing size (negative) is treated as byte, which keeps the table lookups below in range.
  const int s = in.size < 0 ? 0 : in.size;
  const std::string S = rc_size(s);
  const int ea = in.ea;
  const int mode = (ea >> 3) & 7;
  const std::string R = std::to_string(in.reg);
  const std::string mask = kMaskHex[s];
  switch (in.type) {
    case M68K_NOP: return true;
    case M68K_MOVE: {
      const std::string v = read(ea, s);
      // The source is read first because its extension words precede those of the destination;
      // `wi` simply carries on from one to the other.
      write(in.dst_ea, s, v);
      flags_nz(s, v);
      return true;
    }
    case M68K_MOVEA: {
      const std::string v = read(ea, s);
      // The whole register is loaded, a word source being sign-extended, and the flags stay as
      // they are. Any post-increment was emitted by read(), so when source and destination are the
      // same register the loaded value wins.
      line("g_cpu.a[" + R + "] = " + sext(s, v) + ";");
      return true;
    }
    case M68K_MOVEQ:
      line("g_cpu.d[" + R + "] = " + hx(uint32_t(in.imm)) + ";");
      flags_nz(2, hx(uint32_t(in.imm)));
      return true;
    case M68K_LEA: line("g_cpu.a[" + R + "] = " + address(mode, ea & 7) + ";"); return true;
    case M68K_PEA: {
      // The address is fixed before A7 moves, so an operand based on A7 uses the stack pointer as
      // it was before the push.
      const std::string a = value(address(mode, ea & 7));
      line("g_cpu.a[7] -= 4;");
      line("m68k_write32(g_cpu.a[7], " + a + ");");
      return true;
    }
    case M68K_TST: {
      flags_nz(s, read(ea, s));
      return true;
    }
    case M68K_CLR:
      if (mode == 0) {
        line("rc::set_d<" + S + ">(" + std::to_string(ea & 7) + ", 0u);");
      } else {
        // The value read is not needed, but the bus read itself is kept; the cast to void uses up
        // the otherwise unused temporary.
        rmw(ea, s, [&](const std::string& v) {  // the 68000 reads the operand first
          line("(void)" + v + ";");
          return std::string("0u");
        });
      }
      line("rc::nzvc(rc::kZ);");
      return true;
    case M68K_NEG:
      // Negation is 0 - v: the operand is the source and zero the destination.
      rmw(ea, s, [&](const std::string& v) { return value("rc::sub<" + S + ">(" + v + ", 0u)"); });
      return true;
    case M68K_NEGX:
      rmw(ea, s, [&](const std::string& v) { return value("rc::subx<" + S + ">(" + v + ", 0u)"); });
      return true;
    case M68K_NOT:
      rmw(ea, s, [&](const std::string& v) {
        // The complement works on 32 bits, so it is masked back to size: byte 0x0F gives
        // 0xFFFFFFF0, then 0xF0.
        const std::string r = value("~" + v + " & " + mask);
        flags_nz(s, r);
        return r;
      });
      return true;
    case M68K_EXT:
      // Size long extends the low word to 32 bits; otherwise the low byte is extended and stored
      // as a word.
      if (s == 2) {
        line("g_cpu.d[" + R + "] = rc::sext<rc::kWord>(g_cpu.d[" + R + "]);");
        flags_nz(2, "g_cpu.d[" + R + "]");
      } else {
        line("rc::set_d<rc::kWord>(" + R + ", rc::sext<rc::kByte>(g_cpu.d[" + R + "]));");
        flags_nz(1, "g_cpu.d[" + R + "]");
      }
      return true;
    case M68K_SWAP:
      line("g_cpu.d[" + R + "] = (g_cpu.d[" + R + "] >> 16) | (g_cpu.d[" + R + "] << 16);");
      flags_nz(2, "g_cpu.d[" + R + "]");
      return true;
    case M68K_ORI:
    case M68K_ANDI:
    case M68K_EORI:
    case M68K_SUBI:
    case M68K_ADDI:
    case M68K_CMPI: {
      // Masking keeps the literal within the operand size: -1 at byte size becomes 0xFFu.
      const std::string imm = hx(uint32_t(in.imm) & (s == 0 ? 0xFF : s == 1 ? 0xFFFF : 0xFFFFFFFF));
      // The immediate comes before the operand's extension words: one word for byte and word size,
      // two for long. Without this skip, address() would take the immediate for a displacement.
      wi = s == 2 ? 3 : 2;
      if (in.type == M68K_CMPI) {
        // A compare reads the operand and sets flags, so it must not go through rmw, which would
        // write to the bus.
        const std::string v = read(ea, s);
        line("rc::cmp<" + S + ">(" + imm + ", " + v + ");");
        return true;
      }
      rmw(ea, s, [&](const std::string& v) {
        switch (in.type) {
          case M68K_SUBI: return value("rc::sub<" + S + ">(" + imm + ", " + v + ")");
          case M68K_ADDI: return value("rc::add<" + S + ">(" + imm + ", " + v + ")");
          default: {
            const char* o = in.type == M68K_ORI ? " | " : in.type == M68K_ANDI ? " & " : " ^ ";
            const std::string r = value(v + o + imm);
            flags_nz(s, r);
            return r;
          }
        }
      });
      return true;
    }
    case M68K_ADD:
    case M68K_SUB:
    case M68K_AND:
    case M68K_OR: {
      // Bit 8 of the opcode gives the direction: set, the data register is the source and the
      // operand is rewritten; clear, the result goes to the data register.
      const bool to_ea = op & 0x0100;
      auto combine = [&](const std::string& src, const std::string& dst) {
        switch (in.type) {
          case M68K_ADD: return value("rc::add<" + S + ">(" + src + ", " + dst + ")");
          case M68K_SUB: return value("rc::sub<" + S + ">(" + src + ", " + dst + ")");
          default: {
            const std::string r = value(src + (in.type == M68K_AND ? " & " : " | ") + dst);
            flags_nz(s, r);
            return r;
          }
        }
      };
      // The parentheses matter because this text is pasted next to & and |, where the mask would
      // otherwise bind to the wrong part.
      const std::string dn = "(g_cpu.d[" + R + "]" + (s == 2 ? "" : " & " + mask) + ")";
      if (to_ea) {
        rmw(ea, s, [&](const std::string& v) { return combine(dn, v); });
      } else {
        const std::string e = read(ea, s);
        const std::string d = value(dn);
        // For SUB.W (A0),D1 this yields set_d<rc::kWord>(1, t2), with t2 = sub(t0, t1), that is D1
        // minus the memory word.
        line("rc::set_d<" + S + ">(" + R + ", " + combine(e, d) + ");");
      }
      return true;
    }
    case M68K_EOR:
      rmw(ea, s, [&](const std::string& v) {
        // The data register is not trimmed beforehand, so the mask after the XOR brings the result
        // to size.
        const std::string r = value("(" + v + " ^ g_cpu.d[" + R + "]) & " + mask);
        flags_nz(s, r);
        return r;
      });
      return true;
    case M68K_CMP: {
      const std::string e = read(ea, s);
      line("rc::cmp<" + S + ">(" + e + ", g_cpu.d[" + R + "]" + (s == 2 ? "" : " & " + mask) + ");");
      return true;
    }
    case M68K_ADDA:
    case M68K_SUBA:
    case M68K_CMPA: {
      const std::string src = read(ea, s);
      // Address arithmetic is done on all 32 bits even at word size, hence the sign extension and
      // the long compare below. The add and subtract forms emit no flag code.
      const std::string e = s == 2 ? src : value(sext(s, src));
      if (in.type == M68K_ADDA)
        line("g_cpu.a[" + R + "] += " + e + ";");
      else if (in.type == M68K_SUBA)
        line("g_cpu.a[" + R + "] -= " + e + ";");
      else
        line("rc::cmp<rc::kLong>(" + e + ", g_cpu.a[" + R + "]);");
      return true;
    }
    case M68K_ADDQ:
    case M68K_SUBQ: {
      const bool add = in.type == M68K_ADDQ;
      // On an address register the quick forms change all 32 bits whatever the size and leave the
      // flags alone. rmw cannot take this mode, so it has to be caught here.
      if (mode == 1) {
        line("g_cpu.a[" + std::to_string(ea & 7) + "] " + (add ? "+= " : "-= ") + hx(uint32_t(in.imm)) + ";");
        return true;
      }
      rmw(ea, s, [&](const std::string& v) {
        return value(std::string(add ? "rc::add<" : "rc::sub<") + S + ">(" + hx(uint32_t(in.imm)) + ", " + v + ")");
      });
      return true;
    }
    case M68K_ADDX:
    case M68K_SUBX: {
      const int ry = ea & 7;
      const std::string op_name = std::string(in.type == M68K_SUBX ? "rc::subx<" : "rc::addx<") + S + ">(";
      const std::string st = std::to_string(step_of(ry, s)), sd = std::to_string(step_of(in.reg, s));
      // Both operands are pre-decremented, source completely before destination. If both name the
      // same register, the destination is then the next lower item, as the order of these
      // statements ensures.
      if (in.mem_form) {
        line("g_cpu.a[" + std::to_string(ry) + "] -= " + st + ";");
        const std::string src = value(std::string(kRead[s]) + "(g_cpu.a[" + std::to_string(ry) + "])");
        line("g_cpu.a[" + R + "] -= " + sd + ";");
        const std::string dst = value(std::string(kRead[s]) + "(g_cpu.a[" + R + "])");
        line(write_call(s, "g_cpu.a[" + R + "]", op_name + src + ", " + dst + ")"));
      } else {
        line("rc::set_d<" + S + ">(" + R + ", " + op_name + "g_cpu.d[" + std::to_string(ry) + "] & " + mask +
             ", g_cpu.d[" + R + "] & " + mask + "));");
      }
      return true;
    }
    case M68K_CMPM: {
      const int ry = ea & 7;
      // The source register is stepped before the destination is read, so (A0)+,(A0)+ compares two
      // neighbouring items.
      const std::string src = value(std::string(kRead[s]) + "(g_cpu.a[" + std::to_string(ry) + "])");
      line("g_cpu.a[" + std::to_string(ry) + "] += " + std::to_string(step_of(ry, s)) + ";");
      const std::string dst = value(std::string(kRead[s]) + "(g_cpu.a[" + R + "])");
      line("g_cpu.a[" + R + "] += " + std::to_string(step_of(in.reg, s)) + ";");
      line("rc::cmp<" + S + ">(" + src + ", " + dst + ");");
      return true;
    }
    case M68K_ABCD:
    case M68K_SBCD: {
      const int ry = ea & 7;
      const std::string op_name = in.type == M68K_SBCD ? "rc::sbcd(" : "rc::abcd(";
      // Same order as the ADDX memory form, always with byte steps, so A7 moves by 2.
      if (in.mem_form) {
        line("g_cpu.a[" + std::to_string(ry) + "] -= " + std::to_string(step_of(ry, 0)) + ";");
        const std::string src = value("m68k_read8(g_cpu.a[" + std::to_string(ry) + "])");
        line("g_cpu.a[" + R + "] -= " + std::to_string(step_of(in.reg, 0)) + ";");
        const std::string dst = value("m68k_read8(g_cpu.a[" + R + "])");
        line(write_call(0, "g_cpu.a[" + R + "]", op_name + src + ", " + dst + ")"));
      } else {
        line("rc::set_d<rc::kByte>(" + R + ", " + op_name + "g_cpu.d[" + std::to_string(ry) + "] & 0xFFu, g_cpu.d[" +
             R + "] & 0xFFu));");
      }
      return true;
    }
    case M68K_NBCD:
      // Decimal negation, written as 0 - v like NEG.
      rmw(ea, 0, [&](const std::string& v) { return value("rc::sbcd(" + v + ", 0u)"); });
      return true;
    case M68K_MULU:
    case M68K_MULS: {
      // The source is a word and the product fills the whole register. Both products fit in 32
      // bits: the largest unsigned one is 0xFFFF * 0xFFFF = 0xFFFE0001.
      const std::string e = read(ea, 1);
      if (in.type == M68K_MULU)
        line("g_cpu.d[" + R + "] = (g_cpu.d[" + R + "] & 0xFFFFu) * " + e + ";");
      else
        line("g_cpu.d[" + R + "] = uint32_t(int32_t(int16_t(g_cpu.d[" + R + "])) * int32_t(int16_t(" + e + ")));");
      flags_nz(2, "g_cpu.d[" + R + "]");
      return true;
    }
    case M68K_DIVU:
    case M68K_DIVS: {
      const std::string e = read(ea, 1);
      const bool imm = ea == 7 * 8 + 4;
      // An immediate divisor is known now, so the zero test is emitted for it just when it is
      // zero. For other operands the test is always emitted.
      if (!imm || (in.words[1] == 0)) {
        line("if (" + e + " == 0) {");
        if (divu_clear_c) line("  g_cpu.sr = static_cast<uint16_t>(g_cpu.sr & ~rc::kC);");
        // The division below follows with no second test, so the emitted code relies on this call
        // not returning to it when the divisor is zero.
        line("  rc::divide_by_zero(" + hx(in.address) + ");");
        line("}");
      }
      // The dividend is copied because the register is overwritten with the packed result.
      const std::string d = value("g_cpu.d[" + R + "]");
      if (in.type == M68K_DIVU) {
        line("const uint32_t q = " + d + " / " + e + ", rem = " + d + " % " + e + ";");
        line("const bool overflow = q > 0xFFFFu;");
      } else {
        // The signed quotient is computed in 64 bits: 0x80000000 divided by -1 does not fit in
        // int32_t. Here it gives 2147483648, which the range test reports as overflow.
        line("const int64_t sq = int64_t(int32_t(" + d + ")) / int16_t(" + e + ");");
        line("const uint32_t q = uint32_t(sq), rem = uint32_t(int64_t(int32_t(" + d + ")) % int16_t(" + e + "));");
        line("const bool overflow = sq < -32768 || sq > 32767;");
      }
      // X is kept; the other four flags are rebuilt.
      line("uint16_t sr = g_cpu.sr & ~(rc::kN | rc::kZ | rc::kV | rc::kC);");
      // On overflow the register keeps its old value and N and V are set. Otherwise the remainder
      // goes in the upper half and the quotient in the lower: 7 / 2 gives 0x00010003.
      line("if (overflow) {");
      line("  sr |= rc::kN | rc::kV;");
      line("} else {");
      line("  g_cpu.d[" + R + "] = (rem << 16) | (q & 0xFFFFu);");
      line("  if ((q & 0xFFFFu) == 0) sr |= rc::kZ;");
      line("  if (q & 0x8000u) sr |= rc::kN;");
      line("}");
      line("g_cpu.sr = sr;");
      return true;
    }
    case M68K_LSL:
    case M68K_LSR:
    case M68K_ASL:
    case M68K_ASR:
    case M68K_ROL:
    case M68K_ROR:
    case M68K_ROXL:
    case M68K_ROXR: {
      // The template argument is spelled from the mnemonic table, so the table must list the eight
      // shifts in the same order as the enum values starting at M68K_LSL.
      const std::string name = "rc::shift<M68K_" + upper(kShiftMnemonic[in.type - M68K_LSL]) + ", ";
      if (in.mem_shift) {
        // The memory form shifts one word by one bit.
        rmw(ea, 1, [&](const std::string& v) { return value(name + "rc::kWord>(" + v + ", 1)"); });
      } else {
        // A negative `ea` marks a count held in the instruction; otherwise `ea` is the number of
        // the data register with the count, taken modulo 64.
        const std::string count = ea < 0 ? std::to_string(in.imm) : "(g_cpu.d[" + std::to_string(ea) + "] & 63)";
        line("rc::set_d<" + S + ">(" + R + ", " + name + S + ">(g_cpu.d[" + R + "], " + count + "));");
      }
      return true;
    }
    case M68K_BTST:
    case M68K_BCHG:
    case M68K_BCLR:
    case M68K_BSET: {
      // A data register is handled as 32 bits with the bit number modulo 32, memory as one byte
      // with the number modulo 8.
      const bool in_reg = mode == 0;
      std::string bit;
      if (in.reg >= 0) {
        bit = "(g_cpu.d[" + R + "] & " + (in_reg ? "31u" : "7u") + ")";
      } else {
        bit = std::to_string(in.imm & (in_reg ? 31 : 7));
        // A bit number in the instruction occupies the first extension word, so the operand's own
        // words start at 2.
        wi = 2;
      }
      const int os = in_reg ? 2 : 0;
      // The bit mask is fixed before the operand is touched, which matters when the same register
      // holds both the bit number and the operand. A constant number folds: bit 5 gives 0x20u.
      const std::string m = in.reg >= 0 ? value("1u << " + bit) : hx(1u << std::stoi(bit));
      auto test = [&](const std::string& v) {
        // Z alone changes: it is set when the tested bit is 0.
        line("g_cpu.sr = static_cast<uint16_t>((g_cpu.sr & ~rc::kZ) | ((" + v + " & " + m + ") ? 0 : rc::kZ));");
      };
      if (in.type == M68K_BTST) {
        test(read(ea, os));
        return true;
      }
      rmw(ea, os, [&](const std::string& v) {
        // The test uses the value as read, so Z tells the state of the bit before the change.
        test(v);
        return value(in.type == M68K_BCHG ? v + " ^ " + m : in.type == M68K_BCLR ? v + " & ~" + m : v + " | " + m);
      });
      return true;
    }
    case M68K_SCC: {
      // Bits 8-11 of the opcode hold the condition.
      const int cc = (op >> 8) & 15;
      // ST and SF write a constant.
      write(ea, 0, cc == 0 ? "0xFFu" : cc == 1 ? "0u" : "(rc::cond<" + rc_cond(cc) + ">() ? 0xFFu : 0u)");
      return true;
    }
    case M68K_TAS:
      rmw(ea, 0, [&](const std::string& v) {
        // The flags describe the byte before bit 7 is set.
        flags_nz(0, v);
        return value(v + " | 0x80u");
      });
      return true;
    case M68K_LINK:
      line("const uint32_t saved = g_cpu.a[" + R + "];");
      line("g_cpu.a[7] -= 4;");
      line("m68k_write32(g_cpu.a[7], saved);");
      line("g_cpu.a[" + R + "] = g_cpu.a[7];");
      // The displacement is signed, so 0xFFF8 adds 0xFFFFFFF8u and reserves 8 bytes below the
      // saved register.
      line("g_cpu.a[7] += " + hx(uint32_t(int32_t(int16_t(in.words[1])))) + ";");
      return true;
    case M68K_UNLK:
      line("g_cpu.a[7] = g_cpu.a[" + R + "];");
      // The popped value is held until A7 has been stepped, so it still wins when the register
      // being restored is A7 itself.
      line("const uint32_t v = m68k_read32(g_cpu.a[7]);");
      line("g_cpu.a[7] += 4;");
      line("g_cpu.a[" + R + "] = v;");
      return true;
    case M68K_EXG: {
      const int rx = (op >> 9) & 7, ry = op & 7;
      std::string x, y;
      // Bits 3-7 of the opcode choose the pairing: two data registers, two address registers, or
      // else one data and one address register. For 0xC141 the field is 0x08, which swaps D0 and
      // D1.
      switch ((op >> 3) & 0x1F) {
        case 0x08:
          x = "g_cpu.d[" + std::to_string(rx) + "]";
          y = "g_cpu.d[" + std::to_string(ry) + "]";
          break;
        case 0x09:
          x = "g_cpu.a[" + std::to_string(rx) + "]";
          y = "g_cpu.a[" + std::to_string(ry) + "]";
          break;
        default:
          x = "g_cpu.d[" + std::to_string(rx) + "]";
          y = "g_cpu.a[" + std::to_string(ry) + "]";
          break;
      }
      line("const uint32_t v = " + x + ";");
      line(x + " = " + y + ";");
      line(y + " = v;");
      return true;
    }
    case M68K_MOVEM: return movem();
    case M68K_MOVE_USP: {
      const std::string an = "g_cpu.a[" + std::to_string(op & 7) + "]";
      // Bit 3 set copies the user stack pointer to the address register; clear copies the other
      // way.
      line((op & 8) ? an + " = g_cpu.usp;" : "g_cpu.usp = " + an + ";");
      return true;
    }
    case M68K_MOVE_SR:
      if (!in.from_sr) return false;
      write(ea, 1, "g_cpu.sr");
      return true;
    case M68K_MOVE_CCR:
      if (in.from_sr) {
        write(ea, 1, "(g_cpu.sr & 0x1Fu)");
      } else {
        const std::string v = read(ea, 1);
        // The five flag bits are replaced, the upper byte is kept and bits 5-7 become 0.
        line("g_cpu.sr = static_cast<uint16_t>((" + v + " & 0x1Fu) | (g_cpu.sr & 0xFF00u));");
      }
      return true;
    case M68K_ORI_CCR:
      line("g_cpu.sr = static_cast<uint16_t>(g_cpu.sr | " + hx(uint32_t(in.imm) & 0x1F) + ");");
      return true;
    case M68K_ANDI_CCR:
      // The bits in 0xA700 (trace, supervisor and interrupt mask) are added to the AND mask so
      // they survive. An immediate of 0x1E becomes 0xA71E, which clears just C among the flags.
      line("g_cpu.sr = static_cast<uint16_t>(g_cpu.sr & " + hx((uint32_t(in.imm) & 0x1F) | 0xA700) + ");");
      return true;
    case M68K_EORI_CCR:
      line("g_cpu.sr = static_cast<uint16_t>(g_cpu.sr ^ " + hx(uint32_t(in.imm) & 0x1F) + ");");
      return true;
    case M68K_ORI_SR:
      line("g_cpu.sr = static_cast<uint16_t>((g_cpu.sr | " + hx(uint32_t(in.imm) & 0xFFFF) +
           ") & rc::kSrImplemented);");
      return true;
    default: return false;
  }
}

bool InsnEmitter::movem() {
  const uint16_t mask = in.words[1];
  // The register mask is the first extension word, so the address words begin at 2.
  wi = 2;
  const int s = in.size == 2 ? 2 : 1;
  const uint32_t bytes = s == 2 ? 4 : 2;
  const int mode = (in.ea >> 3) & 7, reg = in.ea & 7;
  const bool to_regs = in.words[0] & 0x0400;
  auto name = [](int r) {
    return r < 8 ? "g_cpu.d[" + std::to_string(r) + "]" : "g_cpu.a[" + std::to_string(r - 8) + "]";
  };
  // For pre-decrement stores the mask is reversed: bit 0 is A7 and bit 15 is D0. Registers are
  // stored downwards from `start`; with mask 0x8001 at long size A7 goes to start - 4 and D0 to
  // start - 8.
  if (!to_regs && mode == 4) {
    line("const uint32_t start = g_cpu.a[" + std::to_string(reg) + "];");
    uint32_t off = 0;
    for (int i = 0; i < 16; ++i) {
      if (!(mask & (1u << i))) continue;
      const int r = 15 - i;
      off += bytes;
      // If the base register is in the list, the value stored is the one it had before the
      // instruction.
      const std::string v = r == 8 + reg ? "start" : name(r);
      line(write_call(s, "start - " + std::to_string(off) + "u", v));
    }
    line("g_cpu.a[" + std::to_string(reg) + "] = start - " + std::to_string(off) + "u;");
    return true;
  }
  // The base is captured once, so loading the base register in the middle of the list does not
  // move the addresses after it.
  line("const uint32_t start = " + (mode == 3 ? "g_cpu.a[" + std::to_string(reg) + "]" : address(mode, reg)) + ";");
  uint32_t off = 0;
  for (int r = 0; r < 16; ++r) {
    if (!(mask & (1u << r))) continue;
    const std::string a = "start + " + std::to_string(off) + "u";
    if (to_regs) {
      const std::string rd = std::string(kRead[s]) + "(" + a + ")";
      // Word loads fill the whole register, sign-extended, for data registers as well: 0x8000
      // becomes 0xFFFF8000.
      line(name(r) + " = " + (s == 2 ? rd : "uint32_t(int32_t(int16_t(" + rd + ")))") + ";");
    } else {
      line(write_call(s, a, name(r)));
    }
    off += bytes;
  }
  // The final address is stored after the loads, so it replaces any value loaded into the base
  // register.
  if (mode == 3) line("g_cpu.a[" + std::to_string(reg) + "] = start + " + std::to_string(off) + "u;");
  return true;
}

}  // namespace recomp
