// Input script: the line parser (accepted forms, refusals and their messages) and the per-tick runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/core.h"
#include "host/input.h"
#include "host/input_script.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

struct Parsed {
  int result;
  std::string err;
};

Parsed parse(const char* line, int number = 1) {
  testing::internal::CaptureStderr();
  const int r = input_script_parse_line(line, number);
  return {r, testing::internal::GetCapturedStderr()};
}

class InputScript : public ::testing::Test {
 protected:
  void SetUp() override { input_script_reset(); }
  void TearDown() override { input_script_reset(); }
  const InputScriptDirective& at(int i) { return g_input_script_directives[i]; }
  // Parses the lines and activates the script as the loader does.
  void load(std::initializer_list<const char*> lines) {
    int n = 0;
    for (const char* l : lines) ASSERT_EQ(parse(l, ++n).result, 1) << l;
    g_input_script.active = true;
  }
  void step(uint64_t ticks) {
    testing::internal::CaptureStderr();
    input_script_step(ticks);
    log_ += testing::internal::GetCapturedStderr();
  }
  // Loads the script from a file of its own: refused, the message naming the file ahead of the parse error.
  static void expect_load_refused(const std::string& script, const std::string& why, const std::string& error) {
    const std::string dir = make_temp_dir(), path = dir + "/script.txt";
    write_file_text(path, script);
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_script_load(path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "input_script: " + path + " " + why + "\ninput_script: parse error at " + error + "\n");
    EXPECT_FALSE(g_input_script.active);
    std::filesystem::remove_all(dir);
  }
  // The requests waiting, taken in turn: one line each, the directive and its path or address.
  static std::string taken() {
    std::string out;
    for (ScriptRequest r; input_script_take_request(&r);) {
      char pc[16];
      std::snprintf(pc, sizeof pc, "$%06X", r.pc);
      out += std::string(r.word) + " " + (r.kind == ScriptRequest::kRestartGame ? pc : r.path) + "\n";
    }
    return out;
  }
  std::string log_;
};

