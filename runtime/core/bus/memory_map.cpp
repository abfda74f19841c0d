// 68000 address decoder: ROM, work RAM, SRAM window, Z80 area, I/O, bus request/reset and VDP ports.
#include "core/bus/memory_map.h"

#include <cstring>

#include "core/bus/bus.h"
#include "core/frame_clock.h"
#include "core/m68k/cpu_state.h"
#include "core/machine_hooks.h"

// Decodes the 68000's 24-bit addresses into work RAM, ROM, battery RAM, the Z80 area, I/O and the
// VDP hooks. The public reads and writes mask the address, serve it from the flat test buffer when
// one is set, and otherwise go through read16, write16 or write8. Byte reads are cut out of word
// reads, while byte writes have their own path for targets where a doubled byte would do harm.
// Banked Z80 accesses enter here too, with g_bus_z80_window set so that times and writer PCs are
// the Z80's.
MachineBlock g_machine;
VdpSide g_vdp_side;
MachineHooks g_machine_hooks;
uint32_t audio_writer_pc = 0xFFFF;
bool g_bus_z80_window;
uint8_t* g_bus_flat;

namespace {


inline BusBlock& bus() { return g_machine.bus; }

inline bool in_sram(const BusBlock& b, uint32_t a) {
  return bus_sram_mapped(&b) && a >= b.sram_start && a <= b.sram_end;
}

// Z80 RAM is the 8 KiB at $A00000-$A01FFF (address bits 13-15 clear).
inline bool z80_ram_addr(uint32_t a) { return (a & 0xFFE000) == 0xA00000; }

inline uint16_t rom_word(uint32_t a) {
  // the odd word at $3FFFFF reads the missing byte as $FF
  uint8_t lo = a + 1 < kRomAreaSize ? g_rom_area[a + 1] : 0xFF;
  return static_cast<uint16_t>(g_rom_area[a] << 8 | lo);
}

// Both byte indexes wrap at 64 KiB, so a word at $FFFFFF takes its low byte from $FF0000.
inline uint16_t ram_word(uint32_t a) {
  return static_cast<uint16_t>(g_work_ram[a & 0xFFFF] << 8 | g_work_ram[(a + 1) & 0xFFFF]);
}

// Time of the access in progress: the 68000's, or the Z80's through its banked window.
inline uint32_t access_time() { return g_bus_z80_window ? bus_z80_time() : bus_m68k_time(); }

// Sound writes through the 68000 map: writer PC $FFFF for the 68000, the Z80's PC through its window.
inline void push_m68k(uint8_t port, uint8_t value) {
  audio_writer_pc = g_bus_z80_window ? g_machine.bus.z80.pc : 0xFFFF;
  g_machine_hooks.audio_event_push(access_time(), port, value);
}

// Moves the pending DMA charge onto the 68000's clock. The charge is cleared as it is taken, so a
// later port write can't add it twice.
void take_dma_cycles() {
  uint32_t c = g_vdp_side.dma_cycles;
  if (!c) return;
  g_vdp_side.dma_cycles = 0;
  g_sched.total_cycles += c;
  if (g_sched.fiber_active == 1 && g_sched.in_service == 0) g_sched.undivided_cycles += c;
}

// With peek set, the timers stay untouched and the VDP data and status ports use their peek hooks.
// The battery RAM test comes before the ROM test because a mapped window may overlay ROM
// addresses.
uint16_t read16(uint32_t a, bool peek) {
  BusBlock& b = bus();
  if (in_sram(b, a)) {
    uint32_t i = a - b.sram_start;
    // The window may have an odd size; the modulo then takes the low byte of its last word from
    // offset 0 instead of past the window.
    return static_cast<uint16_t>(b.sram[i] << 8 | b.sram[(i + 1) % b.sram_size]);
  }
  if (a < 0x400000) return rom_word(a);
  if (a >= 0xFF0000) return ram_word(a);
  if (a >= 0xC00000 && a <= 0xC0000F) {
    VdpState* v = &g_machine.vdp;
    if (a <= 0xC00003) return peek ? g_machine_hooks.vdp_data_peek(v) : g_machine_hooks.vdp_data_read(v);
    if (a <= 0xC00007) return peek ? g_machine_hooks.vdp_status_peek(v) : g_machine_hooks.vdp_status_read(v);
    return g_machine_hooks.vdp_hv_read(v);
  }
  if (a < 0xA00000) return 0xFFFF;
  if (a <= 0xA0FFFF) {
    if (z80_ram_addr(a)) return static_cast<uint16_t>(b.z80_ram[a & 0x1FFF] << 8 | b.z80_ram[(a + 1) & 0x1FFF]);
    if ((a & 0xFFFF) < 0x6000) {
      // The timers are brought up to the access time first, or the status would miss overflows
      // since the last update.
      if (!peek) bus_fm_timer_update(&b, bus_timer_time(access_time()));
      // The status fills both halves, so even and odd byte reads see the same value.
      return static_cast<uint16_t>(b.fm_status << 8 | b.fm_status);
    }
    return 0xFFFF;
  }
  if (a <= 0xA1001F) return bus_io_read(&b, a);
  // Bit 8 reads 0 while the bus is held, the inverse of the bit written to request it.
  if (a == 0xA11100) return b.z80_busreq ? 0x0000 : 0x0100;
  if (a == 0xA11200) return b.z80_reset_released ? 0x0100 : 0x0000;
  return 0xFFFF;
}

void fm_write(BusBlock& b, uint32_t a, uint8_t v) {
  int p = a & 3;
  bus_fm_timer_write(&b, p, v, bus_timer_time(access_time()));
  push_m68k(static_cast<uint8_t>(p), v);
}

void write16(uint32_t a, uint16_t w) {
  BusBlock& b = bus();
  uint8_t hi = static_cast<uint8_t>(w >> 8), lo = static_cast<uint8_t>(w);
  if (a >= 0xFF0000) {
    g_work_ram[a & 0xFFFF] = hi;
    g_work_ram[(a + 1) & 0xFFFF] = lo;
    return;
  }
  // Must precede the ROM range check below, which drops writes and would swallow those to a window
  // under $400000.
  if (in_sram(b, a)) {
    uint32_t i = a - b.sram_start;
    b.sram[i] = hi;
    b.sram[(i + 1) % b.sram_size] = lo;
    return;
  }
  if (a == 0xA130F0) {
    b.sram_enabled = w & 1;
    return;
  }
  if (a < 0x400000) return;
  if (a >= 0xC00000 && a <= 0xC0000F) {
    if (a <= 0xC00003)
      g_machine_hooks.vdp_data_write(&g_machine.vdp, w);
    else if (a <= 0xC00007)
      g_machine_hooks.vdp_control_write(&g_machine.vdp, w);
    // Charged at once, so the time of the next 68000 access already includes the transfer.
    take_dma_cycles();
    return;
  }
  if (a >= 0xC00010 && a <= 0xC00017) {
    push_m68k(4, lo);
    return;
  }
  if (a < 0xA00000) return;
  if (a <= 0xA0FFFF) {
    // A word write to Z80 RAM stores just its high byte; the neighbouring byte keeps its value.
    if (z80_ram_addr(a))
      b.z80_ram[a & 0x1FFF] = hi;
    else if (a >= 0xA04000 && a <= 0xA04003)
      fm_write(b, a, lo);
    return;
  }
  if (a <= 0xA1001F) {
    bus_io_write(&b, a, lo);
    return;
  }
  if (a == 0xA11100) {
    b.z80_busreq = (w >> 8) & 1;
    return;
  }
  if (a == 0xA11200) {
    uint8_t r = (w >> 8) & 1;
    // Latches just the 1 to 0 change: $0100 then $0000 sets the edge, and a repeated $0000 adds
    // nothing.
    if (b.z80_reset_released == 1 && r == 0) b.z80_reset_edge = 1;
    b.z80_reset_released = r;
  }
}

void write8(uint32_t a, uint8_t v) {
  BusBlock& b = bus();
  if (a >= 0xFF0000) {
    g_work_ram[a & 0xFFFF] = v;
    return;
  }
  // Handled here because the fallback clears address bit 0, which the YM2612 ports need, and a
  // doubled byte says nothing of which RAM byte was meant.
  if (a >= 0xA00000 && a <= 0xA0FFFF) {
    if (z80_ram_addr(a))
      b.z80_ram[a & 0x1FFF] = v;
    else if (a >= 0xA04000 && a <= 0xA04003)
      fm_write(b, a, v);
    return;
  }
  if (a == 0xC00011) {
    push_m68k(4, v);
    return;
  }
  // The word path would overwrite the neighbouring byte as well.
  if (in_sram(b, a)) {
    b.sram[a - b.sram_start] = v;
    return;
  }
  if (a == 0xA130F0 || a == 0xA130F1) {
    b.sram_enabled = v & 1;
    return;
  }
  // The byte is doubled so either half carries it: $01 to $A11100 becomes $0101, whose bit 8
  // requests the bus.
  write16(a & 0xFFFFFE, static_cast<uint16_t>(v << 8 | v));
}

}  // namespace

