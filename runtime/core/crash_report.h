// Crash report: symbol table from the disassembly annotations, the report text and the fatal 68000 traps.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;

// One row of the symbol table, kept in ascending address order.
struct CrashSymbol {
  uint32_t address;
  char* name;  // owned copy
};

// Loads "address,name[,...]" lines; returns the entries loaded. A path that cannot be opened keeps the table.
int crash_report_load_symbols(const char* path);
// qsort order of the table: ascending unsigned address, 0 for equal addresses.
int crash_report_symbol_compare(const void* a, const void* b);
int crash_report_symbol_count();
// "$XXXXXX name", "$XXXXXX name+N" (N <= 512 above the nearest symbol) or "$XXXXXX"; out holds 128 characters.
void crash_report_symbolize(char* out, uint32_t address);
// The report text; regs may be null (no registers, no stack walk).
void crash_report_format(std::FILE* stream, const char* reason, const CpuState* regs, uint32_t last_address, int write,
                         uint64_t frame);
// The report on standard error and appended, time-stamped, to "last_error.log".
void crash_report_write(const char* reason, const CpuState* regs, uint32_t last_address, int write, uint64_t frame);
// Folder of "last_error.log" ("" = current directory); start-up sets the base directory.
void crash_report_set_log_dir(const char* dir);
const char* crash_report_log_path();

// Illegal instruction / translated division by zero: message, flushes, abnormal end.
[[noreturn]] void m68k_illegal_trap(uint32_t pc);
[[noreturn]] void m68k_divide_by_zero();
