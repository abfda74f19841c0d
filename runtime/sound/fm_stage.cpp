// The played YM2612: gain, one-pole low-pass and output rings around the chip core; save forms and hash.
#include "sound/fm_stage.h"

#include <cstring>
#include <vector>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "base/base.h"
#include "sound/fm_stage_core.h"

// Turns elapsed cycles into filtered stereo frames. fm_advance converts cycles to whole samples,
// fm_generate pulls them from the chip core through the gain and low-pass into linear buffers, and
// fm_take hands them out oldest first. All of this works on the global g_fm_stage, which keeps one
// filter and pair of planes for the full mix and another for the mix under channel_mask. Both save
// forms store chip bytes and a fixed tail; the section form adds the pending frames.
FmStage g_fm_stage{false, 0, {0, 0}, {0, 0}, 0, 0, 127, {0, 0}, {0, 0}, false, false, {}, {}, {}, {}};

namespace {

constexpr uint32_t kChunk = 256;

int16_t sat16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

void ensure_ready() {
  if (!g_fm_stage.fm_ready) fm_init();
}

// Little-endian byte helpers for the save forms.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  uint8_t b[4];
  store_le32(b, x);
  v.insert(v.end(), b, b + 4);
}

// The block that follows the chip bytes in both save forms: phase, filter states, mask, masked filter.
void put_tail(std::vector<uint8_t>& v) {
  const FmStage& s = g_fm_stage;
  put32(v, s.fm_phase);
  put32(v, static_cast<uint32_t>(s.fm_x1[0]));
  put32(v, static_cast<uint32_t>(s.fm_x1[1]));
  put32(v, static_cast<uint32_t>(s.fm_y1[0]));
  put32(v, static_cast<uint32_t>(s.fm_y1[1]));
  put32(v, s.channel_mask);
  // With the full mask, fm_generate advances only the full filter and sets mask_synced, so that
  // filter's state stands in for the stale masked one.
  const int32_t* mx = s.mask_synced ? s.fm_x1 : s.mask_x1;
  const int32_t* my = s.mask_synced ? s.fm_y1 : s.mask_y1;
  put32(v, static_cast<uint32_t>(mx[0]));
  put32(v, static_cast<uint32_t>(mx[1]));
  put32(v, static_cast<uint32_t>(my[0]));
  put32(v, static_cast<uint32_t>(my[1]));
}
// Ten 32-bit words as put_tail writes them; a field added there must also change this, get_tail's
// offsets and the 48 and 44 in the section form.
constexpr size_t kTailBytes = 40;

struct Tail {
  uint32_t phase;
  int32_t x1[2], y1[2];
  uint32_t mask;
  int32_t mx1[2], my1[2];
};
Tail get_tail(const uint8_t* p) {
  Tail t{};
  t.phase = load_le32(p);
  for (int i = 0; i < 2; ++i) {
    t.x1[i] = static_cast<int32_t>(load_le32(p + 4 + 4 * i));
    t.y1[i] = static_cast<int32_t>(load_le32(p + 12 + 4 * i));
    t.mx1[i] = static_cast<int32_t>(load_le32(p + 24 + 4 * i));
    t.my1[i] = static_cast<int32_t>(load_le32(p + 32 + 4 * i));
  }
  t.mask = load_le32(p + 20);
  return t;
}
// Checks nothing, so callers validate the mask first. The ring counts and both mask flags are left
// to them as well.
void apply_tail(const Tail& t) {
  FmStage& s = g_fm_stage;
  s.fm_phase = t.phase;
  std::memcpy(s.fm_x1, t.x1, sizeof t.x1);
  std::memcpy(s.fm_y1, t.y1, sizeof t.y1);
  s.channel_mask = t.mask;
  std::memcpy(s.mask_x1, t.mx1, sizeof t.mx1);
  std::memcpy(s.mask_y1, t.my1, sizeof t.my1);
}

