// The shell's pages and dialogs that only other consoles' hosts reach, drawn for a fixture host under a real
// (Xvfb) display: the Settings page with every display, audio, input, system, solar and hotkey row such a host
// can offer, its config.ini written back, shader presets from the assets folder, and the setup and BIOS dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/shell/shell_private.h"
#include "support/temp_dir.h"
#include "support/files.h"
#include "support/gl_leaks.h"
#include "support/job_gate.h"
#include "support/launcher_window.h"
#include "support/picture.h"
#include "support/run_process.h"

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();
// The wizard's "Next" and "Find other discs" buttons in a 1280x900 window.
const std::string kWizardNext = "414,629";
const std::string kWizardFind = "418,650";
// The media screen's "Browse BIOS", image "Browse" and confirm buttons, for a disc host without a toolchain step.
const std::string kWizardBrowseBios = "413,418";
const std::string kWizardBrowseDisc = "413,618";
const std::string kWizardConfirm = "453,680";
const std::string kWizardCubePicks = "click:413,449;wait:4;click:413,587;wait:4;";

constexpr const char* kRendererNames[] = {"sdl", "opengl"};
constexpr const char* kRendererLabels[] = {"Software", "OpenGL"};
constexpr const char* kResolutionNames[] = {"Auto", "480p", "720p", "1080p"};
constexpr int32_t kResolutions[] = {-1, 480, 720, 1080};
constexpr const char* kDevices[] = {"Speakers", "Headphones"};
constexpr const char* kLanguages[] = {"English", "Deutsch", "Nihongo"};

class FixturePages : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    dir_ = make_temp_dir();
    fs::create_directories(dir_ / "assets" / "shaders" / "crt");
    fs::create_directories(dir_ / "assets" / "shaders" / "_wip");
    std::ofstream(dir_ / "assets" / "shaders" / "crt" / "lottes.GLSLP") << "// shader\n";
    std::ofstream(dir_ / "assets" / "shaders" / "crt-easymode.glsl") << "// shader\n";
    std::ofstream(dir_ / "assets" / "shaders" / "_wip" / "test.glsl") << "// hidden\n";
    std::ofstream(dir_ / "assets" / "shaders" / ".hidden.glsl") << "// hidden\n";
    // The build's fonts and pictures, beside this host's own shaders folder.
    std::error_code ec;
    for (const char* sub : {"fonts", "img"})
      fs::create_directory_symlink(fs::path(TRELVANE_BINARY_DIR) / "assets" / sub, dir_ / "assets" / sub, ec);
    launcher_script_clear_consumed_mark();
  }
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    LauncherWindowTest::TearDown();
    fs::remove_all(dir_);
  }
  // A "SUPER NINTENDO" host (config.ini beside its resource file) offering every Settings row.
  HostDescription snes_host() {
    config_ = (dir_ / "config.ini").string();
    HostDescription h{};
    h.title = "Fixture Quest";
    h.system_name = "SUPER NINTENDO";
    h.system_key = "snes";
    h.host_players = 2;
    h.launcher_folder_file = config_.c_str();
    h.window_width_row = h.renderer_row = h.render_thread_row = h.internal_resolution_row = 1;
    h.renderer_names = kRendererNames;
    h.renderer_labels = kRendererLabels;
    h.renderer_count = 2;
    h.internal_resolution_names = kResolutionNames;
    h.internal_resolutions = kResolutions;
    h.internal_resolution_count = 4;
    h.aspect_choices = 6;
    h.sharp_filter_row = h.antialiasing_row = h.fmv_filter_row = h.shader_row = h.screen_model_row = 1;
    h.scanlines_row = h.presentation_target_row = h.vsync_mode_row = h.vsync_adaptive = h.rewind_row = 1;
    h.run_ahead_row = h.hd_texture_row = h.spu_quality_row = h.stylus_row = h.solar_sensor = 1;
    h.audio_devices = kDevices;
    h.audio_device_count = 2;
    h.languages = kLanguages;
    h.language_count = 3;
    h.hotkey_page = 1;
    return h;
  }
  // A disc console's host with nothing else lent.
  static HostDescription disc_host(const char* system = "PLAYSTATION", const char* key = "psx") {
    HostDescription h{};
    h.title = "Fixture Disc";
    h.system_name = system;
    h.system_key = key;
    h.host_players = 2;
    return h;
  }
  int run(const std::string& script, LauncherSettings* s, const HostDescription* h) {
    setenv("LNG_SCRIPT", script.c_str(), 1);
    launcher_script_clear_consumed_mark();
    const std::string assets = (dir_ / "assets").string();
    return run_window(nullptr, "Fixture", s, h, assets.c_str(), nullptr);
  }
  fs::path dir_;
  std::string config_;
};

