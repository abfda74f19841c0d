// Game-image identification: the bound image with and without a copier header, other prefixes and images, the
// files that cannot be images (empty, missing, folder, FIFO, oversized), archives, known dumps and the report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "launcher/content_fixture.h"
#include "loomkit/content/content.h"
#include "support/hang_guard.h"

namespace {

// Runs image identification on small files made in a temporary folder, and checks the verdict, the
// texts and the checksums that come back. The fixture builds a ROM, takes its CRC-32 as the
// expected identity and points the context at that identity. A test then writes a file and passes
// its path to select, which returns a fresh result. Tests change the context between calls to set
// a smaller read cap or other expectations. The context holds a pointer into the fixture itself,
// so a copied fixture would still refer to the original's expected identity.
struct GenesisHost {
  std::vector<uint8_t> rom = pattern_bytes(8192, 7);
  ExpectedIdentity expected{};
  ImageContext ctx;
  GenesisHost() {
    expected.expected_crc32 = hash_crc32(rom.data(), rom.size());
    expected.has_expected_crc32 = 1;
    ctx.title = "Trelvane";
    ctx.media_noun = "ROM";
    ctx.profile_key = "genesis";
    ctx.expected = &expected;
  }
  ImageIdentity select(const std::string& path) {
    ImageIdentity id;
    image_identity_select(&id, ctx, path.c_str());
    return id;
  }
};

// The filler bytes change the CRC unless the reader skips them, so a verified verdict shows that
// the prefix was dropped.
std::vector<uint8_t> with_prefix(const std::vector<uint8_t>& rom, size_t prefix) {
  std::vector<uint8_t> out(prefix, 0xEE);
  out.insert(out.end(), rom.begin(), rom.end());
  return out;
}

TEST(ContentIdentity, BoundImageWithAndWithoutCopierHeader) {
  TempFolder dir;
  GenesisHost host;
  // The size test alone does not verify a file. With 512 the file has 8,704 bytes, 512 modulo
  // 1,024, and dropping 512 leaves the ROM. With 1,536 it has 9,728, also 512 modulo 1,024, but
  // dropping 512 leaves 1,024 filler bytes ahead of the ROM, so the CRC differs.
  struct Case {
    size_t prefix;
    int verdict;
  };
  // Only a prefix that makes the size 512 modulo 1,024 is a copier header.
  const Case cases[] = {{0, kVerdictVerified}, {512, kVerdictVerified}, {1536, kVerdictUnknown},
                        {256, kVerdictUnknown}, {1024, kVerdictUnknown}, {511, kVerdictUnknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE("prefix " + std::to_string(c.prefix));
    std::string path = dir / ("rom" + std::to_string(c.prefix) + ".bin");
    write_file_bytes(path, with_prefix(host.rom, c.prefix));
    ImageIdentity id = host.select(path);
    EXPECT_TRUE(id.has_image);
    EXPECT_EQ(id.verdict, c.verdict);
    EXPECT_EQ(id.crc_matched, c.verdict == kVerdictVerified);
    EXPECT_STREQ(id.path, path.c_str());
  }
  ImageIdentity ok = host.select(dir / "rom512.bin");
  char word[64];
  image_status_word(ok, host.ctx, word);
  EXPECT_STREQ(word, "ROM verified");
  EXPECT_STREQ(ok.detail, "");
  // The file is far below one Mbit, so that figure prints as 0, while 8,704 bytes is about 0.008
  // MB and rounds up to 0.01.
  EXPECT_STREQ(ok.size_text, "0.01 MB (0 Mbit)");
  char crc[9];
  // The expected CRC was taken from the ROM without a prefix, so equality here means the header
  // stayed out of the shown checksum too.
  std::snprintf(crc, sizeof crc, "%08X", host.expected.expected_crc32);
  EXPECT_STREQ(ok.crc32_hex, crc);
}

TEST(ContentIdentity, WrongImageGetsTheNoKnownDumpText) {
  TempFolder dir;
  GenesisHost host;
  write_file_bytes(dir / "other.bin", pattern_bytes(8192, 99));
  ImageIdentity id = host.select(dir / "other.bin");
  EXPECT_EQ(id.verdict, kVerdictUnknown);
  char expected[1024];
  std::snprintf(expected, sizeof expected,
                "This file matches no known dump: it may be another revision or region, a hack, a translation or a "
                "bad dump. Trelvane needs the ROM it was built from (CRC32 %08X).",
                host.expected.expected_crc32);
  EXPECT_STREQ(id.detail, expected);
  char word[64];
  image_status_word(id, host.ctx, word);
  EXPECT_STREQ(word, "ROM not recognized");

  char report[2048];
  size_t n = describe_image_status(id, host.ctx, report, sizeof report);
  EXPECT_EQ(n, std::strlen(report));
  std::string r = report;
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // report's opening lines and their order.
  EXPECT_EQ(r.rfind("Trelvane: ROM not recognized\nFile: " + dir / "other.bin" + "\nSHA-256: ", 0), 0u);
  EXPECT_NE(r.find("\nSHA-1: "), std::string::npos);
  EXPECT_NE(r.find("\nCRC32: "), std::string::npos);
  EXPECT_NE(r.find("\nRequired: the ROM it was built from (CRC32 "), std::string::npos);
  // With no buffer and size zero the report function returns 0, not the length it would have
  // needed.
  EXPECT_EQ(describe_image_status(id, host.ctx, nullptr, 0), 0u);
}

TEST(ContentIdentity, FilesThatAreNoImageGetAClearVerdict) {
  TempFolder dir;
  GenesisHost host;
  write_file_bytes(dir / "empty.bin", {});
  ::mkdir((dir / "folder.bin").c_str(), 0755);
  // Must succeed: without the pipe, this name would get the missing-file text and the case would
  // test nothing about pipes.
  ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0644), 0);
  write_file_bytes(dir / "big.bin", pattern_bytes(4096));
  // The 4,096-byte file exceeds this cap. The message gives the cap in whole megabytes, hence
  // "more than 0 MB" below. The cap stays in force for the 512-byte file at the end, which fits
  // under it.
  host.ctx.read_cap = 2048;  // the cap, made small for the test
  struct Case {
    const char* name;
    const char* detail;
  };
  const Case cases[] = {
      {"empty.bin", "This file is empty."},
      {"missing.bin", "This file could not be opened. It may have been moved or deleted."},
      {"folder.bin", "This is a folder, not a ROM file."},
      {"pipe.bin", "This is not a regular file, so it cannot be a ROM."},
      {"big.bin", "This file is too large to be a ROM (more than 0 MB)."},
  };
  const HangGuard guard;  // a reader that blocked on the FIFO would end the program here
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageIdentity id = host.select(dir / c.name);
    EXPECT_EQ(id.verdict, kVerdictUnreadable);
    EXPECT_STREQ(id.detail, c.detail);
    EXPECT_FALSE(id.crc_matched);
  }
  EXPECT_STREQ(host.select(dir / "missing.bin").size_text, "--");
  EXPECT_STREQ(host.select(dir / "big.bin").size_text, "0.00 MB (0 Mbit)");

  // A file of exactly 512 bytes is all header and hashes as empty.
  write_file_bytes(dir / "header.bin", std::vector<uint8_t>(512, 1));
  // The CRC-32 of no bytes is zero. The file was still readable, so the verdict is unknown and not
  // unreadable.
  ImageIdentity h = host.select(dir / "header.bin");
  EXPECT_STREQ(h.crc32_hex, "00000000");
  EXPECT_EQ(h.verdict, kVerdictUnknown);
}

