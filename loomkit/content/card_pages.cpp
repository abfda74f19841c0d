// The "save" panel of consoles with PS1-style card files and the Memory Card Manager window: two card panes with
// toolbars, block maps, save tables with animated icons, drag and drop, the backup folders, the status line, and
// the details, save, delete and unsaved-changes windows. File dialogs run between frames through zenity.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "imgui.h"
#include "loomkit/content/card_pages.h"
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/host_cards.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {

// Card state is kept in arrays of two, so 0 and 1 are the only indexes the functions below may use
// on them. Public entry points call this before touching an array.
bool slot_ok(int slot) { return slot == 0 || slot == 1; }

// The choosers hand this over as a pair of pointers with a literal 3 for the end, so adding a
// pattern means raising that count in both places too.
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};

// Falls back to a numbered name when the path holds no file name. Slots count from 0 and labels
// from 1, so an empty slot 1 reads "Memory Card 2".
std::string card_name(const char* path, int slot) {
  const char* name = file_name_part(path);
  if (*name) return name;
  return "Memory Card " + std::to_string(slot + 1);
}

// Each of the low 15 bits stands for one block and bit 15 is ignored, so a mask of 0x8007 counts
// as 3.
int used_count(uint16_t mask) {
  int n = 0;
  for (int b = 0; b < 15; ++b) n += (mask >> b) & 1;
  return n;
}

// The card picture at the given height, keeping its aspect (an empty space of the card's shape without it).
void card_picture(float height) {
  const UiTexture card = launcher_textures().memcard_texture;
  // The height check keeps the division from running on a texture without a size. Without a
  // picture the ratio 0.902439 still reserves room: a height of 108 leaves a space about 97 wide,
  // so the layout beside it stays in place.
  const float width = card.id && card.height > 0 ? height * card.width / card.height : 0.902439f * height;
  if (card.id)
    ui_image_fit(card, width, height);
  else
    ImGui::Dummy(ImVec2(width, height));
}

void card_enabled_box(LauncherModel* m, int slot) {
  // The checkbox works on a local bool and the setting is written only when it is clicked. Any
  // positive stored value counts as on, and it is kept as it is until the user toggles it.
  bool on = m->settings.card_enabled[slot] > 0;
  if (ImGui::Checkbox("Enabled", &on) && slot_ok(slot)) m->settings.card_enabled[slot] = on ? 1 : 0;
}

void card_name_text(const LauncherModel* m, const Theme* theme, int slot) {
  const bool enabled = m->settings.card_enabled[slot] > 0;
  ImGui::TextColored(v4(enabled ? theme->accent : theme->text_muted), "%s",
                     card_name(m->settings.card_path[slot], slot).c_str());
}

// The bottom of the last line drawn (window units).
float line_bottom() { return ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y; }

// The usage bar, faded while the card is switched off; returns the bar's bottom.
float card_bar(const LauncherModel* m, const Theme* theme, int slot) {
  const bool enabled = m->settings.card_enabled[slot] > 0;
  // The fade multiplies the current alpha instead of replacing it, so a bar inside an already
  // dimmed area gets dimmer still. It works because draw_card_usage_bar reads the style's alpha
  // for its own colours.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  draw_card_usage_bar(theme, card_slot_flags(m, slot));
  ImGui::PopStyleVar();
  return line_bottom();
}

}  // namespace

// Both buttons only start a picker; the slot changes later, when the callback hands the path to
// picker_done_card_choose or picker_done_card_create. The callbacks keep the raw model pointer, so
// the model must outlive an open picker. The slot's ID keeps the same two labels apart between
// cards.
void draw_card_image_chooser(LauncherModel* m, const Theme* theme, int slot, float width, float height) {
  ImGui::PushID(slot);
  if (ImGui::Button("Browse", ImVec2(width, height))) {
    picker_open_file(m, "Select memory card image", {kCardPatterns, kCardPatterns + 3},
                     "PS1 memory card (.mcd .mcr .mc)",
                     [m, slot](const char* path) { picker_done_card_choose(m, slot, path); });
  }
  ImGui::SameLine(0, theme->gap_small);
  if (ImGui::Button("New", ImVec2(width, height))) {
    picker_save_file(m, "Create new memory card", {kCardPatterns, kCardPatterns + 3}, "PS1 memory card (.mcd)",
                     [m, slot](const char* path) { picker_done_card_create(m, slot, path); });
  }
  ImGui::PopID();
}

// The picture stands on the left, and one group on the right holds the checkbox, name, count, bar
// and buttons. Grouping keeps each new line of that column at the group's left edge instead of
// under the picture.
void draw_card_row_wide(LauncherModel* m, const Theme* theme, int slot) {
  if (!m || !slot_ok(slot)) return;
  const float row = 108;
  const ImVec2 start = ImGui::GetCursorPos();
  card_picture(row);
  ImGui::SameLine(0, 18);
  ImGui::BeginGroup();
  card_enabled_box(m, slot);
  ImGui::SameLine(0, 16);
  card_name_text(m, theme, slot);
  ImGui::SameLine(0, 12);
  ImGui::TextColored(v4(theme->text_muted), "%d / 15", used_count(card_slot_flags(m, slot)));
  // line_bottom takes off the item spacing that ImGui has already added, so the gap above the bar
  // is exactly 4 whatever the style says.
  ImGui::SetCursorPosY(line_bottom() + 4);
  const float bar_bottom = card_bar(m, theme, slot);
  ImGui::SetCursorPosY(bar_bottom + 6);
  draw_card_image_chooser(m, theme, slot, 150, 32);
  ImGui::EndGroup();
  // The cursor is never left above the picture's foot, so whatever is drawn next cannot overlap it
  // when the right column is the shorter one.
  if (ImGui::GetCursorPosY() < start.y + row) ImGui::SetCursorPosY(start.y + row);
}

