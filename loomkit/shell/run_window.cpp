// Launcher entry: run_window (after the netplay area's launch hand-off), launcher-window.ini and the result
// buffers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/shell/shell_private.h"

namespace {
// Holds a path of up to 599 bytes and its terminator. It outlives run_window so that the caller
// can read the chosen image afterwards.
char g_result_image[600];
// Emptied at the start of each run_window and filled only when the launcher ends with a restart.
char g_restart_target[512];

// Only "0" and lower-case "false" turn a set variable off; "False" or "no" counts as on.
bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
}

// A decimal value in 200..16384 followed only by blanks; else 0.
int window_value(const char* s) {
  // strtol would accept leading blanks and a sign, so the first character must be a digit. "1100"
  // followed by a carriage return gives 1100, and "1100px" gives 0.
  if (*s < '0' || *s > '9') return 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s) return 0;
  for (; *end; ++end)
    if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') return 0;
  // A number too large for long comes back from strtol as its maximum and fails this range as
  // well.
  return v >= 200 && v <= 16384 ? static_cast<int>(v) : 0;
}

// The temporaries a killed launcher left beside the host's files it writes: only folders those files name, never
// the working folder for a bare name (a folder written there is swept at its first write).
void remove_stale_temporaries(const HostDescription* host) {
  if (!host) return;
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    // Each folder is kept once, since several host files often share one.
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  for (const char* file : {host->settings_path, host->binding_file_path, host->launcher_folder_file,
                           host->password_path, host->battery_save_path, host->last_image_cfg_name}) {
    const char* slash = file ? std::strrchr(file, '/') : nullptr;
    // A file directly under the root would give an empty folder name, which add drops, so it is
    // passed as "/". "/saves/a.ini" gives "/saves".
    if (slash) add(slash == file ? "/" : std::string(file, static_cast<size_t>(slash - file)));
  }
  if (host->profile_folder) add(host->profile_folder);
  for (const std::string& folder : folders) launcher_sweep_folder_once(folder.c_str());
}

}  // namespace

const char* launcher_result_image_path() { return g_result_image; }
// Null is stored as an empty path. A path that does not fit returns false and leaves the former
// one in place.
bool launcher_set_result_image(const char* path) {
  return launcher_copy_fits(g_result_image, sizeof g_result_image, path ? path : "");
}
size_t launcher_result_path_capacity() { return sizeof g_result_image; }
const char* launcher_restart_target() { return g_restart_target; }

// Copies all of the text or none: on refusal the output is untouched, never cut short. Null counts
// as empty text, and an out_size of 0 is always refused because there is no room for the
// terminator. Text and output must not overlap.
bool launcher_copy_fits(char* out, size_t out_size, const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  if (n >= out_size) return false;
  std::memcpy(out, text ? text : "", n);
  out[n] = '\0';
  return true;
}

// The same copy with the refusal printed; at most the first 64 bytes of the path are shown.
bool launcher_copy_path(char* out, size_t out_size, const char* path) {
  if (launcher_copy_fits(out, out_size, path)) return true;
  std::fprintf(stderr, "[launcher] refused a path of %zu bytes (at most %zu): %.64s...\n", path ? std::strlen(path) : 0,
               out_size ? out_size - 1 : 0, path ? path : "");
  return false;
}

// True only when both sizes were read and in range. After false one output may still hold a value,
// so the caller reads into its own variables and keeps its defaults.
bool launcher_window_ini_read(const char* path, int* width, int* height) {
  *width = *height = 0;
  std::string text;
  if (launcher_read_file(path, kLauncherTextFileLimit, &text) != LauncherFileResult::kOk) return false;
  std::string line;
  for (size_t pos = 0; launcher_next_line(text, &pos, &line);) {
    if (line.size() >= 255) continue;
    // The digits must follow the equals sign directly. When a key is repeated the last line
    // counts, and an invalid one sets the value back to 0.
    if (line.compare(0, 14, "logical_width=") == 0) *width = window_value(line.c_str() + 14);
    if (line.compare(0, 15, "logical_height=") == 0) *height = window_value(line.c_str() + 15);
  }
  return *width > 0 && *height > 0;
}