TEST_F(InputScript, AcceptedLines) {
  const struct {
    const char* line;
    int32_t kind, a, b;
    int buttons;
    const char* path;
  } kCases[] = {
      {"WAIT 10", kScriptWait, 10, 0, 0, ""},
      {"wait 0x10", kScriptWait, 16, 0, 0, ""},
      {"Wait 010  # octal", kScriptWait, 8, 0, 0, ""},
      {"HOLD start", kScriptHold, 0, 0, 0x80, ""},
      {"RELEASE", kScriptRelease, 0, 0, 0xFF, ""},
      {"RELEASE Left", kScriptRelease, 0, 0, 0x04, ""},
      {"PRESS C 3", kScriptPress, 0, 3, 0x20, ""},
      {"ASSERT_RAM8 FF0003 5A", kScriptAssertRam8, 0xFF0003, 0x5A, 0, ""},
      {"ASSERT_RAM8 FFFFFF FF", kScriptAssertRam8, 0xFFFFFF, 0xFF, 0, ""},
      {"ASSERT_RAM16 FFFFFE FFFF", kScriptAssertRam16, 0xFFFFFE, 0xFFFF, 0, ""},
      {"WAIT_RAM8 0xFF0000 1", kScriptWaitRam8, 0xFF0000, 1, 0, ""},
      {"assert_ram16 FFF628 0040", kScriptAssertRam16, 0xFFF628, 0x40, 0, ""},
      {"WAIT_RAM16 FFF628 40", kScriptWaitRam16, 0xFFF628, 0x40, 0, ""},
      {"WRITE_RAM8 A01F00 10", kScriptWriteRam8, 0xA01F00, 0x10, 0, ""},
      {"WRITE_RAM16 FF0100 BEEF", kScriptWriteRam16, 0xFF0100, 0xBEEF, 0, ""},
      {"WRITE_RAM32 FF0100 DEADBEEF", kScriptWriteRam32, 0xFF0100, static_cast<int32_t>(0xDEADBEEF), 0, ""},
      {"WRITE_CPU_A7 FFFF70", kScriptWriteCpuA7, 0xFFFF70, 0, 0, ""},
      {"WRITE_CPU_A7 0", kScriptWriteCpuA7, 0, 0, 0, ""},
      {"RESTART_GAME 214", kScriptRestartGame, 0x214, 0, 0, ""},
      {"RESTART_GAME FFFFFF", kScriptRestartGame, 0xFFFFFF, 0, 0, ""},
      {"SCREENSHOT", kScriptScreenshot, 0, 0, 0, "screenshot.png"},
      {"SCREENSHOT out/a.png", kScriptScreenshot, 0, 0, 0, "out/a.png"},
      {"SAVE_STATE My States/s 1.bin  # a path is the rest of its line", kScriptSaveState, 0, 0, 0, "My States/s 1.bin"},
      {"SCREENSHOT \t out/shot one.png ", kScriptScreenshot, 0, 0, 0, "out/shot one.png"},
      {"LOAD_STATE s.bin", kScriptLoadState, 0, 0, 0, "s.bin"},
      {"LOAD_STATE  a b/c d.bin", kScriptLoadState, 0, 0, 0, "a b/c d.bin"},
      {"DUMP_RAM r.bin", kScriptDumpRam, 0, 0, 0, "r.bin"},
      {"DUMP_RAM my dumps/r.bin", kScriptDumpRam, 0, 0, 0, "my dumps/r.bin"},
      {"DUMP_VRAM v.bin", kScriptDumpVram, 0, 0, 0, "v.bin"},
      {"DUMP_VRAM my dumps/v.bin", kScriptDumpVram, 0, 0, 0, "my dumps/v.bin"},
      {"EXIT", kScriptExit, 0, 0, 0, ""},
      {"EXIT 0x2A", kScriptExit, 42, 0, 0, ""},
      {"EXIT 255", kScriptExit, 255, 0, 0, ""},
  };
  for (const auto& c : kCases) {
    input_script_reset();
    const Parsed p = parse(c.line);
    ASSERT_EQ(p.result, 1) << c.line << ": " << p.err;
    EXPECT_EQ(p.err, "") << c.line;
    ASSERT_EQ(g_input_script.directive_count, 1) << c.line;
    EXPECT_EQ(at(0).kind, c.kind) << c.line;
    EXPECT_EQ(at(0).a, c.a) << c.line;
    EXPECT_EQ(at(0).b, c.b) << c.line;
    EXPECT_EQ(at(0).buttons, c.buttons) << c.line;
    EXPECT_STREQ(at(0).path, c.path) << c.line;
    EXPECT_EQ(at(0).line, 1) << c.line;
  }
}

TEST_F(InputScript, FrameLinesAndPlayer) {
  const struct {
    const char* line;
    int32_t frame, port;
    int buttons;
  } kCases[] = {
      {"0 START", 0, 0, 0x80},      {"120 a+B+c", 120, 0, 0x70}, {"5 P2:UP+DOWN", 5, 1, 0x03},
      {"7\tp6:-", 7, 5, 0x00},      {"9 -", 9, 0, 0x00},         {"3P3:right  # comment", 3, 2, 0x08},
      {"  42 LEFT  ", 42, 0, 0x04},
  };
  for (const auto& c : kCases) {
    input_script_reset();
    const Parsed p = parse(c.line);
    ASSERT_EQ(p.result, 1) << c.line << ": " << p.err;
    ASSERT_EQ(g_input_script.directive_count, 2) << c.line;
    EXPECT_EQ(at(0).kind, kScriptFrame);
    EXPECT_EQ(at(0).a, c.frame) << c.line;
    EXPECT_EQ(at(1).kind, kScriptFrameButtons);
    EXPECT_EQ(at(1).a, c.port) << c.line;
    EXPECT_EQ(at(1).buttons, c.buttons) << c.line;
    EXPECT_EQ(g_input_script.port_used[c.port], 1) << c.line;
  }
  // PLAYER sets the port of the lines after it; HOLD and PRESS mark it used, RELEASE does not.
  input_script_reset();
  for (const char* l : {"PLAYER 4", "HOLD B", "player 5", "RELEASE", "PRESS a 2"}) ASSERT_EQ(parse(l).result, 1);
  ASSERT_EQ(g_input_script.directive_count, 3);
  EXPECT_EQ(at(0).a, 3);
  EXPECT_EQ(at(1).a, 4);
  EXPECT_EQ(at(2).a, 4);
  EXPECT_EQ(g_input_script.port_used[3], 1);
  EXPECT_EQ(g_input_script.port_used[4], 1);  // PLAYER marks it too
  EXPECT_EQ(g_input_script.port_used[0], 0);
  // Blank, white-space-only and comment lines add nothing.
  for (const char* l : {"", "   \t", "# comment", "   # WAIT 3", "\r\n"}) {
    const Parsed p = parse(l);
    EXPECT_EQ(p.result, 1) << l;
    EXPECT_EQ(p.err, "") << l;
  }
  EXPECT_EQ(g_input_script.directive_count, 3);
}

