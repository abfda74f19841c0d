// Calls from diagnostics up to state persistence (save-state files, the rollback blob, the battery RAM's
// flags), filled by the program at start-up (app_install_machine_hooks).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kDiagStateSaveWaiting = 2;

struct DiagHooks {
  int (*state_file_write)(const char* path);
  // A save taken now or at the first tick end the game can be continued from; done hears the outcome. 1 saved,
  // 0 failed, kDiagStateSaveWaiting kept for that tick end.
  int (*state_file_save)(const char* path, void (*done)(void* user, const char* path, int ok), void* user);
  int (*state_file_read)(const char* path);
  // A load whose outcome done hears once the loaded state's first frame has run (at once when refused).
  int (*state_file_load)(const char* path, void (*done)(void* user, const char* path, int ok), void* user);
  // Why the last failed save or load failed, in a few words.
  const char* (*state_file_error)();
  size_t (*rb_state_size)();
  size_t (*rb_state_save)(uint8_t* buffer, size_t capacity);
  bool (*rb_state_load)(const uint8_t* blob, size_t length);
  bool (*rb_replay_hashes)(uint32_t out[4], size_t limit);
  // Whether the battery RAM was filled from its file at start; marking it written out.
  bool (*sram_loaded_at_start)();
  void (*sram_mark_clean)();
};
extern DiagHooks g_diag_hooks;
