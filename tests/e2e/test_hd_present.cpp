// The program with an internal scale: the frame composed on the GPU (Mesa under Xvfb), its verification line and
// capture, the timing file, the window at scale 3, and the software frame kept when no OpenGL exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>

#include "support/gl_process.h"
#include "support/png_read.h"

namespace {

struct HdRun {
  ProcessResult result;
  std::string dir;
  PngImage hd_capture;  // GENESIS_HD_CAPTURE
  PngImage shot;        // native frame at exit
  PngImage window;      // the window's output of the last frame (capture mode)
};

// The first frame is drawn at H32 before the cartridge sets H40: the GPU draws every frame but that one (and
// the frames where the mode changes, 256 and 320), so the last of `frames` (at most 256) is draw frames - 1.
uint32_t draws_by(uint32_t frames) { return frames - 1; }

// Runs `frames` frames at the scale; verification at the last frame; the window captured at that frame when
// window_size is given. gl: on the X display, else the dummy driver (no OpenGL).
HdRun run_hd(uint32_t frames, const std::string& scale, bool gl, const std::string& window_size = "",
             std::vector<std::string> extra_env = {}) {
  HdRun r;
  r.dir = make_temp_dir();
  std::vector<std::string> env = gl_process_env(r.dir);
  if (!gl) env = {env.back()};  // the suppressions only: SDL's D-Bus use leaks without a display too
  env.push_back("GENESIS_USER_DIR=" + r.dir);
  env.push_back("GENESIS_INTERNAL_SCALE=" + scale);
  env.push_back("GENESIS_HD_VERIFY_AT=" + std::to_string(draws_by(frames)));
  env.push_back("GENESIS_HD_CAPTURE=" + r.dir + "/hd.png");
  env.push_back("GENESIS_SCREENSHOT_AT_EXIT=shot.png");
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<std::string> args = {"--no-launcher", "--turbo", "--max-frames", std::to_string(frames)};
  if (!window_size.empty()) {
    const std::string last = std::to_string(frames - 1);
    args.insert(args.end(), {"--capture-out", r.dir, "--capture-size", window_size, "--capture-from", last,
                             "--capture-to", last});
  }
  args.push_back(TRELVANE_CART);
  r.result = run_process(TRELVANE_EXE, args, env, r.dir);
  r.hd_capture = png_read_rgb(r.dir + "/hd.png");
  r.shot = png_read_rgb(r.dir + "/shot.png");
  r.window = png_read_rgb(r.dir + "/frame_000000.png");
  return r;
}

// The image shrunk by an integer factor, nearest (the top-left pixel of each block).
PngImage shrink(const PngImage& img, int k) {
  PngImage out;
  out.w = img.w / k;
  out.h = img.h / k;
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) out.rgb.push_back(img.rgb[static_cast<size_t>(y * k) * img.w + x * k]);
  return out;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Three runs at once: scale 2 (with the timing file) and 4 in full scrolling, scale 1 in line
// scrolling. Each verifies its last frame: 0 mismatches over every output pixel, and the read-back is the native
// frame (the screenshot at exit) enlarged. (Every phase at every scale: tests/video/test_hd_gpu.cpp.)
TEST(HdPresent, GpuFramesVerifyAgainstTheReferenceAtScalesOneTwoAndFour) {
  ASSERT_FALSE(test_x_display().empty());
  const struct {
    const char* scale;
    uint32_t frames, width, height;
  } cases[] = {{"2", 30, 640, 448}, {"1", 150, 320, 224}, {"4", 16, 1280, 896}};
  std::vector<std::future<HdRun>> runs;
  for (const auto& c : cases) {
    std::vector<std::string> env;
    if (c.scale[0] == '2') env.push_back("GENESIS_HD_TIMINGS=timings.csv");
    runs.push_back(std::async(std::launch::async, run_hd, c.frames, c.scale, true, "", env));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", frame " << c.frames);
    HdRun r = runs[i].get();
    const std::string& err = r.result.err;
    EXPECT_EQ(r.result.exit_code, 0) << err;
    EXPECT_NE(err.find("[HD_GPU] backend=opengl version="), std::string::npos) << err;
    const std::string pixels = std::to_string(uint64_t{c.width} * c.height);
    const std::regex verify("\\[HD_VERIFY\\] frame=" + std::to_string(draws_by(c.frames)) + " serial=[0-9]+ output=" +
                            std::to_string(c.width) + "x" + std::to_string(c.height) + " pixels=" + pixels +
                            " mismatches=0 first=0,0 expected=00000000 actual=00000000\n");
    EXPECT_TRUE(std::regex_search(err, verify)) << err;
    EXPECT_EQ(err.find("native fallback"), std::string::npos) << err;
    EXPECT_NE(err.find("[HD_GPU] frames=" + std::to_string(draws_by(c.frames)) + " upload_bytes="), std::string::npos)
        << err;
    ASSERT_EQ(r.hd_capture.w, static_cast<int>(c.width));
    ASSERT_EQ(r.hd_capture.h, static_cast<int>(c.height));
    ASSERT_EQ(r.shot.w * 1, static_cast<int>(c.width / (c.scale[0] - '0')));
    const PngImage native = shrink(r.hd_capture, c.scale[0] - '0');
    EXPECT_TRUE(native.rgb == r.shot.rgb) << "the GPU frame is the software frame enlarged";
    if (c.scale[0] == '2') {
      const std::string csv = read_file_text(r.dir + "/timings.csv");
      EXPECT_EQ(csv.rfind("frame,scale,width,height,gpu_upload_ns,gpu_draw_ns,upload_bytes,cpu_prepare_ticks\n", 0),
                0u)
          << csv;
      EXPECT_TRUE(std::regex_search(csv, std::regex("\n[0-9]+,2,640,448,[0-9]+,[0-9]+,[0-9]+,[0-9]+\n"))) << csv;
    }
    std::filesystem::remove_all(r.dir);
  }
}

