// Execution snapshot of the game fiber: sizes, round trip into the same suspended fiber, refusals that leave
// the fiber untouched, the frame head and the digest.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/exec/fiber.h"
#include "core/exec/fiber_snapshot.h"
#include "core/m68k/cpu_state.h"
#include "platform/platform.h"

namespace {

// The game loop keeps its position in a stack array, so only restored stack bytes bring it back.
int g_seen = -1;
void game_loop(void*) {
  // volatile makes the reads and writes of the counter go through stack memory, so its value
  // across a switch depends on the stack bytes and not on a saved register.
  volatile int position[4] = {0, 0, 0, 0};
  for (;;) {
    // The count is published before it is raised, and the switch follows both: after n resumes
    // g_seen is n - 1 while position[2] is already n. Three resumes leave 2 in g_seen and 3 on the
    // stack, so the next resume shows 3.
    g_seen = position[2];
    position[2] = position[2] + 1;
    fiber_switch(fiber_scheduler());
  }
}

struct FakeFrame {
  uint32_t pending;
  uint32_t target;
  FakeFrame* previous;
};
uint64_t g_head;
// In order, the callbacks read the chain head, replace it, and unpack one frame. The third returns
// the address of the previous frame, and 0 ends the walk.
const FiberSnapshotDispatch kFakeDispatch = {
    [] { return g_head; },
    [](uint64_t h) { g_head = h; },
    [](uint64_t frame, uint32_t* pending, uint32_t* target) -> uint64_t {
      auto* f = reinterpret_cast<FakeFrame*>(frame);
      *pending = f->pending;
      *target = f->target;
      return reinterpret_cast<uintptr_t>(f->previous);
    },
};

// Copied with memcpy because 8-byte fields sit at offsets such as 20 and 28, which are not
// multiples of 8. The value is taken in host byte order.
uint64_t get64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The call with a null buffer returns the size needed, and the second call must fill exactly that.
// The fiber has to stay suspended in between, since the size depends on its stack pointer.
std::vector<uint8_t> save_exec() {
  size_t n = fiber_snapshot_save(nullptr, 0);
  std::vector<uint8_t> b(n);
  EXPECT_EQ(fiber_snapshot_save(b.data(), b.size()), n);
  return b;
}

class ExecSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fiber_convert_thread(), nullptr);
    fiber_snapshot_set_dispatch(&kFakeDispatch);
    // A head left by an earlier test would point at a frame on a stack that is gone, and a digest
    // would follow it.
    g_head = 0;
    g_seen = -1;
    game_ = fiber_create(kGameFiberStackSize, 0, game_loop);
    ASSERT_NE(game_, nullptr);
    fiber_set_game(game_);
  }
  void TearDown() override {
    fiber_destroy(game_);
    // Destroying the registered game fiber must clear the registration as well. Tests that
    // register something else put game_ back before they end, so this check applies to it.
    EXPECT_EQ(fiber_game(), nullptr);
    fiber_snapshot_set_dispatch(nullptr);
  }
  void resume(int times) {
    for (int i = 0; i < times; ++i) fiber_switch(game_);
  }
  Fiber* game_ = nullptr;
};

TEST_F(ExecSnapshot, WithoutGameFiberOnlyTheHead) {
  fiber_set_game(nullptr);
  FakeFrame frame{0, 0, nullptr};
  g_head = reinterpret_cast<uintptr_t>(&frame);
  // The 12 bytes are the 8-byte head at offset 0 and the 4-byte body length at offset 8. A frame
  // is linked here and the size is still 12: frames are kept by address, not by content.
  ASSERT_EQ(fiber_snapshot_save(nullptr, 0), 12u);
  std::vector<uint8_t> b = save_exec();
  EXPECT_EQ(get64(b, 0), g_head);
  EXPECT_EQ(get32(b, 8), 0u);
  // Cleared so that the load itself has to bring the address back.
  g_head = 0;
  EXPECT_EQ(fiber_snapshot_load(b.data(), b.size()), 1);
  EXPECT_EQ(g_head, reinterpret_cast<uintptr_t>(&frame));
  // A section that carries a stack has nothing to go into.
  fiber_set_game(game_);
  std::vector<uint8_t> full = save_exec();
  fiber_set_game(nullptr);
  EXPECT_EQ(fiber_snapshot_load(full.data(), full.size()), 0);
  fiber_set_game(game_);
}

