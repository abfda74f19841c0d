// Rewind: a keyed blob store with recycled buffers, and the history ring of snapshots with their previews.
#pragma once
#include <cstddef>
#include <cstdint>

#include "persist/persist.h"

// ---- RewindStore: a keyed blob store of fixed capacity ----

struct RewindStoreSlot {
  uint32_t used;
  uint32_t key;
  uint8_t* buffer;
  uint64_t size;      // bytes in use
  uint64_t capacity;  // bytes allocated
};

struct RewindStore {
  RewindStoreSlot* slots;
  uint32_t slot_count;  // 40 when created with 0, at most 512
  uint32_t used;
  uint32_t cursor;          // where the search for a free slot starts
  RewindStoreSlot scratch;  // the spare buffer the next capture fills
};

// Fills *buffer (growing or shrinking it as it likes, *capacity its size) and reports the bytes used.
using RewindCaptureFn = bool (*)(void* user, uint32_t key, uint8_t** buffer, uint64_t* capacity, uint64_t* size);

// Every function accepts a null store and then does nothing and returns 0 or null.
RewindStore* rewind_store_create(uint32_t slots);
// Gives the scratch and every empty slot a buffer of `bytes`, so captures recycle them; with commit, their pages
// are made resident too instead of faulting in during play. False when an allocation failed (the rest then grow
// on first use).
bool rewind_store_reserve(RewindStore* store, uint64_t bytes, bool commit = true);
// The scratch buffer is filled and swapped into the slot of the key (else a free slot, else the slot with the
// smallest key); the displaced buffer becomes the next scratch buffer.
bool rewind_store_put(RewindStore* store, uint32_t key, RewindCaptureFn capture, void* user);
const uint8_t* rewind_store_find(RewindStore* store, uint32_t key, uint64_t* size);
int rewind_store_drop(RewindStore* store, uint32_t key);
uint32_t rewind_store_drop_above(RewindStore* store, uint32_t key);
// Frees every blob and the scratch buffer; the slot table stays.
void rewind_store_clear(RewindStore* store);
void rewind_store_destroy(RewindStore* store);

// ---- history ----

constexpr int kRewindPreviewWidth = 128;
constexpr int kRewindPreviewHeight = 90;
constexpr size_t kRewindPreviewPixels = kRewindPreviewWidth * kRewindPreviewHeight;
constexpr uint64_t kRewindEntryBytes = 46112;       // what one ring entry counts against the budget
constexpr uint64_t kRewindBudgetBytes = 134217728;  // 128 MiB, ring included
constexpr int kRewindDepthMin = 4, kRewindDepthMax = 240;
constexpr int kRewindIntervalMin = 1, kRewindIntervalMax = 60;

struct RewindEntry {
  int32_t key;                             // of its blob in the store
  uint32_t preview[kRewindPreviewPixels];  // 0xAARRGGBB
  uint8_t* presentation;                   // presentation copy: never stored in this runtime
  uint64_t presentation_bytes;
  uint64_t blob_bytes;
};

struct RewindHistory {
  RewindStore* store;  // null: rewind is off (the preview is still built)
  RewindEntry* ring;   // depth entries
  int32_t depth;
  int32_t interval;         // frames between snapshots
  int32_t capture_counter;  // frames since the last snapshot
  uint32_t last_key;        // 0 before the first snapshot
  int32_t head;             // next entry to write
  int32_t count;
  uint64_t retained;                       // blob and presentation bytes of all entries
  uint32_t preview[kRewindPreviewPixels];  // of the last presented frame
};
extern RewindHistory g_rewind;

// rewind_config with the three switch values given (null: unset).
RewindConfig rewind_config_from(int32_t enabled, int32_t depth, int32_t interval, const char* env_rewind,
                                const char* env_depth, const char* env_interval);
// The capture function handed to the store: a rollback checkpoint into the recycled buffer.
bool rewind_capture_blob(void* user, uint32_t key, uint8_t** buffer, uint64_t* capacity, uint64_t* size);
// Puts the machine back to entry s (0 the newest) and forgets every newer entry; false changes nothing.
bool rewind_restore_entry(int32_t s);
// The entry s steps back from the newest (null when out of range).
const RewindEntry* rewind_entry(int32_t s);
// Current preview (the thumbnail source of slot saves).
const uint32_t* rewind_preview();
void rewind_reset();
// Around a load's first frame: the history is set aside (it looks empty and nothing is captured, the preview goes
// on), then either taken back as it was (the load was put back) or dropped (the load holds: as rewind_reset).
void rewind_set_aside();
void rewind_take_back();
void rewind_drop_aside();

// Tests: make the history's allocations fail (store, ring and capture buffers).
void rewind_fail_allocations(bool fail);
