// Input script: a text file of timed presses, waits, memory checks and writes, and requests to the frame loop.
#pragma once
#include <cstdint>

#include "host/host.h"
#include "host/input.h"

constexpr int kInputScriptMaxDirectives = 32768;

enum InputScriptKind : int32_t {
  kScriptWait = 0,
  kScriptFrame,
  kScriptFrameButtons,
  kScriptHold,
  kScriptRelease,
  kScriptPress,
  kScriptAssertRam8,
  kScriptWaitRam8,
  kScriptAssertRam16,
  kScriptWaitRam16,
  kScriptWriteRam8,
  kScriptWriteRam16,
  kScriptWriteRam32,
  kScriptWriteCpuA7,
  kScriptRestartGame,
  kScriptScreenshot,
  kScriptSaveState,
  kScriptLoadState,
  kScriptDumpRam,
  kScriptDumpVram,
  kScriptExit
};

struct InputScriptDirective {
  int32_t kind;     // InputScriptKind
  int32_t a;        // frame, frame count, port, address, pc or exit code
  int32_t b;        // value or press length
  uint8_t buttons;  // pad-word low byte
  int32_t line;     // source line, from 1
  char path[kScriptPathSize];
};

extern InputScriptDirective g_input_script_directives[kInputScriptMaxDirectives];

// Bit of "UP", "DOWN", "LEFT", "RIGHT", "B", "C", "A", "START" (any case); -1 for any other name.
int input_script_button_bit(const char* name);
// Clears the whole script state.
void input_script_reset();
// Adds the line's directives; 1 accepted (blank and comment lines too), 0 refused with a message.
int input_script_parse_line(const char* text, int line_number);
