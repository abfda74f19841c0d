// "--load-state": the saved machine becomes the run's starting machine; a missing file ends the run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/core.h"
#include "persist/state_file.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"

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
  auto rom = read_file_bytes(TRELVANE_CART);
  ASSERT_FALSE(rom.empty());
  game_cold_machine(rom);
  glue_init_game_fiber(rom.data(), rom.size());
  for (int i = 0; i < 10; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
  state_set_directory((dir + "/").c_str());
  ASSERT_TRUE(save_when_taken("made_here.bin"));
  state_set_directory("");
  glue_destroy_game_fiber();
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

}  // namespace
