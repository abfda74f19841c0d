// C++ of whole routines: layout, fused runs, calls, returns, tail calls, yields; then folding of identical
// routines, the dispatch table, the image identity and the translation's hash.
#include "tools/recompiler/emit.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "base/base.h"

namespace recomp {

namespace {

constexpr int64_t kUnknown = StackState::kUnknown;
constexpr char kNoteMark = '\x01';  // a comment line: kept in the output, ignored when routines are compared
// A point where the resume form of a routine may enter: "R<six>" before an instruction's block, "A<six>" after a
// call site's block. Removed from the routine itself, a label in its resume form.
constexpr char kResumeMark = '\x02';
constexpr uint32_t kSrImplemented = 0xA71F;  // the SR bits the 68000 has (rc::kSrImplemented in generated code)

std::string hx(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%Xu", v);
  return b;
}
std::string six(uint32_t v) { return hex6(v).substr(1); }
std::string ref(uint32_t entry) { return "@@R" + six(entry) + "@@"; }  // replaced by the serving routine

std::string insn_words(const M68kInsn& in) {
  std::string out;
  for (int i = 0; i < in.word_count; ++i) {
    char w[8];
    std::snprintf(w, sizeof w, "%s%04X", i ? " " : "", in.words[i]);
    out += w;
  }
  return out;
}

bool falls_through(const M68kInsn& in) {
  switch (in.type) {
    case M68K_BRA:
    case M68K_JMP:
    case M68K_RTS:
    case M68K_RTE:
    case M68K_RTR: return false;
    default: return !is_untranslatable(in.type);
  }
}

// Whether the instruction's source operand is the data register or is indexed by it (what a guard bounds).
bool reads_index(const M68kInsn& in, int reg) {
  const int mode = (in.ea >> 3) & 7;
  if (mode == 0) return (in.ea & 7) == reg;
  if (mode == 6 || in.ea == 7 * 8 + 3) return !(in.words[1] & 0x8000) && ((in.words[1] >> 12) & 7) == reg;
  return false;
}

// What a routine does with the stack around its own return, for the call-model check: the stack bytes its
// instructions read or write (offsets from A7 at its entry), its returns and its tail calls (with the stack
// change each hands on).
struct StackFacts {
  struct Use {
    uint32_t address;
    int64_t lo, hi;  // bytes [lo, hi) from the entry A7
    bool pop;        // by (SP)+ (a tail-called continuation pops what the routine before it pushed)
  };
  std::vector<Use> uses;
  std::vector<std::pair<uint32_t, int64_t>> returns;  // RTS or RTR, the stack change at the return
  std::vector<std::pair<uint32_t, int64_t>> tails;    // target entry, stack change handed on
  std::vector<std::pair<uint32_t, uint32_t>> calls_next;  // calls of the next instruction: site, target
  int accumulator = 0;
};

struct RoutineEmitter {
  const Manifest& m;
  const Program& p;
  const Routine& r;
  const Region rg;
  std::set<uint32_t> labels;
  std::map<uint32_t, int64_t> delta_in;  // own stack change before each instruction
  bool moves_a7 = false;
  std::string body;
  std::string sites;  // file-scope RcSite records of this routine
  std::map<uint32_t, std::string> untranslated;  // address -> words of instructions left to the fatal stop
  bool exit_pc = false;  // every way out stores the next 68000 address in g_cpu.pc and returns (one-instruction form)
  // Call sites, for the resume form's entries after a call: the statements that finish the call (stack check,
  // pop or unwind, its step) with the return address's slot given.
  struct AfterCall {
    uint32_t site, ret;
    std::string finish;
  };
  std::vector<AfterCall> after_calls;
  std::string counter_head;  // the entry's statistics counter (the routine itself only, not its resume form)
  std::string interpreted;  // the build line of a routine that runs interpreted (else empty)

  RoutineEmitter(const Manifest& man, const Program& prog, const Routine& rt)
      : m(man), p(prog), r(rt), rg(man.rules_of(rt.entry)), labels(rt.labels) {}

  bool is_entry(uint32_t a) const { return p.routines.count(a) != 0; }
  bool internal(uint32_t a) const {
    return std::binary_search(r.insns.begin(), r.insns.end(), a) && (a == r.entry || !is_entry(a));
  }
  bool in_vectors(uint32_t t) const {
    t &= 0xFFFFFF;
    return t >= m.vector_lo && t <= m.vector_hi;
  }
  const M68kInsn& insn(uint32_t a) const { return p.insns.at(a).d; }

  void note(const std::string& s) { body += std::string(1, kNoteMark) + "  // " + s + "\n"; }
  // The comment above an instruction: address, words and assembly text.
  void note_insn(const M68kInsn& in) { note(hex6(in.address) + ": " + insn_words(in) + "  " + disassemble(in)); }

  // Own stack change at every instruction, when the routine's paths agree on it (stack_step also follows the
  // registers and stack longs that hold stack addresses, so a frame register saved and restored inside its
  // frame still pairs an UNLK with its LINK).
  std::map<uint32_t, StackState> flow_in;

  void stack_flow() {
    std::vector<uint32_t> work{r.entry};
    flow_in.clear();
    flow_in[r.entry] = StackState{};
    while (!work.empty()) {
      const uint32_t a = work.back();
      work.pop_back();
      const M68kInsn& in = insn(a);
      const StackState here = flow_in[a];
      const StackState after = stack_step(in, here);
      int32_t d = 0;
      if (after.delta == kUnknown || !insn_stack_delta(in, &d) || d != 0 || in.type == M68K_UNLK) moves_a7 = true;
      std::vector<uint32_t> next;
      const uint32_t fall = a + uint32_t(in.length);
      if (falls_through(in)) next.push_back(fall);
      if ((in.type == M68K_BRA || in.type == M68K_BCC || in.type == M68K_DBCC ||
           (in.type == M68K_JMP && in.has_target)))
        next.push_back(uint32_t(in.target) & 0xFFFFFF);
      auto g = m.guards.find(a);
      std::vector<std::pair<uint32_t, const StackState*>> edges;
      for (uint32_t n : next) edges.push_back({n, &after});
      if (g != m.guards.end() && g->second.refuse) edges.push_back({g->second.target, &here});
      for (const auto& [n, s_n] : edges) {
        if (!internal(n)) continue;
        auto [it, fresh] = flow_in.emplace(n, *s_n);
        if (fresh || it->second.meet(*s_n)) work.push_back(n);
      }
    }
    delta_in.clear();
    for (const auto& [a, st] : flow_in) delta_in[a] = st.delta;
  }

