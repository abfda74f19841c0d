// Regular-file opening: the check is made on the opened descriptor, so a file swapped in after a look at the
// path cannot slip through; O_NONBLOCK keeps a FIFO without a peer from blocking the open.
#include "platform/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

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

long long read_regular_file(const char* path, std::vector<uint8_t>& buffer, size_t limit, std::string* why) {
  int fd = -1;
  const auto failed = [&](int err, const char* text) {
    if (fd >= 0) ::close(fd);
    fail(err, text, why);
    return -1LL;
  };
  if (!path) return failed(EINVAL, std::strerror(EINVAL));
  // O_NONBLOCK only keeps a FIFO from blocking the open: it changes nothing for a regular file's reads.
  fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    return failed(err, err == ENXIO || err == EISDIR ? kNotRegularFile : std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, kNotRegularFile);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // One byte more than the size, so a file that grew since is seen; it is read on to its end or past the limit.
  size_t want = static_cast<size_t>(size < limit ? size : limit) + 1, got = 0;
  while (got < want) {
    try {
      if (buffer.size() < want) buffer.resize(want);
    } catch (const std::bad_alloc&) {
      return failed(ENOMEM, std::strerror(ENOMEM));
    }
    const ssize_t n = ::read(fd, buffer.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno, std::strerror(errno));
    got += static_cast<size_t>(n);
    // Short of the extra byte at the size fstat gave: the end, without a read that returns nothing.
    if (n == 0 || (got == size && got < want)) break;
    if (got == want && want <= limit) want = limit - want >= 65536 ? want + 65536 : limit + 1;
  }
  ::close(fd);
  return static_cast<long long>(got);
}
