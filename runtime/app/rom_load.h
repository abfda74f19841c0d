// Reading the cartridge image and testing that it is the one the translated code was generated from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/base.h"

constexpr uint32_t kRomMaxSize = 8u * 1024u * 1024u;

// The accepted image: the file's bytes in file order, on the heap until start-up ends.
struct RomImage {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t crc32 = 0;
};

enum RomLoadStatus : int {
  ROM_LOAD_OK = 0,
  ROM_LOAD_OPEN_FAILED,
  ROM_LOAD_SIZE_RANGE,
  ROM_LOAD_NO_MEMORY,
  ROM_LOAD_READ_ERROR,
  ROM_LOAD_SIZE_MISMATCH,
  ROM_LOAD_CRC_MISMATCH,
};

// Reads the file whole and tests size and CRC-32 against the expected pair. On failure returns the status,
// leaves *out empty and puts the message line (with its line feed; empty for a failed allocation), which names the
// file, in *message.
RomLoadStatus rom_load(const char* path, uint32_t expected_size, uint32_t expected_crc, RomImage* out,
                       std::string* message);
// The identity test alone over bytes already in memory.
RomLoadStatus rom_identity_check(const uint8_t* data, uint32_t size, uint32_t expected_size, uint32_t expected_crc,
                                 uint32_t* crc_out, std::string* message);
void rom_image_free(RomImage* image);
