// The controller configuration page (input source, dead zone, bindings table, Auto Map, reset), the players
// card of Home with its pad-type buttons and "Configure", and the hooks that feed the binding capture.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/input/input.h"
#include "loomkit/shell/shell_private.h"

namespace {

InputPageState g_page;

ImVec4 v4(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

int page_player(const LauncherModel* m) { return std::clamp(m->config_player, 0, 7); }

const char* profile_key(const LauncherModel* m) {
  return m->profile && m->profile->key ? m->profile->key : (m->host.system_key ? m->host.system_key : "");
}

BindingRoute route_of(const LauncherModel* m, int player) {
  BindingRoute r{};
  r.profile_key = profile_key(m);
  r.binding_path = m->host.binding_file_path && *m->host.binding_file_path ? m->host.binding_file_path
                                                                           : m->host.settings_path;
  r.pad_guid = m->settings.guid[std::clamp(player, 0, 7)];
  return r;
}

int button_count(const LauncherModel* m) { return m->profile ? m->profile->button_count : 12; }

// Inputs that can be armed: the profile's buttons plus the host's extra inputs, at most 24.
int arm_limit(const LauncherModel* m) { return std::min(24, button_count(m) + std::max(0, m->host.extra_input_count)); }

bool binding_table(const LauncherModel* m) {
  return m->host.binding_table || std::strcmp(profile_key(m), "genesis") == 0;
}

SDL_GameController* player_controller(const LauncherModel* m, int player) {
  const char* guid = m->settings.guid[player];
  if (!guid[0]) return nullptr;
  for (SDL_GameController* pad : g_page.controllers) {
    char text[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad)), text, sizeof text);
    if (std::strcmp(text, guid) == 0) return pad;
  }
  return nullptr;
}

void open_controllers() {
  g_page.controllers.clear();
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_IsGameController(i))
      if (SDL_GameController* pad = SDL_GameControllerOpen(i)) g_page.controllers.push_back(pad);
}

// A failed write is shown, and the tables go back to what the file holds so the page does not show keys that
// were never saved.
void show_write_result(LauncherModel* m, bool ok) {
  if (ok) return;
  std::snprintf(m->status_line, sizeof m->status_line, "%s",
                input_write_error()[0] ? input_write_error() : "The bindings could not be saved.");
  keybind_load_for_route(route_of(m, 0));
}

bool hook_event(LauncherModel* m, const SDL_Event& e) {
  if (e.type == SDL_CONTROLLERDEVICEADDED) {
    if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) {
      if (std::find(g_page.controllers.begin(), g_page.controllers.end(), pad) == g_page.controllers.end())
        g_page.controllers.push_back(pad);
      else
        SDL_GameControllerClose(pad);  // the open above only added a reference
    }
    return false;
  }
  if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(e.cdevice.which);
    auto it = std::find(g_page.controllers.begin(), g_page.controllers.end(), pad);
    if (pad && it != g_page.controllers.end()) {
      g_page.controllers.erase(it);
      SDL_GameControllerClose(pad);
    }
    return false;
  }
  if (!g_page.capture.capture_active) return false;
  input_clear_write_error();
  const CaptureTarget t = input_capture_target(m);
  const bool used = keybind_capture_event(g_page.capture, t, e, SDL_GetTicks());
  show_write_result(m, input_write_error()[0] == '\0');
  return used;
}

void hook_frame(LauncherModel* m) {
  if (launcher_frame_stats().frames == 0) {
    // A new launcher run: the stores are read again and the controllers opened by this SDL session.
    keybind_load_for_route(route_of(m, 0));
    open_controllers();
    g_page.capture = BindingCapture{};
  }
  input_clear_write_error();
  keybind_capture_frame(g_page.capture, input_capture_target(m), SDL_GetTicks());
  show_write_result(m, input_write_error()[0] == '\0');
}

bool hook_script(LauncherModel* m, const char* c) {
  const bool pad = std::strncmp(c, "cappad:", 7) == 0;
  const int input = std::atoi(c + 7);
  g_page.capture.guided_active = false;
  keybind_capture_begin(g_page.capture, input_capture_target(m), input, pad);
  return true;
}

constexpr LauncherInputHooks kHooks = {hook_event, hook_frame, hook_script};

void heading(const Theme* theme, const char* text, int player) {
  ImGui::TextColored(v4(theme->accent2), "%s %d", text, player);
  ImGui::Spacing();
}

const char* source_text(const LauncherModel* m, int p) {
  switch (m->settings.source[p]) {
    case 1: return "Keyboard";
    case 2: return m->settings.controller_name[p][0] ? m->settings.controller_name[p] : "Gamepad";
    default: return "None";
  }
}

