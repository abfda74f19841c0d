// Fiber layer: switching keeps registers and control words, ping-pong, region layout, guard faults, misuse.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstring>

#include "core/exec/fiber.h"
#include "platform/platform.h"

// Loads six callee-saved registers from a pattern, switches, and stores what they hold afterwards.
extern "C" void test_switch_with_pattern(Fiber* target, const uint64_t* pattern, uint64_t* out);
// A C-linkage wrapper gives the assembly below a plain symbol to call. The target fiber is still
// in %rdi at that call, because the assembly does not touch that register.
extern "C" void test_switch_to(Fiber* target) { fiber_switch(target); }
// The six pushes save the test's own callee-saved registers before the pattern replaces them. The
// seventh keeps the out pointer, since %rdx does not survive a call, and also aligns the stack:
// %rsp is 8 off a 16-byte boundary on entry, and 8 + 56 = 64 puts it back on one. A push added or
// removed here breaks that alignment. After the switch the out pointer is popped into %rax, which
// is not one of the registers under test.
asm(R"(
        .text
        .globl test_switch_with_pattern
        .type  test_switch_with_pattern, @function
test_switch_with_pattern:
        pushq %rbx
        pushq %rbp
        pushq %r12
        pushq %r13
        pushq %r14
        pushq %r15
        pushq %rdx
        movq 0(%rsi), %rbx
        movq 8(%rsi), %rbp
        movq 16(%rsi), %r12
        movq 24(%rsi), %r13
        movq 32(%rsi), %r14
        movq 40(%rsi), %r15
        call test_switch_to
        popq %rax
        movq %rbx, 0(%rax)
        movq %rbp, 8(%rax)
        movq %r12, 16(%rax)
        movq %r13, 24(%rax)
        movq %r14, 32(%rax)
        movq %r15, 40(%rax)
        popq %r15
        popq %r14
        popq %r13
        popq %r12
        popq %rbp
        popq %rbx
        ret
        .size test_switch_with_pattern, .-test_switch_with_pattern
)");

namespace {

void set_mxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }
void set_x87_cw(uint16_t v) { __asm__ volatile("fldcw %0" : : "m"(v)); }

// The main and fiber words differ from each other and from the defaults restored in TearDown, so a
// switch that leaves the other side's word in place is seen. All of them keep the floating-point
// exceptions masked, so ordinary arithmetic does not trap.
constexpr uint32_t kMainMxcsr = 0x1F80 | 0x2000 | 0x0040;   // round down, denormals are zero
constexpr uint16_t kMainX87 = 0x0F7F;                       // round toward zero
constexpr uint32_t kFiberMxcsr = 0x1F80 | 0x4000 | 0x8000;  // round up, flush to zero
constexpr uint16_t kFiberX87 = 0x027F;                      // 53-bit precision
// All six values differ, so registers restored in the wrong order fail as surely as lost ones.
constexpr uint64_t kMainPattern[6] = {0x1111111111111111, 0x2222222222222223, 0x3333333333333335,
                                      0x4444444444444447, 0x5555555555555559, 0x666666666666666B};
constexpr uint64_t kFiberPattern[6] = {0xA1, 0xB3, 0xC5, 0xD7, 0xE9, 0xFB};

// Written by the fiber and read by the test after the switches. The two flags start true and are
// only ANDed, so one bad round stays visible to the end.
struct FiberRun {
  Fiber* self = nullptr;
  int rounds = 0;
  bool registers_ok = true;
  bool controls_ok = true;
  uint32_t mxcsr_at_start = 0;
  uint16_t x87_at_start = 0;
};
FiberRun g_run;

class FiberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sched_ = fiber_convert_thread();
    ASSERT_NE(sched_, nullptr);
    ASSERT_EQ(fiber_current(), sched_);
    g_run = FiberRun{};
  }
  // A failed ASSERT leaves the test body early, so the default control words are put back here;
  // otherwise the next test would run with the changed rounding.
  void TearDown() override {
    set_mxcsr(0x1F80);
    set_x87_cw(0x037F);
  }
  Fiber* sched_ = nullptr;
};

// The control words are read before the fiber sets its own, which captures what a new fiber starts
// with. Each round is checked only once the fiber is switched to again, so the last switch out is
// never counted.
void register_fiber(void*) {
  g_run.mxcsr_at_start = context_read_mxcsr();
  g_run.x87_at_start = context_read_x87_cw();
  for (;;) {
    set_mxcsr(kFiberMxcsr);
    set_x87_cw(kFiberX87);
    uint64_t out[6];
    test_switch_with_pattern(fiber_scheduler(), kFiberPattern, out);
    g_run.registers_ok &= std::memcmp(out, kFiberPattern, sizeof out) == 0;
    g_run.controls_ok &= context_read_mxcsr() == kFiberMxcsr && context_read_x87_cw() == kFiberX87;
    ++g_run.rounds;
  }
}

