// HD frame job: slot claim and publication, line records, span merging, the pattern and palette caches.
#include "video/hd_job.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/base.h"
#include "video/vdp_render.h"

namespace {

using AtomicU32 = std::atomic_ref<uint32_t>;

// Recording state of the writer (main thread) and the published slot index (-1 none).
// A line's spans go straight into the job after the spans of the lines before, each layer's together in the
// order the layers come (the line renderer gives sprites, then plane A, then plane B). A layer that comes again
// after another, or a line too near the end of the job's spans, is staged per layer instead and copied at the
// line's end.
struct HdRecorderState {
  bool enabled;
  bool recording;
  int32_t writing;  // slot being written, -1 none
  uint32_t line;
  uint64_t serial_counter;
  HdSpan layers[3][kHdLayerSpans + 15];  // the cells' last step may store up to 15 records past the count
  uint32_t counts[3];
  bool staged;          // the line's layers are in `layers`
  HdSpan* direct;       // the line's first span in the job
  uint32_t open;        // layer being written straight (3: none yet)
  uint32_t opened;      // bit per layer written straight
  uint32_t starts[3];   // of each layer's spans from `direct`
};
HdRecorderState g_rec{false, false, -1, 0, 0, {}, {0, 0, 0}, false, nullptr, 3, 0, {0, 0, 0}};
// Room a line written straight may take: its three layers and the cells' slack.
constexpr uint32_t kHdLineSpansMax = 3 * kHdLayerSpans + 15;
// Lines of each slot whose operator words a job set (most lines have none): only these are cleared again.
uint8_t g_operators_set[kHdSlots][kHdMaxLines];
std::atomic<int32_t> g_published{-1};

// Cache storage: the pattern cache keeps the row as key and data; the palette cache its 256 words.
constexpr uint32_t kPatternIndex = 131072;
constexpr uint32_t kPaletteIndex = 2048;
uint64_t g_pattern_keys[kHdPatternIds], g_pattern_serials[kHdPatternIds];
uint8_t g_pattern_used[kHdPatternIds];
uint32_t g_pattern_data[kHdPatternIds], g_pattern_index[kPatternIndex];
uint64_t g_palette_keys[kHdPaletteIds], g_palette_serials[kHdPaletteIds];
uint8_t g_palette_used[kHdPaletteIds];
uint32_t g_palette_data[kHdPaletteIds * kHdPaletteWords], g_palette_index[kPaletteIndex];

// Rows interned for the job being written, by a hash of the row: most spans repeat a row already interned for
// this job, and its id is then taken as it is (the answer the cache gives, without probing it). An entry of the
// current job is never evicted while that job is written, so the id stays right. Each entry is one word: the row
// (bits 0-31), its id (32-47) and the tag of the job that made it (48-63); a new job takes a new tag (0 is none:
// when the tags wrap around, the memo is cleared).
constexpr uint32_t kMemoBits = 12;
struct RowMemo {
  uint64_t entries[1u << kMemoBits];
  uint64_t tag;  // of the job being written, in bits 48-63
};
RowMemo g_row_memo;
constexpr uint64_t kMemoIdBits = 0x0000FFFF00000000ull;

inline uint32_t memo_slot(uint32_t row) { return (row * 0x9E3779B1u) >> (32 - kMemoBits); }

// The entry of the last line's palette: lines mostly repeat the line before.
uint32_t g_last_palette_id_plus_one;

HdFrameJob* writing_job() { return g_rec.writing >= 0 && g_hd_slots ? &g_hd_slots[g_rec.writing] : nullptr; }

uint64_t current_serial() {
  const HdFrameJob* job = writing_job();
  return job ? job->serial : 0;
}

// First xor-shift, multiply and xor-shift of the MurmurHash3 64-bit finaliser.
uint32_t probe_start(const HdCache& c, uint64_t k) {
  uint64_t h = (k ^ (k >> 33)) * 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h) & (c.index_size - 1);
}

}  // namespace

void hd_cache_rebuild(HdCache* cache) {
  HdCache& c = *cache;
  std::memset(c.index, 0, sizeof(uint32_t) * c.index_size);
  for (uint32_t e = 0; e < c.entries; ++e) {
    if (!c.used[e]) continue;
    uint32_t s = probe_start(c, c.keys[e]);
    while (c.index[s] != 0) s = (s + 1) & (c.index_size - 1);
    c.index[s] = e + 1;
  }
  c.tombstones = 0;
}

