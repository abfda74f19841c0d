// Input scripts driving the real executable on the cartridge: presses seen by the game, memory checks and writes,
// requests served by the frame loop, the script's own exit code and the fatal assertion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/png_read.h"
#include "support/run_process.h"

namespace {

class InputScriptRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  ProcessResult run(const std::string& script, std::vector<std::string> extra = {}, std::vector<std::string> env = {}) {
    write_file_text(dir_ + "/script.txt", script);
    // The frame limit ends a script that never reaches its exit.
    std::vector<std::string> args = {"--turbo", "--max-frames", "900", "--input-script", dir_ + "/script.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(TRELVANE_CART);
    env.push_back("GENESIS_USER_DIR=" + dir_);
    return run_process(TRELVANE_EXE, args, env, dir_);
  }
  static bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }
  static off_t file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }
  std::string dir_;
};

TEST_F(InputScriptRun, PressesReachTheGameAndTheScriptChoosesTheExitCode) {
  // Pad 1 is read by the HBlank handler into $FFFF8E (SACBRLDU, active high).
  ProcessResult r =
      run("WAIT 20  # the game reads its pads once set up\n"
          "PRESS START 3\n"
          "WAIT 2\n"
          "ASSERT_RAM8 FFFF8E 80\n"
          "WAIT 3\n"
          "ASSERT_RAM8 FFFF8E 00\n"
          "5 P1:A+B\n"
          "WAIT 2\n"
          "ASSERT_RAM8 FFFF8E 50\n"
          "WRITE_RAM16 FF0100 BEEF\n"
          "ASSERT_RAM16 FF0100 BEEF\n"
          "WAIT_RAM16 FFF628 0040  # VBlank count\n"
          "EXIT 5\n");
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_TRUE(has(r.err, "input_script: loaded 14 directives from " + dir_ + "/script.txt\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[input_script] WRITE_RAM16 at frame 28 ($FF0100=$BEEF)\n")) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\\[input_script\\] EXIT 5 at frame [0-9]+\n"))) << r.err;
  EXPECT_TRUE(has(r.err, "[input_script] exiting per script directive (code=5)\n")) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(InputScriptRun, FailedAssertionWritesACrashReportAndEndsWithThree) {
  // $FF0003 becomes $5A once the Z80 driver is set up.
  ProcessResult r = run("WAIT_RAM8 FF0003 5A\nASSERT_RAM8 FF0003 00\n");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(has(r.err, "reason: input_script line 2: ASSERT_RAM8 $FF0003 expected $00 got $5A")) << r.err;
  EXPECT_TRUE(has(read_file_text(dir_ + "/last_error.log"), "input_script line 2: ASSERT_RAM8 $FF0003")) << r.err;
}

// A path is the rest of its line, spaces and all. (The scripts name their files in the user folder, the test's own,
// without it: a line holds at most 255 characters, and the temporary folder may be long.)
TEST_F(InputScriptRun, RequestsAreServedAfterTheStep) {
  ProcessResult r = run("WAIT 4\nDUMP_RAM ram.bin\nDUMP_VRAM vram.bin\nSAVE_STATE My States.bin  # a comment\n"
                        "SCREENSHOT shot.png\nWAIT 1\nEXIT\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[input_script] DUMP_RAM requested at frame 5 (path=ram.bin)\n")) << r.err;
  EXPECT_EQ(file_size(dir_ + "/ram.bin"), 65536) << r.err;
  EXPECT_EQ(file_size(dir_ + "/vram.bin"), 65536) << r.err;
  EXPECT_GT(file_size(dir_ + "/My States.bin"), 100000) << r.err;
  EXPECT_EQ(file_size(dir_ + "/My"), -1) << r.err;
  EXPECT_GT(file_size(dir_ + "/shot.png"), 0) << r.err;
  EXPECT_TRUE(has(r.err, "[input_script] exiting per script directive (code=0)\n")) << r.err;

  // The state written by the script loads back, and the run goes on from it.
  ProcessResult again = run("LOAD_STATE My States.bin\nWAIT 1\nEXIT 4\n");
  EXPECT_EQ(again.exit_code, 4) << again.err;
}

