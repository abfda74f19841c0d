// FM shadow chip, its output stage and the oracle that decides when its samples may be played.
#include "sound/fm_stage_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "sound/fm/ym2612.h"
#include "sound/fm_stage.h"

// Renders a second YM2612 into a float buffer and compares its loudness envelope with the played
// samples to decide whether its own samples overwrite them. Writes reach the chip at once while
// fm_shadow_advance turns master cycles into frames, so the two must be called in emulated order.
// fm_shadow_substitute pairs buffered frames with played ones, feeds the oracle and empties the
// buffer. Each full oracle window is measured, and unless it is too quiet the decision step
// updates the gain and the substituting flag.
FmShadow g_fm_shadow;

namespace {

// The shadow's board side: like the played chip's, it overrides nothing.
class ShadowIface : public Ym2612Interface {};

ShadowIface g_iface;
alignas(Ym2612) unsigned char g_chip_storage[sizeof(Ym2612)];
Ym2612* g_chip;
bool g_ladder_free_source;  // chosen when the chip was created

constexpr uint32_t kBlocks = 1024;
constexpr uint32_t kLagBase = 56;
// Pairs start kLagBase blocks in, so looking back up to 56 blocks stays inside the window: indices
// run from 0 to 1,023.
constexpr uint32_t kPairs = kBlocks - kLagBase;

int32_t shadow_sum_ladder_free(Ym2612& c, int side) {
  const bool dac = c.dac_enabled();
  int32_t sum = 0;
  if (dac) {
    const uint8_t pan = c.reg(0x1B6);
    if (pan & (side == 0 ? 0x80 : 0x40)) sum = c.dac_value();
  }
  const uint32_t channels = dac ? 5 : 6;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    if (!(c.active_channels() & (1u << ch))) continue;
    const Ym2612Frame o = c.channel_output(ch);
    sum += side == 0 ? o.left : o.right;
  }
  // Scales without the ladder offsets: a sum of 600 gives 600 * 128 / 6 = 12,800.
  return static_cast<int32_t>(static_cast<int64_t>(sum) * 128 / 6);
}

void ensure_ready() {
  if (!g_fm_shadow.shadow_ready) fm_shadow_init();
}

}  // namespace

void fm_shadow_init() {
  FmShadow& s = g_fm_shadow;
  if (!g_chip) {
    g_chip = new (g_chip_storage) Ym2612(g_iface);
    // Read only here, so changing shadow_ladder_free later has no effect, even after another
    // fm_shadow_init.
    g_ladder_free_source = s.shadow_ladder_free;
  }
  g_chip->reset();
  s.shadow_read = s.shadow_count = 0;
  s.shadow_phase = 0;
  s.shadow_y1[0] = s.shadow_y1[1] = 0;
  std::memset(static_cast<void*>(&s.oracle), 0, sizeof s.oracle);
  s.oracle.gain = 1.0f;
  // Must not stay zero: the back-off doubles it, and zero would never grow.
  s.oracle.capacity = 1;
  s.shadow_ready = true;
}

void fm_shadow_write(uint8_t port, uint8_t value) {
  ensure_ready();
  g_chip->write(port, value);
}

void fm_shadow_advance(uint32_t d) {
  ensure_ready();
  FmShadow& s = g_fm_shadow;
  // 64 bits keep the sum from wrapping. Phase 1,000 plus d = 1,024 gives 2,024: two frames, with 8
  // cycles carried over.
  uint64_t phase = uint64_t{s.shadow_phase} + d;
  while (phase >= kFmCyclesPerSample) {
    phase -= kFmCyclesPerSample;
    fm_shadow_generate();
  }
  s.shadow_phase = static_cast<uint32_t>(phase);
}

