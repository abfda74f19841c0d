// The program in a real window on an X display (Xvfb), driven by keys as a player would: the launcher's Settings
// page shows the values the game runs with and its lists open on them, and its steppers keep the cursor; a name
// typed in the built-in browser is in the folder on screen; a remembered ROM that is not the game opens the
// launcher on it; in the game, the start's failure notices are both on screen (whole, also with a user folder of
// 250 characters, and a failed save's after them), battery saves turned off are said,
// a window scale the display cannot hold is said over the overlay, and the rewind strip has the game's frame behind
// it at every internal resolution, also when F8 is rolled into the Esc that closes the overlay; an Esc held past
// the key's repeat delay closes the overlay or the strip and opens nothing again, and F8 opens the strip next.
// Shots stay in TRELVANE_WINDOW_SHOTS when it names a folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/gl_process.h"
#include "support/hang_guard.h"
#include "support/png_read.h"
#include "support/window_shot.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNoticeOutline = 0xF6C66B;  // the notices' outline and title colour
constexpr uint32_t kLauncherWarn = 0xF5B23C;   // the launcher's warning text
constexpr int kNoticeSeconds = 8;              // how long a failure's notice shows

// Rows of the picture between x0 and x1 that hold a pixel of the colour (each channel within 24: text is smoothed).
int rows_with(const PngImage& img, uint32_t colour, int x0, int x1) {
  const auto near = [colour](uint32_t p) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > 24)
        return false;
    return true;
  };
  int rows = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = x0; x < x1 && x < img.w; ++x)
      if (near(img.rgb[static_cast<size_t>(y) * img.w + x])) {
        ++rows;
        break;
      }
  return rows;
}

