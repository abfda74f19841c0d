// The translator against the interpreter on generated 68000 programs (program_gen.h), a fixed list of seeds
// translated at build time under each rule set of the game manifests; each program runs from two start states.
// The longer run of the same comparison is bench/recomp_diff_long.
#include <gtest/gtest.h>

#include "recomp/diff/diff_run.h"

namespace {

TEST(RecompDiff, GeneratedProgramsRunAsInterpreted) {
  int runs = 0;
  for (int i = 0; i < kDiffProgramCount; ++i) {
    const DiffProgram& p = kDiffPrograms[i];
    for (uint64_t state : {1u, 2u}) {
      const std::string diff = diff_run::run(p, p.seed * 16 + state);
      EXPECT_EQ(diff, "") << "seed " << p.seed << " rules " << p.rules << " state " << state;
      ++runs;
    }
  }
  std::printf("%d runs of %d translated programs\n", runs, kDiffProgramCount);
  EXPECT_GT(runs, 0);
}

}  // namespace
