// Running trelvane on an X display with OpenGL (Xvfb and Mesa in CI), and the leak suppressions for the GL stack.
#pragma once
#include <string>
#include <vector>

#include "support/gl_leaks.h"
#include "support/run_process.h"
#include "support/xvfb.h"

// Environment for a child on the display: the X11 video driver and the suppressions file (its path quoted: the
// sanitizers' options part at blanks, commas and colons).
inline std::vector<std::string> gl_process_env(const std::string& dir) {
  const std::string supp = dir + "/lsan_gl.supp";
  write_file_text(supp, kGlLeakSuppressions);
  return {"DISPLAY=" + test_x_display(), "SDL_VIDEODRIVER=x11", "LSAN_OPTIONS=suppressions=\"" + supp + "\""};
}
