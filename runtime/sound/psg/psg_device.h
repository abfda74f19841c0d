// The PSG as the rest of the machine sees it: a device handle over one of two tone/noise chip cores.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sound/sound.h"

// Operations of one core kind, in table order; optional entries may be empty.
struct PsgOps {
  void* (*create)();                                                                          // 0
  void (*destroy)(void* core);                                                                // 1
  void (*reset)(void* core);                                                                  // 2
  void (*write)(void* core, uint8_t byte);                                                    // 3
  void (*run)(void* core, uint64_t input_clocks);                                             // 4
  uint64_t (*available)(void* core);                                                          // 5
  uint64_t (*read)(void* core, int16_t* dst, uint64_t count);                                 // 6
  int (*set_panning)(void* core, uint8_t byte);                                               // 7
  int (*save)(void* core, FILE* file);                                                        // 8
  int (*load)(void* core, FILE* file);                                                        // 9
  int (*set_mask)(void* core, uint32_t mask);                                                 // 10
  uint64_t (*peek)(void* core, int16_t* filtered, int16_t* unfiltered, uint64_t count);       // 11
  uint64_t (*read_pair)(void* core, int16_t* filtered, int16_t* unfiltered, uint64_t count);  // 12, optional
  void (*drop_residual)(void* core);                                                          // 13, optional
  size_t (*serialize)(void* core, uint8_t* dst, size_t capacity);                             // 14, optional
  int (*deserialize)(void* core, const uint8_t* src, size_t length);                          // 15, optional
  uint64_t (*hash)(void* core);                                                               // 16, optional
  int (*state_text)(void* core, char* buffer, int size);                                      // 17
};

constexpr uint32_t kPsgKindMono = 0;    // master clock in, one mono sample per 240 cycles
constexpr uint32_t kPsgKindStereo = 1;  // chip clock in, one stereo frame per 16 clocks, Game Gear panning
constexpr uint32_t kGenesisMasterClockHz = 53693175;

struct PsgDevice {
  const PsgOps* ops;
  void* core;
  uint32_t channels;  // samples per output frame
  uint32_t divider;   // input clocks per output frame
  uint32_t clock;     // input clock in Hz
};

// Every operation accepts a null device and then does nothing and returns 0 (the write, the save-file block, the
// rollback section and the hash, and the machine's one device, are in sound/sound.h).
PsgDevice* psg_create(uint32_t kind, uint32_t input_clock_hz);
void psg_reset(PsgDevice* dev);
void psg_run(PsgDevice* dev, uint64_t input_clocks);
uint64_t psg_available(PsgDevice* dev);
uint64_t psg_read(PsgDevice* dev, int16_t* filtered, int16_t* unfiltered, uint64_t count);
uint64_t psg_peek(PsgDevice* dev, int16_t* filtered, int16_t* unfiltered, uint64_t count);
void psg_drop_residual(PsgDevice* dev);
uint32_t psg_sample_rate(PsgDevice* dev);
