// The room page: seat tables, room info, match settings, the room's modals and its footer.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/lobby_pages.h"
#include "loomkit/netplay/lobby_ui.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"

using namespace lobby_ui;

namespace {

// One stretch of a room table, drawn by ui_draw_seat_table. The room-wide seat number is
// first_seat plus the row, while the visible label is the prefix plus row + 1. With spectators
// starting at seat 4, row 1 is seat 5 and reads S2.
struct SeatTable {
  const RoomMember* members;
  // Parallel to members. A row that is not occupied must not have its member data shown.
  const bool* occupied;
  // Half-open range of rows, so two tables can show different parts of the same arrays.
  int first_row, row_end;
  int first_seat;
  bool spectator;
  const char* prefix;
};

// Turns a dropped row into a SeatDrop that describes who is moving and what is at the target, then
// leaves the decision to seat_drop_apply. Both c and t_seat are room-wide seat numbers, while row
// indexes the target table.
void handle_drop(LauncherModel* m, const NetplayInterface* api, const RoomView& v, int c, int t_seat,
                 const SeatTable& target, int row) {
  LobbyState& s = lobby_state();
  if (c == t_seat) return;
  // Which table holds the dragged seat.
  const RoomMember* dragged = nullptr;
  // Player seats count from 0 and spectator seats from spectator_base, so the two loops cover
  // separate number ranges and show which table the drag came from.
  bool dragged_spectator = false;
  for (int i = 0; i < v.seat_count; ++i)
    if (v.occupied[i] && i == c) dragged = &v.players[i];
  for (int i = 0; i < v.spectator_seats; ++i)
    if (v.present[i] && v.spectator_base + i == c) {
      dragged = &v.spectators[i];
      dragged_spectator = true;
    }
  // The dragged player may have left or moved between picking the row up and dropping it.
  if (!dragged) return;
  const bool occupied = target.occupied[row];
  const RoomMember& occupant = target.members[row];
  SeatDrop d{};
  d.is_host = v.is_host;
  d.dragged_is_local = dragged->is_local != 0;
  d.crosses_tables = dragged_spectator || target.spectator;
  d.target_occupied = occupied;
  // The occupant's flags count only for an occupied row.
  d.target_occupant_is_host = occupied && occupant.is_host;
  // Set when the host moves from playing to watching, and not when the host is already a
  // spectator.
  d.host_into_spectators = dragged->is_host && !dragged_spectator && target.spectator;
  d.guest_spectator_onto_host = dragged_spectator && !dragged->is_host && occupied && occupant.is_host;
  seat_drop_apply(d, api, c, t_seat, target.prefix, row, dragged->name, occupant.name, s.netplay_status,
                  sizeof s.netplay_status);
}

// The P2 row's memory-card toggle (psx rooms): the guest offers its slot-1 card, the host allows guest cards.
void ui_draw_seat_memory_card(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomMember& r,
                           bool is_host) {
  // An interface without this callback is treated as allowing guest cards.
  const bool allowed = !api->guest_cards_allowed || api->guest_cards_allowed(api->user) != 0;
  const bool has = r.card_capable && r.card_present;
  // The card is in use only when it exists, the host allows it and its owner has offered it.
  const bool on = has && allowed && r.card_offered;
  const bool self = r.is_local != 0;
  // The owner can toggle an offer when a card is present. The host can switch off a card in use or
  // lift the ban, but cannot offer a card on the guest's behalf.
  const bool clickable = (self && has) || (is_host && (on || !allowed));
  ImGui::SameLine(0, 10);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Centres the 18-pixel icon on the text line beside it.
  const float y = p.y + (ImGui::GetFontSize() - 18) / 2;
  if (!clickable) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton("##seat_card", ImVec2(26, 18));
  if (!clickable) ImGui::EndDisabled();
  // Hover is read even when the icon is disabled, because the tooltip explains why it cannot be
  // clicked.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  // A card outline with its top-right corner cut off.
  const ImVec2 pts[5] = {ImVec2(p.x, y), ImVec2(p.x + 19, y), ImVec2(p.x + 26, y + 7), ImVec2(p.x + 26, y + 18),
                         ImVec2(p.x, y + 18)};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The border colour stays for a player with no usable card. A card in use gets the accent colour
  // and a fill, and the cases between get a muted outline that brightens when it can be clicked.
  ThemeColor outline = t->border;
  if (on) {
    dl->AddConvexPolyFilled(pts, 5, ui_color(t->accent, hovered ? 0.55f : 0.35f));
    outline = t->accent;
  } else if ((has || !allowed) && r.card_capable) {
    outline = hovered && clickable ? t->text : t->text_muted;
  }
  dl->AddPolyline(pts, 5, ui_color(outline), ImDrawFlags_Closed, 1.5f);
  if (clicked && clickable) {
    // The owner's click sends the opposite of the current offer, along with whether the slot-1
    // card is usable now. The caller has already checked that update_memory_card exists.
    if (self && has) api->update_memory_card(api->user, slot1_card_usable(m) ? 1 : 0, r.card_offered ? 0 : 1);
    else if (is_host && api->set_guest_cards_allowed) api->set_guest_cards_allowed(api->user, on ? 0 : 1);
  }
  if (!hovered) return;
  char tip[400];
  if (on)
    std::snprintf(tip, sizeof tip,
                  "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
                  "The host's slot-2 card is not used.%s",
                  r.name, clickable ? "\nClick to turn it off." : "");
  else if (!r.card_capable)
    std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", r.name);
  else if (!allowed)
    std::snprintf(tip, sizeof tip,
                  "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.%s",
                  is_host ? "\nClick to allow P2's card." : "");
  else if (!has && self)
    set_text(tip, sizeof tip,
             "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
  else if (!has)
    std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", r.name);
  else if (self)
    set_text(tip, sizeof tip,
             "Bring your slot-1 memory card to this match? It becomes slot 2\nfor everyone this match. Click to turn "
             "it on.");
  else
    std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", r.name,
                  r.name);
  // Passed through a %s format because the text contains a player's name, which could include
  // percent signs.
  ImGui::SetTooltip("%s", tip);
}

// Draws one seat as overlapping items. A full-width selectable goes down first as the drop target,
// then the handle, name, status and kick button are placed over it. That works because the
// selectable allows overlap.
void ui_draw_member_row(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomView& v,
                     const SeatTable& table, int row) {
  const int seat = table.first_seat + row;
  const RoomMember& r = table.members[row];
  const bool occupied = table.occupied[row];
  // Seat numbers differ between the player and spectator tables, so they also keep the rows'
  // widget ids apart.
  ImGui::PushID(seat);
  ImGui::TableNextRow(0, 42);
  ImGui::TableSetColumnIndex(0);
  // The selectable moves the cursor down by a row, so the height is saved and restored before the
  // handle is drawn.
  const float y = ImGui::GetCursorPosY();
  ImGui::Selectable("##member_row_drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                    ImVec2(0, 42));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
      int c = 0;
      // The payload is the int seat number stored by the drag source below, copied out because
      // ImGui hands it over as raw bytes.
      std::memcpy(&c, p->Data, sizeof c);
      handle_drop(m, api, v, c, seat, table, row);
    }
    ImGui::EndDragDropTarget();
  }
  ImGui::SetCursorPosY(y);
  // The host can drag an occupied row when members can be moved. Other players can drag just their
  // own row, and only if moving or requesting a swap is supported.
  const bool draggable = occupied && ((v.is_host && api->move_member) ||
                                      (r.is_local && (api->move_self || api->request_swap)));
  const ImVec2 hp = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 42));
  {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const uint32_t col = ui_color(draggable ? t->text_muted : t->border);
    // Three grip lines, at 17, 21 and 25 pixels into the 42-pixel row.
    for (int k = -1; k <= 1; ++k) {
      const float ly = hp.y + 21 + k * 4;
      dl->AddLine(ImVec2(hp.x + 7, ly), ImVec2(hp.x + 21, ly), col, 1.5f);
    }
  }
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
      // ImGui copies the payload, so passing the address of a local variable is fine.
      ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &seat, sizeof seat);
      ImGui::Text("%s%d", table.prefix, row + 1);
      ImGui::TextUnformatted(glyphs(r.name, 96).c_str());
      text_in(t->good, r.is_host ? "Host" : table.spectator ? "Watching" : "Connected");
      ImGui::EndDragDropSource();
    }
  }
  // Centres text in the row: a 16-pixel font starts 13 pixels down.
  const float ty = y + (42 - ImGui::GetFontSize()) / 2;
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(ty);
  ImGui::Text("%s%d", table.prefix, row + 1);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(ty);
  if (occupied) {
    ui_flag_emoji(t, r.region);
    ImGui::TextUnformatted(glyphs(r.name, 96).c_str());
    // This must follow the name directly, since the menu attaches to the last item. The local
    // player gets no menu.
    if (!r.is_local) ui_draw_player_menu(m, t, r.account_id, r.name, nullptr);
    // Seat 1 is P2, the one seat whose memory card can be brought into the match.
    if (!table.spectator && seat == 1 && psx_room(m) && api->update_memory_card)
      ui_draw_seat_memory_card(m, t, api, r, v.is_host);
  } else {
    text_in(t->text_muted, table.spectator ? "Open seat" : "Open slot");
  }
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(ty);
  // The first matching state wins. A player missing both mods and files reads "Needs mods", and
  // readiness is looked at after both.
  if (!occupied) text_in(t->text_muted, "Waiting");
  else if (r.is_host) text_in(t->good, "Host");
  else if (table.spectator) text_in(t->text_muted, "Watching");
  else if (r.mods_checked && r.mods_missing > 0) text_in(t->warn, "Needs mods");
  else if (r.mods_checked && r.files_missing > 0) text_in(t->warn, "Needs files");
  else if (!r.ready) text_in(t->warn, "Not ready");
  else text_in(t->good, "Connected");
  if (occupied) {
    const bool needs_mods = r.mods_checked && r.mods_missing > 0;
    // Excludes missing mods, so the tooltip agrees with the order used for the status text.
    const bool needs_files = r.mods_checked && !needs_mods && r.files_missing > 0;
    // Stays empty when none of the cases below applies, and then no tooltip is shown.
    char tip[320] = {};
    if (table.spectator) set_text(tip, sizeof tip, "Runs the match in sync. Its controllers do not reach the game.");
    else if (!r.is_host && !r.ready && !needs_mods && !needs_files)
      set_text(tip, sizeof tip, "Has not selected their copy of the game yet.");
    else if (!r.is_host && needs_files)
      std::snprintf(tip, sizeof tip, "Has to select: %s", mod_files_text(m, r.files).c_str());
    else if (r.bios_known)
      std::snprintf(tip, sizeof tip, "BIOS: %s%s", r.open_bios ? "OpenBIOS" : "SCPH-1001",
                    r.bios_dump ? "" : " (no SCPH dump)");
    if (tip[0]) wrapped_tooltip(tip);
  }
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(ty);
  // A negative latency means there is no measurement to show, so it gets the same dash as an empty
  // seat or the local player.
  if (!occupied || r.is_local || r.latency_ms < 0) text_in(t->text_muted, "—");
  else ImGui::Text("%d ms", r.latency_ms);
  ImGui::TableSetColumnIndex(5);
  ImGui::SetCursorPosY(y + 4);
  // Centres the 34-pixel button in what is left of the cell, without moving left when the cell is
  // narrower.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 34) / 2));
  const bool can_kick = v.is_host && occupied && !r.is_host && api->kick_member;
  if (!can_kick) ImGui::BeginDisabled();
  char boot[48];
  emoji_text_to_glyphs("\xF0\x9F\x91\xA2", boot, sizeof boot);
  // ImGui does not display what follows the double hash, so the button shows just the glyph.
  launcher_appendf(boot, sizeof boot, "##kick");
  if (ImGui::Button(boot, ImVec2(34, 34)) && can_kick) api->kick_member(api->user, seat);
  if (!can_kick) ImGui::EndDisabled();
  // The button stays visible when disabled, and its tooltip gives the first reason that applies.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", can_kick               ? "Kick player"
                            : !v.is_host           ? "Only the host can kick"
                            : !occupied            ? (table.spectator ? "Open seat" : "Open slot")
                            : r.is_host            ? "Cannot kick the host"
                                                   : "Kick unavailable");
  ImGui::PopID();
}

