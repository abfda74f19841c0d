// The Mods page: the ROM patch block, the preset combo, the load-failure banner and the Features and Installed
// packages tabs; feature switching, resources and Quick Mods. Every frame reads the host afresh.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {

// Draws the mods page and the Quick Mods list from the host's callback table and carries out what
// the user does there. draw_mods_page stacks the ROM patch block, presets and load failures over
// one of two tabs; host entries are read again in each frame, so a change shows up in the next
// one. Outcomes land in mod_status, which the tabs print. File pickers report through completions
// that carry copied IDs. A content import is queued by start_content_import_job, then started and
// followed by mod_content_import_poll, which must be called until it returns true.
bool feature_mode(const ModHostOps* ops) {
  return ops && ops->feature_count && ops->feature_info && ops->feature_set_enabled;
}

// A setting list starts a new heading whenever the group changes.
bool group_changed(bool* first, std::string* group, const char* next) {
  // The first flag matters when the list opens with an ungrouped setting: its empty group equals
  // the empty start text, yet it still needs a heading.
  if (!*first && *group == next) return false;
  *first = false;
  *group = next;
  return true;
}

void group_heading(const char* text, const Theme* theme) {
  ImGui::TextColored(v4(theme->accent), "%s", text);
  ImGui::Separator();
}

bool is_ps2(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->key, "ps2") == 0; }

// The format must hold one %s, since the label is the sole argument; longer results are cut to the
// size of mod_status.
void status_printf(LauncherModel* m, const char* format, const char* label) {
  std::snprintf(m->mod_status, sizeof m->mod_status, format, label);
}

bool kind_is(const char* kind, const char* name) { return std::strcmp(kind, name) == 0; }
// "file-or-directory" is not a folder kind: it gets the file picker, and draw_feature_files adds a
// second button for folders.
bool folder_kind(const char* kind) { return kind_is(kind, "directory") || kind_is(kind, "folder"); }