// The window at scale 3 (960 x 672) shows the GPU frame 1:1; without OpenGL (the dummy driver) the same run says
// so once and shows the software frame: never a black window.
TEST(HdPresent, WindowShowsTheGpuFrameAndFallsBackToTheSoftwareFrameWithoutGl) {
  ASSERT_FALSE(test_x_display().empty());
  auto gpu = std::async(std::launch::async, run_hd, 40u, std::string("3"), true, std::string("960x672"),
                        std::vector<std::string>{});
  HdRun soft = run_hd(40, "3", false, "960x672");
  HdRun hd = gpu.get();
  EXPECT_EQ(hd.result.exit_code, 0) << hd.result.err;
  EXPECT_EQ(soft.result.exit_code, 0) << soft.result.err;
  EXPECT_NE(hd.result.err.find("mismatches=0 "), std::string::npos) << hd.result.err;
  ASSERT_EQ(hd.window.w, 960);
  ASSERT_EQ(hd.window.h, 672);
  EXPECT_TRUE(hd.window.rgb == hd.hd_capture.rgb) << "the window shows the target 1:1";

  EXPECT_EQ(count_of(soft.result.err, "[HD_GPU] unavailable; native presentation retained\n"), 1u) << soft.result.err;
  EXPECT_EQ(soft.result.err.find("[HD_VERIFY]"), std::string::npos);
  ASSERT_EQ(soft.window.w, 960);
  ASSERT_EQ(soft.window.h, 672);
  EXPECT_TRUE(shrink(soft.window, 3).rgb == soft.shot.rgb) << "the software frame, enlarged";
  // Both runs show the same picture: the GPU frame at scale 3 is the software frame at 3x.
  EXPECT_TRUE(hd.window.rgb == soft.window.rgb);
  std::filesystem::remove_all(hd.dir);
  std::filesystem::remove_all(soft.dir);
}

}  // namespace
