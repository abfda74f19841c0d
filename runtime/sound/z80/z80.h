// The Z80 chip: instruction execution, interrupts, reset, and the run loop the bus and the frame drive.
#pragma once
#include <cstdint>

#include "core/core.h"

// Executes one instruction whose first byte the caller fetched (PC already past it).
void z80_exec_opcode(Z80Cpu* cpu, uint8_t opcode);
// After every instruction: EI delay and interrupt acceptance.
void z80_process_interrupts(Z80Cpu* cpu);
// Power-on register values (handlers are installed by the caller).
void z80_power_on(Z80Cpu* cpu);
// Reset line released after having been asserted: PC 0, interrupts off, mode 0.
void z80_reset_release(Z80Cpu* cpu);
// Executes `DJNZ $` (B > 1) or the halted step from pos for as long as each pass starts below target and no
// interrupt can be taken in between, exactly as one pass at a time would; returns the position reached (pos
// when it does not apply). PC is at the opcode; the caller has published pos.
uint32_t z80_idle_batch(Z80Cpu* cpu, uint32_t pos, uint32_t target);
// Runs the Z80 from start to at least target cycles of the line; returns the cycle reached. On the board's own
// handlers a polling loop that repeats itself exactly is recorded once and then replayed a line at a time.
uint32_t z80_run_until(Z80Cpu* cpu, uint32_t start, uint32_t target);
// Cycles the run loop advanced by replaying a recorded polling pass.
extern uint64_t g_z80_replayed_cycles;
