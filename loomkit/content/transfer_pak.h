// The players the launcher offers and the controller paks of consoles with Transfer Paks: each player's Game Boy
// cartridge and battery save, what the host's cartridge query says of them, the PLAY gate, and the "tpak" panel.
#pragma once
#include <cstdint>

#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/shell.h"

enum PakKind : int32_t { kPakNone = 0, kPakTransfer = 1, kPakRumble = 2 };

int pak_kind(const LauncherModel* model, int player);
const char* pak_kind_label(int kind);
// The rows a pak kind draws under its choice (model, theme, player), or null (none, Rumble Pak, unknown kinds).
using PakRowsFn = void (*)(LauncherModel*, const Theme*, int);
PakRowsFn pak_kind_rows(int kind);
void pak_set_kind(LauncherModel* model, int player, int kind);
// 1 when the host refuses the cartridge (or the pair); the reason goes into pak_error.
int pak_check_file(LauncherModel* model, int player, const char* cartridge, const char* save);
void pak_set_cartridge(LauncherModel* model, int player, const char* path);
void pak_set_save(LauncherModel* model, int player, const char* path);
void pak_clear(LauncherModel* model, int player);
void pak_make_transfer_pak(LauncherModel* model, int player);
// A Transfer Pak row's pickers: its battery save, its cartridge, and a library entry's cartridge (checked by the
// host: refused or cancelled leaves a bare Transfer Pak).
void picker_done_cartridge_locate(LauncherModel* model, int player, const char* path);
void picker_done_cartridge_save_locate(LauncherModel* model, int player, const char* path);
void picker_done_cartridge_verify(LauncherModel* model, int player, const CartridgeLibraryOps* ops, int index,
                                  const char* path);
void pak_refresh_info(LauncherModel* model, int player);
void pak_refresh_presence(LauncherModel* model);
// The first player whose Transfer Pak cannot be used, or -1.
int first_pak_not_ready(const LauncherModel* model);
// True when the file opens and holds at least one byte.
bool file_has_data(const char* path);

// ---- the "tpak" panel and its widgets ----
bool tpak_panel_available(const LauncherModel* model);
void tpak_panel_draw(LauncherModel* model, const Theme* theme);
void draw_pak_rows(LauncherModel* model, const Theme* theme, int player, float width);
void draw_pak_kind_combo(LauncherModel* model, int player, float width);
void draw_transfer_pak_slots(LauncherModel* model, const Theme* theme, int player);
