// CRC-32: carry-less multiply folding where the processor has it, else eight bytes a step over eight tables
// built at compile time; the byte table finishes what is left.
#include "base/crc32.h"

#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables crc32_build_tables() {
  Tables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (size_t k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFFu] ^ (t[k - 1][n] >> 8);
  return t;
}
constexpr Tables kCrcTables = crc32_build_tables();

// Raw (uncomplemented) register over the bytes.
uint32_t crc32_bytes(uint32_t c, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) c = kCrcTables[0][(c ^ p[i]) & 0xFFu] ^ (c >> 8);
  return c;
}

uint32_t crc32_sliced(uint32_t c, const uint8_t* p, size_t n) {
  const auto& t = kCrcTables;
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;  // little-endian words
    c = t[7][lo & 0xFF] ^ t[6][lo >> 8 & 0xFF] ^ t[5][lo >> 16 & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
        t[2][hi >> 8 & 0xFF] ^ t[1][hi >> 16 & 0xFF] ^ t[0][hi >> 24];
  }
  return crc32_bytes(c, p, n);
}

#if defined(__x86_64__)
bool cpu_has_clmul() {
  static const bool on =
      (__builtin_cpu_init(), __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"));
  return on;
}

[[gnu::target("pclmul,sse4.1")]] inline __m128i clmul_fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

inline __m128i load16(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

// Processors with 512-bit carry-less multiply: four 64-byte registers fold 256 bytes a step (sixteen lanes at
// once), then fold into one register whose four lanes are the 64-byte state of the loop below. n is at least
// 256; p and n are advanced past what was folded.
bool cpu_has_vpclmul512() {
  static const bool on =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq"));
  return on;
}

[[gnu::target("avx512f,vpclmulqdq")]] inline __m512i clmul_fold512(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00), next,
                                   0x96);
}

[[gnu::target("avx512f,vpclmulqdq")]] void crc32_fold_wide(uint32_t c, const uint8_t*& p, size_t& n, __m128i lanes[4]) {
  // x^(2048+32) and x^(2048-32) mod P (fold by 256 bytes), and the same for 512 bits (64 bytes), bit-reflected.
  const __m512i k2048 = _mm512_set_epi64(0x01322d1430ll, 0x011542778all, 0x01322d1430ll, 0x011542778all, 0x01322d1430ll,
                                         0x011542778all, 0x01322d1430ll, 0x011542778all);
  const __m512i k512 = _mm512_set_epi64(0x01c6e41596ll, 0x0154442bd4ll, 0x01c6e41596ll, 0x0154442bd4ll, 0x01c6e41596ll,
                                        0x0154442bd4ll, 0x01c6e41596ll, 0x0154442bd4ll);
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c))));
  __m512i x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128), x3 = _mm512_loadu_si512(p + 192);
  p += 256;
  n -= 256;
  for (; n >= 256; n -= 256, p += 256) {
    x0 = clmul_fold512(x0, k2048, _mm512_loadu_si512(p));
    x1 = clmul_fold512(x1, k2048, _mm512_loadu_si512(p + 64));
    x2 = clmul_fold512(x2, k2048, _mm512_loadu_si512(p + 128));
    x3 = clmul_fold512(x3, k2048, _mm512_loadu_si512(p + 192));
  }
  x0 = clmul_fold512(x0, k512, x1);
  x0 = clmul_fold512(x0, k512, x2);
  x0 = clmul_fold512(x0, k512, x3);
  _mm512_storeu_si512(lanes, x0);
}

// Folds four 16-byte lanes 64 bytes a step, then one lane, then reduces to 32 bits (Barrett). n is at least
// 64 and a multiple of 16.
[[gnu::target("pclmul,sse4.1")]] uint32_t crc32_clmul(uint32_t c, const uint8_t* p, size_t n) {
  alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
  alignas(16) static const uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};
  alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124ull, 0};
  alignas(16) static const uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};
  __m128i x1, x2, x3, x4;
  if (n >= 512 && cpu_has_vpclmul512()) {
    __m128i lanes[4];
    crc32_fold_wide(c, p, n, lanes);
    x1 = lanes[0], x2 = lanes[1], x3 = lanes[2], x4 = lanes[3];
  } else {
    x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
    p += 64;
    n -= 64;
  }
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  for (; n >= 64; n -= 64, p += 64) {
    x1 = clmul_fold(x1, k, load16(p));
    x2 = clmul_fold(x2, k, load16(p + 16));
    x3 = clmul_fold(x3, k, load16(p + 32));
    x4 = clmul_fold(x4, k, load16(p + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = clmul_fold(x1, k, x2);
  x1 = clmul_fold(x1, k, x3);
  x1 = clmul_fold(x1, k, x4);
  for (; n >= 16; n -= 16, p += 16) x1 = clmul_fold(x1, k, load16(p));
  // 128 bits to 64.
  __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2b);
  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2b = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10), low32);
  x2b = _mm_clmulepi64_si128(x2b, k, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}
#endif

}  // namespace

uint32_t crc32_ieee_update(uint32_t crc, const uint8_t* data, size_t length) {
  uint32_t c = ~crc;
#if defined(__x86_64__)
  if (length >= 64 && cpu_has_clmul()) {
    const size_t body = length & ~size_t{15};
    c = crc32_clmul(c, data, body);
    data += body;
    length -= body;
  }
#endif
  return ~crc32_sliced(c, data, length);
}

uint32_t crc32_ieee(const uint8_t* data, size_t length) { return crc32_ieee_update(0, data, length); }
