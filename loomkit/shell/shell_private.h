// Declarations only the shell's own files share (window, frame loop, body and pages, settings panels, fonts,
// pickers' insides, script). The areas include the shell's public headers instead.
#pragma once
#include <SDL.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/jobs.h"
#include "loomkit/shell/line_files.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"

struct ImDrawList;
struct ImFontAtlas;
struct ImFont;
struct ImVec2;

// ---- path helpers ----
std::string exe_directory();  // ends with "/"
// Tests name the folder that stands for the program's own; null restores it.
void exe_directory_override(const char* folder);
std::string launcher_trim(const char* text);
// Folder of a file name with its separator, whole; "<cwd>/" when the name has no folder part ("" without a cwd).
std::string launcher_resource_folder(const char* file_name);
int launcher_assets_dir(const char* base, char* out, size_t out_size);
bool launcher_dir_exists(const char* path);
std::string path_to_file_url(const char* path);
std::string launcher_to_lower(std::string text);
std::string launcher_safe_child_path(const std::string& folder, const char* child);
void launcher_set_assets_folder(const char* folder);  // null empties it

// ---- model ----
// Rewind, window-width, pad-type and other corrections the pages rely on (part of launcher_model_init).
void launcher_normalize_settings(LauncherModel* model);
// The folder launcher_user_folder names, set by the model from the host's settings or launcher folder file.
void launcher_set_user_folder(const HostDescription* host);
// The row the profile lists for the page and whose predicate holds, or null.
const PanelEntry* panel_lookup(const LauncherModel* model, LauncherPage page, const char* id);

// ---- window ----
struct LauncherPlatform {
  SDL_Window* window;
  SDL_GLContext gl_context;
  int32_t logical_width, logical_height;
  int32_t drawable_width, drawable_height;
  float ui_scale;
  float pixels_per_unit;
  bool hidden;
};
bool platform_open(LauncherPlatform* p, const char* title, int width, int height);
void platform_close(LauncherPlatform* p);
void launcher_usable_bounds(int* width, int* height);
void launcher_fit_window(LauncherPlatform* p, int width, int height);
void launcher_display_scale(LauncherPlatform* p);
void launcher_set_window_icon(LauncherPlatform* p, const char* path);
void ui_scale_mouse_fixup(LauncherPlatform* p);
void launcher_boot_mark(const char* tag);
// Opens FreeType, HarfBuzz and OpenGL, which the launcher loads by name; on the first one missing it says on one
// line which library and which package to install, and is false (the launcher cannot open).
bool launcher_libraries_available();

// ---- frame loop ----
LauncherOutcome backend_run(LauncherPlatform* p, LauncherModel* m, const Theme* theme);
// The panel of "controller" while the input area has not installed its own.
void shell_controller_panel_draw(LauncherModel* m, const Theme* theme);
// The draw function an area installed for the page (null: none), whether its header button is offered and
// whether the script's "view:" may show it.
PanelDraw launcher_page_draw(LauncherPage page);
bool launcher_page_offered(const LauncherModel* m, LauncherPage page);
bool launcher_page_viewable(const LauncherModel* m, LauncherPage page);
// The panel registry and the page table back to the shell's own rows.
void launcher_panels_reset();

// ---- keyboard and pad navigation (keyboard_nav.cpp) ----
// The frame's events: those held from the last frame first, then SDL's (waiting up to wait_ms only when none is
// held). A key that changes a second time in one frame is held, with everything after it, for the next frame.
void nav_events_begin();
bool nav_next_event(SDL_Event* e, int wait_ms);
void nav_events_clear();  // drops held events and navigation state (a new or ending frame loop)
// An event that reached the UI library: the pad's Start and B, a mouse button or the wheel.
void nav_note_event(const SDL_Event& e);
// Before the library's new frame: the pointer is hidden from it while it rests where it was when the window opened
// (no button or wheel used), so it hovers nothing and the keys' cursor is never taken by what lies under it.
void nav_hide_resting_pointer();
// Around the library's new frame: Enter activates as Space does and is pressed only when it goes down (never by a
// repeat); Esc never drops the cursor.
void nav_before_new_frame();
void nav_after_new_frame();
// Backspace, or the pad's Start, pressed in this frame (the pad's B is Esc).
bool nav_play_shortcut_pressed();
// Esc (or the pad's back button) pressed in this frame with nothing to leave: no field being edited, no box the
// cursor is inside, no menu; a dialog then closes itself.
bool nav_escape_unused();
// Puts the cursor on the item just drawn (in its window), shown only when the keys or the pad were in use.
void nav_cursor_to_last_item();

