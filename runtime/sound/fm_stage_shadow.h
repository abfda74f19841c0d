// The FM shadow: a second YM2612 fed the same writes, its own output stage, and an oracle that lets its
// samples replace the played FM once their loudness envelope has followed the played chip for long enough.
#pragma once
#include <cstdint>

struct ShadowOracle {
  float envelope[4];            // canon left, canon right, shadow left, shadow right
  float canon_blocks[1024][2];  // envelopes at the end of each 64-sample block of the window
  float shadow_blocks[1024][2];
  uint32_t block_index;
  uint32_t block_fill;
  int32_t net_bad;
  float gain;  // shadow level correction, 0.25..4
  bool calibrated;
  float cal_ratios[3];
  uint32_t cal_count;
  bool substituting;
  uint32_t capacity;  // good windows in a row needed to substitute
  uint32_t good_run;
  char degrade_text[160];
};

struct FmShadow {
  bool shadow_armed;
  bool shadow_ladder_free;
  bool shadow_ready;
  uint32_t shadow_phase;
  int32_t shadow_y1[2];
  float samples[8192 * 2];
  uint64_t shadow_count;
  uint64_t shadow_read;
  ShadowOracle oracle;
};
extern FmShadow g_fm_shadow;

void fm_shadow_init();
void fm_shadow_advance(uint32_t d);
void fm_shadow_write(uint8_t port, uint8_t value);
void fm_shadow_generate();
// Feeds the oracle with the played frames, reports a degrade, substitutes while allowed; empties the buffer.
void fm_shadow_substitute(int16_t* out, uint64_t n);

// The oracle's steps, exposed for checks: one sample, a window's measurement (false when quiet), a decision.
void fm_shadow_oracle_sample(ShadowOracle& o, float cl, float cr, float sl, float sr);
bool fm_shadow_measure(const ShadowOracle& o, double* correlation, double* level_ratio);
void fm_shadow_decide(ShadowOracle& o, float c, float r);
