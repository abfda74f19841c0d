// The fiber layer: coroutine records in guarded regions, resume and yield between the converted thread and
// one created fiber at a time, restart in place, destruction, and the guard-fault report.
#include "core/exec/fiber.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "platform/platform.h"

namespace {

// Switches between the converted thread and created fibers, each of which lives in one mapped
// region with its coroutine record, a guard and its stack. The thread is converted first;
// fiber_create then prepares a suspended context, and fiber_switch resumes it from the thread or,
// called inside the fiber, yields back. g_current and the coroutine states record who runs, and
// both sides of a switch must keep them in step. Switching directly from one created fiber to
// another is fatal. Reset and destroy drop a suspended fiber's frames without returning through
// them.
Fiber g_thread_fiber;            // the converted thread; made once, never freed
Fiber* g_current;                // running fiber; null before conversion
Coroutine* g_running_coroutine;  // running coroutine of the thread; null on the plain thread
Fiber* g_game;
const void* g_game_note;  // what the suspended game fiber waits in
// The converted thread's stack, as the sanitizer reports it when a fiber first starts.
const void* g_thread_stack_bottom;
// Filled in by the trampoline and needed by each yield, which must name the stack it goes back to.
size_t g_thread_stack_size;

const char kShadowStackText[] =
    "user-mode hardware shadow stacks (CET) are enabled for this process; the game fiber's context switch is "
    "incompatible with them. Link the runner without shadow-stack compatibility and do not force "
    "hardware-enforced stack protection (glibc.cpu.x86_shstk) for this executable.";

[[noreturn]] void coroutine_failure(const char* text) {
  std::fprintf(stderr, "[fiber] minicoro: %s\n", text);
  fiber_fatal(text);
}

void misuse_on_running(const char* operation) {
  char text[96];
  std::snprintf(text, sizeof text, "%s on the currently running fiber", operation);
  fiber_fatal(text);
}

// Runs on the alternate signal stack after a fault inside a watched guard.
void on_guard_hit(const char* name) {
  char text[96];
  std::snprintf(text, sizeof text, "stack overflow in fiber %s", name);
  std::fprintf(stderr, "[fiber] FATAL: %s\n", text);
  std::fflush(stderr);
  crash_report_write(text);
  runtime_fatal_exit(2);
}

// With 4096-byte pages, 5000 becomes 8192 and 4096 stays as it is. False means the rounding itself
// would overflow.
bool round_to_pages(size_t n, size_t page, size_t* out) {
  if (n > SIZE_MAX - (page - 1)) return false;
  *out = (n + page - 1) / page * page;
  return true;
}

// Reads the marker that fiber_init_coroutine puts in the lowest bytes of the stack. The stack
// grows down, so a changed marker shows that it was used to its end.
uint64_t stack_guard_word(const Fiber* f) {
  uint64_t w;
  std::memcpy(&w, f->stack_begin, sizeof w);
  return w;
}

}  // namespace

[[noreturn]] void fiber_fatal(const char* text) {
  std::fprintf(stderr, "[fiber] FATAL: %s\n", text);
  std::fflush(stderr);
  std::abort();
}

const char* fiber_shadow_stack_text() { return kShadowStackText; }

void fiber_refuse_shadow_stacks() {
  if (shadow_stack_user_mode_enabled()) fiber_fatal(kShadowStackText);
}

Fiber* fiber_convert_thread() {
  // The magic doubles as the "already converted" mark, so repeated calls return the same fiber and
  // install nothing twice.
  if (g_thread_fiber.magic == kFiberMagic) return &g_thread_fiber;
  fiber_refuse_shadow_stacks();
  g_thread_fiber.magic = kFiberMagic;
  g_thread_fiber.converted = 1;
  g_thread_fiber.guard_watch = -1;
  std::strcpy(g_thread_fiber.name, "scheduler");
  if (!g_current) g_current = &g_thread_fiber;
  guarded_stack_fault_handler_install(on_guard_hit);
  return &g_thread_fiber;
}

Fiber* fiber_current() { return g_current; }
Fiber* fiber_scheduler() { return g_thread_fiber.magic == kFiberMagic ? &g_thread_fiber : nullptr; }

bool fiber_is_created(const Fiber* f) {
  return f && f->magic == kFiberMagic && f->converted == 0 && f->coroutine != nullptr;
}

void fiber_set_name(Fiber* f, const char* name) {
  if (!f || f->magic != kFiberMagic) return;
  std::snprintf(f->name, sizeof f->name, "%s", name ? name : "");
  // The guard watch has its own name for the overflow message, so it must be told of the change as
  // well.
  guarded_stack_rename(f->guard_watch, f->name);
}

void fiber_set_game(Fiber* f) {
  g_game = f;
  // The note described what the previous game fiber waited in and would be wrong for the new one.
  g_game_note = nullptr;
}
Fiber* fiber_game() { return g_game; }
void fiber_game_note_set(const void* note) { g_game_note = note; }
const void* fiber_game_note() { return g_game_note; }

