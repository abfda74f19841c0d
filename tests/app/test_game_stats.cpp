// Run statistics: the benchmark record's scope, requested count and completion for each kind of run, the
// counters of translated code in the record and the session lines, the RUN_DONE line, and the input script's exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "app/app.h"
#include "app/stats.h"
#include "base/base.h"
#include "core/core.h"

namespace {

// Cuts one value out of the record with a regular expression instead of a JSON parser. A quoted
// value comes back with its quotes, so "workload_scope" yields "\"uncapped-core\"" and the tables
// must spell the quotes too. Anything unquoted runs up to the next comma or closing brace. An
// absent name gives "<missing>", which then shows up in the failed comparison.
std::string member(const std::string& record, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(record, m, std::regex("\"" + name + "\":(\"[^\"]*\"|[^,}]*)"))) return "<missing>";
  return m[1];
}

TEST(GameStats, RecordScopeRequestedAndCompletion) {
  struct Case {
    const char* name;
    int32_t benchmark;
    uint32_t measure;
    bool uncapped;
    uint32_t frames;
    const char* scope;
    const char* requested;
    const char* complete;
  };
  // A nonzero benchmark count alone gives the uncapped-core scope, even with uncapped false;
  // without one, uncapped picks between the two runtime scopes. Completion compares frames run
  // with frames requested: 60 of 120 is false, 600 of 600 is true.
  const Case cases[] = {
      {"benchmark", 120, 0, false, 120, "\"uncapped-core\"", "120", "true"},
      {"benchmark stopped early", 120, 0, false, 60, "\"uncapped-core\"", "120", "false"},
      {"measured run", 0, 600, false, 300, "\"paced-runtime\"", "600", "false"},
      {"uncapped measured run", 0, 600, true, 600, "\"uncapped-runtime\"", "600", "true"},
  };
  // Three different values, so that two counters swapped in the record would fail the checks
  // below.
  g_native_counters = NativeCounters{7, 8, 9, 0, 0};
  stats_run_start();
  for (const Case& c : cases) {
    RunContext ctx;
    ctx.options.benchmark_frames = c.benchmark;
    ctx.options.measure_frames = c.measure;
    ctx.options.uncapped = c.uncapped;
    ctx.frame_count = c.frames;
    testing::internal::CaptureStdout();
    stats_benchmark_record(ctx);
    const std::string out = testing::internal::GetCapturedStdout();
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(out.rfind("TRELVANE_BENCHMARK {\"game\":\"Kravlin\",", 0), 0u) << c.name << ": " << out;
    EXPECT_EQ(out.substr(out.size() - 2), "}\n") << c.name;
    EXPECT_EQ(member(out, "frames"), std::to_string(c.frames)) << c.name;
    EXPECT_EQ(member(out, "workload_scope"), c.scope) << c.name;
    EXPECT_EQ(member(out, "requested_frames"), c.requested) << c.name;
    EXPECT_EQ(member(out, "complete"), c.complete) << c.name;
    EXPECT_EQ(member(out, "native_direct_calls"), "7") << c.name;
    EXPECT_EQ(member(out, "native_direct_tails"), "8") << c.name;
    EXPECT_EQ(member(out, "native_register_spans"), "9") << c.name;
  }
  RunContext none;  // no frames: the per-frame figures are 0, not a division by zero
  none.options.benchmark_frames = 10;
  testing::internal::CaptureStdout();
  stats_benchmark_record(none);
  const std::string out = testing::internal::GetCapturedStdout();
  // Compared as text, so the number of decimals is pinned as well: six here, three for the cycles.
  EXPECT_EQ(member(out, "ms_per_frame"), "0.000000");
  EXPECT_EQ(member(out, "cycles_per_frame"), "0.000");
  // The counters are global; zeroing them keeps these values out of tests that run later in the
  // same process.
  g_native_counters = NativeCounters{};
}

TEST(GameStats, SessionLinesCarryTheTranslatedCodeCounters) {
  g_native_counters = NativeCounters{0, 0, 0, 12, 34};
  testing::internal::CaptureStderr();
  stats_session_lines();
  const std::string err = testing::internal::GetCapturedStderr();
  g_native_counters = NativeCounters{};
  EXPECT_NE(err.find("[INTERP] hybrid_jmp/call_interpret: 12 total calls, "), std::string::npos) << err;
  EXPECT_NE(err.find("[VBLA] cvblank_fires=0 VBla_Exit=0 VBla_Music=34 loc_B88=0\n"), std::string::npos) << err;
}

TEST(GameStats, RunDoneLineWhenAsked) {
  setenv("GENESIS_RUN_DONE", "1", 1);  // read once, on this first use
  RunContext ctx;
  ctx.frame_count = 42;
  testing::internal::CaptureStderr();
  stats_run_done_line(ctx);
  const std::string err = testing::internal::GetCapturedStderr();
  // regex_match must cover the whole capture, so any other output on stderr fails too. The state
  // is checked for its form only, 16 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(err, std::regex("RUN_DONE frames=42 state=[0-9a-f]{16}\n"))) << err;
}

void note_worker_stop() { std::fputs("worker stopped\n", stderr); }
void note_process_exit() { std::fputs("process-exit handler ran\n", stderr); }

TEST(GameScriptExit, StopsWorkersAndEndsWithTheScriptsCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, so its registrations and exit leave the test program alone.
  // The pattern also fixes the order: workers stop first, then the atexit handler runs, which
  // shows a normal exit and not an abrupt one.
  EXPECT_EXIT(
      {
        runtime_register_worker_stop(note_worker_stop);
        std::atexit(note_process_exit);
        RunContext ctx;
        runner_script_exit(ctx, 3);
      },
      ::testing::ExitedWithCode(3),
      "\\[input_script\\] exiting per script directive \\(code=3\\)\n(.|\n)*\\[Z80-SYNC\\] (.|\n)*worker stopped\n"
      "process-exit handler ran\n");
}

}  // namespace
