// Drawing helpers shared by the lobby pages and modals (private to the netplay area).
#pragma once
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "loomkit/shell/modal.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

namespace lobby_ui {

using ::v4;
inline void text_in(const ThemeColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}
inline void wrapped_in(const ThemeColor& c, const char* text, float width = 0) {
  ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
  ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}
inline void set_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }
// The room's cartridges (the content area's section), under their own header or bare in a tab.
inline void room_cartridges_section(LauncherModel* m, const Theme* t, bool in_tab) {
  const LauncherContentHooks* c = launcher_content_hooks();
  if (c && c->room_cartridges) c->room_cartridges(m, t, in_tab);
}
inline void wrapped_tooltip(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}
// The lobby's modals: centred and fixed there, `width` wide when given.
inline ModalForm lobby_modal(const char* name, float width = 0) {
  return {.name = name,
          .flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove,
          .centre = kModalEachFrame,
          .sized = width > 0 ? kModalEachFrame : kModalNever,
          .size = ImVec2(width, 0)};
}

// A name or chat text with its colour emoji in glyph form, cut to `size` bytes.
inline std::string glyphs(const char* text, size_t size) {
  std::string out(size, '\0');
  emoji_text_to_glyphs(text ? text : "", out.data(), size);
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace lobby_ui
