// Audio delivery: mixing and saturation, volume, real-time versus turbo deliveries, and the WAV capture.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/audio_delivery.h"
#include "sound/audio_device.h"
#include "support/files.h"

namespace {

// The process id goes into the name so that test processes running at once don't overwrite one
// another's captures. An unset or empty TMPDIR falls back to /tmp.
std::string temp_path(const char* name) {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/trelvane-audio-" + std::to_string(getpid()) + "-" + name;
}

// The top byte is widened to uint32_t before its shift: a plain uint8_t promotes to int, and a
// byte of 0x80 or more shifted by 24 wouldn't fit there.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// Skips the 44-byte header, then steps 4 bytes per stereo frame and 2 per side, with left as
// channel 0. Frame 1, channel 1 is read at byte 44 + 4 + 2 = 50. The cast restores the sign.
int16_t sample(const std::vector<uint8_t>& b, size_t frame, int ch) {
  return static_cast<int16_t>(le16(b, 44 + frame * 4 + ch * 2));
}

// Runs one delivery into a fresh capture and returns the file.
std::vector<uint8_t> capture(const std::vector<int16_t>& fm, const std::vector<int16_t>& psg, bool realtime = false) {
  const std::string path = temp_path("mix.wav");
  EXPECT_EQ(audio_wav_start(path.c_str()), 0);
  // FM data is interleaved, so its frame count is half the vector's size, while the PSG is mono
  // and counts one frame per value. An empty FM vector goes in as null with count 0.
  audio_deliver_frame(1, realtime, fm.empty() ? nullptr : fm.data(), fm.size() / 2, psg.data(), psg.size());
  audio_wav_stop();
  std::vector<uint8_t> b = read_file_bytes(path);
  std::remove(path.c_str());
  return b;
}

TEST(AudioMix, PsgDividedAndAddedToBothSidesWithSaturation) {
  audio_set_psg_divisor(8);
  struct Case {
    int16_t fm_l, fm_r, psg, left, right;
  } cases[] = {
      {0, 0, -7, 0, 0},  // truncated toward zero
      {0, 0, -8, -1, -1},
      {100, -100, 80, 110, -90},
      {32000, 0, 8000, 32767, 1000},  // saturates before the volume
      {-32768, -32000, -8000, -32768, -32768},
  };
  // Worked through with divisor 8: 80 / 8 = 10 gives 100 + 10 = 110 and -100 + 10 = -90, while
  // 32000 + 1000 = 33000 is held at 32767.
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = capture({c.fm_l, c.fm_r}, {c.psg});
    // 44 header bytes plus one stereo frame of 4 bytes.
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(sample(b, 0, 0), c.left) << c.fm_l << "+" << c.psg;
    EXPECT_EQ(sample(b, 0, 1), c.right) << c.fm_r << "+" << c.psg;
  }
  const std::vector<uint8_t> b = capture({}, {800, -800});  // no FM: the PSG alone on both sides
  EXPECT_EQ(sample(b, 0, 0), 100);
  EXPECT_EQ(sample(b, 1, 1), -100);
  audio_set_psg_divisor(1);
  EXPECT_EQ(sample(capture({}, {800}), 0, 0), 800);
  audio_set_psg_divisor(65);  // out of range: kept
  EXPECT_EQ(sample(capture({}, {800}), 0, 0), 800);
  // The divisor is global and outlives the test, so it goes back to 8, which the expected values
  // of the later tests are built on.
  audio_set_psg_divisor(8);
}

