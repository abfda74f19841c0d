// Pictures of a window on the test's X display (ImageMagick's import), taken until the one a test waits for is
// there: a window shows a change some frames after the program says it, later still on a busy machine.
#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "support/png_read.h"
#include "support/run_process.h"

// The window's picture written to path and read back; empty (0 x 0) when it could not be taken.
inline PngImage window_shot(const std::string& window, const std::string& path) {
  run_process("/usr/bin/import", {"-window", window, path}, {});
  return png_read_rgb(path);
}

// Pictures of the window, each in place of the last at path, until `ready` holds for one or `limit` has passed;
// the last one taken, for the caller's checks to say what it lacks.
inline PngImage window_shot_until(const std::string& window, const std::string& path,
                                  const std::function<bool(const PngImage&)>& ready,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  PngImage shot = window_shot(window, path);
  while (!ready(shot) && std::chrono::steady_clock::now() < end) shot = window_shot(window, path);
  return shot;
}
