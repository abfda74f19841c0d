// The "machine" state section and the save-state machine block: MachineBlock plus the frame-loop values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t kMachineSectionSize = 90608;

// Section "machine": no buffer returns the size; too small returns 0.
size_t machine_section_save(uint8_t* dst, size_t capacity);
// The same bytes handed to feed in order, in chunks and without a copy (for hashing).
void machine_section_feed(void (*feed)(void* context, const void* bytes, size_t length), void* context);
// 1 on success; a refused image (length, out-of-range field) leaves the machine unchanged.
int machine_section_load(const uint8_t* src, size_t length);
// Save-state machine block: MachineBlock (host pointers as zero), then a 64-bit frame counter.
bool machine_state_write(std::FILE* f);
// Reads the block at the file's position; a short or invalid block changes nothing and returns 0.
int machine_state_read(std::FILE* f);

// Machine reset of VDP and bus: blocks cleared, callbacks installed, SRAM geometry from the ROM header.
void machine_block_reset(const uint8_t* rom, uint32_t rom_size);

// Drops an HD frame job in flight before any state load (g_machine_hooks.hd_job_abandon; null = none).
void machine_abandon_hd_job();
