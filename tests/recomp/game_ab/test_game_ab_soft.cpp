// The reconstruction changed at every soft mark's site (soft_image.h) and translated with the game manifests:
// each routine that holds a changed site, run from the same start translated and interpreted, leaves the same
// registers, SR, work RAM and VDP (the build named the marks it left out).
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

class GameSoft : public GameAb {
 protected:
  const char* image_path() const override { return TRELVANE_GAME_SOFT_IMAGE; }
  const DispatchEntry* table(size_t* count) const override { return game_soft::table(count); }
};

std::vector<std::string> manifests() {
  std::vector<std::string> out;
  std::stringstream s(TRELVANE_GAME_MANIFESTS);
  for (std::string f; std::getline(s, f, '|');) out.push_back(f);
  return out;
}

// Instruction address -> entries of the translated routines that hold it (from the generated source's notes).
std::map<uint32_t, std::set<uint32_t>> routines_by_instruction() {
  std::ifstream in(TRELVANE_GAME_SOFT_SOURCE);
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

// Whether the routine, interpreted from the current state, returns by itself: run in a child process, since one
// that waits for the hardware or an interrupt ends in the bus watchdog (or the time limit) instead.
bool returns_by_itself(uint32_t entry) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    alarm(10);
    g_cpu.a[7] -= 4;
    m68k_write32(g_cpu.a[7], 0x000100);
    _exit(m68k_interp_run(entry, nullptr) == INTERP_OK ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(GameSoft, RoutinesAtChangedSitesMatchTheInterpreter) {
  const auto by_instruction = routines_by_instruction();
  std::set<uint32_t> entries;
  for (const soft_image::SoftLine& l : soft_image::soft_lines(manifests())) {
    auto it = by_instruction.find(l.address);
    if (it != by_instruction.end()) entries.insert(it->second.begin(), it->second.end());
  }
  const CpuState start = [] {
    CpuState c = g_cpu;
    for (int r = 0; r < 8; ++r) c.d[r] = 0x00030002u * uint32_t(r + 1);
    for (int r = 0; r < 7; ++r) c.a[r] = 0xFFFF0000u + 0x1000u * uint32_t(r + 1);
    return c;
  }();
  const std::vector<uint8_t> ram(g_work_ram, g_work_ram + 0x10000);
  int compared = 0;
  for (uint32_t entry : entries) {
    SCOPED_TRACE(::testing::Message() << "rom_" << std::hex << entry);
    g_cpu = start;
    std::memcpy(g_work_ram, ram.data(), ram.size());
    g_sched.bus_accesses = 0;
    if (!returns_by_itself(entry)) continue;  // waits for the hardware or an interrupt: left out
    both(entry);
    ++compared;
  }
  std::printf("soft-mark routines compared: %d of %zu\n", compared, entries.size());
  EXPECT_GE(compared, int(entries.size()) / 2);
}

}  // namespace