TEST(AudioMix, FmFramesAreStretchedOverThePsgTimeline) {
  std::vector<int16_t> fm(889 * 2);
  // Both sides of an FM frame hold the frame's own index and the PSG is silent, so a captured
  // sample tells which FM frame was picked.
  for (int i = 0; i < 889; ++i) fm[i * 2] = fm[i * 2 + 1] = static_cast<int16_t>(i);
  const std::vector<int16_t> psg(3732, 0);
  const std::vector<uint8_t> b = capture(fm, psg);
  ASSERT_EQ(b.size(), 44u + 3732 * 4);
  // The index rounds down: k = 4 gives 3556 / 3732 = 0, k = 5 gives 4445 / 3732 = 1, and the last
  // k, 3731, reaches FM frame 888.
  for (size_t k : {0u, 4u, 5u, 1000u, 3731u}) EXPECT_EQ(sample(b, k, 0), static_cast<int16_t>(k * 889 / 3732)) << k;
  EXPECT_EQ(sample(b, 4, 1), 0);
  EXPECT_EQ(sample(b, 3731, 1), 888);
  // Every PSG sample k under FM frame k x f / n, for FM counts below, at and above the PSG count and the
  // largest delivery.
  const struct {
    uint32_t f, n;
  } cases[] = {{888, 3733}, {1, 3732}, {7, 16384}, {16383, 16384}, {500, 500}, {3000, 1000}, {12000, 16384}};
  // With 1 FM frame for 3732 samples that frame is held throughout. With 3000 for 1000, sample 1
  // takes FM frame 3, so frames 1 and 2 are skipped.
  for (const auto& c : cases) {
    std::vector<int16_t> frames(c.f * 2);
    for (uint32_t i = 0; i < c.f; ++i) frames[i * 2] = frames[i * 2 + 1] = static_cast<int16_t>(i - 16384);
    const std::vector<uint8_t> w = capture(frames, std::vector<int16_t>(c.n, 0));
    ASSERT_EQ(w.size(), 44u + c.n * 4);
    for (uint32_t k = 0; k < c.n; ++k)
      ASSERT_EQ(sample(w, k, 1), static_cast<int16_t>(uint64_t{k} * c.f / c.n - 16384)) << c.f << "/" << c.n << " " << k;
  }
}

TEST(AudioWav, HeaderAndLengthAfterTenTicks) {
  const std::string path = temp_path("ten.wav");
  ASSERT_EQ(audio_wav_start(path.c_str()), 0);
  EXPECT_TRUE(audio_wav_active());
  // The mix is 5 + 40 / 8 = 10 on both sides, the value looked for in the last frame.
  const std::vector<int16_t> fm(888 * 2, 5), psg(3732, 40);
  for (int t = 0; t < 10; ++t) audio_deliver_frame(t, false, fm.data(), 888, psg.data(), 3732);
  audio_wav_stop();
  EXPECT_FALSE(audio_wav_active());
  const std::vector<uint8_t> b = read_file_bytes(path);
  std::remove(path.c_str());
  // Ten ticks of 3732 frames at 4 bytes come to 149,280 data bytes. The PSG count sets the length,
  // not the 888 FM frames.
  ASSERT_EQ(b.size(), 44u + 149280u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 8-byte prefix: 44 + 149,280 - 8 = 149,316.
  EXPECT_EQ(le32(b, 4), 149316u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1);  // PCM
  EXPECT_EQ(le16(b, 22), 2);  // stereo
  EXPECT_EQ(le32(b, 24), 223721u);
  // Byte rate: 223,721 frames per second at 4 bytes per frame.
  EXPECT_EQ(le32(b, 28), 894884u);
  EXPECT_EQ(le16(b, 32), 4);
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(le32(b, 40), 149280u);
  EXPECT_EQ(sample(b, 37319, 1), 10);
}

TEST(AudioWav, UnwritablePathIsRefused) {
  EXPECT_EQ(audio_wav_start("/nonexistent-dir/x.wav"), -1);
  EXPECT_FALSE(audio_wav_active());
}

// The SDL audio subsystem is shared by the whole suite, while the device is opened and closed
// around each test, so a test starts with a newly opened bridge.
class AudioDeviceDelivery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // SDL reads the driver name when the subsystem starts, so it has to be set first. The dummy
    // driver lets the tests run without sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
  void SetUp() override { ASSERT_EQ(audio_open(48000), 0); }
  void TearDown() override {
    audio_close();
    // The volume is global; without this, a test that ends at another setting would scale the next
    // test's output.
    audio_set_volume(100);
  }
  // First buffered frame of the bridge, scaled back to 16 bits.
  static int first_left() {
    // SDL runs the audio callback on its own thread, so the bridge is read under the device lock.
    SDL_LockAudioDevice(g_audio_device.device_id);
    const int v = static_cast<int>(g_audio_device.bridge.ring[0] * 32768.0f);
    SDL_UnlockAudioDevice(g_audio_device.device_id);
    return v;
  }
};