// Narrow layout: picture and text side by side, then the bar and the buttons at full width below.
// It reads dashboard_save_fills_column itself, so draw_save_panel must have settled that flag
// before calling it.
void draw_card_row_compact(LauncherModel* m, const Theme* theme, int slot) {
  if (!m || !slot_ok(slot)) return;
  const ImVec2 start = ImGui::GetCursorPos();
  float picture = 108;
  if (dashboard_save_fills_column) {
    // The tall cell: the picture takes half the width, leaving room for the bar and the buttons below.
    const float remaining = ImGui::GetContentRegionAvail().y;
    // The factor 1.1081082 is the inverse of the fallback ratio 0.902439, which turns half the
    // column's width into a height. The 110 is kept for the bar and buttons. A column 300 wide
    // with 240 left gives min(166, 130) = 130, which the clamp to 92 to 200 leaves alone.
    picture = std::fmin((ImGui::GetContentRegionMax().x - start.x) * 0.5f * 1.1081082f, remaining - 110);
    picture = std::clamp(picture, 92.0f, 200.0f);
  }
  card_picture(picture);
  ImGui::SameLine(0, 14);
  ImGui::BeginGroup();
  card_enabled_box(m, slot);
  card_name_text(m, theme, slot);
  ImGui::TextColored(v4(theme->text_muted), "%d / 15", used_count(card_slot_flags(m, slot)));
  ImGui::EndGroup();
  // The bar goes back to the left edge and starts 14 below the taller of the two, the text group
  // or the picture.
  ImGui::SetCursorPos(ImVec2(start.x, std::fmax(line_bottom(), start.y + picture) + 14));
  const float bar_bottom = card_bar(m, theme, slot);
  // In the filling layout the buttons, 32 high, are pushed to the foot of the region. With the
  // region ending at 400 and the bar at 250 the spacing becomes 118, so they start at 368; it
  // never drops below 16.
  float spacing = 16;
  if (dashboard_save_fills_column)
    spacing = std::fmax(16.0f, ImGui::GetContentRegionMax().y - bar_bottom - 32);
  ImGui::SetCursorPosY(bar_bottom + spacing);
  // ImGui reads a button width of zero as automatic and a negative one as measured from the right
  // edge, so the width is held at 1 or more in a very narrow column.
  draw_card_image_chooser(m, theme, slot, std::fmax(1.0f, ImGui::GetContentRegionAvail().x / 2 - theme->gap_small), 32);
}

// ---------------------------------------------------------------------------------------------------------------
// Card files

void card_refresh_flags(LauncherModel* m, int slot) {
  if (!m || !slot_ok(slot)) return;
  // The slot is marked unknown before anything can fail. Without a host function, without a path
  // or after a failed query it therefore stays unknown, and the block mask of the card read before
  // no longer counts as current.
  m->card_info_known[slot] = false;
  m->card_present[slot] = false;
  const CardInfoFn info = m->host.card_info;
  if (!info || !m->settings.card_path[slot][0]) return;
  // Zeroed first, so a field the host leaves alone reads as zero and not as leftover memory.
  CardInfoAnswer answer{};
  if (!info(m->settings.card_path[slot], &answer)) return;
  m->card_block_mask[slot] = card_mask_from_blocks(answer.blocks);
  m->card_present[slot] = answer.present != 0;
  m->card_info_known[slot] = true;
}

// Works from the cached answer only and asks the host nothing, so it can be called several times a
// frame; card_refresh_flags is what renews the cache. A missing model or a bad slot gives an empty
// mask, which shows as 0 / 15.
uint16_t card_slot_flags(const LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return 0;
  return card_display_mask(slot, m->card_info_known[slot], m->card_block_mask[slot], m->card_created[slot],
                           m->host.card_info != nullptr);
}

// The single place where a slot gets a new path: the browse and create callbacks both end up here.
// On a false return neither the created mark nor the cached block state has been touched.
bool card_choose_file(LauncherModel* m, int slot, const char* path) {
  if (!m || !slot_ok(slot)) return false;
  // A cut path would name another card: the slot keeps its card instead.
  if (!launcher_copy_path(m->settings.card_path[slot], sizeof m->settings.card_path[slot], path)) {
    // One byte of the setting is taken by the terminating zero, so the longest usable path is one
    // less than its size.
    std::snprintf(m->status_line, sizeof m->status_line, "The memory-card path is too long (at most %zu bytes).",
                  sizeof m->settings.card_path[slot] - 1);
    return false;
  }
  // The created mark belongs to the card that was in the slot before, so choosing a file drops it.
  // The refresh follows once the new path is in place, since it queries that path.
  m->card_created[slot] = false;
  card_refresh_flags(m, slot);
  return true;
}

// A null path leaves the slot as it is. An empty string is passed on, unlike in
// picker_done_card_manager, which ignores both.
void picker_done_card_choose(LauncherModel* m, int slot, const char* path) {
  if (path) card_choose_file(m, slot, path);
}

void picker_done_card_manager(int which, const char* path) {
  if (path && *path) card_set_backup_folder(which, path);
}

bool picker_done_card_create(LauncherModel* m, int slot, const char* path) {
  // The length is tested before the file is made, so a path the slot could not hold leaves no new
  // card behind on disk. Creating comes last because it is the one step with an effect outside the
  // program.
  if (!m || !slot_ok(slot) || empty(path) || std::strlen(path) >= sizeof m->settings.card_path[slot] ||
      !memory_card_create(path))
    return false;
  // This order matters: card_choose_file clears the created mark, so setting it first would lose
  // it.
  card_choose_file(m, slot, path);
  m->card_created[slot] = true;
  return true;
}

// Decides whether the console has a save panel to draw. Kinds other than 1, 2 and 3 are refused
// here, which lets draw_save_panel treat whatever is neither 3 nor 2 as battery saves.
bool save_panel_available(const LauncherModel* m) {
  if (!m || !m->profile) return false;
  switch (m->profile->card_kind) {
    case 3: return host_cards_usable(m);
    case 2: return true;
    case 1: return m->host.battery_save_offered != 0;
    default: return false;
  }
}

// A profile count other than 1 or 2 falls back to 2, and the host can only lower the result. A
// count of 5 gives 2, and 1 if the host reports one slot; a host value of 0 changes nothing. The
// result never exceeds 2, the size of the label arrays in draw_save_panel.
int card_tab_count(const LauncherModel* m) {
  if (!m || !m->profile) return 0;
  const int slots = m->profile->card_count == 1 || m->profile->card_count == 2 ? m->profile->card_count : 2;
  const int host = m->host.host_card_slots;
  return host >= 1 && host < slots ? host : slots;
}

