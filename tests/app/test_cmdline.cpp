// Command-line parsing: option table, argument rules, conflicts, messages and exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_options.h"
#include "support/run_process.h"

namespace {

// Checks how the command line becomes run options, mostly by calling the parser in-process and
// once by starting the real executable. Most tests are tables: a row holds an argument list and
// the expected outcome, and a loop feeds the list through parse(), which returns the parser's
// verdict (exit code, error text, notes) together with the filled options. The launcher test
// passes those options on to the skip decision, and the range test also calls the memory-log
// parser directly. Cases share no state, so rows can be added or reordered freely.
struct Parsed {
  RunOptionsResult result;
  RunOptions opts;
};

// Builds an argv with a program name in front, as main would get it, but without main's closing
// null pointer, so the parser has to stop at argc. Note the order: user_dir comes before yield_env
// here and after it in run_options_parse. The argument strings die when this returns, while the
// tests read opts later, so options must hold their own copies of the text.
Parsed parse(std::vector<std::string> args, bool user_dir = true, bool yield_env = false) {
  std::vector<const char*> argv = {"trelvane"};
  // The loop variable must be a reference: c_str() of a per-iteration copy would dangle before the
  // parser runs.
  for (auto& a : args) argv.push_back(a.c_str());
  Parsed p;
  p.result = run_options_parse(static_cast<int>(argv.size()), argv.data(), yield_env, user_dir, &p.opts);
  return p;
}

// message is a bare pointer, often into a string local to the test, so that string must outlive
// the table. The comparison is still by content, because the parser's error is a std::string.
struct ErrorCase {
  std::vector<std::string> args;
  int code;
  const char* message;
};

// Compares the whole error text, final newline included. The rows sit on both sides of the limits:
// 63 and 16385 are refused as capture sizes here, while 64 and 16384 pass in later tests, as does
// 1000000 for --measure-runtime. A missing value has its own message for --measure-runtime but
// shares the bad-value message for --benchmark.
TEST(CmdLine, RefusedLinesGiveTheirMessageAndCode) {
  const std::string range = "--measure-runtime requires 1..1000000 frames\n";
  const std::string bench = "--benchmark requires a positive frame count\n";
  const std::string size = "--capture-size requires WxH\n";
  const std::string measure_combo = "--measure-runtime cannot combine with --benchmark, --turbo or --max-frames\n";
  // Two sizes probe 32-bit wrapping: 4294967360 is 2^32 + 64 and -4294967232 is 64 - 2^32, so both
  // would turn into an acceptable 64 if cut to 32 bits before the range check.
  const ErrorCase cases[] = {
      {{"--capture-size", "63x100"}, 2, size.c_str()},
      {{"--capture-size", "64x16385"}, 2, size.c_str()},
      {{"--capture-size", "640"}, 2, size.c_str()},
      {{"--capture-size", "wide"}, 2, size.c_str()},
      {{"--capture-size", "4294967360x64"}, 2, size.c_str()},  // must not wrap to 64
      {{"--capture-size", "64x-4294967232"}, 2, size.c_str()},
      {{"--measure-runtime", "0"}, 2, range.c_str()},
      {{"--measure-runtime", "-5"}, 2, range.c_str()},
      {{"--measure-runtime", "12abc"}, 2, range.c_str()},
      {{"--measure-runtime", "1000001"}, 2, range.c_str()},
      {{"--measure-runtime", ""}, 2, range.c_str()},
      {{"--measure-runtime"}, 2, "--measure-runtime requires a positive frame count\n"},
      {{"--benchmark", "lots"}, 2, bench.c_str()},
      {{"--benchmark", "0"}, 2, bench.c_str()},
      {{"--benchmark", "-3"}, 2, bench.c_str()},
      {{"rom.bin", "--benchmark"}, 2, bench.c_str()},
      {{"--widescreen"}, 2, "--widescreen requires off, fit, stage, or W:H and a custom renderer\n"},
      {{"--runtime-uncapped"}, 2, "--runtime-uncapped requires --measure-runtime\n"},
      {{"--runtime-uncapped", "--benchmark", "5"}, 2, "--runtime-uncapped requires --measure-runtime\n"},
      {{"--measure-runtime", "5", "--turbo"}, 2, measure_combo.c_str()},
      {{"--measure-runtime", "5", "--max-frames", "3"}, 2, measure_combo.c_str()},
      {{"--benchmark", "3", "--measure-runtime", "5"}, 2, measure_combo.c_str()},
      {{"--capture-out", "d", "--benchmark", "5"},
       2,
       "--capture-* cannot combine with --benchmark/--measure-runtime\n"},
      {{"--capture-wav", "a.wav", "--measure-runtime", "5"},
       2,
       "--capture-* cannot combine with --benchmark/--measure-runtime\n"},
      {{"--capture-out", "d"}, 2, "capture mode needs --exit-at-frame, --capture-to or --max-frames\n"},
      {{"--capture-size", "64x64", "--capture-from", "3"},
       2,
       "capture mode needs --exit-at-frame, --capture-to or --max-frames\n"},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    // The joined arguments label a failure, since all rows report from the same source lines.
    std::string line;
    for (auto& a : c.args) line += a + " ";
    EXPECT_EQ(p.result.exit_code, c.code) << line;
    EXPECT_EQ(p.result.error, c.message) << line;
  }
}

// A mistyped option or value never runs the game as if it were absent: it is refused by name.
TEST(CmdLine, UnknownOptionsAndMalformedValuesAreRefusedByName) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;  // the error's first line
    // True for an unknown option or a missing value, where the option list follows the error;
    // false when the option was recognised but its value is malformed.
    bool lists_options;
  };
  const Case cases[] = {
      {{"--max-framez", "10"}, "unknown option --max-framez", true},
      {{"rom.bin", "-x"}, "unknown option -x", true},
      {{"-"}, "unknown option -", true},
      {{"--max-frames"}, "--max-frames requires a value (N)", true},
      {{"rom.bin", "--load-state"}, "--load-state requires a value (FILE)", true},
      {{"--port", "abc"}, "--port: 'abc' is not a whole number in 0..65535", false},
      {{"--port", "70000"}, "--port: '70000' is not a whole number in 0..65535", false},
      {{"--port", ""}, "--port: '' is not a whole number in 0..65535", false},
      {{"--max-frames", "12abc"}, "--max-frames: '12abc' is not a whole number in 0..2147483647", false},
      {{"--max-frames", "-1"}, "--max-frames: '-1' is not a whole number in 0..2147483647", false},
      {{"--capture-to", "ten"}, "--capture-to: 'ten' is not a whole number in 0..4294967295", false},
      {{"--hash-frames", "0x10"}, "--hash-frames: '0x10' is not a whole number in 0..2147483647", false},
      {{"--psg-vol-div", "loud"}, "--psg-vol-div: 'loud' is not a whole number in -2147483648..2147483647", false},
      {{"--target-fps", "fast"}, "--target-fps: 'fast' is not a number of frames per second", false},
      {{"--target-fps", "nan"}, "--target-fps: 'nan' is not a number of frames per second", false},
      {{"--pacing", "exact"}, "--pacing: 'exact' is not accurate or fiber", false},
      {{"--pacing="}, "--pacing: '' is not accurate or fiber", false},
      {{"--interlace-display=weave"},
       "--interlace-display: 'weave' is not tv, original, squash, raw, full or expanded",
       false},
      {{"--mem-write-log", "0xFF00ZZ"},
       "--mem-write-log: '0xFF00ZZ' is not address ranges like 0xFF0000-0xFF00FF,0xFFF604 with an optional @frames",
       false},
      {{"--mem-write-log", "0xFF0000@soon"},
       "--mem-write-log: '0xFF0000@soon' is not address ranges like 0xFF0000-0xFF00FF,0xFFF604 with an optional "
       "@frames",
       false},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    std::string line;
    for (auto& a : c.args) line += a + " ";
    EXPECT_EQ(p.result.exit_code, 2) << line;
    const std::string& e = p.result.error;
    // Without a newline, find gives npos and substr returns the whole text, so one-line errors
    // work as well.
    EXPECT_EQ(e.substr(0, e.find('\n')), c.first_line) << line;
    // Checked in both directions: the list must also be absent after a malformed value.
    EXPECT_EQ(e.find("options: --capture-out DIR") != std::string::npos, c.lists_options) << line << e;
    if (c.lists_options) {
      // The list names every option the parser takes.
      for (const char* name : {"--max-frames N", "--port N", "--wav FILE", "--no-launcher", "--snd-dump-vint N"})
        EXPECT_NE(e.find(name), std::string::npos) << name;
    }
  }
  // Well-formed values of the same options pass.
  Parsed ok = parse({"--mem-write-log", "0xFF0000-0xFF00FF,16,010@5", "--pacing=fiber", "--interlace-display",
                     "squash", "--port", "0", "--target-fps", "-1", "--hash-frames", "+3"});
  // The accepted line mixes --name=value with separate values, and takes -1 as the value of
  // --target-fps instead of reading it as an option.
  EXPECT_EQ(ok.result.exit_code, 0) << ok.result.error;
  // An explicit plus sign is accepted: "+3" gives 3.
  EXPECT_EQ(ok.opts.hash_frames, 3);
}