namespace {

void drop_job() {
  g_published.store(-1);
  if (HdFrameJob* job = writing_job()) job->valid = 0;
  g_rec.recording = false;
}

void release_writing() {
  if (HdFrameJob* job = writing_job()) {
    job->valid = 0;
    AtomicU32(job->state).store(0);
  }
  g_rec.writing = -1;
}

void publish_if_complete(HdFrameJob* job) {
  if (!job->valid) {
    g_published.store(-1);
    return;
  }
  if (job->span_lines != job->height || job->palette_lines != job->height) return;
  AtomicU32(job->state).exchange(0);
  g_published.exchange(g_rec.writing);
  g_rec.writing = -1;
}

// Line 0: a new job in the first free slot that is not the published one.
void start_job(VdpState* vdp, uint32_t length) {
  release_writing();
  for (HdCache* c : {&g_hd_pattern_cache, &g_hd_palette_cache})
    if (c->tombstones >= c->index_size / 4) hd_cache_rebuild(c);
  const int32_t published = g_published.load();
  for (int32_t s = 0; s < static_cast<int32_t>(kHdSlots); ++s) {
    if (s == published) continue;
    uint32_t expected = 0;
    if (!AtomicU32(g_hd_slots[s].state).compare_exchange_strong(expected, kHdStateWriting)) continue;
    HdFrameJob& job = g_hd_slots[s];
    g_rec.writing = s;
    g_row_memo.tag += uint64_t{1} << 48;
    if (g_row_memo.tag == 0) {
      std::memset(g_row_memo.entries, 0, sizeof g_row_memo.entries);
      g_row_memo.tag = uint64_t{1} << 48;
    }
    job.width = length;
    job.serial = ++g_rec.serial_counter;
    job.valid = 1;
    job.span_count = job.changed_pattern_count = job.changed_palette_count = 0;
    const uint32_t lines = vdp_active_lines(*vdp);
    job.height = vdp_interlace_double(*vdp) ? lines * 2 : lines;
    std::memset(job.span_done, 0, sizeof job.span_done);
    std::memset(job.palette_done, 0, sizeof job.palette_done);
    job.span_lines = job.palette_lines = 0;
    return;
  }
  g_published.store(-1);
}

// Pattern id of a row for the job (interned, and listed as changed when new to it); -1 when the cache refuses.
int32_t row_id(HdFrameJob* job, uint32_t row) {
  RowMemo& m = g_row_memo;
  uint64_t& entry = m.entries[memo_slot(row)];
  if ((entry & ~kMemoIdBits) == (m.tag | row)) return static_cast<int32_t>(entry >> 32 & 0xFFFF);
  uint32_t changed = 0;
  const int32_t id = hd_cache_intern(&g_hd_pattern_cache, row, &row, &changed);
  if (id < 0) return -1;
  if (changed) {
    job->patterns[id] = row;
    job->changed_patterns[job->changed_pattern_count++] = static_cast<uint32_t>(id);
  }
  entry = m.tag | uint64_t{static_cast<uint32_t>(id)} << 32 | row;
  return id;
}

// Shape and colour words of a whole cell by its entry's top five bits (priority, palette, flip).
struct CellWords {
  uint32_t shape, colour;
};
constexpr std::array<CellWords, 32> cell_words_table() {
  std::array<CellWords, 32> t{};
  for (uint32_t top = 0; top < 32; ++top)
    t[top] = {HdSpan::make_shape(8, 0, (top & 1) != 0), HdSpan::make_colour((top >> 2 & 3) * 16, top >> 4 != 0, 0xFF)};
  return t;
}
constexpr std::array<CellWords, 32> kCellWords = cell_words_table();

// Cells [k, end) one at a time; false when the cache refuses a row.
bool cells_scalar(HdFrameJob* job, HdSpan* out, uint32_t x, uint32_t k, uint32_t end, const uint16_t* entries,
                  const uint32_t* rows) {
  for (; k < end; ++k) {
    const int32_t id = row_id(job, __builtin_bswap32(rows[k]));
    if (id < 0) return false;
    const CellWords w = kCellWords[entries[k] >> 11];
    out[k] = {x + 8 * k, static_cast<uint32_t>(id), w.shape, w.colour};
  }
  return true;
}

// Pattern ids of count rows (as VRAM holds them) one at a time, in order; false when the cache refuses a row.
bool ids_scalar(HdFrameJob* job, const uint32_t* rows, uint32_t k, uint32_t end, uint32_t* ids) {
  for (; k < end; ++k) {
    const int32_t id = row_id(job, __builtin_bswap32(rows[k]));
    if (id < 0) return false;
    ids[k] = static_cast<uint32_t>(id);
  }
  return true;
}

#if defined(__x86_64__)
// The memo's ids of eight rows (as VRAM holds them, lanes past `valid` not read) when all of them are this job's
// entries: the memo words gathered and checked together.
[[gnu::target("avx2")]] inline bool memo_ids8(const uint32_t* rows, __m256i valid, __m256i* ids) {
  const RowMemo& m = g_row_memo;
  const __m256i bswap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                         11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i row =
      _mm256_shuffle_epi8(_mm256_maskload_epi32(reinterpret_cast<const int*>(rows), valid), bswap);
  const __m256i slot =
      _mm256_srli_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(static_cast<int>(0x9E3779B1u))), 32 - kMemoBits);
  // The memo words of cells 0-3 and 4-7, and what they hold when they are this job's entries of these rows.
  const auto* base = reinterpret_cast<const long long*>(m.entries);
  const __m256i lo = _mm256_i32gather_epi64(base, _mm256_castsi256_si128(slot), 8);
  const __m256i hi = _mm256_i32gather_epi64(base, _mm256_extracti128_si256(slot, 1), 8);
  const __m256i tag = _mm256_set1_epi64x(static_cast<long long>(m.tag));
  const __m256i key_bits = _mm256_set1_epi64x(static_cast<long long>(~kMemoIdBits));
  const __m256i want_lo = _mm256_or_si256(tag, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(row)));
  const __m256i want_hi = _mm256_or_si256(tag, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(row, 1)));
  const __m256i known =
      _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_cmpeq_epi64(_mm256_and_si256(lo, key_bits), want_lo),
                                                  _mm256_cmpeq_epi64(_mm256_and_si256(hi, key_bits), want_hi)),
                               0xD8);
  if (_mm256_movemask_epi8(_mm256_or_si256(known, _mm256_xor_si256(valid, _mm256_set1_epi32(-1)))) != -1) return false;
  // Ids: the high words of the eight memo words, low 16 bits.
  const __m256i high_words = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
  *ids = _mm256_and_si256(_mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(lo, high_words),
                                                    _mm256_permutevar8x32_epi32(hi, high_words), 0x20),
                          _mm256_set1_epi32(0xFFFF));
  return true;
}