TEST_F(FixturePages, SettingsPageOfAHostOfferingEveryRow) {
  std::ofstream(dir_ / "config.ini") << "[Sound]\nVolume = 40\n[Graphics]\nOutputMethod = SDL\n";
  const HostDescription h = snes_host();
  LauncherSettings s{};
  s.audio_frequency = 48000;
  s.scanlines_enabled = 1;
  s.frame_interpolation = 1;
  s.renderer_index = 1;
  std::strcpy(s.renderer, "opengl");
  s.render_thread = 1;
  const std::string top = kShots + "/fixture_settings.png", tall = kShots + "/fixture_settings_tall.png";
  // Volume "+" (40 -> 45), then the whole page in a window tall enough for every panel.
  setenv("LNG_FORCE_USABLE_BOUNDS", "1700x2400", 1);
  ASSERT_EQ(run("size:1600x1000;view:settings;wait:4;shot:" + top + ";click:1526,273;wait:2;size:1600x2100;wait:4;shot:" +
                    tall + ";quit",
                &s, &h),
            kLauncherClosed);
  unsetenv("LNG_FORCE_USABLE_BOUNDS");
  EXPECT_EQ(s.volume, 45);
  const std::string config = read_file_text(config_);
  EXPECT_NE(config.find("[Sound]\nVolume = 45\n"), std::string::npos) << config;
  EXPECT_NE(config.find("OutputMethod = SDL\n"), std::string::npos) << "unchanged keys stay as written";
  Picture p(top), q(tall);
  ASSERT_EQ(p.w, 1600);
  ASSERT_EQ(q.h, 2100);
  const Theme t = theme_palette("snes");
  EXPECT_GT(p.count(0, 0, 1600, 1000, t.text_muted, 20), 2000);
}

// The fake host's jobs hold after their progress until the picture of it exists.
JobGate g_gate;
std::string g_gate_shot;
void gate_frame() { g_gate.frame(fs::exists(g_gate_shot)); }
void gate_reset(const std::string& shot) {
  g_gate.reset();
  g_gate_shot = shot;
  fs::remove(shot);
}
std::string g_rebuilt;  // the rebuilt program the FMV training names

// A disc console's BIOS preparation and FMV training, done by the host on the job thread.
int fake_bios_prepare(const char*, char* message, size_t message_size, PrepareProgressFn progress, PrepareJob* job) {
  progress(job, 0.5f, "Compiling the BIOS backend");
  g_gate.wait();
  std::snprintf(message, message_size, "BIOS ready");
  return 1;
}
int fake_pgo(const char*, char* result, size_t result_size, char* message, size_t message_size,
             PrepareProgressFn progress, PrepareJob* job) {
  progress(job, 0.25f, "WARNING: training the intro FMV. Do not close the video window.");
  g_gate.wait();
  std::snprintf(result, result_size, "%s", g_rebuilt.c_str());
  std::snprintf(message, message_size, "trained");
  return 1;
}

