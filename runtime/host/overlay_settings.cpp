// The runtime's settings overlay: its items, the get/set/action callbacks acting on the window, the presentation and
// the audio output at once, the save callback, and the display policy exchanged with the feedback replay.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/core.h"
#include "host/input.h"
#include "host/overlay.h"
#include "host/window_scale.h"
#include "host/settings.h"
#include "sound/sound.h"
#include "video/video.h"

// Connects the overlay menu to the running program: each menu item is known by a key string, and
// the callbacks compare that string to choose what to read, change or run. A change to a stored
// setting goes into g_settings, is noted through settings_overlay_changed for the next save, and
// is usually applied at once to the window, texture or audio. This shared context holds what
// belongs to the session instead, such as the view mode and the save slot, along with the handles
// and hooks. Its pointers start null, so code here tests them before use.
OverlayHostContext g_overlay = {nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr, nullptr, nullptr, nullptr};

namespace {

// Parallel to kInternalScales: the menu value is an index into both. Adding an entry also means
// changing the item's maximum and count, the loop in the getter and the range check in the setter.
constexpr const char* kResolutionLabels[] = {"Native", "2x", "4x", "8x", "16x", "32x", "64x"};
constexpr int32_t kInternalScales[] = {1, 2, 4, 8, 16, 32, 64};

// Keys are matched as text in the callbacks, so an item added here does nothing until a branch
// there handles its key.
constexpr SettingsMenuItem kRuntimeItems[] = {
    {"audio.bypass_filter", "Audio", "Unfiltered audio",
     "Bypass native hardware low-pass filters. A separate enhanced FM path retains its own sound.", kItemToggle, 0, 1,
     1, nullptr, 0, nullptr},
    {"video.internal_resolution", "Video", "Internal resolution (restart)",
     "Applies next launch. Unsupported hardware keeps native presentation.", kItemChoice, 0, 6, 1, kResolutionLabels,
     7, nullptr},
    {"states.slot", "Save states", "Slot", "Separate from campaign files. Shift+F1..F9 saves; F1..F9 loads.",
     kItemRange, 1, 9, 1, nullptr, 0, nullptr},
    {"states.save", "Save states", "Save state",
     "Capture the next completed gameplay tick in this slot (overwrites its previous quickstate).", kItemAction, 0, 0,
     0, nullptr, 0, nullptr},
    {"states.load", "Save states", "Load state",
     "Restore this build's quickstate. Character/mod/video setup must match. Unsaved gameplay is replaced.",
     kItemAction, 0, 0, 0, nullptr, 0, nullptr},
};

// Dereferences the item, so callers test it for null first.
bool is(const SettingsMenuItem* item, const char* key) { return std::strcmp(item->key, key) == 0; }

OverlayHostContext* context(void* user) { return user ? static_cast<OverlayHostContext*>(user) : &g_overlay; }

}  // namespace

// Returns 1 with *value filled, or 0 with *value untouched for a null argument or an unknown key.
int settings_overlay_get(void* user, const SettingsMenuItem* item, int32_t* value) {
  const OverlayHostContext* ctx = context(user);
  const RuntimeSettings& s = g_settings;
  if (!item || !value) return 0;
  if (is(item, "display.fullscreen")) {
    *value = s.fullscreen;
  } else if (is(item, "display.window_scale")) {
    *value = s.window_scale;
  } else if (is(item, "display.view_mode")) {
    *value = ctx->view_mode;
  } else if (is(item, "graphics.linear_filter")) {
    *value = s.linear_filter;
  } else if (is(item, "audio.volume")) {
    *value = s.volume;
  } else if (is(item, "mods.widescreen.enabled")) {
    *value = 0;
  } else if (is(item, "mods.widescreen.aspect")) {
    *value = s.mods_widescreen_aspect;
  } else if (is(item, "video.presentation_rate")) {
    // The setting holds a rate while the menu wants a list position: 144 gives 2, -1 gives 3, and
    // a rate not listed gives 0.
    const int32_t r = s.presentation_rate;
    *value = r == 120 ? 1 : r == 144 ? 2 : r == -1 ? 3 : 0;
  } else if (is(item, "audio.bypass_filter")) {
    *value = s.bypass_filter;
  } else if (is(item, "states.slot")) {
    *value = ctx->state_slot;
  } else if (is(item, "video.internal_resolution")) {
    *value = 0;
    // Position 0 is already set, so a scale outside the table shows as the first label: 8 gives 3,
    // while 3, which the settings reader accepts, gives 0.
    for (int32_t i = 1; i < 7; ++i)
      if (s.internal_scale == kInternalScales[i]) *value = i;
  } else {
    return 0;
  }
  return 1;
}

