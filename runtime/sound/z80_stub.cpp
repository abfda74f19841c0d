// Placeholder Z80 core: every opcode costs 4 cycles and does nothing else (the real core replaces this file).
#include "sound/z80_cpu.h"

void z80_exec_opcode(Z80Cpu* cpu, uint8_t) {
  cpu->cycles += 4;
  cpu->r = static_cast<uint8_t>((cpu->r & 0x80) | ((cpu->r + 1) & 0x7F));
}

void z80_process_interrupts(Z80Cpu* cpu) {
  if (cpu->ei_delay) cpu->ei_delay = 0;
}
