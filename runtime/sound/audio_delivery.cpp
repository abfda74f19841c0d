// Audio delivery: FM stretched over the PSG timeline and mixed, WAV capture, volume, push into the bridge.
#include "sound/audio_delivery.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
#include "platform/platform.h"
#include "sound/audio_device.h"
#include "sound/audio_synth.h"

AudioDeliveryStats g_audio_delivery_stats{0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu};
AudioFlushSnapshot g_audio_flush_snapshot;

namespace {

constexpr uint32_t kMixFrames = 16384;
constexpr uint32_t kDepthRing = 4096;
constexpr uint32_t kAnomalyRing = 256;
// The RIFF length field holds the data length plus 36, so the data must stay 36 below the 32-bit
// maximum.
constexpr uint64_t kWavDataMax = 0xFFFFFFFFull - 36;

int32_t g_psg_divisor = 8;
// Gain in 1/256 steps: 256 leaves the samples unchanged.
int32_t g_volume_gain = 256;

int16_t g_mixed[kMixFrames * 2];
float g_mixed_f32[kMixFrames * 2];

struct DepthEntry {
  uint32_t frame, queued_ms, dt_us;
};
struct AnomalyEntry {
  uint32_t frame, flush, value;
  uint8_t kind;  // 0 underrun
};
struct DeliveryRings {
  DepthEntry depth[kDepthRing];
  uint32_t depth_index;
  uint32_t realtime_flushes;
  AnomalyEntry anomaly[kAnomalyRing];
  uint32_t anomaly_index;
  uint32_t events;
  uint64_t prev_underruns;
  uint64_t prev_time;  // performance counter of the previous real-time delivery, 0 = none
};
DeliveryRings g_rings;

// A capture over a regular file (or none) is made in a temporary that replaces the file whole at the stop, so a
// failed capture keeps the old file; anything else (a pipe, a device) is written directly.
struct WavCapture {
  // A null file means no capture is running. When replace is set the file belongs to it and is
  // finished by commit or abort; only a directly opened file is closed with fclose.
  std::FILE* file;
  HostStream* stream;
  uint32_t data_bytes;
  bool write_failed;
  AtomicWriteStream* replace;  // the temporary, null when written directly
};
WavCapture g_wav;

// checked makes the environment lookup happen once per process. Index 0 is FM and 1 is PSG in all
// three arrays, and each side fails on its own.
struct PredrcDump {
  bool checked;
  std::FILE* file[2];
  HostStream* stream[2];
  bool failed[2];
};
PredrcDump g_predrc;

int16_t sat16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The FM frames stretched over the n PSG samples (FM frame k x f / n under PSG sample k) and the PSG divided
// down, into g_mixed; kDivisor 0 divides by the set divisor.
template <int32_t kDivisor>
void mix_frames(const int16_t* fm, uint64_t f, const int16_t* psg, uint32_t n) {
  // With a nonzero kDivisor the compiler knows the divisor and need not emit a general division
  // for each sample.
  const int32_t divisor = kDivisor ? kDivisor : g_psg_divisor;
  // Without FM frames there is nothing to stretch or index, so the mono PSG goes to both channels.
  if (f == 0) {
    for (uint32_t k = 0; k < n; ++k) g_mixed[k * 2] = g_mixed[k * 2 + 1] = sat16(psg[k] / divisor);
    return;
  }
  if (f <= n) {
    // k x f / n as k x ceil(f x 2^40 / n) >> 40: exact while k stays below 2^40 / n (n is at most 16,384),
    // as the fraction of k x f / n is at most (n - 1) / n. No step depends on the one before.
    const uint64_t scale = ((f << 40) + n - 1) / n;
    for (uint32_t k = 0; k < n; ++k) {
      const uint64_t i = (k * scale) >> 40;
      const int32_t p = psg[k] / divisor;
      g_mixed[k * 2] = sat16(fm[i * 2] + p);
      g_mixed[k * 2 + 1] = sat16(fm[i * 2 + 1] + p);
    }
    return;
  }
  // More FM than PSG: frames are skipped by carrying the remainder. With f = 5 and n = 2, k = 0
  // takes frame 0, then rem = 5 moves i to 2 with 1 left, so k = 1 takes frame 2.
  uint64_t i = 0, rem = 0;  // k x f = i x n + rem
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t p = psg[k] / divisor;
    g_mixed[k * 2] = sat16(fm[i * 2] + p);
    g_mixed[k * 2 + 1] = sat16(fm[i * 2 + 1] + p);
    for (rem += f; rem >= n; rem -= n) ++i;
  }
}

