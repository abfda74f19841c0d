// What other consoles' hosts add around the game image: the BIOS status and choice, the disc identity and its
// checklist, the remembered media files, the DLC, password and battery-save blocks of the game panel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "loomkit/content/content.h"
#include "loomkit/shell/shell.h"

// ---------------------------------------------------------------------------------------------------------------
// BIOS (bios_status.cpp)

// BiosCheckResult and BiosCheckFn are the shell's (shell.h).
// Re-checks the current BIOS through the host's check (the flags and status of LauncherBios); without bios_needed
// the BIOS simply counts as ready.
void bios_refresh_status(LauncherModel* model);
// Adopts a path (made absolute; "" for the open BIOS), re-checks and rewrites the media files.
void bios_set_path(LauncherModel* model, const char* path);
// A switch waiting for a rebuild: confirmed when the job succeeded, undone (previous BIOS back) when it failed.
void bios_switch_confirm(LauncherModel* model);
void bios_switch_undo(LauncherModel* model);
// Whether a BIOS requirement holds PLAY back: needed and not ready.
bool bios_blocks_play(const LauncherModel* model);

// ---------------------------------------------------------------------------------------------------------------
// ROM patch at PLAY (rom_patch.cpp)

// With the host's patch row and the patch on, writes the patched image into the host's cache folder and uses it
// for PLAY (false with rom_patch_status set); otherwise forgets any patched image. A missing model succeeds.
bool apply_rom_patch(LauncherModel* model);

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
// (else the host's media folder); no files with the host's no_media_cfg. Then the host's remember_disc_set (a set
// of two or more images) or remember_media is told the image (or the set) and the BIOS.
void write_media_cfgs(LauncherModel* model);

// ---------------------------------------------------------------------------------------------------------------
// Game panel blocks (game_blocks.cpp)

void picker_open_dlc_pack(LauncherModel* model);
void dlc_import_start(LauncherModel* model, const char* path);
void picker_done_dlc_pack(LauncherModel* model, const char* path);
// The DLC, BIOS-reminder and battery/password blocks and the height each takes above the picture.
float game_blocks_height(const LauncherModel* model, float width);
void draw_game_dlc_block(LauncherModel* model, const Theme* theme);
void draw_game_bios_reminder(LauncherModel* model, const Theme* theme);
void draw_battery_save_panel(LauncherModel* model, const Theme* theme);
// Whether the battery-save/password block is shown (no native-save operations; a password file or a save path).
bool battery_save_panel_shown(const LauncherModel* model);
// The host's battery save for the selected image ("" when none).
bool battery_save_path(const LauncherModel* model, char* out, size_t size);  // false (empty): too long
// "Clear": copies the save to save + ".bak" and deletes it only when the copy worked.
bool battery_save_clear(const char* save_path);
// Reads the host's password file into model->password_text.
void game_password_read(LauncherModel* model);
// Start of a launcher run: the password record and the BIOS status.
void content_model_start(LauncherModel* model);

// ---------------------------------------------------------------------------------------------------------------
// Native-save sources (native_saves.cpp; the host's records are in content.h)

bool native_save_source_info(const LauncherModel* model, int slot, NativeSaveSource* out);
void native_save_choose_file(LauncherModel* model, int slot, const char* path);
bool native_save_choose_entry(LauncherModel* model, int slot, int entry_id);
bool native_save_use_current(LauncherModel* model, int slot);
bool native_save_confirm(LauncherModel* model, int slot);
// After a frame: a waiting request becomes the host's preview or import job (the request is cleared either way).
struct LaunchJob;
bool native_save_job_begin(LauncherModel* model, LaunchJob* job);
// The save job's steps: a preview (request 1) or an import of the entry, and its failure text.
bool save_job_run(const NativeSaveOps* ops, int request, int slot, int entry, void* user, const char* path);
const char* save_job_error(const NativeSaveOps* ops, void* user);

// ---------------------------------------------------------------------------------------------------------------
// Save import, guided route (native_save_block.cpp)

// The picker of a slot's native save (built-in browser when asked); nothing while a launcher job runs.
void choose_native_save(LauncherModel* model, int slot, bool builtin);
// Ignored while a launch job runs.
void picker_done_native_save(LauncherModel* model, int slot, const char* path);
// The slot's import block; false (nothing drawn) without a native-save source.
bool draw_native_save_import(LauncherModel* model, const Theme* theme, int slot, float width);
// The "Import save?" confirmation, drawn every frame by the page body.
void draw_import_save_confirm(LauncherModel* model);
// The script's "import-save:": the file for the current native-save slot, else the direct import.
void script_import_save(LauncherModel* model, const char* path);

// ---------------------------------------------------------------------------------------------------------------
// System files panel (system_files.cpp)

// Whether the host's "game" is a system backup (it gives system_files_title): the block replaces the game panel.
bool system_files_shown(const LauncherModel* model);
void draw_system_files(LauncherModel* model, const Theme* theme, float width);
// The picker of a NAND backup (kind 0) or an extracted folder (kind 1); the choice starts the disc preparation.
void choose_system_backup(LauncherModel* model, int kind);
// The console keys backup into the host's buffer; a path that does not fit is dropped.
void picker_done_nand_backup(char* buffer, int size, const char* path);
// A console's system storage drawn from shapes, centred in the width.
void draw_system_illustration(float width, float height);

