// Runs the independent single-instruction Z80 vectors through the core on a flat 64 KiB RAM with a port
// table. Every register, F, WZ, R, the interrupt flip-flops, RAM, port writes and the cycle count must match,
// except where the core departs from the chip on purpose: such a test counts as skipped under a named reason,
// and only when every field outside that departure still matches. Anything else fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/base.h"
#include "sound/z80/z80.h"

namespace {

// ---- a minimal reader for the vector lines: objects, arrays, integers, strings ----

struct JValue {
  // A value defaults to the number 0, and kind says which member below is meaningful: num, str or
  // items, with keys in use for objects alone.
  enum Kind { kNum, kStr, kArr, kObj } kind = kNum;
  long long num = 0;
  std::string str;
  std::vector<JValue> items;
  std::vector<std::string> keys;  // for objects, parallel to items

  // Linear search, so the first of two equal keys wins. A missing key, or a value that isn't an
  // object, gives null. The pointer aims into items and dies when that vector grows.
  const JValue* at(const char* key) const {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == key) return &items[i];
    return nullptr;
  }
  // A missing key and a non-number look the same to the caller. The default fallback of 0
  // therefore hides absence; compare passes -1 for registers to tell "not listed" from zero.
  long long int_at(const char* key, long long fallback = 0) const {
    const JValue* v = at(key);
    return v && v->kind == kNum ? v->num : fallback;
  }
};

// Recursive descent over [p, end). Each method moves p past what it accepted and returns false at
// the first error, leaving p and the output half done, so a failed parse must be thrown away
// whole.
struct JReader {
  const char* p;
  const char* end;
  void skip() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  }
  // Leading blanks are consumed even when ch is not there, but the differing character itself
  // stays, so a caller can test for ',' and then for the closing bracket.
  bool expect(char ch) {
    skip();
    if (p < end && *p == ch) return ++p, true;
    return false;
  }
  bool text(std::string* out) {
    if (!expect('"')) return false;
    while (p < end && *p != '"') {
      if (*p == '\\' && p + 1 < end) ++p;
      out->push_back(*p++);
    }
    // Leaving the loop at end means the closing quote never came, which is an error.
    return p < end && *p++ == '"';
  }
  bool value(JValue* v) {
    skip();
    if (p >= end) return false;
    if (*p == '{') {
      ++p;
      v->kind = JValue::kObj;
      // The empty object needs its own exit, because the loop below demands at least one key.
      if (expect('}')) return true;
      do {
        std::string key;
        if (!text(&key) || !expect(':')) return false;
        v->keys.push_back(key);
        // Key and item are appended as a pair to keep the two vectors parallel, which at() relies
        // on. The child is then parsed in place, without a copy.
        v->items.emplace_back();
        if (!value(&v->items.back())) return false;
      } while (expect(','));
      return expect('}');
    }
    if (*p == '[') {
      ++p;
      v->kind = JValue::kArr;
      if (expect(']')) return true;
      do {
        v->items.emplace_back();
        if (!value(&v->items.back())) return false;
      } while (expect(','));
      return expect(']');
    }
    if (*p == '"') {
      v->kind = JValue::kStr;
      return text(&v->str);
    }
    // strtoll knows nothing of end; it stops safely because parse_line passes a std::string's
    // buffer, which is null-terminated. Only integers work: 1.5 reads as 1 and the leftover ".5"
    // fails in the caller, while true or null fail at once since no digit is consumed.
    char* stop = nullptr;
    v->num = std::strtoll(p, &stop, 10);
    if (stop == p) return false;
    p = stop;
    return true;
  }
};

// Succeeds only if one value fills the whole line apart from blanks. The result owns its strings,
// so the line buffer may be reused afterwards.
bool parse_line(const std::string& line, JValue* out) {
  JReader r{line.data(), line.data() + line.size()};
  if (!r.value(out)) return false;
  r.skip();
  return r.p == r.end;
}

