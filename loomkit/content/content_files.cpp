// File helpers of the content side: whole-file reads of regular files, atomic and exclusive writes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/shell/file_write.h"

namespace content {

// Loops because one read may deliver fewer bytes than asked: a request for 10 answered with 6 and
// then 4 takes two passes. A size of zero returns true without touching fd.
bool read_exact(int fd, void* data, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (size) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early, as when it shrank after its size was taken; treating it as
    // failure also keeps the loop from spinning at end of file.
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool read_fd_whole(int fd, uint64_t size, std::vector<uint8_t>* out) {
  // Filled locally and moved out at the end, so *out keeps its old contents when allocation or
  // reading fails.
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
  // An empty file gives 0 as well, so the result alone does not tell it from a failed fstat.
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

bool write_file_atomically(const std::string& target, const void* data, size_t size, bool* publish_failed) {
  if (publish_failed) *publish_failed = false;
  LauncherWriteError why;
  if (launcher_write_file_atomic(target.c_str(), data, size, kWriteFollowLink, &why)) return true;
  // Tells the caller whether the rename was the step that failed.
  if (publish_failed) *publish_failed = why.rename_failed;
  return false;
}

bool create_file_exclusively(const std::string& path, const void* data, size_t size) {
  return !path.empty() && launcher_write_file_atomic(path.c_str(), data, size, kWriteReplaceLink | kWriteCreateOnly);
}
