// The Mods page: feature switching with its resource walk and refusals (no window), and under a real (Xvfb)
// display the runtime's built-in mods listed and switched, and a fixture host's presets, load failures, settings,
// files and validation report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/mods.h"
#include "host/settings.h"
#include "launcher/fake_mod_host.h"
#include "loomkit/content/content.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/pickers.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

// Checks the Mods page first as plain rules on a zeroed model, then as pixels and clicks in a real
// launcher window. The first group calls the page's functions directly and answers their file
// pickers through the built-in browser. The second runs scripts, reaches the launcher's model
// through a frame hook and examines screenshots. Both mostly use the shared FakeMods host, whose
// log shows which requests reached it, so it has to be reset before a test sets it up. The
// function here is the hook LeakSanitizer looks up by this exact name, hence the C linkage.
extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace fs = std::filesystem;

namespace {

const std::string kShots = test_shots_dir();

// Builds a model without launcher_model_init, so what a test does not set is zero: no image, no
// job, no BIOS need.
std::unique_ptr<LauncherModel> bare_model(const char* profile) {
  auto m = std::make_unique<LauncherModel>();
  // The fill has to come before the assignments below, which it would otherwise wipe out.
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  m->profile = console_profile_by_key(profile);
  m->mods = &FakeMods::get().ops;
  return m;
}

// Gives each rule test a freshly reset fake host and pickers that open in the built-in browser,
// where picker_builtin_finish can answer them without a window.
class ModsRules : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeMods::get().reset();
    picker_set_native_tool("");
  }
  void TearDown() override {
    // A test that stops early can leave a browser open. Finishing it with no answer keeps it from
    // reaching the next test, and this comes before the picker setting is put back.
    if (builtin_browser_open()) picker_builtin_finish(nullptr);
    picker_set_native_tool(nullptr);
  }
  FakeMods& host = FakeMods::get();
};

// A resource's content import runs over the game image in use (the patched copy first) and starts only at the
// poll after the frame that queued it.
int g_import_calls = 0;
std::string g_import_seen;
// Called by the job worker, so the tests read the two globals only after the job has ended.
// Joining the arguments with bars lets one comparison check their values and order.
int record_import(void*, const char* n1, const char* n2, const char* n3, const char* resource, const char* source,
                  PrepareProgressFn, PrepareJob*, char*, size_t) {
  ++g_import_calls;
  g_import_seen = std::string(n1) + "|" + n2 + "|" + n3 + "|" + resource + "|" + source;
  return 1;
}

TEST_F(ModsRules, ContentImportQueuedOverTheImageInUse) {
  auto m = bare_model("snes");
  // A copy of the table takes the import callback, so the shared fake host keeps its own.
  ModHostOps ops = FakeMods::get().ops;
  ops.content_import = record_import;
  m->mods = &ops;
  g_import_calls = 0;
  EXPECT_FALSE(start_content_import_job(m.get(), "pack", "hd", "music", "/res/music.zip"));
  EXPECT_STREQ(m->mod_status, "Select your game image before importing content.");
  m->selected_image.has_image = true;
  std::snprintf(m->selected_image.path, sizeof m->selected_image.path, "/games/tale.sfc");
  // An empty path and one of 1024 characters get the same refusal and the same text.
  for (const std::string& bad : {std::string(), std::string(1024, 'r')}) {
    // Emptied in each round so that the text checked below cannot be left over from the round
    // before.
    m->mod_status[0] = '\0';
    EXPECT_FALSE(start_content_import_job(m.get(), "pack", "hd", "music", bad.c_str()));
    EXPECT_STREQ(m->mod_status, "The selected resource path is too long or invalid.");
  }
  // A package id of 96 characters is refused outright rather than cut, since a cut id could name
  // another package.
  EXPECT_FALSE(start_content_import_job(m.get(), std::string(96, 'p').c_str(), "hd", "music", "/res/music.zip"));
  // Both images are now set, and the source recorded at the end must be this one, not the selected
  // image.
  std::snprintf(m->patched_image, sizeof m->patched_image, "/cache/patched.sfc");
  ASSERT_TRUE(start_content_import_job(m.get(), "pack", "hd", "music", "/res/music.zip"));
  EXPECT_TRUE(m->job_running);
  EXPECT_STREQ(m->job_title, "Importing game content");
  EXPECT_STREQ(m->job_text, "Checking your files and preparing content...");
  EXPECT_FALSE(start_content_import_job(m.get(), "pack", "hd", "music", "/res/music.zip")) << "one job at a time";
  EXPECT_EQ(g_import_calls, 0) << "queued, not started in the frame that asked";
  EXPECT_FALSE(mod_content_import_poll(m.get())) << "the first poll starts the worker";
  // The worker has been started but not collected. Waiting here makes the next poll certain to
  // find it finished.
  prepare_job_wait();
  ASSERT_TRUE(mod_content_import_poll(m.get()));
  EXPECT_EQ(g_import_calls, 1);
  // The last field is the patched copy, although a selected image is set too.
  EXPECT_EQ(g_import_seen, "pack|hd|music|/res/music.zip|/cache/patched.sfc");
  EXPECT_STREQ(m->mod_status, "Content imported. Changes apply on PLAY.");
  EXPECT_FALSE(m->job_running);
  EXPECT_STREQ(m->job_title, "");
}

