// The controller configuration page (input source, dead zone, bindings table, Auto Map, reset), the players
// card of Home with its pad-type buttons and "Configure", and the hooks that feed the binding capture.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/input.h"
#include "loomkit/shell/line_files.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

namespace {

// The state that the event hook, the frame hook and the drawing code share: the armed capture,
// Auto Map's position, the profile panel and the fixed picture. input_page_state() hands out this
// same object, so a card that clears or arms the capture changes what hook_event does with the
// next event.
InputPageState g_page;

// The per-player settings arrays are indexed with this, so a config_player outside 0 to 7 lands on
// the nearest end instead of reading past them.
int page_player(const LauncherModel* m) { return std::clamp(m->config_player, 0, 7); }

// Never null: the profile's key comes first, then the host's system key, then an empty string, so
// the callers can pass it straight to strcmp.
const char* profile_key(const LauncherModel* m) {
  return m->profile && m->profile->key ? m->profile->key : (m->host.system_key ? m->host.system_key : "");
}

BindingRoute route_of(const LauncherModel* m, int player) { return input_binding_route(m, player); }

// The PlayStation consoles bind their 24 inputs (the tables name them), the others the profile's buttons.
bool is_ps_key(const LauncherModel* m) {
  return std::strcmp(profile_key(m), "psx") == 0 || std::strcmp(profile_key(m), "ps2") == 0;
}

// The PlayStation count is fixed and ignores the profile's own button_count; without a profile,
// any other console counts 12 inputs.
int button_count(const LauncherModel* m) {
  const char* key = profile_key(m);
  if (std::strcmp(key, "psx") == 0 || std::strcmp(key, "ps2") == 0) return 24;
  return m->profile ? m->profile->button_count : 12;
}

// The host's extra inputs (named after the profile's buttons): only with host-managed bindings, a list of names
// and a profile without pad types, as many as fit in 24.
int extra_inputs(const LauncherModel* m) {
  if (!m->host.host_managed_bindings || !m->host.extra_inputs || (m->profile && m->profile->pad_type_count > 0))
    return 0;
  // A profile of 20 buttons leaves room for 4, so a host count of 6 becomes 4. A negative count
  // becomes 0.
  return std::clamp(m->host.extra_input_count, 0, std::max(0, 24 - button_count(m)));
}

// Inputs that can be armed: the profile's buttons plus the host's extra inputs, at most 24.
int arm_limit(const LauncherModel* m) { return std::min(24, button_count(m) + extra_inputs(m)); }

// An input's name: the profile's button, then the host's extra inputs; "?" when missing.
const char* input_name(const LauncherModel* m, int i) {
  const int buttons = m->profile ? m->profile->button_count : 0;
  if (i < buttons) {
    const char* name = m->profile->buttons ? m->profile->buttons[i].name : nullptr;
    return name ? name : "?";
  }
  const auto* extra_input_names = static_cast<const char* const*>(m->host.extra_inputs);
  // extra_inputs() is 0 when the host gives no list, so a null table is not indexed here.
  const char* name = i - buttons < extra_inputs(m) ? extra_input_names[i - buttons] : nullptr;
  return name ? name : "?";
}

// The host keeps the bindings itself: the page shows and captures its raw codes.
bool host_mode(const LauncherModel* m) { return m->host.host_managed_bindings != 0; }

// Decides whether a gamepad player's card shows pad bindings instead of keys; "genesis" has the
// table even when the host does not ask for it.
bool binding_table(const LauncherModel* m) {
  return m->host.binding_table || std::strcmp(profile_key(m), "genesis") == 0;
}

// The fixed device's picture, once per launcher run.
void load_fixed_picture(const LauncherModel* m) {
  const FixedDevice* d = m->host.fixed_device;
  // A non-zero id means the picture is loaded. hook_close sets it back to 0, which lets the next
  // run load it again.
  if (g_page.fixed_picture || !d || !d->picture || !*d->picture) return;
  const UiTexture t = ui_load_texture(launcher_asset_path(d->picture).c_str(), -1);
  g_page.fixed_picture = t.id;
  g_page.fixed_picture_size[0] = t.width;
  g_page.fixed_picture_size[1] = t.height;
}

// Returns true when the event was used up by a capture. The extra captures are asked first; the
// binding capture sees the event only when they decline it and an input is armed.
bool hook_event(LauncherModel* m, const SDL_Event& e) {
  if (extra_capture_event(m, e)) return true;
  if (!g_page.capture.capture_active) return false;
  // Cleared before the capture runs, so an error text found afterwards belongs to this event and
  // not to an earlier write.
  input_clear_write_error();
  const CaptureTarget t = input_capture_target(m);
  const bool used = keybind_capture_event(g_page.capture, t, e, SDL_GetTicks());
  input_show_write_result(m, input_write_error()[0] == '\0');
  return used;
}

void hook_frame(LauncherModel* m) {
  // A frame count of 0 marks the first frame of a run, the one moment to reset what g_page and the
  // extra cards keep between runs.
  if (launcher_frame_stats().frames == 0) {
    // A new launcher run: the stores are read again, unless the host keeps the bindings.
    if (!input_stores_skipped(m)) keybind_load_for_system(route_of(m, 0));
    keybind_refresh_shortcut_labels(m);
    ps_pad_device_names_fill(m);
    // Nothing an earlier run left open or armed carries over, and the profile list is read again.
    g_page.capture = BindingCapture{};
    g_page.profiles = ProfilePanelState{};
    for (bool& open : profile_row_state().open) open = false;
    extra_card_state().camera_capture = false;
    load_fixed_picture(m);
  }
  // The list of controllers is brought up to date before the players are matched with it; the
  // console's key picks one of four ways to match.
  gamepads_refresh(false);
  const char* key = profile_key(m);
  if (is_ps_key(m)) pad_binds_sync_players(m);
  else if (console_is_wii(key)) players_match_gamepads(m);
  else if (std::strcmp(key, "snes") == 0) players_match_gamepads_snes(m);
  else players_match_connected(m);
  // Clear, run and report in the same order as hook_event, so that only an error raised by this
  // frame's capture step is shown.
  input_clear_write_error();
  keybind_capture_frame(g_page.capture, input_capture_target(m), SDL_GetTicks());
  input_show_write_result(m, input_write_error()[0] == '\0');
}

// "capbtn:n" and "cappad:n[,1]": the capture of input n's key or pad binding ("cappad:n,1" its second pad binding,
// as its second pad button does).
bool script_capture(LauncherModel* m, const char* c) {
  // Both prefixes are 7 characters long, so c + 7 is the number for either verb.
  const bool pad = std::strncmp(c, "cappad:", 7) == 0;
  const int input = std::atoi(c + 7);
  g_page.capture.guided_active = false;
  const char* mode = std::strchr(c + 7, ',');
  // "cappad:5,1" gives input 5, since atoi stops at the comma, and the 1 after the comma selects
  // the second slot. The slot is touched only when the capture really began; the verb counts as
  // handled either way.
  if (keybind_capture_begin(g_page.capture, input_capture_target(m), input, pad) && pad && mode &&
      std::atoi(mode + 1) == 1)
    g_page.capture.capture_slot = 1;
  return true;
}

// "capassist:" row,mode: a mode of 0 captures the row's key, any other its controller input.
bool script_capture_assist(LauncherModel* m, const char* c) {
  // "capassist:3" gives row 3 and leaves mode at 0, the key; "capassist:3,1" captures the
  // controller input. A missing number or a negative row is consumed without arming anything.
  int row = -1, mode = 0;
  if (std::sscanf(c + 10, "%d,%d", &row, &mode) < 1 || row < 0) return true;
  // assist_capture blocks key capture for every row, the mask for single rows: a mask of 5 blocks
  // rows 0 and 2. The row < 32 test comes first because shifting a 32-bit value by 32 or more is
  // undefined. Controller capture is not affected.
  const bool key_held =
      m->host.assist_capture || (row < 32 && (static_cast<uint32_t>(m->host.assist_capture_mask) >> row & 1u));
  if (mode == 0 && key_held) return true;
  shortcut_row_capture_begin(m, row, mode != 0);
  return true;
}

// The script's capture verbs.
bool hook_script(LauncherModel* m, const char* c) {
  // Each prefix includes its colon and the handler gets the whole command, so a handler skips the
  // length of its own prefix. A new verb needs only an entry here; an unknown one returns false.
  static constexpr struct {
    const char* prefix;
    bool (*run)(LauncherModel*, const char*);
  } kVerbs[] = {{"capbtn:", script_capture}, {"cappad:", script_capture}, {"capassist:", script_capture_assist}};
  for (const auto& v : kVerbs)
    if (std::strncmp(c, v.prefix, std::strlen(v.prefix)) == 0) return v.run(m, c);
  return false;
}

// No gamepad navigation while a capture waits or Auto Map runs: the pad's presses belong to the bindings.
bool hook_capturing(const LauncherModel*) {
  const BindingCapture& c = g_page.capture;
  // Both tests are needed: between two Auto Map steps, while the controller is still held, no
  // capture is active but the step is already 0 or more.
  return c.capture_active || c.auto_map_step >= 0;
}

void hook_close(LauncherModel* m) {
  // Saved while the controllers are still listed, so their names reach the file.
  if (m->outcome == kOutcomePlay || m->outcome == kOutcomeRestart) pad_binds_save_players(m);
  gamepads_close_all();
  // The texture is put together again from the stored id and size to be freed, and the id is then
  // zeroed so that no later frame takes the freed texture for a loaded one.
  UiTexture t{g_page.fixed_picture, g_page.fixed_picture_size[0], g_page.fixed_picture_size[1]};
  ui_free_texture(&t);
  g_page.fixed_picture = 0;
}

// One capture at a time: a binding or camera key waiting for its press gives way to the HOTKEYS panel's.
void hook_end_captures(LauncherModel*) {
  keybind_capture_end(g_page.capture);
  extra_card_state().camera_capture = false;
}

// Filled by position, so the order must follow the members of LauncherInputHooks. The launcher is
// given this table's address, which is why it lives at namespace scope.
constexpr LauncherInputHooks kHooks = {hook_event,     hook_frame, hook_script, hook_capturing,
                                       hook_close, hook_end_captures};

void heading(const Theme* theme, const char* text, int player) {
  ImGui::TextColored(v4(theme->accent2), "%s %d", text, player);
  ImGui::Spacing();
}

void draw_source_card(LauncherModel* m, const Theme* theme, int p) {
  ui_begin_auto_child("cfg_src", 120);
  heading(theme, "CONTROLLER - PLAYER", p + 1);
  ui_label("Input source", theme, 0);
  ImGui::SetNextItemWidth(200);
  const bool host = p == 0 && host_controller_usable();
  if (ImGui::BeginCombo("##csrc", host ? host_controller_label() : player_source_label(m, p))) {
    if (host) ui_draw_host_controller_list(m);
    else ui_draw_player_source(m, p);
    ImGui::EndCombo();
  }
  ui_draw_profile_rows(m, theme, p);
  ui_label("Deadzone", theme, 0);
  ImGui::SetNextItemWidth(240);
  int dz = m->settings.deadzone[p];
  // The slider ends at 50 until the stored value is above that. A stored 70 gets a range of 0 to
  // 100 and is shown as it is; once it is dragged to 50 or below, the next frame returns to the
  // short range.
  const int top = dz > 50 ? 100 : 50;
  if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    m->settings.deadzone[p] = std::clamp(dz, 0, 100);
  ui_end_auto_child("cfg_src");
}

// The one way the table's buttons and Auto Map start a capture. It ends a guided run first, and
// the capture may still be refused, so callers that go on to change it check capture_active.
void arm(LauncherModel* m, int input, bool pad) {
  g_page.capture.guided_active = false;
  keybind_capture_begin(g_page.capture, input_capture_target(m), input, pad);
}

// Keys shown per input: the console's keyboard store keeps one or two.
int key_slots(const LauncherModel* m) {
  std::string path;
  const KeymapBackend* b = keymap_backend_for_system(m, &path);
  return b && b->keys_per_input >= 2 ? 2 : 1;
}

// Draws the table and drives Auto Map in one pass: the labels are read again on each frame, the
// slots and the grid are chosen, a click arms a cell, and the Auto Map step below arms the next
// cell once the previous capture has ended. The captured press itself arrives through hook_event.
void draw_bindings_card(LauncherModel* m, const Theme* theme, int p) {
  ui_begin_auto_child("cfg_binds", 300);
  const BindingRoute route = route_of(m, p);
  // Room for 24 inputs, the same limit player_input_count() keeps to. All texts start empty, which
  // is what remains when the stores are skipped.
  char keys[24][kLabelSize] = {}, alt[24][kLabelSize] = {}, pads[24][kLabelSize] = {}, alt_pads[24][kLabelSize] = {};
  const bool host = host_mode(m);
  if (host) {
    // Raw codes of the host's table.
    for (int i = 0; i < 24; ++i) {
      const int32_t key = m->settings.key_bind[p][i];
      // A code of 0 or less counts as no key.
      label_copy(keys[i], kLabelSize, key > 0 ? key_label_text(key) : "(unbound)");
      pad_axis_label(m->settings.pad_bind[p][i], pads[i], kLabelSize);
    }
  } else if (!input_stores_skipped(m)) {
    // The stores number players from 1, the settings arrays from 0.
    keybind_refresh_labels(route, p + 1, keys, alt, pads, alt_pads);
  }
  // A player is shown either keys or pad bindings, not both: source 2 is the gamepad, and it needs
  // a host that keeps the bindings or a console with a binding table.
  const bool pad_column = (host || binding_table(m)) && m->settings.source[p] == 2;
  // "gba" keeps two pad bindings per input.
  const bool two_pads = pad_column && !host && std::strcmp(profile_key(m), "gba") == 0;
  // Host tables hold one code per input, so they get one slot; otherwise the keyboard store
  // decides for keys, and only "gba" gets two for pads.
  const int slots = pad_column ? (two_pads ? 2 : 1) : (host ? 1 : key_slots(m));
  heading(theme, host || binding_table(m) ? "INPUT BINDINGS - PLAYER" : "KEYBOARD BINDINGS - PLAYER", p + 1);
  const int n = player_input_count(m, p);
  auto name_of = [&](int i) { return input_name(m, i); };
  // All cells share one label width so that the buttons line up: the longest name plus 20, but at
  // least 70.
  float label_w = 70;
  for (int i = 0; i < n; ++i) label_w = std::max(label_w, std::ceil(ImGui::CalcTextSize(name_of(i)).x) + 20);
  const float button_w = slots >= 2 ? 118 : 160;  // two keys or two pad bindings share the cell
  // Label, buttons, the gap of 6 and a margin of 16. With a label width of 70, one slot makes 246
  // and two slots make 328.
  const float cell_w = slots >= 2 ? label_w + 118 + 6 + 118 + 16 : label_w + 160 + 16;
  const BindGridLayout grid = bind_grid_layout(m->profile, n, ImGui::GetContentRegionAvail().x, cell_w);
  const int columns = grid.columns;
  const int cells = grid.cells;
  auto input_of = [&](int cell) { return bind_grid_input(m->profile, grid, cell); };
  BindingCapture& cap = g_page.capture;
  if (cells > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int k = 0; k < columns; ++k) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
    for (int cell = 0; cell < cells; ++cell) {
      const int i = input_of(cell);
      ImGui::TableNextColumn();
      if (i < 0) {  // a grid entry that names no input
        ImGui::TextColored(v4(theme->text_muted), "?");
        continue;
      }
      ImGui::PushID(i);
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(v4(theme->text_muted), "%s", name_of(i));
      ImGui::SameLine(0, std::max(6.0f, label_w - ImGui::CalcTextSize(name_of(i)).x));
      for (int slot = 0; slot < slots; ++slot) {
        if (slot) ImGui::SameLine(0, 6);
        // Taken before the button is drawn and kept in a constant: a click changes the capture in
        // mid-row, and the colour pushed for an armed button must be popped under the same
        // condition.
        const bool armed = cap.capture_active && !cap.shortcut_capture && cap.capture_input == i &&
                           cap.capture_pad == pad_column && cap.capture_slot == slot;
        const char* pad_text = slot ? alt_pads[i] : pads[i];
        const char* text = pad_column ? (pad_text[0] ? pad_text : "(unbound)") : (slot ? alt[i] : keys[i]);
        if (armed) {
          text = pad_column ? "[ press a button... ]"
                            : (slots == 1 && m->host.mouse_click_binding ? "Press key or click" : "[ press a key... ]");
          ImGui::PushStyleColor(ImGuiCol_Button, v4(theme->accent));
        }
        ImGui::PushID(slot);
        if (ImGui::Button(ui_fixed_id(text, "binding").c_str(), ImVec2(button_w, 0))) {
          arm(m, i, pad_column);
          // The slot is set after arming, and only when the capture was accepted, so that a
          // refused click leaves the capture's slot alone.
          if (cap.capture_active) cap.capture_slot = slot;
        }
        if (two_pads && ImGui::IsItemHovered())
          ImGui::SetTooltip("%s binding. Both inputs can be used independently.", slot ? "Alternate" : "Primary");
        ImGui::PopID();
        if (armed) ImGui::PopStyleColor();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  // Auto Map: arms every input in table order, one after the other.
  const bool running = cap.auto_map_step >= 0 && cap.auto_map_player == p;
  const int controller = player_gamepad_id(m, p);
  // player_gamepad_id() counts from 1 here and 0 means none. Waiting for the release keeps the
  // press that bound one input from binding the next one as well.
  const bool held = pad_column && controller > 0 && !gamepad_is_released(controller - 1);
  if (running) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
      cap.auto_map_step = cap.auto_map_player = -1;
    } else if (!cap.capture_active && !held) {
      // Arms a cell and moves on at once, so the step is one ahead while the capture waits. With
      // 12 cells, step 0 arms cell 0 and becomes 1, step 11 arms the last cell, and step 12 finds
      // nothing left and ends the run.
      if (cap.auto_map_step < cells) {
        arm(m, input_of(cap.auto_map_step), pad_column);
        ++cap.auto_map_step;
      } else {
        cap.auto_map_step = cap.auto_map_player = -1;
      }
    }
    if (ImGui::Button("Cancel Auto Map")) {
      // The armed capture must end together with the run, or its input would go on waiting for a
      // press.
      keybind_capture_end(cap);
      cap.auto_map_step = cap.auto_map_player = -1;
    }
  } else if (ImGui::Button("Auto Map All")) {
    // Only marks the run as started. running was worked out above, so the first cell is armed on
    // the next frame.
    cap.auto_map_step = 0;
    cap.auto_map_player = p;
  }
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) {
    if (host) {
      // Host bindings live in the settings and are copied back from the defaults there; the others
      // are reset in their store, which can fail, hence the error report in that branch.
      keybind_reset_host_player(m, p);
    } else {
      input_clear_write_error();
      input_show_write_result(m, keybind_reset_player(route, p + 1));
    }
  }
  ImGui::Spacing();
  std::string path;
  const KeymapBackend* backend = keymap_backend_for_system(m, &path);
  // The store must cover this player: one for 2 players gives the profile controls to p 0 and 1
  // only.
  if (!pad_column && backend && backend->players >= p + 1) {
    ui_draw_keyboard_profiles(m, theme, p);
    ui_draw_profile_file_button(m, p);
  }
  if (cap.auto_map_step >= 0 && cap.auto_map_player == p) {
    if (held && !cap.capture_active) {
      ImGui::TextColored(v4(theme->warn), "Auto Map - release the controller to continue");
    } else {
      // The step is already past the armed cell, so step 3 names cell 2. Before the first cell is
      // armed this falls back to cell 0.
      const int cell = cap.auto_map_step - 1 >= 0 && cap.auto_map_step - 1 < cells ? cap.auto_map_step - 1 : 0;
      const int shown = input_of(cell);
      ImGui::TextColored(v4(theme->accent), "Auto Map %d/%d - press %s%s", cap.auto_map_step, cells,
                         shown >= 0 ? name_of(shown) : "?", pad_column ? " on the controller" : "");
    }
  } else if (cap.capture_active) {
    ImGui::TextColored(v4(theme->warn), "Listening... (Esc cancels, Backspace unbinds)");
  }
  ui_draw_profile_status(theme);
  if (m->status_line[0]) ImGui::TextColored(v4(theme->warn), "%s", m->status_line);
  ui_end_auto_child("cfg_binds");
}

}  // namespace

