// Launcher hand-off: the runtime's settings and the game's description go to the launcher window, and the
// edited settings and the chosen ROM come back into settings.ini and the remembered-path file.
#include "host/launcher.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/mods.h"
#include "host/settings.h"
#include "loomkit/content/content.h"
#include "loomkit/input/input.h"
#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/shell.h"
#include "platform/platform.h"

namespace {
constexpr const char* kRomPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd", "*.68k"};
LauncherImageCheck g_image_check = nullptr;
LauncherInEffect g_in_effect = nullptr;

int image_accepted(void*, const uint8_t* data, size_t size) { return g_image_check(data, size); }

// The launcher's record of a block of the runtime's settings.
void launcher_values(const RuntimeSettings& s, LauncherSettings* ls) {
  std::memset(static_cast<void*>(ls), 0, sizeof *ls);
  ls->output_method = 2;
  ls->enable_audio = 1;
  ls->window_scale = s.window_scale;
  ls->fullscreen = s.fullscreen;
  ls->linear_filtering = s.linear_filter;
  ls->widescreen = s.widescreen;
  ls->widescreen_cells = s.widescreen_cells;
  ls->audio_frequency = s.frequency;
  ls->volume = s.volume;
  ls->skip_launcher = s.skip_launcher;
  ls->rewind_enabled = s.rewind_enabled;
  ls->rewind_depth = s.rewind_depth;
  ls->rewind_interval = s.rewind_interval;
  for (int p = 0; p < kPortCount; ++p) {
    const PortConfig& c = s.ports[p];
    ls->source[p] = c.device == 0 ? 0 : ((c.device & 1) ? 1 : 2);
    ls->pad_type[p] = c.pad_type == 1 ? 1 : 0;
    ls->deadzone[p] = c.deadzone;
  }
}

// The settings edits of what the player changed (`back` against `sent`), made in s too. A value the launcher merely
// showed differently (its rewind steps, a pad type or device it has no choice for) is no edit.
std::vector<SettingsEdit> launcher_edits(const LauncherSettings& sent, const LauncherSettings& back, RuntimeSettings& s) {
  std::vector<SettingsEdit> edits;
  const auto take = [&edits](const char* section, const char* key, int32_t& field, int32_t value) {
    field = value;
    edits.push_back({section, key, std::to_string(value)});
  };
  if (back.window_scale != sent.window_scale) take("video", "window_scale", s.window_scale, back.window_scale);
  if (back.fullscreen != sent.fullscreen) take("video", "fullscreen", s.fullscreen, back.fullscreen);
  if (back.linear_filtering != sent.linear_filtering)
    take("video", "linear_filter", s.linear_filter, back.linear_filtering);
  if (back.widescreen != sent.widescreen) take("video", "widescreen", s.widescreen, back.widescreen);
  if (back.widescreen_cells != sent.widescreen_cells)
    take("video", "widescreen_cells", s.widescreen_cells, back.widescreen_cells);
  if (back.volume != sent.volume) take("audio", "volume", s.volume, back.volume);
  if (back.audio_frequency != sent.audio_frequency) take("audio", "frequency", s.frequency, back.audio_frequency);
  if (back.skip_launcher != sent.skip_launcher) take("launcher", "skip_launcher", s.skip_launcher, back.skip_launcher);
  if ((back.rewind_enabled != 0) != (sent.rewind_enabled != 0))
    take("rewind", "enabled", s.rewind_enabled, back.rewind_enabled != 0 ? 1 : 0);
  if (back.rewind_depth != sent.rewind_depth) take("rewind", "depth", s.rewind_depth, back.rewind_depth);
  if (back.rewind_interval != sent.rewind_interval)
    take("rewind", "interval", s.rewind_interval, back.rewind_interval);
  for (int p = 0; p < 2; ++p) {
    PortConfig& c = s.ports[p];
    const std::string section = "input.p" + std::to_string(p + 1);
    if (back.source[p] != sent.source[p]) {
      int32_t device = 0;
      if (back.source[p] == 1) device = c.device == 3 ? 3 : 1;
      else if (back.source[p] == 2) device = 2;
      c.device = static_cast<uint32_t>(device);
      edits.push_back({section, "device", std::to_string(device)});
    }
    if (back.pad_type[p] != sent.pad_type[p]) {
      c.pad_type = back.pad_type[p] == 1 ? 1 : 0;
      edits.push_back({section, "pad_type", std::to_string(c.pad_type)});
    }
    if (back.deadzone[p] != sent.deadzone[p]) take(section.c_str(), "deadzone", c.deadzone, back.deadzone[p]);
  }
  return edits;
}

// Where the launcher's run keeps what the player changes, asked by the launcher as the player changes it: the
// settings handed to it, settings.ini, the remembered-path file and the path it held.
struct KeptIn {
  LauncherSettings sent;
  std::string settings_path, remembered_file, remembered;
};
KeptIn g_kept_in;

// The remembered-path file's content for a ROM.
std::string remembered_line(const std::string& rom) { return rom + "\n"; }

// A change is kept when the file's new bytes can be written: the checks below write them whole beside the file
// (and remove them), so a full disk or a folder in the file's place is found as the change is made. This says why
// not: 0, with the file and the reason in why.
int unkept(const std::string& file, int err, char* why, size_t why_size) {
  std::snprintf(why, why_size, "%s: %s", file.c_str(), std::strerror(err));
  return 0;
}

int settings_keepable(void*, const LauncherSettings* live, const LauncherSettings* at_start, char* why,
                      size_t why_size) {
  LauncherSettings back = g_kept_in.sent;
  launcher_settings_write_back(&back, *live, *at_start);
  RuntimeSettings scratch = g_settings;
  const std::vector<SettingsEdit> edits = launcher_edits(g_kept_in.sent, back, scratch);
  const char* path = g_kept_in.settings_path.c_str();
  if (settings_update_trial(path, edits, scratch)) return 1;
  const int err = errno;
  return unkept(atomic_replaced_file(path), err, why, why_size);
}

int image_keepable(void*, const char* path, char* why, size_t why_size) {
  if (!path || !*path || g_kept_in.remembered == path) return 1;
  const std::string line = remembered_line(path);
  const char* file = g_kept_in.remembered_file.c_str();
  if (write_file_atomic_mode(file, line.data(), line.size(), kAtomicTrial)) return 1;
  return unkept(file, errno, why, why_size);
}
}  // namespace