// ---- the test machine ----

uint8_t g_ram[0x10000];
// Every address the core writes, repeats included. It lets compare catch a write to a cell the
// vector doesn't list, even one that leaves the value unchanged.
std::vector<uint16_t> g_written;
struct PortRead {
  uint16_t addr;
  uint8_t value;
};
// The vector's read answers are handed out one by one through g_port_read_next. After the step
// that index must equal the list size, otherwise the core read too few ports.
std::vector<PortRead> g_port_reads;  // answers, in order
size_t g_port_read_next;
struct PortWrite {
  uint8_t port;
  uint8_t value;
};
std::vector<PortWrite> g_port_writes;
int g_port_read_errors;

uint8_t mem_read(void*, uint16_t a) { return g_ram[a]; }
void mem_write(void*, uint16_t a, uint8_t v) {
  g_ram[a] = v;
  g_written.push_back(a);
}
// Running out of answers still returns a byte, so the instruction can finish, and the error count
// makes compare report it. Only the low 8 address bits are checked, as the handler gets no more.
uint8_t port_read(Z80Cpu*, uint8_t port) {
  if (g_port_read_next >= g_port_reads.size()) {
    ++g_port_read_errors;
    return 0xFF;
  }
  const PortRead& r = g_port_reads[g_port_read_next++];
  if ((r.addr & 0xFF) != port) ++g_port_read_errors;
  return r.value;
}
void port_write(Z80Cpu*, uint8_t port, uint8_t v) { g_port_writes.push_back({port, v}); }

// Bit i moves to bit 7 - i, so S goes from 0x80 to 0x01. The function is its own inverse and
// serves both to load the core's F and to read it back.
uint8_t reverse8(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
  return r;
}

// Fields compared; a departure names the ones it may leave different.
enum Field : unsigned {
  kFieldRegs = 1u << 0,     // A B C D E H L I IX IY SP PC and the alternate set
  kFieldFlagsXY = 1u << 1,  // F bits 3 and 5
  kFieldFlags = 1u << 2,    // the other six bits of F
  kFieldR = 1u << 3,
  kFieldWz = 1u << 4,
  kFieldIff1 = 1u << 5,
  kFieldIff2 = 1u << 6,
  kFieldIm = 1u << 7,
  kFieldEi = 1u << 8,
  kFieldRam = 1u << 9,
  kFieldPorts = 1u << 10,
  kFieldCycles = 1u << 11,
};

// Judged from the vector, not the core: a block instruction that will run again ends with PC back
// on its own first byte, while a finished one ends 2 further on.
bool repeats(const JValue& t) { return t.at("final")->int_at("pc") == t.at("initial")->int_at("pc"); }

// Needs a test object with an "initial" member, as there is no null check. A key missing inside it
// reads as 0.
long long ini(const JValue& t, const char* key) { return t.at("initial")->int_at(key); }
uint8_t xy_of(uint8_t z80_f) { return static_cast<uint8_t>(z80_f & 0x28); }
uint8_t cpu_f(const Z80Cpu& c) { return reverse8(c.f); }
uint16_t bc_of(const Z80Cpu& c) { return static_cast<uint16_t>(c.b << 8 | c.c); }
bool wz_kept(const Z80Cpu& c, const JValue& t) { return c.memptr == ini(t, "wz"); }
bool xy_kept(const Z80Cpu& c, const JValue& t) { return xy_of(cpu_f(c)) == xy_of(static_cast<uint8_t>(ini(t, "f"))); }

