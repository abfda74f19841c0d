// Built-in mods provider: diagnostics recording and unfiltered audio as mod options over RuntimeSettings, plus the
// dormant high-refresh and widescreen entries.
#include "host/mods.h"

#include <cstdio>
#include <cstring>

#include "host/settings.h"

// Offers a handful of g_settings fields as a list of mods through a table of callbacks.
// mods_host_ops_init fills that table in g_mods and returns it; the info callbacks turn a list
// index into a row of kEntries and combine its fixed texts with the current settings. The two
// setters find their field by id and change memory alone, and mods_builtin_commit then writes the
// values to the settings file. The commit takes its path from g_mods, so initialization has to
// come first. The two counts in g_mods decide which rows are listed and at which index.
ModsProvider g_mods;

namespace {

// The values index kEntries, so the enumerators and the rows must stay in the same order.
enum BuiltinMod { kDiagnostics, kAudio, kHighRefresh, kWidescreen };

// One row feeds two records: id to flag fill the package, option_id to choices its single option.
struct BuiltinEntry {
  const char* id;
  const char* title;
  const char* description;
  const char* author;   // diagnostics and widescreen only
  const char* licence;  // diagnostics and widescreen only
  // Reported as the package's setting_count, while choices below is reported as the option's.
  int32_t flag;
  const char* option_id;
  const char* option_title;
  const char* category;
  const char* option_description;
  const char* status_on;  // none: no status text
  const char* status_off;
  int32_t choices;
};

constexpr const char* kAuthor = "Trelvane runtime";
constexpr const char* kLicence = "Built-in";

constexpr BuiltinEntry kEntries[] = {
    {"playtest-diagnostics", "Playtest Diagnostics",
     "Automatically record replayable bug reports in logs. Attach the replay and its sidecars when reporting a "
     "problem.",
     kAuthor, kLicence, 0, "replay", "Replayable feedback", "Diagnostics",
     "Default on. Records controller inputs, settings, mods and state checks for offline reproduction. Zip the "
     "game's feedback replay and all sidecars from logs after a problem.",
     "Recording on next launch", "Disabled", 0},
    {"audio-output", "Audio", "Native sound output options.", nullptr, nullptr, 0, "unfiltered", "Unfiltered audio",
     "Audio", "Bypass native hardware low-pass filters. A separate enhanced FM path retains its own sound.", nullptr,
     nullptr, 0},
    {"high-refresh", "High refresh rate",
     "Interpolate camera and actors between original game ticks. Adds one tick of visual latency; game and audio "
     "speed stay unchanged.",
     nullptr, nullptr, 1, "interpolation", "High refresh rate", "Presentation",
     "Smooth camera and actors at 120 Hz, 144 Hz or the display refresh. Original simulation and audio rate; one "
     "tick of visual latency. Unsupported scenes repeat their completed image.",
     nullptr, nullptr, 1},
    {"custom-widescreen", "Widescreen", "Custom scene renderer with expanded scenery, objects and screen-anchored HUD.",
     kAuthor, kLicence, 1, "widescreen", "Widescreen", "Presentation",
     "Use the custom scene renderer. Adaptive follows the entire window without a 32:9 cap. Disabled restores "
     "native rendering.",
     "Enabled (experimental)", "Disabled (native renderer)", 1},
};

// Value lists of the two choices: name and label.
constexpr const char* kRateValues[4][2] = {
    {"off", "Off (original rate)"}, {"120", "120 Hz"}, {"144", "144 Hz"}, {"display", "Display refresh rate"}};
// The position is the stored setting: mods_widescreen_aspect 2 is "21:9". Rates differ, being
// stored as 120, 144 or -1, so rate_name maps them by value instead.
constexpr const char* kAspectValues[4][2] = {
    {"fit", "Adaptive (fit window)"}, {"16:9", "16:9"}, {"21:9", "21:9"}, {"32:9", "32:9 (experimental)"}};

// Takes the array by reference so that its size comes along. A longer text is cut and still
// terminated, and null becomes an empty text, as for the entries without an author.
template <size_t N>
void put(char (&dst)[N], const char* text) {
  std::snprintf(dst, N, "%s", text ? text : "");
}

// Null equals nothing, not even another null, so the callbacks can pass ids on without checking
// them first.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// High refresh has no switch of its own: a non-zero rate, -1 for the display rate included, counts
// as on.
int32_t entry_enabled(int which) {
  const RuntimeSettings& s = g_settings;
  switch (which) {
    case kDiagnostics: return s.mods_diagnostics_enabled;
    case kAudio: return s.bypass_filter;
    case kHighRefresh: return s.presentation_rate != 0 ? 1 : 0;
    default: return s.mods_widescreen_enabled;
  }
}

// Entry of list index n, or -1 past the end.
int entry_at(int n) {
  // Order of the list: widescreen, diagnostics, high refresh, audio. With both counts 1 the
  // indices 0 to 3 give exactly that; with both 0, index 0 is diagnostics and 1 is audio. Audio is
  // tested first because without high refresh its index is w + 1.
  const int h = g_mods.high_refresh_count, w = g_mods.widescreen_count;
  if (n < 0 || n >= h + w + 2) return -1;
  if (n == h + w + 1) return kAudio;
  if (h != 0 && n == w + 1) return kHighRefresh;
  if (n == w) return kDiagnostics;
  return kWidescreen;
}

// A rate outside the known ones reads as "off", so the name is always one that kRateValues holds.
const char* rate_name(int32_t rate) {
  return rate == 120 ? "120" : rate == 144 ? "144" : rate == -1 ? "display" : "off";
}

// An index outside 0..3 falls back to "fit" instead of reading past the table.
const char* aspect_name(int32_t aspect) { return kAspectValues[aspect >= 0 && aspect < 4 ? aspect : 0][0]; }

// The entry of list index n with its record zeroed; none (nothing written) for a missing record or index.
const BuiltinEntry* entry_record(int n, void* record, size_t size, int* which) {
  *which = entry_at(n);
  // *which is already set here and is -1 for a bad index, so callers go by the returned pointer
  // before using it.
  if (!record || *which < 0) return nullptr;
  std::memset(record, 0, size);
  return &kEntries[*which];
}

// The rate option is refused by every callback that asks here while high refresh is not listed.
bool is_rate(const char* mod_id, const char* option_id) {
  return g_mods.high_refresh_count != 0 && same(mod_id, "high-refresh") && same(option_id, "interpolation");
}
// Does not look at widescreen_count: the option can be read and set by its ids even while the list
// leaves it out.
bool is_aspect(const char* mod_id, const char* option_id) {
  return same(mod_id, "custom-widescreen") && same(option_id, "widescreen");
}

}  // namespace

