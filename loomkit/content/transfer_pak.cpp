// Player count and Transfer Paks: each player's Game Boy cartridge and battery save, the host's verdict on them,
// presence checks for PLAY, and the "tpak" panel with its cartridge card (from the host's cartridge library or a
// file) and battery-save card.
#include "loomkit/content/transfer_pak.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/content/cartridge_library.h"
#include "loomkit/content/content_util.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {

// Copies into both settings paths are bounded by this size, so pak_cartridge[p] and pak_save[p]
// must hold at least this many bytes.
constexpr int kPathSize = 512;

// Also rejects a null model, so the public setters can call it before they touch any per-player
// array.
bool pak_player_ok(const LauncherModel* m, int p) { return m && p >= 0 && p < pak_slot_count(m); }

CartridgeInfoFn cartridge_info_fn(const LauncherModel* m) {
  return m->host.pak_info;
}

// Tells whether the host wants presence checks; it does not look at a file itself. When it is
// false the present flags are not refreshed, so readers must test this before they trust a flag.
bool pak_presence_check(const LauncherModel* m) { return m->host.transfer_pak != 0; }

// Returns the writable settings buffer without a range check; callers must have validated p.
char* cart_path(LauncherModel* m, int p) { return m->settings.pak_cartridge[p]; }
char* save_path(LauncherModel* m, int p) { return m->settings.pak_save[p]; }
// A path that does not fit is refused whole, never cut to another file.
void path_too_long(LauncherModel* m, int p) {
  copy_text(m->pak_error[p], sizeof m->pak_error[p], "The path of this file is too long.");
}

// Opens both files, so it runs when a choice changes or on a refresh, while the drawing code reads
// the cached flags.
void read_presence(LauncherModel* m, int p) {
  m->pak_cartridge_present[p] = file_has_data(cart_path(m, p));
  m->pak_save_present[p] = file_has_data(save_path(m, p));
}

// pak_choice has three states: positive means a Transfer Pak was chosen, negative means none was,
// and 0 leaves it to whether a cartridge path is set. pak_kind applies the same rule with a range
// check.
bool is_transfer_pak(const LauncherModel* m, int p) {
  return m->pak_choice[p] > 0 || (m->pak_choice[p] == 0 && m->settings.pak_cartridge[p][0]);
}

// The kind table: only the Transfer Pak row draws rows of its own.
struct PakKindRow {
  int32_t kind;
  const char* label;
  void (*draw)(LauncherModel*, const Theme*, int);
};
// kind_row uses the kind as the index, so the rows must stay in the order of the kind values, and
// its upper bound of 2 must grow with the table.
constexpr PakKindRow kPakKinds[] = {
    {kPakNone, "None", nullptr},
    {kPakTransfer, "Transfer Pak", draw_transfer_pak_slots},
    {kPakRumble, "Rumble Pak", nullptr},
};

const PakKindRow& kind_row(int kind) { return kPakKinds[kind >= 0 && kind <= 2 ? kind : 0]; }

void wrapped(const char* text, const ThemeColor& color, float width) {
  // The wrap position is measured from the window's left edge, not from the cursor. With the
  // cursor at 8 and a width of 340 the text wraps at 348.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(v4(color), "%s", text);
  ImGui::PopTextWrapPos();
}

// One line cut from the left to the width.
void cut_line(const char* text, const ThemeColor& color, float width) {
  char out[1024];
  ImGui::TextColored(v4(color), "%s", ui_ellipsize_left(text, width, out, sizeof out));
}

void cartridge_picture(LauncherModel* m, int p, float width) {
  // The picture number comes from the host, so it is clamped to the five textures: 7 becomes 4.
  // Without a valid record picture 0 is used.
  const int index = m->pak_cartridge_valid[p] ? std::clamp(m->pak_cartridge[p].picture, 0, 4) : 0;
  ui_image_centered(launcher_textures().cartridge_pictures[index], 120, 78, width);
}

