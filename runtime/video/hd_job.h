// HD frame job: what the line renderer draws, line by line, as spans of pattern rows with interned rows and
// palettes, published through three slots for the GPU composer; and the CPU composer of the same rule.
#pragma once
#include <cstdint>

#include "video/vdp.h"
#include "video/video.h"

constexpr uint32_t kHdSlots = 3;
constexpr uint32_t kHdMaxLines = 480;
constexpr uint32_t kHdLineWords = 20;  // five rows r0-r4 of four words
constexpr uint32_t kHdMaxSpans = 280320;
constexpr uint32_t kHdLayerSpans = 584;
constexpr uint32_t kHdOperatorWords = 64;  // per line: 8 pixels per word
constexpr uint32_t kHdPatternIds = 65536;
constexpr uint32_t kHdPaletteIds = 1024;
constexpr uint32_t kHdPaletteWords = 256;
constexpr uint32_t kHdStateWriting = 0xC0000000u;
constexpr uint32_t kHdMaxPins = 0x7FFFFFFEu;

// Line record words: r0 length, x0, active width, backdrop; r1 fill, shadow/highlight, plane B diagnostic,
// plane B H-scroll + x0; r2 plane width - 1, palette id, first plane A span, count; r3 first plane B span, count,
// first sprite span, count; r4 operator base (line x 64), display enabled, 0, 0.
enum HdLineWord : uint32_t {
  kHdLength = 0, kHdX0, kHdActiveWidth, kHdBackdrop,
  kHdFill, kHdShadowHl, kHdDiagnostic, kHdScrollB,
  kHdWidthMask, kHdPaletteId, kHdFirstA, kHdCountA,
  kHdFirstB, kHdCountB, kHdFirstSprite, kHdCountSprite,
  kHdOperatorBase, kHdDisplay,
};

// Span record: x of the first pixel; pattern id; shape: count (bits 0-7, 1 to 8) | first pixel in the row
// (8-15) | flip (16); colour: palette base (0-7, palette x 16) | priority (8) | pixel mask (16-23, bit k for the
// span's k-th pixel: sprites only). The GPU reads the same four words.
struct HdSpan {
  uint32_t x, pattern, shape, colour;

  static constexpr uint32_t make_shape(uint32_t count, uint32_t first, bool flip) {
    return count | first << 8 | uint32_t{flip} << 16;
  }
  static constexpr uint32_t make_colour(uint32_t palette_base, bool priority, uint32_t mask) {
    return (palette_base & 0xFF) | uint32_t{priority} << 8 | (mask & 0xFF) << 16;
  }
  uint32_t count() const { return shape & 0xFF; }
  uint32_t first() const { return shape >> 8 & 0xFF; }
  bool flip() const { return (shape >> 16 & 1) != 0; }
  uint32_t palette_base() const { return colour & 0xFF; }
  bool priority() const { return (colour >> 8 & 1) != 0; }
  uint32_t mask() const { return colour >> 16 & 0xFF; }
  // Whether the span covers native pixel px, and its colour nibble there from the pattern row.
  bool covers(uint32_t px) const { return px >= x && px - x < count(); }
  uint32_t nibble(uint32_t row, uint32_t px) const {
    const uint32_t q = (first() + (px - x)) ^ (flip() ? 7 : 0);
    return row >> (28 - 4 * (q & 7)) & 15;
  }
};
static_assert(sizeof(HdSpan) == 16);

// One job slot. `state` is used atomically: 0 free, kHdStateWriting, else the number of readers pinning it.
struct HdFrameJob {
  uint32_t state;
  uint32_t span_done[kHdMaxLines];
  uint32_t palette_done[kHdMaxLines];
  uint32_t palette_lines;
  uint64_t serial;
  uint32_t width;
  uint32_t height;
  uint32_t span_count;
  uint32_t changed_pattern_count;
  uint32_t changed_palette_count;
  uint32_t valid;
  uint32_t span_lines;
  uint32_t lines[kHdMaxLines * kHdLineWords];
  HdSpan spans[kHdMaxSpans];
  uint32_t operators[kHdMaxLines * kHdOperatorWords];
  uint32_t patterns[kHdPatternIds];
  uint32_t changed_patterns[kHdPatternIds];
  uint32_t palettes[kHdPaletteIds * kHdPaletteWords];
  uint32_t changed_palettes[kHdPaletteIds];
};
static_assert(sizeof(HdFrameJob) == 6227248);

