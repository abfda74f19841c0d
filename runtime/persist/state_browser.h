// State browser (F7 slots, F8 rewind strip) drawn over the game, and the hold-to-load bar.
#pragma once
#include <cstdint>

#include "video/video.h"

struct SDL_Renderer;
struct SDL_Texture;

constexpr int kBrowserWidth = 640;
constexpr int kBrowserHeight = 448;
constexpr int kHoldBarWidth = 240;
constexpr int kHoldBarHeight = 40;

struct StateBrowser {
  int32_t mode;                // 0 closed, 1 rewind, 2 slots
  int32_t selection;           // rewind: 0 the newest entry; slots: 0..8 for slot 1..9
  char status[64];             // slot mode: "SLOT %d SAVED", "SAVE FAILED: why", "LOAD FAILED: why"
  int32_t pending_thumb_slot;  // asynchronous saves only: always 0 here
};
extern StateBrowser g_state_browser;

// Controller-1 buttons the browser and the loop's shortcuts read, as bits.
enum StatePadBit : uint32_t {
  kChordBack = 0x001,
  kChordRightStick = 0x002,
  kChordRightShoulder = 0x004,
  kChordUp = 0x008,
  kChordDown = 0x010,
  kChordLeft = 0x020,
  kChordRight = 0x040,
  kChordA = 0x080,
  kChordB = 0x100,
  kChordX = 0x200,
};
// The buttons held on the first controller now (0 without one).
uint32_t state_pad_bits();

// Opening: slot mode (rescans, clears the status) unless a browser is open; rewind mode only with a history of
// at least two entries. True when the browser is now open.
bool state_browser_open_slots();
bool state_browser_open_rewind();
// The modal loop over the game's picture; clears *running when the window is closed. turbo: fast-forward held when
// it was opened.
void state_browser_run(SDL_Renderer* renderer, const PresentPicture& game, bool* running, bool turbo);
// One key-down of the browser (the modal loop's handling, also used by tests).
void state_browser_key(int32_t sym, bool repeat);
// One pad reading: newly pressed buttons act, held directions repeat after 350 ms and then every 90 ms.
void state_browser_pad(uint32_t held, uint32_t previous, uint64_t now_ms);
// Draws into the 640 x 448 buffer; false when the browser is closed.
bool state_menu_draw(const uint32_t** pixels, int* width, int* height);
// Accept: restore the selected rewind entry, or load the selected slot.
bool rewind_restore();
// Save of slot mode: writes the selected slot and its thumbnail.
bool state_slot_save();

// Hold-to-load bar: the 240 x 40 pixels for the time now, and its presentation at the bottom centre.
void state_hold_overlay_render(uint32_t* pixels, uint64_t now_ms);
void state_hold_overlay_draw(SDL_Renderer* renderer);
// A render reset: the bar's and the notice's textures are made again on next use.
void state_hold_overlay_reset();

// Short notices at the bottom centre, drawn like the hold-to-load bar: a state saved, loaded or failed, a battery
// save that failed, a user folder that cannot be written. Each is shown for its whole time: one raised while others
// show is stacked above them while the stack fits, and waits its turn after that. A newer "done" notice replaces an
// older one, and one with the text of a notice already there replaces that one. The clock of a notice starts when
// it is first drawn, so one raised before the window shows is still seen. The stack keeps to the lower half of the
// smallest frame (224 lines, less 8 at its foot), two notices of a title and three lines of detail at once.
constexpr int kNoticeWidth = 304;      // texture pixels (the 320-pixel frame less 8 on each side)
constexpr int kNoticeDetailLines = 3;  // the detail's lines, long paths and names shortened in their middle to fit
constexpr int kNoticeMaxLines = 9;     // the title and detail that no shortening brings within three lines
constexpr int kNoticeLineChars = (kNoticeWidth - 24) / 8;
constexpr int kNoticeLineHeight = 10;
constexpr int notice_box_height(int lines) { return 9 + kNoticeLineHeight * lines; }
constexpr int kNoticeGap = 4;  // between stacked notices
constexpr int kNoticeStackMaxHeight = 224 / 2 - 8;
static_assert(2 * notice_box_height(1 + kNoticeDetailLines) + kNoticeGap <= kNoticeStackMaxHeight);
static_assert(notice_box_height(kNoticeMaxLines) <= kNoticeStackMaxHeight);
constexpr int kNoticeQueueMax = 8;
constexpr uint64_t kNoticeDoneMs = 2500;     // a state saved or loaded
constexpr uint64_t kNoticeFailureMs = 8000;  // a failure stays longer

struct StateNotice {
  int32_t lines;
  char text[kNoticeMaxLines][kNoticeLineChars + 1];
  bool failure;
  uint64_t shown_ms;  // first drawn (0: not yet)
  uint64_t duration_ms;
};
// The notices in the order they were raised, the shown ones first.
struct StateNotices {
  int32_t count;
  StateNotice items[kNoticeQueueMax];
};
extern StateNotices g_state_notices;

// Adds a notice: the title, then the detail wrapped at blanks and after "/" (a longer word is cut). Detail longer
// than three lines has its longest paths or words shortened in their middle ("...": a path keeps its start and its
// file name; words of up to 20 characters stay whole) until it fits, so the reason after a path always shows; what
// still does not fit takes more lines, and past kNoticeMaxLines ends in "...".
// Printed whole on standard error as "[notice] title: detail". When the queue is full of failures a new one is left
// on standard error only.
void state_notice_show(const char* title, const char* detail, bool failure);
void state_notice_clear();
// Height of the pixels of the notices shown now (those that fit the stack), 0 without a notice.
int state_notice_height();
// Renders the notices at the time now into kNoticeWidth x kNoticeStackMaxHeight pixels, oldest on top, and starts
// the clocks of those drawn for the first time; the ones whose time has run out are dropped first. Returns the
// height used, 0 when none is left.
int state_notice_render(uint32_t* pixels, uint64_t now_ms);
// Presents the notices at the bottom centre, above the hold-to-load bar while one shows.
void state_notice_draw(SDL_Renderer* renderer);

// Glyphs of the 8 x 8 font: text in upper case, every other character outside 32..90 as "?".
void state_draw_text(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour,
                     int scale);
