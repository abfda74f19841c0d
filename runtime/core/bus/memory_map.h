// The console's address decoder: the bus block, the machine block and the Z80's view of the bus.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/bus/vdp_state.h"
#include "core/bus/z80_cpu.h"

constexpr uint32_t kZ80RamSize = 0x2000;
constexpr uint32_t kSramMax = 0x4000;

struct BusBlock {
  uint8_t reserved0[8];          // once a host pointer to the VDP block; always zero
  uint8_t z80_ram[kZ80RamSize];  // the Z80's 8 KiB at $A00000
  uint32_t z80_bank;             // 68000 address bits 15-23 of the Z80's banked window
  uint32_t reserved8204;         // always 0
  uint8_t z80_busreq;            // $A11100: 1 while the 68000 holds the Z80's bus
  uint8_t z80_reset_released;    // $A11200: 1 while the Z80's reset line is released
  uint8_t z80_reset_edge;        // 1: reset asserted since the last run; the Z80 resets before it runs again
  uint8_t fm_addr_latch[2];      // YM2612 register address latched per part (I, II)
  uint8_t fm_timer_a_high;       // YM2612 reg $24: timer A bits 9-2
  uint8_t fm_timer_a_low;        // YM2612 reg $25 bits 0-1: timer A bits 1-0
  uint8_t fm_timer_b;            // YM2612 reg $26: timer B
  uint8_t fm_timer_control;      // YM2612 reg $27: load, enable and reset bits of the timers
  uint8_t fm_status;             // YM2612 status: bit 0 timer A overflowed, bit 1 timer B
  uint8_t fm_timer_a_running;    // 1: timer A counts
  uint8_t fm_timer_b_running;    // 1: timer B counts
  uint8_t pad8220[4];
  uint64_t fm_timer_a_next;    // master cycle of timer A's next overflow
  uint64_t fm_timer_b_next;    // master cycle of timer B's next overflow
  uint64_t fm_timer_b_period;  // master cycles per timer B overflow (0 while never loaded)
  uint16_t pad_word[2];        // the tick's buttons of pads 1 and 2, InputRecord bit layout (pressed = 1)
  uint8_t pad_six_button[2];   // 1: the pad is a six-button pad
  uint8_t pad_th_count[2];     // falling TH edges this tick (six-button phase)
  uint8_t pad_prev_th[2];      // TH as last written ($40 or 0)
  uint8_t io_data[2];          // $A10003/$A10005: data ports of pads 1 and 2 as last written
  uint8_t io_data3;            // $A10007: expansion port data
  uint8_t io_ctrl[3];          // $A10009-$A1000D: control registers of the three ports
  uint8_t io_version;          // $A10001: version register ($80)
  uint8_t sram[kSramMax];      // battery RAM contents
  uint8_t pad24649[3];
  uint32_t sram_start;   // first 68000 address of the battery RAM window
  uint32_t sram_end;     // last 68000 address of the window
  uint32_t sram_size;    // bytes of battery RAM
  uint8_t sram_present;  // 1: the cartridge header declares battery RAM
  uint8_t sram_enabled;  // $A130F1 bit 0: window mapped over the ROM
  uint8_t sram_always;   // 1: window above the ROM image, always mapped
  uint8_t pad24667[5];
  Z80Cpu z80;               // the Z80's registers and bus handlers
  uint32_t z80_line_carry;  // Z80 cycles run past the end of the previous line
  uint32_t line_clock;      // master cycles of lines run (+3,420 per line)
};
static_assert(sizeof(BusBlock) == 24760);
#define TRELVANE_BUS_AT(field, off) static_assert(offsetof(BusBlock, field) == (off), #field)
TRELVANE_BUS_AT(reserved0, 0);
TRELVANE_BUS_AT(z80_ram, 8);
TRELVANE_BUS_AT(z80_bank, 8200);
TRELVANE_BUS_AT(reserved8204, 8204);
TRELVANE_BUS_AT(z80_busreq, 8208);
TRELVANE_BUS_AT(z80_reset_released, 8209);
TRELVANE_BUS_AT(z80_reset_edge, 8210);
TRELVANE_BUS_AT(fm_addr_latch, 8211);
TRELVANE_BUS_AT(fm_timer_a_high, 8213);
TRELVANE_BUS_AT(fm_timer_a_low, 8214);
TRELVANE_BUS_AT(fm_timer_b, 8215);
TRELVANE_BUS_AT(fm_timer_control, 8216);
TRELVANE_BUS_AT(fm_status, 8217);
TRELVANE_BUS_AT(fm_timer_a_running, 8218);
TRELVANE_BUS_AT(fm_timer_b_running, 8219);
TRELVANE_BUS_AT(pad8220, 8220);
TRELVANE_BUS_AT(fm_timer_a_next, 8224);
TRELVANE_BUS_AT(fm_timer_b_next, 8232);
TRELVANE_BUS_AT(fm_timer_b_period, 8240);
TRELVANE_BUS_AT(pad_word, 8248);
TRELVANE_BUS_AT(pad_six_button, 8252);
TRELVANE_BUS_AT(pad_th_count, 8254);
TRELVANE_BUS_AT(pad_prev_th, 8256);
TRELVANE_BUS_AT(io_data, 8258);
TRELVANE_BUS_AT(io_data3, 8260);
TRELVANE_BUS_AT(io_ctrl, 8261);
TRELVANE_BUS_AT(io_version, 8264);
TRELVANE_BUS_AT(sram, 8265);
TRELVANE_BUS_AT(pad24649, 24649);
TRELVANE_BUS_AT(sram_start, 24652);
TRELVANE_BUS_AT(sram_end, 24656);
TRELVANE_BUS_AT(sram_size, 24660);
TRELVANE_BUS_AT(sram_present, 24664);
TRELVANE_BUS_AT(sram_enabled, 24665);
TRELVANE_BUS_AT(sram_always, 24666);
TRELVANE_BUS_AT(pad24667, 24667);
TRELVANE_BUS_AT(z80, 24672);
TRELVANE_BUS_AT(z80_line_carry, 24752);
TRELVANE_BUS_AT(line_clock, 24756);
#undef TRELVANE_BUS_AT

