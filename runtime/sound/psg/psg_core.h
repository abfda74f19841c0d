// The two tone/noise chip cores behind PsgDevice, and what they share: write protocol, levels, low-pass filter.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sound/psg/psg_device.h"

static_assert(std::endian::native == std::endian::little, "register blocks are stored as little-endian bytes");

// Output level per attenuation, 2 dB steps, 15 silent (full scale 8191 so four channels fit 16 bits).
inline constexpr std::array<int32_t, 16> kPsgAmplitude = {8191, 6506, 5168, 4105, 3261, 2590, 2057, 1634,
                                                          1298, 1031, 819,  650,  516,  410,  326,  0};

// Noise reload per rate 0-2, in output samples; rate 3 follows tone 2.
inline constexpr std::array<int32_t, 3> kPsgNoiseRate = {16, 32, 64};

constexpr uint32_t kPsgPlaneSamples = 8192;

// First bytes of both cores, so one residual drop serves both.
struct PsgCoreHead {
  uint32_t init;      // 0 until the first reset
  uint32_t leftover;  // input clocks not yet turned into a sample
};

// One-pole low-pass shared by every output: y = ((x + x1) * 2517 + y1 * 60504) / 65536, truncated, saturated.
inline int32_t psg_lowpass(int32_t x, int32_t& prev_x, int32_t& prev_y) {
  int64_t y = (static_cast<int64_t>(x + prev_x) * 2517 + static_cast<int64_t>(prev_y) * 60504) / 65536;
  if (y > 32767) y = 32767;
  if (y < -32768) y = -32768;
  prev_x = x;
  prev_y = static_cast<int32_t>(y);
  return prev_y;
}

// Latch/data byte protocol, common to both register blocks. Returns true when a volume changed value.
// Power-on register values shared by both cores: periods and counters 1, all channels silent, noise counter 16,
// the noise register seeded with its top bit.
template <typename Regs>
inline void psg_regs_power_on(Regs& r) {
  r = Regs{};
  for (unsigned j = 0; j < 3; ++j) {
    r.tone_p[j] = 1;
    r.tone_c[j] = 1;
  }
  for (unsigned j = 0; j < 4; ++j) r.vol[j] = 15;
  r.noise_c = 16;
  r.lfsr = 0x8000;
}

template <typename Regs>
inline bool psg_apply_write(Regs& r, uint8_t byte) {
  unsigned reg;
  if (byte & 0x80) {
    reg = (byte >> 4) & 7;
    r.latch = static_cast<uint8_t>(reg);
  } else {
    reg = r.latch & 7;
  }
  const unsigned ch = reg >> 1;
  if (reg & 1) {
    const uint8_t old = r.vol[ch];
    r.vol[ch] = byte & 0x0F;
    return old != r.vol[ch];
  }
  if (ch < 3) {
    if (byte & 0x80)
      r.tone_p[ch] = static_cast<uint16_t>((r.tone_p[ch] & 0x3F0) | (byte & 0x0F));
    else
      r.tone_p[ch] = static_cast<uint16_t>((r.tone_p[ch] & 0x00F) | ((byte & 0x3F) << 4));
  } else {
    // hardware: any write of the noise control restarts the shift register
    r.noise_ctrl = byte & 7;
    r.lfsr = 0x8000;
  }
  return false;
}

// ---- kind 0: mono at the master clock --------------------------------------------------------------------

constexpr uint32_t kPsgMonoDivider = 240;  // master cycles per sample: 16 chip clocks of master/15

// Register block, stored byte for byte in the file form and the rollback section.
struct PsgMonoRegs {
  uint16_t tone_p[3];  // 0: periods 0-1023
  uint8_t pad6[2];     // 6
  int32_t tone_c[3];   // 8: counters in samples, 1-1023
  uint8_t tone_o[3];   // 20: output flip-flops
  uint8_t vol[4];      // 23: attenuations, tones 0-2 then noise
  uint8_t noise_ctrl;  // 27: bit 2 white, bits 1-0 rate
  int32_t noise_c;     // 28: 1-1023
  uint16_t lfsr;       // 32
  uint8_t noise_ff;    // 34: divide-by-two stage before the shift
  uint8_t noise_o;     // 35
  uint8_t latch;       // 36: channel in bits 2-1, volume flag in bit 0
  uint8_t pad37[3];    // 37
  int32_t filt_y;      // 40
  int32_t filt_x;      // 44
};
static_assert(sizeof(PsgMonoRegs) == 48);
static_assert(offsetof(PsgMonoRegs, tone_c) == 8);
static_assert(offsetof(PsgMonoRegs, tone_o) == 20);
static_assert(offsetof(PsgMonoRegs, vol) == 23);
static_assert(offsetof(PsgMonoRegs, noise_ctrl) == 27);
static_assert(offsetof(PsgMonoRegs, noise_c) == 28);
static_assert(offsetof(PsgMonoRegs, lfsr) == 32);
static_assert(offsetof(PsgMonoRegs, noise_ff) == 34);
static_assert(offsetof(PsgMonoRegs, noise_o) == 35);
static_assert(offsetof(PsgMonoRegs, latch) == 36);
static_assert(offsetof(PsgMonoRegs, filt_y) == 40);
static_assert(offsetof(PsgMonoRegs, filt_x) == 44);

constexpr size_t kPsgMonoFileSize = 64;     // block, leftover, mask, masked filter x and y
constexpr size_t kPsgMonoSectionHead = 68;  // the same plus the pending count; 8 bytes per pending sample follow

