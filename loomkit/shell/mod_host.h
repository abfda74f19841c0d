// The host's mod manager as the launcher calls it (41 machine words) and the records that pass through it. A host
// fills the table (this runtime: runtime/host/mods.cpp); the launcher's mods side and the feedback replay call it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "loomkit/shell/shell.h"

// Progress of a mod preparation (fraction 0..1, or -1 unknown); 0 asks the host to stop.
using ModProgressFn = int (*)(void* context, float fraction, const char* text);

// ---------------------------------------------------------------------------------------------------------------
// Mod host table and records

struct CreditLink {
  char name[64];
  char url[256];
};
// A flat record with its text stored inline and no pointers, so a plain copy duplicates all of it.
// The fields add up to 4148 bytes without padding, which the assertion below pins; a new or
// resized field changes the layout for both host and launcher.
struct ModPackageInfo {
  char id[96];
  char version[32];
  char title[128];
  char author[96];
  // Room for eight links; link_count goes with this array, so an index must stay below both
  // link_count and 8.
  CreditLink links[8];
  int32_t link_count;
  char description[512];
  char licence[64];
  char source_link_text[128];
  char source_url[256];
  char problem_text[256];
  int32_t enabled;
  int32_t setting_count;
  int32_t removable;
  int32_t problem;
};
// The fixed int32_t base gives these values the same size as the plain int32_t maturity field of
// ModFeatureInfo.
enum ModFeatureMaturity : int32_t { kMaturityNone = 0, kMaturityExperimental = 1, kMaturityDeveloper = 2 };
struct ModFeatureInfo {
  char id[96];
  // Together with id this forms the pair that the feature calls of ModHostOps take as package_id
  // and feature_id.
  char package_id[96];
  char package_version[32];
  char package_title[128];
  char label[128];
  char author[96];
  CreditLink links[8];
  int32_t link_count;
  char description[512];
  char source_link_text[128];
  char source_url[256];
  char group[96];
  char status[256];
  int32_t enabled;
  int32_t setting_count;
  int32_t warning;
  int32_t camera_controls;
  int32_t hidden_unless_enabled;
  int32_t maturity;
  int32_t show_in_quick_mods;
  int32_t reserved;
};
enum ModSettingKind : int32_t { kSettingBoolean = 0, kSettingChoice = 1, kSettingInteger = 2, kSettingPath = 3,
                                kSettingBinding = 4 };
// The current and default values are text whatever the kind, and the set_setting calls take text
// too. The limits, step and scale are 64-bit integers.
struct ModSetting {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int32_t kind;
  // Fills the four bytes after kind, so that minimum starts at offset 1096, a multiple of 8, with
  // no hidden padding.
  int32_t reserved;
  int64_t minimum;
  int64_t maximum;
  int64_t step;
  int32_t choice_count;
  int32_t disabled;
  int32_t slider;
  int32_t wheel_allowed;
  int64_t scale;
};
// One name and label pair, filled by the setting_value calls for a given setting and index.
struct ModSettingValue {
  char name[128];
  char label[128];
};
struct ModPackageVersion {
  char version[32];
  int32_t current;
  int32_t reserved;
};
struct ModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char patterns[128];
  char type_description[128];
  int32_t required;
  int32_t satisfied;
  char kind[64];
  // Comes after the 64-byte kind text, at offset 2344, and brings the record to 2348 bytes; moving
  // it up beside the other flags would shift kind.
  int32_t import_as_content;
};
// Filled by both validation_entry and load_failure_entry, so a change here affects the two lists.
struct ModDiagnostic {
  int32_t severity;
  char subject[192];
  char message[512];
  char other_package[96];
  char other_feature[96];
};
struct ModPreset {
  char id[64];
  char label[96];
  char description[512];
};
// These sizes are the layout agreed between host and launcher. For example, CreditLink is 64 + 256
// = 320 bytes, and eight of them take 2560 of the 4148 bytes of ModPackageInfo.
static_assert(sizeof(CreditLink) == 320);
static_assert(sizeof(ModPackageInfo) == 4148);
static_assert(sizeof(ModFeatureInfo) == 4420);
static_assert(sizeof(ModSetting) == 1144);
static_assert(sizeof(ModSettingValue) == 256);
static_assert(sizeof(ModPackageVersion) == 40);
static_assert(sizeof(ModResource) == 2348);
static_assert(sizeof(ModDiagnostic) == 900);
static_assert(sizeof(ModPreset) == 672);


