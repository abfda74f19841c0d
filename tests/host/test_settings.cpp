// settings.ini: compiled defaults, the range corrections on reading, malformed lines and the write/read round trip.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/input.h"
#include "host/mods.h"
#include "host/overlay.h"
#include "host/settings.h"
#include "loomkit/input/input.h"
#include "support/file_size_limit.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/full_disk.h"
#include "support/run_process.h"

namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    input_default_bindings();
    settings_defaults();
    dir_ = make_temp_dir();
    path_ = dir_ + "/settings_test.ini";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  int load(const std::string& text) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return settings_load(path_.c_str());
  }
  std::string dir_, path_;
};

TEST_F(Settings, CompiledDefaults) {
  const RuntimeSettings& s = g_settings;
  const int32_t got[] = {
      s.window_scale, s.fullscreen,       s.linear_filter,           s.internal_scale,         s.integer_scale,
      s.widescreen,   s.widescreen_cells, s.mods_widescreen_enabled, s.mods_widescreen_aspect, s.presentation_rate,
      s.volume,       s.frequency,        s.bypass_filter,           s.skip_launcher,          s.rewind_enabled,
      s.rewind_depth, s.rewind_interval,  s.mods_diagnostics_enabled};
  const int32_t want[] = {2, 0, 0, 1, 0, 0, 8, 0, 0, 0, 100, 48000, 0, 0, 1, 60, 6, 1};
  ASSERT_EQ(sizeof got, sizeof want);
  for (size_t i = 0; i < sizeof got / sizeof got[0]; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
  // A missing file keeps every value.
  g_settings.volume = 37;
  EXPECT_EQ(settings_load((path_ + ".absent").c_str()), 0);
  EXPECT_EQ(g_settings.volume, 37);
}

// One key read from its section: the value stored after the corrections.
TEST_F(Settings, CorrectionsOnReading) {
  const struct {
    const char* section;
    const char* line;
    int32_t RuntimeSettings::*field;
    int32_t want;
  } kCases[] = {
      {"video", "fullscreen = 7", &RuntimeSettings::fullscreen, 2},
      {"video", "fullscreen = -3", &RuntimeSettings::fullscreen, 0},
      {"video", "fullscreen = 1", &RuntimeSettings::fullscreen, 1},
      {"video", "internal_scale = 0", &RuntimeSettings::internal_scale, 1},
      {"video", "internal_scale = 65", &RuntimeSettings::internal_scale, 1},
      {"video", "internal_scale = 64", &RuntimeSettings::internal_scale, 64},
      {"video", "presentation_rate = 60", &RuntimeSettings::presentation_rate, 0},
      {"video", "presentation_rate = 144", &RuntimeSettings::presentation_rate, 144},
      {"video", "presentation_rate = -1", &RuntimeSettings::presentation_rate, -1},
      {"video", "window_scale = 99", &RuntimeSettings::window_scale, 99},  // consumers clamp it
      {"video", "widescreen_cells = 5 ; trailing comment", &RuntimeSettings::widescreen_cells, 5},
      {"video", "linear_filter = yes", &RuntimeSettings::linear_filter, 0},
      {"audio", "frequency = 22050", &RuntimeSettings::frequency, 48000},
      {"audio", "frequency = 32040", &RuntimeSettings::frequency, 32040},
      {"audio", "bypass_filter = 2", &RuntimeSettings::bypass_filter, 0},
      {"audio", "bypass_filter = 1", &RuntimeSettings::bypass_filter, 1},
      {"audio", "volume = 250", &RuntimeSettings::volume, 250},
      {"rewind", "enabled = 2", &RuntimeSettings::rewind_enabled, 1},
      {"rewind", "enabled = 0", &RuntimeSettings::rewind_enabled, 0},
      {"rewind", "depth = 9999", &RuntimeSettings::rewind_depth, 9999},
      {"mods.widescreen", "enabled = 2", &RuntimeSettings::mods_widescreen_enabled, 0},
      {"mods.widescreen", "enabled = 1", &RuntimeSettings::mods_widescreen_enabled, 1},
      {"mods.widescreen", "aspect = adaptive", &RuntimeSettings::mods_widescreen_aspect, 0},
      {"mods.widescreen", "aspect = 21:9", &RuntimeSettings::mods_widescreen_aspect, 2},
      {"mods.widescreen", "aspect = 32:9", &RuntimeSettings::mods_widescreen_aspect, 3},
      {"mods.widescreen", "aspect = 16:10", &RuntimeSettings::mods_widescreen_aspect, 0},
      {"mods.diagnostics", "enabled = -4", &RuntimeSettings::mods_diagnostics_enabled, 1},
      {"launcher", "skip_launcher = 3", &RuntimeSettings::skip_launcher, 3},
  };
  for (const auto& c : kCases) {
    settings_defaults();
    g_settings.*c.field = 12345;
    ASSERT_EQ(load(std::string("[") + c.section + "]\n" + c.line + "\n"), 1);
    EXPECT_EQ(g_settings.*c.field, c.want) << c.section << ": " << c.line;
  }
}

// Lines that must leave the block as it was.
TEST_F(Settings, IgnoredLines) {
  const char* kCases[] = {
      "volume = 5\n",                            // before the first section
      "[Audio]\nvolume = 5\n",                   // section names are case-sensitive
      "[ audio ]\nvolume = 5\n",                 // and compared exactly
      "[sound]\nvolume = 5\n",                   // unknown section
      "[audio]\nVolume = 5\n",                   // keys are case-sensitive
      "[audio]\nvolume 5\n",                     // no "="
      "[audio]\n; volume = 5\n# volume = 5\n",   // comments
      "[audio]\n[video\nvolume = 5\n[video]\n",  // "[" without "]" keeps the section
      "[input.p7]\nvolume = 5\n[input.p1x]\ndevice = 0\n",
  };
  for (const char* text : kCases) {
    settings_defaults();
    input_default_bindings();
    ASSERT_EQ(load(text), 1);
    const int32_t want_volume = std::strstr(text, "[video\n") ? 5 : 100;
    EXPECT_EQ(g_settings.volume, want_volume) << text;
    EXPECT_EQ(g_settings.ports[0].device, 3u) << text;  // port 1 default: both
  }
}

TEST_F(Settings, HeaderTextAfterTheBracketAndBlanksAroundKeys) {
  ASSERT_EQ(load("\xEF"
                 "junk\n[audio] extra text\r\n\t volume\t=\t42 \t\r\n[video]x\nfullscreen=1\n"),
            1);
  EXPECT_EQ(g_settings.volume, 42);
  EXPECT_EQ(g_settings.fullscreen, 1);
}

TEST_F(Settings, OverLongLineIsSkippedWhole) {
  // 511 characters fill the buffer; the tail of a longer line is not read as a setting.
  std::string text = "[audio]\n#" + std::string(510, 'x') + "volume = 7\nfrequency = 44100\n";
  ASSERT_EQ(load(text), 1);
  EXPECT_EQ(g_settings.volume, 100);
  EXPECT_EQ(g_settings.frequency, 44100);
  g_settings.frequency = 48000;
  std::string exact = "[audio]\n#" + std::string(509, 'x') + "volume = 7\nfrequency = 44100\n";
  g_settings.volume = 100;
  ASSERT_EQ(load(exact), 1);
  EXPECT_EQ(g_settings.volume, 100);
  EXPECT_EQ(g_settings.frequency, 44100);
}

TEST_F(Settings, RoundTripRestoresEveryField) {
  RuntimeSettings& s = g_settings;
  int32_t v = 3;
  for (int32_t* f : {&s.window_scale, &s.linear_filter, &s.integer_scale, &s.widescreen, &s.widescreen_cells, &s.volume,
                     &s.skip_launcher, &s.rewind_depth, &s.rewind_interval})
    *f = v++;
  s.fullscreen = 2;
  s.internal_scale = 16;
  s.presentation_rate = -1;
  s.frequency = 32000;
  s.bypass_filter = 1;
  s.rewind_enabled = 0;
  s.mods_widescreen_enabled = 1;
  s.mods_widescreen_aspect = 3;
  s.mods_diagnostics_enabled = 0;
  for (int p = 0; p < kPortCount; ++p) {
    PortConfig& c = s.ports[p];
    c.device = static_cast<uint32_t>(p % 4);
    c.pad_type = static_cast<uint32_t>(p & 1);
    c.deadzone = 10 * p - 5;
    for (int b = 0; b < kPadButtons; ++b) {
      c.key[b] = 100 * p + b;
      const int k = (p + b) % 3;
      c.pad[b] = k == 0 ? PadBinding{kBindNone, 0, 0}
                        : (k == 1 ? PadBinding{kBindButton, b, 0} : PadBinding{kBindAxis, b % 6, b & 1 ? -1 : 1});
    }
  }
  const RuntimeSettings saved = s;
  ASSERT_EQ(settings_save(path_.c_str()), 1);
  const std::string first = read_file_text(path_);
  settings_defaults();
  input_default_bindings();
  ASSERT_EQ(settings_load(path_.c_str()), 1);
  EXPECT_EQ(std::memcmp(&saved, &g_settings, sizeof saved), 0);
  ASSERT_EQ(settings_save(path_.c_str()), 1);
  EXPECT_EQ(read_file_text(path_), first);
}

TEST_F(Settings, WrittenForm) {
  g_settings.mods_widescreen_aspect = 9;  // unknown index is written as "fit"
  ASSERT_EQ(settings_save(path_.c_str()), 1);
  const std::string text = read_file_text(path_);
  const std::string head =
      "# trelvane launcher settings. Edited by the launcher;\n"
      "# hand-editable. SDL scancodes are numeric (see SDL_scancode).\n\n"
      "[video]\nwindow_scale = 2\nfullscreen = 0\nlinear_filter = 0\ninternal_scale = 1\ninteger_scale = 0\n"
      "widescreen = 0\nwidescreen_cells = 8\npresentation_rate = 0\n\n"
      "[audio]\nvolume = 100\nfrequency = 48000\nbypass_filter = 0\n\n"
      "[launcher]\nskip_launcher = 0\n\n"
      "[rewind]\nenabled = 1\ndepth = 60\ninterval = 6\n\n"
      "[mods.widescreen]\nenabled = 0\naspect = fit\n\n"
      "[mods.diagnostics]\nenabled = 1\n\n"
      "[input.p1]\ndevice = 3        ; 0 none, 1 keyboard, 2 gamepad, 3 both\n"
      "pad_type = 0      ; 0 = 3-button, 1 = 6-button\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\nkey.Up = "), std::string::npos);
  EXPECT_NE(text.find("\npad.Mode = "), std::string::npos);
  EXPECT_NE(text.find("[input.p6]\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST_F(Settings, FailedSaveKeepsTheEarlierFile) {
  g_settings.volume = 37;
  ASSERT_EQ(settings_save(path_.c_str()), 1);
  const std::string before = read_file_text(path_);
  g_settings.volume = 80;
  {
    FileSizeLimit full(100);  // the new text does not fit
    EXPECT_EQ(settings_save(path_.c_str()), 0);
  }
  EXPECT_EQ(read_file_text(path_), before);
}

TEST_F(Settings, FailedSaveNeverReportsSuccess) {
  // A folder that does not exist: the file cannot be created.
  EXPECT_EQ(settings_save((path_ + ".missing/settings.ini").c_str()), 0);
  // A full device: the writes or the close fail.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(settings_save("/dev/full"), 0);
  }
  // A FIFO without a reader: refused, not waited on.
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(settings_save(fifo.c_str()), 0);
  std::remove(fifo.c_str());
  // The overlay's callback reports a failure once.
  settings_set_directory((path_ + ".missing/").c_str());
  testing::internal::CaptureStderr();
  settings_overlay_save();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[NOTE] Could not save runtime settings.ini\n");
  // And saves silently where it can.
  const std::string dir = dir_ + "/settings_dir/";
  ::mkdir(dir.c_str(), 0755);
  settings_set_directory(dir.c_str());
  testing::internal::CaptureStderr();
  settings_overlay_save();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  settings_defaults();
  g_settings.volume = 1;
  EXPECT_EQ(settings_load((dir + "settings.ini").c_str()), 1);
  EXPECT_EQ(g_settings.volume, 100);
  std::remove((dir + "settings.ini").c_str());
  ::rmdir(dir.c_str());
  settings_set_directory("");
}

