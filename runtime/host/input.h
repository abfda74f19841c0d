// Controller input: port configurations, controller slots, the per-event hook, per-tick pad sampling and the
// input-script state that start-up and the frame loop use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/core.h"

struct _SDL_GameController;
struct SDL_Window;
union SDL_Event;

constexpr int kPortCount = 6;
constexpr int kPadButtons = 12;  // button order: Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode

enum PadButton : int {
  kPadUp = 0,
  kPadDown,
  kPadLeft,
  kPadRight,
  kPadA,
  kPadB,
  kPadC,
  kPadStart,
  kPadX,
  kPadY,
  kPadZ,
  kPadMode
};

// Pad-word bit of each button in button order (the console's layout: A is bit 6, B bit 4, C bit 5).
inline constexpr uint16_t kPadButtonBits[kPadButtons] = {0x001, 0x002, 0x004, 0x008, 0x040, 0x010,
                                                         0x020, 0x080, 0x100, 0x200, 0x400, 0x800};
// Names used by the "key." and "pad." lines of settings.ini, in button order.
inline constexpr const char* kPadButtonNames[kPadButtons] = {"Up", "Down",  "Left", "Right", "A", "B",
                                                             "C",  "Start", "X",    "Y",     "Z", "Mode"};

enum PadBindingKind : int32_t { kBindNone = 0, kBindButton = 1, kBindAxis = 2 };

struct PadBinding {
  int32_t kind;       // PadBindingKind
  int32_t index;      // controller button 0..31, or axis 0..5
  int32_t direction;  // axis: +1 positive half, -1 negative half; 0 for buttons
};
static_assert(sizeof(PadBinding) == 12);

struct PortConfig {
  uint32_t device;           // bit 0 keyboard, bit 1 game controller
  uint32_t pad_type;         // 1 six-button; anything else three-button
  int32_t deadzone;          // stick threshold in percent of full travel, used clamped to 0..100
  int32_t key[kPadButtons];  // SDL scancodes; only 1..511 can be pressed
  PadBinding pad[kPadButtons];
};
static_assert(sizeof(PortConfig) == 204);

// Polled controller state that a binding code is tested against.
struct PadSnapshot {
  uint32_t buttons;  // bit n: controller button n pressed
  int16_t axis[6];   // -32768..32767
};

// ---- controller slots (one per port; only the first slot_count take newly opened controllers) ----

struct ControllerSlots {
  _SDL_GameController* pads[kPortCount];
  int32_t joystick_ids[kPortCount];  // -1 when empty
  int slot_count;
};
extern ControllerSlots g_controllers;

void input_set_controller_slot_count(int n);
// Opens the joystick as a game controller into the first free slot. 1 when opened, 0 when ignored or refused.
int input_gamepad_open(int joystick_index);
// Closes every slot holding that joystick instance.
void input_gamepad_close(int32_t instance_id);
// Shutdown: closes all six slots, empties them and drops both pad requests.
void input_gamepads_close_all();

// ---- state shared with the frame loop, the overlay and the command server ----

struct InputSharedState {
  int32_t window_focus;        // set from the window's input focus, kept by input_handle_event
  int32_t overlay_active;      // every button reads released while set
  int32_t quick_save_request;  // controller-1 left shoulder; the loop takes and clears it
  int32_t hold_load_request;   // controller-1 right shoulder; the loop takes and clears it
  int32_t override_active;     // command-server override of port 1
  uint16_t override_mask;      // pad-word layout
  int32_t script_start;        // built-in test input: 0 = off
  int32_t script_right;
  uint32_t frame;  // guest ticks completed before the tick being sampled
};
extern InputSharedState g_input_shared;

struct HoldToLoad {
  uint64_t start_ms;  // SDL milliseconds
  int32_t source;     // 0 none, 1 port-1 controller, 2 keyboard
  int32_t slot;
  int32_t fired;
  int32_t held_key;  // SDL keycode of the key that started a keyboard hold
};
extern HoldToLoad g_hold_to_load;

// ---- device readings (SDL by default; tests put their own in) ----

struct InputDeviceSource {
  const uint8_t* (*keyboard)(int* numkeys);  // may give null: no keys
  int (*pad_attached)(int slot);
  int (*pad_button)(int slot, int button);
  int16_t (*pad_axis)(int slot, int axis);
  const char* (*pad_name)(int slot);
  void (*pad_close)(int slot);
};
// Null restores the SDL readings.
void input_set_device_source(const InputDeviceSource* source);
// Readings of the fast-forward shortcut through the device source: Tab held, controller 1 open, its Back held.
void input_fast_forward_inputs(bool* tab_down, bool* pad1_present, bool* pad1_back);

// ---- sampling ----

// Writes the six default PortConfig records and clears the overlay-active flag.
void input_default_bindings();
// Binding -> code: 1..32 buttons, 100..111 axis halves (odd = positive), 0 unbound.
int input_binding_code(const PadBinding& binding);
// Codes above 1000 are a button mask (code - 1000) that must be held whole.
bool input_binding_active(const PadSnapshot* snapshot, int code, int threshold);
uint16_t input_keyboard_read(int port);
uint16_t input_gamepad_read(int port);
// Button 0..7 of port 0 or 1, all sources combined.
bool input_port_button(int port, int button);
void input_sample_pads(InputRecord* record);

// Per-event hook: hold-to-load cancel, window focus, hot-plug, controller-1 shortcuts.
void input_handle_event(const SDL_Event* event, SDL_Window* window);
// The overlay's open-state callback.
int input_set_overlay_active(void* user, int flag);

// ---- input script (its operations are in host/input_script.h) ----

constexpr int kScriptPathSize = 260;  // request paths, terminator included

struct InputScriptState {
  bool loaded;
  bool active;  // the script drives pads; set once the whole file parsed
  int directive_count;
  int cursor;                // next directive to run
  uint64_t wait_until;       // guest tick
  int current_port;          // port of HOLD / RELEASE / PRESS, set by PLAYER while parsing
  uint8_t held[kPortCount];  // held buttons per port, pad-word low byte (Up 0x01 .. Start 0x80)
  uint8_t port_used[kPortCount];
  uint64_t release_at[kPortCount][8];  // timed release per button bit; 0 = none
  // Directives [request_first, request_end) hold the requests not yet served (with the other directives run
  // between them, which are skipped); empty when equal.
  int request_first;
  int request_end;
  bool exit_requested;
  int exit_code;
};
extern InputScriptState g_input_script;

// A change the script makes to the machine between ticks: a write of work RAM (or anything on the bus) of 8, 16 or
// 32 bits, or the stack pointer A7.
enum class ScriptWrite : uint8_t { kRam8, kRam16, kRam32, kCpuA7 };
// Told of each change as the script makes it (the feedback report keeps them); set by the program, may be null.
extern void (*g_input_script_written)(ScriptWrite what, uint32_t address, uint32_t value);

// A request the script made of the frame loop: every one is served, in the order the script made them.
struct ScriptRequest {
  enum Kind : uint8_t { kRestartGame, kScreenshot, kSaveState, kLoadState, kDumpRam, kDumpVram } kind;
  uint32_t pc;       // kRestartGame: where the game starts again
  const char* path;  // the others: the file as the script names it
  const char* word;  // the directive ("SAVE_STATE"), for messages
};
