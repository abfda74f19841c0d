// Memory cards on the launcher's pages: the "save" panel of consoles with PS1-style card files (card tabs, rows,
// usage bar, Browse / New, the manager button), the Memory Card Manager window and its file dialogs, and the frame
// loop's card housekeeping.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct LauncherModel;
struct Theme;

// ---- card files of the save panel ----
// The used-block mask shown for a slot.
uint16_t card_slot_flags(const LauncherModel* model, int slot);
void card_refresh_flags(LauncherModel* model, int slot);
bool card_choose_file(LauncherModel* model, int slot, const char* path);  // false: refused (path too long)
void picker_done_card_choose(LauncherModel* model, int slot, const char* path);
// "New": a formatted card where nothing exists yet; chosen for the slot when written whole.
bool picker_done_card_create(LauncherModel* model, int slot, const char* path);
// The manager's primary (0) or secondary (1) backup folder.
void picker_done_card_manager(int which, const char* path);
bool save_panel_available(const LauncherModel* model);
// Card tabs of the panel (the profile's slots) and the one shown.
int card_tab_count(const LauncherModel* model);
int card_tab_index(const LauncherModel* model);
void draw_save_panel(LauncherModel* model, const Theme* theme);
void draw_card_usage_bar(const Theme* theme, uint16_t mask);
// One card's row of the panel: side by side from 480 units of width, else stacked (taller in a tall dashboard cell).
void draw_card_row_wide(LauncherModel* model, const Theme* theme, int slot);
void draw_card_row_compact(LauncherModel* model, const Theme* theme, int slot);
// "Browse" and "New" of a card row.
void draw_card_image_chooser(LauncherModel* model, const Theme* theme, int slot, float width, float height);
// Opens the manager over the host's card service with both slots' card files (the panel's button).
void card_manager_start(LauncherModel* model);

// ---- the manager window ----
void draw_memory_card_manager(LauncherModel* model);
// Text cut at whole UTF-8 characters with "..." to fit the width.
std::string ui_ellipsize_right(const char* text, float width);
// A button as wide as its text (at most the width), on the row unless first or out of room there.
bool ui_toolbar_button(const char* label, bool enabled, bool first, float width);
// The system's file dialog of the manager (zenity); false with an error, or with none when cancelled.
bool card_file_dialog(int kind, const std::string& start, std::string* chosen, std::string* error);
// The same choice in the built-in browser; the completion runs with the chosen path (never when cancelled).
void card_builtin_dialog(LauncherModel* model, int kind, const std::string& start,
                         std::function<void(const std::string&)> completion);

// ---- frame loop ----
// A quit request while a draft is unsaved opens the question instead; true when the quit is held back.
bool card_manager_holds_quit();
// After the frame: the queued dialog runs; true when the manager asks the launcher to quit.
bool card_manager_after_frame();
