// The host's required game images: slot descriptions, readiness, choosing a file for a slot and the source tabs
// drawn at the top of the game panel.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_panel.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/content/identity.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {

// Yields the host's slot table only when count, info and accept are all set, so callers may call
// those three unchecked. last_error is optional and is tested where it is used. A null model gives
// null too, which lets callers pass m on before checking it.
const GameSourceOps* table(const LauncherModel* m) {
  const GameSourceOps* ops = m ? m->host.game_source_ops : nullptr;
  return ops && ops->count && ops->info && ops->accept ? ops : nullptr;
}

// Returns the number of slots, or -1 for a count outside 1 to 8. The upper limit matches the fixed
// arrays in draw_game_sources, so raising it means enlarging those as well. With -1 a loop over
// the slots never runs and a test such as slot >= count refuses every slot.
int slot_count(const GameSourceOps* ops) {
  const int n = ops->count(ops->user);
  return n >= 1 && n <= 8 ? n : -1;
}

// True when there is something to hold the selected image against: an expected identity or a list
// of accepted dumps. Without either, a missing verdict says nothing about the image, so the
// primary slot keeps the state the host gave it.
bool verify_against(const LauncherModel* m) {
  const ExpectedIdentity e = launcher_expected_identity(m);
  return expected_identity_given(&e) || expected_has_accepted_dump(&e);
}

void refusal_text(LauncherModel* m, const GameSourceOps* ops) {
  const char* text = ops->last_error ? ops->last_error(ops->user) : nullptr;
  copy_text(m->status_line, sizeof m->status_line, !empty(text) ? text : "The game image was not accepted.");
}

// The picture of the selected tab, reloaded only when its path changes.
struct SourcePicture {
  std::string path;
  UiTexture texture{};
};
// Owns the one loaded texture. source_picture hands out copies of the handle, which go stale once
// another path is asked for, so fetch it again for each frame.
SourcePicture g_picture;

UiTexture source_picture(const std::string& path) {
  if (path != g_picture.path) {
    if (g_picture.texture.id) ui_free_texture(&g_picture.texture);
    // The path is stored before loading, so a picture that fails to load is not tried again on
    // every frame. An empty path just releases the previous picture.
    g_picture.path = path;
    g_picture.texture = path.empty() ? UiTexture{} : ui_load_texture(launcher_asset_path(path.c_str()).c_str(), 0);
  }
  return g_picture.texture;
}

}  // namespace

// Asks the host for one slot; false when it gives no record. A verified primary slot is downgraded while the
// chosen image is not verified.
bool describe(const LauncherModel* m, const GameSourceOps* ops, int slot, GameSource* out) {
  *out = GameSource{};
  if (!ops->info(ops->user, slot, out)) return false;
  // The host fills these fixed buffers, so each is terminated here before any code reads it as a
  // string.
  out->name[sizeof out->name - 1] = out->path[sizeof out->path - 1] = '\0';
  out->message[sizeof out->message - 1] = out->picture[sizeof out->picture - 1] = '\0';
  const ImageIdentity& id = m->selected_image;
  // The host's state 1 (verified) yields to the launcher's own verdict: with an identity to check
  // against, a primary slot whose image is absent or unverified becomes state 2 and shows the
  // identity's detail text.
  if (out->primary && out->state == 1 && verify_against(m) && (!id.has_image || id.verdict != kVerdictVerified)) {
    out->state = 2;
    copy_text(out->message, sizeof out->message,
              id.detail[0] ? id.detail : "The primary game image could not be verified.");
  }
  return true;
}

bool game_source_info(const LauncherModel* m, int slot, GameSource* out) {
  const GameSourceOps* ops = table(m);
  if (!ops || !out || slot < 0) return false;
  const int count = slot_count(ops);
  if (count < 0 || slot >= count) return false;
  return describe(m, ops, slot, out) && out->state < 3;
}

// Without a slot table in the host nothing is required, so the answer is true; an incomplete table
// or a bad count gives false. An optional slot may be empty or unsupported, but a slot that cannot
// be described blocks readiness even when it is optional.
bool game_sources_ready(const LauncherModel* m) {
  if (!m || !m->host.game_source_ops) return true;
  const GameSourceOps* ops = table(m);
  if (!ops) return false;
  const int count = slot_count(ops);
  if (count < 0) return false;
  int primaries = 0;
  for (int i = 0; i < count; ++i) {
    GameSource s;
    if (!describe(m, ops, i, &s)) return false;
    if ((s.required || s.primary) && (!s.path[0] || s.state != 1)) return false;
    if (s.primary) ++primaries;
  }
  // Exactly one slot must be primary; none or two leaves the set not ready.
  return primaries == 1;
}

