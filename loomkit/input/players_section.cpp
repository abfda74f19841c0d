// The players section of Home: a tab strip of the players and one card for the chosen player (pad picture, pad
// type, input source, "Configure" and a connection status); the wide twin for consoles with card tabs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "loomkit/input/config_cards.h"
#include "loomkit/input/input.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"
#include "loomkit/shell/ui_color.h"

namespace {

// The local player's seat in a netplay room (the netplay area's), 0 without one.
int netplay_seat(const LauncherModel* m) {
  // Both the hook table and its local_seat entry are optional; without either the seat is 0.
  // heading() adds 1, so seat 0 reads "PLAYER 1".
  const LauncherNetplayHooks* net = launcher_netplay_hooks();
  return net && net->local_seat ? net->local_seat(m) : 0;
}

// The content area's pak of a player: whether its kind has rows under the choice.
bool pak_has_rows(const LauncherModel* m, int p) {
  const LauncherContentHooks* c = launcher_content_hooks();
  return c && c->pak_has_rows && c->pak_has_rows(m, p);
}

// The console key for comparisons: the profile's own key wins, then the host's system_key, then an
// empty string. The result is never null, so callers can hand it straight to strcmp().
const char* key_of(const LauncherModel* m) {
  return m->profile && m->profile->key ? m->profile->key : (m->host.system_key ? m->host.system_key : "");
}

bool pad_types_offered(const LauncherModel* m) { return m->host.pad_types_managed && m->host.pad_type_per_player; }

// Players of the strip: the mask's set bits, else the first players up to the player count.
int tab_players(const LauncherModel* m, int* out) {
  // Fills out with zero-based player numbers in ascending order and returns how many; out needs
  // room for eight. A mask of binary 101 gives 0 and 2 and returns 2, while a zero mask with three
  // players gives 0, 1 and 2 and returns 3.
  int n = 0;
  const unsigned mask = m->host.player_tab_mask;
  // A nonzero mask replaces the player count altogether, so the strip can hold a player beyond
  // m->players. The shift binds tighter than the &, so this tests bit i.
  for (int i = 0; i < 8; ++i)
    if (mask ? (mask >> i & 1u) : i < m->players) out[n++] = i;
  return n;
}

// A gamepad player of the consoles that match controllers by device, left without one.
bool pad_missing(const LauncherModel* m, int p) {
  const char* key = key_of(m);
  // Source 2 is a gamepad: the player has chosen one, but no instance id is recorded for it. On
  // other consoles the result is false whatever the id, and a chosen source is enough for
  // connected().
  return (console_is_saturn(key) || console_is_wii(key) || console_is_gamecube(key)) && m->settings.source[p] == 2 &&
         input_page_state().player_instance_id[p] == 0;
}

bool connected(const LauncherModel* m, int p) {
  // For player 0 a usable host controller decides before the source setting is looked at.
  if (p == 0 && host_controller_usable()) return host_controller_connected();
  // Has to come before the source test: a player left without a pad still has source 2, which is
  // nonzero and would read as connected.
  if (pad_missing(m, p)) return false;
  return m->settings.source[p] != 0;
}

// The connection dot and its text, the dot centred on the text's line wherever the line puts the text.
void status(const LauncherModel* m, const Theme* theme, int p) {
  const bool on = connected(m, p);
  const ThemeColor& c = on ? theme->good : theme->text_muted;
  // The start is kept because drawing the text moves the cursor. The text goes first, 18 pixels
  // in, so that the dot can take its height from the rectangle the text really got.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 18, start.y));
  ImGui::TextColored(v4(c), "%s", on ? "connected" : pad_missing(m, p) ? "disconnected" : "not assigned");
  const ImVec2 centre(start.x + 5, ImGui::GetItemRectMin().y + ImGui::GetFontSize() / 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Filled when connected and outlined otherwise, so the state can be told without the colour. The
  // 0 leaves the segment count to ImGui.
  if (on) dl->AddCircleFilled(centre, 5, ui_color(c));
  else dl->AddCircle(centre, 4.5f, ui_color(c), 0, 1.5f);
}

void configure_button(LauncherModel* m, int p, float w) {
  if (ImGui::Button("Configure", ImVec2(w, 32))) {
    // Stored before the page changes, so the configuration page opens for this card's player.
    m->config_player = std::clamp(p, 0, 7);
    launcher_set_page(m, kPageControllerConfig);
  }
}

// Only player 0 can get the netplay heading, and only with both netplay fields of the host set.
// Its number is then the seat: seat 2 reads "PLAYER 3 / NETPLAY", while player index 1 reads
// "PLAYER 2".
void heading(const LauncherModel* m, int p) {
  char text[48];
  if (p == 0 && m->host.netplay_enabled && m->host.netplay)
    std::snprintf(text, sizeof text, "%s %d / %s", "PLAYER", netplay_seat(m) + 1, "NETPLAY");
  else
    std::snprintf(text, sizeof text, "%s %d", "PLAYER", p + 1);
  ui_section_header(text);
}

// A player's bordered card "player%d", as tall as its content was on the previous frame, with its heading.
void begin_card(const LauncherModel* m, int p, float w, float first_height) {
  char id[24];
  std::snprintf(id, sizeof id, "player%d", p);
  // The stored height is looked up before the child begins, while the parent is still the current
  // window; end_card() stores it there under the same id. first_height serves until a first
  // measure exists.
  ImGui::BeginChild(id, ImVec2(w, ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), first_height)), true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
  ImGui::PushID(p);
  heading(m, p);
}

// Closes begin_card() in reverse: the player's id was pushed inside the child, so it has to be
// popped before EndChild().
void end_card(int p) {
  ImGui::PopID();
  const ImGuiStyle& st = ImGui::GetStyle();
  // The cursor stands one item spacing below the last item, so that spacing comes off and the
  // bottom padding is added. A cursor at 300 with padding 8 and spacing 4 stores 304.
  const float content = ImGui::GetCursorPosY() + st.WindowPadding.y - st.ItemSpacing.y;
  ImGui::EndChild();
  char id[24];
  std::snprintf(id, sizeof id, "player%d", p);
  ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), content);
}

