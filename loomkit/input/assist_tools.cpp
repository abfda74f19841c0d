// Host shortcut rows (a key and a controller input each), the fast-forward block and the Assist Tools page, and
// the captures that only these rows and the camera keys arm.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/line_files.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

namespace {

// The profile's key wins over the host's system key. With neither set the result is an empty
// string and never null, so is_key can hand it straight to strcmp.
const char* key_of(const LauncherModel* m) {
  return m->profile && m->profile->key ? m->profile->key : (m->host.system_key ? m->host.system_key : "");
}
bool is_key(const LauncherModel* m, const char* key) { return std::strcmp(key_of(m), key) == 0; }

// The clamp to 16 keeps row loops inside the 16 entries that the reset in ui_draw_shortcuts_table
// fills, and a negative host count gives no rows.
int row_count(const LauncherModel* m) { return std::clamp(m->host.host_shortcut_count, 0, 16); }
const char* const* row_names(const LauncherModel* m) {
  return static_cast<const char* const*>(m->host.shortcut_table);
}
bool controller_only(const LauncherModel* m) { return m->host.host_shortcuts_controller_only != 0; }
// Bit r of the host's mask hides the keyboard side of row r: a mask of 5 hides rows 0 and 2. The
// range test comes first because a shift by a negative count or by 32 and more is undefined.
bool keyboard_hidden(const LauncherModel* m, int row) {
  return row >= 0 && row < 32 && (m->host.host_shortcut_keyboard_hidden >> row & 1u);
}
bool any_hidden(const LauncherModel* m) {
  for (int r = 0; r < row_count(m); ++r)
    if (keyboard_hidden(m, r)) return true;
  return false;
}
// The row's key may change: a listed row, keyboard column shown.
bool key_row_open(const LauncherModel* m, int row) {
  return row >= 0 && row < row_count(m) && !controller_only(m) && !keyboard_hidden(m, row);
}

}  // namespace

// "psx"/"ps2": the first four rows are also the KeyMap lines of config.ini.
void keybind_set_host_shortcut_key(LauncherModel* m, int row, int32_t scancode) {
  // Other consoles and later rows leave here with nothing stored, neither in the file nor in the
  // settings, so callers that need the key kept for them write host_shortcut_key themselves, as
  // extra_capture_event does.
  if (!(is_key(m, "psx") || is_key(m, "ps2")) || row < 0 || row > 3 || row >= row_count(m)) return;
  // Index into shortcut_names for each of the four rows: row 2, for example, writes the line named
  // by shortcut_names[4].
  static const int kKeyMapRow[4] = {14, 15, 4, 17};  // Rewind, SaveStateMenu, Turbo, TurboToggle
  const char* config = host_config_path(m);
  ini_set_value(config ? config : "config.ini", "KeyMap", shortcut_names[kKeyMapRow[row]],
                host_shortcut_key_text(scancode).c_str());
  m->settings.host_shortcut_key[row] = scancode;
}

namespace {

// Makes the row the only armed capture. The player binding capture shares the same BindingCapture,
// so shortcut_capture is what marks this one as a host row; the hotkey and camera captures have
// flags of their own and are dropped here.
void arm_row(LauncherModel* m, int row, bool pad) {
  BindingCapture& c = input_page_state().capture;
  // Must run before the fields are set, since it clears capture_active, capture_pad and
  // shortcut_capture and also stops a guided sequence that was under way.
  keybind_capture_end(c);
  c.shortcut_capture = true;
  c.capture_active = true;
  c.capture_pad = pad;
  c.capture_input = row;
  c.capture_slot = 0;
  m->hotkey_capture = false;
  extra_card_state().camera_capture = false;
}

bool row_armed(int row, bool pad) {
  const BindingCapture& c = input_page_state().capture;
  return c.capture_active && c.shortcut_capture && c.capture_input == row && c.capture_pad == pad;
}

// Zero is a cleared key, and negative values are shown the same way.
std::string key_text(int32_t key) {
  if (key <= 0) return "(unbound)";
  return key_label_text(key);
}

std::string pad_text(const LauncherModel* m, int32_t code) {
  char text[64];
  pad_axis_label(code, text, sizeof text);
  // Codes 1 to 999 are a single button or an axis, and on this console they fire with Select held,
  // so the label says so. Chords start at 1000 and already name their buttons, which leaves them
  // without the prefix.
  if (is_key(m, "psx") && code >= 1 && code <= 999) {
    char with[80];
    std::snprintf(with, sizeof with, "select + %s", text);
    return with;
  }
  return text;
}

// The key and pad buttons of one row.
void row_buttons(LauncherModel* m, int row, float width, bool short_texts, bool key_cell, bool pad_cell) {
  if (key_cell) {
    ImGui::TableNextColumn();
    // A hidden row still fills its cell, because skipping it would move the controller button into
    // the keyboard column.
    if (keyboard_hidden(m, row)) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("See Hotkeys");
    } else {
      const std::string text = row_armed(row, false) ? (short_texts ? "[ key... ]" : "[ press a key... ]")
                                                     : key_text(m->settings.host_shortcut_key[row]);
      // Both buttons of a row use the id "binding", so the pushed "key" and "pad" scopes are what
      // keep them apart. The visible text changes while a row is armed and therefore cannot serve
      // as the id.
      ImGui::PushID("key");
      // The button is drawn even when the row may not change; key_row_open then makes the click do
      // nothing.
      if (ImGui::Button(ui_fixed_id(text.c_str(), "binding").c_str(), ImVec2(width, 0)) && key_row_open(m, row))
        arm_row(m, row, false);
      ImGui::PopID();
    }
  }
  if (pad_cell) {
    ImGui::TableNextColumn();
    const std::string text = row_armed(row, true) ? (short_texts ? "[ button... ]" : "[ press a button... ]")
                                                  : pad_text(m, m->settings.host_shortcut_pad[row]);
    ImGui::PushID("pad");
    if (ImGui::Button(ui_fixed_id(text.c_str(), "binding").c_str(), ImVec2(width, 0)) && row < row_count(m))
      arm_row(m, row, true);
    ImGui::PopID();
  }
}

