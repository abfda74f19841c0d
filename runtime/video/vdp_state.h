// The VDP's machine state and the operations of its ports.
#pragma once
#include <cstddef>
#include <cstdint>

using VdpDmaReadFn = uint16_t (*)(void* user, uint32_t address);
using VdpCramWriteFn = void (*)(void* user, uint32_t index, uint16_t color);

struct VdpState {
  uint8_t vram[0x10000];     // 0: 68000 word order
  uint16_t cram[64];         // 65536: masked $0EEE
  uint16_t vsram[40];        // 65664: masked $03FF
  uint8_t regs[24];          // 65744
  uint8_t pending;           // 65768: first control word seen
  uint8_t access_code;       // 65769: CD5-CD0
  uint16_t access_addr;      // 65770
  uint8_t reserved65772;     // 65772: always 0
  uint8_t in_vblank;         // 65773
  uint8_t hblank_toggle;     // 65774: flips on every status read
  uint8_t dma_busy;          // 65775
  uint8_t sprite_overflow;   // 65776
  uint8_t sprite_collision;  // 65777
  uint8_t vint_pending;      // 65778
  uint8_t pad65779;
  uint16_t hint_counter;     // 65780
  uint16_t line;             // 65782
  uint8_t fill_pending;      // 65784
  uint8_t pad65785[7];
  VdpDmaReadFn dma_read;     // 65792: host pointers, saved as zero
  void* dma_read_user;       // 65800
  VdpCramWriteFn cram_write; // 65808
  void* cram_write_user;     // 65816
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
TRELVANE_VDP_AT(dma_read, 65792);
TRELVANE_VDP_AT(dma_read_user, 65800);
TRELVANE_VDP_AT(cram_write, 65808);
TRELVANE_VDP_AT(cram_write_user, 65816);
#undef TRELVANE_VDP_AT
constexpr size_t kVdpHostBytes = 32;  // the last 32 bytes: callbacks and their user values

struct VdpEvent {
  uint32_t seq;
  uint8_t kind;    // 1 register, 2 address set, 3 data, 4 68000 DMA, 5 fill armed, 6 VRAM copy, 7 DMA disabled
  uint8_t code;
  uint8_t reason;
  uint8_t vbl;
  uint16_t line;
  uint16_t addr;
  uint16_t value;
  uint16_t inc;
  uint16_t len;
  uint32_t src;
};
constexpr uint32_t kVdpEventRingSize = 16384;
extern VdpEvent vdp_event_ring[kVdpEventRingSize];
extern uint32_t vdp_seq_end;

// 68000 cycles charged by DMA, taken by the bus after every port write.
extern uint32_t vdp_dma_cycles;
// 0-63 normal, 64-127 shadow, 128-191 highlight, 192 opaque black.
extern uint32_t line_palette[256];

void vdp_control_write(VdpState* vdp, uint16_t word);
void vdp_data_write(VdpState* vdp, uint16_t word);
void vdp_dma_start(VdpState* vdp);
void vdp_dma_transfer(VdpState* vdp);
void vdp_cram_palette_update(void* user, uint32_t index, uint16_t color);

// Port reads: the peek forms have no side effects.
uint16_t vdp_data_read(VdpState* vdp);
uint16_t vdp_data_peek(const VdpState* vdp);
uint16_t vdp_status_read(VdpState* vdp);
uint16_t vdp_status_peek(const VdpState* vdp);
uint16_t vdp_hv_read(const VdpState* vdp);

// Rebuilds line_palette 0-191 from CRAM (after a load).
void vdp_palette_rebuild(const VdpState* vdp);
// Machine reset of the block: zero, register 15 = 2, callbacks installed, entry 192 black.
void vdp_reset(VdpState* vdp, VdpDmaReadFn dma_read);
