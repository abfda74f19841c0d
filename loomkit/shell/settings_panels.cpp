// The Settings panels other consoles' hosts reach: INPUT (multitap, stylus), SYSTEM (BIOS), SOLAR SENSOR and
// HOTKEYS, with their visibility tests, and the audio buffer slider of the host option pages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

namespace {

// A missing profile, or one without a key, matches no console.
bool profile_is(const LauncherModel* m, const char* key) {
  return m->profile && m->profile->key && std::strcmp(m->profile->key, key) == 0;
}

// The wrap position is pushed inside the tooltip's own window and popped before the tooltip ends,
// as ImGui requires.
void tooltip_wrapped(const char* text, float width) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The index is the action number. It is also the bit tested in hotkey_visible_actions and the
// index into shortcut_label, so entries cannot be moved without changing those.
constexpr const char* kHotkeyNames[21] = {
    "Fullscreen",    "Reset",           "Pause",           "Pause (dimmed)",    "Fast-forward", "Window bigger",
    "Window smaller", "Volume up",      "Volume down",     "FPS readout",       "Toggle renderer", "Solar level up",
    "Solar level down", "Resume live solar", "Rewind",     "Save states menu",  "Open launcher", "Fast-forward toggle",
    "Quick save",    "Quick load",      "Screenshot"};

// A text shown until the row's "Edit" puts it in an edit buffer; "Save" (or Enter) keeps at most max characters,
// trimmed of spaces and tabs at both ends.
void edit_row(const char* label, bool label_as_setting, const Theme* theme, char* field, size_t field_size,
              char* buffer, size_t buffer_size, bool* editing, const char* id, const char* save, const char* cancel,
              const char* edit, const char* empty_text, float min_width) {
  if (label_as_setting) {
    ui_label(label, theme, 0);
  } else {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(theme->text_muted), "%s", label);
    ImGui::SameLine(0, theme->spacing_x);
  }
  const float gap = theme->spacing_y;
  if (*editing) {
    // 156 is the width of the two 78-wide buttons. The field takes what they and their two gaps
    // leave, but never less than min_width.
    ImGui::SetNextItemWidth(std::fmax(min_width, ImGui::GetContentRegionAvail().x - 156 - 2 * gap));
    const bool enter = ImGui::InputText(id, buffer, buffer_size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, gap);
    // The button stands first in the test, so it is still drawn in the frame in which Enter is
    // pressed.
    const bool saved = ImGui::Button(save, ImVec2(78, 28)) || enter;
    ImGui::SameLine(0, gap);
    if (saved) {
      // Trims without changing the buffer: b moves past the leading blanks and n shrinks from the
      // end, so two spaces, 90210 and a tab store the five digits. The length is then cut to leave
      // room for the terminator.
      const char* b = buffer;
      while (*b == ' ' || *b == '\t') ++b;
      size_t n = std::strlen(b);
      while (n > 0 && (b[n - 1] == ' ' || b[n - 1] == '\t')) --n;
      n = std::min(n, field_size - 1);
      std::memmove(field, b, n);
      field[n] = '\0';
      *editing = false;
    }
    // Cancel leaves the field alone. The abandoned text may stay in the buffer because Edit fills
    // it anew.
    if (ImGui::Button(cancel, ImVec2(78, 28))) *editing = false;
    return;
  }
  ImGui::AlignTextToFramePadding();
  if (field[0]) ImGui::TextUnformatted(field);
  else ImGui::TextColored(v4(theme->text_muted), "%s", empty_text);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
  if (ImGui::Button(edit, ImVec2(78, 28))) {
    // Editing starts from the stored text, not from what an earlier, cancelled edit left.
    std::snprintf(buffer, buffer_size, "%s", field);
    *editing = true;
  }
}

}  // namespace

// ---- INPUT ----

bool ui_panel_input_visible(const LauncherModel* m) {
  // The same two conditions that draw the rows below, so the panel does not appear with only its
  // header.
  return (m->players > 2 && profile_is(m, "psx")) || m->host.stylus_row;
}

