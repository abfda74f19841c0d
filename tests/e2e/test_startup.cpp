// Start-up of the real executable, headless: user directory, ROM choice, settings, debug.ini, symbols, exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  ProcessResult run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    env.push_back("GENESIS_USER_DIR=" + dir_);
    return run_process(TRELVANE_EXE, args, env, dir_);
  }
  static bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }
  // The launcher window cannot open under the dummy video driver: its "[launcher]" lines, then the run goes on.
  static std::string without_launcher(const std::string& err) {
    std::string out, line;
    std::istringstream in(err);
    while (std::getline(in, line))
      if (line.rfind("[launcher] ", 0) != 0) out += line + "\n";
    return out;
  }
  static bool launcher_ran(const std::string& err) { return has(err, "[launcher] SDL runtime "); }
  // A copy of the program in <dir_>/bin (so that its folder's rights are the test's) run on a copy of the cart in
  // <dir_>/cart.bin as an unprivileged user: root writes anywhere, so it runs as nobody. False when it cannot.
  // Whether another user can reach the test's folder: every folder above it searchable by others.
  bool reachable_by_others() const {
    for (std::filesystem::path p = std::filesystem::path(dir_).parent_path(); p != p.root_path(); p = p.parent_path()) {
      struct stat st {};
      if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    }
    return true;
  }
  // False when it cannot run as another user here.
  bool run_unprivileged(std::vector<std::string> env, const char* bin_mode, ProcessResult* out) {
    if (geteuid() == 0 && (access("/usr/bin/setpriv", X_OK) != 0 || !reachable_by_others())) return false;
    const std::string bin = dir_ + "/bin", cart = dir_ + "/cart.bin";
    EXPECT_EQ(mkdir(bin.c_str(), 0755), 0);
    EXPECT_EQ(chmod(dir_.c_str(), 0755), 0);
    write_file_text(bin + "/trelvane", read_file_text(TRELVANE_EXE));
    write_file_text(cart, read_file_text(TRELVANE_CART));
    EXPECT_EQ(chmod((bin + "/trelvane").c_str(), 0755), 0);
    EXPECT_EQ(chmod(bin.c_str(), static_cast<mode_t>(std::strtol(bin_mode, nullptr, 8))), 0);
    std::string exe = bin + "/trelvane";
    std::vector<std::string> args = {"--no-launcher", "--max-frames", "1", cart};
    if (geteuid() == 0) {
      args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", exe});
      exe = "/usr/bin/setpriv";
    }
    *out = run_process(exe, args, env, dir_);
    chmod(bin.c_str(), 0755);
    return true;
  }
  std::string dir_;
};

constexpr const char* kNoOtherUser = "cannot drop root here (no setpriv, or a folder above the test's is private)";

TEST_F(Startup, RunsTheCartridgeForTheFrameLimit) {
  ProcessResult r = run({"--no-launcher", "--max-frames", "60", TRELVANE_CART});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[VIDEO] window 640x448 (4:3)\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[pacer] target frame rate: 59.9401 fps\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[DONE] 60 frames completed\n")) << r.err;
  EXPECT_EQ(r.out, "");
}

