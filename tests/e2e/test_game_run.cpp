// The executable runs the test cartridge headless: the frame log's work-RAM hashes match the golden file
// on both start paths, and a benchmark run prints its one-line record and the statistics lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>

#include "support/run_process.h"

namespace {

// Frame number and work-RAM hash of each frame from the main loop's first (frame 5) on: the start-up frames hold
// the set-up half done, at a point that depends on the path's cycle charges.
std::string wh_fields(const std::string& framelog) {
  std::istringstream in(framelog);
  std::string line, out;
  // The count starts at 0, so five lines go and a log of 600 frames leaves 595, the number of
  // lines the golden file must have.
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 5) continue;
    // The inner find gives the first space and the outer one the second, so "F599 wh=<hash>
    // mode=..." is cut to "F599 wh=<hash>". A line without a second space is kept whole, because
    // substr then gets npos.
    const size_t second = line.find(' ', line.find(' ') + 1);
    // getline drops the newline; it is put back so that the result can be compared with the golden
    // text byte for byte.
    out += line.substr(0, second) + "\n";
  }
  return out;
}

// Holds the log as text, since the directory it was written to is gone by the time the caller
// looks at it.
struct CartRun {
  ProcessResult result;
  std::string framelog;
};

// Takes env by value because it adds the user directory to it. Each call works in a directory of
// its own, which lets two calls run at the same time without sharing frames.log.
CartRun run_cart(const std::vector<std::string>& args, std::vector<std::string> env) {
  const std::string dir = make_temp_dir();
  env.push_back("GENESIS_USER_DIR=" + dir);
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--framelog", dir + "/frames.log", TRELVANE_CART});
  CartRun r;
  r.result = run_process(TRELVANE_EXE, all, env, dir);
  // Has to come before remove_all, which deletes the log.
  r.framelog = read_file_text(dir + "/frames.log");
  std::filesystem::remove_all(dir);
  return r;
}

TEST(GameRun, FrameLogMatchesGoldenInterpretedAndDispatched) {
  const std::string golden = read_file_text(TRELVANE_SOURCE_DIR "/tests/golden/cart_framelog_wh.txt");
  // Stops here on a golden file of the wrong length, before two paced runs are spent on it.
  ASSERT_EQ(std::count(golden.begin(), golden.end(), '\n'), 595) << "run tests/golden/update.sh";
  const std::vector<std::string> args = {"--no-launcher", "--max-frames", "600"};
  // Both runs are paced to 59.94 frames per second; run them side by side.
  auto interp = std::async(std::launch::async, run_cart, args, std::vector<std::string>{"GENESIS_FORCE_INTERP=1"});
  // With no variable added, this run takes the default path instead of the forced interpreter.
  // std::launch::async matters: a deferred call would not start until get(), and the runs would
  // follow one another.
  auto dispatched = std::async(std::launch::async, run_cart, args, std::vector<std::string>{});
  for (auto* run : {&interp, &dispatched}) {
    const CartRun r = run->get();
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_NE(r.result.err.find("[DONE] 600 frames completed\n"), std::string::npos) << r.result.err;
    EXPECT_NE(r.result.err.find("[sched] frames=600 "), std::string::npos) << r.result.err;
    // Messages are expected on stderr alone; stdout is where the benchmark test below looks for
    // its record.
    EXPECT_EQ(r.result.out, "");
    // Both runs are held to the same golden text, so a pass also shows that the two paths agree
    // with each other.
    EXPECT_EQ(wh_fields(r.framelog), golden) << "frame log differs from tests/golden/cart_framelog_wh.txt";
    // Searching back from size - 2 steps over the final newline and finds the one before the last
    // line: in "A\nB\n" it starts at 2, finds index 1, and the tail is "B\n".
    const size_t last = r.framelog.rfind('\n', r.framelog.size() >= 2 ? r.framelog.size() - 2 : 0);
    const std::string tail = r.framelog.substr(last == std::string::npos ? 0 : last + 1);
    // Frames are numbered from 0, so the last of 600 is F599. The match covers the whole tail,
    // closing newline included.
    EXPECT_TRUE(std::regex_match(tail, std::regex("F599 wh=[0-9A-F]{16} mode=[0-9A-F]{2} vbl=[0-9A-F]{2} "
                                                  "cnt=[0-9A-F]{4} .* pc=000000 .* tf=[0-9A-F]{2}\n")))
        << tail;
  }
}

