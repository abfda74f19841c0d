// The game panel of a console whose "game" is a backup of the console's own system storage: the NAND backup or
// extracted folder import (a disc-preparation job), the optional console keys and the host's status texts.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/cover_gallery.h"
#include "loomkit/content/game_panel.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/identity.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"

using namespace content;

namespace {

// Opens a file picker whose completion writes straight into the host's key path buffer. The lambda
// holds the raw pointer and size, so that buffer must stay valid until the picker has finished.
void choose_keys(LauncherModel* m) {
  PickerRequest r;
  r.mode = 0;
  r.title = "Select console keys backup";
  r.patterns = {"*.bin"};
  r.description = "Console keys backup (keys.bin)";
  char* keys = m->host.system_keys_path;
  const int size = m->host.system_keys_path_size;
  r.completion = [keys, size](const char* path) { picker_done_nand_backup(keys, size, path); };
  picker_submit(m, std::move(r));
}

// Draws nothing when the host gives no usable key buffer. The buffer tests stand before TreeNode,
// so a false result from any of the three leaves no open node, and TreePop is reached only after
// TreeNode returned true.
void draw_keys_node(LauncherModel* m, const Theme* theme) {
  char* keys = m->host.system_keys_path;
  const int size = m->host.system_keys_path_size;
  if (!keys || size <= 0 || !ImGui::TreeNode("Console keys (optional)")) return;
  wrapped("For an encrypted NAND backup without embedded keys, select its matching keys.bin. Extracted folders do "
          "not need this.",
          v4(theme->text_muted));
  if (keys[0]) wrapped(keys, v4(theme->text));
  else wrapped("No separate key backup selected.", v4(theme->text_muted));
  if (ImGui::Button("Select keys backup...")) choose_keys(m);
  if (keys[0]) {
    ImGui::SameLine();
    // An empty string is the "no separate key" state that this node tests with keys[0], so ending
    // the string at its first byte is enough.
    if (ImGui::Button("Clear")) keys[0] = '\0';
  }
  ImGui::TreePop();
}

}  // namespace

// A null path leaves the buffer as it was, so an earlier choice survives.
void picker_done_nand_backup(char* buffer, int size, const char* path) {
  if (path && buffer && size > 0) launcher_copy_path(buffer, size_t(size), path);
}

// The title is the switch for this panel. draw_system_files prints it without a test of its own,
// so callers need a true result here first.
bool system_files_shown(const LauncherModel* m) { return m && !empty(m->host.system_files_title); }

// Kind 1 picks a folder (mode 2) and any other kind picks a file (mode 0). Both end in
// picker_done_disc_prepare, which gets just the path and not the kind.
void choose_system_backup(LauncherModel* m, int kind) {
  PickerRequest r;
  r.mode = kind == 1 ? 2 : 0;
  r.title = kind == 1 ? "Select extracted system folder" : "Select system NAND backup";
  if (kind != 1) {
    const auto* list = static_cast<const char* const*>(m->host.file_patterns);
    // A null pattern list skips the loop whatever the count says, and null entries are left out.
    for (int i = 0; list && i < m->host.file_pattern_count; ++i)
      if (list[i]) r.patterns.emplace_back(list[i]);
    r.description = !empty(m->host.file_filter_text) ? m->host.file_filter_text : "System backup";
  }
  r.completion = [m](const char* path) { picker_done_disc_prepare(m, path); };
  picker_submit(m, std::move(r));
}