TEST_F(FiberTest, SwitchKeepsCalleeSavedRegistersAndControlWords) {
  set_mxcsr(kMainMxcsr);
  set_x87_cw(kMainX87);
  Fiber* f = fiber_create(0, 0, register_fiber);
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 50; ++i) {
    uint64_t out[6];
    test_switch_with_pattern(f, kMainPattern, out);
    ASSERT_EQ(0, std::memcmp(out, kMainPattern, sizeof out)) << "round " << i;
    ASSERT_EQ(context_read_mxcsr(), kMainMxcsr);
    ASSERT_EQ(context_read_x87_cw(), kMainX87);
  }
  // The first of the 50 switches only takes the fiber to its first switch back; each later one
  // completes the round before it, which gives 49.
  EXPECT_EQ(g_run.rounds, 49);
  EXPECT_TRUE(g_run.registers_ok);
  EXPECT_TRUE(g_run.controls_ok);
  // A fresh fiber starts with its creator's control words.
  EXPECT_EQ(g_run.mxcsr_at_start, kMainMxcsr);
  EXPECT_EQ(g_run.x87_at_start, kMainX87);
  fiber_destroy(f);
}

struct PingPong {
  Fiber* fiber;
  uint64_t count;
  uint64_t sum;
  bool current_ok;
};
PingPong g_ping[2];

// The comparison with g_ping[0].fiber works only because the body first runs at the first switch,
// after the test has stored both pointers.
void ping_fiber(void*) {
  // Which record this fiber owns is decided on its first run; the local survives every switch.
  PingPong* me = fiber_current() == g_ping[0].fiber ? &g_ping[0] : &g_ping[1];
  uint64_t local = 0;
  for (;;) {
    ++local;
    me->count = local;
    me->sum += local;
    me->current_ok &= fiber_current() == me->fiber;
    fiber_switch(fiber_scheduler());
  }
}

TEST_F(FiberTest, PingPongBetweenThreadAndTwoFibers) {
  g_ping[0] = {fiber_create(kFiberMinStack, 0, ping_fiber), 0, 0, true};
  g_ping[1] = {fiber_create(0, 1 << 20, ping_fiber), 0, 0, true};
  ASSERT_NE(g_ping[0].fiber, nullptr);
  ASSERT_NE(g_ping[1].fiber, nullptr);
  // An even count gives both fibers the same share: 50000 runs each, and the sum of 1 to 50000 is
  // 1250025000. A local counter lost in a switch would change that sum.
  constexpr uint64_t kRounds = 100000;
  for (uint64_t i = 0; i < kRounds; ++i) {
    fiber_switch(g_ping[i & 1].fiber);
    ASSERT_EQ(fiber_current(), sched_);
  }
  for (const PingPong& p : g_ping) {
    EXPECT_EQ(p.count, kRounds / 2);
    EXPECT_EQ(p.sum, (kRounds / 2) * (kRounds / 2 + 1) / 2);
    EXPECT_TRUE(p.current_ok);
  }
  // Switching to the current fiber does nothing.
  fiber_switch(sched_);
  EXPECT_EQ(fiber_current(), sched_);
  // A null target must simply return; an abort here would end the whole test process.
  fiber_switch(nullptr);
  for (PingPong& p : g_ping) fiber_destroy(p.fiber);
}

void idle_fiber(void*) {
  for (;;) fiber_switch(fiber_scheduler());
}

