// Declarations shared by the shell's own files (window, frame loop, pages, widgets, fonts, pickers, script).
#pragma once
#include <SDL.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loomkit/shell/shell.h"

struct ImDrawList;
struct ImFontAtlas;
struct ImFont;
struct ImVec2;

// ---- path helpers ----
std::string exe_directory();  // ends with "/"
// Tests name the folder that stands for the program's own; null restores it.
void exe_directory_override(const char* folder);
// Folders of the remembered-media files: the host's media_cfg_folder when it gives one, else the current folder
// ("") and the program's folder (left out when it is the current one).
std::vector<std::string> media_cfg_folders(const HostDescription* host);
// folder + "/" + name (no separator added after one; the name alone for an empty folder).
std::string media_cfg_path(const std::string& folder, const char* name);
bool launcher_same_folder(std::string a, std::string b);  // equal once trailing separators are cut
std::string launcher_trim(const char* text);
// Folder of a file name with its separator; "<cwd>/" when the name has no folder part; empty when it does not fit.
void launcher_resource_folder(const char* file_name, char* out, size_t out_size);
int launcher_assets_dir(const char* base, char* out, size_t out_size);
bool launcher_dir_exists(const char* path);
bool launcher_file_exists(const char* path);
std::string path_to_file_url(const char* path);
bool picker_check_folder(const char* folder, std::string* url, std::string* error);
std::string launcher_to_lower(std::string text);
// The text ends with the suffix (given in lower case), ignoring ASCII case.
bool launcher_ends_with_nocase(const char* s, const char* suffix);
std::string launcher_safe_child_path(const std::string& folder, const char* child);
std::string launcher_asset_path(const char* name);
void launcher_set_assets_folder(const char* folder);  // null empties it

// The host's expected identity and the identification context of the model (game_image.cpp).
ExpectedIdentity launcher_expected_identity(const LauncherModel* model);
ImageContext launcher_image_context(const LauncherModel* model, const ExpectedIdentity* expected);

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

struct UiTexture {
  uint32_t id;
  int32_t width, height;
};
UiTexture ui_load_texture(const char* path, int tolerance);
void ui_free_texture(UiTexture* t);

// ---- frame loop ----
LauncherOutcome backend_run(LauncherPlatform* p, LauncherModel* m, const Theme* theme);
const Theme* launcher_current_theme();
// Figures of the last frame loop, for the benchmark: when the first frame was shown (steady clock, seconds) and
// the time spent building and rendering frames (event waits excluded).
struct LauncherFrameStats {
  int frames;
  double first_swap_time;
  double work_seconds;
};
LauncherFrameStats launcher_frame_stats();
double launcher_clock_seconds();
// Textures the body and panels draw.
struct LauncherTextures {
  UiTexture boxart, pad, pad_analog, pad_digital, brand, header, verdict[4], memcard_texture;
  UiTexture cartridge_pictures[5];  // Game Boy cartridges: empty, red, blue, yellow, green
};
const LauncherTextures& launcher_textures();

// ---- launch jobs ----
struct LaunchJob {
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> cancel{false};
  std::mutex lock;
  float progress = -1;
  char progress_text[1024] = {};
  bool running = false;
  bool start_pending = false;
  bool succeeded = false;
  std::function<bool(void* user, const char* argument)> run;
  std::function<bool(void* user, const char* argument, LaunchJob* job)> run_with_progress;
  std::function<const char*(void* user)> error_text_of;
  void* user_data = nullptr;
  std::string argument;
  char error_text[1024] = {};
  bool close_requested = false;
  // The preparation job's mod state: what was last prepared and what the completion still has to do.
  struct Mods {
    const ModHostOps* prepared_for = nullptr;
    std::string media_path;  // prepared for
    uint64_t media_identity = 0;
    bool prepared = false;
    bool commit_after = false;  // started by PLAY: commit and play when done
    bool failed = false;
    bool has_progress = false;  // run by the host's prepare_with_progress
    const ModHostOps* ops = nullptr;  // the entries the completion calls
    std::string job_media_path;
    char error_text[1024] = {};
  } mods;
};
void launch_job_init(LaunchJob* job);
bool launch_job_begin(LaunchJob* job, std::function<bool(void*, const char*)> run,
                      std::function<const char*(void*)> error_text_of, void* user, const char* argument,
                      std::function<bool(void*, const char*, LaunchJob*)> run_with_progress);
