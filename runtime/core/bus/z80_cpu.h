// The Z80 register file with its four bus handlers; lives inside the bus block and is saved with it.
#pragma once
#include <cstddef>
#include <cstdint>

struct Z80Cpu;
using Z80ReadFn = uint8_t (*)(void* user, uint16_t address);
using Z80WriteFn = void (*)(void* user, uint16_t address, uint8_t value);
using Z80PortInFn = uint8_t (*)(Z80Cpu* cpu, uint8_t port);
using Z80PortOutFn = void (*)(Z80Cpu* cpu, uint8_t port, uint8_t value);

struct Z80Cpu {
  Z80ReadFn read;         // memory read handler (host pointer, saved as zero)
  Z80WriteFn write;       // memory write handler
  Z80PortInFn port_in;    // I/O port read handler
  Z80PortOutFn port_out;  // I/O port write handler
  void* user;             // passed to read/write (the bus block)
  uint32_t cycles;        // cycles charged since the run loop zeroed it
  uint16_t pc;            // program counter
  uint16_t sp;            // stack pointer
  uint16_t ix;            // index registers
  uint16_t iy;
  uint16_t memptr;                     // hidden WZ
  uint8_t a, b, c, d, e, h, l;         // main register set
  uint8_t a2, b2, c2, d2, e2, h2, l2;  // alternate set
  uint8_t f2;                          // F' in the Z80's own bit order
  uint8_t i;                           // interrupt vector base
  uint8_t r;                           // refresh counter
  uint8_t f;                           // F bit-reversed (bit 0 S ... bit 7 C)
  uint8_t ei_delay;                    // 1: EI just ran, interrupts accepted after the next instruction
  uint8_t im;                          // interrupt mode 0-2
  uint8_t int_data;                    // byte on the data bus during an interrupt acknowledge ($FF)
  uint8_t flags;                       // bit 0 IFF1, 1 IFF2, 2 halted, 3 IRQ pending, 4 NMI pending
  uint8_t pad76[4];
};
static_assert(sizeof(Z80Cpu) == 80);
#define TRELVANE_Z80_AT(field, off) static_assert(offsetof(Z80Cpu, field) == (off), #field)
TRELVANE_Z80_AT(read, 0);
TRELVANE_Z80_AT(write, 8);
TRELVANE_Z80_AT(port_in, 16);
TRELVANE_Z80_AT(port_out, 24);
TRELVANE_Z80_AT(user, 32);
TRELVANE_Z80_AT(cycles, 40);
TRELVANE_Z80_AT(pc, 44);
TRELVANE_Z80_AT(sp, 46);
TRELVANE_Z80_AT(ix, 48);
TRELVANE_Z80_AT(iy, 50);
TRELVANE_Z80_AT(memptr, 52);
TRELVANE_Z80_AT(a, 54);
TRELVANE_Z80_AT(b, 55);
TRELVANE_Z80_AT(c, 56);
TRELVANE_Z80_AT(d, 57);
TRELVANE_Z80_AT(e, 58);
TRELVANE_Z80_AT(h, 59);
TRELVANE_Z80_AT(l, 60);
TRELVANE_Z80_AT(a2, 61);
TRELVANE_Z80_AT(b2, 62);
TRELVANE_Z80_AT(c2, 63);
TRELVANE_Z80_AT(d2, 64);
TRELVANE_Z80_AT(e2, 65);
TRELVANE_Z80_AT(h2, 66);
TRELVANE_Z80_AT(l2, 67);
TRELVANE_Z80_AT(f2, 68);
TRELVANE_Z80_AT(i, 69);
TRELVANE_Z80_AT(r, 70);
TRELVANE_Z80_AT(f, 71);
TRELVANE_Z80_AT(ei_delay, 72);
TRELVANE_Z80_AT(im, 73);
TRELVANE_Z80_AT(int_data, 74);
TRELVANE_Z80_AT(flags, 75);
TRELVANE_Z80_AT(pad76, 76);
#undef TRELVANE_Z80_AT

constexpr uint8_t kZ80Iff1 = 0x01;
constexpr uint8_t kZ80Iff2 = 0x02;
constexpr uint8_t kZ80Halted = 0x04;
constexpr uint8_t kZ80IrqPending = 0x08;
constexpr uint8_t kZ80NmiPending = 0x10;
constexpr size_t kZ80HostBytes = 40;  // the handlers and the user pointer at the start