TEST_F(ModsRules, SwitchingOnWalksTheMissingRequiredFiles) {
  FakeMods::Feature& f = host.add_feature("pack", "hd", "HD art", "Visual", false);
  // Of the five, just first and second are required, chosen by the user and still without a path,
  // so the walk should ask for those two in that order.
  f.resources = {FakeMods::resource("managed", "Managed", "managed", true),
                 FakeMods::resource("first", "First file", "file", true),
                 FakeMods::resource("optional", "Optional file", "file", false),
                 FakeMods::resource("chosen", "Chosen file", "file", true, "/already/there.bin"),
                 FakeMods::resource("second", "Second folder", "folder", true)};
  auto m = bare_model("snes");
  const ModFeatureInfo info = host.features[0].info;
  mod_feature_set_enabled(m.get(), &info, true);
  // The feature is switched on before its files are asked for, so the host's answer decides
  // whether the walk begins.
  ASSERT_EQ(host.log, std::vector<std::string>{"enable pack/hd"});
  ASSERT_TRUE(builtin_browser_open()) << "the first missing file is asked for";
  picker_builtin_finish("/picked/a.bin");
  EXPECT_EQ(host.log.back(), "resource pack/hd first=/picked/a.bin");
  EXPECT_STREQ(m->mod_status, "First file verified. Changes apply on PLAY.");
  ASSERT_TRUE(builtin_browser_open()) << "then the next one (the managed, optional and chosen ones are skipped)";
  // Finishing with null stands for a dismissed picker. It ends the walk and names the file still
  // to be selected.
  picker_builtin_finish(nullptr);
  EXPECT_STREQ(m->mod_status, "Second folder not selected. Select it under Files before PLAY.");
  EXPECT_FALSE(builtin_browser_open());
  // One enable and one resource call: dismissing the picker neither stores a path nor switches the
  // feature back off.
  EXPECT_EQ(host.log.size(), 2u);

  // A refused path ends the walk with the host's text.
  host.features[0].resources[1].path[0] = '\0';
  // The fake matches refuse against the kind of action, so the enable still succeeds and storing
  // the path fails.
  host.refuse = "resource";
  // The first file's path was cleared above, so the walk starts there again. The refusal then ends
  // it before the second folder is asked for.
  mod_feature_set_enabled(m.get(), &info, true);
  picker_builtin_finish("/picked/b.bin");
  EXPECT_STREQ(m->mod_status, "The host said no.");
  EXPECT_FALSE(builtin_browser_open());
}

