// The "game" panel of Home (picture, verdict with its explanation and "Copy details", facts, browse button, MSU-1
// offer) and the remembered-image file written when the launcher window closes.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "loomkit/content/card_pages.h"
#include "loomkit/content/content.h"
#include "loomkit/content/cover_gallery.h"
#include "loomkit/content/game_panel.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/content/identity.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

namespace {

// MSU-1 offer: once patched or skipped, no new offer in this launcher run.
bool msu1_offer_answered = false;
std::string msu1_failure;  // why the last "Patch ROM" wrote nothing

// Asked by the height sum, the block and write_msu1_rom alike, so the button cannot write a copy
// when the offer no longer holds. It needs a CRC match and no patched copy in use.
bool msu1_offer_pending(const LauncherModel* m) {
  return m->host.msu1_offered && m->host.msu1_patch && *m->host.msu1_patch && m->selected_image.has_image &&
         m->selected_image.crc_matched && !m->patched_image[0] && !msu1_offer_answered;
}

float wrapped_height(const char* text, float width) {
  if (!text || !*text) return 0;
  return ImGui::CalcTextSize(text, nullptr, false, width).y + ImGui::GetStyle().ItemSpacing.y;
}

// Only borrows the host's or profile's strings. The defaults, a null list with count 0, mean that
// neither gave patterns.
struct Patterns {
  const char* const* list = nullptr;
  int count = 0;
  const char* description = nullptr;
};

// The host's list replaces the profile's as a whole, description included; the two are never
// merged.
Patterns game_patterns(const LauncherModel* m) {
  Patterns p;
  if (m->host.file_patterns && m->host.file_pattern_count > 0) {
    p.list = static_cast<const char* const*>(m->host.file_patterns);
    p.count = m->host.file_pattern_count;
    p.description = m->host.file_filter_text;
  } else if (m->profile && m->profile->file_pattern_count > 0) {
    p.list = m->profile->file_patterns;
    p.count = m->profile->file_pattern_count;
    p.description = m->profile->file_filter_text;
  }
  return p;
}

void draw_verdict_line(LauncherModel* m, const Theme* theme, const ImageContext& ctx) {
  const ImageIdentity& id = m->selected_image;
  char word[64];
  image_status_word(id, ctx, word);
  const bool ok = id.has_image && id.verdict == kVerdictVerified;
  const float f = ImGui::GetFontSize();
  // Counts the icon as one font size wide. When the line is wider than the panel, it is left at
  // the edge and not pushed to a negative offset.
  const float w = f + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(word).x;
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) / 2);
  draw_verdict_icon(ok, theme, nullptr);
  ImGui::SameLine();
  ImGui::TextColored(v4(ok ? theme->good : theme->warn), "%s", word);
}

// An empty detail draws nothing, button included. The report is built only on the click, from the
// same context as the verdict above it, so the two agree.
void draw_detail(const LauncherModel* m, const Theme* theme, const ImageContext& ctx) {
  const ImageIdentity& id = m->selected_image;
  if (!id.detail[0]) return;
  ImGui::Dummy(ImVec2(0, 4));
  wrapped(id.detail, theme->text_muted);
  if (ImGui::SmallButton("Copy details")) {
    char report[2048];
    describe_image_status(id, ctx, report, sizeof report);
    ImGui::SetClipboardText(report);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy this file's checksums and the required ROM");
}

// On false no table is open and the caller must not call EndTable; ImGui asserts on an unmatched
// one.
bool begin_facts(const char* id) {
  if (!ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit)) return false;
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 76);
  ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
  return true;
}

void draw_facts(const LauncherModel* m, const Theme* theme) {
  ImGui::Dummy(ImVec2(0, 10));
  if (!begin_facts("meta")) return;
  // Disc consoles already show their region in the checklist, so the row is left to cartridges.
  const bool cartridge = !(m->profile && m->profile->disc_system);
  if (cartridge && m->region && *m->region) ui_facts_row("Region", m->region, theme, false, false, nullptr);
  const ImageIdentity& id = m->selected_image;
  ui_facts_row("File", id.has_image && id.file_name[0] ? id.file_name : "(none)", theme, false, false, nullptr);
  ImGui::EndTable();
}

