// Rewind history: a preview of every presented frame, a snapshot every interval frames, restore and reset.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/base.h"
#include "persist/rewind.h"
#include "persist/state_browser.h"
#include "persist/state_sections.h"
#include "platform/platform.h"

RewindHistory g_rewind;
static_assert(sizeof(RewindEntry) == kRewindEntryBytes);

namespace {

bool g_fail_allocations;

// The history while a loaded state's first frame runs: hidden (the history looks empty and nothing is captured),
// to be forgotten once the load holds or shown again as it was when it is put back.
struct SetAside {
  bool held;
  int32_t capture_counter, head, count;
  uint32_t last_key;
  uint64_t retained;
};
SetAside g_aside;

// The history set aside back in place; nothing was captured meanwhile, so the ring and the store still hold it.
void aside_restore() {
  if (!g_aside.held) return;
  RewindHistory& r = g_rewind;
  r.capture_counter = g_aside.capture_counter;
  r.head = g_aside.head;
  r.count = g_aside.count;
  r.last_key = g_aside.last_key;
  r.retained = g_aside.retained;
  g_aside.held = false;
}

// The snapshot buffers are made, and they and the ring warmed, on a worker of their own, so that neither start-up
// nor the first snapshots fault their pages in. The store is the worker's until its buffers are made (the first
// use of the store waits for that); warming leaves the contents alone, so the frame loop may use the buffers and
// the ring meanwhile, and only freeing a buffer waits for the whole job.
struct SnapshotPrep {
  RewindStore* store;
  uint64_t bytes;
  void* ring;
  size_t ring_bytes;
  uint32_t count;
  void* at[kRewindDepthMax + 2];
  std::atomic<bool> reserved;
};
SnapshotPrep g_prep;
EngineWork* g_preparer;

void prepare_snapshots(void*) {
  SnapshotPrep& p = g_prep;
  rewind_store_reserve(p.store, p.bytes, false);
  p.count = 0;
  for (uint32_t i = 0; i <= p.store->slot_count; ++i) {
    void* b = i < p.store->slot_count ? p.store->slots[i].buffer : p.store->scratch.buffer;
    if (b) p.at[p.count++] = b;
  }
  p.reserved.store(true, std::memory_order_release);
  p.reserved.notify_all();
  memory_warm(p.ring, p.ring_bytes);
  for (uint32_t i = 0; i < p.count; ++i) memory_warm(p.at[i], p.bytes);
}

// Before the store is used.
void store_ready() {
  if (!g_prep.reserved.load(std::memory_order_acquire)) g_prep.reserved.wait(false, std::memory_order_acquire);
}

// Before a buffer of the history is freed or moved.
void prep_wait() {
  if (g_preparer) engine_work_wait(g_preparer);
}

void* rewind_calloc(size_t n, size_t size) { return g_fail_allocations ? nullptr : std::calloc(n, size); }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint64_t ring_bytes() { return static_cast<uint64_t>(g_rewind.depth) * kRewindEntryBytes; }

int32_t entry_index(int32_t back) {
  const int32_t d = g_rewind.depth;
  return ((g_rewind.head - back - 1) % d + d) % d;
}

void entry_release(RewindEntry& e) {
  std::free(e.presentation);
  e.presentation = nullptr;
  g_rewind.retained -= e.presentation_bytes + e.blob_bytes;
  e.presentation_bytes = 0;
  e.blob_bytes = 0;
}

#if defined(__x86_64__)
// A preview row of a 320-pixel picture: columns floor(2.5 j), eight from each 20 source pixels (the columns
// 0, 2, 5, 7, 10, 12, 15 and 17 of the group), made opaque.
[[gnu::target("avx2")]] void preview_row_320(uint32_t* row, const uint32_t* src) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i from_a = _mm256_setr_epi32(0, 2, 5, 7, 0, 0, 0, 0);  // pixels 0-7
  const __m256i from_b = _mm256_setr_epi32(0, 0, 0, 0, 2, 4, 7, 0);  // pixels 8-15
  const __m256i from_c = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 5);  // pixels 12-19
  for (int32_t j = 0; j < 128; j += 8, src += 20) {
    const __m256i a = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), from_a);
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8)), from_b);
    const __m256i c = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 12)), from_c);
    const __m256i v = _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x70), c, 0x80);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + j), _mm256_or_si256(v, opaque));
  }
}
#endif