void hints(LauncherModel* m, const Theme* theme, bool pad_column) {
  // Shows at most one hint. The Select hint needs a row with a single input, code 1 to 999; the
  // other explains a missing controller column, which shortcuts_pad_column_shown hides only for
  // "psx".
  if (pad_column && is_key(m, "psx")) {
    bool single = false;
    for (int r = 0; r < row_count(m); ++r)
      single = single || (m->settings.host_shortcut_pad[r] >= 1 && m->settings.host_shortcut_pad[r] <= 999);
    if (single)
      ImGui::TextColored(v4(theme->text_muted),
                         "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                         "without Select.");
  } else if (!pad_column) {
    ImGui::TextColored(v4(theme->text_muted), "%s",
                       m->settings.source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                                  : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
  }
}

void listening(const Theme* theme) {
  const BindingCapture& c = input_page_state().capture;
  if (c.capture_active && c.shortcut_capture)
    ImGui::TextColored(v4(theme->warn), "Listening... (Esc cancels, Backspace unbinds)");
}

// Drops all three kinds of capture at once, whichever of them is armed; the stored bindings stay
// as they were.
void end_all(LauncherModel* m) {
  keybind_capture_end(input_page_state().capture);
  m->hotkey_capture = false;
  extra_card_state().camera_capture = false;
}

// A controller input of a shortcut row: chords of held buttons, single buttons, or a stick past the threshold.
int32_t shortcut_pad_code(const LauncherModel* m, int row, const SDL_Event& e) {
  if (e.type == SDL_CONTROLLERAXISMOTION) {
    const int v = e.caxis.value;
    if (v >= -kCaptureAxisThreshold && v <= kCaptureAxisThreshold) return 0;
    // Two codes per axis, the odd one for the positive side: axis 2 pushed positive gives 105,
    // pushed negative 104.
    return 100 + 2 * e.caxis.axis + (v > 0 ? 1 : 0);
  }
  if (e.type != SDL_CONTROLLERBUTTONDOWN) return 0;
  // The event's own button goes in first, so the mask is never empty even if the controller can no
  // longer be looked up by its instance id.
  uint32_t mask = 1u << e.cbutton.button;
  if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(e.cbutton.which))
    for (int b = 0; b < 21; ++b)
      if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b))) mask |= 1u << b;
  // Clearing the lowest set bit leaves something only when two or more buttons are held. Buttons 0
  // and 3 make the mask 9, so the code is 1009.
  if (mask & (mask - 1)) return 1000 + static_cast<int32_t>(mask);
  const bool chord_row = row == m->host.select_chord_row;
  // Back alone is not taken, so the capture stays armed while it is held and the next button
  // completes a chord with it. The host's select_chord_row is the exception and accepts Back by
  // itself.
  if (e.cbutton.button == SDL_CONTROLLER_BUTTON_BACK && !chord_row) return 0;
  // The chord row stores even one button in mask form: button 4 gives 1016 there and 5 in the
  // other rows.
  return chord_row ? 1000 + static_cast<int32_t>(mask) : e.cbutton.button + 1;
}

}  // namespace

