// Small helpers of start-up: bounded line reading, directory parts of paths, the settings as a run applies them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/base.h"
#include "host/host.h"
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

// What the launcher shows is what the run uses: each value within the range the run applies.
TEST(SettingsInEffect, ValuesWithinTheRangesTheRunApplies) {
  struct Case {
    int32_t window_scale, volume, rewind_enabled, depth, interval;  // in settings.ini
    int32_t window_scale_run, volume_run, rewind_enabled_run, depth_run, interval_run;
  };
  const Case cases[] = {
      {2, 100, 1, 60, 6, 2, 100, 1, 60, 6},        // as written
      {0, -5, 0, 2, 0, 1, 0, 0, 4, 1},             // below every range
      {12, 150, 5, 700, 99, 8, 100, 1, 240, 60},  // above every range
  };
  settings_defaults();
  for (const Case& c : cases) {
    RuntimeSettings s = g_settings;
    s.window_scale = c.window_scale;
    s.volume = c.volume;
    s.rewind_enabled = c.rewind_enabled;
    s.rewind_depth = c.depth;
    s.rewind_interval = c.interval;
    const RuntimeSettings run = startup_settings_in_effect(s);
    EXPECT_EQ(run.window_scale, c.window_scale_run) << c.window_scale;
    EXPECT_EQ(run.volume, c.volume_run) << c.volume;
    EXPECT_EQ(run.rewind_enabled, c.rewind_enabled_run) << c.rewind_enabled;
    EXPECT_EQ(run.rewind_depth, c.depth_run) << c.depth;
    EXPECT_EQ(run.rewind_interval, c.interval_run) << c.interval;
  }
}

}  // namespace
