// The instruction emitter: C++ statements for one instruction's operands and effects.
#pragma once
#include <functional>
#include <string>

#include "tools/recompiler/recompiler.h"

namespace recomp {

// The rc:: names of an operation size (0 byte, 1 word, 2 long) and of a condition (0-15).
std::string rc_size(int size);
std::string rc_cond(int cond);
// A literal the emitter wrote ("0x1Fu"): its value.
bool rc_literal(const std::string& expr, uint32_t* value);

struct InsnEmitter {
  const M68kInsn& in;
  std::string& out;
  bool divu_clear_c = true;
  int wi = 1;    // next extension word
  int ntmp = 0;  // temporaries named t0, t1, ...

  InsnEmitter(const M68kInsn& insn, std::string& o) : in(insn), out(o) {}

  // Statements of the instruction's effects; false for instructions the routine emitter handles itself
  // (flow, SR writes) or cannot translate.
  bool effect();

  void line(const std::string& s);
  std::string tmp();
  uint16_t next();
  std::string index_expr(uint16_t ext);
  // Address of a control operand (consumes its extension words).
  std::string address(int mode, int reg);
  // Reads an operand into a temporary (post-increment and pre-decrement applied); returns its name.
  std::string read(int ea, int size);
  void write(int ea, int size, const std::string& value);
  // Read, op, write back once; op emits flag code and returns the result's name.
  void rmw(int ea, int size, const std::function<std::string(const std::string&)>& op);
  std::string value(const std::string& expr);
  // Sign extension of a value to 32 bits, folded for a literal.
  std::string sext(int size, const std::string& v);
  // N and Z from a result, V and C cleared (MOVE, TST and the logic group), folded for a literal.
  void flags_nz(int size, const std::string& v);
  bool movem();
};

}  // namespace recomp