// Sound is optional: a missing audio driver is said once and the game runs silent.
TEST_F(Startup, MissingAudioDriverRunsSilent) {
  ProcessResult r = run({"--no-launcher", "--max-frames", "3", TRELVANE_CART}, {"SDL_AUDIODRIVER=nosuchdriver"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string note = "[audio] no audio driver (";
  const size_t at = r.err.find(note);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << r.err;
  EXPECT_FALSE(has(r.err, "SDL_OpenAudioDevice")) << r.err;
  EXPECT_TRUE(has(r.err, "[DONE] 3 frames completed\n")) << r.err;
  // A measured run needs the device.
  ProcessResult measured = run({"--no-launcher", "--measure-runtime", "3", TRELVANE_CART}, {"SDL_AUDIODRIVER=nosuchdriver"});
  EXPECT_EQ(measured.exit_code, 2) << measured.err;
  EXPECT_TRUE(has(measured.err, "--measure-runtime requires a working audio device/mixer\n")) << measured.err;
}

// A netplay launch record the game refuses ends the run with a failure, its reason in the status file.
TEST_F(Startup, RefusedNetplayHandOffIsAFailure) {
  const std::string record = dir_ + "/launch.json";
  write_file_text(record, "{}");
  ProcessResult r = run({}, {"RECOMP_NETPLAY_LAUNCH=" + record});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(has(r.err, "netplay handoff: this build of the game cannot start a match")) << r.err;
  EXPECT_EQ(read_file_text(record + ".status").rfind("{\"ok\":false,\"why\":", 0), 0u);
}

TEST_F(Startup, UserDirectoryMustBeAbsolute) {
  const std::string message = "GENESIS_USER_DIR must be an absolute directory path\n";
  for (const std::string& value : {std::string("relative/dir"), std::string("C:\\games"), std::string(511, 'a')}) {
    ProcessResult r = run_process(TRELVANE_EXE, {TRELVANE_CART}, {"GENESIS_USER_DIR=" + value});
    EXPECT_EQ(r.exit_code, 1) << value;
    EXPECT_EQ(r.err, message) << value;
  }
  ProcessResult too_long = run_process(TRELVANE_EXE, {TRELVANE_CART}, {"GENESIS_USER_DIR=/" + std::string(510, 'a')});
  EXPECT_EQ(too_long.exit_code, 1);
  EXPECT_EQ(too_long.err, message);
}

// A named user folder that is missing is made; one that cannot be made stops the start with a message.
TEST_F(Startup, MissingUserDirectoryIsCreatedOrRefused) {
  const std::string made = dir_ + "/new/deeper";
  ProcessResult r = run_process(TRELVANE_EXE, {"--no-launcher", "--max-frames", "1", TRELVANE_CART},
                                {"GENESIS_USER_DIR=" + made}, dir_);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[SRAM] no save file yet (" + made + "/cart.srm)")) << r.err;
  struct stat st {};
  EXPECT_TRUE(stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode));

  write_file_text(dir_ + "/file", "x");
  for (const std::string& bad : {dir_ + "/file", dir_ + "/file/below"}) {
    ProcessResult refused = run_process(TRELVANE_EXE, {TRELVANE_CART}, {"GENESIS_USER_DIR=" + bad}, dir_);
    EXPECT_EQ(refused.exit_code, 1) << bad;
    EXPECT_EQ(refused.err.rfind("GENESIS_USER_DIR " + bad + " ", 0), 0u) << refused.err;
  }
}

// Installed where it cannot write, the program keeps its files in the user's data folder and says so.
TEST_F(Startup, UnwritableProgramFolderUsesTheUserDataFolder) {
  const std::string bin = dir_ + "/bin", data = dir_ + "/data";
  ASSERT_EQ(mkdir(data.c_str(), 0777), 0);
  ASSERT_EQ(chmod(data.c_str(), 0777), 0);
  ProcessResult r;
  if (!run_unprivileged({"XDG_DATA_HOME=" + data}, "0555", &r)) GTEST_SKIP() << kNoOtherUser;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[files] " + bin + "/ cannot be written; user files go to " + data + "/trelvane/\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[SRAM] no save file yet (" + data + "/trelvane/cart.srm)")) << r.err;
}

// A user folder that cannot be written is said at start, on standard error and in a notice on screen; the run
// goes on (the folder holds no save yet to lose).
TEST_F(Startup, UnwritableUserFolderIsSaidAtStart) {
  const std::string user = dir_ + "/user";
  ASSERT_EQ(mkdir(user.c_str(), 0555), 0);
  ASSERT_EQ(chmod(user.c_str(), 0555), 0);
  ProcessResult r;
  if (!run_unprivileged({"GENESIS_USER_DIR=" + user}, "0755", &r)) GTEST_SKIP() << kNoOtherUser;
  chmod(user.c_str(), 0755);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[files] " + user + "/ cannot be written (Permission denied); saves will fail\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[notice] User folder cannot be written: " + user + "/: Permission denied. Saves will fail.\n"))
      << r.err;
}

// A library the launcher opens by name that is not installed: one line names it and the package that holds it,
// and the program ends with the start-up failure's code, not an abort.
TEST_F(Startup, LauncherWithAMissingLibraryNamesItsPackage) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  struct Case {
    const char* library;
    const char* package;
  };
  for (const Case& c : {Case{"libOpenGL.so.0", "libopengl0"}, Case{"libfreetype.so.6", "libfreetype6"},
                        Case{"libharfbuzz.so.0", "libharfbuzz0b"}}) {
    ProcessResult r = run({"--launcher"}, {std::string("LD_PRELOAD=") + TRELVANE_HIDE_LIBRARIES,
                                           std::string("HIDDEN_LIBRARIES=") + c.library,
                                           // a preloaded library comes before the sanitizer's runtime
                                           std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                               ":verify_asan_link_order=0"});
    EXPECT_EQ(r.exit_code, 1) << c.library << "\n" << r.err;
    const std::string line = std::string("[launcher] cannot load ") + c.library + " (/nonexistent/" + c.library +
                             ": cannot open shared object file: No such file or directory); install the package " +
                             c.package + " (sudo apt-get install " + c.package + ")\n";
    EXPECT_TRUE(has(r.err, line)) << r.err;
    EXPECT_FALSE(launcher_ran(r.err)) << "no window was tried\n" << r.err;
  }
}

