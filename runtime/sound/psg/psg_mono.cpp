// Mono tone/noise core at the master clock: one sample per 240 cycles in four planes, saved and hashed.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/base.h"
#include "sound/psg/psg_core.h"

namespace {

// Resets a core whose init flag is still clear. psg_mono_reset sets that flag, so later calls cost
// one test.
void ensure_init(PsgMonoCore* c) {
  if (!c->head.init) psg_mono_reset(c);
}

// A period of 0 counts as 1, which also keeps advance_counter from dividing by zero.
uint32_t tone_period(uint16_t p) { return p ? p : 1u; }

// Rates 0 to 2 come from the fixed table. Rate 3 borrows the period of tone channel 2, so a write
// to that tone also changes the noise pitch.
uint32_t noise_period(const PsgMonoRegs& r) {
  const unsigned rate = r.noise_ctrl & 3;
  return rate < 3 ? static_cast<uint32_t>(kPsgNoiseRate[rate]) : tone_period(r.tone_p[2]);
}

// Bits 0 and 3 are XORed and fed in at bit 15: 0x0008 becomes 0x8004. The step is linear over XOR,
// which is what lets build_lfsr_jump express many steps as one matrix.
uint16_t white_step(uint16_t v) {
  const unsigned fb = (v ^ (v >> 3)) & 1;
  return static_cast<uint16_t>((v >> 1) | (fb << 15));
}

// m[j] is the image of bit j alone. XORing the images of the set bits gives the image of the whole
// word.
uint16_t apply_matrix(const uint16_t (&m)[16], uint16_t v) {
  uint16_t out = 0;
  for (unsigned j = 0; v; ++j, v >>= 1)
    if (v & 1) out ^= m[j];
  return out;
}

// Row set i moves the register 2^i steps, for i from 0 to 12. Set 0 is a single white_step on each
// bit, and each later set is the previous one applied to itself.
void build_lfsr_jump(PsgMonoCore* c) {
  for (unsigned j = 0; j < 16; ++j) c->lfsr_jump[0][j] = white_step(static_cast<uint16_t>(1u << j));
  for (unsigned i = 1; i < 13; ++i)
    for (unsigned j = 0; j < 16; ++j) c->lfsr_jump[i][j] = apply_matrix(c->lfsr_jump[i - 1], c->lfsr_jump[i - 1][j]);
  c->lfsr_jump_built = 1;
}

// Counter advanced k samples in closed form; returns how many times it expired.
uint32_t advance_counter(int32_t& counter, uint32_t period, uint32_t k) {
  // A counter below 1 expires on the next sample, exactly as 1 does, which matches the old <= 1
  // test in render_steps.
  const uint32_t start = counter < 1 ? 1u : static_cast<uint32_t>(counter);
  if (k < start) {
    counter = static_cast<int32_t>(start - k);
    return 0;
  }
  const uint32_t d = k - start;
  // With counter 3, period 10 and k 25, expiries fall on samples 3, 13 and 23: d is 22, the
  // counter ends at 10 - 2 = 8 and the result is 2 + 1 = 3. When k equals start, d is 0 and the
  // counter holds a full period again.
  counter = static_cast<int32_t>(period - d % period);
  return d / period + 1;
}

// Muted channels are not enough: a filter that still holds a value has a tail to play out. The
// flip-flops must be 0 or 1 because the closed form in render_silent works on their parity.
bool is_silent(const PsgMonoCore* c) {
  const PsgMonoRegs& r = c->regs;
  if (r.vol[0] != 15 || r.vol[1] != 15 || r.vol[2] != 15 || r.vol[3] != 15) return false;
  if (r.filt_y != 0 || r.filt_x != 0) return false;
  return r.tone_o[0] < 2 && r.tone_o[1] < 2 && r.tone_o[2] < 2 && r.noise_ff < 2 && r.noise_o < 2;
}

// All levels off and the filter at rest: counters and noise move in closed form, the output is zero.
void render_silent(PsgMonoCore* c, uint32_t at, uint32_t k) {
  PsgMonoRegs& r = c->regs;
  // An even number of expiries cancels out, so only an odd one flips the output.
  for (unsigned j = 0; j < 3; ++j)
    if (advance_counter(r.tone_c[j], tone_period(r.tone_p[j]), k) & 1) r.tone_o[j] ^= 1;
  const uint32_t f = advance_counter(r.noise_c, noise_period(r), k);
  // The register shifts only when noise_ff goes from 0 to 1, on every second expiry. With f = 3, a
  // start at 0 shifts on expiries 1 and 3, which is (3 + 1) / 2 = 2; a start at 1 shifts once, 3 /
  // 2 = 1.
  const uint32_t shifts = r.noise_ff == 0 ? (f + 1) / 2 : f / 2;
  if (f & 1) r.noise_ff ^= 1;
  if (shifts) {
    if (r.noise_ctrl & 4) {
      r.lfsr = psg_mono_lfsr_advance(c, r.lfsr, shifts);
    } else {
      // Without the white-noise bit the feedback is just bit 0, so a shift is a plain rotation and
      // 16 of them restore the register.
      r.lfsr = std::rotr(r.lfsr, static_cast<int>(shifts % 16));
    }
    r.noise_o = r.lfsr & 1;
  }
  // Planes 2 and 3 need filling only while they are in use; otherwise peeks are served from planes
  // 0 and 1.
  const unsigned planes = c->masked_planes ? 4 : 2;
  for (unsigned p = 0; p < planes; ++p) std::memset(&c->planes[p][at], 0, k * sizeof(int16_t));
}

// Per-sample path. Masked also mixes the channels of the mask through their own filter into planes 2 and 3.
template <bool Masked>
void render_steps(PsgMonoCore* c, uint32_t at, uint32_t k) {
  // The loop works on a local copy of the registers, which is stored back once after the last
  // sample. Nothing inside the loop may rely on c->regs being current.
  PsgMonoRegs r = c->regs;
  int32_t amp[4];
  for (unsigned i = 0; i < 4; ++i) amp[i] = kPsgAmplitude[r.vol[i] & 15];
  const uint32_t tp[3] = {tone_period(r.tone_p[0]), tone_period(r.tone_p[1]), tone_period(r.tone_p[2])};
  const int32_t np = static_cast<int32_t>(noise_period(r));
  const unsigned white_tap = (r.noise_ctrl & 4) ? 3 : 16;  // bit 3 feeds back for white noise; 16 reads 0
  const uint32_t mask = c->mask;
  int32_t mfx = c->mask_filt_x, mfy = c->mask_filt_y;
  int16_t* out0 = &c->planes[0][at];
  int16_t* out1 = &c->planes[1][at];
  int16_t* out2 = &c->planes[2][at];
  int16_t* out3 = &c->planes[3][at];
  for (uint32_t i = 0; i < k; ++i) {
    int32_t part[4];
    for (unsigned j = 0; j < 3; ++j) {
      // The test uses the value before the decrement, so a counter of 1 reloads within this sample
      // and a period of N toggles the output every N samples. advance_counter must keep the same
      // timing.
      const int32_t old = r.tone_c[j]--;
      if (old <= 1) {
        r.tone_c[j] = static_cast<int32_t>(tp[j]);
        r.tone_o[j] ^= 1;
      }
      // Output is bipolar: a low channel contributes -amp, not 0.
      part[j] = r.tone_o[j] ? amp[j] : -amp[j];
    }
    const int32_t old = r.noise_c--;
    if (old <= 1) {
      r.noise_c = np;
      const uint8_t was = r.noise_ff;
      r.noise_ff ^= 1;
      // Only the 0 to 1 edge of noise_ff clocks the register, which halves the shift rate.
      // render_silent counts the same edges.
      if (!was) {
        const unsigned fb = (r.lfsr ^ (static_cast<uint32_t>(r.lfsr) >> white_tap)) & 1;
        r.lfsr = static_cast<uint16_t>((r.lfsr >> 1) | (fb << 15));
        r.noise_o = r.lfsr & 1;
      }
    }
    part[3] = r.noise_o ? amp[3] : -amp[3];
    const int32_t x = part[0] + part[1] + part[2] + part[3];
    out1[i] = static_cast<int16_t>(x);
    out0[i] = static_cast<int16_t>(psg_lowpass(x, r.filt_x, r.filt_y));
    if constexpr (Masked) {
      int32_t xm = 0;
      for (unsigned j = 0; j < 4; ++j)
        if (mask & (1u << j)) xm += part[j];
      out3[i] = static_cast<int16_t>(xm);
      out2[i] = static_cast<int16_t>(psg_lowpass(xm, mfx, mfy));
    }
  }
  c->regs = r;
  if constexpr (Masked) {
    c->mask_filt_x = mfx;
    c->mask_filt_y = mfy;
  } else if (c->masked_planes) {
    std::memcpy(out2, out0, k * sizeof(int16_t));
    std::memcpy(out3, out1, k * sizeof(int16_t));
  }
}

void render_chunk(PsgMonoCore* c, uint32_t at, uint32_t k) {
  const bool full_mask = c->mask == 15;
  // A partial mask has its own filter, which must also be at rest before zeros are the right
  // output for planes 2 and 3. With a full mask that filter's state doesn't matter.
  if ((full_mask || (c->mask_filt_x == 0 && c->mask_filt_y == 0)) && is_silent(c)) {
    render_silent(c, at, k);
  } else if (full_mask) {
    render_steps<false>(c, at, k);
  } else {
    render_steps<true>(c, at, k);
  }
}

// Copies from the oldest queued sample and clamps count to what is queued. A null destination is
// skipped without changing the returned count. The queue doesn't move until consume is called.
uint64_t copy_out(PsgMonoCore* c, const int16_t* a, const int16_t* b, int16_t* da, int16_t* db, uint64_t count) {
  const uint64_t n = std::min(count, c->produced - c->consumed);
  if (da) std::memcpy(da, a + c->consumed, n * sizeof(int16_t));
  if (db) std::memcpy(db, b + c->consumed, n * sizeof(int16_t));
  return n;
}

void consume(PsgMonoCore* c, uint64_t n) {
  c->consumed += n;
  // Space is reclaimed only when the queue is empty: the indices then return to 0 and the next run
  // has whole planes again. This is also where a mask that went back to 15 stops using planes 2
  // and 3.
  if (c->consumed == c->produced) {
    c->produced = c->consumed = 0;
    c->masked_planes = c->mask != 15;
  }
}

// Everything a restore installs besides the planes.
struct MonoStaging {
  PsgMonoRegs regs;
  uint32_t leftover;
  uint32_t mask;
  int32_t mask_filt_x;
  int32_t mask_filt_y;
};

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Checks restored state against what the renderer can hold. Counters start at 1, not 0, because an
// expiry reloads at once with a period of at least 1.
bool valid(const MonoStaging& s) {
  const PsgMonoRegs& r = s.regs;
  for (unsigned j = 0; j < 3; ++j) {
    if (r.tone_p[j] >= 1024 || !in_range(r.tone_c[j], 1, 1023) || r.tone_o[j] >= 2) return false;
  }
  for (unsigned j = 0; j < 4; ++j)
    if (r.vol[j] > 15) return false;
  if (r.noise_ctrl > 7 || !in_range(r.noise_c, 1, 1023) || r.noise_ff >= 2 || r.noise_o >= 2) return false;
  // leftover must stay below the divider, since psg_mono_run keeps only the remainder of a
  // division by it.
  if (r.latch > 7 || s.leftover >= kPsgMonoDivider || s.mask > 15) return false;
  // raw input is at most four full-scale channels: 4 x 8191
  return in_range(r.filt_y, -32768, 32767) && in_range(s.mask_filt_y, -32768, 32767) &&
         in_range(r.filt_x, -32764, 32764) && in_range(s.mask_filt_x, -32764, 32764);
}

void install(PsgMonoCore* c, const MonoStaging& s) {
  c->regs = s.regs;
  c->head.leftover = s.leftover;
  c->mask = s.mask;
  c->mask_filt_x = s.mask_filt_x;
  c->mask_filt_y = s.mask_filt_y;
  // The restored masked filter values are now the real ones, so the flag must be cleared or
  // psg_mono_set_mask would overwrite them with the full filter's. The next run that renders
  // samples sets it again if the mask is full.
  c->mask_follows = 0;
}

// The masked filter as saved: the full filter's while it stands in for it.
int32_t saved_mask_x(const PsgMonoCore* c) { return c->mask_follows ? c->regs.filt_x : c->mask_filt_x; }
int32_t saved_mask_y(const PsgMonoCore* c) { return c->mask_follows ? c->regs.filt_y : c->mask_filt_y; }

// Writes the word in little-endian order whatever the host, to match file_get32.
bool file_put32(FILE* f, uint32_t v) {
  uint8_t b[4];
  store_le32(b, v);
  return std::fwrite(b, 1, 4, f) == 4;
}
bool file_get32(FILE* f, uint32_t& v) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  v = load_le32(b);
  return true;
}

