// Whole-file reading and the atomic rewrite shared by every binding store; the INI value writer.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"
#include "loomkit/shell/shell.h"

namespace {

// The last failure as text for the user, shared by all the stores that go through these functions.
// Failed reads and writes set it; a completed write or input_clear_write_error empties it. A file
// that is merely absent does not set it.
std::string g_write_error;

bool blank(char c) { return c == ' ' || c == '\t'; }

// The first text is given by length because it points into a longer line, such as the name between
// the brackets of a section header.
bool iequal(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Always returns false, so a caller can report and leave in one statement. The error is passed in
// because cleanup calls may overwrite errno.
bool fail_write(const char* path, int error) {
  g_write_error = std::string("Could not save ") + path + ": " + std::strerror(error);
  return false;
}

// write may accept only part of the data, so the loop moves on by what was taken; a call
// interrupted by a signal is simply tried again.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A symbolic link is replaced through its target so that the link stays.
std::string resolve_target(const char* path) {
  struct stat st;
  if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(path, real)) return real;
  }
  return path;
}

}  // namespace

bool binding_file_fail(const char* path, int error) { return fail_write(path, error); }

const char* input_write_error() { return g_write_error.c_str(); }
void input_clear_write_error() { g_write_error.clear(); }

// 0 when read, else the error: ENOENT when absent, EINVAL for a FIFO, a device or a folder, EFBIG past 1 MiB.
static int read_file(const char* path, std::string& out) {
  switch (launcher_read_file(path, kLauncherTextFileLimit, &out)) {
    case LauncherFileResult::kOk: return 0;
    case LauncherFileResult::kMissing: return ENOENT;
    case LauncherFileResult::kDirectory: return EISDIR;
    case LauncherFileResult::kNotRegular: return EINVAL;
    case LauncherFileResult::kTooLarge: return EFBIG;
    case LauncherFileResult::kUnreadable: break;
  }
  // ENOENT is turned into EIO here, since callers take ENOENT to mean an absent file and would go
  // on as if there were nothing to lose.
  return errno && errno != ENOENT ? errno : EIO;
}

bool file_read_all(const char* path, std::string& out) { return read_file(path, out) == 0; }

// An absent file counts as success with no lines, so that a first save can create it; errno is
// then ENOENT, which is how binding_file_read_existing tells the two apart. Other failures return
// false with the message set.
bool binding_file_read_lines(const char* path, std::vector<std::string>& lines) {
  lines.clear();
  std::string text;
  if (const int error = read_file(path, text)) {
    if (error != ENOENT)
      g_write_error = std::string("Could not read ") + path + ": " +
                      (error == EINVAL ? launcher_file_result_text(LauncherFileResult::kNotRegular) : std::strerror(error));
    errno = error;
    return error == ENOENT;
  }
  try {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      const bool last = end == std::string::npos;
      if (last) end = text.size();
      size_t cut = end;
      while (cut > start && text[cut - 1] == '\r') --cut;
      // A final newline does not produce an extra empty line, but empty lines in between are kept:
      // "a\r\n\nb" becomes "a", "" and "b". Carriage returns at line ends are dropped, so a
      // rewrite ends its lines with a plain newline.
      if (!last || cut > start) lines.emplace_back(text, start, cut - start);
      start = end + 1;
    }
  } catch (const std::bad_alloc&) {
    lines.clear();
    g_write_error = std::string("Could not read ") + path + ": " + std::strerror(ENOMEM);
    errno = ENOMEM;
    return false;
  }
  return true;
}

// Writes a temporary file completely, flushes it, then renames it over the target, so a failure
// before the rename leaves the old file as it was.
bool binding_file_write_text(const char* path, const std::string& text) {
  if (!path || !*path) return fail_write("(no path)", ENOENT);
  const std::string target = resolve_target(path);
  // The temporary file sits next to the target because rename cannot cross file systems.
  const std::string temp = target + ".tmp";
  mode_t mode = 0644;
  struct stat st;
  // The new file asks for the permission bits of the one it replaces, or for 0644 when there was
  // none.
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail_write(path, errno);
  if (!write_all(fd, text.data(), text.size()) || ::fsync(fd) != 0) {
    // Saved before close and unlink, which may change errno.
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail_write(path, error);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail_write(path, error);
  }
  // The rename itself reaches the disk with the folder.
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  // Flushing the folder is best effort: the new file is already in place, so a failure here is not
  // reported.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  g_write_error.clear();
  return true;
}

