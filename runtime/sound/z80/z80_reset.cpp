// Register values of the Z80's two resets.
#include "sound/z80/z80.h"

// Sets a full start state at power-on; the later reset restarts execution at 0 but keeps SP, I, R,
// F and the general registers.
void z80_power_on(Z80Cpu* cpu) {
  cpu->flags &= ~0x1F;
  cpu->cycles = 0;
  cpu->pc = 0;
  cpu->sp = 0xFFFF;
  cpu->ix = cpu->iy = cpu->memptr = 0;
  cpu->a = 0xFF;
  cpu->b = cpu->c = cpu->d = cpu->e = cpu->h = cpu->l = 0;
  cpu->a2 = cpu->b2 = cpu->c2 = cpu->d2 = cpu->e2 = cpu->h2 = cpu->l2 = 0;
  cpu->f2 = 0;
  cpu->i = 0;
  cpu->r = 0;
  cpu->f = 0xFF;
  cpu->ei_delay = 0;
  cpu->im = 0;
  cpu->int_data = 0xFF;
}

void z80_reset_release(Z80Cpu* cpu) {
  // Only the low five bits clear; higher ones survive.
  cpu->flags &= ~0x1F;
  cpu->pc = 0;
  cpu->ei_delay = 0;
  cpu->im = 0;
  cpu->int_data = 0xFF;
}
