// "settings.ini" reader over the compiled defaults and the default bindings of the six ports.
#include "host/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text_line.h"

RuntimeSettings g_settings;

namespace {

struct IntKey {
  const char* section;
  const char* key;
  int32_t RuntimeSettings::*field;
};

constexpr IntKey kIntKeys[] = {
    {"video", "window_scale", &RuntimeSettings::window_scale},
    {"video", "fullscreen", &RuntimeSettings::fullscreen},
    {"video", "linear_filter", &RuntimeSettings::linear_filter},
    {"video", "internal_scale", &RuntimeSettings::internal_scale},
    {"video", "integer_scale", &RuntimeSettings::integer_scale},
    {"video", "widescreen", &RuntimeSettings::widescreen},
    {"video", "widescreen_cells", &RuntimeSettings::widescreen_cells},
    {"video", "presentation_rate", &RuntimeSettings::presentation_rate},
    {"audio", "volume", &RuntimeSettings::volume},
    {"audio", "frequency", &RuntimeSettings::frequency},
    {"audio", "bypass_filter", &RuntimeSettings::bypass_filter},
    {"launcher", "skip_launcher", &RuntimeSettings::skip_launcher},
    {"rewind", "enabled", &RuntimeSettings::rewind_enabled},
    {"rewind", "depth", &RuntimeSettings::rewind_depth},
    {"rewind", "interval", &RuntimeSettings::rewind_interval},
    {"mods.diagnostics", "enabled", &RuntimeSettings::mods_diagnostics_enabled},
    {"mods.widescreen", "enabled", &RuntimeSettings::mods_widescreen_enabled},
    {"mods.widescreen", "aspect", &RuntimeSettings::mods_widescreen_aspect},
};

char* trim(char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = '\0';
  return s;
}

int32_t read_number(const char* value) { return static_cast<int32_t>(std::strtol(value, nullptr, 10)); }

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

// One key of an [input.pN] section.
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

// Port index of an "input.p1".."input.p6" section name, else -1.
int input_section_port(const char* section) {
  if (std::strncmp(section, "input.p", 7) == 0 && section[7] >= '1' && section[7] <= '6' && section[8] == '\0')
    return section[7] - '1';
  return -1;
}

}  // namespace

int settings_load(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[512];
  char section[64] = "";
  for (int got; (got = text_read_line(f, line, sizeof line)) != 0;) {
    if (got < 0) continue;  // an over-long line carries no setting
    char* s = trim(line);
    if (*s == '\0' || *s == ';' || *s == '#') continue;
    if (*s == '[') {
      char* close = std::strchr(s, ']');
      if (close) {
        *close = '\0';
        std::snprintf(section, sizeof section, "%s", trim(s + 1));
      }
      continue;
    }
    char* eq = std::strchr(s, '=');
    if (!eq) continue;
    *eq = '\0';
    const char* key = trim(s);
    const char* value = trim(eq + 1);
    const int port = input_section_port(section);
    if (port >= 0) {
      input_port_key(g_settings.ports[port], key, value);
      continue;
    }
    for (const IntKey& k : kIntKeys) {
      if (std::strcmp(section, k.section) == 0 && std::strcmp(key, k.key) == 0) {
        g_settings.*(k.field) = static_cast<int32_t>(std::strtol(value, nullptr, 10));
        break;
      }
    }
  }
  std::fclose(f);
  return 1;
}