void ui_draw_input_settings(LauncherModel* m, const Theme* theme) {
  ui_section_header("INPUT");
  LauncherSettings& s = m->settings;
  bool row_drawn = false;
  if (profile_is(m, "psx") && m->players > 2) {
    bool on = s.multitap != 0;
    if (ImGui::Checkbox("Multitap", &on)) {
      const bool was_on = s.multitap != 0;
      s.multitap = on ? 1 : 0;
      // A click flips the state, so was_on means multitap has just been turned off and two seats
      // remain. With 4 players and seat index 3 being configured, turning it off moves the
      // selection to index 1; turning it on allows up to 8 seats.
      const int limit = was_on ? 2 : std::min(m->players, 8);
      if (m->config_player >= limit) m->config_player = limit > 0 ? limit - 1 : 0;
    }
    if (ImGui::IsItemHovered())
      tooltip_wrapped("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                      "ports. Netplay lobbies with 3 or more players always use multitap.",
                      320);
    row_drawn = true;
    // The analog choice is left out only when the host fixes the pad type at 2 and offers no
    // choice per player.
    if (m->host.pad_type_per_player || m->host.fixed_pad_type != 2) {
      ImGui::Dummy(ImVec2(0, theme->spacing_y));
      bool analog = s.multitap_analog != 0;
      if (ImGui::Checkbox("Multitap analog (hack)", &analog)) s.multitap_analog = analog ? 1 : 0;
      if (ImGui::IsItemHovered())
        tooltip_wrapped("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect "
                        "digital taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.",
                        320);
    }
  }
  if (m->host.stylus_row) {
    if (row_drawn) ImGui::Dummy(ImVec2(0, theme->spacing_y));
    // The sign carries the on/off state: 0 and above is on. A click writes -1 or 1, so a stored 0
    // shows as on and becomes -1 when switched off.
    bool on = s.stylus >= 0;
    if (ImGui::Checkbox("Virtual Stylus", &on)) s.stylus = s.stylus < 0 ? 1 : -1;
  }
}

void ui_panel_input(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("input", 0);
  ui_draw_input_settings(m, theme);
  ui_end_auto_child("input");
}

// ---- SYSTEM ----

void ui_bios_row(LauncherModel* m, const Theme* theme) {
  const char* name = m->bios.name;
  LauncherSettings& s = m->settings;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(theme->text_muted), "BIOS");
  ImGui::SameLine(0, theme->spacing_x);
  const bool stored = s.bios_path[0] != '\0';
  const char* text = stored ? s.bios_path : (m->bios.found ? "Found automatically" : "Not selected");
  char shown[320];
  // Leaves room for the 120-wide button and a gap, but at least 50 even in a very narrow panel.
  ui_ellipsize_left(text, std::fmax(50.0f, ImGui::GetContentRegionAvail().x - 120 - theme->spacing_y), shown,
                    sizeof shown);
  ImGui::TextColored(v4(stored ? theme->text : theme->text_muted), "%s", shown);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 120);
  if (ImGui::Button("Select BIOS...", ImVec2(120, 34))) {
    char title[160];
    std::snprintf(title, sizeof title, "Select %s", name);
    picker_open_bios(m, title);
  }
  // A BIOS that was found but carries a warning still gets the warning colour. A bios_status text,
  // when there is one, replaces the plain "OK" or "required".
  const bool ok = m->bios.found && !m->bios.bios_warning;
  char status[320];
  if (m->bios.bios_status[0]) std::snprintf(status, sizeof status, "%s", m->bios.bios_status);
  else std::snprintf(status, sizeof status, "%s %s", name, m->bios.found ? "OK" : "required");
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(v4(ok ? theme->good : theme->warn), "%s", status);
  ImGui::PopTextWrapPos();
  if (stored) {
    // An empty path withdraws the choice; the button is drawn only while a path is stored.
    if (ImGui::Button("Clear##bios", ImVec2(0, 34))) choose_bios(m, "");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Forget this file and look for %s automatically (beside the game, then in bios/).", name);
  }
}