[[gnu::target("avx2")]] inline __m256i lanes_below(uint32_t n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Ids of count rows eight a step (up to count rounded up to 8 are stored); a step with a row not yet in the memo
// for this job goes one row at a time, in order (so ids and the changed list come out as they would span by span).
[[gnu::target("avx2")]] bool ids_avx2(HdFrameJob* job, const uint32_t* rows, uint32_t count, uint32_t* ids) {
  for (uint32_t k = 0; k < count; k += 8) {
    __m256i id;
    if (memo_ids8(rows + k, lanes_below(count - k), &id))
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(ids + k), id);
    else if (!ids_scalar(job, rows, k, k + 8 < count ? k + 8 : count, ids))
      return false;
  }
  return true;
}

// Whole cells eight a step: the ids from the memo, the span records built as four columns and transposed into
// place; the last step masks the lanes past count (its records past count are stored too, into the layer's
// slack). A step with a row new to the job goes one cell at a time.
[[gnu::target("avx2")]] bool cells_avx2(HdFrameJob* job, HdSpan* out, uint32_t x, uint32_t count,
                                        const uint16_t* entries, const uint32_t* rows) {
  for (uint32_t k = 0; k < count; k += 8) {
    const __m256i valid = lanes_below(count - k);
    __m256i id;
    if (!memo_ids8(rows + k, valid, &id)) {
      if (!cells_scalar(job, out, x, k, k + 8 < count ? k + 8 : count, entries, rows)) return false;
      continue;
    }
    // The last step's entries are copied out: the words past count may lie past the caller's array.
    uint16_t tail[8] = {};
    const uint16_t* step = entries + k;
    if (count - k < 8) step = static_cast<const uint16_t*>(std::memcpy(tail, step, (count - k) * sizeof *step));
    const __m256i e = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(step)));
    const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(x + 8 * k)),
                                        _mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56));
    const __m256i flip = _mm256_slli_epi32(_mm256_and_si256(e, _mm256_set1_epi32(0x0800)), 5);
    const __m256i shape = _mm256_or_si256(_mm256_set1_epi32(8), flip);
    const __m256i palette = _mm256_and_si256(_mm256_srli_epi32(e, 9), _mm256_set1_epi32(0x30));
    const __m256i priority = _mm256_slli_epi32(_mm256_srli_epi32(e, 15), 8);
    const __m256i colour = _mm256_or_si256(_mm256_or_si256(palette, priority), _mm256_set1_epi32(0xFF0000));
    // Columns (x, id, shape, colour) of the eight cells to records: each 128-bit half holds cells j and j + 4.
    const __m256i xi_lo = _mm256_unpacklo_epi32(xs, id), xi_hi = _mm256_unpackhi_epi32(xs, id);
    const __m256i sc_lo = _mm256_unpacklo_epi32(shape, colour), sc_hi = _mm256_unpackhi_epi32(shape, colour);
    const __m256i r04 = _mm256_unpacklo_epi64(xi_lo, sc_lo), r15 = _mm256_unpackhi_epi64(xi_lo, sc_lo);
    const __m256i r26 = _mm256_unpacklo_epi64(xi_hi, sc_hi), r37 = _mm256_unpackhi_epi64(xi_hi, sc_hi);
    __m256i* dst = reinterpret_cast<__m256i*>(out + k);
    _mm256_storeu_si256(dst, _mm256_permute2x128_si256(r04, r15, 0x20));
    _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(r26, r37, 0x20));
    _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(r04, r15, 0x31));
    _mm256_storeu_si256(dst + 3, _mm256_permute2x128_si256(r26, r37, 0x31));
  }
  return true;
}

// The widest path this processor runs, within g_hd_job_vector_level.
uint32_t vector_level() {
  const uint32_t have = cpu_has_avx512bw() ? 2 : cpu_has_avx2() ? 1 : 0;
  return have < g_hd_job_vector_level ? have : g_hd_job_vector_level;
}

// The memo's ids of sixteen rows (as VRAM holds them, lanes outside `valid` ignored) when all of them are this
// job's entries: the memo words gathered and checked together (the masked forms throughout: GCC 12 warns about
// the unmasked ones' undefined start value).
[[gnu::target("avx512f,avx512bw,avx512vl")]] inline bool memo_ids16(const uint32_t* rows, __mmask16 valid,
                                                                   __m512i* ids) {
  const RowMemo& m = g_row_memo;
  const __m512i bswap = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
  const __m512i tag = _mm512_set1_epi64(static_cast<long long>(m.tag));
  const __m512i key_bits = _mm512_set1_epi64(static_cast<long long>(~kMemoIdBits));
  const auto* base = reinterpret_cast<const long long*>(m.entries);
  constexpr __mmask16 all = 0xFFFF;
  constexpr __mmask8 all8 = 0xFF;
  const __m512i row = _mm512_maskz_shuffle_epi8(~__mmask64{0}, _mm512_maskz_loadu_epi32(valid, rows), bswap);
  const __m512i hash = _mm512_maskz_mullo_epi32(all, row, _mm512_set1_epi32(static_cast<int>(0x9E3779B1u)));
  const __m512i slot = _mm512_maskz_srli_epi32(all, hash, 32 - kMemoBits);
  // Rows 0-7 and 8-15: their memo words, and what those hold when they are this job's entries of these rows.
  const __m256i slot_lo = _mm512_maskz_extracti64x4_epi64(0xF, slot, 0);
  const __m256i slot_hi = _mm512_maskz_extracti64x4_epi64(0xF, slot, 1);
  const __m256i row_lo = _mm512_maskz_extracti64x4_epi64(0xF, row, 0);
  const __m256i row_hi = _mm512_maskz_extracti64x4_epi64(0xF, row, 1);
  const __m512i lo = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), all8, slot_lo, base, 8);
  const __m512i hi = _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), all8, slot_hi, base, 8);
  const __mmask8 known_lo = _mm512_cmpeq_epi64_mask(_mm512_and_si512(lo, key_bits),
                                                    _mm512_or_si512(tag, _mm512_maskz_cvtepu32_epi64(all8, row_lo)));
  const __mmask8 known_hi = _mm512_cmpeq_epi64_mask(_mm512_and_si512(hi, key_bits),
                                                    _mm512_or_si512(tag, _mm512_maskz_cvtepu32_epi64(all8, row_hi)));
  if (static_cast<__mmask16>(known_lo | known_hi << 8 | ~valid) != all) return false;
  // Ids: the high words of the sixteen memo words, low 16 bits.
  const __m256i id_lo = _mm512_maskz_cvtepi64_epi32(all8, _mm512_maskz_srli_epi64(all8, lo, 32));
  const __m256i id_hi = _mm512_maskz_cvtepi64_epi32(all8, _mm512_maskz_srli_epi64(all8, hi, 32));
  *ids = _mm512_and_si512(_mm512_maskz_inserti64x4(all8, _mm512_castsi256_si512(id_lo), id_hi, 1),
                          _mm512_set1_epi32(0xFFFF));
  return true;
}

