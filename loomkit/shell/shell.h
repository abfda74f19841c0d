// The launcher library's entry and shared records: the settings block, the host's description, the console
// profiles, the model every page draws from, and run_window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

union SDL_Event;

#include "loomkit/shell/file_write.h"
#include "loomkit/shell/theme.h"

// Tables a host lends the launcher; their layouts belong to the areas that call them (those more than one area
// reads are the shell's: mod_host.h, host_tables.h).
struct ModHostOps;
struct NetplayInterface;
struct HostCardOps;
struct CardServiceOps;
struct ContentImporterOps;
struct GameSourceOps;
struct NativeSaveOps;

// ---- The host's callbacks, each typed as the launcher calls it (the records they fill are the areas') ----
struct LauncherModel;
struct BiosCheckResult;
struct CardInfoAnswer;
struct CartridgeInfo;
struct DiscIdentity;
struct DiscProbeResult;
struct KnownDump;
struct PeripheralRequest;
struct PrepareJob;
// A slot the launcher never calls (it tests some for presence only); its signature is the host's own.
using HostCallback = void (*)();
// disc_probe: (image path, record zeroed before the call) -> non-zero when it answered.
using DiscProbeFn = int (*)(const char* path, DiscProbeResult* out);
// card_info: (memory-card path, record zeroed before the call) -> non-zero when it answered.
using CardInfoFn = int (*)(const char* path, CardInfoAnswer* answer);
// pak_info: (cartridge path, battery save path or null, record zeroed before the call) -> non-zero when filled.
using CartridgeInfoFn = int (*)(const char* cartridge, const char* save, CartridgeInfo* info);
// How a preparation job reports progress from its thread (fraction 0..1, or -1 unknown).
using PrepareProgressFn = void (*)(PrepareJob* job, float fraction, const char* text);
// prepare_disc, rebuild, optimize_fmv, fmv_timing: a preparation job's work on its thread: (source, result path,
// its size, message, its size, progress, job) -> non-zero on success.
using PrepareFn = int (*)(const char* source, char* result, size_t result_size, char* message, size_t message_size,
                          PrepareProgressFn progress, PrepareJob* job);
// disc_prepare_simple: the disc preparation without progress.
using PrepareSimpleFn = int (*)(const char* source, char* result, size_t result_size, char* message,
                                size_t message_size);
// prepare_bios: (BIOS path, message, its size, progress, job) -> non-zero on success.
using BiosPrepareFn = int (*)(const char* source, char* message, size_t message_size, PrepareProgressFn progress,
                              PrepareJob* job);
// toolchain: (mode, toolchain archive path, message, its size, progress, job) -> non-zero on success.
using ToolchainFn = int (*)(int mode, const char* zip_path, char* message, size_t message_size,
                            PrepareProgressFn progress, PrepareJob* job);
// prepare_disc_done: told the prepared image's path.
using PrepareDoneFn = void (*)(const char* result_path);
// toolchain_check: (model) -> non-zero when usable build tools are installed.
using ToolchainCheckFn = int (*)(LauncherModel* model);
// toolchain_status: the installed and latest toolchain versions ("" when unknown); non-zero when an update is
// available.
using ToolchainStatusFn = int (*)(char* installed, size_t installed_size, char* latest, size_t latest_size);
// sbi_handler: (the chosen disc, the companion file, the image to use, its size, message, its size) -> non-zero
// when it paired them.
using SbiHandlerFn = int (*)(const char* disc, const char* sbi, char* result, size_t result_size, char* message,
                             size_t message_size);
// bios_check: (user, BIOS path or "", selected image path or "", result zeroed before the call) -> non-zero when
// it ran.
using BiosCheckFn = int (*)(void* user, const char* bios_path, const char* image_path, BiosCheckResult* result);
// bios_check_simple: (BIOS path or "", result) -> non-zero when it ran.
using BiosCheckSimpleFn = int (*)(const char* bios_path, BiosCheckResult* result);
// netplay_mode_hook: 1 when the launcher enters the netplay flow, 0 when it leaves it.
using NetplayModeFn = void (*)(int entered);
// identify_unknown: (user, the image's bytes, their size, text, its size) -> non-zero with a text when it names
// the image.
using IdentifyUnknownFn = int (*)(void* user, const uint8_t* data, size_t size, char* text, size_t text_size);
// image_reader: (user, path, block, its size, error, its size) -> non-zero with a block that goes back through
// image_reader_free.
using ImageReaderFn = int (*)(void* user, const char* path, uint8_t** data, size_t* size, char* error,
                              size_t error_size);
using ImageReleaseFn = void (*)(void* user, uint8_t* data);
// save_path_for_image: (user, image path or "") -> the battery save path, null or empty for none.
using SavePathForImageFn = const char* (*)(void* user, const char* image_path);
// attach_peripheral: (user, row, what to attach, error, its size) -> non-zero when attached.
using PeripheralAttachFn = int (*)(void* user, int row, const PeripheralRequest* request, char* error,
                                   size_t error_size);
// remember_media: (user, image path or "", BIOS path or "", number of images of the disc set).
using RememberMediaFn = void (*)(void* user, const char* image_path, const char* bios_path, int32_t disc_count);
// remember_disc_set: (user, the set's image paths, their number (at most 8), BIOS path or "").
using RememberDiscSetFn = void (*)(void* user, const char* const* paths, int32_t count, const char* bios_path);

struct LauncherMouse {
  int32_t keyboard_mouse_on;  // player 1's keyboard also drives the mouse
  float mouse_sensitivity;    // 0.01..0.5, default 0.06
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_buttons[3];  // console input of the left, right and middle button; -1 none
};