// The returned pointer refers to g_mods and stays valid for the whole run. A second call resets
// both counts, the path and the error, so a count meant to list a dormant entry must be set after
// this call.
const ModHostOps* mods_host_ops_init(const char* settings_path) {
  ModsProvider& p = g_mods;
  p.high_refresh_count = 0;
  p.widescreen_count = 0;
  p.commit_path = settings_path ? settings_path : "";
  p.error[0] = '\0';
  // Clears the entries that are not assigned below, so nothing is left from an earlier call.
  p.ops = ModHostOps{};
  p.ops.package_count = mods_builtin_count;
  p.ops.package_info = mods_builtin_info;
  p.ops.commit = mods_builtin_commit;
  p.ops.last_error = mods_builtin_last_error;
  // Each mod has exactly one option, so the same function counts both and index n means the same
  // entry in either list.
  p.ops.feature_count = mods_builtin_count;
  p.ops.feature_info = mods_builtin_option_info;
  p.ops.feature_setting_info = mods_builtin_choice_info;
  p.ops.feature_setting_value = mods_builtin_choice_value;
  p.ops.feature_set_enabled = mods_builtin_set_option;
  p.ops.feature_set_setting = mods_builtin_set_choice;
  p.ops.package_extension = ".genmod";
  p.ops.package_label = "Trelvane mod package";
  return &p.ops;
}