void choose_source(LauncherModel* m, int p, int kind, SDL_GameController* pad) {
  LauncherSettings& s = m->settings;
  s.source[p] = kind;
  s.guid[p][0] = s.controller_name[p][0] = '\0';
  if (!pad) return;
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad)), s.guid[p], sizeof s.guid[p]);
  const char* name = SDL_GameControllerName(pad);
  std::snprintf(s.controller_name[p], sizeof s.controller_name[p], "%s", name ? name : "Gamepad");
}

void source_entries(LauncherModel* m, int p) {
  if (ImGui::Selectable("None", m->settings.source[p] == 0)) choose_source(m, p, 0, nullptr);
  if (ImGui::Selectable("Keyboard", m->settings.source[p] == 1)) choose_source(m, p, 1, nullptr);
  int shown = 0;
  for (size_t i = 0; i < g_page.controllers.size() && shown < 32; ++i) {
    SDL_GameController* pad = g_page.controllers[i];
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad)), guid, sizeof guid);
    if (!guid[0]) continue;
    const char* name = SDL_GameControllerName(pad);
    int same = 1;
    for (size_t j = 0; j < i; ++j) {
      char other[40];
      SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(g_page.controllers[j])), other,
                                sizeof other);
      same += std::strcmp(other, guid) == 0;
    }
    char text[96];
    if (same > 1) std::snprintf(text, sizeof text, "%s (%d)", name ? name : "Gamepad", same);
    else std::snprintf(text, sizeof text, "%s", name ? name : "Gamepad");
    bool taken = false;
    for (int k = 0; k < m->players; ++k)
      taken |= k != p && m->settings.source[k] == 2 && std::strcmp(m->settings.guid[k], guid) == 0;
    const bool selected = m->settings.source[p] == 2 && std::strcmp(m->settings.guid[p], guid) == 0;
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(text, selected, taken ? ImGuiSelectableFlags_Disabled : 0)) choose_source(m, p, 2, pad);
    ImGui::PopID();
    ++shown;
  }
  if (shown == 0) ImGui::Selectable("(no gamepad connected)", false, ImGuiSelectableFlags_Disabled);
}

void draw_source_card(LauncherModel* m, const Theme* theme, int p) {
  ui_begin_auto_child("cfg_src", 120);
  heading(theme, "CONTROLLER - PLAYER", p + 1);
  ui_label("Input source", theme, 0);
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", source_text(m, p))) {
    source_entries(m, p);
    ImGui::EndCombo();
  }
  ui_label("Deadzone", theme, 0);
  ImGui::SetNextItemWidth(240);
  int dz = m->settings.deadzone[p];
  const int top = dz > 50 ? 100 : 50;
  if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    m->settings.deadzone[p] = std::clamp(dz, 0, 100);
  ui_end_auto_child("cfg_src");
}

void arm(LauncherModel* m, int input, bool pad) {
  g_page.capture.guided_active = false;
  keybind_capture_begin(g_page.capture, input_capture_target(m), input, pad);
}

void draw_bindings_card(LauncherModel* m, const Theme* theme, int p) {
  ui_begin_auto_child("cfg_binds", 300);
  const BindingRoute route = route_of(m, p);
  char keys[24][kLabelSize], alt[24][kLabelSize], pads[24][kLabelSize];
  keybind_labels(route, p + 1, keys, alt, pads);
  const bool pad_column = binding_table(m) && m->settings.source[p] == 2;
  heading(theme, binding_table(m) ? "INPUT BINDINGS - PLAYER" : "KEYBOARD BINDINGS - PLAYER", p + 1);
  const int n = input_player_input_count(m, p);
  const ProfileButton* names = m->profile ? m->profile->buttons : nullptr;
  auto name_of = [&](int i) { return names && i < button_count(m) && names[i].name ? names[i].name : "?"; };
  float label_w = 70;
  for (int i = 0; i < n; ++i) label_w = std::max(label_w, std::ceil(ImGui::CalcTextSize(name_of(i)).x) + 20);
  const float button_w = 160, cell_w = label_w + button_w + 16;
  const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / cell_w), 1, 4);
  const BindingCapture& c = g_page.capture;
  if (n > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int k = 0; k < columns; ++k) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
    for (int i = 0; i < n; ++i) {
      ImGui::TableNextColumn();
      ImGui::PushID(i);
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(v4(theme->text_muted), "%s", name_of(i));
      ImGui::SameLine(0, std::max(6.0f, label_w - ImGui::CalcTextSize(name_of(i)).x));
      const bool armed = c.capture_active && !c.shortcut_capture && c.capture_input == i && c.capture_pad == pad_column;
      const char* text = pad_column ? (pads[i][0] ? pads[i] : "(unbound)") : keys[i];
      if (armed) {
        text = pad_column ? "[ press a button... ]" : "[ press a key... ]";
        ImGui::PushStyleColor(ImGuiCol_Button, v4(theme->accent));
      }
      if (ImGui::Button(text, ImVec2(button_w, 0))) arm(m, i, pad_column);
      if (armed) ImGui::PopStyleColor();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  // Auto Map: arms every input in table order, one after the other.
  BindingCapture& cap = g_page.capture;
  const bool running = cap.auto_map_step >= 0 && cap.auto_map_player == p;
  if (running) {
    if (!cap.capture_active) {
      if (pad_column && !gamepad_released(player_controller(m, p))) {
        // wait until the pad is released
      } else if (cap.auto_map_step < n) {
        arm(m, cap.auto_map_step, pad_column);
        ++cap.auto_map_step;
      } else {
        cap.auto_map_step = cap.auto_map_player = -1;
      }
    }
    if (ImGui::Button("Cancel Auto Map")) {
      keybind_capture_end(cap);
      cap.auto_map_step = cap.auto_map_player = -1;
    }
  } else if (ImGui::Button("Auto Map All")) {
    cap.auto_map_step = 0;
    cap.auto_map_player = p;
  }
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) {
    input_clear_write_error();
    show_write_result(m, keybind_reset_player(route, p + 1));
  }
  ImGui::Spacing();
  ui_draw_keyboard_profiles(m, theme, p);
  ui_draw_profile_file_button(m, p);
  ui_draw_profile_status(theme);
  if (m->status_line[0]) ImGui::TextColored(v4(theme->warn), "%s", m->status_line);
  ui_end_auto_child("cfg_binds");
}

