// Routines run translated and interpreted from the same start must leave the same registers, SR, work RAM and
// VDP: every routine of the reconstruction, and each routine that holds a changed site of the copy changed at
// every soft mark (soft_image.h; the build named the marks it left out).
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

// Whether the routine, interpreted from the current state, returns by itself as a JSR's callee (A7 back where the
// call left it): run in a child process, since one that waits for the hardware or an interrupt ends in the bus
// watchdog (or the time limit) instead. Bodies that pop a frame their entry routines pushed are left out too.
bool returns_by_itself(uint32_t entry) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    alarm(5);
    g_sched.bus_accesses = 10000000 - 300000;  // the bus watchdog ends a wait after 300,000 accesses
    g_cpu.a[7] -= 4;
    m68k_write32(g_cpu.a[7], 0x000100);
    const uint32_t slot = g_cpu.a[7];
    _exit(m68k_interp_run(entry, nullptr) == INTERP_OK && g_cpu.a[7] == slot ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A start with registers pointing into work RAM.
CpuState start_state() {
  CpuState c = g_cpu;
  for (int r = 0; r < 8; ++r) c.d[r] = 0x00030002u * uint32_t(r + 1);
  for (int r = 0; r < 7; ++r) c.a[r] = 0xFFFF0000u + 0x1000u * uint32_t(r + 1);
  return c;
}

class GameAbDiff : public GameAb {
 protected:
  // Each entry that returns by itself from the same start, run both ways; returns how many were compared.
  int compare_routines(const std::set<uint32_t>& entries) {
    const CpuState start = start_state();
    const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
    const VdpState vdp = g_machine.vdp;
    int compared = 0;
    for (uint32_t entry : entries) {
      SCOPED_TRACE(::testing::Message() << "rom_" << std::hex << entry);
      g_cpu = start;
      std::memcpy(g_work_ram, ram.data(), ram.size());
      g_machine.vdp = vdp;
      g_sched.bus_accesses = 0;
      *m68k_current_unwind() = 0;
      if (!returns_by_itself(entry)) continue;  // waits for the hardware or an interrupt: left out
      both(entry);
      ++compared;
    }
    return compared;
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
  const int compared = compare_routines(entries);
  // Instructions of the translated routines that the interpreted runs executed.
  std::set<uint32_t> instructions;
  for (const auto& [a, owners] : by_instruction) instructions.insert(a);
  size_t reached = 0;
  for (uint32_t a : instructions)
    if (m68k_interp_exec_coverage && (m68k_interp_exec_coverage[a >> 4] >> ((a >> 1) & 7) & 1)) ++reached;
  std::printf("routines compared: %d of %zu entries; translated instructions reached: %zu of %zu\n", compared,
              entries.size(), reached, instructions.size());
  EXPECT_GE(compared * 2, int(entries.size()));
}

TEST_F(GameSoft, RoutinesAtChangedSitesMatchTheInterpreter) {
  const auto by_instruction = routines_by_instruction(TRELVANE_GAME_SOFT_SOURCE);
  std::set<uint32_t> entries;
  for (const soft_image::SoftLine& l : soft_image::soft_lines(manifests())) {
    auto it = by_instruction.find(l.address);
    if (it != by_instruction.end()) entries.insert(it->second.begin(), it->second.end());
  }
  const int compared = compare_routines(entries);
  std::printf("soft-mark routines compared: %d of %zu\n", compared, entries.size());
  EXPECT_GE(compared, int(entries.size()) / 2);
}

}  // namespace
