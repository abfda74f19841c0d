// Rules every mods page shares over the host's table: failure text, built-in packages, hidden features, search,
// sort order, Disable all, preset apply, binding tokens and the integer editor's value rules.
#include "loomkit/content/content.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/content/content_util.h"

using namespace content;

namespace {

// Applies the rules shared by the mod screens to the host's callback table and to setting text,
// and draws nothing. Host slots may be null, so the functions that call the host test the slots
// they need and otherwise give a neutral answer. Feature lists are filtered and ordered here,
// binding text is split into three slots and joined again, and integer text is clamped and
// snapped. Disable all and preset apply leave their outcome as text in the caller's 256-byte
// status buffer.
const char* const kBuiltinPackages[] = {
    "psx.enhancement.crt-filter", "psx.enhancement.image-filtering", "psx.enhancement.internal-resolution",
    "psx.enhancement.pgxp",       "psx.enhancement.enhanced-audio",  "psx.feature.rewind",
    "psx.runtime.settings"};

// Folds ASCII letters only; other bytes, such as those of accented UTF-8 letters, stay as they are
// and must match exactly.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool contains_nocase(const std::string& haystack, const char* needle) {
  return lower(haystack).find(lower(needle)) != std::string::npos;
}

}  // namespace

const char* mod_package_extension(const ModHostOps* ops) {
  return ops && !empty(ops->package_extension) ? ops->package_extension : ".duroro";
}

const char* mod_package_label(const ModHostOps* ops) {
  return ops && !empty(ops->package_label) ? ops->package_label : "Palvex mod package (.duroro)";
}

bool mod_builtin_package(const char* package_id) {
  if (!package_id) return false;
  for (const char* id : kBuiltinPackages)
    if (std::strcmp(id, package_id) == 0) return true;
  return false;
}

const char* mod_feature_settings_page(const char* package_id) {
  if (!package_id) return nullptr;
  static const char* const kDisplay[] = {"psx.enhancement.crt-filter", "psx.enhancement.image-filtering",
                                         "psx.enhancement.internal-resolution", "psx.enhancement.pgxp"};
  for (const char* id : kDisplay)
    if (std::strcmp(id, package_id) == 0) return "Display";
  if (std::strcmp(package_id, "psx.enhancement.enhanced-audio") == 0 || std::strcmp(package_id, "psx.feature.rewind") == 0)
    return "General";
  if (std::strcmp(package_id, "psx.runtime.settings") == 0) return "Runtime";
  return nullptr;
}

// Unless the host hides features, every package is visible. If it does, a package is hidden when
// it has features and all that can be read are marked hidden_unless_enabled; one without features
// stays visible.
bool mod_feature_visible(const ModHostOps* ops, const ModPackageInfo* package) {
  if (!ops || !ops->feature_count || !ops->feature_info || !package || !ops->hide_hidden_features) return true;
  int count = ops->feature_count(ops->user);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    ModFeatureInfo f{};
    if (!ops->feature_info(ops->user, i, &f)) continue;
    f.package_id[sizeof f.package_id - 1] = '\0';
    if (std::strcmp(f.package_id, package->id) != 0) continue;
    if (!f.hidden_unless_enabled) return true;
    any = true;
  }
  return !any;
}

bool mod_feature_search_match(const char* search, const ModFeatureInfo& f) {
  if (empty(search)) return true;
  // Searched as one string, so the maturity words added below let a search for "experimental" find
  // tagged features.
  std::string text = std::string(f.label) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                     f.package_title + " " + f.package_id + " " + f.status;
  if (f.maturity == kMaturityExperimental) text += " EXPERIMENTAL";
  if (f.maturity == kMaturityDeveloper) text += " DEVELOPER";
  return contains_nocase(text, search);
}

bool mod_search_match(const char* search, const ModPackageInfo& p) {
  if (empty(search)) return true;
  return contains_nocase(std::string(p.title) + " " + p.id + " " + p.author + " " + p.description, search);
}

bool mod_feature_sort_less(const ModFeatureEntry& a, const ModFeatureEntry& b) {
  const ModFeatureInfo &x = a.info, &y = b.info;
  bool xa = std::strcmp(x.group, "Advanced") == 0, ya = std::strcmp(y.group, "Advanced") == 0;
  // When just one side is in Advanced, the answer is whether that is b, which puts Advanced last.
  // The same pattern puts debug-server last in its group.
  if (xa != ya) return ya;
  if (int c = std::strcmp(x.group, y.group)) return c < 0;
  bool xd = std::strcmp(x.id, "debug-server") == 0, yd = std::strcmp(y.id, "debug-server") == 0;
  if (xd != yd) return yd;
  if (int c = std::strcmp(x.label, y.label)) return c < 0;
  if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
  return std::strcmp(x.id, y.id) < 0;
}

