// Line renderer: planes A/B, window, sprites and their composition into colour indices of g_vdp_side.line_palette.
#pragma once
#include <cstdint>

#include "video/vdp.h"

constexpr uint32_t kVdpLineMax = 512;  // longest line any buffer holds
constexpr uint32_t kVdpLineSlack = 8;  // plane fetch may store up to 7 bytes past its run

// Plane pixel byte: bit 7 name-table priority (whole cell), bit 6 opaque, bits 4-5 palette, bits 0-3 nibble.
constexpr uint8_t kPixPriority = 0x80;
constexpr uint8_t kPixOpaque = 0x40;

// Per-pixel sprite results of one line; every entry is 0 or 1 except colour (palette x 16 + nibble).
struct VdpSpriteBuffers {
  uint8_t colour[kVdpLineMax];
  uint8_t opaque[kVdpLineMax];        // a normal sprite pixel is shown
  uint8_t priority[kVdpLineMax];      // priority of the sprite owning the pixel
  uint8_t shadow_op[kVdpLineMax];     // palette 3 colour 15 in shadow/highlight mode
  uint8_t highlight_op[kVdpLineMax];  // palette 3 colour 14 in shadow/highlight mode
  uint8_t taken[kVdpLineMax];         // first non-transparent sprite pixel already drawn
};
extern VdpSpriteBuffers vdp_sprite_buffers;

// Renders output line `line` (0-479 in interlace mode 2) into index_buffer; returns the width, 256 or 320.
uint32_t vdp_render_line(VdpState* vdp, uint32_t line, uint8_t* index_buffer);

// Columns [begin, end) where the sprite buffers hold something; begin >= end when the line has no sprite pixel.
struct VdpSpriteSpan {
  uint32_t begin, end;
};

// Evaluates the sprites of one line into vdp_sprite_buffers and the overflow/collision status bits.
// Only the columns the previous call reported are cleared: nothing else may write the buffers.
VdpSpriteSpan vdp_sprite_line(VdpState* vdp, uint32_t line, uint32_t width, uint32_t x_offset);
// Number of the frame whose lines vdp_run_frame is running, 0 outside it. Inside one run VRAM changes only
// through the ports, each of which counts a VDP event (g_vdp_side.seq_end).
extern uint32_t g_vdp_lines_run;
// Scanlines of the running frame whose rendering waits (the VDP state they are drawn from is still the current
// one): they are rendered in one batch at the end of the frame's lines, or earlier, before a port write could
// change that state or a status read needs their sprite flags (vdp_lines_sync).
extern uint32_t g_vdp_lines_waiting;
// Lines wait to be rendered in batches (tests turn it off to compare with each line rendered in its own slot).
extern bool g_vdp_lines_batched;
void vdp_render_waiting_lines();
inline void vdp_lines_sync() {
  if (g_vdp_lines_waiting != 0) vdp_render_waiting_lines();
}

// Fetches n plane pixel bytes from position (h, v) of a name table of width x height cells.
// dst needs kVdpLineSlack bytes beyond n. layer (0 plane A or window, 1 plane B) and out_x tag the
// spans reported to a recording HD job.
void vdp_plane_row(const VdpState* vdp, uint8_t* dst, uint32_t n, uint32_t base, uint32_t width_cells,
                   uint32_t height_cells, uint32_t h, uint32_t v, bool interlace, uint32_t layer, uint32_t out_x);
// Column V-scroll: the 16-pixel columns [begin, end) of dst (kVdpLineMax / 16 at most), column j from plane
// position (h + 16 j, v[j]). Like vdp_plane_row it may store up to kVdpLineSlack bytes past the last column.
void vdp_plane_columns(const VdpState* vdp, uint8_t* dst, uint32_t begin, uint32_t end, uint32_t base,
                       uint32_t width_cells, uint32_t height_cells, uint32_t h, const uint32_t* v, bool interlace,
                       uint32_t layer);
// Widest vector path the plane fetch may take: 3 AVX-512 VBMI, 2 AVX-512, 1 AVX2, where the processor has it
// (tests narrow it).
extern uint32_t g_vdp_plane_vector_level;
// The same a cell at a time in plain integer steps (vdp_plane_row without AVX2), for comparison.
void vdp_plane_row_reference(const VdpState* vdp, uint8_t* dst, uint32_t n, uint32_t base, uint32_t width_cells,
                             uint32_t height_cells, uint32_t h, uint32_t v, bool interlace);

// Composes count pixels by priority (and shadow/highlight when sh is set) into colour indices.
void vdp_compose_swar(uint8_t* dst, const uint8_t* plane_a, const uint8_t* plane_b, const VdpSpriteBuffers* spr,
                      uint32_t count, uint8_t backdrop, bool sh);

// Columns [begin, end) of a line of the given width where the window replaces plane A.
// vline is the line used for the vertical split (the scanline in interlace mode 2).
void vdp_window_columns(const VdpState* vdp, uint32_t vline, uint32_t width, uint32_t* begin, uint32_t* end);

// Plane B diagnostic: constant H-scroll for plane B and a dark marker at its wrap column. Off by default.
extern uint32_t vdp_plane_b_diagnostic;

// Recorder of what each line draws, for the HD frame job. Null (nothing reported) until one is installed.
struct VdpHdRecorder {
  // First call of every output line; returns non-zero when the job records this line.
  int (*begin_line)(VdpState* vdp, uint32_t line, uint32_t length, uint32_t x0, uint32_t active_width,
                    uint32_t backdrop, uint32_t fill, uint32_t display, uint32_t shadow_hl);
  // layer 0 plane A/window, 1 plane B, 2 sprites; first = pixel within the row in screen order before flip;
  // palette_base = palette x 16; mask bit k = the span's k-th pixel (sprites: pixels the sprite won).
  void (*add_span)(uint32_t layer, uint32_t x, uint32_t count, uint32_t row, uint32_t first, uint32_t flip,
                   uint32_t palette_base, uint32_t priority, uint32_t mask);
  // A run of count cells of a plane layer from output pixel x: each cell's name-table entry (priority, palette and
  // flip in its bits) and pattern row as VRAM holds it (bytes in address order). The run starts `first` pixels
  // into its first cell and takes the first `last` pixels (1-8) of its last cell (of a run of one cell, pixels
  // first to last). Both arrays may be read up to count rounded up to 8. Optional: without it each cell's part is
  // reported as a span.
  void (*add_cells)(uint32_t layer, uint32_t x, uint32_t count, const uint16_t* entries, const uint32_t* rows,
                    uint32_t first, uint32_t last);
  // Column scroll: `columns` columns of 16 pixels from x, each a run of three cells (entries and rows as for
  // add_cells, three per column) starting `first` pixels into the first cell; with first 0 the third cell is
  // not shown. Optional: without it each column is reported as a run of cells.
  void (*add_columns)(uint32_t layer, uint32_t x, uint32_t columns, const uint16_t* entries, const uint32_t* rows,
                      uint32_t first);
  // Plane B parameters of the line: diagnostic flag, plane B H-scroll plus x0, plane width in pixels - 1.
  void (*line_scroll)(uint32_t diagnostic, uint32_t hscroll_b, uint32_t width_mask);
  // Operator sprite pixel at x: highlight 0 = shadow operator, 1 = highlight operator.
  void (*operator_pixel)(uint32_t x, uint32_t highlight, uint32_t priority);
  void (*end_line)();
};
extern const VdpHdRecorder* vdp_hd_recorder;
// Set by vdp_render_line while the recorder takes the current line's spans.
extern bool vdp_hd_line_recording;