void launch_job_start(LaunchJob* job);
bool launch_job_poll(LaunchJob* job);
int launch_job_progress(LaunchJob* job, float fraction, const char* text);
void launch_job_destroy(LaunchJob* job);
// Whether either launch job of the running frame loop is busy.
bool launch_jobs_running();
LaunchJob* launcher_prepare_job();
// Makes the two jobs the ones PLAY and the pages see (the frame loop's own; null when it ends).
void launch_jobs_publish(LaunchJob* prepare, LaunchJob* save);

// ---- the mod step of PLAY, run on the preparation job ----
// 1 done, 2 busy (the job runs or was started), 3 failed (the job's mod error text says why).
int mod_apply_for_play(LaunchJob* job, const ModHostOps* mods, bool in_game, const char* media_path);
// The host's apply with the media PLAY hands back, then the BIOS re-check; false with the status line set.
bool launcher_apply_mod_plan(LauncherModel* model);
// The preparation job finished: the commit it still owes when PLAY started it; false with the mod error text set.
bool mod_job_complete(LaunchJob* job);
// A mod failure: its text (the mod error text, else the job's) into the status line and mod_status; the Mods page.
void mod_failure_report(LauncherModel* model, const LaunchJob* job);
// Prepares the media for the chosen mods ahead of PLAY while the launcher idles outside the lobby pages.
void mod_prepare_in_background(LauncherModel* model, LaunchJob* job);
// The image PLAY hands back: the patched image when one is in use, else the selected one.
const char* launcher_play_media(const LauncherModel* model);

// ---- keyboard and pad navigation (keyboard_nav.cpp) ----
// The frame's events: those held from the last frame first, then SDL's (waiting up to wait_ms only when none is
// held). A key that changes a second time in one frame is held, with everything after it, for the next frame.
void nav_events_begin();
bool nav_next_event(SDL_Event* e, int wait_ms);
void nav_events_clear();  // drops held events and navigation state (a new or ending frame loop)
void nav_note_pad_button(const SDL_Event& e);  // an event that reached the UI library
// Around the library's new frame: Enter activates as Space does; Esc never drops the cursor.
void nav_before_new_frame();
void nav_after_new_frame();
// Backspace, or the pad's right face button or Start, pressed in this frame.
bool nav_play_shortcut_pressed();

// ---- automation script ----
void launcher_script_parse(const char* text);
// One step a frame. m is null while a job runs (then only window commands run); seen is the model all the same,
// for the commands that wait on its state.
bool launcher_script_step(LauncherPlatform* p, LauncherModel* m, const LauncherModel* seen = nullptr);
// The message of an "until:" that ran past its frame limit, taken once (empty when none failed).
std::string launcher_script_take_failure();
bool launcher_script_screenshot(const char* path, int width, int height);
void launcher_script_key(LauncherPlatform* p, SDL_Keycode key);
bool launcher_script_logging();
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
void ui_draw_display_settings(LauncherModel* m, const Theme* theme);
void ui_draw_audio_settings(LauncherModel* m, const Theme* theme);
void ui_modal_restore_defaults(LauncherModel* m);
void ui_job_modal(const Theme* theme, const char* title, const char* text, LaunchJob* job, bool closing);
bool ui_panel_identity_visible(const LauncherModel* m);
void ui_panel_identity(LauncherModel* m, const Theme* theme);
void shell_controller_panel_draw(LauncherModel* m, const Theme* theme);
extern float dashboard_body_height;
extern bool dashboard_game_fills_column;
extern bool dashboard_save_fills_column;
extern bool settings_two_column;
// True only while the host's option-group tables draw their rows: labels take a fixed column.
extern bool settings_table_mode;

