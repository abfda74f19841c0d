// Rate-control bridge: ring buffer, polyphase resampler, fill-level controller and underrun concealment.
#include "sound/rate_bridge.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Buffers pushed audio in a ring and resamples it on pull, steering the speed so that the fill
// stays near a target. A push advances write_pos; a pull advances read_pos by step input frames
// per output frame, and their distance is the fill that the controller at the top of rab_pull
// turns into the next step. When the filter would need frames not yet written, the pull loops the
// last period of the signal or fades out. rab_init must succeed before the rest is used, and
// rab_reset restarts the stream on the same buffers. The code takes no locks, so callers must
// serialise pushes and pulls.
constexpr double kPi = 3.14159265358979323846;

bool is_finite(double v) { return std::isfinite(v); }

// std::floor for the ring positions (below 2^53) without the library call.
double floor_of(double q) {
  // The cast truncates toward zero, so a negative q with a fraction comes out one too high: -0.5
  // gives 0, which the next line lowers to -1.
  const double t = static_cast<double>(static_cast<int64_t>(q));
  return t > q ? t - 1.0 : t;
}

// std::nearbyint in the default rounding mode (to nearest, ties to even) for |v| below 2^51: adding and
// taking back 1.5 x 2^52 leaves no fraction bits.
double round_even(double v) {
  constexpr double kMagic = 6755399441055744.0;
  return (v + kMagic) - kMagic;  // SSE doubles, and the compiler never reassociates (no fast-math)
}

// Frame numbers grow without wrapping and are reduced only here. The C++ remainder takes the sign
// of i, so negative results are shifted up: with 100 ring frames, -3 gives 97.
int64_t ring_index(const DrcState* s, int64_t i) {
  int64_t m = i % s->ring_frames;
  return m < 0 ? m + s->ring_frames : m;
}

// Row ph holds the taps for a read position ph / phases past a frame. Rows depend on the rates,
// taps and phases alone, so the table is built once and survives rab_reset.
void build_table(DrcState* s) {
  const DrcParams& p = s->p;
  const double ratio = p.output_rate / p.input_rate;
  // The cutoff follows the lower of the two rates to keep aliases out when downsampling: 48000 to
  // 24000 gives 0.92 x 0.5 = 0.46 of the input's Nyquist frequency.
  const double c = 0.92 * (ratio < 1.0 ? ratio : 1.0);
  for (int32_t ph = 0; ph < p.phases; ++ph) {
    float* row = s->table + static_cast<int64_t>(ph) * p.taps;
    double sum = 0.0;
    for (int32_t j = 0; j < p.taps; ++j) {
      // Distance of tap j from the read position, in input frames. With 32 taps and phase 0, tap
      // 15 lies at 0 and tap 31 at 16.
      const double x = static_cast<double>(j - s->half_taps + 1) - static_cast<double>(ph) / p.phases;
      const double u = x / s->half_taps;
      double w = 0.0;
      if (u > -1.0 && u < 1.0) {
        const double t = (u + 1.0) * kPi;
        // Blackman window: at the centre u = 0, t is pi and the weight is 0.42 + 0.5 + 0.08 = 1;
        // it falls to 0 at both ends.
        w = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t);
      }
      const double sx = x * c;
      // The limit of sin(x)/x at 0 is 1; computing it there would divide zero by zero.
      const double sinc = (sx > -1e-9 && sx < 1e-9) ? 1.0 : std::sin(kPi * sx) / (kPi * sx);
      row[j] = static_cast<float>(sinc * c * w);
      sum += row[j];
    }
    if (sum > 1e-12) {
      // Scales the row to a sum of 1, so a constant signal keeps its level at every phase and the
      // gain does not ripple as the position moves.
      const float k = static_cast<float>(1.0 / sum);
      for (int32_t j = 0; j < p.taps; ++j) row[j] *= k;
    }
  }
}

// The filter row of position q, and the frame of its first tap (before any wrap of the ring or clamp at 0).
const float* filter_row(const DrcState* s, double q, int64_t* first) {
  const double fl = floor_of(q);
  // The fraction is truncated to a phase, not interpolated between rows: q = 100.26 with 512
  // phases gives row 133, and with 32 taps the first frame is 85 and the last 116.
  int64_t r = static_cast<int64_t>((q - fl) * s->p.phases);
  if (r > s->p.phases - 1) r = s->p.phases - 1;
  if (r < 0) r = 0;
  *first = static_cast<int64_t>(fl) - s->half_taps + 1;
  return s->table + r * s->p.taps;
}