void fiber_entry_trampoline(void* argument) {
  (void)argument;
  // First code on the new stack. There is no saved sanitizer state to restore yet, hence the null;
  // the call reports the stack just left, the thread's.
  sanitizer_switch_finish(nullptr, &g_thread_stack_bottom, &g_thread_stack_size);
  // fiber_switch sets g_current before it changes the context, so this is the fiber being started.
  Fiber* f = g_current;
  f->entry(f->argument);
  fiber_fatal("fiber entry returned (it is contracted to loop forever)");
}

// Builds the record in place at the start of the region, for a new fiber and for a reset alike.
// f->coroutine is set only on success, so after a failure here on a new or resetting fiber
// fiber_is_created stays false.
int fiber_init_coroutine(Fiber* f) {
  if (!f || !f->region || f->coroutine_area_size < sizeof(Coroutine)) return -1;
  auto* co = reinterpret_cast<Coroutine*>(f->region);
  if (reinterpret_cast<uintptr_t>(co) % alignof(Coroutine) != 0) return -1;
  g_game_note = nullptr;
  std::memset(co, 0, sizeof *co);
  if (!context_prepare(&co->context, f->stack_begin, f->stack_end, &fiber_entry_trampoline, f)) return -1;
  if (co->context.stack_begin != reinterpret_cast<uintptr_t>(f->stack_begin)) return -1;
  co->stack_begin = f->stack_begin;
  co->stack_size = static_cast<size_t>(f->stack_end - f->stack_begin);
  co->user_data = f;
  co->link = nullptr;
  co->magic = kCoroutineMagic;
  // Written after the context is prepared. Each yield compares this word, so without it the first
  // yield would be taken for a stack overflow.
  std::memcpy(f->stack_begin, &kCoroutineMagic, sizeof kCoroutineMagic);
  co->state = COROUTINE_SUSPENDED;
  f->coroutine = co;
  return 0;
}

// The larger of the two sizes, raised to the minimum, becomes the stack. From low to high
// addresses the region holds the coroutine area, the guard and the stack, so a stack running over
// hits the guard before it reaches the record. Null is returned on failure, with whatever was
// acquired released.
Fiber* fiber_create(size_t size_a, size_t size_b, FiberEntry entry) {
  if (!entry) return nullptr;
  size_t page = guarded_stack_page_size();
  size_t area, guard, stack;
  size_t want = size_a > size_b ? size_a : size_b;
  if (want < kFiberMinStack) want = kFiberMinStack;
  // The last test keeps the sum of the three parts from wrapping, which would map a region smaller
  // than the offsets used below.
  if (!round_to_pages(kFiberCoroutineArea, page, &area) ||
      !round_to_pages(kFiberMinGuard > page ? kFiberMinGuard : page, page, &guard) ||
      !round_to_pages(want, page, &stack) || stack > SIZE_MAX - area - guard)
    return nullptr;

  auto* f = static_cast<Fiber*>(std::calloc(1, sizeof(Fiber)));
  if (!f) return nullptr;
  f->magic = kFiberMagic;
  f->entry = entry;
  f->argument = nullptr;
  f->page_size = page;
  f->coroutine_area_size = area;
  f->guard_size = guard;
  f->guard_watch = -1;

  size_t total = area + guard + stack;
  auto* region = static_cast<uint8_t*>(guarded_stack_map(total));
  if (!region) {
    std::free(f);
    return nullptr;
  }
  if (!guarded_stack_protect(region + area, guard)) {
    guarded_stack_unmap(region, total);
    std::free(f);
    return nullptr;
  }
  f->region = region;
  f->region_size = total;
  f->stack_begin = region + area + guard;
  f->stack_end = region + total;
  // The mapping may reuse addresses of a stack whose frames never returned.
  sanitizer_stack_forget(f->stack_begin, stack);
  if (fiber_init_coroutine(f) != 0) {
    guarded_stack_unmap(region, total);
    std::free(f);
    return nullptr;
  }
  // A default name until fiber_set_name is called, so an overflow report can still tell fibers
  // apart.
  std::snprintf(f->name, sizeof f->name, "%p", static_cast<void*>(f));
  guarded_stack_fault_handler_install(on_guard_hit);
  // Registered after the last step that can fail, so the error paths above have no watch to
  // remove.
  f->guard_watch = guarded_stack_watch(region + area, guard, f->name);
  return f;
}

