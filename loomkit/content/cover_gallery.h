// Pictures of disc games on the game panel ("psx" profile): the artwork gallery, the downloaded cover, the fetch
// button and its status line.
#pragma once
#include <cstddef>
#include <string>

#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"

// The disc's artwork (built again when the serial changes), else the downloaded cover, else the placeholder.
void draw_cover_gallery(LauncherModel* model, const char* serial, float height, float width);
// Builds the gallery for the serial (when it changed); the number of pictures kept.
size_t cover_gallery_build(const LauncherModel* model, const char* serial);
void cover_gallery_reset();
// Frees every picture and the status line (launcher end, before the graphics context goes).
void cover_gallery_shutdown();
bool cover_gallery_has_texture();
size_t cover_gallery_index();
// Previous (-1) or next picture, wrapping.
void cover_gallery_step(int direction);
std::string launcher_cover_path(const LauncherModel* model);
void load_launcher_cover(const LauncherModel* model);
// The cover file, read once per launcher run (at the first draw of the panel).
void load_launcher_cover_once(const LauncherModel* model);
bool launcher_cover_loaded();
UiTexture launcher_cover_texture();
bool draw_fitted_picture(UiTexture texture, float box_w, float box_h, const char* id);
// The fetch button (a square of the size at the cursor); true when pressed.
bool draw_cover_fetch_button(float size, bool enabled, const Theme* theme);
// The fetch button at the right edge of the picture area; true when pressed.
bool draw_cover_fetch(LauncherModel* model, const Theme* theme, const char* serial, float right_edge);
void draw_cover_status(const Theme* theme, float left, float bottom, float right);
const char* cover_status_line();
