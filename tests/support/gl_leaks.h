// Leak suppressions for runs on the GL stack: Mesa, LLVM, Xlib and SDL's D-Bus use keep allocations for the life of
// the process; only our own leaks matter.
#pragma once

inline constexpr const char* kGlLeakSuppressions =
    "leak:libGLX_mesa\nleak:libgallium\nleak:libLLVM\nleak:libX11\nleak:libxcb\nleak:libdrm\nleak:_dri.so\n"
    "leak:libEGL\nleak:libGL.so\nleak:libGLdispatch\nleak:libglapi\nleak:libexpat\nleak:libdbus\nleak:libasan\n";
