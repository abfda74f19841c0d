// Save import over the model: the host's save for the selected image replaced through the direct route, the
// script's "import-save:" on both routes, and under Xvfb the guided route's slot block and its confirmation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "loomkit/content/content.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/shell/pickers.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();

std::unique_ptr<LauncherModel> model_for(const HostDescription& h) {
  auto m = std::make_unique<LauncherModel>();
  LauncherSettings s{};
  launcher_model_init(m.get(), &s, &h, nullptr);
  return m;
}

// The save-path callback: the folder it was given plus the image's file name with ".srm".
std::string g_save_folder;
std::string g_last_image;
const char* save_for_image(void*, const char* image) {
  g_last_image = image;
  static std::string path;
  path = g_save_folder + "/" + (*image ? std::filesystem::path(image).filename().string() : std::string("none")) + ".srm";
  return path.c_str();
}

// A host whose save for an image lies in g_save_folder and holds 8,192 bytes.
HostDescription save_host() {
  HostDescription h{};
  h.title = "Save Host";
  h.system_name = "SUPER NINTENDO";
  h.system_key = "snes";
  h.save_path_for_image = &save_for_image;
  h.native_save_size = 8192;
  return h;
}

TEST(SaveImport, DirectRouteOverTheModel) {
  TempFolder dir;
  g_save_folder = dir / "saves";
  write_file_bytes(dir / "good.srm", pattern_bytes(8192, 4));
  write_file_bytes(dir / "short.srm", pattern_bytes(100, 4));
  const HostDescription h = save_host();
  auto m = model_for(h);
  m->selected_image.has_image = true;
  std::snprintf(m->selected_image.path, sizeof m->selected_image.path, "%s", (dir / "game.sfc").c_str());

  import_native_save(m.get(), (dir / "short.srm").c_str());
  EXPECT_STREQ(m->native_save_status, "Save import rejected: 100 bytes; expected 8192 native save bytes.");
  // A path that is not valid UTF-8 names no file: unreadable (-1).
  const std::string bad = dir / "bad\xC3(.srm";
  write_file_bytes(bad, pattern_bytes(8192, 4));
  import_native_save(m.get(), bad.c_str());
  EXPECT_STREQ(m->native_save_status, "Save import rejected: -1 bytes; expected 8192 native save bytes.");
  EXPECT_EQ(file_size_utf8(bad.c_str()), -1);

  // The script's "import-save:" takes the direct route without native-save operations.
  script_import_save(m.get(), (dir / "good.srm").c_str());
  EXPECT_EQ(g_last_image, dir / "game.sfc");
  EXPECT_STREQ(m->native_save_status, "Imported 8192 native save bytes.");
  EXPECT_EQ(read_file_bytes(dir / "saves/game.sfc.srm"), pattern_bytes(8192, 4));

  // Without a save path nothing happens.
  HostDescription none = h;
  none.save_path_for_image = nullptr;
  auto n = model_for(none);
  import_native_save(n.get(), (dir / "good.srm").c_str());
  EXPECT_STREQ(n->native_save_status, "");
}

// The battery-save panel's Import: the host's size holds as on the script's route, the old save goes to ".bak"
// without following a link found there, and the save keeps its mode.
TEST(SaveImport, PanelRouteKeepsTheSizeTheModeAndTheBackup) {
  TempFolder dir;
  g_save_folder = dir / "saves";
  const HostDescription h = save_host();
  auto m = model_for(h);
  const std::string save = dir / "game.srm", victim = dir / "victim";
  write_file_bytes(save, pattern_bytes(8192, 1));
  ::chmod(save.c_str(), 0664);
  write_file_bytes(dir / "short.srm", pattern_bytes(8191, 2));
  write_file_bytes(dir / "good.srm", pattern_bytes(8192, 3));
  write_file_text(victim, "not a save");
  std::filesystem::create_symlink(victim, save + ".bak");

  picker_done_save_import(m.get(), save, (dir / "short.srm").c_str());
  EXPECT_STREQ(m->native_save_status, "Save import rejected: 8191 bytes; expected 8192 native save bytes.");
  EXPECT_EQ(read_file_bytes(save), pattern_bytes(8192, 1));

  picker_done_save_import(m.get(), save, (dir / "good.srm").c_str());
  EXPECT_STREQ(m->native_save_status, "Imported 8192 native save bytes.");
  EXPECT_EQ(read_file_bytes(save), pattern_bytes(8192, 3));
  struct stat st {};
  ::stat(save.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0664u) << "the imported save keeps the mode of the save it replaces";
  EXPECT_FALSE(std::filesystem::is_symlink(save + ".bak"));
  EXPECT_EQ(read_file_bytes(save + ".bak"), pattern_bytes(8192, 1));
  EXPECT_EQ(read_file_text(victim), "not a save") << "the backup is not written through a planted link";

  // Clearing the save keeps it as ".bak" the same way.
  std::filesystem::remove(save + ".bak");
  std::filesystem::create_symlink(victim, save + ".bak");
  EXPECT_TRUE(battery_save_clear(save.c_str()));
  EXPECT_EQ(read_file_bytes(save + ".bak"), pattern_bytes(8192, 3));
  EXPECT_EQ(read_file_text(victim), "not a save");
}

