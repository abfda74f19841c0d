// Atomic file replacement: write a temporary beside the target, sync it, rename it over the target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum AtomicWriteMode : int {
  kAtomicReplace = 0,     // temporary, then rename over the target
  kAtomicCreateOnly = 1,  // temporary, then rename only when the target does not exist
  kAtomicDirect = 2,      // the target itself, created new; a failed write leaves the partial file
  kAtomicReplaceUnsynced = 3,  // as kAtomicReplace, syncing neither the file nor its folder
  // As kAtomicReplace up to the rename, which is only checked (a folder at the target refuses it): the bytes are
  // written and synced into the temporary, which is then removed. The target is never touched.
  kAtomicTrial = 4,
};

struct AtomicWriteStream;

// Opens the file to be written (a new temporary beside the target in modes 0 and 1). capacity is the most
// bytes this write may put into it. nullptr on an empty or non-UTF-8 path or when the file cannot be created.
AtomicWriteStream* atomic_write_open(const char* path, uint64_t capacity, int mode);
// Appends bytes; false (and the stream marked failed) when they exceed the capacity or the write fails.
bool atomic_write_append(AtomicWriteStream* s, const void* data, size_t length);
// Flushes, syncs and closes the file and, in modes 0 and 1, renames it to the target; frees the stream.
// On false (errno set) the target is as it was and the temporary is gone.
bool atomic_write_commit(AtomicWriteStream* s);
// Closes the file, removes the temporary and frees the stream.
void atomic_write_abort(AtomicWriteStream* s);
// The temporary's own stream (null in direct mode), for a writer that goes back to patch what it wrote (a WAV
// header): what is written through it is not held to the capacity. Commit or abort as for appended bytes.
std::FILE* atomic_write_stream_file(AtomicWriteStream* s);
// Full path of the file being written (the temporary, or the target in direct mode).
const char* atomic_write_file_name(const AtomicWriteStream* s);

// Syncs the folder holding path, making renames into it durable.
void atomic_sync_parent_dir(const char* path);

// Creates a new temporary for target beside it, "<target>.tmp-<pid>-0x<address>-<attempt>" with the address of
// tag in lower-case hexadecimal and the attempt 0..15, exclusively (never through a link or over a file of its
// name), the folder swept first. Its descriptor, or -1 with errno set; *name receives its name.
int atomic_create_temporary(const std::string& target, const void* tag, std::string* name);
// What to write so that a symbolic link at path stays (the writers themselves replace a link at their path): the
// link's final target when it resolves, else path itself (a dangling link is replaced, never followed).
std::string atomic_replaced_file(const std::string& path);
// Removes from dir (its own folder, no sub-folders) the temporaries a killed run left: regular files named exactly
// as this program's writers name them (atomic_create_temporary's, and the launcher's "<file>.tmp-<pid>-l<n>"),
// last changed before this process started, whose writer is no longer running. No other name is ever removed.
// Each removal is reported; returns their number.
int atomic_remove_stale_temporaries(const char* dir);
// atomic_remove_stale_temporaries of dir, once per folder in this process; an empty dir names no folder.
// atomic_create_temporary calls it for the target's folder, so only a folder a writer uses is swept, at its first
// use.
void atomic_sweep_folder_once(const char* dir);

// Replaces the file at path with the bytes; on failure (errno set) the previous file is kept.
bool write_file_atomic(const char* path, const void* data, size_t length);
bool write_file_atomic_mode(const char* path, const void* data, size_t length, int mode);

// Writes a picture or dump whole: a regular file at path (or at the final target of a link there), or none, is
// replaced through a temporary, so a failed write keeps the old file; anything else there (a device, a pipe)
// cannot be replaced and is written directly. 0 written, 1 the file could not be made or opened, 2 the write,
// its sync or the replacement failed (errno set either way). mode kAtomicReplaceUnsynced leaves out the syncs.
int write_file_whole(const char* path, const void* data, size_t length, int mode = kAtomicReplace);

// Tests: asked at each step a write reaches, with its target; an errno answer fails the write there as the
// system's own failure would (a full disk, say), 0 lets it go on. Null removes it.
enum AtomicWriteStep : int {
  kAtomicStepWritten = 1,  // the bytes handed to the file
  kAtomicStepSynced = 2,   // synced and closed
  kAtomicStepRenamed = 3,  // put in place (checked only, in trial mode)
};
using AtomicWriteFault = int (*)(const char* target, int step);
void atomic_write_set_fault(AtomicWriteFault fault);
