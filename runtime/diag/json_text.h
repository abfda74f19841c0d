// Key lookups in a single-line JSON request, done as bounded text searches, and JSON string escaping.
#pragma once
#include <cstddef>
#include <cstdint>

// The text after "key" (first occurrence anywhere in the line) and any run of spaces and colons; none when absent.
const char* json_text_value(const char* line, const char* key);
// The string value of key, at most cap-1 characters copied up to the next quote or the end of the line;
// none when the key is absent or its value is not a string. No escapes are interpreted.
char* json_text_string(const char* line, const char* key, char* out, size_t cap);
// The leading decimal integer of key's value (saturated to the int range), or def when absent or not a number.
int json_text_int(const char* line, const char* key, int def);
// Base-16 value of text after an optional "0x"/"0X", up to the first non-hex character (low 32 bits kept).
uint32_t json_text_hex(const char* text);
// The same in 64 bits, saturating at UINT64_MAX, for bounds checks that must not wrap.
uint64_t json_text_hex64(const char* text);
// The whole text as base 16 after an optional "0x"/"0X": one or more hex digits and nothing else (saturating
// like json_text_hex64); false for anything else (an empty text, a stray character).
bool json_text_hex_whole(const char* text, uint64_t* out);
// Appends src escaped for a JSON string (backslash and quote escaped, bytes below 0x20 dropped), the escaped
// text cut at limit bytes; out always ends with a NUL. Returns the length written.
size_t json_text_escape(const char* src, char* out, size_t cap, size_t limit);
