// Rate-control bridge: buffers pushed audio, resamples it with a windowed-sinc polyphase filter at a steered
// ratio that holds the fill level near a target, and hides underruns by looping the last period.
#pragma once
#include <cstdint>

struct DrcParams {
  int32_t mode;        // 0 coarse+fine period search, 1 exhaustive, 2 exhaustive with a concealment limit
  int32_t channels;    // 1 or 2, interleaved
  double input_rate;   // frames per second pushed
  double output_rate;  // frames per second pulled
  int32_t taps;        // filter length, even, at least 4
  int32_t phases;      // sub-sample positions of the filter table, at least 16
  double target_ms;    // fill level aimed at
  double max_ms;       // minimum ring capacity
  double gain;         // controller gain
  double max_adjust;   // limit of the ratio adjustment, below 1
  double error_tc_ms;  // error filter time constant
  double slew;         // adjustment slew: at most slew / 100 x 0.012 per pull
  double deadband_ms;  // fill error ignored within this distance of the target
  double extra_a;      // validated only
  double extra_b;      // validated only
  double preroll_ms;   // fill required before the first output
  int32_t conceal;     // underrun concealment on
  double min_period_ms;
  double max_period_ms;
  double max_conceal_ms;  // mode 2: longest concealment before silence
  double crossfade_ms;    // cross-fade at the loop point of a concealment
};

struct DrcStats {
  uint64_t pushed_frames;
  uint64_t pulled_frames;
  uint64_t underrun_frames;
  uint64_t overflow_frames;
  uint64_t repeated_frames;
  uint64_t conceal_events;
  double fill_ms;
  double ratio_adjust;
};

struct DrcState {
  DrcParams p;
  int32_t half_taps;
  float* table;  // phases rows of taps coefficients
  float* ring;   // ring_frames frames of channels samples
  int64_t ring_frames;
  uint64_t write_pos;
  double read_pos;
  double step;
  double error_filtered;
  double adjust;
  double out_gain;
  bool started;
  double start_ms;
  float last_frame[2];
  bool concealing;
  double conceal_start;
  double conceal_period;
  double conceal_pos;
  uint64_t conceal_frames;
  DrcStats stats;
};

void rab_defaults(DrcParams* p);
// 0 or an error code: 1 missing argument, 8 mode, 9 bad float field, 2 channels, 3 taps, 4 phases, 5 rates,
// 10 sizes out of range, 6/7 allocation.
int rab_init(DrcState* s, const DrcParams* p);
void rab_free(DrcState* s);
void rab_reset(DrcState* s);
int rab_push_f32(DrcState* s, const float* frames, int64_t count);
void rab_push_s16(DrcState* s, const int16_t* frames, int64_t count);
void rab_pull(DrcState* s, int16_t* out, int64_t count);
double rab_buffered_ms(const DrcState* s);
void rab_stats(const DrcState* s, DrcStats* out);