// The buffer is indexed by the full masked address, so it must hold 16 MiB; null returns to the
// decoder.
void bus_test_flat_memory(uint8_t* mem) { g_bus_flat = mem; }

// One 68000 cycle is 7 master cycles: 100 cycles with offset 0 give 700.
uint32_t bus_m68k_time() { return 7 * g_sched.total_cycles + g_sched.master_offset; }

// The frame count is widened before the multiplication, so the product doesn't wrap at 32 bits.
uint64_t bus_timer_time(uint32_t t_in_frame) {
  return static_cast<uint64_t>(g_frame_clock.frame_count) * kMasterCyclesPerFrame + t_in_frame;
}

uint16_t (*g_bus_test_read_hook)(uint32_t even_address, uint16_t word);

uint16_t bus_read16(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  if (g_bus_flat) return static_cast<uint16_t>(g_bus_flat[a] << 8 | g_bus_flat[(a + 1) & 0xFFFFFF]);
  if (g_bus_test_read_hook) return g_bus_test_read_hook(a, read16(a, false));
  return read16(a, false);
}

// Reads the whole word, so a byte read of a VDP port has the side effects of a word read.
uint8_t bus_read8(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  if (g_bus_flat) return g_bus_flat[a];
  uint16_t w = bus_read16(a & 0xFFFFFE);
  return static_cast<uint8_t>((a & 1) ? w : w >> 8);
}

