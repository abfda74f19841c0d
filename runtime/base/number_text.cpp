// Whole-text integers: a malformed or partly numeric text is refused, never read by its prefix.
#include "base/number_text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool number_text_whole(const char* text, int base, int64_t lo, int64_t hi, int64_t* out) {
  // strtoll would skip leading white space.
  if (!text || *text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, base);
  if (end == text || *end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
  *out = v;
  return true;
}
