// The netplay area's hooks: what the shell's entry, frame loop, body and script reach of the lobby.
#include "loomkit/netplay/lobby.h"
#include "loomkit/netplay/lobby_pages.h"
#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/shell.h"

namespace {

// Connects the lobby code to the shell by filling a table of callbacks and registering one draw
// function for the four netplay pages.
void begin(LauncherModel*) { netplay_moderation_read(launcher_user_folder()); }

// The shell is given the address of this table, which has static storage and so outlives the
// install call.
constexpr LauncherNetplayHooks kHooks = {
    .handoff = netplay_launch_handoff,
    .begin = begin,
    .model_start = lobby_model_init,
    .body_frame = lobby_body_frame,
    .header = lobby_draw_header,
    .footer = lobby_draw_footer,
    .page_change = lobby_page_change,
    .back = lobby_back,
    .view = lobby_view,
    .drop_file = lobby_room_drop_file,
    .in_room = lobby_in_room,
    .local_seat = lobby_local_seat,
    .script = netplay_script_hook,
};

}  // namespace

// The four pages share lobby_draw_page, so a new netplay page needs an entry in this list as well.
void netplay_launcher_install() {
  launcher_netplay_hooks_install(&kHooks);
  for (LauncherPage page : {kPageLobbies, kPageLobbyRoom, kPageNetplayMode, kPageSignIn})
    launcher_page_install(page, lobby_draw_page);
}
