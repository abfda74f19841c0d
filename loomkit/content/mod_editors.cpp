// Mod setting editors: the row of a feature setting, the label column and tooltip, the integer, choice, path and
// binding editors, the binding capture fed by the frame loop, and the "by: " credits line with its links.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/mods_page.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/shell/pickers.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/ui_color.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {

// Draws the controls that edit mod settings and hands changed values to the host as text. A row
// copies the setting's value into a 128-byte buffer, setting_editor picks a control by kind and
// edits that buffer, and the row sends it to the host when the editor returns true. Two things
// outlive a frame: unfinished integer edits, cached by ImGui ID, and the one binding capture. A
// slot button arms the capture, mod_binding_capture_event puts a token in it, and the armed row
// takes the token when it is next drawn.
struct IntegerEdit {
  int64_t value = 0;
  // Setting text that value was read from. When the setting no longer shows this text, the number
  // is stale and is read again.
  std::string text;
};
std::unordered_map<ImGuiID, IntegerEdit>& integer_cache() {
  static std::unordered_map<ImGuiID, IntegerEdit> cache;
  return cache;
}

struct BindingCapture {
  ImGuiID armed = 0;
  int slot = 0;
  int last_frame = 0;
  // Copied from the setting when the slot is armed, because the event handler has no setting to
  // ask.
  bool wheel = false;
  std::string token;
};
BindingCapture g_capture;

void capture_cancel() { g_capture = BindingCapture(); }

const char* scancode_name(int code) { return SDL_GetScancodeName(SDL_Scancode(code)); }

// Values of a choice setting, asked one by one from the host (feature or package slot).
using ValueFn = std::function<bool(int index, ModSettingValue* out)>;

