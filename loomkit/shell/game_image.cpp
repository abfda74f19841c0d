// Game image selection and its check against the host's expected identity: the minimum the PLAY gate needs
// (size and CRC-32); the game-content area extends the identification.
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "loomkit/shell/shell.h"
#include "loomkit/shell/shell_private.h"

namespace {

// Selects the game image the launcher will play and judges it by CRC-32 against the value the host
// expects. select_game_image clears the model's selected_image, streams the file through
// launcher_crc32_update and leaves a verdict there. The readiness checks and the verdict text read
// only the model, so they reflect the last selection and not later changes to the file.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
// Reflected CRC-32 (polynomial 0xEDB88320), the one zip and the runtime's identity test use.
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

// Only s is folded to lower case, so suffix must be given in lower case. The length test comes
// first because n - k is unsigned and would wrap for a short name.
bool has_suffix_nocase(const char* s, const char* suffix) {
  const size_t n = std::strlen(s), k = std::strlen(suffix);
  if (n < k) return false;
  for (size_t i = 0; i < k; ++i)
    if (std::tolower(static_cast<unsigned char>(s[n - k + i])) != suffix[i]) return false;
  return true;
}

}  // namespace

// Start with crc 0 and pass each result to the next call. The inversion on entry undoes the one on
// exit, so chunks chain to the same value as one pass over the whole file.
uint32_t launcher_crc32_update(uint32_t crc, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void select_game_image(LauncherModel* m, const char* path) {
  ImageIdentity& id = m->selected_image;
  std::memset(&id, 0, sizeof id);
  if (!path || !*path) return;
  // A path of exactly sizeof id.path characters is refused too, since the terminator needs a byte.
  // The selection then stays empty.
  if (std::strlen(path) >= sizeof id.path) {
    std::snprintf(m->status_line, sizeof m->status_line, "The selected path is too long.");
    return;
  }
  std::snprintf(id.path, sizeof id.path, "%s", path);
  // Set before the file is opened, so an unreadable file still counts as a selection; its verdict
  // is what keeps ready_to_play false.
  id.has_image = true;
  struct stat st;
  std::FILE* f = (stat(path, &st) == 0 && S_ISREG(st.st_mode)) ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    id.verdict = kVerdictUnreadable;
    std::snprintf(id.details, sizeof id.details, "The file cannot be opened.");
    return;
  }
  uint8_t buf[65536];
  uint32_t crc = 0;
  uint64_t size = 0;
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
    crc = launcher_crc32_update(crc, buf, n);
    size += n;
  }
  // fread returns 0 both at the end and on an error, so the stream must be asked before it is
  // closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    id.verdict = kVerdictUnreadable;
    std::snprintf(id.details, sizeof id.details, "The file could not be read.");
    return;
  }
  id.size = size;
  id.crc32 = crc;
  if (!m->host.has_expected_crc32) {
    id.verdict = kVerdictNotVerified;
    return;
  }
  // The checksum is tested before the suffix, so a matching file is verified whatever its name.
  if (crc == m->host.expected_crc32) {
    id.verdict = kVerdictVerified;
  } else if (has_suffix_nocase(path, ".zip") || has_suffix_nocase(path, ".7z")) {
    id.verdict = kVerdictArchive;
    std::snprintf(id.details, sizeof id.details, "Extract the %s from the archive first.", m->media_noun);
  } else {
    id.verdict = kVerdictWrong;
    std::snprintf(id.details, sizeof id.details, "CRC-32 %08X, expected %08X (%llu bytes).", crc,
                  m->host.expected_crc32, static_cast<unsigned long long>(size));
  }
}

bool ready_to_play(const LauncherModel* m) {
  const ImageIdentity& id = m->selected_image;
  if (!id.has_image || !id.path[0] || std::strcmp(id.path, "--") == 0) return false;
  // With an expected CRC only a verified image may play; without one, an unverified image may.
  if (m->host.has_expected_crc32) return id.verdict == kVerdictVerified;
  return id.verdict != kVerdictWrong && id.verdict != kVerdictUnreadable && id.verdict != kVerdictArchive;
}

bool game_sources_ready(const LauncherModel* m) { return m->host.game_source_ops == nullptr || m->selected_image.has_image; }

void image_verdict_line(const LauncherModel* m, char* out, size_t size) {
  const char* noun = m->media_noun;
  switch (m->selected_image.verdict) {
    case kVerdictVerified: std::snprintf(out, size, "%s verified", noun); break;
    case kVerdictNotVerified: std::snprintf(out, size, "%s not verified", noun); break;
    case kVerdictWrong: std::snprintf(out, size, "Wrong %s", noun); break;
    case kVerdictUnknown: std::snprintf(out, size, "%s not recognized", noun); break;
    case kVerdictArchive: std::snprintf(out, size, "Archive, not a %s", noun); break;
    case kVerdictUnreadable: std::snprintf(out, size, "%s unreadable", noun); break;
    default:
      std::snprintf(out, size, m->selected_image.has_image ? "%s not recognized" : "No %s loaded", noun);
      break;
  }
}