// Sets what a disc console's BIOS check would report, and raises the dialog the test names, on the first frame.
struct DialogHook {
  bool* request_of(LauncherModel* m) const {
    return which == 0 ? &m->bios_prompt : which == 1 ? &m->bios_switch_prompt : &m->optimize_fmv_request;
  }
  int which = 0;
  bool done = false;
  bool prepared = false;  // the BIOS job's end reached the model
  bool job_seen = false;
  static void call(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
    auto* self = static_cast<DialogHook*>(user);
    if (phase == 1) gate_frame();
    self->prepared |= m->bios.bios_prepared;
    self->job_seen |= m->job_running;
    if (phase != 0 || self->done) return;
    self->done = true;
    m->bios.prepare_path = m->bios.open_bios_usable = true;
    std::snprintf(m->bios.bios_pending_path, sizeof m->bios.bios_pending_path, "/roms/bios/scph1001.bin");
    std::snprintf(m->disc_serial, sizeof m->disc_serial, "SCUS-94163");
    *self->request_of(m) = true;
  }
};

TEST_F(FixturePages, BiosAndFmvDialogsRunTheirJobsWithProgress) {
  HostDescription h = disc_host();
  h.bios_needed = 1;
  h.bios_required_text = "PlayStation BIOS";
  h.prepare_bios = &fake_bios_prepare;
  h.optimize_fmv = &fake_pgo;
  h.restart_after_build = 1;
  h.no_media_cfg = 1;  // a finished job would rewrite the media files beside its result
  g_rebuilt = (dir_ / "rebuilt-game").string();
  const std::string disc = (dir_ / "game.cue").string();
  std::ofstream(disc) << "FILE \"game.bin\" BINARY\n";
  DialogHook hook;
  launcher_set_frame_hook(&DialogHook::call, &hook);
  LauncherSettings s{};
  std::snprintf(s.bios_path, sizeof s.bios_path, "/roms/bios/scph5501.bin");
  const std::string dialog = kShots + "/fixture_bios_not_ready.png", progress = kShots + "/fixture_setup_progress.png";
  const std::string system = kShots + "/fixture_psx_settings.png";
  const std::string hotkeys = kShots + "/fixture_psx_settings_hotkeys.png";
  const std::string again = kShots + "/fixture_psx_settings_again.png";
  // "BIOS not ready to Play": its main button starts the BIOS preparation; the progress view shows until it ends.
  // Then the PlayStation Settings tabs: Hotkeys shows its rows, and the page opens on General again.
  gate_reset(progress);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("wait:3;shot:" + dialog + ";click:418,548;until:progress;wait:2;shot:" + progress +
                    ";until:idle;view:settings;wait:3;shot:" + system + ";click:268,147;wait:3;shot:" + hotkeys +
                    ";view:dashboard;wait:2;view:settings;wait:3;shot:" + again + ";quit",
                &s, &h),
            kLauncherClosed);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(hook.job_seen);
  EXPECT_TRUE(hook.prepared) << err;
  const Theme t = theme_palette("psx");
  Picture d(dialog), p(progress), y(system);
  ASSERT_GT(d.w, 0);
  ASSERT_GT(p.w, 0);
  ASSERT_GT(y.w, 0);
  Picture k(hotkeys), g(again);
  ASSERT_GT(k.w, 0);
  ASSERT_GT(g.w, 0);
  EXPECT_GT(k.count(20, 170, 1000, 700, t.text, 40), y.count(20, 170, 1000, 700, t.text, 40) + 200)
      << "the Hotkeys tab shows its rows";
  EXPECT_EQ(g.count(20, 170, 1000, 700, t.text, 40), y.count(20, 170, 1000, 700, t.text, 40))
      << "the page opens on General again";
  // The progress view: its title in the accent colour, the warning-free status in accent, a bar half full.
  EXPECT_GT(p.count(300, 300, 800, 600, t.accent, 40), 200);
  EXPECT_EQ(s.bios_path, std::string("/roms/bios/scph5501.bin"));

  // "Optimize FMV Playback?": "Start training" runs the host's training with the chosen disc; a rebuilt program
  // to restart into ends the launcher with the restart code.
  hook = DialogHook{};
  hook.which = 2;
  const std::string fmv = kShots + "/fixture_optimize_fmv.png", training = kShots + "/fixture_fmv_training.png";
  gate_reset(training);
  setenv("LNG_SCRIPT", ("wait:3;shot:" + fmv + ";click:398,575;until:progress;wait:2;shot:" + training + ";until:idle")
                           .c_str(), 1);
  launcher_script_clear_consumed_mark();
  EXPECT_EQ(run_window(nullptr, "Fixture", &s, &h, (dir_ / "assets").c_str(), disc.c_str()), kLauncherRestart);
  EXPECT_STREQ(launcher_restart_target(), g_rebuilt.c_str());
  EXPECT_TRUE(hook.job_seen);
  // "WARNING ..." statuses are drawn in the warning colour.
  Picture tr(training);
  ASSERT_GT(tr.w, 0);
  EXPECT_GT(tr.count(300, 300, 800, 600, t.warn, 40), 200);
  launcher_set_frame_hook(nullptr, nullptr);
}

}  // namespace

