// Executable path from /proc/self/exe and directory helpers.
#include "platform/paths.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string platform_executable_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string platform_directory_of(const std::string& path) {
  // A backslash is an ordinary file-name character here, not a separator.
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return "./";
  return path.substr(0, cut + 1);
}

bool platform_make_directories(const std::string& path) {
  if (path.empty()) return false;
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      part = path.substr(0, i);
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_directory_writable(const std::string& dir) { return access(dir.c_str(), W_OK | X_OK) == 0; }

std::string platform_write_problem(const std::string& file_path) {
  const std::string dir = platform_directory_of(file_path);
  if (access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  if (access(file_path.c_str(), F_OK) == 0 && access(file_path.c_str(), W_OK) != 0) return std::strerror(errno);
  struct statvfs fs {};
  if (statvfs(dir.c_str(), &fs) == 0 && fs.f_bavail == 0) return std::strerror(ENOSPC);
  return "the write did not complete";
}

std::string platform_user_data_dir(const char* xdg_data_home, const char* home, const std::string& name) {
  if (xdg_data_home && xdg_data_home[0] == '/') return std::string(xdg_data_home) + "/" + name + "/";
  if (home && home[0] == '/') return std::string(home) + "/.local/share/" + name + "/";
  return {};
}