// "ps2": the title, the facts and a "Change Game..." button take the place of the rest of the panel.
void draw_ps2_facts(LauncherModel* m, const Theme* theme) {
  // A wrap position of 0 means the window's right edge, so a long title breaks into lines and is
  // not clipped.
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(m->title);
  ImGui::PopTextWrapPos();
  if (begin_facts("ps2_game_facts")) {
    ui_facts_row("Platform", m->host.system_name && *m->host.system_name ? m->host.system_name : "PLAYSTATION 2",
                 theme, false, false, nullptr);
    if (m->region && *m->region) ui_facts_row("Region", m->region, theme, false, false, nullptr);
    const ImageIdentity& id = m->selected_image;
    if (id.has_image && id.file_name[0]) ui_facts_row("Game ID", id.file_name, theme, false, false, nullptr);
    ImGui::EndTable();
  }
  // This button uses the host's patterns alone and does not fall back to the profile's, so a host
  // without any gets no button.
  if (m->host.in_game || !m->host.file_patterns || m->host.file_pattern_count <= 0) return;
  ImGui::Dummy(ImVec2(0, 8));
  if (ImGui::Button("Change Game...", ImVec2(-1, 34)))
    picker_open_game_file(m, "Select game image", static_cast<const char* const*>(m->host.file_patterns),
                          m->host.file_pattern_count, m->host.file_filter_text, 0);
}

void draw_browse(LauncherModel* m, const Theme* theme) {
  ImGui::Dummy(ImVec2(0, 12));
  if (m->image_locked) {
    wrapped("This disc was chosen before the game started. To change it, quit and start again.", theme->text_muted);
    return;
  }
  const Patterns p = game_patterns(m);
  const bool sbi = m->host.sbi_handler != nullptr;
  const bool set = m->disc_count >= 2 && m->current_disc >= 0;
  const DiscSetEntry* entry = set ? disc_set_entry(m, m->current_disc) : nullptr;
  // The number printed on the disc wins over its place in the set: entry 0 with disc_number 3
  // reads 3, and without a number it reads 1. The value is used only when there is a set to choose
  // from.
  const int disc = entry && entry->disc_number > 0 ? entry->disc_number : m->current_disc + 1;
  char label[48];
  game_panel_browse_label(m->media_noun, set ? &disc : nullptr, sbi, label, sizeof label);
  char title[96];
  if (set) std::snprintf(title, sizeof title, "Select %s %d", m->media_noun, disc);
  else std::snprintf(title, sizeof title, "Select %s%s", m->media_noun, sbi ? " / SBI" : "");
  if (ImGui::Button(ui_fixed_id(label, "browse").c_str(), ImVec2(-1, 34))) picker_open_game_file(m, title, p.list, p.count, p.description, 0);
  // Stays on offer as long as the desktop picker counts as failed. game_page_draw sets aside 84
  // pixels for this text and button, so the two must change together.
  if (native_picker_failed()) {
    wrapped("The desktop file picker could not run.", theme->warn);
    char builtin[64];
    std::snprintf(builtin, sizeof builtin, "Browse For %s (built-in)", m->media_noun);
    char builtin_title[96];
    std::snprintf(builtin_title, sizeof builtin_title, "Select %s", m->media_noun);
    if (ImGui::Button(builtin, ImVec2(-1, 28)))
      picker_builtin_open(m, picker_game_file_request(m, builtin_title, p.list, p.count, p.description, 0));
  }
}

void draw_msu1_offer(LauncherModel* m, const Theme* theme) {
  // Returns before the child is opened; past this point every path must reach ui_end_auto_child.
  if (!msu1_offer_pending(m)) return;
  ui_begin_auto_child("msu1_patch_block", 160);
  ImGui::TextColored(v4(theme->warn), "MSU-1 patch available");
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(m->host.msu1_text && *m->host.msu1_text
                             ? m->host.msu1_text
                             : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                               "never modified)?");
  ImGui::PopTextWrapPos();
  // A failed copy says why under the buttons and leaves the offer up for another try.
  if (ImGui::Button("Patch ROM", ImVec2(-1, 32))) write_msu1_rom(m);
  // Nothing is written to disk, so the offer comes back after the next msu1_offer_reset.
  if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32))) msu1_offer_answered = true;
  if (!msu1_failure.empty()) wrapped(("Patch ROM failed: " + msu1_failure).c_str(), theme->warn);
  ui_end_auto_child("msu1_patch_block");
}

}  // namespace

void msu1_offer_reset() {
  msu1_offer_answered = false;
  msu1_failure.clear();
}

