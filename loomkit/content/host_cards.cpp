// Host-managed memory cards: the slot's card set through the host (use, create, convert), the host's default card
// and card state, the PLAY gate on an unusable card, and the slot rows of the save panel.
#include "loomkit/content/host_cards.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "loomkit/content/content_util.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {

// Room for a path and its terminator in the local buffers, and the size told to the host's
// callbacks, so the longest path that fits has 511 bytes.
constexpr int kPathLimit = 512;

const HostCardOps* ops_of(const LauncherModel* m) { return m->host.host_cards; }

// Reads the host table without a null check, so callers test for it or call host_cards_usable
// first. Without the host's switch each slot counts as on, whatever card_enabled holds.
bool slot_switched_on(const LauncherModel* m, int slot) {
  const HostCardOps* ops = ops_of(m);
  return !ops->enable_switch || m->settings.card_enabled[slot] > 0;
}

// The host wrote into a 256-byte buffer: make sure it ends.
void terminate_error(LauncherModel* m, int slot) { m->host_card_error[slot][255] = '\0'; }

// Numbers are shown from 1: slot 0 without a label becomes "Card 1".
std::string slot_title(const LauncherModel* m, int slot) {
  const HostCardSlotInfo& info = ops_of(m)->slots[slot];
  if (info.label && *info.label) return info.label;
  return "Card " + std::to_string(slot + 1);
}

// Brings the host's answer into the ranges the save panel relies on. With a capacity of 15, a used
// count of 20 becomes 15 and -3 becomes 0; a capacity of 0 or less clears both, and the row then
// draws neither count nor bar.
void clamp_state(HostCardState* s) {
  s->present = s->present ? 1 : 0;
  if (s->capacity <= 0) {
    s->capacity = 0;
    s->used = 0;
  } else {
    s->used = std::clamp(s->used, 0, s->capacity);
  }
  s->text[sizeof s->text - 1] = '\0';
}

std::vector<std::string> slot_patterns(const HostCardSlotInfo& info) {
  std::vector<std::string> list;
  // A null pattern table gives an empty list, and null entries inside it are skipped.
  for (int i = 0; info.patterns && i < info.pattern_count; ++i)
    if (info.patterns[i]) list.push_back(info.patterns[i]);
  return list;
}

}  // namespace

// A null path changes nothing, while an empty one goes on to card_set_path, which refuses to
// create a card without a path.
void picker_done_card1(LauncherModel* m, int slot, const char* path) {
  if (path) card_set_path(m, slot, path, kHostCardCreate);
}

void picker_done_card2(LauncherModel* m, int slot, const char* path) {
  if (path) card_set_path(m, slot, path, kHostCardConvert);
}

// The other functions here rely on this test before they read slots or call use_card. The
// remaining callbacks are not covered by it, so each is tested where it is used.
bool host_cards_usable(const LauncherModel* m) {
  if (!m || !m->profile || m->profile->card_kind != 3) return false;
  const HostCardOps* ops = ops_of(m);
  return ops && ops->slots && ops->use_card && (ops->count == 1 || ops->count == 2);
}

// The host is asked first and the setting is written last, so a refusal at any step leaves the
// previous card_path in place and a reason in host_card_error.
int card_set_path(LauncherModel* m, int slot, const char* path, int mode) {
  if (!m || slot < 0 || slot > 1) return 0;
  char* error = m->host_card_error[slot];
  // Cleared before the checks, so that the text left behind belongs to this attempt and an empty
  // text later means the host gave no reason.
  error[0] = '\0';
  if (!host_cards_usable(m) || slot >= ops_of(m)->count) {
    copy_text(error, 256, "Host memory-card paths are unavailable.");
    return 0;
  }
  // Tested here as well as in the row's buttons, because a picker answers later, when a game may
  // already be running.
  if (m->host.in_game) {
    copy_text(error, 256, "Close the game before changing memory cards.");
    return 0;
  }
  char chosen[kPathLimit];
  if (!launcher_copy_path(chosen, sizeof chosen, path ? path : "")) {
    copy_text(error, 256, "The memory-card path is too long.");
    return 0;
  }
  const HostCardOps* ops = ops_of(m);
  bool ok = true;
  // Without a converter, or with an empty path, the chosen path goes to use_card unchanged.
  if (mode == kHostCardConvert && chosen[0] && ops->convert_card) {
    char converted[kPathLimit] = {};
    ok = ops->convert_card(ops->user_data, slot, chosen, converted, kPathLimit, error, 256) == 0;
    terminate_error(m, slot);
    converted[kPathLimit - 1] = '\0';
    // A converter that reports success but names no file counts as failed, otherwise the empty
    // path would be taken as "no card".
    if (ok && !converted[0]) ok = false;
    if (ok) copy_text(chosen, sizeof chosen, converted);
  } else if (mode == kHostCardCreate) {
    if (!ops->create_card || !chosen[0]) {
      copy_text(error, 256, "Creating memory cards is unavailable.");
      return 0;
    }
    ok = ops->create_card(ops->user_data, slot, chosen, error, 256) == 0;
    terminate_error(m, slot);
  }
  // A created or converted card must still be accepted by use_card. After a failed first step this
  // is skipped, which keeps that step's error text.
  if (ok) {
    ok = ops->use_card(ops->user_data, slot, chosen, error, 256) == 0;
    terminate_error(m, slot);
  }
  if (!ok) {
    if (!error[0]) copy_text(error, 256, "The host rejected this memory card.");
    return 0;
  }
  copy_text(m->settings.card_path[slot], sizeof m->settings.card_path[slot], chosen);
  // The host may have written into the buffer even while it answered success, and the row would
  // show that as a refusal.
  error[0] = '\0';
  // Reads the state of the new card. After an empty path it may instead put the host's default
  // card into the slot.
  card_prepare_default(m, slot);
  return 1;
}

