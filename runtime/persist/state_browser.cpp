// State browser: the modal F7 slot grid and F8 rewind strip over the paused game, and the hold-to-load bar.
#include "persist/state_browser.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diag/diag.h"
#include "host/host.h"
#include "persist/rewind.h"
#include "persist/state_file.h"
#include "persist/state_keys.h"
#include "sound/sound.h"
#include "video/video.h"

// Draws and runs the paused-game menus for loading, saving and rewinding, and paints the
// hold-to-load bar and the stacked notices over the picture. The shared mode selects the menu: 0
// closed, 1 rewind strip, 2 slot grid. An open call sets it, then state_browser_run loops over
// events, pad, drawing and presenting until the mode returns to 0 or the program stops. Keys and
// pad meet in the same move, accept and save helpers, which act on the shared selection. Notices
// are fitted to lines as they enter a queue, and gain their start time when first rendered.
StateBrowser g_state_browser;

namespace {

// Colours, 0xAARRGGBB.
constexpr uint32_t kPanel = 0xFF101A31;
constexpr uint32_t kPanelTranslucent = 0xEC101A31;
constexpr uint32_t kTitleBand = 0xFFB66937;
constexpr uint32_t kCard = 0xFF23324C;
constexpr uint32_t kEmptyWell = 0xFF17243C;
constexpr uint32_t kCardFrame = 0xFF556481;
constexpr uint32_t kRewindFrame = 0xFF7483A0;
constexpr uint32_t kHighlight = 0xFFF6C66B;
constexpr uint32_t kText = 0xFFF2F1EA;

// Eight pixels a character between two 22-pixel margins, matching the x at which the reason line
// is drawn.
constexpr size_t kReasonChars = (kBrowserWidth - 2 * 22) / 8;  // the reason line's characters
// A direction held from 1000 ms repeats at about 1350, 1440 and 1530 ms, as polling allows.
constexpr uint64_t kRepeatFirstMs = 350;
constexpr uint64_t kRepeatNextMs = 90;
constexpr uint32_t kChordDirections = kChordUp | kChordDown | kChordLeft | kChordRight;

uint32_t g_menu[kBrowserWidth * kBrowserHeight];

struct PadRepeat {
  uint32_t directions;  // held directions last seen
  uint64_t next_ms;     // when the next repeat is due
};
PadRepeat g_repeat;

SDL_Texture* g_hold_texture;
SDL_Texture* g_notice_texture;

struct Canvas {
  uint32_t* pixels;
  int width, height;
};

void fill(const Canvas& c, int x, int y, int w, int h, uint32_t colour) {
  // Clips against the canvas, so a rectangle may start outside it: x = -5 with w = 10 paints
  // columns 0 to 4.
  for (int r = y < 0 ? 0 : y; r < y + h && r < c.height; ++r)
    for (int col = x < 0 ? 0 : x; col < x + w && col < c.width; ++col)
      c.pixels[static_cast<size_t>(r) * c.width + col] = colour;
}

void outline(const Canvas& c, int x, int y, int w, int h, uint32_t colour) {
  fill(c, x, y, w, 1, colour);
  fill(c, x, y + h - 1, w, 1, colour);
  fill(c, x, y, 1, h, colour);
  fill(c, x + w - 1, y, 1, h, colour);
}

// A 128 x 90 picture scaled to w x h by nearest neighbour.
void blit_preview(const Canvas& c, int x, int y, int w, int h, const uint32_t* src) {
  for (int r = 0; r < h; ++r) {
    // Integer mapping picks the source row: with h = 84, row 42 reads 42 * 90 / 84 = 45.
    // Multiplying before dividing keeps the fraction until the end.
    const uint32_t* row = src + static_cast<size_t>(r * kRewindPreviewHeight / h) * kRewindPreviewWidth;
    for (int col = 0; col < w; ++col) {
      const int px = x + col, py = y + r;
      if (px >= 0 && px < c.width && py >= 0 && py < c.height)
        c.pixels[static_cast<size_t>(py) * c.width + px] = row[col * kRewindPreviewWidth / w];
    }
  }
}

void text(const Canvas& c, int x, int y, const char* s, uint32_t colour, int scale = 1) {
  state_draw_text(c.pixels, c.width, c.height, x, y, s, colour, scale);
}

// "<what>: <why>" in out (size bytes), ending in "..." where it does not fit.
void with_reason(char* out, size_t size, const char* what, const char* why) {
  std::string line = std::string(what) + ": " + why;
  // Room is kept for three dots and the terminator: a 16-byte buffer takes 12 characters and
  // "...". The size must be at least 4.
  if (line.size() >= size) line = line.substr(0, size - 4) + "...";
  std::snprintf(out, size, "%s", line.c_str());
}

void browser_close() {
  g_state_browser.mode = 0;
  g_state_browser.selection = 0;
}

void browser_move(int delta) {
  StateBrowser& b = g_state_browser;
  const int last = b.mode == 1 ? g_rewind.count - 1 : 8;
  int s = b.selection + delta;
  // The upper bound is applied first, so an empty history (last = -1) still ends at 0. Steps of 3
  // are clamped too: down from slot 8 gives index 10, then 8, which is slot 9.
  if (s > last) s = last;
  if (s < 0) s = 0;
  b.selection = s;
}

void browser_accept() {
  // Read before the restore, because a slot load that succeeds closes the browser and resets the
  // mode. The flush here follows a successful rewind and not a slot load.
  const bool rewinding = g_state_browser.mode == 1;
  if (rewind_restore() && rewinding) audio_output_flush();
}

void draw_slots(const Canvas& c) {
  fill(c, 0, 0, c.width, c.height, kPanel);
  fill(c, 0, 0, c.width, 9, kTitleBand);
  text(c, 22, 20, "SAVE STATES", kHighlight, 2);
  text(c, 23, 44, "SELECT A SLOT  |  ENTER LOADS  |  S SAVES  |  ESC BACK", kText);
  for (int i = 0; i < 9; ++i) {
    const StateSlotInfo& slot = g_state_slots[i];
    const bool selected = g_state_browser.selection == i;
    // Cards lie three to a row: i = 4 gives x = 20 + 207 = 227 and y = 68 + 116 = 184, with 13
    // pixels between columns and 9 between rows.
    const int x = 20 + 207 * (i % 3), y = 68 + 116 * (i / 3);
    fill(c, x, y, 194, 107, kCard);
    outline(c, x, y, 194, 107, selected ? kHighlight : kCardFrame);
    // A file that cannot be a save of ours shows as damaged, whatever its thumbnail says; a save of ours this
    // build cannot go on from keeps its picture and shows as refused.
    const bool damaged = slot.present && !slot.usable && !slot.refused;
    if (slot.thumb_valid && !damaged) {
      blit_preview(c, x + 6, y + 5, 120, 84, slot.pixels);
    } else {
      fill(c, x + 6, y + 5, 120, 84, kEmptyWell);
      const char* well = damaged ? "DAMAGED" : (slot.present ? "SAVED" : "EMPTY");
      text(c, x + 43, y + 44, well, kText);
    }
    char label[16];
    std::snprintf(label, sizeof label, "SLOT %d", i + 1);
    text(c, x + 132, y + 12, label, kHighlight);
    text(c, x + 132, y + 33, slot.usable ? "LOAD" : slot.refused ? "REFUSED" : "NEW", kText);
    if (selected) text(c, x + 8, y + 94, "SELECTED", kHighlight);
  }
  text(c, 22, 421, g_state_browser.status, kHighlight);
  // Why the selected slot cannot be loaded, before a load is tried.
  const int selected = g_state_browser.selection;
  if (selected >= 0 && selected < 9 && g_state_slots[selected].why[0]) {
    char line[kReasonChars + 1];
    const std::string slot = "SLOT " + std::to_string(selected + 1);
    with_reason(line, sizeof line, slot.c_str(), g_state_slots[selected].why);
    text(c, 22, 433, line, kText);
  }
}

void draw_rewind(const Canvas& c) {
  fill(c, 0, 276, c.width, c.height - 276, kPanelTranslucent);
  fill(c, 0, 276, c.width, 3, kHighlight);
  text(c, 20, 288, "REWIND", kHighlight, 2);
  char line[96];
  // Sixty units of interval make a second: interval 30 at selection 4 shows 2.0.
  std::snprintf(line, sizeof line, "%.1F SECONDS BACK  |  LEFT OLDER  RIGHT NEWER",
                g_rewind.interval * g_state_browser.selection / 60.0);
  text(c, 20, 313, line, kText);
  const int count = g_rewind.count;
  const int n = count < 4 ? count : 4;
  for (int j = 0; j < n; ++j) {
    // The selected entry is the rightmost and older ones stand to its left: with 10 entries and
    // selection 2 the cells show 5, 4, 3, 2. Near the old end the clamp repeats the oldest, so
    // selection 8 shows 9, 9, 9, 8.
    int h = g_state_browser.selection + (n - 1) - j;
    if (h > count - 1) h = count - 1;
    if (h < 0) h = 0;
    const int x = 20 + 153 * j, y = 334;
    if (const RewindEntry* e = rewind_entry(h)) blit_preview(c, x, y, 141, 99, e->preview);
    outline(c, x - 1, y - 1, 143, 101, h == g_state_browser.selection ? kHighlight : kRewindFrame);
  }
  text(c, 20, 436, "ENTER RESTORE  |  ESC CANCEL", kText);
}

// Waits up to 16 ms for an event; every event goes to the input hook. False when none came.
bool browser_wait_event(SDL_Window* window, SDL_Event* ev, int timeout_ms, bool* running) {
  if (!SDL_WaitEventTimeout(ev, timeout_ms)) return false;
  input_handle_event(ev, window);
  if (ev->type == SDL_QUIT || (ev->type == SDL_WINDOWEVENT && ev->window.event == SDL_WINDOWEVENT_CLOSE))
    *running = false;
  return true;
}

void browser_present(SDL_Renderer* renderer, const PresentPicture& game, SDL_Texture* menu) {
  int lw = 0, lh = 0;
  SDL_RenderGetLogicalSize(renderer, &lw, &lh);
  if (lw <= 0 || lh <= 0) present_logical_size(g_frame.width, g_frame.height, g_present_interlace_raw, &lw, &lh);
  SDL_RenderClear(renderer);
  const SDL_Rect src{0, 0, game.width, game.height};
  if (game.texture && src.w > 0 && src.h > 0) SDL_RenderCopy(renderer, game.texture, &src, nullptr);
  // The menu takes the full height and the width that keeps its shape; on a narrow picture the
  // width is cut to fit and the menu is squeezed.
  int w = kBrowserWidth * lh / kBrowserHeight;
  if (w > lw) w = lw;
  const SDL_Rect dst{(lw - w) / 2, 0, w, lh};
  SDL_RenderCopy(renderer, menu, nullptr, &dst);
  SDL_RenderPresent(renderer);
}

bool browser_keys_released() {
  const uint8_t* k = SDL_GetKeyboardState(nullptr);
  if (k && (k[SDL_SCANCODE_RETURN] || k[SDL_SCANCODE_SPACE] || k[SDL_SCANCODE_S] || k[SDL_SCANCODE_F7] ||
            k[SDL_SCANCODE_F8]))
    return false;
  return (state_pad_bits() & (kChordBack | kChordRightStick | kChordRightShoulder | kChordA | kChordB)) == 0;
}

}  // namespace