TEST(GameRun, BenchmarkPrintsTheRecordAndStatistics) {
  const std::string dir = make_temp_dir();
  ProcessResult r = run_process(TRELVANE_EXE, {"--no-launcher", "--benchmark", "120", TRELVANE_CART},
                                {"GENESIS_USER_DIR=" + dir, "GENESIS_FORCE_INTERP=1", "GENESIS_RUN_DONE=1"}, dir);
  // Removed before the ASSERT, which would leave the test on failure and the directory behind.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Regex fragments in the order the record prints them; a field added to the record needs its
  // entry at the same place here.
  const char* const members[] = {"\"game\":\"Kravlin\"",
                                 "\"frames\":120",
                                 "\"seconds\":[0-9]+\\.[0-9]{9}",
                                 "\"fps\":[0-9]+\\.[0-9]{3}",
                                 "\"ms_per_frame\":[0-9]+\\.[0-9]{6}",
                                 "\"cpu_seconds\":-?[0-9]+\\.[0-9]{9}",
                                 "\"cpu_fps\":[0-9]+\\.[0-9]{3}",
                                 "\"cpu_cycles\":[0-9]+",
                                 "\"cycles_per_frame\":[0-9]+\\.[0-9]{3}",
                                 "\"state_fnv1a64\":\"[0-9A-F]{16}\"",
                                 "\"audio_state_fnv1a64\":\"[0-9A-F]{16}\"",
                                 "\"vdp_plane_impl\":\"BATCHED\"",
                                 "\"host_wait_native\":(true|false)",
                                 "\"rb_digest_impl\":\"XXH64-v0.8.3\"",
                                 "\"workload_scope\":\"uncapped-core\"",
                                 "\"requested_frames\":120",
                                 "\"complete\":true",
                                 "\"audio_flushes\":0",
                                 "\"mixed_fm_frames\":[0-9]+",
                                 "\"mixed_psg_frames\":[0-9]+",
                                 "\"audio_pushed_frames\":0",
                                 "\"audio_overflow_drops\":0",
                                 "\"native_register_spans\":[0-9]+",
                                 "\"native_direct_calls\":[0-9]+",
                                 "\"native_direct_tails\":[0-9]+",
                                 "\"native_computed_jumps\":[0-9]+",
                                 "\"floor_misses\":0",
                                 "\"m68k_instructions\":[0-9]+"};
  std::string pattern = "TRELVANE_BENCHMARK \\{";
  // The first member gets no comma, giving {"game":...,"frames":120,... as one long pattern.
  for (size_t i = 0; i < std::size(members); ++i) pattern += (i ? "," : "") + std::string(members[i]);
  pattern += "\\}\n";
  // regex_match must use up all of stdout, so a second record or a stray line fails too.
  EXPECT_TRUE(std::regex_match(r.out, std::regex(pattern))) << r.out;
  // These may appear in any order; entries without a newline stop where a varying value follows.
  for (const char* line : {"TRELVANE_BENCHMARK_RENDERER name=", "[DONE] 120 frames completed\n",
                           "[INTERP] hybrid_jmp/call_interpret: 0 total calls, ",
                           "[VBLA] cvblank_fires=0 VBla_Exit=0 VBla_Music=0 loc_B88=0\n",
                           "[Z80-SYNC] service_syncs=", "[sched] frames=120 ", "[recomp] direct_calls="})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  // Shutdown order: session line, RUN_DONE, then the frame-limit line.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\\[session\\] loop ended: running=1 frame=120\n"
                                                  "RUN_DONE frames=120 state=[0-9a-f]{16}\n")))
      << r.err;
}

}  // namespace

TEST(GameRun, ExecCoverageListsTheInterpretedAddresses) {
  const std::string dir = make_temp_dir();
  const std::string out = dir + "/cov.txt";
  ProcessResult r =
      run_process(TRELVANE_EXE, {"--no-launcher", "--benchmark", "30", "--exec-coverage-out", out, TRELVANE_CART},
                  {"GENESIS_FORCE_INTERP=1", "GENESIS_USER_DIR=" + dir}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string cov = read_file_text(out);
  // rfind with position 0 can match only at the start, so this is a "begins with" test.
  EXPECT_EQ(cov.rfind("# executed-PC coverage from the Tier-3 interpreter (m68k_interp). One word-aligned address "
                      "per line.\n# force_interp=1 \xE2\x80\x94 with GENESIS_FORCE_INTERP=1",
                      0),
            0u)
      << cov;
  // The newlines on both sides make this a whole line, not part of another.
  EXPECT_NE(cov.find("\n000214\n"), std::string::npos) << "the reset entry was executed";
  // Three lines are counted as header: 103 newlines would mean 100 addresses, and the program must
  // report that same number.
  const long lines = std::count(cov.begin(), cov.end(), '\n') - 3;
  EXPECT_NE(r.err.find("[EXECCOV] wrote " + std::to_string(lines) + " executed PCs to " + out), std::string::npos)
      << r.err;
  // An unwritable path is reported and the run still ends normally.
  r = run_process(TRELVANE_EXE,
                  {"--no-launcher", "--benchmark", "5", "--exec-coverage-out", dir + "/no/such/cov", TRELVANE_CART},
                  {"GENESIS_FORCE_INTERP=1", "GENESIS_USER_DIR=" + dir}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[EXECCOV] cannot open '" + dir + "/no/such/cov' for writing: No such file or directory\n"),
            std::string::npos)
      << r.err;
  // Kept until the end because both runs use the directory.
  std::filesystem::remove_all(dir);
}
