// Reading the launcher's own files: only a regular file is read, checked on the opened descriptor, and never more
// than the caller's limit; O_NONBLOCK keeps a FIFO without a writer from blocking the open.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "loomkit/shell/shell.h"

// Opens and reads files under a size limit and splits loaded text into lines. Both readers and the
// readability test go through one open function, which hands out a descriptor only with kOk; its
// caller then owns and closes it. The readers leave the string empty on failure, so a partial read
// never passes for content. The line splitter touches no file and keeps its place in the caller's
// position.
LauncherFileResult launcher_open_regular(const char* path, uint64_t limit, int* fd, uint64_t* size) {
  *fd = -1;
  *size = 0;
  if (!path || !*path) return LauncherFileResult::kMissing;
  const int f = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (f < 0) {
    if (errno == EISDIR) return LauncherFileResult::kDirectory;
    return errno == ENOENT || errno == ENOTDIR ? LauncherFileResult::kMissing : LauncherFileResult::kUnreadable;
  }
  struct stat st {};
  LauncherFileResult r = LauncherFileResult::kOk;
  if (::fstat(f, &st) != 0) r = LauncherFileResult::kUnreadable;
  else if (S_ISDIR(st.st_mode)) r = LauncherFileResult::kDirectory;
  else if (!S_ISREG(st.st_mode)) r = LauncherFileResult::kNotRegular;
  else if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit) r = LauncherFileResult::kTooLarge;
  // This refusal still reports the size found; the other failures leave it 0.
  if (r == LauncherFileResult::kTooLarge) *size = static_cast<uint64_t>(st.st_size);
  if (r != LauncherFileResult::kOk) {
    ::close(f);
    return r;
  }
  ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK);
  *fd = f;
  *size = static_cast<uint64_t>(st.st_size);
  return LauncherFileResult::kOk;
}

LauncherFileResult launcher_read_file(const char* path, size_t limit, std::string* out) {
  out->clear();
  int fd;
  uint64_t size;
  LauncherFileResult r = launcher_open_regular(path, limit, &fd, &size);
  if (r != LauncherFileResult::kOk) return r;
  try {
    out->reserve(static_cast<size_t>(size));
    // A file that grew since the open is read up to one byte past the limit, which refuses it.
    char buffer[16384];
    while (r == LauncherFileResult::kOk) {
      const size_t left = limit - out->size();
      // With limit 100 and 100 bytes held, left is 0 and one byte is requested: none back means
      // the end, one makes 101 and kTooLarge. The loop stops there, so the subtraction above
      // cannot wrap.
      const ssize_t n = ::read(fd, buffer, left >= sizeof buffer ? sizeof buffer : left + 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) r = LauncherFileResult::kUnreadable;
      if (n <= 0) break;
      out->append(buffer, static_cast<size_t>(n));
      if (out->size() > limit) r = LauncherFileResult::kTooLarge;
    }
  } catch (const std::bad_alloc&) {
    // Catching this here lets the descriptor still be closed below.
    r = LauncherFileResult::kUnreadable;
  }
  ::close(fd);
  if (r != LauncherFileResult::kOk) out->clear();
  return r;
}

// Here the limit cuts instead of refusing: a 5000-byte file with limit 512 gives its first 512
// bytes and kOk.
LauncherFileResult launcher_read_head(const char* path, size_t limit, std::string* out) {
  out->clear();
  int fd;
  uint64_t size;
  LauncherFileResult r = launcher_open_regular(path, UINT64_MAX, &fd, &size);
  if (r != LauncherFileResult::kOk) return r;
  try {
    out->resize(size < limit ? static_cast<size_t>(size) : limit);
    size_t got = 0;
    while (got < out->size()) {
      const ssize_t n = ::read(fd, &(*out)[got], out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) r = LauncherFileResult::kUnreadable;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that shrank since the open ends early; this drops the zero bytes the first resize
    // left.
    out->resize(got);
  } catch (const std::bad_alloc&) {
    r = LauncherFileResult::kUnreadable;
  }
  ::close(fd);
  if (r != LauncherFileResult::kOk) out->clear();
  return r;
}

bool launcher_regular_file_readable(const char* path) {
  int fd;
  uint64_t size;
  if (launcher_open_regular(path, UINT64_MAX, &fd, &size) != LauncherFileResult::kOk) return false;
  ::close(fd);
  return true;
}

const char* launcher_file_result_text(LauncherFileResult r) {
  switch (r) {
    case LauncherFileResult::kOk: return "";
    case LauncherFileResult::kMissing: return "no such file";
    case LauncherFileResult::kDirectory: return "a folder, not a file";
    case LauncherFileResult::kNotRegular: return "not a regular file";
    case LauncherFileResult::kTooLarge: return "too large";
    case LauncherFileResult::kUnreadable: break;
  }
  return "cannot be read";
}

// Carriage returns before the newline are dropped and blank lines kept: "a\r\n\nb" gives "a", ""
// and "b", with the position at 3, 4 and 5, then false. A final newline adds no empty line. Start
// with the position at 0.
bool launcher_next_line(const std::string& text, size_t* pos, std::string* line) {
  if (*pos >= text.size()) return false;
  size_t end = text.find('\n', *pos);
  const size_t next = end == std::string::npos ? text.size() : end + 1;
  if (end == std::string::npos) end = text.size();
  size_t cut = end;
  while (cut > *pos && text[cut - 1] == '\r') --cut;
  line->assign(text, *pos, cut - *pos);
  *pos = next;
  return true;
}
