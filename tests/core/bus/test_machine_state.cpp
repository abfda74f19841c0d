// "machine" section and the save-state machine block: round trips, refusals, SRAM geometry, palette rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bus/machine_state.h"
#include "core/bus/memory_map.h"
#include "core/frame_clock.h"
#include "core/m68k/cpu_state.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

// Checks that the emulated machine can be saved to a byte image or a file and loaded back without
// loss, and that a bad image is refused as a whole. SetUp fills the global machine block, frame
// clock and VDP side state with recognisable values; the tests then alter the globals or the saved
// bytes, load, and compare with a second save. Offsets are written out as numbers, so the image
// layout is pinned too. The Z80 run loop at the end is tested on the same global block.
class MachineState : public testing::Test {
 protected:
  // The values must also pass the loader's checks, since tests load images of them: colours are
  // masked to $0EEE, and the timer B period follows from its register, (256 - $80) * 16128 =
  // 2064384.
  void SetUp() override {
    machine_block_reset(g_rom_area, 0);
    MachineBlock& m = g_machine;
    for (size_t i = 0; i < sizeof m.vdp.vram; ++i) m.vdp.vram[i] = static_cast<uint8_t>(i * 31);
    for (int i = 0; i < 64; ++i) m.vdp.cram[i] = static_cast<uint16_t>((i * 0x123) & 0x0EEE);
    for (int i = 0; i < 40; ++i) m.vdp.vsram[i] = static_cast<uint16_t>(i * 17);
    for (int i = 0; i < 24; ++i) m.vdp.regs[i] = static_cast<uint8_t>(i + 3);
    m.vdp.line = 100;
    m.vdp.access_addr = 0x1234;
    for (size_t i = 0; i < kZ80RamSize; ++i) m.bus.z80_ram[i] = static_cast<uint8_t>(i ^ 0x5A);
    m.bus.z80_bank = 0x101;
    m.bus.fm_timer_a_next = 123456789;
    m.bus.fm_timer_b = 0x80;
    m.bus.fm_timer_b_period = (256 - 0x80) * 16128;
    m.bus.pad_word[0] = 0x0FFF;
    m.bus.io_ctrl[2] = 0x40;
    m.bus.sram[5] = 0x77;
    m.bus.z80.pc = 0x0042;
    m.bus.z80.im = 1;
    m.bus.z80_line_carry = 4;
    m.bus.line_clock = 3420 * 7;
    g_frame_clock.frame_count = 4242;
    g_frame_clock.line = 7;
    g_vdp_side.dma_cycles = 33;
    g_frame_clock.sprite_limit_override = 1;
  }
  // A null buffer of size 0 asks for the length; the second call fills the buffer.
  static std::vector<uint8_t> save() {
    std::vector<uint8_t> v(machine_section_save(nullptr, 0));
    EXPECT_EQ(machine_section_save(v.data(), v.size()), v.size());
    return v;
  }
};

TEST_F(MachineState, SizesAndSmallBuffer) {
  EXPECT_EQ(machine_section_save(nullptr, 0), 90608u);
  std::vector<uint8_t> buf(90607);
  EXPECT_EQ(machine_section_save(buf.data(), buf.size()), 0u);
  EXPECT_EQ(machine_section_load(buf.data(), buf.size()), 0);
}

TEST_F(MachineState, RoundTripRestoresEveryField) {
  std::vector<uint8_t> first = save();
  uint64_t zeros = 0;
  // Pointers are saved as zeros, so the image does not depend on addresses of this process.
  for (size_t off : {size_t{65792}, size_t{65800}, size_t{65808}, size_t{65816}, size_t{65824}})
    EXPECT_EQ(std::memcmp(&first[off], &zeros, 8), 0) << "host pointer at " << off;
  for (size_t off = 65824 + 24672; off < 65824 + 24672 + 40; off += 8)
    EXPECT_EQ(std::memcmp(&first[off], &zeros, 8), 0) << "Z80 handler at " << off;

  // Scramble everything the section holds, then load.
  for (size_t i = 0; i < 0x10000; ++i) g_machine.vdp.vram[i] = 0;
  g_machine.vdp.cram[3] = 0;
  g_machine.bus.z80_bank = 0;
  g_machine.bus.sram[5] = 0;
  g_machine.bus.z80.pc = 0;
  g_machine.bus.line_clock = 0;
  g_frame_clock.frame_count = 0;
  g_frame_clock.line = 0;
  g_vdp_side.dma_cycles = 0;
  g_frame_clock.sprite_limit_override = 0;
  ASSERT_EQ(machine_section_load(first.data(), first.size()), 1);
  EXPECT_EQ(save(), first);
  // The image holds zeros here, so copying it as it stands would leave the Z80 without handlers.
  EXPECT_EQ(g_machine.bus.z80.user, &g_machine.bus);
  EXPECT_EQ(g_machine.bus.z80.read, &bus_z80_read_cb);
  const uint8_t zero[32] = {};
  EXPECT_EQ(std::memcmp(g_machine.vdp.host_reserved, zero, sizeof g_machine.vdp.host_reserved), 0);
  EXPECT_EQ(std::memcmp(g_machine.bus.reserved0, zero, sizeof g_machine.bus.reserved0), 0);
  EXPECT_EQ(g_frame_clock.frame_count, 4242u);
}

