// Feedback replay end to end on the cartridge: a recorded run replays equal, a changed input bit or battery
// byte is diagnosed at the right tick, damaged or foreign reports are refused and never written over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "diag/replay_writer.h"
#include "support/run_process.h"

namespace {

constexpr int kTicks = 90;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l + "\n");
  return out;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l;
  return s;
}

class ReplayRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    recorded_ = make_temp_dir();
    // Buttons held for a while so the report carries input the game reacts to.
    write_file_text(recorded_ + "/script.txt", "WAIT 20\n10 P1:A+B\nWAIT 5\nPRESS START 3\n");
    record_ = run_process(
        TRELVANE_EXE,
        {"--turbo", "--max-frames", std::to_string(kTicks), "--input-script", recorded_ + "/script.txt", TRELVANE_CART},
        {"GENESIS_USER_DIR=" + recorded_}, recorded_);
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + recorded_ + "'").c_str()); }
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string report() { return recorded_ + "/logs/Kravlin-feedback.replay"; }
  // A copy of the recorded report (and sidecars) with the report text and ".sav" given.
  std::string copy(const std::string& text, const std::string& sav) const {
    const std::string path = dir_ + "/copy.replay";
    write_file_text(path, text);
    write_file_text(path + ".sav", sav);
    write_file_text(path + ".mods.txt", read_file_text(report() + ".mods.txt"));
    write_file_text(path + ".config.ini", read_file_text(report() + ".config.ini"));
    return path;
  }
  // bounded: killed after 60 s, so a run that waits shows as its kill. env: more of the environment.
  ProcessResult play(const std::string& path, bool bounded = false, std::vector<std::string> env = {}) const {
    const std::string user = dir_ + "/user";
    std::system(("mkdir -p '" + user + "'").c_str());
    env.push_back("GENESIS_USER_DIR=" + user);
    std::vector<std::string> args = {"--turbo", "--replay-diagnostic", path, TRELVANE_CART};
    if (!bounded) return run_process(TRELVANE_EXE, args, env, user);
    args.insert(args.begin(), {"-s", "KILL", "60", TRELVANE_EXE});
    return run_process("/usr/bin/timeout", args, env, user);
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // A recording of its own, in rec_dir(), driven by an input script.
  std::string rec_dir() const {
    std::system(("mkdir -p '" + dir_ + "/rec'").c_str());
    return dir_ + "/rec";
  }
  ProcessResult record(const std::string& script, int frames, const std::vector<std::string>& more_args = {},
                       std::vector<std::string> env = {}) const {
    const std::string user = rec_dir();
    write_file_text(user + "/script.txt", script);
    std::vector<std::string> args = {"--turbo", "--max-frames", std::to_string(frames), "--input-script",
                                     user + "/script.txt"};
    args.insert(args.end(), more_args.begin(), more_args.end());
    args.push_back(TRELVANE_CART);
    env.push_back("GENESIS_USER_DIR=" + user);
    return run_process(TRELVANE_EXE, args, env, user);
  }

  static inline std::string recorded_;
  static inline ProcessResult record_;
  std::string dir_;
};

