// The launcher window driven without a mouse, through the runtime's hand-off under a real (Xvfb) display: from
// start to "Browse For ROM", the cartridge chosen in a subfolder in the built-in browser, a setting changed and
// PLAY, once with key events only and once with a game controller's buttons only; folders typed and fields entered
// by Tab in the built-in browser; changes made where they cannot be kept, said on screen as they are made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/launcher.h"
#include "host/settings.h"
#include "launcher/failed_writes.h"
#include "loomkit/content/content.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

// One step of a route, named after what the user means; each input device spells it its own way.
enum Move { kUp, kDown, kActivate, kBack, kToPlay };

struct Device {
  const char* name;
  const char* verbs[5];  // script commands for the moves above
};
const Device kKeyboard{"keyboard", {"key:Up", "key:Down", "key:Return", "key:Escape", "key:Backspace"}};
const Device kPad{"pad", {"pad:dpup", "pad:dpdown", "pad:a", "pad:b", "pad:start"}};

// Home at its first size, nothing chosen yet; the cursor starts on PLAY. The cartridge is in a subfolder of the
// folder the browser opens in, beside an empty one.
const std::vector<Move> kToTheCartridge = {
    kUp,        // Browse For ROM (or its built-in twin), in the game panel beside the players' panels
    kActivate,  // the built-in browser, its file field taking the typing
    kBack,      // the field is left
    kBack,      // nothing else to leave: the browser closes, the cursor is back on the browse button
    kActivate,  // the browser again
    kUp,        // the entries list, one box of its own
    kActivate,  // into it: "[Folder] empty"
    kActivate,  // into that folder; nothing in it, so the cursor is on "Up"
    kActivate,  // back up
    kDown,      // the entries list
    kActivate,  // into it: "[Folder] empty"
    kDown,      // "[Folder] sub"
    kActivate,  // into that folder, the cursor on its first entry: game.bin
    kActivate,  // chosen
};
// The file taken: by keys, Return in the file field; by pad, the chosen entry pressed again. The ROM is selected
// and verified; the cursor is back on the browse button.
const std::vector<Move> kKeysAccept = {
    kBack,      // back out to the box
    kDown,      // the file field
    kActivate,  // editing it
    kActivate,  // Return
};
const std::vector<Move> kPadAccept = {kActivate};
// Up climbs to Settings and stays there: Configure, the input combo, 3-Button, the Player 1 tab, Settings (one
// more step from "Browse For ROM (built-in)", which shows once the desktop picker failed in this process).
const std::vector<Move> kToLinearFiltering = {
    kUp, kUp, kUp, kUp, kUp, kUp, kUp,
    kActivate,            // the Settings page; the cursor stays on its top-right button
    kDown, kDown, kDown,  // Sample rate, Volume -, Linear filtering
};

