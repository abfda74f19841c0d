// The launcher body: header, page buttons, accent rule, page area, footer and the shell's dialogs; the panel
// registry through which pages find the panels the console profile lists.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "loomkit/content/card_pages.h"
#include "loomkit/content/content.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/netplay/lobby.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

namespace {

PanelEntry panel_registry[] = {
    {"game", kPageHome, 0, nullptr, nullptr},  // the content area's game card (run_window installs it)
    {"controller", kPageHome, 1, nullptr, shell_controller_panel_draw},
    {"identity", kPageHome, 1, ui_panel_identity_visible, ui_panel_identity},
    {"save", kPageHome, 2, nullptr, nullptr},
    {"tpak", kPageHome, 1, nullptr, nullptr},
    {"video", kPageSettings, 0, nullptr, ui_panel_video},
    {"audio", kPageSettings, 1, nullptr, ui_panel_audio},
    {"input", kPageSettings, 1, ui_panel_input_visible, ui_panel_input},
    {"system", kPageSettings, 1, ui_panel_system_visible, ui_panel_system},
    {"solar", kPageSettings, 1, ui_panel_solar_visible, ui_panel_solar},
    {"hotkeys", kPageSettings, 2, nullptr, ui_panel_hotkeys},
    {"controller_config", kPageControllerConfig, 2, nullptr, nullptr},
    {nullptr, kPageHome, 0, nullptr, nullptr},
};

bool listed(const char* const* list, const char* id) {
  for (; list && *list; ++list)
    if (std::strcmp(*list, id) == 0) return true;
  return false;
}

void draw_skip_launcher_dialog(LauncherModel* m) {
  static const ModalSpec kSpec{.name = "Skip the launcher on boot?"};
  const ModalAnswer answer = modal_confirm(
      kSpec, &m->skip_launcher_confirm,
      "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" to bring it back.",
      {.confirm = "Skip on Boot", .confirm_size = ImVec2(140, 0), .cancel_size = ImVec2(120, 0)});
  if (answer == kModalConfirm) m->settings.skip_launcher = 1;
}

// The name shown on the netplay pages' name button: the signed-in account's, else the settings'.
const char* netplay_player_name(const LauncherModel* m) {
  const NetplayInterface* api = lobby_api(m);
  if (api && api->sign_in_state && api->display_name && api->sign_in_state(api->user) == 2) {
    const char* account = api->display_name(api->user);
    if (account && *account) return account;
  }
  return m->settings.player_name;
}

void player_name_button(LauncherModel* m) {
  const char* name = netplay_player_name(m);
  char label[96];
  emoji_text_to_glyphs(*name ? name : "Set player name", label, sizeof label);
  ImGui::PushID("np_player_name");
  const bool pressed = ImGui::Button(label, ImVec2(170, 34));
  ImGui::PopID();
  if (pressed) {
    LobbyState& s = lobby_state();
    std::snprintf(s.name_edit, sizeof s.name_edit, "%s", name);
    s.name_modal_open = true;
  }
}

// Mods waits for a usable game: no hand-back or job in progress, and on disc consoles a verified image.
bool mods_button_enabled(const LauncherModel* m) {
  if (m->disc_handback || m->job_running) return false;
  const ImageIdentity& id = m->selected_image;
  return !(m->profile && m->profile->disc_system == 1 &&
           (!id.has_image || !id.path[0] || id.verdict != kVerdictVerified));
}

void page_buttons(LauncherModel* m, float header_top) {
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosY(header_top + 6);
  if (m->page == kPageHome) {
    struct Button {
      const char* label;
      float width;
      LauncherPage page;
      bool shown;
    } buttons[] = {{"Settings", 110, kPageSettings, true},
                   {"Mods", 110, kPageMods, m->mods != nullptr},
                   {"Custom Content", 155, kPageCustomContent, content_pages_available(m)},
                   {"Assist Tools", 110, kPageAssistTools, m->host.assist_controls != 0},
                   {"Credits", 110, kPageCredits, m->host.credits && *m->host.credits}};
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
      const bool disabled = b.page == kPageMods && !mods_button_enabled(m);
      ImGui::BeginDisabled(disabled);
      const bool pressed = ImGui::Button(b.label, ImVec2(b.width, 34));
      ImGui::EndDisabled();
      if (disabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Please select a valid game disc first.");
      if (pressed && (b.page != kPageCustomContent || content_pages_available(m))) launcher_set_page(m, b.page);
    }
    return;
  }
  if (m->page == kPageLobbyRoom) {
    const float w = std::ceil(ImGui::CalcTextSize("LOBBY").x);
    ImGui::SetCursorPosX(right - w);
    ImGui::SetCursorPosY(header_top + 6 + (34 - ImGui::GetFontSize()) / 2);
    ImGui::TextColored(v4(launcher_current_theme()->accent2), "LOBBY");
    return;
  }
  if ((m->page == kPageLobbies || m->page == kPageNetplayMode) && lobby_api(m)) {
    // The player-name button stands left of "< Back" on the lobby list and the netplay mode page.
    ImGui::SetCursorPosX(right - 110 - 170 - 6);
    player_name_button(m);
    ImGui::SetCursorPosY(header_top + 6);
  }
  ImGui::SetCursorPosX(right - 110);
  if (ImGui::Button("< Back", ImVec2(110, 34))) {
    if (m->page == kPageLobbies || m->page == kPageSignIn) lobby_open_page(m, kPageNetplayMode);
    else lobby_leave_flow(m);
  }
}

// The drawn brand mark of the "ps2" profile: three bars with lit tops and shaded sides, 44 x 34.
void draw_bar_mark(float left, float top) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 front = IM_COL32(0x2A, 0x6F, 0xE6, 255), lit = IM_COL32(0x66, 0xB1, 0xFF, 255),
              shade = IM_COL32(0x14, 0x3C, 0x8B, 255);
  const float heights[3] = {20, 30, 24};
  const float bottom = top + 34;
  for (int j = 0; j < 3; ++j) {
    const float x0 = left + 2 + 12.0f * j, x1 = x0 + 8, y0 = bottom - heights[j];
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, bottom), front);
    dl->AddQuadFilled(ImVec2(x0, y0), ImVec2(x1, y0), ImVec2(x1 + 4, y0 - 4), ImVec2(x0 + 4, y0 - 4), lit);
    dl->AddQuadFilled(ImVec2(x1, y0), ImVec2(x1 + 4, y0 - 4), ImVec2(x1 + 4, bottom - 4), ImVec2(x1, bottom), shade);
  }
}