TEST_F(Startup, NoRomAndNoDialogPrintsUsage) {
  // Without a dialog program on PATH the dialog counts as cancelled.
  ProcessResult r = run({"--no-launcher"}, {"PATH=/nonexistent"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            std::string("Usage: ") + TRELVANE_EXE + " <rom.bin>  (or install zenity/kdialog for a file picker)\n");
}

// The dialog program is started without a shell: each argument arrives whole, spaces included.
TEST_F(Startup, FileDialogChoosesTheRomOrCancels) {
  const std::string bin = dir_ + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  write_file_text(bin + "/zenity",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$PICK_ARGS\"\n"
                  "printf '%s\\n' \"$PICK_PATH\"\nexit \"$PICK_RC\"\n");
  ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0755), 0);
  const std::string args = dir_ + "/args.txt";
  const std::string usage =
      std::string("Usage: ") + TRELVANE_EXE + " <rom.bin>  (or install zenity/kdialog for a file picker)\n";
  auto env = [&](const std::string& pick, const char* rc) {
    return std::vector<std::string>{"PATH=" + bin, "PICK_ARGS=" + args, "PICK_PATH=" + pick,
                                    std::string("PICK_RC=") + rc, "SDL_VIDEODRIVER=dummy"};
  };

  ProcessResult chosen = run({"--max-frames", "1"}, env(TRELVANE_CART, "0"));
  EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
  EXPECT_TRUE(has(chosen.err, "[DONE] 1 frames completed\n")) << chosen.err;
  EXPECT_EQ(read_file_text(args),
            "--file-selection\n--title=Select Zorbelin ROM\n"
            "--file-filter=Genesis/Mega Drive ROM | *.bin *.md *.gen *.smd\n--file-filter=All Files | *\n");

  for (const auto& e : {env(TRELVANE_CART, "1"), env(dir_ + "/gone.bin", "0"), env("", "0")}) {
    ProcessResult r = run({"--max-frames", "1"}, e);
    EXPECT_EQ(r.exit_code, 1) << e[2];
    EXPECT_EQ(without_launcher(r.err), usage) << e[2];
  }
}

