// Rewind and save-state costs against the cartridge's own frame time, all measured in this one run: the rewind
// capture per presented frame (time and snapshot bytes at the default interval), a rewind restore, and a
// save-state save (synced, and on tmpfs where syncing costs nothing) and load. Figures are printed, never compared.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Standard error while saves and loads run (each reports itself), and the folders the bench made.
int g_saved_stderr = -1;
std::vector<std::string> g_dirs;

void remove_dirs() {
  for (const std::string& d : g_dirs) std::system(("rm -rf '" + d + "'").c_str());
  g_dirs.clear();
}

void quiet(bool on) {
  if (on) {
    std::fflush(stderr);
    g_saved_stderr = dup(2);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    close(null_fd);
  } else if (g_saved_stderr >= 0) {
    std::fflush(stderr);
    dup2(g_saved_stderr, 2);
    close(g_saved_stderr);
    g_saved_stderr = -1;
  }
}

// Work the bench would time that was not done ends it with the reason, and no figure is printed.
[[noreturn]] void not_done(const std::string& what, const std::string& why) {
  quiet(false);
  std::fprintf(stderr, "bench_rewind: %s: %s\n", what.c_str(), why.c_str());
  remove_dirs();
  std::exit(1);
}

void saved(int ok, const char* path) {
  if (!ok) not_done(std::string("the save of ") + path + " failed", state_file_error());
}

void loaded(int ok, const char* path) {
  if (!ok) not_done(std::string("the load of ") + path + " failed", state_file_error());
}

// A folder of the bench's own, ending with a separator.
std::string make_dir(const char* base) {
  std::string pattern = std::string(base) + "/bench-rewind-XXXXXX";
  if (!mkdtemp(pattern.data())) return "";
  g_dirs.push_back(pattern);
  return pattern + "/";
}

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
  const RewindEntry* snapshot = rewind_entry(0);
  if (!g_rewind.store || !snapshot || snapshot->blob_bytes == 0)
    not_done("rewind capture", "no snapshot was taken");
  const uint64_t snapshot_bytes = snapshot->blob_bytes;
  const double restore_us = mean_us(600, [] {
    if (!rewind_restore_entry(0)) not_done("rewind restore", "the snapshot could not be restored");
  });

  // Right after a restore the program's point is unknown, and no state can be taken there: the game runs on to
  // the first frame end it can be continued from, as a player's save waits for one.
  for (int frames = 0; const char* why = state_not_continuable(); ++frames) {
    if (frames == 600) not_done("no frame end to save at within 600 frames", why);
    frame();
  }
  const std::string dir = make_dir("/tmp");
  if (dir.empty()) not_done("cannot make a folder under /tmp", std::strerror(errno));
  state_set_directory(dir.c_str());
  quiet(true);
  const double save_us = mean_us(200, [] { saved(state_file_write("bench.bin"), "bench.bin"); });
  // The same blocks written to a device: no temporary, no sync, no rename.
  const double serialise_us = mean_us(200, [] { saved(state_file_write("/dev/null"), "/dev/null"); });
  const double load_us = mean_us(200, [] { loaded(state_file_read("bench.bin"), "bench.bin"); });
  // The whole save (temporary, checksum, renames) where a sync costs nothing: the save before its fsyncs.
  double unsynced_us = 0;
  const std::string shm_dir = make_dir("/dev/shm");
  if (!shm_dir.empty()) {
    state_set_directory(shm_dir.c_str());
    unsynced_us = mean_us(200, [] { saved(state_file_write("bench.bin"), "bench.bin on tmpfs"); });
  }
  quiet(false);
  remove_dirs();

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
