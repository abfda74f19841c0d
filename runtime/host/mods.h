// Built-in mods: a few runtime settings offered through the launcher's mod-host table, so that they can be listed,
// switched and committed like mod options, and recorded and restored by the feedback replay.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"
#include "loomkit/shell/mod_host.h"

// The table and its records are the launcher library's (loomkit/shell/mod_host.h): a mod is a package with one
// feature (its option); the option's choices are choice settings (kind 1, step 1).
// Provider state: one instance. The dormant entries (high refresh, custom widescreen) are listed only while
// their counts are non-zero; this build keeps both at 0.
struct ModsProvider {
  ModHostOps ops;
  std::string commit_path;  // settings.ini
  char error[128];
  int32_t high_refresh_count;
  int32_t widescreen_count;
};
extern ModsProvider g_mods;

int mods_builtin_count(void* user);
int mods_builtin_info(void* user, int index, ModPackageInfo* out);
int mods_builtin_option_info(void* user, int index, ModFeatureInfo* out);
int mods_builtin_choice_info(void* user, const char* mod_id, const char* option_id, int choice, ModSetting* out);
// The choice is named by the id at the front of its record.
int mods_builtin_choice_value(void* user, const char* mod_id, const char* option_id, const ModSetting* choice,
                              int value, ModSettingValue* out);
int mods_builtin_set_option(void* user, const char* mod_id, const char* option_id, int on);
int mods_builtin_set_choice(void* user, const char* mod_id, const char* option_id, const char* choice_id,
                            const char* value);
// Re-reads settings.ini, keeps the five mod values of memory over it and writes the lines of those the file reads
// otherwise; 1 written.
int mods_builtin_commit(void* user, const char* image_path);
const char* mods_builtin_last_error(void* user);