struct Fnv {
  uint64_t h = kFnv64Basis;
  void bytes(const void* p, size_t n) { h = fnv1a64(h, p, n); }
};

}  // namespace

PsgMonoCore* psg_mono_create() {
  auto* c = new (std::nothrow) PsgMonoCore();
  if (!c) return nullptr;
  // Must come before the reset, which derives masked_planes from the mask.
  c->mask = 15;
  psg_mono_reset(c);
  return c;
}

void psg_mono_destroy(PsgMonoCore* c) { delete c; }

// Discards queued samples and partial cycles but keeps the channel mask and any jump table already
// built.
void psg_mono_reset(PsgMonoCore* c) {
  psg_regs_power_on(c->regs);
  c->head.leftover = 0;
  c->produced = c->consumed = 0;
  c->masked_planes = c->mask != 15;
  c->mask_follows = 0;
  c->mask_filt_x = c->mask_filt_y = 0;
  c->head.init = 1;
}

// Changes registers only. Samples already rendered keep their sound, so time up to the write has
// to be run first.
void psg_mono_write(PsgMonoCore* c, uint8_t byte) {
  ensure_init(c);
  psg_apply_write(c->regs, byte);
}

void psg_mono_run(PsgMonoCore* c, uint64_t master_cycles) {
  ensure_init(c);
  if (master_cycles == 0) return;
  // Cycles short of a full sample carry over: 500 cycles with 100 left over make 600, which is 2
  // samples and a new leftover of 120. leftover is settled from the whole time even if the planes
  // fill up.
  const uint64_t t = master_cycles + c->head.leftover;
  c->head.leftover = static_cast<uint32_t>(t % kPsgMonoDivider);
  uint64_t n = t / kPsgMonoDivider;
  while (n > 0 && c->produced < kPsgPlaneSamples) {  // samples past full planes are dropped
    // k is capped to the free space, and dropped samples don't advance the counters or the noise
    // either.
    const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, kPsgPlaneSamples - c->produced));
    render_chunk(c, static_cast<uint32_t>(c->produced), k);
    c->produced += k;
    // After rendering with a full mask the two filters count as equal. The flag records that
    // instead of copying the state on every run; psg_mono_set_mask and the save paths resolve it
    // when the masked values are needed.
    c->mask_follows = c->mask == 15;
    n -= k;
  }
}

