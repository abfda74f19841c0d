// The core, public contents: what the layers above use of the machine.
//   m68k/cpu_state.h      CpuState g_cpu, SchedState g_sched, work RAM, ROM area and their sections
//   bus/memory_map.h      MachineBlock g_machine: the bus block and the Z80's view of the bus
//   bus/vdp_state.h       the VDP's saved state and side record; bus/vdp_regs.h its decoded registers
//   bus/z80_cpu.h         the Z80 register file
//   bus/machine_state.h   the "machine" section and the save-state machine block
//   frame_clock.h         where the frame loop stands in the frame
//   input_record.h        one tick of controller input
//   machine_hooks.h       the hook table through which the core calls the layers above it
//   bus/bus.h             the 68000 bus front-end (inline for translated code), peeks and pokes
//   exec/dispatch.h       the dispatch table and the call and tail-call protocol of translated code
//   exec/game_fiber.h     the game fiber's set-up, restart and switches; the accounting step's checks
//   exec/runner_tick.h    one guest tick and the hooks the frame loop hands to it
//   m68k/m68k_decode.h    the 68000 decoder's instruction types (the translated code's shifts name them)
// Declared here: the event fiber, the rollback "exec" section, where a loaded machine continues, the floor's and
// the slices' statistics, interrupt requests, the interpreter's helpers for translated code and the crash report.
// The rest of the folder is private to the core (tests of the core may include it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bus/bus.h"
#include "core/bus/machine_state.h"
#include "core/bus/memory_map.h"
#include "core/bus/vdp_regs.h"
#include "core/bus/vdp_state.h"
#include "core/bus/z80_cpu.h"
#include "core/exec/dispatch.h"
#include "core/exec/game_fiber.h"
#include "core/exec/runner_tick.h"
#include "core/frame_clock.h"
#include "core/input_record.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_decode.h"
#include "core/machine_hooks.h"

// ---- event fiber (exec/event_fiber.cpp) ----
constexpr size_t kEventBufferSize = 64;  // room for one SDL event

struct EventSource {
  int (*poll)(void* event);         // pumps the window system and takes one event: 1 taken, 0 none
  int (*take_queued)(void* event);  // takes one queued event without pumping, skipping poll sentinels
  size_t event_size;                // bytes of one event, at most kEventBufferSize
};

// The event source used by every poll (set once by the program before the frame loop).
void runner_set_event_source(const EventSource& source);
// Creates the event fiber when none exists, a current fiber does and the source's events fit the buffer; false
// (events polled directly) otherwise.
bool runner_event_fiber_setup();
// 1 and the event filled when one was available, else 0.
int runner_poll_event(void* event);
// Shutdown: lets a marked modal loop end (up to 8 switches to the event fiber), then destroys the event fiber.
// When the loop will not end: "[window] cannot finish active move/resize loop at shutdown" and exit code 1.
void runner_event_fiber_shutdown();

// ---- the "exec" rollback section (exec/fiber_snapshot.cpp) ----
// Length written, 12 + L; with no buffer the length needed; 0 when the capacity is too small.
// Fatal when called on the game fiber itself.
size_t fiber_snapshot_save(uint8_t* dst, size_t capacity);
// 1 when applied, 0 when refused; a refused section changes nothing.
int fiber_snapshot_load(const uint8_t* src, size_t length);
// Continues FNV-1a 64 from h over the game fiber's execution position.
uint64_t fiber_snapshot_digest(uint64_t h);

// ---- where a loaded machine continues (exec/resume_point.cpp) ----
// Why the program of a saved machine cannot go on, known before it is loaded.
struct ExecRefusal {
  bool stack;       // the stack pointer is at fault, else the PC
  uint32_t at;      // its 24-bit value
  std::string why;  // a few words
};
// True (and *out filled) when it cannot: a PC that is odd, outside the bound image and work RAM, in the vectors
// and header (PC 0 in a state without identity: an older build's), in the program's error trap, or, where the
// translation has no point there, at an instruction the interpreter does not run or that runs past the image; a
// stack pointer that is odd or outside work RAM. ram: the saved work RAM (the code at a PC there is read from it;
// null: not checked); the image is the running one. identified: the state names who made it.
bool exec_resume_point_refused(const CpuState& cpu, const uint8_t* ram, bool identified, ExecRefusal* out);

// ---- the floor (exec/floor.cpp) ----
// Read-only view of the miss statistics (for the command server).
struct FloorMissInfo {
  uint64_t miss_count;
  uint32_t last_miss;
  uint64_t last_miss_frame;
  uint32_t unsafe_count;
  int printed_count;
  const uint32_t* printed;  // the addresses already reported on standard error
};
FloorMissInfo floor_miss_info();

// ---- slices and interrupts (exec/sched_slice.cpp, exec/irq.cpp) ----
// Resumes the game fiber for this line's slice (488 cycles less the line debt) when it may run.
// Returns true when the fiber ran.
bool sched_run_line_slice();

// Slice statistics for the run's summary.
struct SchedStats {
  uint64_t slices;           // resumes of the game fiber
  uint64_t skipped_by_debt;  // lines whose slice the debt took whole
  uint64_t yields[8];        // by YieldReason
};
extern SchedStats g_sched_stats;

// Request of the video frame: level 6 or 4; other levels are ignored.
void m68k_irq_raise(int level);
// Delivery of pending interrupts after a line's slice (frame loop).
void m68k_irq_deliver_pending();

// Handlers run, for the run's summary.
struct IrqStats {
  uint64_t vblank_runs;
  uint64_t hblank_runs;
  uint64_t deferred_runs;
  uint64_t vblank_masked;  // requests left pending by the mask
  uint64_t hblank_masked;
};
extern IrqStats g_irq_stats;

// ---- the interpreter (m68k/) ----
// One bit per word of $000000-$3FFFFF (bit = address / 2); null until the first instruction there runs.
extern uint8_t* m68k_interp_exec_coverage;
// Register-form shift or rotate of v by count (also the one-bit memory form); sets the flags.
uint32_t m68k_interp_shift_reg(uint32_t type, uint32_t v, uint32_t count, int size);
// d + s + X or d - s - X with the extended Z rule.
uint32_t m68k_interp_addx_subx(uint32_t s, uint32_t d, int size, bool sub);
// Decimal d + s + X or d - s - X of bytes (NBCD is 0 - s - X).
uint32_t m68k_interp_bcd(uint32_t s, uint32_t d, bool sub);

// ---- crash report (crash_report.cpp) ----
// Loads "address,name[,...]" lines; returns the entries loaded. A path that cannot be opened keeps the table.
int crash_report_load_symbols(const char* path);
// The report on standard error and appended, time-stamped, to "last_error.log".
void crash_report_write(const char* reason, const CpuState* regs, uint32_t last_address, int write, uint64_t frame);
// Folder of "last_error.log" ("" = current directory); start-up sets the base directory.
void crash_report_set_log_dir(const char* dir);
// Translated division by zero: message, flushes, abnormal end.
[[noreturn]] void m68k_divide_by_zero();
