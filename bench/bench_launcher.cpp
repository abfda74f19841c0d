// Launcher figures under a real display (DISPLAY, else an Xvfb this program starts): the time from run_window to
// the first frame shown, and the work of one Home frame at 1920x1080 (building, rendering and finishing the GL
// frame; the loop's event wait is left out).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loomkit/content/content.h"
#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/shell.h"
#include "support/xvfb.h"

namespace {
HostDescription host() {
  HostDescription h{};
  h.title = "Zorbelin";
  h.region = "NTSC-U (USA)";
  h.host_players = 2;
  h.system_name = "SEGA GENESIS";
  h.system_key = "genesis";
  h.pad_types_managed = 1;
  h.pad_type_per_player = 1;
  h.rewind_row = 1;
  return h;
}
}  // namespace

int main() {
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (test_x_display().empty()) {
    std::printf("bench_launcher: no display and no Xvfb; skipped\n");
    return 0;
  }
  const std::string assets = std::string(TRELVANE_BINARY_DIR) + "/assets";
  const HostDescription h = host();
  content_launcher_install();
  netplay_launcher_install();
  LauncherSettings s{};
  s.audio_frequency = 48000;
  s.volume = 100;
  double best_start = 1e9;
  for (int i = 0; i < 5; ++i) {
    setenv("LNG_SCRIPT", "quit", 1);
    const double t0 = launcher_clock_seconds();
    run_window(nullptr, "Zorbelin", &s, &h, assets.c_str(), TRELVANE_CART);
    const double first = launcher_clock_seconds() - t0;
    const LauncherFrameStats st = launcher_frame_stats();
    const double to_first = st.first_swap_time - t0;
    if (to_first > 0 && to_first < best_start) best_start = to_first;
    (void)first;
  }
  std::printf("launcher start-up to first frame: %.1f ms (best of 5)\n", best_start * 1000);
  setenv("LNG_SCRIPT", "size:1920x1080;wait:20;wait:300;quit", 1);
  run_window(nullptr, "Zorbelin", &s, &h, assets.c_str(), TRELVANE_CART);
  const LauncherFrameStats st = launcher_frame_stats();
  std::printf("launcher Home frame at 1920x1080: %.3f ms per frame over %d frames\n",
              st.frames > 0 ? st.work_seconds * 1000 / st.frames : 0.0, st.frames);
  unsetenv("LNG_SCRIPT");
  return 0;
}