// Refers to the live string, so its text changes with the next attempt or reset. Copy it to keep
// it.
const std::string& msu1_failure_text() { return msu1_failure; }

void write_msu1_rom(LauncherModel* m) {
  if (!msu1_offer_pending(m)) return;
  const std::string written = msu1_write_copy(m->selected_image.path, m->host.msu1_patch, &msu1_failure);
  // An empty name means that no copy was written. The offer stays unanswered, and msu1_failure
  // gives the reason under the buttons.
  if (written.empty()) return;
  // Set before the copy is selected, so the patched image does not bring up the offer again.
  msu1_offer_answered = true;
  select_game_image(m, written.c_str());
}

void game_panel_browse_label(const char* noun, const int* disc_number, bool sbi, char* out, size_t size) {
  if (size == 0) return;
  // Labels are held to 48 bytes even in a larger buffer, the same size draw_browse sets aside.
  const size_t cap = size < 48 ? size : 48;
  if (disc_number) std::snprintf(out, cap, "Browse For %s %d", noun, *disc_number);
  else std::snprintf(out, cap, "Browse For %s", noun);
  if (sbi) {
    const size_t n = std::strlen(out);
    // The suffix is six characters and goes on whole or not at all. A label of 41 gives 47 and
    // fits with its terminator; one of 42 gives 48 and goes without.
    if (n + 6 < cap) std::snprintf(out + n, cap - n, " / SBI");
  }
}

// The room kept free below the picture. A second disc adds 92 pixels when the choice sits in the
// checklist and 62 when it has its own box; with fewer than two discs draw_disc_choice draws
// nothing, so nothing is added.
float game_panel_base_below(bool cartridge, int disc_count, bool choice_in_checklist) {
  if (cartridge) return 198.0f;
  if (disc_count < 2) return 372.0f;
  return choice_in_checklist ? 464.0f : 372.0f + 62.0f;
}

// With 372 below, 700 available gives 328, and 900 would give 528 and is capped at 368. With 450
// only 78 are left, under the minimum of 96, so the result is 0 and callers draw no picture.
float game_panel_picture_height(float available, float below) {
  const float h = std::fmin(368.0f, available - below);
  return h < 96.0f ? 0.0f : h;
}

void draw_boxart_box(UiTexture texture, float max_height, float width) {
  if (max_height <= 0) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
  // Both sizes must be above zero, since each is used as a divisor below. Otherwise the cartridge
  // outline is drawn.
  if (texture.id && texture.width > 0 && texture.height > 0) {
    // Fits by height first, then by width. A 300 by 400 texture at height 368 would be 276 wide;
    // in a 200 pixel panel it becomes 200 by about 267, and the item below takes up only that
    // height.
    float h = max_height, w = h * texture.width / texture.height;
    if (w > width) {
      w = width;
      h = w * texture.height / texture.width;
    }
    const ImVec2 a(o.x + (width - w) / 2, o.y), b(a.x + w, a.y + h);
    dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture.id)), a, b, ImVec2(0, 0),
                        ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    dl->AddRect(a, b, border, 4.0f);
    // Drawing through the draw list does not move the cursor, so this empty item reserves the
    // space.
    ImGui::Dummy(ImVec2(width, h));
    return;
  }
  // A cartridge outline with its label plate, three bars over the plate's top edge and an inner strip.
  const float h = max_height, w = std::fmin(width, 0.72f * h);
  const ImVec2 a(o.x + (width - w) / 2, o.y), b(a.x + w, a.y + h);
  dl->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_FrameBg), 6.0f);
  dl->AddRect(a, b, border, 6.0f, 0, 1.5f);
  const float pw = 0.52f * w, ph = 1.04f * pw;
  const ImVec2 pa(a.x + (w - pw) / 2, a.y + (h - ph) / 2), pb(pa.x + pw, pa.y + ph);
  dl->AddRectFilled(pa, pb, ImGui::GetColorU32(ImGuiCol_FrameBgHovered), 0.1f * pw);
  dl->AddRect(pa, pb, border, 0.1f * pw);
  const float inset = 0.16f * pw;
  dl->AddRect(ImVec2(pa.x + inset, pa.y + inset), ImVec2(pb.x - inset, pb.y - inset), border, 0.05f * pw);
  // The bars are 0.12 of the plate wide, so the last one ends at 0.8 and the margins are 0.2 on
  // both sides. Each reaches 0.08 of the plate's width above and below its top edge.
  for (const float at : {0.2f, 0.44f, 0.68f}) {
    const float x = pa.x + at * pw;
    dl->AddRectFilled(ImVec2(x, pa.y - 0.08f * pw), ImVec2(x + 0.12f * pw, pa.y + 0.08f * pw), border, 1.0f);
  }
  ImGui::Dummy(ImVec2(width, h));
}

