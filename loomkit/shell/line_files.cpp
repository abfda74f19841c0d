// Whole-file reading and the atomic rewrite shared by every line-based file (binding stores, config.ini); the INI
// value writer.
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
#include <set>
#include <string>
#include <vector>

#include "loomkit/shell/file_write.h"
#include "loomkit/shell/line_files.h"
#include "loomkit/shell/shell.h"

namespace {

std::string g_write_error;

bool blank(char c) { return c == ' ' || c == '\t'; }

bool iequal(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool fail_write(const char* path, int error) {
  g_write_error = std::string("Could not save ") + path + ": " + std::strerror(error);
  return false;
}

// Files whose last read failed (not missing): the stores leave them alone until a read succeeds.
std::set<std::string> g_unreadable;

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
  return errno && errno != ENOENT ? errno : EIO;
}

bool file_read_all(const char* path, std::string& out) { return read_file(path, out) == 0; }

namespace {

// The file's lines split at LF, each line's CRs kept or cut; *unended (when given) says the last line has no LF.
bool read_lines(const char* path, std::vector<std::string>& lines, bool keep_cr, bool* unended) {
  lines.clear();
  if (unended) *unended = false;
  std::string text;
  if (const int error = read_file(path, text)) {
    if (error != ENOENT) {
      const char* why = error == EINVAL ? launcher_file_result_text(LauncherFileResult::kNotRegular) : std::strerror(error);
      g_write_error = std::string("Could not read ") + path + ": " + why;
      if (g_unreadable.insert(path).second)
        std::fprintf(stderr, "[launcher] could not read %s (%s); it is left as it is\n", path, why);
    } else {
      g_unreadable.erase(path);
    }
    errno = error;
    return error == ENOENT;
  }
  g_unreadable.erase(path);
  try {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      const bool last = end == std::string::npos;
      if (last) end = text.size();
      size_t cut = end;
      while (!keep_cr && cut > start && text[cut - 1] == '\r') --cut;
      if (!last || cut > start) lines.emplace_back(text, start, cut - start);
      if (last && cut > start && unended) *unended = true;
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

}  // namespace

bool binding_file_read_lines(const char* path, std::vector<std::string>& lines) {
  return read_lines(path, lines, false, nullptr);
}

bool binding_file_read_raw_lines(const char* path, std::vector<std::string>& lines, bool* unended) {
  return read_lines(path, lines, true, unended);
}

bool binding_file_write_text(const char* path, const std::string& text) {
  if (!path || !*path) return fail_write("(no path)", ENOENT);
  // A file this process could not read is never replaced: what it holds is unknown, not defaults.
  if (g_unreadable.count(path)) {
    g_write_error = std::string("Could not save ") + path + ": it could not be read, so it is left as it is";
    return false;
  }
  LauncherWriteError why;
  if (!launcher_write_file_atomic(path, text.data(), text.size(), kWriteFollowLink, &why))
    return fail_write(path, why.error);
  g_write_error.clear();
  return true;
}

bool binding_file_write_raw_lines(const char* path, const std::vector<std::string>& lines, bool unended) {
  std::string text;
  try {
    for (size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      if (!unended || i + 1 < lines.size()) text += '\n';
    }
  } catch (const std::bad_alloc&) {
    return fail_write(path, ENOMEM);
  }
  return binding_file_write_text(path, text);
}

bool binding_file_write_lines(const char* path, const std::vector<std::string>& lines) {
  return binding_file_write_raw_lines(path, lines, false);
}

bool ini_set_value(const char* path, const char* section, const char* key, const char* value) {
  std::vector<std::string> lines;
  if (!binding_file_read_lines(path, lines)) return false;
  const std::string new_line = std::string(key) + " = " + (value ? value : "");
  const size_t key_length = std::strlen(key);

  // The sections of the name (any case): the readers take every one of them, later lines winning, so the key is
  // set wherever they would read it. The first one's body receives a key it lacks.
  std::vector<bool> in_section(lines.size(), false);
  size_t body = 0, body_end = 0;
  bool found = false, in = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const char* s = lines[i].c_str();
    while (blank(*s)) ++s;
    if (*s == '[') {
      if (in && body_end == 0) body_end = i;
      const std::string name = store_section_name(s);
      in = iequal(name.c_str(), name.size(), section);
      if (in && !found) {
        found = true;
        body = i + 1;
      }
      continue;
    }
    in_section[i] = in;
  }
  if (found && body_end == 0) body_end = lines.size();  // the first section runs to the end
  if (!found) {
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
    return *s == '=';
  };
  bool replaced = false;
  for (size_t i = 0; i < lines.size(); ++i)
    if (in_section[i] && matches(lines[i], false)) {
      lines[i] = new_line;
      replaced = true;
    }
  if (replaced) return binding_file_write_lines(path, lines);
  for (size_t i = body; i < body_end; ++i)
    if (matches(lines[i], true)) {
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
  errno = 0;
  return binding_file_read_lines(path, lines) && errno != ENOENT;
}

std::string store_trim(const std::string& text) {
  static const char* kSpace = " \t\r\n\f\v";
  const size_t a = text.find_first_not_of(kSpace);
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(kSpace) - a + 1);
}

std::string store_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void store_split_keys(const std::string& value, std::string* first, std::string* second) {
  const std::string v = store_trim(value);
  // A comma that begins the value is the comma key itself; the separator is the next comma after it.
  const size_t from = !v.empty() && v[0] == ',' ? 1 : 0;
  const size_t comma = v.find(',', from);
  *first = store_trim(v.substr(0, comma));
  *second = comma == std::string::npos ? std::string() : store_trim(v.substr(comma + 1));
}

std::string store_section_name(const std::string& line) {
  const size_t open = line.find('[');
  if (open == std::string::npos) return "";
  const size_t close = line.find(']', open);
  return store_trim(line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
}