// Gain and filter of one stereo frame into the given rings at index i.
void filter_frame(const int32_t* in, int32_t* x1, int32_t* y1, int16_t* out, int16_t* raw, uint64_t i) {
  for (int ch = 0; ch < 2; ++ch) out[i * 2 + ch] = fm_filter_step(in[ch], &x1[ch], &y1[ch], &raw[i * 2 + ch]);
}

// Inputs whose gain stays inside 16 bits, and filter states inside 16 bits: then no step saturates and every
// sum fits 32 bits (|x1 + g| x 9,484 + |y1| x 46,568 <= 2^31).
constexpr int32_t kFilterQuietInput = 43000;
// At the limits the sum is 65,520 x 9,484 + 32,768 x 46,568 = 2,147,331,904, just under 2^31, and
// dividing by 65,536 gives 32,765, so nothing overflows or clamps.
bool filter_state_quiet(int32_t x1, int32_t y1) {
  return x1 >= -32767 && x1 <= 32767 && y1 >= -32768 && y1 <= 32767;
}

// The gains (as raw) and the input halves a of the filter sums of n frames (at most kChunk) from x1 on; false when
// an input is past the quiet range (then raw and a hold nothing usable).
bool filter_inputs(const int32_t* in, uint32_t n, const int32_t* x1, int32_t* a, int16_t* raw) {
  const uint32_t m = n * 2;
  uint32_t i = 0;
  bool quiet = true;
#if defined(__x86_64__)
  // Four values (two frames) a step; the 32-bit products from SSE2's two 32 x 32 -> 64 multiplies.
  const auto mullo = [](__m128i x, __m128i k) {
    // The low 32 bits of unsigned and signed products agree, so negative samples work; the
    // multiply reads only lanes 0 and 2, hence the shifts.
    const __m128i even = _mm_mul_epu32(x, k), odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), _mm_srli_epi64(k, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  };
  const __m128i k195 = _mm_set1_epi32(195), k9484 = _mm_set1_epi32(9484), k255 = _mm_set1_epi32(255);
  const __m128i hi = _mm_set1_epi32(kFilterQuietInput), lo = _mm_set1_epi32(-kFilterQuietInput);
  __m128i prev = _mm_set_epi32(x1[1], x1[0], 0, 0), loud = _mm_setzero_si128();
  for (; i + 4 <= m; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    loud = _mm_or_si128(loud, _mm_or_si128(_mm_cmpgt_epi32(x, hi), _mm_cmplt_epi32(x, lo)));
    const __m128i t = mullo(x, k195);
    // Adding 255 to negative products makes the shift round toward zero like the scalar / 256:
    // -195 gives 60 >> 8 = 0, where a bare shift would give -1.
    const __m128i g = _mm_srai_epi32(_mm_add_epi32(t, _mm_and_si128(_mm_srai_epi32(t, 31), k255)), 8);
    // the previous frame's gains: the last frame of the step before, then this step's first
    const __m128i gp = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(prev), _mm_castsi128_pd(g), 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), mullo(_mm_add_epi32(g, gp), k9484));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(raw + i), _mm_packs_epi32(g, g));
    prev = g;
  }
  quiet = _mm_movemask_epi8(loud) == 0;
#endif
  // Takes an odd last frame after the vector steps, or the whole run on other platforms. raw[i -
  // 2] is the same side one frame earlier.
  for (; i < m; ++i) {
    quiet = quiet && in[i] >= -kFilterQuietInput && in[i] <= kFilterQuietInput;
    if (!quiet) return false;
    const int32_t g = in[i] * 195 / 256;
    raw[i] = static_cast<int16_t>(g);
    a[i] = ((i >= 2 ? raw[i - 2] : x1[i]) + g) * 9484;
  }
  return quiet;
}

