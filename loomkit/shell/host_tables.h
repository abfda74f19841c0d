// Tables a host lends the launcher that more than one area reads (the mod manager's is mod_host.h): the cartridge
// library of Transfer Paks and netplay rooms, the peripherals that take a storage image, and the host's gameplay
// controller with its game folders.
#pragma once
#include <cstddef>
#include <cstdint>

#include "loomkit/shell/shell.h"

struct ModHostOps;

// ---- the cartridge library (HostDescription::pak_ops) ----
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
// The model's cartridge library, or null.
const CartridgeLibraryOps* cartridge_library(const LauncherModel* m);

// ---- peripherals (HostDescription::peripherals) ----
struct PeripheralKind {
  const char* label;
  int32_t needs_image;
};
struct PeripheralRequest {
  int32_t kind;
  int32_t read_only;
  char path[1024];
};
struct Peripheral {
  const char* name;
  const PeripheralKind* kinds;
  int32_t kind_count;
  PeripheralRequest current;
  int32_t attached;
  char status[160];
  char error[256];
};
// Attaches the request's storage image to the row through the host's operation; the row's error says why not.
bool peripheral_attach(LauncherModel* m, int row, const PeripheralRequest& request);

// ---- the host's gameplay controller (nothing in the runtime sets one) ----
struct HostControllerState {
  int32_t source;  // 1 Keyboard, 3 None, 4 a named controller; 0 and 2 not chosen yet
  int32_t passthrough;
  char guid[33];
  char path[1025];
  char name[256];
};
// Folders a host keeps its game files in, edited on the Settings page's SYSTEM panel.
struct HostFolderEntry {
  const char* label;
  const char* hint;
  char* path;         // edited in place
  int32_t path_size;  // bytes of path, 2..65,536
  int32_t fixed;      // shown but not editable
};
struct HostFolderList {
  const char* title;
  const char* help;
  int32_t count;  // entries used, at most 16
  HostFolderEntry entries[16];
};
struct HostControllerOps {
  void* user;
  const HostFolderList* folders;
  // The game image a folder row names, or null / empty for none.
  const char* (*resolve_folder)(void* user, int32_t index);
  const char* note;
  intptr_t sound_row;  // Non-zero: the AUDIO panel offers "Enable sound".
  void* reserved5;
  void* reserved6;
  void (*get_state)(void* user, HostControllerState* out);
  int (*set_state)(void* user, const HostControllerState* in);
};
// The launcher-wide table (null clears it); nothing in the runtime sets one.
void launcher_set_host_controller_ops(const HostControllerOps* ops);
const HostControllerOps* launcher_host_controller_ops();

// The failure text after a failed mod-manager call: the host's last error, else "The mod operation failed.".
void mod_failure_text(const ModHostOps* ops, char out[256]);