// Cuts comma-separated patterns and drops empty pieces: "*.png,,*.jpg" gives two entries, null or
// empty text none.
std::vector<std::string> split_patterns(const char* text) {
  std::vector<std::string> out;
  std::string all = text ? text : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    // Without another comma the end of the text stands in for one, which sets start past the end
    // and stops the loop.
    if (comma == std::string::npos) comma = all.size();
    if (comma > start) out.push_back(all.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

const char* const kExperimental =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char* const kDeveloper =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

void install_button(LauncherModel* m, const char* label, void (*done)(LauncherModel*, const char*)) {
  const ModHostOps* ops = m->mods;
  // Callers check ops before this, as it is used here without a null test. The SameLine below is
  // reached only when the button was drawn, so otherwise the next control takes its place.
  if (is_ps2(m) || !ops->package_install) return;
  if (ImGui::Button(label)) {
    const std::string pattern = std::string("*") + mod_package_extension(ops);
    picker_open_file(m, "Install Mod Package", {pattern}, mod_package_label(ops),
                     [m, done](const char* path) { done(m, path); });
  }
  ImGui::SameLine();
}

// Features the lists leave out: the runtime settings package, hidden features, "osd" beside "inputs" and the
// built-in packages of the Settings page.
bool feature_listed(const ModHostOps* ops, const ModFeatureInfo& f) {
  if (std::strcmp(f.package_id, "psx.runtime.settings") == 0) return false;
  // A hidden_unless_enabled feature is listed while it is enabled, and not even then when the host
  // hides such features.
  if (f.hidden_unless_enabled && (!f.enabled || ops->hide_hidden_features)) return false;
  if (mod_builtin_package(f.package_id)) return false;
  // "osd" is left out when its package also has "inputs", whose detail pane switches it with an
  // On/Off combo.
  if (std::strcmp(f.id, "osd") == 0 && mod_feature_find(ops, f, "inputs", nullptr)) return false;
  return true;
}

// Clears the struct first so that fields the host leaves alone are zero, then terminates the main
// strings the lists compare and print. False means the entry must not be used.
bool read_feature(const ModHostOps* ops, int index, ModFeatureInfo* f) {
  *f = ModFeatureInfo{};
  if (!ops->feature_info(ops->user, index, f)) return false;
  f->id[95] = f->package_id[95] = f->label[127] = f->group[95] = f->status[255] = '\0';
  return true;
}

// ---- content-import job of a resource ----
struct ImportJob {
  // Model whose import is queued or running; null when there is none. Polls for another model are
  // turned away.
  LauncherModel* owner = nullptr;
  bool queued = false;  // the thread starts at the next poll, after the frame that queued it was drawn
};
ImportJob g_import;

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Shared rules

bool mod_changes_allowed(const LauncherModel* m) {
  if (!m || m->launcher_closing || m->job_running) return false;
  // On disc systems mods can't be changed until a game image has been chosen; other systems have
  // no such condition.
  if (m->profile && m->profile->disc_system)
    return m->selected_image.has_image && m->selected_image.path[0] != '\0';
  return true;
}

void mod_report_failure(LauncherModel* m) { mod_failure_text(m->mods, m->mod_status); }

void mod_bios_recheck(LauncherModel* m) {
  // Runs only when the host needs a BIOS and offers one of the two checks, so callers can use it
  // after any change without testing first.
  if (m->host.bios_needed && (m->host.bios_check || m->host.bios_check_simple)) bios_refresh_status(m);
}

void picker_done_mod_install(LauncherModel* m, const char* path) {
  const ModHostOps* host = m->mods;
  if (!path || !*path || !host || !host->package_install) return;
  if (host->package_install(host->user, path))
    copy_text(m->mod_status, sizeof m->mod_status, "Package installed. Changes apply when you press PLAY.");
  else
    mod_report_failure(m);
}

void picker_done_mod_install_list(LauncherModel* m, const char* path) { picker_done_mod_install(m, path); }

// Gives the address of the list head rather than the head, so that a caller can also link a new
// entry in. The list lives as long as the program.
ModOptionEntry** mod_option_store() {
  static ModOptionEntry* head = nullptr;
  return &head;
}

// Walks the links instead of the nodes: the result points at the pointer to the match, or at the
// null that ends the list, where a new entry can be hooked on. Package settings match with an
// empty feature ID, so null is compared as "".
ModOptionEntry** mod_option_find(const ModHostOps* ops, const char* package_id, const char* feature_id,
                                 const char* setting_id) {
  ModOptionEntry** link = mod_option_store();
  for (; *link; link = &(*link)->next) {
    const ModOptionEntry& e = **link;
    // The owner is part of the key, so equal IDs under two host tables stay apart.
    if (e.owner == ops && std::strcmp(e.package_id, package_id) == 0 &&
        std::strcmp(e.feature_id, feature_id ? feature_id : "") == 0 && std::strcmp(e.setting_id, setting_id) == 0)
      break;
  }
  return link;
}

namespace {

// Stores one path setting through the feature's or the package's slot; false (text already written) on failure.
bool mod_option_store_value(LauncherModel* m, const ModHostOps* ops, const char* package_id, const char* feature_id,
                            const char* setting_id, const char* value) {
  const bool feature = feature_id && *feature_id;
  // A value of 128 characters or more is refused, not cut, because a shortened path would name
  // something else. The feature ID then decides between the feature's slot and the package's.
  const bool ok = ops && std::strlen(value) < 128 &&
                  (feature ? ops->feature_set_setting &&
                                 ops->feature_set_setting(ops->user, package_id, feature_id, setting_id, value)
                           : ops->package_set_setting && ops->package_set_setting(ops->user, package_id, setting_id, value));
  if (ok) mod_bios_recheck(m);
  else mod_report_failure(m);
  return ok;
}

}  // namespace

void picker_done_mod_import(LauncherModel* m, const ModHostOps* ops, const std::string& package_id,
                            const std::string& feature_id, const std::string& setting_id, const char* path) {
  if (!path || !*path) return;
  mod_option_store_value(m, ops, package_id.c_str(), feature_id.c_str(), setting_id.c_str(), path);
}

bool mod_setting_browse(const ModHostOps* ops, const char* package_id, const char* feature_id, const char* setting_id,
                        const char* title, LauncherModel* m, const char* typed) {
  // IDs must be present and at most 95 characters long; only the feature ID may be null, for a
  // package setting.
  if (!ops || empty(package_id) || std::strlen(package_id) >= 96) return false;
  if (feature_id && std::strlen(feature_id) >= 96) return false;
  if (empty(setting_id) || std::strlen(setting_id) >= 96) return false;
  const ModOptionEntry* node = *mod_option_find(ops, package_id, feature_id, setting_id);
  if (!node) return false;
  // Description and patterns are copied out of the entry before the host is called, so nothing
  // later depends on the entry staying as it was.
  const std::string description = node->filter_description;
  std::vector<std::string> patterns;
  for (int i = 0; i < node->pattern_count && i < 8; ++i) patterns.emplace_back(node->patterns[i]);
  // Stored before the picker opens, so typed text is kept even if the picker is cancelled.
  if (typed) mod_option_store_value(m, ops, package_id, feature_id, setting_id, typed);
  // The lambda owns copies of the IDs. The pointers come from structs that last for one frame, and
  // the completion may run after that.
  picker_open_file(m, title, std::move(patterns), description.empty() ? nullptr : description.c_str(),
                   [m, ops, package = std::string(package_id), feature = std::string(feature_id ? feature_id : ""),
                    setting = std::string(setting_id)](const char* path) {
                     picker_done_mod_import(m, ops, package, feature, setting, path);
                   });
  return true;
}

// Looks in the package of the given feature. A null out asks only whether the feature exists; when
// nothing is found, *out is left untouched.
bool mod_feature_find(const ModHostOps* ops, const ModFeatureInfo& feature, const char* feature_id,
                      ModFeatureInfo* out) {
  if (!ops || !ops->feature_count || !ops->feature_info || !feature_id) return false;
  const int count = ops->feature_count(ops->user);
  for (int i = 0; i < count; ++i) {
    ModFeatureInfo f;
    if (!read_feature(ops, i, &f)) continue;
    if (std::strcmp(f.package_id, feature.package_id) == 0 && std::strcmp(f.id, feature_id) == 0) {
      if (out) *out = f;
      return true;
    }
  }
  return false;
}

void mod_feature_set_enabled(LauncherModel* m, const ModFeatureInfo* f, bool on) {
  if (!m) return;
  const ModHostOps* ops = m->mods;
  // The null tests come first because the later terms read f and ops. The runtime settings package
  // can't be switched here, and a hidden_unless_enabled feature can be switched only while it is
  // enabled and the host does not hide such features.
  bool refused = !f || !ops || !ops->feature_set_enabled || !mod_changes_allowed(m) ||
                 std::strcmp(f->package_id, "psx.runtime.settings") == 0 ||
                 (f->hidden_unless_enabled && (ops->hide_hidden_features || !f->enabled));
  if (!refused && ops->feature_set_enabled(ops->user, f->package_id, f->id, on ? 1 : 0)) {
    // Switching on starts the questions for missing required files, from resource 0.
    if (on) mod_resource_prompt_next(m, f->package_id, f->id, 0);
  } else {
    mod_report_failure(m);
  }
  mod_bios_recheck(m);
}

// ---------------------------------------------------------------------------------------------------------------
// Resources

void mod_resource_chosen(const ModResourcePrompt& prompt, const char* path) {
  LauncherModel* model = prompt.model;
  const ModHostOps* host = model->mods;
  // Stays false for an import, which has only been started here, and for a refused file. The done
  // callback runs in either case, and with a null path too, so it can tell "nothing chosen" from a
  // failure.
  bool taken = false;
  if (path && host) {
    if (prompt.import) {
      start_content_import_job(model, prompt.package.c_str(), prompt.feature.c_str(), prompt.resource.c_str(), path);
    } else if (host->resource_set && host->resource_set(host->user, prompt.package.c_str(), prompt.feature.c_str(),
                                                        prompt.resource.c_str(), path)) {
      status_printf(model, "%s verified. Changes apply on PLAY.", prompt.label.c_str());
      taken = true;
    } else {
      mod_report_failure(model);
    }
  }
  if (prompt.done) prompt.done(path, taken);
}

void picker_done_mod_resource(const ModResourcePrompt& prompt, const char* path) { mod_resource_chosen(prompt, path); }

void picker_done_mod_resource_step(LauncherModel* m, const std::string& package_id, const std::string& feature_id,
                                   int index, const std::string& label, const char* path, bool chosen) {
  // A stored file moves on: after index 2 the search resumes at 3. No path leaves a reminder and
  // stops. A path that was not stored also stops, and the text already in the status stays.
  if (chosen)
    mod_resource_prompt_next(m, package_id, feature_id, index + 1);
  else if (!path)
    status_printf(m, "%s not selected. Select it under Files before PLAY.", label.c_str());
}

void mod_resource_prompt(LauncherModel* m, const char* package_id, const char* feature_id, const ModResource& r,
                         ModResourceDone done) {
  const ModHostOps* ops = m ? m->mods : nullptr;
  if (!ops || kind_is(r.kind, "managed")) return;
  // Importing needs both the resource's flag and the host's slot. With one of them missing, the
  // chosen path goes to resource_set instead.
  const bool import = r.import_as_content && ops->content_import;
  if (!import && !ops->resource_set) return;
  // Shared ownership lets the completion be copied and run after this call returns, with the
  // copies using one prompt and one done callback.
  auto prompt = std::make_shared<ModResourcePrompt>(
      ModResourcePrompt{m, package_id, feature_id, r.id, r.label, import, std::move(done)});
  PickerCompletion chosen = [prompt](const char* path) { picker_done_mod_resource(*prompt, path); };
  if (folder_kind(r.kind))
    picker_select_folder(m, r.label, chosen);
  else
    picker_open_file(m, r.label, split_patterns(r.patterns), r.type_description[0] ? r.type_description : nullptr,
                     chosen);
}

void mod_resource_prompt_next(LauncherModel* m, const std::string& package_id, const std::string& feature_id,
                              int first_index) {
  const ModHostOps* ops = m ? m->mods : nullptr;
  if (!ops || !ops->resource_count || !ops->resource_info || (!ops->resource_set && !ops->content_import)) return;
  const int count = ops->resource_count(ops->user, package_id.c_str(), feature_id.c_str());
  for (int i = first_index; i < count; ++i) {
    ModResource r{};
    if (!ops->resource_info(ops->user, package_id.c_str(), feature_id.c_str(), i, &r)) continue;
    r.kind[63] = r.path[1023] = r.label[127] = '\0';
    // Skips what is optional, already has a path or is managed, so the first resource left is a
    // required one still missing.
    if (!r.required || r.path[0] || kind_is(r.kind, "managed")) continue;
    const std::string label = r.label;
    // One prompt is opened per call. Its callback carries the index and leads back to this
    // function from the next one, so the questions come one after another.
    mod_resource_prompt(m, package_id.c_str(), feature_id.c_str(), r,
                        [m, package_id, feature_id, i, label](const char* path, bool chosen) {
                          picker_done_mod_resource_step(m, package_id, feature_id, i, label, path, chosen);
                        });
    return;
  }
}

bool start_content_import_job(LauncherModel* m, const char* package_id, const char* feature_id,
                              const char* resource_id, const char* path) {
  const ModHostOps* ops = m ? m->mods : nullptr;
  // Refused while job_running is set, so that one job can't overwrite the fields of another.
  if (!ops || !ops->content_import || m->job_running) return false;
  // The import works from the game image in use: the patched copy when there is one.
  const char* source = m->patched_image[0]                ? m->patched_image
                       : m->selected_image.has_image ? m->selected_image.path
                                                     : "";
  if (!*source) {
    copy_text(m->mod_status, sizeof m->mod_status, "Select your game image before importing content.");
    return false;
  }
  // A null text counts as fitting. The test is < and not <=, which leaves a byte for the
  // terminator.
  auto fits = [](const char* text, size_t size) { return !text || std::strlen(text) < size; };
  PrepareJob* job = prepare_job();
  // prepare_job_reset stands last in the chain, so it runs only after each length has passed; the
  // copies below follow it and can't be cut short.
  if (!fits(package_id, sizeof job->import_names[0]) || !fits(feature_id, sizeof job->import_names[1]) ||
      !fits(resource_id, sizeof job->import_names[2]) || empty(path) || !fits(path, sizeof job->resource_path) ||
      !fits(source, sizeof job->source_path) || !prepare_job_reset(m, kJobContentImport, source)) {
    copy_text(m->mod_status, sizeof m->mod_status, "The selected resource path is too long or invalid.");
    return false;
  }
  copy_text(job->import_names[0], sizeof job->import_names[0], package_id);
  copy_text(job->import_names[1], sizeof job->import_names[1], feature_id);
  copy_text(job->import_names[2], sizeof job->import_names[2], resource_id);
  copy_text(job->resource_path, sizeof job->resource_path, path);
  g_import.owner = m;
  g_import.queued = true;
  // Set when the job is queued, not when the thread starts. From here on mod_changes_allowed says
  // no and both tabs draw nothing.
  m->job_running = true;
  m->status_line[0] = '\0';
  copy_text(m->job_title, sizeof m->job_title, "Importing game content");
  copy_text(m->job_text, sizeof m->job_text, "Checking your files and preparing content...");
  m->job_progress = -1.0f;
  return true;
}

// Called again and again while an import is going. Returns true once, in the call that ends it,
// whether by success, by failure or because the thread could not start.
bool mod_content_import_poll(LauncherModel* m) {
  if (g_import.owner != m || !m) return false;
  if (g_import.queued) {
    g_import.queued = false;
    PrepareJobOps jops{};
    jops.content_import = m->mods ? m->mods->content_import : nullptr;
    jops.content_import_user = m->mods ? m->mods->user : nullptr;
    if (!prepare_job_start(&jops)) {
      // A failed start is also joined and undone: owner and job_running must be cleared, or later
      // imports and mod changes would stay blocked.
      prepare_job_join();
      g_import.owner = nullptr;
      m->job_running = false;
      m->job_title[0] = m->job_text[0] = '\0';
      copy_text(m->mod_status, sizeof m->mod_status, "Failed to start prepare thread.");
      return true;
    }
    return false;
  }
  PrepareJobPoll poll = prepare_job_poll(m);
  if (!poll.finished) return false;
  g_import.owner = nullptr;
  m->job_running = false;
  m->job_title[0] = m->job_text[0] = '\0';
  if (poll.ok)
    copy_text(m->mod_status, sizeof m->mod_status, "Content imported. Changes apply on PLAY.");
  else
    copy_text(m->mod_status, sizeof m->mod_status,
              !poll.message.empty() ? poll.message.c_str() : "Content import failed; previous selection retained.");
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Quick Mods

void draw_quick_mods(LauncherModel* m) {
  ui_section_header("Quick Mods");
  const ModHostOps* ops = m ? m->mods : nullptr;
  if (!feature_mode(ops)) return;
  std::vector<ModFeatureEntry> list;
  const int count = ops->feature_count(ops->user);
  for (int i = 0; i < count; ++i) {
    ModFeatureEntry e{i, {}};
    if (!read_feature(ops, i, &e.info)) continue;
    const ModFeatureInfo& f = e.info;
    // Features with a place on a Settings page are left out even when marked for Quick Mods.
    if (!f.show_in_quick_mods || mod_feature_settings_page(f.package_id) ||
        std::strcmp(f.package_id, "psx.runtime.settings") == 0)
      continue;
    if (f.hidden_unless_enabled && (ops->hide_hidden_features || !f.enabled)) continue;
    list.push_back(e);
  }
  std::sort(list.begin(), list.end(), mod_feature_sort_less);
  const bool allowed = mod_changes_allowed(m);
  if (!allowed) ImGui::BeginDisabled();
  ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false);
  for (const ModFeatureEntry& e : list) {
    const ModFeatureInfo& f = e.info;
    // A feature is identified by its package and its own ID together, so both go on the ID stack;
    // equal feature IDs in two packages then give separate controls.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    bool flip = ImGui::Checkbox("##enabled", &on);
    bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0);
    ImGui::TextWrapped("%s", f.label);
    ImGui::PopTextWrapPos();
    hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    // The label is a separate item, so a click on it is tested here to make it work like the box.
    if (allowed && ImGui::IsItemClicked(ImGuiMouseButton_Left)) flip = true;
    // The new state comes from the host's flag and not from on, because a click on the text leaves
    // on unchanged.
    if (flip) mod_feature_set_enabled(m, &f, f.enabled == 0);
    if (hovered) {
      // The feature's own warning comes before the page's last status text, and with neither there
      // is no tooltip.
      if (f.warning && f.status[0])
        ImGui::SetTooltip("%s", f.status);
      else if (m->mod_status[0])
        ImGui::SetTooltip("%s", m->mod_status);
    }
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (!allowed) ImGui::EndDisabled();
}

// ---------------------------------------------------------------------------------------------------------------
// Features tab

void draw_mod_validation_report(LauncherModel* m, const Theme* theme, const ModFeatureInfo& f) {
  const ModHostOps* ops = m->mods;
  if (f.status[0]) {
    ImGui::NewLine();
    wrapped(f.status, f.warning ? theme->warn : theme->text_muted);
  }
  if (!ops->validation_count || !ops->validation_entry) return;
  const int count = ops->validation_count(ops->user, f.package_id, f.id);
  if (count <= 0) return;
  ImGui::NewLine();
  ImGui::TextColored(v4(theme->accent), "Validation");
  ImGui::Separator();
  for (int i = 0; i < count; ++i) {
    ModDiagnostic d{};
    if (!ops->validation_entry(ops->user, f.package_id, f.id, i, &d)) continue;
    d.subject[191] = d.message[511] = d.other_package[95] = d.other_feature[95] = '\0';
    ImGui::PushID(i);
    wrapped(d.message, d.severity == 2 ? theme->warn : theme->text_muted);
    if (d.subject[0]) ImGui::TextColored(v4(theme->text_muted), "Resource: %s", d.subject);
    if (d.other_feature[0])
      ImGui::TextColored(v4(theme->text_muted), "Also involved: %s%s%s", d.other_package,
                         d.other_package[0] ? " / " : "", d.other_feature);
    ImGui::PopID();
  }
}

namespace {

void draw_feature_files(LauncherModel* m, const Theme* theme, const ModFeatureInfo& f) {
  const ModHostOps* ops = m->mods;
  // With neither way to hand over a file, the section is not drawn at all, since its buttons would
  // do nothing.
  if (!ops->resource_count || !ops->resource_info || (!ops->resource_set && !ops->content_import)) return;
  const int count = ops->resource_count(ops->user, f.package_id, f.id);
  if (count <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(v4(theme->accent), "Files");
  for (int i = 0; i < count; ++i) {
    ModResource r{};
    if (!ops->resource_info(ops->user, f.package_id, f.id, i, &r)) continue;
    r.id[95] = r.label[127] = r.description[511] = r.path[1023] = r.status[255] = r.patterns[127] = '\0';
    r.type_description[127] = r.kind[63] = '\0';
    if (kind_is(r.kind, "managed")) continue;
    // A host that can import but not set paths can serve only the resources meant for import.
    if (!ops->resource_set && !(r.import_as_content && ops->content_import)) continue;
    ImGui::PushID(r.id);
    const bool folder = folder_kind(r.kind);
    ImGui::PushTextWrapPos(0);
    if (r.required)
      ImGui::TextWrapped("%s", r.label);
    else
      ImGui::TextWrapped("%s %s", r.label, "(optional)");
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    ImGui::PopTextWrapPos();
    if (!folder) {
      std::vector<std::string> pats = split_patterns(r.patterns);
      // These pointers refer into pats, which must stay alive and unchanged until the filter is
      // built.
      std::vector<const char*> list;
      for (const std::string& p : pats) list.push_back(p.c_str());
      char filter[512] = {};
      picker_build_filter(list.data(), int(list.size()), filter);
      ImGui::TextColored(v4(theme->text_muted), "File types: %s", filter);
    }
    const bool texture_pack = std::strcmp(r.type_description, "HD texture pack") == 0;
    const char* status = r.status[0] ? r.status : "Not selected";
    // The order of the tests decides the colour. Satisfied comes first; then a status starting
    // with "Not installed" stays muted even for a required file; last, a required file or one
    // whose path is set but not satisfied gets the warning colour. A required file without a
    // status shows "Not selected" as a warning, while an optional one without a path stays muted.
    ImVec4 colour = v4(theme->text_muted);
    if (r.satisfied && texture_pack)
      colour = ImVec4(0.25f, 0.8f, 0.35f, 1.0f);
    else if (r.satisfied)
      colour = v4(theme->accent2);
    else if (std::strncmp(status, "Not installed", 13) == 0 || std::strncmp(status, "No texture pack installed", 25) == 0)
      colour = v4(theme->text_muted);
    else if (r.required || r.path[0])
      colour = v4(theme->warn);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(colour, "%s", status);
    ImGui::PopTextWrapPos();
    if (r.path[0]) {
      ImGui::TextColored(v4(theme->text_muted), "%s", file_name_part(r.path));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const char* button = texture_pack ? "Select Texture Pack Folder"
                         : r.path[0]  ? (folder ? "Change folder" : "Change file")
                                      : (folder ? "Select folder" : "Select file");
    // The caption changes with the selection while the ID is built from the fixed word. The null
    // callback means that a choice made here does not lead on to the next missing file.
    if (ImGui::Button(ui_fixed_id(button, "resource").c_str())) mod_resource_prompt(m, f.package_id, f.id, r, nullptr);
    if (kind_is(r.kind, "file-or-directory")) {
      ImGui::SameLine();
      if (ImGui::Button("Select folder##as_folder")) {
        // Works on a copy with kind "directory", which makes mod_resource_prompt open the folder
        // picker; r keeps its own kind for the rest of the row.
        ModResource as_folder = r;
        copy_text(as_folder.kind, sizeof as_folder.kind, "directory");
        mod_resource_prompt(m, f.package_id, f.id, as_folder, nullptr);
      }
    }
    // A required file can be changed but not cleared. An empty path is what clears the selection
    // in the host.
    if (!r.required && r.path[0] && ops->resource_set) {
      ImGui::SameLine();
      if (ImGui::Button("Clear selection")) {
        if (ops->resource_set(ops->user, f.package_id, f.id, r.id, ""))
          status_printf(m, "%s selection cleared. Changes apply on PLAY.", r.label);
        else
          mod_report_failure(m);
      }
    }
    if (folder && r.path[0]) {
      ImGui::SameLine();
      if (ImGui::Button("Open folder")) {
        std::string url, error;
        if (picker_check_folder(r.path, &url, &error) && launcher_open_url(url.c_str())) {
          status_printf(m, "%s opened.", r.label);
        } else {
          // Takes the first text there is: the folder check's, SDL's, then a fixed sentence, so
          // the status never ends in an empty reason.
          if (error.empty()) error = SDL_GetError();
          if (error.empty()) error = "The system folder opener failed.";
          status_printf(m, "Could not open folder: %s", error.c_str());
        }
      }
    }
    ImGui::PopID();
  }
}

void draw_feature_detail(LauncherModel* m, const Theme* theme, const ModFeatureInfo& f) {
  const ModHostOps* ops = m->mods;
  ImGui::TextColored(v4(theme->accent2), "%s", f.label);
  if (m->quick_mods_offered && ops->set_quick_mod) {
    bool quick = f.show_in_quick_mods != 0;
    if (ImGui::Checkbox("Show in Quick Mods", &quick) &&
        !ops->set_quick_mod(ops->user, f.package_id, f.id, quick ? 1 : 0))
      mod_report_failure(m);
  }
  if (f.maturity == kMaturityExperimental) {
    ImGui::SameLine();
    ImGui::TextColored(v4(theme->warn), "EXPERIMENTAL");
  } else if (f.maturity == kMaturityDeveloper) {
    ImGui::SameLine();
    ImGui::TextColored(v4(theme->accent2), "DEVELOPER");
  }
  if (f.group[0]) {
    ImGui::SameLine();
    ImGui::TextColored(v4(theme->text_muted), "%s", f.group);
  }
  ImGui::TextColored(v4(theme->text_muted), "%s %s%s%s", "From", f.package_title[0] ? f.package_title : f.package_id,
                     f.package_version[0] ? " " : "", f.package_version);
  ui_credits_line(f.author, f.links, f.link_count, theme);
  if (f.source_url[0]) {
    ImGui::TextColored(v4(theme->text_muted), "Source: ");
    ImGui::SameLine(0, 0);
    ui_mod_link(f.source_link_text[0] ? f.source_link_text : "Project page", f.source_url, theme);
  }
  if (f.maturity == kMaturityExperimental) wrapped(kExperimental, theme->warn);
  if (f.maturity == kMaturityDeveloper) wrapped(kDeveloper, theme->accent2);
  ImGui::Spacing();
  if (f.description[0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextWrapped("%s", f.description);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  if (f.camera_controls) {
    ImGui::Separator();
    ImGui::TextColored(v4(theme->accent), "3D camera controls");
    ImGui::PushTextWrapPos(0);
    ImGui::TextWrapped("%s", f.enabled ? "This mod adds live camera input. Review the current right-stick and "
                                         "keyboard bindings before playing."
                                       : "Enable this feature to expose its camera bindings on the Controller page.");
    ImGui::PopTextWrapPos();
    if (f.enabled && ImGui::Button("Review Camera Bindings")) launcher_set_page(m, kPageControllerConfig);
  }
  ModFeatureInfo osd;
  // The other half of the rule in feature_listed: "osd" has no row of its own beside "inputs", so
  // it is switched from here through its own entry.
  if (std::strcmp(f.id, "inputs") == 0 && mod_feature_find(ops, f, "osd", &osd)) {
    ImGui::TextUnformatted("Input Display");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##input_display", osd.enabled ? "On" : "Off")) {
      if (ui_list_item("Off", !osd.enabled)) mod_feature_set_enabled(m, &osd, false);
      if (ui_list_item("On", osd.enabled != 0)) mod_feature_set_enabled(m, &osd, true);
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered() && osd.description[0]) ImGui::SetTooltip("%s", osd.description);
  }
  // Settings are drawn only when the host can both describe and store them.
  if (ops->feature_setting_info && ops->feature_set_setting && f.setting_count > 0) {
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    bool first = true;
    for (int i = 0; i < f.setting_count; ++i) {
      ModSetting s{};
      if (!ops->feature_setting_info(ops->user, f.package_id, f.id, i, &s)) continue;
      s.id[95] = s.label[127] = s.description[511] = s.group[95] = s.value[127] = s.default_value[127] = '\0';
      // Headings follow the order the host gives: settings of one group that are not next to each
      // other get the heading twice.
      if (group_changed(&first, &group, s.group)) {
        ImGui::Spacing();
        group_heading(s.group[0] ? s.group : "Configuration", theme);
      }
      ui_mod_setting_row(m, f, s);
    }
  }
  draw_feature_files(m, theme, f);
  draw_mod_validation_report(m, theme, f);
}

}  // namespace

// Works in a fixed order: bring the selection in line with the host's count, collect and sort,
// draw the list, then read the selected feature again for the detail pane. mods_selected_feature
// is an index in the host's list, not a row number.
void draw_mod_features(LauncherModel* m, const Theme* theme) {
  const ModHostOps* ops = m->mods;
  if (m->job_running || !feature_mode(ops)) return;
  const int count = ops->feature_count(ops->user);
  const bool ps2 = is_ps2(m);
  char install[64];
  std::snprintf(install, sizeof install, "Install %s", mod_package_extension(ops));
  install_button(m, install, picker_done_mod_install);
  if (ImGui::Button("Disable all")) disable_all_mods(ops, m->mod_status);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", ps2 ? "Disable every mod feature" : "Disable every installed mod feature");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", ps2 ? "Search mods..." : "Search features, groups, packages...",
                           m->mods_search, sizeof m->mods_search);
  if (m->mod_status[0]) wrapped(m->mod_status, theme->warn);
  // The number of features can change, so the index is brought into range: with 3 features a
  // stored 7 becomes 2, and with none it becomes 0.
  if (count <= 0) m->mods_selected_feature = 0;
  else if (m->mods_selected_feature >= count) m->mods_selected_feature = count - 1;
  if (m->mods_selected_feature < 0) m->mods_selected_feature = 0;
  std::vector<ModFeatureEntry> list;
  int first_eligible = -1;
  bool selected_eligible = false;
  for (int i = 0; i < count; ++i) {
    ModFeatureEntry e{i, {}};
    if (!read_feature(ops, i, &e.info) || !feature_listed(ops, e.info)) continue;
    // Eligibility is noted before the search is applied, so typing in the box does not drop a
    // selected feature that the search hides.
    if (first_eligible < 0) first_eligible = i;
    if (i == m->mods_selected_feature) selected_eligible = true;
    if (mod_feature_search_match(m->mods_search, e.info)) list.push_back(e);
  }
  std::sort(list.begin(), list.end(), mod_feature_sort_less);
  if (!selected_eligible && first_eligible >= 0) {
    // Takes the top row in sorted order, or the first eligible feature when the search leaves no
    // rows.
    m->mods_selected_feature = list.empty() ? first_eligible : list.front().index;
    selected_eligible = true;
  }
  // Left pane: the list in runs of one group.
  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
  bool open = true;
  for (size_t k = 0; k < list.size(); ++k) {
    const ModFeatureInfo& f = list[k].info;
    // The sort has put equal groups side by side, so a changed name is enough to start a new
    // header.
    if (k == 0 || std::strcmp(f.group, list[k - 1].info.group) != 0) {
      // Label and id are both the group name: room for two whole names, so the id is never cut.
      char header[2 * sizeof f.group + 4];
      std::snprintf(header, sizeof header, "%s###%s", f.group[0] ? f.group : "General",
                    f.group[0] ? f.group : "##general");
      // Opens the groups during a search, so that no match is hidden in a folded one.
      if (m->mods_search[0]) ImGui::SetNextItemOpen(true);
      open = ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen);
    }
    if (!open) continue;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &on)) mod_feature_set_enabled(m, &f, on);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s %s\n%s%s%s", f.enabled ? "Disable" : "Enable", f.label, f.description,
                        f.status[0] ? "\n" : "", f.status);
    ImGui::SameLine();
    if (f.warning) {
      ImGui::TextColored(v4(theme->warn), "!");
      if (ImGui::IsItemHovered() && f.status[0]) ImGui::SetTooltip("%s", f.status);
      ImGui::SameLine();
    }
    if (f.maturity == kMaturityExperimental || f.maturity == kMaturityDeveloper) {
      const bool exp = f.maturity == kMaturityExperimental;
      ImGui::TextColored(v4(exp ? theme->warn : theme->accent2), "%s", exp ? "EXP" : "DEV");
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s\n%s", exp ? "EXPERIMENTAL" : "DEVELOPER", exp ? kExperimental : kDeveloper);
      ImGui::SameLine();
    }
    char row[300];
    const bool second = f.package_title[0] && std::strcmp(f.package_title, f.label) != 0;
    std::snprintf(row, sizeof row, "%s%s%s", f.label, second ? "\n" : "", second ? f.package_title : "");
    if (ImGui::Selectable(row, list[k].index == m->mods_selected_feature, 0, ImVec2(0, 44)))
      m->mods_selected_feature = list[k].index;
    ImGui::PopID();
    ImGui::PopID();
  }
  if (list.empty())
    ImGui::TextColored(v4(theme->text_muted), "%s",
                       first_eligible >= 0 ? "No matching features." : "No mod features installed.");
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
  ModFeatureInfo f;
  // Read again rather than taken from the list: the search may have left it out, and a checkbox
  // above may have changed it in this frame.
  if (first_eligible < 0 || !read_feature(ops, m->mods_selected_feature, &f) || !feature_listed(ops, f))
    ImGui::TextColored(v4(theme->text_muted), "Install or select a feature to configure it.");
  else
    draw_feature_detail(m, theme, f);
  ImGui::EndChild();
}

