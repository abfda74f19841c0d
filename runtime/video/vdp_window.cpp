// Window: the part of a line where the unscrolled window table replaces plane A.
#include "video/vdp_render.h"

void vdp_window_columns(const VdpState* vdp, uint32_t vline, uint32_t width, uint32_t* begin, uint32_t* end) {
  // reg 18: bit 7 DOWN, bits 0-4 VP (8-line units); the whole line when the vertical part holds it.
  const uint32_t vsplit = (vdp->regs[18] & 0x1F) * 8u;
  const bool in_v = (vdp->regs[18] & 0x80) ? vline >= vsplit : vline < vsplit;
  if (in_v) {
    *begin = 0;
    *end = width;
    return;
  }
  // reg 17: bit 7 RIGT, bits 0-4 HP (16-pixel units).
  uint32_t hsplit = (vdp->regs[17] & 0x1F) * 16u;
  if (hsplit > width) hsplit = width;
  if (vdp->regs[17] & 0x80) {
    *begin = hsplit;
    *end = width;
  } else {
    *begin = 0;
    *end = hsplit;
  }
}