std::string shots_folder(const std::string& fallback) {
  const char* keep = std::getenv("TRELVANE_WINDOW_SHOTS");
  if (!keep || !*keep) return fallback;
  fs::create_directories(keep);
  return keep;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A script of key presses for the launcher (LNG_SCRIPT): each key, then frames to settle.
std::string keys(std::initializer_list<const char*> names, int settle = 2) {
  std::string s;
  for (const char* k : names) s += std::string(";key:") + k + ";wait:" + std::to_string(settle);
  return s;
}

// Edges of the notices in the lower half of the picture, down a column just inside their left border (the
// notices' texture sits 8 native pixels in from the frame's sides): one run of outline rows per edge.
int outline_runs(const PngImage& img) {
  const int x = img.w / 320 * (8 + 3);
  int runs = 0;
  bool in = false;
  for (int y = img.h / 2; y < img.h; ++y) {
    const bool on = img.rgb[static_cast<size_t>(y) * img.w + x] == kNoticeOutline;
    runs += on && !in;
    in = on;
  }
  return runs;
}

// The game, running in its window until stopped; every guest tick writes a line to a pipe (--framelog), which is
// how the test knows frames went by. Keys go to the window through the X server (xdotool); its pictures are taken
// until the one awaited is there (window_shot_until).
class Game {
 public:
  // as_nobody: run as an unprivileged user (root writes anywhere); false when that cannot be done here.
  // extra_env: more of the environment (KEY=value). rom: the cartridge's path, when not the build's.
  bool start(const std::string& dir, const std::string& user_dir, bool as_nobody,
             const std::vector<std::string>& extra_env = {}, const std::string& rom = "") {
    std::string exe = TRELVANE_EXE, cart = rom.empty() ? TRELVANE_CART : rom;
    std::vector<std::string> args;
    if (as_nobody) {
      // The program and the cart where the other user can read them.
      exe = dir + "/trelvane";
      cart = dir + "/cart.bin";
      write_file_text(exe, read_file_text(TRELVANE_EXE));
      write_file_text(cart, read_file_text(rom.empty() ? TRELVANE_CART : rom));
      chmod(exe.c_str(), 0755);
      chmod(cart.c_str(), 0644);
      args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    args.insert(args.end(), {exe, "--no-launcher", "--framelog", dir + "/frames", "--max-frames", "20000", cart});
    std::vector<std::string> env = {"GENESIS_USER_DIR=" + user_dir, "HOME=" + dir};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return spawn(dir, args, env, false);
  }
  // The program without a ROM, in the test's folder as the working folder, with the environment given added: the
  // launcher first (forced: even where it is to be skipped), and the game once the launcher's PLAY starts it; or,
  // not forced and skipped, the remembered game at once.
  bool start_launcher(const std::string& dir, const std::vector<std::string>& env, bool forced = true) {
    std::vector<std::string> args = {TRELVANE_EXE, "--framelog", dir + "/frames"};
    if (forced) args.insert(args.begin() + 1, "--launcher");
    return spawn(dir, args, env, true);
  }
  ~Game() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) close(pidfd_);
    if (frames_ >= 0) close(frames_);
  }
  // n more guest ticks; false when the game ended first.
  bool frames(int n) {
    while (n > 0) {
      pollfd p[2] = {{frames_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) return false;
      if (p[0].revents & POLLIN) {
        char buf[4096];
        const ssize_t got = read(frames_, buf, sizeof buf);
        for (ssize_t i = 0; i < got; ++i) n -= buf[i] == '\n';
      } else if (p[1].revents) {
        return false;
      }
    }
    return true;
  }
  // Runs until standard error holds the text, at most `limit` ticks. The window shows it some frames later.
  ::testing::AssertionResult until(const std::string& text, int limit) {
    for (int i = 0; i < limit; ++i) {
      if (!frames(1)) return ::testing::AssertionFailure() << "the game ended:\n" << err();
      if (has(err(), text)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "\"" << text << "\" not said in " << limit << " frames:\n" << err();
  }
  std::string err() const { return read_file_text(err_path_); }
  // Asks the program to end (SIGTERM, which SDL turns into a quit as a window close is) and waits for its end;
  // its exit code, or -1.
  int end() {
    if (pid_ <= 0) return -1;
    int status = 0;
    kill(pid_, SIGTERM);
    const pid_t done = waitpid(pid_, &status, 0);
    pid_ = 0;
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The window's id; empty (and asked again next time) while the program has none.
  std::string window() {
    if (window_.empty()) {
      const std::vector<std::string> search = {"search", "--pid", std::to_string(pid_), "--name", "^Zorbelin"};
      const std::string found = run_process("/usr/bin/xdotool", search, {}).out;
      window_ = found.substr(0, found.find('\n'));
    }
    return window_;
  }
  // Key presses into the window (given the keyboard's focus), as the keyboard sends them.
  void press(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"windowfocus", window(), "key"};
    args.insert(args.end(), names.begin(), names.end());
    run_process("/usr/bin/xdotool", args, {});
  }
  std::string title() {
    const std::string name = run_process("/usr/bin/xdotool", {"getwindowname", window()}, {}).out;
    return name.substr(0, name.find('\n'));
  }
  // Keys rolled as a quick hand types them: each goes down before the one before it comes up.
  void roll(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"windowfocus", window(), "keydown", "--delay", "0"};
    args.insert(args.end(), names.begin(), names.end());
    args.insert(args.end(), {"keyup", "--delay", "0"});
    args.insert(args.end(), names.begin(), names.end());
    run_process("/usr/bin/xdotool", args, {});
  }
  // A key held down for `seconds`, as a player holds it: the X server repeats it meanwhile.
  void hold(const std::string& name, const std::string& seconds) {
    run_process("/usr/bin/xdotool", {"windowfocus", window(), "keydown", name, "sleep", seconds, "keyup", name}, {});
  }
  // A picture of the window, to look at.
  void shot(const std::string& path) { window_shot(window(), path); }
  // Pictures of the window until one is as `ready` wants or several seconds have passed; the last one. The game's
  // frame lines are read meanwhile: a full pipe would hold the game before it shows the frame awaited (a late game
  // runs several ticks, a line each, before it presents).
  PngImage shot_until(const std::string& path, const std::function<bool(const PngImage&)>& ready,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const int stop = eventfd(0, EFD_CLOEXEC);
    std::thread drain([this, stop] {
      for (;;) {
        pollfd p[2] = {{frames_, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 || p[1].revents) return;
        char buf[4096];
        if (p[0].revents & POLLIN) (void)!read(frames_, buf, sizeof buf);
      }
    });
    PngImage shot = window_shot_until(window(), path, ready, limit);
    (void)!eventfd_write(stop, 1);
    drain.join();
    close(stop);
    return shot;
  }

 private:
  // Starts the program with the test's display, its own folder's frame pipe and standard error file.
  bool spawn(const std::string& dir, std::vector<std::string> args, const std::vector<std::string>& extra_env,
             bool in_dir) {
    const std::string fifo = dir + "/frames";
    if (mkfifo(fifo.c_str(), 0666) != 0 || chmod(fifo.c_str(), 0666) != 0) return false;
    // Held open for reading and writing: it never reads as ended, and the game's end is seen on its pidfd.
    frames_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    err_path_ = dir + "/stderr";
    std::vector<std::string> env = gl_process_env(dir);
    env.insert(env.end(), {"SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin"});
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_dir) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    return frames_ >= 0 && pidfd_ >= 0;
  }

  pid_t pid_ = 0;
  int pidfd_ = -1, frames_ = -1;
  std::string err_path_, window_;
};

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_x_display().empty()) GTEST_SKIP() << "no X display and no Xvfb";
    dir_ = make_temp_dir();
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    shots_ = shots_folder(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Whether a folder can be made that the game cannot write: any folder not ours when not root; as root, the game
  // runs as nobody, who must reach the test's folder (every folder above it searchable by others).
  bool unwritable_folder_possible() const {
    if (geteuid() != 0) return true;
    if (access("/usr/bin/setpriv", X_OK) != 0) return false;
    for (fs::path p = fs::path(dir_).parent_path(); p != p.root_path(); p = p.parent_path()) {
      struct stat st {};
      if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    }
    return true;
  }
  // Keys from the start of the launcher to its Settings page: PLAY, up to the Settings button, pressed.
  static std::string to_settings() {
    return "wait:5" + keys({"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up"}, 1) + keys({"Return"}, 3);
  }
  // The launcher alone, over settings.ini holding `ini`, driven by the script and closed: settings.ini then holds
  // each of the lines.
  void launcher_writes(const std::string& ini, const std::string& script, std::initializer_list<const char*> lines) {
    const std::string path = dir_ + "/settings.ini";
    write_file_text(path, ini);
    std::vector<std::string> env = gl_process_env(dir_);
    env.insert(env.end(), {"GENESIS_USER_DIR=" + dir_, "LNG_SCRIPT=" + script + ";wait:2;quit"});
    const ProcessResult r = run_process(TRELVANE_EXE, {"--launcher"}, env, dir_);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string written = read_file_text(path);
    for (const char* line : lines) EXPECT_TRUE(has(written, line)) << line << "in\n" << written << r.err;
  }
  std::string dir_, shots_;
  const HangGuard guard_;  // a game that stops writing frame lines ends the program, not the run
};

// Keys only, from PLAY to the Settings page: the page shows what the game runs with (a volume of 150 plays at
// 100, rewind 60 snapshots every 6 frames, window scale 8 though the list offers up to 6); the window scale list
// opens on its current value; a stepper steps from the value shown.
TEST_F(RealWindow, TheSettingsPageShowsWhatTheGameRunsWithAndItsListsOpenOnIt) {
  std::string script = to_settings() + ";shot:" + shots_ + "/settings_page.png";
  script += keys({"Down", "Down", "Return"});                                  // Volume -: 100 -> 95
  script += keys({"Left", "Up", "Return"}, 3) + ";shot:" + shots_ + "/window_scale_list.png";  // on "8x"
  script += keys({"Up", "Up", "Return"}, 3);                                   // 6x, 5x, taken
  script += keys({"Down", "Down", "Down", "Down", "Return", "Down", "Return"});  // rewind 60 -> 100, 6 -> 8
  script += ";shot:" + shots_ + "/settings_changed.png";
  launcher_writes("[video]\nwindow_scale = 8\n[audio]\nvolume = 150\n[rewind]\ndepth = 60\ninterval = 6\n", script,
                  {"window_scale = 5\n", "volume = 95\n", "depth = 100\n", "interval = 8\n"});
}

// Keys only, on the Settings page: Return three times on a stepper steps it three times, the cursor staying on
// it; the rewind buffer reaches the runtime's default of 60 between its own values, from the 150 it runs with.
TEST_F(RealWindow, AStepperKeepsTheCursorWhileItSteps) {
  const std::string thrice = keys({"Return", "Return", "Return"}, 3);
  std::string script = to_settings() + keys({"Down"}) + thrice;                    // Sample rate
  script += ";shot:" + shots_ + "/sample_rate_stepped.png" + keys({"Left", "Down", "Down", "Down", "Down"});
  script += thrice + ";shot:" + shots_ + "/rewind_buffer_stepped.png";             // Rewind buffer
  script += keys({"Down"}) + thrice + ";shot:" + shots_ + "/rewind_interval_stepped.png";  // Rewind interval
  // 48000 -> 32040 -> 32000 -> 44100; 150 -> 200 -> 50 -> 60; 6 -> 8 -> 12 -> 15.
  launcher_writes("[rewind]\ndepth = 150\ninterval = 6\n", script,
                  {"frequency = 44100\n", "depth = 60\n", "interval = 15\n"});
}

// Keys only, from PLAY: the built-in browser opens on the ROM folder with the file it was given in its File field,
// selected, so the name typed replaces it. A name that is not there is refused; opened again, "cart.bin" typed and
// Return take the cartridge of the folder on screen, not the file of that name in the program's working folder,
// and PLAY starts the game from it.
TEST_F(RealWindow, ANameTypedInTheBrowserIsInTheFolderOnScreen) {
  const std::string roms = dir_ + "/roms";
  ASSERT_TRUE(fs::create_directory(roms));
  write_file_text(roms + "/cart.bin", read_file_text(TRELVANE_CART));
  write_file_text(roms + "/other.bin", std::string(4096, 'Z'));
  write_file_text(dir_ + "/cart.bin", std::string(4096, 'Z'));  // the working folder's, no game
  std::string script = "wait:5" + keys({"Up", "Return"}, 3) + ";shot:" + shots_ + "/browser_opened.png";
  script += ";text:nothing.bin;wait:2" + keys({"Return"}, 3) + ";shot:" + shots_ + "/browser_refused.png";
  script += keys({"Escape", "Escape"}, 3) + keys({"Return"}, 3) + ";shot:" + shots_ + "/browser_reopened.png";
  script += ";text:cart.bin;wait:2" + keys({"Return"}, 5) + ";shot:" + shots_ + "/browser_taken.png";
  script += keys({"Backspace", "Return"}, 3) + ";wait:30;quit";  // a PLAY that does not start the game: quit
  Game game;
  ASSERT_TRUE(game.start_launcher(dir_, {"GENESIS_USER_DIR=" + dir_, "HOME=" + dir_,
                                         "RECOMP_DISC_HINT=" + roms + "/other.bin", "LNG_SCRIPT=" + script}));
  ASSERT_TRUE(game.frames(30)) << "the game did not start:\n" << game.err();
  EXPECT_EQ(read_file_text(dir_ + "/rom-Kravlin.cfg"), roms + "/cart.bin\n");
}

// "Skip launcher on boot" set and the remembered ROM replaced by a file that is not the game: the program neither
// starts the game nor ends silently. Standard error names the file; the launcher opens on it, its game panel saying
// under the verdict that this file, by its path, is not the game (three lines of warning text beside the verdict's
// one). Closed, the run ends as a closed launcher does; the game's ROM put back, the next start plays it.
TEST_F(RealWindow, ARememberedRomThatIsNotTheGameOpensTheLauncherOnIt) {
  const std::string replaced = dir_ + "/game.bin";
  std::string data = read_file_text(TRELVANE_CART);
  data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x5A);
  write_file_text(replaced, data);
  write_file_text(dir_ + "/settings.ini", "[launcher]\nskip_launcher = 1\n");
  write_file_text(dir_ + "/rom-Kravlin.cfg", replaced + "\n");
  const std::string shot = shots_ + "/remembered_not_the_game.png";
  std::vector<std::string> env = gl_process_env(dir_);
  env.insert(env.end(), {"GENESIS_USER_DIR=" + dir_, "SDL_AUDIODRIVER=dummy", "LNG_SCRIPT=wait:5;shot:" + shot + ";quit"});
  const ProcessResult r = run_process(TRELVANE_EXE, {}, env, dir_);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[launcher] not starting the remembered ROM: " + replaced +
                             ": ROM identity mismatch for Zorbelin: CRC32="))
      << r.err;
  const PngImage img = png_read_rgb(shot);
  ASSERT_EQ(img.w, 1100) << r.err;
  EXPECT_GT(rows_with(img, kLauncherWarn, 40, 410), 40);  // the game panel: the verdict alone has 15
  EXPECT_EQ(read_file_text(dir_ + "/rom-Kravlin.cfg"), replaced + "\n") << "kept for the next start";
  // The game's ROM back at that path: the game starts without the launcher.
  write_file_text(replaced, read_file_text(TRELVANE_CART));
  Game game;
  ASSERT_TRUE(game.start_launcher(dir_, {"GENESIS_USER_DIR=" + dir_}, false));
  ASSERT_TRUE(game.frames(5)) << game.err();
  EXPECT_FALSE(has(game.err(), "[launcher]")) << game.err();
}

