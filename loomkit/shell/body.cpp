// The launcher body: header, page buttons, accent rule, page area, footer and the shell's dialogs; the panel
// registry through which pages find the panels the console profile lists.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "loomkit/content/card_pages.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/netplay/lobby.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

namespace {

PanelEntry g_registry[] = {
    {"game", 0, 0, nullptr, nullptr},  // the content area's game card (run_window installs it)
    {"controller", 0, 1, nullptr, shell_controller_panel_draw},
    {"identity", 0, 1, ui_panel_identity_visible, ui_panel_identity},
    {"save", 0, 2, nullptr, nullptr},
    {"tpak", 0, 1, nullptr, nullptr},
    {"video", 1, 0, nullptr, ui_panel_video},
    {"audio", 1, 1, nullptr, ui_panel_audio},
    {"input", 1, 1, ui_panel_input_visible, ui_panel_input},
    {"system", 1, 1, ui_panel_system_visible, ui_panel_system},
    {"solar", 1, 1, ui_panel_solar_visible, ui_panel_solar},
    {"hotkeys", 1, 2, nullptr, ui_panel_hotkeys},
    {"controller_config", 2, 2, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

bool listed(const char* const* list, const char* id) {
  for (; list && *list; ++list)
    if (std::strcmp(*list, id) == 0) return true;
  return false;
}

void draw_skip_launcher_dialog(LauncherModel* m) {
  if (!m->skip_launcher_confirm) return;
  const char* name = "Skip the launcher on boot?";
  if (!ImGui::IsPopupOpen(name)) {
    ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  }
  if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26);
    ImGui::TextWrapped("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" to bring it back.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
      m->skip_launcher_confirm = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Skip on Boot", ImVec2(140, 0))) {
      m->settings.skip_launcher = 1;
      m->skip_launcher_confirm = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

void draw_builtin_picker_modal(LauncherModel* m, const Theme* theme) {
  if (!picker_builtin_is_open() || picker_builtin_tag() != 0) return;
  const char* name = "##builtin_picker_modal";
  ImGui::OpenPopup(name);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0));
  if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar)) {
    picker_builtin_draw(m, theme, true);
    ImGui::EndPopup();
  }
}

void page_buttons(LauncherModel* m, float header_top) {
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosY(header_top + 6);
  if (m->page == 0) {
    struct Button {
      const char* label;
      float width;
      int page;
      bool shown;
    } buttons[] = {{"Settings", 110, 1, true},
                   {"Mods", 110, 4, m->mods != nullptr},
                   {"Custom Content", 155, 10, false},
                   {"Assist Tools", 110, 5, m->host.assist_controls != 0},
                   {"Credits", 110, 6, m->host.credits && *m->host.credits}};
    float total = 0;
    int n = 0;
    for (const auto& b : buttons)
      if (b.shown) {
        total += b.width;
        ++n;
      }
    total += 6.0f * (n - 1);
    ImGui::SetCursorPosX(right - total);
    bool first = true;
    for (const auto& b : buttons) {
      if (!b.shown) continue;
      if (!first) ImGui::SameLine(0, 6);
      first = false;
      if (ImGui::Button(b.label, ImVec2(b.width, 34))) launcher_set_page(m, b.page);
    }
  } else if (m->page == 7) {
    const float w = std::ceil(ImGui::CalcTextSize("LOBBY").x);
    ImGui::SetCursorPosX(right - w);
    ImGui::SetCursorPosY(header_top + 6 + (34 - ImGui::GetFontSize()) / 2);
    ImGui::TextColored(v4(launcher_current_theme()->accent2), "LOBBY");
  } else {
    ImGui::SetCursorPosX(right - 110);
    if (ImGui::Button("< Back", ImVec2(110, 34))) launcher_set_page(m, (m->page == 3 || m->page == 9) ? 8 : 0);
  }
}

}  // namespace

float dashboard_body_height = 0;
bool dashboard_game_fills_column = false;
bool dashboard_save_fills_column = false;

bool panel_registry_install(const char* id, PanelDraw draw, PanelPredicate visible) {
  for (PanelEntry* e = g_registry; e->id; ++e)
    if (std::strcmp(e->id, id) == 0) {
      e->draw = draw;
      if (visible) e->visible = visible;
      return true;
    }
  return false;
}

