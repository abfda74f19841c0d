// Executable path and directory of the running program.
#pragma once
#include <string>

// Full path of the running executable ("" when it cannot be read).
std::string platform_executable_path();
// The path cut after its last "/"; "./" when it has none.
std::string platform_directory_of(const std::string& path);
// Creates the directory and its missing parents; true when it exists afterwards.
bool platform_make_directories(const std::string& path);
// True when files can be made in the directory.
bool platform_directory_writable(const std::string& dir);
// Why a file could not be written: its folder's refusal (missing, not a folder, not writable), the file's own,
// or a full disk, in the system's words; "the write did not complete" when none of these shows.
std::string platform_write_problem(const std::string& file_path);
// The user's data folder for a program, ending with "/": "<xdg_data_home>/<name>/", else
// "<home>/.local/share/<name>/"; only absolute paths count, "" when neither is one.
std::string platform_user_data_dir(const char* xdg_data_home, const char* home, const std::string& name);
