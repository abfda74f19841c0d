// Game and content side of the launcher, its public header: the area's install, then game-image identification
// and verdicts, patches, MSU-1, the password record, save import, memory cards, the preparation job, cover fetching
// and the mod host rules. Everything here works over bytes and files; the pages that draw it live beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loomkit/content/identity.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/shell.h"

// Installs the content area into the shell: its hooks, the game, save and Transfer Pak panels and the Mods and
// Custom Content pages. The host calls it before run_window.
void content_launcher_install();

// ---------------------------------------------------------------------------------------------------------------
// Records the host fills: the slots of a game made of several images (HostDescription::game_source_ops), its
// disc probe's answer (HostDescription::disc_probe), its native saves (HostDescription::native_save_ops) and its
// custom content importer (HostDescription::content_importer)

// One slot as the host describes it; the launcher zeroes it before each call.
struct GameSource {
  char name[128];
  char path[1024];
  char message[256];
  char picture[1024];
  int32_t required;
  int32_t primary;
  int32_t state;  // 1 verified, 2 not verified, 3 and above not usable
  const char* const* patterns;
  int32_t pattern_count;
  const char* pattern_text;
};

struct GameSourceOps {
  void* user;
  int (*count)(void* user);
  int (*info)(void* user, int slot, GameSource* out);
  int (*accept)(void* user, int slot, const char* path);
  const char* (*last_error)(void* user);
};

// What the host's disc probe fills (zeroed before the call): (image path, record) -> non-zero when it answered.
struct DiscProbeResult {
  char serial[16];
  char region[8];
  int32_t header_ok;
  int32_t check_state;
  int32_t track_count;
  int32_t netplay_ready;
  char fingerprint[65];
  char netplay_note[160];
  int32_t sbi_state;
  int32_t close_request;
  int32_t serial_state;
  char expected_disc[96];
};

// A slot's native-save source as the host describes it, with the saves it holds.
struct NativeSaveEntry {
  int32_t id;  // at least 1, unique within its source
  int32_t available;
  char name[128];
  char text[256];
};
struct NativeSaveSource {
  int32_t present;
  int32_t kind;      // 0..3; 2: a source of several save entries
  uint32_t replaces;  // non-zero: importing replaces the selected destination save
  char path[1024];
  char text[512];  // the source's message
  int32_t entry_count;
  const NativeSaveEntry* entries;
  // The file picker of the guided import: patterns, their count and their description.
  const char* const* patterns;
  int32_t pattern_count;
  const char* pattern_text;
};
static_assert(sizeof(NativeSaveSource) == 1584);
static_assert(offsetof(NativeSaveSource, patterns) == 1560);
// The host's native saves: describe a slot; the frame loop runs preview and import as launcher jobs.
struct NativeSaveOps {
  void* user;
  int (*describe)(void* user, int slot, NativeSaveSource* out);
  int (*preview)(void* user, int slot, const char* path);
  int (*import)(void* user, int slot, int entry);
  const char* (*last_error)(void* user);
};

// One kind of content the importer takes (its ContentKind).
struct ImportKind {
  char name[96];
  char text2[128];
  char tooltip[512];
  char patterns[128];  // separated by commas
  char filter[128];    // the patterns' description
  int32_t folder;      // imported from a folder
  int32_t path_optional;
};
static_assert(sizeof(ImportKind) == 1000 && offsetof(ImportKind, folder) == 992);
// One installed pack.
struct InstalledContent {
  char id[96];
  char display_name[128];
  char subtitle[96];
  char description[512];
  char folder[1024];
  char status[256];
  int32_t status_is_error;
  char warning[128];
  char warning_detail[1024];
  int32_t removable;
};
struct ContentImporterOps {
  void* user;
  const char* page_description;
  int (*kind_count)(void* user);
  int (*kind_entry)(void* user, int index, ImportKind* out);
  int (*installed_count)(void* user);
  int (*installed_info)(void* user, int index, InstalledContent* out);
  int (*start)(void* user, const char* kind, const char* path, const char* image, const char* title);
  int (*status)(void* user, ImportStatus* out);
  // "" for the content root, else an InstalledContent record (its id first).
  int (*open_folder)(void* user, const char* what);
  const char* (*last_error)(void* user);
  int (*review_count)(void* user);
  int (*review_detail)(void* user, int index, ImportChoice* out);
  // Option index of a kind-1 detail: the answer is its value (256 bytes) then its label (256 bytes).
  int (*review_option)(void* user, const ImportChoice* choice, int index, char answer[512]);
  int (*submit_review)(void* user, const ImportReviewRow* rows, int count);
  int (*cancel)(void* user);
  int (*remove)(void* user, const InstalledContent* pack);
  int (*resulting_image)(void* user, char* path, size_t size);
};

