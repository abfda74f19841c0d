// Memory cards that the host keeps itself (the host's card table): one row per host card slot with its card file,
// the host's view of the card and the PLAY gate on a card that cannot be used.
#pragma once
#include <cstdint>

#include "loomkit/shell/shell.h"

struct HostCardSlotInfo {
  const char* label;       // or null: "Card %d"
  const char* empty_text;  // or null: "No card"
  const char* const* patterns;
  int32_t pattern_count;
  const char* pattern_desc;
};


// Callbacks answer 0 for success; error texts go into a 256-byte buffer.
struct HostCardOps {
  const HostCardSlotInfo* slots;
  int32_t count;  // 1 or 2; any other count turns host cards off
  void* user_data;
  int (*use_card)(void* user, int slot, const char* path, char* error, int error_size);
  int (*create_card)(void* user, int slot, const char* path, char* error, int error_size);  // optional
  int32_t enable_switch;  // each slot has an "Enabled" switch (card_enabled)
  int (*card_state)(void* user, int slot, const char* path, HostCardState* state);
  int (*default_card)(void* user, int slot, char* path, int path_size, char* error, int error_size);  // optional
  int (*convert_card)(void* user, int slot, const char* source, char* path, int path_size, char* error,
                      int error_size);  // optional
};

enum HostCardMode : int32_t { kHostCardUse = 0, kHostCardCreate = 1, kHostCardConvert = 2 };

// Host cards are on: a save kind 3 profile and a table with slots, use_card and 1 or 2 cards.
bool host_cards_usable(const LauncherModel* model);
// Sets a slot's card through the host; 1 when the host took it (error in host_card_error otherwise).
int card_set_path(LauncherModel* model, int slot, const char* path, int mode);
// "New" (a card created there) and "Browse" (a card converted for use) of a slot row.
void picker_done_card1(LauncherModel* model, int slot, const char* path);
void picker_done_card2(LauncherModel* model, int slot, const char* path);
// Refreshes a slot's state: the host's default card for an empty enabled slot, else the host's card state.
void card_prepare_default(LauncherModel* model, int slot);
// The first enabled slot whose card cannot be used, or -1.
int first_missing_card_slot(const LauncherModel* model);
// The footer's reason for that slot ("%s: %s").
void host_card_missing_text(const LauncherModel* model, int slot, char* out, int out_size);
void draw_host_card_tabs(LauncherModel* model, const Theme* theme);
void draw_card_slot_row(LauncherModel* model, const Theme* theme, int slot);