// Through the stream when there is one, else straight to the file; false once a write failed.
bool stream_append(HostStream* stream, std::FILE* file, const void* bytes, size_t length) {
  if (stream) {
    host_stream_write(stream, bytes, length);
    // The write's own result is not used; the stream's error field is what tells of a failure.
    return stream->error == 0;
  }
  return std::fwrite(bytes, 1, length, file) == length;
}

uint32_t us_since(uint64_t t0, uint64_t t1) {
  // The device's frequency may still be 0, as when only a capture runs, so SDL is asked then to
  // avoid dividing by zero.
  const uint64_t f = g_audio_device.perf_frequency ? g_audio_device.perf_frequency : SDL_GetPerformanceFrequency();
  return static_cast<uint32_t>((t1 - t0) * 1000000 / f);
}

// Steps 9-11 of a real-time delivery: float conversion, the push under the device lock, the records.
void push_to_device(uint32_t frame, uint32_t n, uint32_t dt_us) {
  AudioDevice& d = g_audio_device;
  AudioTrace& tr = d.trace;
  AudioDeliveryStats& st = g_audio_delivery_stats;
  if (d.device_running) {
    const uint64_t t0 = tr.on ? SDL_GetPerformanceCounter() : 0;
    // Done before the lock is taken, so the conversion does not lengthen the time the audio
    // callback is held off. Dividing by 32768 maps the samples into [-1, 1).
    for (uint32_t i = 0; i < n * 2; ++i) g_mixed_f32[i] = g_mixed[i] / 32768.0f;
    if (tr.on) tr.prepare_ticks += SDL_GetPerformanceCounter() - t0;
  }
  const uint64_t w0 = SDL_GetPerformanceCounter();
  // SDL does not run the device's callback while this lock is held, so the readings, the reset of
  // callback_max_us and the push are one step as the callback sees it.
  SDL_LockAudioDevice(d.device_id);
  const uint64_t w1 = SDL_GetPerformanceCounter();
  const uint32_t wait_us = us_since(w0, w1);
  DrcStats bs;
  rab_stats(&d.bridge, &bs);
  const double buffered = rab_buffered_ms(&d.bridge);
  // Rounded to the nearest millisecond and taken before the push, so it is the depth this delivery
  // found, without its own samples.
  const uint32_t queued_ms = static_cast<uint32_t>(buffered + 0.5);
  g_audio_flush_snapshot = {bs.conceal_events, bs.repeated_frames, wait_us, d.callback_max_us,
                            static_cast<uint32_t>(buffered * 1000.0)};
  // Cleared after it went into the snapshot, so the next snapshot covers only the time since this
  // one.
  d.callback_max_us = 0;
  if (d.device_running) {
    const uint64_t p0 = SDL_GetPerformanceCounter();
    const bool taken = rab_push_f32(&d.bridge, g_mixed_f32, n) == 1;
    // When the float push is not taken, the same mix goes in as 16-bit samples, with the volume
    // already applied.
    if (!taken) rab_push_s16(&d.bridge, g_mixed, n);
    if (tr.on) {
      const uint64_t p1 = SDL_GetPerformanceCounter();
      tr.publish_ticks += p1 - p0;
      if (p1 - p0 > tr.publish_max_ticks) tr.publish_max_ticks = p1 - p0;
      // Counted from w1, after the lock was obtained: this is the time the lock was held, while
      // wait_us is the time spent getting it.
      tr.exclusion_ticks += p1 - w1;
      ++(taken ? tr.prepared : tr.fallback);
      if (wait_us > tr.wait_peak_us) tr.wait_peak_us = wait_us;
      DrcStats now;
      rab_stats(&d.bridge, &now);
      tr.conceals = now.conceal_events;
      tr.repeated = now.repeated_frames;
      tr.underruns = now.underrun_frames;
      tr.overflows = now.overflow_frames;
    }
  }
  SDL_UnlockAudioDevice(d.device_id);
  // Records.
  DeliveryRings& r = g_rings;
  ++r.realtime_flushes;
  r.depth[r.depth_index] = {frame, queued_ms, dt_us};
  // The index names the next slot to write, which in a full ring is also the oldest entry; the
  // text dump relies on this.
  r.depth_index = (r.depth_index + 1) % kDepthRing;
  // flushes is raised only after this call, so it counts the earlier deliveries, turbo ones
  // included. The first 30 stay out of the minimum and the underrun count while the queue settles.
  if (st.flushes >= 30) {
    if (queued_ms < st.min_queued) st.min_queued = queued_ms;
    // The bridge's count is cumulative, so a change since the last delivery means new underruns.
    // However many frames were missed, one delivery records one event.
    if (bs.underrun_frames != r.prev_underruns) {
      ++st.underrun_flushes;
      r.anomaly[r.anomaly_index] = {frame, st.flushes, dt_us, 0};
      r.anomaly_index = (r.anomaly_index + 1) % kAnomalyRing;
      ++r.events;
      // The first 20 events are printed, then every hundredth, so a long run of underruns does not
      // flood standard error; the ring still records them all.
      if (r.events <= 20 || r.events % 100 == 0)
        std::fprintf(stderr, "[AUDIO-DELIVERY] %s frame=%u flush=%u %s=%u (event %u)\n", "UNDERRUN", frame, st.flushes,
                     "dt_us", dt_us, r.events);
    }
  }
  // Kept up to date during the first 30 deliveries too, or their underruns would be reported as
  // new at the first one that counts.
  r.prev_underruns = bs.underrun_frames;
}

}  // namespace