// The test's folder: roms/ with the cartridge in roms/sub, an empty folder and another file; the browser opens in the
// ROM folder.
class LauncherKeysFolder : public LauncherWindowTest {
 protected:
  // The shots go to each test's own folder.
  static void SetUpTestSuite() { suite_setup(fs::temp_directory_path().string()); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    const std::string pattern_text = (fs::temp_directory_path() / "lmk_keys_XXXXXX").string();
    std::vector<char> pattern(pattern_text.begin(), pattern_text.end());
    pattern.push_back('\0');
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern.data();
    fs::create_directories(dir_ / "roms" / "sub");
    fs::create_directories(dir_ / "roms" / "empty");
    fs::copy_file(TRELVANE_CART, dir_ / "roms" / "sub" / "game.bin");
    write_file_bytes((dir_ / "roms" / "other.bin").string(), std::vector<uint8_t>(4096, 0x5A));
    // The hand-off looks for its assets beside the running program, here the test's folder.
    const fs::path beside = fs::path(TRELVANE_BINARY_DIR) / "tests" / "assets";
    std::error_code ec;
    if (!fs::exists(beside)) fs::create_directory_symlink(fs::path(TRELVANE_BINARY_DIR) / "assets", beside, ec);
    // The browser opens in the ROM folder with this one already in its file field.
    setenv("RECOMP_DISC_HINT", (dir_ / "roms" / "other.bin").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("RECOMP_DISC_HINT");
    unsetenv("LNG_SCRIPT");
    LauncherWindowTest::TearDown();
    if (!HasFailure()) fs::remove_all(dir_);
    else std::fprintf(stderr, "kept for inspection: %s\n", dir_.c_str());
  }
  static uint32_t cart_crc() {
    const std::string data = read_file_text(TRELVANE_CART);
    return hash_crc32(data.data(), data.size());
  }
  // settle: frames after each arrow. Arrows may follow each other frame after frame (a key's release and its next
  // press share a frame); an action that opens or closes a window always gets two frames to settle.
  static void add(std::string* script, const Device& d, const std::vector<Move>& moves, int settle) {
    for (Move m : moves) {
      *script += std::string(";") + d.verbs[m];
      const int frames = m == kActivate || m == kBack ? 2 : settle;
      if (frames) *script += ";wait:" + std::to_string(frames);
    }
  }
  std::string shot(const std::string& name) const { return ";shot:" + (dir_ / name).string(); }
  fs::path dir_;
};

class LauncherKeys : public LauncherKeysFolder, public ::testing::WithParamInterface<const Device*> {};

// Every move is counted in frames, none waits on the clock. A route that goes astray ends with "quit" instead of
// PLAY.
TEST_P(LauncherKeys, BrowseChooseChangeAndPlayWithoutAMouse) {
  const Device& d = *GetParam();
  const std::string ini = (dir_ / "settings.ini").string();
  settings_defaults();
  ASSERT_EQ(settings_save(ini.c_str()), 1);
  std::string script = "wait:5";
  add(&script, d, kToTheCartridge, 2);
  add(&script, d, &d == &kKeyboard ? kKeysAccept : kPadAccept, 2);
  script += shot("chosen.png");
  add(&script, d, kToLinearFiltering, 0);
  if (&d == &kKeyboard) {
    // Esc with nothing to leave or close keeps the cursor where it is (the pad's B would bring it to PLAY).
    add(&script, d, {kBack}, 0);
  }
  add(&script, d, {kActivate}, 0);
  script += shot("changed.png");
  add(&script, d, {kToPlay, kActivate}, 2);
  script += ";wait:30;quit";
  setenv("LNG_SCRIPT", script.c_str(), 1);
  std::string chosen;
  const int rc = settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(),
                                       (dir_ / "rom-Zorbelin.cfg").c_str());
  ASSERT_EQ(rc, 0) << "the route did not reach PLAY; see the shots in " << dir_ << " (script " << script << ")";
  EXPECT_EQ(chosen, (dir_ / "roms" / "sub" / "game.bin").string());
  const std::string written = read_file_text(ini);
  EXPECT_NE(written.find("linear_filter = 1\n"), std::string::npos) << written;
  EXPECT_NE(written.find("volume = 100\n"), std::string::npos) << "no other setting moved\n" << written;
}

