// The played YM2612: one chip instance behind a fixed gain and a one-pole low-pass, its output rings, its
// save-file block, rollback section and state hash (those three in sound/sound.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sound/sound.h"

constexpr uint32_t kFmRingFrames = 8192;
constexpr uint32_t kFmCyclesPerSample = 1008;  // master cycles per FM output frame (prescale 6 x 24 x 7)
constexpr uint32_t kFmChipBytesMax = 1048576;

struct FmStage {
  bool fm_ready;
  uint32_t fm_phase;      // master cycles toward the next sample, below 1,008 after an advance
  int32_t fm_x1[2];       // previous gained input (left, right), not clamped
  int32_t fm_y1[2];       // previous filter output, clamped to 16 bits
  uint64_t ring_count;    // frames written since the rings were last emptied
  uint64_t ring_read;     // frames already taken
  uint32_t channel_mask;  // bits 0-5 FM channels 1-6, bit 6 the DAC
  int32_t mask_x1[2];
  int32_t mask_y1[2];
  bool mask_diverged;  // the masked rings hold their own content
  bool mask_synced;    // last chunk ran with all channels: masked filter state = full-mix state
  int16_t full[kFmRingFrames * 2];
  int16_t full_raw[kFmRingFrames * 2];
  int16_t masked[kFmRingFrames * 2];
  int16_t masked_raw[kFmRingFrames * 2];
};
extern FmStage g_fm_stage;

// Creates the chip on first use and resets it and the output stage (the DAC latch and enable survive).
void fm_init();
// Generates up to n frames into the rings (no more than the rings can hold).
void fm_generate(uint32_t n);
// Register write on the played chip: port 0/2 address part I/II, 1/3 data.
void fm_write(uint8_t port, uint8_t value);
// Whether that write can change the frames generated after it (false: the address latch, the timer registers).
bool fm_write_changes_output(uint8_t port, uint8_t value);
// Advances the chip by d master cycles, generating the frames that become due.
void fm_advance(uint32_t d);
// The chip's clock prescale (6).
uint32_t fm_prescale();

uint64_t fm_pending();
// Copies up to k pending frames (filtered, unfiltered; either may be null) and consumes them.
uint64_t fm_take(int16_t* filtered, int16_t* unfiltered, uint64_t k);

// Test hook: the gain and filter step on one channel; returns y, updates x1/y1, writes the saturated gain.
int16_t fm_filter_step(int32_t x, int32_t* x1, int32_t* y1, int16_t* raw);
// n stereo frames (left, right interleaved) through fm_filter_step, the same values; x1/y1 hold both sides.
void fm_filter_run(const int32_t* in, uint32_t n, int32_t* x1, int32_t* y1, int16_t* out, int16_t* raw);