void draw_disc_picture(float max_height, float width) {
  if (max_height <= 0) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // Half the smaller side, less one pixel for the outline: 300 by 200 gives 99.
  const float r = std::fmin(width, max_height) / 2 - 1;
  const ImVec2 c(o.x + width / 2, o.y + max_height / 2);
  const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
  // Painted from the outside in, because later shapes cover earlier ones. The last one uses the
  // window's background colour and so looks like a hole.
  dl->AddCircleFilled(c, r, ImGui::GetColorU32(ImGuiCol_FrameBg), 96);
  dl->AddCircle(c, r, border, 96, 1.5f);
  dl->AddCircle(c, 0.72f * r, border, 96, 1.0f);
  dl->AddCircle(c, 0.46f * r, border, 96, 1.0f);
  dl->AddCircleFilled(c, 0.2f * r, ImGui::GetColorU32(ImGuiCol_FrameBgHovered), 48);
  dl->AddCircle(c, 0.2f * r, border, 48, 1.5f);
  dl->AddCircleFilled(c, 0.07f * r, ImGui::GetColorU32(ImGuiCol_WindowBg), 24);
  ImGui::Dummy(ImVec2(width, max_height));
}

// Draws from top to bottom, but the picture comes first and its height depends on what follows, so
// that room is added up beforehand. The child is opened on the first line, and every early return
// has to close it.
void game_page_draw(LauncherModel* m, const Theme* theme, bool fixed_height) {
  ui_begin_auto_child("game", 420, fixed_height);
  if (system_files_shown(m)) {
    draw_system_files(m, theme, ImGui::GetContentRegionAvail().x);
    ui_end_auto_child("game");
    return;
  }
  // A false result means that the sources view has taken the panel, and nothing of the chosen
  // image is drawn.
  if (!draw_game_sources(m, theme, ImGui::GetContentRegionAvail().x)) {
    ui_end_auto_child("game");
    return;
  }
  const ExpectedIdentity expected = launcher_expected_identity(m);
  const ImageContext ctx = launcher_image_context(m, &expected);
  const ImageIdentity& id = m->selected_image;
  const float width = ImGui::GetContentRegionAvail().x;
  const bool cartridge = !(m->profile && m->profile->disc_system);
  // Picture: what is left once the blocks below have their room.
  const bool choice_in_checklist = m->profile && m->profile->disc_choice;
  // Each addition mirrors a block drawn further down and must use the same condition. If one is
  // forgotten, the picture comes out too tall and the lower blocks move out of view.
  float below = game_panel_base_below(cartridge, m->disc_count, choice_in_checklist) + wrapped_height(m->status_line, width);
  // The 40 extra pixels are for the gap and the "Copy details" button that draw_detail adds to the
  // text.
  if (cartridge && id.detail[0]) below += wrapped_height(id.detail, width) + 40.0f;
  if (msu1_offer_pending(m)) below += 198.0f;
  const bool ps2 = m->profile && std::strcmp(m->profile->key, "ps2") == 0;
  if (native_picker_failed()) below += 84.0f;
  below += game_blocks_height(m, width);
  const float available = dashboard_body_height - 2 * ImGui::GetStyle().WindowPadding.y;
  const float pic = game_panel_picture_height(available, below);
  const bool psx = m->profile && std::strcmp(m->profile->key, "psx") == 0;
  if (psx) load_launcher_cover_once(m);
  if (pic > 0 && psx) {
    // The fetch control lies over the top of the gallery. The cursor is noted before and after the
    // gallery, moved up for the overlay and put back, or the rest of the panel would be drawn over
    // the picture.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    draw_cover_gallery(m, m->disc_serial, pic, width);
    const float bottom = ImGui::GetCursorScreenPos().y;
    const ImVec2 after = ImGui::GetCursorPos();
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 4));
    draw_cover_fetch(m, theme, m->disc_serial, ImGui::GetCursorPosX() + width - 4);
    ImGui::SetCursorPos(after);
    draw_cover_status(theme, top.x, bottom, top.x + width);
    ImGui::Dummy(ImVec2(0, 10));
  } else if (pic > 0 && ps2) {
    const UiTexture boxart = launcher_textures().boxart;
    // draw_boxart_box would fall back to a cartridge outline, so without a usable texture a disc
    // is drawn here instead.
    if (boxart.id && boxart.width > 0 && boxart.height > 0) draw_boxart_box(boxart, pic, width);
    else draw_disc_picture(pic, width);
    ImGui::Dummy(ImVec2(0, 10));
  } else if (pic > 0 && !cartridge) {
    draw_cover_gallery(m, m->disc_serial, pic, width);
    ImGui::Dummy(ImVec2(0, 10));
  } else if (pic > 0) {
    draw_boxart_box(launcher_textures().boxart, pic, width);
    ImGui::Dummy(ImVec2(0, 10));
  }
  // Ends the panel for this profile. The verdict, detail, browse button, DLC, BIOS, status line,
  // MSU-1 and save blocks below are not drawn.
  if (ps2) {
    draw_ps2_facts(m, theme);
    ui_end_auto_child("game");
    return;
  }
  if (cartridge) draw_verdict_line(m, theme, ctx);
  else draw_disc_verification(m, theme, width, choice_in_checklist, true);
  draw_detail(m, theme, ctx);
  draw_facts(m, theme);
  draw_browse(m, theme);
  // The checklist has already drawn the choice when the profile asks for it there, so the combo
  // appears once.
  if (!cartridge && !choice_in_checklist) draw_disc_choice(m, theme, width, true);
  draw_game_dlc_block(m, theme);
  draw_game_bios_reminder(m, theme);
  if (m->status_line[0]) wrapped(m->status_line, theme->warn);
  draw_msu1_offer(m, theme);
  if (battery_save_panel_shown(m)) {
    ImGui::Separator();
    draw_battery_save_panel(m, theme);
  }
  ui_end_auto_child("game");
}