// The host's mod manager as the launcher calls it, slot by slot (41 machine words).
struct ModHostOps {
  // Handed back as the first argument of each function in the table; the data slots have no use
  // for it.
  void* user;
  // Lists are read in pairs: a count call, then an info or entry call per index that fills a
  // record owned by the caller.
  int (*package_count)(void* user);
  int (*package_info)(void* user, int index, ModPackageInfo* out);
  int (*package_setting_info)(void* user, const char* package_id, int index, ModSetting* out);
  int (*package_setting_value)(void* user, const char* package_id, const ModSetting* setting, int index,
                               ModSettingValue* out);
  int (*package_version_count)(void* user, const char* package_id);
  int (*package_version_info)(void* user, const char* package_id, int index, ModPackageVersion* out);
  int (*package_install)(void* user, const char* path);
  int (*package_remove)(void* user, const char* package_id, const char* version);
  int (*package_set_enabled)(void* user, const char* package_id, int on);
  // Takes a whole ModPackageVersion record, whereas package_remove names the version by its text.
  int (*package_select_version)(void* user, const char* package_id, const ModPackageVersion* version);
  int (*package_set_setting)(void* user, const char* package_id, const char* setting_id, const char* value);
  int (*commit)(void* user, const char* image_path);
  const char* (*last_error)(void* user);
  int (*feature_count)(void* user);
  int (*feature_info)(void* user, int index, ModFeatureInfo* out);
  // The feature calls mirror the package ones with a feature_id added, as a feature is addressed
  // by both ids.
  int (*feature_setting_info)(void* user, const char* package_id, const char* feature_id, int index,
                              ModSetting* out);
  int (*feature_setting_value)(void* user, const char* package_id, const char* feature_id,
                               const ModSetting* setting, int index, ModSettingValue* out);
  int (*feature_set_enabled)(void* user, const char* package_id, const char* feature_id, int on);
  int (*feature_set_setting)(void* user, const char* package_id, const char* feature_id, const char* setting_id,
                             const char* value);
  int (*validation_count)(void* user, const char* package_id, const char* feature_id);
  int (*validation_entry)(void* user, const char* package_id, const char* feature_id, int index,
                          ModDiagnostic* out);
  const char* package_extension;
  const char* package_label;
  int (*netplay_apply)(void* user, const char* image_path);
  int (*resource_count)(void* user, const char* package_id, const char* feature_id);
  int (*resource_info)(void* user, const char* package_id, const char* feature_id, int index, ModResource* out);
  int (*resource_set)(void* user, const char* package_id, const char* feature_id, const char* resource_id,
                      const char* path);
  int (*load_failure_count)(void* user);
  int (*load_failure_entry)(void* user, int index, ModDiagnostic* out);
  // This and pending_changes are 4 bytes each and share word 30, so prepare lands on word 31. With
  // 4-byte pointers they would take two words and the size assertion would fail.
  int32_t hide_hidden_features;
  int32_t pending_changes;  // the chosen mods differ from what the image was last prepared with
  // Whether the media is prepared for the chosen mods: 1 ready, 0 the background preparation must run, other
  // values failure (last_error).
  int (*prepare)(void* user, const char* media_path);
  // Identity of the media as the host sees it (changes when the file does); non-zero on success.
  int (*media_identity)(void* user, const char* media_path, uint64_t* identity);
  int (*set_quick_mod)(void* user, const char* package_id, const char* feature_id, int on);
  // Holds word 34 so that content_import stays at word 35; removing it would shift the six slots
  // after it.
  void* unused34;
  // Reports through PrepareProgressFn and a PrepareJob, not the ModProgressFn and context pair of
  // prepare_with_progress. The caller supplies the message buffer and its size.
  int (*content_import)(void* user, const char* name1, const char* name2, const char* name3,
                        const char* resource_path, const char* source, PrepareProgressFn progress, PrepareJob* job,
                        char* message, size_t message_size);
  // The background preparation of the media; progress answers 0 once the launcher wants it to stop. Non-zero on
  // success.
  int (*prepare_with_progress)(void* user, const char* media_path, ModProgressFn progress, void* progress_context);
  int (*preset_count)(void* user);
  int (*preset_info)(void* user, int index, ModPreset* out);
  // Reads the settings through a const pointer, while apply_preset gets a writable one and can
  // change them.
  const char* (*current_preset)(void* user, const LauncherSettings* settings);
  int (*apply_preset)(void* user, const char* preset_id, LauncherSettings* settings);
};
static_assert(sizeof(ModHostOps) == 41 * sizeof(void*), "the mod host table is 41 machine words");
// The total size alone would miss a slot that moved, so these check positions along the table. A
// swap between two checked slots still passes, so host and launcher must keep the same order.
static_assert(offsetof(ModHostOps, commit) == 12 * sizeof(void*));
static_assert(offsetof(ModHostOps, feature_set_setting) == 19 * sizeof(void*));
static_assert(offsetof(ModHostOps, package_extension) == 22 * sizeof(void*));
static_assert(offsetof(ModHostOps, resource_count) == 25 * sizeof(void*));
static_assert(offsetof(ModHostOps, hide_hidden_features) == 30 * sizeof(void*));
static_assert(offsetof(ModHostOps, apply_preset) == 40 * sizeof(void*));
