// config.ini of the runners that keep their launcher settings there: the schema, what a read takes, and what a
// write changes in the file (only the keys the player changed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "loomkit/shell/shell.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// These tests run the config.ini schema, reader, value parser and writer against a real file in a
// temporary directory. A test takes a starting LauncherSettings from settings() and a host from
// snes_host(), which carries the file's path, then changes the one flag or name under test. Reads
// are checked field by field, and writes by comparing the whole file text. ConfigFile owns the
// directory and deletes it when the test ends, so the host must not be used for file access after
// that.
struct ConfigFile {
  // The process id keeps test processes running at the same time out of each other's directory.
  // path is built from dir, so dir has to stay declared first.
  fs::path dir = fs::temp_directory_path() / ("lmk_config_" + std::to_string(getpid()));
  std::string path = (dir / "config.ini").string();
  ConfigFile() { fs::create_directories(dir); }
  ~ConfigFile() { fs::remove_all(dir); }
  void write(const std::string& text) const { write_file_text(path, text); }
  std::string read() const { return read_file_text(path); }
};

// The two row flags are on because the read and write tests use the Shader and Rewind rows. Other
// host flags stay zero until a test sets them.
HostDescription snes_host(const char* file) {
  HostDescription h{};
  h.system_name = "SUPER NINTENDO";
  h.launcher_folder_file = file;
  h.shader_row = 1;
  h.rewind_row = 1;
  return h;
}

// Volume and output method start non-zero so that a value left alone can be told from one that was
// cleared. They also match the file text in the write test, which needs a baseline equal to the
// file.
std::unique_ptr<LauncherSettings> settings() {
  auto s = std::make_unique<LauncherSettings>();
  std::memset(s.get(), 0, sizeof *s);
  s->volume = 50;
  s->output_method = 1;
  return s;
}

// Matches section and key with exact case and returns null when there is no such row. Most callers
// dereference the result directly, so a key renamed in the schema crashes them.
const ConfigEntry* row(const char* section, const char* key) {
  for (const ConfigEntry& e : launcher_config_schema())
    if (!std::strcmp(e.section, section) && !std::strcmp(e.key, key)) return &e;
  return nullptr;
}

TEST(ConfigIni, SchemaRowsAndWhichHostsUseTheFile) {
  const auto& schema = launcher_config_schema();
  ASSERT_EQ(schema.size(), 450u);
  EXPECT_STREQ(schema[0].section, "BindingsP1");
  EXPECT_STREQ(schema[0].key, "Key0");
  // Index 383 ends the first 384 rows, which fits eight players with 24 Key and 24 Pad rows each
  // (8 x 48).
  EXPECT_STREQ(schema[383].key, "Pad23");
  EXPECT_STREQ(schema.back().key, "NameP8");
  HostDescription h{};
  // The name is compared without regard to case but as a whole: a bare "NINTENDO" or a trailing
  // space is refused.
  for (const char* name : {"super nintendo", "NINTENDO WII", "Nintendo Wii"}) {
    h.system_name = name;
    EXPECT_TRUE(console_uses_config_ini(&h)) << name;
  }
  for (const char* name : {"SEGA GENESIS", "NINTENDO", "SUPER NINTENDO "}) {
    h.system_name = name;
    EXPECT_FALSE(console_uses_config_ini(&h)) << name;
  }
  EXPECT_FALSE(console_uses_config_ini(nullptr));

  // Wii-only rows, the shortcut rows and the view mode need a Wii host; the others their host flag.
  HostDescription snes = snes_host("x");
  HostDescription wii = snes;
  wii.system_name = "NINTENDO WII";
  EXPECT_FALSE(config_entry_applies(*row("Controller", "SourceP3"), &snes));
  EXPECT_TRUE(config_entry_applies(*row("Controller", "SourceP3"), &wii));
  // Both hosts get the same count, so only the system name can explain the different answers.
  snes.host_shortcut_count = wii.host_shortcut_count = 2;
  EXPECT_FALSE(config_entry_applies(*row("HostShortcuts", "Key0"), &snes));
  EXPECT_TRUE(config_entry_applies(*row("HostShortcuts", "Key0"), &wii));
  wii.view_mode_count = 3;
  EXPECT_TRUE(config_entry_applies(*row("Graphics", "ViewMode"), &wii));
  // view_mode_count is still 3 here: turning on the display aspect row is what takes ViewMode
  // away.
  wii.display_aspect_row = 1;
  EXPECT_FALSE(config_entry_applies(*row("Graphics", "ViewMode"), &wii));
  EXPECT_TRUE(config_entry_applies(*row("Graphics", "DisplayAspect"), &wii));
  EXPECT_FALSE(config_entry_applies(*row("BindingsP1", "Key0"), &snes));
  snes.host_managed_bindings = 1;
  EXPECT_TRUE(config_entry_applies(*row("BindingsP8", "Pad23"), &snes));
  EXPECT_FALSE(config_entry_applies(*row("Graphics", "InternalResolution"), &snes));
}

