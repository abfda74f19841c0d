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

std::string msu1_write_copy(const char* image_path, const char* patch_path, std::string* error) {
  auto fail = [error](const std::string& why, bool logged = true) {
    if (logged) std::fprintf(stderr, "launcher: %s\n", why.c_str());
    if (error) *error = why;
    return std::string();
  };
  if (error) error->clear();
  std::vector<uint8_t> image, patch;
  if (!read_whole_file(image_path, &image)) return fail(std::string("cannot read ") + image_path, false);
  if (!read_whole_file(patch_path, &patch)) return fail(std::string("cannot read ") + patch_path, false);
  std::vector<uint8_t> output;
  if (!patch_apply_ips(image.data(), image.size(), patch.data(), patch.size(), &output))
    return fail(std::string("IPS patch failed (") + patch_path + ")");
  std::string name = msu1_output_name(image_path);
  if (name.empty()) return fail(std::string("cannot write ") + image_path + ".msu1 (path too long)");
  // A failed or short write leaves no partial copy and keeps an earlier one.
  if (!write_file_atomically(name, output.data(), output.size())) return fail("cannot write " + name);
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", name.c_str());
  return name;
}
