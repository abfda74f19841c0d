// Routines run translated and interpreted from the same start must leave the same registers, SR, work RAM and
// VDP: every routine of the reconstruction, and each routine that holds a changed site of the copy changed at
// every soft mark (soft_image.h; the build named the marks it left out). A routine is started as a call, as the
// continuation of a routine that pushed bytes for it, or as a handler ending in RTE; the routines that cannot
// be started are printed with the reason.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "recomp/game_ab/game_ab_fixture.h"
#include "recomp/game_ab/soft_image.h"

namespace game_soft {
const DispatchEntry* table(size_t* count);
}

namespace {

std::vector<std::string> manifests() {
  std::vector<std::string> out;
  std::stringstream s(TRELVANE_GAME_MANIFESTS);
  for (std::string f; std::getline(s, f, '|');) out.push_back(f);
  return out;
}

// Instruction address -> entries of the translated routines that hold it (from the generated source's notes).
std::map<uint32_t, std::set<uint32_t>> routines_by_instruction(const char* source) {
  std::ifstream in(source);
  std::map<uint32_t, std::set<uint32_t>> out;
  const std::regex head(R"(^void rom_([0-9A-F]{6})\(\) \{)"), note(R"(^ *// \$([0-9A-F]{6}))");
  uint32_t entry = 0;
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, head))
      entry = uint32_t(std::stoul(m[1], nullptr, 16));
    else if (entry && std::regex_search(line, m, note))
      out[uint32_t(std::stoul(m[1], nullptr, 16))].insert(entry);
  }
  return out;
}

// How a routine can be started as a JSR's callee so that it ends by itself: found by interpreting it once in a
// child process (a routine that waits for the hardware or an interrupt ends there in the bus watchdog or the
// time limit). A routine that pops bytes above its return address is a continuation of one that pushed them and
// is started with that many bytes pushed (handed on as by that routine's tail call); one that ends in RTE is
// started as a handler.
struct Start {
  enum Form { CALL, PUSHED, HANDLER, NONE } form = NONE;
  uint32_t pushed = 0;  // bytes pushed below the return address (PUSHED)
  std::string why;      // NONE: why it cannot be started
};

Start how_to_start(uint32_t entry) {
  int fds[2];
  if (pipe(fds) != 0) return Start{Start::NONE, 0, "could not be probed"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    alarm(5);
    g_sched.bus_accesses = 10000000 - 300000;  // the bus watchdog ends a wait after 300,000 accesses
    g_cpu.a[7] -= 4;
    m68k_write32(g_cpu.a[7], 0x000100);
    const uint32_t slot = g_cpu.a[7];
    // The RAM-call form stops at the routine's own RTS or RTE, wherever A7 stands.
    const InterpStatus st = m68k_interp_ram_call(entry, nullptr);
    if (st != INTERP_OK) {
      char where[64];
      const int n = std::snprintf(where, sizeof where, " at $%06X (opcode $%04X)", unsigned(m68k_interp_fault_pc & 0xFFFFFF),
                                  unsigned(m68k_interp_fault_op));
      if (write(fds[1], where, size_t(n)) != n) _exit(1);
      _exit(40 + int(st));
    }
    if (*m68k_current_unwind() == 1) _exit(30);
    const uint32_t rise = g_cpu.a[7] - slot;
    if (rise == 0) _exit(0);
    _exit(rise % 4 == 0 && rise <= 64 ? 10 + int(rise / 4) : 31);
  }
  close(fds[1]);
  std::string detail;
  char buf[128];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) detail.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  Start s;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) {
    s.why = "could not be probed";
  } else if (WIFSIGNALED(status)) {
    s.why = "runs on past the time limit without a bus access (an endless loop)";
  } else if (WEXITSTATUS(status) == 0) {
    s.form = Start::CALL;
  } else if (WEXITSTATUS(status) == 2) {
    s.why = "waits for the hardware or an interrupt (the bus watchdog ends it)";
  } else if (WEXITSTATUS(status) == 30) {
    s.form = Start::HANDLER;
  } else if (WEXITSTATUS(status) > 10 && WEXITSTATUS(status) <= 26) {
    s.form = Start::PUSHED;
    s.pushed = uint32_t(WEXITSTATUS(status) - 10) * 4;
  } else if (WEXITSTATUS(status) == 31) {
    s.why = "returns with A7 below its return address or far above it";
  } else {
    const int st = WEXITSTATUS(status) - 40;
    s.why = std::string("the interpreter stops on it: ") +
            (st == INTERP_REFUSED ? "refused instruction" : st == INTERP_PC_OUTSIDE ? "PC outside ROM and RAM" : "limit") +
            detail;
  }
  return s;
}

// Starts with registers pointing into work RAM: data registers of mixed values, then all zero (indices and
// selectors in range), then small.
CpuState start_state(int k) {
  CpuState c = g_cpu;
  for (int r = 0; r < 8; ++r) c.d[r] = k == 0 ? 0x00030002u * uint32_t(r + 1) : k == 1 ? 0u : uint32_t(r + 1);
  for (int r = 0; r < 7; ++r) c.a[r] = 0xFFFF0000u + 0x1000u * uint32_t(r + 1);
  return c;
}
constexpr int kStarts = 3;

