// Fixed and computed tables of the YM2612 operator, phase and envelope units.
#pragma once
#include <array>
#include <cstdint>

// Attenuations from here on shift the exponent 13 or more places: the operator outputs 0.
inline constexpr uint32_t kYmSilentAttenuation = 13 * 256 / 4;
// Offset of the second half wave's levels: above the largest log-sine (2,137) plus 4 x the capped attenuation.
inline constexpr uint32_t kYmNegativeWave = 0x1600;
static_assert(2137 + 4 * kYmSilentAttenuation < kYmNegativeWave);

struct Ym2612Tables {
  // Quarter-wave log-sine: -log2(sin) in 1/256-octave units, 256 entries over 0..pi/2.
  std::array<uint16_t, 256> logsin;
  // Exponent: 2^((255 - i) / 256) x 4096, turning the fractional part of an attenuation back into amplitude.
  std::array<uint16_t, 256> exp;
  // Both joined for the operator, sign included: wave[p] is the log-sine of the 10-bit phase p over its half
  // wave, plus kYmNegativeWave on the second half; signed_level[wave[p] + 4 x attenuation] is the operator's
  // output, the exponent's shift applied (0 from 13 octaves down) and negated on the second half. The
  // attenuation is capped at kYmSilentAttenuation, where the output is 0 at any phase.
  std::array<uint16_t, 1024> wave;
  std::array<int16_t, 2 * kYmNegativeWave> signed_level;
};

// Built once on first use by ym2612_tables_build.
const Ym2612Tables& ym2612_tables();
Ym2612Tables ym2612_tables_build();

// Envelope increments per rate (0..63) and step of the 8-step cycle. Source: the chip's envelope
// behaviour as measured on hardware (rates below 48 step by 0/1 patterns, 48 and up by 1..8).
inline constexpr std::array<std::array<uint8_t, 8>, 4> kYmEgPatterns = {{
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
}};

// Detune in phase-increment units per key code (0..31) for DT 1..3 (DT 0 is zero; 5..7 are negated).
// Source: the detune table of the YM2612 manual.
inline constexpr std::array<std::array<uint8_t, 32>, 4> kYmDetune = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
}};

// Samples per LFO step (128 steps per period) for $22 bits 0-2: 3.98 .. 72.2 Hz at 53,267 Hz.
inline constexpr std::array<uint8_t, 8> kYmLfoDividers = {108, 77, 71, 67, 62, 44, 8, 5};

// PM depth per PMS (0..7) as a fraction of fnum in 1/65536: 0, 3.4, 6.7, 10, 14, 20, 40, 80 cents at peak.
inline constexpr std::array<uint16_t, 8> kYmPmDepth = {0, 129, 254, 379, 531, 761, 1530, 3089};

// AM shift per AMS (0..3) applied to the 0..126 LFO triangle: 0, 1.4, 5.9, 11.8 dB at peak.
inline constexpr std::array<uint8_t, 4> kYmAmShift = {8, 3, 1, 0};

// Envelope increments of rates 48..63 by rate & 3 (doubled every 4 rates above 51, 8 from rate 60).
inline constexpr std::array<std::array<uint8_t, 8>, 4> kYmEgFastPatterns = {{
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
}};