// ---- settings rows ----
using StepFn = void (*)(LauncherModel*);
using TextFn = const char* (*)(const LauncherModel*);
void ui_setting_label(const char* label, const Theme* theme, float value_width);
float ui_setting_value(const char* label, const Theme* theme, float content_width, bool with_arrow);
float ui_stepper_width(const LauncherModel* m, const char* label, const Theme* theme, StepFn step, TextFn text);
bool ui_stepper_row(LauncherModel* m, const char* label, const Theme* theme, StepFn step, TextFn text,
                    const char* hover);
struct ComboItem {
  int32_t value;
  const char* text;
};
int ui_setting_combo(const char* label, const Theme* theme, const char* id, const ComboItem* items, int count,
                     int current);
void ui_window_scale_row(LauncherModel* m, const Theme* theme);
void ui_fullscreen_row(LauncherModel* m, const Theme* theme);
void ui_run_ahead_row(LauncherModel* m, const Theme* theme);
const char* ui_ellipsize_left(const char* text, float max_width, char* out, size_t out_size);
// The Settings page's columns grow with their panels (else, side by side, they keep a fixed height).
bool settings_left_extended(const LauncherModel* m);
bool settings_right_extended(const LauncherModel* m);
bool display_options_offered(const LauncherModel* m);
void ui_internal_resolution_combo(LauncherModel* m);
bool ui_begin_settings_tabs();
void ui_aspect_row(LauncherModel* m, const Theme* theme);
void ui_thread_rows(LauncherModel* m, const Theme* theme);
float ui_vsync_width(const LauncherModel* m, const Theme* theme);
bool ui_vsync_mod_override(LauncherModel* m, const Theme* theme);
void launcher_sync_renderer_name(LauncherModel* m);
// Steppers shared by the display and audio panels.
void step_rewind_depth(LauncherModel* m);
const char* text_rewind_depth(const LauncherModel* m);
void step_rewind_interval(LauncherModel* m);
const char* text_rewind_interval(const LauncherModel* m);
void step_sample_rate(LauncherModel* m);
const char* ui_sample_rate_label(const LauncherModel* m);

// ---- preparation dialogs of disc consoles' hosts ----
// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 any other console name.
int console_family_name(const char* name);
// Starts a preparation job (content.h kinds) with the host's callbacks; the model shows its title and status.
struct PrepareJob;
bool launcher_start_prepare_job(LauncherModel* m, int32_t kind, const char* source, const char* title,
                                const char* status, const std::function<void(PrepareJob*)>& fill = {});
// Runs the job set up in the record on its thread: 1 started; 0 with the failure in the job message.
int start_prepare_thread(LauncherModel* m);
// Setup starters and gates (loomkit/content/game_setup.h has the rest of them).
void start_toolchain_job(LauncherModel* m);
void start_disc_prepare_job(LauncherModel* m, const char* path);
bool can_generate(const LauncherModel* m);
const char* generate_unavailable_reason(const LauncherModel* m);
// The game name of the setup texts ("this game" without a title) and text wrapped offset pixels to the right.
const char* setup_game_name(const LauncherModel* m);
// The first-run media screen's heading and the text under it, by case (BIOS to prepare or rebuild, confirm, setup).
void setup_media_heading(const LauncherModel* m, int family, char* heading, size_t heading_size, char* text,
                         size_t text_size);
void setup_wrapped_text(float offset, const ThemeColor* color, const char* text);
// The soundtrack manager's choice as its combo shows it: the current entry's name, else why there is none.
void msu1_managed_preview(const Msu1SoundtrackOps* ops, char* out, size_t size);
// The Generate row's "<step>. <title>" line into title; returns its button label (the host's texts when given).
const char* setup_generate_texts(const LauncherModel* m, int family, int step, char* title, size_t title_size);
void ui_disc_locate(LauncherModel* m, const Theme* theme);
// Copies the progress of a job the shell started into the model and applies its end.
void poll_prepare_job(LauncherModel* m);
// The BIOS preparation job (kind 5) on the chosen BIOS: the dialogs' "Prepare BIOS".
bool start_bios_prepare_job(LauncherModel* m);
// How many bytes of a status text fit in max_height when wrapped (followed by an ellipsis when cut).
size_t setup_status_fit(const char* text, size_t length, float max_height, float wrap_width,
                        float (*height_of)(const char*, size_t, float));