// The page area scrolls so that the requested rows show with a 10-pixel margin.
void apply_body_scroll_request() {
  if (!body_scroll_request.raised) return;
  body_scroll_request.raised = false;
  const float view_top = ImGui::GetWindowPos().y, view_bottom = view_top + ImGui::GetWindowHeight();
  const float delta = body_scroll_delta(body_scroll_request.top, body_scroll_request.bottom, view_top, view_bottom);
  if (delta != 0) ImGui::SetScrollY(ImGui::GetScrollY() + delta);
}

}  // namespace

void draw_builtin_picker_modal(LauncherModel* m, const Theme* theme) {
  if (!builtin_browser_open() || picker_builtin_tag() != 0) return;
  // 720 wide, narrower in a small window so that every line fits or wraps inside it.
  const ModalSpec spec{.name = "##builtin_picker_modal",
                       .flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar,
                       .centre = kModalEachFrame,
                       .sized = kModalEachFrame,
                       .size = ImVec2(std::fmin(720.0f, std::fmax(160.0f, ImGui::GetIO().DisplaySize.x - 24)), 0),
                       .open_each_frame = true};
  bool open = true;
  if (modal_begin(spec, &open)) {
    picker_builtin_draw(m, theme, true);
    modal_end();
  }
}

BodyScrollRequest body_scroll_request = {};

float body_scroll_delta(float top, float bottom, float view_top, float view_bottom) {
  if (bottom + 10 > view_bottom) return std::fmax(0.0f, std::fmin(bottom + 10 - view_bottom, top - 10 - view_top));
  if (top - 10 < view_top) return top - 10 - view_top;
  return 0;
}

float dashboard_body_height = 0;
bool dashboard_game_fills_column = false;
bool dashboard_save_fills_column = false;

bool panel_registry_install(const char* id, PanelDraw draw, PanelPredicate visible) {
  for (PanelEntry* e = panel_registry; e->id; ++e)
    if (std::strcmp(e->id, id) == 0) {
      e->draw = draw;
      if (visible) e->visible = visible;
      return true;
    }
  return false;
}

