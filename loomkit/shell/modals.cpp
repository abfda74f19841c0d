// Shell dialogs: "Restore default settings?" and the job dialog shown while a launch job runs.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/shell_private.h"

// Draws the reset confirm and the window shown while a job runs, and carries out the reset.
// ui_modal_restore_defaults passes the model's request flag to the confirm helper, and a confirm
// answer copies the stored defaults over the current settings. ui_job_modal reads a job shared
// with whatever runs it: progress is copied out under the job's lock, and a press of Cancel only
// sets a flag for the job to notice.
void launcher_restore_defaults(LauncherModel* m) {
  if (!m->has_default_settings) return;
  const int32_t record = m->settings.record_replay;
  m->settings = m->default_settings;
  // The defaults are repaired by the same rules as the settings the launcher starts with; the replay switch stays.
  launcher_normalize_settings(m);
  // Written back after the normalizing, which would clear it without a replay row or while in a
  // game.
  m->settings.record_replay = record;
  // The hook runs last, so it sees the repaired settings.
  if (const LauncherContentHooks* c = launcher_content_hooks(); c && c->settings_restored) c->settings_restored(m);
}

void ui_modal_restore_defaults(LauncherModel* m) {
  static const ModalForm kForm{.name = "Restore default settings?"};
  const ModalAnswer answer = modal_confirm(
      kForm, &m->restore_defaults_request,
      "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are not "
      "changed.",
      {.confirm = "Restore Defaults", .confirm_size = ImVec2(150, 0), .cancel_size = ImVec2(120, 0)});
  if (answer == kModalConfirm) launcher_restore_defaults(m);
}

void ui_job_modal(const Theme* theme, const char* title, const char* text, LaunchJob* job, bool closing) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ui_draw_background(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y);
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(theme->background.r, theme->background.g, theme->background.b, theme->background.a));
  ImGui::Begin(title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings);
  // Begin has already drawn the window's background, so the colour can be dropped before the
  // contents.
  ImGui::PopStyleColor();
  ImGui::TextUnformatted(text);
  float fraction;
  char progress_text[1024];
  {
    // Held only while copying, so drawing never keeps the job waiting.
    std::lock_guard<std::mutex> g(job->lock);
    fraction = job->progress;
    std::memcpy(progress_text, job->progress_text, sizeof progress_text);
  }
  if (fraction >= 0) {
    ImGui::ProgressBar(fraction, ImVec2(-1, 12), "");
  } else {
    // A negative fraction means the progress is unknown: the bar sweeps from empty to full every
    // 1.5 seconds, so at 3.75 s it stands at half.
    const float t = static_cast<float>(std::fmod(ImGui::GetTime(), 1.5) / 1.5);
    ImGui::ProgressBar(t, ImVec2(-1, 12), "");
  }
  if (progress_text[0]) ImGui::TextWrapped("%s", progress_text);
  ImGui::TextUnformatted(closing ? "Closing when preparation finishes." : "Please wait for this operation to finish.");
  if (job->run_with_progress) {
    if (job->cancel.load()) ImGui::TextUnformatted("Canceling preparation...");
    else if (ImGui::Button("Cancel")) job->cancel = true;
  }
  ImGui::End();
}