// The core's own rule for the fields a departure leaves different; a skip holds only when it does.
bool rule_scf_ccf(const Z80Cpu& c, const JValue&) { return xy_of(cpu_f(c)) == xy_of(c.a); }
// PC has moved past the operand, so n sits at PC - 1. The sum n + 1 is not cut to 8 bits: with A =
// $12 and n = $FF, $1200 | $100 gives $1300, but with A = $13 the extra bit is already set and the
// result is $1300 as well.
bool rule_out_n(const Z80Cpu& c, const JValue&) {
  unsigned n = g_ram[static_cast<uint16_t>(c.pc - 1)];
  return c.memptr == static_cast<uint16_t>(c.a << 8 | (n + 1));
}
// After the step c.a is the byte read, so the old A must come from the vector. Old A $12 and a
// byte of $34 give $1235.
bool rule_in_n(const Z80Cpu& c, const JValue& t) {
  return c.memptr == static_cast<uint16_t>(ini(t, "a") << 8 | (c.a + 1));
}
// The jump has just put the index register in PC, so comparing with PC is enough; PC itself is
// checked under kFieldRegs, which no departure may excuse.
bool rule_jp_index(const Z80Cpu& c, const JValue&) { return c.memptr == c.pc; }
// Both halves must hold even if only one of the two fields differs from the vector.
bool rule_in_c(const Z80Cpu& c, const JValue& t) { return wz_kept(c, t) && xy_kept(c, t); }
bool rule_reti(const Z80Cpu& c, const JValue& t) { return ((c.flags & kZ80Iff1) != 0) == (ini(t, "iff1") != 0); }
bool rule_im_kept(const Z80Cpu& c, const JValue& t) { return c.im == ini(t, "im"); }
// Block I/O: Z when B reached 0, N set, the rest of F kept; MEMPTR BC + 1 going up, BC - 2 going down.
bool rule_block_io(const Z80Cpu& c, const JValue& t) {
  // 0x42 is Z and N. With an initial F of $FF and B not yet 0, clearing both leaves $BD and
  // setting N again gives $BF.
  uint8_t want = static_cast<uint8_t>((ini(t, "f") & ~0x42) | (c.b == 0 ? 0x40 : 0) | 0x02);
  uint8_t op = g_ram[static_cast<uint16_t>(ini(t, "pc") + 1)];
  // Bit 3 of the second opcode byte gives the direction: clear in A2 and B3, set in AA and BB.
  // With BC at $1020 after the decrement, up expects $1021 and down $101E.
  uint16_t wz = static_cast<uint16_t>(bc_of(c) + ((op & 0x08) ? -2 : 1));
  return cpu_f(c) == want && c.memptr == wz;
}
// Four cases from direction and repetition. A repeating CPIR at $1000 must leave $1001, whatever
// MEMPTR was; the other three are offsets from the initial MEMPTR, so an ending CPIR that began
// with $2000 must leave $2002.
bool rule_cpir_cpdr_wz(const Z80Cpu& c, const JValue& t) {
  bool up = g_ram[static_cast<uint16_t>(ini(t, "pc") + 1)] == 0xB1;
  long long wz = ini(t, "wz");
  if (repeats(t)) return c.memptr == (up ? static_cast<uint16_t>(c.pc + 1) : static_cast<uint16_t>(wz - 1));
  return c.memptr == (up ? static_cast<uint16_t>(wz + 2) : static_cast<uint16_t>(wz));
}
// A repeat step's X and Y as for one step: from A + the byte moved, or A - byte - H for the compares.
bool rule_repeat_xy(const Z80Cpu& c, const JValue& t) {
  uint8_t op = g_ram[static_cast<uint16_t>(ini(t, "pc") + 1)];
  // The step has already moved HL, so the address used comes from the initial state. The source
  // byte is still intact: a move writes it to DE, and if DE equals HL it writes the same value.
  uint16_t hl = static_cast<uint16_t>(ini(t, "h") << 8 | ini(t, "l"));
  uint8_t n;
  // Odd opcodes (B1, B9) are the compares, even ones (B0, B8) the moves. For A = $20 and a byte of
  // $01 the difference is $1F with H set, so n is $1E.
  if (op & 1) {
    uint8_t res = static_cast<uint8_t>(c.a - g_ram[hl]);
    n = static_cast<uint8_t>(res - ((cpu_f(c) & 0x10) ? 1 : 0));
  } else {
    n = static_cast<uint8_t>(c.a + g_ram[hl]);
  }
  // X follows bit 3 of n but Y follows bit 1, not bit 5. For a move with A = $10 and a byte of
  // $02, n is $12: X clear and Y set, so want is $20.
  uint8_t want = static_cast<uint8_t>(((n & 0x08) ? 0x08 : 0) | ((n & 0x02) ? 0x20 : 0));
  return xy_of(cpu_f(c)) == want;
}

