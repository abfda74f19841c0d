// Built-in mod features of a "psx" host on the Settings page: the runtime settings of "psx.runtime.settings" sorted
// into named sections per tab, the enhancement packages' feature blocks, the picture presets (Faithful / Best) and
// the audio buffer of the low-latency audio feature.
#include "loomkit/content/psx_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgui.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {

// Draws the settings that the host's mod features offer and switches groups of them through two
// picture presets. Features and settings are read from the host's callback table on each call and
// no copy is kept here, so a change shows up at the next read. The tab drawing picks sections,
// each section asks for the settings of its group, and a setting with a group name of its own goes
// to an extra section instead. The presets walk fixed tables through the same lookups, once to
// tell which preset is in force and once to write it. Launcher settings such as the resolution are
// changed only after the host has accepted all its own.
constexpr const char* kRuntime = "psx.runtime.settings";

// One setting the presets set: a row without a feature id matches any feature of the package.
struct PicturePresetRow {
  const char* package;
  const char* feature;
  const char* setting;
  // Values are compared and written as text, so they must match the host's spelling exactly.
  const char* faithful;
  const char* best;
};
// The order here is the order of writing. A row with equal values, such as video.bloom with "0"
// and "0", pins the setting for both presets and does not help to tell them apart.
constexpr PicturePresetRow kPresetRows[] = {
    {"psx.enhancement.image-filtering", "image-filtering", "smoothing", "sharp", "smooth"},
    {"psx.enhancement.image-filtering", "image-filtering", "texture_filtering", "nearest", "bilinear"},
    {"psx.enhancement.image-filtering", "image-filtering", "fmv_filtering", "nearest", "bicubic"},
    {kRuntime, nullptr, "video.geometry_correction", "false", "true"},
    {kRuntime, nullptr, "video.perspective_texturing", "false", "true"},
    {kRuntime, nullptr, "video.antialiasing_mode", "off", "fxaa_hq"},
    {kRuntime, nullptr, "video.dithering", "on", "fine"},
    {kRuntime, nullptr, "video.texture_lod", "off", "mipmap"},
    {kRuntime, nullptr, "video.anisotropic_filtering", "1", "16"},
    {kRuntime, nullptr, "video.fmv_chroma_smoothing", "false", "true"},
    {kRuntime, nullptr, "video.accurate_blending", "true", "true"},
    {kRuntime, nullptr, "video.bloom", "0", "0"},
    {kRuntime, nullptr, "video.post_shader", "", ""},
    {kRuntime, nullptr, "video.supersample", "1", "1"},
};
// Used only without a usable resolution list.
constexpr PicturePresetRow kResolutionRow = {"psx.enhancement.internal-resolution", "internal-resolution",
                                             "resolution", "1x", "4x"};

// Features whose switch the presets set (the same for both).
struct PicturePresetFeature {
  const char* package;
  const char* feature;
  bool enabled;
};
// Checked and set only where the host has the feature; a missing one does not stand in the way of
// a preset.
constexpr PicturePresetFeature kPresetFeatures[] = {
    {"psx.enhancement.image-filtering", "image-filtering", true},
    {"psx.enhancement.pgxp", "pgxp", false},
    {"psx.enhancement.crt-filter", "crt-filter", false},
};
constexpr PicturePresetFeature kResolutionFeature = {"psx.enhancement.internal-resolution", "internal-resolution",
                                                     true};

// Sections of the three tabs.
struct TabSections {
  // The runtime feature whose self-named groups are appended after the tab's fixed sections.
  const char* feature;
  const char* sections[3];
  int count;
};
// Indexed by the tab number that draw_psx_settings_tab receives, so the order matters.
constexpr TabSections kTabs[] = {{"general", {"System", "Audio", "Input"}, 3},
                                 {"display", {"Display", "Image", "Effects"}, 3},
                                 {"pgxp", {"PGXP", "PGXP CPU", nullptr}, 2}};

