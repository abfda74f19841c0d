// The shell's own players panel, drawn until the input area installs its own.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

// Draws one row per player with a combo for the input source and, when the profile lists pad
// types, a second one for the pad. Column widths are worked out once before the rows, so all rows
// line up. A pick is written straight into the model's settings, which are read again each frame.
void shell_controller_panel_draw(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("controller", 120);
  ui_section_header("PLAYERS");
  static const ComboItem kSources[] = {{0, "None"}, {1, "Keyboard"}, {2, "Gamepad"}};
  const int players = m->players < 8 ? m->players : 8;
  // Widths: 140 for each combo where they fit, else the widest entry of each; where even that does not fit, the
  // pad type goes on a line of its own.
  const bool pad_types = m->profile && m->profile->pad_type_count > 0;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float label_w = ImGui::CalcTextSize("Player 8").x + style.ItemSpacing.x * 2;
  // The frame height added here leaves room for the combo's square arrow button.
  auto fit = [&](const char* text) { return ImGui::CalcTextSize(text).x + style.FramePadding.x * 2 + ImGui::GetFrameHeight(); };
  float src_need = 0, pad_need = 0;
  for (const ComboItem& it : kSources) src_need = std::fmax(src_need, fit(it.text));
  for (int k = 0; pad_types && k < m->profile->pad_type_count; ++k) pad_need = std::fmax(pad_need, fit(m->profile->pad_types[k].name));
  const float avail = ImGui::GetContentRegionAvail().x - label_w;
  float src_w = 140, pad_w = 140;
  bool pad_own_line = false;
  // 280 is two combos of 140.
  if (pad_types && avail < 280 + style.ItemSpacing.x) {
    if (avail >= src_need + pad_need + style.ItemSpacing.x) {
      // What is left over is shared equally: 250 available, needs of 100 and 120 and a gap of 8
      // leave 22, so the combos get 111 and 131.
      const float spare = avail - src_need - pad_need - style.ItemSpacing.x;
      src_w = src_need + spare / 2;
      pad_w = pad_need + spare / 2;
    } else {
      pad_own_line = true;
      // Never narrower than the longest source name, even if that exceeds the space.
      src_w = pad_w = std::fmax(std::fmin(140.0f, avail), src_need);
    }
  } else if (!pad_types) {
    src_w = std::fmin(140.0f, std::fmax(avail, src_need));
  }
  for (int i = 0; i < players; ++i) {
    // Keeps the combos' IDs, which are the same text in each row, apart.
    ImGui::PushID(i);
    char name[16];
    std::snprintf(name, sizeof name, "Player %d", i + 1);
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(theme->text), "%s", name);
    ImGui::SameLine(x0 + label_w);
    ImGui::SetNextItemWidth(src_w);
    int src = m->settings.source[i];
    // A stored source outside the table shows as blank and stays stored until another is picked.
    const char* preview = src >= 0 && src <= 2 ? kSources[src].text : "";
    if (ImGui::BeginCombo("##source", preview)) {
      for (const ComboItem& it : kSources)
        if (ui_list_item(it.text, it.value == src)) m->settings.source[i] = it.value;
      ImGui::EndCombo();
    }
    if (pad_types) {
      if (pad_own_line)
        ImGui::SetCursorPosX(x0 + label_w);
      else
        ImGui::SameLine();
      ImGui::SetNextItemWidth(pad_w);
      const int t = m->settings.pad_type[i];
      // Stays blank when no pad type of the profile has the stored id.
      const char* tp = "";
      for (int k = 0; k < m->profile->pad_type_count; ++k)
        if (m->profile->pad_types[k].id == t) tp = m->profile->pad_types[k].name;
      if (ImGui::BeginCombo("##padtype", tp)) {
        for (int k = 0; k < m->profile->pad_type_count; ++k)
          if (ui_list_item(m->profile->pad_types[k].name, m->profile->pad_types[k].id == t))
            m->settings.pad_type[i] = m->profile->pad_types[k].id;
        ImGui::EndCombo();
      }
    }
    ImGui::PopID();
  }
  ui_end_auto_child("controller");
}