TEST_F(Startup, LauncherDecisionAndRememberedRom) {
  const std::string usage =
      std::string("Usage: ") + TRELVANE_EXE + " <rom.bin>  (or install zenity/kdialog for a file picker)\n";
  const std::vector<std::string> no_dialog = {"PATH=/nonexistent", "SDL_VIDEODRIVER=dummy"};
  // With skip_launcher set, a remembered image that is not the game is refused by name, and the launcher opens as
  // for a missing one (here its window cannot open, and the dialog is missing too).
  write_file_text(dir_ + "/settings.ini", "[launcher]\nskip_launcher=1\n");
  std::string data = read_file_text(TRELVANE_CART);
  data[0] = static_cast<char>(data[0] ^ 0x5A);
  write_file_text(dir_ + "/remembered.bin", data);
  write_file_text(dir_ + "/rom-Kravlin.cfg", "  " + dir_ + "/remembered.bin \t\r\n");
  ProcessResult remembered = run({}, no_dialog);
  EXPECT_EQ(remembered.exit_code, 1);
  EXPECT_TRUE(has(remembered.err, "[launcher] not starting the remembered ROM: " + dir_ +
                                      "/remembered.bin: ROM identity mismatch for Zorbelin: CRC32="))
      << remembered.err;
  EXPECT_TRUE(launcher_ran(remembered.err)) << remembered.err;
  EXPECT_EQ(without_launcher(remembered.err), usage);

  // "--launcher" opens the launcher even so; here its window cannot open, and the dialog is missing too.
  ProcessResult forced = run({"--launcher"}, no_dialog);
  EXPECT_EQ(forced.exit_code, 1);
  EXPECT_TRUE(launcher_ran(forced.err)) << forced.err;
  EXPECT_EQ(without_launcher(forced.err), usage);

  // A remembered path too long to keep is not cut to the name of another file: the launcher opens.
  std::string deep = dir_;
  while (deep.size() + 101 < 500) {
    deep += "/" + std::string(100, 'd');
    ::mkdir(deep.c_str(), 0700);
  }
  const std::string cut = deep + "/" + std::string(598 - deep.size(), 'r');  // 599 bytes, what a cut would keep
  write_file_text(cut, data);
  write_file_text(dir_ + "/rom-Kravlin.cfg", cut + std::string(40, 'x') + "\n");
  ProcessResult too_long = run({}, no_dialog);
  EXPECT_FALSE(has(too_long.err, "ROM identity mismatch")) << too_long.err;
  EXPECT_TRUE(launcher_ran(too_long.err)) << too_long.err;

  // A remembered file that no longer exists opens the launcher, said by name.
  write_file_text(dir_ + "/rom-Kravlin.cfg", dir_ + "/gone.bin\n");
  ProcessResult gone = run({}, no_dialog);
  EXPECT_TRUE(launcher_ran(gone.err)) << gone.err;
  EXPECT_TRUE(has(gone.err, "[launcher] not starting the remembered ROM: cannot open ROM " + dir_ + "/gone.bin: "))
      << gone.err;
  EXPECT_EQ(without_launcher(gone.err), usage);

  // GENESIS_NO_LAUNCHER counts whatever its value.
  std::vector<std::string> env = no_dialog;
  env.push_back("GENESIS_NO_LAUNCHER=0");
  ProcessResult skipped = run({}, env);
  EXPECT_EQ(skipped.exit_code, 1);
  EXPECT_EQ(skipped.err, usage);
  EXPECT_FALSE(launcher_ran(skipped.err));
}

TEST_F(Startup, MissingRomAndFailedLoadState) {
  ProcessResult missing = run({dir_ + "/none.bin"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "cannot open ROM " + dir_ + "/none.bin: No such file or directory\n");

  ProcessResult load = run({"--load-state", dir_ + "/none.state", "--max-frames", "5", TRELVANE_CART});
  EXPECT_EQ(load.exit_code, 2);
  EXPECT_TRUE(has(load.err, "[capture] --load-state failed: " + dir_ + "/none.state\n")) << load.err;
  EXPECT_FALSE(has(load.err, "[DONE]")) << load.err;
}

TEST_F(Startup, SettingsWindowScaleIsClamped) {
  struct Case {
    const char* scale;
    const char* window;
  };
  // The dummy display is 1024 x 768: 9 is clamped to 8 (2560 x 1792), which does not fit; 3 is the largest
  // that does, and the run says so.
  for (const Case& c :
       {Case{"0", "[VIDEO] window 320x224 (4:3)\n"},
        Case{"9", "[VIDEO] window 960x672 (4:3)\n"},
        Case{"3", "[VIDEO] window 960x672 (4:3)\n"}}) {
    write_file_text(dir_ + "/settings.ini",
                    std::string("[audio]\nvolume=50\n[video]\nwindow_scale = ") + c.scale + "\n");
    ProcessResult r = run({"--max-frames", "1", TRELVANE_CART});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, c.window)) << r.err;
    EXPECT_EQ(has(r.err, "[VIDEO] window scale 8 does not fit the display (1024x768); using 3\n"),
              std::string(c.scale) == "9")
        << r.err;
  }
}