TEST_F(ReplayRun, ARecordedRunReplaysEveryTickEqual) {
  ASSERT_EQ(record_.exit_code, 0) << record_.err;
  EXPECT_TRUE(has(record_.err, "[feedback-replay] " + report() + " (default on; attach replay and all sidecars)\n"));
  const auto lines = split_lines(read_file_text(report()));
  ASSERT_GT(lines.size(), 8u);
  EXPECT_EQ(lines[0], "GENESISREPLAY 1\n");
  EXPECT_EQ(lines[1].rfind("BUILD ", 0), 0u);
  EXPECT_NE(lines[1].find(" git "), std::string::npos);
  EXPECT_EQ(lines[1].find("git 0000000000"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].rfind("ROM ", 0), 0u);
  EXPECT_EQ(lines[3], "SRAM 0\n");
  EXPECT_EQ(lines[4].rfind("S 0 ", 0), 0u);
  EXPECT_EQ(lines[5], "K 1\n");
  EXPECT_EQ(lines.back(), "E " + std::to_string(kTicks) + "\n");
  int inputs = 0, held = 0;
  for (size_t i = 6; i + 1 < lines.size(); ++i) {
    if (lines[i][0] != 'I') {
      ASSERT_TRUE(lines[i] == "P\n" || lines[i] == "K " + lines[i].substr(2)) << lines[i];  // battery write, checkpoint
      continue;
    }
    ASSERT_EQ(lines[i].rfind("I " + std::to_string(inputs) + " ", 0), 0u) << lines[i];
    ASSERT_EQ(lines[i + 1].rfind("H " + std::to_string(inputs + 1) + " ", 0), 0u) << lines[i + 1];
    if (lines[i].rfind("I " + std::to_string(inputs) + " 50 ", 0) == 0) ++held;  // A+B
    ++inputs;
    ++i;
  }
  EXPECT_EQ(inputs, kTicks);
  EXPECT_GE(held, 5);
  EXPECT_EQ(read_file_text(report() + ".mods.txt"), "F\tplaytest-diagnostics\treplay\t1\n");
  EXPECT_EQ(read_file_text(report() + ".config.ini").rfind("[video]\nwindow_scale = ", 0), 0u);

  const std::string before = read_file_text(report());
  const ProcessResult r = play(report());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[feedback-replay] all " + std::to_string(kTicks) + " recorded executions matched\n"))
      << r.err;
  EXPECT_TRUE(has(r.err, "[session] diagnostic replay completed\n")) << r.err;
  EXPECT_EQ(read_file_text(report()), before);

  // The report tool does the same from outside, in a directory of its own.
  const ProcessResult tool =
      run_process(std::string(TRELVANE_SOURCE_DIR) + "/tools/replay_diagnostic/replay_diagnostic",
                  {report(), TRELVANE_CART, TRELVANE_EXE}, {}, dir_);
  EXPECT_EQ(tool.exit_code, 0) << tool.err;
  EXPECT_TRUE(has(tool.out, "replay_diagnostic: reproduced\n")) << tool.out;
}

TEST_F(ReplayRun, AChangedInputBitIsDiagnosedAtItsTick) {
  auto lines = split_lines(read_file_text(report()));
  for (auto& l : lines) {
    if (l.rfind("I 40 ", 0) != 0) continue;
    const size_t end = l.find(' ', 5);
    char pad[8];
    std::snprintf(pad, sizeof pad, "%x", static_cast<unsigned>(std::stoul(l.substr(5, end - 5), nullptr, 16) ^ 0x80));
    l = "I 40 " + std::string(pad) + l.substr(end);  // Start flipped
  }
  const ProcessResult r = play(copy(join(lines), read_file_text(report() + ".sav")));
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(has(r.err, "[feedback-replay] FIRST DIVERGENCE execution=40 ")) << r.err;
  EXPECT_TRUE(has(r.err, ": checkpoint mismatch\n")) << r.err;
}

TEST_F(ReplayRun, AChangedBatteryByteIsDiagnosedAtTheFirstTick) {
  auto lines = split_lines(read_file_text(report()));
  std::string sav = read_file_text(report() + ".sav");
  ASSERT_FALSE(sav.empty());
  sav[100] = static_cast<char>(sav[100] ^ 0x5A);
  char s_line[64];
  std::snprintf(s_line, sizeof s_line, "S 0 %zu %08x\n", sav.size(), replay_fnv1a32(sav.data(), sav.size()));
  lines[4] = s_line;
  const ProcessResult r = play(copy(join(lines), sav));
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(has(r.err, "[feedback-replay] FIRST DIVERGENCE execution=0 ")) << r.err;
}

