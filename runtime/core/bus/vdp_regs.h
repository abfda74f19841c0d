// Decoded view of the VDP registers: one accessor per field, named and located as the manual names it.
// The renderer, the frame, the dumps and the command server read registers only through these.
#pragma once
#include <cstdint>

#include "core/bus/vdp_state.h"

// Kinds of the diagnostic event ring (VdpEvent::kind).
enum VdpEventKind : uint8_t {
  kVdpEventRegister = 1,     // register write
  kVdpEventAddress = 2,      // second control word: access code and address set
  kVdpEventData = 3,         // data-port write
  kVdpEventDma68k = 4,       // 68000-to-VDP DMA
  kVdpEventFillArmed = 5,    // VRAM fill armed, waiting for its data word
  kVdpEventCopy = 6,         // VRAM copy
  kVdpEventDmaDisabled = 7,  // DMA requested with reg 1 bit 4 clear
};

inline bool vdp_hint_enabled(const VdpState& v) { return v.regs[0] & 0x10; }     // reg 0 bit 4: IE1
inline bool vdp_display_enabled(const VdpState& v) { return v.regs[1] & 0x40; }  // reg 1 bit 6: DISP
inline bool vdp_vint_enabled(const VdpState& v) { return v.regs[1] & 0x20; }     // reg 1 bit 5: IE0
inline bool vdp_dma_enabled(const VdpState& v) { return v.regs[1] & 0x10; }      // reg 1 bit 4: M1
inline bool vdp_v30(const VdpState& v) { return v.regs[1] & 0x08; }              // reg 1 bit 3: M2
// hardware: 224 active lines, 240 in V30
inline uint32_t vdp_active_lines(const VdpState& v) { return vdp_v30(v) ? 240 : 224; }

// Name tables: reg 2 bits 3-5 (SA15-SA13), reg 4 bits 0-2 (SB15-SB13), reg 5 bits 0-6 (AT15-AT9).
inline uint32_t vdp_plane_a_base(const VdpState& v) { return (v.regs[2] & 0x38u) << 10; }
inline uint32_t vdp_plane_b_base(const VdpState& v) { return (v.regs[4] & 0x07u) << 13; }
inline uint32_t vdp_sprite_base(const VdpState& v) { return (v.regs[5] & 0x7Fu) << 9; }
// Window table, reg 3 bits 1-5 (WD15-WD11) as the dumps report it.
inline uint32_t vdp_window_reg_base(const VdpState& v) { return (v.regs[3] & 0x3Eu) << 10; }
inline uint8_t vdp_backdrop(const VdpState& v) { return v.regs[7] & 0x3F; }  // reg 7 bits 0-5: palette, colour
inline uint8_t vdp_hint_interval(const VdpState& v) { return v.regs[10]; }   // reg 10: lines between HBlanks
// reg 11 bit 2 (VS): V-scroll per 2-cell column; bits 0-1 (HS): whole screen, (invalid), per cell, per line.
inline bool vdp_vscroll_columns(const VdpState& v) { return v.regs[11] & 0x04; }
inline uint32_t vdp_hscroll_mode(const VdpState& v) { return v.regs[11] & 3; }
inline bool vdp_h40(const VdpState& v) { return v.regs[12] & 0x01; }  // reg 12 bit 0: RS1, 320 pixels
// Either of reg 12 bits 7 and 0 (RS0, RS1) set: the command server's "h40".
inline bool vdp_h40_requested(const VdpState& v) { return v.regs[12] & 0x81; }
inline bool vdp_shadow_highlight(const VdpState& v) { return v.regs[12] & 0x08; }  // reg 12 bit 3: STE
// reg 12 bits 1-2 (LSM1, LSM0) both set: interlace mode 2, double resolution.
inline bool vdp_interlace_double(const VdpState& v) { return (v.regs[12] & 0x06) == 0x06; }
inline uint32_t vdp_width(const VdpState& v) { return vdp_h40(v) ? 320 : 256; }
// Window table as the renderer fetches it: reg 3 bits 0-5, bit 0 (WD11) ignored in H40.
inline uint32_t vdp_window_base(const VdpState& v) {
  return ((v.regs[3] & (vdp_h40(v) ? 0x3Eu : 0x3Fu)) << 10) & 0xFFFF;
}
inline uint32_t vdp_hscroll_base(const VdpState& v) { return (v.regs[13] & 0x3Fu) << 10; }  // reg 13: HS15-HS10
inline uint8_t vdp_increment(const VdpState& v) { return v.regs[15]; }  // reg 15: address step after each access
// reg 16 bits 0-1 (HSZ) and 4-5 (VSZ): plane size codes.
inline uint32_t vdp_plane_width_code(const VdpState& v) { return v.regs[16] & 3; }
inline uint32_t vdp_plane_height_code(const VdpState& v) { return (v.regs[16] >> 4) & 3; }
// reg 17: window H position (bits 0-4, 2-cell units) and side (bit 7 RIGT); reg 18: V position (cells), DOWN.
inline uint32_t vdp_window_hsplit(const VdpState& v) { return (v.regs[17] & 0x1Fu) * 16u; }
inline bool vdp_window_right(const VdpState& v) { return v.regs[17] & 0x80; }
inline uint32_t vdp_window_vsplit(const VdpState& v) { return (v.regs[18] & 0x1Fu) * 8u; }
inline bool vdp_window_down(const VdpState& v) { return v.regs[18] & 0x80; }
// DMA: regs 19-20 length in words (0 means 65,536), regs 21-23 source, reg 23 bits 6-7 mode.
inline uint16_t vdp_dma_length_raw(const VdpState& v) { return static_cast<uint16_t>(v.regs[20] << 8 | v.regs[19]); }
inline uint32_t vdp_dma_length(const VdpState& v) {
  const uint32_t n = vdp_dma_length_raw(v);
  return n ? n : 0x10000;
}
// The source field as written (23 bits, 68000 address / 2).
inline uint32_t vdp_dma_source_raw(const VdpState& v) {
  return (v.regs[23] & 0x7Fu) << 16 | static_cast<uint32_t>(v.regs[22]) << 8 | v.regs[21];
}
inline uint32_t vdp_dma_source(const VdpState& v) { return vdp_dma_source_raw(v) << 1; }  // 68000 byte address
inline uint16_t vdp_copy_source(const VdpState& v) { return static_cast<uint16_t>(v.regs[22] << 8 | v.regs[21]); }
inline uint8_t vdp_dma_mode(const VdpState& v) { return v.regs[23] >> 6; }  // 0/1 68000, 2 fill, 3 copy