// The stored tab is limited when read and not corrected. With tab 1 stored, a console with one
// card shows tab 0, and one with two cards shows tab 1 again.
int card_tab_index(const LauncherModel* m) {
  if (!m || !m->profile || !m->profile->card_panel) return 0;
  const int n = card_tab_count(m);
  if (n <= 0 || m->selected_card_tab < 0) return 0;
  return std::min(m->selected_card_tab, n - 1);
}

void draw_card_usage_bar(const Theme* theme, uint16_t mask) {
  // The 56 is the 14 gaps of 4 between 15 squares. A width of 296 gives squares of 16; from a
  // width of 326 on they stay at 18.
  const float side = std::fmin(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float alpha = ImGui::GetStyle().Alpha;
  for (int b = 0; b < 15; ++b) {
    const ImVec2 a(o.x + b * (side + 4), o.y), z(a.x + side, a.y + side);
    dl->AddRectFilled(a, z, ui_color((mask >> b) & 1 ? theme->accent : theme->control, alpha), 3.0f);
    if (theme->border.a > 0) dl->AddRect(a, z, ui_color(theme->border, alpha), 3.0f, 0, 1.0f);
  }
  // Shapes put on the draw list do not move ImGui's cursor, so this reserves their area. Without
  // it the next item would land on top of the bar.
  ImGui::Dummy(ImVec2(15 * side + 56, std::fmax(side, 1.0f)));
}

// Prepares the file dialogs before opening the manager with the paths of both slots. A second call
// while it is open does nothing, so drafts being edited are not reopened from disk.
void card_manager_start(LauncherModel* m) {
  CardManager& cm = card_manager();
  if (cm.manager_open) return;
  // Both hooks are filled only when empty, so a dialog set earlier stays in use across later
  // starts.
  if (!cm.dialog) cm.dialog = card_file_dialog;
  // Without the system's dialog the built-in browser opens over the manager, as the other pickers do.
  if (!cm.dialog_fallback)
    cm.dialog_fallback = [m](int kind, const std::string& start, std::function<void(const std::string&)> done) {
      card_builtin_dialog(m, kind, start, std::move(done));
    };
  // The general message is used only if there is no service and nothing has been reported yet, so
  // a more precise reason is not overwritten. draw_save_panel compares the status with this same
  // text to decide whether to show the failure.
  if (!card_manager_open(m->host.cards, m->settings.card_path[0], m->settings.card_path[1]) && !cm.service &&
      cm.card_status.empty())
    cm.card_status = kNoCardService;
}

void draw_save_panel(LauncherModel* m, const Theme* theme) {
  if (!save_panel_available(m)) return;
  if (m->profile->card_kind == 3) {
    draw_host_card_tabs(m, theme);
    return;
  }
  // At the foot of a tall dashboard column the panel fills what is left, unless too little is.
  if (dashboard_save_fills_column && ImGui::GetContentRegionAvail().y <= 180) dashboard_save_fills_column = false;
  // Read once, after the line above may have cleared the flag. The same value later picks both the
  // way "mc_tab" is begun and the matching way it is ended, which must agree.
  const bool tall = dashboard_save_fills_column;
  ui_begin_auto_child("save", 260, tall);
  const CardServiceOps* ops = m->host.cards;
  // The service table is used only at version 1; with another version, or with none, the button is
  // left out and the rest of the panel is drawn as usual.
  if (ops && ops->version == 1) {
    ImGui::BeginDisabled(m->host.in_game != 0);
    if (ImGui::Button("Open Memory Card Manager", ImVec2(-1, 32))) card_manager_start(m);
    ImGui::EndDisabled();
    // ImGui reports no hover for disabled items unless asked to, and this tooltip is wanted
    // exactly while the button is disabled.
    if (m->host.in_game && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("Close the game before editing memory cards.");
    // The manager's own status line is out of sight while it stays closed: a failed start is told here.
    const CardManager& cm = card_manager();
    if (!cm.manager_open && cm.card_status == kNoCardService) {
      ImGui::PushTextWrapPos(0);
      ImGui::TextColored(v4(theme->warn), "%s", kNoCardService);
      ImGui::PopTextWrapPos();
    }
    ImGui::Spacing();
  }
  if (m->profile->card_kind != 2) {
    ui_section_header("SAVES");
    draw_battery_save_panel(m, theme);
    ui_end_auto_child("save");
    return;
  }
  // Two entries are enough because card_tab_count never returns more than 2. The pointers refer to
  // these local buffers, which stay alive until the strip has been drawn.
  char labels[2][48];
  const char* label_ptrs[2] = {labels[0], labels[1]};
  bool on[2];
  const int tabs = card_tab_count(m);
  for (int s = 0; s < tabs; ++s) {
    std::snprintf(labels[s], sizeof labels[s], "Card %d \xC2\xB7 %d/15", s + 1, used_count(card_slot_flags(m, s)));
    on[s] = m->settings.card_enabled[s] > 0;
  }
  TabStripColors colours;
  ui_card_colors(&colours, theme);
  const int tab = card_tab_index(m);
  const int chosen = ui_tab_strip("card_tabs", tabs, tab, label_ptrs, on, ImGui::GetContentRegionAvail().x, &colours, 8);
  // The choice is stored before the card row is drawn, and the row asks card_tab_index again, so a
  // click shows the other card within the same frame.
  if (chosen != tab) m->selected_card_tab = std::clamp(chosen, 0, 1);
  ImGui::Spacing();
  // Height kept free under the tab for the quick mods box: the gap, its 250 and one item spacing
  // each for the dummy and the box. With a gap of 8 and a spacing of 4 that is 266. The 250 must
  // match the height of "mc_quick" below.
  const float quick = m->quick_mods_offered ? theme->gap_small + 250 + ImGui::GetStyle().ItemSpacing.y * 2 : 0;
  if (tall)
    ImGui::BeginChild("mc_tab", ImVec2(0, std::fmax(1.0f, ImGui::GetContentRegionAvail().y - quick)), false,
                      ImGuiWindowFlags_NoScrollbar);
  else
    ui_begin_auto_child("mc_tab", 180, false, false);
  ImGui::PushID("mcp");
  // The wide row needs about 97 for the picture, 18 of space and two buttons of 150 plus their
  // gap, some 415 in all, so below 480 the stacked layout takes over.
  if (ImGui::GetContentRegionAvail().x >= 480)
    draw_card_row_wide(m, theme, card_tab_index(m));
  else
    draw_card_row_compact(m, theme, card_tab_index(m));
  ImGui::PopID();
  if (tall)
    ImGui::EndChild();
  else
    ui_end_auto_child("mc_tab");
  if (m->quick_mods_offered) {
    ImGui::Dummy(ImVec2(0, theme->gap_small));
    ImGui::BeginChild("mc_quick", ImVec2(0, 250), true);
    ImGui::PushID("mcq");
    draw_quick_mods(m);
    ImGui::PopID();
    ImGui::EndChild();
  }
  ui_end_auto_child("save");
}

// ---------------------------------------------------------------------------------------------------------------
// Manager window

std::string ui_ellipsize_right(const char* text, float width) {
  const std::string t = text ? text : "";
  if (ImGui::CalcTextSize(t.c_str()).x <= width) return t;
  std::string cut = t;
  // Drops one character at a time from the end until the text and its dots fit. For "abé", four
  // bytes long, the index steps back from the second byte of "é" to its first, so the cut leaves
  // "ab" and never half a UTF-8 character.
  while (!cut.empty()) {
    size_t n = cut.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
    cut.resize(n);
    if (ImGui::CalcTextSize((cut + "...").c_str()).x <= width) return cut + "...";
  }
  // Reached when not even the dots fit, so the result can be wider than asked for, but it is never
  // empty for a text that had to be cut.
  return "...";
}

// Lays buttons out like words in a paragraph: each goes beside the one before or, if it does not
// fit, on a new line. The first of a row must say so, otherwise it would join whatever was drawn
// before the toolbar.
bool ui_toolbar_button(const char* label, bool enabled, bool first, float width) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float w = std::fmin(width, ImGui::CalcTextSize(label, nullptr, true).x + 2 * st.FramePadding.x);
  if (!first) {
    // The cursor has to be moved beside the last button first, because only then does the
    // available width mean what is left on that line.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < w) ImGui::NewLine();
  }
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, ImVec2(w, 0));
  ImGui::EndDisabled();
  return pressed;
}

