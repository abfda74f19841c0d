// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, initial and final complement), as zlib's crc32: ROM identity,
// PNG chunks, the test cartridge's checks.
#pragma once
#include <cstddef>
#include <cstdint>

// Continues a CRC over more bytes; start with 0.
uint32_t crc32_ieee_update(uint32_t crc, const uint8_t* data, size_t length);
uint32_t crc32_ieee(const uint8_t* data, size_t length);