// ---------------------------------------------------------------------------------------------------------------
// Files (content_files.cpp)

// Reads a regular file whole (FIFOs, devices and folders are refused without blocking); false above the cap.
bool read_whole_file(const char* path, std::vector<uint8_t>* out, uint64_t cap = kImageReadCap);
// Replaces the target with the bytes (launcher_write_file_atomic): the target is either untouched or entirely
// replaced. When the bytes were written but could not be put in place, *publish_failed is set.
bool write_file_atomically(const std::string& target, const void* data, size_t size, bool* publish_failed = nullptr);
// Creates the file with the bytes only when nothing exists at the path yet (never replaces); no partial file.
bool create_file_exclusively(const std::string& path, const void* data, size_t size);

// ---------------------------------------------------------------------------------------------------------------
// ROM patches (ips_patch.cpp, bps_patch.cpp, rom_patch.cpp)

// Largest patched output; a patch that would grow the image beyond it is refused.
inline constexpr uint64_t kPatchOutputCap = 128ull << 20;

// Refuses a patch whose records run past its end or that lacks its end mark; *why (when given) says what failed.
bool patch_apply_ips(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>* out, uint64_t output_cap = kPatchOutputCap, const char** why = nullptr);
bool patch_apply_bps(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>* out, uint64_t output_cap = kPatchOutputCap);

// The patch settings and results of one launcher run (settings fields and model fields).
struct RomPatchState {
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char rom_patch_source_path[512];
  char rom_patch_sha1[41];
  char rom_patch_crc32[9];
  char rom_patch_status[256];
  char patched_image_path[512];
  char patched_image_sha1[41];
};
struct RomPatchHost {
  int32_t rom_patch_offered;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;  // 40 hex digits (any case) or empty
};
// The patch step of the PLAY commit.
bool rom_patch_apply(RomPatchState* state, const RomPatchHost& host, const ImageIdentity& image);
// Cache name of a patched image: folder, source SHA-1, "-", patch SHA-1 and the image's extension; empty when
// it does not fit 512 bytes.
std::string rom_patch_cache_name(const char* folder, const char* image_path, const char* source_sha1,
                                 const char* patch_sha1);

// ---------------------------------------------------------------------------------------------------------------
// MSU-1 copy (msu1_patch.cpp)

// Output name beside the image ("game.md" -> "game.msu1.md"); empty when it does not fit 600 bytes.
std::string msu1_output_name(const char* image_path);
// Patches a copy of the image and writes it atomically; the written path, or empty on failure (reported on
// standard error, and in error when given).
std::string msu1_write_copy(const char* image_path, const char* patch_path, std::string* error = nullptr);

// ---------------------------------------------------------------------------------------------------------------
// Password record (password_record.cpp)

struct PasswordFiles {
  const char* save_path;  // binary record inside a save file
  const char* text_path;  // one text line
  int32_t save_size;      // 2,048 when not positive
  int32_t record_offset;  // 0 when not positive
};
// The shown password ("1234-5678-1234"), empty when none or invalid.
void read_password_record(const PasswordFiles& files, char out[128]);
// Stores the typed text; returns false when nothing was written.
bool write_password_record(const PasswordFiles& files, const char* typed);
// The 22-byte record of twelve digits 1..8 (false for any other text).
bool password_record_build(const char* typed, uint8_t record[22]);

// ---------------------------------------------------------------------------------------------------------------
// Save import (save_import.cpp)

struct LauncherModel;