void audio_set_psg_divisor(int32_t divisor) {
  // A value out of range leaves the old divisor in place; 0 in particular must never reach the
  // division in mix_frames.
  if (divisor >= 1 && divisor <= 64) g_psg_divisor = divisor;
}

void audio_set_volume(int volume) {
  const int v = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
  // Percent to 1/256 steps, rounded down: 50 gives 128, 1 gives 2, and 100 gives exactly 256,
  // which skips the volume step.
  g_volume_gain = v * 256 / 100;
}

int32_t audio_volume_gain() { return g_volume_gain; }

// Forgets the previous delivery only; the rings and counters stay. With prev_time at 0 the next
// real-time delivery records an interval of 0 instead of the length of the pause.
void audio_delivery_flush_marks() {
  g_rings.prev_underruns = 0;
  g_rings.prev_time = 0;
}

// One delivery runs in a fixed order over the shared g_mixed: mix, append to the capture, apply
// the volume in place, push to the device, count. Moving a step changes what the later ones see.
void audio_deliver_frame(uint32_t frame, bool realtime, const int16_t* fm, uint64_t fm_count, const int16_t* psg,
                         uint64_t psg_count) {
  const bool device = g_audio_device.device_open;
  // With no device and no capture nobody takes the mix, so the delivery is left out of the
  // counters as well.
  if ((!device && !g_wav.file) || psg_count == 0 || !psg) return;
  // PSG samples past 16,384 are dropped, and all FM frames are then spread over the samples that
  // remain.
  const uint32_t n = static_cast<uint32_t>(psg_count < kMixFrames ? psg_count : kMixFrames);
  const uint64_t f = fm ? fm_count : 0;
  uint32_t dt_us = 0;
  if (realtime) {
    const uint64_t now = SDL_GetPerformanceCounter();
    // Turbo deliveries do not touch prev_time, so the first real-time one after them records an
    // interval that spans them.
    if (g_rings.prev_time) dt_us = us_since(g_rings.prev_time, now);
    g_rings.prev_time = now;
  }
  if (g_psg_divisor == 8)
    mix_frames<8>(fm, f, psg, n);
  else
    mix_frames<0>(fm, f, psg, n);
  // The RIFF lengths are 32-bit: a capture stops growing before they would wrap (about 80 minutes).
  if (g_wav.file && !g_wav.write_failed && uint64_t{g_wav.data_bytes} + n * 4 <= kWavDataMax) {
    // The capture takes the mix before the volume is applied, so a muted game still records at
    // full level. After a failed write nothing more is appended.
    if (!stream_append(g_wav.stream, g_wav.file, g_mixed, size_t{n} * 4)) g_wav.write_failed = true;
    g_wav.data_bytes += n * 4;
  }
  // The gain is at most 256, so the scaled sample always fits 16 bits again.
  if (g_volume_gain != 256)
    for (uint32_t i = 0; i < n * 2; ++i) g_mixed[i] = static_cast<int16_t>(g_mixed[i] * g_volume_gain / 256);
  AudioDeliveryStats& st = g_audio_delivery_stats;
  // A turbo delivery has been mixed and captured by now; only the push to the device is left out.
  if (!realtime)
    ++st.turbo_dropped;
  else if (device)
    push_to_device(frame, n, dt_us);
  st.total_fm_frames += f;
  st.total_psg_frames += n;
  ++st.flushes;
  st.last_fm_frames = f;
  st.last_psg_frames = n;
}

