// DISPLAY panel: window, filtering, presentation and rewind rows the host offers, and their steppers.
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"

namespace {

bool in_set(int v, std::initializer_list<int> set) {
  for (int s : set)
    if (v == s) return true;
  return false;
}

void checkbox_row(const char* label, const char* id, const Theme* theme, int32_t* field, const char* hover) {
  ui_setting_label(label, theme, ImGui::GetFrameHeight());
  bool on = *field != 0;
  if (ImGui::Checkbox(id, &on)) *field = on ? 1 : 0;
  if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
}

int next_in(int v, std::initializer_list<int> set, int fallback) {
  const int* b = set.begin();
  for (size_t i = 0; i < set.size(); ++i)
    if (b[i] == v) return b[(i + 1) % set.size()];
  return fallback;
}

void step_window_width(LauncherModel* m) {
  m->settings.window_width = next_in(m->settings.window_width, {960, 1280, 1600, 1920}, 1280);
}
const char* text_window_width(const LauncherModel* m) {
  static char buf[32];
  const int w = m->settings.window_width > 0 ? m->settings.window_width : 960;
  const int a = m->settings.view_mode;
  const int h = a <= 0 ? w * 3 / 4 : (a == 1 ? w * 9 / 16 : w * 9 / 21);
  std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
  return buf;
}
void step_antialiasing(LauncherModel* m) { m->settings.antialiasing = next_in(m->settings.antialiasing, {0, 2, 4, 8}, 0); }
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
  v = v <= 0 ? 2 : (v >= 4 ? 1 : v + 1);
}
const char* text_supersampling(const LauncherModel* m) {
  static const char* kText[] = {"1x", "2x", "3x", "4x"};
  const int v = m->settings.internal_scale;
  return kText[v <= 1 ? 0 : (v >= 4 ? 3 : v - 1)];
}

}  // namespace

void step_rewind_depth(LauncherModel* m) {
  if (m->host.rewind_row) m->settings.rewind_depth = next_in(m->settings.rewind_depth, {50, 100, 150, 200}, 100);
}
const char* text_rewind_depth(const LauncherModel* m) {
  static char buf[16];
  const int v = m->settings.rewind_depth;
  std::snprintf(buf, sizeof buf, "%d", in_set(v, {50, 100, 150, 200}) ? v : 50);
  return buf;
}
void step_rewind_interval(LauncherModel* m) {
  if (m->host.rewind_row)
    m->settings.rewind_interval = next_in(m->settings.rewind_interval, {1, 4, 8, 12, 15, 30}, 30);
}
const char* text_rewind_interval(const LauncherModel* m) {
  static char buf[16];
  const int v = m->settings.rewind_interval;
  std::snprintf(buf, sizeof buf, "%d", in_set(v, {1, 4, 8, 12, 15, 30}) ? v : 15);
  return buf;
}

void ui_panel_video(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("disp", 0);
  ui_draw_display_settings(m, theme);
  ui_end_auto_child("disp");
}

void ui_draw_display_settings(LauncherModel* m, const Theme* theme) {
  ui_section_header("DISPLAY");
  const HostDescription& h = m->host;
  LauncherSettings& s = m->settings;
  if (m->profile && std::strcmp(m->profile->key, "ps2") == 0) {
    ui_fullscreen_row(m, theme);
    return;
  }
  if (h.window_width_row) ui_stepper_row(m, "Window size", theme, step_window_width, text_window_width, nullptr);
  else ui_window_scale_row(m, theme);
  if (display_options_offered(m)) {
    if (h.integer_scaling_row) checkbox_row("Integer scaling", "##intscale", theme, &s.integer_scaling, nullptr);
    if (h.automatic_quality_row) checkbox_row("Automatic quality", "##automatic_quality", theme, &s.automatic_quality, nullptr);
    if (h.internal_resolution_row)
      ui_stepper_row(m, "Supersampling", theme, step_supersampling, text_supersampling,
                     "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
  ui_fullscreen_row(m, theme);
  const bool hide_linear = h.hide_linear_filter || (m->profile && m->profile->no_linear_filter);
  if (!h.sharp_filter_row && !h.texture_filter_row && !hide_linear)
    checkbox_row("Linear filtering", "##filter", theme, &s.linear_filtering, nullptr);
  if (h.frame_blend_row)
    checkbox_row("Frame blending", "##frame_blend", theme, &s.frame_blend,
                 "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
  if (h.antialiasing_row) ui_stepper_row(m, "Antialiasing", theme, step_antialiasing, text_antialiasing, nullptr);
  if (h.affine_filter_row) checkbox_row("Affine background smoothing", "##affine_filter", theme, &s.affine_filter, nullptr);
  if (h.skip_fmv_row) checkbox_row("Skip FMVs", "##skipfmv", theme, &s.skip_fmv, nullptr);
  if (h.rewind_row) {
    checkbox_row("Rewind", "##rewind_enabled", theme, &s.rewind_enabled,
                 "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored history.");
    const bool off = s.rewind_enabled == 0;
    if (off) ImGui::BeginDisabled();
    ui_stepper_row(m, "Rewind buffer", theme, step_rewind_depth, text_rewind_depth,
                   "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more memory.\nTakes effect on the next launch.");
    ui_stepper_row(m, "Rewind interval", theme, step_rewind_interval, text_rewind_interval,
                   "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control when choosing a moment.\nTakes effect on the next launch.");
    if (off) ImGui::EndDisabled();
  }
  if (h.run_ahead_row) ui_run_ahead_row(m, theme);
}