void ui_draw_first_run_setup(LauncherModel* m, const Theme* theme);
void ui_setup_progress_modal(LauncherModel* m, const Theme* theme);
void ui_modal_switch_bios(LauncherModel* m, const Theme* theme);
void ui_modal_bios_not_ready(LauncherModel* m, const Theme* theme);
void ui_modal_optimize_fmv(LauncherModel* m, const Theme* theme);
void ui_modal_fmv_timing(LauncherModel* m, const Theme* theme);

// ---- BIOS choice ----
void picker_open_bios(LauncherModel* m, const char* title, uint8_t tag = 0);
// Checks a chosen BIOS file and adopts it, refuses it or holds it for a rebuild; "" chooses the open BIOS.
void bios_select_file(LauncherModel* m, const char* path);

// ---- Settings panels of other consoles' hosts ----
bool ui_panel_input_visible(const LauncherModel* m);
void ui_panel_input(LauncherModel* m, const Theme* theme);
void ui_draw_input_settings(LauncherModel* m, const Theme* theme);
bool ui_panel_system_visible(const LauncherModel* m);
void ui_panel_system(LauncherModel* m, const Theme* theme);
void ui_draw_system_settings(LauncherModel* m, const Theme* theme);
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
bool ui_audio_buffer_slider(const char* id, int32_t* ms);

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

// ---- widgets ----
void ui_draw_background(float x, float y, float w, float h);
void ui_soft_shadow(ImDrawList* dl, float x0, float y0, float x1, float y1, float radius, ThemeColor c,
                    float strength, int layers);
void ui_status_dot(bool on, ThemeColor on_color, ThemeColor off_color);
bool ui_big_button(const char* id, const char* label, float w, float h, bool enabled, bool play_icon);
void ui_section_header(const char* title);
void ui_image_fit(UiTexture t, float box_w, float box_h);
void ui_image_centered(UiTexture t, float box_w, float box_h, float row_w);
void ui_label(const char* text, const Theme* theme, float value_column);
// Low byte: the text changed; high byte: Browse pressed.
int ui_path_field(const char* current, char* out128, bool with_buttons);
void draw_verdict_icon(bool ok, const Theme* theme, const ThemeColor* cross);
// One row of a label / value / mark table: the label muted, the value wrapped in its column and, when asked, a
// check mark (ok) or a cross (in the given colour, else the warning colour) in the third column.
void ui_facts_row(const char* label, const char* value, const Theme* theme, bool show_icon, bool ok,
                  const ThemeColor* cross);
struct TabStripColors {
  uint32_t fill, fill_hovered, selected_fill, selected_outline, label, selected_label, underline, dot_on, dot_off;
  float height, gap, rounding;
};
void ui_card_colors(TabStripColors* out, const Theme* theme);
// A row (or rows) of at most 8 segments; step moves the current one (wrapping) and focuses it. Icon kinds: 0 dot,
// 1 none, 2 controller (null: dots); dot colours override the on/off colours (null: none). Returns the pressed
// segment, else the current one.
int ui_tab_strip(const char* id, int count, int current, const char* const* labels, const bool* on, float width,
                 const TabStripColors* colors, int max_per_row, int step = 0, const int* icon_kinds = nullptr,
                 const uint32_t* dot_colors = nullptr);
// The drawn page backdrops (nothing for an absent list or an empty rectangle; a clock that is not finite reads 0).
void ui_tile_field(ImDrawList* dl, float x, float y, float w, float h, float time);
void ui_spotlight(ImDrawList* dl, float x, float y, float w, float h, double time);
uint32_t ui_color(const ThemeColor& c, float alpha_scale = 1.0f);
// A child (bordered unless asked) whose height follows its content: 1.86 has no auto-resizing children, so the
// content height measured on the previous frame sizes it (first frame: first_height; fill: the remaining height).
void ui_begin_auto_child(const char* id, float first_height, bool fill = false, bool border = true, float width = 0);
void ui_end_auto_child(const char* id);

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
void emoji_text_to_glyphs(const char* text, char* out, size_t out_size);
void emoji_glyphs_to_text(const char* text, char* out1024);
// Input-text edit callback that keeps typed emoji in glyph form.
int emoji_input_callback(struct ImGuiInputTextCallbackData* data);
void emoji_set_pixel_size_for_tests(int size);
int emoji_cache_count();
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
void ui_flag_emoji(const Theme* theme, const char* code);

