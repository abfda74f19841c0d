// Digests of the machine: the rollback part digest and the ten-part machine digest.
#pragma once
#include <cstddef>
#include <cstdint>

#include "persist/persist.h"
#include "persist/state_sections.h"

constexpr uint64_t kStateDigestStart = 0x14650fb0739d0383ull;

struct MachineDigest {
  uint64_t digest;
  uint64_t parts[10];  // 68000 registers, timing, work RAM, Z80 CPU, Z80 RAM, Z80 bus/IO/SRAM, VDP, FM, PSG, events
};

void rb_digest_combine(const uint8_t* blob, const size_t offsets[kStateSectionCount],
                       const size_t lengths[kStateSectionCount], uint64_t result[kRbDigestValues]);
void rb_digest_section(uint32_t id, const uint8_t* data, size_t length, uint64_t* parts);
void rb_digest_exec(uint32_t id, const uint8_t* data, size_t length, uint64_t* parts);
void rb_digest_machine(uint32_t id, const uint8_t* data, size_t length, uint64_t* parts);
