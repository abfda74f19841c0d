// Launcher model: console profiles, their lookup, the model's start state and the remembered-image files.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "loomkit/shell/shell.h"
#include "loomkit/shell/shell_private.h"

namespace {

// Builds the launcher's model and the console table it leans on. launcher_model_init zeroes the
// model, copies the host's description and the caller's settings, finds a console profile by
// system name, repairs the settings and then picks a starting image from a hook, the caller or a
// remembered-path file. The order matters: launcher_normalize_settings reads the host, the profile
// and the refresh presets, so all three must be set before it runs. The profile table is built on
// first use and handed out read-only, so a profile pointer stays valid until exit. Player and pak
// slot counts are worked out from the model on each call, not stored.
constexpr ProfileButton kGenesisButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                                              {"A", 4},  {"B", 5},    {"C", 6},    {"Start", 7},
                                              {"X", 8},  {"Y", 9},    {"Z", 10},   {"Mode", 11}};
// The first row is also the fallback: launcher_normalize_settings gives its id to a player whose
// stored pad type matches no row.
constexpr ProfilePadType kGenesisPads[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// Panel lists end with nullptr because the profile holds no count for them; the button, pad type
// and pattern arrays are counted instead.
constexpr const char* kGenesisHome[] = {"game", "controller", nullptr};
constexpr const char* kGenesisSettings[] = {"video", "audio", nullptr};
constexpr const char* kConfigPanels[] = {"controller_config", nullptr};
constexpr const char* kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};

constexpr ProfileButton kPadButtons[] = {{"Up", 0},     {"Down", 1}, {"Left", 2}, {"Right", 3},
                                          {"A", 4},      {"B", 5},    {"X", 6},    {"Y", 7},
                                          {"L", 8},      {"R", 9},    {"Start", 10}, {"Select", 11}};
constexpr const char* kOtherHome[] = {"game", "controller", "tpak", "save", "identity", nullptr};
constexpr const char* kOtherSettings[] = {"video", "audio", "input", "system", "solar", "hotkeys", nullptr};
constexpr const char* kAnyPattern[] = {"*"};

ConsoleProfile genesis_profile() {
  // Value-initialized, so a column not set below reads as zero or null.
  ConsoleProfile p{};
  p.key = "genesis";
  p.display_name = "SEGA GENESIS";
  p.asset_key = "genesis";
  p.media_noun = "ROM";
  p.buttons = kGenesisButtons;
  // This count and the two below are written by hand and must match their arrays: 12 buttons, 2
  // pad types, 4 patterns.
  p.button_count = 12;
  p.pad_picture = "pad_genesis.tga";
  p.max_players = 6;
  p.option_word = 1;
  p.pad_types = kGenesisPads;
  p.pad_type_count = 2;
  p.guided_capture = 1;
  p.card_kind = 1;
  p.card_count = 1;
  p.widescreen_capable = 1;
  p.home_panels = kGenesisHome;
  p.settings_panels = kGenesisSettings;
  p.config_panels = kConfigPanels;
  p.file_patterns = kGenesisPatterns;
  p.file_pattern_count = 4;
  p.file_filter_text = "Sega Genesis ROM (.bin/.md/.gen/.smd)";
  p.brand_picture = "brand_genesis.tga";
  return p;
}

// The other consoles' rows: the columns their own pages need; the Genesis row is the one this runtime uses.
ConsoleProfile other_profile(const char* key, const char* name, const char* noun, int players, int disc) {
  ConsoleProfile p{};
  // Only the pointer is kept, so key, name and noun must outlive the table; the string literals
  // passed by ProfileTable do.
  p.key = key;
  p.display_name = name;
  p.asset_key = key;
  p.media_noun = noun;
  p.buttons = kPadButtons;
  p.button_count = 12;
  p.max_players = players;
  // 2: card files of the launcher's own; 3: cards the host keeps.
  const bool host_cards = std::strcmp(key, "dreamcast") == 0 || std::strcmp(key, "dreamcast-bios") == 0 ||
                          std::strcmp(key, "gamecube") == 0;
  // For example "psx" gives 2, "gamecube" gives 3 and "snes" gives 1.
  p.card_kind = std::strcmp(key, "psx") == 0 ? 2 : (host_cards ? 3 : 1);
  p.card_panel = std::strcmp(key, "psx") == 0;
  p.card_count = 2;
  p.pak_capable = std::strcmp(key, "n64") == 0;
  p.no_linear_filter = std::strcmp(key, "wii") == 0;
  p.setup_confirm = console_is_gamecube(key) || console_is_wii(key);
  p.disc_system = disc;
  p.disc_choice = std::strcmp(key, "psx") == 0;
  p.hotkey_mask = 0x7FF;  // the window, pause, speed, volume, readout and renderer actions
  p.home_panels = kOtherHome;
  p.settings_panels = kOtherSettings;
  p.config_panels = kConfigPanels;
  p.file_patterns = kAnyPattern;
  p.file_pattern_count = 1;
  p.file_filter_text = "Game image";
  return p;
}

