// The game image and PLAY, as the content area serves them to the shell's entries (select_game_image,
// ready_to_play, play_block_reason, launcher_request_play, launcher_commit_play) through its hooks, and the mod
// step PLAY runs on the preparation job.
#pragma once
#include <cstddef>

#include "loomkit/shell/jobs.h"
#include "loomkit/shell/shell.h"

// ---- the game image and the PLAY gate (game_image.cpp) ----
void game_image_select(LauncherModel* model, const char* path);
bool game_image_ready(const LauncherModel* model);
int game_image_play_blocked(const LauncherModel* model, char* out, size_t size);
// "ROM verified", "Wrong ROM" ... (verdict line of the PLAY tooltip).
void image_verdict_line(const LauncherModel* model, char* out, size_t out_size);

// ---- PLAY (play_commit.cpp) ----
// The PLAY button's request (a chosen but unready BIOS raises its prompt instead) and its commit: paks and cards
// checked again, the ROM patch applied, then the mod step.
int play_request(LauncherModel* model);
bool play_commit(LauncherModel* model);
// The preparation job ended: true when it succeeded (and the commit it owed was made); else its failure is
// reported ("Preparation canceled." when it was cancelled).
bool play_job_done(LauncherModel* model, LaunchJob* job);

// ---- the mod step of PLAY, run on the preparation job ----
// 1 done, 2 busy (the job runs or was started), 3 failed (the job's mod error text says why).
int mod_apply_for_play(LaunchJob* job, const ModHostOps* mods, bool in_game, const char* media_path);
// The host's apply with the media PLAY hands back, then the BIOS re-check; false with the status line set.
bool launcher_apply_mod_plan(LauncherModel* model);
// The preparation job finished: the commit it still owes when PLAY started it; false with the mod error text set.
bool mod_job_complete(LaunchJob* job);
// A mod failure: its text (the mod error text, else the job's) into the status line and mod_status; the Mods page.
void mod_failure_report(LauncherModel* model, const LaunchJob* job);
// Prepares the media for the chosen mods ahead of PLAY while the launcher idles outside the lobby pages.
void mod_prepare_in_background(LauncherModel* model, LaunchJob* job);
// The image PLAY hands back: the patched image when one is in use, else the selected one.
const char* launcher_play_media(const LauncherModel* model);