// Length of the path's root that is never created (device prefix, share, drive, leading separator).
size_t path_root_length(const char* path);
bool create_parent_dirs(const char* path);
// File size of a path, -1 when missing, empty path, or unreadable.
int64_t file_size_utf8(const char* path);
// Copies a regular file's bytes to destination, replaced whole (a link at destination is replaced, not followed).
bool copy_file_utf8(const char* source, const char* destination);
// Puts the source's bytes in place of target in one step, keeping the old target in target + ".bak"; with an
// expected size, bytes of another size are refused.
bool replace_file_atomically(const char* source, const char* target, uint64_t expected_size = 0);
// The direct save import: status text into status (256 bytes).
void import_native_save(const char* source, const char* target, uint64_t expected_size, char status[256]);
// The same over the model: the host's save for the selected image is the target, the host's size is expected and
// the result goes to the model's save-import status.
void import_native_save(LauncherModel* model, const char* source);
// "Import SRAM save": the chosen file over the battery save at `target`.
void picker_done_save_import(LauncherModel* model, const std::string& target, const char* path);

// ---------------------------------------------------------------------------------------------------------------
// Memory cards (memory_card.cpp)

inline constexpr size_t kMemoryCardSize = 131072;
// An empty formatted PS1 memory card.
void format_memory_card(uint8_t card[kMemoryCardSize]);
// "New": a formatted card at a path where nothing exists yet; false otherwise (nothing changed).
bool memory_card_create(const char* path);
// Mask of used blocks shown for a slot: the host's answer, 0 for a new card, else the fixed display pattern.
uint16_t card_display_mask(int slot, bool info_known, uint16_t known_mask, bool created, bool host_has_card_info);
// Mask from the host's 15 block bytes.
uint16_t card_mask_from_blocks(const uint8_t blocks[15]);
// The answer of the host's card-info query (HostDescription::card_info).
struct CardInfoAnswer {
  int32_t present;
  int32_t unused;
  uint8_t blocks[15];
  uint8_t unused2;
};

// ---------------------------------------------------------------------------------------------------------------
// Preparation job engine (prepare_job.cpp)

enum PrepareJobKind : int32_t {
  kJobDiscPrepare = 0,
  kJobRebuild = 1,
  kJobToolchainEnsure = 2,
  kJobFmvOptimize = 3,
  kJobFmvTiming = 4,
  kJobBiosPrepare = 5,
  kJobContentImport = 6,
  kJobDlcImport = 7,
};

struct PrepareJob;

// Host operations of the jobs; each answers non-zero for success and writes its message (640 bytes).
struct PrepareJobOps {
  PrepareFn disc_prepare;
  PrepareSimpleFn disc_prepare_simple;
  PrepareFn rebuild;
  PrepareFn pgo_optimize;
  PrepareFn fmv_timing_apply;
  ToolchainFn toolchain_ensure;
  BiosPrepareFn bios_prepare;
  int (*content_import)(void* user, const char* name1, const char* name2, const char* name3,
                        const char* resource_path, const char* source, PrepareProgressFn progress, PrepareJob* job,
                        char* message, size_t message_size);
  void* content_import_user;
  int (*dlc_import)(void* user, const char* source, char* message, size_t message_size);
  void* dlc_user;
};

// The DLC support a host lends (HostDescription::dlc): its import operation, run as the job's kind 7.
struct DlcSupport {
  void* user;
  int (*import)(void* user, const char* source, char* message, size_t message_size);
};

struct PrepareJob {
  const void* owner;  // the launcher model the job belongs to
  char source_path[512];
  char result_path[512];
  char message[640];
  char progress_text[256];
  char toolchain_zip_path[512];
  char import_names[3][96];
  char resource_path[1024];
  float progress;
  int32_t kind;
  int32_t toolchain_mode;
  int32_t ok;
  int32_t deferred_start;
  int32_t done;
  int32_t progress_updated;
};
static_assert(sizeof(PrepareJob) == 3784);

// The one job record (zeroed by prepare_job_reset before each start).
PrepareJob* prepare_job();
// Zeroes the record and sets owner, kind, progress -1 and the source path; false when a job still runs or the
// source does not fit.
bool prepare_job_reset(const void* owner, int32_t kind, const char* source);
// Starts the worker on the filled record; false when the thread cannot start.
bool prepare_job_start(const PrepareJobOps* ops);
// Called by host operations on the worker thread.
void prepare_progress(PrepareJob* job, float fraction, const char* text);
// What one poll found: a progress update and/or the finished job's result.
struct PrepareJobPoll {
  bool progress_updated;
  float progress;
  std::string progress_text;
  bool finished;
  bool ok;
  int32_t kind;
  std::string result_path;
  std::string message;
};
// UI-thread poll for the owner's job; a finished job is joined and released.
PrepareJobPoll prepare_job_poll(const void* owner);
// True while a job thread exists (started and not yet released by a poll).
bool prepare_job_running();
// Joins a running worker (launcher exit); the job is released without being applied.
// Waits for the worker to end and leaves its result for the next poll.
void prepare_job_wait();
void prepare_job_join();

