// The HD frame job: the CPU composer against the software frame on every cartridge phase, the slot protocol,
// span merging and limits, the caches' ids, eviction and index rebuild, interlace and abandon.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <set>

#include "support/hd_cart.h"
#include "video/hd_job.h"
#include "video/vdp_render.h"

namespace {

// ---- the cartridge ----

class HdJobCart : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(hd_cart_start().empty()); }
  void TearDown() override { hd_cart_stop(); }
};

// Every third frame of all eight phases: the reference composer paints exactly the software renderer's frame.
TEST_F(HdJobCart, ReferenceComposerEqualsTheSoftwareFrameInEveryPhase) {
  std::vector<uint32_t> ref(512 * 480);
  std::set<uint32_t> widths;
  uint32_t compared = 0, split_frames = 0, sh_frames = 0;
  for (uint32_t frame = 0; frame < 512; ++frame) {
    ASSERT_TRUE(hd_cart_tick());
    if (frame % 3 != 0 || frame < 8) continue;
    SCOPED_TRACE(testing::Message() << "frame " << frame << ", " << hd_cart_phase_name(frame / 64));
    int32_t slot = -1;
    const HdFrameJob* job = hd_job_pin(&slot);
    ASSERT_NE(job, nullptr);
    // The frame's own size (the visible size read after the tick may already be the next phase's).
    const int32_t w = static_cast<int32_t>(job->width), h = static_cast<int32_t>(job->height);
    ASSERT_EQ(h, 224);
    ASSERT_EQ(hd_job_compose_reference(job, ref.data(), 512), 1);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(ref[y * 512 + x], g_frame.pixels[y * g_frame.stride + x]) << "pixel " << x << "," << y;
    widths.insert(job->width);
    // The HBlank palette split: lines above and below line 99 use different palettes.
    if (job->lines[50 * kHdLineWords + kHdPaletteId] != job->lines[150 * kHdLineWords + kHdPaletteId]) ++split_frames;
    if (job->lines[100 * kHdLineWords + kHdShadowHl]) ++sh_frames;
    hd_job_unpin(slot);
    ++compared;
  }
  EXPECT_GT(compared, 150u);
  EXPECT_EQ(widths, (std::set<uint32_t>{256, 320})) << "H32 and H40 both seen";
  EXPECT_GT(split_frames, 100u);
  EXPECT_GT(sh_frames, 10u);
}

// ---- synthetic lines ----

// A VdpState with the display on in H40 (or H32), 224 lines, optionally interlace mode 2.
VdpState make_vdp(bool h40, bool interlace) {
  VdpState v{};
  v.regs[1] = 0x44;
  v.regs[12] = static_cast<uint8_t>((h40 ? 0x81 : 0) | (interlace ? 0x06 : 0));
  return v;
}

uint32_t g_palette[256];
using AtomicRef = std::atomic_ref<uint32_t>;

// One line: begin, the given spans of plane A, end, palette.
void line(VdpState* v, uint32_t y, uint32_t width, std::initializer_list<std::array<uint32_t, 3>> a_spans = {}) {
  ASSERT_EQ(hd_job_begin_line(v, y, width, 0, width, 0, 0, 1, 0), 1);
  for (const auto& s : a_spans) hd_job_add_span(0, s[0], s[1], s[2], 0, 0, 16, 0, 0xFF);
  hd_job_end_line();
  hd_job_line_palette(y, g_palette);
}

void frame(VdpState* v, uint32_t lines, uint32_t width = 320) {
  for (uint32_t y = 0; y < lines; ++y) line(v, y, width);
}

class HdJobLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hd_job_slots_alloc());
    hd_job_set_enabled(true);
    for (uint32_t i = 0; i < 256; ++i) g_palette[i] = 0xFF000000u | i * 0x010101u;
  }
  void TearDown() override {
    hd_job_slots_free();
    g_hd_job_vector_level = 2;  // the widest path again, whatever a test narrowed it to
  }
  VdpState vdp_ = make_vdp(true, false);
};

