// Advances the Z80 to a cycle target within the line.
#include "sound/z80/z80.h"

uint32_t z80_run_until(Z80Cpu* cpu, uint32_t start, uint32_t target) {
  cpu->cycles = 0;
  if (start >= target) return start;
  uint32_t pos = start, seen = 0;
  while (pos < target) {
    g_frame_clock.z80_line_master = pos * 15;
    uint8_t op = 0;
    if (!(cpu->flags & kZ80Halted)) {
      op = cpu->read(cpu->user, cpu->pc);
      cpu->pc = static_cast<uint16_t>(cpu->pc + 1);
    }
    z80_exec_opcode(cpu, op);
    z80_process_interrupts(cpu);
    uint32_t c = cpu->cycles;
    pos += c - seen;
    seen = c;
  }
  return pos;
}