// Ids of count rows sixteen a step (up to count rounded up to 16 are stored), as ids_avx2.
[[gnu::target("avx512f,avx512bw,avx512vl")]] bool ids_avx512(HdFrameJob* job, const uint32_t* rows, uint32_t count,
                                                             uint32_t* ids) {
  for (uint32_t k = 0; k < count; k += 16) {
    __m512i id;
    if (memo_ids16(rows + k, count - k >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - k)) - 1), &id))
      _mm512_storeu_si512(ids + k, id);
    else if (!ids_scalar(job, rows, k, k + 16 < count ? k + 16 : count, ids))
      return false;
  }
  return true;
}

// Processors with AVX-512 (byte and word operations, short vectors): sixteen cells a step the same way as
// cells_avx2, the last step's loads masked.
[[gnu::target("avx512f,avx512bw,avx512vl")]] bool cells_avx512(HdFrameJob* job, HdSpan* out, uint32_t x, uint32_t count,
                                                               const uint16_t* entries, const uint32_t* rows) {
  const __m512i steps = _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120);
  constexpr __mmask16 all = 0xFFFF;
  constexpr __mmask8 all8 = 0xFF;
  for (uint32_t k = 0; k < count; k += 16) {
    const __mmask16 valid = count - k >= 16 ? all : static_cast<__mmask16>((1u << (count - k)) - 1);
    __m512i id;
    if (!memo_ids16(rows + k, valid, &id)) {
      if (!cells_scalar(job, out, x, k, k + 16 < count ? k + 16 : count, entries, rows)) return false;
      continue;
    }
    const __m512i e = _mm512_maskz_cvtepu16_epi32(all, _mm256_maskz_loadu_epi16(valid, entries + k));
    const __m512i xs = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(x + 8 * k)), steps);
    const __m512i flip = _mm512_maskz_slli_epi32(all, _mm512_and_si512(e, _mm512_set1_epi32(0x0800)), 5);
    const __m512i shape = _mm512_or_si512(_mm512_set1_epi32(8), flip);
    const __m512i palette = _mm512_and_si512(_mm512_maskz_srli_epi32(all, e, 9), _mm512_set1_epi32(0x30));
    const __m512i priority = _mm512_maskz_slli_epi32(all, _mm512_maskz_srli_epi32(all, e, 15), 8);
    const __m512i colour = _mm512_or_si512(_mm512_or_si512(palette, priority), _mm512_set1_epi32(0xFF0000));
    // Columns (x, id, shape, colour) to records: each 128-bit lane l of r_i holds cell 4l + i, then the lanes are
    // transposed so that each register holds four cells in order.
    const __m512i xi_lo = _mm512_maskz_unpacklo_epi32(all, xs, id), xi_hi = _mm512_maskz_unpackhi_epi32(all, xs, id);
    const __m512i sc_lo = _mm512_maskz_unpacklo_epi32(all, shape, colour);
    const __m512i sc_hi = _mm512_maskz_unpackhi_epi32(all, shape, colour);
    const __m512i r0 = _mm512_maskz_unpacklo_epi64(all8, xi_lo, sc_lo),
                  r1 = _mm512_maskz_unpackhi_epi64(all8, xi_lo, sc_lo);
    const __m512i r2 = _mm512_maskz_unpacklo_epi64(all8, xi_hi, sc_hi),
                  r3 = _mm512_maskz_unpackhi_epi64(all8, xi_hi, sc_hi);
    const __m512i t0 = _mm512_maskz_shuffle_i32x4(all, r0, r1, 0x44),
                  t1 = _mm512_maskz_shuffle_i32x4(all, r2, r3, 0x44);
    const __m512i t2 = _mm512_maskz_shuffle_i32x4(all, r0, r1, 0xEE),
                  t3 = _mm512_maskz_shuffle_i32x4(all, r2, r3, 0xEE);
    HdSpan* dst = out + k;
    _mm512_storeu_si512(dst, _mm512_maskz_shuffle_i32x4(all, t0, t1, 0x88));
    _mm512_storeu_si512(dst + 4, _mm512_maskz_shuffle_i32x4(all, t0, t1, 0xDD));
    _mm512_storeu_si512(dst + 8, _mm512_maskz_shuffle_i32x4(all, t2, t3, 0x88));
    _mm512_storeu_si512(dst + 12, _mm512_maskz_shuffle_i32x4(all, t2, t3, 0xDD));
  }
  return true;
}
#endif

