// The frame's lines rendered in batches between VDP port accesses: the same pixels and the same status flags as
// each line rendered in its own slot, with port writes and status reads in the middle of the frame.
#include <gtest/gtest.h>

#include <vector>

#include "core/core.h"
#include "support/bus_machine.h"
#include "video/vdp_render.h"
#include "video/video.h"

namespace {

struct FrameSeen {
  std::vector<std::vector<uint32_t>> lines;  // ARGB of each output line
  std::vector<uint32_t> delivered_at;        // frame-loop line at which each line reached the sink
  std::vector<uint16_t> status;              // status read at the scripted lines
};
FrameSeen g_seen;

void seen_indexed(void*, uint32_t line, const uint8_t* indices, uint32_t count, const uint32_t* palette) {
  if (line >= g_seen.lines.size()) g_seen.lines.resize(line + 1);
  std::vector<uint32_t>& row = g_seen.lines[line];
  row.resize(count);
  for (uint32_t x = 0; x < count; ++x) row[x] = palette[indices[x]];
  if (line >= g_seen.delivered_at.size()) g_seen.delivered_at.resize(line + 1);
  g_seen.delivered_at[line] = g_frame_clock.line;
}
int seen_accepts(void*, uint32_t, uint32_t) { return 1; }

// Port accesses in the Z80's slot of a line (after the 68000's, before the line is due), as a game makes them.
uint32_t scripted_line_slot(Z80Cpu*, uint32_t, uint32_t target) {
  const uint32_t line = g_frame_clock.line;
  switch (line) {
    case 30:
    case 60:
    case 61:
    case 180:
    case 181:
    case 240: g_seen.status.push_back(m68k_read16(0xC00004)); break;
    case 44:  // CRAM entry 6
      m68k_write32(0xC00004, 0xC00C0000);
      m68k_write16(0xC00000, 0x0E02);
      break;
    case 70: m68k_write16(0xC00004, 0x8238); break;  // plane A from $E000 (plane B's table)
    case 100:                                        // plane B row 13, cells 0-3
      m68k_write32(0xC00004, 0x40000000 | ((0xE000 + 13 * 128) & 0x3FFF) << 16 | 3);
      for (int i = 0; i < 4; ++i) m68k_write16(0xC00000, 0x6009);
      break;
    case 124:  // V-scroll of plane A
      m68k_write32(0xC00004, 0x40000010);
      m68k_write16(0xC00000, 8);
      break;
    case 150:  // sprite 0 down to line 152
      m68k_write32(0xC00004, 0x40000000 | (0xA800 & 0x3FFF) << 16 | 2);
      m68k_write16(0xC00000, 128 + 152);
      break;
    case 204:  // DMA of 16 words from work RAM into CRAM 0-15
      for (uint16_t r : {0x9310, 0x9400, 0x9500, 0x9680, 0x977F}) m68k_write16(0xC00004, r);
      m68k_write32(0xC00004, 0xC0000080);
      break;
    default: break;
  }
  return target;
}

class VdpFrameBatches : public BusMachineTest {
 protected:
  void TearDown() override {
    g_machine_hooks.z80_run_until = saved_z80_;
    g_vdp_lines_batched = true;
  }

  void put16(uint32_t a, uint32_t w) {
    g_machine.vdp.vram[a & 0xFFFF] = static_cast<uint8_t>(w >> 8);
    g_machine.vdp.vram[(a + 1) & 0xFFFF] = static_cast<uint8_t>(w);
  }
  void sprite(uint32_t n, uint32_t x, uint32_t y, uint32_t w_cells, uint32_t link, uint32_t attr) {
    const uint32_t a = 0xA800 + 8 * n;
    put16(a, 128 + y);
    put16(a + 2, (w_cells - 1) << 10 | link);
    put16(a + 4, attr);
    put16(a + 6, 128 + x);
  }

