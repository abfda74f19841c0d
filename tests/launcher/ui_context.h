// A UI-library context for drawing without a window: the built-in font atlas built, a fixed display size.
#pragma once
#include "imgui.h"

struct UiContext {
  explicit UiContext(ImVec2 display = ImVec2(1600, 1000)) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60;
  }
  ~UiContext() { ImGui::DestroyContext(); }
  UiContext(const UiContext&) = delete;
  UiContext& operator=(const UiContext&) = delete;
};