// The same arguments fail or pass depending only on the user_dir flag. This refusal has exit code
// 1, unlike the usage errors above, which give 2.
TEST(CmdLine, ReplayNeedsUserDirectory) {
  Parsed without = parse({"--replay-diagnostic", "r.replay"}, false);
  EXPECT_EQ(without.result.exit_code, 1);
  EXPECT_EQ(without.result.error, "Replay requires an isolated GENESIS_USER_DIR; use tools/replay_diagnostic\n");
  Parsed with = parse({"--replay-diagnostic", "r.replay"}, true);
  // ASSERT, because the next check dereferences replay_report, which need not hold a value after a
  // refusal.
  ASSERT_EQ(with.result.exit_code, 0);
  EXPECT_EQ(*with.opts.replay_report, "r.replay");
  EXPECT_TRUE(with.opts.no_launcher);
}

// frame_limit is 0 where the arguments set no limit.
struct LimitCase {
  std::vector<std::string> args;
  int32_t frame_limit;
  bool turbo;
  bool no_launcher;
};

// --capture-to names the last frame inclusively, counted from 0, so 99 gives a limit of 100.
// --exit-at-frame feeds the limit only in capture mode: alone it leaves 0, with --capture-out it
// gives 50 despite --max-frames 80. The 4294967295 row has no room for that plus one in 32 bits,
// and must still yield 7. Capture and --benchmark imply turbo; --measure-runtime does not, even
// uncapped.
TEST(CmdLine, FrameLimitTurboAndLauncherDerivation) {
  const LimitCase cases[] = {
      {{}, 0, false, false},
      {{"--max-frames", "60"}, 60, false, false},
      {{"--benchmark", "10"}, 10, true, true},
      {{"--measure-runtime", "1000000"}, 1000000, false, true},
      {{"--measure-runtime", "600", "--runtime-uncapped"}, 600, false, true},
      {{"--exit-at-frame", "30"}, 0, false, false},
      {{"--capture-out", "d", "--capture-to", "99"}, 100, true, true},
      {{"--capture-out", "d", "--exit-at-frame", "50", "--max-frames", "80"}, 50, true, true},
      {{"--capture-out", "d", "--max-frames", "80"}, 80, true, true},
      {{"--capture-size", "16384x16384", "--max-frames", "2"}, 2, true, true},
      {{"--capture-out", "d", "--capture-to", "4294967295", "--exit-at-frame", "7"}, 7, true, true},
      {{"--turbo"}, 0, true, false},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    std::string line;
    for (auto& a : c.args) line += a + " ";
    // A refused row ends the whole test here, so later rows go unchecked until it is mended; the
    // EXPECT lines below let the loop continue.
    ASSERT_EQ(p.result.exit_code, 0) << line << p.result.error;
    EXPECT_EQ(p.opts.frame_limit, c.frame_limit) << line;
    EXPECT_EQ(p.opts.turbo, c.turbo) << line;
    EXPECT_EQ(p.opts.no_launcher, c.no_launcher) << line;
  }
}

