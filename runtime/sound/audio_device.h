// The SDL audio output device and the rate-control bridge between the emulation thread and its callback.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "sound/rate_bridge.h"

constexpr int kAudioInternalRate = 223721;  // mixed frames per second (one per PSG sample)

struct AudioTrace {
  bool on;  // GENESIS_AUDIO_BUFFER_TRACE
  uint64_t callbacks, callback_peak_us;
  uint64_t prepared, fallback, prepare_ticks, publish_ticks, publish_max_ticks, exclusion_ticks, wait_peak_us;
  uint64_t conceals, repeated, underruns, overflows, fill_us;
};

struct AudioDevice {
  SDL_AudioDeviceID device_id;  // 0 when none is open
  bool device_open;             // the callback may pull from the bridge
  bool device_running;          // not paused; deliveries push only while set
  int rate;                     // obtained device rate
  DrcState bridge;
  uint64_t perf_frequency;
  uint32_t callback_max_us;  // longest callback since the last push
  AudioTrace trace;
};
extern AudioDevice g_audio_device;

// Opens the default output at the given rate (start-up has already fallen back to 48,000 when out of range).
int audio_open(int rate);
void audio_device_callback(void* user, Uint8* stream, int length);
void audio_set_running(bool run);
// Empties the bridge (and the delivery's underrun and timing marks) without pausing.
void audio_output_flush();
void audio_close();