// ---------------------------------------------------------------------------------------------------------------
// Installed packages tab

void draw_mod_packages(LauncherModel* m, const Theme* theme) {
  const ModHostOps* ops = m->mods;
  if (m->job_running || !ops || !ops->package_count || !ops->package_info) return;
  // With feature slots, switching and settings belong to the Features tab, and this tab is left
  // with versions and removal.
  const bool features = feature_mode(ops);
  char install[64];
  std::snprintf(install, sizeof install, "Install %s", mod_package_extension(ops));
  install_button(m, install, picker_done_mod_install_list);
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mods_search, sizeof m->mods_search);
  if (m->mod_status[0]) {
    ImGui::SameLine();
    ImGui::TextColored(v4(theme->warn), "%s", m->mod_status);
  }
  const int count = ops->package_count(ops->user);
  // False covers both an unreadable entry and one that is not to be listed, hidden or built in.
  // The list and the detail pane share it, so they agree on what can be shown.
  auto read_package = [&](int i, ModPackageInfo* p) {
    *p = ModPackageInfo{};
    if (!ops->package_info(ops->user, i, p)) return false;
    p->id[95] = p->version[31] = p->title[127] = p->problem_text[255] = '\0';
    return mod_feature_visible(ops, p) && !mod_builtin_package(p->id);
  };
  int first_eligible = -1;
  bool selected_eligible = false;
  ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
  int listed = 0;
  for (int i = 0; i < count; ++i) {
    ModPackageInfo p;
    if (!read_package(i, &p)) continue;
    if (first_eligible < 0) first_eligible = i;
    if (i == m->mods_selected_package) selected_eligible = true;
    if (!mod_search_match(m->mods_search, p)) continue;
    ++listed;
    ImGui::PushID(i);
    char row[200];
    if (features)
      std::snprintf(row, sizeof row, "%s\n%s", p.title, p.version);
    else
      std::snprintf(row, sizeof row, "%s\n%s  %s", p.title, p.version, p.enabled ? "[enabled]" : "[disabled]");
    if (ImGui::Selectable(ui_fixed_id(row, "package").c_str(), i == m->mods_selected_package, 0, ImVec2(0, 52)))
      m->mods_selected_package = i;
    if (p.problem) wrapped(p.problem_text, theme->warn);
    ImGui::PopID();
  }
  if (listed == 0) ImGui::TextColored(v4(theme->text_muted), "No matching packages.");
  ImGui::EndChild();
  // Comes after the list, so a replaced selection fills the detail pane now and is highlighted in
  // the next frame.
  if (!selected_eligible && first_eligible >= 0) m->mods_selected_package = first_eligible;
  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
  ModPackageInfo p;
  if (first_eligible < 0 || !read_package(m->mods_selected_package, &p)) {
    ImGui::TextColored(v4(theme->text_muted), "Install or select a package to configure it.");
    // ImGui needs the child closed on this early way out too.
    ImGui::EndChild();
    return;
  }
  ImGui::TextColored(v4(theme->accent2), "%s", p.title);
  ImGui::SameLine();
  ImGui::TextColored(v4(theme->text_muted), "%s", p.version);
  ui_credits_line(p.author, p.links, p.link_count, theme);
  if (p.description[0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextWrapped("%s", p.description);
    ImGui::PopTextWrapPos();
  }
  if (p.source_url[0]) {
    ImGui::TextColored(v4(theme->text_muted), "Source: ");
    ImGui::SameLine(0, 0);
    ui_mod_link(p.source_link_text[0] ? p.source_link_text : "Project page", p.source_url, theme);
  }
  if (p.licence[0]) ImGui::TextColored(v4(theme->text_muted), "License: %s", p.licence);
  ImGui::NewLine();
  // Tells the next control whether the row has begun, so the box, version combo and Remove line up
  // whichever of them are present.
  bool same_line = false;
  if (!features) {
    bool on = p.enabled != 0;
    if (ImGui::Checkbox("Enabled", &on)) {
      if (!ops->package_set_enabled || !ops->package_set_enabled(ops->user, p.id, on)) mod_report_failure(m);
      mod_bios_recheck(m);
    }
    same_line = true;
  }
  if (ops->package_version_count && ops->package_version_info && ops->package_select_version &&
      ops->package_version_count(ops->user, p.id) > 1) {
    if (same_line) ImGui::SameLine();
    same_line = true;
    const int versions = ops->package_version_count(ops->user, p.id);
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", p.version)) {
      for (int v = 0; v < versions; ++v) {
        ModPackageVersion ver{};
        if (!ops->package_version_info(ops->user, p.id, v, &ver)) continue;
        ver.version[31] = '\0';
        ImGui::PushID(v);
        if (ui_list_item(ver.version, ver.current != 0) &&
            !ops->package_select_version(ops->user, p.id, &ver))
          mod_report_failure(m);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
  }
  if (p.removable) {
    if (same_line) ImGui::SameLine();
    static const ModalForm kRemove{.name = "Remove mod package?", .centre = kModalNever};
    if (ImGui::Button("Remove")) modal_open(kRemove);
    // The dialog is begun outside the button's test, because it must be drawn in each frame until
    // it is answered and the button is true for one frame.
    if (modal_begin(kRemove, nullptr)) {
      ImGui::Text("Remove %s %s from this installation?", p.title, p.version);
      const ModalAnswer answer =
          modal_confirm_buttons({.confirm = "Remove", .confirm_size = ImVec2(110, 0), .cancel_size = ImVec2(110, 0)});
      if (answer == kModalConfirm) {
        if (ops->package_remove && ops->package_remove(ops->user, p.id, p.version)) {
          // Moves to the entry before, so 3 becomes 2; if that one is not listed, the check after
          // the list picks the first eligible one.
          if (m->mods_selected_package > 0) --m->mods_selected_package;
        } else {
          mod_report_failure(m);
        }
      }
      modal_end(answer == kModalNone);
    }
  }
  ImGui::Separator();
  if (!features && ops->package_setting_info) {
    std::string group;
    bool first = true;
    for (int i = 0; i < p.setting_count; ++i) {
      ModSetting s{};
      if (!ops->package_setting_info(ops->user, p.id, i, &s)) continue;
      s.id[95] = s.label[127] = s.description[511] = s.group[95] = s.value[127] = s.default_value[127] = '\0';
      if (m->mods_search[0]) {
        // Reuses the package search on a copy whose title and description are the setting's. The
        // ID and author stay, so a search that matches either keeps all the settings, while one
        // that matches the package title alone hides them.
        ModPackageInfo probe = p;
        copy_text(probe.title, sizeof probe.title, s.label);
        const std::string text = std::string(s.description) + " " + s.group;
        copy_text(probe.description, sizeof probe.description, text.c_str());
        if (!mod_search_match(m->mods_search, probe)) continue;
      }
      if (group_changed(&first, &group, s.group)) {
        ImGui::NewLine();
        group_heading(s.group[0] ? s.group : "General", theme);
      }
      ui_mod_package_setting_row(m, p, s);
    }
  }
  ImGui::EndChild();
}

// ---------------------------------------------------------------------------------------------------------------
// Presets, load failures, ROM patch block and the page

void draw_mod_presets(LauncherModel* m, const Theme* theme) {
  const ModHostOps* ops = m->mods;
  if (!ops || !ops->preset_count || !ops->preset_info || !ops->current_preset || !ops->apply_preset) return;
  const int count = ops->preset_count(ops->user);
  if (count < 1 || count > 64) return;
  const char* current = ops->current_preset(ops->user, &m->settings);
  std::vector<ModPreset> presets;
  // Stays "Custom" when the host names no current preset or one that is not in the list.
  std::string preview = "Custom";
  for (int i = 0; i < count; ++i) {
    ModPreset p{};
    if (!ops->preset_info(ops->user, i, &p)) continue;
    p.id[63] = p.label[95] = p.description[511] = '\0';
    if (current && std::strcmp(p.id, current) == 0) preview = p.label;
    presets.push_back(p);
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Preset");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(280);
  if (ImGui::BeginCombo("##mod_preset", preview.c_str())) {
    for (size_t i = 0; i < presets.size(); ++i) {
      const ModPreset& p = presets[i];
      ImGui::PushID(int(i));
      // Passes the ID and not the position; apply_mod_preset looks the preset up again in the host
      // and writes or clears mod_status.
      if (ui_list_item(p.label, current && std::strcmp(p.id, current) == 0))
        apply_mod_preset(ops, p.id, &m->settings, m->mod_status);
      if (ImGui::IsItemHovered() && p.description[0]) ImGui::SetTooltip("%s", p.description);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::TextColored(v4(theme->text_muted), "Individual options remain editable.");
  ImGui::NewLine();
}

void draw_mod_load_failures(LauncherModel* m, const Theme* theme) {
  const ModHostOps* ops = m->mods;
  if (!ops || !ops->load_failure_count || !ops->load_failure_entry) return;
  const int count = ops->load_failure_count(ops->user);
  if (count < 1) return;
  char label[96];
  std::snprintf(label, sizeof label,
                count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded", count);
  // The label contains the count, so the ID is fixed separately; otherwise a new count would make
  // a new header and lose its open state.
  if (ImGui::CollapsingHeader(ui_fixed_id(label, "load_failures").c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextColored(v4(theme->text_muted),
                       "These are not installed. Fix the manifest and restart, or run: duroro validate <path>");
    for (int i = 0; i < count; ++i) {
      ModDiagnostic d{};
      if (!ops->load_failure_entry(ops->user, i, &d)) continue;
      d.subject[191] = d.message[511] = '\0';
      ImGui::PushID(i);
      wrapped(d.message, theme->warn);
      if (d.subject[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextWrapped("%s", d.subject);
        ImGui::PopTextWrapPos();
      }
      ImGui::PopID();
    }
    ImGui::NewLine();
  }
  ImGui::Separator();
  ImGui::NewLine();
}

void picker_done_rom_patch(LauncherModel* m, const char* path) {
  if (!path || !m->host.rom_patch_row) return;
  // A path that doesn't fit ends here with a message; the enabled flag and the patched image are
  // left as they were.
  if (!launcher_copy_path(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, path)) {
    copy_text(m->rom_patch_status, sizeof m->rom_patch_status, "The patch file's path is too long.");
    return;
  }
  // A non-empty path switches the patch on at once; an empty one switches it off.
  m->settings.rom_patch_enabled = path[0] ? 1 : 0;
  // The patched image was made with the earlier patch. Left in place, it would still be taken as
  // the source by start_content_import_job, which prefers it to the selected image.
  m->patched_image[0] = m->patched_image_sha1[0] = m->rom_patch_status[0] = '\0';
}

void draw_rom_patch_block(LauncherModel* m, const Theme* theme) {
  if (!m || !m->host.rom_patch_row) return;
  LauncherSettings& s = m->settings;
  ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
  ui_section_header("ROM PATCH");
  bool enabled = s.rom_patch_enabled != 0;
  if (ImGui::Checkbox("Enable ROM patch", &enabled) && m->host.rom_patch_row) {
    // enabled is only the box's copy. The setting flips when there is a patch file; without one it
    // is held at off and the status says why.
    if (s.rom_patch_path[0]) {
      s.rom_patch_enabled = s.rom_patch_enabled ? 0 : 1;
      m->patched_image[0] = m->patched_image_sha1[0] = '\0';
    } else {
      s.rom_patch_enabled = 0;
      copy_text(m->rom_patch_status, sizeof m->rom_patch_status, "Select a patch file first.");
    }
  }
  // Moves the two buttons to the right edge: 95 + 70 + 8 is 173, so a content edge at 600 puts
  // Browse at 427. fmax keeps narrow windows from giving a negative position.
  ImGui::SameLine(std::fmax(0.0f, ImGui::GetWindowContentRegionMax().x - (95 + 70 + 8)));
  if (ImGui::Button("Browse...", ImVec2(95, 28))) {
    picker_open_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                     [m](const char* path) { picker_done_rom_patch(m, path); });
  }
  ImGui::SameLine(0, 8);
  ImGui::BeginDisabled(!s.rom_patch_path[0]);
  if (ImGui::Button("Clear", ImVec2(70, 28))) {
    s.rom_patch_enabled = 0;
    // These fields describe one patch and are emptied together, along with the image made from it.
    s.rom_patch_path[0] = s.rom_patch_cache[0] = s.rom_patch_source_sha1[0] = s.rom_patch_extension[0] = '\0';
    m->patched_image[0] = m->patched_image_sha1[0] = m->rom_patch_status[0] = '\0';
  }
  ImGui::EndDisabled();
  if (s.rom_patch_path[0]) {
    char shown[384];
    ImGui::TextColored(v4(theme->text_muted), "%s",
                       ui_ellipsize_left(s.rom_patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof shown));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.rom_patch_path);
  } else {
    ImGui::TextColored(v4(theme->text_muted), "No patch selected");
  }
  if (!empty(m->host.rom_patch_label)) wrapped(m->host.rom_patch_label, theme->text);
  if (m->rom_patch_status[0]) ImGui::TextColored(v4(theme->accent), "%s", m->rom_patch_status);
  ImGui::EndChild();
}

void draw_mods_page(LauncherModel* m, const Theme* theme) {
  if (!m) return;
  const ModHostOps* ops = m->mods;
  // The ROM patch block needs no mod host, so it is the one part drawn without it.
  if (!ops) {
    if (m->host.rom_patch_row) draw_rom_patch_block(m, theme);
    return;
  }
  if (m->host.rom_patch_row) {
    draw_rom_patch_block(m, theme);
    ImGui::Dummy(ImVec2(0, 8));
  }
  draw_mod_presets(m, theme);
  draw_mod_load_failures(m, theme);
  if (feature_mode(ops)) {
    if (is_ps2(m)) {
      // The ps2 profile has no tab buttons, so the value is forced; a 1 left over would otherwise
      // open the package tab with no way back.
      m->mods_tab = 0;
    } else {
      if (ImGui::RadioButton("Features", m->mods_tab == 0)) m->mods_tab = 0;
      ImGui::SameLine();
      if (ImGui::RadioButton("Installed packages", m->mods_tab == 1)) m->mods_tab = 1;
      ImGui::NewLine();
    }
  } else {
    // Without the feature slots the Features tab would be empty, so packages are the one choice.
    m->mods_tab = 1;
  }
  if (m->mods_tab == 1)
    draw_mod_packages(m, theme);
  else
    draw_mod_features(m, theme);
}