// Writes the 44 bytes of a 16-bit stereo PCM header at the file's current position, which must be
// the start. It runs twice: with length 0 when a capture starts, and with the real length when it
// stops.
void audio_wav_header(uint32_t data_length) {
  if (!g_wav.file) return;
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF length leaves out the first 8 of the 44 header bytes: 1,000 data bytes give 1,036.
  store_le32(h + 4, data_length + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  store_le32(h + 16, 16);
  store_le16(h + 20, 1);
  store_le16(h + 22, 2);
  store_le32(h + 24, kAudioInternalRate);
  store_le32(h + 28, kAudioInternalRate * 4);
  store_le16(h + 32, 4);
  store_le16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  store_le32(h + 40, data_length);
  std::fwrite(h, 1, sizeof h, g_wav.file);
}

int audio_wav_start(const char* path) {
  // A running capture is finished first, so its file is completed before g_wav is overwritten.
  if (g_wav.file) audio_wav_stop();
  if (!path) return -1;
  const std::string target = atomic_replaced_file(path);
  struct stat st;
  AtomicWriteStream* replace = nullptr;
  std::FILE* file = nullptr;
  // stat fails for a path that does not exist yet, so a new file also goes through the temporary.
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    file = std::fopen(target.c_str(), "wb");
  } else if ((replace = atomic_write_open(target.c_str(), UINT64_MAX, kAtomicReplace)) != nullptr) {
    file = atomic_write_stream_file(replace);
  }
  if (!file) return -1;
  g_wav = {file, nullptr, 0, false, replace};
  // Written before the stream is opened on the file, so the samples begin right after it at byte
  // 44.
  audio_wav_header(0);
  g_wav.stream = host_stream_open(file);
  std::fprintf(stderr, "[audio] WAV capture started: %s\n", path);
  return 0;
}

bool audio_wav_active() { return g_wav.file != nullptr; }

bool audio_wav_stop() {
  if (!g_wav.file) return true;
  bool failed = g_wav.write_failed;
  // The stream has to be finished before the seek, because the header is then written straight to
  // the same file.
  if (g_wav.stream && !host_stream_close(g_wav.stream)) failed = true;
  g_wav.stream = nullptr;
  if (std::fseek(g_wav.file, 0, SEEK_SET) != 0) {
    failed = true;
  } else {
    audio_wav_header(g_wav.data_bytes);
    // audio_wav_header returns nothing, so the file's error flag shows whether its write failed.
    if (std::ferror(g_wav.file)) failed = true;
  }
  if (!g_wav.replace) {
    if (std::fclose(g_wav.file) != 0) failed = true;
  } else if (failed) {
    atomic_write_abort(g_wav.replace);  // the old file stays
  } else {
    // The temporary takes the target's place only here, once samples and header are both written
    // without error.
    failed = !atomic_write_commit(g_wav.replace);
  }
  if (failed) std::fputs("[audio] WAV capture write failed\n", stderr);
  // Marks the capture as over. data_bytes keeps its value for the message below, and the next
  // start sets it back to 0.
  g_wav.file = nullptr;
  g_wav.replace = nullptr;
  std::fprintf(stderr, "[audio] WAV capture stopped: %u bytes\n", g_wav.data_bytes);
  return !failed;
}

