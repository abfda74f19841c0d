// Small helpers of start-up: bounded line reading and directory parts of paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/base.h"
#include "platform/platform.h"

namespace {

// Reads every line of text through a buffer of size bytes; over-long lines appear as "<skipped>".
std::vector<std::string> read_lines(const std::string& text, int size) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  std::vector<std::string> out;
  std::vector<char> buf(size);
  for (int got; (got = text_read_line(f, buf.data(), size)) != 0;) {
    std::string line = got < 0 ? "<skipped>" : std::string(buf.data());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.push_back(line);
  }
  std::fclose(f);
  return out;
}

TEST(TextLine, LinesThatFitAreWholeAndLongerOnesAreSkippedWhole) {
  const std::string seven(7, 'a'), eight(8, 'b'), twenty(20, 'c');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A buffer of 8 bytes holds 7 characters.
  const Case cases[] = {
      {"", {}},
      {"x\ny\n", {"x", "y"}},
      {"x\ny", {"x", "y"}},
      {seven + "\nz\n", {seven, "z"}},  // fits exactly, its line feed is not a line of its own
      {seven, {seven}},                 // exactly fitting last line without a line feed
      {eight + "\nz\n", {"<skipped>", "z"}},
      {twenty + "\n" + twenty, {"<skipped>", "<skipped>"}},
      {"\n\n", {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_lines(c.text, 8), c.lines) << c.text;
}

TEST(Paths, DirectoryPartEndsAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* dir;
  };
  const Case cases[] = {
      {"/opt/game/trelvane", "/opt/game/"}, {"roms/game.bin", "roms/"}, {"game.bin", "./"}, {"", "./"},
      {"/opt/a\\b/trelvane", "/opt/a\\b/"},  // a backslash is part of a name
      {"C:\\roms\\game.bin", "./"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform_directory_of(c.path), c.dir) << c.path;
}

TEST(Paths, UserDataFolderFromXdgElseHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* dir;
  };
  const Case cases[] = {
      {"/x/data", "/home/p", "/x/data/trelvane/"},
      {nullptr, "/home/p", "/home/p/.local/share/trelvane/"},
      {"", "/home/p", "/home/p/.local/share/trelvane/"},
      {"relative", "/home/p", "/home/p/.local/share/trelvane/"},  // only an absolute path counts
      {nullptr, "relative", ""},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform_user_data_dir(c.xdg, c.home, "trelvane"), c.dir) << (c.xdg ? c.xdg : "-") << (c.home ? c.home : "-");
}

}  // namespace