TEST_F(ExecSnapshot, NeverResumedFiberCarriesItsInitialFrame) {
  std::vector<uint8_t> b = save_exec();
  const uint64_t end = reinterpret_cast<uintptr_t>(game_->stack_end);
  const uint64_t sp = game_->coroutine->context.rsp;
  // After the 12-byte prefix and the 320-byte header comes the stack from 256 bytes below the
  // stack pointer up to the stack's end. With sp 1000 bytes below the end the copy is 1256 bytes
  // and the section 1588.
  ASSERT_EQ(b.size(), 12 + 320 + (end - (sp - 256)));
  EXPECT_EQ(get32(b, 8), b.size() - 12);
  EXPECT_EQ(get32(b, 12), 0x46534E50u);
  EXPECT_EQ(get32(b, 16), 1u);
  EXPECT_EQ(get64(b, 20), reinterpret_cast<uintptr_t>(game_->stack_begin));
  EXPECT_EQ(get64(b, 28), end);
  EXPECT_EQ(get64(b, 36), sp - 256);
  EXPECT_EQ(get64(b, 44), end - (sp - 256));
  // The header's fixed fields take bytes 12 to 59, which is 48 bytes. The context block of 272
  // bytes follows at 60, and 48 + 272 gives the 320 above.
  EXPECT_EQ(get64(b, 52), 272u);
  EXPECT_EQ(get64(b, 60), sp);  // the context's stack pointer comes first in the block
  // Too small a buffer: nothing written.
  std::vector<uint8_t> small(b.size() - 1, 0xEE);
  EXPECT_EQ(fiber_snapshot_save(small.data(), small.size()), 0u);
  // The buffer is one byte short, the closest size that must be refused, and the 0xEE fill would
  // reveal a partial write.
  EXPECT_EQ(small, std::vector<uint8_t>(b.size() - 1, 0xEE));
  // Loaded back before the first resume, the fiber still starts fresh.
  EXPECT_EQ(fiber_snapshot_load(b.data(), b.size()), 1);
  resume(1);
  EXPECT_EQ(g_seen, 0);
}

TEST_F(ExecSnapshot, RoundTripRewindsTheSuspendedFiber) {
  FakeFrame outer{0, 0x000214, nullptr};
  // The section holds just the address of the head, so both frames must stay alive and unchanged
  // until the digest after the load has walked them.
  FakeFrame inner{1, 0x0012AB, &outer};
  resume(3);
  ASSERT_EQ(g_seen, 2);
  g_head = reinterpret_cast<uintptr_t>(&inner);
  std::vector<uint8_t> saved = save_exec();
  const uint64_t digest = fiber_snapshot_digest(0xCBF29CE484222325ull);

  // The saved stack holds 3 in position[2]. These resumes move it to 5 and g_seen to 4, so after
  // the load the next resume must show 3 again and not 5.
  resume(2);
  ASSERT_EQ(g_seen, 4);
  g_head = 0;
  ASSERT_EQ(fiber_snapshot_load(saved.data(), saved.size()), 1);
  EXPECT_EQ(g_head, reinterpret_cast<uintptr_t>(&inner));
  EXPECT_EQ(fiber_snapshot_digest(0xCBF29CE484222325ull), digest);
  EXPECT_EQ(save_exec(), saved);  // save, load, save again: same bytes
  resume(1);
  EXPECT_EQ(g_seen, 3);
  resume(1);
  EXPECT_EQ(g_seen, 4);
  EXPECT_EQ(fiber_current(), fiber_scheduler());
}