// The launcher's persistent settings: the in-memory image of config.ini, copied whole in and out of run_window.
struct LauncherSettings {
  int32_t output_method;  // Renderer choice 0..2 ([Graphics] OutputMethod).
  int32_t window_scale;  // 1..8 ([Graphics] WindowScale); the display page offers 1..6.
  int32_t fullscreen;  // 0 off, 1 borderless, 2 exclusive ([Graphics] Fullscreen).
  int32_t ignore_aspect_ratio;  // bool ([Graphics] IgnoreAspectRatio).
  int32_t linear_filtering;  // bool ([Graphics] LinearFiltering).
  int32_t widescreen;  // bool, the runtime's widescreen switch.
  int32_t enable_audio;  // bool ([Sound] EnableAudio).
  int32_t audio_frequency;  // Hz, 8000..96000 ([Sound] AudioFreq).
  int32_t volume;  // 0..100 ([Sound] Volume).
  int32_t source[8];  // Input source of players 1..8: 0 none, 1 keyboard, 2 gamepad ([Controller] SourceP1..SourceP8); the controller pages of other consoles also store 3 (mouse) and 4 (light gun).
  int32_t deadzone[8];  // Stick dead zone in percent 0..100 of players 1..8 ([GamepadMap] Deadzone, DeadzoneP2..DeadzoneP8).
  int32_t skip_launcher;  // bool ([General] SkipLauncher).
  int32_t msu1_enabled;  // bool ([Sound] Msu1Enabled).
  char msu1_dir[512];  // MSU-1 music folder ([Sound] Msu1Dir).
  int32_t pad_type[8];  // Pad type of players 1..8: an entry of the console profile's pad-type table (for the Genesis 0 three-button, 1 six-button).
  int32_t view_mode;  // View mode or display aspect; one field serves [Graphics] DisplayAspect and [Graphics] ViewMode. On the display page an index into the host's view-mode list, or without one 0 4:3, 1 16:9, 2 21:9.
  int32_t window_width;  // 960, 1280, 1600 or 1920 when the host offers the window-size row.
  int32_t renderer_index;  // Index into the host's renderer lists.
  int32_t internal_scale;  // Supersampling factor 1..4.
  int32_t antialiasing;  // Antialiasing samples: 0, 2, 4 or 8.
  int32_t texture_filter;  // An entry of the host's texture-filter values.
  int32_t screen_model;  // Index below the console profile's screen-model count.
  int32_t frame_interpolation;  // bool.
  int32_t presentation_target;  // A refresh preset or 0.
  int32_t spu_quality;  // bool, high-quality sound processing.
  int32_t skip_fmv;  // bool, skip full-motion video.
  int32_t language;  // Index below the host's language count.
  char bios_path[512];  // BIOS file of disc consoles.
  char card_path[2][512];  // Memory-card images of slots 1 and 2.
  int32_t card_enabled[2];  // Memory-card slots 1 and 2 in use, the "Enabled" switches of the save panel; at start 0 reads 1 and a negative value 0.
  char audio_device[128];  // Output device name of the audio page.
  char pak_cartridge[4][512];  // Game Boy cartridge image of players 1..4 for the Transfer Pak.
  char pak_save[4][512];  // Battery save of players 1..4 for the Transfer Pak.
  LauncherMouse mouse;  // Mouse enabled, sensitivity (float, default 0.06, kept within 0.01..0.5), and five further mouse values of the controller configuration page.
  int32_t integer_scaling;  // bool.
  int32_t hd_textures;  // bool, HD textures enabled.
  char hd_pack_dir[512];  // HD texture pack folder.
  int32_t widescreen_cells;  // The runtime's widescreen width in cells; with a console profile whose `widescreen_capable` is set, 0 reads 8 and the value stays within 1..16.
  int32_t aspect_extra;  // bool, kept only when the host offers the extra aspect switch.
  char player_name[64];  // Netplay display name.
  uint8_t match_launch[248];  // The `MatchLaunch` record of a netplay match start; zeroed at model start and whenever the launcher ends without playing.
  char guid[8][40];  // Controller GUID text of players 1..8 ([Controller] GuidP1..GuidP8).
  float motion_sensitivity;  // Kept within 0.25..4 (0 or less reads 1) when the host offers the motion row.
  int32_t sharp_filter;  // bool, cleared while `linear_filtering` is on.
  int32_t affine_filter;  // bool, affine background smoothing.
  char solar_postal_code[16];  // Postal code of the solar sensor panel.
  char solar_country[8];  // Country code of the solar sensor panel.
  int32_t solar_source;  // Solar light source: 0 live, 1 fixed.
  int32_t solar_level;  // Fixed solar level 0..8.
  int32_t solar_full_sun;  // Irradiance in W/m2 that reads as a full gauge, 300..1200; 0 reads 900.
  int32_t screen_layout;  // Index below the host's screen-layout count.
  int32_t multitap;  // Multitap switch of the input page.
  int32_t multitap_analog;  // bool, analog sticks on multitap seats.
  int32_t assist_enabled;  // Assist-tools switch.
  int32_t key_bind[8][24];  // Keyboard binding per player and input, SDL scancode 0..517 ([BindingsP1]..[BindingsP8] Key0..Key23).
  int32_t pad_bind[8][24];  // Pad binding per player and input ([BindingsP1]..[BindingsP8] Pad0..Pad23).
  int32_t fast_forward_speed;  // Assist fast-forward speed.
  int32_t host_shortcut_key[16];  // Host shortcut keys ([HostShortcuts] Key0, Key1 ...).
  int32_t host_shortcut_pad[16];  // Host shortcut pad bindings ([HostShortcuts] Pad0, Pad1 ...).
  int32_t rewind_depth;  // Rewind history depth: 1..600 in `config.ini` ([Rewind] Depth); the launcher offers 50, 100, 150 and 200 and shows any other value as it is (below 1: 50).
  int32_t rewind_interval;  // Frames between rewind snapshots: 1..60 in `config.ini` ([Rewind] Interval); the launcher offers 1, 4, 8, 12, 15 and 30 and shows any other value as it is (below 1: 15).
  char identity_name[64];  // Player name of the identity panel.
  char shader[512];  // Shader preset path ([Graphics] Shader).
  int32_t fmv_filter;  // 1..4.
  int32_t vsync;  // 1 on, 2 off, 3 adaptive, 4 variable refresh (only with `vsync_adaptive`) ([Graphics] VSync).
  int32_t rom_patch_enabled;  // bool.
  char rom_patch_path[512];  // IPS, IPS32 or BPS file.
  char rom_patch_cache[512];  // Patched image in the patch cache.
  char rom_patch_source_sha1[41];  // SHA-1 hex of the image the cache entry was made from.
  char rom_patch_extension[11];  // Extension of the patched image.
  int32_t rewind_enabled;  // bool ([Rewind] Enabled).
  int32_t disc_index;  // Chosen image of a multi-disc set.
  int32_t stylus;  // Virtual stylus: negative off, 0 or more on; the launcher stores 1 or -1.
  int32_t frame_blend;  // bool ([Graphics] FrameBlend).
  int32_t run_ahead;  // 0..4 ([General] RunAhead).
  char renderer[64];  // Renderer name ([Graphics] Renderer).
  int32_t source_device[8];  // Device identifier per player, set with the input source.
  int32_t scanlines_enabled;  // bool, scanline overlay.
  int32_t scanline_strength;  // 1..100; 0 reads 50.
  int32_t netplay_view_size;  // Local view size of the lobby.
  int32_t internal_resolution;  // An entry of the host's internal-resolution values, -1 allowed ([Graphics] InternalResolution).
  int32_t profile_values[2];  // Keyboard-profile values.
  int32_t render_thread;  // bool.
  int32_t present_thread;  // bool.
  int32_t frame_generation;  // bool, the "Smooth motion" switch.
  int32_t fast_forward_mode;  // Hold or toggle.
  int32_t automatic_quality;  // bool.
  int32_t record_replay;  // bool, the footer's "Record replay" switch.
  char identity[8][65];  // Controller identity text of players 1..8 ([Controller] IdentityP1..IdentityP8).
  char controller_name[8][64];  // Controller display name of players 1..8 ([Controller] NameP1..NameP8).
  char msu1_soundtrack[64];  // Id of the chosen MSU-1 soundtrack; last field.
};

// What the host tells the launcher about the game and the services it lends. Absent pointers and zero flags
// hide the matching pages and actions; texts are owned by the host for the whole call.
// A host's MSU-1 soundtrack manager: the installed soundtracks, the one in use and how new music is imported.
// Every operation is required except `text`; `import_kind` may be null (no import buttons).
struct Msu1SoundtrackOps {
  void* user;
  int (*count)(void* user);
  // Entry `index`: its id (at most 95 characters) and display name (at most 127); 0 when there is none.
  int (*entry)(void* user, int index, char id[96], char name[128]);
  const char* (*current_id)(void* user);  // The soundtrack in use; empty: the installed pack's own music.
  void (*set_id)(void* user, const char* id);
  const char* (*text)(void* user);  // A note shown under the choice; null or empty: none.
  const char* import_kind;  // The content-import kind its music arrives as (`ContentImporterOps` kind name).
};

