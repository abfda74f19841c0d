// Devices the host owns: the one gameplay controller a host may choose through its controller-state table, and
// the peripherals that take a storage image, each attached through the host's operation.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

namespace {

// Draws the host's controller choice and its storage peripherals, and passes each edit back to the
// host. For the controller, the host's state table is the authority: a choice is written there
// first, and only when the host accepts it does player 0 follow through player_set_source. The
// state is read afresh for each question, with source 1 for the keyboard, 3 for none and 4 for one
// controller known by path and GUID. Peripheral edits work on a copy of the row's current request,
// which goes to peripheral_attach at once or after an image has been picked.
const HostControllerOps* controller_ops() { return launcher_host_controller_ops(); }
HostControllerState g_label_state{};  // the state the closed combo's text was taken from

// True only when the table is usable and the host returned nonzero; callers leave player 0 alone
// otherwise.
bool set_state(const HostControllerState& s) {
  return host_controller_usable() && controller_ops()->set_state(controller_ops()->user, &s) != 0;
}

// Takes the array by reference so N is its real size; longer text is cut to N - 1 characters and
// null becomes "".
template <size_t N>
void put(char (&out)[N], const char* text) {
  std::snprintf(out, N, "%s", text ? text : "");
}

// A connected controller the table can name: open, with a path of 1..1,024 characters, a 32-digit GUID and a name
// that fits.
bool nameable(const GamepadEntry& g, const char** path) {
  // `path` is left untouched when the controller has no open handle, so it may be used only after
  // a true result.
  SDL_GameController* pad = gamepad_slot_by_instance(g.instance_id);
  if (!pad) return false;
  const char* p = SDL_GameControllerPath(pad);
  const size_t n = p ? std::strlen(p) : 0;
  *path = p;
  return n >= 1 && n <= 1024 && std::strlen(g.guid) == 32 && std::strlen(g.name) < 256;
}

// The cast drops const because a failed image pick writes its error text into the host's row.
Peripheral* rows(const LauncherModel* m) { return const_cast<Peripheral*>(static_cast<const Peripheral*>(m->host.peripherals)); }

// Cuts after the later of the two kinds of separator, so "C:\disks/a.img" gives "a.img"; a path
// with neither comes back whole.
const char* file_part(const char* path) {
  const char* cut = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
  return cut ? cut + 1 : path;
}

}  // namespace

// Every get_state and set_state call in this code sits behind this check, which requires both
// functions.
bool host_controller_usable() {
  return controller_ops() && controller_ops()->get_state && controller_ops()->set_state;
}

// Reading can also write: sources 0 and 2 are turned into the keyboard in the host's table. If the
// host refuses, the state is returned as it was read. Without a usable table the result is all
// zeros.
HostControllerState host_controller_state(HostControllerState* out) {
  HostControllerState s{};
  if (host_controller_usable()) {
    controller_ops()->get_state(controller_ops()->user, &s);
    if (s.source == 0 || s.source == 2) {
      HostControllerState keyboard = s;
      keyboard.source = 1;
      if (controller_ops()->set_state(controller_ops()->user, &keyboard)) s = keyboard;
    }
  }
  if (out) *out = s;
  return s;
}

bool host_controller_connected() {
  const HostControllerState s = host_controller_state(nullptr);
  if (s.source == 1) return true;
  if (s.source == 3) return false;
  if (s.source != 4) return true;
  // Path and GUID must both match an open controller; the name is not compared, and another
  // controller of the same model does not count.
  for (int k = 0; k < gamepad_count(); ++k) {
    const GamepadEntry& g = gamepad_list()[k];
    SDL_GameController* pad = gamepad_slot_by_instance(g.instance_id);
    const char* path = pad ? SDL_GameControllerPath(pad) : nullptr;
    if (path && std::strcmp(path, s.path) == 0 && std::strcmp(g.guid, s.guid) == 0) return true;
  }
  return false;
}

// The returned name points into g_label_state, so it lasts only until the next call refreshes that
// state.
const char* host_controller_label() {
  g_label_state = host_controller_state(nullptr);
  if (g_label_state.source == 4) return g_label_state.name[0] ? g_label_state.name : "Selected controller";
  return g_label_state.source == 3 ? "None" : "Keyboard";
}

// Changes only the source and keeps the state's other fields. The host's numbers differ from the
// player's: 3 becomes 0 (None), 1 stays 1 (Keyboard) and the rest become 2 (Gamepad).
void host_controller_set_kind(LauncherModel* m, int kind) {
  HostControllerState s = host_controller_state(nullptr);
  s.source = kind;
  if (!set_state(s)) return;
  player_set_source(m, 0, kind == 3 ? 0 : kind == 1 ? 1 : 2, 0, nullptr, nullptr);
}

