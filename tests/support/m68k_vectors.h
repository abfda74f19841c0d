// The independent single-instruction 68000 vectors (../shared/testdata/m68000, or the folder named by
// TRELVANE_M68K_VECTORS): a JSON-lines reader and a runner that sets up each vector on a flat 16 MiB bus, carries
// out its instruction through a given executor (the interpreter, or a translated routine) and compares
// registers, SR, PC, the bytes the chip touches and the absence of other writes. Departures made on purpose are
// skipped with a named reason and counted; anything else fails.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "support/json_lines.h"
#include "core/bus/bus.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_decode.h"
#include "core/m68k/m68k_interp.h"

namespace m68k_vectors {

constexpr uint32_t kFlatSize = 0x1000000;
inline uint8_t g_mem[kFlatSize];

struct Regs {
  uint32_t d[8], a[7], usp, ssp, pc;
  uint16_t sr;
};

inline Regs read_regs(const Json& j) {
  Regs r{};
  char key[4] = {'d', '0', 0, 0};
  for (int i = 0; i < 8; ++i) {
    key[0] = 'd';
    key[1] = static_cast<char>('0' + i);
    r.d[i] = j.u32(key);
    if (i < 7) {
      key[0] = 'a';
      r.a[i] = j.u32(key);
    }
  }
  r.usp = j.u32("usp");
  r.ssp = j.u32("ssp");
  r.sr = static_cast<uint16_t>(j.u32("sr"));
  r.pc = j.u32("pc");
  return r;
}

struct Outcome {
  bool ok = true;
  std::string diff;
  void mismatch(const char* what, uint32_t got, uint32_t want) {
    ok = false;
    char buf[96];
    std::snprintf(buf, sizeof buf, " %s=$%X(want $%X)", what, got, want);
    diff += buf;
  }
};

inline bool is_privileged(uint32_t type) {
  switch (type) {
    case M68K_MOVE_USP:
    case M68K_RTE:
    case M68K_STOP:
    case M68K_RESET:
    case M68K_ORI_SR:
    case M68K_ANDI_SR:
    case M68K_EORI_SR: return true;
    default: return false;
  }
}

// Types whose charged cycles are the chip's own for every operand form: these must match exactly.
inline bool cycles_exact(uint32_t type, int size) {
  if ((type == M68K_ADDA || type == M68K_SUBA) && size == 1) return true;  // e + 8
  if (type == M68K_CMPA && size == 2) return true;                         // e + 6
  switch (type) {
    case M68K_MOVEQ:
    case M68K_NOP:
    case M68K_EXG:
    case M68K_EXT:
    case M68K_SWAP:
    case M68K_LINK:
    case M68K_UNLK:
    case M68K_RTS:
    case M68K_RTR:
    case M68K_RTE:
    case M68K_TRAP:
    case M68K_BSR:
    case M68K_MOVEA:
    case M68K_MOVE_USP:
    case M68K_MOVE_CCR: return true;
    default: return false;
  }
}

// Instructions the interpreter does not implement (it ends with status 1 and changes nothing).
inline const char* refused_type_name(uint32_t type) {
  switch (type) {
    case M68K_STOP: return "STOP";
    case M68K_MOVEP: return "MOVEP";
    case M68K_CHK: return "CHK";
    case M68K_MOVEC: return "MOVEC";
    case M68K_RESET: return "RESET";
    case M68K_TRAPV: return "TRAPV";
    case M68K_ILLEGAL: return "ILLEGAL/line A/line F";
    default: return nullptr;
  }
}

// Opcode words the decoder leaves unrecognised on purpose: size 11 of the immediate group, $0E00-$0EFF,
// bits 8-7 = 10 in group 4 and MOVEQ words with bit 8 set. Any other unrecognised word is a decoder fault.
inline bool refused_word(uint16_t op) {
  if ((op & 0xF100) == 0x0000) {
    const int group = (op >> 9) & 7;
    if (group == 7) return true;
    if (group != 4 && ((op >> 6) & 3) == 3) return true;
  }
  return (op & 0xF180) == 0x4100 || (op & 0xF100) == 0x7100;
}

struct FileCount {
  int pass = 0, fail = 0, skip = 0, cycles_differ = 0;
};

constexpr uint16_t kSupervisor = 0x2000;

// Skip reasons: each names a behaviour the interpreter leaves out on purpose.
inline constexpr const char* kSkipAddressError = "address error (not emulated)";
inline constexpr const char* kSkipPrivilege = "privilege violation (no privilege check)";
inline constexpr const char* kSkipStackSwitch = "supervisor stack switch (one A7; rest of the result checked)";
inline constexpr const char* kSkipDecimalV = "ABCD/SBCD/NBCD V flag (always cleared)";
inline constexpr const char* kSkipDivOverflowNZ = "DIVU/DIVS overflow N/Z (N set, Z cleared)";
inline constexpr const char* kSkipDivZero = "division by zero (status 1, no exception)";

// Carries out one decoded instruction: the status and the address of the next instruction.
using Exec = std::function<InterpStatus(const M68kInsn& insn, uint32_t* next)>;
// The cycles charged for it; -1: not compared.
using Cycles = std::function<int(const M68kInsn& insn)>;

inline InterpStatus interpret(const M68kInsn& insn, uint32_t* next) { return m68k_interp_exec(&insn, next); }
inline int interpreter_cycles(const M68kInsn& insn) { return m68k_interp_cycles(&insn); }

class VectorRunner {
 public:
  explicit VectorRunner(Exec exec = interpret, Cycles cycles = interpreter_cycles)
      : exec_(std::move(exec)), cycles_(std::move(cycles)) {
    bus_test_flat_memory(g_mem);
  }
  ~VectorRunner() { bus_test_flat_memory(nullptr); }

