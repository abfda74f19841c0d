// Runtime settings: the block filled from "settings.ini" and the six per-port input configurations.
#pragma once
#include <cstdint>

#include "host/input.h"

struct RuntimeSettings {
  // [video]
  int32_t window_scale;
  int32_t fullscreen;
  int32_t linear_filter;
  int32_t internal_scale;
  int32_t integer_scale;
  int32_t widescreen;
  int32_t widescreen_cells;
  int32_t presentation_rate;
  // [audio]
  int32_t volume;
  int32_t frequency;
  int32_t bypass_filter;
  // [launcher]
  int32_t skip_launcher;
  // [rewind]
  int32_t rewind_enabled;
  int32_t rewind_depth;
  int32_t rewind_interval;
  // [mods.diagnostics], [mods.widescreen]
  int32_t mods_diagnostics_enabled;
  int32_t mods_widescreen_enabled;
  int32_t mods_widescreen_aspect;
  PortConfig ports[kPortCount];
};

extern RuntimeSettings g_settings;

// Reads [section] key=value lines over g_settings (the [input.pN] sections over the six ports);
// 1 when read, 0 when the file could not be opened.
int settings_load(const char* path);