// One long line in which several options repeat, to pin down that the later value wins and that
// positional arguments follow the same rule.
TEST(CmdLine, ValuesArgumentsAndNotes) {
  Parsed p = parse({"a.bin",
                    "b.bin",
                    "--capture-size",
                    "64x64",
                    "--capture-every",
                    "0",
                    "--capture-from",
                    "2",
                    "--capture-wav",
                    "c.wav",
                    "--max-frames",
                    "9",
                    "--pacing=accurate",
                    "--interlace-display",
                    "raw",
                    "--psg-vol-div",
                    "0",
                    "--psg-vol-div",
                    "16",
                    "--audio-backend=sdl",
                    "--target-fps",
                    "50.5",
                    "--port",
                    "4400",
                    "--yield-log",
                    "--fresh-evidence",
                    "--script-start",
                    "120",
                    "--load-state",
                    "--max-frames",
                    "--capture-every",
                    "7",
                    "--capture-every",
                    "0"});
  ASSERT_EQ(p.result.exit_code, 0) << p.result.error;
  const RunOptions& o = p.opts;
  EXPECT_EQ(*o.rom_path, "b.bin");
  EXPECT_TRUE(o.capture_mode);
  EXPECT_EQ(o.capture_width, 64);
  EXPECT_EQ(o.capture_height, 64);
  // The values given are 0, 7, 0. The result 1 shows that 0 is stored as 1 and replaces the 7; if
  // 0 were merely ignored, 7 would remain.
  EXPECT_EQ(o.capture_every, 1u);
  EXPECT_EQ(o.capture_from, 2u);
  EXPECT_EQ(*o.capture_wav, "c.wav");
  EXPECT_EQ(*o.pacing, "accurate");
  EXPECT_EQ(*o.interlace_display, "raw");
  EXPECT_EQ(*o.psg_vol_div, 16);
  EXPECT_DOUBLE_EQ(o.target_fps, 50.5);
  EXPECT_EQ(o.port, 4400);
  EXPECT_TRUE(o.yield_log);
  EXPECT_TRUE(o.fresh_evidence);
  EXPECT_EQ(o.script_start, 120);
  // "--load-state" takes "--max-frames" as its value, whatever it looks like.
  EXPECT_EQ(*o.load_state, "--max-frames");
  // Still the 9 from the first --max-frames, as the second was consumed as a file name and the 7
  // after it belongs to --capture-every.
  EXPECT_EQ(o.frame_limit, 9);
  const std::vector<std::string> notes = {"[audio] PSG vol div = 0\n", "[audio] PSG vol div = 16\n",
                                          "[audio] --audio-backend is obsolete (one backend)\n"};
  // Notes come in argument order, and a value that is later replaced keeps its note: the divisor 0
  // is reported although 16 wins.
  EXPECT_EQ(p.result.notes, notes);

  // A divisor of 0 is accepted but leaves the option empty, the same as not giving it.
  Parsed zero = parse({"--psg-vol-div", "0"});
  EXPECT_FALSE(zero.opts.psg_vol_div.has_value());
  // The environment flag alone turns the yield log on, without --yield-log.
  EXPECT_TRUE(parse({}, true, true).opts.yield_log);
}

