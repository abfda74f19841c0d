// Save and restore of the emulated hardware block; every restore checks a copy before touching the machine.
#include "core/bus/machine_state.h"

#include <cstring>

#include "core/bus/memory_map.h"
#include "core/frame_clock.h"
#include "core/machine_hooks.h"

void machine_abandon_hd_job() {
  if (g_machine_hooks.hd_job_abandon) g_machine_hooks.hd_job_abandon();
}

namespace {

constexpr size_t kBlock = sizeof(MachineBlock);
static_assert(kMachineSectionSize == kBlock + 24);

// After the block: the frame clock's saved fields and the VDP's DMA charge. The clock's line position and the
// Z80's place in the line are rebuilt by the frame loop.
struct Trailer {
  uint64_t frame_count;            // FrameClock::frame_count
  uint32_t line;                   // FrameClock::line
  uint32_t dma_cycles;             // VdpSide::dma_cycles
  uint32_t sprite_limit_override;  // FrameClock::sprite_limit_override
  uint32_t zero;
};
static_assert(sizeof(Trailer) == 24);
static_assert(kBlock + offsetof(Trailer, line) == 90592 && kBlock + offsetof(Trailer, dma_cycles) == 90596 &&
              kBlock + offsetof(Trailer, sprite_limit_override) == 90600 && kBlock + offsetof(Trailer, zero) == 90604);

// Staging copy for restores (too large for a fiber's frame).
MachineBlock g_stage;

// Host pointers in the block (offset, length), in address order: zero in every image.
constexpr size_t kBus = offsetof(MachineBlock, bus);
constexpr size_t kHostGaps[3][2] = {
    {offsetof(MachineBlock, vdp) + offsetof(VdpState, host_reserved), sizeof(VdpState::host_reserved)},
    {kBus + offsetof(BusBlock, reserved0), sizeof(BusBlock::reserved0)},
    {kBus + offsetof(BusBlock, z80), kZ80HostBytes}};
static_assert(kHostGaps[0][0] + kHostGaps[0][1] <= kHostGaps[1][0] &&
              kHostGaps[1][0] + kHostGaps[1][1] <= kHostGaps[2][0]);

// Clears the host pointers of a block image; the image may sit at any alignment in a byte buffer.
void zero_host_pointers(uint8_t* m) {
  for (const auto& gap : kHostGaps) std::memset(m + gap[0], 0, gap[1]);
}

Trailer trailer_now() {
  return {g_frame_clock.frame_count, g_frame_clock.line, g_vdp_side.dma_cycles, g_frame_clock.sprite_limit_override, 0};
}

inline bool flag(uint8_t v) { return v <= 1; }

bool block_valid(const MachineBlock& m) {
  const VdpState& v = m.vdp;
  for (uint16_t c : v.cram)
    if (c & ~0x0EEE) return false;
  for (uint16_t s : v.vsram)
    if (s & ~0x03FF) return false;
  if (!flag(v.pending) || v.access_code > 0x3F || v.reserved65772 != 0 || !flag(v.in_vblank) ||
      !flag(v.hblank_toggle) || !flag(v.dma_busy) || !flag(v.sprite_overflow) || !flag(v.sprite_collision) ||
      !flag(v.vint_pending) || !flag(v.fill_pending) || v.line > 261 || v.hint_counter > 0xFF)
    return false;
  const BusBlock& b = m.bus;
  if (b.z80_bank > 0x1FF || b.reserved8204 != 0 || !flag(b.z80_busreq) || !flag(b.z80_reset_released) ||
      !flag(b.z80_reset_edge) || b.fm_timer_a_low > 3 || b.fm_status > 3 || !flag(b.fm_timer_a_running) ||
      !flag(b.fm_timer_b_running) || !flag(b.sram_enabled))
    return false;
  if (b.fm_timer_b_period != 0 && b.fm_timer_b_period != (256 - uint64_t{b.fm_timer_b}) * 16128) return false;
  if (b.fm_timer_b_running && b.fm_timer_b_period == 0) return false;
  for (int p = 0; p < 2; ++p)
    if (!flag(b.pad_six_button[p]) || (b.pad_prev_th[p] != 0 && b.pad_prev_th[p] != 0x40)) return false;
  const Z80Cpu& z = b.z80;
  if (z.im > 2 || !flag(z.ei_delay) || z.int_data != 0xFF) return false;
  return true;
}

// A push stores its cycle / 3,420 as the line, so past-the-frame events leave lines above 261 in the trailer.
constexpr uint32_t kTrailerLineMax = UINT32_MAX / 3420;
// The largest single DMA charge: 65,536 words at 16 words per 488-cycle line.
constexpr uint32_t kDmaCyclesMax = 65536u * 488 / 16;

bool trailer_valid(const Trailer& t) {
  return t.frame_count <= UINT32_MAX && t.line <= kTrailerLineMax && t.dma_cycles <= kDmaCyclesMax && t.zero == 0;
}

struct SramGeometry {
  uint32_t start, end, size;
  uint8_t present, always;
};

// Copies the staged block over the machine, keeping the running cartridge's SRAM geometry; the file's host bytes
// are dropped and the Z80 handlers installed again.
void apply_stage() {
  BusBlock& b = g_machine.bus;
  SramGeometry geometry{b.sram_start, b.sram_end, b.sram_size, b.sram_present, b.sram_always};
  zero_host_pointers(reinterpret_cast<uint8_t*>(&g_stage));
  std::memcpy(&g_machine, &g_stage, kBlock);
  b.sram_start = geometry.start;
  b.sram_end = geometry.end;
  b.sram_size = geometry.size;
  b.sram_present = geometry.present;
  b.sram_always = geometry.always;
  bus_install_z80_handlers(&b);
}

}  // namespace