namespace {
// An empty list counts as none, so callers need to test only the pointer.
const HostFolderList* host_folders() {
  const HostControllerOps* ops = launcher_host_controller_ops();
  return ops && ops->folders && ops->folders->count > 0 ? ops->folders : nullptr;
}

// A chosen or typed folder of row `index`: the game image the host finds there becomes the selected one.
void select_folder_image(LauncherModel* m, int index) {
  const HostControllerOps* ops = launcher_host_controller_ops();
  if (!ops || !ops->resolve_folder) return;
  // The host is given the row number, not the path. No answer, or an empty one, leaves the
  // selected image as it is.
  const char* image = ops->resolve_folder(ops->user, index);
  if (image && *image) select_game_image(m, image);
}
}  // namespace

// The path must be in the row's buffer before the host is asked, because select_folder_image
// passes only the index. A null path changes nothing, and one that does not fit is refused and
// reported while the buffer keeps its old text.
void picker_done_system_folder(LauncherModel* m, char* buffer, size_t size, int index, const char* path) {
  if (!path || !launcher_copy_path(buffer, size, path)) return;
  select_folder_image(m, index);
}

// A host folder list is enough by itself; the BIOS conditions count only without one.
bool ui_panel_system_visible(const LauncherModel* m) {
  return host_folders() || (m->host.bios_needed && !m->bios.found_alt);
}

