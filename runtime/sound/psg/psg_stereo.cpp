// Stereo tone/noise core at the chip clock with the Game Gear panning register: one frame per 16 clocks.
#include <algorithm>
#include <cstring>
#include <new>

#include "sound/psg/psg_core.h"

namespace {

// Resets a core whose init flag is still clear, which also builds the mix tables that
// psg_stereo_run reads.
void ensure_init(PsgStereoCore* c) {
  if (!c->head.init) psg_stereo_reset(c);
}

// A period of 0 acts as 1, so the channel toggles on each frame.
int32_t period_of(uint16_t p) { return p ? p : 1; }

// Steps one frame: both sides from the mix tables, each through its own filter.
inline void step_frame(PsgStereoRegs& r, const int32_t* mix_l, const int32_t* mix_r, int32_t np, unsigned white_tap,
                       int16_t* out) {
  for (unsigned j = 0; j < 3; ++j) {
    // The counter reloads on the frame where it reaches 0, so a stored 1 expires on the next frame
    // and a period of N toggles every N frames.
    if (--r.tone_c[j] <= 0) {
      r.tone_c[j] = period_of(r.tone_p[j]);
      r.tone_o[j] ^= 1;
    }
  }
  // hardware: no divide-by-two before the shift on this model
  if (--r.noise_c <= 0) {
    r.noise_c = np;
    // With white_tap 16 the shifted term is 0, so bit 0 alone feeds back and the register merely
    // rotates. With 3, bits 0 and 3 are XORed for white noise.
    const unsigned fb = (r.lfsr ^ (static_cast<uint32_t>(r.lfsr) >> white_tap)) & 1;
    r.lfsr = static_cast<uint16_t>((r.lfsr >> 1) | (fb << 15));
    r.noise_o = r.lfsr & 1;
  }
  // Packs the four outputs into a table index: tone 0 and noise high with the others low give 1 +
  // 8 = 9.
  const unsigned bits = (r.tone_o[0] & 1) | (r.tone_o[1] & 1) << 1 | (r.tone_o[2] & 1) << 2 | (r.noise_o & 1) << 3;
  out[0] = static_cast<int16_t>(psg_lowpass(mix_l[bits], r.filt_xl, r.filt_yl));
  out[1] = static_cast<int16_t>(psg_lowpass(mix_r[bits], r.filt_xr, r.filt_yr));
}

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// gg_panning is not checked because each of its 8 bits is a separate switch, so every byte value
// is usable. The noise counter, like the tone counters, must be at least 1.
bool valid(const PsgStereoRegs& r, uint32_t leftover) {
  for (unsigned j = 0; j < 3; ++j) {
    if (r.tone_p[j] >= 1024 || !in_range(r.tone_c[j], 1, 1023) || r.tone_o[j] >= 2) return false;
  }
  for (unsigned j = 0; j < 4; ++j)
    if (r.vol[j] > 15) return false;
  if (r.noise_ctrl > 7 || !in_range(r.noise_c, 1, 1023) || r.noise_o >= 2 || r.latch > 7) return false;
  if (leftover >= kPsgStereoDivider) return false;
  return in_range(r.filt_yl, -32768, 32767) && in_range(r.filt_yr, -32768, 32767) &&
         in_range(r.filt_xl, -32764, 32764) && in_range(r.filt_xr, -32764, 32764);
}

}  // namespace

