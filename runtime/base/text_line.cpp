// Bounded line reading: a line that does not fit is skipped whole.
#include "base/text_line.h"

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