namespace {

// The build tools a first-run host installs on the job thread.
int fake_toolchain(int mode, const char* zip, char* message, size_t message_size, PrepareProgressFn progress,
                   PrepareJob* job) {
  progress(job, 0.5f, mode == 1 ? "Downloading portable cmake/clang" : (zip ? zip : "?"));
  g_gate.wait();
  std::snprintf(message, message_size, "installed");
  return 1;
}
int no_toolchain(LauncherModel*) { return 0; }
int toolchain_versions(char* installed, size_t, char* latest, size_t latest_size) {
  installed[0] = '\0';
  std::snprintf(latest, latest_size, "v3");
  return 0;
}

// What the wizard's model shows on the frames the test cares about.
struct WizardWatch {
  int max_step = -1;
  int present = 0;
  bool job_seen = false;
  bool request = false;
  std::string status;
  static void call(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
    if (phase != 1) return;
    gate_frame();
    auto* self = static_cast<WizardWatch*>(user);
    self->max_step = std::max(self->max_step, m->setup.setup_step);
    self->present = disc_set_present_count(m);
    self->job_seen |= m->job_running;
    self->request = m->first_run_setup_request;
    self->status = m->job_text;
  }
};

}  // namespace

TEST_F(FixturePages, FirstRunSetupInstallsToolsThenLocatesTheDiscSet) {
  fs::create_directories(dir_ / "discs");
  const std::string one = (dir_ / "discs" / "Fixture Disc (Disc 1).cue").string();
  const std::string two = (dir_ / "discs" / "Fixture Disc (Disc 2).cue").string();
  std::ofstream(one) << "FILE \"a.bin\" BINARY\n";
  std::ofstream(two) << "FILE \"b.bin\" BINARY\n";
  const std::string moved = (dir_ / "old" / "Fixture Disc (Disc 2).cue").string();
  const std::string three = (dir_ / "discs" / "Fixture Disc (Disc 3).cue").string();
  const DiscSetEntry set[] = {{one.c_str(), nullptr, nullptr, 0},
                              {moved.c_str(), nullptr, "Fixture Disc (Disc 2).cue", 0},
                              {three.c_str(), "Bonus disc", "Fixture Disc (Disc 3).cue", 0}};
  HostDescription h = disc_host();
  h.bios_needed = 1;
  h.first_run_setup = 1;
  h.toolchain_needed = 1;
  h.toolchain = &fake_toolchain;
  h.toolchain_check = &no_toolchain;
  h.toolchain_status = &toolchain_versions;
  h.disc_set = set;
  h.disc_set_count = 3;
  WizardWatch watch;
  launcher_set_frame_hook(&WizardWatch::call, &watch);
  LauncherSettings s{};
  const std::string tools = kShots + "/fixture_setup_tools.png", progress = kShots + "/fixture_setup_tools_job.png";
  const std::string media = kShots + "/fixture_setup_media.png", located = kShots + "/fixture_setup_located.png";
  gate_reset(progress);
  setenv("LNG_SCRIPT",
         ("size:1280x900;wait:3;shot:" + tools + ";click:" + kWizardNext + ";until:progress;wait:2;shot:" + progress +
          ";until:idle;wait:3;shot:" + media + ";click:" + kWizardFind + ";wait:3;shot:" + located + ";quit")
             .c_str(),
         1);
  launcher_script_clear_consumed_mark();
  EXPECT_EQ(run_window(nullptr, "Fixture", &s, &h, (dir_ / "assets").c_str(), one.c_str()), kLauncherClosed);
  launcher_set_frame_hook(nullptr, nullptr);
  EXPECT_TRUE(watch.job_seen) << "Next started the toolchain job";
  EXPECT_EQ(watch.max_step, 1) << "its end moved the wizard to the media screen";
  EXPECT_TRUE(watch.request) << "the wizard came back after the job";
  EXPECT_EQ(watch.present, 2) << "Find other discs located disc 2 beside disc 1";
  EXPECT_EQ(watch.status, "Located 1 more disc image(s).");
  const Theme t = theme_palette("psx");
  Picture a(tools), b(progress), c(media), d(located);
  ASSERT_GT(a.w, 0);
  ASSERT_GT(d.w, 0);
  // The headings in the accent colour; "1 of 3 located" in the warning colour, fewer warning pixels once located.
  EXPECT_GT(a.count(0, 0, 1280, 900, t.accent, 40), 100);
  EXPECT_GT(b.count(0, 0, 1280, 900, t.accent, 40), 100);
  const int warn_before = c.count(0, 0, 1280, 900, t.warn, 40);
  EXPECT_GT(warn_before, 50);
  // Disc 2's row: the expected name in muted text before, the located path in full text after.
  EXPECT_GT(d.count(455, 520, 815, 550, t.text, 40), c.count(455, 520, 815, 550, t.text, 40) + 100);
}