namespace {

// Opening and refreshing go through requests, and saving only fills in the question that
// draw_save_card_confirm shows later in the frame, so no card is written from here.
void draw_card_toolbar(int slot) {
  CardManager& cm = card_manager();
  const CardSlotView& v = cm.card_slots[slot];
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::PushID("toolbar");
  if (ui_toolbar_button("Open Card", true, true, width)) card_request_open_dialog(slot, nullptr);
  // The leading blanks make room for the arrow drawn next. The arrow's place comes from the last
  // item's rectangle, so no other item may come between this button and that block.
  if (ui_toolbar_button("   Refresh", true, false, width)) card_request_open(slot, 2, v.path, nullptr);
  {
    // The circular arrow over the leading blanks.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float f = ImGui::GetFontSize(), r = 0.27f * f;
    const ImVec2 c(a.x + ImGui::GetStyle().FramePadding.x + 0.4f * f, (a.y + b.y) / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    dl->PathArcTo(c, r, -2.1f, 2.5f, 16);
    dl->PathStroke(col, 0, 1.5f);
    // The arrow head sits where the arc ends, so the angle 2.5 here has to follow the end angle
    // given to PathArcTo.
    const ImVec2 tip(c.x + r * std::cos(2.5f), c.y + r * std::sin(2.5f));
    dl->AddTriangleFilled(ImVec2(tip.x - 3, tip.y - 1), ImVec2(tip.x + 3, tip.y - 1), ImVec2(tip.x, tip.y + 3), col);
  }
  // Still refers to the Refresh button, because shapes on the draw list are not items.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read the card again. No backup is created.");
  if (ui_toolbar_button("Save Card", v.open && v.dirty && v.structure_ok && v.writable, false, width)) {
    // A fresh request clears the target and the window flag of the one before, so the dialog opens
    // anew and an empty target makes it show the card's own path. The generation notes which state
    // of the card the question is about.
    cm.save_confirm = SaveCardConfirm();
    cm.save_confirm.requested = true;
    cm.save_confirm.slot = slot;
    cm.save_confirm.generation = v.generation;
  }
  // Needs no writable card, since the draft goes to another file; this is the way out for a card
  // that can be read but not written.
  if (ui_toolbar_button("Save Card As", v.open && v.structure_ok, false, width)) card_save_as(slot);
  ImGui::PopID();
}

// Paints one frame of 16 by 16 pixels as squares of 2 units, 32 by 32 in all, the size of the
// backing drawn in the table cell. Each frame must hold at least 1024 bytes, four per pixel. A
// save without frames returns early, which also keeps the modulo below from dividing by zero.
void draw_icon(const CardSaveEntry& e, ImVec2 at) {
  if (e.icon_frames.empty()) return;
  const double period = e.icon_frames.size() == 2 ? 0.32 : 0.22;
  // The frame follows from the clock alone, so no state is kept per save. With three frames of
  // 0.22 seconds, a time of 1.0 gives step 4 and so frame 1.
  const size_t frame = size_t(std::floor(ImGui::GetTime() / period)) % e.icon_frames.size();
  const std::vector<uint8_t>& px = e.icon_frames[frame];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int n = 0; n < 256; ++n) {
    const uint8_t* c = &px[size_t(n) * 4];
    if (!c[3]) continue;
    const ImVec2 a(at.x + 2 * (n % 16), at.y + 2 * (n / 16));
    dl->AddRectFilled(a, ImVec2(a.x + 2, a.y + 2), IM_COL32(c[0], c[1], c[2], c[3]));
  }
}

// The entries act on the slot's selected save, not on the index passed in. That works because the
// right click in draw_card_pane selects the row before it opens this popup. It must be called
// under the same row ID as that OpenPopup, or the popup would not be found.
void row_menu(int slot, size_t index) {
  CardManager& cm = card_manager();
  const CardSlotView& v = cm.card_slots[slot];
  if (!ImGui::BeginPopup("save_actions")) return;
  const bool edit = v.open && v.structure_ok;
  char copy[32];
  // Slots count from 0, so 2 - slot is the label of the other card: slot 0 offers Card 2 and slot
  // 1 offers Card 1.
  std::snprintf(copy, sizeof copy, "Copy to Card %d", 2 - slot);
  if (ImGui::MenuItem(copy, nullptr, false, edit)) card_copy_to_other(slot);
  if (ImGui::MenuItem("Export", nullptr, false, edit)) card_export_save(slot);
  if (ImGui::MenuItem("Delete from draft", nullptr, false, edit)) card_ask_delete(slot);
  if (ImGui::MenuItem("Details")) {
    cm.details_open = true;
    cm.details_slot = slot;
  }
  (void)index;
  ImGui::EndPopup();
}

void accept_drop(int slot) {
  CardManager& cm = card_manager();
  const CardSlotView& v = cm.card_slots[slot];
  // BeginDragDropTarget is tested last so that it only runs when its matching end will be reached.
  // It applies to the last item drawn, so the caller must call this straight after the area meant
  // to take the drop.
  if (!v.open || !v.structure_ok || !ImGui::BeginDragDropTarget()) return;
  if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("PS1_CARD_SAVE")) {
    CardPick pick;
    // ImGui carries the payload as raw bytes, so CardPick has to stay a plain struct without
    // pointers to owned data, and both ends must agree on its layout.
    std::memcpy(&pick, p->Data, sizeof pick);
    card_copy_save(pick, slot);
  }
  ImGui::EndDragDropTarget();
}

