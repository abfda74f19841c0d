// Guarded stack regions (mmap/mprotect) and the SIGSEGV report for a fault inside a watched guard.
#include "platform/guarded_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// Maps stack memory, makes parts of it inaccessible, and names the watched range that a
// segmentation fault hits. Watching fills a slot in a fixed table; the signal handler searches
// that table for the fault address and passes the name to the installed callback. Protecting a
// range and watching it are separate calls, and a fault is reported only for a watched range.
constexpr int kWatchSlots = 16;
constexpr size_t kNameSize = 32;
constexpr size_t kAltStackSize = 256 * 1024;  // the report and the exit flushes run on it

struct GuardWatch {
  std::atomic<uintptr_t> lo;
  std::atomic<uintptr_t> hi;  // 0 = free slot
  char name[kNameSize];
};

GuardWatch g_watch[kWatchSlots];
std::atomic<GuardHitHandler> g_on_hit{nullptr};
struct sigaction g_previous;
bool g_installed;
thread_local bool t_altstack_set;

void copy_name(char* dst, const char* src) {
  size_t i = 0;
  // Names longer than 31 characters are cut to leave room for the terminator; a null name becomes
  // empty.
  if (src)
    for (; i + 1 < kNameSize && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

const char* lookup(uintptr_t a) {
  for (GuardWatch& w : g_watch) {
    // The acquire pairs with the release store in guarded_stack_watch, so a nonzero end implies
    // that the start and name written before it are visible. The end is exclusive: a range at
    // 0x10000 of size 0x1000 matches 0x10FFF but not 0x11000.
    uintptr_t hi = w.hi.load(std::memory_order_acquire);
    if (hi != 0 && a >= w.lo.load(std::memory_order_relaxed) && a < hi) return w.name;
  }
  return nullptr;
}

void on_segv(int sig, siginfo_t* info, void* uc) {
  const char* name = info ? lookup(reinterpret_cast<uintptr_t>(info->si_addr)) : nullptr;
  GuardHitHandler hit = g_on_hit.load();
  if (name && hit) hit(name);
  // Not ours (or no report wanted): the previous action takes the fault when the instruction runs again.
  sigaction(SIGSEGV, &g_previous, nullptr);
  (void)sig;
  (void)uc;
}

// A fault in a guard means the normal stack has run out, so the handler needs another one.
// Alternate stacks belong to a single thread; one already set is kept if it has at least 256 KiB.
bool altstack_for_this_thread() {
  if (t_altstack_set) return true;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize) {
    t_altstack_set = true;
    return true;
  }
  void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return false;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, kAltStackSize);
    return false;
  }
  t_altstack_set = true;  // kept for the thread's life
  return true;
}

}  // namespace

size_t guarded_stack_page_size() {
  long p = sysconf(_SC_PAGESIZE);
  return p > 0 ? static_cast<size_t>(p) : 4096;
}

void* guarded_stack_map(size_t size) {
  if (size == 0) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool guarded_stack_protect(void* lo, size_t size) { return mprotect(lo, size, PROT_NONE) == 0; }

void guarded_stack_unmap(void* base, size_t size) {
  if (base) munmap(base, size);
}

bool guarded_stack_fault_handler_install(GuardHitHandler on_hit) {
  g_on_hit.store(on_hit);
  bool stack_ok = altstack_for_this_thread();
  // The signal action is process-wide and registered once; later calls still replace the callback
  // and give the calling thread its alternate stack.
  if (g_installed) return stack_ok;
  struct sigaction sa {};
  sa.sa_sigaction = on_segv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGSEGV, &sa, &g_previous) != 0) return false;
  g_installed = true;
  return stack_ok;
}

int guarded_stack_watch(const void* lo, size_t size, const char* name) {
  for (int i = 0; i < kWatchSlots; ++i) {
    GuardWatch& w = g_watch[i];
    if (w.hi.load(std::memory_order_relaxed) != 0) continue;
    copy_name(w.name, name);
    w.lo.store(reinterpret_cast<uintptr_t>(lo), std::memory_order_relaxed);
    // Stored last, because a nonzero end is what makes the slot visible to lookup.
    w.hi.store(reinterpret_cast<uintptr_t>(lo) + size, std::memory_order_release);
    return i;
  }
  return -1;
}

void guarded_stack_rename(int slot, const char* name) {
  if (slot >= 0 && slot < kWatchSlots) copy_name(g_watch[slot].name, name);
}

void guarded_stack_unwatch(int slot) {
  // Clearing the end alone frees the slot; the old start and name stay until it is reused.
  if (slot >= 0 && slot < kWatchSlots) g_watch[slot].hi.store(0, std::memory_order_release);
}

const char* guarded_stack_lookup(const void* address) { return lookup(reinterpret_cast<uintptr_t>(address)); }