TEST(ConfigIni, ReadTakesValuesInRangeOfApplicableRows) {
  ConfigFile f;
  f.write(
      "Volume=10\n"  // before any section: ignored
      "[Sound]\n"
      "Volume = 80 ; quieter\n"
      "AudioFreq=100000\n"  // above the range
      "EnableAudio=true\n"
      "[graphics]\n"
      "OutputMethod=2\n"  // a number is not a renderer word
      "outputmethod=opengl\n"
      "Shader = shaders/crt;v2.glsl\n"  // text rows take the value whole
      "WindowScale=3x\n"
      "Fullscreen=2 # exclusive\n"
      "[Broken\n"
      "Volume=20\n"  // a header without "]" clears the section
      "[Controller]\n"
      "SourceP1=2\n"
      "SourceP3=2\n"  // Wii only
      "GuidP1=030000005e040000\n"
      "[Rewind]\n"
      "Depth=600\n"
      "Interval=61\n"
      "[General]\n" +
      std::string(2100, 'x') + "=1\nSkipLauncher=1\n");
  auto s = settings();
  HostDescription h = snes_host(f.path.c_str());
  launcher_config_read(s.get(), &h);
  // 80 shows three rules at once: the 10 before any section is ignored, the "; quieter" tail is
  // cut off, and the 20 after the broken header is dropped.
  EXPECT_EQ(s->volume, 80);
  // Refused values leave the field as settings() made it, hence the zeros here and for
  // WindowScale, SourceP3 and Interval.
  EXPECT_EQ(s->audio_frequency, 0);
  EXPECT_EQ(s->enable_audio, 1);
  EXPECT_EQ(s->output_method, 2);
  EXPECT_STREQ(s->shader, "shaders/crt;v2.glsl");
  // "3x" is refused as a whole, not read as 3.
  EXPECT_EQ(s->window_scale, 0);
  EXPECT_EQ(s->fullscreen, 2);
  EXPECT_EQ(s->source[0], 2);
  EXPECT_EQ(s->source[2], 0);
  EXPECT_STREQ(s->guid[0], "030000005e040000");
  EXPECT_EQ(s->rewind_depth, 600);
  EXPECT_EQ(s->rewind_interval, 0);
  // The line before this key is 2,102 characters long; it must not swallow or disturb the line
  // after it.
  EXPECT_EQ(s->skip_launcher, 1);

  // The same file means nothing to a Genesis host, and a missing file changes nothing.
  auto g = settings();
  // The copy keeps the same path, so only the system name stops the read.
  HostDescription genesis = h;
  genesis.system_name = "SEGA GENESIS";
  launcher_config_read(g.get(), &genesis);
  EXPECT_EQ(g->volume, 50);
  const std::string missing = (f.dir / "missing.ini").string();
  h.launcher_folder_file = missing.c_str();
  launcher_config_read(g.get(), &h);
  EXPECT_EQ(g->volume, 50);
}