void draw_card_pane(int slot, ImVec2 size) {
  CardManager& cm = card_manager();
  const CardSlotView& v = cm.card_slots[slot];
  const ImGuiStyle& st = ImGui::GetStyle();
  ImGui::PushID(slot);
  ImGui::BeginChild("card_pane", size, true, ImGuiWindowFlags_NoScrollbar);
  char copy[32];
  std::snprintf(copy, sizeof copy, "Copy to Card %d", 2 - slot);
  const char* bottom[] = {"Export", "Import", copy, "Delete", "Details"};
  const float width = ImGui::GetContentRegionAvail().x;
  // A dry run of the wrapping that ui_toolbar_button will do, to know how many button rows to keep
  // free. With a width of 300, a spacing of 8 and widths of 80, 80, 110, 80 and 80, the fourth
  // would end at 374, so there are two rows. The labels must match the buttons drawn at the end.
  int rows = 1;
  float x = 0;
  for (const char* b : bottom) {
    const float w = ImGui::CalcTextSize(b).x + 2 * st.FramePadding.x;
    if (x > 0 && x + w > width) {
      ++rows;
      x = 0;
    }
    x += w + st.ItemSpacing.x;
  }
  const float button_h = ImGui::GetFrameHeight();
  // Whatever the button rows do not need goes to the body: 600 available, two rows of 20 and a
  // spacing of 4 leave 548. The minimum of 1 matters because ImGui gives zero and negative child
  // heights another meaning.
  const float body_h =
      std::fmax(1.0f, ImGui::GetContentRegionAvail().y - rows * (button_h + st.ItemSpacing.y) - st.ItemSpacing.y);
  ImGui::BeginChild("card_body", ImVec2(0, body_h), false);
  ImGui::Text("Memory Card %d%s", slot + 1, v.dirty ? "  * Unsaved changes" : "");
  const float w = ImGui::GetContentRegionAvail().x;
  if (v.path.empty()) {
    ImGui::TextDisabled("No card selected");
  } else {
    ImGui::TextUnformatted(ui_ellipsize_right(file_name_part(v.path.c_str()), w).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", v.path.c_str());
  }
  draw_card_toolbar(slot);
  if (!v.unavailable.empty()) {
    ImGui::PushTextWrapPos(0);
    ImGui::Text("Unavailable: %s", v.unavailable.c_str());
    ImGui::PopTextWrapPos();
  } else if (v.open) {
    ImGui::TextColored(v.valid_card ? ImVec4(0.35f, 0.85f, 0.55f, 1) : ImVec4(1, 0.4f, 0.35f, 1), "%s",
                       v.valid_card ? "Valid card" : "Damaged card");
    ImGui::SameLine(0, 0);
    ImGui::Text(" | %d / 15 blocks free", v.free_blocks);
    if (v.read_only) ImGui::TextUnformatted("Disk file is read-only: use Save Card As.");
    ImGui::PushTextWrapPos(0);
    for (const std::string& note : v.notes) ImGui::TextWrapped("%s", note.c_str());
    ImGui::PopTextWrapPos();
    // Block map.
    const float side = std::fmax(2.0f, std::fmin(22.0f, (w - 42) / 15));
    // The 42 in the square's size is the 14 gaps of 3, so a width of 312 gives squares of 18. The
    // squares are plain shapes, which is why hovering is tested by rectangle below and a dummy
    // reserves their space.
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int b = 0; b < 15; ++b) {
      const ImVec2 a(o.x + b * (side + 3), o.y), z(a.x + side, a.y + side);
      dl->AddRectFilled(a, z, v.used_blocks[b] ? IM_COL32(60, 160, 130, 255) : ImGui::GetColorU32(ImGuiCol_FrameBg),
                        3.0f);
      if (ImGui::IsMouseHoveringRect(a, z))
        ImGui::SetTooltip("Block %d: %s", b + 1, v.used_blocks[b] ? "Used" : "Free / deleted");
    }
    ImGui::Dummy(ImVec2(15 * (side + 3), side));
    // Leaves one text line under the table for the "No saves" hint, while the table itself keeps
    // at least 90 and scrolls inside.
    const float table_h = std::fmax(90.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
    if (ImGui::BeginTable("saves", 3,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                          ImVec2(0, table_h))) {
      ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38);
      ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
      ImGui::TableHeadersRow();
      for (size_t i = 0; i < v.saves.size(); ++i) {
        const CardSaveEntry& e = v.saves[i];
        // Every row uses the same "##row" and "save_actions" names, so the row number in the ID is
        // what keeps their clicks and popups apart.
        ImGui::PushID(int(i));
        const float row_h = std::fmax(36.0f, 2 * ImGui::GetTextLineHeightWithSpacing());
        ImGui::TableNextRow(0, row_h);
        ImGui::TableSetColumnIndex(0);
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(cell, ImVec2(cell.x + 32, cell.y + 32),
                                                  ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);
        draw_icon(e, cell);
        // An unlabelled selectable across all columns makes the whole row clickable, and the texts
        // are drawn over it afterwards. The right click and the drag source below refer to the
        // last item, so they must follow it before anything else is drawn.
        if (ImGui::Selectable("##row", int(i) == v.selected,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(0, row_h)))
          cm.card_slots[slot].selected = int(i);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
          cm.card_slots[slot].selected = int(i);
          ImGui::OpenPopup("save_actions");
        }
        if (v.open && v.structure_ok && ImGui::BeginDragDropSource()) {
          // A row number only means something for the list it was taken from, so the drag carries
          // the card's generation along with it.
          const CardPick pick{slot, uint64_t(i), v.generation};
          ImGui::SetDragDropPayload("PS1_CARD_SAVE", &pick, sizeof pick);
          ImGui::Text("%s\nCopy %zu block(s)", e.save_title.c_str(), size_t(e.blocks));
          ImGui::EndDragDropSource();
        }
        row_menu(slot, i);
        ImGui::TableSetColumnIndex(1);
        const float cw = ImGui::GetContentRegionAvail().x;
        ImGui::TextUnformatted(ui_ellipsize_right(e.save_title.c_str(), cw).c_str());
        ImGui::TextDisabled("%s", ui_ellipsize_right(e.ps1_file_name.c_str(), cw).c_str());
        ImGui::TableSetColumnIndex(2);
        ImGui::Text("%u", e.blocks);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    // Shown for a valid card only, so a damaged one with no listed saves is not presented as
    // empty.
    if (v.saves.empty() && v.valid_card) ImGui::TextUnformatted("No saves. Drop a save from the other card here.");
  }
  ImGui::EndChild();
  // The body child has just ended and is now the last item, which makes the whole body the drop
  // area and not a single row.
  accept_drop(slot);
  // Asked after the table was drawn, so a row clicked in this frame enables the buttons at once.
  const bool selection = card_selection_valid(slot);
  const bool edit = v.open && v.structure_ok;
  bool first = true;
  auto button = [&](const char* label, bool enabled) {
    const bool pressed = ui_toolbar_button(label, enabled, first, width);
    first = false;
    return pressed;
  };
  if (button("Export", selection && edit)) card_export_save(slot);
  if (button("Import", edit)) card_import_save(slot);
  if (button(copy, selection && edit)) card_copy_to_other(slot);
  if (button("Delete", selection && edit)) card_ask_delete(slot);
  // Needs a selection but no intact structure, because looking at a save changes nothing; the four
  // buttons before it need the open card to pass the structure check.
  if (button("Details", selection)) {
    cm.details_open = true;
    cm.details_slot = slot;
  }
  ImGui::EndChild();
  ImGui::PopID();
}

// Shows whichever save is selected in the chosen slot right now, not the one it was opened for, so
// picking another row changes its contents. If the selection goes away, only the Close button is
// left.
void draw_save_details() {
  CardManager& cm = card_manager();
  if (!cm.details_open) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ModalForm form{.name = "Save details",
                       .flags = 0,
                       .centre_cond = ImGuiCond_FirstUseEver,
                       .sized = kModalOnOpen,
                       .size = ImVec2(std::fmin(700.0f, display.x - 40), std::fmin(570.0f, display.y - 40)),
                       .close_box = true};
  if (modal_begin(form, &cm.details_open)) {
    const int slot = cm.details_slot;
    // The check has to come before the lookup: selected is turned into an unsigned index, and a
    // negative value would become a huge one.
    if (card_selection_valid(slot)) {
      const CardSlotView& v = cm.card_slots[slot];
      const CardSaveEntry& e = v.saves[size_t(v.selected)];
      ImGui::TextUnformatted(e.save_title.c_str());
      ImGui::Separator();
      ImGui::Text("Memory Card: %d", slot + 1);
      ImGui::TextWrapped("Path: %s", v.path.c_str());
      ImGui::Text("PS1 file: %s", e.ps1_file_name.c_str());
      ImGui::Text("Game ID: %s", e.game_id.c_str());
      ImGui::Text("Region: %s", e.region.c_str());
      ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", size_t(e.size_bytes), size_t(e.blocks),
                  e.icon_frames.size());
      ImGui::Text("Structure: %s", v.structure_ok ? "Valid chain and directory" : "Card has errors / unsupported features");
      ImGui::TextUnformatted("PS1 cards do not store per-save modification dates.");
      if (ImGui::TreeNode("Raw Shift-JIS title (unchanged)")) {
        ImGui::TextUnformatted(e.raw_title.c_str());
        ImGui::TreePop();
      }
    }
    if (ImGui::Button("Close")) cm.details_open = false;
    modal_end(cm.details_open);
  }
}

