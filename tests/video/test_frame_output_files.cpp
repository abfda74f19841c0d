// Files from the finished frame: PNG structure and round trip, screenshot paths, work-RAM and VRAM dumps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/base.h"
#include "support/png_read.h"

#include "core/core.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/run_process.h"
#include "video/frame_output.h"

namespace {

// Writes files from a known frame and known memory, then reads them back and compares them with
// the source. Each test of this fixture gets its own temporary directory, removed afterwards, and
// a freshly filled g_frame. The pattern covers the whole buffer, not just the visible 320x224, so
// a test may enlarge the visible size and still have defined pixels. Red follows x, green y and
// blue their XOR, which exposes swapped channels and shifted rows. The path test needs none of
// this and stands alone.
class FrameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    g_frame.width = 320;
    g_frame.height = 224;
    for (uint32_t y = 0; y < kFrameMaxLines; ++y)
      for (uint32_t x = 0; x < kFrameStride; ++x)
        g_frame.pixels[y * kFrameStride + x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// PNG stores its integers with the high byte first.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

TEST_F(FrameFiles, PngOf320x224HasOneIdatOfFourStoredBlocks) {
  const std::string path = dir_ + "/f.png";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The last argument is the row stride in pixels, here wider than the 320 that are written.
  ASSERT_EQ(present_png_write(f, g_frame.pixels, 320, 224, 512), 0);
  // Closing flushes the buffered data, so it must come before the file is read back.
  ASSERT_EQ(std::fclose(f), 0);
  const std::vector<uint8_t> b = read_file_bytes(path);
  // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk.
  ASSERT_GT(b.size(), 33u);
  EXPECT_EQ(std::memcmp(b.data(), "\x89PNG\r\n\x1A\n", 8), 0);
  // Walk the chunks, checking every CRC.
  std::vector<std::string> types;
  size_t idat_at = 0;
  uint32_t idat_len = 0;
  // Each chunk has 12 bytes around its data: length, type and CRC, 4 each.
  for (size_t p = 8; p + 12 <= b.size();) {
    const uint32_t len = be32(&b[p]);
    // Checked before the CRC is read, since a wrong length would lead past the end of the buffer.
    ASSERT_LE(p + 12 + len, b.size());
    types.emplace_back(reinterpret_cast<const char*>(&b[p + 4]), 4);
    // The CRC covers the type and the data but not the length field.
    EXPECT_EQ(be32(&b[p + 8 + len]), crc32_ieee_update(0, &b[p + 4], 4 + len)) << types.back();
    if (types.back() == "IDAT") {
      idat_at = p + 8;
      idat_len = len;
    }
    p += 12 + len;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // 224 rows of 961 bytes = 215,264 raw bytes: stored blocks of 65,535 x 3 and 18,659.
  EXPECT_EQ(idat_len, 215264u + 4 * 5 + 6);
  const uint8_t* z = &b[idat_at];
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0x01);
  const uint32_t expect_len[4] = {65535, 65535, 65535, 18659};
  size_t q = 2;
  for (int i = 0; i < 4; ++i) {
    // Bit 0 marks the last block, and the type bits are 0 for a stored one.
    EXPECT_EQ(z[q], i == 3 ? 1 : 0) << i;
    // Deflate stores this length low byte first, unlike the PNG chunk lengths, and follows it with
    // its complement.
    const uint32_t len = z[q + 1] | z[q + 2] << 8;
    const uint32_t nlen = z[q + 3] | z[q + 4] << 8;
    EXPECT_EQ(len, expect_len[i]);
    EXPECT_EQ(nlen, len ^ 0xFFFFu);
    q += 5 + len;
  }
  // Only the 4 Adler-32 bytes are left after the last block.
  EXPECT_EQ(q + 4, idat_len);
  EXPECT_EQ(crc32_ieee_update(0, reinterpret_cast<const uint8_t*>("IEND"), 4), 0xAE426082u);
}

TEST_F(FrameFiles, ScreenshotReadsBackWithTheVisibleSizeAndPixels) {
  // Both widths are below the stride, so the writer has to skip the rest of each row; the second
  // size also reaches below row 224.
  for (const auto& size : {std::pair{320, 224}, std::pair{256, 448}}) {
    g_frame.width = size.first;
    g_frame.height = size.second;
    const std::string path = dir_ + "/shot.png";
    ASSERT_EQ(present_screenshot(path.c_str()), 1);
    int w = 0, h = 0, n = 0;
    // The final 3 asks for RGB bytes whatever the file holds, which fixes the 3-byte step used
    // below.
    unsigned char* img = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, size.first);
    EXPECT_EQ(h, size.second);
    // Mismatches are counted and reported once, not pixel by pixel.
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = g_frame.pixels[y * kFrameStride + x];
        const unsigned char* p = img + (y * w + x) * 3;
        if (p[0] != ((c >> 16) & 0xFF) || p[1] != ((c >> 8) & 0xFF) || p[2] != (c & 0xFF)) ++bad;
      }
    EXPECT_EQ(bad, 0);
    stbi_image_free(img);
  }
}

