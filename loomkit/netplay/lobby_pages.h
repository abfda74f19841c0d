// The lobby pages and the parts they share (private to the netplay area).
//   NETPLAY mode page  ui_draw_netplay_mode_page  netplay_mode_page.cpp
//   sign-in page       ui_draw_sign_in_page       sign_in_page.cpp
//   LOBBIES page       ui_draw_lobbies_page       lobbies_page.cpp
//   room page          ui_draw_lobby_room         room_page.cpp
//   lobby modals       ui_modal_*                 lobby_modals.cpp
//   chat panels        ui_draw_lobby_chat         lobby_chat.cpp
//   dispatch, helpers  lobby_draw_page            lobby_common.cpp
#pragma once
#include <cstdint>

#include "loomkit/netplay/lobby.h"
#include "loomkit/shell/shell.h"

namespace lobby_ui {

// Declares what the netplay pages, modals and chat panels share: drawing functions that take the
// launcher model and theme, and small queries on the model or the network interface. Nearly all
// drawing functions return nothing, so a user's choice has to travel through the model, the shared
// lobby state or the interface, not through a result. Functions that take the interface pointer
// get it from their caller; the others have only the model to find it through.
inline constexpr const char* kNoOnlinePlay = "Online play is not available in this build.";

// lobby_common.cpp
void netplay_select_game_image(LauncherModel* m);
bool psx_room(const LauncherModel* m);
bool slot1_card_usable(const LauncherModel* m);
bool sign_in_offered(const NetplayInterface* api);
int sign_in_state_of(const NetplayInterface* api);
bool signed_in(const NetplayInterface* api);
const char* display_name_of(const NetplayInterface* api);
const char* sign_in_error_of(const NetplayInterface* api);
void ui_draw_view_size(LauncherModel* m);

// netplay_mode_page.cpp, sign_in_page.cpp
void ui_draw_netplay_mode_page(LauncherModel* m, const Theme* t);
void ui_draw_sign_in_page(LauncherModel* m, const Theme* t);
bool ui_draw_sign_in_block(const Theme* t, const NetplayInterface* api);

// lobby_chat.cpp
struct ChatSource {
  // Opaque pointer meant for the first argument of the three callbacks, so whatever it points to
  // has to outlive the panel's use of the source.
  void* user;
  int (*send)(void*, const char*);
  int (*count)(void*);
  int (*get)(void*, int, ChatLine*);
};
// The source supplies the chat, while the caller owns the text, seen mark and focus flag behind
// the pointers, so each chat can keep its own between frames. The edit buffer comes without a
// size, so caller and implementation must agree on its length.
void ui_draw_chat_panel(LauncherModel* m, const Theme* t, const ChatSource& src, const char* id, const char* title,
                        const char* empty, const char* hint, const char* failure, char* edit, int32_t* seen,
                        bool* focus);
void ui_draw_lobby_chat(LauncherModel* m, const Theme* t, const NetplayInterface* api, bool in_tab);
void ui_draw_lobby_side_tabs(LauncherModel* m, const Theme* t, const NetplayInterface* api);

// lobbies_page.cpp
void ui_draw_lobbies_page(LauncherModel* m, const Theme* t);
void draw_lobbies_footer(LauncherModel* m, const Theme* t, const NetplayInterface* api, float x, float y, float w,
                         float h);

// room_page.cpp
void ui_readonly_field(const char* id, const char* text, float width, const Theme* t);
void ui_draw_lobby_room(LauncherModel* m, const Theme* t);
// Takes the height before the width, the reverse of draw_lobbies_footer. Both are floats, so
// swapped arguments still compile.
void ui_draw_lobby_room_footer(LauncherModel* m, const Theme* t, float x, float y, float h, float w);

// lobby_modals.cpp
void ui_modal_player_name(LauncherModel* m, const Theme* t, const NetplayInterface* api);
void ui_modal_host_lobby(LauncherModel* m, const Theme* t, const NetplayInterface* api);
void ui_modal_join_lobby(LauncherModel* m, const Theme* t, const NetplayInterface* api);
void ui_modal_join_direct(LauncherModel* m, const Theme* t);
void ui_modal_network_settings(LauncherModel* m, const Theme* t, const NetplayInterface* api);
void ui_modal_automatch(LauncherModel* m, const Theme* t, const NetplayInterface* api);

}  // namespace lobby_ui
