// Files named by command-server clients: every such path lives inside one folder under the user directory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "diag/diag.h"

// The folder clients write into and read from (set by cmd_files_set_directory).
const std::string& cmd_files_directory();
// Full path of a client path inside the folder, creating the folder and any sub-folders. Refused (false) for
// an empty or absolute path, a ".." component, control characters and any symbolic link on the way.
bool cmd_files_resolve(const char* client_path, std::string* full);
// Writes bytes to a resolved path through the atomic writer.
bool cmd_files_write(const std::string& full, const void* data, size_t length);
