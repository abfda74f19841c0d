// Battery saves of the real executable on the test cartridge: the ".srm" file in the user directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_process.h"

namespace {

constexpr size_t kCartSram = 16384;  // the cartridge's "RA" window $200000-$203FFF

class SramFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "--no-launcher");
    args.push_back(TRELVANE_CART);
    return run_process(TRELVANE_EXE, args, {"GENESIS_USER_DIR=" + dir_}, dir_);
  }
  std::string srm() const { return dir_ + "/cart.srm"; }
  bool has_srm() const {
    struct stat st;
    return stat(srm().c_str(), &st) == 0;
  }
  static bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

  std::string dir_;
};

TEST_F(SramFile, StartUpReportsWhatItFound) {
  std::string pattern(kCartSram, '\0');
  for (size_t i = 0; i < kCartSram; ++i) pattern[i] = static_cast<char>(i * 7 + 3);
  struct Case {
    const char* what;
    std::string contents;  // empty: no file
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no file", "", "[SRAM] no save file yet (" + srm() + ") - starting fresh\n"},
      {"right size", pattern, "[SRAM] loaded 16384/16384 bytes from " + srm() + "\n"},
      {"one byte long", pattern + "x",
       "[SRAM] IGNORING " + srm() +
           " - file 16385 B != cart SRAM 16384 B (truncated/oversized/foreign); starting fresh\n"},
      {"truncated", pattern.substr(0, 100),
       "[SRAM] IGNORING " + srm() +
           " - file 100 B != cart SRAM 16384 B (truncated/oversized/foreign); starting fresh\n"},
  };
  for (const Case& c : cases) {
    std::remove(srm().c_str());
    if (!c.contents.empty()) write_file_text(srm(), c.contents);
    ProcessResult r = run({"--max-frames", "1"});
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
    EXPECT_TRUE(has(r.err, c.message)) << c.what << "\n" << r.err;
  }
}

// The cartridge saves into its battery RAM during play: the file holds exactly the battery RAM the run ended
// with, and the next run starts from it (a byte the cartridge never writes survives a second run).
TEST_F(SramFile, GameSavesReachTheFileAndComeBack) {
  ProcessResult first = run({"--turbo", "--max-frames", "600"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  if (!has_srm()) GTEST_SKIP() << "the cartridge wrote no battery RAM in 600 frames";
  EXPECT_TRUE(has(first.err, "[SRAM] flushed 16384 bytes to " + srm() + "\n")) << first.err;
  const std::string saved = read_file_text(srm());
  ASSERT_EQ(saved.size(), kCartSram);
  EXPECT_NE(saved, std::string(kCartSram, '\0'));

  // The same run from no file ends with the same bytes.
  std::remove(srm().c_str());
  ASSERT_EQ(run({"--turbo", "--max-frames", "600"}).exit_code, 0);
  EXPECT_EQ(read_file_text(srm()), saved);

  std::string marked = saved;
  marked[kCartSram - 1] = '\x5A';
  write_file_text(srm(), marked);
  ProcessResult second = run({"--turbo", "--max-frames", "600"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(has(second.err, "[SRAM] loaded 16384/16384 bytes from " + srm() + "\n")) << second.err;
  EXPECT_EQ(read_file_text(srm()), marked);

  // A benchmark run never writes the battery file.
  std::remove(srm().c_str());
  ProcessResult bench = run({"--benchmark", "600"});
  EXPECT_EQ(bench.exit_code, 0) << bench.err;
  EXPECT_FALSE(has_srm());
}

// Battery saves that cannot be written (a file-size limit, as a full disk; root included): the failure is said
// once while the game plays on, and once more at the end, never once per retry. The limit (24 blocks of 512
// bytes) is below the 16 KiB battery file and above what the run prints: its stderr is a file under the limit too.
TEST_F(SramFile, FailingSavesAreSaidOnceNotEveryRetry) {
  const std::string script = "trap '' XFSZ; ulimit -f 24; exec \"$0\" \"$@\"";
  ProcessResult r = run_process("/bin/sh",
                                {"-c", script, TRELVANE_EXE, "--no-launcher", "--turbo", "--max-frames", "900",
                                 TRELVANE_CART},
                                {"GENESIS_USER_DIR=" + dir_}, dir_);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto count = [&r](const std::string& part) {
    int n = 0;
    for (size_t at = r.err.find(part); at != std::string::npos; at = r.err.find(part, at + 1)) ++n;
    return n;
  };
  if (count("[SRAM] atomic flush failed") == 0) GTEST_SKIP() << "the cartridge wrote no battery RAM in 900 frames";
  EXPECT_EQ(count("[SRAM] atomic flush failed"), 1) << r.err;
  EXPECT_EQ(count("[SRAM] battery RAM not saved at exit; previous save retained: " + srm() + "\n"), 1) << r.err;
  EXPECT_FALSE(has_srm());
}

}  // namespace