// The start of a run whose user folder cannot be written: the folder's notice and the battery save's, raised a
// moment apart, are both on screen, one above the other.
TEST_F(RealWindow, TheStartsFailureNoticesAreBothOnScreen) {
  if (!unwritable_folder_possible()) GTEST_SKIP() << "cannot run as another user here";
  const std::string user = dir_ + "/user";
  ASSERT_EQ(mkdir(user.c_str(), 0555), 0);
  ASSERT_EQ(chmod(user.c_str(), 0555), 0);
  Game game;
  ASSERT_TRUE(game.start(dir_, user, geteuid() == 0));
  ASSERT_TRUE(game.until("[notice] Battery save failed", 1500));
  const std::string err = game.err();
  EXPECT_TRUE(has(err, "[notice] User folder cannot be written: " + user + "/")) << err;
  const PngImage shot = game.shot_until(shots_ + "/start_notices.png",
                                       [](const PngImage& p) { return p.w == 640 && outline_runs(p) == 4; });
  ASSERT_EQ(shot.w, 640);
  EXPECT_EQ(outline_runs(shot), 4);  // two boxes
}

// A ROM whose name is too long for a battery file (252 characters and ".md", 255 in all: ".srm" makes 256): battery
// saves are off for the run, and the game's window says so as it starts, in a notice naming why, and in its title
// while the run lasts.
TEST_F(RealWindow, BatterySavesOffAreSaidInTheWindow) {
  const std::string rom = dir_ + "/" + std::string(252, 'a') + ".md";
  write_file_text(rom, read_file_text(TRELVANE_CART));
  Game game;
  ASSERT_TRUE(game.start(dir_, dir_, false, {}, rom));
  ASSERT_TRUE(game.until("[notice] Battery saves off: The battery file's name has 256 characters, at most 255.", 600));
  const PngImage shot = game.shot_until(shots_ + "/battery_saves_off.png",
                                       [](const PngImage& p) { return p.w == 640 && outline_runs(p) == 2; });
  ASSERT_EQ(shot.w, 640);
  EXPECT_EQ(outline_runs(shot), 2);  // one box
  EXPECT_EQ(game.title(), "Zorbelin - Battery saves off");
}

