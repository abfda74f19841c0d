// Frame-loop position shared with the bus and the audio queue.
#include "video/video_timing.h"

uint32_t video_frame_count;
uint32_t video_line;
uint32_t video_line_start;
uint32_t video_z80_line_cycles;
uint32_t video_z80_line_master;
uint32_t sprite_limit_override;