uint64_t psg_mono_available(PsgMonoCore* c) {
  ensure_init(c);
  return c->produced - c->consumed;
}

uint64_t psg_mono_read(PsgMonoCore* c, int16_t* dst, uint64_t count) {
  ensure_init(c);
  if (!dst || count == 0) return 0;
  const uint64_t n = copy_out(c, c->planes[0], c->planes[1], dst, nullptr, count);
  // The planes share one pair of indices, so this also drops the unfiltered and masked versions of
  // the same samples.
  consume(c, n);
  return n;
}

uint64_t psg_mono_read_pair(PsgMonoCore* c, int16_t* filtered, int16_t* unfiltered, uint64_t count) {
  ensure_init(c);
  if ((!filtered && !unfiltered) || count == 0) return 0;
  const uint64_t n = copy_out(c, c->planes[0], c->planes[1], filtered, unfiltered, count);
  consume(c, n);
  return n;
}

// Leaves the queue in place, so repeated calls return the same samples. To see a block that is
// also going to be read, peek first, as a read drops it from the masked planes too.
uint64_t psg_mono_peek(PsgMonoCore* c, int16_t* filtered, int16_t* unfiltered, uint64_t count) {
  ensure_init(c);
  const unsigned base = c->masked_planes ? 2 : 0;
  return copy_out(c, c->planes[base], c->planes[base + 1], filtered, unfiltered, count);
}

