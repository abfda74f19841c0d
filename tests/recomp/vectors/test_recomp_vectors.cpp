// The single-instruction 68000 vectors through the generator: each vector's instruction translated at build
// time as a routine of its own (every way out leaves the next address in PC), run from the vector's initial
// state on a flat 16 MiB bus and compared with its final registers, SR, PC and memory by the interpreter test's
// runner. What the interpreter refuses (and a division by zero) is refused the same way; the skips are the
// interpreter's named departures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>

#include "core/exec/dispatch.h"
#include "recomp/vectors/vector_routines.h"
#include "support/m68k_vectors.h"
#include "support/run_process.h"

namespace {

#if defined(TRELVANE_VECTOR_ROUTINES)
using Key = std::pair<uint32_t, std::vector<uint16_t>>;

Key key_of(uint32_t address, const uint16_t* words, int count) {
  return {address & 0xFFFFFF, std::vector<uint16_t>(words, words + count)};
}

std::map<Key, void (*)()> routines() {
  std::map<Key, void (*)()> out;
  for (int f = 0; f < recomp_vectors::kVectorFileCount; ++f) {
    const recomp_vectors::VectorFile& file = recomp_vectors::kVectorFiles[f];
    for (int i = 0; i < file.count; ++i) {
      const recomp_vectors::VectorRoutine& r = file.routines[i];
      out[key_of(r.address, r.words, 5)] = r.routine;
    }
  }
  return out;
}
#endif

#if defined(TRELVANE_VECTOR_ROUTINES)
// The folder the build translated; TRELVANE_M68K_VECTORS naming another one at run time is refused (its
// instructions were not translated).
std::string translated_dir() {
  const std::string built = TRELVANE_VECTOR_DIR;
  const char* asked = std::getenv("TRELVANE_M68K_VECTORS");
  if (asked && *asked) {
    std::error_code ec;
    if (!std::filesystem::equivalent(asked, built, ec)) {
      ADD_FAILURE() << "TRELVANE_M68K_VECTORS names " << asked << ", but this build translated the vectors of "
                    << built << ": reconfigure (cmake) with TRELVANE_M68K_VECTORS=" << asked
                    << " set and rebuild to run those";
      return "";
    }
  }
  return built;
}
#endif

TEST(RecompVectors, EveryVectorThroughTheGenerator) {
#if !defined(TRELVANE_VECTOR_ROUTINES)
  GTEST_SKIP() << "no vectors were translated at build time (no vector files in " << TRELVANE_VECTOR_DIR
               << " when the build was configured)";
#else
  const std::string dir = translated_dir();
  if (dir.empty()) return;
  const std::map<Key, void (*)()> table = routines();
  int ran = 0;  // vectors carried out by their translated routine
  auto translated = [&table, &ran](const M68kInsn& insn, uint32_t* next) -> InterpStatus {
    // Refused by the interpreter: refused by the translation too (nothing changes, the fault is recorded).
    if (insn.type == M68K_UNKNOWN || m68k_vectors::refused_type_name(insn.type)) return m68k_interp_exec(&insn, next);
    if (insn.type == M68K_DIVU || insn.type == M68K_DIVS) {
      // A zero divisor is the interpreter's refusal; a divide writes no memory, so the state is put back.
      const CpuState before = g_cpu;
      if (m68k_interp_exec(&insn, next) == INTERP_REFUSED) return INTERP_REFUSED;
      g_cpu = before;
    }
    auto it = table.find(key_of(insn.address, insn.words, 5));
    if (it == table.end()) {
      ADD_FAILURE() << "no translated routine for the instruction at $" << std::hex << insn.address
                    << " (the vector files changed since the build: rebuild)";
      return INTERP_PC_OUTSIDE;
    }
    g_cpu.pc = 0xFFFFFFFFu;
    ++ran;
    it->second();
    *m68k_current_unwind() = 0;  // an RTE's unwind belongs to the host caller, which this run has not
    *next = g_cpu.pc;
    return INTERP_OK;
  };
  auto runner = std::make_unique<m68k_vectors::VectorRunner>(translated, [](const M68kInsn&) { return -1; });
  EXPECT_EQ(m68k_vectors::run_vector_files(dir, runner.get()), 0);
  std::printf("%d vectors ran through their translated routines\n", ran);
  EXPECT_GT(ran, 0);
#endif
}

// Another folder named at run time is not read with this build's routines: the run fails and says to
// reconfigure.
TEST(RecompVectors, AnotherFolderAtRunTimeAsksToReconfigure) {
#if !defined(TRELVANE_VECTOR_ROUTINES)
  GTEST_SKIP() << "no vectors were translated at build time";
#else
  const std::string dir = make_temp_dir();
  const ProcessResult r = run_process("/proc/self/exe", {"--gtest_filter=RecompVectors.EveryVectorThroughTheGenerator"},
                                      {"TRELVANE_M68K_VECTORS=" + dir});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.out.find("reconfigure (cmake) with TRELVANE_M68K_VECTORS=" + dir), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
#endif
}

}  // namespace