// One deliberate difference. files holds lower-case file stems matched exactly, fields the
// mismatches it may excuse, and holds must confirm the core's own result, so an excused field is
// still tested. The table fills these by position, so member order matters.
struct Departure {
  std::vector<const char*> files;
  const char* reason;
  unsigned fields;
  bool (*holds)(const Z80Cpu& c, const JValue& t);
  bool (*applies)(const JValue& t) = nullptr;  // none: every test of the files
};

// What the core does differently from the chip on purpose.
const std::vector<Departure>& departures() {
  // Built once and never changed, because departures_for hands out pointers to its elements. A
  // stem may stand in several rows, as "ed b1" does for MEMPTR and for X and Y.
  static const std::vector<Departure> table = {
      {{"37", "3f"},
       "SCF/CCF take X and Y from A alone (the flag-change latch Q is not modelled)",
       kFieldFlagsXY,
       rule_scf_ccf},
      {{"18"}, "JR e leaves MEMPTR unchanged", kFieldWz, wz_kept},
      {{"d3"}, "OUT (n),A: MEMPTR low byte n+1 is ORed on 16 bits", kFieldWz, rule_out_n},
      {{"db"}, "IN A,(n): MEMPTR is the old A with the byte read + 1, not the port + 1", kFieldWz, rule_in_n},
      {{"dd 22", "dd 2a", "fd 22", "fd 2a"}, "LD (nn),IX / LD IX,(nn) leave MEMPTR unchanged", kFieldWz, wz_kept},
      {{"dd e9", "fd e9"}, "JP (IX) / JP (IY) set MEMPTR to the index register", kFieldWz, rule_jp_index},
      {{"ed 40", "ed 48", "ed 50", "ed 58", "ed 60", "ed 68", "ed 70"},
       "IN r,(C) keeps X and Y; MEMPTR changes only for A",
       kFieldFlagsXY | kFieldWz,
       rule_in_c},
      {{"ed 78"}, "IN r,(C) keeps X and Y", kFieldFlagsXY, xy_kept},
      {{"ed 41", "ed 49", "ed 51", "ed 59", "ed 61", "ed 69", "ed 71"},
       "OUT (C),r changes MEMPTR only for A",
       kFieldWz,
       wz_kept},
      {{"ed 57", "ed 5f"}, "LD A,I / LD A,R keep X and Y", kFieldFlagsXY, xy_kept},
      {{"ed 4d"}, "RETI leaves the interrupt flip-flops alone", kFieldIff1, rule_reti},
      {{"ed 4e", "ed 6e"}, "ED 4E / ED 6E are unknown ED opcodes, not IM 0", kFieldIm, rule_im_kept},
      {{"ed a2", "ed aa", "ed b2", "ed ba", "ed a3", "ed ab", "ed b3", "ed bb"},
       "block I/O sets only Z and N; MEMPTR from B after the decrement (IND/OUTD: BC - 2)",
       kFieldFlags | kFieldFlagsXY | kFieldWz,
       rule_block_io},
      {{"ed b1", "ed b9"},
       "CPIR/CPDR MEMPTR: +2 when CPIR ends, -1 when CPDR repeats, unchanged when it ends",
       kFieldWz,
       rule_cpir_cpdr_wz},
      {{"ed b0", "ed b8", "ed b1", "ed b9"},
       "a repeating LDIR/LDDR/CPIR/CPDR step takes X and Y as a single step does, not from PC",
       kFieldFlagsXY,
       rule_repeat_xy,
       repeats},
  };
  return table;
}

