// Request key search: no tree is built, so any line (however malformed) costs one bounded scan per key.
#include "diag/json_text.h"

#include <climits>
#include <cstring>

// Finds values in one line of JSON by text search and escapes text for a JSON string.
// json_text_string and json_text_int both start at the position json_text_value finds, so keys
// match the same way for the two. json_text_hex64 does the base-16 conversion; json_text_hex
// narrows its result, and json_text_hex_whole first checks that nothing but digits is there. No
// state is kept between calls.
const char* json_text_value(const char* line, const char* key) {
  if (!line || !key) return nullptr;
  const size_t klen = std::strlen(key);
  for (const char* p = std::strchr(line, '"'); p; p = std::strchr(p + 1, '"')) {
    // strncmp stops at the line's NUL, so p[1 + klen] is read after klen characters have matched
    // and lies at most on the terminator.
    if (std::strncmp(p + 1, key, klen) == 0 && p[1 + klen] == '"') {
      const char* v = p + 2 + klen;
      while (*v == ' ' || *v == ':') ++v;
      return v;
    }
  }
  return nullptr;
}

char* json_text_string(const char* line, const char* key, char* out, size_t cap) {
  const char* v = json_text_value(line, key);
  if (!v || *v != '"' || !out || cap == 0) return nullptr;
  ++v;
  size_t n = 0;
  while (v[n] != '\0' && v[n] != '"' && n + 1 < cap) {
    out[n] = v[n];
    ++n;
  }
  out[n] = '\0';
  return out;
}

int json_text_int(const char* line, const char* key, int def) {
  const char* v = json_text_value(line, key);
  if (!v) return def;
  bool negative = false;
  if (*v == '-') {
    negative = true;
    ++v;
  }
  if (*v < '0' || *v > '9') return negative ? 0 : def;  // a bare sign converts to 0
  long long value = 0;
  for (; *v >= '0' && *v <= '9'; ++v) {
    // Past INT_MAX + 1 further digits are skipped, so value cannot overflow but still clamps:
    // eleven nines stop at 9999999999 and return INT_MAX.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*v - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

uint32_t json_text_hex(const char* text) { return static_cast<uint32_t>(json_text_hex64(text)); }

uint64_t json_text_hex64(const char* text) {
  if (!text) return 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  uint64_t value = 0;
  bool saturated = false;
  for (;; ++text) {
    const char c = *text;
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    // The shift below would push out a non-zero top digit. Leading zeros do not count towards
    // this.
    if (value >> 60) saturated = true;
    value = (value << 4) | static_cast<uint64_t>(d);
  }
  return saturated ? UINT64_MAX : value;
}

bool json_text_hex_whole(const char* text, uint64_t* out) {
  if (!text) return false;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  const char* p = text;
  while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')) ++p;
  if (p == text || *p != '\0') return false;
  *out = json_text_hex64(text);
  return true;
}

size_t json_text_escape(const char* src, char* out, size_t cap, size_t limit) {
  if (!out || cap == 0) return 0;
  if (limit > cap - 1) limit = cap - 1;
  size_t n = 0;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(src ? src : ""); *s; ++s) {
    if (*s < 0x20) continue;
    if (*s == '\\' || *s == '"') {
      // An escape pair goes in whole or not at all: with limit 3, ab" gives ab.
      if (n + 2 > limit) break;
      out[n++] = '\\';
    } else if (n + 1 > limit) {
      break;
    }
    out[n++] = static_cast<char>(*s);
  }
  out[n] = '\0';
  return n;
}