// In the overlay, the slot's help line with its ";"; then the window scale raised past what the display holds
// (1920 x 1080): the window takes 4 and stays on the display, the row keeps the choice, and the notice says so over
// the overlay, as at start.
TEST_F(RealWindow, AWindowScaleTheDisplayCannotHoldIsSaidOverTheOverlay) {
  Game game;
  ASSERT_TRUE(game.start(dir_, dir_, false));
  ASSERT_TRUE(game.until("[rewind] snapshot size", 600));
  game.press({"Escape", "Up", "Return"});  // Save states, Slot
  ASSERT_TRUE(game.frames(5));
  game.shot(shots_ + "/slot_help.png");
  game.press({"Escape", "Down", "Return", "Down", "Right", "Right", "Right"});  // Display, window scale 2 -> 5
  ASSERT_TRUE(game.until("[notice] Window scale 5 does not fit", 600));
  EXPECT_TRUE(has(game.err(), "[VIDEO] window scale 5 does not fit the display (1920x1080); using 4\n"));
  const PngImage shot = game.shot_until(shots_ + "/window_scale_notice.png", [](const PngImage& p) {
    return p.w == 1280 && p.h == 896 && outline_runs(p) == 2;
  });
  ASSERT_EQ(shot.w, 1280);
  ASSERT_EQ(shot.h, 896);  // all of it on the display
  EXPECT_EQ(outline_runs(shot), 2);
  EXPECT_TRUE(has(read_file_text(dir_ + "/settings.ini"), "window_scale = 5\n"));
}