bool disable_all_mods(const ModHostOps* ops, char mod_status[256]) {
  if (!ops || !ops->feature_count || !ops->feature_info || !ops->feature_set_enabled) return false;
  int count = ops->feature_count(ops->user);
  // All features are read before the first is switched, so a failed read changes nothing.
  std::vector<ModFeatureInfo> all(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    if (!ops->feature_info(ops->user, i, &all[size_t(i)])) {
      mod_failure_text(ops, mod_status);
      return false;
    }
  }
  std::vector<size_t> switched;
  for (size_t i = 0; i < all.size(); ++i) {
    const ModFeatureInfo& f = all[i];
    if (mod_feature_settings_page(f.package_id)) continue;
    if (f.hidden_unless_enabled && ops->hide_hidden_features) continue;
    if (!f.enabled) continue;
    if (!ops->feature_set_enabled(ops->user, f.package_id, f.id, 0)) {
      // Saved before the rollback, because the host calls below may replace the last error.
      char kept[256] = {};
      const char* text = ops->last_error ? ops->last_error(ops->user) : nullptr;
      copy_text(kept, sizeof kept, text);
      // Undone newest first: if 0 and 2 were switched off and 5 refuses, 2 is turned on again and
      // then 0.
      for (auto it = switched.rbegin(); it != switched.rend(); ++it)
        ops->feature_set_enabled(ops->user, all[*it].package_id, all[*it].id, 1);
      if (kept[0])
        copy_text(mod_status, 256, kept);
      else
        copy_text(mod_status, 256, "The mod operation failed.");
      return false;
    }
    switched.push_back(i);
  }
  copy_text(mod_status, 256, "All mod features disabled. Changes apply on PLAY.");
  return true;
}

int apply_mod_preset(const ModHostOps* ops, const char* preset_id, LauncherSettings* settings, char mod_status[256]) {
  if (!preset_id) return 0;
  if (!ops || !ops->preset_count || !ops->preset_info || !ops->current_preset || !ops->apply_preset) return 0;
  int count = ops->preset_count(ops->user);
  // A count outside 1 to 64 is treated as no presets, as in draw_mod_presets.
  if (count < 1 || count > 64) return 0;
  for (int i = 0; i < count; ++i) {
    ModPreset p{};
    if (!ops->preset_info(ops->user, i, &p)) continue;
    p.id[63] = p.label[95] = p.description[511] = '\0';
    if (std::strcmp(p.id, preset_id) != 0) continue;
    if (ops->apply_preset(ops->user, p.id, settings)) {
      mod_status[0] = '\0';
      return 1;
    }
    const char* text = ops->last_error ? ops->last_error(ops->user) : nullptr;
    copy_text(mod_status, 256, !empty(text) ? text : "Unable to apply preset");
    return 0;
  }
  return 0;
}

std::string mod_binding_display_name(const char* token, const char* (*scancode_name)(int)) {
  if (empty(token) || std::strcmp(token, "none") == 0) return "Add...";
  if (std::strcmp(token, "wheel:up") == 0) return "Wheel up";
  if (std::strcmp(token, "wheel:down") == 0) return "Wheel down";
  // Gives the number after the prefix, or -1 when the prefix is missing, nothing follows, other
  // text follows the digits or the number is out of range; "key:12x" fails at the x.
  auto number_after = [](const char* text, const char* prefix, long lo, long hi) -> long {
    size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0 || !text[n]) return -1;
    char* end = nullptr;
    long v = std::strtol(text + n, &end, 10);
    return (*end || v < lo || v > hi) ? -1 : v;
  };
  static const char* const kMouse[] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
  long m = number_after(token, "mouse:", 1, 5);
  if (m > 0) return kMouse[m - 1];
  long k = number_after(token, "key:", 1, 511);
  if (k > 0 && scancode_name) {
    const char* name = scancode_name(int(k));
    if (!empty(name)) return name;
  }
  return token;
}

// Always fills three slots. "key:4,,mouse:1" gives key:4, none and mouse:1, and text after a third
// comma is ignored.
void mod_binding_split(const char* value, std::string slots[3]) {
  for (int i = 0; i < 3; ++i) slots[i] = "none";
  if (!value) return;
  std::string v = value;
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t comma = v.find(',', start);
    std::string part = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) slots[i] = part;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

std::string mod_binding_join(const std::string slots[3]) {
  // Trailing empty slots are dropped but the first is kept: key:4,none,none becomes "key:4" and
  // three empty slots become "none". A none between two bindings stays, to hold its place.
  int last = 2;
  while (last > 0 && slots[last] == "none") --last;
  std::string out;
  for (int i = 0; i <= last; ++i) {
    if (i) out += ",";
    out += slots[i];
  }
  if (out.size() > 127) out.resize(127);
  return out;
}

// Empty text counts as 0, while text that isn't a whole number or overflows counts as the minimum;
// both are then clamped.
int64_t mod_integer_value(const char* text, int64_t minimum, int64_t maximum) {
  int64_t v = 0;
  if (!empty(text)) {
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text, &end, 10);
    v = (end == text || *end || errno == ERANGE) ? minimum : int64_t(parsed);
  }
  // std::clamp needs ordered bounds, so a maximum below the minimum is raised to it.
  return std::clamp(v, minimum, std::max(minimum, maximum));
}

int64_t mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
  if (step < 1) step = 1;
  value = std::clamp(value, minimum, std::max(minimum, maximum));
  // Unsigned, because the distance across a wide range can overflow int64_t. With minimum -5 and
  // step 10, 12 has offset 17, loses the remainder 7 and becomes 5.
  uint64_t offset = uint64_t(value) - uint64_t(minimum);
  return int64_t(uint64_t(value) - offset % uint64_t(step));
}