  int64_t delta_after(const M68kInsn& in) const { return stack_step(in, flow_in.at(in.address)).delta; }

  bool zeroes_accumulator() const { return moves_a7 && rg.accumulator != 0; }

  // The accumulator handed on by a tail call.
  void accumulator_tail(const std::string& ind, int64_t delta) {
    if (!moves_a7 || delta == kUnknown) {
      if (zeroes_accumulator()) body += ind + "g_sched.popped_bytes = static_cast<uint32_t>(rc_entry);\n";
      return;
    }
    if (zeroes_accumulator())
      body += ind + "g_sched.popped_bytes = static_cast<uint32_t>(rc_entry + (" + std::to_string(delta) + "));\n";
    else if (delta != 0)
      body += ind + "g_sched.popped_bytes += static_cast<uint32_t>(" + std::to_string(int32_t(delta)) + ");\n";
  }

  void tail(const std::string& ind, uint32_t target, int64_t delta) {
    if (exit_pc) {
      body += ind + "g_cpu.pc = " + hx(target) + ";\n" + ind + "return;\n";
      return;
    }
    accumulator_tail(ind, delta);
    body += ind + "dispatch_tail_call(" + hx(target) + ", " + ref(target) + ");\n";
    body += ind + "return;\n";
  }

  // Continue at a branch target: a goto inside the routine, a tail call to another.
  void go(const std::string& ind, uint32_t target, int64_t delta) {
    target &= 0xFFFFFF;
    if (internal(target) && !exit_pc) {
      labels.insert(target);
      body += ind + "goto L_" + six(target) + ";\n";
    } else {
      tail(ind, target, delta);
    }
  }

  std::string site(const M68kInsn& in, const std::string& message) {
    // Code shared by two routines has a record in each.
    const std::string name = "s_" + six(in.address) + (p.insns.at(in.address).owner == r.entry ? "" : "_" + six(r.entry));
    sites += "RcSite " + name + " = {\"" + message + "\", 0, " + hx(in.address) + ", 0};\n";
    return name;
  }

  void call(const M68kInsn& in, InsnEmitter& e) {
    const uint32_t ret = in.address + uint32_t(in.length);
    const int cycles = insn_cycles(in);
    const std::string tail_fmt = ": pre=$%08X slot=$%08X post=$%08X\\n";
    const uint32_t t = uint32_t(in.target);
    if (exit_pc) {
      const std::string target =
          in.has_target ? hx(uint32_t(in.target)) : e.value(e.address((in.ea >> 3) & 7, in.ea & 7));
      e.line("rc::push_return(" + hx(ret) + ");");
      e.line("g_cpu.pc = " + target + ";");
      e.line("rc::step(" + std::to_string(cycles) + ");");
      e.line("return;");
      return;
    }
    e.line("const uint32_t pre = g_cpu.a[7];");
    std::string s;
    if (in.has_target && (t & 0xFFFFFF) < 0x400000 && is_entry(t & 0xFFFFFF)) {
      s = site(in, "JSR stack mismatch at " + hex6(in.address) + " -> " + hex6(t) + tail_fmt);
      e.line("const uint32_t slot = rc::push_return(" + hx(ret) + ");");
      e.line("rc::call(" + ref(t & 0xFFFFFF) + ");");
    } else if (in.has_target) {
      s = site(in, "JSR stack mismatch at " + hex6(in.address) + " -> " + hex8(t) + tail_fmt);
      e.line("const uint32_t slot = rc::push_return(" + hx(ret) + ");");
      const Site* listed = site_at(in.address);
      if (listed && listed->kind == SITE_VECTOR && listed->via == VIA_FRAME) {
        // The site's own frame with the vector recorded as its tail call.
        e.line("const uint32_t saved = g_sched.popped_bytes;");
        e.line("g_sched.popped_bytes = 0;");
        e.line("DispatchFrame frame;");
        e.line("dispatch_frame_open(&frame);");
        e.line("dispatch_tail_call_dynamic(" + hx(t) + ");");
        e.line("dispatch_run_tail_calls(&frame);");
        e.line("dispatch_frame_close(&frame);");
        e.line("g_sched.popped_bytes = saved;");
      } else {
        e.line("rc::call_address(" + hx(t) + ");");
      }
    } else {
      s = site(in, "dynamic JSR stack mismatch at " + hex6(in.address) + tail_fmt);
      e.line("const uint32_t target = " + e.address((in.ea >> 3) & 7, in.ea & 7) + ";");
      e.line("const uint32_t slot = rc::push_return(" + hx(ret) + ");");
      e.line("rc::call_address(target);");
      e.line("rc::stack_rise(slot);");
    }
    const std::string called = in.has_target ? hx(t) : "target";
    const std::string done = ", " + std::to_string(cycles) + ", " + called + ", " + hx(ret) + ")) return;";
    e.line("if (rc::call_done(&" + s + ", pre, slot" + done);
    // Resumed after the call: the callee has returned with its return address's slot in rc_slot.
    std::string finish = in.has_target ? "" : "const uint32_t target = 0u; ";
    if (!in.has_target) finish += "rc::stack_rise(rc_slot); ";
    finish += "if (rc::call_done(&" + s + ", rc_slot + 4u, rc_slot" + done;
    after_calls.push_back({in.address, ret, finish});
  }

