// Player input sources: who plays with what, the texts a source is shown under, the per-frame match of gamepad
// players to connected controllers, the open source list and the pad-type choice.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/input/input.h"
#include "loomkit/shell/shell_private.h"

namespace {

int clamp_player(int p) { return std::clamp(p, 0, 7); }

const char* key_of(const LauncherModel* m) {
  return m->profile && m->profile->key ? m->profile->key : (m->host.system_key ? m->host.system_key : "");
}

bool is_key(const LauncherModel* m, const char* key) { return std::strcmp(key_of(m), key) == 0; }

const GamepadEntry* listed(int32_t instance_id) {
  for (int k = 0; k < gamepad_count(); ++k)
    if (gamepad_list()[k].instance_id == instance_id) return &gamepad_list()[k];
  return nullptr;
}

ImVec4 v4(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

void player_set_source(LauncherModel* m, int player, int kind, int32_t instance_id, const char* name, const char* guid) {
  const int p = clamp_player(player);
  LauncherSettings& s = m->settings;
  InputPageState& st = input_page_state();
  kind = std::clamp(kind, 0, 4);
  if ((kind == 3 && !(m->host.ps1_mouse_source && is_key(m, "psx"))) ||
      (kind == 4 && !(m->host.light_gun_source && is_key(m, "psx"))))
    kind = 0;
  s.source[p] = kind;
  s.identity[p][0] = '\0';
  label_copy(s.controller_name[p], sizeof s.controller_name[p], kind == 2 && name ? name : "");
  if (kind == 2) {
    if (is_key(m, "snes"))
      for (int k = 0; k < 8; ++k)
        if (k != p && s.source[k] == 2 && s.source_device[k] == instance_id + 1) player_set_source(m, k, 0, 0, nullptr, nullptr);
    st.instance_id[p] = instance_id;
    s.source_device[p] = instance_id + 1;
    label_copy(st.device_label[p], sizeof st.device_label[p], name && *name ? name : "Gamepad");
    label_copy(s.guid[p], sizeof s.guid[p], guid ? guid : "");
  } else {
    st.instance_id[p] = 0;
    s.source_device[p] = 0;
    st.device_label[p][0] = '\0';
    s.guid[p][0] = '\0';
  }
}

void player_set_pad_type(LauncherModel* m, int player, int type) {
  const int p = clamp_player(player);
  if (!m->host.pad_types_managed || !m->host.pad_type_per_player) return;
  const ConsoleProfile* prof = m->profile;
  if (prof && prof->pad_type_count > 0) {
    for (int k = 0; k < prof->pad_type_count; ++k)
      if (prof->pad_types[k].id == type) m->settings.pad_type[p] = type;
    return;
  }
  if (type == 3) return;
  if (m->settings.source[p] == 1 && type != 2) return;
  m->settings.pad_type[p] = std::clamp(type, 1, 2);
}

const char* player_source_label(const LauncherModel* m, int player) {
  const int p = clamp_player(player);
  int kind = std::clamp(m->settings.source[p], 0, 4);
  if ((kind == 3 && !(m->host.ps1_mouse_source && is_key(m, "psx"))) ||
      (kind == 4 && !(m->host.light_gun_source && is_key(m, "psx"))))
    kind = 0;
  if (kind == 2) {
    const char* label = input_page_state().device_label[p];
    if (label[0] && std::strcmp(label, "Gamepad") != 0) return label;
    if (console_is_wii(key_of(m)))
      return m->settings.controller_name[p][0] ? m->settings.controller_name[p] : "Gamepad (choose device)";
    if (m->settings.guid[p][0]) return m->settings.guid[p];
    return "Gamepad";
  }
  static const char* const kNames[] = {"None", "Keyboard", "Gamepad", "PS1 Mouse", "GunCon"};
  return kNames[kind];
}

int32_t player_gamepad_id(const LauncherModel* m, int player) {
  const int p = clamp_player(player);
  if (input_page_state().instance_id[p] != 0) return input_page_state().instance_id[p] + 1;
  if (m->settings.source[p] != 2) return 0;
  if (m->settings.source_device[p] != 0 && listed(m->settings.source_device[p] - 1)) return m->settings.source_device[p];
  if (!m->settings.guid[p][0]) return 0;
  for (int k = 0; k < gamepad_count(); ++k)
    if (std::strcmp(gamepad_list()[k].guid, m->settings.guid[p]) == 0) return gamepad_list()[k].instance_id + 1;
  return 0;
}

// Every frame: each gamepad player gets the connected controller that is its own (the remembered instance,
// else the same GUID, else for a player without a GUID the first controller no earlier player holds), or none
// and the label "Gamepad disconnected".
void players_match_connected(LauncherModel* m) {
  InputPageState& st = input_page_state();
  LauncherSettings& s = m->settings;
  bool given[kGamepadMax] = {};
  const int players = std::clamp(m->players, 0, 8);
  for (int pass = 0; pass < 2; ++pass)
    for (int p = 0; p < players; ++p) {
      if (s.source[p] != 2) continue;
      const bool by_guid = s.guid[p][0] != '\0';
      if ((pass == 0) != by_guid) continue;  // players with a GUID choose first
      int found = -1;
      for (int k = 0; k < gamepad_count() && found < 0; ++k) {
        const GamepadEntry& g = gamepad_list()[k];
        if (!given[k] && s.source_device[p] == g.instance_id + 1 && (!by_guid || std::strcmp(g.guid, s.guid[p]) == 0))
          found = k;
      }
      for (int k = 0; k < gamepad_count() && found < 0; ++k)
        if (!given[k] && (!by_guid || std::strcmp(gamepad_list()[k].guid, s.guid[p]) == 0)) found = k;
      if (found < 0) {
        st.instance_id[p] = 0;
        label_copy(st.device_label[p], sizeof st.device_label[p], "Gamepad disconnected");
        continue;
      }
      given[found] = true;
      const GamepadEntry& g = gamepad_list()[found];
      st.instance_id[p] = g.instance_id;
      s.source_device[p] = g.instance_id + 1;
      label_copy(st.device_label[p], sizeof st.device_label[p], g.name[0] ? g.name : "Gamepad");
      if (!by_guid) label_copy(s.guid[p], sizeof s.guid[p], g.guid);
    }
}

void ui_draw_player_source(LauncherModel* m, int player) {
  const int p = clamp_player(player);
  LauncherSettings& s = m->settings;
  if (ImGui::Selectable("None", s.source[p] == 0)) player_set_source(m, p, 0, 0, nullptr, nullptr);
  if (ImGui::Selectable("Keyboard", s.source[p] == 1)) player_set_source(m, p, 1, 0, nullptr, nullptr);
  const int q = std::clamp(m->players, 1, 8);
  const bool plain = is_key(m, "nes") || is_key(m, "ps2") || console_is_wii(key_of(m)) || console_is_gamecube(key_of(m));
  int shown = 0;
  for (int i = 0; i < gamepad_count() && shown < 32; ++i) {
    const GamepadEntry& g = gamepad_list()[i];
    if (!plain && !g.guid[0]) continue;
    const char* name = g.name[0] && std::strcmp(g.name, "Gamepad") != 0 ? g.name : (plain ? "Gamepad" : "Controller");
    int same = 1;
    for (int j = 0; j < i; ++j)
      same += plain ? std::strcmp(gamepad_list()[j].name, g.name) == 0 : std::strcmp(gamepad_list()[j].guid, g.guid) == 0;
    char text[96];
    if (same > 1) std::snprintf(text, sizeof text, "%s (%d)", name, same);
    else std::snprintf(text, sizeof text, "%s", name);
    // One controller serves one player: the same instance when known, else the same GUID.
    auto uses = [&](int k) {
      if (s.source[k] != 2) return false;
      if (s.source_device[k] != 0) return s.source_device[k] == g.instance_id + 1;
      return s.guid[k][0] && std::strcmp(s.guid[k], g.guid) == 0;
    };
    bool taken = false;
    for (int k = 0; k < q; ++k) taken |= k != p && uses(k);
    const bool move = taken && is_key(m, "snes");
    ImGui::PushID(i);
    if (ImGui::Selectable(text, uses(p), taken && !move ? ImGuiSelectableFlags_Disabled : 0)) {
      player_set_source(m, p, 2, g.instance_id, g.name, g.guid);
      if (console_is_wii(key_of(m)) || console_is_gamecube(key_of(m)))
        label_copy(s.identity[p], sizeof s.identity[p], g.identity[0] ? g.identity : "manual");
    }
    if (move && ImGui::IsItemHovered())
      ImGui::SetTooltip("Move this controller to this player. Its current player will be unassigned.");
    ImGui::PopID();
    ++shown;
  }
  if (shown == 0) ImGui::Selectable("(no gamepad connected)", false, ImGuiSelectableFlags_Disabled);
}

int pad_type_options(const LauncherModel* m, PadTypeOption* out) {
  int n = 0;
  const ConsoleProfile* prof = m->profile;
  if (prof && prof->pad_type_count > 0) {
    for (int k = 0; k < prof->pad_type_count && n < 8; ++k) out[n++] = {prof->pad_types[k].id, prof->pad_types[k].name};
  } else {
    out[n++] = {1, "Analog"};
    out[n++] = {2, "D-Pad"};
  }
  return n;
}

namespace {
// Keyboard players of a console without a pad-type table cannot choose "Analog".
bool locked(const LauncherModel* m, int p, int value) {
  return value == 1 && m->settings.source[p] == 1 && !(m->profile && m->profile->pad_type_count > 0);
}
}  // namespace

void ui_draw_pad_type_buttons(LauncherModel* m, const Theme* theme, int player, float width) {
  const int p = clamp_player(player);
  PadTypeOption opts[9];
  const int n = pad_type_options(m, opts);
  if (n == 0) return;
  const float w = (width - (n - 1) * 4) / n;
  for (int k = 0; k < n; ++k) {
    if (k) ImGui::SameLine(0, 4);
    ImGui::PushID(k);
    const bool lock = locked(m, p, opts[k].value);
    const bool chosen = m->settings.pad_type[p] == opts[k].value;
    const ThemeColor& face = lock ? theme->control : (chosen ? theme->accent : theme->control);
    ImGui::PushStyleColor(ImGuiCol_Button, v4(face));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(lock || chosen ? face : theme->control_hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(lock ? face : theme->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(lock ? theme->text_muted : (chosen ? theme->accent_text : theme->text)));
    if (ImGui::Button(opts[k].label, ImVec2(w, 28)) && !lock) player_set_pad_type(m, p, opts[k].value);
    ImGui::PopStyleColor(4);
    ImGui::PopID();
  }
}

void ui_draw_pad_type_combo(LauncherModel* m, int player, float width, bool enabled) {
  const int p = clamp_player(player);
  PadTypeOption opts[9];
  const int n = pad_type_options(m, opts);
  int v = m->settings.pad_type[p];
  if (locked(m, p, v)) v = 2;
  const char* text = "\xE2\x80\x94";
  for (int k = 0; k < n; ++k)
    if (opts[k].value == v) text = opts[k].label;
  ImGui::SetNextItemWidth(width);
  ImGui::BeginDisabled(!enabled);
  if (ImGui::BeginCombo("##padtype", text)) {
    for (int k = 0; k < n; ++k) {
      const bool lock = locked(m, p, opts[k].value);
      if (ImGui::Selectable(opts[k].label, opts[k].value == v, lock ? ImGuiSelectableFlags_Disabled : 0))
        player_set_pad_type(m, p, opts[k].value);
      if (opts[k].value == v && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
}
