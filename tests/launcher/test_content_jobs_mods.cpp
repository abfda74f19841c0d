// The preparation job engine (one worker, progress under the lock, joined by the poll) and the mod host rules
// (failure text, Disable all with its undo, presets, sort order, search, binding tokens, integer values).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loomkit/content/content.h"
#include "loomkit/shell/host_tables.h"
#include "support/job_gate.h"

namespace {

// Runs the preparation job engine and the mod host helpers against small fakes, without a window
// or real files. A job is prepared with prepare_job_reset, launched with prepare_job_start and
// collected with prepare_job_poll, in that order, and the two gates hold the fake rebuild at a
// known point so that a poll can be made while it is still running. The mod helpers take a table
// of callbacks, and the fake hosts record the calls they get through the table's user pointer.
// What a helper does is then judged by that record, its return value and the status text it
// leaves.
JobGate g_release;
JobGate g_reported;  // the job has told its progress

// Progress is reported before g_reported opens, so a test that has waited on that gate can count
// on finding it. The worker then blocks on g_release, which keeps the job running until the test
// lets it go.
int slow_rebuild(const char* source, char* result, size_t result_size, char* message, size_t message_size,
                 PrepareProgressFn progress, PrepareJob* job) {
  progress(job, 0.25f, "Compiling");
  g_reported.open();
  g_release.wait();
  std::snprintf(result, result_size, "%s.out", source);
  std::snprintf(message, message_size, "built");
  return 1;
}

// Waiting alone does not collect the job: the poll afterwards hands over the result and ends the
// running state. Call this once per job, since a second poll no longer reports it as finished.
PrepareJobPoll poll_until_done(const void* owner) {
  prepare_job_wait();
  return prepare_job_poll(owner);
}

TEST(ContentJobs, OneJobWithProgressAndResult) {
  // The two ints serve as owner identities; their addresses are passed and their values do not
  // matter.
  int model = 0, other = 0;
  PrepareJobOps ops{};
  ops.rebuild = slow_rebuild;
  // The gates are globals, so one left open by an earlier run of this test would let the worker
  // straight through.
  g_release.reset();
  g_reported.reset();
  ASSERT_TRUE(prepare_job_reset(&model, kJobRebuild, "/games/disc.cue"));
  ASSERT_TRUE(prepare_job_start(&ops));
  EXPECT_TRUE(prepare_job_running());
  EXPECT_FALSE(prepare_job_reset(&model, kJobRebuild, "x"));  // one job at a time
  EXPECT_FALSE(prepare_job_start(&ops));
  g_reported.wait();
  PrepareJobPoll p = prepare_job_poll(&model);
  EXPECT_TRUE(p.progress_updated);
  EXPECT_FLOAT_EQ(p.progress, 0.25f);
  EXPECT_EQ(p.progress_text, "Compiling");
  EXPECT_FALSE(p.finished);
  EXPECT_FALSE(prepare_job_poll(&other).progress_updated);  // another model's poll ignores the job
  g_release.open();
  p = poll_until_done(&model);
  EXPECT_TRUE(p.finished);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.result_path, "/games/disc.cue.out");
  EXPECT_EQ(p.message, "built");
  EXPECT_FALSE(prepare_job_running());  // joined by the poll that saw it done
  // A result is delivered once; the next poll by the same owner finds nothing.
  EXPECT_FALSE(prepare_job_poll(&model).finished);
}

TEST(ContentJobs, MissingOperationsGiveTheirTexts) {
  int model = 0;
  PrepareJobOps none{};
  struct Case {
    int32_t kind;
    const char* text;
  };
  // A missing callback does not stop the start. The job runs, and its failure text arrives through
  // the poll like that of a job that was tried.
  const Case cases[] = {{kJobDiscPrepare, "No prepare callback."},    {kJobRebuild, "No rebuild callback."},
                        {kJobToolchainEnsure, "No toolchain ensure callback."},
                        {kJobFmvOptimize, "No PGO optimize callback."},
                        {kJobFmvTiming, "No FMV timing optimize callback."},
                        {kJobBiosPrepare, "No BIOS prepare callback."}, {kJobDlcImport, "No DLC import callback."}};
  for (const Case& c : cases) {
    ASSERT_TRUE(prepare_job_reset(&model, c.kind, "src"));
    ASSERT_TRUE(prepare_job_start(&none));
    PrepareJobPoll p = poll_until_done(&model);
    EXPECT_TRUE(p.finished);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.message, c.text);
  }
  EXPECT_FALSE(prepare_job_reset(&model, kJobRebuild, std::string(600, 'x').c_str()));  // refused, not cut
}

// --- A small mod host ---

struct Feature {
  std::string package, id, label, group;
  bool enabled;
  int maturity = 0;
};