TEST_F(MachineState, FeedHandsOnTheSavedBytes) {
  std::vector<uint8_t> fed;
  machine_section_feed(
      [](void* out, const void* p, size_t n) {
        // However the section is cut up, the pieces joined in order must equal save().
        auto* v = static_cast<std::vector<uint8_t>*>(out);
        v->insert(v->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
      },
      &fed);
  ASSERT_NE(g_machine.bus.z80.user, nullptr) << "the block holds host pointers the bytes must not";
  EXPECT_EQ(fed, save());
}

TEST_F(MachineState, PaletteIsRebuiltFromCram) {
  std::vector<uint8_t> img = save();
  std::memset(g_vdp_side.line_palette, 0, 192 * sizeof(uint32_t));
  ASSERT_EQ(machine_section_load(img.data(), img.size()), 1);
  uint32_t expect[256];
  // Keep what the load built, then recompute from CRAM; both ways must give the same 192 entries.
  std::memcpy(expect, g_vdp_side.line_palette, sizeof expect);
  for (uint32_t i = 0; i < 64; ++i) vdp_cram_palette_update(i, g_machine.vdp.cram[i]);
  EXPECT_EQ(std::memcmp(expect, g_vdp_side.line_palette, 192 * sizeof(uint32_t)), 0);
  // Rules out a match between two all-zero tables.
  EXPECT_NE(g_vdp_side.line_palette[64 + 1], 0u);
}

// Each row spoils one byte of a valid image. The loader has to check everything before it copies
// anything, or the flipped VRAM byte would show up in the next save.
TEST_F(MachineState, RefusedImagesLeaveTheMachineAlone) {
  const std::vector<uint8_t> live = save();
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"CRAM bits outside $0EEE", 65536 + 1, 0xF0},
      {"VSRAM above $3FF", 65664 + 1, 0x04},
      {"access code above 6 bits", 65769, 0x40},
      {"pending not a flag", 65768, 2},
      {"line past 261", 65783, 0x02},
      {"bank above 9 bits", 65824 + 8201, 0x02},
      {"reserved bus word", 65824 + 8204, 1},
      {"bus request not a flag", 65824 + 8208, 3},
      {"timer A low above 3", 65824 + 8214, 4},
      {"status bits beyond the timers", 65824 + 8217, 0x80},
      {"timer B period not from its register", 65824 + 8240, 0x01},
      {"TH not $00 or $40", 65824 + 8256, 0x20},
      {"Z80 interrupt mode 3", 65824 + 24672 + 73, 3},
      {"H-interrupt counter above 8 bits", 65781, 0x01},
      {"Z80 interrupt data not $FF", 65824 + 24672 + 74, 0x00},
      {"DMA charge beyond the longest DMA", 90596 + 3, 0x01},
      {"trailer zero word", 90604, 1},
      {"frame count above 32 bits", 90584 + 4, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img = live;
    img[0] ^= 0xFF;  // a valid change that must not be applied either
    img[c.offset] = c.value;
    EXPECT_EQ(machine_section_load(img.data(), img.size()), 0) << c.what;
    EXPECT_EQ(save(), live) << c.what;
  }
}

TEST_F(MachineState, SoundWriteAfterTheFrameEndStillLoads) {
  // A PSG write after a long DMA is stamped past the frame's 896,040 master cycles.
  audio_event_push(900000, 4, 0x9F);
  g_audio_events.head = g_audio_events.tail = 0;
  // 900000 / 3420 rounds down to 263, so the clock's line may pass the limit of 261 that the VDP's
  // own line has to keep.
  ASSERT_EQ(g_frame_clock.line, 263u);
  std::vector<uint8_t> img = save();
  g_frame_clock.line = 0;
  ASSERT_EQ(machine_section_load(img.data(), img.size()), 1);
  EXPECT_EQ(g_frame_clock.line, 263u);
}

// Start, size and the always flag describe the running cartridge and survive the load; the enable
// state and the SRAM bytes come from the image.
TEST_F(MachineState, SramGeometryOfTheRunningCartridgeStays) {
  BusBlock& b = g_machine.bus;
  b.sram_present = 1;
  b.sram_start = 0x200000;
  b.sram_end = 0x203FFF;
  b.sram_size = 0x4000;
  b.sram_enabled = 1;
  std::vector<uint8_t> img = save();
  b.sram_start = 0x300000;
  b.sram_end = 0x3001FF;
  b.sram_size = 0x200;
  b.sram_always = 1;
  b.sram_enabled = 0;
  b.sram[5] = 0;
  ASSERT_EQ(machine_section_load(img.data(), img.size()), 1);
  EXPECT_EQ(b.sram_start, 0x300000u);
  EXPECT_EQ(b.sram_size, 0x200u);
  EXPECT_EQ(b.sram_always, 1);
  EXPECT_EQ(b.sram_enabled, 1);
  EXPECT_EQ(b.sram[5], 0x77);
}