// Whether two palettes are equal (most lines repeat the last line's).
#if defined(__x86_64__)
[[gnu::target("avx512f")]] bool same_palette_avx512(const uint32_t* a, const uint32_t* b) {
  __mmask16 differ = 0;
  for (uint32_t i = 0; i < kHdPaletteWords; i += 16)
    differ |= _mm512_cmpneq_epi32_mask(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i));
  return differ == 0;
}
#endif

bool same_palette(const uint32_t* a, const uint32_t* b) {
#if defined(__x86_64__)
  if (vector_level() == 2) return same_palette_avx512(a, b);
#endif
  return std::memcmp(a, b, kHdPaletteWords * 4) == 0;
}

const VdpHdRecorder kRecorder{hd_job_begin_line,  hd_job_add_span,       hd_job_add_cells, hd_job_add_columns,
                              hd_job_line_scroll, hd_job_operator_pixel, hd_job_end_line};

}  // namespace

HdCache g_hd_pattern_cache{kHdPatternIds, 1,      kPatternIndex, g_pattern_keys, g_pattern_serials,
                           g_pattern_used, g_pattern_data, g_pattern_index, 0, 0};
HdCache g_hd_palette_cache{kHdPaletteIds, kHdPaletteWords, kPaletteIndex, g_palette_keys, g_palette_serials,
                           g_palette_used, g_palette_data, g_palette_index, 0, 0};
HdFrameJob* g_hd_slots;
uint32_t g_hd_job_vector_level = 2;

int32_t hd_job_published() { return g_published.load(); }

bool hd_job_slots_alloc() {
  if (g_hd_slots) return true;
  g_hd_slots = static_cast<HdFrameJob*>(std::calloc(kHdSlots, sizeof(HdFrameJob)));
  std::memset(g_operators_set, 0, sizeof g_operators_set);  // new slots hold no operator words
  return g_hd_slots != nullptr;
}

void hd_job_slots_free() {
  hd_job_set_enabled(false);
  std::free(g_hd_slots);
  g_hd_slots = nullptr;
}

void hd_job_set_enabled(bool on) {
  on = on && g_hd_slots;
  if (on == g_rec.enabled) return;
  hd_job_abandon();
  g_rec.enabled = on;
  vdp_hd_recorder = on ? &kRecorder : nullptr;
}

bool hd_job_enabled() { return g_rec.enabled; }

void hd_job_abandon() {
  g_published.store(-1);
  g_rec.recording = false;
  release_writing();
}

int hd_job_begin_line(VdpState* vdp, uint32_t line, uint32_t length, uint32_t x0, uint32_t active_width,
                      uint32_t backdrop, uint32_t fill, uint32_t display, uint32_t shadow_hl) {
  g_rec.recording = false;
  if (!g_rec.enabled) return 0;
  if (line == 0) start_job(vdp, length);
  HdFrameJob* job = writing_job();
  if (!job) return 0;
  if (!job->valid || length == 0 || length > 512 || job->height > kHdMaxLines || line >= job->height ||
      length != job->width || x0 > length || length - x0 < active_width) {
    drop_job();
    return 0;
  }
  g_rec.line = line;
  g_rec.counts[0] = g_rec.counts[1] = g_rec.counts[2] = 0;
  g_rec.staged = job->span_count > kHdMaxSpans - kHdLineSpansMax;
  g_rec.direct = job->spans + job->span_count;
  g_rec.open = 3;
  g_rec.opened = 0;
  uint32_t* r = job->lines + line * kHdLineWords;
  std::memset(r, 0, kHdLineWords * sizeof(uint32_t));
  r[kHdLength] = length;
  r[kHdX0] = x0;
  r[kHdActiveWidth] = active_width;
  r[kHdBackdrop] = backdrop;
  r[kHdFill] = fill;
  r[kHdShadowHl] = shadow_hl ? 1 : 0;
  r[kHdOperatorBase] = line * kHdOperatorWords;
  r[kHdDisplay] = display ? 1 : 0;
  // The line's operator words, all of them (those past the line's length are never set), where a job set some.
  if (uint8_t& set = g_operators_set[g_rec.writing][line]) {
    std::memset(job->operators + line * kHdOperatorWords, 0, kHdOperatorWords * sizeof(uint32_t));
    set = 0;
  }
  g_rec.recording = true;
  return 1;
}