void ui_draw_host_controller_list(LauncherModel* m) {
  const HostControllerState s = host_controller_state(nullptr);
  if (ui_list_item("None", s.source == 3)) host_controller_set_kind(m, 3);
  if (ui_list_item("Keyboard", s.source == 1)) {
    // Starts from a blank state, so the path, GUID and name of an earlier controller are not
    // carried along.
    HostControllerState k{};
    k.source = 1;
    if (set_state(k)) player_set_source(m, 0, 1, 0, nullptr, nullptr);
  }
  int drawn = 0;
  for (int i = 0; i < gamepad_count(); ++i) {
    const GamepadEntry& g = gamepad_list()[i];
    const char* path = nullptr;
    if (!nameable(g, &path)) continue;
    ++drawn;
    // The path serves as the id because two controllers of one model share a name, and equal ids
    // would make their list items clash.
    ImGui::PushID(path);
    const bool chosen = s.source == 4 && std::strcmp(s.path, path) == 0 && std::strcmp(s.guid, g.guid) == 0;
    if (ui_list_item(g.name, chosen)) {
      HostControllerState c{};
      c.source = 4;
      put(c.guid, g.guid);
      put(c.path, path);
      put(c.name, g.name);
      if (set_state(c)) player_set_source(m, 0, 2, g.instance_id, g.name, g.guid);
    }
    ImGui::PopID();
  }
  if (drawn == 0) ImGui::Selectable("(no gamepad connected)", false, ImGuiSelectableFlags_Disabled);
}

void ui_draw_host_controller(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("host_controller", 140);
  ImGui::TextUnformatted("Gameplay controller");
  ImGui::SetNextItemWidth(320);
  if (ImGui::BeginCombo("##host_controller_source", host_controller_label())) {
    ui_draw_host_controller_list(m);
    ImGui::EndCombo();
  }
  // The source test is needed because host_controller_connected is also false for None, which
  // deserves no warning.
  if (host_controller_state(nullptr).source == 4 && !host_controller_connected())
    ImGui::TextWrapped("Selected controller is disconnected. Another controller will not replace it.");
  ImGui::TextWrapped("Choose None, Keyboard, or a connected controller by name. Only the selected device controls gameplay.");
  if (controller_ops() && controller_ops()->note && *controller_ops()->note)
    ImGui::TextWrapped("%s", controller_ops()->note);
  const char* key = m->profile && m->profile->key ? m->profile->key : "";
  if (std::strcmp(key, "psp") == 0) {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // Reserves the space in the layout; the draw-list calls below do not move the cursor. The
    // shapes reach x + 129 and y + 20.5, inside the 140 by 28 area.
    ImGui::Dummy(ImVec2(140, 28));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x = o.x, y = o.y;
    dl->AddTriangle(ImVec2(x + 10, y + 3), ImVec2(x + 1, y + 20), ImVec2(x + 19, y + 20), IM_COL32(110, 230, 210, 255), 2);
    dl->AddCircle(ImVec2(x + 48, y + 12), 8.5f, IM_COL32(255, 150, 170, 255), 0, 2);
    dl->AddLine(ImVec2(x + 77.5f, y + 4.5f), ImVec2(x + 93.5f, y + 20.5f), IM_COL32(140, 190, 255, 255), 2);
    dl->AddLine(ImVec2(x + 93.5f, y + 4.5f), ImVec2(x + 77.5f, y + 20.5f), IM_COL32(140, 190, 255, 255), 2);
    dl->AddRect(ImVec2(x + 113, y + 4), ImVec2(x + 129, y + 20), IM_COL32(220, 160, 235, 255), 0, 0, 2);
  }
  (void)theme;
  ui_end_auto_child("host_controller");
}

// ---- Peripherals ------------------------------------------------------------------------------------------------

void picker_done_storage_image(LauncherModel* m, int row, const PeripheralRequest& q, const char* path) {
  // The row is checked again because this runs from the picker's completion, when the host's list
  // may no longer be the one that was drawn. A null path changes nothing.
  if (!path || row < 0 || row >= m->host.peripheral_count || !m->host.peripherals) return;
  PeripheralRequest copy = q;
  if (!launcher_copy_path(copy.path, sizeof copy.path, path)) {
    put(rows(m)[row].error, "The image path is too long.");
    return;
  }
  peripheral_attach(m, row, copy);
}

