// A FIFO, a device or a directory in the place of a file the runtime reads: refused at once with a message,
// never waited on or read without end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_process.h"

namespace {

class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // The run is bounded: a reader that blocks or loops shows as the time-out's code 124.
  ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"60", TRELVANE_EXE, "--no-launcher", "--turbo", "--max-frames", "2"});
    return run_process("/usr/bin/timeout", args, {"GENESIS_USER_DIR=" + dir_}, dir_);
  }
  // Makes the special file kind ("fifo", "device", "directory") at path.
  static void make(const std::string& path, const std::string& kind) {
    const int rc = kind == "fifo"     ? mkfifo(path.c_str(), 0644)
                   : kind == "device" ? symlink("/dev/zero", path.c_str())
                                      : mkdir(path.c_str(), 0755);
    ASSERT_EQ(rc, 0) << path;
  }
  static bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }
  std::string dir_;
};

TEST_F(SpecialFiles, RefusedWithAMessage) {
  const std::string cart = TRELVANE_CART;
  struct Case {
    const char* file;  // in the user directory
    std::vector<std::string> args;
    int exit_code;
    const char* message;  // after the path, or the whole line with no path in it
  };
  const Case cases[] = {
      {"rom.bin", {"ROM"}, 1, "/rom.bin: not a regular file\n"},
      {"settings.ini", {cart}, 0, " not read (not a regular file)\n"},
      {"cart.srm", {cart}, 0, " (not a regular file); save file left untouched, battery saves off\n"},
      {"script.txt", {"--input-script", "FILE", cart}, 2, "' is not a regular file\n"},
      {"state.bin", {"--load-state", "FILE", cart}, 2, " is not a regular file\n"},
      // Not read, and it does not turn the command server on.
      {"debug.ini", {cart}, 0, " not read (not a regular file)\n"},
  };
  for (const Case& c : cases) {
    for (const char* kind : {"fifo", "device", "directory"}) {
      const std::string path = dir_ + "/" + c.file;
      make(path, kind);
      std::vector<std::string> args = c.args;
      for (std::string& a : args)
        if (a == "ROM" || a == "FILE") a = path;
      ProcessResult r = run(args);
      const std::string what = std::string(c.file) + " as a " + kind + ": " + r.err;
      EXPECT_EQ(r.exit_code, c.exit_code) << what;
      EXPECT_TRUE(has(r.err, c.message)) << what;
      EXPECT_FALSE(has(r.err, "ROM size out of range")) << what;
      EXPECT_FALSE(has(r.err, "[cmd] Listening")) << what;
      std::system(("rm -rf '" + path + "'").c_str());
    }
  }
}

// The evidence files and the feedback report's files (the report, a sidecar, an older generation): a FIFO, a
// device or a directory there is refused at once with one line naming it, and the game runs its frames. The four
// evidence files are special in one run; the report's files one at a time (the first one found stops recording).
TEST_F(SpecialFiles, EvidenceAndReportFilesAreRefusedWithALine) {
  ASSERT_EQ(mkdir((dir_ + "/logs").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> files;     // in the user directory
    std::vector<std::string> messages;  // one line each, after the folder where it names the path
  };
  const Case cases[] = {
      {{"floor_coverage.toml", "floor_unsafe.toml", "dispatch_misses.toml", "interior_label_misses.toml"},
       {"[evidence] floor_coverage.toml is not readable evidence (not a regular file)",
        "[evidence] floor_unsafe.toml is not readable evidence (not a regular file)",
        "[evidence] dispatch_misses.toml is not readable evidence (not a regular file)",
        "[evidence] interior_label_misses.toml is not readable evidence (not a regular file)"}},
      {{"logs/Kravlin-feedback.replay"}, {"/logs/Kravlin-feedback.replay: not a regular file; not recording\n"}},
      {{"logs/Kravlin-feedback.replay.sav"},
       {"/logs/Kravlin-feedback.replay.sav: not a regular file; not recording\n"}},
      {{"logs/Kravlin-feedback.replay.previous-1"},
       {"/logs/Kravlin-feedback.replay.previous-1: not a regular file; not recording\n"}},
  };
  for (const Case& c : cases) {
    for (const char* kind : {"fifo", "device", "directory"}) {
      for (const std::string& file : c.files) make(dir_ + "/" + file, kind);
      ProcessResult r = run({TRELVANE_CART});
      const std::string what = c.files[0] + " as a " + kind + ": " + r.err;
      EXPECT_EQ(r.exit_code, 0) << what;
      for (const std::string& message : c.messages) EXPECT_TRUE(has(r.err, message)) << message << "\n" << what;
      EXPECT_TRUE(has(r.err, "[DONE] 2 frames completed")) << what;
      // The run wrote every evidence file and the report: the next case starts without them.
      std::system(("rm -rf '" + dir_ + "'/*.toml '" + dir_ + "'/logs/*").c_str());
    }
  }
}

// A link at one of the report's names (the report, a sidecar, an older generation), dangling or naming a file
// elsewhere, is said on one line and left alone: nothing is recorded, the file it names keeps its bytes, a
// dangling link's target is not made, and the logs folder holds the link and nothing else.
TEST_F(SpecialFiles, LinksAtTheReportsNamesAreLeftAlone) {
  const std::string logs = dir_ + "/logs", outside = dir_ + "/outside", nowhere = dir_ + "/nowhere";
  const std::string base = "Kravlin-feedback.replay";
  for (const char* suffix : {"", ".sav", ".config.ini", ".mods.txt", ".mods.toml", ".previous-1", ".previous-2"}) {
    for (const bool dangling : {true, false}) {
      const std::string name = base + suffix, target = dangling ? nowhere : outside;
      const std::string what = name + (dangling ? " as a dangling link" : " as a link to a file");
      ASSERT_EQ(mkdir(logs.c_str(), 0755), 0) << what;
      write_file_text(outside, "mine\n");
      ASSERT_EQ(symlink(target.c_str(), (logs + "/" + name).c_str()), 0) << what;
      ProcessResult r = run({TRELVANE_CART});
      EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
      EXPECT_TRUE(has(r.err, "[DONE] 2 frames completed")) << what << ": " << r.err;
      EXPECT_TRUE(has(r.err, "/logs/" + name + ": not a regular file; not recording\n")) << what << ": " << r.err;
      size_t lines = 0;
      for (size_t at = 0; (at = r.err.find("[feedback-replay]", at)) != std::string::npos; ++at) ++lines;
      EXPECT_EQ(lines, 1u) << what << ": " << r.err;
      EXPECT_EQ(read_file_text(outside), "mine\n") << what;
      EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << what;
      EXPECT_EQ(read_link_text(logs + "/" + name), target) << what;
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(logs)) left.push_back(e.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{name}) << what;
      std::system(("rm -rf '" + logs + "' '" + nowhere + "' '" + dir_ + "'/*.toml").c_str());
    }
  }
}

// A report under diagnosis that is a FIFO or device (its sidecars regular files) is refused as unusable.
TEST_F(SpecialFiles, ReportUnderDiagnosisIsRefused) {
  const std::string report = dir_ + "/report.replay";
  write_file_text(report + ".mods.txt", "(none)\n");
  write_file_text(report + ".sav", "");
  for (const char* kind : {"fifo", "device"}) {
    make(report, kind);
    ProcessResult r = run({"--replay-diagnostic", report, TRELVANE_CART});
    EXPECT_EQ(r.exit_code, 1) << kind << ": " << r.err;
    EXPECT_TRUE(has(r.err, "[feedback-replay]")) << kind << ": " << r.err;
    unlink(report.c_str());
  }
}

}  // namespace
