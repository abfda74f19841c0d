// Committing pages ahead of their first write (madvise MADV_POPULATE_WRITE, Linux 5.14 and later).
#include "platform/memory_commit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

uintptr_t page_size() {
  static const uintptr_t page = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return static_cast<uintptr_t>(n > 0 ? n : 4096);
  }();
  return page;
}

}  // namespace

bool memory_commit(void* p, size_t size) {
  if (!p || size == 0) return false;
  const uintptr_t page = page_size();
  // The pages the range touches: the first and last may hold other data of the same mapping, which stays as it is.
  const uintptr_t lo = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + size + page - 1) & ~(page - 1);
  return madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE) == 0;
}

void memory_warm(void* p, size_t size) {
  if (!p || size == 0) return;
  memory_commit(p, size);
  const uintptr_t page = page_size();
  const uintptr_t end = reinterpret_cast<uintptr_t>(p) + size;
  // One byte of each page: the first byte of the range, then each page's first.
  for (uintptr_t a = reinterpret_cast<uintptr_t>(p); a < end; a = (a & ~(page - 1)) + page) {
    auto* byte = reinterpret_cast<uint8_t*>(a);
#if defined(__x86_64__) || defined(__i386__)
    // A locked read-modify-write: a store of another thread can neither be lost nor torn by it.
    asm volatile("lock orb $0, %0" : "+m"(*byte) : : "memory");
#else
    __atomic_fetch_or(byte, uint8_t{0}, __ATOMIC_RELAXED);
#endif
  }
}