const PanelEntry* panel_lookup(const LauncherModel* m, LauncherPage page, const char* id) {
  if (!m->profile) return nullptr;
  const char* const* list = page == kPageHome       ? m->profile->home_panels
                            : page == kPageSettings ? m->profile->settings_panels
                                        : m->profile->config_panels;
  if (!listed(list, id)) return nullptr;
  for (const PanelEntry* e = panel_registry; e->id; ++e)
    if (std::strcmp(e->id, id) == 0) {
      if (!e->draw || (e->visible && !e->visible(m))) return nullptr;
      return e;
    }
  return nullptr;
}

void launcher_set_page(LauncherModel* m, LauncherPage page) { lobby_switch_page(m, page); }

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
  lobby_body_frame(m);
  // Header: brand mark, title and console name.
  const float header_top = ImGui::GetCursorPosY();
  const float f = ImGui::GetFontSize();
  const float block = f * 1.55f + ImGui::GetStyle().ItemSpacing.y + f;
  const UiTexture brand = launcher_textures().brand;
  if (m->profile && m->profile->key && std::strcmp(m->profile->key, "ps2") == 0) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    draw_bar_mark(p.x, p.y + (block - 34) / 2);
    ImGui::Dummy(ImVec2(44, 34));
    ImGui::SameLine(0, 12);
    ImGui::SetCursorPosY(header_top);
  } else if (brand.id && brand.width > 0) {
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
  const UiTexture header = launcher_textures().header;
  if (header.id && header.width > 0) {
    ImGui::Dummy(ImVec2(0, 2));
    if (header.height > 0) ui_image_fit(header, 240, 20);
    else ImGui::Dummy(ImVec2(240, 20));
  } else if (m->system_name && *m->system_name) {
    ImGui::TextColored(v4(theme->text_muted), "%s", m->system_name);
  }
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
  const float area_h = std::fmax(80.0f, ImGui::GetContentRegionAvail().y - 92);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(0, area_h), false, ImGuiWindowFlags_NavFlattened);
  ImGui::PopStyleColor();
  switch (m->page) {
    case kPageHome: ui_draw_dashboard(m, theme, width); break;
    case kPageSettings: ui_draw_settings_page(m, theme); break;
    case kPageControllerConfig:
      if (const PanelEntry* e = panel_lookup(m, kPageControllerConfig, "controller_config")) e->draw(m, theme);
      break;
    case kPageLobbies: case kPageLobbyRoom: case kPageNetplayMode: case kPageSignIn: lobby_draw_page(m, theme); break;
    case kPageMods: draw_mods_page(m, theme); break;
    case kPageAssistTools: if (m->host.assist_controls) ui_draw_assist_tools_page(m, theme); break;
    case kPageCustomContent: draw_custom_content_page(m, theme); break;
    case kPageCredits: {
      ui_begin_auto_child("credits_page", 120);
      ui_section_header("CREDITS");
      ImGui::PushTextWrapPos(0);
      const char* credits = m->host.credits && *m->host.credits ? m->host.credits
                                                                : "Credits have not been supplied for this title.";
      ImGui::TextColored(v4(theme->text), "%s", credits);
      ImGui::PopTextWrapPos();
      ui_end_auto_child("credits_page");
      break;
    }
    default: break;
  }
  apply_body_scroll_request();
  ImGui::EndChild();
  ui_draw_footer(m, theme, 92);
  if (!launch_jobs_running()) {
    draw_content_name_modal(m, theme);
    ui_draw_first_run_setup(m, theme);
    ui_modal_switch_bios(m, theme);
    ui_modal_bios_not_ready(m, theme);
    ui_modal_optimize_fmv(m, theme);
    ui_modal_fmv_timing(m, theme);
    // Over the card manager the browser opens inside its window (a popup at the root would close it).
    if (!card_manager().manager_open) draw_builtin_picker_modal(m, theme);
    draw_memory_card_manager(m);
    draw_skip_launcher_dialog(m);
    ui_modal_restore_defaults(m);
    draw_import_save_confirm(m);
  }
  ImGui::End();
  (void)height;
}