TEST_F(InputScript, RefusedLinesAndTheirMessage) {
  const char* kCases[] = {
      "12",        // frame without buttons
      "12   ",     // the same after trimming
      "12 P1:",    // prefix without buttons
      "12 P7:A",   // 7 is no port: the whole remainder is a button name
      "12 A + B",  // no spaces around names
      "12 A+",     // empty name
      "12 X",      // not scriptable
      "12 MODE",
      "JUMP 3",  // unknown word
      "WAIT",    // missing arguments
      "HOLD",
      "HOLD X",
      "RELEASE Y",
      "PRESS A",
      "ASSERT_RAM8 FF0000",
      "WAIT_RAM16 FF0000",
      "WRITE_RAM32 FF0000",
      "SAVE_STATE",
      "LOAD_STATE",
      "DUMP_RAM",
      "DUMP_VRAM",
      "PLAYER",
      "PLAYER 0",
      "PLAYER 7",
      "PLAYER 12",
      "WRITE_CPU_A7",
      "RESTART_GAME",
  };
  for (const char* line : kCases) {
    input_script_reset();
    const Parsed p = parse(line, 17);
    EXPECT_EQ(p.result, 0) << line;
    std::string trimmed = line;
    trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
    EXPECT_EQ(p.err, "input_script: parse error at line 17: " + trimmed + "\n") << line;
    EXPECT_EQ(g_input_script.directive_count, 0) << line;
  }
  // The message shows the line trimmed and without its comment.
  EXPECT_EQ(parse("   BOGUS  1 2  # note \n", 3).err, "input_script: parse error at line 3: BOGUS  1 2\n");
}

