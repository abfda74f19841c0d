// Frame output: the finished frame, the line sink the video frame fills, and the services on the finished frame
// (hand-off to presentation, display layout, frame hash, screenshots, RAM/VRAM dumps, PNG writer, widescreen).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "video/colour_model.h"
#include "video/vdp_frame.h"

struct SDL_Renderer;

constexpr uint32_t kFrameStride = 512;    // pixels per row
constexpr uint32_t kFrameMaxLines = 480;  // interlace mode 2 at 240 lines

// The finished frame, $AARRGGBB with alpha $FF; row r at r x stride.
struct FrameBuffer {
  int32_t width;   // 256 or 320
  int32_t height;  // 224 or 240, doubled in interlace mode 2
  int32_t stride;  // 512
  uint32_t* pixels;
  uint32_t* present_copy;  // second buffer of the same size, for remapped or copied presentation
};
extern FrameBuffer g_frame;

// The frame loop's line sink (indexed path) and HD line hooks, handed to every tick.
extern VdpLineSink g_frame_sink;
extern const HdLineHooks g_present_hd_hooks;

void present_sink_line_argb(void* user, uint32_t line, const uint32_t* pixels, uint32_t count);
void present_sink_line_indexed(void* user, uint32_t line, const uint8_t* indices, uint32_t count,
                               const uint32_t* palette);
int present_sink_accepts_indexed(void* user, uint32_t line, uint32_t count);
// Non-zero only while a line provider or post-processor is installed; none is, so every line takes the sink.
int present_hd_hooks_mode(void* user);
void present_hd_hooks_line(void* user, VdpLineRecord* record);
// Start of every tick: HD line-hook state emptied, per-frame widescreen and width requests reset.
void present_pre_tick_reset();

// Visible size from the VDP registers: width from H40, height from V30, doubled in interlace mode 2.
void present_visible_size(const VdpState& vdp, int32_t* width, int32_t* height);
// After each tick: the height from the VDP registers; the width the frame's lines were drawn at (the registers'
// width when no line of that frame reached the sink).
void present_update_visible_size(const VdpState& vdp);

// What presentation shows: pixels, pitch in bytes, copied (0 the frame buffer, 1 the presentation copy).
struct PresentDescriptor {
  const uint32_t* pixels;
  int32_t pitch;
  int32_t copied;
};
using PresentRemapFn = void (*)(const ColorModelTable* table, const uint32_t* src, uint32_t* dst, uint32_t count);
// 1 when the descriptor was filled, 0 refused.
int present_frame_handoff(PresentDescriptor* desc, uint64_t src_pitch, uint64_t dst_capacity, uint64_t dst_pitch,
                          int copy_demanded, PresentRemapFn remap);

// Interlace display: 0 tv (a 448/480-line frame shown at half height), 1 raw.
extern int g_present_interlace_raw;
// Logical size shown for a visible size: 256 widened to 320, interlaced heights halved unless raw.
void present_logical_size(int32_t width, int32_t height, int interlace_raw, int* logical_w, int* logical_h);
// Logical size, integer scaling and window minimum size of the renderer from the visible frame.
void present_display_layout(SDL_Renderer* renderer);
// The frame copied over the whole logical area paints every output pixel (a whole multiple on both axes, no
// bars), so nothing needs clearing under it.
bool present_copy_covers_output(SDL_Renderer* renderer);
// Forgets the last applied layout (after the renderer changed or the output was read back).
void present_display_layout_invalidate();

// One frame to put in the window (video.h: present_frame_draw): opaque 32-bit pixels, pitch in bytes.
struct PresentFrame {
  const uint32_t* pixels;
  int32_t pitch;
  int32_t width;
  int32_t height;
};

// Widescreen request chosen at start; the rendered lines are never widened.
struct PresentWidescreen {
  int requested;      // from settings and GENESIS_WIDESCREEN
  int cells;          // cells per side
  int bars_backdrop;  // 0 black bars, 1 backdrop-coloured bars
  // Per-frame state, reset before every tick.
  int frame_requested;
  int frame_columns;
  int min_width;
  int backdrop;
};
extern PresentWidescreen g_present_widescreen;
void present_widescreen_env();

// FNV-1a 64 over the bytes of the visible pixels, row by row.
uint64_t present_frame_hash();

// The visible frame as PNG; 1 written, 0 failed. A path from the root (or with a drive letter) is used as given,
// any other goes below the user directory; a path longer than kPathMaxChars is refused (one line), never cut.
int present_screenshot(const char* path);
// 65,536 raw bytes of work RAM (68000 byte order) or VRAM; 1 written, 0 failed. Paths as for screenshots.
int present_dump_work_ram(const char* path);
int present_dump_vram(const char* path);

// RGB PNG of ARGB pixels in stored deflate blocks: 0 written, -1 failed.
int present_png_write(std::FILE* file, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride);
// The same PNG into *out (replacing what it held); false when it cannot be made.
bool present_png_bytes(std::string* out, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride);
// The same PNG replacing the file at path whole (write_file_whole): 0 written, 1 the file could not be made,
// 2 the picture, its write or the replacement failed; a failure keeps the old file. synced false: no syncs (a
// capture's frames).
int present_png_file(const char* path, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                     bool synced = true);
// One chunk (length, type, data, CRC); 1 written, 0 failed.
int present_png_chunk(std::FILE* file, const char* type, const uint8_t* data, uint32_t length);

// Frame capture: reads the renderer's output back and writes it as "<dir>/frame_%06u.png". 1 written, 0 failed.
int present_capture_output(SDL_Renderer* renderer, const char* dir, uint32_t index);
// Set by the frame loop when a presented frame has not been drawn into the window yet (no screen shows it);
// reading the window back draws it first.
extern void (*g_present_draw_pending)();
// Frames the capture mode has written so far (the index of the next one).
extern uint32_t g_present_frames_captured;
