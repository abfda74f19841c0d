// YM2612 per-sample units: LFO, phase generator, envelope generator, operators and the 8 algorithms.
#include <algorithm>
#include <type_traits>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "sound/fm/ym2612.h"
#include "sound/fm/ym2612_tables.h"

namespace {

constexpr uint8_t kEgAttack = 0, kEgDecay = 1, kEgSustain = 2, kEgRelease = 3;
constexpr uint8_t kSsgInverted = 1, kSsgHeld = 2;

// Released and out of hearing: stays silent until the next key-on (TL and AM only add attenuation).
bool released_silent(const Ym2612Operator& op) {
  return op.eg_state == kEgRelease && op.attenuation >= kYmSilentAttenuation;
}

uint32_t keycode_of(uint32_t fnum, uint32_t block) {
  const uint32_t f11 = (fnum >> 10) & 1, f10 = (fnum >> 9) & 1, f9 = (fnum >> 8) & 1, f8 = (fnum >> 7) & 1;
  const uint32_t n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
  return (block << 2) | (f11 << 1) | n3;
}

// Rate 0..63 from a register rate (0 = stopped) and the key-scaling shift.
uint32_t eg_rate(uint32_t r, uint32_t keycode, uint32_t ks) {
  if (r == 0) return 0;
  return std::min<uint32_t>(63, 2 * r + (keycode >> (3 - ks)));
}

uint32_t eg_increment(uint32_t rate, uint32_t counter) {
  if (rate == 0) return 0;
  if (rate < 48) {
    const uint32_t shift = rate < 44 ? 11 - rate / 4 : 0;
    if (counter & ((1u << shift) - 1)) return 0;
    return kYmEgPatterns[rate & 3][(counter >> shift) & 7];
  }
  if (rate >= 60) return 8;
  return static_cast<uint32_t>(kYmEgFastPatterns[rate & 3][counter & 7]) << (rate / 4 - 12);
}

uint32_t sustain_level(uint32_t sl) { return sl == 15 ? 0x3E0 : sl << 5; }

bool ssg_output_inverted(const Ym2612Operator& op) {
  return (op.ssg & 8) && (((op.ssg_invert & kSsgInverted) != 0) != ((op.ssg & 4) != 0));
}

// Register rate of the envelope's current state (release rates are 4 bits, doubled plus one).
uint32_t state_rate(const Ym2612Operator& op) {
  switch (op.eg_state) {
    case kEgAttack: return op.ar;
    case kEgDecay: return op.d1r;
    case kEgSustain: return op.d2r;
    default: return op.rr * 2u + 1;
  }
}

// One envelope clock of an operator at the global counter value.
void clock_envelope(Ym2612Operator& op, uint32_t keycode, uint32_t counter) {
  // Fully released with no SSG-EG to act on: the envelope cannot move.
  if (op.eg_state == kEgRelease && op.attenuation == 0x3FF && !((op.ssg & 8) && op.key)) return;
  int32_t att = op.attenuation;
  // hardware: SSG-EG acts once the attenuation passes the -48 dB midpoint while the key is held
  if ((op.ssg & 8) && op.key && att >= 0x200 && op.eg_state != kEgAttack && !(op.ssg_invert & kSsgHeld)) {
    if (op.ssg & 1) {
      if (op.ssg & 2) op.ssg_invert ^= kSsgInverted;
      op.ssg_invert |= kSsgHeld;
      att = ssg_output_inverted(op) ? 0x200 : 0x3FF;
    } else {
      if (op.ssg & 2) op.ssg_invert ^= kSsgInverted;
      op.eg_state = kEgAttack;
    }
  }
  if (op.ssg_invert & kSsgHeld) {
    op.attenuation = static_cast<uint16_t>(att);
    return;
  }
  const uint32_t r = state_rate(op);
  const uint32_t rate = eg_rate(r, keycode, op.ks);
  const int32_t inc = static_cast<int32_t>(eg_increment(rate, counter));
  if (op.eg_state == kEgAttack) {
    if (rate >= 62)
      att = 0;
    else if (inc)
      att += ((~att) * inc) >> 4;
    if (att <= 0) {
      att = 0;
      op.eg_state = kEgDecay;
    }
  } else {
    if (inc) {
      const bool ssg_fast = (op.ssg & 8) && op.eg_state != kEgRelease;
      att += ssg_fast ? (att < 0x200 ? inc * 4 : 0) : inc;
    }
    if (att > 0x3FF) att = 0x3FF;
    if (op.eg_state == kEgDecay && static_cast<uint32_t>(att) >= sustain_level(op.sl)) op.eg_state = kEgSustain;
  }
  op.attenuation = static_cast<uint16_t>(att);
}

// Counter bits that must all be clear for an envelope clock to change the operator: 0xFFF when none can
// (the counter is never 0), 0 when any may. A rate below 44 steps only where its low counter bits are zero.
uint32_t envelope_skip_mask(const Ym2612Operator& op, uint32_t keycode) {
  if ((op.ssg & 8) && op.key) return 0;
  if (op.eg_state == kEgRelease && op.attenuation == 0x3FF) return 0xFFF;
  const uint32_t r = state_rate(op);
  if (op.eg_state == kEgAttack && op.attenuation == 0) return 0;
  if (op.eg_state == kEgDecay && op.attenuation >= sustain_level(op.sl)) return 0;
  const uint32_t rate = eg_rate(r, keycode, op.ks);
  if (rate == 0) return 0xFFF;
  if (rate >= 44) return 0;
  return (1u << (11 - rate / 4)) - 1;
}

// Envelope, SSG-EG inversion and total level of an operator; AM adds to it per sample.
uint32_t base_attenuation(const Ym2612Operator& op) {
  uint32_t att = op.attenuation;
  if (ssg_output_inverted(op) && op.eg_state != kEgRelease) att = (0x200 - att) & 0x3FF;
  return att + (static_cast<uint32_t>(op.tl) << 3);
}

// LFO outputs at a step: the AM triangle (0..126) and the PM triangle (-7..7).
uint32_t am_wave_of(uint32_t step) { return step < 64 ? step * 2 : (127 - step) * 2; }
int32_t pm_wave_of(uint32_t step) {
  const int32_t s5 = static_cast<int32_t>(step >> 2), q = s5 & 7;
  const int32_t tri[4] = {q, 7 - q, -q, q - 7};
  return tri[s5 >> 3];
}

// Every operator at the end of its release with no SSG-EG key to wake it: the envelopes stand still and the
// output is 0 until the next key-on.
bool operator_ended(const Ym2612Operator& op) {
  return op.eg_state == kEgRelease && op.attenuation == 0x3FF && !((op.ssg & 8) && op.key);
}
bool channel_ended(const Ym2612Channel& c) {
  return operator_ended(c.ops[0]) && operator_ended(c.ops[1]) && operator_ended(c.ops[2]) && operator_ended(c.ops[3]);
}
bool channel_silent(const Ym2612Channel& c) {
  return released_silent(c.ops[0]) && released_silent(c.ops[1]) && released_silent(c.ops[2]) &&
         released_silent(c.ops[3]);
}
// A held key with SSG-EG may restart a released envelope (only a restored state has one): no bulk silence.
bool channel_wakeable(const Ym2612Channel& c) {
  bool wakeable = false;
  for (const Ym2612Operator& op : c.ops) wakeable |= (op.ssg & 8) && op.key;
  return wakeable;
}

// One envelope clock of a channel's operators at counter; skip holds each operator's envelope_skip_mask and
// skip_all their common bits. True when an operator's envelope moved (its level must be reloaded).
bool clock_channel_envelopes(Ym2612Channel& c, const std::array<uint8_t, 4>& keycodes, uint32_t* skip,
                             uint32_t& skip_all, uint32_t counter) {
  if (counter & skip_all) return false;
  bool moved = false;
  for (uint32_t s = 0; s < 4; ++s) {
    if (counter & skip[s]) continue;
    clock_envelope(c.ops[s], keycodes[s], counter);
    skip[s] = envelope_skip_mask(c.ops[s], keycodes[s]);
    moved = true;
  }
  skip_all = skip[0] & skip[1] & skip[2] & skip[3];
  return moved;
}

// The end of the samples from k up to the next envelope clock that may move an operator (envelope clocks fall
// on every third sample from eg_first).
uint32_t samples_end(uint32_t k, uint32_t n, const uint16_t* eg, uint32_t eg_first, uint32_t skip_all) {
  uint32_t end = k + 1 <= eg_first ? eg_first : k + 1 + (eg_first + 3 - (k + 1) % 3) % 3;
  while (end < n && (eg[end] & skip_all) != 0) end += 3;
  return end > n ? n : end;
}

// One operator's running values: phase, increment and level offset (4 x attenuation).
struct FmSlot {
  uint32_t ph, in;
  size_t at;
};

// One operator: the 10-bit phase plus modulation into the signed level table.
[[gnu::always_inline]] inline int32_t run_operator(const uint16_t* w, const int16_t* lv, FmSlot& op, int32_t mod) {
  const int32_t v = lv[size_t{w[((op.ph >> 10) + static_cast<uint32_t>(mod)) & 0x3FF]} + op.at];
  op.ph += op.in;
  return v;
}

// The algorithm's output once operator 1 gave o1; run(q, mod) is slot q's output. Slots: 1 = OP3, 2 = OP2,
// 3 = OP4.
template <uint8_t kAlg, class Run>
[[gnu::always_inline]] inline int32_t algorithm_sum(Run run, int32_t o1) {
  constexpr uint32_t s1 = 1, s2 = 2, s3 = 3;
  switch (kAlg) {
    case 0: return run(s3, run(s1, run(s2, o1 >> 1) >> 1) >> 1);
    case 1: {
      const int32_t o2 = run(s2, 0);
      return run(s3, run(s1, (o1 + o2) >> 1) >> 1);
    }
    case 2: {
      const int32_t o3 = run(s1, run(s2, 0) >> 1);
      return run(s3, (o1 + o3) >> 1);
    }
    case 3: {
      const int32_t o2 = run(s2, o1 >> 1);
      const int32_t o3 = run(s1, 0);
      return run(s3, (o2 + o3) >> 1);
    }
    case 4: {
      const int32_t o2 = run(s2, o1 >> 1);
      return o2 + run(s3, run(s1, 0) >> 1);
    }
    case 5: return run(s2, o1 >> 1) + run(s1, o1 >> 1) + run(s3, o1 >> 1);
    case 6: return run(s2, o1 >> 1) + run(s1, 0) + run(s3, 0);
    default: return o1 + run(s2, 0) + run(s1, 0) + run(s3, 0);
  }
}

// The 9-bit DAC input of a 14-bit channel output past its ladder offset; the mix holds the +4 of a zero already.
[[gnu::always_inline]] inline int32_t ladder_input(int32_t o) {
  const int32_t v = o >> 5;
  return v + ((v >> 31) & -7);
}

// A live channel without LFO input (no AM, no PM) run beside another: its running values between the
// envelope clocks.
struct PairLane {
  Ym2612Channel* c;
  const std::array<uint8_t, 4>* keycodes;
  FmSlot s[4];
  uint32_t skip[4], skip_all;
  bool wakeable, silent;
  int32_t f0, f1, out;
  uint32_t shift;
  int32_t fbm, pl, pr;  // feedback mask; pan masks of the sums (0 for a channel left out of the mix)
  const int16_t* lv;        // the signed level table
  const int16_t* level[4];  // lv from each operator's attenuation on