void game_panel_draw(LauncherModel* m, const Theme* theme) { game_page_draw(m, theme, dashboard_game_fills_column); }

// Remembers the image for cartridge-style consoles only; disc consoles and sets of two or more
// discs are left out. False covers both "nothing to remember" and a failed write.
bool write_last_image_cfg(const LauncherModel* m) {
  if (!m || m->host.no_media_cfg || m->host.first_run_setup || m->disc_count >= 2 ||
      (m->profile && m->profile->disc_system))
    return false;
  const ImageIdentity& id = m->selected_image;
  if (!id.has_image || !id.path[0]) return false;
  struct stat st{};
  // The file may have gone or become unreadable since it was chosen, so it is checked again and
  // must be a regular file.
  if (stat(id.path, &st) != 0 || !S_ISREG(st.st_mode) || ::access(id.path, R_OK) != 0) return false;
  const ExpectedIdentity expected = launcher_expected_identity(m);
  // When the host names the dumps it expects, an unverified image is not remembered, so an
  // existing file keeps its earlier entry.
  if ((expected_identity_given(&expected) || expected_has_accepted_dump(&expected)) && id.verdict != kVerdictVerified)
    return false;
  const char* name = m->host.last_image_cfg_name && *m->host.last_image_cfg_name ? m->host.last_image_cfg_name
                                                                                   : "rom.cfg";
  char full[PATH_MAX];
  // Stores the absolute path with links resolved, so the entry does not depend on the folder the
  // program is next started from. A path over 1023 characters is not written at all, since a cut
  // one would name another file.
  if (!::realpath(id.path, full) || std::strlen(full) > 1023) return false;
  const std::string line = std::string(full) + "\n";
  // A name with a slash is already a path, so it is written to that one place and the folders
  // below are not used.
  if (std::strchr(name, '/')) return launcher_write_file_atomic(name, line.data(), line.size());
  // A bare name: the host's folder, else the current folder and beside the program.
  bool ok = true;
  for (const std::string& folder : media_cfg_folders(&m->host)) {
    const std::string path = media_cfg_path(folder, name);
    // The write stands left of the &&, so every folder is tried even after one has failed. The
    // result is true only if all writes worked.
    ok = launcher_write_file_atomic(path.c_str(), line.data(), line.size()) && ok;
  }
  return ok;
}