// Keys only, in the built-in browser: a folder typed in the File field opens, the field left empty with the
// keyboard's focus; a field entered by Tab has its text selected, also the Folder field entered again after its
// Return, so what is typed replaces it; a folder that is not there is said with its full path. Every refusal the
// browser shows is recorded frame by frame.
TEST_F(LauncherKeysFolder, TypedFoldersOpenAndTabSelectsTheField) {
  const std::string ini = (dir_ / "settings.ini").string();
  settings_defaults();
  ASSERT_EQ(settings_save(ini.c_str()), 1);
  const std::string roms = (dir_ / "roms").string();
  std::string script = "wait:5;key:Up;wait:2;key:Return;wait:3";           // the browser, in roms/, other.bin selected
  script += ";text:sub;wait:2;key:Return;wait:3" + shot("typed_folder.png");  // the folder typed as the file: opened
  script += ";text:nothing.bin;wait:2;key:Return;wait:3";                   // the File field takes the name
  script += ";key:Tab;wait:2;text:..;wait:2;key:Return;wait:3";             // the Folder field, all selected: roms/
  script += ";key:Tab;wait:2;text:x;wait:2;key:Return;wait:3" + shot("missing_folder.png");  // again: roms/x
  script += ";key:Tab;wait:2;text:sub;wait:2;key:Return;wait:3";            // again: roms/sub
  script += ";key:Tab;wait:2;key:Tab;wait:2;text:game.bin;wait:2;key:Return;wait:3";  // the File field: taken
  script += ";key:Backspace;wait:2;key:Return;wait:30;quit";               // PLAY
  struct Seen {
    std::vector<std::string> refusals;
    static void hook(void* user, LauncherModel*, LauncherPlatform*, int phase) {
      auto* seen = static_cast<Seen*>(user);
      const std::string now = picker_builtin_status();
      if (phase == 0 && !now.empty() && (seen->refusals.empty() || seen->refusals.back() != now))
        seen->refusals.push_back(now);
    }
  } seen;
  launcher_set_frame_hook(Seen::hook, &seen);
  setenv("LNG_SCRIPT", script.c_str(), 1);
  std::string chosen;
  const int rc = settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(),
                                       (dir_ / "rom-Zorbelin.cfg").c_str());
  launcher_set_frame_hook(nullptr, nullptr);
  ASSERT_EQ(seen.refusals.size(), 2u) << ::testing::PrintToString(seen.refusals);
  EXPECT_EQ(seen.refusals[0].substr(0, seen.refusals[0].find('\n')), "No such file: " + roms + "/sub/nothing.bin");
  EXPECT_EQ(seen.refusals[1], "No such folder: " + roms + "/x\nThat folder does not exist or cannot be opened.");
  EXPECT_EQ(rc, 0) << "the route did not reach PLAY; see the shots in " << dir_;
  EXPECT_EQ(chosen, roms + "/sub/game.bin");
}

// Keys only, where the user folder cannot keep a change: the cartridge chosen, and the volume stepped on the Settings
// page. Each is said in the footer as it is made (the file that would keep it, why, and that it holds for this run
// only), both at once at the end; PLAY still hands the run the ROM and the change, standard error says the writes
// failed, and the files are as they were. What the footer says is read from the model frame by frame; the shots
// show it drawn. The folder: one that takes no new file; a full disk (the writes' bytes refused, though empty
// files are still made); settings.ini and rom-Kravlin.cfg made folders.
int full_disk(const char*, int step) { return step == kAtomicStepWritten ? ENOSPC : 0; }

// The lines of text of the colour in the footer's text area (x 270..860, from above its rule down): runs of rows
// holding it (loosely: smaller text is smoothed more), and the first and last such row.
struct TextLines {
  int count = 0, first = -1, last = -1;
};
TextLines text_lines(const Picture& p, const ThemeColor& colour) {
  TextLines r;
  for (int y = 740; y < p.h; ++y)
    if (p.count(270, y, 860, y + 1, colour, 64) > 0) {
      if (r.last != y - 1) ++r.count;
      if (r.first < 0) r.first = y;
      r.last = y;
    }
  return r;
}

