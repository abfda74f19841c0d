// Built-in mods: the listing, switching through the table, refusals that change nothing, and the commit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/input.h"
#include "host/mods.h"
#include "host/settings.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

// Drives the built-in mods through the table of functions that mods_host_ops_init returns, as a
// launcher would, and checks the effect in the global g_settings. Switching a feature or choosing
// a value changes memory only; commit then writes to the ini path given at init. SetUp restores
// the default settings and runs init again for each test, since the settings, the dormant counts
// and the last error are global state that would otherwise carry over. The ini file does not exist
// until a test or a commit creates it.
class Mods : public ::testing::Test {
 protected:
  void SetUp() override {
    input_default_bindings();
    settings_defaults();
    dir_ = make_temp_dir();
    path_ = dir_ + "/mods_test.ini";
    ops_ = mods_host_ops_init(path_.c_str());
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_, path_;
  const ModHostOps* ops_ = nullptr;
};

TEST_F(Mods, ListsTheTwoLiveMods) {
  EXPECT_STREQ(ops_->package_extension, ".genmod");
  EXPECT_STREQ(ops_->package_label, "Trelvane mod package");
  EXPECT_EQ(ops_->package_setting_info, nullptr);
  // The counts are asked with the table's own user pointer and the later calls with null; both
  // must be answered alike.
  ASSERT_EQ(ops_->package_count(ops_->user), 2);
  ASSERT_EQ(ops_->feature_count(ops_->user), 2);
  ModPackageInfo m;
  ASSERT_EQ(ops_->package_info(nullptr, 0, &m), 1);
  EXPECT_STREQ(m.id, "playtest-diagnostics");
  EXPECT_STREQ(m.title, "Playtest Diagnostics");
  EXPECT_STREQ(m.version, "1");
  EXPECT_EQ(m.enabled, 1);  // diagnostics on by default
  EXPECT_EQ(m.setting_count, 0);
  ASSERT_EQ(ops_->package_info(nullptr, 1, &m), 1);
  EXPECT_STREQ(m.id, "audio-output");
  EXPECT_STREQ(m.description, "Native sound output options.");
  EXPECT_EQ(m.enabled, 0);
  // Valid indexes run from 0 to count - 1, so with two packages both 2 and -1 return 0, as does a
  // null record to fill.
  EXPECT_EQ(ops_->package_info(nullptr, 2, &m), 0);
  EXPECT_EQ(ops_->package_info(nullptr, -1, &m), 0);
  EXPECT_EQ(ops_->package_info(nullptr, 0, nullptr), 0);

  ModFeatureInfo o;
  ASSERT_EQ(ops_->feature_info(nullptr, 0, &o), 1);
  EXPECT_STREQ(o.id, "replay");
  EXPECT_STREQ(o.package_id, "playtest-diagnostics");
  EXPECT_STREQ(o.group, "Diagnostics");
  // The status text follows the switch: replay is on by default and announces the next launch, and
  // turned off it reads "Disabled".
  EXPECT_STREQ(o.status, "Recording on next launch");
  EXPECT_EQ(o.setting_count, 0);
  ASSERT_EQ(ops_->feature_info(nullptr, 1, &o), 1);
  EXPECT_STREQ(o.id, "unfiltered");
  EXPECT_STREQ(o.package_id, "audio-output");
  EXPECT_STREQ(o.label, "Unfiltered audio");
  EXPECT_STREQ(o.status, "");
  EXPECT_EQ(ops_->feature_info(nullptr, 2, &o), 0);
}

TEST_F(Mods, SwitchesOptionsAndChoices) {
  // A feature is found by its package id and its own id together, and the switch lands in an
  // ordinary settings field, here bypass_filter.
  EXPECT_EQ(ops_->feature_set_enabled(nullptr, "audio-output", "unfiltered", 1), 1);
  EXPECT_EQ(g_settings.bypass_filter, 1);
  EXPECT_EQ(ops_->feature_set_enabled(nullptr, "playtest-diagnostics", "replay", 0), 1);
  EXPECT_EQ(g_settings.mods_diagnostics_enabled, 0);
  ModFeatureInfo o;
  ops_->feature_info(nullptr, 0, &o);
  EXPECT_EQ(o.enabled, 0);
  EXPECT_STREQ(o.status, "Disabled");
  // The dormant widescreen entry answers although it is not listed.
  EXPECT_EQ(ops_->feature_set_enabled(nullptr, "custom-widescreen", "widescreen", 1), 1);
  EXPECT_EQ(g_settings.mods_widescreen_enabled, 1);
  EXPECT_EQ(ops_->feature_set_setting(nullptr, "custom-widescreen", "widescreen", "aspect", "21:9"), 1);
  // The setting keeps a number rather than the text: "fit" is 0, "16:9" is 1 and "21:9" is 2.
  EXPECT_EQ(g_settings.mods_widescreen_aspect, 2);
  ModSetting c;
  ASSERT_EQ(ops_->feature_setting_info(nullptr, "custom-widescreen", "widescreen", 0, &c), 1);
  EXPECT_STREQ(c.id, "aspect");
  EXPECT_STREQ(c.value, "21:9");
  EXPECT_STREQ(c.default_value, "fit");
  EXPECT_EQ(c.kind, 1);
  EXPECT_EQ(c.choice_count, 4);
  // The launcher hands the choice's record back; its id is at the front.
  ModSettingValue v;
  ASSERT_EQ(ops_->feature_setting_value(nullptr, "custom-widescreen", "widescreen", &c, 3, &v), 1);
  EXPECT_STREQ(v.name, "32:9");
  EXPECT_STREQ(v.label, "32:9 (experimental)");
  // "adaptive" stores 0, which reads back as "fit".
  EXPECT_EQ(ops_->feature_set_setting(nullptr, "custom-widescreen", "widescreen", "aspect", "adaptive"), 1);
  // The record is a snapshot still holding "21:9", so it has to be filled again to see the new
  // value.
  ops_->feature_setting_info(nullptr, "custom-widescreen", "widescreen", 0, &c);
  EXPECT_STREQ(c.value, "fit");
}

// Every refusal leaves the settings as they were.
TEST_F(Mods, RefusesBadValuesWithNothingChanged) {
  // Enabling interpolation would store 120 here, so starting from 0 makes a wrongly accepted call
  // visible in the final comparison.
  g_settings.presentation_rate = 0;
  const RuntimeSettings before = g_settings;
  ModSetting c{};
  ModSettingValue v;
  EXPECT_EQ(ops_->feature_set_enabled(nullptr, "high-refresh", "interpolation", 1), 0);  // dormant count 0
  EXPECT_EQ(ops_->feature_set_setting(nullptr, "high-refresh", "interpolation", "rate", "120"), 0);
  EXPECT_EQ(ops_->feature_setting_info(nullptr, "high-refresh", "interpolation", 0, &c), 0);
  // Both ids exist, but replay belongs to playtest-diagnostics, so the pair is refused.
  EXPECT_EQ(ops_->feature_set_enabled(nullptr, "audio-output", "replay", 1), 0);
  EXPECT_EQ(ops_->feature_set_enabled(nullptr, nullptr, "unfiltered", 1), 0);
  EXPECT_EQ(ops_->feature_set_enabled(nullptr, "audio-output", nullptr, 1), 0);
  EXPECT_EQ(ops_->feature_set_setting(nullptr, "custom-widescreen", "widescreen", "aspect", "4:3"), 0);
  EXPECT_EQ(ops_->feature_set_setting(nullptr, "custom-widescreen", "widescreen", "aspect", nullptr), 0);
  // "rate" is a setting of the high-refresh entry and "fit" a valid aspect; a good value does not
  // rescue a setting id from another feature.
  EXPECT_EQ(ops_->feature_set_setting(nullptr, "custom-widescreen", "widescreen", "rate", "fit"), 0);
  EXPECT_EQ(ops_->feature_setting_info(nullptr, "custom-widescreen", "widescreen", 1, &c), 0);
  EXPECT_EQ(ops_->feature_setting_info(nullptr, "custom-widescreen", nullptr, 0, &c), 0);
  ModSetting aspect{};
  // Only the id is filled in, which is enough to name the setting, so the refusal below comes from
  // choice 4 lying past the last of the four, index 3.
  std::snprintf(aspect.id, sizeof aspect.id, "aspect");
  EXPECT_EQ(ops_->feature_setting_value(nullptr, "custom-widescreen", "widescreen", &aspect, 4, &v), 0);
  EXPECT_EQ(ops_->feature_setting_value(nullptr, "custom-widescreen", "widescreen", nullptr, 0, &v), 0);
  // Comparing the whole structure bytewise catches a change to any field, not just those the calls
  // above name.
  EXPECT_EQ(std::memcmp(&before, &g_settings, sizeof before), 0);
}

TEST_F(Mods, DormantHighRefreshEntryWhenCounted) {
  // Must come after SetUp, because init sets this count back to 0. With 1 the entry is listed
  // between the two live mods, not after them, so audio-output moves from index 1 to 2.
  g_mods.high_refresh_count = 1;
  ASSERT_EQ(ops_->package_count(nullptr), 3);
  ModPackageInfo m;
  const char* want[] = {"playtest-diagnostics", "high-refresh", "audio-output"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ops_->package_info(nullptr, i, &m), 1);
    EXPECT_STREQ(m.id, want[i]);
  }
  EXPECT_EQ(ops_->feature_set_enabled(nullptr, "high-refresh", "interpolation", 1), 1);
  // One field holds both switch and rate: enabling stores 120, "display" stores -1 and disabling
  // stores 0.
  EXPECT_EQ(g_settings.presentation_rate, 120);
  EXPECT_EQ(ops_->feature_set_setting(nullptr, "high-refresh", "interpolation", "rate", "display"), 1);
  EXPECT_EQ(g_settings.presentation_rate, -1);
  ModSetting c;
  ASSERT_EQ(ops_->feature_setting_info(nullptr, "high-refresh", "interpolation", 0, &c), 1);
  EXPECT_STREQ(c.value, "display");
  EXPECT_EQ(ops_->feature_set_enabled(nullptr, "high-refresh", "interpolation", 0), 1);
  EXPECT_EQ(g_settings.presentation_rate, 0);
  mods_host_ops_init(path_.c_str());  // resets the dormant counts
  // ops_ was fetched before the second init and still sees the reset count, so the table reads
  // shared state, not a copy.
  EXPECT_EQ(ops_->package_count(nullptr), 2);
}