TEST_F(FiberTest, RegionLayoutAndSizes) {
  const size_t page = guarded_stack_page_size();
  // Rounds up to whole pages: with 4096-byte pages, 100000 becomes 25 * 4096 = 102400.
  auto round = [&](size_t n) { return (n + page - 1) / page * page; };
  const size_t area = round(kFiberCoroutineArea);
  const size_t guard = round(kFiberMinGuard > page ? kFiberMinGuard : page);
  // The stack expected is the larger of the two requested sizes, rounded up to pages, and
  // kFiberMinStack when both are 0.
  struct Case {
    size_t a, b, stack;
  } cases[] = {
      {4u << 20, 4u << 20, 4u << 20},
      {0, 0, round(kFiberMinStack)},
      {100000, 5, round(100000)},
      {5, kGameFiberStackSize, kGameFiberStackSize},
  };
  for (const Case& c : cases) {
    Fiber* f = fiber_create(c.a, c.b, idle_fiber);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->magic, kFiberMagic);
    EXPECT_EQ(f->converted, 0u);
    EXPECT_EQ(f->page_size, page);
    EXPECT_EQ(f->coroutine_area_size, area);
    EXPECT_EQ(f->guard_size, guard);
    EXPECT_EQ(f->region_size, area + guard + c.stack);
    // From low to high the region holds the coroutine area, the guard and the stack. The stack
    // grows down, so an overflow meets the guard before it can reach the coroutine's own data.
    EXPECT_EQ(f->stack_begin, f->region + area + guard);
    EXPECT_EQ(f->stack_end, f->region + f->region_size);
    EXPECT_EQ(static_cast<void*>(f->coroutine), static_cast<void*>(f->region));
    // The first and last guard bytes must find the same entry, while the bytes just outside on
    // either side find none.
    EXPECT_EQ(guarded_stack_lookup(f->stack_begin - 1), guarded_stack_lookup(f->region + area));
    EXPECT_NE(guarded_stack_lookup(f->stack_begin - 1), nullptr);
    EXPECT_EQ(guarded_stack_lookup(f->stack_begin), nullptr);
    EXPECT_EQ(guarded_stack_lookup(f->region + area - 1), nullptr);
    fiber_switch(f);  // the stack is usable end to end
    // Taken before the destroy, since the record cannot be read afterwards. The lookup then only
    // compares the address.
    const uint8_t* guard_lo = f->region + area;
    fiber_destroy(f);
    EXPECT_EQ(guarded_stack_lookup(guard_lo), nullptr);
  }
  EXPECT_EQ(fiber_create(1, 1, nullptr), nullptr);
  // Rounding SIZE_MAX up to a page would wrap to 0, so such a size has to be refused.
  EXPECT_EQ(fiber_create(SIZE_MAX, 0, idle_fiber), nullptr);
}

struct ResetProbe {
  int starts = 0;
  int steps = 0;
};
ResetProbe g_reset;

void counting_fiber(void*) {
  ++g_reset.starts;
  for (;;) {
    ++g_reset.steps;
    fiber_switch(fiber_scheduler());
  }
}

// Starts tell a restart from a resume: two switches after the first reset give one start and two
// steps, and the next reset adds one start and one step.
TEST_F(FiberTest, ResetRestartsFromTheEntry) {
  g_reset = {};
  Fiber* f = fiber_create(0, 0, idle_fiber);
  ASSERT_NE(f, nullptr);
  fiber_switch(f);
  ASSERT_EQ(fiber_reset(f, counting_fiber), 0);
  fiber_switch(f);
  fiber_switch(f);
  EXPECT_EQ(g_reset.starts, 1);
  EXPECT_EQ(g_reset.steps, 2);
  ASSERT_EQ(fiber_reset(f, nullptr), 0);  // keeps the entry
  fiber_switch(f);
  EXPECT_EQ(g_reset.starts, 2);
  EXPECT_EQ(g_reset.steps, 3);
  // A zeroed record lacks kFiberMagic, and the thread's own record was converted, not created;
  // neither can be reset.
  Fiber fake{};
  EXPECT_EQ(fiber_reset(&fake, counting_fiber), -1);
  EXPECT_EQ(fiber_reset(sched_, counting_fiber), -1);
  fiber_destroy(f);
}

// --- faults and misuse ------------------------------------------------------------------------------------

[[gnu::noinline]] int recurse(int n) {
  // The volatile array makes each level use at least 1 KiB, and the addition after the recursive
  // call keeps it from becoming a loop that uses no stack.
  volatile char frame[1024];
  frame[0] = static_cast<char>(n);
  if (n > 1000000000) return 0;
  return recurse(n + 1) + frame[0];
}

void overflowing_fiber(void*) {
  recurse(0);
  for (;;) fiber_switch(fiber_scheduler());
}

TEST_F(FiberTest, OverflowIntoTheGuardIsReported) {
  // EXPECT_EXIT runs its block in a child process, so the fault does not end the test run. Exit
  // code 2 instead of a signal shows that the handler reported the fault and ended the process
  // itself.
  EXPECT_EXIT(
      {
        Fiber* f = fiber_create(0, 0, overflowing_fiber);
        fiber_set_name(f, "tiny");
        fiber_switch(f);
      },
      ::testing::ExitedWithCode(2), "\\[fiber\\] FATAL: stack overflow in fiber tiny");
  // A write just below the stack from outside the fiber names it too.
  EXPECT_EXIT(
      {
        Fiber* f = fiber_create(0, 0, idle_fiber);
        fiber_set_name(f, "game");
        *reinterpret_cast<volatile uint8_t*>(f->stack_begin - 1) = 1;
      },
      ::testing::ExitedWithCode(2), "\\[fiber\\] FATAL: stack overflow in fiber game");
}

