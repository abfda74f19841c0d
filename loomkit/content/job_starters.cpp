// The starters of the preparation jobs (rebuild, build tools, disc), the first-run setup's continuation after a
// step and the two gates of "Generate".
#include <cstdio>
#include <cstring>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/shell.h"

using namespace content;

namespace {

bool in_first_run_setup(const LauncherModel* m) { return m->host.first_run_setup != 0; }

// A host that gives no check counts as having no toolchain, so callers need not test the hook
// first.
bool toolchain_check(LauncherModel* m) {
  const ToolchainCheckFn check = m->host.toolchain_check;
  return check && check(m) != 0;
}

bool disc_preparer(const LauncherModel* m) { return m->host.prepare_disc || m->host.disc_prepare_simple; }

void set_text(char* out, size_t size, const char* text) { copy_text(out, size, text); }

// Only a profile with disc_system set can fail here: its check_state must be neither 0 nor 3. With
// no profile, or one for another kind of system, the answer is true whatever the state.
bool disc_accepted(const LauncherModel* m) {
  return !(m->profile && m->profile->disc_system) || (m->disc.check_state != 0 && m->disc.check_state != 3);
}

}  // namespace

// False covers two cases: a running job or missing rebuild hook leaves the status line alone,
// while a launch that fails copies job_message into it. An image is not required; without one the
// job gets an empty source.
bool start_rebuild_job(LauncherModel* m) {
  if (m->job_running || !m->host.rebuild) return false;
  const char* source = m->selected_image.has_image ? m->selected_image.path : "";
  const bool started =
      launcher_start_prepare_job(m, kJobRebuild, source, "", text_or(m->host.build_text, "Building game\xE2\x80\xA6"));
  if (!started) set_text(m->status_line, sizeof m->status_line, m->job_message);
  return started;
}

void start_disc_prepare_job(LauncherModel* m, const char* path) {
  if (m->job_running || !disc_preparer(m) || empty(path)) return;
  // At most 511 bytes pass. The test comes before the selection changes, so a refused path leaves
  // the chosen image and its cfg files as they were.
  if (std::strlen(path) >= 512) {
    set_text(m->status_line, sizeof m->status_line, "The system source path is too long.");
    return;
  }
  // Without a system_files_title the path is also the game image, so a new one is selected first
  // and then written, as write_media_cfgs reads the selection. With a title, the path goes to the
  // job and the selection stays.
  if (empty(m->host.system_files_title) && std::strcmp(path, m->selected_image.path) != 0) {
    select_game_image(m, path);
    write_media_cfgs(m);
  }
  if (!launcher_start_prepare_job(m, kJobDiscPrepare, path, "",
                                  text_or(m->host.disc_prepare_text, "Preparing disc image\xE2\x80\xA6")))
    set_text(m->status_line, sizeof m->status_line, m->job_message);
}

