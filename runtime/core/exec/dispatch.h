// Dispatch of 68000 addresses: translated routines, RAM code through the interpreter, misses to the floor.
#pragma once
#include <cstddef>
#include <cstdint>

// Counters of translated code and the dispatch; the run statistics only read them.
struct NativeCounters {
  uint64_t direct_calls;        // "native_direct_calls"
  uint64_t direct_tails;        // "native_direct_tails"
  uint64_t register_spans;      // "native_register_spans"
  uint32_t computed_jumps;      // the "total calls" of the [INTERP] line
  uint32_t vbla_music_entries;  // entries of the routine at $000B5E, the "VBla_Music" field of the [VBLA] line
};
extern NativeCounters g_native_counters;

// A translated routine: no arguments, no result; works on g_cpu and the scheduling counters.
using RecompiledRoutine = void (*)();

// One open call; lives on the host stack of whoever opened it.
struct DispatchFrame {
  int32_t pending;            // 1 when a tail call waits to be run
  uint32_t target;            // 68000 address of the waiting tail call (24 bits)
  DispatchFrame* previous;    // the frame that was innermost when this one opened
  RecompiledRoutine routine;  // run directly; null: dispatch target by address
};

// One row of the dispatch table: 68000 entry address -> translated routine. Rows are sorted by address
// without duplicates. RAM jump slots are kept as rows with the address sign-extended ($FFFFFA70) and no
// routine, so a 24-bit key never selects them.
struct DispatchEntry {
  uint32_t address;
  RecompiledRoutine routine;
};

// A point where a loaded state's program can go on in translated code: the resume form of the routine around
// it, entered at the instruction at the address (after_call 0) or after the call whose return address the
// address is (after_call 1; slot: where that return address stands on the 68000 stack). Rows are sorted by
// address, then after_call.
using ResumeRoutine = void (*)(uint32_t at, uint32_t slot);
struct ResumeEntry {
  uint32_t address;
  uint32_t after_call;
  ResumeRoutine routine;
};
// The row of a point, or null (not a point of the translation).
const ResumeEntry* dispatch_find_resume(uint32_t address, bool after_call);

// The innermost open frame, or null. Saved with the execution snapshot of the game fiber.
extern DispatchFrame* g_dispatch_head;

// Replaces the table in use (the bound image's one by default). A table that is not strictly ascending is
// refused with a message and false; the previous table stays.
bool dispatch_set_table(const DispatchEntry* rows, size_t count);
// The table in use.
const DispatchEntry* dispatch_table(size_t* count);
// The row whose address equals the key exactly (only rows with a routine), or null.
const DispatchEntry* dispatch_find(uint32_t address);
// The last row whose address is at most the key; row 0 when none is; null for an empty table.
const DispatchEntry* dispatch_find_at_or_below(uint32_t address);

// Empties the frame chain (fiber restart).
void dispatch_frames_reset();
// The chain as host integers, for the game fiber's execution snapshot: the head, and one frame's pending
// flag and target with its previous frame (0 at the end of the chain).
uint64_t dispatch_head_get();
void dispatch_head_set(uint64_t head);
uint64_t dispatch_frame_read(uint64_t frame, uint32_t* pending, uint32_t* target);

// Follows the game's JMP/JSR slots in work RAM (at most four hops); returns a 24-bit address.
uint32_t dispatch_follow_ram_jumps(uint32_t address);
// Runs the code at a 68000 address once: translated routine, interpreter for RAM code, or the floor.
void dispatch_address(uint32_t address);
// Records a tail call to a computed address in the head frame; fatal when no frame is open.
void dispatch_tail_call_dynamic(uint32_t address);
// Records a tail call to a known routine in the head frame and counts it as a direct tail; fatal when no frame
// is open.
void dispatch_tail_call(uint32_t address, RecompiledRoutine routine);
// Runs the pending tail calls of an open frame until none is left or the unwind counter is set.
void dispatch_run_tail_calls(DispatchFrame* frame);
void dispatch_run_tail_calls_thunk(DispatchFrame* frame);
// Opens a frame, runs the address and every tail call it leaves, closes the frame.
void call_by_address(uint32_t address);
// The whole body of a routine the translation cannot follow: the interpreter runs it from its entry to its
// return, which is then taken as a translated RTS or RTR takes it (charged, the return address left on the
// stack), with the unwind counter set when the routine returned past the frame's return address (A7 minus the
// popped-bytes accumulator at entry). An RTE ends it as a translated RTE does. Fatal when the interpreter stops.
void dispatch_interpret_routine(uint32_t entry);
// The rest of a routine from pc (a loaded state's point in code the translation has no point in), run by the
// interpreter to its return, which is taken as dispatch_interpret_routine takes it. Fatal when it stops.
void dispatch_interpret_rest(uint32_t pc);

// Frame helpers for translated call sites: open makes the frame the head, close restores its previous.
inline void dispatch_frame_open(DispatchFrame* frame) {
  frame->pending = 0;
  frame->target = 0;
  frame->routine = nullptr;
  frame->previous = g_dispatch_head;
  g_dispatch_head = frame;
}
inline void dispatch_frame_close(DispatchFrame* frame) { g_dispatch_head = frame->previous; }