TEST_F(ReplayRun, DamagedOrForeignReportsAreRefusedAndLeftAlone) {
  const std::string text = read_file_text(report());
  const std::string sav = read_file_text(report() + ".sav");
  const auto lines = split_lines(text);
  auto with = [&lines](auto change) {
    auto l = lines;
    change(l);
    return join(l);
  };
  struct Case {
    const char* what;
    std::string report;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"foreign file", "PK\x03\x04 not a report\n", 1, "missing, damaged, wrong-ROM or different-build report"},
      {"other build", with([](auto& l) { l[1] = "BUILD 00000001" + l[1].substr(14); }), 1,
       "missing, damaged, wrong-ROM or different-build report"},
      {"version 2", with([](auto& l) { l[0] = "GENESISREPLAY 2\n"; }), 1,
       "missing, damaged, wrong-ROM or different-build report"},
      {"restore never checkpointed", with([](auto& l) { l.insert(l.begin() + 6, "R 999999\n"); }), 1,
       "invalid checkpoint history"},
      {"no end line", with([](auto& l) { l.pop_back(); }), 2,
       "incomplete report: no normal end marker (possible hang/crash)"},
      {"cut after an input", with([](auto& l) { l.resize(6 + 2 * 30 + 1); }), 2,
       "incomplete result after input (possible hang/crash)"},
      {"cut inside a line", text.substr(0, text.find("I 30 ") + 6), 2, "invalid frame inputs or display policy"},
      {"reordered", with([](auto& l) {
         // An input line and the hash line after it, past the header (rewind checkpoints sit between some).
         size_t i = 6 + 20;
         while (i + 1 < l.size() && !(l[i][0] == 'I' && l[i + 1][0] == 'H')) ++i;
         std::swap(l[i], l[i + 1]);
       }),
       2, "invalid or unavailable replay checkpoint"},
      {"startup battery bytes", with([](auto& l) { l[4] = "S 0 16384 00000000\n"; }), 2,
       "invalid startup SRAM attachment"},
      {"oversized line", with([](auto& l) { l.insert(l.begin() + 6 + 10, "K" + std::string(3000, '1') + "\n"); }), 2,
       "invalid or unavailable replay checkpoint"},
      {"controller bits", with([](auto& l) { l[6 + 8] = "I 4 1000" + l[6 + 8].substr(5); }), 2,
       "invalid controller bits"},
      {"a restart at no address", with([](auto& l) { l.insert(l.begin() + 6 + 10, "G 000000\n"); }), 2,
       "invalid or unavailable replay checkpoint"},
      {"a restart past the address space", with([](auto& l) { l.insert(l.begin() + 6 + 10, "G 1000000\n"); }), 2,
       "invalid or unavailable replay checkpoint"},
      {"a restart with text after it", with([](auto& l) { l.insert(l.begin() + 6 + 10, "G 000200 x\n"); }), 2,
       "invalid or unavailable replay checkpoint"},
      {"a write of another width", with([](auto& l) { l.insert(l.begin() + 6 + 10, "M 24 ff0100 1\n"); }), 2,
       "invalid or unavailable replay checkpoint"},
      {"a write of a value wider than it", with([](auto& l) { l.insert(l.begin() + 6 + 10, "M 8 ff0100 100\n"); }),
       2, "invalid or unavailable replay checkpoint"},
      {"a stack pointer past the address space", with([](auto& l) { l.insert(l.begin() + 6 + 10, "A 1000000\n"); }),
       2, "invalid or unavailable replay checkpoint"},
      {"a load of bytes that are no state", with([](auto& l) { l.insert(l.begin() + 6, {"L\n", l[4]}); }), 2,
       "a state the report loads cannot be loaded here"},
  };
  for (const Case& c : cases) {
    const std::string path = copy(c.report, sav);
    const ProcessResult r = play(path);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.err;
    // The start-up battery check runs before the report is opened, so its line names no path.
    const std::string where = c.report.find("S 0 16384 00000000") != std::string::npos ? "" : path + ": ";
    EXPECT_TRUE(has(r.err, "[feedback-replay] " + where + c.message + "\n")) << c.what << "\n" << r.err;
    EXPECT_EQ(read_file_text(path), c.report) << c.what;
    EXPECT_EQ(read_file_text(path + ".sav"), sav) << c.what;
    EXPECT_NE(access((dir_ + "/user/logs").c_str(), F_OK), 0) << c.what;  // a diagnosis records nothing
  }
}

