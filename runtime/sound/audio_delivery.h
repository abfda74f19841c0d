// Per-tick audio delivery: FM and PSG mixed at the internal rate, WAV capture, volume, push into the bridge.
#pragma once
#include <cstdint>
#include <string>

struct AudioDeliveryStats {
  uint64_t last_fm_frames;
  uint64_t last_psg_frames;
  uint64_t total_fm_frames;
  uint64_t total_psg_frames;
  uint32_t flushes;
  uint32_t dropped;  // no delivery condition counts here; reported as 0
  uint32_t turbo_dropped;
  uint32_t underrun_flushes;
  uint32_t min_queued;  // lowest queued ms seen after the first 30 flushes
};
extern AudioDeliveryStats g_audio_delivery_stats;

struct AudioFlushSnapshot {
  uint64_t conceal_events;
  uint64_t repeated_frames;
  uint32_t lock_wait_us;
  uint32_t callback_max_us;
  uint32_t queued_us;
};
extern AudioFlushSnapshot g_audio_flush_snapshot;

// Mixer settings: the PSG divisor (8; 1..64 from "--psg-vol-div") and the volume gain (256 = unity).
void audio_set_psg_divisor(int32_t divisor);
void audio_set_volume(int volume);  // 0..100, clamped
int32_t audio_volume_gain();

void audio_deliver_frame(uint32_t frame, bool realtime, const int16_t* fm, uint64_t fm_count, const int16_t* psg,
                         uint64_t psg_count);

int audio_wav_start(const char* path);
// Ends the capture: the file is replaced whole by what was captured; false (said) when that failed, the old file
// then kept.
bool audio_wav_stop();
bool audio_wav_active();
void audio_wav_header(uint32_t data_length);
// The delivery rings as text (the stats, the anomaly events, the depth ring); false when it cannot be made.
bool audio_delivery_rings_text(std::string* out);
// The same text replacing the file whole (write_file_whole); 0 written, -1 failed with the old file kept.
int audio_write_delivery_rings(const char* path);
// "GENESIS_AUDIO_PREDRC": appends the last rendered tick's FM and PSG output to raw dump files.
void audio_predrc_dump();

// Clears the previous underrun count and delivery time (every output flush).
void audio_delivery_flush_marks();
