// "--load-state": the saved machine becomes the run's starting machine; a missing file ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/core.h"
#include "persist/state_file.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"
#include "support/state_files.h"

namespace {

// Frame-log lines by their frame tag ("F<n>").
std::map<std::string, std::string> by_frame(const std::string& log) {
  std::map<std::string, std::string> m;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) m[line.substr(0, line.find(' '))] = line;
  return m;
}

std::string run_cart(const std::string& dir, std::vector<std::string> args, ProcessResult* result, int interp) {
  const std::string log = dir + "/frames.log";
  args.insert(args.end(), {"--framelog", log, TRELVANE_CART});
  std::vector<std::string> env = {"GENESIS_USER_DIR=" + dir};
  if (interp) env.push_back("GENESIS_FORCE_INTERP=1");
  *result = run_process(TRELVANE_EXE, args, env, dir);
  const std::string text = read_file_text(log);
  std::filesystem::remove(log);
  return text;
}

// A save of the running machine, taken at the first tick end the game can be continued from; true once written.
bool save_when_taken(const char* name) {
  static int taken;
  taken = -1;
  state_file_save(name, [](void*, const char*, int ok) { taken = ok; }, nullptr);
  for (int i = 0; taken < 0 && i < kStateSaveWaitTicks; ++i) {
    if (runner_guest_tick(nullptr, nullptr, nullptr) != 1) return false;
    state_pending_saves_tick();
  }
  return taken == 1;
}

// The cartridge run for `ticks` frames in this process, then saved as dir/name; true once written.
bool save_cart_state(const std::string& dir, const char* name, int ticks) {
  auto rom = read_file_bytes(TRELVANE_CART);
  if (rom.empty()) return false;
  game_cold_machine(rom);
  glue_init_game_fiber(rom.data(), rom.size());
  bool ok = true;
  for (int i = 0; i < ticks && ok; ++i) ok = runner_guest_tick(nullptr, nullptr, nullptr) == 1;
  state_set_directory((dir + "/").c_str());
  ok = ok && save_when_taken(name);
  state_set_directory("");
  glue_destroy_game_fiber();
  return ok;
}

// The loaded machine is the run's starting machine and the program continues from its registers, so a loaded
// run is reproducible and goes on exactly as the saving run went on, on either core.
class StateLoad : public ::testing::TestWithParam<int> {};

