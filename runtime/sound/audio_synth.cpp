// Per-tick synthesis: drain the write queue, order it in time, replay it into the chips, cross-fade output.
#include "sound/audio_synth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "core/core.h"
#include "sound/fm_stage.h"
#include "sound/fm_stage_shadow.h"
#include "sound/psg/psg_device.h"

AudioFadeState g_audio_fade{false, 266, 1118, 0, 0, false};
AudioTickOutput g_audio_last_output;

namespace {

AudioWorkEvent g_work[kAudioRingSize];
AudioWorkEvent g_scratch[kAudioRingSize];
int16_t g_fm_unfiltered[kFmRingFrames * 2];
int16_t g_psg_unfiltered[8192];

struct MixerSwitches {
  bool read;
  bool no_spread, no_pairguard, no_leftover, no_clamp;
  std::FILE* applied;
};
MixerSwitches g_mix;

void mixer_switches_read() {
  g_mix.read = true;
  g_mix.no_spread = env_on("GENESIS_MIXER_NO_SPREAD");
  g_mix.no_pairguard = env_on("GENESIS_MIXER_NO_PAIRGUARD");
  g_mix.no_leftover = env_on("GENESIS_MIXER_NO_LEFTOVER");
  g_mix.no_clamp = env_on("GENESIS_MIXER_NO_CLAMP");
  if (g_mix.no_spread || g_mix.no_pairguard || g_mix.no_leftover || g_mix.no_clamp)
    std::fprintf(stderr, "[MIXER-TOGGLE] no_spread=%d no_pairguard=%d no_leftover=%d no_clamp=%d\n",
                 g_mix.no_spread ? 1 : 0, g_mix.no_pairguard ? 1 : 0, g_mix.no_leftover ? 1 : 0,
                 g_mix.no_clamp ? 1 : 0);
  const char* path = env_value("GENESIS_AUDIO_APPLIEDDUMP");
  if (path && *path) g_mix.applied = std::fopen(path, "w");
}

PsgDevice* shared_psg() {
  PsgDevice* dev = psg_shared_device();
  if (!dev) {
    std::fputs("Unable to create shared Genesis PSG\n", stderr);
    std::abort();
  }
  return dev;
}

// Moves the frame's tail past the audio frame end back into the ring; returns the events that stay.
uint32_t carry_to_next_frame(uint32_t n) {
  uint32_t keep = n;
  while (keep > 0 && g_work[keep - 1].ev.cycle > kAudioFrameCycles) --keep;
  // An address write must not be cut from its data write.
  if (keep > 0 && (g_work[keep - 1].ev.port == 0 || g_work[keep - 1].ev.port == 2)) --keep;
  AudioEventRing& r = g_audio_events;
  for (uint32_t i = keep; i < n; ++i) {
    AudioEvent e = g_work[i].ev;
    e.cycle = e.cycle > kAudioFrameCycles ? e.cycle - kAudioFrameCycles : 0;
    const uint64_t next = (r.head + 1) & (kAudioRingSize - 1);
    if (next == r.tail) {
      ++r.overflow_count;
      break;
    }
    r.entries[r.head & (kAudioRingSize - 1)] = e;
    r.head = next;
  }
  return keep;
}

void applied_line(const AudioWorkEvent& w, uint32_t c) {
  const unsigned long f = g_frame_clock.frame_count;
  if (w.ev.port == 4)
    std::fprintf(g_mix.applied, "f=%lu APP PSG $%02X cyc=%u pi=%u\n", f, w.ev.value, c, w.queue_index);
  else
    std::fprintf(g_mix.applied, "f=%lu APP FM  p%u $%02X cyc=%u pi=%u\n", f, w.ev.port, w.ev.value, c, w.queue_index);
}

// FM part of the replay for the played chip and/or the shadow, run to the audio frame end.
void replay_fm(uint32_t n, bool canon, bool shadow) {
  const PhaseScope timed(kPhaseFm, canon);  // the shadow-only replay may run on the worker
  // The canon chip is advanced only up to writes that can change its frames: the frames generated in one run
  // or in several are the same, and the others (address and timer writes) change nothing they depend on.
  uint32_t pos = 0, canon_pos = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const AudioEvent& e = g_work[i].ev;
    if (e.port == 4) continue;
    const uint32_t c = e.cycle > pos ? e.cycle : pos;
    if (canon) {
      if (c > canon_pos && fm_write_changes_output(e.port, e.value)) {
        fm_advance(c - canon_pos);
        canon_pos = c;
      }
      fm_write(e.port, e.value);
    }
    if (shadow) {
      if (c > pos) fm_shadow_advance(c - pos);
      fm_shadow_write(e.port, e.value);
    }
    pos = c;
  }
  if (canon && canon_pos < kAudioFrameCycles) fm_advance(kAudioFrameCycles - canon_pos);
  if (shadow && pos < kAudioFrameCycles) fm_shadow_advance(kAudioFrameCycles - pos);
}

