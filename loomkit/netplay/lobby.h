// The lobby pages: their shared state, navigation, the room view, match start and launch, the pages themselves
// and the "netplay:" script hook. Everything here runs only with a host that gives a NetplayInterface.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/shell.h"

struct LauncherModel;
struct Theme;

// The lobby's part of the launcher run, reset with the model.
struct LobbyState {
  bool netplay_opened = false;
  int32_t lobby_mode = 0;  // 0 not chosen, 1 LAN / Direct IP, 2 online
  bool connect_requested = false;
  char netplay_status[160] = {};
  int32_t selected_lobby = -1;
  bool lan_only = false;
  bool lan_room = false;
  char room_address[96] = {};
  int32_t room_players = 0;
  int32_t host_seats = 0;
  bool room_settings_open = false;
  int32_t match_delay = 6;
  bool manual_delay = false;
  int32_t match_prediction = 10;
  bool manual_prediction = false;
  bool match_rollback = true;
  bool match_settings_read = false;
  int32_t chat_seen = 0, chat_latest = 0, side_tab = 0;
  char chat_edit[256] = {};
  bool chat_focus = false;
  char server_chat_edit[256] = {};
  int32_t server_chat_seen = 0;
  bool server_chat_focus = false;
  // Name prompt, host and join modals.
  bool name_modal_open = false, name_prompted = false;
  // Starts (UI clock seconds, 0 not running) of the saved sign-in check and of the browser wait.
  double sign_in_check_start = 0, sign_in_wait_start = 0;
  char name_error[128] = {};
  char name_edit[64] = {};
  char lobby_name[96] = {};
  char lobby_name_error[128] = {};
  char host_password[64] = {};
  char host_error[160] = {};
  bool host_modal_open = false;
  bool join_modal_open = false, join_direct_open = false;
  char direct_ip[64] = "127.0.0.1";
  char direct_port[16] = "7777";
  char join_password[64] = {};
  bool network_modal_open = false;
  bool automatch_modal_open = false, match_found_open = false;
  char room_public_address[64] = {};
  bool public_fetched = false;
  double keep_seat_until = 0;
  // Swap request being answered ("Swap seats?"), with the asker's name and seat.
  bool swap_modal_open = false;
  char swap_name[64] = {};
  int32_t swap_seat = -1;
  bool rom_needed_open = false, rom_needed_dismissed = false;
  bool match_found_shown = false;  // the "Match found" modal is showing
  // Moderation and report modals.
  bool moderation_open = false, report_open = false;
  char report_message_id[40] = {};
  char report_name[64] = {};
  int32_t report_reason = 0;
  char report_note[512] = {};
  char report_error[160] = {};
  NetworkSettings network;
  std::vector<LocalAddress> local_addresses;
};

LobbyState& lobby_state();
// True the first time the netplay pages are shown in the process: the network settings are read then.
bool lobby_network_first_read();
// Tests: the next netplay page reads the network settings again.
void lobby_forget_network();
// The model's netplay interface when netplay is enabled, else null.
const NetplayInterface* lobby_api(const LauncherModel* m);

// Resets the lobby state for a freshly built model and applies the host's start-on-lobby request.
void lobby_model_init(LauncherModel* m);
// Page changes of the netplay flow (hook, connect flag, room chat reset).
void lobby_open_page(LauncherModel* m, LauncherPage page);
void lobby_leave_flow(LauncherModel* m);
// What any page change does to the flow before the page is shown (room chat reset, connect flag), without telling
// the host's netplay hook (launcher_set_page calls it).
void lobby_page_change(LauncherModel* m, LauncherPage page);
// The script's "view:" with a netplay interface: its pages open the flow, Home leaves it (true: taken).
bool lobby_view(LauncherModel* m, LauncherPage page);
// "< Back": the lobby list and sign-in go back to the mode page, any other page leaves the flow.
void lobby_back(LauncherModel* m);
// The header's additions on the netplay pages (true: they stand in for "< Back").
bool lobby_draw_header(LauncherModel* m, float right, float header_top);
// The local player's seat in the room (its own member, else the member of its name), 0 without one.
int lobby_local_seat(const LauncherModel* m);
void netplay_reconnect(LauncherModel* m);
void netplay_connect(LauncherModel* m);
void netplay_leave(LauncherModel* m);
bool lobby_in_room(const LauncherModel* m);
// A battery save (".sav" or ".srm", any case) dropped on the room page of a joined room becomes the player's own
// save in the host's cartridge library; false when the drop is not for it.
bool lobby_room_drop_file(LauncherModel* m, const char* path);
// The host's cartridge library asks for a cartridges tab beside the room's chat.
bool lobby_room_has_tabs(const LauncherModel* m);
// The disc rule for hosting and joining; the disc's own message for a refusal (may be empty) goes to `reason`.
bool lobby_disc_rule(const LauncherModel* m, std::string* reason);
// Room page switching, once a frame before the page is drawn.
void lobby_body_frame(LauncherModel* m);
// Shows and clears the interface's last error.
void lobby_error_text(LauncherModel* m);

