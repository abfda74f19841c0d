// Pad sampling from a synthetic keyboard and synthetic controllers: bindings, pad types, dead zones, the
// script, test-input and override sources, the overlay, the connected mask and the controller-1 shortcuts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "host/input.h"
#include "host/settings.h"

namespace {

// The device state that the fake callbacks report: a byte per scancode, a bit per controller
// button and raw axis values. It is cleared with memset, so it has to remain plain data.
struct FakeDevices {
  uint8_t keys[SDL_NUM_SCANCODES];
  bool no_keyboard;
  uint32_t buttons[kPortCount];
  int16_t axis[kPortCount][6];
  bool attached[kPortCount];
};
FakeDevices g_fake;
char g_marker[kPortCount];  // stands for an open controller handle; never handed to SDL

// The key count is reported even when the keyboard is missing; only the null pointer tells the
// caller so.
const uint8_t* fake_keyboard(int* n) {
  *n = SDL_NUM_SCANCODES;
  return g_fake.no_keyboard ? nullptr : g_fake.keys;
}
int fake_attached(int slot) { return g_fake.attached[slot]; }
// Moves the wanted bit to position 0. With buttons 0x5, buttons 0 and 2 read as 1 and button 1 as
// 0. The slot is not range-checked here.
int fake_button(int slot, int b) { return (g_fake.buttons[slot] >> b) & 1; }
int16_t fake_axis(int slot, int a) { return g_fake.axis[slot][a]; }
const char* fake_name(int) { return "Fake Pad"; }
void fake_close(int) {}
// The entries are positional, so they must stay in the order in which InputDeviceSource takes
// them.
constexpr InputDeviceSource kFake = {fake_keyboard, fake_attached, fake_button, fake_axis, fake_name, fake_close};

// Pad-word values.
constexpr uint16_t U = 0x1, D = 0x2, L = 0x4, R = 0x8, B = 0x10, C = 0x20, A = 0x40, S = 0x80;
// These four bits lie above the low byte and are the ones a three-button port loses.
constexpr uint16_t X = 0x100, Y = 0x200, Z = 0x400, M = 0x800;

// Runs the sampling code on the fake devices, without starting SDL. Settings, slots and requests
// live in globals, so they are reset around each test.
class InputSample : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_fake, 0, sizeof g_fake);
    input_set_device_source(&kFake);
    input_default_bindings();
    g_input_shared = InputSharedState{};
    // Focus has to be given explicitly, because a hold-to-load request is dropped without it.
    g_input_shared.window_focus = 1;
    g_input_script = InputScriptState{};
    g_hold_to_load = HoldToLoad{};
  }
  void TearDown() override {
    // The slots hold addresses of plain chars. They are emptied before the device source is reset,
    // so that no such address is left for SDL to take as a controller.
    for (int i = 0; i < kPortCount; ++i) {
      g_controllers.pads[i] = nullptr;
      g_controllers.joystick_ids[i] = -1;
    }
    input_set_device_source(nullptr);
  }
  // Puts a fake controller with the given instance id into a slot.
  static void plug(int slot, int32_t id = 40) {
    // Fills the slot directly instead of going through the open call. The slot number is added to
    // the id, so plug(1, 40) yields instance id 41.
    g_controllers.pads[slot] = reinterpret_cast<_SDL_GameController*>(&g_marker[slot]);
    g_controllers.joystick_ids[slot] = id + slot;
    g_fake.attached[slot] = true;
  }
  // A key stays down for all later samples until the test clears it, and the same holds for
  // controller buttons.
  static void press(SDL_Scancode sc) { g_fake.keys[sc] = 1; }
  static void pad_press(int slot, SDL_GameControllerButton b) { g_fake.buttons[slot] |= 1u << b; }
  static InputRecord sample() {
    InputRecord r;
    std::memset(&r, 0xAB, sizeof r);  // every byte must be written
    input_sample_pads(&r);
    return r;
  }
};

