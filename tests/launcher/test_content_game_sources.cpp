// Games made of several required images: slot descriptions, readiness, choosing files for slots, the primary
// slot told about a newly selected image, and under Xvfb the source tabs of the game panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/content/identity.h"
#include "loomkit/shell/pickers.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace fs = std::filesystem;

namespace {

const std::string kShots = test_shots_dir();

// Two or more slots; slot 0 is primary unless told otherwise. accept() stores the path and verifies it unless
// the file name contains "bad".
struct Sources {
  struct Slot {
    std::string name, path;
    int required = 1, primary = 0, state = 3;
  };
  std::vector<Slot> slots;
  std::vector<std::string> log;
  std::string error;
  GameSourceOps ops{};
  Sources() {
    ops.user = this;
    ops.count = [](void* u) { return int(static_cast<Sources*>(u)->slots.size()); };
    ops.info = [](void* u, int i, GameSource* out) {
      auto* s = static_cast<Sources*>(u);
      if (i < 0 || size_t(i) >= s->slots.size()) return 0;
      const Slot& v = s->slots[size_t(i)];
      std::snprintf(out->name, sizeof out->name, "%s", v.name.c_str());
      std::snprintf(out->path, sizeof out->path, "%s", v.path.c_str());
      out->required = v.required;
      out->primary = v.primary;
      out->state = v.state;
      return 1;
    };
    ops.accept = [](void* u, int i, const char* path) {
      auto* s = static_cast<Sources*>(u);
      s->log.push_back(std::to_string(i) + "=" + path);
      if (std::strstr(path, "bad")) return 0;
      s->slots[size_t(i)].path = path;
      s->slots[size_t(i)].state = *path ? 1 : 3;
      return 1;
    };
    ops.last_error = [](void* u) { return static_cast<Sources*>(u)->error.c_str(); };
  }
};

struct Model {
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  Model(const Sources& sources, uint32_t crc, bool expect_crc) {
    HostDescription h{};
    h.title = "Two Parts";
    h.system_name = "SUPER NINTENDO";
    h.system_key = "snes";
    h.expected_crc32 = crc;
    h.has_expected_crc32 = expect_crc;
    h.game_source_ops = &sources.ops;
    LauncherSettings s{};
    launcher_model_init(m.get(), &s, &h, nullptr);
  }
};

TEST(GameSources, ReadinessRules) {
  Sources src;
  src.slots = {{"Game", "", 1, 1, 3}, {"Expansion", "", 1, 0, 3}};
  Model a(src, 0, false);
  EXPECT_FALSE(game_sources_ready(a.m.get())) << "nothing chosen";
  src.slots[0] = {"Game", "/g.bin", 1, 1, 1};
  src.slots[1] = {"Expansion", "/e.bin", 1, 0, 1};
  EXPECT_TRUE(game_sources_ready(a.m.get()));
  src.slots[1].primary = 1;
  EXPECT_FALSE(game_sources_ready(a.m.get())) << "two primary slots";
  src.slots[1].primary = 0;
  src.slots[1].required = 0;
  src.slots[1].path.clear();
  src.slots[1].state = 3;
  EXPECT_TRUE(game_sources_ready(a.m.get())) << "an optional slot may stay empty";
  src.slots.resize(9, src.slots[1]);
  EXPECT_FALSE(game_sources_ready(a.m.get())) << "more than eight slots";
  GameSource out;
  EXPECT_FALSE(game_source_info(a.m.get(), 0, &out));
  src.slots.resize(2);
  EXPECT_FALSE(game_source_info(a.m.get(), 2, &out));
  EXPECT_FALSE(game_source_info(a.m.get(), -1, &out));

  // With an expected identity, a primary slot the host calls verified is downgraded while the chosen image is
  // not verified.
  Model b(src, 0x12345678u, true);
  ASSERT_TRUE(game_source_info(b.m.get(), 0, &out));
  EXPECT_EQ(out.state, 2);
  EXPECT_STRNE(out.message, "");
  EXPECT_FALSE(game_sources_ready(b.m.get()));
  // No sources at all: ready.
  auto bare = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(bare.get()), 0, sizeof *bare);
  EXPECT_TRUE(game_sources_ready(bare.get()));
  EXPECT_FALSE(game_source_info(bare.get(), 0, &out));
}

