// Input script: parsing lines into directives and running them between guest ticks.
#include "host/input_script.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "platform/platform.h"

// Turns script text into one flat array of directives, then works through it with a single cursor.
// Loading feeds each line to the line parser, which appends to the array and bumps directive_count
// in g_input_script, the state the parser and the stepper share. Each step first lets go of timed
// presses, then runs directives from the cursor until one has to wait, the script exits or the
// array ends. Work the stepper cannot do itself, such as save states and screenshots, is noted as
// a range of directive indexes that input_script_take_request hands out. A script must be loaded
// in full before stepping does anything, since only a complete load sets active.
InputScriptDirective g_input_script_directives[kInputScriptMaxDirectives];
// Optional hook, called at the end of input_script_write when set, with the address already cut to
// 24 bits.
void (*g_input_script_written)(ScriptWrite what, uint32_t address, uint32_t value);

namespace {

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Compares without regard to case. The loop stops at the end of the shorter word, so the last test
// is what tells "UP" from "UPPER": one side is at its terminator and the other is not.
bool same_word(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// The file being loaded, for the messages ("" while lines are given one by one).
std::string g_source;
// The file of the loaded script.
std::string g_loaded;

// A refusal named with its file and line, said before the parse error line.
bool refuse(int line, const std::string& what) {
  if (g_source.empty())
    std::fprintf(stderr, "input_script: line %d: %s\n", line, what.c_str());
  else
    std::fprintf(stderr, "input_script: %s line %d: %s\n", g_source.c_str(), line, what.c_str());
  return false;
}

// Returns refuse's false, so a parser can report the bad argument and fail in one return
// statement.
bool refuse_argument(int line, const char* text, const char* expected) {
  return refuse(line, std::string("'") + text + "' is not " + expected);
}

// A whole number, base by its prefix (decimal, "0x" hex, leading 0 octal), in lo..hi.
bool number_arg(const char* text, int64_t lo, int64_t hi, const char* expected, int line, int32_t* out) {
  int64_t v = 0;
  // The range is checked before the narrowing below, so callers must keep lo and hi within
  // int32_t. *out is untouched on refusal.
  if (!number_text_whole(text, 0, lo, hi, &v)) return refuse_argument(line, text, expected);
  *out = static_cast<int32_t>(v);
  return true;
}

// Whole text hexadecimal (no sign), in lo..hi.
bool hex_arg(const char* text, uint32_t lo, uint32_t hi, const char* expected, int line, int32_t* out) {
  int64_t v = 0;
  // Testing the first character turns away a sign, a leading space and an empty text before the
  // number is read. Values above 7FFFFFFF are kept as the same 32 bits in a signed field: FFFFFFFF
  // is stored as -1, and input_script_step casts it back to unsigned.
  if (!std::isxdigit(static_cast<unsigned char>(*text)) || !number_text_whole(text, 16, lo, hi, &v))
    return refuse_argument(line, text, expected);
  *out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

// Ports count from 0 here, while scripts write 1 to 6.
void mark_port(int port) { g_input_script.port_used[port] = 1; }

// Takes the next slot without checking for room, so the caller must do that first. The slot is
// cleared because the array keeps its contents when the script state is reset.
InputScriptDirective* add(int32_t kind, int line) {
  InputScriptDirective& d = g_input_script_directives[g_input_script.directive_count++];
  d = InputScriptDirective{};
  d.kind = kind;
  d.line = line;
  return &d;
}

void too_many() { std::fprintf(stderr, "input_script: too many directives (>%d)\n", kInputScriptMaxDirectives); }

// "A+B+START", or "-" for none.
bool parse_button_list(const char* text, uint8_t* bits) {
  *bits = 0;
  // "-" succeeds with no bits set, which a frame line uses to let go of everything on its port.
  if (std::strcmp(text, "-") == 0) return true;
  char list[128];
  // Works on a copy because the loop below cuts the names apart in place by overwriting each '+'.
  std::snprintf(list, sizeof list, "%s", text);
  char* name = list;
  for (;;) {
    char* plus = std::strchr(name, '+');
    if (plus) *plus = '\0';
    const int bit = input_script_button_bit(name);
    // An empty name matches no button, so "A++B" and "A+" are refused. Spaces are not trimmed
    // either, so "A + B" fails on "A ". "A+START" gives 0x40 | 0x80 = 0xC0.
    if (bit < 0) return false;
    *bits |= static_cast<uint8_t>(bit);
    if (!plus) return true;
    name = plus + 1;
  }
}

// Makes two directives from one line: "120 P2:A+START" becomes a kScriptFrame with a = 120, which
// holds the script back, then a kScriptFrameButtons with port 1 and buttons 0xC0.
bool parse_frame_line(const char* s, int line) {
  const char* p = s;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  // Only the leading digits are taken, and they are read as decimal, so a leading 0 does not mean
  // octal here as it does for WAIT.
  const std::string digits(s, static_cast<size_t>(p - s));
  int64_t frame = 0;
  if (!number_text_whole(digits.c_str(), 10, 0, INT32_MAX, &frame))
    return refuse_argument(line, digits.c_str(), "a frame number in 0..2147483647");
  while (space(*p)) ++p;
  // Without a "P1:" to "P6:" prefix the line is for the first port, whatever an earlier PLAYER
  // line chose. A prefix such as "P7:" is not skipped, so it stays in the button list and is
  // refused there.
  int port = 0;
  if ((*p == 'P' || *p == 'p') && p[1] >= '1' && p[1] <= '6' && p[2] == ':') {
    port = p[1] - '1';
    p += 3;
  }
  if (*p == '\0') return false;
  uint8_t bits = 0;
  if (!parse_button_list(p, &bits)) return false;
  // Room for both directives is checked before either is added, so a full array never ends with a
  // frame wait that lacks its buttons.
  if (g_input_script.directive_count + 2 > kInputScriptMaxDirectives) {
    too_many();
    return false;
  }
  add(kScriptFrame, line)->a = static_cast<int32_t>(frame);
  InputScriptDirective* d = add(kScriptFrameButtons, line);
  d->a = port;
  d->buttons = bits;
  mark_port(port);
  return true;
}

// Words with their directive kind and argument counts. PLAYER has kind -1 because it only changes
// parser state and produces no directive. directive_word reads the same table backwards for
// messages.
constexpr struct {
  const char* word;
  int32_t kind;
  int min_args, max_args;
} kWords[] = {
    {"WAIT", kScriptWait, 1, 1},
    {"HOLD", kScriptHold, 1, 1},
    {"RELEASE", kScriptRelease, 0, 1},
    {"PRESS", kScriptPress, 2, 2},
    {"ASSERT_RAM8", kScriptAssertRam8, 2, 2},
    {"WAIT_RAM8", kScriptWaitRam8, 2, 2},
    {"ASSERT_RAM16", kScriptAssertRam16, 2, 2},
    {"WAIT_RAM16", kScriptWaitRam16, 2, 2},
    {"WRITE_RAM8", kScriptWriteRam8, 2, 2},
    {"WRITE_RAM16", kScriptWriteRam16, 2, 2},
    {"WRITE_RAM32", kScriptWriteRam32, 2, 2},
    {"WRITE_CPU_A7", kScriptWriteCpuA7, 1, 1},
    {"RESTART_GAME", kScriptRestartGame, 1, 1},
    {"SCREENSHOT", kScriptScreenshot, 0, 1},
    {"SAVE_STATE", kScriptSaveState, 1, 1},
    {"LOAD_STATE", kScriptLoadState, 1, 1},
    {"DUMP_RAM", kScriptDumpRam, 1, 1},
    {"DUMP_VRAM", kScriptDumpVram, 1, 1},
    {"EXIT", kScriptExit, 0, 1},
    {"PLAYER", -1, 1, 1},
};

// The word of a directive kind; a frame line has none.
const char* directive_word(int32_t kind) {
  for (const auto& w : kWords)
    if (w.kind == kind) return w.word;
  return "frame line";
}

// A range test, so the path-taking kinds must stay next to each other in InputScriptKind, from
// kScriptScreenshot to kScriptDumpVram.
bool takes_path(int32_t kind) { return kind >= kScriptScreenshot && kind <= kScriptDumpVram; }

bool parse_word_line(const char* s, int line) {
  // Checked before the word is known, so once the array is full even a PLAYER line is refused.
  if (g_input_script.directive_count >= kInputScriptMaxDirectives) {
    too_many();
    return false;
  }
  // The directive word (at most 63 characters), then its arguments: a path is the rest of the line, other
  // arguments are words of at most 259 characters.
  const char* p = s;
  while (*p && !space(*p)) ++p;
  if (p - s > 63) return false;
  const std::string word(s, static_cast<size_t>(p - s));
  while (space(*p)) ++p;
  const auto* entry = std::find_if(std::begin(kWords), std::end(kWords),
                                   [&word](const auto& w) { return same_word(word.c_str(), w.word); });
  if (entry == std::end(kWords)) return false;
  const int32_t kind = entry->kind;
  std::vector<std::string> args;
  if (takes_path(kind)) {
    // The rest of the line is one argument, so a path may contain spaces and needs no quotes.
    if (*p) args.emplace_back(p);
    if (!args.empty() && args[0].size() >= kScriptPathSize)
      return refuse(line, "the path is longer than " + std::to_string(kScriptPathSize - 1) + " characters");
  } else {
    while (*p) {
      const char* start = p;
      while (*p && !space(*p)) ++p;
      if (p - start >= kScriptPathSize) return false;
      args.emplace_back(start, static_cast<size_t>(p - start));
      while (space(*p)) ++p;
    }
  }
  const int n = static_cast<int>(args.size());
  if (n < entry->min_args) return false;
  // The first surplus word is named: "WAIT 5 6" reports '6' and says WAIT takes 1 argument, while
  // RELEASE, whose argument is optional, says "at most 1 argument".
  if (n > entry->max_args) {
    const int most = entry->max_args;
    return refuse(line, "'" + args[static_cast<size_t>(most)] + "' is one word too many: " + entry->word + " takes " +
                            (entry->min_args < most ? "at most " : "") + std::to_string(most) +
                            (most == 1 ? " argument" : " arguments"));
  }
  const char* arg1 = n >= 1 ? args[0].c_str() : "";
  const char* arg2 = n >= 2 ? args[1].c_str() : "";
  InputScriptState& st = g_input_script;

  // The chosen port applies to the HOLD, RELEASE and PRESS lines that follow, which copy it as
  // they are parsed. The stepper never reads current_port.
  if (kind < 0) {  // PLAYER
    if (arg1[0] < '1' || arg1[0] > '6' || arg1[1] != '\0') return false;
    st.current_port = arg1[0] - '1';
    mark_port(st.current_port);
    return true;
  }

  // Built in a local and copied into the array only at the end, so a line refused halfway adds
  // nothing.
  InputScriptDirective d{};
  d.kind = kind;
  d.line = line;
  switch (kind) {
    case kScriptWait:
      if (!number_arg(arg1, 0, INT32_MAX, "a number of frames in 0..2147483647", line, &d.a)) return false;
      break;
    case kScriptHold:
    case kScriptRelease:
    case kScriptPress: {
      // All eight buttons, used when RELEASE comes without a name. HOLD and PRESS cannot get here
      // without one, because their minimum argument count is checked above.
      int bit = 0xFF;
      if (n >= 1) {
        bit = input_script_button_bit(arg1);
        if (bit < 0) return false;
      }
      d.a = st.current_port;
      d.buttons = static_cast<uint8_t>(bit);
      if (kind == kScriptPress && !number_arg(arg2, 0, INT32_MAX, "a number of frames in 0..2147483647", line, &d.b))
        return false;
      // RELEASE alone does not count as using a port.
      if (kind != kScriptRelease) mark_port(st.current_port);
      break;
    }
    case kScriptAssertRam8:
    case kScriptWaitRam8:
    case kScriptWriteRam8:
    case kScriptAssertRam16:
    case kScriptWaitRam16:
    case kScriptWriteRam16:
    case kScriptWriteRam32: {
      // The value must fit the width the directive compares or writes.
      const bool byte = kind == kScriptAssertRam8 || kind == kScriptWaitRam8 || kind == kScriptWriteRam8;
      const bool word16 = kind == kScriptAssertRam16 || kind == kScriptWaitRam16 || kind == kScriptWriteRam16;
      // An over-wide value is refused rather than cut: ASSERT_RAM8 with 100 fails here, since the
      // most a byte directive takes is FF.
      const uint32_t most = byte ? 0xFFu : word16 ? 0xFFFFu : 0xFFFFFFFFu;
      const char* expected = byte ? "a hexadecimal value in 0..FF"
                                  : word16 ? "a hexadecimal value in 0..FFFF" : "a hexadecimal value in 0..FFFFFFFF";
      if (!hex_arg(arg1, 0, 0xFFFFFF, "a hexadecimal address in 0..FFFFFF", line, &d.a) ||
          !hex_arg(arg2, 0, most, expected, line, &d.b))
        return false;
      break;
    }
    case kScriptWriteCpuA7:
      if (!hex_arg(arg1, 0, 0xFFFFFF, "a hexadecimal address in 0..FFFFFF", line, &d.a)) return false;
      break;
    case kScriptRestartGame:
      if (!hex_arg(arg1, 1, 0xFFFFFF, "a hexadecimal address in 1..FFFFFF", line, &d.a)) return false;
      break;
    case kScriptScreenshot:
    case kScriptSaveState:
    case kScriptLoadState:
    case kScriptDumpRam:
    // The default name can only be reached by SCREENSHOT, as the other path directives require an
    // argument.
    case kScriptDumpVram: std::snprintf(d.path, sizeof d.path, "%s", n >= 1 ? arg1 : "screenshot.png"); break;
    case kScriptExit:
      // A process exit code: a value outside 0..255 would be taken mod 256.
      if (n >= 1 && !number_arg(arg1, 0, 255, "an exit code in 0..255", line, &d.a)) return false;
      break;
    default: return false;
  }
  g_input_script_directives[st.directive_count++] = d;
  return true;
}

// Directive i is a request: it joins the ones waiting to be served.
void queue_request(InputScriptState& st, int i) {
  // Requests are kept as one index range, first to end, that may span other directives. With
  // requests at 4 and 7 the range becomes 4 to 8, and input_script_take_request skips 5 and 6. An
  // empty range restarts at i so that directives already passed are not scanned again.
  if (st.request_first == st.request_end) st.request_first = i;
  st.request_end = i + 1;
}

// The report is written first because the exit call does not return. A failed assertion ends the
// process with code 3.
[[noreturn]] void assertion_failed(const char* reason, uint32_t address, uint64_t ticks) {
  crash_report_write(reason, &g_cpu, address, 0, ticks);
  runtime_fatal_exit(3);
}

}  // namespace

int input_script_button_bit(const char* name) {
  static constexpr struct {
    const char* name;
    int bit;
  } kButtons[] = {{"UP", 0x01}, {"DOWN", 0x02}, {"LEFT", 0x04}, {"RIGHT", 0x08},
                  {"B", 0x10},  {"C", 0x20},    {"A", 0x40},    {"START", 0x80}};
  if (!name) return -1;
  for (const auto& b : kButtons)
    if (same_word(name, b.name)) return b.bit;
  return -1;
}

// The directive array, g_loaded and the write hook are left alone. Old directives are out of reach
// once the count starts over, and each slot is overwritten when it is used again.
void input_script_reset() { g_input_script = InputScriptState{}; }

int input_script_parse_line(const char* text, int line_number) {
  char line[512];
  // A private copy, since the comment and the trailing spaces are cut off in place. A null text is
  // treated as a blank line.
  std::snprintf(line, sizeof line, "%s", text ? text : "");
  // Cuts at the first '#' wherever it stands, so a path cannot contain one.
  if (char* hash = std::strchr(line, '#')) *hash = '\0';
  // Trimming has to follow the comment cut: "SCREENSHOT a.png # title" would otherwise keep a
  // space at the end of its path.
  size_t n = std::strlen(line);
  while (n > 0 && space(line[n - 1])) line[--n] = '\0';
  const char* s = line;
  while (space(*s)) ++s;
  if (*s == '\0') return 1;
  // The first character decides the form: a digit starts a frame line, anything else a directive
  // word.
  const bool ok =
      std::isdigit(static_cast<unsigned char>(*s)) ? parse_frame_line(s, line_number) : parse_word_line(s, line_number);
  if (!ok) std::fprintf(stderr, "input_script: parse error at line %d: %s\n", line_number, s);
  return ok ? 1 : 0;
}

int input_script_load(const char* path) {
  // The old script is dropped before the file is opened, so a failed load does not leave it
  // running.
  input_script_reset();
  std::string why;
  std::FILE* f = open_regular_file(path, "r", &why);
  if (!f) {
    if (why == kNotRegularFile)
      std::fprintf(stderr, "input_script: '%s' is %s\n", path, kNotRegularFile);
    else
      std::fprintf(stderr, "input_script: cannot open '%s'\n", path);
    return 0;
  }
  g_source = path;
  char line[256];
  int number = 0;
  bool ok = true;
  // text_read_line's result is 0 at the end of the file and negative for a line that does not fit
  // the buffer.
  for (int got; (got = text_read_line(f, line, sizeof line)) != 0;) {
    ++number;
    if (got < 0) {
      // The tail of an over-long line must not be read as a directive of its own.
      std::fprintf(stderr, "input_script: line %d of %s is longer than 255 characters\n", number, path);
      ok = false;
      break;
    }
    if (!input_script_parse_line(line, number)) {
      ok = false;
      break;
    }
  }
  std::fclose(f);
  // Cleared on failure as well, so lines given one by one later are not blamed on this file.
  g_source.clear();
  // Lines accepted before the bad one remain in the array, but input_script_step ignores them
  // because active is not set.
  if (!ok) return 0;
  g_input_script.loaded = true;
  g_input_script.active = true;
  g_loaded = path;
  std::fprintf(stderr, "input_script: loaded %d directives from %s\n", g_input_script.directive_count, path);
  return 1;
}

// Returns true only when assertions were left unchecked; other leftover directives are reported
// but give false. Directives placed after an EXIT that was run count as leftovers too.
bool input_script_report_unfinished() {
  const InputScriptState& st = g_input_script;
  if (!st.active || st.cursor >= st.directive_count) return false;
  int lines = 0, last_line = 0, assertions = 0, first_assertion = 0;
  for (int i = st.cursor; i < st.directive_count; ++i) {
    const InputScriptDirective& d = g_input_script_directives[i];
    // A frame line yields two directives with the same line number, so lines are counted where the
    // number changes. A frame line followed by an EXIT line counts as 2, not 3.
    if (d.line != last_line) ++lines;
    last_line = d.line;
    if ((d.kind == kScriptAssertRam8 || d.kind == kScriptAssertRam16) && assertions++ == 0) first_assertion = d.line;
  }
  const InputScriptDirective& next = g_input_script_directives[st.cursor];
  const char* what = directive_word(next.kind);
  std::string unchecked;
  if (assertions > 0)
    unchecked = "; " + std::to_string(assertions) + (assertions == 1 ? " assertion" : " assertions") +
                " left unchecked, the first at line " + std::to_string(first_assertion);
  std::fprintf(stderr, "input_script: the run ended before the script: %d line%s of %s not run, the next %s at line %d%s\n",
               lines, lines == 1 ? "" : "s", g_loaded.c_str(), what, next.line, unchecked.c_str());
  return assertions > 0;
}

void input_script_write(ScriptWrite what, uint32_t address, uint32_t value) {
  // The 68000 has a 24-bit address bus, so the top byte is dropped.
  address &= 0xFFFFFF;
  switch (what) {
    case ScriptWrite::kRam8:
      // Bytes for work RAM and Z80 RAM go straight into their arrays and do not pass through
      // bus_write8. Work RAM is 64 KB repeated from FF0000 up, hence the 0xFFFF mask.
      if (address >= 0xFF0000)
        g_work_ram[address & 0xFFFF] = static_cast<uint8_t>(value);
      else if (address >= 0xA00000 && address <= 0xA01FFF)
        g_machine.bus.z80_ram[address & 0x1FFF] = static_cast<uint8_t>(value);
      else
        bus_write8(address, static_cast<uint8_t>(value));
      break;
    case ScriptWrite::kRam16: m68k_poke16(address, static_cast<uint16_t>(value)); break;
    case ScriptWrite::kRam32:
      // High word first, as the 68000 is big-endian: 12345678 at FF0000 puts 1234 there and 5678
      // at FF0002. The second address wraps within 24 bits.
      m68k_poke16(address, static_cast<uint16_t>(value >> 16));
      m68k_poke16((address + 2) & 0xFFFFFF, static_cast<uint16_t>(value));
      break;
    case ScriptWrite::kCpuA7: g_cpu.a[7] = address; break;
  }
  if (g_input_script_written) g_input_script_written(what, address, value);
}

bool input_script_take_request(ScriptRequest* out) {
  InputScriptState& st = g_input_script;
  while (st.request_first < st.request_end) {
    // The index moves on before the kind is looked at, so the continue for a directive that is not
    // a request cannot loop on it forever.
    const InputScriptDirective& d = g_input_script_directives[st.request_first++];
    ScriptRequest::Kind kind;
    switch (d.kind) {
      case kScriptRestartGame: kind = ScriptRequest::kRestartGame; break;
      case kScriptScreenshot: kind = ScriptRequest::kScreenshot; break;
      case kScriptSaveState: kind = ScriptRequest::kSaveState; break;
      case kScriptLoadState: kind = ScriptRequest::kLoadState; break;
      case kScriptDumpRam: kind = ScriptRequest::kDumpRam; break;
      case kScriptDumpVram: kind = ScriptRequest::kDumpVram; break;
      default: continue;
    }
    *out = {kind, static_cast<uint32_t>(d.a) & 0xFFFFFF, d.path, directive_word(d.kind)};
    return true;
  }
  st.request_first = st.request_end = 0;
  return false;
}

void input_script_step(uint64_t ticks) {
  InputScriptState& st = g_input_script;
  if (!st.active) return;
  // Timed releases come before the wait check, so a pressed button is let go on time even while
  // the script sits in a WAIT.
  for (int p = 0; p < kPortCount; ++p) {
    for (int b = 0; b < 8; ++b) {
      // A release_at of 0 means no release is pending. PRESS A 3 at tick 100 stores 103, so with a
      // step on every tick the button is down for ticks 100, 101 and 102.
      if (st.release_at[p][b] != 0 && st.release_at[p][b] <= ticks) {
        st.release_at[p][b] = 0;
        st.held[p] = static_cast<uint8_t>(st.held[p] & ~(1u << b));
      }
    }
  }
  if (ticks < st.wait_until) return;
  const unsigned long long t = ticks;
  while (st.cursor < st.directive_count) {
    const InputScriptDirective& d = g_input_script_directives[st.cursor];
    const uint32_t address = static_cast<uint32_t>(d.a) & 0xFFFFFF;
    const uint32_t value = static_cast<uint32_t>(d.b);
    switch (d.kind) {
      case kScriptWait:
        // The cursor passes the WAIT before returning, or the same wait would start again at each
        // step. WAIT 5 at tick 100 resumes at tick 105; WAIT 0 goes on within this step.
        ++st.cursor;
        st.wait_until = d.a > 0 ? ticks + static_cast<uint64_t>(d.a) : ticks;
        if (d.a > 0) return;
        continue;
      case kScriptFrame:
        // Compares with the absolute tick count, not time since the previous directive, so a frame
        // already past runs at once.
        if (ticks < static_cast<uint64_t>(static_cast<uint32_t>(d.a))) return;
        break;
      case kScriptFrameButtons:
        st.held[d.a] = d.buttons;
        // The line sets the port's whole state, so pending releases are dropped; one left from an
        // earlier PRESS could let go of a button this line holds.
        for (uint64_t& r : st.release_at[d.a]) r = 0;
        break;
      case kScriptHold:
      case kScriptRelease:
        for (int b = 0; b < 8; ++b) {
          if (!(d.buttons & (1u << b))) continue;
          // Cancels the timer of an earlier PRESS, which would otherwise end this HOLD early.
          st.release_at[d.a][b] = 0;
          if (d.kind == kScriptHold)
            st.held[d.a] = static_cast<uint8_t>(st.held[d.a] | (1u << b));
          else
            st.held[d.a] = static_cast<uint8_t>(st.held[d.a] & ~(1u << b));
        }
        break;
      case kScriptPress:
        for (int b = 0; b < 8; ++b) {
          if (!(d.buttons & (1u << b))) continue;
          // PRESS does not pause the script: the next directive runs in the same step, so a WAIT
          // is needed to put presses one after another. A length of 0 lets the button go instead.
          if (d.b > 0) {
            st.held[d.a] = static_cast<uint8_t>(st.held[d.a] | (1u << b));
            st.release_at[d.a][b] = ticks + static_cast<uint64_t>(d.b);
          } else {
            st.held[d.a] = static_cast<uint8_t>(st.held[d.a] & ~(1u << b));
            st.release_at[d.a][b] = 0;
          }
        }
        break;
      case kScriptAssertRam8:
      case kScriptWaitRam8:
      case kScriptAssertRam16:
      case kScriptWaitRam16: {
        const bool byte = d.kind == kScriptAssertRam8 || d.kind == kScriptWaitRam8;
        const uint32_t got = byte ? bus_peek8(address) : bus_peek16(address);
        const uint32_t want = value & (byte ? 0xFFu : 0xFFFFu);
        if (got != want) {
          // The cursor stays on the wait, so the value is compared again at the next step, with no
          // time limit. An assertion is compared once, when it is reached.
          if (d.kind == kScriptWaitRam8 || d.kind == kScriptWaitRam16) return;
          char reason[128];
          std::snprintf(reason, sizeof reason,
                        byte ? "input_script line %d: ASSERT_RAM8 $%06X expected $%02X got $%02X"
                             : "input_script line %d: ASSERT_RAM16 $%06X expected $%04X got $%04X",
                        d.line, address, want, got);
          assertion_failed(reason, address, ticks);
        }
        break;
      }
      case kScriptWriteRam8:
        input_script_write(ScriptWrite::kRam8, address, value);
        std::fprintf(stderr, "[input_script] WRITE_RAM8 at frame %llu ($%06X=$%02X)\n", t, address, value & 0xFF);
        break;
      case kScriptWriteRam16:
        input_script_write(ScriptWrite::kRam16, address, value);
        std::fprintf(stderr, "[input_script] WRITE_RAM16 at frame %llu ($%06X=$%04X)\n", t, address, value & 0xFFFF);
        break;
      case kScriptWriteRam32:
        input_script_write(ScriptWrite::kRam32, address, value);
        std::fprintf(stderr, "[input_script] WRITE_RAM32 at frame %llu ($%06X=$%08X)\n", t, address, value);
        break;
      case kScriptWriteCpuA7:
        input_script_write(ScriptWrite::kCpuA7, address, 0);
        std::fprintf(stderr, "[input_script] WRITE_CPU_A7 at frame %llu ($%06X)\n", t, address);
        break;
      case kScriptRestartGame:
        // Only noted here: the script runs on in the same step, so writes after a SAVE_STATE are
        // made before the request can be served unless a WAIT or a later frame line separates
        // them.
        queue_request(st, st.cursor);
        std::fprintf(stderr, "[input_script] RESTART_GAME requested at frame %llu (pc=$%06X)\n", t, address);
        break;
      case kScriptScreenshot:
      case kScriptSaveState:
      case kScriptLoadState:
      case kScriptDumpRam:
      case kScriptDumpVram:
        queue_request(st, st.cursor);
        std::fprintf(stderr, "[input_script] %s requested at frame %llu (path=%s)\n", directive_word(d.kind), t,
                     d.path);
        break;
      case kScriptExit:
        st.exit_code = d.a;
        st.exit_requested = true;
        std::fprintf(stderr, "[input_script] EXIT %d at frame %llu\n", d.a, t);
        // Moves past the EXIT and ends the step, so nothing after it runs in this tick.
        ++st.cursor;
        return;
      default: break;
    }
    // Reached only by directives that are done; those still waiting have returned above with the
    // cursor in place.
    ++st.cursor;
  }
}
