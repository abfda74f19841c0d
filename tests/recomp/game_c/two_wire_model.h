// A memory of 128 bytes on the two-wire line at $200001 (bit 0 data, bit 1 clock), as the region's routines
// address it: start, an address byte (byte address in bits 7-1, read in bit 0), acknowledged bytes, stop;
// sequential reads; page writes of four bytes, kept when the stop comes. Used only by the tests.
#pragma once
#include <array>
#include <cstdint>

class TwoWireMemory {
 public:
  std::array<uint8_t, 128> bytes{};
  int starts = 0, stops = 0, pages = 0;
  int refuse_data_byte = -1;  // the page byte (0-3) that is not acknowledged; the write is then dropped

  // The byte the line reads: what was last written, bit 0 pulled low while the memory drives it.
  uint8_t read() const { return static_cast<uint8_t>((last_ & 0xFE) | ((last_ & 1) & drive_)); }

  void write(uint8_t v) {
    const int sda = v & 1, scl = (v >> 1) & 1;
    const int old_sda = last_ & 1, old_scl = (last_ >> 1) & 1;
    last_ = v;
    if (scl && old_scl && sda != old_sda) {
      if (!sda)
        start();
      else
        stop();
      return;
    }
    if (scl && !old_scl) rise(sda);
    if (!scl && old_scl) fall();
  }

 private:
  enum State { kIdle, kAddress, kAckOut, kWriteData, kReadData, kAckIn };
  State state_ = kIdle;
  uint8_t last_ = 3, shift_ = 0, address_ = 0;
  int bits_ = 0, drive_ = 1;
  bool reading_ = false, nack_ = false;
  std::array<uint8_t, 4> page_{};
  int page_count_ = 0;

  void start() {
    ++starts;
    state_ = kAddress;
    bits_ = 0;
    drive_ = 1;
    page_count_ = 0;
  }
  void stop() {
    ++stops;
    if (state_ != kIdle && !reading_ && page_count_ > 0) {
      for (int i = 0; i < page_count_; ++i) bytes[(address_ & 0x7C) | ((address_ + i) & 3)] = page_[i];
      ++pages;
    }
    state_ = kIdle;
    drive_ = 1;
    page_count_ = 0;
  }
  void rise(int sda) {
    if (state_ == kAddress || state_ == kWriteData) {
      shift_ = static_cast<uint8_t>(shift_ << 1 | sda);
      ++bits_;
    } else if (state_ == kAckIn) {
      nack_ = sda;
    }
  }
  void fall() {
    switch (state_) {
      case kAddress:
      case kWriteData:
        if (bits_ < 8) return;
        if (state_ == kWriteData && page_count_ == refuse_data_byte) {
          state_ = kIdle;
          page_count_ = 0;
          return;
        }
        if (state_ == kAddress) {
          reading_ = shift_ & 1;
          address_ = shift_ >> 1;
        } else if (page_count_ < 4) {
          page_[page_count_++] = shift_;
        }
        bits_ = 0;
        drive_ = 0;  // acknowledge during the ninth clock
        state_ = kAckOut;
        return;
      case kAckOut:
        drive_ = 1;
        if (reading_) {
          shift_ = bytes[address_ & 0x7F];
          bits_ = 0;
          state_ = kReadData;
          drive_ = shift_ >> 7;
        } else {
          state_ = kWriteData;
        }
        return;
      case kReadData:
        if (++bits_ < 8) {
          drive_ = (shift_ >> (7 - bits_)) & 1;
          return;
        }
        drive_ = 1;
        state_ = kAckIn;
        return;
      case kAckIn:
        if (nack_) {
          state_ = kIdle;
          return;
        }
        address_ = static_cast<uint8_t>((address_ + 1) & 0x7F);
        shift_ = bytes[address_];
        bits_ = 0;
        drive_ = shift_ >> 7;
        state_ = kReadData;
        return;
      default: return;
    }
  }
};