// The launcher's changes go into the lines settings_load reads and nowhere else: a duplicate key and a second
// section of the name take the value too, a key the section lacks goes to its end (before its blank lines), a
// missing section to the end of the file; what the reader skips (an over-long line, a header without its bracket)
// is neither a line of the key nor a header; a missing file is written whole.
TEST(SettingsUpdate, ChangesReadBackAndEveryOtherLineStays) {
  const std::string dir = make_temp_dir(), path = dir + "/settings.ini";
  const std::string long_line = "volume = 5" + std::string(600, ' ');
  struct Case {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"duplicates", "[audio]\nvolume = 1\n[video]\nwindow_scale = 2\n[audio]\nvolume = 2 ; mine\n",
       "[audio]\nvolume = 80\n[video]\nwindow_scale = 2\n[audio]\nvolume = 80\n"},
      {"missing key", "# top\n[audio]\nfrequency = 44100\n\n\n[video]\n",
       "# top\n[audio]\nfrequency = 44100\nvolume = 80\n\n\n[video]\n"},
      {"missing section", "[video]\nwindow_scale = 2", "[video]\nwindow_scale = 2\n\n[audio]\nvolume = 80\n"},
      {"over-long line", "[audio]\n" + long_line + "\n", "[audio]\n" + long_line + "\nvolume = 80\n"},
      {"header without bracket", "[audio]\nvolume = 1\n[video\nvolume = 2\n",
       "[audio]\nvolume = 80\n[video\nvolume = 80\n"},
      {"CRLF kept", "[audio]\r\nvolume = 1\r\n", "[audio]\r\nvolume = 80\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_text(path, c.before);
    ASSERT_EQ(settings_update(path.c_str(), {{"audio", "volume", "80"}}), 1);
    EXPECT_EQ(read_file_text(path), c.after);
    settings_defaults();
    g_settings.volume = 3;
    ASSERT_EQ(settings_load(path.c_str()), 1);
    EXPECT_EQ(g_settings.volume, 80);
  }
  // A file far larger than any settings file is left as it is, and the failure says why.
  const std::string huge = "[audio]\nvolume = 1\n" + std::string(2 << 20, '#') + "\n";
  write_file_text(path, huge);
  errno = 0;
  EXPECT_EQ(settings_update(path.c_str(), {{"audio", "volume", "80"}}), 0);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(read_file_text(path), huge);
  std::remove(path.c_str());
  settings_defaults();
  g_settings.volume = 55;
  ASSERT_EQ(settings_update(path.c_str(), {{"audio", "volume", "55"}}), 1);
  EXPECT_EQ(read_file_text(path).rfind("# trelvane launcher settings.", 0), 0u) << "a missing file is written whole";
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

// The trial of an update (the launcher's check that a change can be kept) fails where the update itself fails,
// with the same reason, and touches nothing: the file there keeps its bytes, a missing one stays missing, and no
// other file is left. Each case: what is at the path, and a fault the writer meets (an injected full disk).
int full_disk(const char*, int step) { return step == kAtomicStepWritten ? ENOSPC : 0; }

TEST(SettingsUpdate, TheTrialFailsWhereTheUpdateFailsAndTouchesNothing) {
  const std::string dir = make_temp_dir(), path = dir + "/settings.ini";
  const std::string text = "[audio]\nvolume = 11\n";
  const struct {
    const char* what;
    std::function<void()> prepare;
    AtomicWriteFault fault;
    int error;  // 0: written
  } kCases[] = {
      {"a file to edit", [&] { write_file_text(path, text); }, nullptr, 0},
      {"no file yet", [] {}, nullptr, 0},
      {"a folder in its place", [&] { mkdir(path.c_str(), 0755); }, nullptr, EISDIR},
      {"a file too large to edit", [&] { write_file_text(path, text + std::string(2 << 20, '#')); }, nullptr, EFBIG},
      {"a full disk, a file to edit", [&] { write_file_text(path, text); }, full_disk, ENOSPC},
      {"a full disk, no file yet", [] {}, full_disk, ENOSPC},
  };
  const std::vector<SettingsEdit> edits = {{"audio", "volume", "80"}};
  const auto bytes_at = [&path] {
    return std::filesystem::is_regular_file(path) ? read_file_text(path) : std::string("(not a file)");
  };
  const auto listing = [&dir] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const std::vector<std::string> before = listing();
    const std::string bytes = bytes_at();
    atomic_write_set_fault(c.fault);
    errno = 0;
    EXPECT_EQ(settings_update_trial(path.c_str(), edits, g_settings), c.error ? 0 : 1);
    if (c.error) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(bytes_at(), bytes);
    errno = 0;
    EXPECT_EQ(settings_update(path.c_str(), edits), c.error ? 0 : 1);
    if (c.error) {
      EXPECT_EQ(errno, c.error);
    }
    atomic_write_set_fault(nullptr);
    std::filesystem::remove_all(path);
  }
  std::filesystem::remove_all(dir);
}

