// Save-state files: one file holds the whole machine; nine numbered slots with thumbnails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "persist/persist.h"

constexpr char kStateFileMagic[8] = {'G', 'R', 'O', 'W', 'N', 'S', '4', '\0'};
constexpr char kStateThumbMagic[8] = {'G', 'T', 'H', 'U', 'M', 'B', '1', '\0'};
constexpr int kStateThumbWidth = 128;
constexpr int kStateThumbHeight = 90;
constexpr size_t kStateThumbPixels = kStateThumbWidth * kStateThumbHeight;
constexpr size_t kStateThumbFileSize = 8 + kStateThumbPixels * 4;
static_assert(kStateThumbFileSize == 46088);

struct StateSlotInfo {
  int present;                         // the slot file opens for reading
  int usable;                          // and it can be loaded here (why is empty)
  int refused;                         // a whole state of ours that this build cannot go on from
  char why[96];                        // why it cannot be loaded: damaged, not a state, or refused, with the reason
  int thumb_valid;                     // magic and all pixels read, every pixel opaque
  uint32_t pixels[kStateThumbPixels];  // 0xAARRGGBB
};
extern StateSlotInfo g_state_slots[9];  // slots 1..9

// Absolute paths ("/", "\" or a drive letter and ':') unchanged, anything else below the state directory; never
// cut: a save or load refuses a result longer than kPathMaxChars with one line, as a failed open.
std::string state_resolve_path(const char* path);
// "native_save_<slot>.bin" in the state directory.
std::string state_slot_path(int slot);

void state_slots_scan();
// Slot 1..9 only (others do nothing); rescans afterwards.
void state_thumb_write(int slot, const uint32_t* pixels);
