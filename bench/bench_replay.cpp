// Diagnostics cost: the feedback recorder per tick, and the cartridge's frame rate with the report, the
// history ring and a memory-write log on against all of them off (same process, same machine, one run).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/exec/game_fiber.h"
#include "core/exec/runner_tick.h"
#include "core/input_record.h"
#include "diag/cmd_history.h"
#include "diag/mem_write_log.h"
#include "diag/replay.h"
#include "host/settings.h"
#include "persist/persist.h"
#include "persist/state_sections.h"
#include "sound/audio_events.h"
#include "support/game_fixture_util.h"

namespace {

std::string g_dir;
uint32_t g_frame;
std::vector<uint8_t> g_start;  // the machine both cartridge runs start from, so they run the same frames

void cart() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  static std::vector<uint8_t> rom = read_file_bytes(TRELVANE_CART);
  game_cold_machine(rom);
  glue_init_game_fiber(rom.data(), rom.size());
  char tmpl[] = "/tmp/trelvane-bench-replay-XXXXXX";
  g_dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  g_start.resize(rb_state_size());
  g_start.resize(rb_state_save(g_start.data(), g_start.size()));
}

void restart() {
  rb_state_load(g_start.data(), g_start.size());
  g_frame = 0;
}

void tick() {
  runner_guest_tick(nullptr, nullptr, nullptr);
  g_audio_events.head = g_audio_events.tail = 0;
  ++g_frame;
}

void BM_CartAllOff(benchmark::State& state) {
  cart();
  restart();
  for (auto _ : state) tick();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Starts the report and the memory-write log from the machine the cartridge runs start from, once; the
// checkpoint the report recorded there is returned, and *fresh says whether this call started them.
const std::vector<uint8_t>& report_start(bool* fresh) {
  static std::vector<uint8_t> start;
  *fresh = start.empty();
  if (*fresh) {
    restart();
    settings_defaults();
    replay_begin(g_dir.c_str(), nullptr, 0, 0, nullptr, 0);
    const uint32_t first[] = {0xFFFFA0};  // the VBlank counter: four logged bytes a frame
    const uint32_t last[] = {0xFFFFA3};
    trace_mem_write_start(first, last, 1, 0, (g_dir + "/mem_write_log_native.log").c_str());
    start.resize(rb_state_size());
    start.resize(rb_state_checkpoint(start.data(), start.size()));
  }
  return start;
}

// Recording the report, capturing every tick into the history ring, logging writes to the frame counter.
void BM_CartReportHistoryMemLog(benchmark::State& state) {
  cart();
  // The same start as the run with everything off; later repetitions go back to it through a checkpoint the
  // report recorded, so the recorder stays on.
  bool fresh;
  const std::vector<uint8_t>& start = report_start(&fresh);
  if (!fresh) {
    rb_state_load(start.data(), start.size());
    g_frame = 0;
  }
  for (auto _ : state) {
    tick();
    cmd_history_capture(g_frame);
    trace_mem_write_frame();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The recorder alone: the "I" line, the four region hashes and the "H" line, both queued to the writer.
void BM_RecorderPerTick(benchmark::State& state) {
  cart();
  bool fresh;
  report_start(&fresh);  // the recorder is on however the benchmarks are picked
  InputRecord record{};
  record.connected = 1;
  for (auto _ : state) {
    replay_frame_input(&record);
    replay_check_hashes();
  }
}

// The four region hashes of one tick as the recorder takes them: work RAM and the sprite table changed since the
// last call, as in most frames of the cartridge (a ring of 8 machines of consecutive ticks would also do).
void BM_RegionHashes(benchmark::State& state) {
  cart();
  uint32_t out[4];
  for (auto _ : state) {
    ++g_work_ram[0];
    ++g_machine.vdp.vram[0xD800];
    benchmark::DoNotOptimize(rb_replay_hashes(out, 8388608));
  }
}

// One capture into the history ring (registers, Z80 and VDP snapshots, work RAM).
void BM_HistoryCapture(benchmark::State& state) {
  cart();
  for (auto _ : state) cmd_history_capture(g_frame++);
}

// The same 1,200 frames from the same machine, three times each: the first run with everything on also pays
// for the first touch of the 84 MB history ring, the later ones show the steady cost.
BENCHMARK(BM_CartAllOff)->Unit(benchmark::kMicrosecond)->Iterations(1200)->Repetitions(3);
BENCHMARK(BM_CartReportHistoryMemLog)->Unit(benchmark::kMicrosecond)->Iterations(1200)->Repetitions(3);
BENCHMARK(BM_RecorderPerTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryCapture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionHashes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  replay_end();
  trace_mem_write_stop();
  std::system(("rm -rf '" + g_dir + "'").c_str());
  return 0;
}