int play_block_reason(const LauncherModel* m, char* out, size_t size) {
  const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  const ImageIdentity& id = m->selected_image;
  const int state = m->host.content_importer ? m->import_status.state : 0;
  const char* bios_label = m->host.bios_required_text;
  const ExpectedIdentity expected = launcher_expected_identity(m);
  const bool verified_required = !(m->profile && m->profile->disc_system) &&
                                 (expected_identity_given(&expected) || expected_has_accepted_dump(&expected));
  const int pak = first_pak_not_ready(m), card = first_missing_card_slot(m);
  if (!game_sources_ready(m)) {
    std::snprintf(out, size, "Select and verify every required game image on Home first.");
  } else if (state == 4) {
    std::snprintf(out, size, "Complete or cancel the content review first.");
  } else if (state == 1) {
    std::snprintf(out, size, "Wait for the current import to finish.");
  } else if (bios_blocks_play(m) && bios_label && *bios_label && !m->bios.found) {
    std::snprintf(out, size, "Select the %s first", bios_label);
  } else if (bios_blocks_play(m)) {
    std::snprintf(out, size, "%s", m->bios.open_bios_usable
                                       ? "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."
                                       : "Select a valid BIOS first.");
  } else if (!id.has_image || std::strcmp(id.path, "--") == 0) {
    std::snprintf(out, size, "Select a valid %s first", noun);
  } else if (verified_required && (id.verdict == kVerdictNone || id.verdict == kVerdictWrong)) {
    std::snprintf(out, size, "Select a verified %s first", noun);
  } else if (pak >= 0) {
    std::snprintf(out, size, "Select a cartridge and battery save for Player %d's Transfer Pak", pak + 1);
  } else if (card >= 0) {
    host_card_missing_text(m, card, out, static_cast<int>(size));
  } else if (m->job_running) {
    std::snprintf(out, size, "Wait for the current setup job to finish");
  } else if (id.detail[0]) {
    image_verdict_line(m, out, size < 64 ? size : 64);
    return 2;
  } else {
    std::snprintf(out, size, "Select a valid %s first", noun);
  }
  return 1;
}

const char* play_button_label(const LauncherModel* m) {
  if (m->play_request != kPlayIdle) return "Launching...";
  if (m->host.in_game) return "RESUME";
  return m->host.launch_media_ops ? "LAUNCH" : "PLAY";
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
  if (m->page == kPageHome && !(m->profile && m->profile->key && std::strcmp(m->profile->key, "ps2") == 0)) {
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
  } else if (m->page == kPageSettings && m->has_default_settings) {
    ImGui::SetCursorPos(ImVec2(x0, cy + 6));
    if (ImGui::Button("Restore Defaults", ImVec2(150, 34))) m->restore_defaults_request = true;
  }
  lobby_draw_footer(m, theme, x0, cy, W, 46);
  if (m->page == kPageLobbies || m->page == kPageLobbyRoom) {
    ImGui::SetCursorPos(ImVec2(x0, y0 + H));
    return;
  }
  if (m->host.in_game) {
    ImGui::SetCursorPos(ImVec2(x0 + W - 392, cy));
    if (ImGui::Button("QUIT GAME", ImVec2(170, 46))) m->outcome = kOutcomeQuit;
  }
  if (m->page == kPageNetplayMode) {
    ImGui::SetCursorPos(ImVec2(x0, y0 + H));
    return;
  }
  // Backspace or the pad's right face button or Start moves keyboard focus onto PLAY while nothing else takes
  // input (Esc does not: it only leaves boxes and menus).
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.WantTextInput && !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
      nav_play_shortcut_pressed())
    ImGui::SetKeyboardFocusHere();
  const bool in_progress = m->play_request != kPlayIdle;
  const bool importing = m->host.content_importer && (m->import_status.state == 1 || m->import_status.state == 4);
  const bool enabled = ready_to_play(m) && game_sources_ready(m) && !in_progress && !importing;
  const char* label = play_button_label(m);
  ImGui::SetCursorPos(ImVec2(x0 + W - 210, cy));
  if (ui_big_button("##play", label, 210, 46, enabled, true)) launcher_request_play(m);
  if (!enabled && !in_progress) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      char line[256];
      const int kind = play_block_reason(m, line, sizeof line);
      if (kind == 1) {
        ImGui::SetTooltip("%s", line);
      } else if (kind == 2) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::TextUnformatted(line);
        ImGui::TextUnformatted(m->selected_image.detail);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
      }
    }
    if (m->host.first_run_setup && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      m->first_run_setup_request = true;
  }
  ImGui::SetItemDefaultFocus();
  ImGui::SetCursorPos(ImVec2(x0, y0 + H));
}