// ---------------------------------------------------------------------------------------------------------------
// Custom content import (content_import.cpp; the host's records are in content.h)

void content_import_message(LauncherModel* model, const char* text);
bool content_import_start(LauncherModel* model, const char* kind, const char* path, const char* title);
void content_import_poll(LauncherModel* model);
void content_import_load_details(LauncherModel* model);
bool content_import_submit_review(LauncherModel* model);
bool content_import_cancel(LauncherModel* model);
// Frees the review (launcher exit).
void content_import_reset_review(LauncherModel* model);

// ---------------------------------------------------------------------------------------------------------------
// Custom content pages (content_pages.cpp)

// Whether the importer lists installed packs (the page, the name window and switching to page 10 need it).
bool content_pages_available(const LauncherModel* model);
// Starts an import of the kind: at once for a kind that needs no path, else through the picker.
void content_import_begin(LauncherModel* model, const ImportKind& kind);
// The picker's answer: the name window, or a music import started at once.
void content_import_choose_path(LauncherModel* model, const char* kind, bool folder, bool music, const char* path);
void picker_done_content_import(LauncherModel* model, const std::string& kind, bool folder, bool music,
                                const char* path);
// "Browse..." of a review row: the path of the item with that name.
void picker_done_content_item(LauncherModel* model, const std::string& name, const char* path);
// The name a new pack is offered: the folder's own name or the file's stem, "Custom content" when empty.
void content_default_name(const char* path, bool folder, char* out, size_t size);
void draw_content_name_modal(LauncherModel* model, const Theme* theme);
void draw_content_review(LauncherModel* model, const Theme* theme);
void draw_custom_content_page(LauncherModel* model, const Theme* theme);
// The AUDIO panel's "Import music pack..." and "Import music folder..." for the host's music kinds, or, given
// accepted_kind, for the importer's kinds of that name (a soundtrack manager's).
void draw_music_import_buttons(LauncherModel* model, const char* accepted_kind);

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

// ---------------------------------------------------------------------------------------------------------------
// Preparation dialogs and the first-run setup (setup_dialogs.cpp, setup_wizard.cpp)

// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 any other console name.
int console_family_name(const char* name);
// Starts a preparation job (content.h kinds) with the host's callbacks; the model shows its title and status.
bool launcher_start_prepare_job(LauncherModel* m, int32_t kind, const char* source, const char* title,
                                const char* status, const std::function<void(PrepareJob*)>& fill = {});
// Runs the job set up in the record on its thread: 1 started; 0 with the failure in the job message.
int start_prepare_thread(LauncherModel* m);
// The game name of the setup texts ("this game" without a title) and text wrapped offset pixels to the right.
const char* setup_game_name(const LauncherModel* m);
// The first-run media screen's heading and the text under it, by case (BIOS to prepare or rebuild, confirm, setup).
void setup_media_heading(const LauncherModel* m, int family, char* heading, size_t heading_size, char* text,
                         size_t text_size);
void setup_wrapped_text(float offset, const ThemeColor* color, const char* text);
// The Generate row's "<step>. <title>" line into title; returns its button label (the host's texts when given).
const char* setup_generate_texts(const LauncherModel* m, int family, int step, char* title, size_t title_size);
void ui_disc_locate(LauncherModel* m, const Theme* theme);
// Copies the progress of a job the launcher started into the model and applies its end.
void poll_prepare_job(LauncherModel* m);
// The BIOS preparation job (kind 5) on the chosen BIOS: the dialogs' "Prepare BIOS".
bool start_bios_prepare_job(LauncherModel* m);
// How many bytes of a status text fit in max_height when wrapped (followed by an ellipsis when cut).
size_t setup_status_fit(const char* text, size_t length, float max_height, float wrap_width,
                        float (*height_of)(const char*, size_t, float));
void ui_draw_first_run_setup(LauncherModel* m, const Theme* theme);
void ui_setup_progress_modal(LauncherModel* m, const Theme* theme);
void ui_modal_switch_bios(LauncherModel* m, const Theme* theme);
void ui_modal_bios_not_ready(LauncherModel* m, const Theme* theme);
void ui_modal_optimize_fmv(LauncherModel* m, const Theme* theme);
void ui_modal_fmv_timing(LauncherModel* m, const Theme* theme);
// The setup's pickers: a BIOS, game image or disc chosen on the media screen, a disc to prepare, a disc located.
void picker_done_setup_path(LauncherModel* m, const char* path);
void picker_done_disc_prepare(LauncherModel* m, const char* path);
void picker_done_disc_locate(LauncherModel* m, int disc, const char* path);
// Checks a chosen BIOS file and adopts it, refuses it or holds it for a rebuild; "" chooses the open BIOS.
void bios_select_file(LauncherModel* m, const char* path);
