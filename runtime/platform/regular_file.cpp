// Regular-file opening: the check is made on the opened descriptor, so a file swapped in after a look at the
// path cannot slip through; O_NONBLOCK keeps a FIFO without a peer from blocking the open.
#include "platform/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

const char kNotRegularFile[] = "not a regular file";

namespace {

std::FILE* fail(int err, const char* text, std::string* why) {
  if (why) *why = text;
  errno = err;
  return nullptr;
}

}  // namespace

std::FILE* open_regular_file(const char* path, const char* mode, std::string* why) {
  if (!path || !mode || (mode[0] != 'r' && mode[0] != 'w') || std::strchr(mode, '+'))
    return fail(EINVAL, std::strerror(EINVAL), why);
  const bool write = mode[0] == 'w';
  const int flags = (write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = ::open(path, flags, 0666);
  if (fd < 0) {
    const int err = errno;
    // A FIFO opened for writing without a reader refuses with ENXIO.
    return fail(err, err == ENXIO || err == EISDIR ? kNotRegularFile : std::strerror(err), why);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return fail(err, kNotRegularFile, why);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, write ? "wb" : "rb");
  if (!f) {
    const int err = errno;
    ::close(fd);
    return fail(err, std::strerror(err), why);
  }
  return f;
}
