// What an interpreter call keeps while it runs, beside the machine: kept aside with a game fiber stopped inside one.
#pragma once
#include <cstdint>

constexpr uint32_t kInterpCallTargetMax = 512;

// Distinct JSR/BSR/JMP targets of the current entry-point call (24-bit addresses).
struct InterpCallTargets {
  uint32_t address[kInterpCallTargetMax];
  uint32_t count;
};

// The current call's bad-EA flag and call targets.
struct InterpCallRecords {
  bool bad_ea;
  InterpCallTargets targets;
};
InterpCallRecords m68k_interp_call_records();
void m68k_interp_call_records_set(const InterpCallRecords& records);