uint32_t state_pad_bits() {
  SDL_GameController* pad = g_controllers.pads[0];
  if (!pad) return 0;
  // Table order sets the bit numbers, BACK giving 0x1, A 0x80 and X 0x200, so it must stay in step
  // with the kChord masks tested against the result.
  static constexpr SDL_GameControllerButton kButtons[] = {
      SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
      SDL_CONTROLLER_BUTTON_DPAD_UP,    SDL_CONTROLLER_BUTTON_DPAD_DOWN,  SDL_CONTROLLER_BUTTON_DPAD_LEFT,
      SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,
      SDL_CONTROLLER_BUTTON_X};
  uint32_t bits = 0;
  for (int i = 0; i < 10; ++i)
    if (SDL_GameControllerGetButton(pad, kButtons[i])) bits |= 1u << i;
  return bits;
}

bool state_browser_open_slots() {
  if (g_state_browser.mode != 0) return false;
  state_slots_scan();
  g_state_browser.status[0] = '\0';
  g_state_browser.mode = 2;
  g_state_browser.selection = 0;
  return true;
}

bool state_browser_open_rewind() {
  // The selection starts at entry 0, so a history of one would leave nothing older to pick.
  if (g_state_browser.mode != 0 || !g_rewind.store || g_rewind.count < 2) return false;
  g_state_browser.mode = 1;
  g_state_browser.selection = 0;
  return true;
}

