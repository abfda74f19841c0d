// Frame-loop position published for bus time stamps and the Z80 catch-up.
#pragma once
#include <cstdint>

constexpr uint32_t kMasterCyclesPerLine = 3420;
constexpr uint32_t kMasterCyclesPerFrame = 896040;  // 262 lines
constexpr uint32_t kZ80CyclesPerLine = 228;

extern uint32_t video_frame_count;    // frames completed
extern uint32_t video_line;           // scanline being run
extern uint32_t video_line_start;     // line x 3,420
extern uint32_t video_z80_line_cycles;  // Z80 cycles already run in this line (0 before its slice, 228 after)
extern uint32_t video_z80_line_master;  // Z80 master-cycle position in the line, published by the run loop
extern uint32_t sprite_limit_override;
