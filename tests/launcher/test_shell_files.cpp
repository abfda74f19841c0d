// The launcher's one file writer: whole replacement, the file's mode, links, exclusive temporaries, the clean-up of
// a killed run's temporaries, and every launcher writer killed at each step of its write leaving the old or the new
// file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/failed_writes.h"
#include "loomkit/content/content.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"
#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/file_write.h"
#include "support/files.h"
#include "support/run_process.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path path = make_temp_dir();
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(LauncherFileWriter, ReplacesWholeKeepingModeAndLinks) {
  Folder d;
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
  Folder d;
  const std::string path = d / "keybinds.ini";
  write_file_text(path, "old contents\n");
  fs::create_directories(d.path / "folder");
  LauncherWriteError why;
  EXPECT_FALSE(launcher_write_file_atomic(d / "folder", "x", 0, &why));
  EXPECT_TRUE(why.rename_failed) << "the bytes were whole, only putting them in place failed";
  EXPECT_TRUE(fs::is_directory(d.path / "folder"));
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
  Folder d;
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
  Folder d;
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
               {"keybinds.ini.tmp-" + dead + "-0x55-1", true},
               {"native_save_1.bin.tmp-" + dead + "-a1B2c3", true},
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
  EXPECT_EQ(launcher_remove_stale_temporaries(d.path.c_str()), 3);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(d / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(d / ("link.tmp-" + dead + "-l1"))) << "only regular files are removed";
}

// ---- kill -9 during every launcher writer ---------------------------------------------------------------------

// One writer of the launcher: the file it changes, what is there before, and the change.
struct Writer {
  const char* name;
  const char* file;
  std::string before;
  std::function<void(const Folder&)> write;
};

std::vector<Writer> writers() {
  const std::string settings = "# mine\n[video]\nwindow_scale = 3\n\n[input.p1]\ndevice = 3\npad.Up = dpup\n";
  return {
      {"Genesis bindings", "settings.ini", settings,
       [](const Folder& d) { keybind_genesis_set_key((d / "settings.ini").c_str(), 0, 4, 20); }},
      {"INI value", "config.ini", "[Graphics]\nWindowScale = 2\n# note\n",
       [](const Folder& d) { ini_set_value((d / "config.ini").c_str(), "Graphics", "WindowScale", "4"); }},
      {"NES keybinds", "keybinds.ini", "[player1]\na = X\n",
       [](const Folder& d) { nes_set_key((d / "keybinds.ini").c_str(), 0, 0, 26); }},
      {"two-key keybinds", "keybinds.ini", "[player1]\ntriangle = A\ncircle = S\n",
       [](const Folder& d) { twokey_set((d / "keybinds.ini").c_str(), 0, 4, 0, 54); }},
      {"Controller Keybinds", "keybinds.ini", "[player1]\na = X\n",
       [](const Folder& d) {
         controller_keybinds().path = d / "keybinds.ini";
         controller_keybinds_write((d / "keybinds.ini").c_str());
       }},
      {"input.cfg", "input.cfg", "# n64\n",
       [](const Folder& d) { input_cfg_set((d / "input.cfg").c_str(), 0, 0, 0, 1, 26); }},
      {"runtime_prefs.ini", "runtime_prefs.ini", "keyboard.up.0=key:82\n",
       [](const Folder& d) { gb_set_key((d / "runtime_prefs.ini").c_str(), 0, 0, 26); }},
      {"input.ini", "input.ini", "[mapping]\ncross = a\n",
       [](const Folder& d) { pad_device_rename(&psx_pad_spec, (d / "input.ini").c_str(), "abc", "My pad"); }},
      {"keyboard profile", "Mine.ini", "[player1]\nup = W\n",
       [](const Folder& d) { twokey_save_profile((d / "keybinds.ini").c_str(), 0, (d / "Mine.ini").c_str()); }},
      {"password text", "password.txt", "1111-2222-3333\n",
       [](const Folder& d) {
         PasswordFiles f{nullptr, nullptr, 0, 0};
         const std::string path = d / "password.txt";
         f.text_path = path.c_str();
         write_password_record(f, "1234-5678-1234");
       }},
      {"password record", "game.srm", std::string(2048, '\x5a'),
       [](const Folder& d) {
         PasswordFiles f{nullptr, nullptr, 2048, 100};
         const std::string path = d / "game.srm";
         f.save_path = path.c_str();
         write_password_record(f, "123456781234");
       }},
      {"save import", "game.srm", std::string(8192, '\x11'),
       [](const Folder& d) {
         write_file_text(d / "new.srm", std::string(8192, '\x22'));
         char status[256];
         import_native_save((d / "new.srm").c_str(), (d / "game.srm").c_str(), 8192, status);
       }},
      {"remembered media", "rom.cfg", "/games/old.bin\n",
       [](const Folder& d) { write_cfg_line(d.path.c_str(), "rom.cfg", "/games/new.bin"); }},
      {"patched image", "patched.bin", std::string(4096, '\x01'),
       [](const Folder& d) {
         const std::string bytes(4096, '\x02');
         write_file_atomically(d / "patched.bin", bytes.data(), bytes.size());
       }},
      {"moderation list", "moderation.ini", "# list\n",
       [](const Folder& d) {
         netplay_moderation_read(d.path.c_str());
         netplay_moderation_set("12345", "someone", 2);
       }},
  };
}