namespace {

// Where the spans of a layer of this line go (its first span), the layer being made the one written straight.
HdSpan* layer_spans(uint32_t layer) {
  HdRecorderState& g = g_rec;
  if (g.staged) return g.layers[layer];
  if (layer == g.open) return g.direct + g.starts[layer];
  if (g.opened >> layer & 1) {
    // Back to a layer after another: every layer of the line is staged from here on.
    for (uint32_t l = 0; l < 3; ++l)
      if (g.opened >> l & 1) std::memcpy(g.layers[l], g.direct + g.starts[l], g.counts[l] * sizeof(HdSpan));
    g.staged = true;
    return g.layers[layer];
  }
  g.starts[layer] = g.open < 3 ? g.starts[g.open] + g.counts[g.open] : 0;
  g.open = layer;
  g.opened |= 1u << layer;
  return g.direct + g.starts[layer];
}

// Whether a plane span continues the last one's cell (the same row besides): it then grows the last span.
inline bool continues(const HdSpan& last, const HdSpan& add) {
  return last.x + last.count() == add.x && last.count() + add.count() <= 8 &&
         last.first() + last.count() == add.first() && last.flip() == add.flip() &&
         (last.colour & 0x1FF) == (add.colour & 0x1FF);
}

inline void grow(HdSpan& last, uint32_t count) {
  last.shape += count;
  last.colour = HdSpan::make_colour(last.palette_base(), last.priority(), (1u << last.count()) - 1);
}

// A checked span into its layer: a plane run continuing the last span's cell grows that span; else the span is
// appended. False when the job was dropped (a full layer or a refused row).
inline bool append_checked(HdFrameJob* job, uint32_t layer, uint32_t x, uint32_t row, uint32_t shape, uint32_t colour) {
  uint32_t& n = g_rec.counts[layer];
  HdSpan* spans = layer_spans(layer);
  const HdSpan add{x, 0, shape, colour};
  if (layer < 2 && n > 0 && continues(spans[n - 1], add) && job->patterns[spans[n - 1].pattern] == row) {
    grow(spans[n - 1], add.count());
    return true;
  }
  const int32_t id = n < kHdLayerSpans ? row_id(job, row) : -1;
  if (id < 0) {
    drop_job();
    return false;
  }
  spans[n++] = {x, static_cast<uint32_t>(id), shape, colour};
  return true;
}

// Pixels [from, to) of a cell (entry and row as the plane fetch gives them) as a span of its own.
inline bool append_cell_part(HdFrameJob* job, uint32_t layer, uint32_t x, uint32_t entry, uint32_t row, uint32_t from,
                             uint32_t to) {
  const CellWords w = kCellWords[entry >> 11];
  const uint32_t count = to - from;
  return append_checked(job, layer, x, __builtin_bswap32(row), (w.shape & ~0xFFFFu) | count | from << 8,
                        (w.colour & 0xFFFF) | ((1u << count) - 1) << 16);
}

}  // namespace

void hd_job_add_span(uint32_t layer, uint32_t x, uint32_t count, uint32_t row, uint32_t first, uint32_t flip,
                     uint32_t palette_base, uint32_t priority, uint32_t mask) {
  if (!g_rec.recording || layer > 2 || count == 0 || mask == 0) return;
  HdFrameJob* job = writing_job();
  if (count > 8 || first + count > 8 || x >= job->width || count > job->width - x) {
    drop_job();
    return;
  }
  append_checked(job, layer, x, row, HdSpan::make_shape(count, first, flip != 0),
                 HdSpan::make_colour(palette_base, priority != 0, mask));
}

void hd_job_add_cells(uint32_t layer, uint32_t x, uint32_t count, const uint16_t* entries, const uint32_t* rows,
                      uint32_t first, uint32_t last) {
  if (!g_rec.recording || layer > 1 || count == 0 || first > 7 || last < 1 || last > 8 || (count == 1 && first >= last))
    return;
  HdFrameJob* job = writing_job();
  const uint32_t pixels = count == 1 ? last - first : 8 * (count - 1) - first + last;
  if (x >= job->width || pixels > job->width - x) {
    drop_job();
    return;
  }
  // All cells in bulk as whole cells from x - first, then the cut ends' shapes and masks mended; the spans
  // hd_job_add_span would store. A cut first cell that may continue the layer's last span (it ends at x) goes
  // on its own, as does a run of one cell.
  uint32_t& n = g_rec.counts[layer];
  uint32_t k = 0;
  if (count == 1 || (first != 0 && n > 0 && [&] {
        const HdSpan& prev = layer_spans(layer)[n - 1];
        return prev.x + prev.count() == x;
      }())) {
    const uint32_t to = count == 1 ? last : 8;
    if (!append_cell_part(job, layer, x, entries[0], rows[0], first, to)) return;
    if (count == 1) return;
    x += to - first;
    k = 1;
  } else {
    x -= first;  // wraps for a cut first cell; its record is mended below
  }
  const uint32_t cells = count - k;
  if (cells > kHdLayerSpans - n) {
    drop_job();
    return;
  }
  HdSpan* out = layer_spans(layer) + n;
#if defined(__x86_64__)
  // A few cells (a column of column scroll) one at a time; longer runs eight or sixteen a step.
  const uint32_t level = cells < 4 ? 0 : vector_level();
  const bool ok = level == 2   ? cells_avx512(job, out, x, cells, entries + k, rows + k)
                  : level == 1 ? cells_avx2(job, out, x, cells, entries + k, rows + k)
                               : cells_scalar(job, out, x, 0, cells, entries + k, rows + k);
#else
  const bool ok = cells_scalar(job, out, x, 0, cells, entries + k, rows + k);
#endif
  if (!ok) {
    drop_job();
    return;
  }
  if (k == 0 && first != 0) {
    out[0].x += first;
    out[0].shape = (out[0].shape & ~0xFFFFu) | (8 - first) | first << 8;
    out[0].colour = (out[0].colour & 0xFFFF) | ((1u << (8 - first)) - 1) << 16;
  }
  if (last != 8) {
    HdSpan& tail = out[cells - 1];
    tail.shape = (tail.shape & ~0xFFFFu) | last;
    tail.colour = (tail.colour & 0xFFFF) | ((1u << last) - 1) << 16;
  }
  n += cells;
}

