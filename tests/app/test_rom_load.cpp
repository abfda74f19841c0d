// ROM reading and identity: size range, CRC-32 and the refusal messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/rom_load.h"
#include "recompiled/recompiled.h"
#include "support/run_process.h"

namespace {

// Drives rom_load with files built in a temporary folder and compares the status and the full
// message text, so a change of wording fails here as much as a change of logic. The accepted image
// comes from TRELVANE_CART; altered copies of it then go through rom_load and through the built
// executable. crc_refusal builds the expected text for both of these, which keeps the library's
// and the program's messages the same.
const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// The refusal of the image at path whose CRC-32 is crc, whatever the path's length.
std::string crc_refusal(const std::string& path, uint32_t crc) {
  // The longest text is 6 + 8 + 11 + 8 = 33 characters plus the terminator, so 48 bytes hold it.
  // The path is joined outside this buffer and can't be cut off.
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "CRC32=%08X, expected=%08X", crc, kRomExpectedCrc32);
  return path + ": ROM identity mismatch for Zorbelin: " + numbers +
         ". Refusing to execute address-specific recompiled code.\n";
}

TEST(Crc32, KnownValuesAndContinuation) {
  EXPECT_EQ(crc32_ieee(bytes("abc"), 3), 0x352441C2u);
  EXPECT_EQ(crc32_ieee(bytes("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(crc32_ieee(nullptr, 0), 0u);
  // The update takes the finished CRC of the bytes before it, so "1234" followed by "56789" must
  // give the value of the whole nine-byte string.
  uint32_t part = crc32_ieee(bytes("1234"), 4);
  EXPECT_EQ(crc32_ieee_update(part, bytes("56789"), 5), 0xCBF43926u);
}

class RomLoad : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // An empty vector skips the write, as its data pointer may be null, but fopen has already
  // created the file, which gives the zero-byte case.
  std::string file(const std::string& name, const std::vector<uint8_t>& data) {
    std::string p = dir_ + "/" + name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return p;
  }
  // A sparse file of the given size (no disk space used).
  std::string sparse(const std::string& name, off_t size) {
    std::string p = dir_ + "/" + name;
    int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return p;
  }
  // Returns a copy, so tests can change bytes without touching the bound image.
  std::vector<uint8_t> cart() {
    std::string s = read_file_text(TRELVANE_CART);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  std::string dir_;
};

TEST_F(RomLoad, RefusalsCarryTheirExactMessage) {
  struct Case {
    std::string path;
    uint32_t expected_size;
    RomLoadStatus status;
    std::string message;
  };
  // Both ends of the range are covered: 0 and 8388609 bytes are out of range, while 1 and 8388608
  // pass it and fail on the expected size. The last 16 bytes of wrap.bin matter: cut to 32 bits,
  // its size would be 16, exactly the expected one.
  const Case cases[] = {
      {dir_ + "/missing.bin", 16, ROM_LOAD_OPEN_FAILED,
       "cannot open ROM " + dir_ + "/missing.bin: No such file or directory\n"},
      {file("empty.bin", {}), 16, ROM_LOAD_SIZE_RANGE, "ROM size out of range: 0 bytes in " + dir_ + "/empty.bin\n"},
      {sparse("over.bin", kRomMaxSize + 1), 16, ROM_LOAD_SIZE_RANGE, 
       "ROM size out of range: 8388609 bytes in " + dir_ + "/over.bin\n"},
      {sparse("max.bin", kRomMaxSize), 16, ROM_LOAD_SIZE_MISMATCH,
       dir_ + "/max.bin: ROM identity mismatch for Zorbelin: size=8388608, expected=16. Refusing to execute address-specific "
       "recompiled code.\n"},
      // 2 GiB and 4 GiB + 1 would wrap through a 32-bit size; both stay out of range.
      {sparse("two_gib.bin", off_t{1} << 31), 16, ROM_LOAD_SIZE_RANGE, 
       "ROM size out of range: 2147483648 bytes in " + dir_ + "/two_gib.bin\n"},
      {sparse("wrap.bin", (off_t{1} << 32) + 16), 16, ROM_LOAD_SIZE_RANGE, 
       "ROM size out of range: 4294967312 bytes in " + dir_ + "/wrap.bin\n"},
      {file("one_byte.bin", {1}), 2, ROM_LOAD_SIZE_MISMATCH,
       dir_ + "/one_byte.bin: ROM identity mismatch for Zorbelin: size=1, expected=2. Refusing to execute address-specific recompiled "
       "code.\n"},
  };
  for (const auto& c : cases) {
    RomImage img;
    std::string msg;
    EXPECT_EQ(rom_load(c.path.c_str(), c.expected_size, 0, &img, &msg), c.status) << c.path;
    EXPECT_EQ(msg, c.message) << c.path;
    // After a refusal the image holds no data, so there is nothing to free.
    EXPECT_EQ(img.data, nullptr);
  }
}

TEST_F(RomLoad, BoundImageIsAcceptedAndOneChangedByteIsRefused) {
  std::vector<uint8_t> data = cart();
  ASSERT_EQ(data.size(), kRomExpectedSize);
  RomImage img;
  std::string msg;
  ASSERT_EQ(rom_load(TRELVANE_CART, kRomExpectedSize, kRomExpectedCrc32, &img, &msg), ROM_LOAD_OK) << msg;
  EXPECT_EQ(img.size, kRomExpectedSize);
  EXPECT_EQ(img.crc32, kRomExpectedCrc32);
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + img.size), data);
  // Released only after the comparison has read the bytes, and before img is handed to the next
  // load.
  rom_image_free(&img);

  // Flipping one bit keeps the size right, so only the checksum can refuse the file.
  data[data.size() / 2] ^= 0x01;
  std::string bad = file("changed.bin", data);
  EXPECT_EQ(rom_load(bad.c_str(), kRomExpectedSize, kRomExpectedCrc32, &img, &msg), ROM_LOAD_CRC_MISMATCH);
  EXPECT_EQ(msg, crc_refusal(bad, crc32_ieee(data.data(), data.size())));
  // Upper-case hexadecimal with eight digits.
  const std::string hex = msg.substr(msg.find("CRC32=") + 6, 8);
  // With fewer than eight digits, the comma after the number would fall into the substring and
  // fail this check.
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << msg;
}

// The refusal names the file given on the command line.
TEST_F(RomLoad, ExecutableRefusesAChangedImage) {
  std::vector<uint8_t> data = cart();
  data[0] ^= 0xFF;
  std::string bad = file("changed.bin", data);
  ProcessResult r = run_process(TRELVANE_EXE, {bad}, {"GENESIS_USER_DIR=" + dir_});
  EXPECT_EQ(r.exit_code, 1);
  // The whole of stderr is compared, so an additional line printed before the refusal fails too.
  EXPECT_EQ(r.err, crc_refusal(bad, crc32_ieee(data.data(), data.size())));
}

}  // namespace
