// PLAY's request and commit, and the mod step they run on the preparation job: the host's mod manager prepares
// the media (ahead of PLAY while the launcher idles, or when PLAY is pressed) and commits the chosen mods.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/content/host_cards.h"
#include "loomkit/content/play_commit.h"
#include "loomkit/content/transfer_pak.h"
#include "loomkit/shell/jobs.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/shell.h"

namespace {

// Takes PLAY from the button to the launch outcome and prepares the host's mods on the way, either
// directly or on the preparation job. The mod steps share one answer code: 1 is done, 2 is a job
// running, 3 is failed with its text on the job. play_request checks and records the wish,
// play_commit checks again and calls mod_apply_for_play, and play_job_done finishes the mod commit
// once a job ends. Background preparation uses the same query, remember and prepare steps but does
// not ask for a commit. The job's mods fields hold the prepared media, its identity and the error
// text between those calls.
const char kModFailed[] = "The mod operation failed.";
const char kPrepareRaised[] = "The mod preparation callback raised an exception.";

void mod_error(LaunchJob* job, const char* text) {
  std::snprintf(job->mods.error_text, sizeof job->mods.error_text, "%s", text && *text ? text : kModFailed);
}
void mod_host_error(LaunchJob* job, const ModHostOps* mods) {
  mod_error(job, mods->last_error ? mods->last_error(mods->user) : nullptr);
}

// Runs one host call; an exception becomes the job's mod error text (its own text, else `otherwise`).
template <typename Call>
bool guarded(LaunchJob* job, const char* otherwise, Call call) {
  try {
    // The call's own false is passed on unchanged, so a callable must write its error text itself;
    // only exceptions are given one here.
    return call();
  } catch (const std::exception& e) {
    mod_error(job, e.what());
  } catch (...) {
    mod_error(job, otherwise);
  }
  return false;
}

int mod_job_progress(void* context, float fraction, const char* text) {
  // The context is the job that the progress run passes to the host as its last argument.
  return launch_job_progress(static_cast<LaunchJob*>(context), fraction, text);
}

bool mod_media_query(LaunchJob* job, const ModHostOps* mods, const char* media_path, uint64_t* identity) {
  *identity = 0;
  const bool ok = guarded(job, kPrepareRaised, [&] {
    if (mods->media_identity(mods->user, media_path, identity)) return true;
    mod_host_error(job, mods);
    return false;
  });
  // This covers both a refusal and an exception; the error text has already been set by then.
  if (!ok) job->mods.failed = true;
  return ok;
}

bool mod_media_remember(LaunchJob* job, const ModHostOps* mods, const char* media_path, uint64_t identity) {
  try {
    // The string copy is the step that can throw, so it comes first. If it fails, the other fields
    // still describe the earlier media.
    job->mods.media_path = media_path;
  } catch (const std::exception& e) {
    mod_error(job, e.what());
    return false;
  }
  job->mods.prepared_for = mods;
  job->mods.media_identity = identity;
  job->mods.prepared = true;
  job->mods.failed = false;
  return true;
}

int mod_prepare_start_job(LaunchJob* job, const ModHostOps* mods, const char* media_path, bool commit_after) {
  job->mods.has_progress = mods->prepare_with_progress != nullptr;
  job->mods.commit_after = commit_after;
  job->mods.ops = mods;
  // The path is kept only for the progress form, because mod_job_complete needs it to commit after
  // the job has ended.
  job->mods.job_media_path = job->mods.has_progress ? media_path : "";
  auto apply = [mods](void* user, const char* path) { return mods->commit(user, path) != 0; };
  std::function<bool(void*, const char*, LaunchJob*)> progress_run;
  // With progress the job only prepares, and the commit follows in mod_job_complete. Without it
  // the job's run is the commit itself.
  if (job->mods.has_progress)
    progress_run = [mods](void* user, const char* path, LaunchJob* self) {
      return mods->prepare_with_progress(user, path, mod_job_progress, self) != 0;
    };
  else
    progress_run = [mods](void* user, const char* path, LaunchJob*) { return mods->commit(user, path) != 0; };
  auto error_text = [mods](void* user) -> const char* { return mods->last_error ? mods->last_error(user) : nullptr; };
  // Gives 2 when the job has started and 3 when it could not.
  return launch_job_begin(job, apply, error_text, mods->user, media_path, progress_run) ? 2 : 3;
}

bool mod_commit_call(LaunchJob* job, const ModHostOps* mods, const char* media_path) {
  return guarded(job, "The mod commit callback raised an exception.", [&] {
    if (mods->commit(mods->user, media_path)) return true;
    mod_host_error(job, mods);
    return false;
  });
}

bool mod_commit_with_progress(LaunchJob* job, const ModHostOps* mods, const char* media_path) {
  // Despite its name this commits nothing. It asks the host once more whether the media is still
  // prepared, and a host without prepare passes.
  if (!mods->prepare) return true;
  return guarded(job, kPrepareRaised, [&] {
    const int answer = mods->prepare(mods->user, media_path);
    if (answer == 1) return true;
    // Answer 0 right after a finished preparation means the host would have to prepare again, so
    // PLAY stops rather than starting another job.
    if (answer == 0) mod_error(job, "Selected media changed. Choose Play to prepare it again.");
    else mod_host_error(job, mods);
    return false;
  });
}

int mod_prepare_media(LaunchJob* job, const ModHostOps* mods, const char* media_path, bool commit_after) {
  job->mods.error_text[0] = '\0';
  int answer = -1;
  // The callable returns true whatever the host answered, so a false here can only mean an
  // exception. The answer itself is judged below.
  if (!guarded(job, kPrepareRaised, [&] {
        answer = mods->prepare(mods->user, media_path);
        return true;
      })) {
    job->mods.failed = true;
    return 3;
  }
  if (answer == 1) {
    if (commit_after && mods->prepare_with_progress) return mod_commit_call(job, mods, media_path) ? 1 : 3;
    return 1;
  }
  // Answer 0 means the media needs preparing and moves the work to the job; any value other than 0
  // and 1 is a host failure.
  if (answer == 0) return mod_prepare_start_job(job, mods, media_path, commit_after);
  mod_host_error(job, mods);
  return 3;
}

// Query, remember, prepare: the path PLAY and the background preparation share.
int mod_query_and_prepare(LaunchJob* job, const ModHostOps* mods, const char* media_path, bool commit_after) {
  uint64_t identity = 0;
  if (!mod_media_query(job, mods, media_path, &identity)) return 3;
  // The media is remembered before it is prepared. If preparing fails, the background pass finds
  // the same identity and does not repeat the failure.
  if (!mod_media_remember(job, mods, media_path, identity)) return 3;
  return mod_prepare_media(job, mods, media_path, commit_after);
}

}  // namespace

