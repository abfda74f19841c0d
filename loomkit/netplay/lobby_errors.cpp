// The lobby server's error codes turned into the messages the lobby shows.
#include <cstring>
#include <string>

#include "loomkit/netplay/netplay.h"

namespace {

// Turns a lobby error code into a message and a kind that tells a rejected player name or lobby
// name apart from a general status. Fixed messages come from a table searched by exact code, while
// codes whose wording depends on the caller's arguments are handled in the function after it. A
// code that matches nothing is still shown by its own text, so the caller always gets a message.
struct ErrorText {
  const char* code;
  const char* text;
};

// A code with one fixed status message needs only a row here. The search stops at the first match,
// so a repeated code would never reach its second row.
constexpr ErrorText kStatusTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"ice_not_connected",
     "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
     "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
    {"host_relay_unproven",
     "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
     "connected, then press Play again."},
    {"host_relay_spectators", "A match carried by the host can't include spectators. Remove them and press Play again."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy Quillnet main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Server texts are data: they are joined as strings, never used as a format.
std::string cut(std::string text, size_t limit) {
  // The limit counts bytes, not characters, and shorter texts pass unchanged. Callers give 159,
  // which with the terminator fills the 160-byte netplay_status buffer; a 200-byte text would keep
  // its first 159.
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace

LobbyErrorEffect lobby_error_effect(const char* code, bool relay_in_use, const char* matchmaking) {
  // A null code becomes an empty string, so the comparisons below are valid; it matches no entry
  // and ends in the general fallback.
  const std::string c = code ? code : "";
  if (c == "name_rejected") return {kLobbyErrorName, "That name can't be used. Please pick another one."};
  if (c == "lobby_name_rejected")
    return {kLobbyErrorLobbyName, "That lobby name can't be used. Please rename the lobby."};
  for (const ErrorText& e : kStatusTexts)
    if (c == e.code) return {kLobbyErrorStatus, cut(e.text, 159)};
  // Kept out of the table because one code has two explanations: with the relay in use a guest
  // isn't connected yet, otherwise the host's port or public endpoint is the likely cause.
  if (c == "relay_unavailable")
    return {kLobbyErrorStatus,
            cut(relay_in_use ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                           "seat to show connected and remove any spectators."
                         : "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                           "was found. Check port forwarding/UPnP and remove any spectators.",
                159)};
  // The caller's matchmaking text is used when it has one. Null or empty gives "Matchmaking:
  // Cooldown For Declining".
  if (c == "cooldown")
    return {kLobbyErrorStatus,
            cut(std::string("Matchmaking: ") + (matchmaking && *matchmaking ? matchmaking : "Cooldown For Declining"),
                159)};
  // Unknown codes stay visible for diagnosis: "room_full" would give "Lobby error: room_full". The
  // prefix takes 13 bytes, leaving 146 for the code before it is cut.
  return {kLobbyErrorStatus, cut("Lobby error: " + c, 159)};
}
