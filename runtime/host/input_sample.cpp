// Per-tick pad sampling: keyboard and controller bindings, the script, test input and override sources.
#include <SDL.h>

#include <initializer_list>

#include "host/input.h"
#include "host/settings.h"

namespace {

// Merges keyboard, controllers, script, test input and override into pad words, one InputRecord
// per sampling call. Readings come through the g_input_devices table, whose default functions wrap
// SDL and look controllers up in g_controllers. The keyboard and gamepad readers map them to
// buttons by the port's settings, device_bits joins the two, and forced_bits supplies what is
// pressed without a device. input_sample_pads and input_port_button combine both halves, and both
// report nothing pressed while the overlay is active.
const uint8_t* sdl_keyboard(int* numkeys) { return SDL_GetKeyboardState(numkeys); }
// An open slot is not enough: a controller that was unplugged but whose slot is not yet closed
// gives 0.
int sdl_pad_attached(int slot) {
  return g_controllers.pads[slot] && SDL_GameControllerGetAttached(g_controllers.pads[slot]) ? 1 : 0;
}
int sdl_pad_button(int slot, int button) {
  if (!g_controllers.pads[slot]) return 0;
  return SDL_GameControllerGetButton(g_controllers.pads[slot], static_cast<SDL_GameControllerButton>(button));
}
int16_t sdl_pad_axis(int slot, int axis) {
  if (!g_controllers.pads[slot]) return 0;
  return SDL_GameControllerGetAxis(g_controllers.pads[slot], static_cast<SDL_GameControllerAxis>(axis));
}
const char* sdl_pad_name(int slot) {
  return g_controllers.pads[slot] ? SDL_GameControllerName(g_controllers.pads[slot]) : nullptr;
}
// Leaves the pointer in the slot; the caller has to clear it, as slot_close does.
void sdl_pad_close(int slot) {
  if (g_controllers.pads[slot]) SDL_GameControllerClose(g_controllers.pads[slot]);
}

// Initialised by position, so the order must follow the fields of InputDeviceSource.
constexpr InputDeviceSource kSdlDevices = {sdl_keyboard, sdl_pad_attached, sdl_pad_button,
                                           sdl_pad_axis, sdl_pad_name,     sdl_pad_close};

constexpr int kAxisLeftX = 0;             // SDL_CONTROLLER_AXIS_LEFTX
constexpr int kAxisLeftY = 1;             // SDL_CONTROLLER_AXIS_LEFTY
constexpr uint16_t kLowButtons = 0x00FF;  // Up .. Start
constexpr uint16_t kSixButtons = 0x0F00;  // X, Y, Z, Mode

int clamp_percent(int32_t v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }

}  // namespace

// Not null at any time, since input_set_device_source swaps null for the SDL table; callers use it
// unchecked.
const InputDeviceSource* g_input_devices = &kSdlDevices;

void input_fast_forward_inputs(bool* tab_down, bool* pad1_present, bool* pad1_back) {
  int numkeys = 0;
  const uint8_t* keys = g_input_devices->keyboard(&numkeys);
  *tab_down = keys && SDL_SCANCODE_TAB < numkeys && keys[SDL_SCANCODE_TAB];
  *pad1_present = g_controllers.pads[0] != nullptr;
  *pad1_back = *pad1_present && g_input_devices->pad_button(0, SDL_CONTROLLER_BUTTON_BACK);
}

// Only the pointer is kept, so the table must outlive its use.
void input_set_device_source(const InputDeviceSource* source) { g_input_devices = source ? source : &kSdlDevices; }

