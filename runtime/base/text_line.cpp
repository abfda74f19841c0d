// Bounded line reading: a line that does not fit is skipped whole. Formatting into a string.
#include "base/text_line.h"

#include <cstdarg>
#include <cstring>

int text_read_line(std::FILE* f, char* buf, int size) {
  if (!std::fgets(buf, size, f)) return 0;
  const size_t len = std::strlen(buf);
  if (len == 0 || buf[len - 1] == '\n' || len < static_cast<size_t>(size) - 1) return 1;
  // The buffer is full: the line fits exactly when its line feed or the end of the file comes next.
  int c = std::fgetc(f);
  if (c == EOF || c == '\n') return 1;
  while ((c = std::fgetc(f)) != EOF && c != '\n') {}
  return -1;
}

std::string text_printf(const char* fmt, ...) {
  va_list ap, measure;
  va_start(ap, fmt);
  va_copy(measure, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
  va_end(ap);
  return out;
}
