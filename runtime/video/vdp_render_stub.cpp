// Stand-in line renderer: backdrop-only lines, so the frame loop and presentation run before the real one.
#include <cstring>

#include "video/vdp_frame.h"

uint32_t vdp_render_stub_line(VdpState* vdp, uint32_t, uint8_t* index_buffer) {
  const uint32_t width = (vdp->regs[12] & 0x01) ? 320 : 256;  // reg 12 RS1: H40
  const uint8_t backdrop = vdp->regs[7] & 0x3F;               // reg 7: palette line and colour
  // Display off (reg 1 bit 6) shows the backdrop too.
  std::memset(index_buffer, backdrop, width);
  return width;
}

void vdp_sprite_stub_line(VdpState*, uint32_t) {}
