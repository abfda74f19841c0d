// config.ini of the runners that keep their launcher settings there ("SUPER NINTENDO", "NINTENDO WII"): one
// schema row per key, read before the model is built and written back key by key where the player changed it.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "loomkit/shell/line_files.h"
#include "loomkit/shell/shell_private.h"

namespace {

// Compares without regard to case, stepping through both strings together. The casts matter
// because tolower is undefined for the negative values a plain char can hold.
bool iequal(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // The loop ends at the first terminator, so this is true only when both strings end together:
  // "SDL" does not equal "SDL-Software".
  return *a == *b;
}

// Does not test host itself; config_entry_applies rejects a null host before it gets here.
bool is_wii(const HostDescription* host) { return host->system_name && iequal(host->system_name, "NINTENDO WII"); }

// These two share a column with byte offsets into HostDescription. Offsets are never negative, so
// a negative value cannot be mistaken for one.
constexpr int32_t kAlways = -1;
constexpr int32_t kWiiOnly = -2;
// Expands to two arguments, offset and width, and so fills both the applies and applies_size
// parameters of add. The width lets host_flag_set test a member of any size.
#define HOST_FLAG(field) static_cast<int32_t>(offsetof(HostDescription, field)), sizeof(HostDescription::field)
#define FIELD(field) static_cast<int32_t>(offsetof(LauncherSettings, field)), sizeof(LauncherSettings::field)


// The braces fill ConfigEntry by position, so this order has to match the order of its members.
void add(std::vector<ConfigEntry>& rows, const char* section, const char* key, int32_t offset, int32_t size,
         int32_t applies, int32_t applies_size, ConfigValueType type, int32_t min, int32_t max) {
  rows.push_back({section, key, offset, size, applies, applies_size, type, min, max});
}

// Names of the generated rows ("BindingsP3", "Key17", "SourceP5" ...) live as long as the schema.
const char* keep(std::deque<std::string>& names, const std::string& text) {
  // The caller stores the bare pointer in a schema row. Short strings usually keep their
  // characters inside the object, so a container that moved its elements would leave earlier rows
  // dangling.
  names.push_back(text);
  return names.back().c_str();
}

// Builds the whole table once. Row order has an effect: the reader takes the first row that
// matches and applies, and the writer emits changed keys in this order.
std::vector<ConfigEntry> build_schema() {
  static std::deque<std::string> names;  // a deque never moves what it holds
  std::vector<ConfigEntry> r;
  // Exactly the rows added below: 384 player bindings, 4 shortcuts and 62 others. A new row still
  // works without raising it, at the cost of one reallocation.
  r.reserve(450);
  constexpr int32_t kKeyMax = 517;
  for (int p = 0; p < 8; ++p) {
    const char* section = keep(names, "BindingsP" + std::to_string(p + 1));
    for (int i = 0; i < 24; ++i) {
      // Treats the bindings as one flat run of 4-byte values, 24 per player. Key17 of BindingsP3
      // is p = 2, i = 17, so it lies (2 * 24 + 17) * 4 = 260 bytes in.
      const int32_t key_at = static_cast<int32_t>(offsetof(LauncherSettings, key_bind) + (p * 24 + i) * 4);
      const int32_t pad_at = static_cast<int32_t>(offsetof(LauncherSettings, pad_bind) + (p * 24 + i) * 4);
      add(r, section, keep(names, "Key" + std::to_string(i)), key_at, 4, HOST_FLAG(host_managed_bindings),
          kConfigInteger, 0, kKeyMax);
      add(r, section, keep(names, "Pad" + std::to_string(i)), pad_at, 4, HOST_FLAG(host_managed_bindings),
          kConfigInteger, 0, INT32_MAX);
    }
  }
  // The shortcut rows name a count as their host flag, so a count of zero switches them off.
  // config_entry_applies also limits this section to the Wii runner.
  for (int i = 0; i < 2; ++i) {
    add(r, "HostShortcuts", keep(names, "Key" + std::to_string(i)),
        static_cast<int32_t>(offsetof(LauncherSettings, host_shortcut_key) + i * 4), 4, HOST_FLAG(host_shortcut_count),
        kConfigInteger, 0, kKeyMax);
    add(r, "HostShortcuts", keep(names, "Pad" + std::to_string(i)),
        static_cast<int32_t>(offsetof(LauncherSettings, host_shortcut_pad) + i * 4), 4, HOST_FLAG(host_shortcut_count),
        kConfigInteger, 0, INT32_MAX);
  }
  add(r, "Graphics", "WindowScale", FIELD(window_scale), kAlways, 0, kConfigInteger, 1, 8);
  add(r, "Graphics", "Fullscreen", FIELD(fullscreen), kAlways, 0, kConfigInteger, 0, 2);
  add(r, "Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), kAlways, 0, kConfigBoolean, 0, 1);
  add(r, "Graphics", "LinearFiltering", FIELD(linear_filtering), kAlways, 0, kConfigBoolean, 0, 1);
  add(r, "Graphics", "OutputMethod", FIELD(output_method), kAlways, 0, kConfigRenderer, 0, 2);
  add(r, "Graphics", "Shader", FIELD(shader), HOST_FLAG(shader_row), kConfigText, 0, 0);
  // Shares the view_mode field with the ViewMode row below. config_entry_applies accepts this one
  // only when display_aspect_row is set and the other only when it is zero, so a single key owns
  // the field for a given host.
  add(r, "Graphics", "DisplayAspect", FIELD(view_mode), HOST_FLAG(display_aspect_row), kConfigAspect, 0, 2);
  // The upper bound here is not the effective one: numeric_max replaces it with the host's
  // view_mode_count - 1.
  add(r, "Graphics", "ViewMode", FIELD(view_mode), kWiiOnly, 0, kConfigViewMode, 0, INT32_MAX);
  // The range is only a first test. numeric_ok also requires the value to be in the host's own
  // list, -1 included.
  add(r, "Graphics", "InternalResolution", FIELD(internal_resolution), HOST_FLAG(internal_resolution_row),
      kConfigInternalResolution, -1, INT32_MAX);
  add(r, "Graphics", "FrameBlend", FIELD(frame_blend), HOST_FLAG(frame_blend_row), kConfigBoolean, 0, 1);
  // The range has to match the three spellings in the writer's kVsync table, which is indexed with
  // the value minus one.
  add(r, "Graphics", "VSync", FIELD(vsync), HOST_FLAG(vsync_mode_row), kConfigVsync, 1, 3);
  add(r, "Graphics", "Renderer", FIELD(renderer), HOST_FLAG(renderer_row), kConfigText, 0, 0);
  add(r, "Sound", "EnableAudio", FIELD(enable_audio), kAlways, 0, kConfigBoolean, 0, 1);
  add(r, "Sound", "AudioFreq", FIELD(audio_frequency), kAlways, 0, kConfigInteger, 8000, 96000);
  add(r, "Sound", "Volume", FIELD(volume), kAlways, 0, kConfigInteger, 0, 100);
  add(r, "Sound", "Msu1Enabled", FIELD(msu1_enabled), HOST_FLAG(msu1_offered), kConfigBoolean, 0, 1);
  add(r, "Sound", "Msu1Dir", FIELD(msu1_dir), HOST_FLAG(msu1_offered), kConfigText, 0, 0);
  add(r, "General", "SkipLauncher", FIELD(skip_launcher), kAlways, 0, kConfigBoolean, 0, 1);
  add(r, "General", "RunAhead", FIELD(run_ahead), HOST_FLAG(run_ahead_row), kConfigInteger, 0, 4);
  add(r, "Rewind", "Enabled", FIELD(rewind_enabled), HOST_FLAG(rewind_row), kConfigBoolean, 0, 1);
  add(r, "Rewind", "Depth", FIELD(rewind_depth), HOST_FLAG(rewind_row), kConfigInteger, 1, 600);
  add(r, "Rewind", "Interval", FIELD(rewind_interval), HOST_FLAG(rewind_row), kConfigInteger, 1, 60);
  // Players 1 and 2 get rows on both consoles, players 3 to 8 only on the Wii. Each row steps by
  // its element size, 4 bytes for numbers and 40 for a guid, so GuidP3 starts 80 bytes in.
  const int32_t source = offsetof(LauncherSettings, source), deadzone = offsetof(LauncherSettings, deadzone);
  const int32_t guid = offsetof(LauncherSettings, guid);
  add(r, "Controller", "SourceP1", source, 4, kAlways, 0, kConfigInteger, 0, 2);
  add(r, "Controller", "SourceP2", source + 4, 4, kAlways, 0, kConfigInteger, 0, 2);
  add(r, "GamepadMap", "Deadzone", deadzone, 4, kAlways, 0, kConfigInteger, 0, 100);
  add(r, "GamepadMap", "DeadzoneP2", deadzone + 4, 4, kAlways, 0, kConfigInteger, 0, 100);
  add(r, "Controller", "GuidP1", guid, 40, kAlways, 0, kConfigText, 0, 0);
  add(r, "Controller", "GuidP2", guid + 40, 40, kAlways, 0, kConfigText, 0, 0);
  for (int p = 2; p < 8; ++p)
    add(r, "Controller", keep(names, "SourceP" + std::to_string(p + 1)), source + 4 * p, 4, kWiiOnly, 0,
        kConfigInteger, 0, 2);
  for (int p = 2; p < 8; ++p)
    add(r, "GamepadMap", keep(names, "DeadzoneP" + std::to_string(p + 1)), deadzone + 4 * p, 4, kWiiOnly, 0,
        kConfigInteger, 0, 100);
  for (int p = 2; p < 8; ++p)
    add(r, "Controller", keep(names, "GuidP" + std::to_string(p + 1)), guid + 40 * p, 40, kWiiOnly, 0, kConfigText,
        0, 0);
  // Each identity slot is 65 bytes, terminator included, so the longest accepted text has 64
  // characters. The name slots below are 64 bytes and take 63.
  for (int p = 0; p < 8; ++p)
    add(r, "Controller", keep(names, "IdentityP" + std::to_string(p + 1)),
        static_cast<int32_t>(offsetof(LauncherSettings, identity) + 65 * p), 65, kWiiOnly, 0, kConfigText, 0, 0);
  for (int p = 0; p < 8; ++p)
    add(r, "Controller", keep(names, "NameP" + std::to_string(p + 1)),
        static_cast<int32_t>(offsetof(LauncherSettings, controller_name) + 64 * p), 64, kWiiOnly, 0, kConfigText, 0,
        0);
  return r;
}

// Valid only for rows whose field is a 4-byte integer. Text rows are copied and compared as
// characters instead.
int32_t* int_field(LauncherSettings* s, const ConfigEntry& e) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + e.offset);
}
const int32_t* int_field(const LauncherSettings* s, const ConfigEntry& e) {
  return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s) + e.offset);
}