TEST_F(HdJobLines, PublishedAfterTheLastPaletteAndPinnedByReaders) {
  for (uint32_t y = 0; y < 223; ++y) line(&vdp_, y, 320);
  EXPECT_EQ(hd_job_published(), -1);
  ASSERT_EQ(hd_job_begin_line(&vdp_, 223, 320, 0, 320, 0, 0, 1, 0), 1);
  hd_job_end_line();
  EXPECT_EQ(hd_job_published(), -1) << "spans alone do not publish";
  hd_job_line_palette(223, g_palette);
  ASSERT_EQ(hd_job_published(), 0);
  const uint64_t serial = g_hd_slots[0].serial;

  // A pinned slot and the published one are never claimed: the next frames take slots 1, then 2.
  int32_t pinned = -1;
  ASSERT_NE(hd_job_pin(&pinned), nullptr);
  EXPECT_EQ(pinned, 0);
  EXPECT_EQ(g_hd_slots[0].state, 1u);
  frame(&vdp_, 224);
  EXPECT_EQ(hd_job_published(), 1);
  EXPECT_EQ(g_hd_slots[1].serial, serial + 1);
  frame(&vdp_, 224);
  EXPECT_EQ(hd_job_published(), 2) << "slot 0 pinned, slot 1 free again";
  int32_t second = -1;
  ASSERT_NE(hd_job_pin(&second), nullptr);
  EXPECT_EQ(second, 2);
  frame(&vdp_, 224);  // slot 0 pinned, slot 2 published and pinned: slot 1
  EXPECT_EQ(hd_job_published(), 1);
  int32_t third = -1;
  ASSERT_NE(hd_job_pin(&third), nullptr);
  EXPECT_EQ(third, 1);
  hd_job_unpin(second);
  // Slot 1 published (and pinned), slots 0 and 2 pinned by readers: line 0 finds no slot and withdraws the job.
  AtomicRef(g_hd_slots[2].state).store(1);
  EXPECT_EQ(hd_job_begin_line(&vdp_, 0, 320, 0, 320, 0, 0, 1, 0), 0);
  EXPECT_EQ(hd_job_published(), -1);
  int32_t none = -1;
  EXPECT_EQ(hd_job_pin(&none), nullptr);
  hd_job_unpin(2);
  hd_job_unpin(pinned);
  hd_job_unpin(third);
  for (uint32_t s = 0; s < kHdSlots; ++s) EXPECT_EQ(g_hd_slots[s].state, 0u) << s;
  frame(&vdp_, 224);
  EXPECT_EQ(hd_job_published(), 0) << "the first free slot again";
}

TEST_F(HdJobLines, PlaneRunsOfOneCellMergeAndALineTooLongDropsTheFrame) {
  ASSERT_EQ(hd_job_begin_line(&vdp_, 0, 320, 0, 320, 5, 5, 1, 0), 1);
  // Pixels 0-2 and 3-7 of one cell (same row and attributes): one span.
  hd_job_add_span(0, 0, 3, 0x12345678, 0, 0, 16, 1, 0x07);
  hd_job_add_span(0, 3, 5, 0x12345678, 3, 0, 16, 1, 0x1F);
  // Same row, other palette: a second span; then a cell of its own.
  hd_job_add_span(0, 8, 8, 0x12345678, 0, 0, 32, 1, 0xFF);
  hd_job_add_span(0, 16, 4, 0x11111111, 0, 1, 32, 0, 0x0F);
  hd_job_end_line();
  const HdFrameJob& job = g_hd_slots[0];
  EXPECT_EQ(job.lines[kHdCountA], 3u);
  EXPECT_EQ(job.spans[0].count(), 8u) << "merged count";
  EXPECT_EQ(job.spans[0].mask(), 0xFFu) << "merged mask";
  EXPECT_EQ(job.spans[0].pattern, job.spans[1].pattern) << "one pattern id for one row";
  EXPECT_EQ(job.changed_pattern_count, 2u);
  EXPECT_EQ(job.spans[2].shape, 4u | 1u << 16) << "count 4, flipped";

  // A bad span (first + count beyond the row) drops the job until the next line 0.
  ASSERT_EQ(hd_job_begin_line(&vdp_, 1, 320, 0, 320, 5, 5, 1, 0), 1);
  hd_job_add_span(0, 0, 4, 1, 6, 0, 0, 0, 0x0F);
  EXPECT_EQ(job.valid, 0u);
  EXPECT_EQ(hd_job_begin_line(&vdp_, 2, 320, 0, 320, 5, 5, 1, 0), 0);

  // A line with 585 spans on plane A is dropped; the next frame records normally.
  ASSERT_EQ(hd_job_begin_line(&vdp_, 0, 320, 0, 320, 0, 0, 1, 0), 1);
  for (uint32_t i = 0; i < 585; ++i) hd_job_add_span(0, i % 320, 1, i, i & 7, 0, 0, 0, 1);
  EXPECT_EQ(g_hd_slots[1].valid, 0u);
  hd_job_end_line();
  EXPECT_EQ(hd_job_published(), -1);
  frame(&vdp_, 224);
  EXPECT_GE(hd_job_published(), 0);
}

