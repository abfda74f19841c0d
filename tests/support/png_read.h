// PNG reading for tests (stb_image; one test program per file, so the implementation lives here).
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;  // $RRGGBB
};

// Empty (w = h = 0) when the file cannot be read as a PNG.
inline PngImage png_read_rgb(const std::string& path) {
  PngImage img;
  int n = 0;
  unsigned char* p = stbi_load(path.c_str(), &img.w, &img.h, &n, 3);
  if (!p) return PngImage{};
  for (int i = 0; i < img.w * img.h; ++i)
    img.rgb.push_back(uint32_t{p[3 * i]} << 16 | uint32_t{p[3 * i + 1]} << 8 | p[3 * i + 2]);
  stbi_image_free(p);
  return img;
}
