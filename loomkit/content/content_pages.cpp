// The Custom Content page of a host with a content importer: import buttons, progress, the review of the details
// the importer asks for, the installed packs with their folders and removal, and the window naming a new pack.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {


const ContentImporterOps* importer(const LauncherModel* m) { return m ? m->host.content_importer : nullptr; }

// State 4, a review waiting for the user, counts as busy too, so starting and removing stay
// disabled until it is submitted or cancelled.
bool importing(const LauncherModel* m) { return m->import_status.state == 1 || m->import_status.state == 4; }

// Host texts are cut at their field size before use.
template <size_t N>
void terminate(char (&text)[N]) {
  text[N - 1] = '\0';
}

bool read_kind(const ContentImporterOps* ops, int index, ImportKind* k) {
  *k = ImportKind{};
  if (!ops->kind_entry(ops->user, index, k)) return false;
  terminate(k->name), terminate(k->text2), terminate(k->tooltip), terminate(k->patterns), terminate(k->filter);
  return true;
}

bool read_pack(const ContentImporterOps* ops, int index, InstalledContent* p) {
  *p = InstalledContent{};
  if (!ops->installed_info(ops->user, index, p)) return false;
  terminate(p->id), terminate(p->display_name), terminate(p->subtitle), terminate(p->description);
  terminate(p->folder), terminate(p->status), terminate(p->warning), terminate(p->warning_detail);
  return true;
}

// Which of the host's music kinds the name is: 0 none, 1 a music pack, 2 a music folder.
int music_kind(const LauncherModel* m, const char* name) {
  const char* const* kinds = m->host.music_content_kinds;
  if (!kinds || empty(name)) return 0;
  // An empty entry in the host's list is skipped, so a host may name one of the two kinds and
  // leave the other blank.
  if (!empty(kinds[0]) && std::strcmp(kinds[0], name) == 0) return 1;
  if (!empty(kinds[1]) && std::strcmp(kinds[1], name) == 0) return 2;
  return 0;
}

// A comma-separated pattern list; trimmed of spaces and tabs (empty ones dropped) when asked.
std::vector<std::string> split_patterns(const char* text, bool trim) {
  std::vector<std::string> out;
  const std::string s = text ? text : "";
  size_t start = 0;
  // The <= gives a last pass for the piece after a final comma: untrimmed, "a," yields "a" and "",
  // and an empty text yields one empty pattern.
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    std::string p = s.substr(start, end - start);
    if (trim) {
      const size_t a = p.find_first_not_of(" \t"), b = p.find_last_not_of(" \t");
      // For " *.zip " a is 1 and b is 5, so five characters from index 1 are kept. A piece made of
      // blanks has no first character and becomes empty.
      p = a == std::string::npos ? std::string() : p.substr(a, b - a + 1);
      if (!p.empty()) out.push_back(p);
    } else {
      out.push_back(p);
    }
    // Without a further comma end is s.size(), so start becomes one more than that and the loop
    // stops.
    start = end + 1;
  }
  return out;
}

void open_content_page(LauncherModel* m) {
  if (content_pages_available(m)) launcher_set_page(m, kPageCustomContent);
}

// Slot 8 with the content root ("") or a pack; a failure names the importer's error or the fallback.
void open_folder(LauncherModel* m, const char* what) {
  const ContentImporterOps* ops = importer(m);
  if (ops->open_folder(ops->user, what)) m->content_message[0] = '\0';
  else content_import_message(m, "The content folder could not be opened.");
}