// Up to kChunk frames when every input is quiet: the gains and the input halves of the filter sums first, then
// only the feedback through y1 one frame after the other (both sides at once). False (state unchanged) otherwise.
bool filter_quiet(const int32_t* in, uint32_t n, int32_t* x1, int32_t* y1, int16_t* out, int16_t* raw) {
  int32_t a[kChunk * 2];
  if (!filter_inputs(in, n, x1, a, raw)) return false;
  int32_t yl = y1[0], yr = y1[1];
  for (uint32_t i = 0; i < n; ++i) {
    yl = (a[i * 2] + yl * 46568) / 65536;
    yr = (a[i * 2 + 1] + yr * 46568) / 65536;
    out[i * 2] = static_cast<int16_t>(yl);
    out[i * 2 + 1] = static_cast<int16_t>(yr);
  }
  // Reads the last frame, so n must be at least 1; fm_filter_run calls only with frames left.
  x1[0] = raw[n * 2 - 2], x1[1] = raw[n * 2 - 1];
  y1[0] = yl, y1[1] = yr;
  return true;
}

}  // namespace

void fm_filter_run(const int32_t* in, uint32_t n, int32_t* x1, int32_t* y1, int16_t* out, int16_t* raw) {
  while (n > 0) {
    const uint32_t c = n < kChunk ? n : kChunk;
    // The choice is made per chunk: one loud sample or out-of-range state sends the whole chunk
    // through the 64-bit step, which follows the same arithmetic and overwrites anything already
    // put in raw.
    if (!filter_state_quiet(x1[0], y1[0]) || !filter_state_quiet(x1[1], y1[1]) ||
        !filter_quiet(in, c, x1, y1, out, raw)) {
      for (uint32_t k = 0; k < c; ++k) filter_frame(in + k * 2, x1, y1, out, raw, k);
    }
    in += c * 2;
    out += c * 2;
    raw += c * 2;
    n -= c;
  }
}

// The weights give unity gain at steady input: 2 x 9,484 + 46,568 = 65,536. From zero state, an
// input of 256 gives g = 195 and y = 28, and a second 256 gives y = 76. x1 keeps the unclamped
// gain, y1 the clamped output.
int16_t fm_filter_step(int32_t x, int32_t* x1, int32_t* y1, int16_t* raw) {
  const int32_t g = static_cast<int32_t>(static_cast<int64_t>(x) * 195 / 256);
  int64_t y = (static_cast<int64_t>(*x1 + static_cast<int64_t>(g)) * 9484 + static_cast<int64_t>(*y1) * 46568) / 65536;
  const int16_t yc = sat16(y);
  *y1 = yc;
  *x1 = g;
  if (raw) *raw = sat16(g);
  return yc;
}

void fm_init() {
  FmStage& s = g_fm_stage;
  fmcore_create_and_reset();
  s.ring_count = s.ring_read = 0;
  s.fm_phase = 0;
  s.fm_x1[0] = s.fm_x1[1] = s.fm_y1[0] = s.fm_y1[1] = 0;
  s.mask_x1[0] = s.mask_x1[1] = s.mask_y1[0] = s.mask_y1[1] = 0;
  s.mask_synced = false;
  s.mask_diverged = s.channel_mask != 127;
  s.fm_ready = true;
}

uint32_t fm_prescale() { return fmcore_prescale(); }

void fm_write(uint8_t port, uint8_t value) {
  ensure_ready();
  fmcore_write(port, value);
}

bool fm_write_changes_output(uint8_t port, uint8_t value) {
  ensure_ready();
  return fmcore_write_changes_output(port, value);
}

