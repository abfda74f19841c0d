// The pad protocol: 3- and 6-button pads read through TH, the count of falling TH edges that selects the
// six-button phases, and the per-tick reset of that count.
#include "core/bus/memory_map.h"

// Pad word bits (pressed = 1): Up 0, Down 1, Left 2, Right 3, B 4, C 5, A 6, Start 7, X 8, Y 9, Z 10, Mode 11.
uint8_t bus_pad_read(BusBlock* b, int p) {
  uint32_t w = b->pad_word[p];
  bool th = b->io_data[p] & 0x40;
  uint32_t n = b->pad_th_count[p];
  bool six = b->pad_six_button[p];
  if (th) {
    if (!six || n < 3) return static_cast<uint8_t>(0x40 | (~w & 0x3F));
    // hardware: third TH-high phase answers Z, Y, X, Mode in place of the directions
    uint32_t extra = ((w >> 10) & 1) | (((w >> 9) & 1) << 1) | (((w >> 8) & 1) << 2) | (((w >> 11) & 1) << 3);
    return static_cast<uint8_t>(0x40 | (~extra & 0x0F) | (~w & 0x30));
  }
  uint8_t start_a = static_cast<uint8_t>(~(w >> 2) & 0x30);
  if (!six) return static_cast<uint8_t>((~w & 0x03) | start_a);
  if (n < 3) return static_cast<uint8_t>((~w & 0x03) | start_a);
  if (n == 3) return start_a;
  return static_cast<uint8_t>(0x0F | start_a);
}

// A write to a pad's data port: a falling TH edge of a six-button pad advances its phase (up to 255).
void bus_pad_data_write(BusBlock* b, int p, uint8_t value) {
  const uint8_t th = value & 0x40;
  if (b->pad_six_button[p] && b->pad_prev_th[p] && !th && b->pad_th_count[p] != 255) ++b->pad_th_count[p];
  b->pad_prev_th[p] = th;
  b->io_data[p] = value;
}

// Start of every tick: the tick's pad words and types; the six-button phase restarts from the current TH.
void bus_pads_tick(BusBlock* b, uint16_t pad1, uint16_t pad2, bool six1, bool six2) {
  b->pad_word[0] = pad1;
  b->pad_word[1] = pad2;
  b->pad_six_button[0] = six1;
  b->pad_six_button[1] = six2;
  for (int p = 0; p < 2; ++p) {
    b->pad_th_count[p] = 0;
    b->pad_prev_th[p] = b->io_data[p] & 0x40;
  }
}