// Precomputes both sides for each of the 16 output combinations, so a frame costs two lookups. The
// tables depend on the levels and the panning, so they must be rebuilt after either changes and
// before the next run.
void psg_stereo_build_mix(PsgStereoCore* c) {
  const PsgStereoRegs& r = c->regs;
  c->audible = 0;
  for (unsigned ch = 0; ch < 4; ++ch) {
    // The high nibble of the panning routes channels to the left and the low nibble to the right.
    // A channel counts as audible if it reaches either side with a level above zero.
    const bool routed = (r.gg_panning >> (4 + ch)) & 1 || (r.gg_panning >> ch) & 1;
    if (routed && kPsgAmplitude[r.vol[ch] & 15] != 0) c->audible |= 1u << ch;
  }
  for (unsigned bits = 0; bits < 16; ++bits) {
    int32_t left = 0, right = 0;
    for (unsigned ch = 0; ch < 4; ++ch) {
      const int32_t a = kPsgAmplitude[r.vol[ch] & 15];
      const int32_t v = (bits >> ch) & 1 ? a : -a;
      // With panning 0x21, channel 1 goes left only and channel 0 right only. For bits = 1 that
      // gives left = -a of channel 1 and right = +a of channel 0. An unrouted channel adds
      // nothing, not -a.
      if ((r.gg_panning >> (4 + ch)) & 1) left += v;
      if ((r.gg_panning >> ch) & 1) right += v;
    }
    c->mix_left[bits] = left;
    c->mix_right[bits] = right;
  }
  // Set when both sides match in all 16 combinations, as they do when the two panning nibbles are
  // equal.
  c->mono = std::equal(c->mix_left, c->mix_left + 16, c->mix_right) ? 1 : 0;
  ++c->mix_builds;
}

PsgStereoCore* psg_stereo_create() {
  auto* c = new (std::nothrow) PsgStereoCore();
  if (!c) return nullptr;
  psg_stereo_reset(c);
  return c;
}

void psg_stereo_destroy(PsgStereoCore* c) { delete c; }

void psg_stereo_reset(PsgStereoCore* c) {
  psg_regs_power_on(c->regs);
  // Routes all four channels to both sides. It has to precede the build, which reads it.
  c->regs.gg_panning = 0xFF;
  psg_stereo_build_mix(c);
  c->head.init = 1;
  c->produced = c->consumed = 0;
}

void psg_stereo_write(PsgStereoCore* c, uint8_t byte) {
  ensure_init(c);
  // Rebuilds only when psg_apply_write returns true, so other writes skip the table work.
  if (psg_apply_write(c->regs, byte)) psg_stereo_build_mix(c);
}

int psg_stereo_set_panning(PsgStereoCore* c, uint8_t byte) {
  ensure_init(c);
  // Writing the value already held skips the rebuild.
  if (c->regs.gg_panning != byte) {
    c->regs.gg_panning = byte;
    psg_stereo_build_mix(c);
  }
  return 1;
}

void psg_stereo_run(PsgStereoCore* c, uint64_t input_clocks) {
  ensure_init(c);
  if (input_clocks == 0) return;
  // Clocks short of a frame carry over: 40 clocks with 10 left over make 50, which is 3 frames and
  // a new leftover of 2.
  const uint64_t t = input_clocks + c->head.leftover;
  c->head.leftover = static_cast<uint32_t>(t % kPsgStereoDivider);
  const uint64_t n = std::min<uint64_t>(t / kPsgStereoDivider, kPsgPlaneSamples - c->produced);  // rest dropped
  PsgStereoRegs r = c->regs;
  const unsigned rate = r.noise_ctrl & 3;
  // The noise period and tap are worked out once per call, as registers change only between runs.
  // Rate 3 follows the period of tone channel 2.
  const int32_t np = rate < 3 ? kPsgNoiseRate[rate] : period_of(r.tone_p[2]);
  const unsigned white_tap = (r.noise_ctrl & 4) ? 3 : 16;
  for (uint64_t i = 0; i < n; ++i) step_frame(r, c->mix_left, c->mix_right, np, white_tap, c->frames[c->produced + i]);
  c->regs = r;
  c->produced += n;
}

uint64_t psg_stereo_available(PsgStereoCore* c) {
  ensure_init(c);
  return c->produced - c->consumed;
}

// Counts are in frames of two interleaved samples, left first, so dst needs room for 2 * frames
// values. A drained queue returns to index 0, which gives the next run the full buffer.
uint64_t psg_stereo_read(PsgStereoCore* c, int16_t* dst, uint64_t frames) {
  ensure_init(c);
  if (!dst || frames == 0) return 0;
  const uint64_t n = std::min(frames, c->produced - c->consumed);
  std::memcpy(dst, c->frames[c->consumed], n * 2 * sizeof(int16_t));
  c->consumed += n;
  if (c->consumed == c->produced) c->produced = c->consumed = 0;
  return n;
}

