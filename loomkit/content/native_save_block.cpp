// The guided save import: a game-source slot's native-save block (choose a source file) and the "Import save?"
// confirmation that picks one of its saves.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/shell/jobs.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"

using namespace content;

namespace {

// Draws the native-save block of one game-source slot and the modal that confirms an import, and
// passes picked paths on as requests. Nothing is imported here: a picked file becomes a preview
// request through native_save_choose_file, and a confirmed entry becomes an import request through
// native_save_confirm. The modal is tied to save_from_current, while save_import_slot and
// save_import_message tie a result to the slot it belongs to. Both draw functions fetch the host's
// description again on each call, so a slot that is no longer described stops being drawn.
bool launcher_busy(const LauncherModel* m) { return launch_jobs_running() || m->job_running; }

}  // namespace

void choose_native_save(LauncherModel* m, int slot, bool builtin) {
  NativeSaveSource s;
  if (!m || launch_jobs_running() || !native_save_source_info(m, slot, &s)) return;
  PickerRequest r;
  r.mode = 0;
  r.title = "Choose a native save";
  for (int i = 0; s.patterns && i < s.pattern_count; ++i)
    if (s.patterns[i]) r.patterns.emplace_back(s.patterns[i]);
  r.description = s.pattern_text ? s.pattern_text : "";
  r.start_folder = s.path;
  // The picker may answer later, so the completion keeps only the model pointer and the slot
  // number, not the description fetched above.
  r.completion = [m, slot](const char* path) { picker_done_native_save(m, slot, path); };
  if (builtin) picker_builtin_open(m, std::move(r));
  else picker_submit(m, std::move(r));
}

void picker_done_native_save(LauncherModel* m, int slot, const char* path) {
  // Jobs are checked again because one may have started while the picker was open. A null path
  // means nothing was chosen; an empty one passes and clears the choice.
  if (path && !launch_jobs_running()) native_save_choose_file(m, slot, path);
}

bool draw_native_save_import(LauncherModel* m, const Theme* theme, int slot, float width) {
  NativeSaveSource s;
  if (!m || !native_save_source_info(m, slot, &s)) return false;
  ImGui::PushID("native_save_import");
  ImGui::Separator();
  // Kind 1 is the warning case, and its text is also printed below the buttons; kind 3 uses the
  // good colour and the other kinds stay muted.
  const ImVec4 colour = v4(s.kind == 1 ? theme->warn : s.kind == 3 ? theme->good : theme->text_muted);
  ImGui::TextColored(colour, "%s", s.path[0] ? file_name_part(s.path) : "No file selected");
  if (s.path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.path);
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::BeginDisabled(m->host.in_game || m->job_running || m->save_import_state != 0);
  // The 78 left over holds the 70-wide Clear button and the 8 of spacing. A width of 300 gives
  // 222, and anything under 158 stays at 80.
  if (ImGui::Button("Choose Save", ImVec2(std::fmax(80.0f, width - 78), 34))) choose_native_save(m, slot, false);
  ImGui::SameLine(0, 8);
  // Disabled scopes nest, so Clear needs a selected path in addition to the conditions of the
  // outer scope.
  ImGui::BeginDisabled(!s.path[0]);
  if (ImGui::Button("Clear", ImVec2(70, 34))) native_save_choose_file(m, slot, "");
  ImGui::EndDisabled();
  if (native_picker_failed() && ImGui::Button("Browse (built-in)", ImVec2(-1, 28))) choose_native_save(m, slot, true);
  ImGui::EndDisabled();
  if (s.kind == 1 && s.text[0]) wrapped(s.text, colour);
  // The message is shown only in the slot it was written for, and only when it differs from the
  // host's own text, so the same sentence does not appear twice.
  if (m->save_import_message[0] && m->save_import_slot == slot && std::strcmp(m->save_import_message, s.text) != 0)
    wrapped(m->save_import_message, colour);
  // Once the request has been taken and no job is left, the block scrolls into view with its
  // result. Clearing the flag makes this happen once, so the player can scroll away afterwards.
  if (m->save_path_given && m->save_import_slot == slot && !launcher_busy(m) && m->save_import_state == 0) {
    ImGui::SetScrollHereY(1.0f);
    m->save_path_given = false;
  }
  ImGui::PopID();
  return true;
}

void draw_import_save_confirm(LauncherModel* m) {
  const char* kTitle = "Import save?";
  if (!m) return;
  const ModalForm form{.name = kTitle,
                       .centre = kModalEachFrame,
                       .min_size = ImVec2(430, 0),
                       .max_size = ImVec2(430, ImGui::GetMainViewport()->Size.y),
                       .close_when_clear = true};
  if (!modal_begin(form, &m->save_from_current)) return;
  const int slot = m->save_import_slot;
  GameSource game;
  NativeSaveSource s;
  // The begin call already succeeded, so the modal must still be ended here when the slot can no
  // longer be described.
  if (!game_source_info(m, slot, &game) || !native_save_source_info(m, slot, &s)) {
    m->save_from_current = false;
    modal_end(false);
    return;
  }
  if (s.entry_count > 1) {
    for (int i = 0; i < s.entry_count; ++i) {
      const NativeSaveEntry& e = s.entries[i];
      char label[160];
      // ImGui hides the text after "##" but uses it for the widget's identity, so two saves with
      // the same name remain separate buttons. An unnamed entry 3 becomes "Save 3##entry3".
      if (e.name[0]) std::snprintf(label, sizeof label, "%s##entry%d", e.name, e.id);
      else std::snprintf(label, sizeof label, "Save %d##entry%d", e.id, e.id);
      ImGui::BeginDisabled(!e.available);
      if (ImGui::RadioButton(label, e.id == m->native_save_entry[slot])) native_save_choose_entry(m, slot, e.id);
      ImGui::EndDisabled();
      if (e.text[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(e.text);
        ImGui::PopTextWrapPos();
      }
    }
    ImGui::Spacing();
  }
  const char* name = game.name[0] ? game.name : "this game";
  char line[256];
  if (m->save_import_entry) std::snprintf(line, sizeof line, "Use this save for %s?", name);
  else std::snprintf(line, sizeof line, "Choose a saved file for %s.", name);
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(line);
  ImGui::TextUnformatted(s.replaces ? "This replaces the selected destination save. Other saved progress is preserved."
                                    : "Other saved progress is preserved.");
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  // Entry 0 means no save is chosen yet. The button is disabled for it, in line with
  // native_save_confirm, which refuses it too.
  const ModalAnswer answer = modal_confirm_buttons({.confirm = s.replaces ? "Replace Save" : "Import Save",
                                                    .confirm_size = ImVec2(150, 0),
                                                    .cancel_size = ImVec2(120, 0),
                                                    .confirm_disabled = m->save_import_entry == 0});
  // A refusal means the slot, entry, path or availability no longer matches what the modal was
  // opened for. The message then appears in the slot's block after the modal has closed.
  if (answer == kModalConfirm && !native_save_confirm(m, slot))
    copy_text(m->save_import_message, sizeof m->save_import_message,
              "The save preview changed. Choose the source file again.");
  if (answer != kModalNone) m->save_from_current = false;
  modal_end(m->save_from_current);
}

void script_import_save(LauncherModel* m, const char* path) {
  if (!m) return;
  // With native save ops the path only starts a preview for the current source, and an entry still
  // has to be chosen and confirmed.
  if (m->host.native_save_ops) native_save_choose_file(m, m->current_source, path);
  else import_native_save(m, path);
}
