// The ImGui colour of a theme colour.
#pragma once
#include "imgui.h"
#include "loomkit/shell/theme.h"

inline ImVec4 v4(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Text in a colour, wrapped at the window's right edge.
inline void wrapped(const char* text, const ImVec4& colour) {
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(colour, "%s", text);
  ImGui::PopTextWrapPos();
}
inline void wrapped(const char* text, const ThemeColor& colour) { wrapped(text, v4(colour)); }
