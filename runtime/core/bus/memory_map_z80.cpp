// The Z80's 64 KiB space: its RAM, the YM2612, the bank register, the PSG and the banked 68000 window.
#include "core/bus/bus.h"
#include "core/bus/memory_map.h"
#include "core/frame_clock.h"
#include "core/machine_hooks.h"

namespace {

// Routes the Z80's 16-bit accesses to its RAM, the YM2612, the PSG, the bank register or a 32 KiB
// window into the 68000 map. The installed callbacks recover the bus block from the user pointer
// and share one read and one write decoder. Sound writes are queued with the Z80's PC and its time
// within the frame.
inline void push_z80(const BusBlock* b, uint8_t port, uint8_t value) {
  audio_writer_pc = b->z80.pc;
  g_machine_hooks.audio_event_push(bus_z80_time(), port, value);
}

}  // namespace

uint32_t bus_z80_time() { return g_frame_clock.line_start + g_frame_clock.z80_line_master; }

uint8_t bus_z80_read(BusBlock* b, uint16_t z) {
  if (z < 0x4000) return b->z80_ram[z & 0x1FFF];
  if (z < 0x6000) {
    bus_fm_timer_update(b, bus_timer_time(bus_z80_time()));
    return b->fm_status;
  }
  if (z < 0x8000) return 0xFF;
  // Bank $1FF with address $8000 gives $FF8000; the nine-bit bank keeps the sum within 24 bits.
  uint32_t a = (b->z80_bank << 15) + (z - 0x8000u);
  if ((a & 0xFFE000) == 0xA00000) return b->z80_ram[a & 0x1FFF];
  if (bus_sram_mapped(b) && a >= b->sram_start && a <= b->sram_end) return b->sram[a - b->sram_start];
  // Set just around the call; left on, it would give later 68000 accesses the Z80's time and PC.
  g_bus_z80_window = true;
  uint16_t w = bus_read16(a & ~1u);
  g_bus_z80_window = false;
  return static_cast<uint8_t>((a & 1) ? w : w >> 8);
}

void bus_z80_write(BusBlock* b, uint16_t z, uint8_t v) {
  if (z < 0x4000) {
    b->z80_ram[z & 0x1FFF] = v;
  } else if (z < 0x6000) {
    int p = z & 3;
    bus_fm_timer_write(b, p, v, bus_timer_time(bus_z80_time()));
    // a data write carries its part's address so the queue never depends on an earlier frame
    if (p & 1) push_z80(b, static_cast<uint8_t>(p - 1), b->fm_addr_latch[p >> 1]);
    push_z80(b, static_cast<uint8_t>(p), v);
  } else if (z <= 0x60FF) {
    // Bit 0 of each write enters at bit 8 and older bits move down, so nine writes set the bank,
    // lowest bit first. From 0, writing 1 and then eight zeros gives $100, then finally $001.
    b->z80_bank = ((static_cast<uint32_t>(v) << 8) | (b->z80_bank >> 1)) & 0x1FF;
  } else if (z == 0x7F11) {
    push_z80(b, 4, v);
  } else if (z >= 0x8000) {
    g_bus_z80_window = true;
    bus_write8((b->z80_bank << 15) + (z - 0x8000u), v);
    g_bus_z80_window = false;
  }
}

uint8_t bus_z80_read_cb(void* user, uint16_t address) { return bus_z80_read(static_cast<BusBlock*>(user), address); }

void bus_z80_write_cb(void* user, uint16_t address, uint8_t value) {
  bus_z80_write(static_cast<BusBlock*>(user), address, value);
}

// Port accesses go through the memory decoder, with B as the high address byte.
uint8_t bus_z80_in_cb(Z80Cpu* cpu, uint8_t port) {
  return bus_z80_read(static_cast<BusBlock*>(cpu->user), static_cast<uint16_t>(cpu->b << 8 | port));
}

void bus_z80_out_cb(Z80Cpu* cpu, uint8_t port, uint8_t value) {
  bus_z80_write(static_cast<BusBlock*>(cpu->user), static_cast<uint16_t>(cpu->b << 8 | port), value);
}

void bus_install_z80_handlers(BusBlock* b) {
  b->z80.read = bus_z80_read_cb;
  b->z80.write = bus_z80_write_cb;
  b->z80.port_in = bus_z80_in_cb;
  b->z80.port_out = bus_z80_out_cb;
  // Points into the block itself, so a block copied elsewhere needs its handlers installed again.
  b->z80.user = b;
}

uint64_t g_z80_total_cycles;

uint32_t bus_z80_run_until(Z80Cpu* cpu, uint32_t start, uint32_t target) {
  const uint32_t pos = g_machine_hooks.z80_run_until(cpu, start, target);
  // The test keeps the unsigned difference from wrapping when no progress was made.
  if (pos > start) g_z80_total_cycles += pos - start;
  return pos;
}