int psg_mono_set_mask(PsgMonoCore* c, uint32_t mask) {
  ensure_init(c);
  // The masked filter starts from the full filter's present state, so it carries on where the full
  // mix stood.
  if (c->mask_follows) {
    c->mask_filt_x = c->regs.filt_x;
    c->mask_filt_y = c->regs.filt_y;
  }
  c->mask_follows = 0;
  // Samples already queued were made with the full mix. Copying them to planes 2 and 3 lets a peek
  // cross the mask change without a gap, and later chunks append after them.
  if ((mask & 15) != 15 && !c->masked_planes) {
    const uint64_t n = c->produced - c->consumed;
    std::memcpy(&c->planes[2][c->consumed], &c->planes[0][c->consumed], n * sizeof(int16_t));
    std::memcpy(&c->planes[3][c->consumed], &c->planes[1][c->consumed], n * sizeof(int16_t));
    c->masked_planes = 1;
  }
  c->mask = mask & 15;
  return 1;
}

// Up to 15 steps are taken singly. Larger counts are split into powers of two, each applied
// through its table: 20 steps use sets 4 and 2, for 16 + 4. The tables are built on first need.
uint16_t psg_mono_lfsr_advance(PsgMonoCore* c, uint16_t lfsr, uint32_t steps) {
  if (steps <= 15) {
    for (uint32_t i = 0; i < steps; ++i) lfsr = white_step(lfsr);
    return lfsr;
  }
  if (!c->lfsr_jump_built) build_lfsr_jump(c);
  for (unsigned i = 0; i < 13; ++i)
    if (steps & (1u << i)) lfsr = apply_matrix(c->lfsr_jump[i], lfsr);
  for (uint32_t big = steps >> 13; big; --big) {  // beyond one plane of samples; not reached by a run
    // Set 12 covers 4096 steps, so applying it twice makes the 8192 that one unit of big stands
    // for.
    lfsr = apply_matrix(c->lfsr_jump[12], apply_matrix(c->lfsr_jump[12], lfsr));
  }
  return lfsr;
}