  void load_levels() {
    for (uint32_t q = 0; q < 4; ++q) {
      s[q].at = std::min(base_attenuation(c->ops[q]), kYmSilentAttenuation) << 2;
      level[q] = lv + s[q].at;
    }
  }
  void clock(uint32_t counter) {
    if (!clock_channel_envelopes(*c, *keycodes, skip, skip_all, counter)) return;
    load_levels();
    silent = !wakeable && channel_silent(*c);
  }
};

// Samples [k, end) of two lanes, kA and kB their algorithms: two operator-1 feedback chains in flight at once.
// The feedback history stays in registers; each operator's 10-bit phase of sample k is ph[q][k] (lane a's
// operators at 0-3, lane b's at 4-7), computed for the whole block beforehand. The algorithm sums go to
// sum[0][k] and sum[1][k], clamped and mixed afterwards (pair_mix).
template <uint8_t kA, uint8_t kB>
void pair_samples(PairLane& a, PairLane& b, uint32_t k, uint32_t end, int32_t (*sum)[Ym2612::kBlock],
                  const uint16_t* w, const uint16_t (*ph)[Ym2612::kBlock]) {
  int32_t af0 = a.f0, af1 = a.f1, bf0 = b.f0, bf1 = b.f1;
  const uint32_t ashift = a.shift, bshift = b.shift;
  const int32_t afbm = a.fbm, bfbm = b.fbm;
  const auto op = [w](const int16_t* level, uint32_t phase, int32_t mod) {
    // (an operator without modulation reads its phase as it is: already 10 bits)
    if (__builtin_constant_p(mod) && mod == 0) return level[w[phase]];
    return level[w[(phase + static_cast<uint32_t>(mod)) & 0x3FF]];
  };
  for (; k < end; ++k) {
    const int32_t ao1 = op(a.level[0], ph[0][k], ((af0 + af1) >> ashift) & afbm);
    const int32_t bo1 = op(b.level[0], ph[4][k], ((bf0 + bf1) >> bshift) & bfbm);
    af1 = af0;
    af0 = ao1;
    bf1 = bf0;
    bf0 = bo1;
    const auto run_a = [&](uint32_t q, int32_t mod) { return op(a.level[q], ph[q][k], mod); };
    const auto run_b = [&](uint32_t q, int32_t mod) { return op(b.level[q], ph[4 + q][k], mod); };
    sum[0][k] = algorithm_sum<kA>(run_a, ao1);
    sum[1][k] = algorithm_sum<kB>(run_b, bo1);
  }
  a.f0 = af0, a.f1 = af1;
  b.f0 = bf0, b.f1 = bf1;
}

// Samples [0, n) of both lanes' sums clamped to 14 bits and added to the mix; the last gives each lane's output.
void pair_mix(PairLane& a, PairLane& b, uint32_t n, const int32_t (*sum)[Ym2612::kBlock], int32_t* l, int32_t* r) {
  if (n == 0) return;
  const int32_t apl = a.pl, apr = a.pr, bpl = b.pl, bpr = b.pr;
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t da = ladder_input(std::clamp(sum[0][k], -8192, 8191));
    const int32_t db = ladder_input(std::clamp(sum[1][k], -8192, 8191));
    l[k] += (da & apl) + (db & bpl);
    r[k] += (da & apr) + (db & bpr);
  }
  a.out = std::clamp(sum[0][n - 1], -8192, 8191);
  b.out = std::clamp(sum[1][n - 1], -8192, 8191);
}