// Returns to its caller when something switches back, which for a yielding fiber may be never if
// it is reset or destroyed. A null target or the current fiber is a no-op.
void fiber_switch(Fiber* target) {
  if (!target || target == g_current) return;
  if (!g_current || target->magic != kFiberMagic)
    fiber_fatal("fiber_switch with an unconverted thread or invalid target");

  if (g_current->converted) {
    // Resume a created fiber.
    if (target->converted) fiber_fatal("unsupported switch (only thread <-> created fiber)");
    Coroutine* co = target->coroutine;
    if (!co || co->magic != kCoroutineMagic) coroutine_failure("attempt to resume an invalid coroutine");
    // A coroutine already running or finished has no saved point to continue from.
    if (co->state != COROUTINE_SUSPENDED) coroutine_failure("attempt to resume a coroutine that is not suspended");
    // Remembers the coroutine that was running, null on the plain thread; the yield puts it back
    // from this link.
    co->link = g_running_coroutine;
    if (g_running_coroutine) g_running_coroutine->state = COROUTINE_NORMAL;
    co->state = COROUTINE_RUNNING;
    g_running_coroutine = co;
    Fiber* self = g_current;
    g_current = target;
    void* fake = nullptr;
    sanitizer_switch_start(&fake, co->stack_begin, co->stack_size);
    // Saves the thread's position in co->back, the context the yield below jumps to. The lines
    // after this run once the fiber has yielded.
    context_switch(&co->back, &co->context);
    sanitizer_switch_finish(fake, nullptr, nullptr);
    g_current = self;
    return;
  }

  // Yield from a created fiber back to the converted thread.
  if (!target->converted) fiber_fatal("unsupported switch (only thread <-> created fiber)");
  Fiber* self = g_current;
  Coroutine* co = self->coroutine;
  if (!co) coroutine_failure("attempt to yield an invalid coroutine");
  // A local whose address stands in for the stack pointer; volatile keeps the compiler from
  // dropping it.
  volatile char probe = 0;
  auto sp = reinterpret_cast<uintptr_t>(&probe);
  // Catches an overflow that the guard did not stop: a damaged record, an overwritten marker or a
  // stack pointer outside the fiber's own stack.
  if (co->magic != kCoroutineMagic || stack_guard_word(self) != kCoroutineMagic ||
      sp < reinterpret_cast<uintptr_t>(self->stack_begin) || sp >= reinterpret_cast<uintptr_t>(self->stack_end))
    coroutine_failure("coroutine stack overflow, try increasing the stack size");
  if (co->state != COROUTINE_RUNNING) coroutine_failure("attempt to yield a coroutine that is not running");
  // All bookkeeping comes before the context switch, since code after it waits for the next
  // resume, which itself requires the suspended state.
  co->state = COROUTINE_SUSPENDED;
  g_running_coroutine = co->link;
  if (co->link) co->link->state = COROUTINE_RUNNING;
  co->link = nullptr;
  g_current = target;
  void* fake = nullptr;
  sanitizer_switch_start(&fake, g_thread_stack_bottom, g_thread_stack_size);
  context_switch(&co->context, &co->back);
  sanitizer_switch_finish(fake, nullptr, nullptr);
  // Resumed: the resuming side has set the current fiber and the coroutine's state.
}

// Restarts a fiber from its entry in the same region, keeping its name, argument and guard watch.
// A null entry keeps the old one. Destructors of objects on the old stack do not run. It returns
// -1, with the fiber unchanged, when it is not a created fiber or is neither suspended nor dead.
int fiber_reset(Fiber* f, FiberEntry entry) {
  if (!fiber_is_created(f)) return -1;
  if (f == g_current) misuse_on_running("fiber_reset");
  Coroutine* co = f->coroutine;
  if (co->state != COROUTINE_SUSPENDED && co->state != COROUTINE_DEAD) {
    std::fprintf(stderr, "[fiber] minicoro: %s\n", "attempt to uninitialize a coroutine that is not dead or suspended");
    return -1;
  }
  std::memset(co, 0, sizeof *co);
  f->coroutine = nullptr;
  // The old frames are dropped without returning.
  sanitizer_stack_forget(f->stack_begin, static_cast<size_t>(f->stack_end - f->stack_begin));
  if (entry) f->entry = entry;
  // Fatal rather than -1, because the old coroutine is already erased and there is nothing to fall
  // back to.
  if (fiber_init_coroutine(f) != 0) fiber_fatal("fiber_reset could not re-initialise the coroutine in place");
  return 0;
}

void fiber_destroy(Fiber* f) {
  if (!fiber_is_created(f)) return;
  // Unmapping the stack in use would leave the caller nothing to return on.
  if (f == g_current) misuse_on_running("fiber_destroy");
  Coroutine* co = f->coroutine;
  if (co->state == COROUTINE_SUSPENDED || co->state == COROUTINE_DEAD)
    std::memset(co, 0, sizeof *co);
  else
    std::fprintf(stderr, "[fiber] minicoro: %s\n", "attempt to uninitialize a coroutine that is not dead or suspended");
  // Keeps fiber_game from handing out a freed pointer.
  if (g_game == f) g_game = nullptr;
  g_game_note = nullptr;
  // Unwatched before the unmap, so a later mapping at the same addresses is not taken for this
  // fiber's guard. The coroutine record lies in the region and is gone after the unmap, while the
  // Fiber itself is a separate heap block.
  guarded_stack_unwatch(f->guard_watch);
  guarded_stack_unmap(f->region, f->region_size);
  f->magic = 0;
  std::free(f);
}
