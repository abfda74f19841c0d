// DISPLAY panel: window, filtering, presentation and rewind rows the host offers, and their steppers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

namespace {

// ImGui edits a bool while the settings hold int32_t, so a copy is edited and written back only on
// a click. The tooltip also shows on disabled rows.
void checkbox_row(const char* label, const char* id, const Theme* theme, int32_t* field, const char* hover) {
  ui_setting_label(label, theme, ImGui::GetFrameHeight());
  bool on = *field != 0;
  if (ImGui::Checkbox(id, &on)) *field = on ? 1 : 0;
  if (hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
}

// The next index of a list of n entries: a negative index goes to 1, the others past the clamped index.
int32_t next_index(int32_t index, int32_t n) {
  // An empty list would mean a division by zero below. With three entries, -1 gives 1, 1 gives 2,
  // and both 2 and an outdated 7 give 0.
  if (n <= 0) return index;
  return (index < 0 ? 1 : std::min(index, n - 1) + 1) % n;
}
// Shows a negative index as entry 0, which fits next_index: the step after the entry shown is
// entry 1.
const char* list_entry(const void* list, int32_t count, int32_t index, const char* fallback) {
  const auto* names = static_cast<const char* const*>(list);
  if (!names || count <= 0) return fallback;
  const int32_t i = index < 0 ? 0 : std::min(index, count - 1);
  return names[i] ? names[i] : "";
}

void step_window_width(LauncherModel* m) {
  static constexpr int32_t kWidths[] = {960, 1280, 1600, 1920};
  // A width that is not in the cycle goes to 1280 instead of the next larger one.
  m->settings.window_width = stepper_next(m, &LauncherSettings::window_width, kWidths, 4, 1280);
}
const char* text_window_width(const LauncherModel* m) {
  // The buffer is shared between calls, so the text has to be used before the next call.
  static char buf[32];
  const int w = m->settings.window_width > 0 ? m->settings.window_width : 960;
  const int a = m->settings.view_mode;
  // Integer division drops the remainder: a width of 1280 gives 960 for 4:3, 720 for 16:9 and 548
  // for 21:9.
  const int h = a <= 0 ? w * 3 / 4 : (a == 1 ? w * 9 / 16 : w * 9 / 21);
  std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
  return buf;
}
void step_antialiasing(LauncherModel* m) {
  static constexpr int32_t kLevels[] = {0, 2, 4, 8};
  // An unlisted level, which the text function shows as "On", steps to 0.
  m->settings.antialiasing = stepper_next(m, &LauncherSettings::antialiasing, kLevels, 4, 0);
}
const char* text_antialiasing(const LauncherModel* m) {
  switch (m->settings.antialiasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}
void step_supersampling(LauncherModel* m) {
  int& v = m->settings.internal_scale;
  // Zero or less is shown as 1x, so its next step is 2. From 4 or above it returns to 1.
  v = v <= 0 ? 2 : (v >= 4 ? 1 : v + 1);
}
const char* text_supersampling(const LauncherModel* m) {
  static const char* kText[] = {"1x", "2x", "3x", "4x"};
  const int v = m->settings.internal_scale;
  return kText[v <= 1 ? 0 : (v >= 4 ? 3 : v - 1)];
}
// Cycles Nearest, Linear, Sharp fractional and back. Two fields hold the three states, and each
// step leaves at most one of them set.
void step_scaling_filter(LauncherModel* m) {
  if (!m->host.sharp_filter_row) return;
  LauncherSettings& s = m->settings;
  if (s.sharp_filter) {
    s.sharp_filter = s.linear_filtering = 0;
  } else if (s.linear_filtering) {
    s.sharp_filter = 1;
    s.linear_filtering = 0;
  } else {
    s.linear_filtering = 1;
  }
}
const char* text_scaling_filter(const LauncherModel* m) {
  return m->settings.sharp_filter ? "Sharp fractional" : (m->settings.linear_filtering ? "Linear" : "Nearest");
}
void step_screen_layout(LauncherModel* m) {
  if (m->host.screen_layouts && m->host.screen_layout_count > 0)
    m->settings.screen_layout = next_index(m->settings.screen_layout, m->host.screen_layout_count);
}
const char* text_screen_layout(const LauncherModel* m) {
  return list_entry(m->host.screen_layouts, m->host.screen_layout_count, m->settings.screen_layout, "Default");
}
void step_aspect(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  const HostDescription& h = m->host;
  // While the extra aspect is active in fullscreen, the button has no effect and view_mode keeps
  // its value.
  if (h.aspect_extra_row && s.aspect_extra && s.fullscreen != 0) return;
  if (h.view_modes && h.view_mode_count > 0) {
    s.view_mode = next_index(s.view_mode, h.view_mode_count);
  } else if (h.aspect_choices) {
    const int from = s.view_mode < 0 ? 0 : std::min(s.view_mode, 2);
    // Bit n of aspect_choices allows index n, and index 0 is allowed without a bit, so the search
    // always ends on a choice. With only bit 2 set, stepping from 0 skips 1 and lands on 2, and
    // the next step returns to 0.
    for (int k = 1; k <= 3; ++k) {
      const int next = (from + k) % 3;
      if (next == 0 || (h.aspect_choices & (1 << next))) {
        s.view_mode = next;
        break;
      }
    }
  }
}
// Takes names from the same source step_aspect cycles through: the host's list when there is one,
// else the three built-in ratios.
const char* text_aspect(const LauncherModel* m) {
  static const char* kAspects[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
  const int v = m->settings.view_mode;
  if (m->host.view_modes && m->host.view_mode_count > 0)
    return list_entry(m->host.view_modes, m->host.view_mode_count, v, "");
  return kAspects[v < 0 ? 0 : std::min(v, 2)];
}
// Turns the stored filter value into its list position; -1 means there is no list or the value is
// not in it.
int texture_filter_position(const LauncherModel* m) {
  const auto* values = static_cast<const int32_t*>(m->host.texture_filters);
  for (int i = 0; values && i < m->host.texture_filter_count; ++i)
    if (values[i] == m->settings.texture_filter) return i;
  return -1;
}
void step_texture_filter(LauncherModel* m) {
  const auto* values = static_cast<const int32_t*>(m->host.texture_filters);
  int32_t& v = m->settings.texture_filter;
  if (values && m->host.texture_filter_count > 0) {
    const int at = texture_filter_position(m);
    // A value that is not in the list restarts at the first entry; a listed one moves on and
    // wraps. Without a list the setting toggles between 0 and 1.
    v = values[at < 0 ? 0 : (at + 1) % m->host.texture_filter_count];
  } else {
    v = v == 0 ? 1 : 0;
  }
}
const char* text_texture_filter(const LauncherModel* m) {
  const auto* names = static_cast<const char* const*>(m->host.texture_filter_names);
  if (names && m->host.texture_filter_count > 0) {
    // When the host gives names but no values, or the value is unknown, the first name is shown,
    // so the button does not lose its text.
    const int at = m->host.texture_filters ? texture_filter_position(m) : -1;
    return names[at < 0 ? 0 : at] ? names[at < 0 ? 0 : at] : "";
  }
  return m->settings.texture_filter ? "Bilinear" : "Nearest";
}
void step_fmv_filter(LauncherModel* m) {
  if (!m->host.fmv_filter_row) return;
  int32_t& v = m->settings.fmv_filter;
  // Values run from 1 to 4. Anything outside goes to 1, the same step as from 4, which matches
  // text_fmv_filter showing such values as "Bicubic".
  v = v >= 1 && v < 4 ? v + 1 : 1;
}
const char* text_fmv_filter(const LauncherModel* m) {
  static const char* kNames[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};
  const int v = m->settings.fmv_filter;
  return v >= 1 && v <= 4 ? kNames[v - 1] : "Bicubic";
}
// Used with step_nothing while antialiasing is off: the row then shows "Nearest" without touching
// the stored filter.
const char* text_fmv_nearest(const LauncherModel*) { return "Nearest"; }
void step_nothing(LauncherModel*) {}
// The fallback of 4 is the length of kDefaults in text_screen_model, which is indexed by this
// count, so the two have to change together.
int32_t screen_model_count(const LauncherModel* m) {
  return m->profile && m->profile->screen_models && m->profile->screen_model_count > 0 ? m->profile->screen_model_count
                                                                                       : 4;
}
void step_screen_model(LauncherModel* m) {
  m->settings.screen_model = next_index(m->settings.screen_model, screen_model_count(m));
}
const char* text_screen_model(const LauncherModel* m) {
  static const char* kDefaults[] = {"Raw", "CRT", "Composite", "Trinitron"};
  const int n = screen_model_count(m);
  const int v = m->settings.screen_model < 0 ? 0 : std::min(m->settings.screen_model, n - 1);
  if (m->profile && m->profile->screen_models && m->profile->screen_model_count > 0)
    return m->profile->screen_models[v] ? m->profile->screen_models[v] : "";
  return kDefaults[v];
}
void step_presentation_target(LauncherModel* m) {
  const int n = m->refresh_preset_count;
  // With fewer than two presets there is nothing to cycle, and refresh_presets[1], the target for
  // an unlisted value, may not be filled.
  if (n < 2) return;
  m->settings.presentation_target =
      stepper_next(m, &LauncherSettings::presentation_target, m->refresh_presets, n, m->refresh_presets[1]);
}
const char* text_presentation_target(const LauncherModel* m) {
  static char buf[24];
  // Zero stands for following the display, so it gets words instead of "0 fps".
  if (m->settings.presentation_target == 0) return "Display refresh";
  std::snprintf(buf, sizeof buf, "%d fps", m->settings.presentation_target);
  return buf;
}

// Display name of renderer i, and the text of the current renderer (its index clamped into the list).
const char* renderer_name(const LauncherModel* m, int i, bool clamp) {
  const HostDescription& h = m->host;
  const auto* names = static_cast<const char* const*>(h.renderer_names);
  const auto* labels = static_cast<const char* const*>(h.renderer_labels);
  if (names || labels) {
    if (h.renderer_count <= 0) return "";
    // With clamp, an index outside the list shows the nearest end, as the combo preview needs.
    // Without it the result is empty, and the list skips the item.
    if (i < 0 || i >= h.renderer_count) {
      if (!clamp) return "";
      i = i < 0 ? 0 : h.renderer_count - 1;
    }
    // A non-empty label wins over the name. If the host gave only one of the two lists, the next
    // line uses that one.
    if (names && labels && labels[i] && *labels[i]) return labels[i];
    const char* t = names ? names[i] : labels[i];
    return t ? t : "";
  }
  const char* const* builtin = m->profile ? m->profile->renderers : nullptr;
  // A profile with a single built-in renderer gives that name for every index.
  if (builtin && builtin[0]) return i == 0 ? builtin[0] : (builtin[1] ? builtin[1] : builtin[0]);
  return i == 0 ? "Software" : "OpenGL";
}

void renderer_row(LauncherModel* m, const Theme* theme) {
  const HostDescription& h = m->host;
  LauncherSettings& s = m->settings;
  // Without lists from the host there are two built-in choices, the pair renderer_name falls back
  // to.
  const int count = h.renderer_names || h.renderer_labels ? h.renderer_count : 2;
  float widest = 0;
  // Measures every name and not just the current one, so the combo keeps its width when the
  // selection changes.
  for (int i = 0; i < count; ++i) widest = std::fmax(widest, std::ceil(ImGui::CalcTextSize(renderer_name(m, i, false)).x));
  const float w = ui_setting_value("Renderer", theme, widest, true);
  ui_setting_label("Renderer", theme, w);
  ImGui::SetNextItemWidth(w);
  const char* current = renderer_name(m, s.renderer_index, true);
  if (ImGui::BeginCombo("##renderer", current)) {
    for (int i = 0; i < count; ++i) {
      const char* name = renderer_name(m, i, false);
      if (!*name) continue;
      // The index goes into the ImGui id, so two renderers with the same label remain separate
      // items.
      ImGui::PushID(i);
      if (ui_list_item(name, i == s.renderer_index)) {
        s.renderer_index = std::min(i, count - 1);
        // The settings hold the renderer as an index and as a name, and the name is what the
        // "Renderer" key in config.ini stores. Both have to change together.
        launcher_sync_renderer_name(m);
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", current);
  if (h.renderer_note && *h.renderer_note) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(theme->text_muted), "%s", h.renderer_note);
    ImGui::PopTextWrapPos();
  }
}

// Shows the host's resolution list when names, values and count are all there. Otherwise the row
// becomes the supersampling stepper, which changes internal_scale instead.
void internal_resolution_row(LauncherModel* m, const Theme* theme) {
  const HostDescription& h = m->host;
  const auto* names = static_cast<const char* const*>(h.internal_resolution_names);
  if (names && h.internal_resolutions && h.internal_resolution_count > 0) {
    float widest = 0;
    for (int i = 0; i < h.internal_resolution_count; ++i)
      if (names[i]) widest = std::fmax(widest, std::ceil(ImGui::CalcTextSize(names[i]).x));
    const float w = ui_setting_value("Internal resolution", theme, widest, true);
    ui_setting_label("Internal resolution", theme, w);
    ImGui::SetNextItemWidth(w);
    ui_internal_resolution_combo(m);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other players are unaffected.");
    if (h.resolution_note && *h.resolution_note) {
      ImGui::PushTextWrapPos(0);
      ImGui::TextColored(v4(theme->text_muted), "%s", h.resolution_note);
      ImGui::PopTextWrapPos();
    }
    return;
  }
  ImGui::PushID("supersampling");
  ui_stepper_row(m, "Supersampling", theme, step_supersampling, text_supersampling,
                 "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  ImGui::PopID();
}

// The scope string goes on the ImGui id stack around the row, so widgets inside it cannot clash
// with equal ids elsewhere in the panel.
void scoped_stepper(const char* scope, LauncherModel* m, const char* label, const Theme* theme, StepFn step,
                    TextFn text, const char* hover) {
  ImGui::PushID(scope);
  ui_stepper_row(m, label, theme, step, text, hover);
  ImGui::PopID();
}

// Shows at most one filter control: the three-way scaling filter first, then texture filtering
// where the caller allows it, then the linear checkbox unless the host or the profile hides it.
void filter_row(LauncherModel* m, const Theme* theme, bool texture_choice) {
  const HostDescription& h = m->host;
  const bool hide_linear = h.hide_linear_filter || (m->profile && m->profile->no_linear_filter);
  if (h.sharp_filter_row)
    ui_stepper_row(m, "Scaling filter", theme, step_scaling_filter, text_scaling_filter, nullptr);
  else if (texture_choice && h.texture_filter_row)
    ui_stepper_row(m, "Texture filtering", theme, step_texture_filter, text_texture_filter, nullptr);
  else if (!hide_linear)
    checkbox_row("Linear filtering", "##filter", theme, &m->settings.linear_filtering, nullptr);
}

constexpr const char* kFrameBlendHover =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.";

void scanlines_rows(LauncherModel* m, const Theme* theme) {
  LauncherSettings& s = m->settings;
  ui_setting_label("Scanlines", theme, ImGui::GetFrameHeight());
  bool on = s.scanlines_enabled != 0;
  if (ImGui::Checkbox("##scanlines", &on)) {
    s.scanlines_enabled = on ? 1 : 0;
    // A strength of 0 would make the switch appear to do nothing, so turning scanlines on starts
    // at 50. A strength chosen earlier is kept.
    if (on && s.scanline_strength == 0) s.scanline_strength = 50;
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; cleanest when the\nwindow is at least twice the console's line count tall.");
  if (!s.scanlines_enabled) return;
  ui_setting_label("Scanline strength", theme, 150);
  ImGui::PushID("scanline_strength");
  // An out-of-range strength is displayed as 50 but not stored until the slider is moved.
  int v = s.scanline_strength >= 1 && s.scanline_strength <= 100 ? s.scanline_strength : 50;
  ImGui::SetNextItemWidth(150);
  // ImGui lets a slider value be typed with Ctrl+click, which can go past the limits, so the
  // result is clamped again.
  if (ImGui::SliderInt("##scanline_strength", &v, 1, 100, "%d%%")) s.scanline_strength = v < 1 ? 1 : (v > 100 ? 100 : v);
  ImGui::PopID();
}

void frame_interpolation_rows(LauncherModel* m, const Theme* theme) {
  checkbox_row("Frame interpolation", "##fi", theme, &m->settings.frame_interpolation, nullptr);
  // Tests the field after the checkbox has run, so the target row appears or disappears in the
  // same frame as the click.
  if (m->settings.frame_interpolation)
    ui_stepper_row(m, "Presentation target", theme, step_presentation_target, text_presentation_target, nullptr);
}

constexpr const char* kVsyncHover =
    "VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";

void vsync_combo_row(LauncherModel* m, const Theme* theme) {
  if (ui_vsync_mod_override(m, theme)) return;
  const bool vrr = m->host.vsync_adaptive != 0;
  const float w = ui_vsync_width(m, theme);
  ui_setting_label("VSync", theme, w);
  ImGui::SetNextItemWidth(w);
  int32_t& v = m->settings.vsync;
  // Any value other than 2, 3 or 4 is shown as "On", so an unset 0 reads the same as 1.
  const char* preview = v == 2 ? "Off" : (v == 3 ? "Adaptive" : (v == 4 ? "VRR" : "On"));
  if (ImGui::BeginCombo("##vsync_mode", preview)) {
    static const ComboItem kItems[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};
    for (const ComboItem& it : kItems) {
      // VRR is listed only where the host reports adaptive support. A stored 4 is still named in
      // the preview on other hosts.
      if (it.value == 4 && !vrr) continue;
      if (ui_list_item(it.text, v == it.value) && (it.value <= 3 || vrr)) v = it.value;
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kVsyncHover);
}

const char* last_component(const char* path) {
  const char* last = path;
  // Counts a separator only when something follows it, so "packs/hd/" gives "hd/" and not an empty
  // name.
  for (const char* c = path; *c; ++c)
    if ((*c == '/' || *c == '\\') && c[1]) last = c + 1;
  return last;
}

// The HD switch with its folder text beside it (cut from the left to the width given).
void hd_switch_and_folder(LauncherModel* m, const Theme* theme, const char* label, const char* text, float width) {
  LauncherSettings& s = m->settings;
  bool on = s.hd_textures != 0;
  if (ImGui::Checkbox(label, &on)) s.hd_textures = on ? 1 : 0;
  ImGui::SameLine(0, 14);
  char shown[192];
  // The folder text has to stay the last item drawn, because hd_texture_row asks IsItemHovered
  // right after this call to show the full path.
  ImGui::TextColored(v4(theme->text_muted), "%s", ui_ellipsize_left(text, width, shown, sizeof shown));
}

void hd_texture_row(LauncherModel* m, const Theme* theme) {
  const char* dir = m->settings.hd_pack_dir;
  hd_switch_and_folder(m, theme, "HD textures", dir[0] ? last_component(dir) : "(none selected)",
                       ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - 120);
  if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

void hd_pack_basic_row(LauncherModel* m, const Theme* theme) {
  const char* dir = m->settings.hd_pack_dir;
  // 78 is the width of the Browse button placed at the right edge below. The floor of 50 keeps the
  // text width positive in a narrow panel.
  hd_switch_and_folder(m, theme, "HD texture pack", dir[0] ? dir : "(not set)",
                       std::fmax(50.0f, ImGui::GetContentRegionAvail().x - 78 - theme->spacing_y));
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
  if (ImGui::Button("Browse##hdpack", ImVec2(78, 30)))
    picker_select_folder(m, "Select HD pack folder (contains hires.txt)",
                         [m](const char* path) { picker_done_display_path(m, path); });
}

}  // namespace

// A null path is ignored, so the pack folder stays as it was and no message appears.
void picker_done_display_path(LauncherModel* m, const char* path) {
  if (path && !launcher_copy_path(m->settings.hd_pack_dir, sizeof m->settings.hd_pack_dir, path))
    std::snprintf(m->status_line, sizeof m->status_line, "The chosen path is too long.");
}

void launcher_sync_renderer_name(LauncherModel* m) {
  const auto* names = static_cast<const char* const*>(m->host.renderer_names);
  const int i = m->settings.renderer_index;
  // Without a name list, or with an index outside it, the stored name becomes empty and no earlier
  // renderer's name remains.
  const char* name = names && i >= 0 && i < m->host.renderer_count && names[i] ? names[i] : "";
  std::snprintf(m->settings.renderer, sizeof m->settings.renderer, "%s", name);
}

// Measures the texts vsync_combo_row can list, with VRR only where it is offered. An entry added
// to that combo has to be measured here too.
float ui_vsync_width(const LauncherModel* m, const Theme* theme) {
  float widest = 0;
  for (const char* t : {"On", "Off", "Adaptive"}) widest = std::fmax(widest, std::ceil(ImGui::CalcTextSize(t).x));
  if (m->host.vsync_adaptive) widest = std::fmax(widest, std::ceil(ImGui::CalcTextSize("VRR").x));
  return ui_setting_value("VSync", theme, widest, true);
}

// Mods that hold VSync off are listed by the model's mod host; the model never takes one (run_window leaves it
// empty), so no mod overrides the row.
bool ui_vsync_mod_override(LauncherModel*, const Theme*) { return false; }

void ui_aspect_row(LauncherModel* m, const Theme* theme) {
  const HostDescription& h = m->host;
  const char* label = h.aspect_label && *h.aspect_label ? h.aspect_label : "Aspect ratio";
  ImGui::PushID("aspect_ratio");
  float w = ui_stepper_width(m, label, theme, step_aspect, text_aspect);
  // The tag's width is added to the button's when the label is laid out, so "EXPERIMENTAL" fits on
  // the same line.
  const float tag = h.aspect_experimental ? ImGui::CalcTextSize("EXPERIMENTAL").x + 8 : 0;
  ui_setting_label(label, theme, w + tag);
  // The button's text changes with each click. ImGui derives an id from the label, so a constant
  // id is supplied to keep it the same widget.
  if (ImGui::Button(ui_fixed_id(text_aspect(m), "value").c_str(), ImVec2(w, 30))) step_aspect(m);
  if (h.aspect_hint && *h.aspect_hint && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", h.aspect_hint);
  if (h.aspect_experimental) {
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(theme->warn), "EXPERIMENTAL");
  }
  ImGui::PopID();
}

void ui_thread_rows(LauncherModel* m, const Theme* theme) {
  // These rows show only for the renderer at index 1, and the test runs each frame, so they follow
  // the renderer choice.
  if (!m->host.render_thread_row || m->settings.renderer_index != 1) return;
  LauncherSettings& s = m->settings;
  checkbox_row("Render thread", "##render_thread", theme, &s.render_thread,
               "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or glitches. Applies at next launch.");
  // The rows below depend on the render thread. Switching it off greys them but keeps their stored
  // values for when it is turned on again.
  ImGui::BeginDisabled(!s.render_thread);
  checkbox_row("Present thread", "##present_thread", theme, &s.present_thread,
               "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render thread. Applies at next launch.");
  if (!m->host.hide_smooth_motion)
    checkbox_row("Smooth motion", "##frame_generation", theme, &s.frame_generation,
                 "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame of delay. Needs Render thread. Applies at next launch.");
  ImGui::EndDisabled();
}

void ui_internal_resolution_combo(LauncherModel* m) {
  const HostDescription& h = m->host;
  const auto* names = static_cast<const char* const*>(h.internal_resolution_names);
  const auto* values = static_cast<const int32_t*>(h.internal_resolutions);
  const bool offered = h.internal_resolution_row && names && values && h.internal_resolution_count > 0;
  const char* preview = "";
  // The offered flag is part of the loop condition, so null lists are never indexed. A value
  // missing from the list leaves the preview empty.
  for (int i = 0; offered && i < h.internal_resolution_count; ++i)
    if (values[i] == m->settings.internal_resolution && names[i]) preview = names[i];
  if (ImGui::BeginCombo("##internal_resolution", preview)) {
    for (int i = 0; offered && i < h.internal_resolution_count; ++i) {
      if (!names[i] || !*names[i]) continue;
      ImGui::PushID(i);
      if (ui_list_item(names[i], values[i] == m->settings.internal_resolution))
        m->settings.internal_resolution = values[i];
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

// Cycles through the offered values plus the value the session started with and the stored
// default, so a custom setting can be reached again. With widths 960, 1280, 1600, 1920 and a start
// of 1440, the step from 1280 gives 1440 and the next 1600.
int32_t stepper_next(const LauncherModel* m, int32_t LauncherSettings::*field, const int32_t* offered, int count,
                     std::optional<int32_t> outside) {
  // Two spare places are for the start value and the default; the loop below stops early enough to
  // leave them free.
  int32_t cycle[kStepperMostValues + 2];
  int n = 0;
  for (int i = 0; i < count && n < kStepperMostValues; ++i) cycle[n++] = offered[i];
  const auto add = [&cycle, &n](int32_t v) {
    // Zero, negative and already listed values are not added, so none appears twice in the cycle.
    if (v <= 0 || std::find(cycle, cycle + n, v) != cycle + n) return;
    // Inserts before the first larger value, which keeps the cycle ascending as long as the
    // offered values are. The tail is copied from the back because source and target overlap.
    int32_t* at = std::find_if(cycle, cycle + n, [v](int32_t x) { return x > v; });
    std::copy_backward(at, cycle + n, cycle + n + 1);
    *at = v;
    ++n;
  };
  add(m->settings_at_start.*field);
  if (m->has_stepper_defaults) add(m->stepper_defaults.*field);
  if (n == 0) return m->settings.*field;
  const int32_t v = m->settings.*field;
  const int32_t* at = std::find(cycle, cycle + n, v);
  if (at != cycle + n) return at + 1 == cycle + n ? cycle[0] : at[1];
  // A current value that is in neither list jumps to the caller's fixed choice if there is one,
  // else to the next larger value, wrapping past the top to the first.
  if (outside) return *outside;
  const int32_t* above = std::find_if(cycle, cycle + n, [v](int32_t x) { return x > v; });
  return above == cycle + n ? cycle[0] : *above;
}

// The rewind steppers show the value the host runs with, offered or not.
void step_rewind_depth(LauncherModel* m) {
  static constexpr int32_t kDepths[] = {50, 100, 150, 200};
  // Passes no fixed choice for unlisted depths: a stray 120 steps to 150, and 250 wraps to 50.
  if (m->host.rewind_row) m->settings.rewind_depth = stepper_next(m, &LauncherSettings::rewind_depth, kDepths, 4);
}
const char* text_rewind_depth(const LauncherModel* m) {
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%d", m->settings.rewind_depth);
  return buf;
}
void step_rewind_interval(LauncherModel* m) {
  static constexpr int32_t kIntervals[] = {1, 4, 8, 12, 15, 30};
  if (m->host.rewind_row)
    m->settings.rewind_interval = stepper_next(m, &LauncherSettings::rewind_interval, kIntervals, 6);
}
const char* text_rewind_interval(const LauncherModel* m) {
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%d", m->settings.rewind_interval);
  return buf;
}

void ui_panel_video(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("disp", 0, settings_two_column && !settings_left_extended(m));
  ui_draw_display_settings(m, theme);
  ui_end_auto_child("disp");
}

// Draws the rows the host offers, in one of three forms: fullscreen only for one profile, a short
// form when display_options_offered is false, and the full form otherwise. Rows write straight
// into the settings, so later rows already see a change made earlier in the frame.
void ui_draw_display_settings(LauncherModel* m, const Theme* theme) {
  ui_section_header("DISPLAY");
  const HostDescription& h = m->host;
  LauncherSettings& s = m->settings;
  if (settings_table_mode) {
    // Inside the host's option groups: its add-ons and picture options lead the section.
    if (const LauncherContentHooks* c = launcher_content_hooks(); c && c->display_rows) c->display_rows(m);
  }
  if (m->profile && m->profile->key && std::strcmp(m->profile->key, "ps2") == 0) {
    ui_fullscreen_row(m, theme);
    return;
  }
  // The same conditions step_aspect tests, so the row is not shown when a click could never change
  // anything.
  const bool aspect = (h.view_modes && h.view_mode_count > 0) || h.aspect_choices;
  const bool layouts = h.screen_layouts && h.screen_layout_count > 0;
  if (!display_options_offered(m)) {
    ui_window_scale_row(m, theme);
    ui_thread_rows(m, theme);
    ui_fullscreen_row(m, theme);
    if (layouts) scoped_stepper("screen_layout", m, "Screen layout", theme, step_screen_layout, text_screen_layout, nullptr);
    if (aspect) ui_aspect_row(m, theme);
    if (h.integer_scaling_row) checkbox_row("Integer scaling", "##intscale", theme, &s.integer_scaling, nullptr);
    filter_row(m, theme, false);
    if (h.affine_filter_row) checkbox_row("Affine background smoothing", "##affine_filter", theme, &s.affine_filter, nullptr);
    if (h.frame_blend_row) checkbox_row("Frame blending", "##frame_blend", theme, &s.frame_blend, kFrameBlendHover);
    if (h.run_ahead_row) ui_run_ahead_row(m, theme);
    if (h.vsync_mode_row) {
      if (!ui_vsync_mod_override(m, theme)) {
        // Works on a temporary because checkbox_row stores 0 or 1, and those are not the vsync
        // codes, where 2 is off.
        int32_t on = s.vsync != 2;
        checkbox_row("VSync", "##vsync", theme, &on,
                     "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game fast.");
        // Any code other than 2 counts as on. A stored 3 or 4 therefore survives while the box
        // stays ticked; only switching on from 2 gives 1.
        s.vsync = on ? (s.vsync == 2 ? 1 : s.vsync) : 2;
      }
    }
    ui_shader_preset_row(m, theme, 0);
    if (h.hd_texture_row) hd_pack_basic_row(m, theme);
    return;
  }
  if (h.window_width_row) ui_stepper_row(m, "Window size", theme, step_window_width, text_window_width, nullptr);
  else ui_window_scale_row(m, theme);
  if (h.integer_scaling_row) checkbox_row("Integer scaling", "##intscale", theme, &s.integer_scaling, nullptr);
  // A host that supplies a name list with a count of zero gets no row, since its combo would be
  // empty. Without a name list the row is shown.
  if (h.renderer_row && (!h.renderer_names || h.renderer_count > 0)) renderer_row(m, theme);
  // Comes after the renderer row, so a renderer picked in this frame already decides whether the
  // thread rows appear.
  ui_thread_rows(m, theme);
  if (h.automatic_quality_row) {
    checkbox_row("Automatic quality", "##automatic_quality", theme, &s.automatic_quality, nullptr);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(theme->text_muted), "When enabled, resolution and SSAA are targets. The game may lower them to keep up. Gameplay Graphics settings show the current quality.");
    ImGui::PopTextWrapPos();
  }
  if (h.internal_resolution_row) internal_resolution_row(m, theme);
  ui_fullscreen_row(m, theme);
  if (layouts) scoped_stepper("screen_layout", m, "Screen layout", theme, step_screen_layout, text_screen_layout, nullptr);
  if (aspect) ui_aspect_row(m, theme);
  filter_row(m, theme, true);
  if (h.frame_blend_row) checkbox_row("Frame blending", "##frame_blend", theme, &s.frame_blend, kFrameBlendHover);
  if (h.antialiasing_row) scoped_stepper("antialiasing", m, "Antialiasing", theme, step_antialiasing, text_antialiasing, nullptr);
  if (h.fmv_filter_row) {
    // With antialiasing off the FMV row is greyed and shows "Nearest". The stored fmv_filter is
    // untouched and returns once antialiasing is on.
    const bool hard = h.antialiasing_row && s.antialiasing == 0;
    ImGui::PushID("fmv_filter");
    ImGui::BeginDisabled(hard);
    ui_stepper_row(m, "FMV filtering", theme, hard ? step_nothing : step_fmv_filter, hard ? text_fmv_nearest : text_fmv_filter,
                   hard ? "Antialiasing is off, so video is presented with hard pixels." : nullptr);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  if (h.affine_filter_row) checkbox_row("Affine background smoothing", "##affine_filter", theme, &s.affine_filter, nullptr);
  ui_shader_preset_row(m, theme, 0);
  if (h.screen_model_row) ui_stepper_row(m, "Screen model", theme, step_screen_model, text_screen_model, nullptr);
  if (h.scanlines_row) scanlines_rows(m, theme);
  // Renderer index 0 hides these rows only when the host lets the player choose a renderer.
  // Without that choice the index is not considered.
  if (h.presentation_target_row && (!h.renderer_row || s.renderer_index != 0)) frame_interpolation_rows(m, theme);
  if (h.vsync_mode_row) vsync_combo_row(m, theme);
  if (h.skip_fmv_row) checkbox_row("Skip FMVs", "##skipfmv", theme, &s.skip_fmv, nullptr);
  if (h.rewind_row) {
    checkbox_row("Rewind", "##rewind_enabled", theme, &s.rewind_enabled,
                 "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored history.");
    // Read once after the checkbox, so the disable and enable calls below test the same value and
    // stay paired, as ImGui requires.
    const bool off = s.rewind_enabled == 0;
    if (off) ImGui::BeginDisabled();
    ui_stepper_row(m, "Rewind buffer", theme, step_rewind_depth, text_rewind_depth,
                   "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more memory.\nTakes effect on the next launch.");
    ui_stepper_row(m, "Rewind interval", theme, step_rewind_interval, text_rewind_interval,
                   "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control when choosing a moment.\nTakes effect on the next launch.");
    if (off) ImGui::EndDisabled();
  }
  if (h.run_ahead_row) ui_run_ahead_row(m, theme);
  if (h.hd_texture_row) hd_texture_row(m, theme);
}
