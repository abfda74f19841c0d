// The frame clock: where the frame loop stands, published for bus time stamps, the Z80 catch-up and the sound
// queue, and saved with the machine block.
#pragma once
#include <cstdint>

constexpr uint32_t kMasterCyclesPerLine = 3420;
constexpr uint32_t kMasterCyclesPerFrame = 896040;  // 262 lines
constexpr uint32_t kZ80CyclesPerLine = 228;

struct FrameClock {
  uint32_t frame_count;            // frames completed
  uint32_t line;                   // scanline being run
  uint32_t line_start;             // master cycle where that line starts (line x 3,420)
  uint32_t z80_line_cycles;        // Z80 cycles already run in this line (0 before its slice, 228 after)
  uint32_t z80_line_master;        // Z80 master-cycle position in the line, published by the run loop
  uint32_t sprite_limit_override;  // 1: the renderer ignores the per-line sprite limits
};
extern FrameClock g_frame_clock;