// Works with card_set_path in both directions: a default card is set through it, and it calls back
// here once the path is stored. The second call finds a path that is not empty, takes the state
// branch below and so ends the recursion.
void card_prepare_default(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  // Reset before the early returns, so the state of an earlier card never outlives a change of
  // path.
  m->host_card_state[slot] = HostCardState{};
  m->host_card_state_valid[slot] = false;
  const HostCardOps* ops = ops_of(m);
  if (!ops || slot >= ops->count) return;
  if (!m->host.in_game && host_cards_usable(m) && ops->default_card && !m->settings.card_path[slot][0] &&
      slot_switched_on(m, slot)) {
    m->host_card_error[slot][0] = '\0';
    char path[kPathLimit] = {};
    const bool offered = ops->default_card(ops->user_data, slot, path, kPathLimit, m->host_card_error[slot], 256) == 0;
    terminate_error(m, slot);
    path[kPathLimit - 1] = '\0';
    // On success the nested call has already filled in the state, so nothing is left to do. On
    // failure card_set_path has left its reason, which the fallback text below does not replace.
    if (offered && path[0] && card_set_path(m, slot, path, kHostCardUse) == 1) return;
    if (!m->host_card_error[slot][0])
      copy_text(m->host_card_error[slot], 256, "The default memory card could not be prepared.");
    // The failure is stored as a valid state without a present card. The row then shows the
    // reason, and first_missing_card_slot reports the slot.
    copy_text(m->host_card_state[slot].text, sizeof m->host_card_state[slot].text, m->host_card_error[slot]);
    m->host_card_state_valid[slot] = true;
    return;
  }
  // Also runs during a game, since it only asks for a state. If the host cannot answer, the state
  // stays invalid, and an invalid state does not hold back PLAY.
  if (ops->card_state && m->settings.card_path[slot][0]) {
    HostCardState state{};
    if (ops->card_state(ops->user_data, slot, m->settings.card_path[slot], &state) == 0) {
      clamp_state(&state);
      m->host_card_state[slot] = state;
      m->host_card_state_valid[slot] = true;
    }
  }
}

int first_missing_card_slot(const LauncherModel* m) {
  if (!m || m->host.in_game || !host_cards_usable(m)) return -1;
  const HostCardOps* ops = ops_of(m);
  for (int slot = 0; slot < std::min(ops->count, 2); ++slot) {
    if (!slot_switched_on(m, slot)) continue;
    // An empty slot is acceptable when the host offers no default card.
    if (!m->settings.card_path[slot][0] && !ops->default_card) continue;
    if (m->host_card_state_valid[slot] && !m->host_card_state[slot].present) return slot;
  }
  return -1;
}

void host_card_missing_text(const LauncherModel* m, int slot, char* out, int out_size) {
  if (!m || slot < 0 || slot > 1 || !host_cards_usable(m) || out_size <= 0) return;
  // A longer slot title is cut to 31 bytes here, which leaves the room in the footer to the
  // reason.
  char name[32];
  copy_text(name, sizeof name, slot_title(m, slot).c_str());
  const char* text = m->host_card_state[slot].text;
  std::snprintf(out, size_t(out_size), "%s: %s", name, text[0] ? text : "This memory card cannot be used.");
}

