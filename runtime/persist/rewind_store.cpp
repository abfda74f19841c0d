// Keyed blob store of the rewind history: fixed slots, buffers recycled through one scratch slot.
#include <cstdlib>
#include <cstring>

#include "persist/rewind.h"
#include "platform/platform.h"

namespace {

// Keeps at most one blob per key in a fixed table. A put lets the callback fill the scratch slot
// and, only on success, trades buffers with a table slot, so the old buffer serves the next
// capture. Lookups and drops scan the table by key. A drop frees the buffer too, so a put into
// that slot leaves a null scratch, and the next callback has to allocate.
void slot_free(RewindStoreSlot* s) {
  std::free(s->buffer);
  *s = RewindStoreSlot{};
}

}  // namespace

RewindStore* rewind_store_create(uint32_t slots) {
  if (slots == 0) slots = 40;
  if (slots > 512) slots = 512;
  RewindStore* store = static_cast<RewindStore*>(std::calloc(1, sizeof(RewindStore)));
  if (!store) return nullptr;
  store->slots = static_cast<RewindStoreSlot*>(std::calloc(slots, sizeof(RewindStoreSlot)));
  if (!store->slots) {
    std::free(store);
    return nullptr;
  }
  store->slot_count = slots;
  return store;
}

bool rewind_store_reserve(RewindStore* store, uint64_t bytes, bool commit) {
  if (!store || bytes == 0) return false;
  const auto reserve = [bytes, commit](RewindStoreSlot& s) {
    // A slot that already has a buffer is left alone, even when its capacity is below the
    // requested bytes.
    if (s.buffer) return true;
    s.buffer = static_cast<uint8_t*>(std::malloc(bytes));
    if (!s.buffer) return false;
    // The pages are committed now, not faulted in one by one while the game runs.
    if (commit && !memory_commit(s.buffer, bytes)) std::memset(s.buffer, 0, bytes);
    s.capacity = bytes;
    return true;
  };
  if (!reserve(store->scratch)) return false;
  for (uint32_t i = 0; i < store->slot_count; ++i)
    if (!reserve(store->slots[i])) return false;
  return true;
}

bool rewind_store_put(RewindStore* store, uint32_t key, RewindCaptureFn capture, void* user) {
  if (!store || !capture) return false;
  RewindStoreSlot& scratch = store->scratch;
  uint64_t size = 0;
  const bool ok = capture(user, key, &scratch.buffer, &scratch.capacity, &size);
  // On failure the table is untouched, so an earlier blob under this key survives. The scratch
  // buffer is kept for the next attempt, with whatever capacity the callback left.
  if (!ok || !scratch.buffer || size == 0 || size > scratch.capacity) {
    scratch.size = 0;
    if (!scratch.buffer) scratch.capacity = 0;
    return false;
  }
  RewindStoreSlot* chosen = nullptr;
  bool found = false;
  for (uint32_t i = 0; i < store->slot_count && !found; ++i)
    if (store->slots[i].used && store->slots[i].key == key) {
      chosen = &store->slots[i];
      found = true;
    }
  if (!chosen && store->used < store->slot_count) {
    // The search wraps round: with 40 slots and the cursor at 38 it tries 38, 39, 0, 1 and so on.
    for (uint32_t n = 0; n < store->slot_count && !chosen; ++n) {
      RewindStoreSlot& s = store->slots[(store->cursor + n) % store->slot_count];
      if (!s.used) chosen = &s;
    }
  }
  if (!chosen) {
    // Full: evict the smallest key (on equal keys the later slot).
    for (uint32_t i = 0; i < store->slot_count; ++i)
      if (!chosen || store->slots[i].key <= chosen->key) chosen = &store->slots[i];
  }
  // These three values must be read before the slot is overwritten, or the displaced buffer would
  // leak and the used count would drift.
  const bool was_used = chosen->used != 0;
  uint8_t* old_buffer = chosen->buffer;
  const uint64_t old_capacity = chosen->capacity;
  *chosen = RewindStoreSlot{1, key, scratch.buffer, size, scratch.capacity};
  scratch = RewindStoreSlot{0, 0, old_buffer, 0, old_capacity};
  if (!was_used) ++store->used;
  // Replacing a key in place leaves the cursor alone; otherwise it moves past the slot just
  // written, from 39 back to 0 in a table of 40.
  if (!found) store->cursor = static_cast<uint32_t>((chosen - store->slots + 1) % store->slot_count);
  return true;
}

const uint8_t* rewind_store_find(RewindStore* store, uint32_t key, uint64_t* size) {
  if (size) *size = 0;
  if (!store) return nullptr;
  for (uint32_t i = 0; i < store->slot_count; ++i) {
    const RewindStoreSlot& s = store->slots[i];
    if (s.used && s.key == key) {
      if (size) *size = s.size;
      // The store still owns this buffer: a drop frees it, and once a put displaces it the next
      // capture may overwrite it.
      return s.buffer;
    }
  }
  return nullptr;
}

int rewind_store_drop(RewindStore* store, uint32_t key) {
  if (!store) return 0;
  for (uint32_t i = 0; i < store->slot_count; ++i) {
    RewindStoreSlot& s = store->slots[i];
    if (s.used && s.key == key) {
      slot_free(&s);
      if (store->used) --store->used;
      return 1;
    }
  }
  return 0;
}

uint32_t rewind_store_drop_above(RewindStore* store, uint32_t key) {
  if (!store) return 0;
  uint32_t dropped = 0;
  for (uint32_t i = 0; i < store->slot_count; ++i) {
    RewindStoreSlot& s = store->slots[i];
    // The key itself is kept: with keys 5, 6 and 7, passing 5 drops 6 and 7 and returns 2.
    if (s.used && s.key > key) {
      slot_free(&s);
      if (store->used) --store->used;
      ++dropped;
    }
  }
  return dropped;
}

void rewind_store_clear(RewindStore* store) {
  if (!store) return;
  for (uint32_t i = 0; i < store->slot_count; ++i) slot_free(&store->slots[i]);
  slot_free(&store->scratch);
  store->used = 0;
  store->cursor = 0;
}

void rewind_store_destroy(RewindStore* store) {
  if (!store) return;
  rewind_store_clear(store);
  std::free(store->slots);
  std::free(store);
}