// On a full file system of the test's own (empty files still made, no bytes taken), the trial fails for a file to
// edit and for a missing one, and leaves only what was there.
TEST(SettingsUpdate, OnAFullDiskTheTrialFails) {
  const std::string dir = make_temp_dir();
  const FullDiskRun run = on_a_full_disk(
      dir, [](const std::string& d) { write_file_text(d + "/settings.ini", "[audio]\nvolume = 11\n"); },
      [](const std::string& d) -> std::string {
        std::string said;
        for (const std::string name : {"settings.ini", "missing.ini"}) {
          errno = 0;
          if (settings_update_trial((d + "/" + name).c_str(), {{"audio", "volume", "80"}}, g_settings) != 0 ||
              errno != ENOSPC)
            said += name + ": " + std::strerror(errno) + "; ";
        }
        if (read_file_text(d + "/settings.ini") != "[audio]\nvolume = 11\n") said += "settings.ini changed; ";
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(d)) files += e.is_regular_file() ? 1 : 0;
        if (files != 2) said += std::to_string(files) + " files; ";
        return said;
      });
  std::filesystem::remove_all(dir);
  if (run.unavailable) GTEST_SKIP() << "no file system of the test's own here: " << run.said;
  EXPECT_EQ(run.said, "");
}

// The writers of settings.ini killed in the middle: a child makes one change over and over (the launcher
// hand-off's line edit, the overlay's save, the mods commit) and says so after each write; the parent kills it
// after some of them, wherever the next one stands, and finds one of the two whole files.
TEST(SettingsUpdate, KilledWhileWritingLeavesAWholeFile) {
  const std::string dir = make_temp_dir() + "/", path = dir + "settings.ini";
  const std::string base =
      "# mine\n[audio]\nvolume = 11\nfrequency = 44100\nbypass_filter = 0\n" + std::string(4000, '#') + "\n";
  const auto with = [&base](const char* from, const char* to) {
    std::string text = base;
    text.replace(text.find(from), std::strlen(from), to);
    return text;
  };
  const struct {
    const char* writer;
    bool (*write)(const char* path, int i);
    std::string other;
  } kWriters[] = {
      {"launcher", [](const char* p, int i) {
         return settings_update(p, {{"audio", "volume", i % 2 ? "11" : "22"}}) == 1;
       }, with("volume = 11", "volume = 22")},
      {"overlay", [](const char*, int i) {
         g_settings.volume = i % 2 ? 11 : 22;
         settings_overlay_changed(&RuntimeSettings::volume);
         return settings_overlay_save() == 1;
       }, with("volume = 11", "volume = 22")},
      {"mods commit", [](const char*, int i) {
         g_settings.bypass_filter = i % 2 ? 0 : 1;
         return mods_builtin_commit(nullptr, nullptr) == 1;
       }, with("bypass_filter = 0", "bypass_filter = 1")},
  };
  settings_set_directory(dir.c_str());
  mods_host_ops_init(path.c_str());
  for (const auto& w : kWriters) {
    for (int round = 0; round < 6; ++round) {
      write_file_text(path, base);
      settings_defaults();
      ASSERT_EQ(settings_load(path.c_str()), 1);
      int done[2];
      ASSERT_EQ(::pipe(done), 0);
      const pid_t child = fork();
      if (child == 0) {
        ::close(done[0]);
        for (int i = 0;; ++i) {
          if (!w.write(path.c_str(), i)) _exit(2);
          if (::write(done[1], "w", 1) != 1) _exit(3);
        }
      }
      ::close(done[1]);
      char c;
      for (int writes = 0; writes < 3 + round * 5 && ::read(done[0], &c, 1) == 1;) ++writes;
      ::kill(child, SIGKILL);
      ::close(done[0]);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << w.writer << ": the writer stopped by itself";
      const std::string now = read_file_text(path);
      EXPECT_TRUE(now == base || now == w.other) << w.writer << " " << round;
    }
  }
  settings_set_directory("");
  std::filesystem::remove_all(dir);
}

