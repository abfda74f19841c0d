// The chip core behind the FM output stage: creation, writes, sample generation and its byte stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Creates the chip on first use and resets its engine (address latch, DAC data and enable are kept).
void fmcore_create_and_reset();
uint32_t fmcore_prescale();
void fmcore_write(uint8_t port, uint8_t value);
bool fmcore_write_changes_output(uint8_t port, uint8_t value);
// n stereo 32-bit sums (left, right interleaved) of the whole chip.
void fmcore_generate(int32_t* out, uint32_t n);
// n frames of the full mix and of the mix of the channels in mask (bits 0-5 FM 1-6, bit 6 the DAC).
void fmcore_generate_split(int32_t* full, int32_t* masked, uint32_t n, uint32_t mask);
// Appends the chip bytes: latch (2), DAC data (2), DAC enable (1), then the engine's own state.
void fmcore_save(std::vector<uint8_t>& out);
// The same bytes into dst, which holds fmcore_state_size() bytes.
size_t fmcore_state_size();
void fmcore_save_to(uint8_t* dst);
// Restores from the chip bytes; bytes past the end read as zero.
void fmcore_restore(const uint8_t* bytes, size_t length);