void start_toolchain_job(LauncherModel* m) {
  if (m->job_running) return;
  SetupState& setup = m->setup;
  if (!m->host.toolchain_needed) {
    setup.toolchain_ready = true;
    setup.setup_step = 1;
    return;
  }
  // A pending update that was not skipped overrides readiness: the shortcut below is then not
  // taken, even with toolchain_ready set.
  const bool update = setup.toolchain_update_available && !setup.toolchain_update_skipped;
  // The host's check runs only while the flag is unset. Success moves the wizard to step 1 and
  // clears job_message, so an earlier refusal does not linger.
  if ((setup.toolchain_ready || toolchain_check(m)) && !update) {
    setup.toolchain_ready = true;
    setup.setup_step = 1;
    m->job_message[0] = '\0';
    set_text(m->job_text, sizeof m->job_text,
             setup.toolchain_use_system ? "Using existing build tools." : "Using existing portable toolchain.");
    return;
  }
  // The wizard shows these refusals under its buttons.
  if (!m->host.toolchain) {
    set_text(m->job_message, sizeof m->job_message, "Toolchain install is not available in this build.");
    return;
  }
  if (!setup.toolchain_auto_download && !setup.toolchain_zip_path[0]) {
    set_text(m->job_message, sizeof m->job_message,
             "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  }
  // System tools win over automatic download. With both on, download is false and mode is 0; with
  // only automatic download on, mode is 1, or 2 when an update is pending.
  const bool download = setup.toolchain_auto_download && !setup.toolchain_use_system;
  const int mode = download ? (update ? 2 : 1) : 0;
  const char* title = setup.toolchain_use_system ? "Checking build tools\xE2\x80\xA6"
                      : update               ? "Updating build tools\xE2\x80\xA6"
                                             : "Installing build tools\xE2\x80\xA6";
  const char* text = setup.toolchain_use_system ? "Checking for CMake, Ninja, Python 3 and Clang or GCC\xE2\x80\xA6"
                     : !download            ? "Installing toolchain from zip\xE2\x80\xA6"
                     : update               ? "Downloading toolchain update\xE2\x80\xA6"
                                            : "Downloading portable cmake/clang\xE2\x80\xA6";
  const std::string zip = download ? "" : setup.toolchain_zip_path;
  // Mode and zip are captured by value, so the callback does not depend on this function's locals
  // or on later edits to the setup fields.
  launcher_start_prepare_job(m, kJobToolchainEnsure, "", title, text, [mode, zip](PrepareJob* job) {
    job->toolchain_mode = mode;
    copy_text(job->toolchain_zip_path, sizeof job->toolchain_zip_path, zip.c_str());
  });
}

// Starts at most one step per call, in a fixed order: BIOS, toolchain, disc. When none applies, it
// undoes the BIOS switch and opens the setup page.
void bios_prepare_start(LauncherModel* m) {
  if (m->job_running) return;
  if (!in_first_run_setup(m)) {
    bios_switch_undo(m);
    m->setup.setup_started_job = false;
    return;
  }
  // Saved before the request is cleared, because the last lines need to know whether the setup was
  // already open.
  const bool was_visible = m->first_run_setup_request;
  m->first_run_setup_request = false;
  m->bios_switch_prompt = false;
  if (m->host.prepare_bios && m->settings.bios_path[0]) {
    launcher_start_prepare_job(m, kJobBiosPrepare, m->settings.bios_path,
                               text_or(m->host.bios_prepare_title, "Prepare this BIOS"),
                               text_or(m->host.bios_prepare_text, "Compiling your BIOS for this build\xE2\x80\xA6"));
    return;
  }
  if (m->host.toolchain_needed) {
    if (toolchain_check(m)) m->setup.toolchain_ready = true;
    if (!m->setup.toolchain_ready) {
      // setup_started_job must be read before it is cleared below. If neither condition reopens
      // the setup at step 0, the BIOS switch is undone.
      if (m->setup.setup_started_job || m->host.setup_guided) {
        m->first_run_setup_request = true;
        m->setup.setup_step = 0;
      }
      m->setup.setup_started_job = false;
      if (!m->first_run_setup_request) bios_switch_undo(m);
      return;
    }
  }
  if (m->selected_image.has_image && disc_preparer(m)) {
    // Written here because start_disc_prepare_job skips both selection and writing when given the
    // path already selected.
    write_media_cfgs(m);
    start_disc_prepare_job(m, m->selected_image.path);
    return;
  }
  bios_switch_undo(m);
  // A setup that was already open, is not guided and started no job keeps its current step;
  // otherwise it goes to step 1.
  if (!was_visible || m->setup.setup_started_job || m->host.setup_guided) m->setup.setup_step = 1;
  m->first_run_setup_request = true;
  m->setup.setup_started_job = false;
}

bool can_generate(const LauncherModel* m) {
  if (m->job_running || !m->selected_image.has_image) return false;
  if (bios_blocks_play(m)) return false;
  // A set needs every image: with disc_count 3 and two present this refuses, while a count of 0 or
  // 1 skips the test.
  if (m->disc_count >= 2 && disc_set_present_count(m) < m->disc_count) return false;
  if (m->host.setup_guided && !m->setup.build_done) return false;
  if (!disc_accepted(m)) return false;
  if (m->host.netplay_enabled && m->profile && m->profile->disc_system && !m->disc.netplay_ready) return false;
  return true;
}

// Gives the first reason that applies, or null when there is none to show. Null does not mean
// can_generate is true: outside the first-run setup, or with no BIOS rebuild due, it is returned
// at once.
const char* generate_unavailable_reason(const LauncherModel* m) {
  if (!in_first_run_setup(m) || !m->host.bios_needed || !m->settings.bios_path[0] || !m->bios.bios_needs_rebuild)
    return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  // With a BIOS preparer the disc conditions below do not matter, as bios_prepare_start runs that
  // step before it looks at the disc.
  if (m->host.prepare_bios) return nullptr;
  if (!disc_preparer(m)) return "Generate is unavailable (project/SDK not found)";
  if (!m->selected_image.has_image || std::strcmp(m->selected_image.size_text, "--") == 0)
    return "Select a disc image first";
  if (m->disc_count >= 2 && disc_set_present_count(m) < m->disc_count) return "Locate every disc of the set first";
  if (!disc_accepted(m)) return "Disc image not accepted";
  return nullptr;
}
