// soften_image <image> <out> <manifest>...: writes the copy of the reconstruction changed at every soft mark's
// site (soft_image.h), which a test build translates and runs against the interpreter.
#include <cstdio>
#include <iterator>

#include "recomp/game_ab/soft_image.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: soften_image <image> <out> <manifest>...\n", stderr);
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.empty()) {
    std::fprintf(stderr, "soften_image: cannot read %s\n", argv[1]);
    return 1;
  }
  soft_image::soften(&image, soft_image::soft_lines(std::vector<std::string>(argv + 3, argv + argc)));
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return out ? 0 : 1;
}