void draw_review_choice(LauncherModel* m, const ContentImporterOps* ops, const ImportChoice& c, ImportReviewRow& row,
                        const char* label) {
  // With 800 available the row is 620 wide and the label column is capped at 240; with 400
  // available the label column gets 0.45 of it, 180.
  const float width = std::fmin(620.0f, ImGui::GetContentRegionAvail().x);
  // ImGui wants EndTable only after BeginTable returned true, hence the plain return.
  if (!ImGui::BeginTable("##review_choice_row", 2, ImGuiTableFlags_None, ImVec2(width, 0))) return;
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, std::fmin(0.45f * width, 240.0f));
  ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(label);
  ImGui::PopTextWrapPos();
  ImGui::TableSetColumnIndex(1);
  // Options: value (256) then label (256).
  std::vector<std::pair<std::string, std::string>> options;
  // The options are asked for again each time the row is drawn. Loading has already made sure that
  // review_option exists for this kind of choice.
  for (int i = 0; i < c.option_count; ++i) {
    char answer[512] = {};
    if (!ops->review_option(ops->user, &c, i, answer)) continue;
    // Both halves are terminated separately: index 255 ends the value and index 511 ends the label
    // that starts at 256.
    answer[255] = answer[511] = '\0';
    options.emplace_back(answer, answer + 256);
  }
  // Starts as the raw stored value, so a preset that matches none of the options is still visible
  // in the closed combo.
  const char* preview = row.text;
  for (const auto& o : options)
    if (o.first == row.text) preview = o.second.empty() ? o.first.c_str() : o.second.c_str();
  ImGui::SetNextItemWidth(-1);
  if (ImGui::BeginCombo("##review_choice", preview)) {
    for (size_t i = 0; i < options.size(); ++i) {
      const auto& o = options[i];
      // The index keeps entries with equal labels apart for ImGui.
      ImGui::PushID(static_cast<int>(i));
      // The label is what the user sees, but the value is what is compared and stored for
      // submission; an empty label shows the value instead.
      if (ui_list_item(o.second.empty() ? o.first.c_str() : o.second.c_str(), o.first == row.text))
        copy_text(row.text, sizeof row.text, o.first.c_str());
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::EndTable();
  (void)m;
}

void browse_review_path(LauncherModel* m, const ImportChoice& c, const char* label) {
  PickerRequest r;
  r.mode = 0;
  r.title = label;
  r.description = c.text4;
  r.patterns = split_patterns(c.text3, false);
  // Copied because the review arrays can be freed before the picker answers. The completion keeps
  // the name, not a row pointer, and looks the row up again.
  const std::string name = c.name;
  r.completion = [m, name](const char* path) { picker_done_content_item(m, name, path); };
  picker_submit(m, std::move(r));
}

const ModalForm kRemoveModal{.name = "Remove content", .centre = kModalNever};

void draw_remove_modal(LauncherModel* m, const ContentImporterOps* ops, const InstalledContent& pack,
                       const char* shown_name) {
  if (!modal_begin(kRemoveModal, nullptr)) return;
  ImGui::Text("Remove %s?", shown_name);
  ImGui::TextUnformatted("The installed copy will be deleted.");
  const ModalAnswer answer = modal_confirm_buttons(
      {.confirm = "Remove", .confirm_size = ImVec2(120, 0), .cancel_size = ImVec2(120, 0), .confirm_first = true});
  // The dialog ends on either answer, even when the removal fails; the failure is then reported
  // through the page's message.
  if (answer == kModalConfirm && !ops->remove(ops->user, &pack))
    content_import_message(m, "Could not remove this pack.");
  modal_end(answer == kModalNone);
}

void draw_pack(LauncherModel* m, const Theme* theme, const ContentImporterOps* ops, const InstalledContent& p) {
  // A pack without a display name goes by its id, here and in the removal question.
  const char* name = p.display_name[0] ? p.display_name : p.id;
  ImGui::TextUnformatted(name);
  if (p.subtitle[0]) {
    ImGui::SameLine();
    ImGui::TextColored(v4(theme->text_muted), "(%s)", p.subtitle);
  }
  if (p.description[0]) wrapped(p.description, theme->text);
  if (p.status[0]) wrapped(p.status, p.status_is_error ? theme->warn : theme->text_muted);
  if (ops->open_folder && p.id[0]) {
    if (ImGui::SmallButton("Open folder")) open_folder(m, reinterpret_cast<const char*>(&p));
    if (ImGui::IsItemHovered() && p.folder[0]) ImGui::SetTooltip("%s", p.folder);
  }
  if (p.warning[0]) {
    // The "(?)" hints that hovering shows more. Both formats are literals and the warning is
    // passed as an argument, so a percent sign in the host's text is printed as it is.
    ImGui::TextColored(v4(theme->warn), p.warning_detail[0] ? "%s (?)" : "%s", p.warning);
    if (p.warning_detail[0] && ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      // Wraps the detail at 32 times the font size, so a 13-pixel font gives lines of at most 416
      // pixels.
      ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
      ImGui::TextUnformatted(p.warning_detail);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  if (p.removable && ops->remove) {
    ImGui::BeginDisabled(importing(m));
    if (ImGui::SmallButton("Remove...")) modal_open(kRemoveModal);
    ImGui::EndDisabled();
    // Called on each frame the pack is drawn, not just on the click, because an open dialog has to
    // be drawn again every frame. It stands outside the disabled block that covers the button.
    draw_remove_modal(m, ops, p, name);
  }
}

}  // namespace

// Completion of the Browse button of a review row. A null path changes nothing, and neither does
// an answer arriving after the review was reset, since the count is then 0.
void picker_done_content_item(LauncherModel* m, const std::string& name, const char* path) {
  if (!path) return;
  for (int i = 0; i < m->review_count && m->review_rows; ++i) {
    ImportReviewRow& row = m->review_rows[i];
    if (name != row.name) continue;
    // A cut path would name another file.
    if (!launcher_copy_path(row.path, sizeof row.path, path))
      copy_text(m->content_message, sizeof m->content_message, "The selected path is too long.");
  }
}

void picker_done_content_import(LauncherModel* m, const std::string& kind, bool folder, bool music, const char* path) {
  content_import_choose_path(m, kind.c_str(), folder, music, path);
}

// The two callbacks needed to list installed packs decide whether the page exists;
// content_import_start insists on the same two.
bool content_pages_available(const LauncherModel* m) {
  const ContentImporterOps* ops = importer(m);
  return ops && ops->installed_count && ops->installed_info;
}

// Proposes a name from the last path component. The file "/a/Pack.v2.zip" gives "Pack.v2", losing
// just its last extension, while the folder "/a/Pack.v2/" also gives "Pack.v2" because folder
// names keep their dots.
void content_default_name(const char* path, bool folder, char* out, size_t size) {
  std::string p = path ? path : "";
  // Trailing separators go first, or the part after the last one would be empty.
  if (folder)
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  std::string name = file_name_part(p.c_str());
  if (!folder) {
    const size_t colon = name.find(':');  // an alternate stream after the name
    if (colon != std::string::npos) name.resize(colon);
    const size_t dot = name.rfind('.');
    // The dot > 0 test keeps a name such as ".pack" whole, which would otherwise become empty.
    if (name != "." && name != ".." && dot != std::string::npos && dot > 0) name.resize(dot);
  }
  // Reached with an empty name for a path such as "/", so the naming window still opens with
  // something to import under.
  copy_text(out, size, name.empty() ? "Custom content" : name.c_str());
}

// Takes the picked path and stores it with its kind and proposed name. Music starts importing at
// once under that name; other content opens the naming window, which starts the import from these
// same fields later.
void content_import_choose_path(LauncherModel* m, const char* kind, bool folder, bool music, const char* path) {
  if (!m || empty(path)) return;
  // Checked before the kind and name are replaced, so a path that does not fit starts no import
  // and opens no window.
  if (!launcher_copy_path(m->content_import_path, sizeof m->content_import_path, path)) {
    copy_text(m->content_message, sizeof m->content_message, "The selected path is too long to import.");
    return;
  }
  copy_text(m->content_import_kind, sizeof m->content_import_kind, kind);
  content_default_name(path, folder, m->content_import_name, sizeof m->content_import_name);
  m->content_message[0] = '\0';
  if (music) {
    // The page is switched first, so that the progress or the refusal of the start appears where
    // the user is looking.
    open_content_page(m);
    content_import_start(m, m->content_import_kind, m->content_import_path, m->content_import_name);
  } else {
    m->content_name_modal_open = true;
  }
}

void content_import_begin(LauncherModel* m, const ImportKind& kind) {
  if (!m || !importer(m)) return;
  // A kind that can do without a path skips both the picker and the naming window.
  // content_import_start looks the kind up again and accepts the empty path because of the same
  // flag.
  if (kind.path_optional) {
    open_content_page(m);
    content_import_start(m, kind.name, "", "");
    return;
  }
  const int music = music_kind(m, kind.name);
  PickerRequest r;
  r.mode = kind.folder ? 2 : 0;
  r.title = music ? (kind.folder ? "Import music folder" : "Import music pack")
                  : (kind.folder ? "Import custom content folder" : "Import custom content");
  r.description = kind.filter;
  // Trimmed, so "*.zip, *.7z" gives two patterns without the blank, and an empty list gives none.
  r.patterns = split_patterns(kind.patterns, true);
  // The kind is a reference to a caller's local, so what the completion needs is copied out of it.
  // The model is captured as a plain pointer and must outlive the picker.
  const std::string name = kind.name;
  const bool folder = kind.folder != 0;
  r.completion = [m, name, folder, music](const char* path) {
    picker_done_content_import(m, name, folder, music != 0, path);
  };
  picker_submit(m, std::move(r));
}

void draw_content_name_modal(LauncherModel* m, const Theme* theme) {
  const char* kTitle = "Import custom content";
  if (!content_pages_available(m)) return;
  const ModalForm form{.name = kTitle,
                       .centre = kModalNever,
                       .min_size = ImVec2(520, 0),
                       .max_size = ImVec2(520, ImGui::GetMainViewport()->Size.y),
                       .close_box = true,
                       .close_when_clear = true};
  if (!modal_begin(form, &m->content_name_modal_open)) return;
  ImGui::TextUnformatted("Content name");
  const bool entered = modal_field({.id = "##content_name",
                                    .text = m->content_import_name,
                                    .size = sizeof m->content_import_name,
                                    .width = -1,
                                    .focus_on_appearing = true});
  // The running import is tested first, so its message wins when the name is empty too. A null
  // refusal means that importing is allowed.
  const char* refusal = importing(m)                 ? "Wait for the import that is running to finish."
                        : !m->content_import_name[0] ? "Type a name for the content."
                                                     : nullptr;
  const bool returned = modal_field_return(entered, refusal);
  wrapped(m->content_import_path, theme->text_muted);
  wrapped("This content will be checked before anything is installed.", theme->text);
  bool close = false;
  ImGui::BeginDisabled(refusal != nullptr);
  // The window closes when the start succeeds. If it is refused, the window stays open with the
  // typed name and shows the reason from content_message below the buttons.
  if ((ImGui::Button("Import", ImVec2(120, 34)) || returned) &&
      content_import_start(m, m->content_import_kind, m->content_import_path, m->content_import_name))
    close = true;
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(120, 34))) close = true;
  if (m->content_message[0]) wrapped(m->content_message, theme->warn);
  // The flag is cleared before modal_end reads it, so the window closes in the same frame.
  if (close) m->content_name_modal_open = false;
  modal_end(m->content_name_modal_open);
}