int psg_mono_save(PsgMonoCore* c, FILE* file) {
  ensure_init(c);
  // The registers go out as their raw memory image, so changing the layout of PsgMonoRegs changes
  // the save format. Queued samples are not written.
  bool ok = std::fwrite(&c->regs, sizeof c->regs, 1, file) == 1;
  ok = ok && file_put32(file, c->head.leftover);
  ok = ok && file_put32(file, c->mask);
  // While mask_follows is set the stored masked filter is out of date, so the helpers supply the
  // full filter's values instead.
  ok = ok && file_put32(file, static_cast<uint32_t>(saved_mask_x(c)));
  ok = ok && file_put32(file, static_cast<uint32_t>(saved_mask_y(c)));
  return ok ? 1 : 0;
}

// Everything is read into a staging copy and checked before install, so a short or invalid file
// returns 0 without replacing registers or queue. Success empties the queue.
int psg_mono_load(PsgMonoCore* c, FILE* file) {
  ensure_init(c);
  MonoStaging s;
  uint32_t x, y;
  if (std::fread(&s.regs, sizeof s.regs, 1, file) != 1) return 0;
  if (!file_get32(file, s.leftover) || s.leftover >= kPsgMonoDivider) return 0;
  if (!file_get32(file, s.mask) || s.mask > 15) return 0;
  if (!file_get32(file, x) || !file_get32(file, y)) return 0;
  s.mask_filt_x = static_cast<int32_t>(x);
  s.mask_filt_y = static_cast<int32_t>(y);
  if (!valid(s)) return 0;
  install(c, s);
  c->produced = c->consumed = 0;
  c->masked_planes = c->mask != 15;
  return 1;
}