// A save state loaded between ticks is recorded as its checkpoint, "L" and the file's bytes; the replay loads
// the same bytes at the same tick and still matches every tick.
TEST_F(ReplayRun, ALoadedSaveStateReplaysFromTheReport) {
  write_file_text(rec_dir() + "/bad.bin", std::string("GROWNS4\0", 8) + "cut short");  // right magic, no machine
  const ProcessResult rec =
      record("WAIT 10\nSAVE_STATE s.bin\nWAIT 15\nLOAD_STATE s.bin\nWAIT 5\nLOAD_STATE bad.bin\n", 60);
  // The script's failed load is no success of the run; the recording goes on to its end all the same.
  ASSERT_EQ(rec.exit_code, 2) << rec.err;
  EXPECT_TRUE(has(rec.err, "[input_script] LOAD_STATE failed (path=bad.bin)\n")) << rec.err;
  const std::string path = rec_dir() + "/logs/Kravlin-feedback.replay";
  const auto lines = split_lines(read_file_text(path));
  int loads = 0, restores = 0;
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i] == "L\n") {
      ++loads;
      EXPECT_EQ(lines[i - 1].rfind("K ", 0), 0u);
      EXPECT_EQ(lines[i + 1].rfind("S ", 0), 0u);
    }
    if (lines[i].rfind("R ", 0) == 0) {
      ++restores;
      EXPECT_EQ(lines[i].substr(2), lines[i - 1].substr(2));  // the failed load puts back its own checkpoint
    }
  }
  EXPECT_EQ(loads, 1) << read_file_text(path);
  EXPECT_EQ(restores, 1) << read_file_text(path);
  const ProcessResult r = play(path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[feedback-replay] all 60 recorded executions matched\n")) << r.err;

  // A link or a FIFO at the name the loaded state is put under is replaced: never written through, never waited on
  // (the run is bounded, and a wait shows as its kill).
  const std::string user = dir_ + "/user", victim = dir_ + "/victim";
  for (const bool link : {true, false}) {
    write_file_text(victim, "mine");
    const std::string at = user + "/replay-loaded-state.bin";
    ASSERT_EQ(link ? symlink(victim.c_str(), at.c_str()) : mkfifo(at.c_str(), 0644), 0);
    const ProcessResult again = play(path, true);
    EXPECT_EQ(again.exit_code, 0) << (link ? "link: " : "fifo: ") << again.err;
    EXPECT_TRUE(has(again.err, "[feedback-replay] all 60 recorded executions matched\n")) << again.err;
    EXPECT_TRUE(read_file_text(victim) == "mine") << "the file behind the link was written";
    EXPECT_NE(access(at.c_str(), F_OK), 0);
  }
}

// A load whose program stops in its first frame is put back: the report holds the load, that frame, the restore of
// the checkpoint taken before the load and the frame run again; the replay does the same and matches every tick,
// in either core.
TEST_F(ReplayRun, ALoadPutBackReplaysFromTheReport) {
  for (const bool interp : {false, true}) {
    SCOPED_TRACE(interp ? "interpreted" : "translated");
    const std::vector<std::string> env =
        interp ? std::vector<std::string>{"GENESIS_FORCE_INTERP=1"} : std::vector<std::string>{};
    ASSERT_EQ(record("WAIT 10\nSAVE_STATE s.bin\n", 12, {}, env).exit_code, 0);
    // The state with code in its work RAM that jumps into unmapped memory (JMP $400000), no checksum beside it.
    std::vector<uint8_t> stops = read_file_bytes(rec_dir() + "/s.bin");
    ASSERT_GT(stops.size(), 102u + 0x10000u);
    const uint8_t jump[] = {0x4E, 0xF9, 0x00, 0x40, 0x00, 0x00};
    std::copy(std::begin(jump), std::end(jump), stops.begin() + 102 + 0x8000);
    const uint32_t pc = 0xFF8000;
    std::memcpy(stops.data() + 8 + 68, &pc, 4);
    write_file_bytes(rec_dir() + "/stops.bin", stops);
    const ProcessResult rec = record("WAIT 10\nLOAD_STATE stops.bin\nWAIT 20\n", 40, {}, env);
    ASSERT_EQ(rec.exit_code, 2) << rec.err;
    EXPECT_TRUE(has(rec.err, "[input_script] LOAD_STATE failed (path=stops.bin)\n")) << rec.err;
    EXPECT_TRUE(has(rec.err, "could not go on: a jump into unmapped memory at $400000")) << rec.err;
    const std::string path = rec_dir() + "/logs/Kravlin-feedback.replay";
    const auto lines = split_lines(read_file_text(path));
    std::string checkpoint;
    int restores = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      if (lines[i] == "L\n") checkpoint = lines[i - 1].substr(2);
      if (lines[i].rfind("R ", 0) == 0) {
        ++restores;
        EXPECT_EQ(lines[i].substr(2), checkpoint);
      }
    }
    EXPECT_EQ(restores, 1) << read_file_text(path);
    const ProcessResult r = play(path, false, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[feedback-replay] all 41 recorded executions matched\n")) << r.err;
  }
}