TEST_F(ModsRules, RefusalsWriteTheFailureTextAndOpenNothing) {
  // The cases below pick features by position: 0 is this one, 1 the runtime settings and 2 the
  // hidden one. The required file would open a picker if a refused switch went on to the walk.
  host.add_feature("pack", "hd", "HD art", "", false).resources = {FakeMods::resource("a", "A", "file", true)};
  host.add_feature("psx.runtime.settings", "general", "General", "", true);
  host.add_feature("pack", "secret", "Secret", "", false).info.hidden_unless_enabled = 1;
  auto m = bare_model("snes");
  // The first two rows are refused by the host. The last two are refused by the page itself, yet
  // their text still comes from the host's last error, or from the fallback when that is empty.
  struct Case {
    const char* what;
    int feature;
    const char* refuse;
    const char* error;
    const char* status;
  } cases[] = {
      {"host refuses", 0, "enable", "The host said no.", "The host said no."},
      {"host refuses without a text", 0, "enable", "", "The mod operation failed."},
      {"runtime settings package", 1, "", "", "The mod operation failed."},
      {"hidden feature that is off", 2, "", "x", "x"},
  };
  for (const Case& c : cases) {
    host.log.clear();
    host.refuse = c.refuse;
    host.error = c.error;
    m->mod_status[0] = '\0';
    const ModFeatureInfo info = host.features[size_t(c.feature)].info;
    mod_feature_set_enabled(m.get(), &info, true);
    EXPECT_STREQ(m->mod_status, c.status) << c.what;
    EXPECT_FALSE(builtin_browser_open()) << c.what;
    // An empty refuse marks the rows the page must stop on its own, so the request must not appear
    // in the log.
    if (!*c.refuse) {
      EXPECT_TRUE(host.log.empty()) << c.what << ": the host was not asked";
    }
  }
  // A disc console without a chosen image: the change gate refuses before the host is asked.
  auto disc = bare_model("psx");
  // The host has no refusal set at this point, so the failure below can only come from the page's
  // own gate.
  host.log.clear();
  host.error = "";
  const ModFeatureInfo info = host.features[0].info;
  mod_feature_set_enabled(disc.get(), &info, true);
  EXPECT_STREQ(disc->mod_status, "The mod operation failed.");
  EXPECT_TRUE(host.log.empty());
  EXPECT_FALSE(mod_changes_allowed(disc.get()));
  // A resource to import as content on a host without the import step is stored directly.
  host.refuse.clear();
  host.features[0].resources[0].import_as_content = 1;
  mod_feature_set_enabled(m.get(), &info, true);
  picker_builtin_finish("/x.bin");
  EXPECT_EQ(host.log.back(), "resource pack/hd a=/x.bin");
}

// Every attempt to switch a feature, refused or not, checks the BIOS again when the host needs one and checks it.
int g_bios_checks = 0;
// Reports a usable BIOS each time, so bios_ready shows whether the answer was taken over.
int count_bios_check(void*, const char*, const char*, BiosCheckResult* r) {
  ++g_bios_checks;
  r->usable = 1;
  return 1;
}

// Two conditions decide: the host must need a BIOS and must supply a check. Whether the switch
// itself was accepted makes no difference, as the second row shows.
TEST_F(ModsRules, FeatureSwitchesCheckTheBiosAgain) {
  host.add_feature("pack", "hd", "HD art", "", false);
  const struct {
    const char* what;
    int needed;
    bool check;
    const char* refuse;
    int checks;
  } cases[] = {
      {"accepted", 1, true, "", 1},
      {"refused by the host", 1, true, "enable", 1},
      {"no BIOS needed", 0, true, "", 0},
      {"no check from the host", 1, false, "", 0},
  };
  for (const auto& c : cases) {
    // A new model for each row starts with bios_ready false, so a true value comes from this row's
    // check.
    auto m = bare_model("snes");
    m->host.bios_needed = c.needed;
    m->host.bios_check = c.check ? &count_bios_check : nullptr;
    host.refuse = c.refuse;
    g_bios_checks = 0;
    const ModFeatureInfo info = host.features[0].info;
    mod_feature_set_enabled(m.get(), &info, true);
    EXPECT_EQ(g_bios_checks, c.checks) << c.what;
    EXPECT_EQ(m->bios.bios_ready, c.checks > 0) << c.what << ": the check's answer is taken";
  }
}

