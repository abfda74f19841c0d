// Hand-off to the launcher window and the built-in mods table given to the replay recorder.
#pragma once
#include <string>

// Table of callbacks through which the built-in mods are listed, changed and committed.
struct ModHostOps {
  void* user;
  const char* settings_path;
  int (*count)(void* user);
};

// Runs the launcher. 0: ended with play (path in *chosen when not empty) or without a choice; 1: the user
// closed it; other values: failure, nothing taken back.
int settings_run_launcher(const char* game_title, const char* remembered_path, std::string* chosen,
                          const char* settings_path, const char* remembered_file);
// The built-in mods table for the settings file.
const ModHostOps* mods_host_ops_init(const char* settings_path);