  // Planes of solid cells (pattern n of nibble n) at $C000 and $E000 (A over B, whole-screen scroll), two overlapping
  // sprites on lines 60-67 (a collision), 21 sprites on lines 180-187 (past the limit of 20), colours all different.
  void prepare() {
    SetUp();
    VdpState& v = g_machine.vdp;
    vdp_reset(&v);
    const uint8_t regs[24] = {0x04, 0x54, 0x30, 0x2C, 0x07, 0x54, 0, 0x05, 0, 0, 0xFF, 0, 0x81, 0x29, 0, 2, 0x01};
    std::memcpy(v.regs, regs, sizeof regs);
    for (uint32_t n = 1; n < 16; ++n)
      for (uint32_t b = 0; b < 32; ++b) v.vram[32 * n + b] = static_cast<uint8_t>(n * 0x11);
    for (uint32_t i = 0; i < 64 * 32; ++i) {
      put16(0xC000 + 2 * i, (i % 4) << 13 | (1 + i % 15));
      put16(0xE000 + 2 * i, (3 - i % 4) << 13 | (1 + i / 64 % 15));
    }
    put16(0xA400, 20);
    sprite(0, 40, 60, 2, 1, 0x8000 | 2 << 13 | 3);
    sprite(1, 48, 60, 2, 2, 0x8000 | 1 << 13 | 4);
    for (uint32_t n = 2; n < 23; ++n) sprite(n, 8 * n, 180, 1, n + 1 < 23 ? n + 1 : 0, 0x8000 | 6);
    for (uint32_t i = 0; i < 64; ++i) v.cram[i] = static_cast<uint16_t>((i * 0x123 + 0x246) & 0x0EEE);
    vdp_palette_rebuild(&v);
    for (uint32_t i = 0; i < 32; ++i) g_work_ram[i] = static_cast<uint8_t>(0x0E - i % 14);
    BusBlock& b = g_machine.bus;
    b.z80_reset_released = 1;
    b.z80_reset_edge = 0;
    b.z80_busreq = 0;
    g_machine_hooks.z80_run_until = scripted_line_slot;
  }

  FrameSeen run(bool batched, bool draw) {
    prepare();
    g_vdp_lines_batched = batched;
    g_seen = FrameSeen{};
    VdpLineSink sink{nullptr, nullptr, seen_indexed, seen_accepts};
    vdp_run_frame(draw ? vdp_output_forward : nullptr, draw ? &sink : nullptr, nullptr);
    EXPECT_EQ(g_vdp_lines_waiting, 0u);
    return g_seen;
  }

 private:
  uint32_t (*saved_z80_)(Z80Cpu*, uint32_t, uint32_t) = g_machine_hooks.z80_run_until;
};

TEST_F(VdpFrameBatches, BatchesDrawAndReportWhatEachLineInItsSlotDoes) {
  const FrameSeen one = run(false, true), batched = run(true, true);
  ASSERT_EQ(one.lines.size(), 224u);
  ASSERT_EQ(batched.lines.size(), 224u);
  for (uint32_t l = 0; l < 224; ++l) {
    ASSERT_EQ(batched.lines[l], one.lines[l]) << "line " << l;
    EXPECT_EQ(one.delivered_at[l], l);
  }
  EXPECT_EQ(batched.status, one.status);
  // Lines waited: the first ones reached the sink at the first port access (line 30), the last ones at the
  // end of the active lines' frame run.
  EXPECT_EQ(batched.delivered_at[0], 30u);
  EXPECT_EQ(batched.delivered_at[29], 30u);
  EXPECT_GT(batched.delivered_at[223], 223u);
  // The script's writes show from their lines on (each line alike the one before it but for the write): CRAM,
  // the plane A base, V-scroll, the DMA into CRAM.
  for (const uint32_t l : {44u, 70u, 124u, 204u}) EXPECT_NE(one.lines[l], one.lines[l - 1]) << "line " << l;
  EXPECT_EQ(one.lines[43], one.lines[42]);
  // Status reads at lines 30, 60, 61, 180, 181, 240: collision from line 60 drawn, overflow from line 180.
  ASSERT_EQ(one.status.size(), 6u);
  const uint16_t flags[6] = {0, 0, 0x20, 0x20, 0x60, 0x60};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(one.status[i] & 0x60, flags[i]) << "read " << i;
}

// Without a line sink the lines give only the sprite status, in batches alike.
TEST_F(VdpFrameBatches, SpriteStatusOnlyFramesBatchAlike) {
  const FrameSeen one = run(false, false), batched = run(true, false);
  EXPECT_TRUE(batched.lines.empty());
  ASSERT_EQ(one.status.size(), 6u);
  EXPECT_EQ(batched.status, one.status);
  EXPECT_EQ(one.status[2] & 0x60, 0x20);
  EXPECT_EQ(one.status[4] & 0x60, 0x60);
}

}  // namespace