void launcher_set_image_check(LauncherImageCheck check) { g_image_check = check; }
void launcher_set_in_effect(LauncherInEffect in_effect) { g_in_effect = in_effect; }

int launcher_pick_rom_file(const char* title, std::string* path) {
  path->clear();
  std::string out;
  const int rc = launcher_spawn_capture({"zenity", "--file-selection", std::string("--title=") + title,
                                         "--file-filter=Genesis/Mega Drive ROM | *.bin *.md *.gen *.smd",
                                         "--file-filter=All Files | *"},
                                        &out, 4096);
  if (rc != 0) return rc < 0 ? -1 : 0;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty() || access(out.c_str(), R_OK) != 0) return 0;
  *path = out;
  return 1;
}

void launcher_fill_records(const char* title, uint32_t expected_crc32, const char* settings_path,
                           LauncherSettings* ls, HostDescription* hd) {
  std::memset(static_cast<void*>(hd), 0, sizeof *hd);
  RuntimeSettings s = g_settings;
  if (g_in_effect) g_in_effect(&s);
  launcher_values(s, ls);
  // The steppers offer the compiled defaults too (the rewind's 60 and 6 are none of their own steps).
  static LauncherSettings defaults;
  launcher_values(settings_default_values(), &defaults);
  hd->stepper_defaults = &defaults;
  hd->title = title;
  hd->region = "NTSC-U (USA)";
  hd->expected_crc32 = expected_crc32;
  hd->has_expected_crc32 = 1;
  hd->identity_option = 0;
  hd->host_players = 2;
  hd->system_name = "SEGA GENESIS";
  hd->system_key = "genesis";
  hd->settings_path = settings_path;
  hd->pad_types_managed = 1;
  hd->pad_type_per_player = 1;
  hd->media_noun = "ROM";
  hd->mods = mods_host_ops_init(settings_path);
  hd->rewind_row = 1;
  hd->file_patterns = kRomPatterns;
  hd->file_pattern_count = 5;
  hd->file_filter_text = "Sega Genesis ROM (.bin/.md/.gen/.smd/.68k)";
  if (g_image_check) hd->image_accepted = image_accepted;
}