using PairRun = void (*)(PairLane&, PairLane&, uint32_t, uint32_t, int32_t (*)[Ym2612::kBlock], const uint16_t*,
                        const uint16_t (*)[Ym2612::kBlock]);
template <size_t... I>
constexpr std::array<PairRun, 64> pair_runs(std::index_sequence<I...>) {
  return {{&pair_samples<static_cast<uint8_t>(I / 8), static_cast<uint8_t>(I % 8)>...}};
}
constexpr std::array<PairRun, 64> kPairRuns = pair_runs(std::make_index_sequence<64>{});


}  // namespace

uint32_t Ym2612::operator_keycode(uint32_t ch, uint32_t slot) const {
  if (ch == 2 && state_.ch3_mode && slot < 3) return keycode_of(state_.ch3_fnum[slot], state_.ch3_block[slot]);
  const Ym2612Channel& c = state_.channels[ch];
  return keycode_of(c.fnum, c.block);
}

void Ym2612::key_operator(uint32_t ch, uint32_t slot, bool on) {
  Ym2612Operator& op = state_.channels[ch].ops[slot];
  if (on && !op.key) {
    op.key = 1;
    op.phase = 0;
    op.ssg_invert = 0;
    if (eg_rate(op.ar, operator_keycode(ch, slot), op.ks) >= 62) {
      op.attenuation = 0;
      op.eg_state = kEgDecay;
    } else {
      op.eg_state = kEgAttack;
    }
  } else if (!on && op.key) {
    op.key = 0;
    if (ssg_output_inverted(op)) op.attenuation = (0x200 - op.attenuation) & 0x3FF;
    op.ssg_invert = 0;
    op.eg_state = kEgRelease;
  }
}