TEST_F(Startup, DebugIniSuppliesRateDisplayAndPacing) {
  write_file_text(dir_ + "/debug.ini",
                  "target_fps = 50\n pacing\t= bogus \r\ninterlace_display=expanded\nno equals sign\nport=4999\n");
  ProcessResult r = run({"--max-frames", "2", TRELVANE_CART});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[display] interlace_display=raw\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[pacer] target frame rate: 50.0000 fps\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[pacing] unknown mode 'bogus' \xE2\x80\x94 using compiled default\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[pacing] mode=fiber\n")) << r.err;

  // The command line wins over debug.ini; there a mode it does not know is refused, not replaced.
  ProcessResult cli = run(
      {"--max-frames", "2", "--pacing=accurate", "--interlace-display", "squash", "--target-fps", "70", TRELVANE_CART});
  EXPECT_EQ(cli.exit_code, 0) << cli.err;
  EXPECT_TRUE(has(cli.err, "[display] interlace_display=tv\n")) << cli.err;
  EXPECT_TRUE(has(cli.err, "[pacer] target frame rate: 70.0000 fps\n")) << cli.err;
  EXPECT_TRUE(has(cli.err, "[pacing] mode=accurate\n")) << cli.err;
  ProcessResult nope = run({"--max-frames", "2", "--interlace-display", "nope", TRELVANE_CART});
  EXPECT_EQ(nope.exit_code, 2);
  EXPECT_EQ(nope.err, "--interlace-display: 'nope' is not tv, original, squash, raw, full or expanded\n");
}