// PSG part of the replay, run to the audio frame end; every frame then starts on a sample boundary.
void replay_psg(uint32_t n, PsgDevice* psg) {
  const PhaseScope timed(kPhasePsg);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const AudioEvent& e = g_work[i].ev;
    if (e.port != 4) continue;
    const uint32_t c = e.cycle > pos ? e.cycle : pos;
    if (c > pos) psg_run(psg, c - pos);
    psg_write(psg, e.value);
    pos = c;
  }
  if (pos < kAudioFrameCycles) psg_run(psg, kAudioFrameCycles - pos);
  if (!g_mix.no_leftover) psg_drop_residual(psg);
}

// The applied-write dump: each write with the cycle its chip took it at.
void applied_dump(uint32_t n) {
  uint32_t pos[2] = {0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const AudioWorkEvent& w = g_work[i];
    uint32_t& p = pos[w.ev.port == 4 ? 1 : 0];
    p = w.ev.cycle > p ? w.ev.cycle : p;
    applied_line(w, p);
  }
}

// What one tick hands out, and where it goes.
struct TickOutputJob {
  uint32_t n;
  PsgDevice* psg;
  int16_t* fm_out;
  uint64_t fm_capacity;
  int16_t* psg_out;
  uint64_t psg_capacity;
  uint64_t n_fm, n_psg;
};

void take_fm(TickOutputJob& j) {
  if (!j.fm_out) return;
  uint64_t k = fm_pending();
  if (k > j.fm_capacity) k = j.fm_capacity;
  j.n_fm = fm_take(j.fm_out, g_fm_unfiltered, k);
}

void take_psg(TickOutputJob& j) {
  if (!j.psg_out) return;
  uint64_t k = psg_available(j.psg);
  if (k > j.psg_capacity) k = j.psg_capacity;
  if (k > 8192) k = 8192;
  j.n_psg = psg_read(j.psg, j.psg_out, g_psg_unfiltered, k);
}

// The emulation thread's share of a parallel replay: played FM, then the PSG.
void mixer_canon_job(void* arg) {
  TickOutputJob& j = *static_cast<TickOutputJob*>(arg);
  replay_fm(j.n, true, false);
  take_fm(j);
  replay_psg(j.n, j.psg);
  take_psg(j);
}

// The worker's share: the shadow chip alone.
void mixer_shadow_job(void* arg) { replay_fm(*static_cast<uint32_t*>(arg), false, true); }

bool buffers_overlap(const TickOutputJob& j) {
  if (!j.fm_out || !j.psg_out || !j.fm_capacity || !j.psg_capacity) return false;
  const auto a = reinterpret_cast<uintptr_t>(j.fm_out), b = reinterpret_cast<uintptr_t>(j.psg_out);
  return a < b ? b - a < j.fm_capacity * 4 : a - b < j.psg_capacity * 2;
}

// Blends count frames of out toward raw as the fade position moves toward its target.
void cross_fade(int16_t* out, const int16_t* raw, uint64_t count, uint32_t channels, uint32_t len, bool bypass,
                uint32_t* pos, bool hold) {
  const uint32_t target = bypass ? len : 0;
  uint32_t p = *pos;
  if (p == 0 && target == 0) return;
  for (uint64_t k = 0; k < count; ++k) {
    if (p > 0 && !hold) {
      for (uint32_t ch = 0; ch < channels; ++ch) {
        const uint64_t i = k * channels + ch;
        const int64_t v = (static_cast<int64_t>(out[i]) * (len - p) + static_cast<int64_t>(raw[i]) * p) / len;
        out[i] = static_cast<int16_t>(v);
      }
    }
    if (p < target)
      ++p;
    else if (p > target)
      --p;
  }
  *pos = p;
}

}  // namespace

void audio_events_sort(AudioWorkEvent* ev, AudioWorkEvent* scratch, uint32_t n, bool pair_guard) {
  if (pair_guard) {
    uint32_t data_cycle[2] = {0, 0};
    bool pending[2] = {false, false};
    for (uint32_t i = n; i-- > 0;) {
      const uint8_t port = ev[i].ev.port;
      if (port > 3) continue;
      const uint32_t part = port >> 1;
      if (port & 1) {
        data_cycle[part] = ev[i].ev.cycle;
        pending[part] = true;
      } else {
        if (pending[part]) ev[i].ev.cycle = data_cycle[part];
        pending[part] = false;
      }
    }
  }
  // Already in order (the usual frame): one pass.
  uint32_t run = 1;
  while (run < n && ev[run - 1].ev.cycle <= ev[run].ev.cycle) ++run;
  if (run >= n) return;
  // Bottom-up merge of ascending runs; equal cycles keep their order.
  AudioWorkEvent* src = ev;
  AudioWorkEvent* dst = scratch;
  for (;;) {
    uint32_t runs = 0;
    uint32_t i = 0;
    while (i < n) {
      uint32_t a_end = i + 1;
      while (a_end < n && src[a_end - 1].ev.cycle <= src[a_end].ev.cycle) ++a_end;
      uint32_t b_end = a_end;
      if (b_end < n) {
        ++b_end;
        while (b_end < n && src[b_end - 1].ev.cycle <= src[b_end].ev.cycle) ++b_end;
      }
      uint32_t a = i, b = a_end, o = i;
      while (a < a_end && b < b_end) dst[o++] = src[b].ev.cycle < src[a].ev.cycle ? src[b++] : src[a++];
      while (a < a_end) dst[o++] = src[a++];
      while (b < b_end) dst[o++] = src[b++];
      ++runs;
      i = b_end;
    }
    AudioWorkEvent* t = src;
    src = dst;
    dst = t;
    if (runs == 1) break;
  }
  if (src != ev) std::memcpy(ev, src, sizeof(AudioWorkEvent) * n);
}

