// The built-in features of a "psx" host on the Settings page over the fake mod host: settings sorted into display
// groups and explicit groups, the picture presets (availability, current preset, apply), and under Xvfb the
// General and Display tabs with their sections.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/content_fixture.h"
#include "launcher/fake_mod_host.h"
#include "loomkit/content/psx_settings.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/theme.h"
#include "loomkit/shell/widgets.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

// Fills the shared FakeMods host with features and settings, points a launcher model at its ops
// table, and checks what the psx settings code counts, reads and sets through it. The setting
// helpers build one row at a time, fill_psx_features assembles whole features from them, and
// psx_model ties a host description to that table. Grouping and presets are tested by direct
// calls, the add-on order by drawing into a bare ImGui context, and the tabs by a scripted
// launcher run whose screenshots are compared. FakeMods is one instance for all tests, so the
// fixture resets it before each one.
extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();

// Values are text for every kind, so a boolean is passed as "true" or "false". An empty group
// leaves the setting to be sorted into a display group; a non-empty one names its explicit group.
ModSetting setting(const char* id, const char* label, int kind, const char* value, const char* group = "") {
  ModSetting s{};
  FakeMods::put(s.id, id);
  FakeMods::put(s.label, label);
  FakeMods::put(s.value, value);
  FakeMods::put(s.group, group);
  s.kind = kind;
  return s;
}

ModSettingValue choice(const char* name) {
  ModSettingValue v{};
  FakeMods::put(v.name, name);
  FakeMods::put(v.label, name);
  return v;
}

// Keeps f.values parallel to f.settings: row i holds the choices of setting i. A boolean passes no
// choices and still gets an empty row, so four booleans give four empty rows and later indices
// stay aligned.
void add_setting(FakeMods::Feature& f, const ModSetting& s, std::vector<const char*> choices = {}) {
  f.settings.push_back(s);
  std::vector<ModSettingValue> values;
  for (const char* c : choices) values.push_back(choice(c));
  // The count comes from the list just built and overrides whatever the passed setting carried, so
  // the two cannot disagree.
  f.settings.back().choice_count = int(values.size());
  f.values.resize(f.settings.size());
  f.values.back() = values;
}

// A psx host's built-in features: runtime settings in three features, image filtering and the CRT filter.
void fill_psx_features(FakeMods& host, bool with_pgxp, bool lod_has_mipmap) {
  // Each feature is filled through its reference before the next add_feature call. Keep that
  // order, so that nothing depends on a reference staying valid while the list grows.
  FakeMods::Feature& general = host.add_feature("psx.runtime.settings", "general", "General", "Runtime", true);
  add_setting(general, setting("runtime.fast_forward", "Fast-forward cap", kSettingBoolean, "true"));
  add_setting(general, setting("audio.reverb", "SPU reverb", kSettingBoolean, "true"));
  add_setting(general, setting("controller.rumble", "Rumble", kSettingBoolean, "false"));
  // Shares the "runtime." prefix with the fast-forward setting but names its own group, so
  // "System" counts 1 and not 2.
  add_setting(general, setting("runtime.trace", "Trace log", kSettingBoolean, "false", "Developer"));
  FakeMods::Feature& display = host.add_feature("psx.runtime.settings", "display", "Display", "Runtime", true);
  add_setting(display, setting("video.geometry_correction", "Geometry correction", kSettingBoolean, "false"));
  add_setting(display, setting("video.dithering", "Dithering", kSettingChoice, "on"), {"off", "on", "fine"});
  add_setting(display, setting("video.texture_lod", "Texture LOD", kSettingChoice, "off"),
              lod_has_mipmap ? std::vector<const char*>{"off", "mipmap"} : std::vector<const char*>{"off", "lod"});
  add_setting(display, setting("video.bloom", "Bloom", kSettingChoice, "0"), {"0", "1"});
  // A pgxp_ setting that sits in "display", not in the pgxp feature; its group depends on whether
  // that feature exists.
  add_setting(display, setting("video.pgxp_depth", "Depth buffer", kSettingBoolean, "false"));
  if (with_pgxp) {
    FakeMods::Feature& pgxp = host.add_feature("psx.runtime.settings", "pgxp", "PGXP", "Runtime", true);
    add_setting(pgxp, setting("pgxp.vertex_cache", "Vertex cache", kSettingBoolean, "true"));
  }
  // Image filtering is added with false and the CRT filter with true, the reverse of what preset 1
  // wants, so applying that preset has to log both an enable and a disable.
  FakeMods::Feature& filter =
      host.add_feature("psx.enhancement.image-filtering", "image-filtering", "Image filtering", "Enhancement", false);
  add_setting(filter, setting("smoothing", "Smoothing", kSettingChoice, "sharp"), {"sharp", "smooth"});
  host.add_feature("psx.enhancement.crt-filter", "crt-filter", "CRT filter", "Enhancement", true);
  host.install();
}