struct MachineBlock {
  VdpState vdp;
  BusBlock bus;
};
static_assert(sizeof(MachineBlock) == 90584);
static_assert(offsetof(MachineBlock, vdp) == 0 && offsetof(MachineBlock, bus) == 65824);

extern MachineBlock g_machine;
// Sound writer's PC for the audio event dump: $FFFF for the 68000, the Z80's PC for the Z80.
extern uint32_t audio_writer_pc;

inline bool bus_sram_mapped(const BusBlock* bus) {
  return bus->sram_present && (bus->sram_enabled || bus->sram_always);
}

// Machine reset of the bus block: cleared, version $80, Z80 handlers installed, SRAM geometry from the header.
void bus_reset(BusBlock* bus, const uint8_t* rom, uint32_t rom_size);
// Reads the "RA" battery-RAM header of a ROM image into the SRAM geometry.
void bus_sram_geometry_from_header(BusBlock* bus, const uint8_t* rom, uint32_t rom_size, uint32_t expected_rom_size);
// Per-tick pad update: pad words and types, six-button phase reset.
void bus_pads_tick(BusBlock* bus, uint16_t pad1, uint16_t pad2, bool six1, bool six2);

// I/O area at $A10000-$A1001F.
uint8_t bus_io_read(BusBlock* bus, uint32_t address);
void bus_io_write(BusBlock* bus, uint32_t address, uint8_t value);
// Pad protocol (pad_protocol.cpp): a pad's data-port read and write (TH edge counting), port 0 or 1.
uint8_t bus_pad_read(BusBlock* bus, int port);
void bus_pad_data_write(BusBlock* bus, int port, uint8_t value);
void bus_fm_timer_update(BusBlock* bus, uint64_t t);
void bus_fm_timer_write(BusBlock* bus, int port, uint8_t value, uint64_t t);

// The Z80's 64 KiB space.
uint8_t bus_z80_read(BusBlock* bus, uint16_t address);
void bus_z80_write(BusBlock* bus, uint16_t address, uint8_t value);
// Handlers installed in the Z80 record at reset and after every load.
uint8_t bus_z80_read_cb(void* user, uint16_t address);
void bus_z80_write_cb(void* user, uint16_t address, uint8_t value);
uint8_t bus_z80_in_cb(Z80Cpu* cpu, uint8_t port);
void bus_z80_out_cb(Z80Cpu* cpu, uint8_t port, uint8_t value);
void bus_install_z80_handlers(BusBlock* bus);

// Master-cycle time of a 68000 access within the frame, and the 64-bit time of the timer model.
uint32_t bus_m68k_time();
// Z80 access position within the frame (line start + the Z80's position in the line).
uint32_t bus_z80_time();
// Set while a Z80 access goes through its banked window into the 68000 map (stamps and writer PC are the Z80's).
extern bool g_bus_z80_window;
uint64_t bus_timer_time(uint32_t t_in_frame);

// Runs the Z80 from start to at least target cycles of the line; returns the cycle reached.
uint32_t bus_z80_run_until(Z80Cpu* cpu, uint32_t start, uint32_t target);
extern uint64_t g_z80_total_cycles;