// A user folder of 250 characters (a blank in it) that cannot be written, at window scale 1 and 2: the start's two
// notices show whole, one above the other in the window's lower half, the folder's path shortened in its middle;
// a slot saved there (Shift+F1) fails, and its notice shows whole once theirs have run out.
TEST_F(RealWindow, EveryNoticeIsWholeInTheWindowWithALongUserFolder) {
  if (!unwritable_folder_possible()) GTEST_SKIP() << "cannot run as another user here";
  for (const int scale : {1, 2}) {
    SCOPED_TRACE("window scale " + std::to_string(scale));
    const std::string run = dir_ + "/" + std::to_string(scale) + "x";
    ASSERT_TRUE(fs::create_directories(run));
    ASSERT_EQ(chmod(run.c_str(), 0755), 0);
    const std::string prefix = run + "/user folder ";
    const std::string user = prefix + std::string(prefix.size() < 245 ? 250 - prefix.size() : 4, 'u');
    ASSERT_TRUE(fs::create_directories(user));
    write_file_text(user + "/settings.ini", "[video]\nwindow_scale = " + std::to_string(scale) + "\n");
    ASSERT_EQ(chmod(user.c_str(), 0555), 0);
    Game game;
    ASSERT_TRUE(game.start(run, user, geteuid() == 0));
    ASSERT_TRUE(game.frames(5)) << game.err();
    const std::string start_shot = shots_ + "/long_folder_start_" + std::to_string(scale) + "x.png";
    // Pictures until one has the edges or the limit passes.
    const auto picture_until = [&game](const std::string& path, int edges, std::chrono::milliseconds limit) {
      return game.shot_until(path, [edges](const PngImage& p) { return outline_runs(p) == edges; }, limit);
    };
    PngImage shot = picture_until(start_shot, 4, std::chrono::seconds(10));
    ASSERT_EQ(shot.w, 320 * scale);
    ASSERT_EQ(shot.h, 224 * scale);
    EXPECT_EQ(outline_runs(shot), 4) << "two boxes whole in the lower half: " << start_shot;
    EXPECT_TRUE(has(game.err(), "[notice] User folder cannot be written: " + user + "/: ")) << "the path whole";
    game.press({"shift+F1"});
    const std::string save_shot = shots_ + "/long_folder_save_" + std::to_string(scale) + "x.png";
    shot = picture_until(save_shot, 2, std::chrono::seconds(kNoticeSeconds * 2));
    EXPECT_TRUE(has(game.err(), "[notice] Save failed: state 1: native_save_1.bin: ")) << game.err();
    EXPECT_EQ(outline_runs(shot), 2) << "the save's box whole in the lower half: " << save_shot << "\n" << game.err();
  }
}