// Cells reported in bulk (a run cut at both ends, columns of column scroll with and without a cut first cell)
// store exactly the spans that adding each cell's part span by span stores: same records, same ids, same merges,
// on every vector path the processor has.
TEST_F(HdJobLines, RunsAndColumnsInBulkStoreWhatSpanBySpanStores) {
  // Entries: flip, palette and priority vary; rows as VRAM holds them, repeating so that some cut cells of
  // neighbouring columns show the same row and merge.
  uint16_t entries[96];
  uint32_t rows[96];
  for (uint32_t i = 0; i < 96; ++i) {
    entries[i] = static_cast<uint16_t>((i % 3 == 2 ? 0x0800 : 0) | (i % 4) << 13 | (i % 5 == 0 ? 0x8000 : 0));
    rows[i] = __builtin_bswap32(0x01234567u * (i % 7 == 2 ? 1 : i % 11 + 3));
  }
  for (uint32_t i = 2; i + 1 < 96; i += 6) {  // the third cell of a column and the next column's first cell
    entries[i + 1] = entries[i];
    rows[i + 1] = rows[i];
  }
  struct CellPart {
    uint32_t cell, from, to;
  };
  // The parts a run of count cells from `first` to `last` is made of.
  auto run_parts = [](uint32_t base, uint32_t count, uint32_t first, uint32_t last) {
    std::vector<CellPart> p;
    for (uint32_t k = 0; k < count; ++k) p.push_back({base + k, k == 0 ? first : 0, k + 1 == count ? last : 8});
    return p;
  };
  struct Case {
    const char* what;
    std::function<void(uint32_t layer)> bulk;
    std::vector<CellPart> parts;
    uint32_t x;
    uint32_t spans;  // after the merges
  };
  std::vector<CellPart> cut_columns, whole_columns;
  std::vector<CellPart> cut_after_part{{0, 2, 5}};
  for (uint32_t j = 0; j < 20; ++j) {
    for (const CellPart& p : run_parts(3 * j, 3, 5, 5)) {
      cut_columns.push_back(p);
      if (j < 19) cut_after_part.push_back(p);
    }
    for (const CellPart& p : run_parts(3 * j, 2, 0, 8)) whole_columns.push_back(p);
  }
  const Case cases[] = {
      {"run cut at both ends", [&](uint32_t l) { hd_job_add_cells(l, 4, 37, entries, rows, 3, 5); },
       run_parts(0, 37, 3, 5), 4, 37},
      {"one cell, its middle", [&](uint32_t l) { hd_job_add_cells(l, 9, 1, entries, rows, 2, 6); },
       run_parts(0, 1, 2, 6), 9, 1},
      // Every other column's last cell is the next one's first: ten merged spans.
      {"columns cut", [&](uint32_t l) { hd_job_add_columns(l, 0, 20, entries, rows, 5); }, cut_columns, 0, 50},
      {"columns whole", [&](uint32_t l) { hd_job_add_columns(l, 0, 20, entries, rows, 0); }, whole_columns, 0, 40},
      // The first column's head continues a part of its cell that does not start at the cell's first pixel.
      {"columns after a part of their first cell",
       [&](uint32_t l) {
         hd_job_add_span(l, 13, 3, __builtin_bswap32(rows[0]), 2, entries[0] >> 11 & 1, (entries[0] >> 13 & 3) * 16,
                         entries[0] >> 15, 7);
         hd_job_add_columns(l, 16, 19, entries, rows, 5);
       },
       cut_after_part, 13, 48},
  };
  for (uint32_t level = 0; level < 3; ++level)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", vector level " << level);
      g_hd_job_vector_level = level;
      frame(&vdp_, 224);  // a fresh job, the rows still in the cache
      ASSERT_EQ(hd_job_begin_line(&vdp_, 0, 320, 0, 320, 0, 0, 1, 0), 1);
      c.bulk(0);
      uint32_t x = c.x;
      for (const CellPart& p : c.parts) {
        const uint32_t e = entries[p.cell];
        hd_job_add_span(1, x, p.to - p.from, __builtin_bswap32(rows[p.cell]), p.from, e >> 11 & 1, (e >> 13 & 3) * 16,
                        e >> 15, (1u << (p.to - p.from)) - 1);
        x += p.to - p.from;
      }
      hd_job_end_line();
      const HdFrameJob* job_ptr = nullptr;
      for (uint32_t slot = 0; slot < kHdSlots; ++slot)
        if (g_hd_slots[slot].state == kHdStateWriting) job_ptr = &g_hd_slots[slot];
      ASSERT_NE(job_ptr, nullptr);
      const HdFrameJob& job = *job_ptr;
      ASSERT_EQ(job.valid, 1u);
      const uint32_t* r = job.lines;
      ASSERT_EQ(r[kHdCountA], r[kHdCountB]);
      EXPECT_EQ(r[kHdCountA], c.spans);
      for (uint32_t i = 0; i < r[kHdCountA]; ++i) {
        const HdSpan &a = job.spans[r[kHdFirstA] + i], &b = job.spans[r[kHdFirstB] + i];
        ASSERT_TRUE(a.x == b.x && a.pattern == b.pattern && a.shape == b.shape && a.colour == b.colour)
            << "span " << i << " at x " << b.x << ": " << a.shape << "/" << b.shape << " " << a.colour << "/"
            << b.colour;
      }
    }
}