void Ym2612::refresh_keycodes(uint32_t ch) {
  for (uint32_t slot = 0; slot < 4; ++slot) keycode_[ch][slot] = static_cast<uint8_t>(operator_keycode(ch, slot));
  keycode_stale_ &= ~(1u << ch);
}

void Ym2612::refresh_increments(uint32_t ch, int32_t pm_wave) {
  if (keycode_stale_ & (1u << ch)) refresh_keycodes(ch);
  const Ym2612Channel& c = state_.channels[ch];
  for (uint32_t slot = 0; slot < 4; ++slot) {
    const Ym2612Operator& op = c.ops[slot];
    uint32_t fnum = c.fnum, block = c.block;
    if (ch == 2 && state_.ch3_mode && slot < 3) {
      fnum = state_.ch3_fnum[slot];
      block = state_.ch3_block[slot];
    }
    if (pm_wave) {
      const int64_t delta = static_cast<int64_t>(fnum) * kYmPmDepth[c.pms] * pm_wave / (7 * 65536);
      fnum = static_cast<uint32_t>(std::clamp<int64_t>(fnum + delta, 0, 0xFFF));
    }
    // Phase generator: (fnum << block) / 2 plus detune (from the unmodulated key code), times the multiple
    // (0 = half).
    int32_t det = kYmDetune[op.dt & 3][keycode_[ch][slot]];
    if (op.dt & 4) det = -det;
    const uint32_t base = ((((fnum << block) >> 1)) + static_cast<uint32_t>(det)) & 0x1FFFF;
    phase_inc_[ch][slot] = op.mul ? base * op.mul : base >> 1;
  }
  inc_pm_[ch] = pm_wave;
  inc_stale_ &= ~(1u << ch);
}

