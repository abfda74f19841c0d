// One tick of controller input, as sampled by the host and recorded by the feedback replay.
#pragma once
#include <cstddef>
#include <cstdint>

// Pad word bits: Up 0x1, Down 0x2, Left 0x4, Right 0x8, B 0x10, C 0x20, A 0x40, Start 0x80, X 0x100, Y 0x200,
// Z 0x400, Mode 0x800.
struct InputRecord {
  uint16_t pad[6];        // ports 1..6
  uint8_t six_button[2];  // ports 1 and 2
  uint8_t reserved[2];
  uint32_t connected;  // bit n: port n + 1 connected
};
static_assert(sizeof(InputRecord) == 20);
static_assert(offsetof(InputRecord, six_button) == 12 && offsetof(InputRecord, connected) == 16);