  // RTS, or the return of an RTR (its cycles, the CCR word popped).
  void rts(int cycles = 16, int popped = 0) {
    const std::string step = "    rc::step(" + std::to_string(cycles) + ");\n";
    if (exit_pc) {
      body += step + "    g_cpu.pc = m68k_read32(g_cpu.a[7]);\n    g_cpu.a[7] += 4;\n    return;\n";
      return;
    }
    const int64_t d = delta_in.at(current) == kUnknown ? kUnknown : delta_in.at(current) + popped;
    if (rg.accumulator == 1 && moves_a7 && d != kUnknown && d > 0)
      body += "    rc::rts_pop_count(rc_entry + (" + std::to_string(d) + "));\n";
    else
      body += "    rc::rts_accumulator();\n";
    body += step + "    return;\n";
  }

  uint32_t current = 0;

  const Site* site_at(uint32_t a) const {
    auto it = m.sites.find(a);
    return it == m.sites.end() ? nullptr : &it->second;
  }

  // The loop record of a poll yield (", &s_poll_<address>") when the scheduler may take the loop's turns: a
  // TST.W of a work-RAM word at an absolute address with nothing else at its label; else "".
  std::string poll_loop(const M68kInsn& test, int cc) {
    const int mode = (test.ea >> 3) & 7, reg = test.ea & 7;
    if (test.type != M68K_TST || test.size != 1 || mode != 7 || reg > 1 || m.guards.count(test.address)) return "";
    const uint32_t a = reg == 0 ? uint32_t(int32_t(int16_t(test.words[1]))) & 0xFFFFFF
                                : (uint32_t(test.words[1]) << 16 | test.words[2]) & 0xFFFFFF;
    if (a < 0xFF0000 || a > 0xFFFFFC) return "";
    const std::string name = "s_poll_" + six(test.address) + (p.insns.at(test.address).owner == r.entry ? "" : "_" + six(r.entry));
    sites += "const M68kPollLoop " + name + " = {" + hx(a) + ", " + std::to_string(insn_cycles(test)) + ", 10, " +
             std::to_string(cc) + "};\n";
    return ", &" + name;
  }

  // Where the resume form enters at an instruction.
  void resume_mark(uint32_t a) { body += std::string(1, kResumeMark) + "R" + six(a) + "\n"; }