// Temporaries of a write cut short by a crash: only a name in the exact form one of this program's writers makes,
// older than the run, whose writer is gone, in a folder the program writes to, is removed: the user folder (at
// start-up and the launcher's start) and the folder a state is saved to. A player's own files that only look like
// temporaries stay everywhere, and the folder the program was started from (a home or Downloads folder) is never
// swept.
TEST_F(Startup, StaleTemporariesAreRemoved) {
  const std::string gone = "2147483646";  // above any pid limit: no such process
  const std::string alive = std::to_string(getpid());
  const std::string user = dir_ + "/user", states = dir_ + "/states", home = dir_ + "/home";
  for (const std::string& d : {user, states, home, user + "/sub"}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((user + "/old.tmp-" + gone + "-0x1-0").c_str(), 0755), 0);
  const long hours = 3 * 3600;
  const struct {
    std::string name;
    long age;   // seconds before now; negative: in the future
    bool ours;  // removed from a folder the program writes to
  } kCases[] = {
      {"settings.ini.tmp-" + gone + "-l3", hours, true},                      // the launcher's writer
      {"cart.srm.tmp-" + gone + "-0x55d0c0ffee10-0", hours, true},            // the runtime's writer
      {"native_save_1.bin.tmp-" + gone + "-0x7ffc1a2b40-15", hours, true},    // a state save
      {"cart.srm.tmp-" + gone + "-0x1-1", -3600, false},                      // not older than the run
      {"cart.srm.tmp-" + alive + "-0x1-0", hours, false},                     // its writer still runs
      {"native_save_1.bin.backup", hours, false},
      {"native_save_3.bin.old123", hours, false},
      {"native_save_2.bin.Qw3rTy", hours, false},
      {"notes.tmp-2024-draft.txt", hours, false},
      {"holiday.tmp-20231201-1.jpg", hours, false},
      {"report.tmp-2024-backup", hours, false},
      {"report.tmp-" + gone + "-backup", hours, false},
      {"native_save_2.bin.tmp-" + gone + "-Ab12Cd", hours, false},  // an older version's: no writer makes it now
      {"notes.tmp-" + gone + "-l3.txt", hours, false},
      {"scan.tmp-" + gone + "-0x1f-16", hours, false},
      {"scan.tmp-" + gone + "-0X1F-2", hours, false},
      {"scan.tmp-0" + gone + "-l1", hours, false},
      {"scan.tmp-" + gone + "-0x01f-2", hours, false},
      {"cart.srm", hours, false},
      {"notes.tmp-draft", hours, false},
  };
  const struct {
    std::string path;
    bool swept;
  } kFolders[] = {{user, true}, {states, true}, {home, false}, {user + "/sub", false}};
  for (const auto& f : kFolders)
    for (const auto& c : kCases) {
      const std::string path = f.path + "/" + c.name;
      write_file_text(path, "x");
      const struct timeval times[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
      ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
    }
  const std::vector<std::string> env = {"GENESIS_USER_DIR=" + user, "PATH=/nonexistent"};
  // The launcher's start (its window cannot open here, and without a dialog the run ends).
  const ProcessResult launcher = run_process(TRELVANE_EXE, {"--launcher"}, env, home);
  EXPECT_EQ(launcher.exit_code, 1) << launcher.err;
  EXPECT_TRUE(launcher_ran(launcher.err)) << launcher.err;
  // A run that saves a state into a folder of its own.
  const std::string script = dir_ + "/save.txt";
  write_file_text(script, "WAIT 2\nSAVE_STATE " + states + "/slot.bin\nWAIT 2\nEXIT 0\n");
  const ProcessResult saved =
      run_process(TRELVANE_EXE, {"--input-script", script, "--max-frames", "60", TRELVANE_CART}, env, home);
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(access((states + "/slot.bin").c_str(), F_OK), 0) << saved.err;
  const std::string err = launcher.err + saved.err;
  for (const auto& f : kFolders)
    for (const auto& c : kCases) {
      const std::string path = f.path + "/" + c.name;
      const bool removed = f.swept && c.ours;
      EXPECT_EQ(access(path.c_str(), F_OK) != 0, removed) << path;
      EXPECT_EQ(has(err, " removed stale temporary " + path + "\n"), removed) << path << "\n" << err;
    }
  EXPECT_EQ(access((user + "/old.tmp-" + gone + "-0x1-0").c_str(), F_OK), 0);
}

TEST_F(Startup, SymbolsBesideTheRomAndAMalformedFile) {
  std::string rom = dir_ + "/game.bin";
  write_file_text(rom, read_file_text(TRELVANE_CART));
  write_file_text(dir_ + "/annotations_from_disasm.csv", "addr,name\n200,main\nnot a symbol line\n400,loop\n");
  ProcessResult r = run({"--max-frames", "1", rom});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[crash_report] " + dir_ + "/annotations_from_disasm.csv: skipped 1 malformed line")) << r.err;
  EXPECT_TRUE(has(r.err, "[crash_report] loaded 2 symbols from " + dir_ + "/annotations_from_disasm.csv\n")) << r.err;
}

TEST_F(Startup, OptionalFacilitiesReportAndTheRunGoesOn) {
  write_file_text(dir_ + "/script.txt", "# nothing yet\n");
  ProcessResult r = run({"--max-frames", "1", "--input-script", dir_ + "/script.txt", "--yield-log", "--framelog",
                         dir_ + "/frames.log", "--mem-write-log", "0xFF0000-0xFF00FF@3", TRELVANE_CART});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "input_script: loaded 0 directives from " + dir_ + "/script.txt\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[yield-log] writing " + dir_ + "/yield_log_native.log\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[MEM-WRITE-LOG] Started (CLI): " + dir_ + "/mem_write_log_native.log (1 addrs, 3 frames)\n"))
      << r.err;
  EXPECT_EQ(read_file_text(dir_ + "/yield_log_native.log"), "# frame cycle_acc v_vblank_count vbla_routine\n");
  // A log that cannot be written is named with the reason; the run goes on.
  std::system(("rm -f '" + dir_ + "/mem_write_log_native.log' && mkdir '" + dir_ + "/mem_write_log_native.log'").c_str());
  ProcessResult unarmed = run({"--max-frames", "1", "--mem-write-log", "0xFF0000@3", TRELVANE_CART});
  EXPECT_EQ(unarmed.exit_code, 0) << unarmed.err;
  EXPECT_TRUE(has(unarmed.err, "[MEM-WRITE-LOG] failed to arm (spec=0xFF0000@3): " + dir_ +
                                   "/mem_write_log_native.log: Is a directory\n"))
      << unarmed.err;

  // A link at the yield log's default name is left alone, whatever it names.
  write_file_text(dir_ + "/outside.txt", "mine\n");
  ASSERT_EQ(std::system(("rm -f '" + dir_ + "/yield_log_native.log' && ln -s '" + dir_ + "/outside.txt' '" + dir_ +
                         "/yield_log_native.log'")
                            .c_str()),
            0);
  ProcessResult linked = run({"--max-frames", "1", "--yield-log", TRELVANE_CART});
  EXPECT_EQ(linked.exit_code, 0) << linked.err;
  EXPECT_TRUE(has(linked.err, "[yield-log] cannot open " + dir_ + "/yield_log_native.log: not a regular file\n"))
      << linked.err;
  EXPECT_EQ(read_file_text(dir_ + "/outside.txt"), "mine\n");

  // A line of 255 characters is read whole; one of 256 stops the loading.
  for (size_t len : {size_t{255}, size_t{256}}) {
    write_file_text(dir_ + "/long.txt", "#" + std::string(len - 1, 'x') + "\n# next\n");
    ProcessResult r2 = run({"--max-frames", "1", "--input-script", dir_ + "/long.txt", TRELVANE_CART});
    EXPECT_EQ(r2.exit_code, len == 255 ? 0 : 2) << r2.err;
    EXPECT_EQ(has(r2.err, "input_script: loaded 0 directives from " + dir_ + "/long.txt\n"), len == 255) << r2.err;
  }

  ProcessResult missing = run({"--max-frames", "1", "--input-script", dir_ + "/none.txt", TRELVANE_CART});
  EXPECT_EQ(missing.exit_code, 2) << missing.err;
  EXPECT_TRUE(has(missing.err, "input_script: cannot open '" + dir_ + "/none.txt'\n")) << missing.err;
}