// Left means older in the strip, where older is a higher index, and one slot back in the grid;
// hence the opposite signs. Moves accept the keyboard's own repeat, while closing, accepting and
// saving need a fresh press, so a held key does them once.
void state_browser_key(int32_t sym, bool repeat) {
  const bool slots = g_state_browser.mode == 2;
  switch (sym) {
    case SDLK_ESCAPE:
    case SDLK_F7:
    case SDLK_F8:
      if (!repeat) browser_close();
      break;
    case SDLK_LEFT: browser_move(slots ? -1 : 1); break;
    case SDLK_RIGHT: browser_move(slots ? 1 : -1); break;
    case SDLK_UP:
      if (slots) browser_move(-3);
      break;
    case SDLK_DOWN:
      if (slots) browser_move(3);
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
      if (!repeat) browser_accept();
      break;
    case SDLK_s:
      if (slots && !repeat) state_slot_save();
      break;
    default: break;
  }
}

void state_browser_pad(uint32_t held, uint32_t previous, uint64_t now_ms) {
  const bool slots = g_state_browser.mode == 2;
  // Bits set now and clear at the last poll. The chain below runs at most one action per poll, so
  // B together with A closes without loading.
  const uint32_t pressed = held & ~previous;
  if (pressed & kChordB)
    browser_close();
  else if (pressed & kChordA)
    browser_accept();
  else if ((pressed & kChordX) && slots)
    state_slot_save();
  else if (pressed & kChordLeft)
    browser_move(slots ? -1 : 1);
  else if (pressed & kChordRight)
    browser_move(slots ? 1 : -1);
  else if ((pressed & kChordUp) && slots)
    browser_move(-3);
  else if ((pressed & kChordDown) && slots)
    browser_move(3);
  if (g_state_browser.mode == 0) return;
  const uint32_t dirs = held & kChordDirections;
  // A change of directions restarts the long delay and moves nothing here, since a new press is
  // handled by the chain above.
  if (dirs != g_repeat.directions) {
    g_repeat = PadRepeat{dirs, now_ms + kRepeatFirstMs};
  } else if (dirs && now_ms >= g_repeat.next_ms) {
    if (dirs & kChordLeft)
      browser_move(slots ? -1 : 1);
    else if (dirs & kChordRight)
      browser_move(slots ? 1 : -1);
    else if (slots && (dirs & kChordUp))
      browser_move(-3);
    else if (slots && (dirs & kChordDown))
      browser_move(3);
    g_repeat.next_ms = now_ms + kRepeatNextMs;
  }
}

