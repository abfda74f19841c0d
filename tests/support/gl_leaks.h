// Leak reports of processes that use OpenGL: the GL stack, Xlib and SDL's D-Bus use keep allocations for the life
// of the process; only our own leaks matter.
#pragma once
#include <dlfcn.h>

#include <glob.h>

inline constexpr const char* kGlLeakSuppressions =
    "leak:libGLX_mesa\nleak:libgallium\nleak:libLLVM\nleak:libX11\nleak:libxcb\nleak:libdrm\nleak:_dri.so\n"
    "leak:libEGL\nleak:libGL.so\nleak:libGLdispatch\nleak:libglapi\nleak:libexpat\nleak:libdbus\nleak:libasan\n";

// Keeps Mesa's libraries mapped after the last GL context of the process is gone (SDL unloads them), so that a
// leak report can still name the library an allocation came from.
inline void keep_gl_libraries_mapped() {
  glob_t found{};
  if (glob("/usr/lib/*/dri/swrast_dri.so", 0, nullptr, &found) == 0)
    for (size_t i = 0; i < found.gl_pathc; ++i) dlopen(found.gl_pathv[i], RTLD_NOW | RTLD_NODELETE);
  globfree(&found);
  for (const char* name : {"libGLX_mesa.so.0", "libGL.so.1", "libGLX.so.0", "libEGL_mesa.so.0"})
    dlopen(name, RTLD_NOW | RTLD_NODELETE);
}