// The commit keeps hand edits of every other key and the five mod values of memory, and reads back.
TEST_F(Mods, CommitKeepsHandEditsAndReadsBack) {
  // The file disagrees with memory on purpose: volume 35 exists only in the file, while
  // bypass_filter and the diagnostics switch are changed in memory afterwards to the opposite of
  // what it says.
  write_file_text(path_, "[audio]\nvolume = 35\nbypass_filter = 0\n[mods.diagnostics]\nenabled = 1\n");
  ASSERT_EQ(ops_->feature_set_enabled(nullptr, "audio-output", "unfiltered", 1), 1);
  ASSERT_EQ(ops_->feature_set_enabled(nullptr, "playtest-diagnostics", "replay", 0), 1);
  ASSERT_EQ(ops_->feature_set_setting(nullptr, "custom-widescreen", "widescreen", "aspect", "16:9"), 1);
  ASSERT_EQ(ops_->commit(nullptr, nullptr), 1);
  EXPECT_STREQ(ops_->last_error(nullptr), "");
  // The commit also brings the file's volume into memory, so a later save does not put the old one
  // back.
  EXPECT_EQ(g_settings.volume, 35);
  // Wipes memory first, so that the values checked below can only have come from the saved file.
  settings_defaults();
  ASSERT_EQ(settings_load(path_.c_str()), 1);
  EXPECT_EQ(g_settings.volume, 35);
  EXPECT_EQ(g_settings.bypass_filter, 1);
  EXPECT_EQ(g_settings.mods_diagnostics_enabled, 0);
  EXPECT_EQ(g_settings.mods_widescreen_aspect, 1);
}

TEST_F(Mods, FailedCommitKeepsTheValuesAndReports) {
  // The directory named here does not exist, so the save cannot create its file.
  ops_ = mods_host_ops_init((path_ + ".missing/settings.ini").c_str());
  ASSERT_EQ(ops_->feature_set_enabled(nullptr, "audio-output", "unfiltered", 1), 1);
  EXPECT_EQ(ops_->commit(nullptr, nullptr), 0);
  EXPECT_STREQ(ops_->last_error(nullptr), "Unable to save widescreen settings.ini");
  // The choice stays in memory after the failure, so the user's switch is not lost and a commit
  // can be tried again.
  EXPECT_EQ(g_settings.bypass_filter, 1);
  // A new init clears the stored error, so a message from an earlier path does not linger.
  mods_host_ops_init(path_.c_str());
  EXPECT_STREQ(ops_->last_error(nullptr), "");
}

}  // namespace