// A file written by hand: comments, keys before the first section, unknown keys and sections, values the reader
// corrects or does not understand, a CRLF line and no line end after the last line.
const char kHandWritten[] =
    "; tuned by hand\n"
    "# keep me\n"
    "stray = 1\n"
    "\n"
    "[video]\n"
    "window_scale = 3   ; big\n"
    "fullscreen = 0\n"
    "linear_filter = yes\n"
    "internal_scale = 0\n"
    "presentation_rate = 60\n"
    "shader = crt-royale\n"
    "\n"
    "[audio]\r\n"
    "volume = 80 ; quiet\n"
    "frequency = 22050\n"
    "bypass_filter = 0\n"
    "\n"
    "[mods.widescreen]\n"
    "aspect = adaptive\n"
    "\n"
    "[overlay.extra]\n"
    "colour = teal\n"
    "\n"
    "[input.p1]\n"
    "device = 3\n"
    "key.Up = 82\n"
    "pad.Up = dpup\n"
    "pad.Down = button:12\n"
    "key.Start = 40";

// The overlay's changes and the mods commit write the lines of the settings that changed and keep every other byte.
TEST_F(Settings, HandEditedFileKeepsEveryByteOutsideTheChangedLines) {
  const auto item = [](const char* key) {
    SettingsMenuItem i{};
    i.key = key;
    return i;
  };
  const auto overlay = [&item](const char* key, int32_t value) {
    const SettingsMenuItem i = item(key);
    ASSERT_EQ(settings_overlay_set(nullptr, &i, value, 0), 1);
    ASSERT_EQ(settings_overlay_save(), 1);
  };
  const auto commit = [](const char* mod, const char* option, int on) {
    ASSERT_EQ(mods_builtin_set_option(nullptr, mod, option, on), 1);
    ASSERT_EQ(mods_builtin_commit(nullptr, nullptr), 1);
  };
  const struct {
    const char* what;
    std::function<void()> change;
    const char *from, *to;  // the line changed (to is appended when from is empty)
  } kCases[] = {
      {"overlay volume", [&] { overlay("audio.volume", 75); }, "volume = 80 ; quiet", "volume = 75"},
      {"overlay fullscreen", [&] { overlay("display.fullscreen", 1); }, "fullscreen = 0", "fullscreen = 1"},
      {"overlay resolution over a corrected value", [&] { overlay("video.internal_resolution", 2); },
       "internal_scale = 0", "internal_scale = 4"},
      {"overlay view mode (not in the file)", [&] { overlay("display.view_mode", 1); }, "", ""},
      {"mods unfiltered audio", [&] { commit("audio-output", "unfiltered", 1); }, "bypass_filter = 0",
       "bypass_filter = 1"},
      {"mods aspect over an unknown name",
       [&] {
         ASSERT_EQ(mods_builtin_set_choice(nullptr, "custom-widescreen", "widescreen", "aspect", "21:9"), 1);
         ASSERT_EQ(mods_builtin_commit(nullptr, nullptr), 1);
       },
       "aspect = adaptive", "aspect = 21:9"},
      {"mods diagnostics, a section the file lacks", [&] { commit("playtest-diagnostics", "replay", 0); }, "",
       "\n\n[mods.diagnostics]\nenabled = 0\n"},
  };
  const std::string dir = dir_ + "/user/", path = dir + "settings.ini";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  settings_set_directory(dir.c_str());
  mods_host_ops_init(path.c_str());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    write_file_text(path, kHandWritten);
    input_default_bindings();
    settings_defaults();
    ASSERT_EQ(settings_load(path.c_str()), 1);
    const RuntimeSettings read = g_settings;
    c.change();
    std::string want = kHandWritten;
    if (*c.from)
      want.replace(want.find(c.from), std::strlen(c.from), c.to);
    else
      want += c.to;
    EXPECT_EQ(read_file_text(path), want);
    // What the reader did not understand still reads as it did.
    settings_defaults();
    input_default_bindings();
    ASSERT_EQ(settings_load(path.c_str()), 1);
    EXPECT_EQ(g_settings.ports[0].pad[0].kind, read.ports[0].pad[0].kind);
    EXPECT_EQ(g_settings.frequency, read.frequency);
  }
  settings_set_directory("");
}