TEST_F(ExecSnapshot, RefusedSectionsChangeNothing) {
  resume(2);
  std::vector<uint8_t> good = save_exec();
  const uint64_t begin = get64(good, 20), end = get64(good, 28), start = get64(good, 36);

  // A section from another fiber: right form, wrong stack.
  Fiber* other = fiber_create(kGameFiberStackSize, 0, game_loop);
  ASSERT_NE(other, nullptr);
  // The other fiber has its own stack range, so its section is well formed but its addresses do
  // not match game_. game_ is registered again before the other fiber is destroyed, so the loads
  // below are aimed at game_.
  fiber_set_game(other);
  std::vector<uint8_t> foreign = save_exec();
  fiber_set_game(game_);
  fiber_destroy(other);

  struct Case {
    const char* what;
    void (*mutate)(std::vector<uint8_t>&, uint64_t begin, uint64_t end, uint64_t start);
  } cases[] = {
      {"truncated", [](auto& b, auto, auto, auto) { b.pop_back(); }},
      {"extra byte", [](auto& b, auto, auto, auto) { b.push_back(0); }},
      {"shorter than the prefix", [](auto& b, auto, auto, auto) { b.resize(11); }},
      {"length field", [](auto& b, auto, auto, auto) { put32(b, 8, get32(b, 8) - 1); }},
      {"body below the header",
       [](auto& b, auto, auto, auto) {
         // Size and length field are changed together, 112 bytes with a length of 100, so they
         // agree. What is left to refuse is a body smaller than the 320-byte header.
         b.resize(12 + 100);
         put32(b, 8, 100);
       }},
      {"magic", [](auto& b, auto, auto, auto) { put32(b, 12, 0x46534E51); }},
      {"version", [](auto& b, auto, auto, auto) { put32(b, 16, 2); }},
      {"context size", [](auto& b, auto, auto, auto) { put64(b, 52, 271); }},
      {"stack begin", [](auto& b, auto begin, auto, auto) { put64(b, 20, begin + 16); }},
      {"stack end", [](auto& b, auto, auto end, auto) { put64(b, 28, end - 16); }},
      {"copy start below the stack", [](auto& b, auto begin, auto, auto) { put64(b, 36, begin - 16); }},
      {"copy start and length disagree", [](auto& b, auto, auto, auto start) { put64(b, 36, start + 8); }},
      {"copy length", [](auto& b, auto, auto, auto) { put64(b, 44, get64(b, 44) - 1); }},
      {"sp above the stack", [](auto& b, auto, auto end, auto) { put64(b, 60, end + 8); }},
      {"sp below the copy", [](auto& b, auto, auto, auto start) { put64(b, 60, start - 8); }},
      {"reserved MXCSR bits", [](auto& b, auto, auto, auto) { put32(b, 60 + 56, 0x00011F80); }},
      {"context stack bounds", [](auto& b, auto begin, auto, auto) { put64(b, 60 + 64, begin + 4096); }},
  };

  // Context and stack are recorded after the foreign fiber is gone and before the first refused
  // load, so a difference later can come only from the loads.
  const Context live_context = game_->coroutine->context;
  // The suspended stack holds redzones and dead frames: read it raw.
  const auto stack_now = [&] {
    std::vector<uint8_t> bytes(end - start);
    sanitizer_raw_copy(bytes.data(), reinterpret_cast<const void*>(start), bytes.size());
    return bytes;
  };
  const std::vector<uint8_t> live_stack = stack_now();
  // The good and foreign sections were saved with a head of 0, so a refused load that still wrote
  // the head would replace this marker.
  g_head = 0x1234;
  for (const Case& c : cases) {
    // A fresh copy per case keeps one mutation from hiding the next.
    std::vector<uint8_t> b = good;
    c.mutate(b, begin, end, start);
    EXPECT_EQ(fiber_snapshot_load(b.data(), b.size()), 0) << c.what;
  }
  EXPECT_EQ(fiber_snapshot_load(foreign.data(), foreign.size()), 0) << "foreign stack";
  EXPECT_EQ(fiber_snapshot_load(nullptr, good.size()), 0);
  EXPECT_EQ(g_head, 0x1234u);
  EXPECT_EQ(0, std::memcmp(&live_context, &game_->coroutine->context, sizeof(Context)));
  EXPECT_TRUE(live_stack == stack_now());
  // Shows that the refusals came from the mutations. Two resumes had left 2 in position[2], which
  // the next resume reports.
  EXPECT_EQ(fiber_snapshot_load(good.data(), good.size()), 1);  // the unmutated section is fine
  resume(1);
  EXPECT_EQ(g_seen, 2);  // continues where it was
}

