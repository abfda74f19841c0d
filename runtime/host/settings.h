// Runtime settings: the block filled from "settings.ini" and the six per-port input configurations.
#pragma once
#include <cstdint>

constexpr int kPortCount = 6;
constexpr int kPadButtons = 12;  // Up, Down, Left, Right, B, C, A, Start, X, Y, Z, Mode

struct PortConfig {
  uint32_t device_bits;          // bit 0 keyboard, bit 1 controller
  int32_t pad_type;              // 0 three-button, 1 six-button
  int32_t dead_zone;             // stick dead zone, 0..32767
  int32_t scancodes[kPadButtons];  // SDL scancodes, 0 = unbound
  int32_t pad_binds[kPadButtons];  // SDL game-controller buttons, -1 = unbound
};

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

// Fills the six PortConfig records with their default bindings.
void input_default_bindings();
// Reads [section] key=value lines over g_settings; 1 when read, 0 when the file could not be opened.
int settings_load(const char* path);
