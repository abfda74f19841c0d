// What other consoles' hosts add around the game image: the BIOS status and choice, the disc identity and its
// checklist, the remembered media files, the DLC, password and battery-save blocks of the game panel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "loomkit/shell/shell.h"

// ---------------------------------------------------------------------------------------------------------------
// BIOS (bios_status.cpp)

// BiosCheckResult and BiosCheckFn are the shell's (shell.h).
// Re-checks the current BIOS; without bios_needed the BIOS simply counts as ready.
void bios_refresh_status(LauncherModel* model);
// Adopts a path (made absolute; "" for the open BIOS), re-checks and rewrites the media files.
void bios_set_path(LauncherModel* model, const char* path);
// A switch waiting for a rebuild: confirmed when the job succeeded, undone (previous BIOS back) when it failed.
void bios_switch_confirm(LauncherModel* model);
void bios_switch_undo(LauncherModel* model);
// Whether a BIOS requirement holds PLAY back: needed and not ready.
bool bios_blocks_play(const LauncherModel* model);

// ---------------------------------------------------------------------------------------------------------------
// Disc identity (disc_identity.cpp)

// Refreshes model->disc from the host's probe (disc consoles only); a close request ends the launcher (quit).
void probe_disc_identity(LauncherModel* model);
// After a selection: the probe, and the re-check flag kept only for the same failing image chosen again.
void disc_identity_selected(LauncherModel* model, const char* previous_path, bool recheck_was_set);
// The disc picker of a multi-disc set (nothing while the image is locked or with fewer than two images): boxed
// ("Disc to boot" beside the combo) or plain ("Disc Selection" above it).
void draw_disc_choice(LauncherModel* model, const Theme* theme, float width, bool boxed);
void draw_disc_selection_combo(LauncherModel* model, float width);
// Headline, checklist and the serial notice (tracked when asked: it scrolls into view on two frames).
void draw_disc_verification(LauncherModel* model, const Theme* theme, float width, bool with_choice,
                            bool with_notice);
// The serial notice of the current disc, "" when none.
void disc_serial_notice(const LauncherModel* model, char* out, size_t size);

// ---------------------------------------------------------------------------------------------------------------
// Remembered media (media_cfgs.cpp)

// Writes (non-empty value) or deletes (empty or null) folder/name; nothing without a name or for a path of
// 1,100 bytes or more.
void write_cfg_line(const char* folder, const char* name, const char* value);
// rom.cfg, disc.cfg and bios.cfg in the current folder, beside the executable and beside the last job's result;
// (else the host's media folder). Nothing with the host's no_media_cfg.
void write_media_cfgs(LauncherModel* model);

// ---------------------------------------------------------------------------------------------------------------
// Game panel blocks (game_blocks.cpp)

void picker_open_dlc_pack(LauncherModel* model);
void dlc_import_start(LauncherModel* model, const char* path);
// The DLC, BIOS-reminder and battery/password blocks and the height each takes above the picture.
float game_blocks_height(const LauncherModel* model, float width);
void draw_game_dlc_block(LauncherModel* model, const Theme* theme);
void draw_game_bios_reminder(LauncherModel* model, const Theme* theme);
void draw_battery_save_panel(LauncherModel* model, const Theme* theme);
// Whether the battery-save/password block is shown (no native-save operations; a password file or a save path).
bool battery_save_panel_shown(const LauncherModel* model);
// The host's battery save for the selected image ("" when none).
void battery_save_path(const LauncherModel* model, char* out, size_t size);
// "Clear": copies the save to save + ".bak" and deletes it only when the copy worked.
bool battery_save_clear(const char* save_path);
// Reads the host's password file into model->password_text.
void game_password_read(LauncherModel* model);
// Start of a launcher run: the password record and the BIOS status.
void content_model_start(LauncherModel* model);

// ---------------------------------------------------------------------------------------------------------------
// Native-save sources (native_saves.cpp)