// Any nonzero byte counts as set, so the same test serves flags and counts of different widths. A
// 4-byte 256 has one nonzero byte and is set.
bool host_flag_set(const HostDescription* host, int32_t offset, int32_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(host) + offset;
  for (int32_t i = 0; i < size; ++i)
    if (p[i]) return true;
  return false;
}

// Stricter than the plain flag test: without both the values and their names there is nothing to
// choose from, and the key is neither read nor written.
bool internal_resolution_offered(const HostDescription* host) {
  return host->internal_resolution_row && host->internal_resolution_count > 0 && host->internal_resolutions &&
         host->internal_resolution_names;
}

// A null list gives false, as the loop condition tests the pointer before each access.
bool is_internal_resolution(const HostDescription* host, int32_t value) {
  const auto* values = static_cast<const int32_t*>(host->internal_resolutions);
  for (int i = 0; values && i < host->internal_resolution_count; ++i)
    if (values[i] == value) return true;
  return false;
}

// Accepts a whole decimal number and nothing after it: "12" passes, "12px" and an empty text fail.
// On failure *out keeps its old value.
bool parse_decimal(const char* text, long* out) {
  if (!*text) return false;
  // strtol reports overflow through errno but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || end == text) return false;
  *out = v;
  return true;
}

int32_t numeric_max(const ConfigEntry& e, const HostDescription* host) {
  return e.type == kConfigViewMode ? host->view_mode_count - 1 : e.max;
}