// Saves the register image and the leftover clocks, both in the host's byte order. Queued frames
// and the mix tables are not included.
int psg_stereo_save(PsgStereoCore* c, FILE* file) {
  ensure_init(c);
  const uint32_t leftover = c->head.leftover;
  const bool ok = std::fwrite(&c->regs, sizeof c->regs, 1, file) == 1 && std::fwrite(&leftover, 4, 1, file) == 1;
  return ok ? 1 : 0;
}

int psg_stereo_load(PsgStereoCore* c, FILE* file) {
  ensure_init(c);
  PsgStereoRegs r;
  uint32_t leftover;
  if (std::fread(&r, sizeof r, 1, file) != 1 || std::fread(&leftover, 4, 1, file) != 1) return 0;
  // Both parts sit in locals until they pass, so a short or invalid file leaves the registers and
  // queue as they were.
  if (!valid(r, leftover)) return 0;
  c->regs = r;
  c->head.leftover = leftover;
  // The tables are derived data and aren't in the file, so they must be rebuilt from the loaded
  // levels and panning.
  psg_stereo_build_mix(c);
  c->produced = c->consumed = 0;
  return 1;
}

int psg_stereo_state_text(PsgStereoCore* c, char* buffer, int size) {
  ensure_init(c);
  if (!buffer || size <= 0) return 0;
  const PsgStereoRegs& r = c->regs;
  const int n = std::snprintf(buffer, static_cast<size_t>(size),
                              "tone0_period=%u\ntone1_period=%u\ntone2_period=%u\ntone0_vol=%u\ntone1_vol=%u\n"
                              "tone2_vol=%u\nnoise_vol=%u\nnoise_ctrl=%u\nlfsr=%u\ngg_panning=%u\n",
                              r.tone_p[0], r.tone_p[1], r.tone_p[2], r.vol[0], r.vol[1], r.vol[2], r.vol[3],
                              r.noise_ctrl, r.lfsr, r.gg_panning);
  // Text that doesn't fit reports 0, whereas the mono core returns the number of characters
  // stored.
  return n > 0 && n < size ? n : 0;
}

// Order must follow PsgOps. The empty entries are read_pair, serialize, deserialize and hash, so
// the device functions test them before calling. Masking and peeking are present but answer 0.
const PsgOps kPsgStereoOps = {
    []() -> void* { return psg_stereo_create(); },
    [](void* c) { psg_stereo_destroy(static_cast<PsgStereoCore*>(c)); },
    [](void* c) { psg_stereo_reset(static_cast<PsgStereoCore*>(c)); },
    [](void* c, uint8_t b) { psg_stereo_write(static_cast<PsgStereoCore*>(c), b); },
    [](void* c, uint64_t n) { psg_stereo_run(static_cast<PsgStereoCore*>(c), n); },
    [](void* c) { return psg_stereo_available(static_cast<PsgStereoCore*>(c)); },
    [](void* c, int16_t* d, uint64_t n) { return psg_stereo_read(static_cast<PsgStereoCore*>(c), d, n); },
    [](void* c, uint8_t b) { return psg_stereo_set_panning(static_cast<PsgStereoCore*>(c), b); },
    [](void* c, FILE* f) { return psg_stereo_save(static_cast<PsgStereoCore*>(c), f); },
    [](void* c, FILE* f) { return psg_stereo_load(static_cast<PsgStereoCore*>(c), f); },
    [](void*, uint32_t) { return 0; },
    [](void*, int16_t*, int16_t*, uint64_t) -> uint64_t { return 0; },
    nullptr,
    psg_core_drop_residual,
    nullptr,
    nullptr,
    nullptr,
    [](void* c, char* b, int n) { return psg_stereo_state_text(static_cast<PsgStereoCore*>(c), b, n); },
};
