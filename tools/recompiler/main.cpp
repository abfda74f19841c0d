// recompiler: translates the 68000 routines of a cartridge image into C++, bound to that image.
//   recompiler --image <rom> [--symbols <map>] --manifest <file> [--manifest <file>...] --out <file.cpp>
//              [--namespace <ns>] [--table-function <name>] [--identity-function <name>]
// Exit code 1 with one message on standard error when the image, a manifest or the output cannot be used;
// nothing is written then.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/recompiler/recompiler.h"

namespace {

int usage() {
  std::fputs(
      "usage: recompiler --image <rom> [--symbols <map>] --manifest <file> [--manifest <file>...] --out <file.cpp> "
      "[--namespace <ns>] [--table-function <name>] [--identity-function <name>] [--resume-function <name>]\n",
      stderr);
  return 1;
}

// Writes beside the target and renames, so a failed run leaves no partial file.
void write_atomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw recomp::Error("cannot write " + tmp);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) {
    std::remove(tmp.c_str());
    throw recomp::Error("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw recomp::Error("cannot replace " + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string image, out, symbols;
  std::vector<std::string> manifests;
  recomp::EmitOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--image")
      image = v;
    else if (a == "--manifest")
      manifests.push_back(v);
    else if (a == "--symbols")
      symbols = v;
    else if (a == "--out")
      out = v;
    else if (a == "--namespace")
      options.name_space = v;
    else if (a == "--table-function")
      options.table_function = v;
    else if (a == "--identity-function")
      options.identity_function = v;
    else if (a == "--resume-function")
      options.resume_function = v;
    else
      return usage();
  }
  if (image.empty() || out.empty() || manifests.empty()) return usage();
  try {
    recomp::Manifest m;
    if (!symbols.empty()) recomp::manifest_read_symbols(symbols, &m);
    for (const std::string& path : manifests) recomp::manifest_read(path, &m);
    const recomp::Image img = recomp::image_read(image);
    const recomp::Program p = recomp::partition(img, &m);
    write_atomically(out, recomp::emit_program(img, m, p, options));
  } catch (const recomp::Error& e) {
    std::fprintf(stderr, "recompiler: %s\n", e.what());
    return 1;
  }
  return 0;
}