  // The block of one instruction (with its accounting step).
  void instruction(const M68kInsn& in) {
    current = in.address;
    note_insn(in);
    if (!exit_pc && !m.guards.count(in.address)) resume_mark(in.address);
    body += "  {\n";
    InsnEmitter e(in, body);
    e.divu_clear_c = rg.divu_clear_c;
    const int cycles = insn_cycles(in);
    const uint16_t op = in.words[0];
    const int cc = (op >> 8) & 15;
    const int64_t after = delta_after(in);
    const uint32_t t = uint32_t(in.target) & 0xFFFFFF;
    // The 68000 address the program goes on at after the step (what a yield in it leaves in g_cpu.pc).
    const std::string next = hx(in.address + uint32_t(in.length));
    switch (in.type) {
      case M68K_BRA:
        e.line("rc::step(10, " + hx(t) + ");");
        go("    ", t, after);
        break;
      case M68K_BCC: {
        e.line("const bool taken = rc::cond<" + rc_cond(cc) + ">();");
        e.line("rc::step(10, taken ? " + hx(t) + " : " + next + ");");
        e.line("if (taken) {");
        auto poll = m.sites.find(t);
        if (poll != m.sites.end() && poll->second.kind == SITE_POLL && internal(t) &&
            insn(t).address + uint32_t(insn(t).length) == in.address)
          e.line(std::string("  rc::poll_yield(") + (rg.poll_scheduler ? "true" : "false") + ", " + hx(t) +
                 poll_loop(insn(t), cc) + ");");
        go("      ", t, after);
        e.line("}");
        break;
      }
      case M68K_DBCC: {
        const std::string R = std::to_string(in.reg);
        if (cc == 1) {  // DBF: the counter alone ends the loop
          e.line("const uint16_t w = static_cast<uint16_t>(g_cpu.d[" + R + "] - 1);");
          e.line("g_cpu.d[" + R + "] = (g_cpu.d[" + R + "] & 0xFFFF0000u) | w;");
          e.line("const bool loop = w != 0xFFFFu;");
        } else if (cc == 0) {  // DBT never loops
          e.line("const bool loop = false;");
        } else {
          e.line("bool loop = false;");
          e.line("if (!rc::cond<" + rc_cond(cc) + ">()) {");
          e.line("  const uint16_t w = static_cast<uint16_t>(g_cpu.d[" + R + "] - 1);");
          e.line("  g_cpu.d[" + R + "] = (g_cpu.d[" + R + "] & 0xFFFF0000u) | w;");
          e.line("  loop = w != 0xFFFFu;");
          e.line("}");
        }
        e.line("rc::step(10, loop ? " + hx(t) + " : " + next + ");");
        e.line("if (loop) {");
        go("      ", t, after);
        e.line("}");
        break;
      }
      case M68K_JMP:
        if (in.has_target && t < 0x400000 && (internal(t) || is_entry(t))) {
          e.line("rc::step(" + std::to_string(cycles) + ", " + hx(t) + ");");
          go("    ", t, after);
        } else {
          const std::string target = in.has_target ? hx(uint32_t(in.target)) : e.address((in.ea >> 3) & 7, in.ea & 7);
          e.line("const uint32_t target = " + target + ";");
          e.line(exit_pc ? "rc::step(" + std::to_string(cycles) + ");"
                         : "rc::step(" + std::to_string(cycles) + ", target & 0xFFFFFFu);");
          auto s = m.sites.find(in.address);
          if (exit_pc) {
            e.line("g_cpu.pc = target;");
          } else if (s != m.sites.end() && s->second.kind == SITE_JUMP_TABLE) {
            // The case runs in a frame of its own but continues this routine: it takes the stack change so far.
            e.line("++g_native_counters.computed_jumps;");
            accumulator_tail("    ", after);
            e.line("call_by_address(target);");
          } else {
            accumulator_tail("    ", after);
            e.line("dispatch_tail_call_dynamic(target);");
          }
          e.line("return;");
        }
        break;
      case M68K_JSR:
      case M68K_BSR:
        call(in, e);
        if (!exit_pc) {
          body += "  }\n" + std::string(1, kResumeMark) + "A" + six(in.address) + "\n";
          return;
        }
        break;
      case M68K_RTS: rts(); break;
      case M68K_TRAP:
        if (!exit_pc) goto plain;
        // Exception entry: PC and SR on the supervisor stack, S set and T cleared, the vector's handler next.
        e.line("const uint16_t sr = g_cpu.sr;");
        e.line("g_cpu.sr = static_cast<uint16_t>((sr | 0x2000u) & 0x7FFFu);");
        e.line("g_cpu.a[7] -= 4;");
        e.line("m68k_write32(g_cpu.a[7], " + hx(in.address + uint32_t(in.length)) + ");");
        e.line("g_cpu.a[7] -= 2;");
        e.line("m68k_write16(g_cpu.a[7], sr);");
        e.line("g_cpu.pc = m68k_read32(" + hx(uint32_t(32 + (op & 15)) * 4) + ");");
        e.line("rc::step(" + std::to_string(cycles) + ");");
        e.line("return;");
        break;
      case M68K_RTR:
        // CCR from the stack, then the return.
        e.line("g_cpu.sr = static_cast<uint16_t>((g_cpu.sr & 0xFF00u) | (m68k_read16(g_cpu.a[7]) & 0x1Fu));");
        e.line("g_cpu.a[7] += 2;");
        rts(insn_cycles(in), 2);
        break;
      case M68K_RTE: {
        e.line("rc::rte();");
        e.line("return;");
        break;
      }
      case M68K_MOVE_SR: {
        if (in.from_sr) goto plain;
        // A listed SR write states its window and immediate rule; others follow the routine's rules.
        const Site* listed = site_at(in.address);
        const bool sr_site = listed && listed->kind == SITE_SR;
        const bool window = !sr_site || listed->sr_window;
        if (in.ea == 7 * 8 + 4) {
          const uint32_t v = in.words[1] & kSrImplemented;
          e.line("g_cpu.sr = " + hx(v) + ";");
          if (window && (v & 0x0700) < 0x0600) e.line("rc::sr_window(false);");
        } else {
          const std::string v = e.read(in.ea, 1);
          e.line("g_cpu.sr = static_cast<uint16_t>(" + v + " & rc::kSrImplemented);");
          if (window) e.line("rc::sr_window(true);");
        }
        e.line("rc::step(" + std::to_string(cycles) + ", " + next + ");");
        break;
      }
      case M68K_ANDI_SR:
      case M68K_EORI_SR: {
        const Site* listed = site_at(in.address);
        e.line(std::string("g_cpu.sr = static_cast<uint16_t>((g_cpu.sr ") + (in.type == M68K_ANDI_SR ? "& " : "^ ") +
               hx(uint32_t(in.imm) & 0xFFFF) + ") & rc::kSrImplemented);");
        if (!listed || listed->kind != SITE_SR || listed->sr_window) e.line("rc::sr_window(true);");
        e.line("rc::step(" + std::to_string(cycles) + ", " + next + ");");
        break;
      }
      default:
      plain:
        if (!e.effect()) {
          untranslated[in.address] = insn_words(in);
          e.line("rc::untranslatable(" + hx(in.address) + ", " + hx(op) + ");");
          break;
        }
        e.line(exit_pc ? "rc::step(" + std::to_string(cycles) + ");"
                       : "rc::step(" + std::to_string(cycles) + ", " + next + ");");
        break;
    }
    body += "  }\n";
  }

  // The bounds guard listed before an instruction: no cycles, no bus access.
  void guard(uint32_t a) {
    auto it = m.guards.find(a);
    if (it == m.guards.end()) return;
    const Guard& g = it->second;
    if (g.refuse && !internal(g.target)) {
      m.misfit(g.mark, "guard at " + hex6(a) + " (line " + std::to_string(g.line) + ") refuses to " + hex6(g.target) +
                           ", which is not an instruction of rom_" + six(r.entry));
      return;
    }
    if (!reads_index(insn(a), g.reg)) {
      m.misfit(g.mark, "guard at " + hex6(a) + " (line " + std::to_string(g.line) + ") stands before an instruction " +
                           "that does not take D" + std::to_string(g.reg) + " as its source or index");
      return;
    }
    const std::string R = "g_cpu.d[" + std::to_string(g.reg) + "]";
    note("bounds guard: D" + std::to_string(g.reg) + ".w at most " + std::to_string(g.max));
    body += "  if ((" + R + " & 0xFFFFu) > " + hx(g.max) + ") {\n";
    if (g.refuse) {
      labels.insert(g.target);
      body += "    goto L_" + six(g.target) + ";\n";
    } else {
      body += "    " + R + " = (" + R + " & 0xFFFF0000u) | " + hx(g.max) + ";\n";
    }
    body += "  }\n";
  }

  // A run of register-only instructions charged in one step when the budget allows it.
  void fused(const std::vector<uint32_t>& run, bool budget4) {
    int total = 0;
    for (uint32_t a : run) total += insn_cycles(insn(a));
    const std::string k = std::to_string(run.size()), c = std::to_string(total);
    body += budget4 ? "  if (m68k_fits_budget4(" + c + ")) {\n" : "  if (m68k_fits_budget(" + c + ", " + k + ")) {\n";
    for (uint32_t a : run) {
      note_insn(insn(a));
      body += "  {\n";
      InsnEmitter e(insn(a), body);
      e.effect();
      body += "  }\n";
    }
    const M68kInsn& last = insn(run.back());
    body += "  rc::span(" + c + ", " + k + ", " + hx(last.address + uint32_t(last.length)) + ");\n  } else {\n";
    for (uint32_t a : run) instruction(insn(a));
    body += "  }\n";
  }