// Fits the picture into 128 x 90 keeping its aspect, centred on black, nearest neighbour.
void build_preview(const uint32_t* pixels, int32_t width, int32_t stride, int32_t height) {
  uint32_t* out = g_rewind.preview;
  int32_t cols, rows;
  const int32_t h = height * kRewindPreviewWidth / width;
  if (h <= kRewindPreviewHeight) {
    cols = kRewindPreviewWidth;
    rows = h > 1 ? h : 1;
  } else {
    rows = kRewindPreviewHeight;
    cols = width * kRewindPreviewHeight / height;
    if (cols < 1) cols = 1;
  }
  const int32_t top = (kRewindPreviewHeight - rows) / 2, left = (kRewindPreviewWidth - cols) / 2;
  const int32_t right = kRewindPreviewWidth - left - cols;
  const auto black = [](uint32_t* p, int32_t n) {
    for (int32_t k = 0; k < n; ++k) p[k] = 0xFF000000u;
  };
  black(out, top * kRewindPreviewWidth);
  black(out + (top + rows) * kRewindPreviewWidth, (kRewindPreviewHeight - top - rows) * kRewindPreviewWidth);
#if defined(__x86_64__)
  const bool wide = width == 320 && cols == kRewindPreviewWidth && cpu_has_avx2();
#else
  const bool wide = false;
#endif
  int32_t src_col[kRewindPreviewWidth];
  if (!wide)
    for (int32_t j = 0; j < cols; ++j) src_col[j] = width * j / cols;
  // Source row floor(height * i / rows), stepped without a division per row.
  const int32_t row_step = height / rows, row_carry = height % rows;
  int32_t src_row = 0, row_rest = 0;
  for (int32_t i = 0; i < rows; ++i) {
    const uint32_t* src = pixels + static_cast<size_t>(src_row) * stride;
    src_row += row_step;
    row_rest += row_carry;
    if (row_rest >= rows) {
      row_rest -= rows;
      ++src_row;
    }
    uint32_t* row = out + static_cast<size_t>(top + i) * kRewindPreviewWidth;
    black(row, left);
#if defined(__x86_64__)
    if (wide) {
      preview_row_320(row, src);
      continue;
    }
#endif
    int32_t j = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; j + 4 <= cols; j += 4) {
      const __m128i v = _mm_setr_epi32(static_cast<int>(src[src_col[j]]), static_cast<int>(src[src_col[j + 1]]),
                                       static_cast<int>(src[src_col[j + 2]]), static_cast<int>(src[src_col[j + 3]]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + left + j), _mm_or_si128(v, opaque));
    }
#endif
    for (; j < cols; ++j) row[left + j] = src[src_col[j]] | 0xFF000000u;
    black(row + left + cols, right);
  }
}

}  // namespace

RewindConfig rewind_config_from(int32_t enabled, int32_t depth, int32_t interval, const char* env_rewind,
                                const char* env_depth, const char* env_interval) {
  RewindConfig c{enabled != 0, depth, interval};
  if (env_rewind && env_rewind[0] == '0') c.enabled = false;
  if (env_depth && *env_depth) c.depth = std::atoi(env_depth);
  if (env_interval && *env_interval) c.interval = std::atoi(env_interval);
  c.depth = clamp(c.depth, kRewindDepthMin, kRewindDepthMax);
  c.interval = clamp(c.interval, kRewindIntervalMin, kRewindIntervalMax);
  return c;
}

RewindConfig rewind_config(int32_t enabled, int32_t depth, int32_t interval) {
  return rewind_config_from(enabled, depth, interval, env_value("TRELVANE_REWIND"), env_value("TRELVANE_REWIND_DEPTH"),
                            env_value("TRELVANE_REWIND_INTERVAL"));
}

void rewind_setup(const RewindConfig& config) {
  rewind_shutdown();
  g_rewind.depth = config.depth;
  g_rewind.interval = config.interval;
  if (!config.enabled) return;
  g_rewind.store = g_fail_allocations ? nullptr : rewind_store_create(static_cast<uint32_t>(config.depth));
  g_rewind.ring = static_cast<RewindEntry*>(rewind_calloc(static_cast<size_t>(config.depth), sizeof(RewindEntry)));
  if (!g_rewind.store || !g_rewind.ring) {
    std::fputs("[rewind] allocation failed; disabled\n", stderr);
    rewind_shutdown();
    return;
  }
  std::fprintf(stderr, "[rewind] %d snapshots, interval %d (%.1f seconds)\n", config.depth, config.interval,
               config.interval * config.depth / 60.0);
  // Snapshot buffers up front (a little over one machine state each: the fiber's stack part varies), made on the
  // worker (inline without one).
  g_prep.store = g_rewind.store;
  g_prep.bytes = rb_state_size() + 4096;
  g_prep.ring = g_rewind.ring;
  g_prep.ring_bytes = static_cast<size_t>(config.depth) * sizeof(RewindEntry);
  g_prep.reserved.store(false);
  g_preparer = engine_work_start();
  if (g_preparer)
    engine_work_post(g_preparer, prepare_snapshots, nullptr);
  else
    prepare_snapshots(nullptr);
}

bool rewind_capture_blob(void*, uint32_t, uint8_t** buffer, uint64_t* capacity, uint64_t* size) {
  const size_t need = rb_state_size();
  if (*capacity < need || *capacity > need + 4096) {
    prep_wait();
    void* grown = g_fail_allocations ? nullptr : std::realloc(*buffer, need);
    if (!grown) return false;
    *buffer = static_cast<uint8_t*>(grown);
    *capacity = need;
  }
  const size_t got = rb_state_checkpoint(*buffer, *capacity);
  *size = got;
  return got != 0;
}