void source_combo(LauncherModel* m, int p, float w) {
  ImGui::SetNextItemWidth(w);
  // This one test picks both the closed combo's label and the list inside it, so the two agree.
  const bool host = p == 0 && host_controller_usable();
  if (ImGui::BeginCombo("##src", host ? host_controller_label() : player_source_label(m, p))) {
    if (host) ui_draw_host_controller_list(m);
    else ui_draw_player_source(m, p);
    ImGui::EndCombo();
  }
}

// The one-player PlayStation host with its mouse in either port: which port holds it.
void mouse_port_combo(LauncherModel* m, int p, float w) {
  const int32_t* src = m->settings.source;
  // Drawn on the first player's card only, for "psx" with exactly one player, and only while
  // source 3, the mouse, sits in one of the first two ports.
  if (p != 0 || !m->host.ps1_mouse_source || std::strcmp(key_of(m), "psx") != 0 || m->players != 1 ||
      (src[0] != 3 && src[1] != 3))
    return;
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##mouse_port", src[0] == 3 ? "Mouse in port 1" : "Mouse in port 2")) {
    // A swap is asked for only when the chosen port does not hold the mouse yet. With sources 2
    // and 3, "Mouse in port 1" swaps and "Mouse in port 2" does nothing.
    if (ui_list_item("Mouse in port 1", src[0] == 3) && src[0] != 3 && src[1] == 3) players_swap_first_two(m);
    if (ui_list_item("Mouse in port 2", src[0] != 3) && src[0] == 3) players_swap_first_two(m);
    ImGui::EndCombo();
  }
}

// A transparent child region as tall as its content was on the previous frame.
void begin_plain_child(const char* id, float w, float first_height) {
  // The colour stays pushed until end_plain_child(), so a card drawn inside the region takes the
  // transparent background too.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(id, ImVec2(w, ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), first_height)), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
}

void end_plain_child(const char* id) {
  // ImGui gives a borderless child no window padding by default, so unlike end_card() none is
  // added here.
  const float content = ImGui::GetCursorPosY();
  ImGui::EndChild();
  ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), content);
  ImGui::PopStyleColor();
}

// The pak choice under a player's controls, for players that may hold a pak.
void pak_combo(LauncherModel* m, int p, float w) {
  // Slots count from player 0: a count of 2 lets players 0 and 1 through. Returning before the gap
  // keeps the other cards shorter.
  if (p >= pak_slot_count(m)) return;
  ImGui::Dummy(ImVec2(0, 6));
  if (const LauncherContentHooks* c = launcher_content_hooks(); c && c->pak_choice) c->pak_choice(m, p, w);
}

}  // namespace