// A number or address that is not entirely one is refused by name, never read by the part that parses.
TEST_F(InputScript, MalformedNumbersAreRefusedByName) {
  const struct {
    const char* line;
    const char* text;  // the argument named
    const char* expected;
  } kCases[] = {
      {"WAIT abc", "abc", "a number of frames in 0..2147483647"},
      {"WAIT 10x", "10x", "a number of frames in 0..2147483647"},
      {"WAIT 0x", "0x", "a number of frames in 0..2147483647"},
      {"WAIT 099", "099", "a number of frames in 0..2147483647"},  // a leading 0 is octal
      {"WAIT 99999999999", "99999999999", "a number of frames in 0..2147483647"},
      {"WAIT -1", "-1", "a number of frames in 0..2147483647"},
      {"PRESS START 3f", "3f", "a number of frames in 0..2147483647"},
      {"PRESS START -2", "-2", "a number of frames in 0..2147483647"},
      {"WRITE_RAM8 ZZ 01", "ZZ", "a hexadecimal address in 0..FFFFFF"},
      {"ASSERT_RAM8 FF0O10 08", "FF0O10", "a hexadecimal address in 0..FFFFFF"},  // letter O for zero
      {"WAIT_RAM8 $FF0010 08", "$FF0010", "a hexadecimal address in 0..FFFFFF"},
      {"WRITE_RAM16 -FF0000 1", "-FF0000", "a hexadecimal address in 0..FFFFFF"},
      {"ASSERT_RAM16 FF0010 O8", "O8", "a hexadecimal value in 0..FFFF"},
      {"WRITE_RAM32 FF0000 123456789", "123456789", "a hexadecimal value in 0..FFFFFFFF"},  // beyond 32 bits
      // A value or address wider than the directive compares or writes would be cut to its low bits.
      {"ASSERT_RAM8 0FF0 108", "108", "a hexadecimal value in 0..FF"},
      {"WAIT_RAM8 FF0000 100", "100", "a hexadecimal value in 0..FF"},
      {"WRITE_RAM8 FF0000 1FF", "1FF", "a hexadecimal value in 0..FF"},
      {"ASSERT_RAM16 FF0000 10000", "10000", "a hexadecimal value in 0..FFFF"},
      {"WAIT_RAM16 FF0000 1BEEF", "1BEEF", "a hexadecimal value in 0..FFFF"},
      {"WRITE_RAM16 FF0000 12345", "12345", "a hexadecimal value in 0..FFFF"},
      {"ASSERT_RAM8 1FF0010 08", "1FF0010", "a hexadecimal address in 0..FFFFFF"},
      {"WAIT_RAM16 FFFFFFFF 0", "FFFFFFFF", "a hexadecimal address in 0..FFFFFF"},
      {"WRITE_RAM32 1000000 0", "1000000", "a hexadecimal address in 0..FFFFFF"},
      {"WRITE_CPU_A7 1000000", "1000000", "a hexadecimal address in 0..FFFFFF"},
      {"WRITE_CPU_A7 FFG0", "FFG0", "a hexadecimal address in 0..FFFFFF"},
      {"WRITE_CPU_A7 -1", "-1", "a hexadecimal address in 0..FFFFFF"},
      {"WRITE_CPU_A7 FFFFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFF", "a hexadecimal address in 0..FFFFFF"},
      {"RESTART_GAME 0", "0", "a hexadecimal address in 1..FFFFFF"},
      {"RESTART_GAME 1000000", "1000000", "a hexadecimal address in 1..FFFFFF"},
      {"EXIT 256", "256", "an exit code in 0..255"},
      {"EXIT -1", "-1", "an exit code in 0..255"},
      {"EXIT 0x100", "0x100", "an exit code in 0..255"},
      {"EXIT 1a", "1a", "an exit code in 0..255"},
      {"99999999999 START", "99999999999", "a frame number in 0..2147483647"},
  };
  for (const auto& c : kCases) {
    input_script_reset();
    const Parsed p = parse(c.line, 4);
    EXPECT_EQ(p.result, 0) << c.line;
    EXPECT_EQ(p.err, std::string("input_script: line 4: '") + c.text + "' is not " + c.expected +
                         "\ninput_script: parse error at line 4: " + c.line + "\n");
    EXPECT_EQ(g_input_script.directive_count, 0) << c.line;
  }
  // Loading names the file, and the script is not run.
  expect_load_refused("WAIT 1\nASSERT_RAM8 FF0O10 08\nEXIT\n",
                      "line 2: 'FF0O10' is not a hexadecimal address in 0..FFFFFF", "line 2: ASSERT_RAM8 FF0O10 08");
}

// A word past a directive's arguments is refused by name, never dropped: the line may mean more than it does.
TEST_F(InputScript, ExtraWordsAreRefusedByName) {
  const struct {
    const char* line;
    const char* why;
  } kCases[] = {
      {"WAIT 5 junk", "'junk' is one word too many: WAIT takes 1 argument"},
      {"ASSERT_RAM8 0FF0 08 junk", "'junk' is one word too many: ASSERT_RAM8 takes 2 arguments"},
      {"WAIT_RAM16 FF0000 1 2 3", "'2' is one word too many: WAIT_RAM16 takes 2 arguments"},
      {"WRITE_RAM32 FF0000 1 ff", "'ff' is one word too many: WRITE_RAM32 takes 2 arguments"},
      {"HOLD A B", "'B' is one word too many: HOLD takes 1 argument"},
      {"RELEASE A START", "'START' is one word too many: RELEASE takes at most 1 argument"},
      {"PRESS C 3 4", "'4' is one word too many: PRESS takes 2 arguments"},
      {"WRITE_CPU_A7 FF00 12", "'12' is one word too many: WRITE_CPU_A7 takes 1 argument"},
      {"RESTART_GAME 214 0", "'0' is one word too many: RESTART_GAME takes 1 argument"},
      {"EXIT 1 2", "'2' is one word too many: EXIT takes at most 1 argument"},
      {"PLAYER 2 3", "'3' is one word too many: PLAYER takes 1 argument"},
  };
  for (const auto& c : kCases) {
    input_script_reset();
    const Parsed p = parse(c.line, 6);
    EXPECT_EQ(p.result, 0) << c.line;
    EXPECT_EQ(p.err, std::string("input_script: line 6: ") + c.why + "\ninput_script: parse error at line 6: " + c.line +
                         "\n");
    EXPECT_EQ(g_input_script.directive_count, 0) << c.line;
    EXPECT_EQ(g_input_script.current_port, 0) << c.line;
  }
  // Loading names the file.
  expect_load_refused("WAIT 1\nWAIT 5 junk\nEXIT\n", "line 2: 'junk' is one word too many: WAIT takes 1 argument",
                      "line 2: WAIT 5 junk");
}

