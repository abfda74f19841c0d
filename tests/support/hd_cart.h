// The test cartridge ticked in this process with the HD frame job recording every frame through the frame sink.
#pragma once
#include <cstring>
#include <vector>

#include "support/game_fixture_util.h"
#include "video/video.h"

// Cart running translated from reset, HD slots made and recording on. Empty image when the cart is missing.
inline std::vector<uint8_t> hd_cart_start() {
  std::vector<uint8_t> rom = game_start(TRELVANE_CART, 0);
  if (rom.empty()) return rom;
  hd_job_slots_alloc();
  hd_job_set_enabled(true);
  return rom;
}

inline void hd_cart_stop() {
  hd_job_slots_free();
  game_stop();
}

// One tick whose lines go through the frame sink (as the frame loop's), then the visible size.
inline bool hd_cart_tick() {
  static const TickHooks kHooks{nullptr, vdp_output_forward, &g_frame_sink, nullptr, nullptr, &g_present_hd_hooks};
  const bool ok = runner_guest_tick(nullptr, nullptr, &kHooks) == 1;
  present_update_visible_size(g_machine.vdp);
  return ok;
}

// Cartridge phases: 64 frames each from frame 0 (see cart/README.md).
inline const char* hd_cart_phase_name(uint32_t phase) {
  static const char* const kNames[8] = {"full scroll, H40",      "cell scroll",       "line scroll",
                                        "2-cell vertical scroll", "H32 with window",   "shadow/highlight",
                                        "sprites past the limits", "window at the right"};
  return kNames[phase & 7];
}