bool binding_file_write_lines(const char* path, const std::vector<std::string>& lines) {
  std::string text;
  try {
    for (const std::string& line : lines) {
      text += line;
      text += '\n';
    }
  } catch (const std::bad_alloc&) {
    return fail_write(path, ENOMEM);
  }
  return binding_file_write_text(path, text);
}

bool ini_set_value(const char* path, const char* section, const char* key, const char* value) {
  std::vector<std::string> lines;
  // A file that exists but cannot be read stops the change here; going on with no lines would
  // replace its whole content with this one setting.
  if (!binding_file_read_lines(path, lines)) return false;
  const std::string new_line = std::string(key) + " = " + (value ? value : "");
  const size_t key_length = std::strlen(key);

  // The section: the first header with the name (any case); its body ends at the next header.
  size_t body = 0, body_end = 0;
  bool found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const char* s = lines[i].c_str();
    while (blank(*s)) ++s;
    if (*s != '[') continue;
    if (found) {
      body_end = i;
      break;
    }
    const char* name = s + 1;
    const char* close = std::strchr(name, ']');
    // A header without its closing bracket takes the rest of the line as its name.
    const size_t n = close ? static_cast<size_t>(close - name) : std::strlen(name);
    if (iequal(name, n, section)) {
      found = true;
      body = i + 1;
      body_end = lines.size();
    }
  }
  if (!found) {
    // Puts an empty line before the new section unless the file is empty or already ends with one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(new_line);
    return binding_file_write_lines(path, lines);
  }
  // A line for the key: after optional blanks (and, for a commented-out setting, one '#'), the key in any case,
  // blanks, then '='.
  const auto matches = [&](const std::string& line, bool commented) {
    const char* s = line.c_str();
    while (blank(*s)) ++s;
    if (commented && *s == '#') {
      ++s;
      while (blank(*s)) ++s;
    }
    if (*s == '#') return false;
    if (strncasecmp(s, key, key_length) != 0) return false;
    s += key_length;
    while (blank(*s)) ++s;
    // Requiring '=' right after the name and blanks keeps a longer key apart: looking for Turbo, a
    // TurboToggle line stops at its second T and does not match.
    return *s == '=';
  };
  // Live lines are tried over the whole section before commented ones, so "Turbo = F2" is replaced
  // even when "#Turbo = F1" stands above it. Only the first match changes.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = body; i < body_end; ++i)
      if (matches(lines[i], pass == 1)) {
        lines[i] = new_line;
        return binding_file_write_lines(path, lines);
      }
  size_t at = body_end;
  while (at > body && lines[at - 1].find_first_not_of(" \t") == std::string::npos) --at;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), new_line);
  return binding_file_write_lines(path, lines);
}

bool binding_file_read_existing(const char* path, std::vector<std::string>& lines) {
  lines.clear();
  // A successful read does not set errno, so an ENOENT left over from an earlier call would make
  // an existing file look absent.
  errno = 0;
  return binding_file_read_lines(path, lines) && errno != ENOENT;
}

std::string store_trim(const std::string& text) {
  static const char* kSpace = " \t\r\n\f\v";
  const size_t a = text.find_first_not_of(kSpace);
  if (a == std::string::npos) return "";
  // For "  a b " the first kept character is at 2 and the last at 4, giving a length of 3.
  return text.substr(a, text.find_last_not_of(kSpace) - a + 1);
}

std::string store_lower(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string store_section_name(const std::string& line) {
  const size_t close = line.find(']');
  // The line must start with its '[', as the first character is dropped unchecked, and must not be
  // empty, since substr would then throw. In "[KeyMap]" the bracket is at 7, so 6 characters are
  // taken; blanks inside the brackets are kept.
  return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}