// A line's layers store the same spans whatever order they come in: the line renderer's (sprites, plane A, plane
// B), a layer coming back after another, and a line near the end of the job's spans, whose bulk stores must not
// reach past them (into the operator words).
TEST_F(HdJobLines, LayersInAnyOrderStoreTheSameSpans) {
  uint16_t entries[40];
  uint32_t rows[40];
  for (uint32_t i = 0; i < 40; ++i) {
    entries[i] = static_cast<uint16_t>((i % 3) << 13 | (i % 2 ? 0x0800 : 0));
    rows[i] = __builtin_bswap32(0x89ABCDEFu * (i % 9 + 1));
  }
  const std::function<void()> a_left = [&] { hd_job_add_cells(0, 0, 20, entries, rows, 0, 8); };
  const std::function<void()> a_right = [&] { hd_job_add_cells(0, 160, 17, entries + 20, rows + 20, 0, 8); };
  const std::function<void()> b = [&] { hd_job_add_cells(1, 3, 36, entries + 2, rows + 2, 5, 8); };
  const std::function<void()> sprites = [&] {
    for (uint32_t x : {200u, 40u, 120u}) hd_job_add_span(2, x, 8, 0x11223344u + x, 0, 0, 32, 1, 0xF0);
  };
  struct Case {
    const char* what;
    std::vector<std::function<void()>> order;
    bool near_end;
  };
  const Case cases[] = {
      {"sprites, plane A, plane B", {sprites, a_left, a_right, b}, false},
      {"plane A again after the sprites", {a_left, sprites, a_right, b}, false},
      {"plane B first, the sprites between plane A's runs", {b, a_left, sprites, a_right}, false},
      {"near the end of the spans", {sprites, a_left, a_right, b}, true},
  };
  std::vector<HdSpan> expected[3];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame(&vdp_, 224);  // a fresh job, the rows still in the cache
    line(&vdp_, 0, 320);
    HdFrameJob* job = nullptr;
    for (uint32_t slot = 0; slot < kHdSlots; ++slot)
      if (g_hd_slots[slot].state == kHdStateWriting) job = &g_hd_slots[slot];
    ASSERT_NE(job, nullptr);
    if (c.near_end) job->span_count = kHdMaxSpans - 78;  // the line's 76 spans fit, the bulk slack would not
    ASSERT_EQ(hd_job_begin_line(&vdp_, 1, 320, 0, 320, 0, 0, 1, 0), 1);
    for (const auto& add : c.order) add();
    hd_job_end_line();
    ASSERT_EQ(job->valid, 1u);
    const uint32_t* r = job->lines + kHdLineWords;
    const uint32_t firsts[3] = {kHdFirstA, kHdFirstB, kHdFirstSprite};
    for (uint32_t layer = 0; layer < 3; ++layer) {
      ASSERT_LE(r[firsts[layer]] + r[firsts[layer] + 1], job->span_count);
      const std::vector<HdSpan> got(job->spans + r[firsts[layer]],
                                    job->spans + r[firsts[layer]] + r[firsts[layer] + 1]);
      if (expected[layer].empty()) expected[layer] = got;
      ASSERT_EQ(got.size(), expected[layer].size()) << "layer " << layer;
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(std::memcmp(&got[i], &expected[layer][i], sizeof(HdSpan)) == 0) << "layer " << layer << " span " << i;
    }
    EXPECT_EQ(expected[0].size(), 37u);
    EXPECT_EQ(expected[2][0].x, 40u) << "sprites by x";
    for (uint32_t i = 0; i < kHdOperatorWords; ++i) ASSERT_EQ(job->operators[i], 0u) << "operator word " << i;
  }
}

