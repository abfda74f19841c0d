// Paths longer than the runtime keeps (511 characters), asked of every writer and reader that takes a path: the
// request is refused with one line naming the path's start and its length, nothing is written, the run says the
// failure as a failed write does there, and a player's file at the name the path would have been cut to keeps
// its bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_process.h"

namespace {

// A folder below root whose path is `length` characters long (components of at most 200), made.
std::string long_folder(const std::string& root, size_t length) {
  std::string path = root;
  while (path.size() < length) {
    const size_t part = std::min<size_t>(200, length - path.size() - 1);
    path += "/" + std::string(part, 'd');
    ::mkdir(path.c_str(), 0700);
  }
  return path;
}

size_t count_lines_with(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    n += text.substr(at, end - at).find(word) != std::string::npos;
    at = end + 1;
  }
  return n;
}

std::string refusal(const char* tag, const std::string& path, size_t most) {
  return std::string(tag) + " refused a path of " + std::to_string(path.size()) + " characters (at most " +
         std::to_string(most) + "): " + path.substr(0, 64) + "...\n";
}

class LongPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = long_folder(root_.path, 480);
    ASSERT_EQ(user_.size(), 480u);
  }
  ProcessResult run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {"--turbo", "--max-frames", "8"});
    env.push_back("GENESIS_USER_DIR=" + user_);
    return run_process(TRELVANE_EXE, args, env, root_.path);
  }
  ProcessResult run_script(const std::string& script, std::vector<std::string> args = {}) {
    write_file_text(root_.path + "/script.txt", script);
    args.insert(args.end(), {"--input-script", root_.path + "/script.txt", TRELVANE_CART});
    return run(args);
  }
  static bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }
  TempDir root_;
  std::string user_;
};

// Every writer and reader: a name below the user folder (or a whole path) of more than 511 characters. The file
// at its first 511 characters is the player's (a save state where a reader would take it) and keeps its bytes.
TEST_F(LongPaths, RefusedWithALineNeverCutToAnotherName) {
  // A save state of this build, the player's file where a read of a cut path would land.
  const ProcessResult saved = run_script("WAIT 2\nSAVE_STATE mine.bin\nWAIT 1\nEXIT 0\n");
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  const std::string state = read_file_text(user_ + "/mine.bin");
  ASSERT_FALSE(state.empty());
  const std::string name(60, 'n'), asked = user_ + "/" + name;      // 541 characters
  const std::string at_exit = user_ + "/" + std::string(150, 'x');  // 631: also past the 599 kept before
  const std::string shot_env = "GENESIS_SCREENSHOT_AT_EXIT=" + at_exit;
  struct Case {
    const char* what;
    std::string script;  // with NAME for the relative name; empty: no script
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string asked;  // the whole path asked for
    const char* tag;    // of the refusal line
    int exit_code;
    bool reads;  // the player's file is a save state a cut read would load
  };
  const Case cases[] = {
      {"SAVE_STATE", "SAVE_STATE NAME", {}, {}, asked, "[SAVE]", 2, false},
      {"SCREENSHOT", "SCREENSHOT NAME", {}, {}, asked, "[SCREENSHOT]", 2, false},
      {"DUMP_RAM", "DUMP_RAM NAME", {}, {}, asked, "[RAMDUMP]", 2, false},
      {"DUMP_VRAM", "DUMP_VRAM NAME", {}, {}, asked, "[VRAMDUMP]", 2, false},
      {"LOAD_STATE", "LOAD_STATE NAME", {}, {}, asked, "[LOAD]", 2, true},
      {"--load-state", "", {"--load-state", asked, TRELVANE_CART}, {}, asked, "[LOAD]", 2, true},
      {"GENESIS_SCREENSHOT_AT_EXIT", "", {TRELVANE_CART}, {shot_env}, at_exit, "[SCREENSHOT]", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = c.asked.substr(0, 511), mine = c.reads ? state : "the player's own bytes\n";
    write_file_text(cut, mine);
    ProcessResult r;
    if (!c.script.empty()) {
      std::string line = c.script;
      line.replace(line.find("NAME"), 4, name);
      r = run_script("WAIT 2\n" + line + "\nWAIT 1\nEXIT\n");
    } else {
      r = run(c.args, c.env);
    }
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(has(r.err, refusal(c.tag, c.asked, 511))) << r.err;
    EXPECT_EQ(read_file_text(cut), mine) << "the player's file at the cut name";
    EXPECT_NE(access(c.asked.c_str(), F_OK), 0) << "nothing is written";
    EXPECT_FALSE(has(r.err, "[LOAD] loaded")) << r.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(count_lines_with(r.err, "SCREENSHOT"), 1u) << r.err;
    }
    std::remove(cut.c_str());
  }
}

// The battery file is named after the ROM: a name that would have to be cut to 255 characters is another game's
// battery file. It is refused with one line, battery saves are off, and that file is neither read nor replaced.
TEST_F(LongPaths, BatteryFileOfAnOverlongRomNameIsRefused) {
  const std::string stem(252, 'r');
  const std::string rom = root_.path + "/" + stem + ".b";
  write_file_text(rom, read_file_text(TRELVANE_CART));
  const std::string other = user_ + "/" + stem.substr(0, 251) + ".srm";
  const std::string bytes(16384, 'S');
  write_file_text(other, bytes);
  const ProcessResult r = run({rom});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, refusal("[SRAM] battery saves off:", stem + ".srm", 255))) << r.err;
  EXPECT_FALSE(has(r.err, "[SRAM] loaded")) << r.err;
  EXPECT_EQ(read_file_text(other), bytes);
}

}  // namespace
