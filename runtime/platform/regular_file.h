// Opening user-named files only when they are regular files: a FIFO, a device or a directory is refused
// without blocking on it.
#pragma once
#include <cstdio>
#include <string>

// The reason given for a FIFO, device or directory.
extern const char kNotRegularFile[];  // "not a regular file"

// Opens path with a stdio mode ("r"/"rb" to read, "w"/"wb" to create or truncate) when it is a regular file
// (after following links). Null on failure with errno kept (ENOENT for a missing file) and, when why is
// given, the reason: the system's error text, or kNotRegularFile.
std::FILE* open_regular_file(const char* path, const char* mode, std::string* why = nullptr);
