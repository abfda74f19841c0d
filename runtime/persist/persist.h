// Persistence, public contents: what the program uses of saved state (diagnostics reach the same operations
// through its hook table).
//   sram.h           the battery RAM: start-up image, ticks, flushes, the exit path
//   state_browser.h  the state browser, the hold-to-load bar and the notices drawn over the game
// Declared here: the rollback blob and its digests, save-state files and their shortcuts, rewind and the
// rollback probe. The rest of the folder is private to persistence.
#pragma once
#include <cstddef>
#include <cstdint>

#include "persist/sram.h"
#include "persist/state_browser.h"

union SDL_Event;

// ---- the rollback blob (state_sections.cpp, state_digest.cpp) ----
// Size a blob of the current machine needs now (the exec, fm, psg and evq lengths move from tick to tick).
size_t rb_state_size();
size_t rb_state_save(uint8_t* buffer, size_t capacity);
size_t rb_state_checkpoint(uint8_t* buffer, size_t capacity);
bool rb_state_load(const uint8_t* blob, size_t length);

constexpr size_t kRbDigestValues = 13;  // [0] combined, [1..12] parts by id + 1
uint64_t digest_machine(uint64_t* parts);  // parts[10] or null
void rb_state_digest(uint64_t result[kRbDigestValues]);
// Four 32-bit region hashes: "cpu/scheduler", "work RAM", "machine/audio/input", "game/mod state".
// false (out untouched) when limit is below 56 or a blob of the current machine would exceed it.
bool rb_replay_hashes(uint32_t out[4], size_t limit);
// Whether rb_replay_hashes may hash the work RAM and machine streams side by side on AVX-512 (the same values
// either way; tests turn it off to compare).
extern bool g_replay_hash_pairs;

// ---- save-state files and their shortcuts (state_file.cpp, state_keys.cpp) ----
// State directory (ends with a separator); relative state paths are placed in it.
void state_set_directory(const char* dir);
// 1 on success, 0 on failure (with its own messages). A failed save keeps the previous file. A state is written
// only where the game can be continued from it (glue_exec_point_continuable and the sound queue empty); anywhere
// else the save fails with the reason.
int state_file_write(const char* path);
// Transactional: on any failure the machine is put back as it was before the call. A state whose program cannot go
// on (state_identity.h) is refused before anything changes. A loaded state's program goes on at its own PC,
// whatever the game fiber was doing; the load is on trial until the first tick after it (state_load_settle).
int state_file_read(const char* path);
// Why a state taken now could not be continued from; null when a save is allowed now.
const char* state_not_continuable();
// How a save or load asked for through state_file_save or state_file_load ended (ok 1 done, 0 failed); path as
// asked for.
using StateDone = void (*)(void* user, const char* path, int ok);
// A load whose outcome done hears: refused at once (0, done told at once), or taken (1), done told after the first
// tick after it: 1 when the loaded state's program went on, 0 when it stopped there and was put back.
int state_file_load(const char* path, StateDone done, void* user);
// True from a load to the end of the first tick after it: the frame loop then calls state_load_settle.
extern bool g_state_load_on_trial;
// After that tick: true when the loaded state's program stopped in it. The machine, the game fiber and the rewind
// history are then as they were before the load (the first, when several came before the tick), the load is said
// as failed with its reason (state_file_error) and the tick is to be run again. False when it went on: the load
// holds.
bool state_load_settle();
// The run ends: a load still on trial holds as it is.
void state_loads_end();
// Why the last failed save or load failed, in a few words ("Permission denied", "made by another build").
const char* state_file_error();
// A save taken now when the game stands where a state can continue (1 saved, 0 failed), else kept (2): it is
// taken at the first tick end that can, given up after kStateSaveWaitTicks ticks or when a state is loaded first.
// done (when given) hears the outcome either way, at once or then.
constexpr int kStateSaveWaiting = 2;
constexpr int kStateSaveWaitTicks = 120;
int state_file_save(const char* path, StateDone done, void* user);
// After every tick: the saves that wait, taken or given up.
void state_pending_saves_tick();
// The run ends: the saves still waiting are given up (said, and their done told).
void state_pending_saves_end();

// Every event while the settings overlay is closed (now_ms: SDL ticks); true for a save-state shortcut.
bool state_key_event(const SDL_Event* event, uint64_t now_ms);
// Once per loop iteration after the events: pad requests, then the hold (start, cancel, fire).
// shift_held: a Shift key is down now. Returns 1 when a hold fired and its load succeeded.
int state_shortcuts_step(uint64_t now_ms, bool overlay_open, bool shift_held);
// Writes slot 1..9 and, when that succeeds, its thumbnail from the preview; a notice says how it went. As
// state_file_save: 1, 0, or kStateSaveWaiting (taken at the first tick end that can be continued from).
int state_slot_save(int slot);
// Loads slot 1..9 (1 taken, 0 refused); a notice says how it went, once the loaded state's first frame has run.
int state_slot_load(int slot);

// ---- rewind (rewind.cpp) ----
struct RewindConfig {
  bool enabled;
  int32_t depth;
  int32_t interval;
};
// The settings, overridden by TRELVANE_REWIND / _DEPTH / _INTERVAL, clamped.
RewindConfig rewind_config(int32_t enabled, int32_t depth, int32_t interval);
// Start-up: frees any earlier history, then creates the store and the ring when enabled (with its messages).
void rewind_setup(const RewindConfig& config);
// After every presented frame: the preview, and every interval frames a snapshot.
void rewind_capture(const uint32_t* pixels, int32_t width, int32_t stride, int32_t height);
void rewind_shutdown();

// ---- rollback probe (rb_probe.cpp) ----
// Reads the switches once; true when the probe is armed or a self-test tick is set.
bool rb_probe_config();
void rb_probe_before_tick();
void rb_probe_after_tick();
// End of the run: the cost lines, the snapshot sizes and the summary, when the probe was armed.
void rb_probe_summary();