// Consoles other than "psx" show the column whatever is connected. For "psx", player 1's source
// must be a gamepad that is in the list now, matched by its instance id or by the saved GUID; an
// id of 0 or an empty GUID matches nothing.
bool shortcuts_pad_column_shown(const LauncherModel* m) {
  if (!is_key(m, "psx")) return true;
  if (m->settings.source[0] != 2) return false;
  const int32_t id = input_page_state().player_instance_id[0];
  for (int k = 0; k < gamepad_count(); ++k) {
    const GamepadEntry& g = gamepad_list()[k];
    if ((id != 0 && g.instance_id == id) || (m->settings.guid[0][0] && std::strcmp(g.guid, m->settings.guid[0]) == 0))
      return true;
  }
  return false;
}

bool fast_forward_store(LauncherModel* m, double speed) {
  // NaN would pass through the clamp unchanged, and lround has no defined result for it, so such
  // input leaves the stored speed alone.
  if (!std::isfinite(speed)) return false;
  const double scale = m->host.fast_forward_scale;
  // The host's limits and the stored speed are in units of 1/scale, while the argument is a
  // multiplier. With a scale of 10 and limits of 10 and 50, 7.0 is cut to 5.0 and stored as 50,
  // and 2.34 is stored as 23. The scale must not be zero; ui_draw_fast_forward calls this only
  // from 2 up.
  speed = std::clamp(speed, m->host.fast_forward_min / scale, m->host.fast_forward_max / scale);
  m->settings.fast_forward_speed = static_cast<int32_t>(std::lround(speed * scale));
  return true;
}

// A keycode of 0 unbinds: the file gets the word "None" while the label shows "(unbound)". Unlike
// the host shortcut rows, which keep scancodes, this takes a keycode with its modifiers.
void hotkey_set_key(LauncherModel* m, int row, int32_t keycode, uint16_t modifiers) {
  if (row < 0 || row >= kShortcutRows) return;
  const std::string text = keycode ? hotkey_text(keycode, modifiers) : "";
  const char* config = host_config_path(m);
  ini_set_value(config ? config : "config.ini", "KeyMap", shortcut_names[row], text.empty() ? "None" : text.c_str());
  label_copy(m->shortcut_label[row], sizeof m->shortcut_label[row], text.empty() ? "(unbound)" : text);
}

void keybind_refresh_shortcut_labels(LauncherModel* m) {
  const char* config = host_config_path(m);
  int32_t defaults[16] = {};
  shortcut_labels_read(config ? config : "config.ini", key_of(m), row_count(m), m->shortcut_label,
                       m->settings.host_shortcut_key, defaults);
}

// A key capture needs a row whose key may change, while a controller capture needs only a listed
// row. On refusal nothing is touched, so a capture already armed goes on.
bool shortcut_row_capture_begin(LauncherModel* m, int row, bool pad) {
  if (row < 0 || row >= row_count(m) || (!pad && !key_row_open(m, row))) return false;
  arm_row(m, row, pad);
  return true;
}