TEST(GameSources, ChoosingFilesForSlots) {
  const fs::path dir = fs::temp_directory_path() / ("lmk_sources_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string game = (dir / "game.bin").string();
  std::ofstream(game, std::ios::binary) << std::string(4096, 'g');
  Sources src;
  src.slots = {{"Game", game, 1, 1, 1}, {"Expansion", "", 1, 0, 3}};
  Model model(src, 0, false);
  LauncherModel* m = model.m.get();
  EXPECT_STREQ(m->selected_image.path, game.c_str()) << "the primary slot gives the starting image";
  EXPECT_TRUE(src.log.empty()) << "the primary slot already holds the path";
  // The other slot goes to the host; a refusal shows the host's text, or the fixed one.
  choose_game_source(m, 1, "/media/bad.bin");
  EXPECT_STREQ(m->status_line, "The game image was not accepted.");
  src.error = "That is the wrong expansion.";
  choose_game_source(m, 1, "/media/bad.bin");
  EXPECT_STREQ(m->status_line, "That is the wrong expansion.");
  choose_game_source(m, 1, "/media/expansion.bin");
  EXPECT_STREQ(m->status_line, "");
  EXPECT_TRUE(game_sources_ready(m));
  choose_game_source(m, 1, "");
  EXPECT_FALSE(game_sources_ready(m)) << "Clear empties the slot";
  choose_game_source(m, 1, nullptr);
  choose_game_source(m, 7, "/x.bin");
  EXPECT_EQ(src.log.size(), 4u) << "no path or no slot: nothing sent";
  // A new primary image is passed to the host.
  const std::string other = (dir / "other.bin").string();
  std::ofstream(other, std::ios::binary) << std::string(4096, 'o');
  choose_game_source(m, 0, other.c_str());
  EXPECT_STREQ(m->selected_image.path, other.c_str());
  EXPECT_EQ(src.log.back(), "0=" + other);
  fs::remove_all(dir);
}

// The primary slot's picker is the game picker ("Select" and the noun, " / SBI" with an SBI resolver); another
// slot's is titled with its name and starts at its file.
int sbi_none(const char*, const char*, char*, size_t, char*, size_t) { return 0; }

TEST(GameSources, PickerTitles) {
  Sources src;
  src.slots = {{"Game", "", 1, 1, 3}, {"Expansion", "/media/expansion.bin", 1, 0, 1}};
  Model model(src, 0, false);
  LauncherModel* m = model.m.get();
  m->host.sbi_handler = &sbi_none;
  FakePicker picker;
  picker.answer_with("");
  picker_set_native_tool(picker.tool.c_str());
  open_game_source_picker(m, 0, false);
  open_game_source_picker(m, 1, false);
  picker_set_native_tool(nullptr);
  EXPECT_NE(picker.args().find("--title=Select ROM / SBI\n"), std::string::npos) << picker.args();
  EXPECT_NE(picker.args().find("--title=Select Expansion\n"), std::string::npos) << picker.args();
}

class GameSourcesWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
};

TEST_F(GameSourcesWindow, TabsShowEachSlot) {
  const fs::path dir = fs::temp_directory_path() / ("lmk_sources_win_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string game = (dir / "game.sfc").string();
  std::ofstream(game, std::ios::binary) << std::string(4096, 'g');
  Sources src;
  src.slots = {{"Game", game, 1, 1, 1}, {"Expansion", "", 1, 0, 3}};
  HostDescription h{};
  h.title = "Two Parts";
  h.system_name = "SUPER NINTENDO";
  h.system_key = "snes";
  h.game_source_ops = &src.ops;
  LauncherSettings s{};
  const std::string primary = kShots + "/game_sources_primary.png", second = kShots + "/game_sources_second.png";
  // The strip spans the game card; the second tab sits in its right half.
  ASSERT_EQ(launcher_run_script("wait:3;shot:" + primary + ";click:310,171;wait:3;shot:" + second + ";quit", h, &s),
            kLauncherClosed);
  const Picture p(second), first(primary);
  ASSERT_EQ(p.w, 1100);
  ASSERT_EQ(first.w, 1100);
  int changed = 0;
  for (int y = 200; y < 560; ++y)
    for (int x = 92; x < 356; ++x) changed += !p.same_pixel(first, x, y);
  EXPECT_GT(changed, 20000) << "the primary slot's picture gives way to the second slot's block";
  const int warn = p.count(24, 120, 540, 800, theme_palette("snes").warn, 24);
  EXPECT_GT(warn, 40) << "the second slot asks for every required image";
  fs::remove_all(dir);
}

}  // namespace
