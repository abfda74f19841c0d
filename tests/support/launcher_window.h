// Suite set-up shared by the launcher's window tests: an X display (Xvfb when none), SDL on X11, Mesa kept
// mapped for the leak report, and the shots folder.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/gl_leaks.h"
#include "support/xvfb.h"

// true when a display could be had.
inline bool launcher_window_suite_setup(const std::string& shots) {
  const bool has_display = !test_x_display().empty();
  setenv("SDL_VIDEODRIVER", "x11", 1);
  keep_gl_libraries_mapped();
  std::filesystem::create_directories(shots);
  return has_display;
}
