// MSU-1 copy: the host's IPS patch applied to a copy of the chosen image, written beside it as "<stem>.msu1<ext>".
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"

using namespace content;

std::string msu1_output_name(const char* image_path) {
  if (empty(image_path)) return std::string();
  const char* name = file_name_part(image_path);
  const char* dot = std::strrchr(name, '.');
  size_t folder_length = size_t(name - image_path);
  size_t stem_length = dot ? size_t(dot - name) : std::strlen(name);
  std::string out(image_path, folder_length);
  out.append(name, stem_length);
  out += ".msu1";
  if (dot) out += dot;
  // The name is built in 600 bytes; a longer one is refused rather than written under a shortened name.
  if (out.size() >= 600) return std::string();
  return out;
}

std::string msu1_write_copy(const char* image_path, const char* patch_path) {
  std::vector<uint8_t> image, patch;
  if (!read_whole_file(image_path, &image) || !read_whole_file(patch_path, &patch)) return std::string();
  std::vector<uint8_t> output;
  if (!patch_apply_ips(image.data(), image.size(), patch.data(), patch.size(), &output)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", patch_path);
    return std::string();
  }
  std::string name = msu1_output_name(image_path);
  if (name.empty()) {
    std::fprintf(stderr, "launcher: cannot write %s.msu1 (path too long)\n", image_path);
    return std::string();
  }
  // A failed or short write leaves no partial copy and keeps an earlier one.
  if (!write_file_atomically(name, output.data(), output.size())) {
    std::fprintf(stderr, "launcher: cannot write %s\n", name.c_str());
    return std::string();
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", name.c_str());
  return name;
}