// The 2 stands for diagnostics and audio, which are listed whatever the counts; entry_at uses the
// same sum as its bound.
int mods_builtin_count(void*) { return g_mods.high_refresh_count + g_mods.widescreen_count + 2; }

int mods_builtin_info(void*, int index, ModPackageInfo* out) {
  int which = 0;
  const BuiltinEntry* entry = entry_record(index, out, sizeof *out, &which);
  if (!entry) return 0;
  const BuiltinEntry& e = *entry;
  put(out->id, e.id);
  put(out->version, "1");
  put(out->title, e.title);
  put(out->author, e.author);
  put(out->description, e.description);
  put(out->licence, e.licence);
  out->enabled = entry_enabled(which);
  out->setting_count = e.flag;
  return 1;
}

int mods_builtin_option_info(void*, int index, ModFeatureInfo* out) {
  int which = 0;
  const BuiltinEntry* entry = entry_record(index, out, sizeof *out, &which);
  if (!entry) return 0;
  const BuiltinEntry& e = *entry;
  const int32_t on = entry_enabled(which);
  put(out->id, e.option_id);
  put(out->package_id, e.id);
  put(out->package_version, "1");
  put(out->package_title, e.title);
  put(out->label, e.option_title);
  put(out->author, e.author);
  put(out->description, e.option_description);
  put(out->group, e.category);
  // The text follows the current setting. Audio and high refresh have null for both states, which
  // leaves the status empty.
  put(out->status, on ? e.status_on : e.status_off);
  out->enabled = on;
  out->setting_count = e.choices;
  return 1;
}

int mods_builtin_choice_info(void*, const char* mod_id, const char* option_id, int choice, ModSetting* out) {
  // An option has a single choice setting, so 0 is the only index accepted.
  if (!out || choice != 0 || !mod_id) return 0;
  const bool rate = is_rate(mod_id, option_id);
  if (!rate && !is_aspect(mod_id, option_id)) return 0;
  // Cleared only after the ids matched, so a refused call leaves the caller's record as it was.
  // The rate branch relies on this for its empty description.
  std::memset(out, 0, sizeof *out);
  if (rate) {
    put(out->id, "rate");
    put(out->label, "Presentation rate");
    put(out->value, rate_name(g_settings.presentation_rate));
    put(out->default_value, "off");
  } else {
    put(out->id, "aspect");
    put(out->label, "Aspect ratio");
    put(out->description, "Fixed 16:9, 21:9, 32:9, or Adaptive to fit the window. Pixels are not stretched.");
    put(out->value, aspect_name(g_settings.mods_widescreen_aspect));
    put(out->default_value, "fit");
  }
  out->kind = 1;
  out->step = 1;
  // Must equal the number of rows in kRateValues and kAspectValues, and the upper bound 3 in
  // mods_builtin_choice_value.
  out->choice_count = 4;
  return 1;
}

int mods_builtin_choice_value(void*, const char* mod_id, const char* option_id, const ModSetting* choice,
                              int value, ModSettingValue* out) {
  if (!out || !choice || value < 0 || value > 3) return 0;
  const char* choice_id = choice->id;
  const char* const* pair = nullptr;
  // Setting id and option must belong together: "rate" asked for the widescreen option finds no
  // pair and returns 0.
  if (same(choice_id, "rate") && is_rate(mod_id, option_id))
    pair = kRateValues[value];
  else if (same(choice_id, "aspect") && is_aspect(mod_id, option_id))
    pair = kAspectValues[value];
  if (!pair) return 0;
  std::memset(out, 0, sizeof *out);
  put(out->name, pair[0]);
  put(out->label, pair[1]);
  return 1;
}