// A run that ends before its script says what was left; an assertion among it is reported as unchecked.
TEST_F(InputScript, ARunEndedBeforeTheScriptSaysWhatWasLeft) {
  const struct {
    const char* script;
    uint64_t ticks;  // steps run before the end
    const char* said;  // after "input_script: the run ended before the script: "; null: nothing said
    bool unchecked;
  } kCases[] = {
      {"WAIT 2\nWAIT_RAM8 FF0000 77\n# note\nASSERT_RAM8 FF0001 00\n\nASSERT_RAM16 FF0002 0\nEXIT\n", 3,
       "4 lines of SCRIPT not run, the next WAIT_RAM8 at line 2; 2 assertions left unchecked, the first at line 4", true},
      {"WAIT 10\nASSERT_RAM8 FF0001 00\n", 4,
       "1 line of SCRIPT not run, the next ASSERT_RAM8 at line 2; 1 assertion left unchecked, the first at line 2", true},
      {"WAIT 1\n500 START\n600 -\nEXIT 4\n", 2, "3 lines of SCRIPT not run, the next frame line at line 2", false},
      {"WAIT 1\nWAIT 50\n", 2, nullptr, false},  // only a wait was left: nothing more to run
      {"WAIT 1\nASSERT_RAM8 FF0001 00\n", 2, nullptr, false},
  };
  const std::string dir = make_temp_dir(), path = dir + "/checks.txt";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    write_file_text(path, c.script);
    testing::internal::CaptureStderr();
    ASSERT_EQ(input_script_load(path.c_str()), 1);
    testing::internal::GetCapturedStderr();
    g_work_ram[0] = g_work_ram[1] = g_work_ram[2] = g_work_ram[3] = 0;
    for (uint64_t t = 1; t <= c.ticks; ++t) step(t);
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_script_report_unfinished(), c.unchecked);
    std::string said;
    if (c.said) {
      said = std::string("input_script: the run ended before the script: ") + c.said + "\n";
      said.replace(said.find("SCRIPT"), 6, path);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
  }
  // A script that did not load has nothing left to say.
  input_script_reset();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(input_script_report_unfinished());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::filesystem::remove_all(dir);
}

TEST_F(InputScript, DirectiveLimitCountsTwoPerFrameLine) {
  g_input_script.directive_count = kInputScriptMaxDirectives - 2;
  EXPECT_EQ(parse("1 A").result, 1);
  EXPECT_EQ(g_input_script.directive_count, kInputScriptMaxDirectives);
  const Parsed p = parse("WAIT 1", 9);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.err, "input_script: too many directives (>32768)\ninput_script: parse error at line 9: WAIT 1\n");
  g_input_script.directive_count = kInputScriptMaxDirectives - 1;
  EXPECT_EQ(parse("WAIT 1").result, 1);
  g_input_script.directive_count = kInputScriptMaxDirectives - 1;
  EXPECT_EQ(parse("2 B").result, 0);  // would need directive 32,769
  EXPECT_EQ(parse("  # still fine").result, 1);
}

TEST_F(InputScript, ButtonNames) {
  const struct {
    const char* name;
    int bit;
  } kCases[] = {{"UP", 0x01}, {"down", 0x02},  {"Left", 0x04}, {"RIGHT", 0x08}, {"b", 0x10}, {"C", 0x20},
                {"a", 0x40},  {"StArT", 0x80}, {"X", -1},      {"Mode", -1},    {"", -1},    {"STARTX", -1}};
  for (const auto& c : kCases) EXPECT_EQ(input_script_button_bit(c.name), c.bit) << c.name;
}

