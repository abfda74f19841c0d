// The 262-line video frame: per-line VDP counters, the 68000 slice, interrupts, the Z80 slice and rendering.
#pragma once
#include <cstdint>

#include "video/vdp.h"

constexpr uint32_t kLinesPerFrame = 262;
constexpr uint32_t kLineBufferSize = 512;

// Per-line output function VdpLineFn: (object, line, ARGB pixels, pixel count); declared by the core's tick.

// Destination of rendered lines (the frame sink of the presentation services).
struct VdpLineSink {
  void* user;
  void (*line_argb)(void* user, uint32_t line, const uint32_t* argb, uint32_t count);
  void (*line_indexed)(void* user, uint32_t line, const uint8_t* indices, uint32_t count, const uint32_t* palette);
  int (*accepts_indexed)(void* user, uint32_t line, uint32_t count);
};

struct VdpLineRecord;
// HD line hooks: mode query (0 none; 1 or 3 deliver through the hooks) and the delivery callback.
struct HdLineHooks {
  int (*mode)(void* user);
  void (*line)(void* user, VdpLineRecord* record);
  void* user;
};

// One output line on its way to the sink; the two buffers are fixed static areas reused for every line.
struct VdpLineRecord {
  VdpState* vdp;
  uint32_t line;  // output line 0-479
  uint32_t len;   // pixels produced by the renderer
  bool converted;
  bool rendered;
  uint8_t* index_buffer;  // kLineBufferSize colour indices into g_vdp_side.line_palette
  uint32_t* argb_buffer;  // kLineBufferSize ARGB pixels
};

// Runs one frame of 262 lines; fn may be null (nothing drawn).
void vdp_run_frame(VdpLineFn fn, void* object, const HdLineHooks* hooks);
// Renders the record's line once.
void vdp_finish_line(VdpLineRecord* record);
// The line as ARGB, converted once.
const uint32_t* vdp_line_argb(VdpLineRecord* record);
// Output function that forwards to a VdpLineSink's ARGB callback.
void vdp_output_forward(void* sink, uint32_t line, const uint32_t* argb, uint32_t count);

// Frame-loop statistics.
struct VdpFrameStats {
  uint64_t frames;
  uint64_t lines_rendered;
  uint64_t vint_requests;
  uint64_t hint_requests;
};
extern VdpFrameStats g_vdp_frame_stats;
