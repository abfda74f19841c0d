// Client file paths: resolved below "cmd-out/" so a local process cannot reach other files through the server.
#include "diag/cmd_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace {
// Turns a path named by a client into one below a single folder, and writes bytes there. The
// folder name is shared state, set before paths are resolved; resolving walks the path one
// component at a time and creates the directories that do not exist. The write checks nothing
// itself, so it must be given a path that resolving accepted.
std::string g_dir = "cmd-out/";

// A path that exists must be a real directory (not a link); a missing one is created.
bool ensure_directory(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  // Another process may create the directory between the two calls; EEXIST then counts as success
  // only if a real directory is there.
  return ::mkdir(path.c_str(), 0755) == 0 ||
         (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}
}  // namespace

void cmd_files_set_directory(const char* dir) { g_dir = std::string(dir ? dir : "") + "cmd-out/"; }

const std::string& cmd_files_directory() { return g_dir; }

bool cmd_files_resolve(const char* client_path, std::string* full) {
  if (!client_path || !*client_path || client_path[0] == '/' || client_path[0] == '\\') return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(client_path); *p; ++p)
    if (*p < 0x20 || *p == 0x7F || *p == '\\') return false;
  std::string at = g_dir;
  // The trailing slash is cut off because lstat on "cmd-out/" would follow a link instead of
  // reporting it.
  if (at.size() > 1 && !ensure_directory(at.substr(0, at.size() - 1))) return false;
  const char* p = client_path;
  for (;;) {
    const char* slash = std::strchr(p, '/');
    const std::string part = slash ? std::string(p, slash) : std::string(p);
    if (part == "..") return false;
    if (!slash) {
      if (part.empty() || part == ".") return false;
      at += part;
      struct stat st {};
      if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
      break;
    }
    // Empty and "." components add nothing, so "a//./b" ends as "a/b".
    if (!part.empty() && part != ".") {
      at += part;
      if (!ensure_directory(at)) return false;
      at += "/";
    }
    p = slash + 1;
  }
  if (!path_fits("[cmd]", at, 1000)) return false;
  *full = at;
  return true;
}

bool cmd_files_write(const std::string& full, const void* data, size_t length) {
  return write_file_atomic(full.c_str(), data, length);
}