// Two game-source slots (the first primary) and a native-save source on each that the test shapes.
struct SaveHost {
  NativeSaveSource source{};
  std::vector<NativeSaveEntry> entries;
  int previews = 0, imports = 0, imported_entry = 0;
};
SaveHost g_host;
int src_count(void*) { return 2; }
int src_info(void*, int slot, GameSource* out) {
  std::snprintf(out->name, sizeof out->name, "%s", slot == 0 ? "Base Game" : "Expansion");
  out->primary = slot == 0;
  out->required = 1;
  out->state = 1;
  return 1;
}
int src_accept(void*, int, const char*) { return 1; }
int save_describe(void*, int, NativeSaveSource* out) {
  *out = g_host.source;
  out->entry_count = static_cast<int32_t>(g_host.entries.size());
  out->entries = g_host.entries.data();
  return 1;
}
int save_preview(void*, int, const char*) { return ++g_host.previews, 1; }
int save_import(void*, int, int entry) {
  g_host.imported_entry = entry;
  return ++g_host.imports, 1;
}
const GameSourceOps kSources{nullptr, &src_count, &src_info, &src_accept, nullptr};
const NativeSaveOps kSaves{nullptr, &save_describe, &save_preview, &save_import, nullptr};

NativeSaveEntry entry(int id, int available, const char* name, const char* text) {
  NativeSaveEntry e{};
  e.id = id;
  e.available = available;
  std::snprintf(e.name, sizeof e.name, "%s", name);
  std::snprintf(e.text, sizeof e.text, "%s", text);
  return e;
}

HostDescription guided_host() {
  HostDescription h{};
  h.title = "Two Parts";
  h.system_name = "SUPER NINTENDO";
  h.system_key = "snes";
  h.game_source_ops = &kSources;
  h.native_save_ops = &kSaves;
  return h;
}

void shape_source(int kind, uint32_t replaces) {
  g_host = SaveHost{};
  g_host.source.present = 1;
  g_host.source.kind = kind;
  g_host.source.replaces = replaces;
  std::snprintf(g_host.source.path, sizeof g_host.source.path, "/saves/expansion/memory.sav");
  std::snprintf(g_host.source.text, sizeof g_host.source.text, "Saves found in the chosen file.");
  g_host.entries = {entry(1, 1, "Slot A", "Chapter 4, 12 hours"), entry(2, 0, "", ""),
                    entry(3, 1, "Slot C", "")};
}

TEST(SaveImport, ScriptChoosesTheFileOfTheCurrentSlot) {
  shape_source(2, 0);
  auto m = model_for(guided_host());
  m->current_source = 1;
  script_import_save(m.get(), "/saves/other.sav");
  EXPECT_EQ(m->save_import_state, 1);
  EXPECT_EQ(m->save_import_slot, 1);
  EXPECT_STREQ(m->save_import_path, "/saves/other.sav");
  EXPECT_STREQ(m->native_save_status, "") << "the direct route stays closed with native-save operations";
}

class SaveImportWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { has_display_ = launcher_window_suite_setup(kShots); }
  void SetUp() override {
    if (!has_display_) GTEST_SKIP() << "no X display and no Xvfb";
    picker_set_native_tool("");
  }
  void TearDown() override {
    launcher_set_frame_hook(nullptr, nullptr);
    picker_set_native_tool(nullptr);
  }
  static bool has_display_;
};
bool SaveImportWindow::has_display_ = false;

// From the third frame: the second slot shown; at the sixth its current source asked for (once).
struct HookState {
  int frames = 0;
  bool ask = true;
  bool asked = false;
};
HookState g_hook;
void guided_hook(void*, LauncherModel* m, LauncherPlatform*, int phase) {
  if (phase != 0) return;
  ++g_hook.frames;
  if (g_hook.frames == 3) m->current_source = 1;
  if (g_hook.ask && g_hook.frames == 6 && !g_hook.asked) g_hook.asked = native_save_use_current(m, 1);
}

TEST_F(SaveImportWindow, SlotBlockAndConfirmation) {
  shape_source(2, 1);
  g_hook = HookState{};
  launcher_set_frame_hook(guided_hook, nullptr);
  const HostDescription h = guided_host();
  LauncherSettings s{};
  const std::string block = kShots + "/save_import_block.png", confirm = kShots + "/save_import_confirm.png";
  // The block of the second slot, then the confirmation; "Slot C" picked, then "Replace Save".
  ASSERT_EQ(launcher_run_script("wait:4;shot:" + block + ";wait:4;shot:" + confirm +
                                    ";click:375,447;wait:2;click:569,575;wait:6;quit",
                                h, &s),
            kLauncherClosed);
  EXPECT_TRUE(g_hook.asked);
  EXPECT_EQ(g_host.imports, 1);
  EXPECT_EQ(g_host.imported_entry, 3) << "the picked entry is imported";
  const Picture b(block), c(confirm);
  ASSERT_EQ(c.w, 1100);
  // The block's file name in text_muted below the slot's own rows.
  EXPECT_GT(b.count(48, 340, 160, 364, theme_palette("snes").text_muted, 24), 20);
  // The modal: a run of its background 430 pixels wide, centred, on a row below its buttons.
  const int y = 600, mid = c.w / 2;
  const uint8_t* ref = c.at(mid, y);
  const ThemeColor bg{ref[0] / 255.0f, ref[1] / 255.0f, ref[2] / 255.0f, 1};
  int left = mid, right = mid;
  while (left > 0 && c.near(left - 1, y, bg, 2)) --left;
  while (right < c.w - 1 && c.near(right + 1, y, bg, 2)) ++right;
  EXPECT_NEAR(right - left + 1, 430, 6);
  EXPECT_NEAR((left + right) / 2, mid, 3);
}

}  // namespace