HostDescription psx_preset_host(bool resolutions) {
  // Static because the returned description holds only a pointer to the array; a local one would
  // be gone by the time the model reads it. The count set below must match its length.
  static const int32_t kResolutions[] = {1, 720, 1080};
  HostDescription h = psx_fixture_host();
  h.renderer_row = 1;
  h.presentation_target_row = 1;
  if (resolutions) {
    h.internal_resolution_row = 1;
    h.internal_resolutions = kResolutions;
    h.internal_resolution_count = 3;
  }
  return h;
}

// The model points at the singleton's ops rather than at a snapshot of the features, so a test may
// reset and refill the host and go on using the same model.
std::unique_ptr<LauncherModel> psx_model(const HostDescription& h) {
  auto m = std::make_unique<LauncherModel>();
  LauncherSettings s{};
  launcher_model_init(m.get(), &s, &h, nullptr);
  m->mods = &FakeMods::get().ops;
  // A disc system takes mod changes only with a chosen image.
  m->selected_image.has_image = true;
  std::snprintf(m->selected_image.path, sizeof m->selected_image.path, "/discs/game.cue");
  return m;
}

class PsxSettings : public ::testing::Test {
 protected:
  void SetUp() override { FakeMods::get().reset(); }
  FakeMods& host = FakeMods::get();
};

TEST_F(PsxSettings, SettingsSortIntoDisplayAndExplicitGroups) {
  fill_psx_features(host, true, true);
  auto m = psx_model(psx_preset_host(false));
  EXPECT_TRUE(mod_feature_present(m.get()));
  // Each case passes a display group and a null explicit group. The "display" rows account for all
  // five of its settings: Picture 1, Image 2, Effects 1 and PGXP tuning 1, with nothing left for
  // "Display".
  struct Case {
    const char* feature;
    const char* group;
    int count;
  } cases[] = {{"general", "System", 1}, {"general", "Audio", 1},    {"general", "Input", 1},
               {"display", "Picture", 1}, {"display", "Image", 2},    {"display", "Effects", 1},
               {"display", "PGXP tuning", 1}, {"display", "Display", 0}, {"pgxp", "PGXP", 1}};
  for (const Case& c : cases)
    EXPECT_EQ(mod_settings_group_count(m.get(), c.feature, c.group, nullptr, false), c.count)
        << c.feature << " / " << c.group;
  EXPECT_EQ(psx_setting_extra_groups(m.get(), "general"), std::vector<std::string>{"Developer"});
  EXPECT_EQ(mod_settings_group_count(m.get(), "general", nullptr, "Developer", false), 1);
  // Without the pgxp feature the pgxp_ settings of "display" fall into its own "Display" group.
  host.reset();
  fill_psx_features(host, false, true);
  EXPECT_FALSE(mod_feature_present(m.get()));
  EXPECT_EQ(mod_settings_group_count(m.get(), "display", "Display", nullptr, false), 1);
  EXPECT_EQ(mod_settings_group_count(m.get(), "display", "PGXP tuning", nullptr, false), 0);
}

