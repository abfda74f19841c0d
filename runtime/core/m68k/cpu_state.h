// The one emulated 68000: register file, scheduling state, work RAM and ROM area.
// These blocks are written byte for byte into save states and rollback sections: their layout is a file format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CpuState {
  uint32_t d[8];  // 0: D0-D7
  uint32_t a[8];  // 32: A0-A7; a[7] is the one active stack pointer
  uint16_t sr;    // 64: C $01, V $02, Z $04, N $08, X $10, mask bits 8-10, S $2000
  uint16_t pad;   // 66: written as found
  uint32_t pc;    // 68: 24-bit value
  uint32_t usp;   // 72: touched only by MOVE USP and debuggers
};
static_assert(sizeof(CpuState) == 76);
static_assert(offsetof(CpuState, d) == 0 && offsetof(CpuState, a) == 32 && offsetof(CpuState, sr) == 64 &&
              offsetof(CpuState, pad) == 66 && offsetof(CpuState, pc) == 68 && offsetof(CpuState, usp) == 72);

enum YieldReason : uint32_t {
  YIELD_NONE = 0,
  YIELD_WAIT_FOR_VINT = 1,
  YIELD_BUDGET = 2,
  YIELD_SPIN_READ = 3,
  YIELD_Z80_POLL = 4,
  YIELD_INTERRUPT_WINDOW = 5,
  YIELD_PARKED = 7,
};

