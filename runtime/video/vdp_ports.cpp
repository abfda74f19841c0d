// VDP ports: control-port protocol, register writes, data-port writes and reads, status, HV counter and DMA.
#include <array>
#include <cstring>

#include "video/vdp.h"
#include "video/vdp_render.h"

namespace {

// 8-bit channel levels for the 3-bit colour values, per intensity (measured DAC output).
constexpr std::array<uint8_t, 8> kLevelNormal = {0, 49, 87, 119, 146, 174, 206, 255};
// Shadow fills the lower half of the range and highlight the upper, meeting at 130, so shadowed
// full intensity equals highlighted zero.
constexpr std::array<uint8_t, 8> kLevelShadow = {0, 27, 49, 71, 87, 103, 119, 130};
constexpr std::array<uint8_t, 8> kLevelHighlight = {130, 146, 157, 174, 190, 206, 228, 255};

// Each channel has three bits: red from bit 1, green from bit 5, blue from bit 9. 0x0E00 at normal
// level gives 0xFF0000FF.
inline uint32_t argb(const std::array<uint8_t, 8>& lv, uint16_t c) {
  uint32_t r = lv[(c >> 1) & 7], g = lv[(c >> 5) & 7], b = lv[(c >> 9) & 7];
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void event(const VdpState* v, uint8_t kind, uint8_t code, uint8_t reason, uint16_t addr, uint16_t value, uint16_t inc,
           uint16_t len, uint32_t src) {
  // The mask picks a slot only if the ring size is a power of two. seq_end keeps counting, so a
  // full ring overwrites its oldest event.
  VdpEvent& e = g_vdp_side.events[g_vdp_side.seq_end & (kVdpEventRingSize - 1)];
  e = {g_vdp_side.seq_end, kind, code, reason, v->in_vblank, v->line, addr, value, inc, len, src};
  ++g_vdp_side.seq_end;
}

// VRAM word write: an odd address stores the word byte-swapped at the even address below.
inline void vram_word_write(VdpState* v, uint16_t a, uint16_t w) {
  uint16_t base = a & 0xFFFE;
  uint8_t hi = static_cast<uint8_t>(w >> 8), lo = static_cast<uint8_t>(w);
  // Writing 0xABCD at 0x1001 leaves 0xCD at 0x1000 and 0xAB at 0x1001.
  if (a & 1) {
    v->vram[base] = lo;
    v->vram[base + 1] = hi;
  } else {
    v->vram[base] = hi;
    v->vram[base + 1] = lo;
  }
}

inline void cram_store(VdpState* v, uint16_t a, uint16_t w) {
  // Addresses past the 64 colours wrap: 0x82 selects entry 1.
  uint32_t i = (a >> 1) & 0x3F;
  uint16_t c = w & 0x0EEE;
  v->cram[i] = c;
  vdp_cram_palette_update(i, c);
}

}  // namespace

void vdp_cram_palette_update(uint32_t index, uint16_t color) {
  // Colour 5 fills entries 5, 69 and 133, matching the 64 or 128 that composition adds for shadow
  // or highlight. A larger index would spill into the next bank.
  if (index >= 64) return;
  g_vdp_side.line_palette[index] = argb(kLevelNormal, color);
  g_vdp_side.line_palette[index + 64] = argb(kLevelShadow, color);
  g_vdp_side.line_palette[index + 128] = argb(kLevelHighlight, color);
}

void vdp_palette_rebuild(const VdpState* vdp) {
  vdp_lines_sync();
  for (uint32_t i = 0; i < 64; ++i) vdp_cram_palette_update(i, vdp->cram[i]);
}

void vdp_reset(VdpState* vdp) {
  // Lines still waiting must be rendered from the old state, so this comes before the clear.
  vdp_lines_sync();
  std::memset(vdp, 0, sizeof *vdp);
  g_vdp_lines_run = 0;  // VRAM changed without an event: nothing checked before holds
  vdp->regs[15] = 2;
  g_vdp_side.dma_cycles = 0;
  vdp_palette_rebuild(vdp);  // no colours left from before the reset
  g_vdp_side.line_palette[192] = 0xFF000000u;
}

// An address command takes two words, with pending marking that the second is due. 0x4000 then
// 0x0083 gives code 0x21 and address 0xC000; bit 0x20 of that code requests DMA.
void vdp_control_write(VdpState* v, uint16_t w) {
  vdp_lines_sync();
  if (v->pending) {
    v->access_code = static_cast<uint8_t>((v->access_code & 0x03) | ((w >> 2) & 0x3C));
    v->access_addr = static_cast<uint16_t>((v->access_addr & 0x3FFF) | ((w & 3) << 14));
    v->pending = 0;
    event(v, kVdpEventAddress, v->access_code, 0, v->access_addr, w, vdp_increment(*v), 0, 0);
    vdp_dma_start(v);
    return;
  }
  // Tested only when no second word is due, since a second word may carry the same top bits.
  // 0x8F02 sets register 15 to 2.
  if ((w & 0xC000) == 0x8000) {
    uint32_t n = (w >> 8) & 0x1F;
    if (n < 24) v->regs[n] = static_cast<uint8_t>(w);
    event(v, kVdpEventRegister, static_cast<uint8_t>(n), 0, 0, w & 0xFF, 0, 0, 0);
    v->access_code = 0;
    return;
  }
  // The first word takes effect at once; the upper code and address bits stay from the previous
  // command until the second arrives.
  v->access_code = static_cast<uint8_t>((v->access_code & 0x3C) | (w >> 14));
  v->access_addr = static_cast<uint16_t>((v->access_addr & 0xC000) | (w & 0x3FFF));
  v->pending = 1;
}

void vdp_data_write(VdpState* v, uint16_t w) {
  vdp_lines_sync();
  // A data access abandons a half-finished command, so the next control word counts as a first
  // word.
  v->pending = 0;
  event(v, kVdpEventData, v->access_code, v->fill_pending ? 3 : 0, v->access_addr, w, vdp_increment(*v), 0, 0);
  // The fill writes the whole word once, then its high byte for the DMA length. With address 0,
  // increment 1, length 3 and 0xABCD, bytes 0 to 3 all end as 0xAB and the address as 4.
  if (v->fill_pending) {
    vram_word_write(v, v->access_addr, w);
    v->access_addr = static_cast<uint16_t>(v->access_addr + vdp_increment(*v));
    uint8_t hi = static_cast<uint8_t>(w >> 8);
    for (uint32_t n = vdp_dma_length(*v); n; --n) {
      v->vram[v->access_addr ^ 1] = hi;
      v->access_addr = static_cast<uint16_t>(v->access_addr + vdp_increment(*v));
    }
    v->fill_pending = 0;
    return;
  }
  switch (v->access_code & 0xF) {
    case 3: cram_store(v, v->access_addr, w); break;
    case 5:
      // Only 40 entries exist; writes beyond them are dropped, yet the address still advances.
      if (v->access_addr < 80) v->vsram[v->access_addr >> 1] = w & 0x03FF;
      break;
    default: vram_word_write(v, v->access_addr, w); break;
  }
  v->access_addr = static_cast<uint16_t>(v->access_addr + vdp_increment(*v));
}

void vdp_dma_start(VdpState* v) {
  if (!(v->access_code & 0x20)) return;
  if (!vdp_dma_enabled(*v)) {
    event(v, kVdpEventDmaDisabled, v->access_code, 1, v->access_addr, 0, vdp_increment(*v), vdp_dma_length_raw(*v),
          vdp_dma_source(*v));
    return;
  }
  const uint8_t mode = vdp_dma_mode(*v);
  if (mode < 2) {
    event(v, kVdpEventDma68k, v->access_code, 0, v->access_addr, 0, vdp_increment(*v), vdp_dma_length_raw(*v),
          vdp_dma_source(*v));
    v->dma_busy = 1;
    vdp_dma_transfer(v);
    v->dma_busy = 0;
  } else if (mode == 2) {
    event(v, kVdpEventFillArmed, v->access_code, 0, v->access_addr, 0, vdp_increment(*v), vdp_dma_length_raw(*v), 0);
    // Nothing is filled yet: the next data write supplies the value and runs the fill.
    v->fill_pending = 1;
  } else {
    uint16_t s = vdp_copy_source(*v);
    event(v, kVdpEventCopy, v->access_code, 0, v->access_addr, 0, vdp_increment(*v), vdp_dma_length_raw(*v), s);
    v->dma_busy = 1;
    for (uint32_t n = vdp_dma_length(*v); n; --n) {
      // Bytes go one at a time in ascending source order, so an overlapping copy can reread bytes
      // it has just written.
      v->vram[v->access_addr] = v->vram[s];
      s = static_cast<uint16_t>(s + 1);
      v->access_addr = static_cast<uint16_t>(v->access_addr + vdp_increment(*v));
    }
    v->dma_busy = 0;
  }
}

void vdp_dma_transfer(VdpState* v) {
  uint32_t n = vdp_dma_length(*v);
  bool h40 = vdp_h40(*v);
  bool active = !v->in_vblank && vdp_display_enabled(*v);
  // hardware: words per line during active display vs. blanking, 256/320-pixel modes
  uint32_t rate = active ? (h40 ? 18 : 16) : (h40 ? 205 : 166);
  // A line lasts 488 cycles: 100 words at 18 per line cost 2711. The rate is fixed at the start of
  // the transfer.
  g_vdp_side.dma_cycles += static_cast<uint32_t>(static_cast<uint64_t>(n) * 488 / rate);
  uint32_t s = vdp_dma_source(*v);
  uint32_t target = v->access_code & 0xF;
  for (; n; --n) {
    uint16_t w = bus_read16(s);
    if (target == 3) {
      cram_store(v, v->access_addr, w);
    } else if (target == 5) {
      if ((v->access_addr >> 1) < 40) v->vsram[v->access_addr >> 1] = w & 0x03FF;
    } else {
      vram_word_write(v, v->access_addr, w);
    }
    v->access_addr = static_cast<uint16_t>(v->access_addr + vdp_increment(*v));
    // The source wraps inside its 128 KB block: 0x01FFFE is followed by 0x000000.
    s = (s & 0xFE0000) | ((s + 2) & 0x01FFFF);
  }
}

uint16_t vdp_data_peek(const VdpState* v) {
  uint16_t a = v->access_addr;
  switch (v->access_code & 0xF) {
    case 4: return (a >> 1) < 40 ? v->vsram[a >> 1] : 0;
    case 8: return v->cram[(a >> 1) & 0x3F];
    default: {
      uint16_t b = a & 0xFFFE;
      return static_cast<uint16_t>(v->vram[b] << 8 | v->vram[b + 1]);
    }
  }
}

uint16_t vdp_data_read(VdpState* v) {
  v->pending = 0;
  uint16_t w = vdp_data_peek(v);
  v->access_addr = static_cast<uint16_t>(v->access_addr + vdp_increment(*v));
  return w;
}

uint16_t vdp_status_peek(const VdpState* v) {
  // The sprite flags of the lines waiting to be rendered (the flags only ever get set).
  if (!(v->sprite_overflow && v->sprite_collision)) vdp_lines_sync();
  return static_cast<uint16_t>(0x3600 | (v->vint_pending ? 0x80 : 0) | (v->sprite_overflow ? 0x40 : 0) |
                               (v->sprite_collision ? 0x20 : 0) | (v->in_vblank ? 0x08 : 0) |
                               (v->hblank_toggle ? 0x04 : 0) | (v->dma_busy ? 0x02 : 0));
}

uint16_t vdp_status_read(VdpState* v) {
  // Taken before the clearing below, so the caller sees the interrupt flag that this read
  // acknowledges.
  uint16_t s = vdp_status_peek(v);
  v->pending = 0;
  v->vint_pending = 0;
  // Flipping on each read lets a loop polling this bit see both values.
  v->hblank_toggle ^= 1;
  return s;
}

uint16_t vdp_hv_read(const VdpState* v) {
  return static_cast<uint16_t>(((v->line & 0xFF) << 8) | (v->hblank_toggle ? 0 : 0x80));
}
