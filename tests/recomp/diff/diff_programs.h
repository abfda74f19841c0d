// The generated programs of the differential test as the build translated them (diff_gen): each image once per
// rule set, with its translated table and the RAM vector slots the harness fills before a run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/exec/dispatch.h"

struct DiffVector {
  uint32_t slot;    // 24-bit slot address; 0 ends the list
  uint32_t target;  // routine the slot's JMP reaches
};

struct DiffProgram {
  uint32_t seed;
  const char* rules;
  const uint8_t* image;
  size_t size;
  uint32_t entry;
  const DiffVector* vectors;
  const DispatchEntry* (*table)(size_t* count);
};

extern const DiffProgram kDiffPrograms[];
extern const int kDiffProgramCount;
