// Seat drag rules of the room tables and the automatic delay and prediction of a match start.
#include <cstdio>
#include <cstring>

#include "loomkit/netplay/netplay.h"

// Turns a drop between room seats into at most one call on the host's interface, and derives a
// match's input delay and prediction from latency. seat_drop_action only decides, treating an
// empty slot as something the room cannot do; seat_drop_apply acts on that answer and writes to
// status only on failure or refusal. A host moves other people directly, while everyone else can
// move only themselves or ask for a swap.
int seat_drop_action(const SeatDrop& d, const NetplayInterface* api) {
  if (!api) return kSeatNothing;
  const bool host_may_spectate = api->host_may_spectate && api->host_may_spectate(api->user) != 0;
  if (d.is_host && api->move_member && (!d.dragged_is_local || (d.crosses_tables && host_may_spectate)))
    return kSeatMoveMember;
  // A host dragging its own row within one table also gets past the test above, and then swaps or
  // moves like a guest.
  if (!d.dragged_is_local) return kSeatNothing;
  if (d.crosses_tables && (d.host_into_spectators || d.guest_spectator_onto_host) && !host_may_spectate)
    return kSeatRefused;
  return d.target_occupied ? kSeatRequestSwap : kSeatMoveSelf;
}

void seat_drop_apply(const SeatDrop& d, const NetplayInterface* api, int from, int to, const char* prefix, int row,
                     const char* dragged_name, const char* occupant_name, char* status, size_t size) {
  switch (seat_drop_action(d, api)) {
    case kSeatMoveMember:
      // No null test is needed: kSeatMoveMember is chosen only when the slot is filled.
      if (api->move_member(api->user, from, to) != 0)
        std::snprintf(status, size, "Could not move %s to %s%d.", dragged_name, prefix, row + 1);
      break;
    case kSeatRequestSwap:
      // A row is draggable with either slot, so the one this drop needs may be missing.
      if (!api->request_swap) std::snprintf(status, size, "%s%d is taken.", prefix, row + 1);
      else if (api->request_swap(api->user, to) != 0)
        std::snprintf(status, size, "Could not ask %s to swap seats.", occupant_name);
      break;
    case kSeatMoveSelf:
      if (!api->move_self || api->move_self(api->user, to) != 0)
        std::snprintf(status, size, "Could not move to %s%d (seat refused by the host).", prefix, row + 1);
      break;
    case kSeatRefused:
      std::snprintf(status, size, "%s", "This room cannot run the match with the host in the spectator table.");
      break;
    default:
      break;
  }
}

int netplay_auto_delay(int rtt, bool rollback) {
  if (rtt < 0) rtt = 0;
  if (rollback) {
    if (rtt <= 49) return 4;
    if (rtt <= 79) return 5;
    if (rtt <= 119) return 7;
    if (rtt <= 159) return 8;
    if (rtt <= 199) return 9;
    return 10;
  }
  // Leaving here first keeps rtt * 60 below from overflowing an int.
  if (rtt > 60000) return 20;
  // Converts milliseconds to sixtieths of a second, rounded up: 50 ms gives 3999 / 1000 = 3, so
  // the delay is 6.
  const int x = (rtt * 60 + 999) / 1000;
  if (x <= 0) return 4;
  return x < 18 ? x + 3 : 20;
}

int netplay_auto_prediction(int delay) {
  if (delay < 2) return 6;
  // Four more than the delay, capped at 16: a delay of 7 gives 11, and 12 or more gives 16.
  return delay + 4 < 16 ? delay + 4 : 16;
}

void netplay_copy_launch(const MatchLaunch& launch, uint8_t block[248]) { std::memcpy(block, &launch, 248); }