// The reasons a routine cannot be started on its own: it waits for the hardware or an interrupt, never ends,
// works on data its callers set up (from every start tried it dispatches into no code or divides by zero), or
// leaves A7 where no return of the call model can (a change outside the call model, named at build time).
bool accounted(const std::string& why) {
  for (const char* known : {"waits for the hardware", "runs on past", "the interpreter stops on it", "returns with A7"})
    if (why.find(known) == 0) return true;
  return false;
}

class GameAbDiff : public GameAb {
 protected:
  // Each entry started as it can be from the same state and run both ways; returns the entries that could not
  // be started, with the reason.
  std::map<uint32_t, std::string> compare_routines(const std::set<uint32_t>& entries) {
    const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
    const VdpState vdp = g_machine.vdp;
    std::map<uint32_t, std::string> not_started;
    auto reset = [&](int k) {
      g_cpu = start_state(k);
      std::memcpy(g_work_ram, ram.data(), ram.size());
      g_machine.vdp = vdp;
      g_sched.bus_accesses = 0;
      *m68k_current_unwind() = 0;
    };
    for (uint32_t entry : entries) {
      SCOPED_TRACE(::testing::Message() << "rom_" << std::hex << entry);
      // The first start from which the interpreter runs it through (a routine that waits stops trying).
      Start how;
      int k = 0;
      for (; k < kStarts; ++k) {
        reset(k);
        how = how_to_start(entry);
        if (how.form != Start::NONE || how.why.find("the interpreter stops") != 0) break;
      }
      if (how.form == Start::NONE) {
        not_started[entry] = how.why;
        continue;
      }
      reset(k);
      pre_push_ = how.form == Start::PUSHED ? how.pushed : 0;
      handler_ = how.form == Start::HANDLER;
      both(entry);
      pre_push_ = 0;
      handler_ = false;
    }
    return not_started;
  }
  static std::string listing(const std::map<uint32_t, std::string>& not_started) {
    std::string out;
    char name[16];
    for (const auto& [entry, why] : not_started) {
      std::snprintf(name, sizeof name, "rom_%06X", entry);
      out += std::string("  ") + name + ": " + why + "\n";
    }
    return out;
  }
};

class GameSoft : public GameAbDiff {
 protected:
  const char* image_path() const override { return TRELVANE_GAME_SOFT_IMAGE; }
  const DispatchEntry* table(size_t* count) const override { return game_soft::table(count); }
};

// Every routine of the reconstruction (the interpreted runs' coverage against the translated instructions).
TEST_F(GameAbDiff, EveryRoutineThatReturnsMatchesTheInterpreter) {
  size_t n = 0;
  const DispatchEntry* rows = table(&n);
  std::set<uint32_t> entries;
  for (size_t i = 0; i < n; ++i)
    if (rows[i].routine && rows[i].address < 0x400000) entries.insert(rows[i].address);
  // Routines with a bounds guard depart from the 68000 on purpose (out-of-range values): left out.
  const auto by_instruction = routines_by_instruction(TRELVANE_GAME_AB_SOURCE);
  for (const soft_image::SoftLine& l : soft_image::site_lines(manifests()))
    if (l.kind == "guard" && by_instruction.count(l.address))
      for (uint32_t e : by_instruction.at(l.address)) entries.erase(e);
  const std::map<uint32_t, std::string> not_started = compare_routines(entries);
  // Instructions of the translated routines that the interpreted runs executed.
  std::set<uint32_t> instructions;
  for (const auto& [a, owners] : by_instruction) instructions.insert(a);
  size_t reached = 0;
  for (uint32_t a : instructions)
    if (m68k_interp_exec_coverage && (m68k_interp_exec_coverage[a >> 4] >> ((a >> 1) & 7) & 1)) ++reached;
  std::printf("routines compared: %zu of %zu entries; translated instructions reached: %zu of %zu\n",
              entries.size() - not_started.size(), entries.size(), reached, instructions.size());
  std::printf("not started:\n%s", listing(not_started).c_str());
  for (const auto& [entry, why] : not_started) EXPECT_TRUE(accounted(why)) << std::hex << entry << ": " << why;
}

TEST_F(GameSoft, RoutinesAtChangedSitesMatchTheInterpreter) {
  const auto by_instruction = routines_by_instruction(TRELVANE_GAME_SOFT_SOURCE);
  std::set<uint32_t> entries;
  for (const soft_image::SoftLine& l : soft_image::soft_lines(manifests())) {
    auto it = by_instruction.find(l.address);
    if (it != by_instruction.end()) entries.insert(it->second.begin(), it->second.end());
  }
  const std::map<uint32_t, std::string> not_started = compare_routines(entries);
  std::printf("soft-mark routines compared: %zu of %zu\nnot started:\n%s", entries.size() - not_started.size(),
              entries.size(), listing(not_started).c_str());
  for (const auto& [entry, why] : not_started) EXPECT_TRUE(accounted(why)) << std::hex << entry << ": " << why;
}

}  // namespace