  // Whether control goes on from the instruction to another routine (a tail call, a jump through a register or
  // a table, a fall into the next entry).
  bool leaves(const M68kInsn& in) const {
    const uint32_t t = uint32_t(in.target) & 0xFFFFFF, fall = in.address + uint32_t(in.length);
    return (in.type == M68K_JMP && !(in.has_target && internal(t))) ||
           ((in.type == M68K_BRA || in.type == M68K_BCC || in.type == M68K_DBCC) && !internal(t) && is_entry(t)) ||
           (falls_through(in) && fall != r.entry && is_entry(fall) && !internal(fall));
  }

  // The build line of a routine whose stack change is not known where its translation needs it (a return or a
  // jump on), which then runs interpreted; empty when the translation can follow it. A routine that sets A7 to a
  // fixed address (the reset) leaves no frame of a caller to hand a change on to.
  std::string interpreted_because() const {
    if (exit_pc || !moves_a7) return "";
    for (uint32_t a : r.insns) {
      const M68kInsn& in = insn(a);
      const bool fixed = in.ea == 7 * 8 + 0 || in.ea == 7 * 8 + 1 || in.ea == 7 * 8 + 2 || in.ea == 7 * 8 + 4;
      if ((in.type == M68K_MOVEA || in.type == M68K_LEA) && in.reg == 7 && fixed) return "";
    }
    const M68kInsn* lost = nullptr;  // where the change is first lost
    for (const auto& [a, st] : flow_in)
      if (st.delta != kUnknown && delta_after(insn(a)) == kUnknown) {
        lost = &insn(a);
        break;
      }
    for (const auto& [a, st] : flow_in) {
      const M68kInsn& in = insn(a);
      const bool returns = in.type == M68K_RTS || in.type == M68K_RTR;
      if (!(returns && st.delta == kUnknown) && !(leaves(in) && delta_after(in) == kUnknown)) continue;
      return "routine rom_" + six(r.entry) + (returns ? " returns at " : " jumps on at ") + hex6(a) +
             " with a stack change the translation cannot follow" +
             (lost ? " (from " + hex6(lost->address) + ": " + disassemble(*lost) + ")" : "") +
             ": the routine runs interpreted";
    }
    return "";
  }

  // The stack facts of the routine (after emit(), which leaves the flow of the final layout); none for a routine
  // that runs interpreted.
  StackFacts facts() const {
    StackFacts f;
    f.accumulator = rg.accumulator;
    if (!interpreted.empty()) return f;
    for (uint32_t a : r.insns) {
      const M68kInsn& in = insn(a);
      auto st = flow_in.find(a);
      if (st == flow_in.end() || st->second.delta == kUnknown) continue;
      const int64_t d = st->second.delta, after = delta_after(in);
      if (after == kUnknown) continue;
      const uint32_t fall = a + uint32_t(in.length), t = uint32_t(in.target) & 0xFFFFFF;
      switch (in.type) {
        case M68K_RTS: f.returns.push_back({a, d}); continue;
        case M68K_RTR: f.returns.push_back({a, d + 2}); continue;
        case M68K_JSR:
        case M68K_BSR:
          if (in.has_target && t == fall) f.calls_next.push_back({a, t});
          continue;
        case M68K_LEA:
        case M68K_PEA:
        case M68K_JMP:
        case M68K_MOVEM: break;
        default: {
          const int bytes = in.size == 2 ? 4 : in.size == 1 ? 2 : 1;
          // Operands based on A7 or on a register that holds a known stack address (a frame pointer): (An),
          // d16(An) (its word is the last of the operand's), (An)+ (a pop when An is A7).
          auto use = [&](int ea, int disp_word, int64_t before) {
            const int mode = (ea >> 3) & 7, reg = ea & 7;
            const int64_t base = reg == 7 ? before : st->second.areg[size_t(reg)];
            if (ea < 0 || mode < 2 || mode == 4 || mode > 5 || base == kUnknown) return;
            const int64_t off = mode == 5 ? base + int16_t(in.words[disp_word]) : base;
            f.uses.push_back({a, off, off + bytes, mode == 3 && reg == 7});
          };
          if (in.type == M68K_MOVE || in.type == M68K_MOVEA) {
            use(in.ea, 1, d);
            // The destination is addressed after the source's own change of A7.
            const int64_t mid = in.ea == 3 * 8 + 7 ? d + (in.size == 2 ? 4 : 2) : d;
            if (in.type == M68K_MOVE) use(in.dst_ea, in.word_count - 1, mid);
          } else if (in.type != M68K_UNLK && in.type != M68K_LINK) {
            use(in.ea, in.word_count - 1, d);
          }
        }
      }
      // Tail calls with the stack change they hand on.
      if (after == kUnknown) continue;
      if ((in.type == M68K_BRA || in.type == M68K_BCC || in.type == M68K_DBCC || (in.type == M68K_JMP && in.has_target)) &&
          !internal(t) && is_entry(t))
        f.tails.push_back({t, after});
      if (in.type == M68K_JMP && in.ea == 7 * 8 + 3) {
        auto s = m.sites.find(a);
        const uint32_t base = a + 2 + uint32_t(int32_t(int8_t(in.words[1] & 0xFF)));
        if (s != m.sites.end() && s->second.kind == SITE_JUMP_TABLE)
          for (const Table& tb : m.tables)
            if (tb.address == base)
              for (int i = 0; i < tb.slots; ++i) f.tails.push_back({tb.address + uint32_t(i * tb.slot_bytes), after});
      }
      if (falls_through(in) && fall != r.entry && is_entry(fall) && !internal(fall)) f.tails.push_back({fall, after});
    }
    return f;
  }

