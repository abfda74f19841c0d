// Executable path and directory of the running program; paths kept whole or refused.
#pragma once
#include <cstddef>
#include <string>

// The longest path the runtime keeps (its path buffers hold 512 bytes with the terminator).
inline constexpr size_t kPathMaxChars = 511;

// A path is never cut to another name. True when path has at most max_chars characters; otherwise false and one
// line on standard error: "<tag> refused a path of N characters (at most M): <its first 64 characters>...".
bool path_fits(const char* tag, const std::string& path, size_t max_chars = kPathMaxChars);
// Copies path whole into out (capacity bytes, terminator included) when it fits there (as path_fits says);
// otherwise out becomes "" and the answer is false.
bool path_copy_whole(const char* tag, const std::string& path, char* out, size_t capacity);
// A path from the root ("/" or "\") or with a drive letter ("C:") as given, any other joined to base (which ends
// with its separator). Nothing is cut: the caller decides with path_fits whether it can be used.
std::string path_resolve(const std::string& base, const char* path);

// Full path of the running executable ("" when it cannot be read whole).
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
