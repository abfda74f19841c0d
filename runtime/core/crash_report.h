// Crash report: symbol table from the disassembly annotations, the report text and the fatal 68000 traps.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/core.h"

// One row of the symbol table, kept in ascending address order.
struct CrashSymbol {
  uint32_t address;
  char* name;  // owned copy
};

// qsort order of the table: ascending unsigned address, 0 for equal addresses.
int crash_report_symbol_compare(const void* a, const void* b);
int crash_report_symbol_count();
// "$XXXXXX name", "$XXXXXX name+N" (N <= 512 above the nearest symbol) or "$XXXXXX"; out holds 128 characters.
void crash_report_symbolize(char* out, uint32_t address);
// The report text; regs may be null (no registers, no stack walk).
void crash_report_format(std::FILE* stream, const char* reason, const CpuState* regs, uint32_t last_address, int write,
                         uint64_t frame);
const char* crash_report_log_path();

// Illegal instruction: message, flushes, abnormal end.
[[noreturn]] void m68k_illegal_trap(uint32_t pc);
