// Small text and file helpers shared by the content files (private to loomkit/content).
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/shell/shell.h"

namespace content {

// Copies text into a fixed buffer, cut at size - 1 (null text gives an empty one).
inline void copy_text(char* out, size_t size, const char* text) {
  if (!size) return;
  size_t n = text ? std::strlen(text) : 0;
  if (n >= size) n = size - 1;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

// Appends printf-formatted text at the end of a NUL-terminated buffer, cut to the space left.
inline void appendf(char* buffer, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline void appendf(char* buffer, size_t capacity, const char* format, ...) {
  size_t used = strnlen(buffer, capacity);
  if (used + 1 >= capacity) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer + used, capacity - used, format, args);
  va_end(args);
}

inline bool empty(const char* text) { return !text || !*text; }
// The host's text when it gives one, else the built-in one.
inline const char* text_or(const char* host_text, const char* fallback) {
  return empty(host_text) ? fallback : host_text;
}

// Case-insensitive ASCII equality.
inline bool equal_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
    if (!x) return true;
  }
}

// The part after the last "/" or "\".
inline const char* file_name_part(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

}  // namespace content

namespace content {

using OpenResult = LauncherFileResult;

// Opens a regular file for reading without blocking on FIFOs or devices; its size in *size. The descriptor is
// closed unless the result is kOk (or kTooLarge, where *fd is -1 too).
OpenResult open_regular_file(const char* path, uint64_t cap, int* fd, uint64_t* size);
// The size of an open file without moving its position; 0 when it cannot be read.
uint64_t launcher_file_size(int fd);
// Reads exactly size bytes; false on a short read or an error.
bool read_exact(int fd, void* data, size_t size);
// Reads size bytes of an open file into a new buffer; false when memory is short or fewer bytes arrive.
bool read_fd_whole(int fd, uint64_t size, std::vector<uint8_t>* out);

}  // namespace content