struct PsgMonoCore {
  PsgCoreHead head;
  PsgMonoRegs regs;
  uint32_t mask;  // bit 0-2 tones, bit 3 noise; 15 = all
  int32_t mask_filt_x;
  int32_t mask_filt_y;
  uint32_t masked_planes;  // planes 2 and 3 hold their own data
  uint32_t mask_follows;   // masked filter state is the full filter's
  uint64_t produced;
  uint64_t consumed;
  // 0 full mix filtered, 1 full mix raw, 2 masked mix filtered, 3 masked mix raw
  int16_t planes[4][kPsgPlaneSamples];
  // White-noise step to the power 2^i, as 16 column words each.
  uint16_t lfsr_jump[13][16];
  uint32_t lfsr_jump_built;
};

PsgMonoCore* psg_mono_create();
void psg_mono_destroy(PsgMonoCore* c);
void psg_mono_reset(PsgMonoCore* c);
void psg_mono_write(PsgMonoCore* c, uint8_t byte);
void psg_mono_run(PsgMonoCore* c, uint64_t master_cycles);
uint64_t psg_mono_available(PsgMonoCore* c);
uint64_t psg_mono_read(PsgMonoCore* c, int16_t* dst, uint64_t count);
uint64_t psg_mono_read_pair(PsgMonoCore* c, int16_t* filtered, int16_t* unfiltered, uint64_t count);
uint64_t psg_mono_peek(PsgMonoCore* c, int16_t* filtered, int16_t* unfiltered, uint64_t count);
int psg_mono_set_mask(PsgMonoCore* c, uint32_t mask);
int psg_mono_save(PsgMonoCore* c, FILE* file);
int psg_mono_load(PsgMonoCore* c, FILE* file);
size_t psg_mono_serialize(PsgMonoCore* c, uint8_t* dst, size_t capacity);
int psg_mono_deserialize(PsgMonoCore* c, const uint8_t* src, size_t length);
uint64_t psg_mono_hash(PsgMonoCore* c);
int psg_mono_state_text(PsgMonoCore* c, char* buffer, int size);
// Advances a white-noise register by steps shifts (jump table for long runs).
uint16_t psg_mono_lfsr_advance(PsgMonoCore* c, uint16_t lfsr, uint32_t steps);

// Residual drop of either core: the partial-sample clock remainder is discarded.
void psg_core_drop_residual(void* core);

// ---- kind 1: stereo at the chip clock, Game Gear panning -------------------------------------------------

constexpr uint32_t kPsgStereoDivider = 16;

struct PsgStereoRegs {
  uint16_t tone_p[3];  // 0
  uint8_t pad6[2];     // 6
  int32_t tone_c[3];   // 8: counters in frames
  uint8_t tone_o[3];   // 20
  uint8_t vol[4];      // 23
  uint8_t noise_ctrl;  // 27
  int32_t noise_c;     // 28
  uint16_t lfsr;       // 32
  uint8_t noise_o;     // 34
  uint8_t latch;       // 35
  uint8_t gg_panning;  // 36: bits 7-4 noise/tone2/tone1/tone0 left, bits 3-0 the same right
  uint8_t pad37[3];    // 37
  int32_t filt_yl;     // 40
  int32_t filt_xl;     // 44
  int32_t filt_yr;     // 48
  int32_t filt_xr;     // 52
};
static_assert(sizeof(PsgStereoRegs) == 56);
static_assert(offsetof(PsgStereoRegs, noise_c) == 28);
static_assert(offsetof(PsgStereoRegs, lfsr) == 32);
static_assert(offsetof(PsgStereoRegs, noise_o) == 34);
static_assert(offsetof(PsgStereoRegs, latch) == 35);
static_assert(offsetof(PsgStereoRegs, gg_panning) == 36);
static_assert(offsetof(PsgStereoRegs, filt_yl) == 40);
static_assert(offsetof(PsgStereoRegs, filt_xr) == 52);

constexpr size_t kPsgStereoFileSize = 60;

struct PsgStereoCore {
  PsgCoreHead head;
  PsgStereoRegs regs;
  uint64_t produced;
  uint64_t consumed;
  int16_t frames[kPsgPlaneSamples][2];  // left, right
  // Derived from vol and gg_panning, indexed by tone0 | tone1 << 1 | tone2 << 2 | noise << 3.
  int32_t mix_left[16];
  int32_t mix_right[16];
  uint32_t audible;     // channels with a level that reach a side
  uint32_t mono;        // both tables equal
  uint32_t mix_builds;  // times the tables were rebuilt (diagnostic)
};

PsgStereoCore* psg_stereo_create();
void psg_stereo_destroy(PsgStereoCore* c);
void psg_stereo_reset(PsgStereoCore* c);
void psg_stereo_write(PsgStereoCore* c, uint8_t byte);
void psg_stereo_run(PsgStereoCore* c, uint64_t input_clocks);
uint64_t psg_stereo_available(PsgStereoCore* c);
uint64_t psg_stereo_read(PsgStereoCore* c, int16_t* dst, uint64_t frames);
int psg_stereo_set_panning(PsgStereoCore* c, uint8_t byte);
int psg_stereo_save(PsgStereoCore* c, FILE* file);
int psg_stereo_load(PsgStereoCore* c, FILE* file);
int psg_stereo_state_text(PsgStereoCore* c, char* buffer, int size);
void psg_stereo_build_mix(PsgStereoCore* c);

extern const PsgOps kPsgMonoOps;
extern const PsgOps kPsgStereoOps;
