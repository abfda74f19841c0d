// Games made of several required images: the host's source table, the readiness of its slots, the choice of a file
// for one slot and the per-image source tabs of the game panel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "loomkit/content/content.h"

// The host's source table and its disc probe's record are in content.h.

// Describes one slot (a verified primary slot is downgraded while the chosen image is not verified); true when
// its state is below 3.
bool game_source_info(const LauncherModel* model, int slot, GameSource* out);
// True without a source table; else every required and primary slot holds a verified file and exactly one
// slot is primary.
bool game_sources_ready(const LauncherModel* model);
// A file (or "" for Clear) chosen for a slot: the primary slot selects the game image, others go to the host.
void choose_game_source(LauncherModel* model, int slot, const char* path);
// Model start: the first primary slot becomes the current source and gives the starting path; false without one.
bool game_sources_start(LauncherModel* model, char* path, size_t size);
// After a new game image was selected (previous path and re-check flag from before it): a disc console's probe,
// the BIOS check and the primary slot told about it when needed.
void content_image_selected(LauncherModel* model, const char* previous_path, bool recheck_was_set);

// The source tabs at the top of the game panel; true when the rest of the panel follows (the primary tab).
bool draw_game_sources(LauncherModel* model, const Theme* theme, float width);
void open_game_source_picker(LauncherModel* model, int slot, bool builtin);
void picker_done_game_source(LauncherModel* model, int slot, const char* path);