void interpolate(const DrcState* s, double q, float* out) {
  int64_t first = 0;
  const float* row = filter_row(s, q, &first);
  const int32_t ch = s->p.channels;
  if (first >= 0) {
    // The usual case: no clamping; the taps up to the ring's end, then the rest from its start.
    const int64_t at = ring_index(s, first);
    const int32_t taps = s->p.taps;
    // Taps that fit before the ring's end. With 1000 ring frames, at = 990 and 32 taps, 10 come
    // from the end and 22 from the start; one wrap is enough because rab_init makes the ring
    // longer than the filter.
    const int32_t head = s->ring_frames - at < taps ? static_cast<int32_t>(s->ring_frames - at) : taps;
    if (ch == 2) {
      float a0 = 0.0f, a1 = 0.0f;
      const float* frame = s->ring + at * 2;
      for (int32_t j = 0; j < head; ++j, frame += 2) {
        a0 += row[j] * frame[0];
        a1 += row[j] * frame[1];
      }
      frame = s->ring;
      for (int32_t j = head; j < taps; ++j, frame += 2) {
        a0 += row[j] * frame[0];
        a1 += row[j] * frame[1];
      }
      out[0] = a0;
      out[1] = a1;
      return;
    }
    float a = 0.0f;
    for (int32_t j = 0; j < head; ++j) a += row[j] * s->ring[at + j];
    for (int32_t j = head; j < taps; ++j) a += row[j] * s->ring[j - head];
    out[0] = a;
    return;
  }
  for (int32_t c = 0; c < ch; ++c) {
    float acc = 0.0f;
    for (int32_t j = 0; j < s->p.taps; ++j) {
      int64_t i = first + j;
      // Before the start of the stream, frame 0 stands in for the missing frames.
      if (i < 0) i = 0;
      acc += row[j] * s->ring[ring_index(s, i) * ch + c];
    }
    out[c] = acc;
  }
}

constexpr int kGroup = 4;  // stereo frames interpolated side by side: independent sums, each in tap order

// kGroup stereo frames at positions q, all on the usual path with no wrap of the ring under their taps;
// the same sums as interpolate, in the same order, run side by side.
void interpolate_group(const DrcState* s, const double* q, float (*out)[2]) {
  const float* row[kGroup];
  const float* frame[kGroup];
  float acc[kGroup][2];
  for (int g = 0; g < kGroup; ++g) {
    int64_t first = 0;
    row[g] = filter_row(s, q[g], &first);
    frame[g] = s->ring + ring_index(s, first) * 2;
    acc[g][0] = acc[g][1] = 0.0f;
  }
  // Taps form the outer loop so that the four frames advance together; each sum still adds its
  // taps in the order interpolate uses, which keeps the float rounding the same.
  for (int32_t j = 0; j < s->p.taps; ++j)
    for (int g = 0; g < kGroup; ++g) {
      acc[g][0] += row[g][j] * frame[g][j * 2];
      acc[g][1] += row[g][j] * frame[g][j * 2 + 1];
    }
  for (int g = 0; g < kGroup; ++g) {
    out[g][0] = acc[g][0];
    out[g][1] = acc[g][1];
  }
}

// Normalised correlation of the n frames ending at end with those one period earlier, on the first
// channel only. It is near 1 for a perfect repeat whatever the loudness, and the small constant
// makes silence score 0 instead of dividing by zero.
double lag_score(const DrcState* s, int64_t end, int64_t period, int64_t n, int64_t stride) {
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  const int32_t ch = s->p.channels;
  for (int64_t k = 0; k < n; k += stride) {
    const double a = s->ring[ring_index(s, end - k - period) * ch];
    const double b = s->ring[ring_index(s, end - k) * ch];
    sab += a * b;
    saa += a * a;
    sbb += b * b;
  }
  return sab / (std::sqrt(saa * sbb) + 1e-9);
}