uint16_t bus_peek16(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  if (g_bus_flat) return static_cast<uint16_t>(g_bus_flat[a] << 8 | g_bus_flat[(a + 1) & 0xFFFFFF]);
  return read16(a, true);
}

uint8_t bus_peek8(uint32_t address) {
  uint32_t a = address & 0xFFFFFF;
  if (g_bus_flat) return g_bus_flat[a];
  const BusBlock& b = bus();
  if (z80_ram_addr(a)) return b.z80_ram[a & 0x1FFF];
  if (in_sram(b, a)) return b.sram[a - b.sram_start];
  uint16_t w = read16(a & 0xFFFFFE, true);
  return static_cast<uint8_t>((a & 1) ? w : w >> 8);
}

void bus_write16(uint32_t address, uint16_t value) {
  uint32_t a = address & 0xFFFFFF;
  if (g_bus_flat) {
    g_bus_flat[a] = static_cast<uint8_t>(value >> 8);
    g_bus_flat[(a + 1) & 0xFFFFFF] = static_cast<uint8_t>(value);
    return;
  }
  write16(a, value);
}

void bus_write8(uint32_t address, uint8_t value) {
  uint32_t a = address & 0xFFFFFF;
  if (g_bus_flat) {
    g_bus_flat[a] = value;
    return;
  }
  write8(a, value);
}

void bus_sram_geometry_from_header(BusBlock* b, const uint8_t* rom, uint32_t rom_size, uint32_t expected_rom_size) {
  b->sram_present = 0;
  b->sram_always = 0;
  b->sram_start = b->sram_end = b->sram_size = 0;
  if (!rom || rom_size < 0x1BC || rom[0x1B0] != 'R' || rom[0x1B1] != 'A') return;
  auto be32 = [rom](uint32_t o) {
    return static_cast<uint32_t>(rom[o]) << 24 | static_cast<uint32_t>(rom[o + 1]) << 16 |
           static_cast<uint32_t>(rom[o + 2]) << 8 | rom[o + 3];
  };
  // Rounding down makes a header range of $200001-$203FFF start at $200000, with size $4000, just
  // within kSramMax.
  uint32_t start = be32(0x1B4) & ~1u;
  uint32_t end = be32(0x1B8);
  // 64-bit span: start 0 with end $FFFFFFFF must not wrap to an empty window
  if (end <= start || uint64_t{end} - start + 1 > kSramMax) return;
  b->sram_present = 1;
  b->sram_start = start;
  b->sram_end = end;
  b->sram_size = end - start + 1;
  b->sram_always = start >= expected_rom_size ? 1 : 0;
}

// The clear also wipes the battery RAM contents. The handlers follow it and the power-on hook, so
// neither can erase them.
void bus_reset(BusBlock* b, const uint8_t* rom, uint32_t rom_size) {
  std::memset(b, 0, sizeof *b);
  b->io_version = 0x80;
  g_machine_hooks.z80_power_on(&b->z80);
  bus_install_z80_handlers(b);
  bus_sram_geometry_from_header(b, rom, rom_size, g_machine_hooks.rom_expected_size);
}