size_t machine_section_save(uint8_t* dst, size_t capacity) {
  if (!dst) return kMachineSectionSize;
  if (capacity < kMachineSectionSize) return 0;
  std::memcpy(dst, &g_machine, kBlock);
  zero_host_pointers(dst);
  const Trailer t = trailer_now();
  std::memcpy(dst + kBlock, &t, sizeof t);
  return kMachineSectionSize;
}

void machine_section_feed(void (*feed)(void* context, const void* bytes, size_t length), void* context) {
  static const uint8_t kZeros[64] = {};
  static_assert(kHostGaps[0][1] <= sizeof kZeros && kHostGaps[1][1] <= sizeof kZeros &&
                kHostGaps[2][1] <= sizeof kZeros);
  const auto* m = reinterpret_cast<const uint8_t*>(&g_machine);
  size_t at = 0;
  for (const auto& gap : kHostGaps) {
    feed(context, m + at, gap[0] - at);
    feed(context, kZeros, gap[1]);
    at = gap[0] + gap[1];
  }
  feed(context, m + at, kBlock - at);
  const Trailer t = trailer_now();
  feed(context, &t, sizeof t);
}

int machine_section_load(const uint8_t* src, size_t length) {
  if (!src || length != kMachineSectionSize) return 0;
  Trailer t;
  std::memcpy(&t, src + kBlock, sizeof t);
  if (!trailer_valid(t)) return 0;
  std::memcpy(&g_stage, src, kBlock);
  if (!block_valid(g_stage)) return 0;
  machine_abandon_hd_job();
  apply_stage();
  g_frame_clock.frame_count = static_cast<uint32_t>(t.frame_count);
  g_frame_clock.line = t.line;
  g_vdp_side.dma_cycles = t.dma_cycles;
  g_frame_clock.sprite_limit_override = t.sprite_limit_override ? 1 : 0;
  g_machine_hooks.vdp_loaded(&g_machine.vdp);
  return 1;
}

bool machine_state_write(std::FILE* f) {
  if (!f) return false;
  std::memcpy(&g_stage, &g_machine, kBlock);
  zero_host_pointers(reinterpret_cast<uint8_t*>(&g_stage));
  uint64_t counter = g_frame_clock.frame_count;
  return std::fwrite(&g_stage, 1, kBlock, f) == kBlock && std::fwrite(&counter, 1, 8, f) == 8;
}

int machine_state_read(std::FILE* f) {
  machine_abandon_hd_job();
  if (!f || std::fread(&g_stage, 1, kBlock, f) != kBlock) return 0;
  uint64_t counter;
  if (std::fread(&counter, 1, 8, f) != 8) return 0;
  if (!block_valid(g_stage)) return 0;
  apply_stage();
  g_frame_clock.frame_count = static_cast<uint32_t>(counter);
  g_machine_hooks.vdp_loaded(&g_machine.vdp);
  return 1;
}

void machine_block_reset(const uint8_t* rom, uint32_t rom_size) {
  machine_abandon_hd_job();
  g_machine_hooks.vdp_reset(&g_machine.vdp);
  bus_reset(&g_machine.bus, rom, rom_size);
}