// Handles the camera key, hotkey and host row captures, in that order, and returns true for every
// event while one of them is armed, even for events it ignores. Host row events must not reach
// keybind_capture_event: that one tests only capture_active and would store them as a player's
// binding.
bool extra_capture_event(LauncherModel* m, const SDL_Event& e) {
  ExtraCardState& x = extra_card_state();
  BindingCapture& c = input_page_state().capture;
  const bool shortcut = c.capture_active && c.shortcut_capture;
  // A BindingCapture in progress outranks the hotkey capture, which stays armed but takes no
  // events until the other has ended.
  const bool hotkey = m->hotkey_capture && !c.capture_active;
  if (!x.camera_capture && !shortcut && !hotkey) return false;
  const bool key_down = e.type == SDL_KEYDOWN;
  const SDL_Scancode sc = key_down ? e.key.keysym.scancode : SDL_SCANCODE_UNKNOWN;
  if (key_down && sc == SDL_SCANCODE_ESCAPE) {
    end_all(m);
    return true;
  }
  const std::string nes_file = nes_binding_path(m);
  if (x.camera_capture) {
    // Backspace clears the key, but only on a fresh press; the repeats of a Backspace still held
    // down from before must not wipe the binding.
    if (key_down && !(sc == SDL_SCANCODE_BACKSPACE && e.key.repeat)) {
      nes_set_camera_key(nes_file.c_str(), x.camera_index, sc == SDL_SCANCODE_BACKSPACE ? 0 : sc);
      nes_camera_labels_refresh(nes_file.c_str());
      x.camera_capture = false;
    }
    return true;
  }
  if (hotkey) {
    // A modifier alone waits for the key it modifies.
    const bool modifier = sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI;
    if (key_down && !modifier && !(sc == SDL_SCANCODE_BACKSPACE && e.key.repeat)) {
      if (sc == SDL_SCANCODE_BACKSPACE)
        hotkey_set_key(m, m->hotkey_index, 0, 0);
      else
        hotkey_set_key(m, m->hotkey_index, e.key.keysym.sym, e.key.keysym.mod);
      m->hotkey_capture = false;
    }
    return true;
  }
  const int row = c.capture_input;
  const bool clear = key_down && sc == SDL_SCANCODE_BACKSPACE && !e.key.repeat;
  if (!c.capture_pad) {
    // -1 means the event binds nothing and the capture goes on, which is why it differs from 0,
    // the value that unbinds the row.
    int32_t key = -1;
    if (clear) key = 0;
    else if (key_down && sc != SDL_SCANCODE_BACKSPACE) key = sc;
    else if (e.type == SDL_MOUSEBUTTONDOWN && m->host.mouse_click_binding && e.button.which != SDL_TOUCH_MOUSEID &&
             e.button.button >= 1 && e.button.button <= 5)
      key = kMouseKeyFirst + e.button.button - 1;
    if (key < 0) return true;
    // Checked again at store time, because the row is only known to have been open when it was
    // armed. If it has closed since, the capture ends with nothing stored.
    if (key_row_open(m, row)) {
      // Stored here as well because the call below returns early for all but the first four rows
      // of "psx" and "ps2"; for those four it also updates the file.
      m->settings.host_shortcut_key[row] = key;
      keybind_set_host_shortcut_key(m, row, key);
    }
    keybind_capture_end(c);
    return true;
  }
  int32_t code;
  if (clear) {
    // Clearing a controller binding leaves -1 where the row has no keyboard side to set and 0
    // elsewhere.
    code = controller_only(m) || keyboard_hidden(m, row) ? -1 : 0;
  } else {
    code = shortcut_pad_code(m, row, e);
    // Keys other than Backspace, small stick movements and button releases all end up here, and
    // the row keeps listening.
    if (code == 0) return true;
  }
  if (row >= 0 && row < row_count(m)) m->settings.host_shortcut_pad[row] = code;
  keybind_capture_end(c);
  return true;
}