void fm_generate(uint32_t n) {
  ensure_ready();
  FmStage& s = g_fm_stage;
  const uint64_t room = kFmRingFrames - s.ring_count;
  // Room counts from ring_count, not ring_read: frames already taken free no space until fm_take
  // has emptied the buffer. Frames beyond the room are not generated, so the chip does not advance
  // for them.
  if (n > room) n = static_cast<uint32_t>(room);
  int32_t full[kChunk * 2];
  int32_t masked[kChunk * 2];
  while (n > 0) {
    const uint32_t c = n < kChunk ? n : kChunk;
    if (s.channel_mask == 127) {
      const uint64_t start = s.ring_count;
      fmcore_generate(full, c);
      fm_filter_run(full, c, s.fm_x1, s.fm_y1, s.full + start * 2, s.full_raw + start * 2);
      s.ring_count += c;
      // The masked planes are in use for the pending frames, so they get copies to stay aligned
      // with the full ones.
      if (s.mask_diverged) {
        std::memcpy(s.masked + start * 2, s.full + start * 2, c * 4);
        std::memcpy(s.masked_raw + start * 2, s.full_raw + start * 2, c * 4);
      }
      s.mask_synced = true;
    } else {
      fmcore_generate_split(full, masked, c, s.channel_mask);
      for (uint32_t k = 0; k < c; ++k) {
        filter_frame(full + k * 2, s.fm_x1, s.fm_y1, s.full, s.full_raw, s.ring_count);
        filter_frame(masked + k * 2, s.mask_x1, s.mask_y1, s.masked, s.masked_raw, s.ring_count);
        ++s.ring_count;
      }
    }
    n -= c;
  }
}

void fm_advance(uint32_t d) {
  ensure_ready();
  FmStage& s = g_fm_stage;
  // Summed in 64 bits so a large d cannot wrap. Whole samples are generated and the remainder
  // stays in fm_phase, below kFmCyclesPerSample.
  uint64_t phase = uint64_t{s.fm_phase} + d;
  if (phase >= kFmCyclesPerSample) {
    uint64_t frames = phase / kFmCyclesPerSample;
    phase %= kFmCyclesPerSample;
    while (frames > 0) {
      const uint32_t k = frames > kFmRingFrames ? kFmRingFrames : static_cast<uint32_t>(frames);
      fm_generate(k);
      frames -= k;
    }
  }
  s.fm_phase = static_cast<uint32_t>(phase);
}

uint64_t fm_pending() { return g_fm_stage.ring_count - g_fm_stage.ring_read; }

// Hands out up to k of the oldest full-mix frames and returns how many; a null destination skips
// that copy, but the frames are consumed all the same.
uint64_t fm_take(int16_t* filtered, int16_t* unfiltered, uint64_t k) {
  FmStage& s = g_fm_stage;
  const uint64_t pending = s.ring_count - s.ring_read;
  if (k > pending) k = pending;
  if (filtered) std::memcpy(filtered, s.full + s.ring_read * 2, k * 4);
  if (unfiltered) std::memcpy(unfiltered, s.full_raw + s.ring_read * 2, k * 4);
  s.ring_read += k;
  // Once empty, both counts return to 0 to regain the whole buffer. No older frame needs the
  // masked planes then, so the current mask alone decides mask_diverged.
  if (s.ring_read == s.ring_count) {
    s.ring_read = s.ring_count = 0;
    s.mask_diverged = s.channel_mask != 127;
  }
  return k;
}

bool fm_state_write(std::FILE* file) {
  ensure_ready();
  std::vector<uint8_t> chip;
  fmcore_save(chip);
  std::vector<uint8_t> v;
  put32(v, static_cast<uint32_t>(chip.size()));
  v.insert(v.end(), chip.begin(), chip.end());
  put_tail(v);
  return file && std::fwrite(v.data(), 1, v.size(), file) == v.size();
}

bool fm_state_read(std::FILE* file) {
  ensure_ready();
  if (!file) return false;
  uint8_t len4[4];
  if (std::fread(len4, 1, 4, file) != 4) return false;
  const uint32_t n = load_le32(len4);
  if (n > kFmChipBytesMax) return false;
  std::vector<uint8_t> chip(n);
  if (n && std::fread(chip.data(), 1, n, file) != n) return false;
  uint8_t tail[kTailBytes];
  if (std::fread(tail, 1, kTailBytes, file) != kTailBytes) return false;
  const Tail t = get_tail(tail);
  // Everything is read and checked before the chip is restored, so a short or refused file leaves
  // the running state as it was.
  if (t.phase >= kFmCyclesPerSample || t.mask > 127) return false;
  fmcore_restore(chip.data(), chip.size());
  apply_tail(t);
  FmStage& s = g_fm_stage;
  s.ring_count = s.ring_read = 0;
  // The tail brought its own masked filter state, which put_tail must not replace with the full
  // one.
  s.mask_synced = false;
  s.mask_diverged = s.channel_mask != 127;
  return true;
}

