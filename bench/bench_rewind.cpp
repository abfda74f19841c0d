// Rewind and save-state costs against the cartridge's own frame time, all measured in this one run: the rewind
// capture per presented frame (time and snapshot bytes at the default interval), a rewind restore, and a
// save-state save (synced, and on tmpfs where syncing costs nothing) and load. Figures are printed, never compared.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bus/machine_state.h"
#include "core/bus/memory_map.h"
#include "core/exec/game_fiber.h"
#include "core/exec/runner_tick.h"
#include "persist/rewind.h"
#include "persist/state_file.h"
#include "support/game_fixture_util.h"
#include "video/frame_output.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mean microseconds per call of fn over at least min_calls calls and 0.3 seconds.
template <typename Fn>
double mean_us(int min_calls, Fn fn) {
  const auto start = Clock::now();
  int calls = 0;
  double elapsed = 0;
  do {
    fn();
    ++calls;
    elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  } while (calls < min_calls || elapsed < 300000.0);
  return elapsed / calls;
}

void frame() {
  static const TickHooks hooks{runner_pre_tick_hook, vdp_output_forward, &g_frame_sink, nullptr, nullptr,
                               &g_present_hd_hooks};
  runner_guest_tick(nullptr, nullptr, &hooks);
  present_update_visible_size(g_machine.vdp);
}

void present() { rewind_capture(g_frame.pixels, g_frame.width, g_frame.stride, g_frame.height); }

}  // namespace

int main() {
  const std::vector<uint8_t> rom = read_file_bytes(TRELVANE_CART);
  if (rom.empty()) {
    std::fprintf(stderr, "bench_rewind: cannot read %s\n", TRELVANE_CART);
    return 1;
  }
  game_cold_machine(rom);
  glue_init_game_fiber(rom.data(), rom.size());
  for (int i = 0; i < 120; ++i) frame();

  const double frame_us = mean_us(600, frame);
  const RewindConfig config = rewind_config_from(1, 60, 6, nullptr, nullptr, nullptr);
  rewind_setup(config);
  for (int i = 0; i < config.depth * config.interval; ++i) present();  // the ring full: buffers recycle
  const double capture_us = mean_us(6000, present);
  const double preview_us = [&] {
    RewindStore* store = g_rewind.store;
    g_rewind.store = nullptr;  // preview only
    const double us = mean_us(6000, present);
    g_rewind.store = store;
    return us;
  }();
  const double snapshot_us = mean_us(600, [] {
    g_rewind.capture_counter = g_rewind.interval - 1;
    present();
  });
  const uint64_t snapshot_bytes = rewind_entry(0) ? rewind_entry(0)->blob_bytes : 0;
  const double restore_us = mean_us(600, [] { rewind_restore_entry(0); });

  char dir_template[] = "/tmp/bench-rewind-XXXXXX";
  const std::string dir = std::string(mkdtemp(dir_template)) + "/";
  state_set_directory(dir.c_str());
  // Every save and load reports itself: keep the figures readable.
  const int saved_stderr = dup(2);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 2);
  const double save_us = mean_us(200, [] { state_file_write("bench.bin"); });
  // The same blocks written to a device: no temporary, no sync, no rename.
  const double serialise_us = mean_us(200, [] { state_file_write("/dev/null"); });
  const double load_us = mean_us(200, [] { state_file_read("bench.bin"); });
  // The whole save (temporary, checksum, renames) where a sync costs nothing: the save before its fsyncs.
  double unsynced_us = 0;
  char shm_template[] = "/dev/shm/bench-rewind-XXXXXX";
  if (const char* shm = mkdtemp(shm_template)) {
    const std::string shm_dir = std::string(shm) + "/";
    state_set_directory(shm_dir.c_str());
    unsynced_us = mean_us(200, [] { state_file_write("bench.bin"); });
    std::system(("rm -rf '" + shm_dir + "'").c_str());
  }
  dup2(saved_stderr, 2);
  close(null_fd);
  close(saved_stderr);
  std::system(("rm -rf '" + dir + "'").c_str());

  const auto line = [&](const char* what, double us, const char* target) {
    std::printf("%-34s %10.2f us  %6.2f%% of a frame  %s\n", what, us, 100.0 * us / frame_us, target);
  };
  std::printf("cartridge frame (guest tick)       %10.2f us  (%.0f fps)\n", frame_us, 1e6 / frame_us);
  line("rewind capture per frame", capture_us, "target < 20 us");
  line("  of which the 128x90 preview", preview_us, "");
  line("  one snapshot (every 6th frame)", snapshot_us, "");
  std::printf("rewind snapshot size               %10llu bytes (%.0f bytes per frame; ring of %d about %.1f MiB)\n",
              static_cast<unsigned long long>(snapshot_bytes), snapshot_bytes / 6.0, config.depth,
              config.depth * snapshot_bytes / 1048576.0);
  line("rewind restore", restore_us, "");
  line("save-state save (synced file)", save_us, "target < 1 ms");
  line("  of which writing the blocks", serialise_us, "");
  if (unsynced_us > 0) line("save-state save before fsync (tmpfs)", unsynced_us, "target < 1 ms");
  line("save-state load", load_us, "target < 0.05 ms");
  rewind_shutdown();
  glue_destroy_game_fiber();
  return 0;
}