struct HostDescription {
  const char* title;  // Game title used in every launcher text; absent reads "Unknown Game".
  const char* region;  // Region label of the game panel; absent reads empty.
  uint32_t expected_crc32;  // CRC-32 of the accepted game image.
  int32_t has_expected_crc32;  // `expected_crc32` is valid.
  const void* expected_sha256;  // Array of accepted SHA-256 digests, 32 bytes each.
  uint64_t expected_sha256_count;  // Its length.
  const void* expected_sha1;  // Array of accepted SHA-1 digests as 40-digit hex texts.
  uint64_t expected_sha1_count;  // Its length.
  int32_t identity_option;  // Copied into the model beside the identity fields.
  int32_t host_players;  // Number of players: 0 reads 2, negative reads 1, above 8 reads 8.
  int32_t msu1_offered;  // The game has an MSU-1 variant: offer it on the game panel and the audio page.
  const char* msu1_text;  // Text of the MSU-1 offer on the game panel; also the MSU-1 help text of the audio page.
  const char* msu1_patch;  // IPS patch that turns the verified image into the MSU-1 image.
  const char* battery_save_path;  // Battery save file; with `save_path_for_image` it enables the battery-save panel and is the target of the native save import.
  const char* system_name;  // Display name of the console; also the key of the console-profile lookup and of `config.ini` use.
  const char* system_key;  // Short console key: profile lookup, theme, binding files.
  const char* launcher_folder_file;  // A file inside the launcher's resource folder (for the consoles that use `config.ini`, that file itself); its folder holds `launcher-window.ini` and the binding files, and the model holds that folder with a trailing separator.
  const char* settings_path;  // The host's settings file that holds its key and pad bindings.
  int32_t pad_types_managed;  // Player pad types are validated against the console profile at start.
  int32_t pad_type_per_player;  // Each player keeps a pad type of its own; off gives every player `fixed_pad_type`.
  int32_t fixed_pad_type;  // Pad type for all players when `pad_type_per_player` is off; clamped to 0..2.
  int32_t player_tab_layout;  // The players section uses player tabs and Home uses the three-column layout.
  int32_t aspect_choices;  // Bit mask of the aspect modes 0..2 offered (used when no view-mode list is given).
  int32_t window_width_row;  // Offer the window-size row; the stored width must be 960, 1280, 1600 or 1920 (else 960).
  int32_t renderer_row;  // Offer the renderer row and check the stored renderer against the host's lists.
  int32_t internal_resolution_row;  // Offer the internal-resolution rows; the stored scale stays within 1..4.
  int32_t antialiasing_row;  // Offer "Antialiasing".
  int32_t texture_filter_row;  // Offer "Texture filtering" over `texture_filters`.
  int32_t screen_model_row;  // Offer the screen-model row; the stored index stays below the profile's option count (4 when it has none).
  int32_t presentation_target_row;  // Offer "Frame interpolation" with its presentation target; the stored target must be one of the refresh presets up to `max_refresh` (else 0).
  int32_t spu_quality_row;  // Offer the high-quality sound row of the audio page.
  int32_t skip_fmv_row;  // Offer "Skip FMVs".
  int32_t bios_needed;  // The console needs a BIOS: BIOS state gates PLAY, Generate and the first-run setup.
  int32_t coarse_deadzone;  // Dead zones move in steps of 5 up to 50; players 1 and 2 share player 1's value.
  const char* media_noun;  // Word for the game image in every text ("%s verified", "Select %s"); absent reads "ROM".
  const void* languages;  // Language names of the audio page.
  int32_t language_count;  // Its length; the stored language index stays below it.
  DiscProbeFn disc_probe;  // Reads serial, region, flags, title and check texts of a chosen disc; a set hand-back flag in its answer ends the launcher with return code 4.
  CardInfoFn card_info;  // Memory-card capability query.
  const char* boxart_picture;  // Box-art picture of the game panel; absent uses "assets/img/boxart.tga".
  const void* view_modes;  // View-mode names.
  int32_t view_mode_count;  // Their number; the stored view mode stays below it; gates the `config.ini` ViewMode key.
  int32_t aspect_experimental;  // Adds the tag "EXPERIMENTAL" after the aspect row of the display page; the row itself is shown when `view_modes` has entries or `aspect_choices` is not 0.
  const void* audio_devices;  // Output-device names of the audio page.
  int32_t audio_device_count;  // Their number.
  const void* renderer_labels;  // Renderer labels; the default is the first label containing "OpenGL".
  int32_t renderer_count;  // Number of renderers.
  const void* renderer_names;  // Renderer names matched against the stored renderer name; when given, the stored index follows the name.
  const char* renderer_note;  // Note shown under the renderer combo of the display page.
  int32_t pak_players;  // Players that may hold a Transfer Pak, clamped to 0..4.
  CartridgeInfoFn pak_info;  // Cartridge-info query of the Transfer Pak panel.
  int32_t binding_table;  // Show the binding table of the controller configuration page.
  int32_t mouse_source;  // Offer "Keyboard + Mouse"; a stored mouse sensitivity of 0 or less resets the mouse block to its defaults (sensitivity 0.06), else it stays within 0.01..0.5.
  int32_t integer_scaling_row;  // Offer "Integer scaling".
  int32_t hd_texture_row;  // Offer the HD texture pack rows.
  const char* pak_save_text;  // Path read by the Transfer Pak and password code.
  const char* binding_file_path;  // Path read by the binding-file readers.
  const char* password_path;  // File holding the password record of the battery-save panel.
  const char* profile_folder;  // Folder read by the keyboard-profile and battery-save code.
  int32_t save_size;  // Size of the native save file (default 2,048 when zero).
  int32_t password_offset;  // Position of the password record in its file.
  int32_t zapper;  // The mouse can act as a light gun (controller configuration page).
  int32_t solar_sensor;  // Show the solar sensor panel and add the solar hotkey actions.
  int32_t aspect_extra_row;  // Keep and offer the extra aspect switch of the display page.
  int32_t netplay_enabled;  // With `netplay`, enables the lobby pages and netplay actions.
  const NetplayInterface* netplay;  // The host's lobby and match service; also used by the netplay hand-off.
  int32_t lobby_autojoin;  // With netplay and an open room, start on the lobby page.
  const char* lobby_name;  // Address and port of the LAN room that is open when the lobby shows at start.
  int32_t lobby_mode_flag;  // Read by the lobby start-up.
  HostCallback content_status;  // Status query of the content-import and BIOS flow.
  BiosPrepareFn prepare_bios;  // BIOS preparation job.
  const char* setup_text;  // Text of the setup progress view.
  const char* setup_picture;  // Picture of the first-run setup.
  const char* last_image_cfg_name;  // Name of the file that remembers the last verified image; absent reads "rom.cfg".
  uint64_t binding_store_flags;  // Copied into the model; read by the binding-file code.
  uint64_t source_state;  // Copied into the model; read by the game-source code.
  const ModHostOps* mods;  // The host's mod manager. Read only by the netplay hand-off; the model's mod slot stays empty, so the Mods page and the mod step of PLAY never run.
  int32_t motion_row;  // Offer the motion-sensitivity row; the stored factor stays within 0.25..4 (0 or less reads 1).
  int32_t sharp_filter_row;  // Offer the "Sharp fractional" scaling filter; it is cleared when linear filtering is on.
  int32_t affine_filter_row;  // Offer "Affine background smoothing".
  const void* screen_layouts;  // Screen-layout names.
  int32_t screen_layout_count;  // Their number; the stored layout stays below it.
  int32_t build_flag;  // Read by the preparation jobs.
  HostCallback prepare_sources;  // Source check of the rebuild.
  PrepareFn prepare_disc;  // Disc preparation job.
  PrepareDoneFn prepare_disc_done;  // Completion of the disc preparation.
  const char* bios_prepare_text;  // Text of the BIOS preparation.
  HostCallback generate_sources;  // Source generation.
  int32_t auto_build;  // Read by the first-run setup and the job poll: a prepared disc chains the rebuild.
  int32_t setup_guided;  // Failed setup jobs reopen the wizard, and Generate waits for a finished build.
  int32_t setup_skip_confirm;  // The wizard closes by itself once the media is ready (no confirm button).
  int32_t restart_after_build;  // Restart into the rebuilt program after a build.
  PrepareFn rebuild;  // Rebuild job.
  HostCallback rebuild_done;  // Completion of the rebuild.
  PrepareFn optimize_fmv;  // FMV optimisation job.
  const char* optimize_fmv_text;  // Its text.
  HostCallback optimize_done;  // Completion of the optimisation.
  PrepareFn fmv_timing;  // FMV timing job.
  const char* fmv_timing_text;  // Its text.
  HostCallback fmv_timing_done;  // Completion of the FMV timing job.
  int32_t bios_ready_flag;  // Read by the BIOS steps.
  int32_t toolchain_needed;  // The build tools may need installing.
  ToolchainFn toolchain;  // Toolchain job.
  ToolchainCheckFn toolchain_check;  // Toolchain check.
  int32_t rewind_row;  // Offer the rewind rows; gates the `config.ini` Rewind keys.
  int32_t vsync_mode_row;  // Offer the VSync mode row; the stored mode stays within 1..3, or 1..4 with `vsync_adaptive`.
  int32_t first_run_setup;  // The host wants the first-run setup; it also stops the last-image file.
  HostCallback setup_step;  // Further setup step.
  ToolchainStatusFn toolchain_status;  // Gives the build-tool status text shown by the setup.
  const char* aspect_label;  // Label of the aspect row; replaces "Aspect ratio" when not empty.
  const char* aspect_hint;  // Hover text of the aspect row.
  const LauncherSettings* restore_defaults;  // Defaults that "Restore Defaults" copies into the live settings; copied into the model at start.
  int32_t shortcut_rows;  // Show the shortcut table.
  const void* shortcut_table;  // Assist shortcut rows.
  const char* credits;  // Text of the Credits page.
  int32_t host_managed_bindings;  // Controller bindings are managed by the host; enables `extra_inputs`.
  const void* assist_bindings;  // Assist binding rows.
  int32_t host_shortcut_count;  // Number of host shortcut rows, clamped to 0..16; gates the `config.ini` HostShortcuts keys.
  int32_t identity_panel;  // Show the "identity" Home panel.
  const char* identity_default;  // Default identity name of that panel.
  int32_t shader_row;  // Offer the shader row; gates the `config.ini` Shader key.
  int32_t fmv_filter_row;  // Offer "FMV filtering"; the stored filter stays within 1..4 (else 4).
  const void* shortcut_default_keys;  // Default keys of the host shortcuts (one signed 32-bit per row); empty live keys take them at start.
  const void* shortcut_default_pads;  // Default pad bindings of the host shortcuts; both lists must be given.
  int32_t fast_forward_min;  // Lowest fast-forward speed.
  int32_t fast_forward_max;  // Highest fast-forward speed.
  int32_t rom_patch_row;  // Offer the ROM patch block.
  const void* rom_patch_patterns;  // Its file patterns.
  const char* rom_patch_expected;  // Expected SHA-1 of the patched image.
  const char* rom_patch_label;  // Its label.
  const void* disc_set;  // Images of a multi-disc game; counted up to the first entry without a path, at most 8.
  int32_t disc_set_count;  // Its length.
  const char* icon_path;  // Picture file of the launcher window icon; absent leaves the window without an icon of its own.
  const char* media_cfg_folder;  // Folder of the remembered-media files (`rom.cfg`, `disc.cfg`, `bios.cfg`), read and written there in place of the current folder and the program's folder.
  int32_t stylus_row;  // Offer "Virtual Stylus" on the input page.
  SbiHandlerFn sbi_handler;  // Companion-file hand-off of disc images.
  int32_t frame_blend_row;  // Offer "Frame blending"; the stored value becomes 0 or 1.
  int32_t run_ahead_row;  // Offer "Run-ahead"; the stored value stays within 0..4.
  int32_t display_aspect_row;  // Offer the display-aspect choice; gates the `config.ini` DisplayAspect key and, when set, turns off ViewMode.
  int32_t in_game;  // The launcher is opened over a running game: PLAY becomes RESUME, `config.ini` is not read, system files cannot change.
  int32_t hotkey_page;  // Adds the hotkey action "Open launcher" to the hotkey settings.
  int32_t scanlines_row;  // Offer "Scanlines".
  const void* netplay_view_sizes;  // View sizes of the lobby.
  int32_t netplay_view_count;  // Their number, kept within 0..16 and used only with netplay.
  const void* file_patterns;  // Patterns of the game-image picker.
  int32_t file_pattern_count;  // Their number.
  const char* file_filter_text;  // Description shown with the patterns.
  const char* bios_required_text;  // BIOS requirement shown on the game panel and the footer.
  const void* bios_patterns;  // Patterns of the BIOS picker.
  int32_t bios_pattern_count;  // Their number.
  const char* bios_filter_text;  // Description of the BIOS patterns.
  BiosCheckFn bios_check;  // BIOS check; also run by the mod plan at PLAY.
  const void* bios_check_user;  // Its user data.
  int32_t no_media_cfg;  // Do not write the media cfg files.
  const void* internal_resolution_names;  // Internal-resolution names.
  const void* internal_resolutions;  // Internal-resolution values; the stored value must be one of them (else the first).
  int32_t internal_resolution_count;  // Their number; gates the `config.ini` InternalResolution key.
  const char* resolution_note;  // Note shown under the internal-resolution combo of the display page.
  int32_t render_thread_row;  // Offer "Render thread", "Present thread" and "Smooth motion" while `renderer_index` is 1.
  NetplayModeFn netplay_mode_hook;  // Told 1 when the launcher enters the netplay flow and 0 when it leaves it.
  HostCallback bios_prepare;  // BIOS preparation step.
  HostCallback bios_prepare_check;  // Its check.
  const char* bios_prepare_text2;  // Text of the BIOS modals.
  const char* bios_prepare_button;  // Button text of the BIOS modals.
  HostCallback bios_compile;  // BIOS compile step.
  HostCallback bios_done;  // BIOS completion.
  int32_t initial_shortcut_row;  // Shortcut row selected at start, counted from 1; 0 or out of range selects none.
  const void* texture_filter_names;  // Texture-filter names.
  const void* texture_filters;  // Texture-filter values; the stored value must be one of them (else the first).
  int32_t texture_filter_count;  // Their number.
  const KnownDump* known_dumps;  // Known dumps of the game.
  int32_t known_dump_count;  // Their number.
  const char* identity_note;  // Note appended to identity texts.
  IdentifyUnknownFn identify_unknown;  // Names an image that matches nothing.
  const void* identify_unknown_user;  // Its user data.
  int32_t fast_forward_kind;  // Kind of the fast-forward control.
  int32_t image_locked;  // The game image is fixed by the host: the launcher starts with the given last image path, ignores remembered cfg files and refuses any other selection.
  const void* cover_gallery;  // Cover gallery source.
  int32_t cover_gallery_flag;  // Show the cover gallery.
  int32_t hide_linear_filter;  // Hides "Linear filtering" on the display page.
  const CardServiceOps* cards;  // Memory-card service.
  int32_t vsync_adaptive;  // Adds the fourth VSync mode (variable refresh).
  int32_t hide_smooth_motion;  // Hides "Smooth motion" (`frame_generation`) on the display page; "Present thread" has no flag of its own and goes with `render_thread_row`.
  int32_t card_tab;  // Initial memory-card tab.
  SavePathForImageFn save_path_for_image;  // Gives the battery save path for an image path.
  const void* save_path_user;  // Its user data.
  ImageReaderFn image_reader;  // Host reader of game images used instead of reading the file.
  ImageReleaseFn image_reader_free;  // Releases what `image_reader` returned; both must be given.
  const void* image_reader_user;  // Their user data.
  int32_t ps1_mouse_source;  // Offer the mouse kind of input source.
  int32_t light_gun_source;  // Offer the light-gun kind of input source.
  int32_t analog_pad_type;  // Offer the analog pad types.
  int32_t automatic_quality_row;  // Offer "Automatic quality".
  int32_t record_replay_row;  // Show "Record replay" in the footer; the stored switch survives only with this flag and outside `in_game`.
  const char* record_replay_text;  // Its hint.
  const char* cover_folder;  // Game folder used by the cover fetch.
  int32_t assist_capture;  // Read by the assist capture.
  int32_t hotkey_extra;  // Adds the hotkey action "Screenshot" to the hotkey settings.
  int32_t mouse_click_binding;  // Mouse buttons may be captured as bindings.
  int32_t max_refresh;  // Highest display refresh offered as a presentation target (0 or less reads 240).
  int32_t transfer_pak;  // Offer the Transfer Pak panel.
  uint8_t player_tab_mask;  // Bit mask of the players (bit 0 = player 1) that the players section shows as tabs; 0 means the first players up to the player count.
  const void* player_view_ops;  // Player-view table read by the players section and the frame loop: the player it currently shows, a picture, and a callback that the frame loop calls with a cleared record.
  const struct FixedDevice* fixed_device;  // A host device that stands in place of one player's card (the input area's record).
  int32_t assist_capture_mask;  // Bit mask read by the assist rows.
  const void* pak_ops;  // Transfer Pak service.
  uint64_t native_save_size;  // Expected native save size in bytes; 0 accepts any size.
  const HostCardOps* host_cards;  // Host memory-card paths.
  const void* dlc;  // DLC support; shows "DLC (optional)".
  const void* cover_source;  // Cover source.
  const char* dlc_folder;  // DLC folder, kept up to 511 characters.
  const char* dlc_pack_path;  // DLC pack path, kept up to 255 characters.
  const void* dlc_patterns;  // Patterns of the DLC picker.
  int32_t dlc_pattern_count;  // Their number.
  const char* dlc_filter_text;  // Their description.
  HostCallback system_files;  // System-file import.
  HostCallback system_files_check;  // Its check.
  const void* system_files_user;  // Its user data.
  HostCallback system_files_done;  // Its completion.
  int32_t system_keys_row;  // Offer the optional console-keys file.
  HostCallback system_keys;  // Console-keys import.
  HostCallback nand_backup;  // NAND backup import.
  int32_t nand_backup_row;  // Offer the NAND backup import.
  const char* peripheral_text;  // Text of the peripherals block.
  const void* peripherals;  // Peripheral rows; PLAY waits until every row is ready.
  int32_t peripheral_count;  // Their number.
  PeripheralAttachFn attach_peripheral;  // Attaches a storage image to a row.
  const void* peripheral_user;  // Its user data.
  const void* msu1_soundtracks;  // MSU-1 soundtrack list of the audio page: pairs of texts (id, name).
  int32_t msu1_soundtrack_count;  // Its length (0 when the list is absent).
  int32_t msu1_hide_rows;  // Hides the MSU-1 soundtrack and folder rows of the audio page.
  const ContentImporterOps* content_importer;  // Custom-content importer.
  const Msu1SoundtrackOps* msu1_soundtrack_ops;  // Soundtrack manager of the audio page: count, entry, current id, set id, a text, and the import kinds it accepts.
  int32_t max_players;  // Overrides `host_players` when positive (at most 8).
  const void* extra_inputs;  // Extra bindable inputs, used only with `host_managed_bindings`.
  int32_t extra_input_count;  // Their number (added to the profile's inputs up to 24).
  const GameSourceOps* game_source_ops;  // Required-image table of games made of several images.
  const NativeSaveOps* native_save_ops;  // Native save interface used by the save-import job.
  // Host shortcut rows (names in `shortcut_table` as an array of texts) and the Assist Tools page.
  const char* host_shortcut_text;  // Hint under the shortcut title and the Assist Tools description.
  uint32_t host_shortcut_keyboard_hidden;  // Bit i: row i's keyboard column shows "See Hotkeys".
  int32_t select_chord_row;  // Row whose single buttons are stored as one-button chords.
  int32_t host_shortcuts_controller_only;  // Shortcuts bind controller inputs only.
  int32_t fast_forward_scale;  // Steps per 1x of `fast_forward_speed`; 2 or more gives the real-number slider.
  int32_t assist_controls;  // The host offers Assist Tools (page 5 and its header button).
  const char* system_files_title;  // Title of the system-files block; also changes the player and peripheral rows.
  const char* system_files_status;  // Status line of the system-files block ("System files have not been imported." when empty).
  const char* system_files_hint;  // Hint under it (may be empty).
  int32_t system_files_folder_ok;  // An extracted system folder may be imported too.
  char* system_keys_path;  // Host-owned buffer of the optional console-keys file.
  int32_t system_keys_path_size;  // Its capacity in bytes; 0 hides the keys node.
  int32_t system_files_picture;  // Show the cover (or the system illustration) above the block.
  PrepareSimpleFn disc_prepare_simple;  // Disc preparation without progress, used when `prepare_disc` is absent.
  const char* const* music_content_kinds;  // Two importer kind names: a music pack and a music folder.
  int32_t battery_save_offered;  // A battery-save console shows its save block on the "save" panel too.
  int32_t host_card_slots;  // Card slots the host offers; 1 up to one less than the profile's lowers the save panel's tabs.
  const char* config_path;  // The config.ini that holds a runner's controller lists and shortcut keys; absent reads "config.ini".
  int32_t players_host_managed;  // The host runs the players itself: the players section and its pak panel are hidden.
  int32_t hide_bindings;  // The controller configuration page ends before its bindings card.
  // Told the remembered media after a BIOS, disc or setup change (whether or not the media files are written).
  RememberMediaFn remember_media;
  RememberDiscSetFn remember_disc_set;  // Used in place of remember_media for a set of 2+ images.
  const void* remember_user;       // Their user data.
  BiosCheckSimpleFn bios_check_simple;  // Used when `bios_check` is absent.
  // Job texts that replace the built-in ones when not empty.
  const char* bios_prepare_title;      // Title of the BIOS preparation job ("Prepare this BIOS").
  const char* bios_done_text;          // "BIOS ready."
  const char* disc_prepare_text;       // "Preparing disc image…"
  const char* disc_done_text;          // "Disc ready."
  const char* build_text;              // "Building game…"
  const char* build_done_text;         // "Build complete."
  const char* optimize_fmv_done_text;  // "FMV optimize complete."
  const char* fmv_timing_done_text;    // "FMV timing applied."
  const void* launch_media_ops;        // The host's launch-media operations; their presence turns PLAY into LAUNCH.
  const char* rom_patch_cache_dir;     // Folder of the patched images that PLAY writes (with `rom_patch_row`).
  // The first-run setup's Generate row; each empty text keeps the built-in one.
  const char* generate_step_title;   // Step title, after the step number ("Generate from disc").
  const char* generate_step_text;    // Description under the title.
  const char* generate_button_text;  // Button label ("Generate & rebuild…").
  // The host's own acceptance test of a whole image (nonzero: the game would run it). When given, an image is
  // verified only when the host accepts it too, and no header is skipped before hashing.
  int (*image_accepted)(void* user, const uint8_t* data, size_t size);
  void* image_accepted_user;
  // The host's own defaults, which every stepper offers among its values (no "Restore Defaults" comes with them;
  // without them the steppers offer the `restore_defaults` values); copied into the model at start.
  const LauncherSettings* stepper_defaults;
  // Why the launcher opened where the host meant to start the game without it (a remembered image it refused):
  // shown on the game panel from the first frame until another image is chosen.
  const char* start_notice;
  // Whether the host can keep what the player changes, asked as it changes (once no item is held, so that a
  // dragged slider is asked about where it stops): the settings as they stand (against the model's values at
  // start), and the game image that PLAY would hand over. 1: it can, or there is nothing to keep; 0: the file that
  // keeps it cannot be written, named in `why` with the reason.
  int (*settings_keepable)(void* user, const LauncherSettings* settings, const LauncherSettings* at_start, char* why,
                           size_t why_size);
  int (*image_keepable)(void* user, const char* path, char* why, size_t why_size);
  void* keepable_user;
};

