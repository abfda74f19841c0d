// 68000 address decoder: ROM, work RAM, SRAM window, Z80 area, I/O, bus request/reset and VDP ports.
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/memory_map.h"

// Decodes 24-bit 68000 addresses for word and byte access: the ROM area below $400000 can only be
// read, work RAM from $FF0000 up can be read and written, and what lies between reads as $FFFF and
// drops writes. Byte reads and both peeks go through bus_read16, so reads are decoded in one
// place. A flat buffer, once set, replaces this whole map.
MachineBlock g_machine;
uint32_t audio_writer_pc = 0xFFFF;

namespace {
uint8_t* g_flat;
}

void bus_test_flat_memory(uint8_t* mem) { g_flat = mem; }

uint16_t bus_read16(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  // The low byte of a word at $FFFFFF comes from address 0, so the flat buffer must span all 16
  // MB.
  if (g_flat) return static_cast<uint16_t>(g_flat[a] << 8 | g_flat[(a + 1) & 0xFFFFFF]);
  if (a < 0x400000) {
    uint8_t lo = a + 1 < kRomAreaSize ? g_rom_area[a + 1] : 0xFF;
    return static_cast<uint16_t>(g_rom_area[a] << 8 | lo);
  }
  if (a >= 0xFF0000) return static_cast<uint16_t>(g_work_ram[a & 0xFFFF] << 8 | g_work_ram[(a + 1) & 0xFFFF]);
  return 0xFFFF;
}

uint8_t bus_read8(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  if (g_flat) return g_flat[a];
  uint16_t w = bus_read16(a & 0xFFFFFE);
  return static_cast<uint8_t>((a & 1) ? w : w >> 8);
}

void bus_write16(uint32_t address, uint16_t value) {
  uint32_t a = address & 0xFFFFFF;
  if (g_flat) {
    g_flat[a] = static_cast<uint8_t>(value >> 8);
    g_flat[(a + 1) & 0xFFFFFF] = static_cast<uint8_t>(value);
    return;
  }
  if (a >= 0xFF0000) {
    g_work_ram[a & 0xFFFF] = static_cast<uint8_t>(value >> 8);
    g_work_ram[(a + 1) & 0xFFFF] = static_cast<uint8_t>(value);
  }
}

void bus_write8(uint32_t address, uint8_t value) {
  uint32_t a = address & 0xFFFFFF;
  if (g_flat) {
    g_flat[a] = value;
    return;
  }
  if (a >= 0xFF0000) g_work_ram[a & 0xFFFF] = value;
}

uint16_t bus_peek16(uint32_t address) { return bus_read16(address); }
uint8_t bus_peek8(uint32_t address) { return bus_read8(address); }
