// Byte-at-a-time CRC-32 over a table built at compile time.
#include "base/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> crc32_build_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = crc32_build_table();

}  // namespace

uint32_t crc32_ieee_update(uint32_t crc, const uint8_t* data, size_t length) {
  uint32_t c = ~crc;
  for (size_t i = 0; i < length; ++i) c = kCrcTable[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return ~c;
}

uint32_t crc32_ieee(const uint8_t* data, size_t length) { return crc32_ieee_update(0, data, length); }