// The buffer holds a choice's name, while the combo shows its label or, without one, the name.
// Choices the host can't give are skipped.
bool choice_editor(const ModSetting& s, char value[128], const ValueFn& value_at) {
  ui_mod_setting_label(s.label);
  std::string preview = value;
  for (int i = 0; i < s.choice_count; ++i) {
    ModSettingValue v{};
    if (!value_at(i, &v)) continue;
    v.name[127] = v.label[127] = '\0';
    if (std::strcmp(v.name, value) == 0) {
      preview = v.label[0] ? v.label : v.name;
      break;
    }
  }
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview.c_str())) {
    for (int i = 0; i < s.choice_count; ++i) {
      ModSettingValue v{};
      if (!value_at(i, &v)) continue;
      v.name[127] = v.label[127] = '\0';
      const bool current = std::strcmp(v.name, value) == 0;
      ImGui::PushID(i);
      if (ui_list_item(v.label[0] ? v.label : v.name, current)) {
        copy_text(value, 128, v.name);
        changed = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

bool path_editor(LauncherModel* m, const ModSetting& s, char value[128], const char* package_id,
                 const char* feature_id) {
  ui_mod_setting_label(s.label);
  const ModHostOps* ops = m->mods;
  // Browse and Clear only for a setting the option store describes.
  const bool browse = *mod_option_find(ops, package_id, feature_id, s.id) != nullptr;
  char edited[128];
  copy_text(edited, sizeof edited, value);
  const int r = ui_path_field(value, edited, browse);
  if (r & 0x100) {
    // The picker's completion stores the result, so the answer is false: true would make the row
    // write the old value. Text typed in the same frame goes along to be stored first.
    mod_setting_browse(ops, package_id, feature_id, s.id, s.label, m, (r & 1) ? edited : nullptr);
    return false;
  }
  if (r & 1) {
    copy_text(value, 128, edited);
    return true;
  }
  return false;
}

// The editor of one setting by kind; true when the value text changed. Booleans carry their label unless the
// caller draws it.
bool setting_editor(LauncherModel* m, const ModSetting& s, char value[128], const ValueFn& value_at,
                    const char* package_id, const char* feature_id, bool audio_buffer) {
  switch (s.kind) {
    case kSettingBoolean: {
      bool on = std::strcmp(value, "true") == 0;
      if (ImGui::Checkbox(s.label, &on)) {
        copy_text(value, 128, on ? "true" : "false");
        return true;
      }
      return false;
    }
    case kSettingChoice: return choice_editor(s, value, value_at);
    case kSettingBinding: return ui_mod_binding_setting(s, value);
    case kSettingPath: return path_editor(m, s, value, package_id, feature_id);
    default: return ui_mod_integer_setting(s, value, audio_buffer);
  }
}

void ui_mod_setting_tooltip(const ModSetting& s) {
  if (!s.description[0]) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(420);
  ImGui::TextUnformatted(s.description);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// A link: the label in the accent colour, underlined under the mouse; a click opens the address.
void text_link(const char* label, const char* url, const Theme* theme) {
  ImGui::TextColored(v4(theme->accent), "%s", label);
  if (ImGui::IsItemHovered()) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ui_color(theme->accent));
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", url);
  }
  if (ImGui::IsItemClicked()) launcher_open_url(url);
}

}  // namespace

float ui_mod_setting_label(const char* label) {
  const float row_x = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::TextUnformatted(label);
  // The editor shares the label's line from 490 pixels of room, with a label of at most 240. It
  // then starts at 260, which leaves the full 230 it may take: 490 - 260 = 230. Otherwise it drops
  // to the next line.
  if (avail >= 490 && std::ceil(ImGui::CalcTextSize(label).x) <= 240) ImGui::SameLine(row_x + 260);
  const float w = std::fmax(1.0f, std::fmin(230.0f, ImGui::GetContentRegionAvail().x));
  ImGui::SetNextItemWidth(w);
  return w;
}

// Returns true when an edit is finished, not while a slider is dragged or digits are typed; the
// audio buffer slider reports its changes at once instead.
bool ui_mod_integer_setting(const ModSetting& s, char value[128], bool audio_buffer) {
  ui_mod_setting_label(s.label);
  const int64_t shown = mod_integer_value(value, s.minimum, s.maximum);
  if (audio_buffer) {
    int v = int(std::clamp<int64_t>(shown, 20, 180));
    if (ImGui::SliderInt("##audio_buffer", &v, 20, 180, "%d ms")) {
      // Rounds down to steps of 5 above 20: 33 gives 20 + 13 / 5 * 5 = 30.
      v = 20 + (v - 20) / 5 * 5;
      std::snprintf(value, 128, "%d", v);
      return true;
    }
    return false;
  }
  const ImGuiID id = ImGui::GetID("##integer");
  IntegerEdit& e = integer_cache()[id];
  // The setting's text stays the same during a drag, so the cached number survives; a change from
  // elsewhere, such as a preset, reloads it.
  if (e.text != value) {
    e.value = shown;
    e.text = value;
  }
  int64_t step = std::max<int64_t>(1, s.step);
  bool reported = false;
  // ImGui's 64-bit sliders accept bounds within half the type's range, hence 2^62. A double holds
  // integers exactly up to 2^53, the limit for scaled values. Wider ranges fall back to the input
  // box.
  constexpr int64_t kSafe62 = int64_t(1) << 62, kSafe53 = (int64_t(1) << 53) - 1;
  bool slider = false;
  if (s.slider && s.scale < 2 && s.minimum >= -kSafe62 && s.maximum <= kSafe62 - 1) {
    int64_t lo = s.minimum, hi = s.maximum;
    reported = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &e.value, &lo, &hi, "%lld");
    slider = true;
  } else if (s.slider && s.scale >= 2 && s.minimum >= -kSafe53 && s.maximum <= kSafe53) {
    int decimals = 0;
    // Counts the decimal places from the scale: 100 gives 2, so the format is %.2f and a stored
    // 150 shows as 1.50.
    for (int64_t k = s.scale; k > 1; k /= 10) ++decimals;
    char format[16];
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    const double scale = double(s.scale);
    double v = double(e.value) / scale, lo = double(s.minimum) / scale, hi = double(s.maximum) / scale;
    if (ImGui::SliderScalar("##integer", ImGuiDataType_Double, &v, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp)) {
      // Rounded, not cut: 0.29 * 100 is slightly below 29 in a double and would become 28.
      e.value = int64_t(std::llround(v * scale));
      reported = true;
    }
    slider = true;
  }
  if (!slider) reported = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, nullptr, "%lld");
  const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (reported && !ImGui::IsItemActive());
  if (!commit) return false;
  const int64_t v = mod_integer_snap(e.value, s.minimum, s.maximum, step);
  std::snprintf(value, 128, "%lld", static_cast<long long>(v));
  // The cache takes the committed text. If the host refuses the value, the setting's old text
  // differs from it next frame and is loaded again.
  e.value = v;
  e.text = value;
  return true;
}

