// "settings.ini" reader over the compiled defaults, and the default bindings of the six ports.
#include "host/settings.h"

#include <SDL.h>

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

}  // namespace

void input_default_bindings() {
  // Port 1: arrows, Z/X/C for A/B/C, A/S/D for X/Y/Z, Return for Start, Q for Mode; the pad's own buttons.
  static constexpr int32_t kKeys[kPadButtons] = {
      SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_X, SDL_SCANCODE_C,
      SDL_SCANCODE_Z,  SDL_SCANCODE_RETURN, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_Q};
  static constexpr int32_t kPad[kPadButtons] = {
      SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
      SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
      SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_Y,
      SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK};
  for (int p = 0; p < kPortCount; ++p) {
    PortConfig& c = g_settings.ports[p];
    c = PortConfig{};
    c.device_bits = p < 2 ? (p == 0 ? 0x3u : 0x2u) : 0u;
    c.dead_zone = 8000;
    for (int b = 0; b < kPadButtons; ++b) {
      c.scancodes[b] = p == 0 ? kKeys[b] : 0;
      c.pad_binds[b] = p < 2 ? kPad[b] : -1;
    }
  }
}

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