struct ProfileButton {
  const char* name;
  int32_t index;
};
struct ProfilePadType {
  int32_t id;
  const char* name;
  int32_t buttons;
};

struct LauncherModel;

// Built-in description of one console family, chosen by the host's system name.
struct ConsoleProfile {
  const char* key;
  const char* display_name;
  const char* asset_key;
  const char* media_noun;
  const ProfileButton* buttons;
  int32_t button_count;
  const char* pad_picture;
  const char* pad_picture_analog;
  const char* pad_picture_digital;
  int32_t max_players;
  int32_t option_word;  // read by the binding capture
  const ProfilePadType* pad_types;
  int32_t pad_type_count;
  int32_t guided_capture;
  const int32_t* button_groups;
  int32_t button_group_count;
  int32_t button_group_size;
  int32_t pak_capable;
  int32_t card_panel;
  int32_t card_kind;
  int32_t card_count;
  HostCallback card_slot_query;
  int32_t widescreen_capable;
  int32_t no_linear_filter;
  int32_t disc_system;
  const char* default_region;
  int32_t region_check;
  int32_t hotkey_mask;
  const char* const* home_panels;      // zero-terminated panel ids of Home
  const char* const* settings_panels;  // zero-terminated panel ids of Settings
  const char* const* config_panels;
  const char* const* screen_models;
  int32_t screen_model_count;
  const char* const* file_patterns;
  int32_t file_pattern_count;
  const char* file_filter_text;
  const char* const* renderers;
  int32_t no_sample_rate;
  const char* brand_picture;
  const char* wordmark_picture;
  int32_t start_entries;
  int32_t disc_choice;        // the disc block shows the set's disc choice under its headline
  int32_t disc_region_rows;   // the disc checklist shows "Region" and "Disc image" in place of the serial rows
  bool (*serial_probe)(LauncherModel* model, DiscIdentity* out);  // fills the identity when the host has no probe
  int32_t setup_confirm;  // GameCube and Wii: the wizard asks for a confirm even when the host skips it.
  // Layout of the bindings table: the inputs column by column, bind_grid_columns x bind_grid_rows of them.
  const int32_t* bind_grid;
  int32_t bind_grid_columns;
  int32_t bind_grid_rows;
  int32_t wide_dashboard;  // Home with a save panel: the game column and a right column at most 608 wide
};