InputPageState& input_page_state() { return g_page; }

// Does nothing unless the host manages the bindings and default settings are present. Copies the
// player's whole key and pad rows and leaves the other players alone; only the settings in memory
// change.
void keybind_reset_host_player(LauncherModel* m, int player) {
  const int p = std::clamp(player, 0, 7);
  if (!m->host.host_managed_bindings || !m->has_default_settings) return;
  std::memcpy(m->settings.key_bind[p], m->default_settings.key_bind[p], sizeof m->settings.key_bind[p]);
  std::memcpy(m->settings.pad_bind[p], m->default_settings.pad_bind[p], sizeof m->settings.pad_bind[p]);
}

// Gathers what the binding stores need to find one player's bindings: the console, the files and
// the player's controller. The player is clamped because guid and player_device_label are indexed
// with it.
BindingRoute input_binding_route(const LauncherModel* m, int player) {
  const int p = std::clamp(player, 0, 7);
  BindingRoute r{};
  r.profile_key = profile_key(m);
  r.binding_path = keybind_file_path(m);
  r.config_path = host_config_path(m);
  r.pad_guid = m->settings.guid[p];
  r.pad_name = g_page.player_device_label[p];
  return r;
}

// A null or empty binding path falls back to the host's settings file.
const char* keybind_file_path(const LauncherModel* m) {
  return m->host.binding_file_path && *m->host.binding_file_path ? m->host.binding_file_path : m->host.settings_path;
}