TEST_F(LauncherKeysFolder, ChangesThatCannotBeKeptAreSaidAsTheyAreMade) {
  const struct {
    const char* what;
    bool read_only, folders;
    AtomicWriteFault fault;
    const char* reason;
  } kCases[] = {{"read_only", true, false, nullptr, "Permission denied"},
                {"full_disk", false, false, full_disk, "No space left on device"},
                {"folders", false, true, nullptr, "Is a directory"}};
  const Theme theme = theme_palette("genesis");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path user = dir_ / c.what;
    fs::create_directory(user);
    const std::string ini = (user / "settings.ini").string(), remembered = (user / "rom-Kravlin.cfg").string();
    settings_defaults();
    if (c.folders) {
      fs::create_directory(ini);
      fs::create_directory(remembered);
    } else {
      ASSERT_EQ(settings_save(ini.c_str()), 1);
    }
    const std::string before = c.folders ? "" : read_file_text(ini);
    const std::string rom_shot = std::string("rom_unkept_") + c.what + ".png";
    const std::string volume_shot = std::string("volume_unkept_") + c.what + ".png";
    std::string script = "wait:5;key:Up;wait:2;key:Return;wait:3;text:sub/game.bin;wait:2;key:Return;wait:4";
    script += shot(rom_shot);
    for (int i = 0; i < 8; ++i) script += ";key:Up;wait:1";  // up to Settings
    script += ";key:Return;wait:3;key:Down;wait:2;key:Down;wait:2;key:Return;wait:4" + shot(volume_shot);
    script += ";key:Backspace;wait:2;key:Return;wait:30;quit";  // PLAY
    struct Seen {
      std::vector<std::string> said;  // each new text of the footer
      static void hook(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
        auto* seen = static_cast<Seen*>(user);
        std::string now = m->unkept_settings;
        if (m->unkept_image[0]) now += std::string(now.empty() ? "" : " | ") + m->unkept_image;
        if (phase == 0 && (seen->said.empty() ? !now.empty() : seen->said.back() != now)) seen->said.push_back(now);
      }
    } seen;
    launcher_set_frame_hook(Seen::hook, &seen);
    launcher_script_arm(script);
    std::string chosen;
    testing::internal::CaptureStderr();
    if (c.read_only) ::chmod(user.c_str(), 0555);
    atomic_write_set_fault(c.fault);
    int rc;
    {
      PermissionsApply as_a_user;  // the read-only folder binds root too
      rc = settings_run_launcher("Zorbelin", cart_crc(), nullptr, &chosen, ini.c_str(), remembered.c_str());
    }
    atomic_write_set_fault(nullptr);
    ::chmod(user.c_str(), 0755);
    const std::string err = testing::internal::GetCapturedStderr();
    launcher_set_frame_hook(nullptr, nullptr);
    const std::string rom = "The chosen ROM cannot be remembered; it holds for this run only.\n" + remembered + ": " +
                            c.reason;
    const std::string volume = "Settings cannot be saved; this change holds for this run only.\n" + ini + ": " +
                               c.reason;
    EXPECT_EQ(seen.said, (std::vector<std::string>{rom, volume + " | " + rom}));
    ASSERT_EQ(rc, 0) << "the route did not reach PLAY; see the shots in " << dir_;
    EXPECT_EQ(chosen, (dir_ / "roms" / "sub" / "game.bin").string());
    EXPECT_EQ(g_settings.volume, 95);
    if (c.folders) {
      EXPECT_TRUE(fs::is_directory(ini) && fs::is_empty(ini));
      EXPECT_TRUE(fs::is_directory(remembered) && fs::is_empty(remembered));
    } else {
      EXPECT_EQ(read_file_text(ini), before);
      EXPECT_FALSE(fs::exists(remembered));
    }
    EXPECT_NE(err.find("could not save the launcher's changes to " + ini), std::string::npos) << err;
    EXPECT_NE(err.find("could not remember the chosen ROM in " + remembered), std::string::npos) << err;
    // Nothing but what the test made and the launcher's own rom.cfg: no temporary left.
    for (const auto& e : fs::directory_iterator(user)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "settings.ini" || name == "rom-Kravlin.cfg" || name == "rom.cfg") << name;
    }
    // Drawn in the footer, between "Skip launcher on boot" and PLAY, below its rule (y 773) and whole above the
    // window's foot: one notice, then both in more lines.
    const Picture one((dir_ / rom_shot).string()), both((dir_ / volume_shot).string());
    ASSERT_EQ(one.w, 1100);
    ASSERT_EQ(both.w, 1100);
    ASSERT_EQ(both.h, 880);
    const TextLines one_lines = text_lines(one, theme.warn), both_lines = text_lines(both, theme.warn);
    EXPECT_GE(one_lines.count, 2);
    EXPECT_GE(both_lines.count, one_lines.count + 2);
    for (const TextLines& r : {one_lines, both_lines}) {
      EXPECT_GT(r.first, 774);
      EXPECT_LT(r.last, both.h - 2) << "cut at the window's foot";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, LauncherKeys, ::testing::Values(&kKeyboard, &kPad),
                         [](const ::testing::TestParamInfo<const Device*>& i) { return std::string(i.param->name); });

}  // namespace
