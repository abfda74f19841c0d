// Save-state files for tests: a state's registers and work RAM changed in place, program code put into its work
// RAM, and the checksum file beside it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/crc32.h"
#include "core/machine_hooks.h"

constexpr size_t kStateFileA7 = 8 + 60;    // CpuState.a[7]
constexpr size_t kStateFilePc = 8 + 68;    // CpuState.pc
constexpr size_t kStateFileRam = 102;      // work RAM, $FF0000 first
constexpr uint32_t kStateCodeAt = 0xFF8000;  // where the tests put code into a state's work RAM

inline void state_file_set(std::vector<uint8_t>& file, size_t at, uint32_t value) {
  std::memcpy(file.data() + at, &value, 4);  // little-endian, as the file holds it
}

// The words into the state's work RAM at address (68000 order).
inline std::vector<uint8_t> state_ram_words(std::vector<uint8_t> file, uint32_t address,
                                            std::initializer_list<uint16_t> words) {
  size_t at = kStateFileRam + (address & 0xFFFF);
  for (uint16_t w : words) {
    file[at++] = static_cast<uint8_t>(w >> 8);
    file[at++] = static_cast<uint8_t>(w);
  }
  return file;
}

// The words into the state's work RAM at address and PC there: the program goes on with them.
inline std::vector<uint8_t> state_running(std::vector<uint8_t> file, std::initializer_list<uint16_t> words,
                                          uint32_t address = kStateCodeAt) {
  file = state_ram_words(std::move(file), address, words);
  state_file_set(file, kStateFilePc, address);
  return file;
}

// "<checksum line>" for the bytes, then this build's identity line (identified) or nothing.
inline std::string state_sum_text(const std::vector<uint8_t>& file, bool identified) {
  char line[128];
  int n = std::snprintf(line, sizeof line, "CRC32 %08X %zu\n", crc32_ieee(file.data(), file.size()), file.size());
  const MachineHooks& h = g_machine_hooks;
  if (identified)
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "IMAGE CRC32 %08X %u BUILD %016llX\n",
                  h.rom_expected_crc32, h.rom_expected_size, static_cast<unsigned long long>(h.translation_hash));
  return line;
}