TEST_F(ExecSnapshot, DigestCoversSchedFieldsAndTheFrameChain) {
  // g_sched is shared with the other tests, so it is put back at the end.
  const SchedState keep = g_sched;
  g_sched.yield_reason = 2;
  g_sched.fiber_ready = 1;
  g_sched.restart_pc = 0x123456;
  FakeFrame outer{0, 0x000200, nullptr};
  FakeFrame inner{1, 0xAB123456, &outer};
  g_head = reinterpret_cast<uintptr_t>(&inner);
  // The digest takes each field as four little-endian bytes: three scheduler fields, then pending
  // and target for each frame from the head outwards. The target is cut to 24 bits first, so
  // 0xAB123456 enters as 56 34 12 00.
  const uint8_t bytes[] = {2,    0,    0,    0, 1,    0,    0,    0,
                           0x56, 0x34, 0x12, 0,                        // yield_reason, fiber_ready, restart_pc
                           1,    0,    0,    0, 0x56, 0x34, 0x12, 0,   // inner: pending, target & $FFFFFF
                           0,    0,    0,    0, 0x00, 0x02, 0x00, 0};  // outer
  uint64_t expect = 0xCBF29CE484222325ull;
  // Each byte is XORed in before the multiplication; the reverse order would give another value.
  for (uint8_t v : bytes) expect = (expect ^ v) * 0x100000001B3ull;
  EXPECT_EQ(fiber_snapshot_digest(0xCBF29CE484222325ull), expect);
  // This differs from the old target within the low 24 bits. A change in the top byte alone would
  // be masked away and leave the digest equal.
  inner.target = 0x00123457;
  EXPECT_NE(fiber_snapshot_digest(0xCBF29CE484222325ull), expect);
  g_sched = keep;
}

void save_on_game(void*) { fiber_snapshot_save(nullptr, 0); }
void load_on_game(void*) {
  // The length field is 320, stored as 0x40 and 0x01, and agrees with the buffer size, while the
  // magic stays zero. The test expects the abort for the running fiber, not a plain refusal of the
  // contents.
  uint8_t b[12 + 320] = {};
  b[8] = 320 & 0xFF;
  b[9] = 320 >> 8;
  fiber_snapshot_load(b, sizeof b);
}

TEST_F(ExecSnapshot, SnapshotOnTheRunningGameFiberIsFatal) {
  struct Case {
    FiberEntry body;
    const char* message;
  } cases[] = {
      {save_on_game, "\\[fiber\\] FATAL: fiber_snapshot_bound on the currently running fiber"},
      {load_on_game, "\\[fiber\\] FATAL: fiber_snapshot_load on the currently running fiber"},
  };
  for (const Case& c : cases) {
    Fiber* f = fiber_create(0, 0, c.body);
    ASSERT_NE(f, nullptr);
    fiber_set_game(f);
    // EXPECT_EXIT runs the switch in a child process. In the parent the fiber is never entered, so
    // it can be destroyed right after.
    EXPECT_EXIT(fiber_switch(f), ::testing::KilledBySignal(SIGABRT), c.message);
    fiber_destroy(f);
  }
  fiber_set_game(game_);
}

}  // namespace