// The check runs on the long before any cast to int32_t. Where long has 64 bits, 4294967296 would
// otherwise wrap to 0 and pass. Reading and writing share this test.
bool numeric_ok(const ConfigEntry& e, const HostDescription* host, long v) {
  if (v < e.min || v > numeric_max(e, host)) return false;
  return e.type != kConfigInternalResolution || is_internal_resolution(host, static_cast<int32_t>(v));
}

const char* config_file(const HostDescription* host) {
  return host->launcher_folder_file && *host->launcher_folder_file ? host->launcher_folder_file : "config.ini";
}

// Looks only inside the field's own size, so it can be asked about a buffer with no terminator,
// where strcmp would run past the end.
bool terminated(const char* text, int32_t size) { return std::memchr(text, '\0', static_cast<size_t>(size)) != nullptr; }

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference and the key
// pointers in it can be held.
const std::vector<ConfigEntry>& launcher_config_schema() {
  static const std::vector<ConfigEntry> schema = build_schema();
  return schema;
}

bool console_uses_config_ini(const HostDescription* host) {
  return host && host->system_name &&
         (iequal(host->system_name, "SUPER NINTENDO") || iequal(host->system_name, "NINTENDO WII"));
}

// Decides whether a row exists for this host; the reader and the writer both ask it. Console
// limits come first, then the internal resolution list, then the general flag.
bool config_entry_applies(const ConfigEntry& e, const HostDescription* host) {
  if (!host) return false;
  const bool shortcut = std::strcmp(e.section, "HostShortcuts") == 0;
  if (e.applies == kWiiOnly || shortcut || e.type == kConfigViewMode) {
    if (!is_wii(host)) return false;
    // Requiring at least one view mode also keeps numeric_max from becoming -1 for this row.
    if (e.type == kConfigViewMode) return host->display_aspect_row == 0 && host->view_mode_count > 0;
    // HostShortcuts rows do not return here. They go on to the flag test at the end, so they need
    // both the Wii runner and a nonzero shortcut count.
    if (e.applies == kWiiOnly) return true;
  }
  if (e.type == kConfigInternalResolution) return internal_resolution_offered(host);
  // kAlways is tested before host_flag_set and kWiiOnly has already returned, so a negative marker
  // is never used as an offset.
  return e.applies == kAlways || host_flag_set(host, e.applies, e.applies_size);
}