void Ym2612::clock_lfo() {
  if (!state_.lfo_enable) return;
  if (++state_.lfo_divider >= kYmLfoDividers[state_.lfo_rate]) {
    state_.lfo_divider = 0;
    state_.lfo_step = (state_.lfo_step + 1) & 127;
  }
}

void Ym2612::run_block(uint32_t n, int32_t* left, int32_t* right, uint32_t mix) {
  // The global clocks of each sample: LFO position, and the envelope counter where an envelope clock falls
  // (0 = none; the counter skips 0).
  uint8_t lfo[kBlock];
  uint16_t eg[kBlock];
  if (state_.lfo_enable) {
    for (uint32_t i = 0; i < n; ++i) {
      clock_lfo();
      lfo[i] = state_.lfo_step;
    }
  } else {
    std::fill_n(lfo, n, state_.lfo_step);
  }
  // The envelope clock in locals (the stores to lfo may alias the state).
  // Clocks fall on every third sample from the one that brings the subdivider to 3.
  uint32_t counter = state_.eg_counter;
  std::fill_n(eg, n, uint16_t{0});
  for (uint32_t i = 2u - state_.eg_subdivider; i < n; i += 3) {
    counter = (counter + 1) & 0xFFF;
    if (counter == 0) counter = 1;
    eg[i] = static_cast<uint16_t>(counter);
  }
  state_.eg_subdivider = static_cast<uint8_t>((state_.eg_subdivider + n) % 3);
  state_.eg_counter = counter;
  // Live channels without LFO input run two at a time; the others (and an odd one) one by one. The order adds
  // the same integers.
  uint32_t waiting = 6;
  for (uint32_t ch = 0; ch < 6; ++ch) {
    if (!pairable(ch)) {
      run_channel(ch, n, lfo, eg, left, right, (mix >> ch) & 1);
    } else if (waiting == 6) {
      waiting = ch;
    } else {
      run_pair_live(waiting, ch, n, eg, left, right, mix, lfo);
      waiting = 6;
    }
  }
  if (waiting != 6) run_channel(waiting, n, lfo, eg, left, right, (mix >> waiting) & 1);
}

bool Ym2612::pairable(uint32_t ch) const {
  return !state_.lfo_enable && !(ch == 5 && state_.dac_enable) && !channel_ended(state_.channels[ch]);
}

void Ym2612::run_pair_live(uint32_t a, uint32_t b, uint32_t n, const uint16_t* eg, int32_t* left, int32_t* right,
                           uint32_t mix, const uint8_t* lfo) {
  const Ym2612Tables& t = ym2612_tables();
  PairLane lanes[2];
  const uint32_t chs[2] = {a, b};
  for (uint32_t j = 0; j < 2; ++j) {
    const uint32_t ch = chs[j], bit = 1u << ch;
    PairLane& p = lanes[j];
    Ym2612Channel& c = state_.channels[ch];
    if (keycode_stale_ & bit) refresh_keycodes(ch);
    if ((inc_stale_ & bit) || inc_pm_[ch] != 0) refresh_increments(ch, 0);
    p.c = &c;
    p.lv = t.signed_level.data();
    p.keycodes = &keycode_[ch];
    for (uint32_t q = 0; q < 4; ++q) {
      p.s[q].ph = c.ops[q].phase;
      p.s[q].in = phase_inc_[ch][q];
      p.skip[q] = envelope_skip_mask(c.ops[q], keycode_[ch][q]);
    }
    p.skip_all = p.skip[0] & p.skip[1] & p.skip[2] & p.skip[3];
    p.load_levels();
    p.wakeable = channel_wakeable(c);
    p.silent = !p.wakeable && channel_silent(c);
    p.f0 = c.op1_out[0];
    p.f1 = c.op1_out[1];
    p.out = c.output;
    p.shift = 10 - c.fb;
    p.fbm = c.fb ? -1 : 0;
    const bool mixed = (mix >> ch) & 1;
    p.pl = mixed && (c.pan & 0x80) ? -1 : 0;
    p.pr = mixed && (c.pan & 0x40) ? -1 : 0;
  }
  PairLane& x = lanes[0];
  PairLane& y = lanes[1];
  // The 10-bit phases of every sample of the block (no PM: the increments hold).
  alignas(16) uint16_t ph[8][kBlock];
  int32_t sum[2][kBlock];
  for (uint32_t q = 0; q < 8; ++q) {
    const uint32_t in = lanes[q / 4].s[q % 4].in;
    uint32_t v = lanes[q / 4].s[q % 4].ph;
    uint32_t i = 0;
#if defined(__x86_64__)
    // Eight samples a step (the array has room for the last step's extra ones).
    static_assert(kBlock % 8 == 0);
    const __m128i step = _mm_set1_epi32(static_cast<int32_t>(in * 8)), mask = _mm_set1_epi32(0x3FF);
    __m128i lo = _mm_setr_epi32(static_cast<int32_t>(v), static_cast<int32_t>(v + in), static_cast<int32_t>(v + 2 * in),
                                static_cast<int32_t>(v + 3 * in));
    __m128i hi = _mm_add_epi32(lo, _mm_set1_epi32(static_cast<int32_t>(in * 4)));
    for (; i < n; i += 8) {
      const __m128i p = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 10), mask),
                                        _mm_and_si128(_mm_srli_epi32(hi, 10), mask));
      _mm_store_si128(reinterpret_cast<__m128i*>(&ph[q][i]), p);
      lo = _mm_add_epi32(lo, step);
      hi = _mm_add_epi32(hi, step);
    }