bool state_menu_draw(const uint32_t** pixels, int* width, int* height) {
  if (g_state_browser.mode == 0) return false;
  // Zero is fully transparent, which leaves the game visible above the rewind strip; the slot grid
  // paints over the whole canvas.
  std::memset(g_menu, 0, sizeof g_menu);
  const Canvas c{g_menu, kBrowserWidth, kBrowserHeight};
  if (g_state_browser.mode == 2)
    draw_slots(c);
  else
    draw_rewind(c);
  if (pixels) *pixels = g_menu;
  if (width) *width = kBrowserWidth;
  if (height) *height = kBrowserHeight;
  return true;
}

bool rewind_restore() {
  StateBrowser& b = g_state_browser;
  if (b.mode == 1) return rewind_restore_entry(b.selection);
  if (b.mode != 2 || b.selection < 0 || b.selection > 8 || !g_state_slots[b.selection].present) return false;
  if (!state_slot_load(b.selection + 1)) {
    with_reason(b.status, sizeof b.status, "LOAD FAILED", state_file_error());
    return false;
  }
  browser_close();
  return true;
}

// Shares its name with the overload taking a slot number, which is asked to do the save; this one
// takes the slot from the selection and reports through the status line.
bool state_slot_save() {
  StateBrowser& b = g_state_browser;
  if (b.mode != 2 || b.selection < 0 || b.selection > 8) return false;
  const int slot = b.selection + 1;
  // 0 is a failure, kStateSaveWaiting a save put off until play goes on, and other values a save
  // made now.
  const int r = state_slot_save(slot);
  if (!r) {
    with_reason(b.status, sizeof b.status, "SAVE FAILED", state_file_error());
    return false;
  }
  state_slots_scan();
  if (r == kStateSaveWaiting)
    std::snprintf(b.status, sizeof b.status, "SLOT %d SAVES WHEN PLAY GOES ON", slot);
  else
    std::snprintf(b.status, sizeof b.status, "SLOT %d SAVED", slot);
  return true;
}