int64_t find_period(const DrcState* s, int64_t end) {
  const DrcParams& p = s->p;
  // With the defaults the search spans 5 to 25 ms, 240 to 1200 frames at 48000.
  int64_t min_p = static_cast<int64_t>(p.input_rate * p.min_period_ms / 1000.0);
  if (min_p < 1) min_p = 1;
  int64_t max_p = static_cast<int64_t>(p.input_rate * p.max_period_ms / 1000.0);
  if (max_p < min_p) max_p = min_p;
  // Oldest frame the search may read: the ring holds only the last ring_frames frames, and the
  // margin leaves room for the filter taps around a position.
  int64_t oldest = static_cast<int64_t>(s->write_pos) - s->ring_frames + s->half_taps + 2;
  if (oldest < s->half_taps) oldest = s->half_taps;
  while (max_p > min_p && end - min_p - max_p < oldest) --max_p;
  // Too little history to compare even the shortest period, so that one is used unscored.
  if (end - min_p - max_p < oldest) return min_p;
  int64_t best = min_p;
  double best_score = -1e30;
  if (p.mode == 0) {
    // The coarse pass steps both the candidates and the compared frames by c, 2 at 48000, which
    // costs about a quarter of the full search.
    int64_t c = static_cast<int64_t>(std::ceil(p.input_rate / 24000.0));
    if (c < 1) c = 1;
    for (int64_t per = min_p; per <= max_p; per += c) {
      const double sc = lag_score(s, end, per, min_p, c);
      if (sc > best_score) {
        best_score = sc;
        best = per;
      }
    }
    const int64_t lo = best - c > min_p ? best - c : min_p;
    const int64_t hi = best + c < max_p ? best + c : max_p;
    // The coarse scores used fewer frames and cannot be compared with the full ones, so the fine
    // pass starts afresh.
    best_score = -1e30;
    for (int64_t per = lo; per <= hi; ++per) {
      const double sc = lag_score(s, end, per, min_p, 1);
      if (sc > best_score) {
        best_score = sc;
        best = per;
      }
    }
    return best;
  }
  for (int64_t per = min_p; per <= max_p; ++per) {
    const double sc = lag_score(s, end, per, min_p, 1);
    if (sc > best_score) {
      best_score = sc;
      best = per;
    }
  }
  return best;
}

}  // namespace

void rab_defaults(DrcParams* p) {
  if (!p) return;
  *p = DrcParams{0,    2,   48000.0, 48000.0, 32,  512, 50.0, 150.0, 0.02, 0.005, 75.0,
                 0.75, 1.0, 12.0,    105.0,   0.0, 1,   5.0,  25.0,  80.0, 4.0};
}

// Checks everything and allocates both buffers before touching s, so a failure leaves the state as
// it was. On success the old pointers are overwritten, not freed: a state already in use needs
// rab_free first.
int rab_init(DrcState* s, const DrcParams* p) {
  if (!s || !p) return 1;
  if (p->mode < 0 || p->mode > 2) return 8;
  // Finiteness is checked before the ranges because a NaN would make every comparison below false
  // and pass them.
  const double floats[] = {p->input_rate,    p->output_rate,   p->target_ms,      p->max_ms,
                           p->preroll_ms,    p->gain,          p->max_adjust,     p->error_tc_ms,
                           p->slew,          p->deadband_ms,   p->extra_a,        p->extra_b,
                           p->min_period_ms, p->max_period_ms, p->max_conceal_ms, p->crossfade_ms};
  for (double v : floats)
    if (!is_finite(v)) return 9;
  if (p->target_ms <= 0 || p->max_ms < 0 || p->preroll_ms < 0 || p->error_tc_ms < 0 || p->gain < 0 ||
      p->max_adjust < 0 || p->slew < 0 || p->deadband_ms < 0 || p->min_period_ms < 0 || p->crossfade_ms < 0 ||
      p->max_adjust >= 1.0 || p->min_period_ms > p->max_period_ms)
    return 9;
  if (p->channels != 1 && p->channels != 2) return 2;
  if (p->taps < 4 || (p->taps & 1)) return 3;
  if (p->phases < 16) return 4;
  if (p->input_rate <= 0 || p->output_rate <= 0) return 5;
  // Capacity is the largest of max_ms and 40 ms above the preroll or the target, leaving headroom
  // over the level that starts playback. The defaults give 150 ms, 7200 frames at 48000, hence a
  // ring of 32 + 7200 + 2 = 7234.
  double cap = p->preroll_ms + 40.0;
  if (p->target_ms + 40.0 > cap) cap = p->target_ms + 40.0;
  if (p->max_ms > cap) cap = p->max_ms;
  const double frames = cap * p->input_rate / 1000.0;
  // These limits are tested in double before the integer casts and size products below, which
  // could otherwise overflow.
  const double lim = 9223372036854775807.0;
  const double lim62 = 4611686018427387903.0;
  if (!is_finite(frames) || frames >= lim - p->taps - 2 || frames >= lim62 / p->channels - p->taps - 2 ||
      static_cast<double>(p->phases) > lim62 / p->taps || p->input_rate * p->max_period_ms / 1000.0 >= 2147483647.0)
    return 10;
  float* table = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(p->phases) * p->taps));
  if (!table) return 6;
  const int64_t ring_frames = p->taps + static_cast<int64_t>(frames) + 2;
  float* ring = static_cast<float*>(std::calloc(static_cast<size_t>(ring_frames) * p->channels, sizeof(float)));
  if (!ring) {
    std::free(table);
    return 7;
  }
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->p = *p;
  s->half_taps = p->taps / 2;
  s->table = table;
  s->ring = ring;
  s->ring_frames = ring_frames;
  build_table(s);
  rab_reset(s);
  return 0;
}