TEST_F(HdJobLines, PalettesShareIdsAndEachJobListsTheIdsItUses) {
  frame(&vdp_, 224);
  const HdFrameJob& first = g_hd_slots[hd_job_published()];
  EXPECT_EQ(first.changed_palette_count, 1u) << "224 equal palettes, one id";
  const uint32_t id = first.lines[kHdPaletteId];
  EXPECT_EQ(first.lines[223 * kHdLineWords + kHdPaletteId], id);
  // A split at line 100: two ids; the old palette keeps its id and is listed again in the new job.
  for (uint32_t y = 0; y < 224; ++y) {
    if (y == 100) g_palette[3] ^= 0x00FF00;
    line(&vdp_, y, 320);
  }
  g_palette[3] ^= 0x00FF00;
  const HdFrameJob& second = g_hd_slots[hd_job_published()];
  EXPECT_EQ(second.changed_palette_count, 2u);
  EXPECT_EQ(second.lines[kHdPaletteId], id);
  EXPECT_NE(second.lines[150 * kHdLineWords + kHdPaletteId], id);
  EXPECT_EQ(second.changed_palettes[0], id);
}

TEST_F(HdJobLines, InterlaceJobsHaveTwiceTheLinesAndDisplayOffLinesAreRecorded) {
  VdpState v = make_vdp(false, true);
  frame(&v, 447, 256);
  EXPECT_EQ(hd_job_published(), -1);
  line(&v, 447, 256);
  ASSERT_EQ(hd_job_published(), 0);
  const HdFrameJob& job = g_hd_slots[0];
  EXPECT_EQ(job.height, 448u);
  EXPECT_EQ(job.width, 256u);
  // A line past the job's height drops the job (and withdraws the published one).
  VdpState plain = make_vdp(true, false);
  frame(&plain, 10);
  EXPECT_EQ(hd_job_published(), 0);
  EXPECT_EQ(hd_job_begin_line(&plain, 230, 320, 0, 320, 0, 0, 1, 0), 0);
  EXPECT_EQ(hd_job_published(), -1);

  // Display off: a record with the flag clear, backdrop everywhere in the composed frame.
  for (uint32_t y = 0; y < 224; ++y) {
    ASSERT_EQ(hd_job_begin_line(&plain, y, 320, 0, 320, 7, 7, 0, 0), 1);
    hd_job_end_line();
    hd_job_line_palette(y, g_palette);
  }
  int32_t slot = -1;
  const HdFrameJob* off = hd_job_pin(&slot);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->lines[kHdDisplay], 0u);
  std::vector<uint32_t> out(320 * 224);
  ASSERT_EQ(hd_job_compose_reference(off, out.data(), 320), 1);
  EXPECT_EQ(out[0], g_palette[7]);
  EXPECT_EQ(out[320 * 224 - 1], g_palette[7]);
  EXPECT_EQ(hd_job_compose_reference(off, out.data(), 319), 0) << "stride below the width";
  hd_job_unpin(slot);
}

