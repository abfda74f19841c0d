// Files the launcher writes for other hosts: the MSU-1 copy, the password record, the save import and memory
// cards; every replacement either completes or leaves the old file, also when the write is killed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>

#include "launcher/content_fixture.h"
#include "launcher/failed_writes.h"
#include "loomkit/content/content.h"
#include "loomkit/content/game_setup.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The marker goes before the extension of the last path part only: a dot in a folder name
// ("/a.b/") is passed over, a name without a dot gets it at the end, and ".md" counts as all
// extension. The copy made below has to land on the name this function gives.
TEST(ContentFiles, Msu1CopyBesideTheImage) {
  EXPECT_EQ(msu1_output_name("D:\\roms\\game.md"), "D:\\roms\\game.msu1.md");
  EXPECT_EQ(msu1_output_name("game"), "game.msu1");
  EXPECT_EQ(msu1_output_name("/roms/.md"), "/roms/.msu1.md");
  EXPECT_EQ(msu1_output_name("/a.b/game.sfc"), "/a.b/game.msu1.sfc");
  EXPECT_EQ(msu1_output_name(("/" + std::string(598, 'x') + ".md").c_str()), "");  // refused, never shortened

  TempFolder dir;
  Bytes rom = pattern_bytes(1024, 4);
  write_file_bytes(dir / "game.md", rom);
  // One IPS record between "PATCH" and "EOF": a three-byte offset (0 0 1), a two-byte length (0 1)
  // and the data byte 0x77. It changes just byte 1 of the image, which is what the expected bytes
  // repeat.
  Bytes patch = {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 1, 0x77, 'E', 'O', 'F'};
  write_file_bytes(dir / "msu1.ips", patch);
  // With a copy already in place, the write has to replace it rather than refuse or append.
  write_file_text(dir / "game.msu1.md", "an older copy");
  std::string out = msu1_write_copy((dir / "game.md").c_str(), (dir / "msu1.ips").c_str());
  ASSERT_EQ(out, dir / "game.msu1.md");
  Bytes expected = rom;
  expected[1] = 0x77;
  EXPECT_EQ(read_file_bytes(out), expected);
  EXPECT_EQ(read_file_bytes(dir / "game.md"), rom);  // the chosen file is never changed

  // A BPS file is refused with the IPS failure; the copy from before stays as it was. Every failure says why.
  write_file_text(dir / "msu1.ips", "BPS1 not an ips patch at all");
  // In each message the path is joined first, since "/" binds tighter than "+". The first row
  // reaches the patch step with both files readable; the other two each lack one input.
  const struct {
    std::string image, patch, why;
  } kFailures[] = {
      {dir / "game.md", dir / "msu1.ips", "IPS patch failed (" + dir / "msu1.ips" + ")"},
      {dir / "gone.md", dir / "msu1.ips", "cannot read " + dir / "gone.md"},
      {dir / "game.md", dir / "gone.ips", "cannot read " + dir / "gone.ips"},
  };
  for (const auto& c : kFailures) {
    // Filled beforehand, so a failure that leaves the reason untouched is caught.
    std::string why = "stale";
    EXPECT_EQ(msu1_write_copy(c.image.c_str(), c.patch.c_str(), &why), "");
    EXPECT_EQ(why, c.why);
  }
  // The copy from the successful run has to outlive all three failures.
  EXPECT_EQ(read_file_bytes(out), expected);
}

