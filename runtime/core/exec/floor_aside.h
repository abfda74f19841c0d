// What the floor learns while it runs (its lists and counts, and the registers of a capsule in flight), kept aside
// with a game fiber that may be stopped inside a capsule and set back with it.
#pragma once
#include <cstdint>

#include "core/m68k/cpu_state.h"

struct FloorAside {
  int blacklist_count, printed_count, recorded_count;  // the lists only grow: their lengths say what they held
  uint64_t miss_count, last_miss_frame;
  uint32_t last_miss, unsafe_count;
  CpuState capsule_cpu;
};
FloorAside floor_aside();
void floor_aside_set(const FloorAside& aside);