// A session started with --load-state begins its report with that state (before the cold machine's checkpoint),
// so the report replays with the state file gone. The report names the core that made it; a replay begun in the
// other core says so on one line and plays in the recorded core.
TEST_F(ReplayRun, AReportReplaysOnItsOwnInTheCoreThatMadeIt) {
  const auto core_env = [](bool interp) {
    return interp ? std::vector<std::string>{"GENESIS_FORCE_INTERP=1"} : std::vector<std::string>{};
  };
  for (const bool interp : {false, true}) {
    const std::string core = interp ? "interpreted" : "translated", other = interp ? "translated" : "interpreted";
    SCOPED_TRACE("made in the " + core + " core");
    const std::string start = rec_dir() + "/start.bin";
    const ProcessResult save = record("WAIT 40\nSAVE_STATE start.bin\n", 50, {}, core_env(interp));
    ASSERT_EQ(save.exit_code, 0) << save.err;
    ASSERT_EQ(access(start.c_str(), F_OK), 0) << save.err;
    const ProcessResult rec =
        record("WAIT 5\n10 P1:A+B\nWAIT 5\nPRESS START 3\n", 60, {"--load-state", "start.bin"}, core_env(interp));
    ASSERT_EQ(rec.exit_code, 0) << rec.err;
    const std::string path = rec_dir() + "/logs/Kravlin-feedback.replay";
    const auto lines = split_lines(read_file_text(path));
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[1].substr(lines[1].rfind(';')), "; core " + core + "\n") << lines[1];
    EXPECT_EQ(lines[4].rfind("S 0 ", 0), 0u);
    EXPECT_EQ(lines[5], "L\n");
    EXPECT_EQ(lines[6].rfind("S ", 0), 0u);
    EXPECT_EQ(lines[7], "K 1\n");
    std::remove(start.c_str());
    std::remove((start + ".sum").c_str());
    for (const bool replay_interp : {interp, !interp}) {
      const ProcessResult r = play(path, false, core_env(replay_interp));
      const std::string said = "[feedback-replay] " + path + ": made in the " + core +
                               " core; replayed in it, not in the " + other + " core of this run\n";
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(has(r.err, "[feedback-replay] all 60 recorded executions matched\n")) << r.err;
      EXPECT_EQ(has(r.err, said), replay_interp != interp) << r.err;
    }
  }
}

// What the script changes between ticks (a restart of the game, writes of memory and the stack pointer) goes
// into the report where it happened, and the replay makes the same change there and matches every tick, in
// either core.
TEST_F(ReplayRun, ScriptedChangesReplayFromTheReport) {
  const struct {
    const char* script;
    std::vector<std::string> lines;  // what the report holds, in order, after the tick the script made them in
    const char* said;                // what the replay says as it makes the change
  } kCases[] = {
      {"WAIT 100\nRESTART_GAME 200\nWAIT 30\n", {"G 000200\n"}, "[fiber] restarted game fiber at $000200\n"},
      {"WAIT 100\nWRITE_RAM16 FF0100 BEEF\nWRITE_RAM8 FF0102 5A\nWRITE_RAM32 FF0104 11223344\n"
       "WRITE_RAM8 A01F00 42\nWRITE_CPU_A7 FFFE00\nWAIT 30\n",
       {"M 16 ff0100 beef\n", "M 8 ff0102 5a\n", "M 32 ff0104 11223344\n", "M 8 a01f00 42\n", "A fffe00\n"},
       ""},
  };
  for (const auto& c : kCases) {
    for (const bool interp : {false, true}) {
      SCOPED_TRACE(std::string(interp ? "interpreted: " : "translated: ") + c.script);
      const ProcessResult rec =
          record(c.script, 150, {}, interp ? std::vector<std::string>{"GENESIS_FORCE_INTERP=1"} : std::vector<std::string>{});
      ASSERT_EQ(rec.exit_code, 0) << rec.err;
      const std::string path = rec_dir() + "/logs/Kravlin-feedback.replay";
      const auto lines = split_lines(read_file_text(path));
      const auto at = std::find(lines.begin(), lines.end(), c.lines[0]);
      ASSERT_GE(lines.end() - at, static_cast<long>(c.lines.size()) + 1) << read_file_text(path);
      EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(c.lines.size())), c.lines);
      EXPECT_EQ(at[-1].rfind("H 101 ", 0), 0u) << at[-1];  // after the tick the script ran in, before the next
      EXPECT_EQ(at[static_cast<long>(c.lines.size())].rfind("I 101 ", 0), 0u);
      const ProcessResult r = play(path);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(has(r.err, "[feedback-replay] all 150 recorded executions matched\n")) << r.err;
      EXPECT_TRUE(has(r.err, c.said)) << r.err;
    }
  }
}

