// File helpers of the content side: whole-file reads of regular files, atomic and exclusive writes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"

namespace content {

bool write_all(int fd, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool read_exact(int fd, void* data, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (size) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool read_fd_whole(int fd, uint64_t size, std::vector<uint8_t>* out) {
  std::vector<uint8_t> data;
  try {
    data.resize(size_t(size));
  } catch (...) {
    return false;
  }
  if (!read_exact(fd, data.data(), data.size())) return false;
  *out = std::move(data);
  return true;
}

OpenResult open_regular_file(const char* path, uint64_t cap, int* fd, uint64_t* size) {
  return launcher_open_regular(path, cap, fd, size);
}

uint64_t launcher_file_size(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace content

using namespace content;

bool read_whole_file(const char* path, std::vector<uint8_t>* out, uint64_t cap) {
  int fd;
  uint64_t size;
  if (open_regular_file(path, cap, &fd, &size) != OpenResult::kOk) return false;
  bool ok = read_fd_whole(fd, size, out);
  ::close(fd);
  return ok;
}

namespace {

void sync_parent_dir(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

// Writes the bytes into a new file at the path (O_EXCL, no symlink followed) and syncs it; removes it on failure.
bool write_new_file(const std::string& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, data, size) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

bool write_file_atomically(const std::string& target, const void* data, size_t size, const char* suffix,
                           bool* publish_failed) {
  if (publish_failed) *publish_failed = false;
  if (target.empty()) return false;
  std::string temp = target + (suffix ? suffix : ".tmp");
  ::unlink(temp.c_str());  // a copy left by an interrupted run must not block this one
  if (!write_new_file(temp, data, size)) return false;
  // rename replaces the target in one step: the old file stays until the new one is complete.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    if (publish_failed) *publish_failed = true;
    return false;
  }
  sync_parent_dir(target);
  return true;
}

bool create_file_exclusively(const std::string& path, const void* data, size_t size) {
  if (path.empty()) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return false;
  std::string temp = path + ".new";
  ::unlink(temp.c_str());
  if (!write_new_file(temp, data, size)) return false;
  // link() fails when something appeared at the path meanwhile: an existing file is never replaced.
  bool ok = ::link(temp.c_str(), path.c_str()) == 0;
  ::unlink(temp.c_str());
  if (ok) sync_parent_dir(path);
  return ok;
}