void draw_pad_type_buttons(LauncherModel* m, const Theme* theme, int p, float width) {
  const ConsoleProfile* prof = m->profile;
  const int n = prof ? std::min(prof->pad_type_count, 8) : 0;
  if (n == 0) return;
  const float w = (width - (n - 1) * 4) / n;
  for (int k = 0; k < n; ++k) {
    if (k) ImGui::SameLine(0, 4);
    const ProfilePadType& t = prof->pad_types[k];
    const bool chosen = m->settings.pad_type[p] == t.id;
    ImGui::PushID(k);
    ImGui::PushStyleColor(ImGuiCol_Button, v4(chosen ? theme->accent : theme->control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(chosen ? theme->accent : theme->control_hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(theme->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(chosen ? theme->accent_text : theme->text));
    if (ImGui::Button(t.name, ImVec2(w, 28))) m->settings.pad_type[p] = t.id;
    ImGui::PopStyleColor(4);
    ImGui::PopID();
  }
}

void players_card(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("controller", 120);
  ui_section_header("PLAYERS");
  const int players = std::min(m->players, 8);
  for (int i = 0; i < players; ++i) {
    ImGui::PushID(i);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(theme->text), "Player %d", i + 1);
    ImGui::SameLine(110);
    ImGui::SetNextItemWidth(160);
    if (ImGui::BeginCombo("##source", source_text(m, i))) {
      source_entries(m, i);
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Configure")) {
      m->config_player = i;
      launcher_set_page(m, 2);
    }
    draw_pad_type_buttons(m, theme, i, std::min(ImGui::GetContentRegionAvail().x, 280.0f));
    ImGui::Spacing();
    ImGui::PopID();
  }
  ui_end_auto_child("controller");
}

}  // namespace

InputPageState& input_page_state() { return g_page; }

CaptureTarget input_capture_target(const LauncherModel* m) {
  const int p = page_player(m);
  CaptureTarget t{};
  t.route = route_of(m, p);
  t.player = p;
  t.input_limit = arm_limit(m);
  t.gamepad_source = m->settings.source[p] == 2 && m->settings.guid[p][0];
  SDL_GameController* pad = player_controller(m, p);
  t.controller_id = pad ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) + 1 : 0;
  return t;
}

int input_player_input_count(const LauncherModel* m, int player) {
  int n = button_count(m);
  if (const ConsoleProfile* prof = m->profile)
    for (int k = 0; k < prof->pad_type_count; ++k)
      if (prof->pad_types[k].id == m->settings.pad_type[std::clamp(player, 0, 7)]) n = prof->pad_types[k].buttons;
  return std::clamp(n + std::max(0, m->host.extra_input_count), 0, 24);
}

void ui_draw_controller_config_page(LauncherModel* m, const Theme* theme) {
  const int p = page_player(m);
  draw_source_card(m, theme, p);
  draw_bindings_card(m, theme, p);
}

void ui_panel_controller_config(LauncherModel* m, const Theme* theme) { ui_draw_controller_config_page(m, theme); }

void input_launcher_install() {
  g_page.capture = BindingCapture{};
  g_page.controllers.clear();
  launcher_input_hooks_install(&kHooks);
  panel_registry_install("controller_config", ui_panel_controller_config, nullptr);
  panel_registry_install("controller", players_card, nullptr);
}