// Departures for a file; DD/FD before an opcode without an index form run the plain instruction.
std::vector<const Departure*> departures_for(const std::string& stem) {
  std::vector<const Departure*> out;
  for (const Departure& d : departures())
    for (const char* f : d.files)
      if (stem == f) out.push_back(&d);
  // A row for the prefixed form takes precedence: "dd 22" is found above, while "dd 37" finds
  // nothing and falls back to "37". The remaining stem has two characters, so the recursion goes
  // one level deep.
  if (out.empty() && stem.size() == 5 && (stem.compare(0, 3, "dd ") == 0 || stem.compare(0, 3, "fd ") == 0))
    return departures_for(stem.substr(3));
  return out;
}

struct Outcome {
  unsigned mismatched = 0;
  std::string detail;
};

// Clears the whole Z80Cpu first, so the cycle count starts at 0 and compare can check it directly.
// The port lists and g_written are not touched here; the test loop resets them itself.
void load(Z80Cpu* cpu, const JValue& s) {
  std::memset(cpu, 0, sizeof *cpu);
  cpu->read = mem_read;
  cpu->write = mem_write;
  cpu->port_in = port_read;
  cpu->port_out = port_write;
  cpu->pc = static_cast<uint16_t>(s.int_at("pc"));
  cpu->sp = static_cast<uint16_t>(s.int_at("sp"));
  cpu->a = static_cast<uint8_t>(s.int_at("a"));
  cpu->b = static_cast<uint8_t>(s.int_at("b"));
  cpu->c = static_cast<uint8_t>(s.int_at("c"));
  cpu->d = static_cast<uint8_t>(s.int_at("d"));
  cpu->e = static_cast<uint8_t>(s.int_at("e"));
  // F is stored bit-reversed, but f2 below takes the vector's byte as it is, since the alternate F
  // keeps the Z80 order.
  cpu->f = reverse8(static_cast<uint8_t>(s.int_at("f")));
  cpu->h = static_cast<uint8_t>(s.int_at("h"));
  cpu->l = static_cast<uint8_t>(s.int_at("l"));
  cpu->i = static_cast<uint8_t>(s.int_at("i"));
  cpu->r = static_cast<uint8_t>(s.int_at("r"));
  cpu->ix = static_cast<uint16_t>(s.int_at("ix"));
  cpu->iy = static_cast<uint16_t>(s.int_at("iy"));
  cpu->memptr = static_cast<uint16_t>(s.int_at("wz"));
  long long af = s.int_at("af_"), bc = s.int_at("bc_"), de = s.int_at("de_"), hl = s.int_at("hl_");
  cpu->a2 = static_cast<uint8_t>(af >> 8);
  cpu->f2 = static_cast<uint8_t>(af);
  cpu->b2 = static_cast<uint8_t>(bc >> 8);
  cpu->c2 = static_cast<uint8_t>(bc);
  cpu->d2 = static_cast<uint8_t>(de >> 8);
  cpu->e2 = static_cast<uint8_t>(de);
  cpu->h2 = static_cast<uint8_t>(hl >> 8);
  cpu->l2 = static_cast<uint8_t>(hl);
  cpu->im = static_cast<uint8_t>(s.int_at("im"));
  cpu->flags = static_cast<uint8_t>((s.int_at("iff1") ? kZ80Iff1 : 0) | (s.int_at("iff2") ? kZ80Iff2 : 0));
  // The vectors' "ei" says the previous instruction was EI; that only gates the next interrupt decision,
  // which a single instruction never reaches, so the delay starts clear.
  cpu->ei_delay = 0;
  cpu->int_data = 0xFF;
  // RAM is wiped for each test, so cells left by the previous one can't be fetched or read. Each
  // entry of "ram" is an [address, value] pair, stored directly so that it doesn't count as a
  // write by the core.
  std::memset(g_ram, 0, sizeof g_ram);
  if (const JValue* ram = s.at("ram"))
    for (const JValue& cell : ram->items) g_ram[cell.items[0].num & 0xFFFF] = static_cast<uint8_t>(cell.items[1].num);
}