void fm_shadow_generate() {
  ensure_ready();
  FmShadow& s = g_fm_shadow;
  // When the buffer is full the frame is dropped before the chip is clocked.
  if (s.shadow_count >= 8192) return;
  int32_t x[2];
  if (g_ladder_free_source) {
    g_chip->clock_one();
    x[0] = shadow_sum_ladder_free(*g_chip, 0);
    x[1] = shadow_sum_ladder_free(*g_chip, 1);
  } else {
    Ym2612Frame f;
    g_chip->generate(&f, 1);
    x[0] = f.left;
    x[1] = f.right;
  }
  for (int side = 0; side < 2; ++side) {
    const int64_t g = static_cast<int64_t>(x[side]) * 195 / 256;
    // The weights add up to 65,536, so a steady level passes at unity. From rest, x = 1,024 gives
    // g = 780 and y = 701. The result is not clamped here.
    const int64_t y = (g * 58982 + static_cast<int64_t>(s.shadow_y1[side]) * 6554) / 65536;
    s.shadow_y1[side] = static_cast<int32_t>(y);
    s.samples[s.shadow_count * 2 + side] = static_cast<float>(y);
  }
  ++s.shadow_count;
}

void fm_shadow_oracle_sample(ShadowOracle& o, float cl, float cr, float sl, float sr) {
  const float in[4] = {cl, cr, sl, sr};
  for (int i = 0; i < 4; ++i) o.envelope[i] += (std::fabs(in[i]) - o.envelope[i]) * 0.0075f;
  if (++o.block_fill < 64) return;
  o.block_fill = 0;
  o.canon_blocks[o.block_index][0] = o.envelope[0];
  o.canon_blocks[o.block_index][1] = o.envelope[1];
  o.shadow_blocks[o.block_index][0] = o.envelope[2];
  o.shadow_blocks[o.block_index][1] = o.envelope[3];
  // A window is 1,024 blocks of 64 samples, 65,536 in all, and windows do not overlap. One too
  // quiet to measure leaves the oracle's runs and flags as they were.
  if (++o.block_index < kBlocks) return;
  o.block_index = 0;
  double c = 0, r = 0;
  if (fm_shadow_measure(o, &c, &r)) fm_shadow_decide(o, static_cast<float>(c), static_cast<float>(r));
}

bool fm_shadow_measure(const ShadowOracle& o, double* correlation, double* level_ratio) {
  double mean_c[2] = {0, 0}, mean_s[2] = {0, 0};
  for (uint32_t b = 0; b < kBlocks; ++b)
    for (int side = 0; side < 2; ++side) {
      mean_c[side] += o.canon_blocks[b][side];
      mean_s[side] += o.shadow_blocks[b][side];
    }
  for (int side = 0; side < 2; ++side) {
    mean_c[side] /= kBlocks;
    mean_s[side] /= kBlocks;
  }
  const double canon_level = (mean_c[0] + mean_c[1]) / 2;
  if (canon_level < 0.002) return false;
  double spread = 0;
  for (uint32_t b = 0; b < kBlocks; ++b)
    for (int side = 0; side < 2; ++side) {
      const double d = o.canon_blocks[b][side] - mean_c[side];
      spread += d * d;
    }
  spread /= kBlocks;
  double c = 0;
  // A steady level has no variation to correlate, so it counts as a full match and the level ratio
  // alone decides.
  if (spread <= 1e-10) {
    c = 1;
  } else {
    bool any = false;
    double best = 0;
    // Tries the shadow 0 to 56 blocks earlier than the played chip and keeps the best score, so a
    // constant delay of up to 3,584 samples is tolerated.
    for (uint32_t k = 0; k <= kLagBase; k += 2) {
      double sum = 0;
      int sides = 0;
      for (int side = 0; side < 2; ++side) {
        double ma = 0, mb = 0;
        for (uint32_t j = 0; j < kPairs; ++j) {
          ma += o.canon_blocks[kLagBase + j][side];
          mb += o.shadow_blocks[kLagBase + j - k][side];
        }
        ma /= kPairs;
        mb /= kPairs;
        double sab = 0, saa = 0, sbb = 0;
        for (uint32_t j = 0; j < kPairs; ++j) {
          const double a = o.canon_blocks[kLagBase + j][side] - ma;
          const double b = o.shadow_blocks[kLagBase + j - k][side] - mb;
          sab += a * b;
          saa += a * a;
          sbb += b * b;
        }
        // A side without variation is left out, which also avoids dividing by zero.
        if (saa > 1e-12 && sbb > 1e-12) {
          sum += sab / std::sqrt(saa * sbb);
          ++sides;
        }
      }
      if (sides > 0) {
        const double score = sum / sides;
        if (!any || score > best) best = score;
        any = true;
      }
    }
    c = any ? best : 0;
  }
  *correlation = c;
  *level_ratio = ((mean_s[0] + mean_s[1]) / 2) / canon_level;
  return true;
}