void hd_job_add_columns(uint32_t layer, uint32_t x, uint32_t columns, const uint16_t* entries, const uint32_t* rows,
                        uint32_t first) {
  if (!g_rec.recording || layer > 1 || columns == 0 || first > 7) return;
  HdFrameJob* job = writing_job();
  constexpr uint32_t kColumnsMax = 512 / 16;  // of the longest line
  if (x >= job->width || columns > (job->width - x) / 16 || columns > kColumnsMax) {
    drop_job();
    return;
  }
  if (first == 0) {
    // Two whole cells a column: one run.
    uint16_t run_entries[2 * kColumnsMax + 8];
    uint32_t run_rows[2 * kColumnsMax + 8];
    for (uint32_t j = 0; j < columns; ++j)
      for (uint32_t i = 0; i < 2; ++i) {
        run_entries[2 * j + i] = entries[3 * j + i];
        run_rows[2 * j + i] = rows[3 * j + i];
      }
    return hd_job_add_cells(layer, x, 2 * columns, run_entries, run_rows, 0, 8);
  }
  // Each column: pixels first-7 of its first cell (continuing the last span when it is the same cell's row),
  // its second cell whole, pixels 0 to first - 1 of its third. The ids of all three rows first, in order: a row
  // whose span continues the last one is that span's row, already interned.
  uint32_t ids[3 * kColumnsMax + 8];
#if defined(__x86_64__)
  const uint32_t level = vector_level();
  const bool ok = level == 2   ? ids_avx512(job, rows, 3 * columns, ids)
                  : level == 1 ? ids_avx2(job, rows, 3 * columns, ids)
                               : ids_scalar(job, rows, 0, 3 * columns, ids);
#else
  const bool ok = ids_scalar(job, rows, 0, 3 * columns, ids);
#endif
  if (!ok) return drop_job();
  uint32_t& n = g_rec.counts[layer];
  HdSpan* spans = layer_spans(layer);
  const uint32_t head_mask = ((1u << (8 - first)) - 1) << 16, tail_mask = ((1u << first) - 1) << 16;
  for (uint32_t j = 0; j < columns; ++j, x += 16) {
    const uint16_t* e = entries + 3 * j;
    const uint32_t* id = ids + 3 * j;
    const CellWords w0 = kCellWords[e[0] >> 11], w1 = kCellWords[e[1] >> 11], w2 = kCellWords[e[2] >> 11];
    const HdSpan head{x, id[0], (w0.shape & ~0xFFFFu) | (8 - first) | first << 8, (w0.colour & 0xFFFF) | head_mask};
    // The head continues the span before when it is the same cell's row: after the first column that span is the
    // last column's tail, adjacent by construction, and only flip, palette, priority and row can differ.
    const uint32_t merge = j == 0 ? n > 0 && continues(spans[n - 1], head) && spans[n - 1].pattern == id[0]
                                  : (id[0] == id[-1]) & (((e[0] ^ e[-1]) >> 11 & 0x1D) == 0);
    if (kHdLayerSpans - n < 3 - merge) return drop_job();
    if (n > 0) {
      HdSpan& prev = spans[n - 1];
      const uint32_t grown = prev.count() + 8 - first;
      prev.shape = merge ? (prev.shape & ~0xFFu) | grown : prev.shape;
      prev.colour = merge ? (prev.colour & 0xFFFF) | ((1u << grown) - 1) << 16 : prev.colour;
    }
    // Stored without a branch: a merged head is overwritten by the middle cell.
    spans[n] = head;
    n += 1 - merge;
    spans[n++] = {x + 8 - first, id[1], w1.shape, w1.colour};
    spans[n++] = {x + 16 - first, id[2], (w2.shape & ~0xFFFFu) | first, (w2.colour & 0xFFFF) | tail_mask};
  }
}

void hd_job_line_scroll(uint32_t diagnostic, uint32_t hscroll_b, uint32_t width_mask) {
  if (!g_rec.recording) return;
  uint32_t* r = writing_job()->lines + g_rec.line * kHdLineWords;
  r[kHdDiagnostic] = diagnostic ? 1 : 0;
  r[kHdScrollB] = hscroll_b + r[kHdX0];
  r[kHdWidthMask] = width_mask;
}

void hd_job_operator_pixel(uint32_t x, uint32_t highlight, uint32_t priority) {
  if (!g_rec.recording) return;
  HdFrameJob* job = writing_job();
  if (x >= job->width) return;
  g_operators_set[g_rec.writing][g_rec.line] = 1;
  uint32_t& w = job->operators[g_rec.line * kHdOperatorWords + x / 8];
  const uint32_t k = x & 7;
  w |= 1u << (k + (highlight ? 8 : 0));
  if (priority) w |= 1u << (16 + k);
}

void hd_job_end_line() {
  HdFrameJob* job = writing_job();
  if (!g_rec.recording) {
    if (job && !job->valid) g_published.store(-1);
    return;
  }
  const uint32_t* c = g_rec.counts;
  if (static_cast<uint64_t>(job->span_count) + c[0] + c[1] + c[2] > kHdMaxSpans) {
    drop_job();
    return;
  }
  HdSpan* sprites = g_rec.staged ? g_rec.layers[2] : g_rec.direct + g_rec.starts[2];
  const auto by_x = [](const HdSpan& a, const HdSpan& b) { return a.x < b.x; };
  if (c[2] > 1 && !std::is_sorted(sprites, sprites + c[2], by_x)) std::sort(sprites, sprites + c[2], by_x);
  uint32_t* r = job->lines + g_rec.line * kHdLineWords;
  static constexpr uint32_t kFirst[3] = {kHdFirstA, kHdFirstB, kHdFirstSprite};
  if (g_rec.staged) {
    for (uint32_t layer = 0; layer < 3; ++layer) {
      r[kFirst[layer]] = job->span_count;
      r[kFirst[layer] + 1] = c[layer];
      std::memcpy(job->spans + job->span_count, g_rec.layers[layer], c[layer] * sizeof(HdSpan));
      job->span_count += c[layer];
    }
  } else {
    for (uint32_t layer = 0; layer < 3; ++layer) {
      r[kFirst[layer]] = job->span_count + (g_rec.opened >> layer & 1 ? g_rec.starts[layer] : 0);
      r[kFirst[layer] + 1] = c[layer];
    }
    job->span_count += c[0] + c[1] + c[2];
  }
  if (!job->span_done[g_rec.line]) {
    job->span_done[g_rec.line] = 1;
    ++job->span_lines;
  }
  g_rec.recording = false;
  if (job->valid && job->span_lines == job->height && job->palette_lines == job->height) publish_if_complete(job);
}