// The id must differ between tables on the same page, because ImGui keeps table state under it.
void ui_draw_seat_table(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomView& v,
                     const char* id, const char* title, const SeatTable& table) {
  if (title) text_in(t->text_muted, title);
  if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(table.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  for (int r = table.first_row; r < table.row_end; ++r) ui_draw_member_row(m, t, api, v, table, r);
  ImGui::EndTable();
}

// Draws the player and spectator tables, then the notes that depend on them: memory card, BIOS,
// seat swaps and the drag hint. The host is looked up on the way because it may sit in either
// table.
void ui_draw_lobby_players(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomView& v) {
  LobbyState& s = lobby_state();
  text_in(t->accent2, "PLAYERS");
  ImGui::SameLine(0, 0);
  ImGui::TextColored(v4(t->text_muted), "  %d / %d seated", v.seated, v.seat_count);
  if (s.netplay_status[0]) wrapped_in(t->warn, s.netplay_status);
  ImGui::Spacing();
  const SeatTable players{v.players, v.occupied, 0, v.seat_count, 0, false, "P"};
  if (v.link_lobby) {
    text_in(t->accent, "VAR-Ivev lobby");
    ImGui::SameLine(0, 0);
    text_in(t->text_muted, " — two linked consoles, 2 players each");
    // Both consoles are cut from the same player arrays. Row numbers are kept, so console B's rows
    // are 2 and 3, with the labels P3 and P4 and the matching room-wide seats.
    SeatTable a = players;
    a.row_end = 2;
    ui_draw_seat_table(m, t, api, v, "lobby_players_a", "Console A — Players 1 & 2", a);
    ImGui::Spacing();
    SeatTable b = players;
    b.first_row = 2;
    // Stops at the seats the room has, so a three-seat room gives console B one row.
    b.row_end = std::min(v.seat_count, 4);
    ui_draw_seat_table(m, t, api, v, "lobby_players_b", "Console B — Players 3 & 4", b);
    if (!v.occupied[2] && !v.occupied[3])
      text_in(t->text_muted, "Console B is empty — the match will start as a standard 2-player race.");
  } else {
    ui_draw_seat_table(m, t, api, v, "lobby_players", v.spectator_seats > 0 ? "Players" : nullptr, players);
  }
  const bool psx = psx_room(m);
  if (psx && v.seat_count >= 2 && v.occupied[1] && api->update_memory_card) {
    const RoomMember& p2 = v.players[1];
    // The same rule as the card icon uses, so this note and the icon agree on whether P2's card is
    // in play.
    const bool allowed = !api->guest_cards_allowed || api->guest_cards_allowed(api->user) != 0;
    if (p2.card_capable && p2.card_present && p2.card_offered && allowed)
      ImGui::TextColored(v4(t->text_muted), "P2 (%s) brings their memory card — it is slot 2 for everyone this match.",
                         p2.name);
  }
  // Stays null when no occupied seat carries the host flag, and the BIOS note is then left out.
  const RoomMember* host = nullptr;
  for (int i = 0; i < v.seat_count; ++i)
    if (v.occupied[i] && v.players[i].is_host) host = &v.players[i];
  if (v.spectator_seats > 0) {
    ImGui::Spacing();
    const SeatTable form{v.spectators, v.present, 0, v.spectator_seats, v.spectator_base, true, "S"};
    ui_draw_seat_table(m, t, api, v, "lobby_spectators", "Spectators", form);
    for (int i = 0; i < v.spectator_seats; ++i) {
      if (!v.present[i] || !v.spectators[i].is_host) continue;
      // A hosting spectator replaces what the player loop found.
      host = &v.spectators[i];
      wrapped_in(t->text_muted, v.is_host ? "You are hosting from the spectator table: you keep save states and the "
                                            "host controls; your controller is not in the game."
                                          : "The host is spectating and still runs the match.");
    }
  }
  if (psx && host) {
    // Counts occupied player seats only. A player whose BIOS is not known yet counts as lacking
    // the dump.
    bool all_dump = true;
    for (int i = 0; i < v.seat_count; ++i)
      if (v.occupied[i] && !(v.players[i].bios_known && v.players[i].bios_dump)) all_dump = false;
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    std::string line;
    // A host with an unknown BIOS is treated as using OpenBIOS. If the host has the dump but one
    // guest's BIOS is unknown, open and all_dump are both false, which selects the third message
    // in the warning colour.
    const bool open = !host->bios_known || host->open_bios;
    if (open) line = "Host has selected OpenBIOS for this session.";
    else if (all_dump) line = "All users agree on proprietary BIOS SCPH1001.bin for this session.";
    else line = "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
    line += note;
    wrapped_in(open || all_dump ? t->good : t->warn, line.c_str());
  }
  if (api->swap_request_state) {
    // State 1 is still waiting. A refusal, -1, stays on screen until the player presses OK, while
    // 2 is cleared at once without a message.
    const int st = api->swap_request_state(api->user);
    if (st == 1) {
      text_in(t->text_muted, "Waiting for the other player to accept the seat swap…");
    } else if (st == -1) {
      text_in(t->warn, "That player kept their seat.");
      ImGui::SameLine();
      if (ImGui::SmallButton("OK##swapres") && api->clear_swap_request_state) api->clear_swap_request_state(api->user);
    } else if (st == 2 && api->clear_swap_request_state) {
      api->clear_swap_request_state(api->user);
    }
  }
  const double left = s.keep_seat_until - launcher_ui_seconds();
  // Truncating and adding one keeps the countdown from showing zero while time is left: 29.4 s
  // reads as 30 and 0.3 s as 1.
  if (left > 0) ImGui::TextColored(v4(t->text_muted), "Declining seat requests for another %d s.", static_cast<int>(left) + 1);
  if (v.is_host && (api->move_member || api->kick_member)) {
    ImGui::Spacing();
    text_in(t->text_muted, v.spectator_seats > 0
                               ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                               : "Drag a row to move a player to another seat.");
  }
}

}  // namespace