// One row for the Genesis and 21 for the others fill the 22 exactly. The constructor's loop does
// not check the bound, so a console added to the list needs a larger array or the last write lands
// past its end.
struct ProfileTable {
  ConsoleProfile rows[22];
  ProfileTable() {
    rows[0] = genesis_profile();
    const struct {
      const char* key;
      const char* name;
      const char* noun;
      int players;
      int disc;
    } others[] = {{"gba", "GAME BOY ADVANCE", "ROM", 1, 0},  {"dreamcast-bios", "DREAMCAST", "disc", 4, 1},
                  {"nds", "NINTENDO DS", "ROM", 1, 0},       {"psvita", "PLAYSTATION VITA", "game", 1, 0},
                  {"dreamcast", "DREAMCAST", "disc", 4, 1},  {"ps2", "PLAYSTATION 2", "disc", 2, 1},
                  {"gb", "GAME BOY", "ROM", 1, 0},           {"psx", "PLAYSTATION", "disc", 2, 1},
                  {"wii", "NINTENDO WII", "disc", 4, 1},     {"smsgg", "MASTER SYSTEM", "ROM", 2, 0},
                  {"saturn", "SEGA SATURN", "disc", 2, 1},   {"3do", "3DO", "disc", 2, 1},
                  {"psp", "PSP", "UMD image", 1, 1},         {"vb", "VIRTUAL BOY", "ROM", 1, 0},
                  {"snes", "SUPER NINTENDO", "ROM", 2, 0},   {"cdi", "PHILIPS CD-I", "disc", 2, 1},
                  {"n64", "NINTENDO 64", "ROM", 4, 0},       {"gamecube", "NINTENDO GAMECUBE", "disc", 4, 1},
                  {"3ds", "NINTENDO 3DS", "ROM", 1, 0},      {"gbc", "GAME BOY COLOR", "ROM", 1, 0},
                  {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", 2, 0}};
    int i = 1;
    for (const auto& o : others) rows[i++] = other_profile(o.key, o.name, o.noun, o.players, o.disc);
  }
};

// The static is built on the first call, once even if threads race for it, and is never changed
// after. Lookups can therefore return pointers into its rows.
const ProfileTable& profiles() {
  static const ProfileTable table;
  return table;
}

// Null equals nothing, not even another null. The loop ends with the shorter string, and the last
// comparison is true only when both have ended: "gb" against "gbc" compares the terminator with
// 'c' and fails. The casts are needed because std::tolower is undefined for negative char values.
bool equal_ascii_nocase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

bool file_opens(const char* path) { return launcher_regular_file_readable(path); }

// Null text is written as an empty string; text too long for the buffer is cut and still
// terminated.
void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

bool in_set(int v, std::initializer_list<int> set) {
  for (int s : set)
    if (v == s) return true;
  return false;
}

}  // namespace

// Matches the exact key, case included, and returns a pointer into the shared table. A null or
// unknown key gives null.
const ConsoleProfile* console_profile_by_key(const char* key) {
  for (const auto& p : profiles().rows)
    if (key && std::strcmp(p.key, key) == 0) return &p;
  return nullptr;
}

// Maps the host's free-form system name to a table row. Every key named here has a row, so the
// result is not null: a null host gets "snes", and a name found nowhere is decided by which option
// rows the host asks for.
const ConsoleProfile* console_profile_find(const HostDescription* host) {
  if (!host) return console_profile_by_key("snes");
  static constexpr struct {
    const char* name;
    const char* key;
  } kNames[] = {{"saturn", "saturn"},
                {"sega saturn", "saturn"},
                {"PHILIPS CD-I", "cdi"},
                {"PLAYSTATION VITA", "psvita"},
                {"PSP", "psp"},
                {"PLAYSTATION 2", "ps2"},
                {"DREAMCAST BIOS", "dreamcast-bios"},
                {"PLAYSTATION", "psx"},
                {"SUPER NINTENDO", "snes"},
                {"NINTENDO 64", "n64"},
                {"SEGA GENESIS", "genesis"},
                {"GENESIS", "genesis"},
                {"SEGA 32X", "genesis"},
                {"GAME BOY ADVANCE", "gba"},
                {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
                {"NINTENDO", "nes"},
                {"FAMICOM", "nes"},
                {"FAMICOM DISK SYSTEM", "nes"},
                {"GAME BOY COLOR", "gbc"},
                {"GAME BOY", "gb"},
                {"NINTENDO DS", "nds"},
                {"NINTENDO GAMECUBE", "gamecube"},
                {"NINTENDO WII", "wii"},
                {"NINTENDO 3DS", "3ds"},
                {"3DO", "3do"},
                {"MASTER SYSTEM", "smsgg"},
                {"GAME GEAR", "smsgg"},
                {"SEGA DREAMCAST", "dreamcast"},
                {"VIRTUAL BOY", "vb"}};
  // Whole names are compared, so "PLAYSTATION" does not catch "PLAYSTATION 2" and the order of the
  // list is free. A null system name matches none and falls through to the guess below.
  for (const auto& n : kNames)
    if (equal_ascii_nocase(host->system_name, n.name)) return console_profile_by_key(n.key);
  // Any one of these five host options is enough to choose the "psx" profile.
  const bool psx_like = host->pad_types_managed || host->window_width_row || host->renderer_row ||
                        host->internal_resolution_row || host->bios_needed;
  return console_profile_by_key(psx_like ? "psx" : "snes");
}

// Both spellings are accepted in any case, and a null key answers false, as equal_ascii_nocase
// does.
bool console_is_gamecube(const char* key) { return equal_ascii_nocase(key, "gamecube") || equal_ascii_nocase(key, "gcn"); }
bool console_is_wii(const char* key) { return equal_ascii_nocase(key, "wii") || equal_ascii_nocase(key, "nintendowii"); }
bool console_is_saturn(const char* key) {
  return equal_ascii_nocase(key, "saturn") || equal_ascii_nocase(key, "sega saturn");
}

// Appends at the terminator, so the buffer must already hold a terminated string. A full buffer is
// left alone and its length returned; otherwise the result is the length the new text needed,
// which can be more than fitted. With size 8 and "abcde" in the buffer, appending "wxyz" stores
// "wx" and returns 4.
int launcher_appendf(char* buffer, size_t size, const char* format, ...) {
  const size_t used = std::strlen(buffer);
  if (used + 1 >= size) return static_cast<int>(used);
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buffer + used, size - used, format, ap);
  va_end(ap);
  return n;
}

// Makes a comparison key from an image path: the last extension is cut, backslashes become slashes
// and capitals become small letters, so "C:\Roms\Game.BIN" gives "c:/roms/game". Returns the key's
// length, or 0 with out untouched when the path is null, empty or over 511 characters, or when out
// could not hold the whole path before the cut.
int image_path_key(const char* path, char* out, size_t out_size) {
  const size_t n = path ? std::strlen(path) : 0;
  if (n < 1 || n > 511 || out_size <= n) return 0;
  size_t comp = 0, end = n;
  for (size_t i = 0; i < n; ++i)
    if (path[i] == '/' || path[i] == '\\') comp = i + 1;
  // The search stays inside the last path component and stops short of its first character. A dot
  // in a folder name is not taken for an extension, and a file called ".gen" keeps its name.
  for (size_t i = n; i > comp + 1; --i)
    if (path[i - 1] == '.') {
      end = i - 1;
      break;
    }
  for (size_t i = 0; i < end; ++i) {
    char c = path[i] == '\\' ? '/' : path[i];
    // Only ASCII letters change, whatever the locale; the bytes of accented letters pass through
    // as they are.
    out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[end] = '\0';
  return static_cast<int>(end);
}

// An empty folder gives the bare name, which opens relative to the working directory;
// media_cfg_folders uses that for its first entry.
std::string media_cfg_path(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

// A comparison of text only: trailing separators are dropped, so "/opt/kit/" equals "/opt/kit",
// but links are not resolved and case counts. A lone "/" is kept, since the loops stop at one
// character.
bool launcher_same_folder(std::string a, std::string b) {
  while (a.size() > 1 && (a.back() == '/' || a.back() == '\\')) a.pop_back();
  while (b.size() > 1 && (b.back() == '/' || b.back() == '\\')) b.pop_back();
  return a == b;
}

// Lists the folders searched for remembered-image files, in order. A folder named by the host is
// the only one; otherwise the working directory comes first, then the program's own.
std::vector<std::string> media_cfg_folders(const HostDescription* host) {
  if (host && host->media_cfg_folder && *host->media_cfg_folder) return {host->media_cfg_folder};
  std::vector<std::string> out = {""};
  const std::string exe = exe_directory();
  char cwd[4096];
  // The program's folder is left out when it is the working directory, which would be read twice.
  // If getcwd fails the two cannot be compared, so it is added.
  if (!getcwd(cwd, sizeof cwd) || !launcher_same_folder(exe, cwd)) out.push_back(exe);
  return out;
}

namespace {

int read_cfg_image_in(const std::vector<std::string>& folders, const char* name, char* out, size_t out_size) {
  // A name with a separator, or with a colon as its second character as in a drive letter, is read
  // as it stands instead of being joined to the folders. Testing name[0] first keeps an empty name
  // from being read past its terminator.
  const bool has_folder = std::strchr(name, '/') || std::strchr(name, '\\') || (name[0] && name[1] == ':');
  std::string text;
  LauncherFileResult r = LauncherFileResult::kMissing;
  if (has_folder) {
    r = launcher_read_file(name, kLauncherTextFileLimit, &text);
  } else {
    // The first folder with a readable file ends the search, even if the image that file names
    // turns out not to open.
    for (size_t i = 0; r != LauncherFileResult::kOk && i < folders.size(); ++i)
      r = launcher_read_file(media_cfg_path(folders[i], name).c_str(), kLauncherTextFileLimit, &text);
  }
  if (r != LauncherFileResult::kOk) return 0;
  // Only the first line counts, trimmed of surrounding blanks.
  size_t pos = 0;
  std::string line;
  if (!launcher_next_line(text, &pos, &line)) return 0;
  const std::string p = launcher_trim(line.c_str());
  // A remembered path that does not fit is not cut into another one.
  return file_opens(p.c_str()) && launcher_copy_path(out, out_size < 1024 ? out_size : 1024, p.c_str()) ? 1 : 0;
}

}  // namespace

// With no host to name a folder, this searches the working directory and then the program's own.
int read_cfg_image_path(const char* name, char* out, size_t out_size) {
  return read_cfg_image_in(media_cfg_folders(nullptr), name, out, out_size);
}

// Returns 1 with a remembered path in out, or 0 when there is nothing to take over. 0 also covers
// a last_image that still opens, so the caller must keep that path itself.
int remembered_image_path(const HostDescription* host, const char* last_image, char* out, size_t out_size) {
  if (file_opens(last_image)) return 0;
  const char* own = host && host->last_image_cfg_name && *host->last_image_cfg_name ? host->last_image_cfg_name
                                                                                   : "rom.cfg";
  auto file_part = [](const char* p) {
    const char* s = p;
    for (const char* q = p; *q; ++q)
      if (*q == '/' || *q == '\\') s = q + 1;
    return s;
  };
  const std::vector<std::string> folders = media_cfg_folders(host);
  if (read_cfg_image_in(folders, own, out, out_size)) return 1;
  // The host's own file was tried above, so a common name equal to its file part is skipped. With
  // the default "rom.cfg", only "disc.cfg" is left to try.
  for (const char* name : {"rom.cfg", "disc.cfg"})
    if (!equal_ascii_nocase(file_part(own), name) && read_cfg_image_in(folders, name, out, out_size)) return 1;
  return 0;
}

int player_count(const LauncherModel* m) {
  if (!m) return 1;
  // One player or fewer becomes two when the host offers the mouse source and either of the first
  // two players has source 3; larger counts are capped at 8.
  const int n = m->players;
  int answer;
  if (n <= 1)
    answer = m->host.ps1_mouse_source && (m->settings.source[0] == 3 || m->settings.source[1] == 3) ? 2 : 1;
  else
    answer = std::min(n, 8);
  // Without the multitap this profile has room for two: four players with multitap 0 give 2.
  if (n >= 3 && m->profile && std::strcmp(m->profile->key, "psx") == 0 && m->settings.multitap == 0)
    answer = std::min(answer, 2);
  return answer;
}

int pak_slot_count(const LauncherModel* m) {
  if (!m) return 0;
  const int host = std::clamp(m->host.pak_players, 0, 4);
  // On a pak-capable profile any positive host value opens a slot for each player; elsewhere the
  // host value is itself a limit. With three players and a host value of 1, "n64" gets 3 slots and
  // "snes" gets 1. The last clamp holds larger player counts to 4.
  const int n = m->profile && m->profile->pak_capable ? (host > 0 ? player_count(m) : 0)
                                                      : std::min(player_count(m), host);
  return std::clamp(n, 0, 4);
}

// Repairs the settings in place so that each handled value is one the host and profile can use,
// and adjusts the model's player count too. It runs at start and again after the defaults are
// restored. A null profile is allowed and falls back to general rules.
void launcher_normalize_settings(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  const HostDescription& h = m->host;
  if (s.netplay_view_size < 0 || s.netplay_view_size >= h.netplay_view_count) s.netplay_view_size = 0;
  // The rewind values stay as the host runs them (the page shows them so); only a value no rewind can have is replaced.
  if (s.rewind_depth < 1) s.rewind_depth = 50;
  if (s.rewind_interval < 1) s.rewind_interval = 15;
  if (!h.rom_patch_row) {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = '\0';
  } else {
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0];
  }
  // Emptied on every pass, with or without the patch row, so nothing in them carries over from
  // stored settings.
  s.rom_patch_cache[0] = s.rom_patch_source_sha1[0] = s.rom_patch_extension[0] = '\0';
  s.fast_forward_mode = s.fast_forward_mode ? 1 : 0;
  if (s.fast_forward_speed <= 0) s.fast_forward_speed = h.fast_forward_min;
  // The minimum is applied before the maximum, and a maximum of zero or less sets no upper limit.
  // With limits 2 and 8, a stored 0 becomes 2 and 12 becomes 8.
  if (s.fast_forward_speed < h.fast_forward_min) s.fast_forward_speed = h.fast_forward_min;
  if (h.fast_forward_max > 0 && s.fast_forward_speed > h.fast_forward_max) s.fast_forward_speed = h.fast_forward_max;
  // The two filters exclude each other, and linear filtering wins when both are stored.
  s.sharp_filter = s.sharp_filter && !s.linear_filtering ? 1 : 0;
  s.frame_blend = s.frame_blend ? 1 : 0;
  s.run_ahead = s.run_ahead < 0 ? 0 : (s.run_ahead > 4 ? 4 : s.run_ahead);
  if (!(h.record_replay_row && !h.in_game && s.record_replay >= 1)) s.record_replay = 0;
  std::memset(s.match_launch, 0, sizeof s.match_launch);
  if (!h.aspect_extra_row) s.aspect_extra = 0;
  for (int32_t& c : s.card_enabled) c = c >= 0 ? 1 : 0;
  const ConsoleProfile* p = m->profile;
  // A host maximum replaces the player count outright, held to 8. Without one, the profile's
  // maximum only lowers it: 8 players on the Genesis profile become 6.
  if (h.max_players > 0)
    m->players = h.max_players > 8 ? 8 : h.max_players;
  else if (p && p->max_players > 0 && m->players > p->max_players)
    m->players = p->max_players;
  if (h.pad_types_managed) {
    for (int i = 0; i < 8; ++i) {
      int32_t& t = s.pad_type[i];
      // Without a choice per player, all eight entries take the host's fixed type, held to 0 to 2.
      if (!h.pad_type_per_player) {
        t = h.fixed_pad_type < 0 ? 0 : (h.fixed_pad_type > 2 ? 2 : h.fixed_pad_type);
      } else if (p && p->pad_type_count > 0) {
        bool known = false;
        for (int k = 0; k < p->pad_type_count; ++k) known |= p->pad_types[k].id == t;
        if (!known) t = p->pad_types[0].id;
      } else {
        // The order of these three tests matters. A stored 3 survives only on "psx" with the
        // analog type offered; otherwise it first becomes 1, and the last test can then turn it
        // into 2 for a player whose source is 1.
        if (t == 0) t = 1;
        if (t == 3 && !(p && std::strcmp(p->key, "psx") == 0 && h.analog_pad_type)) t = 1;
        if (s.source[i] == 1 && t != 3) t = 2;
      }
    }
  }
  if (h.view_modes && h.view_mode_count > 0) {
    if (s.view_mode >= h.view_mode_count || s.view_mode < 0) s.view_mode = 0;
  } else if (h.aspect_choices) {
    // Bit v of aspect_choices says that mode v is offered. An unoffered mode steps down to the
    // next one that is: with choices 5, bits 0 and 2, a stored 1 becomes 0. Mode 0 is the floor
    // and is accepted without a look at its bit.
    int v = s.view_mode > 2 ? 2 : (s.view_mode < 0 ? 0 : s.view_mode);
    while (v > 0 && !(h.aspect_choices & (1 << v))) --v;
    s.view_mode = v;
  }
  if (s.screen_layout < 0 || s.screen_layout >= (h.screen_layout_count > 0 ? h.screen_layout_count : 1))
    s.screen_layout = 0;
  if (!in_set(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
  if (s.internal_scale <= 0) s.internal_scale = 1;
  if (s.internal_scale > 4) s.internal_scale = 4;
  const int models = p && p->screen_model_count > 0 ? p->screen_model_count : 4;
  if (s.screen_model < 0 || s.screen_model >= models) s.screen_model = 0;
  if (s.fmv_filter < 1 || s.fmv_filter > 4) s.fmv_filter = 4;
  const auto* renderer_names = static_cast<const char* const*>(h.renderer_names);
  const auto* renderer_labels = static_cast<const char* const*>(h.renderer_labels);
  if (renderer_names) {
    // With a name list the stored name decides and the index follows from it, since a position can
    // move between lists. A name not found selects entry 0, and the sync call then runs with the
    // new index in place.
    int index = 0;
    for (int i = 0; i < h.renderer_count; ++i)
      if (renderer_names[i] && std::strcmp(renderer_names[i], s.renderer) == 0) {
        index = i;
        break;
      }
    s.renderer_index = index;
    launcher_sync_renderer_name(m);
  } else if (renderer_labels) {
    // With labels only, the index is the stored choice. An index outside the list goes to the
    // first label containing "OpenGL", or to 0 when there is none.
    if (s.renderer_index < 0 || s.renderer_index >= h.renderer_count) {
      s.renderer_index = 0;
      for (int i = 0; i < h.renderer_count; ++i)
        if (renderer_labels[i] && std::strstr(renderer_labels[i], "OpenGL")) {
          s.renderer_index = i;
          break;
        }
    }
  } else {
    s.renderer_index = s.renderer_index == 1 ? 1 : 0;
  }
  // Host value lists: a stored value not among them becomes the first (texture filters without a list: 0 or 1).
  auto one_of = [](int32_t* v, const void* list, int32_t count) {
    const auto* values = static_cast<const int32_t*>(list);
    // No list leaves the value as it is, and returning here also keeps values[0] from being read
    // out of an empty one.
    if (!values || count <= 0) return;
    for (int i = 0; i < count; ++i)
      if (values[i] == *v) return;
    *v = values[0];
  };
  if (h.internal_resolution_row && h.internal_resolution_names)
    one_of(&s.internal_resolution, h.internal_resolutions, h.internal_resolution_count);
  if (h.texture_filters && h.texture_filter_count > 0) one_of(&s.texture_filter, h.texture_filters, h.texture_filter_count);
  else s.texture_filter = s.texture_filter ? 1 : 0;
  // The target must be one of the presets the model was given. launcher_model_init puts 0 first
  // among them, so the fallback is itself a listed preset.
  bool preset_ok = false;
  for (int i = 0; i < m->refresh_preset_count; ++i) preset_ok |= m->refresh_presets[i] == s.presentation_target;
  if (!preset_ok) s.presentation_target = 0;
  const int vmax = h.vsync_adaptive ? 4 : 3;
  if (s.vsync < 1 || s.vsync > vmax) s.vsync = 1;
  if (s.language < 0 || s.language >= (h.language_count > 0 ? h.language_count : 1)) s.language = 0;
  if (h.coarse_deadzone) {
    // Integer division rounds down to a step of 5: 23 becomes 20, while 57 becomes 55 and is then
    // held to 50. Both entries take the first one's value.
    int d = s.deadzone[0] / 5 * 5;
    if (d > 50) d = 50;
    s.deadzone[0] = s.deadzone[1] = d;
  }
  if (h.mouse_source) {
    // Zero or less counts as not set: the whole mouse block is replaced and the first player's
    // source becomes 1. A positive value is only held between 0.01 and 0.5.
    if (s.mouse.mouse_sensitivity <= 0) {
      s.source[0] = 1;
      s.mouse = {1, 0.06f, 1, 0, {2, 0, -1}};
    } else if (s.mouse.mouse_sensitivity < 0.01f) {
      s.mouse.mouse_sensitivity = 0.01f;
    } else if (s.mouse.mouse_sensitivity > 0.5f) {
      s.mouse.mouse_sensitivity = 0.5f;
    }
  }
  if (h.motion_row) {
    // Tested before the lower limit, so an unset value becomes 1 and not 0.25.
    if (s.motion_sensitivity <= 0) s.motion_sensitivity = 1;
    if (s.motion_sensitivity < 0.25f) s.motion_sensitivity = 0.25f;
    if (s.motion_sensitivity > 4) s.motion_sensitivity = 4;
  }
  if (p && p->widescreen_capable) {
    // Zero means unset and becomes 8 before the limits apply; a negative count becomes 1.
    if (s.widescreen_cells == 0) s.widescreen_cells = 8;
    if (s.widescreen_cells < 1) s.widescreen_cells = 1;
    if (s.widescreen_cells > 16) s.widescreen_cells = 16;
  }
}

// Fills the model for a new launcher run. Host, settings and last_image are handled when null: a
// missing host gives "Unknown Game" with two players, and missing settings start from zeros that
// the normalizing turns into usable values.
void launcher_model_init(LauncherModel* m, const LauncherSettings* settings, const HostDescription* host,
                         const char* last_image) {
  // The counters raised below, such as disc_count and refresh_preset_count, rely on starting at
  // zero.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  launcher_set_user_folder(host);
  m->start_entry_selected = -1;
  m->current_disc = -1;
  if (!host) {
    m->title = "Unknown Game";
    m->region = "";
    m->media_noun = "ROM";
    m->players = 2;
  } else {
    m->has_host = true;
    // The corrections below are made on this copy; the caller's description stays as it was.
    m->host = *host;
    m->title = host->title ? host->title : "Unknown Game";
    m->region = host->region ? host->region : "";
    m->media_noun = host->media_noun && *host->media_noun ? host->media_noun : "ROM";
    m->system_name = host->system_name;
    // Zero means unstated and gives 2, a negative value gives 1, and anything above 8 gives 8.
    m->players = host->host_players == 0 ? 2 : (host->host_players < 0 ? 1 : (host->host_players > 8 ? 8 : host->host_players));
    // A count without its list is set to zero here, so later loops over the count do not reach a
    // null pointer.
    if (!host->file_patterns) m->host.file_pattern_count = 0;
    if (!host->languages) m->host.language_count = 0;
    if (!host->texture_filters) m->host.texture_filter_count = 0;
    if (!host->msu1_soundtracks) m->host.msu1_soundtrack_count = 0;
    if (!host->known_dumps) m->host.known_dump_count = 0;
    // Must come before the next line: switching netplay off drops its pointer, which in turn
    // clears the view count.
    if (!host->netplay_enabled) m->host.netplay = nullptr;
    if (!m->host.netplay) m->host.netplay_view_count = 0;
    if (m->host.netplay_view_count > 16) m->host.netplay_view_count = 16;
    if (m->host.host_shortcut_count < 0) m->host.host_shortcut_count = 0;
    if (m->host.host_shortcut_count > 16) m->host.host_shortcut_count = 16;
    launcher_copy_path(m->resource_folder, sizeof m->resource_folder,
                       launcher_resource_folder(host->launcher_folder_file).c_str());
    const auto* set = static_cast<const DiscSetEntry*>(host->disc_set);
    // At most 8 discs are counted, and the count stops at the first entry without a path, even if
    // the host states more.
    const int limit = host->disc_set_count < 8 ? host->disc_set_count : 8;
    while (set && m->disc_count < limit && set[m->disc_count].path && set[m->disc_count].path[0]) ++m->disc_count;
  }
  // With no stated maximum, 240 is used. Preset 0 goes in whatever the limit, because the list is
  // still empty then; a maximum of 144 leaves 0, 90, 120 and 144.
  const int max_refresh = m->host.max_refresh > 0 ? m->host.max_refresh : 240;
  static constexpr int kPresets[] = {0, 90, 120, 144, 165, 240, 360};
  for (int v : kPresets)
    if (m->refresh_preset_count == 0 || v <= max_refresh) m->refresh_presets[m->refresh_preset_count++] = v;
  if (settings) m->settings = *settings;
  // The caller's text may fill the array without a terminator, so one is forced.
  m->settings.msu1_soundtrack[sizeof m->settings.msu1_soundtrack - 1] = '\0';
  m->profile = console_profile_find(host);
  if (host && host->restore_defaults) {
    m->default_settings = *host->restore_defaults;
    m->has_default_settings = true;
  }
  // The stepper's own defaults come first, and the restore defaults stand in for them when absent.
  if (const LauncherSettings* d = host ? (host->stepper_defaults ? host->stepper_defaults : host->restore_defaults) : nullptr) {
    m->stepper_defaults = *d;
    m->has_stepper_defaults = true;
  }
  launcher_normalize_settings(m);
  // Taken after the repair, so it holds the values the launcher really starts with and not the raw
  // stored ones.
  m->settings_at_start = m->settings;
  if (m->disc_count > 0) {
    // disc_index counts from 1 and current_disc from 0. With three discs, a stored 2 selects 1, 0
    // selects 0 and 9 selects 2.
    const int d = m->settings.disc_index - 1;
    m->current_disc = d < 0 ? 0 : (d >= m->disc_count ? m->disc_count - 1 : d);
  }
  // Starting image: the locked path, else the caller's when it opens, else a remembered one.
  const LauncherContentHooks* content = launcher_content_hooks();
  char path[1024] = {};
  // The tests run in order and stop at the first that holds. A path supplied by the hook is used
  // as it is; a locked image or a last_image that opens skips the remembered files. When nothing
  // is remembered, last_image is still copied, although it does not open.
  if (content && content->start_image && content->start_image(m, path, sizeof path)) {
  } else if (m->host.image_locked || file_opens(last_image) ||
             !remembered_image_path(host, last_image, path, sizeof path)) {
    launcher_copy_path(path, sizeof path, last_image);  // a path cut to fit would select another image
  }
  if (path[0]) select_game_image(m, path);
  m->image_locked = m->host.image_locked != 0;
  m->page = kPageHome;
  m->outcome = kOutcomeNone;
  if (content && content->model_start) content->model_start(m);
  if (m->host.first_run_setup) {
    // The setup opens by itself while the build tools or the media are missing.
    m->setup.setup_step = m->host.toolchain_needed ? 0 : 1;
    const ToolchainCheckFn tools = m->host.toolchain_check;
    // Tools that are needed but come without a check function count as not ready.
    m->setup.toolchain_ready = !m->host.toolchain_needed || (tools && tools(m));
    const ToolchainStatusFn status = m->host.toolchain_status;
    if (status)
      m->setup.toolchain_update_available = status(m->setup.installed_version, sizeof m->setup.installed_version,
                                         m->setup.latest_version, sizeof m->setup.latest_version) != 0;
    m->setup.toolchain_auto_download = true;
    // An available toolchain update opens the setup too. The image was selected above, before
    // ready_to_play is asked.
    m->first_run_setup_request = !m->setup.toolchain_ready || m->setup.toolchain_update_available || !ready_to_play(m);
  }
  if (const LauncherNetplayHooks* net = launcher_netplay_hooks(); net && net->model_start) net->model_start(m);
  if (content && content->model_ready) content->model_ready(m);
  // Written after the hooks have run, so the host's notice replaces any status line they left.
  if (m->host.start_notice) copy_text(m->status_line, sizeof m->status_line, m->host.start_notice);
  const int inputs = m->profile ? (m->profile->button_count > 24 ? 24 : m->profile->button_count) : 12;
  static constexpr const char* kKeyNames[] = {"Up", "Down", "Left", "Right", "X", "Z",
                                              "S",  "A",    "D",    "C",     "Enter", "RShift"};
  // Labels go by position, not by button name: Genesis button 4, "A", is shown as "X". Only the
  // first of the four sets gets key names, and buttons from the thirteenth on start as
  // "(unbound)".
  for (int i = 0; i < inputs; ++i) {
    copy_text(m->input_label[0][i], 32, i < 12 ? kKeyNames[i] : "(unbound)");
    for (int t = 1; t < 4; ++t) copy_text(m->input_label[t][i], 32, "(unbound)");
  }
}