void rab_free(DrcState* s) {
  if (!s) return;
  std::free(s->table);
  std::free(s->ring);
  s->table = nullptr;
  s->ring = nullptr;
  // A length of 0 makes both pushes return early, and the null pointers make rab_pull write
  // silence; a second rab_free does nothing.
  s->ring_frames = 0;
}

void rab_reset(DrcState* s) {
  if (!s) return;
  if (s->ring) std::memset(s->ring, 0, sizeof(float) * static_cast<size_t>(s->ring_frames) * s->p.channels);
  s->write_pos = 0;
  s->error_filtered = s->adjust = s->out_gain = 0.0;
  s->started = false;
  s->concealing = false;
  s->conceal_start = s->conceal_period = s->conceal_pos = 0.0;
  s->conceal_frames = 0;
  s->step = s->p.input_rate / s->p.output_rate;
  // The first position whose filter starts at frame 0: with 32 taps it is 15. It is ahead of
  // write_pos until data arrives, which rab_buffered_ms reports as empty.
  s->read_pos = s->half_taps - 1;
  // Playback waits for at least the target level even when the preroll is shorter, so the
  // controller does not start from a large error.
  s->start_ms = s->p.preroll_ms > s->p.target_ms ? s->p.preroll_ms : s->p.target_ms;
  s->last_frame[0] = s->last_frame[1] = 0.0f;
  s->stats = DrcStats{};
}

// Takes the whole block or nothing: on 0 neither the positions nor the statistics change, and the
// caller still holds the audio. The last test refuses a block that would run over unread frames;
// the 2^53 tests keep positions exact as doubles.
int rab_push_f32(DrcState* s, const float* frames, int64_t count) {
  constexpr double k53 = 9007199254740992.0;
  if (!s || !frames || count <= 0 || s->ring_frames <= 1 || count > s->ring_frames ||
      static_cast<double>(s->ring_frames) > k53 || static_cast<double>(s->write_pos) > k53 - count ||
      !(static_cast<double>(s->write_pos + count - 1) - s->read_pos < static_cast<double>(s->ring_frames - 1)))
    return 0;
  const int32_t ch = s->p.channels;
  // Up to the ring's end, then the rest from its start.
  const int64_t at = ring_index(s, static_cast<int64_t>(s->write_pos));
  const int64_t head = s->ring_frames - at < count ? s->ring_frames - at : count;
  std::memcpy(s->ring + at * ch, frames, sizeof(float) * static_cast<size_t>(head * ch));
  if (count > head) std::memcpy(s->ring, frames + head * ch, sizeof(float) * static_cast<size_t>((count - head) * ch));
  s->write_pos += static_cast<uint64_t>(count);
  s->stats.pushed_frames += static_cast<uint64_t>(count);
  return 1;
}

// Unlike rab_push_f32 this never refuses for lack of space: when the ring is full, each new frame
// pushes the read position on by one, dropping the oldest unread frame and counting it.
void rab_push_s16(DrcState* s, const int16_t* frames, int64_t count) {
  if (!s || !frames || count <= 0 || s->ring_frames <= 1) return;
  const int32_t ch = s->p.channels;
  for (int64_t i = 0; i < count; ++i) {
    if (static_cast<double>(s->write_pos) - s->read_pos >= static_cast<double>(s->ring_frames - 1)) {
      ++s->stats.overflow_frames;
      s->read_pos += 1.0;
    }
    const int64_t at = ring_index(s, static_cast<int64_t>(s->write_pos));
    // Maps -32768 to -1.0 and 16384 to 0.5; rab_pull multiplies by the same 32768 on the way out.
    for (int32_t c = 0; c < ch; ++c) s->ring[at * ch + c] = frames[i * ch + c] / 32768.0f;
    ++s->write_pos;
  }
  s->stats.pushed_frames += static_cast<uint64_t>(count);
}