namespace lobby_ui {

// Shows text in an input box that can be selected and copied but not edited.
void ui_readonly_field(const char* id, const char* text, float width, const Theme* t) {
  ThemeColor c = t->control;
  // The darker fill is used for the idle, hovered and active states alike, so the box does not
  // react like an editable one.
  c.r *= 0.65f;
  c.g *= 0.65f;
  c.b *= 0.65f;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, v4(c));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, v4(c));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, v4(c));
  ImGui::PushStyleColor(ImGuiCol_Text, v4(t->text_muted));
  // InputText needs a writable buffer even when read-only, so the text is copied and limited to
  // what fits here.
  char buf[256];
  set_text(buf, sizeof buf, text);
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
  // Must match the four colours pushed above.
  ImGui::PopStyleColor(4);
}

}  // namespace lobby_ui

namespace {

// An online room shows the lobby server and, if there is one, the match relay, then returns. The
// address, port and public IP below are for LAN rooms.
void ui_draw_room_info(LauncherModel* m, const Theme* t, const NetplayInterface* api) {
  LobbyState& s = lobby_state();
  (void)m;
  text_in(t->accent2, "ROOM");
  ImGui::Spacing();
  if (!s.lan_room) {
    text_in(t->text_muted, "Lobby Server");
    const char* url = api->lobby_server_url ? api->lobby_server_url(api->user) : nullptr;
    // Prefers the address the interface reports, then the one in the settings, then a plain label
    // so the field is not blank.
    if (!url || !*url) url = s.network.lobby_url.empty() ? "lobby server" : s.network.lobby_url.c_str();
    ui_readonly_field("##lobby_server", url, -1, t);
    char relay_text[200] = {};
    if (api->match_relay_text && api->match_relay_text(api->user, relay_text, sizeof relay_text) && relay_text[0]) {
      // Ends the text at the last byte whatever the callback wrote.
      relay_text[199] = '\0';
      ImGui::Spacing();
      text_in(t->text_muted, "Match Relay");
      wrapped_in(t->text, relay_text);
    }
    return;
  }
  // 7777 is shown when the room address carries no port.
  std::string address = s.room_address, port = "7777";
  const size_t colon = address.rfind(':');
  if (colon != std::string::npos) {
    if (colon + 1 < address.size()) port = address.substr(colon + 1);
    address.resize(colon);
  }
  if (!s.public_fetched) {
    // Set before the lookup, so a failed lookup is not repeated on each frame while the modal is
    // open.
    s.public_fetched = true;
    s.room_public_address[0] = '\0';
    if (!api->public_address || !api->public_address(api->user, s.room_public_address, 64) ||
        !s.room_public_address[0])
      set_text(s.room_public_address, sizeof s.room_public_address, "Unavailable");
    s.room_public_address[63] = '\0';
  }
  const float right = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  text_in(t->text_muted, "LAN IP Address");
  // The port column is 96 wide and flush right. The address field gives up 104, which leaves 8
  // pixels between them.
  ImGui::SameLine(x0 + right - 96);
  text_in(t->text_muted, "Port");
  ui_readonly_field("##lobby_ip", address.c_str(), right - 104, t);
  ImGui::SameLine(x0 + right - 96);
  ui_readonly_field("##lobby_port", port.c_str(), 96, t);
  ImGui::Spacing();
  text_in(t->text_muted, "Public IP Address");
  const float sq = ImGui::GetFrameHeight();
  ui_readonly_field("##lobby_public_ip", s.room_public_address, right - sq - ImGui::GetStyle().ItemSpacing.x, t);
  ImGui::SameLine();
  // The button has no action and exists to carry the tooltip.
  ImGui::Button("?", ImVec2(sq, sq));
  wrapped_tooltip(
      "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
      "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
      "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
      "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.");
}

// Draws the same controls for host and guests, disabled for guests. Edits go to the lobby state
// and straight on to the interface.
void ui_draw_match_settings(LauncherModel* m, const Theme* t, const NetplayInterface* api, bool editable) {
  LobbyState& s = lobby_state();
  text_in(t->accent2, "MATCH SETTINGS");
  if (!editable) {
    ImGui::SameLine(0, 0);
    text_in(t->text_muted, " (set by the host)");
  }
  ImGui::Spacing();
  // Guests read the values again on each frame and so follow the host's changes. The host reads
  // them once per opening, since the footer button clears the flag, and edits the local copy
  // afterwards.
  if (!editable || !s.match_settings_read) {
    if (api->input_delay) s.match_delay = api->input_delay(api->user);
    if (api->input_prediction) s.match_prediction = api->input_prediction(api->user);
    if (api->rollback_enabled) s.match_rollback = api->rollback_enabled(api->user) != 0;
    s.match_settings_read = true;
  }
  // Brings values from the interface into the ranges the inputs below accept.
  s.match_delay = std::clamp(s.match_delay, 2, 20);
  s.match_prediction = std::clamp(s.match_prediction, 2, 16);
  if (!editable) ImGui::BeginDisabled();
  if (api->connection_type_count && api->connection_type_name && api->connection_type &&
      api->connection_type_count(api->user) > 0) {
    const char* label = api->connection_type_label ? api->connection_type_label(api->user) : nullptr;
    const int current = api->connection_type(api->user);
    const int count = api->connection_type_count(api->user);
    // Remains in the box when the current type is not among the ones listed.
    const char* shown = "Unsupported connection type";
    for (int i = 0; i < count; ++i) {
      int id = -1;
      const char* name = api->connection_type_name(api->user, i, &id);
      if (name && id == current) shown = name;
    }
    if (ImGui::BeginCombo(label && *label ? label : "Connection type", shown)) {
      for (int i = 0; i < count; ++i) {
        int id = -1;
        const char* name = api->connection_type_name(api->user, i, &id);
        // The item is drawn before the setter is tested, so the choices are listed even when they
        // cannot be changed.
        if (name && ui_list_item(name, id == current) && api->set_connection_type)
          api->set_connection_type(api->user, id);
      }
      ImGui::EndCombo();
    }
  }
  // Describes one frame-count setting, so delay and prediction share the drawing code below. The
  // pointers lead into the lobby state, and edits therefore outlast this local table.
  struct Row {
    const char* label;
    const char* check_id;
    const char* input_id;
    const char* help_id;
    bool* manual;
    int32_t* value;
    int lo, hi;
    // May be null, in which case the value changes only in the lobby state.
    void (*set)(void*, int);
    const char* check_tip;
    const char* help;
    // Disables the whole row. Prediction is locked while rollback is off, and delay is not locked
    // by it.
    bool locked;
  } rows[] = {
      {"Manual Input Delay", "##manual_input_delay", "##lobby_input_delay", "?##input_delay_help", &s.manual_delay,
       &s.match_delay, 2, 20, api->set_input_delay,
       "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: "
       "use the frame value to the right for every player.",
       "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer "
       "RTT (§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, 200+ → 10.\n"
       "Forced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), "
       "auto D covers the input/confirmation round trip plus a 3-frame jitter pad:\n  D = ceil(RTT_ms * 60 / 1000) "
       "+ 3  (min 4, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.",
       false},
      {"Manual Input Prediction", "##manual_input_prediction", "##lobby_input_prediction",
       "?##input_prediction_help", &s.manual_prediction, &s.match_prediction, 2, 16, api->set_input_prediction,
       "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value "
       "to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
       "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
       "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
       "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the "
       "buffer refills; sustained freezes raise delay.",
       !s.match_rollback},
  };
  for (Row& r : rows) {
    if (r.locked) ImGui::BeginDisabled();
    text_in(t->text, r.label);
    ImGui::SameLine();
    text_in(t->text_muted, "(frames)");
    ImGui::Checkbox(r.check_id, r.manual);
    wrapped_tooltip(r.check_tip);
    ImGui::SameLine();
    // The number can be edited only with its manual box ticked, though the current value stays
    // visible.
    if (!*r.manual) ImGui::BeginDisabled();
    // ImGui edits a copy, and the lobby state receives it after clamping.
    int v = *r.value;
    ImGui::SetNextItemWidth(140);
    const bool changed = ImGui::InputInt(r.input_id, &v, 1, 1);
    // Covers both a changed value and the end of an edit. An entry of 50 becomes 20 for delay and
    // 16 for prediction before it is stored and sent.
    if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
      *r.value = std::clamp(v, r.lo, r.hi);
      if (r.set) r.set(api->user, *r.value);
    }
    if (!*r.manual) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SmallButton(r.help_id);
    wrapped_tooltip(r.help);
    if (r.locked) ImGui::EndDisabled();
  }
  // The option needs a PlayStation room with more than two players. It is also hidden when pads
  // cannot be chosen per player and the fixed pad type is 2.
  if (psx_room(m) && m->players > 2 && (m->host.pad_type_per_player || m->host.fixed_pad_type != 2)) {
    // The interface's value wins over the saved setting, so a guest sees what applies to the room.
    bool analog = api->multitap_analog ? api->multitap_analog(api->user) != 0 : m->settings.multitap_analog != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
      // Stored in the launcher settings too, which supply the value when the interface cannot
      // report one.
      m->settings.multitap_analog = analog ? 1 : 0;
      if (api->set_multitap_analog) api->set_multitap_analog(api->user, analog ? 1 : 0);
    }
    wrapped_tooltip(
        "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
        "faithful digital taps. Peers apply the host setting at launch.");
  }
  if (!editable) ImGui::EndDisabled();
}