bool eq(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
bool begins(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool has_feature_reads(const ModHostOps* ops) {
  return ops && ops->feature_count && ops->feature_info && ops->feature_setting_info;
}

// Every feature of a package (and of a feature id, when given), in the host's order.
template <typename Fn>
void for_each_feature(const ModHostOps* ops, const char* package, const char* feature, Fn fn) {
  // Without the read callbacks nothing is visited, so lookups built on this simply find nothing.
  if (!has_feature_reads(ops)) return;
  const int n = ops->feature_count(ops->user);
  for (int i = 0; i < n; ++i) {
    ModFeatureInfo f{};
    if (!ops->feature_info(ops->user, i, &f)) continue;
    // The host filled these buffers, so both are terminated before any string comparison.
    f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] = '\0';
    if (!eq(f.package_id, package) || (feature && !eq(f.id, feature))) continue;
    // The visitor returns false to stop the walk and true to go on.
    if (!fn(f)) return;
  }
}

// Gives the first match in the host's order. The output is left untouched when nothing matches, so
// callers must test the return value first.
bool find_feature(const ModHostOps* ops, const char* package, const char* feature, ModFeatureInfo* out) {
  bool found = false;
  for_each_feature(ops, package, feature, [&](const ModFeatureInfo& f) {
    *out = f;
    found = true;
    return false;
  });
  return found;
}

template <typename Fn>
void for_each_setting(const ModHostOps* ops, const ModFeatureInfo& f, Fn fn) {
  // Calls feature_setting_info without checking it; this relies on the feature having come from
  // for_each_feature, which has checked the callback.
  for (int i = 0; i < f.setting_count; ++i) {
    ModSetting s{};
    if (!ops->feature_setting_info(ops->user, f.package_id, f.id, i, &s)) continue;
    s.id[sizeof s.id - 1] = s.group[sizeof s.group - 1] = s.value[sizeof s.value - 1] = '\0';
    if (!fn(s)) return;
  }
}

bool find_setting(const ModHostOps* ops, const ModFeatureInfo& f, const char* id, ModSetting* out) {
  bool found = false;
  for_each_setting(ops, f, [&](const ModSetting& s) {
    if (!eq(s.id, id)) return true;
    *out = s;
    found = true;
    return false;
  });
  return found;
}

// Position of a value in the host's own list of choices, or -1 when it is not offered or the host
// cannot list choices.
int choice_index(const ModHostOps* ops, const ModFeatureInfo& f, const ModSetting& s, const char* value) {
  if (!ops->feature_setting_value) return -1;
  for (int i = 0; i < s.choice_count; ++i) {
    ModSettingValue v{};
    if (!ops->feature_setting_value(ops->user, f.package_id, f.id, &s, i, &v)) continue;
    v.name[sizeof v.name - 1] = '\0';
    if (eq(v.name, value)) return i;
  }
  return -1;
}

// The row's feature and setting when the presets may use it.
bool picture_preset_row_available(const LauncherModel* m, const PicturePresetRow& row, ModFeatureInfo* f_out,
                                  ModSetting* s_out) {
  const ModHostOps* ops = m->mods;
  bool found = false;
  for_each_feature(ops, row.package, row.feature, [&](const ModFeatureInfo& f) {
    ModSetting s{};
    // A feature without this setting is passed over and the search goes on. That is how a runtime
    // row with no feature id finds its setting in whichever feature holds it.
    if (!find_setting(ops, f, row.setting, &s)) return true;
    found = true;
    *f_out = f;
    *s_out = s;
    return false;
  });
  // The outputs may be filled even when the answer is false, so they count only after a true
  // result.
  if (!found || s_out->disabled) return false;
  if (s_out->kind != kSettingChoice) return true;
  const int faithful = choice_index(ops, *f_out, *s_out, row.faithful);
  const int best = choice_index(ops, *f_out, *s_out, row.best);
  // Both values must be offered, with Best no earlier in the list than Faithful. With the choices
  // "1", "2", "4", the anisotropic row gives 0 for "1" and -1 for "16", so the presets leave that
  // setting alone.
  return faithful >= 0 && best >= faithful;
}

bool resolution_list_usable(const LauncherModel* m) {
  return m->host.internal_resolution_row && m->host.internal_resolutions && m->host.internal_resolution_count > 0;
}

int resolution_position(const LauncherModel* m, int32_t value) {
  if (!resolution_list_usable(m)) return -1;
  // The host passes the list as an untyped pointer; it is read here as int32_t elements,
  // internal_resolution_count of them.
  const auto* values = static_cast<const int32_t*>(m->host.internal_resolutions);
  for (int i = 0; i < m->host.internal_resolution_count; ++i)
    if (values[i] == value) return i;
  return -1;
}

// The presets touch the launcher's resolution only when the list holds both 1 and 1080. A list of
// 1, 2, 4 is usable but fails here, and as it is usable the fallback row is not walked either.
bool resolutions_for_presets(const LauncherModel* m) {
  return resolution_position(m, 1) >= 0 && resolution_position(m, 1080) >= 0;
}

// The rows the presets walk: the table, and the resolution row without a usable resolution list.
template <typename Fn>
void for_each_preset_row(const LauncherModel* m, Fn fn) {
  for (const PicturePresetRow& row : kPresetRows) fn(row);
  if (!resolution_list_usable(m)) fn(kResolutionRow);
}

template <typename Fn>
void for_each_preset_feature(const LauncherModel* m, Fn fn) {
  // Must follow the same condition as for_each_preset_row, so that the resolution feature is
  // switched on exactly when its row is in play.
  for (const PicturePresetFeature& pf : kPresetFeatures) fn(pf);
  if (!resolution_list_usable(m)) fn(kResolutionFeature);
}

void report_failure(LauncherModel* m) { mod_report_failure(m); }

// A preset feature the host has: is it in the state the presets expect (true when the host lacks it).
bool picture_preset_check_feature(const LauncherModel* m, const PicturePresetFeature& pf) {
  ModFeatureInfo f;
  return !find_feature(m->mods, pf.package, pf.feature, &f) || (f.enabled != 0) == pf.enabled;
}

// Puts a preset feature the host has into its expected state; false when the host refuses.
bool picture_preset_set_feature(LauncherModel* m, const PicturePresetFeature& pf) {
  const ModHostOps* ops = m->mods;
  ModFeatureInfo f;
  // A feature the host lacks counts as success and the host is not called. feature_set_enabled is
  // not checked here; picture_preset_available has done that before any preset is applied.
  return !find_feature(ops, pf.package, pf.feature, &f) ||
         ops->feature_set_enabled(ops->user, pf.package, pf.feature, pf.enabled ? 1 : 0);
}

// A bordered child that grows with its content.
void begin_section_child(const char* name) { ui_begin_auto_child(name, 200); }
void end_section_child(const char* name) { ui_end_auto_child(name); }

void upper_header(const char* text) {
  std::string upper = text;
  // The cast matters: std::toupper is undefined for negative values, which a plain char can hold
  // for bytes outside ASCII.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  ui_section_header(upper.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Groups

bool mod_feature_present(const LauncherModel* m) {
  ModFeatureInfo f;
  // Looks for one feature only, "pgxp" in the runtime settings package. The separate
  // psx.enhancement.pgxp package does not count.
  return m && find_feature(m->mods, kRuntime, "pgxp", &f);
}

// The first matching test wins, so the order is part of the result. An id that begins with
// "video.pgxp_" goes to "PGXP tuning" when the runtime has a pgxp feature, and otherwise falls
// through to "Display" further down.
const char* psx_setting_group(const LauncherModel* m, const ModFeatureInfo& f, const ModSetting& s) {
  if (eq(f.id, "pgxp")) return "PGXP";
  const char* id = s.id;
  if (begins(id, "video.pgxp_") && mod_feature_present(m)) return "PGXP tuning";
  if (begins(id, "audio.")) return "Audio";
  if (begins(id, "controller.")) return "Input";
  // Keeps these two out of "Effects"; draw_psx_settings_section does not ask for a "Picture"
  // group.
  if (eq(id, "video.geometry_correction") || eq(id, "video.perspective_texturing")) return "Picture";
  if (begins(id, "video.pgxp_")) return "Display";
  if (eq(id, "video.fast_boot") || eq(id, "video.bios_hle") || begins(id, "runtime.") || begins(id, "memcard.") ||
      eq(id, "video.low_latency_input"))
    return "System";
  for (const char* image : {"video.fov_scale", "video.texture_lod", "video.anisotropic_filtering",
                            "video.fmv_chroma_smoothing", "video.accurate_blending", "video.dithering"})
    if (eq(id, image)) return "Image";
  // Catches every id not named above, so a new runtime setting lands here until it is given a
  // group.
  return "Effects";
}

namespace {

bool has_explicit_group(const ModFeatureInfo& f, const ModSetting& s) {
  // A group that merely repeats the feature's own group or label is not treated as separate, so
  // those settings stay in the built-in sections.
  return s.group[0] && !eq(s.group, f.group) && !eq(s.group, f.label);
}

}  // namespace

// Counts the matching settings and, when asked, draws them in the same walk. Callers pass draw as
// false first to learn whether a header would have anything under it.
int mod_settings_group_count(LauncherModel* m, const char* feature_id, const char* display_group,
                             const char* explicit_group, bool draw) {
  if (!m) return 0;
  const ModHostOps* ops = m->mods;
  ModFeatureInfo f{};
  // Leaves before anything is pushed, which keeps the ImGui ID and disabled stacks balanced.
  if (!find_feature(ops, kRuntime, feature_id, &f)) return 0;
  if (draw) {
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    ImGui::BeginDisabled(!mod_changes_allowed(m));
  }
  int taken = 0;
  for_each_setting(ops, f, [&](const ModSetting& s) {
    // The two modes exclude each other: with an explicit group only settings naming that group
    // match, and without one those settings are left out. A setting therefore does not appear both
    // in a built-in section and in an extra one.
    const bool match = explicit_group
                           ? has_explicit_group(f, s) && eq(s.group, explicit_group)
                           : !has_explicit_group(f, s) && display_group && eq(psx_setting_group(m, f, s), display_group);
    if (match) {
      ++taken;
      if (draw) ui_mod_setting_row(m, f, s);
    }
    return true;
  });
  if (draw) {
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
  }
  return taken;
}

std::vector<std::string> psx_setting_extra_groups(const LauncherModel* m, const char* feature_id) {
  std::vector<std::string> groups;
  ModFeatureInfo f{};
  if (!m || !find_feature(m->mods, kRuntime, feature_id, &f)) return groups;
  for_each_setting(m->mods, f, [&](const ModSetting& s) {
    // Keeps each name once, in the order first met, so the extra sections hold their places from
    // frame to frame as long as the host's order does.
    if (has_explicit_group(f, s) && std::find(groups.begin(), groups.end(), s.group) == groups.end())
      groups.emplace_back(s.group);
    return true;
  });
  return groups;
}

// ---------------------------------------------------------------------------------------------------------------
// Feature blocks and the audio buffer

void draw_settings_feature_block(LauncherModel* m, const char* package_id) {
  const ModHostOps* ops = m->mods;
  const bool pgxp = eq(package_id, "psx.enhancement.pgxp");
  const Theme* theme = launcher_current_theme();
  // No feature id is given, so each feature of the package gets its own header, and a package the
  // host lacks draws nothing.
  for_each_feature(ops, package_id, nullptr, [&](const ModFeatureInfo& f) {
    // Package and feature id together keep widgets apart that share a label, such as the
    // "##enabled" checkbox in every block.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    if (ImGui::CollapsingHeader(f.label[0] ? f.label : f.id, ImGuiTreeNodeFlags_DefaultOpen)) {
      ImGui::BeginDisabled(!mod_changes_allowed(m));
      if (theme) ui_setting_label(pgxp ? "CPU/culling add-on" : "Enabled", theme, ImGui::GetFrameHeight());
      // The checkbox edits a local copy; the change reaches the host only through
      // mod_feature_set_enabled.
      bool on = f.enabled != 0;
      if (ImGui::Checkbox("##enabled", &on)) mod_feature_set_enabled(m, &f, on);
      if (pgxp && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("The visual vertex and texture corrections work independently. This add-on also enables its "
                          "saved CPU propagation and precise-culling options. Precise culling can change game math.");
      // Uses the state read before the checkbox was handled, so after a click the rows below
      // follow on the next frame.
      ImGui::BeginDisabled(!f.enabled);
      for_each_setting(ops, f, [&](const ModSetting& s) {
        ui_mod_setting_row(m, f, s);
        return true;
      });
      ImGui::EndDisabled();
      ImGui::EndDisabled();
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && f.status[0]) ImGui::SetTooltip("%s", f.status);
    }
    ImGui::PopID();
    ImGui::PopID();
    return true;
  });
}

void draw_pgxp_addon(LauncherModel* m, const char* package_id) { draw_settings_feature_block(m, package_id); }

void draw_audio_buffer_option(LauncherModel* m, const Theme* theme) {
  const ModHostOps* ops = m ? m->mods : nullptr;
  // Besides reading, the slider needs to write, so the whole option is dropped when the host
  // cannot take a setting.
  if (!has_feature_reads(ops) || !ops->feature_set_setting) return;
  ModFeatureInfo f{};
  bool found = false;
  for_each_feature(ops, "psx.audio.low-latency", "low-latency-audio", [&](const ModFeatureInfo& x) {
    // A feature marked this way is skipped when the host hides such features altogether, or while
    // it is switched off.
    if (x.hidden_unless_enabled && (ops->hide_hidden_features || !x.enabled)) return true;
    f = x;
    found = true;
    return false;
  });
  if (!found) return;
  ImGui::PushID("audio_buffer_settings");
  ImGui::BeginDisabled(!mod_changes_allowed(m) || !f.enabled);
  for_each_setting(ops, f, [&](const ModSetting& s) {
    // The slider is drawn only for a setting with exactly this range and step; one with the same
    // id and other limits is left out.
    if (eq(s.id, "target_ms") && s.minimum == 20 && s.maximum == 180 && s.step == 5) {
      ui_setting_label("Audio Buffer", theme, 150);
      ImGui::SetNextItemWidth(150);
      // Text that does not start with a number reads as 0.
      int32_t ms = int32_t(std::strtol(s.value, nullptr, 10));
      if (ui_audio_buffer_slider("##buffer", &ms) && !s.disabled) {
        // Large enough for any int32_t: "-2147483648" takes 11 characters and the terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%d", ms);
        if (!ops->feature_set_setting(ops->user, f.package_id, f.id, s.id, text)) report_failure(m);
      }
    } else if (eq(s.id, "diagnostics")) {
      ui_mod_setting_row(m, f, s);
    }
    return true;
  });
  ImGui::EndDisabled();
  // Placed after EndDisabled, so the note is not greyed a second time with the controls.
  ImGui::TextDisabled("Applies at next game start.");
  ImGui::PopID();
}

// ---------------------------------------------------------------------------------------------------------------
// Picture presets

bool picture_preset_available(const LauncherModel* m) {
  const ModHostOps* ops = m ? m->mods : nullptr;
  if (!ops || !ops->feature_setting_info || !ops->feature_set_setting || !ops->feature_set_enabled) return false;
  if (!mod_changes_allowed(m) || !m->host.renderer_row || !m->host.presentation_target_row) return false;
  if (resolutions_for_presets(m)) return true;
  bool any = false;
  for_each_preset_row(m, [&](const PicturePresetRow& row) {
    ModFeatureInfo f;
    ModSetting s;
    // Once one row is usable, the short circuit spares the host the remaining lookups.
    any = any || picture_preset_row_available(m, row, &f, &s);
  });
  return any;
}

// Returns 0 for Faithful, 1 for Best and -1 for anything else. Both candidates start as true and
// each check can only rule one out.
int picture_preset_current(const LauncherModel* m) {
  if (!picture_preset_available(m)) return -1;
  bool faithful = true, best = true;
  for_each_preset_row(m, [&](const PicturePresetRow& row) {
    ModFeatureInfo f;
    ModSetting s;
    // Settings the host does not offer, or has disabled, are ignored, so they cannot force the
    // answer to -1.
    if (!picture_preset_row_available(m, row, &f, &s)) return;
    faithful = faithful && eq(s.value, row.faithful);
    best = best && eq(s.value, row.best);
  });
  if (resolutions_for_presets(m)) {
    // Compares list positions. With the list 1, 2, 1080 and a setting of 1080, the position is 2,
    // which rules out Faithful at 0 and keeps Best.
    const int at = resolution_position(m, m->settings.internal_resolution);
    faithful = faithful && at == resolution_position(m, 1);
    best = best && at == resolution_position(m, 1080);
  }
  for_each_preset_feature(m, [&](const PicturePresetFeature& pf) {
    const bool expected = picture_preset_check_feature(m, pf);
    faithful = faithful && expected;
    best = best && expected;
  });
  const LauncherSettings& s = m->settings;
  if (s.renderer_index != 1 || s.view_mode || s.widescreen || s.frame_interpolation || s.frame_generation) return -1;
  // When everything the host offers has the same value in both presets, both candidates survive
  // and Faithful is reported.
  return faithful ? 0 : (best ? 1 : -1);
}

// Preset 0 is Faithful and any other number is Best. If the host refuses a value, the launcher's
// own settings stay as they were, while values it accepted earlier in the walk remain set.
bool picture_preset_apply(LauncherModel* m, int preset) {
  if (!picture_preset_available(m)) return false;
  const ModHostOps* ops = m->mods;
  bool ok = true;
  for_each_preset_row(m, [&](const PicturePresetRow& row) {
    ModFeatureInfo f;
    ModSetting s;
    // The walk cannot be stopped from inside, so after a failure this test turns the remaining
    // rows into no-ops.
    if (!ok || !picture_preset_row_available(m, row, &f, &s)) return;
    if (!ops->feature_set_setting(ops->user, f.package_id, f.id, s.id, preset == 0 ? row.faithful : row.best))
      ok = false;
  });
  for_each_preset_feature(m, [&](const PicturePresetFeature& pf) {
    if (ok && !picture_preset_set_feature(m, pf)) ok = false;
  });
  if (!ok) {
    report_failure(m);
    return false;
  }
  LauncherSettings& s = m->settings;
  if (resolutions_for_presets(m)) s.internal_resolution = preset == 0 ? 1 : 1080;
  if (m->host.renderer_row) {
    const bool listed = m->host.renderer_names || m->host.renderer_labels;
    // A host without names or labels gets index 1 whatever its count. With a list, index 1 needs
    // two entries; a list of one gives index 0.
    if (!listed || m->host.renderer_count >= 2)
      s.renderer_index = 1;
    else if (m->host.renderer_count > 0)
      s.renderer_index = 0;
    launcher_sync_renderer_name(m);
  }
  // Cleared for both presets, because picture_preset_current reports neither while any of these is
  // set.
  s.view_mode = s.widescreen = s.frame_interpolation = s.frame_generation = 0;
  mod_bios_recheck(m);
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Tabs and sections

void draw_psx_extra_group(LauncherModel* m, const char* feature_id, const char* group) {
  ImGui::PushID(feature_id);
  begin_section_child(group);
  upper_header(group);
  // The null display group together with a group name selects the explicit mode, so only settings
  // that name this group are drawn.
  mod_settings_group_count(m, feature_id, nullptr, group, true);
  end_section_child(group);
  ImGui::PopID();
}

void draw_psx_settings_section(LauncherModel* m, const Theme* theme, const char* name) {
  begin_section_child(name);
  if (eq(name, "Display")) {
    ui_draw_display_settings(m, theme);
    // Counting first avoids an empty header. In this section the matches are the "video.pgxp_"
    // settings of a host whose runtime has no pgxp feature.
    if (mod_settings_group_count(m, "display", "Display", nullptr, false) > 0 &&
        ImGui::CollapsingHeader("PGXP tuning", ImGuiTreeNodeFlags_DefaultOpen))
      mod_settings_group_count(m, "display", "Display", nullptr, true);
  } else if (eq(name, "Image")) {
    ui_section_header("IMAGE QUALITY");
    draw_settings_feature_block(m, "psx.enhancement.image-filtering");
    mod_settings_group_count(m, "display", "Image", nullptr, true);
  } else if (eq(name, "Effects")) {
    ui_section_header("EFFECTS AND PRESENTATION");
    mod_settings_group_count(m, "display", "Effects", nullptr, true);
    draw_settings_feature_block(m, "psx.enhancement.crt-filter");
  } else if (eq(name, "PGXP")) {
    ui_section_header("PGXP");
    mod_settings_group_count(m, "pgxp", "PGXP", nullptr, true);
    // These settings belong to the "display" feature but are shown on this tab when the runtime
    // has a pgxp feature. Unlike the header in the Display section, this one starts closed.
    if (mod_settings_group_count(m, "display", "PGXP tuning", nullptr, false) > 0 &&
        ImGui::CollapsingHeader("PGXP tuning"))
      mod_settings_group_count(m, "display", "PGXP tuning", nullptr, true);
  } else if (eq(name, "PGXP CPU")) {
    ui_section_header("PGXP CPU AND CULLING");
    draw_settings_feature_block(m, "psx.enhancement.pgxp");
  } else {
    // System, Audio and Input share this branch: the launcher's own rows come first, then the
    // "general" settings of that group, then the matching feature package.
    if (eq(name, "System")) ui_draw_system_settings(m, theme);
    if (eq(name, "Audio")) ui_draw_audio_settings(m, theme);
    if (eq(name, "Input")) ui_draw_input_settings(m, theme);
    mod_settings_group_count(m, "general", name, nullptr, true);
    if (eq(name, "Audio")) draw_settings_feature_block(m, "psx.enhancement.enhanced-audio");
    if (eq(name, "System")) draw_settings_feature_block(m, "psx.feature.rewind");
  }
  end_section_child(name);
}

void draw_psx_settings_tab(LauncherModel* m, const Theme* theme, int tab) {
  // The range check protects the index into kTabs below.
  if (!m || tab < 0 || tab > 2) return;
  if (tab == 1) {
    // Read before the buttons are handled, so a preset chosen in this frame changes the label in
    // the next one.
    const int current = picture_preset_current(m);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted("Picture preset");
    ImGui::PopTextWrapPos();
    ImGui::SameLine();
    ImGui::TextDisabled("%s", current == 0 ? "Faithful" : (current == 1 ? "Best" : "Custom"));
    ImGui::BeginDisabled(!picture_preset_available(m));
    if (ImGui::Button("Faithful")) picture_preset_apply(m, 0);
    ImGui::SameLine();
    if (ImGui::Button("Best")) picture_preset_apply(m, 1);
    ImGui::EndDisabled();
    // Refers to the last item, the "Best" button. Without the flag ImGui reports no hover on a
    // disabled item, and the explanation would vanish just when the presets are unavailable.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(
          "Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 dithering.\n"
          "Best: high resolution, corrected geometry/textures and higher-quality filtering. More GPU work; hardware "
          "may limit resolution.\nBoth use 4:3 and keep original game timing and motion. A preset sets only the "
          "settings this game offers. Audio, bindings, cards and game-specific tuning are retained. Applies next "
          "launch; explicit command-line and environment overrides still win.");
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
    ImGui::NewLine();
  }
  const float avail = ImGui::GetContentRegionAvail().x;
  // The column count follows the free width: 1600 gives three, 1000 gives two and 800 gives one.
  const int columns = avail >= 1500 ? 3 : (avail >= 840 ? 2 : 1);
  const TabSections& t = kTabs[tab];
  const std::vector<std::string> extra = psx_setting_extra_groups(m, t.feature);
  // ImGui allows EndTable only after BeginTable returned true, so this leaves before the shared
  // table flag is set.
  if (!ImGui::BeginTable("psx_settings_groups", columns, ImGuiTableFlags_SizingStretchSame)) return;
  settings_table_mode = true;
  ImGui::TableNextColumn();
  draw_psx_settings_section(m, theme, t.sections[0]);
  // With a single column the second section simply continues below the first in the same cell.
  if (columns >= 2) ImGui::TableNextColumn();
  draw_psx_settings_section(m, theme, t.sections[1]);
  if (t.count == 3) {
    // With two columns the third section is stacked under the second in the right-hand cell. With
    // three it gets its own column, and with one it starts a new row.
    if (columns != 2) ImGui::TableNextColumn();
    draw_psx_settings_section(m, theme, t.sections[2]);
  }
  for (const std::string& group : extra) {
    // Each extra group takes the next cell, and ImGui opens a new row when the current one is
    // full.
    ImGui::TableNextColumn();
    draw_psx_extra_group(m, t.feature, group.c_str());
  }
  // The flag is shared beyond this function, so it has to be reset before the table ends or later
  // drawing would still see table mode.
  settings_table_mode = false;
  ImGui::EndTable();
}
