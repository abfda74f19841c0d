// A launcher screenshot as 8-bit RGB, with pixel checks against theme colours.
#pragma once
#include <stb_image.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "loomkit/shell/theme.h"

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // Empty (w = h = 0) when the file cannot be read.
  explicit Picture(const std::string& path) {
    int n = 0;
    if (stbi_uc* p = stbi_load(path.c_str(), &w, &h, &n, 3)) {
      rgb.assign(p, p + static_cast<size_t>(w) * h * 3);
      stbi_image_free(p);
    } else {
      w = h = 0;
    }
  }
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  bool near(int x, int y, const ThemeColor& c, int tolerance = 3) const {
    const uint8_t* p = at(x, y);
    return std::abs(p[0] - static_cast<int>(c.r * 255 + 0.5f)) <= tolerance &&
           std::abs(p[1] - static_cast<int>(c.g * 255 + 0.5f)) <= tolerance &&
           std::abs(p[2] - static_cast<int>(c.b * 255 + 0.5f)) <= tolerance;
  }
  // Pixels of the colour inside a box (x0..x1, y0..y1 exclusive).
  int count(int x0, int y0, int x1, int y1, const ThemeColor& c, int tolerance = 3) const {
    int n = 0;
    for (int y = y0; y < y1 && y < h; ++y)
      for (int x = x0; x < x1 && x < w; ++x)
        if (near(x, y, c, tolerance)) ++n;
    return n;
  }
  bool same_pixel(const Picture& o, int x, int y) const {
    const uint8_t *a = at(x, y), *b = o.at(x, y);
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  }
};