  // Returns "" on pass, a skip reason starting with "skip:", or a failure text.
  std::string run(const Json& t, bool* cycles_match) {
    *cycles_match = true;
    const Json& ini = *t.get("initial");
    const Json& fin = *t.get("final");
    if (const Json* ae = t.get("address_error"); ae && ae->b) return std::string("skip:") + kSkipAddressError;

    for (uint32_t a : touched_) g_mem[a] = 0;
    touched_.clear();
    const Regs in = read_regs(ini);
    const Regs out = read_regs(fin);
    const uint32_t op_addr = (in.pc - 4) & 0xFFFFFF;
    for (const Json& e : ini.get("ram")->arr) poke(static_cast<uint32_t>(e.arr[0].num), e.arr[1].num);
    const Json& pf = *ini.get("prefetch");
    poke(op_addr, static_cast<uint32_t>(pf.arr[0].num) >> 8);
    poke(op_addr + 1, static_cast<uint32_t>(pf.arr[0].num) & 0xFF);
    poke(op_addr + 2, static_cast<uint32_t>(pf.arr[1].num) >> 8);
    poke(op_addr + 3, static_cast<uint32_t>(pf.arr[1].num) & 0xFF);
    final_ram_.clear();
    for (const Json& e : fin.get("ram")->arr) {
      const uint32_t a = static_cast<uint32_t>(e.arr[0].num) & 0xFFFFFF;
      touched_.push_back(a);
      final_ram_.push_back(a);
    }
    std::sort(final_ram_.begin(), final_ram_.end());

    std::memset(&g_sched, 0, sizeof g_sched);
    g_sched.event_target = kEventTargetDefault;
    g_sched.cycle_divisor = 1;
    std::memcpy(g_cpu.d, in.d, sizeof in.d);
    std::memcpy(g_cpu.a, in.a, sizeof in.a);
    g_cpu.a[7] = (in.sr & kSupervisor) ? in.ssp : in.usp;
    g_cpu.usp = in.usp;
    g_cpu.sr = in.sr;
    g_cpu.pc = op_addr;

    const M68kFetch fetch{g_mem, kFlatSize, nullptr, 0};
    M68kInsn insn;
    m68k_decode(&fetch, op_addr, &insn);
    const bool supervisor = in.sr & kSupervisor;
    if (!supervisor && is_privileged(insn.type)) return std::string("skip:") + kSkipPrivilege;
    if (!supervisor && insn.type == M68K_MOVE_SR && !insn.from_sr) return std::string("skip:") + kSkipPrivilege;
    // TRAP from user mode: the chip pushes on the supervisor stack, the interpreter on its one A7. Run it on
    // the stack the chip uses so that everything else can still be compared.
    if (!supervisor && insn.type == M68K_TRAP) g_cpu.a[7] = in.ssp;

    const CpuState before = g_cpu;
    const uint64_t ring_before = g_bus_ring.total;
    m68k_interp_bad_ea = false;
    uint32_t next = 0;
    const InterpStatus st = exec_(insn, &next);
    const std::string stray = stray_writes(ring_before);

    if (st == INTERP_REFUSED) {
      // A refusal changes nothing: registers, SR and memory as before.
      const bool unchanged = std::memcmp(g_cpu.d, before.d, sizeof before.d) == 0 &&
                             std::memcmp(g_cpu.a, before.a, sizeof before.a) == 0 && g_cpu.sr == before.sr &&
                             g_cpu.usp == before.usp && !has_writes(ring_before);
      if (!unchanged) return "FAIL refused instruction changed the machine";
      if (m68k_interp_fault_pc != op_addr || m68k_interp_fault_op != insn.words[0]) return "FAIL fault record";
      // Only a word the decoder does not know is said to be none a 68000 runs; the chip runs every other one.
      if (m68k_interp_fault_invalid != (insn.type == M68K_UNKNOWN)) return "FAIL refusal named the word wrongly";
      if (insn.type == M68K_DIVU || insn.type == M68K_DIVS) {
        // the chip must have taken the division-by-zero exception (vector 5)
        const uint32_t handler =
            uint32_t(g_mem[0x14]) << 24 | uint32_t(g_mem[0x15]) << 16 | uint32_t(g_mem[0x16]) << 8 | g_mem[0x17];
        if (((out.pc - 4) & 0xFFFFFF) != (handler & 0xFFFFFF)) return "FAIL division refused without a zero divisor";
        return std::string("skip:") + kSkipDivZero;
      }
      if (const char* name = refused_type_name(insn.type)) return std::string("skip:refused ") + name;
      if (insn.type == M68K_UNKNOWN && refused_word(insn.words[0])) return "skip:refused unrecognised word";
      char buf[64];
      std::snprintf(buf, sizeof buf, "FAIL status 1 for type %u (opcode $%04X)", insn.type, insn.words[0]);
      return buf;
    }
    if (st != INTERP_OK) return "FAIL status " + std::to_string(st);
    if (m68k_interp_bad_ea) return "FAIL bad-EA flag set";
    const int cycles = cycles_(insn);
    *cycles_match = cycles < 0 || cycles == static_cast<int>(t.u32("cycles"));

    Outcome o;
    for (int i = 0; i < 8; ++i)
      if (g_cpu.d[i] != out.d[i]) o.mismatch(("D" + std::to_string(i)).c_str(), g_cpu.d[i], out.d[i]);
    for (int i = 0; i < 7; ++i)
      if (g_cpu.a[i] != out.a[i]) o.mismatch(("A" + std::to_string(i)).c_str(), g_cpu.a[i], out.a[i]);
    if ((next & 0xFFFFFF) != ((out.pc - 4) & 0xFFFFFF)) o.mismatch("PC", next & 0xFFFFFF, (out.pc - 4) & 0xFFFFFF);
    if (!*cycles_match && cycles_exact(insn.type, insn.size)) o.mismatch("cycles", cycles, t.u32("cycles"));
    Outcome sr;
    if (g_cpu.sr != out.sr) sr.mismatch("SR", g_cpu.sr, out.sr);
    // With one A7 the interpreter's stack pointer stays on the side it started on when S changes: after a
    // switch it must hold the chip's supervisor stack pointer.
    Outcome stack;
    const bool out_super = out.sr & kSupervisor;
    const bool switched = supervisor != out_super;
    const uint32_t want_a7 = (out_super || switched) ? out.ssp : out.usp;
    if (g_cpu.a[7] != want_a7) stack.mismatch("A7", g_cpu.a[7], want_a7);
    // in user mode the chip's USP is A7 itself; otherwise the separate register must hold it
    if ((out_super || switched) && g_cpu.usp != out.usp) stack.mismatch("USP", g_cpu.usp, out.usp);
    Outcome mem;
    for (const Json& e : fin.get("ram")->arr) {
      const uint32_t a = static_cast<uint32_t>(e.arr[0].num) & 0xFFFFFF;
      const uint32_t want = static_cast<uint32_t>(e.arr[1].num);
      if (g_mem[a] != want) {
        char what[24];
        std::snprintf(what, sizeof what, "[%06X]", a);
        mem.mismatch(what, g_mem[a], want);
      }
    }
    mem.diff += stray;
    if (!stray.empty()) mem.ok = false;

    if (o.ok && sr.ok && stack.ok && mem.ok) return switched ? std::string("skip:") + kSkipStackSwitch : "";
    if (o.ok && stack.ok && mem.ok) {
      const uint16_t flags = g_cpu.sr ^ out.sr;
      if ((insn.type == M68K_ABCD || insn.type == M68K_SBCD || insn.type == M68K_NBCD) && flags == 0x02)
        return std::string("skip:") + kSkipDecimalV;
      if ((insn.type == M68K_DIVS || insn.type == M68K_DIVU) && (g_cpu.sr & 0x02) && (out.sr & 0x02) &&
          (flags & ~0x0C) == 0)
        return std::string("skip:") + kSkipDivOverflowNZ;
    }
    return "FAIL" + o.diff + sr.diff + stack.diff + mem.diff;
  }