void state_browser_run(SDL_Renderer* renderer, const PresentPicture& game, bool* running, bool turbo) {
  // Drops a hold in progress, so its bar does not carry on past the menu.
  g_hold_to_load = HoldToLoad{};
  SDL_Window* window = SDL_RenderGetWindow(renderer);
  SDL_Texture* menu =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kBrowserWidth, kBrowserHeight);
  if (!menu) {
    browser_close();
    return;
  }
  SDL_SetTextureBlendMode(menu, SDL_BLENDMODE_BLEND);
  if (g_audio_device.device_id && g_audio_device.device_running) {
    audio_set_running(false);
    audio_output_flush();
  }
  // Seeding with the buttons now held keeps the chord that opened the menu from counting as a
  // fresh press in the first poll.
  uint32_t previous = state_pad_bits();
  g_repeat = PadRepeat{previous & kChordDirections, SDL_GetTicks64() + kRepeatFirstMs};
  while (*running && g_state_browser.mode != 0) {
    SDL_Event ev;
    // Waits up to 16 ms for a first event, then drains the queue without waiting. After a key
    // closes the browser the rest still reach the input hook but no longer the menu.
    for (bool got = browser_wait_event(window, &ev, 16, running); got;
         got = browser_wait_event(window, &ev, 0, running))
      if (ev.type == SDL_KEYDOWN && g_state_browser.mode != 0) state_browser_key(ev.key.keysym.sym, ev.key.repeat);
    if (!*running || g_state_browser.mode == 0) break;
    const uint32_t held = state_pad_bits();
    state_browser_pad(held, previous, SDL_GetTicks64());
    const uint32_t* pixels = nullptr;
    // A pad press can have closed the browser just above; the drawing then refuses and the loop
    // ends.
    if (!state_menu_draw(&pixels, nullptr, nullptr)) break;
    SDL_UpdateTexture(menu, nullptr, pixels, kBrowserWidth * 4);
    browser_present(renderer, game, menu);
    previous = held;
  }
  SDL_DestroyTexture(menu);
  g_input_shared.quick_save_request = 0;
  g_input_shared.hold_load_request = 0;
  // The closing key or button must not act on the game.
  while (*running && !browser_keys_released()) {
    SDL_Event ev;
    browser_wait_event(window, &ev, 16, running);
  }
  // Sound is set running here whether or not it ran before the menu, unless turbo is on or an
  // owner review is paused.
  audio_set_running(!turbo && !(g_cmd.owner_review && g_cmd.paused));
}

void state_hold_overlay_render(uint32_t* pixels, uint64_t now_ms) {
  const Canvas c{pixels, kHoldBarWidth, kHoldBarHeight};
  std::memset(pixels, 0, sizeof(uint32_t) * kHoldBarWidth * kHoldBarHeight);
  const HoldToLoad& h = g_hold_to_load;
  if (h.source == 0 || h.fired) return;
  fill(c, 0, 0, kHoldBarWidth, kHoldBarHeight, kPanelTranslucent);
  outline(c, 0, 0, kHoldBarWidth, kHoldBarHeight, kHighlight);
  text(c, 12, 8, "Loading State...", kText);
  fill(c, 12, 24, 216, 6, kCard);
  if (now_ms >= h.start_ms) {
    // Clamped to kStateHoldMs, so the fill cannot pass its 216 pixels; half the hold time gives
    // 108. The test before it keeps the unsigned subtraction from wrapping.
    const uint64_t elapsed = now_ms - h.start_ms < kStateHoldMs ? now_ms - h.start_ms : kStateHoldMs;
    fill(c, 12, 24, static_cast<int>(elapsed * 216 / kStateHoldMs), 6, kHighlight);
  }
}

namespace {

// A streaming texture with alpha blending, made on first use (false when it cannot be).
bool bar_texture(SDL_Renderer* renderer, SDL_Texture** texture, int width, int height) {
  // A kept texture is returned without a look at its size, so a given pointer must be used with
  // one fixed size.
  if (*texture) return true;
  *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!*texture) return false;
  SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_BLEND);
  return true;
}