  void emit() {
    // Gotos found while emitting add labels, and a label ends a fused run: repeat until the layout is stable.
    for (;;) {
      const std::set<uint32_t> before = labels;
      body.clear();
      sites.clear();
      after_calls.clear();
      delta_in.clear();
      moves_a7 = false;
      emit_body_only();
      if (labels == before) break;
    }
    interpreted = interpreted_because();
    if (!interpreted.empty()) {
      body = "  dispatch_interpret_routine(" + hx(r.entry) + ");\n";
      sites.clear();
      untranslated.clear();
    }
    std::string head;
    auto counter = m.counters.find(r.entry);
    if (counter != m.counters.end()) counter_head = "  ++g_native_counters." + counter->second + ";\n";
    head += counter_head;
    if (!interpreted.empty()) after_calls.clear();
    if (zeroes_accumulator() && interpreted.empty())
      head +=
          "  const int32_t rc_entry = static_cast<int32_t>(g_sched.popped_bytes);\n"
          "  g_sched.popped_bytes = 0;\n  (void)rc_entry;\n";
    body = head + body;
  }

  // The resume form: entered at an instruction (rc_slot 0) or after a call whose callee has returned (rc_slot:
  // where its return address stands), then the routine's own code. Empty for a routine that runs interpreted.
  std::string resume_form(const std::string& name) const {
    if (!interpreted.empty() || exit_pc) return "";
    // Cold: it runs once after a load, and kept apart it leaves the routines' own code packed together.
    std::string out = "__attribute__((cold)) void " + name + "_resume(uint32_t rc_at, uint32_t rc_slot) {\n";
    std::string code;  // the body with its resume marks made labels
    std::string after, at;
    size_t pos = 0;
    while (pos < body.size()) {
      size_t end = body.find('\n', pos);
      if (end == std::string::npos) end = body.size();
      if (body[pos] == kResumeMark) {
        const std::string a = body.substr(pos + 2, end - pos - 2);
        const std::string label = std::string(1, body[pos + 1]) + "_" + a;
        code += label + ":\n";
        if (body[pos + 1] == 'R') at += "      case 0x" + a + "u: goto " + label + ";\n";
      } else {
        code.append(body, pos, end - pos + 1);
      }
      pos = end + 1;
    }
    for (const AfterCall& c : after_calls)
      after += "      case " + hx(c.ret) + ": { " + c.finish + " } goto A_" + six(c.site) + ";\n";
    // The head: the statistics counter is the routine's own; the accumulator's entry value stands first.
    std::string rest = code.substr(counter_head.size());
    if (zeroes_accumulator()) {
      const std::string h = "  const int32_t rc_entry = static_cast<int32_t>(g_sched.popped_bytes);\n"
                            "  g_sched.popped_bytes = 0;\n  (void)rc_entry;\n";
      out += h;
      rest = rest.substr(h.size());
    }
    out += "  if (rc_slot != 0) {\n    switch (rc_at) {\n" + after + "      default: break;\n    }\n";
    out += "  } else {\n    switch (rc_at) {\n" + at + "      default: break;\n    }\n  }\n";
    out += "  rc::resume_missing(rc_at, rc_slot);\n";
    out += rest + "}\n";
    return out;
  }

  // An unmarked run of register-only instructions from order[i] on, up to the routine's longest run, stopping at
  // a label or a marked span; true when two or more join.
  bool auto_run(size_t i, size_t* end) const {
    const std::vector<uint32_t>& order = r.insns;
    size_t j = i + 1;
    if (rg.fuse_max >= 2 && insn_register_only(insn(order[i])))
      while (j < order.size() && int(j - i) < rg.fuse_max && insn_register_only(insn(order[j])) &&
             order[j] == order[j - 1] + uint32_t(insn(order[j - 1]).length) && !labels.count(order[j]) &&
             !m.spans.count(order[j]) && !m.guards.count(order[j]))
        ++j;
    *end = j;
    return j - i >= 2;
  }

  // The run a span line marks at order[i]; a soft line that does not fit is named and the code there translated
  // as if unmarked.
  bool marked_run(size_t i, size_t* end) const {
    const std::vector<uint32_t>& order = r.insns;
    auto marked = m.spans.find(order[i]);
    if (marked == m.spans.end()) return false;
    const Span& sp = marked->second;
    size_t j = i + 1;
    while (j < order.size() && int(j - i) < sp.count && insn_register_only(insn(order[j])) &&
           order[j] == order[j - 1] + uint32_t(insn(order[j - 1]).length) && !labels.count(order[j]) &&
           !m.guards.count(order[j]))
      ++j;
    if (int(j - i) == sp.count && insn_register_only(insn(order[i]))) {
      *end = j;
      return true;
    }
    m.misfit(sp.mark, "span at " + hex6(order[i]) + " (line " + std::to_string(sp.line) + ") is not a run of " +
                          std::to_string(sp.count) + " register-only instructions in one straight stretch of rom_" +
                          six(r.entry) + " (" + std::to_string(j - i) + " found)");
    return false;
  }

  void emit_body_only() {
    stack_flow();
    const std::vector<uint32_t>& order = r.insns;
    // Code below the entry (shared code a continuation branches back into) comes first in address order.
    if (!order.empty() && order[0] != r.entry) {
      labels.insert(r.entry);
      body += "  goto L_" + six(r.entry) + ";\n";
    }
    for (size_t i = 0; i < order.size();) {
      const uint32_t a = order[i];
      const M68kInsn& in = insn(a);
      if (labels.count(a)) body += "L_" + six(a) + ":\n";
      // A resumed instruction takes its bounds guard first, as it does when it is reached.
      if (!exit_pc && m.guards.count(a)) resume_mark(a);
      guard(a);
      size_t j = i + 1;
      if (marked_run(i, &j)) {
        fused(std::vector<uint32_t>(order.begin() + long(i), order.begin() + long(j)), m.spans.at(a).budget4);
      } else if (auto_run(i, &j)) {
        fused(std::vector<uint32_t>(order.begin() + long(i), order.begin() + long(j)), j - i == 4);
      } else {
        j = i + 1;
        instruction(in);
      }
      const M68kInsn& last = insn(order[j - 1]);
      if (falls_through(last)) {
        const uint32_t fall = last.address + uint32_t(last.length);
        current = last.address;
        if (exit_pc) {
          tail("  ", fall, 0);
        } else if (fall != r.entry && is_entry(fall)) {
          note("falls into " + hex6(fall));
          tail("  ", fall, delta_after(last));
        } else if (j >= order.size() || order[j] != fall) {
          labels.insert(fall);
          body += "  goto L_" + six(fall) + ";\n";
        }
      }
      i = j;
    }
  }
};

std::string strip_notes(const std::string& s) {
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find('\n', pos);
    if (end == std::string::npos) end = s.size();
    if (s[pos] != kNoteMark && s[pos] != kResumeMark) out.append(s, pos, end - pos + 1);
    pos = end + 1;
  }
  return out;
}

// The routine as written out: comment lines kept, resume marks left out.
std::string unmark(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find('\n', pos);
    if (end == std::string::npos) end = s.size();
    if (s[pos] != kResumeMark)
      for (size_t i = pos; i < end + 1 && i < s.size(); ++i)
        if (s[i] != kNoteMark) out += s[i];
    pos = end + 1;
  }
  return out;
}

