// Base, public contents: what every layer uses.
//   env.h          environment switches (GENESIS_*, TRELVANE_*), each read once
//   fatal.h        the one fatal exit path, its flush registry and the workers it stops
//   engine_work.h  single-job worker threads that keep slow work off the frame loop
//   host_stream.h  double-buffered file writers on such a worker
//   text_line.h    bounded line reading of small text files, printf into a string
//   number_text.h  whole-text integers of user-written values
//   phase_clock.h  time per subsystem while a benchmark measures it
//   byteorder.h, fnv1a.h, crc32.h  byte order, FNV-1a, CRC-32
// Declared here: the processor's vector features.
#pragma once

#include "base/byteorder.h"
#include "base/crc32.h"
#include "base/engine_work.h"
#include "base/env.h"
#include "base/fatal.h"
#include "base/fnv1a.h"
#include "base/host_stream.h"
#include "base/number_text.h"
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
// Whether it runs AVX-512 byte and word operations, on short vectors too (asked once).
inline bool cpu_has_avx512bw() {
  static const bool on =
      (__builtin_cpu_init(),
       __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"));
  return on;
}
// Whether it runs AVX-512 doubleword and quadword operations, on short vectors too (asked once).
inline bool cpu_has_avx512dq() {
  static const bool on =
      (__builtin_cpu_init(),
       __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"));
  return on;
}
// Whether it also runs the AVX-512 byte permutes and multishifts (VBMI; asked once).
inline bool cpu_has_avx512vbmi() {
  static const bool on = (__builtin_cpu_init(), cpu_has_avx512bw() && __builtin_cpu_supports("avx512vbmi"));
  return on;
}
#endif
