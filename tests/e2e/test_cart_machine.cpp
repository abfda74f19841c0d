// The test cartridge as a machine, headless and unpaced: its Z80 driver answers the mailbox, the scene walks
// through its phases, and the frame log is the same run to run and on the interpreted and dispatched paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <sstream>

#include "support/run_process.h"

namespace {

constexpr int kFrames = 470;  // phases 0-6 and the start of the CPU-heavy phase 7

using Fields = std::map<std::string, uint32_t>;

// "F012 wh=... mode=01 ... log=00/00 ...": every name=value, "a/b" values as two fields name and name2.
std::vector<Fields> parse_framelog(const std::string& text) {
  std::vector<Fields> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Fields f;
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      const size_t eq = w.find('=');
      if (eq == std::string::npos || w.substr(0, eq) == "wh") continue;
      const std::string name = w.substr(0, eq), value = w.substr(eq + 1);
      const size_t slash = value.find('/');
      f[name] = static_cast<uint32_t>(std::stoul(value.substr(0, slash), nullptr, 16));
      if (slash != std::string::npos)
        f[name + "2"] = static_cast<uint32_t>(std::stoul(value.substr(slash + 1), nullptr, 16));
    }
    out.push_back(f);
  }
  return out;
}

struct CartRun {
  ProcessResult result;
  std::string framelog;
};

CartRun run_cart(bool interp, std::string settings, int frames = kFrames) {
  const std::string dir = make_temp_dir();
  if (!settings.empty()) write_file_text(dir + "/settings.ini", settings);
  std::vector<std::string> env = {"GENESIS_USER_DIR=" + dir};
  if (interp) env.push_back("GENESIS_FORCE_INTERP=1");
  CartRun r;
  r.result = run_process(
      TRELVANE_EXE,
      {"--no-launcher", "--benchmark", std::to_string(frames), "--framelog", dir + "/frames.log", TRELVANE_CART}, env,
      dir);
  r.framelog = read_file_text(dir + "/frames.log");
  std::filesystem::remove_all(dir);
  return r;
}

// The frame log from the first frame of the main loop on: the start-up waits for the fifth VBlank, so its own
// frames (work RAM in the middle of the set-up) differ between the two paths' cycle charges.
constexpr int kMainLoopFrame = 5;
std::vector<std::string> main_loop_lines(const std::string& framelog) {
  std::vector<std::string> out;
  std::istringstream in(framelog);
  std::string line;
  for (int n = 0; std::getline(in, line); ++n)
    if (n >= kMainLoopFrame) out.push_back(line);
  return out;
}

class CartMachine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto a = std::async(std::launch::async, run_cart, true, std::string(), kFrames);
    auto b = std::async(std::launch::async, run_cart, true, std::string(), kFrames);
    auto d = std::async(std::launch::async, run_cart, false, std::string(), kFrames);
    auto six = std::async(std::launch::async, run_cart, true, std::string("[input.p2]\npad_type=1\n"), kFrames);
    interp_ = new CartRun(a.get());
    again_ = new CartRun(b.get());
    dispatched_ = new CartRun(d.get());
    six_ = new CartRun(six.get());
  }
  static void TearDownTestSuite() {
    for (CartRun** r : {&interp_, &again_, &dispatched_, &six_}) {
      delete *r;
      *r = nullptr;
    }
  }
  static CartRun* interp_;
  static CartRun* again_;
  static CartRun* dispatched_;
  static CartRun* six_;
};

CartRun* CartMachine::interp_;
CartRun* CartMachine::again_;
CartRun* CartMachine::dispatched_;
CartRun* CartMachine::six_;