// ---------------------------------------------------------------------------------------------------------------
// Cover fetching (cover_fetch.cpp, curl_child.cpp)

enum CoverStatus : int32_t {
  kCoverFetching = 1,
  kCoverSaved = 2,
  kCoverNotAtSource = 3,
  kCoverFetchFailed = 4,
  kCoverNotPicture = 5,
  kCoverNoSerial = 6,
  kCoverNoCurl = 7,
  kCoverNotSaved = 8,
  kCoverNoTemplate = 9,
};
// (user, URL, output path) -> 0 saved with HTTP 200, 1 HTTP 404, 2 any other failure, 3 no curl.
using CoverFetchFn = int (*)(void* user, const char* url, const char* output_path);

// Limits of one download: the answer is cut off above max_bytes and the child killed after timeout_ms.
struct CurlLimits {
  uint64_t max_bytes = 8388608;
  int timeout_ms = 30000;
};

bool normalise_disc_serial(const char* text, char out[11]);
bool cover_url_template_valid(const char* text);
// The picture check before any decoding: size 1,024..8 MiB, PNG or baseline/progressive JPEG, 64..4,096 pixels.
bool cover_picture_valid(const char* path);
// Runs curl with an argument vector (https only, redirects only to https); the HTTP code goes to code_path.
// True when curl ran and exited with 0 within the limits.
bool run_curl(const char* curl_path, const char* url, const char* output_path, const char* code_path,
              const CurlLimits& limits = CurlLimits());
// One download with the URL rules: 0 saved (200), 1 404, 2 anything else.
int curl_fetch(const char* curl_path, const char* url, const char* output_path,
               const CurlLimits& limits = CurlLimits());
// The download behind curl_fetch, without its URL rules: the output removed first, the HTTP code read from the
// code file (removed afterwards), the output kept only for 200.
int curl_download(const char* curl_path, const char* url, const char* output_path,
                  const CurlLimits& limits = CurlLimits());
// The system's curl (/usr/bin, /bin or /usr/local/bin); 3 when there is none.
int curl_fetch_system(void* user, const char* url, const char* output_path);
// Path of the system's curl, empty when none.
std::string curl_system_path();
int fetch_cover(const char* url_template, const char* const* serials, int serial_count, const char* target,
                CoverFetchFn fetch, void* user, char found_serial[16]);
const char* cover_status_text(int code);
// Starts the cover thread (one at a time); true when it started.
bool start_cover_fetch(const char* url_template, const char* const* serials, int serial_count, const char* target,
                       CoverFetchFn fetch = nullptr, void* user = nullptr);
// The fetch state under the lock: 0 idle, 1 running, 2 done; result and found serial; clears result_unread and
// reports whether it was set.
struct CoverFetchState {
  int32_t state;
  int32_t result;
  char found_serial[16];
  bool result_was_unread;
};
CoverFetchState cover_fetch_take_state();
// Joins the cover thread (launcher exit and tests).
void cover_fetch_join();
// Cover role by file name: 0 front, 1 back, 2 disc, 3 other.
int cover_role(const char* path);
bool cover_sort_compare(const std::string& a, const std::string& b);
// Pictures of base/child (child: 1..64 of A-Z a-z 0-9 . _ -, not starting with "."), in gallery order.
std::vector<std::string> list_cover_images(const char* base, const char* child);

// ---------------------------------------------------------------------------------------------------------------
// Mod host rules (mod_host.cpp); the table and its records are in mod_host.h

