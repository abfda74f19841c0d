// Executable path and directory of the running program.
#pragma once
#include <string>

// Full path of the running executable ("" when it cannot be read).
std::string platform_executable_path();
// The path cut after its last "/"; "./" when it has none.
std::string platform_directory_of(const std::string& path);
// Creates the directory and its missing parents; true when it exists afterwards.
bool platform_make_directories(const std::string& path);