void ui_system_folders(LauncherModel* m) {
  const HostFolderList* list = host_folders();
  if (!list) return;
  ImGui::PushTextWrapPos(0);
  if (list->title) ImGui::TextUnformatted(list->title);
  if (list->help) ImGui::TextUnformatted(list->help);
  ImGui::PopTextWrapPos();
  // At most 16 rows are drawn, however many the host lists.
  for (int i = 0; i < std::min(list->count, 16); ++i) {
    const HostFolderEntry& e = list->entries[i];
    // A buffer of fewer than 2 bytes has no room for a character beside the terminator. A skipped
    // entry does not shift the others, since i stays the host's index.
    if (!e.label || !e.path || e.path_size < 2 || e.path_size > 65536) continue;
    // The row number keeps the equally named "Choose folder" buttons apart for ImGui.
    ImGui::PushID(i);
    if (e.hint) {
      ImGui::PushTextWrapPos(0);
      ImGui::TextUnformatted(e.hint);
      ImGui::PopTextWrapPos();
    }
    ImGui::BeginDisabled(e.fixed != 0);
    // The text is edited in the host's own buffer, but the image is looked up only on Enter.
    if (ImGui::InputText(e.label, e.path, static_cast<size_t>(e.path_size), ImGuiInputTextFlags_EnterReturnsTrue))
      select_folder_image(m, i);
    if (ImGui::Button("Choose folder")) {
      PickerRequest r;
      r.mode = 2;
      r.title = e.label;
      r.start_folder = e.path;
      // The completion may run after this loop has ended, so pointer, size and index are captured
      // by value. The buffer stays the host's and has to live until the picker is done.
      char* buffer = e.path;
      const size_t size = static_cast<size_t>(e.path_size);
      r.completion = [m, buffer, size, i](const char* path) { picker_done_system_folder(m, buffer, size, i, path); };
      picker_submit(m, std::move(r));
    }
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}

// A host with folders gets its list instead of the BIOS rows. Without one, a named BIOS uses
// ui_bios_row and anything else the general row below.
void ui_draw_system_settings(LauncherModel* m, const Theme* theme) {
  // Returns before the style push, so the push and pop below stay paired.
  if (host_folders()) return ui_system_folders(m);
  ui_section_header("SYSTEM");
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  LauncherSettings& s = m->settings;
  if (m->bios.name[0]) {
    ui_bios_row(m, theme);
  } else {
    const bool gba = profile_is(m, "gba"), psx = profile_is(m, "psx");
    // Remembered so that the button on the next line can be placed under the path instead of under
    // the label.
    const float row_x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(theme->text_muted), "BIOS");
    ImGui::SameLine(0, theme->spacing_x);
    const bool stored = s.bios_path[0] != '\0';
    const char* text = stored ? s.bios_path
                       : gba  ? "Retail GBA BIOS required"
                       : m->bios.openbios ? "OpenBIOS"
                                          : "(none selected)";
    char shown[320];
    ui_ellipsize_left(text, std::fmax(50.0f, ImGui::GetContentRegionAvail().x - 96 - theme->spacing_y), shown,
                      sizeof shown);
    ImGui::TextColored(v4(stored ? theme->text : theme->text_muted), "%s", shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 96);
    if (ImGui::Button("Browse##bios", ImVec2(96, 34)))
      picker_open_bios(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file");
    bool ended = false;
    // On psx the button depends only on OpenBIOS being present, whether or not a path is stored.
    // On other consoles it needs a stored path to clear.
    if ((stored || psx) && (!psx || m->bios.openbios)) {
      // The start of the row plus the gap and the width of "BIOS" is where the path text begins.
      ImGui::SetCursorPosX(row_x + theme->spacing_x + ImGui::CalcTextSize("BIOS").x);
      if (!psx) {
        if (ImGui::Button("Clear##bios_clear", ImVec2(0, 34))) choose_bios(m, "");
        if (ImGui::IsItemHovered())
          ImGui::SetTooltip("%s", gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                      : "Stop using this BIOS and go back to the one included with this build.");
        ended = true;
      } else {
        // Without a stored path OpenBIOS is already in use, so the button is greyed out; the hover
        // flag below still lets its tooltip explain why.
        ImGui::BeginDisabled(!stored);
        if (ImGui::Button("Use OpenBIOS##system", ImVec2(0, 34))) choose_bios(m, "");
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
          ImGui::SetTooltip("%s", stored ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
      }
    }
    if (!ended && psx && m->host.optimize_fmv) {
      ImGui::Dummy(ImVec2(0, 14));
      ImGui::PushTextWrapPos(0);
      ImGui::TextColored(v4(theme->text_muted),
                         "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                         "rollback netplay \xE2\x80\x94 each peer may optimize independently.");
      ImGui::PopTextWrapPos();
      ImGui::Dummy(ImVec2(0, 8));
      const ImageIdentity& id = m->selected_image;
      // Needs an image with a verdict and a disc serial, and no job in progress. Both an empty
      // serial and "--" count as no serial.
      const bool enabled = id.has_image && id.verdict != kVerdictNone && std::strcmp(m->disc_serial, "--") != 0 &&
                           m->disc_serial[0] && !m->job_running;
      ImGui::BeginDisabled(!enabled);
      // Only raises a request flag; nothing is built while the panel is being drawn.
      if (ImGui::Button("Optimize FMV Playback", ImVec2(0, 34))) m->optimize_fmv_request = true;
      ImGui::EndDisabled();
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", enabled ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing generated C (no setup wizard)."
                                : (m->job_running ? "A build job is already running." : "Select a disc image first."));
    }
  }
  ImGui::PopStyleVar();
}

void ui_panel_system(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("system", 0);
  ui_draw_system_settings(m, theme);
  ui_end_auto_child("system");
}

// ---- SOLAR SENSOR ----

bool ui_panel_solar_visible(const LauncherModel* m) { return m->host.solar_sensor != 0; }

// Draws every control even without the sensor but then stores nothing: each change to the settings
// also needs `writes`. The texts being typed live in m->solar_edit, so they last from frame to
// frame.
void ui_draw_solar_settings(LauncherModel* m, const Theme* theme) {
  ui_section_header("SOLAR SENSOR");
  const bool writes = m->host.solar_sensor != 0;
  LauncherSettings& s = m->settings;
  SolarEdit& e = m->solar_edit;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(theme->text_muted), "Light source");
  ImGui::SameLine(0, theme->spacing_x);
  // Moves on to the right edge: 192 is the width of the two 96-wide buttons, plus the gap between
  // them.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 192 - theme->spacing_y);
  // ImGui takes the ID from the part starting at ###, so the button stays the same one when the
  // tick appears in its label.
  if (ImGui::Button(s.solar_source == 0 ? "Live \xE2\x9C\x93###live" : "Live###live", ImVec2(96, 28)) && writes)
    s.solar_source = 0;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read the current sunlight where you are.");
  ImGui::SameLine(0, theme->spacing_y);
  if (ImGui::Button(s.solar_source == 1 ? "Fixed \xE2\x9C\x93###fixed" : "Fixed###fixed", ImVec2(96, 28)) && writes)
    s.solar_source = 1;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Hold a chosen level. Makes no network request.");
  ImGui::Dummy(ImVec2(0, 4));
  if (s.solar_source == 1) {
    ui_label("Level", theme, 0);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 200);
    ImGui::SetNextItemWidth(200);
    int level = s.solar_level;
    // Ctrl+click lets the player type a number outside the slider's range, hence the clamp before
    // storing.
    if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8") && writes) s.solar_level = std::clamp(level, 0, 8);
    // Postal code, country and full sun belong to the live source, so a fixed level ends the panel
    // here.
    return;
  }
  // edit_row works on a copy, so without the sensor an edit never reaches the settings. With it,
  // the copy is written back every frame and differs only after a save.
  char postal[sizeof s.solar_postal_code];
  std::memcpy(postal, s.solar_postal_code, sizeof postal);
  edit_row("Postal code", true, theme, postal, sizeof postal, e.postal, sizeof e.postal, &e.postal_editing,
           "##solarzip", "Save", "Cancel", "Edit", "(not set \xE2\x80\x94 sensor stays dark)", 80);
  if (writes) std::memcpy(s.solar_postal_code, postal, sizeof postal);
  ImGui::Dummy(ImVec2(0, 4));
  char country[sizeof s.solar_country];
  std::memcpy(country, s.solar_country, sizeof country);
  // The ##cc endings give these buttons IDs of their own; "Save" and "Cancel" alone would collide
  // with the postal code row.
  edit_row("Country", false, theme, country, sizeof country, e.country, sizeof e.country, &e.country_editing,
           "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", "us", 60);
  if (writes) std::memcpy(s.solar_country, country, sizeof country);
  ImGui::Dummy(ImVec2(0, 4));
  ui_label("Full sun", theme, 0);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 200);
  ImGui::SetNextItemWidth(200);
  // Zero or less means not set and is shown as 900. That value is stored only once the slider is
  // moved.
  int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
  if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2") && writes)
    s.solar_full_sun = std::clamp(full, 300, 1200);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

