// The shell's own game card and controller panel, drawn until the content and input areas install theirs.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"

namespace {
ImVec4 v4(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

void shell_game_card_draw(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("game", 200, dashboard_game_fills_column);
  ui_section_header("GAME");
  const float avail = ImGui::GetContentRegionAvail().x;
  const float pic_h = std::fmax(90.0f, std::fmin(220.0f, dashboard_body_height * 0.35f));
  ui_image_centered(launcher_textures().boxart, avail, pic_h, avail);
  ImGui::TextUnformatted(m->title);
  if (m->region[0]) ImGui::TextColored(v4(theme->text_muted), "%s", m->region);
  ImGui::Spacing();
  const ImageIdentity& id = m->selected_image;
  char shown[320];
  ui_label(m->media_noun, theme, 0);
  ImGui::TextUnformatted(ui_ellipsize_left(id.has_image ? id.path : "(none selected)",
                                           ImGui::GetContentRegionAvail().x, shown, sizeof shown));
  char verdict[64];
  image_verdict_line(m, verdict, sizeof verdict);
  draw_verdict_icon(id.verdict == kVerdictVerified, theme, nullptr);
  ImGui::SameLine();
  ImGui::TextColored(v4(id.verdict == kVerdictVerified ? theme->good : (id.has_image ? theme->warn : theme->text_muted)),
                     "%s", verdict);
  if (id.detail[0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(theme->text_muted), "%s", id.detail);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  char label[96];
  std::snprintf(label, sizeof label, "Browse For %s", m->media_noun);
  const int count = m->host.file_patterns ? m->host.file_pattern_count : (m->profile ? m->profile->file_pattern_count : 0);
  const char* const* patterns =
      m->host.file_patterns ? static_cast<const char* const*>(m->host.file_patterns) : (m->profile ? m->profile->file_patterns : nullptr);
  const char* description = m->host.file_filter_text ? m->host.file_filter_text : (m->profile ? m->profile->file_filter_text : nullptr);
  if (!m->image_locked && ImGui::Button(label, ImVec2(0, 34)))
    picker_open_game_file(m, nullptr, patterns, count, description, 0);
  if (picker_native_failed()) {
    ImGui::TextColored(v4(theme->warn), "The desktop file picker could not run.");
    std::snprintf(label, sizeof label, "Browse For %s (built-in)", m->media_noun);
    if (ImGui::Button(label, ImVec2(0, 34)))
      picker_builtin_open(m, picker_game_file_request(m, nullptr, patterns, count, description, 0));
  }
  ui_end_auto_child("game");
}

void shell_controller_panel_draw(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("controller", 120);
  ui_section_header("PLAYERS");
  static const ComboItem kSources[] = {{0, "None"}, {1, "Keyboard"}, {2, "Gamepad"}};
  const int players = m->players < 8 ? m->players : 8;
  for (int i = 0; i < players; ++i) {
    ImGui::PushID(i);
    char name[16];
    std::snprintf(name, sizeof name, "Player %d", i + 1);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(theme->text), "%s", name);
    ImGui::SameLine(110);
    ImGui::SetNextItemWidth(140);
    int src = m->settings.source[i];
    const char* preview = src >= 0 && src <= 2 ? kSources[src].text : "";
    if (ImGui::BeginCombo("##source", preview)) {
      for (const ComboItem& it : kSources)
        if (ImGui::Selectable(it.text, it.value == src)) m->settings.source[i] = it.value;
      ImGui::EndCombo();
    }
    if (m->profile && m->profile->pad_type_count > 0) {
      ImGui::SameLine();
      ImGui::SetNextItemWidth(140);
      const int t = m->settings.pad_type[i];
      const char* tp = "";
      for (int k = 0; k < m->profile->pad_type_count; ++k)
        if (m->profile->pad_types[k].id == t) tp = m->profile->pad_types[k].name;
      if (ImGui::BeginCombo("##padtype", tp)) {
        for (int k = 0; k < m->profile->pad_type_count; ++k)
          if (ImGui::Selectable(m->profile->pad_types[k].name, m->profile->pad_types[k].id == t))
            m->settings.pad_type[i] = m->profile->pad_types[k].id;
        ImGui::EndCombo();
      }
    }
    ImGui::PopID();
  }
  ui_end_auto_child("controller");
}