using LibraryEntry = CartridgeLibraryEntry;
LibraryEntry library_entry(const CartridgeLibraryOps* ops, int index) { return cartridge_library_entry(ops, index); }

// An empty prefix matches any name, which is why library_cartridge requires a non-empty title
// before it compares.
bool name_begins_with(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// "Locate %s": the host checks the file against the entry.
void locate_library_entry(LauncherModel* m, int p, const CartridgeLibraryOps* ops, int index, const char* name) {
  char title[128];
  std::snprintf(title, sizeof title, "Locate %s", name);
  // The completion keeps ops and the entry's index, so the library table must outlive the picker
  // and the index must still mean the same entry when it returns.
  picker_open_file(m, title, {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                   [m, p, ops, index](const char* path) { picker_done_cartridge_verify(m, p, ops, index, path); });
}

// The cartridge combo of a host with a cartridge library; true when the player's cartridge is one of its entries.
bool library_cartridge(LauncherModel* m, int p, const CartridgeLibraryOps* ops, float t) {
  const bool has_cart = cart_path(m, p)[0] != '\0';
  const CartridgeInfo& info = m->pak_cartridge[p];
  const bool present = !pak_presence_check(m) || m->pak_cartridge_present[p];
  bool matched = false;
  if (has_cart && m->pak_cartridge_valid[p] && !info.cartridge_bad && info.cartridge_title[0] && present)
    for (int i = 0; i < ops->count && !matched; ++i) {
      const LibraryEntry e = library_entry(ops, i);
      matched = e.exists && name_begins_with(e.name, info.cartridge_title);
    }
  if (has_cart && !matched) pak_make_transfer_pak(m, p);  // only library cartridges stay chosen
  ImGui::SetNextItemWidth(t);
  if (ImGui::BeginCombo("##cartridge", matched ? info.cartridge_title : "No Cartridge")) {
    if (ui_list_item("No Cartridge", !matched)) pak_make_transfer_pak(m, p);
    for (int i = 0; i < ops->count; ++i) {
      const LibraryEntry e = library_entry(ops, i);
      if (!e.exists) continue;
      // Entries may share a name, so the index keeps their widget IDs apart.
      ImGui::PushID(i);
      if (ui_list_item(e.name, matched && name_begins_with(e.name, info.cartridge_title))) {
        // A verified entry already has a usable path. Any other entry sends the user to a file
        // picker first, and the cartridge is set once the host accepts the file.
        if (!e.verified)
          locate_library_entry(m, p, ops, i, e.name);
        else
          pak_set_cartridge(m, p, e.path);
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return matched;
}

}  // namespace

// Without a path the player ends up with an empty Transfer Pak, unlike the plain cartridge picker,
// which then leaves the choice alone. A host without set_cartridge_path counts as a refusal.
void picker_done_cartridge_verify(LauncherModel* m, int p, const CartridgeLibraryOps* ops, int index,
                                  const char* path) {
  if (!path) {
    pak_make_transfer_pak(m, p);
    return;
  }
  if (ops->set_cartridge_path && ops->set_cartridge_path(ops->user_data, index, path)) {
    pak_set_cartridge(m, p, path);
    return;
  }
  // Must come before the message is written, because pak_clear inside it blanks pak_error. The
  // emptied path also keeps library_cartridge from clearing the message again on the next frame.
  pak_make_transfer_pak(m, p);
  const char* why = ops->message ? ops->message(ops->user_data) : nullptr;
  copy_text(m->pak_error[p], sizeof m->pak_error[p], why && *why ? why : "That file is not this cartridge.");
}

// Completion of the cartridge card's Browse button: it sets the cartridge, and a null path changes
// nothing.
void picker_done_cartridge_save_locate(LauncherModel* m, int p, const char* path) {
  if (path) pak_set_cartridge(m, p, path);
}

// Completion of the battery save's Browse button: it sets the save path, and a null path changes
// nothing.
void picker_done_cartridge_locate(LauncherModel* m, int p, const char* path) {
  if (path) pak_set_save(m, p, path);
}

// ---------------------------------------------------------------------------------------------------------------
// State

const char* pak_kind_label(int kind) { return kind_row(kind).label; }
// Null for a kind outside the table as well as for kinds that draw no rows, so callers must test
// the pointer.
PakRowsFn pak_kind_rows(int kind) { return kind >= 0 && kind <= 2 ? kPakKinds[kind].draw : nullptr; }

int pak_kind(const LauncherModel* m, int p) {
  if (!pak_player_ok(m, p)) return kPakNone;
  if (m->pak_choice[p] > 0) return kPakTransfer;
  if (m->pak_choice[p] < 0) return kPakNone;
  return m->settings.pak_cartridge[p][0] ? kPakTransfer : kPakNone;
}

// Paths are kept when the kind goes to None, so switching back brings the same cartridge and save.
// Choosing the kind already in effect returns early and leaves an undecided pak_choice at 0.
void pak_set_kind(LauncherModel* m, int p, int kind) {
  if (!pak_player_ok(m, p) || kind == pak_kind(m, p)) return;
  m->pak_choice[p] = kind != kPakNone ? 1 : -1;
  // pak_refresh_presence skips players without a Transfer Pak, so the flags may be stale by now.
  if (kind == kPakTransfer && pak_presence_check(m)) read_presence(m, p);
}

// Returns 1 when the host rejects the files and 0 otherwise, which includes having no callback, no
// cartridge path or a failed query. The old error is cleared up front, so a 0 result leaves no
// message behind.
int pak_check_file(LauncherModel* m, int p, const char* cartridge, const char* save) {
  if (!pak_player_ok(m, p)) return 0;
  m->pak_error[p][0] = '\0';
  const CartridgeInfoFn info = cartridge_info_fn(m);
  if (!info || empty(cartridge)) return 0;
  CartridgeInfo record{};
  const bool with_save = !empty(save);
  if (!info(cartridge, with_save ? save : nullptr, &record)) return 0;
  // The save verdict counts only when a save was passed in.
  if (!record.cartridge_bad && (!with_save || !record.save_bad)) return 0;
  // The host fills this array, so the terminator is forced before it is used as a string.
  record.message[sizeof record.message - 1] = '\0';
  copy_text(m->pak_error[p], sizeof m->pak_error[p],
            record.message[0] ? record.message : "This file cannot be used here.");
  return 1;
}

// Checks first and commits last: a rejected or overlong path leaves the previous cartridge and
// save in place, with the reason in pak_error. An empty path removes the cartridge and leaves
// pak_choice alone.
void pak_set_cartridge(LauncherModel* m, int p, const char* path) {
  if (!pak_player_ok(m, p)) return;
  if (!empty(path) && pak_check_file(m, p, path, nullptr)) return;
  char given[kPathSize];
  if (!launcher_copy_path(given, sizeof given, path ? path : "")) return path_too_long(m, p);
  // With presence checks on, a save belongs to its cartridge, so replacing the cartridge drops it
  // while picking the same path again keeps it. The comparison must run before the new path
  // overwrites the old one.
  if (pak_presence_check(m) && cart_path(m, p)[0] && std::strcmp(cart_path(m, p), given) != 0) save_path(m, p)[0] = '\0';
  copy_text(cart_path(m, p), kPathSize, given);
  if (*given) m->pak_choice[p] = 1;
  pak_refresh_info(m, p);
}

void pak_set_save(LauncherModel* m, int p, const char* path) {
  if (!pak_player_ok(m, p)) return;
  if (!empty(path)) {
    // The save is judged together with the current cartridge. This call also clears the old error,
    // which the empty-path branch has to do itself.
    if (pak_check_file(m, p, cart_path(m, p), path)) return;
  } else {
    m->pak_error[p][0] = '\0';
  }
  if (!launcher_copy_path(save_path(m, p), kPathSize, path ? path : "")) return path_too_long(m, p);
  pak_refresh_info(m, p);
}

void pak_clear(LauncherModel* m, int p) {
  if (!pak_player_ok(m, p)) return;
  m->pak_error[p][0] = '\0';
  cart_path(m, p)[0] = '\0';
  save_path(m, p)[0] = '\0';
  // Undecided with no cartridge path reads as None in pak_kind.
  m->pak_choice[p] = 0;
  // Runs after the paths are emptied, so the record and the presence flags end up describing no
  // files.
  pak_refresh_info(m, p);
}

// Empties the slot but keeps it a Transfer Pak. pak_clear alone would turn the kind into None, and
// the player's rows would vanish from the panel.
void pak_make_transfer_pak(LauncherModel* m, int p) {
  if (!pak_player_ok(m, p)) return;
  pak_clear(m, p);
  if (pak_kind(m, p) == kPakTransfer) return;
  m->pak_choice[p] = 1;
  if (pak_presence_check(m)) read_presence(m, p);
}

// Must follow every change of a path. The old record is dropped first, so a missing callback, an
// empty path or a failed query leaves the slot invalid instead of showing the previous cartridge's
// data.
void pak_refresh_info(LauncherModel* m, int p) {
  if (!m || p < 0 || p > 3) return;
  m->pak_cartridge[p] = CartridgeInfo{};
  m->pak_cartridge_valid[p] = false;
  if (pak_presence_check(m)) read_presence(m, p);
  const CartridgeInfoFn info = cartridge_info_fn(m);
  if (!info || !cart_path(m, p)[0]) return;
  CartridgeInfo record{};
  if (info(cart_path(m, p), save_path(m, p)[0] ? save_path(m, p) : nullptr, &record)) {
    // These arrays are later printed and compared as C strings, so each one is terminated before
    // the record is stored.
    record.cartridge_title[sizeof record.cartridge_title - 1] = '\0';
    record.cartridge_name[sizeof record.cartridge_name - 1] = '\0';
    record.cartridge_id[sizeof record.cartridge_id - 1] = '\0';
    record.message[sizeof record.message - 1] = '\0';
    m->pak_cartridge[p] = record;
    m->pak_cartridge_valid[p] = true;
  }
}

void pak_refresh_presence(LauncherModel* m) {
  if (!m || !pak_presence_check(m) || m->host.in_game) return;
  for (int p = 0; p < pak_slot_count(m); ++p)
    if (is_transfer_pak(m, p)) read_presence(m, p);
}

// Returns the zero-based player who blocks PLAY, or -1. It reads cached flags, so
// pak_refresh_presence should run first if files may have changed on disk.
int first_pak_not_ready(const LauncherModel* m) {
  if (!m || !pak_presence_check(m) || m->host.in_game) return -1;
  const bool library = cartridge_library(m) != nullptr;
  for (int p = 0; p < pak_slot_count(m); ++p) {
    // With a library an empty Transfer Pak is allowed. Without one it counts as not ready, because
    // its cartridge flag is false.
    if (library && !m->settings.pak_cartridge[p][0]) continue;
    if (!is_transfer_pak(m, p)) continue;
    if (!m->pak_cartridge_present[p] || !m->pak_save_present[p]) return p;
    if (m->pak_cartridge_valid[p] && (m->pak_cartridge[p].cartridge_bad || m->pak_cartridge[p].save_bad)) return p;
  }
  return -1;
}

// Reading one byte proves that the file opens, can be read and is not empty, which a path or size
// alone would not.
bool file_has_data(const char* path) {
  if (empty(path)) return false;
  int fd;
  uint64_t size;
  if (open_regular_file(path, UINT64_MAX, &fd, &size) != OpenResult::kOk) return false;
  uint8_t byte;
  const bool some = ::read(fd, &byte, 1) == 1;
  ::close(fd);
  return some;
}

// ---------------------------------------------------------------------------------------------------------------
// Panel

bool tpak_panel_available(const LauncherModel* m) {
  if (!m || !m->host.players_host_managed) return false;
  for (int p = 0; p < pak_slot_count(m); ++p)
    if (kind_row(pak_kind(m, p)).draw) return true;
  return false;
}

void tpak_panel_draw(LauncherModel* m, const Theme* theme) {
  int players[4];
  int n = 0;
  for (int p = 0; p < pak_slot_count(m) && n < 4; ++p)
    if (kind_row(pak_kind(m, p)).draw) players[n++] = p;
  // Besides skipping an empty panel, this keeps columns at 1 or more, since the count is capped by
  // n and then used as a divisor.
  if (n == 0) return;
  const float avail = ImGui::GetContentRegionAvail().x, g = 16;  // the theme's gap
  // Fits cells of at least 300 plus the gap. A width of 640 gives floor(656 / 316) = 2 columns of
  // 312; a width of 200 still gives one column, and a single player takes the full width.
  const int columns = std::min(std::max(1, int(std::floor((avail + g) / (300 + g)))), n);
  float cell = (avail - float(columns - 1) * g) / float(columns);
  if (cell < 1) cell = avail;
  for (int i = 0; i < n; ++i) {
    if (i % columns != 0)
      ImGui::SameLine(0, g);
    else if (i > 0)
      ImGui::Dummy(ImVec2(0, g - ImGui::GetStyle().ItemSpacing.y));
    draw_pak_rows(m, theme, players[i], cell);
  }
}

void draw_pak_rows(LauncherModel* m, const Theme* theme, int p, float width) {
  const PakKindRow& row = kind_row(pak_kind(m, p));
  if (!row.draw) return;
  char id[16];
  std::snprintf(id, sizeof id, "pk%d", p);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // The child needs its height before its content is laid out, so it uses the height stored on the
  // previous frame, or 330 the first time.
  ImGui::BeginChild(id, ImVec2(width, ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), 330)), false,
                    ImGuiWindowFlags_NoScrollbar);
  // Popped right after BeginChild so that the transparent background does not carry over to
  // children drawn inside.
  ImGui::PopStyleColor();
  std::snprintf(id, sizeof id, "pak%d", p);
  ui_begin_auto_child(id, 320);
  ImGui::PushID(p);
  char header[64];
  std::snprintf(header, sizeof header, "PLAYER %d - %s", p + 1, row.label);
  for (char* c = header; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
  ui_section_header(header);
  row.draw(m, theme, p);
  ImGui::PopID();
  ui_end_auto_child(id);
  // The cursor position is relative to the current window, so it has to be read before EndChild.
  const float used = ImGui::GetCursorPosY();
  ImGui::EndChild();
  // The buffer held the inner child's name meanwhile. The first name is rebuilt, and the value
  // stored after EndChild, so that the key and the storage are the ones BeginChild reads next
  // frame.
  std::snprintf(id, sizeof id, "pk%d", p);
  ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), used);
}

void draw_pak_kind_combo(LauncherModel* m, int p, float width) {
  const int current = pak_kind(m, p);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", pak_kind_label(current))) {
    // Rumble Pak is in the table but is not offered here.
    for (int kind : {kPakNone, kPakTransfer})
      if (ui_list_item(pak_kind_label(kind), kind == current)) pak_set_kind(m, p, kind);
    ImGui::EndCombo();
  }
}

