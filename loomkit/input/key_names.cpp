// Texts of keys, mouse pseudo-keys, controller buttons, axes and pad binding codes; key names read back.
#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loomkit/input/input.h"

namespace {

// Texts of the mouse pseudo-keys 513..517.
const char* const mouse_button_names[kMouseKeyLast - kMouseKeyFirst + 1] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4",
                                                                            "Mouse5"};

// Returns an empty string instead of null, so callers can test the first character directly.
const char* sdl_scancode_name(int32_t scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  return name ? name : "";
}

}  // namespace

// Cuts the text to size - 1 bytes and terminates it: "Mouse1" in a buffer of 4 becomes "Mou". With
// size 0 nothing is written, not even the terminator.
void label_copy(char* out, size_t size, const std::string& text) {
  if (size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string key_label_text(int32_t scancode) {
  if (scancode == 0) return "(unbound)";
  // Tested before SDL is asked, because 513 to 517 lie above SDL's scancode range and would read
  // as unbound.
  if (scancode >= kMouseKeyFirst && scancode <= kMouseKeyLast) return mouse_button_names[scancode - kMouseKeyFirst];
  const char* name = sdl_scancode_name(scancode);
  return *name ? std::string(name).substr(0, kLabelSize - 1) : "(unbound)";
}

// Produces text that key_name_parse turns back into the same code. Without mouse_names a mouse
// code becomes "None", which parses as 0.
std::string key_file_text(int32_t scancode, bool mouse_names) {
  if (mouse_names && scancode >= kMouseKeyFirst && scancode <= kMouseKeyLast)
    return mouse_button_names[scancode - kMouseKeyFirst];
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "None";
  const char* name = sdl_scancode_name(scancode);
  // A key SDL does not name (the ISO key beside left Shift, the Japanese and Korean keys), a name that reads back
  // as another key ("Return" of the second Return key), or one that holds the comma the key lists separate with
  // ("Keypad ,"), is written as its number.
  if (!*name || SDL_GetScancodeFromName(name) != scancode || (std::strchr(name, ',') && std::strcmp(name, ",") != 0))
    return "Scancode" + std::to_string(scancode);
  return name;
}

// Tries SDL's names first, then the numbered form, the short aliases and the optional groups.
// Null, empty and unknown names give 0.
int32_t key_name_parse(const char* name, bool mouse_names, bool alt_names, bool button_aliases) {
  if (!name || !*name) return 0;
  const SDL_Scancode sdl = SDL_GetScancodeFromName(name);
  if (sdl != SDL_SCANCODE_UNKNOWN) return sdl;
  // Holds a lowercase copy of at most 31 characters, used only for the comparisons below; SDL has
  // already seen the full name.
  char lower[32];
  size_t n = 0;
  for (; name[n] && n < sizeof lower - 1; ++n) lower[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
  lower[n] = '\0';
  // Demanding a first digit of 1 to 9 keeps out "scancode0" as well as the signs and spaces strtol
  // would accept.
  if (std::strncmp(lower, "scancode", 8) == 0 && lower[8] >= '1' && lower[8] <= '9') {
    char* end = nullptr;
    const long code = std::strtol(lower + 8, &end, 10);
    // A number too large, or one with trailing characters, falls through to the later tests and
    // ends as 0.
    if (*end == '\0' && code < SDL_NUM_SCANCODES) return static_cast<int32_t>(code);
  }
  // Short forms SDL does not know, since its own name for 225 is "Left Shift".
  static constexpr struct {
    const char* name;
    int32_t code;
  } kAliases[] = {{"enter", 40},  {"return", 40},    {"tab", 43},     {"space", 44},     {"lshift", 225},
                  {"rshift", 229}, {"lctrl", 224},    {"rctrl", 228},  {"backslash", 49}, {"escape", 41},
                  {"esc", 41},     {"backspace", 42}};
  for (const auto& a : kAliases)
    if (std::strcmp(lower, a.name) == 0) return a.code;
  if (alt_names) {
    if (std::strcmp(lower, "lalt") == 0) return 226;
    if (std::strcmp(lower, "ralt") == 0) return 230;
  }
  if (mouse_names) {
    // "mouse3" gives 513 + 2 = 515. The test of the seventh character refuses "mouse10".
    if (std::strncmp(lower, "mouse", 5) == 0 && lower[5] >= '1' && lower[5] <= '5' && lower[6] == '\0')
      return kMouseKeyFirst + (lower[5] - '1');
    // Takes effect only together with mouse_names. The middle button comes second, as in SDL's
    // button numbering.
    if (button_aliases) {
      if (std::strcmp(lower, "lmb") == 0) return 513;
      if (std::strcmp(lower, "mmb") == 0) return 514;
      if (std::strcmp(lower, "rmb") == 0) return 515;
    }
  }
  return 0;
}

// Kind 1 is a button and kind 2 an axis; any other kind stays "(unbound)". The buffer must have
// room for kLabelSize bytes.
void pad_binding_label(uint32_t kind, uint32_t index, int32_t direction, char out[kLabelSize]) {
  std::string text = "(unbound)";
  if (kind == 1) {
    const char* name = index < SDL_CONTROLLER_BUTTON_MAX
                           ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index))
                           : nullptr;
    if (name && *name) text = name;
  } else if (kind == 2) {
    const char* name = index < SDL_CONTROLLER_AXIS_MAX
                           ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index))
                           : nullptr;
    // Direction 0 counts as plus. Unlike a button, an axis without a name still gets a label, such
    // as "axis+".
    text = std::string(name && *name ? name : "axis") + (direction >= 0 ? '+' : '-');
  }
  label_copy(out, kLabelSize, text);
}

