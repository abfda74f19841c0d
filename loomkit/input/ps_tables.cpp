// The PlayStation binding tables of the configuration page: the 24 inputs in three columns of eight, either two
// keys per input (doubled keys marked, right-click clears) or the chosen controller's pad bindings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/line_files.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

namespace {

// Maps a place in the table to an input number, counting down the columns: places 0 to 7 are the
// first, 8 to 15 the second. Place 8, the top of the middle column, is input 6, "Cross". Each
// number from 0 to 23 stands here once, so each input has exactly one cell.
constexpr int psx_table_order[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                     20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

double psx_saved_until = 0;

const char* name_of(const LauncherModel*, int i) { return i >= 0 && i < 24 ? ps_input_display_names[i] : ""; }

// One width for all columns, so the buttons line up: the widest name plus 20, at least 90.
float label_width(const LauncherModel* m) {
  float w = 90;
  for (int i = 0; i < 24; ++i) w = std::max(w, std::ceil(ImGui::CalcTextSize(name_of(m, i)).x) + 20);
  return w;
}

// The player's controller holds a button or a stick away from the centre.
bool controller_held(const LauncherModel* m, int p) {
  // The id is one above the gamepad's instance id and 0 without a gamepad, hence the test and the
  // minus one.
  const int id = player_gamepad_id(m, p);
  return id > 0 && !gamepad_is_released(id - 1);
}

// A table cell: the input at that place of the table order, its name in the label column; the input's index.
int begin_cell(const LauncherModel* m, const Theme* theme, int place, float label_w) {
  // Leaves the input's id pushed for the widgets of the cell, so the caller owes one PopID() per
  // cell.
  ImGui::TableNextColumn();
  const int i = psx_table_order[place];
  ImGui::PushID(i);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(theme->text_muted), "%s", name_of(m, i));
  // Fills the name up to the label column: with a column of 110 and a name of 60 the gap is 50. A
  // gap of at least 6 stays.
  ImGui::SameLine(0, std::max(6.0f, label_w - ImGui::CalcTextSize(name_of(m, i)).x));
  return i;
}

const char* guided_tail(const BindingCapture& c) { return c.guided_active ? " \xE2\x80\x94 Map All" : ""; }

void pad_table(LauncherModel* m, const Theme* theme, int p, const BindingRoute& route, char pads[24][kLabelSize]) {
  BindingCapture& c = input_page_state().capture;
  ImGui::TextColored(v4(theme->accent2), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
  ImGui::Spacing();
  const float label_w = label_width(m);
  if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    // Label, a 140 pixel button and 16 to spare: a label width of 110 makes a column of 266.
    for (int k = 0; k < 3; ++k) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, label_w + 140 + 16);
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 3; ++col) {
        // ImGui fills a table row by row while the order runs down the columns. Row 2 of column 1
        // is place 10, which is input 7, "Square".
        const int i = begin_cell(m, theme, r + 8 * col, label_w);
        const bool armed = c.capture_active && c.capture_pad && !c.shortcut_capture && c.capture_input == i;
        const char* text = pads[i][0] ? pads[i] : "(unbound)";
        if (armed) {
          text = c.wait_release ? "[ release button... ]" : "[ press a button... ]";
          ImGui::PushStyleColor(ImGuiCol_Button, v4(theme->accent));
        }
        if (ImGui::Button(ui_fixed_id(text, "binding").c_str(), ImVec2(140, 0))) {
          // Choosing a single input ends a running Map All first.
          c.guided_active = c.wait_release = false;
          keybind_capture_begin(c, input_capture_target(m), i, true);
          // If the pad itself pressed this button, it is still held now; the flag makes the prompt
          // ask for its release. It is set only when a capture really started.
          if (c.capture_active) c.wait_release = controller_held(m, p);
        }
        // armed was fixed before the button, so push and pop match even when the click has just
        // changed the capture.
        if (armed) ImGui::PopStyleColor();
        ImGui::PopID();
      }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (ImGui::Button("Map All Bindings")) {
    keybind_capture_all_begin(c, input_capture_target(m));
    if (c.capture_active) c.wait_release = controller_held(m, p);
  }
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) {
    // Cleared first, so that an error shown afterwards belongs to this write. The stores count
    // players from 1, hence p + 1.
    input_clear_write_error();
    input_show_write_result(m, keybind_reset_player(route, p + 1));
  }
  // Right-aligned with a width of 120: a right edge of 700 gives 580. If the buttons before it
  // already reach further, it follows them instead.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120));
  if (ImGui::Button("Save Profile", ImVec2(120, 0))) {
    input_clear_write_error();
    input_show_write_result(m, ps_pad_device_save(m, p + 1));
    psx_saved_until = launcher_ui_seconds() + 2.5;
  }
  if (c.capture_active && c.capture_pad && !c.shortcut_capture) {
    if (c.wait_release)
      ImGui::TextColored(v4(theme->warn), "Release Button (Esc cancels, Backspace unbinds)%s", guided_tail(c));
    else
      ImGui::TextColored(v4(theme->warn), "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                         c.capture_input >= 0 && c.capture_input <= 23 ? name_of(m, c.capture_input) : "?",
                         guided_tail(c));
  }
  if (launcher_ui_seconds() < psx_saved_until) ImGui::TextColored(v4(theme->accent2), "Input Profile Saved!");
}

