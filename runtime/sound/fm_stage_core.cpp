// Chip binding of the FM output stage: one YM2612 core, created once and never freed.
#include "sound/fm_stage_core.h"

#include <new>

#include "sound/fm/ym2612.h"

namespace {

// The board side of the played chip: timers, busy flag and interrupt are modelled by the bus.
class YmfmIface : public Ym2612Interface {};

YmfmIface g_iface;
// Aligned raw bytes for placement new: the chip lives in static storage without a heap allocation,
// and its destructor never runs.
alignas(Ym2612) unsigned char g_chip_storage[sizeof(Ym2612)];
Ym2612* g_chip;

// Builds the chip on the first call, so a write or restore may come before
// fmcore_create_and_reset.
Ym2612& chip() {
  if (!g_chip) g_chip = new (g_chip_storage) Ym2612(g_iface);
  return *g_chip;
}

// The chip's DAC ladder: negative outputs sit 3 below, the rest 4 above.
int32_t ladder(int32_t v) { return v + (v < 0 ? -3 : 4); }

}  // namespace

void fmcore_create_and_reset() { chip().reset(); }

uint32_t fmcore_prescale() { return chip().clock_prescale(); }

void fmcore_write(uint8_t port, uint8_t value) { chip().write(port, value); }

bool fmcore_write_changes_output(uint8_t port, uint8_t value) { return chip().write_changes_output(port, value); }

// Splits n into blocks of at most Ym2612::kBlock frames to fit the stack buffer; zero leaves out
// untouched.
void fmcore_generate(int32_t* out, uint32_t n) {
  Ym2612Frame buf[Ym2612::kBlock];
  while (n > 0) {
    const uint32_t c = n < Ym2612::kBlock ? n : Ym2612::kBlock;
    chip().generate(buf, c);
    for (uint32_t i = 0; i < c; ++i) {
      out[i * 2] = buf[i].left;
      out[i * 2 + 1] = buf[i].right;
    }
    out += c * 2;
    n -= c;
  }
}

void fmcore_generate_split(int32_t* full, int32_t* masked, uint32_t n, uint32_t mask) {
  Ym2612& c = chip();
  for (uint32_t i = 0; i < n; ++i) {
    // One clock per frame serves both mixes, so muting does not change how the chip runs.
    c.clock_one();
    int64_t f[2] = {0, 0}, m[2] = {0, 0};
    const bool dac = c.dac_enabled();
    // The DAC replaces FM channel 6, so mask bit 5 counts only while the DAC is off and bit 6 only
    // while it is on.
    const uint32_t channels = dac ? 5 : 6;
    for (uint32_t ch = 0; ch < channels; ++ch) {
      if (!(c.active_channels() & (1u << ch))) continue;
      const Ym2612Frame o = c.channel_output(ch);
      const int32_t l = ladder(o.left), r = ladder(o.right);
      f[0] += l;
      f[1] += r;
      const bool on = mask & (1u << ch);
      // A muted channel still adds 4, which is ladder(0), so it mixes like a silent channel rather
      // than an absent one.
      m[0] += on ? l : 4;
      m[1] += on ? r : 4;
    }
    if (dac) {
      const int32_t v = ladder(c.dac_value());
      const uint8_t pan = c.reg(0x1B6);
      const int32_t l = (pan & 0x80) ? v : 4, r = (pan & 0x40) ? v : 4;
      f[0] += l;
      f[1] += r;
      const bool on = mask & 0x40;
      m[0] += on ? l : 4;
      m[1] += on ? r : 4;
    }
    for (int s = 0; s < 2; ++s) {
      // Scales in 64 bits and truncates toward zero: a lone silent channel's 4 becomes 4 * 8192 /
      // 390 = 84.
      full[i * 2 + s] = static_cast<int32_t>(f[s] * 8192 / 390);
      masked[i * 2 + s] = static_cast<int32_t>(m[s] * 8192 / 390);
    }
  }
}

void fmcore_save(std::vector<uint8_t>& out) {
  Ym2612StateStream s;
  chip().save_restore(s);
  out.insert(out.end(), s.bytes().begin(), s.bytes().end());
}

size_t fmcore_state_size() { return Ym2612::state_size(); }

void fmcore_save_to(uint8_t* dst) { chip().save_to(dst); }

void fmcore_restore(const uint8_t* bytes, size_t length) {
  Ym2612StateStream s(bytes, length);
  chip().save_restore(s);
}