// A "W" line writes the machine to a fixed name of the user folder. A link there (dangling or naming a file
// elsewhere) or a FIFO, at the state's name or its checksum's, is said on one line and left alone, never written
// through or waited on (the run is bounded, and a wait shows as its kill); the replay goes on and matches.
TEST_F(ReplayRun, AStateWriteLeavesALinkOrFifoAtItsNameAlone) {
  auto lines = split_lines(read_file_text(report()));
  ASSERT_EQ(lines[5], "K 1\n");
  lines.insert(lines.begin() + 6, "W\n");
  const std::string path = copy(join(lines), read_file_text(report() + ".sav"));
  const std::string user = dir_ + "/user", outside = dir_ + "/outside", nowhere = dir_ + "/nowhere";
  ASSERT_EQ(mkdir(user.c_str(), 0755), 0);
  for (const char* name : {"replay-saved-state.bin", "replay-saved-state.bin.sum"}) {
    for (const char* kind : {"dangling link", "link to a file", "fifo"}) {
      const std::string at = user + "/" + name, what = std::string(name) + " as a " + kind;
      const std::string target = kind[0] == 'd' ? nowhere : outside;
      write_file_text(outside, "mine\n");
      ASSERT_EQ(kind[0] == 'f' ? mkfifo(at.c_str(), 0644) : symlink(target.c_str(), at.c_str()), 0) << what;
      const ProcessResult r = play(path, true);
      EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
      EXPECT_TRUE(has(r.err, "[feedback-replay] all " + std::to_string(kTicks) + " recorded executions matched\n"))
          << what << ": " << r.err;
      EXPECT_TRUE(has(r.err, "[feedback-replay] " + at + ": not a regular file; not written\n")) << what << ": " << r.err;
      EXPECT_EQ(read_file_text(outside), "mine\n") << what;
      EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << what;
      struct stat st {};
      ASSERT_EQ(lstat(at.c_str(), &st), 0) << what;
      if (kind[0] == 'f') {
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << what;
      } else {
        EXPECT_EQ(read_link_text(at), target) << what;
      }
      std::system(("rm -rf '" + user + "'/replay-saved-state.bin*").c_str());
    }
  }
}

// A run that ends through the fatal path keeps every line queued so far, with no end line.
TEST_F(ReplayRun, AFatalEndLeavesAReportDiagnosedIncomplete) {
  const ProcessResult rec = record("WAIT 30\nASSERT_RAM8 FF0003 77\n", 200);
  ASSERT_EQ(rec.exit_code, 3) << rec.err;
  const std::string path = rec_dir() + "/logs/Kravlin-feedback.replay";
  const auto lines = split_lines(read_file_text(path));
  ASSERT_GT(lines.size(), 60u);
  EXPECT_EQ(lines.back().rfind("H ", 0), 0u) << lines.back();
  const ProcessResult r = play(path);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(has(r.err, ": incomplete report: no normal end marker (possible hang/crash)\n")) << r.err;
  EXPECT_FALSE(has(r.err, "FIRST DIVERGENCE")) << r.err;
}

TEST_F(ReplayRun, EveryRunRotatesTheOlderReports) {
  const std::string user = dir_;
  for (int run = 0; run < 4; ++run) {
    const ProcessResult r =
        run_process(TRELVANE_EXE, {"--turbo", "--max-frames", std::to_string(2 + run), TRELVANE_CART},
                    {"GENESIS_USER_DIR=" + user}, user);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  const std::string base = user + "/logs/Kravlin-feedback.replay";
  EXPECT_TRUE(has(read_file_text(base), "E 5\n"));
  EXPECT_TRUE(has(read_file_text(base + ".previous-1"), "E 4\n"));
  EXPECT_TRUE(has(read_file_text(base + ".previous-2"), "E 3\n"));
  EXPECT_TRUE(has(read_file_text(base + ".previous-1.mods.txt"), "replay"));
  // A file that is not a report in the way is never removed: nothing is recorded then.
  write_file_text(base + ".previous-2", "my notes\n");
  const ProcessResult r =
      run_process(TRELVANE_EXE, {"--turbo", "--max-frames", "2", TRELVANE_CART}, {"GENESIS_USER_DIR=" + user}, user);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, ": replay file write failed\n")) << r.err;
  EXPECT_EQ(read_file_text(base + ".previous-2"), "my notes\n");
  EXPECT_TRUE(has(read_file_text(base), "E 5\n"));
  // GENESIS_REPLAY_RECORD=0 switches recording off.
  const ProcessResult off = run_process(TRELVANE_EXE, {"--turbo", "--max-frames", "2", TRELVANE_CART},
                                        {"GENESIS_USER_DIR=" + user, "GENESIS_REPLAY_RECORD=0"}, user);
  EXPECT_FALSE(has(off.err, "[feedback-replay]")) << off.err;
}

}  // namespace