TEST_F(PsxSettings, PicturePresets) {
  // A resolution list holding 1 and 1080: the presets need no row; Best sets 1080 and the renderer.
  host.features.clear();
  host.install();
  auto m = psx_model(psx_preset_host(true));
  ASSERT_TRUE(picture_preset_available(m.get()));
  // Index 1 is Best and index 0 the preset that goes back to resolution 1. With no features
  // installed, the result can only show in the launcher's own settings.
  ASSERT_TRUE(picture_preset_apply(m.get(), 1));
  EXPECT_EQ(m->settings.internal_resolution, 1080);
  EXPECT_EQ(m->settings.renderer_index, 1);
  EXPECT_EQ(picture_preset_current(m.get()), 1);
  ASSERT_TRUE(picture_preset_apply(m.get(), 0));
  EXPECT_EQ(m->settings.internal_resolution, 1);
  EXPECT_EQ(picture_preset_current(m.get()), 0);
  m->settings.widescreen = 1;
  EXPECT_EQ(picture_preset_current(m.get()), -1) << "widescreen makes it Custom";

  // Rows: a "video.texture_lod" without "mipmap" is neither compared nor set; switches follow the table.
  host.reset();
  fill_psx_features(host, true, false);
  auto r = psx_model(psx_preset_host(false));
  ASSERT_TRUE(picture_preset_available(r.get()));
  ASSERT_TRUE(picture_preset_apply(r.get(), 1));
  // Compared as a whole, so order and number of calls count too: the settings come first, then the
  // feature switches. Texture LOD offers only "off" and "lod" here, hence no line for it between
  // dithering and bloom.
  const std::vector<std::string> expected = {
      "set psx.enhancement.image-filtering/image-filtering smoothing=smooth",
      "set psx.runtime.settings/display video.geometry_correction=true",
      "set psx.runtime.settings/display video.dithering=fine",
      "set psx.runtime.settings/display video.bloom=0",
      "enable psx.enhancement.image-filtering/image-filtering",
      "disable psx.enhancement.crt-filter/crt-filter"};
  EXPECT_EQ(host.log, expected);
  EXPECT_EQ(picture_preset_current(r.get()), 1);
  // A refused call stops the apply and leaves the host's text in mod_status.
  host.log.clear();
  // The text stops before the "=", so the refusal does not depend on which dithering value preset
  // 0 asks for. The three log entries expected below are smoothing, geometry correction and the
  // refused dithering call itself.
  host.refuse = "set psx.runtime.settings/display video.dithering";
  EXPECT_FALSE(picture_preset_apply(r.get(), 0));
  EXPECT_STREQ(r->mod_status, "The host said no.");
  EXPECT_EQ(host.log.size(), 3u) << "nothing after the refusal";
  // No renderer choice, or no image chosen on a disc system: no presets.
  HostDescription plain = psx_preset_host(false);
  plain.renderer_row = 0;
  EXPECT_FALSE(picture_preset_available(psx_model(plain).get()));
  r->selected_image.has_image = false;
  EXPECT_FALSE(picture_preset_available(r.get()));
}