// An empty path is turned into null, so callers have one case to test for "no config file".
const char* host_config_path(const LauncherModel* m) {
  return m->host.config_path && *m->host.config_path ? m->host.config_path : nullptr;
}

bool keybind_host_managed(const LauncherModel* m) {
  const char* key = profile_key(m);
  return m->host.host_managed_bindings && (console_is_wii(key) || console_is_gamecube(key));
}

// When this is true, hook_frame does not load the stores and the bindings card does not read
// labels from them. Saturn is skipped as well when the host manages only its players.
bool input_stores_skipped(const LauncherModel* m) {
  if (keybind_host_managed(m)) return true;
  return console_is_saturn(profile_key(m)) && (m->host.host_managed_bindings || m->host.players_host_managed);
}

// Takes the profile's own grid only if it has exactly one entry per input. A grid of 3 by 4 suits
// 12 inputs; if a pad type or extra inputs change the count, the inputs flow in order instead.
BindGridLayout bind_grid_layout(const ConsoleProfile* profile, int inputs, float width, float cell_width) {
  BindGridLayout g;
  if (profile && profile->bind_grid && profile->bind_grid_columns > 0 && profile->bind_grid_rows > 0 &&
      profile->bind_grid_columns * profile->bind_grid_rows == inputs) {
    g.columns = profile->bind_grid_columns;
    g.rows = profile->bind_grid_rows;
    g.cells = inputs;
    g.grid = true;
    return g;
  }
  // As many cells as fit, from 1 to 4: a width of 700 with cells of 246 gives 2 columns. A cell
  // width of 0 or less gives 1 and avoids the division.
  g.columns = std::clamp(cell_width > 0 ? static_cast<int>(width / cell_width) : 1, 1, 4);
  g.cells = std::max(0, inputs);
  return g;
}