void ui_panel_solar(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("solar", 0);
  ui_draw_solar_settings(m, theme);
  ui_end_auto_child("solar");
}

// ---- HOTKEYS ----

uint32_t hotkey_visible_actions(const LauncherModel* m) {
  // Without a profile, 0x7FF shows actions 0 to 10, Fullscreen to Toggle renderer. The host can
  // only add to the mask.
  uint32_t mask = m->profile ? static_cast<uint32_t>(m->profile->hotkey_mask) : 0x7FFu;
  if (m->host.solar_sensor) mask |= 0x3800u;  // actions 11..13
  // Bit 16 is "Open launcher" and bit 20 below is "Screenshot".
  if (m->host.hotkey_page) mask |= 1u << 16;
  if (m->host.hotkey_extra) mask |= 1u << 20;
  // Keeps the 21 bits that have a name in kHotkeyNames.
  return mask & 0x1FFFFFu;
}

// Lays the visible actions out in a table and marks double bindings. A click only arms the
// capture: the row then shows "[ press... ]" for as long as hotkey_capture and hotkey_index point
// to it.
void ui_draw_hotkeys(LauncherModel* m, const Theme* theme) {
  ui_section_header("HOTKEYS");
  const uint32_t visible = hotkey_visible_actions(m);
  // The widest visible name sets where the buttons start, so they line up within each column.
  float name_w = 0;
  for (int i = 0; i < 21; ++i)
    if (visible & (1u << i)) name_w = std::fmax(name_w, ImGui::CalcTextSize(kHotkeyNames[i]).x);
  // One column for each full 280 of width, from 1 to 3: a width of 700 gives 2.
  const int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / 280), 1, 3);
  // EndTable may be called only after BeginTable returned true, so a table that is not shown
  // leaves at once.
  if (!ImGui::BeginTable("hk", columns)) return;
  auto text_of = [m](int i) {
    const char* t = m->shortcut_label[i];
    return t[0] ? t : "(unbound)";
  };
  for (int i = 0; i < 21; ++i) {
    if (!(visible & (1u << i))) continue;
    ImGui::TableNextColumn();
    ImGui::PushID(i);
    const float x = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(theme->text_muted), "%s", kHotkeyNames[i]);
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(x + name_w + 16);
    const bool armed = m->hotkey_capture && m->hotkey_index == i;
    int clash = -1;
    // Bindings are compared by their label text, and only with visible actions; the first match is
    // named in the tooltip. Empty and "(unbound)" labels never clash, and neither does a row
    // waiting for its press.
    if (!armed && m->shortcut_label[i][0] && std::strcmp(m->shortcut_label[i], "(unbound)") != 0)
      for (int k = 0; k < 21 && clash < 0; ++k)
        if (k != i && (visible & (1u << k)) && std::strcmp(m->shortcut_label[k], m->shortcut_label[i]) == 0) clash = k;
    // `armed` was fixed before the button, so a click in this frame cannot unbalance the pushes
    // and pops of the style colours.
    if (armed) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (clash >= 0) ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->warn));
    const bool pressed = ImGui::Button(ui_fixed_id(armed ? "[ press... ]" : text_of(i), "binding").c_str(), ImVec2(130, 0));
    if (clash >= 0) ImGui::PopStyleColor();
    if (armed) ImGui::PopStyleColor();
    if (clash >= 0 && ImGui::IsItemHovered()) ImGui::SetTooltip("Also assigned to %s", kHotkeyNames[clash]);
    if (pressed) {
      // One capture at a time: a binding or camera key waiting for its press gives way.
      if (const LauncherInputHooks* in = launcher_input_hooks(); in && in->end_captures) in->end_captures(m);
      // Set after end_captures, so this capture stands whatever that call clears. Clicking another
      // row simply moves it there.
      m->hotkey_capture = true;
      m->hotkey_index = i;
    }
    // Each drawn row pops the ID it pushed; hidden actions leave the loop before the push.
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void ui_panel_hotkeys(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("hotkeys", 0);
  ui_draw_hotkeys(m, theme);
  ui_end_auto_child("hotkeys");
}