void rewind_capture(const uint32_t* pixels, int32_t width, int32_t stride, int32_t height) {
  if (!pixels || width < 1 || stride < width || height <= 0 || g_state_browser.mode != 0) return;
  build_preview(pixels, width, stride, height);
  RewindHistory& r = g_rewind;
  if (!r.store || !r.ring || g_aside.held) return;
  if (++r.capture_counter < r.interval) return;
  r.capture_counter = 0;
  const uint32_t key = r.last_key + 1;
  store_ready();
  if (!rewind_store_put(r.store, key, rewind_capture_blob, nullptr)) return;
  r.last_key = key;
  uint64_t size = 0;
  rewind_store_find(r.store, key, &size);
  if (r.count == 0)
    std::fprintf(stderr, "[rewind] snapshot size %zu bytes; full ring about %.1f MiB\n", static_cast<size_t>(size),
                 r.depth * static_cast<double>(size) / 1048576.0);
  RewindEntry& e = r.ring[r.head];
  entry_release(e);
  e.key = static_cast<int32_t>(key);
  e.blob_bytes = size;
  std::memcpy(e.preview, r.preview, sizeof e.preview);
  r.retained += size;
  r.head = (r.head + 1) % r.depth;
  if (r.count < r.depth) ++r.count;
  // Budget: the oldest entries go first; the newest always stays.
  while (r.count >= 2 && r.retained + ring_bytes() > kRewindBudgetBytes) {
    prep_wait();
    RewindEntry& old = r.ring[entry_index(r.count - 1)];
    rewind_store_drop(r.store, static_cast<uint32_t>(old.key));
    entry_release(old);
    old.key = 0;
    --r.count;
  }
  if (key == 1)
    std::fprintf(stderr,
                 "[rewind] local presentation %zu bytes; retained history %zu bytes; budget %u MiB (plus one capture "
                 "spare)\n",
                 size_t{0}, static_cast<size_t>(r.retained + ring_bytes()), 128u);
}

const RewindEntry* rewind_entry(int32_t s) {
  if (!g_rewind.ring || s < 0 || s >= g_rewind.count) return nullptr;
  return &g_rewind.ring[entry_index(s)];
}

bool rewind_restore_entry(int32_t s) {
  RewindHistory& r = g_rewind;
  const RewindEntry* e = rewind_entry(s);
  if (!e) return false;
  uint64_t size = 0;
  store_ready();
  const uint8_t* blob = rewind_store_find(r.store, static_cast<uint32_t>(e->key), &size);
  if (!blob || !rb_state_load(blob, size)) return false;
  prep_wait();
  rewind_store_drop_above(r.store, static_cast<uint32_t>(e->key));
  for (int32_t i = 0; i < s; ++i) {
    RewindEntry& newer = r.ring[entry_index(i)];
    entry_release(newer);
    newer.key = 0;
  }
  r.last_key = static_cast<uint32_t>(e->key);
  r.capture_counter = 0;
  g_state_browser.mode = 0;
  r.count -= s;
  r.head = ((r.head - s) % r.depth + r.depth) % r.depth;
  g_state_browser.selection = 0;
  return true;
}

const uint32_t* rewind_preview() { return g_rewind.preview; }

void rewind_set_aside() {
  RewindHistory& r = g_rewind;
  if (g_aside.held) return;
  g_aside = {true, r.capture_counter, r.head, r.count, r.last_key, r.retained};
  r.capture_counter = r.head = r.count = 0;
  r.last_key = 0;
  r.retained = 0;
}

void rewind_take_back() { aside_restore(); }

void rewind_drop_aside() {
  if (g_aside.held) rewind_reset();
}

void rewind_reset() {
  RewindHistory& r = g_rewind;
  aside_restore();
  prep_wait();
  rewind_store_clear(r.store);
  if (r.ring)
    for (int32_t i = 0; i < r.depth; ++i) entry_release(r.ring[i]);
  r.retained = 0;
  r.capture_counter = 0;
  r.head = 0;
  r.count = 0;
  r.last_key = 0;
}

void rewind_shutdown() {
  RewindHistory& r = g_rewind;
  aside_restore();
  if (r.store)
    std::fprintf(stderr, "[rewind] shutdown: %d snapshots retained, %zu guest/presentation/thumbnail bytes\n", r.count,
                 static_cast<size_t>(r.retained + ring_bytes()));
  engine_work_stop(g_preparer);  // waits for the job
  g_preparer = nullptr;
  rewind_store_destroy(r.store);
  r.store = nullptr;
  if (r.ring)
    for (int32_t i = 0; i < r.depth; ++i) entry_release(r.ring[i]);
  std::free(r.ring);
  r.ring = nullptr;
  r.retained = 0;
  r.capture_counter = 0;
  r.last_key = 0;
  r.head = 0;
  r.count = 0;
  r.depth = 0;
  g_state_browser.mode = 0;
  g_state_browser.pending_thumb_slot = 0;
}

void rewind_fail_allocations(bool fail) { g_fail_allocations = fail; }
