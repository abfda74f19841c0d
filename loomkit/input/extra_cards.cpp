// Extra cards of the configuration page for hosts with more input hardware: the player's controller pak, the
// keyboard player's mouse, the gyro meter, the 3D camera keys of a running mod and the mouse as light gun.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"
#include "loomkit/shell/ui_color.h"

namespace {

// Shared with the page through extra_card_state(): the camera card arms camera_capture, while
// hook_frame and hook_end_captures switch it off.
ExtraCardState g_extra;

const char* key_of(const LauncherModel* m) {
  return m->profile && m->profile->key ? m->profile->key : (m->host.system_key ? m->host.system_key : "");
}

}  // namespace

// The path of player 0's route, which is the host's binding file or else its settings file. When
// both are missing or empty, the plain name "keybinds.ini" is used, so the result is never null or
// empty.
const char* nes_binding_path(const LauncherModel* m) {
  const char* b = input_binding_route(m, 0).binding_path;
  return b && *b ? b : "keybinds.ini";
}

namespace {

// This table and the two below run in parallel: entry r of each belongs to the same action, and r
// is also the index under which the store keeps the key. Reordering one alone would give actions
// the wrong keys.
constexpr int32_t kCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
constexpr const char* kCameraActions[12] = {"Look up",    "Look down", "Look left",       "Look right",
                                            "Roll left",  "Roll right", "Zoom in",        "Zoom out",
                                            "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Only text for the last column; no code here binds these inputs. The dash marks actions without a
// gamepad default.
constexpr const char* kCameraPad[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                        "-", "-", "-", "-", "-", "-", "-", "-"};

// True as soon as one enabled feature asks for camera controls. A host without mods, or without
// either callback, counts as having none.
bool camera_feature_active(const LauncherModel* m) {
  const ModHostOps* ops = m->mods;
  if (!ops || !ops->feature_count || !ops->feature_info) return false;
  const int n = ops->feature_count(ops->user);
  for (int i = 0; i < n; ++i) {
    // Cleared on each turn, so a feature that fills in only part of it does not inherit the flags
    // of the one before.
    ModFeatureInfo info{};
    if (ops->feature_info(ops->user, i, &info) && info.enabled && info.camera_controls) return true;
  }
  return false;
}

}  // namespace

ExtraCardState& extra_card_state() { return g_extra; }

// Turns the sensor's rate into the output value with the sign reversed: 2 rad/s at sensitivity 1
// gives -256. The limit of 1536 is reached at 12 rad/s, or at 3 rad/s with sensitivity 4.
float motion_output(float gyro, float sensitivity) {
  return std::clamp(-gyro * 128.0f * sensitivity, -1536.0f, 1536.0f);
}

// The store must be loaded before its keys are read. The labels are copies, so this has to run
// again after a camera key changes.
void nes_camera_labels_refresh(const char* path) {
  keybind_nes_ensure_loaded(path);
  for (int i = 0; i < 12; ++i)
    label_copy(g_extra.camera_key_label[i], sizeof g_extra.camera_key_label[i], key_label_text(nes_keybinds().camera[i]));
}

// Draws nothing for a player without a pak slot. The content comes from the launcher's hooks, each
// of them optional: the choice can appear alone, and the rows follow only if pak_has_rows says
// there are some.
void ui_draw_pak_card(LauncherModel* m, const Theme* theme, int p) {
  if (p < 0 || p >= pak_slot_count(m)) return;
  ui_begin_auto_child("cfg_pak", 120);
  ui_section_header("CONTROLLER PAK");
  ImGui::PushID(p);
  const LauncherContentHooks* c = launcher_content_hooks();
  if (c && c->pak_choice) c->pak_choice(m, p, ImGui::GetContentRegionAvail().x);
  if (c && c->pak_has_rows && c->pak_has_rows(m, p) && c->pak_kind_rows) {
    ImGui::Dummy(ImVec2(0, 8));
    c->pak_kind_rows(m, theme, p);
  }
  ImGui::PopID();
  ui_end_auto_child("cfg_pak");
}

void ui_draw_mouse_card(LauncherModel* m, const Theme* theme, int p) {
  LauncherMouse& mouse = m->settings.mouse;
  ui_begin_auto_child("cfg_mouse", 160);
  ui_section_header("MOUSE");
  ui_label("Sensitivity", theme, 0);
  ImGui::SetNextItemWidth(200);
  float s = mouse.mouse_sensitivity;
  // ImGui lets a value typed with Ctrl+click go past the slider's ends unless told otherwise, so
  // the result is clamped before it is stored.
  if (ImGui::SliderFloat("##msens", &s, 0.01f, 0.5f, "%.2f")) mouse.mouse_sensitivity = std::clamp(s, 0.01f, 0.5f);
  bool ix = mouse.mouse_invert_x != 0, iy = mouse.mouse_invert_y != 0;
  if (ImGui::Checkbox("Invert X", &ix)) mouse.mouse_invert_x = ix;
  if (ImGui::Checkbox("Invert Y", &iy)) mouse.mouse_invert_y = iy;
  static const char* const kRows[3] = {"Left click", "Right click", "Middle click"};
  const int buttons = m->profile ? m->profile->button_count : 0;
  for (int r = 0; r < 3; ++r) {
    ImGui::PushID(r);
    // A reference into the settings, so a choice in the list takes effect at once. -1 stands for
    // no button.
    int32_t& index = mouse.mouse_buttons[r];
    ui_label(kRows[r], theme, 0);
    ImGui::SetNextItemWidth(200);
    // An index the current profile does not have is shown as "None" but left unchanged in the
    // settings until the user picks something.
    const char* shown = index >= 0 && index < buttons && m->profile->buttons[index].name ? m->profile->buttons[index].name
                                                                                         : "None";
    if (ImGui::BeginCombo("##mbtn", shown)) {
      if (ui_list_item("None", index < 0)) index = -1;
      for (int b = 0; b < buttons; ++b) {
        ImGui::PushID(b);
        if (ui_list_item(m->profile->buttons[b].name ? m->profile->buttons[b].name : "?", index == b)) index = b;
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  (void)p;
  ui_end_auto_child("cfg_mouse");
}

// Shows the effect of the sensitivity live: the player's controller is looked up on each frame,
// its rate goes through motion_output(), and the result is drawn as a bar from the centre.
void ui_draw_motion_card(LauncherModel* m, const Theme* theme, int p) {
  ui_begin_auto_child("cfg_motion", 160);
  ui_section_header("MOTION");
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(theme->text_muted), "Gyro sensitivity");
  ImGui::SameLine(0, theme->spacing_x);
  ImGui::SetNextItemWidth(200);
  float s = m->settings.motion_sensitivity;
  if (ImGui::SliderFloat("##gyrosens", &s, 0.25f, 4.0f, "%.2fx"))
    m->settings.motion_sensitivity = std::clamp(s, 0.25f, 4.0f);
  const GamepadEntry* entry = nullptr;
  if (m->settings.source[p] == 2) {
    const int32_t id = input_page_state().player_instance_id[p];
    for (int k = 0; k < gamepad_count() && !entry; ++k) {
      const GamepadEntry& g = gamepad_list()[k];
      // An instance id of 0 means none is known, so it must not match; the guid can still find the
      // controller. The first entry that fits by either test is taken.
      if ((id != 0 && g.instance_id == id) || (m->settings.guid[p][0] && std::strcmp(g.guid, m->settings.guid[p]) == 0))
        entry = &g;
    }
  }
  // False both without a controller and with one that gives no reading. The rate then counts as 0,
  // the marker rests in the centre in the warning colour, and the text tells the two cases apart.
  const bool reads = entry && entry->gyro_read;
  const float g = reads ? entry->gyro : 0.0f;
  const float out = motion_output(g, m->settings.motion_sensitivity) + 0.0f;  // no "-0"
  // Between -1 and 1 because motion_output() clamps, which keeps the marker inside the bar.
  const float f = out / 1536.0f;
  ImGui::Spacing();
  ImGui::TextUnformatted(reads ? entry->name : entry ? "Selected controller has no gyro sensor" : "No gyro controller detected");
  const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // Drawing through the draw list does not move the layout cursor, so this reserves the bar's
  // space for the text that follows.
  ImGui::Dummy(ImVec2(w, 26));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float alpha = ImGui::GetStyle().Alpha;
  dl->AddRectFilled(o, ImVec2(o.x + w, o.y + 26), ui_color(theme->control, alpha), theme->rounding);
  dl->AddRect(o, ImVec2(o.x + w, o.y + 26), ui_color(theme->border), theme->rounding, 0, 1);
  const float cx = o.x + w / 2;
  // Marks one fifth of the width apart. Full output reaches half the width, so they stand at 0, 40
  // and 80 percent of it on either side.
  for (int k = -2; k <= 2; ++k) {
    const float x = cx + k * w * 0.2f;
    dl->AddLine(ImVec2(x, o.y + 7), ImVec2(x, o.y + 19), ui_color(k == 0 ? theme->text_muted : theme->border), k == 0 ? 2 : 1);
  }
  // For a bar 360 wide, an output of 768 makes f 0.5 and puts the tip 90 to the right of the
  // centre.
  const float tip = cx + w * f / 2;
  if (f != 0) dl->AddRectFilled(ImVec2(std::min(cx, tip), o.y + 9), ImVec2(std::max(cx, tip), o.y + 17), ui_color(theme->accent), 3);
  dl->AddLine(ImVec2(tip, o.y + 3), ImVec2(tip, o.y + 23), ui_color(reads ? theme->good : theme->warn), 3);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", out, g);
  ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->text_muted));
  ImGui::TextWrapped("A compatible controller motion sensor is used automatically. Mouse drag remains available as a fallback.");
  ImGui::PopStyleColor();
  ui_end_auto_child("cfg_motion");
}

// Only for player 0 and only while an enabled mod feature has camera controls. The labels are
// refreshed on each frame, so a key that was just captured shows up without any further step.
void ui_draw_camera_card(LauncherModel* m, const Theme* theme, int p) {
  if (p != 0 || !camera_feature_active(m)) return;
  nes_camera_labels_refresh(nes_binding_path(m));
  ui_begin_auto_child("cfg_camera", 300);
  ui_section_header("3D CAMERA");
  ImGui::TextColored(v4(theme->text_muted),
                     "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard "
                     "actions use the numpad.");
  ImGui::Spacing();
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int r = 0; r < 12; ++r) {
      ImGui::PushID(r);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(kCameraActions[r]);
      ImGui::TableNextColumn();
      const bool armed = g_extra.camera_capture && g_extra.camera_index == r;
      // armed is fixed before the click can change it, so the push here and the pop after the
      // button stay paired.
      if (armed) ImGui::PushStyleColor(ImGuiCol_Button, v4(theme->accent));
      if (ImGui::Button(ui_fixed_id(armed ? "[ press a key... ]" : g_extra.camera_key_label[r], "binding").c_str(),
                        ImVec2(-1, 0))) {
        BindingCapture& c = input_page_state().capture;
        // Only one capture may wait at a time: the binding capture and the hotkey capture are
        // switched off before the camera's is armed, or one press could be claimed by more than
        // one.
        c.capture_active = c.capture_pad = false;
        m->hotkey_capture = false;
        g_extra.camera_capture = true;
        g_extra.camera_index = r;
      }
      if (armed) ImGui::PopStyleColor();
      ImGui::TableNextColumn();
      ImGui::TextColored(v4(theme->text_muted), "%s", kCameraPad[r]);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  // The button comes first in the condition so that it is drawn in every case; on a console other
  // than "nes", or with host-managed bindings, pressing it does nothing.
  if (ImGui::Button("Reset Camera Bindings") && std::strcmp(key_of(m), "nes") == 0 && !m->host.host_managed_bindings) {
    const char* path = nes_binding_path(m);
    keybind_nes_ensure_loaded(path);
    // The keys are stored one by one, and the labels are read back from the store afterwards so
    // the table shows what it holds.
    for (int r = 0; r < 12; ++r) nes_set_camera_key(path, r, kCameraDefaults[r]);
    nes_camera_labels_refresh(path);
  }
  if (g_extra.camera_capture)
    ImGui::TextColored(v4(theme->warn), "Listening... (Esc cancels, Backspace unbinds)");
  ui_end_auto_child("cfg_camera");
}

// The two checkboxes have two homes. Normally the store decides, and a change is passed to it at
// once; with host-managed bindings the values stay in g_extra and a change is also noted as 1 or
// -1 in the matching index.
void ui_draw_zapper_card(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("cfg_zapper", 120);
  ImGui::TextColored(v4(theme->accent), "ZAPPER (LIGHT GUN)");
  ImGui::Spacing();
  ImGui::TextColored(v4(theme->text_muted), "The mouse is the Zapper: move to aim, left-click to fire.");
  ImGui::Dummy(ImVec2(0, 4));
  // Read again on each frame, so the boxes follow the store even when it was changed elsewhere.
  if (!m->host.host_managed_bindings) {
    keybind_nes_ensure_loaded(nes_binding_path(m));
    g_extra.zapper_mouse = nes_keybinds().zapper_mouse != 0;
    g_extra.zapper_crosshair = nes_keybinds().zapper_crosshair != 0;
  }
  bool mouse = g_extra.zapper_mouse, crosshair = g_extra.zapper_crosshair;
  if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) {
    g_extra.zapper_mouse = mouse;
    if (m->host.host_managed_bindings) g_extra.zapper_mouse_index = mouse ? 1 : -1;
    else nes_set_zapper(nes_binding_path(m), mouse, g_extra.zapper_crosshair);
  }
  if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair)) {
    g_extra.zapper_crosshair = crosshair;
    if (m->host.host_managed_bindings) g_extra.zapper_crosshair_index = crosshair ? 1 : -1;
    else nes_set_zapper(nes_binding_path(m), g_extra.zapper_mouse, crosshair);
  }
  ui_end_auto_child("cfg_zapper");
}
