// Runs the independent single-instruction 68000 vectors through the decoder and interpreter on a flat
// 16 MiB bus. Registers, SR, PC, the bytes the chip touches and the absence of other writes must match
// exactly, except where the interpreter departs from the chip on purpose: those cases are skipped with a
// named reason and counted, and each skip still checks what the departure leaves comparable (a refusal
// changes nothing; a stack switch compares everything on the chip's stack). Anything else fails.
#include <gtest/gtest.h>

#include "support/m68k_vectors.h"

namespace {

TEST(M68kVectors, AllFilesMatchOrAreExplained) {
  const std::string dir = m68k_vectors::vector_dir();
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no vector folder at " << dir;
  auto runner = std::make_unique<m68k_vectors::VectorRunner>();
  EXPECT_EQ(m68k_vectors::run_vector_files(dir, runner.get()), 0);
}

}  // namespace
