// Pictures of a window on the test's X display, read straight from the X server (one round trip, where a helper
// program takes a second or more on a busy machine), taken until the one a test waits for is there: a window shows
// a change some frames after the program says it, later still on a busy machine.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "support/png_read.h"

namespace window_shot_detail {
// A failed request (the window gone or not yet viewable) is an empty picture, never the test's end.
inline int ignore_error(Display*, XErrorEvent*) { return 0; }

// The channel of a pixel under a mask, as 8 bits.
inline uint32_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const unsigned long top = mask >> shift;
  return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / top);
}
}  // namespace window_shot_detail

// The window's picture (its id as xdotool gives it), also written to path as a PNG to look at; empty (0 x 0) when
// it could not be taken.
inline PngImage window_shot(const std::string& window, const std::string& path) {
  PngImage img;
  const Window id = std::strtoul(window.c_str(), nullptr, 10);
  Display* display = id ? XOpenDisplay(nullptr) : nullptr;
  if (!display) return img;
  const auto old_handler = XSetErrorHandler(window_shot_detail::ignore_error);
  XWindowAttributes attrs{};
  XImage* x = XGetWindowAttributes(display, id, &attrs) && attrs.map_state == IsViewable
                  ? XGetImage(display, id, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap)
                  : nullptr;
  XSync(display, False);
  XSetErrorHandler(old_handler);
  if (x) {
    img.w = x->width;
    img.h = x->height;
    img.rgb.resize(static_cast<size_t>(img.w) * img.h);
    std::vector<unsigned char> bytes(img.rgb.size() * 3);
    for (int y = 0; y < img.h; ++y)
      for (int xx = 0; xx < img.w; ++xx) {
        const unsigned long p = XGetPixel(x, xx, y);
        const size_t i = static_cast<size_t>(y) * img.w + xx;
        const uint32_t r = window_shot_detail::channel(p, x->red_mask);
        const uint32_t g = window_shot_detail::channel(p, x->green_mask);
        const uint32_t b = window_shot_detail::channel(p, x->blue_mask);
        img.rgb[i] = r << 16 | g << 8 | b;
        bytes[3 * i] = static_cast<unsigned char>(r);
        bytes[3 * i + 1] = static_cast<unsigned char>(g);
        bytes[3 * i + 2] = static_cast<unsigned char>(b);
      }
    XDestroyImage(x);
    stbi_write_png(path.c_str(), img.w, img.h, 3, bytes.data(), img.w * 3);
  }
  XCloseDisplay(display);
  return img;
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