// Opens the window, runs the pages, closes the window and only then hands over settings and image.
// The returned code says whether the result image or the restart target is to be used.
int run_window(void*, const char* title, LauncherSettings* settings, const HostDescription* host,
               const char* assets_dir, const char* last_image) {
  g_restart_target[0] = '\0';
  // The self-test only tries the native picker and returns kLauncherFailed, so the launcher never
  // opens in that mode.
  if (env_on("LOOMKIT_PICKER_SELFTEST")) {
    std::printf("[picker-selftest] native_available=%d\n", 1);
    char result[4096] = {};
    const int r = picker_native_open("Select game file", nullptr, 0, nullptr, result, sizeof result);
    std::printf("[picker-selftest] result=%d path=[%s]\n", r, result);
    std::printf("[picker-selftest] builtin_fallback=%s\n", r == -1 ? "yes" : "no");
    std::fflush(stdout);
    return kLauncherFailed;
  }
  const LauncherNetplayHooks* net = launcher_netplay_hooks();
  int code = kLauncherRefused;
  // A true hand-off has settled the launch already: its code is returned and no window is opened.
  if (net && net->handoff && net->handoff(settings, host, last_image, &code)) return code;
  launcher_boot_mark("lmk:run_window:enter");
  if (!launcher_libraries_available()) return kLauncherUnavailable;
  remove_stale_temporaries(host);
  int lw = 1100, lh = 880;
  std::string window_ini;
  if (host && host->launcher_folder_file && *host->launcher_folder_file) {
    const char* f = host->launcher_folder_file;
    // A bare file name has no folder, so launcher-window.ini then goes to the working folder.
    const bool has_folder = std::strchr(f, '/') || std::strchr(f, '\\');
    window_ini = (has_folder ? launcher_resource_folder(f) : std::string()) + "launcher-window.ini";
    int w = 0, h = 0;
    if (!window_ini.empty() && launcher_window_ini_read(window_ini.c_str(), &w, &h)) {
      lw = w;
      lh = h;
    }
  }
  LauncherPlatform platform;
  if (!platform_open(&platform, title && *title ? title : "Launcher", lw, lh)) return kLauncherFailed;
  if (host) launcher_set_window_icon(&platform, host->icon_path);
  // The model sits in zero-filled bytes with no constructor run, so launcher_model_init must come
  // before any use. The block goes away on return, which is why the results are copied into the
  // globals.
  std::vector<uint8_t> model_storage(sizeof(LauncherModel));
  auto* model = reinterpret_cast<LauncherModel*>(model_storage.data());
  // An in-game host's settings are taken as passed in. Otherwise the stored ones are read first,
  // so that the model is set up from them.
  if (!host || !host->in_game) launcher_config_read(settings, host);
  launcher_model_init(model, settings, host, last_image);
  model->uses_config_ini = console_uses_config_ini(host);
  // Taken after set-up and before the pages run, so later differences are changes made in the
  // launcher, not corrections made while the model was prepared.
  const LauncherSettings baseline = model->settings;
  launcher_boot_mark("lmk:model+binds_ready");
  theme_load_game_file(assets_dir);
  const Theme theme = theme_palette(host ? host->system_key : nullptr);
  launcher_set_assets_folder(assets_dir);
  const LauncherOutcome outcome = backend_run(&platform, model, &theme);
  launcher_set_assets_folder(nullptr);
  // The same 200 to 16384 range that window_value accepts, so a saved size can be read back. It is
  // saved whatever the outcome of the pages was.
  if (!window_ini.empty() && platform.logical_width >= 200 && platform.logical_width <= 16384 &&
      platform.logical_height >= 200 && platform.logical_height <= 16384) {
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                platform.logical_width, platform.logical_height);
    launcher_write_file_atomic(window_ini.c_str(), text, static_cast<size_t>(n));
  }
  platform_close(&platform);
  launcher_boot_mark("lmk:platform_closed");
  // Leaves before the write-back: a disc hand-back changes neither the caller's settings nor the
  // stored configuration.
  if (model->disc_handback) return kLauncherDiscHandback;
  // Only what the player changed goes back: a value the pages merely corrected stays as the caller had it.
  launcher_settings_write_back(settings, model->settings, baseline);
  if (const LauncherContentHooks* content = launcher_content_hooks(); content && content->run_end)
    content->run_end(model);
  launcher_config_write(&model->settings, &baseline, host);
  // Closing without playing still keeps the changed settings, written above, but clears
  // match_launch in the caller's record.
  if (outcome != kOutcomePlay && outcome != kOutcomeRestart) {
    if (settings) std::memset(settings->match_launch, 0, sizeof settings->match_launch);
    return kLauncherClosed;
  }
  // Emptied first, so a refused path leaves no image from an earlier run behind.
  g_result_image[0] = '\0';
  // A patched image goes before the selected one it may stand for, and the last image is used only
  // when neither is set.
  const char* chosen = model->patched_image[0]            ? model->patched_image
                       : model->selected_image.path[0]    ? model->selected_image.path
                       : last_image && *last_image        ? last_image
                                                          : "";
  if (!launcher_copy_fits(g_result_image, sizeof g_result_image, chosen)) {
    std::fprintf(stderr, "[launcher] the chosen %s path is too long (%zu bytes, at most %zu): %s\n",
                 model->media_noun, std::strlen(chosen), sizeof g_result_image - 1, chosen);
    return kLauncherRefused;  // nothing can be handed over: not a success, and the reason is printed
  }
  if (outcome == kOutcomeRestart) {
    if (model->restart_target[0]) launcher_copy_fits(g_restart_target, sizeof g_restart_target, model->restart_target);
    return kLauncherRestart;
  }
  return kLauncherPlay;
}
