// Modal dialogs: one helper opens, places, sizes, begins and closes every modal the launcher shows, a two-button
// confirm row for the dialogs that ask yes or no, and the text field whose Return does what its dialog's main
// button does.
#pragma once
#include "imgui.h"

// When a placement or size is applied: never, on the frame the helper opens the popup, or on every frame.
enum ModalWhen : unsigned char { kModalNever, kModalOnOpen, kModalEachFrame };

struct ModalForm {
  const char* name;
  ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize;
  // Centred on the main viewport.
  ModalWhen centre = kModalOnOpen;
  ImGuiCond centre_cond = ImGuiCond_Always;
  // Fixed size (0 on an axis: fitted to the contents).
  ModalWhen sized = kModalNever;
  ImVec2 size = ImVec2(0, 0);
  ImGuiCond size_cond = 0;
  // Size limits, every frame, when any is set.
  ImVec2 min_size = ImVec2(0, 0), max_size = ImVec2(0, 0);
  // The title bar's close button; pressing it clears the request (or sets *box_closed, see modal_begin).
  bool close_box = false;
  // A request cleared elsewhere closes the popup still open; otherwise it is only no longer drawn.
  bool close_when_clear = false;
  // The popup is opened again on every frame of its request (a picker that owns the whole screen).
  bool open_each_frame = false;
};

// Opens the popup and applies what is set for the frame it opens.
void modal_open(const ModalForm& form);
// Begins the modal: with `open` it is drawn while *open holds and opened on the first such frame; without it the
// caller opens it (modal_open). True while it is shown: draw the contents, then call modal_end. With `box_closed`
// the close button sets it instead of clearing *open.
bool modal_begin(const ModalForm& form, bool* open, bool* box_closed = nullptr);
// Ends the modal, closing it unless `keep_open`.
void modal_end(bool keep_open = true);

// A confirm row's answer on the frame a button is pressed.
enum ModalAnswer : unsigned char { kModalNone, kModalCancel, kModalConfirm };

struct ConfirmButtons {
  const char* confirm;
  ImVec2 confirm_size = ImVec2(0, 0);
  ImVec2 cancel_size = ImVec2(0, 0);
  bool confirm_first = false;     // the confirm button left of Cancel
  bool confirm_disabled = false;  // drawn dimmed; never answers
};

// "Cancel" and the confirm button on one line.
ModalAnswer modal_confirm_buttons(const ConfirmButtons& buttons);
// A confirm dialog of one wrapped paragraph and the two buttons, shown while *open holds; an answer clears *open
// and closes it.
ModalAnswer modal_confirm(const ModalForm& form, bool* open, const char* text, const ConfirmButtons& buttons);

// A text field of a dialog whose Return (or keypad Enter, a fresh press: never a repeat) does what the dialog's
// main button does.
struct DialogField {
  const char* id;
  char* text;
  size_t size;
  float width = 0;                // the library's default when 0; -1: the rest of the line
  const char* hint = nullptr;     // shown in the field while it is empty
  ImGuiInputTextFlags flags = 0;  // the library's, added to its Return flag
  ImGuiInputTextCallback callback = nullptr;
  void* callback_user = nullptr;
  bool focus_on_appearing = false;  // the keyboard's focus goes to it when the dialog appears
};
// Draws the field; true on the frame Return is pressed in it. Then, once its text is known, modal_field_return.
bool modal_field(const DialogField& field);
// After the field just drawn: `refusal` is why the main button cannot be pressed now (null when it can). A Return
// with no refusal answers true: the dialog does what its main button does. A Return with a refusal keeps the caret
// in the field, which says the refusal on the line under it, in the warning colour, until its text changes. That
// line otherwise shows `note` in `note_colour` (no line when null).
bool modal_field_return(bool returned, const char* refusal, const char* note = nullptr,
                        ImVec4 note_colour = ImVec4(0, 0, 0, 0));
