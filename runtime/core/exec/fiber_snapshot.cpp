// Save, load and digest of the suspended game fiber's execution: context block, used stack, frame head.
#include "core/exec/fiber_snapshot.h"

#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "core/exec/fiber.h"
#include "core/m68k/cpu_state.h"

namespace {

// Serialises the suspended game fiber so that a rollback can put it back mid-call. Saving asks
// exec_bounds which part of the stack is in use, then writes the prefix, the header, the register
// context and those stack bytes. Loading checks the section against the live fiber and changes the
// fiber only after every check has passed. The digest hashes scheduler words and frame contents
// but no host addresses. The chain of open frames is reached through g_dispatch, which must be
// bound first for the head to be saved or restored.
FiberSnapshotDispatch g_dispatch;

// Frames are at least 16 bytes apart on the game fiber's stack; a longer chain is corrupt.
constexpr uint64_t kMaxFrames = kGameFiberStackSize / 16;

// Copied bytewise because 64-bit fields sit at offsets such as 20 and 28, which are not multiples
// of 8.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

[[noreturn]] void running_misuse(const char* operation) {
  char text[96];
  std::snprintf(text, sizeof text, "%s on the currently running fiber", operation);
  fiber_fatal(text);
}

// The part of the game fiber's stack a snapshot carries; false when there is nothing to carry.
struct ExecBounds {
  Fiber* fiber;
  uint64_t begin, end, copy_start, copy_length;
};

// A running fiber is fatal here because its saved rsp dates from its last switch and does not
// describe the live stack. On false, the caller saves only the prefix.
bool exec_bounds(ExecBounds* b, const char* operation) {
  Fiber* f = fiber_game();
  if (!fiber_is_created(f)) return false;
  if (f == fiber_current()) running_misuse(operation);
  const Coroutine* co = f->coroutine;
  if (co->state != COROUTINE_SUSPENDED) return false;
  uint64_t begin = reinterpret_cast<uintptr_t>(f->stack_begin);
  uint64_t end = reinterpret_cast<uintptr_t>(f->stack_end);
  uint64_t sp = co->context.rsp;
  if (sp < begin || sp > end) return false;
  b->fiber = f;
  b->begin = begin;
  b->end = end;
  // Comparing the distance keeps the copy out of the guard. With begin 0x10000, end 0x20000 and sp
  // 0x1F000 it starts at 0x1EF00 and is 4352 bytes long; with sp 0x10080 only 128 bytes lie below,
  // so it starts at begin.
  b->copy_start = sp - begin >= kExecSnapshotBelowSp ? sp - kExecSnapshotBelowSp : begin;
  b->copy_length = end - b->copy_start;
  // The body length is stored in 32 bits, so copy plus header must fit there.
  return b->copy_length <= UINT32_MAX - kExecSnapshotHeader;
}

uint64_t head_now() { return g_dispatch.head_get ? g_dispatch.head_get() : 0; }

}  // namespace

// 60 + 272 = 332 and 332 - 12 = 320: a Context of another size stops the build instead of shifting
// the stack bytes.
static_assert(kExecSnapshotContextOffset + sizeof(Context) == kExecSnapshotStackOffset);
static_assert(kExecSnapshotStackOffset - kExecSnapshotPrefix == kExecSnapshotHeader);

void fiber_snapshot_set_dispatch(const FiberSnapshotDispatch* dispatch) {
  g_dispatch = dispatch ? *dispatch : FiberSnapshotDispatch{};
}

// A null dst asks for the size only; a buffer that is too small gives 0. A 4352-byte copy makes a
// body of 4672 and a total of 4684; with nothing to carry the total is 12.
size_t fiber_snapshot_save(uint8_t* dst, size_t capacity) {
  ExecBounds b{};
  bool carry = exec_bounds(&b, "fiber_snapshot_bound");
  uint64_t body = carry ? b.copy_length + kExecSnapshotHeader : 0;
  size_t total = kExecSnapshotPrefix + body;
  if (!dst) return total;
  if (capacity < total) return 0;
  if (carry) {
    ExecBounds again{};
    if (!exec_bounds(&again, "fiber_snapshot_save") || again.copy_start != b.copy_start) return 0;
    put32(dst + 12, kExecSnapshotMagic);
    put32(dst + 16, kExecSnapshotVersion);
    put64(dst + 20, b.begin);
    put64(dst + 28, b.end);
    put64(dst + 36, b.copy_start);
    put64(dst + 44, b.copy_length);
    put64(dst + 52, sizeof(Context));
    std::memcpy(dst + kExecSnapshotContextOffset, &b.fiber->coroutine->context, sizeof(Context));
    sanitizer_raw_copy(dst + kExecSnapshotStackOffset, reinterpret_cast<const void*>(b.copy_start), b.copy_length);
  }
  // Written in both cases, so a section without a stack still carries the head and a body length
  // of 0.
  put64(dst, head_now());
  put32(dst + 8, static_cast<uint32_t>(body));
  return total;
}