// The callbacks are lambdas without captures, so they fit plain function pointers and find their
// host through the user argument.
struct FakeHost {
  std::vector<Feature> features;
  std::vector<std::string> calls;
  std::string refuse;  // feature id whose switch fails
  std::string error = "Host says no.";
  ModHostOps ops{};
  FakeHost() {
    // The table points back at this object, so a copied or moved FakeHost would still act on the
    // original.
    ops.user = this;
    ops.feature_count = [](void* u) { return int(static_cast<FakeHost*>(u)->features.size()); };
    ops.feature_info = [](void* u, int i, ModFeatureInfo* out) {
      auto* h = static_cast<FakeHost*>(u);
      const Feature& f = h->features[size_t(i)];
      std::snprintf(out->id, sizeof out->id, "%s", f.id.c_str());
      std::snprintf(out->package_id, sizeof out->package_id, "%s", f.package.c_str());
      std::snprintf(out->label, sizeof out->label, "%s", f.label.c_str());
      std::snprintf(out->group, sizeof out->group, "%s", f.group.c_str());
      out->enabled = f.enabled;
      out->maturity = f.maturity;
      return 1;
    };
    ops.feature_set_enabled = [](void* u, const char* pkg, const char* id, int on) {
      auto* h = static_cast<FakeHost*>(u);
      // Logged before the refusal check, so a refused switch appears in calls as well.
      h->calls.push_back(std::string(id) + (on ? "+" : "-"));
      if (h->refuse == id) return 0;
      for (Feature& f : h->features)
        if (f.package == pkg && f.id == id) f.enabled = on != 0;
      return 1;
    };
    ops.last_error = [](void* u) { return static_cast<FakeHost*>(u)->error.c_str(); };
  }
};

TEST(ContentMods, DisableAllUndoesItsWorkOnARefusal) {
  FakeHost host;
  // Five cases in list order: a, c and d are on and get switched, b is already off and rewind is
  // passed over.
  host.features = {{"pkg", "a", "A", "", true},
                   {"psx.feature.rewind", "rewind", "Rewind", "", true},  // has its own Settings page
                   {"pkg", "b", "B", "", false},
                   {"pkg", "c", "C", "", true},
                   {"pkg", "d", "D", "", true}};
  host.refuse = "d";
  char status[256] = {};
  EXPECT_FALSE(disable_all_mods(&host.ops, status));
  EXPECT_STREQ(status, "Host says no.");
  // a and c go off, d refuses, then the two that succeeded are switched back in reverse order.
  // Neither b nor rewind appears, so the undo touches just what this call changed.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"a-", "c-", "d-", "c+", "a+"}));
  EXPECT_TRUE(host.features[0].enabled);
  EXPECT_TRUE(host.features[3].enabled);

  // The host still refuses but now has no text of its own, so the general failure text is used.
  host.error = "";
  host.calls.clear();
  EXPECT_FALSE(disable_all_mods(&host.ops, status));
  EXPECT_STREQ(status, "The mod operation failed.");

  // With no refusal the whole pass succeeds, and rewind still stays on.
  host.refuse.clear();
  EXPECT_TRUE(disable_all_mods(&host.ops, status));
  EXPECT_STREQ(status, "All mod features disabled. Changes apply on PLAY.");
  EXPECT_TRUE(host.features[1].enabled);

  // Having nothing to disable counts as success.
  host.features.clear();
  EXPECT_TRUE(disable_all_mods(&host.ops, status));
}

TEST(ContentMods, FailureTextAndDefaults) {
  char out[256];
  mod_failure_text(nullptr, out);
  EXPECT_STREQ(out, "The mod operation failed.");
  ModHostOps ops{};
  // A host whose error callback returns null gets the same fallback text as no host at all.
  ops.last_error = [](void*) -> const char* { return nullptr; };
  mod_failure_text(&ops, out);
  EXPECT_STREQ(out, "The mod operation failed.");
  EXPECT_STREQ(mod_package_extension(&ops), ".duroro");
  EXPECT_STREQ(mod_package_label(&ops), "Palvex mod package (.duroro)");
  ops.package_extension = ".genmod";
  EXPECT_STREQ(mod_package_extension(&ops), ".genmod");
  EXPECT_STREQ(mod_feature_settings_page("psx.enhancement.pgxp"), "Display");
  EXPECT_STREQ(mod_feature_settings_page("psx.feature.rewind"), "General");
  // Null means that the feature has no Settings page of its own.
  EXPECT_EQ(mod_feature_settings_page("audio-output"), nullptr);
}

struct PresetHost {
  int count = 2;
  std::vector<std::string> applied;
  bool refuse = false;
  ModHostOps ops{};
  PresetHost() {
    ops.user = this;
    ops.preset_count = [](void* u) { return static_cast<PresetHost*>(u)->count; };
    ops.preset_info = [](void*, int i, ModPreset* p) {
      std::snprintf(p->id, sizeof p->id, "%s", i == 0 ? "faithful" : "faithful");  // two presets, one id
      std::snprintf(p->label, sizeof p->label, "Preset %d", i);
      return 1;
    };
    ops.current_preset = [](void*, const LauncherSettings*) -> const char* { return nullptr; };
    // The id is recorded before the refusal is applied, so applied counts attempts, not successes.
    ops.apply_preset = [](void* u, const char* id, LauncherSettings*) {
      auto* h = static_cast<PresetHost*>(u);
      h->applied.push_back(id);
      return h->refuse ? 0 : 1;
    };
    ops.last_error = [](void*) { return ""; };
  }
};

