// A mod host for the launcher tests: packages with versions and settings, features with settings, resources and
// validation entries, load failures and presets, all in memory; every call that changes something is logged.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/shell/mod_host.h"

// Backs a ModHostOps table with plain vectors that a test fills directly, so launcher code reads
// and changes mods through ordinary host callbacks. install() points the table's user pointer at
// this object, and the callbacks cast it back to reach the shared state. Reads check their index
// or ids and copy an entry out; changes first go through act(), which logs them and decides
// whether they are refused. Call install() or reset() before handing out ops, since the table is
// empty until then.
struct FakeMods {
  struct Feature {
    ModFeatureInfo info{};
    std::vector<ModSetting> settings;
    // Runs parallel to settings: values[k] holds the choices of settings[k]. It may be shorter,
    // and the settings past its end then report no values.
    std::vector<std::vector<ModSettingValue>> values;  // per setting
    std::vector<ModResource> resources;
    std::vector<ModDiagnostic> validation;
  };
  struct Package {
    ModPackageInfo info{};
    std::vector<std::string> versions;
  };
  std::vector<Package> packages;
  std::vector<Feature> features;
  std::vector<ModDiagnostic> load_failures;
  std::vector<ModPreset> presets;
  std::string current_preset;
  std::vector<std::string> log;
  // Empty refuses nothing. With "set core/", the line "set core/hud size=2" fails while "enable
  // core/hud" still goes through.
  std::string refuse;  // a call whose log line starts with this fails
  std::string error = "The host said no.";
  ModHostOps ops{};

  // One instance lives for the whole process, so what one test leaves behind is seen by the next
  // until reset() runs.
  static FakeMods& get() {
    static FakeMods f;
    return f;
  }

  template <size_t N>
  static void put(char (&dst)[N], const std::string& s) {
    // Text longer than N - 1 characters is cut and still terminated.
    std::snprintf(dst, N, "%s", s.c_str());
  }
  // Returns the stored feature so that a test can go on to fill its settings, values, resources
  // and validation. The reference points into features, and another add_feature may reallocate
  // that vector, so finish one feature before adding the next.
  Feature& add_feature(const std::string& package, const std::string& id, const std::string& label,
                       const std::string& group, bool enabled) {
    Feature f;
    put(f.info.package_id, package);
    put(f.info.id, id);
    put(f.info.label, label);
    put(f.info.group, group);
    put(f.info.package_title, package);
    f.info.enabled = enabled;
    features.push_back(f);
    return features.back();
  }
  static ModResource resource(const std::string& id, const std::string& label, const std::string& kind,
                              bool required, const std::string& path = "") {
    ModResource r{};
    put(r.id, id);
    put(r.label, label);
    put(r.kind, kind);
    put(r.path, path);
    put(r.patterns, "*.bin,*.dat");
    r.required = required;
    return r;
  }

  // Both ids must match, so two packages may use the same feature id. Null means there is no such
  // pair; the pointer lasts only until features changes.
  Feature* find(const char* package, const char* id) {
    for (Feature& f : features)
      if (std::strcmp(f.info.package_id, package) == 0 && std::strcmp(f.info.id, id) == 0) return &f;
    return nullptr;
  }
  // The line is logged before refuse is looked at, so a refused call still shows up in log. False
  // means refused, which the callbacks pass on as 0.
  bool act(const std::string& line) {
    log.push_back(line);
    return refuse.empty() || line.compare(0, refuse.size(), refuse) != 0;
  }

