// Opening user-named files only when they are regular files: a FIFO, a device or a directory is refused
// without blocking on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The reason given for a FIFO, device or directory, and for a link where a write does not follow it.
extern const char kNotRegularFile[];  // "not a regular file"
// The reasons given for links that lead to no end: back to one of their own, or on past the 40 the system follows;
// and for such links among the folders on a path.
extern const char kLinkLoop[];           // "a loop of links"
extern const char kLinkChainTooLong[];   // "a chain of more than 40 links"
extern const char kLinkLoopInFolders[];  // "a loop of links among its folders"

// Follows the links at path to the end of their chain: path becomes the name the chain ends at (which need not
// exist). Null when the chain ends; otherwise why not: kLinkLoop, kLinkChainTooLong, kLinkLoopInFolders, or the
// system's error text for a link that cannot be read.
const char* follow_links(std::string& path);
// The reason for the error err met at path: the system's text, but for ELOOP where the links loop or run on past
// 40 (kLinkLoop, kLinkChainTooLong or kLinkLoopInFolders).
const char* file_error_text(int err, const std::string& path);

// Opens path with a stdio mode ("r"/"rb" to read, "w"/"wb" to create or truncate, "a"/"ab" to create or append)
// when it is a regular file.
// A read follows a link at path; a write never does: a link there, dangling or not, is refused as not a regular
// file and neither it nor the file it names is touched. Null on failure with errno kept (ENOENT for a missing
// file) and, when why is given, the reason: the system's error text, kNotRegularFile, or for links that lead to no
// file (ELOOP) as file_error_text gives it.
std::FILE* open_regular_file(const char* path, const char* mode, std::string* why = nullptr);

// Reads the regular file at path whole into buffer, which grows to hold it and never shrinks: open, size, one
// read, close. Returns the file's length; of a file longer than limit only the first limit + 1 bytes are read
// and limit + 1 is returned; -1 on failure, with errno and *why as open_regular_file gives them.
long long read_regular_file(const char* path, std::vector<uint8_t>& buffer, size_t limit, std::string* why = nullptr);
