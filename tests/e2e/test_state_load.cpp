// "--load-state": the saved machine becomes the run's starting machine; a missing file ends the run.
#include <gtest/gtest.h>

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

std::string run_cart(const std::string& dir, std::vector<std::string> args, ProcessResult* result) {
  const std::string log = dir + "/frames.log";
  args.insert(args.end(), {"--framelog", log, TRELVANE_CART});
  *result = run_process(TRELVANE_EXE, args, {"GENESIS_USER_DIR=" + dir, "GENESIS_FORCE_INTERP=1"}, dir);
  const std::string text = read_file_text(log);
  std::filesystem::remove(log);
  return text;
}

// The loaded machine is the run's starting machine and the program continues from its registers, so a loaded
// run is reproducible and goes on exactly as the saving run went on.
TEST(StateLoad, LoadedRunsAreReproducibleAndStartFromTheFile) {
  const std::string dir = make_temp_dir();
  // The saved machine: the cartridge after 60 ticks, written by this process.
  auto rom = read_file_bytes(TRELVANE_CART);
  ASSERT_FALSE(rom.empty());
  game_cold_machine(rom);
  glue_force_interp_override(1);
  glue_init_game_fiber(rom.data(), rom.size());
  for (int i = 0; i < 60; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
  state_set_directory((dir + "/").c_str());
  ASSERT_EQ(state_file_write("native_save_1.bin"), 1);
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
  const auto plain = by_frame(run_cart(dir, {"--no-launcher", "--max-frames", "30"}, &cold));
  const auto a = by_frame(run_cart(dir, load, &first));
  const auto b = by_frame(run_cart(dir, load, &second));
  ASSERT_EQ(cold.exit_code, 0) << cold.err;
  for (const ProcessResult* r : {&first, &second}) {
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_NE(r->err.find("[LOAD] loaded " + dir + "/native_save_1.bin\n"), std::string::npos) << r->err;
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

  run_cart(dir, {"--no-launcher", "--max-frames", "5", "--load-state", "nothing.bin"}, &missing);
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("[LOAD] empty/missing " + dir +
                             "/nothing.bin\n[capture] --load-state failed: "
                             "nothing.bin\n"),
            std::string::npos)
      << missing.err;
  std::filesystem::remove_all(dir);
}

}  // namespace