TEST(CmdLine, LauncherSkipConditions) {
  struct Case {
    std::vector<std::string> args;
    // Handed straight to run_options_skip_launcher; the test process's own environment plays no
    // part.
    bool env_no_launcher;
    bool skip;
  };
  // The skip decision is wider than opts.no_launcher: --turbo and --max-frames leave that flag
  // false in the limit test, yet skip the launcher here. --target-fps counts only with a real
  // rate, so 30 skips and 0 does not, and --exit-at-frame by itself does not skip.
  const Case cases[] = {
      {{}, false, false},
      {{}, true, true},
      {{"--launcher"}, false, false},
      {{"--exit-at-frame", "5"}, false, false},
      {{"--target-fps", "0"}, false, false},
      {{"rom.bin"}, false, true},
      {{"--max-frames", "3"}, false, true},
      {{"--hash-frames", "60"}, false, true},
      {{"--hash-on-mode"}, false, true},
      {{"--snd-dump-vint", "2"}, false, true},
      {{"--input-script", "s.txt"}, false, true},
      {{"--target-fps", "30"}, false, true},
      {{"--mem-write-log", "0xFF0000"}, false, true},
      {{"--wav", "o.wav"}, false, true},
      {{"--script-right", "5"}, false, true},
      {{"--port", "4000"}, false, true},
      {{"--turbo"}, false, true},
      {{"--no-launcher"}, false, true},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_EQ(p.result.exit_code, 0);
    std::string line;
    for (auto& a : c.args) line += a + " ";
    // The flag is printed too, because the first two rows have the same empty argument list.
    EXPECT_EQ(run_options_skip_launcher(p.opts, c.env_no_launcher), c.skip) << line << c.env_no_launcher;
  }
}

