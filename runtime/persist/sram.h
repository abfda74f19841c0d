// Battery RAM kept across runs: the ".srm" file beside the user's files, written in the background after
// the cartridge's save RAM has settled, and synchronously at the end of the run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/base.h"
#include "persist/sram_flusher.h"

// Ticks the battery RAM must stay unchanged after a change before it is written.
inline constexpr uint32_t kSramSettleTicks = 30;
inline constexpr uint64_t kSramHashBasis = kFnv64Basis;

// Battery-RAM persistence state (emulation thread only).
struct SramState {
  bool active;           // the cartridge has battery RAM; set by sram_load
  bool benchmark;        // benchmark run: the battery RAM is never hashed or written
  char path[1024];       // the ".srm" file
  uint64_t last_hash;    // FNV-1a 64 of the battery RAM as last seen
  uint32_t change_tick;  // guest tick of the last hash change
  bool dirty;            // the battery RAM may hold contents not yet on disk
  bool outstanding;      // a background write was submitted and not yet collected
  SramFlusher* flusher;  // null after a failed background write until a synchronous write succeeds
  bool backup_pending;   // the file found at start-up had the wrong size: copy it aside before replacing it
  bool loaded_at_start;  // filled from its file at start (or, under diagnosis, as the report says)
  bool write_failing;    // the last write failed: said once, and again when a write succeeds
  bool unsaved_reported;  // the end of the run said the battery RAM could not be saved
};
extern SramState g_sram;

// FNV-1a 64 over the bytes; the offset basis for none.
uint64_t sram_hash(const uint8_t* bytes, size_t length);
// The battery file's name for a ROM path: last component, extension replaced by ".srm". A name longer than 255
// characters is never cut (it would be another game's file): false, said on one line, out "".
bool sram_file_name(const char* rom_path, char* out, size_t out_size);

// Start-up, once the battery window is known: reads "<state_dir><rom name>.srm" into the bus block's battery
// RAM, keeps the start-up copy for the recorder and creates the background writer. Nothing without battery
// RAM. state_dir ends with "/" (or is empty for the current directory).
void sram_load(const char* rom_path, const char* state_dir);
// Start-up copy of the battery RAM (null and 0 when there is none) and its release after the recorder took it.
const uint8_t* sram_startup_image(uint32_t* size);
void sram_startup_release();

// Per guest tick after the tick's work, with the loop's new frame count: hashes the battery RAM and hands a
// change to the writer once it has stayed unchanged for kSramSettleTicks.
void sram_tick(uint32_t tick);
// Collects an outstanding background write; on failure drops the writer and leaves a retry pending.
void sram_flush_check();
// Synchronous atomic write of the battery RAM, then a fresh writer holding it as committed.
void sram_flush();
// The writer's completion callback.
void sram_flush_done(const char* path, const uint8_t* image, size_t length, void* user);

// Normal end of the run: collect, write when dirty, free the writer.
void sram_shutdown();
// The input script's exit: hash once more, write when changed or dirty, collect, free the writer.
void sram_script_exit();
// Registered fatal-exit flush: the same as a script exit.
void sram_exit_flush();

// Told when battery saves start failing (the text to show the player) and when they work again (null); and with
// kSramOffStatus when they are turned off for the run (the battery file refused at start, or an earlier file that
// no copy could keep), except where the file is never used (a report played back, a benchmark).
using SramStatusFn = void (*)(const char* problem);
void sram_set_status_function(SramStatusFn status);
inline constexpr const char* kSramFailingStatus = "Battery save failed: previous save retained";
inline constexpr const char* kSramFailingNothingSavedStatus = "Battery save failed: nothing saved yet";
inline constexpr const char* kSramOffStatus = "Battery saves off";
// The last problem in a line for the player: the file's name, the reason, and whether an earlier save is kept; or
// why battery saves are off.
const char* sram_write_problem();

// Tests: the file writer of both the background and the synchronous writes (null: the atomic writer).
void sram_set_write_function(SramWriteFn write);