void mod_failure_report(LauncherModel* m, const LaunchJob* job) {
  // The mod error is the more specific one and wins over the job's general text, so a stale mod
  // text has to be cleared before reporting something else.
  const char* text = job->mods.error_text[0] ? job->mods.error_text : job->error_text;
  content::copy_text(m->status_line, sizeof m->status_line, text);
  content::copy_text(m->mod_status, sizeof m->mod_status, text);
  launcher_set_page(m, kPageMods);
}

int mod_apply_for_play(LaunchJob* job, const ModHostOps* mods, bool in_game, const char* media_path) {
  // A running job is left alone, including its error fields, and its end decides the outcome.
  if (job->running) return 2;
  job->mods.error_text[0] = '\0';
  job->mods.failed = false;
  // Without a commit slot there is nothing to apply, and PLAY may go on.
  if (!mods || !mods->commit) return 1;
  if (!media_path) media_path = "";
  // The shortest path the host supports is picked: without prepare the job starts at once, with
  // media_identity the media is queried and remembered first, and otherwise prepare is asked
  // directly.
  if (!in_game && mods->prepare_with_progress) {
    if (!mods->prepare) return mod_prepare_start_job(job, mods, media_path, true);
    if (mods->media_identity) return mod_query_and_prepare(job, mods, media_path, true);
    return mod_prepare_media(job, mods, media_path, true);
  }
  if (!in_game && mods->pending_changes) {
    if (mods->prepare && mods->media_identity) return mod_query_and_prepare(job, mods, media_path, true);
    return mod_prepare_start_job(job, mods, media_path, true);
  }
  // Reached in a game, or when the host has neither progress nor pending changes; the commit then
  // runs directly within this call.
  const bool ok = guarded(job, "The mod operation raised an exception.", [&] {
    if (mods->commit(mods->user, media_path)) return true;
    mod_host_error(job, mods);
    return false;
  });
  return ok ? 1 : 3;
}