void input_default_bindings() {
  // Port 1: arrows, Z/X/C for A/B/C, Return for Start, A/S/D for X/Y/Z, Backspace for Mode.
  static constexpr int32_t kKeysP1[kPadButtons] = {SDL_SCANCODE_UP,    SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT,
                                                   SDL_SCANCODE_RIGHT, SDL_SCANCODE_Z,      SDL_SCANCODE_X,
                                                   SDL_SCANCODE_C,     SDL_SCANCODE_RETURN, SDL_SCANCODE_A,
                                                   SDL_SCANCODE_S,     SDL_SCANCODE_D,      SDL_SCANCODE_BACKSPACE};
  // Port 2: I/K/J/L, N/M/comma, right Shift for Start, U/O/P/slash.
  static constexpr int32_t kKeysP2[kPadButtons] = {
      SDL_SCANCODE_I,     SDL_SCANCODE_K,      SDL_SCANCODE_J, SDL_SCANCODE_L, SDL_SCANCODE_N, SDL_SCANCODE_M,
      SDL_SCANCODE_COMMA, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_U, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_SLASH};
  // Same controller layout on every port: the console's A sits on the controller's B, its B on A.
  static constexpr int32_t kPadButtonsDefault[kPadButtons] = {SDL_CONTROLLER_BUTTON_DPAD_UP,
                                                              SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                                              SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                                                              SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                                                              SDL_CONTROLLER_BUTTON_B,
                                                              SDL_CONTROLLER_BUTTON_A,
                                                              SDL_CONTROLLER_BUTTON_X,
                                                              SDL_CONTROLLER_BUTTON_START,
                                                              SDL_CONTROLLER_BUTTON_Y,
                                                              SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                              SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                              SDL_CONTROLLER_BUTTON_BACK};
  for (int p = 0; p < kPortCount; ++p) {
    PortConfig& c = g_settings.ports[p];
    c = PortConfig{};
    // Port 1 takes keyboard and controller, port 2 nothing, the others a controller only. Port 2
    // still gets its keys below, so setting device bit 0 is enough to enable them.
    c.device = p == 0 ? 3u : (p == 1 ? 0u : 2u);
    // As a three-button pad the port ignores its X, Y, Z and Mode bindings, which leaves the
    // shoulders to the shortcuts in input_handle_event; with type 1 they act as Y and Z.
    c.pad_type = 0;
    // Gives a stick threshold of 25 * 32767 / 100 = 8191.
    c.deadzone = 25;
    for (int b = 0; b < kPadButtons; ++b) {
      // Key 0 means unbound: input_keyboard_read skips scancodes below 1.
      c.key[b] = p == 0 ? kKeysP1[b] : (p == 1 ? kKeysP2[b] : 0);
      c.pad[b] = PadBinding{kBindButton, kPadButtonsDefault[b], 0};
    }
  }
  g_input_shared.overlay_active = 0;
}

// Button 0 becomes 1, so that 0 stays free for unbound. Axis 1 gives 102 for its negative half and
// 103 for its positive one. An index out of range also gives 0, which input_binding_active treats
// as not pressed.
int input_binding_code(const PadBinding& b) {
  if (b.kind == kBindButton) return (b.index >= 0 && b.index < 32) ? b.index + 1 : 0;
  // A direction of 0 counts as the positive half.
  if (b.kind == kBindAxis) return (b.index >= 0 && b.index <= 5) ? 100 + 2 * b.index + (b.direction >= 0 ? 1 : 0) : 0;
  return 0;
}

// Codes in the gaps, 33 to 99 and 112 to 1000, are never active. The threshold matters only to
// axis codes.
bool input_binding_active(const PadSnapshot* s, int code, int threshold) {
  if (!s || code <= 0) return false;
  if (code <= 32) return (s->buttons >> (code - 1)) & 1u;
  if (code >= 100 && code <= 111) {
    // Undoes input_binding_code: 102 and 103 both give axis 1, and the odd one tests the positive
    // half. Held in an int, so a reading of -32768 compares without wrapping.
    const int v = s->axis[(code - 100) / 2];
    return (code & 1) ? v > threshold : v < -threshold;
  }
  if (code > 1000) {
    // Code 1005 gives mask 5, so controller buttons 0 and 2 must be down together.
    const uint32_t mask = static_cast<uint32_t>(code - 1000);
    return mask != 0 && (s->buttons & mask) == mask;
  }
  return false;
}

uint16_t input_keyboard_read(int port) {
  if (port < 0 || port >= kPortCount) return 0;
  int numkeys = 0;
  const uint8_t* keys = g_input_devices->keyboard(&numkeys);
  if (!keys) return 0;
  const PortConfig& c = g_settings.ports[port];
  uint16_t bits = 0;
  for (int b = 0; b < kPadButtons; ++b) {
    const int32_t sc = c.key[b];
    // The reported key count bounds the index as well, because a device source may supply fewer
    // than 512 keys.
    if (sc >= 1 && sc <= 511 && sc < numkeys && keys[sc]) bits |= kPadButtonBits[b];
  }
  return bits;
}

uint16_t input_gamepad_read(int port) {
  if (port < 0 || port >= kPortCount || !g_controllers.pads[port]) return 0;
  const PortConfig& c = g_settings.ports[port];
  // Clamped before scaling, so the product stays within an int whatever the settings hold. At 0
  // percent a reading other than 0 counts as pressed.
  const int threshold = clamp_percent(c.deadzone) * 32767 / 100;
  const int last = c.pad_type == 1 ? kPadButtons : kPadX;  // X, Y, Z, Mode only on a six-button pad
  uint16_t bits = 0;
  for (int b = 0; b < last; ++b) {
    const PadBinding& bind = c.pad[b];
    // Holds just the one input this binding needs, with the rest zero, so the device is asked for
    // nothing else.
    PadSnapshot snap{};
    // The range checks guard the shift here and the axis array below. A binding that fails them
    // leaves the snapshot empty and gets code 0, so it reads released.
    if (bind.kind == kBindButton && bind.index >= 0 && bind.index < 32) {
      if (g_input_devices->pad_button(port, bind.index)) snap.buttons = 1u << bind.index;
    } else if (bind.kind == kBindAxis && bind.index >= 0 && bind.index <= 5) {
      snap.axis[bind.index] = g_input_devices->pad_axis(port, bind.index);
    }
    if (input_binding_active(&snap, input_binding_code(bind), threshold)) bits |= kPadButtonBits[b];
  }
  // The left stick doubles as a d-pad.
  const int x = g_input_devices->pad_axis(port, kAxisLeftX);
  // Added to whatever the bindings gave, even when they use the same axis. SDL's Y axis grows
  // downward, so negative is Up.
  const int y = g_input_devices->pad_axis(port, kAxisLeftY);
  if (x < -threshold) bits |= kPadButtonBits[kPadLeft];
  if (x > threshold) bits |= kPadButtonBits[kPadRight];
  if (y < -threshold) bits |= kPadButtonBits[kPadUp];
  if (y > threshold) bits |= kPadButtonBits[kPadDown];
  return bits;
}