void hd_job_line_palette(uint32_t line, const uint32_t* palette) {
  HdFrameJob* job = writing_job();
  if (!job || !job->valid || line >= job->height || !job->span_done[line]) return;
  uint32_t changed = 0;
  const HdCache& c = g_hd_palette_cache;
  int32_t id;
  if (const uint32_t e = g_last_palette_id_plus_one - 1;
      g_last_palette_id_plus_one != 0 && c.used[e] && c.serials[e] == job->serial &&
      same_palette(c.data + static_cast<size_t>(e) * kHdPaletteWords, palette)) {
    id = static_cast<int32_t>(e);
  } else {
    id = hd_cache_intern(&g_hd_palette_cache, hd_palette_key(palette), palette, &changed);
    if (id < 0) {
      drop_job();
      return;
    }
    g_last_palette_id_plus_one = static_cast<uint32_t>(id) + 1;
  }
  if (changed) {
    std::memcpy(job->palettes + static_cast<uint32_t>(id) * kHdPaletteWords, palette, kHdPaletteWords * 4);
    job->changed_palettes[job->changed_palette_count++] = static_cast<uint32_t>(id);
  }
  job->lines[line * kHdLineWords + kHdPaletteId] = static_cast<uint32_t>(id);
  if (!job->palette_done[line]) {
    job->palette_done[line] = 1;
    ++job->palette_lines;
  }
  publish_if_complete(job);
}

uint64_t hd_palette_key(const uint32_t* palette) {
  uint64_t k = 0xCBF29CE484222325ull;
  for (uint32_t i = 0; i < kHdPaletteWords; ++i) k = (k ^ palette[i]) * 0x100000001B3ull;
  return k;
}

int32_t hd_cache_intern(HdCache* cache, uint64_t key, const uint32_t* data, uint32_t* changed) {
  HdCache& c = *cache;
  const uint64_t serial = current_serial();
  const uint32_t mask = c.index_size - 1;
  const size_t bytes = c.words * sizeof(uint32_t);
  int64_t insert = -1;
  bool insert_tomb = false;
  uint32_t s = probe_start(c, key);
  for (uint32_t i = 0; i < c.index_size; ++i, s = (s + 1) & mask) {
    const uint32_t v = c.index[s];
    if (v == 0) {
      if (insert < 0) insert = s;
      break;
    }
    if (v == kHdTombstone) {
      if (insert < 0) {
        insert = s;
        insert_tomb = true;
      }
      continue;
    }
    const uint32_t e = v - 1;
    if (c.keys[e] == key && std::memcmp(c.data + static_cast<size_t>(e) * c.words, data, bytes) == 0) {
      *changed = c.serials[e] != serial ? 1 : 0;
      c.serials[e] = serial;
      return static_cast<int32_t>(e);
    }
  }
  if (insert < 0) return -1;
  for (uint32_t tries = 0; tries < c.entries; ++tries) {
    const uint32_t cand = c.cursor;
    c.cursor = (c.cursor + 1) % c.entries;
    if (c.used[cand] && c.serials[cand] == serial) continue;
    if (c.used[cand]) {
      uint32_t p = probe_start(c, c.keys[cand]);
      for (uint32_t i = 0; i < c.index_size; ++i, p = (p + 1) & mask) {
        if (c.index[p] == cand + 1) {
          c.index[p] = kHdTombstone;
          ++c.tombstones;
          break;
        }
        if (c.index[p] == 0) break;
      }
    }
    if (insert_tomb) --c.tombstones;
    c.index[insert] = cand + 1;
    c.keys[cand] = key;
    c.serials[cand] = serial;
    c.used[cand] = 1;
    std::memcpy(c.data + static_cast<size_t>(cand) * c.words, data, bytes);
    *changed = 1;
    return static_cast<int32_t>(cand);
  }
  return -1;
}

const HdFrameJob* hd_job_pin(int32_t* slot) {
  if (!g_hd_slots) return nullptr;
  for (;;) {
    const int32_t s = g_published.load();
    if (s < 0 || s >= static_cast<int32_t>(kHdSlots)) return nullptr;
    HdFrameJob& job = g_hd_slots[s];
    AtomicU32 state(job.state);
    uint32_t n = state.load();
    bool pinned = false;
    while (n <= kHdMaxPins) {
      if (state.compare_exchange_weak(n, n + 1)) {
        pinned = true;
        break;
      }
    }
    if (pinned) {
      if (g_published.load() == s && job.valid) {
        *slot = s;
        return &job;
      }
      hd_job_unpin(s);
    }
    if (g_published.load() < 0) return nullptr;
    if (!pinned && g_published.load() == s) return nullptr;  // being written: nothing to show this frame
  }
}

void hd_job_unpin(int32_t slot) {
  if (!g_hd_slots || slot < 0 || slot >= static_cast<int32_t>(kHdSlots)) return;
  AtomicU32 state(g_hd_slots[slot].state);
  uint32_t n = state.load();
  while (n >= 1 && n <= kHdMaxPins + 1 && !state.compare_exchange_weak(n, n - 1)) {
  }
}
