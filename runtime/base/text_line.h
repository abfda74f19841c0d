// Bounded line reading for the runtime's small text files (settings, debug.ini, scripts, symbols), and
// printf's formatting into a string for messages.
#pragma once
#include <cstdio>
#include <string>

// Reads one line of at most size - 1 characters (its line feed not counted when it is the one that
// does not fit) into buf. 1: a line; 0: end of file; -1: the line was longer than that, and the rest of
// it up to its line feed was skipped, so that its tail is not read as a line of its own.
int text_read_line(std::FILE* f, char* buf, int size);

// The text printf would print.
std::string text_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