// Extension and picker label of package files (".duroro" and its label when the host gives none).
const char* mod_package_extension(const ModHostOps* ops);
const char* mod_package_label(const ModHostOps* ops);
// Packages shown on the Settings page, not in the Mods page lists.
bool mod_builtin_package(const char* package_id);
// "Display", "General", "Runtime" or null.
const char* mod_feature_settings_page(const char* package_id);
bool mod_feature_visible(const ModHostOps* ops, const ModPackageInfo* package);
bool mod_feature_search_match(const char* search, const ModFeatureInfo& feature);
bool mod_search_match(const char* search, const ModPackageInfo& package);
struct ModFeatureEntry {
  int index;
  ModFeatureInfo info;
};
bool mod_feature_sort_less(const ModFeatureEntry& a, const ModFeatureEntry& b);
// "Disable all": every eligible feature off, undone when the host refuses one; status into mod_status.
bool disable_all_mods(const ModHostOps* ops, char mod_status[256]);
// Applies the preset with the id to the settings; 1 when applied.
int apply_mod_preset(const ModHostOps* ops, const char* preset_id, LauncherSettings* settings,
                     char mod_status[256]);
// Display name of a binding token ("Add...", "Wheel up", "Left mouse", the scancode's name ...).
std::string mod_binding_display_name(const char* token, const char* (*scancode_name)(int scancode) = nullptr);
// Binding value <-> three slots.
void mod_binding_split(const char* value, std::string slots[3]);
std::string mod_binding_join(const std::string slots[3]);
// Integer editor value: the text read as a number (the minimum when it is not one), held to the range.
int64_t mod_integer_value(const char* text, int64_t minimum, int64_t maximum);
// Commit rule of the integer editor: clamped and snapped down to minimum + k x step.
int64_t mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step);

// ---------------------------------------------------------------------------------------------------------------
// Card service and the Memory Card Manager's state (card_manager.cpp)

struct CardService;
struct CardSaveInfo {
  const char* ps1_file_name;
  const char* title;
  const char* region;
  const char* game_id;
  const char* raw_title;  // Shift-JIS, unchanged
  uint64_t size_bytes;
  uint32_t blocks;
  uint32_t icon_frames;     // 0..3
  uint8_t frames[3][1024];  // 16 x 16 pixels, R, G, B, A
};
struct CardState {
  const char* card_path;
  const char* unavailable;
  const char* note;
  int32_t open;
  int32_t valid_card;
  int32_t valid_structure;
  int32_t writable;
  int32_t unsaved_changes;
  int32_t free_blocks;
  uint16_t used_blocks;  // bit n = block n+1
  uint64_t draft_generation;
  uint64_t save_count;
  const CardSaveInfo* saves;
};
enum CardOp : int32_t {
  kCardOpen = 0,
  kCardClose = 1,
  kCardCopy = 2,
  kCardDelete = 3,
  kCardImport = 4,
  kCardExport = 5,
  kCardSave = 6,
  kCardSaveAs = 7,
  kCardPrimaryBackup = 8,
  kCardSecondaryBackup = 9,
};
struct CardRequest {
  int32_t op;
  int32_t slot;
  int32_t target_slot;
  uint32_t flag;
  uint64_t save_index;
  uint64_t draft_generation;
  const char* path;  // UTF-8, empty when none
};
struct CardServiceOps {
  uint32_t version;  // 1
  CardService* (*create)();
  void (*destroy)(CardService* service);
  const CardState* (*slot_state)(CardService* service, int slot);
  int (*execute)(CardService* service, const CardRequest* request, char* error, size_t error_size);
  const char* (*backup_folder)(CardService* service, int which);
};

struct CardSaveEntry {
  std::string ps1_file_name, save_title, region, game_id, raw_title;
  uint64_t size_bytes = 0;
  uint32_t blocks = 0;
  std::vector<std::vector<uint8_t>> icon_frames;
};
struct CardSlotView {
  std::string path;
  bool read_only = false;
  std::vector<CardSaveEntry> saves;
  std::vector<std::string> notes;
  bool used_blocks[15] = {};
  int32_t free_blocks = 0;
  bool valid_card = false;
  bool structure_ok = false;
  std::string unavailable;
  int32_t selected = -1;
  uint64_t generation = 0;
  bool open = false;
  bool dirty = false;
  bool writable = false;
};
// A save picked for copying (also the drag-and-drop payload).
struct CardPick {
  int32_t slot;
  uint64_t index;
  uint64_t generation;
};
enum CardDialogKind : int32_t { kDialogOpenCard = 0, kDialogSaveCardAs = 1, kDialogExportSave = 2,
                                kDialogImportSave = 3 };
