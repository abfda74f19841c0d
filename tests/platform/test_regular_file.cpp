// Reading a regular file whole: lengths, the limit, files whose size is not known beforehand, refused kinds and
// links that lead to no file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

class ReadRegularFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

std::string text_of(const std::vector<uint8_t>& buffer, long long n) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
}

TEST_F(ReadRegularFile, ReadsWholeFilesIntoABufferThatOnlyGrows) {
  std::vector<uint8_t> buffer;
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  for (const std::string& contents : {std::string("CRC32 0000 1\n"), big, std::string(), std::string("tail")}) {
    write_file_text(at("f.bin"), contents);
    const size_t before = buffer.size();
    const long long n = read_regular_file(at("f.bin").c_str(), buffer, 1 << 20);
    ASSERT_EQ(n, static_cast<long long>(contents.size()));
    EXPECT_EQ(text_of(buffer, n), contents);
    EXPECT_GE(buffer.size(), before);
  }
}

TEST_F(ReadRegularFile, StopsOneBytePastTheLimit) {
  write_file_text(at("long.bin"), "0123456789abcdef");
  std::vector<uint8_t> buffer;
  const long long n = read_regular_file(at("long.bin").c_str(), buffer, 10);
  ASSERT_EQ(n, 11);
  EXPECT_EQ(text_of(buffer, n), "0123456789a");
  // At the limit exactly, the whole file.
  EXPECT_EQ(read_regular_file(at("long.bin").c_str(), buffer, 16), 16);
}

TEST_F(ReadRegularFile, ReadsFilesLongerThanTheirReportedSizeToTheEnd) {
  // The system reports 0 bytes for its own status file; the contents are read on to their end.
  std::vector<uint8_t> buffer;
  const long long n = read_regular_file("/proc/self/status", buffer, 1 << 20);
  ASSERT_GT(n, 100);
  const std::string text = text_of(buffer, n);
  EXPECT_EQ(text.rfind("Name:", 0), 0u) << text.substr(0, 40);
  EXPECT_EQ(text.back(), '\n');
  // Past a limit it stops there too.
  EXPECT_EQ(read_regular_file("/proc/self/status", buffer, 20), 21);
}

TEST_F(ReadRegularFile, RefusesMissingFilesAndOtherKinds) {
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(at("folder").c_str(), 0700), 0);
  // Links that lead to no file: one to itself, two to each other (one named by a path of its own spelling), and a
  // chain of 41 links to a file, one more than the system follows; a folder's link to itself on the way.
  ASSERT_EQ(symlink("self", at("self").c_str()), 0);
  ASSERT_EQ(symlink("two", at("one").c_str()), 0);
  ASSERT_EQ(symlink(("../" + dir_.substr(dir_.rfind('/') + 1) + "/one").c_str(), at("two").c_str()), 0);
  write_file_text(at("end.bin"), "x");
  ASSERT_EQ(symlink("end.bin", at("chain0").c_str()), 0);
  for (int i = 1; i <= 40; ++i)
    ASSERT_EQ(symlink(("chain" + std::to_string(i - 1)).c_str(), at("chain" + std::to_string(i)).c_str()), 0);
  ASSERT_EQ(symlink("round", at("round").c_str()), 0);
  struct Case {
    std::string path;
    int err;
    const char* why;
  };
  for (const Case& c : {Case{at("missing.bin"), ENOENT, nullptr}, Case{at("pipe"), EINVAL, kNotRegularFile},
                        Case{at("folder"), EISDIR, kNotRegularFile}, Case{at("self"), ELOOP, kLinkLoop},
                        Case{at("one"), ELOOP, kLinkLoop}, Case{at("chain40"), ELOOP, kLinkChainTooLong},
                        Case{at("round/x.bin"), ELOOP, kLinkLoopInFolders}}) {
    std::vector<uint8_t> buffer;
    std::string why;
    errno = 0;
    EXPECT_EQ(read_regular_file(c.path.c_str(), buffer, 100, &why), -1) << c.path;
    EXPECT_EQ(errno, c.err) << c.path;
    EXPECT_EQ(why, c.why ? c.why : std::strerror(c.err)) << c.path;
  }
  // One link fewer: the chain ends at the file.
  std::vector<uint8_t> buffer;
  EXPECT_EQ(read_regular_file(at("chain39").c_str(), buffer, 100), 1);
  // A write into a folder that is a loop names the loop; a link at the name is refused as not a regular file.
  std::string why;
  EXPECT_EQ(open_regular_file(at("round/x.bin").c_str(), "wb", &why), nullptr);
  EXPECT_EQ(why, kLinkLoopInFolders);
  EXPECT_EQ(open_regular_file(at("chain39").c_str(), "wb", &why), nullptr);
  EXPECT_EQ(why, kNotRegularFile);
  EXPECT_EQ(read_file_text(at("end.bin")), "x");
  // A write's problem in a folder that is a loop names the loop too.
  EXPECT_EQ(platform_write_problem(at("round/settings.ini")), kLinkLoopInFolders);
}

}  // namespace