// ---- room view ----
struct RoomView {
  RoomMember players[8];
  bool occupied[8];
  RoomMember spectators[4];
  bool present[4];
  int seat_count, spectator_seats, spectator_base;
  int seated;
  int not_ready;
  char not_ready_names[160];
  int needs_files;
  char needs_files_text[256];
  int missing_plan_files;
  char missing_plan_labels[160];
  bool local_image_needed, is_host, link_lobby;
};
void room_view_build(LauncherModel* m, RoomView* v);
// A file the room's mod plan needs that this machine has not selected yet.
struct ModPlanFile {
  std::string package, feature, entry;
  ModResource resource;
};
// Unique by label; empty without the model's mod manager (its resource operations) or the plan slots.
std::vector<ModPlanFile> mod_plan_missing_files(const LauncherModel* m, const NetplayInterface* api);
// The labels of ";"-separated "package/feature" needs, ", "-joined; a feature without required files stands for
// itself.
std::string mod_files_text(const LauncherModel* m, const char* needs);
int room_max_peer_rtt(const NetplayInterface* api);
// PLAY's gate for the host: seated players, own image, readiness and files.
bool room_view_can_start(const RoomView& v);
// The host's player count as the capacity rules read it (1 or less gives 2, at most 8).
int lobby_capacity(const LauncherModel* m, bool lan);

// ---- match start and launch ----
bool netplay_start_match(LauncherModel* m);
void netplay_launch(LauncherModel* m);

// ---- hosting and joining ----
void netplay_join_selected(LauncherModel* m);
void netplay_host_default(LauncherModel* m);
// The Host Lobby modal's "Create Lobby"; true when the lobby was created.
bool netplay_host_create(LauncherModel* m);
// "0.0.0.0:<port>" near 7778 into out; false with the status set when there is none.
bool lobby_bind_address(LauncherModel* m, char* out, size_t size);
// Joins by "lan:<ip>:<port>"; the answer of join_lobby (or -1 without one).
int netplay_join_direct(LauncherModel* m, const char* ip, const char* port, const char* password);
bool lobby_port_text_valid(const char* port);
void netplay_automatch_join(LauncherModel* m, bool queued);

// ---- pages and modals (ImGui) ----
void lobby_draw_page(LauncherModel* m, const Theme* theme);
// The footer of pages 3 and 7; x, y, width and height of the footer row.
void lobby_draw_footer(LauncherModel* m, const Theme* theme, float x, float y, float w, float h);

// The text a chat field sends, after its leading blanks; trailing blanks leave the field. Null (field untouched)
// when it holds only blanks.
const char* chat_edit_take(char* edit);

// Right-click menu of a player name (online mode only), attached to the item drawn just before it.
void ui_draw_player_menu(LauncherModel* m, const Theme* theme, const char* account_id, const char* name,
                         const char* message_id);
// "Ignored & Blocked" and "Report Message", drawn every frame after the page.
void lobby_draw_moderation_modals(LauncherModel* m, const Theme* theme);

// ---- script ----
// 1 done, 0 not yet, -1 refused.
int netplay_script_hook(LauncherModel* m, const char* command);