// A card dialog opens once per request; `opened` records that it did.
bool begin_card_dialog(const ModalForm& form, bool* opened) {
  // The flag lives in the request and not here, so replacing the request by a fresh one or
  // clearing the flag is what allows the dialog to open again.
  if (!*opened) {
    modal_open(form);
    *opened = true;
  }
  return modal_begin(form, nullptr);
}

// Three separate questions, each driven by its own record in the manager: saving, deleting from
// the draft, and what to do with unsaved changes. It runs every frame and draws only those that
// are waiting for an answer.
void draw_save_card_confirm() {
  CardManager& cm = card_manager();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  SaveCardConfirm& s = cm.save_confirm;
  if (s.requested) {
    const ModalForm form{.name = "Save Card confirmation",
                         .centre = kModalNever,
                         .sized = kModalOnOpen,
                         .size = ImVec2(std::fmin(display.x - 32, 600.0f), 0)};
    if (begin_card_dialog(form, &s.window_open)) {
      ImGui::Text("Save Memory Card %d?", s.slot + 1);
      ImGui::TextWrapped("%s", s.target.empty() ? cm.card_slots[s.slot].path.c_str() : s.target.c_str());
      ImGui::TextWrapped("Write this complete card draft after validation and verified backups? Existing Save As "
                         "targets are never overwritten.");
      const ModalAnswer answer = modal_confirm_buttons({.confirm = "Save"});
      // Cancelling resets the whole record, request and window flag together, so nothing of it
      // reaches the next question. On confirm the record is left to card_confirm_save, which still
      // needs the slot and target.
      if (answer == kModalCancel) s = SaveCardConfirm();
      if (answer == kModalConfirm) card_confirm_save();
      modal_end(answer == kModalNone);
    }
  }
  DeleteSaveConfirm& d = cm.delete_confirm;
  if (d.requested) {
    const ModalForm form{.name = "Delete save from draft", .centre = kModalNever};
    if (begin_card_dialog(form, &d.window_open)) {
      ImGui::Text("Delete from Memory Card %d draft?", d.slot + 1);
      ImGui::Text("%s\n%s", d.title.c_str(), d.file_name.c_str());
      ImGui::TextUnformatted("The disk file stays unchanged until Save Card.");
      const ModalAnswer answer = modal_confirm_buttons({.confirm = "Delete"});
      if (answer == kModalCancel) d = DeleteSaveConfirm();
      if (answer == kModalConfirm) {
        card_delete_confirmed();
        d.window_open = false;
      }
      modal_end(answer == kModalNone);
    }
  }
  PendingCardAction& p = cm.pending;
  // Kind 0 means nothing is waiting. The slot is checked before it indexes the cards, and the
  // question goes away by itself once that card no longer has unsaved changes.
  const bool asking = p.kind != 0 && slot_ok(p.slot) && cm.card_slots[p.slot].dirty;
  if (asking) {
    const ModalForm form{.name = "Unsaved card changes",
                         .centre = kModalNever,
                         .sized = kModalOnOpen,
                         .size = ImVec2(std::fmin(display.x - 32, 650.0f), 0)};
    if (begin_card_dialog(form, &p.window_open)) {
      const CardSlotView& v = cm.card_slots[p.slot];
      ImGui::Text("Memory Card %d has unsaved changes.", p.slot + 1);
      ImGui::TextWrapped("%s", v.path.c_str());
      ImGui::TextUnformatted("Save the draft before closing or opening another card?");
      bool close = false;
      if (ImGui::Button("Keep Editing")) {
        // Drops the waiting close or open and leaves the draft as it is, still unsaved.
        cm.pending = PendingCardAction();
        close = true;
      }
      ImGui::SameLine();
      if (ImGui::Button("Discard Changes")) {
        card_discard_and_continue();
        close = true;
      }
      ImGui::SameLine();
      ImGui::BeginDisabled(!(v.open && v.structure_ok && v.writable));
      if (ImGui::Button("Save and Continue")) {
        card_save_and_continue();
        close = true;
      }
      ImGui::EndDisabled();
      ImGui::SameLine();
      if (ImGui::Button("Save As and Continue")) {
        card_save_as_and_continue();
        close = true;
      }
      // Cleared after every answer, so if an action is still waiting on a card with unsaved
      // changes, the next frame opens the question again for it.
      if (close) cm.pending.window_open = false;
      modal_end(!close);
    }
  } else {
    p.window_open = false;
  }
}

}  // namespace