// Stores a value only after the text has been accepted in full. On false the field keeps what it
// held, which is how defaults survive a bad line.
bool config_parse_value(const ConfigEntry& e, const char* text, LauncherSettings* settings,
                        const HostDescription* host) {
  char* field = reinterpret_cast<char*>(settings) + e.offset;
  long v = 0;
  switch (e.type) {
    case kConfigText: {
      const size_t n = std::strlen(text);
      // Refuses text that does not fit instead of cutting it. A 40-byte guid field takes at most
      // 39 characters, since n + 1 bytes are copied with the terminator.
      if (n >= static_cast<size_t>(e.size)) return false;
      std::memcpy(field, text, n + 1);
      return true;
    }
    case kConfigRenderer:
      if (iequal(text, "SDL")) v = 0;
      else if (iequal(text, "SDL-Software")) v = 1;
      else if (iequal(text, "OpenGL")) v = 2;
      else return false;
      break;
    // The file and the field use different numbers: "0" in the file is stored as 2, and the writer
    // turns 2 back into "0".
    case kConfigVsync:
      if (iequal(text, "1") || iequal(text, "true")) v = 1;
      else if (iequal(text, "0") || iequal(text, "false")) v = 2;
      else if (iequal(text, "adaptive")) v = 3;
      else return false;
      break;
    // Several spellings are accepted for each aspect; the writer uses only the first of each
    // group.
    case kConfigAspect:
      if (iequal(text, "4:3") || iequal(text, "CRT") || iequal(text, "0")) v = 0;
      else if (iequal(text, "8:7") || iequal(text, "SquarePixels") || iequal(text, "1")) v = 1;
      else if (iequal(text, "1:1") || iequal(text, "SquareFrame") || iequal(text, "2")) v = 2;
      else return false;
      break;
    // Words are tried first, then a number within the row's 0 to 1 range, so "1" is accepted and
    // "2" is refused.
    case kConfigBoolean:
      if (iequal(text, "true")) v = 1;
      else if (iequal(text, "false")) v = 0;
      else if (!parse_decimal(text, &v) || !numeric_ok(e, host, v)) return false;
      break;
    default:
      if (!parse_decimal(text, &v) || !numeric_ok(e, host, v)) return false;
      break;
  }
  *int_field(settings, e) = static_cast<int32_t>(v);
  return true;
}

// Works inside the caller's buffer: leading blanks are skipped by moving the pointer, trailing
// ones are overwritten. Blank text gives a pointer to an empty string. The result lives as long as
// the buffer.
char* config_trim(char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' || *text == '\f') ++text;
  size_t n = std::strlen(text);
  while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
  return text;
}