// Browse on a path setting: nothing without a store node; with one, the typed text and the picker's answer are
// stored through the feature's or the package's slot, and refusals write the failure text.
TEST_F(ModsRules, PathSettingBrowseGoesThroughTheOptionStore) {
  host.add_feature("pack", "hd", "HD art", "", false);
  // Package settings are logged as pset and feature settings as set, which lets the test tell
  // which slot a value went through.
  host.ops.package_set_setting = [](void*, const char* p, const char* setting, const char* value) {
    return FakeMods::get().act(std::string("pset ") + p + " " + setting + "=" + value) ? 1 : 0;
  };
  auto m = bare_model("snes");
  EXPECT_FALSE(mod_setting_browse(&host.ops, "pack", "hd", "dir", "Texture folder", m.get(), "/typed"));
  EXPECT_TRUE(host.log.empty()) << "an empty store asks nothing";
  EXPECT_FALSE(builtin_browser_open());

  ModOptionEntry feature{&host.ops, "pack", "hd", "dir", "Texture packs", 2, {"*.png", "*.zip"}, nullptr};
  // This node has no feature id, which marks a package-level setting. It links to the feature
  // node, so the store holds the package entry first and the feature entry second.
  ModOptionEntry package{&host.ops, "pack", "", "root", "", 0, {}, &feature};
  ModOptionEntry** head = mod_option_store();
  // The nodes are locals of this test, so the earlier head is kept and put back at the end.
  ModOptionEntry* const before = *head;
  *head = &package;
  // The find returns the link rather than the node, so it has to be dereferenced; a link holding
  // null means there is no match.
  EXPECT_EQ(*mod_option_find(&host.ops, "pack", "hd", "dir"), &feature);
  // A null feature id finds the node whose feature id is empty.
  EXPECT_EQ(*mod_option_find(&host.ops, "pack", nullptr, "root"), &package);
  // root exists for the package, but a lookup with a feature id does not fall back to it.
  EXPECT_EQ(*mod_option_find(&host.ops, "pack", "hd", "root"), nullptr);
  EXPECT_EQ(*mod_option_find(nullptr, "pack", "hd", "dir"), nullptr) << "another host's node";

  const std::string long_id(96, 'p');
  // An empty package id and one of 96 characters are both refused, as are the empty setting id and
  // the null host below.
  for (const char* refused_package : {"", long_id.c_str()})
    EXPECT_FALSE(mod_setting_browse(&host.ops, refused_package, "hd", "dir", "T", m.get(), nullptr));
  EXPECT_FALSE(mod_setting_browse(&host.ops, "pack", "hd", "", "T", m.get(), nullptr));
  EXPECT_FALSE(mod_setting_browse(nullptr, "pack", "hd", "dir", "T", m.get(), nullptr));

  // The typed text is stored at once, then the picker's answer.
  EXPECT_TRUE(mod_setting_browse(&host.ops, "pack", "hd", "dir", "Texture folder", m.get(), "/typed"));
  ASSERT_TRUE(builtin_browser_open());
  picker_builtin_finish("/chosen");
  // Two stores for one browse: the typed text goes in before the picker is answered, and the
  // chosen path then replaces it.
  EXPECT_EQ(host.log, (std::vector<std::string>{"set pack/hd dir=/typed", "set pack/hd dir=/chosen"}));
  // No answer changes nothing; an answer of 128 characters or more and a host refusal write the failure text.
  host.log.clear();
  host.error.clear();
  // No text was typed this time, so nothing is stored before the picker answers.
  ASSERT_TRUE(mod_setting_browse(&host.ops, "pack", nullptr, "root", "Root", m.get(), nullptr));
  picker_builtin_finish(nullptr);
  EXPECT_TRUE(host.log.empty());
  ASSERT_TRUE(mod_setting_browse(&host.ops, "pack", nullptr, "root", "Root", m.get(), nullptr));
  // The slash and 127 letters make exactly 128 characters, the shortest length refused. The host
  // is not asked, and its cleared error gives the fallback text.
  picker_builtin_finish(("/" + std::string(127, 'x')).c_str());
  EXPECT_TRUE(host.log.empty());
  EXPECT_STREQ(m->mod_status, "The mod operation failed.");
  host.refuse = "pset";
  host.error = "Not a folder.";
  ASSERT_TRUE(mod_setting_browse(&host.ops, "pack", nullptr, "root", "Root", m.get(), nullptr));
  picker_builtin_finish("/games");
  // The refused call is in the log, so this failure comes from the host, unlike the over-long
  // answer before it.
  EXPECT_EQ(host.log, std::vector<std::string>{"pset pack root=/games"});
  EXPECT_STREQ(m->mod_status, "Not a folder.");
  *head = before;
}

// ---------------------------------------------------------------------------------------------------------------
// Under Xvfb

