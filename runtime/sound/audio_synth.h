// Per-tick synthesis: the queued sound writes replayed in time order into the FM and the PSG, one audio
// frame of output per call.
#pragma once
#include <cstdint>

#include "sound/audio_events.h"

constexpr uint32_t kAudioFrameCycles = 895780;  // master cycles per audio frame (260 short of a video frame)
constexpr uint32_t kPsgCyclesPerSample = 240;

// A drained write with its position in the drain order.
struct AudioWorkEvent {
  AudioEvent ev;
  uint32_t queue_index;
};

// Unfiltered cross-fade state (the bypass_filter setting).
struct AudioFadeState {
  bool bypass;
  uint32_t fm_fade_len;
  uint32_t psg_fade_len;
  uint32_t fm_fade_pos;
  uint32_t psg_fade_pos;
  bool produced;
};
extern AudioFadeState g_audio_fade;

void audio_reset();
void audio_render_frame(int16_t* fm_out, uint64_t fm_capacity, uint64_t* fm_count_out, int16_t* psg_out,
                        uint64_t psg_capacity, uint64_t* psg_count_out);
void audio_set_bypass_filter(bool on);

// Pair guard (unless disabled) and a stable bottom-up merge sort by cycle; scratch holds n entries.
void audio_events_sort(AudioWorkEvent* events, AudioWorkEvent* scratch, uint32_t n, bool pair_guard);

// The output of the last audio_render_frame call (buffers as passed; counts 0 when none).
struct AudioTickOutput {
  const int16_t* fm;
  uint64_t fm_count;
  const int16_t* psg;
  uint64_t psg_count;
};
extern AudioTickOutput g_audio_last_output;
