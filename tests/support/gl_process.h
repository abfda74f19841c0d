// Running trelvane on an X display with OpenGL (Xvfb and Mesa in CI), and the leak suppressions for the GL stack.
#pragma once
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/xvfb.h"

// Mesa, LLVM and Xlib keep allocations for the life of the process; only our own leaks matter.
inline const char* kGlLeakSuppressions =
    "leak:libGLX_mesa\nleak:libgallium\nleak:libLLVM\nleak:libX11\nleak:libxcb\nleak:libdrm\nleak:_dri.so\n"
    "leak:libEGL\nleak:libGL.so\nleak:libGLdispatch\nleak:libglapi\nleak:libexpat\nleak:libdbus\nleak:libasan\n";

// Environment for a child on the display: the X11 video driver and the suppressions file.
inline std::vector<std::string> gl_process_env(const std::string& dir) {
  const std::string supp = dir + "/lsan_gl.supp";
  write_file_text(supp, kGlLeakSuppressions);
  return {"DISPLAY=" + test_x_display(), "SDL_VIDEODRIVER=x11", "LSAN_OPTIONS=suppressions=" + supp};
}