#endif
    for (v += in * i; i < n; ++i, v += in) ph[q][i] = static_cast<uint16_t>((v >> 10) & 0x3FF);
  }
  const PairRun run = kPairRuns[state_.channels[a].alg * 8u + state_.channels[b].alg];
  const uint32_t eg_first = eg[0] ? 0 : (n > 1 && eg[1]) ? 1 : 2;
  uint32_t k = 0;
  while (k < n) {
    if (eg[k]) {
      x.clock(eg[k]);
      y.clock(eg[k]);
    }
    if (x.silent || y.silent) break;
    const uint32_t end =
        std::min(samples_end(k, n, eg, eg_first, x.skip_all), samples_end(k, n, eg, eg_first, y.skip_all));
    run(x, y, k, end, sum, t.wave.data(), ph);
    k = end;
  }
  pair_mix(x, y, k, sum, left, right);
  for (PairLane& p : lanes)
    for (FmSlot& q : p.s) q.ph += q.in * k;
  for (uint32_t j = 0; j < 2; ++j) {
    const PairLane& p = lanes[j];
    Ym2612Channel& c = *p.c;
    for (uint32_t q = 0; q < 4; ++q) c.ops[q].phase = p.s[q].ph & 0xFFFFF;
    c.op1_out[0] = static_cast<int16_t>(p.f0);
    c.op1_out[1] = static_cast<int16_t>(p.f1);
    c.output = static_cast<int16_t>(p.out);
    const int32_t v = p.out >> 5;
    outputs_[chs[j]] = {(c.pan & 0x80) ? v : 0, (c.pan & 0x40) ? v : 0};
    // A lane gone silent: each goes on alone from k, its envelope clock there taken.
    if (k < n) run_channel_live(chs[j], n, lfo, eg, left, right, (mix >> chs[j]) & 1, k);
  }
}

void Ym2612::run_channel(uint32_t ch, uint32_t n, const uint8_t* lfo, const uint16_t* eg, int32_t* left,
                         int32_t* right, bool mixed) {
  Ym2612Channel& c = state_.channels[ch];
  const uint32_t bit = 1u << ch;
  if (keycode_stale_ & bit) refresh_keycodes(ch);
  const bool pm_on = state_.lfo_enable && c.pms;
  // Every operator ended: only the phases and the feedback history move.
  if (!pm_on && channel_ended(c)) {
    if ((inc_stale_ & bit) || inc_pm_[ch] != 0) refresh_increments(ch, 0);
    for (uint32_t s = 0; s < 4; ++s) c.ops[s].phase = (c.ops[s].phase + phase_inc_[ch][s] * n) & 0xFFFFF;
    c.op1_out[1] = n >= 2 ? 0 : c.op1_out[0];
    c.op1_out[0] = 0;
    c.output = 0;
    outputs_[ch] = {0, 0};
    return;
  }
  run_channel_live(ch, n, lfo, eg, left, right, mixed);
}

