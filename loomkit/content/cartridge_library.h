// The host's cartridge library (the Transfer Pak service, `HostDescription::pak_ops`): the Game Boy cartridges a
// netplay room needs, the player's own cartridge and battery save, and the room's cartridges section.
#pragma once
#include <cstdint>

struct LauncherModel;
struct Theme;

struct CartridgeLibraryOps {
  void* user_data;
  int32_t count;
  // Non-zero when entry `index` exists; name (96 bytes), path (4,096 bytes) and the verified flag go out.
  int (*entry)(void* user, int index, char* name, char* path, int* verified);
  // Non-zero when the file is that cartridge.
  int (*set_cartridge_path)(void* user, int index, const char* path);
  int (*selected_game)(void* user);  // 1-based index of the player's own cartridge, 0 none
  void (*select_game)(void* user, int index);
  const char* (*my_save)(void* user);
  void (*set_my_save)(void* user, const char* path);
  int (*ready)(void* user);  // non-zero when the chosen cartridges are ready (the room's readiness)
  const char* (*message)(void* user);
  int (*locked)(void* user);  // optional: non-zero while the choices are frozen
  const char* note;           // optional
  int32_t transfer_pak_mode;
  const char* (*game_and_save_text)(void* user);  // optional
  int32_t room_tab;  // the lobby room shows the cartridges as a tab beside its chat
};

// One entry of the library as the pages read it.
struct CartridgeLibraryEntry {
  bool exists = false;
  char name[96] = {};
  char path[4096] = {};
  int verified = 0;
};
CartridgeLibraryEntry cartridge_library_entry(const CartridgeLibraryOps* ops, int index);

// The model's cartridge library, or null.
const CartridgeLibraryOps* cartridge_library(const LauncherModel* m);
// The room's pickers: a library entry's cartridge and the player's own save, handed to the host.
void picker_done_cartridge(const CartridgeLibraryOps* ops, int index, const char* path);
void picker_done_cartridge_save(const CartridgeLibraryOps* ops, const char* path);
// The room's cartridges section: under its own collapsing header, or bare inside a tab.
void draw_room_cartridges(LauncherModel* m, const Theme* theme, bool in_tab);