struct NativeSaveEntry {
  int32_t id;  // at least 1, unique within its source
  int32_t available;
  char name[128];
  char text[256];
};
struct NativeSaveSource {
  int32_t present;
  int32_t kind;      // 0..3; 2: a source of several save entries
  uint32_t replaces;  // non-zero: importing replaces the selected destination save
  char path[1024];
  char text[512];  // the source's message
  int32_t entry_count;
  const NativeSaveEntry* entries;
  // The file picker of the guided import: patterns, their count and their description.
  const char* const* patterns;
  int32_t pattern_count;
  const char* pattern_text;
};
static_assert(sizeof(NativeSaveSource) == 1584);
static_assert(offsetof(NativeSaveSource, patterns) == 1560);
// The host's native saves: describe a slot; the frame loop runs preview and import as launcher jobs.
struct NativeSaveOps {
  void* user;
  int (*describe)(void* user, int slot, NativeSaveSource* out);
  int (*preview)(void* user, int slot, const char* path);
  int (*import)(void* user, int slot, int entry);
  const char* (*last_error)(void* user);
};
bool native_save_source_info(const LauncherModel* model, int slot, NativeSaveSource* out);
void native_save_choose_file(LauncherModel* model, int slot, const char* path);
bool native_save_choose_entry(LauncherModel* model, int slot, int entry_id);
bool native_save_use_current(LauncherModel* model, int slot);
bool native_save_confirm(LauncherModel* model, int slot);
// After a frame: a waiting request becomes the host's preview or import job (the request is cleared either way).
struct LaunchJob;
bool native_save_job_begin(LauncherModel* model, LaunchJob* job);

// ---------------------------------------------------------------------------------------------------------------
// Save import, guided route (native_save_block.cpp)

// The picker of a slot's native save (built-in browser when asked); nothing while a launcher job runs.
void choose_native_save(LauncherModel* model, int slot, bool builtin);
// The slot's import block; false (nothing drawn) without a native-save source.
bool draw_native_save_import(LauncherModel* model, const Theme* theme, int slot, float width);
// The "Import save?" confirmation, drawn every frame by the page body.
void draw_import_save_confirm(LauncherModel* model);
// The script's "import-save:": the file for the current native-save slot, else the direct import.
void script_import_save(LauncherModel* model, const char* path);

// ---------------------------------------------------------------------------------------------------------------
// Custom content import (content_import.cpp)

struct ImportKind {
  char name[96];
  char reserved[900];
  int32_t path_optional;
};
static_assert(sizeof(ImportKind) == 1000);
struct ContentImporterOps {
  void* user;
  HostCallback page_slot1;
  int (*kind_count)(void* user);
  int (*kind_entry)(void* user, int index, ImportKind* out);
  HostCallback page_slot4, page_slot5;
  int (*start)(void* user, const char* kind, const char* path, const char* image, const char* title);
  int (*status)(void* user, ImportStatus* out);
  HostCallback page_slot8;
  const char* (*last_error)(void* user);
  int (*review_count)(void* user);
  int (*review_detail)(void* user, int index, ImportChoice* out);
  HostCallback review_support;
  int (*submit_review)(void* user, const ImportReviewRow* rows, int count);
  int (*cancel)(void* user);
  HostCallback page_slot15;
  int (*resulting_image)(void* user, char* path, size_t size);
};
void content_import_message(LauncherModel* model, const char* text);
bool content_import_start(LauncherModel* model, const char* kind, const char* path, const char* title);
void content_import_poll(LauncherModel* model);
void content_import_load_details(LauncherModel* model);
bool content_import_submit_review(LauncherModel* model);
bool content_import_cancel(LauncherModel* model);
// Frees the review (launcher exit).
void content_import_reset_review(LauncherModel* model);

// ---------------------------------------------------------------------------------------------------------------
// Preparation job starters and the setup flow (job_starters.cpp)

// Start a job when none runs and the host has the operation; refusals end as status text.
bool start_rebuild_job(LauncherModel* model);
void start_toolchain_job(LauncherModel* model);
void start_disc_prepare_job(LauncherModel* model, const char* path);
// Continues the first-run setup after a step: BIOS preparation, build tools, disc preparation or the wizard.
void bios_prepare_start(LauncherModel* model);
// Whether Generate may run, and why not (null when it may or no reason applies).
bool can_generate(const LauncherModel* model);
const char* generate_unavailable_reason(const LauncherModel* model);
