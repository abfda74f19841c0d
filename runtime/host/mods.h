// Built-in mods: a few runtime settings offered through the launcher's mod-host table, so that they can be listed,
// switched and committed like mod options, and recorded and restored by the feedback replay.
#pragma once
#include <cstddef>
#include <cstdint>

// One mod (filled by the info slot; zeroed first).
struct ModInfo {
  char id[96];
  char version[32];
  char title[128];
  char author[96];
  uint8_t launcher_a[2564];
  char description[512];
  char licence[64];
  uint8_t launcher_b[640];
  int32_t enabled;
  int32_t flag;  // 1 on the dormant entries
  uint8_t launcher_c[8];
};
static_assert(sizeof(ModInfo) == 4148);

// One option of a mod (each built-in mod has exactly one).
struct ModOptionInfo {
  char option_id[96];
  char mod_id[96];
  char mod_version[32];
  char mod_title[128];
  char title[128];
  char author[96];
  uint8_t launcher_a[2564];
  char description[512];
  uint8_t launcher_b[384];
  char category[96];
  char status[256];
  int32_t enabled;
  int32_t choice_count;
  uint8_t launcher_c[24];
};
static_assert(sizeof(ModOptionInfo) == 4420);

// A choice setting of an option: a list of named values.
struct ModChoiceInfo {
  char choice_id[96];
  char title[128];
  char description[512];
  uint8_t launcher_a[96];
  char current[128];
  char default_value[128];
  int32_t kind;  // 1 list of named values
  uint8_t launcher_b[20];
  int32_t flag;
  uint8_t launcher_c[4];
  int32_t value_count;
  uint8_t launcher_d[20];
};
static_assert(sizeof(ModChoiceInfo) == 1144);

struct ModChoiceValue {
  char name[128];
  char label[128];
};
static_assert(sizeof(ModChoiceValue) == 256);

// The mod host's 41 callback slots; slots this provider leaves empty are null.
struct ModHostOps {
  void* user;                                                     // 0
  int (*count)(void* user);                                       // 1
  int (*info)(void* user, int index, ModInfo* out);               // 2
  void* launcher_3_11[9];                                         // 3..11
  int (*commit)(void* user);                                      // 12
  const char* (*last_error)(void* user);                          // 13
  int (*option_count)(void* user);                                // 14
  int (*option_info)(void* user, int index, ModOptionInfo* out);  // 15
  int (*choice_info)(void* user, const char* mod_id, const char* option_id, int choice, ModChoiceInfo* out);  // 16
  int (*choice_value)(void* user, const char* mod_id, const char* option_id, const char* choice_id, int value,
                      ModChoiceValue* out);                                                // 17
  int (*set_option)(void* user, const char* mod_id, const char* option_id, int on);        // 18
  int (*set_choice)(void* user, const char* mod_id, const char* option_id, const char* choice_id,
                    const char* value);                                                    // 19
  void* launcher_20_21[2];                                                                 // 20, 21
  const char* package_extension;                                                           // 22
  const char* package_label;                                                               // 23
  void* launcher_24;                                                                       // 24
  // Per-option file items (25..27): count, entry (name and value, 128 bytes each), apply.
  int (*item_count)(void* user, const char* mod_id, const char* option_id);
  int (*item_info)(void* user, const char* mod_id, const char* option_id, int index, char* name, char* value);
  int (*item_apply)(void* user, const char* mod_id, const char* option_id, const char* name, const char* value);
  void* launcher_28_40[13];  // 28..40
};
static_assert(sizeof(ModHostOps) == 41 * sizeof(void*));
static_assert(offsetof(ModHostOps, commit) == 12 * sizeof(void*));
static_assert(offsetof(ModHostOps, set_choice) == 19 * sizeof(void*));
static_assert(offsetof(ModHostOps, package_extension) == 22 * sizeof(void*));
static_assert(offsetof(ModHostOps, item_count) == 25 * sizeof(void*));

// Provider state: one instance. The dormant entries (high refresh, custom widescreen) are listed only while
// their counts are non-zero; this build keeps both at 0.
struct ModsProvider {
  ModHostOps ops;
  char commit_path[600];  // settings.ini
  char error[128];
  int32_t high_refresh_count;
  int32_t widescreen_count;
};
extern ModsProvider g_mods;

// Resets the provider (dormant counts 0, commit path, error text) and returns its table.
const ModHostOps* mods_host_ops_init(const char* settings_path);

int mods_builtin_count(void* user);
int mods_builtin_info(void* user, int index, ModInfo* out);
int mods_builtin_option_info(void* user, int index, ModOptionInfo* out);
int mods_builtin_choice_info(void* user, const char* mod_id, const char* option_id, int choice, ModChoiceInfo* out);
int mods_builtin_choice_value(void* user, const char* mod_id, const char* option_id, const char* choice_id, int value,
                              ModChoiceValue* out);
int mods_builtin_set_option(void* user, const char* mod_id, const char* option_id, int on);
int mods_builtin_set_choice(void* user, const char* mod_id, const char* option_id, const char* choice_id,
                            const char* value);
// Re-reads settings.ini, keeps the five mod values of memory over it and writes it back; 1 written.
int mods_builtin_commit(void* user);
const char* mods_builtin_last_error(void* user);