// Among the host's option groups the DISPLAY section leads with the internal-resolution add-on (only without a
// resolution list), the "Picture" options and the pgxp add-on (only when the runtime settings have no "pgxp"
// group); on the plain Settings page it draws none of them.
std::vector<std::string> g_reads;
TEST_F(PsxSettings, DisplaySectionLeadsWithTheAddOnsAmongTheOptionGroups) {
  struct Case {
    bool table, resolutions, pgxp_group;
    std::vector<std::string> read;
  } const cases[] = {
      {false, false, false, {}},
      {true, false, false, {"psx.enhancement.internal-resolution", "display", "psx.enhancement.pgxp"}},
      {true, true, false, {"display", "psx.enhancement.pgxp"}},
      {true, false, true, {"psx.enhancement.internal-resolution", "display"}},
  };
  for (const Case& c : cases) {
    host.reset();
    fill_psx_features(host, c.pgxp_group, true);
    add_setting(host.add_feature("psx.enhancement.internal-resolution", "internal-resolution", "Internal resolution",
                                 "Enhancement", true),
                setting("resolution", "Resolution", kSettingChoice, "1x"), {"1x", "4x"});
    add_setting(host.add_feature("psx.enhancement.pgxp", "pgxp", "PGXP", "Enhancement", false),
                setting("cpu", "CPU mode", kSettingBoolean, "false"));
    host.install();
    // Which feature's settings the drawing reads, each once in a row.
    host.ops.feature_setting_info = [](void* u, const char* p, const char* id, int i, ModSetting* out) {
      // Runtime settings are told apart by feature id, add-ons by their package. The id alone
      // would not do: the runtime PGXP group and the PGXP add-on both use "pgxp".
      const std::string key = std::strcmp(p, "psx.runtime.settings") == 0 ? id : p;
      // Only repeats in a row are dropped. Coming back to a feature after reading another adds a
      // second entry, so interleaved drawing would fail the comparison.
      if (g_reads.empty() || g_reads.back() != key) g_reads.push_back(key);
      FakeMods::Feature* f = static_cast<FakeMods*>(u)->find(p, id);
      if (!f || i < 0 || size_t(i) >= f->settings.size()) return 0;
      *out = f->settings[size_t(i)];
      return 1;
    };
    auto m = psx_model(psx_preset_host(c.resolutions));
    const Theme theme = theme_palette("psx");
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from reading or writing a layout file, which could carry state between runs.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 900);
    unsigned char* pixels;
    int w, h;
    // Called for its side effect of building the font atlas, which a frame needs when no renderer
    // backend does it; the pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    ImGui::Begin("display");
    // Cleared right before drawing, so reads made while the model or the window was set up do not
    // count.
    g_reads.clear();
    // A global switch, so it is on only around this one draw and cannot leak into the next case or
    // test.
    settings_table_mode = c.table;
    ui_draw_display_settings(m.get(), &theme);
    settings_table_mode = false;
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
    EXPECT_EQ(g_reads, c.read) << "table " << c.table << ", resolutions " << c.resolutions << ", pgxp group "
                               << c.pgxp_group;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Under Xvfb

const ModHostOps* g_mods = nullptr;
// The scripted launcher run creates its own model, so the mods and a chosen image are put in from
// this hook, in phase 0 only. An image that is already chosen is kept.
void mods_hook(void*, LauncherModel* m, LauncherPlatform*, int phase) {
  if (phase != 0) return;
  m->mods = g_mods;
  if (!m->selected_image.has_image) {
    m->selected_image.has_image = true;
    std::snprintf(m->selected_image.path, sizeof m->selected_image.path, "/discs/game.cue");
  }
}

class PsxSettingsWindow : public PsxSettings {
 protected:
  static void SetUpTestSuite() { has_display_ = launcher_window_suite_setup(kShots); }
  // The base SetUp runs first to empty the host. The skip returns from here before the hook is
  // set; TearDown still runs and clearing an unset hook does no harm.
  void SetUp() override {
    PsxSettings::SetUp();
    if (!has_display_) GTEST_SKIP() << "no X display and no Xvfb";
    fill_psx_features(host, true, true);
    g_mods = &host.ops;
    launcher_set_frame_hook(mods_hook, nullptr);
  }
  void TearDown() override { launcher_set_frame_hook(nullptr, nullptr); }
  static bool has_display_;
  // Click position for the 1600x1000 window the script asks for; a change to that size or to the
  // tab layout means a new position.
  const std::string display_tab_ = "168,147";
};
bool PsxSettingsWindow::has_display_ = false;

TEST_F(PsxSettingsWindow, GeneralAndDisplayTabs) {
  const std::string general = kShots + "/psx_settings_general.png", display = kShots + "/psx_settings_display.png";
  HostDescription h = psx_preset_host(true);
  LauncherSettings s{};
  // One run takes both pictures, with a wait before each shot so that the view or tab change has
  // been drawn.
  ASSERT_EQ(launcher_run_script("size:1600x1000;view:settings;wait:3;shot:" + general + ";click:" + display_tab_ +
                                    ";wait:3;shot:" + display + ";quit",
                                h, &s),
            kLauncherClosed);
  Picture g(general), d(display);
  ASSERT_GT(g.w, 0);
  ASSERT_GT(d.w, 0);
  const Theme t = theme_palette("psx");
  // Section headers are drawn in accent2 (System / Audio / Input; Image quality, Effects) on both tabs.
  EXPECT_GT(g.count(0, 0, g.w, g.h, t.accent2, 8), 100);
  EXPECT_GT(d.count(0, 0, d.w, d.h, t.accent2, 8), 100);
  // Catches a click that missed the tab: both pictures would then show the General page and still
  // pass the header counts above.
  EXPECT_FALSE(g.same_pixel(d, 800, 400)) << "the tab changed the page";
}

}  // namespace
