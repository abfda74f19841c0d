// What AddressSanitizer must be told about our own stack switching; nothing in builds without it.
#pragma once
#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define TRELVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVANE_ASAN 1
#endif
#endif

#ifdef TRELVANE_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

// Before a context switch: the stack the switch goes to. fake keeps the leaving side's fake stack (null when
// the leaving side never comes back).
inline void sanitizer_switch_start(void** fake, const void* bottom, size_t size) {
#ifdef TRELVANE_ASAN
  __sanitizer_start_switch_fiber(fake, bottom, size);
#else
  (void)fake, (void)bottom, (void)size;
#endif
}

// First thing after a switch lands: fake as saved by this side; the stack switched away from when wanted.
inline void sanitizer_switch_finish(void* fake, const void** bottom_old, size_t* size_old) {
#ifdef TRELVANE_ASAN
  __sanitizer_finish_switch_fiber(fake, bottom_old, size_old);
#else
  (void)fake, (void)bottom_old, (void)size_old;
#endif
}

// Frames on [begin, begin + size) were dropped without returning (a restart or a restored stack): their
// redzones no longer mark anything.
inline void sanitizer_stack_forget(const void* begin, size_t size) {
#ifdef TRELVANE_ASAN
  __asan_unpoison_memory_region(begin, size);
#else
  (void)begin, (void)size;
#endif
}

// Copies raw stack bytes, the redzones of live frames and the dead area below the stack pointer included.
#ifdef TRELVANE_ASAN
__attribute__((no_sanitize_address)) inline void sanitizer_raw_copy(void* dst, const void* src, size_t n) {
  // Byte by byte through volatile: neither instrumented nor turned into a checked memcpy.
  auto* d = static_cast<volatile unsigned char*>(dst);
  auto* s = static_cast<const volatile unsigned char*>(src);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}
#else
inline void sanitizer_raw_copy(void* dst, const void* src, size_t n) { std::memcpy(dst, src, n); }
#endif