// Rows of the rewind strip's 640 x 448 picture that stay clear over the game, and its highlight rule's first row.
constexpr int kStripClearRows = 276;
constexpr uint32_t kStripHighlight = 0xF6C66B;

// Whether the window's row y is the strip's highlight rule all across.
bool highlight_row(const PngImage& img, int y) {
  for (int x = 0; x < img.w; ++x)
    if (img.rgb[static_cast<size_t>(y) * img.w + x] != kStripHighlight) return false;
  return true;
}

// Whether the settings overlay is over the game: its panel, dark all across, where the game's picture is bright.
bool overlay_shown(const PngImage& img) {
  int dark = 0, all = 0;
  for (int y = img.h * 260 / 448; y < img.h * 330 / 448; ++y)
    for (int x = img.w * 100 / 640; x < img.w * 540 / 640; ++x, ++all) {
      const uint32_t p = img.rgb[static_cast<size_t>(y) * img.w + x];
      dark += ((p >> 16) & 0xFF) < 64 && ((p >> 8) & 0xFF) < 64 && (p & 0xFF) < 64;
    }
  return all > 0 && dark * 100 >= all * 95;
}

// The X server's key repeat switched on at a short delay and rate for the test's held keys; as it was afterwards.
class XKeyRepeat {
 public:
  XKeyRepeat(unsigned delay_ms, unsigned interval_ms) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XKeyboardState state{};
    XGetKeyboardControl(display_, &state);
    was_on_ = state.global_auto_repeat == AutoRepeatModeOn;
    had_rate_ = XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &old_delay_, &old_interval_);
    XAutoRepeatOn(display_);
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_ms, interval_ms);
    XSync(display_, False);
    unsigned delay = 0, interval = 0;
    XGetKeyboardControl(display_, &state);
    set_ = state.global_auto_repeat == AutoRepeatModeOn &&
           XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay, &interval) && delay == delay_ms &&
           interval == interval_ms;
  }
  ~XKeyRepeat() {
    if (!display_) return;
    if (had_rate_) XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, old_delay_, old_interval_);
    if (!was_on_) XAutoRepeatOff(display_);
    XCloseDisplay(display_);
  }
  XKeyRepeat(const XKeyRepeat&) = delete;
  XKeyRepeat& operator=(const XKeyRepeat&) = delete;
  bool set() const { return set_; }

 private:
  Display* display_;
  bool was_on_ = true, had_rate_ = false, set_ = false;
  unsigned old_delay_ = 0, old_interval_ = 0;
};