void audio_reset() {
  fm_init();
  psg_reset(shared_psg());
  FmShadow& sh = g_fm_shadow;
  sh.shadow_armed = env_on("GENESIS_AUDIO_SHADOW");
  const char* ladder = env_value("GENESIS_FM_LADDER");
  sh.shadow_ladder_free = ladder && std::strcmp(ladder, "off") == 0;
  if (sh.shadow_armed) {
    fm_shadow_init();
    std::fprintf(stderr,
                 "[AUDIO-SHADOW] FM shadow ARMED (DAC=%s). Canon FM remains authoritative + oracle; substitution "
                 "only after a proven window.\n",
                 sh.shadow_ladder_free ? "ym3438 ladder-free" : "ym2612 (authentic ladder)");
  }
  const uint32_t fm_rate = 7670453u / (fm_prescale() * 24u);
  AudioFadeState& f = g_audio_fade;
  f.fm_fade_len = fm_rate / 200 ? fm_rate / 200 : 1;
  const uint32_t psg_rate = psg_sample_rate(shared_psg());
  f.psg_fade_len = psg_rate / 200 ? psg_rate / 200 : 1;
  f.produced = false;
  f.fm_fade_pos = f.bypass ? f.fm_fade_len : 0;
  f.psg_fade_pos = f.bypass ? f.psg_fade_len : 0;
}

void audio_set_bypass_filter(bool on) {
  AudioFadeState& f = g_audio_fade;
  f.bypass = on;
  if (!f.produced) {
    f.fm_fade_pos = on ? f.fm_fade_len : 0;
    f.psg_fade_pos = on ? f.psg_fade_len : 0;
  }
}

void audio_render_frame(int16_t* fm_out, uint64_t fm_capacity, uint64_t* fm_count_out, int16_t* psg_out,
                        uint64_t psg_capacity, uint64_t* psg_count_out) {
  if (!g_mix.read) mixer_switches_read();
  PsgDevice* psg = shared_psg();
  if (!g_fm_stage.fm_ready) fm_init();
  // Drain.
  AudioEventRing& r = g_audio_events;
  uint32_t n = 0;
  while (r.tail != r.head && n < kAudioRingSize) {
    g_work[n] = {r.entries[r.tail & (kAudioRingSize - 1)], n};
    r.tail = (r.tail + 1) & (kAudioRingSize - 1);
    ++n;
  }
  // Drained: the next tick's events start at the front again, so only the ring's first pages are ever touched.
  if (r.tail == r.head) r.tail = r.head = 0;
  audio_events_sort(g_work, g_scratch, n, !g_mix.no_pairguard);
  if (!g_mix.no_spread) n = carry_to_next_frame(n);
  TickOutputJob job{n, psg, fm_out, fm_capacity, psg_out, psg_capacity, 0, 0};
  const bool shadow = g_fm_shadow.shadow_armed;
  if (shadow && g_engine_shadow.split && g_engine_shadow.worker && !buffers_overlap(job)) {
    if (!g_fm_shadow.shadow_ready) fm_shadow_init();
    g_engine_shadow.split(mixer_canon_job, &job, mixer_shadow_job, &n, g_engine_shadow.worker);
  } else {
    replay_fm(n, true, shadow);
    replay_psg(n, psg);
    take_fm(job);
    take_psg(job);
  }
  if (g_mix.applied) applied_dump(n);
  const uint64_t n_fm = job.n_fm, n_psg = job.n_psg;
  AudioFadeState& f = g_audio_fade;
  if (g_fm_shadow.shadow_armed) fm_shadow_substitute(fm_out, n_fm);
  // Substituted shadow frames have no unfiltered counterpart.
  if (fm_out && n_fm)
    cross_fade(fm_out, g_fm_unfiltered, n_fm, 2, f.fm_fade_len, f.bypass, &f.fm_fade_pos,
               g_fm_shadow.oracle.substituting);
  if (psg_out && n_psg)
    cross_fade(psg_out, g_psg_unfiltered, n_psg, 1, f.psg_fade_len, f.bypass, &f.psg_fade_pos, false);
  if (n_fm || n_psg) f.produced = true;
  g_audio_last_output = {fm_out, n_fm, psg_out, n_psg};
  if (fm_count_out) *fm_count_out = n_fm;
  if (psg_count_out) *psg_count_out = n_psg;
}
