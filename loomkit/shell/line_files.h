// The launcher's line-based files (binding stores, settings files, config.ini): whole-file reading as lines, the
// atomic rewrite, the INI value writer, and the small text helpers the stores share. A file whose last read failed
// (not missing) is never rewritten until a read succeeds.
#pragma once
#include <string>
#include <vector>

// Reads a whole file as lines split at LF, trailing CR cut; text after the last LF is a line when not empty.
// A missing file gives no lines and true; an unreadable file or exhausted memory gives false (and
// `input_write_error` says so), so that no rewrite follows.
bool binding_file_read_lines(const char* path, std::vector<std::string>& lines);
// A file's lines for a writer that changes some of them and keeps every other byte: split at LF only (a line keeps
// its CRs); *unended says the last line has no LF. Failures as binding_file_read_lines.
bool binding_file_read_raw_lines(const char* path, std::vector<std::string>& lines, bool* unended);
// Writes such lines back, each followed by LF except an unended last one (binding_file_write_text).
bool binding_file_write_raw_lines(const char* path, const std::vector<std::string>& lines, bool unended);
// Writes the lines, each followed by LF, beside the target under ".tmp", syncs it and moves it into place.
// False (and `input_write_error` set) when any step failed; the target is then unchanged.
bool binding_file_write_lines(const char* path, const std::vector<std::string>& lines);
// Same for a ready text.
bool binding_file_write_text(const char* path, const std::string& text);
// The last failure ("Could not save <path>: <reason>" or "Could not read ..."), empty after a good write.
const char* input_write_error();
void input_clear_write_error();

// Sets `key = value` in [section] (both matched without regard to case), keeping every other line; true when
// the file was written.
bool ini_set_value(const char* path, const char* section, const char* key, const char* value);
// The whole file; false when it cannot be opened or read.
bool file_read_all(const char* path, std::string& out);
// Records a failed change of the file ("Could not save <path>: <reason>"); always false.
bool binding_file_fail(const char* path, int error);
// Lines of a file that exists and can be read (false when missing or unreadable).
bool binding_file_read_existing(const char* path, std::vector<std::string>& lines);
// Cuts white space (blanks, tabs, CR, LF, FF, VT) at both ends.
std::string store_trim(const std::string& text);
std::string store_lower(std::string text);
// A value of one or two key names, "first" or "first, second": a comma at the start is the comma key (as SDL names
// it), so that "," and ",, Z" keep it; the second name is empty when there is none.
void store_split_keys(const std::string& value, std::string* first, std::string* second);
// The name of a section line "[name]": the text after '[' up to the first ']' (or the end).
std::string store_section_name(const std::string& line);