TEST_F(CartMachine, RunsAreDeterministicAndBothPathsAgree) {
  for (const CartRun* r : {interp_, again_, dispatched_, six_}) {
    EXPECT_EQ(r->result.exit_code, 0) << r->result.err;
    EXPECT_NE(r->result.err.find("[DONE] " + std::to_string(kFrames) + " frames completed\n"), std::string::npos)
        << r->result.err;
    EXPECT_EQ(parse_framelog(r->framelog).size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(r->result.err.find("Z80 RAM read outside"), std::string::npos) << r->result.err;
  }
  EXPECT_EQ(interp_->framelog, again_->framelog) << "two interpreted runs differ";
  EXPECT_EQ(main_loop_lines(interp_->framelog), main_loop_lines(dispatched_->framelog))
      << "interpreted and translated runs differ";
}

// Over 1,230 frames (every phase, twice for most), the translated and the interpreted cartridge keep the same work
// RAM frame by frame (the frame log's work-RAM hash and every field), and the translated run never reaches the
// floor: every address it calls or jumps to has a translated routine.
TEST(CartPaths, TranslatedAndInterpretedAgreeFrameByFrame) {
  constexpr int kLong = 1230;
  auto interp = std::async(std::launch::async, run_cart, true, std::string(), kLong);
  auto translated = std::async(std::launch::async, run_cart, false, std::string(), kLong);
  const CartRun i = interp.get(), t = translated.get();
  ASSERT_EQ(i.result.exit_code, 0) << i.result.err;
  ASSERT_EQ(t.result.exit_code, 0) << t.result.err;
  const auto a = main_loop_lines(i.framelog), b = main_loop_lines(t.framelog);
  ASSERT_EQ(a.size(), static_cast<size_t>(kLong - kMainLoopFrame));
  ASSERT_EQ(b.size(), a.size());
  for (size_t n = 0; n < a.size(); ++n) ASSERT_EQ(a[n], b[n]) << "first difference at frame " << n + kMainLoopFrame;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(t.result.err, m, std::regex("\\[recomp\\] direct_calls=(\\d+) .*floor_misses=(\\d+)")))
      << t.result.err;
  EXPECT_GT(std::stoull(m[1]), 0u);
  EXPECT_EQ(m[2], "0");
}

TEST_F(CartMachine, Z80DriverAnswersTheMailbox) {
  const auto log = parse_framelog(interp_->framelog);
  ASSERT_EQ(log.size(), static_cast<size_t>(kFrames));
  uint32_t answered = 0;
  for (size_t n = 10; n < log.size(); ++n) {
    const Fields& f = log[n];
    SCOPED_TRACE("frame " + std::to_string(n));
    // $FF0000: the sequence the driver acknowledged, the one the previous VBlank sent; $FF0003 = $5A ready.
    EXPECT_EQ(f.at("mode"), (f.at("cnt") - 1) & 0xFF);
    EXPECT_EQ(f.at("fcnt") & 0xFF, 0x5Au);
    answered += f.at("mode") == ((f.at("cnt") - 1) & 0xFF);
    // Timer A of 826 overflows every 198 x 1008 master cycles and restarts with each frame's command: four
    // overflows a frame, the last about 100,000 master cycles before the next VBlank reads the count.
    EXPECT_EQ(((f.at("fcnt") >> 16) - (log[n - 1].at("fcnt") >> 16)) & 0xFF, 4u);
  }
  EXPECT_EQ(answered, log.size() - 10);
  // A DAC sample starts at frame 8 of every 64 and plays out in a few frames.
  const uint32_t cnt = log.back().at("cnt");
  EXPECT_EQ((log.back().at("fcnt") >> 8) & 0xFF, (cnt - 8 - 6) / 64 + 1) << "DAC samples played";
}