// Draws the card of a device that takes a player's place. Each optional part appears only when its
// field is set, and the widgets write straight through choice_index and gain_db, so the caller's
// own values change. Without a title nothing is drawn.
void ui_draw_fixed_device(const FixedDevice* d, const Theme* theme, float w) {
  if (!d || !d->title || !*d->title) return;
  // Taken outside the child, so the same id serves to read the height here and to store it after
  // EndChild().
  const ImGuiID id = ImGui::GetID("fixed_controller");
  ImGui::BeginChild("fixed_controller", ImVec2(w, ImGui::GetStateStorage()->GetFloat(id, 200)), true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
  ui_section_header(d->title);
  const float row_w = ImGui::GetContentRegionAvail().x;
  const InputPageState& st = input_page_state();
  if (st.fixed_picture) {
    ui_image_centered(UiTexture{st.fixed_picture, st.fixed_picture_size[0], st.fixed_picture_size[1]}, 120, 78, row_w);
    ImGui::Dummy(ImVec2(0, 6));
  }
  if (d->choice_names && d->choice_count > 0 && d->choice_index) {
    if (d->choice_label && *d->choice_label) ImGui::TextColored(v4(theme->text_muted), "%s", d->choice_label);
    int32_t& index = *d->choice_index;
    // The clamp writes through the reference, so an index out of range is corrected even if the
    // list is not opened: 5 with three choices becomes 2. choice_count is above 0 here, which
    // keeps the bounds in order.
    index = std::clamp(index, 0, d->choice_count - 1);
    ImGui::SetNextItemWidth(row_w);
    if (ImGui::BeginCombo("##fixed_device_choice", d->choice_names[index] ? d->choice_names[index] : "")) {
      for (int k = 0; k < d->choice_count; ++k) {
        // The row number keeps two choices with the same name apart.
        ImGui::PushID(k);
        if (ui_list_item(d->choice_names[k] ? d->choice_names[k] : "", k == index)) index = k;
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (d->label && *d->label) ImGui::TextColored(v4(theme->text_muted), "%s", d->label);
  if (d->note && *d->note) ImGui::TextWrapped("%s", d->note);
  if (d->gain_db) {
    ImGui::Spacing();
    ImGui::TextColored(v4(theme->text_muted), "Microphone boost");
    ImGui::SetNextItemWidth(row_w);
    // The slider works on a clamped copy, so a stored 45 shows as 30 but stays 45 until the slider
    // is changed.
    int gain = std::clamp(*d->gain_db, 0, 30);
    // A number typed into an ImGui slider can pass its ends, hence the second clamp.
    if (ImGui::SliderInt("##fixed_input_gain", &gain, 0, 30, "+%d dB")) *d->gain_db = std::clamp(gain, 0, 30);
  }
  if (d->mic_test) {
    const int32_t choice = d->choice_index ? *d->choice_index : 0;
    MicTestState state{};
    // One callback drives the test by a code: 0 on each drawn frame to fill state, then, on a
    // press of the button, 2 while a test runs and 1 otherwise.
    d->mic_test(d->user_data, 0, choice, &state);
    ImGui::Spacing();
    // Only the text from ### on counts for the id, so this stays the same button while its label
    // changes.
    if (ImGui::Button(state.testing ? "Stop microphone test###mic_test" : "Test microphone###mic_test"))
      d->mic_test(d->user_data, state.testing ? 2 : 1, choice, &state);
    if (state.testing) ImGui::ProgressBar(std::clamp(state.level, 0.0f, 1.0f), ImVec2(row_w, 10), "");
    // The texts are fixed arrays; a zero in the last byte makes "%s" stop inside them even when
    // the callback filled them completely.
    state.status[sizeof state.status - 1] = '\0';
    state.note[sizeof state.note - 1] = '\0';
    if (state.status[0]) ImGui::TextColored(v4(theme->text_muted), "%s", state.status);
    if (state.note[0]) ImGui::TextWrapped("%s", state.note);
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const float content = ImGui::GetCursorPosY() + style.WindowPadding.y - style.ItemSpacing.y;
  ImGui::EndChild();
  ImGui::GetStateStorage()->SetFloat(id, content);
}

UiTexture player_pad_picture(const LauncherModel* m, int player) {
  const LauncherTextures& t = launcher_textures();
  const ConsoleProfile* prof = m->profile;
  if (prof && prof->pad_picture_analog) {
    const int p = std::clamp(player, 0, 7);
    // Pad type 2 is drawn as digital. Source 1 is too, but only when the profile lists no pad
    // types; with types listed, source 1 and pad type 0 give the analog picture.
    const bool digital = (m->settings.source[p] == 1 && prof->pad_type_count == 0) || m->settings.pad_type[p] == 2;
    return digital ? t.pad_digital : t.pad_analog;
  }
  return t.pad;
}

// Returns the zero-based player whose card is due, or -1 for none. m->player_tab counts tabs, not
// players: with players 0 and 2 in the strip, tab 1 gives player 2.
int ui_draw_player_tabs(LauncherModel* m, const Theme* theme) {
  int players[8];
  const int n = tab_players(m, players);
  // No strip for fewer than two players or when the host manages them. The answer is then the
  // mask's first player, or player 0 without a mask.
  if (n < 2 || m->host.players_host_managed) {
    if (m->host.player_tab_mask) return n ? players[0] : -1;
    return m->players > 0 ? 0 : -1;
  }
  // The stored tab may come from a longer strip: tab 3 with two players left selects tab 1.
  const int selected = std::clamp(m->player_tab, 0, n - 1);
  const ImGuiIO& io = ImGui::GetIO();
  // Gamepad steps are ignored while an item is held, text is being typed, a popup is open or the
  // menu button is down; ImGui uses that button with the same focus inputs to switch windows.
  const bool quiet = ImGui::IsAnyItemActive() || io.WantTextInput ||
                     ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || io.NavInputs[ImGuiNavInput_Menu] > 0;
  int step = 0;
  if (!quiet && (io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad))
    step = (ImGui::IsNavInputTest(ImGuiNavInput_FocusNext, ImGuiInputReadMode_Pressed) ? 1 : 0) -
           (ImGui::IsNavInputTest(ImGuiNavInput_FocusPrev, ImGuiInputReadMode_Pressed) ? 1 : 0);
  char labels[8][24];
  const char* texts[8];
  bool on[8];
  for (int j = 0; j < n; ++j) {
    std::snprintf(labels[j], sizeof labels[j], "%s %d", "Player", players[j] + 1);
    texts[j] = labels[j];
    const FixedDevice* fd = m->host.fixed_device;
    // A titled fixed device lights its player's tab even when that player has source 0.
    on[j] = m->settings.source[players[j]] != 0 || (fd && fd->player == players[j] && fd->title && *fd->title);
  }
  TabStripColors colors;
  ui_card_colors(&colors, theme);
  const int chosen =
      ui_tab_strip("player_tabs", n, selected, texts, on, ImGui::GetContentRegionAvail().x, &colors, 4, step);
  m->player_tab = std::clamp(chosen, 0, 7);
  return players[chosen];
}

void ui_draw_player_row(LauncherModel* m, const Theme* theme, int p, float w) {
  begin_card(m, p, w, 260);
  // Read inside the card, so its padding is already taken off.
  const float row_w = ImGui::GetContentRegionAvail().x;
  // Hosts with a system-files block leave out a picture that did not load.
  const UiTexture picture = player_pad_picture(m, p);
  if (picture.id || !m->host.system_files_title || !*m->host.system_files_title) {
    ui_image_centered(picture, 120, 78, row_w);
    ImGui::Dummy(ImVec2(0, 6));
  }
  // Sources 3 and 4 get no pad type buttons; 3 is the mouse.
  if (pad_types_offered(m) && m->settings.source[p] != 3 && m->settings.source[p] != 4) {
    ui_draw_pad_type_buttons(m, theme, p, row_w);
    ImGui::Dummy(ImVec2(0, 6));
  }
  source_combo(m, p, row_w);
  mouse_port_combo(m, p, row_w);
  ImGui::Dummy(ImVec2(0, 4));
  // Button and status share the row: a row of 308 with a spacing of 8 gives each 150.
  const float half = (row_w - theme->spacing_y) / 2;
  configure_button(m, p, half);
  ImGui::SameLine(0, theme->spacing_y);
  // The status, centred in the remaining half both ways.
  const bool on = connected(m, p);
  // The 18 is the text's offset in status(), so dot and text are centred as one block.
  const float text_w = ImGui::CalcTextSize(on ? "connected" : "not assigned").x + 18;
  const ImVec2 at = ImGui::GetCursorPos();
  // max() keeps a long text from starting over the button. The 32 is the button's height: a 16
  // pixel font starts 8 pixels lower.
  ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (half - text_w) / 2), at.y + (32 - ImGui::GetFontSize()) / 2));
  status(m, theme, p);
  pak_combo(m, p, row_w);
  end_card(p);
}

// Puts the picture beside the controls from 480 pixels on and above them below that. Unlike
// ui_draw_player_row(), it offers pad types in a combo and has no mouse port choice.
void ui_draw_player_row_wide(LauncherModel* m, const Theme* theme, int p, float w) {
  begin_card(m, p, w, 200);
  const bool wide = w >= 480;
  float width = ImGui::GetContentRegionAvail().x;
  const float top = ImGui::GetCursorPosY();
  if (wide) {
    ui_image_fit(player_pad_picture(m, p), 132, 86);
    ImGui::SameLine(0, 18);
    width = w - 150;
    // The group makes later lines start right of the picture instead of at the card's left edge.
    ImGui::BeginGroup();
  } else {
    ui_image_centered(player_pad_picture(m, p), 120, 78, width);
    ImGui::Dummy(ImVec2(0, 6));
  }
  const float sp = theme->spacing_y;
  if (pad_types_offered(m)) {
    // In the narrow layout the type takes 40 percent: a width of 258 with spacing 8 gives it 100
    // and leaves 150 for the input.
    const float type_w = wide ? 150 : (width - sp) * 0.4f;
    const float x = ImGui::GetCursorPosX();
    ImGui::TextColored(v4(theme->text_muted), "Type");
    ImGui::SameLine(x + type_w + sp);
    ImGui::TextColored(v4(theme->text_muted), "Input");
    ui_draw_pad_type_combo(m, p, type_w, m->host.pad_type_per_player != 0);
    ImGui::SameLine(0, sp);
    const float rest = width - type_w - sp;
    source_combo(m, p, wide ? std::min(rest, 300.0f) : rest);
  } else {
    ImGui::TextColored(v4(theme->text_muted), "Input");
    source_combo(m, p, wide ? std::min(width, 300.0f) : width);
  }
  ImGui::Dummy(ImVec2(0, 6));
  const float button_w = wide ? 150 : (width - sp) / 2;
  configure_button(m, p, button_w);
  ImGui::SameLine(0, wide ? 16 : sp);
  const ImVec2 at = ImGui::GetCursorPos();
  const bool on = connected(m, p);
  const float text_w = ImGui::CalcTextSize(on ? "connected" : "not assigned").x + 18;
  ImGui::SetCursorPos(ImVec2(at.x + (wide ? 0 : std::max(0.0f, (button_w - text_w) / 2)),
                             at.y + (32 - ImGui::GetFontSize()) / 2));
  status(m, theme, p);
  pak_combo(m, p, width);
  if (wide) {
    ImGui::EndGroup();
    // Controls shorter than the 86 pixel picture would let end_card() measure too small a height,
    // so the cursor is moved down to the picture's end.
    if (ImGui::GetCursorPosY() < top + 86) ImGui::SetCursorPosY(top + 86);
  }
  end_card(p);
}

void ui_draw_players_section(LauncherModel* m, const Theme* theme) {
  if (m->host.players_host_managed) return;  // the host runs the players itself
  const int a = ui_draw_player_tabs(m, theme);
  if (a < 0) return;
  int players[8];
  const bool card_tabs = m->profile && m->profile->card_panel;
  // Beside a player that may hold a pak, a wide enough section keeps a second column for the pak's rows.
  const bool pak_player = a < pak_slot_count(m);
  const float avail = ImGui::GetContentRegionAvail().x;
  // With a spacing of 20 the second column needs 620 pixels, which makes each half 300.
  const bool two_columns = pak_player && avail >= theme->spacing_x + 600;
  const float half = (avail - theme->spacing_x) / 2;
  // A fixed device replaces its player's card entirely, so no source or "Configure" is drawn for
  // that player.
  if (const FixedDevice* fd = m->host.fixed_device; fd && fd->player == a && fd->title && *fd->title) {
    ImGui::Dummy(ImVec2(0, theme->spacing_y));
    ui_draw_fixed_device(fd, theme, !card_tabs && two_columns ? half : avail);
    return;
  }
  if (card_tabs) {
    // "pc_tab" and "pc" are separate ids, so each layout remembers its own height.
    begin_plain_child("pc_tab", 0, 220);
    ui_draw_player_row_wide(m, theme, a, ImGui::GetContentRegionAvail().x);
    end_plain_child("pc_tab");
    return;
  }
  if (tab_players(m, players) >= 2) ImGui::Dummy(ImVec2(0, theme->spacing_y));
  const float w = two_columns ? half : avail;
  begin_plain_child("pc", w, 260);
  ui_draw_player_row(m, theme, a, ImGui::GetContentRegionAvail().x);
  end_plain_child("pc");
  // The card's width was settled by pak_player alone, so it does not jump when the chosen pak has
  // rows or none.
  if (!pak_player || !pak_has_rows(m, a)) return;
  if (two_columns) ImGui::SameLine(0, theme->spacing_x);
  else ImGui::Dummy(ImVec2(0, theme->spacing_x));
  if (const LauncherContentHooks* c = launcher_content_hooks(); c && c->pak_rows) c->pak_rows(m, theme, a, w);
}

// The peripherals are drawn even when the players section returns early.
void ui_panel_controller(LauncherModel* m, const Theme* theme) {
  ui_draw_players_section(m, theme);
  ui_draw_peripherals(m, theme);
}