void draw_system_illustration(float width, float height) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // Fits a 1.6:1 picture into the box and centers it. A box of 300 x 120 gives 192 x 120 with 54
  // free on either side; 160 x 120 gives 160 x 100 with 10 free above and below.
  const float w = std::fmin(1.6f * height, width), h = w / 1.6f;
  const ImVec2 a(o.x + (width - w) / 2, o.y + (height - h) / 2), b(a.x + w, a.y + h);
  const ImU32 outline = IM_COL32(120, 140, 152, 255);
  dl->AddRectFilled(a, b, IM_COL32(207, 221, 228, 255), 0.045f * w);
  // Three rows of four tiles inside a margin; the lower right corner keeps room for the light and the bar.
  const float margin = 0.06f * w, gap = 0.035f * w;
  // The extra 0.12 * h is the strip kept free under the tiles. At 192 x 120 a tile is 37.2 wide
  // and 23.04 high.
  const float tile_w = (w - 2 * margin - 3 * gap) / 4, tile_h = (h - 2 * margin - 2 * gap - 0.12f * h) / 3;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) {
      const ImVec2 ta(a.x + margin + col * (tile_w + gap), a.y + margin + row * (tile_h + gap));
      const ImVec2 tb(ta.x + tile_w, ta.y + tile_h);
      dl->AddRectFilled(ta, tb, IM_COL32(239, 246, 249, 255), 0.12f * tile_h);
      dl->AddRect(ta, tb, outline, 0.12f * tile_h);
      const ImVec2 c((ta.x + tb.x) / 2, (ta.y + tb.y) / 2);
      const float r = 0.36f * std::fmin(tile_w, tile_h);
      if (row == 0 && col == 0) {
        dl->AddCircle(c, r, IM_COL32(54, 183, 221, 255), 24, 0.22f * r);
        dl->AddCircleFilled(c, 0.38f * r, IM_COL32(54, 183, 221, 255), 16);
      } else {
        const int step = row * 4 + col;
        // Step runs from 1 to 11 here because tile 0 draws the ring. The last tile gets 214, 84,
        // 149, so the channels stay within 0 to 255; more rows or columns need new factors.
        const ImU32 fill = IM_COL32(60 + 14 * step, 150 - 6 * step, 200 - 9 * row - 11 * col, 255);
        dl->AddRectFilled(ImVec2(c.x - 0.7f * r, c.y - 0.7f * r), ImVec2(c.x + 0.7f * r, c.y + 0.7f * r), fill,
                          0.15f * r);
      }
    }
  const float foot = b.y - 0.5f * margin - 0.05f * h;
  dl->AddCircleFilled(ImVec2(b.x - margin - 0.3f * w, foot), 0.025f * h + 1, IM_COL32(96, 188, 120, 255), 12);
  dl->AddRectFilled(ImVec2(b.x - margin - 0.25f * w, foot - 0.02f * h), ImVec2(b.x - margin, foot + 0.02f * h),
                    outline, 0.02f * h);
  // Draw list calls do not move the layout cursor, so this reserves the whole box, including the
  // free bands around the picture.
  ImGui::Dummy(ImVec2(width, height));
}

void draw_system_files(LauncherModel* m, const Theme* theme, float width) {
  if (m->host.system_files_picture) {
    // The drawn illustration fills the place until a cover texture is loaded.
    if (launcher_cover_loaded()) draw_boxart_box(launcher_cover_texture(), 120, width);
    else draw_system_illustration(width, 120);
    ImGui::Dummy(ImVec2(0, 16));
  }
  ImGui::TextColored(v4(theme->accent), "%s", m->host.system_files_title);
  const ImageIdentity& id = m->selected_image;
  const char* status =
      !empty(m->host.system_files_status) ? m->host.system_files_status : "System files have not been imported.";
  wrapped(status, v4(id.has_image && id.verdict == kVerdictVerified ? theme->good : theme->text_muted));
  if (!empty(m->host.system_files_hint)) wrapped(m->host.system_files_hint, v4(theme->text));
  ImGui::Dummy(ImVec2(0, 12));
  // The disabled scope also covers the key node, so the key path cannot be changed from here while
  // a job or the game runs.
  ImGui::BeginDisabled(m->job_running || m->host.in_game || !m->host.disc_prepare_simple);
  if (ImGui::Button("Import NAND backup...", ImVec2(-1, 34))) choose_system_backup(m, 0);
  if (m->host.system_files_folder_ok && ImGui::Button("Import extracted folder...", ImVec2(-1, 34)))
    choose_system_backup(m, 1);
  draw_keys_node(m, theme);
  ImGui::EndDisabled();
  if (m->host.in_game) wrapped("System files can be changed from the startup launcher.", v4(theme->text_muted));
  if (m->job_running && m->job_text[0]) wrapped(m->job_text, v4(theme->text));
  if (m->status_line[0]) wrapped(m->status_line, v4(theme->warn));
  if (id.has_image && ImGui::TreeNode("System file details")) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(id.path);
    ImGui::PopTextWrapPos();
    ImGui::TreePop();
  }
}
