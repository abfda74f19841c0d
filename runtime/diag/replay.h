// Feedback replay: every run records a report of its input, state checks and events; "--replay-diagnostic"
// plays one back in a fresh run and names the first tick whose machine differs.
#pragma once
#include <string>
#include <cstddef>
#include <cstdint>

#include "host/host.h"

struct ModHostOps;
struct InputRecord;

struct ReplayState {
  bool recording_enabled;    // report recording (cleared when the mods or startup SRAM cannot be kept)
  bool diagnosis_running;    // a report is being played: battery RAM never goes to disk
  bool diagnosis_completed;  // the end line was reached and matched
  bool diverged;             // the played report failed (divergence, damaged body, no end)
};
extern ReplayState g_replay;

// Hands the report given with --replay-diagnostic to the player.
void replay_set_report(const char* path);
// Without a path records the effective mods; with one applies the mods recorded in that report. 1 on success;
// on failure *why (when given) says what is wrong and names the file.
int replay_mods_capture(const ModHostOps* ops, const char* report_path, std::string* why = nullptr);
// Starts the recorder, or opens the report under diagnosis; 0 only for an unusable report (message printed).
int replay_begin(const char* base_dir, const char* report_path, uint32_t rom_crc32, uint32_t rom_size,
                 const uint8_t* sram, uint32_t sram_size);
// Battery RAM of the report under diagnosis (its length must be size); 1 on success, the SRAM flag in *flag;
// 0 for a bad attachment; -1 when the report itself is unusable (left for replay_begin to refuse).
int replay_startup_sram(uint8_t* sram, uint32_t size, int* flag);
// Before every tick: records the input, or replaces it by the recorded one; 0 ends the run (diagnosis over).
int replay_frame_input(InputRecord* record);
// After every tick: records or compares the four region hashes.
void replay_check_hashes();
// Events between ticks.
int replay_attach_state(const uint8_t* bytes, uint64_t length);
void replay_note_loaded_state(const char* path);
void replay_note_sram_flush();
// The game fiber was started again at pc between ticks (the script's RESTART_GAME): a replay does the same there.
void replay_note_restart(uint32_t pc);
// The script changed the machine between ticks (g_input_script_written): a replay makes the same change there.
void replay_note_script_write(ScriptWrite what, uint32_t address, uint32_t value);
// A command changed the machine between ticks: the machine as it now stands is saved and loaded back, and the
// load goes into the report like any other, so a replay makes the same change.
void replay_note_machine_change();
// Checkpoint number for an RbState just saved (0 when not recording), and the note of a restore.
uint64_t replay_note_checkpoint();
void replay_note_restore(uint64_t checkpoint);
// Finishes the report and joins its writer; releases the player's files and checkpoints.
void replay_end();
