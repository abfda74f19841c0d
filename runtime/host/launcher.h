// Hand-off to the launcher window.
#pragma once
#include <string>

// Runs the launcher. 0: ended with play (path in *chosen when not empty) or without a choice; 1: the user
// closed it; other values: failure, nothing taken back.
int settings_run_launcher(const char* game_title, const char* remembered_path, std::string* chosen,
                          const char* settings_path, const char* remembered_file);