TEST(ContentFiles, AtomicWriteSurvivesAShortWrite) {
  // A write cut short (file size limit) must leave the old file whole and no temporary behind.
  TempFolder dir;
  std::string target = dir / "copy.bin";
  write_file_text(target, "old contents");
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process at the limit; ignored, it lets the write fail with an
  // error that the writer can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops. The hard one stays as it was, so the process may raise the soft
  // limit again afterwards.
  struct rlimit small = {4096, old_limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  Bytes big = pattern_bytes(100000);
  bool ok = write_file_atomically(target, big.data(), big.size());
  // Restored before any check runs, because the limit holds for every file this process writes,
  // including a test log.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_file_text(target), "old contents");
  EXPECT_EQ(temporaries_in(std::filesystem::path(target).parent_path()), 0);
  // The same bytes now go through, so the limit alone caused the failure above.
  ASSERT_TRUE(write_file_atomically(target, big.data(), big.size()));
  EXPECT_EQ(read_file_bytes(target), big);
}

// The record sits at the given offset: eight bytes of tag with its zero, a version byte, twelve
// digits stored as values 1 to 8, then a check byte. At offset 100 that puts the version at 108,
// the digits at 109 to 120 and the check at 121.
TEST(ContentFiles, PasswordRecord) {
  TempFolder dir;
  PasswordFiles files{};
  std::string save = dir / "game.sav";
  files.save_path = save.c_str();
  files.record_offset = 100;
  char shown[128];
  // No save exists yet and the buffer is uninitialised, so the reader itself has to write the
  // empty string.
  read_password_record(files, shown);
  EXPECT_STREQ(shown, "");
  ASSERT_TRUE(write_password_record(files, "1234 5678-1234"));
  Bytes file = read_file_bytes(save);
  ASSERT_EQ(file.size(), 2048u);
  // Compared with memcmp because the tag holds a zero byte where a string compare would stop. The
  // escapes are octal: \10 is the digit 8.
  EXPECT_EQ(std::memcmp(&file[100], "QVRPASS\0\1\1\2\3\4\5\6\7\10\1\2\3\4", 21), 0);
  read_password_record(files, shown);
  EXPECT_STREQ(shown, "1234-5678-1234");

  // In turn: a digit above 8, eleven digits, thirteen digits, a digit below 1, and nothing at all.
  // A refusal must leave the save byte for byte as it was.
  for (const char* bad : {"1234-5678-1239", "1234-5678-123", "1234-5678-12341", "0234-5678-1234", ""}) {
    EXPECT_FALSE(write_password_record(files, bad)) << bad;
    EXPECT_EQ(read_file_bytes(save), file) << bad;
  }
  // A damaged check byte or another version shows nothing.
  Bytes damaged = file;
  damaged[121] ^= 1;
  write_file_bytes(save, damaged);
  read_password_record(files, shown);
  EXPECT_STREQ(shown, "");
  // Starts again from the good file, so the version byte is the only difference under test.
  damaged = file;
  damaged[108] = 2;
  write_file_bytes(save, damaged);
  read_password_record(files, shown);
  EXPECT_STREQ(shown, "");

  PasswordFiles text_file{};
  std::string line = dir / "password.txt";
  text_file.text_path = line.c_str();
  // A text record is shown as it stands without its line ending, even when it is not twelve
  // digits.
  write_file_text(line, "ABC\r\n");
  read_password_record(text_file, shown);
  EXPECT_STREQ(shown, "ABC");
}

TEST(ContentFiles, SaveImport) {
  TempFolder dir;
  char status[256] = {};
  std::string target = dir / "saves/deep/game.srm";
  write_file_bytes(dir / "new.srm", pattern_bytes(8192, 2));
  write_file_bytes(dir / "short.srm", pattern_bytes(8191, 2));
  write_file_bytes(dir / "empty.srm", {});

  // An expected size of 0 accepts other lengths, but an empty file is still refused.
  import_native_save((dir / "empty.srm").c_str(), target.c_str(), 0, status);
  EXPECT_STREQ(status, "Save import rejected: the file is empty or unreadable.");
  import_native_save((dir / "short.srm").c_str(), target.c_str(), 8192, status);
  EXPECT_STREQ(status, "Save import rejected: 8191 bytes; expected 8192 native save bytes.");
  EXPECT_FALSE(std::filesystem::exists(target));

  // A first import makes the folders and no backup.
  import_native_save((dir / "new.srm").c_str(), target.c_str(), 8192, status);
  EXPECT_STREQ(status, "Imported 8192 native save bytes.");
  EXPECT_EQ(read_file_bytes(target), pattern_bytes(8192, 2));
  EXPECT_FALSE(std::filesystem::exists(target + ".bak"));

  // A later import keeps the old save in ".bak".
  write_file_bytes(dir / "newer.srm", pattern_bytes(8192, 3));
  import_native_save((dir / "newer.srm").c_str(), target.c_str(), 8192, status);
  EXPECT_STREQ(status, "Imported 8192 native save bytes.");
  EXPECT_EQ(read_file_bytes(target), pattern_bytes(8192, 3));
  EXPECT_EQ(read_file_bytes(target + ".bak"), pattern_bytes(8192, 2));
  EXPECT_EQ(temporaries_in(std::filesystem::path(target).parent_path()), 0);

  // Source and target are the same path here, which has to be noticed before a backup or
  // replacement touches the save.
  import_native_save(target.c_str(), target.c_str(), 0, status);
  EXPECT_STREQ(status, "That file is already the current save.");
  std::string too_long = dir / (std::string(590, 'p') + ".srm");
  EXPECT_FALSE(replace_file_atomically((dir / "new.srm").c_str(), too_long.c_str()));
}

// A special file chosen as the save is refused for what it is, with or without an expected size; the save stays.
TEST(ContentFiles, SaveImportRefusesSpecialFiles) {
  TempFolder dir;
  const std::string target = dir / "game.srm", fifo = dir / "save.fifo", folder = dir / "folder.srm";
  write_file_bytes(target, pattern_bytes(8192, 2));
  // Nobody writes to this pipe, so an import that simply opened it for reading would block
  // forever; its type has to be checked first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const struct {
    std::string source;
    const char* status;
  } kCases[] = {
      {fifo, "Save import rejected: not a regular file."},
      {"/dev/null", "Save import rejected: not a regular file."},
      {folder, "Save import rejected: a folder, not a file."},
  };
  // Both sizes are tried because the file type must decide the message before any size check,
  // which would otherwise report /dev/null as empty.
  for (const auto& c : kCases)
    for (uint64_t expected : {uint64_t{8192}, uint64_t{0}}) {
      SCOPED_TRACE(c.source + " expecting " + std::to_string(expected));
      char status[256] = {};
      import_native_save(c.source.c_str(), target.c_str(), expected, status);
      EXPECT_STREQ(status, c.status);
      EXPECT_EQ(read_file_bytes(target), pattern_bytes(8192, 2));
    }
}

