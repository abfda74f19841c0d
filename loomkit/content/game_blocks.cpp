// The game panel's blocks of other hosts: the DLC block with its import start, the BIOS reminder and the password
// and battery-save block.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_panel.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"

using namespace content;

namespace {

// Draws the optional blocks below the game's facts and does the file work behind their buttons.
// game_blocks_height adds up their room before the panel sizes its picture, so it has to test the
// same conditions as the draw functions. The DLC button opens a picker whose completion starts a
// job, and dlc_status carries the messages set here. Password edits go to the record file and are
// read back into the model. Import and Clear work on the path that battery_save_path resolves and
// report through native_save_status.
float wrapped_height(const char* text, float width) {
  if (empty(text)) return 0;
  return ImGui::CalcTextSize(text, nullptr, false, width).y + ImGui::GetStyle().ItemSpacing.y;
}

const DlcSupport* dlc(const LauncherModel* m) { return static_cast<const DlcSupport*>(m->host.dlc); }

// Built afresh for each read and write, so both use the same files, size and offset.
PasswordFiles password_files(const LauncherModel* m) {
  PasswordFiles f{};
  f.save_path = m->host.password_path;
  f.text_path = m->host.pak_save_text;
  f.save_size = m->host.save_size;
  f.record_offset = m->host.password_offset;
  return f;
}

bool password_offered(const LauncherModel* m) {
  return !empty(m->host.password_path) || !empty(m->host.pak_save_text);
}

// Only for a BIOS the host names.
bool bios_reminder_shown(const LauncherModel* m) {
  return m->host.bios_needed && m->bios.name[0] && !m->bios.bios_ready && !m->bios.bios_prepared;
}

// One row of the block: its label, then the value column; the row's buttons end at the panel's right edge.
struct BlockRow {
  // Both are x positions inside the window, the form SameLine expects, not screen positions.
  float value_x, buttons_x;
};
BlockRow block_row(const char* label, const Theme* theme, float buttons_width) {
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(theme->text_muted), "%s", label);
  ImGui::SameLine(x0 + 90);
  const float right = ImGui::GetWindowContentRegionMax().x;
  // The buttons end at the right edge but leave the value at least 60 pixels. With x0 = 8 and 84
  // pixels of buttons, a right edge of 400 puts them at 316; one of 200 would give 116, so 158 is
  // used and they run past the edge instead of covering the value.
  return {x0 + 90, std::fmax(x0 + 150, right - buttons_width)};
}

void password_row(LauncherModel* m, const Theme* theme) {
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  if (!m->password_editing) {
    const BlockRow row = block_row("Password", theme, 84);
    if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
    else ImGui::TextColored(v4(theme->text_muted), "(Not set)");
    ImGui::SameLine(row.buttons_x);
    if (ImGui::Button("Edit", ImVec2(84, 30))) {
      // Editing works on a copy, so Cancel only has to drop the flag and password_text is still
      // what was read from the file.
      copy_text(m->password_edit_text, sizeof m->password_edit_text, m->password_text);
      m->password_editing = true;
    }
    return;
  }
  // The sum must match the Save and Cancel buttons below, or they no longer end at the panel's
  // edge. A gap of 8 gives 136.
  const BlockRow row = block_row("Password", theme, 56 + 72 + gap);
  ImGui::SetNextItemWidth(std::fmax(80.0f, row.buttons_x - gap - row.value_x));
  ImGui::InputText("##pwedit", m->password_edit_text, sizeof m->password_edit_text);
  ImGui::SameLine(std::fmax(row.buttons_x, ImGui::GetCursorPosX()));
  if (ImGui::Button("Save", ImVec2(56, 30))) {
    write_password_record(password_files(m), m->password_edit_text);
    // Reads the record back, so the row shows what the file holds and not simply what was typed.
    game_password_read(m);
    m->password_editing = false;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(72, 30))) m->password_editing = false;
}

