// VDP ports through the 68000 bus: data and control ports, status reads, DMA from 68000 memory, fill.
#include <gtest/gtest.h>

#include "core/core.h"
#include "support/bus_machine.h"

namespace {

// Drives the VDP through 68000 bus accesses to $C00000 (data) and $C00004 (control), then checks
// the memory, registers and cycle counts they leave behind. A lone $8xxx control word sets a
// register; other control words come in pairs that give an access code and address for the data
// port. Registers are therefore loaded before the pair that starts a DMA or arms a fill.
class VdpPorts : public BusMachineTest {};

TEST_F(VdpPorts, VdpPortsThroughTheBus) {
  VdpState& v = g_machine.vdp;
  m68k_write16(0xC00004, 0x8F02);      // auto-increment 2
  m68k_write32(0xC00004, 0x40000000);  // VRAM write at 0
  m68k_write16(0xC00000, 0x1234);
  m68k_write16(0xC00000, 0x5678);
  EXPECT_EQ(v.vram[0], 0x12);
  EXPECT_EQ(v.vram[3], 0x78);
  m68k_write32(0xC00004, 0x40010000);  // odd address: byte-swapped
  m68k_write16(0xC00000, 0xAABB);
  EXPECT_EQ(v.vram[0], 0xBB);
  EXPECT_EQ(v.vram[1], 0xAA);
  m68k_write32(0xC00004, 0x00020000);  // VRAM read at 2
  EXPECT_EQ(m68k_read16(0xC00000), 0x5678);
  EXPECT_EQ(v.access_addr, 4);

  // Byte address 140 is word 70, which wraps to 6 in the 64 entries. One write updates three
  // line_palette colours: 6 normal, 70 (+64) shadowed and 134 (+128) highlighted.
  m68k_write32(0xC00004, 0xC08C0000);  // CRAM write at 140: entry 6
  m68k_write16(0xC00000, 0xFFFF);
  EXPECT_EQ(v.cram[6], 0x0EEE);
  EXPECT_EQ(g_vdp_side.line_palette[6], 0xFFFFFFFFu);
  EXPECT_EQ(g_vdp_side.line_palette[70], 0xFF828282u);
  EXPECT_EQ(g_vdp_side.line_palette[134], 0xFFFFFFFFu);

  v.vint_pending = 1;
  // The first read clears bit 7, so the second must not see it. Bit 2 flips between reads, while
  // two peeks must agree.
  uint16_t s1 = m68k_read16(0xC00004);
  uint16_t s2 = m68k_read16(0xC00004);
  EXPECT_EQ(s1 & 0x80, 0x80);
  EXPECT_EQ(s2 & 0x80, 0);
  EXPECT_NE(s1 & 4, s2 & 4);
  EXPECT_EQ(bus_peek16(0xC00004), bus_peek16(0xC00004));
  m68k_write8(0xC00005, 0x81);  // byte write: register 1 = $81
  EXPECT_EQ(v.regs[1], 0x81);
}

TEST_F(VdpPorts, DmaCyclesAreChargedToTheTick) {
  VdpState& v = g_machine.vdp;
  for (uint32_t i = 0; i < 2000; ++i) g_work_ram[i] = static_cast<uint8_t>(i);
  const uint16_t regs[] = {0x8154, 0x8C81, 0x8F02, 0x93E8, 0x9403, 0x9500, 0x9680, 0x977F};  // 1,000 words
  for (uint16_t r : regs) m68k_write16(0xC00004, r);
  g_sched.total_cycles = 100;
  m68k_write16(0xC00004, 0x4000);
  m68k_write16(0xC00004, 0x0080);
  // 27111 is 1,000 x 488 / 18 rounded down.
  EXPECT_EQ(g_sched.total_cycles, 100u + 27111u);
  EXPECT_EQ(g_vdp_side.dma_cycles, 0u);
  EXPECT_EQ(v.vram[0], 0x00);
  EXPECT_EQ(v.vram[1], 0x01);
  EXPECT_EQ(v.vram[1999], static_cast<uint8_t>(1999));
  EXPECT_EQ(v.dma_busy, 0);
}

TEST_F(VdpPorts, VdpFillAndPendingPair) {
  VdpState& v = g_machine.vdp;
  const uint16_t regs[] = {0x8114, 0x8F01, 0x9301, 0x9400, 0x9780};  // fill, length 1, increment 1
  for (uint16_t r : regs) m68k_write16(0xC00004, r);
  m68k_write16(0xC00004, 0x4000);
  // Its low two bits become address bits 15-14: 1 << 14 = $4000.
  m68k_write16(0xC00004, 0x8F05);  // second word of the pair, not a register write
  EXPECT_EQ(v.regs[15], 1);
  EXPECT_EQ(v.access_code, 0x01);
  EXPECT_EQ(v.access_addr, 0x4000);
  m68k_write16(0xC00004, 0x4010);
  m68k_write16(0xC00004, 0x0080);
  EXPECT_EQ(v.fill_pending, 1);
  m68k_write16(0xC00000, 0xAB00);
  // The data word puts $AB at $10 and $00 at $11. The single fill byte then goes to $11 ^ 1 = $10,
  // so $11 stays $00.
  EXPECT_EQ(v.vram[0x10], 0xAB);
  EXPECT_EQ(v.vram[0x11], 0x00);
  EXPECT_EQ(v.vram[0x11 ^ 1], 0xAB);
  EXPECT_EQ(v.fill_pending, 0);
}

TEST_F(VdpPorts, DmaSourceWrapsInsideIts128KiBBlock) {
  VdpState& v = g_machine.vdp;
  // The source registers below hold word address $FFFC, byte $1FFF8: four words fit before $20000,
  // and the other four come from offset 0.
  g_rom_area[0x1FFF8] = 0xAA;
  g_rom_area[0x1FFFF] = 0xBB;
  // Display off: the blanking rate, 8 words x 488 / 205 in 320-pixel mode.
  const uint16_t regs[] = {0x8114, 0x8C81, 0x8F02, 0x9308, 0x9400, 0x95FC, 0x96FF, 0x9700};
  for (uint16_t r : regs) m68k_write16(0xC00004, r);
  g_sched.total_cycles = 0;
  m68k_write32(0xC00004, 0x40000080);
  EXPECT_EQ(g_sched.total_cycles, 8u * 488 / 205);
  EXPECT_EQ(v.vram[0], 0xAA);
  EXPECT_EQ(v.vram[7], 0xBB);
  EXPECT_EQ(v.vram[8], g_rom_area[0]) << "continues at the start of the same block";
  EXPECT_EQ(v.vram[9], g_rom_area[1]);
  EXPECT_EQ(v.vram[15], g_rom_area[7]);
}

}  // namespace
