// The content area's hooks: what the shell's model, PLAY, frame loop, body, Settings page and script reach of the
// game image, jobs, mods, memory cards, saves and custom content, and what the input and netplay areas show of it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "loomkit/content/card_pages.h"
#include "loomkit/content/cartridge_library.h"
#include "loomkit/content/content.h"
#include "loomkit/content/cover_gallery.h"
#include "loomkit/content/game_panel.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/content/host_cards.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/content/play_commit.h"
#include "loomkit/content/psx_settings.h"
#include "loomkit/content/transfer_pak.h"
#include "loomkit/shell/jobs.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/shell.h"

namespace {

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// ---- the model ----

void model_ready(LauncherModel* m) {
  for (int slot = 0; slot < 2; ++slot) card_prepare_default(m, slot);
  for (int p = 0; p < pak_slot_count(m); ++p) pak_refresh_info(m, p);
}

void settings_restored(LauncherModel* m) {
  for (int slot = 0; slot < 2; ++slot) card_prepare_default(m, slot);
}

// ---- the frame loop ----

// After render: the media prepared for the chosen mods ahead of PLAY (when idle and no popup is open), then a mod
// resource's content import queued while drawing starts now that its progress was drawn (a running one is polled).
void after_render(LauncherModel* m, LaunchJob* prepare, bool idle) {
  if (idle) mod_prepare_in_background(m, prepare);
  mod_content_import_poll(m);
}

bool holds_quit(LauncherModel*) { return card_manager_holds_quit(); }
bool after_swap(LauncherModel*) { return card_manager_after_frame(); }
void resume(LauncherModel* m) { launcher_apply_mod_plan(m); }

void close_area(LauncherModel* m) {
  card_close_all();
  cover_gallery_shutdown();
  content_import_reset_review(m);
  // A DLC import still running on the preparation thread ends before the window goes.
  while (m->dlc_import_running) {
    poll_prepare_job(m);
    if (m->dlc_import_running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void run_end(LauncherModel* m) { write_last_image_cfg(m); }

// ---- the body ----

void dialogs(LauncherModel* m, const Theme* theme) {
  draw_content_name_modal(m, theme);
  ui_draw_first_run_setup(m, theme);
  ui_modal_switch_bios(m, theme);
  ui_modal_bios_not_ready(m, theme);
  ui_modal_optimize_fmv(m, theme);
  ui_modal_fmv_timing(m, theme);
}

void windows(LauncherModel* m, const Theme*) {
  draw_memory_card_manager(m);
  draw_import_save_confirm(m);
}

bool holds_browser(const LauncherModel*) { return card_manager().manager_open; }

// ---- the Settings page ----

void display_rows(LauncherModel* m) {
  const HostDescription& h = m->host;
  if (!(h.internal_resolution_row && h.internal_resolutions && h.internal_resolution_count > 0))
    draw_pgxp_addon(m, "psx.enhancement.internal-resolution");
  mod_settings_group_count(m, "display", "Picture", nullptr, true);
  if (!mod_feature_present(m)) draw_pgxp_addon(m, "psx.enhancement.pgxp");
}

// ---- what the other areas show ----

bool pak_has_rows(const LauncherModel* m, int player) { return pak_kind_rows(pak_kind(m, player)) != nullptr; }
void pak_rows_bare(LauncherModel* m, const Theme* theme, int player) {
  if (const PakRowsFn rows = pak_kind_rows(pak_kind(m, player))) rows(m, theme, player);
}

// The script's "view:custom_content" needs an importer that starts and takes reviews.
bool custom_content_viewable(const LauncherModel* m) {
  const ContentImporterOps* importer = m->host.content_importer;
  return importer && importer->start && importer->submit_review;
}

// ---- the script's verbs ----

// "content-import:" name|path|title: the Custom Content page, when offered, and the importer's start.
void script_content_import(LauncherModel* m, const char* args) {
  const char* bar1 = std::strchr(args, '|');
  const char* bar2 = bar1 ? std::strchr(bar1 + 1, '|') : nullptr;
  if (!bar2) return;
  const std::string name(args, bar1), path(bar1 + 1, bar2);
  const ContentImporterOps* ops = m->host.content_importer;
  if (ops && ops->start && ops->submit_review) launcher_set_page(m, kPageCustomContent);
  content_import_start(m, name.c_str(), path.c_str(), bar2 + 1);
}

// The guided save import's steps ("import-save-" followed by the verb); false for an unknown verb.
bool script_save_step(LauncherModel* m, const char* verb) {
  const int slot = m->current_source;
  if (starts_with(verb, "source:")) {
    const GameSourceOps* sources = m->host.game_source_ops;
    const int count = sources && sources->count ? sources->count(sources->user) : 0;
    const int n = std::atoi(verb + 7);
    if (count >= 1 && count <= 8 && n >= 0 && n < count && !m->save_preview_busy) m->current_source = n;
    else std::fprintf(stderr, "[dbg] Save source selection refused\n");
  } else if (starts_with(verb, "file:")) {
    if (!native_save_choose_entry(m, slot, std::atoi(verb + 5)))
      std::fprintf(stderr, "[dbg] Save file selection refused\n");
  } else if (std::strcmp(verb, "review") == 0) {
    if (!native_save_use_current(m, slot)) std::fprintf(stderr, "[dbg] Save import review refused\n");
  } else if (std::strcmp(verb, "confirm") == 0) {
    if (!native_save_use_current(m, slot) || !native_save_confirm(m, slot))
      std::fprintf(stderr, "[dbg] Save import confirmation refused\n");
  } else if (std::strcmp(verb, "cancel") == 0) {
    m->save_preview_busy = false;
  } else {
    return false;
  }
  return true;
}

// The Mods page's selected feature, as the host describes it now.
bool selected_feature(const LauncherModel* m, ModFeatureInfo* f) {
  const ModHostOps* ops = m->mods;
  *f = ModFeatureInfo{};
  if (!ops || !ops->feature_info || !ops->feature_info(ops->user, m->mods_selected_feature, f)) return false;
  f->id[sizeof f->id - 1] = f->package_id[sizeof f->package_id - 1] = '\0';
  return true;
}

// "name:value" split at the first colon; false without one.
bool split_pair(const char* args, std::string* name, std::string* value) {
  const char* colon = std::strchr(args, ':');
  if (!colon) return false;
  name->assign(args, colon);
  *value = colon + 1;
  return true;
}

// "mod-option:" name:value on the selected feature.
void script_mod_option(LauncherModel* m, const char* args) {
  const ModHostOps* ops = m->mods;
  std::string name, value;
  ModFeatureInfo f;
  if (!split_pair(args, &name, &value) || name.size() >= 96 || !ops || !ops->feature_set_setting ||
      !selected_feature(m, &f))
    return;
  if (!ops->feature_set_setting(ops->user, f.package_id, f.id, name.c_str(), value.c_str()))
    std::fprintf(stderr, "Launcher script: mod option rejected: %s\n", name.c_str());
}

// "resource-import:" resource:path: a content import of one of the selected feature's resources.
void script_resource_import(LauncherModel* m, const char* args) {
  const ModHostOps* ops = m->mods;
  std::string resource, path;
  ModFeatureInfo f;
  if (!split_pair(args, &resource, &path) || !ops || !ops->content_import || !ops->resource_count ||
      !ops->resource_info || !selected_feature(m, &f))
    return;
  const int count = ops->resource_count(ops->user, f.package_id, f.id);
  for (int i = 0; i < count; ++i) {
    ModResource r{};
    if (!ops->resource_info(ops->user, f.package_id, f.id, i, &r)) continue;
    r.id[sizeof r.id - 1] = '\0';
    if (resource == r.id) {
      start_content_import_job(m, f.package_id, f.id, r.id, path.c_str());
      return;
    }
  }
}

// "import-save:" path: the file for the current native-save slot, else the direct import.
void script_import_save_file(LauncherModel* m, const char* path) {
  const bool asked = m->save_import_state == 1;
  script_import_save(m, path);
  if (m->host.native_save_ops && (asked || m->save_import_state != 1))
    std::fprintf(stderr, "[dbg] Save preview refused\n");
}

bool verb_dlc(LauncherModel* m, const char* path) {
  dlc_import_start(m, path);
  return true;
}

bool verb_media(LauncherModel* m, const char* path) {
  if (m->host.system_files) start_disc_prepare_job(m, path);
  return true;
}

bool verb_content_import(LauncherModel* m, const char* args) {
  script_content_import(m, args);
  return true;
}

bool verb_content_submit(LauncherModel* m, const char*) {
  content_import_submit_review(m);
  return true;
}

bool verb_content_cancel(LauncherModel* m, const char*) {
  content_import_cancel(m);
  return true;
}

bool verb_import_save(LauncherModel* m, const char* path) {
  script_import_save_file(m, path);
  return true;
}

bool verb_mod_select(LauncherModel* m, const char* index) {
  m->mods_selected_feature = std::atoi(index);
  return true;
}

bool verb_mod_option(LauncherModel* m, const char* args) {
  script_mod_option(m, args);
  return true;
}

bool verb_resource_import(LauncherModel* m, const char* args) {
  script_resource_import(m, args);
  return true;
}

// The area's verbs: a prefix (or, ending in no colon or dash, the whole command) and what it does (false: not
// one of its commands after all).
bool script(LauncherModel* m, const char* c) {
  static constexpr struct {
    const char* prefix;
    bool (*run)(LauncherModel*, const char*);
  } kVerbs[] = {
      {"dlc:", verb_dlc},
      {"media:", verb_media},
      {"content-import:", verb_content_import},
      {"content-submit", verb_content_submit},
      {"content-cancel", verb_content_cancel},
      {"import-save-", script_save_step},
      {"import-save:", verb_import_save},
      {"mod-select:", verb_mod_select},
      {"mod-option:", verb_mod_option},
      {"resource-import:", verb_resource_import},
  };
  for (const auto& v : kVerbs) {
    const size_t n = std::strlen(v.prefix);
    const bool with_args = v.prefix[n - 1] == ':' || v.prefix[n - 1] == '-';
    if (with_args ? std::strncmp(c, v.prefix, n) == 0 : std::strcmp(c, v.prefix) == 0) return v.run(m, c + n);
  }
  return false;
}

constexpr LauncherContentHooks kHooks = {
    .start_image = game_sources_start,
    .model_start = content_model_start,
    .model_ready = model_ready,
    .select_image = game_image_select,
    .ready_to_play = game_image_ready,
    .play_blocked = game_image_play_blocked,
    .request_play = play_request,
    .commit_play = play_commit,
    .event = mod_binding_capture_event,
    .poll = content_import_poll,
    .prepared = play_job_done,
    .after_render = after_render,
    .save_job = native_save_job_begin,
    .holds_quit = holds_quit,
    .after_swap = after_swap,
    .resume = resume,
    .close = close_area,
    .run_end = run_end,
    .dialogs = dialogs,
    .windows = windows,
    .holds_browser = holds_browser,
    .script = script,
    .settings_tab = draw_psx_settings_tab,
    .pgxp_tab = mod_feature_present,
    .display_rows = display_rows,
    .audio_rows = draw_audio_buffer_option,
    .music_imports = draw_music_import_buttons,
    .choose_bios = bios_select_file,
    .settings_restored = settings_restored,
    .pak_choice = draw_pak_kind_combo,
    .pak_has_rows = pak_has_rows,
    .pak_kind_rows = pak_rows_bare,
    .pak_rows = draw_pak_rows,
    .room_cartridges = draw_room_cartridges,
};

}  // namespace

void content_launcher_install() {
  launcher_content_hooks_install(&kHooks);
  panel_registry_install("game", game_panel_draw, nullptr);
  panel_registry_install("save", draw_save_panel, save_panel_available);
  panel_registry_install("tpak", tpak_panel_draw, tpak_panel_available);
  launcher_page_install(kPageMods, draw_mods_page);
  launcher_page_install(kPageCustomContent, draw_custom_content_page, content_pages_available,
                        custom_content_viewable);
}