// The root is the leading part that names no folder of its own, counted with its closing
// separator. For "\\server\share\" that is 2 + 6 + 1 + 5 + 1 = 15; the "\\?\UNC\" form is 6
// longer, giving 21. "C:x" has no separator after the drive, so 2.
TEST(ContentFiles, PathRoots) {
  struct Case {
    const char* path;
    size_t root;
  };
  const Case cases[] = {
      {"/home/a/b", 1},          {"rel/a", 0},     {"C:\\x\\y", 3}, {"C:x", 2},
      {"\\\\server\\share\\a\\b", 15}, {"\\\\?\\UNC\\server\\share\\a", 21}, {"\\\\?\\C:\\a", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(path_root_length(c.path), c.root) << c.path;
}

// Builds the expected card by hand in frames of 128 bytes, each ending in the XOR of its first
// 127. Frame 0 gives 'M' ^ 'C' = 0x4D ^ 0x43 = 0x0E; in frames 1 to 15 the two 0xFF cancel and
// leave 0xA0.
TEST(ContentFiles, FormattedCardMatchesTheLayout) {
  std::vector<uint8_t> card(kMemoryCardSize, 0x5A);  // whatever the buffer held
  format_memory_card(card.data());
  Bytes expected(kMemoryCardSize, 0);
  expected[0] = 'M', expected[1] = 'C', expected[0x7F] = 0x0E;
  for (int f = 1; f <= 15; ++f) {
    uint8_t* fr = &expected[size_t(f) * 128];
    fr[0] = 0xA0, fr[8] = 0xFF, fr[9] = 0xFF, fr[127] = 0xA0;
  }
  for (int f = 16; f <= 35; ++f) {
    uint8_t* fr = &expected[size_t(f) * 128];
    fr[0] = fr[1] = fr[2] = fr[3] = 0xFF, fr[8] = 0xFF, fr[9] = 0xFF, fr[127] = 0x00;
  }
  // Offset 0x1F80 is frame 63 (63 * 128 = 8064), the last before 0x2000, and repeats frame 0 with
  // its check byte.
  std::memcpy(&expected[0x1F80], &expected[0], 128);
  std::fill(expected.begin() + 0x2000, expected.end(), 0xFF);
  EXPECT_EQ(card, expected);
  for (int f = 0; f < 64; ++f) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= card[size_t(f) * 128 + size_t(i)];
    EXPECT_EQ(card[size_t(f) * 128 + 127], x) << f;
  }
}

TEST(ContentFiles, NewCardNeverReplacesAFile) {
  TempFolder dir;
  std::string path = dir / "card1.mcd";
  ASSERT_TRUE(memory_card_create(path.c_str()));
  Bytes card = read_file_bytes(path);
  ASSERT_EQ(card.size(), kMemoryCardSize);
  EXPECT_EQ(card[0], 'M');
  write_file_text(dir / "mine.mcd", "precious");
  EXPECT_FALSE(memory_card_create((dir / "mine.mcd").c_str()));
  EXPECT_EQ(read_file_text(dir / "mine.mcd"), "precious");
  // Missing folders are not created here, unlike in the save import.
  EXPECT_FALSE(memory_card_create((dir / "no/such/folder.mcd").c_str()));

  // Used-block masks shown by the save panel.
  EXPECT_EQ(card_display_mask(0, false, 0, false, false), 0x25);
  EXPECT_EQ(card_display_mask(1, false, 0, false, false), 0x09);
  EXPECT_EQ(card_display_mask(0, false, 0, true, false), 0);
  EXPECT_EQ(card_display_mask(0, false, 0, false, true), 0);
  // A mask that is supplied comes back whole, all 15 bits, even with the last flag set; index 2 on
  // the next line gives 0 regardless.
  EXPECT_EQ(card_display_mask(1, true, 0x7FFF, false, true), 0x7FFF);
  EXPECT_EQ(card_display_mask(2, true, 0x7FFF, false, true), 0);
  // The remaining entries are zero; blocks 0 and 2 set bits 1 and 4, hence 5.
  uint8_t blocks[15] = {1, 0, 1};
  EXPECT_EQ(card_mask_from_blocks(blocks), 0x5);
}

// ---- kill -9 during each writer -------------------------------------------------------------------------------------

std::vector<KilledWriter> content_writers() {
  // Each entry gives a label, the file under test, its old contents and the write to interrupt.
  // The lambdas capture nothing and build their paths from the folder they receive.
  return {
      {"password text", "password.txt", "1111-2222-3333\n",
       [](const WriteFolder& d) {
         PasswordFiles f{nullptr, nullptr, 0, 0};
         const std::string path = d / "password.txt";
         f.text_path = path.c_str();
         write_password_record(f, "1234-5678-1234");
       }},
      {"password record", "game.srm", std::string(2048, '\x5a'),
       [](const WriteFolder& d) {
         PasswordFiles f{nullptr, nullptr, 2048, 100};
         const std::string path = d / "game.srm";
         f.save_path = path.c_str();
         write_password_record(f, "123456781234");
       }},
      {"save import", "game.srm", std::string(8192, '\x11'),
       [](const WriteFolder& d) {
         // Old and new saves have equal length but different bytes, so a half-replaced file shows
         // in its contents, not its size.
         write_file_text(d / "new.srm", std::string(8192, '\x22'));
         char status[256];
         import_native_save((d / "new.srm").c_str(), (d / "game.srm").c_str(), 8192, status);
       }},
      {"remembered media", "rom.cfg", "/games/old.bin\n",
       [](const WriteFolder& d) { write_cfg_line(d.path.c_str(), "rom.cfg", "/games/new.bin"); }},
      {"patched image", "patched.bin", std::string(4096, '\x01'),
       [](const WriteFolder& d) {
         const std::string bytes(4096, '\x02');
         write_file_atomically(d / "patched.bin", bytes.data(), bytes.size());
       }},
  };
}

// Each writer killed at each step of its write leaves the old file or a whole new one.
TEST(ContentFiles, EveryWriterKilledAtEachStepLeavesTheOldOrTheNewFile) {
  for (const KilledWriter& w : content_writers()) {
    SCOPED_TRACE(w.name);
    expect_kills_leave_old_or_new(w);
  }
}

}  // namespace