TEST_F(AudioDeviceDelivery, VolumeScalesWhatIsPushed) {
  const struct {
    int volume;
    int16_t in;
    int out;
  } cases[] = {{50, -3 * 8, -1}, {100, -3 * 8, -3}, {0, 800, 0}, {150, 800, 100}, {25, 800, 25}};
  // At divisor 8, -24 becomes -3, and half of that, -1.5, is truncated to -1. Volume 150 gives the
  // same 100 as full volume, so larger settings are clamped.
  for (const auto& c : cases) {
    // Without the flush, the new frames would queue behind the previous case's and ring[0] would
    // still show the old volume.
    audio_output_flush();
    audio_set_volume(c.volume);
    const std::vector<int16_t> psg(3732, c.in);
    audio_deliver_frame(0, true, nullptr, 0, psg.data(), psg.size());
    EXPECT_EQ(first_left(), c.out) << "volume " << c.volume;
  }
}

TEST_F(AudioDeviceDelivery, TurboDeliveriesReachTheCaptureButNotTheDevice) {
  audio_set_volume(50);  // the capture records the mix before the volume
  const std::string path = temp_path("turbo.wav");
  ASSERT_EQ(audio_wav_start(path.c_str()), 0);
  // The counters are global and keep counting across tests, so the checks compare against this
  // copy rather than fixed totals.
  const AudioDeliveryStats before = g_audio_delivery_stats;
  const std::vector<int16_t> psg(3732, 800);
  audio_deliver_frame(0, false, nullptr, 0, psg.data(), psg.size());
  EXPECT_EQ(g_audio_delivery_stats.turbo_dropped, before.turbo_dropped + 1);
  EXPECT_EQ(g_audio_delivery_stats.flushes, before.flushes + 1);
  DrcStats st;
  SDL_LockAudioDevice(g_audio_device.device_id);
  rab_stats(&g_audio_device.bridge, &st);
  SDL_UnlockAudioDevice(g_audio_device.device_id);
  EXPECT_EQ(st.pushed_frames, 0u);
  audio_deliver_frame(1, true, nullptr, 0, psg.data(), psg.size());
  SDL_LockAudioDevice(g_audio_device.device_id);
  rab_stats(&g_audio_device.bridge, &st);
  SDL_UnlockAudioDevice(g_audio_device.device_id);
  EXPECT_EQ(st.pushed_frames, 3732u);
  EXPECT_EQ(g_audio_delivery_stats.last_psg_frames, 3732u);
  audio_wav_stop();
  const std::vector<uint8_t> b = read_file_bytes(path);
  // Both deliveries are in the file although one of them reached the device.
  EXPECT_EQ(b.size(), 44u + 2 * 3732 * 4);
  // 800 / 8 = 100 in the capture; the same sample at volume 50 is 50 in the bridge.
  EXPECT_EQ(sample(b, 0, 0), 100);
  EXPECT_EQ(first_left(), 50);
  std::remove(path.c_str());
}

TEST_F(AudioDeviceDelivery, PauseFlushesAndAPausedDeviceReceivesNothing) {
  const std::vector<int16_t> psg(3732, 800);
  audio_deliver_frame(0, true, nullptr, 0, psg.data(), psg.size());
  audio_set_running(false);
  EXPECT_FALSE(g_audio_device.device_running);
  EXPECT_EQ(g_audio_device.bridge.write_pos, 0u);
  audio_deliver_frame(1, true, nullptr, 0, psg.data(), psg.size());
  EXPECT_EQ(g_audio_device.bridge.write_pos, 0u);
  audio_set_running(true);
  audio_deliver_frame(2, true, nullptr, 0, psg.data(), psg.size());
  // Exactly one delivery is counted from position 0, so nothing from before or during the pause
  // was left queued.
  EXPECT_EQ(g_audio_device.bridge.write_pos, 3732u);
  audio_set_running(true);  // already running: no flush
  EXPECT_EQ(g_audio_device.bridge.write_pos, 3732u);
}

TEST_F(AudioDeviceDelivery, CallbackAfterCloseWritesSilence) {
  // TearDown closes the device again after this test, so a second audio_close has to be harmless.
  audio_close();
  uint8_t buf[64];
  // A nonzero fill makes a callback that returns without writing fail the check.
  std::memset(buf, 0x55, sizeof buf);
  audio_device_callback(nullptr, buf, sizeof buf);
  for (uint8_t v : buf) EXPECT_EQ(v, 0);
}

}  // namespace