void peripheral_choose_image(LauncherModel* m, int row, const PeripheralRequest& q) {
  PickerRequest r;
  r.title = "Mount storage image";
  r.patterns = {"*.img", "*.raw", "*.bin", "*.sd"};
  r.description = "Raw storage image (.img, .raw, .bin, .sd)";
  r.start_folder = q.path;
  // Captures the request by value, since the caller's copy is a local of the drawing loop; the
  // model is held by pointer and must outlive the pick.
  r.completion = [m, row, q](const char* path) { picker_done_storage_image(m, row, q, path); };
  picker_submit(m, std::move(r));
}

void ui_draw_peripherals(LauncherModel* m, const Theme* theme) {
  if (!m->host.peripherals || !m->host.attach_peripheral || m->host.peripheral_count <= 0) return;
  const bool files_title = m->host.system_files_title && *m->host.system_files_title;
  ImGui::Dummy(ImVec2(0, theme->spacing_x));
  ui_begin_auto_child("peripherals", 120);
  ImGui::TextColored(v4(theme->accent), "%s",
                     m->host.peripheral_text && *m->host.peripheral_text ? m->host.peripheral_text : "Peripherals");
  for (int i = 0; i < m->host.peripheral_count; ++i) {
    Peripheral& r = rows(m)[i];
    if (!r.kinds || r.kind_count <= 0) continue;
    // The widgets below carry the same labels in each row, so the row index keeps their ids apart.
    ImGui::PushID(i);
    ImGui::Separator();
    const float start = ImGui::GetCursorPosX();
    if (files_title) ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(r.name ? r.name : "Device");
    if (files_title) ImGui::SameLine(start + 64);
    // A kind outside the row's table is shown as kind 0: with three kinds, a current kind of 5
    // gives w = 0.
    const int w = r.current.kind >= 0 && r.current.kind < r.kind_count ? r.current.kind : 0;
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##kind", r.kinds[w].label ? r.kinds[w].label : "")) {
      for (int j = 0; j < r.kind_count; ++j) {
        ImGui::PushID(j);
        if (ui_list_item(r.kinds[j].label ? r.kinds[j].label : "", j == w)) {
          PeripheralRequest q = r.current;
          q.kind = j;
          // A kind without an image attaches at once with the path emptied. One that needs an
          // image reuses the current path, or, if there is none, opens the picker and attaches
          // only after a file is chosen.
          if (!r.kinds[j].needs_image) {
            q.path[0] = '\0';
            peripheral_attach(m, i, q);
          } else if (r.current.path[0]) {
            peripheral_attach(m, i, q);
          } else {
            // A first image starts read only; the checkbox below can lift that once it is
            // attached.
            q.read_only = 1;
            peripheral_choose_image(m, i, q);
          }
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    // w was taken before the combo was drawn, so a kind chosen in this frame changes these
    // controls from the next one.
    if (r.kinds[w].needs_image) {
      ImGui::TextWrapped("%s", file_part(r.current.path));
      bool read_only = r.current.read_only != 0;
      if (ImGui::Checkbox("Read only", &read_only)) {
        PeripheralRequest q = r.current;
        // There is no separate operation for this flag: the same image is attached again with the
        // new value.
        q.read_only = read_only;
        peripheral_attach(m, i, q);
      }
      if (ImGui::Button("Change image...")) peripheral_choose_image(m, i, r.current);
      ImGui::SameLine();
      if (ImGui::Button("Eject")) {
        PeripheralRequest q = r.current;
        // Ejecting is a request for kind 0 with an empty path; the read-only flag goes along
        // unchanged.
        q.kind = 0;
        q.path[0] = '\0';
        peripheral_attach(m, i, q);
      }
    }
    // TextColored does not wrap by itself; position 0 wraps at the window's right edge.
    ImGui::PushTextWrapPos(0);
    // Without a system-files title every non-empty status is shown. With one, it is hidden for
    // kind 0 and for texts containing "connects at launch".
    if (r.status[0] && (!files_title || (w != 0 && !std::strstr(r.status, "connects at launch"))))
      ImGui::TextColored(v4(theme->text_muted), "%.*s", static_cast<int>(sizeof r.status - 1), r.status);
    if (r.error[0]) ImGui::TextColored(v4(theme->warn), "%.*s", static_cast<int>(sizeof r.error - 1), r.error);
    ImGui::PopTextWrapPos();
    ImGui::PopID();
  }
  ui_end_auto_child("peripherals");
}