void choose_game_source(LauncherModel* m, int slot, const char* path) {
  const GameSourceOps* ops = table(m);
  GameSource s;
  if (!path || !ops || slot < 0 || slot >= slot_count(ops) || !describe(m, ops, slot, &s)) return;
  // The primary slot is the launcher's selected image, so it goes through select_game_image rather
  // than straight to the host. Other slots exist only in the host, where an empty path clears the
  // slot.
  if (s.primary) {
    select_game_image(m, path);
    return;
  }
  // Cleared first so that an earlier refusal does not stay on screen after a successful choice.
  m->status_line[0] = '\0';
  if (!ops->accept(ops->user, slot, path)) refusal_text(m, ops);
}

// Copies the first primary slot's path into the caller's buffer and opens its tab. False means no
// primary slot was found or launcher_copy_path failed.
bool game_sources_start(LauncherModel* m, char* path, size_t size) {
  const GameSourceOps* ops = table(m);
  if (!ops) return false;
  const int count = slot_count(ops);
  for (int i = 0; i < count; ++i) {
    GameSource s{};
    if (!ops->info(ops->user, i, &s) || !s.primary) continue;
    s.path[sizeof s.path - 1] = '\0';
    m->current_source = i;
    return launcher_copy_path(path, size, s.path);
  }
  return false;
}

namespace {

void tell_primary_slot(LauncherModel* m) {
  const GameSourceOps* ops = table(m);
  if (!ops) return;
  const int count = slot_count(ops);
  for (int i = 0; i < count; ++i) {
    // Reads the host's raw record instead of using describe, whose downgrade to state 2 would hide
    // what the host itself reported.
    GameSource s{};
    if (!ops->info(ops->user, i, &s) || !s.primary) continue;
    s.path[sizeof s.path - 1] = '\0';
    const ImageIdentity& id = m->selected_image;
    // The host is left alone when it already has this path, does not report it as unsupported, and
    // the launcher has no failed check of its own. Otherwise the path is offered through accept,
    // even if it is unchanged.
    if (std::strcmp(s.path, id.path) == 0 && s.state != 2 &&
        (!id.has_image || !verify_against(m) || id.verdict == kVerdictVerified))
      return;
    if (!ops->accept(ops->user, i, id.path)) refusal_text(m, ops);
    return;
  }
}

}  // namespace

void content_image_selected(LauncherModel* m, const char* previous_path, bool recheck_was_set) {
  disc_identity_selected(m, previous_path, recheck_was_set);
  if (m->host.bios_needed && (m->host.bios_check || m->host.bios_check_simple)) bios_refresh_status(m);
  // Runs last so that a refusal by the host is the text left in status_line.
  tell_primary_slot(m);
}

void picker_done_game_source(LauncherModel* m, int slot, const char* path) {
  if (path) choose_game_source(m, slot, path);
}

void open_game_source_picker(LauncherModel* m, int slot, bool builtin) {
  GameSource s{};
  const GameSourceOps* ops = table(m);
  if (!ops || !ops->info(ops->user, slot, &s)) return;
  s.name[sizeof s.name - 1] = s.path[sizeof s.path - 1] = '\0';
  PickerRequest r;
  std::vector<std::string> patterns;
  for (int i = 0; s.patterns && i < s.pattern_count; ++i)
    if (s.patterns[i]) patterns.push_back(s.patterns[i]);
  if (s.primary) {
    const std::string title = std::string("Select ") + m->media_noun + (m->host.sbi_handler ? " / SBI" : "");
    r = picker_game_file_request(m, title.c_str(),
                                 m->profile ? m->profile->file_patterns : nullptr,
                                 m->profile ? m->profile->file_pattern_count : 0,
                                 m->profile ? m->profile->file_filter_text : nullptr, 0);
    if (m->host.file_patterns && m->host.file_pattern_count > 0) {
      r.patterns.clear();
      for (int i = 0; i < m->host.file_pattern_count; ++i)
        r.patterns.push_back(static_cast<const char* const*>(m->host.file_patterns)[i]);
      r.description = m->host.file_filter_text ? m->host.file_filter_text : "";
    }
    // Patterns are chosen by precedence: the slot's own replace the host's, which replace the
    // profile's. The description changes along with them so that it matches the filter.
    if (!patterns.empty()) {
      r.patterns = patterns;
      r.description = s.pattern_text ? s.pattern_text : "";
    }
  } else {
    r.mode = 0;
    r.title = std::string("Select ") + (s.name[0] ? s.name : "game image");
    r.patterns = patterns;
    r.description = s.pattern_text ? s.pattern_text : "";
    r.start_folder = s.path;
    // The callback keeps m and the slot number by value and runs when the picker answers, so the
    // model must outlive the open picker.
    r.completion = [m, slot](const char* path) { picker_done_game_source(m, slot, path); };
  }
  if (builtin)
    picker_builtin_open(m, std::move(r));
  else
    picker_submit(m, std::move(r));
}