size_t psg_mono_serialize(PsgMonoCore* c, uint8_t* dst, size_t capacity) {
  ensure_init(c);
  const uint64_t p = c->produced - c->consumed;
  // Each queued sample takes 8 bytes, 2 in each of four planes, so 100 samples add 800 to the
  // head. A null dst only asks for this size; too small a capacity returns 0 and writes nothing.
  const size_t size = kPsgMonoSectionHead + 8 * p;
  if (!dst) return size;
  if (capacity < size) return 0;
  // The register image must end by byte 48, where leftover is stored, and psg_mono_deserialize
  // uses the same offsets.
  std::memcpy(dst, &c->regs, sizeof c->regs);
  store_le32(dst + 48, c->head.leftover);
  store_le32(dst + 52, c->mask);
  store_le32(dst + 56, static_cast<uint32_t>(saved_mask_x(c)));
  store_le32(dst + 60, static_cast<uint32_t>(saved_mask_y(c)));
  store_le32(dst + 64, static_cast<uint32_t>(p));
  const unsigned masked = c->masked_planes ? 2 : 0;
  // When planes 2 and 3 are not in use, planes 0 and 1 are written a second time in their place,
  // so the section keeps one layout.
  const unsigned order[4] = {0, 1, masked, masked + 1u};
  uint8_t* out = dst + kPsgMonoSectionHead;
  for (unsigned plane : order) {
    std::memcpy(out, &c->planes[plane][c->consumed], p * sizeof(int16_t));
    out += p * sizeof(int16_t);
  }
  return size;
}

int psg_mono_deserialize(PsgMonoCore* c, const uint8_t* src, size_t length) {
  ensure_init(c);
  if (!src || length < kPsgMonoSectionHead) return 0;
  MonoStaging s;
  std::memcpy(&s.regs, src, sizeof s.regs);
  s.leftover = load_le32(src + 48);
  s.mask = load_le32(src + 52);
  s.mask_filt_x = static_cast<int32_t>(load_le32(src + 56));
  s.mask_filt_y = static_cast<int32_t>(load_le32(src + 60));
  const uint32_t p = load_le32(src + 64);
  // The count is bounded before it is used for the length check and the copies into the planes.
  // The length must then match exactly.
  if (s.mask > 15 || p > kPsgPlaneSamples) return 0;
  if (length != kPsgMonoSectionHead + 8 * static_cast<size_t>(p)) return 0;
  if (!valid(s)) return 0;
  install(c, s);
  const uint8_t* in = src + kPsgMonoSectionHead;
  for (unsigned plane = 0; plane < 4; ++plane) {
    std::memcpy(c->planes[plane], in, p * sizeof(int16_t));
    in += p * sizeof(int16_t);
  }
  c->consumed = 0;
  c->produced = p;
  // Restored samples in planes 2 and 3 may differ from planes 0 and 1, so they have to stay in use
  // until drained, even with a full mask.
  c->masked_planes = (p != 0 || c->mask != 15) ? 1 : 0;
  return 1;
}

// Fields are fed one by one, so padding in the struct can't affect the result. The mask, its
// filter and the queued samples are left out: cores that differ only in those hash alike. Changing
// the order changes the hash.
uint64_t psg_mono_hash(PsgMonoCore* c) {
  ensure_init(c);
  const PsgMonoRegs& r = c->regs;
  Fnv f;
  f.bytes(r.tone_p, sizeof r.tone_p);
  f.bytes(r.tone_c, sizeof r.tone_c);
  f.bytes(r.tone_o, sizeof r.tone_o);
  f.bytes(r.vol, sizeof r.vol);
  f.bytes(&r.noise_ctrl, 1);
  f.bytes(&r.noise_c, 4);
  f.bytes(&r.lfsr, 2);
  f.bytes(&r.noise_ff, 1);
  f.bytes(&r.noise_o, 1);
  f.bytes(&r.latch, 1);
  f.bytes(&r.filt_y, 4);
  f.bytes(&r.filt_x, 4);
  f.bytes(&c->head.leftover, 4);
  return f.h;
}