struct PendingCardAction {
  int32_t kind = 0;  // 0 none, 1 open a chosen file, 2 reload, 3 close all, 4 close all and quit
  int32_t slot = 0;
  std::string path;
  std::function<void()> completion;
  bool window_open = false;
};
struct SaveCardConfirm {
  bool requested = false, window_open = false;
  int32_t slot = 0;
  uint64_t generation = 0;
  std::string target;  // empty: the card's own file
};
struct DeleteSaveConfirm {
  bool requested = false, window_open = false;
  int32_t slot = -1;
  uint64_t index = 0;
  uint64_t generation = 0;
  std::string file_name, title;
};
// The system's file dialog for the card manager: true with a chosen path; false with an error text, or with an
// empty one when cancelled.
using CardDialogFn = std::function<bool(int kind, const std::string& start, std::string* chosen, std::string* error)>;
// The error text of a dialog that cannot run at all; the manager then asks its fallback.
inline constexpr const char kCardNoDialog[] = "No file dialog is available. No card was changed.";
// The built-in file browser in place of the system's dialog: it calls the completion later with the chosen path.
using CardDialogFallbackFn =
    std::function<void(int kind, const std::string& start, std::function<void(const std::string&)> completion)>;

// The card manager's status when the host's card service cannot be created (shown on the save panel).
inline constexpr const char* kNoCardService = "Cannot create card service";

struct CardManager {
  const CardServiceOps* ops = nullptr;
  CardService* service = nullptr;
  CardSlotView card_slots[2];
  std::string card_status;  // the manager's status line
  bool manager_open = false;
  bool details_open = false;
  int32_t details_slot = 0;
  bool quit_after_close = false;
  PendingCardAction pending;
  bool dialog_queued = false;
  int32_t dialog_kind = 0;
  std::string dialog_start;
  std::function<void(const std::string&)> dialog_completion;
  SaveCardConfirm save_confirm;
  DeleteSaveConfirm delete_confirm;
  CardDialogFn dialog;  // the page layer's file dialog
  CardDialogFallbackFn dialog_fallback;  // used when that dialog cannot run
};
// The one manager of the launcher.
CardManager& card_manager();

// One request on the service; throws std::runtime_error with the service's text (or "No card service").
void card_service_request(int op, int slot, uint64_t save_index, int target_slot, const std::string& path,
                          uint32_t flag, int64_t generation = -1);
void card_model_refresh();
// Opens the manager: a new service and both slots' cards (a failed open leaves that slot "Unavailable").
bool card_manager_open(const CardServiceOps* ops, const char* card0, const char* card1);
bool card_open_slot(int slot, const std::string& path);
void card_request_open(int slot, int kind, const std::string& path, std::function<void()> completion);
void card_request_close(bool quit);
void card_pending_step();
void card_discard_and_continue();
void card_request_open_dialog(int slot, std::function<void()> completion);
// The manager's file-dialog completions. Those calling the card service let its error escape to the caller.
void picker_done_card_open(int slot, const std::string& path);
void picker_done_card_chain(int slot, const std::function<void()>& then, const std::string& path);
void picker_done_card_save_as(int slot, const std::string& path);
void picker_done_card_import(int slot, const std::string& path);
void picker_done_card_export(int slot, uint64_t index, uint64_t generation, const std::string& path);
void card_queue_dialog(int kind, const std::string& start, std::function<void(const std::string&)> completion);
void card_run_queued_dialog();
void card_close_all();
bool card_selection_valid(int slot);
bool card_save(int slot, const std::string& target);
void card_confirm_save();
void card_copy_save(const CardPick& pick, int target_slot);
// Continues a copy once the other card is open.
void card_confirm_continue(const CardPick& pick, int target_slot);
void card_copy_to_other(int slot);
void card_ask_delete(int slot);
void card_delete_confirmed();
void card_import_save(int slot);
void card_export_save(int slot);
void card_set_backup_folder(int which, const std::string& folder);
// "Save Card As" from the toolbar; "Save and Continue" and "Save As and Continue" of the unsaved-changes window.
void card_save_as(int slot);
void card_save_and_continue();
void card_save_as_and_continue();