// Opens by itself while the local game image is missing and closes once it is no longer needed.
void ui_modal_game_rom_needed(LauncherModel* m, const Theme* t, const RoomView& v) {
  LobbyState& s = lobby_state();
  bool& rom_open = s.rom_needed_open;
  if (!v.local_image_needed) {
    // Clearing the dismissal here lets the modal return if an image is needed again later in the
    // room.
    s.rom_needed_dismissed = false;
    rom_open = false;
  } else if (!s.rom_needed_dismissed && !builtin_browser_open()) {
    // Held back while the built-in file browser is open, so the modal does not reopen over it.
    rom_open = true;
  }
  if (modal_begin(lobby_modal("Game ROM needed"), &rom_open)) {
    const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    const char* title = m->title && *m->title ? m->title : "this game";
    char line[1400];
    std::snprintf(line, sizeof line,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                  title, noun);
    wrapped_in(t->text, line, 520);
    // An image is selected yet one is still needed, so the message names that file as not
    // recognized.
    if (m->selected_image.has_image && m->selected_image.path[0]) {
      // Shows the file name alone, or the whole path when it has no slash.
      const char* slash = std::strrchr(m->selected_image.path, '/');
      std::snprintf(line, sizeof line, "%s is not a recognized copy of %s.",
                    slash ? slash + 1 : m->selected_image.path, title);
      wrapped_in(t->warn, line, 520);
    }
    char label[64];
    std::snprintf(label, sizeof label, "Select %s…", noun);
    if (ImGui::Button(label, ImVec2(180, 0))) netplay_select_game_image(m);
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
      // Without this flag the modal would open again on the next frame.
      s.rom_needed_dismissed = true;
      rom_open = false;
    }
    modal_end(rom_open);
  }
}