void fm_shadow_decide(ShadowOracle& o, float c, float r) {
  // A well-correlated window at the wrong level is used for calibration and counts as neither good
  // nor bad. At most six are used; from the third on, the latest three must agree within 10%.
  // Ratios 2.0, 2.1 and 1.9 average 2.0, so a gain of 1 becomes 0.5.
  if (!o.calibrated && c >= 0.7f && (r < 0.85f || r > 1.15f) && r >= 0.2f && r <= 5.0f && o.cal_count < 6) {
    o.cal_ratios[o.cal_count % 3] = r;
    ++o.cal_count;
    if (o.cal_count >= 3) {
      const float m = (o.cal_ratios[0] + o.cal_ratios[1] + o.cal_ratios[2]) / 3.0f;
      bool close = true;
      for (float ratio : o.cal_ratios) close = close && std::fabs(ratio / m - 1.0f) < 0.1f;
      if (close) {
        float g = o.gain / m;
        o.gain = g < 0.25f ? 0.25f : (g > 4.0f ? 4.0f : g);
        o.calibrated = true;
        o.net_bad = 0;
      }
    }
    return;
  }
  const bool good = c >= 0.5f && r >= 0.55f && r <= 1.6f;
  if (o.substituting) {
    // Good windows cancel bad ones: bad, bad, good, bad leaves net_bad at 2, and one more bad
    // window ends substitution.
    if (good) {
      if (o.net_bad > 0) --o.net_bad;
    } else if (++o.net_bad >= 3) {
      std::snprintf(o.degrade_text, sizeof o.degrade_text,
                    "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", c, r);
      o.substituting = false;
      o.good_run = 0;
      o.net_bad = 0;
      // Each degrade doubles the good windows needed to return, up to 16; fm_shadow_init sets it
      // back to 1.
      o.capacity = o.capacity * 2 > 16 ? 16 : o.capacity * 2;
    }
  } else if (good) {
    if (++o.good_run >= o.capacity) {
      o.substituting = true;
      o.net_bad = 0;
    }
  } else {
    o.good_run = 0;
  }
}

void fm_shadow_substitute(int16_t* out, uint64_t n) {
  FmShadow& s = g_fm_shadow;
  ShadowOracle& o = s.oracle;
  if (s.shadow_armed && out && n) {
    const uint64_t avail = s.shadow_count - s.shadow_read;
    const uint64_t m = n < avail ? n : avail;
    // The oracle must see the whole batch before the loop below overwrites out, since out still
    // holds the played samples it compares against.
    for (uint64_t i = 0; i < m; ++i) {
      const float* sh = s.samples + (s.shadow_read + i) * 2;
      fm_shadow_oracle_sample(o, out[i * 2] / 32768.0f, out[i * 2 + 1] / 32768.0f, sh[0] * o.gain / 32768.0f,
                              sh[1] * o.gain / 32768.0f);
    }
    if (o.degrade_text[0]) {
      std::fprintf(stderr, "[AUDIO-SHADOW] DEGRADED \xE2\x80\x94 reverting to canon FM: %s\n", o.degrade_text);
      o.degrade_text[0] = 0;
    }
    // The final state applies to the whole batch, even if it changed midway. Frames past m keep
    // the played samples.
    if (o.substituting)
      for (uint64_t i = 0; i < m; ++i)
        for (int side = 0; side < 2; ++side) {
          const float v = s.samples[(s.shadow_read + i) * 2 + side] * o.gain;
          const double t = std::trunc(static_cast<double>(v));
          out[i * 2 + side] = static_cast<int16_t>(t < -32768.0 ? -32768.0 : (t > 32767.0 ? 32767.0 : t));
        }
  }
  // Runs even when unarmed or out is null, so surplus shadow frames are discarded, not carried
  // into the next call.
  s.shadow_count = s.shadow_read = 0;
}
