// Hand-off to the launcher window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct LauncherSettings;
struct HostDescription;
struct RuntimeSettings;

// Runs the launcher. 0: ended with play (path in *chosen when not empty) or without a choice; 1: the user
// closed it; 5: a netplay hand-off was refused (a failure, its reason printed); 6: a library the launcher needs
// could not be loaded (its package named); other values: failure, nothing taken back. expected_crc32: the CRC-32 of the ROM this build accepts (the identity test's), for the launcher's
// PLAY gate. notice: why the launcher opened though it was to be skipped, shown on its game panel (null: none).
int settings_run_launcher(const char* game_title, uint32_t expected_crc32, const char* remembered_path,
                          std::string* chosen, const char* settings_path, const char* remembered_file,
                          const char* notice = nullptr);
// The runtime's own acceptance test of a whole ROM image (nonzero: it runs it); set by start-up, handed to the
// launcher so that its "verified" is exactly the runtime's acceptance. Null clears it.
using LauncherImageCheck = int (*)(const uint8_t* data, size_t size);
void launcher_set_image_check(LauncherImageCheck check);
// How start-up turns the settings into what the game runs with (ranges, environment switches): the launcher is filled
// with those values, so that its pages show what the game will run with. Null: the settings as they are.
using LauncherInEffect = void (*)(RuntimeSettings* settings);
void launcher_set_in_effect(LauncherInEffect in_effect);
// The launcher's two records filled from g_settings as the game runs them and the game's constants.
void launcher_fill_records(const char* title, uint32_t expected_crc32, const char* settings_path,
                           LauncherSettings* settings, HostDescription* host);
// Re-reads settings.ini and takes back into g_settings, and into the file's own lines, only the fields the launcher
// returned changed (`back` against what was handed over in `sent`); a failed write is reported and keeps the file.
void launcher_take_back(const LauncherSettings& sent, const LauncherSettings& back, const char* settings_path);
// The desktop's open-file dialog for a ROM (zenity, run through the launcher's process runner). 1: a chosen file
// that can be read is in *path; 0: cancelled or failed; -1: no dialog program available.
int launcher_pick_rom_file(const char* title, std::string* path);