const ModHostOps* g_hook_mods = nullptr;
// The scripted launcher builds its own model, out of the test's reach, so the mod host is put in
// from the frame hook. Phase 0 is where it is set.
void set_mods_hook(void*, LauncherModel* m, LauncherPlatform*, int phase) {
  if (phase == 0) m->mods = g_hook_mods;
}

// Runs scripts in a real launcher window with the mod host taken from g_hook_mods, which a test
// must set before calling run.
class ModsWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    // The base setup may skip the test, and then no hook is installed.
    if (IsSkipped()) return;
    launcher_set_frame_hook(set_mods_hook, nullptr);
  }
  void TearDown() override {
    // The hook is removed before the base class tears the window down.
    launcher_set_frame_hook(nullptr, nullptr);
    LauncherWindowTest::TearDown();
  }
  // Each call is a separate launcher run with fresh settings, so the mod host is what carries
  // state from one run to the next.
  int run(const std::string& script) {
    HostDescription h{};
    h.title = "Zorbelin";
    h.system_name = "SEGA GENESIS";
    // The screenshot tests take their colours from the palette of this same key; changing one
    // without the other breaks the pixel counts.
    h.system_key = "genesis";
    h.host_players = 2;
    LauncherSettings s{};
    return launcher_run_script(script, h, &s);
  }
};

// A content import queued away from the Mods page (here from Settings) starts once its frame is drawn and ends.
std::string g_import_status_seen;
// The hook runs again and again, so this flag keeps the import from being queued twice.
bool g_import_queued = false;
// Phase 0 installs the host and queues the import once the Settings page is up; phase 1 copies the
// status text. Each copy replaces the last, so after the run the test sees the final one.
void import_from_settings_hook(void*, LauncherModel* m, LauncherPlatform*, int phase) {
  if (phase == 1) {
    g_import_status_seen = m->mod_status;
    return;
  }
  if (phase != 0) return;
  m->mods = g_hook_mods;
  // The script's view:settings step leads to page 1; until then there is nothing to do.
  if (g_import_queued || m->page != 1) return;
  m->selected_image.has_image = true;
  std::snprintf(m->selected_image.path, sizeof m->selected_image.path, "/games/tale.md");
  g_import_queued = start_content_import_job(m, "pack", "hd", "music", "/res/music.zip");
}

TEST_F(ModsWindow, ContentImportQueuedOnAnotherPageRunsToItsEnd) {
  ModHostOps ops = FakeMods::get().ops;
  ops.content_import = record_import;
  g_hook_mods = &ops;
  g_import_calls = 0;
  g_import_queued = false;
  g_import_status_seen.clear();
  // Replaces the hook installed by SetUp, which is why the new one also sets the model's mod host.
  launcher_set_frame_hook(import_from_settings_hook, nullptr);
  // until:idle waits for the import to end, and the frames after it give the hook time to see the
  // resulting status.
  ASSERT_EQ(run("wait:2;view:settings;wait:2;until:idle;wait:2;quit"), kLauncherClosed);
  EXPECT_TRUE(g_import_queued);
  EXPECT_EQ(g_import_calls, 1);
  // No patched image is set in this run, so the selected image is the source.
  EXPECT_EQ(g_import_seen, "pack|hd|music|/res/music.zip|/games/tale.md");
  EXPECT_EQ(g_import_status_seen, "Content imported. Changes apply on PLAY.");
}

TEST_F(ModsWindow, BuiltInModsAreListedAndSwitched) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::string dir = fs::temp_directory_path() / ("lmk_mods_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // These are the runtime's own mod operations, not the fake's, so the results show up in
  // g_settings.
  g_hook_mods = mods_host_ops_init((dir + "/settings.ini").c_str());
  // Known starting values: one click has to turn bypass_filter from 0 to 1 and leave diagnostics
  // at 1.
  g_settings.mods_diagnostics_enabled = 1;
  g_settings.bypass_filter = 0;
  const std::string shot = kShots + "/mods_builtin.png", after = kShots + "/mods_builtin_switched.png";
  // The list's first row is the unfiltered-audio option ("Audio" sorts before "Diagnostics"); its box is
  // clicked, then the shot is taken.
  ASSERT_EQ(run("wait:3;view:mods;wait:3;shot:" + shot + ";click:65,323;wait:3;shot:" + after + ";quit"),
            kLauncherClosed);
  Picture p(shot);
  // The click and the regions counted below are fixed pixel positions that hold for a window of
  // this width.
  ASSERT_EQ(p.w, 1100);
  const Theme t = theme_palette("genesis");
  // The detail pane (right of the 330-wide list) names the selected feature in the second accent colour.
  EXPECT_GT(p.count(380, 262, 1076, 290, t.accent2, 24), 20);
  EXPECT_EQ(g_settings.bypass_filter, 1) << "the Audio feature's box switched it on";
  // The neighbouring feature is unchanged, so the click hit just the intended box.
  EXPECT_EQ(g_settings.mods_diagnostics_enabled, 1);
  fs::remove_all(dir);
}

