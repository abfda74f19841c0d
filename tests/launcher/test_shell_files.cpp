// The launcher's one file writer: whole replacement, the file's mode, links, exclusive temporaries, the clean-up of
// a killed run's temporaries, and the INI writer and the moderation list killed at each step of their write leaving
// the old or the new file whole (the input and content areas' writers: in their own tests).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/failed_writes.h"
#include "loomkit/content/content.h"
#include "loomkit/input/input.h"
#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/file_write.h"
#include "loomkit/shell/line_files.h"
#include "support/files.h"
#include "support/run_process.h"

namespace fs = std::filesystem;

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(LauncherFileWriter, ReplacesWholeKeepingModeAndLinks) {
  WriteFolder d;
  const std::string path = d / "settings.ini";
  write_file_text(path, "old contents\n");
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(launcher_write_file_atomic(path, "new\n"));
  EXPECT_EQ(read_file_text(path), "new\n");
  EXPECT_EQ(mode_of(path), 0640u) << "the file keeps its mode";

  // A link the user made stays a link; the file it names is replaced.
  const std::string real = d / "real.ini", link = d / "link.ini";
  write_file_text(real, "old");
  fs::create_symlink(real, link);
  ASSERT_TRUE(launcher_write_file_atomic(link, "through"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file_text(real), "through");

  // kWriteReplaceLink (a copy such as ".bak"): a link found there is replaced, the file it names is not touched.
  const std::string victim = d / "victim", planted = d / "save.bak";
  write_file_text(victim, "keep me");
  fs::create_symlink(victim, planted);
  ASSERT_TRUE(launcher_write_file_atomic(planted, "backup", kWriteReplaceLink));
  EXPECT_FALSE(fs::is_symlink(planted));
  EXPECT_EQ(read_file_text(planted), "backup");
  EXPECT_EQ(read_file_text(victim), "keep me");

  // A dangling link is replaced itself, never followed to create the file it names.
  const std::string dangling = d / "dangling.ini";
  fs::create_symlink(d / "elsewhere", dangling);
  ASSERT_TRUE(launcher_write_file_atomic(dangling, "here"));
  EXPECT_FALSE(fs::exists(d / "elsewhere"));
  EXPECT_EQ(read_file_text(dangling), "here");

  // Create-only never replaces.
  LauncherWriteError why;
  EXPECT_FALSE(launcher_write_file_atomic(path, "again", kWriteCreateOnly, &why));
  EXPECT_EQ(why.error, EEXIST);
  EXPECT_EQ(read_file_text(path), "new\n");
  EXPECT_EQ(temporaries_in(d.path), 0);
}

TEST(LauncherFileWriter, FailuresKeepTheOldFileAndLeaveNoTemporary) {
  WriteFolder d;
  const std::string path = d / "keybinds.ini";
  write_file_text(path, "old contents\n");
  fs::create_directories(d / "folder");
  LauncherWriteError why;
  EXPECT_FALSE(launcher_write_file_atomic(d / "folder", "x", 0, &why));
  EXPECT_TRUE(why.rename_failed) << "the bytes were whole, only putting them in place failed";
  EXPECT_TRUE(fs::is_directory(d / "folder"));
  EXPECT_FALSE(launcher_write_file_atomic(d / "no/such/folder/f", "x"));
  ::mkfifo((d / "pipe").c_str(), 0600);
  EXPECT_FALSE(launcher_write_file_atomic(d / "pipe", "x")) << "a pipe is never replaced";
  for (int step = 1; step <= 3; ++step) {
    static int fail_at;
    fail_at = step;
    launcher_write_set_step_hook([](const char*, int s) { return s != fail_at; });
    EXPECT_FALSE(launcher_write_file_atomic(path, "new contents\n")) << step;
    launcher_write_set_step_hook(nullptr);
    EXPECT_EQ(read_file_text(path), "old contents\n") << step;
  }
  EXPECT_EQ(temporaries_in(d.path), 0);
}

// Links planted at the names the temporaries will take are never written through: the writer takes another name.
TEST(LauncherFileWriter, PlantedLinksAtTemporaryNamesAreNotFollowed) {
  WriteFolder d;
  const std::string path = d / "config.ini", victim = d / "victim";
  write_file_text(victim, "keep me");
  write_file_text(path, "old");
  // The writer's names are "<file>.tmp-<pid>-l<n>", n counting the attempts of this process: links wait at the
  // first 4,096 of them. Writes that meet only links fail; none writes through one, and once past them the write
  // succeeds.
  const std::string prefix = path + ".tmp-" + std::to_string(getpid()) + "-l";
  for (int k = 0; k < 4096; ++k) fs::create_symlink(victim, prefix + std::to_string(k));
  bool written = false;
  for (int attempt = 0; attempt < 400 && !written; ++attempt) {
    written = launcher_write_file_atomic(path, "new");
    EXPECT_EQ(read_file_text(victim), "keep me") << attempt;
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(read_file_text(path), "new");
  EXPECT_EQ(read_file_text(victim), "keep me");
}

TEST(LauncherFileWriter, StaleTemporariesOfAKilledRunAreRemoved) {
  WriteFolder d;
  // A pid that is surely gone: a child that has ended and was waited for.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
  struct Case {
    std::string name;
    bool removed;
    bool fresh = false;  // changed since this process started
  } cases[] = {{"settings.ini.tmp-" + dead + "-l3", true},
               {"keybinds.ini.tmp-" + dead + "-0x55-1", false},  // the runtime's: its own sweeps take it
               {"native_save_1.bin.tmp-" + dead + "-a1B2c3", false},  // an older version's: no writer makes it now
               {"report.tmp-" + dead + "-backup", false},
               {"notes.tmp-" + dead + "-l3.txt", false},
               {"scan.tmp-" + dead + "-0x1f-16", false},
               {"settings.ini.tmp-" + alive + "-l3", false},
               {"settings.ini.tmp-" + std::to_string(getpid()) + "-l9", false},
               {"settings.ini", false},
               {"notes.tmp-x-1", false},
               {"settings.ini.tmp-" + dead + "-", false},
               {"notes.txt.tmp-" + dead + "-draft", false},  // another program's name
               {"config.ini.tmp-" + dead + "-l4", false, true}};
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const Case& c : cases) {
    write_file_text(d / c.name, "x");
    if (!c.fresh) fs::last_write_time(d / c.name, an_hour_ago);
  }
  fs::create_symlink(d / "settings.ini", d / ("link.tmp-" + dead + "-l1"));
  EXPECT_EQ(launcher_remove_stale_temporaries(d.path.c_str()), 1);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(d / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(d / ("link.tmp-" + dead + "-l1"))) << "only regular files are removed";
}

// Each folder a writer uses is swept of a killed run's temporaries before the writer's first temporary there: the
// keyboard-profile folder, saves/netplay, and beside the game image the battery save and the cover. A dead writer's
// old temporary goes; one changed since this run started, or whose writer runs, stays.
TEST(LauncherFileWriter, EachWritersFolderIsSweptAtItsFirstUse) {
  const std::string dead = "2147483646", alive = std::to_string(getppid());  // above any pid limit: no such process
  struct Case {
    const char* writer;
    const char* folder;  // below the case's folder, where the writer writes
    std::function<bool(const std::string& root)> write;
  } cases[] = {
      {"keyboard profile", "profiles",
       [](const std::string& root) {
         std::string settings;
         const KeymapBackend* b = keymap_backend_for_console(
             {"genesis", genesis_button_names, kGenesisInputs, false, (root + "/settings.ini").c_str()}, &settings);
         return b && profile_save(b, root + "/profiles", "Mine", settings.c_str(), 0, false) == kProfileDone;
       }},
      {"netplay settings", "saves/netplay",
       [](const std::string& root) { return netplay_settings_write(NetworkSettings{}, root.c_str()); }},
      {"battery save beside the game image", "games",
       [](const std::string& root) {
         write_file_text(root + "/import.srm", std::string(8192, 'x'));
         char status[256] = {};
         import_native_save((root + "/import.srm").c_str(), (root + "/games/game.srm").c_str(), 8192, status);
         return read_file_text(root + "/games/game.srm") == std::string(8192, 'x');
       }},
      {"cover beside the game image", "games",
       [](const std::string& root) {
         const char* serials[] = {"SLUS-00001"};
         char found[16];
         const std::string target = root + "/games/launcher-cover.jpg";
         return fetch_cover("https://covers.test/{serial}.jpg", serials, 1, target.c_str(),
                            [](void*, const char*, const char* out) { return 1; }, nullptr, found) ==
                kCoverNotAtSource;
       }},
  };
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    WriteFolder d;
    const std::string folder = d / c.folder;
    fs::create_directories(folder);
    const struct {
      std::string name;
      bool removed;
    } files[] = {{"game.srm.tmp-" + dead + "-l1", true},
                 {"Mine.ini.tmp-" + dead + "-0x55-2", false},  // not the launcher's
                 {"launcher-cover.jpg.part.tmp-" + dead + "-l3", true},
                 {"game.srm.tmp-" + alive + "-l4", false},
                 {"fresh.tmp-" + dead + "-l5", false}};
    for (const auto& f : files) {
      write_file_text(folder + "/" + f.name, "x");
      if (f.name.rfind("fresh", 0) != 0) fs::last_write_time(folder + "/" + f.name, an_hour_ago);
    }
    EXPECT_TRUE(c.write(d.path));
    for (const auto& f : files) EXPECT_EQ(fs::exists(folder + "/" + f.name), !f.removed) << f.name;
  }
}

// ---- kill -9 during the shell's writers (and the netplay area's moderation list) ------------------------------------

std::vector<KilledWriter> writers() {
  return {
      {"INI value", "config.ini", "[Graphics]\nWindowScale = 2\n# note\n",
       [](const WriteFolder& d) { ini_set_value((d / "config.ini").c_str(), "Graphics", "WindowScale", "4"); }},
      {"moderation list", "moderation.ini", "# list\n",
       [](const WriteFolder& d) {
         netplay_moderation_read(d.path.c_str());
         netplay_moderation_set("12345", "someone", 2);
       }},
  };
}

TEST(LauncherFileWriter, EveryWriterKilledAtEachStepLeavesTheOldOrTheNewFile) {
  for (const KilledWriter& w : writers()) {
    SCOPED_TRACE(w.name);
    expect_kills_leave_old_or_new(w);
  }
}

}  // namespace
