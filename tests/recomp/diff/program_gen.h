// Random 68000 programs for the translator's differential test: a seed gives the assembly source of a program of
// routines (main first) that only call and jump forward, so every run ends. The routines use the common
// addressing modes and sizes, flag users, multiply and divide, bit operations, MOVEM, LINK/UNLK (A6 saved,
// written and given back inside the frame, also just before a tail call or a listed jump), EXG, PEA/LEA,
// JSR/BSR/RTS, bounded DBcc loops, branch tables called and jumped through, tail calls (also with bytes left
// pushed for the routine continued into), RTR, and pushes and pops around calls.
//
// Register roles: D6 counts loops (nothing else writes it), A0-A3 are memory bases loaded before each use into
// the scratch area $FF8000-$FF8FFF, A4 takes exchanges and copies of A6, A5 computed targets, A6 LINK frames;
// A7 stays below $FFFE00.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace program_gen {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 16);
  }
  int below(int n) { return int(next() % uint32_t(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[size_t(below(int(v.size())))];
  }
};

// What the harness installs before a run: RAM vector slot -> routine name.
struct VectorUse {
  uint32_t slot;
  std::string routine;
};

struct Program {
  std::string source;                      // GNU as, m68k syntax
  std::vector<std::string> jump_sites;     // labels of JMP d8(PC,Xn) into a branch table ("jumptable")
  std::vector<std::pair<std::string, int>> tables;  // label of a BRA.W table, slot count
  std::vector<VectorUse> vectors;
  int routines = 0;
};

namespace detail {

// CONT: entered only by a tail call that left 4 or 8 bytes pushed; OPEN: not chosen yet (a routine's kind is
// fixed when a routine before it first takes it as a target, so every continuation has a tail call into it).
enum Kind { NORMAL, CONT4, CONT8, OPEN };

struct Gen {
  Rng rng;
  std::vector<Kind> kinds;
  Program p;
  std::string out;
  int label = 0;
  int routine = 0;
  uint32_t next_slot = 0xFFFA70;
  bool use_vectors = true;

  explicit Gen(uint64_t seed) : rng(seed) {}

  std::string name(int r) const { return "r" + std::to_string(r); }
  std::string fresh() { return "L" + std::to_string(routine) + "_" + std::to_string(label++); }
  void emit(const std::string& s) { out += "        " + s + "\n"; }
  void at(const std::string& l) { out += l + ":\n"; }

  const char* sz() { return rng.pick(std::vector<const char*>{".b", ".w", ".l"}); }
  const char* szwl() { return rng.chance(50) ? ".w" : ".l"; }
  std::string d() {  // a free data register (not D6)
    static const char* r[] = {"%d0", "%d1", "%d2", "%d3", "%d4", "%d5", "%d7"};
    return r[rng.below(7)];
  }
  std::string base() { return "%a" + std::to_string(rng.below(4)); }
  std::string imm(const char* size) {
    const uint32_t v = rng.next();
    const uint32_t m = size[1] == 'b' ? 0xFF : size[1] == 'w' ? 0xFFFF : 0xFFFFFFFF;
    return "#" + std::to_string(v & m);
  }
  // One of the scratch addresses, in hexadecimal.
  std::string scratch() { return hex(0x8000 + 0x100 * uint32_t(rng.below(15))); }
  // A base register loaded with a scratch address; returns it.
  std::string load_base() {
    const std::string a = base();
    emit("lea     (0x" + scratch() + ").w," + a);
    return a;
  }
  static std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
  }
  // A memory operand on a freshly loaded base (any common mode); even offsets keep words and longs aligned.
  std::string mem() {
    const std::string a = load_base();
    switch (rng.below(8)) {
      case 0: return "(" + a + ")";
      case 1: return "(" + a + ")+";
      case 2: return "-(" + a + ")";
      case 3: return std::to_string(2 * rng.below(100)) + "(" + a + ")";
      case 4: {
        const std::string i = d();
        emit("andi.w  #0x7E," + i);
        return std::to_string(2 * rng.below(40)) + "(" + a + "," + i + ".w)";
      }
      case 5: return "(0x" + hex(0x9000 + 2 * uint32_t(rng.below(0x400))) + ").w";
      case 6: return "(0xFF" + hex(0x9800 + 2 * uint32_t(rng.below(0x300))) + ").l";
      default: return "(" + a + ")";
    }
  }

  void alu() {
    switch (rng.below(16)) {
      case 0: {
        const char* s = sz();
        emit(std::string(rng.pick(std::vector<const char*>{"add", "sub", "and", "or", "cmp"})) + s + "   " + d() +
             "," + d());
        break;
      }
      case 1: emit(std::string("eor") + sz() + "   " + d() + "," + d()); break;
      case 2: {
        const char* s = sz();
        emit(std::string(rng.pick(std::vector<const char*>{"addi", "subi", "andi", "ori", "eori", "cmpi"})) + s +
             "  " + imm(s) + "," + d());
        break;
      }
      case 3: emit(std::string(rng.chance(50) ? "addq" : "subq") + sz() + "  #" + std::to_string(1 + rng.below(8)) + "," + d()); break;
      case 4: emit("moveq   #" + std::to_string(int(rng.below(256)) - 128) + "," + d()); break;
      case 5: {
        const char* s = sz();
        emit(std::string("move") + s + "  " + (rng.chance(50) ? imm(s) : d()) + "," + d());
        break;
      }
      case 6:
        emit(std::string(rng.pick(std::vector<const char*>{"not", "neg", "negx", "clr", "tst"})) + sz() + "   " + d());
        break;
      case 7: emit(rng.chance(50) ? "ext.w   " + d() : rng.chance(50) ? "ext.l   " + d() : "swap    " + d()); break;
      case 8: {
        const char* s = sz();
        const char* op = rng.pick(std::vector<const char*>{"asl", "asr", "lsl", "lsr", "rol", "ror", "roxl", "roxr"});
        if (rng.chance(60))
          emit(std::string(op) + s + "  #" + std::to_string(1 + rng.below(8)) + "," + d());
        else
          emit(std::string(op) + s + "  " + d() + "," + d());
        break;
      }
      case 9:
        emit(std::string(rng.chance(50) ? "mulu.w" : "muls.w") + "  " + (rng.chance(30) ? imm(".w") : d()) + "," + d());
        break;
      case 10: {
        const std::string r = d();
        if (rng.chance(50)) {
          emit(std::string(rng.chance(50) ? "divu.w" : "divs.w") + "  #" + std::to_string(1 + rng.below(3000)) + "," + r);
        } else {
          std::string v = d();
          while (v == r) v = d();
          emit("ori.w   #1," + v);
          emit(std::string(rng.chance(50) ? "divu.w" : "divs.w") + "  " + v + "," + r);
        }
        break;
      }
      case 11: {
        const char* op = rng.pick(std::vector<const char*>{"btst", "bset", "bclr", "bchg"});
        emit(std::string(op) + "    " + (rng.chance(50) ? "#" + std::to_string(rng.below(32)) : d()) + "," + d());
        break;
      }
      case 12: emit(std::string(rng.chance(50) ? "addx" : "subx") + sz() + "  " + d() + "," + d()); break;
      case 13:
        emit("s" + std::string(rng.pick(std::vector<const char*>{"t", "f", "hi", "ls", "cc", "cs", "ne", "eq", "vc",
                                                                     "vs", "pl", "mi", "ge", "lt", "gt", "le"})) +
             "     " + d());
        break;
      case 14: {
        const int f = rng.below(3);
        if (f == 0) emit("exg     " + d() + "," + d());
        if (f == 1) emit("exg     %a" + std::to_string(rng.below(5)) + ",%a" + std::to_string(rng.below(5)));
        if (f == 2) emit("exg     " + d() + ",%a4");
        break;
      }
      default: {
        switch (rng.below(6)) {
          case 0: emit("move.w  #0x" + hex(rng.next() & 0x1F) + ",%ccr"); break;
          case 1: emit(std::string(rng.pick(std::vector<const char*>{"ori", "andi", "eori"})) + ".b  #0x" + hex(rng.next() & 0x1F) + ",%ccr"); break;
          case 2: emit("move.w  " + d() + ",%ccr"); break;
          case 3: emit("move.w  %sr," + d()); break;
          case 4: emit("move.w  #0x" + hex(0x2700 | (rng.next() & 0x18FF)) + ",%sr"); break;  // bits the chip lacks too
          default: emit("movea" + std::string(szwl()) + " " + d() + ",%a4"); break;
        }
      }
    }
  }

  void memory() {
    switch (rng.below(12)) {
      case 0: {
        const char* s = sz();
        const std::string m = mem();
        emit(std::string("move") + s + "  " + d() + "," + m);
        break;
      }
      case 1: {
        const char* s = sz();
        const std::string m = mem();
        emit(std::string("move") + s + "  " + m + "," + d());
        break;
      }
      case 2: {
        const char* s = sz();
        const std::string m = mem();
        const char* op = rng.pick(std::vector<const char*>{"add", "sub", "and", "or", "cmp"});
        emit(std::string(op) + s + "   " + m + "," + d());
        break;
      }
      case 3: {
        const char* s = sz();
        const std::string m = mem();
        emit(std::string(rng.pick(std::vector<const char*>{"add", "sub", "and", "or", "eor"})) + s + "   " + d() + "," + m);
        break;
      }
      case 4: {
        const char* s = sz();
        const std::string m = mem();
        const int f = rng.below(5);
        if (f == 0) emit(std::string(rng.chance(50) ? "addq" : "subq") + s + "  #" + std::to_string(1 + rng.below(8)) + "," + m);
        if (f == 1) emit(std::string(rng.pick(std::vector<const char*>{"not", "neg", "clr", "tst"})) + s + "   " + m);
        if (f == 2) emit(std::string(rng.pick(std::vector<const char*>{"addi", "subi", "andi", "ori", "eori", "cmpi"})) + s + "  " + imm(s) + "," + m);
        if (f == 3) emit(std::string("move") + s + "  " + imm(s) + "," + m);
        if (f == 4) emit(std::string(rng.pick(std::vector<const char*>{"asl", "lsr", "roxl", "ror"})) + ".w   " + (rng.chance(50) ? "(" + load_base() + ")" : m));
        break;
      }
      case 5: {
        const char* s = sz();
        const std::string from = mem(), to = mem();
        emit(std::string("move") + s + "  " + from + "," + to);
        break;
      }
      case 6: {
        const char* op = rng.pick(std::vector<const char*>{"btst", "bset", "bclr", "bchg"});
        const std::string m = mem();
        emit(std::string(op) + "    " + (rng.chance(50) ? "#" + std::to_string(rng.below(8)) : d()) + "," + m);
        break;
      }
      case 7: {
        // MOVEM out and back in (D6, A6 and A7 stay out of the list).
        const std::string regs = rng.pick(std::vector<std::string>{"%d0-%d2", "%d1/%d3/%a4", "%d0/%d7/%a0-%a1", "%d2-%d5"});
        const char* s = szwl();
        const std::string a = load_base();
        const int f = rng.below(3);
        if (f == 0) emit(std::string("movem") + s + " " + regs + ",-(" + a + ")");
        if (f == 1) emit(std::string("movem") + s + " " + regs + "," + std::to_string(2 * rng.below(50)) + "(" + a + ")");
        if (f == 2) emit(std::string("movem") + s + " (" + a + ")+," + regs);
        if (f == 2 || rng.chance(50)) emit(std::string("movem") + s + " " + std::to_string(2 * rng.below(50)) + "(" + load_base() + ")," + regs);
        break;
      }
      case 8: emit("move.w  data+" + std::to_string(2 * rng.below(16)) + "(%pc)," + d()); break;
      case 9: {
        const std::string a = base();
        emit("lea     data(%pc)," + a);
        const std::string i = d();
        emit("andi.w  #0x1E," + i);
        emit("move" + std::string(szwl()) + "  0(" + a + "," + i + ".w)," + d());
        break;
      }
      case 10: {
        const std::string a = load_base();
        emit("pea     " + std::to_string(2 * rng.below(40)) + "(" + a + ")");
        emit("move.l  (%sp)+," + d());
        emit("lea     " + std::to_string(2 * rng.below(40)) + "(" + a + ")," + base());
        break;
      }
      default: {
        const std::string m = mem();
        emit("s" + std::string(rng.pick(std::vector<const char*>{"eq", "ne", "cs", "pl", "gt"})) + "     " + m);
        break;
      }
    }
  }

  // A statement without control flow of its own beyond forward skips.
  void simple(int depth) {
    const int k = rng.below(10);
    if (k < 5) {
      alu();
    } else if (k < 9) {
      memory();
    } else if (depth < 2) {
      const std::string skip = fresh();
      emit("b" + std::string(rng.pick(std::vector<const char*>{"ra", "hi", "ls", "cc", "cs", "ne", "eq", "vc", "vs",
                                                                   "pl", "mi", "ge", "lt", "gt", "le"})) +
           ".w    " + skip);
      for (int i = 0, n = 1 + rng.below(3); i < n; ++i) simple(depth + 1);
      at(skip);
    } else {
      alu();
    }
  }

  void loop() {
    const std::string top = fresh(), test = fresh();
    emit("moveq   #" + std::to_string(rng.below(6)) + ",%d6");
    const bool entered_at_test = rng.chance(30);
    if (entered_at_test) emit("bra.w   " + test);
    at(top);
    for (int i = 0, n = 1 + rng.below(4); i < n; ++i) simple(1);
    if (entered_at_test) at(test);
    emit("db" + std::string(rng.pick(std::vector<const char*>{"f", "f", "f", "eq", "ne", "cs", "pl"})) + "    %d6," + top);
  }

  // A LINK frame; inside it A6 may be saved and restored (MOVEM with A6 in the list, a push and pop, EXG, a copy
  // in A4, LEA or ADDQ/SUBQ and back) or set from A7, which the UNLK then takes.
  void frame() {
    const int size = 4 * (1 + rng.below(4));
    emit("link    %a6,#-" + std::to_string(size));
    emit("move.l  " + d() + ",-4(%a6)");
    const int shape = rng.below(8);
    if (shape == 1) {
      const std::string regs = rng.pick(std::vector<std::string>{"%a6", "%d0/%a6", "%d2-%d3/%a4/%a6", "%d1/%a5-%a6"});
      emit("movem.l " + regs + ",-(%sp)");
      for (int i = 0, n = rng.below(3); i < n; ++i) rng.chance(25) && routine < 6 ? call() : simple(1);
      emit("lea     (0x" + scratch() + ").w,%a6");
      emit("move.w  " + d() + ",(%a6)");
      emit("movem.l (%sp)+," + regs);
    } else if (shape == 2) {
      emit("move.l  %a6,-(%sp)");
      simple(1);
      emit("lea     (0x" + scratch() + ").w,%a6");
      emit("move.l  " + d() + ",(%a6)+");
      emit("movea.l (%sp)+,%a6");
    } else if (shape == 3) {
      emit("exg     %a6,%a4");
      emit("lea     (0x" + scratch() + ").w,%a6");
      emit("move.w  " + d() + ",-(%a6)");
      emit(rng.chance(50) ? "exg     %a4,%a6" : "movea.l %a4,%a6");
    } else if (shape == 4) {
      emit("movea.l %a6,%a4");
      emit("movea.l #0xFF" + scratch() + ",%a6");
      emit("move.b  " + d() + ",3(%a6)");
      emit("movea.l %a4,%a6");
    } else if (shape == 5) {
      const int k = 2 * (1 + rng.below(4));
      emit(rng.chance(50) ? "lea     -" + std::to_string(k) + "(%a6),%a6" : "subq.l  #" + std::to_string(k) + ",%a6");
      emit("move.l  " + d() + "," + std::to_string(k - 4) + "(%a6)");
      simple(1);
      emit(rng.chance(50) ? "lea     " + std::to_string(k) + "(%a6),%a6" : "addq.l  #" + std::to_string(k) + ",%a6");
    } else {
      for (int i = 0, n = rng.below(3); i < n; ++i) simple(1);
    }
    emit("move.l  -4(%a6)," + d());
    if (shape == 6) {
      // A6 from A7 below a push: the UNLK leaves the LINK's saved A6 and the locals, taken off after it.
      emit("move.l  " + d() + ",-(%sp)");
      emit(rng.chance(50) ? "movea.l %sp,%a6" : "lea     (%sp),%a6");
      emit("unlk    %a6");
      emit("lea     " + std::to_string(size) + "(%sp),%sp");
      emit("movea.l (%sp)+,%a6");
      return;
    }
    emit("unlk    %a6");
  }

  // Routines after this one of a kind or not chosen yet (empty: none); take() fixes the kind of the one used.
  std::vector<int> later(Kind k) const {
    std::vector<int> v;
    for (int r = routine + 1; r < int(kinds.size()); ++r)
      if (kinds[size_t(r)] == k || kinds[size_t(r)] == OPEN) v.push_back(r);
    return v;
  }
  // Prefers a routine already of the kind, so that routines stay open for the rarer kinds.
  int take(const std::vector<int>& v, Kind k) {
    std::vector<int> same;
    for (int r : v)
      if (kinds[size_t(r)] == k) same.push_back(r);
    const int r = !same.empty() && rng.chance(70) ? rng.pick(same) : rng.pick(v);
    kinds[size_t(r)] = k;
    return r;
  }

  // A RAM vector slot led to the routine (empty when the table is full or the program uses none: a vector's JMP
  // is an instruction to the interpreter only, so the steps are compared on programs without).
  std::string vector_to(int r) {
    if (next_slot > 0xFFFD52 || !use_vectors) return "";
    const uint32_t slot = next_slot;
    next_slot += 6;
    p.vectors.push_back({slot, name(r)});
    return "(0x" + hex(slot & 0xFFFF) + ").w";
  }

  // A table of BRA.W slots to routines of one kind; returns its label.
  std::string table(const std::vector<int>& targets, int slots) {
    const std::string t = fresh();
    at(t);
    for (int i = 0; i < slots; ++i) emit("bra.w   " + name(targets[size_t(rng.below(int(targets.size())))]));
    p.tables.push_back({t, slots});
    return t;
  }

  void call() {
    const std::vector<int> targets = later(NORMAL);
    if (targets.empty()) return alu();
    const int t = take(targets, NORMAL);
    const int around = rng.below(4);  // pushes kept across the call
    if (around == 1) emit("move.l  " + d() + ",-(%sp)");
    if (around == 2) emit("movem.l %d0-%d1/%a0,-(%sp)");
    switch (rng.below(6)) {
      case 0: emit("bsr.w   " + name(t)); break;
      case 1: emit("jsr     " + name(t)); break;
      case 2:
        emit("lea     " + name(t) + ",%a5");
        emit("jsr     (%a5)");
        break;
      case 3: {
        const std::string v = vector_to(t);
        emit("jsr     " + (v.empty() ? name(t) : v));
        break;
      }
      default: {
        const std::string i = d(), over = fresh();
        emit("andi.w  #1," + i);
        emit("add.w   " + i + "," + i);
        emit("add.w   " + i + "," + i);
        const std::string l = fresh();
        emit("jsr     " + l + "(%pc," + i + ".w)");
        emit("bra.s   " + over);
        at(l);
        for (int s = 0; s < 2; ++s) emit("bra.w   " + name(take(targets, NORMAL)));
        p.tables.push_back({l, 2});
        at(over);
      }
    }
    if (around == 1) emit("move.l  (%sp)+," + d());
    if (around == 2) emit("movem.l (%sp)+,%d0-%d1/%a0");
  }

  // JMP d8(PC,Xn) through a listed table of two BRA.W slots to routines of one kind.
  void jump_table(const std::vector<int>& targets, Kind k) {
    const std::string i = d();
    emit("andi.w  #1," + i);
    emit("add.w   " + i + "," + i);
    emit("add.w   " + i + "," + i);
    const std::string site = fresh(), l = fresh();
    at(site);
    emit("jmp     " + l + "(%pc," + i + ".w)");
    p.jump_sites.push_back(site);
    at(l);
    for (int s = 0; s < 2; ++s) emit("bra.w   " + name(take(targets, k)));
    p.tables.push_back({l, 2});
  }

  void ending() {
    const std::vector<int> normal = later(NORMAL), cont4 = later(CONT4), cont8 = later(CONT8);
    const int k = rng.below(11);
    if ((k == 0 || k == 10) && !cont4.empty() && !normal.empty()) {
      // Bytes pushed, then a jump through a listed branch table to continuations that pop them.
      emit("move.l  " + d() + ",-(%sp)");
      jump_table(cont4, CONT4);
    } else if (k == 0 && !normal.empty()) {
      emit("bra.w   " + name(take(normal, NORMAL)));
    } else if (k == 1 && !normal.empty()) {
      const int f = rng.below(3);
      const int t = take(normal, NORMAL);
      if (f == 0) emit("jmp     " + name(t));
      if (f == 1) {
        emit("lea     " + name(t) + ",%a5");
        emit("jmp     (%a5)");
      }
      if (f == 2) {
        const std::string v = vector_to(t);
        emit("jmp     " + (v.empty() ? name(t) : v));
      }
    } else if (k == 2 && !cont4.empty()) {
      emit("move.l  " + d() + ",-(%sp)");  // left pushed for the routine continued into
      emit(std::string(rng.chance(50) ? "bra.w   " : "jmp     ") + name(take(cont4, CONT4)));
    } else if (k == 3 && !cont8.empty()) {
      emit("movem.l %d2/%d5,-(%sp)");
      emit("bra.w   " + name(take(cont8, CONT8)));
    } else if (k == 4 && !normal.empty()) {
      jump_table(normal, NORMAL);
    } else if (k == 5) {
      emit("move.w  " + (rng.chance(50) ? d() : "#0x" + hex(rng.next() & 0xFFFF)) + ",-(%sp)");
      emit("rtr");
    } else if (k == 6 && routine + 1 < int(kinds.size()) &&
               (kinds[size_t(routine + 1)] == NORMAL || kinds[size_t(routine + 1)] == OPEN)) {
      kinds[size_t(routine + 1)] = NORMAL;  // falls into the next routine
    } else {
      emit("rts");
    }
  }

  void body() {
    if (kinds[size_t(routine)] == OPEN) kinds[size_t(routine)] = NORMAL;
    if (kinds[size_t(routine)] == CONT4) emit("move.l  (%sp)+," + d());
    if (kinds[size_t(routine)] == CONT8) emit("movem.l (%sp)+,%d3-%d4");
    for (int i = 0, n = 4 + rng.below(16); i < n; ++i) {
      const int k = rng.below(20);
      if (k < 13)
        simple(0);
      else if (k < 15)
        loop();
      else if (k < 16)
        frame();
      else if (k < 19 && routine < 6)  // calls near the top only: the run stays short
        call();
      else
        alu();
    }
    if (rng.chance(35)) frame();  // a frame closed just before the ending's tail call or jump
    ending();
  }
};

}  // namespace detail

inline Program generate(uint64_t seed) {
  detail::Gen g(seed);
  const int n = 8 + g.rng.below(6);
  g.kinds.push_back(detail::NORMAL);
  for (int i = 1; i < n; ++i) g.kinds.push_back(detail::OPEN);
  g.use_vectors = g.rng.chance(50);
  g.out +=
      "| Generated program, seed " + std::to_string(seed) +
      ".\n        .include \"genesis.inc\"\n        .section .vectors,\"ax\"\n        rom_vectors r0, r0, r0, r0\n"
      "        .section .header,\"ax\"\n        rom_header \"GENERATED PROGRAM\"\n        .section .reset,\"ax\"\n        .globl  reset\nreset:\n";
  for (g.routine = 0; g.routine < n; ++g.routine) {
    g.out += "        .globl  " + g.name(g.routine) + "\n";
    g.at(g.name(g.routine));
    g.body();
  }
  g.out += "        .even\ndata:\n";
  for (int i = 0; i < 24; ++i) g.emit(".word   0x" + detail::Gen::hex(g.rng.next() & 0xFFFF));
  g.p.source = g.out;
  g.p.routines = n;
  return g.p;
}

}  // namespace program_gen