TEST(ContentIdentity, NoPathAndOverlongPath) {
  GenesisHost host;
  // An empty path means nothing was chosen, which is a state of its own and not a read failure
  // like the overlong path below.
  ImageIdentity none = host.select("");
  EXPECT_FALSE(none.has_image);
  EXPECT_STREQ(none.file_name, "(none)");
  char word[64];
  image_status_word(none, host.ctx, word);
  EXPECT_STREQ(word, "No ROM loaded");
  // A path that does not fit is refused whole rather than cut to another file's name.
  std::string long_path = "/tmp/" + std::string(1100, 'x');
  ImageIdentity id = host.select(long_path);
  EXPECT_EQ(id.verdict, kVerdictUnreadable);
  EXPECT_STREQ(id.path, "");
}

TEST(ContentIdentity, ArchivesKnownDumpsAndSha1Case) {
  TempFolder dir;
  GenesisHost host;
  // Only the four signature bytes are set and the rest is zero, so the archive verdict cannot
  // depend on a valid file list inside.
  std::vector<uint8_t> zip = {'P', 'K', 3, 4};
  zip.resize(300, 0);
  write_file_bytes(dir / "game.zip", zip);
  ImageIdentity a = host.select(dir / "game.zip");
  EXPECT_EQ(a.verdict, kVerdictArchive);
  EXPECT_STREQ(a.detail,
               "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.");

  // SHA-1 expectations match in either case; a known bad dump names itself.
  std::vector<uint8_t> bad = pattern_bytes(4096, 3);
  write_file_bytes(dir / "bad.bin", bad);
  uint8_t d[20];
  hash_sha1(host.rom.data(), host.rom.size(), d);
  char good_sha1[41];
  hash_hex_sha1(d, good_sha1);
  // The loop also passes over the terminator, which toupper leaves as it is. The cast keeps the
  // argument in the range toupper accepts.
  for (char& c : good_sha1) c = char(std::toupper(uint8_t(c)));
  const char* sha1_list[] = {good_sha1};
  char bad_crc[9];
  std::snprintf(bad_crc, sizeof bad_crc, "%08x", hash_crc32(bad.data(), bad.size()));
  KnownDump dumps[] = {{"the beta build", nullptr, nullptr, bad_crc, 0, "Beta builds are not supported."}};
  // No expected CRC is set here, so the good file can be verified only through its SHA-1. The
  // struct points to local arrays, which must outlive the select calls that use it.
  ExpectedIdentity e{};
  e.expected_sha1 = sha1_list;
  e.expected_sha1_count = 1;
  e.known_dumps = dumps;
  e.known_dump_count = 1;
  host.ctx.expected = &e;
  write_file_bytes(dir / "good.bin", host.rom);
  EXPECT_EQ(host.select(dir / "good.bin").verdict, kVerdictVerified);
  ImageIdentity w = host.select(dir / "bad.bin");
  EXPECT_EQ(w.verdict, kVerdictWrong);
  EXPECT_STREQ(w.identified_as, "the beta build");
  EXPECT_EQ(std::string(w.detail), std::string("This is the beta build. Trelvane needs the ROM it was built from (SHA-1 ") +
                                       good_sha1 + "). Beta builds are not supported.");

  // Nothing to compare with: readable images are "not verified".
  ExpectedIdentity nothing{};
  // This also removes the known-dump list, so the same bad.bin that was just named as wrong now
  // has nothing to be judged against.
  host.ctx.expected = &nothing;
  ImageIdentity n = host.select(dir / "bad.bin");
  EXPECT_EQ(n.verdict, kVerdictNotVerified);
  char word[64];
  image_status_word(n, host.ctx, word);
  EXPECT_STREQ(word, "ROM not verified");
}

// Calls the in-memory identification directly, with no file involved. Sixteen bytes are hashed
// whole although they begin with the NES signature; with seventeen, the first sixteen are skipped
// and the CRC covers the one byte left. The same result object serves both calls, so the second
// must overwrite the first checksum.
TEST(ContentIdentity, NesHeaderNeedsMoreThanSixteenBytes) {
  GenesisHost host;
  ExpectedIdentity nothing{};
  host.ctx.expected = &nothing;
  uint8_t sixteen[16] = {'N', 'E', 'S', 0x1A};
  ImageIdentity id{};
  identify_game_image(&id, host.ctx, sixteen, sizeof sixteen);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", hash_crc32(sixteen, 16));
  EXPECT_STREQ(id.crc32_hex, crc);
  uint8_t seventeen[17] = {'N', 'E', 'S', 0x1A};
  identify_game_image(&id, host.ctx, seventeen, sizeof seventeen);
  std::snprintf(crc, sizeof crc, "%08X", hash_crc32(seventeen + 16, 1));
  EXPECT_STREQ(id.crc32_hex, crc);
}

}  // namespace
