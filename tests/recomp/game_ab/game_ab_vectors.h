// Every RAM vector of the game led to a counting stub in work RAM, and stubs that log registers per call: the
// harness of the tests that follow what region A hands to its vectors.
#pragma once
#include <initializer_list>

#include "recomp/game_ab/game_ab_fixture.h"

namespace game_ab_vectors {

constexpr uint32_t kStubs = 0x9000;     // vector k: ADDQ.W #1,($8E00+2k).W; RTS at $FF9000 + 8k
constexpr uint32_t kCounts = 0x8E00;    // call count of vector k
constexpr uint32_t kLogStubs = 0x9600;  // logging stubs; 8 bytes per call from $9700 on
constexpr uint32_t kLog = 0x9700;
constexpr int kVectors = 125;

class GameAbVectors : public GameAb {
 protected:
  void SetUp() override {
    GameAb::SetUp();
    for (int k = 0; k < kVectors; ++k) {
      const uint32_t stub = kStubs + 8 * k;
      put(stub, {0x5278, uint16_t(kCounts + 2 * k), 0x4E75, 0x4E71});
      game_ram_jmp(0xFFFA70 + 6 * k, 0xFF0000 | stub);
    }
    put(kStubs + 8 * vector_of(0xFB6C) + 4, {0x70FF, 0x4E75});  // vector 42 answers -1
    set16(0x96FE, kLog - 8);
    set16(0xFFEC, 0);  // no checksum test in $00256A
    g_machine.vdp.regs[15] = 2;
  }
  // Sends vector `slot` to a stub that logs the registers of `mask` (MOVEM order; up to four words or two
  // longs; A2 is the stub's own) into the next 8 bytes of the log, and counts as the vector's own stub does.
  void log_vector(uint32_t slot, uint16_t mask, bool longs = false) {
    const uint32_t stub = kLogStubs + 0x14 * uint32_t(log_stubs_++);
    // ADDQ.W #8,($96FE).W; MOVEA.W ($96FE).W,A2; MOVEM.x regs,(A2); ADDQ.W #1,(count).W; RTS
    put(stub, {0x5078, 0x96FE, 0x3478, 0x96FE, uint16_t(longs ? 0x48D2 : 0x4892), mask, 0x5278,
               uint16_t(kCounts + 2 * vector_of(slot)), 0x4E75});
    game_ram_jmp(slot, 0xFF0000 | stub);
  }
  int log_stubs_ = 0;
  static uint16_t calls(uint32_t slot) { return ram16(kCounts + 2 * vector_of(slot)); }
};

}  // namespace game_ab_vectors