void save_row(LauncherModel* m, const Theme* theme) {
  char save[1024];
  // The result only chooses between the two messages for a missing save; whether a path exists at
  // all is read from save[0].
  const bool fits = battery_save_path(m, save, sizeof save);
  const bool exists = save[0] && ::access(save, F_OK) == 0;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const BlockRow row = block_row("Save", theme, 70 + gap + 60);
  const float room = std::fmax(8.0f, row.buttons_x - gap - row.value_x);
  if (!exists) {
    ImGui::TextColored(v4(theme->text_muted), fits ? "no save yet" : "save path too long");
  } else {
    // The file name, cut with an ellipsis to the room left of the buttons.
    const char* name = file_name_part(save);
    int keep = static_cast<int>(std::strlen(name));
    // Room for the longest path the save buffer holds plus the three bytes of the ellipsis.
    char shown[1100];
    std::snprintf(shown, sizeof shown, "%s", name);
    while (keep > 0 && ImGui::CalcTextSize(shown).x > room) {
      // Drops one byte, and the loop below then steps back over UTF-8 continuation bytes so that
      // no character is split. For the bytes 61 C3 A9, keep goes from 3 to 2, finds A9 and moves
      // to 1, which leaves the first letter and the ellipsis.
      --keep;
      while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
      std::snprintf(shown, sizeof shown, "%.*s\xE2\x80\xA6", keep, name);
    }
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", save);
  }
  ImGui::SameLine(row.buttons_x);
  // Import needs only a path to write to, so it works before a save exists. Clear below needs the
  // file itself.
  ImGui::BeginDisabled(!save[0]);
  if (ImGui::Button("Import", ImVec2(70, 30))) {
    // The picker may answer after this function has returned, so the completion owns a copy of the
    // path. The import goes to the save shown when the button was pressed, and the model must
    // outlive the picker.
    const std::string target = save;
    picker_open_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                     [m, target](const char* path) { picker_done_save_import(m, target, path); });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!exists);
  if (ImGui::Button("Clear", ImVec2(60, 30)))
    copy_text(m->native_save_status, sizeof m->native_save_status,
              battery_save_clear(save) ? "Save cleared; a copy was kept as .bak."
                                       : "The save could not be cleared.");
  ImGui::EndDisabled();
  if (m->native_save_status[0]) wrapped(m->native_save_status, theme->text_muted);
}

}  // namespace

// A resolver replaces battery_save_path altogether: if it returns null the path is empty, with no
// second try. Without an image it is given an empty string.
bool battery_save_path(const LauncherModel* m, char* out, size_t size) {
  out[0] = '\0';
  const SavePathForImageFn resolve = m->host.save_path_for_image;
  const char* p = resolve ? resolve(const_cast<void*>(m->host.save_path_user),
                                    m->selected_image.has_image ? m->selected_image.path : "")
                          : m->host.battery_save_path;
  // A cut path would name another file: none is used instead.
  return launcher_copy_fits(out, size, p ? p : "");
}

// The copy comes before the delete, and a failed copy ends the call with the save still in place.
// For "game.srm" the copy is "game.srm.bak".
bool battery_save_clear(const char* save) {
  if (empty(save)) return false;
  const std::string backup = std::string(save) + ".bak";
  if (!copy_file_utf8(save, backup.c_str())) return false;
  return ::unlink(save) == 0;
}

bool battery_save_panel_shown(const LauncherModel* m) {
  if (m->host.native_save_ops) return false;
  return password_offered(m) || !empty(m->host.battery_save_path) || m->host.save_path_for_image;
}

// Clears the text first, so a host without a password file does not keep an older one on show.
void game_password_read(LauncherModel* m) {
  m->password_text[0] = '\0';
  if (password_offered(m)) read_password_record(password_files(m), m->password_text);
}

void picker_done_save_import(LauncherModel* m, const std::string& target, const char* path) {
  if (path) import_native_save(path, target.c_str(), m->host.native_save_size, m->native_save_status);
}

void content_model_start(LauncherModel* m) {
  // The answer to the MSU-1 offer lives in file-level variables that outlast a model, so it has to
  // be cleared for each start.
  msu1_offer_reset();
  game_password_read(m);
  bios_refresh_status(m);
  content_import_poll(m);
}

