// In-game settings overlay: a menu of categories and nested groups described by the host, driven by navigation
// actions, drawn in software into the presentation copy of the frame; the runtime's items and callbacks; the
// display policy exchanged with the feedback replay.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

enum SettingsItemKind : int32_t { kItemToggle = 0, kItemRange = 1, kItemChoice = 2, kItemAction = 3, kItemText = 4 };

// One row of the menu.
struct SettingsMenuItem {
  const char* key;    // passed to the host callbacks, e.g. "display.fullscreen"
  const char* group;  // category, then subgroups, joined with "/"; empty means "Settings"
  const char* title;
  const char* help;
  int32_t kind;  // SettingsItemKind
  int32_t minimum;
  int32_t maximum;
  int32_t step;  // below 1 acts as 1
  const char* const* choice_labels;
  uint64_t choice_count;
  const int32_t* choice_values;  // none: label i stands for minimum + i
};

using MenuGetFn = int (*)(void* user, const SettingsMenuItem* item, int32_t* value);
using MenuSetFn = int (*)(void* user, const SettingsMenuItem* item, int32_t value, int32_t old_value);
using MenuActionFn = int (*)(void* user, const SettingsMenuItem* item);
using MenuAvailableFn = int (*)(void* user, const SettingsMenuItem* item);
using MenuSaveFn = void (*)(void* user);
using MenuOpenStateFn = int (*)(void* user, int open);
using MenuTextFn = int (*)(void* user, const SettingsMenuItem* item, char* text, size_t capacity);

// Standard items a description can ask for.
enum : uint64_t {
  kStdFullscreen = 0x1,
  kStdWindowScale = 0x2,
  kStdViewMode = 0x4,
  kStdWidescreenHud = 0x8,
  kStdIntegerScale = 0x10,
  kStdLinearFilter = 0x20,
  kStdTextureFilter = 0x40,
  kStdResolutionScale = 0x80,
  kStdColorCorrection = 0x100,
  kStdLcdGhosting = 0x200,
  kStdAudioEnabled = 0x400,
  kStdVolume = 0x800,
  kStdResume = 0x1000,
  kStdSaveState = 0x2000,
  kStdLoadState = 0x4000,
  kStdReset = 0x8000,
  kStdFmvFilter = 0x10000,
  kStdReturnToLauncher = 0x20000,
  kStdQuit = 0x40000,
  kStdMenuLook = 0x80000,  // two items: game dimming and menu opacity
  kStdPauseInMenu = 0x100000,
  kStdStateSlot = 0x200000,
};

struct SettingsOverlayDesc {
  const char* title;     // none shows "Settings"
  const char* subtitle;
  const SettingsMenuItem* items;  // replaced by the built list; not read
  uint64_t item_count;
  void* user;
  MenuGetFn get;
  MenuSetFn set;
  MenuActionFn action;
  MenuAvailableFn available;  // none: all available
  MenuSaveFn save;
  MenuOpenStateFn open_state;
  MenuTextFn text;
  const char* theme_key;
  uint32_t large_layout;      // bit 0
  uint32_t skip_unavailable;  // bit 0: navigation skips unavailable rows
  uint64_t standard_items;
  uint32_t view_mode_flags;  // bit 1 the second view mode, bit 2 the third
  const char* view_mode_labels[3];
  int32_t window_scale_max;      // 0 or less: 8
  int32_t resolution_scale_max;  // 0 or less: 8
  const SettingsMenuItem* extra_items;
  uint64_t extra_count;
  int32_t state_slot_max;  // 0 or less: 10
};

constexpr int kMenuMaxDepth = 8;
constexpr size_t kMenuPathSize = 192;

struct SettingsMenu {
  SettingsOverlayDesc desc;  // header fields and callbacks as given
  std::vector<SettingsMenuItem> items;
  std::vector<std::string> categories;
  int32_t category;
  int32_t row;
  bool open;
  bool in_category;
  char path[kMenuPathSize];  // relative to the category
  int32_t depth;
  int32_t saved_row[kMenuMaxDepth];
  char status[48];
  int32_t status_frames;  // counts drawn frames of the open menu
  int32_t awaiting;       // item awaiting a second press, -1 none
  bool text_entry;
  char text_buffer[128];
  float dimming;  // 150/255 at start
  float opacity;  // 1.0 at start
  char notice_title[96];
  char notice_body[320];
  // Owned: view-mode labels and values, confirmation texts per item (none when no item asks for one).
  std::vector<const char*> view_labels;
  std::vector<int32_t> view_values;
  std::vector<const char*> confirm;
};

enum MenuAction : int { kMenuToggle = 0, kMenuBack, kMenuUp, kMenuDown, kMenuLeft, kMenuRight, kMenuAccept };

// ---- model ----