TEST_F(ModsWindow, FixtureHostShowsPresetsFailuresSettingsFilesAndValidation) {
  FakeMods& host = FakeMods::get();
  host.reset();
  host.presets = {{"fast", "Fast", "Quick and plain"}, {"pretty", "Pretty", "All the effects"}};
  // Names the preset by its id, not its label.
  host.current_preset = "pretty";
  ModDiagnostic failure{};
  std::snprintf(failure.message, sizeof failure.message, "manifest.toml: missing field 'version'");
  std::snprintf(failure.subject, sizeof failure.subject, "mods/broken.duroro");
  host.load_failures = {failure};
  FakeMods::Feature& f = host.add_feature("pack.visual", "crt", "CRT look", "Visual", true);
  std::snprintf(f.info.author, sizeof f.info.author, "Ada and Bo");
  std::snprintf(f.info.links[0].name, sizeof f.info.links[0].name, "Bo");
  std::snprintf(f.info.links[0].url, sizeof f.info.links[0].url, "https://example.invalid/bo");
  f.info.link_count = 1;
  std::snprintf(f.info.description, sizeof f.info.description, "Scanlines and a soft glow.");
  f.info.maturity = kMaturityExperimental;
  // An integer slider from 0 to 100 in steps of 5. The minimum is the zero left by the
  // initialiser.
  ModSetting strength{};
  std::snprintf(strength.id, sizeof strength.id, "strength");
  std::snprintf(strength.label, sizeof strength.label, "Strength");
  std::snprintf(strength.value, sizeof strength.value, "35");
  strength.kind = kSettingInteger;
  strength.maximum = 100;
  strength.step = 5;
  strength.slider = 1;
  // Copied from strength, so it keeps the range and slider fields; its kind, set below, makes it a
  // choice.
  ModSetting mask = strength;
  std::snprintf(mask.id, sizeof mask.id, "mask");
  std::snprintf(mask.label, sizeof mask.label, "Mask");
  std::snprintf(mask.value, sizeof mask.value, "slot");
  mask.kind = kSettingChoice;
  mask.choice_count = 2;
  ModSetting keys = strength;
  std::snprintf(keys.id, sizeof keys.id, "toggle");
  std::snprintf(keys.label, sizeof keys.label, "Toggle key");
  // Three slots with the middle one empty, so the binding test below can see whether the untouched
  // slots survive.
  std::snprintf(keys.value, sizeof keys.value, "key:58,none,mouse:3");
  keys.kind = kSettingBinding;
  std::snprintf(keys.default_value, sizeof keys.default_value, "key:59");
  f.settings = {strength, mask, keys};
  // Runs parallel to settings: the second list holds the choices for mask, and the other two
  // settings have none. The stored value slot matches the id of the second choice.
  f.values = {{}, {{"aperture", "Aperture grille"}, {"slot", "Slot mask"}}, {}};
  // Required but without a path, so the page has a missing file to show.
  f.resources = {FakeMods::resource("lut", "Colour table", "file", true)};
  ModDiagnostic v{};
  v.severity = 2;
  std::snprintf(v.message, sizeof v.message, "The colour table is missing.");
  // The subject is the id of the resource above, which ties the validation entry to that file.
  std::snprintf(v.subject, sizeof v.subject, "lut");
  f.validation = {v};
  host.add_feature("pack.audio", "echo", "Echo", "Audio", false);
  g_hook_mods = &host.ops;
  const std::string shot = kShots + "/mods_fixture.png";
  ASSERT_EQ(run("wait:3;view:mods;wait:4;shot:" + shot + ";quit"), kLauncherClosed);
  Picture p(shot);
  ASSERT_EQ(p.w, 1100);
  const Theme t = theme_palette("genesis");
  // The load-failure message and the validation entry are in the warning colour.
  EXPECT_GT(p.count(24, 120, 1076, 800, t.warn, 24), 60);
  EXPECT_TRUE(host.log.empty()) << "drawing changes nothing";
  // Without the preset and the banner the detail pane has room for the settings, files and validation.
  host.presets.clear();
  host.load_failures.clear();
  const std::string detail = kShots + "/mods_fixture_detail.png";
  // A second run is needed because the host was changed after the first one had closed.
  ASSERT_EQ(run("wait:3;view:mods;wait:4;shot:" + detail + ";quit"), kLauncherClosed);
  Picture d(detail);
  ASSERT_EQ(d.w, 1100);
  EXPECT_GT(d.count(380, 400, 1076, 770, t.warn, 24), 30) << "the missing file and its validation entry";
  EXPECT_TRUE(host.log.empty());
  // The binding's first slot: Escape while armed stores nothing; then G replaces F1, keeping the other slots.
  const std::string armed = kShots + "/mods_binding_armed.png";
  // The click arms the first slot, Escape disarms it, and the second click arms it again for G.
  // The positions fit the layout without presets and load failures, which were cleared above.
  ASSERT_EQ(run("wait:3;view:mods;wait:3;click:714,587;wait:2;key:escape;wait:2;click:714,587;wait:2;shot:" + armed +
                ";key:G;wait:3;quit"),
            kLauncherClosed);
  // A single entry proves that Escape stored nothing. key:58 has become key:10 while none and
  // mouse:3 are kept, because the whole binding is written back as one value.
  EXPECT_EQ(host.log, std::vector<std::string>{"set pack.visual/crt toggle=key:10,none,mouse:3"});
  // "Reset" after the slots stays inside the detail pane (the slots narrow to make room) and restores the default.
  host.log.clear();
  ASSERT_EQ(run("wait:3;view:mods;wait:3;click:999,587;wait:3;quit"), kLauncherClosed);
  // The default replaces the whole binding, so the second and third slots go as well.
  EXPECT_EQ(host.log, std::vector<std::string>{"set pack.visual/crt toggle=key:59"});
}