namespace {

// Keyboard and controller bits of a port as its device bits allow.
uint16_t device_bits(int port) {
  const uint32_t dev = g_settings.ports[port].device;
  uint16_t bits = 0;
  // The sources are ORed: a button held on either one is pressed, and a port with neither bit set
  // reads 0.
  if (dev & 1u) bits |= input_keyboard_read(port);
  if (dev & 2u) bits |= input_gamepad_read(port);
  return bits;
}

// Built-in test input on port 1: Start on S and S+1, Right from R on, A at S+700/750/800 for two frames each.
bool test_input_button(int button) {
  // Widened to 64 bits so that start + 800 cannot overflow and the unsigned frame compares
  // correctly with signed settings. With script_start 100, Start is down on frames 100 and 101,
  // and A on 800, 801, 850, 851, 900 and 901.
  const int64_t s = g_input_shared.script_start;
  const int64_t r = g_input_shared.script_right;
  const int64_t f = g_input_shared.frame;
  if (button == kPadStart && s != 0 && f >= s && f < s + 2) return true;
  if (button == kPadRight && r != 0 && f >= r) return true;
  if (button == kPadA && s != 0) {
    for (int64_t at : {s + 700, s + 750, s + 800})
      if (f == at || f == at + 1) return true;
  }
  return false;
}

// Up .. Start of port 0 or 1 pressed by the script, and on port 0 by the test input and the override.
uint16_t forced_bits(int port) {
  uint16_t bits = 0;
  if (g_input_script.active) bits |= g_input_script.held[port];
  if (port == 0) {
    if (g_input_shared.script_start != 0 || g_input_shared.script_right != 0)
      for (int b = 0; b <= kPadStart; ++b)
        if (test_input_button(b)) bits |= kPadButtonBits[b];
    if (g_input_shared.override_active) bits |= g_input_shared.override_mask;
  }
  // The override mask is 16 bits wide and may carry X, Y, Z or Mode; those are cut here.
  return bits & kLowButtons;
}

}  // namespace

// Reads the devices anew on each call instead of using a sampled record, so its answer can differ
// from the last InputRecord. Ports past the second and buttons past Start read false.
bool input_port_button(int port, int button) {
  if (port < 0 || port > 1 || button < 0 || button > kPadStart || g_input_shared.overlay_active) return false;
  return ((forced_bits(port) | device_bits(port)) & kPadButtonBits[button]) != 0;
}

void input_sample_pads(InputRecord* record) {
  *record = InputRecord{};
  const bool overlay = g_input_shared.overlay_active != 0;
  for (int p = 0; p < 2; ++p) {
    const PortConfig& c = g_settings.ports[p];
    record->six_button[p] = c.pad_type == 1 ? 1 : 0;
    // The pad word stays 0 from the reset above, but the pad type is already recorded, so opening
    // the overlay does not change it.
    if (overlay) continue;
    // Each source read once, then merged. X, Y, Z and Mode come only from the devices; the script, test input
    // and override cannot press them.
    const uint16_t devices = device_bits(p);
    uint16_t word = (forced_bits(p) | devices) & kLowButtons;
    // The mask is needed because input_keyboard_read returns all twelve buttons whatever the pad
    // type.
    if (c.pad_type == 1) word |= devices & kSixButtons;
    record->pad[p] = word;
  }
  if (!overlay) {
    // The remaining ports get device and script bits only; test input and override belong to port
    // 1.
    for (int p = 2; p < kPortCount; ++p) {
      uint16_t word = device_bits(p);
      if (g_input_script.active) word |= g_input_script.held[p];
      record->pad[p] = word;
    }
  }
  uint32_t connected = 0;
  for (int p = 0; p < kPortCount; ++p) {
    const uint32_t dev = g_settings.ports[p].device;
    // A keyboard port counts as connected without a check, a controller port only while its pad is
    // attached, and a script port once the active script uses it. With the default bindings, no
    // controller and no script the result is 1, port 1 alone. The overlay has no influence here.
    const bool on = (dev & 1u) || ((dev & 2u) && g_controllers.pads[p] && g_input_devices->pad_attached(p)) ||
                    (g_input_script.active && g_input_script.port_used[p]);
    if (on) connected |= 1u << p;
  }
  record->connected = connected;
}