// Two requests of each kind in one frame are each served, in the order the script made them: a dump after a load
// holds the memory of that load, not of the last one.
TEST_F(InputScriptRun, EveryRequestOfAFrameIsServedInTheOrderMade) {
  const std::string d = dir_ + "/";
  ProcessResult r = run("WAIT 20\nSAVE_STATE a.bin\nDUMP_RAM ram_a.bin\nWAIT 40\nSAVE_STATE b.bin\nSAVE_STATE c.bin\n"
                        "DUMP_RAM ram_b.bin\nDUMP_RAM ram_c.bin\nSCREENSHOT one.png\nSCREENSHOT two.png\n"
                        "DUMP_VRAM vram_1.bin\nDUMP_VRAM vram_2.bin\nWAIT 1\nEXIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"b.bin", "c.bin"}) EXPECT_TRUE(has(r.err, "[SAVE] saved " + d + name + "\n")) << r.err;
  EXPECT_EQ(read_file_text(d + "b.bin"), read_file_text(d + "c.bin"));
  EXPECT_EQ(read_file_text(d + "ram_b.bin"), read_file_text(d + "ram_c.bin"));
  EXPECT_NE(read_file_text(d + "ram_a.bin"), read_file_text(d + "ram_b.bin"));
  for (const char* name : {"one.png", "two.png"}) EXPECT_GT(file_size(d + name), 0) << name;
  for (const char* name : {"ram_c.bin", "vram_1.bin", "vram_2.bin"}) EXPECT_EQ(file_size(d + name), 65536) << name;

  ProcessResult loads = run("WAIT 5\nLOAD_STATE a.bin\nDUMP_RAM x.bin\nLOAD_STATE b.bin\nDUMP_RAM y.bin\nWAIT 1\nEXIT\n");
  ASSERT_EQ(loads.exit_code, 0) << loads.err;
  for (const char* name : {"a.bin", "b.bin"}) EXPECT_TRUE(has(loads.err, "[LOAD] loaded " + d + name + "\n")) << loads.err;
  EXPECT_EQ(read_file_text(d + "x.bin"), read_file_text(d + "ram_a.bin"));
  EXPECT_EQ(read_file_text(d + "y.bin"), read_file_text(d + "ram_b.bin"));
}

// A save that must wait (asked right after a restart) holds the requests made after it in the same frame: they
// are served after it, in order, and show the machine it saved, in either core. When the run ends while it waits,
// it is given up and they are served then.
TEST_F(InputScriptRun, RequestsAfterAWaitingSaveWaitWithIt) {
  const std::string d = dir_ + "/";
  for (const char* core : {"GENESIS_FORCE_INTERP=0", "GENESIS_FORCE_INTERP=1"}) {
    SCOPED_TRACE(core);
    const ProcessResult r = run(
        "WAIT 30\nRESTART_GAME 214\nSAVE_STATE s.bin\nDUMP_VRAM v.bin\nDUMP_RAM r.bin\nSCREENSHOT p.png\nWAIT 3\nEXIT\n",
        {}, {core});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    size_t at = 0;
    for (const std::string& line : {"[SAVE] saved " + d + "s.bin\n", "[VRAMDUMP] wrote " + d + "v.bin ",
                                    "[RAMDUMP] wrote " + d + "r.bin\n", "[SCREENSHOT] wrote " + d + "p.png\n"}) {
      const size_t found = r.err.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << " after the lines before it\n" << r.err;
      at = found + line.size();
    }
    const std::string state = read_file_text(d + "s.bin");
    for (const char* dump : {"v.bin", "r.bin"}) {
      const std::string bytes = read_file_text(d + dump);
      ASSERT_EQ(bytes.size(), 65536u) << dump;
      EXPECT_NE(state.find(bytes), std::string::npos) << dump << " is not of the saved machine";
    }
  }
  const ProcessResult r = run("WAIT 30\nRESTART_GAME 214\nSAVE_STATE late.bin\nDUMP_RAM late.ram\nEXIT\n");
  EXPECT_EQ(r.exit_code, 2) << r.err;
  const size_t given_up = r.err.find("[SAVE] failed: " + d + "late.bin: the run ended before the game reached a point");
  ASSERT_NE(given_up, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[RAMDUMP] wrote " + d + "late.ram\n", given_up), std::string::npos) << r.err;
}

TEST_F(InputScriptRun, RestartRunsTheGameAgainFromTheAddress) {
  // The boot code clears work RAM: a value written before the restart is gone after it.
  ProcessResult r =
      run("WAIT 30\nWRITE_RAM16 FF0100 BEEF\nRESTART_GAME 214\nWAIT 5\nASSERT_RAM16 FF0100 0000\nEXIT 6\n");
  EXPECT_EQ(r.exit_code, 6) << r.err;
  EXPECT_TRUE(has(r.err, "[input_script] RESTART_GAME requested at frame 31 (pc=$000214)\n")) << r.err;
}

TEST_F(InputScriptRun, BuiltInTestInputFromTheCommandLine) {
  // Start on ticks 26 and 27, Right from tick 29 on; the script checks what the game read.
  ProcessResult r = run("WAIT 27\nASSERT_RAM8 FFFF8E 80\nWAIT 4\nASSERT_RAM8 FFFF8E 08\nEXIT 2\n",
                        {"--script-start", "26", "--script-right", "29"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
}

// The cartridge draws one lamp per button on lines 8-15 (pad 1: S A C B R L D U) and 16-23 (pad 2), 8 pixels wide
// every 12 from x = 16: a box when up, a ball when held. The same frame with and without held buttons differs
// exactly in the lamps of those buttons.
TEST_F(InputScriptRun, HeldButtonsLightTheirLampsOnScreen) {
  auto shot = [&](const std::string& name, const std::string& held) {
    ProcessResult r = run(held + "WAIT 20\nSCREENSHOT " + name + "\nWAIT 1\nEXIT\n");
    EXPECT_TRUE(has(r.err, "[input_script] SCREENSHOT requested at frame 60 ")) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return png_read_rgb(dir_ + "/" + name);
  };
  const PngImage idle = shot("idle.png", "40 P1:-\n40 P2:-\n");
  const PngImage held = shot("held.png", "40 P1:A+RIGHT+START\n40 P2:B+UP\n");
  ASSERT_EQ(idle.w, 320);
  ASSERT_EQ(held.w, 320);
  ASSERT_EQ(idle.h, held.h);
  auto lamp_differs = [&](int pad, int i) {
    for (int y = 8 + 8 * pad; y < 16 + 8 * pad; ++y)
      for (int x = 16 + 12 * i; x < 24 + 12 * i; ++x)
        if (idle.rgb[y * 320 + x] != held.rgb[y * 320 + x]) return true;
    return false;
  };
  const struct {
    int pad, lamps;
    std::vector<int> lit;
  } pads[] = {{0, 8, {0, 1, 4}}, {1, 12, {3, 7}}};  // S, A, R; B, U
  for (const auto& p : pads) {
    for (int i = 0; i < p.lamps; ++i) {
      const bool lit = std::find(p.lit.begin(), p.lit.end(), i) != p.lit.end();
      EXPECT_EQ(lamp_differs(p.pad, i), lit) << "pad " << p.pad + 1 << " lamp " << i;
    }
  }
  // Nothing else of the picture depends on the pads.
  size_t other = 0;
  for (int y = 24; y < idle.h; ++y)
    for (int x = 0; x < 320; ++x) other += idle.rgb[y * 320 + x] != held.rgb[y * 320 + x];
  EXPECT_EQ(other, 0u);
}

// A load, save, dump or screenshot of the script that fails is reported, and the run does not end as a success:
// an EXIT without a code, or the frame limit, gives 2 (a failed --load-state's code); an EXIT with a code keeps it.
TEST_F(InputScriptRun, FailedRequestsEndTheRunWithTwo) {
  const std::string missing = "absent/";
  const struct {
    std::string request, failure;
    const char* end;
    int code;
  } kCases[] = {
      {"LOAD_STATE " + missing + "state.bin", "LOAD_STATE failed (path=" + missing + "state.bin)", "EXIT\n", 2},
      {"SAVE_STATE " + missing + "state.bin", "SAVE_STATE failed (path=" + missing + "state.bin)", "EXIT 0\n", 2},
      {"DUMP_RAM " + missing + "ram.bin", "DUMP_RAM failed (path=" + missing + "ram.bin)", "", 2},
      {"SCREENSHOT " + missing + "shot.png", "SCREENSHOT failed (path=" + missing + "shot.png)", "EXIT 7\n", 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request);
    const ProcessResult r = run("WAIT 2\n" + c.request + "\nWAIT 1\n" + c.end, {"--max-frames", "8"});
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_TRUE(has(r.err, "[input_script] " + c.failure + "\n")) << r.err;
  }
}

// A run ended by its frame limit before the script's end says what was left; an assertion left unchecked keeps
// the run from ending as a success.
TEST_F(InputScriptRun, AFrameLimitBeforeTheScriptsEndIsSaid) {
  const struct {
    const char* script;
    std::string said;
    int code;
  } kCases[] = {
      // $FF0003 becomes $5A once the Z80 driver is set up, never $77.
      {"WAIT 2\nWAIT_RAM8 FF0003 77\nASSERT_RAM8 FF0003 5A\nEXIT\n",
       "3 lines of SCRIPT not run, the next WAIT_RAM8 at line 2; 1 assertion left unchecked, the first at line 3", 2},
      {"WAIT 2\n500 START\nEXIT 4\n", "2 lines of SCRIPT not run, the next frame line at line 2", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    const ProcessResult r = run(c.script, {"--max-frames", "30"});
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    std::string said = "input_script: the run ended before the script: " + c.said + "\n";
    said.replace(said.find("SCRIPT"), 6, dir_ + "/script.txt");
    EXPECT_TRUE(has(r.err, said)) << r.err;
    EXPECT_TRUE(has(r.err, "[DONE] 30 frames completed\n")) << r.err;
  }
}

TEST_F(InputScriptRun, ScriptThatDoesNotLoadEndsTheRunBeforeTheGame) {
  const struct {
    const char* script;  // null: no script file at all
    std::string message;
  } kCases[] = {
      {"WAIT 1\n  PRESS X 3  # no X on a script pad\nEXIT 9\n", "input_script: parse error at line 2: PRESS X 3\n"},
      {"WAIT 1\nEXIT 256\n", "input_script: parse error at line 2: EXIT 256\n"},
      // Checks that would pass on the low byte alone, or with a word the script does not read.
      {"WAIT 1\nASSERT_RAM8 FF0003 15A\nEXIT\n",
       "input_script: " + dir_ + "/script.txt line 2: '15A' is not a hexadecimal value in 0..FF\n"},
      {"ASSERT_RAM8 FF0003 00 junk\n",
       "input_script: " + dir_ + "/script.txt line 1: 'junk' is one word too many: ASSERT_RAM8 takes 2 arguments\n"},
      // A mistyped address (letter O for zero) would check another one and pass.
      {"WAIT 1\nASSERT_RAM8 FF0O10 08\nEXIT\n",
       "input_script: " + dir_ + "/script.txt line 2: 'FF0O10' is not a hexadecimal address in 0..FFFFFF\n"},
      {nullptr, "input_script: cannot open '"},
  };
  for (const auto& c : kCases) {
    std::remove((dir_ + "/script.txt").c_str());
    ProcessResult r =
        c.script ? run(c.script, {"--max-frames", "5"})
                 : run_process(TRELVANE_EXE,
                               {"--turbo", "--max-frames", "5", "--input-script", dir_ + "/absent.txt", TRELVANE_CART},
                               {"GENESIS_USER_DIR=" + dir_}, dir_);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    EXPECT_FALSE(has(r.err, "input_script: loaded")) << r.err;
    EXPECT_FALSE(has(r.err, "[VIDEO] window")) << r.err;  // stopped before the game's window
  }
}

}  // namespace