const PanelEntry* panel_lookup(const LauncherModel* m, int page, const char* id) {
  if (!m->profile) return nullptr;
  const char* const* list = page == 0 ? m->profile->home_panels
                            : page == 1 ? m->profile->settings_panels
                                        : m->profile->config_panels;
  if (!listed(list, id)) return nullptr;
  for (const PanelEntry* e = g_registry; e->id; ++e)
    if (std::strcmp(e->id, id) == 0) {
      if (!e->draw || (e->visible && !e->visible(m))) return nullptr;
      return e;
    }
  return nullptr;
}

void launcher_set_page(LauncherModel* m, int page) {
  if (page == 0 && m->netplay_pages_entered) m->netplay_pages_entered = false;
  m->page = page;
}

void ui_draw_body(LauncherModel* m, const Theme* theme, float width, float height) {
  content_import_poll(m);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ui_draw_background(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  // Header: brand mark, title and console name.
  const float header_top = ImGui::GetCursorPosY();
  const float f = ImGui::GetFontSize();
  const float block = f * 1.55f + ImGui::GetStyle().ItemSpacing.y + f;
  const UiTexture brand = launcher_textures().brand;
  if (brand.id && brand.width > 0) {
    float bw = 44, bh = 33;
    if (m->profile && m->profile->brand_picture && brand.height > 0) {
      bh = 32;
      bw = std::fmin(130.0f, brand.width * 32.0f / brand.height);
    }
    ImGui::SetCursorPosY(header_top + (block - bh) / 2);
    ui_image_fit(brand, bw, bh);
    ImGui::SameLine(0, 12);
    ImGui::SetCursorPosY(header_top);
  }
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title);
  ImGui::SetWindowFontScale(1.0f);
  if (m->system_name && *m->system_name) ImGui::TextColored(v4(theme->text_muted), "%s", m->system_name);
  ImGui::EndGroup();
  const float after_header = ImGui::GetCursorPosY();
  page_buttons(m, header_top);
  ImGui::SetCursorPosY(std::fmax(after_header, header_top + 40));
  // Accent rule.
  ImGui::Dummy(ImVec2(0, 8));
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ThemeColor l = theme->accent2, r = theme->accent2;
    l.a *= 0.9f;
    r.a *= 0.15f;
    dl->AddRectFilledMultiColor(p, ImVec2(right, p.y + 2), ui_color(l), ui_color(r), ui_color(r), ui_color(l));
    ui_soft_shadow(dl, p.x, p.y, p.x + (right - p.x) / 2, p.y + 2, 1, theme->accent2, 0.5f, 3);
    ImGui::Dummy(ImVec2(0, 2));
  }
  ImGui::Dummy(ImVec2(0, 12));
  // Page area.
  lobby_body_frame(m);
  const float area_h = std::fmax(80.0f, ImGui::GetContentRegionAvail().y - 92);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(0, area_h), false);
  ImGui::PopStyleColor();
  switch (m->page) {
    case 0: ui_draw_dashboard(m, theme, width); break;
    case 1: ui_draw_settings_page(m, theme); break;
    case 2:
      if (const PanelEntry* e = panel_lookup(m, 2, "controller_config")) e->draw(m, theme);
      break;
    case 3: case 7: case 8: case 9: lobby_draw_page(m, theme); break;
    case 4: draw_mods_page(m, theme); break;
    case 5: if (m->host.assist_controls) ui_draw_assist_tools_page(m, theme); break;
    case 10: draw_custom_content_page(m, theme); break;
    case 6: {
      ImGui::BeginChild("credits_page", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysAutoResize);
      ui_section_header("CREDITS");
      ImGui::PushTextWrapPos(0);
      const char* credits = m->host.credits && *m->host.credits ? m->host.credits
                                                                : "Credits have not been supplied for this title.";
      ImGui::TextColored(v4(theme->text), "%s", credits);
      ImGui::PopTextWrapPos();
      ImGui::EndChild();
      break;
    }
    default: break;
  }
  ImGui::EndChild();
  ui_draw_footer(m, theme, 92);
  if (!launch_jobs_running()) {
    ui_draw_first_run_setup(m, theme);
    ui_modal_switch_bios(m, theme);
    ui_modal_bios_not_ready(m, theme);
    ui_modal_optimize_fmv(m, theme);
    ui_modal_fmv_timing(m, theme);
    draw_builtin_picker_modal(m, theme);
    draw_memory_card_manager(m);
    draw_skip_launcher_dialog(m);
    ui_modal_restore_defaults(m);
  }
  draw_import_save_confirm(m);
  draw_content_name_modal(m, theme);
  ImGui::End();
  (void)height;
}