void key_table(LauncherModel* m, const Theme* theme, int p, const BindingRoute& route, char keys[24][kLabelSize],
               char alt[24][kLabelSize]) {
  BindingCapture& c = input_page_state().capture;
  ImGui::TextColored(v4(theme->accent2), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  ImGui::SameLine();
  ImGui::TextColored(v4(theme->text_muted), "  (click to rebind, right-click to clear; yellow = bound more than once)");
  ImGui::Spacing();
  // Turns an empty label into "(unbound)", the one text the tests below compare with.
  auto text_of = [&](int i, int slot) -> const char* {
    const char* t = slot ? alt[i] : keys[i];
    return t[0] ? t : "(unbound)";
  };
  // Counts a text over both slots of all inputs. The slot being asked about counts itself, so 2 or
  // more means doubled, also when both slots of one input hold the same key. Unbound slots are
  // left out first, or they would all match each other.
  auto doubled = [&](const char* t) {
    if (std::strcmp(t, "(unbound)") == 0) return false;
    int n = 0;
    for (int i = 0; i < 24; ++i) n += (std::strcmp(text_of(i, 0), t) == 0) + (std::strcmp(text_of(i, 1), t) == 0);
    return n > 1;
  };
  const float label_w = label_width(m);
  // Inputs from this number on still show their keys and can be cleared, but a click starts no
  // capture for them.
  const int limit = input_capture_target(m).input_limit;
  if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int k = 0; k < 3; ++k)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, label_w + 224 + 6 + 16);
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 3; ++col) {
        const int i = begin_cell(m, theme, r + 8 * col, label_w);
        for (int slot = 0; slot < 2; ++slot) {
          if (slot) ImGui::SameLine(0, 6);
          // Tells the two buttons of one input apart even when they show the same text.
          ImGui::PushID(slot);
          const char* t = text_of(i, slot);
          const bool bound = std::strcmp(t, "(unbound)") != 0;
          const bool armed = c.capture_active && !c.capture_pad && !c.shortcut_capture && c.capture_input == i &&
                             c.capture_slot == slot;
          const bool twice = doubled(t);
          // Counts the pushed colours, so the single pop below takes back just those, or none for
          // a plain button. An armed slot wins over the other colours.
          int colours = 0;
          if (armed) {
            ImGui::PushStyleColor(ImGuiCol_Button, v4(theme->accent));
            ++colours;
          } else if (slot == 1 && !bound) {
            ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->text_muted));
            ++colours;
          } else if (twice) {
            ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->warn));
            ++colours;
          }
          const char* shown = armed ? "[ press... ]" : (slot == 1 && !bound ? "-" : t);
          if (ImGui::Button(ui_fixed_id(shown, "binding").c_str(), ImVec2(112, 0)) && i < limit) {
            c.guided_active = false;
            keybind_capture_begin(c, input_capture_target(m), i, false);
            // The start call takes no slot, so the slot is set afterwards, and only when a capture
            // did start.
            if (c.capture_active) c.capture_slot = slot;
          }
          ImGui::PopStyleColor(colours);
          // Clearing writes key 0 to this slot. It waits until no capture runs, because a mouse
          // button can itself be the new binding then.
          if (ImGui::IsItemHovered() && !c.capture_active && bound && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
            input_clear_write_error();
            input_show_write_result(m, keybind_set_key_slot(route, p + 1, i, slot, 0));
          }
          if (ImGui::IsItemHovered() && !armed) {
            const char* which = slot ? "Alternate" : "Primary";
            if (twice) {
              // Collects the other inputs that hold this text in either slot. The input itself is
              // skipped, so a key doubled within one input leaves the list empty.
              std::string others;
              for (int k = 0; k < 24; ++k)
                if (k != i && (std::strcmp(text_of(k, 0), t) == 0 || std::strcmp(text_of(k, 1), t) == 0)) {
                  if (!others.empty()) others += ", ";
                  others += name_of(m, k);
                }
              if (others.size() > 159) others.resize(159);
              ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                                which, t, others.c_str());
            } else {
              ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which, t);
            }
          }
          ImGui::PopID();
        }
        ImGui::PopID();
      }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (ImGui::Button("Map All Bindings")) keybind_capture_all_begin(c, input_capture_target(m));
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) {
    input_clear_write_error();
    input_show_write_result(m, keybind_reset_player(route, p + 1));
  }
  ui_draw_keyboard_profiles(m, theme, p);
  ui_draw_profile_file_button(m, p);
  if (c.capture_active && !c.capture_pad && !c.shortcut_capture)
    ImGui::TextColored(v4(theme->warn), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                       c.capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                       c.capture_input >= 0 && c.capture_input <= 23 ? name_of(m, c.capture_input) : "?",
                       guided_tail(c));
  ui_draw_profile_status(theme);
}

}  // namespace

// The position is the input number that psx_table_order and the label arrays use, so an entry
// cannot move without them.
const char* const ps_input_display_names[24] = {
    "Up", "Down", "Left", "Right", "Triangle", "Circle", "Cross", "Square", "L1", "L2", "R1", "R2",
    "L3", "R3", "Start", "Select", "L-Stick Up", "L-Stick Down", "L-Stick Left", "L-Stick Right",
    "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};

void ui_draw_ps_bindings(LauncherModel* m, const Theme* theme, int player) {
  const int p = std::clamp(player, 0, 7);
  const BindingRoute route = input_capture_target(m).route;
  char keys[24][kLabelSize], alt[24][kLabelSize], pads[24][kLabelSize];
  // The labels are read again on each frame, so a capture, a clear or a reset shows up the next
  // time the table is drawn.
  keybind_refresh_labels(route, p + 1, keys, alt, pads);
  // A gamepad player without an identity gets the keyboard table, as does any other source.
  if (m->settings.source[p] == 2 && m->settings.guid[p][0])
    pad_table(m, theme, p, route, pads);
  else
    key_table(m, theme, p, route, keys, alt);
}