bool mod_job_complete(LaunchJob* job) {
  LaunchJob::Mods& s = job->mods;
  if (!job->succeeded) return false;
  // Without progress the job has already committed, and a background job wants no commit, so
  // success alone is enough for both.
  if (!s.commit_after || !s.has_progress || !s.ops) return true;
  // The order matters: the commit runs only after the host confirms the preparation. Both use the
  // path saved when the job started, not the present selection.
  return mod_commit_with_progress(job, s.ops, s.job_media_path.c_str()) &&
         mod_commit_call(job, s.ops, s.job_media_path.c_str());
}

void mod_prepare_in_background(LauncherModel* m, LaunchJob* job) {
  const ModHostOps* mods = m->mods;
  if (!job || !mods || job->running || m->job_running || m->host.in_game) return;
  if (!m->selected_image.has_image || m->page == kPageLobbies || m->page == kPageLobbyRoom) return;
  // PLAY can manage with fewer slots, but preparing ahead needs all of these to tell whether the
  // media is already done.
  if (!(mods->prepare_with_progress || mods->pending_changes) || !mods->commit || !mods->prepare ||
      !mods->media_identity)
    return;
  const char* media = launcher_play_media(m);
  LaunchJob::Mods& s = job->mods;
  uint64_t identity = 0;
  const bool queried = mod_media_query(job, mods, media, &identity);
  const bool same_media = s.prepared && s.prepared_for == mods && s.media_path == media;
  // A query that keeps failing for the same media is reported once.
  if (same_media && (queried ? identity == s.media_identity : s.media_identity == 0)) return;
  int result = 3;
  if (!queried) {
    mod_media_remember(job, mods, media, 0);
    // Remembering the media clears the failed flag, so it has to be set again afterwards.
    s.failed = true;
  } else if (mod_media_remember(job, mods, media, identity)) {
    // Without the commit request, a finished background job leaves the mods uncommitted until
    // PLAY.
    result = mod_prepare_media(job, mods, media, false);
  }
  if (result == 3) mod_failure_report(m, job);
}

const char* launcher_play_media(const LauncherModel* m) {
  // A patched copy takes the place of the selected image wherever media is handed to the mod host.
  return m->patched_image[0] ? m->patched_image : m->selected_image.path;
}

bool launcher_apply_mod_plan(LauncherModel* m) {
  const ModHostOps* mods = m->mods;
  if (mods && mods->commit && !mods->commit(mods->user, launcher_play_media(m))) {
    const char* text = mods->last_error ? mods->last_error(mods->user) : nullptr;
    std::snprintf(m->status_line, sizeof m->status_line, "%s", text && *text ? text : kModFailed);
    return false;
  }
  // The BIOS status is refreshed after the commit, so a BIOS that is not ready still makes this
  // return false although the mods are already applied.
  if (m->host.bios_needed && (m->host.bios_check || m->host.bios_check_simple)) {
    bios_refresh_status(m);
    if (!m->bios.bios_ready) {
      std::snprintf(m->status_line, sizeof m->status_line, "%s", m->bios.bios_status);
      return false;
    }
  }
  return true;
}

// ---- PLAY ----