namespace {

// A BIOS check that takes any chosen file and refuses the built-in BIOS.
int any_file_bios(void*, const char* bios, const char*, BiosCheckResult* r) {
  r->usable = *bios != 0;
  return 1;
}

// What the wizard's model holds at the end of each frame.
struct MediaWatch {
  bool bios_ready = false, request = true;
  std::string image;
  static void call(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
    if (phase != 1) return;
    auto* self = static_cast<MediaWatch*>(user);
    self->bios_ready = m->bios.bios_ready;
    self->request = m->first_run_setup_request;
    self->image = m->selected_image.has_image ? m->selected_image.path : "";
  }
};

}  // namespace

// The media screen filled through the desktop picker (a stand-in for zenity that answers by the dialog's title),
// then confirmed: the wizard closes and remembers the disc and the BIOS in the media files. A host that skips the
// confirmation sees the wizard close by itself; a GameCube profile confirms all the same.
TEST_F(FixturePages, FirstRunSetupTakesTheBiosAndDiscFromThePickerAndRemembersThem) {
  const std::string disc = (dir_ / "game.cue").string(), bios = (dir_ / "scph1001.bin").string();
  std::ofstream(disc) << "FILE \"game.bin\" BINARY\n";
  std::ofstream(bios) << std::string(512, 'b');
  const std::string tool = (dir_ / "fake-zenity").string();
  std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in\n  --title=*BIOS*) echo '" << bios
                      << "'; exit 0;;\n  --title=Select*) echo '" << disc << "'; exit 0;;\nesac; done\nexit 1\n";
  fs::permissions(tool, fs::perms::owner_all);
  picker_set_native_tool(tool.c_str());
  const std::string media = dir_.string();
  // One wizard run: the host's system, whether it skips the confirmation, and the script after the picks.
  auto wizard = [&](const char* system, bool skip_confirm, const std::string& tail, LauncherSettings* s) {
    for (const char* f : {"rom.cfg", "disc.cfg", "bios.cfg"}) fs::remove(dir_ / f);
    HostDescription h{};
    h.title = "Fixture Disc";
    h.system_name = system;
    h.host_players = 2;
    h.bios_needed = 1;
    h.first_run_setup = 1;
    h.setup_skip_confirm = skip_confirm;
    h.bios_check = &any_file_bios;
    h.media_cfg_folder = media.c_str();
    MediaWatch watch;
    launcher_set_frame_hook(&MediaWatch::call, &watch);
    EXPECT_EQ(run("size:1280x900;wait:3;" + tail, s, &h), kLauncherClosed);
    launcher_set_frame_hook(nullptr, nullptr);
    return watch;
  };
  const std::string before = kShots + "/fixture_setup_pickers_before.png";
  const std::string after = kShots + "/fixture_setup_pickers_after.png";
  const std::string closed = kShots + "/fixture_setup_pickers_closed.png";
  const std::string picks = "click:" + kWizardBrowseBios + ";wait:4;click:" + kWizardBrowseDisc + ";wait:4;";
  LauncherSettings s{};
  MediaWatch watch = wizard("PLAYSTATION", false,
                            "shot:" + before + ";" + picks + "shot:" + after + ";click:" + kWizardConfirm +
                                ";wait:3;shot:" + closed + ";quit",
                            &s);
  EXPECT_TRUE(watch.bios_ready) << "the BIOS picker's file was checked and taken";
  EXPECT_EQ(watch.image, disc) << "the disc picker's file was selected";
  EXPECT_FALSE(watch.request) << "the confirm button closed the wizard";
  EXPECT_EQ(read_file_text((dir_ / "rom.cfg").string()), disc + "\n");
  EXPECT_EQ(read_file_text((dir_ / "bios.cfg").string()), bios + "\n");
  EXPECT_EQ(std::string(s.bios_path), bios);
  const Theme t = theme_palette("psx");
  Picture a(before), b(after), c(closed);
  ASSERT_GT(a.w, 0);
  ASSERT_GT(c.w, 0);
  // The popup's two markers: "Needed" in the warning colour before, "OK" in the good colour after; the popup's
  // title bar gone once confirmed.
  EXPECT_GT(a.count(340, 370, 420, 600, t.warn, 40), 100);
  EXPECT_EQ(b.count(340, 370, 420, 600, t.warn, 40), 0);
  EXPECT_GT(b.count(340, 370, 420, 600, t.good, 40), 50);
  EXPECT_FALSE(b.same_pixel(c, 640, 194));
  // Without a confirmation the wizard leaves once both are chosen, and still remembers them.
  LauncherSettings s2{};
  watch = wizard("PLAYSTATION", true, picks + "wait:2;quit", &s2);
  EXPECT_EQ(watch.image, disc);
  EXPECT_FALSE(watch.request) << "closed without a click";
  EXPECT_EQ(read_file_text((dir_ / "disc.cfg").string()), disc + "\n");
  // A GameCube profile keeps its confirm button: the wizard stays until it is pressed.
  const std::string cube = kShots + "/fixture_setup_gamecube.png";
  LauncherSettings s3{};
  watch = wizard("NINTENDO GAMECUBE", true, "shot:" + cube + ";" + kWizardCubePicks + "wait:2;quit", &s3);
  EXPECT_TRUE(watch.bios_ready);
  EXPECT_EQ(watch.image, disc);
  EXPECT_TRUE(watch.request) << "still open, waiting for the confirm button";
}

