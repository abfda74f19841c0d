// The Z80 chip: instruction execution, interrupts and the run loop's batches (power-on, reset release and the run
// loop the bus and the frame drive are in sound/sound.h).
#pragma once
#include <cstdint>

#include "core/core.h"
#include "sound/sound.h"

// Executes one instruction whose first byte the caller fetched (PC already past it).
void z80_exec_opcode(Z80Cpu* cpu, uint8_t opcode);
// After every instruction: EI delay and interrupt acceptance.
void z80_process_interrupts(Z80Cpu* cpu);
// Executes `DJNZ $` (B > 1) or the halted step from pos for as long as each pass starts below target and no
// interrupt can be taken in between, exactly as one pass at a time would; returns the position reached (pos
// when it does not apply). PC is at the opcode; the caller has published pos.
uint32_t z80_idle_batch(Z80Cpu* cpu, uint32_t pos, uint32_t target);
// Cycles the run loop advanced by replaying a recorded polling pass.
extern uint64_t g_z80_replayed_cycles;