namespace {

// A BIOS that is chosen but not yet usable stops PLAY with the "BIOS not ready to Play" prompt.
bool bios_prompt_raised(LauncherModel* m) {
  if (!m->host.bios_needed || m->job_running || !m->selected_image.has_image || !m->settings.bios_path[0])
    return false;
  // In disc check states 0 and 3 a disc system raises no prompt here.
  if (m->profile && m->profile->disc_system && (m->disc.check_state == 0 || m->disc.check_state == 3)) return false;
  const bool needs_preparing = m->bios.bios_needs_rebuild && !m->bios.bios_ready;
  const bool named = m->host.bios_required_text && *m->host.bios_required_text;
  // A BIOS that needs a rebuild raises the prompt in any case. Otherwise it appears only when the
  // host names no required BIOS and the chosen one is not ready.
  if (!needs_preparing && (named || m->bios.bios_ready)) return false;
  m->bios_prompt = true;
  return true;
}

}  // namespace

int play_request(LauncherModel* m) {
  // Returns 1 when PLAY was accepted and 0 when refused. A second press while a request is pending
  // is refused, so one request is handled at a time.
  if (!m || m->play_request != kPlayIdle) return 0;
  if (launch_jobs_running()) return 0;
  if (m->save_request != 0 || m->save_preview_busy) return 0;
  if (!game_sources_ready(m)) return 0;
  if (bios_prompt_raised(m)) return 0;
  if (!game_image_ready(m)) return 0;
  // In a game the commit happens at once. Otherwise only the request is recorded, and the outcome
  // is still open when this returns 1.
  if (m->host.in_game) return play_commit(m) ? 1 : 0;
  m->play_request = kPlayRequested;
  return 1;
}

bool play_commit(LauncherModel* m) {
  // Transfer Paks and host memory cards are checked again right before PLAY.
  pak_refresh_presence(m);
  // The answer is a slot number, so 0 is already a pak that is not ready and only a negative value
  // lets PLAY continue.
  if (first_pak_not_ready(m) >= 0) return false;
  // Default cards are prepared before the missing-card check, so a slot this can fill does not
  // stop PLAY. In a game the slots are left as they are.
  if (!m->host.in_game)
    for (int slot = 0; slot < 2; ++slot) card_prepare_default(m, slot);
  if (first_missing_card_slot(m) >= 0) return false;
  if (!game_image_ready(m)) return false;
  // The patch step runs before the media path is read below, since launcher_play_media prefers the
  // patched image.
  if (!apply_rom_patch(m)) {
    // The page changes only when the patch row exists and the patch is switched on, so the player
    // lands where the setting can be changed.
    if (m->host.rom_patch_row && m->settings.rom_patch_enabled) launcher_set_page(m, kPageMods);
    return false;
  }
  LaunchJob* job = launcher_prepare_job();
  if (!job) {
    // Outside a frame loop only a launcher without mods can play.
    if (m->mods && m->mods->commit) return false;
    m->status_line[0] = '\0';
    m->outcome = kOutcomePlay;
    return true;
  }
  // Answer 2 falls to the default case: the outcome stays open, and play_job_done completes the
  // commit when the job ends.
  switch (mod_apply_for_play(job, m->mods, m->host.in_game, launcher_play_media(m))) {
    case 1:
      m->status_line[0] = '\0';
      if (m->mods) m->mod_status[0] = '\0';
      m->outcome = kOutcomePlay;
      break;
    case 3:
      mod_failure_report(m, job);
      break;
    default:
      break;
  }
  // A running job counts as accepted only if it will commit. If PLAY meets a background
  // preparation, commit_after is false and so is the answer.
  return m->outcome == kOutcomePlay || (job->running && job->mods.commit_after);
}

bool play_job_done(LauncherModel* m, LaunchJob* job) {
  if (mod_job_complete(job)) return true;
  // The mod text is emptied because mod_failure_report would prefer it over the cancel message. A
  // job that succeeded before the cancel keeps the error of its failed commit.
  if (job->cancel.load() && !job->succeeded) {
    std::snprintf(job->error_text, sizeof job->error_text, "Preparation canceled.");
    job->mods.error_text[0] = '\0';
  }
  mod_failure_report(m, job);
  return false;
}