std::string pad_button_label(int button) {
  const char* name = button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
                         ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button))
                         : nullptr;
  if (!name || !*name) return "button";
  // Replaces some of SDL's names with the ones shown to the user; those not listed, such as "a",
  // pass through unchanged.
  static constexpr const char* kShown[][2] = {{"back", "select"},
                                               {"leftstick", "l3"},
                                               {"rightstick", "r3"},
                                               {"leftshoulder", "l1"},
                                               {"rightshoulder", "r1"}};
  for (const auto& s : kShown)
    if (std::strcmp(name, s[0]) == 0) return s[1];
  return name;
}

// Splits the code by range: up to 0 is unbound, 1 to 99 a button, 100 to 999 an axis with
// direction, and 1000 upward a set of buttons.
void pad_axis_label(int32_t code, char* out, size_t size) {
  std::string text;
  if (code <= 0) {
    text = "(unbound)";
  } else if (code < 100) {
    // Buttons are stored one higher so that 0 can mean unbound: code 1 is button 0.
    text = pad_button_label(code - 1);
  } else if (code >= 1000) {
    // Each bit above the base of 1000 is one button: 1003 leaves mask 3, bits 0 and 1, shown as "a
    // + b". Code 1000 has no bit set and reads as unbound.
    const uint32_t mask = static_cast<uint32_t>(code - 1000);
    for (int b = 0; b < 32; ++b)
      if (mask & (1u << b)) text += (text.empty() ? "" : " + ") + pad_button_label(b);
    if (text.empty()) text = "(unbound)";
  } else {
    // Each axis takes two codes, the even one for minus and the odd one for plus: 104 and 105 both
    // give axis 2, as "rightx-" and "rightx+".
    const int axis = (code - 100) / 2;
    const char* name = axis < SDL_CONTROLLER_AXIS_MAX
                           ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis))
                           : nullptr;
    text = std::string(name && *name ? name : "axis") + ((code & 1) ? '+' : '-');
  }
  // A long button combination is cut to 95 characters even when the caller's buffer is larger;
  // label_copy then applies the buffer's own limit.
  if (text.size() > 95) text.resize(95);
  label_copy(out, size, text);
}
