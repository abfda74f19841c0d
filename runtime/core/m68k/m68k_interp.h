// 68000 interpreter: execution of decoded instructions on g_cpu through the bus front-end, and its entry points.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/core.h"
#include "core/m68k/interp_records.h"
#include "core/m68k/m68k_decode.h"

// Result of every interpreter call.
enum InterpStatus : int {
  INTERP_OK = 0,
  INTERP_REFUSED = 1,     // unimplemented, unrecognised, division by zero, or a write through An
  INTERP_LIMIT = 2,       // more than 50,000,000 instructions in one call
  INTERP_PC_OUTSIDE = 3,  // PC outside ROM and work RAM
};

constexpr uint64_t kInterpRunLimit = 50000000;
constexpr uint32_t kBudgetCheckThreshold = 255712;  // 524 lines of 488 cycles

// Extension-word cursor of one execution.
struct M68kExtCursor {
  const M68kInsn* insn;
  int index;        // next unread entry of insn->words (starts at 1)
  uint32_t offset;  // byte offset of that word from the instruction's address (starts at 2)
};

extern uint32_t m68k_interp_fault_pc;
extern uint16_t m68k_interp_fault_op;
// The refused word is none a 68000 runs (unrecognised, a later processor's, or an EA its instruction lacks).
extern bool m68k_interp_fault_invalid;
extern bool m68k_interp_bad_ea;
extern InterpCallTargets m68k_interp_call_targets;
// Bytes of the coverage map m68k_interp_exec_coverage.
constexpr uint32_t kExecCoverageBytes = 0x400000 / 2 / 8;
// Sets the coverage bit of an instruction below $400000 (allocating the map on first use).
void m68k_interp_coverage_mark(uint32_t address);

// The instruction watchdog of the fiber layer (g_machine_hooks.insn_watchdog) runs in the accounting step when
// slice_cycles reaches event_target (before the budget check) and its instruction count is reached.

// Code fetch: ROM area below $400000, work RAM at $FF0000 and above, $FF elsewhere.
uint8_t m68k_interp_fetch8(uint32_t address);
// The interpreter's byte source (buffer-less, reads through m68k_interp_fetch8).
const M68kFetch* m68k_interp_fetch();

// One instruction. next_pc = address + length unless the instruction changes the flow (not masked). The
// coverage bit is the caller's (the run loops set it before executing).
InterpStatus m68k_interp_exec(const M68kInsn* insn, uint32_t* next_pc);
// Cycles charged for an executed instruction, and the EA part of them.
int m68k_interp_cycles(const M68kInsn* insn);
int m68k_interp_ea_cycles(int ea, int size);

// Operand access over the extension-word cursor.
uint32_t m68k_interp_ea_read(int ea, int size, M68kExtCursor* cursor, bool keep);
uint32_t m68k_interp_ea_address(int ea, M68kExtCursor* cursor);
void m68k_interp_ea_write(int ea, int size, M68kExtCursor* cursor, uint32_t value, bool after_read);
bool m68k_interp_test_cc(int condition);
// N Z V C (and X for add/sub) of s + d = r, d - s = r and the compare d - s = r (X kept); return r masked.
uint32_t m68k_interp_flags_add(uint32_t s, uint32_t d, uint32_t r, int size);
uint32_t m68k_interp_flags_sub(uint32_t s, uint32_t d, uint32_t r, int size);
uint32_t m68k_interp_flags_cmp(uint32_t s, uint32_t d, uint32_t r, int size);
// MOVEM of insn; the cursor stands behind the register mask.
void m68k_interp_movem(const M68kInsn* insn, M68kExtCursor* cursor);

// Entry points.
InterpStatus m68k_interp_step();
// Steps as m68k_interp_step does until PC is stop_pc (0 at once when it already is; never for a value above
// $FFFFFF) or an instruction does not return 0, whose status it returns.
InterpStatus m68k_interp_steps_until(uint32_t stop_pc);
InterpStatus m68k_interp_run(uint32_t address, uint32_t* exit_pc);
InterpStatus m68k_interp_irq(uint32_t address);
InterpStatus m68k_interp_ram_call(uint32_t address, uint32_t* exit_pc);
// The interpreter-driven game (GENESIS_FORCE_INTERP); never returns. Provided with the fiber work.
[[noreturn]] void m68k_interp_drive(uint32_t start);
// What stopped an entry point that did not return 0, from its status and the fault PC and opcode: "a jump into
// unmapped memory at $400000", "a division by zero at $001234", ... (into text, at most size bytes).
constexpr size_t kInterpStopTextSize = 96;
void m68k_interp_stop_text(InterpStatus status, char* text, size_t size);
