// Dialogs around game preparation for disc consoles' hosts: the setup progress view, "Switch BIOS?", "BIOS not
// ready to Play", the two FMV rebuild dialogs, and the preparation jobs they start on the content area's engine.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

namespace {

// The model whose job the shell started (the content area polls the jobs it starts itself).
const LauncherModel* g_job_owner = nullptr;


// Only the text is folded to upper case, so the word must be given in capitals: "PSX" finds "psx",
// but "psx" would find nothing. An empty text never matches.
bool contains_nocase(const char* text, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = text; *p; ++p) {
    size_t i = 0;
    while (i < n && p[i] && std::toupper(static_cast<unsigned char>(p[i])) == word[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

// Opens the popup on the frame its request is first seen, centred on the viewport; a request cleared elsewhere
// closes it.
bool begin_request_popup(const char* name, bool* request) {
  return modal_begin({.name = name, .close_when_clear = true}, request);
}

void wrapped_at(float offset, const ThemeColor* color, const char* text) { setup_wrapped_text(offset, color, text); }
const char* game_name(const LauncherModel* m) { return setup_game_name(m); }

// Gathers the host's job callbacks into the table the engine takes. It is rebuilt from the host
// description at each job start, so a callback changed between jobs is picked up by the next one.
PrepareJobOps host_job_ops(const HostDescription& h) {
  PrepareJobOps ops{};
  ops.disc_prepare = h.prepare_disc;
  ops.disc_prepare_simple = h.disc_prepare_simple;
  ops.rebuild = h.rebuild;
  ops.pgo_optimize = h.optimize_fmv;
  ops.fmv_timing_apply = h.fmv_timing;
  ops.toolchain_ensure = h.toolchain;
  ops.bios_prepare = h.prepare_bios;
  // Without DLC support both DLC fields keep their initial values.
  if (const auto* dlc = static_cast<const DlcSupport*>(h.dlc)) {
    ops.dlc_import = dlc->import;
    ops.dlc_user = dlc->user;
  }
  return ops;
}

// The BIOS dialogs' text: the host's prepare description, else the rebuild text.
void bios_dialog_text(const LauncherModel* m, bool not_ready, float wrap) {
  // The prepare path takes precedence over not_ready, so both dialogs show the same text there. In
  // the rebuild texts OpenBIOS is offered only when open_bios_usable is set, the same condition
  // that draws its button in bios_dialog_end.
  const LauncherBios& b = m->bios;
  const char* text;
  if (b.prepare_path) {
    text = m->host.bios_prepare_text2 && *m->host.bios_prepare_text2
               ? m->host.bios_prepare_text2
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
                 "machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
  } else if (!not_ready) {
    text = b.open_bios_usable
               ? "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
                 "and rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this "
                 "\xE2\x80\x94 use Use OpenBIOS instead."
               : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
                 "and rebuild the game binary with your current disc and toolchain.";
  } else {
    text = b.open_bios_usable
               ? "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
                 "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection."
               : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
                 "toolchain), or cancel and keep the current selection.";
  }
  wrapped_at(wrap, nullptr, text);
}

// Main button of both BIOS dialogs; true when pressed while it may act.
bool bios_main_button(const LauncherModel* m) {
  const HostDescription& h = m->host;
  const bool generate = h.generate_sources || h.prepare_disc;
  // Preparing a BIOS needs no disc. Generating needs both a selected image and a host callback
  // that can produce the sources.
  const bool enabled = m->bios.prepare_path || (m->selected_image.has_image && generate);
  const char* label = m->bios.prepare_path ? (h.bios_prepare_button && *h.bios_prepare_button ? h.bios_prepare_button
                                                                                              : "Prepare BIOS")
                                           : "Generate & rebuild\xE2\x80\xA6";
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(ui_fixed_id(label, "bios_main").c_str(), ImVec2(200, 32));
  ImGui::EndDisabled();
  // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip is
  // wanted just then. A missing generator is named before a missing disc, since choosing a disc
  // would not help without one.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", !generate ? "Generate is unavailable (project/SDK not found).\nLaunch from Corvale, or run "
                                        "the game from its source tree (src/current)."
                            : m->selected_image.has_image ? "Generate is unavailable."
                                                          : "Select a disc image first");
  // While a job runs the button still looks active, but the press is dropped here, so a second job
  // cannot be started from it.
  return pressed && enabled && !m->job_running;
}

void bios_hint(const LauncherModel* m, const Theme* theme) {
  if (m->host.bios_required_text && *m->host.bios_required_text) {
    ImGui::Dummy(ImVec2(0, 6));
    wrapped_at(440, &theme->warn, m->host.bios_required_text);
  }
  ImGui::Dummy(ImVec2(0, 12));
}

// "Use OpenBIOS" (when allowed) and "Cancel" of both BIOS dialogs; the popup closes once its request is clear.
void bios_dialog_end(LauncherModel* m, bool* request) {
  // Must follow bios_main_button directly, because SameLine places these buttons beside the last
  // item drawn.
  if (m->bios.open_bios_usable) {
    ImGui::SameLine();
    if (ImGui::Button("Use OpenBIOS", ImVec2(130, 32))) {
      *request = false;
      // The empty path stands for OpenBIOS, as in the "Current selection" lines of the dialogs.
      bios_select_file(m, "");
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) *request = false;
  // The request may have been cleared by the main button, "Use OpenBIOS" or "Cancel"; its final
  // value in this frame is what the popup ends with.
  modal_end(*request);
}

}  // namespace

// Returns 1 for PlayStation, 2 for Game Boy Advance, 3 for Super Nintendo and 0 for an empty or
// unmatched name. The words are looked for anywhere in the name and the first match wins, so "my
// psx game" gives 1.
int console_family_name(const char* name) {
  if (!name || !*name) return 0;
  if (contains_nocase(name, "PLAYSTATION") || contains_nocase(name, "PSX") || contains_nocase(name, "PS1")) return 1;
  if (contains_nocase(name, "GAME BOY ADVANCE") || contains_nocase(name, "GBA")) return 2;
  if (contains_nocase(name, "SUPER NINTENDO") || contains_nocase(name, "SNES")) return 3;
  return 0;
}

const char* setup_game_name(const LauncherModel* m) { return m->title && *m->title ? m->title : "this game"; }

// The offset is a width measured from the cursor, while ImGui takes a wrap position inside the
// window. With the cursor at x = 8 and an offset of 440, lines wrap at 448.
void setup_wrapped_text(float offset, const ThemeColor* color, const char* text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + offset);
  if (color) ImGui::TextColored(v4(*color), "%s", text);
  else ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

// Starts a job in a fixed order: reset the engine's job, let the caller fill in extra fields, set
// the texts for the progress view, then start the thread. It returns false without touching the
// texts when a job is already running or the reset is refused.
bool launcher_start_prepare_job(LauncherModel* m, int32_t kind, const char* source, const char* title,
                                const char* status, const std::function<void(PrepareJob*)>& fill) {
  if (m->job_running || !prepare_job_reset(m, kind, source ? source : "")) return false;
  // Runs after the reset, which would otherwise come too late and could discard the fields, and
  // before the thread starts, so the caller does not write while the job runs.
  if (fill) fill(prepare_job());
  std::snprintf(m->job_title, sizeof m->job_title, "%s", title ? title : "");
  std::snprintf(m->job_text, sizeof m->job_text, "%s", status ? status : "");
  // Cleared before the start, because start_prepare_thread puts its own failure text here.
  m->job_message[0] = '\0';
  m->job_spinner = 0;
  // A negative value means no measured progress; the progress view then draws the spinner value
  // instead.
  m->job_progress = -1;
  return start_prepare_thread(m) != 0;
}

// Hands the job already set up in the engine to its thread; returns 1 on success and 0 on failure.
// On failure the status text is emptied and the reason goes to job_message.
int start_prepare_thread(LauncherModel* m) {
  const PrepareJobOps ops = host_job_ops(m->host);
  if (!prepare_job_start(&ops)) {
    m->job_running = false;
    m->job_text[0] = '\0';
    std::snprintf(m->job_message, sizeof m->job_message, "%s", "Failed to start prepare thread.");
    return 0;
  }
  m->job_running = true;
  // Set only after a successful start: poll_prepare_job ignores a running job whose model is not
  // recorded here.
  g_job_owner = m;
  return 1;
}

namespace {

// A failed setup step brings the wizard back at the media step when the wizard started it (or the host guides).
void reopen_setup_after_failure(LauncherModel* m) {
  // The flag is read here before it is cleared below; clearing it first would lose the fact that
  // the wizard started the job.
  if (m->setup.setup_started_job || m->host.setup_guided) {
    m->first_run_setup_request = true;
    m->setup.setup_step = 1;
  }
  m->setup.setup_started_job = false;
}

// Common failure path for builds, BIOS preparation and disc preparation. It undoes a pending BIOS
// switch, replaces the running status with the job's message or the fallback, and may bring the
// wizard back.
void fail_job(LauncherModel* m, const PrepareJobPoll& poll, const char* fallback) {
  bios_switch_undo(m);
  m->job_text[0] = '\0';
  std::snprintf(m->job_message, sizeof m->job_message, "%s", poll.message.empty() ? fallback : poll.message.c_str());
  reopen_setup_after_failure(m);
}

}  // namespace

// Called repeatedly while a job runs. Each call moves the spinner and takes over new progress; the
// call that sees the job finished also releases it and handles the outcome by job kind. Success
// and failure both reach the screen through the model's fields.
void poll_prepare_job(LauncherModel* m) {
  if (!m->job_running || g_job_owner != m) return;
  // The step is per call, not per second: at 0.02 a sweep from 0 to 1 takes about 50 calls.
  m->job_spinner += 0.02f;
  if (m->job_spinner > 1.0f) m->job_spinner = 0.0f;
  const PrepareJobPoll poll = prepare_job_poll(m);
  if (poll.progress_updated) {
    // A negative progress or an empty text keeps the last value shown, so an update may carry just
    // one of the two.
    if (poll.progress >= 0) m->job_progress = poll.progress;
    if (!poll.progress_text.empty()) std::snprintf(m->job_text, sizeof m->job_text, "%s", poll.progress_text.c_str());
  }
  if (!poll.finished) return;
  // The job is released before its outcome is handled, because the disc case can start a rebuild
  // at once. Clearing these fields afterwards would wipe the state of the new job.
  g_job_owner = nullptr;
  m->job_running = false;
  m->job_progress = -1.0f;
  SetupState& setup = m->setup;
  const bool with_result = !poll.result_path.empty();
  switch (poll.kind) {
    case kJobRebuild:
    case kJobFmvOptimize:
    case kJobFmvTiming: {
      // One index selects the matching entry in all the text tables below, so their order must
      // stay rebuild, FMV optimize, FMV timing.
      const int which = poll.kind == kJobRebuild ? 0 : poll.kind == kJobFmvOptimize ? 1 : 2;
      const HostDescription& h = m->host;
      const char* done[] = {h.build_done_text, h.optimize_fmv_done_text, h.fmv_timing_done_text};
      static constexpr const char* kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
      static constexpr const char* kRestart[] = {"Build complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                                 "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                                 "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"};
      static constexpr const char* kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
      // A build that names no result failed, whatever it answered.
      if (!poll.ok || !with_result) {
        fail_job(m, poll, kFailed[which]);
        break;
      }
      std::snprintf(m->job_result_path, sizeof m->job_result_path, "%s", poll.result_path.c_str());
      // A switched BIOS is confirmed only once the build has succeeded; the failure path above
      // calls bios_switch_undo instead.
      bios_switch_confirm(m);
      setup.setup_started_job = false;
      write_media_cfgs(m);
      setup.build_done = true;
      m->job_message[0] = '\0';
      std::snprintf(m->job_text, sizeof m->job_text, "%s", content::text_or(done[which], kDone[which]));
      // The restart text replaces even the host's own completion text. The result path becomes the
      // restart target, and the outcome is set last.
      if (m->host.restart_after_build) {
        std::snprintf(m->job_text, sizeof m->job_text, "%s", kRestart[which]);
        std::snprintf(m->restart_target, sizeof m->restart_target, "%s", poll.result_path.c_str());
        m->outcome = kOutcomeRestart;
      }
      break;
    }
    // This failure does not go through fail_job: no BIOS switch is undone and the wizard stays at
    // its current step.
    case kJobToolchainEnsure:
      m->job_title[0] = '\0';
      if (poll.ok) {
        setup.toolchain_ready = true;
        setup.toolchain_update_available = setup.toolchain_update_skipped = false;
        // The wizard moves on to the same step 1 that reopen_setup_after_failure returns to.
        setup.setup_step = 1;
        m->job_message[0] = '\0';
        std::snprintf(m->job_text, sizeof m->job_text, "%s",
                      "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
      } else {
        m->job_text[0] = '\0';
        std::snprintf(m->job_message, sizeof m->job_message, "%s",
                      poll.message.empty() ? "Toolchain install failed." : poll.message.c_str());
      }
      // The wizard that started the step shows its outcome.
      if (setup.setup_started_job) m->first_run_setup_request = true;
      setup.setup_started_job = false;
      break;
    case kJobBiosPrepare:
      m->job_title[0] = '\0';
      // Unlike a build or a disc preparation, this job needs no result path to count as
      // successful.
      if (!poll.ok) {
        fail_job(m, poll, "BIOS prepare failed.");
        break;
      }
      bios_switch_confirm(m);
      bios_refresh_status(m);
      // Set after bios_refresh_status, so a successful preparation leaves both flags true whatever
      // the refresh found.
      m->bios.bios_prepared = m->bios.bios_ready = true;
      m->job_message[0] = '\0';
      std::snprintf(m->job_text, sizeof m->job_text, "%s",
                    content::text_or(m->host.bios_done_text, "BIOS ready."));
      if (setup.setup_started_job) m->first_run_setup_request = true;
      setup.setup_started_job = false;
      break;
    case kJobDlcImport:
      // The outcome of a DLC import is reported through dlc_status and dlc_import_error, so the
      // shared job texts are emptied on success and failure alike.
      m->dlc_import_running = false;
      m->dlc_import_error = !poll.ok;
      m->job_title[0] = m->job_message[0] = m->job_text[0] = '\0';
      if (poll.ok) {
        std::snprintf(m->dlc_pack_path, sizeof m->dlc_pack_path, "%s", poll.result_path.c_str());
        std::snprintf(m->dlc_status, sizeof m->dlc_status, "%s",
                      m->host.in_game ? "DLC installed. Restart the game to use it." : "DLC installed.");
      } else {
        std::snprintf(m->dlc_status, sizeof m->dlc_status, "%s",
                      poll.message.empty() ? "DLC import failed." : poll.message.c_str());
      }
      break;
    default: {  // disc preparation
      if (!poll.ok || !with_result) {
        // Kept from before the probe, which may change it. If the state is 3 afterwards but was
        // not 3 before, the recheck counts as failed; a state that was 3 all along does not set
        // the flag by itself.
        const int before = m->disc.check_state;
        fail_job(m, poll, "Disc prepare failed.");
        probe_disc_identity(m);
        if (m->disc.check_state == 3 && (m->disc_recheck_failed || before != 3)) m->disc_recheck_failed = true;
        break;
      }
      if (m->host.prepare_disc_done)
        m->host.prepare_disc_done(poll.result_path.c_str());
      select_game_image(m, poll.result_path.c_str());
      m->job_message[0] = '\0';
      // A host that builds after its disc is ready chains the rebuild at once.
      if (m->host.auto_build && start_rebuild_job(m)) break;
      // Reached only when no rebuild was chained. With a chained one, the BIOS switch and the
      // wizard's flag stay pending until that rebuild finishes and its own case settles them.
      bios_switch_confirm(m);
      if (setup.setup_started_job) m->first_run_setup_request = true;
      setup.setup_started_job = false;
      setup.build_done = true;
      std::snprintf(m->job_text, sizeof m->job_text, "%s",
                    content::text_or(m->host.disc_done_text, "Disc ready."));
      break;
    }
  }
}

// The source is the BIOS path in the settings, so a newly chosen BIOS must be stored there before
// this call, as ui_modal_switch_bios does.
bool start_bios_prepare_job(LauncherModel* m) {
  return launcher_start_prepare_job(m, kJobBiosPrepare, m->settings.bios_path,
                                    content::text_or(m->host.bios_prepare_title, "Prepare BIOS"),
                                    content::text_or(m->host.bios_prepare_text, "Preparing BIOS\xE2\x80\xA6"));
}

// Returns how many bytes of the text to keep: all of them if the text fits, otherwise a prefix
// that leaves room for the ellipsis. Measuring goes through height_of, so the search itself does
// not depend on ImGui. The result can be 0, and for that length the ellipsis alone has not been
// measured.
size_t setup_status_fit(const char* text, size_t length, float max_height, float wrap_width,
                        float (*height_of)(const char*, size_t, float)) {
  if (height_of(text, length, wrap_width) <= max_height) return length;
  // The longest prefix (cut before a UTF-8 lead byte) that, followed by "…", still fits.
  size_t lo = 0, hi = length;
  // Holds the prefix, three bytes of ellipsis and the terminator. The progress view passes at most
  // 259 bytes, which needs 263; a larger buffer there needs a larger one here.
  char buf[264];
  // Binary search in which lo is the longest prefix known to fit. For 10 ASCII bytes of which 4
  // fit, mid is 5 (too tall, hi becomes 4), then 2, 3 and 4, which all fit, and the result is 4.
  while (lo < hi) {
    // Rounded up so that lo = mid always advances: with lo 3 and hi 4, rounding down would test 3
    // forever.
    size_t mid = (lo + hi + 1) / 2;
    while (mid > 0 && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) --mid;
    // Stepping back to the start of a character can land on lo again; ending here keeps the loop
    // from repeating the same range.
    if (mid <= lo) {
      hi = lo;
      break;
    }
    std::snprintf(buf, sizeof buf, "%.*s\xE2\x80\xA6", static_cast<int>(mid), text);
    if (height_of(buf, std::strlen(buf), wrap_width) <= max_height) lo = mid;
    else hi = mid - 1;
  }
  while (lo > 0 && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;
  return lo;
}

namespace {
float imgui_text_height(const char* text, size_t length, float wrap) {
  // The false argument makes ImGui measure text after "##" as well, because the status is drawn
  // with that part visible.
  return ImGui::CalcTextSize(text, text + length, false, wrap).y;
}
}  // namespace

// Shows the job fields that the start functions and poll_prepare_job write, and changes none of
// them. It has no button, so the user cannot cancel the job from here.
void ui_setup_progress_modal(LauncherModel* m, const Theme* theme) {
  static const ModalForm kForm{.name = "Setup progress",
                               .flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize,
                               .centre = kModalEachFrame,
                               .sized = kModalEachFrame,
                               .size = ImVec2(480, 0)};
  bool shown = true;  // while the job runs
  if (!modal_begin(kForm, &shown)) return;
  const char* title = m->job_title[0] ? m->job_title
                      : m->host.setup_text && *m->host.setup_text ? m->host.setup_text
                                                                  : "Setup";
  ImGui::TextColored(v4(theme->accent), "%s", title);
  char line[320];
  std::snprintf(line, sizeof line, "Please wait \xE2\x80\x94 %s is working. Do not close this window.", game_name(m));
  wrapped_at(ImGui::GetContentRegionAvail().x, &theme->text_muted, line);
  ImGui::Dummy(ImVec2(0, 14));
  char status[260];
  // Worked on as a copy, because the shortening below writes the ellipsis into the text and
  // job_text must stay whole.
  std::snprintf(status, sizeof status, "%s", m->job_text[0] ? m->job_text : "Working\xE2\x80\xA6");
  const float width = ImGui::GetContentRegionAvail().x;
  // The extra pixel is slack for the comparison: at font size 16 the limit is 33, which admits two
  // lines of 32 but not three of 48.
  const float two_lines = 2 * ImGui::GetFontSize() + 1;
  const size_t n = std::strlen(status);
  const size_t keep = setup_status_fit(status, n, two_lines, width, imgui_text_height);
  if (keep < n) std::snprintf(status + keep, sizeof status - keep, "\xE2\x80\xA6");
  // These matches are case-sensitive, so a job must use exactly this wording to get the warning
  // colour.
  const bool warn = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                    std::strstr(status, "DO NOT");
  const float y = ImGui::GetCursorPosY();
  wrapped_at(width, warn ? &theme->warn : &theme->accent, status);
  // Reserves the height of two lines even for a short status, so the bar does not jump when the
  // text grows from one line to two.
  ImGui::SetCursorPosY(std::fmax(ImGui::GetCursorPosY(), y + 2 * ImGui::GetTextLineHeightWithSpacing()));
  ImGui::Dummy(ImVec2(0, 8));
  // The empty overlay string suppresses the percentage ImGui would draw by default, which would be
  // meaningless for the spinner.
  ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_spinner, ImVec2(-1, 14), "");
  if (m->job_message[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    wrapped_at(width, &theme->warn, m->job_message);
  }
  modal_end();
}

// Until the main button is pressed the new choice lives only in bios_pending_path, and the
// settings still hold the old BIOS. Cancelling therefore has nothing to restore.
void ui_modal_switch_bios(LauncherModel* m, const Theme* theme) {
  if (!begin_request_popup("Switch BIOS?", &m->bios_switch_prompt)) return;
  bios_dialog_text(m, false, 420);
  ImGui::Dummy(ImVec2(0, 8));
  LauncherBios& b = m->bios;
  ImGui::TextUnformatted(b.bios_pending_path[0] ? "Selected:" : "Selected: OpenBIOS");
  if (b.bios_pending_path[0]) {
    ImGui::SameLine();
    ImGui::TextUnformatted(b.bios_pending_path);
  }
  bios_hint(m, theme);
  if (bios_main_button(m)) {
    m->bios_switch_prompt = false;
    // The old path must be saved before the next line overwrites it; after that the settings no
    // longer hold it.
    std::snprintf(b.bios_previous_path, sizeof b.bios_previous_path, "%s", m->settings.bios_path);
    std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", b.bios_pending_path);
    b.bios_switching = true;
    // Runs once the settings hold the new path, so the status refers to the BIOS being switched
    // to.
    bios_refresh_status(m);
    start_bios_prepare_job(m);
  }
  // Taken after the main button, which has already cleared the request when pressed. Only "Use
  // OpenBIOS" or "Cancel" can then clear it between here and the check below, so accepting a
  // switch does not count as leaving.
  const bool before = m->bios_switch_prompt;
  bios_dialog_end(m, &m->bios_switch_prompt);
  // Leaving without a switch checks the BIOS that stays chosen.
  if (before && !m->bios_switch_prompt) bios_refresh_status(m);
}

// Here the BIOS in question is already the one in the settings, so there is no pending path to
// store and no earlier one to keep before the job starts.
void ui_modal_bios_not_ready(LauncherModel* m, const Theme* theme) {
  if (!begin_request_popup("BIOS not ready to Play", &m->bios_prompt)) return;
  bios_dialog_text(m, true, 440);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextUnformatted(m->settings.bios_path[0] ? "Current selection:" : "Current selection: OpenBIOS");
  if (m->settings.bios_path[0]) {
    ImGui::SameLine();
    ImGui::TextUnformatted(m->settings.bios_path);
  }
  bios_hint(m, theme);
  if (bios_main_button(m)) {
    m->bios_prompt = false;
    start_bios_prepare_job(m);
  }
  bios_dialog_end(m, &m->bios_prompt);
}

namespace {

// The fixed part of an FMV dialog: its texts, button width and job kind. What depends on the host,
// the callback and its status text, is passed to fmv_dialog separately, so the instances can be
// static constants.
struct FmvDialog {
  const char* name;
  const char* text;
  const char* note;
  const char* peers;
  const char* start;
  float start_width;
  int32_t kind;
  const char* title;
  const char* status;
  // Goes to job_message when the start button is pressed without a selected disc image.
  const char* no_image;
};

void fmv_dialog(LauncherModel* m, const Theme* theme, bool* request, const FmvDialog& d, PrepareFn op,
                const char* host_status) {
  if (!begin_request_popup(d.name, request)) return;
  wrapped_at(460, nullptr, d.text);
  ImGui::Dummy(ImVec2(0, 8));
  wrapped_at(460, &theme->warn, d.note);
  ImGui::Dummy(ImVec2(0, 6));
  wrapped_at(460, &theme->text_muted, d.peers);
  ImGui::Dummy(ImVec2(0, 12));
  // The callback is only tested for presence here; the job itself gets it through host_job_ops.
  // While another job runs or the callback is missing, a press does nothing and the dialog stays
  // open.
  if (ImGui::Button(d.start, ImVec2(d.start_width, 32)) && !m->job_running && op) {
    *request = false;
    // The request is already cleared at this point, so the dialog closes even without a disc and
    // the user finds the reason in job_message.
    if (m->selected_image.has_image) {
      launcher_start_prepare_job(m, d.kind, m->selected_image.path, d.title,
                                 host_status && *host_status ? host_status : d.status);
    } else {
      std::snprintf(m->job_message, sizeof m->job_message, "%s", d.no_image);
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(100, 32))) *request = false;
  modal_end(*request);
}

}  // namespace

void ui_modal_optimize_fmv(LauncherModel* m, const Theme* theme) {
  static const FmvDialog kDialog = {
      "Optimize FMV Playback?",
      "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
      "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
      "the setup wizard is not run.",
      "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
      "Each peer may run this independently for rollback netplay. Digests must still match.",
      "Start training", 160, kJobFmvOptimize, "Optimize FMV Playback",
      "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6",
      "Select a disc image before optimizing FMV."};
  // The callback tested here is the one host_job_ops passes on as pgo_optimize; the two must stay
  // the same, or the button would be enabled by a callback the job does not use.
  fmv_dialog(m, theme, &m->optimize_fmv_request, kDialog, m->host.optimize_fmv, m->host.optimize_fmv_text);
}

void ui_modal_fmv_timing(LauncherModel* m, const Theme* theme) {
  static const FmvDialog kDialog = {
      "Apply FMV Timing Opt?",
      "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
      "disable load-delay and does not run PGO training.",
      "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
      "Both peers need the same load_charge_batch setting for matching rollback digests.",
      "Generate & rebuild", 180, kJobFmvTiming, "Apply FMV Timing Opt", "Regenerating sources and rebuilding\xE2\x80\xA6",
      "Select a disc image before applying FMV timing."};
  fmv_dialog(m, theme, &m->fmv_timing_request, kDialog, m->host.fmv_timing, m->host.fmv_timing_text);
}
