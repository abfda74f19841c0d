// The host's cartridge library (the Transfer Pak service, `HostDescription::pak_ops`): the Game Boy cartridges a
// netplay room needs, the player's own cartridge and battery save, and the room's cartridges section.
#pragma once
#include <cstdint>

#include "loomkit/shell/host_tables.h"


// One entry of the library as the pages read it.
struct CartridgeLibraryEntry {
  bool exists = false;
  char name[96] = {};
  char path[4096] = {};
  int verified = 0;
};
CartridgeLibraryEntry cartridge_library_entry(const CartridgeLibraryOps* ops, int index);

// The room's pickers: a library entry's cartridge and the player's own save, handed to the host.
void picker_done_cartridge(const CartridgeLibraryOps* ops, int index, const char* path);
void picker_done_cartridge_save(const CartridgeLibraryOps* ops, const char* path);
// The room's cartridges section: under its own collapsing header, or bare inside a tab.
void draw_room_cartridges(LauncherModel* m, const Theme* theme, bool in_tab);