bool ui_mod_binding_setting(const ModSetting& s, char value[128]) {
  const int frame = ImGui::GetFrameCount();
  // Drops a capture whose row is gone or whose window lost focus. A gap of 1 is normal, since rows
  // drawn before the armed one still see the previous frame's number.
  if (g_capture.armed && (frame - g_capture.last_frame > 1 || ImGui::GetIO().AppFocusLost)) capture_cancel();
  std::string slots[3];
  mod_binding_split(value, slots);
  const ImGuiID id = ImGui::GetID("##binding");
  bool changed = false;
  if (g_capture.armed == id) {
    g_capture.last_frame = frame;
    if (!g_capture.token.empty()) {
      slots[g_capture.slot] = g_capture.token;
      capture_cancel();
      changed = true;
    }
  }
  const float row_x = ImGui::GetCursorPosX();
  ImGui::PushTextWrapPos(row_x + 250);
  ImGui::TextWrapped("%s", s.label);
  ImGui::PopTextWrapPos();
  ImGui::SameLine(row_x + 260);
  // The slots keep 120 pixels unless the row is too narrow for them and "Reset" after them.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float reset_w = ImGui::CalcTextSize("Reset").x + style.FramePadding.x * 2;
  const float room = ImGui::GetContentRegionAvail().x - reset_w - style.ItemSpacing.x * 3;
  // Room of 300 for the three slots gives 100 each, 450 is held at 120 and 90 is raised to 40.
  const float slot_w = std::max(40.0f, std::min(120.0f, room / 3));
  for (int i = 0; i < 3; ++i) {
    ImGui::PushID(i);
    if (i) ImGui::SameLine();
    const bool armed = g_capture.armed == id && g_capture.slot == i;
    const std::string label = armed ? "Press..." : mod_binding_display_name(slots[i].c_str(), scancode_name);
    // ImGui takes the ID from ### onwards, so the button stays the same item when its text turns
    // into "Press...".
    if (ImGui::Button((label + "###slot").c_str(), ImVec2(slot_w, 0))) {
      g_capture = BindingCapture();
      g_capture.armed = id;
      g_capture.slot = i;
      g_capture.last_frame = frame;
      g_capture.wheel = s.wheel_allowed != 0;
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s\nClick to rebind; right-click to clear. Escape cancels.%s", label.c_str(),
                        s.wheel_allowed ? " Wheel input is allowed." : "");
      // Not while armed, when the right button is itself a candidate for the binding.
      if (!armed && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        slots[i] = "none";
        changed = true;
      }
    }
    ImGui::PopID();
  }
  ImGui::SameLine();
  if (ImGui::SmallButton("Reset")) {
    capture_cancel();
    copy_text(value, 128, s.default_value);
    return true;
  }
  if (!changed) return false;
  const std::string joined = mod_binding_join(slots);
  copy_text(value, 128, joined.c_str());
  return true;
}

bool mod_binding_capture_armed() { return g_capture.armed != 0; }

// Returns true for input the capture uses up, even when it yields no token, such as a sixth mouse
// button. The token waits until the armed row is drawn.
bool mod_binding_capture_event(LauncherModel*, const SDL_Event& e) {
  if (!g_capture.armed) return false;
  switch (e.type) {
    case SDL_KEYDOWN: {
      if (e.key.repeat) return false;
      const int code = int(e.key.keysym.scancode);
      // Escape leaves the bindings as they were, so it can't be bound here.
      if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        capture_cancel();
      } else if (code >= 1 && code <= 511) {
        g_capture.token = "key:" + std::to_string(code);
      }
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button >= 1 && e.button.button <= 5) g_capture.token = "mouse:" + std::to_string(e.button.button);
      return true;
    case SDL_MOUSEWHEEL: {
      int amount = e.wheel.y;
      // SDL reports a flipped wheel with the sign reversed; negating it keeps up as up.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) amount = -amount;
      if (g_capture.wheel && amount != 0) g_capture.token = amount > 0 ? "wheel:up" : "wheel:down";
      return true;
    }
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP: return true;
    default: return false;
  }
}

