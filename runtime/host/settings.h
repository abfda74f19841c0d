// Runtime settings: the block filled from "settings.ini" and the six per-port input configurations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/input.h"

struct RuntimeSettings {
  // [video]
  int32_t window_scale;
  int32_t fullscreen;  // 0 windowed, 1 desktop fullscreen, 2 exclusive
  int32_t linear_filter;
  int32_t internal_scale;  // 1..64
  int32_t integer_scale;
  int32_t widescreen;
  int32_t widescreen_cells;
  // [mods.widescreen]
  int32_t mods_widescreen_enabled;
  int32_t mods_widescreen_aspect;  // 0 fit, 1 16:9, 2 21:9, 3 32:9
  // [video]
  int32_t presentation_rate;  // 0 off, 120, 144, -1 display rate
  // [audio]
  int32_t volume;
  int32_t frequency;  // 32000, 32040, 44100 or 48000
  int32_t bypass_filter;
  // [launcher]
  int32_t skip_launcher;
  // [rewind]
  int32_t rewind_enabled;
  int32_t rewind_depth;
  int32_t rewind_interval;
  // [mods.diagnostics]
  int32_t mods_diagnostics_enabled;
  PortConfig ports[kPortCount];
};

extern RuntimeSettings g_settings;

// One setting of the block outside the ports, e.g. &RuntimeSettings::volume.
using SettingsField = int32_t RuntimeSettings::*;

// The compiled defaults of every field except the ports.
void settings_defaults();
// The same defaults in a block of their own (the ports as a fresh block); g_settings is left alone.
RuntimeSettings settings_default_values();
// Reads [section] key=value lines over g_settings (the [input.pN] sections over the six ports);
// 1 when read, 0 when the file could not be opened (nothing changes).
int settings_load(const char* path);
// Rewrites the whole file from g_settings; 1 on success, 0 when it could not be created or a write or the
// close failed.
int settings_save(const char* path);
// One setting line to change: `key = value` in [section].
struct SettingsEdit {
  std::string section, key, value;
};
// Changes only these settings in the file and keeps every other line as it is (a missing file is written whole
// from g_settings). Each key is set on every line where settings_load would read it, else added at the end of its
// section, else in a new section. 1 when written or nothing to do; 0 (errno set) when the file could not be read
// or replaced, which leaves it as it was.
int settings_update(const char* path, const std::vector<SettingsEdit>& edits);
// Whether settings_update(path, edits) could write now, found by writing the new text whole and syncing it beside
// the file, then removing it: the file itself is never touched. `whole` is the block a missing file would be written
// from. 1 when it could (or there is nothing to do); 0 with errno set when not.
int settings_update_trial(const char* path, const std::vector<SettingsEdit>& edits, const RuntimeSettings& whole);
// Makes the file give these settings the values g_settings holds: only the settings the file reads otherwise (a
// key it lacks reads as its compiled default) are edited as by settings_update, so a value the reader corrects or
// does not understand stays as written while it reads as the value held. A missing file is written whole. 1 when
// written or nothing to do; 0 (errno set) when the file could not be read or replaced, which leaves it as it was.
int settings_save_fields(const char* path, const std::vector<SettingsField>& fields);
// Folder of "settings.ini" (ends with a separator); start-up sets it.
void settings_set_directory(const char* dir);
// The overlay's save: writes the settings the overlay changed since its last save into the folder's
// "settings.ini" (settings_save_fields; the old file stays on failure, which is reported); 1 saved.
int settings_overlay_save();
// The overlay's set callback names each setting of the file it changed.
void settings_overlay_changed(SettingsField field);