int mods_builtin_set_option(void*, const char* mod_id, const char* option_id, int on) {
  RuntimeSettings& s = g_settings;
  const int32_t v = on != 0 ? 1 : 0;
  if (same(mod_id, "audio-output") && same(option_id, "unfiltered")) {
    s.bypass_filter = v;
  } else if (is_rate(mod_id, option_id)) {
    // Switching on keeps a rate already chosen, so 144 stays 144, and starts from 120 otherwise.
    // Switching off stores 0 and so forgets the rate: 144, off, on ends at 120.
    s.presentation_rate = v ? (s.presentation_rate != 0 ? s.presentation_rate : 120) : 0;
  } else if (same(mod_id, "playtest-diagnostics") && same(option_id, "replay")) {
    s.mods_diagnostics_enabled = v;
  } else if (is_aspect(mod_id, option_id)) {
    s.mods_widescreen_enabled = v;
  } else {
    // Unknown ids change nothing and are reported to the caller.
    return 0;
  }
  return 1;
}

int mods_builtin_set_choice(void*, const char* mod_id, const char* option_id, const char* choice_id,
                            const char* value) {
  if (!value) return 0;
  RuntimeSettings& s = g_settings;
  if (is_rate(mod_id, option_id) && same(choice_id, "rate")) {
    static constexpr struct {
      const char* name;
      int32_t rate;
    } kRates[] = {{"off", 0}, {"120", 120}, {"144", 144}, {"display", -1}};
    for (const auto& r : kRates) {
      if (same(value, r.name)) {
        // Choosing "off" here also switches the option off, since its enabled state is read from
        // the rate.
        s.presentation_rate = r.rate;
        return 1;
      }
    }
    return 0;
  }
  if (is_aspect(mod_id, option_id) && same(choice_id, "aspect")) {
    // Two names lead to 0: "adaptive" is accepted as well, but aspect_name reports "fit"
    // afterwards. Choosing an aspect does not switch widescreen on.
    static constexpr struct {
      const char* name;
      int32_t aspect;
    } kAspects[] = {{"adaptive", 0}, {"fit", 0}, {"16:9", 1}, {"21:9", 2}, {"32:9", 3}};
    for (const auto& a : kAspects) {
      if (same(value, a.name)) {
        s.mods_widescreen_aspect = a.aspect;
        return 1;
      }
    }
  }
  return 0;
}

int mods_builtin_commit(void*, const char*) {
  RuntimeSettings& s = g_settings;
  // These must be copies taken before the load, since s refers to g_settings itself. A further mod
  // value needs a copy here, its restore below and its place in the field list.
  const int32_t ws = s.mods_widescreen_enabled, aspect = s.mods_widescreen_aspect,
                diag = s.mods_diagnostics_enabled, rate = s.presentation_rate, bypass = s.bypass_filter;
  // Emptied first, so that after a successful commit mods_builtin_last_error returns an empty
  // text.
  g_mods.error[0] = '\0';
  settings_load(g_mods.commit_path.c_str());
  s.mods_widescreen_enabled = ws;
  s.mods_widescreen_aspect = aspect;
  s.mods_diagnostics_enabled = diag;
  s.presentation_rate = rate;
  s.bypass_filter = bypass;
  // Only the lines of mod values that differ from the file are written; every other line stays as it is.
  if (!settings_save_fields(g_mods.commit_path.c_str(),
                            {&RuntimeSettings::mods_widescreen_enabled, &RuntimeSettings::mods_widescreen_aspect,
                             &RuntimeSettings::mods_diagnostics_enabled, &RuntimeSettings::presentation_rate,
                             &RuntimeSettings::bypass_filter})) {
    put(g_mods.error, "Unable to save widescreen settings.ini");
    // The values stay in g_settings, so a later commit can try again.
    return 0;
  }
  return 1;
}

// Points into g_mods: the text changes with the next commit or initialization, so a caller that
// keeps it must copy it.
const char* mods_builtin_last_error(void*) { return g_mods.error; }