TEST(ConfigIni, WordValuesAndHostLists) {
  auto s = settings();
  HostDescription wii = snes_host("x");
  wii.system_name = "NINTENDO WII";
  wii.vsync_mode_row = wii.display_aspect_row = 1;
  // The cases share one settings object and run in order. A refused text expects the value the
  // previous case left: VSync "4" still finds the 3 from "adaptive", and "16:9" the 2 from "1:1".
  struct Case {
    const char* key;
    const char* text;
    bool taken;
    int32_t value;
  } cases[] = {{"VSync", "False", true, 2},     {"VSync", "adaptive", true, 3},      {"VSync", "4", false, 3},
               {"DisplayAspect", "SquarePixels", true, 1}, {"DisplayAspect", "1:1", true, 2},
               {"DisplayAspect", "16:9", false, 2},      {"OutputMethod", "sdl-software", true, 1}};
  for (const Case& c : cases) {
    const ConfigEntry* e = row("Graphics", c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_EQ(config_parse_value(*e, c.text, s.get(), &wii), c.taken) << c.key << "=" << c.text;
    // Reads the field through the row's byte offset, so the table may only hold rows stored as
    // int32_t.
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s.get()) + e->offset), c.value)
        << c.key << "=" << c.text;
  }
  // A count of 3 allows 0 to 2.
  wii.view_mode_count = 3;
  EXPECT_TRUE(config_parse_value(*row("Graphics", "ViewMode"), "2", s.get(), &wii));
  EXPECT_FALSE(config_parse_value(*row("Graphics", "ViewMode"), "3", s.get(), &wii));
  // The stored value is the height itself, not its index: "720" gives 720, while 600 is refused
  // because the list lacks it.
  const int32_t heights[] = {-1, 480, 720};
  const char* names[] = {"Auto", "480p", "720p"};
  wii.internal_resolution_row = 1;
  wii.internal_resolutions = heights;
  wii.internal_resolution_names = names;
  wii.internal_resolution_count = 3;
  EXPECT_TRUE(config_parse_value(*row("Graphics", "InternalResolution"), "720", s.get(), &wii));
  EXPECT_FALSE(config_parse_value(*row("Graphics", "InternalResolution"), "600", s.get(), &wii));
  EXPECT_EQ(s->internal_resolution, 720);
  char guid[64];
  std::memset(guid, 'a', 40);
  guid[40] = '\0';
  EXPECT_FALSE(config_parse_value(*row("Controller", "GuidP1"), guid, s.get(), &wii));  // 40 + zero does not fit
  // Tabs and line ends are trimmed along with spaces.
  char text[] = " \t value \r\n";
  EXPECT_STREQ(config_trim(text), "value");
}

TEST(ConfigIni, WriteChangesOnlyWhatThePlayerChanged) {
  ConfigFile f;
  // Spaced and unspaced "=", a comment and a blank line are mixed so that the comparison catches
  // any reformatting of untouched lines.
  const std::string original =
      "; launcher settings\n"
      "[Graphics]\n"
      "OutputMethod = SDL-Software\n"
      "Shader = old.glsl\n"
      "\n"
      "[Sound]\n"
      "Volume=50\n";
  f.write(original);
  HostDescription h = snes_host(f.path.c_str());
  auto baseline = settings();
  std::strcpy(baseline->shader, "old.glsl");
  auto live = std::make_unique<LauncherSettings>(*baseline);
  launcher_config_write(live.get(), baseline.get(), &h);
  EXPECT_EQ(f.read(), original);  // nothing changed, nothing written

  live->output_method = 2;
  live->volume = 150;                          // out of range: not written
  std::strcpy(live->shader, "two\nlines");     // a line break: not written
  live->source[0] = 2;                         // also flips EnableGamepad1
  live->rewind_enabled = 1;                    // a new section
  live->source[2] = 1;                         // Wii only: not written for this host
  launcher_config_write(live.get(), baseline.get(), &h);
  // A changed key is rewritten in place as "Key = value", while Volume=50 keeps its form. Missing
  // sections go at the end, each after a blank line.
  EXPECT_EQ(f.read(),
            "; launcher settings\n"
            "[Graphics]\n"
            "OutputMethod = OpenGL\n"
            "Shader = old.glsl\n"
            "\n"
            "[Sound]\n"
            "Volume=50\n"
            "\n"
            "[Rewind]\n"
            "Enabled = 1\n"
            "\n"
            "[Controller]\n"
            "SourceP1 = 2\n"
            "\n"
            "[GamepadMap]\n"
            "EnableGamepad1 = true\n");
  // A Genesis host never writes the file.
  HostDescription genesis = h;
  genesis.system_name = "SEGA GENESIS";
  // 70 is in range and differs from the baseline, so the system name alone must prevent the write.
  live->volume = 70;
  const std::string before = f.read();
  launcher_config_write(live.get(), baseline.get(), &genesis);
  EXPECT_EQ(f.read(), before);
}

}  // namespace
