// The built-in mod features of a "psx" host on the Settings page: the runtime settings sorted into sections, the
// enhancement feature blocks, the "Picture preset" row and the audio buffer of the low-latency audio feature.
#pragma once
#include <string>
#include <vector>

#include "loomkit/shell/mod_host.h"

struct LauncherModel;
struct Theme;

// Tabs 0 General, 1 Display, 2 PGXP of the Settings page.
void draw_psx_settings_tab(LauncherModel* model, const Theme* theme, int tab);
void draw_psx_settings_section(LauncherModel* model, const Theme* theme, const char* section);
void draw_psx_extra_group(LauncherModel* model, const char* feature_id, const char* group);
// Settings of one group of a "psx.runtime.settings" feature: by display group (explicit group null) or by the
// setting's own group; drawn when asked. The number of settings in the group.
int mod_settings_group_count(LauncherModel* model, const char* feature_id, const char* display_group,
                             const char* explicit_group, bool draw);
std::vector<std::string> psx_setting_extra_groups(const LauncherModel* model, const char* feature_id);
const char* psx_setting_group(const LauncherModel* model, const ModFeatureInfo& feature, const ModSetting& setting);
// The host has the "pgxp" feature of "psx.runtime.settings".
bool mod_feature_present(const LauncherModel* model);
void draw_settings_feature_block(LauncherModel* model, const char* package_id);
// The switch and settings of one add-on package, as the DISPLAY section shows them among the option groups.
void draw_pgxp_addon(LauncherModel* model, const char* package_id);
void draw_audio_buffer_option(LauncherModel* model, const Theme* theme);

// ---- picture presets: 0 Faithful, 1 Best ----
bool picture_preset_available(const LauncherModel* model);
// 0, 1, or -1 (Custom).
int picture_preset_current(const LauncherModel* model);
bool picture_preset_apply(LauncherModel* model, int preset);