void draw_content_review(LauncherModel* m, const Theme* theme) {
  const ContentImporterOps* ops = importer(m);
  // The same four callbacks that loading requires; without them the review could be neither filled
  // in nor answered.
  if (!ops || m->import_status.state != 4 || !ops->review_count || !ops->review_detail || !ops->submit_review ||
      !ops->cancel)
    return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(v4(theme->accent2), "%s",
                     m->import_status.status[0] ? m->import_status.status : "Review your content");
  wrapped(m->import_status.detail[0] ? m->import_status.detail : "Check the details below, then choose Import.",
          theme->text);
  // When loading failed there are no rows to draw, and Import below is disabled too, but Cancel
  // still works so the user can leave the review.
  for (int i = 0; m->review_loaded && i < m->review_count; ++i) {
    const ImportChoice& c = m->review_choices[i];
    ImportReviewRow& row = m->review_rows[i];
    const char* label = c.text1[0] ? c.text1 : c.name;
    // Widget labels repeat from row to row, so the detail's name, which loading made unique, tells
    // them apart.
    ImGui::PushID(c.name);
    if (c.kind == 1) {
      draw_review_choice(m, ops, c, row, label);
    } else if (c.kind == 2) {
      wrapped(label, theme->text);
      const float avail = ImGui::GetContentRegionAvail().x;
      // Leaves 100 for the Browse button: 400 available gives a field of 300, and 800 gives the
      // cap of 520. The field does not shrink below 100.
      ImGui::SetNextItemWidth(std::fmax(100.0f, std::fmin(520.0f, avail - 100)));
      // Edits the row in place; these are the rows that are handed to the importer on submit.
      ImGui::InputText("##review_path", row.path, sizeof row.path);
      ImGui::SameLine();
      if (ImGui::Button("Browse...")) browse_review_path(m, c, label);
    } else {
      wrapped(label, theme->text);
      ImGui::SetNextItemWidth(std::fmin(620.0f, ImGui::GetContentRegionAvail().x));
      ImGui::InputText("##review_text", row.text, sizeof row.text);
    }
    if (c.text2[0]) wrapped(c.text2, theme->text_muted);
    if (c.kind != 1 || c.text2[0]) ImGui::Spacing();
    ImGui::PopID();
  }
  if (m->content_message[0]) wrapped(m->content_message, theme->warn);
  // A successful submit frees the choices and rows, so it has to come after the loop that holds
  // references into them.
  if (ui_big_button("##review_import", "Import", 180, 36, m->review_loaded, false)) content_import_submit_review(m);
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(120, 36))) content_import_cancel(m);
}