int bind_grid_input(const ConsoleProfile* profile, const BindGridLayout& layout, int cell) {
  if (cell < 0 || cell >= layout.cells) return -1;
  if (!layout.grid) return cell;
  // The grid lists its inputs column by column; the table fills its cells row by row.
  const int input = profile->bind_grid[cell / layout.columns + (cell % layout.columns) * layout.rows];
  // An entry outside 0 to 23 becomes -1, which the table draws as "?", so the label arrays are not
  // indexed with it.
  return input >= 0 && input < 24 ? input : -1;
}

// A failed write is shown, and the tables go back to what the file holds so the page does not show keys that
// were never saved.
void input_show_write_result(LauncherModel* m, bool ok) {
  if (ok) return;
  // The store's own message is preferred; the general sentence covers a failure that left no text.
  std::snprintf(m->status_line, sizeof m->status_line, "%s",
                input_write_error()[0] ? input_write_error() : "The bindings could not be saved.");
  keybind_load_for_system(route_of(m, 0));
}

// Built anew for each event and frame from the player on the page, so a capture follows the
// current source, controller and pad type rather than those from when it was armed.
CaptureTarget input_capture_target(const LauncherModel* m) {
  const int p = page_player(m);
  CaptureTarget t{};
  t.route = route_of(m, p);
  t.player = p;
  t.input_limit = arm_limit(m);
  // Choosing the gamepad source is not enough: a controller must have been picked, which a
  // non-empty guid shows.
  t.gamepad_source = m->settings.source[p] == 2 && m->settings.guid[p][0];
  t.controller_id = player_gamepad_id(m, p);
  t.binding_table = binding_table(m);
  t.key_slots = key_slots(m);
  t.mouse_binding = m->host.mouse_click_binding != 0;
  // With host bindings the capture is handed the player's rows in the settings. They must be
  // writable although the model comes in as const, so the cast relies on the model itself not
  // being a const object. "psx" gets no rows even when the host manages its bindings.
  if (host_mode(m) && std::strcmp(profile_key(m), "psx") != 0) {
    LauncherModel* live = const_cast<LauncherModel*>(m);
    t.host_keys = live->settings.key_bind[p];
    t.host_pads = live->settings.pad_bind[p];
    t.host_rows = player_input_count(m, p);
  }
  return t;
}