SettingsMenu* menu_build_settings(const SettingsOverlayDesc& desc);
// The menu over a built list (taken over); none for an empty list or without memory.
SettingsMenu* menu_create(const SettingsOverlayDesc& desc, std::vector<SettingsMenuItem> items);
void menu_free(SettingsMenu* menu);
// Opens at the category list (row 0, empty path, depth 0) and calls the open-state callback with 1.
void menu_open(SettingsMenu* menu);
// 1 when the input was taken.
int menu_handle_input(SettingsMenu* menu, int action, int pressed, int repeat);
// n = -1: number of rows of the current view; else fills row n (an item, or a subgroup name) and returns n, -1
// when there is no such row.
int menu_item_at(const SettingsMenu* menu, int n, const SettingsMenuItem** item, const char** subgroup,
                 size_t* name_length);
int menu_item_selectable(const SettingsMenu* menu, int n);
void menu_select_first(SettingsMenu* menu);
int menu_enter_group(SettingsMenu* menu, int n);
// Category and path with each "/" shown as " > ", at most 255 characters.
void menu_breadcrumb(const SettingsMenu* menu, char* out, size_t capacity);
int menu_item_available(const SettingsMenu* menu, const SettingsMenuItem* item);
void menu_set_status(SettingsMenu* menu, const char* text, int32_t frames);
// A notice box over the game (title and body lines); cleared by empty texts.
void menu_set_notice(SettingsMenu* menu, const char* title, const char* body);

// ---- drawing (into 32-bit 0xAARRGGBB pixels) ----

struct MenuSurface {
  uint32_t* pixels;
  int32_t width;
  int32_t height;
  int32_t pitch;  // bytes
};

struct MenuLayout {
  int32_t s, pad, panel_x, panel_y, panel_w, panel_h, header_wrap, list_top, footer_y, row_h, visible_rows,
      first_row, button_w;
  int32_t help_lines;  // lines the footer keeps for help: the most any help text wraps to at this width
};

// The colours the overlay takes from the launcher theme, 0xRRGGBB.
struct MenuColors {
  uint32_t panel, control_hovered, border, accent2, text, text_muted;
};
MenuColors menu_theme_colors(const char* theme_key);

// Returns the number of texts not drawn whole: cut where they are drawn, or with a character the font has no glyph
// for (0 when every text is whole).
int menu_draw(SettingsMenu* menu, const MenuSurface& surface);
// Scale unit s: height / 224, at most width / 256, at least 1.
int32_t menu_scale(int32_t width, int32_t height);
void menu_layout(MenuLayout* out, const SettingsMenu* menu, int32_t width, int32_t height);
void menu_fill_rect(const MenuSurface& surface, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                    int32_t alpha);
void menu_frame_rect(const MenuSurface& surface, int32_t x, int32_t y, int32_t w, int32_t h, int32_t t,
                     uint32_t colour);
// False when the text is not drawn whole: cut at the right limit, or a character without a glyph drawn as the
// fallback.
bool menu_draw_text(const MenuSurface& surface, int32_t x, int32_t y, int32_t s, uint32_t colour, const char* text,
                    int32_t right_limit);
// The text in lines that fit width pixels at scale s: broken at blanks, a word longer than a line cut.
std::vector<std::string> menu_wrap_text(const char* text, int32_t s, int32_t width);
// Width of a text at scale s: 6s per byte below 0x80.
int32_t menu_text_width(const char* text, int32_t s);
void menu_value_text(const SettingsMenu* menu, const SettingsMenuItem* item, char* out, size_t capacity);
// Returns the number of lines cut (the body wraps to the box).
int menu_draw_notice(const SettingsMenu* menu, const MenuSurface& surface);

// ---- the runtime's overlay ----

// Host context handed to the runtime's callbacks.
struct OverlayHostContext {
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* texture;  // the game-frame texture
  SettingsMenu* menu;
  int32_t view_mode;      // 0 Native, 1 "16:9 fixed", 2 Adaptive
  int32_t state_slot;     // 1..9, 1 at start
  bool* texture_linear;   // the presentation's texture-filter flag
  // Save-state slot operations the "Save state" / "Load state" items use (filled by the frame loop's start-up);
  // 1 done.
  int (*save_slot)(int slot);
  int (*load_slot)(int slot);
  // The notices shown over the game (filled by the frame loop's start-up).
  void (*notice)(const char* title, const char* detail, bool failure);
};
extern OverlayHostContext g_overlay;

int settings_overlay_get(void* user, const SettingsMenuItem* item, int32_t* value);
int settings_overlay_set(void* user, const SettingsMenuItem* item, int32_t value, int32_t old_value);
int settings_overlay_action(void* user, const SettingsMenuItem* item);
// The save callback: the changed settings written into settings.ini; a failure shows a notice and keeps the old file.
void settings_overlay_save_cb(void* user);
// The runtime's description: six standard items (0x1827) and its five own items, callbacks over g_overlay.
SettingsOverlayDesc settings_overlay_desc(const char* title);
// The overlay open (shown over the game, input routed to it).
bool settings_overlay_open();

// Seven values: output width and height, widescreen mod, aspect index, widescreen view, cells per side, pacing.
struct DisplayPolicy {
  int32_t output_width, output_height, widescreen_mod, aspect, widescreen_view, cells, pacing;
};
// Mode 0 fills all seven (the output size only when a renderer exists); mode 1 applies the last five.
void settings_display_policy(DisplayPolicy* policy, int mode);
