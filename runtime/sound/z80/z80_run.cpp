// Advances the Z80 to a cycle target within the line.
#include "sound/z80/z80_core_ops.h"

using namespace z80core;

uint32_t z80_run_until(Z80Cpu* cpu, uint32_t start, uint32_t target) {
  cpu->cycles = 0;
  if (start >= target) return start;
  // The bus's handlers answer Z80 RAM plainly: reach it directly for this run.
  g_z80_board_ram = cpu->read == bus_z80_read_cb && cpu->write == bus_z80_write_cb
                        ? static_cast<BusBlock*>(cpu->user)->z80_ram
                        : nullptr;
  uint32_t pos = start, seen = 0;
  while (pos < target) {
    g_frame_clock.z80_line_master = pos * 15;
    uint8_t op = 0;
    if (!(cpu->flags & kZ80Halted)) op = rd8(cpu, cpu->pc);
    // A busy-wait DJNZ or the halted step: the passes that start before the target at once.
    if ((op == 0x10 || op == 0x00) && g_z80_board_ram) {
      const uint32_t to = z80_idle_batch(cpu, pos, target);
      if (to != pos) {
        seen = cpu->cycles;
        pos = to;
        continue;
      }
    }
    if (!(cpu->flags & kZ80Halted)) cpu->pc = static_cast<uint16_t>(cpu->pc + 1);
    z80_exec_opcode(cpu, op);
    // Nothing to do after most instructions: no EI delay, no NMI, no acceptable IRQ.
    if (cpu->ei_delay || (cpu->flags & kZ80NmiPending) ||
        (cpu->flags & (kZ80Iff1 | kZ80IrqPending)) == (kZ80Iff1 | kZ80IrqPending))
      z80_process_interrupts(cpu);
    uint32_t c = cpu->cycles;
    pos += c - seen;
    seen = c;
  }
  g_z80_board_ram = nullptr;
  return pos;
}