// Draws the settings, swap and missing-image modals, and also picks up swap requests from other
// players.
void draw_room_modals(LauncherModel* m, const Theme* t, const NetplayInterface* api, const RoomView& v) {
  LobbyState& s = lobby_state();
  static const ModalForm kSettings{.name = "Lobby Settings",
                                   .centre = kModalEachFrame,
                                   .sized = kModalEachFrame,
                                   .size = ImVec2(520, 0),
                                   .close_box = true};
  // Guests get the same modal, with the match settings disabled through the last argument of the
  // settings call.
  if (modal_begin(kSettings, &s.room_settings_open)) {
    ui_draw_room_info(m, t, api);
    ImGui::Dummy(ImVec2(0, 14));
    ui_draw_match_settings(m, t, api, v.is_host);
    ImGui::Spacing();
    if (ImGui::Button("Close", ImVec2(120, 0))) s.room_settings_open = false;
    modal_end(s.room_settings_open);
  }
  bool& swap_open = s.swap_modal_open;
  // A new request is fetched only while no swap modal is open, so the name and seat on screen stay
  // those of the request being answered.
  if (!swap_open && api->pending_swap_request && api->answer_swap) {
    char name[64] = {};
    int seat = -1;
    if (api->pending_swap_request(api->user, name, sizeof name, &seat)) {
      // Within 30 seconds of "Keep my seat", requests are declined without asking.
      if (launcher_ui_seconds() < s.keep_seat_until) {
        api->answer_swap(api->user, 0);
      } else {
        name[63] = '\0';
        // Copied into the lobby state because the modal outlives this frame's local name buffer.
        set_text(s.swap_name, sizeof s.swap_name, name[0] ? name : "Another player");
        s.swap_seat = seat;
        swap_open = true;
      }
    }
  }
  if (modal_begin(lobby_modal("Swap seats?"), &swap_open)) {
    ImGui::Text("%s wants to swap seats with you.", s.swap_name);
    if (s.swap_seat >= 0) {
      char line[160];
      // Turns the room-wide seat into the label shown in the tables. With spectators starting at
      // seat 4, seat 5 reads S2, while seat 1 reads P2.
      if (v.spectator_seats > 0 && v.spectator_base >= 1 && s.swap_seat >= v.spectator_base)
        std::snprintf(line, sizeof line,
                      "They are watching from S%d; you would move there and they would take your seat.",
                      s.swap_seat - v.spectator_base + 1);
      else std::snprintf(line, sizeof line, "They are in P%d; you would move there.", s.swap_seat + 1);
      text_in(t->text_muted, line);
    }
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
      api->answer_swap(api->user, 1);
      swap_open = false;
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
      api->answer_swap(api->user, 0);
      // Starts the period during which requests are declined. The countdown under the seat tables
      // reads the same time.
      s.keep_seat_until = launcher_ui_seconds() + 30;
      swap_open = false;
    }
    modal_end(swap_open);
  }
  ui_modal_game_rom_needed(m, t, v);
}

}  // namespace