void Ym2612::run_channel_live(uint32_t ch, uint32_t n, const uint8_t* lfo, const uint16_t* eg, int32_t* left,
                              int32_t* right, bool mixed, uint32_t from) {
  const Ym2612Tables& t = ym2612_tables();
  Ym2612Channel& c = state_.channels[ch];
  const uint32_t bit = 1u << ch;
  const std::array<uint8_t, 4>& keycodes = keycode_[ch];
  const bool lfo_on = state_.lfo_enable != 0;
  const bool pm_on = lfo_on && c.pms;
  const uint32_t am_shift = kYmAmShift[c.ams];
  // Channel 6 under the DAC is not heard: between the stops only its feedback history and phases must move,
  // and the last two samples of a run give the saved outputs.
  const bool unheard = ch == 5 && state_.dac_enable;
  const int32_t pan_l = (c.pan & 0x80) ? -1 : 0, pan_r = (c.pan & 0x40) ? -1 : 0;
  // Envelope clocks fall on every third sample from the first one in the run.
  const uint32_t eg_first = eg[0] ? 0 : (n > 1 && eg[1]) ? 1 : 2;

  // Phases run unmasked (only bits 10-19 are read) and are cut to 20 bits when stored.
  uint32_t phase[4], inc[4], base[4], am_mask[4], att4[4];
  // The AM input moves the attenuation per sample only with the LFO on, a depth that reaches it and an operator
  // that takes it; otherwise each operator's level is fixed between envelope moves.
  const bool am_on = lfo_on && am_shift < 8 && (c.ops[0].am | c.ops[1].am | c.ops[2].am | c.ops[3].am) != 0;
  const auto load_increments = [&] {
    for (uint32_t s = 0; s < 4; ++s) inc[s] = phase_inc_[ch][s];
  };
  const auto load_levels = [&] {
    for (uint32_t s = 0; s < 4; ++s) {
      base[s] = base_attenuation(c.ops[s]);
      att4[s] = std::min(base[s], kYmSilentAttenuation) << 2;
    }
  };
  const auto all_silent = [&] { return channel_silent(c); };
  const bool wakeable = channel_wakeable(c);
  uint32_t skip[4];
  for (uint32_t s = 0; s < 4; ++s) skip[s] = envelope_skip_mask(c.ops[s], keycodes[s]);
  // Bits of a counter value at which no operator's envelope can move: a counter with any of them set skips the
  // four tests (0xFFF: the envelopes stand still).
  uint32_t skip_all = skip[0] & skip[1] & skip[2] & skip[3];
  // True when an operator's envelope moved (its level must be reloaded). A run taken up at `from` had its
  // clock there.
  const auto clock_envelopes = [&](uint32_t k) {
    return k != from && clock_channel_envelopes(c, keycodes, skip, skip_all, eg[k]);
  };
  const int32_t pm_first = pm_on ? pm_wave_of(lfo[0]) : 0;
  if ((inc_stale_ & bit) || pm_first != inc_pm_[ch]) refresh_increments(ch, pm_first);
  for (uint32_t s = 0; s < 4; ++s) {
    phase[s] = c.ops[s].phase;
    am_mask[s] = c.ops[s].am ? ~0u : 0u;
  }
  load_increments();
  load_levels();
  int32_t fb0 = c.op1_out[0], fb1 = c.op1_out[1];
  int32_t out = c.output;
  const uint32_t fb_shift = 10 - c.fb;
  const int32_t fb_mask = c.fb ? -1 : 0;
  const uint16_t* const wave = t.wave.data();
  const int16_t* const level = t.signed_level.data();

  bool silent = !wakeable && all_silent();  // changes only where an envelope moves
  uint32_t i = from == kFromStart ? 0 : from;
  // Channel 6 under the DAC outputs nothing kept before its last two samples.
  const uint32_t heard_from = unheard ? (n > 2 ? n - 2 : 0) : 0;
  // The sample loop made once for each algorithm, with and without AM: no choice between them per sample. The
  // running values live in locals; between two envelope clocks that may move an operator the levels hold.
  const auto samples = [&](auto am, auto alg) {
    constexpr bool kAm = decltype(am)::value;
    constexpr uint8_t kAlg = decltype(alg)::value;
    using Slot = FmSlot;
    Slot s0{phase[0], inc[0], att4[0]}, s1{phase[1], inc[1], att4[1]}, s2{phase[2], inc[2], att4[2]},
        s3{phase[3], inc[3], att4[3]};
    const auto each_slot = [&](auto f) {
      f(s0, 0);
      f(s1, 1);
      f(s2, 2);
      f(s3, 3);
    };
    int32_t f0 = fb0, f1 = fb1, o = out;
    uint32_t k = i;
    const uint32_t shift = fb_shift;
    // An unmixed channel adds 0 to the caller's sums.
    const int32_t fbm = fb_mask, pl = mixed ? pan_l : 0, pr = mixed ? pan_r : 0;
    const bool pm = pm_on;
    int32_t* const l = left;
    int32_t* const r = right;
    const uint16_t* const w = wave;
    const int16_t* const lv = level;
    const auto run = [w, lv](Slot& op, int32_t mod) { return run_operator(w, lv, op, mod); };
    // Per-sample inputs of the LFO: AM levels and PM increments.
    const auto lfo_inputs = [&](uint32_t j) {
      if (kAm) {
        const uint32_t am_att = am_wave_of(lfo[j]) >> am_shift;
        each_slot([&](Slot& op, uint32_t q) {
          op.at = std::min(base[q] + (am_att & am_mask[q]), kYmSilentAttenuation) << 2;
        });
      }
      if (pm) {
        const int32_t v = pm_wave_of(lfo[j]);
        if (v != inc_pm_[ch]) {
          refresh_increments(ch, v);
          each_slot([&](Slot& op, uint32_t q) { op.in = phase_inc_[ch][q]; });
        }
      }
    };
    while (k < n) {
      if (eg[k] && clock_envelopes(k)) {
        load_levels();
        each_slot([&](Slot& op, uint32_t q) { op.at = att4[q]; });
        silent = !wakeable && all_silent();
      }
      if (silent) break;
      // The samples up to the next envelope clock that may move an operator.
      const uint32_t end = samples_end(k, n, eg, eg_first, skip_all);
      for (; k < end && k < heard_from; ++k) {
        // Only operator 1 feeds anything kept, and only through feedback.
        lfo_inputs(k);
        if (fbm) {
          const int32_t v = run(s0, (f0 + f1) >> shift);
          f1 = f0;
          f0 = v;
        } else {
          s0.ph += s0.in;
        }
        s1.ph += s1.in;
        s2.ph += s2.in;
        s3.ph += s3.in;
      }
      for (; k < end; ++k) {
        lfo_inputs(k);
        // Slots: s0 = OP1, s1 = OP3, s2 = OP2, s3 = OP4.
        const int32_t o1 = run(s0, ((f0 + f1) >> shift) & fbm);
        f1 = f0;
        f0 = o1;
        const int32_t sum = algorithm_sum<kAlg>(
            [&](uint32_t q, int32_t mod) { return run(q == 1 ? s1 : q == 2 ? s2 : s3, mod); }, o1);
        o = std::clamp(sum, -8192, 8191);
        const int32_t d = ladder_input(o);
        l[k] += d & pl;
        r[k] += d & pr;
      }
    }
    each_slot([&](Slot& op, uint32_t q) {
      phase[q] = op.ph;
      inc[q] = op.in;
    });
    fb0 = f0;
    fb1 = f1;
    out = o;
    i = k;
  };
  const auto algorithm = [&](auto am) {
    switch (c.alg) {
      case 0: samples(am, std::integral_constant<uint8_t, 0>{}); break;
      case 1: samples(am, std::integral_constant<uint8_t, 1>{}); break;
      case 2: samples(am, std::integral_constant<uint8_t, 2>{}); break;
      case 3: samples(am, std::integral_constant<uint8_t, 3>{}); break;
      case 4: samples(am, std::integral_constant<uint8_t, 4>{}); break;
      case 5: samples(am, std::integral_constant<uint8_t, 5>{}); break;
      case 6: samples(am, std::integral_constant<uint8_t, 6>{}); break;
      default: samples(am, std::integral_constant<uint8_t, 7>{}); break;
    }
  };
  if (am_on)
    algorithm(std::true_type{});
  else
    algorithm(std::false_type{});
  if (i < n) {
    // Every operator released out of hearing: it stays so until the next key-on, outputs 0, and only the
    // phases, the envelopes on their way to the end and the feedback history move.
    const uint32_t rest = n - i;
    if (pm_on) {
      // runs of one LFO step share their increments
      for (uint32_t k = i, end = i; k < n; k = end) {
        const int32_t pm = pm_wave_of(lfo[k]);
        if (pm != inc_pm_[ch]) {
          refresh_increments(ch, pm);
          load_increments();
        }
        while (end < n && lfo[end] == lfo[k]) ++end;
        for (uint32_t s = 0; s < 4; ++s) phase[s] = (phase[s] + inc[s] * (end - k)) & 0xFFFFF;
      }
    } else {
      for (uint32_t s = 0; s < 4; ++s) phase[s] = (phase[s] + inc[s] * rest) & 0xFFFFF;
    }
    if (skip_all != 0xFFF)  // (every counter value is non-zero)
      for (uint32_t k = i + 1; k < n; ++k)
        if (eg[k]) clock_envelopes(k);
    fb1 = rest >= 2 ? 0 : fb0;
    fb0 = 0;
    out = 0;
  }
  for (uint32_t s = 0; s < 4; ++s) c.ops[s].phase = phase[s] & 0xFFFFF;
  c.op1_out[0] = static_cast<int16_t>(fb0);
  c.op1_out[1] = static_cast<int16_t>(fb1);
  c.output = static_cast<int16_t>(out);
  const int32_t v = out >> 5;
  outputs_[ch] = {v & pan_l, v & pan_r};
}

void Ym2612::clock_one() {
  int32_t unused[1];
  run_block(1, unused, unused, 0);
}