// Draws the page from top to bottom: import buttons, progress, review, message and installed
// packs. It reads the mirrored status and does not poll, so content_import_poll has to run
// elsewhere for progress to move.
void draw_custom_content_page(LauncherModel* m, const Theme* theme) {
  const ContentImporterOps* ops = importer(m);
  if (!content_pages_available(m)) return;
  ImGui::TextColored(v4(theme->accent2), "Custom Content");
  if (!empty(ops->page_description)) wrapped(ops->page_description, theme->text);
  ImGui::Spacing();
  bool first_button = true;
  // Which buttons appear depends on the host, so this puts SameLine before a button unless it is
  // the first one.
  auto same_line = [&first_button] {
    if (!first_button) ImGui::SameLine();
    first_button = false;
  };
  if (ops->kind_count && ops->kind_entry && ops->start && ops->status) {
    ImportKind file{}, folder{};
    bool have_file = false, have_folder = false;
    const int count = ops->kind_count(ops->user);
    for (int i = 0; i < count; ++i) {
      ImportKind k;
      if (!read_kind(ops, i, &k) || !k.name[0]) continue;
      // The first file kind and the first folder kind get the two buttons; later kinds of either
      // sort are passed over here.
      if (k.folder && !have_folder) folder = k, have_folder = true;
      if (!k.folder && !have_file) file = k, have_file = true;
    }
    // An open naming window or file browser blocks the buttons as well, since a second pick would
    // overwrite the stored path, kind and name.
    const bool disabled = importing(m) || m->content_name_modal_open || builtin_browser_open();
    auto button = [&](const ImportKind& k, const char* label, float width) {
      same_line();
      ImGui::BeginDisabled(disabled);
      if (ImGui::Button(label, ImVec2(width, 34))) content_import_begin(m, k);
      ImGui::EndDisabled();
      // Hovering is tested with disabled items allowed, so the hint also shows while the button is
      // greyed out.
      if (k.tooltip[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", k.tooltip);
    };
    if (have_file) button(file, "Import...", 140);
    if (have_folder) button(folder, "Import folder...", 160);
  }
  if (ops->open_folder) {
    same_line();
    if (ImGui::Button("Open folder", ImVec2(140, 34))) open_folder(m, "");
  }
  const ImportStatus& st = m->import_status;
  // State 0 has nothing to report, and state 4 is drawn by the review below with its own status
  // text.
  if (st.state != 0 && st.state != 4) {
    ImGui::Spacing();
    const char* text = st.status[0]    ? st.status
                       : st.state == 1 ? "Importing custom content..."
                       : st.state == 2 ? "Import complete."
                                       : "Import failed.";
    wrapped(text, st.state == 3 ? theme->warn : st.state == 2 ? theme->good : theme->accent);
    if (st.state == 1) {
      char overlay[16];
      std::snprintf(overlay, sizeof overlay, "%d%%", st.percent);
      // A percent of 45 fills 0.45 of the bar and reads "45%"; -1 leaves the bar empty and reads
      // "Working...".
      ImGui::ProgressBar(st.percent < 0 ? 0.0f : st.percent / 100.0f, ImVec2(-1, 22),
                         st.percent < 0 ? "Working..." : overlay);
    }
    if (st.detail[0]) wrapped(st.detail, theme->text);
  }
  draw_content_review(m, theme);
  // Computed after the review was drawn. st refers to the live status, so a submit or cancel made
  // in this frame is already seen.
  const bool review_shown = st.state == 4 && ops->review_count && ops->review_detail && ops->submit_review &&
                            ops->cancel;
  // The review prints the message itself, so it is left out here while the review is up to avoid
  // showing it twice.
  if (m->content_message[0] && !review_shown) wrapped(m->content_message, theme->warn);
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(v4(theme->accent2), "Installed content");
  ImGui::Spacing();
  const int installed = ops->installed_count(ops->user);
  if (installed <= 0) {
    ImGui::TextColored(v4(theme->text_muted), "No custom content installed yet.");
    return;
  }
  for (int i = 0; i < installed; ++i) {
    InstalledContent p;
    // The count was taken before the loop, and drawing a pack can remove one. An index for which
    // the importer then reports failure is skipped.
    if (!read_pack(ops, i, &p)) continue;
    ImGui::PushID(p.id);
    // The index is added to the id so that packs with equal or empty ids still have separate
    // buttons and dialogs.
    ImGui::PushID(i);
    draw_pack(m, theme, ops, p);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
  }
}

// Draws import buttons for music. With accepted_kind, kinds of exactly that name get one; without
// it, the host's music kinds decide. Clicking goes through content_import_begin, like the buttons
// of the content page.
void draw_music_import_buttons(LauncherModel* m, const char* accepted_kind) {
  const ContentImporterOps* ops = importer(m);
  if (!ops || !ops->kind_count || !ops->kind_entry || (!accepted_kind && !m->host.music_content_kinds)) return;
  const int count = ops->kind_count(ops->user);
  for (int i = 0; i < count; ++i) {
    ImportKind k;
    if (!read_kind(ops, i, &k)) continue;
    if (accepted_kind) {
      if (std::strcmp(k.name, accepted_kind) != 0) continue;
    } else {
      const int music = music_kind(m, k.name);
      // The kind must also pick what its role implies: a music pack has to be a file and a music
      // folder a folder, otherwise no button is drawn.
      if (!((music == 1 && !k.folder) || (music == 2 && k.folder))) continue;
    }
    // Several kinds can carry the same label, so the index separates their buttons.
    ImGui::PushID(i);
    // A soundtrack manager's imports also wait for the running import.
    ImGui::BeginDisabled(builtin_browser_open() || m->content_name_modal_open || (accepted_kind && importing(m)));
    if (ImGui::Button(k.folder ? "Import music folder..." : "Import music pack...")) content_import_begin(m, k);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}