// Returns true when the caller should go on to draw the normal game panel, and false when this
// function has drawn the panel's content itself, including the case of an unusable slot count.
bool draw_game_sources(LauncherModel* m, const Theme* theme, float width) {
  const GameSourceOps* ops = table(m);
  if (!ops) return true;
  const int count = slot_count(ops);
  if (count < 0) {
    ImGui::TextColored(v4(theme->warn), "The required game images could not be listed.");
    return false;
  }
  GameSource slots[8];
  char labels[8][128];
  const char* label_ptrs[8];
  bool verified[8];
  for (int i = 0; i < count; ++i) {
    if (!describe(m, ops, i, &slots[i])) {
      slots[i] = GameSource{};
      std::snprintf(slots[i].name, sizeof slots[i].name, "Game %d", i + 1);
      slots[i].state = 2;
    }
    copy_text(labels[i], sizeof labels[i], slots[i].name[0] ? slots[i].name : "Game image");
    label_ptrs[i] = labels[i];
    verified[i] = slots[i].state == 1;
  }
  // The host may list fewer slots than before: index 5 with three slots becomes 2. The index is
  // used on slots below, so it has to be in range.
  if (m->current_source < 0) m->current_source = 0;
  if (m->current_source >= count) m->current_source = count - 1;
  TabStripColors colours;
  ui_card_colors(&colours, theme);
  m->current_source = ui_tab_strip("game_sources", count, m->current_source, label_ptrs, verified,
                                     ImGui::GetContentRegionAvail().x, &colours, 8);
  const GameSource& s = slots[m->current_source];
  const int slot = m->current_source;
  // The primary slot's tab is the game panel itself (picture, verdict, browse) below the strip.
  if (s.primary) return true;
  const ThemeColor red{0.95f, 0.28f, 0.30f, 1.0f};
  const ThemeColor& colour = s.state == 1 ? theme->good : s.state == 2 ? red : theme->text_muted;
  // Picture: the slot's own, or the box art for the primary slot.
  const UiTexture picture = source_picture(s.picture);
  const float avail = ImGui::GetContentRegionAvail().y;
  // Keeps 260 pixels for the text and buttons below: 500 available gives a height of 240, and 700
  // gives the cap of 320.
  const float h = std::fmin(320.0f, avail - 260.0f);
  NativeSaveSource save;
  // A slot with a native-save source accepts a smaller picture. With 340 available the height is
  // 80, drawn for such a slot and skipped for others, which need 96.
  const float least = native_save_source_info(m, slot, &save) ? 64.0f : 96.0f;
  if (picture.id && h >= least) {
    ImGui::Dummy(ImVec2(0, 6));
    draw_boxart_box(picture, h, width);
  }
  const char* message = s.message[0]  ? s.message
                        : s.state == 1 ? "Original game image verified"
                        : s.state == 2 ? "This game image is not supported"
                                       : "Choose this game image";
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(v4(colour), "%s", message);
  ImGui::PopTextWrapPos();
  ImGui::TextUnformatted(s.path[0] ? file_name_part(s.path) : "No file selected");
  if (s.path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.path);
  const bool busy = m->host.in_game || m->job_running;
  // Covers both browse buttons and Clear, so slots cannot change during a game or a running job.
  // The inner disabled block adds the no-file case for Clear alone.
  ImGui::BeginDisabled(busy);
  char browse[64];
  game_panel_browse_label(m->media_noun, nullptr, false, browse, sizeof browse);
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // Browse takes what is left beside the 70-pixel Clear button: width 400 with a gap of 8 gives
  // 322. The floor of 1 matters because ImGui reads zero or negative widths as automatic or
  // right-aligned sizes.
  if (ImGui::Button(browse, ImVec2(std::fmax(1.0f, width - 70 - gap), 34))) open_game_source_picker(m, slot, false);
  ImGui::SameLine();
  ImGui::BeginDisabled(!s.path[0]);
  if (ImGui::Button("Clear", ImVec2(70, 34))) choose_game_source(m, slot, "");
  ImGui::EndDisabled();
  if (native_picker_failed()) {
    ImGui::TextColored(v4(theme->text_muted), "Use the built-in file browser if the desktop picker is unavailable.");
    if (ImGui::Button("Browse (built-in)", ImVec2(-1, 28))) open_game_source_picker(m, slot, true);
  }
  ImGui::EndDisabled();
  ImGui::PushTextWrapPos(0);
  if (!game_sources_ready(m))
    ImGui::TextColored(v4(theme->warn), "Select every required game image to enable Play.");
  if (m->status_line[0]) ImGui::TextColored(v4(theme->warn), "%s", m->status_line);
  ImGui::PopTextWrapPos();
  draw_native_save_import(m, theme, slot, width);
  return false;
}
