// Rollback probe and self-test: developer checks, switched on by environment variables, that a rollback blob
// holds the whole machine (capture, run live, restore, re-simulate, compare digests).
#pragma once
#include <cstddef>
#include <cstdint>

#include "persist/persist.h"

struct RbProbeConfig {
  int32_t period;  // ticks between captures; 0 or less: off
  int32_t depth;   // live ticks compared per pass
};
// "period[:depth]" as GENESIS_RB_PROBE gives it: depth 8 by default, 1..64 when given, below the period.
RbProbeConfig rb_probe_parse(const char* value);

// Section by section corruption and restore checks on the current machine; the number of failures.
int rb_selftest();
// "rb_probe: cost ..." for the samples (sorted in place); nothing for none.
void rb_probe_cost_report(const char* name, double* samples, uint32_t count);

// Names of the twelve digest parts as the probe prints them.
extern const char* const kRbPartNames[12];

// Tests: forget the configuration and every counter, so the switches are read again.
void rb_probe_reset();