// ---- automation script ----
void launcher_script_parse(const char* text);
// One step a frame. m is null while a job runs (then only window commands run); seen is the model all the same,
// for the commands that wait on its state.
bool launcher_script_step(LauncherPlatform* p, LauncherModel* m, const LauncherModel* seen = nullptr);
// The message of an "until:" that ran past its frame limit, taken once (empty when none failed).
std::string launcher_script_take_failure();
bool launcher_script_screenshot(const char* path, int width, int height);
void launcher_script_key(LauncherPlatform* p, SDL_Keycode key);
int launcher_script_command_count();
const char* launcher_script_command(int index);
bool launcher_script_consumed();
void launcher_script_mark_consumed();
// A run ended with PLAY: a "netplay:wait-start" waiting next is passed over.
void launcher_script_pass_wait_start();
void launcher_script_clear_consumed_mark();

// ---- body and pages ----
void ui_draw_body(LauncherModel* m, const Theme* theme, float width, float height);
void ui_draw_dashboard(LauncherModel* m, const Theme* theme, float width);
void ui_draw_dashboard_wide(LauncherModel* m, const Theme* theme, const PanelEntry* game, const PanelEntry* controller,
                            const PanelEntry* tpak, const PanelEntry* identity, const PanelEntry* save);
void ui_draw_footer(LauncherModel* m, const Theme* theme, float height);
void ui_draw_settings_page(LauncherModel* m, const Theme* theme);
void ui_panel_video(LauncherModel* m, const Theme* theme);
void ui_panel_audio(LauncherModel* m, const Theme* theme);
void ui_modal_restore_defaults(LauncherModel* m);
void ui_job_modal(const Theme* theme, const char* title, const char* text, LaunchJob* job, bool closing);
bool ui_panel_identity_visible(const LauncherModel* m);
void ui_panel_identity(LauncherModel* m, const Theme* theme);

// A BIOS chosen on the SYSTEM panel or by its picker ("" the open BIOS): the content area adopts it.
void choose_bios(LauncherModel* m, const char* path);

// ---- the Settings page's own rows and layout ----
void ui_draw_background(float x, float y, float w, float h);
void ui_window_scale_row(LauncherModel* m, const Theme* theme);
void ui_fullscreen_row(LauncherModel* m, const Theme* theme);
void ui_run_ahead_row(LauncherModel* m, const Theme* theme);
// The Settings page's columns grow with their panels (else, side by side, they keep a fixed height).
bool settings_left_extended(const LauncherModel* m);
bool settings_right_extended(const LauncherModel* m);
extern bool settings_two_column;
bool display_options_offered(const LauncherModel* m);
void ui_internal_resolution_combo(LauncherModel* m);
bool ui_begin_settings_tabs();
void ui_aspect_row(LauncherModel* m, const Theme* theme);
void ui_thread_rows(LauncherModel* m, const Theme* theme);
float ui_vsync_width(const LauncherModel* m, const Theme* theme);
bool ui_vsync_mod_override(LauncherModel* m, const Theme* theme);
// The next value of a stepper over its offered values (at most kStepperMostValues), whose cycle also holds the
// value in effect when the launcher opened and the host's default, each placed before the first offered value
// above it (values of 0 and below are never added). A value outside the cycle goes to `outside`, or without one
// to the first value of the cycle above it (after the last, the first).
constexpr int kStepperMostValues = 16;
int32_t stepper_next(const LauncherModel* m, int32_t LauncherSettings::*field, const int32_t* offered, int count,
                     std::optional<int32_t> outside = std::nullopt);
// Steppers shared by the display and audio panels.
void step_rewind_depth(LauncherModel* m);
const char* text_rewind_depth(const LauncherModel* m);
void step_rewind_interval(LauncherModel* m);
const char* text_rewind_interval(const LauncherModel* m);
void step_sample_rate(LauncherModel* m);
const char* ui_sample_rate_label(const LauncherModel* m);

// ---- pickers' insides ----
// Completions of the shell's pickers: each is called once with the chosen path, or null when nothing was chosen.
void picker_done_game_image(LauncherModel* m, const char* path);
void picker_done_shader_preset(LauncherModel* m, const char* path);
void picker_done_display_path(LauncherModel* m, const char* path);
void picker_done_audio_path(LauncherModel* m, const char* path);
void picker_done_bios(LauncherModel* m, const char* path);
std::string picker_game_start_folder(const LauncherModel* m);
std::string picker_builtin_start_folder(const LauncherModel* m, const std::string& given);
bool picker_builtin_match(const char* path);

