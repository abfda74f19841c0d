// Every RAM vector of the game sent to a stub that logs its number with D0-D2, for tests that check which
// vectors a routine calls, in which order and with what.
#pragma once
#include <ostream>
#include <vector>

#include "recomp/game_ab/game_ab_fixture.h"

namespace game_ab_log {

constexpr uint32_t kStubs = 0x9000;   // vector k logs at $FF9000 + 32k
constexpr uint32_t kLogPtr = 0x8DFE;  // next free log entry
constexpr uint32_t kLog = 0xA000;     // entries of four words: vector, D0, D1, D2
constexpr int kVectors = 125;

struct Call {
  int vector;
  uint16_t d0, d1, d2;
  bool operator==(const Call& o) const { return vector == o.vector && d0 == o.d0 && d1 == o.d1 && d2 == o.d2; }
};
inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << std::hex << "{v" << std::dec << c.vector << std::hex << " " << c.d0 << " " << c.d1 << " " << c.d2
            << "}";
}

class GameAbVectorLog : public GameAb {
 protected:
  void SetUp() override {
    GameAb::SetUp();
    for (int k = 0; k < kVectors; ++k) {
      // MOVE.L A1,-(SP); MOVEA.W (log).W,A1; MOVE.W #k,(A1)+; MOVE.W D0-D2,(A1)+; MOVE.W A1,(log).W;
      // MOVEA.L (SP)+,A1; RTS
      const uint32_t stub = kStubs + 32 * uint32_t(k);
      put(stub, {0x2F09, 0x3278, uint16_t(kLogPtr), 0x32FC, uint16_t(k), 0x32C0, 0x32C1, 0x32C2, 0x31C9,
                 uint16_t(kLogPtr), 0x225F, 0x4E75});
      game_ram_jmp(slot_of(k), 0xFF0000 | stub);
    }
    clear_log();
  }
  static void clear_log() { set16(kLogPtr, uint16_t(kLog)); }
  static std::vector<Call> log() {
    std::vector<Call> out;
    for (uint32_t a = kLog; a < ram16(kLogPtr); a += 8)
      out.push_back({int(ram16(a)), ram16(a + 2), ram16(a + 4), ram16(a + 6)});
    return out;
  }
  static std::vector<int> vectors() {
    std::vector<int> out;
    for (const Call& c : log()) out.push_back(c.vector);
    return out;
  }
  // The routine run as the JSR of a call site runs it, in a frame of the test's own whose pending tail call is
  // left there, not run. A7 is put back; the frame is returned closed.
  DispatchFrame in_frame(uint32_t entry) {
    const DispatchEntry* row = dispatch_find(entry);
    EXPECT_NE(row, nullptr);
    DispatchFrame frame;
    dispatch_frame_open(&frame);
    const uint32_t sp = g_cpu.a[7];
    rc::push_return(0x000100);
    if (row) row->routine();
    dispatch_frame_close(&frame);
    pushed_left_ = sp - g_cpu.a[7];
    g_cpu.a[7] = sp;
    return frame;
  }
  uint32_t pushed_left_ = 0;  // bytes below the caller's A7 when the routine came back
};

}  // namespace game_ab_log
