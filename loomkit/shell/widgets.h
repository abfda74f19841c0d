// The shell's widgets for the areas' pages and panels: pictures, styled widgets, tab strips, auto-sized children,
// the settings rows, the page area's shared layout values, emoji text and the panels of the Settings page that the
// areas draw inside their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "loomkit/shell/shell.h"
#include "loomkit/shell/theme.h"

struct ImDrawList;

// ---- pictures ----
struct UiTexture {
  uint32_t id;
  int32_t width, height;
};
UiTexture ui_load_texture(const char* path, int tolerance);
void ui_free_texture(UiTexture* t);

// Textures the body and panels draw.
struct LauncherTextures {
  UiTexture boxart, pad, pad_analog, pad_digital, brand, header, verdict[4], memcard_texture;
  UiTexture cartridge_pictures[5];  // Game Boy cartridges: empty, red, blue, yellow, green
};
const LauncherTextures& launcher_textures();
// The theme of the running frame loop (null outside one).
const Theme* launcher_current_theme();

// ---- widgets ----
void ui_soft_shadow(ImDrawList* dl, float x0, float y0, float x1, float y1, float radius, ThemeColor c,
                    float strength, int layers);
void ui_status_dot(bool on, ThemeColor on_color, ThemeColor off_color);
bool ui_big_button(const char* id, const char* label, float w, float h, bool enabled, bool play_icon);
// One entry of the list a combo box opens: a selectable line. The current entry takes the cursor when the list opens
// (scrolled into view), so a list opened by keys or a pad starts on its current value. flags: the library's
// selectable flags.
bool ui_list_item(const char* label, bool current, int flags = 0);
// The label of a widget that shows a changing text (a value, a key, a path, a state word): the text with a fixed
// ID ("text###id"). The keyboard and pad cursor stays with an ID, so such a widget keeps it when its text changes.
std::string ui_fixed_id(const char* text, const char* id);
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
// The flag of a region code (two letters): the flag sheet's picture, else the emoji, else the letters.
void ui_flag_emoji(const Theme* theme, const char* code);
// Emoji in input texts: a text with its emoji as the glyph cache's characters and back, and the edit callback that
// keeps typed emoji in glyph form.
void emoji_text_to_glyphs(const char* text, char* out, size_t out_size);
void emoji_glyphs_to_text(const char* text, char* out1024);
int emoji_input_callback(struct ImGuiInputTextCallbackData* data);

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
const char* ui_ellipsize_left(const char* text, float max_width, char* out, size_t out_size);
void launcher_sync_renderer_name(LauncherModel* m);

// ---- Settings panels the areas draw inside their own pages ----
void ui_draw_display_settings(LauncherModel* m, const Theme* theme);
void ui_draw_audio_settings(LauncherModel* m, const Theme* theme);
void ui_draw_input_settings(LauncherModel* m, const Theme* theme);
void ui_draw_system_settings(LauncherModel* m, const Theme* theme);
bool ui_audio_buffer_slider(const char* id, int32_t* ms);

// ---- the page area ----
// What the Home page's cells tell their panels, and the Settings page's table mode.
extern float dashboard_body_height;
extern bool dashboard_game_fills_column;
extern bool dashboard_save_fills_column;
// True only while the host's option-group tables draw their rows: labels take a fixed column.
extern bool settings_table_mode;
// A one-shot request to scroll the page area so that rows from top to bottom (screen y) are visible.
struct BodyScrollRequest {
  bool raised;
  float top, bottom;
};
extern BodyScrollRequest body_scroll_request;
