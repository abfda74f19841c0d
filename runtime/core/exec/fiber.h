// Cooperative fibers on the main thread: the thread converted into the scheduler fiber, created fibers with
// guarded stacks, switching in both directions with misuse checks, restart in place and destruction.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

using FiberEntry = void (*)(void* argument);

constexpr int32_t kFiberMagic = 0x46494252;
constexpr size_t kFiberCoroutineArea = 704;  // bytes for the coroutine record, rounded up to pages
constexpr size_t kFiberMinGuard = 65536;     // guard below the stack, at least one page
constexpr size_t kFiberMinStack = 32768;
constexpr size_t kGameFiberStackSize = 33554432;  // 32 MiB
constexpr size_t kEventFiberStackSize = 4194304;  // 4 MiB
static_assert(sizeof(Coroutine) <= kFiberCoroutineArea);

// Region of a created fiber: [coroutine area][guard][stack]; the stack grows down from stack_end.
struct Fiber {
  int32_t magic;         // kFiberMagic while valid, 0 after destruction
  uint32_t converted;    // 1 for the converted thread's record
  Coroutine* coroutine;  // at the start of the region
  FiberEntry entry;      // never expected to return
  void* argument;        // always null
  uint8_t* region;
  size_t region_size;  // bytes mapped and committed
  size_t coroutine_area_size;
  size_t page_size;
  size_t guard_size;     // inaccessible bytes after the coroutine area
  uint8_t* stack_begin;  // lowest stack address, just above the guard
  uint8_t* stack_end;    // one past the highest stack address (end of the region)
  int guard_watch;       // slot of the guard in the fault report, -1 when not watched
  char name[32];         // used by the fault report ("stack overflow in fiber %s")
};

// The scheduler fiber: makes (once) and returns the record of the calling thread, which becomes the current
// fiber. Refuses to run under user-mode shadow stacks. Never fails.
Fiber* fiber_convert_thread();
// A fiber whose stack is the larger of the two sizes (at least 32 KiB), started at its first switch with
// entry(nullptr). None on any failure; nothing stays allocated then.
Fiber* fiber_create(size_t size_a, size_t size_b, FiberEntry entry);
// From the converted thread: resumes a created fiber. From a created fiber: yields back to the converted
// thread. Returns when control comes back. Switching to the current fiber does nothing; misuse is fatal.
void fiber_switch(Fiber* target);
// Releases a created fiber that is not running.
void fiber_destroy(Fiber* fiber);
// (Re)creates the coroutine in place at the start of the fiber's region: 0, or -1 when it does not fit.
int fiber_init_coroutine(Fiber* fiber);
// Restarts a suspended (or finished) created fiber in place with a new entry: 0, or -1 (after a message) when
// the fiber is not a valid created fiber or its coroutine is neither suspended nor finished. Fatal when the
// fiber is running or cannot be re-initialised.
int fiber_reset(Fiber* fiber, FiberEntry entry);
// The coroutine function of every created fiber: runs the current fiber's entry, fatal if it returns.
void fiber_entry_trampoline(void* argument);
// "[fiber] FATAL: %s" on standard error, then abort.
[[noreturn]] void fiber_fatal(const char* text);

// The running fiber (the converted thread when no created fiber runs); null before conversion.
Fiber* fiber_current();
// The converted thread's record, or null before conversion.
Fiber* fiber_scheduler();
// A valid created fiber with a coroutine.
bool fiber_is_created(const Fiber* fiber);
// Names the fiber in the guard-fault report (copied, at most 31 characters).
void fiber_set_name(Fiber* fiber, const char* name);

// Fatal when the process runs with user-mode hardware shadow stacks.
void fiber_refuse_shadow_stacks();
// The refusal's text (for the message above).
const char* fiber_shadow_stack_text();

// The game fiber, the one the execution snapshot saves and restores. Set by the game-fiber set-up;
// cleared when that fiber is destroyed.
void fiber_set_game(Fiber* fiber);
Fiber* fiber_game();
// What the suspended game fiber waits in (null: nothing known), left by the fiber before it yields. Dropped
// whenever a suspended context is replaced (set-up, reset, destruction, a loaded snapshot).
void fiber_game_note_set(const void* note);
const void* fiber_game_note();