TEST_P(StateLoad, LoadedRunsAreReproducibleAndStartFromTheFile) {
  const int interp = GetParam();
  const std::string dir = make_temp_dir();
  // The saved machine: the cartridge after 60 ticks, written by this process.
  auto rom = read_file_bytes(TRELVANE_CART);
  ASSERT_FALSE(rom.empty());
  game_cold_machine(rom);
  glue_force_interp_override(interp);
  glue_init_game_fiber(rom.data(), rom.size());
  for (int i = 0; i < 60; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
  state_set_directory((dir + "/").c_str());
  ASSERT_TRUE(save_when_taken("native_save_1.bin"));
  // How the saving run goes on: the reference for the loaded runs.
  const std::string reference_log = dir + "/reference.log";
  std::FILE* ref = std::fopen(reference_log.c_str(), "w");
  ASSERT_NE(ref, nullptr);
  runner_set_frame_log(ref);
  for (uint32_t i = 0; i < 30; ++i) {
    ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
    runner_frame_log_line(i);
  }
  runner_set_frame_log(nullptr);
  std::fclose(ref);
  const auto reference = by_frame(read_file_text(reference_log));
  glue_destroy_game_fiber();
  glue_force_interp_override(-1);

  ProcessResult cold, first, second, missing;
  const std::vector<std::string> load = {"--no-launcher", "--max-frames", "30", "--load-state", "native_save_1.bin"};
  const auto plain = by_frame(run_cart(dir, {"--no-launcher", "--max-frames", "30"}, &cold, interp));
  const auto a = by_frame(run_cart(dir, load, &first, interp));
  const auto b = by_frame(run_cart(dir, load, &second, interp));
  ASSERT_EQ(cold.exit_code, 0) << cold.err;
  for (const ProcessResult* r : {&first, &second}) {
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_NE(r->err.find("[LOAD] loaded " + dir + "/native_save_1.bin\n"), std::string::npos) << r->err;
    EXPECT_NE(r->err.find(interp ? "(interpreted)" : "(translated)"), std::string::npos) << r->err;
  }
  ASSERT_EQ(a.size(), 30u);
  EXPECT_EQ(a, b);
  ASSERT_EQ(reference.size(), 30u);
  for (const auto& [frame, line] : reference) {
    ASSERT_EQ(a.count(frame), 1u) << frame;
    const auto wh = [](const std::string& l) { return l.substr(l.find("wh="), 19); };
    EXPECT_EQ(wh(a.at(frame)), wh(line)) << frame;
  }
  EXPECT_NE(a.at("F000"), plain.at("F000"));

  run_cart(dir, {"--no-launcher", "--max-frames", "5", "--load-state", "nothing.bin"}, &missing, interp);
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("[LOAD] empty/missing " + dir +
                             "/nothing.bin\n[capture] --load-state failed: "
                             "nothing.bin\n"),
            std::string::npos)
      << missing.err;
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cores, StateLoad, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Interpreted" : "Translated"; });

// A state this build cannot continue (another image's, or one whose PC lies outside the program) ends the run
// before its first frame with exit code 2, as a missing file does, saying why on the "[LOAD]" line.
TEST(StateRefused, AStateThisBuildCannotContinueEndsTheRunWithCode2) {
  const std::string dir = make_temp_dir();
  ASSERT_TRUE(save_cart_state(dir, "made_here.bin", 10));
  const std::vector<uint8_t> state = read_file_bytes(dir + "/made_here.bin");
  const std::string sum = read_file_text(dir + "/made_here.bin.sum");

  // Another image: the checksum, then an identity line naming another CRC.
  write_file_bytes(dir + "/other_image.bin", state);
  char other[80];
  std::snprintf(other, sizeof other, "IMAGE CRC32 %08X %u BUILD %016llX\n", g_machine_hooks.rom_expected_crc32 ^ 1,
                g_machine_hooks.rom_expected_size, static_cast<unsigned long long>(g_machine_hooks.translation_hash));
  write_file_text(dir + "/other_image.bin.sum", sum.substr(0, sum.find('\n') + 1) + other);
  // A PC past the image, in a state without checksum file.
  std::vector<uint8_t> outside = state;
  const uint32_t pc = 0x400000;
  std::memcpy(outside.data() + 8 + 68, &pc, 4);
  write_file_bytes(dir + "/outside.bin", outside);

  const struct {
    const char* name;
    const char* why;
  } cases[] = {{"made_here.bin", nullptr},
               {"other_image.bin", " was made with another image (CRC32 "},
               {"outside.bin", " continues at PC $400000, outside the image and work RAM; not loaded\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r;
    const auto frames =
        by_frame(run_cart(dir, {"--no-launcher", "--max-frames", "5", "--load-state", c.name}, &r, 1));
    if (!c.why) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.err.find("[LOAD] loaded " + dir + "/" + c.name + "\n"), std::string::npos) << r.err;
      EXPECT_EQ(frames.size(), 5u);
      continue;
    }
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("[LOAD] " + dir + "/" + c.name + c.why), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; not loaded\n[capture] --load-state failed: " + std::string(c.name) + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(frames.empty()) << "a frame ran";
  }
  std::filesystem::remove_all(dir);
}

// States the program cannot go on from, in both cores, at start and in a run: each is refused before anything
// changes, or taken and, when its program stops in the first frame after the load, put back. Either way the player is
// told why on one line, no crash report is written and nothing stands still: a start from such a state ends with
// exit code 2, and a run goes on exactly as it would have gone on without the load.
class StateUnusable : public ::testing::TestWithParam<int> {};

