// Rollback probe and self-test: the probe switch's period and depth, the self-test of the cartridge machine,
// and whole runs of the program with the probe, the self-test, the rewind test and a negative control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "persist/rb_probe.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"

namespace {

// The value is a period with an optional ":depth", 8 when left out. Depth is held to at most 64
// and below the period, but never under 1: "4" gives 3, "10:100" gives 9, "100:100" gives 64, "1"
// gives 1. An empty, zero or negative period gives 0.
TEST(RbProbe, PeriodAndDepthFromTheSwitch) {
  struct Case {
    const char* value;
    int32_t period, depth;
  } cases[] = {{"10", 10, 8}, {"4", 4, 3},    {"10:100", 10, 9}, {"100:100", 100, 64}, {"10:0", 10, 1},  {"0", 0, 8},
               {"", 0, 8},    {"-5:3", 0, 8}, {"2", 2, 1},       {"1", 1, 1},          {"50:16", 50, 16}};
  for (const Case& c : cases) {
    const RbProbeConfig got = rb_probe_parse(c.value);
    EXPECT_EQ(got.period, c.period) << c.value;
    // With period 0 the depth is not compared, so the 8 in those rows is not a checked result.
    if (c.period > 0) {
      EXPECT_EQ(got.depth, c.depth) << c.value;
    }
  }
}

TEST(RbProbe, SelfTestOfTheCartridgeMachinePasses) {
  const std::vector<uint8_t> rom = game_start(TRELVANE_CART, 1);
  ASSERT_FALSE(rom.empty());
  // The self-test gets a machine that has already run 40 ticks, not one just started.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
  testing::internal::CaptureStderr();
  const int failures = rb_selftest();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failures, 0) << err;
  EXPECT_NE(err.find("[rb_selftest] replay-stream partitions=4 equal=1 bounded=1 unchanged=1 OK\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[rb_selftest] truncated framing rejected=1 unchanged=1 OK\n"), std::string::npos) << err;
  // A section with nothing to alter, or of length 0, is reported as skipped and does not count as
  // a failure.
  EXPECT_NE(err.find("skipped (no mutable byte: host addresses or empty)"), std::string::npos) << err;
  EXPECT_NE(err.find("[rb_selftest] game     len=0       skipped (empty)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[rb_selftest] PASS (0 failure(s))\n"), std::string::npos) << err;
  game_stop();
}

// Each run gets a fresh user folder, removed afterwards, so no saves or settings pass from one run
// to the next. The caller can rely only on the returned exit code and output.
ProcessResult run_cart(const std::vector<std::string>& env, int frames) {
  const std::string dir = make_temp_dir();
  std::vector<std::string> e = env;
  e.push_back("GENESIS_USER_DIR=" + dir);
  ProcessResult r = run_process(
      TRELVANE_EXE, {"--no-launcher", "--turbo", "--max-frames", std::to_string(frames), TRELVANE_CART}, e, dir);
  std::system(("rm -rf '" + dir + "'").c_str());
  return r;
}

// With period 50 the passes fall on ticks 50, 100 and so on to 550, which makes 11; the 600-frame
// run ends without a twelfth. Both interpreter settings must give the same report.
TEST(RbProbeRun, ProbeAndSelfTestFindNoDifferenceOver600Frames) {
  for (const char* interp : {"0", "1"}) {
    const ProcessResult r = run_cart(
        {"GENESIS_RB_PROBE=50", "GENESIS_RB_SELFTEST=100", std::string("GENESIS_FORCE_INTERP=") + interp}, 600);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("rb_probe: armed period=50 depth=8 statics=0 stackscan=0\n"), std::string::npos);
    EXPECT_NE(r.err.find("rb_probe: selftest at tick 100\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[rb_selftest] PASS (0 failure(s))\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("rb_probe: pass=11 tick=550 depth=8 OK\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("rb_probe: summary passes=11 divergences=0 asymmetric=0 period=50 depth=8\n"),
              std::string::npos)
        << r.err;
    // The names are padded to six characters because the report prints them in a fixed column
    // before " n=".
    for (const char* cost : {"save  ", "load  ", "digest", "resim "})
      EXPECT_NE(r.err.find(std::string("rb_probe: cost ") + cost + " n="), std::string::npos) << cost;
    EXPECT_NE(r.err.find("rb_probe: snapshot bytes min="), std::string::npos);
  }
}

// With "ram" left out, the digest after a restore must differ, which proves the probe can notice a
// fault and that its clean reports mean something. Period 40 puts the first pass at tick 40.
TEST(RbProbeRun, ANegativeControlIsNoticed) {
  const ProcessResult r = run_cart({"GENESIS_RB_PROBE=40:4", "GENESIS_RB_NEGCTL_SKIP=ram"}, 130);
  // The difference is reported on stderr only; the program still exits with 0, so the text has to
  // be searched.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("rb_probe: ASYMMETRIC pass=1 tick=40 restore digest differs in ram"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("divergences=0 asymmetric=0"), std::string::npos) << r.err;
}

// Selections count from 1 for the newest. With snapshots every 2 ticks and the newest at 100, the
// 20th lies 19 steps back: 100 - 19 * 2 = 62, the "after" value of phase 0.
TEST(RbProbeRun, RewindTestRestoresThroughTheHistory) {
  const ProcessResult r = run_cart({"GENESIS_RB_SELFTEST=1000000", "GENESIS_RB_REWIND_TEST=100",
                                    "TRELVANE_REWIND_DEPTH=20", "TRELVANE_REWIND_INTERVAL=2"},
                                   3310);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Phase 0 asks for 240 back but the history holds 20; phase 1 asks for 30 (20 again); phase 2 for the newest.
  EXPECT_NE(r.err.find("rb_probe: rewind test phase=0 selected=20 before=100 after=62 OK\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("rb_probe: rewind test phase=1 selected=20 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rb_probe: rewind test phase=2 selected=1 "), std::string::npos) << r.err;
  // 20 snapshots 2 frames apart span 40 frames, about 0.67 seconds at 60 frames a second, printed
  // as 0.7.
  EXPECT_NE(r.err.find("[rewind] 20 snapshots, interval 2 (0.7 seconds)\n"), std::string::npos) << r.err;
}

}  // namespace
