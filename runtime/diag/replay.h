// Feedback replay: the recorder and the player of a report under diagnosis.
#pragma once
#include <cstdint>

struct ModHostOps;

struct ReplayState {
  bool recording_enabled;    // report recording (cleared when the mods cannot be captured)
  bool diagnosis_running;
  bool diagnosis_completed;
  bool diverged;
};
extern ReplayState g_replay;

// Hands the report given with --replay-diagnostic to the player.
void replay_set_report(const char* path);
// Without a path records the effective mods; with one applies the mods recorded in that report. 1 on success.
int replay_mods_capture(const ModHostOps* ops, const char* report_path);
// Starts the recorder or opens the report under diagnosis; 1 on success, 0 on failure (messages printed).
int replay_begin(const char* base_dir, const char* report_path, uint32_t rom_crc32, uint32_t rom_size,
                 const uint8_t* sram, uint32_t sram_size);
// Finishes the report and joins its writer.
void replay_end();