// Changes only fields named by an accepted line, so settings must already hold their defaults. A
// file that cannot be read leaves everything as it was, and when a key is repeated the last
// accepted value stays.
void launcher_config_read(LauncherSettings* settings, const HostDescription* host) {
  if (!settings || !console_uses_config_ini(host)) return;
  std::string text;
  if (launcher_read_file(config_file(host), kLauncherTextFileLimit, &text) != LauncherFileResult::kOk) return;
  const auto& schema = launcher_config_schema();
  char section[64] = "";
  // Kept apart from the name because a header may be empty. Keys before the first header are
  // ignored.
  bool in_section = false;
  char line[2048];
  std::string raw;
  for (size_t pos = 0; launcher_next_line(text, &pos, &raw);) {
    // Longer than 2,047 characters: the whole line is skipped.
    if (raw.size() >= sizeof line - 1) continue;
    std::memcpy(line, raw.c_str(), raw.size() + 1);
    char* t = config_trim(line);
    if (!*t || *t == '#' || *t == ';') continue;
    if (*t == '[') {
      // The same rule as the line writer: the name runs to the first ']' or, without one, to the line's end.
      if (char* close = std::strchr(t + 1, ']')) *close = '\0';
      std::snprintf(section, sizeof section, "%s", config_trim(t + 1));
      in_section = true;
      continue;
    }
    // Splits at the first '=', so a value may contain more of them.
    char* eq = std::strchr(t, '=');
    if (!eq || !in_section) continue;
    *eq = '\0';
    const char* key = config_trim(t);
    char* value = config_trim(eq + 1);
    for (const ConfigEntry& e : schema) {
      // A row that does not apply to the host is passed over like a mismatch, and the search goes
      // on.
      if (!iequal(e.section, section) || !iequal(e.key, key) || !config_entry_applies(e, host)) continue;
      // Trailing comments are cut from non-text values only, since '#' and ';' can be part of a
      // path. "80 ; loud" becomes "80", and the second trim is needed because parse_decimal
      // refuses a trailing blank.
      if (e.type != kConfigText) {
        value[std::strcspn(value, "#;")] = '\0';
        value = config_trim(value);
      }
      config_parse_value(e, value, settings, host);
      break;
    }
  }
}

// Compares the live settings with the baseline field by field and calls ini_set_value only for
// those that differ, so unchanged keys are not touched.
void launcher_config_write(const LauncherSettings* live, const LauncherSettings* baseline,
                           const HostDescription* host) {
  if (!live || !baseline || !console_uses_config_ini(host)) return;
  const char* path = config_file(host);
  for (const ConfigEntry& e : launcher_config_schema()) {
    if (!config_entry_applies(e, host)) continue;
    const char* now = reinterpret_cast<const char*>(live) + e.offset;
    const char* was = reinterpret_cast<const char*>(baseline) + e.offset;
    if (e.type == kConfigText) {
      // The terminator checks have to come before strcmp and strpbrk, which rely on them. Text
      // with a line break is skipped because it would spread one entry over two lines.
      if (!terminated(now, e.size) || !terminated(was, e.size) || std::strcmp(now, was) == 0 ||
          std::strpbrk(now, "\r\n"))
        continue;
      ini_set_value(path, e.section, e.key, now);
      continue;
    }
    const int32_t v = *int_field(live, e);
    // The range check also protects the spelling tables below: renderer and aspect stay within 0
    // to 2, and vsync within 1 to 3.
    if (v == *int_field(baseline, e) || !numeric_ok(e, host, v)) continue;
    char text[16];
    const char* spelled = text;
    static const char* const kRenderers[] = {"SDL", "SDL-Software", "OpenGL"};
    static const char* const kAspects[] = {"4:3", "8:7", "1:1"};
    static const char* const kVsync[] = {"1", "0", "adaptive"};
    if (e.type == kConfigRenderer) spelled = kRenderers[v];
    else if (e.type == kConfigAspect) spelled = kAspects[v];
    else if (e.type == kConfigVsync) spelled = kVsync[v - 1];
    else std::snprintf(text, sizeof text, "%d", v);
    ini_set_value(path, e.section, e.key, spelled);
  }
  // The first two players' sources are also kept as on/off keys. Only source 2 is written as
  // "true"; 0 and 1 both give "false". These keys have no schema row, so the reader passes over
  // them.
  for (int p = 0; p < 2; ++p) {
    if (live->source[p] == baseline->source[p]) continue;
    ini_set_value(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                  live->source[p] == 2 ? "true" : "false");
  }
}