TEST_F(MachineState, SaveStateBlockThroughAFile) {
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  ASSERT_TRUE(machine_state_write(f));
  // The file holds the 90584-byte block and 8 more bytes, which is shorter than the section; the
  // frame count must still come back from it.
  EXPECT_EQ(std::ftell(f), 90584 + 8);
  std::vector<uint8_t> before = save();
  g_machine.vdp.vram[10] ^= 0xFF;
  g_frame_clock.frame_count = 1;
  std::rewind(f);
  ASSERT_EQ(machine_state_read(f), 1);
  EXPECT_EQ(save(), before);

  // Host pointers in a file are never loaded, whatever they hold.
  std::FILE* junk = std::tmpfile();
  ASSERT_TRUE(junk);
  std::vector<uint8_t> block(90584 + 8);
  std::rewind(f);
  ASSERT_EQ(std::fread(block.data(), 1, block.size(), f), block.size());
  // These are the eight-byte slots that save as zeros; junk in them must be neither refused nor
  // copied.
  for (size_t off :
       {size_t{65792}, size_t{65800}, size_t{65808}, size_t{65816}, size_t{65824}, size_t{65824 + 24672},
        size_t{65824 + 24672 + 8}, size_t{65824 + 24672 + 16}, size_t{65824 + 24672 + 24}, size_t{65824 + 24672 + 32}})
    std::memset(&block[off], 0xA5, 8);
  std::fwrite(block.data(), 1, block.size(), junk);
  std::rewind(junk);
  ASSERT_EQ(machine_state_read(junk), 1);
  std::fclose(junk);
  const uint8_t zero[32] = {};
  EXPECT_EQ(std::memcmp(g_machine.vdp.host_reserved, zero, sizeof g_machine.vdp.host_reserved), 0);
  EXPECT_EQ(std::memcmp(g_machine.bus.reserved0, zero, sizeof g_machine.bus.reserved0), 0);
  EXPECT_EQ(g_machine.bus.z80.read, &bus_z80_read_cb);
  EXPECT_EQ(g_machine.bus.z80.write, &bus_z80_write_cb);
  EXPECT_EQ(g_machine.bus.z80.port_in, &bus_z80_in_cb);
  EXPECT_EQ(g_machine.bus.z80.port_out, &bus_z80_out_cb);
  EXPECT_EQ(g_machine.bus.z80.user, &g_machine.bus);

  // Truncated: nothing changes.
  std::FILE* g = std::tmpfile();
  // The block is complete and just the last 8 bytes are missing, so the reader needs the whole
  // input before it touches the machine.
  std::vector<uint8_t> part(90584);
  std::rewind(f);
  ASSERT_EQ(std::fread(part.data(), 1, part.size(), f), part.size());
  std::fwrite(part.data(), 1, part.size(), g);
  std::rewind(g);
  g_machine.vdp.vram[10] ^= 0xFF;
  std::vector<uint8_t> changed = save();
  EXPECT_EQ(machine_state_read(g), 0);
  EXPECT_EQ(save(), changed);
  std::fclose(f);
  std::fclose(g);

  // Writes to this Linux device fail for lack of space; where it does not exist, the check is
  // skipped.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full) {
    EXPECT_FALSE(machine_state_write(full));
    std::fclose(full);
  }
}

}  // namespace

namespace {

TEST(Z80RunLoop, RunsToTheTargetAndCountsCycles) {
  machine_block_reset(g_rom_area, 0);
  Z80Cpu& z = g_machine.bus.z80;
  uint64_t before = g_z80_total_cycles;
  // Already past the target: nothing runs and the start position comes back.
  EXPECT_EQ(bus_z80_run_until(&z, 230, 228), 230u);
  EXPECT_EQ(g_z80_total_cycles, before);
  EXPECT_EQ(z.pc, 0);
  uint32_t end = bus_z80_run_until(&z, 2, 228);
  EXPECT_GE(end, 228u);
  // The last instruction is finished, not cut, so the loop may overshoot, here by less than 24
  // cycles. The total grows by the cycles really run, end - 2.
  EXPECT_LT(end, 228u + 24);
  EXPECT_EQ(g_z80_total_cycles - before, end - 2);
  EXPECT_GT(z.pc, 0);
  // Halted: no fetches, the position still advances.
  z.flags |= kZ80Halted;
  uint16_t pc = z.pc;
  EXPECT_GE(bus_z80_run_until(&z, 0, 228), 228u);
  EXPECT_EQ(z.pc, pc);
}

}  // namespace
