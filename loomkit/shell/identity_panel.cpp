// The "identity" Home panel: the player's online nickname, edited with colour emoji kept in glyph form.
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

namespace {
// Edits the online nickname in a buffer that holds emoji as glyphs, while the settings keep plain
// text. Each frame the panel refills the buffer from the settings unless the field was active on
// the frame before, and each edit is converted back and stored. The input callback turns newly
// typed emoji text into glyphs during the edit.
char g_edit[1024];
bool g_editing = false;
}  // namespace

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char plain[1024], rewritten[1024];
  emoji_glyphs_to_text(data->Buf, plain);
  emoji_text_to_glyphs(plain, rewritten, sizeof rewritten);
  const size_t len = std::strlen(rewritten);
  // Nothing is touched when the text is already in glyph form or the result would not fit with its
  // terminator.
  if (std::strcmp(rewritten, data->Buf) == 0 || len >= static_cast<size_t>(data->BufSize)) return 0;
  char head[1024], head_plain[1024], head_glyphs[1024];
  int cursor = data->CursorPos < 0 ? 0 : data->CursorPos;
  if (cursor > data->BufTextLen) cursor = data->BufTextLen;
  // Converting just the text before the cursor gives that part's new length, which is where the
  // cursor belongs.
  std::snprintf(head, sizeof head, "%.*s", cursor, data->Buf);
  emoji_glyphs_to_text(head, head_plain);
  emoji_text_to_glyphs(head_plain, head_glyphs, sizeof head_glyphs);
  const int new_cursor = static_cast<int>(std::strlen(head_glyphs));
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, rewritten);
  // Set last, because deleting and inserting move the cursor themselves.
  data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
  return 0;
}

bool ui_panel_identity_visible(const LauncherModel* m) { return m->host.identity_panel != 0; }

void ui_panel_identity(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("identity", 150);
  ui_section_header("ONLINE");
  ImGui::TextUnformatted("Player name");
  // The field holds the glyph form; the settings keep the plain text (64 bytes).
  if (!g_editing) emoji_text_to_glyphs(m->settings.identity_name, g_edit, sizeof g_edit);
  ImGui::SetNextItemWidth(-1);
  ImGui::InputTextWithHint("##identity_name", "console default", g_edit, sizeof g_edit,
                           ImGuiInputTextFlags_CallbackEdit, emoji_input_callback);
  // Read after the field is drawn; it keeps the next frame's refill from overwriting text being
  // typed.
  g_editing = ImGui::IsItemActive();
  if (ImGui::IsItemEdited()) {
    char plain[1024];
    emoji_glyphs_to_text(g_edit, plain);
    // A name that does not fit with its terminator is not cut: the settings keep the last one that
    // did.
    if (std::strlen(plain) < sizeof m->settings.identity_name) std::memcpy(m->settings.identity_name, plain, std::strlen(plain) + 1);
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("The name other players see online (the console nickname). Leave empty for the default.");
  if (m->host.identity_default && *m->host.identity_default) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(theme->text_muted), "%s", m->host.identity_default);
    ImGui::PopTextWrapPos();
  }
  ui_end_auto_child("identity");
}