// Copies width x height texture pixels to the bottom centre of the logical area (the output size when none is
// set), at most 16 pixels narrower than it, above the hold-to-load bar when asked; false when the area is too
// small.
bool bar_present(SDL_Renderer* renderer, SDL_Texture* texture, int width, int height, bool above_hold_bar) {
  int w = 0, h = 0;
  SDL_RenderGetLogicalSize(renderer, &w, &h);
  if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(renderer, &w, &h);
  if (w <= 16 || h <= 16) return false;
  // Shrinks to leave 8 pixels free at either side and scales the height in proportion: a 400 x 100
  // picture on a 216-wide area shows as 200 x 50.
  const int shown_w = w - 16 < width ? w - 16 : width;
  const int shown_h = height * shown_w / width;
  const int hold_w = w - 16 < kHoldBarWidth ? w - 16 : kHoldBarWidth;
  // Uses the hold bar's own shrunken height plus 4 pixels, so the two do not overlap.
  const int raise = above_hold_bar ? hold_w * kHoldBarHeight / kHoldBarWidth + 4 : 0;
  // Copies just the top rows that are in use, as the notice texture has room for the tallest
  // stack.
  const SDL_Rect src{0, 0, width, height};
  const SDL_Rect dst{(w - shown_w) / 2, h - shown_h - 8 - raise, shown_w, shown_h};
  SDL_RenderCopy(renderer, texture, &src, &dst);
  return true;
}

bool hold_bar_showing() { return g_hold_to_load.source != 0 && !g_hold_to_load.fired; }

}  // namespace

void state_hold_overlay_draw(SDL_Renderer* renderer) {
  if (!renderer || !hold_bar_showing()) return;
  if (!bar_texture(renderer, &g_hold_texture, kHoldBarWidth, kHoldBarHeight)) return;
  static uint32_t bar[kHoldBarWidth * kHoldBarHeight];
  state_hold_overlay_render(bar, SDL_GetTicks64());
  SDL_UpdateTexture(g_hold_texture, nullptr, bar, kHoldBarWidth * 4);
  bar_present(renderer, g_hold_texture, kHoldBarWidth, kHoldBarHeight, false);
}

// Textures die with their renderer, so this has to run before the renderer goes; clearing the
// pointers makes the next draw create them anew.
void state_hold_overlay_reset() {
  if (g_hold_texture) SDL_DestroyTexture(g_hold_texture);
  g_hold_texture = nullptr;
  if (g_notice_texture) SDL_DestroyTexture(g_notice_texture);
  g_notice_texture = nullptr;
}

// ---- notices ----

StateNotices g_state_notices;

namespace {

int notice_height(const StateNotice& n) { return notice_box_height(n.lines); }

// The number of notices, from the oldest, that the stack holds (at least one when there is one); *height gets the
// stack's height.
int notices_fitting(int* height = nullptr) {
  const StateNotices& q = g_state_notices;
  int used = 0, n = 0;
  for (; n < q.count; ++n) {
    const int h = notice_height(q.items[n]) + (n > 0 ? kNoticeGap : 0);
    if (n > 0 && used + h > kNoticeStackMaxHeight) break;
    used += h;
  }
  if (height) *height = used;
  return n;
}

void notice_remove(int index) {
  StateNotices& q = g_state_notices;
  // Order is kept, since the oldest is shown first. The index must be in range, as the count drops
  // regardless.
  for (int i = index; i + 1 < q.count; ++i) q.items[i] = q.items[i + 1];
  --q.count;
}

// The detail in lines of kNoticeLineChars: broken at the last blank (dropped) or after the last "/" that fits; a
// word longer than a line is cut.
std::vector<std::string> notice_wrap(std::string rest) {
  std::vector<std::string> lines;
  while (!rest.empty()) {
    if (static_cast<int>(rest.size()) <= kNoticeLineChars) {
      lines.push_back(std::move(rest));
      break;
    }
    size_t cut = std::string::npos;
    // The rest is longer than a line, so rest[kNoticeLineChars] exists, and a blank just past the
    // limit still lets a full line stand. Going down from there finds the longest piece first. A
    // "/" stays on the upper line.
    for (size_t i = kNoticeLineChars; i > 0 && cut == std::string::npos; --i) {
      if (rest[i] == ' ') cut = i;
      else if (rest[i - 1] == '/') cut = i;
    }
    if (cut == std::string::npos || cut == 0) cut = kNoticeLineChars;
    lines.push_back(rest.substr(0, cut));
    // The cut is at least 1 here, so the text shrinks in each round and the loop ends.
    rest.erase(0, rest[cut] == ' ' ? cut + 1 : cut);
  }
  return lines;
}

// The text cut to n characters with "..." in its middle: a path keeps its start and its file name (from the "/"
// before the last name, a folder's trailing "/" and punctuation with it) while 4 characters of its start remain;
// anything else keeps its start and its end.
std::string shorten_middle(const std::string& s, size_t n) {
  constexpr size_t kDots = 3, kStart = 4;
  size_t name = std::string::npos;
  // Searches from the end for the last "/" with a letter or digit after it, so one that merely
  // ends a folder name is passed over. Index 0 is not tried, as nothing would stand before it to
  // keep.
  for (size_t i = s.size(); i-- > 1 && name == std::string::npos;)
    if (s[i] == '/' && std::any_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) != 0;
        }))
      name = i;
  // For "/home/user/saves/game.srm" cut to 20, the name part takes 9, so n must be at least 16,
  // and the result is "/home/us.../game.srm".
  if (name != std::string::npos && n >= kDots + kStart + s.size() - name)
    return s.substr(0, n - kDots - (s.size() - name)) + "..." + s.substr(name);
  // n must be at least 3. At n = 20 the end gets 8 characters and the start 9.
  const size_t end = (n - kDots) / 2;
  return s.substr(0, n - kDots - end) + "..." + s.substr(s.size() - end);
}