void ui_draw_footer(LauncherModel* m, const Theme* theme, float H) {
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float W = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ThemeColor l = theme->border, r = theme->accent2;
  l.a *= 0.2f;
  r.a *= 0.7f;
  dl->AddRectFilledMultiColor(o, ImVec2(o.x + W, o.y + 1.5f), ui_color(l), ui_color(r), ui_color(r), ui_color(l));
  const float x0 = ImGui::GetCursorPosX(), y0 = ImGui::GetCursorPosY();
  const float cy = y0 + 1.5f + (H - 1.5f - 46) / 2;
  if (m->page == 0 && !(m->profile && std::strcmp(m->profile->key, "ps2") == 0)) {
    const ImGuiStyle& st = ImGui::GetStyle();
    ImGui::SetCursorPos(ImVec2(x0, cy + (46 - (2 * st.FramePadding.y + ImGui::GetFontSize())) / 2));
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox("Skip launcher on boot", &skip)) {
      if (skip) m->skip_launcher_confirm = true;
      else m->settings.skip_launcher = 0;
    }
    if (m->host.record_replay_row && !m->host.in_game) {
      ImGui::SameLine(0, 18);
      bool rec = m->settings.record_replay != 0;
      if (ImGui::Checkbox("Record replay", &rec)) m->settings.record_replay = rec ? 1 : 0;
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", m->host.record_replay_text && *m->host.record_replay_text
                                    ? m->host.record_replay_text
                                    : "Record this session's inputs to a replay file.");
    }
  } else if (m->page == 1 && m->has_default_settings) {
    ImGui::SetCursorPos(ImVec2(x0, cy + 6));
    if (ImGui::Button("Restore Defaults", ImVec2(150, 34))) m->restore_defaults_request = true;
  }
  lobby_draw_footer(m, theme, x0, cy, W, 46);
  if (m->page == 3 || m->page == 7) {
    ImGui::SetCursorPos(ImVec2(x0, y0 + H));
    return;
  }
  if (m->host.in_game) {
    ImGui::SetCursorPos(ImVec2(x0 + W - 392, cy));
    if (ImGui::Button("QUIT GAME", ImVec2(170, 46))) m->outcome = 2;
  }
  if (m->page == 8) {
    ImGui::SetCursorPos(ImVec2(x0, y0 + H));
    return;
  }
  const bool ready = ready_to_play(m);
  const bool in_progress = m->play_request != 0;
  const bool enabled = ready && game_sources_ready(m) && !in_progress;
  const char* label = in_progress ? "Launching..." : (m->host.in_game ? "RESUME" : "PLAY");
  ImGui::SetCursorPos(ImVec2(x0 + W - 210, cy));
  if (ui_big_button("##play", label, 210, 46, enabled, true)) launcher_request_play(m);
  if (!enabled && !in_progress && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    const char* noun = m->media_noun;
    const ImageIdentity& id = m->selected_image;
    if (!game_sources_ready(m)) {
      ImGui::SetTooltip("Select and verify every required game image on Home first.");
    } else if (!id.has_image || std::strcmp(id.path, "--") == 0) {
      ImGui::SetTooltip("Select a valid %s first", noun);
    } else if (first_pak_not_ready(m) >= 0) {
      ImGui::SetTooltip("Select a cartridge and battery save for Player %d's Transfer Pak", first_pak_not_ready(m) + 1);
    } else if (first_missing_card_slot(m) >= 0) {
      char line[256] = {};
      host_card_missing_text(m, first_missing_card_slot(m), line, sizeof line);
      ImGui::SetTooltip("%s", line);
    } else if (m->job_running) {
      ImGui::SetTooltip("Wait for the current setup job to finish");
    } else if (id.detail[0]) {
      char line[64];
      image_verdict_line(m, line, sizeof line);
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
      ImGui::TextUnformatted(line);
      ImGui::TextUnformatted(id.detail);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    } else if (m->host.has_expected_crc32 && (id.verdict == kVerdictNone || id.verdict == kVerdictWrong)) {
      ImGui::SetTooltip("Select a verified %s first", noun);
    } else {
      ImGui::SetTooltip("Select a valid %s first", noun);
    }
  }
  ImGui::SetItemDefaultFocus();
  ImGui::SetCursorPos(ImVec2(x0, y0 + H));
}