TEST_F(ModsWindow, PackageHostShowsTheInstalledPackagesTab) {
  FakeMods& host = FakeMods::get();
  host.reset();
  host.ops.feature_count = nullptr;  // packages only: no tab selector, the Installed packages tab
  FakeMods::Package p;
  std::snprintf(p.info.id, sizeof p.info.id, "trail.colours");
  std::snprintf(p.info.title, sizeof p.info.title, "Trail colours");
  std::snprintf(p.info.version, sizeof p.info.version, "2.0");
  std::snprintf(p.info.licence, sizeof p.info.licence, "MIT");
  p.info.enabled = 1;
  p.info.removable = 1;
  // The installed version, 2.0, is one of the two listed.
  p.versions = {"1.0", "2.0"};
  // Starts as a copy of the first package, so the version, licence and removable flag are the same
  // and just the differing fields are set below.
  FakeMods::Package broken = p;
  std::snprintf(broken.info.id, sizeof broken.info.id, "broken.pack");
  std::snprintf(broken.info.title, sizeof broken.info.title, "Broken pack");
  broken.info.enabled = 0;
  broken.info.problem = 1;
  std::snprintf(broken.info.problem_text, sizeof broken.info.problem_text, "Needs a newer runtime.");
  host.packages = {p, broken};
  g_hook_mods = &host.ops;
  const std::string shot = kShots + "/mods_packages.png";
  ASSERT_EQ(run("wait:3;view:mods;wait:4;shot:" + shot + ";quit"), kLauncherClosed);
  Picture d(shot);
  ASSERT_EQ(d.w, 1100);
  const Theme t = theme_palette("genesis");
  // This region covers the list on the left. Just one package has a problem, so the warning colour
  // there is its text.
  EXPECT_GT(d.count(24, 120, 330, 800, t.warn, 24), 20) << "the broken package's problem text";
  // This region is the detail pane to the right of the list, where the selected package is shown.
  EXPECT_GT(d.count(330, 120, 1076, 300, t.accent2, 24), 20) << "the selected package's title";
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
