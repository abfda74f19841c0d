// CRC-32 against a bit-at-a-time reference over every length and alignment that picks a different path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/crc32.h"

namespace {

// Checks crc32_ieee and crc32_ieee_update against a slow loop that shifts out one bit at a time.
// The reference complements the value on entry and on exit, so a finished CRC can be passed back
// in as the start of the next part.
uint32_t reference_crc(uint32_t crc, const uint8_t* p, size_t n) {
  uint32_t c = ~crc;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownValues) {
  const char* check = "123456789";
  EXPECT_EQ(crc32_ieee(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
  EXPECT_EQ(crc32_ieee(nullptr, 0), 0u);
  std::vector<uint8_t> zeros(4096, 0);
  EXPECT_EQ(crc32_ieee(zeros.data(), zeros.size()), reference_crc(0, zeros.data(), zeros.size()));
}

TEST(Crc32, EveryLengthAndAlignmentMatchesTheReference) {
  std::mt19937 rng(42);
  std::vector<uint8_t> buf(1200);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  // Lengths go up by 1 to 300, then by 37; offset and length together stay within 1100 of the 1200
  // bytes.
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t n = 0; n + offset <= 1100; n += (n < 300 ? 1 : 37))
      ASSERT_EQ(crc32_ieee(buf.data() + offset, n), reference_crc(0, buf.data() + offset, n))
          << "offset " << offset << " length " << n;
}

TEST(Crc32, UpdateInChunksEqualsTheWhole) {
  std::mt19937 rng(7);
  std::vector<uint8_t> buf(157000);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  const uint32_t whole = crc32_ieee(buf.data(), buf.size());
  EXPECT_EQ(whole, reference_crc(0, buf.data(), buf.size()));
  // Cuts just below, at and above 64 leave the second part starting at different alignments, and
  // the buffer is longer than the largest cut, so neither part is empty.
  for (size_t cut : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4097}, size_t{65536}}) {
    const uint32_t first = crc32_ieee_update(0, buf.data(), cut);
    EXPECT_EQ(crc32_ieee_update(first, buf.data() + cut, buf.size() - cut), whole) << "cut at " << cut;
  }
}

}  // namespace