// Stack use outside the call model, one build line each: a routine whose RTS is translated as a host return
// (the caller's call site pops the return address) but that reads or replaces that address, returns with bytes
// still pushed or returns past its caller under a rule that cannot unwind; and a call of the next instruction
// whose routine there does one of these (its return address is data).
// A routine tail-called with bytes still pushed finds its return address that much higher and may pop them.
void call_model_lines(const std::map<uint32_t, StackFacts>& facts) {
  std::map<uint32_t, int64_t> inherited;  // bytes left pushed by the routines that tail-call it (<= 0)
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [entry, f] : facts)
      for (const auto& [target, delta] : f.tails) {
        const int64_t v = (inherited.count(entry) ? inherited[entry] : 0) + delta;
        if (v < 0 && v >= -0x10000 && (!inherited.count(target) || v < inherited[target]))
          inherited[target] = v, changed = true;
      }
  }
  std::map<uint32_t, std::vector<std::string>> lines;  // entry -> what its routine does outside the model
  for (const auto& [routine, f] : facts) {
    if (f.returns.empty()) continue;
    const uint32_t entry = routine;  // a plain name the lambda below may capture
    const int64_t slot = inherited.count(entry) ? -inherited.at(entry) : 0;  // its return address, from its entry A7
    auto line = [&](uint32_t a, const std::string& what) {
      lines[entry].push_back("routine rom_" + six(entry) + " " + what + " at " + hex6(a) +
                             ", outside the call model (its RTS returns to the host caller): the translation may run "
                             "differently");
    };
    for (const StackFacts::Use& u : f.uses)
      if (u.lo < slot + 4 && u.hi > slot) line(u.address, u.pop ? "pops its return address" : "reads or writes its return address");
    for (const auto& [a, d] : f.returns) {
      if (d < slot) line(a, "returns with " + std::to_string(slot - d) + " bytes still pushed");
      if (d > slot && f.accumulator != 1 /* popcount: its RTS unwinds */)
        line(a, "returns " + std::to_string(d - slot) + " bytes above its return address");
    }
  }
  // A call of the next instruction differs only where the routine there takes its return address as data.
  for (const auto& [entry, f] : facts)
    for (const auto& [a, target] : f.calls_next)
      if (lines.count(target))
        build_line("routine rom_" + six(entry) + " calls the next instruction at " + hex6(a) +
                   ", outside the call model (its return address is data): the translation may run differently");
  for (const auto& [entry, texts] : lines)
    for (const std::string& text : texts) build_line(text);
}

}  // namespace

std::string emit_single(const M68kInsn& in, const std::string& name) {
  static const Manifest kNone;
  Program p;
  p.insns[in.address].d = in;
  p.insns[in.address].owner = in.address;
  Routine& r = p.routines[in.address];
  r.entry = in.address;
  r.insns = {in.address};
  RoutineEmitter e(kNone, p, r);
  e.exit_pc = true;
  e.emit();
  return unmark(e.sites) + "void " + name + "() {\n" + unmark(e.body) + "}\n";
}