void launcher_take_back(const LauncherSettings& sent, const LauncherSettings& back, const char* settings_path) {
  RuntimeSettings& s = g_settings;
  const int32_t widescreen_mod = s.mods_widescreen_enabled, aspect = s.mods_widescreen_aspect;
  const int32_t diagnostics = s.mods_diagnostics_enabled, rate = s.presentation_rate, bypass = s.bypass_filter;
  // The key and pad lines the launcher wrote come in with the file.
  settings_load(settings_path);
  s.mods_widescreen_enabled = widescreen_mod;
  s.mods_widescreen_aspect = aspect;
  s.mods_diagnostics_enabled = diagnostics;
  s.presentation_rate = rate;
  s.bypass_filter = bypass;
  // Only what the player changed is taken back and written, in memory and in the file.
  const std::vector<SettingsEdit> edits = launcher_edits(sent, back, s);
  if (!settings_update(settings_path, edits))
    std::fprintf(stderr, "[launcher] could not save the launcher's changes to %s (%s); the file is left as it was\n",
                 settings_path, std::strerror(errno));
}

int settings_run_launcher(const char* game_title, uint32_t expected_crc32, const char* remembered_path,
                          std::string* chosen, const char* settings_path, const char* remembered_file,
                          const char* notice) {
  chosen->clear();
  static LauncherSettings ls;
  static HostDescription hd;
  launcher_fill_records(game_title, expected_crc32, settings_path, &ls, &hd);
  hd.start_notice = notice;
  const LauncherSettings sent = ls;
  g_kept_in = {sent, settings_path, remembered_file, remembered_path ? remembered_path : ""};
  hd.settings_keepable = settings_keepable;
  hd.image_keepable = image_keepable;
  // The launcher remembers a verified ROM on every ending, closing included, in a file of its own ("rom.cfg",
  // kept in the base directory beside settings.ini, where it also looks for its other media files); only PLAY
  // updates the remembered-path file below.
  // Kept with the record that points at them.
  static std::string base_dir, launcher_cfg;
  base_dir = platform_directory_of(remembered_file);
  launcher_cfg = base_dir + "rom.cfg";
  hd.last_image_cfg_name = launcher_cfg.c_str();
  hd.media_cfg_folder = base_dir.c_str();
  const std::string assets = platform_directory_of(platform_executable_path()) + "assets";
  input_launcher_install();
  content_launcher_install();
  netplay_launcher_install();
  const int r = run_window(nullptr, game_title, &ls, &hd, assets.c_str(), remembered_path);
  if (r == 0 && launcher_result_image_path()[0]) *chosen = launcher_result_image_path();
  if (r != kLauncherPlay && r != kLauncherClosed && r != kLauncherRefused) return r;
  // A refused launch keeps what the player changed before it, as closing does.
  launcher_take_back(sent, ls, settings_path);
  if (r != kLauncherPlay) return r;
  if (!chosen->empty()) {
    const std::string line = remembered_line(*chosen);
    if (!write_file_atomic(remembered_file, line.data(), line.size()))
      std::fprintf(stderr, "[launcher] could not remember the chosen ROM in %s (%s); the file is left as it was\n",
                   remembered_file, std::strerror(errno));
  }
  return 0;
}
