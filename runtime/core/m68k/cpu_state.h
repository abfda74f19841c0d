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
  uint64_t frame_counter;        // frames run since power-on
  uint32_t slice_cycles;         // cycles of the running slice; checks start once it passes the check threshold
  uint32_t event_target;         // slice cycle count at which the next event check runs
  uint32_t total_cycles;         // 68000 cycles charged this tick
  uint32_t master_offset;        // master-clock stamp base of the running code's bus accesses
  uint32_t bus_cycles;           // cycles charged for bus accesses this tick
  uint32_t reserved28;           // reserved (always 0)
  uint8_t reserved32[2];         // reserved (always 0)
  uint16_t zero34;               // saved as 0; a load keeps the running value
  uint32_t vblank_wait_done;     // 1 once the frame wait ended this tick (end-of-tick checks skipped)
  uint32_t reserved40;           // reserved, cleared at the end of each tick
  uint32_t unwind_main;          // unwind counter of the game fiber
  uint32_t unwind_irq;           // unwind counter of interrupt service
  uint32_t unwind_in_irq;        // 1 while interrupt service owns the unwind counter
  uint32_t reserved56;           // reserved (always 0)
  uint32_t in_service;           // 1 while a handler runs on the scheduler
  uint32_t fiber_ready;          // 1 once the game fiber exists and may run
  uint32_t restart_pc;           // non-zero: the frame loop restarts the game at this address
  uint32_t yield_reason;         // why the fiber last yielded (YieldReason)
  uint32_t divisor_remainder;    // cycles left over by the cycle divisor
  uint32_t cycle_divisor;        // charges are divided by this (1: none)
  uint32_t undivided_cycles;     // cycles charged since the last budget check, before division
  uint32_t deferred_in_service;  // 1 while a deferred handler runs on the fiber
  int32_t line_budget;           // cycles left in the running line slice
  uint32_t parked_for_vblank;    // 1 while the fiber waits for the VBlank (no slices run)
  uint32_t line_debt;            // handler cycles still to be taken from the next slices
  uint32_t debt_cause;           // interrupt level that made the debt (6 VBlank, 4 HBlank, 0 none)
  uint32_t charged_cycles;       // total_cycles already taken from line_budget
  uint32_t reserved112;          // saved as 0; a load keeps the running value
  uint32_t fiber_active;         // 1 while the game fiber runs a slice
  uint32_t budget_granted;       // cycles the running slice was given
  uint32_t vblank_pending;       // a masked VBlank waits for the mask to drop
  uint32_t hblank_pending;       // a masked HBlank waits for the mask to drop
  uint32_t deferred_level;       // level of a handler the fiber runs at its wait point (0: none)
  uint32_t reserved136;          // reserved (always 0)
  uint32_t slice_hold;           // non-zero: no slices run
  uint32_t spin_addr;            // address of the repeated read the spin detector watches
  uint32_t spin_count;           // its repetitions
  uint32_t poll_addr;            // address of the repeated Z80-area read the poll detector watches
  uint32_t poll_count;           // its repetitions
  uint32_t floor_active;         // 1 while the floor interprets a capsule
  uint32_t bus_accesses;         // bus accesses since the last yield (watchdog)
  uint32_t popped_bytes;         // stack bytes popped since the routine began (the popped-bytes accumulator)
  uint32_t reserved_flag172;     // reserved flags, cleared when the fiber is made; a load refuses a state where
  int32_t reserved_flag176;      // 172 or 180 is above 1, or 176 is negative or above 172
  uint32_t reserved_flag180;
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

// Where the game fiber's program stands at a yield made between two instructions: the 68000 address it goes on
// at. A yield inside an instruction (a bus access's budget check, an interrupt window opened by an SR write) has
// no such point: the instruction's remaining work lives only in the host code, and no file can continue it.
struct ExecPoint {
  uint32_t pc;     // 24-bit
  uint32_t valid;  // 0: the stop is not between two instructions
};
constexpr uint32_t kNoExecPoint = 0xFFFFFFFFu;  // "next" of a step that stands at no instruction boundary
extern ExecPoint g_exec_armed;    // set only while a yield between two instructions is being made
extern ExecPoint g_exec_stopped;  // the point of the game fiber's last yield (valid 0 before it first ran)
// What is left of the unwind a translated return set from its byte count, per unwind counter (the main one, the
// interrupt's); translated code keeps it between a return and its call site.
extern uint32_t g_m68k_return_unwind[2];

// The current unwind counter: unwind_irq while an interrupt context runs, else unwind_main.
uint32_t* m68k_current_unwind();
void m68k_set_unwind_irq(bool irq);

// Save-state CPU block (94 bytes) and the "sched" rollback section (184 bytes).
constexpr size_t kCpuBlockSize = 94;
bool m68k_cpu_block_write(std::FILE* f);
bool m68k_cpu_block_read(std::FILE* f);
size_t m68k_sched_section_save(uint8_t* dst, size_t capacity);
int m68k_sched_section_load(const uint8_t* src, size_t length);
