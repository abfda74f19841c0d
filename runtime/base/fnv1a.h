// FNV-1a hashes: 64 bits for machine and SRAM digests and frame hashes, 32 bits for evidence keys.
#pragma once
#include <cstddef>
#include <cstdint>

// Folds bytes into a running hash: each byte is xored in, then the product with the prime wraps at
// the integer's width. Pass the basis first and each result back in as h; data hashed in pieces
// then gives the same value as in one run.
inline constexpr uint64_t kFnv64Basis = 0xCBF29CE484222325ull;
inline constexpr uint64_t kFnv64Prime = 0x100000001B3ull;
inline constexpr uint32_t kFnv32Basis = 0x811C9DC5u;
inline constexpr uint32_t kFnv32Prime = 0x01000193u;

inline constexpr uint64_t fnv1a64_byte(uint64_t h, uint8_t b) { return (h ^ b) * kFnv64Prime; }

inline uint64_t fnv1a64(uint64_t h, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) h = fnv1a64_byte(h, p[i]);
  return h;
}

// The value's bytes, least significant first.
inline uint64_t fnv1a64_u32(uint64_t h, uint32_t v) {
  // Shifts, not a memory read, so the host's byte order does not matter: 0x11223344 goes in as 44,
  // 33, 22, 11.
  for (int i = 0; i < 4; ++i) h = fnv1a64_byte(h, static_cast<uint8_t>(v >> (8 * i)));
  return h;
}
inline uint64_t fnv1a64_u64(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; ++i) h = fnv1a64_byte(h, static_cast<uint8_t>(v >> (8 * i)));
  return h;
}

inline uint32_t fnv1a32(uint32_t h, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) h = (h ^ p[i]) * kFnv32Prime;
  return h;
}