void ui_draw_shortcuts_table(LauncherModel* m, const Theme* theme, const char* table_id) {
  const int n = row_count(m);
  const char* const* names = row_names(m);
  if (n <= 0 || !names) return;
  const bool assist = m->host.assist_controls != 0;
  ImGui::TextColored(v4(theme->accent2), "%s",
                     assist ? "ASSIST CONTROLS" : controller_only(m) ? "CONTROLLER SHORTCUTS" : "HOST SHORTCUTS");
  ImGui::TextColored(v4(theme->text_muted), "%s",
                     assist ? "Global controls; they only operate while Assist Tools is enabled."
                     : m->host.host_shortcut_text && *m->host.host_shortcut_text ? m->host.host_shortcut_text
                                                                                 : "Press a controller button or chord.");
  const bool key_column = !controller_only(m);
  const bool pad_column = shortcuts_pad_column_shown(m);
  // Each flag adds one column, giving one to three. The same two flags go to row_buttons, so the
  // cells drawn in a row always match the columns set up here.
  const int columns = 1 + key_column + pad_column;
  if (ImGui::BeginTable(table_id, columns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
    if (key_column) ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
    if (pad_column) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
    ImGui::TableHeadersRow();
    for (int r = 0; r < n; ++r) {
      ImGui::PushID(r);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(names[r] ? names[r] : "");
      row_buttons(m, r, 170, false, key_column, pad_column);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  hints(m, theme, pad_column);
  if (ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")) {
    const int32_t* keys = static_cast<const int32_t*>(m->host.shortcut_default_keys);
    const int32_t* pads = static_cast<const int32_t*>(m->host.shortcut_default_pads);
    // Hidden rows keep their key, since this table does not let the player change it either.
    if (!controller_only(m) && keys)
      for (int r = 0; r < n; ++r)
        if (!keyboard_hidden(m, r)) m->settings.host_shortcut_key[r] = keys[r];
    if (pads)
      for (int r = 0; r < 16; ++r) m->settings.host_shortcut_pad[r] = pads[r];
    if (!controller_only(m))
      for (int r = 0; r < n; ++r) keybind_set_host_shortcut_key(m, r, m->settings.host_shortcut_key[r]);
  }
  listening(theme);
}

void ui_draw_fast_forward(LauncherModel* m) {
  const int scale = m->host.fast_forward_scale;
  // Only a fractional speed is edited here. With a scale of 1 or less the speed is a whole number,
  // and ui_draw_assist_tools_page offers its own slider for it.
  if (scale < 2) return;
  ImGui::Separator();
  ImGui::TextUnformatted("FAST FORWARD");
  // The setting counts in units of 1/scale, so 25 with a scale of 10 is shown as 2.5.
  float speed = static_cast<float>(m->settings.fast_forward_speed) / scale;
  ImGui::SetNextItemWidth(220);
  bool changed = ImGui::SliderFloat("##ff_slider", &speed, static_cast<float>(m->host.fast_forward_min) / scale,
                                    static_cast<float>(m->host.fast_forward_max) / scale, "%.1fx");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
                      "original speed.");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120);
  // The |= matters: a short-circuiting || would leave the input field undrawn in any frame where
  // the slider moved. Both widgets edit the same local speed, which is stored once below.
  changed |= ImGui::InputFloat("Speed", &speed, 0.1f, 1.0f, "%.1f");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
  if (changed) fast_forward_store(m, speed);
  for (int n = 2; n <= 5; ++n) {
    char label[8];
    std::snprintf(label, sizeof label, "%dx", n);
    if (n > 2) ImGui::SameLine();
    // Presets are converted to the stored unit directly: 3x with a scale of 10 stores 30.
    if (ImGui::Button(label)) m->settings.fast_forward_speed = scale * n;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select this fast-forward speed preset.");
  }
  static const char* const kModes[2] = {"Hold", "Toggle"};
  int mode = m->settings.fast_forward_mode ? 1 : 0;
  if (ImGui::Combo("Shortcut mode", &mode, kModes, 2)) m->settings.fast_forward_mode = mode;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
  ImGui::TextWrapped("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward Toggle "
                     "always switches on/off independently.");
}

void ui_draw_assist_shortcuts(LauncherModel* m, const Theme* theme) {
  // The compact layout below has a keyboard column in every case, so hosts without one, or with
  // hidden keys, get the plain table instead. That path draws no fast-forward block.
  if (controller_only(m) || any_hidden(m)) {
    ui_draw_shortcuts_table(m, theme, "controller_shortcuts");
    return;
  }
  const bool assist = m->host.assist_controls != 0;
  ImGui::TextColored(v4(theme->accent2), "%s", assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
  ImGui::SameLine();
  ImGui::TextColored(v4(theme->text_muted), "%s", assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
  ui_draw_fast_forward(m);
  const bool pad_column = shortcuts_pad_column_shown(m);
  const char* const* names = row_names(m);
  if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad_column) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int r = 0; r < row_count(m); ++r) {
      ImGui::PushID(r);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(names && names[r] ? names[r] : "");
      // In ImGui a negative width stretches the button towards the right edge of its cell, which
      // suits these proportional columns; the short prompts are used because the cells can be
      // narrow.
      row_buttons(m, r, -1, true, true, pad_column);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  hints(m, theme, pad_column);
  listening(theme);
}

void ui_draw_assist_tools_page(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("assist_tools_page", 200);
  ui_section_header("ASSIST TOOLS / CHEATS");
  bool on = m->settings.assist_enabled != 0;
  if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on)) m->settings.assist_enabled = on;
  ImGui::Dummy(ImVec2(0, 6));
  // TextWrapped takes no colour argument, so the muted colour is pushed around it and has to be
  // popped again.
  ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->text_muted));
  ImGui::TextWrapped("%s", m->host.host_shortcut_text && *m->host.host_shortcut_text
                               ? m->host.host_shortcut_text
                               : "This optional host mode enables game-specific convenience features. The game window "
                                 "should disclose when it is active.");
  ImGui::PopStyleColor();
  // The counterpart of ui_draw_fast_forward for whole-number speeds: the slider edits the setting
  // itself with no scaling, and it is left out when the limits leave nothing to choose.
  if (m->host.fast_forward_scale <= 1 && m->host.fast_forward_min < m->host.fast_forward_max) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(v4(theme->accent2), "FAST-FORWARD SPEED");
    ImGui::TextColored(v4(theme->text_muted), "Target emulation speed while Fast-forward is held or latched.");
    ImGui::SetNextItemWidth(360);
    ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed, m->host.fast_forward_min,
                     m->host.fast_forward_max, "%dx");
  }
  if (m->host.host_managed_bindings) {
    ImGui::Dummy(ImVec2(0, 8));
    ui_draw_shortcuts_table(m, theme, "assist_binds");
  }
  ui_end_auto_child("assist_tools_page");
}
