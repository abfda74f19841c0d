// The launcher's mods side over the model's mod host: the Mods page (ROM patch block, presets, load failures, the
// Features and Installed packages tabs), the setting editors, resources, feature switching and Quick Mods.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "loomkit/shell/mod_host.h"

struct LauncherModel;
struct Theme;
union SDL_Event;

// ---- shared rules ----
// Edits are refused while the launcher closes, a job runs, or a disc system has no chosen image.
bool mod_changes_allowed(const LauncherModel* model);
// The failure text of the last failed slot call into the model's mod_status.
void mod_report_failure(LauncherModel* model);
// After a mod change: the BIOS is checked again when the host needs one and can check it.
void mod_bios_recheck(LauncherModel* model);
// The mod option store: the picker description of a path setting, per host, package, feature and setting. The
// library reads it and never adds to it, so a lookup finds nothing unless its owner links a node in.
struct ModOptionEntry {
  const ModHostOps* owner;
  char package_id[96];
  char feature_id[96];  // empty for a package-level setting
  char setting_id[96];
  char filter_description[128];
  int32_t pattern_count;
  char patterns[8][64];
  ModOptionEntry* next;
};
// The head link of the process-wide store.
ModOptionEntry** mod_option_store();
// The link that holds the node of (ops, package, feature, setting), or the final empty link when none matches.
ModOptionEntry** mod_option_find(const ModHostOps* ops, const char* package_id, const char* feature_id,
                                 const char* setting_id);
// Path-setting Browse through the mod option store: false when refused or the store has no node.
bool mod_setting_browse(const ModHostOps* ops, const char* package_id, const char* feature_id, const char* setting_id,
                        const char* title, LauncherModel* model, const char* typed);
// Switches one feature; the outcome goes to mod_status. Switching on walks the feature's missing files.
void mod_feature_set_enabled(LauncherModel* model, const ModFeatureInfo* feature, bool on);
// The host's feature with the id in the same package as `feature`.
bool mod_feature_find(const ModHostOps* ops, const ModFeatureInfo& feature, const char* feature_id,
                      ModFeatureInfo* out);

// "Install Mod Package" of the Features tab and of the installed-packages view.
// The Browse picker's answer for a path setting: stored with the host's setting slot (paths under 128 characters).
void picker_done_mod_import(LauncherModel* model, const ModHostOps* ops, const std::string& package_id,
                            const std::string& feature_id, const std::string& setting_id, const char* path);
void picker_done_mod_install(LauncherModel* model, const char* path);
void picker_done_mod_install_list(LauncherModel* model, const char* path);
void picker_done_rom_patch(LauncherModel* model, const char* path);

// ---- resources ----
using ModResourceDone = std::function<void(const char* path, bool chosen)>;
// One open resource picker: what the chosen path is for and who hears of it.
struct ModResourcePrompt {
  LauncherModel* model;
  std::string package, feature, resource, label;
  bool import;
  ModResourceDone done;
};
// The chosen path (or none) goes to the content import or the host; then the prompt's completion.
void mod_resource_chosen(const ModResourcePrompt& prompt, const char* path);
void picker_done_mod_resource(const ModResourcePrompt& prompt, const char* path);
// One step of the walk over missing resources: on to the next when chosen, a hint when cancelled.
void picker_done_mod_resource_step(LauncherModel* model, const std::string& package_id,
                                   const std::string& feature_id, int index, const std::string& label,
                                   const char* path, bool chosen);
void mod_resource_prompt(LauncherModel* model, const char* package_id, const char* feature_id,
                         const ModResource& resource, ModResourceDone done);
void mod_resource_prompt_next(LauncherModel* model, const std::string& package_id, const std::string& feature_id,
                              int first_index);
// Queues the mod host's content import of a resource over the game image in use (the patched copy, else the
// selected image); its thread starts at the next poll. False with mod_status set when refused.
bool start_content_import_job(LauncherModel* model, const char* package_id, const char* feature_id,
                              const char* resource_id, const char* path);
// Starts a queued content import, or applies a finished one to mod_status; true when one ended.
bool mod_content_import_poll(LauncherModel* model);

// ---- editors ----
// One feature setting: draws its editor and stores a change with feature_set_setting.
void ui_mod_setting_row(LauncherModel* model, const ModFeatureInfo& feature, const ModSetting& setting);
// The label column; returns the value width and sets the next item's width.
float ui_mod_setting_label(const char* label);
// One package setting over the package slots (Installed packages tab).
void ui_mod_package_setting_row(LauncherModel* model, const ModPackageInfo& package, const ModSetting& setting);
// A link label that opens the address.
void ui_mod_link(const char* label, const char* url, const Theme* theme);
bool ui_mod_integer_setting(const ModSetting& setting, char value[128], bool audio_buffer);
bool ui_mod_binding_setting(const ModSetting& setting, char value[128]);
void ui_credits_line(const char* author, const CreditLink* links, int link_count, const Theme* theme);
// The frame loop's event filter: true when an armed binding capture used the event.
bool mod_binding_capture_event(LauncherModel* model, const SDL_Event& event);
// Whether a capture is armed (tests and the page).
bool mod_binding_capture_armed();

// ---- pages ----
void draw_mods_page(LauncherModel* model, const Theme* theme);
void draw_mod_presets(LauncherModel* model, const Theme* theme);
void draw_mod_load_failures(LauncherModel* model, const Theme* theme);
void draw_rom_patch_block(LauncherModel* model, const Theme* theme);
void draw_mod_features(LauncherModel* model, const Theme* theme);
void draw_mod_packages(LauncherModel* model, const Theme* theme);
void draw_mod_validation_report(LauncherModel* model, const Theme* theme, const ModFeatureInfo& feature);
void draw_quick_mods(LauncherModel* model);
