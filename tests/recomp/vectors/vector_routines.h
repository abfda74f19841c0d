// The single-instruction vectors' instructions translated at build time (vector_routines): one routine each,
// found by the instruction's address and words.
#pragma once
#include <cstdint>

namespace recomp_vectors {

struct VectorRoutine {
  uint32_t address;
  uint16_t words[5];
  void (*routine)();
};

struct VectorFile {
  const char* name;
  const VectorRoutine* routines;
  int count;
};

extern const VectorFile kVectorFiles[];
extern const int kVectorFileCount;

}  // namespace recomp_vectors
