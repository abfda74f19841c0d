// The cartridge's sound end to end: its Z80 driver's chip writes come out of "--wav" as a non-silent capture
// of exactly one audio frame per tick; benchmark runs open no device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_process.h"

namespace {

constexpr int kFrames = 240;

uint32_t le32(const std::string& b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])); };
  return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

TEST(AudioWavRun, CartridgeSoundIsCapturedFrameForFrame) {
  const std::string dir = make_temp_dir();
  const std::string wav = dir + "/out.wav";
  const ProcessResult r = run_process(
      TRELVANE_EXE, {"--no-launcher", "--turbo", "--max-frames", std::to_string(kFrames), "--wav", wav, TRELVANE_CART},
      {"GENESIS_USER_DIR=" + dir}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[audio] WAV capture started: " + wav + "\n"), std::string::npos) << r.err;
  const uint32_t data = kFrames * 3732u * 4u;
  EXPECT_NE(r.err.find("[audio] WAV capture stopped: " + std::to_string(data) + " bytes\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[audio] DRC bridge: 223721 Hz internal -> "), std::string::npos) << r.err;
  const std::string b = read_file_text(wav);
  ASSERT_EQ(b.size(), 44u + data);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(b, 4), data + 36);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(b, 24), 223721u);
  EXPECT_EQ(le32(b, 40), data);
  // Loud somewhere, and sound in both halves of the run (the driver keeps playing).
  int peak[2] = {0, 0};
  uint64_t moving = 0;
  int16_t prev = 0;
  for (size_t i = 44; i + 1 < b.size(); i += 4) {
    const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8));
    const int half = i < 44 + data / 2 ? 0 : 1;
    peak[half] = std::max(peak[half], std::abs(static_cast<int>(v)));
    if (v != prev) ++moving;
    prev = v;
  }
  EXPECT_GT(peak[0], 1000);
  EXPECT_GT(peak[1], 1000);
  EXPECT_GT(moving, kFrames * 3732u / 10);
  std::filesystem::remove_all(dir);
}

TEST(AudioWavRun, BenchmarkRunsOpenNoDevice) {
  const std::string dir = make_temp_dir();
  const ProcessResult r = run_process(TRELVANE_EXE, {"--no-launcher", "--benchmark", "30", TRELVANE_CART},
                                      {"GENESIS_USER_DIR=" + dir}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("[audio] DRC bridge"), std::string::npos) << r.err;
  std::filesystem::remove_all(dir);
}

// The input script's EXIT leaves by its own path: the WAV header still carries the data length.
TEST(AudioWavRun, ScriptExitFinishesTheWav) {
  const std::string dir = make_temp_dir();
  const std::string wav = dir + "/out.wav";
  write_file_text(dir + "/script.txt", "WAIT 10\nEXIT 3\n");
  const ProcessResult r = run_process(
      TRELVANE_EXE,
      {"--turbo", "--max-frames", "100", "--input-script", dir + "/script.txt", "--wav", wav, TRELVANE_CART},
      {"GENESIS_USER_DIR=" + dir}, dir);
  ASSERT_EQ(r.exit_code, 3) << r.err;
  const std::string b = read_file_text(wav);
  ASSERT_GT(b.size(), 44u);
  EXPECT_EQ(le32(b, 40), b.size() - 44);
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  std::filesystem::remove_all(dir);
}

}  // namespace