// Interned rows or palettes with a stable id each; the least recently cycled entry is evicted on a miss.
struct HdCache {
  uint32_t entries;
  uint32_t words;        // per entry
  uint32_t index_size;   // power of two
  uint64_t* keys;
  uint64_t* serials;     // job that used the entry last
  uint8_t* used;
  uint32_t* data;
  uint32_t* index;       // 0 empty, kHdTombstone, else entry + 1
  uint32_t tombstones;
  uint32_t cursor;
};
constexpr uint32_t kHdTombstone = 0xFFFFFFFFu;
extern HdCache g_hd_pattern_cache;  // 65,536 rows, 131,072 index slots
extern HdCache g_hd_palette_cache;  // 1,024 palettes, 2,048 index slots

// Widest vector path the recording of cells may take where the processor has it: 2 AVX-512, 1 AVX2, 0 none
// (tests compare the paths).
extern uint32_t g_hd_job_vector_level;

// Slot memory (made by the program when the HD renderer is on) and the recording state.
extern HdFrameJob* g_hd_slots;
int32_t hd_job_published();

// Slot memory, the switch and the abandon are in video/video.h.
bool hd_job_enabled();

// Called by the line renderer (through its recorder table) and by the frame sink.
int hd_job_begin_line(VdpState* vdp, uint32_t line, uint32_t length, uint32_t x0, uint32_t active_width,
                      uint32_t backdrop, uint32_t fill, uint32_t display, uint32_t shadow_hl);
void hd_job_add_span(uint32_t layer, uint32_t x, uint32_t count, uint32_t row, uint32_t first, uint32_t flip,
                     uint32_t palette_base, uint32_t priority, uint32_t mask);
// A run of cells of a plane layer (see VdpHdRecorder::add_cells): the spans hd_job_add_span would store for the
// cells' parts. Both arrays are read up to count rounded up to 8 (the entries past count are not used).
void hd_job_add_cells(uint32_t layer, uint32_t x, uint32_t count, const uint16_t* entries, const uint32_t* rows,
                      uint32_t first, uint32_t last);
// Columns of column scroll (see VdpHdRecorder::add_columns): the spans of each column's run of cells.
void hd_job_add_columns(uint32_t layer, uint32_t x, uint32_t columns, const uint16_t* entries, const uint32_t* rows,
                        uint32_t first);
void hd_job_line_scroll(uint32_t diagnostic, uint32_t hscroll_b, uint32_t width_mask);
void hd_job_operator_pixel(uint32_t x, uint32_t highlight, uint32_t priority);
void hd_job_end_line();
void hd_job_line_palette(uint32_t line, const uint32_t* palette);

// Entry id of (key, data), interned for the current job, or -1; *changed = 1 when the id is new to this job.
int32_t hd_cache_intern(HdCache* cache, uint64_t key, const uint32_t* data, uint32_t* changed);
// Index rebuilt from the used entries (tombstones dropped); done at line 0 once they reach a quarter of it.
void hd_cache_rebuild(HdCache* cache);
// Palette key: FNV-1a 64 over the 256 words (word-wise).
uint64_t hd_palette_key(const uint32_t* palette);

// Reader side: pins the published slot (its index in *slot) or returns null; unpin releases it.
const HdFrameJob* hd_job_pin(int32_t* slot);
void hd_job_unpin(int32_t slot);

// The HD composition rule on the CPU: width x height pixels at dst (stride in pixels). 1 done, 0 refused.
int hd_job_compose_reference(const HdFrameJob* job, uint32_t* dst, uint32_t stride);
// Colour index of one native pixel by the same rule (the palette lookup left to the caller).
uint32_t hd_job_pixel_index(const HdFrameJob* job, uint32_t x, uint32_t y);
