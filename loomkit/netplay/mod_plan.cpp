// What the room's mod plan still needs: the files this machine lacks for it, and the labels of the files another
// member still has to select, both asked of the launcher's mod manager.
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/netplay/lobby.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/shell.h"

namespace {

// Splits at a separator, leaving out empty parts.
std::vector<std::string> split(const char* text, char sep) {
  std::vector<std::string> out;
  std::string part;
  // A null text ends the loop at once and gives an empty list.
  for (const char* p = text; p && *p; ++p) {
    if (*p == sep) {
      if (!part.empty()) out.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  if (!part.empty()) out.push_back(part);
  return out;
}

// each_required_resource calls both slots unchecked, so its callers must pass this test first.
bool has_resource_ops(const ModHostOps* ops) { return ops && ops->resource_count && ops->resource_info; }

// Required resources of one feature, in the mod manager's order.
template <typename Fn>
void each_required_resource(const ModHostOps* ops, const char* package, const char* feature, Fn fn) {
  const int n = ops->resource_count(ops->user, package, feature);
  for (int i = 0; i < n; ++i) {
    // Zeroed for each call, so nothing carries over from the previous resource.
    ModResource r{};
    if (!ops->resource_info(ops->user, package, feature, i, &r)) continue;
    // The label is compared and copied as a C string later, so its end is forced here.
    r.label[sizeof r.label - 1] = '\0';
    if (r.required) fn(r);
  }
}

}  // namespace

// Walks enabled plan entries, then their features, then each feature's required resources, and
// keeps the unsatisfied ones. Without the needed slots the result is empty, which looks the same
// as nothing missing.
std::vector<ModPlanFile> mod_plan_missing_files(const LauncherModel* m, const NetplayInterface* api) {
  std::vector<ModPlanFile> files;
  const ModHostOps* ops = m ? m->mods : nullptr;
  if (!has_resource_ops(ops) || !api || !api->mod_plan_count || !api->get_mod_plan_entry) return files;
  const int n = api->mod_plan_count(api->user);
  for (int i = 0; i < n; ++i) {
    ModPlanEntry e{};
    if (!api->get_mod_plan_entry(api->user, i, &e) || !e.enabled) continue;
    // split and the mod manager read these as C strings, so each is ended within its own array.
    e.package_id[sizeof e.package_id - 1] = e.name[sizeof e.name - 1] = e.features[sizeof e.features - 1] = '\0';
    for (const std::string& feature : split(e.features, ',')) {
      each_required_resource(ops, e.package_id, feature.c_str(), [&](const ModResource& r) {
        if (r.satisfied) return;
        // A file needed by several features is listed once, under the first that asked for it. The
        // return leaves only the lambda, so the walk goes on with the next resource.
        for (const ModPlanFile& f : files)
          if (std::strcmp(f.resource.label, r.label) == 0) return;
        files.push_back({e.package_id, feature, e.name, r});
      });
    }
  }
  return files;
}

std::string mod_files_text(const LauncherModel* m, const char* needs) {
  const ModHostOps* ops = m ? m->mods : nullptr;
  std::vector<std::string> labels;
  auto add = [&labels](const std::string& label) {
    for (const std::string& l : labels)
      if (l == label) return;
    labels.push_back(label);
  };
  for (const std::string& item : split(needs, ';')) {
    // Cuts at the first slash, so "pack/a/b" means package "pack" and feature "a/b"; an item
    // without a slash is skipped.
    const size_t slash = item.find('/');
    if (slash == std::string::npos) continue;
    const std::string package = item.substr(0, slash), feature = item.substr(slash + 1);
    bool any = false;
    if (has_resource_ops(ops))
      each_required_resource(ops, package.c_str(), feature.c_str(), [&](const ModResource& r) {
        any = true;
        add(r.label);
      });
    // When the mod manager is absent or reports no required resource, the feature id stands in for
    // the labels, so the need still shows.
    if (!any) add(feature);
  }
  std::string text;
  // Labels keep the order in which they were first met.
  for (const std::string& l : labels) text += (text.empty() ? "" : ", ") + l;
  return text;
}