// The stretches of a text that shortening may cut, [begin, end) each: a path (from a word that begins with "/" to
// the last word holding a "/" up to the first that ends in ":", its blanks with it; without such a word, the run of
// words that hold a "/"), or else a word.
std::vector<std::pair<size_t, size_t>> text_stretches(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> words;
  for (size_t i = text.find_first_not_of(' '); i != std::string::npos; i = text.find_first_not_of(' ', i)) {
    const size_t end = std::min(text.find(' ', i), text.size());
    words.emplace_back(i, end);
    i = end;
  }
  const auto slash = [&](size_t k) { return text.find('/', words[k].first) < words[k].second; };
  std::vector<std::pair<size_t, size_t>> stretches;
  for (size_t k = 0; k < words.size();) {
    size_t last = k;
    size_t colon = k;
    while (colon < words.size() && text[words[colon].second - 1] != ':') ++colon;
    // In "/my games/a.srm: disk full" the first stretch runs to the word with the colon, its blank
    // included, and "disk" and "full" are stretches of their own.
    if (text[words[k].first] == '/' && colon < words.size()) {
      for (size_t j = k; j <= colon; ++j)
        if (slash(j)) last = j;
    } else if (slash(k)) {
      while (last + 1 < words.size() && slash(last + 1)) ++last;
    }
    stretches.emplace_back(words[k].first, words[last].second);
    k = last + 1;
  }
  return stretches;
}

// The detail in lines, at most kNoticeDetailLines while shortening can bring it there: the longest stretch (a path
// or a word) loses a character at a time, down to kShortest; shortening that saves no line is left undone.
std::vector<std::string> notice_fit(const std::string& detail) {
  constexpr size_t kShortest = 20;
  struct Stretch {
    size_t begin, end, length;
  };
  std::vector<Stretch> stretches;
  for (const auto& [begin, end] : text_stretches(detail)) stretches.push_back({begin, end, 0});
  for (Stretch& s : stretches) s.length = s.end - s.begin;
  const std::vector<std::string> whole = notice_wrap(detail);
  std::vector<std::string> lines = whole;
  while (static_cast<int>(lines.size()) > kNoticeDetailLines) {
    Stretch* longest = nullptr;
    for (Stretch& s : stretches)
      if (!longest || s.length > longest->length) longest = &s;
    // Ties go to the first stretch. Once even the longest is down to the shortest size, no more
    // can be gained.
    if (!longest || longest->length <= kShortest) break;
    --longest->length;
    std::string text;
    size_t at = 0;
    // The text is rebuilt from the original detail in each round, so cuts do not pile dots upon
    // dots; what lies between stretches is copied unchanged.
    for (const Stretch& s : stretches) {
      text += detail.substr(at, s.begin - at);
      const std::string whole = detail.substr(s.begin, s.end - s.begin);
      text += s.length < whole.size() ? shorten_middle(whole, s.length) : whole;
      at = s.end;
    }
    text += detail.substr(at);
    lines = notice_wrap(text);
  }
  // Shortening that saves no line is not done.
  return lines.size() < whole.size() ? lines : whole;
}

