// Executable path from /proc/self/exe and directory helpers.
#include "platform/paths.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/regular_file.h"

// The size counts bytes without the terminator, so under the default limit 511 passes and 512 is
// refused. A null tag prints as nothing.
bool path_fits(const char* tag, const std::string& path, size_t max_chars) {
  if (path.size() <= max_chars) return true;
  std::fprintf(stderr, "%s refused a path of %zu characters (at most %zu): %.64s...\n", tag ? tag : "", path.size(),
               max_chars, path.c_str());
  return false;
}

bool path_copy_whole(const char* tag, const std::string& path, char* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  // Emptied before the length check, so a refused path leaves a valid empty string instead of old
  // contents. With capacity 512 the longest path accepted is 511, as one byte is kept for the
  // terminator.
  out[0] = '\0';
  if (!path_fits(tag, path, capacity - 1)) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

std::string path_resolve(const std::string& base, const char* path) {
  const std::string p = path ? path : "";
  // Setting bit 0x20 folds an ASCII capital to its small letter, so "C:" and "c:" both count as a
  // drive: 0x43 becomes 0x63. A null path became "" above and so yields base alone.
  const bool absolute = (!p.empty() && (p[0] == '/' || p[0] == '\\')) ||
                        (p.size() >= 2 && (p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z' && p[1] == ':');
  return absolute ? p : base + p;
}

std::string platform_executable_path() {
  char buf[4096];
  // A full buffer may hold a cut name: no path then.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  // readlink writes no terminator, so the length has to come from its result.
  return std::string(buf, static_cast<size_t>(n));
}

std::string platform_directory_of(const std::string& path) {
  // A backslash is an ordinary file-name character here, not a separator.
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return "./";
  // The slash stays, so a file name can be appended directly: "/a/b" gives "/a/".
  return path.substr(0, cut + 1);
}

bool platform_make_directories(const std::string& path) {
  if (path.empty()) return false;
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    // Each prefix that ends before a slash is made in turn, parents first, and the whole path
    // last: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. The test i > 0 skips the root slash,
    // whose prefix would be empty.
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      part = path.substr(0, i);
      // EEXIST is also what mkdir gives when a plain file has the name, so it only lets the loop
      // go on; the stat after the loop decides whether the path is a directory.
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_directory_writable(const std::string& dir) { return access(dir.c_str(), W_OK | X_OK) == 0; }

std::string platform_write_problem(const std::string& file_path) {
  const std::string dir = platform_directory_of(file_path);
  // These checks look at the state now, after the write failed, from the folder inward. errno must
  // be read straight after the access call that set it.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return file_error_text(errno, dir);
  // A missing file is no problem here, since the write would create it. When the condition holds,
  // the W_OK test ran last, so errno is its refusal.
  if (access(file_path.c_str(), F_OK) == 0 && access(file_path.c_str(), W_OK) != 0)
    return file_error_text(errno, file_path);
  struct statvfs fs {};
  // f_bavail counts the blocks open to unprivileged users, so the disk can show as full while a
  // reserve for root remains.
  if (statvfs(dir.c_str(), &fs) == 0 && fs.f_bavail == 0) return std::strerror(ENOSPC);
  return "the write did not complete";
}

std::string platform_user_data_dir(const char* xdg_data_home, const char* home, const std::string& name) {
  // A relative or empty value is passed over and the next choice is tried, so the result never
  // depends on the current directory.
  if (xdg_data_home && xdg_data_home[0] == '/') return std::string(xdg_data_home) + "/" + name + "/";
  if (home && home[0] == '/') return std::string(home) + "/.local/share/" + name + "/";
  return {};
}
