// The launcher's modal helper, its two-button confirm and the text field that confirms its dialog.
#include "loomkit/shell/modal.h"

#include "imgui_internal.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

namespace {

// The last field drawn, and the one whose Return was refused (its reason said until its text changes).
struct FieldState {
  ImGuiID last = 0;
  ImGuiID refused = 0;
  bool refocus = false;    // the caret goes back into the refused field on the next frame
  bool refocused = false;  // it was asked to: the library selects the whole text as the field takes the caret
};
FieldState g_field;

void centre(ImGuiCond cond) {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), cond, ImVec2(0.5f, 0.5f));
}

// The placing and size a dialog asks for on the given kind of frame.
void place(const ModalForm& form, ModalWhen when) {
  if (form.centre == when) centre(form.centre_cond);
  if (form.sized == when) ImGui::SetNextWindowSize(form.size, form.size_cond);
}

bool begin_popup(const ModalForm& form, bool* shown_box) {
  place(form, kModalEachFrame);
  const bool limited = form.min_size.x != 0 || form.min_size.y != 0 || form.max_size.x != 0 || form.max_size.y != 0;
  if (limited) ImGui::SetNextWindowSizeConstraints(form.min_size, form.max_size);
  return ImGui::BeginPopupModal(form.name, form.close_box ? shown_box : nullptr, form.flags);
}

}  // namespace

void modal_open(const ModalForm& form) {
  ImGui::OpenPopup(form.name);
  place(form, kModalOnOpen);
}

bool modal_begin(const ModalForm& form, bool* open, bool* box_closed) {
  bool keep = true;
  if (open && !*open) {
    if (form.close_when_clear && ImGui::IsPopupOpen(form.name) && begin_popup(form, &keep)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return false;
  }
  if (open && (form.open_each_frame || !ImGui::IsPopupOpen(form.name))) modal_open(form);
  if (begin_popup(form, &keep)) return true;
  if (!keep) {
    if (box_closed) *box_closed = true;
    else if (open) *open = false;
  }
  return false;
}

void modal_end(bool keep_open) {
  if (!keep_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

ModalAnswer modal_confirm_buttons(const ConfirmButtons& b) {
  ModalAnswer answer = kModalNone;
  for (int i = 0; i < 2; ++i) {
    if (i == 1) ImGui::SameLine();
    if ((i == 0) == b.confirm_first) {
      ImGui::BeginDisabled(b.confirm_disabled);
      if (ImGui::Button(ui_fixed_id(b.confirm, "confirm").c_str(), b.confirm_size)) answer = kModalConfirm;
      ImGui::EndDisabled();
    } else if (ImGui::Button("Cancel", b.cancel_size)) {
      answer = kModalCancel;
    }
  }
  return answer;
}

ModalAnswer modal_confirm(const ModalForm& form, bool* open, const char* text, const ConfirmButtons& buttons) {
  if (!modal_begin(form, open)) return kModalNone;
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26);
  ImGui::TextWrapped("%s", text);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const ModalAnswer answer = modal_confirm_buttons(buttons);
  if (answer != kModalNone) *open = false;
  modal_end(*open);
  return answer;
}

bool modal_field(const DialogField& f) {
  const ImGuiID id = ImGui::GetID(f.id);
  const bool appearing = ImGui::IsWindowAppearing();
  if (appearing && g_field.refused == id) g_field.refused = 0;
  if ((appearing && f.focus_on_appearing) || (g_field.refused == id && g_field.refocus)) {
    ImGui::SetKeyboardFocusHere();
    g_field.refocused = g_field.refocus && !appearing;
    g_field.refocus = false;
  }
  if (f.width != 0) ImGui::SetNextItemWidth(f.width);
  const ImGuiInputTextFlags flags = f.flags | ImGuiInputTextFlags_EnterReturnsTrue;
  const bool returned = f.hint
                            ? ImGui::InputTextWithHint(f.id, f.hint, f.text, f.size, flags, f.callback, f.callback_user)
                            : ImGui::InputText(f.id, f.text, f.size, flags, f.callback, f.callback_user);
  if (ImGui::IsItemEdited() && g_field.refused == id) g_field.refused = 0;
  if (g_field.refocused && g_field.refused == id && ImGui::IsItemActivated()) {
    // Back where it was: the caret at the end of the text, nothing selected.
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
      state->ClearSelection();
      state->Stb.cursor = state->CurLenW;
    }
    g_field.refocused = false;
  }
  g_field.last = id;
  return returned;
}

bool modal_field_return(bool returned, const char* refusal, const char* note, ImVec4 note_colour) {
  const ImGuiID id = g_field.last;
  if (returned && refusal) {
    g_field.refused = id;
    g_field.refocus = true;
  }
  if (!refusal && g_field.refused == id) g_field.refused = 0;
  const Theme* theme = launcher_current_theme();
  const bool standing = refusal && g_field.refused == id;
  if (standing)
    ImGui::TextColored(theme ? v4(theme->warn) : ImGui::GetStyleColorVec4(ImGuiCol_Text), "%s", refusal);
  else if (note)
    ImGui::TextColored(note_colour, "%s", note);
  return returned && !refusal;
}