void picker_open_dlc_pack(LauncherModel* m) {
  const DlcSupport* d = dlc(m);
  if (!d || m->job_running) return;
  std::vector<std::string> patterns;
  const auto* list = static_cast<const char* const*>(m->host.dlc_patterns);
  // A null list gives no patterns whatever the count says, and null entries are passed over.
  for (int i = 0; list && i < m->host.dlc_pattern_count; ++i)
    if (list[i]) patterns.emplace_back(list[i]);
  PickerRequest r;
  r.title = "Select DLC pack";
  r.patterns = std::move(patterns);
  r.description = !empty(m->host.dlc_filter_text) ? m->host.dlc_filter_text : "DLC pack";
  r.start_folder = m->host.dlc_folder ? m->host.dlc_folder : "";
  r.completion = [m](const char* path) { picker_done_dlc_pack(m, path); };
  picker_submit(m, std::move(r));
}

// Null, empty and busy cases are dlc_import_start's to ignore.
void picker_done_dlc_pack(LauncherModel* m, const char* path) { dlc_import_start(m, path); }

void dlc_import_start(LauncherModel* m, const char* path) {
  const DlcSupport* d = dlc(m);
  if (!m || !d || !d->import || m->job_running || empty(path)) return;
  // 511 characters are the longest accepted path. A longer one is refused with a message, because
  // a cut path would name another file.
  if (std::strlen(path) >= 512) {
    m->dlc_import_error = true;
    copy_text(m->dlc_status, sizeof m->dlc_status, "DLC path is too long.");
    return;
  }
  m->dlc_import_running = true;
  m->dlc_import_error = false;
  m->status_line[0] = '\0';
  // The flags above assume the job will start. If it does not, they are turned round here and the
  // job's message becomes the block's status, which dlc_import_error draws in the warning colour.
  if (!launcher_start_prepare_job(m, kJobDlcImport, path, "Importing DLC", "Checking and installing the DLC pack...")) {
    m->dlc_import_running = false;
    m->dlc_import_error = true;
    copy_text(m->dlc_status, sizeof m->dlc_status, m->job_message);
  }
}

// Fixed estimates plus the measured wrapped text. DLC without a path or status, together with a
// password and a save row, gives 88 + 96 + 96 = 280. When a block grows, its figure must grow too,
// or the picture takes room the block needs.
float game_blocks_height(const LauncherModel* m, float width) {
  float h = 0;
  if (dlc(m)) {
    h += 88;
    if (m->dlc_pack_path[0]) h += ImGui::GetTextLineHeightWithSpacing();
    h += wrapped_height(m->dlc_status, width);
  }
  if (bios_reminder_shown(m)) h += 110;
  if (battery_save_panel_shown(m)) {
    if (password_offered(m)) h += 96;
    if (!empty(m->host.battery_save_path) || m->host.save_path_for_image) h += 96;
  }
  return h;
}

void draw_game_dlc_block(LauncherModel* m, const Theme* theme) {
  if (!dlc(m)) return;
  ImGui::Separator();
  ImGui::TextUnformatted("DLC (optional)");
  ImGui::BeginDisabled(m->job_running);
  if (ImGui::Button("Add DLC pack...")) picker_open_dlc_pack(m);
  ImGui::EndDisabled();
  if (m->dlc_pack_path[0]) wrapped(file_name_part(m->dlc_pack_path), theme->text);
  if (m->dlc_status[0]) wrapped(m->dlc_status, m->dlc_import_error ? theme->warn : theme->text_muted);
}

void draw_game_bios_reminder(LauncherModel* m, const Theme* theme) {
  if (!bios_reminder_shown(m)) return;
  char line[128];
  std::snprintf(line, sizeof line, "%s %s", m->bios.name, "required");
  ImGui::TextColored(v4(theme->warn), "%s", line);
  if (m->bios.bios_status[0]) wrapped(m->bios.bios_status, theme->text_muted);
  wrapped("Select it in Settings > System.", theme->text_muted);
}

void draw_battery_save_panel(LauncherModel* m, const Theme* theme) {
  // Short labels such as "Save" and "Clear" could turn up elsewhere in the same window; this scope
  // keeps their ids distinct.
  ImGui::PushID("battery_save");
  if (password_offered(m)) password_row(m, theme);
  if (!empty(m->host.battery_save_path) || m->host.save_path_for_image) save_row(m, theme);
  ImGui::PopID();
}