void draw_host_card_tabs(LauncherModel* m, const Theme* theme) {
  if (!host_cards_usable(m)) return;
  for (int slot = 0; slot < ops_of(m)->count; ++slot) {
    if (slot > 0) ImGui::Dummy(ImVec2(0, theme->gap_small));
    // The child names are the same for both slots; the pushed slot number keeps their ImGui IDs
    // apart.
    ImGui::PushID(slot);
    ui_begin_auto_child("host_mc_slot", 170, false, false);
    ui_begin_auto_child("host_mc", 160);
    draw_card_slot_row(m, theme, slot);
    ui_end_auto_child("host_mc");
    ui_end_auto_child("host_mc_slot");
    ImGui::PopID();
  }
}

void draw_card_slot_row(LauncherModel* m, const Theme* theme, int slot) {
  if (!host_cards_usable(m) || slot < 0 || slot >= ops_of(m)->count) return;
  const HostCardOps* ops = ops_of(m);
  const HostCardSlotInfo& info = ops->slots[slot];
  const std::string title = slot_title(m, slot);
  const bool running = m->host.in_game != 0;
  const HostCardState& state = m->host_card_state[slot];
  const bool valid = m->host_card_state_valid[slot];
  ImGui::PushID("card_slot_row");
  // 1-2: the title, the switch and the used count.
  if (ops->enable_switch) {
    ui_section_header(title.c_str());
    ImGui::SameLine(0, 16);
    ImGui::BeginDisabled(running);
    bool on = m->settings.card_enabled[slot] > 0;
    if (ImGui::Checkbox("Enabled", &on)) {
      const bool was_on = m->settings.card_enabled[slot] > 0;
      // Switching on an empty slot fetches the default card at once. Switching off keeps the path,
      // so the same card is there when the slot is switched on again.
      m->settings.card_enabled[slot] = was_on ? 0 : 1;
      if (!was_on && !m->settings.card_path[slot][0] && ops->default_card) card_prepare_default(m, slot);
    }
    ImGui::EndDisabled();
  } else {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(title.c_str());
  }
  if (valid && state.capacity > 0) {
    ImGui::SameLine(0, 12);
    ImGui::TextColored(v4(theme->text_muted), "%d / %d", state.used, state.capacity);
  }
  // 3: the rest dimmed while the slot is off.
  const bool dimmed = ops->enable_switch && m->settings.card_enabled[slot] <= 0;
  // Only the look changes: Browse and New still work on a switched-off slot. The matching pop
  // depends on the same flag, so the flag must not be recomputed in between.
  if (dimmed) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
  // 4: the card's name.
  const char* path = m->settings.card_path[slot];
  if (path[0]) {
    const char* name = file_name_part(path);
    if (*name)
      ImGui::TextUnformatted(name);
    else
      ImGui::Text("Memory Card %d", slot + 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  } else {
    ImGui::TextUnformatted(info.empty_text && *info.empty_text ? info.empty_text : "No card");
  }
  // 5: the host's view.
  if (valid) {
    if (state.capacity > 0) {
      ImGui::PushStyleColor(ImGuiCol_PlotHistogram, v4(theme->accent));
      ImGui::ProgressBar(float(state.used) / float(state.capacity), ImVec2(-1, 18), "");
      ImGui::PopStyleColor();
    }
    if (state.text[0]) wrapped(state.text, state.present ? theme->text_muted : theme->warn);
  }
  // 6: the buttons.
  ImGui::BeginDisabled(running);
  const std::vector<std::string> patterns = slot_patterns(info);
  // The callback keeps the model pointer and the slot by value, since it may run after this
  // function has returned; the model must still exist then.
  if (ImGui::Button("Browse"))
    picker_open_file(m, title.c_str(), patterns, info.pattern_desc,
                     [m, slot](const char* chosen) { picker_done_card2(m, slot, chosen); });
  if (ops->create_card) {
    ImGui::SameLine(0, theme->gap_small);
    if (ImGui::Button("New"))
      picker_save_file(m, title.c_str(), patterns, info.pattern_desc,
                       [m, slot](const char* chosen) { picker_done_card1(m, slot, chosen); });
  }
  if (!ops->enable_switch) {
    ImGui::SameLine(0, theme->gap_small);
    ImGui::BeginDisabled(!path[0]);
    // The empty path goes through use_card, so the host learns of the removal. If it offers a
    // default card, that card is put into the slot right away.
    if (ImGui::Button("Eject")) card_set_path(m, slot, "", kHostCardUse);
    ImGui::EndDisabled();
  }
  ImGui::EndDisabled();
  if (dimmed) ImGui::PopStyleVar();
  // 7: why nothing can change, and the last refusal.
  if (running) wrapped("Close the game before changing memory cards.", theme->text_muted);
  if (m->host_card_error[slot][0]) wrapped(m->host_card_error[slot], theme->warn);
  ImGui::PopID();
}