// Returns 0 for a refused section, leaving fiber and head as they were, and 1 once it is applied.
// Calling it on the running fiber is fatal, since its own frames would be overwritten.
int fiber_snapshot_load(const uint8_t* src, size_t length) {
  if (!src || length < kExecSnapshotPrefix) return 0;
  uint32_t body = get32(src + 8);
  if (length != kExecSnapshotPrefix + static_cast<size_t>(body)) return 0;
  uint64_t head = get64(src);
  // Where the restored fiber stopped is not in the section: a state file waits for its next stop that says.
  if (body == 0) {
    if (g_dispatch.head_set) g_dispatch.head_set(head);
    g_exec_stopped.valid = 0;
    return 1;
  }

  Fiber* f = fiber_game();
  if (!fiber_is_created(f)) return 0;
  if (f == fiber_current()) running_misuse("fiber_snapshot_load");
  Coroutine* co = f->coroutine;
  if (co->state != COROUTINE_SUSPENDED || body < kExecSnapshotHeader) return 0;
  if (get32(src + 12) != kExecSnapshotMagic || get32(src + 16) != kExecSnapshotVersion ||
      get64(src + 52) != sizeof(Context))
    return 0;
  uint64_t begin = get64(src + 20), end = get64(src + 28);
  uint64_t copy_start = get64(src + 36), copy_length = get64(src + 44);
  if (copy_length != body - kExecSnapshotHeader) return 0;
  // Saved frames hold absolute addresses into their stack, so they are usable only at the same
  // bounds.
  if (begin != reinterpret_cast<uintptr_t>(f->stack_begin) || end != reinterpret_cast<uintptr_t>(f->stack_end))
    return 0;
  // Makes the copy end exactly at the stack's end, which keeps the memcpy below inside the stack.
  if (copy_start < begin || copy_start > end || end - copy_start != copy_length) return 0;

  Context ctx;
  std::memcpy(&ctx, src + kExecSnapshotContextOffset, sizeof ctx);
  // An rsp below copy_start would resume on bytes the section does not hold.
  if (ctx.rsp < copy_start || ctx.rsp > end) return 0;
  // Our own block also records its stack and control words: a mismatch or an unloadable MXCSR is refused.
  if (ctx.stack_begin != begin || ctx.stack_end != end || (ctx.mxcsr & kContextMxcsrReserved) != 0) return 0;

  // The frames on the stack now are dropped for the restored ones.
  sanitizer_stack_forget(f->stack_begin, static_cast<size_t>(f->stack_end - f->stack_begin));
  std::memcpy(reinterpret_cast<void*>(copy_start), src + kExecSnapshotStackOffset, copy_length);
  co->context = ctx;
  // The old note names a loop the replaced context waited in; game_fiber_poll_turn would act on it
  // for a fiber now stopped elsewhere.
  fiber_game_note_set(nullptr);
  co->state = COROUTINE_SUSPENDED;
  co->link = nullptr;
  // Set after the copy, as the head points at frames that live in the restored stack bytes.
  if (g_dispatch.head_set) g_dispatch.head_set(head);
  g_exec_stopped.valid = 0;
  return 1;
}

uint64_t fiber_snapshot_digest(uint64_t h) {
  h = fnv1a64_u32(h, g_sched.yield_reason);
  h = fnv1a64_u32(h, g_sched.fiber_ready);
  h = fnv1a64_u32(h, g_sched.restart_pc);
  if (!g_dispatch.frame_read) return h;
  uint64_t frame = head_now();
  // The limit is 33554432 / 16 = 2097152 frames, so a chain that loops still ends.
  for (uint64_t n = 0; frame != 0 && n < kMaxFrames; ++n) {
    uint32_t pending = 0, target = 0;
    frame = g_dispatch.frame_read(frame, &pending, &target);
    h = fnv1a64_u32(h, pending);
    h = fnv1a64_u32(h, target & 0xFFFFFF);
  }
  return h;
}
