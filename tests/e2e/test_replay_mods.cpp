// The feedback report's mods: recorded through the mods table with a mod switched on, restored through it when
// the report is played, whatever the player's own settings say; the sound shows the restored mod.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/files.h"
#include "support/run_process.h"

namespace {

constexpr int kTicks = 120;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ReplayMods, ARunWithUnfilteredAudioReplaysEqualWithTheModRestored) {
  const std::string dir = make_temp_dir();
  const std::string rec = dir + "/rec", play = dir + "/play";
  std::system(("mkdir -p '" + rec + "' '" + play + "'").c_str());
  write_file_text(rec + "/settings.ini", "[audio]\nbypass_filter = 1\n");
  const ProcessResult r =
      run_process(TRELVANE_EXE, {"--turbo", "--max-frames", std::to_string(kTicks), "--wav", rec + "/a.wav", TRELVANE_CART},
                  {"GENESIS_USER_DIR=" + rec}, rec);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string report = rec + "/logs/Kravlin-feedback.replay";
  EXPECT_EQ(read_file_text(report + ".mods.txt"),
            "F\tplaytest-diagnostics\treplay\t1\nF\taudio-output\tunfiltered\t1\n");

  // The player's own settings have the filter on; the report switches it off again.
  const auto replay = [&](const std::string& wav) {
    write_file_text(play + "/settings.ini", "[audio]\nbypass_filter = 0\n");
    return run_process(TRELVANE_EXE, {"--turbo", "--replay-diagnostic", report, "--wav", wav, TRELVANE_CART},
                       {"GENESIS_USER_DIR=" + play}, play);
  };
  const ProcessResult p = replay(play + "/b.wav");
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_TRUE(has(p.err, "recorded executions matched")) << p.err;
  const std::string a = read_file_text(rec + "/a.wav"), b = read_file_text(play + "/b.wav");
  ASSERT_GT(a.size(), 44u);
  EXPECT_TRUE(a == b) << "the replay's sound differs from the recording's";

  // Without the audio line the player keeps the filter: the sound differs, the machine still matches.
  write_file_text(report + ".mods.txt", "F\tplaytest-diagnostics\treplay\t1\n");
  const ProcessResult q = replay(play + "/c.wav");
  EXPECT_EQ(q.exit_code, 0) << q.err;
  EXPECT_FALSE(a == read_file_text(play + "/c.wav"));

  // A line the table refuses stops the player before anything runs.
  write_file_text(report + ".mods.txt", "F\taudio-output\tno-such-option\t1\n");
  const ProcessResult bad = replay(play + "/d.wav");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(has(bad.err, "[feedback-replay] cannot restore recorded mods: a line of " + report +
                               ".mods.txt cannot be applied by this build\n"))
      << bad.err;
  // A missing or unreadable report, or a report without its mods file, is named with what is wrong.
  struct Case {
    std::string report;
    const char* prepare;  // shell command run first
    std::string says;
  };
  const std::string gone = rec + "/logs/none.replay", folder = rec + "/logs/folder.replay";
  const Case cases[] = {
      {gone, "true", "report " + gone + " is missing\n"},
      {folder, "mkdir -p FILE", "report " + folder + " cannot be read (not a regular file)\n"},
      {report, "rm -f FILE.mods.txt", "its mods file " + report + ".mods.txt is missing\n"},
  };
  for (const Case& c : cases) {
    std::string command = c.prepare;
    for (size_t at; (at = command.find("FILE")) != std::string::npos;) command.replace(at, 4, "'" + c.report + "'");
    std::system(command.c_str());
    write_file_text(play + "/settings.ini", "");
    const ProcessResult m = run_process(TRELVANE_EXE, {"--turbo", "--replay-diagnostic", c.report, TRELVANE_CART},
                                        {"GENESIS_USER_DIR=" + play}, play);
    EXPECT_EQ(m.exit_code, 1) << c.report;
    EXPECT_TRUE(has(m.err, "[feedback-replay] cannot restore recorded mods: " + c.says)) << m.err;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
