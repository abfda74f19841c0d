// Regular-file opening: the check is made on the opened descriptor, so a file swapped in after a look at the
// path cannot slip through; O_NONBLOCK keeps a FIFO without a peer from blocking the open.
#include "platform/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <set>
#include <utility>

const char kNotRegularFile[] = "not a regular file";
const char kLinkLoop[] = "a loop of links";
const char kLinkChainTooLong[] = "a chain of more than 40 links";
const char kLinkLoopInFolders[] = "a loop of links among its folders";

const char* follow_links(std::string& path) {
  // Each link seen, by its device and inode: a name met again under another spelling is still the same link.
  std::set<std::pair<dev_t, ino_t>> seen;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ELOOP ? kLinkLoopInFolders : nullptr;
    if (!S_ISLNK(st.st_mode)) return nullptr;
    if (!seen.insert({st.st_dev, st.st_ino}).second) return kLinkLoop;
    if (hops == 40) break;
    char target[4096];
    // A full buffer may hold a cut name.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n < 0) return std::strerror(errno);
    if (n == 0 || static_cast<size_t>(n) >= sizeof target) return std::strerror(ENAMETOOLONG);
    target[n] = '\0';
    const size_t slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? std::string(target) : path.substr(0, slash + 1) + target;
  }
  return kLinkChainTooLong;
}

const char* file_error_text(int err, const std::string& path) {
  if (err != ELOOP) return std::strerror(err);
  std::string end = path;
  const char* why = follow_links(end);
  return why ? why : kLinkLoop;
}

namespace {

std::FILE* fail(int err, const char* text, std::string* why) {
  if (why) *why = text;
  errno = err;
  return nullptr;
}

// Opens path with flags and checks the descriptor is a regular file: its descriptor and size, or -1 with errno set
// and *text the reason. O_NONBLOCK keeps a FIFO without a peer from blocking the open; the caller clears it.
int open_regular_fd(const char* path, int flags, uint64_t* size, const char** text) {
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  int err = errno;
  if (fd < 0) {
    // A FIFO opened for writing without a reader refuses with ENXIO; a link a write will not follow, with ELOOP
    // (which also says that links loop among the path's folders).
    struct stat st {};
    const bool link = err == ELOOP && (flags & O_NOFOLLOW) && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
    *text = err == ENXIO || err == EISDIR || link ? kNotRegularFile : file_error_text(err, path);
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      err = errno;
      *text = std::strerror(err);
    } else if (!S_ISREG(st.st_mode)) {
      err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      *text = kNotRegularFile;
    } else {
      *size = static_cast<uint64_t>(st.st_size);
      return fd;
    }
    ::close(fd);
  }
  errno = err;
  return -1;
}

}  // namespace

std::FILE* open_regular_file(const char* path, const char* mode, std::string* why) {
  if (!path || !mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') || std::strchr(mode, '+'))
    return fail(EINVAL, std::strerror(EINVAL), why);
  const bool write = mode[0] != 'r';
  const int flags = mode[0] == 'r'   ? O_RDONLY
                    : mode[0] == 'w' ? O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW
                                     : O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
  uint64_t size = 0;
  const char* text = nullptr;
  const int fd = open_regular_fd(path, flags, &size, &text);
  if (fd < 0) return fail(errno, text, why);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, !write ? "rb" : mode[0] == 'w' ? "wb" : "ab");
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
  if (limit > SIZE_MAX - 1) limit = SIZE_MAX - 1;  // limit + 1 is read to see a longer file
  uint64_t size = 0;
  const char* text = nullptr;
  // O_NONBLOCK stays: it changes nothing for a regular file's reads.
  fd = open_regular_fd(path, O_RDONLY, &size, &text);
  if (fd < 0) return failed(errno, text);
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