bool audio_delivery_rings_text(std::string* out) {
  char* text = nullptr;
  size_t length = 0;
  std::FILE* f = open_memstream(&text, &length);
  if (!f) return false;
  const AudioDeliveryStats& st = g_audio_delivery_stats;
  const DeliveryRings& r = g_rings;
  std::fputs("# audio delivery rings \xE2\x80\x94 queue depth at flush entry + anomaly events\n", f);
  std::fprintf(f, "# stats: flushes=%u dropped=%u turbo_dropped=%u underruns=%u min_queued=%u\n", st.flushes,
               st.dropped, st.turbo_dropped, st.underrun_flushes, st.min_queued);
  const uint32_t held = r.events < kAnomalyRing ? r.events : kAnomalyRing;
  std::fprintf(f, "# events (oldest first, ring holds last %u of %u total):\n", held, r.events);
  for (uint32_t i = 0; i < held; ++i) {
    // Begins held entries behind the write index; adding the ring size first keeps the unsigned
    // sum from wrapping. With 3 events and index 3 it starts at slot 0, with a full ring and index
    // 10 at slot 10.
    const AnomalyEntry& e = r.anomaly[(r.anomaly_index + kAnomalyRing - held + i) % kAnomalyRing];
    const bool under = e.kind == 0;
    std::fprintf(f, "EVENT %s frame=%u flush=%u %s=%u\n", under ? "UNDERRUN" : "DROP", e.frame, e.flush,
                 under ? "dt_us" : "queued", e.value);
  }
  const uint32_t depth = r.realtime_flushes < kDepthRing ? r.realtime_flushes : kDepthRing;
  std::fprintf(f, "# depth ring (oldest first, last %u of %u realtime flushes):\n", depth, r.realtime_flushes);
  for (uint32_t i = 0; i < depth; ++i) {
    const DepthEntry& e = r.depth[(r.depth_index + kDepthRing - depth + i) % kDepthRing];
    std::fprintf(f, "DEPTH frame=%u queued=%u dt_us=%u\n", e.frame, e.queued_ms, e.dt_us);
  }
  // text and length are only final once the memory stream is closed, so the copy comes after. The
  // buffer was allocated by open_memstream and is freed here whether or not the close succeeded.
  const bool ok = std::fclose(f) == 0;
  if (ok) out->assign(text, length);
  std::free(text);
  return ok;
}

int audio_write_delivery_rings(const char* path) {
  std::string text;
  // The conditions run left to right: a null path or a failed dump means no file is written.
  return path && audio_delivery_rings_text(&text) && write_file_whole(path, text.data(), text.size()) == 0 ? 0 : -1;
}

void audio_predrc_dump() {
  PredrcDump& d = g_predrc;
  if (!d.checked) {
    d.checked = true;
    const char* base = env_value("GENESIS_AUDIO_PREDRC");
    if (base && *base && path_fits("[PREDRC] no dump:", base)) {
      const std::string b = base;
      const char* suffix[2] = {".fm.s16", ".psg.s16"};
      for (int i = 0; i < 2; ++i) {
        // Either file may fail to open without stopping the other; a null entry is skipped in the
        // write loop below.
        d.file[i] = std::fopen((b + suffix[i]).c_str(), "wb");
        if (d.file[i]) d.stream[i] = host_stream_open(d.file[i]);
      }
      std::fprintf(stderr, "[PREDRC] dumping pre-resample mixer output to %s.{fm,psg}.s16\n", base);
    }
  }
  const AudioTickOutput& o = g_audio_last_output;
  const void* data[2] = {o.fm, o.psg};
  // An FM frame is two 16-bit samples, 4 bytes; a PSG sample is mono, 2 bytes.
  const size_t bytes[2] = {static_cast<size_t>(o.fm_count) * 4, static_cast<size_t>(o.psg_count) * 2};
  // A failed side is not written again, while the other goes on.
  for (int i = 0; i < 2; ++i)
    if (d.file[i] && !d.failed[i] && data[i] && bytes[i])
      d.failed[i] = !stream_append(d.stream[i], d.file[i], data[i], bytes[i]);
}