// "until:" holds the script until the state is reached; past its frame limit, or for a state it does not know, the
// run closes and the failure is kept for the test to report.
TEST_F(FixturePages, UntilFailsPastItsFrameLimit) {
  HostDescription h = disc_host();
  const struct {
    const char* script;
    const char* failure;
  } cases[] = {{"wait:2;until:idle,1;quit", ""},
               {"wait:2;until:job,5;quit", "until:job not reached in 5 frames\n"},
               {"until:progress,3", "until:progress not reached in 3 frames\n"},
               {"until:dawn", "unknown until: state dawn\n"}};
  for (const auto& c : cases) {
    LauncherSettings s{};
    EXPECT_EQ(run(c.script, &s, &h), kLauncherClosed) << c.script;
    EXPECT_EQ(launcher_script_take_failure(), c.failure) << c.script;
  }
}

TEST_F(FixturePages, Ps2HeaderDrawsItsThreeBarMark) {
  HostDescription h = disc_host("PLAYSTATION 2", "ps2");
  LauncherSettings s{};
  const std::string shot = kShots + "/fixture_ps2_header.png";
  ASSERT_EQ(run("size:1000x700;wait:3;shot:" + shot + ";quit", &s, &h), kLauncherClosed);
  Picture p(shot);
  ASSERT_EQ(p.w, 1000);
  // Fronts, lit tops and shaded sides of the three bars, left of the title.
  const ThemeColor front{0x2A / 255.0f, 0x6F / 255.0f, 0xE6 / 255.0f, 1}, lit{0x66 / 255.0f, 0xB1 / 255.0f, 1, 1},
      side{0x14 / 255.0f, 0x3C / 255.0f, 0x8B / 255.0f, 1};
  EXPECT_GT(p.count(0, 0, 90, 100, front, 6), 400);
  EXPECT_GT(p.count(0, 0, 90, 100, lit, 6), 40);
  EXPECT_GT(p.count(0, 0, 90, 100, side, 6), 100);
}