int settings_overlay_set(void* user, const SettingsMenuItem* item, int32_t value, int32_t) {
  OverlayHostContext* ctx = context(user);
  RuntimeSettings& s = g_settings;
  if (!item) return 0;
  if (is(item, "video.internal_resolution")) {
    // Guards the table index below; an out-of-range value is refused, not clamped, and the old
    // scale stays.
    if (value < 0 || value > 6) return 0;
    s.internal_scale = kInternalScales[value];  // the HD renderer reads it at the next start
    settings_overlay_changed(&RuntimeSettings::internal_scale);
  } else if (is(item, "states.slot")) {
    // The slot lives only in the context and is not noted for saving, so it lasts for the session.
    if (value < 1 || value > 9) return 0;
    ctx->state_slot = value;
  } else if (is(item, "audio.bypass_filter")) {
    // Reduced to 0 or 1 because the settings reader takes only exactly 1 as on.
    s.bypass_filter = value != 0 ? 1 : 0;
    settings_overlay_changed(&RuntimeSettings::bypass_filter);
    audio_set_bypass_filter(value != 0);
  } else if (is(item, "video.presentation_rate") || std::strncmp(item->key, "mods.widescreen.", 16) == 0) {
    // These keys can be read through the getter but are refused here, so their settings stay as
    // they are.
    return 0;
  } else if (is(item, "display.fullscreen")) {
    s.fullscreen = value;
    settings_overlay_changed(&RuntimeSettings::fullscreen);
    if (ctx->window)
      SDL_SetWindowFullscreen(ctx->window,
                              value == 2 ? SDL_WINDOW_FULLSCREEN : value == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  } else if (is(item, "display.window_scale")) {
    // Keeps the requested scale even when the display forces a smaller one. With 5 requested and a
    // fit of 4, the window becomes 1280 x 896 and the notice appears, but 5 is what gets saved.
    s.window_scale = value;
    settings_overlay_changed(&RuntimeSettings::window_scale);
    // A fullscreen window is not resized; the new scale is only stored.
    if (ctx->window && !(SDL_GetWindowFlags(ctx->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))) {
      // A window larger than the display would lose its foot: the largest scale that fits, said as at start.
      const WindowScaleFit fit = host_window_scale_for_display(ctx->window, value);
      SDL_SetWindowSize(ctx->window, 320 * fit.scale, 224 * fit.scale);
      host_window_keep_inside(ctx->window, fit);
      if (fit.scale != value) {
        std::string title, detail;
        host_window_scale_unfit(value, fit, &title, &detail);
        if (ctx->notice) ctx->notice(title.c_str(), detail.c_str(), true);
      }
    }
  } else if (is(item, "display.view_mode")) {
    // Not noted for saving. Mode 1 also sets the cell count to 8; other modes leave the count
    // alone, so mode 2 turns widescreen on with whatever count is current.
    ctx->view_mode = value;
    g_present_widescreen.requested = value != 0 ? 1 : 0;
    if (value == 1) g_present_widescreen.cells = 8;
  } else if (is(item, "graphics.linear_filter")) {
    s.linear_filter = value;
    settings_overlay_changed(&RuntimeSettings::linear_filter);
    // The shared flag changes only after SDL accepts the mode, so it keeps describing how the
    // texture is really sampled. Without a texture, only the setting changes.
    if (ctx->texture &&
        SDL_SetTextureScaleMode(ctx->texture, value != 0 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest) == 0 &&
        ctx->texture_linear)
      *ctx->texture_linear = value != 0;
  } else if (is(item, "audio.volume")) {
    s.volume = value;
    settings_overlay_changed(&RuntimeSettings::volume);
    audio_set_volume(value);
  } else {
    return 0;
  }
  return 1;
}

int settings_overlay_action(void* user, const SettingsMenuItem* item) {
  OverlayHostContext* ctx = context(user);
  if (!item) return 0;
  if (is(item, "system.resume")) {
    // The toggle is sent only to an open menu; with the menu closed or absent, resuming still
    // counts as handled.
    if (ctx->menu && ctx->menu->open) menu_handle_input(ctx->menu, kMenuToggle, 1, 0);
    return 1;
  }
  // Save and load use the save-state slot files that Shift+F1..F9 and F1..F9 use.
  if (is(item, "states.save")) return ctx->save_slot ? ctx->save_slot(ctx->state_slot) : 0;
  // The hook's own result is passed on, and a missing hook reports 0.
  if (is(item, "states.load")) return ctx->load_slot ? ctx->load_slot(ctx->state_slot) : 0;
  return 0;
}

// On failure the list of changed settings is kept, so the next save tries them again; success
// empties it.
void settings_overlay_save_cb(void* user) {
  OverlayHostContext* ctx = context(user);
  if (settings_overlay_save()) {
    if (ctx->menu) menu_set_notice(ctx->menu, nullptr, nullptr);
    return;
  }
  if (ctx->menu) {
    // The change stays applied; the file on disk is the previous one.
    menu_set_status(ctx->menu, "", 0);
    menu_set_notice(ctx->menu, "Settings not saved", "Could not save runtime settings.ini");
  }
}

SettingsOverlayDesc settings_overlay_desc(const char* title) {
  SettingsOverlayDesc d{};
  d.title = title;
  d.subtitle = "Genesis runtime settings";
  // The same context that a null user falls back to, so both routes share one state.
  d.user = &g_overlay;
  d.get = settings_overlay_get;
  d.set = settings_overlay_set;
  d.action = settings_overlay_action;
  d.save = settings_overlay_save_cb;
  d.open_state = input_set_overlay_active;
  d.theme_key = "genesis";
  d.standard_items = kStdFullscreen | kStdWindowScale | kStdViewMode | kStdLinearFilter | kStdVolume | kStdResume;
  d.view_mode_flags = 7;
  d.extra_items = kRuntimeItems;
  d.extra_count = sizeof kRuntimeItems / sizeof kRuntimeItems[0];
  return d;
}

bool settings_overlay_open() { return g_overlay.menu && g_overlay.menu->open; }

// Mode 0 fills the policy from the live state; any other mode writes the policy back without range
// checks. The output size travels only outward, and keeps the caller's values when there is no
// renderer or SDL cannot report it.
void settings_display_policy(DisplayPolicy* p, int mode) {
  if (!p) return;
  RuntimeSettings& s = g_settings;
  if (mode == 0) {
    int w = 0, h = 0;
    if (g_overlay.renderer && SDL_GetRendererOutputSize(g_overlay.renderer, &w, &h) == 0) {
      p->output_width = w;
      p->output_height = h;
    }
    p->widescreen_mod = s.mods_widescreen_enabled;
    p->aspect = s.mods_widescreen_aspect;
    p->widescreen_view = g_present_widescreen.requested;
    p->cells = g_present_widescreen.cells;
    p->pacing = glue_pacing_mode();
    return;
  }
  // Written directly, without settings_overlay_changed, so applying a policy does not by itself
  // queue these settings for the overlay's save.
  s.mods_widescreen_enabled = p->widescreen_mod;
  s.mods_widescreen_aspect = p->aspect;
  g_present_widescreen.requested = p->widescreen_view;
  g_present_widescreen.cells = p->cells;
  glue_set_pacing_mode(p->pacing);
}