 private:
  void poke(uint32_t a, double v) {
    a &= 0xFFFFFF;
    g_mem[a] = static_cast<uint8_t>(v);
    touched_.push_back(a);
  }
  bool has_writes(uint64_t ring_before) const {
    for (uint64_t i = ring_before; i < g_bus_ring.total; ++i)
      if (g_bus_ring.entries[i & 63].kind >= 3) return true;
    return false;
  }
  // Bytes written that the chip does not touch (the vectors list every byte the instruction touches).
  std::string stray_writes(uint64_t ring_before) const {
    if (g_bus_ring.total - ring_before > 64) return " [more than 64 accesses]";
    std::string out;
    for (uint64_t i = ring_before; i < g_bus_ring.total; ++i) {
      const BusRingEntry& e = g_bus_ring.entries[i & 63];
      if (e.kind < 3) continue;
      const uint32_t bytes = e.kind == 3 ? 1 : e.kind == 4 ? 2 : 4;
      for (uint32_t k = 0; k < bytes; ++k) {
        const uint32_t a = (e.address + k) & 0xFFFFFF;
        if (!std::binary_search(final_ram_.begin(), final_ram_.end(), a)) {
          char buf[40];
          std::snprintf(buf, sizeof buf, " stray write [%06X]", a);
          out += buf;
        }
      }
    }
    return out;
  }
  Exec exec_;
  Cycles cycles_;
  std::vector<uint32_t> touched_;
  std::vector<uint32_t> final_ram_;
};

inline std::string vector_dir() {
  if (const char* v = env_value("TRELVANE_M68K_VECTORS"); v && *v) return v;
  return std::string(TRELVANE_SOURCE_DIR) + "/../shared/testdata/m68000";
}

// Every vector of every file of the folder through one runner: a table per file, the closing line
// "TOTAL <n> vectors in <m> files: pass <p>, fail <f>, skip <s>", the skips by reason and the first failures.
// Returns the failures (-1: the folder has no vector file).
inline int run_vector_files(const std::string& dir, VectorRunner* runner_in) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".jsonl") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) return -1;

  // The ring's contents belong to the vectors here; start from an empty one.
  g_bus_ring = BusRing{};
  VectorRunner* runner = runner_in;
  FileCount total;
  std::map<std::string, int> reasons;
  std::vector<std::string> failures;
  std::printf("%-20s %5s %5s %5s  %-12s %s\n", "file", "pass", "fail", "skip", "model-cycles", "skips by reason");
  for (const auto& path : files) {
    std::ifstream in(path);
    std::string line;
    FileCount fc;
    std::map<std::string, int> file_reasons;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      Json t;
      if (!JsonParser(line).parse(&t)) {
        ADD_FAILURE() << path << ": unreadable line";
        return -1;
      }
      bool cycles_match = true;
      const std::string r = runner->run(t, &cycles_match);
      if (r.empty()) {
        ++fc.pass;
        if (!cycles_match) ++fc.cycles_differ;
      } else if (r.rfind("skip:", 0) == 0) {
        ++fc.skip;
        ++file_reasons[r.substr(5)];
      } else {
        ++fc.fail;
        failures.push_back(t.get("name")->str + ": " + r);
      }
    }
    std::string why;
    for (const auto& kv : file_reasons) {
      why += (why.empty() ? "" : "; ") + kv.first + " " + std::to_string(kv.second);
      reasons[kv.first] += kv.second;
    }
    std::printf("%-20s %5d %5d %5d  %-12d %s\n", path.filename().string().c_str(), fc.pass, fc.fail, fc.skip,
                fc.cycles_differ, why.c_str());
    total.pass += fc.pass;
    total.fail += fc.fail;
    total.skip += fc.skip;
    total.cycles_differ += fc.cycles_differ;
  }
  std::printf("TOTAL %d vectors in %zu files: pass %d, fail %d, skip %d\n", total.pass + total.fail + total.skip,
              files.size(), total.pass, total.fail, total.skip);
  std::printf("skips by reason:\n");
  for (const auto& kv : reasons) std::printf("  %6d  %s\n", kv.second, kv.first.c_str());
  std::printf(
      "model-cycles: %d of the %d passing vectors are charged the interpreter's cycle model, which differs "
      "from the chip's count for their form\n",
      total.cycles_differ, total.pass);
  for (size_t i = 0; i < failures.size() && i < 40; ++i) std::printf("  FAILED %s\n", failures[i].c_str());
  return total.fail;
}

}  // namespace m68k_vectors
