// AUDIO panel: sample rate and volume (and the output device, high-quality, MSU-1 and language rows a host may
// offer).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

// Draws the audio settings and writes the choices into the model's settings, with optional rows
// shown as the host description and profile allow. Stepper rows pair a function that advances a
// value, like this one, with one that formats it. MSU-1 music has two routes: a soundtrack manager
// that holds the selection behind its callbacks, or a host list and path kept in the settings. The
// pickers hand their result to picker_done_audio_path.
void step_sample_rate(LauncherModel* m) {
  static constexpr int32_t kRates[] = {32040, 32000, 44100, 48000};
  m->settings.audio_frequency = stepper_next(m, &LauncherSettings::audio_frequency, kRates, 4, 32000);
}

const char* ui_sample_rate_label(const LauncherModel* m) {
  // The static buffer is shared by all calls, so the returned text holds only until the next one.
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%d Hz", m->settings.audio_frequency);
  return buf;
}

namespace {

void step_language(LauncherModel* m) {
  // Wraps after the last language: with 3 languages, 2 becomes (2 + 1) % 3 = 0. The count test
  // also prevents a modulo by zero.
  if (m->host.language_count > 0) m->settings.language = (m->settings.language + 1) % m->host.language_count;
}
const char* text_language(const LauncherModel* m) {
  const auto* names = static_cast<const char* const*>(m->host.languages);
  const int n = m->host.language_count;
  if (!names || n <= 0) return "";
  // Clamps an index outside the host's list for display only: with n = 3, 7 shows entry 2 and -1
  // shows entry 0, while the setting keeps its value.
  const int i = m->settings.language < 0 ? 0 : (m->settings.language >= n ? n - 1 : m->settings.language);
  return names[i] ? names[i] : "";
}

// The content area's music import buttons: of the kinds a soundtrack manager accepts, else the host's music kinds.
void music_imports(LauncherModel* m, const char* accepted_kind) {
  if (const LauncherContentHooks* c = launcher_content_hooks(); c && c->music_imports) c->music_imports(m, accepted_kind);
}

// One manager entry, both texts terminated within their buffers.
bool soundtrack_entry(const Msu1SoundtrackOps& ops, int index, char (&id)[96], char (&name)[128]) {
  id[0] = name[0] = '\0';
  if (!ops.entry(ops.user, index, id, name)) return false;
  // A callback that fills the whole buffer loses its last character here, which keeps the later
  // strcmp and printing from running past the end.
  id[sizeof id - 1] = name[sizeof name - 1] = '\0';
  return true;
}

const Msu1SoundtrackOps* soundtrack_manager(const LauncherModel* m) {
  const Msu1SoundtrackOps* ops = m->host.msu1_soundtrack_ops;
  // A manager counts only when the four callbacks that are called unchecked elsewhere are all
  // present. Its text and import_kind stay optional and are tested where they are used.
  return ops && ops->count && ops->entry && ops->current_id && ops->set_id ? ops : nullptr;
}

// The manager's "Soundtrack" choice, its note and the imports of the music kind it accepts.
void managed_soundtrack_rows(LauncherModel* m, const Msu1SoundtrackOps& ops) {
  char preview[128];
  msu1_managed_preview(&ops, preview, sizeof preview);
  ImGui::TextUnformatted("Soundtrack");
  ImGui::SetNextItemWidth(-1);
  ImGui::BeginDisabled(m->import_status.state == 1 || m->import_status.state == 4);
  if (ImGui::BeginCombo("##managed_soundtrack", preview)) {
    const char* current = ops.current_id(ops.user);
    if (!current) current = "";
    // The empty id stands for no managed soundtrack, so this row is marked when current is empty
    // and passes an empty id when chosen.
    if (ui_list_item("Installed pack music", *current == '\0')) ops.set_id(ops.user, "");
    const int count = ops.count(ops.user);
    for (int i = 0; i < count; ++i) {
      char id[96], name[128];
      if (!soundtrack_entry(ops, i, id, name)) continue;
      // The index as ID keeps two entries with the same name apart for ImGui.
      ImGui::PushID(i);
      if (ui_list_item(name, std::strcmp(id, current) == 0)) ops.set_id(ops.user, id);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // Sits outside the combo's block because BeginDisabled ran whether or not the combo opened,
  // while EndCombo is valid only after BeginCombo returned true.
  ImGui::EndDisabled();
  const char* note = ops.text ? ops.text(ops.user) : nullptr;
  if (note && *note) ImGui::TextWrapped("%s", note);
  if (ops.import_kind) music_imports(m, ops.import_kind);
}

// The MSU-1 rows: the switch, the host's soundtrack manager or help mark, the soundtrack list of the host (with
// "Custom..."), and the music path with Browse.
void msu1_rows(LauncherModel* m, const Theme* theme) {
  const HostDescription& h = m->host;
  LauncherSettings& s = m->settings;
  bool on = s.msu1_enabled != 0;
  if (ImGui::Checkbox("Enable MSU-1 music", &on)) s.msu1_enabled = on ? 1 : 0;
  if (const Msu1SoundtrackOps* manager = soundtrack_manager(m)) {
    managed_soundtrack_rows(m, *manager);
  } else if (h.msu1_text && *h.msu1_text) {
    ImGui::SameLine(0, 6);
    ImGui::TextColored(v4(theme->accent), "(?)");
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(h.msu1_text);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  // Leaves out the host's list and the path row; the switch and the manager's rows are already
  // drawn by now.
  if (h.msu1_hide_rows) return;
  const auto* list = static_cast<const char* const*>(h.msu1_soundtracks);  // pairs: id, name
  // A null list counts as zero entries whatever the host's count says, so the later tests need
  // only look at count. Entry 3 has its id in slot 6 and its name in slot 7.
  const int count = list ? h.msu1_soundtrack_count : 0;
  // The lambdas copy the model pointer, so the model has to live until the picker reports back.
  auto pick_file = [m]() {
    picker_open_file(m, "Select MSU-1 music file", {"*.msu"}, "MSU-1 music",
                     [m](const char* path) { picker_done_audio_path(m, path); });
  };
  if (count > 0) {
    // Stays the preview when the stored id is empty or matches no entry.
    const char* preview = "Custom...";
    for (int i = 0; i < count; ++i)
      if (list[2 * i] && std::strcmp(list[2 * i], s.msu1_soundtrack) == 0 && s.msu1_soundtrack[0])
        preview = list[2 * i + 1] ? list[2 * i + 1] : "";
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##msu_soundtrack", preview)) {
      for (int i = 0; i < count; ++i) {
        const char* id = list[2 * i] ? list[2 * i] : "";
        ImGui::PushID(i);
        // An entry without an id cannot be chosen, because an empty msu1_soundtrack already means
        // the custom path. An id too long for the setting is skipped below, since a cut-off one
        // would no longer match its entry.
        ImGui::BeginDisabled(!*id);
        if (ui_list_item(list[2 * i + 1] ? list[2 * i + 1] : "", *id && std::strcmp(id, s.msu1_soundtrack) == 0) &&
            std::strlen(id) < sizeof s.msu1_soundtrack)
          std::snprintf(s.msu1_soundtrack, sizeof s.msu1_soundtrack, "%s", id);
        ImGui::EndDisabled();
        ImGui::PopID();
      }
      if (ui_list_item("Custom...", s.msu1_soundtrack[0] == '\0')) {
        // Cleared before the picker opens, so the choice is Custom even if no file comes back.
        s.msu1_soundtrack[0] = '\0';
        pick_file();
      }
      ImGui::EndCombo();
    }
  }
  // With a list, a stored id takes the place of the path, so the path row is left out.
  if (count > 0 && s.msu1_soundtrack[0]) return;
  // Without a list the path stays on the switch's line.
  if (count == 0) ImGui::SameLine(0, 14);
  char shown[320];
  // Keeps space for the 78-wide Browse button and a gap: 300 available with a spacing of 8 leaves
  // 214 for the path. The floor of 50 keeps the width positive in a narrow panel.
  const float room = std::fmax(50.0f, ImGui::GetContentRegionAvail().x - 78 - theme->spacing_y);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(theme->text_muted), "%s",
                     ui_ellipsize_left(s.msu1_dir[0] ? s.msu1_dir : "(not set)", room, shown, sizeof shown));
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
  if (ImGui::Button("Browse##msu1", ImVec2(78, 30))) {
    // A host with a list asks for a single .msu file, one without asks for a folder; both results
    // land in msu1_dir.
    if (count > 0) {
      pick_file();
    } else {
      picker_select_folder(m, "Select MSU-1 music folder", [m](const char* path) { picker_done_audio_path(m, path); });
    }
  }
}

}  // namespace

// Finds the closed combo's text by searching the manager's entries for the current id. An empty id
// skips the loop and gives the pack music text. An id that no readable entry carries gives the
// "not installed" text, so a selection whose pack is gone stays visible.
void msu1_managed_preview(const Msu1SoundtrackOps* ops, char* out, size_t size) {
  const char* current = ops->current_id(ops->user);
  if (!current) current = "";
  const int count = ops->count(ops->user);
  for (int i = 0; *current && i < count; ++i) {
    char id[96], name[128];
    if (!soundtrack_entry(*ops, i, id, name)) continue;
    if (std::strcmp(id, current) == 0) {
      std::snprintf(out, size, "%s", name);
      return;
    }
  }
  std::snprintf(out, size, "%s", *current ? "Previously selected soundtrack (not installed)" : "Installed pack music");
}

// A null path changes nothing. A path that launcher_copy_path rejects is reported on the status
// line.
void picker_done_audio_path(LauncherModel* m, const char* path) {
  if (path && !launcher_copy_path(m->settings.msu1_dir, sizeof m->settings.msu1_dir, path))
    std::snprintf(m->status_line, sizeof m->status_line, "The chosen path is too long.");
}

void ui_panel_audio(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("audio", 0, settings_two_column && !settings_right_extended(m));
  ui_draw_audio_settings(m, theme);
  ui_end_auto_child("audio");
}

// Opens no child window of its own, so the caller supplies the frame, as ui_panel_audio does.
void ui_draw_audio_settings(LauncherModel* m, const Theme* theme) {
  ui_section_header("AUDIO");
  LauncherSettings& s = m->settings;
  const HostControllerOps* controller = launcher_host_controller_ops();
  if (controller && controller->sound_row) {
    ui_setting_label("Enable sound", theme, ImGui::GetFrameHeight());
    bool on = s.enable_audio != 0;
    if (ImGui::Checkbox("##host_sound_enabled", &on)) s.enable_audio = on ? 1 : 0;
  }
  // A rate of 0 or below hides the row, as does a profile with no_sample_rate; having no profile
  // does not.
  if (s.audio_frequency > 0 && !(m->profile && m->profile->no_sample_rate))
    ui_stepper_row(m, "Sample rate", theme, step_sample_rate, ui_sample_rate_label,
                   "Choose the host audio output sample rate. Game and music speed stay unchanged.");
  ui_setting_label("Volume", theme, 150);
  ImGui::PushID("vol");
  // Steps of 5 stop at the ends: 3 goes down to 0, and 98 goes up to 100 with the plus button
  // below.
  if (ImGui::Button("-", ImVec2(32, 30))) s.volume = s.volume - 5 < 0 ? 0 : s.volume - 5;
  ImGui::SameLine(0, 6);
  char text[16];
  std::snprintf(text, sizeof text, "%d%s", s.volume, "%");
  const float tw = ImGui::CalcTextSize(text).x;
  const float x = ImGui::GetCursorPosX();
  // Centres the number in a 74-wide slot, so a 30-wide text starts 22 in. The plus button is
  // placed from the same x and does not shift when the number gains a digit.
  ImGui::SetCursorPosX(x + (74 - tw) / 2);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(x + 74 + 6);
  if (ImGui::Button("+", ImVec2(32, 30))) s.volume = s.volume + 5 > 100 ? 100 : s.volume + 5;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Adjust the game's output volume.");
  ImGui::PopID();
  const HostDescription& h = m->host;
  if (h.audio_device_count > 0 && h.audio_devices) {
    ui_label("Output device", theme, 0);
    ImGui::SetNextItemWidth(-1);
    const auto* names = static_cast<const char* const*>(h.audio_devices);
    // An empty audio_device means the system default. A stored device that the host does not list
    // still shows as the preview, with no row marked.
    if (ImGui::BeginCombo("##audiodev", s.audio_device[0] ? s.audio_device : "(system default)")) {
      if (ui_list_item("(system default)", s.audio_device[0] == '\0')) s.audio_device[0] = '\0';
      for (int i = 0; i < h.audio_device_count; ++i)
        if (names[i] && *names[i] && ui_list_item(names[i], std::strcmp(names[i], s.audio_device) == 0))
          std::snprintf(s.audio_device, sizeof s.audio_device, "%s", names[i]);
      ImGui::EndCombo();
    }
  }
  if (h.spu_quality_row) {
    ui_setting_label("High-quality SPU", theme, ImGui::GetFrameHeight());
    bool on = s.spu_quality != 0;
    if (ImGui::Checkbox("##spuhq", &on)) s.spu_quality = on;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                        "original mix; other unsupported mixes fall back after verification. No extra delay is added.");
  }
  // With a soundtrack manager the music imports sit under its choice.
  if (!(h.msu1_offered && soundtrack_manager(m))) music_imports(m, nullptr);
  if (h.msu1_offered) msu1_rows(m, theme);
  if (h.language_count > 0) {
    ImGui::Dummy(ImVec2(0, 6));
    ui_section_header("LOCALIZATION");
    ui_stepper_row(m, "Language", theme, step_language, text_language, nullptr);
  }
  if (const LauncherContentHooks* c = launcher_content_hooks(); c && c->audio_rows) c->audio_rows(m, theme);
}