// Return codes of run_window.
enum LauncherReturn : int {
  kLauncherPlay = 0,
  kLauncherClosed = 1,
  kLauncherFailed = 2,
  kLauncherRestart = 3,
  kLauncherDiscHandback = 4,
  kLauncherRefused = 5,  // the launch was refused (its reason printed): not a success
  kLauncherUnavailable = 6,  // a library the launcher needs is missing (named on standard error)
};

// Runs one launcher window: opens it, lets the player choose and configure, closes it and hands the choice
// back (codes above). settings is read and written back; host, assets_dir and last_image may be null.
int run_window(void* ignored, const char* title, LauncherSettings* settings, const HostDescription* host,
               const char* assets_dir, const char* last_image);
// Result image path of the last run (600 bytes); valid after run_window returned kLauncherPlay.
const char* launcher_result_image_path();
// Its size: a longer image path cannot be handed over.
size_t launcher_result_path_capacity();
// Sets it (the netplay hand-off hands back the image it was given); false when the path does not fit.
bool launcher_set_result_image(const char* path);
// Restart target of the last run (512 bytes); valid after kLauncherRestart.
const char* launcher_restart_target();

// A host callback and its user data that the frame loop calls before drawing (0), after the window's input reached
// the UI library and before its frame starts (2: a test may hold the mouse there), and after rendering (1).
struct LauncherModel;
struct LauncherPlatform;
using FrameHookFn = void (*)(void* user, LauncherModel* model, LauncherPlatform* platform, int phase);

// Sets the frame hook (null clears it); nothing in the runtime sets one, test fixtures do.
void launcher_set_frame_hook(FrameHookFn hook, void* user);
// Each frame advances the UI clock by this many seconds however long it took (0, the default: by the time it
// took). Nothing in the runtime sets it; test fixtures do, so timed messages last a known number of frames.
void launcher_set_ui_step(float seconds);

// Built-in file browser (one at a time).
struct PickerRequest;

// One image of a multi-disc game as the host lists it (HostDescription::disc_set).
struct DiscSetEntry {
  const char* path;           // where the host expects the image; empty ends the list
  const char* label;          // shown beside it; absent reads "Disc %d"
  const char* expected_name;  // file name to look for while the image is missing
  int32_t disc_number;        // 0 reads its position + 1
};

// One boot choice of the start-entry list ("start:" in launcher scripts).
struct StartEntry {
  int32_t kind;         // 1 boot a disc of the set, 2 no disc change
  int32_t disc_number;  // the set image's number (kind 1)
};

// What the host's BIOS check fills (zeroed before each call).
struct BiosCheckResult {
  int32_t usable;         // the BIOS can be used without a rebuild
  int32_t warning;        // show the status as a warning
  char status_text[160];  // status for the player
  int32_t needs_rebuild;  // a known BIOS that must first be compiled into the build
  int32_t prepared;       // a prepared BIOS for this build exists
};

// What the host's BIOS check reported (bios_refresh_status) and the BIOS switch the dialogs carry out.
struct LauncherBios {
  char name[64];               // the host's BIOS name shown by the SYSTEM panel; empty without one
  bool found;                  // a usable BIOS was found
  bool openbios;               // the bundled OpenBIOS is in use
  bool found_alt;              // a second result flag that also counts as found
  bool bios_warning;           // the check flagged a warning
  bool bios_ready;             // ready for PLAY
  bool bios_prepared;          // the BIOS preparation job succeeded
  bool required;               // the build needs a BIOS
  bool open_bios_usable;       // OpenBIOS may be chosen instead
  bool in_build;               // the chosen retail BIOS is compiled into the build
  bool prepare_path;           // a prepare-BIOS path exists (no rebuild needed)
  bool bios_switching;         // a switch to the pending BIOS waits for its job
  bool bios_needs_rebuild;     // the chosen retail BIOS must be compiled into the build first
  bool bios_rejected;          // the last chosen file was refused
  char bios_status[256];
  char bios_pending_path[512]; // the BIOS the "Switch BIOS?" dialog would adopt
  char bios_previous_path[512]; // the BIOS before a switch
};

// Edit buffers of the solar sensor rows (committed by Save or Enter).
struct SolarEdit {
  char postal[16];
  char country[8];
  bool postal_editing;
  bool country_editing;
};

// What the host's content importer reports (custom content import).
struct ImportStatus {
  int32_t state;    // 0 idle, 1 importing, 2 complete, 3 failed, 4 review needed
  int32_t percent;  // -1..100, -1 without a figure
  char status[256];
  char detail[1024];
};
// One detail the importer wants reviewed (2,280 bytes; the launcher reads the fields named here).
struct ImportChoice {
  char name[96];
  char text1[128];
  char text2[512];
  char description[256];
  int32_t kind;          // 0, 1 or 2
  int32_t option_count;  // kind 1 needs at least one
  char default_path[1024];
  char text3[128];
  char text4[128];
};
static_assert(sizeof(ImportChoice) == 2280 && offsetof(ImportChoice, description) == 736 &&
              offsetof(ImportChoice, kind) == 992 && offsetof(ImportChoice, default_path) == 1000 &&
              offsetof(ImportChoice, text3) == 2024);