TEST(CmdLine, MemoryWriteLogRanges) {
  MemWriteLogRanges s;
  // Ends are inclusive, a lone address becomes a range whose start and end are equal, and the
  // number after @ is the frame count.
  run_options_parse_mem_write_log("0xFF0000-0xFF00FF,16,010@5", &s);
  ASSERT_EQ(s.count, 3);
  EXPECT_EQ(s.starts[0], 0xFF0000u);
  EXPECT_EQ(s.ends[0], 0xFF00FFu);
  EXPECT_EQ(s.starts[1], 16u);
  EXPECT_EQ(s.ends[1], 16u);
  EXPECT_EQ(s.starts[2], 8u);  // leading 0: octal
  EXPECT_EQ(s.frames, 5);
  std::string many;
  for (int i = 0; i < 40; ++i) many += std::to_string(i) + ",";
  // Called directly, the parser silently keeps the first 32 of the 40 entries and tolerates the
  // trailing comma. s is reused on purpose: frames must fall back to 0 from the 5 left by the
  // previous call.
  run_options_parse_mem_write_log(many.c_str(), &s);
  EXPECT_EQ(s.count, 32);
  EXPECT_EQ(s.frames, 0);
  // The option takes only what the log keeps: 32 ranges in 255 characters.
  std::string ranges;
  // Builds "0,1,...,32", only 88 characters, so the number of ranges is the one limit it can
  // break. Cutting at the last comma leaves exactly 32.
  for (int i = 0; i < 33; ++i) ranges += (i ? "," : "") + std::to_string(i);
  EXPECT_NE(parse({"--mem-write-log", ranges}).result.exit_code, 0) << "33 ranges";
  EXPECT_EQ(parse({"--mem-write-log", ranges.substr(0, ranges.rfind(','))}).result.exit_code, 0) << "32 ranges";
  // The reverse case: a single range whose "0x" plus 254 zeros makes 256 characters, one too many;
  // 253 zeros make 255 and pass.
  EXPECT_NE(parse({"--mem-write-log", "0x" + std::string(254, '0')}).result.exit_code, 0) << "256 characters";
  EXPECT_EQ(parse({"--mem-write-log", "0x" + std::string(253, '0')}).result.exit_code, 0) << "255 characters";
}

// The real executable ends before opening anything.
TEST(CmdLine, ExecutableExitsWithTheMessage) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    // Everything expected on standard error, including notes from options parsed before the
    // failing one: the divisor note precedes the --benchmark error.
    std::string err;
  };
  // An empty GENESIS_USER_DIR must be refused just like an absent one. The row before it adds no
  // variable, so it relies on the child process not seeing one.
  const Case cases[] = {
      {{"--widescreen"}, {}, 2, "--widescreen requires off, fit, stage, or W:H and a custom renderer\n"},
      {{"--psg-vol-div", "4", "--benchmark"},
       {},
       2,
       "[audio] PSG vol div = 4\n--benchmark requires a positive frame count\n"},
      {{"--replay-diagnostic", "x.replay"},
       {},
       1,
       "Replay requires an isolated GENESIS_USER_DIR; use tools/replay_diagnostic\n"},
      {{"--replay-diagnostic", "x.replay"},
       {"GENESIS_USER_DIR="},
       1,
       "Replay requires an isolated GENESIS_USER_DIR; use tools/replay_diagnostic\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = run_process(TRELVANE_EXE, c.args, c.env);
    // args[0] labels the failure, so a row needs at least one argument.
    EXPECT_EQ(r.exit_code, c.code) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    // Messages belong on standard error; standard output has to stay empty even on failure.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