int psg_mono_state_text(PsgMonoCore* c, char* buffer, int size) {
  ensure_init(c);
  if (!buffer || size <= 0) return 0;
  const PsgMonoRegs& r = c->regs;
  const int n =
      std::snprintf(buffer, static_cast<size_t>(size),
                    "tone_p %u %u %u tone_c %d %d %d tone_o %u %u %u vol %u %u %u %u noise_ctrl %u noise_c %d "
                    "lfsr %u noise_ff %u noise_o %u latch %u leftover %u",
                    r.tone_p[0], r.tone_p[1], r.tone_p[2], r.tone_c[0], r.tone_c[1], r.tone_c[2], r.tone_o[0],
                    r.tone_o[1], r.tone_o[2], r.vol[0], r.vol[1], r.vol[2], r.vol[3], r.noise_ctrl, r.noise_c, r.lfsr,
                    r.noise_ff, r.noise_o, r.latch, c->head.leftover);
  // A cut text reports the characters actually stored, never more than the buffer holds.
  if (n < 0) return 0;
  return n < size ? n : size - 1;
}

// Serves both tables, so PsgCoreHead has to sit at the start of each core type. Only the partial
// cycles go; queued samples stay.
void psg_core_drop_residual(void* core) { static_cast<PsgCoreHead*>(core)->leftover = 0; }

// Entries are matched to PsgOps by position, so the order must follow the struct. The lambdas
// capture nothing and only restore the core's type. Panning has no meaning for this core and
// answers 0.
const PsgOps kPsgMonoOps = {
    []() -> void* { return psg_mono_create(); },
    [](void* c) { psg_mono_destroy(static_cast<PsgMonoCore*>(c)); },
    [](void* c) { psg_mono_reset(static_cast<PsgMonoCore*>(c)); },
    [](void* c, uint8_t b) { psg_mono_write(static_cast<PsgMonoCore*>(c), b); },
    [](void* c, uint64_t n) { psg_mono_run(static_cast<PsgMonoCore*>(c), n); },
    [](void* c) { return psg_mono_available(static_cast<PsgMonoCore*>(c)); },
    [](void* c, int16_t* d, uint64_t n) { return psg_mono_read(static_cast<PsgMonoCore*>(c), d, n); },
    [](void*, uint8_t) { return 0; },
    [](void* c, FILE* f) { return psg_mono_save(static_cast<PsgMonoCore*>(c), f); },
    [](void* c, FILE* f) { return psg_mono_load(static_cast<PsgMonoCore*>(c), f); },
    [](void* c, uint32_t m) { return psg_mono_set_mask(static_cast<PsgMonoCore*>(c), m); },
    [](void* c, int16_t* a, int16_t* b, uint64_t n) { return psg_mono_peek(static_cast<PsgMonoCore*>(c), a, b, n); },
    [](void* c, int16_t* a, int16_t* b, uint64_t n) {
      return psg_mono_read_pair(static_cast<PsgMonoCore*>(c), a, b, n);
    },
    psg_core_drop_residual,
    [](void* c, uint8_t* d, size_t n) { return psg_mono_serialize(static_cast<PsgMonoCore*>(c), d, n); },
    [](void* c, const uint8_t* s, size_t n) { return psg_mono_deserialize(static_cast<PsgMonoCore*>(c), s, n); },
    [](void* c) { return psg_mono_hash(static_cast<PsgMonoCore*>(c)); },
    [](void* c, char* b, int n) { return psg_mono_state_text(static_cast<PsgMonoCore*>(c), b, n); },
};