// The chosen pad type replaces the console's button count when its id is in the profile's list;
// otherwise that count stands. The result stays within 24, the size of the label arrays.
int player_input_count(const LauncherModel* m, int player) {
  int n = button_count(m);
  if (const ConsoleProfile* prof = m->profile)
    for (int k = 0; k < prof->pad_type_count; ++k)
      if (prof->pad_types[k].id == m->settings.pad_type[std::clamp(player, 0, 7)]) n = prof->pad_types[k].buttons;
  return std::clamp(n + extra_inputs(m), 0, 24);
}

// Draws the cards from top to bottom, and the early returns matter: hidden bindings, or a "ps2"
// gamepad player without a binding table, end the page before the light gun and shortcut cards
// too.
void ui_draw_controller_config_page(LauncherModel* m, const Theme* theme) {
  const int p = page_player(m);
  // A usable host controller takes over the whole page; none of the cards below are drawn.
  if (host_controller_usable()) {
    ui_draw_host_controller(m, theme);
    return;
  }
  const char* key = profile_key(m);
  // Fills in the name of a picked controller that has no label yet, before the source card is
  // drawn.
  if (std::strcmp(key, "psx") == 0 && m->settings.source[p] == 2 && m->settings.guid[p][0] &&
      !g_page.player_device_label[p][0])
    ps_pad_device_names_fill(m);
  draw_source_card(m, theme, p);
  ui_draw_pak_card(m, theme, p);
  if (m->host.mouse_source && m->settings.source[p] == 1) ui_draw_mouse_card(m, theme, p);
  if (p == 0 && m->host.motion_row) ui_draw_motion_card(m, theme, p);
  ui_draw_camera_card(m, theme, p);
  if (m->host.hide_bindings) return;
  const bool ps2 = std::strcmp(key, "ps2") == 0;
  if (ps2 && !binding_table(m) && m->settings.source[p] == 2) return;
  // "psx" takes the PlayStation table in any case, "ps2" only with a binding table. A "ps2"
  // keyboard player without one gets the common bindings card.
  if (std::strcmp(key, "psx") == 0 || (ps2 && binding_table(m))) {
    ui_begin_auto_child("cfg_binds", 300);
    if (ps2)
      ImGui::TextWrapped("Escape opens settings. While rebinding, Escape cancels and Backspace clears the binding.");
    ui_draw_ps_bindings(m, theme, p);
    if (m->status_line[0]) ImGui::TextColored(v4(theme->warn), "%s", m->status_line);
    ui_end_auto_child("cfg_binds");
  } else {
    draw_bindings_card(m, theme, p);
  }
  if (m->host.zapper) ui_draw_zapper_card(m, theme);
  if (m->host.host_shortcut_count > 0 && m->host.shortcut_table) {
    ui_begin_auto_child("cfg_assist_binds", 200);
    ui_draw_assist_shortcuts(m, theme);
    ui_end_auto_child("cfg_assist_binds");
  }
}

void ui_panel_controller_config(LauncherModel* m, const Theme* theme) { ui_draw_controller_config_page(m, theme); }

// Connects this page to the launcher: the hooks feed captures, the two panels and the tools page
// are drawn by name or page id. The capture is cleared here and again by hook_frame on a run's
// first frame.
void input_launcher_install() {
  g_page.capture = BindingCapture{};
  launcher_input_hooks_install(&kHooks);
  panel_registry_install("controller_config", ui_panel_controller_config, nullptr);
  panel_registry_install("controller", ui_panel_controller, nullptr);
  launcher_page_install(kPageAssistTools, ui_draw_assist_tools_page);
}