TEST_F(InputSample, DefaultBindings) {
  const PortConfig* p = g_settings.ports;
  // Bit 1 of the device value lets the keyboard drive the port and bit 2 the controller: 3 is
  // both, 2 the controller alone and 0 nothing.
  const uint32_t devices[kPortCount] = {3, 0, 2, 2, 2, 2};
  // The columns run Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode, and the values are SDL
  // scancodes. For example, 82 is the Up arrow and 29, the Z key, presses A.
  const int32_t keys1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
  const int32_t keys2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
  // SDL controller button numbers in the same column order: 11 to 14 are the directional pad, and
  // SDL's B (1) presses A while SDL's A (0) presses B.
  const int32_t pads[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
  for (int port = 0; port < kPortCount; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(p[port].device, devices[port]);
    EXPECT_EQ(p[port].pad_type, 0u);
    EXPECT_EQ(p[port].deadzone, 25);
    for (int b = 0; b < 12; ++b) {
      EXPECT_EQ(p[port].key[b], port == 0 ? keys1[b] : port == 1 ? keys2[b] : 0) << b;
      EXPECT_EQ(p[port].pad[b].kind, kBindButton);
      EXPECT_EQ(p[port].pad[b].index, pads[b]);
      EXPECT_EQ(p[port].pad[b].direction, 0);
    }
  }
  // Restoring the defaults also closes an open overlay.
  g_input_shared.overlay_active = 1;
  input_default_bindings();
  EXPECT_EQ(g_input_shared.overlay_active, 0);
}

TEST_F(InputSample, EachDefaultKeyOfPortOneOnASixButtonPad) {
  // Without the six-button type, the last four cases would read 0.
  g_settings.ports[0].pad_type = 1;
  const struct {
    SDL_Scancode key;
    uint16_t bit;
  } kCases[] = {{SDL_SCANCODE_UP, U}, {SDL_SCANCODE_DOWN, D}, {SDL_SCANCODE_LEFT, L}, {SDL_SCANCODE_RIGHT, R},
                {SDL_SCANCODE_Z, A},  {SDL_SCANCODE_X, B},    {SDL_SCANCODE_C, C},    {SDL_SCANCODE_RETURN, S},
                {SDL_SCANCODE_A, X},  {SDL_SCANCODE_S, Y},    {SDL_SCANCODE_D, Z},    {SDL_SCANCODE_BACKSPACE, M}};
  for (const auto& c : kCases) {
    // Releases the key of the previous case, so that the word holds exactly one bit.
    std::memset(g_fake.keys, 0, sizeof g_fake.keys);
    press(c.key);
    const InputRecord r = sample();
    EXPECT_EQ(r.pad[0], c.bit) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(r.pad[1], 0);  // port 2 has no device by default
  }
}

// The keys stay held throughout and only the pad type changes. The word goes from 0xF1 to 0xFF1
// and back to 0xF1.
TEST_F(InputSample, ThreeButtonPortDropsXyzModeAndSixButtonAddsThem) {
  for (SDL_Scancode k : {SDL_SCANCODE_UP, SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_RETURN,
                         SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_BACKSPACE})
    press(k);
  InputRecord r = sample();
  EXPECT_EQ(r.pad[0], U | A | B | C | S);
  EXPECT_EQ(r.six_button[0], 0);
  // sample() fills the record with 0xAB first, so zero here shows that the reserved bytes are
  // written too.
  EXPECT_EQ(r.reserved[0] | r.reserved[1], 0);
  for (int p = 1; p < kPortCount; ++p) EXPECT_EQ(r.pad[p], 0) << p;

  g_settings.ports[0].pad_type = 1;
  r = sample();
  EXPECT_EQ(r.pad[0], U | A | B | C | S | X | Y | Z | M);
  EXPECT_EQ(r.six_button[0], 1);

  g_settings.ports[0].pad_type = 7;  // unknown types act as three-button
  r = sample();
  EXPECT_EQ(r.pad[0], U | A | B | C | S);
  EXPECT_EQ(r.six_button[0], 0);
}

// I, right Shift and U are port 2's default keys for Up, Start and X. They are down from the
// start, so the device value alone decides whether they count.
TEST_F(InputSample, PortTwoOnlyWithItsKeyboardDeviceBit) {
  press(SDL_SCANCODE_I);
  press(SDL_SCANCODE_RSHIFT);
  press(SDL_SCANCODE_U);
  g_settings.ports[1].pad_type = 1;
  EXPECT_EQ(sample().pad[1], 0);  // device none: not even X
  g_settings.ports[1].device = 1;
  const InputRecord r = sample();
  EXPECT_EQ(r.pad[1], U | S | X);
  EXPECT_EQ(r.six_button[1], 1);
}

TEST_F(InputSample, PortsThreeToSixTakeEveryKeyWhateverThePadType) {
  PortConfig& p3 = g_settings.ports[2];
  // The default for this port is the controller alone, so the keyboard bit must be set before its
  // keys count. The pad type stays 0, and X and Mode still arrive, giving 0x904.
  p3.device = 1;
  p3.key[kPadX] = SDL_SCANCODE_F;
  p3.key[kPadMode] = SDL_SCANCODE_G;
  p3.key[kPadLeft] = SDL_SCANCODE_H;
  press(SDL_SCANCODE_F);
  press(SDL_SCANCODE_G);
  press(SDL_SCANCODE_H);
  EXPECT_EQ(sample().pad[2], X | M | L);
}

TEST_F(InputSample, KeyBindingsOutsideOneTo511AreNeverPressed) {
  // Scancode 0 is held on purpose: if a binding of 0 were looked up, Up would appear in the
  // result.
  g_fake.keys[0] = 1;
  PortConfig& p = g_settings.ports[0];
  p.key[kPadUp] = 0;
  p.key[kPadDown] = 512;
  p.key[kPadLeft] = -1;
  p.key[kPadRight] = 511;
  g_fake.keys[511] = 1;
  EXPECT_EQ(input_keyboard_read(0), R);
  // A port number past the last one reads as no buttons.
  EXPECT_EQ(input_keyboard_read(6), 0);
  // Scancode 511 is still marked as held, so the 0 comes from the null keyboard pointer.
  g_fake.no_keyboard = true;
  EXPECT_EQ(input_keyboard_read(0), 0);
}

// Keys and stick are merged without cancelling opposites: Left, Right and Up come from keys and
// Down from the stick, giving 0xF.
TEST_F(InputSample, OppositeDirectionsAreBothReported) {
  press(SDL_SCANCODE_LEFT);
  press(SDL_SCANCODE_RIGHT);
  press(SDL_SCANCODE_UP);
  plug(0);
  g_fake.axis[0][SDL_CONTROLLER_AXIS_LEFTY] = 32767;  // stick down while Up is held
  EXPECT_EQ(sample().pad[0], L | R | U | D);
}

TEST_F(InputSample, ControllerDefaultsAndSixButtonOnlyExtras) {
  plug(0);
  plug(1);
  g_settings.ports[1].device = 2;
  // Both controllers hold the same nine buttons, so the two results differ only through the pad
  // type. Port 1 needs no device change, as its default already includes the controller.
  for (auto b : {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_START,
                 SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                 SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK}) {
    pad_press(0, b);
    pad_press(1, b);
  }
  g_settings.ports[1].pad_type = 1;
  const InputRecord r = sample();
  EXPECT_EQ(r.pad[0], A | B | C | S | R);
  EXPECT_EQ(r.pad[1], A | B | C | S | R | X | Y | Z | M);
  EXPECT_EQ(input_gamepad_read(2), 0);  // empty slot
  EXPECT_EQ(input_gamepad_read(6), 0);
}

TEST_F(InputSample, ControllerOnPortsThreeToSixIsMaskedByPadTypeButKeysAreNot) {
  // Index 3 is port 4, whose default device is the controller, so plugging one in is enough. Its Y
  // button is bound to X, which the three-button type removes.
  plug(3);
  pad_press(3, SDL_CONTROLLER_BUTTON_Y);  // X
  pad_press(3, SDL_CONTROLLER_BUTTON_START);
  EXPECT_EQ(sample().pad[3], S);
  g_settings.ports[3].pad_type = 1;
  EXPECT_EQ(sample().pad[3], S | X);
}

TEST_F(InputSample, AxisBindingsAndStickAgainstTheDeadZone) {
  plug(0);
  g_settings.ports[0].device = 2;
  PortConfig& p = g_settings.ports[0];
  // A takes the positive half of the trigger and B the negative half of the right stick. The left
  // stick is bound to nothing here and still gives directions.
  p.pad[kPadA] = PadBinding{kBindAxis, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1};
  p.pad[kPadB] = PadBinding{kBindAxis, SDL_CONTROLLER_AXIS_RIGHTX, -1};
  // One limit serves both signs. At 25 percent, 8191 and -8191 are both still inside and 8192 and
  // -8192 both count. At 100 percent the limit is 32767, which only -32768 can pass.
  const struct {
    int32_t deadzone;
    int16_t trigger, rightx, leftx;
    uint16_t expect;
  } kCases[] = {
      // 25% of 32767 is 8191: strictly beyond it counts.
      {25, 8191, -8191, 8191, 0},
      {25, 8192, -8192, 8192, A | B | R},
      {25, 0, 0, -8192, L},
      // Above 100 acts as 100: a positive half never, a negative half only at full travel.
      {150, 32767, -32767, 32767, 0},
      {150, 0, -32768, -32768, B | L},
      // Below 0 acts as 0: any deflection counts.
      {-5, 1, -1, 1, A | B | R},
      {-5, 0, 0, 0, 0},
  };
  // All three axes are set in each case, so no travel is left over from the one before.
  for (const auto& c : kCases) {
    p.deadzone = c.deadzone;
    g_fake.axis[0][SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = c.trigger;
    g_fake.axis[0][SDL_CONTROLLER_AXIS_RIGHTX] = c.rightx;
    g_fake.axis[0][SDL_CONTROLLER_AXIS_LEFTX] = c.leftx;
    EXPECT_EQ(sample().pad[0], c.expect) << "deadzone " << c.deadzone << " trigger " << c.trigger;
  }
  // The left stick's vertical travel.
  p.deadzone = 25;
  g_fake.axis[0][SDL_CONTROLLER_AXIS_LEFTX] = 0;
  // Negative vertical travel means up, and 9000 is beyond the limit of 8191.
  g_fake.axis[0][SDL_CONTROLLER_AXIS_LEFTY] = -9000;
  EXPECT_EQ(sample().pad[0], U);
}

TEST_F(InputSample, BindingCodesAndTheirActivity) {
  // A button's code is its index plus 1, for indexes 0 to 31. An axis gives 100 plus twice its
  // index, plus 1 unless the direction is negative: axis 5 with direction 0 gives 111. Indexes out
  // of range and other kinds give 0.
  const struct {
    PadBinding b;
    int code;
  } kCodes[] = {{{kBindButton, 0, 0}, 1},  {{kBindButton, 31, 0}, 32},
                {{kBindButton, 32, 0}, 0}, {{kBindButton, -1, 0}, 0},
                {{kBindAxis, 0, 1}, 101},  {{kBindAxis, 0, -1}, 100},
                {{kBindAxis, 5, 0}, 111},  {{kBindAxis, 6, 1}, 0},
                {{kBindNone, 3, 0}, 0},    {{7, 3, 0}, 0}};
  for (const auto& c : kCodes) EXPECT_EQ(input_binding_code(c.b), c.code) << c.b.kind << "/" << c.b.index;

  PadSnapshot s{};
  // Bits 0, 2 and 31 are set, so codes 1, 3 and 32 are active. Axis 2 at -500 passes the raw limit
  // of 100 on its negative half, code 104, and not on the positive one, 105.
  s.buttons = 0x80000005u;
  s.axis[2] = -500;
  // Codes above 1000 act here as a button mask that must be held completely: 1005 asks for bits 0
  // and 2, which are down, while 1007 also asks for bit 1, which is not. An empty mask, 1000, is
  // inactive.
  const struct {
    int code;
    bool active;
  } kActive[] = {{1, true},     {2, false},   {3, true},    {32, true},    {0, false},
                 {33, false},   {99, false},  {104, true},  {105, false},  {112, false},
                 {1000, false}, {1001, true}, {1005, true}, {1007, false}, {-4, false}};
  for (const auto& c : kActive) EXPECT_EQ(input_binding_active(&s, c.code, 100), c.active) << c.code;
  EXPECT_FALSE(input_binding_active(nullptr, 1, 0));
}

TEST_F(InputSample, ScriptTestInputAndOverrideReachOnlyTheirButtons) {
  // With a six-button port, the missing X below is due to the override path and not to the pad
  // type.
  g_settings.ports[0].pad_type = 1;
  g_input_script.active = true;
  g_input_script.held[0] = 0x01 | 0x40;  // Up, A
  // Scripted buttons reach a port even when its device is none.
  g_input_script.held[1] = 0x80;         // Start (port 2 has no device)
  g_input_script.held[4] = 0x20;
  g_input_shared.override_active = 1;
  g_input_shared.override_mask = 0x10 | 0x100;  // B and X: X cannot be pressed this way
  InputRecord r = sample();
  EXPECT_EQ(r.pad[0], U | A | B);
  EXPECT_EQ(r.pad[1], S);
  EXPECT_EQ(r.pad[4], C);
  EXPECT_TRUE(input_port_button(0, kPadB));
  EXPECT_FALSE(input_port_button(0, kPadX));
  EXPECT_FALSE(input_port_button(2, kPadUp));
  // The masks keep their values; clearing the two active flags is enough to silence them.
  g_input_script.active = false;
  g_input_shared.override_active = 0;
  r = sample();
  EXPECT_EQ(r.pad[0] | r.pad[1] | r.pad[4], 0);
}

TEST_F(InputSample, BuiltInTestInputFollowsTheFrameNumber) {
  // The presses are counted from this start frame and last two frames each: Start at offset 0,
  // then A at offsets 700, 750 and 800. Frame 800 is offset 700, so A is down at 800 and 801 and
  // up at 802.
  g_input_shared.script_start = 100;
  const struct {
    uint32_t frame;
    uint16_t expect;
  } kFrames[] = {{99, 0},  {100, S}, {101, S}, {102, 0}, {799, 0}, {800, A}, {801, A},
                 {802, 0}, {850, A}, {851, A}, {852, 0}, {900, A}, {901, A}, {902, 0}};
  for (const auto& f : kFrames) {
    g_input_shared.frame = f.frame;
    EXPECT_EQ(sample().pad[0], f.expect) << f.frame;
  }
  g_input_shared.script_start = 0;
  // Right goes down at frame 30 and has no end, so it is still held at frame 100000.
  g_input_shared.script_right = 30;
  g_input_shared.frame = 29;
  EXPECT_EQ(sample().pad[0], 0);
  g_input_shared.frame = 30;
  EXPECT_EQ(sample().pad[0], R);
  g_input_shared.frame = 100000;
  EXPECT_EQ(sample().pad[0], R);
  EXPECT_EQ(sample().pad[1], 0);  // port 1 only
}

TEST_F(InputSample, OverlayReleasesEveryButtonButKeepsFlagsAndConnection) {
  g_settings.ports[0].pad_type = 1;
  g_settings.ports[2].device = 1;
  g_settings.ports[2].key[kPadUp] = SDL_SCANCODE_W;
  press(SDL_SCANCODE_W);
  press(SDL_SCANCODE_A);
  press(SDL_SCANCODE_UP);
  // Keys, script and override are all pressing something, so the zeros below show that the overlay
  // silences each of these sources.
  g_input_script.active = true;
  g_input_script.held[0] = 0x80;
  g_input_script.held[3] = 0x80;
  g_input_shared.override_active = 1;
  g_input_shared.override_mask = 0x40;
  // Any nonzero argument turns the overlay on, and the return value is the resulting state as 0 or
  // 1.
  EXPECT_EQ(input_set_overlay_active(nullptr, 5), 1);
  const InputRecord r = sample();
  for (int p = 0; p < kPortCount; ++p) EXPECT_EQ(r.pad[p], 0) << p;
  EXPECT_EQ(r.six_button[0], 1);
  // Bits 0 and 2 stand for ports 1 and 3. Port 4 stays out although its script mask is set,
  // because port_used was not.
  EXPECT_EQ(r.connected, 0x5u);
  EXPECT_FALSE(input_port_button(0, kPadUp));
  EXPECT_EQ(input_set_overlay_active(nullptr, 0), 0);
  // The inputs were never released, so they return at once: Up and X from keys, Start from the
  // script and A from the override.
  EXPECT_EQ(sample().pad[0], U | S | X | A);
}

TEST_F(InputSample, ConnectedMask) {
  EXPECT_EQ(sample().connected, 0x1u);  // port 1 keyboard; ports 3..6 wait for controllers
  plug(1);                              // port 2 is set to no device
  plug(2);
  EXPECT_EQ(sample().connected, 0x5u);
  g_fake.attached[2] = false;  // handle still open but the device went away
  EXPECT_EQ(sample().connected, 0x1u);
  g_settings.ports[1].device = 2;
  g_input_script.active = true;
  g_input_script.port_used[5] = 1;
  // Bit 0 is port 1's keyboard, bit 1 the controller that port 2 now accepts, and bit 5 the port
  // used by the script: 0x1 + 0x2 + 0x20.
  EXPECT_EQ(sample().connected, 0x23u);
  g_settings.ports[0].device = 0;
  g_input_script.active = false;
  EXPECT_EQ(sample().connected, 0x2u);
}

// ---- the per-event hook ----

SDL_Event pad_button_event(Uint32 type, int32_t id, SDL_GameControllerButton b) {
  // Builds an event from zero. The controller is named by its instance id, not by its slot, so the
  // id has to match one given to plug.
  SDL_Event e{};
  e.type = type;
  e.cbutton.which = id;
  e.cbutton.button = static_cast<Uint8>(b);
  return e;
}

TEST_F(InputSample, ShoulderShortcutsOfControllerOne) {
  plug(0, 40);
  plug(1, 40);  // id 41
  SDL_Event e = pad_button_event(SDL_CONTROLLERBUTTONDOWN, 41, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  input_handle_event(&e, nullptr);
  EXPECT_EQ(g_input_shared.quick_save_request, 0);  // controller 2 has no shortcuts

  e.cbutton.which = 40;
  input_handle_event(&e, nullptr);
  EXPECT_EQ(g_input_shared.quick_save_request, 1);

  e = pad_button_event(SDL_CONTROLLERBUTTONDOWN, 40, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  // Whether Back is held is read from the device state, not from events, so pressing it in the
  // fake is enough.
  pad_press(0, SDL_CONTROLLER_BUTTON_BACK);
  input_handle_event(&e, nullptr);
  EXPECT_EQ(g_input_shared.hold_load_request, 0);  // Back held: that pair opens the browser instead
  g_fake.buttons[0] = 0;
  input_handle_event(&e, nullptr);
  EXPECT_EQ(g_input_shared.hold_load_request, 1);

  // A Back press drops the request and ends a running controller hold.
  g_hold_to_load = HoldToLoad{1234, 1, 1, 0, 0};
  // The hold set up above has start_ms 1234 and source 1, which marks a controller hold. Both must
  // be 0 again afterwards.
  e = pad_button_event(SDL_CONTROLLERBUTTONDOWN, 40, SDL_CONTROLLER_BUTTON_BACK);
  input_handle_event(&e, nullptr);
  EXPECT_EQ(g_input_shared.hold_load_request, 0);
  EXPECT_EQ(g_hold_to_load.source, 0);
  EXPECT_EQ(g_hold_to_load.start_ms, 0u);

  // Six-button port 1: no shortcuts.
  g_input_shared = InputSharedState{};
  // The fresh state has no focus. Without this line the hold check below would pass for that
  // reason instead of because of the pad type.
  g_input_shared.window_focus = 1;
  g_settings.ports[0].pad_type = 1;
  for (auto b : {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}) {
    e = pad_button_event(SDL_CONTROLLERBUTTONDOWN, 40, b);
    input_handle_event(&e, nullptr);
  }
  EXPECT_EQ(g_input_shared.quick_save_request, 0);
  EXPECT_EQ(g_input_shared.hold_load_request, 0);

  // Without window focus a hold request is dropped at once.
  g_settings.ports[0].pad_type = 0;
  g_input_shared.window_focus = 0;
  e = pad_button_event(SDL_CONTROLLERBUTTONDOWN, 40, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  input_handle_event(&e, nullptr);
  EXPECT_EQ(g_input_shared.hold_load_request, 0);
}

TEST_F(InputSample, RemovingControllerOneEndsItsHoldAndFreesTheSlot) {
  plug(0, 40);
  g_input_shared.hold_load_request = 1;
  g_hold_to_load = HoldToLoad{500, 1, 1, 0, 0};
  SDL_Event e{};
  e.type = SDL_CONTROLLERDEVICEREMOVED;
  // A removal event carries the instance id, and the slot is found through it.
  e.cdevice.which = 40;
  // The message ends in the name given by fake_name, so the name comes from the device source and
  // not from SDL.
  testing::internal::CaptureStderr();
  input_handle_event(&e, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[gamepad] P1 removed: Fake Pad\n");
  EXPECT_EQ(g_input_shared.hold_load_request, 0);
  EXPECT_EQ(g_hold_to_load.source, 0);
  EXPECT_EQ(g_controllers.pads[0], nullptr);
  EXPECT_EQ(g_controllers.joystick_ids[0], -1);
  EXPECT_EQ(input_gamepad_read(0), 0);
}

TEST_F(InputSample, KeyboardHoldEndsOnlyOnTheHeldKey) {
  // Source 2 is a keyboard hold, here for slot 3 and tied to F3. Letting go of another key must
  // leave it running.
  g_hold_to_load = HoldToLoad{500, 2, 3, 0, SDLK_F3};
  SDL_Event e{};
  e.type = SDL_KEYUP;
  e.key.keysym.sym = SDLK_F4;
  input_handle_event(&e, nullptr);
  EXPECT_EQ(g_hold_to_load.source, 2);
  e.key.keysym.sym = SDLK_F3;
  input_handle_event(&e, nullptr);
  EXPECT_EQ(g_hold_to_load.source, 0);
  EXPECT_EQ(g_hold_to_load.slot, 0);
}

}  // namespace

// The fast-forward shortcut reads the same device source as the pads: Tab, controller 1 and its Back button.
TEST_F(InputSample, FastForwardReadsTheDeviceSource) {
  // The flags start as true, so the first check proves that each one is written even when nothing
  // is pressed.
  bool tab = true, pad1 = true, back = true;
  input_fast_forward_inputs(&tab, &pad1, &back);
  EXPECT_FALSE(tab || pad1 || back);
  press(SDL_SCANCODE_TAB);
  plug(0);
  pad_press(0, SDL_CONTROLLER_BUTTON_BACK);
  input_fast_forward_inputs(&tab, &pad1, &back);
  EXPECT_TRUE(tab && pad1 && back);
  // Tab is still marked as held, but a missing keyboard overrides it. The controller flag follows
  // attachment, so it survives the release of Back.
  g_fake.no_keyboard = true;
  g_fake.buttons[0] = 0;
  input_fast_forward_inputs(&tab, &pad1, &back);
  EXPECT_FALSE(tab);
  EXPECT_TRUE(pad1);
  EXPECT_FALSE(back);
}
