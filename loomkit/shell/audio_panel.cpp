// AUDIO panel: sample rate and volume (and the output device and high-quality rows a host may offer).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"

void step_sample_rate(LauncherModel* m) {
  int& f = m->settings.audio_frequency;
  switch (f) {
    case 32040: f = 32000; break;
    case 32000: f = 44100; break;
    case 44100: f = 48000; break;
    case 48000: f = 32040; break;
    default: f = 32000; break;
  }
}

const char* ui_sample_rate_label(const LauncherModel* m) {
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%d Hz", m->settings.audio_frequency);
  return buf;
}

void ui_panel_audio(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("audio", 0, settings_two_column);
  ui_draw_audio_settings(m, theme);
  ui_end_auto_child("audio");
}

void ui_draw_audio_settings(LauncherModel* m, const Theme* theme) {
  ui_section_header("AUDIO");
  LauncherSettings& s = m->settings;
  if (s.audio_frequency > 0 && !(m->profile && m->profile->no_sample_rate))
    ui_stepper_row(m, "Sample rate", theme, step_sample_rate, ui_sample_rate_label,
                   "Choose the host audio output sample rate. Game and music speed stay unchanged.");
  ui_setting_label("Volume", theme, 150);
  ImGui::PushID("vol");
  if (ImGui::Button("-", ImVec2(32, 30))) s.volume = s.volume - 5 < 0 ? 0 : s.volume - 5;
  ImGui::SameLine(0, 6);
  char text[16];
  std::snprintf(text, sizeof text, "%d%s", s.volume, "%");
  const float tw = ImGui::CalcTextSize(text).x;
  const float x = ImGui::GetCursorPosX();
  ImGui::SetCursorPosX(x + (74 - tw) / 2);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(x + 74 + 6);
  if (ImGui::Button("+", ImVec2(32, 30))) s.volume = s.volume + 5 > 100 ? 100 : s.volume + 5;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Adjust the game's output volume.");
  ImGui::PopID();
  const HostDescription& h = m->host;
  if (h.audio_device_count > 0 && h.audio_devices) {
    ui_label("Output device", theme, 0);
    ImGui::SetNextItemWidth(-1);
    const auto* names = static_cast<const char* const*>(h.audio_devices);
    if (ImGui::BeginCombo("##audiodev", s.audio_device[0] ? s.audio_device : "(system default)")) {
      if (ImGui::Selectable("(system default)", s.audio_device[0] == '\0')) s.audio_device[0] = '\0';
      for (int i = 0; i < h.audio_device_count; ++i)
        if (names[i] && *names[i] && ImGui::Selectable(names[i], std::strcmp(names[i], s.audio_device) == 0))
          std::snprintf(s.audio_device, sizeof s.audio_device, "%s", names[i]);
      ImGui::EndCombo();
    }
  }
  if (h.spu_quality_row) {
    ui_setting_label("High-quality SPU", theme, ImGui::GetFrameHeight());
    bool on = s.spu_quality != 0;
    if (ImGui::Checkbox("##spuhq", &on)) s.spu_quality = on;
  }
}