void draw_memory_card_manager(LauncherModel* m) {
  CardManager& cm = card_manager();
  const char* name = "Memory Card Manager";
  if (!cm.manager_open) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Sizes are scaled by the font, with 16 as the base: a font of 24 gives 1.5 and asks for a width
  // of 1920. The display less 24 limits the minimum size as well, so it cannot exceed the maximum
  // on a small screen.
  const float s = ImGui::GetFontSize() / 16.0f;
  const ModalForm form{
      .name = name,
      .flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings,
      .centre_cond = ImGuiCond_FirstUseEver,
      .sized = kModalOnOpen,
      .size = ImVec2(std::fmin(display.x - 24, 1280 * s), std::fmin(display.y - 24, 840 * s)),
      .min_size = ImVec2(std::fmin(display.x - 24, 620 * s), std::fmin(display.y - 24, 330 * s)),
      .max_size = ImVec2(display.x - 24, display.y - 24),
      .close_box = true};
  // The close button asks first when a card has unsaved changes.
  bool box_closed = false;
  // A false return covers both a window not shown and a press on the close box, and box_closed
  // tells them apart. The press becomes a request, with false because only the manager is to
  // close, not the launcher as in card_manager_holds_quit.
  if (!modal_begin(form, &cm.manager_open, &box_closed)) {
    if (box_closed) card_request_close(false);
    return;
  }
  ImGui::PushTextWrapPos(0);
  ImGui::TextWrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
  ImGui::PopTextWrapPos();
  if (ImGui::CollapsingHeader("Backup locations (required before Save)")) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextWrapped("Choose two folders on distinct local NTFS volumes. Opening cards creates no backups. Existing "
                       "backup versions are verified and reused.");
    ImGui::PopTextWrapPos();
    for (int which = 0; which < 2; ++which) {
      ImGui::PushID(which);
      // Every link of the chain is tested because the window can be open without a working
      // service; the folder then reads "Not configured".
      const char* folder = cm.ops && cm.service && cm.ops->backup_folder ? cm.ops->backup_folder(cm.service, which)
                                                                        : nullptr;
      ImGui::Text("%s: %s", which == 0 ? "Primary" : "Secondary", !empty(folder) ? folder : "Not configured");
      ImGui::SameLine();
      if (ImGui::Button("Choose backup folder")) {
        picker_select_folder(m, "Memory card backup folder",
                             [which](const char* path) { picker_done_card_manager(which, path); });
      }
      ImGui::PopID();
    }
  }
  const ImGuiStyle& st = ImGui::GetStyle();
  const float canvas_h = std::fmax(70.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
  ImGui::BeginChild("cards_canvas", ImVec2(0, canvas_h), false, ImGuiWindowFlags_HorizontalScrollbar);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Below this width the panes stop shrinking and the canvas scrolls sideways. At scale 1 with a
  // spacing of 8 and 500 available, the width is 568 and each pane gets 280, and the panes lose
  // the scrollbar's height so that it does not cover them.
  const float W = std::fmax(560 * s + st.ItemSpacing.x, avail);
  const float pane_w = (W - st.ItemSpacing.x) / 2;
  const float pane_h = std::fmax(60.0f, ImGui::GetContentRegionAvail().y - (W > avail ? st.ScrollbarSize : 0));
  draw_card_pane(0, ImVec2(pane_w, pane_h));
  ImGui::SameLine(0, st.ItemSpacing.x);
  draw_card_pane(1, ImVec2(pane_w, pane_h));
  ImGui::EndChild();
  if (!cm.card_status.empty()) {
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::TextUnformatted(ui_ellipsize_right(cm.card_status.c_str(), w).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", cm.card_status.c_str());
  }
  // The details, the questions and the built-in picker are drawn before the manager's own
  // modal_end, because ImGui stacks a popup over a modal only when it is begun inside it.
  draw_save_details();
  draw_save_card_confirm();
  draw_builtin_picker_modal(m, launcher_current_theme());
  modal_end(cm.manager_open);
}

// ---------------------------------------------------------------------------------------------------------------
// Dialogs and the frame loop

namespace {

// Indexed by the dialog kind, so the order must follow the kind values 0 to 3; both dialog
// functions reject other kinds before they look here.
const char* const kDialogTitles[] = {"Open Card", "Save Card As", "Export PS1 save", "Import PS1 save"};
bool card_dialog_saves(int kind) { return kind == kDialogSaveCardAs || kind == kDialogExportSave; }
bool card_dialog_cards(int kind) { return kind == kDialogOpenCard || kind == kDialogSaveCardAs; }

// A saved file named without an extension gets the kind's own.
std::string card_dialog_named(int kind, std::string path) {
  // Only the file name is searched for a dot, so exporting to "/saves.d/slot" gives
  // "/saves.d/slot.mcs". A name with some other extension is kept, and so is a path that ends in a
  // slash.
  if (card_dialog_saves(kind) && file_name_part(path.c_str())[0] && !std::strchr(file_name_part(path.c_str()), '.'))
    path += card_dialog_cards(kind) ? ".mcd" : ".mcs";
  return path;
}

}  // namespace

// Translates a dialog kind into a request for the built-in picker and returns at once. The answer
// comes later through the completion, which is not called for a cancelled or empty choice.
void card_builtin_dialog(LauncherModel* m, int kind, const std::string& start,
                         std::function<void(const std::string&)> completion) {
  if (kind < 0 || kind > 3) return;
  PickerRequest r;
  r.mode = card_dialog_saves(kind) ? 1 : 0;
  r.title = kDialogTitles[kind];
  if (card_dialog_cards(kind)) {
    r.patterns = {"*.mcd", "*.mcr", "*.mc", "*.srm"};
    r.description = "PS1 memory cards (.mcd .mcr .mc .srm)";
  } else {
    r.patterns = {"*.mcs"};
    r.description = "PS1 single saves (.mcs)";
  }
  struct stat st {};
  // A start that is an existing folder is used as it is; otherwise the part before the last slash
  // is taken, so "/cards/a.mcd" starts in "/cards". A bare file name leaves the folder empty.
  const bool folder = !start.empty() && stat(start.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const size_t cut = start.find_last_of('/');
  r.start_folder = folder ? start : cut == std::string::npos ? std::string() : start.substr(0, cut);
  // The kind and the completion are captured by value because the picker answers after this
  // function and its arguments are gone.
  r.completion = [kind, completion](const char* path) {
    if (path && *path && completion) completion(card_dialog_named(kind, path));
  };
  picker_builtin_open(m, std::move(r));
}

// Runs the outside dialog and waits for it, so it belongs between frames. True means that a path
// was stored in chosen. False with no error text means that the user cancelled, while a failure
// fills in the error, so callers must look at both.
bool card_file_dialog(int kind, const std::string& start, std::string* chosen, std::string* error) {
  const char* const* kTitles = kDialogTitles;
  if (kind < 0 || kind > 3) return false;
  const std::string tool = picker_dialog_tool();
  if (tool.empty()) {
    *error = kCardNoDialog;
    return false;
  }
  const bool save = card_dialog_saves(kind);
  const bool cards = card_dialog_cards(kind);
  std::vector<std::string> args = {tool, "--file-selection", std::string("--title=") + kTitles[kind]};
  if (save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  args.push_back(cards ? "--file-filter=PS1 memory cards | *.mcd *.mcr *.mc *.srm" : "--file-filter=PS1 single saves | *.mcs");
  args.push_back("--file-filter=All files | *");
  struct stat st{};
  // The slash added to a folder makes the dialog open inside it; without it the folder would be
  // taken as the name to select in its parent. A start too long for the limit is left out and the
  // dialog opens at its default place.
  if (!start.empty() && start.size() < 32768)
    args.push_back("--filename=" + start + (stat(start.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "/" : ""));
  std::string out;
  const int rc = launcher_spawn_capture(args, &out, 32768);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (rc == 0 && !out.empty()) {
    *chosen = card_dialog_named(kind, out);
    return true;
  }
  if (rc == 1) return false;  // cancelled
  if (rc < 0) {
    *error = kCardNoDialog;
    return false;
  }
  *error = "The file dialog failed (code " + std::to_string(rc) + "). No card was changed.";
  return false;
}

// Returns false when neither draft has unsaved changes, so quitting can go on. Otherwise it asks
// the manager to close with quitting as the goal and returns true; card_manager_after_frame later
// reports when the quit may happen.
bool card_manager_holds_quit() {
  CardManager& cm = card_manager();
  if (!cm.card_slots[0].dirty && !cm.card_slots[1].dirty) return false;
  card_request_close(true);
  return true;
}

bool card_manager_after_frame() {
  // The queued dialog blocks until it is answered, so it runs here, outside the drawing. It comes
  // before the quit test so that a save finished through it can release the quit in this same
  // call.
  card_run_queued_dialog();
  CardManager& cm = card_manager();
  if (!cm.quit_after_close) return false;
  // Cleared before returning, so each finished close reports the quit once and not on every later
  // frame.
  cm.quit_after_close = false;
  return true;
}
