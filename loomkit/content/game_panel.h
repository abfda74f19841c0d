// The Home page's "game" panel and the remembered-image file.
#pragma once
#include <cstddef>
#include <string>

#include "loomkit/shell/shell.h"

struct UiTexture;

// Registry draw function of "game": the panel at the column's height when the dashboard asks for it.
void game_panel_draw(LauncherModel* model, const Theme* theme);
void game_page_draw(LauncherModel* model, const Theme* theme, bool fixed_height);
// The picture scaled into max_height x width, or a cartridge placeholder.
void draw_boxart_box(UiTexture texture, float max_height, float width);
// "Browse For <noun>[ <disc>]" with " / SBI" only when it keeps the label within 47 characters.
void game_panel_browse_label(const char* noun, const int* disc_number, bool sbi, char* out, size_t size);
// The "ps2" picture without box art: a disc of three rings and a hub, centred in max_height x width.
void draw_disc_picture(float max_height, float width);
// Height the blocks under the picture start from: cartridge, single disc, or a set of two or more.
float game_panel_base_below(bool cartridge, int disc_count, bool choice_in_checklist);
// Picture height for the room left: at most 368, none below 96.
float game_panel_picture_height(float available, float below);
// A new launcher run: the MSU-1 offer may show again.
void msu1_offer_reset();
// "Patch ROM": writes the MSU-1 copy beside the selected image and selects it; a failure keeps its reason for
// the MSU-1 block (msu1_failure_text, empty after a success or a new run).
void write_msu1_rom(LauncherModel* model);
const std::string& msu1_failure_text();
// Writes the verified image's path to "rom.cfg" (or the host's name); false when nothing was written.
bool write_last_image_cfg(const LauncherModel* model);