// ---- Settings panels of other consoles' hosts ----
bool ui_panel_input_visible(const LauncherModel* m);
void ui_panel_input(LauncherModel* m, const Theme* theme);
bool ui_panel_system_visible(const LauncherModel* m);
void ui_panel_system(LauncherModel* m, const Theme* theme);
void ui_bios_row(LauncherModel* m, const Theme* theme);
// The host's folder rows (drawn in place of the SYSTEM section when the host's controller table lists folders).
void ui_system_folders(LauncherModel* m);
void picker_done_system_folder(LauncherModel* m, char* buffer, size_t size, int index, const char* path);
bool ui_panel_solar_visible(const LauncherModel* m);
void ui_panel_solar(LauncherModel* m, const Theme* theme);
void ui_draw_solar_settings(LauncherModel* m, const Theme* theme);
uint32_t hotkey_visible_actions(const LauncherModel* m);
void ui_panel_hotkeys(LauncherModel* m, const Theme* theme);
void ui_draw_hotkeys(LauncherModel* m, const Theme* theme);

// ---- shader presets (assets/shaders) ----
struct ShaderPreset {
  std::string name;  // "Crt Easymode"
  std::string path;  // the file as the scan found it
};
void shader_presets_scan();
const std::vector<ShaderPreset>& shader_presets();
// Tests: the next use finds the shaders root again (from the assets folder then in force).
void shader_presets_forget_root();
bool shader_preset_is_shader_file(const char* path);
std::string shader_preset_display_name(const char* relative_path);
bool shader_preset_matches(const ShaderPreset& preset, const char* path);
void shader_set_path(LauncherModel* m, const char* path);
void ui_shader_preset_row(LauncherModel* m, const Theme* theme, float value_width);

// ---- fonts and emoji ----
void ui_build_fonts(const Theme* theme, float ui_scale, const char* main_font, const char* jp_font,
                    const char* symbols_font, const char* emoji_font);
void ui_apply_theme(const Theme* theme);
bool fonts_need_rebuild();
size_t utf8_next_codepoint(const char* s, size_t length, uint32_t* cp);
bool emoji_is_presentation(uint32_t cp);
bool emoji_is_text_default(uint32_t cp);
size_t emoji_cluster_length(const char* s, size_t length);
uint32_t emoji_glyph_lookup(const char* s, size_t length);
void emoji_set_pixel_size_for_tests(int size);
int emoji_cache_count();
// Empties the glyph cache and drops the flag sheet, as in a fresh process (tests).
void emoji_forget();
// First private-use code point of the emoji glyph cache (below U+FFFF: the UI library stores 16-bit characters).
inline constexpr uint32_t kEmojiGlyphBase = 0xE000;
inline constexpr int kEmojiGlyphMax = 1024;
struct EmojiBitmap {
  int32_t width, height;
  uint8_t* pixels;  // RGBA, straight alpha; released with free()
};
bool emoji_backend_probe();
const char* emoji_backend_name();
bool emoji_render_bitmap(const char* text, size_t length, int pixel_size, EmojiBitmap* out);
// Premultiplied B, G, R, A pixels to straight-alpha R, G, B, A.
void emoji_straight_rgba(const uint8_t* bgra, size_t pixels, uint8_t* rgba);
bool emoji_rasterize(const char* text, size_t length, int pixel_size, EmojiBitmap* out);
bool flag_sheet_load(const char* path);
bool flag_sheet_has(char a, char b);
bool flag_bitmap(char a, char b, int height, EmojiBitmap* out);
bool flag_sheet_loaded();
void flag_sheet_forget();

// The soundtrack manager's choice as its combo shows it: the current entry's name, else why there is none.
void msu1_managed_preview(const Msu1SoundtrackOps* ops, char* out, size_t size);

// "Restore Defaults": the host's defaults over the live settings (the replay switch kept), values repaired.
void launcher_restore_defaults(LauncherModel* m);

// ---- page area ----
// The scroll change that shows top..bottom with a 10-pixel margin in a view from view_top to view_bottom.
float body_scroll_delta(float top, float bottom, float view_top, float view_bottom);
// The footer's big button: "Launching...", "RESUME", "LAUNCH" or "PLAY".
const char* play_button_label(const LauncherModel* m);
