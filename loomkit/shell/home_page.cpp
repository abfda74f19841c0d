// Home: the panels the console profile lists, in two columns from 820 pixels on, else one column.
#include <algorithm>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"

namespace {
void draw(const PanelEntry* e, LauncherModel* m, const Theme* t) {
  if (e) e->draw(m, t);
}

// Each present panel, preceded by a vertical gap unless it comes first (first: whether one was drawn already).
void draw_after_gaps(std::initializer_list<const PanelEntry*> panels, LauncherModel* m, const Theme* t, float gap,
                     bool first = false) {
  for (const PanelEntry* e : panels) {
    if (!e) continue;
    if (!first) ImGui::Dummy(ImVec2(0, gap));
    first = false;
    draw(e, m, t);
  }
}

void draw_save(const PanelEntry* save, LauncherModel* m, const Theme* t, float gap, bool fills) {
  ImGui::Dummy(ImVec2(0, gap));
  dashboard_save_fills_column = fills;
  draw(save, m, t);
  dashboard_save_fills_column = false;
}

// The 400-pixel game column: as tall as the page when it fills it, else as tall as its content.
void game_column(const PanelEntry* game, bool fills, LauncherModel* m, const Theme* t) {
  dashboard_game_fills_column = fills;
  if (fills) {
    ImGui::BeginChild("dash_l", ImVec2(400, 0), false, ImGuiWindowFlags_NavFlattened);
    draw(game, m, t);
    ImGui::EndChild();
    return;
  }
  ui_begin_auto_child("dash_l", 420, false, false, 400);
  draw(game, m, t);
  ui_end_auto_child("dash_l");
}
// More than two players: the controller panel scrolls in its own region above a band of at least 300 pixels for
// the panels below; the band grows to what they took on the frame before, so none of them is cut off.
void players_column(LauncherModel* m, const Theme* t, const PanelEntry* ctrl, const PanelEntry* tpak,
                    const PanelEntry* ident, const PanelEntry* save) {
  static float below_height = 0;
  const float gap = t->spacing_x;
  ImGui::BeginChild("dash_r", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y)), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
  const float band = std::max(300.0f + gap, below_height);
  ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - band)), false,
                    ImGuiWindowFlags_NavFlattened);
  draw(ctrl, m, t);
  ImGui::EndChild();
  const float ctrl_bottom = ImGui::GetItemRectMax().y;
  draw_after_gaps({tpak, ident}, m, t, gap);
  draw_save(save, m, t, gap, true);
  below_height = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y - ctrl_bottom;
  ImGui::EndChild();
}
}  // namespace

void ui_draw_dashboard_wide(LauncherModel* m, const Theme* theme, const PanelEntry* game, const PanelEntry* controller,
                            const PanelEntry* tpak, const PanelEntry* identity, const PanelEntry* save) {
  const float gap = theme->spacing_x;
  if (game) {
    game_column(game, false, m, theme);
    ImGui::SameLine(0, gap);
  }
  ui_begin_auto_child("dash_r", 420, false, false, std::min(608.0f, ImGui::GetContentRegionAvail().x));
  draw_after_gaps({m->host.player_tab_layout ? nullptr : controller, tpak, identity, save}, m, theme, gap, true);
  ui_end_auto_child("dash_r");
}

void ui_draw_dashboard(LauncherModel* m, const Theme* theme, float width) {
  dashboard_body_height = ImGui::GetWindowHeight();
  const PanelEntry* game = panel_lookup(m, kPageHome, "game");
  const PanelEntry* ctrl = panel_lookup(m, kPageHome, "controller");
  const PanelEntry* save = panel_lookup(m, kPageHome, "save");
  const PanelEntry* tpak = panel_lookup(m, kPageHome, "tpak");
  const PanelEntry* ident = panel_lookup(m, kPageHome, "identity");
  const float gap = theme->spacing_x;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (width >= 820 && save && m->profile->wide_dashboard) {
    ui_draw_dashboard_wide(m, theme, game, ctrl, tpak, ident, save);
  } else if (width >= 820) {
    if (game) {
      game_column(game, !save, m, theme);
      if (ctrl) ImGui::SameLine(0, gap);
    }
    if (ctrl && save && m->players > 2) {
      players_column(m, theme, ctrl, tpak, ident, save);
    } else if (ctrl && save) {
      ui_begin_auto_child("dash_r", 420, false, false);
      draw(ctrl, m, theme);
      draw_after_gaps({tpak, ident}, m, theme, gap);
      draw_save(save, m, theme, gap, false);
      ui_end_auto_child("dash_r");
    } else if (ctrl) {
      ImGui::BeginChild("dash_r", ImVec2(0, 0), false, ImGuiWindowFlags_NavFlattened);
      draw(ctrl, m, theme);
      draw_after_gaps({tpak, ident}, m, theme, gap);
      ImGui::EndChild();
    }
  } else {
    dashboard_game_fills_column = false;
    draw(game, m, theme);
    if (game && ctrl) ImGui::Spacing();
    draw(ctrl, m, theme);
    for (const PanelEntry* e : {tpak, ident, save}) {
      if (!e) continue;
      ImGui::Spacing();
      draw(e, m, theme);
    }
  }
  ImGui::PopStyleColor();
}