std::string emit_program(const Image& img, const Manifest& m, const Program& p, const EmitOptions& o) {
  struct Emitted {
    std::string body, key, sites;
  };
  std::map<uint32_t, Emitted> done;
  std::map<std::string, uint32_t> by_key;
  std::map<uint32_t, uint32_t> serving;  // entry -> entry whose routine serves it
  std::map<uint32_t, std::pair<std::string, uint32_t>> untranslated;  // address -> words, routine
  std::map<uint32_t, StackFacts> facts;
  std::string resume_forms;
  // Resume points: (address, after a call) -> the routine whose resume form enters there; an address shared by
  // two routines goes to the routine that owns its instruction.
  std::map<std::pair<uint32_t, int>, std::pair<uint32_t, bool>> resume_rows;
  for (const auto& [entry, r] : p.routines) {
    RoutineEmitter e(m, p, r);
    e.emit();
    const std::string form = e.resume_form("rom_" + six(entry));
    if (!form.empty()) {
      resume_forms += "\n" + form;
      auto add = [&, routine = entry](uint32_t address, int after, uint32_t owner_of) {
        const bool owns = p.insns.at(owner_of).owner == routine;
        auto [it, fresh] = resume_rows.emplace(std::make_pair(address, after), std::make_pair(routine, owns));
        if (!fresh && owns && !it->second.second) it->second = {routine, owns};
      };
      for (size_t pos = 0; (pos = e.body.find(std::string(1, kResumeMark) + "R", pos)) != std::string::npos; ++pos) {
        const uint32_t a = uint32_t(std::stoul(e.body.substr(pos + 2, 6), nullptr, 16));
        add(a, 0, a);
      }
      for (const auto& c : e.after_calls) add(c.ret, 1, c.site);
    }
    if (!e.interpreted.empty()) build_line(e.interpreted);
    facts[entry] = e.facts();
    for (const auto& [a, w] : e.untranslated) untranslated.emplace(a, std::make_pair(w, entry));
    Emitted em{e.body, strip_notes(e.body), e.sites};
    auto [it, fresh] = by_key.emplace(em.key, entry);
    serving[entry] = it->second;
    if (fresh) done[entry] = std::move(em);
  }
  // Each instruction the translation cannot carry out: the run stops there with a fatal error if it is reached.
  for (const auto& [a, wr] : untranslated)
    build_line("untranslatable instruction at " + hex6(a) + ": " + wr.first + " (rom_" + six(wr.second) +
               "; reaching it stops the run)");
  for (const auto& [a, g] : m.guards)
    if (!p.insns.count(a))
      m.misfit(g.mark, "guard at " + hex6(a) + " (line " + std::to_string(g.line) + ") is not the start of an instruction");
  for (const auto& f : m.folds)
    for (uint32_t a : f)
      if (!serving.count(a & 0xFFFFFF) || serving[a & 0xFFFFFF] != serving[f[0] & 0xFFFFFF])
        throw Error("entries " + hex6(f[0]) + " and " + hex6(a) +
                    " were listed as folded but their translations differ (or one is not an entry)");

  for (const Serve& sv : m.serves) {
    if (!serving.count(sv.by))
      throw Error("row " + hex6(sv.entry) + " (line " + std::to_string(sv.line) + ") is to be served by the routine at " +
                  hex6(sv.by) + ", which is not an entry of the translated image");
    if (serving.at(sv.entry) != serving.at(sv.by))
      throw Error("row " + hex6(sv.entry) + " (line " + std::to_string(sv.line) + ") is to be served by rom_" +
                  six(serving.at(sv.by)) + ", but its code differs from the code at " + hex6(sv.by));
  }

  call_model_lines(facts);

  auto resolve = [&](std::string s) {
    for (size_t pos; (pos = s.find("@@R")) != std::string::npos;) {
      const uint32_t entry = uint32_t(std::stoul(s.substr(pos + 3, 6), nullptr, 16));
      s.replace(pos, 11, "rom_" + six(serving.at(entry)));
    }
    return s;
  };

  std::string out;
  char head[512];
  std::snprintf(head, sizeof head,
                "// Generated by tools/recompiler from %s (%zu bytes, CRC-32 %08X); do not edit.\n"
                "#include \"recompiled/recomp_support.h\"\n#include \"recompiled/recompiled.h\"\n\n",
                img.path.substr(img.path.find_last_of('/') + 1).c_str(), img.bytes.size(), img.crc32);
  out += head;
  const size_t translation_start = out.size();  // the head names the image's file: not part of the hash
  if (!o.name_space.empty()) out += "namespace " + o.name_space + " {\n";
  out += "namespace {\n\n";
  for (const auto& [entry, em] : done) out += "void rom_" + six(entry) + "();\n";
  out += "\n";
  for (const auto& [entry, em] : done) out += em.sites;
  for (const auto& [entry, em] : done) {
    std::string served;
    for (const auto& [a, s] : serving) {
      if (s != entry) continue;
      const std::string name = m.name_of(a);
      served += (served.empty() ? " " : ", ") + hex6(a) + (name.empty() ? "" : " " + name);
    }
    out += "\n// entries:" + served + "\n";
    out += "void rom_" + six(entry) + "() {\n" + resolve(unmark(em.body)) + "}\n";
  }
  // The resume forms, each the routine's code entered at one of its instructions or after one of its calls.
  out += "\n// Resume forms: where a loaded state continues.\n";
  out += resolve(unmark(resume_forms));
  out += "\n}  // namespace\n\n";
  // Rows sorted by the unsigned address; RAM vector slots sign-extended, without a routine.
  std::vector<std::pair<uint32_t, std::string>> rows;
  for (const auto& [a, s] : serving) rows.push_back({a, "rom_" + six(s)});
  for (uint32_t v : p.vectors_used) rows.push_back({uint32_t(int32_t(int16_t(v & 0xFFFF))), "nullptr"});
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  out += "const DispatchEntry* " + o.table_function + "(size_t* count) {\n  static const DispatchEntry kRows[] = {\n";
  for (const auto& [a, routine] : rows) {
    const std::string name = routine == "nullptr" ? "" : m.name_of(a);
    out += "      {" + hx(a) + ", " + routine + "}," + (name.empty() ? "" : "  // " + name) + "\n";
  }
  out += "  };\n  *count = sizeof kRows / sizeof kRows[0];\n  return kRows;\n}\n\n";
  out += "const ResumeEntry* " + o.resume_function + "(size_t* count) {\n  static const ResumeEntry kRows[] = {\n";
  for (const auto& [key, who] : resume_rows)
    out += "      {" + hx(key.first) + ", " + std::to_string(key.second) + "u, rom_" + six(who.first) + "_resume},\n";
  if (resume_rows.empty()) out += "      {0u, 0u, nullptr},\n";
  out += "  };\n  *count = " + std::to_string(resume_rows.size()) + ";\n  return kRows;\n}\n\n";
  char ident[256];
  std::snprintf(ident, sizeof ident,
                "void %s(uint32_t* size, uint32_t* crc32) {\n  *size = %zuu;\n  *crc32 = 0x%08Xu;\n}\n",
                o.identity_function.c_str(), img.bytes.size(), img.crc32);
  out += ident;
  // Everything generated above, so two builds of the same sources and image share it and any other translation
  // differs (save states name the build that made them with it).
  const uint64_t translation = fnv1a64(kFnv64Basis, out.data() + translation_start, out.size() - translation_start);
  std::snprintf(ident, sizeof ident, "uint64_t recompiled_translation_hash() { return 0x%016llXull; }\n",
                static_cast<unsigned long long>(translation));
  out += ident;
  if (!o.name_space.empty()) out += "}  // namespace " + o.name_space + "\n";
  return out;
}

}  // namespace recomp
