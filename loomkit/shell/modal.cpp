// The launcher's modal helper and its two-button confirm.
#include "loomkit/shell/modal.h"

namespace {

void centre(ImGuiCond cond) {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), cond, ImVec2(0.5f, 0.5f));
}

// What the spec applies on the given kind of frame.
void place(const ModalSpec& spec, ModalWhen when) {
  if (spec.centre == when) centre(spec.centre_cond);
  if (spec.sized == when) ImGui::SetNextWindowSize(spec.size, spec.size_cond);
}

bool begin_popup(const ModalSpec& spec, bool* shown_box) {
  place(spec, kModalEachFrame);
  const bool limited = spec.min_size.x != 0 || spec.min_size.y != 0 || spec.max_size.x != 0 || spec.max_size.y != 0;
  if (limited) ImGui::SetNextWindowSizeConstraints(spec.min_size, spec.max_size);
  return ImGui::BeginPopupModal(spec.name, spec.close_box ? shown_box : nullptr, spec.flags);
}

}  // namespace

void modal_open(const ModalSpec& spec) {
  ImGui::OpenPopup(spec.name);
  place(spec, kModalOnOpen);
}

bool modal_begin(const ModalSpec& spec, bool* open, bool* box_closed) {
  bool keep = true;
  if (open && !*open) {
    if (spec.close_when_clear && ImGui::IsPopupOpen(spec.name) && begin_popup(spec, &keep)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return false;
  }
  if (open && (spec.open_each_frame || !ImGui::IsPopupOpen(spec.name))) modal_open(spec);
  if (begin_popup(spec, &keep)) return true;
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
      if (ImGui::Button(b.confirm, b.confirm_size)) answer = kModalConfirm;
      ImGui::EndDisabled();
    } else if (ImGui::Button("Cancel", b.cancel_size)) {
      answer = kModalCancel;
    }
  }
  return answer;
}

ModalAnswer modal_confirm(const ModalSpec& spec, bool* open, const char* text, const ConfirmButtons& buttons) {
  if (!modal_begin(spec, open)) return kModalNone;
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 26);
  ImGui::TextWrapped("%s", text);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const ModalAnswer answer = modal_confirm_buttons(buttons);
  if (answer != kModalNone) *open = false;
  modal_end(*open);
  return answer;
}
