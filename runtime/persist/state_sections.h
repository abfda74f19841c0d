// The machine's state-section table and the in-memory rollback blob built from it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "persist/persist.h"

using StateSaveFn = size_t (*)(uint8_t* dst, size_t capacity);   // null dst: the length needed
using StateLoadFn = int (*)(const uint8_t* src, size_t length);  // 1 accepted, 0 refused (nothing changed)
using StateDigestFn = void (*)(uint32_t id, const uint8_t* data, size_t length, uint64_t* parts);

struct StateSection {
  const char* name;
  uint32_t id;  // digest part number
  StateSaveFn save;
  StateLoadFn load;
  StateDigestFn digest;
};

constexpr size_t kStateSectionCount = 10;
constexpr uint32_t kRbStateMagic = 0x32425247;  // "GRB2"
constexpr size_t kRbStateHeader = 16;
constexpr size_t kRbCpuSize = 76;
constexpr size_t kRbInputSize = 24;
constexpr uint32_t kRbEvqMaxEvents = 262144;

extern const StateSection g_state_sections[kStateSectionCount];

// RbState: magic u32, count u32 (10), checkpoint u64, then per row u32 length + bytes.
bool rb_state_parse(const uint8_t* blob, size_t length, size_t offsets[kStateSectionCount],
                    size_t lengths[kStateSectionCount]);

size_t rb_cpu_save(uint8_t* dst, size_t capacity);
int rb_cpu_load(const uint8_t* src, size_t length);
size_t rb_ram_save(uint8_t* dst, size_t capacity);
int rb_ram_load(const uint8_t* src, size_t length);
size_t rb_fm_save(uint8_t* dst, size_t capacity);
int rb_fm_load(const uint8_t* src, size_t length);
size_t rb_psg_save(uint8_t* dst, size_t capacity);
int rb_psg_load(const uint8_t* src, size_t length);
size_t rb_evq_save(uint8_t* dst, size_t capacity);
int rb_evq_load(const uint8_t* src, size_t length);
size_t rb_input_save(uint8_t* dst, size_t capacity);
int rb_input_load(const uint8_t* src, size_t length);
size_t rb_game_save(uint8_t* dst, size_t capacity);
int rb_game_load(const uint8_t* src, size_t length);
