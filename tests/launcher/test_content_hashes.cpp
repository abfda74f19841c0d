// Launcher digests: CRC-32, SHA-256 and SHA-1 against published check values and the padding boundaries.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "loomkit/content/content.h"

namespace {

// Checks CRC-32, SHA-256 and SHA-1 against fixed expected values, then checks that CRC-32 gives
// one answer across threads. The small helpers hash a string and turn the raw digest into
// lower-case hex, so the tests compare readable text instead of bytes. A table drives the short
// inputs, a million-byte string covers a long one, and the last test shares one buffer between
// eight threads.
std::string hex(const uint8_t* d, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

std::string sha256_of(const std::string& s) {
  uint8_t d[32];
  hash_sha256(s.data(), s.size(), d);
  return hex(d, 32);
}

// Renders the digest twice, once with the library's own hex function and once with the local one,
// so a formatting error shows up apart from a hashing error. The buffer holds 40 digits and the
// terminator.
std::string sha1_of(const std::string& s) {
  uint8_t d[20];
  hash_sha1(s.data(), s.size(), d);
  char text[41];
  hash_hex_sha1(d, text);
  EXPECT_EQ(std::string(text), hex(d, 20));  // the hex form is the usual lower-case rendering
  return text;
}

struct Vector {
  std::string input;
  const char* sha256;
  const char* sha1;
  uint32_t crc;
};

TEST(ContentHashes, PublishedVectorsAndPaddingBoundaries) {
  const std::string a56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // Padding adds one marker byte and an eight-byte length: 55 + 1 + 8 fills a 64-byte block
  // exactly, while 56 spills into a second. The 120-byte row repeats that spill after a full
  // block, since 120 - 64 = 56.
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709", 0},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "a9993e364706816aba3e25717850c26c9cd0d89d", 0x352441C2},
      {"123456789", "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225",
       "f7c3bc1d808e04732adf679965ccc34ca7ae3441", 0xCBF43926},
      {a56, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1", 0},
      // Tails of 55 (one padding block), 56 and 63 (two), 64 (a whole padding block) and 65 bytes.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
       "c1c8bbdc22796e28c0e15163d20899b65621d65a", 0xaadfe34e},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a",
       "c2db330f6083854c99d4b5bfb6e8f29f201be699", 0x79790d37},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34",
       "03f09f5b158a7a8cdad920bddc29b81c18a551f5", 0x6824c5de},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
       "0098ba824b5c16427bd7a1122a5a442a25ec644d", 0x89b46555},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0",
       "11655326c708d70319be2610e8a57d9a5b959d3b", 0xf33faf5d},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c",
       "f34c1488385346a55709ba056ddd08280dd4c6d6", 0xd9987447},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE("length " + std::to_string(v.input.size()));
    EXPECT_EQ(sha256_of(v.input), v.sha256);
    EXPECT_EQ(sha1_of(v.input), v.sha1);
    // A zero CRC marks a row with no CRC to compare, such as the 56-letter one. The empty input is
    // let through because its CRC really is zero.
    if (v.crc || v.input.empty()) {
      EXPECT_EQ(hash_crc32(v.input.data(), v.input.size()), v.crc);
    }
  }
}

TEST(ContentHashes, OneMillionA) {
  // 1,000,000 is 15,625 blocks of 64, so no tail is left and the padding forms a block of its own.
  const std::string m(1000000, 'a');
  EXPECT_EQ(sha256_of(m), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(sha1_of(m), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(hash_crc32(m.data(), m.size()), 0xDC25BFBCu);
}

TEST(ContentHashes, CrcFromManyThreadsAgrees) {
  // The table never races: threads that start together all see the finished one.
  std::vector<uint8_t> data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
  const uint32_t expected = hash_crc32(data.data(), data.size());
  std::vector<std::thread> threads;
  // Sized before any thread starts, so the elements never move; each thread writes only its own,
  // and the joins come before the reads.
  std::vector<uint32_t> got(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { got[size_t(t)] = hash_crc32(data.data(), data.size()); });
  for (auto& th : threads) th.join();
  for (uint32_t v : got) EXPECT_EQ(v, expected);
}

}  // namespace