namespace lobby_ui {

// Polls first, reports this machine's card and readiness, handles a pending launch, and then draws
// from one RoomView. Keeping that order means the page shows the state after this frame's poll.
void ui_draw_lobby_room(LauncherModel* m, const Theme* t) {
  const NetplayInterface* api = lobby_api(m);
  if (!api) return;
  ui_draw_view_size(m);
  if (api->poll) api->poll(api->user);
  lobby_error_text(m);
  // Reports the slot-1 card on each frame, so a change made on the dashboard reaches the room. The
  // last argument is -1 here, where a click on the card icon sends 0 or 1.
  if (psx_room(m) && api->update_memory_card) api->update_memory_card(api->user, slot1_card_usable(m) ? 1 : 0, -1);
  if (api->set_local_ready) {
    const CartridgeLibraryOps* carts = cartridge_library(m);
    // With no cartridge library, or one without a ready callback, cartridges do not hold the
    // player back.
    const bool carts_ready = !carts || !carts->ready || carts->ready(carts->user_data);
    api->set_local_ready(api->user, ready_to_play(m) && carts_ready ? 1 : 0);
  }
  // Comes before the room check, so a pending launch is acted on even if the room is already gone.
  if (api->launch_pending && api->launch_pending(api->user)) netplay_launch(m);
  // Returns before the view is built, since the room's data is no longer there to draw.
  if (!lobby_in_room(m)) {
    text_in(t->text_muted, "Leaving lobby…");
    return;
  }
  // Built once after the poll and shared by the tables and modals, so they agree with each other
  // within a frame.
  RoomView v;
  room_view_build(m, &v);
  const bool tabs = lobby_room_has_tabs(m);
  const CartridgeLibraryOps* carts = cartridge_library(m);
  const float w = ImGui::GetContentRegionAvail().x;
  // Wide pages put the seats and side panel next to each other: at 1000 the seats take 600, the
  // gap 20 and the panel 380. Narrower pages stack them.
  const bool wide = w >= 920;
  if (wide) ImGui::BeginChild("lobby_seats", ImVec2(w - 400, 0), false);
  else ui_begin_auto_child("lobby_seats", 240, false, false);
  if (carts && !tabs) room_cartridges_section(m, t, false);
  ui_draw_lobby_players(m, t, api, v);
  // The closing call must match the kind of child opened above, so it depends on the same flag.
  if (wide) {
    ImGui::EndChild();
    ImGui::SameLine(0, 20);
  } else {
    ui_end_auto_child("lobby_seats");
    ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
  }
  // Stacked below the seats the panel needs a fixed height, with more room when it holds tabs.
  // Beside them, zero fills the remaining height.
  ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : (tabs ? 520 : 320)), false);
  if (tabs) ui_draw_lobby_side_tabs(m, t, api);
  else ui_draw_lobby_chat(m, t, api, false);
  ImGui::EndChild();
  // Drawn after the child windows have ended, so the modals belong to the page and not to a panel.
  draw_room_modals(m, t, api, v);
}