TEST_F(CartMachine, ScenePhasesSplitsSavesAndSpriteLimits) {
  const auto log = parse_framelog(interp_->framelog);
  ASSERT_EQ(log.size(), static_cast<size_t>(kFrames));
  int32_t lag_min = 1 << 30, lag_max = -(1 << 30);
  bool overflow_in_phase6 = false;
  for (size_t n = 10; n < log.size(); ++n) {
    const Fields& f = log[n];
    const uint32_t cnt = f.at("cnt");
    SCOPED_TRACE("frame " + std::to_string(n) + " count " + std::to_string(cnt));
    // scene_step runs after the VBlank; on the heavier frames it may not have run yet when the log line is written
    EXPECT_TRUE(f.at("xpos") == ((cnt >> 6) & 7) || f.at("xpos") == (((cnt - 1) >> 6) & 7)) << "phase";
    EXPECT_TRUE(f.at("inrt") == (cnt + 1) / 64 || f.at("inrt") == cnt / 64) << "battery RAM saves";
    EXPECT_EQ(f.at("tf"), (log[n - 1].at("tf") + 1) & 0xFF) << "one HBlank palette split per frame";
    if (cnt >= 64) {
      EXPECT_EQ(f.at("st"), 1u) << "the save read back";
    }
    EXPECT_EQ(f.at("yvel"), 3u) << "pad 2 is a three-button pad by default";
    const bool overflow = f.at("ypos") & 0x40;
    if (cnt < 6 * 64) {
      EXPECT_FALSE(overflow) << "16 sprites stay inside the per-line limits";
    }
    if (cnt >= 6 * 64 + 2 && cnt < 7 * 64) overflow_in_phase6 |= overflow;
    // main-loop passes against VBlanks: the band stays one wide, so no phase makes the main loop miss a frame
    const int32_t lag = static_cast<int32_t>((cnt - f.at("x")) & 0xFFFF);
    lag_min = std::min(lag_min, lag);
    lag_max = std::max(lag_max, lag);
  }
  EXPECT_TRUE(overflow_in_phase6);
  EXPECT_LE(lag_max - lag_min, 1);
  const Fields& last = log.back();
  ASSERT_GE(last.at("cnt"), 7u * 64 + 10);
  const uint32_t heavy = last.at("cnt") - (7 * 64 + 8);  // from frame 8 of phase 7
  EXPECT_TRUE(last.at("rtn") == heavy || last.at("rtn") == heavy + 1) << "CPU-heavy frames " << last.at("rtn");
  EXPECT_GT(last.at("plc"), 3u * (kFrames - 10)) << "three DMA transfers per frame at least";
}

TEST_F(CartMachine, SixButtonPadIsDetected) {
  const auto log = parse_framelog(six_->framelog);
  ASSERT_EQ(log.size(), static_cast<size_t>(kFrames));
  for (size_t n = 10; n < log.size(); ++n) {
    EXPECT_EQ(log[n].at("yvel"), 6u) << n;
    EXPECT_EQ(log[n].at("xvel"), 0u) << n;  // nothing pressed
  }
}

// vblank_sync ends the passes of frames 5, 21, 37, ... outside the CPU-heavy phase: it waits for an HBlank through
// the poll word, then masks interrupts until the VBlank has begun, so each of those VBlanks must be taken at the
// SR write that lowers the mask (the cartridge counts both at $FFF106 and $FFF108).
TEST(CartForms, EverySyncPassTakesItsVblankAtTheSrWrite) {
  for (bool interp : {true, false}) {
    SCOPED_TRACE(interp ? "interpreted" : "dispatched");
    const std::string dir = make_temp_dir();
    write_file_text(dir + "/script.txt", "WAIT_RAM16 FFF106 000A\nASSERT_RAM16 FFF108 000A\nEXIT 7\n");
    std::vector<std::string> env = {"GENESIS_USER_DIR=" + dir};
    if (interp) env.push_back("GENESIS_FORCE_INTERP=1");
    const ProcessResult r =
        run_process(TRELVANE_EXE,
                    {"--turbo", "--max-frames", "400", "--input-script", dir + "/script.txt", TRELVANE_CART}, env, dir);
    EXPECT_EQ(r.exit_code, 7) << r.err;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