// One reviewed detail sent back with the submit.
struct ImportReviewRow {
  char name[96];
  char text[256];
  char path[1024];
};

// The first-run setup's own state.
struct SetupState {
  int32_t setup_step;  // 0 build tools, 1 media
  bool toolchain_update_skipped;  // the player keeps the installed tools over an update
  bool toolchain_auto_download;
  char toolchain_zip_path[512];
  char installed_version[64];
  char latest_version[64];
  char message_seen[640];  // the job message last shown (a change scrolls the dialog down)
  int32_t scroll_frames;
  bool restart_requested;
  bool toolchain_ready;
  bool toolchain_update_available;
  bool toolchain_use_system;
  bool setup_started_job;  // the running job was started from the wizard
  bool build_done;
};

// ---- Records the model keeps for the areas ----
// The verdict over the chosen game image.
enum ImageVerdict : int32_t {
  kVerdictNone = 0,
  kVerdictVerified = 1,
  kVerdictNotVerified = 2,
  kVerdictWrong = 3,
  kVerdictUnknown = 4,
  kVerdictArchive = 5,
  kVerdictUnreadable = 6,
};

// A dump of the game the host knows (HostDescription::known_dumps).
struct KnownDump {
  const char* name;
  const char* sha256_text;
  const char* sha1_text;
  const char* crc32_text;
  int32_t accepted;  // a valid image for the build
  const char* note;  // appended to the wrong-dump text
};

// The chosen game image as the content area identified it.
struct ImageIdentity {
  bool has_image;
  char path[1024];
  char sha1_hex[41];
  char file_name[128];
  char size_text[48];
  bool crc_matched;
  bool sha256_matched;
  bool sha1_matched;
  int32_t verdict;  // ImageVerdict
  char sha256_hex[65];
  char crc32_hex[9];
  char identified_as[128];
  char detail[1024];
};

// What the host's probe said about the chosen disc of a disc console.
struct DiscIdentity {
  char serial[16];
  char region[8];
  bool header_ok;
  int32_t check_state;  // 0 none, 1 verified, 2 verified with warnings, 3 failed
  int32_t track_count;
  int32_t netplay_ready;
  char disc_fingerprint[65];
  char netplay_note[160];
  int32_t sbi_state;     // 2 present, 1 missing, else not applicable
  int32_t serial_state;  // 2: the serial belongs to another disc
  char expected_disc[96];
};

// What the host's cartridge query (HostDescription::pak_info) says of a cartridge and its battery save; zeroed
// before every call.
struct CartridgeInfo {
  int32_t reserved;
  char cartridge_title[96];
  char cartridge_name[32];
  char cartridge_id[16];
  int32_t picture;  // 0..4: empty, red, blue, yellow, green
  int32_t cartridge_bad;
  int32_t save_bad;
  char message[192];
};
static_assert(sizeof(CartridgeInfo) == 352);

// The host's view of one card; the launcher clamps it after each query.
struct HostCardState {
  int32_t present;
  int32_t capacity;
  int32_t used;
  char text[160];
};

// The pages the body shows, by the model's `page`: page, draw function, file. The shell draws its own; the areas
// install theirs (launcher_page_install) before run_window. The script's "view:" names them.
enum LauncherPage : int32_t {
  kPageHome = 0,              // ui_draw_dashboard, shell/home_page.cpp
  kPageSettings = 1,          // ui_draw_settings_page, shell/settings_rows.cpp
  kPageControllerConfig = 2,  // the "controller_config" panel: ui_panel_controller_config, input/controller_page.cpp
  kPageLobbies = 3,           // ui_draw_lobbies_page, netplay/lobby_pages.cpp
  kPageMods = 4,              // draw_mods_page, content/mods_page.cpp
  kPageAssistTools = 5,       // ui_draw_assist_tools_page, input/assist_tools.cpp
  kPageCredits = 6,           // draw_credits_page, shell/body.cpp
  kPageLobbyRoom = 7,         // ui_draw_lobby_room, netplay/lobby_pages.cpp
  kPageNetplayMode = 8,       // ui_draw_netplay_mode_page, netplay/lobby_pages.cpp
  kPageSignIn = 9,            // ui_draw_sign_in_page, netplay/lobby_pages.cpp
  kPageCustomContent = 10,    // draw_custom_content_page, content/content_pages.cpp
};
inline constexpr int kLauncherPageCount = 11;

// How a frame loop ends (the model's `outcome`); any value but none ends it.
enum LauncherOutcome : int32_t { kOutcomeNone = 0, kOutcomePlay = 1, kOutcomeQuit = 2, kOutcomeRestart = 3 };

// Where a PLAY press stands (the model's `play_request`): requested by the button, seen by one drawn frame (the
// "Launching..." label shows), committed.
enum PlayRequest : int32_t { kPlayIdle = 0, kPlayRequested = 1, kPlayShown = 2, kPlayCommitted = 3 };

// The one record every page, widget and job of a launcher run draws from and writes to.
struct LauncherModel {
  HostDescription host;  // the host's fields with the defaults applied (texts referenced)
  const char* title;
  const char* region;
  const char* media_noun;
  const char* system_name;
  bool has_host;
  bool dlc_import_running;
  char restart_target[512];
  bool disc_handback;
  char resource_folder[512];
  const ModHostOps* mods;  // the host's mod manager; never set from the host description
  // Mods page state (loomkit/content/mods_page.h).
  char mod_status[256];
  int32_t mods_tab;  // 0 Features, 1 Installed packages
  char mods_search[96];
  int32_t mods_selected_feature;
  int32_t mods_selected_package;
  bool quick_mods_offered;
  bool launcher_closing;
  char rom_patch_status[256];
  char patched_image_sha1[41];
  int32_t current_source;  // selected tab of the host's game sources
  // Card files of the save panel (loomkit/content/card_pages.h).
  uint16_t card_block_mask[2];
  bool card_present[2];
  bool card_info_known[2];
  bool card_created[2];
  int32_t selected_card_tab;
  // Host-managed memory cards (loomkit/content/host_cards.h).
  char host_card_error[2][256];
  HostCardState host_card_state[2];
  bool host_card_state_valid[2];
  // Transfer Paks of players 1..4 (loomkit/content/transfer_pak.h); pak_choice: above 0 a Transfer Pak, 0 follow
  // the cartridge path, below 0 none.
  int32_t pak_choice[4];
  CartridgeInfo pak_cartridge[4];
  bool pak_cartridge_valid[4];
  char pak_error[4][192];
  bool pak_cartridge_present[4];
  bool pak_save_present[4];
  char disc_serial[16];  // serial the host's disc probe gave for the chosen disc
  char patched_image[1024];
  int32_t players;
  const ConsoleProfile* profile;
  ImageIdentity selected_image;  // identified by the content area (loomkit/content/identity.h)
  int32_t disc_count;    // images of a multi-disc set (0..8)
  int32_t current_disc;  // the set image in use, -1 without a set
  char disc_path[8][1024];  // per set image, a path the player chose over the host's
  bool image_locked;
  LauncherSettings settings;
  LauncherSettings default_settings;
  bool has_default_settings;
  // What the steppers offer besides their own values: the settings the launcher opened with (the values in
  // effect, as the pages show them) and the host's defaults.
  LauncherSettings settings_at_start;
  LauncherSettings stepper_defaults;
  bool has_stepper_defaults;
  bool uses_config_ini;
  LauncherPage page;
  LauncherOutcome outcome;
  bool bios_prompt;
  bool job_running;
  PlayRequest play_request;
  int32_t refresh_presets[7];
  int32_t refresh_preset_count;
  StartEntry start_entry[8];  // nothing in this runtime adds entries
  int32_t start_entry_count;
  int32_t start_entry_selected;
  int32_t player_tab;
  int32_t config_player;
  char input_label[4][24][32];
  char status_line[640];
  // What the host cannot keep of the player's changes (the settings; the game image PLAY would hand over), shown in
  // the footer while so; and what it was last asked about (zeros at start, so that the first frame asks).
  char unkept_settings[1024];
  char unkept_image[1024];
  LauncherSettings keep_asked;
  char keep_asked_image[1024];
  char save_status[1024];
  // Requests raised by pages and cleared by their dialogs.
  bool skip_launcher_confirm;
  bool restore_defaults_request;
  bool first_run_setup_request;
  bool bios_switch_prompt;
  bool optimize_fmv_request;
  bool fmv_timing_request;
  bool netplay_pages_entered;
  // Whether the host supplies a save request (native saves); never in this runtime.
  int32_t save_request;
  bool save_preview_busy;
  char shortcut_label[21][32];
  // The hotkey capture of the HOTKEYS panel: armed for one action; the next key is the input area's to take.
  bool hotkey_capture;
  int32_t hotkey_index;
  // What the BIOS check keeps for the SYSTEM panel and the setup (disc consoles' hosts; never filled here).
  LauncherBios bios;
  SolarEdit solar_edit;
  // The preparation job as the setup dialogs show it.
  char job_title[128];
  char job_text[256];
  char job_message[256];
  float job_progress;  // reported by the job; negative when unknown
  float job_spinner;   // 0..1, advanced while a job runs (the bar without a reported fraction)
  SetupState setup;
  // Disc consoles: the probe's answer, the re-check flag and the serial notice (loomkit/content/game_setup.h).
  DiscIdentity disc;
  bool disc_recheck_failed;
  char disc_notice[256];
  int32_t disc_notice_repeat;
  // Game panel blocks of other hosts: DLC, the password row and the battery save.
  bool dlc_import_error;
  char dlc_pack_path[512];
  char dlc_status[256];
  char password_text[128];
  char password_edit_text[128];
  bool password_editing;
  char native_save_status[256];
  // Folder of the last finished preparation job's result (whether a build finished: setup.build_done).
  char job_result_path[512];
  // Native-save import request (loomkit/content/game_setup.h): the chosen entry per source slot, the request.
  int32_t native_save_entry[8];
  int32_t save_import_state;  // 0 idle, 1 preview requested, 2 import requested
  int32_t save_import_slot;
  int32_t save_import_entry;
  bool save_from_current;
  bool save_path_given;
  char save_import_path[1024];
  char save_import_message[256];
  // Custom content import: the importer's last status, the message line and the review being edited.
  ImportStatus import_status;
  char content_message[256];
  // The pack being named before its import starts (loomkit/content/content_pages.cpp).
  char content_import_kind[96];
  char content_import_path[1024];
  char content_import_name[128];
  bool content_name_modal_open;
  ImportChoice* review_choices;  // review_count entries (calloc), null without a review
  ImportReviewRow* review_rows;
  int32_t review_count;
  bool review_loaded;
};

