// "settings.ini": reading over the compiled defaults with the range corrections, writing the whole file, and
// editing only the lines of changed settings in a file that exists.
#include "host/settings.h"

#include <errno.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

#include "base/base.h"

RuntimeSettings g_settings;

namespace {

std::string g_settings_dir;

// The reader's buffer: a longer line is skipped whole.
constexpr size_t kLongestLine = 511;

enum Section : int { kNoSection = -1, kVideo, kAudio, kLauncher, kModsWidescreen, kRewind, kModsDiagnostics, kInputP1 };

constexpr const char* kSectionNames[] = {"video", "audio", "launcher", "mods.widescreen", "rewind", "mods.diagnostics"};

// Names compared exactly; "input.p1".."input.p6" give kInputP1 + port.
int section_by_name(const char* name, size_t length) {
  for (int section = kVideo; section < kInputP1; ++section) {
    const char* n = kSectionNames[section];
    if (std::strlen(n) == length && std::memcmp(n, name, length) == 0) return section;
  }
  if (length == 8 && std::memcmp(name, "input.p", 7) == 0 && name[7] >= '1' && name[7] <= '6')
    return kInputP1 + (name[7] - '1');
  return kNoSection;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Skips leading blanks; cuts trailing blanks, CR and LF.
char* trim(char* s) {
  while (blank(*s)) ++s;
  size_t n = std::strlen(s);
  while (n > 0 && (blank(s[n - 1]) || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = '\0';
  return s;
}

// Leading decimal number; text that is no number reads as 0, values beyond 32 bits saturate.
int32_t read_number(const char* value) {
  const long v = std::strtol(value, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int button_by_name(const char* name) {
  for (int b = 0; b < kPadButtons; ++b)
    if (std::strcmp(name, kPadButtonNames[b]) == 0) return b;
  return -1;
}

// "button:N", "axis:N" or "axis:N:-"; anything else leaves the binding none.
PadBinding parse_pad_binding(const char* value) {
  PadBinding b{kBindNone, 0, 0};
  if (std::strncmp(value, "button:", 7) == 0) {
    b.kind = kBindButton;
    b.index = read_number(value + 7);
  } else if (std::strncmp(value, "axis:", 5) == 0) {
    b.kind = kBindAxis;
    b.index = read_number(value + 5);
    b.direction = std::strrchr(value, ':')[1] == '-' ? -1 : 1;
  }
  return b;
}

void input_port_key(PortConfig& port, const char* key, const char* value) {
  if (std::strcmp(key, "device") == 0) {
    port.device = static_cast<uint32_t>(read_number(value));
  } else if (std::strcmp(key, "pad_type") == 0) {
    port.pad_type = static_cast<uint32_t>(read_number(value));
  } else if (std::strcmp(key, "deadzone") == 0) {
    port.deadzone = read_number(value);
  } else if (std::strncmp(key, "key.", 4) == 0) {
    const int b = button_by_name(key + 4);
    if (b >= 0) port.key[b] = read_number(value);
  } else if (std::strncmp(key, "pad.", 4) == 0) {
    const int b = button_by_name(key + 4);
    if (b >= 0) port.pad[b] = parse_pad_binding(value);
  }
}

constexpr const char* kAspectNames[] = {"fit", "16:9", "21:9", "32:9"};

// How a value is stored: the number as it is, or corrected into the accepted set.
int32_t fullscreen_mode(const char* v) {
  const int32_t n = read_number(v);
  return n < 0 ? 0 : (n > 2 ? 2 : n);
}
int32_t internal_scale(const char* v) {
  const int32_t n = read_number(v);
  return n >= 1 && n <= 64 ? n : 1;
}
int32_t presentation_rate(const char* v) {
  const int32_t n = read_number(v);
  return n == 120 || n == 144 || n == -1 ? n : 0;
}
int32_t frequency(const char* v) {
  const int32_t n = read_number(v);
  return n == 32000 || n == 32040 || n == 44100 || n == 48000 ? n : 48000;
}
int32_t exactly_one(const char* v) { return read_number(v) == 1 ? 1 : 0; }
int32_t non_zero(const char* v) { return read_number(v) != 0 ? 1 : 0; }
int32_t aspect_by_name(const char* v) {
  for (int32_t i = 1; i < 4; ++i)
    if (std::strcmp(v, kAspectNames[i]) == 0) return i;
  return 0;  // "fit", "adaptive" and anything unknown
}

// Every setting outside the ports, in the order the whole file is written.
struct Setting {
  int section;
  const char* key;
  SettingsField field;
  int32_t (*read)(const char* value);
};
constexpr Setting kSettings[] = {
    {kVideo, "window_scale", &RuntimeSettings::window_scale, read_number},
    {kVideo, "fullscreen", &RuntimeSettings::fullscreen, fullscreen_mode},
    {kVideo, "linear_filter", &RuntimeSettings::linear_filter, read_number},
    {kVideo, "internal_scale", &RuntimeSettings::internal_scale, internal_scale},
    {kVideo, "integer_scale", &RuntimeSettings::integer_scale, read_number},
    {kVideo, "widescreen", &RuntimeSettings::widescreen, read_number},
    {kVideo, "widescreen_cells", &RuntimeSettings::widescreen_cells, read_number},
    {kVideo, "presentation_rate", &RuntimeSettings::presentation_rate, presentation_rate},
    {kAudio, "volume", &RuntimeSettings::volume, read_number},
    {kAudio, "frequency", &RuntimeSettings::frequency, frequency},
    {kAudio, "bypass_filter", &RuntimeSettings::bypass_filter, exactly_one},
    {kLauncher, "skip_launcher", &RuntimeSettings::skip_launcher, read_number},
    {kRewind, "enabled", &RuntimeSettings::rewind_enabled, non_zero},
    {kRewind, "depth", &RuntimeSettings::rewind_depth, read_number},
    {kRewind, "interval", &RuntimeSettings::rewind_interval, read_number},
    {kModsWidescreen, "enabled", &RuntimeSettings::mods_widescreen_enabled, exactly_one},
    {kModsWidescreen, "aspect", &RuntimeSettings::mods_widescreen_aspect, aspect_by_name},
    {kModsDiagnostics, "enabled", &RuntimeSettings::mods_diagnostics_enabled, non_zero},
};

// The value as the file writes it.
std::string value_text(const Setting& s, int32_t v) {
  if (s.field == &RuntimeSettings::mods_widescreen_aspect) return kAspectNames[v >= 0 && v < 4 ? v : 0];
  return std::to_string(v);
}

void section_key(RuntimeSettings& into, int section, const char* key, const char* value) {
  if (section >= kInputP1) {
    if (section < kInputP1 + kPortCount) input_port_key(into.ports[section - kInputP1], key, value);
    return;
  }
  for (const Setting& s : kSettings)
    if (s.section == section && std::strcmp(key, s.key) == 0) into.*s.field = s.read(value);
}

void defaults_into(RuntimeSettings& s) {
  s.window_scale = 2;
  s.fullscreen = 0;
  s.linear_filter = 0;
  s.internal_scale = 1;
  s.integer_scale = 0;
  s.widescreen = 0;
  s.widescreen_cells = 8;
  s.mods_widescreen_enabled = 0;
  s.mods_widescreen_aspect = 0;
  s.presentation_rate = 0;
  s.volume = 100;
  s.frequency = 48000;
  s.bypass_filter = 0;
  s.skip_launcher = 0;
  s.rewind_enabled = 1;
  s.rewind_depth = 60;
  s.rewind_interval = 6;
  s.mods_diagnostics_enabled = 1;
}

// Every line of the file over the block.
void read_lines(std::FILE* f, RuntimeSettings& into) {
  char line[kLongestLine + 1];
  int section = kNoSection;
  for (int got; (got = text_read_line(f, line, sizeof line)) != 0;) {
    if (got < 0) continue;  // over-long: skipped whole, its tail is no setting
    char* s = trim(line);
    if (*s == '\0' || *s == ';' || *s == '#') continue;
    if (*s == '[') {
      if (const char* close = std::strchr(s, ']')) section = section_by_name(s + 1, static_cast<size_t>(close - s - 1));
      continue;
    }
    char* eq = std::strchr(s, '=');
    if (!eq || section == kNoSection) continue;
    *eq = '\0';
    section_key(into, section, trim(s), trim(eq + 1));
  }
}

// The file's text whole; false (errno set, ENOENT for a missing file) when it cannot be read.
bool read_text(const char* path, std::string* text) {
  std::string why;
  std::FILE* f = open_regular_file(path, "rb", &why);
  if (!f) {
    errno = errno ? errno : EIO;
    return false;
  }
  char chunk[16384];
  // A settings file is a few KiB; one far larger is not edited in memory (and is left as it is).
  constexpr size_t kLargest = 1 << 20;
  bool too_large = false;
  for (size_t n; !too_large && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    text->append(chunk, n);
    too_large = text->size() > kLargest;
  }
  const bool read_failed = std::ferror(f) != 0;
  std::fclose(f);
  if (read_failed || too_large) {
    errno = too_large ? EFBIG : EIO;
    return false;
  }
  return true;
}

// Replaces the regular file at path with the text (atomically: a killed write leaves the old file or the new one);
// a link at path stays and the file it names is replaced. In kAtomicTrial mode the text is only written beside it.
int replace_file(const char* path, const std::string& text, int mode = kAtomicReplace) {
  struct stat st;
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return 0;
  }
  return write_file_atomic_mode(atomic_replaced_file(path).c_str(), text.data(), text.size(), mode) ? 1 : 0;
}

// The text with the edits made (see settings_update): changed lines are replaced whole, new ones added; every
// other byte stays, a missing line end after the last line included.
std::string edited_text(const std::string& text, const std::vector<SettingsEdit>& edits) {
  // Lines as they are (a CR stays with its line); the text after the last LF is a line when not empty.
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  // The last line when the file ends without a line end (it keeps that while nothing is added after it).
  size_t unended = !text.empty() && text.back() != '\n' ? lines.size() - 1 : std::string::npos;
  const auto insert = [&](size_t at, std::string line) {
    if (unended != std::string::npos) unended = at <= unended ? unended + 1 : std::string::npos;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  };
  // What settings_load sees in each line: the section a header selects, or the key of a setting line.
  struct Seen {
    bool header = false;
    std::string name;  // section name, or key
  };
  const auto see = [](const std::string& raw) {
    Seen out;
    if (raw.size() > kLongestLine) return out;  // the reader skips it whole
    char line[kLongestLine + 1];
    std::memcpy(line, raw.data(), raw.size());
    line[raw.size()] = '\0';
    char* s = trim(line);
    if (*s == '\0' || *s == ';' || *s == '#') return out;
    if (*s == '[') {
      if (const char* close = std::strchr(s, ']')) {
        out.header = true;
        out.name.assign(s + 1, static_cast<size_t>(close - s - 1));
      }
      return out;
    }
    char* eq = std::strchr(s, '=');
    if (!eq) return out;
    *eq = '\0';
    out.name = trim(s);
    return out;
  };
  for (const SettingsEdit& e : edits) {
    const std::string line = e.key + " = " + e.value;
    // Every line of the key in every section of the name (the reader takes the last one), else a new line at the
    // end of the first such section, else a new section at the end of the file.
    bool in = false, replaced = false;
    size_t first_end = std::string::npos, first_start = std::string::npos;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Seen seen = see(lines[i]);
      if (seen.header) {
        if (in && first_end == std::string::npos) first_end = i;
        in = seen.name == e.section;
        if (in && first_start == std::string::npos) first_start = i + 1;
        continue;
      }
      if (in && !seen.name.empty() && seen.name == e.key) {
        lines[i] = line;
        replaced = true;
      }
    }
    if (replaced) continue;
    if (first_start != std::string::npos) {
      size_t at = first_end == std::string::npos ? lines.size() : first_end;
      while (at > first_start && lines[at - 1].find_first_not_of(" \t\r") == std::string::npos) --at;
      insert(at, line);
      continue;
    }
    if (!lines.empty() && lines.back().find_first_not_of('\r') != std::string::npos) insert(lines.size(), "");
    insert(lines.size(), "[" + e.section + "]");
    insert(lines.size(), line);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i != unended) out += '\n';
  }
  return out;
}

// The whole file's text for the block; false when a line does not fit the writer's line.
bool whole_text(const RuntimeSettings& s, std::string* out) {
  std::string text;
  bool ok = true;
  const auto put = [&](const char* format, auto... args) {
    char line[512];
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n < 0 || n >= static_cast<int>(sizeof line))
      ok = false;
    else
      text.append(line, static_cast<size_t>(n));
  };
  text =
      "# trelvane launcher settings. Edited by the launcher;\n"
      "# hand-editable. SDL scancodes are numeric (see SDL_scancode).\n";
  int section = kNoSection;
  for (const Setting& f : kSettings) {
    if (f.section != section) {
      section = f.section;
      text += std::string("\n[") + kSectionNames[section] + "]\n";
    }
    text += std::string(f.key) + " = " + value_text(f, s.*f.field) + "\n";
  }
  text += "\n";
  for (int p = 0; p < kPortCount; ++p) {
    const PortConfig& c = s.ports[p];
    put("[input.p%d]\n", p + 1);
    put("device = %d        ; 0 none, 1 keyboard, 2 gamepad, 3 both\n", static_cast<int>(c.device));
    put("pad_type = %d      ; 0 = 3-button, 1 = 6-button\n", static_cast<int>(c.pad_type));
    put("deadzone = %d\n", c.deadzone);
    for (int b = 0; b < kPadButtons; ++b) put("key.%s = %d\n", kPadButtonNames[b], c.key[b]);
    for (int b = 0; b < kPadButtons; ++b) {
      const PadBinding& pb = c.pad[b];
      if (pb.kind == kBindButton)
        put("pad.%s = button:%d\n", kPadButtonNames[b], pb.index);
      else if (pb.kind == kBindAxis)
        put("pad.%s = axis:%d:%c\n", kPadButtonNames[b], pb.index, pb.direction < 0 ? '-' : '+');
      else
        put("pad.%s = none\n", kPadButtonNames[b]);
    }
    put("%s", "\n");
  }
  *out = std::move(text);
  return ok;
}

// settings_update, the file written from `whole` when missing; in kAtomicTrial mode nothing is put in place.
int update_file(const char* path, const std::vector<SettingsEdit>& edits, const RuntimeSettings& whole, int mode) {
  if (edits.empty()) return 1;
  std::string text;
  if (read_text(path, &text)) return replace_file(path, edited_text(text, edits), mode);
  if (errno != ENOENT) return 0;
  if (!whole_text(whole, &text)) {  // nothing there to keep: the whole file
    errno = EINVAL;
    return 0;
  }
  return replace_file(path, text, mode);
}

std::vector<SettingsField> g_overlay_changes;

}  // namespace

void settings_defaults() { defaults_into(g_settings); }

RuntimeSettings settings_default_values() {
  RuntimeSettings s{};
  defaults_into(s);
  return s;
}

int settings_load(const char* path) {
  std::string why;
  std::FILE* f = open_regular_file(path, "rb", &why);
  if (!f) {
    if (errno != ENOENT) std::fprintf(stderr, "[NOTE] settings file %s not read (%s)\n", path, why.c_str());
    return 0;
  }
  read_lines(f, g_settings);
  std::fclose(f);
  return 1;
}

int settings_save(const char* path) {
  // The whole text first, then one atomic replacement: a failed write keeps every earlier binding.
  std::string text;
  if (!whole_text(g_settings, &text)) return 0;
  // Only a regular file is replaced (whole); a device, a pipe or a folder in its place is refused.
  return replace_file(path, text);
}

int settings_update(const char* path, const std::vector<SettingsEdit>& edits) {
  return update_file(path, edits, g_settings, kAtomicReplace);
}

int settings_update_trial(const char* path, const std::vector<SettingsEdit>& edits, const RuntimeSettings& whole) {
  return update_file(path, edits, whole, kAtomicTrial);
}

int settings_save_fields(const char* path, const std::vector<SettingsField>& fields) {
  std::string text;
  if (!read_text(path, &text)) return errno == ENOENT ? settings_save(path) : 0;
  // What the file gives each setting, over the compiled defaults as at start-up.
  RuntimeSettings file{};
  defaults_into(file);
  if (!text.empty()) {
    std::FILE* f = ::fmemopen(text.data(), text.size(), "rb");
    if (!f) return 0;
    read_lines(f, file);
    std::fclose(f);
  }
  std::vector<SettingsEdit> edits;
  for (const Setting& s : kSettings)
    for (const SettingsField field : fields)
      if (field == s.field && g_settings.*field != file.*field)
        edits.push_back({kSectionNames[s.section], s.key, value_text(s, g_settings.*field)});
  return edits.empty() ? 1 : replace_file(path, edited_text(text, edits));
}

void settings_set_directory(const char* dir) { g_settings_dir = dir ? dir : ""; }

int settings_overlay_save() {
  const std::string path = g_settings_dir + "settings.ini";
  if (settings_save_fields(path.c_str(), g_overlay_changes)) {
    g_overlay_changes.clear();
    return 1;
  }
  std::fputs("[NOTE] Could not save runtime settings.ini\n", stderr);
  return 0;
}

void settings_overlay_changed(SettingsField field) {
  for (const SettingsField f : g_overlay_changes)
    if (f == field) return;
  g_overlay_changes.push_back(field);
}
