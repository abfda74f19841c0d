// Launcher netplay: the host's lobby interface, its records, the moderation list, network settings, the UDP
// port probe, server error texts, seat drag rules and the match launch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LauncherSettings;

// ---- Records the interface fills (zeroed by the caller first) ----------------------------------------------------

struct LobbyInfo {
  char id[40];  // a LAN / Direct IP lobby: "lan:" and its address and port
  char name[160];
  int32_t players;
  int32_t capacity;
  int32_t locked;
  int32_t latency_ms;  // negative: unknown
  int32_t lobby_type;  // 1: two linked consoles
  char region[4];
  int32_t spectators_allowed;
  int32_t spectator_capacity;
  int32_t spectators;
  int32_t latency_estimated;
};
static_assert(sizeof(LobbyInfo) == 240);

struct OnlinePlayer {
  char name[64];
  char account_id[40];
  char region[4];
  char lobby_name[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t is_local;
};

struct RoomMember {
  int32_t seat;  // players 0..7; spectators from the spectator base seat
  char name[64];  // empty: seat free
  char account_id[40];
  int32_t ready;
  int32_t is_host;
  int32_t latency_ms;  // negative: not measured
  int32_t is_local;
  int32_t bios_known;
  int32_t bios_dump;
  int32_t open_bios;
  int32_t spectator;
  int32_t card_capable;
  int32_t card_present;
  int32_t card_offered;
  char region[4];  // two letters: the flag
  int32_t mods_checked;
  int32_t mods_missing;
  int32_t files_missing;
  char files[256];  // ";"-separated "package/feature" items
};
static_assert(sizeof(RoomMember) == 424);

struct ModPlanEntry {
  char package_id[128];
  char name[64];
  int32_t enabled;
  char reserved[296];
  char features[192];  // feature ids joined by ","
};
static_assert(sizeof(ModPlanEntry) == 684 && offsetof(ModPlanEntry, features) == 492);

struct ChatLine {
  char sender[64];
  char message_id[40];
  char account_id[40];
  char text[256];
  int32_t local;
  int32_t system;
  int32_t serial;
};

struct AutomatchQueue {
  char id[48];
  char label[64];
  char description[128];
  char release[52];
};

struct MatchOpponent {
  char name[64];
  char handle[64];
  char region[4];
  char queue_label[64];
  int32_t latency_ms;  // negative: not known
  int32_t seconds_left;
};
static_assert(sizeof(MatchOpponent) == 204 && offsetof(MatchOpponent, latency_ms) == 196);

struct LocalAddress {
  char address[64];
  char label[64];
};

// The launch record; the launcher reads only these fields, the rest is the host's.
struct MatchLaunch {
  int32_t enabled;
  int32_t seat;
  uint8_t host_fields[132];
  uint32_t session;
  int32_t input_delay;
  uint8_t host_tail[100];
};
static_assert(sizeof(MatchLaunch) == 248 && offsetof(MatchLaunch, session) == 140 &&
              offsetof(MatchLaunch, input_delay) == 144);

// ---- The interface: user data then slots 1..125, each taking the user data first; an empty slot is not offered.
// Action slots answer 0 for success. Returned texts stay valid until the next call.

using NetplaySlot = void (*)();  // a slot this launcher does not call

struct NetplayInterface {
  void* user;
  const char* (*lobby_server_url)(void*);                   // 1
  void (*set_lobby_server_url)(void*, const char*);          // 2
  int (*connect_server)(void*);                              // 3
  int (*is_connected)(void*);                                // 4
  void (*poll)(void*);                                       // 5
  void (*set_player_name)(void*, const char*);               // 6
  const char* (*stored_player_name)(void*);                  // 7
  void (*refresh_lobbies)(void*);                            // 8
  int (*lobby_count)(void*);                                 // 9
  int (*get_lobby)(void*, int, LobbyInfo*);                  // 10
  int (*primary_local_address)(void*, char*, int);           // 11
  int (*public_address)(void*, char*, int);                  // 12
  int (*host_lobby)(void*, const char* name, const char* address, const char* password, LauncherSettings*,
                    int seats, int lan_only);                // 13
  int (*join_lobby)(void*, const char* id, const char* password, const char* bind);  // 14
  void (*leave_lobby)(void*);                                // 15
  int (*in_room)(void*);                                     // 16
  int (*is_host)(void*);                                     // 17
  int (*member_count)(void*);                                // 18
  int (*get_member)(void*, int, RoomMember*);                // 19
  int (*move_member)(void*, int from, int to);               // 20
  NetplaySlot slot21, slot22;
  void (*set_pre_start)(void*, int);                         // 23
  int (*start_match)(void*, LauncherSettings*);              // 24
  int (*launch_pending)(void*);                              // 25
  void (*ack_launch)(void*);                                 // 26
  int (*poll_launch)(void*, MatchLaunch*);                   // 27
  int (*local_address)(void*, int, LocalAddress*);           // 28
  int (*kick_member)(void*, int seat);                       // 29
  const char* (*last_error)(void*);                          // 30
  void (*clear_error)(void*);                                // 31
  int (*input_delay)(void*);                                 // 32
  void (*set_input_delay)(void*, int);                       // 33
  NetplaySlot slot34, slot35;
  int (*room_seat_count)(void*);                             // 36
  NetplaySlot slot37, slot38;
  int (*rollback_enabled)(void*);                            // 39
  void (*set_rollback_enabled)(void*, int);                  // 40
  int (*input_prediction)(void*);                            // 41
  void (*set_input_prediction)(void*, int);                  // 42
  int (*multitap_analog)(void*);                             // 43
  void (*set_multitap_analog)(void*, int);                   // 44
  int (*is_connecting)(void*);                               // 45
  NetplaySlot slot46, slot47, slot48, slot49, slot50, slot51, slot52;
  int (*link_lobby_offered)(void*);                          // 53
  int (*lobby_type)(void*);                                  // 54
  void (*set_lobby_type)(void*, int);                        // 55
  NetplaySlot slot56;
  int (*mod_plan_count)(void*);                              // 57
  int (*get_mod_plan_entry)(void*, int, ModPlanEntry*);      // 58
  int (*pre_start_query)(void*);                             // 59
  NetplaySlot slot60, slot61, slot62, slot63;
  int (*move_self)(void*, int seat);                         // 64
  int (*request_swap)(void*, int seat);                      // 65
  int (*pending_swap_request)(void*, char* name, int size, int* seat);  // 66
  void (*answer_swap)(void*, int accept);                    // 67
  int (*swap_request_state)(void*);                          // 68
  void (*clear_swap_request_state)(void*);                   // 69
  int (*allow_spectators)(void*);                            // 70
  void (*set_allow_spectators)(void*, int);                  // 71
  int (*spectators_enabled)(void*);                          // 72
  int (*spectator_seat_count)(void*);                        // 73
  NetplaySlot slot74, slot75;
  int (*spectator_base_seat)(void*);                         // 76
  int (*update_memory_card)(void*, int usable, int offered);  // 77
  int (*guest_cards_allowed)(void*);                         // 78
  void (*set_guest_cards_allowed)(void*, int);               // 79
  int (*send_chat)(void*, const char*);                      // 80
  int (*chat_line_count)(void*);                             // 81
  int (*get_chat_line)(void*, int, ChatLine*);               // 82
  int (*host_may_spectate)(void*);                           // 83
  int (*online_player_count)(void*);                         // 84
  int (*get_online_player)(void*, int, OnlinePlayer*);       // 85
  int (*send_server_chat)(void*, const char*);               // 86
  int (*server_chat_line_count)(void*);                      // 87
  int (*get_server_chat_line)(void*, int, ChatLine*);        // 88
  int (*name_rejected)(void*, const char* name);             // 89
  int (*sign_in_available)(void*);                           // 90
  int (*start_sign_in)(void*);                               // 91
  int (*sign_in_state)(void*);                               // 92
  const char* (*display_name)(void*);                        // 93
  const char* (*account_handle)(void*);                      // 94
  const char* (*sign_in_error)(void*);                       // 95
  void (*sign_out)(void*);                                   // 96
  int (*set_display_name)(void*, const char*);               // 97
  int (*report_message)(void*, const char* const* message_ids, int count, const char* reason,
                        const char* note);                   // 98
  void (*set_blocked_ids)(void*, const char*);               // 99
  void (*set_list_scope)(void*, int);                        // 100
  int (*automatch_offered)(void*);                           // 101
  int (*queue_count)(void*);                                 // 102
  int (*get_queue)(void*, int, AutomatchQueue*);             // 103
  int (*join_queue)(void*, const AutomatchQueue*);           // 104
  void (*leave_queue)(void*);                                // 105
  int (*automatch_state)(void*);                             // 106
  int (*queued_seconds)(void*);                              // 107
  int (*queue_waiting_count)(void*);                         // 108
  int (*matched_opponent)(void*, MatchOpponent*);            // 109
  void (*answer_match)(void*, int accept);                   // 110
  const char* (*matchmaking_text)(void*);                    // 111
  int (*connection_type_count)(void*);                       // 112
  const char* (*connection_type_name)(void*, int index, int* id);  // 113
  int (*connection_type)(void*);                             // 114
  void (*set_connection_type)(void*, int);                   // 115
  int (*lobby_player_count)(void*, int lan);                 // 116
  int (*set_max_players)(void*, int);                        // 117
  // A launch record handed over at start; nonzero refuses it with a reason (reason_size bytes, 512).
  int (*accept_launch_record)(void*, const char* record, char* reason, int reason_size);  // 118
  NetplaySlot slot119;
  void (*first_open_switch_a)(void*, int);                   // 120
  int (*match_relay_text)(void*, char*, int);                // 121
  void (*set_local_ready)(void*, int);                       // 122
  int (*relay_in_use)(void*);                                // 123
  void (*first_open_switch_b)(void*, int);                   // 124
  const char* (*connection_type_label)(void*);               // 125
};
static_assert(sizeof(NetplayInterface) == 126 * sizeof(void*));
static_assert(offsetof(NetplayInterface, start_match) == 24 * sizeof(void*));
static_assert(offsetof(NetplayInterface, is_connecting) == 45 * sizeof(void*));
static_assert(offsetof(NetplayInterface, set_list_scope) == 100 * sizeof(void*));
static_assert(offsetof(NetplayInterface, connection_type_label) == 125 * sizeof(void*));

// ---- Moderation list (moderation.ini in the launcher's resource root) -------------------------------------------

struct ModerationEntry {
  char account_id[40];
  char label[64];
  int32_t state;  // 1 ignored, 2 blocked
};
constexpr int kModerationMax = 512;

// Empties the list, remembers "<root>/moderation.ini" (root "." when empty) and reads it.
void netplay_moderation_read(const char* root);
// 0 written, -1 not loaded or not writable.
int netplay_moderation_write();
// State 0 removes; every change writes the file. Control characters and '=' never reach the file.
void netplay_moderation_set(const char* account_id, const char* label, int state);
int netplay_moderation_state(const char* account_id);
const std::vector<ModerationEntry>& netplay_moderation_entries();
// The blocked ids joined by ";" (at most 10,495 characters, whole ids only).
std::string netplay_blocked_text();
// Sends the blocked ids when connected and changed since the last send; forgets the send when disconnected.
void netplay_push_blocked(const NetplayInterface* api);

struct ReportReason {
  const char* code;
  const char* label;
};
extern const ReportReason report_reasons[7];

// ---- Network settings and the UDP port probe --------------------------------------------------------------------

// True when a UDP socket could be bound to the port on all local addresses (and was released again). A free
// port may still be taken before the lobby binds it: the bind that follows must handle its own failure.
bool netplay_udp_port_free(int port);
// The first free port of start .. start + 31 (not above 65535), or -1; a start outside 1..65535 means 7777.
int netplay_find_udp_port(int start);

struct NetworkSettings {
  std::string lobby_url;          // 255 characters
  std::string lan_address = "Detecting...";
  std::string preferred_address;  // 63
  std::string preferred_port = "7777";  // 15
};
// "saves/netplay/network settings" below `base` (the working folder when empty).
bool netplay_settings_read(NetworkSettings& s, const char* base = nullptr);
bool netplay_settings_write(const NetworkSettings& s, const char* base = nullptr);
// Refreshes the address list from the interface and picks the advertised one.
void netplay_local_addresses(const NetplayInterface* api, NetworkSettings& s, std::vector<LocalAddress>& list);

// ---- Lobby server errors ----------------------------------------------------------------------------------------

enum LobbyErrorKind : int { kLobbyErrorStatus = 0, kLobbyErrorName = 1, kLobbyErrorLobbyName = 2 };
struct LobbyErrorEffect {
  int kind;
  std::string text;  // status texts cut to 159 characters, name errors to 127
};
// The message of an error code; `relay_in_use` and `matchmaking` are the interface's answers (or null).
LobbyErrorEffect lobby_error_effect(const char* code, bool relay_in_use, const char* matchmaking);

// ---- Seats ------------------------------------------------------------------------------------------------------

struct SeatDrop {
  bool is_host;
  bool dragged_is_local;
  bool crosses_tables;         // the source or the target is the spectator table
  bool target_occupied;
  bool target_occupant_is_host;
  bool host_into_spectators;   // the host moves itself into the spectator table
  bool guest_spectator_onto_host;  // a guest in the spectator table drops onto the host's seat
};
enum SeatAction : int {
  kSeatNothing = 0,
  kSeatMoveMember,   // move_member (dragged seat, target seat)
  kSeatRequestSwap,  // request_swap (target seat)
  kSeatMoveSelf,     // move_self (target seat)
  kSeatRefused       // the room cannot put the host among the spectators
};
// What a drop does, from the slots the interface offers.
int seat_drop_action(const SeatDrop& drop, const NetplayInterface* api);
// Carries a drop of seat `from` onto seat `to` (row `row` of the table with `prefix`) out through the interface; a
// refusal or a failed call leaves its text in `status`.
void seat_drop_apply(const SeatDrop& drop, const NetplayInterface* api, int from, int to, const char* prefix, int row,
                     const char* dragged_name, const char* occupant_name, char* status, size_t size);

// ---- Match start ------------------------------------------------------------------------------------------------

// Input delay from the highest peer latency (rollback on, or the delay-sync rule).
int netplay_auto_delay(int rtt_ms, bool rollback);
int netplay_auto_prediction(int delay);
// The launch record as the settings' session block receives it.
void netplay_copy_launch(const MatchLaunch& launch, uint8_t block[248]);

// ---- The launcher's hand-off and the area's hooks ----------------------------------------------------------------

struct HostDescription;
// Netplay hand-off: 0 when RECOMP_NETPLAY_LAUNCH is unset or empty; else nonzero with *result_code set
// (kLauncherPlay when the match was taken, kLauncherRefused when not).
int netplay_launch_handoff(LauncherSettings* settings, const HostDescription* host, const char* last_image,
                           int* result_code);
// The launch-record refusal's status text: {"ok":false,"why":"<escaped reason>"}.
std::string netplay_refusal_status(const char* reason);
// Installs the netplay area into the shell: the lobby pages, the header, footer and body steps, the hand-off and
// the "netplay:" script verb. The host calls it before run_window.
void netplay_launcher_install();
