// Per-build evidence recorder: sets of 68000 addresses (four that had no translated routine, one of translated
// routines whose return did not match the console's stack), each kept in a TOML file of its own in the user
// directory, accumulated across the launches of one build.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/core.h"

// Kinds (EvidenceKindId) and their count come from the core, which records them.

struct EvidenceSnapshot;

struct EvidenceState {
  bool enabled;                 // evidence_init ran: recording and writes are on
  bool fresh_start;             // "--fresh-evidence": the files start empty
  uint32_t write_pending;       // bit k: kind k is marked for writing
  uint64_t tick_count;          // guest ticks of this process (the session's frames)
  uint64_t full_write_ticks;    // tick_count at the last write of all the files
  int64_t last_write_seconds;   // wall clock of the last periodic or final write
  EvidenceSnapshot* in_flight;  // the background write not yet harvested, or null
  int32_t dispatch_miss_count;  // entries of dispatch_misses
};
extern EvidenceState g_evidence;

// "game %s git %s; engine git %s; compiled %s %s; %s": version, the source revisions at configure time, the
// compile stamp and the build type.
const char* build_info_text();
// FNV-1a 32 of the executable file (of the build-info text when it cannot be read); never 0. Cached.
uint32_t build_fingerprint();
// Starts computing the fingerprint in the background (start-up calls it first).
void build_fingerprint_prefetch();

// Directory prefix of the files ("" or ending in "/"); unset, GENESIS_USER_DIR + "/" else the executable's
// folder. Takes effect at the next evidence_init.
void evidence_set_directory(const char* prefix);
// Starts the recorder for this ROM once per process: loads or starts the files and writes them.
void evidence_init(const uint8_t* rom, size_t length);
// 1 when the 24-bit address was new for the kind and was added (comment "session %u frame %llu" plus a blank
// and the note when the note is not empty); 0 for a kind outside 0-4, a known address or a failed insertion.
int evidence_record(int kind, uint32_t address, const char* note);
// Entry number of the address in the kind's set, or -1.
int evidence_set_find(int kind, uint32_t address);
// Entries of the kind's set (0 for a kind outside 0-4).
int evidence_entry_count(int kind);
// Address and comment (null when none) of entry i of a kind; false when out of range.
bool evidence_entry(int kind, int i, uint32_t* address, const char** comment);
// Whether the kind's set changed since the snapshot last written or in flight (it then wants writing).
bool evidence_kind_changed(int kind);
// Snapshots the kinds marked for writing and writes their files in the background; nothing while a write is
// in flight or nothing is marked. Without a worker the files are written at once.
void evidence_write_async();
// Harvests the background write in flight (waiting for it when wait is non-zero; otherwise only when done).
// A failed file keeps its kind dirty for a later retry.
void evidence_write_complete(int wait);
// One guest tick: counts it, harvests and starts pending writes, every 600th tick (a minute apart at least)
// writes all the files.
void evidence_tick();
// The final synchronous write at the end of a run; a run after a successful one finds nothing to do.
void evidence_final_write();
// The core's write of one kind: finish a write still running, mark the kind when its set changed, start a
// background write. Only while recording is enabled.
void evidence_write_kind(int kind);
// The core's start of the recorder: the directory prefix (null: leave it) and evidence_init.
void evidence_start(const char* directory, const uint8_t* rom, size_t length);
// Stops the recorder without writing and drops its sets; the next evidence_init starts as a new launch.
void evidence_forget();