void note(Outcome* o, unsigned field, const char* name, long long got, long long want) {
  o->mismatched |= field;
  // The cap limits only the text. The field bit above is set regardless, because the pass, skip or
  // fail decision rests on it.
  if (o->detail.size() < 400) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " %s=%llX(want %llX)", name, got, want);
    o->detail += buf;
  }
}

Outcome compare(const Z80Cpu& cpu, const JValue& t) {
  Outcome o;
  const JValue& s = *t.at("final");
  auto reg = [&](const char* name, long long got) {
    // A register missing from the final state reads as -1 and is not compared. The fields checked
    // without reg have no such escape: there a missing key counts as 0.
    long long want = s.int_at(name, -1);
    if (want >= 0 && want != got) note(&o, kFieldRegs, name, got, want);
  };
  reg("pc", cpu.pc);
  reg("sp", cpu.sp);
  reg("a", cpu.a);
  reg("b", cpu.b);
  reg("c", cpu.c);
  reg("d", cpu.d);
  reg("e", cpu.e);
  reg("h", cpu.h);
  reg("l", cpu.l);
  reg("i", cpu.i);
  reg("ix", cpu.ix);
  reg("iy", cpu.iy);
  reg("af_", cpu.a2 << 8 | cpu.f2);
  reg("bc_", cpu.b2 << 8 | cpu.c2);
  reg("de_", cpu.d2 << 8 | cpu.e2);
  reg("hl_", cpu.h2 << 8 | cpu.l2);

  uint8_t f = reverse8(cpu.f), want_f = static_cast<uint8_t>(s.int_at("f"));
  // 0x28 and 0xD7 are complements, so each differing bit of F lands in exactly one of the two
  // fields, and a departure for X and Y can't hide a wrong carry.
  if ((f ^ want_f) & 0x28) note(&o, kFieldFlagsXY, "f.xy", f, want_f);
  if ((f ^ want_f) & 0xD7) note(&o, kFieldFlags, "f", f, want_f);
  if (cpu.r != s.int_at("r")) note(&o, kFieldR, "r", cpu.r, s.int_at("r"));
  if (cpu.memptr != s.int_at("wz")) note(&o, kFieldWz, "wz", cpu.memptr, s.int_at("wz"));
  if (cpu.im != s.int_at("im")) note(&o, kFieldIm, "im", cpu.im, s.int_at("im"));
  // After EI the flip-flops are set by the interrupt decision that follows: compare what it will set.
  unsigned iff = cpu.flags | (cpu.ei_delay ? kZ80Iff1 | kZ80Iff2 : 0);
  if (((iff & kZ80Iff1) != 0) != (s.int_at("iff1") != 0))
    note(&o, kFieldIff1, "iff1", iff & kZ80Iff1, s.int_at("iff1"));
  if (((iff & kZ80Iff2) != 0) != (s.int_at("iff2") != 0))
    note(&o, kFieldIff2, "iff2", (iff & kZ80Iff2) >> 1, s.int_at("iff2"));
  // The flag can be seen here only because the test runs no interrupt decision after the
  // instruction, which would consume the delay.
  if ((cpu.ei_delay != 0) != (s.int_at("ei") != 0)) note(&o, kFieldEi, "ei", cpu.ei_delay, s.int_at("ei"));

  std::set<uint16_t> listed;
  if (const JValue* ram = s.at("ram"))
    for (const JValue& cell : ram->items) {
      uint16_t a = static_cast<uint16_t>(cell.items[0].num);
      listed.insert(a);
      // Address and byte are packed into one number for the message: $56 at $1234 prints as
      // 123456.
      if (g_ram[a] != cell.items[1].num) note(&o, kFieldRam, "ram", a << 8 | g_ram[a], a << 8 | cell.items[1].num);
    }
  // Listed cells were checked by value above; any other address written is an error whatever was
  // stored there.
  for (uint16_t a : g_written)
    if (!listed.count(a)) note(&o, kFieldRam, "stray-write", a, -1);

  // Port writes: the port number and value; the core hands the handler 8 bits, the board adds B.
  std::vector<PortWrite> want_writes;
  if (const JValue* ports = t.at("ports"))
    for (const JValue& e : ports->items)
      if (e.items[2].str == "w")
        want_writes.push_back({static_cast<uint8_t>(e.items[0].num), static_cast<uint8_t>(e.items[1].num)});
  if (want_writes.size() != g_port_writes.size())
    note(&o, kFieldPorts, "port-writes", static_cast<long long>(g_port_writes.size()),
         static_cast<long long>(want_writes.size()));
  // Stops at the shorter list; the difference in length was already noted.
  for (size_t i = 0; i < std::min(want_writes.size(), g_port_writes.size()); ++i)
    if (want_writes[i].port != g_port_writes[i].port || want_writes[i].value != g_port_writes[i].value)
      note(&o, kFieldPorts, "port-write", g_port_writes[i].port << 8 | g_port_writes[i].value,
           want_writes[i].port << 8 | want_writes[i].value);
  // Catches reads from a wrong port, reads beyond the list and answers never asked for.
  if (g_port_read_errors || g_port_read_next != g_port_reads.size())
    note(&o, kFieldPorts, "port-reads", static_cast<long long>(g_port_read_next),
         static_cast<long long>(g_port_reads.size()));

  if (cpu.cycles != t.int_at("cycles")) note(&o, kFieldCycles, "cycles", cpu.cycles, t.int_at("cycles"));
  return o;
}

