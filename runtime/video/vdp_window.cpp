// Window: the part of a line where the unscrolled window table replaces plane A.
#include "video/vdp_render.h"

void vdp_window_columns(const VdpState* vdp, uint32_t vline, uint32_t width, uint32_t* begin, uint32_t* end) {
  // reg 18: bit 7 DOWN, bits 0-4 VP (8-line units); the whole line when the vertical part holds it.
  const uint32_t vsplit = vdp_window_vsplit(*vdp);
  const bool in_v = vdp_window_down(*vdp) ? vline >= vsplit : vline < vsplit;
  if (in_v) {
    *begin = 0;
    *end = width;
    return;
  }
  // reg 17: bit 7 RIGT, bits 0-4 HP (16-pixel units).
  uint32_t hsplit = vdp_window_hsplit(*vdp);
  if (hsplit > width) hsplit = width;
  if (vdp_window_right(*vdp)) {
    *begin = hsplit;
    *end = width;
  } else {
    *begin = 0;
    *end = hsplit;
  }
}
