// The VDP's saved machine state and its side record (event ring, DMA charge, line palette): plain data the bus
// and the frame clock share with the video layer, which owns the ports.
#pragma once
#include <cstddef>
#include <cstdint>

struct VdpState {
  uint8_t vram[0x10000];     // video RAM, bytes in 68000 word order
  uint16_t cram[64];         // colour RAM: 4 palettes of 16, masked $0EEE (BBB GGG RRR)
  uint16_t vsram[40];        // vertical scroll RAM, masked $03FF
  uint8_t regs[24];          // registers 0-23 as written; read through vdp_regs.h
  uint8_t pending;           // 1: the first control word of a two-word command was seen
  uint8_t access_code;       // CD5-CD0: target and direction of data-port accesses, bit 5 DMA
  uint16_t access_addr;      // address of the next data-port access
  uint8_t reserved65772;     // always 0
  uint8_t in_vblank;         // status bit 3: the frame is in vertical blanking
  uint8_t hblank_toggle;     // status bit 2 as reported; flips on every status read
  uint8_t dma_busy;          // status bit 1: a DMA is running
  uint8_t sprite_overflow;   // status bit 6: a line had too many sprites
  uint8_t sprite_collision;  // status bit 5: two sprites' opaque pixels met
  uint8_t vint_pending;      // status bit 7: VBlank interrupt raised, not yet taken
  uint8_t pad65779;
  uint16_t hint_counter;  // lines left until the next HBlank interrupt (reloaded from reg 10)
  uint16_t line;          // scanline the VDP is on, 0-261
  uint8_t fill_pending;   // 1: a VRAM fill waits for its data word
  uint8_t pad65785[7];
  uint8_t host_reserved[32];  // once the DMA-read and CRAM-write callbacks; always zero
};
static_assert(sizeof(VdpState) == 65824);
#define TRELVANE_VDP_AT(field, off) static_assert(offsetof(VdpState, field) == (off), #field)
TRELVANE_VDP_AT(vram, 0);
TRELVANE_VDP_AT(cram, 65536);
TRELVANE_VDP_AT(vsram, 65664);
TRELVANE_VDP_AT(regs, 65744);
TRELVANE_VDP_AT(pending, 65768);
TRELVANE_VDP_AT(access_code, 65769);
TRELVANE_VDP_AT(access_addr, 65770);
TRELVANE_VDP_AT(reserved65772, 65772);
TRELVANE_VDP_AT(in_vblank, 65773);
TRELVANE_VDP_AT(hblank_toggle, 65774);
TRELVANE_VDP_AT(dma_busy, 65775);
TRELVANE_VDP_AT(sprite_overflow, 65776);
TRELVANE_VDP_AT(sprite_collision, 65777);
TRELVANE_VDP_AT(vint_pending, 65778);
TRELVANE_VDP_AT(pad65779, 65779);
TRELVANE_VDP_AT(hint_counter, 65780);
TRELVANE_VDP_AT(line, 65782);
TRELVANE_VDP_AT(fill_pending, 65784);
TRELVANE_VDP_AT(pad65785, 65785);
TRELVANE_VDP_AT(host_reserved, 65792);
#undef TRELVANE_VDP_AT

// One port access or DMA in the diagnostic event ring.
struct VdpEvent {
  uint32_t seq;    // sequence number; the slot holds this event while seq matches
  uint8_t kind;    // VdpEventKind
  uint8_t code;    // access code (CD5-CD0), or the register number of a register write
  uint8_t reason;  // 3: a data write that ran a VRAM fill; 1: DMA refused (disabled); else 0
  uint8_t vbl;     // in vertical blanking at the time
  uint16_t line;   // the VDP's scanline
  uint16_t addr;   // access address
  uint16_t value;  // the written word (register value for a register write)
  uint16_t inc;    // address increment (reg 15)
  uint16_t len;    // DMA length as written (regs 19-20)
  uint32_t src;    // DMA source: 68000 byte address, or the VRAM address of a copy
};
constexpr uint32_t kVdpEventRingSize = 16384;

// VDP state kept beside VdpState and outside its saved bytes.
struct VdpSide {
  VdpEvent events[kVdpEventRingSize];  // ring of the last port accesses, indexed by seq
  uint32_t seq_end;                    // sequence number of the next event
  // 68000 cycles charged by DMA, taken by the bus after every port write (saved in the machine trailer).
  uint32_t dma_cycles;
  // Derived cache, rebuilt from CRAM after a load: 0-63 normal, 64-127 shadow, 128-191 highlight,
  // 192 opaque black.
  uint32_t line_palette[256];
};
extern VdpSide g_vdp_side;