void draw_transfer_pak_slots(LauncherModel* m, const Theme* theme, int p) {
  const float t = std::fmin(340.0f, ImGui::GetContentRegionAvail().x);
  const float bw = (t - theme->gap_small) / 2;
  const bool has_cart = cart_path(m, p)[0] != '\0';
  const bool has_save = save_path(m, p)[0] != '\0';
  // Without presence checks a set path is enough for the cartridge to count as usable.
  const bool cart_ok = has_cart && (!pak_presence_check(m) || m->pak_cartridge_present[p]);
  const CartridgeLibraryOps* library = cartridge_library(m);
  const CartridgeInfo& info = m->pak_cartridge[p];
  if (library) {
    if (!library_cartridge(m, p, library, t)) {
      ui_image_centered(launcher_textures().cartridge_pictures[0], 120, 78, t);
      // The early return skips the save card and the error text further down, so a refused library
      // file has to be reported here.
      if (m->pak_error[p][0]) wrapped(m->pak_error[p], theme->warn, t);
      return;
    }
    cartridge_picture(m, p, t);
  } else {
    cartridge_picture(m, p, t);
    // Prefers the title read by the host and falls back to the file name.
    const char* line = !has_cart ? "No cartridge"
                       : (m->pak_cartridge_valid[p] && info.cartridge_title[0]) ? info.cartridge_title
                                                                                : file_name_part(cart_path(m, p));
    cut_line(line, cart_ok ? theme->text : theme->text_muted, t);
  }
  if (m->pak_cartridge_valid[p] && info.cartridge_name[0]) {
    char line[128];
    if (info.cartridge_id[0])
      std::snprintf(line, sizeof line, "%s  \xC2\xB7  ID %s", info.cartridge_name, info.cartridge_id);
    else
      std::snprintf(line, sizeof line, "%s", info.cartridge_name);
    cut_line(line, theme->text_muted, t);
  }
  if (has_cart && !cart_ok) ImGui::TextColored(v4(theme->text_muted), "Cartridge file unavailable");
  if (!library) {
    // Both cards have buttons named "Browse" and "Clear"; separate ID scopes keep them from
    // clashing.
    ImGui::PushID("cartridge");
    if (ImGui::Button("Browse", ImVec2(bw, 32)))
      picker_open_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                       [m, p](const char* path) { picker_done_cartridge_save_locate(m, p, path); });
    ImGui::SameLine(0, theme->gap_small);
    // Stays enabled when just a save is left, because pak_make_transfer_pak empties both paths.
    ImGui::BeginDisabled(!has_cart && !has_save);
    if (ImGui::Button("Clear", ImVec2(bw, 32))) pak_make_transfer_pak(m, p);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("Battery save");
  cut_line(has_save ? file_name_part(save_path(m, p)) : "No save selected", theme->text_muted, t);
  if (has_save && pak_presence_check(m) && !m->pak_save_present[p])
    ImGui::TextColored(v4(theme->text_muted), "Battery save file unavailable");
  // The reason for the last refused pick goes before the host's message about the files now in
  // use.
  if (m->pak_error[p][0])
    wrapped(m->pak_error[p], theme->warn, t);
  else if (m->pak_cartridge_valid[p] && (info.cartridge_bad || info.save_bad) && info.message[0])
    wrapped(info.message, theme->warn, t);
  ImGui::PushID("battery-save");
  // A save is checked against its cartridge, so it cannot be picked until the cartridge is usable.
  ImGui::BeginDisabled(!cart_ok);
  if (ImGui::Button("Browse", ImVec2(bw, 32)))
    picker_open_file(m, "Select battery save", {"*.sav", "*.srm"}, "Game Boy battery save (.sav .srm)",
                     [m, p](const char* path) { picker_done_cartridge_locate(m, p, path); });
  ImGui::EndDisabled();
  ImGui::SameLine(0, theme->gap_small);
  ImGui::BeginDisabled(!has_save);
  if (ImGui::Button("Clear", ImVec2(bw, 32))) {
    m->pak_error[p][0] = '\0';
    save_path(m, p)[0] = '\0';
    // The stored verdict was made with the old save. Without a new query a save_bad from it would
    // go on blocking first_pak_not_ready.
    pak_refresh_info(m, p);
  }
  ImGui::EndDisabled();
  ImGui::PopID();
}
