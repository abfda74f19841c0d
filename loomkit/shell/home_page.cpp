// Home: the panels the console profile lists, in two columns from 820 pixels on, else one column.
#include "imgui.h"
#include "loomkit/shell/shell_private.h"

namespace {
void draw(const PanelEntry* e, LauncherModel* m, const Theme* t) {
  if (e) e->draw(m, t);
}

// Each present panel after the first, preceded by a vertical gap.
void draw_after_gaps(std::initializer_list<const PanelEntry*> panels, LauncherModel* m, const Theme* t, float gap) {
  for (const PanelEntry* e : panels) {
    if (!e) continue;
    ImGui::Dummy(ImVec2(0, gap));
    draw(e, m, t);
  }
}

// The left column with the game card; the same line continues after the gap when a controller panel follows.
void game_column(const PanelEntry* game, const PanelEntry* ctrl, bool fills, LauncherModel* m, const Theme* t, float gap) {
  if (!game) return;
  dashboard_game_fills_column = fills;
  ImGui::BeginChild("dash_l", ImVec2(400, 0), false);
  draw(game, m, t);
  ImGui::EndChild();
  if (ctrl) ImGui::SameLine(0, gap);
}
}  // namespace

void ui_draw_dashboard(LauncherModel* m, const Theme* theme, float width) {
  dashboard_body_height = ImGui::GetWindowHeight();
  const PanelEntry* game = panel_lookup(m, 0, "game");
  const PanelEntry* ctrl = panel_lookup(m, 0, "controller");
  const PanelEntry* save = panel_lookup(m, 0, "save");
  const PanelEntry* tpak = panel_lookup(m, 0, "tpak");
  const PanelEntry* ident = panel_lookup(m, 0, "identity");
  const float gap = theme->spacing_x;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (width >= 820) {
    game_column(game, ctrl, !save, m, theme, gap);
    if (ctrl) {
      ImGui::BeginChild("dash_r", ImVec2(0, 0), false);
      draw(ctrl, m, theme);
      draw_after_gaps({tpak, ident}, m, theme, gap);
      if (save) {
        ImGui::Dummy(ImVec2(0, gap));
        dashboard_save_fills_column = m->players > 2;
        draw(save, m, theme);
        dashboard_save_fills_column = false;
      }
      ImGui::EndChild();
    }
  } else {
    dashboard_game_fills_column = false;
    draw(game, m, theme);
    bool any = game != nullptr;
    for (const PanelEntry* e : {ctrl, tpak, ident, save}) {
      if (!e) continue;
      if (any) ImGui::Spacing();
      draw(e, m, theme);
      any = true;
    }
  }
  ImGui::PopStyleColor();
}