struct SchedState {
  uint64_t frame_counter;        // 0
  uint32_t slice_cycles;         // 8
  uint32_t event_target;         // 12
  uint32_t total_cycles;         // 16
  uint32_t master_offset;        // 20
  uint32_t bus_cycles;           // 24
  uint32_t reserved28;           // 28
  uint8_t reserved32[2];         // 32
  uint16_t zero34;               // 34
  uint32_t vblank_wait_done;     // 36
  uint32_t reserved40;           // 40
  uint32_t unwind_main;          // 44
  uint32_t unwind_irq;           // 48
  uint32_t unwind_in_irq;        // 52
  uint32_t reserved56;           // 56
  uint32_t in_service;           // 60
  uint32_t fiber_ready;          // 64
  uint32_t restart_pc;           // 68
  uint32_t yield_reason;         // 72
  uint32_t divisor_remainder;    // 76
  uint32_t cycle_divisor;        // 80
  uint32_t undivided_cycles;     // 84
  uint32_t deferred_in_service;  // 88
  int32_t line_budget;           // 92
  uint32_t parked_for_vblank;    // 96
  uint32_t line_debt;            // 100
  uint32_t debt_cause;           // 104
  uint32_t charged_cycles;       // 108
  uint32_t reserved112;          // 112
  uint32_t fiber_active;         // 116
  uint32_t budget_granted;       // 120
  uint32_t vblank_pending;       // 124
  uint32_t hblank_pending;       // 128
  uint32_t deferred_level;       // 132
  uint32_t reserved136;          // 136
  uint32_t slice_hold;           // 140
  uint32_t spin_addr;            // 144
  uint32_t spin_count;           // 148
  uint32_t poll_addr;            // 152
  uint32_t poll_count;           // 156
  uint32_t floor_active;         // 160
  uint32_t bus_accesses;         // 164
  uint32_t popped_bytes;         // 168
  uint32_t reserved_flag172;     // 172
  int32_t reserved_flag176;      // 176
  uint32_t reserved_flag180;     // 180
};
static_assert(sizeof(SchedState) == 184);
#define TRELVANE_SCHED_AT(field, off) static_assert(offsetof(SchedState, field) == (off), #field)
TRELVANE_SCHED_AT(frame_counter, 0);
TRELVANE_SCHED_AT(slice_cycles, 8);
TRELVANE_SCHED_AT(event_target, 12);
TRELVANE_SCHED_AT(total_cycles, 16);
TRELVANE_SCHED_AT(master_offset, 20);
TRELVANE_SCHED_AT(bus_cycles, 24);
TRELVANE_SCHED_AT(reserved28, 28);
TRELVANE_SCHED_AT(reserved32, 32);
TRELVANE_SCHED_AT(zero34, 34);
TRELVANE_SCHED_AT(vblank_wait_done, 36);
TRELVANE_SCHED_AT(reserved40, 40);
TRELVANE_SCHED_AT(unwind_main, 44);
TRELVANE_SCHED_AT(unwind_irq, 48);
TRELVANE_SCHED_AT(unwind_in_irq, 52);
TRELVANE_SCHED_AT(reserved56, 56);
TRELVANE_SCHED_AT(in_service, 60);
TRELVANE_SCHED_AT(fiber_ready, 64);
TRELVANE_SCHED_AT(restart_pc, 68);
TRELVANE_SCHED_AT(yield_reason, 72);
TRELVANE_SCHED_AT(divisor_remainder, 76);
TRELVANE_SCHED_AT(cycle_divisor, 80);
TRELVANE_SCHED_AT(undivided_cycles, 84);
TRELVANE_SCHED_AT(deferred_in_service, 88);
TRELVANE_SCHED_AT(line_budget, 92);
TRELVANE_SCHED_AT(parked_for_vblank, 96);
TRELVANE_SCHED_AT(line_debt, 100);
TRELVANE_SCHED_AT(debt_cause, 104);
TRELVANE_SCHED_AT(charged_cycles, 108);
TRELVANE_SCHED_AT(reserved112, 112);
TRELVANE_SCHED_AT(fiber_active, 116);
TRELVANE_SCHED_AT(budget_granted, 120);
TRELVANE_SCHED_AT(vblank_pending, 124);
TRELVANE_SCHED_AT(hblank_pending, 128);
TRELVANE_SCHED_AT(deferred_level, 132);
TRELVANE_SCHED_AT(reserved136, 136);
TRELVANE_SCHED_AT(slice_hold, 140);
TRELVANE_SCHED_AT(spin_addr, 144);
TRELVANE_SCHED_AT(spin_count, 148);
TRELVANE_SCHED_AT(poll_addr, 152);
TRELVANE_SCHED_AT(poll_count, 156);
TRELVANE_SCHED_AT(floor_active, 160);
TRELVANE_SCHED_AT(bus_accesses, 164);
TRELVANE_SCHED_AT(popped_bytes, 168);
TRELVANE_SCHED_AT(reserved_flag172, 172);
TRELVANE_SCHED_AT(reserved_flag176, 176);
TRELVANE_SCHED_AT(reserved_flag180, 180);
#undef TRELVANE_SCHED_AT

constexpr uint32_t kWorkRamSize = 0x10000;
constexpr uint32_t kRomAreaSize = 0x400000;
constexpr uint32_t kEventTargetDefault = 109312;  // 224 lines of 488 cycles

// The machine's single blocks.
extern CpuState g_cpu;
extern SchedState g_sched;
extern uint8_t g_work_ram[kWorkRamSize];  // 68000 byte order, element = address & $FFFF
extern uint8_t g_rom_area[kRomAreaSize];  // the ROM as in the file, zero past its end
extern uint64_t g_instruction_count;      // +1 per executed 68000 instruction, never reset
extern uint64_t g_watchdog_baseline;      // instruction count at the last resume or yield

// The current unwind counter: unwind_irq while an interrupt context runs, else unwind_main.
uint32_t* m68k_current_unwind();
void m68k_set_unwind_irq(bool irq);

// Save-state CPU block (94 bytes) and the "sched" rollback section (184 bytes).
constexpr size_t kCpuBlockSize = 94;
bool m68k_cpu_block_write(std::FILE* f);
bool m68k_cpu_block_read(std::FILE* f);
size_t m68k_sched_section_save(uint8_t* dst, size_t capacity);
int m68k_sched_section_load(const uint8_t* src, size_t length);