// ---- audio buffer slider of the host option pages ----

bool ui_audio_buffer_slider(const char* id, int32_t* ms) {
  const int32_t v = *ms;
  // Positions 0 to 32 stand for 20 to 180 ms in steps of 5: 70 ms is position 10, and position 32
  // is 32 * 5 + 20 = 180. A value between steps, such as 73, also shows at position 10 and stays
  // 73 until the slider is moved.
  int pos = v < 20 ? 0 : (v > 180 ? 32 : (v - 20) / 5);
  const char* caption = v < 70 ? (v == 20 ? "Experimental / Unstable" : "Experimental")
                        : v == 70 ? "Recommended"
                                  : "More reserve";
  char format[96];
  // The finished text is passed as the slider's format. It has no conversion left in it, so ImGui
  // shows the milliseconds instead of the position number.
  std::snprintf(format, sizeof format, "%d ms - %s", v, caption);
  ImGui::PushID(id);
  bool changed = false;
  // NoInput stops Ctrl+click from opening a text field, where a typed number would be taken as a
  // position and not as milliseconds.
  if (ImGui::SliderInt(id, &pos, 0, 32, format, ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
    *ms = pos * 5 + 20;
    changed = true;
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
                      "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker "
                      "latency.");
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  // Counts as a change even when the value is already 70, so the caller gets true for each click.
  if (ImGui::SmallButton("Reset to Defaults")) {
    *ms = 70;
    changed = true;
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.");
  ImGui::PopID();
  return changed;
}