TEST_F(HdJobLines, AbandonWithdrawsThePublishedJobAndReleasesTheSlotBeingWritten) {
  frame(&vdp_, 224);
  ASSERT_EQ(hd_job_published(), 0);
  line(&vdp_, 0, 320);
  EXPECT_EQ(g_hd_slots[1].state, kHdStateWriting);
  hd_job_abandon();
  EXPECT_EQ(hd_job_published(), -1);
  EXPECT_EQ(g_hd_slots[1].state, 0u);
  EXPECT_EQ(g_hd_slots[1].valid, 0u);
  EXPECT_EQ(hd_job_begin_line(&vdp_, 1, 320, 0, 320, 0, 0, 1, 0), 0) << "no job until the next line 0";
  // Switching the recorder off abandons too, and the renderer then reports nothing.
  frame(&vdp_, 224);
  hd_job_set_enabled(false);
  EXPECT_EQ(hd_job_published(), -1);
  EXPECT_EQ(vdp_hd_recorder, nullptr);
  EXPECT_EQ(hd_job_begin_line(&vdp_, 0, 320, 0, 320, 0, 0, 1, 0), 0);
}

// Cache on its own: 4 entries, 8 index slots; the serial of the job being written decides what is in use.
TEST_F(HdJobLines, CacheEvictsEntriesOfOlderJobsAndRebuildsItsIndex) {
  uint64_t keys[4], serials[4];
  uint8_t used[4] = {};
  uint32_t data[4], index[8] = {};
  HdCache c{4, 1, 8, keys, serials, used, data, index, 0, 0};
  ASSERT_EQ(hd_job_begin_line(&vdp_, 0, 320, 0, 320, 0, 0, 1, 0), 1);  // job serial 1
  uint32_t changed = 0;
  for (uint32_t k = 10; k < 14; ++k) {
    EXPECT_EQ(hd_cache_intern(&c, k, &k, &changed), static_cast<int32_t>(k - 10));
    EXPECT_EQ(changed, 1u);
  }
  uint32_t k = 11;
  EXPECT_EQ(hd_cache_intern(&c, k, &k, &changed), 1);
  EXPECT_EQ(changed, 0u) << "hit in the same job";
  k = 99;
  EXPECT_EQ(hd_cache_intern(&c, k, &k, &changed), -1) << "every entry in use by this job";
  uint32_t other = 12;
  EXPECT_EQ(hd_cache_intern(&c, 11, &other, &changed), -1) << "same key, other data: a miss";

  hd_job_abandon();
  ASSERT_EQ(hd_job_begin_line(&vdp_, 0, 320, 0, 320, 0, 0, 1, 0), 1);  // serial 2
  k = 13;
  EXPECT_EQ(hd_cache_intern(&c, k, &k, &changed), 3);
  EXPECT_EQ(changed, 1u) << "first use by this job";
  // Misses evict from the cursor on (entry 0, 1, 2), skipping entry 3 used by this job.
  for (uint32_t n = 0; n < 3; ++n) {
    k = 20 + n;
    EXPECT_EQ(hd_cache_intern(&c, k, &k, &changed), static_cast<int32_t>(n));
  }
  EXPECT_EQ(static_cast<uint32_t>(std::count(index, index + 8, kHdTombstone)), c.tombstones);
  EXPECT_EQ(std::count(used, used + 4, 1), 4);
  k = 10;
  EXPECT_EQ(hd_cache_intern(&c, k, &k, &changed), -1) << "evicted, and nothing left to evict";
  for (uint32_t n = 0; n < 3; ++n) {
    k = 20 + n;
    EXPECT_EQ(hd_cache_intern(&c, k, &k, &changed), static_cast<int32_t>(n)) << "found past the tombstones";
  }
  hd_cache_rebuild(&c);
  EXPECT_EQ(c.tombstones, 0u);
  for (uint32_t v : {20u, 21u, 22u, 13u}) {
    k = v;
    EXPECT_GE(hd_cache_intern(&c, k, &k, &changed), 0) << v;
    EXPECT_EQ(changed, 0u);
  }
  EXPECT_EQ(std::count(index, index + 8, 0u), 4) << "four entries, no tombstones";
  hd_job_abandon();
}

}  // namespace