// Address 16 lies in no fiber's guard, so the handler must pass the fault on to whatever was
// installed before it.
TEST_F(FiberTest, OtherFaultsKeepTheirPreviousAction) {
  Fiber* f = fiber_create(0, 0, idle_fiber);  // handler installed
  ASSERT_NE(f, nullptr);
#ifdef TRELVANE_ASAN
  // The sanitizer's own handler was there first: it reports the fault and exits.
  const auto died = ::testing::ExitedWithCode(1);
  const char* report = "AddressSanitizer: SEGV on unknown address 0x000000000010";
#else
  const auto died = ::testing::KilledBySignal(SIGSEGV);  // the default action: no report of ours
  const char* report = "^$";
#endif
  EXPECT_EXIT(
      {
        static volatile uintptr_t bad_address = 16;  // not a constant the compiler can judge
        *reinterpret_cast<volatile uint64_t*>(bad_address) = 1;
      },
      died, report);
  fiber_destroy(f);
}

Fiber* g_other;
void misuse_switch_created(void*) { fiber_switch(g_other); }
void misuse_destroy_self(void*) { fiber_destroy(fiber_current()); }
void misuse_reset_self(void*) { fiber_reset(fiber_current(), idle_fiber); }
void misuse_return(void*) {}
// These bytes belong to the writable stack, not the guard, so the write itself does not fault; the
// damage is reported at the switch that follows.
void misuse_clobber_guard_word(void*) {
  std::memset(fiber_current()->stack_begin, 0, 8);
  fiber_switch(fiber_scheduler());
}
void misuse_invalid_target(void*) {
  static Fiber dead{};
  fiber_switch(&dead);
}

TEST_F(FiberTest, MisuseIsFatal) {
  struct Case {
    const char* what;
    FiberEntry body;
    const char* message;
  } cases[] = {
      {"created to created", misuse_switch_created,
       "\\[fiber\\] FATAL: unsupported switch \\(only thread <-> created fiber\\)"},
      {"destroy running", misuse_destroy_self, "\\[fiber\\] FATAL: fiber_destroy on the currently running fiber"},
      {"reset running", misuse_reset_self, "\\[fiber\\] FATAL: fiber_reset on the currently running fiber"},
      {"entry returns", misuse_return,
       "\\[fiber\\] FATAL: fiber entry returned \\(it is contracted to loop forever\\)"},
      {"guard word", misuse_clobber_guard_word,
       "\\[fiber\\] minicoro: coroutine stack overflow, try increasing the stack size\n"
       "\\[fiber\\] FATAL: coroutine stack overflow, try increasing the stack size"},
      {"invalid target", misuse_invalid_target,
       "\\[fiber\\] FATAL: fiber_switch with an unconverted thread or invalid target"},
  };
  // Must exist before the loop, because misuse_switch_created runs in a child that inherits this
  // pointer.
  g_other = fiber_create(0, 0, idle_fiber);
  ASSERT_NE(g_other, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fiber* f = fiber_create(0, 0, c.body);
    ASSERT_NE(f, nullptr);
    // Only the child enters the misusing body. In the parent f never runs, so it can be destroyed
    // normally.
    EXPECT_EXIT(fiber_switch(f), ::testing::KilledBySignal(SIGABRT), c.message);
    fiber_destroy(f);
  }
  // From the thread: a converted record is not a switch target of another converted record.
  Fiber second_thread{};
  // With the magic set the record passes as a valid target, so the switch is refused for its
  // pairing and not as an invalid target.
  second_thread.magic = kFiberMagic;
  second_thread.converted = 1;
  EXPECT_EXIT(fiber_switch(&second_thread), ::testing::KilledBySignal(SIGABRT),
              "unsupported switch \\(only thread <-> created fiber\\)");
  fiber_destroy(g_other);
}

// Earlier tests may have converted this thread, and a plainly forked child would inherit that. The
// threadsafe style runs the binary again for this test alone, so the child creates its own fiber.
TEST(FiberUnconverted, SwitchWithoutConversionIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child is a fresh process that never converted
  Fiber* f = fiber_create(0, 0, idle_fiber);
  ASSERT_NE(f, nullptr);
  EXPECT_EXIT(fiber_switch(f), ::testing::KilledBySignal(SIGABRT),
              "\\[fiber\\] FATAL: fiber_switch with an unconverted thread or invalid target");
  fiber_destroy(f);
}

// Only bit 0 of the features counts, so 3 is on and 2 is off. A failed call means off even when
// the features value has that bit set.
TEST(ShadowStack, StatusDecoding) {
  struct Case {
    long rc;
    int err;
    uint64_t features;
    bool on;
  } cases[] = {
      {0, 0, 1, true},
      {0, 0, 3, true},
      {0, 0, 0, false},
      {0, 0, 2, false},
      {-1, 38, 1, false} /* ENOSYS */,
      {-1, 22, 1, false} /* EINVAL */,
  };
  for (const Case& c : cases) EXPECT_EQ(shadow_stack_decode(c.rc, c.err, c.features), c.on) << c.rc << "/" << c.err;
  // This process runs fibers, so it must not be running with one.
  EXPECT_FALSE(shadow_stack_user_mode_enabled());
}

}  // namespace