bool same_text(const StateNotice& a, const StateNotice& b) {
  if (a.lines != b.lines) return false;
  for (int j = 0; j < a.lines; ++j)
    if (std::strcmp(a.text[j], b.text[j]) != 0) return false;
  return true;
}

}  // namespace

void state_notice_clear() { g_state_notices = StateNotices{}; }

void state_notice_show(const char* title, const char* detail, bool failure) {
  StateNotice n{};
  n.failure = failure;
  n.duration_ms = failure ? kNoticeFailureMs : kNoticeDoneMs;
  std::snprintf(n.text[n.lines++], sizeof n.text[0], "%s", title ? title : "");
  std::fprintf(stderr, "[notice] %s%s%s\n", title ? title : "", detail && *detail ? ": " : "",
               detail ? detail : "");
  std::vector<std::string> lines = notice_fit(detail ? detail : "");
  // One line belongs to the title. The last line kept is cut to leave room for the dots that mark
  // the loss.
  if (static_cast<int>(lines.size()) > kNoticeMaxLines - 1) {
    lines.resize(kNoticeMaxLines - 1);
    lines.back() = lines.back().substr(0, kNoticeLineChars - 3) + "...";
  }
  for (const std::string& line : lines) std::snprintf(n.text[n.lines++], sizeof n.text[0], "%s", line.c_str());
  StateNotices& q = g_state_notices;
  // Equal text is removed whatever its kind, and a new done notice replaces an older one; the new
  // notice then joins at the end with its time unstarted. Going backwards keeps the lower indices
  // valid while entries shift.
  for (int i = q.count - 1; i >= 0; --i)
    if (same_text(q.items[i], n) || (!failure && !q.items[i].failure)) notice_remove(i);
  for (int i = 0; i < q.count && q.count == kNoticeQueueMax; ++i)
    if (!q.items[i].failure) notice_remove(i);  // a "done" notice gives way to a failure
  // The queue holds failures alone at this point, and the new notice is dropped; stderr has it
  // already.
  if (q.count == kNoticeQueueMax) return;
  q.items[q.count++] = n;
}

int state_notice_height() {
  int height = 0;
  notices_fitting(&height);
  return height;
}

int state_notice_render(uint32_t* pixels, uint64_t now_ms) {
  StateNotices& q = g_state_notices;
  std::memset(pixels, 0, sizeof(uint32_t) * kNoticeWidth * kNoticeStackMaxHeight);
  // Expired notices go first, so that waiting ones move into the freed room in the same drawing. A
  // start time of 0 means not yet shown, and such a notice cannot expire.
  for (int i = q.count - 1; i >= 0; --i) {
    const StateNotice& n = q.items[i];
    if (n.shown_ms != 0 && now_ms >= n.shown_ms && now_ms - n.shown_ms >= n.duration_ms) notice_remove(i);
  }
  const Canvas c{pixels, kNoticeWidth, kNoticeStackMaxHeight};
  const int shown = notices_fitting();
  int y = 0;
  for (int i = 0; i < shown; ++i) {
    StateNotice& n = q.items[i];
    // The clock starts when the notice first fits the stack, so time spent waiting costs nothing.
    // A clock reading of 0 is stored as 1, as 0 stands for unshown.
    if (n.shown_ms == 0) n.shown_ms = now_ms ? now_ms : 1;
    const int height = notice_height(n);
    fill(c, 0, y, kNoticeWidth, height, kPanelTranslucent);
    outline(c, 0, y, kNoticeWidth, height, kHighlight);
    for (int j = 0; j < n.lines; ++j)
      text(c, 12, y + 6 + kNoticeLineHeight * j, n.text[j], j == 0 ? kHighlight : kText);
    y += height + kNoticeGap;
  }
  // The loop adds a gap after the last box too, and it is taken off here.
  return shown > 0 ? y - kNoticeGap : 0;
}

void state_notice_draw(SDL_Renderer* renderer) {
  if (!renderer || g_state_notices.count == 0) return;
  static uint32_t pixels[kNoticeWidth * kNoticeStackMaxHeight];
  const int height = state_notice_render(pixels, SDL_GetTicks64());
  if (height == 0) return;
  if (!bar_texture(renderer, &g_notice_texture, kNoticeWidth, kNoticeStackMaxHeight)) return;
  SDL_UpdateTexture(g_notice_texture, nullptr, pixels, kNoticeWidth * 4);
  bar_present(renderer, g_notice_texture, kNoticeWidth, height, hold_bar_showing());
}
