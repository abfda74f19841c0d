// Memory map: ROM, work RAM, Z80 area, pads, version register, YM2612 timer status, SRAM window.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bus/bus.h"
#include "core/bus/machine_state.h"
#include "core/bus/memory_map.h"
#include "core/frame_clock.h"
#include "core/m68k/cpu_state.h"
#include "sound/sound.h"
#include "support/bus_machine.h"

namespace {

// Runs 68000 and Z80 accesses against the memory map and checks what they read, what lands in RAM
// and SRAM, and which sound events are queued. The 68000 side goes through the m68k and bus
// accessors, the Z80 side through its own accessors and port handlers, and both work on the same
// global memory, bus state and audio ring. Timer and sound tests set the time before an access,
// because timer status and event stamps depend on it. The audio ring is also tested alone, filled
// until it drops events.
class MemoryMap : public BusMachineTest {};

struct ReadCase {
  const char* what;
  uint32_t address;
  uint16_t expected;
};

// A word may straddle an edge of the map: at $3FFFFF the high byte $34 is ROM and the low byte is
// open, $FF, while at $FFFFFF the second byte comes from the start of work RAM.
TEST_F(MemoryMap, WordReadsAcrossTheMap) {
  g_work_ram[0xFFFF] = 0xAB;
  g_work_ram[0x0000] = 0xCD;
  g_work_ram[0x1234] = 0x55;
  g_work_ram[0x1235] = 0x66;
  const ReadCase cases[] = {
      {"ROM start", 0x000000, static_cast<uint16_t>(1 << 8 | 8)},
      {"ROM last word", 0x3FFFFE, 0x1234},
      {"ROM odd end reads $FF past the area", 0x3FFFFF, 0x34FF},
      {"above the ROM area", 0x400000, 0xFFFF},
      {"unmapped below the Z80 area", 0x9FFFFE, 0xFFFF},
      {"work RAM", 0xFF1234, 0x5566},
      {"work RAM wraps at $FFFFFF", 0xFFFFFF, 0xABCD},
      {"address above 24 bits is masked", 0xE0FF1234, 0x5566},
      {"version register", 0xA10000, 0x0080},
      {"port 3 data", 0xA10006, 0x00FF},
      {"serial register", 0xA10012, 0x0000},
      {"bus request free", 0xA11100, 0x0100},
      {"reset held", 0xA11200, 0x0000},
      {"Z80 area above the sound chips", 0xA06000, 0xFFFF},
      {"unmapped high", 0xB00000, 0xFFFF},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(bus_read16(c.address), c.expected) << c.what;
  EXPECT_EQ(m68k_read8(0xA10001), 0x80);
  EXPECT_EQ(m68k_read8(0xA10000), 0x00);
}

TEST_F(MemoryMap, WritesToRomAreIgnoredAndRamWordsWrap) {
  uint8_t before = g_rom_area[0x10];
  bus_write16(0x000010, 0xBEEF);
  bus_write8(0x000011, 0x77);
  EXPECT_EQ(g_rom_area[0x10], before);
  bus_write16(0xFFFFFF, 0x1357);
  EXPECT_EQ(g_work_ram[0xFFFF], 0x13);
  EXPECT_EQ(g_work_ram[0x0000], 0x57);
  m68k_write32(0xFFFFFC, 0x01020304);
  EXPECT_EQ(m68k_read32(0xFFFFFC), 0x01020304u);
  // The second word of a long at $FFFFFE lies at $000000 (24-bit bus): ROM, so the write is lost.
  m68k_write32(0xFFFFFE, 0x0A0B0C0D);
  EXPECT_EQ(g_work_ram[0xFFFF], 0x0B);
  EXPECT_EQ(g_work_ram[0x0000], 0x57);
  EXPECT_EQ(m68k_read32(0xFFFFFE), 0x0A0B0108u);
}

TEST_F(MemoryMap, Z80RamThroughBusRequestAndReset) {
  m68k_write16(0xA11100, 0x0100);
  EXPECT_EQ(bus().z80_busreq, 1);
  // The bit reads inverted: 0 while the 68000 holds the bus, 1 once it is free.
  EXPECT_EQ(m68k_read16(0xA11100), 0x0000);
  m68k_write8(0xA00010, 0x5A);
  m68k_write16(0xA00011, 0xC3FF);  // word write stores only the high byte
  EXPECT_EQ(m68k_read8(0xA00010), 0x5A);
  EXPECT_EQ(m68k_read16(0xA00010), 0x5AC3);
  EXPECT_EQ(bus_peek8(0xA00011), 0xC3);
  m68k_write8(0xA11100, 0x00);
  EXPECT_EQ(m68k_read8(0xA11100), 0x01);

  m68k_write16(0xA11200, 0x0100);
  EXPECT_EQ(bus().z80_reset_released, 1);
  EXPECT_EQ(bus().z80_reset_edge, 0);
  // The edge is recorded when reset is asserted again, not when it is released.
  m68k_write16(0xA11200, 0x0000);
  EXPECT_EQ(bus().z80_reset_edge, 1);
  EXPECT_EQ(bus_read16(0xA11200), 0x0000);
}

TEST_F(MemoryMap, ThreeButtonPad) {
  // Up, B and Start pressed.
  bus_pads_tick(&bus(), 0x01 | 0x10 | 0x80, 0, false, false);
  m68k_write8(0xA10009, 0x40);
  m68k_write8(0xA10003, 0x40);
  EXPECT_EQ(m68k_read8(0xA10003), 0x40 | (~0x11 & 0x3F));
  EXPECT_EQ(m68k_read8(0xA10002), 0x00);
  m68k_write8(0xA10003, 0x00);
  EXPECT_EQ(m68k_read8(0xA10003), (~0x01 & 0x03) | 0x10);  // A released, Start pressed
  EXPECT_EQ(m68k_read8(0xA10005), 0x33);                   // port 2, TH low after reset: nothing pressed
}

TEST_F(MemoryMap, SixButtonPadPhases) {
  // Up, A, X and Mode pressed.
  const uint16_t w = 0x001 | 0x040 | 0x100 | 0x800;
  bus_pads_tick(&bus(), w, 0, true, false);
  struct Step {
    uint8_t write;
    uint8_t expected;
  };
  // The order matters, as the writes to TH step the pad through its phases. A is bit 4 while TH is
  // low and reads 0, so the low phases give $22, $22, $20 and $2F.
  const Step steps[] = {
      {0x40, 0x40 | 0x3E},  // TH high: directions, B, C
      {0x00, 0x02 | 0x20},  // first TH low: !Up !Down, A, Start
      {0x40, 0x40 | 0x3E},
      {0x00, 0x02 | 0x20},  // second
      {0x40, 0x40 | 0x3E},
      {0x00, 0x20},                // third: bits 0-3 clear
      {0x40, 0x40 | 0x30 | 0x03},  // X, Y, Z, Mode: X and Mode pressed
      {0x00, 0x2F},                // fourth: bits 0-3 set
  };
  int i = 0;
  for (const Step& s : steps) {
    m68k_write8(0xA10003, s.write);
    EXPECT_EQ(m68k_read8(0xA10003), s.expected) << "step " << i;
    ++i;
  }
  bus_pads_tick(&bus(), w, 0, true, false);
  // TH is low already; had the tick not restarted the phases, the port would still read $2F.
  m68k_write8(0xA10003, 0x00);
  EXPECT_EQ(m68k_read8(0xA10003), 0x02 | 0x20) << "the next tick starts again";
}

// The two registers make $FF << 2 | 3 = 1023, so timer A overflows every (1024 - 1023) * 1008 =
// 1008 master cycles.
TEST_F(MemoryMap, YmTimerAStatus) {
  m68k_write8(0xA04000, 0x24);
  m68k_write8(0xA04001, 0xFF);
  m68k_write8(0xA04000, 0x25);
  m68k_write8(0xA04001, 0x03);
  m68k_write8(0xA04000, 0x27);
  at_master(7000);
  // Register $27 is still selected. $05 starts timer A and enables its flag, counting from cycle
  // 7000.
  m68k_write8(0xA04001, 0x05);
  EXPECT_EQ(m68k_read8(0xA04000) & 1, 0);
  at_master(7000 + 1001);
  EXPECT_EQ(m68k_read8(0xA04000) & 1, 0);
  at_master(7000 + 1008);
  EXPECT_EQ(m68k_read8(0xA04000) & 1, 1);
  EXPECT_EQ(bus_read16(0xA05000), 0x0101);
  // $15 adds the reset bit $10 to $05. The flag clears but the timer is not restarted, so the next
  // overflow stays at 7000 + 2016.
  m68k_write8(0xA04001, 0x15);
  EXPECT_EQ(m68k_read8(0xA04000) & 1, 0);
  EXPECT_EQ(bus().fm_timer_a_running, 1);
  at_master(7000 + 2 * 1008 + 7);
  EXPECT_EQ(m68k_read8(0xA04000) & 1, 1) << "keeps running after the clear";
}

TEST_F(MemoryMap, YmTimerBAndPeekDoesNotAdvance) {
  m68k_write8(0xA04000, 0x26);
  m68k_write8(0xA04001, 0xFF);  // one unit of 16,128
  m68k_write8(0xA04000, 0x27);
  m68k_write8(0xA04001, 0x0A);
  at_master(16128 + 7);
  // The peek has to come first: a normal read brings the timers up to date and would set timer B's
  // flag before the peek sees it.
  EXPECT_EQ(bus_peek16(0xA04000), 0x0000);
  EXPECT_EQ(m68k_read8(0xA04000), 0x02);
}

TEST_F(MemoryMap, SoundWritesBecomeEvents) {
  at_master(3500);
  m68k_write16(0xC00010, 0x12AB);
  m68k_write8(0xC00011, 0x9F);
  m68k_write8(0xC00013, 0x55);  // other PSG bytes arrive as a word of the byte twice
  m68k_write16(0xA04000, 0x0028);
  m68k_write8(0xA04001, 0xF0);
  ASSERT_EQ(g_audio_events.head, 5u);
  const AudioEvent* e = g_audio_events.entries;
  EXPECT_EQ(e[0].port, 4);
  EXPECT_EQ(e[0].value, 0xAB);
  EXPECT_EQ(e[0].cycle, 3500u);
  EXPECT_EQ(e[1].value, 0x9F);
  EXPECT_EQ(e[2].value, 0x55);
  EXPECT_EQ(e[3].port, 0);
  EXPECT_EQ(e[3].value, 0x28);
  EXPECT_EQ(e[4].port, 1);
  EXPECT_EQ(e[4].value, 0xF0);
  EXPECT_EQ(g_frame_clock.line, 1u);
  // $FFFF stands for the 68000; a Z80 write leaves its PC here instead.
  EXPECT_EQ(audio_writer_pc, 0xFFFFu);
}

TEST_F(MemoryMap, Z80SideWritesAndBank) {
  bus_z80_write(&bus(), 0x4002, 0x2B);
  // The ring is emptied after the register select, yet the data write alone must queue two events:
  // the selected $2B on port 2, then the data on port 3.
  g_audio_events.head = g_audio_events.tail = 0;
  bus().z80.pc = 0x0123;
  bus_z80_write(&bus(), 0x4003, 0x80);
  ASSERT_EQ(g_audio_events.head, 2u);
  EXPECT_EQ(g_audio_events.entries[0].port, 2);
  EXPECT_EQ(g_audio_events.entries[0].value, 0x2B);
  EXPECT_EQ(g_audio_events.entries[1].port, 3);
  EXPECT_EQ(audio_writer_pc, 0x0123u);

  // The bank register takes one bit per write, so its nine bits need nine writes.
  const uint8_t bits[] = {1, 0, 0, 0, 0, 0, 0, 0, 1};
  for (uint8_t b : bits) bus_z80_write(&bus(), 0x6000, b);
  EXPECT_EQ(bus().z80_bank, 0x101u);

  // Bank $1FE: 68000 $FF0000, the work RAM.
  bus().z80_bank = 0x1FE;
  g_work_ram[0x0003] = 0x42;
  EXPECT_EQ(bus_z80_read(&bus(), 0x8003), 0x42);
  bus_z80_write(&bus(), 0x8004, 0x99);
  EXPECT_EQ(g_work_ram[0x0004], 0x99);
  bus_z80_write(&bus(), 0x2001, 0x11);  // mirrored RAM
  EXPECT_EQ(bus().z80_ram[1], 0x11);
  EXPECT_EQ(bus_z80_read(&bus(), 0x7000), 0xFF);

  // Port handlers take the high address byte from B: OUT (C),A with BC = $7F11 reaches the PSG.
  g_audio_events.head = g_audio_events.tail = 0;
  bus().z80.b = 0x7F;
  bus().z80.port_out(&bus().z80, 0x11, 0x9F);
  ASSERT_EQ(g_audio_events.head, 1u);
  EXPECT_EQ(g_audio_events.entries[0].port, 4);
  bus().z80.b = 0x00;
  bus().z80_ram[0x0042] = 0x5C;
  EXPECT_EQ(bus().z80.port_in(&bus().z80, 0x42), 0x5C);

  // Through the window into the 68000 map the PSG write is still the Z80's: its PC and its time.
  bus().z80_bank = 0xC00000 >> 15;
  bus().z80.pc = 0x0456;
  // The stamp must be 17100 + 150 = 17250, from the Z80's place in the line, and not come from the
  // 68000's count of 99 cycles.
  g_frame_clock.line_start = 3420 * 5;
  g_frame_clock.z80_line_master = 150;
  g_sched.total_cycles = 99;
  g_audio_events.head = g_audio_events.tail = 0;
  bus_z80_write(&bus(), 0x8011, 0x9F);
  ASSERT_EQ(g_audio_events.head, 1u);
  EXPECT_EQ(g_audio_events.entries[0].port, 4);
  EXPECT_EQ(g_audio_events.entries[0].cycle, 3420u * 5 + 150);
  EXPECT_EQ(audio_writer_pc, 0x0456u);
  m68k_write8(0xC00011, 0x9F);
  EXPECT_EQ(audio_writer_pc, 0xFFFFu);
  g_frame_clock.line_start = g_frame_clock.z80_line_master = 0;
}

TEST_F(MemoryMap, SramWindowFromHeader) {
  uint8_t rom[0x200] = {};
  auto put32 = [&](uint32_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) rom[o + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  rom[0x1B0] = 'R';
  rom[0x1B1] = 'A';
  put32(0x1B4, 0x200001);
  put32(0x1B8, 0x203FFF);
  BusBlock& b = bus();
  // The odd start is rounded down to even, so the size is $203FFF - $200000 + 1 = $4000.
  bus_sram_geometry_from_header(&b, rom, sizeof rom, 0x400000);
  EXPECT_EQ(b.sram_present, 1);
  EXPECT_EQ(b.sram_start, 0x200000u);
  EXPECT_EQ(b.sram_size, 0x4000u);
  EXPECT_EQ(b.sram_always, 0) << "window inside the ROM image needs the enable register";

  // A different byte in the ROM beneath shows which of the two answers.
  g_rom_area[0x200001] = 0x77;
  EXPECT_EQ(m68k_read8(0x200001), 0x77) << "ROM while the window is disabled";
  m68k_write8(0xA130F1, 0x01);
  EXPECT_EQ(b.sram_enabled, 1);
  m68k_write8(0x200001, 0x3C);
  EXPECT_EQ(m68k_read8(0x200001), 0x3C);
  m68k_write16(0x203FFF, 0xA1B2);  // second byte wraps to the window's start
  EXPECT_EQ(b.sram[0x3FFF], 0xA1);
  EXPECT_EQ(b.sram[0], 0xB2);
  EXPECT_EQ(bus_read16(0x203FFF), 0xA1B2);
  m68k_write16(0xA130F0, 0x0000);
  // Still $77, so the $3C went to SRAM and left the ROM alone.
  EXPECT_EQ(m68k_read8(0x200001), 0x77);

  put32(0x1B4, 0x200000);
  put32(0x1B8, 0x204000);  // 16,385 bytes
  bus_sram_geometry_from_header(&b, rom, sizeof rom, 0x400000);
  // The same block is reused, so a refused header must also clear the flag set by the first call.
  EXPECT_EQ(b.sram_present, 0);
  put32(0x1B8, 0x1FFFFF);
  bus_sram_geometry_from_header(&b, rom, sizeof rom, 0x400000);
  EXPECT_EQ(b.sram_present, 0);
  put32(0x1B4, 0x000000);
  put32(0x1B8, 0xFFFFFFFF);  // a span of 2^32 bytes must not wrap to an empty window
  bus_sram_geometry_from_header(&b, rom, sizeof rom, 0x400000);
  EXPECT_EQ(b.sram_present, 0);
  put32(0x1B4, 0x200001);
  put32(0x1B8, 0x200FFF);
  bus_sram_geometry_from_header(&b, rom, sizeof rom, 0x100000);
  EXPECT_EQ(b.sram_always, 1) << "window above the ROM image is always mapped";
}

}  // namespace

namespace {

TEST(AudioRing, FullRingDropsAndCounts) {
  AudioEventRing& r = g_audio_events;
  r.head = r.tail = 0;
  uint64_t overflows = r.overflow_count;
  // Equal head and tail mean an empty ring, so it holds one entry less than its size.
  for (uint32_t i = 0; i < kAudioRingSize - 1; ++i) audio_event_push(i, 4, 0);
  EXPECT_EQ(r.head, kAudioRingSize - 1);
  EXPECT_EQ(r.overflow_count, overflows);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 12; ++i) audio_event_push(5, 4, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.overflow_count, overflows + 12);
  EXPECT_EQ(r.head, kAudioRingSize - 1);
  size_t lines = 0;
  for (size_t p = err.find("[audio-queue] OVERFLOW cap=262144"); p != std::string::npos;
       p = err.find("[audio-queue] OVERFLOW", p + 1))
    ++lines;
  // The count is not reset between tests and the first nine drops are reported: from 0, twelve
  // drops print 9 lines; from 3, they print 6.
  EXPECT_EQ(lines, overflows >= 9 ? 0u : 9u - overflows);
  r.head = r.tail = 0;
  audio_event_push(3419, 4, 0);
  EXPECT_EQ(g_frame_clock.line, 0u);
  audio_event_push(3420, 4, 0);
  EXPECT_EQ(g_frame_clock.line, 1u);
  r.head = r.tail = 0;
}

}  // namespace
