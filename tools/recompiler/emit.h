// The instruction emitter: C++ statements for one instruction's operands and effects.
#pragma once
#include <functional>
#include <string>

#include "tools/recompiler/recompiler.h"

namespace recomp {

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
  bool movem();
};

}  // namespace recomp
