// Fiber round trip: the scheduler resumes a fiber that yields straight back (main -> fiber -> main).
#include <benchmark/benchmark.h>

#include "core/exec/fiber.h"
#include "core/exec/fiber_snapshot.h"

namespace {

void bounce(void*) {
  // Must not fall out of the loop: each resume returns from this switch and goes round to yield
  // again, so one fiber_switch(f) in a benchmark costs two switches.
  for (;;) fiber_switch(fiber_scheduler());
}

void BM_FiberRoundTrip(benchmark::State& state) {
  fiber_convert_thread();
  Fiber* f = fiber_create(kFiberMinStack, 0, bounce);
  if (!f) {
    state.SkipWithError("fiber_create failed");
    return;
  }
  for (auto _ : state) fiber_switch(f);
  state.SetItemsProcessed(state.iterations());
  fiber_destroy(f);
}
BENCHMARK(BM_FiberRoundTrip);

void BM_ExecSnapshotSave(benchmark::State& state) {
  fiber_convert_thread();
  Fiber* f = fiber_create(kGameFiberStackSize, 0, bounce);
  if (!f) {
    state.SkipWithError("fiber_create failed");
    return;
  }
  // Run once first, so that the fiber has started and is parked inside bounce when it is saved.
  fiber_switch(f);
  fiber_set_game(f);
  static uint8_t buffer[1 << 16];
  for (auto _ : state) benchmark::DoNotOptimize(fiber_snapshot_save(buffer, sizeof buffer));
  // Unregister the fiber before destroying it, so the game fiber never refers to a freed one.
  fiber_set_game(nullptr);
  fiber_destroy(f);
}
BENCHMARK(BM_ExecSnapshotSave);

}  // namespace

BENCHMARK_MAIN();