size_t fm_section_save(uint8_t* buffer, size_t capacity) {
  ensure_ready();
  const FmStage& s = g_fm_stage;
  const uint32_t n = static_cast<uint32_t>(fmcore_state_size());
  const uint64_t p = s.ring_count - s.ring_read;
  // 48 is the length word, the 40-byte tail and the pending count; 16 is four planes of 4-byte
  // frames. With n = 1000 and p = 10 that is 1,208 bytes.
  const size_t size = size_t{n} + 48 + 16 * p;
  if (!buffer) return size;
  if (capacity < size) return 0;
  // Written in place: the chip bytes, the tail, the pending frames of each plane.
  store_le32(buffer, n);
  fmcore_save_to(buffer + 4);
  std::vector<uint8_t> tail;
  tail.reserve(kTailBytes + 4);
  put_tail(tail);
  put32(tail, static_cast<uint32_t>(p));
  std::memcpy(buffer + 4 + n, tail.data(), tail.size());
  uint8_t* at = buffer + 4 + n + tail.size();
  // Without divergence the masked planes were not filled, so the full ones are written twice.
  const int16_t* planes[4] = {s.full, s.full_raw, s.mask_diverged ? s.masked : s.full,
                              s.mask_diverged ? s.masked_raw : s.full_raw};
  for (const int16_t* plane : planes) {
    std::memcpy(at, plane + s.ring_read * 2, p * 4);
    at += p * 4;
  }
  return size;
}

bool fm_section_load(const uint8_t* buffer, size_t size) {
  if (!buffer || size < 4) return false;
  const uint32_t n = load_le32(buffer);
  if (n > kFmChipBytesMax || size < size_t{n} + 48) return false;
  const uint32_t p = load_le32(buffer + 44 + n);
  if (p > kFmRingFrames || size != size_t{n} + 48 + size_t{16} * p) return false;
  const Tail t = get_tail(buffer + 4 + n);
  if (t.mask > 127) return false;
  // Starting the chip must come before the restore, or a later call would run fm_init over the
  // loaded state.
  ensure_ready();
  fmcore_restore(buffer + 4, n);
  apply_tail(t);
  FmStage& s = g_fm_stage;
  int16_t* planes[4] = {s.full, s.full_raw, s.masked, s.masked_raw};
  const uint8_t* src = buffer + 48 + n;
  for (int16_t* plane : planes) {
    std::memcpy(plane, src, size_t{p} * 4);
    src += size_t{p} * 4;
  }
  s.ring_read = 0;
  s.ring_count = p;
  // Loaded pending frames may differ between the two mixes, so the masked planes stay in use until
  // fm_take empties the buffer, even with the full mask.
  s.mask_diverged = p != 0 || s.channel_mask != 127;
  s.mask_synced = false;
  return true;
}

// Covers chip, phase and full filter only; stages that differ just in mask, masked filter or
// pending frames hash alike.
uint64_t fm_state_hash() {
  ensure_ready();
  std::vector<uint8_t> v;
  fmcore_save(v);
  const FmStage& s = g_fm_stage;
  put32(v, s.fm_phase);
  put32(v, static_cast<uint32_t>(s.fm_x1[0]));
  put32(v, static_cast<uint32_t>(s.fm_x1[1]));
  put32(v, static_cast<uint32_t>(s.fm_y1[0]));
  put32(v, static_cast<uint32_t>(s.fm_y1[1]));
  return fnv1a64(kFnv64Basis, v.data(), v.size());
}