// Every writer of settings.ini keeps a link at the path and replaces the file it names whole, and keeps the bytes of
// every line it does not change (CRLF line ends, a last line without one): the launcher hand-off, the overlay, the
// mods commit and the launcher's key writer.
TEST_F(Settings, EveryWriterKeepsALinkAndTheLinesItDoesNotChange) {
  std::string base = "# mine\r\n[video]\r\nwindow_scale = 3\r\n\r\n[audio]\r\nvolume = 11\r\nbypass_filter = 0\r\n\r\n"
                     "[input.p1]\r\n";
  for (const char* b : kPadButtonNames) base += std::string("key.") + b + " = 4\r\n";
  for (const char* b : kPadButtonNames) base += std::string("pad.") + b + " = button:1\r\n";
  base += "; end";
  const struct {
    const char* writer;
    std::function<bool(const std::string& path)> write;
    const char *from, *to;  // the one line changed
  } kWriters[] = {
      {"launcher hand-off",
       [](const std::string& p) { return settings_update(p.c_str(), {{"audio", "volume", "80"}}) == 1; },
       "volume = 11\r\n", "volume = 80\n"},
      {"overlay",
       [](const std::string&) {
         g_settings.volume = 80;
         settings_overlay_changed(&RuntimeSettings::volume);
         return settings_overlay_save() == 1;
       },
       "volume = 11\r\n", "volume = 80\n"},
      {"mods commit",
       [](const std::string&) {
         g_settings.bypass_filter = 1;
         return mods_builtin_commit(nullptr, nullptr) == 1;
       },
       "bypass_filter = 0\r\n", "bypass_filter = 1\n"},
      {"launcher key writer",
       [](const std::string& p) {
         keybind_genesis_load(p.c_str());
         return keybind_genesis_set_key(p.c_str(), 0, 0, 26);
       },
       "key.Up = 4\r\n", "key.Up = 26\n"},
  };
  namespace fs = std::filesystem;
  const std::string dir = dir_ + "/user/", path = dir + "settings.ini", kept = dir_ + "/kept/settings.ini";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir_ + "/kept").c_str(), 0755), 0);
  settings_set_directory(dir.c_str());
  mods_host_ops_init(path.c_str());
  const auto only_file = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names == std::vector<std::string>{"settings.ini"};
  };
  for (const auto& w : kWriters) {
    SCOPED_TRACE(w.writer);
    write_file_text(kept, base);
    std::remove(path.c_str());
    ASSERT_EQ(::symlink("../kept/settings.ini", path.c_str()), 0);
    settings_defaults();
    input_default_bindings();
    ASSERT_EQ(settings_load(path.c_str()), 1);
    ASSERT_TRUE(w.write(path));
    std::string want = base;
    want.replace(want.find(w.from), std::strlen(w.from), w.to);
    EXPECT_EQ(read_file_text(kept), want);
    std::error_code ignored;
    EXPECT_EQ(fs::read_symlink(path, ignored), "../kept/settings.ini") << "the link is replaced";
    EXPECT_TRUE(only_file(dir) && only_file(dir_ + "/kept")) << "a temporary is left";
  }
  settings_set_directory("");
}

}  // namespace