TEST(ContentMods, Presets) {
  PresetHost host;
  char status[256] = "old";
  // Success clears the status, so the earlier "old" must be gone.
  EXPECT_EQ(apply_mod_preset(&host.ops, "faithful", nullptr, status), 1);
  EXPECT_EQ(host.applied.size(), 1u);  // only the first of two with the same id
  EXPECT_STREQ(status, "");
  host.refuse = true;
  EXPECT_EQ(apply_mod_preset(&host.ops, "faithful", nullptr, status), 0);
  // The host's error text is empty, and presets have a fallback text of their own.
  EXPECT_STREQ(status, "Unable to apply preset");
  std::snprintf(status, sizeof status, "kept");
  // An id the host does not list fails without touching the status, unlike a refusal by the host.
  EXPECT_EQ(apply_mod_preset(&host.ops, "unknown", nullptr, status), 0);
  EXPECT_STREQ(status, "kept");
  host.count = 65;
  host.applied.clear();
  // With 65 presets reported the call fails before it applies one, although the id itself is
  // listed.
  EXPECT_EQ(apply_mod_preset(&host.ops, "faithful", nullptr, status), 0);
  EXPECT_TRUE(host.applied.empty());
}

// The entry starts zeroed, so the fields not set here, such as maturity, are 0.
ModFeatureEntry entry(const char* group, const char* id, const char* label, const char* package = "p") {
  ModFeatureEntry e{};
  std::snprintf(e.info.group, sizeof e.info.group, "%s", group);
  std::snprintf(e.info.id, sizeof e.info.id, "%s", id);
  std::snprintf(e.info.label, sizeof e.info.label, "%s", label);
  std::snprintf(e.info.package_id, sizeof e.info.package_id, "%s", package);
  return e;
}

TEST(ContentMods, SortOrderAndSearch) {
  // Plain alphabetical order would not give the expected list. The entry without a group comes
  // first and Advanced comes last, although it sorts before Audio. debug-server follows y although
  // its label A sorts before C.
  std::vector<ModFeatureEntry> list = {entry("Advanced", "z", "Z"), entry("Video", "debug-server", "A"),
                                       entry("Audio", "x", "B"), entry("Video", "y", "C"), entry("", "w", "W")};
  std::sort(list.begin(), list.end(), mod_feature_sort_less);
  std::vector<std::string> ids;
  for (auto& e : list) ids.push_back(e.info.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"w", "x", "y", "debug-server", "z"}));

  ModFeatureInfo f = entry("Audio", "unfiltered", "Unfiltered audio", "audio-output").info;
  f.maturity = kMaturityExperimental;
  EXPECT_TRUE(mod_feature_search_match("", f));
  EXPECT_TRUE(mod_feature_search_match("UNFILTERED", f));
  // No text field holds this word; the match comes from the maturity set above.
  EXPECT_TRUE(mod_feature_search_match("experimental", f));
  EXPECT_FALSE(mod_feature_search_match("video", f));
}

TEST(ContentMods, BindingTokensAndIntegers) {
  std::string slots[3];
  mod_binding_split("key:4,none,mouse:3", slots);
  EXPECT_EQ(slots[0], "key:4");
  EXPECT_EQ(slots[1], "none");
  EXPECT_EQ(slots[2], "mouse:3");
  EXPECT_EQ(mod_binding_join(slots), "key:4,none,mouse:3");
  // Empty slots at the end are dropped, so key:4,none,none becomes key:4. Between used slots, as
  // in the join above, none is kept because it holds the position.
  slots[2] = "none";
  EXPECT_EQ(mod_binding_join(slots), "key:4");
  slots[0] = "none";
  EXPECT_EQ(mod_binding_join(slots), "none");
  EXPECT_EQ(mod_binding_display_name("none"), "Add...");
  EXPECT_EQ(mod_binding_display_name("wheel:up"), "Wheel up");
  EXPECT_EQ(mod_binding_display_name("mouse:2"), "Middle mouse");
  EXPECT_EQ(mod_binding_display_name("key:4", [](int) { return "A"; }), "A");
  // No key name callback is given here, and the token itself comes back.
  EXPECT_EQ(mod_binding_display_name("key:999"), "key:999");

  EXPECT_EQ(mod_integer_value("not a number", 0, 100), 0);
  // Text without a number still gives a value in range: the empty string yields the minimum, 10.
  EXPECT_EQ(mod_integer_value("", 10, 100), 10);
  EXPECT_EQ(mod_integer_value(" -5", -10, 100), -5);
  EXPECT_EQ(mod_integer_value("500", 0, 100), 100);
  EXPECT_EQ(mod_integer_snap(42, 0, 100, 5), 40);
  // Snapping goes down, not to the nearest step: 23 is closer to 25 but becomes 20, as 42 becomes
  // 40 above. A value over the range ends at the maximum.
  EXPECT_EQ(mod_integer_snap(23, 20, 180, 5), 20);
  EXPECT_EQ(mod_integer_snap(999, 20, 180, 5), 180);
}

}  // namespace
