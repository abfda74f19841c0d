// Direct save import: a chosen file put in place of the host's save in one step, keeping the old save as ".bak".
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/file_write.h"
#include "loomkit/shell/shell.h"

using namespace content;

namespace {

constexpr size_t kPathLimit = 600;
// Battery saves are small; anything larger is no save.
constexpr uint64_t kSaveReadCap = 64u << 20;

bool is_sep(char c) { return c == '/' || c == '\\'; }

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Skips one path component and the separator after it.
size_t skip_component(const char* p, size_t i) {
  while (p[i] && !is_sep(p[i])) ++i;
  if (p[i]) ++i;
  return i;
}

// Paths are UTF-8: a path with an invalid sequence (bad lead, missing continuation, overlong form, surrogate or
// beyond U+10FFFF) names no file.
bool utf8_path(const char* p) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  while (*s) {
    const unsigned c = *s;
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0 || c == 0xC0 || c == 0xC1 || c > 0xF4) break;
    unsigned cp = n == 0 ? c : c & (0x3F >> n);
    int i = 1;
    for (; i <= n && (s[i] & 0xC0) == 0x80; ++i) cp = (cp << 6) | (s[i] & 0x3F);
    if (i <= n || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      break;
    s += n + 1;
  }
  if (!*s) return true;
  errno = EINVAL;
  return false;
}

}  // namespace

size_t path_root_length(const char* p) {
  if (!p) return 0;
  size_t n = std::strlen(p);
  // Device prefix: two separators, "?" or ".", a separator.
  if (n >= 4 && is_sep(p[0]) && is_sep(p[1]) && (p[2] == '?' || p[2] == '.') && is_sep(p[3])) {
    size_t i = 4;
    if (n >= 8 && (p[4] == 'U' || p[4] == 'u') && (p[5] == 'N' || p[5] == 'n') && (p[6] == 'C' || p[6] == 'c') &&
        is_sep(p[7]))
      return skip_component(p, skip_component(p, 8));  // server and share
    return skip_component(p, i);
  }
  if (n >= 2 && is_sep(p[0]) && is_sep(p[1])) return skip_component(p, skip_component(p, 2));
  if (n >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':')
    return n >= 3 && is_sep(p[2]) ? 3 : 2;
  return n >= 1 && is_sep(p[0]) ? 1 : 0;
}

bool create_parent_dirs(const char* path) {
  if (empty(path) || std::strlen(path) >= kPathLimit) return false;
  std::string p = path;
  size_t root = path_root_length(path);
  size_t last = std::string::npos;
  for (size_t i = root; i < p.size(); ++i)
    if (is_sep(p[i])) last = i;
  if (root >= p.size() || last == std::string::npos) return true;
  std::string parent = p.substr(0, last);
  if (is_dir(parent)) return true;
  for (size_t i = root; i < last; ++i)
    if (is_sep(p[i])) ::mkdir(p.substr(0, i).c_str(), 0755);
  ::mkdir(parent.c_str(), 0755);
  return is_dir(parent);
}

namespace {
// The size of a regular file, -1 when it is not one (or larger than 2 GiB); *kind says what the path named.
int64_t regular_file_size(const char* path, OpenResult* kind) {
  *kind = OpenResult::kUnreadable;
  if (empty(path) || !utf8_path(path)) return -1;
  int fd;
  uint64_t size;
  *kind = open_regular_file(path, UINT64_MAX, &fd, &size);
  if (*kind != OpenResult::kOk) return -1;
  ::close(fd);
  return size > uint64_t(INT32_MAX) ? -1 : int64_t(size);
}
}  // namespace

int64_t file_size_utf8(const char* path) {
  OpenResult kind;
  return regular_file_size(path, &kind);
}

bool copy_file_utf8(const char* source, const char* destination) {
  if (empty(source) || empty(destination) || !utf8_path(source) || !utf8_path(destination)) return false;
  std::vector<uint8_t> bytes;
  if (!read_whole_file(source, &bytes, kSaveReadCap)) return false;
  // A link found at the copy's name is replaced, never written through.
  return launcher_write_file_atomic(destination, bytes.data(), bytes.size(), kWriteReplaceLink);
}

bool replace_file_atomically(const char* source, const char* target, uint64_t expected_size) {
  if (empty(source) || empty(target) || !utf8_path(source) || !utf8_path(target)) return false;
  const std::string backup = std::string(target) + ".bak";
  if (backup.size() >= kPathLimit) return false;
  std::vector<uint8_t> bytes;
  if (!read_whole_file(source, &bytes, kSaveReadCap)) return false;
  // The size of the bytes actually read: the file may have changed since it was looked at.
  if (expected_size != 0 && bytes.size() != expected_size) return false;
  if (!create_parent_dirs(target)) return false;
  struct stat st;
  if (::stat(target, &st) == 0) {
    if (!copy_file_utf8(target, backup.c_str())) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  // The save keeps its mode and, through a link, its place; its folder is synced with it.
  return launcher_write_file_atomic(target, bytes.data(), bytes.size());
}

void import_native_save(const char* source, const char* target, uint64_t expected_size, char status[256]) {
  if (empty(source) || empty(target)) return;
  if (std::strcmp(source, target) == 0) {
    copy_text(status, 256, "That file is already the current save.");
    return;
  }
  OpenResult kind;
  const long size = long(regular_file_size(source, &kind));
  if (size > 0 && (expected_size == 0 || uint64_t(size) == expected_size)) {
    if (replace_file_atomically(source, target, expected_size)) {
      std::snprintf(status, 256, "Imported %ld native save bytes.", size);
      std::fprintf(stderr, "[launcher:save-import] imported source=\"%s\" target=\"%s\" bytes=%ld\n", source, target,
                   size);
    } else {
      copy_text(status, 256, "Could not import the save; the existing save was kept.");
      std::fprintf(stderr, "[launcher:save-import] failed source=\"%s\" target=\"%s\"\n", source, target);
    }
    return;
  }
  // A FIFO, a device, a socket or a folder has no size to compare: say what it is.
  if (kind == OpenResult::kNotRegular || kind == OpenResult::kDirectory)
    std::snprintf(status, 256, "Save import rejected: %s.", launcher_file_result_text(kind));
  else if (expected_size)
    std::snprintf(status, 256, "Save import rejected: %ld bytes; expected %zu native save bytes.", size,
                  size_t(expected_size));
  else
    copy_text(status, 256, "Save import rejected: the file is empty or unreadable.");
  std::fprintf(stderr, "[launcher:save-import] rejected source=\"%s\" target=\"%s\" bytes=%ld expected=%zu\n", source,
               target, size, size_t(expected_size));
}

void import_native_save(LauncherModel* m, const char* source) {
  if (!m) return;
  char target[1024];
  if (!battery_save_path(m, target, sizeof target)) {
    copy_text(m->native_save_status, 256, "The save path is too long.");
    return;
  }
  import_native_save(source, target, m->host.native_save_size, m->native_save_status);
}