// ---- model and console profiles ----
void launcher_model_init(LauncherModel* model, const LauncherSettings* settings, const HostDescription* host,
                         const char* last_image);
// One value of LauncherSettings as the write-back compares it: a scalar, one element of an array, or one text.
struct SettingsValue {
  size_t offset;
  size_t size;
};
// Every value of the record, in field order.
const std::vector<SettingsValue>& launcher_settings_values();
// Copies into `caller` only the values the player changed during the run (live differs from baseline); every other
// value keeps what the caller handed in, so that the corrections made for the pages never reach the caller.
// Returns the number of values copied.
// Asks the host (HostDescription's `settings_keepable` and `image_keepable`) whether it can keep the settings and the
// game image as they now stand, when they changed since it was last asked, and sets the footer's texts.
void launcher_ask_keepable(LauncherModel* model);
int launcher_settings_write_back(LauncherSettings* caller, const LauncherSettings& live,
                                 const LauncherSettings& baseline);
const ConsoleProfile* console_profile_find(const HostDescription* host);
const ConsoleProfile* console_profile_by_key(const char* key);
// Path of the remembered game image (rom.cfg, disc.cfg) when the caller's path does not open; 1 when found.
int remembered_image_path(const HostDescription* host, const char* last_image, char* out, size_t out_size);
int read_cfg_image_path(const char* name, char* out, size_t out_size);
// Comparison key of a path: up to the extension, "/" separators, lower case; its length, 0 on failure.
int image_path_key(const char* path, char* out, size_t out_size);
// Appends formatted text to a bounded buffer; a full buffer is left unchanged.
int launcher_appendf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Multi-disc sets: the host's entry, the path in use (the player's, else the host's), and the set operations.
const DiscSetEntry* disc_set_entry(const LauncherModel* model, int index);
const char* disc_set_path(const LauncherModel* model, int index);
int disc_set_present_count(const LauncherModel* model);
int disc_set_match_path(const LauncherModel* model, const char* path);
void disc_set_set_path(LauncherModel* model, int index, const char* path);
void disc_set_select(LauncherModel* model, int index);
// Chooses entry n of the start-entry list (a set image to boot, or none).
void start_entry_choose(LauncherModel* model, int n);
int disc_set_locate_others(LauncherModel* model);
// Rewrites "<word>[ ]<number>" (not followed by a digit) in a file name to the new number; replacements made,
// 0 when none or the result does not fit 512 bytes.
int disc_name_substitute(const char* source, const char* word, bool spaced, int number, int new_number,
                         char out[512]);
bool console_is_gamecube(const char* key);
bool console_is_wii(const char* key);
bool console_is_saturn(const char* key);

// Players offered, 1..8, and those that may hold a controller pak, 0..4.
int player_count(const LauncherModel* model);
int pak_slot_count(const LauncherModel* model);

// ---- game image and PLAY: the content area's, through its hooks (nothing happens without them) ----
// Selects and identifies a game image; an empty path clears the selection.
void select_game_image(LauncherModel* model, const char* path);
// An image is chosen and verified wherever an expected identity exists, and nothing else holds PLAY back.
bool ready_to_play(const LauncherModel* model);
// Why PLAY cannot be pressed: 0 it can, 1 `out` is the tooltip, 2 `out` is the image's verdict line to show above
// its details text.
int play_block_reason(const LauncherModel* model, char* out, size_t size);
// The PLAY button: true when the request was taken (a launcher over a running game commits at once).
int launcher_request_play(LauncherModel* model);
// The request's commit, one frame later: false when it was refused (the request then ends).
bool launcher_commit_play(LauncherModel* model);

// ---- pages ----
// Shows the page (the netplay area hears of it first).
void launcher_set_page(LauncherModel* model, LauncherPage page);

// ---- panels: areas above the shell install their draw functions before run_window ----
using PanelPredicate = bool (*)(const LauncherModel*);
using PanelDraw = void (*)(LauncherModel*, const Theme*);
struct PanelEntry {
  const char* id;
  LauncherPage page;  // Home, Settings or controller configuration
  int32_t column;  // 0, 1 or 2 (full width)
  PanelPredicate visible;
  PanelDraw draw;
};
// Replaces the draw function (and predicate, when given) of a registry row; false for an unknown id.
bool panel_registry_install(const char* id, PanelDraw draw, PanelPredicate visible);
// An area's page: its draw function; whether its header button is offered (null: always) and whether the script's
// "view:" may show it (null: always). Pages nothing installed draw an empty page area.
void launcher_page_install(LauncherPage page, PanelDraw draw, PanelPredicate offered = nullptr,
                           PanelPredicate viewable = nullptr);

// ---- the areas: what input, content and netplay lend the shell ----
// Each area fills one table and installs it (input_launcher_install, content_launcher_install,
// netplay_launcher_install) before run_window; null clears it. The shell calls these tables and never an area's
// function; the areas reach each other only through them too. Every entry may be null.
struct LaunchJob;

// The input area: events before the user interface sees them (true: used), a step each frame before drawing, the
// script's capture verbs (true: handled), whether a capture is armed or an automatic mapping runs, the end of the
// frame loop, and ending every capture (one capture at a time: the HOTKEYS panel arms its own).
struct LauncherInputHooks {
  bool (*event)(LauncherModel* model, const union SDL_Event& event);
  void (*frame)(LauncherModel* model);
  bool (*script)(LauncherModel* model, const char* command);
  bool (*capturing)(const LauncherModel* model);
  void (*close)(LauncherModel* model);
  void (*end_captures)(LauncherModel* model);
};
void launcher_input_hooks_install(const LauncherInputHooks* hooks);
const LauncherInputHooks* launcher_input_hooks();

// The content area: the game image, PLAY, jobs, mods, memory cards, saves and custom content.
struct LauncherContentHooks {
  // Model start: the starting image of a game made of several (false: none), the run's start once the image is
  // chosen, and the cards and paks once the rest is set up.
  bool (*start_image)(LauncherModel* model, char* path, size_t size);
  void (*model_start)(LauncherModel* model);
  void (*model_ready)(LauncherModel* model);
  // The game image and PLAY (see select_game_image .. launcher_commit_play).
  void (*select_image)(LauncherModel* model, const char* path);
  bool (*ready_to_play)(const LauncherModel* model);
  int (*play_blocked)(const LauncherModel* model, char* out, size_t size);
  int (*request_play)(LauncherModel* model);
  bool (*commit_play)(LauncherModel* model);
  // The frame loop: an event before the input area's (true: used), the poll at the start of the body, the end of
  // the preparation job (true: it succeeded; else its failure is reported), the work after render (the
  // preparation ahead of PLAY when idle and no popup is open, a queued import), the save job the pages asked for
  // (true: begun on `save`), a quit held back, the work after the swap (true: quit), the launcher over a running
  // game closed (the mod plan applied), and the loop's end.
  bool (*event)(LauncherModel* model, const union SDL_Event& event);
  void (*poll)(LauncherModel* model);
  bool (*prepared)(LauncherModel* model, LaunchJob* job);
  void (*after_render)(LauncherModel* model, LaunchJob* prepare, bool idle);
  bool (*save_job)(LauncherModel* model, LaunchJob* save);
  bool (*holds_quit)(LauncherModel* model);
  bool (*after_swap)(LauncherModel* model);
  void (*resume)(LauncherModel* model);
  void (*close)(LauncherModel* model);
  // run_window hands a choice back: the remembered image.
  void (*run_end)(LauncherModel* model);
  // The body's dialogs, drawn every frame before the built-in browser and its windows after it, and whether one
  // of those windows holds the browser itself.
  void (*dialogs)(LauncherModel* model, const Theme* theme);
  void (*windows)(LauncherModel* model, const Theme* theme);
  bool (*holds_browser)(const LauncherModel* model);
  // The script's verbs of the area (true: handled).
  bool (*script)(LauncherModel* model, const char* command);
  // The Settings page of hosts with built-in mods: a tab (0 General, 1 Display, 2 PGXP) and whether the PGXP tab
  // is offered, the DISPLAY section's leading rows in table mode, the AUDIO panel's own rows and its music
  // imports (of the kinds a soundtrack manager accepts, or the host's music kinds).
  void (*settings_tab)(LauncherModel* model, const Theme* theme, int tab);
  bool (*pgxp_tab)(const LauncherModel* model);
  void (*display_rows)(LauncherModel* model);
  void (*audio_rows)(LauncherModel* model, const Theme* theme);
  void (*music_imports)(LauncherModel* model, const char* accepted_kind);
  // The BIOS the SYSTEM panel chose ("" the open BIOS), and the memory cards after "Restore Defaults".
  void (*choose_bios)(LauncherModel* model, const char* path);
  void (*settings_restored)(LauncherModel* model);
  // What the other areas show of it: a player's pak choice, whether the pak kind has rows, those rows bare and in
  // a card of their own (input); the room's cartridges, under their own header or bare in a tab (netplay).
  void (*pak_choice)(LauncherModel* model, int player, float width);
  bool (*pak_has_rows)(const LauncherModel* model, int player);
  void (*pak_kind_rows)(LauncherModel* model, const Theme* theme, int player);
  void (*pak_rows)(LauncherModel* model, const Theme* theme, int player, float width);
  void (*room_cartridges)(LauncherModel* model, const Theme* theme, bool in_tab);
};
void launcher_content_hooks_install(const LauncherContentHooks* hooks);
const LauncherContentHooks* launcher_content_hooks();