  // The lambdas capture nothing, as they must to become plain function pointers, and reach this
  // object through ops.user. A copied FakeMods needs its own install(), or its ops would still act
  // on the source.
  void install() {
    ops = ModHostOps{};
    ops.user = this;
    auto self = [](void* u) { return static_cast<FakeMods*>(u); };
    (void)self;
    ops.package_count = [](void* u) { return int(static_cast<FakeMods*>(u)->packages.size()); };
    ops.package_info = [](void* u, int i, ModPackageInfo* out) {
      auto* f = static_cast<FakeMods*>(u);
      if (i < 0 || size_t(i) >= f->packages.size()) return 0;
      *out = f->packages[size_t(i)].info;
      return 1;
    };
    ops.package_version_count = [](void* u, const char* id) {
      for (auto& p : static_cast<FakeMods*>(u)->packages)
        if (std::strcmp(p.info.id, id) == 0) return int(p.versions.size());
      return 0;
    };
    ops.package_version_info = [](void* u, const char* id, int i, ModPackageVersion* out) {
      for (auto& p : static_cast<FakeMods*>(u)->packages)
        if (std::strcmp(p.info.id, id) == 0 && i >= 0 && size_t(i) < p.versions.size()) {
          put(out->version, p.versions[size_t(i)]);
          // Worked out by comparison with the package's own version: with versions 1.0 and 1.1 and
          // info.version 1.1, only index 1 is marked current.
          out->current = p.versions[size_t(i)] == p.info.version;
          return 1;
        }
      return 0;
    };
    // Selecting, installing and removing are only logged. The packages vector keeps its contents,
    // so a test that needs the new state sets it itself.
    ops.package_select_version = [](void* u, const char* id, const ModPackageVersion* v) {
      return int(static_cast<FakeMods*>(u)->act(std::string("version ") + id + " " + v->version));
    };
    ops.package_install = [](void* u, const char* path) {
      return int(static_cast<FakeMods*>(u)->act(std::string("install ") + path));
    };
    ops.package_remove = [](void* u, const char* id, const char* version) {
      return int(static_cast<FakeMods*>(u)->act(std::string("remove ") + id + " " + version));
    };
    ops.last_error = [](void* u) { return static_cast<FakeMods*>(u)->error.c_str(); };
    ops.feature_count = [](void* u) { return int(static_cast<FakeMods*>(u)->features.size()); };
    ops.feature_info = [](void* u, int i, ModFeatureInfo* out) {
      auto* f = static_cast<FakeMods*>(u);
      if (i < 0 || size_t(i) >= f->features.size()) return 0;
      *out = f->features[size_t(i)].info;
      // Taken from the vector at query time, so a test need not keep info.setting_count in step.
      out->setting_count = int(f->features[size_t(i)].settings.size());
      return 1;
    };
    ops.feature_setting_info = [](void* u, const char* p, const char* id, int i, ModSetting* out) {
      Feature* f = static_cast<FakeMods*>(u)->find(p, id);
      if (!f || i < 0 || size_t(i) >= f->settings.size()) return 0;
      *out = f->settings[size_t(i)];
      return 1;
    };
    ops.feature_setting_value = [](void* u, const char* p, const char* id, const ModSetting* s, int i,
                                   ModSettingValue* out) {
      Feature* f = static_cast<FakeMods*>(u)->find(p, id);
      if (!f) return 0;
      // Finds the setting's position by id, then uses that position in values. Checking k against
      // values.size() covers settings that were given no value list.
      for (size_t k = 0; k < f->settings.size(); ++k)
        if (std::strcmp(f->settings[k].id, s->id) == 0 && k < f->values.size() && i >= 0 &&
            size_t(i) < f->values[k].size()) {
          *out = f->values[k][size_t(i)];
          return 1;
        }
      return 0;
    };
    ops.feature_set_enabled = [](void* u, const char* p, const char* id, int on) {
      auto* self = static_cast<FakeMods*>(u);
      // A refusal returns before the feature is touched. An unknown feature is still logged and
      // answered with 1, as in the setting and resource calls below.
      if (!self->act(std::string(on ? "enable " : "disable ") + p + "/" + id)) return 0;
      if (Feature* f = self->find(p, id)) f->info.enabled = on;
      return 1;
    };
    ops.feature_set_setting = [](void* u, const char* p, const char* id, const char* setting, const char* value) {
      auto* self = static_cast<FakeMods*>(u);
      if (!self->act(std::string("set ") + p + "/" + id + " " + setting + "=" + value)) return 0;
      // Stores the new value so that later reads return it. It isn't compared with values, and an
      // id that matches no setting changes nothing.
      if (Feature* f = self->find(p, id))
        for (ModSetting& s : f->settings)
          if (std::strcmp(s.id, setting) == 0) put(s.value, value);
      return 1;
    };
    ops.validation_count = [](void* u, const char* p, const char* id) {
      Feature* f = static_cast<FakeMods*>(u)->find(p, id);
      return f ? int(f->validation.size()) : 0;
    };
    ops.validation_entry = [](void* u, const char* p, const char* id, int i, ModDiagnostic* out) {
      Feature* f = static_cast<FakeMods*>(u)->find(p, id);
      if (!f || i < 0 || size_t(i) >= f->validation.size()) return 0;
      *out = f->validation[size_t(i)];
      return 1;
    };
    ops.resource_count = [](void* u, const char* p, const char* id) {
      Feature* f = static_cast<FakeMods*>(u)->find(p, id);
      return f ? int(f->resources.size()) : 0;
    };
    ops.resource_info = [](void* u, const char* p, const char* id, int i, ModResource* out) {
      Feature* f = static_cast<FakeMods*>(u)->find(p, id);
      if (!f || i < 0 || size_t(i) >= f->resources.size()) return 0;
      *out = f->resources[size_t(i)];
      return 1;
    };
    ops.resource_set = [](void* u, const char* p, const char* id, const char* resource, const char* path) {
      auto* self = static_cast<FakeMods*>(u);
      if (!self->act(std::string("resource ") + p + "/" + id + " " + resource + "=" + path)) return 0;
      if (Feature* f = self->find(p, id))
        for (ModResource& r : f->resources)
          if (std::strcmp(r.id, resource) == 0) put(r.path, path);
      return 1;
    };
    ops.load_failure_count = [](void* u) { return int(static_cast<FakeMods*>(u)->load_failures.size()); };
    ops.load_failure_entry = [](void* u, int i, ModDiagnostic* out) {
      auto* f = static_cast<FakeMods*>(u);
      if (i < 0 || size_t(i) >= f->load_failures.size()) return 0;
      *out = f->load_failures[size_t(i)];
      return 1;
    };
    ops.preset_count = [](void* u) { return int(static_cast<FakeMods*>(u)->presets.size()); };
    ops.preset_info = [](void* u, int i, ModPreset* out) {
      auto* f = static_cast<FakeMods*>(u);
      if (i < 0 || size_t(i) >= f->presets.size()) return 0;
      *out = f->presets[size_t(i)];
      return 1;
    };
    ops.current_preset = [](void* u, const LauncherSettings*) {
      return static_cast<FakeMods*>(u)->current_preset.c_str();
    };
    ops.apply_preset = [](void* u, const char* id, LauncherSettings*) {
      return int(static_cast<FakeMods*>(u)->act(std::string("preset ") + id));
    };
  }
  void reset() {
    *this = FakeMods();
    // The assignment above also wiped ops, user pointer included, so the table has to be filled
    // again. Feature pointers obtained earlier are no longer valid.
    install();
  }
};