// ---- pickers ----
using PickerCompletion = std::function<void(const char* path)>;
struct PickerRequest {
  int32_t mode = 0;  // 0 open a file, 1 save a file, 2 choose a folder
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
  std::string start_folder;
  uint8_t tag = 0;
  PickerCompletion completion;
};
void picker_submit(LauncherModel* m, PickerRequest request);
void picker_open_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                      PickerCompletion completion);
void picker_save_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                      PickerCompletion completion);
void picker_select_folder(LauncherModel* m, const char* title, PickerCompletion completion);
PickerRequest picker_game_file_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                                       const char* description, uint8_t tag);
void picker_open_game_file(LauncherModel* m, const char* title, const char* const* patterns, int count,
                           const char* description, uint8_t tag);
// Completions of the shell's pickers: each is called once with the chosen path, or null when nothing was chosen.
void picker_done_game_image(LauncherModel* m, const char* path);
void picker_done_shader_preset(LauncherModel* m, const char* path);
void picker_done_display_path(LauncherModel* m, const char* path);
void picker_done_audio_path(LauncherModel* m, const char* path);
void picker_done_bios(LauncherModel* m, const char* path);
void picker_done_setup_path(LauncherModel* m, const char* path);
void picker_done_disc_prepare(LauncherModel* m, const char* path);
void picker_done_disc_locate(LauncherModel* m, int disc, const char* path);
std::string picker_game_start_folder(const LauncherModel* m);
int picker_build_filter(const char* const* patterns, int count, char* out512);
int picker_extension_message(const char* title, const char* const* patterns, int count, char* path);
void picker_builtin_open(LauncherModel* m, PickerRequest request);
void picker_builtin_draw(LauncherModel* m, const Theme* theme, bool in_popup);
// What a click on a listed entry does (a folder opens, a file is chosen), what typing a folder does, and the
// confirmation button (true: finished with the chosen path).
void picker_builtin_choose(const char* path);
void picker_builtin_type_folder(const char* folder);
bool picker_builtin_confirm();
// The browser's state for the tests: "Overwrite" armed, and the last refusal ("" when none).
bool picker_builtin_overwrite_armed();
const char* picker_builtin_status();
// The built-in browser as a modal of its own (when it is open outside the first-run setup).
void draw_builtin_picker_modal(LauncherModel* m, const Theme* theme);
void picker_builtin_finish(const char* path);
std::string picker_builtin_start_folder(const LauncherModel* m, const std::string& given);
bool picker_builtin_match(const char* path);
bool builtin_browser_open();
uint8_t picker_builtin_tag();
bool native_picker_failed();
// The desktop dialog program (zenity), empty when none can run.
std::string picker_dialog_tool();
// Which native dialog tool runs: overridable for tests ("" forces the built-in browser); clears the failed flag.
void picker_set_native_tool(const char* tool);
// Opens an address with the desktop's opener; false when none exists.
bool launcher_open_url(const char* url);

// "Restore Defaults": the host's defaults over the live settings (the replay switch kept), values repaired.
void launcher_restore_defaults(LauncherModel* m);

// ---- page area ----
// A one-shot request to scroll the page area so that rows from top to bottom (screen y) are visible.
struct BodyScrollRequest {
  bool raised;
  float top, bottom;
};
extern BodyScrollRequest body_scroll_request;
// The scroll change that shows top..bottom with a 10-pixel margin in a view from view_top to view_bottom.
float body_scroll_delta(float top, float bottom, float view_top, float view_bottom);
// Why PLAY cannot be pressed: 0 it can, 1 `out` is the tooltip, 2 `out` is the image's verdict line to show above
// its details text.
int play_block_reason(const LauncherModel* m, char* out, size_t size);
// The footer's big button: "Launching...", "RESUME", "LAUNCH" or "PLAY".
const char* play_button_label(const LauncherModel* m);