// The netplay area: the match a host settled before the window (run_window's hand-off: 0 when none, else the
// run's return code in *code), the frame loop's start, the model's start, and the body: each frame before the
// header (a room entered or left), the header's additions on its pages (true: they stand in for "< Back"), the
// footer, a page change, "< Back" pressed, the script's "view:" of a page (true: the netplay flow took it), a
// dropped file (true: used), whether a room is open, the local player's seat, and the script's "netplay:" verb
// (1 done, 0 again next frame, -1 refused).
struct LauncherNetplayHooks {
  int (*handoff)(LauncherSettings* settings, const HostDescription* host, const char* last_image, int* code);
  void (*begin)(LauncherModel* model);
  void (*model_start)(LauncherModel* model);
  void (*body_frame)(LauncherModel* model);
  bool (*header)(LauncherModel* model, float right, float top);
  void (*footer)(LauncherModel* model, const Theme* theme, float x, float y, float width, float height);
  void (*page_change)(LauncherModel* model, LauncherPage page);
  void (*back)(LauncherModel* model);
  bool (*view)(LauncherModel* model, LauncherPage page);
  bool (*drop_file)(LauncherModel* model, const char* path);
  bool (*in_room)(const LauncherModel* model);
  int (*local_seat)(const LauncherModel* model);
  int (*script)(LauncherModel* model, const char* verb);
};
void launcher_netplay_hooks_install(const LauncherNetplayHooks* hooks);
const LauncherNetplayHooks* launcher_netplay_hooks();
// Removes every area: its hooks, panels and pages (the shell's own stay). Tests start from it.
void launcher_areas_reset();

// ---- config.ini of the runners that keep their settings there ----
enum ConfigValueType : int32_t {
  kConfigInteger = 0,
  kConfigBoolean = 1,
  kConfigText = 2,
  kConfigRenderer = 3,
  kConfigVsync = 4,
  kConfigAspect = 5,
  kConfigViewMode = 6,
  kConfigInternalResolution = 7,
};
// One key of the file and the LauncherSettings field it maps onto.
struct ConfigEntry {
  const char* section;
  const char* key;
  int32_t offset;        // of the field in LauncherSettings
  int32_t size;          // of the field in bytes
  int32_t applies;       // -1 always, -2 only for a "NINTENDO WII" host, else the offset of a host field
  int32_t applies_size;  // that must be non-zero (its size in bytes)
  ConfigValueType type;
  int32_t min, max;
};
// The 450 rows in file order.
const std::vector<ConfigEntry>& launcher_config_schema();
bool console_uses_config_ini(const HostDescription* host);
bool config_entry_applies(const ConfigEntry& entry, const HostDescription* host);
// Stores the parsed value into its field; false (field unchanged) when the text is not a value of the row.
bool config_parse_value(const ConfigEntry& entry, const char* text, LauncherSettings* settings,
                        const HostDescription* host);
// Skips leading white space and cuts trailing white space in place.
char* config_trim(char* text);
// Reads the host's config.ini (its launcher_folder_file, else "config.ini") into the settings.
void launcher_config_read(LauncherSettings* settings, const HostDescription* host);
// Writes the keys whose values the player changed (live against baseline), one key at a time.
void launcher_config_write(const LauncherSettings* live, const LauncherSettings* baseline,
                           const HostDescription* host);

// ---- helpers other areas share ----
// Runs a program with an argument vector (no shell) and collects up to limit bytes of its standard output.
// Its exit code; -1 when it cannot start (or exits with 127, the failed exec).
int launcher_spawn_capture(const std::vector<std::string>& argv, std::string* out, size_t limit);
// Reading the launcher's files: a FIFO, a device or a folder is refused without blocking, and a file larger
// than the limit is refused instead of read.
enum class LauncherFileResult : int { kOk, kMissing, kDirectory, kNotRegular, kTooLarge, kUnreadable };
// The small text files (settings, profiles, remembered paths, lists): 1 MiB at most.
constexpr size_t kLauncherTextFileLimit = size_t{1} << 20;
// Opens a regular file of at most limit bytes; on kOk *fd is open (blocking) and *size its size, else *fd is -1.
LauncherFileResult launcher_open_regular(const char* path, uint64_t limit, int* fd, uint64_t* size);
// The whole file into *out (empty on failure); a file that grows past the limit while read is refused too.
LauncherFileResult launcher_read_file(const char* path, size_t limit, std::string* out);
// The first bytes of a regular file, at most limit of them; the rest is left unread.
LauncherFileResult launcher_read_head(const char* path, size_t limit, std::string* out);
// A regular file that opens for reading.
bool launcher_regular_file_readable(const char* path);
// Why a read was refused, in a few words ("not a regular file", "too large" ...); empty for kOk.
const char* launcher_file_result_text(LauncherFileResult r);
// The next line of the text from *pos (its line feed and trailing CRs cut); false at the end.
bool launcher_next_line(const std::string& text, size_t* pos, std::string* line);
// The folder of the user's launcher files (moderation list, network settings): that of the host's settings file,
// else of its launcher folder file; without a host (or with a bare name) the current folder.
const char* launcher_user_folder();  // no trailing separator
// Copies a text into a fixed buffer; false (and the buffer untouched) when it does not fit.
bool launcher_copy_fits(char* out, size_t out_size, const char* text);
// A path is never cut to another name: copies it whole as launcher_copy_fits does; one that does not fit leaves
// out untouched, is said on one line on standard error (its first 64 bytes and its length) and gives false.
bool launcher_copy_path(char* out, size_t out_size, const char* path);
// Reads "launcher-window.ini"; false when a value is missing or out of range.
bool launcher_window_ini_read(const char* path, int* width, int* height);
// A launcher resource's path: assets/... under the assets folder, another name beside it; absolute names as they
// are.
std::string launcher_asset_path(const char* name);
bool launcher_file_exists(const char* path);
// The text ends with the suffix (given in lower case), ignoring ASCII case.
bool launcher_ends_with_nocase(const char* s, const char* suffix);
// Equal once trailing separators are cut.
bool launcher_same_folder(std::string a, std::string b);
// Folders of the remembered-media files: the host's media_cfg_folder when it gives one, else the current folder
// ("") and the program's folder (left out when it is the current one).
std::vector<std::string> media_cfg_folders(const HostDescription* host);
// folder + "/" + name (no separator added after one; the name alone for an empty folder).
std::string media_cfg_path(const std::string& folder, const char* name);
// The automation script runs (its "[dbg]" lines are printed).
bool launcher_script_logging();
// The steady clock in seconds.
double launcher_clock_seconds();
// The UI clock in seconds: advanced by each frame's step, and by a minute when a launcher run begins, so nothing
// timed in an earlier run is still showing. Messages shown for a while are timed on it.
double launcher_ui_seconds();
// Figures of the last frame loop, for the benchmark: when the first frame was shown (steady clock, seconds) and
// the time spent building and rendering frames (event waits excluded).
struct LauncherFrameStats {
  int frames;
  double first_swap_time;
  double work_seconds;
};
LauncherFrameStats launcher_frame_stats();
// Digests: CRC-32, SHA-256, SHA-1 and SHA-1 as 40 lower-case hexadecimal characters and a NUL.
uint32_t hash_crc32(const void* data, uint64_t length);
void hash_sha256(const void* data, uint64_t length, uint8_t out[32]);
void hash_sha1(const void* data, uint64_t length, uint8_t out[20]);
void hash_hex_sha1(const uint8_t digest[20], char out[41]);
