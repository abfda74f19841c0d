// Numbers written as text by users (command-line values, script arguments): the whole text or nothing.
#pragma once
#include <cstdint>

// The entire text is one integer in the base (10, 16, or 0 for C's prefixes: "0x" hex, a leading 0 octal, else
// decimal), with an optional sign and nothing before or after it, within lo..hi. False for anything else, an
// empty text and a number too large to hold included.
bool number_text_whole(const char* text, int base, int64_t lo, int64_t hi, int64_t* out);
