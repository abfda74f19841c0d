// The patch step of the PLAY commit: the chosen IPS, IPS32 or BPS patch applied to the verified image and the
// result published in the patched-image cache.
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"

using namespace content;

namespace {

void sha1_text(const uint8_t* data, size_t size, char out[41]) {
  uint8_t d[20];
  hash_sha1(data, size, d);
  hash_hex_sha1(d, out);
}

bool fail(RomPatchState* state, const char* text) {
  copy_text(state->rom_patch_status, sizeof state->rom_patch_status, text);
  return false;
}

}  // namespace

std::string rom_patch_cache_name(const char* folder, const char* image_path, const char* source_sha1,
                                 const char* patch_sha1) {
  std::string dir = folder ? folder : "";
  const char* sep = (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) ? "" : "/";
  const char* name = file_name_part(image_path ? image_path : "");
  const char* dot = std::strrchr(name, '.');
  std::string ext = (dot && std::strlen(dot) <= 12) ? dot : ".rom";
  std::string cache = dir + sep + source_sha1 + "-" + patch_sha1 + ext;
  // The name must fit 512 bytes and the temporary name (".tmp" added) 520.
  if (cache.size() >= 512 || cache.size() + 4 >= 520) return std::string();
  return cache;
}

bool rom_patch_apply(RomPatchState* state, const RomPatchHost& host, const ImageIdentity& image) {
  if (!state) return true;
  // The source path is kept whole or not at all: cut, it would name another file.
  char source_path[sizeof state->rom_patch_source_path] = {};
  const bool source_fits = launcher_copy_path(source_path, sizeof source_path, image.path);
  if (!host.rom_patch_offered || !state->rom_patch_enabled) {
    state->patched_image_path[0] = '\0';
    state->patched_image_sha1[0] = '\0';
    copy_text(state->rom_patch_source_path, sizeof state->rom_patch_source_path, source_path);
    state->rom_patch_sha1[0] = '\0';
    state->rom_patch_crc32[0] = '\0';
    return true;
  }
  if (!image.has_image || image.verdict != kVerdictVerified || !image.sha1_hex[0])
    return fail(state, "The source ROM must verify before applying a patch.");
  if (!source_fits) return fail(state, "The source ROM's path is too long.");
  if (!state->rom_patch_path[0] || empty(host.rom_patch_cache_dir))
    return fail(state, "Patch file or cache directory is unavailable.");
  std::vector<uint8_t> source, patch;
  if (!read_whole_file(image.path, &source) || !read_whole_file(state->rom_patch_path, &patch))
    return fail(state, "Could not read the source ROM or patch file.");
  std::vector<uint8_t> output;
  const bool bps = patch.size() >= 4 && std::memcmp(patch.data(), "BPS1", 4) == 0;
  const char* why = "";
  const bool applied = bps ? patch_apply_bps(source.data(), source.size(), patch.data(), patch.size(), &output)
                           : patch_apply_ips(source.data(), source.size(), patch.data(), patch.size(), &output,
                                             kPatchOutputCap, &why);
  source.clear();
  source.shrink_to_fit();
  if (!applied && bps) return fail(state, "Patch rejected: wrong source, invalid data, or checksum failure.");
  if (!applied) {
    char text[256];
    std::snprintf(text, sizeof text, "Patch rejected: %s.", why);
    return fail(state, text);
  }
  char patch_sha1[41], output_sha1[41];
  sha1_text(patch.data(), patch.size(), patch_sha1);
  sha1_text(output.data(), output.size(), output_sha1);
  // The host's digest may be written in either case.
  if (!empty(host.rom_patch_expected_sha1) && !equal_nocase(host.rom_patch_expected_sha1, output_sha1))
    return fail(state, "This executable was built for a different patch release.");
  std::snprintf(state->rom_patch_crc32, sizeof state->rom_patch_crc32, "%08x",
                hash_crc32(output.data(), output.size()));
  std::string cache = rom_patch_cache_name(host.rom_patch_cache_dir, image.path, image.sha1_hex, patch_sha1);
  if (cache.empty()) return fail(state, "The patched-ROM cache path is too long.");
  // Written beside the cache name and renamed over it: an earlier cache file stays until the new one is whole.
  bool publish_failed = false;
  if (!write_file_atomically(cache, output.data(), output.size(), &publish_failed))
    return fail(state, publish_failed ? "Could not publish the patched-ROM cache." : "Could not write the patched-ROM cache.");
  copy_text(state->patched_image_path, sizeof state->patched_image_path, cache.c_str());
  copy_text(state->patched_image_sha1, sizeof state->patched_image_sha1, output_sha1);
  copy_text(state->rom_patch_sha1, sizeof state->rom_patch_sha1, output_sha1);
  copy_text(state->rom_patch_source_path, sizeof state->rom_patch_source_path, source_path);
  // BPS carries checksums of the source, the output and itself; IPS has none, only its structure is checked.
  copy_text(state->rom_patch_status, sizeof state->rom_patch_status,
            bps ? "Patch prepared and checksum-verified."
                : "Patch prepared: every IPS record and the end mark were checked (IPS has no checksum).");
  return true;
}

bool apply_rom_patch(LauncherModel* m) {
  if (!m) return true;
  // The settings record keeps the source path, the output's SHA-1 and its CRC-32 under its own names.
  LauncherSettings& s = m->settings;
  RomPatchState state{};
  state.rom_patch_enabled = s.rom_patch_enabled;
  copy_text(state.rom_patch_path, sizeof state.rom_patch_path, s.rom_patch_path);
  copy_text(state.rom_patch_source_path, sizeof state.rom_patch_source_path, s.rom_patch_cache);
  copy_text(state.rom_patch_sha1, sizeof state.rom_patch_sha1, s.rom_patch_source_sha1);
  copy_text(state.rom_patch_crc32, sizeof state.rom_patch_crc32, s.rom_patch_extension);
  copy_text(state.rom_patch_status, sizeof state.rom_patch_status, m->rom_patch_status);
  copy_text(state.patched_image_path, sizeof state.patched_image_path, m->patched_image);
  copy_text(state.patched_image_sha1, sizeof state.patched_image_sha1, m->patched_image_sha1);
  const RomPatchHost host{m->host.rom_patch_row, m->host.rom_patch_cache_dir, m->host.rom_patch_expected};
  const bool ok = rom_patch_apply(&state, host, m->selected_image);
  copy_text(s.rom_patch_cache, sizeof s.rom_patch_cache, state.rom_patch_source_path);
  copy_text(s.rom_patch_source_sha1, sizeof s.rom_patch_source_sha1, state.rom_patch_sha1);
  copy_text(s.rom_patch_extension, sizeof s.rom_patch_extension, state.rom_patch_crc32);
  copy_text(m->rom_patch_status, sizeof m->rom_patch_status, state.rom_patch_status);
  copy_text(m->patched_image, sizeof m->patched_image, state.patched_image_path);
  copy_text(m->patched_image_sha1, sizeof m->patched_image_sha1, state.patched_image_sha1);
  return ok;
}