double rab_buffered_ms(const DrcState* s) {
  if (!s || s->p.input_rate <= 0) return 0.0;
  double d = static_cast<double>(s->write_pos) - s->read_pos;
  if (d < 0) d = 0;
  return d * 1000.0 / s->p.input_rate;
}

void rab_stats(const DrcState* s, DrcStats* out) {
  if (s && out) *out = s->stats;
}

void rab_pull(DrcState* s, int16_t* out, int64_t count) {
  if (!s || !out || count <= 0) return;
  const DrcParams& p = s->p;
  const int32_t ch = p.channels;
  if (!s->table || !s->ring) {
    std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(count) * ch);
    return;
  }
  // Controller, once per call.
  const double fill = rab_buffered_ms(s);
  s->stats.fill_ms = fill;
  // Latched: a later drop in fill does not clear it, only rab_reset does.
  if (!s->started && fill >= s->start_ms) s->started = true;
  // Relative error, positive when too full: a fill of 60 ms against a target of 50 gives 0.2,
  // which raises the step and drains the ring faster.
  double e = (fill - p.target_ms) / p.target_ms;
  if (fill > p.target_ms - p.deadband_ms && fill < p.target_ms + p.deadband_ms) e = 0.0;
  // One-pole smoothing that advances once per call whatever count is. The default 75 gives a
  // weight of 12 / 87, about 0.14.
  s->error_filtered += 12.0 / (p.error_tc_ms + 12.0) * (e - s->error_filtered);
  double desired = s->error_filtered * p.gain;
  if (desired > p.max_adjust) desired = p.max_adjust;
  if (desired < -p.max_adjust) desired = -p.max_adjust;
  // Bounds the pitch change between calls: the default 0.75 allows 0.00009 per pull, so reaching
  // the 0.005 limit takes 56 pulls.
  const double slew = p.slew / 100.0 * 0.012;
  double delta = desired - s->adjust;
  if (delta > slew) delta = slew;
  if (delta < -slew) delta = -slew;
  s->adjust += delta;
  s->stats.ratio_adjust = s->adjust;
  s->step = (1.0 + s->adjust) * p.input_rate / p.output_rate;
  // Gain change per output frame for a full fade in 3 ms, 144 frames at 48000.
  const double ramp = 1.0 / (p.output_rate * 0.003);
  double xfade = p.input_rate * p.crossfade_ms / 1000.0;
  // At least one frame, since the blend weight below divides by it.
  if (xfade < 1.0) xfade = 1.0;
  // Mode 0 stays in concealment until the fill is back at the target, so that a trickle of data
  // does not flip between loop and signal. It is decided once per call and holds for all of its
  // frames.
  const bool hold = p.mode == 0 && s->concealing &&
                    p.input_rate * p.target_ms / 1000.0 > static_cast<double>(s->write_pos) - s->read_pos;
  const uint64_t conceal_limit = static_cast<uint64_t>(p.max_conceal_ms * p.output_rate / 1000.0);
  const int64_t written = static_cast<int64_t>(s->write_pos);
  const auto usual = [&](int64_t f) { return s->started && !hold && f + s->half_taps < written && f - s->half_taps + 1 >= 0; };
  // Stereo frames of the usual path whose taps do not cross the ring's end may be computed kGroup at a time
  // ahead of their turn: the positions are the same sums of the step, and nothing they read changes.
  const auto groupable = [&](double q) {
    const int64_t f = static_cast<int64_t>(floor_of(q));
    return usual(f) && ring_index(s, f - s->half_taps + 1) + p.taps <= s->ring_frames;
  };
  float ahead[kGroup][2];
  // kGroup means that none are waiting. A group is started only when the call still has kGroup
  // frames to write, so no computed frame is left over at the end.
  int ahead_next = kGroup;
  for (int64_t k = 0; k < count; ++k) {
    const int64_t f = static_cast<int64_t>(floor_of(s->read_pos));
    float frame[2] = {0.0f, 0.0f};
    double target;
    if (usual(f)) {
      s->concealing = false;
      s->conceal_frames = 0;
      if (ahead_next < kGroup) {
        frame[0] = ahead[ahead_next][0];
        frame[1] = ahead[ahead_next][1];
        ++ahead_next;
      } else {
        double q[kGroup] = {s->read_pos};
        int m = 0;
        if (ch == 2 && k + kGroup <= count && groupable(q[0]))
          for (m = 1; m < kGroup; ++m) {
            // Repeated addition, as read_pos itself advances; a product such as m x step could
            // round differently and change the output.
            q[m] = q[m - 1] + s->step;
            if (!groupable(q[m])) break;
          }
        if (m == kGroup) {
          interpolate_group(s, q, ahead);
          frame[0] = ahead[0][0];
          frame[1] = ahead[0][1];
          ahead_next = 1;
        } else {
          interpolate(s, s->read_pos, frame);
        }
      }
      s->read_pos += s->step;
      s->last_frame[0] = frame[0];
      s->last_frame[1] = frame[1];
      target = 1.0;
    } else if (s->started && p.conceal && (p.mode != 2 || p.max_conceal_ms <= 0 || s->conceal_frames < conceal_limit) &&
               written > 2 * s->half_taps + 4) {
      if (!s->concealing) {
        // Last position whose taps all lie in written frames: 1000 written with half_taps 16 gives
        // 983. A period of 240 then loops from 743 to 983.
        int64_t end = written - s->half_taps - 1;
        if (end < s->half_taps + 2) end = s->half_taps + 2;
        const int64_t per = find_period(s, end);
        s->conceal_period = static_cast<double>(per);
        s->conceal_start = static_cast<double>(end - per > s->half_taps ? end - per : s->half_taps);
        s->conceal_pos = s->conceal_start;
        ++s->stats.conceal_events;
        s->concealing = true;
      }
      interpolate(s, s->conceal_pos, frame);
      const double loop_end = s->conceal_start + s->conceal_period;
      const double d = s->conceal_pos - (loop_end - xfade);
      // Near the loop's end the signal blends into the one a period earlier, so the jump back
      // lands where the blend ended. For the loop 743 to 983 and a cross-fade of 192 it starts at
      // 791, and at 887 the weight is 96 / 192 = 0.5. Periods no longer than the cross-fade wrap
      // unblended.
      if (d > 0 && s->conceal_period > xfade) {
        float earlier[2] = {0.0f, 0.0f};
        interpolate(s, s->conceal_pos - s->conceal_period, earlier);
        const double w = d / xfade < 1.0 ? d / xfade : 1.0;
        for (int32_t c = 0; c < ch; ++c) frame[c] = static_cast<float>(frame[c] * (1.0 - w) + earlier[c] * w);
      }
      // Only the loop position moves; read_pos stays put, so playback resumes at the first frame
      // not yet played. Subtracting a whole period keeps the fraction of the position.
      s->conceal_pos += s->step;
      if (s->conceal_pos >= loop_end) s->conceal_pos -= s->conceal_period;
      ++s->stats.repeated_frames;
      // Cleared only when normal playback resumes or on rab_reset, so once mode 2 reaches its
      // limit the silence lasts until then.
      ++s->conceal_frames;
      s->last_frame[0] = frame[0];
      s->last_frame[1] = frame[1];
      target = 1.0;
    } else {
      // Holds the last frame while the gain ramps to 0, since a jump straight to zero would click.
      frame[0] = s->last_frame[0];
      frame[1] = s->last_frame[1];
      if (s->started && f + s->half_taps >= written) ++s->stats.underrun_frames;
      target = 0.0;
    }
    if (s->out_gain < target) {
      s->out_gain += ramp;
      if (s->out_gain > target) s->out_gain = target;
    } else if (s->out_gain > target) {
      s->out_gain -= ramp;
      if (s->out_gain < target) s->out_gain = target;
    }
    for (int32_t c = 0; c < ch; ++c) {
      // Full scale 1.0 gives 32768, one more than int16_t can hold, so the clamp must come before
      // the cast.
      double v = frame[c] * s->out_gain * 32768.0;
      if (v < -32768.0) v = -32768.0;
      if (v > 32767.0) v = 32767.0;
      out[k * ch + c] = static_cast<int16_t>(round_even(v));
    }
  }
  s->stats.pulled_frames += static_cast<uint64_t>(count);
}