// The reason a mismatch is a deliberate departure: every mismatched field is covered by a departure that
// applies to this test and whose own rule holds. Several may combine; the result names them together.
const char* departure_reason(const std::vector<const Departure*>& deps, const Z80Cpu& c, const JValue& t,
                             unsigned mismatched) {
  // Keeps each joined name for the life of the program, so the returned pointer outlives the local
  // string. Map nodes don't move when others are added.
  static std::map<std::string, std::string> joined;
  unsigned covered = 0;
  std::string name;
  for (const Departure* d : deps) {
    if (d->applies && !d->applies(t)) continue;
    // A departure whose fields all matched is passed over before its rule is asked, so it neither
    // excuses anything nor appears in the name.
    if (!(d->fields & mismatched)) continue;
    // One broken rule rejects the whole excuse, even if another departure covers the same field.
    if (!d->holds(c, t)) return nullptr;
    covered |= d->fields;
    name += name.empty() ? d->reason : std::string("; ") + d->reason;
  }
  // Any mismatched bit left uncovered makes the test a failure. A repeating CPIR that differs in
  // MEMPTR and in X and Y needs both of its rows to pass.
  if (name.empty() || (mismatched & ~covered)) return nullptr;
  return joined.emplace(name, name).first->second.c_str();
}

std::string vector_dir() {
  if (const char* v = env_value("TRELVANE_Z80_VECTORS")) return v;
  return std::string(TRELVANE_SOURCE_DIR) + "/../shared/testdata/z80";
}

std::string lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
  // which a signed char can produce.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// For these stems the loop captures stderr and demands the core's message. The first two also have
// a departure row for IM; the last two have none, so their state must match fully.
bool is_unknown_ed(const std::string& stem) {
  return stem == "ed 4e" || stem == "ed 6e" || stem == "ed 77" || stem == "ed 7f";
}