TEST_F(FrameFiles, PngRefusals) {
  const std::string path = dir_ + "/r.png";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(present_png_write(f, nullptr, 320, 224, 512), -1);
  EXPECT_EQ(present_png_write(f, g_frame.pixels, 0, 224, 512), -1);
  EXPECT_EQ(present_png_write(f, g_frame.pixels, 320, -1, 512), -1);
  // A stride of 319 is shorter than the row of 320.
  EXPECT_EQ(present_png_write(f, g_frame.pixels, 320, 224, 319), -1);
  // The raw image would not fit 32-bit lengths (never allocated).
  EXPECT_EQ(present_png_write(f, g_frame.pixels, 0x7FFFFFFF, 3, 0x7FFFFFFF), -1);
  std::fclose(f);
  // An empty file shows that the refusals come before any output, even the signature.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  // A file opened for reading takes no write: the whole call fails.
  std::FILE* ro = std::fopen(path.c_str(), "rb");
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(present_png_write(ro, g_frame.pixels, 8, 8, 512), -1);
  std::fclose(ro);
  // The screenshot call reports failure as 0, while the PNG writer uses -1.
  EXPECT_EQ(present_screenshot((dir_ + "/missing/dir/x.png").c_str()), 0);
}

TEST(FramePaths, RelativePathsGoBelowTheBaseDirectory) {
  const std::string longname(600, 'a');
  // A leading slash or backslash, or a letter and a colon, leaves the path as it is. A digit
  // before the colon is no drive, so 1:a.png is joined to the base.
  const struct {
    std::string path, out;
  } cases[] = {{"shot.png", "/u/shot.png"},      {"sub/a.png", "/u/sub/a.png"}, {"/abs/a.png", "/abs/a.png"},
               {"\\win\\a.png", "\\win\\a.png"}, {"C:\\a.png", "C:\\a.png"},    {"z:a.png", "z:a.png"},
               {"1:a.png", "/u/1:a.png"},        {longname, "/u/" + longname}};  // joined whole, never cut
  for (const auto& c : cases) EXPECT_EQ(path_resolve("/u/", c.path.c_str()), c.out);
}

TEST_F(FrameFiles, DumpsWriteTheRawBytes) {
  // Adding the high byte makes neighbouring 256-byte pages differ: offsets 0 and 256 hold 0 and 1,
  // in VRAM as well. A repeated or misplaced page would not compare equal.
  for (uint32_t i = 0; i < kWorkRamSize; ++i) g_work_ram[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  for (uint32_t i = 0; i < sizeof g_machine.vdp.vram; ++i) g_machine.vdp.vram[i] = static_cast<uint8_t>(i ^ (i >> 8));
  g_machine.vdp.regs[2] = 0x30;
  g_machine.vdp.regs[4] = 0x07;
  const std::string ram = dir_ + "/ram.bin", vram = dir_ + "/vram.bin";
  ASSERT_EQ(present_dump_work_ram(ram.c_str()), 1);
  ASSERT_EQ(present_dump_vram(vram.c_str()), 1);
  const std::vector<uint8_t> r = read_file_bytes(ram), v = read_file_bytes(vram);
  ASSERT_EQ(r.size(), 65536u);
  ASSERT_EQ(v.size(), 65536u);
  EXPECT_EQ(std::memcmp(r.data(), g_work_ram, 65536), 0);
  EXPECT_EQ(std::memcmp(v.data(), g_machine.vdp.vram, 65536), 0);
  EXPECT_EQ(present_dump_work_ram((dir_ + "/no/such/ram.bin").c_str()), 0);
  EXPECT_EQ(present_dump_vram((dir_ + "/no/such/vram.bin").c_str()), 0);
}

}  // namespace
