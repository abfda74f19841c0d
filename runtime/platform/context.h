// Saved machine context of a cooperative fiber and the raw switch between two contexts (x86-64, System V).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// What a switch keeps of a suspended context: the callee-saved registers, the stack pointer (the resume
// address is the word it points to), and the SSE and x87 control words. The block is 272 bytes so that
// saved execution state carries a fixed-size record; the tail is reserved and zero.
struct alignas(16) Context {
  uint64_t rsp;           // 0
  uint64_t rbx;           // 8
  uint64_t rbp;           // 16
  uint64_t r12;           // 24: entry function of a fresh context
  uint64_t r13;           // 32: its argument
  uint64_t r14;           // 40
  uint64_t r15;           // 48
  uint32_t mxcsr;         // 56
  uint16_t x87_cw;        // 60
  uint16_t pad62;         // 62
  uint64_t stack_begin;   // 64: lowest address of the stack this context runs on
  uint64_t stack_end;     // 72: one past its highest address
  uint8_t reserved[192];  // 80
};
static_assert(sizeof(Context) == 272);
static_assert(offsetof(Context, mxcsr) == 56 && offsetof(Context, x87_cw) == 60 &&
              offsetof(Context, stack_begin) == 64 && offsetof(Context, reserved) == 80);

using ContextEntry = void (*)(void* argument);

extern "C" {
// Saves the running context into save and continues the one in load. Returns when something switches
// back to save. No system call.
void context_switch(Context* save, const Context* load);
// First code of a fresh context: calls r12 with r13 as its argument. Never called directly.
void context_start_trampoline();
}

// MXCSR bits above 15 are reserved: loading them faults.
constexpr uint32_t kContextMxcsrReserved = 0xFFFF0000u;

inline uint32_t context_read_mxcsr() {
  uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
inline uint16_t context_read_x87_cw() {
  uint16_t v;
  __asm__ volatile("fnstcw %0" : "=m"(v));
  return v;
}

// Makes a fresh context that starts entry(argument) on [stack_begin, stack_end) with the caller's control
// words. The first frame is 16-byte aligned as the ABI wants at a call. False when the stack cannot hold it.
inline bool context_prepare(Context* c, void* stack_begin, void* stack_end, ContextEntry entry, void* argument) {
  uintptr_t lo = reinterpret_cast<uintptr_t>(stack_begin);
  uintptr_t top = reinterpret_cast<uintptr_t>(stack_end) & ~uintptr_t{15};
  if (!entry || top < lo + 64) return false;
  std::memset(c, 0, sizeof *c);
  uint64_t* slot = reinterpret_cast<uint64_t*>(top);
  slot[-1] = 0;  // ends stack walks
  slot[-2] = 0;
  slot[-3] = reinterpret_cast<uint64_t>(&context_start_trampoline);
  c->rsp = top - 24;  // the switch's ret pops the trampoline and leaves rsp 16-aligned
  c->r12 = reinterpret_cast<uint64_t>(entry);
  c->r13 = reinterpret_cast<uint64_t>(argument);
  c->mxcsr = context_read_mxcsr();
  c->x87_cw = context_read_x87_cw();
  c->stack_begin = lo;
  c->stack_end = reinterpret_cast<uintptr_t>(stack_end);
  return true;
}

// The coroutine record switched by the fiber layer: its own context, the context of whoever resumed it,
// its state and stack. Resume and yield are done by the fiber layer on top of this record.
enum CoroutineState : uint32_t {
  COROUTINE_DEAD = 0,
  COROUTINE_NORMAL = 1,  // resumed another coroutine and waits for it
  COROUTINE_RUNNING = 2,
  COROUTINE_SUSPENDED = 3,
};

constexpr uint64_t kCoroutineMagic = 0x7E3CB1A9D5F04C21ull;  // in the record and at the stack's lowest word

struct Coroutine {
  Context context;  // saved context while suspended
  Context back;     // the resumer's context while running
  uint64_t magic;   // kCoroutineMagic while initialised
  uint32_t state;   // CoroutineState
  uint32_t pad;
  Coroutine* link;  // the coroutine that resumed this one (none for the plain thread)
  void* user_data;
  uint8_t* stack_begin;
  size_t stack_size;
};
