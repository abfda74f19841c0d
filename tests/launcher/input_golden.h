// Golden files of the launcher's binding stores: compared byte for byte, rewritten by tests/golden/update.sh
// (which runs the tests with TRELVANE_UPDATE_GOLDEN=1).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/ui_context.h"
#include "support/files.h"
#include "support/run_process.h"

inline std::string input_golden_path(const std::string& name) {
  return std::string(TRELVANE_SOURCE_DIR) + "/tests/golden/launcher/input/" + name;
}

inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = input_golden_path(name);
  const char* update = std::getenv("TRELVANE_UPDATE_GOLDEN");
  if (update && *update == '1') {
    write_file_text(path, actual);
    return;
  }
  EXPECT_EQ(read_file_text(path), actual) << "golden file " << path;
}

// A fresh folder for one test's files.
struct InputTempDir {
  std::string path = make_temp_dir();
  std::string file(const std::string& name) const { return path + "/" + name; }
  ~InputTempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Frames of a headless ImGui context; each draw gives the texts it put on screen (ImGui's log of the frame).
class HeadlessFrames {
 public:
  template <class Draw>
  std::string draw(Draw draw_page) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 900));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::LogToBuffer();
    draw_page();
    const std::string texts = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::EndFrame();
    return texts;
  }

 private:
  UiContext ui_{ImVec2(1200, 900)};
};
