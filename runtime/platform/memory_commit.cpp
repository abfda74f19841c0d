// Committing pages ahead of their first write (madvise MADV_POPULATE_WRITE, Linux 5.14 and later).
#include "platform/memory_commit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

bool memory_commit(void* p, size_t size) {
  if (!p || size == 0) return false;
  static const uintptr_t page = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return static_cast<uintptr_t>(n > 0 ? n : 4096);
  }();
  // The pages the range touches: the first and last may hold other data of the same mapping, which stays as it is.
  const uintptr_t lo = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + size + page - 1) & ~(page - 1);
  return madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE) == 0;
}
