// One guest tick: input into the ports, the 262-line video frame with the game code, the tick's sound.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/input_record.h"
#include "core/machine_hooks.h"

// What the frame loop hands to each tick. Any entry may be null.
struct TickHooks {
  void (*pre_tick)(void* user);  // before the video frame
  VdpLineFn line_fn;             // the video frame's per-line output
  void* line_object;             // handed to line_fn (a VdpLineSink for vdp_output_forward)
  int (*post_tick)(void* user);  // after the sound; 0 stops the run
  void* user;                    // argument of both hooks
  const HdLineHooks* hd_hooks;
};

// Sound output of a tick: FM stereo frames (two samples each) and PSG samples, with the counts written back.
struct TickAudioOut {
  int16_t* fm;
  uint64_t fm_capacity;  // frames: 4,096
  uint64_t* fm_count;
  int16_t* psg;
  uint64_t psg_capacity;  // samples: 16,384
  uint64_t* psg_count;
};
constexpr uint64_t kTickFmFrames = 4096;
constexpr uint64_t kTickPsgSamples = 16384;

// Runs one tick; 0 when the run must stop (replay diagnosis finished or the post-tick hook said so).
// A null input repeats the last record.
int runner_guest_tick(const InputRecord* input, TickAudioOut* audio, const TickHooks* hooks);
void runner_pre_tick_hook(void* user);
int runner_post_tick_hook(void* user);
int runner_return_true(void* user);

// "--framelog" file (null = none); the frame loop writes one line per frame through runner_frame_log_line.
void runner_set_frame_log(std::FILE* file);
void runner_frame_log_line(uint32_t frame);
// FNV-1a 64 over the 64 KiB of work RAM.
uint64_t runner_work_ram_hash();

// Ticks run (the rollback "input" section's counter).
extern uint64_t g_runner_tick_counter;
// The frame of the run the tick belongs to, as the frame loop counts it (no state load or rewind changes it): the
// frame a crash report names.
extern uint64_t g_runner_run_frame;
// Last input record (repeated by a tick called without one).
extern InputRecord g_runner_last_input;