// The writer's child process: the step hook, for writes of the watched file only, either stops at one step (it
// tells the parent through the pipe and waits there for ever, to be killed) or, with step 0, sends the file's
// contents each time a write of it is complete.
struct Child {
  static int& stop() {
    static int n;
    return n;
  }
  static int& fd() {
    static int n;
    return n;
  }
  static std::string& file() {
    static std::string name;
    return name;
  }
  static bool hook(const char* target, int step) {
    const std::string t = target, tail = "/" + file();
    if (t.size() < tail.size() || t.compare(t.size() - tail.size(), tail.size(), tail) != 0) return true;
    if (stop() == 0 && step == 4) {
      const std::string now = read_file_text(t);
      const uint32_t n = static_cast<uint32_t>(now.size());
      if (::write(fd(), &n, sizeof n) != sizeof n || ::write(fd(), now.data(), n) != static_cast<ssize_t>(n)) _exit(3);
    } else if (step == stop()) {
      const char c = static_cast<char>(step);
      if (::write(fd(), &c, 1) == 1)
        for (;;) ::pause();
    }
    return true;
  }
};

// Runs the write in a child. With a step: stopped there and killed; false when it never got there (the write did
// not go through the launcher's writer). With step 0: to its end; *states receives the file after each write.
bool run_writer(const Writer& w, const Folder& d, int stop, std::vector<std::string>* states = nullptr) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    Child::stop() = stop;
    Child::fd() = pipe_fds[1];
    Child::file() = w.file;
    launcher_write_set_step_hook(&Child::hook);
    w.write(d);
    _exit(0);
  }
  ::close(pipe_fds[1]);
  bool reached = false;
  if (stop == 0) {
    uint32_t n = 0;
    while (::read(pipe_fds[0], &n, sizeof n) == sizeof n) {
      std::string state(n, '\0');
      size_t got = 0;
      for (ssize_t r; got < n && (r = ::read(pipe_fds[0], state.data() + got, n - got)) > 0;) got += size_t(r);
      if (states) states->push_back(state);
    }
  } else {
    char got = 0;
    reached = ::read(pipe_fds[0], &got, 1) == 1 && got == stop;  // EOF: the child ended first
    if (reached) ::kill(child, SIGKILL);
  }
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return stop == 0 ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : reached;
}

TEST(LauncherFileWriter, EveryWriterKilledAtEachStepLeavesTheOldOrTheNewFile) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    // The files the write leaves whole, one after each of its writes of the file.
    Folder fresh;
    write_file_text(fresh / w.file, w.before);
    std::vector<std::string> whole;
    ASSERT_TRUE(run_writer(w, fresh, 0, &whole));
    ASSERT_FALSE(whole.empty()) << "the writer does not write through the launcher's writer";
    ASSERT_EQ(whole.back(), read_file_text(fresh / w.file));
    ASSERT_NE(whole.back(), w.before) << "the write changes the file";
    whole.push_back(w.before);
    for (int step = 1; step <= 4; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      Folder d;
      write_file_text(d / w.file, w.before);
      ASSERT_TRUE(run_writer(w, d, step));
      const std::string now = read_file_text(d / w.file);
      if (step < 4)
        EXPECT_EQ(now, w.before) << "the first write had not put its file in place";
      else
        EXPECT_NE(std::find(whole.begin(), whole.end(), now), whole.end()) << now;
      // The next start, later on, removes what the killed run left.
      for (const auto& e : fs::directory_iterator(d.path))
        fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
      launcher_remove_stale_temporaries(d.path.c_str());
      EXPECT_EQ(temporaries_in(d.path), 0);
    }
  }
}

}  // namespace
