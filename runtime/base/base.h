// Base, public contents: environment switches, the fatal exit path and its flush registry, engine work and host
// streams, text lines.
#pragma once

#include "base/byteorder.h"
#include "base/crc32.h"
#include "base/engine_work.h"
#include "base/env.h"
#include "base/fatal.h"
#include "base/fnv1a.h"
#include "base/host_stream.h"
#include "base/phase_clock.h"
#include "base/text_line.h"

#if defined(__x86_64__)
// Whether this processor runs AVX2 code (asked once).
inline bool cpu_has_avx2() {
  static const bool on = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return on;
}
// Whether it runs AVX-512 Foundation code (asked once).
inline bool cpu_has_avx512f() {
  static const bool on = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));
  return on;
}
#endif
