// The cartridge's picture leaves the program: the screenshot at exit, the frame-hash lines and frame captures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "support/png_read.h"

#include "support/run_process.h"

namespace {

using Image = PngImage;
inline Image load_png(const std::string& path) { return png_read_rgb(path); }

// The most frequent colour and how many pixels have it.
std::pair<uint32_t, long> dominant_colour(const Image& img) {
  std::map<uint32_t, long> count;
  for (uint32_t c : img.rgb) ++count[c];
  std::pair<uint32_t, long> best{0, 0};
  for (const auto& [c, n] : count)
    if (n > best.second) best = {c, n};
  return best;
}

// Frame hash as the program computes it: FNV-1a 64 over the ARGB words' bytes in memory (B, G, R, A).
uint64_t argb_hash(const Image& img) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t c : img.rgb)
    for (uint8_t b : {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t{0xFF}}) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

struct ShotRun {
  ProcessResult result;
  Image shot;
  std::string dir;
};

ShotRun run_with_screenshot(uint32_t frames, std::vector<std::string> env, std::vector<std::string> extra = {}) {
  ShotRun r;
  r.dir = make_temp_dir();
  env.push_back("GENESIS_USER_DIR=" + r.dir);
  env.push_back("GENESIS_SCREENSHOT_AT_EXIT=shot.png");  // relative: below the user directory
  std::vector<std::string> args = {"--no-launcher", "--turbo", "--max-frames", std::to_string(frames)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(TRELVANE_CART);
  r.result = run_process(TRELVANE_EXE, args, env, r.dir);
  r.shot = load_png(r.dir + "/shot.png");
  return r;
}

// The VBlank handler stores its count (masked to $0EEE) into colour 0, the backdrop; frame n's handler makes the
// count n (the start-up counts from frame 1's VBlank). The handler of the last frame runs after its 224 lines were
// drawn, so after N frames the picture shows count N - 2. 58 frames: count 56 = $38 -> CRAM $0028 (R 4, G 1, B 0)
// = DAC 146, 49, 0. 60 frames: count 58 = $3A -> $002A (R 5, G 1) = 174, 49, 0. Whatever the cartridge draws over it, the backdrop
// stays the colour most of the screen shows; the frame-hash line pins every other pixel.
TEST(Present, ScreenshotAtExitIsTheBackdropOfTheLastFrame) {
  const struct {
    uint32_t frames;
    uint32_t rgb;
  } cases[] = {{58, 0x923100}, {60, 0xAE3100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    ShotRun r = run_with_screenshot(c.frames, {}, {"--hash-frames", std::to_string(c.frames)});
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_NE(r.result.err.find("[SCREENSHOT] wrote " + r.dir + "/shot.png\n"), std::string::npos) << r.result.err;
    ASSERT_EQ(r.shot.w, 320);
    ASSERT_EQ(r.shot.h, 224);
    const auto [colour, pixels] = dominant_colour(r.shot);
    EXPECT_EQ(colour, c.rgb);
    EXPECT_GT(pixels, 320 * 224 / 2);
    // The frame-hash line of the last frame hashes exactly these pixels.
    std::smatch m;
    const std::regex line("\\[FBHASH\\] frame=" + std::to_string(c.frames) + " w=320 h=224 hash=0x([0-9A-F]{16})\n");
    ASSERT_TRUE(std::regex_search(r.result.err, m, line)) << r.result.err;
    EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16), argb_hash(r.shot));
    std::filesystem::remove_all(r.dir);
  }
}

TEST(Present, ColourModelChangesOnlyWhatIsShown) {
  ShotRun r = run_with_screenshot(58, {"GENESIS_SCREEN=crt"});
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("[VIDEO-SCREEN] present-time color model 'crt' ENABLED (present-only; raw VDP output "
                              "unchanged + still the oracle)\n"),
            std::string::npos)
      << r.result.err;
  ASSERT_EQ(r.shot.w, 320);
  EXPECT_EQ(dominant_colour(r.shot).first, 0x923100u);  // the screenshot keeps the raw DAC colours
  std::filesystem::remove_all(r.dir);
  // A misspelt model is raw and silent.
  ShotRun q = run_with_screenshot(2, {"GENESIS_SCREEN=CRT"});
  EXPECT_EQ(q.result.err.find("[VIDEO-SCREEN]"), std::string::npos) << q.result.err;
  std::filesystem::remove_all(q.dir);
}

TEST(Present, CaptureWritesEveryNthPresentedFrame) {
  const std::string dir = make_temp_dir();
  const std::string cap = dir + "/cap";
  const ProcessResult r = run_process(TRELVANE_EXE,
                                      {"--capture-out", cap, "--capture-size", "64x64", "--capture-from", "2",
                                       "--capture-every", "3", "--exit-at-frame", "9", TRELVANE_CART},
                                      {"GENESIS_USER_DIR=" + dir, "GENESIS_SCREEN=linear"}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Ticks 2, 5 and 8 are written under the numbers 0, 1 and 2, read back from the output at the capture size.
  Image img;
  for (int i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06d.png", i);
    img = load_png(cap + name);
    EXPECT_EQ(img.w, 64) << name;
    EXPECT_EQ(img.h, 64) << name;
  }
  // Tick 8 shows VBlank count 8: CRAM $0008, red level 4, which the linear model shows as 110.
  EXPECT_EQ(dominant_colour(img).first, 0x6E0000u);
  EXPECT_FALSE(std::filesystem::exists(cap + "/frame_000003.png"));
  EXPECT_NE(r.err.find("[capture] frames_written=3 present=64x64 wav=none last_frame=9\n"), std::string::npos) << r.err;
  std::filesystem::remove_all(dir);
}

}  // namespace