TEST(Z80Vectors, EveryFileMatchesExceptNamedDepartures) {
  std::string dir = vector_dir();
  // A missing directory skips the test, but one without any .jsonl file fails below, so an empty
  // data set can't pass unnoticed.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no Z80 vectors at " << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".jsonl") files.push_back(e.path());
  // Directory order is unspecified; sorting keeps the printed report the same from run to run.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  std::printf(
      "fields not compared: q (the flag-change latch is not modelled), p (the LD A,I/R parity latch"
      " is not modelled), the high byte of port addresses (the board takes it from B)\n");
  long total_pass = 0, total_fail = 0, total_skip = 0;
  std::map<std::string, long> skips_by_reason;
  for (const auto& path : files) {
    std::string stem = lower(path.stem().string());
    std::vector<const Departure*> deps = departures_for(stem);
    std::ifstream in(path);
    std::string line;
    long pass = 0, fail = 0, skip = 0;
    int shown = 0;
    std::set<std::string> file_reasons;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      JValue t;
      // ASSERT leaves the whole test at once, so one unreadable line ends the run without totals.
      ASSERT_TRUE(parse_line(line, &t)) << path << ": unreadable line";
      Z80Cpu cpu;
      load(&cpu, *t.at("initial"));
      // Must be reset for every vector, as these globals would otherwise carry one test's traffic
      // into the next comparison.
      g_written.clear();
      g_port_reads.clear();
      g_port_writes.clear();
      g_port_read_next = 0;
      g_port_read_errors = 0;
      if (const JValue* ports = t.at("ports"))
        for (const JValue& e : ports->items)
          if (e.items[2].str == "r")
            g_port_reads.push_back({static_cast<uint16_t>(e.items[0].num), static_cast<uint8_t>(e.items[1].num)});

      bool unknown_ed = is_unknown_ed(stem);
      if (unknown_ed) testing::internal::CaptureStderr();
      // The caller makes the first fetch and steps PC, wrapping from $FFFF to 0; z80_exec_opcode
      // expects PC just past the opcode. Nothing is added to R or the cycles here, so the core has
      // to account for this fetch itself.
      uint8_t op = g_ram[cpu.pc];
      cpu.pc = static_cast<uint16_t>(cpu.pc + 1);
      z80_exec_opcode(&cpu, op);
      Outcome o = compare(cpu, t);
      if (unknown_ed) {
        std::string err = testing::internal::GetCapturedStderr();
        std::string code = stem.substr(3);
        for (char& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Filed under kFieldRegs because no departure lists that field: a wrong or absent message
        // is a failure even for ED 4E and ED 6E.
        if (err != "unknown ED opcode: " + code + "\n") note(&o, kFieldRegs, "message", 0, 1);
      }

      if (o.mismatched == 0) {
        ++pass;
      } else if (const char* why = departure_reason(deps, cpu, t, o.mismatched)) {
        ++skip;
        ++skips_by_reason[why];
        file_reasons.insert(why);
      } else {
        ++fail;
        // Only the first two failures of a file are reported in detail; the rest are just counted
        // and still reach total_fail.
        if (shown++ < 2) ADD_FAILURE() << t.at("name")->str << ":" << o.detail;
      }
    }
    std::string reasons;
    for (const std::string& r : file_reasons) reasons += "  skipped: " + r;
    std::printf("%-12s pass %3ld fail %3ld skip %3ld%s\n", stem.c_str(), pass, fail, skip, reasons.c_str());
    total_pass += pass;
    total_fail += fail;
    total_skip += skip;
  }
  std::printf("Z80 vectors: %zu files, pass %ld, fail %ld, skip %ld\n", files.size(), total_pass, total_fail,
              total_skip);
  for (const auto& kv : skips_by_reason) std::printf("  skip %5ld  %s\n", kv.second, kv.first.c_str());
  EXPECT_EQ(total_fail, 0);
}

}  // namespace