TEST_P(StateUnusable, IsRefusedOrPutBackAndTheGameGoesOn) {
  const int interp = GetParam();
  TempDir temp;
  const std::string dir = temp.path;
  ASSERT_TRUE(save_cart_state(dir, "good.bin", 40));
  const std::vector<uint8_t> good = read_file_bytes(dir + "/good.bin");
  const uint32_t size = g_machine_hooks.rom_expected_size;
  const auto at = [](std::vector<uint8_t> file, size_t where, uint32_t value) {
    state_file_set(file, where, value);
    return file;
  };
  const auto hex = [](uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%06X", v);
    return std::string(b);
  };
  const uint32_t sp = good[kStateFileA7] | good[kStateFileA7 + 1] << 8 | good[kStateFileA7 + 2] << 16;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool identified;    // a checksum file with this build's identity beside it (else none)
    std::string said;   // the "[LOAD]" line after the file's name
    bool translated_only = false;
  } cases[] = {
      {"an older build's save", at(good, kStateFilePc, 0), false,
       "continues at PC $000000, an older build's save, which kept no resume point; not loaded"},
      {"PC in the vector table", at(good, kStateFilePc, 0x0000C0), true,
       "continues at PC $0000C0, in the vector table and header; not loaded"},
      {"PC in the header", at(good, kStateFilePc, 0x000100), false,
       "continues at PC $000100, in the vector table and header; not loaded"},
      {"odd stack pointer", at(good, kStateFileA7, sp | 1), false,
       "has its stack pointer at $" + hex(sp | 1) + ", an odd address; not loaded"},
      {"stack pointer in the image", at(good, kStateFileA7, 0x001000), false,
       "has its stack pointer at $001000, outside work RAM; not loaded"},
      {"a damaged event target", at(good, 96, 0x7FFFFFFF), false,
       "has a damaged event target (2147483647 cycles; this program keeps 109312); not loaded"},
      {"PC at the image's last word", at(good, kStateFilePc, size - 2), false,
       "continues at PC $" + hex(size - 2) + ", at an instruction that runs past the end of the image; not loaded"},
      {"a jump into unmapped memory", state_running(good, {0x4EF9, 0x0040, 0x0000}), false,
       "could not go on: a jump into unmapped memory at $400000; the game is back as it was before the load"},
      {"an illegal instruction", state_running(good, {0x4E71, 0x4AFC}), true,
       "could not go on: an illegal instruction ($4AFC) at $FF8002; the game is back as it was before the load"},
      // The level-4 handler's RAM trampoline sent to BRA.S *: the handler runs off the game's fiber and never ends.
      {"an interrupt handler that spins", state_ram_words(good, 0xFFFBF6, {0x60FE}), false,
       "could not go on: instruction watchdog: 20000000 native insns without yielding; the game is back as it was "
       "before the load"},
      {"ORI to an address register", state_running(good, {0x4E71, 0x4E71, 0x0009, 0x0000}), false,
       "could not go on: a word no 68000 runs ($0009) at $FF8004; the game is back as it was before the load"},
      // An RTS to an RTS, the stack's last long naming the second: that one returns past the top of the stack.
      {"a return past the outermost routine",
       at(state_running(state_running(good, {0x00FF, 0x8002}, 0xFFFFFC), {0x4E75, 0x4E75}), kStateFileA7,
          0x00FFFFFC),
       false,
       "could not go on: it returned past its outermost routine (A7 $01000000); the game is back as it was before "
       "the load",
       true},
  };
  std::vector<std::string> env = {"GENESIS_USER_DIR=" + dir};
  if (interp) env.push_back("GENESIS_FORCE_INTERP=1");
  const auto run = [&](const std::vector<std::string>& args, std::string* frames) {
    const std::string log = dir + "/frames.log";
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--no-launcher", "--turbo", "--framelog", log, TRELVANE_CART});
    const ProcessResult r = run_process(TRELVANE_EXE, all, env, dir);
    *frames = read_file_text(log);
    std::filesystem::remove(log);
    return r;
  };
  // The run the loads in mid-run must leave as it was: 30 frames, a script that only waits.
  write_file_text(dir + "/wait.txt", "WAIT 10\n");
  std::string reference;
  ASSERT_EQ(run({"--max-frames", "30", "--input-script", dir + "/wait.txt"}, &reference).exit_code, 0);
  ASSERT_EQ(std::count(reference.begin(), reference.end(), '\n'), 30);
  for (const auto& c : cases) {
    if (c.translated_only && interp) continue;
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".bin", path = dir + "/" + name;
    write_file_bytes(path, c.bytes);
    if (c.identified) write_file_text(path + ".sum", state_sum_text(c.bytes, true));
    const std::string said = "[LOAD] " + path + " " + c.said + "\n";
    // At start: the run ends with 2, before any frame is shown.
    std::string frames;
    const ProcessResult start = run({"--max-frames", "5", "--load-state", name}, &frames);
    EXPECT_EQ(start.exit_code, 2) << start.err;
    EXPECT_NE(start.err.find(said), std::string::npos) << start.err;
    EXPECT_NE(start.err.find("[capture] --load-state failed: " + name + "\n"), std::string::npos) << start.err;
    EXPECT_EQ(start.err.find("CRASH REPORT"), std::string::npos) << start.err;
    EXPECT_EQ(frames, "");
    // In a run: the load fails the script, and every frame is the run's without it.
    write_file_text(dir + "/load.txt", "WAIT 10\nLOAD_STATE " + name + "\n");
    const ProcessResult during = run({"--max-frames", "30", "--input-script", dir + "/load.txt"}, &frames);
    EXPECT_EQ(during.exit_code, 2) << during.err;
    EXPECT_NE(during.err.find(said), std::string::npos) << during.err;
    EXPECT_NE(during.err.find("[input_script] LOAD_STATE failed (path=" + name + ")\n"), std::string::npos)
        << during.err;
    EXPECT_EQ(during.err.find("CRASH REPORT"), std::string::npos) << during.err;
    EXPECT_EQ(frames, reference);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, StateUnusable, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Interpreted" : "Translated"; });

// A program that stops later than its first frame after a load is no load failure: the run ends as it would
// have (translated: the crash report, naming the run's frame, not the loaded state's frame counter; interpreted:
// the halt, which names the jump into unmapped memory as such).
TEST(StateLoadLater, AStopAfterTheFirstFrameIsReportedAtTheRunsFrame) {
  TempDir temp;
  const std::string dir = temp.path;
  ASSERT_TRUE(save_cart_state(dir, "good.bin", 200));
  // Interrupts masked, a count down over several frames, then a jump into unmapped memory.
  std::vector<uint8_t> later = state_running(read_file_bytes(dir + "/good.bin"),
                                             {0x46FC, 0x2700, 0x203C, 0x0001, 0x0000, 0x5380, 0x66FC, 0x4EF9, 0x0040,
                                              0x0000});  // MOVE #$2700,SR; MOVE.L #$10000,D0; SUBQ.L #1,D0; BNE; JMP
  write_file_bytes(dir + "/later.bin", later);
  for (int interp : {0, 1}) {
    SCOPED_TRACE(interp ? "interpreted" : "translated");
    std::vector<std::string> env = {"GENESIS_USER_DIR=" + dir};
    if (interp) env.push_back("GENESIS_FORCE_INTERP=1");
    const std::string log = dir + "/frames.log";
    const ProcessResult r = run_process(
        TRELVANE_EXE, {"--no-launcher", "--turbo", "--max-frames", "60", "--framelog", log, "--load-state", "later.bin",
                       TRELVANE_CART},
        env, dir);
    const std::string frames = read_file_text(log);
    const long shown = std::count(frames.begin(), frames.end(), '\n');
    EXPECT_GT(shown, 1);
    EXPECT_EQ(r.err.find("could not go on"), std::string::npos) << r.err;
    if (interp) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.err.find("parking (a jump into unmapped memory at $400000)\n"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_NE(r.err.find("CRASH REPORT  frame=" + std::to_string(shown) + "  reason:"), std::string::npos)
          << r.err;
    }
  }
}

}  // namespace
