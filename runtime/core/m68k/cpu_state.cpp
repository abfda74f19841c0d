// The machine's single 68000 blocks, the save-state CPU block and the "sched" section.
#include "core/m68k/cpu_state.h"

#include <bit>
#include <cstring>

#include "core/bus/machine_state.h"

static_assert(std::endian::native == std::endian::little, "state blocks are stored little-endian");

CpuState g_cpu;
// Everything else starts at zero. Charges are divided by cycle_divisor, so it has to start at 1.
SchedState g_sched = [] {
  SchedState s{};
  s.event_target = kEventTargetDefault;
  s.cycle_divisor = 1;
  return s;
}();
uint8_t g_work_ram[kWorkRamSize];
uint8_t g_rom_area[kRomAreaSize];
uint64_t g_instruction_count;
uint64_t g_watchdog_baseline;
ExecPoint g_exec_armed;
ExecPoint g_exec_stopped;
uint32_t g_m68k_return_unwind[2];

// The result points into g_sched, so a pointer taken before m68k_set_unwind_irq switches over
// still names the old counter.
uint32_t* m68k_current_unwind() { return g_sched.unwind_in_irq ? &g_sched.unwind_irq : &g_sched.unwind_main; }

void m68k_set_unwind_irq(bool irq) { g_sched.unwind_in_irq = irq ? 1 : 0; }

namespace {
constexpr size_t kSchedSize = sizeof(SchedState);
}

// 76 bytes of registers, 8 + 4 + 4 of counters and two flag bytes make the 94. No other scheduler
// field is in the block, so a read copies nothing into the rest of g_sched.
bool m68k_cpu_block_write(std::FILE* f) {
  uint8_t buf[kCpuBlockSize];
  std::memcpy(buf, &g_cpu, 76);
  std::memcpy(buf + 76, &g_sched.frame_counter, 8);
  std::memcpy(buf + 84, &g_sched.slice_cycles, 4);
  std::memcpy(buf + 88, &g_sched.event_target, 4);
  buf[92] = static_cast<uint8_t>(g_sched.vblank_pending ? 1 : 0);
  buf[93] = static_cast<uint8_t>(g_sched.hblank_pending ? 1 : 0);
  return f && std::fwrite(buf, 1, sizeof buf, f) == sizeof buf;
}

// A short read changes nothing and returns false.
bool m68k_cpu_block_read(std::FILE* f) {
  machine_abandon_hd_job();
  uint8_t buf[kCpuBlockSize];
  if (!f || std::fread(buf, 1, sizeof buf, f) != sizeof buf) return false;
  std::memcpy(&g_cpu, buf, 76);
  std::memcpy(&g_sched.frame_counter, buf + 76, 8);
  std::memcpy(&g_sched.slice_cycles, buf + 84, 4);
  std::memcpy(&g_sched.event_target, buf + 88, 4);
  g_sched.vblank_pending = buf[92] ? 1 : 0;
  g_sched.hblank_pending = buf[93] ? 1 : 0;
  return true;
}

// A null dst only asks for the size; 0 means the buffer is too small and nothing was written.
size_t m68k_sched_section_save(uint8_t* dst, size_t capacity) {
  if (!dst) return kSchedSize;
  if (capacity < kSchedSize) return 0;
  SchedState s = g_sched;
  s.zero34 = 0;
  s.reserved112 = 0;
  std::memcpy(dst, &s, kSchedSize);
  return kSchedSize;
}

int m68k_sched_section_load(const uint8_t* src, size_t length) {
  if (!src || length != kSchedSize) return 0;
  SchedState s;
  std::memcpy(&s, src, kSchedSize);
  // Widened to 64 bits so that the signed and unsigned fields compare by value: 176 = 1 is refused
  // with 172 = 0 and accepted with 172 = 1.
  if (s.reserved_flag172 > 1 || s.reserved_flag176 < 0 ||
      static_cast<int64_t>(s.reserved_flag176) > static_cast<int64_t>(s.reserved_flag172) || s.reserved_flag180 > 1)
    return 0;
  // The save wrote these two as 0, so the running values are carried over before g_sched is
  // replaced as a whole.
  s.zero34 = g_sched.zero34;
  s.reserved112 = g_sched.reserved112;
  s.unwind_in_irq = s.unwind_in_irq ? 1 : 0;
  g_sched = s;
  return 1;
}