void ui_mod_setting_row(LauncherModel* m, const ModFeatureInfo& f, const ModSetting& s) {
  const ModHostOps* ops = m->mods;
  ImGui::PushID(s.id);
  char value[128];
  copy_text(value, sizeof value, s.value);
  const bool disabled = s.disabled != 0;
  if (disabled) ImGui::BeginDisabled();
  const ValueFn value_at = [&](int i, ModSettingValue* out) {
    return ops && ops->feature_setting_value && ops->feature_setting_value(ops->user, f.package_id, f.id, &s, i, out);
  };
  const bool audio_buffer = std::strcmp(f.package_id, "psx.audio.low-latency") == 0 &&
                            std::strcmp(f.id, "low-latency-audio") == 0 && std::strcmp(s.id, "target_ms") == 0;
  const bool changed = setting_editor(m, s, value, value_at, f.package_id, f.id, audio_buffer);
  // Asked right after the editor, because ImGui answers for the last item. The tooltip waits until
  // after EndDisabled so that it isn't dimmed.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  if (disabled) ImGui::EndDisabled();
  if (hovered) ui_mod_setting_tooltip(s);
  if (changed && !disabled) {
    // The edit was made in a local copy, so after a refusal the next frame shows the host's value
    // again.
    if (ops && ops->feature_set_setting && !ops->feature_set_setting(ops->user, f.package_id, f.id, s.id, value))
      mod_report_failure(m);
    mod_bios_recheck(m);
  }
  ImGui::PopID();
}

// A package setting: the same editors over the package slots; the disabled flag is not applied.
void ui_mod_package_setting_row(LauncherModel* m, const ModPackageInfo& p, const ModSetting& s) {
  const ModHostOps* ops = m->mods;
  ImGui::PushID(s.id);
  char value[128];
  copy_text(value, sizeof value, s.value);
  const ValueFn value_at = [&](int i, ModSettingValue* out) {
    return ops && ops->package_setting_value && ops->package_setting_value(ops->user, p.id, &s, i, out);
  };
  // A null feature ID marks a package setting; the option store compares it as empty text.
  const bool changed = setting_editor(m, s, value, value_at, p.id, nullptr, false);
  if (ImGui::IsItemHovered()) ui_mod_setting_tooltip(s);
  if (changed) {
    if (ops && ops->package_set_setting && !ops->package_set_setting(ops->user, p.id, s.id, value))
      mod_report_failure(m);
    mod_bios_recheck(m);
  }
  ImGui::PopID();
}

void ui_credits_line(const char* author, const CreditLink* links, int link_count, const Theme* theme) {
  if (empty(author)) return;
  ImGui::TextColored(v4(theme->text_muted), "by: ");
  const std::string text = author;
  size_t at = 0;
  const int n = std::clamp(link_count, 0, 8);
  for (;;) {
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < n; ++i) {
      if (!links[i].name[0] || !links[i].url[0]) continue;
      const size_t p = text.find(links[i].name, at);
      // npos is the largest size, so a missing name never wins; on a tie the earlier link is kept.
      if (p < best) best = p, which = i;
    }
    if (which < 0) break;
    // Plain text before the name. For "X and Y" with both linked, X is at 0, " and " runs from 1
    // to 5 and Y is at 6.
    if (best > at) {
      ImGui::SameLine(0, 0);
      ImGui::TextColored(v4(theme->text_muted), "%s", text.substr(at, best - at).c_str());
    }
    ImGui::SameLine(0, 0);
    ImGui::PushID(which);
    text_link(links[which].name, links[which].url, theme);
    ImGui::PopID();
    at = best + std::strlen(links[which].name);
  }
  if (at < text.size()) {
    ImGui::SameLine(0, 0);
    ImGui::TextColored(v4(theme->text_muted), "%s", text.c_str() + at);
  }
}

void ui_mod_link(const char* label, const char* url, const Theme* theme) { text_link(label, url, theme); }