// Esc held past the key's repeat delay (150 ms, then every 30 ms) in the settings overlay and in the rewind strip:
// each closes, and stays closed (its repeats open nothing); F8 pressed next opens the strip.
TEST_F(RealWindow, AHeldEscClosesWhatIsOpenAndF8OpensTheStripNext) {
  const XKeyRepeat repeat(150, 30);
  ASSERT_TRUE(repeat.set()) << "the X server's key repeat could not be set";
  const struct {
    const char* what;
    const char* name;
    bool in_strip;  // else in the overlay
  } cases[] = {{"Esc held in the overlay", "overlay", false}, {"Esc held in the strip", "strip", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string run = dir_ + "/" + c.name;
    ASSERT_TRUE(fs::create_directories(run));
    ASSERT_EQ(chmod(run.c_str(), 0755), 0);
    write_file_text(run + "/settings.ini", "[rewind]\ninterval = 1\n");
    Game game;
    ASSERT_TRUE(game.start(run, run, false));
    ASSERT_TRUE(game.until("[rewind] snapshot size", 600));
    ASSERT_TRUE(game.frames(5));  // more than the two entries the strip needs
    // Shots until the picture is as asked, at most ten seconds of them.
    const auto until = [&](const std::function<bool(const PngImage&)>& want, const std::string& name) {
      const auto ready = [&want](const PngImage& p) { return p.w == 640 && p.h == 448 && want(p); };
      return ready(game.shot_until(shots_ + "/held_esc_" + c.name + name, ready));
    };
    const auto until_strip = [&](bool up, const std::string& name) {
      return until([up](const PngImage& shot) { return highlight_row(shot, kStripClearRows) == up; }, name);
    };
    if (c.in_strip) {
      game.press({"F8"});
      ASSERT_TRUE(until_strip(true, "_open.png"));
    } else {
      game.press({"Escape"});
      ASSERT_TRUE(until(overlay_shown, "_open.png"));
    }
    game.hold("Escape", "0.6");  // about fifteen repeats
    // The game alone: its repeats opened nothing.
    EXPECT_TRUE(
        until([](const PngImage& shot) { return !highlight_row(shot, kStripClearRows) && !overlay_shown(shot); },
              "_after.png"))
        << "the held Esc left something open";
    game.press({"F8"});
    EXPECT_TRUE(until_strip(true, "_then_f8.png")) << "F8 after the held Esc opened no strip";
    EXPECT_EQ(game.end(), 0);
  }
}

// F8 at internal resolution 1x and 2x, on a fresh run, after the settings overlay was opened and closed, and rolled
// into the Esc that closes the overlay: behind the rewind strip is the game's frame, the one it paused on (the
// native frame the program writes as it ends, enlarged to the window: the 2x frame composed on the GPU is that
// frame at twice the size, pixel for pixel), never the overlay.
TEST_F(RealWindow, TheRewindStripShowsTheGamesFrameBehindIt) {
  enum Keys { kFresh, kAfterOverlay, kRolledIntoEsc };
  const struct {
    const char* what;
    int scale;
    Keys keys;
  } cases[] = {{"2x, fresh run", 2, kFresh},
               {"2x, after the settings overlay", 2, kAfterOverlay},
               {"1x, after the settings overlay", 1, kAfterOverlay},
               {"2x, rolled into the Esc closing the overlay", 2, kRolledIntoEsc},
               {"1x, rolled into the Esc closing the overlay", 1, kRolledIntoEsc}};
  static const char* const kNames[] = {"_fresh", "_after_overlay", "_rolled"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string run = dir_ + "/" + std::to_string(c.scale) + kNames[c.keys];
    ASSERT_TRUE(fs::create_directories(run));
    ASSERT_EQ(chmod(run.c_str(), 0755), 0);
    write_file_text(run + "/settings.ini",
                    "[video]\ninternal_scale = " + std::to_string(c.scale) + "\n[rewind]\ninterval = 1\n");
    const std::string at_exit = run + "/at_exit.png";
    Game game;
    ASSERT_TRUE(game.start(run, run, false, {"GENESIS_SCREENSHOT_AT_EXIT=" + at_exit}));
    ASSERT_TRUE(game.until("[rewind] snapshot size", 600));
    ASSERT_TRUE(game.frames(5));  // more than the two entries the strip needs
    if (c.keys != kFresh) {
      game.press({"Escape"});
      ASSERT_TRUE(game.frames(5));
      game.shot(run + "/overlay.png");
    }
    if (c.keys == kAfterOverlay) {
      game.press({"Escape"});
      ASSERT_TRUE(game.frames(5));
    }
    if (c.keys == kRolledIntoEsc)
      game.roll({"Escape", "F8"});
    else
      game.press({"F8"});
    // The strip is up once its highlight rule is in the window (the game no longer ticks under it).
    const std::string name = shots_ + "/rewind_strip_" + std::to_string(c.scale) + "x" + kNames[c.keys] + ".png";
    const PngImage shot = game.shot_until(
        name, [](const PngImage& p) { return p.w == 640 && p.h == 448 && highlight_row(p, kStripClearRows); });
    ASSERT_EQ(shot.w, 640);
    ASSERT_EQ(shot.h, 448);
    ASSERT_TRUE(highlight_row(shot, kStripClearRows)) << "no strip in " << name;
    EXPECT_EQ(game.end(), 0);
    const std::string err = game.err();
    if (c.scale > 1) {
      EXPECT_TRUE(has(err, "[HD_GPU] backend=opengl")) << err;
      EXPECT_FALSE(has(err, "native fallback")) << err;
    }
    const PngImage frame = png_read_rgb(at_exit);
    ASSERT_EQ(frame.w, 320) << err;
    ASSERT_EQ(frame.h, 224);
    int differ = 0, first = -1;
    for (int y = 0; y < kStripClearRows; ++y)
      for (int x = 0; x < shot.w; ++x)
        if (shot.rgb[static_cast<size_t>(y) * shot.w + x] != frame.rgb[static_cast<size_t>(y / 2) * frame.w + x / 2]) {
          if (first < 0) first = y * shot.w + x;
          ++differ;
        }
    EXPECT_EQ(differ, 0) << "pixels behind the strip unlike the game's frame, the first at " << first % shot.w << ","
                         << first / shot.w << " in " << name;
  }
}

}  // namespace
