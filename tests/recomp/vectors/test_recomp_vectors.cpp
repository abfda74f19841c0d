// The single-instruction 68000 vectors through the generator: each vector's instruction translated at build
// time as a routine of its own (every way out leaves the next address in PC), run from the vector's initial
// state on a flat 16 MiB bus and compared with its final registers, SR, PC and memory by the interpreter test's
// runner. What the interpreter refuses (and a division by zero) is refused the same way; the skips are the
// interpreter's named departures.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "core/exec/dispatch.h"
#include "recomp/vectors/vector_routines.h"
#include "support/m68k_vectors.h"

namespace {

using Key = std::pair<uint32_t, std::vector<uint16_t>>;

Key key_of(uint32_t address, const uint16_t* words, int count) {
  return {address & 0xFFFFFF, std::vector<uint16_t>(words, words + count)};
}

#if defined(TRELVANE_VECTOR_ROUTINES)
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

TEST(RecompVectors, EveryVectorThroughTheGenerator) {
  const std::string dir = m68k_vectors::vector_dir();
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no vector folder at " << dir;
#if !defined(TRELVANE_VECTOR_ROUTINES)
  GTEST_SKIP() << "no vectors were translated at build time";
#else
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
                    << " (the build translated the vectors of another folder)";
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

}  // namespace