// The drawn page backdrops of the consoles whose palettes use them, and Home's wide layout with a save panel.
TEST_F(FixturePages, DrawnBackdropsAndTheWideHome) {
  const struct {
    const char* name;
    const char* key;
    const char* shot;
  } hosts[] = {{"PLAYSTATION 2", "ps2", "/fixture_backdrop_tiles.png"},
               {"NINTENDO GAMECUBE", "gamecube", "/fixture_backdrop_spotlight.png"}};
  for (const auto& k : hosts) {
    HostDescription h{};
    h.title = "Fixture Backdrop";
    h.system_name = k.name;
    h.system_key = k.key;
    h.host_players = 2;
    LauncherSettings s{};
    const std::string early = kShots + "/early_" + (k.shot + 1), shot = kShots + k.shot;
    // Half a second of the UI clock between the shots (the fixture steps it a sixtieth of a second a frame).
    ASSERT_EQ(run("size:1280x800;wait:2;shot:" + early + ";wait:30;shot:" + shot + ";quit", &s, &h), kLauncherClosed);
    Picture a(early), b(shot);
    ASSERT_EQ(b.w, 1280);
    // The left edge of the page under the header is the backdrop's, darkened by the vignette on the tile field;
    // it moves with the clock.
    const uint8_t* px = b.at(4, 700);
    if (std::string(k.key) == "ps2") {
      EXPECT_LT(px[0], 40);
      EXPECT_NEAR(px[0], px[2], 12);
    } else {
      EXPECT_GT(px[2], px[0]);  // violet
    }
    int moved = 0;
    for (int y = 120; y < 780; y += 20)
      for (int x = 0; x < 1280; x += 20) moved += !a.same_pixel(b, x, y);
    EXPECT_GT(moved, 10) << k.key;
  }
}

// Home of a console with a save panel when its profile asks for the wide layout.
struct WideHome {
  ConsoleProfile profile{};
  static void call(void* user, LauncherModel* m, LauncherPlatform*, int phase) {
    auto* self = static_cast<WideHome*>(user);
    if (phase != 0 || m->profile == &self->profile) return;
    self->profile = *m->profile;
    self->profile.wide_dashboard = 1;
    m->profile = &self->profile;
  }
};

