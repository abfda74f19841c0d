// The launcher's one way of writing a file: the whole file is replaced in one step, so that a failed or killed
// write leaves the old file whole.
#pragma once
#include <cstddef>
#include <string>

enum LauncherWriteFlags : unsigned {
  kWriteFollowLink = 0u,   // a symbolic link at the path stays; the file it names is replaced (the default)
  kWriteReplaceLink = 1u,  // a symbolic link at the path is itself replaced by the new file
  kWriteCreateOnly = 2u,   // the path must not exist yet; nothing is ever replaced
};

// What a failed write ran into.
struct LauncherWriteError {
  int error = 0;               // errno of the failed step
  bool rename_failed = false;  // the new bytes were complete, only putting them in place failed
};

// Replaces the file at path with the bytes: a new temporary beside it (created exclusively, never through a link,
// with the mode of the file it replaces), written and synced, renamed over the file, then the folder synced. On
// false the old file is as it was and the temporary is gone; *why (when given) says what failed.
bool launcher_write_file_atomic(const char* path, const void* data, size_t length, unsigned flags = 0,
                                LauncherWriteError* why = nullptr);
inline bool launcher_write_file_atomic(const std::string& path, const std::string& text, unsigned flags = 0,
                                       LauncherWriteError* why = nullptr) {
  return launcher_write_file_atomic(path.c_str(), text.data(), text.size(), flags, why);
}

// Removes the temporaries a killed run left in the folder (not below it): regular files named exactly as the writer
// names them, "<file>.tmp-<pid>-l<n>", last changed before this process started, whose writer is no longer running.
// No other name is ever removed. Each removal is reported on standard error; returns their number.
int launcher_remove_stale_temporaries(const char* folder);
// launcher_remove_stale_temporaries of the folder, once per folder in this process; an empty name is no folder.
// Every writer calls it for the folder of the file it makes before it makes it, so each folder a writer uses is
// swept at its first use.
void launcher_sweep_folder_once(const char* folder);
// A new temporary for target, "<target>.tmp-<pid>-l<n>", as every writer makes one: its folder swept first, the
// file created exclusively (never through a link or over anything at its name) with the mode. Its descriptor, or
// -1 with errno; *name receives its name.
int launcher_create_temporary(const std::string& target, unsigned mode, std::string* name);
// True when the file name is exactly one of the writer's temporaries.
bool launcher_is_temporary_name(const char* name);

// Tests: called with the file being replaced and each step its write reaches (1 temporary created, 2 half the
// bytes written, 3 all written and synced, 4 renamed into place, 5 done); an answer of false before step 4 fails
// the write there (EIO), as a full disk would. Null removes the hook.
using LauncherWriteStepHook = bool (*)(const char* target, int step);
void launcher_write_set_step_hook(LauncherWriteStepHook hook);
