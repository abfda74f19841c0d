// "settings.ini": reading over the compiled defaults with the range corrections, and rewriting the whole file.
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

char g_settings_dir[512];

// The reader's buffer: a longer line is skipped whole.
constexpr size_t kLongestLine = 511;

enum Section : int { kNoSection = -1, kVideo, kAudio, kLauncher, kModsWidescreen, kRewind, kModsDiagnostics, kInputP1 };

// Names compared exactly; "input.p1".."input.p6" give kInputP1 + port.
int section_by_name(const char* name, size_t length) {
  static constexpr struct {
    const char* name;
    int section;
  } kNames[] = {{"video", kVideo},       {"audio", kAudio},
                {"launcher", kLauncher}, {"mods.widescreen", kModsWidescreen},
                {"rewind", kRewind},     {"mods.diagnostics", kModsDiagnostics}};
  for (const auto& n : kNames)
    if (std::strlen(n.name) == length && std::memcmp(n.name, name, length) == 0) return n.section;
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

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

constexpr const char* kAspectNames[] = {"fit", "16:9", "21:9", "32:9"};

int32_t read_aspect(const char* value) {
  for (int i = 1; i < 4; ++i)
    if (std::strcmp(value, kAspectNames[i]) == 0) return i;
  return 0;  // "fit", "adaptive" and anything unknown
}

void section_key(int section, const char* key, const char* value) {
  RuntimeSettings& s = g_settings;
  const auto is = [key](const char* name) { return std::strcmp(key, name) == 0; };
  const int32_t n = read_number(value);
  switch (section) {
    case kVideo:
      if (is("window_scale"))
        s.window_scale = n;
      else if (is("fullscreen"))
        s.fullscreen = clamp(n, 0, 2);
      else if (is("linear_filter"))
        s.linear_filter = n;
      else if (is("internal_scale"))
        s.internal_scale = n >= 1 && n <= 64 ? n : 1;
      else if (is("integer_scale"))
        s.integer_scale = n;
      else if (is("widescreen"))
        s.widescreen = n;
      else if (is("widescreen_cells"))
        s.widescreen_cells = n;
      else if (is("presentation_rate"))
        s.presentation_rate = n == 120 || n == 144 || n == -1 ? n : 0;
      break;
    case kAudio:
      if (is("volume"))
        s.volume = n;
      else if (is("frequency"))
        s.frequency = n == 32000 || n == 32040 || n == 44100 || n == 48000 ? n : 48000;
      else if (is("bypass_filter"))
        s.bypass_filter = n == 1 ? 1 : 0;
      break;
    case kLauncher:
      if (is("skip_launcher")) s.skip_launcher = n;
      break;
    case kModsWidescreen:
      if (is("enabled"))
        s.mods_widescreen_enabled = n == 1 ? 1 : 0;
      else if (is("aspect"))
        s.mods_widescreen_aspect = read_aspect(value);
      break;
    case kRewind:
      if (is("enabled"))
        s.rewind_enabled = n != 0 ? 1 : 0;
      else if (is("depth"))
        s.rewind_depth = n;
      else if (is("interval"))
        s.rewind_interval = n;
      break;
    case kModsDiagnostics:
      if (is("enabled")) s.mods_diagnostics_enabled = n != 0 ? 1 : 0;
      break;
    default:
      if (section >= kInputP1 && section < kInputP1 + kPortCount)
        input_port_key(s.ports[section - kInputP1], key, value);
      break;
  }
}

}  // namespace

void settings_defaults() {
  RuntimeSettings& s = g_settings;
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

int settings_load(const char* path) {
  std::string why;
  std::FILE* f = open_regular_file(path, "rb", &why);
  if (!f) {
    if (errno != ENOENT) std::fprintf(stderr, "[NOTE] settings file %s not read (%s)\n", path, why.c_str());
    return 0;
  }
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
    section_key(section, trim(s), trim(eq + 1));
  }
  std::fclose(f);
  return 1;
}

int settings_save(const char* path) {
  // The whole text first, then one atomic replacement: a failed write keeps every earlier binding.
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
  const RuntimeSettings& s = g_settings;
  put("%s",
      "# trelvane launcher settings. Edited by the launcher;\n"
      "# hand-editable. SDL scancodes are numeric (see SDL_scancode).\n\n");
  put("[video]\nwindow_scale = %d\nfullscreen = %d\nlinear_filter = %d\ninternal_scale = %d\n", s.window_scale,
      s.fullscreen, s.linear_filter, s.internal_scale);
  put("integer_scale = %d\nwidescreen = %d\nwidescreen_cells = %d\npresentation_rate = %d\n\n", s.integer_scale,
      s.widescreen, s.widescreen_cells, s.presentation_rate);
  put("[audio]\nvolume = %d\nfrequency = %d\nbypass_filter = %d\n\n", s.volume, s.frequency, s.bypass_filter);
  put("[launcher]\nskip_launcher = %d\n\n", s.skip_launcher);
  put("[rewind]\nenabled = %d\ndepth = %d\ninterval = %d\n\n", s.rewind_enabled, s.rewind_depth, s.rewind_interval);
  const int32_t aspect = s.mods_widescreen_aspect;
  put("[mods.widescreen]\nenabled = %d\naspect = %s\n\n", s.mods_widescreen_enabled,
      kAspectNames[aspect >= 0 && aspect < 4 ? aspect : 0]);
  put("[mods.diagnostics]\nenabled = %d\n\n", s.mods_diagnostics_enabled);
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
  if (!ok) return 0;
  // Only a regular file is replaced (whole); a device, a pipe or a folder in its place is refused.
  struct stat st;
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
  return write_file_atomic(path, text.data(), text.size()) ? 1 : 0;
}

int settings_update(const char* path, const std::vector<SettingsEdit>& edits) {
  if (edits.empty()) return 1;
  std::string why;
  std::FILE* f = open_regular_file(path, "rb", &why);
  if (!f) {
    if (errno == ENOENT) return settings_save(path);  // nothing there to keep: the whole file
    errno = errno ? errno : EIO;
    return 0;
  }
  std::string text;
  char chunk[16384];
  // A settings file is a few KiB; one far larger is not edited in memory (and is left as it is).
  constexpr size_t kLargest = 1 << 20;
  bool too_large = false;
  for (size_t n; !too_large && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    text.append(chunk, n);
    too_large = text.size() > kLargest;
  }
  const bool read_failed = std::ferror(f) != 0;
  std::fclose(f);
  if (read_failed || too_large) {
    errno = too_large ? EFBIG : EIO;
    return 0;
  }
  // Lines as they are (a CR stays with its line); the text after the last LF is a line when not empty.
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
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
    std::string section;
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
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
      continue;
    }
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back("[" + e.section + "]");
    lines.push_back(line);
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  struct stat st;
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return 0;
  }
  return write_file_atomic(path, out.data(), out.size()) ? 1 : 0;
}

void settings_set_directory(const char* dir) {
  std::snprintf(g_settings_dir, sizeof g_settings_dir, "%s", dir ? dir : "");
}

int settings_overlay_save() {
  char path[512];
  const int n = std::snprintf(path, sizeof path, "%ssettings.ini", g_settings_dir);
  if (n >= 0 && n < static_cast<int>(sizeof path) && settings_save(path)) return 1;
  std::fputs("[NOTE] Could not save runtime settings.ini\n", stderr);
  return 0;
}