TEST_F(FixturePages, WideHomeKeepsTheRightColumnNarrow) {
  HostDescription h{};
  h.title = "Fixture Wide";
  h.system_name = "PLAYSTATION";
  h.system_key = "psx";
  h.host_players = 2;
  LauncherSettings s{};
  const std::string narrow = kShots + "/fixture_home_save.png", wide = kShots + "/fixture_home_wide.png";
  ASSERT_EQ(run("size:1600x900;wait:3;shot:" + narrow + ";quit", &s, &h), kLauncherClosed);
  WideHome hook;
  launcher_set_frame_hook(&WideHome::call, &hook);
  ASSERT_EQ(run("size:1600x900;wait:3;shot:" + wide + ";quit", &s, &h), kLauncherClosed);
  launcher_set_frame_hook(nullptr, nullptr);
  Picture p(narrow), q(wide);
  ASSERT_EQ(q.w, 1600);
  // Past 400 + 16 + 608 pixels of columns the wide page shows only the backdrop; the other reaches the edge.
  const Theme t = theme_palette("psx");
  EXPECT_GT(p.count(1100, 120, 1560, 540, t.text_muted, 30), 30);
  EXPECT_EQ(q.count(1100, 120, 1560, 540, t.text_muted, 30), 0);
}

// A host that keeps its games in folders lists them on the Settings page in place of the SYSTEM section.
const char* fixture_resolve(void*, int32_t) { return ""; }

TEST_F(FixturePages, HostFolderRowsOnTheSettingsPage) {
  static char games[256] = "/home/player/games";
  static char saves[256] = "/home/player/saves";
  HostFolderList list{"GAME FOLDERS", "The host looks for its games and saves here.", 2, {}};
  list.entries[0] = {"Games", "Folder with the game files.", games, sizeof games, 0};
  list.entries[1] = {"Saves", "Kept by the host.", saves, sizeof saves, 1};
  HostControllerOps ops{};
  ops.folders = &list;
  ops.resolve_folder = fixture_resolve;
  launcher_set_host_controller_ops(&ops);
  HostDescription h = snes_host();
  LauncherSettings s{};
  const std::string shot = kShots + "/fixture_system_folders.png";
  setenv("LNG_FORCE_USABLE_BOUNDS", "1700x2400", 1);
  EXPECT_EQ(run("size:1600x2100;view:settings;wait:4;shot:" + shot + ";quit", &s, &h), kLauncherClosed);
  unsetenv("LNG_FORCE_USABLE_BOUNDS");
  launcher_set_host_controller_ops(nullptr);
  Picture p(shot);
  ASSERT_EQ(p.w, 1600);
  // The list's title, help, hints and both paths in the right column.
  EXPECT_GT(p.count(820, 600, 1570, 900, theme_palette("snes").text, 40), 300);
}

// A host table that offers sound puts "Enable sound" at the top of AUDIO; its box switches the sound off.
// (The box's place in a 1600x1000 window.)
const std::string kEnableSound = "1520,231";
constexpr int kEnableX = 1520, kEnableY = 231;

TEST_F(FixturePages, EnableSoundRowOfTheHostControllerTable) {
  std::ofstream(dir_ / "config.ini") << "[Sound]\nEnableAudio = true\n";
  HostControllerOps ops{};
  ops.sound_row = 1;
  launcher_set_host_controller_ops(&ops);
  const HostDescription h = snes_host();
  LauncherSettings s{};
  s.audio_frequency = 48000;
  const std::string before = kShots + "/fixture_enable_sound.png", after = kShots + "/fixture_enable_sound_off.png";
  EXPECT_EQ(run("size:1600x1000;view:settings;wait:4;shot:" + before + ";click:" + kEnableSound + ";wait:2;shot:" +
                    after + ";quit",
                &s, &h),
            kLauncherClosed);
  launcher_set_host_controller_ops(nullptr);
  EXPECT_EQ(s.enable_audio, 0);
  Picture p(before), q(after);
  ASSERT_EQ(p.w, 1600);
  EXPECT_FALSE(p.same_pixel(q, kEnableX, kEnableY)) << "the box's check mark went away";
  // The AUDIO column grows with its rows: the language button under LOCALIZATION is whole.
  EXPECT_GT(q.count(1390, 466, 1540, 494, theme_palette("snes").text, 30), 20);
}