TEST_F(InputScript, FrameLinesApplyAfterTheirTick) {
  load({"0 A", "1 P2:B", "1 P2:C", "3 -"});
  // Only one tick's worth: frame 0 and frame 1 lines run in the same (first) step.
  step(1);
  EXPECT_EQ(g_input_script.held[0], 0x40);
  EXPECT_EQ(g_input_script.held[1], 0x20);  // the later line wins
  step(2);
  EXPECT_EQ(g_input_script.held[0], 0x40);
  step(3);
  EXPECT_EQ(g_input_script.held[0], 0x00);
  EXPECT_EQ(g_input_script.cursor, g_input_script.directive_count);
}

TEST_F(InputScript, PressHoldReleaseAndWaits) {
  load({"PRESS START 1", "WAIT 0", "HOLD A", "WAIT 2", "HOLD B", "PRESS C 3", "RELEASE B", "WAIT 5", "5 UP", "RELEASE",
        "PRESS A 0"});
  step(1);  // PRESS START for one tick, WAIT 0 goes on, HOLD A, WAIT 2 stops
  EXPECT_EQ(g_input_script.held[0], 0xC0);
  step(2);  // Start released by its deadline; still waiting
  EXPECT_EQ(g_input_script.held[0], 0x40);
  step(3);  // B held then released; C pressed until tick 6; WAIT 5 until tick 8
  EXPECT_EQ(g_input_script.held[0], 0x60);
  step(6);
  EXPECT_EQ(g_input_script.held[0], 0x40);
  step(8);  // frame 5 line replaces the whole byte; RELEASE clears all; PRESS 0 releases
  EXPECT_EQ(g_input_script.held[0], 0x00);
  EXPECT_EQ(g_input_script.cursor, g_input_script.directive_count);

  // A frame line cancels pending timed releases of its port.
  input_script_reset();
  load({"PRESS B 5", "2 B+A"});
  step(1);
  step(2);
  EXPECT_EQ(g_input_script.held[0], 0x50);
  step(9);
  EXPECT_EQ(g_input_script.held[0], 0x50);
}

TEST_F(InputScript, MemoryWaitsWritesRequestsAndExit) {
  load({"WRITE_RAM16 FF0100 1234", "WAIT_RAM16 FF0100 5678", "WRITE_RAM8 FF0103 9A", "WRITE_RAM32 FFFFFE 11223344",
        "WRITE_RAM8 A01F00 42", "ASSERT_RAM8 A01F00 42", "WRITE_CPU_A7 FFFE00", "RESTART_GAME 214", "SCREENSHOT",
        "SAVE_STATE a.bin", "LOAD_STATE b.bin", "DUMP_RAM c.bin", "DUMP_VRAM d.bin", "EXIT 9", "WAIT 1"});
  step(1);
  EXPECT_EQ(g_input_script.cursor, 1);  // waiting for the word
  EXPECT_EQ(g_work_ram[0x100], 0x12);
  EXPECT_EQ(g_work_ram[0x101], 0x34);
  g_work_ram[0x100] = 0x56;
  g_work_ram[0x101] = 0x78;
  step(2);
  EXPECT_EQ(g_work_ram[0x103], 0x9A);
  EXPECT_EQ(g_work_ram[0xFFFE], 0x11);  // the low half wraps to $000000 and goes through the bus
  EXPECT_EQ(g_work_ram[0xFFFF], 0x22);
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  EXPECT_EQ(taken(), "RESTART_GAME $000214\nSCREENSHOT screenshot.png\nSAVE_STATE a.bin\nLOAD_STATE b.bin\n"
                     "DUMP_RAM c.bin\nDUMP_VRAM d.bin\n");
  EXPECT_TRUE(g_input_script.exit_requested);
  EXPECT_EQ(g_input_script.exit_code, 9);
  EXPECT_EQ(g_input_script.cursor, 14);  // EXIT advances and stops
  EXPECT_EQ(log_,
            "[input_script] WRITE_RAM16 at frame 1 ($FF0100=$1234)\n"
            "[input_script] WRITE_RAM8 at frame 2 ($FF0103=$9A)\n"
            "[input_script] WRITE_RAM32 at frame 2 ($FFFFFE=$11223344)\n"
            "[input_script] WRITE_RAM8 at frame 2 ($A01F00=$42)\n"
            "[input_script] WRITE_CPU_A7 at frame 2 ($FFFE00)\n"
            "[input_script] RESTART_GAME requested at frame 2 (pc=$000214)\n"
            "[input_script] SCREENSHOT requested at frame 2 (path=screenshot.png)\n"
            "[input_script] SAVE_STATE requested at frame 2 (path=a.bin)\n"
            "[input_script] LOAD_STATE requested at frame 2 (path=b.bin)\n"
            "[input_script] DUMP_RAM requested at frame 2 (path=c.bin)\n"
            "[input_script] DUMP_VRAM requested at frame 2 (path=d.bin)\n"
            "[input_script] EXIT 9 at frame 2\n");
}

