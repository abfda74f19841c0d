// The SDL audio device: open, callback pulling from the bridge, pause/resume, flush and close.
#include "sound/audio_device.h"

#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "sound/audio_delivery.h"

// Opens the SDL output, feeds its callback from the rate bridge and tears both down. The callback
// and the control functions share g_audio_device: device_open gates the callback's use of the
// bridge, and the SDL device lock keeps a reset or shutdown from overlapping a pull. Pausing and
// flushing do nothing until audio_open has succeeded, and audio_close clears device_id so that
// audio_open can run again.
AudioDevice g_audio_device;

int audio_open(int rate) {
  AudioDevice& d = g_audio_device;
  // A second open while a device exists succeeds without looking at the new rate.
  if (d.device_id) return 0;
  const char* tv = env_value("GENESIS_AUDIO_BUFFER_TRACE");
  d.trace = AudioTrace{};
  d.trace.on = tv && *tv && std::strcmp(tv, "0") != 0;
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = audio_device_callback;
  // Only the frequency may differ from the request, so the callback can rely on 16-bit stereo. SDL
  // opens the device paused, so no callback pulls while the bridge is being set up.
  d.device_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (d.device_id == 0) {
    std::fprintf(stderr, "audio: SDL_OpenAudioDevice failed: %s\n", SDL_GetError());
    return -1;
  }
  if (d.trace.on) {
    const char* drv = SDL_GetCurrentAudioDriver();
    std::fprintf(stderr, "[audio device] driver=%s rate=%d samples=%u channels=%u format=%u\n", drv ? drv : "(null)",
                 have.freq, static_cast<unsigned>(have.samples), static_cast<unsigned>(have.channels),
                 static_cast<unsigned>(have.format));
  }
  d.rate = have.freq;
  DrcParams p;
  rab_defaults(&p);
  p.channels = 2;
  p.conceal = 1;
  p.input_rate = kAudioInternalRate;
  p.output_rate = have.freq;
  p.preroll_ms = 200;
  if (rab_init(&d.bridge, &p) != 0) {
    std::fputs("audio: rab_init (DRC bridge) failed\n", stderr);
    SDL_CloseAudioDevice(d.device_id);
    d.device_id = 0;
    return -1;
  }
  d.device_open = true;
  d.device_running = true;
  audio_delivery_flush_marks();
  d.perf_frequency = SDL_GetPerformanceFrequency();
  g_audio_flush_snapshot = AudioFlushSnapshot{};
  d.callback_max_us = 0;
  g_audio_delivery_stats.min_queued = 0xFFFFFFFFu;
  // Unpausing comes last: from here the callback may run at any time, and it needs the bridge and
  // device_open ready.
  SDL_PauseAudioDevice(d.device_id, 0);
  std::fprintf(stderr, "[audio] DRC bridge: %d Hz internal -> %d Hz device (preroll %.0f ms, conceal %s)\n",
               kAudioInternalRate, have.freq, 200.0, "on");
  return 0;
}

void audio_device_callback(void*, Uint8* stream, int length) {
  AudioDevice& d = g_audio_device;
  if (!d.device_open) {
    SDL_memset(stream, 0, static_cast<size_t>(length));
    return;
  }
  const uint64_t t0 = SDL_GetPerformanceCounter();
  // A stereo frame of 16-bit samples is 4 bytes, so a 4096-byte buffer asks for 1024 frames.
  rab_pull(&d.bridge, reinterpret_cast<int16_t*>(stream), length / 4);
  const uint64_t t1 = SDL_GetPerformanceCounter();
  const uint64_t us = d.perf_frequency ? (t1 - t0) * 1000000 / d.perf_frequency : 0;
  if (us > d.callback_max_us) d.callback_max_us = static_cast<uint32_t>(us);
  if (d.trace.on) {
    ++d.trace.callbacks;
    if (us > d.trace.callback_peak_us) d.trace.callback_peak_us = us;
  }
}

void audio_output_flush() {
  AudioDevice& d = g_audio_device;
  if (!d.device_id) return;
  // The lock waits out a running callback, so the reset can't land in the middle of a pull.
  SDL_LockAudioDevice(d.device_id);
  rab_reset(&d.bridge);
  audio_delivery_flush_marks();
  SDL_UnlockAudioDevice(d.device_id);
}

void audio_set_running(bool run) {
  AudioDevice& d = g_audio_device;
  if (!d.device_open || run == d.device_running) return;
  // Stopping pauses before the flush and starting flushes before the unpause, so the bridge is
  // emptied while the device is paused either way and sound from before the pause isn't heard on
  // resume.
  if (!run) SDL_PauseAudioDevice(d.device_id, 1);
  audio_output_flush();
  d.device_running = run;
  if (run) SDL_PauseAudioDevice(d.device_id, 0);
}

void audio_close() {
  AudioDevice& d = g_audio_device;
  AudioTrace& tr = d.trace;
  if (d.device_id) {
    SDL_LockAudioDevice(d.device_id);
    if (tr.on) {
      DrcStats s;
      rab_stats(&d.bridge, &s);
      tr.conceals = s.conceal_events;
      tr.repeated = s.repeated_frames;
      tr.underruns = s.underrun_frames;
      tr.overflows = s.overflow_frames;
      tr.fill_us = static_cast<uint64_t>(rab_buffered_ms(&d.bridge) * 1000.0);
    }
    // Cleared under the lock, so a callback arriving before the close writes silence instead of
    // pulling; the bridge is freed only after SDL has closed the device.
    d.device_open = false;
    SDL_UnlockAudioDevice(d.device_id);
    SDL_CloseAudioDevice(d.device_id);
    d.device_id = 0;
    rab_free(&d.bridge);
    d.device_running = false;
    if (tr.on && d.perf_frequency) {
      const uint64_t n = tr.prepared + tr.fallback;
      const double f = static_cast<double>(d.perf_frequency);
      // Averages are taken over prepared plus fallback: 50,000 ticks at 10 MHz over 100 of them
      // give 50 us, and a count of zero gives 0.
      const double prep = n ? tr.prepare_ticks * 1e6 / f / n : 0.0;
      const double pub = n ? tr.publish_ticks * 1e6 / f / n : 0.0;
      const double excl = n ? tr.exclusion_ticks * 1e6 / f / n : 0.0;
      const double pub_max = tr.publish_max_ticks * 1e6 / f;
      std::fprintf(stderr,
                   "[audio buffer ownership] prepared=%llu fallback=%llu prepare_us=%.3f publish_body_us=%.3f "
                   "publish_max_us=%.3f exclusion_us=%.3f\n",
                   static_cast<unsigned long long>(tr.prepared), static_cast<unsigned long long>(tr.fallback), prep,
                   pub, pub_max, excl);
      std::fprintf(stderr,
                   "[audio callback ownership] callbacks=%llu callback_peak_us=%llu wait_peak_us=%llu conceals=%llu "
                   "repeated=%llu underruns=%llu overflows=%llu fill_us=%llu\n",
                   static_cast<unsigned long long>(tr.callbacks), static_cast<unsigned long long>(tr.callback_peak_us),
                   static_cast<unsigned long long>(tr.wait_peak_us), static_cast<unsigned long long>(tr.conceals),
                   static_cast<unsigned long long>(tr.repeated), static_cast<unsigned long long>(tr.underruns),
                   static_cast<unsigned long long>(tr.overflows), static_cast<unsigned long long>(tr.fill_us));
    }
  }
}
