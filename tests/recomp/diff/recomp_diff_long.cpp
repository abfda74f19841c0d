// recomp_diff_long: every program diff_gen translated into this build (the seeds of bench/recomp_diff_long's
// current batch), each from four start states; prints "programs <n> runs <r> differences <d>" and one line per
// difference. Exit code 1 when any run differs.
#include <cstdio>

#include "recomp/diff/diff_run.h"

int main() {
  int runs = 0, differences = 0;
  for (int i = 0; i < kDiffProgramCount; ++i) {
    const DiffProgram& p = kDiffPrograms[i];
    for (uint64_t state = 1; state <= 4; ++state) {
      const std::string diff = diff_run::run(p, p.seed * 16 + state);
      ++runs;
      if (!diff.empty()) {
        ++differences;
        std::printf("seed %u rules %s state %llu: %s\n", p.seed, p.rules, static_cast<unsigned long long>(state),
                    diff.c_str());
      }
    }
  }
  std::printf("programs %d runs %d differences %d\n", kDiffProgramCount, runs, differences);
  return differences ? 1 : 0;
}