// Two requests of a kind in one step both wait, with every other kind, in the order made; a later step's join
// behind those not yet taken.
TEST_F(InputScript, EveryRequestWaitsInTheOrderMade) {
  load({"SAVE_STATE a.bin", "SCREENSHOT one.png", "SAVE_STATE b.bin", "LOAD_STATE c.bin", "LOAD_STATE d.bin",
        "DUMP_RAM e.bin", "WAIT 0", "DUMP_VRAM f.bin", "DUMP_RAM g.bin", "RESTART_GAME 200", "DUMP_VRAM h.bin",
        "SCREENSHOT two.png", "RESTART_GAME 214", "WAIT 1", "SAVE_STATE i.bin", "LOAD_STATE j.bin"});
  step(1);
  EXPECT_EQ(taken(), "SAVE_STATE a.bin\nSCREENSHOT one.png\nSAVE_STATE b.bin\nLOAD_STATE c.bin\nLOAD_STATE d.bin\n"
                     "DUMP_RAM e.bin\nDUMP_VRAM f.bin\nDUMP_RAM g.bin\nRESTART_GAME $000200\nDUMP_VRAM h.bin\n"
                     "SCREENSHOT two.png\nRESTART_GAME $000214\n");
  EXPECT_EQ(taken(), "");
  step(2);
  EXPECT_EQ(taken(), "SAVE_STATE i.bin\nLOAD_STATE j.bin\n");
  // Not taken after a step, they stay, and the next step's join behind them.
  input_script_reset();
  load({"DUMP_RAM x.bin", "WAIT 1", "DUMP_RAM y.bin", "SCREENSHOT"});
  step(1);
  step(2);
  EXPECT_EQ(taken(), "DUMP_RAM x.bin\nDUMP_RAM y.bin\nSCREENSHOT screenshot.png\n");
}

TEST_F(InputScript, InactiveScriptDoesNothing) {
  ASSERT_EQ(parse("0 START").result, 1);
  step(5);
  EXPECT_EQ(g_input_script.held[0], 0);
  EXPECT_EQ(g_input_script.cursor, 0);
}

using InputScriptDeath = InputScript;

TEST_F(InputScriptDeath, FailedAssertionEndsWithCodeThree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_work_ram[0x10] = 0x12;
        g_work_ram[0x11] = 0x34;
        input_script_reset();
        input_script_parse_line("ASSERT_RAM8 FF0010 12", 1);
        input_script_parse_line("ASSERT_RAM16 FF0010 1235", 2);
        g_input_script.active = true;
        input_script_step(40);
      },
      ::testing::ExitedWithCode(3), "reason: input_script line 2: ASSERT_RAM16 \\$FF0010 expected \\$1235 got \\$1234");
  EXPECT_EXIT(
      {
        input_script_reset();
        input_script_parse_line("ASSERT_RAM8 FF0011 FF", 5);
        g_input_script.active = true;
        input_script_step(1);
      },
      ::testing::ExitedWithCode(3), "input_script line 5: ASSERT_RAM8 \\$FF0011 expected \\$FF got \\$00");
}

}  // namespace