// The room's footer: leave, settings or room info, and PLAY or what the player still has to do.
void ui_draw_lobby_room_footer(LauncherModel* m, const Theme* t, float x, float y, float h, float w) {
  LobbyState& s = lobby_state();
  RoomView v;
  // The footer is drawn separately from the page body, so it builds its own view.
  room_view_build(m, &v);
  ImGui::SetCursorPos(ImVec2(x, y));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  if (ImGui::Button("Leave Lobby", ImVec2(150, h))) netplay_leave(m);
  ImGui::PopStyleColor(4);
  ImGui::SetCursorPos(ImVec2(x + 160, y));
  // The part after the triple hash alone forms the ImGui id, so the button stays the same widget
  // when the player becomes or stops being host and its label changes.
  if (ImGui::Button(v.is_host ? "Settings###room_settings" : "Room Info###room_settings", ImVec2(130, h))) {
    s.room_settings_open = true;
    // Makes the modal read the current match settings again when it opens.
    s.match_settings_read = false;
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", v.is_host ? "Room address, match settings, and the mod plan"
                                      : "Room address and the settings the host chose");
  const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
  // Right-aligns the 210-wide button with the footer's edge.
  ImGui::SetCursorPos(ImVec2(x + w - 210, y));
  if (v.is_host) {
    // The host alone gets PLAY, enabled once the view says the match can start.
    const bool ok = room_view_can_start(v);
    if (ui_big_button("##lobby_play", "PLAY", 210, h, ok, true)) netplay_start_match(m);
    // A disabled PLAY explains itself with the first obstacle found: too few players, then the
    // host's own missing game or files, then the other players.
    if (!ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", v.seated <= 1            ? "Waiting for another player to join"
                              : v.local_image_needed  ? "Select your copy of the game first"
                              : v.missing_plan_files  ? "Select the files this lobby's mods need first"
                              : v.not_ready           ? "Waiting for every player to be ready (their copy of the game, "
                                                        "or this lobby's mods)"
                                                      : "Waiting for every player to select the files this lobby's "
                                                        "mods need");
  } else if (v.local_image_needed) {
    char label[64];
    std::snprintf(label, sizeof label, "Select %s…", noun);
    if (ui_big_button("##lobby_select_rom", label, 210, h, true, false)) netplay_select_game_image(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The match cannot start until you select your copy of the game.");
  } else {
    const char* waiting = "Waiting for the host to start…";
    const float tw = ImGui::CalcTextSize(waiting).x;
    // Right-aligns the text, shifting further left when it is wider than the 210 of the button it
    // replaces. With x at 0 and w at 800, a 250-wide text starts at 550.
    ImGui::SetCursorPos(ImVec2(x + w - std::max(210.0f, tw), y + (h - ImGui::GetFontSize()) / 2));
    text_in(t->text_muted, waiting);
  }
}

}  // namespace lobby_ui
