// One-shot digests of the launcher: CRC-32 (ISO-HDLC), SHA-256 and SHA-1 (FIPS 180-4).
#include "loomkit/shell/shell.h"

#include <array>
#include <cstring>

namespace {

// Reflected CRC-32 table of polynomial 0xEDB88320, built at compile time (no first-call race between threads).
constexpr std::array<uint32_t, 256> crc32_build_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // One step per bit of the index. For i = 128, seven shifts bring c down to 1 and the eighth
    // yields 0xEDB88320, so that is table[128].
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = crc32_build_table();

// n must be 1 to 31, as with the constants used here; 0 would shift by 32, which is undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Built byte by byte, so the input needs no alignment and the host's byte order doesn't matter.
// The casts keep the shift by 24 out of signed int.
inline uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// FIPS 180-4 section 4.2.2: the first 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::array<uint32_t, 64> kSha256K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Mixes one 64-byte block into the running state; digest_blocks does the padding and supplies the
// blocks in order.
void hash_sha256_block(uint32_t state[8], const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    // (e & f) ^ (~e & g) takes each bit from f where e has a 1 and from g where it has a 0; t2
    // adds the bitwise majority of a, b and c.
    uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable must be read before it is overwritten, so e takes d + t1
    // before d changes, and a comes last.
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  // Adding to the old state, modulo 2^32, chains this block to those before it.
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

void hash_sha1_block(uint32_t state[5], const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  // Each word depends on words up to 16 places back, so the array must be filled in ascending
  // order.
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6;
    }
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    // As in SHA-256, the shift runs from e to a; t was computed first because it needs all five
    // old values.
    e = d, d = c, c = rotl(b, 30), b = a, a = t;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

// Full blocks straight from the input, then the tail with 0x80, zero fill and the bit length (big-endian): one
// final block for a tail of up to 55 bytes, two for 56..63.
template <typename Block>
void digest_blocks(const uint8_t* data, uint64_t length, uint32_t* state, Block block) {
  // For 120 bytes, full is 1 and the tail is 56, so two padded blocks follow. The length is 960
  // bits, 0x3C0, which puts 0x03 in work[126] and 0xC0 in work[127].
  uint64_t full = length / 64;
  for (uint64_t i = 0; i < full; ++i) block(state, data + 64 * i);
  uint8_t work[128] = {};
  size_t tail = size_t(length % 64);
  // The test keeps a null data pointer with length 0 away from memcpy.
  if (tail) std::memcpy(work, data + 64 * full, tail);
  work[tail] = 0x80;
  // 55 tail bytes, the 0x80 marker and the 8 length bytes fill exactly 64.
  size_t total = tail <= 55 ? 64 : 128;
  uint64_t bits = length * 8;
  for (int i = 0; i < 8; ++i) work[total - 1 - i] = uint8_t(bits >> (8 * i));
  block(state, work);
  if (total == 128) block(state, work + 64);
}

}  // namespace

// Gives the same value as launcher_crc32_update started at 0; empty input yields 0, and the ASCII
// text "123456789" yields 0xCBF43926.
uint32_t hash_crc32(const void* data, uint64_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = 0xFFFFFFFFu;
  for (uint64_t i = 0; i < length; ++i) c = (c >> 8) ^ kCrcTable[(c ^ p[i]) & 0xFF];
  return c ^ 0xFFFFFFFFu;
}

void hash_sha256(const void* data, uint64_t length, uint8_t out[32]) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  digest_blocks(static_cast<const uint8_t*>(data), length, state, hash_sha256_block);
  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, state[i]);
}

void hash_sha1(const void* data, uint64_t length, uint8_t out[20]) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  digest_blocks(static_cast<const uint8_t*>(data), length, state, hash_sha1_block);
  for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, state[i]);
}

// Writes the high half of each byte first, so 0xA5 becomes "a5"; out needs 40 digits plus the
// terminator.
void hash_hex_sha1(const uint8_t digest[20], char out[41]) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[40] = '\0';
}
