// Time-stamped sound-chip writes, queued by the bus and drained once per frame by the synthesis.
#pragma once
#include <cstdint>

struct AudioEvent {
  uint32_t cycle;  // master cycle within the frame
  uint8_t port;    // 0/1 YM2612 part I address/data, 2/3 part II, 4 PSG
  uint8_t value;
};

constexpr uint32_t kAudioRingSize = 262144;

struct AudioEventRing {
  AudioEvent entries[kAudioRingSize];
  uint64_t head;  // next free entry
  uint64_t tail;  // oldest pending entry
  uint64_t overflow_count;
};
extern AudioEventRing g_audio_events;

void audio_event_push(uint32_t cycle, uint8_t port, uint8_t value);