// The cartridge's VBlank handler counts frames in the long at $FFFFA0: every byte of each count is logged.
TEST_F(Startup, MemoryWriteLogRecordsTheCartridgesWrites) {
  ProcessResult r =
      run({"--turbo", "--max-frames", "12", "--mem-write-log", "0xFFFFA3-0xFFFFA0,0xFFF604@5", TRELVANE_CART});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[MEM-WRITE-LOG] Captured 5 frames\n")) << r.err;
  const std::string log = read_file_text(dir_ + "/mem_write_log_native.log");
  EXPECT_EQ(log.rfind("# wall_frame internal_frame game_mode address value a7 ret0 ret1 ret2 ret3 target_cycle yield\n"
                      "# watching: 0xFFFFA0-0xFFFFA3 0xFFF604\n",
                      0),
            0u)
      << log;
  const std::regex line(
      "([0-9]+) [0-9]+ [0-9]+ 0x(FFFFA[0-3]|FFF604) 0x[0-9A-F]{2} 0x[0-9A-F]{6}( 0x[0-9A-F]{6}){4} [0-9]+ [0-9]+ ");
  int lines = 0, a3 = 0;
  std::istringstream in(log.substr(log.find('\n', log.find('\n') + 1) + 1));
  for (std::string l; std::getline(in, l); ++lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    EXPECT_LT(std::stoi(m[1]), 5) << l;
    if (m[2] == "FFFFA3") ++a3;
  }
  EXPECT_GE(a3, 3) << log;  // the clear at start-up, then one count per VBlank
}

// The cartridge clears work RAM in a loop of MOVEM stores: translated as interpreted, each pass's writes carry
// the cycle count at that pass, so four passes give four rising counts.
TEST_F(Startup, MemoryWriteLogCountsAdvanceThroughALoop) {
  for (const char* interp : {"0", "1"}) {
    ProcessResult r = run({"--turbo", "--max-frames", "2", "--mem-write-log", "0xFF8000-0xFF807F@1", TRELVANE_CART},
                          {std::string("GENESIS_FORCE_INTERP=") + interp});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream in(read_file_text(dir_ + "/mem_write_log_native.log"));
    std::vector<unsigned long> counts;
    int lines = 0;
    for (std::string l; std::getline(in, l);) {
      if (l.empty() || l[0] == '#') continue;
      ++lines;
      std::istringstream fields(l);
      std::string f;
      for (int i = 0; i < 11; ++i) fields >> f;
      const unsigned long c = std::stoul(f);
      if (counts.empty() || counts.back() != c) counts.push_back(c);
    }
    EXPECT_EQ(lines, 128) << interp;
    ASSERT_EQ(counts.size(), 4u) << interp;
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i], counts[i - 1]) << interp;
  }
}

TEST_F(Startup, CaptureModeCreatesItsDirectoryAndRunsHidden) {
  std::string out = dir_ + "/shots/deep";
  ProcessResult r = run({"--capture-out", out, "--capture-size", "64x64", "--capture-to", "1", TRELVANE_CART});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.err, "[VIDEO] window 64x64 (4:3)\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[DONE] 2 frames completed\n")) << r.err;
  EXPECT_EQ(access(out.c_str(), F_OK), 0);
}

TEST_F(Startup, ReplayDiagnosisThatCannotStartEndsWithOne) {
  ProcessResult r = run({"--replay-diagnostic", dir_ + "/x.replay", TRELVANE_CART});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_FALSE(has(r.err, "[DONE]"));
}

}  // namespace
