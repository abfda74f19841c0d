// Replay disk writer: the feedback report's lines and attachments go through a fixed byte ring to a thread of
// its own, so recording never waits for the disk. Sticky error texts; every call after an error fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct ReplayWriter;

constexpr uint64_t kReplayWriterCapacity = 16u << 20;  // mode 1 default
constexpr size_t kReplayMessageHeader = 136;

// A writer in mode 1 (rotation at begin, ".sav" attachments); none when the ring or thread cannot be made.
ReplayWriter* replay_writer_create();
// The same with an explicit ring size (137 to 33,554,432 bytes).
ReplayWriter* replay_writer_create_capacity(uint64_t capacity);
// Rotates older reports, opens the report and its ".sav", writes the header text, the ".config.ini" and
// ".mods.txt" sidecars and a copy of the mods TOML source (none when the source path is empty).
bool replay_writer_begin(ReplayWriter* w, const char* report_path, const char* header, const char* config,
                         const char* mods_toml_source, const char* mods_text);
// One text line (ending with its LF).
bool replay_writer_line(ReplayWriter* w, const char* text);
// "H %u %08x %08x %08x %08x" and LF.
bool replay_writer_hashes(ReplayWriter* w, uint32_t execution, const uint32_t* hashes);
// Bytes appended to ".sav" and their "S offset length fnv" line.
bool replay_writer_attach(ReplayWriter* w, const void* bytes, uint64_t length);
// Bytes queued in the ring that the thread has not taken yet (0 when it has caught up).
uint64_t replay_writer_queued(ReplayWriter* w);
// Closes the report files (a new begin may follow).
bool replay_writer_finish(ReplayWriter* w);
// The handle's error text, else the core's, else none.
const char* replay_writer_error(ReplayWriter* w);
// Drains the ring, stops the thread, frees everything; the error text if any.
const char* replay_writer_close(ReplayWriter* w);

// FNV-1a 32 (basis 0x811C9DC5).
uint32_t replay_fnv1a32(const void* bytes, size_t length, uint32_t h = 0x811C9DC5u);
// Moves generations 0 and 1 of a report to 1 and 2 (generation 2 is removed); false, with nothing moved
// further, when a generation's report is not a report or a file operation fails.
bool replay_rotate(const char* report_path);
// The first of the files the writer reads or writes at the report's name (its older generations, the report and
// its sidecars) that is there but is not a regular file (a link, even one naming a regular file, is not one), ""
// when none is.
std::string replay_report_special_file(const char* report_path);
